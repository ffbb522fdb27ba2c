/* The trace, the second log file and small developer aids. */
#ifndef IVREL_TRACE_H
#define IVREL_TRACE_H

#include "ivrel_base.h"

IVREL_EXTERN_C_BEGIN

/* Lets the compiler check the printf arguments of the two line writers. */
#if defined(__GNUC__)
#define IVREL_TRACE_PRINTF(format_index, first_argument) __attribute__((format(printf, format_index, first_argument)))
#else
#define IVREL_TRACE_PRINTF(format_index, first_argument)
#endif

/* Writes one trace line: a header with the day, the time, the milliseconds
 * since the previous line and the thread, then the formatted text (which
 * carries its own line end).  `reserved` is not used; pass 0.  Callers
 * compare GetDebugLevel() with their own threshold first.  Without a trace
 * file lines go to standard error (never to standard output, which belongs
 * to the program); while a named trace file cannot be opened they are lost. */
IVREL_API void IVREL_Debug(const char *format, int32_t reserved, ...) IVREL_NOEXCEPT IVREL_TRACE_PRINTF(1, 3);

/* Makes the file of the URL (made native by SysNativePath) the trace file,
 * appending to it, after closing the old one.  Reports AO_FILE_OPEN, or
 * AO_WIN32_ERROR and AO_UNABLE_OPEN_FILE when the file cannot be opened
 * (later lines try again and are meanwhile lost).  NULL or an empty name:
 * later lines go to standard error; a name that cannot be made native, or
 * whose path finds no memory (reported), loses them until the trace is
 * named again. */
IVREL_API void IVREL_Debug_Open(const char *url) IVREL_NOEXCEPT;
/* Closes the trace file; later lines go to standard error. */
IVREL_API void IVREL_Debug_Close(void) IVREL_NOEXCEPT;
/* Flushes the trace file. */
IVREL_API void IVREL_Debug_Flush(void) IVREL_NOEXCEPT;
/* Lines after which the trace file is moved to "<name>.bak" (0: never;
 * 32768 at load). */
IVREL_API void IVREL_Debug_SetMaxLines(int32_t lineLimit) IVREL_NOEXCEPT;
/* The process-wide trace level (0 at load); a change from or to a level of
 * 2 or more is traced. */
IVREL_API void SetDebugLevel(int32_t level) IVREL_NOEXCEPT;
IVREL_API int32_t GetDebugLevel(void) IVREL_NOEXCEPT;

/* The second log: opened on the file of a URL (with the reports of
 * IVREL_Debug_Open; NULL only closes it), written only while open.  Each line
 * starts with the day, the time and the thread.  Closing also deletes
 * LogLock, which the next use creates again. */
IVREL_API void IVREL_Log_Open(const char *url) IVREL_NOEXCEPT;
IVREL_API void IVREL_Log_Close(void) IVREL_NOEXCEPT;
IVREL_API void IVREL_Log(const char *format, int32_t reserved, ...) IVREL_NOEXCEPT IVREL_TRACE_PRINTF(1, 3);

/* Appends one line to "time.log" in the current directory: the milliseconds
 * since the previous call, the text and the two counts (the first call only
 * starts the timing).  Nothing is reported. */
IVREL_API void LogTime(const char *text, int32_t count1, int32_t count2) IVREL_NOEXCEPT;
/* Does nothing; kept for its callers. */
IVREL_API void StatisticClose(void) IVREL_NOEXCEPT;
/* Changes to <IVREL_ROOT>/test/<program name without extension> (made
 * native; IVREL_ROOT defaults to "\ivrel") and traces "Directory '<path>'"
 * from debug level 1; a failed change is not reported. */
IVREL_API void changeToTestDirectory(const char *programPath) IVREL_NOEXCEPT;
/* The process id. */
IVREL_API int32_t getPid(void) IVREL_NOEXCEPT;
/* Suspends the calling thread for whole seconds (a negative number counts as
 * 0). */
IVREL_API void systemsleep(int32_t seconds) IVREL_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
