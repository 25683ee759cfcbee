#pragma once
// Which lines of the engine's output are channel messages.

#include <optional>
#include <string_view>

#include "support/json.h"
#include "support/utf8.h"

namespace kestrelon {

inline constexpr std::string_view engine_protocol = "kestrelon.desktop/v1";

// The parsed message when `line` (without its line end) is a JSON object tagged with
// the engine protocol; none for every other line, invalid UTF-8 included.
std::optional<Json> parse_engine_message(std::string_view line);

}  // namespace kestrelon
