// IPv4 and IPv6 address parsing and serialisation as the URL Standard defines them,
// including the legacy IPv4 forms ("127.1", "0x7f.1", octal parts).
#include <optional>

#include "support/url_host.h"
#include "support/url_percent_encoding.h"

namespace kestrelon::url_detail {
namespace {

// Converts IPv4 and IPv6 host text to numbers and back to one canonical spelling. The IPv4 side
// splits on dots and lets the last part fill whatever bytes remain, while the check for a numeric
// last label reuses the same number parser. The IPv6 side fills eight 16-bit pieces from the left
// and moves the tail into place once the input is used up. No state outlives a call; bad text
// comes back as a failed Result.
constexpr std::uint64_t kTooBig = std::uint64_t{1} << 40;  // saturates long digit runs

// An IPv4 number: decimal, "0x" hex or leading-zero octal; "0x" alone is zero.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
    if (input.empty()) return std::nullopt;
    unsigned radix = 10;
    if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
        input.remove_prefix(2);
        radix = 16;
    } else if (input.size() >= 2 && input[0] == '0') {
        // A lone "0" stays decimal because of the size test. "010" becomes octal "10", which is 8,
        // and "08" fails the radix check below.
        input.remove_prefix(1);
        radix = 8;
    }
    std::uint64_t value = 0;
    for (char c : input) {
        unsigned digit;
        if (is_ascii_digit(c)) {
            digit = static_cast<unsigned>(c - '0');
        } else if (radix == 16 && is_ascii_hex_digit(c)) {
            digit = static_cast<unsigned>((c | 0x20) - 'a' + 10);
        } else {
            return std::nullopt;
        }
        if (digit >= radix) return std::nullopt;
        value = value * radix + digit;
        // Clamping after each digit keeps the next multiplication within 64 bits. A clamped value
        // stays above the largest limit in parse_ipv4, 2^32, so a long run is refused instead of
        // wrapping into a valid address.
        if (value > kTooBig) value = kTooBig;
    }
    return value;
}

}  // namespace

bool ends_in_a_number(std::string_view host) {
    if (!host.empty() && host.back() == '.') host.remove_suffix(1);
    auto dot = host.rfind('.');
    std::string_view last = dot == std::string_view::npos ? host : host.substr(dot + 1);
    if (!last.empty()) {
        // Plain digits count even where parse_ipv4_number would refuse them: "09" is bad octal,
        // yet a host ending in it still ends in a number.
        bool all_digits = true;
        for (char c : last) all_digits = all_digits && is_ascii_digit(c);
        if (all_digits) return true;
    }
    return parse_ipv4_number(last).has_value();
}

Result<std::uint32_t> parse_ipv4(std::string_view input) {
    std::array<std::uint64_t, 4> numbers{};
    std::size_t count = 0;
    // One final dot is allowed. A second leaves an empty part, which fails, as does empty input,
    // so count is at least 1 after the loop.
    if (!input.empty() && input.back() == '.') input.remove_suffix(1);
    std::size_t start = 0;
    while (true) {
        auto dot = input.find('.', start);
        auto part = input.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (count == 4) return fail("invalid IPv4 address");
        auto number = parse_ipv4_number(part);
        if (!number) return fail("invalid IPv4 address");
        numbers[count++] = *number;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    for (std::size_t i = 0; i + 1 < count; ++i) {
        if (numbers[i] > 255) return fail("invalid IPv4 address");
    }
    const std::uint64_t last = numbers[count - 1];
    // The last part covers all bytes the earlier ones leave. For "127.1" count is 2, the limit is
    // 2^24, and the sum is 1 + (127 << 24), or 127.0.0.1.
    if (last >= (std::uint64_t{1} << (8 * (5 - count)))) return fail("invalid IPv4 address");
    std::uint64_t address = last;
    for (std::size_t i = 0; i + 1 < count; ++i) address += numbers[i] << (8 * (3 - i));
    return static_cast<std::uint32_t>(address);
}

void serialize_ipv4(std::string& out, std::uint32_t address) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += std::to_string((address >> shift) & 0xff);
        if (shift != 0) out += '.';
    }
}

// Takes the text without its brackets. compress holds the index just after the "::", which itself
// counts as one zero piece.
Result<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view input) {
    std::array<std::uint16_t, 8> address{};
    std::size_t piece = 0;
    std::optional<std::size_t> compress;
    std::size_t p = 0;
    const std::size_t n = input.size();
    // Reading past the end gives NUL, so lookahead needs no bounds check of its own.
    auto at = [&](std::size_t i) { return i < n ? input[i] : '\0'; };
    auto invalid = [] { return fail("invalid IPv6 address"); };

    if (at(p) == ':') {
        if (at(p + 1) != ':') return invalid();
        p += 2;
        compress = ++piece;
    }
    while (p < n) {
        if (piece == 8) return invalid();
        // The colon after a piece was already consumed, so a colon here is the second of "::",
        // allowed once.
        if (input[p] == ':') {
            if (compress) return invalid();
            ++p;
            compress = ++piece;
            continue;
        }
        unsigned value = 0;
        std::size_t length = 0;
        while (length < 4 && p < n && is_ascii_hex_digit(input[p])) {
            char c = input[p];
            value = value * 16 + static_cast<unsigned>(is_ascii_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10);
            ++p;
            ++length;
        }
        if (at(p) == '.') {
            if (length == 0) return invalid();
            // The digits were read as hex; go back and read them as decimal. The IPv4 tail needs
            // two pieces, hence the limit of 6 below.
            p -= length;
            if (piece > 6) return invalid();
            int numbers_seen = 0;
            while (p < n) {
                std::optional<unsigned> ipv4_piece;
                if (numbers_seen > 0) {
                    if (input[p] == '.' && numbers_seen < 4) {
                        ++p;
                    } else {
                        return invalid();
                    }
                }
                if (!is_ascii_digit(at(p))) return invalid();
                while (p < n && is_ascii_digit(input[p])) {
                    unsigned number = static_cast<unsigned>(input[p] - '0');
                    if (!ipv4_piece) {
                        // A further digit after a leading zero is refused, so "01" fails here
                        // though parse_ipv4 takes it as octal.
                        ipv4_piece = number;
                    } else if (*ipv4_piece == 0) {
                        return invalid();
                    } else {
                        *ipv4_piece = *ipv4_piece * 10 + number;
                    }
                    if (*ipv4_piece > 255) return invalid();
                    ++p;
                }
                // Two decimal parts share a piece: 192 then 168 gives 0xC0 * 0x100 + 0xA8 =
                // 0xC0A8.
                address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) ++piece;
            }
            if (numbers_seen != 4) return invalid();
            break;
        }
        if (at(p) == ':') {
            ++p;
            // A single trailing colon is an error; in "1::" the second colon is still ahead, so it
            // passes.
            if (p >= n) return invalid();
        } else if (p < n) {
            return invalid();
        }
        address[piece++] = static_cast<std::uint16_t>(value);
    }
    if (compress) {
        // Moves the pieces after "::" to the end, last one first. "1::2" has compress 2 and piece
        // 3, so one swap takes the 2 from index 2 to index 7 and leaves zero behind.
        std::size_t swaps = piece - *compress;
        piece = 7;
        while (piece != 0 && swaps > 0) {
            std::swap(address[piece], address[*compress + swaps - 1]);
            --piece;
            --swaps;
        }
    } else if (piece != 8) {
        return invalid();
    }
    return address;
}

void serialize_ipv6(std::string& out, const std::array<std::uint16_t, 8>& address) {
    // The first longest run of two or more zero pieces is written as "::".
    std::optional<std::size_t> compress;
    // Starting at 1 excludes single zeros, and the strict comparison below keeps the first of
    // equal runs.
    std::size_t best = 1;
    for (std::size_t i = 0; i < 8;) {
        if (address[i] != 0) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < 8 && address[j] == 0) ++j;
        if (j - i > best) {
            best = j - i;
            compress = i;
        }
        i = j;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    out += '[';
    bool ignore_zero = false;
    for (std::size_t i = 0; i < 8; ++i) {
        if (ignore_zero && address[i] == 0) continue;
        ignore_zero = false;
        if (compress && *compress == i) {
            // After an earlier piece its own colon is already written, so one more completes the
            // "::".
            out += i == 0 ? "::" : ":";
            ignore_zero = true;
            continue;
        }
        unsigned v = address[i];
        bool started = false;
        for (int shift = 12; shift >= 0; shift -= 4) {
            unsigned digit = (v >> shift) & 0xf;
            // Leading zero digits are dropped, but the last is written regardless, so zero prints
            // as "0".
            if (digit != 0 || started || shift == 0) {
                out += kHex[digit];
                started = true;
            }
        }
        if (i != 7) out += ':';
    }
    out += ']';
}

}  // namespace kestrelon::url_detail
