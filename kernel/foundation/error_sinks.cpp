// Sinks of the error facility: the event source and the log file.
#include "ivrel_err.h"

extern "C" IVREL_API int32_t ERR_Write(uint32_t, const char *, const char *, const char *, const char *, const char *,
                                       const char *)
{
    return 0;
}
