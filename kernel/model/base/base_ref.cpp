// Base references: the relation from one base element (the owner) to
// another (the target), with its name, relation type, relationship, range
// and inverse reference.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "model/base/base_model.h"
#include "foundation/errors/boundary.h"
#include "objects/kind.h"
#include "objects/kind_ops.h"
#include "foundation/text/name_lookup.h"
#include "objects/object_check.h"
#include "objects/report.h"
#include "ivrel_base_model.h"
#include "ivrel_datatypes.h"
#include "ivrel_error.h"
#include "ivrel_object.h"
#include "ivrel_string.h"
#include "ivrel_trace.h"

namespace {

// Implements the counted relation object that links an owning base element to a target element. A
// reference holds a count on its owner, its target and its inverse, so two paired references keep
// each other alive, and the target's own list holds the reference as well. BaseRefKind tells the
// shared release code how many counts come from such links, which lets it judge whether someone
// outside still uses the object. Functions that take a reference check its kind before they touch
// it. Setters take the new value before they give back the old one, and changes of name or target
// are announced to the rest of the model.
constexpr const char *kMissing = "BaseRef";
constexpr const char *kNoName = "Base relation";

// Ids of base references: every reference made takes the next one, also
// when several threads make them at once.
std::atomic<int32_t> g_nextId{1};

// Debug lines of the counts are written only for the references named
// "submatrices", which the measurement side takes and gives back often.
bool traced(const BaseRef *reference)
{
    // The level is tested first, so the name comparison is skipped while tracing is off, and the
    // name is tested for null before it is compared.
    return GetDebugLevel() >= ivrel::kBaseModelTraceLevel && reference->name &&
           strcasecompare(reference->name, "submatrices") == 0;
}

const char *owner_name(const BaseRef *reference)
{
    // Without an owner the result is an empty text and not null, because BR_Print appends it to a
    // std::string and the traces pass it to %s.
    return reference->owner ? ivrel::shown_name(reference->owner->name) : "";
}

const char *target_name(const BaseRef *reference)
{
    return reference->target ? ivrel::shown_name(reference->target->name) : "";
}

// The policy with which the shared Kind template is instantiated: record type, operations, type
// code, release lock, and the hooks for counting internal holds, tracing and teardown. BaseRefs
// below is the result, through which the functions of this module create, count and release
// references.
struct BaseRefKind {
    using Record = BaseRef;
    using Operations = ivrel::Operations<BR_Copy, BR_Delete, BR_Print, BR_IncreaseRef>;
    static constexpr uint32_t type = OBJ_BASEREF;
    static constexpr const char *shortWord = "BR";
    static constexpr const char *missing = kMissing;

    // The mutex is recursive, so a thread that holds it can enter a further release, such as the
    // one teardown starts for the inverse.
    static std::recursive_mutex &release_lock() noexcept { return ivrel::base_model_release_lock(); }

    // The inverse holds this reference when it is paired with it (a
    // reference that is its own inverse holds itself), and the target's
    // "refTo" holds it once per entry.
    static int32_t internal_references(BaseRef *reference) noexcept
    {
        // Counts the holds that come from links and not from users. Example: a paired reference
        // that its target lists twice gives 1 + 2 = 3, so a total count of 4 means one hold from
        // elsewhere.
        int32_t internal = 0;
        // The inverse counts only when it points back. If this reference names an inverse that is
        // paired with a third one, that inverse has no hold here, and counting it would make a
        // reference still in use look unused.
        if (reference->inverse && reference->inverse->inverse == reference)
            ++internal;
        // Listings belong to the current target, so without a target they add nothing.
        if (reference->target)
            internal += reference->targetListings;
        return internal;
    }

    static void trace_increase(BaseRef *reference, int32_t count) noexcept
    {
        if (traced(reference))
            IVREL_Debug("BR_IncreaseRef %s, (%p) from %s to %s refCount %ld\n", 0, reference->name,
                        static_cast<void *>(reference), owner_name(reference), target_name(reference),
                        static_cast<long>(count));
    }

    static void trace_release(BaseRef *reference, int32_t count, int32_t internal, bool last) noexcept
    {
        // Past this test the name is known to be non-null, which the %s in both messages needs.
        if (!traced(reference))
            return;
        IVREL_Debug("BR_Delete %s, (%p) refCount %ld internalRef %ld\n", 0, reference->name,
                    static_cast<void *>(reference), static_cast<long>(count), static_cast<long>(internal));
        if (last)
            IVREL_Debug("BR_Delete deleting %s, (%p) refCount %ld internalRef %ld\n", 0, reference->name,
                        static_cast<void *>(reference), static_cast<long>(count), static_cast<long>(internal));
    }

    // Cuts the links in the order inverse, owner, target. Each field is cleared before its object
    // is released, so code reached through that release no longer finds the link in this record.
    static void teardown(BaseRef *reference) noexcept
    {
        // Announced before the links are cut, just as BR_SetTargetBaseElem announces before it
        // changes the target.
        ivrel::base_references_changed();
        if (BaseRef *inverse = reference->inverse) {
            // The inverse's hold on this reference ends with it.
            reference->inverse = nullptr;
            // A reference that is its own inverse skips this block: its hold is on the very record
            // being torn down, and releasing it would lead back into this record.
            if (inverse != reference) {
                // The inverse may be paired with another reference by now, and then its field must
                // stay. If it does name this one, the field is cleared without a release, since
                // the record it held is ending.
                if (inverse->inverse == reference)
                    inverse->inverse = nullptr;
                releaseRef(inverse);
            }
        }
        if (BaseElem *owner = reference->owner) {
            reference->owner = nullptr;
            releaseRef(owner);
        }
        if (BaseElem *target = reference->target) {
            // The listings are dropped while this reference still has its hold on the target, so
            // the element cannot disappear during the call.
            if (reference->targetListings > 0)
                ivrel::drop_target_listings(target, reference);
            reference->target = nullptr;
            releaseRef(target);
        }
        // The names last: the steps above may trace them.
        free(reference->targetName);
        free(reference->inverseName);
        free(reference->name);
    }
};
using BaseRefs = ivrel::Kind<BaseRefKind>;

BaseRef *reference_of(void *object) { return static_cast<BaseRef *>(object); }

// The name is handed out shared, so users of this table get no copy to free. For a nameless
// reference this route reports AO_NO_NAME, unlike the accessor registered for the name index
// below, which reads the field without a report.
constexpr ivrel::KindOps kBaseRefOps{
    .type = OBJ_BASEREF,
    .name = [](void *reference) noexcept -> const char * { return BR_GetName(reference_of(reference), TRUE); },
    .compare_name = [](void *reference, const char *key,
                       int32_t mode) noexcept { return BR_CompareName(reference_of(reference), key, mode); },
};

// Searches of reference collections by name through BR_CompareName use the
// collections' name index; BR_SetName announces every change.
const ivrel::NameCompareRegistration kBaseRefNames{
    {reinterpret_cast<ArrKeyCompareFunc>(reinterpret_cast<void (*)()>(&BR_CompareName)), OBJ_BASEREF,
     [](void *reference) -> const char * { return reference_of(reference)->name; }}};

// A new copy of the text in place of the old one (none: cleared); false
// with AO_NO_MEMORY, the old text kept.
bool replace_text(char *&field, const char *text, const char *routine)
{
    // The copy is made before the old text is freed. That keeps the old text when memory runs out,
    // and it also allows the argument to be the field's own text, for example one obtained from
    // BR_GetName with share set.
    char *copy = nullptr;
    if (text && !(copy = strclone(text))) {
        IVREL_REPORT(AO_NO_MEMORY, routine);
        return false;
    }
    free(field);
    field = copy;
    return true;
}

// The text itself (share) or a copy the caller frees.
char *handed_text(char *text, ivbool share, const char *routine)
{
    // A shared text still belongs to the reference: the caller must not free it, and it is valid
    // only until the text is replaced or the reference is torn down.
    if (share)
        return text;
    char *copy = strclone(text);
    if (!copy)
        IVREL_REPORT(AO_NO_MEMORY, routine);
    return copy;
}

// Stores a counted element in the field: the new one is taken before the
// old one is given back.
void store_element(BaseElem *&field, BaseElem *element)
{
    // With the reverse order, storing the element that is already there could drop its last count
    // before it is taken again. A null element clears the field.
    if (element)
        increaseRef(element);
    BaseElem *old = field;
    field = element;
    if (old)
        releaseRef(old);
}

}  // namespace

IVREL_REGISTER_KIND(kBaseRefOps)

extern "C" IVREL_API BaseRef *BR_Create(const char *name) noexcept
{
    BaseRef *reference = BaseRefs::create();
    // A null name is allowed and skips the copy. When the copy fails, the new record has no links
    // yet, so it is destroyed directly and not through the counted release.
    if (!reference || (name && !(reference->name = strclone(name)))) {
        if (reference)
            BaseRefs::destroy(reference);
        IVREL_REPORT(AO_NO_MEMORY, "BR_Create");
        return nullptr;
    }
    // Relaxed order is enough because only the uniqueness of the number matters and no other data
    // is published through the counter. The id is taken after the allocations, so a failed
    // creation uses none.
    reference->id.low = static_cast<uint32_t>(g_nextId.fetch_add(1, std::memory_order_relaxed));
    reference->id.high = 0;
    if (GetDebugLevel() >= ivrel::kBaseModelTraceLevel)
        IVREL_Debug("BR_Create %s %p\n", 0, ivrel::shown_name(name), static_cast<void *>(reference));
    return reference;
}

// The copy gets an id of its own, the name, the relation type, and its own holds on owner and
// target. Inverse, inverse name, target name, relationship, range and the obligatory flag are not
// carried over, nor is the number of target listings, because the target's list does not name the
// copy.
extern "C" IVREL_API BaseRef *BR_Copy(BaseRef *reference) noexcept
{
    IVREL_CHECK_KIND(BaseRefs, reference, nullptr);
    BaseRef *copy = BR_Create(reference->name);
    if (!copy) {
        IVREL_EVENT();
        return nullptr;
    }
    store_element(copy->owner, reference->owner);
    store_element(copy->target, reference->target);
    copy->relationType = reference->relationType;
    return copy;
}

extern "C" IVREL_API ivbool BR_Delete(BaseRef *reference) noexcept
{
    IVREL_CHECK_KIND(BaseRefs, reference, FALSE);
    // Gives back one hold. The object is torn down only when the release finds no holds beyond
    // those that internal_references accounts for.
    return BaseRefs::release(reference);
}

extern "C" IVREL_API ivbool BR_IncreaseRef(BaseRef *reference) noexcept
{
    IVREL_CHECK_KIND(BaseRefs, reference, FALSE);
    BaseRefs::increase(reference);
    return TRUE;
}

extern "C" IVREL_API ivbool BR_Print(BaseRef *reference) noexcept
{
    IVREL_CHECK_KIND(BaseRefs, reference, FALSE);
    // Building the line can throw for lack of memory, which must not leave a noexcept function, so
    // the work runs inside guarded with FALSE as the result of a failure.
    return ivrel::guarded<ivbool>(FALSE, "BR_Print", [&] {
        // The fixed text takes 29 characters and the number at most 11, so with the terminator 41
        // of the 64 bytes are needed.
        char head[64];
        std::snprintf(head, sizeof head, "BASEREF  %d references to type ", static_cast<int>(reference->id.low));
        std::string line = head;
        line += RelationTypeToName(reference->relationType);
        line += " with relationship ";
        line += RelationshipToName(reference->relationship);
        line += " ";
        // Owner and target are printed only for a named reference. The line of a nameless one ends
        // after the relationship.
        if (reference->name) {
            line += "\"";
            line += reference->name;
            line += "\" from base element \"";
            line += owner_name(reference);
            line += "\" to base element \"";
            line += target_name(reference);
            line += "\".";
        }
        IVREL_Debug("%s\n", 0, line.c_str());
        return TRUE;
    });
}

extern "C" IVREL_API char *BR_GetName(BaseRef *reference, ivbool share) noexcept
{
    IVREL_CHECK_KIND(BaseRefs, reference, nullptr);
    if (!reference->name) {
        IVREL_REPORT(AO_NO_NAME, kNoName);
        return nullptr;
    }
    return handed_text(reference->name, share, "BR_GetName");
}

extern "C" IVREL_API ivbool BR_SetName(BaseRef *reference, const char *name) noexcept
{
    IVREL_CHECK_KIND(BaseRefs, reference, FALSE);
    if (!replace_text(reference->name, name, "BR_SetName"))
        return FALSE;
    // Announced once the new text is in place. If the copy failed, the function has already
    // returned, and the index stays right because the old name still stands.
    ivrel::names_changed();
    if (GetDebugLevel() >= ivrel::kBaseModelTraceLevel)
        IVREL_Debug("BR_SetName %s %p\n", 0, ivrel::shown_name(name), static_cast<void *>(reference));
    return TRUE;
}

extern "C" IVREL_API char *BR_GetInvName(BaseRef *reference, ivbool share) noexcept
{
    IVREL_CHECK_KIND(BaseRefs, reference, nullptr);
    // The name of a linked inverse wins over the text stored by BR_SetInvName. If the inverse is
    // named "parent" and the stored text is "up", the answer is "parent"; "up" is used only when
    // there is no inverse or it has no name.
    if (reference->inverse && reference->inverse->name)
        return handed_text(reference->inverse->name, share, "BR_GetInvName");
    if (reference->inverseName)
        return handed_text(reference->inverseName, share, "BR_GetInvName");
    IVREL_REPORT(AO_NO_INVERSE_REFERENCE, reference->name);
    return nullptr;
}

extern "C" IVREL_API ivbool BR_SetInvName(BaseRef *reference, const char *name) noexcept
{
    IVREL_CHECK_KIND(BaseRefs, reference, FALSE);
    // Only the stored text changes; a linked inverse keeps its own name. The name index needs no
    // notice, since it reads the name field alone.
    if (!replace_text(reference->inverseName, name, "BR_SetInvName"))
        return FALSE;
    if (GetDebugLevel() >= ivrel::kBaseModelTraceLevel)
        IVREL_Debug("BR_SetInvName %s %p\n", 0, ivrel::shown_name(name), static_cast<void *>(reference));
    return TRUE;
}

extern "C" IVREL_API BaseRef *BR_GetInvReference(BaseRef *reference) noexcept
{
    IVREL_CHECK_KIND(BaseRefs, reference, nullptr);
    // The caller receives a count of its own and gives it back with BR_Delete. A missing inverse
    // gives nullptr without a report.
    if (reference->inverse)
        BaseRefs::increase(reference->inverse);
    return reference->inverse;
}

extern "C" IVREL_API ivbool BR_SetInvReference(BaseRef *reference, BaseRef *inverse) noexcept
{
    // Links one direction only, so a pair takes two calls. After A is given B as inverse, B has
    // one more count, but neither side counts an internal hold yet; once B is given A as well,
    // each side counts one. A null inverse removes the link.
    IVREL_CHECK_KIND(BaseRefs, reference, FALSE);
    if (inverse)
        IVREL_CHECK_KIND(BaseRefs, inverse, FALSE);
    // The new inverse is taken before the old one is given back.  The old
    // one's hold on this reference stops counting as internal as soon as
    // this reference no longer names it, and the release below judges it
    // with that count.
    if (inverse)
        BaseRefs::increase(inverse);
    BaseRef *old = reference->inverse;
    reference->inverse = inverse;
    if (old)
        BaseRefs::release(old);
    return TRUE;
}

extern "C" IVREL_API RelationRange *BR_GetRelationRange(BaseRef *reference) noexcept
{
    IVREL_CHECK_KIND(BaseRefs, reference, nullptr);
    // The result points into the record, so writing through it changes the reference, and it must
    // not be used after the reference has ended.
    return &reference->range;
}

extern "C" IVREL_API ivbool BR_SetRelationRange(BaseRef *reference, const RelationRange *range) noexcept
{
    IVREL_CHECK_KIND(BaseRefs, reference, FALSE);
    if (!range) {
        IVREL_REPORT(AO_WRONG_ARGUMENTS, "BR_SetRelationRange");
        return FALSE;
    }
    reference->range = *range;
    return TRUE;
}

extern "C" IVREL_API RelationRange *BR_GetInvRelationRange(BaseRef *reference) noexcept
{
    IVREL_CHECK_KIND(BaseRefs, reference, nullptr);
    // The range has no stored substitute as the inverse name does, so a linked inverse is
    // required. The pointer leads into the inverse's record and carries no hold on it.
    if (!reference->inverse) {
        IVREL_REPORT(AO_NO_INVERSE_REFERENCE, reference->name);
        return nullptr;
    }
    return &reference->inverse->range;
}

extern "C" IVREL_API int32_t BR_GetRelationship(BaseRef *reference) noexcept
{
    IVREL_CHECK_KIND(BaseRefs, reference, -1);
    return reference->relationship;
}

extern "C" IVREL_API ivbool BR_SetRelationship(BaseRef *reference, int32_t relationship) noexcept
{
    IVREL_CHECK_KIND(BaseRefs, reference, FALSE);
    reference->relationship = relationship;
    return TRUE;
}

extern "C" IVREL_API int32_t BR_GetInvRelationship(BaseRef *reference) noexcept
{
    using namespace ivrel::relationship;
    IVREL_CHECK_KIND(BaseRefs, reference, -1);
    // The answer is derived from this reference's own relationship, so it works without a linked
    // inverse: kFather gives kChild, and kChild gives kFather. Other values than these six are
    // reported and give -1, the same result as for a wrong handle.
    switch (reference->relationship) {
    case kFather: return kChild;
    case kChild: return kFather;
    case kInfoTo: return kInfoFrom;
    case kInfoFrom: return kInfoTo;
    case kSupertype: return kSubtype;
    case kSubtype: return kSupertype;
    default: break;
    }
    IVREL_REPORT(AO_UNKNOWN_RELATIONSHIP, RelationshipToName(reference->relationship));
    return -1;
}

extern "C" IVREL_API int32_t BR_GetType(BaseRef *reference) noexcept
{
    IVREL_CHECK_KIND(BaseRefs, reference, -1);
    return reference->relationType;
}

extern "C" IVREL_API ivbool BR_SetType(BaseRef *reference, int32_t type) noexcept
{
    IVREL_CHECK_KIND(BaseRefs, reference, FALSE);
    reference->relationType = type;
    return TRUE;
}

extern "C" IVREL_API ivbool BR_IsObligatory(BaseRef *reference) noexcept
{
    IVREL_CHECK_KIND(BaseRefs, reference, FALSE);
    return reference->obligatory ? TRUE : FALSE;
}

extern "C" IVREL_API ivbool BR_SetObligatory(BaseRef *reference, ivbool flag) noexcept
{
    IVREL_CHECK_KIND(BaseRefs, reference, FALSE);
    // The flag is reduced to 0 or 1, so a caller that passes 5 reads back TRUE.
    reference->obligatory = flag ? 1 : 0;
    return TRUE;
}

extern "C" IVREL_API BaseElem *BR_GetBaseElem(BaseRef *reference) noexcept
{
    IVREL_CHECK_KIND(BaseRefs, reference, nullptr);
    if (reference->owner)
        increaseRef(reference->owner);
    return reference->owner;
}

extern "C" IVREL_API ivbool BR_SetBaseElem(BaseRef *reference, BaseElem *element) noexcept
{
    IVREL_CHECK_KIND(BaseRefs, reference, FALSE);
    if (element)
        IVREL_CHECK_OBJ(element, OBJ_BASEELEM, "BaseElem", "BE", FALSE);
    // Only the field and the counts change here; the element's own lists are not touched. A null
    // element removes the owner.
    store_element(reference->owner, element);
    return TRUE;
}

extern "C" IVREL_API BaseElem *BR_GetTargetBaseElem(BaseRef *reference) noexcept
{
    IVREL_CHECK_KIND(BaseRefs, reference, nullptr);
    if (reference->target)
        increaseRef(reference->target);
    return reference->target;
}

extern "C" IVREL_API ivbool BR_SetTargetBaseElem(BaseRef *reference, BaseElem *element) noexcept
{
    IVREL_CHECK_KIND(BaseRefs, reference, FALSE);
    if (element)
        IVREL_CHECK_OBJ(element, OBJ_BASEELEM, "BaseElem (Target)", "BE", FALSE);
    BaseElem *old = reference->target;
    // Setting the same target again must end here, because the steps below would drop its listings
    // although the link has not changed.
    if (element == old)
        return TRUE;
    ivrel::base_references_changed();
    // A reference that leaves its target leaves the target's "refTo" too,
    // so that the element no longer counts a hold that has ended.
    if (old && reference->targetListings > 0)
        ivrel::drop_target_listings(old, reference);
    // The new target does not list this reference yet. A number left from the old target would
    // make internal_references count holds that do not exist.
    reference->targetListings = 0;
    store_element(reference->target, element);
    return TRUE;
}

extern "C" IVREL_API const char *BR_GetTargetBaseElemName(BaseRef *reference) noexcept
{
    IVREL_CHECK_KIND(BaseRefs, reference, nullptr);
    // This is the text stored by BR_SetTargetBaseElemByName, not the name of the linked target. It
    // stays the reference's property and is nullptr, without a report, when none was set.
    return reference->targetName;
}

extern "C" IVREL_API ivbool BR_SetTargetBaseElemByName(BaseRef *reference, const char *name) noexcept
{
    IVREL_CHECK_KIND(BaseRefs, reference, FALSE);
    // Stores the text only; no element is looked up, and the target link stays as it is.
    return replace_text(reference->targetName, name, "BR_SetTargetBaseElemByName") ? TRUE : FALSE;
}

extern "C" IVREL_API int32_t BR_CompareName(BaseRef *reference, const char *key, int32_t mode) noexcept
{
    IVREL_CHECK_OBJ_FMT(reference, OBJ_BASEREF, kMissing, "Expected: BR, input: %d", STRCMP_NO_COMPARISON);
    // A nameless reference matches a null key or the key "*", whatever the mode. With a key such
    // as "speed" it reports AO_NO_NAME and gives STRCMP_NO_COMPARISON, which callers must tell
    // apart from a match.
    if (!reference->name) {
        if (!key || std::strcmp(key, "*") == 0)
            return 0;
        IVREL_REPORT(AO_NO_NAME, kNoName);
        return STRCMP_NO_COMPARISON;
    }
    // Bit 0x2 a pattern (case counts), else bit 0x1 ignoring case, else
    // exact: the modes of StringCompare.
    return StringCompare(reference->name, key, mode);
}
