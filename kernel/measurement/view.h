// The records of views and view items, shared by their two files.
#pragma once

#include <cstdint>

#include "ivrel_collection.h"
#include "ivrel_generic.h"
#include "ivrel_object.h"
#include "ivrel_view.h"

struct View {
    ObjectHeader header;
    Generic *name;      // DT_STRING, "%s = "; none = nameless
    Collection *items;  // "viTableObj", each item with a reference; none until the first item
    // The entries of view lists that hold the view (those of its items'
    // reference objects and copies, two per item), each with a reference
    // back on it; changed atomically by the lists' routines.
    int32_t listed;
    int32_t firstPoint;
    int32_t numberOfPoints;  // 0 = all
    int32_t deleting;
};

namespace ivrel::vi {

// ViewItem::listedIn: the view lists that took the item's view.
inline constexpr uint32_t kReferenceListed = 0x1;
inline constexpr uint32_t kValueListed = 0x2;
// An instance counts each entry of its view list as a reference held back
// on it: the view holds that reference (one more besides the item's own) on
// an instance whose list took it, and gives it back when it leaves the list.
inline constexpr uint32_t kReferenceHeld = 0x4;
inline constexpr uint32_t kValueHeld = 0x8;

}  // namespace ivrel::vi

struct ViewItem {
    ObjectHeader header;
    void *reference;  // the measured object shown, with a reference
    void *value;      // the view copy, owned
    int32_t firstPoint;
    int32_t numberOfPoints;
    int32_t deleting;
    // Which of the two objects took the view of the item in its view list,
    // and for which the view holds an instance's entry reference
    // (ivrel::vi::k*).
    uint32_t listedIn;
};
