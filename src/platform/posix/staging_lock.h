#pragma once
// The lock that tells a staging folder in use on POSIX, where a running installer's files
// can be removed under it: `stage_package` puts an empty `.in-use` file beside the
// installer, the launcher takes an flock on it and hands it to the installer, and the
// clean-up at a later start leaves the folder alone while anyone holds it.

#include <filesystem>

namespace kestrelon::platform {

inline constexpr const char* staging_lock_name = ".in-use";

// Creates the empty lock file in the staging folder open as `folder`; false on failure.
bool make_staging_lock(int folder);

// The lock of the staging folder holding `installer`, taken: a descriptor (close-on-exec)
// to hand to the installer, or -1 when the folder has none or it could not be taken.
int take_staging_lock(const std::filesystem::path& installer);

// Whether someone holds the lock of the staging folder open as `folder`. A folder
// without one was made before there were locks, and is not in use by that sign.
bool staging_lock_held(int folder);

}  // namespace kestrelon::platform
