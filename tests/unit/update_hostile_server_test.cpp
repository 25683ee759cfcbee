#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "platform/posix/linux_backend.h"
#include "updates/base64.h"
#include "updates/flow_fixture.h"
#include "updates/release_server.h"

namespace kestrelon {
namespace {

using namespace std::chrono_literals;

const std::string lead_in = "更新未完成 / Update needs attention\n";
const std::string no_manifest = "Could not fetch a valid release JSON from the remote";
const std::string bad_signature = "The signature verification failed";

// The updater's own limits as a test can wait for them: what a minute is to the shell,
// two seconds are here.
const UpdateLimits short_limits{2s, {1024, 2s}, 3s};

// The curl transport with the transport's own time-outs, which the updater leaves as
// they are, cut to what a test can wait for; it keeps the requests as the updater made
// them.
class ShortLimits : public platform::HttpClient {
public:
    explicit ShortLimits(platform::HttpClient& inner) : inner_(inner) {}

    Result<platform::HttpResponse> get(const platform::HttpRequest& request) override {
        {
            std::lock_guard lock(mutex_);
            asked_.push_back(request);
        }
        auto shortened = request;
        shortened.connect_timeout = 2s;
        shortened.stall_timeout = 1s;
        return inner_.get(shortened);
    }

    std::vector<platform::HttpRequest> asked() {
        std::lock_guard lock(mutex_);
        return asked_;
    }

private:
    platform::HttpClient& inner_;
    std::mutex mutex_;
    std::vector<platform::HttpRequest> asked_;
};

// One bit flipped in byte `byte` of the record line (the second line) of a key or a
// signature, both wrapped in Base64 as the settings and the manifest carry them, so
// the text still decodes and only the cryptography can tell.
std::string flip_in_record(const std::string& encoded, std::size_t byte) {
    auto text = *decode_base64(encoded);
    auto start = text.find('\n') + 1;
    auto end = text.find('\n', start);
    auto record = *decode_base64(std::string_view(text).substr(start, end - start));
    record[byte] = static_cast<char>(record[byte] ^ 0x10);
    text.replace(start, end - start, testing::encode_base64(record));
    return testing::encode_base64(text);
}

// The real curl transport against loopback release hosts that misbehave; the
// installer, the engine stop and the dialogs are the fakes, so what the flow did to
// each can be seen.
class UpdateHostileServer : public testing::UpdateFlowFixture {
protected:
    UpdateHostileServer() {
        std::filesystem::create_directories(site);
        std::filesystem::create_directories(other_site);
        hostile_app.place_desktop(std::make_unique<Desktop>(
            Url{}, folder.path / "prefs", nullptr, EngineChannel{nullptr, make_message_queue().second, nullptr, 0},
            true, true));
        // Large enough that a cut body ends inside it, not after the status line.
        package = "#!/bin/sh\necho installing \"$@\"\n#" + std::string(64 * 1024, 'k') + "\n";
        testing::write_file(site / "kestrelon-setup", package);
        std::string flipped = package;
        flipped[package.size() / 2] ^= 0x01;
        testing::write_file(site / "flipped-setup", flipped);
        testing::write_file(other_site / "kestrelon-setup", package);
        testing::write_file(other_site / "tampered-setup", package + "echo and something else\n");
    }

    ~UpdateHostileServer() override {
        auto deadline = std::chrono::steady_clock::now() + 20s;
        while (hostile_app.desktop()->busy.load() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(5ms);
    }

    // latest.json on the release host, naming `package_url` with `signature`.
    void publish_manifest(const std::string& package_url, const std::string& signature) {
        Json document = {{"version", "0.2.3"},
                         {"platforms", {{"linux-x86_64", {{"url", package_url}, {"signature", signature}}}}}};
        testing::write_file(site / "latest.json", write_json(document));
    }

    // Starts a flow the way the tray does and waits for it to release `busy`.
    bool check_with(const std::string& endpoint, const std::string& pubkey) {
        auto flow = options();
        flow.settings.endpoints = {endpoint};
        flow.settings.pubkey = pubkey;
        flow.limits = short_limits;
        start_update_check(hostile_app, std::move(flow));
        auto deadline = std::chrono::steady_clock::now() + 20s;
        while (hostile_app.desktop()->busy.load()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }

    std::size_t staged_folders() const {
        std::size_t count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path))
            if (entry.path().filename().string().starts_with("kestrelon-update-")) ++count;
        return count;
    }

    std::filesystem::path site = folder.path / "site";
    std::filesystem::path other_site = folder.path / "other-site";
    testing::ReleaseServer server{site.string()};
    testing::ReleaseServer other_host{other_site.string(), "127.0.0.2"};
    std::unique_ptr<platform::HttpClient> curl = platform::make_curl_http_client();
    ShortLimits limited{*curl};
    App hostile_app{Facilities{shell, dialogs, tray, opener, autostart, limited, installer, processes, locks, folders,
                               config},
                    {"/opt/kestrelon/kestrelon", "--startup"}};
};

TEST_F(UpdateHostileServer, EachFaultIsRefusedOnceWithNothingInstalledAndTheEngineLeftRunning) {
    ASSERT_NE(server.port, 0);
    ASSERT_NE(other_host.port, 0);
    const std::string signature = key.sign_release(package, "0.2.3");
    const std::string genuine = server.url("/kestrelon-setup");
    const auto size = package.size();
    const std::uint64_t two_gib = 2ull * 1024 * 1024 * 1024;

    struct Row {
        const char* name;
        std::string endpoint;   // the manifest address asked
        std::string package;    // the package address the manifest names
        std::string signature;  // the manifest's signature
        std::string pubkey;     // the configured key
        std::string error;      // the text under the lead-in
        bool asks = true;       // whether the check gets as far as the question
    };
    const Row rows[] = {
        // A valid manifest of a newer, correctly signed release, so reading it whole
        // would go on to install.
        {"50 MB manifest", server.url("/padded/latest.json?bytes=52428800"), genuine, signature, key.pubkey,
         no_manifest, false},
        {"manifest never answered", server.url("/silent"), genuine, signature, key.pubkey, no_manifest, false},
        // Never silent for a second, so only a deadline for the whole answer ends it.
        {"manifest trickled at 50 bytes/s", server.url("/trickle/latest.json?rate=50"), genuine, signature, key.pubkey,
         no_manifest, false},
        {"2 GiB announced for a whole manifest", server.url("/huge-length/latest.json"), genuine, signature,
         key.pubkey, no_manifest, false},
        {"package cut mid-body", server.url("/latest.json"), server.url("/truncated/kestrelon-setup"), signature,
         key.pubkey, "transfer closed with " + std::to_string(size - size / 2) + " bytes remaining to read"},
        {"chunked package cut mid-body", server.url("/latest.json"),
         server.url("/truncated-chunked/kestrelon-setup"), signature, key.pubkey,
         "transfer closed with outstanding read data remaining"},
        // Only the signature can tell this one is short.
        {"package cut without a length", server.url("/latest.json"),
         server.url("/truncated-unframed/kestrelon-setup"), signature, key.pubkey, bad_signature},
        // A stall is the slowest trickle: the package's minimum progress ends it, before
        // curl's stall check, which averages the speed over several seconds.
        {"package stalls mid-body", server.url("/latest.json"), server.url("/stall-body/kestrelon-setup"), signature,
         key.pubkey, "the download brought less than 1 KiB in 2 seconds"},
        // The genuine package, trickled below the minimum progress.
        {"package trickled at 200 bytes/s", server.url("/latest.json"),
         server.url("/trickle/kestrelon-setup?rate=200"), signature, key.pubkey,
         "the download brought less than 1 KiB in 2 seconds"},
        // Steady enough, but with no length announced it has a bound of its own.
        {"package trickled with no length for longer than that bound", server.url("/latest.json"),
         server.url("/trickle/kestrelon-setup?rate=16384&chunked=1"), signature, key.pubkey,
         "the download did not finish within 3 seconds, the most an answer that announces no length may take"},
        // The whole signed package arrives; only the announced length gives it away.
        {"2 GiB announced, short body", server.url("/latest.json"), server.url("/huge-length/kestrelon-setup"),
         signature, key.pubkey,
         "transfer closed with " + std::to_string(two_gib - size) + " bytes remaining to read"},
        {"headers without end", server.url("/latest.json"), server.url("/header-flood/kestrelon-setup"), signature,
         key.pubkey, "Too large response headers"},
        {"redirect to another host's altered package", server.url("/latest.json"),
         server.url("/moved?to=" + other_host.url("/tampered-setup")), signature, key.pubkey, bad_signature},
        // The genuine package on disk: only the scheme rule stops it.
        {"redirect to a file", server.url("/latest.json"),
         server.url("/moved?to=file://" + (site / "kestrelon-setup").string()), signature, key.pubkey,
         "Protocol \"file\" not supported"},
        {"package address on another scheme", server.url("/latest.json"),
         "file://" + (site / "kestrelon-setup").string(), signature, key.pubkey, "Protocol \"file\" not supported"},
        {"redirect loop", server.url("/latest.json"), server.url("/loop"), signature, key.pubkey,
         "Maximum (10) redirects followed"},
        {"bit flip in the package", server.url("/latest.json"), server.url("/flipped-setup"), signature, key.pubkey,
         bad_signature},
        // Byte 10 on is the Ed25519 signature itself (after the algorithm and key id).
        {"bit flip in the signature", server.url("/latest.json"), genuine, flip_in_record(signature, 20), key.pubkey,
         bad_signature},
        {"bit flip in the key", server.url("/latest.json"), genuine, signature, flip_in_record(key.pubkey, 20),
         bad_signature},
    };

    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        publish_manifest(row.package, row.signature);
        // Counted per row, so each row's failure shows on its own.
        auto shown_before = dialogs.shown().size();
        auto asked_before = dialogs.asked().size();
        auto requests_before = limited.asked().size();
        auto installs_before = installer.started.size();
        int stops_before = engine_stops, ends_before = process_ended;
        auto staged_before = staged_folders();
        shell.cleaned_up = false;

        if (!check_with(row.endpoint, row.pubkey)) {
            ADD_FAILURE() << "the flow did not end";
            break;
        }

        auto shown = dialogs.shown();
        EXPECT_EQ(shown.size(), shown_before + 1);
        if (shown.size() > shown_before) {
            EXPECT_EQ(shown[shown_before].kind, platform::MessageBox::Kind::error);
            EXPECT_TRUE(shown[shown_before].text.starts_with(lead_in + row.error)) << shown[shown_before].text;
        }
        EXPECT_EQ(dialogs.asked().size(), asked_before + (row.asks ? 1 : 0));
        EXPECT_EQ(installer.started.size(), installs_before);
        EXPECT_EQ(engine_stops, stops_before);
        EXPECT_EQ(process_ended, ends_before);
        EXPECT_FALSE(shell.cleaned_up);
        EXPECT_EQ(staged_folders(), staged_before);
        // The updater asked with the limits it was given: a deadline for the manifest, a
        // minimum progress and a bound for unannounced lengths for the package.
        auto requests = limited.asked();
        for (auto i = requests_before; i < requests.size(); ++i) {
            EXPECT_EQ(requests[i].stall_timeout, 60s) << requests[i].url;
            bool manifest = requests[i].headers.at(0).second == "application/json";
            EXPECT_EQ(requests[i].deadline, manifest ? 2s : 0s) << requests[i].url;
            EXPECT_EQ(requests[i].min_progress.bytes, manifest ? 0u : 1024u) << requests[i].url;
            EXPECT_EQ(requests[i].unannounced_deadline, manifest ? 0s : 3s) << requests[i].url;
        }

        // `busy` is free again: the next check runs and finds nothing newer.
        auto shown_after_row = dialogs.shown().size();
        if (!check_with(server.url("/empty"), key.pubkey)) {
            ADD_FAILURE() << "busy was not released";
            break;
        }
        shown = dialogs.shown();
        ASSERT_EQ(shown.size(), shown_after_row + 1);
        EXPECT_EQ(shown.back().text, "已是当前版本 / Kestrelon is up to date.");
    }
}

// A link far slower than a fixed rate would allow, but steady: the package arrives, as
// a burst and then a trickle well under 16 KiB/s, and is installed.
TEST_F(UpdateHostileServer, ASlowButSteadyLinkGetsTheUpdate) {
    ASSERT_NE(server.port, 0);
    publish_manifest(server.url("/trickle/kestrelon-setup?first=57344&rate=4096"), key.sign_release(package, "0.2.3"));
    ASSERT_TRUE(check_with(server.url("/latest.json"), key.pubkey));
    EXPECT_TRUE(reported().empty()) << reported().front();
    ASSERT_EQ(installer.started.size(), 1u);
    EXPECT_EQ(testing::read_file(installer.started[0].first), package);
}

// Release hosts answer "latest" addresses with a redirect to a storage host; the
// manifest and the package may both live elsewhere, and the signature still decides.
TEST_F(UpdateHostileServer, FollowsRedirectsToAnotherHostForTheManifestAndThePackage) {
    ASSERT_NE(server.port, 0);
    ASSERT_NE(other_host.port, 0);
    Json document = {{"version", "0.2.3"},
                     {"platforms",
                      {{"linux-x86_64",
                        {{"url", server.url("/moved?to=" + other_host.url("/kestrelon-setup"))},
                         {"signature", key.sign_release(package, "0.2.3")}}}}}};
    testing::write_file(other_site / "latest.json", write_json(document));

    ASSERT_TRUE(check_with(server.url("/moved?to=" + other_host.url("/latest.json")), key.pubkey));

    EXPECT_TRUE(reported().empty()) << reported().front();
    EXPECT_EQ(engine_stops, 1);
    ASSERT_EQ(installer.started.size(), 1u);
    EXPECT_EQ(testing::read_file(installer.started[0].first), package);
    EXPECT_EQ(process_ended, 1);
}

}  // namespace
}  // namespace kestrelon
