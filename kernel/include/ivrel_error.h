/* The error facility: one process-wide receiver of every event of the system.
 * Each event is identified by a code (ivrel_error_codes.h) and located by the
 * source file, revision and line that report it. */
#ifndef IVREL_ERROR_H
#define IVREL_ERROR_H

#include "ivrel_base.h"
#include "ivrel_error_codes.h"

IVREL_EXTERN_C_BEGIN

/* Value of the last code after a reset or when no report occurred. */
#define ERR_NO_LAST_CODE 0xc0000000u

/* Per-thread record of the last report. */
typedef struct ThreadErrorRecord {
    uint32_t threadId;   /* owning thread; 0 = free slot */
    uint32_t lastCode;   /* last code other than AO_EVENT */
    char parameter[500]; /* last parameter; " " when the report had none */
    uint8_t occurred;    /* set by every report, cleared by ERR_Reset */
} ThreadErrorRecord;

/* Starts (or restarts) the facility: records the program name and version,
 * opens the sink (the event log "Ivrel", or the file "asam_err.log" when
 * ERR_DEVICE is "FILE" or the event log cannot be had) and reports the start
 * with the start strings joined by blanks (values of keys holding "PASSWORD"
 * are masked).  A name containing ".dll" reports neither start nor end.
 * Returns 1 when events reach a sink, else 0. */
IVREL_API int32_t ERR_Init(const char *programName, const char *version, int32_t count,
                           char **startStrings) IVREL_NOEXCEPT;
/* Reports one event; runs of one code are suppressed after ten reports.  The
 * event becomes the calling thread's last error (AO_EVENT only marks that an
 * event occurred; code and parameter stay).  The result is always 0. */
IVREL_API int32_t ERR_Put(uint32_t code, const char *source, const char *revision, int32_t line,
                          const char *parameter) IVREL_NOEXCEPT;
/* ERR_Put with the line as text; trace events count towards a run, and runs
 * are suppressed whatever the debug level. */
IVREL_API int32_t ERR_PutParams(uint32_t code, const char *source, const char *revision, const char *line,
                                const char *parameter) IVREL_NOEXCEPT;
/* Writes one event to the sinks and the trace echo (the step behind the two
 * above; no suppression).  The result is always 0. */
IVREL_API int32_t ERR_Write(uint32_t code, const char *source, const char *revision, const char *line,
                            const char *parameter, const char *programName, const char *version) IVREL_NOEXCEPT;
/* The calling thread's record, taken on first use: the facility's own (not to
 * be freed), valid until ERR_ThreadEnd, ERR_Close or ERR_CleanThread.  NULL
 * when memory runs out (no report: the facility has no record to put it in). */
IVREL_API ThreadErrorRecord *ERR_GetThreadError(void) IVREL_NOEXCEPT;
/* The caller's last code since ERR_Reset, else ERR_NO_LAST_CODE. */
IVREL_API uint32_t ERR_GetLast(void) IVREL_NOEXCEPT;
/* New text (caller frees): the caller's last parameter since ERR_Reset, else
 * ""; NULL when memory runs out (no report). */
IVREL_API char *ERR_GetLastParameter(void) IVREL_NOEXCEPT;
/* True when the calling thread reported any event since ERR_Reset. */
IVREL_API ivbool ERR_isOccured(void) IVREL_NOEXCEPT;
/* Forgets the calling thread's reports: ERR_isOccured false, ERR_GetLast
 * ERR_NO_LAST_CODE, ERR_GetLastParameter "" (also after a later AO_EVENT,
 * which keeps the parameter it finds). */
IVREL_API void ERR_Reset(void) IVREL_NOEXCEPT;
/* Severity of a code (its two top bits); success counts as information. */
IVREL_API ivbool ERR_isError(uint32_t code) IVREL_NOEXCEPT;
IVREL_API ivbool ERR_isWarning(uint32_t code) IVREL_NOEXCEPT;
IVREL_API ivbool ERR_isInformation(uint32_t code) IVREL_NOEXCEPT;
/* The code's name (which 0) or description (any other), found by the event
 * number; the table's own text, or NULL.  Code 0 stands for the caller's last
 * code. */
IVREL_API const char *ERR_GetMessage(uint32_t code, int32_t which) IVREL_NOEXCEPT;
/* The program name and version given to ERR_Init (at most 59 and 19
 * characters; "Unknown" and "0.00" before): the facility's own texts, not to
 * be freed. */
IVREL_API const char *ERR_GetProgName(void) IVREL_NOEXCEPT;
IVREL_API const char *ERR_GetProgVersion(void) IVREL_NOEXCEPT;
/* Lines after which "asam_err.log" is moved to its backup (0: never). */
IVREL_API void ERR_SetMaxLines(int32_t lineLimit) IVREL_NOEXCEPT;
/* Log-events level (0 at load): events are echoed to the trace from level 1
 * (errors), 2 (and warnings) or 3 (and information); the event log takes
 * warnings above 1 and information above 3 of the greater of this level and
 * the debug level (errors always). */
IVREL_API void ERR_SetLogErrors(int32_t level) IVREL_NOEXCEPT;
/* Frees the calling thread's record slot for the next thread. */
IVREL_API void ERR_ThreadEnd(void) IVREL_NOEXCEPT;
/* Reports the end and closes the sinks; frees every record and ErrorLock. */
IVREL_API void ERR_Close(void) IVREL_NOEXCEPT;
/* Frees every record and the record table, then ErrorLock. */
IVREL_API void ERR_CleanThread(void) IVREL_NOEXCEPT;
/* New text (caller frees) with the system's message for an error number
 * (errno here), at most 489 characters; NULL when there is none, or with
 * AO_NO_MEMORY. */
IVREL_API char *Win32ErrorMessage(int32_t errorNumber) IVREL_NOEXCEPT;

IVREL_EXTERN_C_END

/* The revision text of every report of the kernel. */
#define IVREL_REVISION "$Revision: 1.0 $"

/* Reports an event with the reporting file and line. */
#define IVREL_REPORT(code, parameter) ERR_Put((code), __FILE__, IVREL_REVISION, __LINE__, (parameter))

#endif
