#pragma once
// Describing and starting the engine: `engine/node` (engine\node.exe) running
// "desktop/engine.mjs" in the engine folder, with the desktop profile in its environment.

#include <filesystem>
#include <memory>
#include <string>

#include "platform/process.h"
#include "support/result.h"

namespace kestrelon {

struct EngineProcess {
    std::unique_ptr<platform::ChildProcess> child;
    std::unique_ptr<platform::PipeWriter> stdin_pipe;
    std::unique_ptr<platform::PipeReader> stdout_pipe;
};

// The built-in desktop profile document, exactly as handed to the engine.
const std::string& desktop_profile();

// The engine's process description for an installation folder: no streams set and no
// extra arguments. The environment is `environment` minus NODE_PATH and NODE_OPTIONS,
// plus KESTRELON_DESKTOP_PROFILE.
platform::ProcessSpec engine_command(const std::filesystem::path& install_dir, const platform::Environment& environment);

// Creates the log folder, opens engine.log for appending and starts the engine with
// piped standard input and output.
Result<EngineProcess> start_engine(platform::ProcessLauncher& processes, const std::filesystem::path& install_dir,
                                   const std::filesystem::path& log_dir);

}  // namespace kestrelon
