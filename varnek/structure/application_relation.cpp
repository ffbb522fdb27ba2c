// ApplicationRelation: the object for one direction of a relation of the
// model.  Here its life: creation over a kernel reference, the inverse
// object of a reference without inverse reference and the link between the
// two, the binding to the structure that keeps it, references, copy and
// print, and its two cached elements.
#include <atomic>
#include <cstdint>

#include "internal/application_element.h"
#include "internal/name_values.h"
#include "internal/relation.h"
#include "internal/session.h"
#include "internal/structure.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_ref.h"
#include "ivrel_rights_checks.h"
#include "ivrel_user_group.h"

namespace {

using varnek::ApplicationRelations;
using varnek::traced;

constexpr ivrel::KindOps kApplicationRelationOps{.type = OBJ_API_APPLICATIONRELATION};
IVREL_REGISTER_KIND(kApplicationRelationOps)

inline constexpr uint32_t kRead = 1;

uint32_t flags_of(ApplicationRelation *relation) noexcept
{
    return std::atomic_ref<uint32_t>(relation->flags).load(std::memory_order_acquire);
}

void set_flag(ApplicationRelation *relation, uint32_t flag) noexcept
{
    std::atomic_ref<uint32_t>(relation->flags).fetch_or(flag, std::memory_order_acq_rel);
}

template <typename T>
T *load(T *&field) noexcept
{
    return std::atomic_ref<T *>(field).load(std::memory_order_acquire);
}

template <typename T>
void store(T *&field, T *value) noexcept
{
    std::atomic_ref<T *>(field).store(value, std::memory_order_release);
}

// The element that holds the reference attribute, with a reference; none
// without attribute or element.
ApplElem *holder_of(ApplRef *reference) noexcept
{
    ApplAttr *attribute = reference ? AR_GetApplAttr(reference) : nullptr;
    if (!attribute)
        return nullptr;
    ApplElem *element = AA_GetApplElem(attribute);
    releaseRef(attribute);
    return element;
}

// The relation's name for the trace: the reference's own name, else its
// attribute's; for an inverse object the name of the element that holds the
// attribute.  Shared text of the kernel object, or none.
const char *name_of(ApplicationRelation *relation) noexcept
{
    ApplRef *reference = relation->reference;
    if (!reference)
        return nullptr;
    if (varnek::reads_turned(relation)) {
        ApplElem *holder = holder_of(reference);
        const char *name = holder ? AE_GetName(holder, TRUE) : nullptr;
        if (holder)
            releaseRef(holder);  // the element stays: the attribute holds it
        return name;
    }
    if (const char *name = AR_GetName(reference, TRUE); name && *name)
        return name;
    ApplAttr *attribute = AR_GetApplAttr(reference);
    const char *name = attribute ? AA_GetName(attribute, TRUE) : nullptr;
    if (attribute)
        releaseRef(attribute);  // the reference holds its attribute
    return name;
}

const char *element_name(ApplicationElement *element) noexcept
{
    const char *name = element && element->element ? AE_GetName(element->element, TRUE) : nullptr;
    return name ? name : "null";
}

// The element cache of one end: the structure's element object of the
// kernel element now at that end, kept with the reference the lookup gave.
// A change of the relation's ends (or its undo) leaves an entry that no
// longer matches: it is replaced then.  Outside a structure the cache is
// what was put there.  The cached object, or none after the lookup's
// report.
ApplicationElement *cached(ApplicationRelation *relation, ApplicationElement *&cache, bool source) noexcept
{
    ApplicationElement *current = load(cache);
    ApplicationStructure *structure = load(relation->structure);
    if (!structure || !relation->reference)
        return current;
    // The source of a forward object is the element of the reference
    // attribute; an object that reads its reference turned round turns the
    // two round.
    const bool holder = source != varnek::reads_turned(relation);
    ApplElem *kernel = holder ? holder_of(relation->reference) : AR_GetTargetApplElem(relation->reference);
    if (current && current->element == kernel) {
        if (kernel)
            releaseRef(kernel);
        return current;
    }
    ApplicationElement *element = kernel ? varnek::element_of(structure, kernel) : nullptr;
    if (kernel)
        releaseRef(kernel);
    if (!element)
        return nullptr;
    ApplicationElement *expected = current;
    if (!std::atomic_ref<ApplicationElement *>(cache).compare_exchange_strong(expected, element,
                                                                              std::memory_order_acq_rel)) {
        // Another thread filled it meanwhile: its entry stands.
        ApplicationElement_Delete(element);
        return expected;
    }
    if (current)
        ApplicationElement_Delete(current);  // the structure's collection still holds it
    return element;
}

// The cached element with a new reference, when the session's user group
// (if any) may read it; none after AO_EVENT.
ApplicationElement *readable_element(ApplicationRelation *relation, bool source) noexcept
{
    ApplicationElement *element = cached(relation, source ? relation->source : relation->target, source);
    if (!element) {
        VARNEK_EVENT();
        return nullptr;
    }
    ApplicationStructure *structure = load(relation->structure);
    UserGroup *group = nullptr;
    if (!varnek::rights_group(structure ? structure->session : nullptr, group)) {
        VARNEK_EVENT();
        return nullptr;
    }
    const bool readable = !group || UG_CheckApplElem(group, element->element, kRead);
    if (group)
        UG_Delete(group);
    if (!readable) {
        VARNEK_EVENT();
        return nullptr;
    }
    ApplicationElement_IncreaseRef(element);
    return element;
}

// Gives up `self`'s previous link to `old` (none: nothing), now replaced by
// a link to `partner`: `old` gives back the reference it held on `self` when
// it still links back, and `self`'s reference on `old` is given back.
void drop_link(ApplicationRelation *self, ApplicationRelation *old, ApplicationRelation *partner) noexcept
{
    if (!old)
        return;
    ApplicationRelation *expected = self;
    if (old != partner &&
        std::atomic_ref<ApplicationRelation *>(old->inverse).compare_exchange_strong(expected, nullptr))
        ApplicationRelation_Delete(self);
    ApplicationRelation_Delete(old);
}

// Links the two objects as each other's inverse.  The new references are
// taken before any old one is given back, so that neither object falls to
// its threshold on the way.
void link_pair(ApplicationRelation *first, ApplicationRelation *second) noexcept
{
    ApplicationRelations::increase(second);
    ApplicationRelations::increase(first);
    ApplicationRelation *oldFirst = std::atomic_ref<ApplicationRelation *>(first->inverse).exchange(second);
    ApplicationRelation *oldSecond = std::atomic_ref<ApplicationRelation *>(second->inverse).exchange(first);
    drop_link(first, oldFirst, second);
    drop_link(second, oldSecond, first);
}

}  // namespace

int32_t varnek::ApplicationRelationKind::internal_references(ApplicationRelation *relation) noexcept
{
    return load(relation->inverse) ? 1 : 0;
}

void varnek::ApplicationRelationKind::teardown(ApplicationRelation *relation) noexcept
{
    // The tear-down's own calls are never refused as closed.
    varnek::QuietClosed quiet;
    set_flag(relation, kRelationDeleting);
    // The inverse held this record with the reference that let it fall to
    // the threshold: its link is cut without giving that reference back.
    if (ApplicationRelation *inverse = std::atomic_ref<ApplicationRelation *>(relation->inverse).exchange(nullptr)) {
        ApplicationRelation *expected = relation;
        std::atomic_ref<ApplicationRelation *>(inverse->inverse).compare_exchange_strong(expected, nullptr);
        ApplicationRelation_Delete(inverse);
    }
    if (ApplRef *reference = relation->reference) {
        relation->reference = nullptr;
        AR_Delete(reference);
    }
    if (ApplicationElement *source = relation->source) {
        relation->source = nullptr;
        ApplicationElement_Delete(source);
    }
    if (ApplicationElement *target = relation->target) {
        relation->target = nullptr;
        ApplicationElement_Delete(target);
    }
    // A record still bound (its structure unbinds what it keeps before it
    // lets it go) only leaves the structure's collection and index, so that
    // no road finds it; the model changes only by a client's removal.
    if (ApplicationStructure *structure = relation->structure) {
        relation->structure = nullptr;
        ApplicationStructure_RemoveRelationObject(structure, relation);
        ApplicationStructure_Delete(structure);
    }
}

bool varnek::reads_turned(ApplicationRelation *relation) noexcept
{
    if (!(flags_of(relation) & kRelationInverse))
        return false;
    ApplicationRelation *partner = load(relation->inverse);
    return !partner || partner->reference == relation->reference;
}

bool varnek::create_inverse(ApplicationRelation *relation, ApplicationRelation *&made) noexcept
{
    made = nullptr;
    if (load(relation->inverse) || !relation->reference)
        return true;
    if (ApplRef *inverse = AR_GetInvReference(relation->reference)) {
        AR_Delete(inverse);
        return true;
    }
    made = ApplicationRelation_Create(relation->reference);
    if (!made)
        return false;
    set_flag(made, kRelationInverse);
    if (ApplicationStructure *structure = load(relation->structure))
        ApplicationRelation_SetStructure(made, structure);
    // The elements turn round: the new object's source is the relation's
    // target and its target the relation's source.  One that cannot be found
    // yet is looked up on first use.
    if ((made->source = cached(relation, relation->target, false)))
        ApplicationElement_IncreaseRef(made->source);
    if ((made->target = cached(relation, relation->source, true)))
        ApplicationElement_IncreaseRef(made->target);
    link_pair(relation, made);
    return true;
}

ApplicationElement *varnek::relation_element(ApplicationRelation *relation, bool source) noexcept
{
    return cached(relation, source ? relation->source : relation->target, source);
}

ApplicationElement *ApplicationRelation_GetElem1_I(ApplicationRelation *relation) noexcept
{
    VARNEK_CHECK(ApplicationRelations, relation, nullptr);
    return readable_element(relation, true);
}

ApplicationElement *ApplicationRelation_GetElem2_I(ApplicationRelation *relation) noexcept
{
    VARNEK_CHECK(ApplicationRelations, relation, nullptr);
    return readable_element(relation, false);
}

extern "C" {

VARNEK_API ApplicationRelation *ApplicationRelation_Create(ApplRef *reference) noexcept
{
    ApplicationRelation *relation = ApplicationRelations::create();
    if (!relation) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return nullptr;
    }
    if (reference) {
        AR_IncreaseRef(reference);
        relation->reference = reference;
    } else if (!(relation->reference = AR_Create(nullptr, nullptr))) {
        ApplicationRelations::destroy(relation);
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return nullptr;
    }
    return relation;
}

VARNEK_API ivbool ApplicationRelation_Delete(ApplicationRelation *relation) noexcept
{
    IVREL_CHECK_KIND(ApplicationRelations, relation, FALSE);
    if (flags_of(relation) & kRelationDeleting)
        return TRUE;
    return ApplicationRelations::release(relation);
}

VARNEK_API ivbool ApplicationRelation_IncreaseRef(ApplicationRelation *relation) noexcept
{
    VARNEK_CHECK(ApplicationRelations, relation, FALSE);
    ApplicationRelations::increase(relation);
    return TRUE;
}

VARNEK_API ApplicationRelation *ApplicationRelation_Copy(ApplicationRelation *relation) noexcept
{
    VARNEK_CHECK(ApplicationRelations, relation, nullptr);
    ApplicationRelation *copy = ApplicationRelations::create();
    if (!copy) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return nullptr;
    }
    if (relation->reference) {
        AR_IncreaseRef(relation->reference);
        copy->reference = relation->reference;
    }
    return copy;
}

VARNEK_API ivbool ApplicationRelation_Print(ApplicationRelation *relation) noexcept
{
    if (!varnek::print_check_object(relation, OBJ_API_APPLICATIONRELATION, "ApplicationRelation",
                                    "No object expect ApplicationRelation.\n", false))
        return FALSE;
    const char *name = name_of(relation);
    IVREL_Debug("Application Relation: %s (%p)\n", 0, name ? name : "NULL", static_cast<void *>(relation));
    if (traced(10)) {
        IVREL_Debug("Relation between %s and %s.\n", 0, element_name(load(relation->source)),
                    element_name(load(relation->target)));
        if (flags_of(relation) & kRelationInverse)
            IVREL_Debug("An inverse relation\n", 0);
    }
    return TRUE;
}

VARNEK_API ApplRef *ApplicationRelation_GetAoApplRef(ApplicationRelation *relation) noexcept
{
    VARNEK_CHECK_UNFRAMED(ApplicationRelations, relation, nullptr);
    if (relation->reference)
        AR_IncreaseRef(relation->reference);
    return relation->reference;
}

VARNEK_API ivbool ApplicationRelation_SetStructure(ApplicationRelation *relation,
                                                   ApplicationStructure *structure) noexcept
{
    VARNEK_CHECK_UNFRAMED(ApplicationRelations, relation, FALSE);
    if (structure)
        VARNEK_CHECK(varnek::ApplicationStructures, structure, FALSE);
    if (load(relation->structure) == structure)
        return TRUE;
    if (structure)
        ApplicationStructure_IncreaseRef(structure);
    ApplicationStructure *old = std::atomic_ref<ApplicationStructure *>(relation->structure).exchange(structure);
    if (old)
        ApplicationStructure_Delete(old);
    return TRUE;
}

VARNEK_API ApplicationRelation *ApplicationRelation_CreateInvRelation(ApplicationRelation *relation) noexcept
{
    VARNEK_CHECK_UNFRAMED(ApplicationRelations, relation, nullptr);
    ApplicationRelation *made = nullptr;
    varnek::create_inverse(relation, made);
    return made;
}

VARNEK_API ivbool ApplicationRelation_SetInverse(ApplicationRelation *relation, ApplicationRelation *inverse) noexcept
{
    VARNEK_CHECK_UNFRAMED(ApplicationRelations, relation, FALSE);
    VARNEK_CHECK(ApplicationRelations, inverse, FALSE);
    if (relation == inverse) {
        VARNEK_REPORT(AO_BAD_PARAMETER, "A relation is not its own inverse");
        return FALSE;
    }
    if (load(relation->inverse) == inverse && load(inverse->inverse) == relation)
        return TRUE;
    if (!(flags_of(relation) & kRelationInverse) && !(flags_of(inverse) & kRelationInverse))
        set_flag(inverse, kRelationInverse);
    link_pair(relation, inverse);
    return TRUE;
}

VARNEK_API ivbool ApplicationRelation_IsInverse(ApplicationRelation *relation) noexcept
{
    VARNEK_CHECK_UNFRAMED(ApplicationRelations, relation, FALSE);
    return (flags_of(relation) & kRelationInverse) ? TRUE : FALSE;
}

VARNEK_API ApplicationRelation *ApplicationRelation_GetInverse(ApplicationRelation *relation) noexcept
{
    VARNEK_CHECK_UNFRAMED(ApplicationRelations, relation, nullptr);
    if (ApplicationRelation *inverse = load(relation->inverse)) {
        ApplicationRelations::increase(inverse);
        return inverse;
    }
    ApplicationStructure *structure = load(relation->structure);
    ObjectList *others = structure && relation->reference
                             ? ApplicationStructure_GetRelationsByIvrelApplRef(structure, relation->reference)
                             : nullptr;
    ApplicationRelation *found = nullptr;
    for (int32_t i = 0; others && !found && i < others->count; ++i)
        if (others->objects[i] != relation)
            found = static_cast<ApplicationRelation *>(others->objects[i]);
    // Linked both ways: each of the two holds the other, so that neither is
    // torn down while the other still counts on it.
    if (found)
        ApplicationRelation_SetInverse(relation, found);
    if (found)
        ApplicationRelations::increase(found);
    ObjectListDelete(others);
    // A stored relation with a reverse side has a kernel reference of its
    // own for each direction: the inverse is the structure's object over the
    // reverse one.  It is lent with a new reference and not linked, so that
    // the setters keep treating the two as the separate sides they are.
    if (!found && structure && relation->reference)
        if (ApplRef *reverse = AR_GetInvReference(relation->reference)) {
            ObjectList *objects = reverse != relation->reference
                                      ? ApplicationStructure_GetRelationsByIvrelApplRef(structure, reverse)
                                      : nullptr;
            for (int32_t i = 0; objects && !found && i < objects->count; ++i)
                if (objects->objects[i] != relation)
                    found = static_cast<ApplicationRelation *>(objects->objects[i]);
            if (found)
                ApplicationRelations::increase(found);
            ObjectListDelete(objects);
            AR_Delete(reverse);
        }
    if (!found)
        VARNEK_EVENT();
    return found;
}

}  // extern "C"
