#pragma once
// The page side of the window shell: the calls a page makes through `window.kestrelon`
// and the events it listens to. Knows nothing of GTK, so it can be tested on its own.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/window.h"
#include "support/json.h"
#include "support/result.h"

namespace kestrelon::platform {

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
    Result<Json> handle(Window& window, std::string_view page_url, std::string_view message,
                        const CommandCheck& is_command_allowed);

    // The script that hands `payload` to every listener of `event` in the page, or ""
    // when nobody listens.
    std::string dispatch_script(std::string_view event, const Json& payload) const;

    // A new document has none of the old one's callbacks.
    void forget_listeners() { listeners_.clear(); }

private:
    struct Listener {
        std::uint64_t id;
        std::string event;
        std::uint64_t handler;  // the page's callback number
    };

    Result<Json> run(Window& window, std::string_view command, const Json& args);
    Result<Json> listen(const Json& args);

    std::string token_;
    std::function<void()> close_later_;
    std::vector<Listener> listeners_;
    std::uint64_t next_listener_ = 1;
};

// The document-start script that defines `window.kestrelon` in the top document.
std::string bridge_script(std::string_view token);

// 128 random bits as hex, from the kernel's generator.
Result<std::string> make_bridge_token();

}  // namespace kestrelon::platform
