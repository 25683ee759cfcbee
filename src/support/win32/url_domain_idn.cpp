// Domain to ASCII on Windows, through the system's IDNA conversion (IdnToAscii), which
// maps and normalises as UTS 46 does: ICU is not part of every Windows installation this
// shell supports. ASCII domains are only lower-cased, as on Linux. The system sees the
// labels of other domains one at a time, with what it does differently from the URL
// rules made up around it: it maps the sharp s and final sigma away (transitional, as
// IDNA2003 did), refuses empty labels, passes "xn--" labels through unchecked, and
// leaves out the bidi rule.
#include <windows.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/url_host.h"
#include "support/url_idna.h"
#include "support/url_percent_encoding.h"

namespace kestrelon::url_detail {
namespace {

constexpr wchar_t kSharpS = L'\u00df';
constexpr wchar_t kFinalSigma = L'\u03c2';

bool is_label_separator(wchar_t c) { return c == L'.' || c == L'\u3002' || c == L'\uff0e' || c == L'\uff61'; }

bool has_joiner(std::wstring_view text) { return text.find_first_of(L"\u200c\u200d") != std::wstring_view::npos; }

std::wstring to_utf16(std::u32string_view text) {
    std::wstring out;
    for (char32_t c : text) {
        if (c >= 0x10000) {
            out.push_back(static_cast<wchar_t>(0xd800 + ((c - 0x10000) >> 10)));
            out.push_back(static_cast<wchar_t>(0xdc00 + ((c - 0x10000) & 0x3ff)));
        } else {
            out.push_back(static_cast<wchar_t>(c));
        }
    }
    return out;
}

// The system's conversion, lower-cased; none when it refuses or leaves non-ASCII behind.
std::optional<std::string> system_to_ascii(std::wstring_view text) {
    const int length = static_cast<int>(text.size());
    // Punycode takes at most about four characters for each one of a label, so the first
    // buffer nearly always fits; only a longer result asks the system for its size.
    std::wstring ascii(4 * text.size() + 16, L'\0');
    int ascii_length = IdnToAscii(0, text.data(), length, ascii.data(), static_cast<int>(ascii.size()));
    if (ascii_length <= 0 && GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
        ascii_length = IdnToAscii(0, text.data(), length, nullptr, 0);
        if (ascii_length <= 0) return std::nullopt;
        ascii.resize(static_cast<std::size_t>(ascii_length));
        ascii_length = IdnToAscii(0, text.data(), length, ascii.data(), ascii_length);
    }
    if (ascii_length <= 0) return std::nullopt;
    ascii.resize(static_cast<std::size_t>(ascii_length));
    std::string result;
    result.reserve(ascii.size());
    for (wchar_t c : ascii) {
        if (c >= 0x80) return std::nullopt;
        result.push_back(ascii_lower(static_cast<char>(c)));
    }
    return result;
}

// Letters the system keeps as they are, to stand in for the sharp s and final sigma
// while it converts; a pair the label itself holds is passed over.
constexpr std::array<std::array<wchar_t, 2>, 3> kStandIns = {{{L'\u00fe', L'\u00f0'}, {L'\u0138', L'\u0127'},
                                                              {L'\u014b', L'\u0167'}}};

// One international label through the system, non-transitionally. Mapping can make
// several labels of it (U+2488 becomes "1."), so the result can hold dots.
std::optional<std::string> label_to_ascii(std::wstring_view label) {
    if (label.find_first_of(L"\u00df\u03c2") == std::wstring_view::npos) return system_to_ascii(label);
    for (const auto& [sharp_s, final_sigma] : kStandIns) {
        std::wstring text(label);
        std::size_t stood_in = 0;
        for (wchar_t& c : text) {
            if (c == kSharpS || c == kFinalSigma) {
                c = c == kSharpS ? sharp_s : final_sigma;
                ++stood_in;
            }
        }
        auto ascii = system_to_ascii(text);
        if (!ascii) return std::nullopt;
        // Put them back, and count them: more than went in means the label held them too.
        std::string result;
        std::size_t put_back = 0;
        for (std::size_t start = 0; start <= ascii->size();) {
            std::size_t end = std::min(ascii->find('.', start), ascii->size());
            const std::string_view part = std::string_view(*ascii).substr(start, end - start);
            if (start > 0) result += '.';
            start = end + 1;
            if (!part.starts_with("xn--")) {
                result += part;
                continue;
            }
            auto decoded = punycode_decode(part.substr(4));
            if (!decoded) return std::nullopt;
            for (char32_t& c : *decoded) {
                if (c == static_cast<char32_t>(sharp_s) || c == static_cast<char32_t>(final_sigma)) {
                    c = c == static_cast<char32_t>(sharp_s) ? kSharpS : kFinalSigma;
                    ++put_back;
                }
            }
            auto encoded = punycode_encode(*decoded);
            if (!encoded) return std::nullopt;
            result += "xn--";
            result += *encoded;
        }
        if (put_back == stood_in) return result;
    }
    return std::nullopt;
}

// An "xn--" label the system did not make: it must decode, to an acceptable label that
// the conversion leaves as it is (one it would map, such as other case or compatibility
// forms, is no valid label), without joiners.
bool ace_label_valid(std::string_view label) {
    auto decoded = punycode_decode(label.substr(4));
    if (!decoded || !decoded_label_acceptable(*decoded)) return false;
    const std::wstring unicode = to_utf16(*decoded);
    if (has_joiner(unicode)) return false;
    auto again = label_to_ascii(unicode);
    return again && *again == label;
}

enum class Bidi { l, r, an, en, es, cs, et, on, bn, nsm, other };

Bidi bidi_class(char32_t c) {
    if (c >= 0x10000) {
        // The system classifies UTF-16 units only. The right-to-left scripts past the
        // first plane sit in these two ranges; the emoji and symbol blocks are neutral.
        if ((c >= 0x10800 && c <= 0x10fff) || (c >= 0x1e800 && c <= 0x1efff)) return Bidi::r;
        if (c >= 0x1f000 && c <= 0x1faff) return Bidi::on;
        return Bidi::l;
    }
    const auto unit = static_cast<wchar_t>(c);
    WORD type2 = 0;
    WORD type3 = 0;
    GetStringTypeW(CT_CTYPE2, &unit, 1, &type2);
    GetStringTypeW(CT_CTYPE3, &unit, 1, &type3);
    const bool nonspacing = (type3 & C3_NONSPACING) != 0;
    switch (type2) {
        case C2_LEFTTORIGHT: return Bidi::l;
        case C2_RIGHTTOLEFT: return Bidi::r;
        case C2_ARABICNUMBER: return Bidi::an;
        case C2_EUROPENUMBER: return Bidi::en;
        case C2_EUROPESEPARATOR: return Bidi::es;
        case C2_COMMONSEPARATOR: return Bidi::cs;
        case C2_EUROPETERMINATOR: return Bidi::et;
        case C2_OTHERNEUTRAL: return nonspacing ? Bidi::nsm : Bidi::on;
        case C2_NOTAPPLICABLE: return nonspacing ? Bidi::nsm : Bidi::bn;
        default: return Bidi::other;
    }
}

// RFC 5893's six conditions, for one label of a domain with a right-to-left label.
bool satisfies_bidi_rule(std::u32string_view label) {
    if (label.empty()) return true;
    const Bidi first = bidi_class(label.front());
    if (first != Bidi::l && first != Bidi::r) return false;
    const bool rtl = first == Bidi::r;
    bool en = false;
    bool an = false;
    Bidi last = first;
    for (char32_t c : label) {
        const Bidi type = bidi_class(c);
        switch (type) {
            case Bidi::r: case Bidi::an:
                if (!rtl) return false;
                break;
            case Bidi::l:
                if (rtl) return false;
                break;
            case Bidi::en: case Bidi::es: case Bidi::cs: case Bidi::et: case Bidi::on: case Bidi::bn: case Bidi::nsm:
                break;
            case Bidi::other:
                return false;
        }
        en = en || type == Bidi::en;
        an = an || type == Bidi::an;
        if (type != Bidi::nsm) last = type;
    }
    if (rtl) return (last == Bidi::r || last == Bidi::en || last == Bidi::an) && !(en && an);
    return last == Bidi::l || last == Bidi::en;
}

// The bidi rule over a converted domain: when any label is right-to-left, every label
// must keep it.
bool keeps_bidi_rule(std::string_view domain) {
    std::vector<std::u32string> labels;
    bool bidi_domain = false;
    for (std::size_t start = 0; start <= domain.size();) {
        std::size_t end = std::min(domain.find('.', start), domain.size());
        const std::string_view label = domain.substr(start, end - start);
        start = end + 1;
        std::u32string unicode;
        if (label.starts_with("xn--")) {
            unicode = punycode_decode(label.substr(4)).value_or(std::u32string());
        } else {
            unicode.assign(label.begin(), label.end());
        }
        for (char32_t c : unicode) {
            const Bidi type = bidi_class(c);
            bidi_domain = bidi_domain || type == Bidi::r || type == Bidi::an;
        }
        labels.push_back(std::move(unicode));
    }
    if (!bidi_domain) return true;
    for (const auto& label : labels) {
        if (!satisfies_bidi_rule(label)) return false;
    }
    return true;
}

}  // namespace

Result<std::string> domain_to_ascii(std::string_view domain) {
    if (is_ascii(domain)) {
        std::string result(domain.size(), '\0');
        for (std::size_t i = 0; i < domain.size(); ++i) result[i] = ascii_lower(domain[i]);
        if (result.empty()) return fail("invalid international domain name");
        return result;
    }
    int wide_length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, domain.data(), static_cast<int>(domain.size()),
                                          nullptr, 0);
    if (wide_length <= 0) return fail("invalid international domain name");
    std::wstring wide(static_cast<std::size_t>(wide_length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, domain.data(), static_cast<int>(domain.size()), wide.data(),
                        wide_length);
    // The system maps the joiners away; the URL rules refuse them outside the
    // scripts that need them, and without a table of those scripts we refuse them all.
    if (has_joiner(wide)) return fail("invalid international domain name");
    // UTS 46 maps U+1E9E (capital sharp s) to U+00DF since Unicode 15.1.
    for (wchar_t& c : wide) {
        if (c == L'\u1e9e') c = kSharpS;
    }
    std::string result;
    for (std::size_t start = 0; start <= wide.size();) {
        std::size_t end = start;
        while (end < wide.size() && !is_label_separator(wide[end])) ++end;
        const std::wstring_view label = std::wstring_view(wide).substr(start, end - start);
        if (start > 0) result += '.';
        start = end + 1;
        if (label.empty()) continue;
        bool ascii = true;
        for (wchar_t c : label) ascii = ascii && c < 0x80;
        if (!ascii) {
            auto converted = label_to_ascii(label);
            if (!converted) return fail("invalid international domain name");
            result += *converted;
            continue;
        }
        std::string lower(label.size(), '\0');
        for (std::size_t i = 0; i < label.size(); ++i) lower[i] = ascii_lower(static_cast<char>(label[i]));
        if (lower.starts_with("xn--") && !ace_label_valid(lower)) return fail("invalid international domain name");
        result += lower;
    }
    if (result.empty() || !keeps_bidi_rule(result)) return fail("invalid international domain name");
    return result;
}

}  // namespace kestrelon::url_detail
