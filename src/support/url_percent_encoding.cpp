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

constexpr std::array<std::uint8_t, 256> kTable = make_table();

// One bit per kind of run for each byte value.
constexpr std::uint8_t run_bit(Run run) { return static_cast<std::uint8_t>(1u << static_cast<unsigned>(run)); }

// Where each kind of run must stop: at the bytes that end or divide its component.
constexpr std::array<std::uint8_t, 256> make_run_stops() {
    std::array<std::uint8_t, 256> stops{};
    for (unsigned b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        const bool ends_path = c == '?' || c == '#';
        const bool segment_care = c == '.' || c == '%';
        std::uint8_t bits = 0;
        if (ends_path || c == '/') bits |= run_bit(Run::path);
        if (ends_path || c == '/' || c == '\\') bits |= run_bit(Run::special_path);
        if (ends_path || segment_care) bits |= run_bit(Run::path_segments);
        if (ends_path || segment_care || c == '\\') bits |= run_bit(Run::special_path_segments);
        if (ends_path) bits |= run_bit(Run::opaque_path);
        if (c == '#') bits |= run_bit(Run::query) | run_bit(Run::special_query);
        stops[b] = bits;
    }
    return stops;
}

constexpr std::array<std::uint8_t, 256> kRunStops = make_run_stops();

// Where the plain part of each kind of run ends: at a stop, or at a byte to encode.
constexpr std::array<std::uint8_t, 256> make_plain_ends() {
    constexpr EncodeSet sets[] = {EncodeSet::path, EncodeSet::path, EncodeSet::path, EncodeSet::path,
                                  EncodeSet::c0_control, EncodeSet::query, EncodeSet::special_query,
                                  EncodeSet::fragment};
    std::array<std::uint8_t, 256> ends = kRunStops;
    for (unsigned b = 0; b < 256; ++b) {
        for (unsigned run = 0; run < 8; ++run) {
            if ((kTable[b] >> static_cast<unsigned>(sets[run])) & 1u) ends[b] |= static_cast<std::uint8_t>(1u << run);
        }
    }
    return ends;
}

constexpr std::array<std::uint8_t, 256> kPlainEnds = make_plain_ends();

// The first byte at or after `from` that is no plain byte of a run of kind `bit`.
std::size_t plain_end(const unsigned char* bytes, std::size_t size, std::size_t from, std::uint8_t bit) {
    std::size_t i = from;
    // Most text is long and plain: look at eight bytes a step.
    while (size - i >= 8 && ((kPlainEnds[bytes[i]] | kPlainEnds[bytes[i + 1]] | kPlainEnds[bytes[i + 2]] |
                              kPlainEnds[bytes[i + 3]] | kPlainEnds[bytes[i + 4]] | kPlainEnds[bytes[i + 5]] |
                              kPlainEnds[bytes[i + 6]] | kPlainEnds[bytes[i + 7]]) &
                             bit) == 0) {
        i += 8;
    }
    while (i < size && (kPlainEnds[bytes[i]] & bit) == 0) ++i;
    return i;
}

constexpr char kHex[] = "0123456789ABCDEF";

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = static_cast<char>(c | 0x20);
    return c - 'a' + 10;
}

}  // namespace

const std::array<std::uint8_t, 256> kEncodeSetTable = kTable;

std::size_t append_run(std::string& out, std::string_view text, std::size_t from, EncodeSet set, Run run) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::uint8_t bit = run_bit(run);
    std::size_t i = from;
    for (;;) {
        const std::size_t end = plain_end(bytes, text.size(), i, bit);
        out.append(text.data() + i, end - i);
        if (end == text.size() || (kRunStops[bytes[end]] & bit) != 0) return end;
        append_encoded(out, bytes[end], set);
        i = end + 1;
    }
}

void append_encoded(std::string& out, unsigned char byte, EncodeSet set) {
    if (in_encode_set(byte, set)) {
        const char encoded[3] = {'%', kHex[byte >> 4], kHex[byte & 0xf]};
        out.append(encoded, 3);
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
