#pragma once
// An App over the fakes, with real POSIX processes and locks and fixed folders below a
// temporary directory, for the startup, assembly, navigation and window-helper tests.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "config/shell_config.h"
#include "core/app.h"
#include "engine/desktop.h"
#include "fakes/fake_platform.h"
#include "platform/posix/linux_backend.h"

namespace kestrelon::testing {

// Adds variables to the engine's environment without touching the test process's own.
class EnvironmentAddingLauncher : public platform::ProcessLauncher {
public:
    explicit EnvironmentAddingLauncher(std::unique_ptr<platform::ProcessLauncher> real) : real_(std::move(real)) {}
    Result<platform::SpawnedProcess> spawn(const platform::ProcessSpec& process) override {
        ++spawns;
        return real_->spawn(process);
    }
    Result<> spawn_detached(const platform::ProcessSpec& process) override { return real_->spawn_detached(process); }
    platform::Environment current_environment() override {
        platform::Environment environment = real_->current_environment();
        environment.insert(environment.end(), extra.begin(), extra.end());
        return environment;
    }
    Result<std::filesystem::path> current_executable() override { return real_->current_executable(); }

    platform::Environment extra;
    int spawns = 0;

private:
    std::unique_ptr<platform::ProcessLauncher> real_;
};

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A temporary installation: <root>/install/kestrelon beside engine/{node, desktop/engine.mjs}
// with the fake engine, and per-user folders under <root>/local and <root>/roaming.
class StartupHarness {
public:
    StartupHarness() {
        root = std::filesystem::temp_directory_path() /
               ("kestrelon-startup-" + std::to_string(::getpid()) + "-" + std::to_string(next_id()));
        std::filesystem::remove_all(root);
        install = root / "install";
        std::filesystem::create_directories(install / "engine" / "desktop");
        std::filesystem::create_symlink("/usr/bin/node", install / "engine" / "node");
        std::filesystem::create_symlink(KESTRELON_FAKE_ENGINE, install / "engine" / "desktop" / "engine.mjs");
        folders.executable = install;
        folders.local = root / "local";
        folders.roaming = root / "roaming";
        launcher.extra.emplace_back("KESTRELON_FAKE_RECORD", (root / "engine-record.jsonl").string());
        app = std::make_unique<App>(
            Facilities{shell, dialogs, tray, opener, autostart, http, installer, launcher, *locks, folders,
                       shell_config()},
            std::vector<std::string>{"kestrelon"});
    }
    ~StartupHarness() {
        // The engine ends by itself once its input closes, and with it the workers that
        // watch it; the others (the report's wait for its box) are returning by now. The
        // App goes only once none of them can reach it any more.
        if (Desktop* desktop = app->desktop()) {
            if (auto channel = desktop->engine.lock()) (*channel)->stdin_pipe.reset();
        }
        if (!app->workers->wait_idle(std::chrono::seconds(10))) {
            ADD_FAILURE() << "a worker was still running when the test ended";
            (void)app.release();  // left to it rather than freed under it
        }
        app.reset();  // closes the lock
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    void scenario(const std::string& name) { launcher.extra.emplace_back("KESTRELON_FAKE_SCENARIO", name); }
    std::filesystem::path log_dir() const { return folders.local / shell_config().identifier / "logs"; }
    std::filesystem::path startup_error_file() const { return log_dir() / "startup-error.txt"; }
    std::string engine_record() const { return read_file(root / "engine-record.jsonl"); }

    // Waits for the report's helper thread to ask its question.
    bool wait_for_question(std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (dialogs.asked().empty()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    std::filesystem::path root, install;
    fakes::FakeApplication shell;
    fakes::FakeDialogs dialogs{&shell};
    fakes::FakeTray tray;
    fakes::FakeOpener opener;
    fakes::FakeAutostart autostart;
    fakes::FakeHttp http;
    fakes::FakeInstaller installer;
    EnvironmentAddingLauncher launcher{platform::make_posix_process_launcher()};
    std::unique_ptr<platform::LockFiles> locks = platform::make_posix_lock_files();
    fakes::FakeFolders folders;
    std::unique_ptr<App> app;

private:
    static int next_id() {
        static int id = 0;
        return ++id;
    }
};

}  // namespace kestrelon::testing
