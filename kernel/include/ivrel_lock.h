/* Process-wide re-entrant locks.  A missing lock (NULL) is accepted by every
 * routine and ignored, so the code it should guard runs unguarded. */
#ifndef IVREL_LOCK_H
#define IVREL_LOCK_H

#include "ivrel_base.h"

IVREL_EXTERN_C_BEGIN

typedef struct IvrelLock IvrelLock;

/* A new lock; NULL when memory runs out (after AO_NO_MEMORY is reported). */
IVREL_API IvrelLock *CriticalSectionInitialize(void) IVREL_NOEXCEPT;
IVREL_API void CriticalSectionEnter(IvrelLock *lock) IVREL_NOEXCEPT;
IVREL_API void CriticalSectionLeave(IvrelLock *lock) IVREL_NOEXCEPT;
IVREL_API void CriticalSectionDelete(IvrelLock *lock) IVREL_NOEXCEPT;

/* The kernel's process-wide locks.  Six are made when the library is loaded;
 * ErrorLock by the first ERR_Init and LogLock on first use of the second log.
 * Nesting order, outer first: KeycodeLock (never entered by the kernel
 * itself), DeleteLock, AttachLock, RegistryLock, RefCountLock, ErrorLock,
 * LogLock, TraceLock.  A thread that holds one of them enters only those
 * further down the list (and may enter one it holds again).  DeleteLock is
 * held while an object is destroyed; RefCountLock only while a count changes,
 * with at most a report or a trace line inside; nothing is entered under
 * TraceLock. */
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
