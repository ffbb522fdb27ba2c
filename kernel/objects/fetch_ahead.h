// Walks that change the counts of thousands of objects in scattered places
// (a long list made or given back) ask the processor for each object's
// header a few entries ahead, so that the first reads of the objects
// overlap instead of waiting one after another.
#pragma once

#include <cstddef>

#include "ivrel_object.h"

namespace ivrel {

// How many entries ahead such a walk asks for an object.
inline constexpr size_t kFetchAhead = 16;

// Asks for the lines of an object's header that a change of its count reads
// and writes (the type and the count), for writing.  Nothing for none.
inline void fetch_header(const void *object) noexcept
{
    if (!object)
        return;
    const auto *header = static_cast<const ObjectHeader *>(object);
    __builtin_prefetch(header, 1);
    __builtin_prefetch(&header->refCount, 1);
}

// fetch_header of the entry kFetchAhead places after `at` of a list of
// `count` objects, when there is one.
inline void fetch_ahead(void *const *objects, size_t at, size_t count) noexcept
{
    if (at + kFetchAhead < count)
        fetch_header(objects[at + kFetchAhead]);
}

}  // namespace ivrel
