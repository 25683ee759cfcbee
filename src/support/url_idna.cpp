/*
 * Converts single labels between code points and Punycode, without the "xn--" prefix, and checks
 * text for ASCII and decoded labels for acceptability. Decoder and encoder step through the same
 * state, a code point n, a running delta and a bias, and must adapt the bias from the same values,
 * or they would disagree on where each number ends. Invalid or overflowing input gives nullopt,
 * never a partial result.
 */
#include "support/url_idna.h"

#include <cstdint>
#include <cstring>
#include <limits>

namespace kestrelon::url_detail {
namespace {

// RFC 3492's parameters for Punycode.
constexpr std::uint32_t kBase = 36;
constexpr std::uint32_t kTMin = 1;
constexpr std::uint32_t kTMax = 26;
constexpr std::uint32_t kSkew = 38;
constexpr std::uint32_t kDamp = 700;
constexpr std::uint32_t kInitialBias = 72;
constexpr std::uint32_t kInitialN = 128;

// Picks the bias for the next number from the size of the last. The loop divides by 35 until delta
// is at most 455, adding 36 each time. A first delta of 745 with 6 points shrinks to 1, and 36 * 1
// / 39 gives a bias of 0.
std::uint32_t adapt(std::uint32_t delta, std::uint32_t points, bool first) {
    delta = first ? delta / kDamp : delta / 2;
    delta += delta / points;
    std::uint32_t k = 0;
    while (delta > ((kBase - kTMin) * kTMax) / 2) {
        delta /= kBase - kTMin;
        k += kBase;
    }
    return k + (kBase - kTMin + 1) * delta / (delta + kSkew);
}

// A digit's value, or kBase when the byte is no digit.
std::uint32_t digit_value(char c) {
    if (c >= '0' && c <= '9') return static_cast<std::uint32_t>(c - '0') + 26;
    if (c >= 'a' && c <= 'z') return static_cast<std::uint32_t>(c - 'a');
    if (c >= 'A' && c <= 'Z') return static_cast<std::uint32_t>(c - 'A');
    return kBase;
}

char encode_digit(std::uint32_t d) { return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26)); }

}  // namespace

bool is_ascii(std::string_view text) {
    std::size_t i = 0;
    // Tests the top bit of eight bytes at once; memcpy keeps the read valid at any alignment.
    for (; text.size() - i >= 8; i += 8) {
        std::uint64_t chunk;
        std::memcpy(&chunk, text.data() + i, sizeof chunk);
        if ((chunk & 0x8080808080808080ULL) != 0) return false;
    }
    for (; i < text.size(); ++i) {
        if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
    }
    return true;
}

std::optional<std::u32string> punycode_decode(std::string_view encoded) {
    std::u32string output;
    std::size_t in = 0;
    // The basic code points come before the last '-'; a leading '-' with none before it
    // is read as a digit, and fails.
    if (auto delimiter = encoded.rfind('-'); delimiter != std::string_view::npos && delimiter > 0) {
        for (std::size_t i = 0; i < delimiter; ++i) {
            if (static_cast<unsigned char>(encoded[i]) >= 0x80) return std::nullopt;
            output += static_cast<char32_t>(encoded[i]);
        }
        in = delimiter + 1;
    }
    constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
    std::uint32_t n = kInitialN;
    std::uint32_t i = 0;
    std::uint32_t bias = kInitialBias;
    while (in < encoded.size()) {
        const std::uint32_t old_i = i;
        std::uint32_t w = 1;
        for (std::uint32_t k = kBase;; k += kBase) {
            if (in >= encoded.size()) return std::nullopt;
            const std::uint32_t digit = digit_value(encoded[in++]);
            // Dividing instead of multiplying tests that i + digit * w fits before it is computed.
            if (digit >= kBase || digit > (kMax - i) / w) return std::nullopt;
            i += digit * w;
            // The threshold is k - bias held between 1 and 26; a digit below it is the number's
            // last.
            const std::uint32_t t = k <= bias ? kTMin : k >= bias + kTMax ? kTMax : k - bias;
            if (digit < t) break;
            if (w > kMax / (kBase - t)) return std::nullopt;
            w *= kBase - t;
        }
        const auto points = static_cast<std::uint32_t>(output.size() + 1);
        bias = adapt(i - old_i, points, old_i == 0);
        if (i / points > kMax - n) return std::nullopt;
        // i counts positions across successive code points, so the quotient moves n on and the
        // remainder is where to insert. For "bcher-kva" i is 745 with 6 points: n becomes 128 +
        // 124 = 252 and the position 1, giving "bücher".
        n += i / points;
        i %= points;
        if (n > 0x10ffff || (n >= 0xd800 && n <= 0xdfff)) return std::nullopt;
        output.insert(output.begin() + i, static_cast<char32_t>(n));
        // The next number counts from just after the inserted character.
        ++i;
    }
    return output;
}

std::optional<std::string> punycode_encode(std::u32string_view label) {
    std::string output;
    for (char32_t c : label) {
        if (c < 0x80) output += static_cast<char>(c);
    }
    const auto basic = static_cast<std::uint32_t>(output.size());
    if (basic > 0) output += '-';
    constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
    std::uint32_t n = kInitialN;
    std::uint32_t delta = 0;
    std::uint32_t bias = kInitialBias;
    for (std::uint32_t handled = basic; handled < label.size();) {
        // Finds the smallest code point not yet written, as code points are encoded in rising
        // order.
        std::uint32_t next = kMax;
        for (char32_t c : label) {
            if (c >= n && c < next) next = c;
        }
        if (next - n > (kMax - delta) / (handled + 1)) return std::nullopt;
        // Each code point value passed over costs one step for every possible position. For
        // "bücher" that is 124 * 6 = 744, and the 'b' before the 'ü' makes it 745.
        delta += (next - n) * (handled + 1);
        n = next;
        for (char32_t c : label) {
            if (c < n && ++delta == 0) return std::nullopt;
            if (c != n) continue;
            std::uint32_t q = delta;
            for (std::uint32_t k = kBase;; k += kBase) {
                const std::uint32_t t = k <= bias ? kTMin : k >= bias + kTMax ? kTMax : k - bias;
                if (q < t) break;
                output += encode_digit(t + (q - t) % (kBase - t));
                q = (q - t) / (kBase - t);
            }
            output += encode_digit(q);
            bias = adapt(delta, handled + 1, handled == basic);
            delta = 0;
            ++handled;
        }
        ++delta;
        ++n;
    }
    return output;
}

// Refuses labels that had no need of Punycode: "abc-" decodes to plain "abc".
bool decoded_label_acceptable(std::u32string_view decoded) {
    bool ascii_only = true;
    for (char32_t c : decoded) {
        if (c >= 0x80) ascii_only = false;
    }
    return !decoded.empty() && !ascii_only && !decoded.starts_with(U"xn--");
}

}  // namespace kestrelon::url_detail
