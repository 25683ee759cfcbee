#include <gtest/gtest.h>
#include <sys/stat.h>

#include "updates/updater_fixture.h"

namespace kestrelon {
namespace {

using testing::http_answer;

class UpdateUpdater : public testing::UpdaterFixture {
protected:
    Result<std::optional<Update>> check() {
        auto updater = make_updater();
        if (!updater) return fail(updater.error());
        return updater->check();
    }
};

TEST_F(UpdateUpdater, NeedsEndpoints) {
    settings.endpoints.clear();
    auto updater = make_updater();
    ASSERT_FALSE(updater);
    EXPECT_EQ(updater.error().text, "Updater does not have any endpoints set.");
}

TEST_F(UpdateUpdater, OffersOnlyANewerRelease) {
    for (const char* version : {"0.2.2", "v0.2.2", "0.2.2+build.9", "0.2.1", "0.2.2-rc.1", "0.1.9"}) {
        http.answers[first_endpoint] = http_answer(200, manifest(version, "c2ln"));
        auto found = check();
        ASSERT_TRUE(found) << version << ": " << found.error().text;
        EXPECT_FALSE(found->has_value()) << version;
    }
    http.answers[first_endpoint] = http_answer(200, manifest("v0.2.3", "c2ln"));
    auto found = check();
    ASSERT_TRUE(found && found->has_value());
    EXPECT_EQ((*found)->version, "0.2.3");
    EXPECT_EQ((*found)->download_url, package_url);
    EXPECT_EQ((*found)->signature, "c2ln");
    ASSERT_FALSE(http.requests.empty());
    EXPECT_EQ(http.requests.back().max_body_bytes, max_manifest_bytes);
}

TEST_F(UpdateUpdater, NoContentMeansNoUpdateWithoutAskingFurther) {
    http.answers[first_endpoint] = http_answer(204, "", "No Content");
    http.answers[second_endpoint] = http_answer(200, manifest("9.0.0", "c2ln"));
    auto found = check();
    ASSERT_TRUE(found);
    EXPECT_FALSE(found->has_value());
    EXPECT_EQ(http.requests.size(), 1u);
}

TEST_F(UpdateUpdater, AnyFailureOfAnEndpointMovesToTheNext) {
    const std::pair<const char*, std::optional<platform::HttpResponse>> first_answers[] = {
        {"unreachable", std::nullopt},
        {"server error", http_answer(500, "", "Internal Server Error")},
        {"not found", http_answer(404, manifest("9.0.0", "c2ln"), "Not Found")},
        {"not JSON", http_answer(200, "<html>")},
        {"no entry for this platform",
         http_answer(200, R"({"version":"9.0.0","platforms":{"windows-x86_64":{"url":"u","signature":"s"}}})")},
    };
    for (const auto& [name, answer] : first_answers) {
        http.answers.clear();
        if (answer) http.answers[first_endpoint] = *answer;
        http.answers[second_endpoint] = http_answer(200, manifest("0.3.0", "c2ln"));
        auto found = check();
        ASSERT_TRUE(found && found->has_value()) << name;
        EXPECT_EQ((*found)->version, "0.3.0") << name;
    }
}

TEST_F(UpdateUpdater, SaysSoWhenNoEndpointServesAManifest) {
    http.answers[first_endpoint] = http_answer(503, "", "Service Unavailable");
    http.answers[second_endpoint] = http_answer(200, R"({"version":"0.3.0"})");
    auto found = check();
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error().text, "Could not fetch a valid release JSON from the remote");
    EXPECT_EQ(http.requests.size(), 2u);
}

TEST_F(UpdateUpdater, DownloadsAndVerifiesThePackage) {
    publish("0.2.3", "0.2.3");
    auto updater = make_updater();
    auto update = updater->check();
    ASSERT_TRUE(update && update->has_value());
    auto downloaded = updater->download(**update);
    ASSERT_TRUE(downloaded) << downloaded.error().text;
    EXPECT_EQ(*downloaded, package);
    ASSERT_EQ(http.requests.size(), 2u);
    EXPECT_EQ(http.requests[1].url, package_url);
    EXPECT_EQ(http.requests[1].headers,
              (std::vector<std::pair<std::string, std::string>>{{"Accept", "application/octet-stream"}}));
}

TEST_F(UpdateUpdater, DownloadFailuresCarryTheStatusOrTheTransportText) {
    auto updater = make_updater();
    Update update{"0.2.3", package_url, key.sign_release(package, "0.2.3"), {}, {}};

    http.answers[package_url] = http_answer(404, "gone", "Not Found");
    auto missing = updater->download(update);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text, "`Download request failed with status: 404 Not Found`");

    http.answers.erase(package_url);
    auto unreachable = updater->download(update);
    ASSERT_FALSE(unreachable);
    EXPECT_EQ(unreachable.error().text, std::string("Could not resolve host: ") + package_url);
}

TEST_F(UpdateUpdater, RefusesPackagesTheSignatureDoesNotCover) {
    const std::string no_version =
        "The update signature does not specify the version it was signed for, which `requireSignedVersion` "
        "requires. Re-sign and re-publish this release, or disable `requireSignedVersion`.";
    const std::string other_version =
        "The update was signed for version 0.2.4 but the update endpoint announced version 0.2.3. The endpoint "
        "response may have been tampered with to force installing a different release.";
    testing::SigningKey other(folder.path, "other");
    std::string tampered = package + " ";

    struct Case {
        const char* name;
        std::string served;
        std::string signature;
        std::string error;
    } cases[] = {
        {"tampered package", tampered, key.sign_release(package, "0.2.3"), "The signature verification failed"},
        {"another key", package, other.sign_release(package, "0.2.3"), "The signature verification failed"},
        {"no signed version", package, key.sign(package, "timestamp:1\tfile:package"), no_version},
        {"another signed version", package, key.sign_release(package, "0.2.4"), other_version},
    };
    auto updater = make_updater();
    for (const auto& c : cases) {
        http.answers[package_url] = http_answer(200, c.served);
        auto downloaded = updater->download(Update{"0.2.3", package_url, c.signature, {}, {}});
        ASSERT_FALSE(downloaded) << c.name;
        EXPECT_EQ(downloaded.error().text, c.error) << c.name;
    }
}

TEST_F(UpdateUpdater, WithoutTheRequirementAnUnversionedSignatureIsEnough) {
    settings.require_signed_version = false;
    auto updater = make_updater();
    http.answers[package_url] = http_answer(200, package);
    EXPECT_TRUE(updater->download(Update{"0.2.3", package_url, key.sign(package, "timestamp:1"), {}, {}}));
    // A signature naming another release still gives the manifest away.
    EXPECT_FALSE(updater->download(Update{"0.2.3", package_url, key.sign_release(package, "0.2.4"), {}, {}}));
}

TEST_F(UpdateUpdater, InstallsAStagedPrivateCopyAndEndsTheProcess) {
    auto updater = make_updater();
    Update update{"0.2.3", package_url, key.sign_release(package, "0.2.3"), {}, {}};
    auto installed = updater->install(update, package);
    ASSERT_TRUE(installed) << installed.error().text;

    EXPECT_TRUE(shell.cleaned_up);
    EXPECT_EQ(process_ended, 1);
    ASSERT_EQ(installer.started.size(), 1u);
    const auto& [path, arguments] = installer.started[0];
    EXPECT_EQ(arguments, (std::vector<std::string>{"--mode=passive", "--update", "--", "--startup"}));
    EXPECT_EQ(path.parent_path().parent_path(), folder.path);
    EXPECT_EQ(testing::read_file(path), package);
    struct stat file {}, parent {};
    ASSERT_EQ(stat(path.c_str(), &file), 0);
    ASSERT_EQ(stat(path.parent_path().c_str(), &parent), 0);
    EXPECT_EQ(file.st_mode & 0777, 0700u);
    EXPECT_EQ(parent.st_mode & 0777, 0700u);
}

TEST_F(UpdateUpdater, InstallRefusesBeforeAnythingIsStarted) {
    auto updater = make_updater();
    const std::string not_an_installer = "just some text";
    const std::pair<Update, std::string> cases[] = {
        {Update{"0.2.3", package_url, key.sign_release(not_an_installer, "0.2.3"), {}, {}},
         "invalid updater binary format"},
        {Update{"0.2.3", package_url, key.sign_release(package + "x", "0.2.3"), {}, {}},
         "The signature verification failed"},
    };
    for (const auto& [update, error] : cases) {
        auto package_bytes = error == "invalid updater binary format" ? not_an_installer : package;
        auto installed = updater->install(update, package_bytes);
        ASSERT_FALSE(installed) << error;
        EXPECT_EQ(installed.error().text, error);
    }
    EXPECT_TRUE(installer.started.empty());
    EXPECT_FALSE(shell.cleaned_up);
    EXPECT_EQ(process_ended, 0);
}

TEST_F(UpdateUpdater, AnInstallerThatWillNotStartIsAnErrorAndTheProcessGoesOn) {
    installer.fail = "Permission denied (os error 13)";
    auto updater = make_updater();
    auto installed = updater->install(Update{"0.2.3", package_url, key.sign_release(package, "0.2.3"), {}, {}}, package);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().text, "Permission denied (os error 13)");
    EXPECT_TRUE(shell.cleaned_up);
    EXPECT_EQ(process_ended, 0);
    // The staged copy is not left behind.
    for (const auto& entry : std::filesystem::directory_iterator(folder.path))
        EXPECT_FALSE(entry.path().filename().string().starts_with("kestrelon-update-")) << entry.path();
}

}  // namespace
}  // namespace kestrelon
