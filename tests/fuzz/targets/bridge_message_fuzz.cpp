// The page bridge's messages: up to four texts a page posts, through the bridge's
// parser and dispatch onto a recording window.
//
// Checked against a plain reading of the bridge's rules (docs/bridge.md), kept here:
// what each message resolves or rejects with, which window operations ran with which
// arguments, whether the permission check was asked and with what, and which listeners
// the dispatch script then names, in order.
//
// Input: one byte of switches (bit 0: the permission check allows; bit 1: the window's
// operations fail; bit 2: the window starts maximised; bit 3: the messages come by the
// message channel, answered by a message naming the call), then the messages, separated
// by 0x1e bytes.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fakes/recording_window.h"
#include "fuzz_check.h"
#include "window/bridge.h"
#include "reference_json.h"

using namespace kestrelon;
using namespace kestrelon::window;

namespace {

constexpr std::string_view token = "0123456789abcdef0123456789abcdef";
constexpr std::string_view page = "http://127.0.0.1:54321/console?x=1#top";
using testing::RecordingWindow;
const std::string& window_refused = testing::recording_window_refused;

// The bridge's rules, read plainly, with the state they keep.
struct Model {
    Model(bool allows_, bool fails_, bool maximized_) : allows(allows_), fails(fails_), maximized(maximized_) {}
    bool allows, fails, maximized;
    std::uint64_t next_listener = 1;
    struct Listener {
        std::uint64_t id;
        std::string event;
        std::uint64_t handler;
    };
    std::vector<Listener> listeners;
    std::vector<std::string> calls;   // what the window must have been asked
    std::vector<std::string> checks;  // what the permission check must have been asked
    int closes = 0;

    // A window operation: recorded, then its outcome.
    Result<Json> operation(std::string call) {
        calls.push_back(std::move(call));
        if (fails) return fail(window_refused);
        return Json(nullptr);
    }

    static const Json* member(const Json& object, const char* name) {
        auto it = object.find(name);
        return it == object.end() ? nullptr : &*it;
    }

    // An integer from 0 to 255, or the reason it is not one.
    static Result<int> channel(const Json& args, const char* name) {
        const Json* value = member(args, name);
        if (value == nullptr || !value->is_number_integer()) return fail(std::string("missing colour channel ") + name);
        bool in_range = value->is_number_unsigned() ? value->get<std::uint64_t>() <= 255
                                                    : value->get<std::int64_t>() >= 0 && value->get<std::int64_t>() <= 255;
        if (!in_range) return fail(std::string("colour channel out of range: ") + name);
        return static_cast<int>(value->get<std::int64_t>());
    }

    Result<Json> handle(std::string_view text) {
        auto document = fuzz::strict_json(text);
        if (!document || !document->is_object()) return fail("invalid bridge message");
        const Json* command_value = member(*document, "command");
        if (command_value == nullptr || !command_value->is_string()) return fail("invalid bridge message");
        const std::string command = command_value->get<std::string>();
        const Json* token_value = member(*document, "token");
        if (token_value == nullptr || !token_value->is_string() || token_value->get<std::string>() != token)
            return fail("command not allowed: " + command);
        checks.push_back("main " + std::string(page) + " " + command);
        if (!allows) return fail("command not allowed: " + command);
        const Json* given = member(*document, "args");
        const Json args = given != nullptr && given->is_object() ? *given : Json::object();

        if (command == "event.listen") {
            const Json* event = member(args, "event");
            const Json* handler = member(args, "handler");
            if (event == nullptr || !event->is_string() || event->get<std::string>().empty() || handler == nullptr ||
                !handler->is_number_unsigned())
                return fail("event.listen needs an event name and a handler");
            listeners.push_back({next_listener, event->get<std::string>(), handler->get<std::uint64_t>()});
            return Json(next_listener++);
        }
        if (command == "window.close") {
            ++closes;
            return Json(nullptr);
        }
        if (command == "window.minimize") return operation("minimize");
        if (command == "window.toggle_maximize" || command == "window.internal_toggle_maximize") {
            if (!fails) maximized = !maximized;
            return operation("toggle_maximize");
        }
        if (command == "window.is_maximized") return Json(maximized);
        if (command == "window.start_dragging") return operation("start_dragging");
        if (command == "window.set_background_color") {
            int rgba[4] = {0, 0, 0, 255};
            const char* names[] = {"r", "g", "b", "a"};
            for (int i = 0; i < 4; ++i) {
                if (i == 3 && member(args, "a") == nullptr) break;  // alpha may be left out
                auto value = channel(args, names[i]);
                if (!value) return fail(value.error());
                rgba[i] = *value;
            }
            return operation("background " + std::to_string(rgba[0]) + "," + std::to_string(rgba[1]) + "," +
                             std::to_string(rgba[2]) + "," + std::to_string(rgba[3]));
        }
        if (command == "window.set_theme") {
            const Json* theme = member(args, "theme");
            if (theme == nullptr || theme->is_null()) return operation("theme system");
            for (const char* name : {"light", "dark", "system"})
                if (theme->is_string() && theme->get<std::string>() == name) return operation(std::string("theme ") + name);
            return fail("theme must be \"light\", \"dark\" or null");
        }
        return fail("command not supported: " + command);
    }
};

// The answer a message-channel page gets: none for a message without a call number
// (and then nothing runs), else the outcome with the number.
std::string expected_answer(Model& model, std::string_view text) {
    auto document = fuzz::strict_json(text);
    if (!document || !document->is_object()) return {};
    const Json* id = Model::member(*document, "id");
    if (id == nullptr || !id->is_number_unsigned()) return {};
    Result<Json> outcome = model.handle(text);
    Json answer = {{"kind", "reply"}, {"id", *id}, {"ok", outcome.has_value()}};
    if (outcome) answer["value"] = *outcome; else answer["error"] = outcome.error().text;
    return answer.dump();
}

std::string show_outcome(const Result<Json>& outcome) {
    return outcome ? "value " + outcome->dump() : "error " + outcome.error().text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool allows = (data[0] & 1) != 0, fails = (data[0] & 2) != 0, maximized = (data[0] & 4) != 0;
    const bool by_channel = (data[0] & 8) != 0;
    std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::vector<std::string_view> messages;
    while (messages.size() < 4) {
        auto end = rest.find('\x1e');
        messages.push_back(rest.substr(0, end));
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }

    RecordingWindow window({.url = std::string(page), .fails = fails, .maximized = maximized});
    int closes = 0;
    Bridge bridge(std::string(token), [&closes] { ++closes; });
    std::vector<std::string> checks;
    CommandCheck check = [&](std::string_view label, std::string_view url, std::string_view command) {
        checks.push_back(std::string(label) + " " + std::string(url) + " " + std::string(command));
        return allows;
    };
    Model model(allows, fails, maximized);

    for (auto message : messages) {
        if (by_channel) {
            std::string answer = bridge.answer(window, page, message, check);
            std::string expected = expected_answer(model, message);
            auto parsed = fuzz::strict_json(answer);
            FUZZ_CHECK(answer.empty() ? expected.empty() : parsed && parsed->dump() == expected,
                       fuzz::show(message) + ": " + answer + ", expected " + expected);
        } else {
            auto outcome = bridge.handle(window, page, message, check);
            auto expected = model.handle(message);
            FUZZ_CHECK(show_outcome(outcome) == show_outcome(expected),
                       fuzz::show(message) + ": " + show_outcome(outcome) + ", expected " + show_outcome(expected));
        }
        FUZZ_CHECK(window.calls == model.calls, fuzz::show(message));
        FUZZ_CHECK(checks == model.checks, fuzz::show(message));
        FUZZ_CHECK(closes == model.closes, fuzz::show(message));
    }

    // The dispatch script names every listener of an event, in the order they came.
    const Json payload = {{"width", 1}};
    std::vector<std::string> events{"window.resized"};
    for (const auto& listener : model.listeners) events.push_back(listener.event);
    const std::string prefix = "window.__kestrelonDispatch && window.__kestrelonDispatch(", suffix = ");";
    for (const auto& event : events) {
        Json targets = Json::array();
        for (const auto& listener : model.listeners)
            if (listener.event == event) targets.push_back({listener.handler, listener.id});
        std::string script = bridge.dispatch_script(event, payload);
        if (targets.empty()) {
            FUZZ_CHECK(script.empty(), script);
            continue;
        }
        FUZZ_CHECK(script.starts_with(prefix) && script.ends_with(suffix), script);
        auto call = fuzz::strict_json(std::string_view(script).substr(prefix.size(), script.size() - prefix.size() - suffix.size()));
        FUZZ_CHECK(call && *call == Json({{"event", event}, {"payload", payload}, {"targets", targets}}), script);
    }
    bridge.forget_listeners();
    FUZZ_CHECK(bridge.dispatch_script("window.resized", payload).empty(), "listeners outlived the document");
    return 0;
}
