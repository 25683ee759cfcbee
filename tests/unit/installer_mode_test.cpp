// The installer modes with real processes: a stand-in executable that records its
// hand-over launches, the fake engine for "remove-suite", and real locks. Every case runs
// twice, through both programs that run the modes' steps: the core over the platform's
// pieces (as on Windows), and the Linux launcher over the C library.

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "app/installer_mode.h"
#include "engine/engine_process.h"
#include "platform/posix/launcher/installer_system.h"
#include "unit/fake_engine_install.h"

namespace kestrelon {
namespace {

using namespace std::chrono_literals;

// The test parameter: which of the two programs' code runs the steps.
enum class Runner { core, launcher };

// GoogleTest finds this by its name and the namespace of Runner, and uses it to print the
// parameter in failure messages.
void PrintTo(Runner runner, std::ostream* out) { *out << (runner == Runner::core ? "core" : "launcher"); }

// Each test gets its own install directory, lock path and hand-over file. The mode under test runs
// in this process, while the hand-over and the engine are real child processes that leave their
// traces in files the tests read afterwards.
class InstallerMode : public testing::TestWithParam<Runner> {
protected:
    // Has to stay ahead of the paths below: members are initialised in declaration order, and
    // those paths are built from this one.
    testing_support::FakeEngineInstall install;
    testing_support::TestLauncher launcher;
    std::unique_ptr<platform::LockFiles> locks = platform::make_posix_lock_files();
    std::filesystem::path executable = install.install_dir / "kestrelon";
    std::filesystem::path lock_path = install.install_dir / ".kestrelon-console.lock";
    std::filesystem::path handovers = install.temp.path() / "handovers.txt";
    // The first value is the deadline and the second the pause between attempts, so about 25
    // attempts fit in.
    LockWait short_wait{std::chrono::milliseconds(3000), std::chrono::milliseconds(120)};

    void SetUp() override {
        // Stands in for the shell: each launch appends its arguments to a file.
        std::ofstream(executable) << "#!/bin/sh\necho \"$*\" >> '" << handovers.string() << "'\n";
        // The temporary stream is closed by the end of its statement. That matters because Linux
        // refuses to execute a file that is still open for writing.
        std::filesystem::permissions(executable, std::filesystem::perms::owner_all);
        launcher.executable = executable;
        launcher.added = {{"KESTRELON_FAKE_RECORD", install.record.string()}};
    }

    // The mode as the runner of this pass runs it, with the launcher's executable and
    // environment.
    Result<> run_installer_mode(platform::ProcessLauncher& processes, platform::LockFiles& lock_files,
                                std::string_view mode, const LockWait& wait) {
        // The qualified name is needed, since the unqualified one would find this member. The
        // launcher branch below uses neither of the two platform objects passed in; it makes its
        // own system calls.
        if (GetParam() == Runner::core) return kestrelon::run_installer_mode(processes, lock_files, mode, wait);
        std::vector<std::string> entries;
        for (const auto& [name, value] : launcher.current_environment()) entries.push_back(name + "=" + value);
        std::vector<char*> environment;
        // A second loop, because the pointers may be taken only once the vector is full: growing
        // it moves the strings, and a short string keeps its text inside the object.
        for (std::string& entry : entries) environment.push_back(entry.data());
        // The list carries no count; the null pointer marks its end.
        environment.push_back(nullptr);
        // Owns the bytes that run.executable points to, so it has to live until the call has
        // returned.
        std::string executable = launcher.executable ? launcher.executable->string() : "";
        platform::InstallerModeRun run;
        run.mode = installer::mode_of(mode);
        run.executable = launcher.executable ? executable.c_str() : nullptr;
        run.environment = environment.data();
        run.wait = wait;
        char error[512];
        if (platform::run_installer_mode_in_launcher(run, error, sizeof error)) return {};
        return fail(error);
    }

    // The launches of the stand-in, once the detached ones have had time to run.
    std::vector<std::string> handover_launches(bool expect_one) {
        // When a launch is expected, polls for the file for up to 300 times 10 ms, or 3 s. When
        // none is expected it reads at once, so such a caller has to allow time beforehand.
        for (int i = 0; i < 300 && expect_one && !std::filesystem::exists(handovers); ++i) std::this_thread::sleep_for(10ms);
        std::vector<std::string> lines;
        std::ifstream file(handovers);
        for (std::string line; std::getline(file, line);) lines.push_back(line);
        return lines;
    }

    // Holds the lock from this process (a separate open is refused like another
    // process's) and lets go after `hold`.
    std::thread hold_lock_for(std::chrono::milliseconds hold) {
        // Opened on the calling thread, so the lock is already held when this method returns and
        // the mode cannot get in first.
        auto held = locks->open_exclusive(lock_path);
        EXPECT_TRUE(held);
        // The lock moves into the thread's closure, and mutable allows the closure to reset it.
        // The caller must join the thread, because destroying a joinable std::thread ends the
        // program.
        return std::thread([lock = std::move(*held), hold]() mutable {
            std::this_thread::sleep_for(hold);
            lock.reset();
        });
    }
};

// A plain test under a suite name of its own: it needs no fixture and runs once, and GoogleTest
// does not let TEST and TEST_P share a suite. Case, a trailing space, a single hyphen or an added
// "=1" each make the text something else.
TEST(InstallerModes, OnlyTheTwoExactTextsAreModes) {
    struct Case {
        const char* argument;
        bool mode;
    };
    const Case cases[] = {
        {"--close-for-installer", true}, {"--remove-suite", true},   {"--Remove-Suite", false},
        {"--REMOVE-SUITE", false},       {"--remove-suite ", false}, {"-remove-suite", false},
        {"--close-for-installer=1", false}, {"", false},            {"--quit", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_installer_mode(c.argument), c.mode) << c.argument;
}

TEST_P(InstallerMode, WithNoShellRunningTheLockIsCreatedAndNothingIsStarted) {
    auto began = std::chrono::steady_clock::now();
    auto result = run_installer_mode(launcher, *locks, "--close-for-installer", short_wait);
    ASSERT_TRUE(result) << result.error().text;
    // Below the 3 s deadline, so a mode that waited it out would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - began, 2s);
    EXPECT_TRUE(std::filesystem::exists(lock_path));
    // A hand-over is detached, so one started by mistake needs a moment to write its line.
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(handover_launches(false).empty());
    // Released on the way out.
    EXPECT_TRUE(locks->open_exclusive(lock_path));
}

TEST_P(InstallerMode, AShellThatQuitsInTimeLetsTheModeProceed) {
    auto holder = hold_lock_for(700ms);
    auto began = std::chrono::steady_clock::now();
    // A lock released after 700 ms is noticed at the next attempt, at most about 120 ms later. The
    // long deadline keeps the two outcomes far apart.
    auto result = run_installer_mode(launcher, *locks, "--close-for-installer", LockWait{10s, 120ms});
    auto waited = std::chrono::steady_clock::now() - began;
    // Joined ahead of the ASSERT, which returns from the test on failure and would destroy a
    // thread that is still joinable.
    holder.join();
    ASSERT_TRUE(result) << result.error().text;
    EXPECT_GE(waited, 700ms);
    EXPECT_LT(waited, 700ms + 2s);  // the next poll after the release, not the 10 s deadline
    EXPECT_EQ(handover_launches(true), std::vector<std::string>{"--quit"});
}

TEST_P(InstallerMode, ALockThatStaysHeldFailsAfterTheDeadline) {
    // Held for 4.5 s in all, 1.5 s past the deadline, so the last attempt is still refused.
    auto holder = hold_lock_for(short_wait.deadline + 1500ms);
    auto began = std::chrono::steady_clock::now();
    auto result = run_installer_mode(launcher, *locks, "--remove-suite", short_wait);
    auto waited = std::chrono::steady_clock::now() - began;
    ASSERT_FALSE(result);
    // The error is the system's text for the refused lock (EAGAIN on Linux), passed on without a
    // code of its own.
    EXPECT_EQ(result.error().text, "Resource temporarily unavailable (os error 11)");
    EXPECT_GE(waited, short_wait.deadline);
    EXPECT_LT(waited, short_wait.deadline + 1s);
    // The hand-over process was started all the same (for a foreign holder it just exits),
    // and the suite was not touched.
    EXPECT_EQ(handover_launches(true), std::vector<std::string>{"--quit"});
    EXPECT_TRUE(install.records_of("start").empty());
    holder.join();
}

TEST_P(InstallerMode, AHandOverThatCannotStartIsTheError) {
    // The directory stays, so the lock file can still be opened. What fails is starting the
    // hand-over, which the held lock makes necessary, and its error is reported although the lock
    // comes free after 300 ms.
    std::filesystem::remove(executable);
    auto holder = hold_lock_for(300ms);
    auto result = run_installer_mode(launcher, *locks, "--close-for-installer", short_wait);
    holder.join();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text, "No such file or directory (os error 2)");
}

// Exit code 0 is success. Exit code 3 becomes a fixed error text, without the number in it.
TEST_P(InstallerMode, RemoveSuiteMapsTheEnginesExitCode) {
    struct Case {
        const char* exit_code;
        const char* error;  // nullptr: success
    };
    const Case cases[] = {{"0", nullptr}, {"3", "KESTRELON_SUITE_REMOVE_FAILED"}};
    for (const auto& c : cases) {
        // Cleared for each case, so that exactly one start can be expected; otherwise the second
        // case would count two.
        std::filesystem::remove(install.record);
        // Assigning replaces the whole list from SetUp, so the record path has to be given again.
        launcher.added = {{"KESTRELON_FAKE_RECORD", install.record.string()}, {"KESTRELON_FAKE_EXIT_CODE", c.exit_code}};
        auto result = run_installer_mode(launcher, *locks, "--remove-suite", short_wait);
        if (c.error == nullptr) {
            EXPECT_TRUE(result) << result.error().text;
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().text, c.error);
        }
        auto starts = install.records_of("start");
        ASSERT_EQ(starts.size(), 1u);
        EXPECT_EQ(starts[0]["argv"], Json::array({"remove-suite"}));
        // Resolves symbolic links in the temporary path, since a process's working directory is
        // reported in its resolved form.
        EXPECT_EQ(std::filesystem::path(starts[0]["cwd"].get<std::string>()),
                  std::filesystem::canonical(install.install_dir / "engine"));
        EXPECT_EQ(starts[0]["env"]["KESTRELON_DESKTOP_PROFILE"], desktop_profile());
        EXPECT_TRUE(locks->open_exclusive(lock_path)) << "the lock is released after the removal";
    }
}

// The lock is refused for the first 500 ms, which spans several attempts, yet the engine starts
// exactly once.
TEST_P(InstallerMode, RemoveSuiteRunsOnlyOnceTheLockIsHeld) {
    auto holder = hold_lock_for(500ms);
    auto result = run_installer_mode(launcher, *locks, "--remove-suite", short_wait);
    holder.join();
    ASSERT_TRUE(result) << result.error().text;
    EXPECT_EQ(install.records_of("start").size(), 1u);
}

TEST_P(InstallerMode, FailuresBeforeAndAfterTheLock) {
    struct Case {
        std::filesystem::path executable;
        const char* mode;
        const char* error;
    };
    // A bare file name and the root give no usable install directory and get the mode's own code.
    // The third path is absolute and passes that check, so the system's error for the missing
    // directory comes through.
    const Case cases[] = {
        {"kestrelon", "--close-for-installer", "KESTRELON_INSTALL_LOCATION_INVALID"},
        {"/", "--close-for-installer", "KESTRELON_INSTALL_LOCATION_INVALID"},
        {install.temp.path() / "gone" / "kestrelon", "--close-for-installer", "No such file or directory (os error 2)"},
    };
    for (const auto& c : cases) {
        launcher.executable = c.executable;
        auto result = run_installer_mode(launcher, *locks, c.mode, short_wait);
        ASSERT_FALSE(result) << c.executable;
        EXPECT_EQ(result.error().text, c.error) << c.executable;
    }

    // No engine to remove the suite with: the system's error, and the lock let go.
    launcher.executable = executable;
    // Removes just the engine's program, so the mode gets as far as the lock and fails when it
    // starts the removal.
    std::filesystem::remove(install.install_dir / "engine" / "node");
    auto no_engine = run_installer_mode(launcher, *locks, "--remove-suite", short_wait);
    ASSERT_FALSE(no_engine);
    EXPECT_EQ(no_engine.error().text, "No such file or directory (os error 2)");
    EXPECT_TRUE(locks->open_exclusive(lock_path));
}

INSTANTIATE_TEST_SUITE_P(BothRunners, InstallerMode, testing::Values(Runner::core, Runner::launcher),
                         [](const testing::TestParamInfo<Runner>& info) {
                             // The text becomes the end of the test's name, where GoogleTest
                             // accepts letters, digits and underscores, and it must differ for
                             // each value.
                             return info.param == Runner::core ? "core" : "launcher";
                         });

}  // namespace
}  // namespace kestrelon
