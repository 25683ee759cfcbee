// A response that outgrows the memory the shell can get ends the request with an error
// instead of throwing into the update task. Its own executable: it replaces the global
// allocation functions.

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "platform/win32/windows_backend.h"

namespace {

// Allocations above this many bytes fail on the arming thread; 0 is off.
thread_local std::size_t fail_above = 0;

}  // namespace

void* operator new(std::size_t size) {
    if (fail_above != 0 && size > fail_above) throw std::bad_alloc();
    if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
    throw std::bad_alloc();
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

namespace kestrelon::platform {
namespace {

// Needs the loopback server that tests/win32/http.test.sh starts around this binary.
TEST(WinHttpOutOfMemory, AResponseTooLargeForMemoryIsAnErrorOfTheRequest) {
    const char* port = std::getenv("KESTRELON_TEST_HTTP_PORT");
    if (port == nullptr) GTEST_SKIP() << "run through http.test.sh";
    auto client = make_winhttp_client();
    HttpRequest request;
    request.url = "http://127.0.0.1:" + std::string(port) + "/big";  // 2 MiB

    fail_above = 256 * 1024;
    auto response = client->get(request);
    fail_above = 0;
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().text, "not enough memory for the response");

    auto again = client->get(request);
    ASSERT_TRUE(again) << again.error().text;
    EXPECT_EQ(again->body.size(), 2u * 1024 * 1024);
}

}  // namespace
}  // namespace kestrelon::platform
