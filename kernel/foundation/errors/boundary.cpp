// The report of an exception stopped at the C boundary (foundation/errors/boundary.h).
#include "foundation/errors/boundary.h"

#include <cstdio>
#include <exception>
#include <new>

#include "objects/report.h"

namespace ivrel {

namespace {
// Set while this thread reports a stopped exception: the facility's own
// routines are guarded too, and one that runs out of memory while writing
// that report must not report again.
thread_local bool t_reporting = false;
}  // namespace

void report_escaped_exception(const char *routine, const SourcePlace &where) noexcept
{
    if (t_reporting)
        return;
    t_reporting = true;
    const char *source = where.file_name();
    const auto line = static_cast<int32_t>(where.line());
    try {
        throw;
    } catch (const std::bad_alloc &) {
        report(AO_NO_MEMORY, source, line, routine);
    } catch (const std::exception &error) {
        char text[500];
        std::snprintf(text, sizeof text, "%s: %s", routine, error.what());
        report(AO_IMPLEMENTATION_PROBLEM, source, line, text);
    } catch (...) {
        char text[500];
        std::snprintf(text, sizeof text, "%s: unknown exception", routine);
        report(AO_IMPLEMENTATION_PROBLEM, source, line, text);
    }
    t_reporting = false;
}

}  // namespace ivrel
