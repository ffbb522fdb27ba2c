// Application references: the relation part of a reference attribute, with
// its target, relation type, relationship, ranges, base reference and
// inverse, and the lookups of its target and inverse reference.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "model/application/appl_ref.h"
#include "objects/kind.h"
#include "objects/kind_ops.h"
#include "model/application/model_generation.h"
#include "objects/object_check.h"
#include "objects/report.h"
#include "ivrel_access_control.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_appl_ref.h"
#include "ivrel_base_model.h"
#include "ivrel_datatypes.h"
#include "ivrel_env.h"
#include "ivrel_error.h"
#include "ivrel_object.h"
#include "ivrel_object_list.h"
#include "ivrel_string.h"
#include "ivrel_trace.h"

namespace {

constexpr const char *kMissing = "Application reference";
constexpr const char *kMissingShort = "ApplRef";
constexpr const char *kWrongE = "Expected: AR, input: %d";

// Read as signed 16-bit numbers, kNotSet is -2 and kMany is -1, so both lie below 0 where admits
// compares minima and where append_range prints them.
constexpr uint16_t kNotSet = 0xFFFE;
constexpr uint16_t kMany = 0xFFFF;

// Separate bits of ApplRef::flags. AR_Create sets kSelected alone, and AR_Copy carries the other
// three over from its source.
constexpr uint32_t kObligatory = 0x1;
constexpr uint32_t kInverseSide = 0x2;
constexpr uint32_t kSelected = 0x10;
constexpr uint32_t kInitialRights = 0x20;

constexpr int32_t kFather = 0;
constexpr int32_t kChild = 1;
constexpr int32_t kInfoTo = 2;
constexpr int32_t kInfoFrom = 3;
constexpr int32_t kInfoRel = 4;
constexpr int32_t kSupertype = 5;
constexpr int32_t kSubtype = 6;

// The result of the last destruction's removal from its target's list, for
// AR_Delete; set at the very end of the teardown, after any nested release.
thread_local bool t_removed = true;

struct ApplRefKind {
    using Record = ApplRef;
    using Operations = ivrel::Operations<AR_Copy, AR_Delete, AR_Print, AR_IncreaseRef>;
    static constexpr uint32_t type = OBJ_APPLREF;
    static constexpr const char *shortWord = "AR";
    static constexpr const char *missing = kMissing;

    // The target's referencing objects hold one reference back to it.
    static int32_t internal_references(ApplRef *ref) noexcept { return ref->target ? 1 : 0; }

    // Each pointer is cleared before its object is given back, so code reached from that release
    // finds an empty field and not an object on its way out.
    static void teardown(ApplRef *ref) noexcept
    {
        // Stays true without a target: there was no list to leave, and AR_Delete then answers
        // TRUE.
        bool removed = true;
        if (ApplElem *target = ref->target) {
            // Cleared first: the list's reference given back below no longer
            // counts as internal.
            ref->target = nullptr;
            // The target is alive here because the count the field held is given back one line
            // later. The result waits in a local, as the releases below may tear down another
            // reference and overwrite t_removed.
            removed = AE_RemoveReference(target, ref) != FALSE;
            releaseRef(target);
        }
        if (ApplAttr *attr = ref->attr) {
            ref->attr = nullptr;
            releaseRef(attr);
        }
        if (BaseRef *baseRef = ref->baseRef) {
            ref->baseRef = nullptr;
            releaseRef(baseRef);
        }
        if (AccessControlList *acl = ref->acl) {
            ref->acl = nullptr;
            releaseRef(acl);
        }
        // The names last: the steps above may compare or trace them.
        free(ref->invName);
        free(ref->targetName);
        free(ref->name);
        ref->invName = ref->targetName = ref->name = nullptr;
        t_removed = removed;
    }
};
using ApplRefs = ivrel::Kind<ApplRefKind>;

ApplRef *ref_of(void *object) { return static_cast<ApplRef *>(object); }

// The name comes back shared and must not be freed. The attribute and the target come with a
// reference, which the user of the table has to give back.
constexpr ivrel::KindOps kApplRefOps{
    .type = OBJ_APPLREF,
    .name = [](void *ref) noexcept -> const char * { return AR_GetName(ref_of(ref), TRUE); },
    .compare_name = [](void *ref, const char *key,
                       int32_t mode) noexcept { return AR_CompareName(ref_of(ref), key, mode); },
    .attribute = [](void *ref) noexcept -> void * { return AR_GetApplAttr(ref_of(ref)); },
    .target = [](void *ref) noexcept -> void * { return AR_GetTargetApplElem(ref_of(ref)); },
};

// One bound is enough: {kNotSet, 1} counts as set, and AR_GetRelationRange then answers with the
// reference's own range instead of the base one.
bool is_set(const RelationRange &range) { return range.minimum != kNotSet || range.maximum != kNotSet; }

// A range admits a narrower one: its minimum no larger (as signed 16-bit
// numbers) and its maximum many or the same.
bool admits(const RelationRange &outer, const RelationRange &inner)
{
    // {0, kMany} admits {1, 1}, since 0 <= 1 and the outer maximum is many. {0, 1} refuses {0,
    // kMany}, as the maxima differ, and {1, 1} refuses {0, 1}, as 1 <= 0 fails. An inner minimum
    // of kNotSet reads as -2, so an outer minimum of 0 refuses it.
    return static_cast<int16_t>(outer.minimum) <= static_cast<int16_t>(inner.minimum) &&
           (outer.maximum == kMany || outer.maximum == inner.maximum);
}

// A copy of the text in the field in place of the old one; a missing or
// empty text leaves none.  False with AO_NO_MEMORY, the field then none.
bool store_text(char *&field, const char *text, const char *routine)
{
    free(field);
    field = nullptr;
    if (!text || !*text)
        return true;
    if (!(field = strclone(text))) {
        IVREL_REPORT(AO_NO_MEMORY, routine);
        return false;
    }
    return true;
}

// The text itself (share) or a copy the caller frees; none stays none.
char *handed_text(char *text, ivbool share, const char *routine)
{
    // A shared text stays property of the reference and ends with the next change of that field.
    // Without share, nullptr means either no text or no memory, and the second case alone is
    // reported.
    if (!text || share)
        return text;
    char *copy = strclone(text);
    if (!copy)
        IVREL_REPORT(AO_NO_MEMORY, routine);
    return copy;
}

// Stores a counted object in the field: the new one is taken before the old
// one is given back.
template <typename T>
void store_counted(T *&field, T *object)
{
    // Storing the object that is already in the field takes its count up and then down again. The
    // other order could free it at the release when the field held the last count.
    if (object)
        increaseRef(object);
    T *old = field;
    field = object;
    if (old)
        releaseRef(old);
}

// The element of the reference's attribute, with a reference; none without
// either.
ApplElem *holding_element(const ApplRef *ref) { return ref->attr ? AA_GetApplElem(ref->attr) : nullptr; }

// The element of the stored target id (when not 0), else of the stored
// target name, in the environment of the attribute's element, with a
// reference; none without attribute, element or environment.
ApplElem *element_in_environment(const ApplRef *ref)
{
    ApplElem *found = nullptr;
    if (ApplElem *element = holding_element(ref)) {
        if (Environment *env = AE_GetEnvironment(element)) {
            // The id decides alone when it is not 0: a reference with id 7 and a target name looks
            // up 7, and a miss does not fall back to the name.
            found = ref->targetId != 0 ? ENV_GetApplElemById(env, ref->targetId)
                                       : ENV_GetApplElemByName(env, ref->targetName);
            releaseRef(env);
        }
        releaseRef(element);
    }
    return found;
}

// The name a refused change reports: the attribute's, else the relation name.
std::string refusal_name(ApplRef *ref)
{
    const char *name = ref->attr ? AA_GetName(ref->attr, TRUE) : nullptr;
    if (!name)
        name = ref->name;
    return name ? name : "";
}

void report_base_relation(ApplRef *ref) { IVREL_REPORT(AO_HAS_BASE_RELATION, refusal_name(ref).c_str()); }

// The attribute's data type for one id or a sequence of ids of the element:
// false when the element has no id data type (nothing set).
ivbool fit_data_type(ApplAttr *attr, ApplElem *element, bool many)
{
    // An unknown id data type gives TRUE and leaves the attribute's type as it is, so
    // AR_SetBaseRef and AR_SetRelationRange still succeed for such an element.
    const DataType idType = AE_GetIdDataType(element);
    if (idType == DT_UNKNOWN)
        return TRUE;
    return AA_SetDataType(attr, many ? DataTypeToDataTypeSequence(idType) : idType);
}

// Two missing texts are not the same text. The choice among candidates in AR_GetInvReference rests
// on this: a missing name there never counts as a match.
bool same_text(const char *a, const char *b) { return a && b && strcmp(a, b) == 0; }

// Only the first four relationships have a label. kInfoRel, kSupertype and kSubtype print as
// "<unknown>", just like the failure value -1.
const char *relationship_label(int32_t relationship)
{
    switch (relationship) {
    case kFather: return "father";
    case kChild: return "child";
    case kInfoTo: return "info to";
    case kInfoFrom: return "info from";
    default: return "<unknown>";
    }
}

// {0, kMany} becomes "[0:MANY]". Bounds go through int16_t, so a range that was not set, twice
// 0xFFFE, becomes "[-2:-2]" rather than 65534.
void append_range(std::string &text, const RelationRange &range)
{
    char piece[48];
    if (range.maximum == kMany)
        snprintf(piece, sizeof piece, "[%d:MANY]", static_cast<int>(static_cast<int16_t>(range.minimum)));
    else
        snprintf(piece, sizeof piece, "[%d:%d]", static_cast<int>(static_cast<int16_t>(range.minimum)),
                 static_cast<int>(static_cast<int16_t>(range.maximum)));
    text += piece;
}

}  // namespace

IVREL_REGISTER_KIND(kApplRefOps)

// Of an inverse pair with both maxima set and neither side virtual yet, the
// side whose maximum is not many stays real and the other side becomes
// virtual; two maxima of many change nothing.
void ivrel::pair_virtual_side(ApplRef *ref, ApplRef *inverse) noexcept
{
    if (ref->range.maximum == kNotSet || inverse->range.maximum == kNotSet)
        return;
    // A pair that already has a virtual side is left alone. AR_GetInvReference calls this at each
    // successful lookup, so the first call that finds both maxima set decides and later ones
    // change nothing.
    if (!ref->attr || !inverse->attr || AA_IsVirtual(ref->attr) || AA_IsVirtual(inverse->attr))
        return;
    // With maxima 1 here and many on the inverse, the inverse becomes virtual. With 1 on both
    // sides it is again the inverse, so the side whose inverse was asked for first stays real.
    if (ref->range.maximum != kMany)
        AA_SetVirtual(inverse->attr, TRUE);
    else if (inverse->range.maximum != kMany)
        AA_SetVirtual(ref->attr, TRUE);
}

// The three checks differ in their message texts: the word for a missing reference and the wording
// for an object of another kind. The last argument is what the entry point answers on failure.
#define AR_CHECK(ref, failure) IVREL_CHECK_OBJ(ref, OBJ_APPLREF, kMissing, "AR", failure)
#define AR_CHECK_E(ref, failure) IVREL_CHECK_OBJ_FMT(ref, OBJ_APPLREF, kMissing, kWrongE, failure)
#define AR_CHECK_R(ref, failure) IVREL_CHECK_OBJ(ref, OBJ_APPLREF, kMissingShort, "AR", failure)

// ---- life cycle ---------------------------------------------------------------

extern "C" IVREL_API ApplRef *AR_Create(const char *relName, const char *targetName) noexcept
{
    ApplRef *ref = ApplRefs::create();
    if (!ref) {
        IVREL_REPORT(AO_NO_MEMORY, "AR_Create");
        return nullptr;
    }
    ref->relationType = -1;
    // Not set rather than 0, because 0 is a valid minimum. AR_SetBaseRef, AR_GetRelationRange and
    // AR_GetInvRelationRange fill in bounds just where they find this mark.
    ref->range = {kNotSet, kNotSet};
    ref->invRange = {kNotSet, kNotSet};
    ref->flags = kSelected;
    // An empty relation name leaves the field without a name, as AR_SetName does, while an empty
    // target name is still passed on to be copied.
    if ((relName && *relName && !(ref->name = strclone(relName))) ||
        (targetName && !(ref->targetName = strclone(targetName)))) {
        // Nobody else has been handed the half-built reference, so it is destroyed directly
        // instead of being released by count.
        ApplRefs::destroy(ref);
        IVREL_REPORT(AO_NO_MEMORY, "AR_Create");
        return nullptr;
    }
    return ref;
}

// The copy stands outside the model: it gets neither target, target id, attribute nor access
// control list. It keeps the target's name, by which AR_GetTargetApplElem can find the element
// once the copy has an attribute in an environment.
extern "C" IVREL_API ApplRef *AR_Copy(ApplRef *ref) noexcept
{
    AR_CHECK(ref, nullptr);
    ApplRef *copy = AR_Create(ref->name, ref->targetName);
    if (!copy) {
        IVREL_EVENT();
        return nullptr;
    }
    copy->relationType = ref->relationType;
    copy->relationship = ref->relationship;
    // kSelected is missing from the mask because AR_Create has already set it in the copy.
    copy->flags |= ref->flags & (kObligatory | kInverseSide | kInitialRights);
    store_counted(copy->baseRef, ref->baseRef);
    copy->range = ref->range;
    // Asked through the getter and not read from the field, so an inverse range still unknown is
    // worked out first. Copying can therefore fill in invRange of the source and of its inverse.
    if (const RelationRange *invRange = AR_GetInvRelationRange(ref))
        copy->invRange = *invRange;
    if (ref->invName && !(copy->invName = strclone(ref->invName))) {
        IVREL_REPORT(AO_NO_MEMORY, "AR_Copy");
        ApplRefs::destroy(copy);
        IVREL_EVENT();
        return nullptr;
    }
    return copy;
}

extern "C" IVREL_API ivbool AR_Delete(ApplRef *ref) noexcept
{
    AR_CHECK_E(ref, FALSE);
    // Set before the release because teardown runs just when the last count goes. While others
    // still hold the reference, this value stands and the answer is TRUE.
    t_removed = true;
    ApplRefs::release(ref);
    const bool removed = t_removed;
    t_removed = true;
    return removed ? TRUE : FALSE;
}

extern "C" IVREL_API ivbool AR_IncreaseRef(ApplRef *ref) noexcept
{
    AR_CHECK(ref, FALSE);
    ApplRefs::increase(ref);
    return TRUE;
}

extern "C" IVREL_API ivbool AR_Print(ApplRef *ref) noexcept
{
    AR_CHECK(ref, FALSE);
    // The string may throw when memory runs out, and an exception leaving this noexcept function
    // would end the program.
    try {
        std::string text;
        char piece[64];
        int32_t id = ref->targetId;
        // The id for the output is taken from the target when none is stored, but unlike in
        // AR_GetTargetId it is not kept in the reference.
        if (id == 0 && ref->target)
            id = AE_GetId(ref->target);
        const char *targetName = ref->targetName ? ref->targetName
                                 : ref->target   ? AE_GetName(ref->target, TRUE)
                                                 : nullptr;
        snprintf(piece, sizeof piece, "\tAPPLREF %d reference ", static_cast<int>(id));
        text += piece;
        text += targetName ? targetName : "";
        text += " ";
        text += relationship_label(AR_GetRelationship(ref));
        text += " with rel name ";
        text += ref->name ? ref->name : "";
        text += "\n\trelation range ";
        append_range(text, ref->range);
        if (ref->invName) {
            text += "\n\tinverse relation ";
            text += ref->invName;
            text += " with range ";
            append_range(text, ref->invRange);
        }
        text += "\n";
        // The text goes in as an argument and not as the format, so a percent sign in a name is
        // printed as it stands.
        IVREL_Debug("%s", 0, text.c_str());
    } catch (...) {
        IVREL_REPORT(AO_NO_MEMORY, "AR_Print");
        return FALSE;
    }
    if (ref->baseRef)
        BR_Print(ref->baseRef);
    // With an access control list the result is that of ACL_Print. The result of BR_Print above
    // has no influence on it.
    if (ref->acl)
        return ACL_Print(ref->acl);
    return TRUE;
}

extern "C" IVREL_API int32_t AR_CompareName(ApplRef *ref, const char *key, int32_t mode) noexcept
{
    AR_CHECK_E(ref, STRCMP_NO_COMPARISON);
    // A reference without a name matches a missing key or the key "*", whatever the mode. With a
    // name, "*" has no special treatment here and is left to the comparison the mode selects.
    if (!ref->name)
        return !key || strcmp(key, "*") == 0 ? 0 : STRCMP_NO_COMPARISON;
    if (!key)
        return 0;
    char *cut = nullptr;
    if (const char *at = strchr(key, '@')) {
        if (!(mode & (STRCMP_PATTERN | STRCMP_IGNORE_CASE))) {
            // Exact: the part before the '@' compared where it stands, with
            // the order strcmp gives.
            const size_t length = static_cast<size_t>(at - key);
            const int result = strncmp(ref->name, key, length);
            // For the key "rel@x" the length is 3: the name "rel" ends at index 3 and gives 0,
            // while "relation" has an 'a' there and gives 1. A name shorter than the length
            // already differs in strncmp, so the index is not read past its end.
            return result != 0 ? result : (ref->name[length] == '\0' ? 0 : 1);
        }
        // The pattern and case-blind comparisons need a terminated key, so the part before the '@'
        // is copied. The copy is freed after the comparison.
        cut = strndup(key, static_cast<size_t>(at - key));
        if (!cut) {
            IVREL_REPORT(AO_NO_MEMORY, "AR_CompareName");
            return STRCMP_NO_COMPARISON;
        }
        key = cut;
    }
    int32_t result;
    // The pattern bit is tested first, so with both bits set the key is treated as a pattern and
    // STRCMP_IGNORE_CASE has no effect.
    if (mode & STRCMP_PATTERN)
        result = strmatch(ref->name, key, 0);
    else if (mode & STRCMP_IGNORE_CASE)
        result = strcasecompare(ref->name, key);
    else
        result = strcmp(ref->name, key);
    free(cut);
    return result;
}

// ---- names --------------------------------------------------------------------

extern "C" IVREL_API char *AR_GetName(ApplRef *ref, ivbool share) noexcept
{
    AR_CHECK(ref, nullptr);
    return handed_text(ref->name, share, "AR_GetName");
}

extern "C" IVREL_API ivbool AR_SetName(ApplRef *ref, const char *name) noexcept
{
    AR_CHECK(ref, FALSE);
    return store_text(ref->name, name, "AR_SetName") ? TRUE : FALSE;
}

extern "C" IVREL_API char *AR_GetRelName(ApplRef *ref, ivbool share) noexcept
{
    AR_CHECK(ref, nullptr);
    // The inverse side answers with the name of the reference it is the inverse of. When
    // AR_GetInvReference finds none, for example because the target is not set yet, its own name
    // serves instead.
    if (ref->flags & kInverseSide) {
        if (ApplRef *inverse = AR_GetInvReference(ref)) {
            // The inverse lives on in its attribute at the target.
            char *name = handed_text(inverse->name, share, "AR_GetRelName");
            releaseRef(inverse);
            return name;
        }
    }
    return handed_text(ref->name, share, "AR_GetRelName");
}

extern "C" IVREL_API const char *AR_GetInvName(ApplRef *ref) noexcept
{
    AR_CHECK(ref, nullptr);
    // The text belongs to the reference and holds until the next AR_SetInvName or the end of the
    // reference.
    return ref->invName;
}

extern "C" IVREL_API ivbool AR_SetInvName(ApplRef *ref, const char *name) noexcept
{
    AR_CHECK(ref, FALSE);
    if (GetDebugLevel() >= 14)
        IVREL_Debug("AR_SetInvName for ref %s (%p) is new invName %s\n", 0, ref->name ? ref->name : "",
                    static_cast<void *>(ref), name ? name : "");
    return store_text(ref->invName, name, "AR_SetInvName") ? TRUE : FALSE;
}

extern "C" IVREL_API char *AR_GetTargetApplElemName(ApplRef *ref, ivbool share) noexcept
{
    AR_CHECK(ref, nullptr);
    // Needed when the id is all that is known. The name found is stored in targetName, so later
    // calls answer from the field without another lookup.
    if (!ref->targetName && !ref->target && ref->targetId != 0) {
        // No element has the id 0: only a known id is looked up.
        if (ApplElem *found = element_in_environment(ref)) {
            const char *name = AE_GetName(found, TRUE);
            ref->targetName = name ? strclone(name) : nullptr;
            releaseRef(found);
            if (name && !ref->targetName) {
                IVREL_REPORT(AO_NO_MEMORY, "AR_GetTargetApplElemName");
                return nullptr;
            }
        }
    }
    if (ref->targetName)
        return handed_text(ref->targetName, share, "AR_GetTargetApplElemName");
    return AE_GetName(ref->target, share);
}

extern "C" IVREL_API ivbool AR_SetTargetApplElemName(ApplRef *ref, const char *name) noexcept
{
    AR_CHECK(ref, FALSE);
    char *copy = nullptr;
    // Copied before the old text is freed, so the caller may pass the shared pointer that
    // AR_GetTargetApplElemName gave out. When the copy fails, the old name is dropped too.
    if (name && !(copy = strclone(name))) {
        IVREL_REPORT(AO_NO_MEMORY, "AR_SetTargetApplElemName");
        free(ref->targetName);
        ref->targetName = nullptr;
        return FALSE;
    }
    free(ref->targetName);
    ref->targetName = copy;
    return TRUE;
}

// ---- target ---------------------------------------------------------------------

extern "C" IVREL_API int32_t AR_GetTargetId(ApplRef *ref) noexcept
{
    AR_CHECK(ref, 0);
    // 0 stands for an id not known yet. The target's id is stored on the first request and then
    // answers later calls, also after the target has gone.
    if (ref->targetId == 0 && ref->target)
        ref->targetId = AE_GetId(ref->target);
    return ref->targetId;
}

extern "C" IVREL_API ivbool AR_SetTargetId(ApplRef *ref, int32_t id) noexcept
{
    AR_CHECK(ref, FALSE);
    // Only the number changes. A target already set stays, and AR_GetTargetApplElem prefers it to
    // the id.
    ref->targetId = id;
    return TRUE;
}

// Answers with the stored target alone and starts no lookup by id or name. The caller gives the
// reference back.
extern "C" IVREL_API ApplElem *AR_GetAvailableTargetApplElem(ApplRef *ref) noexcept
{
    AR_CHECK(ref, nullptr);
    if (ref->target)
        increaseRef(ref->target);
    return ref->target;
}

extern "C" IVREL_API ApplElem *AR_GetTargetApplElem(ApplRef *ref) noexcept
{
    AR_CHECK(ref, nullptr);
    if (ref->target) {
        increaseRef(ref->target);
        return ref->target;
    }
    if (ref->targetId == 0 && !ref->targetName)
        return nullptr;
    // The element found is not stored in the reference, so each call repeats the lookup until
    // AR_SetTargetApplElem sets a target. The caller owns the count.
    return element_in_environment(ref);
}

bool ivrel::leads_to(ApplRef *ref, ApplElem *element) noexcept
{
    // The shortcut compares pointers without counting. From level 16 on the counted way is taken,
    // so that the trace shows its lines, with the same answer for a stored target.
    if (ref->target && GetDebugLevel() < 16)
        return ref->target == element;
    ApplElem *reached = AR_GetTargetApplElem(ref);
    // Given back before the comparison, which is fine because the pointer is then compared and not
    // followed.
    releaseRef(reached);
    return reached == element;
}

extern "C" IVREL_API ivbool AR_SetTargetApplElem(ApplRef *ref, ApplElem *target) noexcept
{
    AR_CHECK_E(ref, FALSE);
    // Moves the model generation on, so the security answers that security_on_parent cached on
    // elements no longer hold: another target can mean another father.
    ivrel::model_changed();
    if (ApplElem *old = ref->target) {
        // Cleared first: the list's reference given back is then no longer
        // internal, so the reference outlives leaving the list.
        ref->target = nullptr;
        // The old element keeps the field's count until the next line, so it cannot vanish while
        // its list is being changed.
        AE_RemoveReference(old, ref);
        releaseRef(old);
    }
    if (!target)
        return TRUE;
    // A name already stored is kept, even if the new target is called something else. From here on
    // a failure leaves the reference without a target, as the old one has already been given up.
    if (!ref->targetName) {
        const char *name = AE_GetName(target, TRUE);
        if (name && !(ref->targetName = strclone(name))) {
            IVREL_REPORT(AO_NO_MEMORY, "AR_SetTargetApplElem");
            return FALSE;
        }
    }
    // The target is stored once its list holds the reference: before, the
    // list's reference (taken and given back by a failed append) is not an
    // internal one.
    increaseRef(target);
    // The count for the field was taken beforehand and goes back when the target's list refuses
    // the entry, so list and field either both know the link or neither does.
    if (!AE_AddReference(target, ref)) {
        releaseRef(target);
        IVREL_EVENT();
        return FALSE;
    }
    ref->target = target;
    ivrel::resolve_target(ref, target);
    return TRUE;
}

// ---- attribute --------------------------------------------------------------------

extern "C" IVREL_API ApplAttr *AR_GetApplAttr(ApplRef *ref) noexcept
{
    AR_CHECK(ref, nullptr);
    if (ref->attr)
        increaseRef(ref->attr);
    return ref->attr;
}

extern "C" IVREL_API ivbool AR_SetApplAttr(ApplRef *ref, ApplAttr *attr) noexcept
{
    AR_CHECK_E(ref, FALSE);
    store_counted(ref->attr, attr);
    return TRUE;
}

extern "C" IVREL_API int32_t AR_GetRefPos(ApplRef *ref) noexcept
{
    AR_CHECK(ref, -1);
    ApplElem *element = holding_element(ref);
    if (!element)
        return -1;
    int32_t found = -1;
    // Walks the positions of the element's attributes until one is missing. The result is the
    // place among all attributes, not among references: for a plain attribute at 0 and this
    // reference's attribute at 1 it is 1.
    for (int32_t position = 0;; ++position) {
        ApplAttr *attr = AE_GetApplAttrByPos(element, position);
        if (!attr)
            break;
        // Identity is what counts here, so the attribute can be given back before the result is
        // used.
        const bool same = attr == ref->attr;
        releaseRef(attr);
        if (same) {
            found = position;
            break;
        }
    }
    releaseRef(element);
    return found;
}

// ---- base reference ---------------------------------------------------------------

extern "C" IVREL_API BaseRef *AR_GetBaseRef(ApplRef *ref) noexcept
{
    AR_CHECK(ref, nullptr);
    if (ref->baseRef)
        increaseRef(ref->baseRef);
    return ref->baseRef;
}

extern "C" IVREL_API const char *AR_GetBaseRefName(ApplRef *ref) noexcept
{
    AR_CHECK(ref, nullptr);
    return ref->baseRef ? BR_GetName(ref->baseRef, TRUE) : nullptr;
}

extern "C" IVREL_API ivbool AR_SetBaseRef(ApplRef *ref, BaseRef *baseRef) noexcept
{
    AR_CHECK_E(ref, FALSE);
    store_counted(ref->baseRef, baseRef);
    // The range of the base reference is a default. One bound of its own is enough for the
    // reference to keep its range, and the attribute's data type then stays untouched as well.
    if (!baseRef || ref->range.minimum != kNotSet || ref->range.maximum != kNotSet)
        return TRUE;
    const RelationRange *base = BR_GetRelationRange(baseRef);
    if (!base)
        return TRUE;
    // A copy, so lowering the maximum below leaves the base reference's own range alone.
    ref->range = *base;
    ApplElem *element = holding_element(ref);
    if (!element)
        return TRUE;
    ivbool result = TRUE;
    // An attribute that already has a type decides the maximum: with base range {0, kMany} and the
    // element's single id type the result is {0, 1}. Without a type it goes the other way, and the
    // base maximum of many gives the attribute a sequence of ids. The attribute is present here,
    // since the element was reached through it.
    const DataType type = AA_GetDataType(ref->attr);
    if (type != DT_UNKNOWN) {
        if (type == AE_GetIdDataType(element))
            ref->range.maximum = 1;
    } else {
        result = fit_data_type(ref->attr, element, base->maximum == kMany);
    }
    releaseRef(element);
    return result;
}

// ---- relation type, relationship, ranges -------------------------------------------

extern "C" IVREL_API int32_t AR_GetRelationType(ApplRef *ref) noexcept
{
    AR_CHECK(ref, -1);
    return ref->baseRef ? BR_GetType(ref->baseRef) : ref->relationType;
}

extern "C" IVREL_API ivbool AR_SetRelationType(ApplRef *ref, int32_t type) noexcept
{
    AR_CHECK(ref, FALSE);
    // While a base reference is set, its type is the one AR_GetRelationType reports, so a
    // different one is refused. An equal type is still stored and answers once the base reference
    // is removed.
    if (ref->baseRef && BR_GetType(ref->baseRef) != type) {
        report_base_relation(ref);
        return FALSE;
    }
    ref->relationType = type;
    return TRUE;
}

extern "C" IVREL_API int32_t AR_GetRelationship(ApplRef *ref) noexcept
{
    AR_CHECK(ref, -1);
    return ref->baseRef ? BR_GetRelationship(ref->baseRef) : ref->relationship;
}

extern "C" IVREL_API ivbool AR_SetRelationship(ApplRef *ref, int32_t relationship) noexcept
{
    AR_CHECK(ref, FALSE);
    if (ref->baseRef && BR_GetRelationship(ref->baseRef) != relationship) {
        report_base_relation(ref);
        return FALSE;
    }
    // find_father picks references by the relationship father, so this change can give an element
    // another father. Raising the generation makes cached security answers stale.
    ivrel::model_changed();
    ref->relationship = relationship;
    return TRUE;
}

extern "C" IVREL_API int32_t AR_GetInvRelationship(ApplRef *ref) noexcept
{
    AR_CHECK(ref, -1);
    // The base reference decides alone. Without one the table below applies, in which the inverse
    // of an inverse is the relationship itself and kInfoRel is its own inverse.
    if (ref->baseRef)
        return BR_GetInvRelationship(ref->baseRef);
    switch (ref->relationship) {
    case kFather: return kChild;
    case kChild: return kFather;
    case kInfoTo: return kInfoFrom;
    case kInfoFrom: return kInfoTo;
    case kInfoRel: return kInfoRel;
    case kSupertype: return kSubtype;
    case kSubtype: return kSupertype;
    default: break;
    }
    char text[160];
    // The name is cut at 100 characters so that the text fits: 13 and 14 fixed characters, up to
    // 11 for the number, 100 for the name and the end mark make 139 of 160.
    snprintf(text, sizeof text, "relationship %d of reference %.100s", static_cast<int>(ref->relationship),
             ref->name ? ref->name : "");
    IVREL_REPORT(AO_UNKNOWN_RELATIONSHIP, text);
    return -1;
}

// The pointer leads into the reference or into its base reference. The caller must not free it,
// and it sees later changes of that range.
extern "C" IVREL_API RelationRange *AR_GetRelationRange(ApplRef *ref) noexcept
{
    AR_CHECK_R(ref, nullptr);
    if (ref->baseRef) {
        if (!is_set(ref->range))
            return BR_GetRelationRange(ref->baseRef);
        return &ref->range;
    }
    if (ref->attr) {
        const DataType type = AA_GetDataType(ref->attr);
        // Missing bounds come from the attribute and are stored: an obligatory one of type DS_LONG
        // gives {1, kMany}, an optional one of a type other than the two sequences {0, 1}. While
        // the type is unknown nothing is stored, so a later call can still derive them.
        if (type != DT_UNKNOWN) {
            if (ref->range.minimum == kNotSet)
                ref->range.minimum = AA_IsObligatory(ref->attr) ? 1 : 0;
            if (ref->range.maximum == kNotSet)
                ref->range.maximum = type == DS_LONG || type == DS_LONGLONG ? kMany : 1;
        }
    }
    return &ref->range;
}

extern "C" IVREL_API ivbool AR_SetRelationRange(ApplRef *ref, const RelationRange *range) noexcept
{
    AR_CHECK_R(ref, FALSE);
    if (!range) {
        IVREL_REPORT(AO_WRONG_ARGUMENTS, "AR_SetRelationRange");
        return FALSE;
    }
    if (ref->baseRef) {
        const RelationRange *base = BR_GetRelationRange(ref->baseRef);
        if (!base)
            return FALSE;
        // The base range sets the limit. A wider range is refused before anything is stored, so
        // the old one stays in force.
        if (!admits(*base, *range)) {
            report_base_relation(ref);
            return FALSE;
        }
    }
    ref->range = *range;
    ApplElem *element = holding_element(ref);
    if (!element)
        return TRUE;
    // The range is already stored at this point. FALSE from here means that the attribute did not
    // take the data type, not that the range was refused.
    const ivbool result = fit_data_type(ref->attr, element, range->maximum == kMany);
    releaseRef(element);
    return result;
}

extern "C" IVREL_API RelationRange *AR_GetInvRelationRange(ApplRef *ref) noexcept
{
    AR_CHECK_R(ref, nullptr);
    // A minimum that is set marks the inverse range as known. Without a target there is no inverse
    // to ask, and the field is handed out as it is, possibly still not set.
    if (ref->invRange.minimum != kNotSet || !ref->target)
        return &ref->invRange;
    if (ApplRef *inverse = AR_GetInvReference(ref)) {
        if (const RelationRange *range = AR_GetRelationRange(inverse))
            ref->invRange = *range;
        const RelationRange own = ref->range;
        // The lookup serves both sides: the inverse learns this reference's range as its inverse
        // range. Its answer is ignored, as a refusal by the inverse's base reference does not
        // affect the result here.
        AR_SetInvRelationRange(inverse, &own);
        releaseRef(inverse);
    } else if (!ref->baseRef) {
        // With neither an inverse nor a base reference nothing limits the other side, so any
        // number is assumed.
        ref->invRange = {0, kMany};
    } else if (BaseRef *baseInverse = BR_GetInvReference(ref->baseRef)) {
        // Asked only with an inverse there, so that a base reference without
        // one adds no report.
        if (const RelationRange *range = BR_GetRelationRange(baseInverse))
            ref->invRange = *range;
        releaseRef(baseInverse);
    }
    return &ref->invRange;
}

extern "C" IVREL_API ivbool AR_SetInvRelationRange(ApplRef *ref, const RelationRange *range) noexcept
{
    AR_CHECK_R(ref, FALSE);
    if (!range) {
        IVREL_REPORT(AO_WRONG_ARGUMENTS, "AR_SetInvRelationRange");
        return FALSE;
    }
    if (ref->baseRef) {
        BaseRef *baseInverse = BR_GetInvReference(ref->baseRef);
        if (!baseInverse)
            return FALSE;
        const RelationRange *base = BR_GetRelationRange(baseInverse);
        // Compared before baseInverse is given back, because base points to the range of that
        // object. Afterwards the pointer is tested but not followed.
        const bool admitted = base && admits(*base, *range);
        releaseRef(baseInverse);
        if (!base)
            return FALSE;
        if (!admitted) {
            report_base_relation(ref);
            return FALSE;
        }
    }
    ref->invRange = *range;
    return TRUE;
}

extern "C" IVREL_API ivbool AR_isNtoMReference(ApplRef *ref) noexcept
{
    AR_CHECK_R(ref, FALSE);
    // Both ranges are asked through the getters, which may derive and store them. A reference with
    // a target and maximum many, but no inverse and no base reference, gets the inverse range {0,
    // kMany} and so counts as n to m.
    const RelationRange *range = AR_GetRelationRange(ref);
    if (!range || range->maximum != kMany)
        return FALSE;
    const RelationRange *invRange = AR_GetInvRelationRange(ref);
    return invRange && invRange->maximum == kMany ? TRUE : FALSE;
}

extern "C" IVREL_API ApplRef *AR_GetInvReference(ApplRef *ref) noexcept
{
    AR_CHECK_R(ref, nullptr);
    // Works from the stored target alone. A reference that knows its target just by id or name has
    // no inverse until AR_SetTargetApplElem has run.
    if (!ref->target)
        return nullptr;
    // The holding element is lent: the reference holds its attribute, which
    // holds the element.  With the reference count traces on (debug level
    // 16) a reference is taken and given back, whose lines the trace shows.
    const bool counted = GetDebugLevel() >= 16;
    ApplElem *element = !ref->attr ? nullptr : counted ? AA_GetApplElem(ref->attr) : ivrel::lent_element(ref->attr);
    if (!element)
        return nullptr;
    ApplElem *target = ref->target;
    if (GetDebugLevel() >= 14)
        IVREL_Debug("AR_GetInvReference for ref %s (%p) is invName %s\n", 0, ref->name ? ref->name : "",
                    static_cast<void *>(ref), ref->invName ? ref->invName : "");
    ApplRef *result = nullptr;
    if (ref->invName) {
        // The inverse name is tried first among references that lead back to the holding element,
        // then among all references of the target by exact name.
        result = AE_GetApplRefByRefToElemWithName(target, element, ref->invName);
        if (!result)
            result = AE_GetApplRefByName(target, ref->invName, STRCMP_EXACT);
    } else {
        const char *attrName = AA_GetName(ref->attr, TRUE);
        BaseRef *baseInverse = ref->baseRef ? BR_GetInvReference(ref->baseRef) : nullptr;
        bool byBase = false;  // the result is the one of the inverse base reference
        ObjectList *refs = AE_ListReferences(target);
        const int32_t count = ObjectListGetCount(refs);
        for (int32_t i = 0; i < count; ++i) {
            ApplRef *candidate = static_cast<ApplRef *>(ObjectListGet(refs, i));
            if (!candidate)
                continue;
            bool take = false;
            // An element that refers to itself has this reference in the same list, so it must be
            // skipped. Candidates whose own target is not stored yet do not match.
            if (candidate != ref && candidate->target == element) {
                // A candidate with the inverse base reference beats the others and replaces an
                // earlier result, even one of the same sort. Without such a match the first
                // candidate stands until one with better names comes.
                if (baseInverse && candidate->baseRef == baseInverse) {
                    take = true;
                    byBase = true;
                } else if (!result) {
                    take = true;
                } else if (!byBase) {
                    if (!ref->name) {
                        // Without a relation name, a nameless candidate whose inverse name is this
                        // attribute's name wins, unless the current result is already of that
                        // sort.
                        take = !(!result->name && same_text(result->invName, attrName)) && !candidate->name &&
                               same_text(candidate->invName, attrName);
                    } else {
                        // For the relation name "r" and candidates "a", "r", "r" the first is
                        // taken for lack of another, the second replaces it and the third changes
                        // nothing.
                        take = !same_text(result->name, ref->name) && same_text(candidate->name, ref->name);
                    }
                }
            }
            if (take) {
                // Every candidate ends either as the result or released. The result that is
                // replaced gives its count back here, so one count is left for the caller.
                if (result)
                    releaseRef(result);
                result = candidate;
            } else {
                releaseRef(candidate);
            }
        }
        ObjectListDelete(refs);
        if (baseInverse)
            releaseRef(baseInverse);
    }
    // The lookup has a lasting effect: it may turn one attribute of the pair virtual.
    if (result)
        ivrel::pair_virtual_side(ref, result);
    // Just the counted way took a reference on the element. A lent one must not be released here.
    if (counted)
        releaseRef(element);
    return result;
}

// ---- flags ----------------------------------------------------------------------

namespace {

ivbool has_flag(const ApplRef *ref, uint32_t flag) { return (ref->flags & flag) ? TRUE : FALSE; }

// Changes the given bit and leaves the others as they are. The setters turn any value other than 0
// into on.
ivbool set_flag(ApplRef *ref, uint32_t flag, bool on)
{
    if (on)
        ref->flags |= flag;
    else
        ref->flags &= ~flag;
    return TRUE;
}

}  // namespace

extern "C" IVREL_API ivbool AR_IsObligatory(ApplRef *ref) noexcept
{
    AR_CHECK_R(ref, FALSE);
    // This bit is the reference's own. The minimum that AR_GetRelationRange derives comes from the
    // attribute's obligatory flag instead.
    return has_flag(ref, kObligatory);
}

extern "C" IVREL_API ivbool AR_SetObligatory(ApplRef *ref, ivbool flag) noexcept
{
    AR_CHECK_R(ref, FALSE);
    return set_flag(ref, kObligatory, flag != 0);
}

extern "C" IVREL_API ivbool AR_IsInverseRef(ApplRef *ref) noexcept
{
    AR_CHECK_R(ref, FALSE);
    return has_flag(ref, kInverseSide);
}

extern "C" IVREL_API ivbool AR_SetIsInverseRef(ApplRef *ref, ivbool flag) noexcept
{
    AR_CHECK_R(ref, FALSE);
    return set_flag(ref, kInverseSide, flag != 0);
}

extern "C" IVREL_API ivbool AR_IsSelected(ApplRef *ref) noexcept
{
    AR_CHECK(ref, FALSE);
    // On from AR_Create onwards, as none of the flag setters here touches this bit.
    return has_flag(ref, kSelected);
}

extern "C" IVREL_API ivbool AR_UseForInitialRights(ApplRef *ref) noexcept
{
    AR_CHECK_R(ref, FALSE);
    return has_flag(ref, kInitialRights);
}

extern "C" IVREL_API ivbool AR_SetUseForInitialRights(ApplRef *ref, ivbool flag) noexcept
{
    AR_CHECK_R(ref, FALSE);
    return set_flag(ref, kInitialRights, flag != 0);
}

// ---- rights ---------------------------------------------------------------------

extern "C" IVREL_API AccessControlList *AR_GetAccessControlList(ApplRef *ref) noexcept
{
    AR_CHECK(ref, nullptr);
    // The caller gets a count of its own and gives it back, or nullptr when the reference has no
    // list.
    if (ref->acl)
        increaseRef(ref->acl);
    return ref->acl;
}

extern "C" IVREL_API ivbool AR_SetAccessControlList(ApplRef *ref, AccessControlList *acl) noexcept
{
    AR_CHECK(ref, FALSE);
    // The reference keeps its own count on the list, and nullptr removes the list.
    store_counted(ref->acl, acl);
    return TRUE;
}
