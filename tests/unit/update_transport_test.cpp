#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <optional>
#include <thread>

#include "platform/posix/linux_backend.h"
#include "platform/transfer_limits.h"
#include "updates/release_server.h"
#include "updates/signing_fixture.h"
#include "updates/trickle_cases.h"

namespace kestrelon {
namespace {

class UpdateCurlTransport : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(server.port, 0) << "the release server did not start"; }

    Result<platform::HttpResponse> get(const std::string& path, std::uint64_t limit = 0) {
        platform::HttpRequest request;
        request.url = server.url(path);
        request.headers = {{"Accept", "application/octet-stream"}};
        request.max_body_bytes = limit;
        request.stall_timeout = std::chrono::seconds(1);
        return client->get(request);
    }

    testing::ReleaseServer server;
    std::unique_ptr<platform::HttpClient> client = platform::make_curl_http_client();
};

TEST_F(UpdateCurlTransport, AnswersWithStatusReasonAndBody) {
    auto ok = get("/ok");
    ASSERT_TRUE(ok) << ok.error().text;
    EXPECT_EQ(ok->status, 200);
    EXPECT_EQ(ok->reason, "OK");
    EXPECT_EQ(ok->body, "hello, accept=application/octet-stream");

    auto missing = get("/missing");
    ASSERT_TRUE(missing) << missing.error().text;
    EXPECT_EQ(missing->status, 404);
    EXPECT_EQ(missing->reason, "Not Found");
    EXPECT_EQ(missing->body, "no such release");

    auto teapot = get("/teapot");
    ASSERT_TRUE(teapot);
    EXPECT_EQ(teapot->reason, "Short And Stout");

    auto empty = get("/empty");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->status, 204);
    EXPECT_EQ(empty->body, "");
}

TEST_F(UpdateCurlTransport, FollowsRedirectsAndKeepsTheFinalAnswer) {
    auto redirected = get("/redirect");
    ASSERT_TRUE(redirected) << redirected.error().text;
    EXPECT_EQ(redirected->status, 200);
    EXPECT_EQ(redirected->reason, "OK");
    EXPECT_EQ(redirected->body, "hello, accept=application/octet-stream");
}

TEST_F(UpdateCurlTransport, AStalledTransferEndsWithTheClientsTimeOutText) {
    auto started = std::chrono::steady_clock::now();
    auto stalled = get("/stall");
    auto took = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(stalled);
    EXPECT_NE(stalled.error().text.find("Operation too slow"), std::string::npos) << stalled.error().text;
    EXPECT_LT(took, std::chrono::seconds(10));
}

TEST_F(UpdateCurlTransport, RefusesABodyOverTheLimit) {
    auto big = get("/big", 1024 * 1024);
    ASSERT_FALSE(big);
    EXPECT_EQ(big.error().text, "the response is larger than 1048576 bytes");
    auto unlimited = get("/big");
    ASSERT_TRUE(unlimited);
    EXPECT_EQ(unlimited->body.size(), 2u * 1024 * 1024);
}

// The limits both transports share, against an exact count of what arrived in each
// window, millisecond by millisecond: the minimum progress breaks exactly when a whole
// window has passed and the last one brought less than it, the deadline when it is
// due, the bound of the whole download at the announced length's time at the minimum
// (or at its own when none is announced), and `next_break` names the first moment any
// breaks if nothing more arrives.
TEST(UpdateTransferLimits, BreakWhenTheLastWindowFallsShortOrADeadlineIsDue) {
    using namespace std::chrono_literals;
    using Clock = platform::TransferLimits::Clock;
    using Broken = platform::TransferLimits::Broken;
    struct Piece {
        int at_ms;
        std::uint64_t bytes;
    };
    struct Case {
        const char* name;
        std::vector<Piece> pieces;
        std::chrono::seconds deadline;
        std::optional<std::uint64_t> announced;  // told at 0 ms
        std::chrono::seconds unannounced;
    };
    // 200 bytes in every 2 s.
    const platform::MinimumProgress progress{200, 2s};
    auto steady = [](int until_ms) {
        std::vector<Piece> pieces;
        for (int ms = 0; ms <= until_ms; ms += 1000) pieces.push_back({ms, 100});
        return pieces;
    };
    const Case cases[] = {
        {"nothing at all", {}, 0s, std::nullopt, 0s},
        {"exactly the minimum, in steps", {{0, 100}, {1000, 100}, {2000, 100}, {3000, 100}, {4000, 100}}, 0s,
         std::nullopt, 0s},
        {"one byte short in a later window", {{0, 100}, {1000, 100}, {2000, 99}, {3000, 100}, {4000, 100}}, 0s,
         std::nullopt, 0s},
        {"a burst, then silence", {{500, 5000}}, 0s, std::nullopt, 0s},
        {"a trickle under a deadline", {{0, 500}, {1500, 500}, {3000, 500}}, 4s, std::nullopt, 0s},
        // Steady up to the bound of the whole download, which ends them before the
        // minimum could. 1000 bytes announced take 5 windows at the minimum, and one
        // more for the start: 12 s.
        {"steady up to the announced length's time", steady(11000), 0s, 1000, 0s},
        {"steady up to the bound for an unannounced length", steady(6000), 0s, std::nullopt, 7s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::HttpRequest request;
        request.min_progress = progress;
        request.deadline = c.deadline;
        request.unannounced_deadline = c.unannounced;
        const Clock::time_point start{};
        platform::TransferLimits limits(request, start);
        if (c.announced) limits.announced(c.announced);
        std::size_t next_piece = 0;
        std::optional<int> first_break;
        for (int ms = 0; ms <= 16000; ++ms) {
            auto now = start + std::chrono::milliseconds(ms);
            while (next_piece < c.pieces.size() && c.pieces[next_piece].at_ms == ms)
                limits.received(c.pieces[next_piece++].bytes, now);
            // The exact count of the window (now - 2 s, now].
            std::uint64_t in_window = 0;
            for (const auto& piece : c.pieces)
                if (piece.at_ms > ms - 2000 && piece.at_ms <= ms) in_window += piece.bytes;
            Broken expected = Broken::none;
            if (c.deadline.count() > 0 && ms >= c.deadline.count() * 1000) expected = Broken::deadline;
            else if (c.announced && ms >= 12000) expected = Broken::announced_length;
            else if (!c.announced && c.unannounced.count() > 0 && ms >= c.unannounced.count() * 1000)
                expected = Broken::unannounced_length;
            else if (ms >= 2000 && in_window < 200) expected = Broken::progress;
            ASSERT_EQ(limits.broken(now), expected) << "at " << ms << " ms";
            // Once everything has arrived, the next break is known in advance.
            if (next_piece < c.pieces.size() || first_break) continue;
            if (expected != Broken::none) {
                first_break = ms;
            } else {
                ASSERT_TRUE(limits.next_break());
                EXPECT_GT(limits.next_break()->at, now) << "at " << ms << " ms";
            }
        }
        ASSERT_TRUE(first_break);
        EXPECT_EQ(limits.next_break()->at, start + std::chrono::milliseconds(*first_break));
        EXPECT_EQ(limits.next_break()->which, limits.broken(limits.next_break()->at));
    }

    // Pieces close together share a sample, credited at the later time: a byte every
    // 10 ms for 5 s, then silence. Never broken early; late by at most a 64th of the
    // window (31 ms).
    platform::HttpRequest request;
    request.min_progress = progress;
    const Clock::time_point start{};
    platform::TransferLimits limits(request, start);
    for (int ms = 0; ms <= 5000; ms += 10) {
        limits.received(1, start + std::chrono::milliseconds(ms));
        ASSERT_EQ(limits.broken(start + std::chrono::milliseconds(ms)), Broken::none) << "at " << ms << " ms";
    }
    // Exactly: (3010, 5010] holds 199 bytes.
    EXPECT_EQ(limits.broken(start + 5009ms), Broken::none);
    EXPECT_EQ(limits.broken(start + 5042ms), Broken::progress);
    ASSERT_TRUE(limits.next_break());
    EXPECT_GE(limits.next_break()->at, start + 5010ms);
    EXPECT_LE(limits.next_break()->at, start + 5042ms);

    // The texts say which limit broke, with the numbers the request was given.
    limits.announced(1000);
    EXPECT_EQ(limits.text(Broken::progress), "the download brought less than 200 bytes in 2 seconds");
    EXPECT_EQ(limits.text(Broken::announced_length),
              "the download did not finish within 12 seconds, the time its announced 1000 bytes take at 200 bytes "
              "in 2 seconds");
    // A length no clock can hold still gives a bound, of about 136 years.
    limits.announced(~std::uint64_t{0});
    const auto year = std::chrono::hours(24 * 365);
    EXPECT_EQ(limits.broken(start + 100 * year), Broken::progress);
    EXPECT_EQ(limits.broken(start + 137 * year), Broken::announced_length);
}

TEST(UpdateCurlTransportLimits, ATrickleEndsAtADeadlineOrBelowTheMinimumProgress) {
    testing::TempFolder folder;
    testing::write_file(folder.path / "3000", std::string(3000, 's'));
    testing::write_file(folder.path / "6000", std::string(6000, 's'));
    testing::write_file(folder.path / "65536", std::string(64 * 1024, 'l'));
    testing::ReleaseServer server{folder.path.string()};
    ASSERT_NE(server.port, 0);
    auto client = platform::make_curl_http_client();
    // The release host trickles its files, each named by its size.
    testing::expect_trickles_end_at_their_limits(*client, [&](const testing::Trickle& body) {
        if (body.rate == 0) return server.url("/big");
        return server.url("/trickle/" + std::to_string(body.size) + "?rate=" + std::to_string(body.rate) +
                          (body.first != 0 ? "&first=" + std::to_string(body.first) : "") +
                          (body.chunked ? "&chunked=1" : ""));
    });
}

TEST(UpdateCurlTransportErrors, UnreachableAndUnsupportedAddressesFail) {
    auto client = platform::make_curl_http_client();
    platform::HttpRequest refused;
    refused.url = "http://127.0.0.1:1/latest.json";  // nothing listens on port 1
    auto answer = client->get(refused);
    ASSERT_FALSE(answer);
    EXPECT_NE(answer.error().text.find("127.0.0.1"), std::string::npos) << answer.error().text;

    platform::HttpRequest file;
    file.url = "file:///etc/passwd";
    EXPECT_FALSE(client->get(file));
}

// The library is opened on the first request: one that is missing, or is not libcurl,
// must end that request with the loader's reason, every time, rather than crash.
TEST(UpdateCurlTransportErrors, AMissingOrWrongLibraryFailsEachRequestWithTheLoadersReason) {
    struct Case {
        const char* library;
        const char* text;
    };
    for (const auto& [library, text] : {
             Case{"libkestrelon-absent.so.4", "the HTTP library could not be loaded: libkestrelon-absent.so.4"},
             Case{"libz.so.1", "the HTTP library has no curl_global_init: "},
         }) {
        SCOPED_TRACE(library);
        auto client = platform::make_curl_http_client(library);
        platform::HttpRequest request;
        request.url = "http://127.0.0.1:1/latest.json";
        for (int attempt = 0; attempt < 2; ++attempt) {
            auto answer = client->get(request);
            ASSERT_FALSE(answer);
            EXPECT_TRUE(answer.error().text.starts_with(text)) << answer.error().text;
        }
    }
}

TEST(UpdatePosixInstaller, StartsTheInstallerWithItsArgumentsAndReportsTheSystemsError) {
    testing::TempFolder folder;
    auto record = folder.path / "arguments";
    auto installer = folder.path / "installer";
    testing::write_file(installer, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + record.string() +
                                       ".tmp'\nmv '" + record.string() + ".tmp' '" + record.string() + "'\n");
    ::chmod(installer.c_str(), 0700);

    auto launcher = platform::make_posix_installer_launcher();
    auto started = launcher->start(installer, {"--mode=passive", "--update", "--", "two words", ""});
    ASSERT_TRUE(started) << started.error().text;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!std::filesystem::exists(record) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(testing::read_file(record), "--mode=passive\n--update\n--\ntwo words\n\n");

    auto missing = launcher->start(folder.path / "absent", {});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text, "No such file or directory (os error 2)");

    auto not_executable = folder.path / "plain";
    testing::write_file(not_executable, "#!/bin/sh\n");
    auto refused = launcher->start(not_executable, {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text, "Permission denied (os error 13)");
}

}  // namespace
}  // namespace kestrelon
