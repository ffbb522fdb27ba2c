/* The error facility: one process-wide receiver of every event of the system.
 * Each event is identified by a code (ivrel_errcodes.h) and located by the
 * source file, revision and line that report it. */
#ifndef IVREL_ERR_H
#define IVREL_ERR_H

#include "ivrel_base.h"
#include "ivrel_errcodes.h"

IVREL_EXTERN_C_BEGIN

/* Value of the last code after a reset or when no report occurred. */
#define ERR_NO_LAST_CODE 0xc0000000u

/* Per-thread record of the last report. */
typedef struct ThreadErrorRecord {
    uint32_t threadId;      /* owning thread; 0 = free slot */
    uint32_t lastCode;      /* last code other than AO_EVENT */
    char parameter[500];    /* last parameter; " " when the report had none */
    uint8_t occurred;       /* set by every report, cleared by ERR_Reset */
} ThreadErrorRecord;

IVREL_API int32_t ERR_Init(const char *programName, const char *version, int32_t count, char **startStrings);
IVREL_API int32_t ERR_Put(uint32_t code, const char *source, const char *revision, int32_t line, const char *parameter);
IVREL_API int32_t ERR_PutParams(uint32_t code, const char *source, const char *revision, const char *line,
                                const char *parameter);
IVREL_API int32_t ERR_Write(uint32_t code, const char *source, const char *revision, const char *line,
                            const char *parameter, const char *programName, const char *version);
IVREL_API ThreadErrorRecord *ERR_GetThreadError(void);
IVREL_API uint32_t ERR_GetLast(void);
IVREL_API char *ERR_GetLastParameter(void);
IVREL_API ivbool ERR_isOccured(void);
IVREL_API void ERR_Reset(void);
IVREL_API ivbool ERR_isError(uint32_t code);
IVREL_API ivbool ERR_isWarning(uint32_t code);
IVREL_API ivbool ERR_isInformation(uint32_t code);
IVREL_API const char *ERR_GetMessage(uint32_t code, int32_t which);
IVREL_API const char *ERR_GetProgName(void);
IVREL_API const char *ERR_GetProgVersion(void);
IVREL_API void ERR_SetMaxLines(int32_t lineLimit);
IVREL_API void ERR_SetLogErrors(int32_t level);
IVREL_API void ERR_ThreadEnd(void);
IVREL_API void ERR_Close(void);
IVREL_API void ERR_CleanThread(void);
IVREL_API char *Win32ErrorMessage(int32_t errorNumber);

IVREL_EXTERN_C_END

/* Reports an event with the reporting file and line. */
#define IVREL_REPORT(code, parameter) ERR_Put((code), __FILE__, "$Revision: 1.0 $", __LINE__, (parameter))

#endif
