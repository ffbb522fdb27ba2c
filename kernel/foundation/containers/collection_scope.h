// A collection that the calling thread uses for the length of one scope.
// Object ownership lets one thread at a time work on a collection; these
// give it back at the end of the scope unless the thread held it before.
#pragma once

#include "ivrel_collection.h"
#include "ivrel_thread.h"

#include "platform/thread.h"

namespace ivrel {

// A pass of the calling thread over a whole model (opening, linking): the
// model's own lists that its steps take one by one are kept by the thread
// until the outermost pass ends and are then given up together, so that
// each is taken once per pass instead of once per step.  Ownership keeps its
// rules: the lists are the thread's while they are kept, and free again when
// the pass is over.  Passes nest.
class ModelPass {
public:
    ModelPass() noexcept;
    ~ModelPass();
    ModelPass(const ModelPass &) = delete;
    ModelPass &operator=(const ModelPass &) = delete;
};

// A step of the calling thread that reads the model to build a list of its
// own (the collection functions it calls leave their collections with the
// thread): what the thread took during the step is given up when the step
// ends, and what it held before stays.  Without it the thread would keep
// those collections while it goes on to wait for other objects, and a thread
// that holds one of those and waits for the caller's would never get it.  In
// multi-threaded mode only; when memory runs short nothing is given up
// early (the end of the call gives it up).
class StepTakes {
public:
    StepTakes() noexcept;
    ~StepTakes();
    StepTakes(const StepTakes &) = delete;
    StepTakes &operator=(const StepTakes &) = delete;

private:
    ObjectList *before_;  // the caller's holdings at the start, or none
    bool active_;
};

// Whether the calling thread is inside a whole-model pass (multi-threaded
// mode only: in single-threaded mode nothing is owned).
bool in_model_pass() noexcept;

// Gives up the calling thread's ownership of a model list after a use:
// inside a pass (multi-threaded mode) at the end of the outermost pass,
// otherwise at once (DetachObject).
void give_up_after_pass(void *object) noexcept;
// The same for a caller that knows its thread's id (`self`).
void give_up_after_pass(void *object, uint32_t self) noexcept;

// The calling thread's side of a brief take: one member of a collection
// that no thread owns read under AttachLock (collection_member_if_free),
// without making the collection the thread's and giving it up again, which
// is sound as the read waits for nothing meanwhile.  Called with AttachLock
// held: true when the thread may take a free object at once as AttachObject
// would (it is registered with its attached collection, in a known state,
// and nothing was taken from it to break a waiting cycle), with what such an
// attach sets in its record (a running thread waits for no one); the
// collection to give back then in *released.  False, nothing changed, when
// the object must be taken the attaching way, which registers the thread or
// obtains again what was taken from it.  The registry is not entered when
// the caller's record is known to need no change (caller_record_clear) and
// nothing was ever taken from a thread.
bool may_take_briefly(uint32_t self, Collection **released) noexcept;

// True when may_take_briefly would allow a brief take and change nothing
// in the caller's record, known without the registry (nothing was ever
// taken from a thread, and the caller's record is clear).  No lock needed.
bool brief_take_changes_nothing() noexcept;

// The end of a brief take that may_take_briefly allowed, once AttachLock is
// left: gives back *released and ends as an attach ends (the delete yield).
void end_brief_take(uint32_t self, Collection *released) noexcept;

// AttachObject and DetachObject for a caller that knows its thread's id
// (`self`, plat::thread_id() of the calling thread): the same effects,
// without asking for the id again.
void attach_object_as(void *object, uint32_t self) noexcept;
void detach_object_as(void *object, uint32_t self) noexcept;

// Taken now, unless the thread holds it already, and given up at the end
// unless it held it before.  A missing collection is none.  The calling
// thread's id may be given (`self`) when the caller has it.
class HeldCollection {
public:
    explicit HeldCollection(Collection *collection) noexcept : HeldCollection(collection, plat::thread_id()) {}
    HeldCollection(Collection *collection, uint32_t self) noexcept
        : collection_(collection), self_(self), heldBefore_(!collection || COL_GetUsedByThread(collection) == self)
    {
        if (!heldBefore_)
            attach_object_as(collection_, self_);
    }
    ~HeldCollection()
    {
        if (!heldBefore_)
            detach_object_as(collection_, self_);
    }
    HeldCollection(const HeldCollection &) = delete;
    HeldCollection &operator=(const HeldCollection &) = delete;

    Collection *get() const noexcept { return collection_; }

private:
    Collection *collection_;
    uint32_t self_;
    bool heldBefore_;
};

// Taken by the collection routines as the scope uses it, and given up at the
// end unless the thread owned it at the start.  A collection just made
// (`made`) is always given up: it belongs to its record, not to the thread
// that made it.  A missing collection is none.
class CollectionInUse {
public:
    explicit CollectionInUse(Collection *collection, bool made = false) noexcept
        : CollectionInUse(collection, made, kPlain, plat::thread_id())
    {
    }
    // A model list (`kModelList`) used inside a whole-model pass is kept
    // until the pass ends (see ModelPass).
    enum Kind { kPlain, kModelList };
    CollectionInUse(Collection *collection, bool made, Kind kind) noexcept
        : CollectionInUse(collection, made, kind, plat::thread_id())
    {
    }
    // The same for a caller that knows its thread's id (`self`).
    CollectionInUse(Collection *collection, bool made, Kind kind, uint32_t self) noexcept
        : collection_(collection),
          self_(self),
          release_(collection && (made || COL_GetUsedByThread(collection) != self)),
          keepInPass_(kind == kModelList)
    {
    }
    ~CollectionInUse()
    {
        if (!release_)
            return;
        if (keepInPass_)
            give_up_after_pass(collection_, self_);
        else
            detach_object_as(collection_, self_);
    }
    CollectionInUse(const CollectionInUse &) = delete;
    CollectionInUse &operator=(const CollectionInUse &) = delete;

private:
    Collection *collection_;
    uint32_t self_;
    bool release_;
    bool keepInPass_;
};

}  // namespace ivrel
