// Faults the fuzz targets (tests/fuzz) found, or that showed while writing them, kept
// as ordinary tests.

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine_message.h"
#include "platform/posix/single_instance.h"
#include "support/json.h"
#include "updates/base64.h"
#include "updates/minisign.h"
#include "updates/signing_fixture.h"

namespace kestrelon {
namespace {

using testing::SigningKey;
using testing::TempFolder;

std::string encode_base64(std::string_view bytes) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        unsigned chunk = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) chunk |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) chunk |= static_cast<unsigned char>(bytes[i + 2]);
        out += alphabet[(chunk >> 18) & 63];
        out += alphabet[(chunk >> 12) & 63];
        out += i + 1 < bytes.size() ? alphabet[(chunk >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? alphabet[chunk & 63] : '=';
    }
    return out;
}

// Adds the order of the Ed25519 group, L = 2^252 + 27742317777372353535851937790883648493,
// to the scalar S (the second, little-endian half of a 64-byte signature). The result
// passes the curve equation just as S does, but RFC 8032 requires S < L, and minisign
// itself refuses it, so accepting it lets anyone mint new signature bytes.
std::string with_unreduced_scalar(std::string signature) {
    static constexpr unsigned char order[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                                0xa2, 0xde, 0xf9, 0xde, 0x14, 0,    0,    0,    0,    0,    0,
                                                0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};
    unsigned carry = 0;
    for (std::size_t i = 0; i < 32; ++i) {
        unsigned sum = static_cast<unsigned char>(signature[32 + i]) + order[i] + carry;
        signature[32 + i] = static_cast<char>(sum & 0xFF);
        carry = sum >> 8;
    }
    return signature;
}

// The .minisig text's lines, with its last line (the global signature) replaced.
std::string replace_global_signature(const std::string& file_text, const std::string& global) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < file_text.size()) {
        std::size_t end = file_text.find('\n', start);
        if (end == std::string::npos) end = file_text.size();
        lines.push_back(file_text.substr(start, end - start));
        start = end + 1;
    }
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) out += (i == 3 ? encode_base64(global) : lines[i]) + "\n";
    return out;
}

// Found by the minisign_tamper target: the global signature with S + L in place of S
// was accepted, while the stock minisign tool reports "Comment signature verification
// failed" for the very same files.
TEST(FuzzRegressions, MinisignRefusesASignatureScalarThatIsNotReduced) {
    TempFolder folder;
    SigningKey key(folder.path, "release");
    const std::string package = "kestrelon-1.4.0 package";
    const std::string signature = key.sign_release(package, "1.4.0");
    ASSERT_TRUE(verify_minisign(package, key.pubkey, signature));

    std::string file_text = *decode_base64(signature);
    std::size_t last_line = file_text.rfind('\n', file_text.size() - 2) + 1;
    auto global = decode_base64(file_text.substr(last_line, file_text.size() - last_line - 1));
    ASSERT_TRUE(global && global->size() == 64);
    const std::string malleated_text = replace_global_signature(file_text, with_unreduced_scalar(*global));
    ASSERT_NE(malleated_text, file_text);

    // The stock tool is the reference for what a valid minisign signature is.
    testing::write_file(folder.path / "package", package);
    testing::write_file(folder.path / "package.minisig", malleated_text);
    EXPECT_FALSE(testing::run_quietly("minisign -V -p '" + (folder.path / "release.pub").string() + "' -m '" +
                                      (folder.path / "package").string() + "'"));

    auto verified = verify_minisign(package, key.pubkey, encode_base64(malleated_text));
    EXPECT_FALSE(verified) << "accepted with trusted comment " << *verified;
    if (!verified) {
        EXPECT_EQ(verified.error().text, signature_failed_text);
    }
}

// Found by the single_instance target: the JSON library takes a NUL byte for the end
// of the text, so a document followed by a NUL and anything at all (invalid UTF-8
// included) was read as if the rest were not there. A raw NUL is never valid JSON, so
// hand-overs, manifests and engine lines holding one must be refused.
TEST(FuzzRegressions, JsonTextWithARawNulByteIsRefused) {
    using namespace std::string_literals;
    const std::string found = "{\"args\":[\"/opt/kestrelon/kestrelon\",\"n://install/a1-b~c_d\"],"
                              "\"cwd\":\"/home/user\"}\0\0\x7f\xfe\xd4'2("s;
    for (const std::string& text : {found, "{}\0"s, "{\"version\":\"1.0.0\"}\0junk"s}) {
        EXPECT_FALSE(parse_json(text)) << "accepted: " << text.substr(0, text.find('\0'));
    }
    EXPECT_FALSE(is_engine_message("{\"protocol\":\"kestrelon.desktop/v1\",\"kind\":\"ready\"}\0 chatter"s));
}

// Seen while writing the hand-over target: the read wait of the running instance is
// per receive, so a peer that sends one byte just inside each wait keeps the UI thread
// for as long as it likes (up to 64 KiB times the wait). The whole message has to
// arrive within one bounded time.
TEST(FuzzRegressions, ASlowHandOverPeerHoldsTheMainContextOnlyBriefly) {
    using namespace std::chrono;
    char pattern[] = "/tmp/kestrelon-si-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::filesystem::path folder = pattern;
    auto instance = platform::make_unix_socket_single_instance("com.kestrelon.test", folder);
    auto role = instance->acquire({"/opt/kestrelon/kestrelon"}, [](std::vector<std::string>, std::filesystem::path) {});
    ASSERT_TRUE(role && *role == platform::SingleInstance::Role::primary);

    std::atomic<bool> peer_done{false};
    std::thread peer([&] {
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::string path = (folder / "com.kestrelon.test.sock").string();
        std::strcpy(address.sun_path, path.c_str());
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            // A length prefix of 20, then the first payload byte: one byte every 1.5 s.
            const char bytes[] = {0, 0, 0, 20, '{'};
            for (char c : bytes) {
                if (send(fd, &c, 1, MSG_NOSIGNAL) != 1) break;  // the instance has hung up
                std::this_thread::sleep_for(milliseconds(1500));
            }
        }
        close(fd);
        peer_done = true;
    });

    // The longest single turn of the main context while the peer dribbles.
    steady_clock::duration longest{};
    while (!peer_done) {
        auto start = steady_clock::now();
        g_main_context_iteration(nullptr, FALSE);
        longest = std::max(longest, steady_clock::now() - start);
        std::this_thread::sleep_for(milliseconds(5));
    }
    peer.join();
    instance.reset();
    std::filesystem::remove_all(folder);
    EXPECT_LT(longest, seconds(3)) << "the main context was held for "
                                   << duration_cast<milliseconds>(longest).count() << " ms";
}

}  // namespace
}  // namespace kestrelon
