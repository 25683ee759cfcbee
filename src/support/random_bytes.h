#pragma once
// Bytes from the system's cryptographic random generator.

#include <cstddef>

#include "support/result.h"

namespace kestrelon {

// Fills `size` bytes at `bytes`; nothing else is as unguessable.
Result<> fill_random(unsigned char* bytes, std::size_t size);

}  // namespace kestrelon
