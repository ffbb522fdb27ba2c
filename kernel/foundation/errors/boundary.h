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
// (objects/lock_guard.h), so that they are left when the body unwinds;
// whatever the body allocated before the exception is held the same way (or
// freed by the body's own handler) so that nothing leaks.
#pragma once

#include <source_location>
#include <type_traits>
#include <utility>

namespace ivrel {

// The place of a guarded() call: std::source_location where the library has
// it.  Clang before 15 lacks the builtin it needs (the header then declares
// nothing, and the fuzz targets are built with clang); there the file and
// line come from __builtin_FILE and __builtin_LINE, which name the caller's
// place in the same way.
#if defined(__cpp_lib_source_location)
using SourcePlace = std::source_location;
#else
struct SourcePlace {
    static constexpr SourcePlace current(const char *file = __builtin_FILE(), unsigned line = __builtin_LINE()) noexcept
    {
        return SourcePlace{file, line};
    }
    constexpr const char *file_name() const noexcept { return file; }
    constexpr unsigned line() const noexcept { return lineNumber; }

    const char *file;
    unsigned lineNumber;
};
#endif

// Reports the exception being handled (called from a catch block only)
// as the failure of the named routine.  A report whose own writing throws is
// not reported again.
void report_escaped_exception(const char *routine, const SourcePlace &where) noexcept;

template <typename Result, typename Body>
Result guarded(std::type_identity_t<Result> failure, const char *routine, Body &&body,
               const SourcePlace where = SourcePlace::current()) noexcept
{
    try {
        return std::forward<Body>(body)();
    } catch (...) {
        report_escaped_exception(routine, where);
        return failure;
    }
}

template <typename Body>
void guarded(const char *routine, Body &&body, const SourcePlace where = SourcePlace::current()) noexcept
{
    try {
        std::forward<Body>(body)();
    } catch (...) {
        report_escaped_exception(routine, where);
    }
}

}  // namespace ivrel
