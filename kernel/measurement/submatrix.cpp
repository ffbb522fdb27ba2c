// Submatrices: the record, its creation, copy, destruction and print, name
// and ids, cards and the instances it belongs to.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/containers/cards.h"
#include "foundation/containers/collection_scope.h"
#include "measurement/columns.h"
#include "instances/inst_elem.h"
#include "instances/inst_elem_relations.h"
#include "objects/kind.h"
#include "objects/kind_ops.h"
#include "objects/object_check.h"
#include "objects/report.h"
#include "measurement/submatrix.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_base_elements.h"
#include "ivrel_collection.h"
#include "ivrel_datatypes.h"
#include "ivrel_env_lookup.h"
#include "ivrel_error.h"
#include "ivrel_generic.h"
#include "ivrel_identifier.h"
#include "ivrel_inst_elem.h"
#include "ivrel_instance_pool.h"
#include "ivrel_local_column.h"
#include "ivrel_object.h"
#include "ivrel_string.h"
#include "ivrel_submatrix.h"
#include "ivrel_thread.h"
#include "ivrel_trace.h"

using ivrel::sm::kDeleting;
using ivrel::sm::kLoaded;
using ivrel::sm::kOwnedCards;
using ivrel::sm::kSelected;
using ivrel::sm::kView;

namespace {

// Names the record in the no-memory reports of SM_Create and SM_Copy, and serves as the missing
// text of SubMatKind.
constexpr const char *kMissing = "SubMat";

// Every column leaves the submatrix; the collection goes through the
// deferred release.
void drop_columns(SubMat *submatrix)
{
    Collection *columns = submatrix->columns;
    // The field is emptied before the first column leaves, so code reached from the loop that
    // looks at submatrix->columns finds null and not a collection that is half taken apart.
    submatrix->columns = nullptr;
    if (!columns)
        return;
    // The walk runs over a separate object list, not over the collection itself, so its indexes do
    // not depend on what a leaving column does to the collection. The list is deleted before the
    // collection is released.
    if (ObjectList *members = COL_GetObjectList(columns, 0, 0)) {
        for (int32_t i = 0; i < members->count; ++i) {
            auto *column = static_cast<LocalColumn *>(members->objects[i]);
            if (!column)
                continue;
            ivrel::lc_leave_submat(column);
            DetachObject(column);
        }
        ObjectListDelete(members);
    }
    DetachObject(columns);
    releaseRefThread(columns);
}

// The hooks through which ivrel::Kind runs a submatrix's reference count and end of life: the
// references that come from its own columns, the non-waiting attempt to take what teardown
// touches, and the teardown itself. SM_Create, SM_Copy, SM_Delete and SM_IncreaseRef go through
// the resulting SubMats.
struct SubMatKind {
    using Record = SubMat;
    using Operations = ivrel::Operations<SM_Copy, SM_Delete, SM_Print, SM_IncreaseRef>;
    static constexpr uint32_t type = OBJ_SUBMAT;
    static constexpr const char *shortWord = "SM";
    static constexpr const char *missing = kMissing;
    static constexpr bool deferred = true;

    // Each column of the submatrix holds a reference back to it.
    static int32_t internal_references(SubMat *submatrix) noexcept { return COL_GetCount(submatrix->columns); }

    static void trace_release(SubMat *submatrix, int32_t count, int32_t internal, bool) noexcept
    {
        if (GetDebugLevel() > 15)
            IVREL_Debug("SM_Delete, smObj (%p) refCount %d, internal %d.\n", 0, static_cast<void *>(submatrix), count,
                        internal);
    }

    // On the delete thread: what the teardown changes of the objects that
    // outlive it (its columns with their list, its own instance's
    // back-references, its view list), taken without waiting; false while a
    // program thread holds one of them.
    static bool try_prepare(SubMat *submatrix) noexcept
    {
        // Without other threads there is nobody to compete with, so nothing is taken and teardown
        // may go ahead.
        if (!isMultithreaded())
            return true;
        ivrel::TakeWithoutWaiting take;
        // The column collection is taken together with its members, because drop_columns changes
        // both: each column leaves the submatrix and the collection is released.
        take.take_with_members(submatrix->columns, [&take](void *column) { take.take(column); });
        // Teardown removes the submatrix from this reference list through IE_RemoveReference, so
        // the list is taken and not just the instance. A submatrix without own instance has
        // nothing to take here.
        if (auto *instance = static_cast<InstElem *>(submatrix->ownInstance))
            take.take(instance->references);
        take.take(submatrix->views);
        // One answer for all the takes above; a new object that teardown changes and that outlives
        // the submatrix has to be added before this line.
        return take.complete();
    }

    static void prepare(SubMat *submatrix) noexcept
    {
        if (GetDebugLevel() > 12)
            IVREL_Debug("SM_Delete, smObj (%p) deleting.\n", 0, static_cast<void *>(submatrix));
    }

    static void teardown(SubMat *submatrix) noexcept
    {
        // The bit is set before anything is given back, so code called from the steps below can
        // tell that this submatrix is on its way out.
        submatrix->state |= kDeleting;
        releaseRef(submatrix->name);
        drop_columns(submatrix);
        // The own instance drops the submatrix from its back-references
        // first (its release of it is ignored while it is torn down).
        if (submatrix->ownInstance)
            IE_RemoveReference(static_cast<InstElem *>(submatrix->ownInstance), submatrix);
        // Follows the removal of the back-reference, which still needs the instance alive;
        // releasing first could end the instance before IE_RemoveReference uses it.
        releaseRefThread(submatrix->ownInstance);
        // Entries of the view list count among their views' own references:
        // counted out before the list gives them back.
        ivrel::count_out_view_entries(submatrix->views);
        releaseRefThread(submatrix->views);
        releaseRefThread(submatrix->measurement);
        ivrel::free_owned_cards(submatrix->ownedCards, submatrix->ownedCardCount);
        if (Collection *cards = submatrix->cards) {
            DetachObject(cards);
            releaseRef(cards);
        }
    }
};
using SubMats = ivrel::Kind<SubMatKind>;

// The name callback asks SM_GetName for the shared text (TRUE), so the caller gets the submatrix's
// own string and has nothing to free. A nameless submatrix yields null.
constexpr ivrel::KindOps kSubMatOps{
    .type = OBJ_SUBMAT,
    .name = [](void *submatrix) noexcept -> const char * { return SM_GetName(static_cast<SubMat *>(submatrix), TRUE); },
};

// Each copied column becomes a column of the copy: it gives back its
// reference to the source and holds one to the copy.  False when a column
// could not be copied or listed.
bool copy_columns(SubMat *source, SubMat *copy) noexcept
{
    // Holds the source's collection for the whole function, so that the copy and the later
    // comparison of the two counts see the same columns.
    ivrel::HeldCollection held(source->columns);
    Collection *columns = COL_Copy(source->columns);
    if (!columns)
        return false;
    copy->columns = columns;
    // A copy can come back with fewer members than its source: with 5 source columns and 4 copied
    // ones, whole starts false and the caller discards the copy. The loop below still runs over
    // the 4.
    bool whole = COL_GetCount(columns) == COL_GetCount(source->columns);
    if (ObjectList *members = COL_GetObjectList(columns, 0, 0)) {
        for (int32_t i = 0; i < members->count; ++i) {
            auto *column = static_cast<LocalColumn *>(members->objects[i]);
            // LC_SetSubMat stands before whole in the chain, so a column is still moved to the
            // copy after an earlier failure. With the operands swapped, the remaining columns
            // would keep pointing at the source while the incomplete copy is destroyed.
            whole = column && LC_SetSubMat(column, copy) && whole;
            DetachObject(column);
        }
        ObjectListDelete(members);
    } else {
        whole = false;
    }
    DetachObject(columns);
    return whole;
}

}  // namespace

IVREL_REGISTER_KIND(kSubMatOps)

// ---- life ----------------------------------------------------------------------------------

extern "C" IVREL_API SubMat *SM_Create(uint32_t idLow, uint32_t idHigh, const char *name) noexcept
{
    // Name and columns are filled in one after the other and checked together below, so a single
    // failure path through SM_Delete covers both. A null name is allowed and gives a nameless
    // submatrix; a name that was given but could not be stored is a failure.
    SubMat *submatrix = SubMats::create();
    if (!submatrix) {
        IVREL_REPORT(AO_NO_MEMORY, kMissing);
        return nullptr;
    }
    submatrix->id = T_LONGLONG{idLow, idHigh};
    submatrix->state = kSelected;
    if (name)
        submatrix->name = GEN_Create(DT_STRING, name, "%s = \n");
    submatrix->columns = COL_Create("smValueObj");
    // The name test needs both halves: submatrix->name is also null when no name was asked for,
    // and that is no error.
    if ((name && !submatrix->name) || !submatrix->columns) {
        IVREL_EVENT();
        SM_Delete(submatrix);
        return nullptr;
    }
    DetachObject(submatrix->columns);
    return submatrix;
}

extern "C" IVREL_API SubMat *SM_Copy(SubMat *source) noexcept
{
    IVREL_CHECK_KIND(SubMats, source, nullptr);
    SubMat *copy = SubMats::create();
    if (!copy) {
        IVREL_REPORT(AO_NO_MEMORY, kMissing);
        return nullptr;
    }
    copy->id = source->id;
    // Just the loaded and selected bits carry over. A source with kLoaded and kView gives a copy
    // with kLoaded alone, and kOwnedCards stays behind because the cards are not copied.
    copy->state = source->state & (kLoaded | kSelected);
    copy->maxNumberOfPoints = source->maxNumberOfPoints;
    // The name first: the columns take it over when they join.
    bool whole = !source->name || (copy->name = GEN_Copy(source->name)) != nullptr;
    whole = whole && (!source->columns || copy_columns(source, copy));
    if (!whole) {
        IVREL_EVENT();
        // The unfinished copy has not been handed to anybody, so it is destroyed directly and not
        // released by count as in SM_Delete.
        SubMats::destroy(copy);
        return nullptr;
    }
    return copy;
}

extern "C" IVREL_API ivbool SM_Delete(SubMat *submatrix) noexcept
{
    IVREL_CHECK_KIND(SubMats, submatrix, FALSE);
    // Gives back one reference. Whether the submatrix ends with it is decided in SubMats from the
    // count and the hooks of SubMatKind, so a caller must not use the pointer afterwards unless it
    // holds another reference.
    return SubMats::release(submatrix);
}

extern "C" IVREL_API ivbool SM_IncreaseRef(SubMat *submatrix) noexcept
{
    IVREL_CHECK_KIND(SubMats, submatrix, FALSE);
    SubMats::increase(submatrix);
    return TRUE;
}

extern "C" IVREL_API ivbool SM_Print(SubMat *submatrix) noexcept
{
    if (!submatrix)
        IVREL_Debug("SM_Print: No Object.\n", 0);
    else if (getObjType(submatrix) != OBJ_SUBMAT)
        IVREL_Debug("SM_Print: Wrong Object Type.\n", 0);
    // The messages above do not return. Null and objects of another type go on to this check,
    // which reports them and answers FALSE, so the lines below can rely on a submatrix.
    IVREL_CHECK_KIND(SubMats, submatrix, FALSE);
    if (!submatrix->name) {
        IVREL_Debug("SM_Print: No SM name.\n", 0);
        return FALSE;
    }
    bool printed = GEN_Print(submatrix->name) != FALSE;
    if (submatrix->columns) {
        // The print of an empty collection says so and answers false: a
        // submatrix without columns is printed all the same.
        ivrel::HeldCollection held(submatrix->columns);
        const bool members = COL_GetCount(submatrix->columns) > 0;
        // COL_Print stands first, so the columns are printed even when the name failed. For an
        // empty collection it answers false, !members is true, and the result is that of the name;
        // with columns present both prints have to succeed.
        printed = (COL_Print(submatrix->columns) || !members) && printed;
    }
    return printed ? TRUE : FALSE;
}

// ---- name and ids ------------------------------------------------------------------------------

extern "C" IVREL_API int32_t SM_CompareName(SubMat *submatrix, const char *key, int32_t mode) noexcept
{
    IVREL_CHECK_OBJ_FMT(submatrix, OBJ_SUBMAT, "Submatrix", "Expected: SM, input: %d", -999);
    if (!submatrix->name) {
        // A nameless submatrix matches a missing key or the plain "*" pattern. The null test comes
        // first because strcmp needs a real string. Any other key gives the error value -999,
        // which callers must tell apart from an ordinary mismatch.
        if (!key || strcmp(key, "*") == 0)
            return 0;
        IVREL_REPORT(AO_NO_NAME, "Submatrix");
        return -999;
    }
    return GEN_CompareString(submatrix->name, key, mode);
}

extern "C" IVREL_API char *SM_GetName(SubMat *submatrix, ivbool share) noexcept
{
    IVREL_CHECK_KIND(SubMats, submatrix, nullptr);
    if (!submatrix->name) {
        IVREL_REPORT(AO_NO_NAME, "Submatrix");
        return nullptr;
    }
    auto *text = static_cast<char *>(GEN_GetValue(submatrix->name));
    if (!text) {
        IVREL_EVENT();
        return nullptr;
    }
    // With share set the caller receives the text held by the name and must not free it; changing
    // or clearing the name through SM_SetName can end its validity. Without share the caller gets
    // a clone of its own, or null when cloning fails.
    if (share)
        return text;
    char *copy = strclone(text);
    if (!copy)
        IVREL_EVENT();
    return copy;
}

extern "C" IVREL_API ivbool SM_SetName(SubMat *submatrix, const char *name) noexcept
{
    IVREL_CHECK_KIND(SubMats, submatrix, FALSE);
    if (!name) {
        Generic *old = submatrix->name;
        // The field is cleared before the old name is released, so the submatrix does not refer to
        // a generic that may be gone. A null name thus means removing the name, and it succeeds
        // even if there was none.
        submatrix->name = nullptr;
        releaseRef(old);
        return TRUE;
    }
    if (submatrix->name) {
        // An existing name keeps its generic and just changes value, so other holders of that
        // generic stay connected to it, such as columns that took the name over.
        if (!GEN_SetValue(submatrix->name, name)) {
            IVREL_EVENT();
            return FALSE;
        }
        return TRUE;
    }
    if (!(submatrix->name = GEN_Create(DT_STRING, name, nullptr))) {
        IVREL_EVENT();
        return FALSE;
    }
    return TRUE;
}

extern "C" IVREL_API T_LONGLONG SM_GetId(SubMat *submatrix) noexcept
{
    // The extra parentheses keep the braces' comma from splitting the value into two macro
    // arguments. A failed check answers the zero id, which a caller cannot tell from a submatrix
    // whose id is zero.
    IVREL_CHECK_KIND(SubMats, submatrix, (T_LONGLONG{0, 0}));
    return submatrix->id;
}

extern "C" IVREL_API int32_t SM_GetIdLow(SubMat *submatrix) noexcept
{
    IVREL_CHECK_KIND(SubMats, submatrix, 0);
    return AO_IdToInt4(LongLongToAO_Id(submatrix->id.low, submatrix->id.high));
}

namespace {

// The instance of the unique id in every virtual submatrix element of the
// measurement's environment takes the new id as its name.
void rename_virtual_instances(SubMat *submatrix, T_LONGLONG id) noexcept
{
    auto *measurement = static_cast<InstElem *>(submatrix->measurement);
    if (!measurement)
        return;
    // Owner and environment are needed just to reach the element list, and each is given back as
    // soon as the next object has been fetched.
    ApplElem *owner = IE_GetApplElem(measurement);
    Environment *environment = owner ? AE_GetEnvironment(owner) : nullptr;
    releaseRef(owner);
    ObjectList *elements = environment ? ENV_ListApplElemsByBeId(environment, BE_ID_AoSubmatrix) : nullptr;
    releaseRef(environment);
    if (!elements)
        return;
    char *idText = AO_IdToString(LongLongToAO_Id(id.low, id.high));
    char *uniqueText = AO_IdToString(LongLongToAO_Id(submatrix->uniqueId.low, submatrix->uniqueId.high));
    // idText is tested in the loop condition, not by an early return, so that without a text no
    // instance is renamed but the cleanup below still runs. uniqueText serves the trace alone, so
    // its absence does not stop the renaming.
    for (int32_t i = 0; idText && i < elements->count; ++i) {
        auto *element = static_cast<ApplElem *>(elements->objects[i]);
        // Elements that are not virtual are passed over, and the id is checked before the instance
        // is fetched, so an element without such an instance is skipped.
        if (!element || !AE_IsVirtual(element) || !AE_CheckInstElemById(element, submatrix->uniqueId))
            continue;
        InstElem *instance = AE_GetInstElemById(element, submatrix->uniqueId);
        if (!instance)
            continue;
        if (GetDebugLevel() > 13)
            IVREL_Debug("SM_SetId: smId of %s and name %s is changed to %s\n", 0, uniqueText ? uniqueText : "",
                        ivrel::sm::name_text(submatrix), idText);
        IE_SetName(instance, idText);
        releaseRef(instance);
    }
    free(uniqueText);
    free(idText);
    ObjectListDelete(elements);
}

}  // namespace

extern "C" IVREL_API ivbool SM_SetId(SubMat *submatrix, uint32_t idLow, uint32_t idHigh) noexcept
{
    IVREL_CHECK_KIND(SubMats, submatrix, FALSE);
    submatrix->id = T_LONGLONG{idLow, idHigh};
    // The unique id is the key by which the instances are found, so with both halves zero there is
    // nothing to look up. The new id is stored first and then passed on as the new name; the
    // unique id itself does not change.
    if (submatrix->uniqueId.low || submatrix->uniqueId.high)
        rename_virtual_instances(submatrix, submatrix->id);
    return TRUE;
}

extern "C" IVREL_API ivbool SM_SetIdLow(SubMat *submatrix, int32_t id) noexcept
{
    IVREL_CHECK_KIND(SubMats, submatrix, FALSE);
    // The 64-bit result is split into halves for SM_SetId: 0x100000002 would go on as low 2 and
    // high 1. A negative id enters the conversion as its unsigned pattern, -1 as 4294967295.
    const auto wide = static_cast<uint64_t>(Int4ToAO_Id(static_cast<uint32_t>(id)));
    if (!SM_SetId(submatrix, static_cast<uint32_t>(wide), static_cast<uint32_t>(wide >> 32))) {
        IVREL_EVENT();
        return FALSE;
    }
    return TRUE;
}

extern "C" IVREL_API T_LONGLONG SM_GetUniqueId(SubMat *submatrix) noexcept
{
    IVREL_CHECK_KIND(SubMats, submatrix, (T_LONGLONG{0, 0}));
    // A submatrix of a measurement without own instance gets one in the
    // environment's AoSubmatrix element; its id is the unique id.
    if (!submatrix->uniqueId.low && !submatrix->uniqueId.high && !submatrix->ownInstance && submatrix->measurement) {
        ApplElem *measurements = IE_GetApplElem(static_cast<InstElem *>(submatrix->measurement));
        Environment *environment = measurements ? AE_GetEnvironment(measurements) : nullptr;
        ApplElem *element = environment ? ENV_GetApplElemByBeId(environment, 38) : nullptr;
        if (element)
            releaseRef(SM_CreateVirtualInstElem(submatrix, element));
        releaseRef(element);
        releaseRef(environment);
        releaseRef(measurements);
    }
    // Tested again because the block above may have supplied the own instance. The id is stored in
    // the submatrix, so later calls return it without asking the instance.
    if (!submatrix->uniqueId.low && !submatrix->uniqueId.high && submatrix->ownInstance)
        submatrix->uniqueId = IE_GetId(static_cast<InstElem *>(submatrix->ownInstance));
    return submatrix->uniqueId;
}

extern "C" IVREL_API int32_t SM_GetUniqueIdLow(SubMat *submatrix) noexcept
{
    IVREL_CHECK_KIND(SubMats, submatrix, 0);
    // This goes through SM_GetUniqueId and not the field, so asking for the short form can also
    // create the virtual instance.
    const T_LONGLONG id = SM_GetUniqueId(submatrix);
    return AO_IdToInt4(LongLongToAO_Id(id.low, id.high));
}

extern "C" IVREL_API ivbool SM_SetUniqueId(SubMat *submatrix, uint32_t idLow, uint32_t idHigh) noexcept
{
    IVREL_CHECK_KIND(SubMats, submatrix, FALSE);
    submatrix->uniqueId = T_LONGLONG{idLow, idHigh};
    return TRUE;
}

extern "C" IVREL_API ivbool SM_SetUniqueIdLow(SubMat *submatrix, int32_t id) noexcept
{
    IVREL_CHECK_KIND(SubMats, submatrix, FALSE);
    const auto wide = static_cast<uint64_t>(Int4ToAO_Id(static_cast<uint32_t>(id)));
    if (!SM_SetUniqueId(submatrix, static_cast<uint32_t>(wide), static_cast<uint32_t>(wide >> 32))) {
        IVREL_EVENT();
        return FALSE;
    }
    return TRUE;
}

// ---- state bits ----------------------------------------------------------------------------

extern "C" IVREL_API ivbool SM_IsView(SubMat *submatrix) noexcept
{
    IVREL_CHECK_OBJ(submatrix, OBJ_SUBMAT, "Submatrix", "SM", FALSE);
    return (submatrix->state & kView) != 0;
}

extern "C" IVREL_API ivbool SM_IsSelected(SubMat *submatrix) noexcept
{
    IVREL_CHECK_OBJ(submatrix, OBJ_SUBMAT, "Submatrix", "SM", FALSE);
    return (submatrix->state & kSelected) != 0;
}

// ---- cards -------------------------------------------------------------------------------------

extern "C" IVREL_API ivbool SM_SetCard(SubMat *submatrix, const char *name, intptr_t word, ivbool owned) noexcept
{
    IVREL_CHECK_OBJ(submatrix, OBJ_SUBMAT, "Submatrix", "SM", FALSE);
    if (!name)
        return FALSE;
    const ivrel::CardShelf shelf{submatrix->cards, "smCardObj", submatrix->ownedCards, submatrix->ownedCardCount};
    if (ivrel::set_card(shelf, name, word, owned != FALSE) != ivrel::CardSetting::kSet) {
        IVREL_EVENT();
        return FALSE;
    }
    // Set after set_card has succeeded, so a failed call leaves the state as it was.
    if (owned)
        submatrix->state |= kOwnedCards;
    return TRUE;
}

extern "C" IVREL_API intptr_t SM_GetCard(SubMat *submatrix, const char *name) noexcept
{
    IVREL_CHECK_OBJ(submatrix, OBJ_SUBMAT, "Submatrix", "SM", 0);
    Variable *card = nullptr;
    intptr_t word = 0;
    bool hasWord = false;
    if (name && submatrix->cards) {
        // The hold covers just the search and the reading of the word. The word is copied out, so
        // the reports below run after the hold has ended.
        ivrel::HeldCollection held(submatrix->cards);
        card = ivrel::find_card(submatrix->cards, name);
        hasWord = card && ivrel::card_word(card, &word);
    }
    // A missing card and a card without a readable word are reported differently, but both answer
    // 0. As 0 can also be a stored word, the return value alone does not prove a failure.
    if (!card) {
        IVREL_REPORT(AO_NO_CARD, name ? name : "");
        return 0;
    }
    if (!hasWord) {
        IVREL_EVENT();
        return 0;
    }
    return word;
}

// ---- instances ---------------------------------------------------------------------------------

extern "C" IVREL_API ivbool SM_SetVirtualInstElem(SubMat *submatrix, InstElem *instance) noexcept
{
    IVREL_CHECK_KIND(SubMats, submatrix, FALSE);
    if (instance)
        IVREL_CHECK_OBJ(instance, OBJ_INSTELEM, "Instance element", "IE", FALSE);
    // Setting the same instance again must not go through the release below, which could give back
    // the last reference to the very object that is to be kept. Two nulls also end here.
    if (submatrix->ownInstance == instance)
        return TRUE;
    if (void *old = submatrix->ownInstance) {
        // The field is cleared first, so code reached from IE_RemoveReference finds no own
        // instance. The old instance is released last because the removal still works on it.
        submatrix->ownInstance = nullptr;
        IE_RemoveReference(static_cast<InstElem *>(old), submatrix);
        releaseRef(old);
    }
    if (!instance)
        return TRUE;
    increaseRef(instance);
    submatrix->ownInstance = instance;
    // The link has two sides: the submatrix holds a counted reference to the instance, and the
    // instance lists the submatrix. Both are set here and both are undone above and in teardown.
    return IE_AddReference(instance, submatrix);
}

extern "C" IVREL_API ivbool SM_SetInstElem(SubMat *submatrix, InstElem *instance) noexcept
{
    IVREL_CHECK_OBJ(submatrix, OBJ_SUBMAT, "Submatrix", "SM", FALSE);
    if (instance)
        IVREL_CHECK_OBJ(instance, OBJ_INSTELEM, "Instance element", "IE", FALSE);
    if (submatrix->measurement == instance)
        return TRUE;
    // The new instance is secured before the old one is released, since that release may end
    // objects on which the new one depends. By then the field already points to the new instance.
    increaseRef(instance);
    void *old = submatrix->measurement;
    submatrix->measurement = instance;
    // Detaching with null keeps the last measurementId, so the submatrix still records which
    // measurement it belonged to.
    if (instance)
        submatrix->measurementId = IE_GetId(instance);
    releaseRef(old);
    return TRUE;
}

extern "C" IVREL_API InstElem *SM_GetInstElem(SubMat *submatrix) noexcept
{
    IVREL_CHECK_KIND(SubMats, submatrix, nullptr);
    // Without a measurement instance the own AoSubmatrix instance's father
    // is the measurement.
    if (!submatrix->measurement && submatrix->ownInstance) {
        if (InstElem *father = IE_GetFather(static_cast<InstElem *>(submatrix->ownInstance))) {
            // SM_SetInstElem takes its own reference, so the one that came with father is given
            // back afterwards. The measurement stays stored, and later calls skip this detour.
            SM_SetInstElem(submatrix, father);
            releaseRef(father);
        }
    }
    if (!submatrix->measurement) {
        char text[400];
        // The name is cut at 300 characters: 11 for the prefix, 300 for the name, 9 for the middle
        // and at most 11 for the number make 331, which with the end mark fits into 400.
        snprintf(text, sizeof text, "Submatrix: %.300s with Id %d", ivrel::sm::name_text(submatrix),
                 static_cast<int32_t>(submatrix->uniqueId.low));
        IVREL_REPORT(AO_NO_INSTELEM, text);
        return nullptr;
    }
    // The caller receives a reference of its own and has to release it. The stored id is refreshed
    // on the next line, as the instance may have another id than when it was attached.
    increaseRef(submatrix->measurement);
    submatrix->measurementId = IE_GetId(static_cast<InstElem *>(submatrix->measurement));
    return static_cast<InstElem *>(submatrix->measurement);
}
