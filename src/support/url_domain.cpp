// Domain to ASCII through ICU's UTS 46 processing, with the URL parser's lenient flags,
// for domains with a code point beyond ASCII; ASCII domains are only lower-cased.
#include <unicode/uidna.h>

#include "support/url_host.h"
#include "support/url_idna.h"
#include "support/url_percent_encoding.h"

namespace kestrelon::url_detail {
namespace {

// ICU's UTS 46 object is immutable once opened, so one instance serves every thread.
const UIDNA* uts46() {
    static const UIDNA* instance = [] {
        UErrorCode status = U_ZERO_ERROR;
        const UIDNA* idna = uidna_openUTS46(
            UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                UIDNA_NONTRANSITIONAL_TO_UNICODE,
            &status);
        return U_SUCCESS(status) ? idna : nullptr;
    }();
    return instance;
}

// The errors the URL parser does not treat as failures: it turns off the hyphen
// checks and the DNS length checks.
constexpr std::uint32_t kIgnoredErrors = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                         UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                         UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

// ICU 72 still maps U+1E9E (capital sharp s) to "ss"; UTS 46 has mapped it to U+00DF
// since Unicode 15.1, and non-transitional processing keeps that.
std::string_view with_small_sharp_s(std::string_view domain, std::string& storage) {
    constexpr std::string_view capital = "\xE1\xBA\x9E";
    if (domain.find(capital) == std::string_view::npos) return domain;
    storage.assign(domain);
    for (auto at = storage.find(capital); at != std::string::npos; at = storage.find(capital, at)) {
        storage.replace(at, capital.size(), "\xC3\x9F");
    }
    return storage;
}

}  // namespace

Result<std::string> domain_to_ascii(std::string_view domain) {
    std::string result;
    if (is_ascii(domain)) {
        result.resize(domain.size());
        for (std::size_t i = 0; i < domain.size(); ++i) result[i] = ascii_lower(domain[i]);
        if (result.empty()) return fail("invalid international domain name");
        return result;
    }
    const UIDNA* idna = uts46();
    if (idna == nullptr || domain.size() > 0x7fffffff) return fail("invalid international domain name");
    std::string storage;
    domain = with_small_sharp_s(domain, storage);
    result.resize(domain.size() * 2 + 64);
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        int32_t length = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()),
                                                result.data(), static_cast<int32_t>(result.size()), &info, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
            result.resize(static_cast<std::size_t>(length) + 1);
            continue;
        }
        if (U_FAILURE(status) || (info.errors & ~kIgnoredErrors) != 0) {
            return fail("invalid international domain name");
        }
        result.resize(static_cast<std::size_t>(length));
        break;
    }
    // ICU before 76 lets an "xn--" label through that decodes to one starting "xn--" again.
    if (result.empty() || !ace_labels_acceptable(result)) {
        return fail("invalid international domain name");
    }
    return result;
}

}  // namespace kestrelon::url_detail
