#pragma once
// How many times the calling thread has allocated through operator new. The replaced
// allocation functions (failing_allocator.h) keep the count, so it holds in this
// executable only.

#include <cstddef>

namespace kestrelon::testing {

inline thread_local std::size_t allocations_made = 0;

}  // namespace kestrelon::testing
