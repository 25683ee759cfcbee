// A response that outgrows the memory the shell can get ends the request with an error
// instead of throwing into the update task. Its own executable: it replaces the global
// allocation functions.

#include <cstdlib>

#include "alloc/failing_allocator.h"
#include "platform/win32/windows_backend.h"

namespace kestrelon::platform {
namespace {

// Needs the loopback server that tests/win32/http.test.sh starts around this binary.
TEST(WinHttpOutOfMemory, AResponseTooLargeForMemoryIsAnErrorOfTheRequest) {
    const char* port = std::getenv("KESTRELON_TEST_HTTP_PORT");
    if (port == nullptr) GTEST_SKIP() << "run through http.test.sh";
    testing::expect_out_of_memory_is_an_error(*make_winhttp_client(), "http://127.0.0.1:" + std::string(port) + "/big");
}

}  // namespace
}  // namespace kestrelon::platform
