// The records of the base model in memory, shared by the files of its three
// kinds (base_elem.cpp, base_attr.cpp, base_ref.cpp): base elements, base
// attributes and base references, and the few steps one kind takes on the
// fields of another.
//
// Back references.  Four kinds of pointer close cycles: an attribute holds
// its owner, a reference holds its owner and its target, a child holds its
// father, and two references hold each other as inverses.  Each holds one
// reference on the object it points to; the kinds count these as internal
// references, so that the cycles do not keep a model alive:
//   - an element: the members of its "beRefObj", "refTo", "beAttrObj" and
//     "children" collections (the references, attributes and children that
//     point back at it);
//   - a reference: one when its inverse holds it as inverse in turn (a
//     reference that is its own inverse included), and one for each entry
//     that the "refTo" collection of its target holds of it.
#pragma once

#include <mutex>

#include <cstdint>

#include "ivrel_base_model.h"
#include "ivrel_collection.h"
#include "ivrel_datatypes.h"
#include "ivrel_identifier.h"
#include "ivrel_object.h"

struct Variable;

struct BaseElem {
    ObjectHeader header;
    int32_t asamId;          // number in the ASAM ODS base model, 0 until set
    int32_t ivrelId;         // kernel id of the base-model file, 0 until set
    char *name;              // owned, may be absent
    BaseElem *father;        // counted reference, may be absent
    Collection *attributes;  // "beAttrObj", made by the first attribute
    Collection *references;  // "beRefObj", made by the first reference
    Collection *children;    // "children", made by the first child
    Collection *targetRefs;  // "refTo", made by the first targeting reference
    uint8_t recursive;       // a reference names the element itself
};

struct BaseAttr {
    ObjectHeader header;
    T_LONGLONG id;
    Variable *variable;  // name and data type; absent until one is set
    BaseElem *owner;     // counted reference, may be absent
    char *enumName;      // owned, may be absent
    uint32_t flags;      // key, unique, obligatory
};

struct BaseRef {
    ObjectHeader header;
    T_LONGLONG id;
    BaseElem *owner;   // counted reference, may be absent
    char *targetName;  // owned: the target's name as the file gives it
    BaseElem *target;  // counted reference, set by linking
    char *name;        // owned, may be absent
    int32_t relationType;
    int32_t relationship;
    RelationRange range;
    BaseRef *inverse;  // counted reference, may be the reference itself
    char *inverseName;
    // Entries of the target's "refTo" that hold this reference; kept by the
    // element side (base_elem.cpp), read by the internal references.
    int32_t targetListings;
    uint8_t obligatory;
};

// Relationship codes of the base model.
namespace ivrel::relationship {
inline constexpr int32_t kFather = 0;
inline constexpr int32_t kChild = 1;
inline constexpr int32_t kInfoTo = 2;
inline constexpr int32_t kInfoFrom = 3;
inline constexpr int32_t kInfoRel = 4;
inline constexpr int32_t kSupertype = 5;
inline constexpr int32_t kSubtype = 6;
inline constexpr int32_t kAllRel = 7;
}  // namespace ivrel::relationship

namespace ivrel {

// The trace level from which the base model writes its debug lines.
inline constexpr int32_t kBaseModelTraceLevel = 14;

// A name for reports and trace lines: the text, or "" when absent.
inline const char *shown_name(const char *name) noexcept { return name ? name : ""; }

// The lock under which base elements and base references give back their
// references (one for all base models of the process).  Their counts hold
// the references their own lists and partners hold back to them, and the
// last outside holds of one model may be given back on several threads at
// once (a program's thread and the delete thread at its end): under the
// lock one of them takes the model apart at a time.  Re-entrant: the
// destruction of an element gives back its lists' members under it.  A
// routine that gives back a base object while it has a base element's list
// in use enters it first, so that the list's lock always comes after it.
std::recursive_mutex &base_model_release_lock() noexcept;

// Takes every entry of the reference out of the element's "refTo" (base
// elements' side, for a reference whose target changes).
void drop_target_listings(BaseElem *element, BaseRef *reference) noexcept;

// While one lives on the calling thread (linking a model, which asks for the
// same pairs of base elements over and over), BE_FindReference keeps its
// answer for each pair of base elements: the reference found, or that there
// is none (reported again at each such lookup, as without the memo).  Any
// change of a base element's references or of a base reference's target,
// by any thread, drops what was kept.  Memos nest: the outermost keeps.
class BaseReferenceMemo {
public:
    BaseReferenceMemo() noexcept;
    ~BaseReferenceMemo();
    BaseReferenceMemo(const BaseReferenceMemo &) = delete;
    BaseReferenceMemo &operator=(const BaseReferenceMemo &) = delete;

private:
    bool outermost_;
};

// A base element's references or a base reference's target changed: the
// memos drop their answers.
void base_references_changed() noexcept;

}  // namespace ivrel
