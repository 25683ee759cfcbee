// Domain to ASCII through ICU's UTS 46 processing, with the URL parser's lenient flags,
// for domains with a code point beyond ASCII; ASCII domains are only lower-cased.
//
// ICU's whole-domain call replaces each label inside one buffer, moving the rest of the
// domain every time, so its cost grows with the square of the labels. UTS 46 maps the
// whole domain first and then treats each label on its own, bar one rule, so the same is
// done here in one pass: the mapping of the whole domain, then ICU's label call on each
// label that needs it, appended to one result, and the bidi rule over the domain.
#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/uidna.h>

#include <cstdint>
#include <limits>

#include "support/url_host.h"
#include "support/url_idna.h"
#include "support/url_percent_encoding.h"
#include "support/utf8.h"

namespace kestrelon::url_detail {
namespace {

struct Uts46 {
    const UIDNA* labels = nullptr;                // the checks and Punycode, label by label
    const icu::Normalizer2* mapping = nullptr;    // UTS 46's mapping and normalisation
};

// Both ICU objects are immutable once made, so one pair serves every thread.
const Uts46& uts46() {
    static const Uts46 instance = [] {
        Uts46 made;
        UErrorCode status = U_ZERO_ERROR;
        made.labels = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                                          UIDNA_NONTRANSITIONAL_TO_UNICODE,
                                      &status);
        if (U_FAILURE(status)) made.labels = nullptr;
        status = U_ZERO_ERROR;
        made.mapping = icu::Normalizer2::getInstance(nullptr, "uts46", UNORM2_COMPOSE, status);
        if (U_FAILURE(status)) made.mapping = nullptr;
        return made;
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
    std::size_t at = domain.find(capital);
    if (at == std::string_view::npos) return domain;
    storage.reserve(domain.size());
    std::size_t from = 0;
    for (; at != std::string_view::npos; at = domain.find(capital, from)) {
        storage.append(domain.substr(from, at - from));
        storage += "\xC3\x9F";
        from = at + capital.size();
    }
    storage.append(domain.substr(from));
    return storage;
}

bool starts_ace(std::string_view label) { return label.starts_with("xn--"); }

// The bidi rule of RFC 5893 over a whole domain: once any label is right to left (holds
// an R, AL or AN character), every label must keep the rule's six conditions.
class DomainBidi {
public:
    template <typename CodePoints>
    void add_label(const CodePoints& code_points) {
        bool first = true;
        bool rtl = false;
        std::uint32_t seen = 0;
        std::uint32_t last = 0;  // the last class other than NSM
        for (char32_t c : code_points) {
            const std::uint32_t mask = U_MASK(u_charDirection(static_cast<UChar32>(c)));
            if (first) {
                rtl = (mask & (U_MASK(U_RIGHT_TO_LEFT) | U_MASK(U_RIGHT_TO_LEFT_ARABIC))) != 0;
                if (!rtl && mask != U_MASK(U_LEFT_TO_RIGHT)) keeps_rule_ = false;  // condition 1
                first = false;
            }
            seen |= mask;
            if (mask != U_MASK(U_DIR_NON_SPACING_MARK)) last = mask;
        }
        if (first) return;  // an empty label has nothing to keep
        constexpr std::uint32_t neutral = U_MASK(U_EUROPEAN_NUMBER) | U_MASK(U_EUROPEAN_NUMBER_SEPARATOR) |
                                          U_MASK(U_COMMON_NUMBER_SEPARATOR) |
                                          U_MASK(U_EUROPEAN_NUMBER_TERMINATOR) | U_MASK(U_OTHER_NEUTRAL) |
                                          U_MASK(U_BOUNDARY_NEUTRAL) | U_MASK(U_DIR_NON_SPACING_MARK);
        constexpr std::uint32_t right = U_MASK(U_RIGHT_TO_LEFT) | U_MASK(U_RIGHT_TO_LEFT_ARABIC);
        constexpr std::uint32_t arabic_number = U_MASK(U_ARABIC_NUMBER);
        constexpr std::uint32_t european_number = U_MASK(U_EUROPEAN_NUMBER);
        if (rtl) {
            if ((seen & ~(right | arabic_number | neutral)) != 0) keeps_rule_ = false;                 // 2
            if ((last & (right | european_number | arabic_number)) == 0) keeps_rule_ = false;          // 3
            if ((seen & european_number) != 0 && (seen & arabic_number) != 0) keeps_rule_ = false;     // 4
        } else {
            if ((seen & ~(U_MASK(U_LEFT_TO_RIGHT) | neutral)) != 0) keeps_rule_ = false;               // 5
            if ((last & (U_MASK(U_LEFT_TO_RIGHT) | european_number)) == 0) keeps_rule_ = false;        // 6
        }
        if ((seen & (right | arabic_number)) != 0) bidi_domain_ = true;
    }
    bool holds() const { return !bidi_domain_ || keeps_rule_; }

private:
    bool bidi_domain_ = false;
    bool keeps_rule_ = true;
};

// The code points of well-formed UTF-8, for the bidi rule.
class Utf8CodePoints {
public:
    explicit Utf8CodePoints(std::string_view text) : text_(text) {}
    class iterator {
    public:
        iterator(std::string_view text, std::size_t at) : text_(text), at_(at) {}
        char32_t operator*() const {
            const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text_[at_ + k]); };
            const std::size_t length = utf8_sequence_length(text_, at_);
            if (length == 1) return byte(0);
            char32_t c = byte(0) & (0x7F >> length);
            for (std::size_t k = 1; k < length; ++k) c = (c << 6) | (byte(k) & 0x3F);
            return c;
        }
        iterator& operator++() {
            at_ += utf8_sequence_length(text_, at_);
            return *this;
        }
        bool operator!=(const iterator& other) const { return at_ != other.at_; }

    private:
        std::string_view text_;
        std::size_t at_;
    };
    iterator begin() const { return {text_, 0}; }
    iterator end() const { return {text_, text_.size()}; }

private:
    std::string_view text_;
};

// Appends the ASCII form of one mapped label that needs ICU: one beyond ASCII, or an
// "xn--" label, which ICU checks. False when UTS 46 refuses it.
bool append_label(const UIDNA* idna, std::string_view label, std::string& result) {
    const std::size_t at = result.size();
    // Punycode takes at most about four characters for each UTF-8 byte of a label.
    std::size_t room = 4 * label.size() + 16;
    for (int attempt = 0; attempt < 2; ++attempt) {
        result.resize(at + room);
        UErrorCode status = U_ZERO_ERROR;
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        const int32_t length = uidna_labelToASCII_UTF8(idna, label.data(), static_cast<int32_t>(label.size()),
                                                       result.data() + at, static_cast<int32_t>(room), &info, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
            room = static_cast<std::size_t>(length);
            continue;
        }
        if (U_FAILURE(status) || (info.errors & ~kIgnoredErrors) != 0) return false;
        result.resize(at + static_cast<std::size_t>(length));
        return true;
    }
    return false;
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
    const Uts46& icu = uts46();
    // U+FFFD, which ill-formed UTF-8 would decode to, is never allowed in a domain.
    if (icu.labels == nullptr || icu.mapping == nullptr || domain.size() > std::numeric_limits<int32_t>::max() / 4 ||
        !is_valid_utf8(domain)) {
        return fail("invalid international domain name");
    }
    std::string storage;
    domain = with_small_sharp_s(domain, storage);

    std::string mapped;
    mapped.reserve(domain.size());
    {
        icu::StringByteSink<std::string> sink(&mapped, static_cast<int32_t>(domain.size()));
        UErrorCode status = U_ZERO_ERROR;
        icu.mapping->normalizeUTF8(0, icu::StringPiece(domain.data(), static_cast<int32_t>(domain.size())), sink,
                                   nullptr, status);
        if (U_FAILURE(status)) return fail("invalid international domain name");
    }

    result.reserve(mapped.size() + mapped.size() / 2 + 16);
    DomainBidi bidi;
    for (std::size_t start = 0; start <= mapped.size();) {
        std::size_t end = mapped.find('.', start);
        if (end == std::string::npos) end = mapped.size();
        const std::string_view label = std::string_view(mapped).substr(start, end - start);
        if (start > 0) result += '.';
        start = end + 1;
        if (is_ascii(label) && !starts_ace(label)) {
            // Mapped already: lower-case, and nothing in it UTS 46 would refuse.
            result += label;
            bidi.add_label(label);
            continue;
        }
        if (!append_label(icu.labels, label, result)) return fail("invalid international domain name");
        if (is_ascii(label)) {
            // ICU before 76 lets through an "xn--" label that decodes to nothing, to ASCII
            // alone or to another "xn--" label.
            auto decoded = punycode_decode(label.substr(4));
            if (!decoded || !decoded_label_acceptable(*decoded)) return fail("invalid international domain name");
            bidi.add_label(*decoded);
        } else {
            bidi.add_label(Utf8CodePoints(label));
        }
    }
    if (result.empty() || !bidi.holds()) return fail("invalid international domain name");
    return result;
}

}  // namespace kestrelon::url_detail
