/* Local columns (kernel object type 1016): one channel of a submatrix, the
 * values of one measurement quantity over the submatrix's points. */
#ifndef IVREL_LOCAL_COLUMN_H
#define IVREL_LOCAL_COLUMN_H

#include "ivrel_base.h"

IVREL_EXTERN_C_BEGIN

typedef struct LocalColumn LocalColumn;

/* A new column with a copy of the name (or none) and the data type, attached
 * to the creating thread.  NULL after a report. */
IVREL_API LocalColumn *LC_Create(const char *name, int32_t dataType, int32_t count, const void *values) IVREL_NOEXCEPT;
/* Gives back one reference; destroys the column when only its internal
 * references remain (on the delete thread once that runs). */
IVREL_API ivbool LC_Delete(LocalColumn *column) IVREL_NOEXCEPT;
IVREL_API ivbool LC_IncreaseRef(LocalColumn *column) IVREL_NOEXCEPT;

/* share 1: the column's own text; 0: a new copy the caller frees. */
IVREL_API char *LC_GetName(LocalColumn *column, ivbool share) IVREL_NOEXCEPT;

/* The thread that owns the column, 0 when free.  No lock of its own. */
IVREL_API uint32_t LC_GetUsedByThread(LocalColumn *column) IVREL_NOEXCEPT;
IVREL_API ivbool LC_SetUsedByThread(LocalColumn *column, uint32_t threadId) IVREL_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
