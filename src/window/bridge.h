#pragma once
// The page side of every window shell: the calls a page makes through `window.kestrelon`,
// their answers, and the events it listens to. Each webview only carries the messages
// (WebKit's script message handler, WebView2's message channel); what they mean is
// decided here, once, so a page gets the same answer to the same call on every system.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/window.h"
#include "support/json.h"
#include "support/result.h"

namespace kestrelon::window {

// The permission check the shell's configuration supplies: window label, full address
// of the calling page, command.
using CommandCheck = std::function<bool(std::string_view label, std::string_view url, std::string_view command)>;

class Bridge {
public:
    // `token` is the secret only the top document's copy of the bridge script knows;
    // `close_later` raises the window's close request once the call has been answered,
    // because closing may destroy the webview that is still delivering the call.
    Bridge(std::string token, std::function<void()> close_later);

    const std::string& token() const { return token_; }

    // Carries out one message from the page on `window`, whose page is at `page_url`.
    // The value resolves the page's promise; an error rejects it with its text.
    Result<Json> handle(platform::Window& window, std::string_view page_url, std::string_view message,
                        const CommandCheck& is_command_allowed);

    // The same, for a webview whose page waits for its answer by message: the answer to
    // post back to the page (`{"kind":"reply","id":…,"ok":…,"value"|"error":…}`), or ""
    // when the message names no call to answer (and then nothing runs).
    std::string answer(platform::Window& window, std::string_view page_url, std::string_view message,
                       const CommandCheck& is_command_allowed);

    // The script that hands `payload` to every listener of `event` in the page, or ""
    // when nobody listens.
    std::string dispatch_script(std::string_view event, const Json& payload) const;

    // A new document has none of the old one's callbacks.
    void forget_listeners() { listeners_.clear(); }

    // For good: every later call is refused and no event reaches the page (the window
    // shows the shell's own page once its engine has gone).
    void refuse_everything();

private:
    struct Listener {
        std::uint64_t id;
        std::string event;
        std::uint64_t handler;  // the page's callback number
    };

    Result<Json> handle_parsed(platform::Window& window, std::string_view page_url, const Result<Json>& parsed,
                               const CommandCheck& is_command_allowed);
    Result<Json> run(platform::Window& window, std::string_view command, const Json& args);
    Result<Json> listen(const Json& args);

    std::string token_;
    std::function<void()> close_later_;
    std::vector<Listener> listeners_;
    std::uint64_t next_listener_ = 1;
    bool refusing_ = false;
};

// How the page's script reaches the shell; the rest of the script is the same text.
enum class BridgeTransport {
    // WebKit: a script message handler whose postMessage returns the answer's promise.
    webkit_message_handler,
    // WebView2: chrome.webview.postMessage, answered by a `message` event on it.
    webview2_channel,
};

// The document-start script that defines `window.kestrelon` in the top document.
std::string bridge_script(std::string_view token, BridgeTransport transport);

// 128 random bits as hex, from the system's generator.
Result<std::string> make_bridge_token();

}  // namespace kestrelon::window
