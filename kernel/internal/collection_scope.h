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

// Whether the calling thread is inside a whole-model pass (multi-threaded
// mode only: in single-threaded mode nothing is owned).
bool in_model_pass() noexcept;

// Gives up the calling thread's ownership of a model list after a use:
// inside a pass (multi-threaded mode) at the end of the outermost pass,
// otherwise at once (DetachObject).
void give_up_after_pass(void *object) noexcept;

// How a brief hold took its object (see BriefHold).
enum class BriefTake { kNone, kBrief, kAttached };

// Takes an object of an ownable kind for a brief hold of the calling thread:
// kNone when nothing is to be given back (single-threaded mode, the caller
// owns it already, no object), kBrief when the object was free and is now
// the caller's without being put among the thread's attached objects, and
// kAttached when it was taken by AttachObject (another thread owned it, or
// the caller is not registered, is waiting or has objects taken from it to
// break a cycle), which registers and waits as AttachObject does.
BriefTake take_briefly(void *object) noexcept;

// Gives back what take_briefly took.
void end_brief_hold(void *object, BriefTake how) noexcept;

// The calling thread's hold of an object for a scope that never waits for
// another object while it holds this one (reading a collection's member, its
// count): a free object becomes the thread's for the scope without being
// recorded among its attached objects, which no one could take from it, as
// only a waiting thread's objects are taken to break a cycle.  An object that
// another thread owns is waited for as AttachObject waits.  Given up at the
// end unless the thread held it before.
class BriefHold {
public:
    explicit BriefHold(void *object) noexcept : object_(object), how_(take_briefly(object)) {}
    ~BriefHold() { end_brief_hold(object_, how_); }
    BriefHold(const BriefHold &) = delete;
    BriefHold &operator=(const BriefHold &) = delete;

private:
    void *object_;
    BriefTake how_;
};

// Taken now, unless the thread holds it already, and given up at the end
// unless it held it before.  A missing collection is none.
class HeldCollection {
public:
    explicit HeldCollection(Collection *collection) noexcept
        : collection_(collection), heldBefore_(!collection || COL_GetUsedByThread(collection) == plat::thread_id())
    {
        if (!heldBefore_)
            AttachObject(collection_);
    }
    ~HeldCollection()
    {
        if (!heldBefore_)
            DetachObject(collection_);
    }
    HeldCollection(const HeldCollection &) = delete;
    HeldCollection &operator=(const HeldCollection &) = delete;

    Collection *get() const noexcept { return collection_; }

private:
    Collection *collection_;
    bool heldBefore_;
};

// Taken by the collection routines as the scope uses it, and given up at the
// end unless the thread owned it at the start.  A collection just made
// (`made`) is always given up: it belongs to its record, not to the thread
// that made it.  A missing collection is none.
class CollectionInUse {
public:
    explicit CollectionInUse(Collection *collection, bool made = false) noexcept
        : collection_(collection),
          release_(collection && (made || COL_GetUsedByThread(collection) != plat::thread_id()))
    {
    }
    // A model list (`kModelList`) used inside a whole-model pass is kept
    // until the pass ends (see ModelPass).
    enum Kind { kPlain, kModelList };
    CollectionInUse(Collection *collection, bool made, Kind kind) noexcept : CollectionInUse(collection, made)
    {
        keepInPass_ = kind == kModelList;
    }
    ~CollectionInUse()
    {
        if (!release_)
            return;
        if (keepInPass_)
            give_up_after_pass(collection_);
        else
            DetachObject(collection_);
    }
    CollectionInUse(const CollectionInUse &) = delete;
    CollectionInUse &operator=(const CollectionInUse &) = delete;

private:
    Collection *collection_;
    bool release_;
    bool keepInPass_ = false;
};

}  // namespace ivrel
