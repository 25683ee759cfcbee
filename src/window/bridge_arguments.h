#pragma once
// What the window's bridge calls take as arguments, read the same way by every window
// shell: a page gets the same answer to the same call on each system.

#include <cstdint>
#include <string>
#include <utility>

#include "platform/window.h"
#include "support/json.h"
#include "support/result.h"

namespace kestrelon::window {

using platform::Rgba;
using platform::Theme;

// An integer from 0 to 255.
inline Result<std::uint8_t> colour_channel(const Json& args, const char* name) {
    const Json* value = json_member(args, name);
    if (value == nullptr || !value->is_number_integer()) return fail(std::string("missing colour channel ") + name);
    bool in_range = value->is_number_unsigned() ? value->get<std::uint64_t>() <= 255
                                                : value->get<std::int64_t>() >= 0 && value->get<std::int64_t>() <= 255;
    if (!in_range) return fail(std::string("colour channel out of range: ") + name);
    return static_cast<std::uint8_t>(value->get<std::int64_t>());
}

// `{ r, g, b, a? }`: alpha may be left out for an opaque colour.
inline Result<Rgba> colour_argument(const Json& args) {
    Rgba colour;
    for (auto [name, channel] : {std::pair{"r", &colour.r}, std::pair{"g", &colour.g}, std::pair{"b", &colour.b}}) {
        auto value = colour_channel(args, name);
        if (!value) return fail(value.error());
        *channel = *value;
    }
    if (json_member(args, "a") != nullptr) {
        auto a = colour_channel(args, "a");
        if (!a) return fail(a.error());
        colour.a = *a;
    }
    return colour;
}

// `{ theme }`: "light", "dark", or "system" or null (or none) to follow the system.
inline Result<Theme> theme_argument(const Json& args) {
    const Json* value = json_member(args, "theme");
    if (value == nullptr || value->is_null()) return Theme::system;
    if (value->is_string()) {
        const auto& name = value->get_ref<const std::string&>();
        if (name == "light") return Theme::light;
        if (name == "dark") return Theme::dark;
        if (name == "system") return Theme::system;
    }
    return fail("theme must be \"light\", \"dark\" or null");
}

}  // namespace kestrelon::window
