#pragma once
// Percent-encoding and -decoding for the URL parser: the Standard's encode sets as
// byte tables, so a code point's UTF-8 bytes are encoded one by one.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kestrelon::url_detail {

enum class EncodeSet : std::uint8_t { c0_control, fragment, query, special_query, path, userinfo };

// One bit per set for each byte value; built in url_percent_encoding.cpp.
extern const std::array<std::uint8_t, 256> kEncodeSetTable;

// True when `byte` (one byte of a UTF-8 sequence) is encoded in `set`.
inline bool in_encode_set(unsigned char byte, EncodeSet set) {
    return (kEncodeSetTable[byte] >> static_cast<unsigned>(set)) & 1u;
}

// The runs of text that the parser copies as they are: each ends at a byte of its
// component's encode set or at one that ends or divides the component. A run of path
// segments goes on over "/" and stops at "." and "%" as well, so that no dot segment
// hides in it.
enum class Run : std::uint8_t {
    path,
    special_path,
    path_segments,
    special_path_segments,
    opaque_path,
    query,
    special_query,
    fragment,
};

// Appends `text` from `from` on, percent-encoded as `set` asks, up to the first byte that
// ends or divides the component for a run of kind `run`; returns that byte's index, or
// text.size().
std::size_t append_run(std::string& out, std::string_view text, std::size_t from, EncodeSet set, Run run);

// Appends `byte`, percent-encoded when the set asks for it.
void append_encoded(std::string& out, unsigned char byte, EncodeSet set);

// Appends every byte of `text` through `append_encoded`.
void append_encoded(std::string& out, std::string_view text, EncodeSet set);

// "%41" becomes "A"; a '%' not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view text);

inline bool is_ascii_alpha(char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
inline bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_ascii_hex_digit(char c) {
    return is_ascii_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
}
inline char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c | 0x20) : c; }

}  // namespace kestrelon::url_detail
