#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "config/embedded_assets.h"
#include "config/shell_config.h"

namespace kestrelon {
namespace {

std::string source_file(const std::string& name) {
    std::ifstream in(std::string(KESTRELON_SOURCE_DIR) + "/shell/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(EmbeddedAssets, EachServesItsSourceFileByteForByte) {
    struct Case {
        const char* path;
        const char* file;
        const char* content_type;
    };
    for (Case c : {Case{"/index.html", "index.html", "text/html; charset=utf-8"},
                   Case{"/shell.css", "shell.css", "text/css; charset=utf-8"}}) {
        SCOPED_TRACE(c.path);
        auto served = serve_asset(c.path);
        ASSERT_TRUE(served);
        std::string expected = source_file(c.file);
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(served->bytes, expected);
        EXPECT_EQ(served->content_type, c.content_type);
    }
}

TEST(EmbeddedAssets, TableHoldsTheTwoShellFilesCompressed) {
    auto assets = embedded_assets();
    ASSERT_EQ(assets.size(), 2u);
    EXPECT_EQ(assets[0].path, "/index.html");
    EXPECT_EQ(assets[1].path, "/shell.css");
    for (const EmbeddedAsset& asset : assets) {
        SCOPED_TRACE(asset.path);
        // Stored compressed, not as the plain file.
        EXPECT_LT(asset.brotli.size(), asset.size);
        EXPECT_NE(std::string(asset.brotli.begin(), asset.brotli.end()), source_file(std::string(asset.path.substr(1))));
    }
    EXPECT_EQ(shell_config().assets.data(), assets.data());
}

TEST(EmbeddedAssets, UnknownPathsGetTheSplashPage) {
    auto splash = serve_asset("/index.html");
    ASSERT_TRUE(splash);
    for (const char* path : {"/nope", "/", "", "/shell.css/", "/SHELL.CSS", "/index.html?x=1", "/../shell.css"}) {
        SCOPED_TRACE(path);
        auto served = serve_asset(path);
        ASSERT_TRUE(served);
        EXPECT_EQ(served->bytes, splash->bytes);
        EXPECT_EQ(served->content_type, "text/html; charset=utf-8");
    }
}

}  // namespace
}  // namespace kestrelon
