#pragma once
// The stand-in WebView2 runtime: a test double of the runtime's client library, built
// from the shell's own interface declarations (see README.md for what it cannot show).
// Everything runs on the thread that created the environment, as with the real runtime.

#include <windows.h>

#include <functional>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/win32/webview2_interfaces.h"

namespace standin {

namespace wv2 = kestrelon::platform::win32::wv2;
using Json = nlohmann::json;

std::string narrow(const wchar_t* text);
std::wstring widen(const std::string& text);
LPWSTR co_string(const std::wstring& text);  // a copy the caller frees with CoTaskMemFree
std::string guid_text(REFIID id);

// One JSON line in the log the test reads.
void log(Json line);

// Runs `task` from the message loop, after the current call has returned: completions
// and events arrive later, as they do from the real runtime.
void later(std::function<void()> task);
// The same, `delay_ms` from now (at once when 0).
void later_after(unsigned delay_ms, std::function<void()> task);

// What a test asked for through the control channel before it happened.
struct Faults {
    HRESULT start = S_OK;        // the entry point itself returns this
    HRESULT environment = S_OK;  // the environment's completion reports this
    HRESULT controller = S_OK;   // the controller's completion reports this
    unsigned controller_delay_ms = 0;  // how much later than at once the view arrives
    unsigned navigation_delay_ms = 0;  // how much later than at once a Navigate starts
};
Faults& faults();

// Asks a handler for IUnknown, for its own interface and for one it is not, as a
// runtime may; the answers go in the log line.
void check_interfaces(IUnknown* handler, REFIID own, REFIID other, Json& line);

// Handlers of one event, by token, each holding the reference the runtime took.
template <typename H>
class Handlers {
public:
    explicit Handlers(const char* event) : event_(event) {}
    ~Handlers() { release_all(); }
    HRESULT add(H* handler, wv2::EventRegistrationToken* token, REFIID own, REFIID other);
    HRESULT remove(wv2::EventRegistrationToken token);
    void release_all();
    // Calls every handler; false when there were none.
    template <typename Args>
    bool raise(wv2::ICoreWebView2* sender, Args* args) {
        auto copy = handlers_;  // a handler may remove itself
        for (auto& [token, handler] : copy) handler->Invoke(sender, args);
        return !copy.empty();
    }
    bool empty() const { return handlers_.empty(); }

private:
    const char* event_;
    std::map<__int64, H*> handlers_;
    static inline __int64 next_token_ = 1;
};

template <typename H>
HRESULT Handlers<H>::add(H* handler, wv2::EventRegistrationToken* token, REFIID own, REFIID other) {
    if (handler == nullptr || token == nullptr) return E_POINTER;
    Json line{{"call", std::string("add_") + event_}};
    check_interfaces(handler, own, other, line);
    handler->AddRef();
    token->value = next_token_++;
    handlers_[token->value] = handler;
    line["token"] = token->value;
    log(line);
    return S_OK;
}

template <typename H>
HRESULT Handlers<H>::remove(wv2::EventRegistrationToken token) {
    auto found = handlers_.find(token.value);
    Json line{{"call", std::string("remove_") + event_}, {"token", token.value}, {"known", found != handlers_.end()}};
    if (found != handlers_.end()) {
        H* handler = found->second;
        handlers_.erase(found);
        // What is left once the runtime lets go: 0 when the shell kept no reference.
        line["released_to"] = handler->Release();
    }
    log(line);
    return S_OK;
}

template <typename H>
void Handlers<H>::release_all() {
    for (auto& [token, handler] : handlers_) {
        log({{"call", std::string("dropped ") + event_}, {"token", token}, {"released_to", handler->Release()}});
    }
    handlers_.clear();
}

// The view the shell asked for: a child window of its top-level window.
class Controller;
class WebView;

// The most recent view, which the control channel's events go to.
Controller* current_controller();
WebView* view_of(Controller* controller);

void create_environment(wv2::EnvironmentCompletedHandler* handler);
void navigation_starting(WebView* view, const std::wstring& uri, bool user);
void new_window_requested(WebView* view, const std::wstring& uri, bool user);
void web_message(WebView* view, const std::wstring& source, const std::wstring& json);
void resource_requested(WebView* view, const std::wstring& uri);
void process_failed(WebView* view, int kind);

// Reads commands the test appended to the control file and carries them out.
void run_control_commands();

// The control file and the log live in this folder.
std::wstring channel_folder();

}  // namespace standin
