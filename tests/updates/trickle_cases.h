// One table of slow hosts for both HTTP transports: a trickle never stalls, so only the
// request's deadlines and its minimum progress end it, no sooner than their limits and
// soon after, each with a text that says which; a link that is slow but keeps the
// minimum, and a large answer, arrive whole.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

#include "platform/updater_transport.h"

namespace kestrelon::testing {

// A body of `size` bytes, `first` of them at once and the rest at `rate` bytes a
// second, with its length announced unless `chunked`; a rate of 0 is the server's large
// body at full speed.
struct Trickle {
    std::size_t size = 0;
    int rate = 0;
    std::size_t first = 0;
    bool chunked = false;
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
        platform::MinimumProgress progress;
        std::chrono::seconds unannounced;
        std::string error;  // "" for the whole body
        std::chrono::seconds at_least;
    };
    const platform::MinimumProgress none{};
    const platform::MinimumProgress kib_a_second{1024, 1s};
    const Case cases[] = {
        {"trickle under a deadline", {3000, 200}, 2s, none, 0s, "the answer did not arrive in full within 2 seconds",
         2s},
        {"trickle below the minimum progress", {64 * 1024, 400}, 0s, kib_a_second, 0s,
         "the download brought less than 1 KiB in 1 second", 1s},
        // The first window is well above the minimum; a later one is not.
        {"a burst, then a trickle", {64 * 1024, 100, 40000}, 0s, kib_a_second, 0s,
         "the download brought less than 1 KiB in 1 second", 1s},
        // Far below any fixed rate a fast link would set, and still steady.
        {"slow but steady", {3000, 1500}, 0s, kib_a_second, 0s, "", 0s},
        // As steady, but with no length announced the whole answer has a bound of its own.
        {"steady with no length announced, past its bound", {6000, 1500, 0, true}, 0s, kib_a_second, 2s,
         "the download did not finish within 2 seconds, the most an answer that announces no length may take", 2s},
        {"large and fast", {large_body_size, 0}, 10s, kib_a_second, 10s, "", 0s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::HttpRequest request;
        request.url = url(c.body);
        request.deadline = c.deadline;
        request.min_progress = c.progress;
        request.unannounced_deadline = c.unannounced;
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
