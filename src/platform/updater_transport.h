#pragma once
// What the updater needs from the platform: HTTP GET and starting an installer.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/result.h"

namespace kestrelon::platform {

// The least progress a body must keep: once the first `window` has passed, every
// `window` (a sliding one) must have brought `bytes`. Slow links that keep it finish,
// however slow; a host that trickles below it is cut off.
struct MinimumProgress {
    std::uint64_t bytes = 0;  // 0: no minimum
    std::chrono::seconds window{60};
};

struct HttpRequest {
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::chrono::seconds connect_timeout{30};
    std::chrono::seconds stall_timeout{60};  // no bytes for this long ends the transfer
    // The whole request, from its start to the last byte of the body; 0: no deadline.
    // A host that trickles never stalls, so only this bounds a small answer.
    std::chrono::seconds deadline{0};
    // Of the body, for answers too large for a fixed deadline. With a minimum, the whole
    // request is bounded too: by the time the announced length (Content-Length) takes at
    // that minimum, one window more for the start, or, while no length is announced, by
    // `unannounced_deadline` (0: none).
    MinimumProgress min_progress;
    std::chrono::seconds unannounced_deadline{0};
    std::uint64_t max_body_bytes = 0;  // 0: no limit of the caller's
};

struct HttpResponse {
    int status = 0;
    std::string reason;  // "Not Found"
    std::string body;
};

class HttpClient {
public:
    virtual ~HttpClient() = default;
    // Any status is a response; only transport failures are errors (the client's text).
    virtual Result<HttpResponse> get(const HttpRequest& request) = 0;
};

class InstallerLauncher {
public:
    virtual ~InstallerLauncher() = default;
    // Starts the installer and returns once it has started (not when it ends).
    virtual Result<> start(const std::filesystem::path& installer, const std::vector<std::string>& arguments) = 0;
};

}  // namespace kestrelon::platform
