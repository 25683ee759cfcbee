#pragma once
// The one error shape of the shell: a single display text, never branched on.

#include <expected>
#include <string>
#include <utility>

namespace kestrelon {

struct Error {
    std::string text;
    bool operator==(const Error&) const = default;
};

template <typename T = void>
using Result = std::expected<T, Error>;

// `return fail("KESTRELON_ENGINE_FAILED");`
inline std::unexpected<Error> fail(std::string text) {
    return std::unexpected<Error>(Error{std::move(text)});
}

inline std::unexpected<Error> fail(Error error) {
    return std::unexpected<Error>(std::move(error));
}

}  // namespace kestrelon
