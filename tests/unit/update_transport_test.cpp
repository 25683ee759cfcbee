#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "platform/posix/linux_backend.h"
#include "updates/release_server.h"
#include "updates/signing_fixture.h"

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
