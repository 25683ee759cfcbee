#include <gtest/gtest.h>
#include <windows.h>
#include <objbase.h>

#include <algorithm>
#include <atomic>
#include <initializer_list>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/threads.h"
#include "platform/win32/shell_execute.h"
#include "platform/win32/windows_backend.h"
#include "win32/instance_names.h"

namespace kestrelon::platform {
namespace {

// One test for both, since ctest runs each test in a process of its own, side by side,
// and both write the same values of the prefix's registry.
void run_value_follows_enable_and_disable() {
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

// Task Manager's and Settings' "Disabled" for a Run entry: a REG_BINARY of 12 bytes under
// StartupApproved\Run whose first byte is odd; even is enabled. Windows then skips the
// Run value at sign-in, so the tick must say off.
void disabled_in_task_manager_is_off_and_switching_on_clears_it() {
    constexpr wchar_t approved_key[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";
    auto approve = [&](std::initializer_list<BYTE> first) {
        BYTE value[12] = {};
        std::copy(first.begin(), first.end(), value);
        return RegSetKeyValueW(HKEY_CURRENT_USER, approved_key, L"Kestrelon", REG_BINARY, value, sizeof value);
    };
    auto approval_present = [&] {
        return RegGetValueW(HKEY_CURRENT_USER, approved_key, L"Kestrelon", RRF_RT_ANY, nullptr, nullptr, nullptr) ==
               ERROR_SUCCESS;
    };
    auto autostart = make_win32_autostart({"--startup"});
    ASSERT_TRUE(autostart->enable());
    const struct {
        std::initializer_list<BYTE> bytes;
        bool enabled;
    } cases[] = {
        {{0x02}, true},
        {{0x06}, true},
        {{0x03, 0xd4, 0x0d, 0x43, 0x8d}, false},  // disabled, with the time it was
        {{0x07}, false},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(approve(c.bytes), ERROR_SUCCESS);
        EXPECT_EQ(autostart->is_enabled().value_or(!c.enabled), c.enabled) << int(*c.bytes.begin());
    }
    // Switching on undoes the "Disabled", or Windows would still skip the Run value.
    ASSERT_EQ(approve({0x03}), ERROR_SUCCESS);
    ASSERT_TRUE(autostart->enable());
    EXPECT_EQ(autostart->is_enabled().value_or(false), true);
    EXPECT_FALSE(approval_present());
    // Switching off leaves nothing behind in either key.
    ASSERT_EQ(approve({0x02}), ERROR_SUCCESS);
    ASSERT_TRUE(autostart->disable());
    EXPECT_EQ(autostart->is_enabled().value_or(true), false);
    EXPECT_FALSE(approval_present());
}

TEST(Win32Autostart, RunValueAndTaskManagersDisabled) {
    run_value_follows_enable_and_disable();
    disabled_in_task_manager_is_off_and_switching_on_clears_it();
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

// The installer is started from the update's worker, a thread without COM: the shell's
// calls get a single-threaded apartment there, and a thread with an apartment of another
// kind keeps its own. Either way the thread is left as it was.
TEST(Win32ShellExecute, ShellCallsGetTheirApartmentOnAnyThread) {
    auto apartment = [] {
        APTTYPE type = APTTYPE_CURRENT;
        APTTYPEQUALIFIER qualifier = APTTYPEQUALIFIER_NONE;
        // A thread outside every apartment is "not initialised", or in the process's
        // implicit multi-threaded one.
        if (FAILED(CoGetApartmentType(&type, &qualifier))) return std::string("none");
        if (type == APTTYPE_STA || type == APTTYPE_MAINSTA) return std::string("single-threaded");
        return std::string(qualifier == APTTYPEQUALIFIER_IMPLICIT_MTA ? "none" : "multi-threaded");
    };
    std::thread([&] {
        EXPECT_EQ(apartment(), "none");
        {
            win32::ShellApartment shell;
            EXPECT_EQ(apartment(), "single-threaded");
        }
        EXPECT_EQ(apartment(), "none");

        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
        {
            win32::ShellApartment shell;
            EXPECT_EQ(apartment(), "multi-threaded");
        }
        EXPECT_EQ(apartment(), "multi-threaded");
        CoUninitialize();
    }).join();
}

struct Received {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::vector<std::string>> launches;

    // What the primary runs for each launch handed to it: the launch is written down.
    auto handler() {
        return [this](std::vector<std::string> arguments, std::filesystem::path) {
            std::lock_guard lock(mutex);
            launches.push_back(std::move(arguments));
            changed.notify_all();
        };
    }

    bool wait_for(size_t count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(5), [&] { return launches.size() >= count; });
    }
};

TEST(Win32SingleInstance, LaterLaunchesHandTheirArgumentsOver) {
    Received received;
    const std::string identifier = "kestrelon-test-" + std::to_string(GetCurrentProcessId());
    auto primary = make_win32_single_instance(identifier);
    auto role = primary->acquire({"kestrelon.exe"}, received.handler());
    ASSERT_TRUE(role) << role.error().text;
    ASSERT_EQ(*role, SingleInstance::Role::primary);

    const std::vector<std::string> link = {"kestrelon.exe", "kestrelon://install/abc"};
    const std::vector<std::string> unicode = {"kestrelon.exe", "--check-update", "\xe4\xb8\xad\xe6\x96\x87"};
    const std::vector<std::string> none;  // nothing to ask, as on Linux: taken, not refused
    for (const auto& arguments : {link, unicode, none}) {
        auto second = make_win32_single_instance(identifier)->acquire(arguments, [](auto, auto) { FAIL() << "not the primary"; });
        ASSERT_TRUE(second) << second.error().text;
        EXPECT_EQ(*second, SingleInstance::Role::handed_over);
    }
    ASSERT_TRUE(received.wait_for(3));
    EXPECT_EQ(received.launches[0], link);
    EXPECT_EQ(received.launches[1], unicode);
    EXPECT_EQ(received.launches[2], none);
}

// A launch that only asks the running instance ("--quit") never becomes it.
TEST(Win32SingleInstance, HandingOverToTheRunningInstanceNeverClaims) {
    const std::string identifier = "kestrelon-ask-" + std::to_string(GetCurrentProcessId());
    EXPECT_EQ(make_win32_single_instance(identifier)->hand_over_to_running({"kestrelon.exe", "--quit"}), false);
    HANDLE left = OpenMutexW(SYNCHRONIZE, FALSE, testing::instance_mutex_name(identifier).c_str());
    EXPECT_EQ(left, nullptr) << "the claim was taken";
    if (left != nullptr) CloseHandle(left);

    Received received;
    auto primary = make_win32_single_instance(identifier);
    auto role = primary->acquire({"kestrelon.exe"}, received.handler());
    ASSERT_TRUE(role) << role.error().text;
    EXPECT_EQ(*role, SingleInstance::Role::primary);
    EXPECT_EQ(make_win32_single_instance(identifier)->hand_over_to_running({"kestrelon.exe", "--quit"}), true);
    ASSERT_TRUE(received.wait_for(1));
    EXPECT_EQ(received.launches[0], (std::vector<std::string>{"kestrelon.exe", "--quit"}));
}

// Arguments too long to hand over stop only a launch that has someone to hand them to.
TEST(Win32SingleInstance, ArgumentsTooLongToHandOverFailOnlyALaterLaunch) {
    const std::string identifier = "kestrelon-long-" + std::to_string(GetCurrentProcessId());
    const std::vector<std::string> long_launch = {"kestrelon.exe", std::string(64 * 1024, 'a')};
    auto primary = make_win32_single_instance(identifier);
    auto role = primary->acquire(long_launch, [](auto, auto) { FAIL() << "nothing was to be handed over"; });
    ASSERT_TRUE(role) << role.error().text;
    EXPECT_EQ(*role, SingleInstance::Role::primary);
    auto later = make_win32_single_instance(identifier)->acquire(long_launch, [](auto, auto) {});
    ASSERT_FALSE(later);
    EXPECT_EQ(later.error().text, "the launch arguments are too long to hand over");
}

// A later launch run beside the test, so that a launch that never ends fails the test
// instead of holding it: the thread is left behind then.
struct Launch {
    std::shared_ptr<std::atomic<bool>> finished = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::optional<Result<SingleInstance::Role>>> outcome =
        std::make_shared<std::optional<Result<SingleInstance::Role>>>();

    Launch(const std::string& identifier, std::vector<std::string> arguments, std::chrono::milliseconds wait) {
        // The system's own thread: winpthreads may lose a detached std::thread.
        (void)start_detached_thread([identifier, arguments, wait, finished = finished, outcome = outcome] {
            *outcome = make_win32_single_instance(identifier, wait)->acquire(arguments, [](auto, auto) {});
            *finished = true;
        });
    }
    bool ended_within(std::chrono::milliseconds limit) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (!*finished && std::chrono::steady_clock::now() < deadline) Sleep(10);
        return *finished;
    }
};

// Peers that connect and write nothing are served side by side with everyone else, more
// of them than the instance has pipe instances: a launch behind forty is handed over at
// once.
TEST(Win32SingleInstance, SilentPeersHoldUpNoLaunch) {
    Received received;
    const std::string identifier = "kestrelon-silent-" + std::to_string(GetCurrentProcessId());
    auto primary = make_win32_single_instance(identifier);
    auto role = primary->acquire({"kestrelon.exe"}, received.handler());
    ASSERT_TRUE(role) << role.error().text;

    const std::wstring name = testing::instance_pipe_name(identifier);
    std::vector<HANDLE> silent;
    for (int i = 0; i < 40; ++i) {
        if (!WaitNamedPipeW(name.c_str(), 500)) continue;
        HANDLE peer = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (peer != INVALID_HANDLE_VALUE) silent.push_back(peer);
    }
    EXPECT_EQ(silent.size(), 40u) << "the instance took only some of the peers";

    auto started = std::chrono::steady_clock::now();
    Launch launch(identifier, {"kestrelon.exe", "--check-update"}, std::chrono::seconds(30));
    ASSERT_TRUE(launch.ended_within(std::chrono::seconds(10))) << "the launch behind silent peers never ended";
    auto took = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(*launch.outcome && **launch.outcome) << (*launch.outcome ? (*launch.outcome)->error().text : "");
    EXPECT_EQ(***launch.outcome, SingleInstance::Role::handed_over);
    EXPECT_LT(took, std::chrono::seconds(3));
    ASSERT_TRUE(received.wait_for(1));
    EXPECT_EQ(received.launches[0], (std::vector<std::string>{"kestrelon.exe", "--check-update"}));
    for (HANDLE peer : silent) CloseHandle(peer);
}

// A running instance that has stopped: it holds the mutex and its pipe takes the
// connection, but nobody ever reads. The launch gives up by its deadline.
TEST(Win32SingleInstance, ALaunchGivesUpOnAStoppedInstanceByItsDeadline) {
    const std::string identifier = "kestrelon-stopped-" + std::to_string(GetCurrentProcessId());
    HANDLE mutex = CreateMutexW(nullptr, FALSE, testing::instance_mutex_name(identifier).c_str());
    ASSERT_NE(mutex, nullptr);
    HANDLE pipe = CreateNamedPipeW(testing::instance_pipe_name(identifier).c_str(), PIPE_ACCESS_DUPLEX,
                                   PIPE_TYPE_BYTE | PIPE_WAIT, 4, 4096, 64 * 1024, 0, nullptr);
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE);

    auto started = std::chrono::steady_clock::now();
    Launch launch(identifier, {"kestrelon.exe", "kestrelon://install/abc"}, std::chrono::milliseconds(1500));
    bool ended = launch.ended_within(std::chrono::seconds(20));
    auto took = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(ended) << "the launch against a stopped instance never ended";
    ASSERT_TRUE(launch.outcome->has_value());
    ASSERT_FALSE(**launch.outcome);
    EXPECT_EQ((*launch.outcome)->error().text, "the running instance did not accept the launch");
    EXPECT_GE(took, std::chrono::milliseconds(1400));
    EXPECT_LT(took, std::chrono::seconds(6));

    // Still stopped, but it lets go of its claim: the launch becomes the running instance.
    CloseHandle(pipe);
    CloseHandle(mutex);
    auto next = make_win32_single_instance(identifier);
    auto role = next->acquire({"kestrelon.exe"}, [](auto, auto) {});
    ASSERT_TRUE(role) << role.error().text;
    EXPECT_EQ(*role, SingleInstance::Role::primary);
}

// A running instance that gives up its claim is reached by no later launch, and the
// next one becomes the running instance.
TEST(Win32SingleInstance, ReleasedClaimPassesToTheNextLaunch) {
    const std::string identifier = "kestrelon-release-" + std::to_string(GetCurrentProcessId());
    auto first = make_win32_single_instance(identifier);
    std::atomic<int> first_received{0};
    ASSERT_EQ(first->acquire({"kestrelon.exe"}, [&](auto, auto) { ++first_received; }).value_or(SingleInstance::Role::handed_over),
              SingleInstance::Role::primary);
    first->release();
    first->release();  // twice is harmless

    Received received;
    auto next = make_win32_single_instance(identifier);
    auto role = next->acquire({"kestrelon.exe"}, received.handler());
    ASSERT_TRUE(role) << role.error().text;
    EXPECT_EQ(*role, SingleInstance::Role::primary);
    auto later = make_win32_single_instance(identifier)->acquire({"kestrelon.exe", "--quit"}, [](auto, auto) {});
    ASSERT_TRUE(later) << later.error().text;
    EXPECT_EQ(*later, SingleInstance::Role::handed_over);
    ASSERT_TRUE(received.wait_for(1));
    EXPECT_EQ(first_received.load(), 0);
}

}  // namespace
}  // namespace kestrelon::platform
