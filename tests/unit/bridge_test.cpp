#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/recording_window.h"
#include "window/bridge.h"

namespace kestrelon::window {
namespace {

using testing::RecordingWindow;

constexpr const char* console = "http://127.0.0.1:54321/console?x=1#top";

class BridgeTest : public ::testing::Test {
protected:
    std::string message(const std::string& command, const Json& args = Json::object(),
                        const std::string& token = "secret") {
        return write_json({{"token", token}, {"command", command}, {"args", args}});
    }
    Result<Json> call(const std::string& command, const Json& args = Json::object()) {
        return bridge.handle(window, console, message(command, args), allow_all);
    }

    RecordingWindow window;
    int closes = 0;
    Bridge bridge{"secret", [this] { ++closes; }};
    std::vector<std::string> checked;
    CommandCheck allow_all = [this](std::string_view label, std::string_view url, std::string_view command) {
        checked.push_back(std::string(label) + " " + std::string(url) + " " + std::string(command));
        return true;
    };
};

TEST_F(BridgeTest, RefusedCallsRunNothing) {
    CommandCheck refuse = [this](std::string_view, std::string_view, std::string_view command) {
        checked.push_back(std::string(command));
        return false;
    };
    auto refused = bridge.handle(window, console, message("window.minimize"), refuse);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text, "command not allowed: window.minimize");

    // A message without the top document's token never reaches the check at all.
    for (const std::string& text : {message("window.close", {}, "guess"), std::string(R"({"command":"window.close"})")}) {
        auto forged = bridge.handle(window, console, text, allow_all);
        ASSERT_FALSE(forged);
        EXPECT_EQ(forged.error().text, "command not allowed: window.close");
    }
    for (const char* junk : {"", "not json", "[]", R"({"token":"secret"})", R"({"token":"secret","command":7})"}) {
        auto bad = bridge.handle(window, console, junk, allow_all);
        ASSERT_FALSE(bad) << junk;
        EXPECT_EQ(bad.error().text, "invalid bridge message");
    }
    EXPECT_TRUE(window.calls.empty());
    EXPECT_EQ(closes, 0);
    EXPECT_EQ(checked, std::vector<std::string>{"window.minimize"});
}

TEST_F(BridgeTest, TheCheckSeesLabelFullAddressAndCommand) {
    ASSERT_TRUE(call("window.minimize"));
    EXPECT_EQ(checked, std::vector<std::string>{"main http://127.0.0.1:54321/console?x=1#top window.minimize"});
}

TEST_F(BridgeTest, AllowedOperationsActOnTheCallingWindow) {
    EXPECT_EQ(call("window.is_maximized"), Json(false));
    ASSERT_TRUE(call("window.toggle_maximize"));
    EXPECT_EQ(call("window.is_maximized"), Json(true));
    ASSERT_TRUE(call("window.internal_toggle_maximize"));
    ASSERT_TRUE(call("window.minimize"));
    ASSERT_TRUE(call("window.start_dragging"));
    ASSERT_TRUE(call("window.set_background_color", {{"r", 11}, {"g", 16}, {"b", 23}, {"a", 255}}));
    ASSERT_TRUE(call("window.set_background_color", {{"r", 1}, {"g", 2}, {"b", 3}}));
    ASSERT_TRUE(call("window.set_theme", {{"theme", "light"}}));
    ASSERT_TRUE(call("window.set_theme", {{"theme", nullptr}}));
    EXPECT_EQ(window.calls,
              (std::vector<std::string>{"toggle_maximize", "toggle_maximize", "minimize", "start_dragging",
                                        "background 11,16,23,255", "background 1,2,3,255", "theme light",
                                        "theme system"}));

    // Closing goes through the shell's ordinary close request, after the reply.
    EXPECT_EQ(call("window.close"), Json(nullptr));
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(window.calls.size(), 8u);
}

TEST_F(BridgeTest, BadArgumentsAreRejected) {
    const std::pair<const char*, Json> cases[] = {
        {"window.set_background_color", {{"r", 256}, {"g", 0}, {"b", 0}}},
        {"window.set_background_color", {{"r", -1}, {"g", 0}, {"b", 0}}},
        {"window.set_background_color", {{"r", "11"}, {"g", 0}, {"b", 0}}},
        {"window.set_background_color", {{"g", 0}, {"b", 0}}},
        {"window.set_background_color", {{"r", 1.5}, {"g", 0}, {"b", 0}}},
        {"window.set_theme", {{"theme", "blue"}}},
        {"event.listen", {{"event", "window.resized"}}},
        {"event.listen", {{"event", ""}, {"handler", 1}}},
        {"event.listen", {{"event", "window.resized"}, {"handler", -3}}},
    };
    for (const auto& [command, args] : cases) EXPECT_FALSE(call(command, args)) << command << " " << args;
    EXPECT_TRUE(window.calls.empty());
    // Allowed by a permissive check but unknown to the bridge: still refused.
    auto unknown = call("window.show");
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().text, "command not supported: window.show");
    EXPECT_TRUE(window.calls.empty());
}

TEST_F(BridgeTest, ListenersGetTheirEventsUntilTheDocumentChanges) {
    EXPECT_EQ(bridge.dispatch_script("window.resized", {{"width", 1}}), "");
    auto first = call("event.listen", {{"event", "window.resized"}, {"handler", 4}});
    auto second = call("event.listen", {{"event", "window.maximized-changed"}, {"handler", 5}});
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);

    std::string script = bridge.dispatch_script("window.resized", {{"width", 800}, {"height", 600}});
    EXPECT_EQ(script, "window.__kestrelonDispatch && window.__kestrelonDispatch("
                      R"({"event":"window.resized","payload":{"height":600,"width":800},"targets":[[4,)" +
                          first->dump() + "]]});");
    bridge.forget_listeners();
    EXPECT_EQ(bridge.dispatch_script("window.resized", {{"width", 1}}), "");
}

TEST_F(BridgeTest, AnswersByMessageNameTheCallTheyAnswer) {
    // The WebView2 page waits for a message naming its call: the same outcome as handle's.
    auto numbered = [&](const std::string& command, const Json& args, std::uint64_t id) {
        return write_json({{"token", "secret"}, {"id", id}, {"command", command}, {"args", args}});
    };
    EXPECT_EQ(parse_json(bridge.answer(window, console, numbered("window.is_maximized", Json::object(), 7), allow_all)),
              Json({{"kind", "reply"}, {"id", 7}, {"ok", true}, {"value", false}}));
    EXPECT_EQ(parse_json(bridge.answer(window, console, numbered("window.set_theme", {{"theme", "blue"}}, 8), allow_all)),
              Json({{"kind", "reply"}, {"id", 8}, {"ok", false},
                    {"error", "theme must be \"light\", \"dark\" or null"}}));
    EXPECT_EQ(parse_json(bridge.answer(window, console, numbered("window.show", Json::object(), 9), allow_all)),
              Json({{"kind", "reply"}, {"id", 9}, {"ok", false}, {"error", "command not supported: window.show"}}));
    // Nobody waits for a message without a call number: nothing to post back, nothing run.
    for (const std::string& text : {message("window.minimize"), std::string("not json"),
                                    write_json({{"token", "secret"}, {"id", -1}, {"command", "window.minimize"}})}) {
        EXPECT_EQ(bridge.answer(window, console, text, allow_all), "") << text;
    }
    EXPECT_TRUE(window.calls.empty());
}

TEST_F(BridgeTest, AWindowThatRefusesEverythingRunsNothingAndTellsNothing) {
    ASSERT_TRUE(call("event.listen", {{"event", "window.resized"}, {"handler", 1}}));
    bridge.refuse_everything();
    for (const char* command : {"window.minimize", "window.close", "event.listen"}) {
        auto refused = call(command, {{"event", "window.resized"}, {"handler", 2}});
        ASSERT_FALSE(refused) << command;
        EXPECT_EQ(refused.error().text, std::string("command not allowed: ") + command);
    }
    EXPECT_EQ(bridge.dispatch_script("window.resized", {{"width", 1}}), "");
    EXPECT_TRUE(window.calls.empty());
    EXPECT_EQ(closes, 0);
}

TEST(BridgeScript, CarriesTheTokenAndAFreshTokenEachTime) {
    auto one = make_bridge_token();
    auto two = make_bridge_token();
    ASSERT_TRUE(one && two);
    EXPECT_EQ(one->size(), 32u);
    EXPECT_NE(*one, *two);
    for (auto transport : {BridgeTransport::webkit_message_handler, BridgeTransport::webview2_channel}) {
        std::string script = bridge_script(*one, transport);
        EXPECT_NE(script.find("var token = \"" + *one + "\";"), std::string::npos);
        EXPECT_EQ(script.find('@'), std::string::npos) << "a placeholder left in the script";
    }
}

}  // namespace
}  // namespace kestrelon::window
