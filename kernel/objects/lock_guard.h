// The one guard of the kernel's locks: it enters a lock for its scope and
// leaves it however the scope ends (at its end, by return, or by an
// exception).  A missing lock (nullptr) is a no-op, as for the lock routines
// themselves.  Private mutexes of single files are held with the standard
// library's guards.
//
// Nesting order of every lock of the kernel and its platform layer, outer
// first.  A thread that holds a lock enters only locks further down (and may
// enter a kernel lock it holds again: they are re-entrant).  The exported
// locks keep the order given in ivrel_lock.h.
//
//   1. the library's notification lock (library_lifecycle.cpp): shared while
//      a thread of the library starts or ends (ThreadStart and ThreadEnd run
//      inside), exclusive while the library is loaded or unloaded;
//   2. a driver's lock (driver.cpp), one per loaded driver: held around the
//      driver's connect, open, close and disconnect entries and the
//      kernel's steps after an open or close, which reach the whole kernel
//      below.  A root's destruction disconnects its services, and so enters
//      a driver's lock, also under DeleteLock (a deferred object giving back
//      the root's last reference): in multi-threaded mode only the delete
//      thread destroys deferred objects, and a thread inside a driver's lock
//      hands its deferred objects to it instead of waiting for DeleteLock,
//      so the two cannot block each other;
//   3. KeycodeLock: the keycode table (keycodes.cpp), whose rows are made
//      and freed under it (failures reported).  A root's destruction enters
//      it, also when a deferred object gives back the root's last reference
//      under DeleteLock; nothing entered under KeycodeLock waits for
//      DeleteLock or the locks down to RefCountLock, so the two cannot
//      block each other;
//   4. DeleteLock: held while an object is destroyed, so destructors reach
//      everything below;
//  4a. the base model's release lock (base_elem.cpp): held while a base
//      element or base reference gives back a reference and while a base
//      routine gives back base objects with a base element's list in use.
//      Under it only base-model objects are destroyed: their lists' locks,
//      attaching, reports and trace lines are entered below it;
//   5. the delete thread's start lock (deferred_release.cpp): creates the
//      queue, starts and stops the thread.  Stopping joins the thread under
//      it; while the thread runs the queue exists, so neither the thread nor
//      what it waits for needs this lock;
//   6. AttachLock: the owner fields of the objects that belong to one thread
//      at a time;
//   7. RegistryLock: the thread registry (RegistrySection);
//   8. RefCountLock: not entered by the kernel, whose objects count their
//      references atomically; other libraries count under it, with at most a
//      report or trace line inside;
//   9. the convert-file cache lock (convert_files.cpp): reads a file, reports;
//  10. the second log's creation lock (trace.cpp): creates, enters and
//      deletes LogLock, reports a failed creation;
//  11. the error facility's own lock, which stands in for ErrorLock while
//      there is none; ERR_Close enters ErrorLock under it to take it away;
//  12. ErrorLock;
//  13. LogLock: one line of the second log (reads the time of day, and with
//      it the environment lock);
//  14. TraceLock: one trace line; nothing is entered inside;
//  15. the environment override table (environment.cpp), which sets the
//      process environment under it;
//  16. the user and host name buffers (environment.cpp);
//  17. the platform's name overrides (names.cpp);
//  18. the platform's environment lock (env.cpp).
// Leaves, under which nothing is entered: the live directory listings
// (files.cpp), the delete queue's tally and the delete thread's pause lock
// (deferred_release.cpp), the list of loaded drivers (asamc.cpp: only
// counts references under it).
#pragma once

#include "ivrel_lock.h"

namespace ivrel {

// Tag: the guard takes over a lock that the calling thread has entered.
struct AdoptLock {
    explicit AdoptLock() = default;
};
inline constexpr AdoptLock adopt_lock{};

class LockGuard {
public:
    explicit LockGuard(IvrelLock *lock) noexcept : lock_(lock) { CriticalSectionEnter(lock_); }
    LockGuard(IvrelLock *lock, AdoptLock) noexcept : lock_(lock) {}
    ~LockGuard() { CriticalSectionLeave(lock_); }
    LockGuard(const LockGuard &) = delete;
    LockGuard &operator=(const LockGuard &) = delete;

private:
    IvrelLock *lock_;
};

// A new lock made without reporting a failure (nullptr when memory runs
// out): for the locks of the error facility, whose reports would need them.
IvrelLock *lock_create_unreported() noexcept;

}  // namespace ivrel
