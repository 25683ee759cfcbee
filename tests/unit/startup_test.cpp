#include "app/startup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "engine/desktop.h"
#include "links/launch_arguments.h"
#include "platform/package_staging.h"
#include "startup_harness.h"

namespace kestrelon {
namespace {

using namespace std::chrono_literals;
using testing::StartupHarness;

const std::string lead = "本机控制台启动失败 / Could not start the local console\n";

std::vector<std::string> args(std::initializer_list<const char*> rest) {
    std::vector<std::string> arguments{"/opt/kestrelon/kestrelon"};
    arguments.insert(arguments.end(), rest.begin(), rest.end());
    return arguments;
}

// True while another holder has the installation lock.
bool lock_is_held(StartupHarness& h) {
    auto probe = h.locks->open_exclusive(h.install / ".kestrelon-console.lock");
    return !probe.has_value() && probe.error().sharing_violation;
}

bool wait_for_exit(StartupHarness& h, std::chrono::milliseconds limit = 5s) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!h.shell.exit_code()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        h.shell.wait_for_post(20ms);
    }
    return true;
}

// What every failed start must leave: the exact text in the file, the one box with the
// lead-in, and, once the box is dismissed, an exit with code 1 when no Desktop exists.
void expect_reported(StartupHarness& h, const std::string& text) {
    EXPECT_EQ(testing::read_file(h.startup_error_file()), text);
    ASSERT_TRUE(h.wait_for_question());
    auto asked = h.dialogs.asked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title, "Kestrelon");
    EXPECT_EQ(asked[0].text, lead + text);
    EXPECT_EQ(asked[0].kind, platform::MessageBox::Kind::error);
    EXPECT_EQ(asked[0].buttons, platform::MessageBox::Buttons::ok);
    EXPECT_TRUE(h.dialogs.shown().empty());
}

void expect_failed_before_desktop(StartupHarness& h, const std::string& text) {
    expect_reported(h, text);
    ASSERT_TRUE(wait_for_exit(h));
    EXPECT_EQ(h.shell.exit_code(), 1);
    EXPECT_EQ(h.app->desktop(), nullptr);
    EXPECT_TRUE(h.shell.windows.empty());
    EXPECT_FALSE(h.tray.description.has_value());
    EXPECT_FALSE(lock_is_held(h)) << "a failed start must release the lock";
}

TEST(StartupSequence, QuitAsFirstArgumentExitsAndTouchesNothing) {
    StartupHarness h;
    startup_sequence(*h.app, args({"--quit"}), true);
    EXPECT_EQ(h.shell.exit_code(), 0);
    EXPECT_EQ(h.launcher.spawns, 0);
    EXPECT_FALSE(std::filesystem::exists(h.install / ".kestrelon-console.lock"));
    EXPECT_FALSE(std::filesystem::exists(h.folders.local));
    EXPECT_EQ(h.app->desktop(), nullptr);
    EXPECT_TRUE(h.shell.windows.empty());
}

TEST(StartupSequence, SuccessOpensTheWindowOnTheEngineAndKeepsEverything) {
    StartupHarness h;
    std::filesystem::create_directories(h.log_dir());
    std::ofstream(h.startup_error_file()) << "timed out waiting on channel";

    startup_sequence(*h.app, args({}), false);

    Desktop* desktop = h.app->desktop();
    ASSERT_NE(desktop, nullptr) << testing::read_file(h.startup_error_file());
    EXPECT_EQ(desktop->origin.scheme(), "http");
    EXPECT_EQ(desktop->origin.host(), "127.0.0.1");
    EXPECT_FALSE(desktop->updates_enabled);
    EXPECT_EQ(desktop->preferences_path,
              h.folders.roaming / shell_config().identifier / "close-to-tray");
    EXPECT_FALSE(desktop->busy.load());
    EXPECT_TRUE(lock_is_held(h));
    EXPECT_FALSE(std::filesystem::exists(h.startup_error_file())) << "a good start removes the stale report";
    EXPECT_TRUE(std::filesystem::exists(h.log_dir() / "engine.log"));

    ASSERT_EQ(h.shell.windows.count("main"), 1u);
    const platform::WindowOptions& options = h.shell.windows.at("main")->options;
    EXPECT_EQ(options.url, desktop->origin.href());
    EXPECT_EQ(options.title, "Kestrelon Desktop");
    EXPECT_EQ(options.width, 1150);
    EXPECT_EQ(options.height, 790);
    EXPECT_EQ(options.min_width, 480);
    EXPECT_EQ(options.min_height, 500);
    EXPECT_FALSE(options.decorations);
    EXPECT_TRUE(options.visible);
    EXPECT_FALSE(options.devtools);
    EXPECT_EQ(options.theme, platform::Theme::dark);
    EXPECT_EQ(options.background.r, 11);
    EXPECT_EQ(options.page_background.b, 23);

    // The handler is wired to the engine's origin and the browser.
    ASSERT_TRUE(options.on_navigation);
    EXPECT_TRUE(options.on_navigation({desktop->origin.href() + "components", false, false, false}));
    EXPECT_FALSE(options.on_navigation({"https://example.com/", true, false, false}));
    EXPECT_FALSE(options.on_navigation({"https://example.org/", true, true, false}));
    h.shell.run_posted();
    EXPECT_EQ(h.opener.opened, (std::vector<std::string>{"https://example.com/", "https://example.org/"}));

    EXPECT_TRUE(h.dialogs.asked().empty());
    EXPECT_TRUE(h.dialogs.shown().empty());
    EXPECT_FALSE(h.shell.exit_code());
}

TEST(StartupSequence, SignInStartKeepsTheWindowHidden) {
    StartupHarness h;
    startup_sequence(*h.app, args({"--startup"}), true);
    ASSERT_NE(h.app->desktop(), nullptr) << testing::read_file(h.startup_error_file());
    EXPECT_TRUE(h.app->desktop()->updates_enabled);
    ASSERT_EQ(h.shell.windows.count("main"), 1u);
    EXPECT_FALSE(h.shell.windows.at("main")->options.visible);
    EXPECT_FALSE(h.shell.windows.at("main")->visible);
}

// An update's installer runs on from its staging folder after the shell has ended, so
// nobody removes that folder then: the next start does, in the known temporary folder.
TEST(StartupSequence, AStartRemovesTheStagingLeftByAnEarlierUpdate) {
    StartupHarness h;
    h.folders.temp = h.root / "tmp";
    std::filesystem::create_directories(h.folders.temp);
    auto staged = platform::stage_package(h.folders.temp, "kestrelon-setup", "#!/bin/sh\n");
    ASSERT_TRUE(staged) << staged.error().text;
    // As a while after the update: a folder changed just now is left alone.
    std::filesystem::last_write_time(staged->parent_path(),
                                     std::filesystem::file_time_type::clock::now() - platform::staging_grace -
                                         std::chrono::minutes(1));

    startup_sequence(*h.app, args({}), true);

    ASSERT_NE(h.app->desktop(), nullptr) << testing::read_file(h.startup_error_file());
    EXPECT_FALSE(std::filesystem::exists(staged->parent_path()));
    EXPECT_TRUE(std::filesystem::is_directory(h.folders.temp));
}

TEST(StartupSequence, BusyLockFailsBeforeTheEngineStarts) {
    StartupHarness h;
    auto installer_lock = h.locks->open_exclusive(h.install / ".kestrelon-console.lock");
    ASSERT_TRUE(installer_lock.has_value());

    startup_sequence(*h.app, args({}), true);

    EXPECT_EQ(h.launcher.spawns, 0);
    EXPECT_FALSE(std::filesystem::exists(h.log_dir() / "engine.log"));
    expect_reported(h, "Resource temporarily unavailable (os error 11)");
    ASSERT_TRUE(wait_for_exit(h));
    EXPECT_EQ(h.shell.exit_code(), 1);
    EXPECT_EQ(h.app->desktop(), nullptr);
}

TEST(StartupSequence, EngineFailuresAreReportedWithTheirTexts) {
    // Only the engine that never reports may take the short wait: the others answer, but
    // a node process on a busy machine can take longer than that to start.
    const struct {
        const char* scenario;
        const char* text;
        std::chrono::milliseconds ready_wait;
    } cases[] = {
        {"never-ready", "timed out waiting on channel", 400ms},
        {"exit-now", "channel is empty and sending half is closed", 20s},
        {"fail-with-code", "KESTRELON_FAKE_BROKEN", 20s},
        {"bad-origin", "KESTRELON_ENGINE_ORIGIN_INVALID", 20s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario);
        StartupHarness h;
        h.scenario(c.scenario);
        h.launcher.extra.emplace_back("KESTRELON_FAKE_CODE", "KESTRELON_FAKE_BROKEN");
        h.launcher.extra.emplace_back("KESTRELON_FAKE_ORIGIN", "http://localhost:{port}/");
        startup_sequence(*h.app, args({"kestrelon://install/demo"}), true, c.ready_wait);
        EXPECT_EQ(h.launcher.spawns, 1);
        expect_failed_before_desktop(h, c.text);
    }
}

// The engine is started before the window shell is built and its ready message taken
// later, on the UI thread: the wait counts from the engine's start, so the time the
// shell took to come up is part of it, not added to it.
TEST(StartupSequence, TheReadyWaitCountsFromTheEnginesStart) {
    StartupHarness h;
    h.scenario("never-ready");
    auto launched = launch_engine({h.folders, *h.locks, h.launcher, shell_config()});
    ASSERT_TRUE(launched) << launched.error().text;
    EXPECT_TRUE(lock_is_held(h));
    EXPECT_EQ(h.launcher.spawns, 1);
    EXPECT_TRUE(h.dialogs.asked().empty()) << "nothing is reported before the UI thread looks";

    // Wide margins: a wait counted from the call would take all of its 2 s; one counted
    // from the start is over already, and a busy machine may still take a while to say so.
    std::this_thread::sleep_for(2500ms);  // the window shell being loaded and built
    auto looked = std::chrono::steady_clock::now();
    finish_startup(*h.app, std::move(launched), args({}), true, 2s);
    EXPECT_LT(std::chrono::steady_clock::now() - looked, 1500ms) << "the wait was counted from the engine's start";
    expect_failed_before_desktop(h, "timed out waiting on channel");
}

TEST(StartupSequence, MissingRuntimeIsTheSystemsMessage) {
    StartupHarness h;
    std::filesystem::remove(h.install / "engine" / "node");
    startup_sequence(*h.app, args({}), true);
    expect_failed_before_desktop(h, "No such file or directory (os error 2)");
}

TEST(StartupSequence, UnresolvableFoldersAreTheResolversMessage) {
    {
        StartupHarness h;
        h.folders.fail_executable = "cannot find the executable";
        startup_sequence(*h.app, args({}), true);
        // Without a log folder nothing can be written; the box still tells the user.
        ASSERT_TRUE(h.wait_for_question());
        EXPECT_EQ(h.dialogs.asked()[0].text, lead + "cannot find the executable");
        ASSERT_TRUE(wait_for_exit(h));
        EXPECT_EQ(h.shell.exit_code(), 1);
    }
    {
        StartupHarness h;
        h.folders.fail_roaming = "cannot resolve XDG_CONFIG_HOME";
        startup_sequence(*h.app, args({}), true);
        expect_failed_before_desktop(h, "cannot resolve XDG_CONFIG_HOME");
    }
}

TEST(StartupSequence, FailedWindowKeepsTheDesktopAndQuitsInOrder) {
    StartupHarness h;
    h.shell.fail_create_window = "Failed to create the webview";
    startup_sequence(*h.app, args({}), true);

    ASSERT_NE(h.app->desktop(), nullptr);
    EXPECT_TRUE(lock_is_held(h));
    expect_reported(h, "Failed to create the webview");
    // Dismissing the box leads to the orderly quit on the UI thread, never to exit(1).
    ASSERT_TRUE(h.shell.wait_for_post(5s));
    EXPECT_NE(h.shell.exit_code(), std::optional<int>(1));
}

// The webview answers later: a view that cannot be created after all is the start's
// failure too, reported the same way, with the window and the Desktop kept.
TEST(StartupSequence, ViewThatFailsLaterIsReportedLikeAFailedWindow) {
    StartupHarness h;
    startup_sequence(*h.app, args({}), true);
    ASSERT_NE(h.app->desktop(), nullptr);
    ASSERT_EQ(h.shell.windows.count("main"), 1u);
    auto& options = h.shell.windows["main"]->options;
    ASSERT_TRUE(options.on_creation_failed);
    options.on_creation_failed(Error{"The WebView2 view could not be created: Unspecified error (HRESULT 0x80004005)"});

    expect_reported(h, "The WebView2 view could not be created: Unspecified error (HRESULT 0x80004005)");
    EXPECT_EQ(h.shell.windows.count("main"), 1u);
    EXPECT_TRUE(lock_is_held(h));
    ASSERT_TRUE(h.shell.wait_for_post(5s));
    EXPECT_NE(h.shell.exit_code(), std::optional<int>(1));
}

// A view whose browser process ended: one box, and the shell goes on (Quit works).
TEST(StartupSequence, StoppedViewIsShownAndTheShellGoesOn) {
    StartupHarness h;
    startup_sequence(*h.app, args({}), true);
    ASSERT_EQ(h.shell.windows.count("main"), 1u);
    auto& options = h.shell.windows["main"]->options;
    ASSERT_TRUE(options.on_view_stopped);
    options.on_view_stopped(Error{"The WebView2 browser process ended."});
    h.shell.run_posted();

    auto shown = h.dialogs.shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "Kestrelon");
    EXPECT_EQ(shown[0].text, "本机控制台窗口已停止 / The console window stopped working\nThe WebView2 browser process ended.");
    EXPECT_EQ(shown[0].kind, platform::MessageBox::Kind::error);
    EXPECT_FALSE(h.shell.exit_code().has_value());
    EXPECT_NE(h.app->desktop(), nullptr);
    EXPECT_FALSE(std::filesystem::exists(h.startup_error_file())) << "not a failed start";
}

TEST(StartupSequence, FailedTrayKeepsTheWindowAndTheDesktop) {
    StartupHarness h;
    h.tray.fail = "The tray is not available";
    startup_sequence(*h.app, args({"kestrelon://install/demo"}), true);

    ASSERT_NE(h.app->desktop(), nullptr);
    EXPECT_EQ(h.shell.windows.count("main"), 1u);
    EXPECT_TRUE(lock_is_held(h));
    expect_reported(h, "The tray is not available");
    ASSERT_TRUE(h.shell.wait_for_post(5s));
    EXPECT_NE(h.shell.exit_code(), std::optional<int>(1));
    EXPECT_EQ(h.engine_record().find("deep-link"), std::string::npos) << "a failed start dispatches nothing";
}

// Waits until the engine has recorded `needle`, running posted tasks meanwhile.
bool wait_for_record(StartupHarness& h, const std::string& needle, std::chrono::milliseconds limit = 10s) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (h.engine_record().find(needle) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        h.shell.wait_for_post(20ms);
        h.shell.run_posted();
    }
    return true;
}

TEST(StartupSequence, OwnInstallLinkIsDispatchedAfterTheTray) {
    StartupHarness h;
    startup_sequence(*h.app, args({"kestrelon://install/demo-1"}), true);
    ASSERT_NE(h.app->desktop(), nullptr) << testing::read_file(h.startup_error_file());
    EXPECT_TRUE(h.tray.description.has_value());

    ASSERT_TRUE(wait_for_record(h, R"(\"op\":\"deep-link\")")) << h.engine_record();
    EXPECT_NE(h.engine_record().find("kestrelon://install/demo-1"), std::string::npos);
    // The install worker ends by bringing the window to the console's components page.
    std::string components = h.app->desktop()->origin.href() + "#components";
    auto deadline = std::chrono::steady_clock::now() + 10s;
    auto& requests = h.shell.windows.at("main")->requests;
    while (std::find(requests.begin(), requests.end(), "navigate " + components) == requests.end() &&
           std::chrono::steady_clock::now() < deadline) {
        h.shell.wait_for_post(20ms);
        h.shell.run_posted();
    }
    EXPECT_NE(std::find(requests.begin(), requests.end(), "navigate " + components), requests.end());
}

TEST(StartupSequence, OwnCheckUpdateIsDispatchedAfterTheTray) {
    StartupHarness h;
    startup_sequence(*h.app, args({"--check-update"}), true);
    ASSERT_NE(h.app->desktop(), nullptr) << testing::read_file(h.startup_error_file());
    EXPECT_TRUE(h.tray.description.has_value());
    // The check asks the (unreachable) release host and reports that once.
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while ((h.dialogs.shown().empty() || h.app->desktop()->busy.load()) && std::chrono::steady_clock::now() < deadline) {
        h.shell.wait_for_post(20ms);
        h.shell.run_posted();
    }
    EXPECT_FALSE(h.http.requests.empty());
    EXPECT_EQ(h.dialogs.shown().size(), 1u);
    EXPECT_FALSE(h.app->desktop()->busy.load());
}

TEST(StartupSequence, NoArgumentsOrSignInStartDispatchNothing) {
    for (const char* first : {"", "--startup"}) {
        SCOPED_TRACE(first);
        StartupHarness h;
        auto arguments = *first == '\0' ? args({}) : args({first});
        startup_sequence(*h.app, arguments, true);
        ASSERT_NE(h.app->desktop(), nullptr) << testing::read_file(h.startup_error_file());
        EXPECT_TRUE(h.tray.description.has_value());
        // Nothing is asked of the engine, and nothing is waiting to bring the window up.
        h.shell.run_posted();
        EXPECT_TRUE(h.shell.windows.at("main")->requests.empty());
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(h.engine_record().find("\"request\""), std::string::npos) << h.engine_record();
    }
}

TEST(StartupSequence, UndeletableStaleReportIsOnlyMentionedOnStderr) {
    StartupHarness h;
    // A directory in the file's place cannot be removed as a file.
    std::filesystem::create_directories(h.startup_error_file() / "inside");
    ::testing::internal::CaptureStderr();
    startup_sequence(*h.app, args({}), true);
    std::string written = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(h.app->desktop(), nullptr);
    EXPECT_EQ(written, "Directory not empty (os error 39)\n");
}

TEST(StartupSequence, UncreatableLogFolderStillShowsTheBox) {
    StartupHarness h;
    std::filesystem::create_directories(h.folders.local);
    std::ofstream(h.folders.local / shell_config().identifier) << "a file where the folder should be";
    startup_sequence(*h.app, args({}), true);
    ASSERT_TRUE(h.wait_for_question());
    EXPECT_EQ(h.dialogs.asked()[0].text, lead + "Not a directory (os error 20)");
    EXPECT_FALSE(std::filesystem::exists(h.startup_error_file()));
    ASSERT_TRUE(wait_for_exit(h));
    EXPECT_EQ(h.shell.exit_code(), 1);
}

// Stands in for the single-instance facility: records when the claim is given up, and
// whether the report was already written then.
class RecordingClaim : public platform::SingleInstance {
public:
    explicit RecordingClaim(std::filesystem::path report_) : report(std::move(report_)) {}
    Result<> prepare() override { return {}; }
    Result<Role> acquire(const std::vector<std::string>&, platform::SecondLaunchHandler) override {
        return Role::primary;
    }
    Result<bool> hand_over_to_running(const std::vector<std::string>&) override { return false; }
    void release() override {
        ++releases;
        report_written_first = std::filesystem::exists(report);
    }
    std::filesystem::path report;
    int releases = 0;
    bool report_written_first = false;
};

// A start that fails before the Desktop exists lets the next launch be the running
// instance as soon as the failure is written down, while the box still waits; one that
// failed later keeps its claim, since its --quit still ends it in order.
TEST(ReportStartupFailure, AnEarlyFailureGivesUpTheClaimAtOnce) {
    {
        StartupHarness h;
        RecordingClaim claim(h.startup_error_file());
        h.app->single_instance = &claim;
        h.scenario("exit-now");
        h.dialogs.hold_answers();
        startup_sequence(*h.app, args({}), true);
        ASSERT_TRUE(h.wait_for_question());
        EXPECT_EQ(claim.releases, 1) << "before the box is dismissed";
        EXPECT_TRUE(claim.report_written_first);
        h.dialogs.release_ask();
        ASSERT_TRUE(wait_for_exit(h));
    }
    {
        StartupHarness h;
        RecordingClaim claim(h.startup_error_file());
        h.app->single_instance = &claim;
        h.shell.fail_create_window = "Failed to create the webview";
        startup_sequence(*h.app, args({}), true);
        ASSERT_NE(h.app->desktop(), nullptr);
        ASSERT_TRUE(h.wait_for_question());
        EXPECT_EQ(claim.releases, 0);
    }
}

// While the box of a start that failed early waits for the user, a --quit that still
// reaches the process ends it at once: there is nothing to stop in order.
TEST(ReportStartupFailure, QuitAfterAnEarlyFailureEndsTheProcessWithOne) {
    StartupHarness h;
    h.scenario("exit-now");
    h.dialogs.hold_answers();
    startup_sequence(*h.app, args({}), true);
    ASSERT_EQ(h.app->desktop(), nullptr);
    ASSERT_TRUE(h.wait_for_question());

    handle_launch_arguments(*h.app, args({"--quit"}));
    EXPECT_EQ(h.shell.exit_code(), std::optional<int>(1)) << "the box is still up";
    h.dialogs.release_ask();
    ASSERT_TRUE(wait_for_exit(h));
    EXPECT_EQ(h.shell.exit_code(), 1);
}

TEST(ReportStartupFailure, ReplacesTheFileWithExactlyTheText) {
    StartupHarness h;
    std::filesystem::create_directories(h.log_dir());
    std::ofstream(h.startup_error_file()) << "an older and much longer failure text\n";
    h.dialogs.hold_answers();

    report_startup_failure(*h.app, Error{"KESTRELON_ENGINE_FAILED"});

    EXPECT_EQ(testing::read_file(h.startup_error_file()), "KESTRELON_ENGINE_FAILED");
    ASSERT_TRUE(h.wait_for_question());
    EXPECT_FALSE(h.shell.exit_code()) << "the process waits for the user";
    h.dialogs.release_ask();
    ASSERT_TRUE(wait_for_exit(h));
    EXPECT_EQ(h.shell.exit_code(), 1);
}

}  // namespace
}  // namespace kestrelon
