/*
 * Reads an update manifest from JSON into a ReleaseManifest for one platform. It checks the
 * document and its version first, then the optional texts, then the download entry, and the first
 * problem ends the parse with its own message. The signature is passed on as text; nothing here
 * compares it with a download.
 */
#include "updates/manifest.h"

#include "platform/system_traits.h"
#include "support/json.h"

namespace kestrelon {
namespace {

// An optional text member: absent (or null) is fine, any other type is not.
Result<std::optional<std::string>> optional_text(const Json& object, std::string_view name) {
    // Absence and null both give a success that holds an empty optional, so callers can tell "not
    // given" from the error for a wrong type.
    const Json* value = json_member(object, name);
    if (value == nullptr || value->is_null()) return std::optional<std::string>{};
    if (!value->is_string()) return fail("the manifest's \"" + std::string(name) + "\" is not a string");
    return std::optional<std::string>(value->get<std::string>());
}

}  // namespace

std::string_view manifest_platform_key() { return platform::release_platform; }

Result<ReleaseManifest> parse_release_manifest(std::string_view text, std::string_view platform) {
    auto document = parse_json(text);
    if (!document) return fail("the manifest is not JSON: " + document.error().text);
    if (!document->is_object()) return fail("the manifest is not a JSON object");

    const std::string* version_text = json_string_member(*document, "version");
    if (version_text == nullptr) return fail("the manifest has no \"version\"");
    auto version = SemVer::parse(*version_text);
    if (!version) return fail(version.error());

    ReleaseManifest manifest{*version, {}, {}, {}, {}};
    auto notes = optional_text(*document, "notes");
    if (!notes) return fail(notes.error());
    // This unwraps only the Result; the optional inside may still be empty.
    manifest.notes = *notes;
    auto pub_date = optional_text(*document, "pub_date");
    if (!pub_date) return fail(pub_date.error());
    manifest.pub_date = *pub_date;

    // Without "platforms", the url and signature come from the top level. Once "platforms" exists,
    // only the entry under `platform` counts, and top-level values are no fallback.
    const Json* entry = &*document;
    if (const Json* platforms = json_member(*document, "platforms"); platforms != nullptr) {
        entry = json_member(*platforms, platform);
        if (entry == nullptr) return fail("the manifest has no entry for " + std::string(platform));
    }
    const std::string* url = json_string_member(*entry, "url");
    const std::string* signature = json_string_member(*entry, "signature");
    // An empty string is refused just like a missing member.
    if (url == nullptr || url->empty()) return fail("the manifest has no \"url\" for " + std::string(platform));
    if (signature == nullptr || signature->empty())
        return fail("the manifest has no \"signature\" for " + std::string(platform));
    // Both pointers lead into `document`, which ends with this function, so the strings are
    // assigned, not the pointers.
    manifest.url = *url;
    manifest.signature = *signature;
    return manifest;
}

}  // namespace kestrelon
