// BaseRelation: the read-only object of one base reference of the base
// model, which the base structure keeps and hands out.  Here its life —
// creation over a kernel object, the binding to its structure, references,
// copy and print — and its getters: names, ranges, relationships, type,
// its two elements and its inverse.
#include <cstdio>
#include <cstdlib>

#include "internal/base_structure.h"
#include "internal/name_values.h"
#include "ivrel_datatypes.h"
#include "ivrel_error.h"
#include "ivrel_trace.h"
#include "varnek_ods_records.h"

namespace {

using varnek::BaseRelations;
using varnek::BaseStructures;
using varnek::traced;

// Only the type code is named here, so any other member of KindOps keeps its default.
constexpr ivrel::KindOps kBaseRelationOps{.type = OBJ_API_BASERELATION};
IVREL_REGISTER_KIND(kBaseRelationOps)

// The failure values of the code getters.
constexpr int32_t kFailedRelationship = ODS_INFO_FROM;
// The getters hand out these codes whenever the kernel's answer is negative, so a raw negative
// code does not reach the client.
constexpr int32_t kFailedRelationType = ODS_INFO;

// Passing a null pointer to %s is undefined in the printf family, so a missing name becomes an
// empty text before it is formatted.
const char *shown(const char *text) noexcept { return text ? text : ""; }

// The kernel base reference of the object, or none after AO_NO_OBJECT.
BaseRef *kernel_of(BaseRelation *relation) noexcept
{
    // The report is made here, so a caller only has to test for none and must not report the
    // missing reference again.
    if (!relation->reference)
        VARNEK_REPORT(AO_NO_OBJECT, "Ivrel base reference");
    // Lent: no reference is added, so callers must not delete it, and it lasts only as long as the
    // object keeps it.
    return relation->reference;
}

// The name of a base element the reference holds (lent; "" for none).
template <BaseElem *(*Get)(BaseRef *)>
const char *element_name(BaseRef *reference, BaseElem *&held) noexcept
{
    // The element comes back through held because the name is lent by it. The caller deletes held
    // only after the text has been used, and must also expect none there.
    held = Get(reference);
    return held ? shown(BE_GetName(held, TRUE)) : "";
}

// Works on a copy narrowed for printing; the range that goes to the client is not changed.
void trace_range(const char *operation, const RelationRange *range) noexcept
{
    if (!traced(4))
        return;
    IVREL_Debug("Return %s():\n", 0, operation);
    if (!range) {
        RelationRangePrint(nullptr);
        return;
    }
    // The interface's form: 16-bit signed bounds, many as -1.
    const ApplRelRange shownRange{static_cast<int16_t>(range->minimum), static_cast<int16_t>(range->maximum)};
    // The narrowing cast turns a bound held as 65535 into -1, which is how an open upper end shows
    // in the trace.
    RelationRangePrint(&shownRange);
}

// A new element object of no structure over the element the reference
// holds at that end; none after a report.
template <BaseElem *(*Get)(BaseRef *)>
BaseElement *end_element(BaseRelation *relation) noexcept
{
    // kernel_of has already reported a missing reference, so this path adds no second report.
    BaseRef *reference = kernel_of(relation);
    if (!reference)
        return nullptr;
    BaseElem *element = Get(reference);
    if (!element) {
        char text[300];
        // snprintf cuts a long name so that the text, with its terminator, fits the 300 bytes.
        std::snprintf(text, sizeof text, "Base relation %s", shown(BR_GetName(reference, TRUE)));
        VARNEK_REPORT(AO_NO_BASEELEM, text);
        return nullptr;
    }
    BaseElement *made = BaseElement_Create(element);
    // Get returned the element with a reference, which is given back here even when no object
    // could be made. In that case made is none and the getter adds the event.
    BE_Delete(element);
    return made;
}

// The inverse base reference with a reference: the one the base model pairs
// with this one, else the target's first reference back to this one's
// element.  None after the kernel's report.
BaseRef *inverse_of(BaseRef *reference) noexcept
{
    // The pairing knows the inverse even where the target holds several
    // references back (an element's parent and children references both lead
    // to itself): the first one back would be the wrong one there.
    if (BaseRef *paired = BR_GetInvReference(reference))
        return paired;
    // Both ends are fetched with a reference each. The fallback searches in the opposite
    // direction: for a reference from A to B it asks B for its first reference leading to A.
    BaseElem *element = BR_GetBaseElem(reference);
    BaseElem *target = BR_GetTargetBaseElem(reference);
    BaseRef *back = nullptr;
    if (!element || !target) {
        char text[300];
        std::snprintf(text, sizeof text, "Base relation %s", shown(BR_GetName(reference, TRUE)));
        VARNEK_REPORT(AO_NO_BASEELEM, text);
    } else {
        back = BE_GetBaseRefByElem(target, element);
    }
    // Either end may be missing after a partial failure, so each is tested and given back on its
    // own.
    if (element)
        BE_Delete(element);
    if (target)
        BE_Delete(target);
    return back;
}

}  // namespace

// Gives back what the object holds: the kernel reference, the binding to a structure and the
// session mark. Each field is cleared around its release so that nothing is given back twice.
void varnek::BaseRelationKind::teardown(BaseRelation *relation) noexcept
{
    // The tear-down's own calls are never refused as closed.
    varnek::QuietClosed quiet;
    if (BaseRef *kernel = relation->reference) {
        // Cleared before the delete, so a call that reaches this object meanwhile finds no kernel
        // reference rather than one that is going away.
        relation->reference = nullptr;
        BR_Delete(kernel);
    }
    // The structure unbinds the objects it keeps before it gives them back;
    // a binding left by a client is given back here.
    if (BaseStructure *structure = relation->structure) {
        // The same order as for the kernel reference: BaseStructure_Delete may tear the structure
        // down, and the object must not point to it by then.
        relation->structure = nullptr;
        BaseStructure_Delete(structure);
    }
    // Balances the hold taken in BaseRelation_Create or BaseRelation_Copy.
    varnek::session_mark_release(relation->mark);
    relation->mark = nullptr;
}

extern "C" {

// The caller keeps its own reference to the kernel object, since the new object adds one for
// itself. With no kernel object given, a fresh one is made by BR_Create. The result is bound to no
// structure yet.
VARNEK_API BaseRelation *BaseRelation_Create(BaseRef *kernel) noexcept
{
    // The type is tested before anything is allocated, so a refused object leaves nothing to give
    // back.
    if (kernel && getObjType(kernel) != OBJ_BASEREF) {
        char text[64];
        std::snprintf(text, sizeof text, "expected: BR, input: %d", static_cast<int>(getObjType(kernel)));
        VARNEK_REPORT(AO_WRONG_OBJECT, text);
        return nullptr;
    }
    BaseRelation *relation = BaseRelations::create();
    if (!relation) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return nullptr;
    }
    relation->mark = varnek::call_session_mark();
    varnek::session_mark_hold(relation->mark);
    if (kernel) {
        // This reference is the one teardown gives back with BR_Delete.
        BR_IncreaseRef(kernel);
        relation->reference = kernel;
    } else if (!(relation->reference = BR_Create(nullptr))) {
        BaseRelations::destroy(relation);
        VARNEK_EVENT();
        return nullptr;
    }
    return relation;
}

// Gives back one reference, such as the one from BaseRelation_Create, BaseRelation_Copy or
// BaseRelation_IncreaseRef. A relation kept in a structure's cache still has the cache's reference
// afterwards.
VARNEK_API ivbool BaseRelation_Delete(BaseRelation *relation) noexcept
{
    IVREL_CHECK_KIND(BaseRelations, relation, FALSE);
    return BaseRelations::release(relation);
}

VARNEK_API ivbool BaseRelation_IncreaseRef(BaseRelation *relation) noexcept
{
    VARNEK_CHECK(BaseRelations, relation, FALSE);
    BaseRelations::increase(relation);
    return TRUE;
}

VARNEK_API ivbool BaseRelation_Print(BaseRelation *relation) noexcept
{
    if (!varnek::print_check_object(relation, OBJ_API_BASERELATION, "BaseRelation", "No object, expect BaseRelation.\n",
                                    false))
        return FALSE;
    BaseRef *reference = relation->reference;
    BaseElem *from = nullptr, *to = nullptr;
    // An object without a kernel reference still prints, with empty names, instead of failing.
    const char *name = reference ? BR_GetName(reference, TRUE) : nullptr;
    const char *fromName = reference ? element_name<BR_GetBaseElem>(reference, from) : "";
    const char *toName = reference ? element_name<BR_GetTargetBaseElem>(reference, to) : "";
    IVREL_Debug("Base Relation: %s (%p) from %s to %s\n", 0, shown(name), static_cast<void *>(relation), fromName,
                toName);
    // The two elements are given back only after the print, because fromName and toName are lent
    // by them.
    if (from)
        BE_Delete(from);
    if (to)
        BE_Delete(to);
    return TRUE;
}

// The copy shares the kernel base reference with its source and takes a further reference to it;
// the kernel object is not duplicated. The structure binding is not carried over, so
// BaseRelation_GetInverse needs BaseRelation_SetBaseStructure on the copy first.
VARNEK_API BaseRelation *BaseRelation_Copy(BaseRelation *relation) noexcept
{
    VARNEK_CHECK(BaseRelations, relation, nullptr);
    BaseRelation *copy = BaseRelations::create();
    if (!copy) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return nullptr;
    }
    // The copy belongs to the source's session mark, not to the one of the current call, and holds
    // it for itself.
    copy->mark = relation->mark;
    varnek::session_mark_hold(copy->mark);
    if (relation->reference) {
        BR_IncreaseRef(relation->reference);
        copy->reference = relation->reference;
    }
    return copy;
}

// Binds the relation to a structure with a reference, or unbinds it when given none. The
// structure's cache binds each relation it makes through this call and unbinds it when the cache
// is dropped.
VARNEK_API ivbool BaseRelation_SetBaseStructure(BaseRelation *relation, BaseStructure *structure) noexcept
{
    VARNEK_CHECK_UNFRAMED(BaseRelations, relation, FALSE);
    if (structure)
        VARNEK_CHECK(BaseStructures, structure, FALSE);
    // Binding again to the same structure must not add a reference, since only one would be given
    // back later.
    if (relation->structure == structure)
        return TRUE;
    // The new structure is referenced and stored before the old one is given back. Deleting the
    // old one may tear it down, and by then this object no longer points to it.
    if (structure)
        BaseStructure_IncreaseRef(structure);
    BaseStructure *old = relation->structure;
    relation->structure = structure;
    if (old)
        BaseStructure_Delete(old);
    return TRUE;
}

// Unlike kernel_of, this adds a reference that the caller has to give back with BR_Delete. An
// object without a kernel reference yields none and makes no report.
VARNEK_API BaseRef *BaseRelation_GetAoBaseRef(BaseRelation *relation) noexcept
{
    VARNEK_CHECK_UNFRAMED(BaseRelations, relation, nullptr);
    if (relation->reference)
        BR_IncreaseRef(relation->reference);
    return relation->reference;
}

VARNEK_API char *BaseRelation_GetRelationName(BaseRelation *relation) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("BaseRelation_GetRelationName", varnek::print_as<BaseRelation_Print>, relation);
    VARNEK_CHECK(BaseRelations, relation, nullptr);
    BaseRef *reference = kernel_of(relation);
    // This file passes TRUE where it only reads the name for a message, and FALSE here, where the
    // name goes out to the client.
    char *name = reference ? BR_GetName(reference, FALSE) : nullptr;
    // Covers both ways to end up without a name: no kernel reference, already reported by
    // kernel_of, and a kernel call that returned none.
    if (!name)
        VARNEK_EVENT();
    varnek::trace_return_text("BaseRelation_GetRelationName", name);
    return name;
}

VARNEK_API char *BaseRelation_GetInverseRelationName(BaseRelation *relation) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("BaseRelation_GetInverseRelationName", varnek::print_as<BaseRelation_Print>, relation);
    VARNEK_CHECK(BaseRelations, relation, nullptr);
    BaseRef *reference = kernel_of(relation);
    // Asks the reference itself for the inverse name, so it needs neither a bound structure nor
    // the inverse relation object.
    char *name = reference ? BR_GetInvName(reference, FALSE) : nullptr;
    if (!name)
        VARNEK_EVENT();
    varnek::trace_return_text("BaseRelation_GetInverseRelationName", name);
    return name;
}

VARNEK_API RelationRange *BaseRelation_GetRelationRange(BaseRelation *relation) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("BaseRelation_GetRelationRange", varnek::print_as<BaseRelation_Print>, relation);
    VARNEK_CHECK(BaseRelations, relation, nullptr);
    BaseRef *reference = kernel_of(relation);
    // The client receives the range as the kernel gave it; the 16-bit form exists only in the
    // trace.
    RelationRange *range = reference ? BR_GetRelationRange(reference) : nullptr;
    if (!range)
        VARNEK_EVENT();
    trace_range("BaseRelation_GetRelationRange", range);
    return range;
}

VARNEK_API RelationRange *BaseRelation_GetInverseRelationRange(BaseRelation *relation) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("BaseRelation_GetInverseRelationRange", varnek::print_as<BaseRelation_Print>, relation);
    VARNEK_CHECK(BaseRelations, relation, nullptr);
    BaseRef *reference = kernel_of(relation);
    // Read from this reference and not through BaseRelation_GetInverse, so it works for an unbound
    // relation too.
    RelationRange *range = reference ? BR_GetInvRelationRange(reference) : nullptr;
    if (!range)
        VARNEK_EVENT();
    trace_range("BaseRelation_GetInverseRelationRange", range);
    return range;
}

VARNEK_API int32_t BaseRelation_GetRelationship(BaseRelation *relation) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("BaseRelation_GetRelationship", varnek::print_as<BaseRelation_Print>, relation);
    VARNEK_CHECK(BaseRelations, relation, kFailedRelationship);
    BaseRef *reference = kernel_of(relation);
    // A missing reference is turned into -1, so that it shares the one failure path with a
    // negative answer from the kernel.
    int32_t relationship = reference ? BR_GetRelationship(reference) : -1;
    if (relationship < 0) {
        VARNEK_EVENT();
        // Replaced before the trace, so the trace shows the value the client really gets: a kernel
        // answer of -1 is traced and returned as ODS_INFO_FROM.
        relationship = kFailedRelationship;
    }
    varnek::trace_return("BaseRelation_GetRelationship", relationship);
    return relationship;
}

VARNEK_API int32_t BaseRelation_GetInverseRelationship(BaseRelation *relation) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("BaseRelation_GetInverseRelationship", varnek::print_as<BaseRelation_Print>, relation);
    VARNEK_CHECK(BaseRelations, relation, kFailedRelationship);
    BaseRef *reference = kernel_of(relation);
    // The same -1 convention as in BaseRelation_GetRelationship, with the same failure code.
    int32_t relationship = reference ? BR_GetInvRelationship(reference) : -1;
    if (relationship < 0) {
        VARNEK_EVENT();
        relationship = kFailedRelationship;
    }
    varnek::trace_return("BaseRelation_GetInverseRelationship", relationship);
    return relationship;
}

VARNEK_API int32_t BaseRelation_GetRelationType(BaseRelation *relation) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("BaseRelation_GetRelationType", varnek::print_as<BaseRelation_Print>, relation);
    VARNEK_CHECK(BaseRelations, relation, kFailedRelationType);
    BaseRef *reference = kernel_of(relation);
    // Handled like the relationship getters, but a failure comes out as ODS_INFO.
    int32_t type = reference ? BR_GetType(reference) : -1;
    if (type < 0) {
        VARNEK_EVENT();
        type = kFailedRelationType;
    }
    varnek::trace_return("BaseRelation_GetRelationType", type);
    return type;
}

VARNEK_API ivbool BaseRelation_IsObligatory(BaseRelation *relation) noexcept
{
    varnek::ApiCall call;
    VARNEK_CHECK(BaseRelations, relation, FALSE);
    BaseRef *reference = kernel_of(relation);
    // FALSE stands both for an optional relation and for a missing kernel reference; only the
    // report from kernel_of tells them apart. Any other nonzero answer is brought to TRUE.
    return reference && BR_IsObligatory(reference) ? TRUE : FALSE;
}

VARNEK_API BaseElement *BaseRelation_GetElem1(BaseRelation *relation) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("BaseRelation_GetElem1", varnek::print_as<BaseRelation_Print>, relation);
    VARNEK_CHECK(BaseRelations, relation, nullptr);
    // The element the reference belongs to. Each call makes a new object that is not taken from a
    // structure's cache, so two calls give two objects, each to be given back by the client.
    BaseElement *element = end_element<BR_GetBaseElem>(relation);
    if (!element)
        VARNEK_EVENT();
    varnek::trace_return_object("BaseRelation_GetElem1", varnek::print_as<BaseElement_Print>, element);
    return element;
}

VARNEK_API BaseElement *BaseRelation_GetElem2(BaseRelation *relation) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("BaseRelation_GetElem2", varnek::print_as<BaseRelation_Print>, relation);
    VARNEK_CHECK(BaseRelations, relation, nullptr);
    // The element the reference leads to, again as a new object bound to no structure.
    BaseElement *element = end_element<BR_GetTargetBaseElem>(relation);
    if (!element)
        VARNEK_EVENT();
    varnek::trace_return_object("BaseRelation_GetElem2", varnek::print_as<BaseElement_Print>, element);
    return element;
}

// Finds the kernel's inverse reference and lets the bound structure supply the object for it.
// Repeated calls therefore give the same kept object, each time with a new reference for the
// client.
VARNEK_API BaseRelation *BaseRelation_GetInverse(BaseRelation *relation) noexcept
{
    varnek::ApiCall call;
    if (!relation) {
        VARNEK_REPORT(AO_NO_OBJECT, "baseRelation");
        return nullptr;
    }
    VARNEK_CHECK(BaseRelations, relation, nullptr);
    BaseRelation *inverse = nullptr;
    BaseStructure *structure = relation->structure;
    BaseRef *reference = kernel_of(relation);
    // Without a structure there is no cache to take the inverse from, so an unbound relation gets
    // a report here and not a free-standing object.
    if (reference && !structure) {
        VARNEK_REPORT(AO_NO_OBJECT, "BaseStructure");
    } else if (reference) {
        // The structure is held for the length of the lookup, so it stays even if the relation is
        // unbound from it meanwhile.
        BaseStructure_IncreaseRef(structure);
        if (BaseRef *back = inverse_of(reference)) {
            inverse = BaseStructure_GetRelationByIvrelBaseRef(structure, back);
            // The object found or made holds its own kernel reference, so the one from inverse_of
            // is given back whether or not the lookup succeeded.
            BR_Delete(back);
        }
        BaseStructure_Delete(structure);
    }
    if (!inverse)
        VARNEK_EVENT();
    return inverse;
}

}  // extern "C"
