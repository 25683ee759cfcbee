#include "engine/engine_message.h"

#include <cstdint>
#include <cstring>

namespace kestrelon {

bool is_valid_utf8(std::string_view text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t size = text.size();
    std::size_t i = 0;
    while (i < size) {
        // Engine output is mostly ASCII: skip it eight bytes at a time.
        if (i + 8 <= size) {
            std::uint64_t chunk;
            std::memcpy(&chunk, bytes + i, sizeof chunk);
            if ((chunk & 0x8080808080808080ULL) == 0) {
                i += 8;
                continue;
            }
        }
        unsigned char lead = bytes[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t length;
        unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) low = 0xA0;   // overlong
            if (lead == 0xED) high = 0x9F;  // surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) low = 0x90;   // overlong
            if (lead == 0xF4) high = 0x8F;  // past U+10FFFF
        } else {
            return false;
        }
        if (i + length > size) return false;
        if (bytes[i + 1] < low || bytes[i + 1] > high) return false;
        for (std::size_t k = 2; k < length; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80) return false;
        }
        i += length;
    }
    return true;
}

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
