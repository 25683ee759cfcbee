// Domain to ASCII, label by label, against ICU's own whole-domain conversion.
//
// Input: the domain's bytes, as the host parser hands them over (percent-decoded).
//
// Checked: the product maps the domain once and converts it a label at a time, with the
// bidi rule held over the whole domain by its own code; the reference makes one call of
// ICU's uidna_nameToASCII_UTF8 on the whole domain (slow for many labels, but ICU's own
// reading of UTS 46), with the same additions the product makes for ICU 72 (U+1E9E as
// "ß", "xn--" labels that decode to nothing, to ASCII alone or to "xn--…" refused) and
// the same ASCII rule. Both must refuse the same domains and give the same text.

#include <unicode/uidna.h>

#include <cstdint>
#include <optional>
#include <string>

#include "fuzz_check.h"
#include "support/url_host.h"
#include "support/url_idna.h"

using namespace kestrelon;

namespace {

const UIDNA* whole_domain_uts46() {
    static const UIDNA* instance = [] {
        UErrorCode status = U_ZERO_ERROR;
        const UIDNA* idna = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                                                UIDNA_NONTRANSITIONAL_TO_UNICODE,
                                            &status);
        FUZZ_CHECK(U_SUCCESS(status), "no UTS 46");
        return idna;
    }();
    return instance;
}

std::optional<std::string> reference_domain_to_ascii(std::string domain) {
    if (url_detail::is_ascii(domain)) {
        for (char& c : domain) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c | 0x20 : c);
        return domain.empty() ? std::nullopt : std::optional(domain);
    }
    for (auto at = domain.find("\xE1\xBA\x9E"); at != std::string::npos; at = domain.find("\xE1\xBA\x9E", at)) {
        domain.replace(at, 3, "\xC3\x9F");
    }
    constexpr std::uint32_t ignored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                      UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                      UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
    std::string out(domain.size() * 8 + 64, '\0');
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const int32_t length = uidna_nameToASCII_UTF8(whole_domain_uts46(), domain.data(), static_cast<int32_t>(domain.size()),
                                                  out.data(), static_cast<int32_t>(out.size()), &info, &status);
    FUZZ_CHECK(status != U_BUFFER_OVERFLOW_ERROR, "reference buffer too small");
    if (U_FAILURE(status) || (info.errors & ~ignored) != 0) return std::nullopt;
    out.resize(static_cast<std::size_t>(length));
    if (out.empty()) return std::nullopt;
    for (std::size_t start = 0; start <= out.size();) {
        std::size_t end = std::min(out.find('.', start), out.size());
        const std::string_view label = std::string_view(out).substr(start, end - start);
        start = end + 1;
        if (!label.starts_with("xn--")) continue;
        auto decoded = url_detail::punycode_decode(label.substr(4));
        if (!decoded || !url_detail::decoded_label_acceptable(*decoded)) return std::nullopt;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string domain(reinterpret_cast<const char*>(data), size);
    auto ours = url_detail::domain_to_ascii(domain);
    auto expected = reference_domain_to_ascii(domain);
    FUZZ_CHECK(ours.has_value() == expected.has_value(),
               fuzz::show(domain) + (ours ? " gave " + fuzz::show(*ours) : std::string(" refused")) + ", ICU " +
                   (expected ? fuzz::show(*expected) : std::string("refused")));
    if (ours) FUZZ_CHECK(*ours == *expected, fuzz::show(domain) + ": " + fuzz::show(*ours) + " vs " + fuzz::show(*expected));
    return 0;
}
