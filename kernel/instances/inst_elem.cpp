// Instance elements: the record, its life cycle, its id, its element and its
// attribute list.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "foundation/threads/thread_internal.h"
#include "model/application/appl_elem.h"
#include "foundation/containers/collection_cursor.h"
#include "foundation/containers/collection_scope.h"
#include "instances/inst_attr.h"
#include "instances/inst_elem.h"
#include "instances/inst_elem_relations.h"
#include "instances/instance_id.h"
#include "objects/kind.h"
#include "objects/kind_ops.h"
#include "model/application/model_generation.h"
#include "objects/object_check.h"
#include "objects/report.h"
#include "ivrel_access_control.h"
#include "ivrel_appl_elem.h"
#include "ivrel_collection.h"
#include "ivrel_error.h"
#include "ivrel_inst_attr.h"
#include "ivrel_inst_attr_target.h"
#include "ivrel_inst_elem.h"
#include "ivrel_instance_loading.h"
#include "ivrel_instance_pool.h"
#include "ivrel_local_column.h"
#include "ivrel_selection_state.h"
#include "ivrel_identifier.h"
#include "ivrel_lock.h"
#include "ivrel_object_list.h"
#include "ivrel_string.h"
#include "ivrel_object.h"
#include "ivrel_thread.h"
#include "ivrel_trace.h"

#include "platform/thread.h"

namespace {

using namespace ivrel;

constexpr const char *kMissing = "Instance element";

const char *shown(const char *text) { return text ? text : ""; }

// A report whose parameter is a formatted text (a longer text is cut).
#define IE_REPORT(code, ...)                                                                                           \
    do {                                                                                                               \
        char reportText_[1024];                                                                                        \
        std::snprintf(reportText_, sizeof reportText_, __VA_ARGS__);                                                   \
        IVREL_REPORT((code), reportText_);                                                                             \
    } while (0)

bool id_known(const T_LONGLONG &id) { return id.low != 0 || id.high != 0; }

AO_Id as_id(const T_LONGLONG &id) { return LongLongToAO_Id(id.low, id.high); }

// The element's name for texts and traces ("" without element).
const char *element_name(InstElem *instance)
{
    return instance->element ? shown(AE_GetName(instance->element, TRUE)) : "";
}

// The instance's name text (its "name" attribute's value), or none; reports
// as IE_GetAttrValueByBaseAttrName does.
const char *name_value(InstElem *instance) noexcept
{
    return static_cast<const char *>(IE_GetAttrValueByBaseAttrName(instance, "name", 1));
}

// The cached id text, made when missing; none when memory runs out.
char *cached_id_string(InstElem *instance) noexcept
{
    InstElemMore *more = ivrel::instance_more(instance, "IE_GetIdString");
    if (!more)
        return nullptr;
    if (!id_known(instance->id)) {
        std::free(more->idString);
        more->idString = nullptr;
    }
    if (!more->idString) {
        const T_LONGLONG id = instance_id(instance);
        more->idString = AO_IdToString(as_id(id));
    }
    return more->idString;
}

int32_t count_of(Collection *collection) { return collection ? COL_GetCount(collection) : 0; }

// The teardown's last word on the attributes: from the last, each loses its
// owner (the releases that causes find the instance being destroyed) and is
// given back at once; then the collection goes.
void drop_attributes(InstElem *instance) noexcept
{
    ivrel::drop_deferred_attributes(instance);
    Collection *attributes = ivrel::attributes_as_made(instance);
    if (!attributes)
        return;
    AttachObject(attributes);
    for (int32_t i = COL_GetCount(attributes) - 1; i >= 0; --i) {
        void *member = COL_MoveAbsolute(attributes, i);
        if (member && getObjType(member) == OBJ_INSTATTR)
            IA_SetInstElem(static_cast<InstAttr *>(member), nullptr);
        COL_DeleteObject(attributes);
        releaseRef(member);
    }
    ivrel::set_instance_attributes(instance, nullptr);
    DetachObject(attributes);
    COL_Delete(attributes);
}

// Empties one of the instance's collections from its last member: each
// member is told to let go of the instance (`let_go`, whose result of the
// last member is returned; true without members), taken out, and its
// reference given back through the delete thread; then the collection goes
// the same way.
template <typename LetGo>
bool empty_deferred(Collection *&slot, LetGo let_go) noexcept
{
    Collection *collection = slot;
    if (!collection)
        return true;
    AttachObject(collection);
    bool result = true;
    for (int32_t i = COL_GetCount(collection) - 1; i >= 0; --i) {
        void *member = COL_MoveAbsolute(collection, i);  // a reference of our own
        if (member)
            result = let_go(member);
        COL_DeleteObject(collection);
        releaseRefThread(member);
    }
    slot = nullptr;
    DetachObject(collection);
    releaseRefThread(collection);
    return result;
}

// A referrer of a kind that has no way yet to let go of an instance is only
// traced (whatever the trace level), as every unknown kind is.
void trace_referrer(uint32_t type, int32_t beId, bool column) noexcept
{
    if (!ivrel::trace_wanted())
        return;
    if (column)
        IVREL_Debug("ZPZPZPZP: Reference found with object type localcolumn and beId of instances = %d\n", 0,
                    static_cast<int>(beId));
    else
        IVREL_Debug("ZPZPZPZP: Reference found with object type %d and beId of instances = %d\n", 0,
                    static_cast<int>(type), static_cast<int>(beId));
    IVREL_Debug_Flush();
}

// Each back-reference is told to let go of the instance by its kind.
bool let_go_of(InstElem *instance, void *referrer) noexcept
{
    const uint32_t type = getObjType(referrer);
    switch (type) {
    case OBJ_APPLELEM: {
        // The element stops selecting by this instance.
        return AE_SelectInstElemByRef(static_cast<ApplElem *>(referrer), nullptr) != FALSE;
    }
    case OBJ_INSTATTR:
        // A reference attribute that holds the instance as its target (or
        // among its targets) lets go of it.
        return IA_RemoveTarget(static_cast<InstAttr *>(referrer), instance) != FALSE;
    case OBJ_INSTELEM: {
        auto *other = static_cast<InstElem *>(referrer);
        return IE_RemoveSuccessor(other, instance) || IE_RemovePredecessor(other, instance);
    }
    case OBJ_LOCALCOLUMN: {
        auto *column = static_cast<LocalColumn *>(referrer);
        if (instance->beId == 4) {
            LC_SetMeasurementQty(column, nullptr);
            DetachObject(column);
        } else if (instance->beId == 39) {
            LC_SetVirtualInstElem(column, nullptr);
            DetachObject(column);
        } else {
            trace_referrer(type, instance->beId, true);
        }
        return true;
    }
    case OBJ_SUBMAT: return SM_SetVirtualInstElem(static_cast<SubMat *>(referrer), nullptr) != FALSE;
    default: trace_referrer(type, instance->beId, false); return true;
    }
}

// Frees the blocks the instance's cards own and gives the cards back.
void drop_cards(InstElemMore *more, uint32_t flags) noexcept
{
    if (flags & kIeCardWordsOwned) {
        for (int32_t i = 0; i < more->ownedCardCount; ++i)
            std::free(reinterpret_cast<void *>(card_word(more->ownedCards[i])));
    }
    std::free(more->ownedCards);
    more->ownedCards = nullptr;
    more->ownedCardCount = 0;
    if (Collection *cards = more->cards) {
        more->cards = nullptr;
        DetachObject(cards);
        COL_Delete(cards);
    }
}

// The id for trace lines, without reading it from the attributes.
std::string id_text(InstElem *instance) { return std::to_string(LongLongToAO_Id(instance->id.low, instance->id.high)); }

struct InstElemKind {
    using Record = InstElem;
    using Operations = ivrel::Operations<IE_Copy, IE_Delete, IE_Print, IE_IncreaseRef>;
    static constexpr uint32_t type = OBJ_INSTELEM;
    static constexpr const char *shortWord = "IE";
    static constexpr const char *missing = kMissing;
    static constexpr bool deferred = true;

    static ivrel::PartBlock *block_of(InstElem *instance) noexcept { return ivrel::instance_block(instance); }

    // Every member of the submatrices, attributes, successors,
    // predecessors, views and back-references holds a reference back to
    // the instance: the instance dies when only they still hold it.
    static int32_t internal_references(InstElem *instance) noexcept
    {
        return count_of(instance->subMats) + count_of(ivrel::attributes_as_made(instance)) +
               count_of(instance->successors) + count_of(instance->predecessors) + count_of(more_of(instance).views) +
               count_of(instance->references);
    }

    static void trace_release(InstElem *instance, int32_t count, int32_t internal, bool) noexcept
    {
        if (GetDebugLevel() <= 15)
            return;
        if (instance->element)
            IVREL_Debug("IE_Delete instance element (%p) of %s with Id %s refCount %ld, internalRef %ld\n", 0,
                        static_cast<void *>(instance), element_name(instance), id_text(instance).c_str(),
                        static_cast<long>(count), static_cast<long>(internal));
        else
            IVREL_Debug("IE_Delete instance element (%p) refCount %ld, internalRef %ld\n", 0,
                        static_cast<void *>(instance), static_cast<long>(count), static_cast<long>(internal));
    }

    static void trace_increase(InstElem *instance, int32_t count) noexcept
    {
        if (GetDebugLevel() >= 16)
            IVREL_Debug("IE_IncreaseRef instance element (%lx) of %s with Id %s, refCnt %ld\n", 0,
                        static_cast<unsigned long>(reinterpret_cast<uintptr_t>(instance)), element_name(instance),
                        id_text(instance).c_str(), static_cast<long>(count));
    }

    // The element and the collections are attached before DeleteLock is
    // taken: waiting for them while holding that lock could block the thread
    // that owns them.  The element is given up at the end of the teardown
    // unless the thread held it already (an outer teardown or the caller's
    // own work still uses it).
    static void prepare(InstElem *instance) noexcept
    {
        instance->flags |= kIeDeleting | kIeWaitingForDelete;
        if (instance->element && isMultithreaded() && AE_GetUsedByThread(instance->element) != plat::thread_id())
            instance->flags |= kIeElementAttached;
        AttachObject(instance->element);
        for (Collection *c : {instance->subMats, instance->successors, instance->predecessors, instance->references,
                              more_of(instance).cards, ivrel::attributes_as_made(instance)})
            AttachObject(c);
    }

    // On the delete thread: the objects prepare attaches, the views, the
    // element's pool, and what the teardown changes of the instance's neighbours (the relation
    // collections of the instances it is related to, the elements and
    // columns that refer to it), taken without waiting.  While a program
    // thread holds one of them, those taken here are given back and the
    // answer is false.  Its attributes, submatrices and columns decide for
    // themselves when they die with it.
    static bool try_prepare(InstElem *instance) noexcept
    {
        if (!isMultithreaded())
            return true;
        ivrel::TakeWithoutWaiting take;
        InstElemMore *more = ivrel::more_if_made(instance);
        ApplElem *element = instance->element;
        Collection *pool =
            element && (instance->flags & kIeInPool) ? static_cast<Collection *>(element->pool) : nullptr;
        for (void *object :
             {static_cast<void *>(element), static_cast<void *>(pool), static_cast<void *>(instance->subMats),
              static_cast<void *>(more ? more->cards : nullptr), static_cast<void *>(more ? more->views : nullptr),
              static_cast<void *>(ivrel::attributes_as_made(instance))})
            take.take(object);
        for (Collection *related : {instance->successors, instance->predecessors, instance->references})
            take.take_with_members(related, [&take](void *member) {
                if (getObjType(member) == OBJ_INSTELEM) {
                    auto *other = static_cast<InstElem *>(member);
                    take.take(other->successors);
                    take.take(other->predecessors);
                    take.take(other->references);
                } else {
                    take.take(member);
                }
            });
        return take.complete();
    }

    static void teardown(InstElem *instance) noexcept
    {
        instance->flags |= kIeDeleting | kIeWaitingForDelete;
        if (GetDebugLevel() > 12) {
            IVREL_Debug("IE_Delete instance element (%p) with Id %s deleting with beId %d\n", 0,
                        static_cast<void *>(instance), id_text(instance).c_str(), static_cast<int>(instance->beId));
            IVREL_Debug_Flush();
        }
        if (InstElemMore *more = more_if_made(instance)) {
            std::free(more->idString);
            more->idString = nullptr;
            if (more->sourceObj)
                IE_SetSourceObj(instance, nullptr);
            if (Collection *views = more->views) {
                more->views = nullptr;
                ivrel::count_out_view_entries(views);
                releaseRefThread(views);
            }
        }
        empty_deferred(instance->subMats, [](void *submatrix) {
            return SM_SetInstElem(static_cast<SubMat *>(submatrix), nullptr) != FALSE;
        });
        empty_deferred(instance->successors, [instance](void *successor) {
            auto *other = static_cast<InstElem *>(successor);
            return IE_RemovePredecessor(other, instance) || IE_RemoveReference(other, instance);
        });
        empty_deferred(instance->predecessors, [instance](void *predecessor) {
            auto *other = static_cast<InstElem *>(predecessor);
            return IE_RemoveSuccessor(other, instance) || IE_RemoveReference(other, instance);
        });
        empty_deferred(instance->references, [instance](void *referrer) { return let_go_of(instance, referrer); });
        if (InstElemMore *more = more_if_made(instance)) {
            drop_cards(more, instance->flags);
            InitialRightSequenceDelete(more->initialRights);
            more->initialRights = nullptr;
            if (AccessControlList *acl = more->acl) {
                more->acl = nullptr;
                releaseRefThread(acl);
            }
        }
        drop_attributes(instance);
        if (ApplElem *element = instance->element) {
            // A pool holds a reference to each of its instances: one that
            // left its pool needs no search of it.
            if (instance->flags & kIeInPool)
                AE_RemoveInstElem(element, instance);
            instance->element = nullptr;
            // Not left to the thread: on any other than the delete thread
            // nothing would give it up, and the delete thread would wait for
            // it for good.
            if (instance->flags & kIeElementAttached)
                DetachObject(element);
            AE_Delete(element);
        } else if (GetDebugLevel() > 13) {
            IVREL_Debug("IE_Delete There is no application element for %lx with beId %ld\n", 0,
                        static_cast<unsigned long>(reinterpret_cast<uintptr_t>(instance)),
                        static_cast<long>(instance->beId));
        }
        // Last: what ran before may still have read it.  The record's word
        // keeps the block for the record's release.
        if (InstElemMore *more = ivrel::more_if_made(instance)) {
            const uintptr_t block = reinterpret_cast<uintptr_t>(more->block);
            delete reinterpret_cast<InstElemMore *>(
                instance->moreWord.exchange(block ? block | 1 : 0, std::memory_order_acq_rel));
        }
    }
};
using InstElems = ivrel::Kind<InstElemKind>;

constexpr ivrel::KindOps kInstElemOps{
    .type = OBJ_INSTELEM,
    .element = [](void *instance) noexcept -> void * { return IE_GetApplElem(static_cast<InstElem *>(instance)); },
    .id = [](void *instance) noexcept { return IE_GetId(static_cast<InstElem *>(instance)); },
};

}  // namespace

IVREL_REGISTER_KIND(kInstElemOps)

namespace {

// The fields of a new instance of the element (may be absent).
void start_instance(InstElem *instance, ApplElem *element) noexcept
{
    instance->element = element;
    increaseRef(element);
    instance->flags = kIeSelected;
    instance->beId = element ? AE_GetBeId(element) : -1;
}

}  // namespace

InstElem *ivrel::create_instance_in(PartBlock *block, size_t offset, ApplElem *element) noexcept
{
    InstElem *instance = InstElems::create_at(part_place(block, offset));
    instance->moreWord.store(reinterpret_cast<uintptr_t>(block) | 1, std::memory_order_relaxed);
    start_instance(instance, element);
    return instance;
}

namespace {

std::atomic<uint64_t> g_moresMade{0};

}  // namespace

InstElemMore *ivrel::instance_more(InstElem *instance, const char *routine) noexcept
{
    uintptr_t word = instance->moreWord.load(std::memory_order_acquire);
    if (word && !(word & 1))
        return reinterpret_cast<InstElemMore *>(word);
    auto *made = new (std::nothrow) InstElemMore{};
    if (!made) {
        IVREL_REPORT(AO_NO_MEMORY, routine);
        return nullptr;
    }
    made->block = word ? reinterpret_cast<PartBlock *>(word & ~uintptr_t{1}) : nullptr;
    // Another thread may have made one meanwhile: the first stays.
    if (!instance->moreWord.compare_exchange_strong(word, reinterpret_cast<uintptr_t>(made), std::memory_order_acq_rel,
                                                    std::memory_order_acquire)) {
        delete made;
        return reinterpret_cast<InstElemMore *>(word);
    }
    g_moresMade.fetch_add(1, std::memory_order_relaxed);
    return made;
}

uint64_t ivrel::instance_mores_made() noexcept { return g_moresMade.load(std::memory_order_relaxed); }

void ivrel::add_instance_references(InstElem *instance, int32_t count) noexcept
{
    if (count > 0)
        ReferenceCount(instance->header.refCount).add(count);
}

extern "C" IVREL_API InstElem *IE_Create(ApplElem *element) noexcept
{
    InstElem *instance = InstElems::create();
    if (!instance) {
        IVREL_REPORT(AO_NO_MEMORY, "IE_Create");
        return nullptr;
    }
    start_instance(instance, element);
    return instance;
}

extern "C" IVREL_API InstElem *IE_Copy(InstElem *source) noexcept
{
    IVREL_CHECK_KIND(InstElems, source, nullptr);
    // Attributes kept as a stored row that cannot be made now: a copy
    // without them would lose the values.
    Collection *attributes = ivrel::instance_attributes(source);
    if (!attributes && ivrel::attributes_deferred(source)) {
        IVREL_EVENT();
        return nullptr;
    }
    InstElem *copy = IE_Create(source->element);
    if (!copy) {
        IVREL_EVENT();
        return nullptr;
    }
    if (attributes) {
        ObjectList *list = nullptr;
        {
            CollectionInUse use(attributes);
            list = COL_GetObjectList(attributes, 0, 0);
        }
        bool whole = list != nullptr;
        const int32_t count = ObjectListGetCount(list);
        for (int32_t i = 0; i < count && whole; ++i) {
            auto *attribute = static_cast<InstAttr *>(ObjectListGet(list, i));
            InstAttr *attributeCopy = attribute ? IA_Copy(attribute) : nullptr;
            whole = !attribute || (attributeCopy && IE_AddAttribute(copy, attributeCopy, TRUE));
            releaseRef(attributeCopy);
            releaseRef(attribute);
        }
        ObjectListDelete(list);
        // A copy without all the values is none.
        if (!whole) {
            IVREL_EVENT();
            releaseRef(copy);
            return nullptr;
        }
    }
    copy->flags = (copy->flags & ~(kIeSelected | kIeNew)) | (source->flags & (kIeSelected | kIeNew));
    const InstElemMore &from = more_of(source);
    InstElemMore *to = from.acl || from.initialRights ? ivrel::instance_more(copy, "IE_Copy") : nullptr;
    if (from.acl && to) {
        to->acl = ACL_Copy(from.acl);
        if (!to->acl)
            IVREL_EVENT();
    }
    if (copy->element && !AE_AddInstElem(copy->element, copy, TRUE))
        IVREL_EVENT();
    if (from.initialRights && to) {
        to->initialRights = InitialRightSequenceClone(from.initialRights);
        if (!to->initialRights)
            IVREL_EVENT();
    }
    return copy;
}

// Not noexcept: the thread's end unwinds through this frame.
extern "C" IVREL_API void IE_DeleteThread(void *instance)
{
    IE_Delete(static_cast<InstElem *>(instance));
    EndThread();
}

extern "C" IVREL_API ivbool IE_IncreaseRef(InstElem *instance) noexcept
{
    IVREL_CHECK_KIND(InstElems, instance, FALSE);
    InstElems::increase(instance);
    return TRUE;
}

extern "C" IVREL_API ivbool IE_Delete(InstElem *instance) noexcept
{
    IVREL_CHECK_KIND(InstElems, instance, FALSE);
    return InstElems::release(instance);
}

extern "C" IVREL_API ApplElem *IE_GetApplElem(InstElem *instance) noexcept
{
    IVREL_CHECK_OBJ(instance, OBJ_INSTELEM, kMissing, "IE", nullptr);
    increaseRef(instance->element);
    return instance->element;
}

extern "C" IVREL_API void *IE_GetSourceObj(InstElem *instance) noexcept
{
    IVREL_CHECK_OBJ(instance, OBJ_INSTELEM, kMissing, "IE", nullptr);
    void *source = more_of(instance).sourceObj;
    increaseRef(source);
    return source;
}

extern "C" IVREL_API int32_t IE_GetBeId(InstElem *instance) noexcept
{
    IVREL_CHECK_OBJ(instance, OBJ_INSTELEM, kMissing, "IE", 0);
    if (instance->beId == -1 && instance->element)
        instance->beId = AE_GetBeId(instance->element);
    return instance->beId;
}

extern "C" IVREL_API int32_t IE_GetRefCount(InstElem *instance) noexcept
{
    IVREL_CHECK_OBJ(instance, OBJ_INSTELEM, kMissing, "IE", 0);
    return InstElems::count(instance);
}

extern "C" IVREL_API ivbool IE_IsWriteable(InstElem *instance) noexcept
{
    IVREL_CHECK_OBJ(instance, OBJ_INSTELEM, kMissing, "IE", FALSE);
    return AE_IsWriteable(instance->element);
}

extern "C" IVREL_API InstElemLoadMode IE_GetLoadMode(InstElem *instance) noexcept
{
    IVREL_CHECK_OBJ(instance, OBJ_INSTELEM, kMissing, "IE", IE_LOAD_ALL);
    if (instance->flags & ivrel::kIeLoadingNextId)
        return IE_LOAD_NEXT_ID;
    return more_of(instance).loadMode;
}

extern "C" IVREL_API ivbool IE_GetLoadInitialRights(InstElem *instance) noexcept
{
    IVREL_CHECK_OBJ(instance, OBJ_INSTELEM, kMissing, "IE", FALSE);
    return more_of(instance).loadMode == IE_LOAD_INITIAL_RIGHTS;
}

extern "C" IVREL_API ivbool IE_GetLoadAccessControlList(InstElem *instance) noexcept
{
    IVREL_CHECK_OBJ(instance, OBJ_INSTELEM, kMissing, "IE", FALSE);
    return more_of(instance).loadMode == IE_LOAD_ACL;
}

// ---- attributes ----------------------------------------------------------------------

bool ivrel::drop_instance_attribute(InstElem *instance, InstAttr *attribute) noexcept
{
    if (InstElems::being_destroyed(instance))
        return true;
    ivrel::values_changed();
    Collection *attributes = ivrel::instance_attributes(instance);
    if (!attributes) {
        IVREL_REPORT(AO_NO_COLLECTION, "ieAttrObj");
        return false;
    }
    ivrel::CollectionInUse use(attributes);
    const int32_t count = COL_GetCount(attributes);
    for (int32_t i = 0; i < count; ++i) {
        void *member = COL_MoveAbsolute(attributes, i);
        releaseRef(member);  // the collection still holds it
        if (member == attribute)
            return COL_DeleteObject(attributes) != FALSE;
    }
    return false;
}

namespace {

// The instance's attribute collection: the one it has (its attributes
// made first when they are kept as a stored row), else a new empty one;
// none when memory runs out.  A new collection belongs to the instance, not
// to the thread that made it: it is given up at once unless `keep` (the
// caller then gives it up).
Collection *attribute_collection(InstElem *instance, bool keep = false) noexcept
{
    if (Collection *attributes = ivrel::instance_attributes(instance))
        return attributes;
    if (ivrel::attributes_deferred(instance))
        return nullptr;
    Collection *made = COL_Create("ieAttrObj");
    if (!made)
        return nullptr;
    if (!keep)
        DetachObject(made);
    ivrel::set_instance_attributes(instance, made);
    return made;
}

}  // namespace

bool ivrel::reserve_instance_attributes(InstElem *instance, int32_t count, bool keep) noexcept
{
    Collection *attributes = attribute_collection(instance, keep);
    if (!attributes) {
        IVREL_EVENT();
        return false;
    }
    ivrel::collection_reserve(attributes, count);
    return true;
}

extern "C" IVREL_API ivbool IE_AddAttribute(InstElem *instance, InstAttr *attribute, ivbool byRef) noexcept
{
    IVREL_CHECK_OBJ(instance, OBJ_INSTELEM, kMissing, "IE", FALSE);
    IVREL_CHECK_OBJ(attribute, OBJ_INSTATTR, "Instance attribute", "IA", FALSE);
    ivrel::values_changed();
    Collection *attributes = attribute_collection(instance);
    if (!attributes) {
        IVREL_EVENT();
        return FALSE;
    }
    ivrel::CollectionInUse use(attributes);
    if (!COL_AppendObject(attributes, attribute, byRef)) {
        IVREL_EVENT();
        return FALSE;
    }
    // The attribute the collection holds (the copy when not by reference)
    // belongs to the instance.
    auto *stored = static_cast<InstAttr *>(COL_MoveToBottom(attributes));
    const bool owned = IA_SetInstElem(stored, instance) != FALSE;
    releaseRef(stored);
    if (!owned) {
        IVREL_EVENT();
        return FALSE;
    }
    return TRUE;
}

// ---- id -------------------------------------------------------------------------------

T_LONGLONG ivrel::instance_id(InstElem *instance) noexcept { return instance_id(instance, nullptr); }

T_LONGLONG ivrel::instance_id(InstElem *instance, InstAttr **idAttribute) noexcept
{
    if (idAttribute)
        *idAttribute = nullptr;
    if (id_known(instance->id) || !ivrel::has_attributes(instance))
        return instance->id;
    if (InstElemMore *more = more_if_made(instance)) {
        std::free(more->idString);
        more->idString = nullptr;
    }
    InstAttr *attribute = ivrel::id_attribute(instance);
    if (!attribute) {
        IVREL_REPORT(AO_NO_ID, element_name(instance));
        return instance->id;
    }
    // IA_GetValue and IA_GetDataType, read in place for an attribute (the
    // getters themselves for another kind, and for the type of a bound
    // attribute that has none yet).
    const bool plain = attribute->header.ObjType == OBJ_INSTATTR;
    const void *value = nullptr;
    if (plain) {
        load_before_read(attribute);
        value = bound_column(attribute) ? bound_value(attribute) : value_pointer(attribute);
    } else {
        value = IA_GetValue(attribute);
    }
    if (value) {
        const DataType type = plain && (attribute->dataType != 0 || !(attribute->flags & kIaBoundValues))
                                  ? attribute->dataType
                                  : IA_GetDataType(attribute);
        if (type == DT_LONG) {
            uint32_t word;
            std::memcpy(&word, value, sizeof word);
            instance->id = T_LONGLONG{word, 0};
        } else if (value == static_cast<const void *>(attribute->value.bytes) ||
                   ((type == DS_LONGLONG || type == DS_DOUBLE) && ivrel::held_values(attribute) > 0)) {
            // The first two words of the value; a text or a shorter
            // sequence has none to give.
            std::memcpy(&instance->id, value, sizeof instance->id);
        }
    }
    if (idAttribute)
        *idAttribute = attribute;
    else
        release_attribute(attribute);
    return instance->id;
}

bool ivrel::instance_being_destroyed(const InstElem *instance) noexcept
{
    return InstElems::being_destroyed(instance) || (instance->flags & kIeDeleting) != 0;
}

extern "C" IVREL_API T_LONGLONG IE_GetId(InstElem *instance) noexcept
{
    IVREL_CHECK_OBJ(instance, OBJ_INSTELEM, kMissing, "IE", (T_LONGLONG{0, 0}));
    return instance_id(instance);
}

extern "C" IVREL_API uint32_t IE_GetIdLow(InstElem *instance) noexcept
{
    IVREL_CHECK_OBJ(instance, OBJ_INSTELEM, kMissing, "IE", 0);
    return instance_id(instance).low;
}

extern "C" IVREL_API char *IE_GetIdString(InstElem *instance, ivbool share) noexcept
{
    IVREL_CHECK_OBJ(instance, OBJ_INSTELEM, kMissing, "IE", nullptr);
    char *text = cached_id_string(instance);
    if (!text) {
        IVREL_EVENT();
        return nullptr;
    }
    if (share)
        return text;
    char *copy = strclone(text);
    if (!copy)
        IVREL_REPORT(AO_NO_MEMORY, "IE_GetIdString");
    return copy;
}

// ---- state --------------------------------------------------------------------------

namespace {

// The flag test of the Is routines: false after the report of a bad instance.
ivbool has_flag(InstElem *instance, uint32_t flag, const char *source, int32_t line) noexcept
{
    if (!check_object(instance, OBJ_INSTELEM, kMissing, "expected: IE, input: %d", source, line))
        return FALSE;
    return (instance->flags & flag) != 0;
}

}  // namespace

extern "C" IVREL_API ivbool IE_IsDeleting(InstElem *instance) noexcept
{
    return has_flag(instance, kIeDeleting, __FILE__, __LINE__);
}

extern "C" IVREL_API ivbool IE_IsWaitingForDelete(InstElem *instance) noexcept
{
    return has_flag(instance, kIeWaitingForDelete, __FILE__, __LINE__);
}

extern "C" IVREL_API ivbool IE_IsSelected(InstElem *instance) noexcept
{
    return has_flag(instance, kIeSelected, __FILE__, __LINE__);
}

extern "C" IVREL_API ivbool IE_IsLinked(InstElem *instance) noexcept
{
    return has_flag(instance, kIeLinked, __FILE__, __LINE__);
}

extern "C" IVREL_API ivbool IE_IsModified(InstElem *instance) noexcept
{
    return has_flag(instance, kIeModified, __FILE__, __LINE__);
}

extern "C" IVREL_API ivbool IE_IsView(InstElem *instance) noexcept
{
    return has_flag(instance, kIeView, __FILE__, __LINE__);
}

extern "C" IVREL_API ivbool IE_IsUpdating(InstElem *instance) noexcept
{
    return has_flag(instance, kIeUpdating, __FILE__, __LINE__);
}

extern "C" IVREL_API ivbool IE_IsNew(InstElem *instance) noexcept
{
    IVREL_CHECK_OBJ(instance, OBJ_INSTELEM, kMissing, "IE", FALSE);
    if (instance->flags & kIeNew)
        return TRUE;
    return !id_known(instance_id(instance));
}

extern "C" IVREL_API ivbool IE_IsStored(InstElem *instance) noexcept
{
    IVREL_CHECK_OBJ(instance, OBJ_INSTELEM, kMissing, "IE", FALSE);
    return (instance->flags & (kIeNew | kIeModified)) == 0;
}

// ---- name and comparisons ---------------------------------------------------------------

extern "C" IVREL_API char *IE_GetName(InstElem *instance) noexcept
{
    IVREL_CHECK_OBJ(instance, OBJ_INSTELEM, kMissing, "IE", nullptr);
    const char *name = name_value(instance);
    if (!name) {
        IVREL_EVENT();
        return nullptr;
    }
    return const_cast<char *>(name);
}

extern "C" IVREL_API int32_t IE_CompareId(InstElem *first, InstElem *second) noexcept
{
    IVREL_CHECK_OBJ_FMT(first, OBJ_INSTELEM, kMissing, "Expected: InstElem, input: %d", -999);
    IVREL_CHECK_OBJ_FMT(second, OBJ_INSTELEM, kMissing, "Expected: InstElem, input: %d", -999);
    const AO_Id a = as_id(instance_id(first));
    const AO_Id b = as_id(instance_id(second));
    if (a != b)
        return a < b ? -1 : 1;
    if (b != 0)
        return 0;
    // Two instances without id (new ones) are ordered by name, the second
    // against the first.
    const char *firstName = static_cast<const char *>(IE_GetAttrValueByBaseAttrName(first, "name", 1));
    const char *secondName = static_cast<const char *>(IE_GetAttrValueByBaseAttrName(second, "name", 1));
    if (!firstName || !secondName)
        return 0;
    const int order = std::strcmp(secondName, firstName);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

extern "C" IVREL_API int32_t IE_CompareWithId(InstElem *instance, const T_LONGLONG *key) noexcept
{
    IVREL_CHECK_OBJ_FMT(instance, OBJ_INSTELEM, kMissing, "Expected: IE, input: %d", -999);
    if (!key) {
        IVREL_REPORT(AO_WRONG_ARGUMENTS, "IE_CompareWithId");
        return -999;
    }
    const AO_Id a = as_id(instance_id(instance));
    const AO_Id b = as_id(*key);
    return a < b ? -1 : (a > b ? 1 : 0);
}

extern "C" IVREL_API int32_t IE_CompareName(InstElem *instance, const char *name, int32_t mode) noexcept
{
    IVREL_CHECK_OBJ_FMT(instance, OBJ_INSTELEM, kMissing, "Expected: IE, input: %d", -999);
    if (!name || std::strcmp(name, "*") == 0)
        return 0;
    const char *own = name_value(instance);
    if (!own) {
        IE_REPORT(AO_NO_NAME, "Instance element of application element %s", element_name(instance));
        return -999;
    }
    return StringCompare(own, name, mode);
}

extern "C" IVREL_API int32_t IE_Compare(InstElem *first, InstElem *second) noexcept
{
    IVREL_CHECK_OBJ_FMT(first, OBJ_INSTELEM, kMissing, "Expected: IE, input: %d", -999);
    IVREL_CHECK_OBJ_FMT(second, OBJ_INSTELEM, kMissing, "Expected: IE, input: %d", -999);
    ObjectList *firstList = IE_ListAttributes(first);
    ObjectList *secondList = IE_ListAttributes(second);
    int32_t result = 0;
    if (!firstList || !secondList) {
        IE_REPORT(AO_FOUND_DIFFERENCE, "Different number of attributes between %s - %s", shown(name_value(first)),
                  shown(name_value(second)));
        result = -999;
    } else if (ObjectListGetCount(firstList) != ObjectListGetCount(secondList)) {
        IE_REPORT(AO_FOUND_DIFFERENCE, "Different number of attributes between %s - %s", shown(name_value(first)),
                  shown(name_value(second)));
        result = ObjectListGetCount(firstList) - ObjectListGetCount(secondList);
    } else {
        const int32_t count = ObjectListGetCount(firstList);
        for (int32_t i = 0; i < count && result == 0; ++i) {
            auto *a = static_cast<InstAttr *>(ObjectListGet(firstList, i));
            auto *b = static_cast<InstAttr *>(ObjectListGet(secondList, i));
            const char *baseName = a && getObjType(a) == OBJ_INSTATTR ? IA_GetBaseAttrName(a, TRUE) : nullptr;
            if (!baseName || (strcasecompare(baseName, "id") != 0 && strcasecompare(baseName, "name") != 0)) {
                result = IA_Compare(a, b);
                if (result != 0) {
                    const char *aName = getObjType(a) == OBJ_INSTATTR ? IA_GetName(a, TRUE) : nullptr;
                    const char *bName = getObjType(b) == OBJ_INSTATTR ? IA_GetName(b, TRUE) : nullptr;
                    IE_REPORT(AO_FOUND_DIFFERENCE, "Different atrtibutes '%s' and '%s'", shown(aName), shown(bName));
                }
            }
            releaseRef(a);
            releaseRef(b);
        }
    }
    ObjectListDelete(firstList);
    ObjectListDelete(secondList);
    return result;
}

// ---- access-control list and initial rights ------------------------------------------------

AccessControlList *ivrel::instance_access_list(InstElem *instance, bool &failed) noexcept
{
    failed = false;
    const InstElemMore &known = more_of(instance);
    ApplElem *element = instance->element;
    // Only a driver that says it loads instance lists is asked, and only
    // for an element with instance security.
    if (!known.acl && known.loadMode == IE_LOAD_ALL && element && (AE_GetSecurityLevel(element) & 2) &&
        (AE_GetDriverSelection(element) & 0x10)) {
        InstElemMore *more = ivrel::instance_more(instance, "IE_GetAccessControlList");
        if (!more) {
            // What the list would say is not known.
            failed = true;
            return nullptr;
        }
        more->loadMode = IE_LOAD_ACL;
        if (!AE_LoadObject(element, instance)) {
            IVREL_EVENT();
            failed = !more->acl;
        }
        more->loadMode = IE_LOAD_ALL;
    }
    AccessControlList *acl = more_of(instance).acl;
    increaseRef(acl);
    return acl;
}

extern "C" IVREL_API AccessControlList *IE_GetAccessControlList(InstElem *instance) noexcept
{
    IVREL_CHECK_OBJ(instance, OBJ_INSTELEM, kMissing, "IE", nullptr);
    bool failed = false;
    return ivrel::instance_access_list(instance, failed);
}

extern "C" IVREL_API InitialRightSequence *IE_GetInitialRights(InstElem *instance) noexcept
{
    IVREL_CHECK_OBJ(instance, OBJ_INSTELEM, kMissing, "IE", nullptr);
    if (!more_of(instance).initialRights) {
        InstElemMore *more = ivrel::instance_more(instance, "IE_GetInitialRights");
        if (!more)
            return nullptr;
        more->loadMode = IE_LOAD_INITIAL_RIGHTS;
        if (!AE_LoadObject(instance->element, instance))
            IVREL_EVENT();
        more->loadMode = IE_LOAD_ALL;
    }
    return more_of(instance).initialRights;
}

// ---- print --------------------------------------------------------------------------------

namespace {

// Appends the id texts of the collection's members: " %s" each, a line
// break after the members at positions 0, 10, 20 and so on.
char *append_ids(char *text, int32_t *capacity, Collection *collection) noexcept
{
    if (!collection)
        return text;
    ObjectList *members = nullptr;
    {
        CollectionInUse use(collection);
        members = COL_GetObjectList(collection, 0, 0);
    }
    const int32_t count = ObjectListGetCount(members);
    for (int32_t i = 0; i < count && text; ++i) {
        void *member = ObjectListGet(members, i);
        const char *id =
            getObjType(member) == OBJ_INSTELEM ? IE_GetIdString(static_cast<InstElem *>(member), TRUE) : nullptr;
        char piece[64];
        std::snprintf(piece, sizeof piece, i % 10 == 0 ? " %s\n" : " %s", shown(id));
        text = strappend(text, piece, capacity);
        releaseRef(member);
    }
    ObjectListDelete(members);
    return text;
}

}  // namespace

extern "C" IVREL_API ivbool IE_Print(InstElem *instance) noexcept
{
    if (!instance) {
        IVREL_REPORT(AO_NO_OBJECT, kMissing);
        IVREL_Debug("IE_Print: No Object.\n", 0);
        return TRUE;
    }
    if (getObjType(instance) != OBJ_INSTELEM) {
        IE_REPORT(AO_WRONG_OBJECT, "expected: IE, input: %d", static_cast<int>(getObjType(instance)));
        IVREL_Debug("IE_Print: Wrong Object Type.\n", 0);
        return TRUE;
    }
    int32_t capacity = 512;
    char *text = static_cast<char *>(std::malloc(static_cast<size_t>(capacity)));
    if (!text) {
        IVREL_REPORT(AO_NO_MEMORY, "IE_Print");
        return FALSE;
    }
    const char *id = IE_GetIdString(instance, TRUE);
    std::snprintf(text, static_cast<size_t>(capacity), "INSTELEM %s, %s\nPredecessors: Number %ld\n", shown(id),
                  element_name(instance), static_cast<long>(count_of(instance->predecessors)));
    text = append_ids(text, &capacity, instance->predecessors);
    char line[64];
    std::snprintf(line, sizeof line, "\nSuccessors: Number %ld\n", static_cast<long>(count_of(instance->successors)));
    if (text)
        text = strappend(text, line, &capacity);
    text = append_ids(text, &capacity, instance->successors);
    if (!text) {
        IVREL_REPORT(AO_NO_MEMORY, "IE_Print");
        return FALSE;
    }
    IVREL_Debug("%s\n", 0, text);
    std::free(text);
    ivbool result = TRUE;
    for (void *part : {static_cast<void *>(ivrel::instance_attributes(instance)),
                       static_cast<void *>(instance->subMats), static_cast<void *>(more_of(instance).acl)}) {
        if (part && static_cast<ObjectHeader *>(part)->print)
            result = static_cast<ObjectHeader *>(part)->print(part);
    }
    return result;
}
