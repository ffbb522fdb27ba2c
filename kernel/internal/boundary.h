// The C boundary of the kernel: no C++ exception leaves an exported routine.
// A routine whose body uses throwing C++ (standard containers and strings,
// new, std::function) runs it through guarded():
//
//     extern "C" IVREL_API char *SysUrlCat(const char *base, const char *name) noexcept
//     {
//         return ivrel::guarded<char *>(nullptr, "SysUrlCat", [&] { ... });
//     }
//
// An exception that leaves the body is reported as the routine's failure and
// the failure value is returned instead: std::bad_alloc as AO_NO_MEMORY with
// the routine's name as parameter, any other exception as
// AO_IMPLEMENTATION_PROBLEM with "<routine>: <what>".  The report names the
// file and line of the guarded() call.  A void routine passes no failure
// value.
//
// Locks entered inside the body are held through RAII guards
// (internal/lock_guard.h), so that they are left when the body unwinds;
// whatever the body allocated before the exception is held the same way (or
// freed by the body's own handler) so that nothing leaks.
#pragma once

#include <source_location>
#include <type_traits>
#include <utility>

namespace ivrel {

// Reports the exception being handled (called from a catch block only)
// as the failure of the named routine.  A report whose own writing throws is
// not reported again.
void report_escaped_exception(const char *routine, const std::source_location &where) noexcept;

template <typename Result, typename Body>
Result guarded(std::type_identity_t<Result> failure, const char *routine, Body &&body,
               const std::source_location where = std::source_location::current()) noexcept
{
    try {
        return std::forward<Body>(body)();
    } catch (...) {
        report_escaped_exception(routine, where);
        return failure;
    }
}

template <typename Body>
void guarded(const char *routine, Body &&body,
             const std::source_location where = std::source_location::current()) noexcept
{
    try {
        std::forward<Body>(body)();
    } catch (...) {
        report_escaped_exception(routine, where);
    }
}

}  // namespace ivrel
