// The records of the ApplicationRelation and EnumerationDefinition objects
// and their kinds, and the workers of both that the structure and its
// lookups call.
#pragma once

#include <cstdint>

#include "internal/frame.h"
#include "ivrel_appl_ref.h"
#include "ivrel_enum_def.h"
#include "varnek_application_relation.h"
#include "varnek_enumeration_definition.h"
#include "varnek_types.h"

// ---- ApplicationRelation -------------------------------------------------------

inline constexpr uint32_t kRelationDeleting = 0x1;
inline constexpr uint32_t kRelationInverse = 0x2;

struct ApplicationRelation {
    ObjectHeader header;
    ApplRef *reference;               // with a reference
    ApplicationStructure *structure;  // with a reference while bound, or none
    ApplicationElement *source;       // cached element of the reference attribute, with a reference, or none
    ApplicationElement *target;       // cached target element, with a reference, or none
    ApplicationRelation *inverse;     // the other direction, with a reference, or none
    uint32_t flags;                   // kRelationDeleting, kRelationInverse (atomic access)
    uint32_t closedSession;           // unbound from the structure of this closed session, or 0
};

// ---- EnumerationDefinition -----------------------------------------------------

inline constexpr uint32_t kEnumerationDeleting = 0x1;

// The common header comes first as for every other kind; nothing outside the
// kind's own functions reads the count.
struct EnumerationDefinition {
    ObjectHeader header;
    EnumDef *enumeration;             // with a reference
    ApplicationStructure *structure;  // with a reference while bound, or none
    uint32_t flags;                   // kEnumerationDeleting (atomic access)
    uint32_t closedSession;           // unbound from the structure of this closed session, or 0
};

namespace varnek {
// Two linked relation objects hold a reference to each other: an object with
// an inverse linked is torn down when its count falls to 1.
struct ApplicationRelationKind {
    using Record = ApplicationRelation;
    using Operations = ivrel::Operations<ApplicationRelation_Copy, ApplicationRelation_Delete,
                                         ApplicationRelation_Print, ApplicationRelation_IncreaseRef>;
    static constexpr uint32_t type = OBJ_API_APPLICATIONRELATION;
    static constexpr const char *shortWord = "ApplicationRelation";
    static constexpr const char *missing = "ApplicationRelation";
    static int32_t internal_references(ApplicationRelation *relation) noexcept;
    static void teardown(ApplicationRelation *relation) noexcept;
};
using ApplicationRelations = ivrel::Kind<ApplicationRelationKind>;

struct EnumerationDefinitionKind {
    using Record = EnumerationDefinition;
    using Operations = ivrel::Operations<EnumerationDefinition_Copy, EnumerationDefinition_Delete,
                                         EnumerationDefinition_Print, EnumerationDefinition_IncreaseRef>;
    static constexpr uint32_t type = OBJ_API_ENUMERATIONDEFINITION;
    static constexpr const char *shortWord = "EnumerationDefinition";
    static constexpr const char *missing = "EnumerationDefinition";
    static void teardown(EnumerationDefinition *enumeration) noexcept;
    static void trace_release(EnumerationDefinition *enumeration, int32_t count, int32_t internal, bool last) noexcept;
};
using EnumerationDefinitions = ivrel::Kind<EnumerationDefinitionKind>;
}  // namespace varnek

// The source element of the relation (the element that holds the reference
// attribute; for an object that reads its kernel reference turned round, the
// target of the kernel reference), with
// a new reference for the caller, cached in the record on first use; none
// after a report.
ApplicationElement *ApplicationRelation_GetElem1_I(ApplicationRelation *relation) noexcept;
// The target element of the relation (for an object that reads its kernel
// reference turned round, the element of the reference attribute), as above.
ApplicationElement *ApplicationRelation_GetElem2_I(ApplicationRelation *relation) noexcept;
// The untraced workers of the name and type getters (same results, no
// AO_EVENT of their own).
char *ApplicationRelation_GetRelationName_I(ApplicationRelation *relation) noexcept;
char *ApplicationRelation_GetInverseRelationName_I(ApplicationRelation *relation) noexcept;
int32_t ApplicationRelation_GetRelationType_I(ApplicationRelation *relation) noexcept;

// Binds the enumeration object to the structure (none: unbinds it): takes a
// reference on the new structure and gives back the one on the old; the
// same structure again changes nothing.  True; false for a missing or wrong
// object or a structure argument of another kind (AO_WRONG_OBJECT), nothing
// changed.
ivbool EnumerationDefinition_SetStructure(EnumerationDefinition *enumeration, ApplicationStructure *structure) noexcept;
// The kernel enumeration with a new reference for the caller (ED_Delete);
// none for a missing or wrong object (reported) and without one.
EnumDef *EnumerationDefinition_GetAoEnumDef(EnumerationDefinition *enumeration) noexcept;
// Whether the enumeration may change now: bound to a structure with a
// session, no user group, an open transaction.  False after the report of
// the cause and AO_EVENT.
ivbool EnumerationDefinition_CheckTransaction(EnumerationDefinition *enumeration) noexcept;
// Appends {object, copy, op} to the log of the structure's session.  False
// after a report and AO_EVENT (no structure or session: AO_NO_OBJECT).
ivbool EnumerationDefinition_LogTransaction(EnumerationDefinition *enumeration, void *object, void *copy,
                                            int32_t op) noexcept;

namespace varnek {
// Whether the object reads its kernel reference turned round: an inverse
// object over its partner's kernel reference (or without a partner).  The
// inverse object of a pair with a kernel reference of its own reads that one
// as it stands, as a forward object does: it holds the other direction.
bool reads_turned(ApplicationRelation *relation) noexcept;
// The worker of ApplicationRelation_CreateInvRelation: true with the new
// inverse object (a reference for the caller, one for the link) or with none
// when none is due (an inverse linked already, or a kernel reference with an
// inverse reference); false after a report when it cannot be made.
bool create_inverse(ApplicationRelation *relation, ApplicationRelation *&made) noexcept;
// The cached source (or target) element of the relation, filled on first
// use, lent without a reference and without the rights rule; none when it
// cannot be found (the lookup's warning).
ApplicationElement *relation_element(ApplicationRelation *relation, bool source) noexcept;
}  // namespace varnek
