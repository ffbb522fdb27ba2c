// A collection that the calling thread uses for the length of one scope.
// Object ownership lets one thread at a time work on a collection; these
// give it back at the end of the scope unless the thread held it before.
#pragma once

#include "ivrel_collection.h"
#include "ivrel_thread.h"

#include "platform/thread.h"

namespace ivrel {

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
    ~CollectionInUse()
    {
        if (release_)
            DetachObject(collection_);
    }
    CollectionInUse(const CollectionInUse &) = delete;
    CollectionInUse &operator=(const CollectionInUse &) = delete;

private:
    Collection *collection_;
    bool release_;
};

}  // namespace ivrel
