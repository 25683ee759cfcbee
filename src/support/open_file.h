#pragma once
// Opening a file by its path for reading with stdio, whatever the system's path encoding.

#include <cstdio>
#include <filesystem>

namespace kestrelon {

// The file opened for reading in binary mode, or nullptr with the system's error set.
std::FILE* open_file_for_reading(const std::filesystem::path& path);

}  // namespace kestrelon
