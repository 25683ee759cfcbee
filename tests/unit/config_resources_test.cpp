// The Windows resource script is compiled only by the Windows build; this keeps its
// identity in step with ShellConfig on every platform.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "config/shell_config.h"

namespace kestrelon {
namespace {

std::string source_file(const std::string& path) {
    std::ifstream in(std::string(KESTRELON_SOURCE_DIR) + "/" + path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(WindowsResources, VersionBlockMatchesTheConfiguration) {
    const ShellConfig& config = shell_config();
    std::string rc = source_file("src/platform/win32/executable/kestrelon.rc");
    ASSERT_FALSE(rc.empty());
    for (const std::string& line : {
             std::string("#include \"config/version_resource.h\""),
             std::string("FILEVERSION KESTRELON_VERSION_NUMBERS"), std::string("PRODUCTVERSION KESTRELON_VERSION_NUMBERS"),
             std::string("FILEOS VOS_NT_WINDOWS32"), std::string("FILETYPE VFT_APP"),
             std::string("FILEFLAGS 0x0L"), std::string("BLOCK \"000004B0\""),
             std::string("VALUE \"CompanyName\", \"Kestrelon\""),
             "VALUE \"FileDescription\", \"" + config.product_name + "\"",
             "VALUE \"ProductName\", \"" + config.product_name + "\"",
             std::string("VALUE \"FileVersion\", KESTRELON_VERSION_TEXT"),
             std::string("VALUE \"ProductVersion\", KESTRELON_VERSION_TEXT"),
             std::string("VALUE \"Translation\", 0x0000, 0x04B0"),
             std::string("32512 ICON \"icons/icon.ico\""),
         }) {
        EXPECT_NE(rc.find(line), std::string::npos) << line;
    }
    for (const char* absent : {"LegalCopyright", "OriginalFilename", "InternalName", "VS_FF_"}) {
        EXPECT_EQ(rc.find(absent), std::string::npos) << absent;
    }
    // The definitions the build generates for it carry the configuration's version.
    std::ifstream in(std::string(KESTRELON_BINARY_DIR) + "/generated/config/version_resource.h", std::ios::binary);
    std::string generated{std::istreambuf_iterator<char>(in), {}};
    std::string numeric = config.version;
    for (char& c : numeric) c = c == '.' ? ',' : c;
    EXPECT_NE(generated.find("#define KESTRELON_VERSION_NUMBERS " + numeric + ",0\n"), std::string::npos) << generated;
    EXPECT_NE(generated.find("#define KESTRELON_VERSION_TEXT \"" + config.version + "\"\n"), std::string::npos)
        << generated;
}

TEST(WindowsResources, ManifestOnlyAsksForCommonControls6) {
    std::string manifest = source_file("src/platform/win32/executable/kestrelon.manifest");
    for (const char* needed : {R"(name="Microsoft.Windows.Common-Controls")", R"(version="6.0.0.0")",
                               R"(processorArchitecture="*")", R"(publicKeyToken="6595b64144ccf1df")",
                               R"(language="*")"}) {
        EXPECT_NE(manifest.find(needed), std::string::npos) << needed;
    }
    for (const char* absent : {"requestedExecutionLevel", "dpiAware", "dpiAwareness", "trustInfo"}) {
        EXPECT_EQ(manifest.find(absent), std::string::npos) << absent;
    }
}

}  // namespace
}  // namespace kestrelon
