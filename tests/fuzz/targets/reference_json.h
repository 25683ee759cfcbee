#pragma once
// JSON text as RFC 8259 has it, for the targets' references. The JSON library stops at
// a NUL byte as if the text ended there, so `{}` followed by a NUL and anything at all
// would parse; a raw NUL is never valid JSON (inside strings it must be escaped).

#include <optional>
#include <string_view>

#include "support/json.h"

namespace fuzz {

inline std::optional<kestrelon::Json> strict_json(std::string_view text) {
    if (text.find('\0') != std::string_view::npos) return std::nullopt;
    try {
        return kestrelon::Json::parse(text);
    } catch (const kestrelon::Json::exception&) {
        return std::nullopt;
    }
}

}  // namespace fuzz
