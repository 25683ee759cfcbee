// The stand-in's entry points, its log and its control channel. The shell finds this
// library where it finds a real runtime's EmbeddedBrowserWebView.dll and calls the same
// export. The test appends JSON lines to control.jsonl and reads log.jsonl, both in the
// folder named by KESTRELON_STANDIN_WEBVIEW2 (or beside this library).

#include <objbase.h>

#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "standin.h"

namespace standin {
namespace {

HMODULE this_library() {
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&this_library), &module);
    return module;
}

constexpr UINT run_later = WM_APP + 1;
constexpr UINT_PTR control_timer = 1;
HWND pump = nullptr;
std::deque<std::function<void()>> tasks;
// Delayed tasks by their timer's id (above the control timer's).
std::map<UINT_PTR, std::function<void()>> delayed;
UINT_PTR next_delay_timer = 100;

LRESULT CALLBACK pump_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == run_later) {
        while (!tasks.empty()) {
            auto task = std::move(tasks.front());
            tasks.pop_front();
            task();
        }
        return 0;
    }
    if (message == WM_TIMER && wparam == control_timer) {
        run_control_commands();
        return 0;
    }
    if (message == WM_TIMER) {
        KillTimer(window, wparam);
        auto found = delayed.find(wparam);
        if (found == delayed.end()) return 0;
        auto task = std::move(found->second);
        delayed.erase(found);
        task();
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

void start_pump() {
    if (pump != nullptr) return;
    WNDCLASSW pump_class{};
    pump_class.lpfnWndProc = pump_procedure;
    pump_class.hInstance = this_library();
    pump_class.lpszClassName = L"StandInWebView2Pump";
    RegisterClassW(&pump_class);
    pump = CreateWindowExW(0, pump_class.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, pump_class.hInstance,
                           nullptr);
    SetTimer(pump, control_timer, 50, nullptr);
}

std::string apartment() {
    APTTYPE type{};
    APTTYPEQUALIFIER qualifier{};
    if (FAILED(CoGetApartmentType(&type, &qualifier))) return "none";
    return type == APTTYPE_STA || type == APTTYPE_MAINSTA ? "sta" : "other";
}

// How the process asked to be scaled: the real runtime draws sharp only when it is
// per-monitor aware.
std::string dpi_awareness() {
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    using GetContext = HANDLE(WINAPI*)();
    using Awareness = int(WINAPI*)(HANDLE);
    using Equal = BOOL(WINAPI*)(HANDLE, HANDLE);
    auto get = reinterpret_cast<GetContext>(reinterpret_cast<void (*)()>(GetProcAddress(user32, "GetThreadDpiAwarenessContext")));
    auto awareness = reinterpret_cast<Awareness>(
        reinterpret_cast<void (*)()>(GetProcAddress(user32, "GetAwarenessFromDpiAwarenessContext")));
    auto equal = reinterpret_cast<Equal>(reinterpret_cast<void (*)()>(GetProcAddress(user32, "AreDpiAwarenessContextsEqual")));
    if (get == nullptr || awareness == nullptr) return "unknown";
    HANDLE context = get();
    if (equal != nullptr && equal(context, reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-4)))) return "per_monitor_v2";
    switch (awareness(context)) {
        case 0: return "unaware";
        case 1: return "system";
        case 2: return "per_monitor";
        default: return "unknown";
    }
}

HRESULT hresult_of(const Json& value) {
    if (value.is_number_integer()) return static_cast<HRESULT>(value.get<long long>());
    if (value.is_string()) return static_cast<HRESULT>(std::stoul(value.get<std::string>(), nullptr, 0));
    return E_FAIL;
}

// Carries out one command; false when it must wait (no view yet).
bool run_command(const Json& command) {
    std::string what = command.value("do", "");
    if (what == "fail") {
        std::string step = command.value("step", "");
        HRESULT result = hresult_of(command.value("hresult", Json(nullptr)));
        if (step == "start") faults().start = result;
        if (step == "environment") faults().environment = result;
        if (step == "controller") faults().controller = result;
        log({{"control", what}, {"step", step}, {"hresult", static_cast<long long>(result)}});
        return true;
    }
    if (what == "delay") {
        std::string step = command.value("step", "");
        unsigned ms = command.value("ms", 0u);
        if (step == "controller") faults().controller_delay_ms = ms;
        if (step == "navigation") faults().navigation_delay_ms = ms;
        log({{"control", what}, {"step", step}, {"ms", ms}});
        return true;
    }
    WebView* view = view_of(current_controller());
    if (view == nullptr) return false;
    log({{"control", what}});
    if (what == "navigation_starting") {
        navigation_starting(view, widen(command.value("uri", "")), command.value("user", false));
    } else if (what == "new_window") {
        new_window_requested(view, widen(command.value("uri", "")), command.value("user", false));
    } else if (what == "web_message") {
        web_message(view, widen(command.value("source", "")), widen(command.value("json", "")));
    } else if (what == "resource") {
        resource_requested(view, widen(command.value("uri", "")));
    } else if (what == "process_failed") {
        process_failed(view, command.value("kind", 0));
    }
    return true;
}

std::streamoff control_offset = 0;

}  // namespace

std::string narrow(const wchar_t* text) {
    if (text == nullptr || *text == L'\0') return {};
    int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<size_t>(length - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), length, nullptr, nullptr);
    return result;
}

std::wstring widen(const std::string& text) {
    if (text.empty()) return {};
    int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring result(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), length);
    return result;
}

LPWSTR co_string(const std::wstring& text) {
    auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    if (copy != nullptr) wcscpy(copy, text.c_str());
    return copy;
}

std::string guid_text(REFIID id) {
    wchar_t text[64];
    StringFromGUID2(id, text, 64);
    return narrow(text);
}

std::wstring channel_folder() {
    wchar_t folder[MAX_PATH];
    DWORD length = GetEnvironmentVariableW(L"KESTRELON_STANDIN_WEBVIEW2", folder, MAX_PATH);
    if (length > 0 && length < MAX_PATH) return folder;
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(this_library(), path, MAX_PATH);
    std::wstring own(path);
    return own.substr(0, own.find_last_of(L'\\'));
}

void log(Json line) {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    std::string text = line.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
    FILE* file = _wfopen((channel_folder() + L"\\log.jsonl").c_str(), L"ab");
    if (file == nullptr) return;
    fwrite(text.data(), 1, text.size(), file);
    fclose(file);
}

void later(std::function<void()> task) {
    tasks.push_back(std::move(task));
    PostMessageW(pump, run_later, 0, 0);
}

void later_after(unsigned delay_ms, std::function<void()> task) {
    if (delay_ms == 0) return later(std::move(task));
    UINT_PTR id = next_delay_timer++;
    delayed[id] = std::move(task);
    SetTimer(pump, id, delay_ms, nullptr);
}

Faults& faults() {
    static Faults current;
    return current;
}

void check_interfaces(IUnknown* handler, REFIID own, REFIID other, Json& line) {
    auto asks = [handler](REFIID id) {
        void* object = reinterpret_cast<void*>(1);
        HRESULT result = handler->QueryInterface(id, &object);
        if (SUCCEEDED(result) && object != nullptr) static_cast<IUnknown*>(object)->Release();
        // A refusal must also clear the out pointer.
        return SUCCEEDED(result) ? Json(true) : object == nullptr ? Json(false) : Json("refused without clearing");
    };
    line["qi_unknown"] = asks(IID_IUnknown);
    line["qi_own"] = asks(own);
    line["qi_other"] = asks(other);
    line["qi_other_id"] = guid_text(other);
}

void run_control_commands() {
    std::ifstream control(std::filesystem::path(channel_folder() + L"\\control.jsonl"), std::ios::binary);
    if (!control) return;
    control.seekg(control_offset);
    std::string line;
    while (true) {
        std::streamoff start = control.tellg();
        if (start < 0 || !std::getline(control, line) || control.eof()) break;  // only whole lines
        Json command = Json::parse(line, nullptr, false);
        if (command.is_discarded()) {
            log({{"control", "unreadable"}, {"line", line}});
        } else if (!run_command(command)) {
            control_offset = start;  // try again once there is a view
            return;
        }
        control_offset = control.tellg();
    }
}

}  // namespace standin

namespace standin {
namespace {

HRESULT start_environment(const char* entry, Json details, standin::wv2::EnvironmentCompletedHandler* handler) {
    if (handler == nullptr) return E_POINTER;
    start_pump();
    run_control_commands();  // faults asked for before the start
    Json line{{"call", entry}, {"apartment", apartment()}, {"dpi_awareness", dpi_awareness()}};
    line.update(details);
    check_interfaces(handler, wv2::iid_environment_completed, wv2::iid_controller_completed, line);
    log(line);
    if (FAILED(faults().start)) return faults().start;
    create_environment(handler);
    return S_OK;
}

}  // namespace
}  // namespace standin

extern "C" {

// The export the loader calls: whether to look for a browser already running on the
// same user data folder, the runtime's kind (0 installed, 1 fixed version), the user
// data folder, the options and the completion handler.
__declspec(dllexport) HRESULT STDMETHODCALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    bool check_running_instance, int runtime_kind, PCWSTR user_data_folder, IUnknown* options,
    standin::wv2::EnvironmentCompletedHandler* handler) {
    using namespace standin;
    return start_environment("CreateWebViewEnvironmentWithOptionsInternal",
                             {{"check_running_instance", check_running_instance},
                              {"runtime_kind", runtime_kind},
                              {"user_data_folder", narrow(user_data_folder)},
                              {"options", options != nullptr}},
                             handler);
}

// The loader's own export, so a copy of this library beside the executable can stand in
// for Microsoft's WebView2Loader.dll too.
__declspec(dllexport) HRESULT STDMETHODCALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browser_folder, PCWSTR user_data_folder, IUnknown* options, standin::wv2::EnvironmentCompletedHandler* handler) {
    using namespace standin;
    return start_environment("CreateCoreWebView2EnvironmentWithOptions",
                             {{"browser_folder", narrow(browser_folder)},
                              {"user_data_folder", narrow(user_data_folder)},
                              {"options", options != nullptr}},
                             handler);
}

__declspec(dllexport) HRESULT STDMETHODCALLTYPE DllCanUnloadNow() { return S_FALSE; }

}  // extern "C"
