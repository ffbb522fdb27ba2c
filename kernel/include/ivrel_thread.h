/* Threads of the kernel: the thread registry and the run mode, ownership of
 * shared objects between threads, the deferred release through the delete
 * thread, and the library's start-up and shut-down.  Threads are named by
 * the kernel's 32-bit thread ids, never 0. */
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

/* Registers the calling thread with an empty attached collection (nothing
 * when it is registered already); from then on the thread leaves the registry
 * by itself when it ends.  A registry that cannot grow: AO_NO_MEMORY, the
 * thread stays unregistered. */
IVREL_API void ThreadStart(void) IVREL_NOEXCEPT;
/* Ends the calling thread's registration: frees its error record
 * (ERR_ThreadEnd), gives up its ownership of every object it holds (for an
 * environment, of its root element; AO_EVENT for one without) and gives back
 * the registry's references to them.  An object destroyed by that may attach
 * again in its teardown: what it attaches is given up and given back the same
 * way, and the thread is not registered when ThreadEnd returns.  The last
 * registration frees the table.  Besides the error record nothing for an
 * unregistered thread. */
IVREL_API void ThreadEnd(void) IVREL_NOEXCEPT;
/* Empties and frees the whole registry, giving back the references its records
 * hold; the owner fields of the objects are not touched (for the take-down). */
IVREL_API void ThreadClean(void) IVREL_NOEXCEPT;
/* True when the thread is registered; 0 gives false.  A thread inside
 * ThreadEnd counts as alive until its registration is gone. */
IVREL_API ivbool ThreadAlive(uint32_t threadId) IVREL_NOEXCEPT;
/* The thread's state (0 for the calling thread); 0 when not registered. */
IVREL_API int32_t ThreadGetState(uint32_t threadId) IVREL_NOEXCEPT;
/* Sets the calling thread's state (one above 4 is traced as unknown, from
 * level 1 or into a configured trace file, and stored all the same); state 0
 * also clears the thread it waits for and gives back its waited-for objects.
 * Nothing when the caller is not registered. */
IVREL_API void ThreadSetState(int32_t state) IVREL_NOEXCEPT;
/* Sets the thread the calling thread waits for (0: nobody); nothing when the
 * caller is not registered. */
IVREL_API void ThreadSetWaitFor(uint32_t threadId) IVREL_NOEXCEPT;
/* A thread's pending exception, a pointer the registry only keeps for the API
 * libraries (no reference, never freed here).  Thread 0 is the calling
 * thread.  The getter gives NULL, the setter false, when the thread is not
 * registered; the setter otherwise true. */
IVREL_API void *ThreadGetException(uint32_t threadId) IVREL_NOEXCEPT;
IVREL_API ivbool ThreadSetException(uint32_t threadId, void *exception) IVREL_NOEXCEPT;
/* The calling thread's session id, kept for the API library: the getter gives
 * 0, the setter does nothing, when the caller is not registered. */
IVREL_API int32_t ThreadGetSessionId(void) IVREL_NOEXCEPT;
IVREL_API void ThreadSetSessionId(int32_t sessionId) IVREL_NOEXCEPT;
/* Waits in steps of 50 ms until no thread other than the loading thread and
 * the caller is registered, at most about the time-out; at the time-out prints
 * the registry. */
IVREL_API void ThreadWaitReady(int32_t timeoutMs) IVREL_NOEXCEPT;
/* Prints the registry to the trace. */
IVREL_API void ThreadDebug(void) IVREL_NOEXCEPT;

/* Starts a detached thread that runs the library's thread-attach step (which
 * registers it in multi-threaded mode, or switches to that mode when the run
 * mode allows it) and then routine(argument).  Its handle (nonzero; not to be
 * joined), or 0 when no thread could be started (also for a NULL routine)
 * after AO_ERROR_THREAD_CREATE is reported with the system's error number; the
 * routine is then not run. */
IVREL_API uintptr_t BeginThread(IvrelThreadRoutine routine, void *argument) IVREL_NOEXCEPT;
/* Ends the calling thread; does not return.  The one exported routine without
 * IVREL_NOEXCEPT: the thread's end unwinds the caller's frames (their cleanups
 * run), which a noexcept routine would turn into a process abort. */
IVREL_API void EndThread(void);
/* Suspends the calling thread (a negative time counts as 0). */
IVREL_API void threadsleep(int32_t milliseconds) IVREL_NOEXCEPT;

/* The multi-threaded flag: object ownership and deferred release act only while it is set. */
IVREL_API ivbool isMultithreaded(void) IVREL_NOEXCEPT;
/* Sets or clears the multi-threaded flag directly (system variable MULTITHREADABLE). */
IVREL_API void SetMultithreaded(ivbool flag) IVREL_NOEXCEPT;
/* Sets the run mode, RUN_MODE_SINGLE for true and RUN_MODE_MULTI for false,
 * and returns it. */
IVREL_API int32_t SetRunSinglthreaded(ivbool flag) IVREL_NOEXCEPT;

/* ---- ownership of application elements, collections, local columns and
 * access-control lists (an environment stands for its root element) ----
 *
 * Outside multi-threaded mode every attach and detach routine returns at
 * once, and so do the object and list forms for a missing object or an empty
 * list.  Objects of other kinds need no ownership and are passed over.  The caller's references are left as
 * they are (except in AttachObjectList); the registry holds references of its
 * own to what a thread owns. */

/* Makes the calling thread the owner of the object: at once when it is free,
 * owned by the caller or by a thread no longer registered; otherwise the
 * caller waits in 50 ms steps, and after a long wait (1500 steps, then twice
 * as many each time) prints the registry and looks for a waiting cycle
 * (ThreadDetectDeadlock).  Before it returns, the caller also obtains again
 * whatever was taken from it to break such a cycle.  An environment without
 * root element: AO_EVENT, nothing attached. */
IVREL_API void AttachObject(void *object) IVREL_NOEXCEPT;
/* Attaches every member at once, or none while one is owned by another live
 * thread: the caller then gives up all members it owns, even those it held
 * before, and waits as AttachObject does.  Members of other kinds are taken
 * out of the list (the list's reference is given back and the slot emptied);
 * an environment without root element is passed over with AO_EVENT. */
IVREL_API void AttachObjectList(ObjectList *list) IVREL_NOEXCEPT;
/* Detaches the collection itself and attaches its distinct members with
 * AttachObjectList.  Reading the members attaches the collection first, so an
 * empty collection ends up attached to the caller.  AO_NO_OBJECT or
 * AO_WRONG_OBJECT for a missing or wrong collection. */
IVREL_API void AttachObjects(Collection *collection) IVREL_NOEXCEPT;
/* Gives up the caller's ownership of the object (for an environment, of its
 * root element and its element pool); an object owned by another thread or
 * by none is left alone. */
IVREL_API void DetachObject(void *object) IVREL_NOEXCEPT;
/* DetachObject for every member; an environment without root element is
 * reported (AO_EVENT) and its pool still detached. */
IVREL_API void DetachObjectList(ObjectList *list) IVREL_NOEXCEPT;
/* Detaches the members, then the collection itself (reading the members
 * attaches the collection first, which may wait).  AO_NO_OBJECT or
 * AO_WRONG_OBJECT for a missing or wrong collection. */
IVREL_API void DetachObjects(Collection *collection) IVREL_NOEXCEPT;
/* Detaches every object the calling thread holds: local columns first, then
 * access-control lists, application elements, collections, and the rest.
 * Nothing outside multi-threaded mode (as every detach) and for an
 * unregistered thread, and nothing but a look at its record for a thread
 * that holds nothing (the cheap cases: the API library calls it at the end
 * of every exported call). */
IVREL_API void ThreadDetach(void) IVREL_NOEXCEPT;
/* Finds one waiting cycle between threads and breaks it: the cycle is traced,
 * AO_DEADLOCK_DETECT reported, and the objects that the waiting thread wants
 * are taken from the thread that blocks it (which obtains them again before
 * its own current attach returns).  Threads put in state 3 by a caller give
 * up all their objects instead, unless a thread is in state 4.  AO_NO_MEMORY
 * when the search cannot be made; nothing without a registry. */
IVREL_API void ThreadDetectDeadlock(void) IVREL_NOEXCEPT;
/* Appends the object, or every non-NULL entry of the list, to the thread's
 * attached collection with a reference of its own (the owner field is not
 * set).  A thread without record makes the caller register (ThreadStart)
 * and is tried once more.  The result of the append; false for a missing
 * object or list, without a registry, or when the thread has no record. */
IVREL_API ivbool ThreadAppendObject(uint32_t threadId, void *object) IVREL_NOEXCEPT;
IVREL_API ivbool ThreadAppendObjectList(uint32_t threadId, ObjectList *list) IVREL_NOEXCEPT;
/* The same for the thread's waited-for collection, made on first use; a
 * thread without record is not registered (false).  The list form is false
 * when some entry could not be added. */
IVREL_API ivbool ThreadAppendWaitingObject(uint32_t threadId, void *object) IVREL_NOEXCEPT;
IVREL_API ivbool ThreadAppendWaitingObjectList(uint32_t threadId, ObjectList *list) IVREL_NOEXCEPT;
/* Removes the last occurrence of the object from the thread's attached
 * collection, giving back that reference (the owner field is not touched).
 * Always true. */
IVREL_API ivbool ThreadRemoveObject(uint32_t threadId, void *object) IVREL_NOEXCEPT;

/* ---- deferred release ---- */

/* Gives back one reference.  Outside multi-threaded mode at once (releaseRef,
 * with its result).  In multi-threaded mode the object is queued and the
 * delete thread gives the reference back later; the first call creates the
 * queue and starts the delete thread, and when either fails (AO_EVENT) the
 * reference is given back at once; the result is true.  A missing object:
 * true, nothing done. */
IVREL_API ivbool releaseRefThread(void *object) IVREL_NOEXCEPT;
/* Routine of the delete thread, started by releaseRefThread: in each cycle
 * it registers, releases a batch of the queue (last queued first) and leaves
 * the registry again.  A batch that ends at its quota is followed by the next
 * at once; otherwise (queue empty, or a waiting thread asked it to yield) it
 * pauses 150 ms, a pause that a release finding 64, 128, ... entries queued
 * ends early.  Returns only when the library stops it (Clean_Ivrel or
 * unloading).  The argument is not used. */
IVREL_API void deleteThread(void *argument) IVREL_NOEXCEPT;
/* Id of the running delete thread; 0 when none runs. */
IVREL_API uint32_t GetDeleteThreadId(void) IVREL_NOEXCEPT;
/* Number of objects waiting in the deferred-release queue (0 without a queue);
 * attaches the queue for the count. */
IVREL_API int32_t GetNumberOfObjectsToDelete(void) IVREL_NOEXCEPT;

/* ---- library start-up and shut-down ---- */

/* Takes the kernel down for a host that unloads the libraries: the kernel
 * leaves multi-threaded mode, so that no attach waits for an owner any more,
 * and threads started from then on neither register nor switch it back
 * (until the library is loaded again); the delete thread is stopped (it
 * never waits for the caller, whose objects stay attached to it) and its
 * queue deleted (whose
 * references are given back), closes the error facility (ERR_Close), frees
 * the convert-file cache, empties the thread registry (ThreadClean), deletes
 * the process-wide locks and closes the trace.  Meant for a host that no
 * longer calls in from other threads; later calls into the kernel run
 * unguarded. */
IVREL_API void Clean_Ivrel(void) IVREL_NOEXCEPT;

/* Version table of a library, ended by a pair with a null module name. */
typedef struct IvrelVersion {
    const char *module;
    const char *version;
} IvrelVersion;

/* The kernel library's table: {"ivrel", <version>}, then the ending pair.
 * The version is the system's release, the one the library's file name,
 * its pkg-config file and its CMake package give. */
IVREL_API extern const IvrelVersion versionList[];

IVREL_EXTERN_C_END

#endif
