#include "engine/engine_process.h"

#include <algorithm>
#include <system_error>

#include "engine/engine_settings.h"
#include "platform/system_traits.h"
#include "support/json.h"
#include "support/os_error.h"

namespace kestrelon {
namespace {

constexpr std::string_view profile_variable = "KESTRELON_DESKTOP_PROFILE";

// Windows treats variable names without regard to case; POSIX does not.
bool same_variable_name(std::string_view a, std::string_view b) {
    if (!platform::environment_names_ignore_case) return a == b;
    return std::ranges::equal(a, b, [](char x, char y) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

bool kept_from_shell(std::string_view name) {
    // The user's Node settings could load foreign code into the engine or change how it runs.
    return !same_variable_name(name, "NODE_PATH") && !same_variable_name(name, "NODE_OPTIONS") &&
           !same_variable_name(name, profile_variable);
}

std::string build_profile() {
    // The layout is fixed: the engine may read it with a line-oriented parser.
    std::string text = "{\n";
    text += "  \"catalog\": " + write_json(Json(engine_settings::catalog_url)) + ",\n";
    text += "  \"publicKey\": " + write_json(Json(engine_settings::public_key_pem)) + ",\n";
    text += "  \"channel\": \"stable\",\n";
    text += "  \"updater\": true\n";
    text += "}\n";
    return text;
}

}  // namespace

const std::string& desktop_profile() {
    static const std::string profile = build_profile();
    return profile;
}

platform::ProcessSpec engine_command(const std::filesystem::path& install_dir, const platform::Environment& environment) {
    std::filesystem::path engine_dir = install_dir / "engine";
    platform::ProcessSpec description;
    description.program = engine_dir / platform::node_program;
    description.arguments = {"desktop/engine.mjs"};
    description.working_directory = engine_dir;
    platform::Environment variables;
    variables.reserve(environment.size() + 1);
    for (const auto& variable : environment) {
        if (kept_from_shell(variable.first)) variables.push_back(variable);
    }
    variables.emplace_back(std::string(profile_variable), desktop_profile());
    description.environment = std::move(variables);
    description.no_window = true;
    return description;
}

Result<EngineProcess> start_engine(platform::ProcessLauncher& processes, const std::filesystem::path& install_dir,
                                   const std::filesystem::path& log_dir) {
    std::error_code created;
    std::filesystem::create_directories(log_dir, created);
    if (created) return fail(os_error(created.value()));

    platform::ProcessSpec description = engine_command(install_dir, processes.current_environment());
    description.stdin_spec = platform::StreamSpec::pipe();
    description.stdout_spec = platform::StreamSpec::pipe();
    // The launcher opens the log for appending before the start and keeps no handle after it.
    description.stderr_spec = platform::StreamSpec::append_to(log_dir / "engine.log");

    auto spawned = processes.spawn(description);
    if (!spawned) return fail(spawned.error());
    // On the two errors below the engine is left running; dropping our handles lets it
    // see the end of its input.
    if (!spawned->stdin_pipe) return fail("KESTRELON_ENGINE_INPUT_MISSING");
    if (!spawned->stdout_pipe) return fail("KESTRELON_ENGINE_OUTPUT_MISSING");
    return EngineProcess{std::move(spawned->child), std::move(spawned->stdin_pipe), std::move(spawned->stdout_pipe)};
}

}  // namespace kestrelon
