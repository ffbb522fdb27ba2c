/* Process-wide re-entrant locks.  A missing lock (NULL) is accepted by every
 * routine and ignored, so the code it should guard runs unguarded. */
#ifndef IVREL_LOCK_H
#define IVREL_LOCK_H

#include "ivrel_base.h"

IVREL_EXTERN_C_BEGIN

typedef struct IvrelLock IvrelLock;

/* A new lock (the caller ends it with CriticalSectionDelete); NULL when
 * memory runs out (after AO_NO_MEMORY is reported). */
IVREL_API IvrelLock *CriticalSectionInitialize(void) IVREL_NOEXCEPT;
/* Enters the lock, waiting while another thread holds it (a thread may enter
 * a lock it holds; it leaves it as often as it entered). */
IVREL_API void CriticalSectionEnter(IvrelLock *lock) IVREL_NOEXCEPT;
IVREL_API void CriticalSectionLeave(IvrelLock *lock) IVREL_NOEXCEPT;
/* Destroys the lock and frees it; nobody may hold or wait for it. */
IVREL_API void CriticalSectionDelete(IvrelLock *lock) IVREL_NOEXCEPT;

/* The kernel's process-wide locks.  Six are made when the library is loaded;
 * ErrorLock by the first ERR_Init and LogLock on first use of the second log.
 * Nesting order, outer first: KeycodeLock (the keycode table, entered by
 * the root objects), DeleteLock, AttachLock, RegistryLock, RefCountLock, ErrorLock,
 * LogLock, TraceLock.  A thread that holds one of them enters only those
 * further down the list (and may enter one it holds again).  DeleteLock is
 * held while an object is destroyed; nothing is entered under TraceLock.
 * The kernel's own objects count their references atomically, without
 * RefCountLock; it remains for objects of other libraries that count under
 * it, with at most a report or a trace line inside. */
IVREL_API extern IvrelLock *RegistryLock;
IVREL_API extern IvrelLock *AttachLock;
IVREL_API extern IvrelLock *TraceLock;
IVREL_API extern IvrelLock *KeycodeLock;
IVREL_API extern IvrelLock *RefCountLock;
IVREL_API extern IvrelLock *DeleteLock;
IVREL_API extern IvrelLock *ErrorLock;
IVREL_API extern IvrelLock *LogLock;

IVREL_EXTERN_C_END

#endif
