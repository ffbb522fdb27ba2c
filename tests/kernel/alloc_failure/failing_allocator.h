// A test hook that fails one chosen allocation of the calling thread: the
// program replaces malloc, calloc, realloc, strdup, strndup, free and the
// global operator new and delete, and forwards them to the real allocator
// (the sanitizer's, when the program runs under one).  Only a thread that
// armed the hook is affected, and only until it disarms it, so GoogleTest's
// own allocations never fail.
#pragma once

#include <cstdint>

namespace ivtest::failing {

// From now on, the nth allocation of this thread fails (n >= 1): malloc and
// its kin answer NULL, operator new throws std::bad_alloc.  Every allocation
// is counted.
void arm(int64_t n) noexcept;
// Allocations of this thread succeed again.
void disarm() noexcept;
// Whether the armed allocation was reached and failed.
bool hit() noexcept;
// Allocations of this thread that the hook has failed so far.
int64_t failures() noexcept;
// Allocations this thread asked for since it armed the hook.
int64_t count() noexcept;
// Which allocator the hook forwards to: "libc", "asan" or "tsan".
const char *forwarding_to() noexcept;

// Arms the hook for one call, disarmed again when it ends.
template <typename Call>
decltype(auto) with_failure_at(int64_t n, Call &&call)
{
    struct Disarm {
        ~Disarm() { disarm(); }
    } disarmAtEnd;
    arm(n);
    return call();
}

}  // namespace ivtest::failing
