// Semantic versions: the parser against the grammar of semver.org 2.0.0 (with the
// one leading "v" releases may carry, and numbers limited to 64 bits), the canonical
// text, and precedence as an order.
//
// Input: up to three versions separated by line feeds.

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "updates/semver.h"

using namespace kestrelon;

namespace {

bool alnum_or_hyphen(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}
bool digit(char c) { return c >= '0' && c <= '9'; }

// Walks the grammar once, left to right.
class Grammar {
public:
    explicit Grammar(std::string_view text) : text_(text) {}

    bool valid_version() {
        if (peek('v')) ++at_;
        if (!numeric(true) || !take('.') || !numeric(true) || !take('.') || !numeric(true)) return false;
        if (take('-')) {
            do {
                if (!pre_release_identifier()) return false;
            } while (take('.'));
        }
        if (take('+')) {
            do {
                if (!build_identifier()) return false;
            } while (take('.'));
        }
        return at_ == text_.size();
    }

private:
    bool peek(char c) const { return at_ < text_.size() && text_[at_] == c; }
    bool take(char c) {
        if (!peek(c)) return false;
        ++at_;
        return true;
    }
    // "0" or digits without a leading zero; a core number must also fit 64 bits.
    bool numeric(bool core) {
        std::size_t start = at_;
        while (at_ < text_.size() && digit(text_[at_])) ++at_;
        std::string_view number = text_.substr(start, at_ - start);
        if (number.empty() || (number.size() > 1 && number[0] == '0')) return false;
        if (core && (number.size() > 20 || (number.size() == 20 && number > "18446744073709551615"))) return false;
        return true;
    }
    bool pre_release_identifier() {
        std::size_t start = at_;
        while (at_ < text_.size() && alnum_or_hyphen(text_[at_])) ++at_;
        std::string_view id = text_.substr(start, at_ - start);
        if (id.empty()) return false;
        bool all_digits = id.find_first_not_of("0123456789") == std::string_view::npos;
        return !all_digits || id.size() == 1 || id[0] != '0';
    }
    bool build_identifier() {
        std::size_t start = at_;
        while (at_ < text_.size() && alnum_or_hyphen(text_[at_])) ++at_;
        return at_ > start;
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

int sign(std::strong_ordering order) { return order < 0 ? -1 : order > 0 ? 1 : 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<SemVer> versions;
    for (int i = 0; i < 3; ++i) {
        auto end = input.find('\n');
        std::string_view text = input.substr(0, end);
        auto parsed = SemVer::parse(text);
        FUZZ_CHECK(parsed.has_value() == Grammar(text).valid_version(),
                   fuzz::show(text) + (parsed ? " parsed" : " refused: " + parsed.error().text));
        if (parsed) {
            // The canonical text parses back to the same version and is its own canonical text.
            std::string canonical = parsed->to_string();
            auto again = SemVer::parse(canonical);
            FUZZ_CHECK(again && again->to_string() == canonical && *again == *parsed && again->build == parsed->build,
                       fuzz::show(text) + " -> " + canonical);
            FUZZ_CHECK(canonical == (text.starts_with('v') ? text.substr(1) : text), canonical);
            versions.push_back(std::move(*parsed));
        }
        if (end == std::string_view::npos) break;
        input.remove_prefix(end + 1);
    }

    // Precedence is a total order that ignores build metadata.
    for (const SemVer& a : versions) {
        FUZZ_CHECK((a <=> a) == 0, a.to_string());
        SemVer stripped = a;
        stripped.build.clear();
        FUZZ_CHECK((a <=> stripped) == 0, a.to_string());
        for (const SemVer& b : versions) {
            FUZZ_CHECK(sign(a <=> b) == -sign(b <=> a), a.to_string() + " vs " + b.to_string());
            bool same_precedence = a.major == b.major && a.minor == b.minor && a.patch == b.patch &&
                                   a.pre_release == b.pre_release;
            FUZZ_CHECK(((a <=> b) == 0) == same_precedence, a.to_string() + " vs " + b.to_string());
            for (const SemVer& c : versions) {
                if ((a <=> b) <= 0 && (b <=> c) <= 0)
                    FUZZ_CHECK((a <=> c) <= 0, a.to_string() + " <= " + b.to_string() + " <= " + c.to_string());
            }
        }
    }
    return 0;
}
