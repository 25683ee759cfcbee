#include "support/url_percent_encoding.h"

#include <array>

namespace kestrelon::url_detail {
namespace {

// One bit per set: the sets nest, so each table entry says which sets hold the byte.
constexpr std::uint8_t bit(EncodeSet set) { return static_cast<std::uint8_t>(1u << static_cast<unsigned>(set)); }

constexpr std::array<std::uint8_t, 256> make_table() {
    std::array<std::uint8_t, 256> table{};
    const std::uint8_t all = bit(EncodeSet::c0_control) | bit(EncodeSet::fragment) | bit(EncodeSet::query) |
                             bit(EncodeSet::special_query) | bit(EncodeSet::path) | bit(EncodeSet::userinfo);
    for (unsigned b = 0; b < 0x20; ++b) table[b] = all;
    for (unsigned b = 0x7f; b < 0x100; ++b) table[b] = all;
    auto add = [&](char c, std::uint8_t sets) { table[static_cast<unsigned char>(c)] |= sets; };
    const std::uint8_t from_fragment = all & static_cast<std::uint8_t>(~bit(EncodeSet::c0_control));
    const std::uint8_t query_and_up = bit(EncodeSet::query) | bit(EncodeSet::special_query) |
                                      bit(EncodeSet::path) | bit(EncodeSet::userinfo);
    const std::uint8_t path_and_up = bit(EncodeSet::path) | bit(EncodeSet::userinfo);
    const std::uint8_t userinfo = bit(EncodeSet::userinfo);
    // The fragment set: C0 controls, space, ", <, >, `.
    for (char c : {' ', '"', '<', '>'}) add(c, from_fragment);
    add('`', bit(EncodeSet::fragment) | path_and_up);
    // The query set: C0 controls, space, ", #, <, >; the special-query set adds '.
    add('#', query_and_up);
    add('\'', bit(EncodeSet::special_query));
    // The path set: the query set and ?, ^, `, {, }.
    for (char c : {'?', '^', '{', '}'}) add(c, path_and_up);
    // The userinfo set: the path set and /, :, ;, =, @, [ to ], |.
    for (char c : {'/', ':', ';', '=', '@', '[', '\\', ']', '|'}) add(c, userinfo);
    return table;
}

constexpr char kHex[] = "0123456789ABCDEF";

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = static_cast<char>(c | 0x20);
    return c - 'a' + 10;
}

}  // namespace

const std::array<std::uint8_t, 256> kEncodeSetTable = make_table();

void append_encoded(std::string& out, unsigned char byte, EncodeSet set) {
    if (in_encode_set(byte, set)) {
        out += '%';
        out += kHex[byte >> 4];
        out += kHex[byte & 0xf];
    } else {
        out += static_cast<char>(byte);
    }
}

void append_encoded(std::string& out, std::string_view text, EncodeSet set) {
    for (char c : text) append_encoded(out, static_cast<unsigned char>(c), set);
}

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && is_ascii_hex_digit(text[i + 1]) && is_ascii_hex_digit(text[i + 2])) {
            out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace kestrelon::url_detail
