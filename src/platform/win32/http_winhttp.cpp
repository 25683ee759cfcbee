// HTTP GET over WinHTTP for the updater. Every wait is bounded: the connect time-out,
// and the receive time-out as the stall limit (no bytes for that long ends the transfer).

#include <windows.h>
#include <winhttp.h>

#include <exception>
#include <memory>

#include "platform/win32/wide_text.h"
#include "platform/win32/windows_backend.h"
#include "support/os_error.h"

namespace kestrelon::platform {
namespace {

// WinHTTP's own error texts live in winhttp.dll, not in the system's message table.
Error winhttp_error(DWORD code) {
    if (code < WINHTTP_ERROR_BASE || code > WINHTTP_ERROR_LAST) return os_error(static_cast<int>(code));
    wchar_t* buffer = nullptr;
    DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  GetModuleHandleW(L"winhttp.dll"), code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring message = length > 0 && buffer != nullptr ? std::wstring(buffer, length) : L"WinHTTP error";
    if (buffer != nullptr) LocalFree(buffer);
    while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' || message.back() == L' ')) message.pop_back();
    return Error{win32::narrow(message) + " (os error " + std::to_string(code) + ")"};
}

struct InternetHandle {
    HINTERNET value = nullptr;
    explicit InternetHandle(HINTERNET h) : value(h) {}
    ~InternetHandle() {
        if (value != nullptr) WinHttpCloseHandle(value);
    }
    InternetHandle(const InternetHandle&) = delete;
    InternetHandle& operator=(const InternetHandle&) = delete;
};

class WinHttpClient : public HttpClient {
public:
    Result<HttpResponse> get(const HttpRequest& request) override {
        std::wstring url = win32::widen(request.url);
        URL_COMPONENTS parts{};
        parts.dwStructSize = sizeof(parts);
        wchar_t host[256];
        std::wstring path(url.size() + 1, L'\0');
        parts.lpszHostName = host;
        parts.dwHostNameLength = 256;
        parts.lpszUrlPath = path.data();
        parts.dwUrlPathLength = static_cast<DWORD>(path.size());
        if (!WinHttpCrackUrl(url.c_str(), 0, 0, &parts)) return fail(winhttp_error(GetLastError()));
        path.resize(parts.dwUrlPathLength);
        if (parts.lpszExtraInfo != nullptr && parts.dwExtraInfoLength > 0) path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);

        InternetHandle session(WinHttpOpen(L"Kestrelon", WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                           WINHTTP_NO_PROXY_BYPASS, 0));
        if (session.value == nullptr) return fail(winhttp_error(GetLastError()));
        int connect_ms = static_cast<int>(request.connect_timeout.count() * 1000);
        int stall_ms = static_cast<int>(request.stall_timeout.count() * 1000);
        WinHttpSetTimeouts(session.value, connect_ms, connect_ms, stall_ms, stall_ms);
        InternetHandle connection(WinHttpConnect(session.value, std::wstring(host, parts.dwHostNameLength).c_str(), parts.nPort, 0));
        if (connection.value == nullptr) return fail(winhttp_error(GetLastError()));
        DWORD flags = parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0;
        InternetHandle call(WinHttpOpenRequest(connection.value, L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                               WINHTTP_DEFAULT_ACCEPT_TYPES, flags));
        if (call.value == nullptr) return fail(winhttp_error(GetLastError()));
        std::wstring headers;
        for (const auto& [name, value] : request.headers) headers += win32::widen(name) + L": " + win32::widen(value) + L"\r\n";
        if (!WinHttpSendRequest(call.value, headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
                                headers.empty() ? 0 : static_cast<DWORD>(-1), WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
            !WinHttpReceiveResponse(call.value, nullptr)) {
            return fail(winhttp_error(GetLastError()));
        }

        HttpResponse response;
        DWORD status = 0, size = sizeof(status);
        WinHttpQueryHeaders(call.value, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                            &status, &size, WINHTTP_NO_HEADER_INDEX);
        response.status = static_cast<int>(status);
        wchar_t reason[256];
        size = sizeof(reason);
        if (WinHttpQueryHeaders(call.value, WINHTTP_QUERY_STATUS_TEXT, WINHTTP_HEADER_NAME_BY_INDEX, reason, &size,
                                WINHTTP_NO_HEADER_INDEX)) {
            response.reason = win32::narrow(std::wstring_view(reason, size / sizeof(wchar_t)));
        }
        for (;;) {
            DWORD available = 0;
            if (!WinHttpQueryDataAvailable(call.value, &available)) return fail(winhttp_error(GetLastError()));
            if (available == 0) break;
            size_t old = response.body.size();
            if (request.max_body_bytes != 0 && old + available > request.max_body_bytes) {
                return fail("the response is larger than " + std::to_string(request.max_body_bytes) + " bytes");
            }
            // A host may send more than memory allows (packages have no size limit of
            // their own): that is this request's error, not the update task's end.
            try {
                response.body.resize(old + available);
            } catch (const std::exception&) {
                return fail("not enough memory for the response");
            }
            DWORD got = 0;
            if (!WinHttpReadData(call.value, response.body.data() + old, available, &got)) return fail(winhttp_error(GetLastError()));
            response.body.resize(old + got);
        }
        return response;
    }
};

}  // namespace

std::unique_ptr<HttpClient> make_winhttp_client() { return std::make_unique<WinHttpClient>(); }

}  // namespace kestrelon::platform
