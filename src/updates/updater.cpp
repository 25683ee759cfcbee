/*
 * Carries an update from a manifest to a running installer in three calls: check yields an Update,
 * download fetches its package, and install takes both back. The settings, environment and current
 * version are fixed at creation, and nothing is remembered between calls, so the caller must pass
 * the same Update to the last two. Both of those go through verify, which ties the package to the
 * public key and to the announced version.
 */
#include "updates/updater.h"

#include <cstdio>
#include <cstdlib>

#include "platform/package_staging.h"
#include "updates/manifest.h"
#include "updates/minisign.h"
#include "updates/package_kind.h"
#include "updates/zip_archive.h"

namespace kestrelon {
namespace {

bool is_success(int status) { return status >= 200 && status <= 299; }

void end_process_for_installer() {
    // The installer has taken over; the window shell's loop is never returned to, and
    // other threads still run, so leave without global destructors.
    std::fflush(nullptr);
    // _Exit need not flush open streams, hence the explicit flush before it.
    std::_Exit(0);
}

}  // namespace

Updater::Updater(UpdaterSettings settings, UpdaterEnvironment environment, SemVer current)
    : settings_(std::move(settings)), environment_(std::move(environment)), current_(std::move(current)) {
    if (!environment_.end_process) environment_.end_process = end_process_for_installer;
    // The error_code overload keeps a missing temporary folder from throwing out of the
    // constructor; the fixed path is used instead.
    if (environment_.temp_root.empty()) {
        std::error_code error;
        environment_.temp_root = std::filesystem::temp_directory_path(error);
        if (error) environment_.temp_root = "/tmp";
    }
}

// Refuses a current version that does not parse, since check would have nothing to compare with.
// The version is read before environment is moved from.
Result<Updater> Updater::create(UpdaterSettings settings, UpdaterEnvironment environment) {
    if (settings.endpoints.empty()) return fail("Updater does not have any endpoints set.");
    auto current = SemVer::parse(environment.current_version);
    if (!current) return fail(current.error());
    return Updater(std::move(settings), std::move(environment), std::move(*current));
}

Result<std::optional<Update>> Updater::check() {
    for (const auto& endpoint : settings_.endpoints) {
        platform::HttpRequest request;
        request.url = endpoint;
        request.headers = {{"Accept", "application/json"}};
        request.max_body_bytes = max_manifest_bytes;
        request.deadline = environment_.limits.manifest_deadline;
        auto response = environment_.http.get(request);
        // Any failure of one endpoint hands over to the next: they are mirrors.
        if (!response) continue;
        // This must precede the success test: 204 lies within 200 to 299, but its empty body would
        // fail as a manifest and send the loop on to the next endpoint.
        if (response->status == 204) return std::optional<Update>{};
        if (!is_success(response->status)) continue;
        auto manifest = parse_release_manifest(response->body, manifest_platform_key());
        if (!manifest) continue;
        // An older or equal release ends the search too; later endpoints are not asked. Build
        // metadata does not count, so 1.2.3+b is no update for 1.2.3.
        if (manifest->version <= current_) return std::optional<Update>{};
        // The canonical text is stored, not the manifest's spelling, because verify compares
        // against it.
        return std::optional<Update>(Update{manifest->version.to_string(), manifest->url, manifest->signature,
                                            manifest->notes, manifest->pub_date});
    }
    return fail("Could not fetch a valid release JSON from the remote");
}

Result<std::string> Updater::download(const Update& update) {
    platform::HttpRequest request;
    request.url = update.download_url;
    request.headers = {{"Accept", "application/octet-stream"}};
    // No total deadline or body limit is set here, unlike in check; a package may be large, so its
    // pace is limited instead.
    request.min_progress = environment_.limits.package_progress;
    request.unannounced_deadline = environment_.limits.package_unannounced_deadline;
    auto response = environment_.http.get(request);
    if (!response) return fail(response.error());
    if (!is_success(response->status)) {
        std::string status = std::to_string(response->status);
        if (!response->reason.empty()) status += " " + response->reason;
        return fail("`Download request failed with status: " + status + "`");
    }
    if (auto verified = verify(update, response->body); !verified) return fail(verified.error());
    // The body is a member of the response, so without the move the whole package would be copied.
    return std::move(response->body);
}

Result<> Updater::verify(const Update& update, const std::string& package) const {
    auto trusted_comment = verify_minisign(package, settings_.pubkey, update.signature);
    if (!trusted_comment) return fail(trusted_comment.error());

    auto version = signed_version(*trusted_comment);
    if (!version) {
        // A comment without a version passes unless the setting demands one; the signature itself
        // has been verified by then.
        if (!settings_.require_signed_version) return {};
        return fail(
            "The update signature does not specify the version it was signed for, which `requireSignedVersion` "
            "requires. Re-sign and re-publish this release, or disable `requireSignedVersion`.");
    }
    // A signed version that names another release means the manifest was altered,
    // whatever the setting says.
    auto parsed = SemVer::parse(*version);
    // Canonical texts are compared, so a signed "v1.2.3" matches "1.2.3". Build metadata counts
    // here, unlike in precedence: "1.2.3+a" does not match "1.2.3". A signed version that does not
    // parse is refused.
    if (!parsed || parsed->to_string() != update.version)
        return fail("The update was signed for version " + *version + " but the update endpoint announced version " +
                    update.version +
                    ". The endpoint response may have been tampered with to force installing a different release.");
    return {};
}

std::vector<std::string> Updater::installer_arguments() const {
    std::vector<std::string> arguments{"--mode=" + settings_.windows_install_mode, "--update", "--"};
    // The guard covers an empty list, where begin() + 1 would be out of range. Launched as {"app",
    // "--x"}, the installer gets "--x" after the "--".
    if (environment_.launch_arguments.size() > 1)
        arguments.insert(arguments.end(), environment_.launch_arguments.begin() + 1,
                         environment_.launch_arguments.end());
    return arguments;
}

Result<> Updater::install(const Update& update, const std::string& package) {
    // The package has been in the caller's hands since download, so it is checked again before any
    // of it is unpacked or run.
    if (auto verified = verify(update, package); !verified) return fail(verified.error());

    auto kind = recognise_package(package);
    if (!kind) return fail("invalid updater binary format");
    std::string installer_bytes;
    // Views either the package or installer_bytes, which is declared out here so that the
    // extracted bytes outlive the block below.
    std::string_view installer = package;
    if (*kind == PackageKind::zip) {
        auto extracted = extract_installer(package);
        if (!extracted) return fail(extracted.error());
        installer_bytes = std::move(extracted->bytes);
        installer = installer_bytes;
        // The kind inside the archive replaces zip, so the staged file gets the installer's name
        // and extension.
        kind = extracted->kind;
    }
    auto staged = platform::stage_package(environment_.temp_root, package_file_name(*kind), installer);
    if (!staged) return fail(staged.error());

    // Clean-up waits until verifying, unpacking and staging have succeeded, so a failure in those
    // leaves the shell as it was. Only a failed start can still return an error after it.
    environment_.shell.pre_exit_cleanup();
    if (auto started = environment_.installer.start(*staged, installer_arguments()); !started) {
        // Nobody will run it now; a later check stages a fresh copy.
        std::error_code ignored;
        // The parent is removed as well as the file, so the staging folder does not stay behind. A
        // failed removal is ignored in favour of the start error.
        std::filesystem::remove_all(staged->parent_path(), ignored);
        return fail(started.error());
    }
    environment_.end_process();
    return {};
}

}  // namespace kestrelon
