// A test hook that counts the calls of the global operator new made by the
// calling thread (the kernel's index tables and other standard containers
// among them): the program replaces operator new and delete, which forward
// to malloc and free (the sanitizer's, when the program runs under one).
#pragma once

#include <cstdint>

namespace ivtest {

// Calls of operator new by this thread since it started.  Only differences
// between two readings mean anything.
uint64_t news_so_far() noexcept;

}  // namespace ivtest
