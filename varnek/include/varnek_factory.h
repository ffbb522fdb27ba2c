/* AoFactory: one configured ODS service of the INI catalog; it opens the
 * sessions on that service's environment.
 *
 * A factory holds its kernel service with a reference.  Sessions of every
 * factory of one kernel service open one after another (they write USER,
 * PASSWORD and the authentication pairs into that one service); the service's
 * environment, opened by the first request, is shared by the sessions of all
 * its factories, and only the service's last factory closes it and
 * disconnects the service when it is torn down.
 *
 * Every routine first checks its object: a missing one reports AO_NO_OBJECT
 * with "AoFactory" (or "AoSession"), another object AO_WRONG_OBJECT with
 * "expected: AoFactory, input: <type code>"; the routine then gives its
 * failure value (false or NULL).  Texts returned are the caller's (free()).
 *
 * Trace: the entry line "<routine>()" from debug level 3, the factory from 5,
 * the result line from 4.  No password and no value of an authentication
 * pair is ever traced or reported: the pairs are traced by name only
 * ("auth: USER, PASSWORD"). */
#ifndef VARNEK_FACTORY_H
#define VARNEK_FACTORY_H

#include "ivrel_asamc.h"
#include "varnek_types.h"

IVREL_EXTERN_C_BEGIN

/* A new factory on the kernel service (one reference, the caller's), which it
 * holds with a reference of its own.  It switches the kernel's instance cache
 * off when the service's NO_INSTANCE_CACHE is "YES" (any case), on otherwise
 * (a process-wide switch: the last factory made decides); the first factory
 * of the process opens the trace file its ODS_LOGFILE names; it keeps copies
 * of USER and PASSWORD; and it switches the kernel's own login at the open
 * off (SRV_SetNoSecurityActive), since every session checks its user itself.
 * NULL with AO_EVENT (twice) for a missing service, with AO_NO_MEMORY when
 * memory runs out. */
VARNEK_API AoFactory *AoFactory_Create(Service *service) VARNEK_NOEXCEPT;
/* Opens a new session (one reference, the caller's; it holds one on the
 * factory) for the authentication string ("USER=<name>,PASSWORD=<password>";
 * NULL or empty: the factory's own user):
 *   - The factory's USER and PASSWORD are written into the service (removed
 *     when it has none).  With REOPEN_VARIABLE set in the service, every
 *     request works on a copy of the service instead.
 *   - Unless IGNORE_AUTH is set, the string's pairs are stored in the
 *     service.  A pair ends at the last comma before a further "name=": a
 *     value may hold commas and equals signs.  Only the keys USER, PASSWORD,
 *     CREATE_COSESSION_ALLOWED and the one REOPEN_VARIABLE names are stored;
 *     any other is left out with the warning AO_UNKNOWN_KEYWORD_VALUE naming
 *     the key.  The pair named exactly like REOPEN_VARIABLE's value reopens
 *     the environment; CREATE_COSESSION_ALLOWED = TRUE (any case) lets the
 *     session keep the string for AoSession_CreateCoSession.
 *   - The service is connected and its environment opened (mode OPENMODE,
 *     default "r") when it is not yet, and the session is created on it
 *     (AoSession_Create), which checks the user.  A factory marked with
 *     AoFactory_SetIsServer keeps a reference on the environment for the
 *     life of the process.
 * NULL with AO_EVENT after the cause's report: a user, password or pair that
 * cannot be written, a failed connect or open, a refused login. */
VARNEK_API AoSession *AoFactory_NewSession(AoFactory *factory, const char *auth) VARNEK_NOEXCEPT;
/* A further session of the session's factory with the authentication string
 * the session kept (see AoFactory_NewSession); one reference, the caller's.
 * A session that kept none: AO_ACCESS_DENIED ("create of co session"), NULL;
 * a failed opening: AO_EVENT, NULL. */
VARNEK_API AoSession *AoSession_CreateCoSession(AoSession *session) VARNEK_NOEXCEPT;
/* The service's name, a new text.  NULL with AO_EVENT when it cannot be had. */
VARNEK_API char *AoFactory_GetName(AoFactory *factory) VARNEK_NOEXCEPT;
/* The service's TYPE, a new text; an empty text when the service has none.
 * NULL with AO_EVENT when it cannot be read. */
VARNEK_API char *AoFactory_GetType(AoFactory *factory) VARNEK_NOEXCEPT;
/* The service's DESCRIPTION, as AoFactory_GetType. */
VARNEK_API char *AoFactory_GetDescription(AoFactory *factory) VARNEK_NOEXCEPT;
/* The service's ODSVERSION, else its VERSION, else "4.0"; a new text.  NULL
 * with AO_EVENT when it cannot be read. */
VARNEK_API char *AoFactory_GetInterfaceVersion(AoFactory *factory) VARNEK_NOEXCEPT;
/* Marks the factory as a server's: the environment of each of its sessions
 * stays loaded for the life of the process.  True.  Not traced. */
VARNEK_API ivbool AoFactory_SetIsServer(AoFactory *factory) VARNEK_NOEXCEPT;
/* The delete operation: gives back one reference; true.  The last one tears
 * the factory down: the service's last factory closes its environment and
 * disconnects it (which drops the driver); the service and root references
 * are given back.  A call during the tear-down returns true and changes
 * nothing.  Traced: "AoFactory_Delete: adres %ld refCount %p" from level 16,
 * "AoFactory_Delete: deleting adres %p" from 13. */
VARNEK_API ivbool AoFactory_Delete(AoFactory *factory) VARNEK_NOEXCEPT;
/* Adds one reference; true.  Traced: "AoFactory_IncreaseRef (%p) refCount
 * %ld." from level 16. */
VARNEK_API ivbool AoFactory_IncreaseRef(AoFactory *factory) VARNEK_NOEXCEPT;
/* The print operation: traces "Use object AoFactory: %s (%p)" with the
 * service's name; true.  A missing or wrong object traces "No object expect
 * AoFactory." or "Wrong object type ..." (reported too above level 20); false. */
VARNEK_API ivbool AoFactory_Print(AoFactory *factory) VARNEK_NOEXCEPT;
/* The copy operation: a new factory (one reference, the caller's) on the same
 * service, with a reference on it, counted among the service's factories;
 * nothing else is copied.  NULL with AO_NO_MEMORY. */
VARNEK_API AoFactory *AoFactory_Copy(AoFactory *factory) VARNEK_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
