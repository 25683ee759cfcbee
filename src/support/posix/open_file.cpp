/*
 * Opens files through fopen, passing the path's native bytes unchanged.
 */
#include "support/open_file.h"

namespace kestrelon {

std::FILE* open_file_for_reading(const std::filesystem::path& path) { return std::fopen(path.c_str(), "rb"); }

}  // namespace kestrelon
