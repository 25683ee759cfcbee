// The updater's HTTP transport on Linux: libcurl, one easy handle per request.
#include <curl/curl.h>

#include <mutex>
#include <string>

#include "platform/posix/linux_backend.h"

namespace kestrelon::platform {
namespace {

struct Transfer {
    HttpResponse response;
    std::uint64_t limit = 0;
    bool over_limit = false;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    std::size_t length = size * count;
    if (transfer.limit != 0 && transfer.response.body.size() + length > transfer.limit) {
        transfer.over_limit = true;
        return 0;  // makes curl stop with a write error
    }
    transfer.response.body.append(data, length);
    return length;
}

// Keeps the reason phrase of the last status line: redirects bring several.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        transfer.response.body.clear();
        transfer.response.reason.clear();
        auto first = line.find(' ');
        auto second = first == std::string_view::npos ? first : line.find(' ', first + 1);
        if (second != std::string_view::npos) {
            auto reason = line.substr(second + 1);
            while (!reason.empty() && (reason.back() == '\r' || reason.back() == '\n')) reason.remove_suffix(1);
            transfer.response.reason = std::string(reason);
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

struct EasyHandle {
    CURL* handle = curl_easy_init();
    curl_slist* headers = nullptr;
    ~EasyHandle() {
        curl_slist_free_all(headers);
        curl_easy_cleanup(handle);
    }
};

class CurlHttpClient final : public HttpClient {
public:
    CurlHttpClient() {
        static std::once_flag once;
        std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    }

    Result<HttpResponse> get(const HttpRequest& request) override {
        EasyHandle easy;
        if (easy.handle == nullptr) return fail("could not create an HTTP transfer");
        Transfer transfer;
        transfer.limit = request.max_body_bytes;
        char error_text[CURL_ERROR_SIZE] = {};

        for (const auto& [name, value] : request.headers)
            easy.headers = curl_slist_append(easy.headers, (name + ": " + value).c_str());
        CURL* curl = easy.handle;
        curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, easy.headers);
        // Release hosts answer "latest" addresses with redirects; only to HTTP(S).
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        // Without these a stalled server would hold the update flow, and with it the
        // quit, for ever.
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(request.connect_timeout.count()));
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.stall_timeout.count()));
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
        curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
        curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);

        CURLcode code = curl_easy_perform(curl);
        if (transfer.over_limit)
            return fail("the response is larger than " + std::to_string(request.max_body_bytes) + " bytes");
        if (code != CURLE_OK) return fail(error_text[0] != '\0' ? std::string(error_text) : curl_easy_strerror(code));

        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        transfer.response.status = static_cast<int>(status);
        if (transfer.response.reason.empty()) transfer.response.reason = standard_reason(status);
        return std::move(transfer.response);
    }
};

}  // namespace

std::unique_ptr<HttpClient> make_curl_http_client() { return std::make_unique<CurlHttpClient>(); }

}  // namespace kestrelon::platform
