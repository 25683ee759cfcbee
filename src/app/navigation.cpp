#include "app/navigation.h"

#include <string>

namespace kestrelon {
namespace {

bool is_web_address(const Url& url) {
    std::string scheme = url.scheme();
    return scheme == "http" || scheme == "https";
}

void open_in_browser(platform::Opener& opener, const Url& url) {
    // Nothing to tell the user if the browser cannot be started: the window stays put.
    (void)opener.open_url(url.href());
}

}  // namespace

bool handle_navigation(platform::Opener& opener, const Origin& engine_origin, bool engine_running,
                       std::string_view address) {
    auto url = Url::parse(address);
    if (!url) return false;
    if (url->origin() == engine_origin) return engine_running;
    if (is_web_address(*url)) open_in_browser(opener, *url);
    return false;
}

void handle_new_window_request(platform::Opener& opener, std::string_view address) {
    auto url = Url::parse(address);
    if (url && is_web_address(*url)) open_in_browser(opener, *url);
}

}  // namespace kestrelon
