#include "support/json_scan.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <vector>

#include "support/utf8.h"

namespace kestrelon {
namespace {

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

// A nonzero result when some byte of `word` is zero. A borrow can mark bytes above a
// zero byte too, which does not matter for "is there any".
constexpr std::uint64_t zero_bytes(std::uint64_t word) { return (word - kOnes) & ~word & kHighBits; }

// True when one of the eight bytes ends the plain run of a string: a quote, a
// backslash, a control character, or a byte of a multi-byte sequence.
bool ends_plain_run(const char* at) {
    std::uint64_t word;
    std::memcpy(&word, at, sizeof word);
    const std::uint64_t control = (word - kOnes * 0x20) & ~word & kHighBits;
    return (zero_bytes(word ^ (kOnes * '"')) | zero_bytes(word ^ (kOnes * '\\')) | control | (word & kHighBits)) != 0;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

const char* skip_whitespace(const char* p, const char* end) {
    while (p != end && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t')) ++p;
    return p;
}

// The value of four hex digits at `p`, or -1.
long hex4(const char* p, const char* end) {
    if (end - p < 4) return -1;
    long value = 0;
    for (int i = 0; i < 4; ++i) {
        const char c = p[i];
        int digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') {
            digit = (c | 0x20) - 'a' + 10;
        } else {
            return -1;
        }
        value = value * 16 + digit;
    }
    return value;
}

// One escape, `p` just past its backslash: the position after it and the code point it
// stands for (a surrogate pair read as one), or nullptr for an escape the reader refuses.
const char* read_escape(const char* p, const char* end, char32_t& code_point) {
    if (p == end) return nullptr;
    switch (*p) {
        case '"': code_point = '"'; return p + 1;
        case '\\': code_point = '\\'; return p + 1;
        case '/': code_point = '/'; return p + 1;
        case 'b': code_point = '\b'; return p + 1;
        case 'f': code_point = '\f'; return p + 1;
        case 'n': code_point = '\n'; return p + 1;
        case 'r': code_point = '\r'; return p + 1;
        case 't': code_point = '\t'; return p + 1;
        case 'u': break;
        default: return nullptr;
    }
    const long unit = hex4(p + 1, end);
    if (unit < 0) return nullptr;
    p += 5;
    if (unit >= 0xDC00 && unit <= 0xDFFF) return nullptr;  // a low surrogate alone
    if (unit < 0xD800 || unit > 0xDBFF) {
        code_point = static_cast<char32_t>(unit);
        return p;
    }
    // A high surrogate must be followed by an escaped low one.
    if (end - p < 2 || p[0] != '\\' || p[1] != 'u') return nullptr;
    const long low = hex4(p + 2, end);
    if (low < 0xDC00 || low > 0xDFFF) return nullptr;
    code_point = static_cast<char32_t>(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
    return p + 6;
}

// A string's body, `p` just past its opening quote: the position after the closing
// quote, or nullptr when the reader would refuse it. `escaped` tells whether the body
// differs from its value.
const char* skip_string(const char* p, const char* end, bool& escaped) {
    for (;;) {
        while (end - p >= 8 && !ends_plain_run(p)) p += 8;
        if (p == end) return nullptr;
        const auto c = static_cast<unsigned char>(*p);
        if (c == '"') return p + 1;
        if (c == '\\') {
            escaped = true;
            char32_t ignored;
            p = read_escape(p + 1, end, ignored);
            if (p == nullptr) return nullptr;
        } else if (c < 0x20) {
            return nullptr;
        } else if (c < 0x80) {
            ++p;
        } else {
            const std::size_t length = utf8_sequence_length(std::string_view(p, static_cast<std::size_t>(end - p)), 0);
            if (length == 0) return nullptr;
            p += length;
        }
    }
}

// Whether the value of a string body, already checked by skip_string, is `expected`.
bool string_value_is(std::string_view body, std::string_view expected) {
    const char* p = body.data();
    const char* const end = p + body.size();
    std::size_t matched = 0;
    while (p != end) {
        if (*p != '\\') {
            if (matched == expected.size() || expected[matched] != *p) return false;
            ++matched;
            ++p;
            continue;
        }
        char32_t code_point = 0;
        p = read_escape(p + 1, end, code_point);
        // Only ASCII is ever compared here; anything else cannot match.
        if (p == nullptr || code_point >= 0x80) return false;
        if (matched == expected.size() || expected[matched] != static_cast<char>(code_point)) return false;
        ++matched;
    }
    return matched == expected.size();
}

// A number, `p` at its first character: the position after it, or nullptr when it is
// no JSON number or one the reader refuses because it overflows a double.
const char* skip_number(const char* p, const char* end) {
    const char* const start = p;
    if (*p == '-') ++p;
    if (p == end || !is_digit(*p)) return nullptr;
    const char* const whole = p;
    if (*p == '0') {
        ++p;
    } else {
        while (p != end && is_digit(*p)) ++p;
    }
    const auto whole_digits = static_cast<std::int64_t>(p - whole);
    bool zero = *whole == '0';
    std::int64_t fraction_zeros = 0;  // before its first other digit
    if (p != end && *p == '.') {
        const char* const fraction = ++p;
        while (p != end && is_digit(*p)) ++p;
        if (p == fraction) return nullptr;
        if (zero) {
            const char* first = fraction;
            while (first != p && *first == '0') ++first;
            zero = first == p;
            fraction_zeros = first - fraction;
        }
    }
    // Past 10^15 the exponent outweighs any count of digits a text in memory can hold.
    constexpr std::int64_t exponent_cap = 1'000'000'000'000'000;
    std::int64_t exponent = 0;
    if (p != end && (*p == 'e' || *p == 'E')) {
        ++p;
        bool negative = false;
        if (p != end && (*p == '+' || *p == '-')) negative = *p++ == '-';
        const char* const digits = p;
        for (; p != end && is_digit(*p); ++p) {
            if (exponent < exponent_cap) exponent = exponent * 10 + (*p - '0');
        }
        if (p == digits) return nullptr;
        if (negative) exponent = -exponent;
    }
    if (zero) return p;
    // The power of ten of the first significant digit: below 308 the value fits, above
    // it is infinite; at 308 only the conversion itself can tell.
    const std::int64_t magnitude = (*whole != '0' ? whole_digits - 1 : -(fraction_zeros + 1)) + exponent;
    if (magnitude < 308) return p;
    if (magnitude > 308) return nullptr;
    double value;
    const auto converted = std::from_chars(start, p, value);
    return converted.ec == std::errc() && converted.ptr == p ? p : nullptr;
}

const char* skip_literal(const char* p, const char* end, std::string_view literal) {
    if (static_cast<std::size_t>(end - p) < literal.size() || std::memcmp(p, literal.data(), literal.size()) != 0) {
        return nullptr;
    }
    return p + literal.size();
}

// Whether each open container is an object or an array, innermost last.
class Nesting {
public:
    std::size_t depth() const { return depth_; }
    void push(bool object) {
        if (depth_ < kNear) {
            const std::uint64_t bit = std::uint64_t{1} << (depth_ % 64);
            near_[depth_ / 64] = object ? near_[depth_ / 64] | bit : near_[depth_ / 64] & ~bit;
        } else {
            far_.push_back(object);
        }
        ++depth_;
    }
    void pop() {
        --depth_;
        if (depth_ >= kNear) far_.pop_back();
    }
    bool in_object() const {
        const std::size_t top = depth_ - 1;
        return top < kNear ? ((near_[top / 64] >> (top % 64)) & 1) != 0 : far_.back();
    }

private:
    static constexpr std::size_t kNear = 1024;
    std::array<std::uint64_t, kNear / 64> near_{};
    std::vector<bool> far_;
    std::size_t depth_ = 0;
};

// A member's key and its colon, `p` at the key's quote: the position of its value, or
// nullptr. With `name` given, `is_name` tells whether the key is that name.
const char* read_key(const char* p, const char* end, const std::string_view* name, bool& is_name) {
    if (p == end || *p != '"') return nullptr;
    bool escaped = false;
    const char* const body = p + 1;
    p = skip_string(body, end, escaped);
    if (p == nullptr) return nullptr;
    if (name != nullptr) {
        const std::string_view key(body, static_cast<std::size_t>(p - 1 - body));
        is_name = escaped ? string_value_is(key, *name) : key == *name;
    }
    p = skip_whitespace(p, end);
    if (p == end || *p != ':') return nullptr;
    return skip_whitespace(p + 1, end);
}

}  // namespace

bool json_object_member_is(std::string_view text, std::string_view name, std::string_view value) {
    const char* const end = text.data() + text.size();
    const char* p = skip_whitespace(text.data(), end);
    if (p == end || *p != '{') return false;
    Nesting nesting;
    bool key_is_name = false;  // of the last key read in the outermost object
    bool found = false;        // the last member called `name` is the string `value`
    for (;;) {
        // At the start of a value.
        if (p == end) return false;
        const bool named = nesting.depth() == 1 && key_is_name;
        if (named) found = false;
        switch (*p) {
            case '{':
            case '[': {
                const bool object = *p == '{';
                nesting.push(object);
                p = skip_whitespace(p + 1, end);
                if (p != end && *p == (object ? '}' : ']')) {
                    nesting.pop();
                    ++p;
                    break;
                }
                if (object) {
                    p = read_key(p, end, nesting.depth() == 1 ? &name : nullptr, key_is_name);
                    if (p == nullptr) return false;
                }
                continue;
            }
            case '"': {
                bool escaped = false;
                const char* const body = p + 1;
                p = skip_string(body, end, escaped);
                if (p == nullptr) return false;
                if (named) {
                    const std::string_view string(body, static_cast<std::size_t>(p - 1 - body));
                    found = escaped ? string_value_is(string, value) : string == value;
                }
                break;
            }
            case 't': p = skip_literal(p, end, "true"); break;
            case 'f': p = skip_literal(p, end, "false"); break;
            case 'n': p = skip_literal(p, end, "null"); break;
            default: p = skip_number(p, end); break;
        }
        if (p == nullptr) return false;
        // After a value: close what it ends, then on to the next element.
        for (;;) {
            p = skip_whitespace(p, end);
            if (nesting.depth() == 0) return p == end && found;
            if (p == end) return false;
            if (*p == ',') {
                p = skip_whitespace(p + 1, end);
                if (nesting.in_object()) {
                    p = read_key(p, end, nesting.depth() == 1 ? &name : nullptr, key_is_name);
                    if (p == nullptr) return false;
                }
                break;
            }
            if (*p != (nesting.in_object() ? '}' : ']')) return false;
            nesting.pop();
            ++p;
        }
    }
}

}  // namespace kestrelon
