#pragma once
// Replaces the global allocation functions so that a test can make large allocations
// fail on its own thread, and checks an HTTP client against it; they also count each
// thread's allocations (allocation_count.h). Include in exactly one file of an
// executable: the replacements are definitions.

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

#include "alloc/allocation_count.h"
#include "platform/updater_transport.h"

namespace kestrelon::testing {

// Allocations above this many bytes fail on the arming thread; 0 is off.
inline thread_local std::size_t fail_allocations_above = 0;

// A response of 2 MiB at `url`, fetched while allocations over 256 KiB fail, is an error
// of that request, and the client works again once memory is there.
inline void expect_out_of_memory_is_an_error(platform::HttpClient& client, const std::string& url) {
    platform::HttpRequest request;
    request.url = url;
    fail_allocations_above = 256 * 1024;
    auto response = client.get(request);
    fail_allocations_above = 0;
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().text, "not enough memory for the response");

    auto again = client.get(request);
    ASSERT_TRUE(again) << again.error().text;
    EXPECT_EQ(again->body.size(), 2u * 1024 * 1024);
}

}  // namespace kestrelon::testing

// The replacements pair malloc with free themselves; GCC, inlining them into callers,
// would take that for a new/free mismatch.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    ++kestrelon::testing::allocations_made;
    if (kestrelon::testing::fail_allocations_above != 0 && size > kestrelon::testing::fail_allocations_above) {
        throw std::bad_alloc();
    }
    if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
    throw std::bad_alloc();
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
#pragma GCC diagnostic pop
