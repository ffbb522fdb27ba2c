/* Local columns (kernel object type 1016): one channel of a submatrix, the
 * values of one measurement quantity over the submatrix's points.
 *
 * The routines that take a column report AO_NO_OBJECT for a missing column
 * and AO_WRONG_OBJECT for another kind, and then return false, 0 or NULL. */
#ifndef IVREL_LOCAL_COLUMN_H
#define IVREL_LOCAL_COLUMN_H

#include "ivrel_base.h"

IVREL_EXTERN_C_BEGIN

typedef struct LocalColumn LocalColumn;
struct InstElem;

/* A new column with one reference, the caller's, a copy of the name (or
 * none), the data type and a Sequence of the count raw values (copied; none:
 * not loaded), attached to the creating thread.  NULL with AO_EVENT when
 * memory runs out or the Sequence cannot be made. */
IVREL_API LocalColumn *LC_Create(const char *name, int32_t dataType, int32_t count, const void *values) IVREL_NOEXCEPT;
/* Gives back one reference; destroys the column when only its internal
 * references remain, giving back what it holds.  In multi-threaded mode, once
 * the delete thread runs, another thread hands the destruction to it
 * (releaseRefThread).  True, also for a column already being destroyed. */
IVREL_API ivbool LC_Delete(LocalColumn *column) IVREL_NOEXCEPT;
/* Adds one reference; true. */
IVREL_API ivbool LC_IncreaseRef(LocalColumn *column) IVREL_NOEXCEPT;

/* Makes the instance (NULL: none) the AoLocalColumn instance that stands
 * for the column: the old one drops the column from its back-references
 * and is given back; the new one is held with a reference and registers
 * the column among its back-references (IE_AddReference), whose result is
 * the result (true for NULL and for the same instance again).  The column
 * is attached to the calling thread; the caller detaches it.  False after
 * the report of a bad column or instance ("expected: IE, input: %d"). */
IVREL_API ivbool LC_SetVirtualInstElem(LocalColumn *column, struct InstElem *instance) IVREL_NOEXCEPT;
/* Makes the instance (NULL: none) the column's AoMeasurementQuantity
 * instance, held and registered as LC_SetVirtualInstElem does, and keeps its
 * id; the column counts as linked (NULL clears that).  True; false after
 * the report of a bad argument.  The column is attached to the calling
 * thread; the caller detaches it. */
IVREL_API ivbool LC_SetMeasurementQty(LocalColumn *column, struct InstElem *instance) IVREL_NOEXCEPT;

/* share nonzero: the column's own text (valid while the column lives); 0: a
 * new copy the caller frees.  NULL with AO_NO_NAME for a column without name,
 * with AO_EVENT when the copy fails. */
IVREL_API char *LC_GetName(LocalColumn *column, ivbool share) IVREL_NOEXCEPT;

/* The thread that owns the column, 0 when free (or on a missing or wrong
 * object); the setter stores the id and answers true.  No lock of their own,
 * no attach (object ownership uses them). */
IVREL_API uint32_t LC_GetUsedByThread(LocalColumn *column) IVREL_NOEXCEPT;
IVREL_API ivbool LC_SetUsedByThread(LocalColumn *column, uint32_t threadId) IVREL_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
