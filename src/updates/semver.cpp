/*
 * Parses versions by peeling the text from the right: build metadata first, then the pre-release,
 * then the three core numbers. The parts are stored without the leading "v", and comparison and
 * to_string work from them alone. Two versions that differ only in build therefore compare equal
 * yet print differently.
 */
#include "updates/semver.h"

#include <algorithm>
#include <charconv>

namespace kestrelon {
namespace {

bool is_digits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    });
}

// A numeric part: digits without a leading zero, fitting 64 bits.
bool parse_number(std::string_view text, std::uint64_t& out) {
    // "0" passes and "01" does not. A value beyond 64 bits is refused through the from_chars error
    // below instead of wrapping.
    if (!is_digits(text) || (text.size() > 1 && text.front() == '0')) return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc{} && end == text.data() + text.size();
}

// Empty parts are kept, so "1..2" gives "1", "" and "2", and empty text gives one empty part. The
// callers' checks then reject them, which is how doubled or trailing dots are caught.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        auto at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

std::strong_ordering compare_identifiers(const std::string& a, const std::string& b) {
    bool a_numeric = is_digits(a), b_numeric = is_digits(b);
    if (a_numeric && b_numeric) {
        // Without leading zeros, a longer number is a larger one.
        if (a.size() != b.size()) return a.size() <=> b.size();
        return a.compare(b) <=> 0;
    }
    if (a_numeric != b_numeric) return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
    return a.compare(b) <=> 0;
}

}  // namespace

Result<SemVer> SemVer::parse(std::string_view text) {
    // Copied before the "v" is removed, so the error shows the input as it was given, cut to 64
    // bytes.
    const std::string shown(text);
    auto invalid = [&] { return fail("invalid semantic version: \"" + shown.substr(0, 64) + "\""); };
    if (text.starts_with('v')) text.remove_prefix(1);

    SemVer version;
    // Build goes first because it may contain dashes: in "1.2.3+a-b" a search for the dash first
    // would take "b" for a pre-release.
    if (auto plus = text.find('+'); plus != std::string_view::npos) {
        auto build = text.substr(plus + 1);
        for (auto part : split(build, '.'))
            if (!is_identifier(part)) return invalid();
        version.build = std::string(build);
        text = text.substr(0, plus);
    }
    // Only the first dash separates; later ones belong to identifiers, so "1.2.3-rc-1" has the
    // single identifier "rc-1".
    if (auto dash = text.find('-'); dash != std::string_view::npos) {
        for (auto part : split(text.substr(dash + 1), '.')) {
            if (!is_identifier(part)) return invalid();
            if (is_digits(part) && part.size() > 1 && part.front() == '0') return invalid();
            version.pre_release.emplace_back(part);
        }
        text = text.substr(0, dash);
    }
    auto core = split(text, '.');
    if (core.size() != 3 || !parse_number(core[0], version.major) || !parse_number(core[1], version.minor) ||
        !parse_number(core[2], version.patch))
        return invalid();
    return version;
}

std::strong_ordering SemVer::operator<=>(const SemVer& other) const {
    if (auto c = major <=> other.major; c != 0) return c;
    if (auto c = minor <=> other.minor; c != 0) return c;
    if (auto c = patch <=> other.patch; c != 0) return c;
    // At least one side is a release here. Equal sizes mean both are; otherwise the side without
    // identifiers is the greater, so 1.0.0 follows 1.0.0-rc.
    if (pre_release.empty() || other.pre_release.empty())
        return other.pre_release.size() == pre_release.size() ? std::strong_ordering::equal
               : pre_release.empty()                          ? std::strong_ordering::greater
                                                              : std::strong_ordering::less;
    auto count = std::min(pre_release.size(), other.pre_release.size());
    for (std::size_t i = 0; i < count; ++i)
        if (auto c = compare_identifiers(pre_release[i], other.pre_release[i]); c != 0) return c;
    // With all shared identifiers equal, the longer list is greater: "rc" sorts before "rc.1".
    return pre_release.size() <=> other.pre_release.size();
}

std::string SemVer::to_string() const {
    std::string text = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    for (std::size_t i = 0; i < pre_release.size(); ++i) text += (i == 0 ? "-" : ".") + pre_release[i];
    if (!build.empty()) text += "+" + build;
    return text;
}

}  // namespace kestrelon
