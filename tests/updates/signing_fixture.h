#pragma once
// Keys and signatures made by the stock minisign tool in a private temporary folder,
// the way a release is signed.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace kestrelon::testing {

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A temporary folder removed with its contents at the end of the test.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kestrelon-test-XXXXXX").string();
        path = mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~TempFolder() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
    std::filesystem::path path;
};

// Standard Base64 with padding; the shell only ever decodes.
inline std::string encode_base64(std::string_view bytes) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::uint32_t group = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 2]);
        out += alphabet[(group >> 18) & 63];
        out += alphabet[(group >> 12) & 63];
        out += i + 1 < bytes.size() ? alphabet[(group >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? alphabet[group & 63] : '=';
    }
    return out;
}

// The command's own redirections stay inside the parentheses.
inline bool run_quietly(const std::string& command) {
    return std::system(("(" + command + ") >/dev/null 2>&1").c_str()) == 0;
}

inline std::string base64_of_file(const std::filesystem::path& path) {
    auto encoded = path.string() + ".b64";
    if (!run_quietly("base64 -w0 '" + path.string() + "' > '" + encoded + "'")) return {};
    return read_file(encoded);
}

class SigningKey {
public:
    // `name` keeps several keys of one test apart.
    SigningKey(const std::filesystem::path& folder, const std::string& name)
        : secret_(folder / (name + ".key")), public_(folder / (name + ".pub")), folder_(folder) {
        EXPECT_TRUE(run_quietly("minisign -G -W -p '" + public_.string() + "' -s '" + secret_.string() + "'"));
        pubkey = base64_of_file(public_);
    }

    // Base64 of the .minisig text for `data`. The comment goes to the shell inside
    // single quotes, so it may hold tabs but no quote.
    std::string sign(std::string_view data, const std::string& trusted_comment, bool legacy = false) const {
        auto file = folder_ / ("package-" + std::to_string(++count_));
        write_file(file, data);
        auto signature = file.string() + ".minisig";
        EXPECT_TRUE(run_quietly("minisign -S " + std::string(legacy ? "-l " : "") + "-s '" + secret_.string() +
                                "' -m '" + file.string() + "' -x '" + signature + "' -t '" + trusted_comment + "'"));
        return base64_of_file(signature);
    }

    // minisign's default trusted comment with a version field, as a release carries.
    std::string sign_release(std::string_view data, const std::string& version) const {
        return sign(data, "timestamp:1\tfile:package\tversion:" + version);
    }

    std::string pubkey;

private:
    std::filesystem::path secret_, public_, folder_;
    mutable int count_ = 0;
};

}  // namespace kestrelon::testing
