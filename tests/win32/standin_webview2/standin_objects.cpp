// The stand-in's COM objects: environment, controller, view, settings and the event
// arguments. Every call the shell makes is logged; events come from the control channel.

#include <objbase.h>

#include <memory>
#include <vector>

#include "standin.h"

namespace standin {
namespace {

// Reference-counted base for the COM objects below. A derived class passes its own interface id to
// answer() from QueryInterface. Instances must come from new, because the last Release() deletes
// them.
template <typename Interface>
class Object : public Interface {
public:
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        // The count is copied to a local first: after "delete this" the member is gone, yet the
        // caller still gets the remaining number, 0 for the final release.
        ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }

protected:
    // Virtual so that "delete this" in Release() also runs the derived destructor, which is where
    // held references are let go and the "freed" lines are logged. Protected so that code outside
    // cannot delete through a base pointer and bypass the count.
    virtual ~Object() = default;
    // Shared body of QueryInterface: IUnknown and the object's own id both yield the same pointer,
    // anything else yields null and E_NOINTERFACE. Classes that pass IID_IUnknown as their own id
    // therefore answer to IUnknown alone.
    HRESULT answer(REFIID id, REFIID own, void** out) {
        if (out == nullptr) return E_POINTER;
        if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, own)) {
            *out = static_cast<Interface*>(this);
            // By COM rules a pointer handed out carries a reference, which the caller must
            // release.
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }

private:
    // Starts at 1, a reference that belongs to whoever called new and that they must release. A
    // plain integer is enough because all calls arrive on the thread that created the environment.
    ULONG references_ = 1;
};

HRESULT not_used(const char* method) {
    log({{"call", method}, {"unexpected", true}});
    return E_NOTIMPL;
}
// Defines an interface method that reports itself by name and fails. The arguments after the name
// are parameter types, which must match the interface exactly or "override" will not compile. A
// method without parameters takes the name alone, as GoBack does.
#define NOT_USED(name, ...) \
    HRESULT STDMETHODCALLTYPE name(__VA_ARGS__) override { return not_used(#name); }

bool glob(const wchar_t* text, const wchar_t* pattern) {
    if (*pattern == L'\0') return *text == L'\0';
    // Either the star ends here, or it takes one more character and stays in the pattern. The test
    // for the end of the text stops the recursion from running past the terminator.
    if (*pattern == L'*') return glob(text, pattern + 1) || (*text != L'\0' && glob(text + 1, pattern));
    return *text == *pattern && glob(text + 1, pattern + 1);
}

// Reads a whole stream into a string, in blocks of up to 4096 bytes. A null stream gives an empty
// string, so callers that must tell null from empty have to record that separately, as
// Response::describe() does.
std::string read_stream(IStream* stream) {
    std::string bytes;
    if (stream == nullptr) return bytes;
    LARGE_INTEGER start{};
    // Rewinds first, since whoever filled the stream may have left its position at the end, and a
    // second read would otherwise find nothing.
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    char buffer[4096];
    ULONG got = 0;
    while (SUCCEEDED(stream->Read(buffer, sizeof buffer, &got)) && got > 0) bytes.append(buffer, got);
    return bytes;
}

// Settings that hold their values and log each change but have no effect on the view: a test
// checks what the shell turned off by reading the "put_" lines.
class Settings final : public Object<wv2::ICoreWebView2Settings> {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override { return answer(id, wv2::iid_settings, out); }
// Generates the getter and setter of one setting, both keyed by the setting's name as text. The
// map is read with operator[], so a name missing from values_ would quietly read as FALSE; a
// setting added here needs its default there too.
#define SETTING(name)                                                    \
    HRESULT STDMETHODCALLTYPE get_##name(BOOL* value) override {         \
        *value = values_[#name];                                         \
        return S_OK;                                                     \
    }                                                                    \
    HRESULT STDMETHODCALLTYPE put_##name(BOOL value) override {          \
        values_[#name] = value;                                          \
        log({{"call", "put_" #name}, {"value", value != FALSE}});        \
        return S_OK;                                                     \
    }
    SETTING(IsScriptEnabled)
    SETTING(IsWebMessageEnabled)
    SETTING(AreDefaultScriptDialogsEnabled)
    SETTING(IsStatusBarEnabled)
    SETTING(AreDevToolsEnabled)
    SETTING(AreDefaultContextMenusEnabled)
    SETTING(AreHostObjectsAllowed)
    SETTING(IsZoomControlEnabled)
#undef SETTING

private:
    // The runtime's defaults: everything on.
    std::map<std::string, BOOL> values_{{"IsScriptEnabled", TRUE},         {"IsWebMessageEnabled", TRUE},
                                        {"AreDefaultScriptDialogsEnabled", TRUE}, {"IsStatusBarEnabled", TRUE},
                                        {"AreDevToolsEnabled", TRUE},      {"AreDefaultContextMenusEnabled", TRUE},
                                        {"AreHostObjectsAllowed", TRUE},   {"IsZoomControlEnabled", TRUE}};
};

// Carries one navigation to the handlers and their verdict back. start_navigation() creates it,
// raises the event and then reads cancelled(), so a handler has to call put_Cancel before its
// Invoke returns.
class NavigationStartingArgs final : public Object<wv2::ICoreWebView2NavigationStartingEventArgs> {
public:
    NavigationStartingArgs(std::wstring uri, bool user) : uri_(std::move(uri)), user_(user) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override { return answer(id, IID_IUnknown, out); }
    // The comma expression stores the result and then yields S_OK, a pattern used by the short
    // getters and setters here. The string is a fresh copy that the caller frees.
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return (*uri = co_string(uri_)), S_OK; }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override { return (*value = user_), S_OK; }
    HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* value) override { return (*value = FALSE), S_OK; }
    NOT_USED(get_RequestHeaders, wv2::Unused*)
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* value) override { return (*value = cancel_), S_OK; }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override { return (cancel_ = value), S_OK; }
    bool cancelled() const { return cancel_ != FALSE; }

private:
    std::wstring uri_;
    BOOL user_;
    BOOL cancel_ = FALSE;
};

// Arguments of a request for a new window. No window is opened; what the handlers set is kept for
// request_new_window() to log.
class NewWindowArgs final : public Object<wv2::ICoreWebView2NewWindowRequestedEventArgs> {
public:
    NewWindowArgs(std::wstring uri, bool user) : uri_(std::move(uri)), user_(user) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override { return answer(id, IID_IUnknown, out); }
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return (*uri = co_string(uri_)), S_OK; }
    HRESULT STDMETHODCALLTYPE put_NewWindow(wv2::ICoreWebView2* window) override {
        // Remembers just whether a view was supplied. The pointer itself is not stored, so no
        // reference is taken and get_NewWindow answers null even after this call.
        new_window_ = window != nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_NewWindow(wv2::ICoreWebView2** window) override { return (*window = nullptr), S_OK; }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override { return (handled_ = handled), S_OK; }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override { return (*handled = handled_), S_OK; }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override { return (*value = user_), S_OK; }
    bool handled() const { return handled_ != FALSE; }
    bool new_window() const { return new_window_; }

private:
    std::wstring uri_;
    BOOL user_;
    BOOL handled_ = FALSE;
    bool new_window_ = false;
};

// Holds the sender's address and the message text exactly as the test supplied them; the JSON is
// not parsed or checked here.
class WebMessageArgs final : public Object<wv2::ICoreWebView2WebMessageReceivedEventArgs> {
public:
    WebMessageArgs(std::wstring source, std::wstring json) : source_(std::move(source)), json_(std::move(json)) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override { return answer(id, IID_IUnknown, out); }
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override { return (*source = co_string(source_)), S_OK; }
    HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) override { return (*json = co_string(json_)), S_OK; }

private:
    std::wstring source_, json_;
};

class Request final : public Object<wv2::ICoreWebView2WebResourceRequest> {
public:
    explicit Request(std::wstring uri) : uri_(std::move(uri)) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override { return answer(id, IID_IUnknown, out); }
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return (*uri = co_string(uri_)), S_OK; }

private:
    std::wstring uri_;
};

// The answer the shell builds for an intercepted request. It is created by
// Environment::CreateWebResourceResponse, attached through ResourceArgs::put_Response and finally
// turned into a log entry by describe().
class Response final : public Object<wv2::ICoreWebView2WebResourceResponse> {
public:
    Response(IStream* content, int status, std::wstring reason, std::wstring headers)
        : content_(content), status_(status), reason_(std::move(reason)), headers_(std::move(headers)) {
        // The stream is shared with the shell, so a reference is held until the destructor. Null
        // is allowed and means a response without content.
        if (content_ != nullptr) content_->AddRef();
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override { return answer(id, IID_IUnknown, out); }
    // Turns the response into JSON for the log. "content" tells a missing stream from an empty
    // one, since "body" is an empty string in both cases. Reading moves the shared stream's
    // position to its end.
    Json describe() const {
        return {{"status", status_}, {"reason", narrow(reason_.c_str())}, {"headers", narrow(headers_.c_str())},
                {"content", content_ != nullptr}, {"body", read_stream(content_)}};
    }

private:
    ~Response() override {
        if (content_ != nullptr) content_->Release();
    }
    IStream* content_;
    int status_;
    std::wstring reason_, headers_;
};

// Ties a request to the response a handler may attach. It owns one reference to each, and the
// getters add another for the caller.
class ResourceArgs final : public Object<wv2::ICoreWebView2WebResourceRequestedEventArgs> {
public:
    // The new Request's initial reference passes to request_ and is given back in the destructor.
    explicit ResourceArgs(std::wstring uri) : request_(new Request(std::move(uri))) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override { return answer(id, IID_IUnknown, out); }
    HRESULT STDMETHODCALLTYPE get_Request(wv2::ICoreWebView2WebResourceRequest** request) override {
        request_->AddRef();
        *request = request_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Response(wv2::ICoreWebView2WebResourceResponse** response) override {
        // With no response set, the caller gets S_OK and a null pointer.
        if (response_ != nullptr) response_->AddRef();
        *response = response_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Response(wv2::ICoreWebView2WebResourceResponse* response) override {
        // The new response is referenced before the old one is released, so setting the same
        // object twice is harmless: its count goes from 1 to 2 and back to 1. In the other order
        // it would reach 0 and be deleted while still in use. Null clears the response.
        if (response != nullptr) response->AddRef();
        if (response_ != nullptr) response_->Release();
        response_ = response;
        return S_OK;
    }
    Json response() const {
        return response_ == nullptr ? Json(nullptr) : static_cast<Response*>(response_)->describe();
    }

private:
    ~ResourceArgs() override {
        request_->Release();
        if (response_ != nullptr) response_->Release();
    }
    wv2::ICoreWebView2WebResourceRequest* request_;
    wv2::ICoreWebView2WebResourceResponse* response_ = nullptr;
};

class ContentLoadingArgs final : public Object<wv2::ICoreWebView2ContentLoadingEventArgs> {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override { return answer(id, IID_IUnknown, out); }
    HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL* value) override { return (*value = FALSE), S_OK; }
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override { return (*id = 1), S_OK; }
};

class ProcessFailedArgs final : public Object<wv2::ICoreWebView2ProcessFailedEventArgs> {
public:
    explicit ProcessFailedArgs(int kind) : kind_(kind) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override { return answer(id, IID_IUnknown, out); }
    HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(int* kind) override { return (*kind = kind_), S_OK; }

private:
    int kind_;
};

// Frees an args object once its event has been raised.
template <typename T>
struct Release {
    // Releases instead of deleting, so a handler that took its own reference can keep the
    // arguments after the event. The initial reference from new is the one given back here.
    void operator()(T* object) const { object->Release(); }
};
template <typename T>
using Owned = std::unique_ptr<T, Release<T>>;

}  // namespace

// The page view without a page: it keeps an address, filters and event handlers, logs what the
// shell calls, and raises events when Navigate or the control channel asks. The Controller creates
// it and calls close(), but references the shell took can keep it alive longer.
class WebView final : public Object<wv2::ICoreWebView2> {
public:
    explicit WebView(HWND view_window) : view_window_(view_window) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override { return answer(id, wv2::iid_webview, out); }
    HRESULT STDMETHODCALLTYPE get_Settings(wv2::ICoreWebView2Settings** settings) override {
        // The settings object belongs to the view; the added reference is the caller's to release.
        settings_->AddRef();
        *settings = settings_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override { return (*uri = co_string(source_)), S_OK; }
    HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
        // Copied because the navigation runs from the message loop later, when the caller's buffer
        // may no longer exist.
        std::wstring address = uri;
        log({{"call", "Navigate"}, {"uri", narrow(uri)}});
        // Keeps the view alive until the deferred task has run, even if the shell releases it in
        // the meantime. The matching Release() is the task's last step, since it may delete this
        // object.
        AddRef();
        later_after(faults().navigation_delay_ms, [this, address] {
            start_navigation(address, false);
            Release();
        });
        return S_OK;
    }
    NOT_USED(NavigateToString, LPCWSTR)
    HRESULT STDMETHODCALLTYPE add_NavigationStarting(wv2::NavigationStartingHandler* handler,
                                                     wv2::EventRegistrationToken* token) override {
        // The first id is the one the handler must answer to; the second belongs to a different
        // handler and tests that it refuses a foreign interface. The other add_ methods pair their
        // ids in the same way.
        return navigation_starting_.add(handler, token, wv2::iid_navigation_starting, wv2::iid_new_window_requested);
    }
    HRESULT STDMETHODCALLTYPE remove_NavigationStarting(wv2::EventRegistrationToken token) override {
        return navigation_starting_.remove(token);
    }
    HRESULT STDMETHODCALLTYPE add_ContentLoading(wv2::ContentLoadingHandler* handler,
                                                 wv2::EventRegistrationToken* token) override {
        return content_loading_.add(handler, token, wv2::iid_content_loading, wv2::iid_navigation_starting);
    }
    HRESULT STDMETHODCALLTYPE remove_ContentLoading(wv2::EventRegistrationToken token) override {
        return content_loading_.remove(token);
    }
    NOT_USED(add_SourceChanged, wv2::Unused, wv2::EventRegistrationToken*)
    NOT_USED(remove_SourceChanged, wv2::EventRegistrationToken)
    NOT_USED(add_HistoryChanged, wv2::Unused, wv2::EventRegistrationToken*)
    NOT_USED(remove_HistoryChanged, wv2::EventRegistrationToken)
    NOT_USED(add_NavigationCompleted, wv2::Unused, wv2::EventRegistrationToken*)
    NOT_USED(remove_NavigationCompleted, wv2::EventRegistrationToken)
    HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(wv2::NavigationStartingHandler* handler,
                                                          wv2::EventRegistrationToken* token) override {
        // Kept apart from the top-level handlers although the handler type and ids are the same.
        // The view raises no frame navigations, so what can be observed here is registration,
        // removal and release.
        return frame_navigation_starting_.add(handler, token, wv2::iid_navigation_starting, wv2::iid_new_window_requested);
    }
    HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(wv2::EventRegistrationToken token) override {
        return frame_navigation_starting_.remove(token);
    }
    NOT_USED(add_FrameNavigationCompleted, wv2::Unused, wv2::EventRegistrationToken*)
    NOT_USED(remove_FrameNavigationCompleted, wv2::EventRegistrationToken)
    NOT_USED(add_ScriptDialogOpening, wv2::Unused, wv2::EventRegistrationToken*)
    NOT_USED(remove_ScriptDialogOpening, wv2::EventRegistrationToken)
    NOT_USED(add_PermissionRequested, wv2::Unused, wv2::EventRegistrationToken*)
    NOT_USED(remove_PermissionRequested, wv2::EventRegistrationToken)
    HRESULT STDMETHODCALLTYPE add_ProcessFailed(wv2::ProcessFailedHandler* handler,
                                                wv2::EventRegistrationToken* token) override {
        return process_failed_.add(handler, token, wv2::iid_process_failed, wv2::iid_web_message_received);
    }
    HRESULT STDMETHODCALLTYPE remove_ProcessFailed(wv2::EventRegistrationToken token) override {
        return process_failed_.remove(token);
    }
    HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(LPCWSTR script, wv2::Unused handler) override {
        // The script is recorded but not run, and the handler is not called back. The full text
        // goes in the log, along with a flag saying whether it contains the text that defines the
        // "kestrelon" property on window.
        std::string text = narrow(script);
        log({{"call", "AddScriptToExecuteOnDocumentCreated"}, {"length", text.size()},
             {"defines_bridge", text.find("Object.defineProperty(window, \"kestrelon\"") != std::string::npos}, {"handler", handler != nullptr},
             {"script", text}});
        return S_OK;
    }
    NOT_USED(RemoveScriptToExecuteOnDocumentCreated, LPCWSTR)
    HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script, wv2::Unused handler) override {
        // As with the document script, the text is logged and nothing is executed; "handler"
        // records whether the shell asked for a result.
        log({{"call", "ExecuteScript"}, {"script", narrow(script)}, {"handler", handler != nullptr}});
        return S_OK;
    }
    NOT_USED(CapturePreview, wv2::Unused, wv2::Unused, wv2::Unused)
    HRESULT STDMETHODCALLTYPE Reload() override {
        // Logs the address that would be loaded again. It raises no navigation event and makes no
        // resource request.
        log({{"call", "Reload"}, {"uri", narrow(source_.c_str())}});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override {
        log({{"call", "PostWebMessageAsJson"}, {"json", narrow(json)}});
        return S_OK;
    }
    NOT_USED(PostWebMessageAsString, LPCWSTR)
    HRESULT STDMETHODCALLTYPE add_WebMessageReceived(wv2::WebMessageReceivedHandler* handler,
                                                     wv2::EventRegistrationToken* token) override {
        return web_message_.add(handler, token, wv2::iid_web_message_received, wv2::iid_web_resource_requested);
    }
    HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(wv2::EventRegistrationToken token) override {
        return web_message_.remove(token);
    }
    NOT_USED(CallDevToolsProtocolMethod, LPCWSTR, LPCWSTR, wv2::Unused)
    NOT_USED(get_BrowserProcessId, UINT32*)
    NOT_USED(get_CanGoBack, BOOL*)
    NOT_USED(get_CanGoForward, BOOL*)
    NOT_USED(GoBack)
    NOT_USED(GoForward)
    NOT_USED(GetDevToolsProtocolEventReceiver, LPCWSTR, wv2::Unused*)
    HRESULT STDMETHODCALLTYPE Stop() override {
        log({{"call", "Stop"}, {"uri", narrow(source_.c_str())}});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_NewWindowRequested(wv2::NewWindowRequestedHandler* handler,
                                                     wv2::EventRegistrationToken* token) override {
        return new_window_.add(handler, token, wv2::iid_new_window_requested, wv2::iid_navigation_starting);
    }
    HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(wv2::EventRegistrationToken token) override {
        return new_window_.remove(token);
    }
    NOT_USED(add_DocumentTitleChanged, wv2::Unused, wv2::EventRegistrationToken*)
    NOT_USED(remove_DocumentTitleChanged, wv2::EventRegistrationToken)
    NOT_USED(get_DocumentTitle, LPWSTR*)
    NOT_USED(AddHostObjectToScript, LPCWSTR, VARIANT*)
    NOT_USED(RemoveHostObjectFromScript, LPCWSTR)
    NOT_USED(OpenDevToolsWindow)
    NOT_USED(add_ContainsFullScreenElementChanged, wv2::Unused, wv2::EventRegistrationToken*)
    NOT_USED(remove_ContainsFullScreenElementChanged, wv2::EventRegistrationToken)
    NOT_USED(get_ContainsFullScreenElement, BOOL*)
    HRESULT STDMETHODCALLTYPE add_WebResourceRequested(wv2::WebResourceRequestedHandler* handler,
                                                       wv2::EventRegistrationToken* token) override {
        return resource_requested_.add(handler, token, wv2::iid_web_resource_requested, wv2::iid_process_failed);
    }
    HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(wv2::EventRegistrationToken token) override {
        return resource_requested_.remove(token);
    }
    HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri, wv2::WebResourceContext context) override {
        // Filters add up over the life of the view. The context is logged but plays no part in
        // matching, which resource_outcome() does on the address alone.
        filters_.emplace_back(uri);
        log({{"call", "AddWebResourceRequestedFilter"}, {"uri", narrow(uri)}, {"context", static_cast<int>(context)}});
        return S_OK;
    }

    // The control channel's events.
    void start_navigation(const std::wstring& uri, bool user) {
        Owned<NavigationStartingArgs> args(new NavigationStartingArgs(uri, user));
        navigation_starting_.raise(this, args.get());
        log({{"event", "NavigationStarting"}, {"uri", narrow(uri.c_str())}, {"user", user}, {"cancel", args->cancelled()}});
        // A cancelled navigation ends here: source_ keeps the previous address, and neither
        // ContentLoading nor a document request follows.
        if (args->cancelled()) return;
        // Set before ContentLoading is raised, so a handler that calls get_Source during that
        // event already sees the new address.
        source_ = uri;
        log({{"event", "navigated"}, {"uri", narrow(uri.c_str())}});
        // A new document, as the real runtime announces it before the document's scripts run.
        Owned<ContentLoadingArgs> loading(new ContentLoadingArgs);
        content_loading_.raise(this, loading.get());
        log({{"event", "ContentLoading"}, {"uri", narrow(uri.c_str())}});
        // The window's painted text includes the address, so it has to be drawn again.
        InvalidateRect(view_window_, nullptr, TRUE);
        // The document itself is a request the filters see, as with the real runtime;
        // what the shell serves for it is logged (nothing is rendered).
        Json document = resource_outcome(uri);
        document["event"] = "document";
        log(document);
    }
    // Raises the event and logs what the handlers decided. The log line comes after the raise
    // because "handled" and "new_window" are known only then.
    void request_new_window(const std::wstring& uri, bool user) {
        Owned<NewWindowArgs> args(new NewWindowArgs(uri, user));
        new_window_.raise(this, args.get());
        log({{"event", "NewWindowRequested"}, {"uri", narrow(uri.c_str())}, {"user", user}, {"handled", args->handled()},
             {"new_window", args->new_window()}});
    }
    void receive_message(const std::wstring& source, const std::wstring& json) {
        Owned<WebMessageArgs> args(new WebMessageArgs(source, json));
        web_message_.raise(this, args.get());
        log({{"event", "WebMessageReceived"}, {"source", narrow(source.c_str())}});
    }
    // Asks for an address without navigating to it: the same filter check as for a document, but
    // source_ stays as it is and the line carries another event name.
    void request_resource(const std::wstring& uri) {
        Json line = resource_outcome(uri);
        line["event"] = "WebResourceRequested";
        log(line);
    }
    // A request the filters decide on: whether one matched, and what the shell answered
    // (null when it let the request through).
    Json resource_outcome(const std::wstring& uri) {
        // One match is enough, and after it glob() is no longer called. Several matching filters
        // still raise the event a single time.
        bool filtered = false;
        for (const std::wstring& filter : filters_) filtered = filtered || glob(uri.c_str(), filter.c_str());
        Json line{{"uri", narrow(uri.c_str())}, {"filtered", filtered}};
        if (filtered) {
            Owned<ResourceArgs> args(new ResourceArgs(uri));
            resource_requested_.raise(this, args.get());
            // Must be read while args is alive, because args holds the reference to the response.
            // Without a matching filter the line has no "response" key at all, which differs from
            // a null response.
            line["response"] = args->response();
        }
        return line;
    }
    void fail_process(int kind) {
        Owned<ProcessFailedArgs> args(new ProcessFailedArgs(kind));
        // False when no handler was registered, so the log shows a failure that nobody listened
        // to.
        bool heard = process_failed_.raise(this, args.get());
        log({{"event", "ProcessFailed"}, {"kind", kind}, {"heard", heard}});
    }

    // The runtime drops every handler when the view closes.
    void close() {
        // Counts events that still have a handler, not handlers: two left on NavigationStarting
        // and one on NewWindowRequested give 2. It has to be taken before the release_all() calls
        // below empty the lists.
        std::size_t left = !navigation_starting_.empty() + !frame_navigation_starting_.empty() + !new_window_.empty() +
                            !web_message_.empty() + !resource_requested_.empty() + !process_failed_.empty() +
                            !content_loading_.empty();
        log({{"call", "view closed"}, {"events_still_registered", left}});
        navigation_starting_.release_all();
        frame_navigation_starting_.release_all();
        new_window_.release_all();
        web_message_.release_all();
        resource_requested_.release_all();
        process_failed_.release_all();
        content_loading_.release_all();
    }
    const std::wstring& source() const { return source_; }

private:
    // Private, so the view can end only through Release(). Normally close() has already emptied
    // the handler lists by now.
    ~WebView() override {
        settings_->Release();
        log({{"freed", "webview"}});
    }
    HWND view_window_;
    // Created with one reference, which the view holds until its destructor.
    wv2::ICoreWebView2Settings* settings_ = new Settings;
    // The address reported until a first navigation goes through uncancelled.
    std::wstring source_ = L"about:blank";
    std::vector<std::wstring> filters_;
    // The text given to each list becomes part of its log lines, such as "add_NavigationStarting",
    // so tests depend on it.
    Handlers<wv2::NavigationStartingHandler> navigation_starting_{"NavigationStarting"};
    Handlers<wv2::NavigationStartingHandler> frame_navigation_starting_{"FrameNavigationStarting"};
    Handlers<wv2::NewWindowRequestedHandler> new_window_{"NewWindowRequested"};
    Handlers<wv2::WebMessageReceivedHandler> web_message_{"WebMessageReceived"};
    Handlers<wv2::WebResourceRequestedHandler> resource_requested_{"WebResourceRequested"};
    Handlers<wv2::ProcessFailedHandler> process_failed_{"ProcessFailed"};
    Handlers<wv2::ContentLoadingHandler> content_loading_{"ContentLoading"};
};

namespace {
// A plain pointer without a reference. The newest controller sets it in its constructor, and
// Close() clears it.
Controller* current = nullptr;
constexpr wchar_t view_class[] = L"StandInWebView2View";
}  // namespace

// Owns the child window and the WebView shown in it. It answers to the base controller interface
// and to ICoreWebView2Controller2, and once closed it stays closed.
class Controller final : public Object<wv2::ICoreWebView2Controller2> {
public:
    explicit Controller(HWND parent) : parent_(parent) {
        // The static initializer registers the window class on the first construction alone; later
        // controllers reuse it.
        static bool registered = [] {
            WNDCLASSW view{};
            view.lpfnWndProc = &Controller::paint;
            view.hInstance = GetModuleHandleW(nullptr);
            view.lpszClassName = view_class;
            view.hCursor = LoadCursorW(nullptr, IDC_ARROW);
            return RegisterClassW(&view) != 0;
        }();
        (void)registered;
        // Starts with no size, so nothing is seen until put_Bounds gives the window an area.
        // Messages sent during creation reach paint() before the user data is set, which is why
        // paint() checks for null.
        window_ = CreateWindowExW(0, view_class, L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, parent, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
        // Links the window to this object for paint(). WM_PAINT comes from the message loop, which
        // does not run inside this constructor, so view_ is set before the first drawing.
        SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        view_ = new WebView(window_);
        current = this;
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
        // Handled apart because answer() knows one interface besides IUnknown. The log line lets a
        // test see that the shell asked for the newer interface.
        if (out != nullptr && IsEqualIID(id, wv2::iid_controller2)) {
            log({{"call", "QueryInterface"}, {"interface", "ICoreWebView2Controller2"}});
            *out = static_cast<wv2::ICoreWebView2Controller2*>(this);
            AddRef();
            return S_OK;
        }
        return answer(id, wv2::iid_controller, out);
    }
    HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) override { return (*visible = visible_), S_OK; }
    HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
        visible_ = visible;
        log({{"call", "put_IsVisible"}, {"value", visible != FALSE}});
        // SW_SHOWNA shows the window without activating it, so making the view visible does not
        // take the activation from another window.
        ShowWindow(window_, visible ? SW_SHOWNA : SW_HIDE);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) override { return (*bounds = bounds_), S_OK; }
    HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
        bounds_ = bounds;
        log({{"call", "put_Bounds"}, {"left", bounds.left}, {"top", bounds.top}, {"right", bounds.right},
             {"bottom", bounds.bottom}});
        // The rectangle holds edges in the parent's client area, while MoveWindow wants a width
        // and a height: left 10, top 20, right 810, bottom 620 gives 800 by 600 at (10, 20).
        MoveWindow(window_, bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top, TRUE);
        return S_OK;
    }
    NOT_USED(get_ZoomFactor, double*)
    NOT_USED(put_ZoomFactor, double)
    NOT_USED(add_ZoomFactorChanged, wv2::Unused, wv2::EventRegistrationToken*)
    NOT_USED(remove_ZoomFactorChanged, wv2::EventRegistrationToken)
    NOT_USED(SetBoundsAndZoomFactor, RECT, double)
    HRESULT STDMETHODCALLTYPE MoveFocus(int reason) override {
        log({{"call", "MoveFocus"}, {"reason", reason}});
        return S_OK;
    }
    NOT_USED(add_MoveFocusRequested, wv2::Unused, wv2::EventRegistrationToken*)
    NOT_USED(remove_MoveFocusRequested, wv2::EventRegistrationToken)
    NOT_USED(add_GotFocus, wv2::Unused, wv2::EventRegistrationToken*)
    NOT_USED(remove_GotFocus, wv2::EventRegistrationToken)
    NOT_USED(add_LostFocus, wv2::Unused, wv2::EventRegistrationToken*)
    NOT_USED(remove_LostFocus, wv2::EventRegistrationToken)
    NOT_USED(add_AcceleratorKeyPressed, wv2::Unused, wv2::EventRegistrationToken*)
    NOT_USED(remove_AcceleratorKeyPressed, wv2::EventRegistrationToken)
    HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parent) override { return (*parent = parent_), S_OK; }
    NOT_USED(put_ParentWindow, HWND)
    HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Close() override {
        // Logged ahead of the check, so a repeated Close still shows up in the log although it
        // does nothing more.
        log({{"call", "Close"}});
        if (closed_) return S_OK;
        // Set before the view lets its handlers go, since releasing them can run shell code that
        // calls Close again; that nested call then returns at once.
        closed_ = true;
        view_->close();
        DestroyWindow(window_);
        // Cleared only if this is still the newest controller. If A is created, then B, closing A
        // leaves B as the target of the control channel.
        if (current == this) current = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_CoreWebView2(wv2::ICoreWebView2** webview) override {
        // The reference is the caller's, so a shell that keeps it can hold the view beyond the
        // controller's own life.
        view_->AddRef();
        *webview = view_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(wv2::Color* color) override { return (*color = color_), S_OK; }
    HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(wv2::Color color) override {
        color_ = color;
        log({{"call", "put_DefaultBackgroundColor"}, {"a", color.A}, {"r", color.R}, {"g", color.G}, {"b", color.B}});
        // The colour is what paint() fills the window with, so the change needs a redraw to be
        // seen.
        InvalidateRect(window_, nullptr, TRUE);
        return S_OK;
    }

    WebView* view() const { return view_; }

private:
    ~Controller() override {
        // A controller released without Close() is closed here, and the log then has a "Close"
        // line the shell did not ask for. This also destroys the window, so no later message can
        // reach paint() with a pointer to a freed object.
        if (!closed_) Close();
        // Frees the view unless the shell still holds a reference. In the ordinary case "freed
        // webview" therefore comes just before "freed controller" in the log; a later one points
        // to a reference kept elsewhere.
        view_->Release();
        log({{"freed", "controller"}});
    }

    // Not a page, but the page's background and address, so a screenshot shows where the view is.
    static LRESULT CALLBACK paint(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
        auto* self = reinterpret_cast<Controller*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        // Everything but painting goes to the default procedure, as do messages that arrive before
        // the user data is set.
        if (message != WM_PAINT || self == nullptr) return DefWindowProcW(window, message, wparam, lparam);
        PAINTSTRUCT paint{};
        // BeginPaint also marks the area as drawn; without it Windows would keep sending WM_PAINT.
        HDC dc = BeginPaint(window, &paint);
        RECT area;
        GetClientRect(window, &area);
        // A COLORREF has no alpha, so the colour's A value is logged by the setter but has no
        // effect on the screen.
        HBRUSH brush = CreateSolidBrush(RGB(self->color_.R, self->color_.G, self->color_.B));
        FillRect(dc, &area, brush);
        DeleteObject(brush);
        // Keeps DrawTextW from filling a box behind the letters, which would cover the background
        // being shown.
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, RGB(0x7d, 0x90, 0xa5));
        std::wstring text = L"Stand-in WebView2 view (a test double): " + self->view_->source();
        InflateRect(&area, -16, -16);
        DrawTextW(dc, text.c_str(), -1, &area, DT_LEFT | DT_TOP | DT_WORDBREAK);
        EndPaint(window, &paint);
        return 0;
    }

    HWND parent_;
    HWND window_ = nullptr;
    WebView* view_ = nullptr;
    // What get_Bounds returns: all zeros until the first put_Bounds, matching the window's initial
    // size.
    RECT bounds_{};
    BOOL visible_ = TRUE;
    bool closed_ = false;
    // Opaque white until the shell sets another colour.
    wv2::Color color_{255, 255, 255, 255};
};

// Null before the first view exists and after the newest one has been closed, so callers must
// check or go through view_of().
Controller* current_controller() { return current; }

namespace {

// Makes controllers and responses for the shell. The shell receives it in the environment
// completion and must take a reference there to keep it.
class Environment final : public Object<wv2::ICoreWebView2Environment> {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override { return answer(id, wv2::iid_environment, out); }
    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(HWND parent, wv2::ControllerCompletedHandler* handler) override {
        Json line{{"call", "CreateCoreWebView2Controller"}, {"parent_is_window", IsWindow(parent) != FALSE}};
        check_interfaces(handler, wv2::iid_controller_completed, wv2::iid_environment_completed, line);
        log(line);
        // Both references cover the time until the completion runs: one keeps the handler, the
        // other this environment, even if the shell releases them right after the call. The task
        // gives both back at its end.
        handler->AddRef();
        AddRef();
        // The delay is read now but the result code only when the task runs, so a test can still
        // change the outcome while the completion is pending.
        later_after(faults().controller_delay_ms, [this, parent, handler] {
            HRESULT result = faults().controller;
            if (FAILED(result)) {
                handler->Invoke(result, nullptr);
            } else {
                auto* controller = new Controller(parent);
                handler->Invoke(S_OK, controller);
                // Gives up the creator's reference. If the handler did not take its own during
                // Invoke, the count reaches 0 here and the new view is closed and freed at once.
                controller->Release();
            }
            // "released_to" is the handler's count after this release: 0 means the shell kept no
            // reference to it.
            log({{"call", "controller completion handler released"}, {"released_to", handler->Release()}});
            Release();
        });
        return S_OK;
    }
    // The caller receives the new response with its one reference. Null for the reason or headers
    // is replaced by an empty text, because a std::wstring must not be built from a null pointer.
    HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                                        wv2::ICoreWebView2WebResourceResponse** response) override {
        *response = new Response(content, status, reason != nullptr ? reason : L"", headers != nullptr ? headers : L"");
        return S_OK;
    }

private:
    ~Environment() override { log({{"freed", "environment"}}); }
};

}  // namespace

// Starts an environment as the runtime does: later, on the loop of the calling thread.
void create_environment(wv2::EnvironmentCompletedHandler* handler) {
    // Keeps the handler alive until the deferred task has called and released it.
    handler->AddRef();
    later([handler] {
        // Read when the task runs, so a failure set after this function returned still takes
        // effect. On failure the handler gets the code and a null environment.
        HRESULT result = faults().environment;
        if (FAILED(result)) {
            handler->Invoke(result, nullptr);
        } else {
            auto* environment = new Environment;
            handler->Invoke(S_OK, environment);
            // The shell has to take its own reference inside Invoke; otherwise the environment is
            // freed on this line.
            environment->Release();
        }
        log({{"call", "environment completion handler released"}, {"released_to", handler->Release()}});
    });
}

// Passes null through, so it can be applied directly to current_controller() when no view is open.
WebView* view_of(Controller* controller) { return controller == nullptr ? nullptr : controller->view(); }

// The header only forward-declares WebView, so these functions give other code a way to its
// events. They use the view without a check: a null from view_of() must be caught before the call.
void navigation_starting(WebView* view, const std::wstring& uri, bool user) { view->start_navigation(uri, user); }
void new_window_requested(WebView* view, const std::wstring& uri, bool user) { view->request_new_window(uri, user); }
void web_message(WebView* view, const std::wstring& source, const std::wstring& json) { view->receive_message(source, json); }
void resource_requested(WebView* view, const std::wstring& uri) { view->request_resource(uri); }
void process_failed(WebView* view, int kind) { view->fail_process(kind); }

}  // namespace standin
