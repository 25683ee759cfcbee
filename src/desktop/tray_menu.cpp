#include "desktop/tray_menu.h"

#include <cassert>
#include <utility>
#include <vector>

#include "core/window_helpers.h"
#include "desktop/preferences.h"
#include "desktop/quit.h"
#include "engine/desktop.h"
#include "platform/default_icon.h"
#include "updates/update_flow.h"

namespace kestrelon {

namespace {

using Entry = platform::TrayMenuEntry;

// A failed query counts as "not enabled" and is not reported.
bool sign_in_start_enabled(App& app) {
    Result<bool> enabled = app.autostart.is_enabled();
    return enabled && *enabled;
}

void set_mark(const std::shared_ptr<platform::TrayCheckItem>& item, bool checked) {
    if (item) (void)item->set_checked(checked);  // a failed mark is ignored
}

std::vector<Entry> tray_menu(bool close_to_tray, bool start_at_sign_in, bool updates_enabled) {
    return {
        {Entry::Kind::item, "open", "打开 Kestrelon / Open", true, false},
        {Entry::Kind::check, "tray", "关闭窗口时留在托盘 / Close to tray", true, close_to_tray},
        {Entry::Kind::check, "startup", "登录时启动 / Start at sign-in", true, start_at_sign_in},
        {Entry::Kind::item, "update", "检查 Kestrelon 更新 / Check for updates", updates_enabled, false},
        {Entry::Kind::separator, "", "", true, false},
        {Entry::Kind::item, "quit", "退出 / Quit", true, false},
    };
}

}  // namespace

Result<> build_tray(App& app, bool close_to_tray, bool updates_enabled) {
    assert(app.shell.on_ui_thread());
    // The handler is registered before the facility hands out the check items, so it
    // reaches them through this shared record, filled in right after creation.
    auto marks = std::make_shared<TrayMarks>();

    platform::TraySpec description;
    description.id = "kestrelon";
    description.tooltip = "Kestrelon";
    description.icon = platform::load_default_window_icon();  // none: the tray shows no image
    description.menu = tray_menu(close_to_tray, sign_in_start_enabled(app), updates_enabled);
    description.menu_on_left_click = false;
    description.on_icon_event = [&app](platform::TrayIconEvent event) { handle_tray_icon_event(app, event); };
    description.on_menu = [&app, marks](const std::string& id) { handle_menu_event(app, *marks, id); };

    Result<platform::TrayHandle> handle = app.tray.create(description);
    if (!handle) return fail(handle.error());
    if (handle->check_item) {
        marks->close_to_tray = handle->check_item("tray");
        marks->start_at_sign_in = handle->check_item("startup");
    }
    return {};
}

void handle_tray_icon_event(App& app, platform::TrayIconEvent event) {
    if (event == platform::TrayIconEvent::left_up) show_main_window(app);
}

void handle_menu_event(App& app, const TrayMarks& marks, const std::string& id) {
    assert(app.shell.on_ui_thread());
    if (id == "open") {
        show_main_window(app);
    } else if (id == "tray") {
        toggle_close_to_tray(app);
        // The mark follows the value in effect, so a failed toggle shows the old one.
        if (Desktop* desktop = app.desktop()) set_mark(marks.close_to_tray, desktop->close_to_tray);
    } else if (id == "startup") {
        toggle_start_at_sign_in(app);
        set_mark(marks.start_at_sign_in, sign_in_start_enabled(app));
    } else if (id == "update") {
        start_update_check(app);
    } else if (id == "quit") {
        request_quit(app);
    }
}

}  // namespace kestrelon
