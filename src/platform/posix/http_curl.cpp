// The updater's HTTP transport on Linux: libcurl, one easy handle per request.
//
// libcurl and its TLS, LDAP and SSH libraries cost every start tens of milliseconds of
// loading, yet only an update check needs them: the library is opened on the first
// request instead, and its header serves for the types and constants only.
#include <curl/curl.h>
#include <dlfcn.h>

#include <charconv>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "platform/posix/linux_backend.h"
#include "platform/transfer_limits.h"

namespace kestrelon::platform {
namespace {

struct Transfer {
    explicit Transfer(const HttpRequest& request)
        : limits(request, TransferLimits::Clock::now()), limit(request.max_body_bytes) {}
    HttpResponse response;
    TransferLimits limits;
    std::optional<std::uint64_t> length;  // the Content-Length of the answer whose headers come
    TransferLimits::Broken broken = TransferLimits::Broken::none;
    std::uint64_t limit = 0;
    bool over_limit = false;
    bool out_of_memory = false;
};

// The callbacks run inside libcurl: an exception must not cross its frames (it would
// leave the handle half-way through a transfer), so a failed allocation stops the
// transfer like a write error and is reported after it.

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    std::size_t length = size * count;
    if (transfer.limit != 0 && transfer.response.body.size() + length > transfer.limit) {
        transfer.over_limit = true;
        return 0;  // makes curl stop with a write error
    }
    try {
        transfer.response.body.append(data, length);
        transfer.limits.received(length, TransferLimits::Clock::now());
    } catch (const std::exception&) {
        transfer.out_of_memory = true;
        return 0;
    }
    return length;
}

// Called at least about once a second, also while nothing arrives: the deadlines and
// the minimum progress are kept here, since curl's own low-speed limit is a stall check
// that any trickle passes.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& transfer = *static_cast<Transfer*>(user);
    transfer.broken = transfer.limits.broken(TransferLimits::Clock::now());
    return transfer.broken == TransferLimits::Broken::none ? 0 : 1;  // non-zero ends the transfer
}

// A Content-Length header's value; none for any other line, or a value that is not a
// plain decimal number.
std::optional<std::uint64_t> content_length(std::string_view line) {
    constexpr std::string_view name = "content-length:";
    if (line.size() < name.size()) return std::nullopt;
    for (std::size_t i = 0; i < name.size(); ++i) {
        char c = line[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != name[i]) return std::nullopt;
    }
    auto value = line.substr(name.size());
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ')) value.remove_suffix(1);
    std::uint64_t length = 0;
    auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
    if (error != std::errc{} || end != value.data() + value.size() || value.empty()) return std::nullopt;
    return length;
}

// Keeps the reason phrase of the last status line (redirects bring several) and tells
// the limits each answer's announced length once its headers have ended.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    std::string_view line(data, size * count);
    if (auto length = content_length(line)) transfer.length = length;
    if (line == "\r\n" || line == "\n") {
        transfer.limits.announced(transfer.length);
        transfer.length.reset();
    }
    if (line.starts_with("HTTP/")) {
        transfer.length.reset();
        transfer.response.body.clear();
        transfer.response.reason.clear();
        auto first = line.find(' ');
        auto second = first == std::string_view::npos ? first : line.find(' ', first + 1);
        if (second != std::string_view::npos) {
            auto reason = line.substr(second + 1);
            while (!reason.empty() && (reason.back() == '\r' || reason.back() == '\n')) reason.remove_suffix(1);
            try {
                transfer.response.reason = std::string(reason);
            } catch (const std::exception&) {
                transfer.out_of_memory = true;
                return 0;
            }
        }
    }
    return size * count;
}

// HTTP/2 and later send no reason phrase; the usual one keeps messages readable.
std::string standard_reason(long status) {
    switch (status) {
        case 200: return "OK";
        case 204: return "No Content";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 429: return "Too Many Requests";
        case 500: return "Internal Server Error";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        default: return "";
    }
}

constexpr const char* curl_library = "libcurl.so.4";

// The entry points this file calls, resolved from the opened library.
struct CurlApi {
    decltype(&::curl_global_init) global_init = nullptr;
    decltype(&::curl_easy_init) easy_init = nullptr;
    decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&::curl_easy_setopt) easy_setopt = nullptr;
    decltype(&::curl_easy_perform) easy_perform = nullptr;
    decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&::curl_easy_strerror) easy_strerror = nullptr;
    decltype(&::curl_slist_append) slist_append = nullptr;
    decltype(&::curl_slist_free_all) slist_free_all = nullptr;
};

template <typename Function>
Result<> resolve(void* library, const char* name, Function& function) {
    dlerror();
    function = reinterpret_cast<Function>(dlsym(library, name));
    if (function == nullptr) {
        const char* why = dlerror();
        return fail(std::string("the HTTP library has no ") + name + ": " + (why != nullptr ? why : "null symbol"));
    }
    return {};
}

// Kept open once loaded: curl holds global state from curl_global_init on, and the
// mapping costs only the processes that checked for updates.
Result<CurlApi> load_curl(const std::string& name) {
    // curl_global_init is not thread-safe; two clients loading at once take turns.
    static std::mutex loading;
    std::lock_guard lock(loading);
    void* library = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* why = dlerror();
        return fail(std::string("the HTTP library could not be loaded: ") + (why != nullptr ? why : name));
    }
    CurlApi api;
    for (const auto& resolved : {resolve(library, "curl_global_init", api.global_init),
                                 resolve(library, "curl_easy_init", api.easy_init),
                                 resolve(library, "curl_easy_cleanup", api.easy_cleanup),
                                 resolve(library, "curl_easy_setopt", api.easy_setopt),
                                 resolve(library, "curl_easy_perform", api.easy_perform),
                                 resolve(library, "curl_easy_getinfo", api.easy_getinfo),
                                 resolve(library, "curl_easy_strerror", api.easy_strerror),
                                 resolve(library, "curl_slist_append", api.slist_append),
                                 resolve(library, "curl_slist_free_all", api.slist_free_all)}) {
        if (!resolved) {
            dlclose(library);
            return fail(resolved.error());
        }
    }
    if (CURLcode code = api.global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK)
        return fail(std::string("the HTTP library could not start: ") + api.easy_strerror(code));
    return api;
}

struct EasyHandle {
    const CurlApi& api;
    CURL* handle = api.easy_init();
    curl_slist* headers = nullptr;
    ~EasyHandle() {
        api.slist_free_all(headers);
        api.easy_cleanup(handle);
    }
};

class CurlHttpClient final : public HttpClient {
public:
    explicit CurlHttpClient(std::string library) : library_(std::move(library)) {}

    Result<HttpResponse> get(const HttpRequest& request) override {
        const Result<CurlApi>& loaded = api();
        if (!loaded) return fail(loaded.error());
        const CurlApi& curl_api = *loaded;

        EasyHandle easy{curl_api};
        if (easy.handle == nullptr) return fail("could not create an HTTP transfer");
        Transfer transfer(request);
        char error_text[CURL_ERROR_SIZE] = {};

        for (const auto& [name, value] : request.headers)
            easy.headers = curl_api.slist_append(easy.headers, (name + ": " + value).c_str());
        CURL* curl = easy.handle;
        curl_api.easy_setopt(curl, CURLOPT_URL, request.url.c_str());
        curl_api.easy_setopt(curl, CURLOPT_HTTPGET, 1L);
        curl_api.easy_setopt(curl, CURLOPT_HTTPHEADER, easy.headers);
        // Release hosts answer "latest" addresses with redirects; only to HTTP(S).
        curl_api.easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
        curl_api.easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
        curl_api.easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_api.easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        // These end a connection that is never made and a transfer that stalls; the
        // progress callback ends one that trickles.
        curl_api.easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(request.connect_timeout.count()));
        curl_api.easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_api.easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.stall_timeout.count()));
        curl_api.easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_api.easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
        curl_api.easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
        curl_api.easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
        curl_api.easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
        curl_api.easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
        curl_api.easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
        curl_api.easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
        curl_api.easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);

        CURLcode code = curl_api.easy_perform(curl);
        if (transfer.out_of_memory) return fail("not enough memory for the response");
        if (transfer.over_limit)
            return fail("the response is larger than " + std::to_string(request.max_body_bytes) + " bytes");
        if (code == CURLE_ABORTED_BY_CALLBACK && transfer.broken != TransferLimits::Broken::none)
            return fail(transfer.limits.text(transfer.broken));
        if (code != CURLE_OK) return fail(error_text[0] != '\0' ? std::string(error_text) : curl_api.easy_strerror(code));

        long status = 0;
        curl_api.easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        transfer.response.status = static_cast<int>(status);
        if (transfer.response.reason.empty()) transfer.response.reason = standard_reason(status);
        return std::move(transfer.response);
    }

private:
    // The shell's own library is loaded once for the process; another one (a test's)
    // once for its client.
    const Result<CurlApi>& api() {
        if (library_ == curl_library) {
            static const Result<CurlApi> shared = load_curl(curl_library);
            return shared;
        }
        std::call_once(own_once_, [this] { own_ = load_curl(library_); });
        return own_;
    }

    std::string library_;
    std::once_flag own_once_;
    Result<CurlApi> own_;
};

}  // namespace

std::unique_ptr<HttpClient> make_curl_http_client() { return std::make_unique<CurlHttpClient>(curl_library); }

std::unique_ptr<HttpClient> make_curl_http_client(std::string library) {
    return std::make_unique<CurlHttpClient>(std::move(library));
}

}  // namespace kestrelon::platform
