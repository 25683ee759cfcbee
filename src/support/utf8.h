#pragma once
// UTF-8 well-formedness, as the Unicode Standard's table of well-formed byte sequences
// has it: no overlong forms, no surrogates, nothing past U+10FFFF.

#include <cstddef>
#include <string_view>

namespace kestrelon {

// The length of the well-formed sequence that starts at `text[at]` (1 for ASCII), or 0
// when none starts there.
std::size_t utf8_sequence_length(std::string_view text, std::size_t at);

// True when all of `text` is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

}  // namespace kestrelon
