// The record of the ApplicationStructure object and its kind, shared by the
// files that build the structure and its wrappers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "internal/frame.h"
#include "ivrel_appl_ref.h"
#include "ivrel_collection.h"
#include "ivrel_appl_elem.h"
#include "ivrel_enum_def.h"
#include "ivrel_env.h"
#include "ivrel_object_list.h"
#include "ivrel_user_group.h"
#include "varnek_application_structure.h"

namespace varnek {
class StructureIndex;
}

inline constexpr uint32_t kStructureDeleting = 0x1;
inline constexpr uint32_t kStructureUsePool = 0x2;
inline constexpr uint32_t kStructureFailed = 0x4;  // during creation: a wrapper could not be made

struct ApplicationStructure {
    ObjectHeader header;
    AoSession *session;             // with a reference, or none
    Environment *env;               // with a reference
    Collection *elements;           // "Upper application elements": one ApplicationElement per kernel element
    Collection *relations;          // "Upper appl. relations": the ApplicationRelation objects
    Collection *enumerations;       // "Upper EnumerationDefintions", or none until the first is wrapped
    uint32_t flags;                 // kStructureDeleting, kStructureUsePool (atomic access)
    varnek::StructureIndex *index;  // the wrappers by kernel object, in step with the collections
    uint32_t closedSession;         // cut from this session by its close, or 0
};

namespace varnek {
struct ApplicationStructureKind {
    using Record = ApplicationStructure;
    using Operations = ivrel::Operations<ApplicationStructure_Copy, ApplicationStructure_Delete,
                                         ApplicationStructure_Print, ApplicationStructure_IncreaseRef>;
    static constexpr uint32_t type = OBJ_API_APPLICATIONSTRUCTURE;
    static constexpr const char *shortWord = "ApplicationStructure";
    static constexpr const char *missing = "ApplicationStructure";
    // The wrappers the collections keep, each holding a reference back.
    static int32_t internal_references(ApplicationStructure *structure) noexcept;
    static void teardown(ApplicationStructure *structure) noexcept;
};
using ApplicationStructures = ivrel::Kind<ApplicationStructureKind>;
}  // namespace varnek

// The element object of a kernel element of the structure's environment,
// with a new reference for the caller.  Under the session's user group the
// element needs the READ right: none, with the rights check's report only
// (a group that cannot be had refuses).  An element the structure does not
// keep: warning AO_NOT_FOUND ("Application element"), none.
ApplicationElement *ApplicationStructure_GetElementByIvrelApplElem(ApplicationStructure *structure,
                                                                   ApplElem *element) noexcept;

// A new object list of the element objects whose base element is named
// `baseType` (case-blind), in the kernel's order, each with a reference;
// the environment element is left out below ODS version 4.09, and so is
// every element that the READ rule or the lookup refuses (the list may hold
// no entry).  None after a report (then AO_EVENT) when the environment
// lists no such element.
ObjectList *ApplicationStructure_GetElementsByBaseType_I(ApplicationStructure *structure,
                                                         const char *baseType) noexcept;

namespace varnek {
// The user group for a rights check on behalf of the session (a reference
// for the caller, UG_Delete), none for no restriction and for no session.
// False, with AO_ACCESS_DENIED, when the group cannot be had at all: the
// check refuses rather than grant.
bool rights_group(AoSession *session, UserGroup *&group) noexcept;
}  // namespace varnek

// The relation objects over a kernel reference (the relation and, where
// there is one, its inverse object), each with a reference, in a new object
// list that may hold no entry; none when the structure has no relation
// collection, AO_NO_MEMORY when the list cannot be made.
ObjectList *ApplicationStructure_GetRelationsByIvrelApplRef(ApplicationStructure *structure,
                                                            ApplRef *reference) noexcept;

// The enumeration object of a kernel enumeration, with a new reference,
// wrapped and kept on first use (after the warning AO_NOT_FOUND
// "Enumeration Definition" when the structure already keeps enumerations);
// none after a report.
EnumerationDefinition *ApplicationStructure_GetEnumerationDefinitionByIvrelEnumDef(ApplicationStructure *structure,
                                                                                   EnumDef *enumeration) noexcept;

// The relation objects whose source element is the given element object,
// each with a reference, in collection order (below ODS version 4.09 those
// whose target is the environment element are left out); an empty list for
// no relation objects; none with AO_WRONG_ARGUMENTS ("No application
// elements") for a missing element.
ObjectList *ApplicationStructure_GetRelationOfElement(ApplicationStructure *structure,
                                                      ApplicationElement *element) noexcept;

// ---- the structure's wrappers by kernel object ------------------------------------
//
// The collections keep the wrappers in their order (every list answers in
// it); beside them an index finds a wrapper by its kernel object.  Whatever
// adds a wrapper to a collection or takes one out also adds it to the index
// or takes it out (the helpers below), so the two stay in step.  The index
// holds no references: the collections do.
namespace varnek {
// A new empty index; none with AO_NO_MEMORY.
StructureIndex *make_structure_index() noexcept;
void drop_structure_index(StructureIndex *index) noexcept;
// Enters the element object under its kernel element.  False with
// AO_NO_MEMORY when the index cannot take it (nothing entered).
bool index_add_element(ApplicationStructure *structure, ApplicationElement *element) noexcept;
// Enters the relation object under its kernel reference, behind the objects
// already entered there.  False with AO_NO_MEMORY (nothing entered).
bool index_add_relation(ApplicationStructure *structure, ApplicationRelation *relation) noexcept;
// Enters the enumeration object under its kernel enumeration.  False with
// AO_NO_MEMORY (nothing entered).
bool index_add_enumeration(ApplicationStructure *structure, EnumerationDefinition *enumeration) noexcept;
// The element object of a kernel element, with a new reference, without the
// rights rule; none with the warning AO_NOT_FOUND ("Application element")
// when the structure keeps none.
ApplicationElement *element_of(ApplicationStructure *structure, ApplElem *element) noexcept;
// The element objects of `count` kernel elements into `objects`, lent (the
// structure's collection holds them), under one hold of the index: each
// without the rights rule, none in its place with the warning AO_NOT_FOUND
// ("Application element") as element_of gives.  The number found.
size_t elements_of(ApplicationStructure *structure, void *const *kernels, size_t count,
                   ApplicationElement **objects) noexcept;
// A new object list of the relation objects over each of `count` kernel
// references (none skipped), in the references' order and each reference's
// collection order, each object once (where it is first met) and with a
// reference for the caller; a list with no entry when there is none.  None
// without an index (no report), or with AO_NO_MEMORY.
ObjectList *relation_list_of(ApplicationStructure *structure, void *const *references, size_t count) noexcept;
// The enumeration object of a kernel enumeration, with a new reference;
// none, without a report, when the structure keeps none.
EnumerationDefinition *enumeration_of(ApplicationStructure *structure, EnumDef *enumeration) noexcept;
// A new object list of the relation objects over the kernel reference, in
// collection order, each with a reference (no entry when there is none);
// none with AO_NO_MEMORY when the list cannot be made.
ObjectList *relations_of(ApplicationStructure *structure, ApplRef *reference) noexcept;
// Takes the enumeration object out of the structure: out of the index and
// the enumeration collection, unbound.  The caller's references stay.
void remove_enumeration(ApplicationStructure *structure, EnumerationDefinition *enumeration) noexcept;
// Unbinds every wrapper of the index from the structure (its setter with
// none), without walking the collections (nothing to attach, nothing that
// can fail).
void unbind_all(ApplicationStructure *structure) noexcept;
// Takes the object out of the index (nothing when it is not there).
void index_remove_element(ApplicationStructure *structure, ApplicationElement *element) noexcept;
void index_remove_relation(ApplicationStructure *structure, ApplicationRelation *relation) noexcept;
void index_remove_enumeration(ApplicationStructure *structure, EnumerationDefinition *enumeration) noexcept;
}  // namespace varnek

// Wraps the kernel element into an element object: brings its attribute
// positions up to date, appends the object to the element collection (which
// takes a reference), enters it in the index and binds it to the structure.
// The new object (the collection's reference only), or none after a report
// (AO_EVENT); nothing is kept then.
ApplicationElement *ApplicationStructure_AddElement(ApplicationStructure *structure, ApplElem *element) noexcept;

// Wraps the kernel enumeration into an enumeration object kept in the
// enumeration collection (made when missing) and the index, bound to the
// structure.  True; false after AO_EVENT (nothing kept).
bool ApplicationStructure_AddEnumerationDefinition(ApplicationStructure *structure, EnumDef *enumeration) noexcept;

// The session of the structure with a new reference for the caller
// (AoSession_Delete); none when it has none.  No trace; none for a missing
// or wrong structure after the argument check's report.
AoSession *ApplicationStructure_GetSession_I(ApplicationStructure *structure) noexcept;

// Takes the relation object out of the structure: out of the relation
// collection and the index, and unbinds it (the reference it held on the
// structure is given back).  The kernel model is not touched, and the
// caller's references on the object stay.  An object the structure does not
// keep changes nothing.  Also called by a bound object's own tear-down.
// True; false for a missing or wrong argument (reported), nothing changed.
bool ApplicationStructure_RemoveRelationObject(ApplicationStructure *structure, ApplicationRelation *relation) noexcept;
// ---- changes of the model (application_structure_changes.cpp) ---------------------

namespace varnek {
// Whether the session may change the model: true without a user group;
// false with AO_ACCESS_DENIED ("Modify the application structure, <what>")
// under one, and when the group cannot be had (the check refuses then).
bool model_change_allowed(AoSession *session, const char *what) noexcept;
// Takes the element object out of the structure: out of the index and the
// element collection, unbound.  The caller's references stay.
void remove_element_object(ApplicationStructure *structure, ApplicationElement *element) noexcept;
// Appends the relation object to the relation collection (which must
// exist), enters it in the index and binds it.  False after a report
// (nothing kept).
bool keep_relation(ApplicationStructure *structure, ApplicationRelation *relation) noexcept;
// Brings the wrappers in step with the model after the log was undone: an
// element or enumeration wrapper whose kernel object left the environment
// leaves the structure, a kernel object without a wrapper gets one.  When
// the transaction `closed`, a relation wrapper whose kernel reference no
// element of the model holds (one made in the transaction) leaves too.  A
// step that cannot be made is left out (its report stands).
void follow_model(ApplicationStructure *structure, bool closed) noexcept;
}  // namespace varnek

// Takes the object of the kernel element of `element` out of the element
// collection and the index, unbound from the structure; only inside an open
// transaction of the structure's session, else nothing.  The caller's
// element object stays valid.
void ApplicationStructure_RemoveElementObject(ApplicationStructure *structure, ApplicationElement *element) noexcept;
