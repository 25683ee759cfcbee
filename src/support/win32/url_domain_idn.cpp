// Domain to ASCII on Windows, through the system's IDNA conversion (IdnToAscii), which
// applies the UTS 46 mapping from Windows 8 on. ICU is not part of every Windows
// installation this shell supports, so the ASCII fast path is shared with the ICU
// version and only international names reach the system.
#include <windows.h>

#include "support/url_host.h"
#include "support/url_percent_encoding.h"

namespace kestrelon::url_detail {
namespace {

bool is_plain_ascii(std::string_view domain) {
    for (std::size_t i = 0; i < domain.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(domain[i]);
        if (c >= 0x80) return false;
        if ((i == 0 || domain[i - 1] == '.') && domain.size() - i >= 4 && (c | 0x20) == 'x' &&
            (domain[i + 1] | 0x20) == 'n' && domain[i + 2] == '-' && domain[i + 3] == '-') {
            return false;
        }
    }
    return true;
}

}  // namespace

Result<std::string> domain_to_ascii(std::string_view domain) {
    std::string result;
    if (is_plain_ascii(domain)) {
        result.resize(domain.size());
        for (std::size_t i = 0; i < domain.size(); ++i) result[i] = ascii_lower(domain[i]);
    } else {
        int wide_length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, domain.data(), static_cast<int>(domain.size()),
                                              nullptr, 0);
        if (wide_length <= 0) return fail("invalid international domain name");
        std::wstring wide(static_cast<std::size_t>(wide_length), L'\0');
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, domain.data(), static_cast<int>(domain.size()), wide.data(),
                            wide_length);
        // The system maps the joiners away; the URL rules refuse them outside the
        // scripts that need them, and without a table of those scripts we refuse them all.
        if (wide.find_first_of(L"\u200c\u200d") != std::wstring::npos) return fail("invalid international domain name");
        int ascii_length = IdnToAscii(0, wide.data(), wide_length, nullptr, 0);
        if (ascii_length <= 0) return fail("invalid international domain name");
        std::wstring ascii(static_cast<std::size_t>(ascii_length), L'\0');
        IdnToAscii(0, wide.data(), wide_length, ascii.data(), ascii_length);
        result.reserve(ascii.size());
        for (wchar_t c : ascii) {
            if (c >= 0x80) return fail("invalid international domain name");
            result.push_back(ascii_lower(static_cast<char>(c)));
        }
    }
    if (result.empty()) return fail("invalid international domain name");
    // IdnToAscii passes "xn--" labels through unchecked; they must decode.
    if (!is_plain_ascii(result)) {
        std::wstring wide(result.begin(), result.end());
        if (IdnToUnicode(0, wide.data(), static_cast<int>(wide.size()), nullptr, 0) <= 0) {
            return fail("invalid international domain name");
        }
    }
    return result;
}

}  // namespace kestrelon::url_detail
