#pragma once
// JSON reading and writing. nlohmann::json keeps object members in a sorted map, so
// `dump()` writes them in sorted key order; integers and floats stay distinct types
// (`3` parses as an integer, `3.0` as a float) — but `==` compares numbers by value,
// so code that must tell them apart checks `is_number_integer()` first.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "support/result.h"

namespace kestrelon {

using Json = nlohmann::json;

// Parses one complete document. Text after it other than JSON whitespace is an error.
Result<Json> parse_json(std::string_view text);

// Compact form: no whitespace, members in sorted key order.
std::string write_json(const Json& value);

// Member lookup that never throws: the member's value, or nullptr when `value` is
// not an object or has no such member.
const Json* json_member(const Json& value, std::string_view name);

// The member as a string, when it is one.
const std::string* json_string_member(const Json& value, std::string_view name);

}  // namespace kestrelon
