/*
 * Two steps of handling a downloaded package are tested here: recognise_package names its kind
 * from the leading bytes, and extract_installer takes the installer out of a zip. The archives are
 * built by a python3 command at run time, so python3 must be installed. Extraction returns both
 * the bytes and their kind, or one fixed error text for any archive it cannot use.
 */
#include <gtest/gtest.h>

#include "updates/package_kind.h"
#include "updates/signing_fixture.h"
#include "updates/zip_archive.h"

namespace kestrelon {
namespace {

using namespace std::string_literals;

TEST(UpdatePackage, RecognisesInstallersByTheirFirstBytes) {
    // The s suffix keeps embedded zero bytes, as in the four-byte "MZ" case. "\x7F" stands apart
    // from "ELF" because the E would otherwise be read as another hex digit of the escape.
    const std::pair<std::string, std::optional<PackageKind>> cases[] = {
        {"PK\x03\x04rest"s, PackageKind::zip},
        {"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1rest"s, PackageKind::msi},
        {"MZ\x90\x00"s, PackageKind::executable},
        {"\x7F" "ELF\x02\x01"s, PackageKind::elf},
        {"#!/bin/sh\n"s, PackageKind::script},
        {"#! /usr/bin/env bash\n"s, PackageKind::script},
        {""s, std::nullopt},
        {"PK\x05\x06"s, std::nullopt},  // an empty archive holds no installer
        {"\xD0\xCF\x11\xE0"s, std::nullopt},
        {"<html>"s, std::nullopt},
        {"# not a script"s, std::nullopt},
    };
    for (const auto& [bytes, kind] : cases) EXPECT_EQ(recognise_package(bytes), kind) << bytes;
}

class UpdateZipPackage : public ::testing::Test {
protected:
    // A zip made by Python's zipfile, the way a release tool would make one.
    std::string make_zip(const std::string& entries_python, bool deflate) {
        auto file = folder.path / "package.zip";
        // The Python code sits inside double quotes for the shell, so entries_python must use
        // single quotes only.
        auto command = "python3 -c \"import zipfile; z = zipfile.ZipFile('" + file.string() + "', 'w', " +
                       (deflate ? "zipfile.ZIP_DEFLATED" : "zipfile.ZIP_STORED") + "); " + entries_python +
                       "; z.close()\"";
        // EXPECT, because gtest's ASSERT macros cannot be used in a function that returns a value.
        EXPECT_TRUE(testing::run_quietly(command)) << command;
        return testing::read_file(file);
    }
    testing::TempFolder folder;
};

TEST_F(UpdateZipPackage, TakesTheInstallerOutOfStoredAndDeflatedArchives) {
    for (bool deflate : {false, true}) {
        // A folder entry and a text file come first, so the extraction has to pass over entries
        // that are no installer and look inside subfolders.
        auto archive = make_zip(
            "z.writestr('docs/', ''); z.writestr('README.txt', 'read me ' * 100); "
            "z.writestr('setup/kestrelon-setup', '#!/bin/sh\\n' + 'echo x\\n' * 1000)",
            deflate);
        ASSERT_EQ(recognise_package(archive), PackageKind::zip);
        auto installer = extract_installer(archive);
        ASSERT_TRUE(installer) << installer.error().text;
        EXPECT_EQ(installer->kind, PackageKind::script);
        std::string expected = "#!/bin/sh\n";
        for (int i = 0; i < 1000; ++i) expected += "echo x\n";
        EXPECT_EQ(installer->bytes, expected);
    }
    // The b prefix matters: Python would write a plain string as UTF-8 and turn each byte above
    // 0x7F into two.
    auto msi = make_zip("z.writestr('Kestrelon.msi', b'\\xd0\\xcf\\x11\\xe0\\xa1\\xb1\\x1a\\xe1' + b'x' * 64)", true);
    auto installer = extract_installer(msi);
    ASSERT_TRUE(installer);
    EXPECT_EQ(installer->kind, PackageKind::msi);
}

TEST_F(UpdateZipPackage, RefusesDamagedArchivesAndArchivesWithoutAnInstaller) {
    auto archive = make_zip("z.writestr('setup', 'MZ' + 'x' * 5000)", true);
    auto corrupted = archive;
    corrupted[60] ^= 0x55;  // inside the deflated data
    // An intact archive without an installer fails with the same text as a damaged one. Cutting
    // the archive in half loses the directory a zip keeps at its end, and 30 bytes is the fixed
    // part of a local header, without even the entry's name.
    const std::pair<const char*, std::string> cases[] = {
        {"no installer", make_zip("z.writestr('README.txt', 'hello')", true)},
        {"corrupted data", corrupted},
        {"truncated", archive.substr(0, archive.size() / 2)},
        {"only a local header", archive.substr(0, 30)},
    };
    for (const auto& [name, bytes] : cases) {
        auto installer = extract_installer(bytes);
        ASSERT_FALSE(installer) << name;
        EXPECT_EQ(installer.error().text, "invalid updater binary format") << name;
    }
}

}  // namespace
}  // namespace kestrelon
