/*
 * Converts a launch's arguments and folder to one JSON object and back; decoding yields either a
 * complete message or none.
 */
#include "platform/win32/hand_over.h"

#include "support/json.h"

namespace kestrelon::platform::win32 {

std::string encode_hand_over(const std::vector<std::string>& arguments, const std::string& working_directory) {
    return write_json(Json{{"args", arguments}, {"cwd", working_directory}});
}

std::optional<HandOver> decode_hand_over(std::string_view payload) {
    auto value = parse_json(payload);  // refuses invalid UTF-8
    if (!value || !value->is_object()) return std::nullopt;
    const Json* args = json_member(*value, "args");
    const std::string* cwd = json_string_member(*value, "cwd");
    if (args == nullptr || !args->is_array() || args->empty() || cwd == nullptr) return std::nullopt;
    HandOver message;
    for (const auto& argument : *args) {
        // One element that is not a string discards the arguments already copied too: ["a", 1]
        // gives none, not a shorter vector.
        if (!argument.is_string()) return std::nullopt;
        message.arguments.push_back(argument.get<std::string>());
    }
    message.working_directory = *cwd;
    return message;
}

}  // namespace kestrelon::platform::win32
