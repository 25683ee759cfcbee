#include "support/json.h"

namespace kestrelon {

Result<Json> parse_json(std::string_view text) {
    // The library stops at a NUL byte as if the text ended there; a raw NUL is never JSON.
    if (text.find('\0') != std::string_view::npos) return fail("JSON text holds a NUL byte");
    try {
        return Json::parse(text.begin(), text.end());
    } catch (const Json::exception& e) {
        return fail(e.what());
    }
}

std::string write_json(const Json& value) {
    // Invalid UTF-8 in a string is replaced rather than thrown, so writing never fails.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

const Json* json_member(const Json& value, std::string_view name) {
    if (!value.is_object()) return nullptr;
    auto it = value.find(name);
    return it == value.end() ? nullptr : &*it;
}

const std::string* json_string_member(const Json& value, std::string_view name) {
    const Json* member = json_member(value, name);
    return member != nullptr && member->is_string() ? member->get_ptr<const std::string*>() : nullptr;
}

}  // namespace kestrelon
