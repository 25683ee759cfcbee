/*
 * Drives the update flow against the fixture's fakes and checks what it leaves behind: dialogs,
 * HTTP requests, window titles, engine stops, installer starts and the `busy` flag. A test scripts
 * the server's answers first, then either calls run_flow() or goes through start_update_check(),
 * which hands the flow to the app's workers and so needs wait_until_idle() before the results are
 * read. Together the tests pin the order manifest, question, download, signature check, engine
 * stop, installer start, where a failure at one step leaves the later ones undone. The fakes'
 * records add up within a test, so loops compare with an earlier count or clear them.
 */
#include <gtest/gtest.h>

#include "desktop/quit.h"
#include "updates/flow_fixture.h"

namespace kestrelon {
namespace {

using testing::http_answer;

// Compared whole, so the tests that use it must publish exactly 0.2.3, the version written into
// both languages.
const std::string question =
    "是否下载并安装 Kestrelon 0.2.3？应用更新时，控制台会正常退出。\nInstall Kestrelon 0.2.3 after downloading and "
    "verifying it?";
// A reported() entry is this heading followed by the error text, so comparing whole entries pins
// both.
const std::string lead_in = "更新未完成 / Update needs attention\n";

class UpdateFlow : public testing::UpdateFlowFixture {};

// The version compared against is 0.2.2: 0.2.1 is older and 0.2.2 is equal, and neither may lead
// to a question. A 204 answer without a manifest counts as nothing newer, not as an error.
TEST_F(UpdateFlow, SaysUpToDateWhenNothingNewerIsPublished) {
    const std::pair<const char*, platform::HttpResponse> answers[] = {
        {"older", http_answer(200, manifest("0.2.1", "c2ln"))},
        {"equal", http_answer(200, manifest("0.2.2", "c2ln"))},
        {"no content", http_answer(204, "", "No Content")},
    };
    for (const auto& [name, answer] : answers) {
        http.answers[first_endpoint] = answer;
        // Boxes from earlier rows stay in the list, so each row must add exactly one. The ASSERT
        // below also makes back() this row's own box.
        auto before = dialogs.shown().size();
        run_flow();
        auto shown = dialogs.shown();
        ASSERT_EQ(shown.size(), before + 1) << name;
        EXPECT_EQ(shown.back().title, "Kestrelon");
        EXPECT_EQ(shown.back().text, "已是当前版本 / Kestrelon is up to date.");
        EXPECT_EQ(shown.back().kind, platform::MessageBox::Kind::info);
        EXPECT_EQ(shown.back().buttons, platform::MessageBox::Buttons::ok);
        EXPECT_FALSE(desktop().busy.load()) << name;
    }
    EXPECT_TRUE(dialogs.asked().empty());
    EXPECT_TRUE(reported().empty());
}

TEST_F(UpdateFlow, CancelDropsTheUpdate) {
    publish("0.2.3", "0.2.3");
    dialogs.answer = false;
    run_flow();

    auto asked = dialogs.asked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title, "Kestrelon");
    EXPECT_EQ(asked[0].text, question);
    EXPECT_EQ(asked[0].kind, platform::MessageBox::Kind::info);
    EXPECT_EQ(asked[0].buttons, platform::MessageBox::Buttons::ok_cancel);
    // The question comes before the package is fetched, so Cancel costs no download and the window
    // title is never touched.
    EXPECT_EQ(http.requests.size(), 1u);  // the manifest only
    EXPECT_TRUE(main_window().requests.empty());
    EXPECT_TRUE(dialogs.shown().empty());
    EXPECT_TRUE(reported().empty());
    EXPECT_EQ(engine_stops, 0);
    EXPECT_FALSE(desktop().busy.load());
}

TEST_F(UpdateFlow, OkDownloadsStopsTheEngineThenInstalls) {
    publish("0.2.3", "0.2.3");
    run_flow();

    // The title changes for the download and is put back afterwards; the list holds both requests
    // in order.
    EXPECT_EQ(main_window().requests,
              (std::vector<std::string>{"title Kestrelon · 下载更新 / Downloading", "title Kestrelon"}));
    EXPECT_EQ(engine_stops, 1);
    // With the single stop above, zero here shows that no installer had started when the engine
    // was stopped.
    EXPECT_EQ(installers_before_stop, 0u);
    ASSERT_EQ(installer.started.size(), 1u);
    EXPECT_EQ(installer.started[0].second,
              (std::vector<std::string>{"--mode=passive", "--update", "--", "--check-update"}));
    // The file handed to the installer is read back, to show that the downloaded bytes reached the
    // disk unaltered.
    EXPECT_EQ(testing::read_file(installer.started[0].first), package);
    EXPECT_TRUE(shell.cleaned_up);
    EXPECT_EQ(process_ended, 1);
    EXPECT_TRUE(reported().empty());
}

// The title is only an indication of progress: with no window to carry it, the flow must still
// reach the installer.
TEST_F(UpdateFlow, WithoutAMainWindowTheTitleIsLeftAlone) {
    shell.windows.clear();
    publish("0.2.3", "0.2.3");
    run_flow();
    EXPECT_EQ(installer.started.size(), 1u);
    EXPECT_TRUE(reported().empty());
}

// The engine may be stopped only once the package has arrived and its signature holds. "tampered"
// serves one byte more than was signed; "another key" serves the right bytes, signed with a key
// other than the configured one.
TEST_F(UpdateFlow, AFailedOrUnverifiedDownloadNeverStopsTheEngine) {
    testing::SigningKey other(folder.path, "other");
    struct Case {
        const char* name;
        platform::HttpResponse package_answer;
        std::string signature;
        std::string error;
    } cases[] = {
        {"not found", http_answer(404, "", "Not Found"), key.sign_release(package, "0.2.3"),
         "`Download request failed with status: 404 Not Found`"},
        {"tampered", http_answer(200, package + "#"), key.sign_release(package, "0.2.3"),
         "The signature verification failed"},
        {"another key", http_answer(200, package), other.sign_release(package, "0.2.3"),
         "The signature verification failed"},
    };
    for (const auto& c : cases) {
        http.answers[first_endpoint] = http_answer(200, manifest("0.2.3", c.signature));
        http.answers[package_url] = c.package_answer;
        // Cleared for each row, so the two titles expected below are this row's own. They also
        // show that a failed download puts the title back.
        main_window().requests.clear();
        run_flow();
        EXPECT_EQ(main_window().requests,
                  (std::vector<std::string>{"title Kestrelon · 下载更新 / Downloading", "title Kestrelon"}))
            << c.name;
        EXPECT_EQ(reported().back(), lead_in + c.error) << c.name;
        EXPECT_FALSE(desktop().busy.load());
    }
    // back() above looks only at the newest report; the total shows that each of the three rows
    // reported once, not twice.
    EXPECT_EQ(reported().size(), std::size(cases));
    EXPECT_EQ(engine_stops, 0);
    EXPECT_TRUE(installer.started.empty());
}

// The refusal ends the flow between the download and the installation: neither the cleanup nor the
// installer may run while the engine could still be up.
TEST_F(UpdateFlow, AnEngineThatWillNotStopPreventsTheInstallation) {
    publish("0.2.3", "0.2.3");
    engine_refuses = true;
    run_flow();
    EXPECT_EQ(reported(), (std::vector<std::string>{lead_in + "KESTRELON_ENGINE_EXIT_TIMEOUT"}));
    EXPECT_TRUE(installer.started.empty());
    EXPECT_FALSE(shell.cleaned_up);
    EXPECT_FALSE(desktop().busy.load());
}

// These packages pass the signature check and fail later: two are in no format the updater can
// install, the third is accepted but cannot be started. Each change of `package` is published
// anew, so that what is served and what is signed agree.
TEST_F(UpdateFlow, InstallationFailuresAreReportedOnceWithTheEngineStopped) {
    package = "PK but not an archive";
    publish("0.2.3", "0.2.3");
    run_flow();
    package = "no installer at all";
    publish("0.2.3", "0.2.3");
    run_flow();
    package = "#!/bin/sh\n";
    publish("0.2.3", "0.2.3");
    installer.fail = "Exec format error (os error 8)";
    run_flow();

    EXPECT_EQ(reported(), (std::vector<std::string>{lead_in + "invalid updater binary format",
                                                    lead_in + "invalid updater binary format",
                                                    lead_in + "Exec format error (os error 8)"}));
    // Each of the three runs got as far as stopping the engine, yet none ended the process, since
    // no installer had taken over.
    EXPECT_EQ(engine_stops, 3);
    EXPECT_EQ(process_ended, 0);
    EXPECT_FALSE(desktop().busy.load());
}

TEST_F(UpdateFlow, CheckErrorsAreTheUpdatersOwnTexts) {
    run_flow();  // no endpoint answers
    settings.endpoints.clear();
    run_flow();
    // An endpoint that gives no usable answer and an empty endpoint list are different errors and
    // must reach the user as different texts.
    EXPECT_EQ(reported(), (std::vector<std::string>{lead_in + "Could not fetch a valid release JSON from the remote",
                                                    lead_in + "Updater does not have any endpoints set."}));
    EXPECT_EQ(dialogs.shown().size(), 2u);  // the two error boxes and nothing else
}

TEST_F(UpdateFlow, StartsNothingWhenUpdatesAreOffOrBusyIsTaken) {
    publish("0.2.3", "0.2.3");
    desktop().updates_enabled = false;
    start_update_check(app, options());
    EXPECT_FALSE(desktop().busy.load());

    desktop().updates_enabled = true;
    desktop().busy.store(true);  // a quit under way
    start_update_check(app, options());
    // The flow would run on a worker, so a count of zero right after the call shows that none was
    // started, without waiting for one.
    EXPECT_EQ(app.workers->running(), 0u) << "a flow was started";
    EXPECT_TRUE(http.requests.empty());
    EXPECT_TRUE(dialogs.asked().empty());
    // The test took the flag, and no flow ran that would release it.
    desktop().busy.store(false);
}

// With no thread to run it the flow never starts: `busy` is given back at once, so a
// later check (and Quit) still work, and the user learns why nothing happened.
TEST_F(UpdateFlow, AFlowWhoseThreadCannotStartGivesBusyBack) {
    publish("0.2.3", "0.2.3");
    app.workers->set_thread_start(fakes::refuse_thread_start);
    // std::thread reports a failed start by throwing; here that must end as an error box, not as
    // an exception in the caller.
    EXPECT_NO_THROW(start_update_check(app, options()));
    EXPECT_FALSE(desktop().busy.load());
    EXPECT_EQ(reported(), std::vector<std::string>{lead_in + fakes::refused_thread_text});
    EXPECT_TRUE(http.requests.empty());

    // Restores the normal thread start, so the check below shows that the earlier failure left
    // nothing blocked.
    app.workers->set_thread_start(nullptr);
    http.answers[first_endpoint] = http_answer(204, "", "No Content");
    start_update_check(app, options());
    ASSERT_TRUE(wait_until_idle());
    EXPECT_EQ(dialogs.shown().back().text, "已是当前版本 / Kestrelon is up to date.");
}

TEST_F(UpdateFlow, BusyHoldsWhileTheQuestionIsOpenAndIsReleasedAfterCancel) {
    publish("0.2.3", "0.2.3");
    dialogs.answer = false;
    // Keeps the flow waiting inside its question until release_ask(), which gives the test time to
    // act while `busy` is taken.
    dialogs.hold_answers();
    start_update_check(app, options());
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (dialogs.asked().empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The flow runs on another thread, so the question is awaited first; without it the checks
    // below would index an empty list.
    ASSERT_EQ(dialogs.asked().size(), 1u);

    // Kept above the main window, so that raising the window leaves it in sight.
    EXPECT_EQ(dialogs.asked()[0].owner, "main");
    // A second check and a quit find the flag taken: they start nothing and bring the
    // question to the front, the reason they did nothing.
    start_update_check(app, options());
    request_quit(app);
    EXPECT_EQ(app.workers->running(), 1u) << "only the flow that asks";
    // One raise for the second check and one for the quit.
    EXPECT_EQ(dialogs.raised(), 2);
    EXPECT_TRUE(desktop().busy.load());
    EXPECT_FALSE(shell.exit_code());

    // Must come before the wait: the flow cannot become idle while its answer is held back.
    dialogs.release_ask();
    ASSERT_TRUE(wait_until_idle());
    EXPECT_EQ(dialogs.asked().size(), 1u);
    // Still the first check's manifest request alone: the refused check fetched nothing, and
    // Cancel prevented the download.
    EXPECT_EQ(http.requests.size(), 1u);

    // After Cancel a new check runs again.
    http.answers[first_endpoint] = http_answer(204, "", "No Content");
    start_update_check(app, options());
    ASSERT_TRUE(wait_until_idle());
    // Cancel shows no box of its own, so the only one comes from the new check.
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.shown()[0].text, "已是当前版本 / Kestrelon is up to date.");
}

}  // namespace
}  // namespace kestrelon
