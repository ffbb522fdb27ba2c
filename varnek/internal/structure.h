// The record of the ApplicationStructure object and its kind, shared by the
// files that build the structure and its wrappers.
#pragma once

#include <cstdint>

#include "internal/frame.h"
#include "ivrel_appl_ref.h"
#include "ivrel_collection.h"
#include "ivrel_appl_elem.h"
#include "ivrel_enum_def.h"
#include "ivrel_env.h"
#include "ivrel_object_list.h"
#include "ivrel_user_group.h"
#include "varnek_application_structure.h"

inline constexpr uint32_t kStructureDeleting = 0x1;
inline constexpr uint32_t kStructureUsePool = 0x2;

struct ApplicationStructure {
    ObjectHeader header;
    AoSession *session;        // with a reference, or none
    Environment *env;          // with a reference
    Collection *elements;      // "Upper application elements": one ApplicationElement per kernel element
    Collection *relations;     // "Upper appl. relations": the ApplicationRelation objects
    Collection *enumerations;  // "Upper EnumerationDefintions", or none until the first is wrapped
    uint32_t flags;            // kStructureDeleting, kStructureUsePool (atomic access)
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
