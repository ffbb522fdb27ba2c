/* ApplElemAccess: the access to instances by ids over the environment of one
 * session.  A session makes one on first demand (AoSession_GetApplElemAccess)
 * and binds it to itself; the object holds the environment, and the session
 * it is bound to, each with a reference.
 *
 * Every routine first checks its object: a missing one reports AO_NO_OBJECT
 * with "ApplElemAccess", another object AO_WRONG_OBJECT with "expected:
 * ApplElemAccess, input: <type code>"; the routine then gives its failure
 * value (false or NULL).  Counts are atomic: references may be taken and
 * given back from any thread. */
#ifndef VARNEK_APPL_ELEM_ACCESS_H
#define VARNEK_APPL_ELEM_ACCESS_H

#include "ivrel_service.h"
#include "varnek_types.h"

IVREL_EXTERN_C_BEGIN

/* A new access over the environment (a reference taken on it; NULL: none, and
 * the access's later lookups fail), bound to no session; one reference for
 * the caller.  NULL with AO_NO_MEMORY when memory runs out. */
VARNEK_API ApplElemAccess *ApplElemAccess_Create(Environment *environment) VARNEK_NOEXCEPT;
/* Binds the access to the session: the session held before (if any) gets its
 * reference back, the new one (NULL: none) gets a reference.  The session
 * already held changes nothing.  A session that is not an AoSession reports
 * AO_WRONG_OBJECT ("expected: AoSession, input: %d") and changes nothing
 * (false).  True when the session is set. */
VARNEK_API ivbool ApplElemAccess_SetSession(ApplElemAccess *access, AoSession *session) VARNEK_NOEXCEPT;
/* Gives back one reference; the last one gives back the session and the
 * environment and frees the access.  True for an access (also while it is
 * being torn down). */
VARNEK_API ivbool ApplElemAccess_Delete(ApplElemAccess *access) VARNEK_NOEXCEPT;
/* Adds one reference; true for an access. */
VARNEK_API ivbool ApplElemAccess_IncreaseRef(ApplElemAccess *access) VARNEK_NOEXCEPT;
/* Traces "ApplElemAccess (<address>)\n"; true for an access.  A missing or
 * wrong object is traced ("No object expect ApplElemAccess.\n", "Wrong object
 * type <text>.\n") and reported only above debug level 20; false. */
VARNEK_API ivbool ApplElemAccess_Print(ApplElemAccess *access) VARNEK_NOEXCEPT;
/* A new access (one reference for the caller) over the same environment and
 * bound to the same session, each with a reference of its own.  NULL with
 * AO_NO_MEMORY when memory runs out. */
VARNEK_API ApplElemAccess *ApplElemAccess_Copy(ApplElemAccess *access) VARNEK_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
