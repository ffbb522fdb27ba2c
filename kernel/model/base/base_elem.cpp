// Base elements: the elements of the ASAM ODS base model with their
// attributes, their references, their children and the references that
// target them; the linking of the element tree and the lookups along it.
#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "model/base/base_model.h"
#include "foundation/errors/boundary.h"
#include "foundation/containers/collection_scope.h"
#include "objects/kind.h"
#include "objects/kind_ops.h"
#include "foundation/text/name_lookup.h"
#include "objects/object_check.h"
#include "objects/report.h"
#include "ivrel_base_model.h"
#include "ivrel_collection.h"
#include "ivrel_error.h"
#include "ivrel_object.h"
#include "ivrel_object_list.h"
#include "ivrel_string.h"
#include "ivrel_thread.h"
#include "ivrel_trace.h"

#include "platform/never_destroyed.h"

// A report whose parameter is a formatted text (names are short: a longer
// text is cut).
#define BE_REPORT(code, ...)                                                                                           \
    do {                                                                                                               \
        char reportText_[512];                                                                                         \
        std::snprintf(reportText_, sizeof reportText_, __VA_ARGS__);                                                   \
        IVREL_REPORT((code), reportText_);                                                                             \
    } while (0)

namespace {

using namespace ivrel::relationship;
using ivrel::shown_name;

constexpr const char *kMissing = "BaseElem";
constexpr const char *kTargetMissing = "BaseElem (Target)";
constexpr const char *kTargetWrong = "Expected: BE, input: %d (Target)";
constexpr const char *kLookupWrong = "Expected: BE, input: %d";

bool tracing() { return GetDebugLevel() >= ivrel::kBaseModelTraceLevel; }

int32_t members(Collection *collection) { return collection ? COL_GetCount(collection) : 0; }

// Calls visit(member) for the members of the collection in order, each
// lent without a reference, until visit answers false.  Empty slots are
// passed over.  An exception of visit ends the loop and is thrown again
// here, after the collection's loop has returned.
template <typename Visit>
void for_each_member(Collection *collection, Visit &&visit)
{
    if (!collection || COL_GetCount(collection) == 0)
        return;
    struct Loop {
        Visit &visit;
        std::exception_ptr escaped;
    } loop{visit, nullptr};
    COL_Loop(
        collection,
        [](void *member, void *argument) -> ivbool {
            auto *state = static_cast<Loop *>(argument);
            if (!member)
                return TRUE;
            try {
                return state->visit(member) ? TRUE : FALSE;
            } catch (...) {
                state->escaped = std::current_exception();
                return FALSE;
            }
        },
        &loop, 0, -1);
    if (loop.escaped)
        std::rethrow_exception(loop.escaped);
}

BaseRef *as_reference(void *member)
{
    return getObjType(member) == OBJ_BASEREF ? static_cast<BaseRef *>(member) : nullptr;
}

struct BaseElemKind {
    using Record = BaseElem;
    using Operations = ivrel::Operations<BE_Copy, BE_Delete, BE_Print, BE_IncreaseRef>;
    static constexpr uint32_t type = OBJ_BASEELEM;
    static constexpr const char *shortWord = "BE";
    static constexpr const char *missing = kMissing;

    static std::recursive_mutex &release_lock() noexcept { return ivrel::base_model_release_lock(); }

    // The references, attributes and children that point back at the
    // element, one reference each.
    static int32_t internal_references(BaseElem *element) noexcept
    {
        return members(element->references) + members(element->targetRefs) + members(element->attributes) +
               members(element->children);
    }

    static void trace_increase(BaseElem *element, int32_t count) noexcept
    {
        if (tracing())
            IVREL_Debug("BE_IncreaseRef beObj = %s (%p) refCount %ld\n", 0, shown_name(element->name),
                        static_cast<void *>(element), static_cast<long>(count));
    }

    static void trace_release(BaseElem *element, int32_t count, int32_t internal, bool last) noexcept
    {
        if (!tracing())
            return;
        IVREL_Debug("BE_Delete beObj = %s (%p) refCount %ld internalRef = %ld\n", 0, shown_name(element->name),
                    static_cast<void *>(element), static_cast<long>(count), static_cast<long>(internal));
        if (last)
            IVREL_Debug("BE_Delete deleting beObj = %s (%p)\n", 0, shown_name(element->name),
                        static_cast<void *>(element));
    }

    // Every pointer back at the element is cleared before the collection
    // that holds its object gives the object back, so that an attribute,
    // reference or child that lives on (held elsewhere) never points at
    // the destroyed element, and its own destruction, which the release may
    // start, finds its counts already without the element.
    static void teardown(BaseElem *element) noexcept
    {
        ivrel::base_references_changed();
        if (Collection *attributes = element->attributes) {
            for_each_member(attributes, [&](void *member) {
                if (getObjType(member) == OBJ_BASEATTR && static_cast<BaseAttr *>(member)->owner == element)
                    static_cast<BaseAttr *>(member)->owner = nullptr;
                return true;
            });
            dispose(element->attributes);
        }
        if (Collection *targetRefs = element->targetRefs) {
            for_each_member(targetRefs, [&](void *member) {
                if (BaseRef *reference = as_reference(member); reference && reference->target == element) {
                    reference->target = nullptr;
                    reference->targetListings = 0;
                }
                return true;
            });
            dispose(element->targetRefs);
        }
        if (Collection *references = element->references) {
            for_each_member(references, [&](void *member) {
                if (BaseRef *reference = as_reference(member); reference && reference->owner == element)
                    reference->owner = nullptr;
                return true;
            });
            dispose(element->references);
        }
        if (Collection *children = element->children) {
            for_each_member(children, [&](void *member) {
                if (getObjType(member) == OBJ_BASEELEM && static_cast<BaseElem *>(member)->father == element)
                    static_cast<BaseElem *>(member)->father = nullptr;
                return true;
            });
            dispose(element->children);
        }
        if (BaseElem *father = element->father) {
            element->father = nullptr;
            releaseRef(father);
        }
        free(element->name);
    }

    // Detaches the collection, empties it (giving back its members) and
    // gives it back; the field is cleared first, so that nothing the
    // members' destruction does reaches the collection again.
    static void dispose(Collection *&field) noexcept
    {
        Collection *collection = field;
        field = nullptr;
        DetachObject(collection);
        COL_DeleteAllObjects(collection);
        DetachObject(collection);
        if (!COL_Delete(collection))
            IVREL_EVENT();
    }
};
using BaseElems = ivrel::Kind<BaseElemKind>;

BaseElem *element_of(void *object) { return static_cast<BaseElem *>(object); }

constexpr ivrel::KindOps kBaseElemOps{
    .type = OBJ_BASEELEM,
    .name = [](void *element) noexcept -> const char * { return element_of(element)->name; },
    .compare_name = [](void *element, const char *key,
                       int32_t mode) noexcept { return BE_CompareName(element_of(element), key, mode); },
};

// Searches of element collections by name through BE_CompareName (the
// root's base-element pool, the loader's working collection) use the
// collections' name index; BE_SetName announces every change.
const ivrel::NameCompareRegistration kBaseElemNames{
    {reinterpret_cast<ArrKeyCompareFunc>(reinterpret_cast<void (*)()>(&BE_CompareName)), OBJ_BASEELEM,
     [](void *element) -> const char * { return element_of(element)->name; }}};

ArrKeyCompareFunc key_compare(int32_t (*compare)(BaseAttr *, const char *, int32_t) noexcept)
{
    return reinterpret_cast<ArrKeyCompareFunc>(reinterpret_cast<void (*)()>(compare));
}
ArrKeyCompareFunc key_compare(int32_t (*compare)(BaseRef *, const char *, int32_t) noexcept)
{
    return reinterpret_cast<ArrKeyCompareFunc>(reinterpret_cast<void (*)()>(compare));
}
ArrKeyCompareFunc key_compare(int32_t (*compare)(BaseElem *, const char *, int32_t) noexcept)
{
    return reinterpret_cast<ArrKeyCompareFunc>(reinterpret_cast<void (*)()>(compare));
}

void *mode_argument(int32_t mode) { return reinterpret_cast<void *>(static_cast<intptr_t>(mode)); }

// Appends the object to the collection field of the element, making the
// collection with its name on first use.  The object stored (the object
// itself, or its copy when not byRef), without a reference; nullptr after
// the report of a failure.
void *append_member(Collection *&field, const char *collectionName, void *object, ivbool byRef)
{
    bool made = false;
    if (!field) {
        if (!(field = COL_Create(collectionName))) {
            IVREL_EVENT();
            return nullptr;
        }
        made = true;
    }
    std::lock_guard<std::recursive_mutex> hold(ivrel::base_model_release_lock());
    ivrel::CollectionInUse use(field, made);
    if (!COL_AppendObject(field, object, byRef)) {
        IVREL_EVENT();
        return nullptr;
    }
    if (byRef)
        return object;
    void *stored = COL_MoveToBottom(field);  // the copy, with a reference
    if (stored)
        releaseRef(stored);  // the collection holds it
    return stored;
}

// The index of the first slot of the collection that holds the object; -1
// when none does.
int32_t index_of(Collection *collection, void *object)
{
    struct Search {
        void *object;
        int32_t at = 0;
        int32_t found = -1;
    } search{object};
    if (!collection || COL_GetCount(collection) == 0)
        return -1;
    COL_Loop(
        collection,
        [](void *member, void *argument) -> ivbool {
            auto *state = static_cast<Search *>(argument);
            if (member == state->object) {
                state->found = state->at;
                return FALSE;
            }
            ++state->at;
            return TRUE;
        },
        &search, 0, -1);
    return search.found;
}

// Takes the entry at index out of "refTo" of the element; an entry of the
// reference's own target stops counting as its internal reference first.
void remove_target_entry(BaseElem *element, BaseRef *reference, int32_t index)
{
    if (reference->target == element && reference->targetListings > 0)
        --reference->targetListings;
    if (void *member = COL_MoveAbsolute(element->targetRefs, index))
        releaseRef(member);
    COL_DeleteObject(element->targetRefs);
}

}  // namespace

IVREL_REGISTER_KIND(kBaseElemOps)

std::recursive_mutex &ivrel::base_model_release_lock() noexcept
{
    static plat::NeverDestroyed<std::recursive_mutex> lock;
    return lock.get();
}

void ivrel::drop_target_listings(BaseElem *element, BaseRef *reference) noexcept
{
    if (!element || !element->targetRefs)
        return;
    std::lock_guard<std::recursive_mutex> hold(ivrel::base_model_release_lock());
    ivrel::CollectionInUse use(element->targetRefs);
    for (int32_t index; (index = index_of(element->targetRefs, reference)) >= 0;)
        remove_target_entry(element, reference, index);
}

extern "C" IVREL_API BaseElem *BE_Create(const char *name) noexcept
{
    BaseElem *element = BaseElems::create();
    if (!element || (name && !(element->name = strclone(name)))) {
        if (element)
            BaseElems::destroy(element);
        IVREL_REPORT(AO_NO_MEMORY, "BE_Create");
        return nullptr;
    }
    if (tracing())
        IVREL_Debug("BE_Create %s (%p)\n", 0, shown_name(name), static_cast<void *>(element));
    return element;
}

extern "C" IVREL_API BaseElem *BE_Copy(BaseElem *element) noexcept
{
    IVREL_CHECK_KIND(BaseElems, element, nullptr);
    BaseElem *copy = BE_Create(element->name);
    if (!copy) {
        IVREL_EVENT();
        return nullptr;
    }
    copy->asamId = element->asamId;
    copy->ivrelId = element->ivrelId;
    if ((copy->father = element->father))
        increaseRef(copy->father);
    // The copies of the attributes and references belong to the copy: their
    // owner holds the copy, which counts them as its internal references.
    bool complete = true;
    for (auto [from, to] :
         {std::pair{&element->attributes, &copy->attributes}, std::pair{&element->references, &copy->references}}) {
        if (!*from)
            continue;
        {
            ivrel::CollectionInUse use(*from);
            *to = COL_Copy(*from);
        }
        if (!*to || COL_GetCount(*to) != COL_GetCount(*from)) {
            complete = false;
            if (!*to)
                continue;
        }
        ivrel::CollectionInUse use(*to, true);
        for_each_member(*to, [&](void *member) {
            if (getObjType(member) == OBJ_BASEATTR)
                BA_SetBaseElem(static_cast<BaseAttr *>(member), copy);
            else if (getObjType(member) == OBJ_BASEREF)
                BR_SetBaseElem(static_cast<BaseRef *>(member), copy);
            return true;
        });
    }
    if (!complete) {
        IVREL_EVENT();
        BE_Delete(copy);
        return nullptr;
    }
    return copy;
}

extern "C" IVREL_API ivbool BE_Delete(BaseElem *element) noexcept
{
    IVREL_CHECK_KIND(BaseElems, element, FALSE);
    return BaseElems::release(element);
}

extern "C" IVREL_API ivbool BE_IncreaseRef(BaseElem *element) noexcept
{
    IVREL_CHECK_KIND(BaseElems, element, FALSE);
    BaseElems::increase(element);
    return TRUE;
}

extern "C" IVREL_API ivbool BE_Print(BaseElem *element) noexcept
{
    IVREL_CHECK_KIND(BaseElems, element, FALSE);
    IVREL_Debug("BASEELEM %d name: %s recursive = %d\n", 0, static_cast<int>(element->asamId),
                shown_name(element->name), static_cast<int>(element->recursive));
    for (Collection *collection : {element->attributes, element->references}) {
        if (!collection)
            continue;
        ivrel::CollectionInUse use(collection);
        COL_Print(collection);
    }
    return TRUE;
}

extern "C" IVREL_API char *BE_GetName(BaseElem *element, ivbool share) noexcept
{
    IVREL_CHECK_KIND(BaseElems, element, nullptr);
    if (share)
        return element->name;
    char *copy = strclone(element->name);
    if (!copy)
        IVREL_REPORT(AO_NO_MEMORY, "BE_GetName");
    return copy;
}

extern "C" IVREL_API ivbool BE_SetName(BaseElem *element, const char *name) noexcept
{
    IVREL_CHECK_KIND(BaseElems, element, FALSE);
    char *copy = nullptr;
    if (name && !(copy = strclone(name))) {
        IVREL_REPORT(AO_NO_MEMORY, "BE_SetName");
        return FALSE;
    }
    free(element->name);
    element->name = copy;
    ivrel::names_changed();
    if (tracing())
        IVREL_Debug("BE_SetName %s (%p)\n", 0, shown_name(name), static_cast<void *>(element));
    return TRUE;
}

extern "C" IVREL_API int32_t BE_GetId(BaseElem *element) noexcept
{
    IVREL_CHECK_KIND(BaseElems, element, 0);
    return element->asamId;
}

extern "C" IVREL_API ivbool BE_SetId(BaseElem *element, int32_t id) noexcept
{
    IVREL_CHECK_KIND(BaseElems, element, FALSE);
    element->asamId = id;
    return TRUE;
}

extern "C" IVREL_API int32_t BE_GetIvrelId(BaseElem *element) noexcept
{
    IVREL_CHECK_KIND(BaseElems, element, 100);
    return element->ivrelId;
}

extern "C" IVREL_API ivbool BE_SetIvrelId(BaseElem *element, int32_t id) noexcept
{
    IVREL_CHECK_KIND(BaseElems, element, FALSE);
    element->ivrelId = id;
    return TRUE;
}

extern "C" IVREL_API BaseElem *BE_GetFather(BaseElem *element) noexcept
{
    IVREL_CHECK_KIND(BaseElems, element, nullptr);
    if (element->father)
        BaseElems::increase(element->father);
    return element->father;
}

extern "C" IVREL_API int32_t BE_CompareId(BaseElem *element, int32_t key) noexcept
{
    IVREL_CHECK_OBJ_FMT(element, OBJ_BASEELEM, kMissing, kLookupWrong, STRCMP_NO_COMPARISON);
    // Numbers of 100 and above are kernel ids, smaller ones ASAM ids.  The
    // order is given as a sign: a difference of two ids may not fit, and
    // could be taken for the -999 of bad input.
    const int32_t id = key >= 100 ? element->ivrelId : element->asamId;
    return id < key ? -1 : id > key ? 1 : 0;
}

extern "C" IVREL_API int32_t BE_CompareName(BaseElem *element, const char *key, int32_t mode) noexcept
{
    IVREL_CHECK_OBJ_FMT(element, OBJ_BASEELEM, kMissing, kLookupWrong, STRCMP_NO_COMPARISON);
    if (!element->name) {
        if (!key || std::strcmp(key, "*") == 0)
            return 0;
        BE_REPORT(AO_NO_NAME, "Base element with id %d", static_cast<int>(element->asamId));
        return STRCMP_NO_COMPARISON;
    }
    if (!(mode & STRCMP_PATTERN))
        return StringCompare(element->name, key, mode & STRCMP_IGNORE_CASE);
    // A pattern matches ignoring case: the match of the upper-cased name
    // against the upper-cased key, folded while matching (no copies).
    if (!key)
        return STRCMP_NO_COMPARISON;
    return strmatch(element->name, key, STRMATCH_CASEFOLD);
}

extern "C" IVREL_API ivbool BE_AddAttribute(BaseElem *element, BaseAttr *attribute, ivbool byRef) noexcept
{
    IVREL_CHECK_KIND(BaseElems, element, FALSE);
    IVREL_CHECK_OBJ(attribute, OBJ_BASEATTR, "BaseAttr", "BA", FALSE);
    // The stored object (the copy, when not by reference) holds its owner,
    // which counts it as an internal reference.
    void *stored = append_member(element->attributes, "beAttrObj", attribute, byRef);
    if (!stored)
        return FALSE;
    return BA_SetBaseElem(static_cast<BaseAttr *>(stored), element);
}

extern "C" IVREL_API ivbool BE_AddReference(BaseElem *element, BaseRef *reference, ivbool byRef) noexcept
{
    IVREL_CHECK_KIND(BaseElems, element, FALSE);
    IVREL_CHECK_OBJ(reference, OBJ_BASEREF, "BaseRef", "BR", FALSE);
    ivrel::base_references_changed();
    void *stored = append_member(element->references, "beRefObj", reference, byRef);
    if (!stored)
        return FALSE;
    return BR_SetBaseElem(static_cast<BaseRef *>(stored), element);
}

extern "C" IVREL_API ivbool BE_AddChild(BaseElem *element, BaseElem *child, ivbool byRef) noexcept
{
    IVREL_CHECK_KIND(BaseElems, element, FALSE);
    IVREL_CHECK_OBJ_FMT(child, OBJ_BASEELEM, "Child BaseElement", "expected: BE (child), input: %d", FALSE);
    return append_member(element->children, "children", child, byRef) ? TRUE : FALSE;
}

extern "C" IVREL_API ivbool BE_AddTargetRef(BaseElem *element, BaseRef *reference, ivbool byRef) noexcept
{
    IVREL_CHECK_KIND(BaseElems, element, FALSE);
    IVREL_CHECK_OBJ(reference, OBJ_BASEREF, "BaseRef", "BR", FALSE);
    void *stored = append_member(element->targetRefs, "refTo", reference, byRef);
    if (!stored)
        return FALSE;
    // The entry is the reference's internal reference when the reference
    // targets this element (and so holds it in turn).
    if (auto *listed = static_cast<BaseRef *>(stored); listed->target == element)
        ++listed->targetListings;
    return TRUE;
}

extern "C" IVREL_API void BE_RemoveTargetRef(BaseElem *element, BaseRef *reference) noexcept
{
    IVREL_CHECK_KIND(BaseElems, element, );
    IVREL_CHECK_OBJ(reference, OBJ_BASEREF, "BaseRef", "BR", );
    if (!element->targetRefs)
        return;
    std::lock_guard<std::recursive_mutex> hold(ivrel::base_model_release_lock());
    ivrel::CollectionInUse use(element->targetRefs);
    if (int32_t index = index_of(element->targetRefs, reference); index >= 0)
        remove_target_entry(element, reference, index);
}

namespace {

// The members of a collection of the element as a new object list, each
// with a reference; nullptr after AO_EVENT.
ObjectList *list_of_members(Collection *collection)
{
    ivrel::CollectionInUse use(collection);
    ObjectList *list = COL_GetObjectList(collection, 0, -1);
    if (!list)
        IVREL_EVENT();
    return list;
}

}  // namespace

extern "C" IVREL_API ObjectList *BE_ListAttributes(BaseElem *element) noexcept
{
    IVREL_CHECK_KIND(BaseElems, element, nullptr);
    if (!element->attributes) {
        BE_REPORT(AO_NO_BASEATTR, "No base attributes for base element : %s", shown_name(element->name));
        return nullptr;
    }
    return list_of_members(element->attributes);
}

extern "C" IVREL_API ObjectList *BE_ListReferences(BaseElem *element) noexcept
{
    IVREL_CHECK_KIND(BaseElems, element, nullptr);
    if (!element->references) {
        BE_REPORT(AO_NO_BASEREF, "No base reference at element %s", shown_name(element->name));
        return nullptr;
    }
    return list_of_members(element->references);
}

extern "C" IVREL_API BaseAttr *BE_GetBaseAttrByName(BaseElem *element, const char *name, int32_t mode) noexcept
{
    IVREL_CHECK_OBJ_FMT(element, OBJ_BASEELEM, kMissing, kLookupWrong, nullptr);
    if (!element->attributes) {
        BE_REPORT(AO_NO_BASEATTR, "No base attribute: %s at base element %s", shown_name(name),
                  shown_name(element->name));
        return nullptr;
    }
    ivrel::CollectionInUse use(element->attributes);
    void *found = COL_FindObjects(element->attributes, const_cast<char *>(name), key_compare(BA_CompareName),
                                  mode_argument(mode), 1);
    if (!found)
        BE_REPORT(AO_NOT_FOUND, "No base attribute: %s at base element %s", shown_name(name),
                  shown_name(element->name));
    return static_cast<BaseAttr *>(found);
}

extern "C" IVREL_API ObjectList *BE_ListBaseAttrByName(BaseElem *element, const char *name, int32_t mode) noexcept
{
    IVREL_CHECK_OBJ_FMT(element, OBJ_BASEELEM, kMissing, kLookupWrong, nullptr);
    if (!element->attributes) {
        BE_REPORT(AO_NO_BASEATTR, "No base attribute: %s", shown_name(name));
        return nullptr;
    }
    return ivrel::guarded<ObjectList *>(nullptr, "BE_ListBaseAttrByName", [&]() -> ObjectList * {
        std::vector<void *> matches;
        {
            ivrel::CollectionInUse use(element->attributes);
            for_each_member(element->attributes, [&](void *member) {
                if (BA_CompareName(static_cast<BaseAttr *>(member), name, mode) == 0)
                    matches.push_back(member);
                return true;
            });
        }
        if (matches.empty()) {
            BE_REPORT(AO_NOT_FOUND, "No base attribute <%s> at base element <%s>", shown_name(name),
                      shown_name(element->name));
            return nullptr;
        }
        ObjectList *list = ObjectListCreate(static_cast<int32_t>(matches.size()));
        if (!list) {
            IVREL_REPORT(AO_NO_MEMORY, "BE_ListBaseAttrByName");
            return nullptr;
        }
        for (size_t i = 0; i < matches.size(); ++i)
            ObjectListSet(list, matches[i], static_cast<int32_t>(i));
        return list;
    });
}

extern "C" IVREL_API BaseRef *BE_GetBaseRefByName(BaseElem *element, const char *name, int32_t mode) noexcept
{
    IVREL_CHECK_OBJ_FMT(element, OBJ_BASEELEM, kMissing, kLookupWrong, nullptr);
    if (!element->references) {
        BE_REPORT(AO_NO_BASEREF, "No base reference at element %s", shown_name(element->name));
        return nullptr;
    }
    ivrel::CollectionInUse use(element->references);
    void *found = COL_FindObjects(element->references, const_cast<char *>(name), key_compare(BR_CompareName),
                                  mode_argument(mode), 1);
    if (!found)
        BE_REPORT(AO_NOT_FOUND, "No base reference at %s with name %s", shown_name(element->name), shown_name(name));
    return static_cast<BaseRef *>(found);
}

namespace {

// The first reference of the element that answers the test, with a
// reference for the caller; nullptr when none does.
template <typename Test>
BaseRef *first_reference(BaseElem *element, Test &&test)
{
    BaseRef *found = nullptr;
    ivrel::CollectionInUse use(element->references);
    for_each_member(element->references, [&](void *member) {
        BaseRef *reference = as_reference(member);
        if (reference && test(reference)) {
            found = reference;
            return false;
        }
        return true;
    });
    if (found)
        BR_IncreaseRef(found);
    return found;
}

}  // namespace

extern "C" IVREL_API BaseRef *BE_GetBaseRefByElem(BaseElem *element, BaseElem *target) noexcept
{
    IVREL_CHECK_OBJ_FMT(element, OBJ_BASEELEM, kMissing, kLookupWrong, nullptr);
    IVREL_CHECK_OBJ_FMT(target, OBJ_BASEELEM, kTargetMissing, kTargetWrong, nullptr);
    if (!element->references) {
        BE_REPORT(AO_NO_BASEREF, "No base reference at the base element <%s>", shown_name(element->name));
        return nullptr;
    }
    BaseRef *found = first_reference(element, [&](BaseRef *reference) { return reference->target == target; });
    if (!found)
        BE_REPORT(AO_NOT_FOUND, "No base reference between the base elements <%s> and target base element <%s>.",
                  shown_name(element->name), shown_name(target->name));
    return found;
}

extern "C" IVREL_API BaseRef *BE_GetBaseRefByNameToBaseElem(BaseElem *element, const char *name, int32_t mode,
                                                            BaseElem *target) noexcept
{
    IVREL_CHECK_OBJ_FMT(element, OBJ_BASEELEM, kMissing, kLookupWrong, nullptr);
    IVREL_CHECK_OBJ_FMT(target, OBJ_BASEELEM, kTargetMissing, kTargetWrong, nullptr);
    if (!element->references) {
        BE_REPORT(AO_NO_BASEREF, "No base reference at element %s", shown_name(element->name));
        return nullptr;
    }
    // The target may be another element object of the same ASAM id.
    BaseRef *found = first_reference(element, [&](BaseRef *reference) {
        return reference->target && reference->target->asamId == target->asamId &&
               BR_CompareName(reference, name, mode) == 0;
    });
    if (!found)
        BE_REPORT(AO_NOT_FOUND, "No base reference at %s with name %s", shown_name(element->name), shown_name(name));
    return found;
}

namespace {

std::atomic<uint64_t> g_baseReferencesGeneration{0};

// The answers of BE_FindReference kept by the calling thread's memo: the
// reference found (with a reference held here) or nullptr for none, by
// pair of base elements, for the generation of the base references they
// were found in.
struct FoundReferences {
    uint64_t generation = 0;
    std::map<std::pair<BaseElem *, BaseElem *>, BaseRef *> answers;

    void clear() noexcept
    {
        for (auto &[pair, reference] : answers)
            if (reference)
                releaseRef(reference);
        answers.clear();
    }
};
// Plain thread-local words (nothing for the thread's end to destroy): the
// depth of the memos and the answers the outermost made (none when they
// could not be made: every lookup searches then).
thread_local int32_t t_memoDepth = 0;
thread_local FoundReferences *t_found = nullptr;

void report_no_base_reference(const BaseElem *element, const BaseElem *target)
{
    BE_REPORT(AO_NO_BASE_REFERENCE, "Base reference between %s and %s", shown_name(element->name),
              shown_name(target->name));
}

}  // namespace

ivrel::BaseReferenceMemo::BaseReferenceMemo() noexcept : outermost_(t_memoDepth++ == 0)
{
    if (!outermost_)
        return;
    t_found = new (std::nothrow) FoundReferences;
    if (t_found)
        t_found->generation = g_baseReferencesGeneration.load(std::memory_order_acquire);
}

ivrel::BaseReferenceMemo::~BaseReferenceMemo()
{
    --t_memoDepth;
    if (!outermost_ || !t_found)
        return;
    t_found->clear();
    delete t_found;
    t_found = nullptr;
}

void ivrel::base_references_changed() noexcept { g_baseReferencesGeneration.fetch_add(1, std::memory_order_acq_rel); }

extern "C" IVREL_API BaseRef *BE_FindReference(BaseElem *element, BaseElem *target) noexcept
{
    IVREL_CHECK_OBJ_FMT(element, OBJ_BASEELEM, kMissing, kLookupWrong, nullptr);
    IVREL_CHECK_OBJ_FMT(target, OBJ_BASEELEM, kTargetMissing, kTargetWrong, nullptr);
    if (!element->references) {
        BE_REPORT(AO_NO_BASEREF, "No base reference at the base element <%s>", shown_name(element->name));
        return nullptr;
    }
    FoundReferences *memo = t_found;
    if (memo) {
        const uint64_t generation = g_baseReferencesGeneration.load(std::memory_order_acquire);
        if (generation != memo->generation) {
            memo->clear();
            memo->generation = generation;
        }
        auto it = memo->answers.find({element, target});
        if (it != memo->answers.end()) {
            if (!it->second) {
                report_no_base_reference(element, target);
                return nullptr;
            }
            BR_IncreaseRef(it->second);
            return it->second;
        }
    }
    BaseRef *found = first_reference(element, [&](BaseRef *reference) { return reference->target == target; });
    if (!found)
        report_no_base_reference(element, target);
    if (memo) {
        try {
            memo->answers.emplace(std::make_pair(element, target), found);
            if (found)
                BR_IncreaseRef(found);
        } catch (const std::bad_alloc &) {
            // Not kept: looked up again next time.
        }
    }
    return found;
}

extern "C" IVREL_API int32_t BE_GetRelationType(BaseElem *element, BaseElem *target) noexcept
{
    IVREL_CHECK_OBJ_FMT(element, OBJ_BASEELEM, kMissing, kLookupWrong, -1);
    IVREL_CHECK_OBJ_FMT(target, OBJ_BASEELEM, kTargetMissing, kTargetWrong, -1);
    const bool hasReferences = element->references != nullptr;
    BaseRef *reference = BE_FindReference(element, target);
    if (!reference) {
        if (hasReferences)
            IVREL_EVENT();
        return -1;
    }
    const int32_t type = BR_GetType(reference);
    BR_Delete(reference);
    return type;
}

namespace {

// A walk down the CHILD references below an element.  A garbled model can
// make them circular: the walk visits every element once, passes over a
// reference that leads back to an element on its current path and reports
// the first such cycle.  On an acyclic model it gives what a plain
// depth-first descent gives, since an element met again was searched
// already.
class TreeWalk {
public:
    explicit TreeWalk(const char *routine) : routine_(routine) {}

    // Calls visit(element) on the element and the elements below it, depth
    // first in reference order, until visit answers false; false then.
    template <typename Visit>
    bool walk(BaseElem *element, Visit &visit)
    {
        if (!visit(element))
            return false;
        onPath_.insert(element);
        bool goOn = true;
        ivrel::CollectionInUse use(element->references);
        for_each_member(element->references, [&](void *member) {
            BaseRef *reference = as_reference(member);
            if (!reference || reference->relationship != kChild || !reference->target || reference->target == element)
                return true;
            BaseElem *target = reference->target;
            if (done_.count(target))
                return true;
            if (onPath_.count(target)) {
                report_cycle(element, target);
                return true;
            }
            goOn = walk(target, visit);
            return goOn;
        });
        onPath_.erase(element);
        done_.insert(element);
        return goOn;
    }

private:
    void report_cycle(BaseElem *from, BaseElem *to)
    {
        if (reported_)
            return;
        reported_ = true;
        BE_REPORT(AO_WRONG_CONFIG, "%s: the child references of the base model form a cycle from %s back to %s",
                  routine_, shown_name(from->name), shown_name(to->name));
    }

    const char *routine_;
    std::unordered_set<BaseElem *> onPath_;
    std::unordered_set<BaseElem *> done_;
    bool reported_ = false;
};

// The first element of the tree below and including the element that
// answers the test, with a reference for the caller.
template <typename Test>
BaseElem *first_below(BaseElem *element, const char *routine, Test &&test)
{
    return ivrel::guarded<BaseElem *>(nullptr, routine, [&]() -> BaseElem * {
        BaseElem *found = nullptr;
        auto visit = [&](BaseElem *candidate) {
            if (!test(candidate))
                return true;
            found = candidate;
            return false;
        };
        TreeWalk(routine).walk(element, visit);
        if (found)
            BaseElems::increase(found);
        return found;
    });
}

}  // namespace

extern "C" IVREL_API BaseElem *BE_GetBaseElemById(BaseElem *element, int32_t id) noexcept
{
    IVREL_CHECK_KIND(BaseElems, element, nullptr);
    return first_below(element, "BE_GetBaseElemById",
                       [&](BaseElem *candidate) { return candidate->asamId == id || candidate->ivrelId == id; });
}

extern "C" IVREL_API BaseElem *BE_GetBaseElemByName(BaseElem *element, const char *name, int32_t mode) noexcept
{
    IVREL_CHECK_OBJ_FMT(element, OBJ_BASEELEM, kMissing, kLookupWrong, nullptr);
    return first_below(element, "BE_GetBaseElemByName",
                       [&](BaseElem *candidate) { return BE_CompareName(candidate, name, mode) == 0; });
}

extern "C" IVREL_API ObjectList *BE_ListBaseElemsByName(BaseElem *element, const char *name, int32_t mode) noexcept
{
    IVREL_CHECK_OBJ_FMT(element, OBJ_BASEELEM, kMissing, kLookupWrong, nullptr);
    // The element when it matches, joined with the lists below each CHILD
    // reference in turn, each object once (the object-list union): the
    // matches in the order of the depth-first walk.
    return ivrel::guarded<ObjectList *>(nullptr, "BE_ListBaseElemsByName", [&]() -> ObjectList * {
        std::vector<BaseElem *> matches;
        auto visit = [&](BaseElem *candidate) {
            if (BE_CompareName(candidate, name, mode) == 0)
                matches.push_back(candidate);
            return true;
        };
        TreeWalk("BE_ListBaseElemsByName").walk(element, visit);
        if (matches.empty())
            return nullptr;
        ObjectList *list = ObjectListCreate(static_cast<int32_t>(matches.size()));
        if (!list) {
            IVREL_REPORT(AO_NO_MEMORY, "BE_ListBaseElemsByName");
            return nullptr;
        }
        for (size_t i = 0; i < matches.size(); ++i)
            ObjectListSet(list, matches[i], static_cast<int32_t>(i));
        return list;
    });
}

namespace {

// Whether making `father` the father of `child` would close a circle of
// fathers: the child is the father or one of its fathers.
bool closes_father_circle(BaseElem *child, BaseElem *father)
{
    for (BaseElem *e = father; e; e = e->father)
        if (e == child)
            return true;
    return false;
}

// Makes `father` the father of `child` unless the child has one already
// (the first reference that names a father wins) or the link would make
// the fathers circular (a garbled model: reported, no link).
void link_father(BaseElem *father, BaseElem *child)
{
    if (child->father)
        return;
    if (closes_father_circle(child, father)) {
        BE_REPORT(AO_WRONG_CONFIG, "Base element %s cannot be the father of %s: the fathers would form a cycle",
                  shown_name(father->name), shown_name(child->name));
        return;
    }
    BaseElems::increase(father);
    child->father = father;
    if (!BE_AddChild(father, child, TRUE)) {
        // Without the children's entry the father must not count the hold.
        child->father = nullptr;
        BE_Delete(father);
        IVREL_EVENT();
        return;
    }
    if (tracing())
        IVREL_Debug("Father %s of child %s\n", 0, shown_name(father->name), shown_name(child->name));
}

struct LinkState {
    BaseElem *element;
    Collection *all;
};

// The linking step of one reference of the element: its target found by
// name in "all", the father link for FATHER and CHILD references, the
// target set and told, and the target linked in turn.  Never stops the
// loop.
void link_reference(BaseRef *reference, const LinkState &state)
{
    BaseElem *element = state.element;
    if (reference->target || !reference->targetName)
        return;
    auto *target = static_cast<BaseElem *>(
        COL_FindObjects(state.all, reference->targetName, key_compare(BE_CompareName), mode_argument(0), 1));
    if (getObjType(target) != OBJ_BASEELEM) {
        if (target)
            releaseRef(target);
        if (element->name && std::strcmp(reference->targetName, element->name) == 0)
            element->recursive = 1;
        else if (GetDebugLevel() > 0)
            IVREL_Debug("\n\nBE_LinkChildren: Base element %s at parent %s not found.\n", 0, reference->targetName,
                        shown_name(element->name));
        return;
    }
    if (target != element) {
        if (reference->relationship == kFather)
            link_father(target, element);
        else if (reference->relationship == kChild)
            link_father(element, target);
    }
    if (tracing())
        IVREL_Debug("Relaton %s from %s to %s\n", 0, shown_name(reference->name), shown_name(element->name),
                    shown_name(target->name));
    if (BR_SetTargetBaseElem(reference, target)) {
        if (BE_AddTargetRef(target, reference, TRUE)) {
            BE_LinkChildren(target, state.all);
        } else {
            // A target that does not list the reference would not count its
            // hold, and the two would keep each other alive: the reference
            // stays unlinked.
            BR_SetTargetBaseElem(reference, nullptr);
            IVREL_EVENT();
        }
    }
    BE_Delete(target);
}

}  // namespace

extern "C" IVREL_API ivbool BE_LinkChildren(BaseElem *element, Collection *all) noexcept
{
    IVREL_CHECK_KIND(BaseElems, element, FALSE);
    IVREL_CHECK_OBJ(all, OBJ_COLLECTION, "Collection", "COL", FALSE);
    if (tracing())
        IVREL_Debug("BE_LinkChildren link: %s\n", 0, shown_name(element->name));
    if (!element->references) {
        BE_REPORT(AO_NO_BASEREF, "No base reference at element %s", shown_name(element->name));
        return FALSE;
    }
    // Each reference is linked once (a linked one has its target), so the
    // recursion through the targets ends also when the references are
    // circular.
    const LinkState state{element, all};
    std::lock_guard<std::recursive_mutex> hold(ivrel::base_model_release_lock());
    ivrel::CollectionInUse use(element->references);
    for_each_member(element->references, [&](void *member) {
        if (BaseRef *reference = as_reference(member))
            link_reference(reference, state);
        return true;
    });
    return TRUE;
}
