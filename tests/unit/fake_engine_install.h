#pragma once
// A temporary installation with the fake engine as engine/desktop/engine.mjs and the
// real node as engine/node, plus a launcher that adds the fake's settings to the
// environment the shell passes on.

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/posix/linux_backend.h"
#include "support/json.h"
#include "unit/temp_folder.h"

namespace kestrelon::testing_support {

class FakeEngineInstall {
public:
    FakeEngineInstall() {
        std::filesystem::create_directories(install_dir / "engine" / "desktop");
        std::filesystem::path node = KESTRELON_BINARY_DIR "/engine/node";
        std::error_code not_a_link;
        auto target = std::filesystem::read_symlink(node, not_a_link);
        std::filesystem::create_symlink(not_a_link ? std::filesystem::path("/usr/bin/node") : target,
                                        install_dir / "engine" / "node");
        std::filesystem::copy_file(KESTRELON_FAKE_ENGINE, install_dir / "engine" / "desktop" / "engine.mjs");
    }

    // The fake's event record, one parsed JSON object per line.
    std::vector<Json> records() const {
        std::vector<Json> events;
        std::ifstream file(record);
        for (std::string line; std::getline(file, line);) {
            if (auto event = parse_json(line)) events.push_back(std::move(*event));
        }
        return events;
    }
    std::vector<Json> records_of(std::string_view event) const {
        std::vector<Json> matching;
        for (auto& e : records()) {
            if (e.value("event", "") == event) matching.push_back(std::move(e));
        }
        return matching;
    }

    TempFolder temp;
    std::filesystem::path install_dir = temp.path() / "install";
    std::filesystem::path log_dir = temp.path() / "data" / "app" / "logs";
    std::filesystem::path record = temp.path() / "record.jsonl";
};

// The real POSIX launcher, with variables added to (or replacing those of) the shell's
// own environment, and optionally another "current executable".
class TestLauncher : public platform::ProcessLauncher {
public:
    Result<platform::SpawnedProcess> spawn(const platform::ProcessSpec& spec) override { return real->spawn(spec); }
    Result<> spawn_detached(const platform::ProcessSpec& spec) override { return real->spawn_detached(spec); }
    platform::Environment current_environment() override {
        platform::Environment variables;
        for (auto& variable : real->current_environment()) {
            bool replaced = false;
            for (const auto& extra : added) replaced = replaced || extra.first == variable.first;
            if (!replaced) variables.push_back(std::move(variable));
        }
        variables.insert(variables.end(), added.begin(), added.end());
        return variables;
    }
    Result<std::filesystem::path> current_executable() override {
        if (executable) return *executable;
        return real->current_executable();
    }

    std::unique_ptr<platform::ProcessLauncher> real = platform::make_posix_process_launcher();
    platform::Environment added;
    std::optional<std::filesystem::path> executable;
};

inline std::string read_text(const std::filesystem::path& path) {
    std::stringstream text;
    text << std::ifstream(path).rdbuf();
    return text.str();
}

}  // namespace kestrelon::testing_support
