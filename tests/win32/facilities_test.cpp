#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/win32/shell_execute.h"
#include "platform/win32/windows_backend.h"

namespace kestrelon::platform {
namespace {

TEST(Win32Autostart, RunValueFollowsEnableAndDisable) {
    auto autostart = make_win32_autostart({"--startup"});
    ASSERT_TRUE(autostart->disable());
    EXPECT_EQ(autostart->is_enabled().value_or(true), false);
    ASSERT_TRUE(autostart->enable());
    EXPECT_EQ(autostart->is_enabled().value_or(false), true);

    wchar_t value[2048];
    DWORD size = sizeof value;
    ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", L"Kestrelon",
                           RRF_RT_REG_SZ, nullptr, value, &size),
              ERROR_SUCCESS);
    std::wstring command(value);
    EXPECT_EQ(command.front(), L'"') << "the path is always quoted";
    EXPECT_TRUE(command.ends_with(L"\" --startup"));

    ASSERT_TRUE(autostart->disable());
    EXPECT_EQ(autostart->is_enabled().value_or(true), false);
    EXPECT_TRUE(autostart->disable()) << "disabling twice is not an error";
}

TEST(Win32ShellExecute, FailureCodesReadAsTheirTexts) {
    struct Case { int code; std::string text; };
    const Case cases[] = {
        {0, "the system is out of memory or resources"},
        {26, "a sharing violation occurred"},
        {27, "no application is associated with the installer"},
        {31, "no application is associated with the installer"},
        {28, "the DDE transaction failed"},
        {30, "the DDE transaction failed"},
        {32, "the specified DLL was not found"},
        {4, "ShellExecuteW failed with code 4"},
    };
    for (const auto& c : cases) EXPECT_EQ(win32::shell_execute_error(c.code), c.text) << c.code;
    for (int code : {2, 3, 5, 8, 11}) {
        EXPECT_TRUE(win32::shell_execute_error(code).ends_with(" (os error " + std::to_string(code) + ")")) << code;
    }
}

struct Received {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::vector<std::string>> launches;

    bool wait_for(size_t count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(5), [&] { return launches.size() >= count; });
    }
};

TEST(Win32SingleInstance, LaterLaunchesHandTheirArgumentsOver) {
    Received received;
    auto primary = make_win32_single_instance();
    auto role = primary->acquire({"kestrelon.exe"}, [&](std::vector<std::string> arguments, std::filesystem::path) {
        std::lock_guard lock(received.mutex);
        received.launches.push_back(std::move(arguments));
        received.changed.notify_all();
    });
    ASSERT_TRUE(role) << role.error().text;
    ASSERT_EQ(*role, SingleInstance::Role::primary);

    const std::vector<std::string> link = {"kestrelon.exe", "kestrelon://install/abc"};
    const std::vector<std::string> unicode = {"kestrelon.exe", "--check-update", "\xe4\xb8\xad\xe6\x96\x87"};
    for (const auto& arguments : {link, unicode}) {
        auto second = make_win32_single_instance()->acquire(arguments, [](auto, auto) { FAIL() << "not the primary"; });
        ASSERT_TRUE(second) << second.error().text;
        EXPECT_EQ(*second, SingleInstance::Role::handed_over);
    }
    ASSERT_TRUE(received.wait_for(2));
    EXPECT_EQ(received.launches[0], link);
    EXPECT_EQ(received.launches[1], unicode);
}

}  // namespace
}  // namespace kestrelon::platform
