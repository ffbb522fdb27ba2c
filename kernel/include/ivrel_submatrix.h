/* Submatrices (kernel object type 1019): sets of local columns of equal
 * length under one measurement instance.
 *
 * The routines that take a submatrix report AO_NO_OBJECT for a missing
 * submatrix and AO_WRONG_OBJECT for another kind, and then return false. */
#ifndef IVREL_SUBMATRIX_H
#define IVREL_SUBMATRIX_H

#include "ivrel_base.h"
#include "ivrel_identifier.h"

IVREL_EXTERN_C_BEGIN

typedef struct SubMat SubMat;
struct InstElem;

/* A new submatrix with one reference, the caller's, of the id, with a copy of
 * the name (or none) and an empty column collection (left detached).  NULL
 * when memory runs out: AO_NO_MEMORY, or AO_EVENT when the name or the
 * collection cannot be made. */
IVREL_API SubMat *SM_Create(uint32_t idLow, uint32_t idHigh, const char *name) IVREL_NOEXCEPT;
/* Gives back one reference; destroys the submatrix when only its columns'
 * references remain: every column leaves it, and what it holds is given back
 * (its column collection through releaseRefThread).  In multi-threaded mode,
 * once the delete thread runs, another thread hands the destruction to it.
 * True, also for a submatrix already being destroyed. */
IVREL_API ivbool SM_Delete(SubMat *submatrix) IVREL_NOEXCEPT;
/* Adds one reference; true. */
IVREL_API ivbool SM_IncreaseRef(SubMat *submatrix) IVREL_NOEXCEPT;

/* The submatrix's 64-bit id; 0 after a report. */
IVREL_API T_LONGLONG SM_GetId(SubMat *submatrix) IVREL_NOEXCEPT;
/* The id of the submatrix's own AoSubmatrix instance as stored (0 while
 * not known); 0 after a report. */
IVREL_API T_LONGLONG SM_GetUniqueId(SubMat *submatrix) IVREL_NOEXCEPT;
/* Stores the id of the own AoSubmatrix instance; true. */
IVREL_API ivbool SM_SetUniqueId(SubMat *submatrix, uint32_t idLow, uint32_t idHigh) IVREL_NOEXCEPT;
/* Whether the submatrix is a view's (state bit 0x40); false after a report
 * ("Submatrix"). */
IVREL_API ivbool SM_IsView(SubMat *submatrix) IVREL_NOEXCEPT;
/* Whether the submatrix is selected (state bit 0x20, set when it is made);
 * false after a report ("Submatrix"). */
IVREL_API ivbool SM_IsSelected(SubMat *submatrix) IVREL_NOEXCEPT;
/* Makes the instance (NULL: none) the submatrix's own AoSubmatrix instance:
 * the old one drops the submatrix from its back-references and is given
 * back; the new one is held with a reference and registers the submatrix
 * among its back-references (IE_AddReference), whose result is the result
 * (true for NULL and for the same instance again).  False after the report
 * of a bad argument. */
IVREL_API ivbool SM_SetVirtualInstElem(SubMat *submatrix, struct InstElem *instance) IVREL_NOEXCEPT;
/* Makes the instance (NULL: none) the submatrix's measurement instance,
 * held with a reference, and keeps its id; true (also for the same instance
 * again).  A missing submatrix is named "Submatrix". */
IVREL_API ivbool SM_SetInstElem(SubMat *submatrix, struct InstElem *instance) IVREL_NOEXCEPT;

struct LocalColumn;
/* share nonzero: the name's own text (valid while the submatrix keeps it); 0:
 * a new copy the caller frees.  NULL with AO_NO_NAME ("Submatrix") for a
 * nameless submatrix, AO_EVENT when the name is empty or cannot be copied. */
IVREL_API char *SM_GetName(SubMat *submatrix, ivbool share) IVREL_NOEXCEPT;
/* The number of points: the one set, else the maximum number of points.  0
 * with AO_NO_COLLECTION when the submatrix has no column collection. */
IVREL_API int32_t SM_GetNumberOfPoints(SubMat *submatrix) IVREL_NOEXCEPT;
/* The maximum number of points: kept once known, else the largest count of
 * the explicit columns (0 when none has one).  An explicit column without
 * values, whose count is the submatrix's number of points, counts 0 while
 * the maximum is being determined, so a submatrix whose explicit columns all
 * lack values has 0 points. */
IVREL_API int32_t SM_GetMaxNumberOfPoints(SubMat *submatrix) IVREL_NOEXCEPT;
/* The measurement instance with a reference for the caller; NULL with the
 * information AO_NO_INSTELEM ("Submatrix: <name> with Id <unique id>") when
 * there is none. */
IVREL_API struct InstElem *SM_GetInstElem(SubMat *submatrix) IVREL_NOEXCEPT;
/* The id of the measurement instance (SM_GetInstElem, which keeps it);
 * 0 with AO_EVENT when there is none.  A missing submatrix is named
 * "SubMat", another kind "expected: SM, input: %d". */
IVREL_API T_LONGLONG SM_GetInstElemId(SubMat *submatrix) IVREL_NOEXCEPT;
/* Adds the column (byRef nonzero: with a reference; 0: a copy of it) and
 * makes the submatrix its submatrix.  Without a number of points an explicit
 * column sets it (and the maximum when 0) to its count; with one, an
 * explicit column of another nonzero count is refused: AO_WRONG_LENGTH
 * ("<column> at submatrix <name>"), AO_WRONG_NUMBER_IN_COLUMN (the name),
 * false.  Implicit and empty columns join whatever their count.  False with
 * AO_NO_COLLECTION or AO_EVENT when the column cannot join. */
IVREL_API ivbool SM_AddLocalColumn(SubMat *submatrix, struct LocalColumn *column, ivbool byRef) IVREL_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
