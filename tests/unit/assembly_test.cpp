#include "app/assembly.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/updater_flag.h"
#include "config/shell_config.h"
#include "engine/engine_process.h"
#include "fakes/fake_platform.h"
#include "platform/posix/linux_backend.h"
#include "startup_harness.h"

namespace kestrelon {
namespace {

// A window shell over FakeApplication that runs its "event loop" on the calling thread:
// the setup hook, then `after_setup`, then posted tasks until something asks to exit.
class FakeWindowShell : public platform::WindowShell {
public:
    void post(std::function<void()> task) override { app.post(std::move(task)); }
    void exit(int code) override { app.exit(code); }
    bool on_ui_thread() const override { return app.on_ui_thread(); }
    platform::Window* window(std::string_view label) override { return app.window(label); }
    Result<platform::Window*> create_window(const platform::WindowOptions& options) override {
        return app.create_window(options);
    }
    void pre_exit_cleanup() override { app.pre_exit_cleanup(); }

    Result<> create_context(const platform::ShellContextSpec& context_) override {
        calls.push_back("create_context");
        context = context_;
        context_thread_is_main = std::this_thread::get_id() == main_thread;
        pthread_attr_t attributes;
        if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
            pthread_attr_getstacksize(&attributes, &context_stack);
            pthread_attr_destroy(&attributes);
        }
        if (fail_context) return fail(*fail_context);
        return {};
    }
    Result<> build() override {
        calls.push_back("build");
        if (on_build) on_build();
        if (fail_build) return fail(*fail_build);
        return {};
    }
    void prepare_first_window() override { calls.push_back("prepare_first_window"); }
    int run(std::function<void()> setup, platform::WindowEventHandler on_window_event) override {
        calls.push_back("run");
        window_event_handler = on_window_event;
        app.window_event_handler = on_window_event;
        app.ui_thread = std::this_thread::get_id();
        if (posted_before_setup) app.run_posted();
        setup();
        setup();  // a second start of the loop must not run the startup again
        if (after_setup) after_setup();
        while (!app.exit_code()) {
            app.wait_for_post(std::chrono::milliseconds(20));
            app.run_posted();
        }
        return *app.exit_code();
    }

    fakes::FakeApplication app;
    std::vector<std::string> calls;
    std::optional<platform::ShellContextSpec> context;
    std::size_t context_stack = 0;
    bool context_thread_is_main = true;
    std::thread::id main_thread = std::this_thread::get_id();
    std::optional<std::string> fail_context, fail_build;
    std::function<void()> after_setup, on_build;
    // Runs what was posted before the loop ahead of the setup hook, as the Win32 shell's
    // one queue does (GTK runs the hook first).
    bool posted_before_setup = false;
    platform::WindowEventHandler window_event_handler;
};

class FakeSingleInstance : public platform::SingleInstance {
public:
    explicit FakeSingleInstance(std::vector<std::string>* calls_) : calls(calls_) {}
    Result<> prepare() override {
        calls->push_back("prepare");
        if (fail_prepare) return kestrelon::fail(*fail_prepare);
        return {};
    }
    void release() override { calls->push_back("release"); }
    Result<bool> hand_over_to_running(const std::vector<std::string>& arguments) override {
        calls->push_back("hand_over_to_running");
        acquired_with = arguments;
        if (fail) return kestrelon::fail(*fail);
        return role == Role::handed_over;
    }
    Result<Role> acquire(const std::vector<std::string>& arguments, platform::SecondLaunchHandler handler_) override {
        calls->push_back("acquire");
        acquired_with = arguments;
        handler = std::move(handler_);
        if (fail) return kestrelon::fail(*fail);
        // A later launch that reaches the claim at once, on a thread of the facility's.
        if (role == Role::primary && hand_over_in_acquire) std::thread(handler, *hand_over_in_acquire, "/").join();
        return role;
    }
    std::vector<std::string>* calls;
    std::vector<std::string> acquired_with;
    platform::SecondLaunchHandler handler;
    Role role = Role::primary;
    std::optional<std::string> fail, fail_prepare;
    std::optional<std::vector<std::string>> hand_over_in_acquire;
};

std::vector<std::string> autostart_arguments;
std::unique_ptr<platform::Autostart> make_fake_autostart(std::vector<std::string> arguments) {
    autostart_arguments = std::move(arguments);
    return std::make_unique<fakes::FakeAutostart>();
}

// A Platform of fakes over a temporary installation with the fake engine. With
// hold_screen() the pieces on screen arrive only through load_screen, as the Linux
// module does it, and a display check runs before anything is started.
struct AssemblyHarness {
    AssemblyHarness() {
        auto shell_ = std::make_unique<FakeWindowShell>();
        shell = shell_.get();
        auto instance_ = std::make_unique<FakeSingleInstance>(&shell->calls);
        instance = instance_.get();
        auto folders_ = std::make_unique<fakes::FakeFolders>();
        folders_->executable = files.install;
        folders_->local = files.folders.local;
        folders_->roaming = files.folders.roaming;
        auto dialogs_ = std::make_unique<fakes::FakeDialogs>();
        dialogs = dialogs_.get();
        auto tray_ = std::make_unique<fakes::FakeTray>();
        tray = tray_.get();
        auto launcher_ = std::make_unique<testing::EnvironmentAddingLauncher>(platform::make_posix_process_launcher());
        launcher_->extra = files.launcher.extra;  // the engine's event record
        launcher = launcher_.get();
        platform.processes = std::move(launcher_);
        platform.locks = platform::make_posix_lock_files();
        platform.folders = std::move(folders_);
        platform.shell = std::move(shell_);
        platform.dialogs = std::move(dialogs_);
        platform.tray = std::move(tray_);
        platform.opener = std::make_unique<fakes::FakeOpener>();
        platform.single_instance = std::move(instance_);
        platform.http = std::make_unique<fakes::FakeHttp>();
        platform.installer = std::make_unique<fakes::FakeInstaller>();
        platform.make_autostart = make_fake_autostart;
        autostart_arguments.clear();
    }
    ~AssemblyHarness() {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        current = nullptr;
        // The App is kept until the process ends, and so are its workers (a shutdown's
        // late look at the engine, say): the facilities they reach stay with it.
        static auto* kept = new std::vector<platform::Platform>;
        kept->push_back(std::move(platform));
    }

    int run(std::vector<std::string> arguments) { return assemble_and_run(platform, std::move(arguments)); }

    void hold_screen() {
        current = this;
        held_shell = std::move(platform.shell);
        held_dialogs = std::move(platform.dialogs);
        held_tray = std::move(platform.tray);
        held_opener = std::move(platform.opener);
        platform.load_screen = [](platform::Platform& into) -> Result<> {
            current->shell->calls.push_back("load_screen");
            if (current->on_load_screen) current->on_load_screen();
            if (current->fail_load_screen) return fail(*current->fail_load_screen);
            into.shell = std::move(current->held_shell);
            into.dialogs = std::move(current->held_dialogs);
            into.tray = std::move(current->held_tray);
            into.opener = std::move(current->held_opener);
            return {};
        };
        platform.check_display = []() -> Result<> {
            current->shell->calls.push_back("check_display");
            if (current->fail_display) return fail(*current->fail_display);
            return {};
        };
    }

    bool lock_is_held() {
        auto probe = files.locks->open_exclusive(files.install / ".kestrelon-console.lock");
        return !probe.has_value() && probe.error().sharing_violation;
    }

    // A launch that ends before the start: only the claim was asked for, no screen was
    // loaded nor display asked, no engine started, and no lock file or profile folder made.
    void expect_nothing_started() {
        EXPECT_EQ(shell->calls, (std::vector<std::string>{"prepare", "acquire"}));
        EXPECT_EQ(launcher->spawns, 0);
        EXPECT_FALSE(std::filesystem::exists(files.install / ".kestrelon-console.lock"));
        EXPECT_FALSE(std::filesystem::exists(files.folders.local));
    }

    // Forwards a later launch's --quit, which ends a started shell in order.
    void quit_through_a_later_launch() { instance->handler({"/opt/kestrelon/kestrelon", "--quit"}, "/"); }

    testing::StartupHarness files;  // only its folders and installation are used
    platform::Platform platform;
    FakeWindowShell* shell;
    FakeSingleInstance* instance;
    fakes::FakeDialogs* dialogs;
    fakes::FakeTray* tray;
    testing::EnvironmentAddingLauncher* launcher;
    std::unique_ptr<platform::WindowShell> held_shell;
    std::unique_ptr<platform::Dialogs> held_dialogs;
    std::unique_ptr<platform::Tray> held_tray;
    std::unique_ptr<platform::Opener> held_opener;
    std::function<void()> on_load_screen;
    std::optional<std::string> fail_load_screen, fail_display;
    static inline AssemblyHarness* current = nullptr;
};

TEST(ReadUpdaterFlag, TakesOnlyABooleanUpdaterMember) {
    EXPECT_EQ(read_updater_flag("{\"updater\": true}\n"), true);
    EXPECT_EQ(read_updater_flag("{\"catalog\": \"x\", \"updater\": false}\r\n\t "), false);
    EXPECT_EQ(read_updater_flag("{\n  \"channel\": \"stable\",\n  \"updater\": true\n}\n"), true);
    for (const char* bad : {"{\"updater\": \"true\"}", "{\"updater\": 1}", "{\"updater\": null}", "{}",
                            "[true]", "{\"updater\": true} x", "{\"updater\": true", ""}) {
        auto flag = read_updater_flag(bad);
        EXPECT_FALSE(flag.has_value()) << bad;
        if (!flag) {
            EXPECT_FALSE(flag.error().text.empty()) << bad;
        }
    }
    EXPECT_EQ(read_updater_flag("{}").error().text, "missing field `updater`");
}

TEST(AssembleAndRun, BuiltInProfileIsReadable) {
    EXPECT_EQ(read_updater_flag(desktop_profile()), true);
}

TEST(AssembleAndRun, SecondLaunchHandsOverAndTouchesNothing) {
    AssemblyHarness h;
    h.hold_screen();
    h.instance->role = platform::SingleInstance::Role::handed_over;
    std::vector<std::string> arguments{"/opt/kestrelon/kestrelon", "kestrelon://install/demo"};
    EXPECT_EQ(h.run(arguments), 0);
    EXPECT_EQ(h.instance->acquired_with, arguments);
    h.expect_nothing_started();
}

// A "--quit" only asks a running instance: the first instance has nobody to quit, and
// ends with 0 before anything is claimed, started, loaded or asked of the display (an
// installer's "--quit" may run where there is none). So does one that cannot even find
// where launches meet: it cannot reach anybody either. Only a running instance that does
// not take it is a failure.
TEST(AssembleAndRun, QuitOnlyEverAsksARunningInstance) {
    using Role = platform::SingleInstance::Role;
    struct Case {
        const char* what;
        std::optional<std::string> fail_prepare, fail;
        Role role;
        int code;
        std::vector<std::string> calls;
        std::string stderr_text;
    };
    const Case cases[] = {
        {"nobody runs", {}, {}, Role::primary, 0, {"prepare", "hand_over_to_running"}, ""},
        {"handed over", {}, {}, Role::handed_over, 0, {"prepare", "hand_over_to_running"}, ""},
        {"no place to meet", "the runtime folder /tmp/kestrelon-1000 is not a private folder of this user", {},
         Role::primary, 0, {"prepare"}, ""},
        {"not taken", {}, "the running instance did not accept the launch", Role::primary, 1,
         {"prepare", "hand_over_to_running"}, "the running instance did not accept the launch\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AssemblyHarness h;
        h.hold_screen();
        h.fail_display = "cannot open display: ";
        h.instance->fail_prepare = c.fail_prepare;
        h.instance->fail = c.fail;
        h.instance->role = c.role;
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(h.run({"/opt/kestrelon/kestrelon", "--quit"}), c.code);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.stderr_text);
        EXPECT_EQ(h.shell->calls, c.calls);
        EXPECT_EQ(h.launcher->spawns, 0);
        EXPECT_FALSE(std::filesystem::exists(h.files.install / ".kestrelon-console.lock"));
        EXPECT_FALSE(std::filesystem::exists(h.files.folders.local)) << "engine.log or startup-error.txt was written";
        EXPECT_TRUE(h.dialogs->asked().empty());
    }
}

// The claim won, the lock and the engine come at once: the engine is running (and the
// lock held) before the pieces on screen are loaded and built, and the first window's
// view is prepared while it gets ready. The window itself waits for the ready message.
TEST(AssembleAndRun, TheEngineStartsBeforeTheScreenIsLoadedAndBuilt) {
    AssemblyHarness h;
    h.hold_screen();
    int spawned_at_load = -1, spawned_at_build = -1;
    bool lock_at_load = false, window_at_build = true;
    h.on_load_screen = [&] {
        spawned_at_load = h.launcher->spawns;
        lock_at_load = h.lock_is_held();
    };
    h.shell->on_build = [&] {
        spawned_at_build = h.launcher->spawns;
        window_at_build = h.shell->app.windows.count("main") != 0;
    };
    h.shell->after_setup = [&h] {
        EXPECT_EQ(h.shell->app.windows.count("main"), 1u) << testing::read_file(h.files.startup_error_file());
        EXPECT_TRUE(h.tray->description.has_value());
        h.quit_through_a_later_launch();
    };
    EXPECT_EQ(h.run({"/opt/kestrelon/kestrelon"}), 0);

    EXPECT_EQ(h.shell->calls, (std::vector<std::string>{"prepare", "acquire", "check_display", "load_screen",
                                                        "create_context", "build", "prepare_first_window", "run"}));
    EXPECT_EQ(spawned_at_load, 1);
    EXPECT_TRUE(lock_at_load);
    EXPECT_EQ(spawned_at_build, 1);
    EXPECT_FALSE(window_at_build);
    EXPECT_EQ(h.launcher->spawns, 1);
    EXPECT_NE(h.files.engine_record().find("shutdown"), std::string::npos) << h.files.engine_record();

    EXPECT_FALSE(h.shell->context_thread_is_main);
    EXPECT_GE(h.shell->context_stack, 8u * 1024 * 1024);
    EXPECT_EQ(autostart_arguments, (std::vector<std::string>{"--startup"}));
    EXPECT_TRUE(h.shell->window_event_handler);
    ASSERT_TRUE(h.shell->context.has_value());
    const platform::ShellContextSpec& context = *h.shell->context;
    EXPECT_EQ(context.identifier, "com.kestrelon.desktop");
    EXPECT_EQ(context.content_security_policy, "default-src 'none'; style-src 'self'; img-src 'self'");
    EXPECT_TRUE(context.global_bridge);
    ASSERT_TRUE(context.resolve_asset);
    auto page = context.resolve_asset("/index.html");
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(page->bytes.size(), 612u);
    ASSERT_TRUE(context.is_command_allowed);
    // The permission table is the one consulted (its own tests cover it in full).
    EXPECT_TRUE(context.is_command_allowed("main", "http://127.0.0.1:5173/", "window.minimize"));
    EXPECT_FALSE(context.is_command_allowed("main", "http://localhost:5173/", "window.minimize"));
}

// A start that fails before the window shell exists (here: an installer holds the lock)
// is reported by the setup hook on the UI thread, once, with the usual file and box; no
// engine is started and no view is prepared for a window that will never come.
TEST(AssembleAndRun, AFailureBeforeTheScreenIsUpIsReportedOnceFromTheLoop) {
    AssemblyHarness h;
    h.hold_screen();
    auto installer_lock = h.files.locks->open_exclusive(h.files.install / ".kestrelon-console.lock");
    ASSERT_TRUE(installer_lock.has_value());
    bool reported_before_loop = true;
    h.shell->on_build = [&] {
        reported_before_loop = std::filesystem::exists(h.files.startup_error_file()) || !h.dialogs->asked().empty();
    };
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(h.run({"/opt/kestrelon/kestrelon"}), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

    EXPECT_FALSE(reported_before_loop);
    EXPECT_EQ(h.launcher->spawns, 0);
    const std::string text = "Resource temporarily unavailable (os error 11)";
    EXPECT_EQ(testing::read_file(h.files.startup_error_file()), text);
    auto asked = h.dialogs->asked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, "本机控制台启动失败 / Could not start the local console\n" + text);
    // The claim is given up by the report, as after any failure before the Desktop.
    EXPECT_EQ(h.shell->calls, (std::vector<std::string>{"prepare", "acquire", "check_display", "load_screen",
                                                        "create_context", "build", "run", "release"}));
}

// Without a display nothing can be shown: the start ends like a shell that cannot be
// built, before it takes the lock or starts an engine.
TEST(AssembleAndRun, NoDisplayEndsBeforeTheLockAndTheEngine) {
    AssemblyHarness h;
    h.hold_screen();
    h.fail_display = "cannot open display: ";
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(h.run({"/opt/kestrelon/kestrelon", "--startup"}), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "cannot open display: \n");
    EXPECT_EQ(h.shell->calls, (std::vector<std::string>{"prepare", "acquire", "check_display"}));
    EXPECT_EQ(h.launcher->spawns, 0);
    EXPECT_FALSE(std::filesystem::exists(h.files.install / ".kestrelon-console.lock"));
}

// The engine is already on its way when the screen's module turns out to be missing:
// one line, exit 1, and the lock and the engine's handles are let go on the way out.
TEST(AssembleAndRun, AScreenThatCannotBeLoadedEndsWithOneAndReleasesTheStart) {
    AssemblyHarness h;
    h.hold_screen();
    h.fail_load_screen = "cannot load the window shell module: kestrelon-gtk.so: cannot open shared object file";
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(h.run({"/opt/kestrelon/kestrelon"}), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), *h.fail_load_screen + "\n");
    EXPECT_EQ(h.launcher->spawns, 1);
    EXPECT_FALSE(h.lock_is_held());
}

TEST(AssembleAndRun, FailuresEndWithTheirExitCodesAndOneStderrLine) {
    const struct {
        const char* what;
        std::function<void(AssemblyHarness&)> arrange;
        int code;
        const char* message;
    } cases[] = {
        {"single instance", [](AssemblyHarness& h) { h.instance->fail = "socket: Permission denied"; }, 1,
         "socket: Permission denied\n"},
        {"context", [](AssemblyHarness& h) { h.shell->fail_context = "no display\nat all"; }, 101,
         "the application context failed during its creation: no display at all\n"},
        {"build", [](AssemblyHarness& h) { h.shell->fail_build = "cannot build"; }, 1, "cannot build\n"},
        {"missing window shell", [](AssemblyHarness& h) { h.platform.shell.reset(); }, 1,
         "the window shell is not available in this build\n"},
        {"missing single instance", [](AssemblyHarness& h) { h.platform.single_instance.reset(); }, 1,
         "the single-instance facility is not available in this build\n"},
        {"missing autostart", [](AssemblyHarness& h) { h.platform.make_autostart = nullptr; }, 1,
         "the autostart facility is not available in this build\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AssemblyHarness h;
        c.arrange(h);
        ::testing::internal::CaptureStderr();
        int code = h.run({"/opt/kestrelon/kestrelon"});
        std::string written = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(written, c.message);
    }
}

// Where launches meet cannot be found (on Linux a squatted /tmp folder): this start
// cannot tell whether another instance runs, and fails like any other start, with the
// file and the box, then exit 1.
TEST(AssembleAndRun, UnclaimableInstanceIsAFailedStart) {
    AssemblyHarness h;
    const std::string reason = "the runtime folder /tmp/kestrelon-1000 is not a private folder of this user";
    h.instance->fail_prepare = reason;
    ::testing::internal::CaptureStderr();
    int code = h.run({"/opt/kestrelon/kestrelon", "kestrelon://install/demo"});
    std::string written = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 1);
    EXPECT_EQ(written, "");
    EXPECT_EQ(h.shell->calls, (std::vector<std::string>{"prepare", "create_context", "build", "run"}));
    EXPECT_EQ(testing::read_file(h.files.startup_error_file()), reason);
    auto asked = h.dialogs->asked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, "本机控制台启动失败 / Could not start the local console\n" + reason);
    EXPECT_FALSE(std::filesystem::exists(h.files.install / ".kestrelon-console.lock")) << "no start was tried";
}

TEST(AssembleAndRun, StartsTheEngineAndForwardsLaterLaunches) {
    AssemblyHarness h;
    h.shell->after_setup = [&h] {
        fakes::FakeWindow* window = h.shell->app.windows.count("main") ? h.shell->app.windows.at("main").get() : nullptr;
        if (window == nullptr) {
            ADD_FAILURE() << "no main window: " << testing::read_file(h.files.startup_error_file());
            h.shell->exit(2);
            return;
        }
        EXPECT_TRUE(h.tray->description.has_value());
        window->visible = false;
        // A later launch without arguments brings the window back.
        h.instance->handler({"/opt/kestrelon/kestrelon"}, "/somewhere");
        h.shell->app.run_posted();
        EXPECT_TRUE(window->visible);
        // The registered window-event handler is the close rule: with close-to-tray on
        // (the default) a close request hides the window.
        platform::WindowEvent close{platform::WindowEventKind::close_requested};
        h.shell->window_event_handler(*window, close);
        EXPECT_TRUE(close.veto_close);
        h.shell->app.run_posted();
        EXPECT_FALSE(window->visible);
        // The second instance's --quit ends the first through the orderly quit.
        h.instance->handler({"/opt/kestrelon/kestrelon", "--quit"}, "/");
    };
    EXPECT_EQ(h.run({"/opt/kestrelon/kestrelon"}), 0);
    EXPECT_NE(h.files.engine_record().find("shutdown"), std::string::npos) << h.files.engine_record();
}

// A later launch may reach this process as soon as it holds the claim, before the start
// has made anything that could act on the hand-over (on Windows the pipe is served from
// a thread of its own at once): it is kept, and handled once the start has run.
TEST(AssembleAndRun, HandOversBeforeTheStartAreKeptUntilItHasRun) {
    const struct {
        const char* when;
        bool in_acquire;
        bool posted_before_setup;
    } cases[] = {
        {"the moment the claim is won, before the App exists", true, false},
        {"the same, with the shell running posted tasks ahead of its setup hook", true, true},
        {"while the shell is built, the App made, the loop not running yet", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.when);
        AssemblyHarness h;
        h.shell->posted_before_setup = c.posted_before_setup;
        const std::vector<std::string> show{"/opt/kestrelon/kestrelon"};
        if (c.in_acquire) {
            h.instance->hand_over_in_acquire = show;
        } else {
            h.shell->on_build = [&h, show] { std::thread(h.instance->handler, show, "/").join(); };
        }
        h.shell->after_setup = [&h] {
            h.shell->app.run_posted();
            fakes::FakeWindow* window = h.shell->app.windows.count("main") ? h.shell->app.windows.at("main").get() : nullptr;
            if (window == nullptr) {
                ADD_FAILURE() << "no main window: " << testing::read_file(h.files.startup_error_file());
                h.shell->exit(2);
                return;
            }
            // Started at sign-in, hidden: only the early launch can have shown it.
            EXPECT_TRUE(window->visible) << "the early hand-over was lost";
            h.instance->handler({"/opt/kestrelon/kestrelon", "--quit"}, "/");
        };
        EXPECT_EQ(h.run({"/opt/kestrelon/kestrelon", "--startup"}), 0);
        EXPECT_NE(h.files.engine_record().find("shutdown"), std::string::npos) << h.files.engine_record();
    }
}

// A "--quit" kept from before a start that then fails ends the process with 1 at once,
// while the failure's box still waits for its answer.
TEST(AssembleAndRun, KeptQuitEndsAFailedStartWithOne) {
    AssemblyHarness h;
    h.instance->hand_over_in_acquire = std::vector<std::string>{"/opt/kestrelon/kestrelon", "--quit"};
    std::filesystem::remove_all(h.files.install / "engine");  // the start fails: no engine
    h.dialogs->hold_answers();
    h.shell->after_setup = [&h] {
        h.shell->app.run_posted();
        if (!h.shell->app.exit_code()) {
            ADD_FAILURE() << "the kept --quit was lost";
            h.shell->exit(2);
        }
    };
    EXPECT_EQ(h.run({"/opt/kestrelon/kestrelon"}), 1);
    EXPECT_FALSE(testing::read_file(h.files.startup_error_file()).empty());
    h.dialogs->release_ask();
}

}  // namespace
}  // namespace kestrelon
