// One way for the kernel to report: the revision every report names, the
// report of an event with its source and line, and the AO_EVENT of a calling
// level.
//
//     ivrel::report(AO_NO_MEMORY, "strsave", __LINE__);
//     ivrel::report(AO_WRONG_ARGUMENTS, __FILE__, __LINE__, "SQL_AppendDBTName");
//
// The source is what the event log and the error log show as the reporting
// file: the file itself (__FILE__) or, where the kernel has always named it
// so, the reporting routine.  IVREL_REPORT (ivrel_error.h) is the short form
// with this file and line.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ivrel_error.h"

namespace ivrel {

// The revision text every report of the kernel carries.
inline constexpr const char *kRevision = IVREL_REVISION;

// ERR_Put(code, source, kRevision, line, parameter) for a source that lasts
// as long as the library (__FILE__ or another literal) and a parameter of
// `length` characters followed by its '\0': the same report, in fewer steps
// (the kept source is not copied again while the source stays the same).
void report_lasting(uint32_t code, const char *source, int32_t line, const char *parameter, size_t length) noexcept;

// Reports one event; the parameter may be missing.
inline void report(uint32_t code, const char *source, int32_t line, const char *parameter = nullptr) noexcept
{
    ERR_Put(code, source, kRevision, line, parameter);
}

}  // namespace ivrel

// One AO_EVENT for this calling level.
#define IVREL_EVENT() ::ivrel::report(AO_EVENT, __FILE__, __LINE__)
