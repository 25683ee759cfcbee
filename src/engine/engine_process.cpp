/*
 * Builds the description of the engine's process and starts it. engine_command turns an
 * installation folder and an environment into a program, arguments and variables without starting
 * anything; start_engine feeds it the launcher's current environment, adds the three streams and
 * spawns. The caller ends up owning the child and both pipe ends.
 */
#include "engine/engine_process.h"

#include <system_error>

#include "engine/engine_invocation.h"
#include "support/os_error.h"

namespace kestrelon {

const std::string& desktop_profile() {
    static const std::string profile = engine_invocation::profile;
    return profile;
}

platform::ProcessSpec engine_command(const std::filesystem::path& install_dir, const platform::Environment& environment) {
    std::filesystem::path engine_dir = install_dir / engine_invocation::folder;
    platform::ProcessSpec description;
    description.program = engine_dir / engine_invocation::program;
    description.arguments = {engine_invocation::script};
    // The script argument is a relative path, so it resolves only with the engine folder as
    // working directory.
    description.working_directory = engine_dir;
    platform::Environment variables;
    variables.reserve(environment.size() + 1);
    for (const auto& variable : environment) {
        if (engine_invocation::passes_to_engine(variable.first)) variables.push_back(variable);
    }
    // The filter above also drops an inherited variable of this name, so the profile appended here
    // is its only entry.
    variables.emplace_back(engine_invocation::profile_variable, desktop_profile());
    description.environment = std::move(variables);
    description.no_window = true;
    return description;
}

Result<EngineProcess> start_engine(platform::ProcessLauncher& processes, const std::filesystem::path& install_dir,
                                   const std::filesystem::path& log_dir) {
    // With an error code the call does not throw on a filesystem error, and a folder that already
    // exists is no error.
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
    // Both pipes are known to be non-null here, so holders of an EngineProcess need not test them
    // again.
    return EngineProcess{std::move(spawned->child), std::move(spawned->stdin_pipe), std::move(spawned->stdout_pipe)};
}

}  // namespace kestrelon
