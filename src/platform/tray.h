#pragma once
// A notification-area icon with a menu of plain items, check items and separators.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/result.h"

namespace kestrelon::platform {

struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // width * height * 4, row by row, straight alpha
};

struct TrayMenuEntry {
    enum class Kind { item, check, separator };
    Kind kind = Kind::item;
    std::string id;
    std::string label;
    bool enabled = true;
    bool checked = false;
};

enum class TrayIconEvent {
    left_up,  // a left-button release (or the platform's primary activation)
    other,    // presses, other buttons, double clicks, hover
};

// A check item whose mark the menu handler corrects after each toggle.
class TrayCheckItem {
public:
    virtual ~TrayCheckItem() = default;
    virtual Result<> set_checked(bool checked) = 0;  // UI thread
};

struct TraySpec {
    std::string id;
    std::string tooltip;
    std::optional<RgbaImage> icon;
    std::vector<TrayMenuEntry> menu;
    bool menu_on_left_click = false;
    std::function<void(TrayIconEvent)> on_icon_event;     // UI thread
    std::function<void(const std::string& id)> on_menu;   // UI thread
};

struct TrayHandle {
    // Check items by menu id, for correcting their marks.
    std::function<std::shared_ptr<TrayCheckItem>(const std::string& id)> check_item;
};

class Tray {
public:
    virtual ~Tray() = default;
    // Creates the icon; it stays registered until the process exits. UI thread.
    virtual Result<TrayHandle> create(const TraySpec& description) = 0;
};

}  // namespace kestrelon::platform
