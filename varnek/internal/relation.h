// The records of the ApplicationRelation and EnumerationDefinition objects
// and their kinds, and the workers of both that the structure and its
// lookups call.
#pragma once

#include <cstdint>

#include "internal/frame.h"
#include "ivrel_appl_ref.h"
#include "ivrel_enum_def.h"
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
};

// The kinds (ApplicationRelations, EnumerationDefinitions) are declared
// with the files that build them.

// The source element of the relation (the element that holds the reference
// attribute; for an inverse object, the target of the kernel reference), with
// a new reference for the caller, cached in the record on first use; none
// after a report.
ApplicationElement *ApplicationRelation_GetElem1_I(ApplicationRelation *relation) noexcept;
// The target element of the relation (for an inverse object, the element of
// the reference attribute), as above.
ApplicationElement *ApplicationRelation_GetElem2_I(ApplicationRelation *relation) noexcept;
