#include "window/bridge.h"

#include <utility>

#include "support/random_bytes.h"
#include "window/bridge_arguments.h"

namespace kestrelon::window {
namespace {

std::string refused(std::string_view command) { return "command not allowed: " + std::string(command); }

Result<Json> done(Result<> outcome) {
    if (!outcome) return fail(outcome.error());
    return Json(nullptr);
}

}  // namespace

Bridge::Bridge(std::string token, std::function<void()> close_later)
    : token_(std::move(token)), close_later_(std::move(close_later)) {}

void Bridge::refuse_everything() {
    refusing_ = true;
    listeners_.clear();
}

Result<Json> Bridge::handle(platform::Window& window, std::string_view page_url, std::string_view message,
                            const CommandCheck& is_command_allowed) {
    return handle_parsed(window, page_url, parse_json(message), is_command_allowed);
}

std::string Bridge::answer(platform::Window& window, std::string_view page_url, std::string_view message,
                           const CommandCheck& is_command_allowed) {
    Result<Json> parsed = parse_json(message);
    // The script numbers every call; a message without a number is not its own, and
    // nobody would hear what became of it: nothing runs.
    const Json* id = parsed && parsed->is_object() ? json_member(*parsed, "id") : nullptr;
    if (id == nullptr || !id->is_number_unsigned()) return {};
    Result<Json> outcome = handle_parsed(window, page_url, parsed, is_command_allowed);
    Json reply = {{"kind", "reply"}, {"id", *id}, {"ok", outcome.has_value()}};
    if (outcome) {
        reply["value"] = *outcome;
    } else {
        reply["error"] = outcome.error().text;
    }
    return write_json(reply);
}

Result<Json> Bridge::handle_parsed(platform::Window& window, std::string_view page_url, const Result<Json>& parsed,
                                   const CommandCheck& is_command_allowed) {
    if (!parsed || !parsed->is_object()) return fail("invalid bridge message");
    const std::string* command = json_string_member(*parsed, "command");
    if (command == nullptr) return fail("invalid bridge message");
    // Only the top document's copy of the script holds the token; anything else (a
    // sub-frame posting to the handler directly) is refused like a forbidden call.
    const std::string* token = json_string_member(*parsed, "token");
    if (token == nullptr || *token != token_) return fail(refused(*command));
    if (refusing_ || !is_command_allowed || !is_command_allowed(window.label(), page_url, *command)) {
        return fail(refused(*command));
    }
    const Json* args = json_member(*parsed, "args");
    static const Json no_arguments = Json::object();
    return run(window, *command, args != nullptr && args->is_object() ? *args : no_arguments);
}

Result<Json> Bridge::run(platform::Window& window, std::string_view command, const Json& args) {
    if (command == "event.listen") return listen(args);
    if (command == "window.close") {
        close_later_();
        return Json(nullptr);
    }
    if (command == "window.minimize") return done(window.minimize());
    if (command == "window.toggle_maximize" || command == "window.internal_toggle_maximize") {
        return done(window.toggle_maximize());
    }
    if (command == "window.is_maximized") return Json(window.is_maximized());
    if (command == "window.start_dragging") return done(window.start_dragging());
    if (command == "window.set_background_color") {
        auto colour = colour_argument(args);
        if (!colour) return fail(colour.error());
        return done(window.set_background_color(*colour));
    }
    if (command == "window.set_theme") {
        auto theme = theme_argument(args);
        if (!theme) return fail(theme.error());
        return done(window.set_theme(*theme));
    }
    // Allowed by the configuration but unknown here: still nothing runs.
    return fail("command not supported: " + std::string(command));
}

Result<Json> Bridge::listen(const Json& args) {
    const std::string* event = json_string_member(args, "event");
    const Json* handler = json_member(args, "handler");
    // An empty name names no event: nothing would ever reach the callback.
    if (event == nullptr || event->empty() || handler == nullptr || !handler->is_number_unsigned()) {
        return fail("event.listen needs an event name and a handler");
    }
    Listener listener{next_listener_++, *event, handler->get<std::uint64_t>()};
    listeners_.push_back(listener);
    return Json(listener.id);
}

std::string Bridge::dispatch_script(std::string_view event, const Json& payload) const {
    Json targets = Json::array();
    for (const Listener& listener : listeners_) {
        if (listener.event == event) targets.push_back({listener.handler, listener.id});
    }
    if (targets.empty()) return {};
    Json call = {{"event", std::string(event)}, {"payload", payload}, {"targets", targets}};
    return "window.__kestrelonDispatch && window.__kestrelonDispatch(" + write_json(call) + ");";
}

Result<std::string> make_bridge_token() {
    unsigned char bytes[16];
    if (auto filled = fill_random(bytes, sizeof bytes); !filled) return fail(filled.error());
    static constexpr char digits[] = "0123456789abcdef";
    std::string token;
    for (unsigned char byte : bytes) {
        token.push_back(digits[byte >> 4]);
        token.push_back(digits[byte & 0xf]);
    }
    return token;
}

}  // namespace kestrelon::window
