// One table of slow hosts for both HTTP transports: a trickle never stalls, so only the
// request's deadline and its minimum rate end it, no sooner than their limits and soon
// after, each with a text that says which; within both, a slow or a large answer arrives
// whole.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

#include "platform/updater_transport.h"

namespace kestrelon::testing {

// A body of `size` bytes, `first` of them at once and the rest at `rate` bytes a
// second; a rate of 0 is the server's large body at full speed.
struct Trickle {
    std::size_t size = 0;
    int rate = 0;
    std::size_t first = 0;
};

inline constexpr std::size_t large_body_size = 2 * 1024 * 1024;

// `url` gives the test server's address of a body. `early` is how much before its limit
// a cut may still come (Wine's timers fire a little early).
inline void expect_trickles_end_at_their_limits(platform::HttpClient& client,
                                                const std::function<std::string(const Trickle&)>& url,
                                                std::chrono::milliseconds early = {}) {
    using namespace std::chrono_literals;
    struct Case {
        const char* name;
        Trickle body;
        std::chrono::seconds deadline;
        platform::MinimumRate rate;
        std::string error;  // "" for the whole body
        std::chrono::seconds at_least;
    };
    const platform::MinimumRate none{};
    const Case cases[] = {
        {"trickle under a deadline", {3000, 200}, 2s, none, "the answer did not arrive in full within 2 seconds", 2s},
        {"trickle under a minimum rate", {64 * 1024, 4096}, 0s, {16 * 1024, 1s},
         "the download was slower than 16 KiB/s over 1 second", 1s},
        // The first window is well above the rate; a later one is not.
        {"a burst, then a trickle", {64 * 1024, 100, 40000}, 0s, {16 * 1024, 1s},
         "the download was slower than 16 KiB/s over 1 second", 1s},
        {"slow but within both", {3000, 4096}, 10s, {16 * 1024, 3s}, "", 0s},
        {"large and fast", {large_body_size, 0}, 10s, {16 * 1024, 1s}, "", 0s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::HttpRequest request;
        request.url = url(c.body);
        request.deadline = c.deadline;
        request.min_rate = c.rate;
        auto started = std::chrono::steady_clock::now();
        auto answer = client.get(request);
        auto took = std::chrono::steady_clock::now() - started;
        if (c.error.empty()) {
            ASSERT_TRUE(answer) << answer.error().text;
            EXPECT_EQ(answer->status, 200);
            EXPECT_EQ(answer->body.size(), c.body.size);
            continue;
        }
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error().text, c.error);
        EXPECT_GE(took, c.at_least - early);
        EXPECT_LT(took, c.at_least + 8s);
    }
}

}  // namespace kestrelon::testing
