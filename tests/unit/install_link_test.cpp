#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop_harness.h"
#include "links/install_link.h"
#include "links/launch_arguments.h"

namespace kestrelon {
namespace {

using testing::make_harness;
using testing::ScriptedEngine;

const std::string prefix = "kestrelon://install/";

TEST(InstallLink, ByteRules) {
    struct Case {
        std::vector<std::string> arguments;
        bool accepted;
    };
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
        std::string shown = c.arguments.size() > 1 ? c.arguments[1] : "(no link)";
        EXPECT_EQ(is_install_link_launch(c.arguments), c.accepted) << shown << " with " << c.arguments.size() << " arguments";
    }
}

TEST(InstallLink, ComponentsAddressReplacesTheFragment) {
    auto origin = Url::parse("http://127.0.0.1:5173");
    ASSERT_TRUE(origin) << origin.error().text;
    EXPECT_EQ(components_address(*origin), "http://127.0.0.1:5173/#components");
    auto with_fragment = Url::parse("http://127.0.0.1:5173/#settings");
    ASSERT_TRUE(with_fragment);
    EXPECT_EQ(components_address(*with_fragment), "http://127.0.0.1:5173/#components");
}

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
    auto& h = make_harness({.with_desktop = false});
    forward_install_link(h.app, prefix + "pack");
    h.shell.run_posted();
    EXPECT_TRUE(h.main_window().requests.empty());
    EXPECT_TRUE(h.dialogs.shown().empty());
}

TEST(ForwardInstallLink, WaitsForTheEngineLockHolder) {
    auto& h = make_harness();
    std::optional<PoisonableMutex<EngineChannel>::Guard> held;
    held.emplace(std::move(*h.desktop().engine.lock()));
    std::thread worker(forward_install_link, std::ref(h.app), prefix + "pack");
    EXPECT_FALSE(h.engine->wait_for_lines(1, std::chrono::milliseconds(200)));
    held.reset();
    EXPECT_TRUE(h.engine->wait_for_lines(1, std::chrono::seconds(5)));
    worker.join();
}

}  // namespace
}  // namespace kestrelon
