#pragma once
// The tray probes' wrapper around a real tray: every icon and menu event is written as a
// line before its handler runs, and the state in effect after a menu choice.

#include <functional>
#include <string>

#include "platform/autostart.h"
#include "platform/tray.h"
#include "unit/desktop_harness.h"

namespace kestrelon::testing {

class PrintingTray final : public platform::Tray {
public:
    using Say = std::function<void(const std::string& line)>;
    PrintingTray(platform::Tray& real, platform::Autostart& autostart, Say say)
        : real_(real), autostart_(autostart), say_(std::move(say)) {}
    DesktopHarness* harness = nullptr;

    Result<platform::TrayHandle> create(const platform::TraySpec& description) override {
        platform::TraySpec wrapped = description;
        wrapped.on_menu = [this, handler = description.on_menu](const std::string& id) {
            say_("menu " + id);
            handler(id);
            auto enabled = autostart_.is_enabled();
            say_(std::string("state close_to_tray=") + (harness->desktop().close_to_tray ? "1" : "0") +
                 " sign_in=" + (enabled && *enabled ? "1" : "0"));
        };
        wrapped.on_icon_event = [this, handler = description.on_icon_event](platform::TrayIconEvent event) {
            say_(event == platform::TrayIconEvent::left_up ? "icon left_up" : "icon other");
            handler(event);
        };
        return real_.create(wrapped);
    }

private:
    platform::Tray& real_;
    platform::Autostart& autostart_;
    Say say_;
};

}  // namespace kestrelon::testing
