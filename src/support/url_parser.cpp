// The basic URL parser: the Standard's state machine over the preprocessed input,
// filling a UrlRecord that is then serialised once into the Url.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "support/url.h"
#include "support/url_host.h"
#include "support/url_percent_encoding.h"
#include "support/url_record.h"
#include "support/utf8.h"

namespace kestrelon {
namespace url_detail {
namespace {

// Turns URL text, absolute or relative to a base, into a UrlRecord and from that a Url. Url::parse
// trims and cleans the input, then run_basic_parser walks it with one state per part of the URL,
// reading one byte or run per turn and an end marker after the last. A state that leaves its byte
// to the next one steps the position back before the loop advances it. Collected text is a span of
// the input rather than a copy, so its start must be set before a state relies on it. The path is
// built in place, and dot segments are resolved as each segment closes.
enum class State {
    scheme_start,
    scheme,
    no_scheme,
    special_relative_or_authority,
    path_or_authority,
    relative,
    relative_slash,
    special_authority_slashes,
    special_authority_ignore_slashes,
    authority,
    host,
    port,
    file,
    file_slash,
    file_host,
    path_start,
    path,
    opaque_path,
    query,
    fragment,
};

// Bytes are widened from unsigned char to 0..255, so no input byte, NUL and 0xFF included, can be
// mistaken for the end.
constexpr int kEof = -1;

bool is_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && is_ascii_alpha(s[0]) && s[1] == ':';
}

// The pair must end the text or be followed by a delimiter: "C:" and "C|/x" qualify, "C:x" does
// not.
bool starts_with_windows_drive_letter(std::string_view s) {
    if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
    if (s.size() == 2) return true;
    char c = s[2];
    return c == '/' || c == '\\' || c == '?' || c == '#';
}

// Folds a alone, so b must already be in lower case.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != b[i]) return false;
    }
    return true;
}

bool is_single_dot(std::string_view s) { return s == "." || equals_ignoring_case(s, "%2e"); }

// Percent-encoded dots count as dots in any mix, so ".%2E" climbs a level just as ".." does.
bool is_double_dot(std::string_view s) {
    return s == ".." || equals_ignoring_case(s, ".%2e") || equals_ignoring_case(s, "%2e.") ||
           equals_ignoring_case(s, "%2e%2e");
}

// The path's first segment, for a path kept as "/seg/seg".
std::string_view first_segment(std::string_view path) {
    // Without this, substr(1) on an empty path would throw. For "/C:/x" the next slash is at 3 and
    // the result is "C:".
    if (path.empty()) return {};
    auto next = path.find('/', 1);
    return path.substr(1, next == std::string_view::npos ? std::string_view::npos : next - 1);
}

// Drops the last segment with its slash, "/a/b" to "/a", and leaves an empty path alone. A file
// path that is just a drive, "/C:", stays whole so that ".." cannot climb above it.
void shorten_path(UrlRecord& url) {
    std::string& path = url.path;
    if (url.scheme == "file" && path.size() == 3 && path[0] == '/' &&
        is_normalized_windows_drive_letter(std::string_view(path).substr(1))) {
        return;
    }
    auto last = path.rfind('/');
    if (last != std::string::npos) path.resize(last);
}

void copy_authority(UrlRecord& url, const UrlRecord& base) {
    url.username = base.username;
    url.password = base.password;
    url.host_kind = base.host_kind;
    url.host = base.host;
    url.port = base.port;
}

// Moves the text out of host, so the caller must not read host.serialized afterwards.
void set_host(UrlRecord& url, ParsedHost&& host) {
    url.host_kind = host.kind;
    url.host = std::move(host.serialized);
}

}  // namespace

// Compares exactly, so the scheme must be lower-cased beforehand, as the scheme state does.
bool is_special_scheme(std::string_view scheme) {
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
           scheme == "file";
}

// "file" is special yet has no default port, so it yields none, like a scheme that is not listed.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

// Expects input already trimmed and freed of tabs and newlines, as Url::parse leaves it. base is
// borrowed for the call and may be null; the first error ends the parse with no partial record.
Result<UrlRecord> run_basic_parser(std::string_view in, const UrlRecord* base) {
    UrlRecord url;
    State state = State::scheme_start;
    // Positions are signed because stepping back from the first byte takes p to -1 until the
    // loop's increment.
    const auto n = static_cast<std::ptrdiff_t>(in.size());
    std::ptrdiff_t p = 0;
    std::ptrdiff_t buffer_start = 0;  // the state's buffer is in[buffer_start, p)
    bool at_sign_seen = false;
    bool inside_brackets = false;
    bool password_token_seen = false;
    // Set together with the scheme in the scheme, relative and file states. It decides whether a
    // backslash acts as a slash, so it must be right before an authority or path is read.
    bool special = false;
    bool segment_open = false;
    std::size_t segment_start = 0;  // where the open path segment's '/' sits in url.path

    // Excludes the byte at p, which is the delimiter when a state asks for its text.
    auto buffer = [&] { return in.substr(static_cast<std::size_t>(buffer_start), static_cast<std::size_t>(p - buffer_start)); };
    auto next_is = [&](char ch) { return p + 1 < n && in[static_cast<std::size_t>(p + 1)] == ch; };
    auto rest = [&] { return in.substr(static_cast<std::size_t>(p)); };
    // Appends c and the text after it up to the run's end, percent-encoded as `set` asks,
    // leaving p on the run's last byte: c itself never ends the run.
    auto take_run = [&](std::string& out, EncodeSet set, Run run) {
        const auto at = static_cast<std::size_t>(p);
        append_encoded(out, static_cast<unsigned char>(in[at]), set);
        // One less than the run's end, since the loop's own increment then lands on the first byte
        // not taken.
        p = static_cast<std::ptrdiff_t>(append_run(out, in, at + 1, set, run)) - 1;
    };

    for (;;) {
        const int c = p < n ? static_cast<unsigned char>(in[static_cast<std::size_t>(p)]) : kEof;
        const bool ends_authority = c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\');
        switch (state) {
            case State::scheme_start:
                if (c != kEof && is_ascii_alpha(static_cast<char>(c))) {
                    state = State::scheme;
                    buffer_start = p;
                } else {
                    state = State::no_scheme;
                    --p;
                }
                break;

            case State::scheme:
                if (c != kEof && (is_ascii_alpha(static_cast<char>(c)) || is_ascii_digit(static_cast<char>(c)) ||
                                  c == '+' || c == '-' || c == '.')) {
                    break;
                }
                if (c == ':') {
                    url.scheme.reserve(static_cast<std::size_t>(p - buffer_start));
                    // Lower-casing here lets the later scheme comparisons be exact: "HTTP:"
                    // becomes "http".
                    for (char ch : buffer()) url.scheme += ascii_lower(ch);
                    special = is_special_scheme(url.scheme);
                    if (url.scheme == "file") {
                        state = State::file;
                    } else if (special && base != nullptr && base->scheme == url.scheme) {
                        // With the base's own scheme, "http:x" may still be relative; the next
                        // state looks for "//" to decide.
                        state = State::special_relative_or_authority;
                    } else if (special) {
                        state = State::special_authority_slashes;
                    } else if (next_is('/')) {
                        state = State::path_or_authority;
                        // Skips the slash just seen, so path_or_authority starts on the byte after
                        // it.
                        ++p;
                    } else {
                        url.opaque_path = true;
                        state = State::opaque_path;
                    }
                } else {
                    state = State::no_scheme;
                    // What looked like a scheme was not one, as in "a/b". The increment brings p
                    // back to 0 and the text is read again as a relative reference.
                    p = -1;
                }
                break;

            case State::no_scheme:
                // A base with an opaque path has no segments to resolve against, so it accepts
                // nothing but a reference starting with '#'. Empty input fails here too.
                if (base == nullptr || (base->opaque_path && c != '#')) return fail("relative URL without a base");
                if (base->opaque_path) {
                    url.scheme = base->scheme;
                    url.path = base->path;
                    url.opaque_path = true;
                    url.query = base->query;
                    // An engaged but empty fragment differs from none: a bare "#" still records
                    // one.
                    url.fragment.emplace();
                    state = State::fragment;
                } else {
                    state = base->scheme == "file" ? State::file : State::relative;
                    --p;
                }
                break;

            case State::special_relative_or_authority:
                if (c == '/' && next_is('/')) {
                    state = State::special_authority_ignore_slashes;
                    ++p;
                } else {
                    state = State::relative;
                    --p;
                }
                break;

            case State::path_or_authority:
                if (c == '/') {
                    state = State::authority;
                    buffer_start = p + 1;
                } else {
                    state = State::path;
                    --p;
                }
                break;

            case State::relative:
                // base cannot be null here: no_scheme refuses a null one, and the scheme state
                // tests it before choosing the other route.
                url.scheme = base->scheme;
                special = is_special_scheme(url.scheme);
                if (c == '/' || (special && c == '\\')) {
                    state = State::relative_slash;
                } else {
                    copy_authority(url, *base);
                    url.path = base->path;
                    url.query = base->query;
                    if (c == '?') {
                        // Replaces the query copied from the base with an empty one, while the
                        // base's path stays.
                        url.query.emplace();
                        state = State::query;
                    } else if (c == '#') {
                        url.fragment.emplace();
                        state = State::fragment;
                    } else if (c != kEof) {
                        // Any other byte starts a new last segment, so the base's query and last
                        // segment go: "c" against "/a/b?q" gives "/a", then "/a/c". An empty
                        // reference skips this and keeps both.
                        url.query.reset();
                        shorten_path(url);
                        state = State::path;
                        --p;
                    }
                }
                break;

            case State::relative_slash:
                if (special && (c == '/' || c == '\\')) {
                    state = State::special_authority_ignore_slashes;
                } else if (c == '/') {
                    state = State::authority;
                    buffer_start = p + 1;
                } else {
                    // After a single slash only the authority comes from the base. The path starts
                    // empty, and its first slash is written by the path state.
                    copy_authority(url, *base);
                    state = State::path;
                    --p;
                }
                break;

            case State::special_authority_slashes:
                state = State::special_authority_ignore_slashes;
                if (c == '/' && next_is('/')) {
                    ++p;
                } else {
                    --p;
                }
                break;

            case State::special_authority_ignore_slashes:
                if (c != '/' && c != '\\') {
                    state = State::authority;
                    buffer_start = p;
                    --p;
                }
                break;

            case State::authority:
                if (c == '@') {
                    std::string& first = password_token_seen ? url.password : url.username;
                    // A second '@' shows that the first belonged to the credentials, so it is put
                    // back encoded: "u@v@h" gives the username "u%40v" and the host "h". Once a
                    // password has begun, it goes there instead.
                    if (at_sign_seen) first += "%40";
                    at_sign_seen = true;
                    for (char ch : buffer()) {
                        // The first colon divides username from password; later ones are part of
                        // the password.
                        if (ch == ':' && !password_token_seen) {
                            password_token_seen = true;
                            continue;
                        }
                        append_encoded(password_token_seen ? url.password : url.username,
                                       static_cast<unsigned char>(ch), EncodeSet::userinfo);
                    }
                    buffer_start = p + 1;
                } else if (ends_authority) {
                    if (at_sign_seen && buffer_start == p) return fail("empty host");
                    // A colon may start a password or a port, which is unknown until no more '@'
                    // can come. Going back to just after the last '@', or to the start, lets the
                    // host state read that text again.
                    p = buffer_start - 1;
                    state = State::host;
                }
                break;

            case State::host:
                // Colons inside brackets belong to an IPv6 address; in "[::1]:80" the one after
                // ']' starts the port.
                if (c == ':' && !inside_brackets) {
                    // A port needs a host before it, even for schemes that are not special.
                    if (buffer_start == p) return fail("empty host");
                    auto host = parse_host(buffer(), !special);
                    if (!host) return fail(host.error());
                    set_host(url, std::move(*host));
                    state = State::port;
                    buffer_start = p + 1;
                } else if (ends_authority) {
                    if (special && buffer_start == p) return fail("empty host");
                    auto host = parse_host(buffer(), !special);
                    if (!host) return fail(host.error());
                    set_host(url, std::move(*host));
                    state = State::path_start;
                    --p;
                } else if (c == '[') {
                    inside_brackets = true;
                } else if (c == ']') {
                    inside_brackets = false;
                }
                break;

            case State::port:
                if (c != kEof && is_ascii_digit(static_cast<char>(c))) break;
                // A byte that is neither a digit nor the end of the authority fails, as in "80x".
                if (!ends_authority) return fail("invalid port number");
                // An empty port, "h:", is accepted and leaves url.port unset.
                if (buffer_start != p) {
                    std::uint32_t value = 0;
                    for (char ch : buffer()) {
                        value = value * 10 + static_cast<std::uint32_t>(ch - '0');
                        // Testing after each digit bounds the next step to 65535 * 10 + 9, so a
                        // long run cannot overflow; leading zeros do no harm.
                        if (value > 65535) return fail("invalid port number");
                    }
                    auto port = static_cast<std::uint16_t>(value);
                    // A scheme without a default compares unequal to any port, so its port is
                    // kept. For "https", 443 is dropped.
                    if (port == default_port(url.scheme)) {
                        url.port.reset();
                    } else {
                        url.port = port;
                    }
                }
                state = State::path_start;
                --p;
                break;

            case State::file:
                url.scheme = "file";
                special = true;
                // A file URL has an empty host unless the base or the text after "//" supplies
                // one.
                url.host_kind = Url::HostKind::empty;
                url.host.clear();
                if (c == '/' || c == '\\') {
                    state = State::file_slash;
                } else if (base != nullptr && base->scheme == "file") {
                    url.host_kind = base->host_kind;
                    url.host = base->host;
                    url.path = base->path;
                    url.query = base->query;
                    if (c == '?') {
                        url.query.emplace();
                        state = State::query;
                    } else if (c == '#') {
                        url.fragment.emplace();
                        state = State::fragment;
                    } else if (c != kEof) {
                        url.query.reset();
                        // A reference with its own drive, "D:/x", replaces the base's path whole
                        // instead of just its last segment.
                        if (!starts_with_windows_drive_letter(rest())) {
                            shorten_path(url);
                        } else {
                            url.path.clear();
                        }
                        state = State::path;
                        --p;
                    }
                } else {
                    state = State::path;
                    --p;
                }
                break;

            case State::file_slash:
                if (c == '/' || c == '\\') {
                    state = State::file_host;
                    buffer_start = p + 1;
                } else {
                    // One slash keeps the base's host and also its drive: "/x" against "/C:/dir"
                    // gives "/C:/x". A reference that names a drive itself, "/D:/x", does not
                    // inherit one.
                    if (base != nullptr && base->scheme == "file") {
                        url.host_kind = base->host_kind;
                        url.host = base->host;
                        auto drive = first_segment(base->path);
                        if (!starts_with_windows_drive_letter(rest()) && is_normalized_windows_drive_letter(drive)) {
                            url.path += '/';
                            url.path += drive;
                        }
                    }
                    state = State::path;
                    --p;
                }
                break;

            case State::file_host:
                if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
                    // Must be taken before the step back below, which would shorten it by a byte.
                    auto text = buffer();
                    --p;
                    if (is_windows_drive_letter(text)) {
                        // A drive letter right after "file://" is the path's first segment.
                        segment_start = url.path.size();
                        // Leaving the segment open stops the path state from adding another slash.
                        // It closes the segment at the delimiter and there turns "C|" into "C:".
                        segment_open = true;
                        url.path += '/';
                        url.path += text;
                        state = State::path;
                    } else if (text.empty()) {
                        url.host_kind = Url::HostKind::empty;
                        url.host.clear();
                        state = State::path_start;
                    } else {
                        auto host = parse_host(text, false);
                        if (!host) return fail(host.error());
                        if (host->kind == Url::HostKind::domain && host->serialized == "localhost") {
                            url.host_kind = Url::HostKind::empty;
                            url.host.clear();
                        } else {
                            set_host(url, std::move(*host));
                        }
                        state = State::path_start;
                    }
                }
                break;

            case State::path_start:
                if (special) {
                    state = State::path;
                    // A slash is consumed here because the path state writes its own; any other
                    // byte is read again.
                    if (c != '/' && c != '\\') --p;
                } else if (c == '?') {
                    url.query.emplace();
                    state = State::query;
                } else if (c == '#') {
                    url.fragment.emplace();
                    state = State::fragment;
                } else if (c != kEof) {
                    state = State::path;
                    if (c != '/') --p;
                }
                break;

            case State::path: {
                if (!segment_open) {
                    // A segment is opened on the turn after its slash, so text ending in "/a/"
                    // gets a last empty segment and keeps its final slash.
                    segment_open = true;
                    segment_start = url.path.size();
                    if (url.path.empty()) url.path.reserve(in.size() - static_cast<std::size_t>(p) + 1);
                    url.path += '/';
                }
                const bool slash = c == '/' || (special && c == '\\');
                if (!slash && c != kEof && c != '?' && c != '#') {
                    // Whole segments that need no care go in one copy, slashes and all: none
                    // of them can be a dot segment, and a file URL's first segment (a drive
                    // letter, perhaps) is left to the byte-wise way.
                    if (c != '.' && c != '%' && (segment_start != 0 || url.scheme != "file")) {
                        const std::size_t from = url.path.size();
                        take_run(url.path, EncodeSet::path, special ? Run::special_path_segments : Run::path_segments);
                        const std::size_t slash_at = std::string_view(url.path).substr(from).rfind('/');
                        // The copy may have passed several slashes; the last one now starts the
                        // open segment. If the path grew from "/" to "/ab/cd", from is 1 and
                        // slash_at is 2, so segment_start becomes 3. With no slash copied, the old
                        // start still holds.
                        if (slash_at != std::string_view::npos) segment_start = from + slash_at;
                        break;
                    }
                    // A segment beginning with a dot or a percent sign, or a file URL's first,
                    // stops at its own end so that it can be checked when it closes.
                    take_run(url.path, EncodeSet::path, special ? Run::special_path : Run::path);
                    break;
                }
                segment_open = false;
                // A view into url.path itself, so it must not be used after the resizes below.
                const std::string_view segment = std::string_view(url.path).substr(segment_start + 1);
                if (is_double_dot(segment)) {
                    url.path.resize(segment_start);
                    shorten_path(url);
                    // With a slash next, the following turn writes it. Otherwise it must be added
                    // here: "/a/b/.." shrinks to "/a/b", then "/a", and ends as "/a/".
                    if (!slash) url.path += '/';
                } else if (is_single_dot(segment)) {
                    url.path.resize(segment_start);
                    // A final "." leaves its slash behind, so "/a/." becomes "/a/" and not "/a".
                    if (!slash) url.path += '/';
                } else if (url.scheme == "file" && segment_start == 0 && is_windows_drive_letter(segment)) {
                    // Index 2 is the byte after the slash and the letter, so "/C|" becomes "/C:",
                    // the form that shorten_path and file_slash recognise.
                    url.path[2] = ':';
                }
                if (c == '?') {
                    url.query.emplace();
                    state = State::query;
                } else if (c == '#') {
                    url.fragment.emplace();
                    state = State::fragment;
                }
                break;
            }

            case State::opaque_path:
                if (c == '?') {
                    url.query.emplace();
                    state = State::query;
                } else if (c == '#') {
                    url.fragment.emplace();
                    state = State::fragment;
                } else if (c != kEof) {
                    take_run(url.path, EncodeSet::c0_control, Run::opaque_path);
                    // The space right before a query or fragment is written "%20": an opaque
                    // path never ends in a space, which a serialisation without them would lose.
                    if (url.path.back() == ' ' && (next_is('?') || next_is('#'))) {
                        // Only the last of several spaces is rewritten; those before it are still
                        // followed by path text.
                        url.path.back() = '%';
                        url.path += "20";
                    }
                }
                break;

            case State::query:
                // Only '#' ends a query; a further '?' is ordinary text here.
                if (c == '#') {
                    url.fragment.emplace();
                    state = State::fragment;
                } else if (c != kEof) {
                    if (url.query->empty()) url.query->reserve(in.size() - static_cast<std::size_t>(p));
                    take_run(*url.query, special ? EncodeSet::special_query : EncodeSet::query,
                             special ? Run::special_query : Run::query);
                }
                break;

            case State::fragment:
                // Nothing but the end of input leaves this state, so another '#' is taken as
                // fragment text.
                if (c != kEof) {
                    if (url.fragment->empty()) url.fragment->reserve(in.size() - static_cast<std::size_t>(p));
                    take_run(*url.fragment, EncodeSet::fragment, Run::fragment);
                }
                break;
        }
        // The end marker sits at p == n. A state that stepped back from it is below n and gets
        // another turn, so the next state sees the end as well; the loop stops once a state has
        // consumed it.
        if (p >= n) break;
        ++p;
    }
    return url;
}

namespace {

bool is_tab_or_newline(char c) { return c == '\t' || c == '\n' || c == '\r'; }

// True when the eight bytes at `at` are ASCII with no tab or newline in them (nor any
// other byte below 0x0E, which the byte-wise look then passes).
bool plain_ascii_word(const char* at) {
    std::uint64_t word;
    // Copying avoids reading a possibly misaligned address as a 64-bit integer.
    std::memcpy(&word, at, sizeof word);
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    // Subtracting 0x0E sets the top bit of a smaller byte: 0x09 gives 0xFB, while 'A', 0x41, gives
    // 0x33. Or-ing in word catches bytes beyond ASCII. A borrow can upset the next byte, but it
    // comes from one that has already failed the test, so no bad word passes.
    return ((((word - ones * 0x0E) & ~word) | word) & highs) == 0;
}

}  // namespace
}  // namespace url_detail

// A null base means the input must carry its own scheme. Errors from the state machine are passed
// on as they are.
Result<Url> Url::parse(std::string_view input, const Url* base) {
    // Leading and trailing C0 controls and spaces go; tabs and newlines go everywhere.
    while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) input.remove_prefix(1);
    while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) input.remove_suffix(1);
    // Measured after trimming, so surrounding spaces do not count; exactly 2^28 bytes is still
    // accepted.
    if (input.size() > (std::size_t{1} << 28)) return fail("invalid URL");

    // Most input is clean ASCII or valid UTF-8 and is parsed where it lies.
    bool clean = true;
    for (std::size_t i = 0; i < input.size() && clean;) {
        if (input.size() - i >= 8 && url_detail::plain_ascii_word(input.data() + i)) {
            i += 8;
            continue;
        }
        const auto byte = static_cast<unsigned char>(input[i]);
        if (byte < 0x80) {
            // A control byte such as 0x01 fails the word test but is fine here; just tab, line
            // feed and carriage return force a copy.
            clean = !url_detail::is_tab_or_newline(input[i]);
            ++i;
        } else {
            const std::size_t length = utf8_sequence_length(input, i);
            // Zero marks an ill-formed sequence. It also clears clean, which ends the loop
            // although i does not move.
            clean = length != 0;
            i += length;
        }
    }
    // Declared outside the branch because input becomes a view of it and is still read during the
    // parse.
    std::string cleaned;
    if (!clean) {
        // Ill-formed UTF-8 reads as U+FFFD, as a decoder would make of it.
        cleaned.reserve(input.size());
        for (std::size_t i = 0; i < input.size();) {
            // Dropping these before the state machine runs joins the text around them, so a tab
            // inside "ht tp" style breaks cannot split a scheme or host.
            if (url_detail::is_tab_or_newline(input[i])) {
                ++i;
                continue;
            }
            std::size_t length = utf8_sequence_length(input, i);
            if (length == 0) {
                cleaned += "\xEF\xBF\xBD";
                ++i;
            } else {
                cleaned.append(input.substr(i, length));
                i += length;
            }
        }
        input = cleaned;
    }

    std::optional<url_detail::UrlRecord> base_record;
    // The record lives in this function until the parse is over, since run_basic_parser holds just
    // a pointer to it.
    if (base != nullptr) base_record = url_detail::UrlRecord::from_url(*base);
    auto record = url_detail::run_basic_parser(input, base_record ? &*base_record : nullptr);
    if (!record) return fail(record.error());
    return record->to_url();
}

}  // namespace kestrelon
