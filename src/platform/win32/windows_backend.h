#pragma once
// The factories of the Windows backend's pieces, one file each.

#include <filesystem>
#include <memory>

#include "platform/native.h"
#include "support/result.h"

namespace kestrelon::platform {

std::unique_ptr<ProcessLauncher> make_win32_process_launcher();  // win32/process.cpp
std::unique_ptr<LockFiles> make_win32_lock_files();              // win32/lock_file.cpp
std::unique_ptr<KnownFolders> make_win32_known_folders();        // win32/known_folders.cpp

namespace win32 {
// The running executable's full path (GetModuleFileNameW, any length).
Result<std::filesystem::path> module_path();
}  // namespace win32

}  // namespace kestrelon::platform
