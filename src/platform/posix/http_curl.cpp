// PLACEHOLDER: replaced by the real implementation; keeps the tree linking meanwhile.
#include "platform/posix/linux_backend.h"
namespace kestrelon::platform {
std::unique_ptr<HttpClient> make_curl_http_client() { return nullptr; }
}  // namespace kestrelon::platform
