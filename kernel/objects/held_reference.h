// A record's counted pointer to another object: the slot holds one reference
// on what it points at.
#pragma once

#include "ivrel_object.h"

namespace ivrel {

// Points the slot at `object` (none allowed): a reference is taken on the new
// object before the one held on the old is given back, so pointing the slot
// at what it already holds is safe.
template <typename T>
void hold(T *&slot, T *object) noexcept
{
    increaseRef(object);
    T *old = slot;
    slot = object;
    releaseRef(old);
}

}  // namespace ivrel
