/*
 * The whole update flow runs here against a real loopback server, with the real curl client and
 * process launcher in place of the fixture's own. A test publishes a release into the served
 * folder, runs the flow, then looks at the dialogs reported, the engine stops counted and the file
 * the installer script leaves behind. publish_release must come before run_real_flow, which
 * fetches what lies in the folder at that moment.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/posix/linux_backend.h"
#include "updates/flow_fixture.h"
#include "updates/release_server.h"

namespace kestrelon {
namespace {

// A release published with stock tools (minisign, a JSON file, a folder on a loopback
// host), fetched by the curl transport and started by the posix launcher.
class UpdateRelease : public testing::UpdateFlowFixture {
protected:
    UpdateRelease() {
        std::filesystem::create_directories(site);
        // Set before the package text, which embeds this path. The script writes its arguments,
        // one per line, to a .tmp file and then renames it, so whoever waits for this path never
        // reads a half-written file.
        record = folder.path / "installer-arguments";
        real_app.place_desktop(std::make_unique<Desktop>(
            Url{}, folder.path / "prefs", nullptr, EngineChannel{nullptr, make_message_queue().second, nullptr, 0},
            true, true));
        package = "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record.string() + ".tmp'\nmv '" + record.string() +
                  ".tmp' '" + record.string() + "'\n";
    }

    // version goes into the JSON document and signed_for into the signature's trusted comment.
    // Passing two different values gives a release whose signature is valid but whose announced
    // version does not match.
    void publish_release(const std::string& version, const std::string& signed_for) {
        testing::write_file(site / "kestrelon-setup", package);
        Json document = {{"version", version},
                         {"notes", "Test release"},
                         {"pub_date", "2026-12-01T00:00:00Z"},
                         {"platforms",
                          {{"linux-x86_64",
                            {{"url", server.url("/kestrelon-setup")},
                             {"signature", key.sign_release(package, signed_for)}}}}}};
        testing::write_file(site / "latest.json", write_json(document));
    }

    UpdateFlowOptions real_options() {
        auto flow = options();
        // The first endpoint is down; the proxy serves the release.
        flow.settings.endpoints = {"http://127.0.0.1:1/releases/latest/download/latest.json",
                                   server.url("/latest.json")};
        return flow;
    }

    // Shared by the successful and the failing runs, so the flow must release busy however it
    // ends.
    void run_real_flow() {
        real_app.desktop()->busy.store(true);  // as start_update_check claims it
        off_the_ui_thread([&] { run_update_flow(real_app, real_options()); });
        EXPECT_FALSE(real_app.desktop()->busy.load());
    }

    // Declaration order counts from here on: server needs site, and real_app is built from curl
    // and launcher, which must therefore exist before it and outlive it.
    std::filesystem::path site = folder.path / "site";
    std::filesystem::path record;
    testing::ReleaseServer server{site.string()};
    std::unique_ptr<platform::HttpClient> curl = platform::make_curl_http_client();
    std::unique_ptr<platform::InstallerLauncher> launcher = platform::make_posix_installer_launcher();
    App real_app{Facilities{shell, dialogs, tray, opener, autostart, *curl, *launcher, processes, locks, folders,
                            config},
                 {"/opt/kestrelon/kestrelon", "--startup"}};
};

TEST_F(UpdateRelease, InstallsAPublishedReleaseEndToEnd) {
    ASSERT_NE(server.port, 0);
    publish_release("0.2.3", "0.2.3");
    run_real_flow();

    // The streamed front() is evaluated only when the expectation fails, so an empty list is never
    // read.
    EXPECT_TRUE(reported().empty()) << reported().front();
    EXPECT_EQ(engine_stops, 1);
    EXPECT_EQ(process_ended, 1);
    // The installer runs as a process of its own, so its record may appear after the flow has
    // returned.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!std::filesystem::exists(record) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // What follows the bare "--" is the application's own argument list without the program path,
    // so "--startup" is handed on.
    EXPECT_EQ(testing::read_file(record), "--mode=passive\n--update\n--\n--startup\n");
}

TEST_F(UpdateRelease, ReportsAMissingPackageAndAReleaseSignedForAnotherVersion) {
    ASSERT_NE(server.port, 0);
    publish_release("0.2.3", "0.2.4");
    run_real_flow();
    // latest.json stays as it was, still with the mismatched version. The second run must
    // nevertheless report the 404, since the download fails before there is a package to verify.
    std::filesystem::remove(site / "kestrelon-setup");
    run_real_flow();

    auto errors = reported();
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0], "更新未完成 / Update needs attention\nThe update was signed for version 0.2.4 but the update "
                         "endpoint announced version 0.2.3. The endpoint response may have been tampered with to "
                         "force installing a different release.");
    EXPECT_EQ(errors[1], "更新未完成 / Update needs attention\n`Download request failed with status: 404 Not Found`");
    // Neither failure may get as far as stopping the engine or starting the installer.
    EXPECT_EQ(engine_stops, 0);
    EXPECT_FALSE(std::filesystem::exists(record));
}

}  // namespace
}  // namespace kestrelon
