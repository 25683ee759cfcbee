#pragma once
// Writing a small file so that its bytes are on disk before anyone renames it into place.

#include <filesystem>
#include <string_view>

#include "support/result.h"

namespace kestrelon {

// Creates or truncates `path`, writes `bytes`, flushes them to the disk and closes it.
// Errors are the system's message.
Result<> write_file_flushed(const std::filesystem::path& path, std::string_view bytes);

}  // namespace kestrelon
