// ApplicationRelation: what a client reads of a relation — its names, ranges,
// relationships and type, its two elements and its base relation.  An
// inverse object over its partner's kernel reference answers for the
// reverse direction of that reference; one of a pair with a kernel reference
// of its own answers for that reference.
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "internal/application_element.h"
#include "internal/base_structure.h"
#include "internal/relation.h"
#include "internal/session.h"
#include "internal/session_security.h"
#include "internal/structure.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_ref.h"
#include "ivrel_base_model.h"
#include "ivrel_error.h"
#include "ivrel_string.h"
#include "varnek_base_relation.h"
#include "varnek_ods_records.h"

namespace {

using varnek::ApplicationRelations;
using varnek::traced;

inline constexpr int32_t kNoRelationType = 3;

// An inverse object over its partner's kernel reference: it answers for the
// reverse direction of that reference.
bool inverse_object(ApplicationRelation *relation) noexcept { return varnek::reads_turned(relation); }

// The name of the element that holds the reference attribute, a new text;
// none without attribute or element.
char *holder_name(ApplRef *reference) noexcept
{
    ApplAttr *attribute = AR_GetApplAttr(reference);
    ApplElem *element = attribute ? AA_GetApplElem(attribute) : nullptr;
    char *name = element ? AE_GetName(element, FALSE) : nullptr;
    if (element)
        releaseRef(element);
    if (attribute)
        releaseRef(attribute);
    return name;
}

// The name of the reference attribute, a new text; none without one.
char *attribute_name(ApplRef *reference) noexcept
{
    ApplAttr *attribute = reference ? AR_GetApplAttr(reference) : nullptr;
    char *name = attribute ? AA_GetName(attribute, FALSE) : nullptr;
    if (attribute)
        releaseRef(attribute);
    return name;
}

// The reference's own name, else its attribute's; a new text or none.
char *own_name(ApplRef *reference) noexcept
{
    const char *name = AR_GetName(reference, TRUE);
    if (name && *name)
        return strclone(name);
    return attribute_name(reference);
}

// The inverse name the kernel reference keeps, a new text when it has one:
// that is where the name setters keep the name of the reverse direction
// (also of a reference without a reverse side of its own).  None otherwise.
char *kept_inverse_name(ApplicationRelation *relation) noexcept
{
    const char *kept = AR_GetInvName(relation->reference);
    if (!kept || !*kept)
        return nullptr;
    return strclone(kept);
}

// A new text: what follows the first at sign of the name, else the whole
// name; an empty text for none.  None only when memory runs out (reported).
char *after_at(char *name) noexcept
{
    const char *start = name ? name : "";
    if (const char *at = std::strchr(start, '@'))
        start = at + 1;
    char *result = strclone(start);
    std::free(name);
    if (!result)
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
    return result;
}

void trace_range(const char *operation, const RelationRange *range) noexcept
{
    if (!traced(4))
        return;
    IVREL_Debug("Return %s():\n", 0, operation);
    if (!range) {
        RelationRangePrint(nullptr);
        return;
    }
    const ApplRelRange shown{static_cast<int16_t>(range->minimum), static_cast<int16_t>(range->maximum)};
    RelationRangePrint(&shown);
}

// The range getters: `own` the kernel reference's own range for the
// direction asked, the other for the reverse one.
RelationRange *range_of(const char *operation, ApplicationRelation *relation, bool own) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry(operation, varnek::print_as<ApplicationRelation_Print>, relation);
    VARNEK_CHECK(ApplicationRelations, relation, nullptr);
    RelationRange *range = nullptr;
    if (relation->reference)
        range = own != inverse_object(relation) ? AR_GetRelationRange(relation->reference)
                                                : AR_GetInvRelationRange(relation->reference);
    if (!range)
        VARNEK_EVENT();
    trace_range(operation, range);
    return range;
}

int32_t relationship_of(const char *operation, ApplicationRelation *relation, bool own) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry(operation, varnek::print_as<ApplicationRelation_Print>, relation);
    VARNEK_CHECK(ApplicationRelations, relation, -1);
    int32_t relationship = -1;
    ApplRef *reference = relation->reference;
    // The inverse object of a pair with a reference of its own reads the
    // relationship of the forward side turned round: that side holds it.
    ApplicationRelation *partner = std::atomic_ref<ApplicationRelation *>(relation->inverse).load();
    if (reference && partner && partner->reference && partner->reference != reference &&
        (std::atomic_ref<uint32_t>(relation->flags).load(std::memory_order_acquire) & kRelationInverse)) {
        reference = partner->reference;
        own = !own;
    }
    if (reference)
        relationship =
            own != inverse_object(relation) ? AR_GetRelationship(reference) : AR_GetInvRelationship(reference);
    if (relationship < 0)
        VARNEK_EVENT();
    varnek::trace_return(operation, relationship);
    return relationship;
}

}  // namespace

char *ApplicationRelation_GetRelationName_I(ApplicationRelation *relation) noexcept
{
    VARNEK_CHECK(ApplicationRelations, relation, nullptr);
    ApplRef *reference = relation->reference;
    if (!reference)
        return nullptr;
    if (!inverse_object(relation))
        return own_name(reference);
    // The reverse direction of the kernel reference answers the inverse name
    // the reference keeps (set through either object), else the holder's.
    if (char *kept = kept_inverse_name(relation))
        return kept;
    return holder_name(reference);
}

char *ApplicationRelation_GetInverseRelationName_I(ApplicationRelation *relation) noexcept
{
    VARNEK_CHECK(ApplicationRelations, relation, nullptr);
    ApplRef *reference = relation->reference;
    char *name = nullptr;
    if (reference) {
        if (ApplRef *inverse = AR_GetInvReference(reference)) {
            name = attribute_name(inverse);
            AR_Delete(inverse);
        } else if (inverse_object(relation)) {
            name = own_name(reference);
        } else if (!(name = kept_inverse_name(relation))) {
            name = holder_name(reference);
        }
    }
    return after_at(name);
}

int32_t ApplicationRelation_GetRelationType_I(ApplicationRelation *relation) noexcept
{
    VARNEK_CHECK(ApplicationRelations, relation, kNoRelationType);
    if (!relation->reference)
        return kNoRelationType;
    const int32_t type = AR_GetRelationType(relation->reference);
    return type < 0 ? kNoRelationType : type;
}

extern "C" {

VARNEK_API char *ApplicationRelation_GetRelationName(ApplicationRelation *relation) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("ApplicationRelation_GetRelationName", varnek::print_as<ApplicationRelation_Print>, relation);
    char *name = ApplicationRelation_GetRelationName_I(relation);
    if (!name)
        VARNEK_EVENT();
    varnek::trace_return_text("ApplicationRelation_GetRelationName", name);
    return name;
}

VARNEK_API char *ApplicationRelation_GetInverseRelationName(ApplicationRelation *relation) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("ApplicationRelation_GetInverseRelationName", varnek::print_as<ApplicationRelation_Print>,
                        relation);
    char *name = ApplicationRelation_GetInverseRelationName_I(relation);
    if (!name)
        VARNEK_EVENT();
    varnek::trace_return_text("ApplicationRelation_GetInverseRelationName", name);
    return name;
}

VARNEK_API RelationRange *ApplicationRelation_GetRelationRange(ApplicationRelation *relation) noexcept
{
    return range_of("ApplicationRelation_GetRelationRange", relation, true);
}

VARNEK_API RelationRange *ApplicationRelation_GetInverseRelationRange(ApplicationRelation *relation) noexcept
{
    return range_of("ApplicationRelation_GetInverseRelationRange", relation, false);
}

VARNEK_API int32_t ApplicationRelation_GetRelationship(ApplicationRelation *relation) noexcept
{
    return relationship_of("ApplicationRelation_GetRelationship", relation, true);
}

VARNEK_API int32_t ApplicationRelation_GetInverseRelationship(ApplicationRelation *relation) noexcept
{
    return relationship_of("ApplicationRelation_GetInverseRelationship", relation, false);
}

VARNEK_API int32_t ApplicationRelation_GetRelationType(ApplicationRelation *relation) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("ApplicationRelation_GetRelationType", varnek::print_as<ApplicationRelation_Print>, relation);
    const int32_t type = ApplicationRelation_GetRelationType_I(relation);
    varnek::trace_return("ApplicationRelation_GetRelationType", type);
    return type;
}

VARNEK_API ApplicationElement *ApplicationRelation_GetElem1(ApplicationRelation *relation) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("ApplicationRelation_GetElem1", varnek::print_as<ApplicationRelation_Print>, relation);
    ApplicationElement *element = ApplicationRelation_GetElem1_I(relation);
    varnek::trace_return_object("ApplicationRelation_GetElem1", varnek::print_as<ApplicationElement_Print>, element);
    return element;
}

VARNEK_API ApplicationElement *ApplicationRelation_GetElem2(ApplicationRelation *relation) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("ApplicationRelation_GetElem2", varnek::print_as<ApplicationRelation_Print>, relation);
    ApplicationElement *element = ApplicationRelation_GetElem2_I(relation);
    varnek::trace_return_object("ApplicationRelation_GetElem2", varnek::print_as<ApplicationElement_Print>, element);
    return element;
}

VARNEK_API BaseRelation *ApplicationRelation_GetBaseRelation(ApplicationRelation *relation) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("ApplicationRelation_GetBaseRelation", varnek::print_as<ApplicationRelation_Print>, relation);
    VARNEK_CHECK(ApplicationRelations, relation, nullptr);
    BaseRef *base = relation->reference ? AR_GetBaseRef(relation->reference) : nullptr;
    if (base && inverse_object(relation)) {
        BaseRef *inverse = BR_GetInvReference(base);
        releaseRef(base);
        base = inverse;
    }
    BaseRelation *found = nullptr;
    if (base) {
        ApplicationStructure *structure = std::atomic_ref<ApplicationStructure *>(relation->structure).load();
        AoSession *session = structure ? ApplicationStructure_GetSession_I(structure) : nullptr;
        BaseStructure *baseStructure = session ? AoSession_GetBaseStructure_I(session) : nullptr;
        if (baseStructure) {
            found = BaseStructure_GetRelationByIvrelBaseRef(baseStructure, base);
            BaseStructure_Delete(baseStructure);
        }
        if (session)
            AoSession_Delete(session);
        releaseRef(base);
    }
    if (!found && ERR_isOccured())
        VARNEK_EVENT();
    varnek::trace_return_object("ApplicationRelation_GetBaseRelation", varnek::print_as<BaseRelation_Print>, found);
    return found;
}

}  // extern "C"
