#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "platform/win32/windows_backend.h"

namespace kestrelon::platform {
namespace {

// Needs the loopback server that tests/win32/http.test.sh starts around this binary.
std::string base_url() {
    const char* port = std::getenv("KESTRELON_TEST_HTTP_PORT");
    return port == nullptr ? std::string() : "http://127.0.0.1:" + std::string(port);
}

TEST(WinHttp, StatusReasonAndBody) {
    if (base_url().empty()) GTEST_SKIP() << "run through http.test.sh";
    auto client = make_winhttp_client();
    struct Case { const char* path; int status; const char* reason; const char* body; };
    const Case cases[] = {
        {"/ok", 200, "OK", "hello"},
        {"/missing", 404, "Not Found", "nope"},
        {"/empty", 204, "No Content", ""},
    };
    for (const auto& c : cases) {
        HttpRequest request;
        request.url = base_url() + c.path;
        request.headers = {{"Accept", "application/octet-stream"}};
        auto response = client->get(request);
        ASSERT_TRUE(response) << c.path << ": " << response.error().text;
        EXPECT_EQ(response->status, c.status) << c.path;
        EXPECT_EQ(response->reason, c.reason) << c.path;
        EXPECT_EQ(response->body, c.body) << c.path;
    }
}

TEST(WinHttp, TheAcceptHeaderIsSent) {
    if (base_url().empty()) GTEST_SKIP() << "run through http.test.sh";
    HttpRequest request;
    request.url = base_url() + "/echo-accept";
    request.headers = {{"Accept", "application/octet-stream"}};
    auto response = make_winhttp_client()->get(request);
    ASSERT_TRUE(response) << response.error().text;
    EXPECT_EQ(response->body, "application/octet-stream");
}

TEST(WinHttp, AStalledBodyEndsWithAnError) {
    if (base_url().empty()) GTEST_SKIP() << "run through http.test.sh";
    HttpRequest request;
    request.url = base_url() + "/stall";
    request.stall_timeout = std::chrono::seconds(1);
    auto response = make_winhttp_client()->get(request);
    ASSERT_FALSE(response);
    EXPECT_NE(response.error().text.find("(os error "), std::string::npos) << response.error().text;
}

// A host that trickles never stalls: only the request's deadline and its minimum rate
// end it, no sooner than their limits and soon after, each with a text that says which.
// Within them a slow or large answer arrives whole.
TEST(WinHttp, ATrickleEndsAtTheDeadlineOrBelowTheMinimumRate) {
    using namespace std::chrono_literals;
    if (base_url().empty()) GTEST_SKIP() << "run through http.test.sh";
    auto client = make_winhttp_client();
    struct Case {
        const char* name;
        const char* path;
        std::chrono::seconds deadline;
        MinimumRate rate;
        std::string error;  // "" for the whole body
        std::chrono::seconds at_least;
        std::size_t size;
    };
    const MinimumRate none{};
    const Case cases[] = {
        {"trickle under a deadline", "/trickle?size=3000&rate=200", 2s, none,
         "the answer did not arrive in full within 2 seconds", 2s, 0},
        {"trickle under a minimum rate", "/trickle?size=65536&rate=4096", 0s, {16 * 1024, 1s},
         "the download was slower than 16 KiB/s over 1 second", 1s, 0},
        // The first window is well above the rate; a later one is not.
        {"a burst, then a trickle", "/trickle?size=65536&rate=100&first=40000", 0s, {16 * 1024, 1s},
         "the download was slower than 16 KiB/s over 1 second", 1s, 0},
        {"slow but within both", "/trickle?size=3000&rate=4096", 10s, {16 * 1024, 3s}, "", 0s, 3000},
        {"large and fast", "/big", 10s, {16 * 1024, 1s}, "", 0s, 2 * 1024 * 1024},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpRequest request;
        request.url = base_url() + c.path;
        request.deadline = c.deadline;
        request.min_rate = c.rate;
        auto started = std::chrono::steady_clock::now();
        auto answer = client->get(request);
        auto took = std::chrono::steady_clock::now() - started;
        if (c.error.empty()) {
            ASSERT_TRUE(answer) << answer.error().text;
            EXPECT_EQ(answer->status, 200);
            EXPECT_EQ(answer->body.size(), c.size);
            continue;
        }
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error().text, c.error);
        // Timers under Wine may fire a little early, so the limits are met to 100 ms.
        EXPECT_GE(took, c.at_least - 100ms);
        EXPECT_LT(took, c.at_least + 8s);
    }
}

TEST(WinHttp, ARefusedConnectionIsAnError) {
    if (base_url().empty()) GTEST_SKIP() << "run through http.test.sh";
    HttpRequest request;
    request.url = "http://127.0.0.1:1/";
    auto response = make_winhttp_client()->get(request);
    ASSERT_FALSE(response);
    EXPECT_NE(response.error().text.find("(os error "), std::string::npos) << response.error().text;
}

}  // namespace
}  // namespace kestrelon::platform
