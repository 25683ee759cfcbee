/*
 * Checks how an install link from the command line is recognised and then carried to the engine
 * and the main window. The link rules and the address of the components page are tested as plain
 * functions; the rest runs in a harness with a scripted engine and recorded window requests and
 * dialogs. Forwarding sends a request line while it holds the engine lock, and its effects on the
 * window and the dialogs come as posted work, so a test runs the posts before it looks at them.
 * The quit and duplicate tests hold back the engine's answer first, so that later links queue up
 * behind a request in flight.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "desktop/quit.h"
#include "desktop_harness.h"
#include "links/install_link.h"
#include "links/launch_arguments.h"

namespace kestrelon {
namespace {

using testing::make_harness;
using testing::ScriptedEngine;

// Ends in the slash, so a case that appends nothing tests an empty id.
const std::string prefix = "kestrelon://install/";

// The accepted cases mark out the rule: an id of 1 to 64 bytes that starts with a lowercase letter
// or a digit, with dots, hyphens and underscores allowed after that. Nothing is normalised first:
// capitals in the scheme or host, a leading space and percent escapes are refused. The list must
// be exactly the program and the link, so a third argument refuses a good link too.
TEST(InstallLink, ByteRules) {
    struct Case {
        std::vector<std::string> arguments;
        bool accepted;
    };
    // The literal with the two UTF-8 bytes is split before "ck" because a hex escape takes in
    // every hex digit that follows, and c is one.
    const Case cases[] = {
        {{"kestrelon", prefix + "a"}, true},
        {{"kestrelon", prefix + "0pack-1.2_beta"}, true},
        {{"kestrelon", prefix + std::string(64, 'z')}, true},
        {{"kestrelon", prefix + std::string(65, 'z')}, false},
        {{"kestrelon", prefix}, false},
        {{"kestrelon", prefix + "Pack"}, false},
        {{"kestrelon", prefix + "pacK"}, false},
        {{"kestrelon", "KESTRELON://install/pack"}, false},
        {{"kestrelon", "kestrelon://Install/pack"}, false},
        {{"kestrelon", prefix + "pack/"}, false},
        {{"kestrelon", prefix + "pack/extra"}, false},
        {{"kestrelon", prefix + "pack?x=1"}, false},
        {{"kestrelon", prefix + "pack#top"}, false},
        {{"kestrelon", prefix + "pack%20"}, false},
        {{"kestrelon", prefix + "pack&x"}, false},
        {{"kestrelon", prefix + "pa=ck"}, false},
        {{"kestrelon", prefix + "pa ck"}, false},
        {{"kestrelon", prefix + "-pack"}, false},
        {{"kestrelon", prefix + ".pack"}, false},
        {{"kestrelon", prefix + "_pack"}, false},
        {{"kestrelon", prefix + "p\xC3\xA4" "ck"}, false},
        {{"kestrelon", " " + prefix + "pack"}, false},
        {{"kestrelon", "kestrelon://install"}, false},
        {{"kestrelon", prefix + "pack", "--startup"}, false},
        {{"kestrelon"}, false},
        {{prefix + "pack"}, false},
    };
    for (const auto& c : cases) {
        // The last two cases hold a single argument, so reading the second one unchecked would go
        // past the end.
        std::string shown = c.arguments.size() > 1 ? c.arguments[1] : "(no link)";
        EXPECT_EQ(is_install_link_launch(c.arguments), c.accepted) << shown << " with " << c.arguments.size() << " arguments";
    }
}

TEST(InstallLink, ComponentsAddressReplacesTheFragment) {
    // An address without a path gains the slash before the fragment.
    auto origin = Url::parse("http://127.0.0.1:5173");
    ASSERT_TRUE(origin) << origin.error().text;
    EXPECT_EQ(components_address(*origin), "http://127.0.0.1:5173/#components");
    // An existing fragment is replaced: "#settings" goes, and "#components" is not added behind
    // it.
    auto with_fragment = Url::parse("http://127.0.0.1:5173/#settings");
    ASSERT_TRUE(with_fragment);
    EXPECT_EQ(components_address(*with_fragment), "http://127.0.0.1:5173/#components");
}

// The call runs on the test's own thread and the request line is there when it returns, so lines()
// needs no wait. The window requests appear once the posts have run, with the raise ahead of the
// navigation.
TEST(ForwardInstallLink, SendsTheLinkAsIsThenRaisesAndNavigates) {
    auto& h = make_harness();
    std::string link = prefix + "a-b.c_9";
    forward_install_link(h.app, link);
    EXPECT_EQ(h.engine->lines(), std::vector<std::string>{R"({"id":1,"link":")" + link + R"(","op":"deep-link"})"});
    h.shell.run_posted();
    EXPECT_EQ(h.main_window().requests,
              (std::vector<std::string>{"show", "unminimize", "focus", "navigate http://127.0.0.1:5173/#components"}));
    EXPECT_TRUE(h.dialogs.shown().empty());
}

// A decline shows the engine's code, a decline without a code falls back to
// KESTRELON_ENGINE_REQUEST_FAILED, and a closed output shows the channel's own text. In all three
// cases the window is raised but not navigated, so the page the user had open stays.
TEST(ForwardInstallLink, FailuresRaiseTheWindowAndSayWhy) {
    const std::string lead = "无法打开安装请求 / Could not open the installation request\n";
    struct Case {
        ScriptedEngine::Answer answer;
        std::string code;
        std::string shown;
    };
    const Case cases[] = {
        {ScriptedEngine::Answer::decline, "KESTRELON_COMPONENT_UNKNOWN", lead + "KESTRELON_COMPONENT_UNKNOWN"},
        {ScriptedEngine::Answer::decline, "", lead + "KESTRELON_ENGINE_REQUEST_FAILED"},
        {ScriptedEngine::Answer::close_output, "", lead + "channel is empty and sending half is closed"},
    };
    for (const auto& c : cases) {
        auto& h = make_harness();
        h.engine->answer("deep-link", c.answer, c.code);
        forward_install_link(h.app, prefix + "pack");
        h.shell.run_posted();
        EXPECT_EQ(h.dialog_texts(), std::vector<std::string>{c.shown});
        EXPECT_EQ(h.main_window().requests, (std::vector<std::string>{"show", "unminimize", "focus"})) << c.shown;
    }
}

TEST(ForwardInstallLink, PoisonedEngineLockSendsNothing) {
    auto& h = make_harness();
    // The exception unwinds past the live guard, and that is what poisons the mutex. Catching it
    // here leaves the poisoned state behind for the forward below.
    try {
        auto guard = h.desktop().engine.lock();
        throw std::runtime_error("holder failed");
    } catch (const std::runtime_error&) {
    }
    forward_install_link(h.app, prefix + "pack");
    h.shell.run_posted();
    EXPECT_TRUE(h.engine->lines().empty());
    EXPECT_EQ(h.dialog_texts(),
              std::vector<std::string>{"无法打开安装请求 / Could not open the installation request\nKESTRELON_ENGINE_LOCKED"});
    EXPECT_EQ(h.main_window().requests, (std::vector<std::string>{"show", "unminimize", "focus"}));
}

TEST(ForwardInstallLink, WithoutDesktopNothingHappens) {
    // The main window still exists in this setup, so an empty request list shows that it is not
    // even raised.
    auto& h = make_harness({.with_desktop = false});
    forward_install_link(h.app, prefix + "pack");
    h.shell.run_posted();
    EXPECT_TRUE(h.main_window().requests.empty());
    EXPECT_TRUE(h.dialogs.shown().empty());
}

TEST(ForwardInstallLink, WaitsForTheEngineLockHolder) {
    auto& h = make_harness();
    // The optional lets the guard be released at a chosen point, before the end of the scope.
    std::optional<PoisonableMutex<EngineChannel>::Guard> held;
    held.emplace(std::move(*h.desktop().engine.lock()));
    // std::thread copies its arguments, so the app goes in by std::ref and the link as a string of
    // its own.
    std::thread worker(forward_install_link, std::ref(h.app), prefix + "pack");
    // A forward that ignored the lock would have 200 ms to show its line here.
    EXPECT_FALSE(h.engine->wait_for_lines(1, std::chrono::milliseconds(200)));
    // Must come before the join: the worker waits for this lock, and joining first would hang the
    // test.
    held.reset();
    EXPECT_TRUE(h.engine->wait_for_lines(1, std::chrono::seconds(5)));
    worker.join();
}

// Lines are compared as text, so the key order id, link, op matters as much as the values.
std::string deep_link_line(int id, const std::string& link) {
    return R"({"id":)" + std::to_string(id) + R"(,"link":")" + link + R"(","op":"deep-link"})";
}

// True once the quit worker has said that a shutdown runs, at most 5 s.
bool wait_until_shutting_down(testing::DesktopHarness& h) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!h.desktop().lifecycle->shutting_down() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Asked once more after the loop, so a shutdown that begins right at the deadline still
    // counts.
    return h.desktop().lifecycle->shutting_down();
}

// Link "one" has id 1 and waits for its answer while the other three wait for the mutex. Once the
// quit is under way and the engine answers, the shutdown gets id 2 and the three links end without
// a request or a dialog.
TEST(ForwardInstallLink, LinksNotYetSentGiveWayToAQuit) {
    auto& h = make_harness({.close_to_tray = false});
    h.engine->hold();
    handle_launch_arguments(h.app, {"kestrelon", prefix + "one"});
    ASSERT_TRUE(h.engine->wait_for_lines(1, std::chrono::seconds(5)));  // in flight, held by the engine
    for (const char* id : {"two", "three", "four"}) handle_launch_arguments(h.app, {"kestrelon", prefix + id});
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // they wait for the engine mutex
    request_quit(h.app);
    // The shutdown has to be announced before the engine is released. Otherwise a waiting link
    // could take the mutex first and send its request ahead of the quit.
    ASSERT_TRUE(wait_until_shutting_down(h));
    h.engine->release();

    ASSERT_TRUE(h.run_until([&] { return h.shell.exit_code().has_value(); }));
    EXPECT_EQ(h.shell.exit_code(), 0);
    EXPECT_EQ(h.engine->lines(),
              (std::vector<std::string>{deep_link_line(1, prefix + "one"), R"({"id":2,"link":null,"op":"shutdown"})"}));
    EXPECT_TRUE(h.dialogs.shown().empty()) << "links that gave way show no box";
    EXPECT_TRUE(h.wait_for_workers());
}

// A quit that fails leaves the shell up: the links that waited for it go on, each with
// its own request and outcome.
TEST(ForwardInstallLink, LinksWaitingWhenAQuitFailsGoOnWithTheirOwnOutcomes) {
    auto& h = make_harness({.close_to_tray = false});
    // Applies to the shutdown request alone; both links still get the normal answer and navigate.
    h.engine->answer("shutdown", ScriptedEngine::Answer::decline, "KESTRELON_ENGINE_BUSY");
    h.engine->hold();
    handle_launch_arguments(h.app, {"kestrelon", prefix + "one"});
    ASSERT_TRUE(h.engine->wait_for_lines(1, std::chrono::seconds(5)));  // in flight, held by the engine
    handle_launch_arguments(h.app, {"kestrelon", prefix + "two"});
    request_quit(h.app);
    ASSERT_TRUE(wait_until_shutting_down(h));
    h.engine->release();

    auto navigations = [&] {
        auto& requests = h.main_window().requests;
        return std::count(requests.begin(), requests.end(), "navigate http://127.0.0.1:5173/#components");
    };
    // Waits for both signs, as the second navigation and the quit's dialog may come in either
    // order.
    ASSERT_TRUE(h.run_until([&] { return navigations() == 2 && !h.dialogs.shown().empty(); }));
    ASSERT_TRUE(h.wait_for_workers());
    EXPECT_EQ(h.engine->lines(),
              (std::vector<std::string>{deep_link_line(1, prefix + "one"), R"({"id":2,"link":null,"op":"shutdown"})",
                                        deep_link_line(3, prefix + "two")}));
    EXPECT_EQ(h.dialog_texts(), std::vector<std::string>{"暂时无法退出 / Could not close Kestrelon\nKESTRELON_ENGINE_BUSY"});
    EXPECT_FALSE(h.shell.exit_code().has_value());
    // A failed quit gives the flag back, so that a later action can start.
    EXPECT_FALSE(h.desktop().busy.load());
}

// With "one" in flight and "two" waiting, the repeats of both are dropped. Four launches thus make
// two requests.
TEST(ForwardInstallLink, ALinkAlreadyWaitingIsNotQueuedTwice) {
    auto& h = make_harness();
    h.engine->hold();
    handle_launch_arguments(h.app, {"kestrelon", prefix + "one"});
    ASSERT_TRUE(h.engine->wait_for_lines(1, std::chrono::seconds(5)));
    handle_launch_arguments(h.app, {"kestrelon", prefix + "two"});
    handle_launch_arguments(h.app, {"kestrelon", prefix + "two"});
    handle_launch_arguments(h.app, {"kestrelon", prefix + "one"});  // the same as the one in flight
    h.engine->release();

    auto navigations = [&] {
        auto& requests = h.main_window().requests;
        return std::count_if(requests.begin(), requests.end(), [](const std::string& r) { return r.starts_with("navigate"); });
    };
    ASSERT_TRUE(h.run_until([&] { return navigations() >= 2; }));

    // Once answered, the same link may come again. Its request is the third line: had a
    // copy been queued, that copy would have taken the id.
    handle_launch_arguments(h.app, {"kestrelon", prefix + "two"});
    ASSERT_TRUE(h.run_until([&] { return navigations() >= 3; }));
    // The workers must be done before the exact comparisons, or a late extra request would go
    // unseen.
    ASSERT_TRUE(h.wait_for_workers());
    EXPECT_EQ(h.engine->lines(),
              (std::vector<std::string>{deep_link_line(1, prefix + "one"), deep_link_line(2, prefix + "two"),
                                        deep_link_line(3, prefix + "two")}));
    EXPECT_EQ(navigations(), 3);
}

}  // namespace
}  // namespace kestrelon
