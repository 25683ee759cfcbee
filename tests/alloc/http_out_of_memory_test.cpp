// A response that outgrows the memory the shell can get must end the transfer with an
// error, not with an exception thrown through the HTTP library's C frames (which ends
// the process). Its own executable: it replaces the global allocation functions.

#include "alloc/failing_allocator.h"
#include "platform/posix/linux_backend.h"
#include "updates/release_server.h"

namespace kestrelon::platform {
namespace {

TEST(HttpOutOfMemory, AResponseTooLargeForMemoryIsAnErrorOfTheRequest) {
    testing::ReleaseServer server;
    ASSERT_NE(server.port, 0);
    testing::expect_out_of_memory_is_an_error(*make_curl_http_client(), server.url("/big"));
}

}  // namespace
}  // namespace kestrelon::platform
