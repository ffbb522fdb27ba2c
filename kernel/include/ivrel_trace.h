/* The trace, the second log file and small developer aids. */
#ifndef IVREL_TRACE_H
#define IVREL_TRACE_H

#include "ivrel_base.h"

IVREL_EXTERN_C_BEGIN

IVREL_API void IVREL_Debug(const char *format, int32_t reserved, ...);
IVREL_API void IVREL_Debug_Open(const char *url);
IVREL_API void IVREL_Debug_Close(void);
IVREL_API void IVREL_Debug_Flush(void);
IVREL_API void IVREL_Debug_SetMaxLines(int32_t lineLimit);
IVREL_API void SetDebugLevel(int32_t level);
IVREL_API int32_t GetDebugLevel(void);
IVREL_API void IVREL_Log_Open(const char *url);
IVREL_API void IVREL_Log_Close(void);
IVREL_API void IVREL_Log(const char *format, int32_t reserved, ...);
IVREL_API void LogTime(const char *text, int32_t count1, int32_t count2);
IVREL_API void StatisticClose(void);
IVREL_API void changeToTestDirectory(const char *programPath);
IVREL_API int32_t getPid(void);
IVREL_API void systemsleep(int32_t seconds);

IVREL_EXTERN_C_END

#endif
