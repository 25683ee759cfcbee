// A response that outgrows the memory the shell can get must end the transfer with an
// error, not with an exception thrown through the HTTP library's C frames (which ends
// the process). Its own executable: it replaces the global allocation functions.

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "platform/posix/linux_backend.h"
#include "updates/release_server.h"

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

TEST(HttpOutOfMemory, AResponseTooLargeForMemoryIsAnErrorOfTheRequest) {
    testing::ReleaseServer server;
    ASSERT_NE(server.port, 0);
    auto client = make_curl_http_client();
    HttpRequest request;
    request.url = server.url("/big");  // 2 MiB

    fail_above = 256 * 1024;
    auto response = client->get(request);
    fail_above = 0;
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().text, "not enough memory for the response");

    // The client is still usable once memory is there again.
    auto again = client->get(request);
    ASSERT_TRUE(again) << again.error().text;
    EXPECT_EQ(again->body.size(), 2u * 1024 * 1024);
}

}  // namespace
}  // namespace kestrelon::platform
