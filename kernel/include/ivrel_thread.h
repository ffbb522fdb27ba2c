/* Threads of the kernel: the thread registry and the run mode, ownership of
 * shared objects between threads, the deferred release through the delete
 * thread, and the library's start-up and shut-down. */
#ifndef IVREL_THREAD_H
#define IVREL_THREAD_H

#include "ivrel_base.h"
#include "ivrel_collection.h"
#include "ivrel_object_list.h"

IVREL_EXTERN_C_BEGIN

/* Thread states of the registry. */
#define THREAD_STATE_RUNNING 0
#define THREAD_STATE_WAITING 2

/* Run modes: not yet decided, single-threaded, multi-threaded allowed. */
#define RUN_MODE_UNSET 0
#define RUN_MODE_SINGLE 1
#define RUN_MODE_MULTI 2

/* Routine run by a thread of BeginThread. */
typedef void (*IvrelThreadRoutine)(void *argument);

/* ---- thread registry and run mode ---- */

/* Registers the calling thread (nothing when it is registered already). */
IVREL_API void ThreadStart(void) IVREL_NOEXCEPT;
/* Ends the calling thread's registration and gives up the objects it holds. */
IVREL_API void ThreadEnd(void) IVREL_NOEXCEPT;
/* Empties and frees the whole registry (owner fields of objects untouched). */
IVREL_API void ThreadClean(void) IVREL_NOEXCEPT;
/* True when the thread is registered; 0 gives false. */
IVREL_API ivbool ThreadAlive(uint32_t threadId) IVREL_NOEXCEPT;
/* The thread's state (0 for the calling thread); 0 when not registered. */
IVREL_API int32_t ThreadGetState(uint32_t threadId) IVREL_NOEXCEPT;
/* Sets the calling thread's state; state 0 also ends its waiting. */
IVREL_API void ThreadSetState(int32_t state) IVREL_NOEXCEPT;
/* Sets the thread the calling thread waits for (0: nobody). */
IVREL_API void ThreadSetWaitFor(uint32_t threadId) IVREL_NOEXCEPT;
/* The pending exception of a thread (0 for the calling thread); NULL when not registered. */
IVREL_API void *ThreadGetException(uint32_t threadId) IVREL_NOEXCEPT;
/* Stores a thread's pending exception (0 for the calling thread); false when not registered. */
IVREL_API ivbool ThreadSetException(uint32_t threadId, void *exception) IVREL_NOEXCEPT;
/* The calling thread's session id; 0 when not registered. */
IVREL_API int32_t ThreadGetSessionId(void) IVREL_NOEXCEPT;
IVREL_API void ThreadSetSessionId(int32_t sessionId) IVREL_NOEXCEPT;
/* Waits until no thread other than the loading thread and the caller is
 * registered, at most about the time-out; at the time-out prints the registry. */
IVREL_API void ThreadWaitReady(int32_t timeoutMs) IVREL_NOEXCEPT;
/* Prints the registry to the trace. */
IVREL_API void ThreadDebug(void) IVREL_NOEXCEPT;

/* Starts a thread running routine(argument); its handle, or 0 (after
 * AO_ERROR_THREAD_CREATE is reported) when no thread could be started, in
 * which case the routine is not run. */
IVREL_API uintptr_t BeginThread(IvrelThreadRoutine routine, void *argument) IVREL_NOEXCEPT;
/* Ends the calling thread; does not return.  The one exported routine without
 * IVREL_NOEXCEPT: the thread's end unwinds the caller's frames (their cleanups
 * run), which a noexcept routine would turn into a process abort. */
IVREL_API void EndThread(void);
/* Suspends the calling thread. */
IVREL_API void threadsleep(int32_t milliseconds) IVREL_NOEXCEPT;

/* The multi-threaded flag: object ownership and deferred release act only while it is set. */
IVREL_API ivbool isMultithreaded(void) IVREL_NOEXCEPT;
/* Sets or clears the multi-threaded flag directly (system variable MULTITHREADABLE). */
IVREL_API void SetMultithreaded(ivbool flag) IVREL_NOEXCEPT;
/* Run mode 1 for true, 2 for false; returns the new mode. */
IVREL_API int32_t SetRunSinglthreaded(ivbool flag) IVREL_NOEXCEPT;

/* ---- ownership of application elements, collections, local columns and
 * access-control lists (an environment stands for its root element) ---- */

IVREL_API void AttachObject(void *object) IVREL_NOEXCEPT;
/* Attaches every member at once, or none while one is owned by another live
 * thread; members of other kinds are taken out of the list (slot emptied). */
IVREL_API void AttachObjectList(ObjectList *list) IVREL_NOEXCEPT;
IVREL_API void AttachObjects(Collection *collection) IVREL_NOEXCEPT;
IVREL_API void DetachObject(void *object) IVREL_NOEXCEPT;
IVREL_API void DetachObjectList(ObjectList *list) IVREL_NOEXCEPT;
IVREL_API void DetachObjects(Collection *collection) IVREL_NOEXCEPT;
/* Detaches every object the calling thread holds. */
IVREL_API void ThreadDetach(void) IVREL_NOEXCEPT;
/* Finds one waiting cycle between threads and breaks it. */
IVREL_API void ThreadDetectDeadlock(void) IVREL_NOEXCEPT;
IVREL_API ivbool ThreadAppendObject(uint32_t threadId, void *object) IVREL_NOEXCEPT;
IVREL_API ivbool ThreadAppendObjectList(uint32_t threadId, ObjectList *list) IVREL_NOEXCEPT;
IVREL_API ivbool ThreadAppendWaitingObject(uint32_t threadId, void *object) IVREL_NOEXCEPT;
IVREL_API ivbool ThreadAppendWaitingObjectList(uint32_t threadId, ObjectList *list) IVREL_NOEXCEPT;
IVREL_API ivbool ThreadRemoveObject(uint32_t threadId, void *object) IVREL_NOEXCEPT;

/* ---- deferred release ---- */

/* Gives back one reference; in multi-threaded mode the delete thread does it. */
IVREL_API ivbool releaseRefThread(void *object) IVREL_NOEXCEPT;
/* Routine of the delete thread. */
IVREL_API void deleteThread(void *argument) IVREL_NOEXCEPT;
/* Id of the running delete thread; 0 when none runs. */
IVREL_API uint32_t GetDeleteThreadId(void) IVREL_NOEXCEPT;
/* Number of objects waiting in the deferred-release queue. */
IVREL_API int32_t GetNumberOfObjectsToDelete(void) IVREL_NOEXCEPT;

/* ---- library start-up and shut-down ---- */

/* Takes the kernel down for a host that unloads the libraries. */
IVREL_API void Clean_Ivrel(void) IVREL_NOEXCEPT;

/* Version table of a library, ended by a pair with a null module name. */
typedef struct IvrelVersion {
    const char *module;
    const char *version;
} IvrelVersion;

IVREL_API extern const IvrelVersion versionList[];

IVREL_EXTERN_C_END

#endif
