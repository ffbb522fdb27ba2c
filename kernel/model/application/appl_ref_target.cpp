// Application references: resolving the target of a reference (base
// reference, relation type, relationship and ranges), pairing it with its
// inverse at the target, entering it into the element lists and creating a
// missing inverse.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_set>
#include <utility>
#include <vector>

#include "model/application/appl_ref.h"
#include "objects/held.h"
#include "objects/object_check.h"
#include "objects/report.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_appl_ref.h"
#include "ivrel_base_elements.h"
#include "ivrel_base_model.h"
#include "ivrel_datatypes.h"
#include "ivrel_env.h"
#include "ivrel_error.h"
#include "ivrel_object.h"
#include "ivrel_object_list.h"
#include "ivrel_string.h"
#include "ivrel_trace.h"

using namespace ivrel;

namespace {

constexpr const char *kMissing = "Application reference";
constexpr const char *kMissingShort = "ApplRef";
constexpr const char *kWrongE = "Expected: AR, input: %d";

const char *text_or_empty(const char *text) { return text ? text : ""; }

const char *element_name(ApplElem *element) { return element ? text_or_empty(AE_GetName(element, TRUE)) : ""; }

const char *attr_name(ApplAttr *attr) { return attr ? text_or_empty(AA_GetName(attr, TRUE)) : ""; }

int32_t base_id(BaseElem *base) { return base ? BE_GetId(base) : -1; }

bool is_one_id(DataType type) { return type == DT_LONG || type == DT_LONGLONG; }

bool is_id_sequence(DataType type) { return type == DS_LONG || type == DS_LONGLONG; }

bool same_text(const char *a, const char *b) { return a && b && strcmp(a, b) == 0; }

// The element of the reference's attribute, with a reference; none without
// either.
ApplElem *holding_element(const ApplRef *ref) { return ref->attr ? AA_GetApplElem(ref->attr) : nullptr; }

// Replaces a counted base reference; the new one is taken over as it is (the
// caller's reference).
void replace_base(ApplRef *ref, BaseRef *taken)
{
    BaseRef *old = ref->baseRef;
    ref->baseRef = taken;
    if (old)
        releaseRef(old);
}

// The stored copy of a text in place of the old one; false with AO_NO_MEMORY.
bool store_copy(char *&field, const char *text, const char *routine)
{
    char *copy = nullptr;
    if (text && *text && !(copy = strclone(text))) {
        IVREL_REPORT(AO_NO_MEMORY, routine);
        return false;
    }
    free(field);
    field = copy;
    return true;
}

// An INFO relation whose relationship and range come from the attribute's
// data type: one id points to the target, a sequence of ids is pointed at.
void info_from_data_type(ApplRef *ref)
{
    ref->relationType = kArInfo;
    if (!ref->attr)
        return;
    const DataType type = AA_GetDataType(ref->attr);
    if (type == DT_UNKNOWN)
        return;
    if (ref->range.minimum == kArNotSet)
        ref->range.minimum = AA_IsObligatory(ref->attr) ? 1 : 0;
    if (is_one_id(type)) {
        ref->range.maximum = 1;
        ref->relationship = kArInfoTo;
    } else if (is_id_sequence(type)) {
        ref->range.maximum = kArMany;
        ref->relationship = kArInfoFrom;
    } else {
        char text[96];
        snprintf(text, sizeof text, "Datatype %.60s", text_or_empty(AA_GetDataTypeName(ref->attr)));
        IVREL_REPORT(AO_NOT_IMPLEMENTED, text);
    }
}

// The base reference's inverse, with a reference; none without either.
BaseRef *base_inverse(BaseRef *baseRef) { return baseRef ? BR_GetInvReference(baseRef) : nullptr; }

// The reference turns to the other side of its base relation: the inverse
// range becomes the base range (when asked) and the base reference its
// inverse.  Nothing without an inverse.
void turn_to_inverse(ApplRef *ref, bool takeRange)
{
    BaseRef *inverse = base_inverse(ref->baseRef);
    if (!inverse)
        return;
    if (takeRange)
        if (const RelationRange *range = BR_GetRelationRange(ref->baseRef))
            ref->invRange = *range;
    replace_base(ref, inverse);
}

void trace_removed_base(ApplRef *giver, ApplElem *element)
{
    if (GetDebugLevel() >= 11)
        IVREL_Debug("Remove base relation %s from attribute %s at element %s.\n", 0,
                    text_or_empty(giver->baseRef ? BR_GetName(giver->baseRef, TRUE) : nullptr),
                    text_or_empty(giver->targetName), element_name(element));
}

// Gives up the base reference for an INFO_TO relation.
void give_up_for_info(ApplRef *giver, ApplElem *element)
{
    trace_removed_base(giver, element);
    replace_base(giver, nullptr);
    giver->relationType = kArInfo;
    giver->relationship = kArInfoTo;
}

// Of two FATHER references of one element sharing one base reference, the one
// the model's shape marks gives it up.
void resolve_father_conflict(ApplRef *ref, ApplElem *element, ApplElem *target)
{
    ObjectList *refs = AE_ListReferences(element);
    const int32_t count = ObjectListGetCount(refs);
    for (int32_t i = 0; i < count && ref->baseRef; ++i) {
        auto *other = static_cast<ApplRef *>(ObjectListGet(refs, i));
        if (!other)
            continue;
        if (other != ref && other->baseRef == ref->baseRef) {
            const bool refDerived = (ref->flags & kArBaseDerived) != 0;
            const bool otherDerived = (other->flags & kArBaseDerived) != 0;
            if (!refDerived && !otherDerived && other->target) {
                const int32_t b1 = AE_GetBeId(other->target);
                const int32_t b2 = AE_GetBeId(target);
                static constexpr std::pair<int32_t, int32_t> kShapes[] = {
                    {BE_ID_AoTest, BE_ID_AoSubTest},
                    {BE_ID_AoUnitUnderTest, BE_ID_AoUnitUnderTestPart},
                    {BE_ID_AoTestEquipment, BE_ID_AoTestEquipmentPart},
                    {BE_ID_AoTestSequence, BE_ID_AoTestSequencePart}};
                for (const auto &[father, child] : kShapes) {
                    if (b1 == father && b2 == child) {
                        give_up_for_info(other, element);
                        break;
                    }
                    if (b1 == child && b2 == father) {
                        give_up_for_info(ref, element);
                        break;
                    }
                }
            } else if (refDerived && !otherDerived) {
                trace_removed_base(ref, element);
                replace_base(ref, nullptr);
                ref->flags &= ~kArBaseDerived;
            }
        }
        releaseRef(other);
    }
    ObjectListDelete(refs);
}

// The element a reference leads to, with a reference: the stored target,
// else the element of the stored target name or, without one, of the stored
// target id in the environment of the element that holds it.
ApplElem *reached_element(ApplRef *ref, Environment *env)
{
    if (ref->target) {
        increaseRef(ref->target);
        return ref->target;
    }
    if (!env)
        return nullptr;
    if (ref->targetName)
        return ENV_GetApplElemByName(env, ref->targetName);
    return ref->targetId != 0 ? ENV_GetApplElemById(env, ref->targetId) : nullptr;
}

using ivrel::Held;

struct HeldList {
    ObjectList *list;
    ~HeldList() { ObjectListDelete(list); }
};

// Whether an element of base id `wanted` is reached from `start` through
// references (other than `skip`) and elements of base id `through`, never
// through `excluded`.  Every element is visited once, so the search stays
// linear in the size of the model.  False with AO_NO_MEMORY when the
// bookkeeping cannot be made.
bool reaches_base(ApplElem *start, ApplElem *excluded, ApplRef *skip, int32_t wanted, int32_t through)
{
    std::vector<ApplElem *> pending;  // each with a reference
    bool found = false;
    try {
        std::unordered_set<const ApplElem *> visited{excluded, start};
        pending.reserve(16);
        increaseRef(start);
        pending.push_back(start);
        while (!pending.empty() && !found) {
            Held at(pending.back());
            pending.pop_back();
            auto *element = static_cast<ApplElem *>(at.object);
            Held env(AE_GetEnvironment(element));
            HeldList refs{AE_ListReferences(element)};
            const int32_t count = ObjectListGetCount(refs.list);
            for (int32_t i = 0; i < count && !found; ++i) {
                Held r(ObjectListGet(refs.list, i));
                if (!r.object || r.object == skip)
                    continue;
                Held y(reached_element(static_cast<ApplRef *>(r.object), static_cast<Environment *>(env.object)));
                auto *next = static_cast<ApplElem *>(y.object);
                if (!next)
                    continue;
                const int32_t id = AE_GetBeId(next);
                if (id == wanted) {
                    found = true;
                } else if (next != element && id == through && visited.insert(next).second) {
                    pending.push_back(next);
                    y.object = nullptr;  // the pending list holds it now
                }
            }
        }
    } catch (const std::bad_alloc &) {
        IVREL_REPORT(AO_NO_MEMORY, "path list");
        found = false;
    }
    for (ApplElem *left : pending)
        releaseRef(left);
    return found;
}

// A FATHER_CHILD relation between two elements of one base element: the
// shape of the model around them picks the side.
void decide_same_base(ApplRef *ref, ApplElem *element, ApplElem *target, int32_t elementBaseId)
{
    int32_t wanted;
    switch (elementBaseId) {
    case BE_ID_AoAny: wanted = BE_ID_AoEnvironment; break;
    case BE_ID_AoSubTest: wanted = BE_ID_AoTest; break;
    case BE_ID_AoUnitUnderTestPart: wanted = BE_ID_AoUnitUnderTest; break;
    case BE_ID_AoTestEquipmentPart: wanted = BE_ID_AoTestEquipment; break;
    default: return;
    }
    const bool r1 = reaches_base(target, element, ref, wanted, elementBaseId);
    const bool r2 = reaches_base(element, target, ref, wanted, elementBaseId);
    const int32_t relationship = BR_GetRelationship(ref->baseRef);
    if (r2 && !r1) {
        if (relationship == kArFather)
            turn_to_inverse(ref, true);
    } else if (r1 && r2) {
        replace_base(ref, nullptr);
        info_from_data_type(ref);
    } else if (r1) {
        if (relationship == kArChild)
            turn_to_inverse(ref, false);
    }
}

// The target's reference that a reference names as its inverse, looked up
// once while one target is resolved: deriving the relation and pairing the
// inverse ask for the same reference, and nothing between them changes the
// target's references or the inverse name.
class InverseLookup {
public:
    InverseLookup(ApplElem *element, ApplElem *target) : element_(element), target_(target) {}
    ~InverseLookup()
    {
        if (found_)
            releaseRef(found_);
    }
    InverseLookup(const InverseLookup &) = delete;
    InverseLookup &operator=(const InverseLookup &) = delete;

    // The reference named `name`, with a reference of the caller's; none
    // without one.
    ApplRef *get(const char *name)
    {
        if (!looked_ || name != name_) {
            if (found_)
                releaseRef(found_);
            found_ = AE_GetApplRefByRefToElemWithName(target_, element_, name);
            name_ = name;
            looked_ = true;
        }
        if (found_)
            increaseRef(found_);
        return found_;
    }

private:
    ApplElem *element_;
    ApplElem *target_;
    const char *name_ = nullptr;
    ApplRef *found_ = nullptr;
    bool looked_ = false;
};

// The many-side rule: of a pair, a side whose maximum (signed 16 bits) is
// negative (many or not set) becomes virtual when the other's is not.
void apply_many_side(ApplRef *ref, uint16_t ownMax, ApplRef *other, uint16_t otherMax)
{
    if (!ref->attr || !other->attr || AA_IsVirtual(ref->attr) || AA_IsVirtual(other->attr))
        return;
    const int16_t own = static_cast<int16_t>(ownMax);
    const int16_t theirs = static_cast<int16_t>(otherMax);
    ApplAttr *real = nullptr;
    ApplAttr *made = nullptr;
    if (own >= 0 && theirs < 0) {
        made = other->attr;
        real = ref->attr;
    } else if (own < 0 && theirs >= 0) {
        made = ref->attr;
        real = other->attr;
    } else {
        return;
    }
    AA_SetVirtual(made, TRUE);
    AA_SetVirtual(real, FALSE);
    if (GetDebugLevel() >= 14) {
        ApplElem *madeElement = AA_GetApplElem(made);
        ApplElem *realElement = AA_GetApplElem(real);
        IVREL_Debug("Set reference %s of %s at element %s to virtual\n", 0, attr_name(made), element_name(madeElement),
                    element_name(realElement));
        if (madeElement)
            releaseRef(madeElement);
        if (realElement)
            releaseRef(realElement);
    }
}

// Two references without base reference become each other's inverse: the
// many-side rule, the ranges crosswise, and INFO_REL for an N:M INFO pair.
void pair_without_base(ApplRef *ref, ApplRef *other)
{
    const RelationRange *own = AR_GetRelationRange(ref);
    const RelationRange *theirs = AR_GetRelationRange(other);
    if (!own || !theirs)
        return;
    const RelationRange ownCopy = *own;
    const RelationRange theirCopy = *theirs;
    apply_many_side(ref, ownCopy.maximum, other, theirCopy.maximum);
    AR_SetInvRelationRange(ref, &theirCopy);
    AR_SetInvRelationRange(other, &ownCopy);
    if (AR_GetRelationType(ref) == kArInfo && ref->range.maximum == kArMany && other->range.maximum == kArMany) {
        ref->relationship = kArInfoRel;
        other->relationship = kArInfoRel;
    }
}

// The many-side rule on the maxima of two base references' ranges.
void pair_by_base(ApplRef *ref, ApplRef *other)
{
    const RelationRange *own = BR_GetRelationRange(ref->baseRef);
    const RelationRange *theirs = BR_GetRelationRange(other->baseRef);
    if (own && theirs)
        apply_many_side(ref, own->maximum, other, theirs->maximum);
}

// Each side names the other as its inverse.
void name_each_other(ApplRef *ref, ApplRef *other)
{
    store_copy(other->invName, AA_GetName(ref->attr, TRUE), "AR_SetTargetApplElem");
    if (other->attr)
        store_copy(ref->invName, AA_GetName(other->attr, TRUE), "AR_SetTargetApplElem");
}

// Pairs the reference with its inverse at the target.
void check_inverse(ApplRef *ref, ApplElem *target, InverseLookup *lookup)
{
    if (GetDebugLevel() >= 10) {
        if (!ref->attr)
            IVREL_Debug("Check for inverse reference at %s\n", 0, element_name(target));
        else
            IVREL_Debug("Check attrubute %s for inverse reference at %s\n", 0, attr_name(ref->attr),
                        element_name(target));
    }
    ApplElem *element = holding_element(ref);
    if (!element)
        return;
    if (ref->baseRef) {
        BaseElem *own = AE_GetBaseElem(element);
        BaseElem *theirs = AE_GetBaseElem(target);
        if (own && theirs && own != theirs) {
            BaseRef *found = BE_FindReference(own, theirs);
            if (found && found != ref->baseRef)
                replace_base(ref, found);
            else if (found)
                releaseRef(found);
        }
        if (own)
            releaseRef(own);
        if (theirs)
            releaseRef(theirs);
    }
    if (ref->invName) {
        ApplRef *inverse =
            lookup ? lookup->get(ref->invName) : AE_GetApplRefByRefToElemWithName(target, element, ref->invName);
        if (!inverse) {
            free(ref->invName);
            ref->invName = nullptr;
        } else {
            if (!ref->baseRef) {
                pair_without_base(ref, inverse);
            } else if (BaseRef *baseInverse = base_inverse(ref->baseRef)) {
                if (inverse->baseRef && BR_CompareName(inverse->baseRef, BR_GetName(baseInverse, TRUE), 1) == 0)
                    pair_by_base(ref, inverse);
                releaseRef(baseInverse);
            }
            releaseRef(inverse);
        }
    }
    if (!ref->invName) {
        const char *ownName = AA_GetName(ref->attr, TRUE);
        if (!ref->baseRef) {
            if (GetDebugLevel() >= 10)
                IVREL_Debug("There is no inverse reference available for %s of %s at element %s try to find one\n", 0,
                            text_or_empty(ownName), element_name(element), element_name(target));
            Environment *env = AE_GetEnvironment(target);
            if (env && ENV_GetGuessForRelation(env)) {
                ObjectList *refs = AE_ListReferences(target);
                const int32_t count = ObjectListGetCount(refs);
                bool done = false;
                for (int32_t i = 0; i < count && !done; ++i) {
                    auto *other = static_cast<ApplRef *>(ObjectListGet(refs, i));
                    if (!other)
                        continue;
                    if (other != ref && !other->baseRef) {
                        if (GetDebugLevel() >= 14)
                            IVREL_Debug("Check reference attribute %s\n", 0, text_or_empty(other->name));
                        if (other->target == element && (!other->invName || same_text(other->invName, ownName))) {
                            pair_without_base(ref, other);
                            name_each_other(ref, other);
                            done = true;
                        }
                    }
                    releaseRef(other);
                }
                ObjectListDelete(refs);
            }
            if (env)
                releaseRef(env);
        } else if (BaseRef *baseInverse = base_inverse(ref->baseRef)) {
            const char *inverseName = BR_GetName(baseInverse, TRUE);
            if (GetDebugLevel() >= 14)
                IVREL_Debug("Search for inverse base reference of %s with name %s\n", 0,
                            text_or_empty(BR_GetName(ref->baseRef, TRUE)), text_or_empty(inverseName));
            ObjectList *refs = AE_ListReferences(target);
            const int32_t count = ObjectListGetCount(refs);
            for (int32_t i = 0; i < count; ++i) {
                auto *other = static_cast<ApplRef *>(ObjectListGet(refs, i));
                if (!other)
                    continue;
                if (GetDebugLevel() >= 14)
                    IVREL_Debug("Check attribute %s with base reference %s\n", 0, attr_name(other->attr),
                                text_or_empty(other->baseRef ? BR_GetName(other->baseRef, TRUE) : nullptr));
                if (other->baseRef && inverseName && BR_CompareName(other->baseRef, inverseName, 1) == 0) {
                    pair_by_base(ref, other);
                    name_each_other(ref, other);
                }
                releaseRef(other);
            }
            ObjectListDelete(refs);
            releaseRef(baseInverse);
        }
    }
    releaseRef(element);
}

// The base reference from the inverse side: the inverse of the base
// reference of the target's reference that belongs to this one.
void base_from_inverse_side(ApplRef *ref, ApplElem *target, InverseLookup &lookup)
{
    if (!ref->name || !*ref->name)
        return;
    ApplRef *other =
        ref->invName && *ref->invName ? lookup.get(ref->invName) : AE_GetApplRefByName(target, ref->name, 0);
    if (!other)
        return;
    if (other->baseRef)
        if (BaseRef *inverse = BR_GetInvReference(other->baseRef))
            replace_base(ref, inverse);
    releaseRef(other);
}

// The inverse range from the target's references that point back to the
// element, else from the base reference.
void fill_inverse_range(ApplRef *ref, ApplElem *element, ApplElem *target)
{
    const char *name = AE_GetName(element, TRUE);
    if (ref->invRange.minimum != kArNotSet || !name)
        return;
    struct Search {
        ApplRef *ref;
        const char *name;
        int32_t id;
    } search{ref, name, AE_GetId(element)};
    visit_references(
        target,
        [](ApplRef *other, void *argument) {
            const auto *s = static_cast<Search *>(argument);
            if (other->target &&
                (other->targetName ? strcmp(other->targetName, s->name) == 0 : other->targetId == s->id))
                s->ref->invRange = other->range;
        },
        &search);
    if (ref->invRange.minimum == kArNotSet && ref->baseRef)
        if (const RelationRange *range = BR_GetInvRelationRange(ref->baseRef))
            ref->invRange = *range;
}

// Derives the base reference, relation type, relationship and ranges.
void derive_relation(ApplRef *ref, ApplElem *element, ApplElem *target, InverseLookup &lookup)
{
    BaseElem *own = AE_GetBaseElem(element);
    BaseElem *theirs = AE_GetBaseElem(target);
    if (own && theirs) {
        // A sub-test referring to one test or sub-test is a test.
        const DataType type = AA_GetDataType(ref->attr);
        if (target != element && !AA_IsVirtual(ref->attr) && is_one_id(type) && base_id(own) == BE_ID_AoTest &&
            (base_id(theirs) == BE_ID_AoTest || base_id(theirs) == BE_ID_AoSubTest)) {
            if (BaseElem *test = BE_GetBaseElemById(own, BE_ID_AoSubTest)) {
                AE_SetBaseElem(element, test);
                releaseRef(own);
                own = test;
            } else {
                IVREL_REPORT(AO_NOT_FOUND, "Base element SubTest");
            }
        }
        base_from_inverse_side(ref, target, lookup);
        if (!ref->baseRef) {
            Environment *env = AE_GetEnvironment(element);
            // Without an environment the option's default (on) holds.
            if (!env || ENV_GetSearchForRelation(env))
                replace_base(ref, BE_FindReference(own, theirs));
            if (env)
                releaseRef(env);
            if (ref->baseRef && BR_GetType(ref->baseRef) == kArFatherChild &&
                BR_GetRelationship(ref->baseRef) == kArFather)
                resolve_father_conflict(ref, element, target);
            if (!ref->baseRef) {
                info_from_data_type(ref);
            } else if (target == element) {
                if (BR_GetType(ref->baseRef) == kArFatherChild && BR_GetRelationship(ref->baseRef) == kArChild)
                    turn_to_inverse(ref, true);
            } else if (BR_GetType(ref->baseRef) == kArFatherChild && own == theirs) {
                decide_same_base(ref, element, target, base_id(own));
            }
        }
        if (ref->baseRef && ref->range.minimum == kArNotSet)
            if (const RelationRange *range = BR_GetRelationRange(ref->baseRef))
                ref->range = *range;
    }
    if (own)
        releaseRef(own);
    if (theirs)
        releaseRef(theirs);
    fill_inverse_range(ref, element, target);
}

}  // namespace

void ivrel::resolve_target(ApplRef *ref, ApplElem *target) noexcept
{
    ApplElem *element = holding_element(ref);
    if (!element) {
        if (!ref->baseRef) {
            ref->relationType = -1;
            ref->flags |= kArBaseDerived;
        }
        check_inverse(ref, target, nullptr);
        return;
    }
    {
        InverseLookup lookup(element, target);
        if (!ref->baseRef) {
            ref->relationType = -1;
            ref->flags |= kArBaseDerived;
            derive_relation(ref, element, target, lookup);
        }
        check_inverse(ref, target, &lookup);
    }
    releaseRef(element);
}

#define AR_CHECK_E(ref, failure) IVREL_CHECK_OBJ_FMT(ref, OBJ_APPLREF, kMissing, kWrongE, failure)
#define AR_CHECK_R(ref, failure) IVREL_CHECK_OBJ(ref, OBJ_APPLREF, kMissingShort, "AR", failure)

extern "C" IVREL_API ivbool AR_UpdateApplElems(ApplRef *ref, ApplElem *target, ApplElem *element) noexcept
{
    AR_CHECK_E(ref, FALSE);
    if (!target || !element) {
        IVREL_REPORT(AO_WRONG_ARGUMENTS, "AR_UpdateApplElems");
        return FALSE;
    }
    if (ref->flags & kArEntered)
        return FALSE;
    const char *from = element_name(element);
    const char *to = element_name(target);
    const bool trace = GetDebugLevel() >= 10;
    // Each relation enters two lists; when the second cannot take it, the
    // first gives it back, so that the lists (which the elements count as
    // references held back to them) stay paired and a later call can retry.
    auto enter = [](ivbool (*add1)(ApplElem *, ApplElem *), ivbool (*remove1)(ApplElem *, ApplElem *), ApplElem *a1,
                    ApplElem *b1, ivbool (*add2)(ApplElem *, ApplElem *), ApplElem *a2, ApplElem *b2) -> ivbool {
        if (!add1(a1, b1))
            return FALSE;
        if (add2(a2, b2))
            return TRUE;
        remove1(a1, b1);
        return FALSE;
    };
    auto addReference = [](ApplElem *a, ApplElem *b) { return AE_AddReference(a, b); };
    auto removeReference = [](ApplElem *a, ApplElem *b) { return AE_RemoveReference(a, b); };
    // Both elements are held meanwhile: an element counts the entries of its
    // lists as references back to it, so between the two steps (and while a
    // failed step gives back what it took) it must not be given up.
    increaseRef(element);
    increaseRef(target);
    ivbool result = TRUE;
    const int32_t relationship = AR_GetRelationship(ref);
    switch (relationship) {
    case kArFather:
        if (trace)
            IVREL_Debug("%s to father %s\n", 0, from, to);
        result = enter(AE_AddSuccessor, AE_RemoveSuccessor, target, element, AE_AddPredecessor, element, target);
        break;
    case kArChild:
        if (trace)
            IVREL_Debug("%s to child %s\n", 0, from, to);
        result = enter(AE_AddSuccessor, AE_RemoveSuccessor, element, target, AE_AddPredecessor, target, element);
        break;
    case kArInfoTo:
        if (trace)
            IVREL_Debug("%s to info %s\n", 0, from, to);
        result = enter(AE_AddSuccessor, AE_RemoveSuccessor, element, target, addReference, target, element);
        break;
    case kArInfoFrom:
    case kArInfoRel:
        if (trace)
            IVREL_Debug(relationship == kArInfoRel ? "%s info %s\n" : "%s from info %s\n", 0, from, to);
        result = enter(addReference, removeReference, element, target, AE_AddPredecessor, target, element);
        break;
    default: {
        if (trace)
            IVREL_Debug("%s unknown %s\n", 0, from, to);
        char text[160];
        snprintf(text, sizeof text, "from %.70s to %.70s", from, to);
        IVREL_REPORT(AO_INVALID_RELATION, text);
        break;
    }
    }
    releaseRef(target);
    releaseRef(element);
    if (!result)
        return FALSE;
    ref->flags |= kArEntered;
    return result;
}

extern "C" IVREL_API ApplRef *AR_CreateInvReference(ApplRef *ref) noexcept
{
    AR_CHECK_R(ref, nullptr);
    ApplElem *element = holding_element(ref);
    ApplElem *target = ref->target;
    if (!element || !target) {
        if (element)
            releaseRef(element);
        IVREL_EVENT();
        return nullptr;
    }
    ApplRef *result = nullptr;
    if (ref->invName) {
        result = AE_GetApplRefByRefToElemWithName(target, element, ref->invName);
    } else {
        ObjectList *refs = AE_ListReferences(target);
        const int32_t count = ObjectListGetCount(refs);
        for (int32_t i = 0; i < count && !result; ++i) {
            auto *other = static_cast<ApplRef *>(ObjectListGet(refs, i));
            if (!other)
                continue;
            if (other->target == element) {
                result = other;
                store_copy(ref->invName, attr_name(other->attr), "AR_CreateInvReference");
            } else {
                releaseRef(other);
            }
        }
        ObjectListDelete(refs);
        if (!result) {
            if (!ref->invName) {
                char name[31];
                snprintf(name, sizeof name, "inv_%s_%s", element_name(element), attr_name(ref->attr));
                store_copy(ref->invName, name, "AR_CreateInvReference");
            }
            result = AR_Create(ref->name, AE_GetName(element, TRUE));
            if (result && ref->invName) {
                bool made = AR_SetTargetApplElem(result, element) != FALSE;
                if (made) {
                    if (!ref->baseRef) {
                        result->relationType = ref->relationType;
                        result->relationship = AR_GetInvRelationship(ref);
                    } else if (BaseRef *inverse = BR_GetInvReference(ref->baseRef)) {
                        replace_base(result, inverse);
                    }
                    result->range = {0, kArMany};
                    ApplAttr *attr = AA_Create(ref->invName, nullptr);
                    made = attr && AA_SetDataType(attr, DataTypeToDataTypeSequence(AE_GetIdDataType(element))) &&
                           AA_SetVirtual(attr, TRUE) && AA_SetReference(attr, result) &&
                           AE_AddAttribute(target, attr, TRUE);
                    if (attr)
                        releaseRef(attr);
                }
                if (!made) {
                    releaseRef(result);
                    result = nullptr;
                }
            } else if (result) {
                releaseRef(result);
                result = nullptr;
            }
        }
    }
    releaseRef(element);
    if (!result)
        IVREL_EVENT();
    return result;
}
