#pragma once
// Looks at JSON text without building a document: for readers that must tell, line by
// line and at a high rate, which texts are worth parsing at all.

#include <string_view>

namespace kestrelon {

// True when `text` is one JSON object that `parse_json` reads (RFC 8259 JSON with
// well-formed UTF-8, numbers that overflow a double refused) whose member `name` is the
// string `value`. With several members of that name the last counts, as `parse_json`
// keeps the last. Unlike `parse_json`, a leading byte order mark is refused. The whole
// text is checked, and nothing is allocated unless objects and arrays nest more than
// 1024 deep.
bool json_object_member_is(std::string_view text, std::string_view name, std::string_view value);

}  // namespace kestrelon
