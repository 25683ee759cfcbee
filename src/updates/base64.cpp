/*
 * Decodes Base64 strictly, collecting six bits per character and emitting a byte whenever eight
 * are ready.
 */
#include "updates/base64.h"

namespace kestrelon {
namespace {

int sextet(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

std::optional<std::string> decode_base64(std::string_view text) {
    // Padding is dropped only when it completes a group of four; any other '=' reaches `sextet`
    // and is refused.
    if (text.size() % 4 == 0 && text.ends_with("==")) text.remove_suffix(2);
    else if (text.size() % 4 == 0 && text.ends_with('=')) text.remove_suffix(1);
    // One character over a full group carries six bits, too few for a byte.
    if (text.size() % 4 == 1) return std::nullopt;

    std::string out;
    out.reserve(text.size() * 3 / 4);
    unsigned buffer = 0;
    int bits = 0;
    for (char c : text) {
        int value = sextet(c);
        if (value < 0) return std::nullopt;
        buffer = (buffer << 6) | static_cast<unsigned>(value);
        bits += 6;
        // For "QQ", 16 and 16 make 0x410: the top eight bits give 0x41, "A", and four zero bits
        // remain. "QR" leaves 0001 and is refused below.
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
        }
    }
    // Leftover bits must be zero, or two texts would decode to the same bytes.
    if ((buffer & ((1u << bits) - 1)) != 0) return std::nullopt;
    return out;
}

}  // namespace kestrelon
