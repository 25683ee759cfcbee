/*
 * Drives the WinHTTP client over real loopback HTTP and checks what it hands back: status, reason
 * and body when the server answers, an error carrying a system code when the transfer fails. Every
 * test first asks base_url() for the server's address and skips when it is empty, so the binary
 * can also run alone. The request path picks the server behaviour under test.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "platform/win32/windows_backend.h"
#include "updates/trickle_cases.h"

namespace kestrelon::platform {
namespace {

// Needs the loopback server that tests/win32/http.test.sh starts around this binary.
std::string base_url() {
    const char* port = std::getenv("KESTRELON_TEST_HTTP_PORT");
    // A null port must not reach the std::string constructor; the empty result is what the tests
    // take as "no server".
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
        // A 404 has to arrive as a response and not as an error, and a 204 has to succeed with an
        // empty body.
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

TEST(WinHttp, ATrickleEndsAtADeadlineOrBelowTheMinimumProgress) {
    using namespace std::chrono_literals;
    if (base_url().empty()) GTEST_SKIP() << "run through http.test.sh";
    auto client = make_winhttp_client();
    testing::expect_trickles_end_at_their_limits(
        *client,
        [](const testing::Trickle& body) {
            // A rate of 0 goes to a fixed path and drops the other fields. Any other rate is
            // spelled out in the query: size 100, rate 10, first 5 and chunked give
            // /trickle?size=100&rate=10&first=5&chunked=1.
            if (body.rate == 0) return base_url() + "/big";
            return base_url() + "/trickle?size=" + std::to_string(body.size) + "&rate=" + std::to_string(body.rate) +
                   "&first=" + std::to_string(body.first) + (body.chunked ? "&chunked=1" : "");
        },
        100ms);  // Wine's timers may fire a little early
}

TEST(WinHttp, ARefusedConnectionIsAnError) {
    if (base_url().empty()) GTEST_SKIP() << "run through http.test.sh";
    HttpRequest request;
    // This address is not the test server's: the test relies on nothing listening on loopback port
    // 1.
    request.url = "http://127.0.0.1:1/";
    auto response = make_winhttp_client()->get(request);
    ASSERT_FALSE(response);
    EXPECT_NE(response.error().text.find("(os error "), std::string::npos) << response.error().text;
}

}  // namespace
}  // namespace kestrelon::platform
