#pragma once
// Which lines of the engine's output are channel messages.

#include <string_view>

namespace kestrelon {

inline constexpr std::string_view engine_protocol = "kestrelon.desktop/v1";

// True when `line` (without its line end) is a JSON object whose member `protocol` is
// the string "kestrelon.desktop/v1". It only looks: any other line, invalid UTF-8
// included, costs no allocation, and a message is parsed only by whoever takes it.
bool is_engine_message(std::string_view line);

}  // namespace kestrelon
