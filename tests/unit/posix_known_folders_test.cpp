// The XDG folders, with the variables set, empty, relative and missing.

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "platform/posix/linux_backend.h"

namespace kestrelon::platform {
namespace {

// Sets (or, with none, removes) a variable for one test and puts the old value back.
class ScopedVariable {
public:
    ScopedVariable(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;
    ~ScopedVariable() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(XdgKnownFolders, DataAndConfigFolders) {
    struct Case {
        std::optional<std::string> home, data, config;
        std::optional<std::string> local, roaming;  // none: an error
    };
    const Case cases[] = {
        {"/home/u", "/xdg/data", "/xdg/config", "/xdg/data", "/xdg/config"},
        {"/home/u", std::nullopt, std::nullopt, "/home/u/.local/share", "/home/u/.config"},
        {"/home/u", "", "", "/home/u/.local/share", "/home/u/.config"},
        {"/home/u", "relative/data", "./config", "/home/u/.local/share", "/home/u/.config"},
        {std::nullopt, "/xdg/data", std::nullopt, "/xdg/data", std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"relative-home", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    auto folders = make_xdg_known_folders();
    for (const auto& c : cases) {
        ScopedVariable home("HOME", c.home), data("XDG_DATA_HOME", c.data), config("XDG_CONFIG_HOME", c.config);
        auto local = folders->local_data_dir();
        auto roaming = folders->roaming_data_dir();
        std::string label = c.home.value_or("(no HOME)");
        if (c.local) {
            ASSERT_TRUE(local) << label << ": " << local.error().text;
            EXPECT_EQ(*local, *c.local) << label;
        } else {
            ASSERT_FALSE(local) << label;
            EXPECT_NE(local.error().text.find("HOME"), std::string::npos) << local.error().text;
        }
        if (c.roaming) {
            ASSERT_TRUE(roaming) << label << ": " << roaming.error().text;
            EXPECT_EQ(*roaming, *c.roaming) << label;
        } else {
            EXPECT_FALSE(roaming) << label;
        }
    }
}

TEST(XdgKnownFolders, TheExecutableFolderHoldsThisTest) {
    auto folder = make_xdg_known_folders()->executable_dir();
    ASSERT_TRUE(folder);
    EXPECT_TRUE(std::filesystem::exists(*folder / "kestrelon_unit_tests"));
}

}  // namespace
}  // namespace kestrelon::platform
