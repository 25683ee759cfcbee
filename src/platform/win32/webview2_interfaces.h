#pragma once
// The few WebView2 COM interfaces the shell uses, declared from their documented
// definitions. Only the order of the methods matters to the binary interface, so every
// method up to the last one we call is declared, in order, with its exact signature;
// the ones we never call take no typed arguments we would need.
//
// Checked slot by slot against Microsoft's WebView2.h (the MIDL output of the 1.0 SDK,
// WebView2.idl): the numbers in the comments are the vtable slots there, counting
// QueryInterface, AddRef and Release as 0 to 2. tests/win32/webview2_slots_test.cpp
// checks that our declarations land on those slots; the interface ids below were
// copied from the same header.

#include <windows.h>
#include <objidl.h>

namespace kestrelon::platform::win32::wv2 {

struct EventRegistrationToken {
    __int64 value;
};

struct Color {
    BYTE A, R, G, B;
};

using Unused = void*;  // a parameter of a method we never call

struct ICoreWebView2;
struct ICoreWebView2Controller;
struct ICoreWebView2Environment;
struct ICoreWebView2Settings;
struct ICoreWebView2WebResourceResponse : IUnknown {};

// Every event handler and completion handler is an IUnknown with one Invoke (slot 3).
template <typename Sender, typename Args>
struct Handler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(Sender sender, Args args) = 0;
};

using EnvironmentCompletedHandler = Handler<HRESULT, ICoreWebView2Environment*>;
using ControllerCompletedHandler = Handler<HRESULT, ICoreWebView2Controller*>;

struct ICoreWebView2NavigationStartingEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;                  // 3
    virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) = 0;      // 4
    virtual HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* value) = 0;         // 5
    virtual HRESULT STDMETHODCALLTYPE get_RequestHeaders(Unused* headers) = 0;   // 6
    virtual HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) = 0;              // 7
    virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) = 0;               // 8
};

struct ICoreWebView2NewWindowRequestedEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;                  // 3
    virtual HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* window) = 0;  // 4
    virtual HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** window) = 0; // 5
    virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;             // 6
    virtual HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) = 0;            // 7
    virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) = 0;      // 8
};

struct ICoreWebView2WebMessageReceivedEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) = 0;            // 3
    virtual HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) = 0;    // 4
};

struct ICoreWebView2WebResourceRequest : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;  // 3
};

struct ICoreWebView2WebResourceRequestedEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) = 0;      // 3
    virtual HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** response) = 0;   // 4
    virtual HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) = 0;    // 5
};

struct ICoreWebView2ContentLoadingEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL* value) = 0;          // 3
    virtual HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) = 0;          // 4
};

// COREWEBVIEW2_PROCESS_FAILED_KIND: the first three; later runtimes add more.
enum ProcessFailedKind : int {
    browser_process_exited = 0,
    render_process_exited = 1,
    render_process_unresponsive = 2,
};

struct ICoreWebView2ProcessFailedEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(int* kind) = 0;  // 3
};

struct ICoreWebView2Settings : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_IsScriptEnabled(BOOL*) = 0;                 // 3
    virtual HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL) = 0;                  // 4
    virtual HRESULT STDMETHODCALLTYPE get_IsWebMessageEnabled(BOOL*) = 0;             // 5
    virtual HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL) = 0;              // 6
    virtual HRESULT STDMETHODCALLTYPE get_AreDefaultScriptDialogsEnabled(BOOL*) = 0;  // 7
    virtual HRESULT STDMETHODCALLTYPE put_AreDefaultScriptDialogsEnabled(BOOL) = 0;   // 8
    virtual HRESULT STDMETHODCALLTYPE get_IsStatusBarEnabled(BOOL*) = 0;              // 9
    virtual HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL) = 0;               // 10
    virtual HRESULT STDMETHODCALLTYPE get_AreDevToolsEnabled(BOOL*) = 0;              // 11
    virtual HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL) = 0;               // 12
    virtual HRESULT STDMETHODCALLTYPE get_AreDefaultContextMenusEnabled(BOOL*) = 0;   // 13
    virtual HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL) = 0;    // 14
    virtual HRESULT STDMETHODCALLTYPE get_AreHostObjectsAllowed(BOOL*) = 0;           // 15
    virtual HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL) = 0;            // 16
    virtual HRESULT STDMETHODCALLTYPE get_IsZoomControlEnabled(BOOL*) = 0;            // 17
    virtual HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL) = 0;             // 18
};

using NavigationStartingHandler = Handler<ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs*>;
using NewWindowRequestedHandler = Handler<ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs*>;
using WebMessageReceivedHandler = Handler<ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs*>;
using WebResourceRequestedHandler = Handler<ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs*>;
using ProcessFailedHandler = Handler<ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs*>;
using ContentLoadingHandler = Handler<ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*>;

enum WebResourceContext { web_resource_context_all = 0 };

struct ICoreWebView2 : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) = 0;                       // 3
    virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) = 0;                                              // 4
    virtual HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) = 0;                                                // 5
    virtual HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) = 0;                                       // 6
    virtual HRESULT STDMETHODCALLTYPE add_NavigationStarting(NavigationStartingHandler*, EventRegistrationToken*) = 0;  // 7
    virtual HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken) = 0;                   // 8
    virtual HRESULT STDMETHODCALLTYPE add_ContentLoading(ContentLoadingHandler*, EventRegistrationToken*) = 0;  // 9
    virtual HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken) = 0;                       // 10
    virtual HRESULT STDMETHODCALLTYPE add_SourceChanged(Unused, EventRegistrationToken*) = 0;                  // 11
    virtual HRESULT STDMETHODCALLTYPE remove_SourceChanged(EventRegistrationToken) = 0;                        // 12
    virtual HRESULT STDMETHODCALLTYPE add_HistoryChanged(Unused, EventRegistrationToken*) = 0;                 // 13
    virtual HRESULT STDMETHODCALLTYPE remove_HistoryChanged(EventRegistrationToken) = 0;                       // 14
    virtual HRESULT STDMETHODCALLTYPE add_NavigationCompleted(Unused, EventRegistrationToken*) = 0;            // 15
    virtual HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken) = 0;                  // 16
    virtual HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(NavigationStartingHandler*, EventRegistrationToken*) = 0;  // 17
    virtual HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(EventRegistrationToken) = 0;              // 18
    virtual HRESULT STDMETHODCALLTYPE add_FrameNavigationCompleted(Unused, EventRegistrationToken*) = 0;       // 19
    virtual HRESULT STDMETHODCALLTYPE remove_FrameNavigationCompleted(EventRegistrationToken) = 0;             // 20
    virtual HRESULT STDMETHODCALLTYPE add_ScriptDialogOpening(Unused, EventRegistrationToken*) = 0;            // 21
    virtual HRESULT STDMETHODCALLTYPE remove_ScriptDialogOpening(EventRegistrationToken) = 0;                  // 22
    virtual HRESULT STDMETHODCALLTYPE add_PermissionRequested(Unused, EventRegistrationToken*) = 0;            // 23
    virtual HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken) = 0;                  // 24
    virtual HRESULT STDMETHODCALLTYPE add_ProcessFailed(ProcessFailedHandler*, EventRegistrationToken*) = 0;   // 25
    virtual HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken) = 0;                        // 26
    virtual HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(LPCWSTR script, Unused handler) = 0; // 27
    virtual HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) = 0;                  // 28
    virtual HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script, Unused handler) = 0;                       // 29
    virtual HRESULT STDMETHODCALLTYPE CapturePreview(Unused, Unused, Unused) = 0;                              // 30
    virtual HRESULT STDMETHODCALLTYPE Reload() = 0;                                                            // 31
    virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) = 0;                                  // 32
    virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) = 0;                                // 33
    virtual HRESULT STDMETHODCALLTYPE add_WebMessageReceived(WebMessageReceivedHandler*, EventRegistrationToken*) = 0;  // 34
    virtual HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken) = 0;                   // 35
    virtual HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethod(LPCWSTR, LPCWSTR, Unused) = 0;                // 36
    virtual HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32*) = 0;                                       // 37
    virtual HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL*) = 0;                                                // 38
    virtual HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL*) = 0;                                             // 39
    virtual HRESULT STDMETHODCALLTYPE GoBack() = 0;                                                            // 40
    virtual HRESULT STDMETHODCALLTYPE GoForward() = 0;                                                         // 41
    virtual HRESULT STDMETHODCALLTYPE GetDevToolsProtocolEventReceiver(LPCWSTR, Unused*) = 0;                  // 42
    virtual HRESULT STDMETHODCALLTYPE Stop() = 0;                                                              // 43
    virtual HRESULT STDMETHODCALLTYPE add_NewWindowRequested(NewWindowRequestedHandler*, EventRegistrationToken*) = 0;  // 44
    virtual HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken) = 0;                   // 45
    virtual HRESULT STDMETHODCALLTYPE add_DocumentTitleChanged(Unused, EventRegistrationToken*) = 0;           // 46
    virtual HRESULT STDMETHODCALLTYPE remove_DocumentTitleChanged(EventRegistrationToken) = 0;                 // 47
    virtual HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR*) = 0;                                          // 48
    virtual HRESULT STDMETHODCALLTYPE AddHostObjectToScript(LPCWSTR, VARIANT*) = 0;                            // 49
    virtual HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript(LPCWSTR) = 0;                                 // 50
    virtual HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() = 0;                                                // 51
    virtual HRESULT STDMETHODCALLTYPE add_ContainsFullScreenElementChanged(Unused, EventRegistrationToken*) = 0;  // 52
    virtual HRESULT STDMETHODCALLTYPE remove_ContainsFullScreenElementChanged(EventRegistrationToken) = 0;     // 53
    virtual HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL*) = 0;                                // 54
    virtual HRESULT STDMETHODCALLTYPE add_WebResourceRequested(WebResourceRequestedHandler*, EventRegistrationToken*) = 0;  // 55
    virtual HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken) = 0;                 // 56
    virtual HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri, WebResourceContext context) = 0;  // 57
};

// COREWEBVIEW2_MOVE_FOCUS_REASON: the program's own move (the others are Tab keys).
enum MoveFocusReason : int { move_focus_programmatic = 0 };

struct ICoreWebView2Controller : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL*) = 0;                                        // 3
    virtual HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL) = 0;                                         // 4
    virtual HRESULT STDMETHODCALLTYPE get_Bounds(RECT*) = 0;                                           // 5
    virtual HRESULT STDMETHODCALLTYPE put_Bounds(RECT) = 0;                                            // 6
    virtual HRESULT STDMETHODCALLTYPE get_ZoomFactor(double*) = 0;                                     // 7
    virtual HRESULT STDMETHODCALLTYPE put_ZoomFactor(double) = 0;                                      // 8
    virtual HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(Unused, EventRegistrationToken*) = 0;      // 9
    virtual HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(EventRegistrationToken) = 0;            // 10
    virtual HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT, double) = 0;                        // 11
    virtual HRESULT STDMETHODCALLTYPE MoveFocus(int reason) = 0;                                       // 12
    virtual HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(Unused, EventRegistrationToken*) = 0;     // 13
    virtual HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventRegistrationToken) = 0;           // 14
    virtual HRESULT STDMETHODCALLTYPE add_GotFocus(Unused, EventRegistrationToken*) = 0;               // 15
    virtual HRESULT STDMETHODCALLTYPE remove_GotFocus(EventRegistrationToken) = 0;                     // 16
    virtual HRESULT STDMETHODCALLTYPE add_LostFocus(Unused, EventRegistrationToken*) = 0;              // 17
    virtual HRESULT STDMETHODCALLTYPE remove_LostFocus(EventRegistrationToken) = 0;                    // 18
    virtual HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(Unused, EventRegistrationToken*) = 0;  // 19
    virtual HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken) = 0;        // 20
    virtual HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND*) = 0;                                     // 21
    virtual HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND) = 0;                                      // 22
    virtual HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() = 0;                         // 23
    virtual HRESULT STDMETHODCALLTYPE Close() = 0;                                                     // 24
    virtual HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** webview) = 0;                   // 25
};

struct ICoreWebView2Controller2 : ICoreWebView2Controller {
    virtual HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(Color*) = 0;  // 26
    virtual HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(Color) = 0;   // 27
};

struct ICoreWebView2Environment : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(HWND parent, ControllerCompletedHandler* handler) = 0;  // 3
    virtual HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                                                ICoreWebView2WebResourceResponse** response) = 0;  // 4
};

// Interface ids, as WebView2.h gives them.
inline constexpr GUID iid_environment = {0xb96d755e, 0x0319, 0x4e92, {0xa2, 0x96, 0x23, 0x43, 0x6f, 0x46, 0xa1, 0xfc}};
inline constexpr GUID iid_controller = {0x4d00c0d1, 0x9434, 0x4eb6, {0x80, 0x78, 0x86, 0x97, 0xa5, 0x60, 0x33, 0x4f}};
inline constexpr GUID iid_controller2 = {0xc979903e, 0xd4ca, 0x4228, {0x92, 0xeb, 0x47, 0xee, 0x3f, 0xa9, 0x6e, 0xab}};
inline constexpr GUID iid_settings = {0xe562e4f0, 0xd7fa, 0x43ac, {0x8d, 0x71, 0xc0, 0x51, 0x50, 0x49, 0x9f, 0x00}};
inline constexpr GUID iid_webview = {0x76eceacb, 0x0462, 0x4d94, {0xac, 0x83, 0x42, 0x3a, 0x67, 0x93, 0x77, 0x5e}};
inline constexpr GUID iid_environment_completed = {0x4e8a3389, 0xc9d8, 0x4bd2, {0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d}};
inline constexpr GUID iid_controller_completed = {0x6c4819f3, 0xc9b7, 0x4260, {0x81, 0x27, 0xc9, 0xf5, 0xbd, 0xe7, 0xf6, 0x8c}};
inline constexpr GUID iid_navigation_starting = {0x9adbe429, 0xf36d, 0x432b, {0x9d, 0xdc, 0xf8, 0x88, 0x1f, 0xbd, 0x76, 0xe3}};
inline constexpr GUID iid_new_window_requested = {0xd4c185fe, 0xc81c, 0x4989, {0x97, 0xaf, 0x2d, 0x3f, 0xa7, 0xab, 0x56, 0x51}};
inline constexpr GUID iid_web_message_received = {0x57213f19, 0x00e6, 0x49fa, {0x8e, 0x07, 0x89, 0x8e, 0xa0, 0x1e, 0xcb, 0xd2}};
inline constexpr GUID iid_web_resource_requested = {0xab00b74c, 0x15f1, 0x4646, {0x80, 0xe8, 0xe7, 0x63, 0x41, 0xd2, 0x5d, 0x71}};
inline constexpr GUID iid_process_failed = {0x79e0aea4, 0x990b, 0x42d9, {0xaa, 0x1d, 0x0f, 0xcc, 0x2e, 0x5b, 0xc7, 0xf1}};
inline constexpr GUID iid_content_loading = {0x364471e7, 0xf2be, 0x4910, {0xbd, 0xba, 0xd7, 0x20, 0x77, 0xd5, 0x1c, 0x4b}};

// The id of each handler interface, so a handler answers for exactly its own.
template <typename H> struct HandlerId;
template <> struct HandlerId<EnvironmentCompletedHandler> { static constexpr const GUID& value = iid_environment_completed; };
template <> struct HandlerId<ControllerCompletedHandler> { static constexpr const GUID& value = iid_controller_completed; };
template <> struct HandlerId<NavigationStartingHandler> { static constexpr const GUID& value = iid_navigation_starting; };
template <> struct HandlerId<NewWindowRequestedHandler> { static constexpr const GUID& value = iid_new_window_requested; };
template <> struct HandlerId<WebMessageReceivedHandler> { static constexpr const GUID& value = iid_web_message_received; };
template <> struct HandlerId<WebResourceRequestedHandler> { static constexpr const GUID& value = iid_web_resource_requested; };
template <> struct HandlerId<ProcessFailedHandler> { static constexpr const GUID& value = iid_process_failed; };
template <> struct HandlerId<ContentLoadingHandler> { static constexpr const GUID& value = iid_content_loading; };

// The loader's entry point, in WebView2Loader.dll.
using CreateEnvironmentWithOptions = HRESULT(STDAPICALLTYPE*)(PCWSTR browser_folder, PCWSTR user_data_folder,
                                                              IUnknown* options, EnvironmentCompletedHandler* handler);

// The runtime's own entry point, which the loader calls, in EmbeddedBrowserWebView.dll
// (undocumented; the signature that public loaders use): whether to look for a running
// browser of the same user data folder, the runtime's kind (0 installed, 1 fixed
// version), the user data folder, the options, the completion handler.
using CreateEnvironmentInternal = HRESULT(STDMETHODCALLTYPE*)(bool check_running_instance, int runtime_kind,
                                                              PCWSTR user_data_folder, IUnknown* options,
                                                              EnvironmentCompletedHandler* handler);

}  // namespace kestrelon::platform::win32::wv2
