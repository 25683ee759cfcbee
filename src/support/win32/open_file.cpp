#include "support/open_file.h"

namespace kestrelon {

// The narrow fopen would read the path in the ANSI code page.
std::FILE* open_file_for_reading(const std::filesystem::path& path) { return _wfopen(path.c_str(), L"rb"); }

}  // namespace kestrelon
