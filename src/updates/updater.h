#pragma once
// The updater facility: finds a newer signed release on the configured endpoints,
// downloads and verifies its package, and hands it to the installer.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/updater_transport.h"
#include "platform/window_shell.h"
#include "support/result.h"
#include "updates/semver.h"
#include "updates/updater_settings.h"

namespace kestrelon {

// A newer release found by `Updater::check`.
struct Update {
    std::string version;  // canonical semantic version, as shown to the user
    std::string download_url;
    std::string signature;  // Base64 of the .minisig text
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
};

// How long a slow host may hold the flow, and with it Quit. A manifest must arrive whole
// within a minute. A package, which has no size limit, must bring 1 KiB in every minute
// once the first has passed, so that any link that keeps making progress, however slow,
// gets the update; the whole download then lasts at most the time its announced length
// takes at that pace (a minute more for the start), or a day when it announces none.
struct UpdateLimits {
    std::chrono::seconds manifest_deadline{60};
    platform::MinimumProgress package_progress{1024, std::chrono::seconds(60)};
    std::chrono::seconds package_unannounced_deadline{24 * 60 * 60};
};

// What the updater reaches outside itself.
struct UpdaterEnvironment {
    platform::HttpClient& http;
    platform::InstallerLauncher& installer;
    platform::Application& shell;            // pre_exit_cleanup before the installer starts
    std::string current_version;             // "0.2.2"
    std::vector<std::string> launch_arguments;  // the process's own, element 0 the executable
    // Ends the process once the installer has started. Tests replace it; the default
    // flushes the standard streams and ends at once with status 0, without running
    // static destructors while other threads still use them.
    std::function<void()> end_process;
    // Where the private staging folder is made; the system's temporary folder by default.
    std::filesystem::path temp_root;
    UpdateLimits limits;  // tests shorten them
};

// The largest manifest read; a release manifest is a few kilobytes.
inline constexpr std::uint64_t max_manifest_bytes = 1024 * 1024;


class Updater {
public:
    // Fails with "Updater does not have any endpoints set." without endpoints.
    static Result<Updater> create(UpdaterSettings settings, UpdaterEnvironment environment);

    // Asks the endpoints in order; the first usable manifest decides. Nothing when the
    // release is not newer than the current version or an endpoint answers 204.
    Result<std::optional<Update>> check();

    // The whole package, verified against the public key (and the signed version).
    Result<std::string> download(const Update& update);

    // Verifies again, stages the installer privately, runs the pre-exit clean-up,
    // starts the installer and ends the process. Returns only on failure (or when
    // `end_process` returns, in tests).
    Result<> install(const Update& update, const std::string& package);

    // "--mode=passive" "--update" "--" then the launch arguments after element 0.
    std::vector<std::string> installer_arguments() const;

private:
    Updater(UpdaterSettings settings, UpdaterEnvironment environment, SemVer current);
    Result<> verify(const Update& update, const std::string& package) const;

    UpdaterSettings settings_;
    UpdaterEnvironment environment_;
    SemVer current_;
};

}  // namespace kestrelon
