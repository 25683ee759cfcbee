/*
 * Sets up update tests that run against in-memory fakes instead of a real server. A test calls
 * publish to store a signed manifest and its package as answers in http, then make_updater to
 * build an updater over the same fakes, settings and folder. Since settings is read when
 * make_updater runs, a test adjusts it before that call.
 */
#pragma once
// An updater wired to the fakes, with a release signed by minisign at test time.

#include <string>

#include "fakes/fake_platform.h"
#include "support/json.h"
#include "updates/signing_fixture.h"
#include "updates/updater.h"

namespace kestrelon::testing {

// The body comes before the reason here, the reverse of HttpResponse, so callers can leave the
// reason out.
inline platform::HttpResponse http_answer(int status, std::string body = {}, std::string reason = "OK") {
    return platform::HttpResponse{status, std::move(reason), std::move(body)};
}

class UpdaterFixture : public ::testing::Test {
protected:
    static constexpr const char* first_endpoint = "http://127.0.0.1:9/releases/latest/download/latest.json";
    static constexpr const char* second_endpoint = "http://127.0.0.1:9/proxy/releases/latest/download/latest-cn.json";
    static constexpr const char* package_url = "http://127.0.0.1:9/kestrelon-0.2.3-setup";

    UpdaterFixture() { settings.pubkey = key.pubkey; }

    // A manifest for `version` whose Linux entry points at `package_url`.
    std::string manifest(const std::string& version, const std::string& signature) const {
        Json document = {{"version", version},
                         {"platforms", {{"linux-x86_64", {{"url", package_url}, {"signature", signature}}}}}};
        return write_json(document);
    }

    // Publishes `package` signed for `signed_for` in a manifest announcing `version`.
    void publish(const std::string& version, const std::string& signed_for, const char* endpoint = first_endpoint) {
        // With version "0.2.4" and signed_for "0.2.3", the manifest announces a release its
        // signature was not made for.
        http.answers[endpoint] = http_answer(200, manifest(version, key.sign_release(package, signed_for)));
        // Both endpoints share this one package answer, so a later publish replaces it.
        http.answers[package_url] = http_answer(200, package);
    }

    Result<Updater> make_updater() {
        // The callback captures this, so the updater must not call it after the fixture is gone.
        return Updater::create(settings, UpdaterEnvironment{http, installer, shell, "0.2.2",
                                                            {"/opt/kestrelon/kestrelon", "--startup"},
                                                            [this] { ++process_ended; }, folder.path, UpdateLimits{}});
    }

    TempFolder folder;
    // Must stay declared after folder, whose path its initializer uses.
    SigningKey key{folder.path, "release"};
    std::string package = "#!/bin/sh\necho installing \"$@\"\n";
    UpdaterSettings settings{{first_endpoint, second_endpoint}, {}, true, "passive"};
    fakes::FakeHttp http;
    fakes::FakeInstaller installer;
    fakes::FakeApplication shell;
    int process_ended = 0;
};

}  // namespace kestrelon::testing
