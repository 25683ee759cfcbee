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
    std::string rc = source_file("src/platform/win32/kestrelon.rc");
    ASSERT_FALSE(rc.empty());
    std::string numeric = config.version;
    for (char& c : numeric) c = c == '.' ? ',' : c;
    for (const std::string& line : {
             "FILEVERSION " + numeric + ",0", "PRODUCTVERSION " + numeric + ",0",
             std::string("FILEOS VOS_NT_WINDOWS32"), std::string("FILETYPE VFT_APP"),
             std::string("FILEFLAGS 0x0L"), std::string("BLOCK \"000004B0\""),
             std::string("VALUE \"CompanyName\", \"Kestrelon\""),
             "VALUE \"FileDescription\", \"" + config.product_name + "\"",
             "VALUE \"ProductName\", \"" + config.product_name + "\"",
             "VALUE \"FileVersion\", \"" + config.version + "\"",
             "VALUE \"ProductVersion\", \"" + config.version + "\"",
             std::string("VALUE \"Translation\", 0x0000, 0x04B0"),
             std::string("32512 ICON \"icons/icon.ico\""),
         }) {
        EXPECT_NE(rc.find(line), std::string::npos) << line;
    }
    for (const char* absent : {"LegalCopyright", "OriginalFilename", "InternalName", "VS_FF_"}) {
        EXPECT_EQ(rc.find(absent), std::string::npos) << absent;
    }
}

TEST(WindowsResources, ManifestOnlyAsksForCommonControls6) {
    std::string manifest = source_file("src/platform/win32/kestrelon.manifest");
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
