#include "engine/engine_message.h"

namespace kestrelon {

std::optional<Json> parse_engine_message(std::string_view line) {
    // A stray byte from the engine is ignored like any other chatter: stopping the reader
    // here would close the channel for good and leave the shell unable to quit.
    if (!is_valid_utf8(line)) return std::nullopt;
    // The JSON library would stop at a NUL byte and take the rest of the line as absent.
    if (line.find('\0') != std::string_view::npos) return std::nullopt;
    // Cheap pre-check: most chatter is not a JSON object at all.
    std::size_t first = line.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos || line[first] != '{') return std::nullopt;
    // The non-throwing parse: chatter that looks like JSON but is not should cost no exception.
    Json parsed = Json::parse(line.begin(), line.end(), nullptr, false);
    if (parsed.is_discarded()) return std::nullopt;
    const std::string* protocol = json_string_member(parsed, "protocol");
    if (protocol == nullptr || *protocol != engine_protocol) return std::nullopt;
    return parsed;
}

}  // namespace kestrelon
