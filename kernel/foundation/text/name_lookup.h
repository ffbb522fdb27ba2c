// Searches of a collection by name.  A collection searched with one of the
// kinds' name compares (COL_CompareName and the like, answering 0 for a
// match) keeps an index of its members' names, so that a search costs the
// same at any count.  A kind whose name compare may serve such searches
// registers it here together with the getter of the name the compare reads;
// every change of such a name must be announced, so that the indexes made
// before it are not trusted any more.
#pragma once

#include <cstdint>

#include "ivrel_growable_array.h"

namespace ivrel {

// The name of an object of the registered kind as its name compare reads it
// (nullptr when it has none); the object's type is checked by the caller.
using NameOf = const char *(*)(void *object);

struct NameCompare {
    ArrKeyCompareFunc compare;  // compare(object, key, mode): 0 on a match
    uint32_t objectType;        // the kind the compare accepts without a report
    NameOf name;
};

// Registers a kind's name compare (at library start-up; at most a few).
void register_name_compare(const NameCompare &kind) noexcept;

// The registration while the library is loaded, beside the kind's compare:
//
//     const ivrel::NameCompareRegistration kNames{{compare, OBJ_..., name}};
struct NameCompareRegistration {
    explicit NameCompareRegistration(const NameCompare &kind) noexcept { register_name_compare(kind); }
};
// The registration of a compare, nullptr when it has none.
const NameCompare *name_compare_of(ArrKeyCompareFunc compare) noexcept;

// Announces that the name of some object changed.
void names_changed() noexcept;
// Announces that the name of an object of that type code changed: the
// indexes of the names of other kinds stay valid.
void names_changed(uint32_t objectType) noexcept;
// The number of announcements so far.
uint64_t names_generation() noexcept;
// A number that changes with every announcement that can concern the names
// of objects of that type code (of that type, or of no type).
uint64_t names_generation(uint32_t objectType) noexcept;

}  // namespace ivrel
