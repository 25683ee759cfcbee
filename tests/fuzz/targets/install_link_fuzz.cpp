// Install links: the validator against a second, deliberately plain reading of the
// byte rules, on the whole input as one argument and on the input cut into an
// argument vector at its NUL bytes.

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "links/install_link.h"
#include "links/launch_arguments.h"

using namespace kestrelon;

namespace {

// The rules spelt out one by one: the 20-byte lower-case prefix, then 1 to 64 id
// bytes from a-z, 0-9, "-", "." and "_", the first a letter or a digit.
bool reference_install_link(const std::string& text) {
    const std::string prefix = "kestrelon://install/";
    if (text.size() < 21 || text.size() > 84) return false;
    if (text.compare(0, prefix.size(), prefix) != 0) return false;
    for (std::size_t i = prefix.size(); i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        bool lower = c >= 'a' && c <= 'z';
        bool digit = c >= '0' && c <= '9';
        bool mark = c == '-' || c == '.' || c == '_';
        if (i == prefix.size() ? !(lower || digit) : !(lower || digit || mark)) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string input(reinterpret_cast<const char*>(data), size);
    FUZZ_CHECK(is_install_link(input) == reference_install_link(input), fuzz::show(input));

    // An argument vector: the program path, then the NUL-separated pieces.
    std::vector<std::string> arguments{"/opt/kestrelon/kestrelon"};
    std::size_t start = 0;
    for (;;) {
        std::size_t end = input.find('\0', start);
        arguments.push_back(input.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    bool expected = arguments.size() == 2 && reference_install_link(arguments[1]);
    FUZZ_CHECK(is_install_link_launch(arguments) == expected, fuzz::show(input));
    return 0;
}
