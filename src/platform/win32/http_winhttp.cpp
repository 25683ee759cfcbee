// HTTP GET over WinHTTP for the updater. Every wait is bounded: the connect time-out,
// the receive time-out as the stall limit (no bytes for that long ends the transfer),
// and the request's deadlines and minimum progress, which cut those time-outs short.

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <climits>
#include <exception>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/transfer_limits.h"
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

// A header's plain decimal value; none for anything else.
std::optional<std::uint64_t> decimal(std::wstring_view text) {
    if (text.empty() || text.size() > 19) return std::nullopt;
    std::uint64_t value = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - L'0');
    }
    return value;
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

// WinHTTP waits only with time-outs, so before each call that may wait they are cut to
// what the deadlines and the minimum progress leave; a call that then times out at that
// moment broke that limit, and says so.
class Waits {
public:
    Waits(const HttpRequest& request, TransferLimits& limits) : request_(request), limits_(limits) {}

    // Sets the time-outs of `handle` for its next call; fails when a limit has broken.
    Result<> arm(HINTERNET handle) {
        auto now = TransferLimits::Clock::now();
        if (auto broken = limits_.broken(now); broken != TransferLimits::Broken::none)
            return fail(limits_.text(broken));
        int connect = milliseconds(request_.connect_timeout);
        int stall = milliseconds(request_.stall_timeout);
        next_ = limits_.next_break();
        if (next_) {
            int left = std::max(1, milliseconds(next_->at - now));
            connect = std::min(connect, left);
            stall = std::min(stall, left);
        }
        WinHttpSetTimeouts(handle, connect, connect, stall, stall);
        return {};
    }

    // The error of the last armed call, which failed with `code`.
    Error error(DWORD code) const {
        // Timers may fire a little early; a time-out that close to a limit is that limit's.
        // (Wine reports a receive time-out as the socket's WSAETIMEDOUT.)
        bool timed_out = code == ERROR_WINHTTP_TIMEOUT || code == WSAETIMEDOUT;
        if (timed_out && next_ &&
            TransferLimits::Clock::now() + std::chrono::milliseconds(100) >= next_->at) {
            return Error{limits_.text(next_->which)};
        }
        return winhttp_error(code);
    }

private:
    template <typename Duration>
    static int milliseconds(Duration duration) {
        auto count = std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
        return static_cast<int>(std::clamp<decltype(count)>(count, 0, INT_MAX));
    }

    const HttpRequest& request_;
    TransferLimits& limits_;
    std::optional<TransferLimits::Break> next_;
};

class WinHttpClient : public HttpClient {
public:
    Result<HttpResponse> get(const HttpRequest& request) override {
        TransferLimits limits(request, TransferLimits::Clock::now());
        Waits waits(request, limits);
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
        InternetHandle connection(WinHttpConnect(session.value, std::wstring(host, parts.dwHostNameLength).c_str(), parts.nPort, 0));
        if (connection.value == nullptr) return fail(winhttp_error(GetLastError()));
        DWORD flags = parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0;
        InternetHandle call(WinHttpOpenRequest(connection.value, L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                               WINHTTP_DEFAULT_ACCEPT_TYPES, flags));
        if (call.value == nullptr) return fail(winhttp_error(GetLastError()));
        std::wstring headers;
        for (const auto& [name, value] : request.headers) headers += win32::widen(name) + L": " + win32::widen(value) + L"\r\n";
        if (auto armed = waits.arm(call.value); !armed) return fail(armed.error());
        if (!WinHttpSendRequest(call.value, headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
                                headers.empty() ? 0 : static_cast<DWORD>(-1), WINHTTP_NO_REQUEST_DATA, 0, 0, 0)) {
            return fail(waits.error(GetLastError()));
        }
        if (auto armed = waits.arm(call.value); !armed) return fail(armed.error());
        if (!WinHttpReceiveResponse(call.value, nullptr)) return fail(waits.error(GetLastError()));

        HttpResponse response;
        DWORD status = 0, size = sizeof(status);
        WinHttpQueryHeaders(call.value, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                            &status, &size, WINHTTP_NO_HEADER_INDEX);
        response.status = static_cast<int>(status);
        // The final answer's (WinHTTP has followed any redirect).
        wchar_t length[32];
        size = sizeof(length);
        if (WinHttpQueryHeaders(call.value, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, length, &size,
                                WINHTTP_NO_HEADER_INDEX)) {
            limits.announced(decimal(std::wstring_view(length, size / sizeof(wchar_t))));
        } else {
            limits.announced(std::nullopt);
        }
        wchar_t reason[256];
        size = sizeof(reason);
        if (WinHttpQueryHeaders(call.value, WINHTTP_QUERY_STATUS_TEXT, WINHTTP_HEADER_NAME_BY_INDEX, reason, &size,
                                WINHTTP_NO_HEADER_INDEX)) {
            response.reason = win32::narrow(std::wstring_view(reason, size / sizeof(wchar_t)));
        }
        for (;;) {
            DWORD available = 0;
            if (auto armed = waits.arm(call.value); !armed) return fail(armed.error());
            if (!WinHttpQueryDataAvailable(call.value, &available)) return fail(waits.error(GetLastError()));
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
            if (!WinHttpReadData(call.value, response.body.data() + old, available, &got))
                return fail(waits.error(GetLastError()));
            response.body.resize(old + got);
            try {
                limits.received(got, TransferLimits::Clock::now());
            } catch (const std::exception&) {
                return fail("not enough memory for the response");
            }
        }
        return response;
    }
};

}  // namespace

std::unique_ptr<HttpClient> make_winhttp_client() { return std::make_unique<WinHttpClient>(); }

}  // namespace kestrelon::platform
