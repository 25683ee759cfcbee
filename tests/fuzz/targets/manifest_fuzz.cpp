// Update manifests: arbitrary text through the manifest parser.
//
// Checked against a plain reading of the format written here: the parser accepts
// exactly the documents the reference accepts, and what it returns is what the
// document says (version, url and signature for the platform, notes and date).

#include <cstdint>
#include <optional>
#include <string>

#include "fuzz_check.h"
#include "reference_json.h"
#include "support/json.h"
#include "updates/manifest.h"

using namespace kestrelon;

namespace {

constexpr std::string_view platform = "linux-x86_64";

// What a valid document says, in its own spelling. A missing or null `notes` or `pub_date` stays
// nullopt, which is distinct from an empty string.
struct Expected {
    std::string version, url, signature;
    std::optional<std::string> notes, pub_date;
};

// Returns nullopt as soon as one rule fails, so a result means the whole document is acceptable
// for `platform`.
std::optional<Expected> reference(std::string_view text) {
    auto parsed = fuzz::strict_json(text);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    Json document = std::move(*parsed);
    Expected out;
    if (!document.contains("version") || !document["version"].is_string()) return std::nullopt;
    out.version = document["version"].get<std::string>();
    // Only tests that the version parses; `out.version` keeps the text as written, including a
    // leading "v".
    if (!SemVer::parse(out.version)) return std::nullopt;
    for (auto [name, field] : {std::pair{"notes", &out.notes}, std::pair{"pub_date", &out.pub_date}}) {
        // Null counts as absent here, but any other non-string value refuses the whole document.
        if (!document.contains(name) || document[name].is_null()) continue;
        if (!document[name].is_string()) return std::nullopt;
        *field = document[name].get<std::string>();
    }
    // Without "platforms", url and signature come from the top level. Once that key exists, the
    // top level no longer counts: {"version":"1.0.0","url":"u","signature":"s","platforms":{}} is
    // refused.
    const Json* entry = &document;
    if (document.contains("platforms")) {
        const Json& platforms = document["platforms"];
        if (!platforms.is_object() || !platforms.contains(platform)) return std::nullopt;
        entry = &platforms[std::string(platform)];
    }
    if (!entry->is_object()) return std::nullopt;
    for (auto [name, field] : {std::pair{"url", &out.url}, std::pair{"signature", &out.signature}}) {
        if (!entry->contains(name) || !(*entry)[name].is_string()) return std::nullopt;
        *field = (*entry)[name].get<std::string>();
        // Both fields are required, and an empty string is refused like a missing one.
        if (field->empty()) return std::nullopt;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto manifest = parse_release_manifest(text, platform);
    auto expected = reference(text);
    // Both sides must agree before either is dereferenced; past the refusal branch below,
    // `expected` is known to hold a value.
    FUZZ_CHECK(manifest.has_value() == expected.has_value(),
               fuzz::show(text) + (manifest ? " accepted" : " refused: " + manifest.error().text));
    if (!manifest) {
        FUZZ_CHECK(!manifest.error().text.empty(), fuzz::show(text));
        return 0;
    }
    // The parsed version prints without its prefix, so "v1.2.3" must come back as "1.2.3"; only
    // one lower-case "v" is dropped.
    FUZZ_CHECK(manifest->version.to_string() == (expected->version.starts_with('v') ? expected->version.substr(1)
                                                                                      : expected->version),
               manifest->version.to_string());
    FUZZ_CHECK(manifest->url == expected->url && manifest->signature == expected->signature, fuzz::show(text));
    // Comparing optionals also checks presence: "notes":"" must come back as an empty string, not
    // as nullopt.
    FUZZ_CHECK(manifest->notes == expected->notes && manifest->pub_date == expected->pub_date, fuzz::show(text));
    return 0;
}
