// BaseStructure: the client's view of the base model the kernel's root
// object loaded.  Here the object itself — creation, the report-environment
// flag, references, copy and print — the two caches of the base element and
// base relation objects it hands out, and what a client asks of it: the
// version, elements by id, name and pattern, the top-level elements and the
// relation between two elements.
#include "internal/base_structure.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "internal/name_values.h"
#include "ivrel_error.h"
#include "ivrel_string.h"
#include "ivrel_thread.h"
#include "ivrel_trace.h"

using varnek::BaseElements;
using varnek::BaseStructures;
using varnek::traced;

namespace {

// The base id of the environment element, which shown and top_level compare with BE_GetId.
constexpr int32_t kEnvironmentBase = 1;

// ---- the two caches -----------------------------------------------------------------
//
// Each cache is a kernel collection made on first use, holding one
// reference to each kept object; each kept object is bound to the structure
// (a reference back).  The collection stays with the calling thread from the
// search to the append, so that two threads never both add an object for
// one kernel object.

struct CacheKind {
    // A pointer to member, so that the same lookup and tear-down code serves both caches of any
    // structure.
    Collection *BaseStructure::*slot;
    const char *name;
    uint32_t type;                                    // API type code of the kept objects
    void *(*kernel_of)(void *object);                 // lent
    void *(*make)(void *kernel);                      // a new object, or none after a report
    ivbool (*bind)(void *object, BaseStructure *to);  // to none: unbind
    ivbool (*release)(void *object);
};

// The adapters below cast without a check, so they may only be given objects of their own kind;
// match_kernel and unbind_object test the type code before they call one.
void *element_kernel(void *object) noexcept { return static_cast<BaseElement *>(object)->element; }
void *element_make(void *kernel) noexcept { return BaseElement_Create(static_cast<BaseElem *>(kernel)); }
// Binding takes a reference to the structure and unbinding gives it back, so each call that binds
// needs a later one with none.
ivbool element_bind(void *object, BaseStructure *to) noexcept
{
    return BaseElement_SetBaseStructure(static_cast<BaseElement *>(object), to);
}
// Gives back one reference; the object survives while the cache or a client still holds another.
ivbool element_release(void *object) noexcept { return BaseElement_Delete(static_cast<BaseElement *>(object)); }

// Returns the kernel pointer itself with no reference added. It serves as the search key and is
// only compared.
void *relation_kernel(void *object) noexcept { return static_cast<BaseRelation *>(object)->reference; }
void *relation_make(void *kernel) noexcept { return BaseRelation_Create(static_cast<BaseRef *>(kernel)); }
ivbool relation_bind(void *object, BaseStructure *to) noexcept
{
    return BaseRelation_SetBaseStructure(static_cast<BaseRelation *>(object), to);
}
ivbool relation_release(void *object) noexcept { return BaseRelation_Delete(static_cast<BaseRelation *>(object)); }

// The values are matched to CacheKind by position, so their order must follow the struct. The
// functions take void pointers, and the compiler would not notice a relation function in the
// element table.
constexpr CacheKind kElementCache{&BaseStructure::elements,
                                  "Pool with base elements",
                                  OBJ_API_BASEELEMENT,
                                  element_kernel,
                                  element_make,
                                  element_bind,
                                  element_release};
// Differs from the element cache only in this table; the rules for search, binding and release are
// the same.
constexpr CacheKind kRelationCache{&BaseStructure::relations,
                                   "Pool with base relations",
                                   OBJ_API_BASERELATION,
                                   relation_kernel,
                                   relation_make,
                                   relation_bind,
                                   relation_release};

Collection *cache_of(BaseStructure *structure, const CacheKind &kind) noexcept
{
    // The field is a plain pointer that several threads may read. The acquire load pairs with the
    // exchange in made_cache, so a thread that sees the collection also sees it fully made.
    return std::atomic_ref<Collection *>(structure->*kind.slot).load(std::memory_order_acquire);
}

int32_t cached_count(BaseStructure *structure, const CacheKind &kind) noexcept
{
    Collection *cache = cache_of(structure, kind);
    const int32_t count = cache ? COL_GetCount(cache) : 0;
    // A cache not yet made, or a negative answer from COL_GetCount, counts as 0, so it cannot
    // lower the sum in internal_references.
    return count > 0 ? count : 0;
}

// The cache, made on first use; none after a report.
Collection *made_cache(BaseStructure *structure, const CacheKind &kind) noexcept
{
    if (Collection *cache = cache_of(structure, kind))
        return cache;
    Collection *made = COL_Create(kind.name);
    if (!made) {
        VARNEK_EVENT();
        return nullptr;
    }
    // Two first users: one cache is kept, the other given back.
    Collection *expected = nullptr;
    // Stores the new collection only if the slot is still empty. If threads A and B both saw no
    // cache and A stores first, B's exchange fails and leaves A's collection in expected, which B
    // then returns.
    if (std::atomic_ref<Collection *>(structure->*kind.slot)
            .compare_exchange_strong(expected, made, std::memory_order_acq_rel)) {
        // Released from this thread once it is in the slot, so that any thread can attach it in
        // cached_object.
        DetachObject(made);
        return made;
    }
    // Only this thread knows the losing collection and it holds no objects, so it can go at once.
    COL_Delete(made);
    return expected;
}

// The state of one search, passed through the loop's void pointer: the kernel object looked for
// goes in, and the kept object comes out with a reference.
struct Search {
    const CacheKind *kind;
    void *wanted;
    void *found;
};

ivbool match_kernel(void *object, void *argument) noexcept
{
    auto *search = static_cast<Search *>(argument);
    // The type test comes first because kernel_of casts blindly. Kernel objects are compared by
    // address, so two kernel objects that describe the same element would get two kept objects.
    if (getObjType(object) == search->kind->type && search->kind->kernel_of(object) == search->wanted) {
        search->found = object;
        // The reference for the caller is taken while the collection is still attached, so the
        // object cannot leave between being found and being returned.
        increaseRef(object);
        // Ends the walk at the first match; going on could take a second reference that nobody
        // gives back.
        return FALSE;
    }
    return TRUE;
}

// The kept object over the kernel object with a new reference, or a new one
// kept and bound; none after a report (AO_EVENT when it cannot be made or
// kept).
void *cached_object(BaseStructure *structure, const CacheKind &kind, void *kernel) noexcept
{
    // Made before the attach, since the attach needs a collection; the search then runs even on a
    // cache that was just created and is empty.
    Collection *cache = made_cache(structure, kind);
    if (!cache)
        return nullptr;
    AttachObject(cache);
    Search search{&kind, kernel, nullptr};
    COL_Loop(cache, match_kernel, &search, 0, -1);
    if (!search.found) {
        // The reference that comes with the new object goes to the caller, while the collection
        // takes its own when the object is appended. A first request thus leaves the object with
        // two references, one kept and one handed out.
        void *made = kind.make(kernel);
        // Bound before it is appended, so no other thread can find a kept object that has no
        // structure yet.
        if (made && kind.bind(made, structure)) {
            if (COL_AppendObject(cache, made, TRUE)) {
                search.found = made;
            } else {
                // The object did not get into the cache, so the structure's reference is taken
                // back from it before its own is given up.
                kind.bind(made, nullptr);
                kind.release(made);
            }
        } else if (made) {
            // The binding itself failed, so there is none to undo.
            kind.release(made);
        }
        if (!search.found)
            VARNEK_EVENT();
    }
    // Each path after the attach comes through here. An early return in between would leave the
    // collection with this thread and block the others.
    DetachObject(cache);
    return search.found;
}

// Wraps the pointer to the const kind, so that it passes through the loop's void pointer without
// casting const away.
struct Unbind {
    const CacheKind *kind;
};

ivbool unbind_object(void *object, void *argument) noexcept
{
    const CacheKind *kind = static_cast<Unbind *>(argument)->kind;
    // Objects of another type are passed over, as bind would cast them wrongly.
    if (getObjType(object) == kind->type)
        kind->bind(object, nullptr);
    // The walk goes on whatever bind answered, so one failure does not leave the remaining objects
    // bound.
    return TRUE;
}

// Unbinds every kept object (its reference back is given back without
// reaching this structure again: the structure is being torn down) and
// gives the cache back, which releases its references.
void drop_cache(BaseStructure *structure, const CacheKind &kind) noexcept
{
    Collection *cache = cache_of(structure, kind);
    if (!cache)
        return;
    Unbind unbind{&kind};
    // Done before the collection goes, because clients may still hold some of the objects. Those
    // live on unbound, and BaseRelation_GetInverse on such a relation then reports that it has no
    // structure.
    COL_Loop(cache, unbind_object, &unbind, 0, -1);
    // From here on cached_count gives 0 for this kind, and no lookup can reach the collection
    // being deleted.
    structure->*kind.slot = nullptr;
    DetachObject(cache);
    COL_Delete(cache);
}

// ---- element lists ----------------------------------------------------------------------

// Whether the element is shown in lists: the environment's base element only
// while the structure reports it.
bool shown(BaseStructure *structure, BaseElem *element) noexcept
{
    // With reportEnv off, an element with id 1 is hidden and one with id 2 is shown; with it on,
    // both are shown.
    return structure->reportEnv || BE_GetId(element) != kEnvironmentBase;
}

// An element is at the top level if it has no father or if its father is the environment element.
// The second case does not depend on reportEnv, so the children of a hidden environment are still
// listed.
bool top_level(BaseStructure *structure, BaseElem *element) noexcept
{
    BaseElem *father = BE_GetFather(element);
    if (!father)
        return shown(structure, element);
    // The id is read before the father is given back, as the pointer must not be used after that.
    const bool belowEnvironment = BE_GetId(father) == kEnvironmentBase;
    BE_Delete(father);
    return belowEnvironment;
}

void report_pattern(uint32_t code, const char *what, const char *pattern) noexcept
{
    char text[512];
    // A long pattern is cut to fit the 512 bytes, so the report may show only its beginning.
    std::snprintf(text, sizeof text, "%s with pattern %s", what, pattern);
    VARNEK_REPORT(code, text);
}

// The kernel base elements whose names match the pattern that the list
// takes (shown, and at the top level when asked for), in the base model's
// order, each with a reference; the list may hold no entry when only the
// hidden environment element matches.  None after a report.
ObjectList *selected_elements(BaseStructure *structure, const char *pattern, bool topLevel) noexcept
{
    // No pattern means all elements. The same text is used in the reports, which therefore show *
    // in that case.
    const char *wanted = pattern ? pattern : "*";
    ObjectList *matches = AC_ListBaseElemsByName(structure->root, wanted, 2);
    if (!matches)
        return nullptr;
    // A pattern that matches nothing is reported as not found, unlike one whose matches are merely
    // hidden.
    if (matches->count <= 0) {
        ObjectListDelete(matches);
        report_pattern(AO_NOT_FOUND, "base element", wanted);
        return nullptr;
    }
    int32_t kept = 0;
    // The list is packed in place, which works because kept never runs ahead of i. With matches of
    // ids 1, 2 and 3 and reportEnv off, the first is given back, the others move to slots 0 and 1,
    // slot 2 stays empty and count becomes 2.
    for (int32_t i = 0; i < matches->count; ++i) {
        auto *element = static_cast<BaseElem *>(matches->objects[i]);
        // Emptied before the element is placed again or given back, so no element is ever in two
        // slots and none is left in the list after its release.
        matches->objects[i] = nullptr;
        if (element && (topLevel ? top_level(structure, element) : shown(structure, element)))
            matches->objects[kept++] = element;
        else if (element)
            BE_Delete(element);
    }
    matches->count = kept;
    // For the top level, an empty result counts as not found. A plain listing returns its empty
    // list instead, which the client must tell apart from none.
    if (topLevel && kept == 0) {
        ObjectListDelete(matches);
        report_pattern(AO_NOT_FOUND, "top-level base element", wanted);
        return nullptr;
    }
    return matches;
}

// The structure's objects of the selected elements, in a new object list.
ObjectList *element_objects(BaseStructure *structure, const char *pattern, bool topLevel) noexcept
{
    ObjectList *selected = selected_elements(structure, pattern, topLevel);
    if (!selected)
        return nullptr;
    // Asks for room for at least one entry, so an empty selection still gets a real list; the
    // count is set from the selection and stays 0.
    ObjectList *result = ObjectListCreate(selected->count > 0 ? selected->count : 1);
    if (!result) {
        ObjectListDelete(selected);
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return nullptr;
    }
    result->count = selected->count;
    for (int32_t i = 0; i < selected->count; ++i) {
        // Lent by the selected list, which must therefore stay until the last object has been
        // fetched.
        auto *element = static_cast<BaseElem *>(selected->objects[i]);
        // A list with a hole would pass for the whole: none.
        if (!(result->objects[i] = BaseStructure_GetElementByIvrelBaseElem(structure, element))) {
            // Objects already fetched stay in the structure's cache, and a later call finds them
            // there.
            ObjectListDelete(result);
            ObjectListDelete(selected);
            return nullptr;
        }
    }
    // The kept objects hold their own kernel references, so those of the selection are no longer
    // needed.
    ObjectListDelete(selected);
    return result;
}

// The names of the selected elements, in a new string list.
StringList *element_names(BaseStructure *structure, const char *pattern, bool topLevel) noexcept
{
    ObjectList *selected = selected_elements(structure, pattern, topLevel);
    if (!selected)
        return nullptr;
    StringList *result = StringListCreate(selected->count > 0 ? selected->count : 1);
    // One flag for both failures, a list that could not be made and a name that could not be
    // fetched, so they share the clean-up below.
    bool whole = result != nullptr;
    if (result) {
        result->count = selected->count;
        // The assignment also gives the test: the first missing name makes whole false and ends
        // the loop, since a list with a gap must not go out.
        for (int32_t i = 0; i < selected->count && whole; ++i)
            whole = (result->stream[i] = BE_GetName(static_cast<BaseElem *>(selected->objects[i]), FALSE));
    }
    // Given back before the outcome is looked at, as neither success nor failure needs the
    // elements any more.
    ObjectListDelete(selected);
    if (!whole) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        StringListDelete(result);
        return nullptr;
    }
    return result;
}

void trace_pattern(const char *pattern) noexcept
{
    // Arguments are traced at level 5 and results at level 4, so a lower setting shows the results
    // without the patterns.
    if (traced(5))
        IVREL_Debug("pattern: %s\n", 0, pattern ? pattern : "(null)");
}

void trace_object_list(const char *operation, ObjectList *list) noexcept
{
    // Tested before the list is touched, so an untraced call does no printing work.
    if (!traced(4))
        return;
    IVREL_Debug("Return %s():\n", 0, operation);
    ObjectListPrint(list);
}

void trace_string_list(const char *operation, StringList *list) noexcept
{
    // The same level as for object lists, so both forms of a listing appear together in a trace.
    if (!traced(4))
        return;
    IVREL_Debug("Return %s():\n", 0, operation);
    StringListPrint(list);
}

// "Return <operation>():" with the object's print line, "NULL" for none.
void trace_found(const char *operation, ObjPrintFunc print, void *object) noexcept
{
    // Tested here so that the object's print function is only used when there is an object to
    // print.
    if (object)
        varnek::trace_return_object(operation, print, object);
    else
        varnek::trace_return_text(operation, "NULL");
}

}  // namespace

int32_t varnek::BaseStructureKind::internal_references(BaseStructure *structure) noexcept
{
    // Each kept object is bound back to the structure, so 3 kept elements and 2 kept relations
    // make 5 references that belong to no client. They have to be told apart, or the cycle would
    // keep the structure alive. The sum is right only while each kept object stays bound to this
    // structure.
    return cached_count(structure, kElementCache) + cached_count(structure, kRelationCache);
}

void varnek::BaseStructureKind::teardown(BaseStructure *structure) noexcept
{
    // The tear-down's own calls are never refused as closed.
    varnek::QuietClosed quiet;
    // The caches go first, while the structure still has its root: unbinding their objects calls
    // back into BaseStructure_Delete for this structure.
    drop_cache(structure, kElementCache);
    drop_cache(structure, kRelationCache);
    if (AsamC *root = structure->root) {
        // Cleared before the delete, so nothing can reach the root through the structure while it
        // is going away.
        structure->root = nullptr;
        AC_Delete(root);
    }
    varnek::session_mark_release(structure->mark);
    structure->mark = nullptr;
}

// Gives the structure's one object for a kernel element, with a new reference that the caller must
// give back. The caller's own reference to the kernel element is not used up, so callers here
// delete it afterwards.
BaseElement *BaseStructure_GetElementByIvrelBaseElem(BaseStructure *structure, BaseElem *element) noexcept
{
    VARNEK_CHECK(BaseStructures, structure, nullptr);
    if (!element) {
        VARNEK_REPORT(AO_NOT_FOUND, "Base element");
        return nullptr;
    }
    return static_cast<BaseElement *>(cached_object(structure, kElementCache, element));
}

// The relation counterpart, used by BaseRelation_GetInverse and BaseStructure_GetRelation. Because
// both go through the same cache, they return the same object for the same kernel reference.
BaseRelation *BaseStructure_GetRelationByIvrelBaseRef(BaseStructure *structure, BaseRef *reference) noexcept
{
    VARNEK_CHECK(BaseStructures, structure, nullptr);
    if (!reference) {
        VARNEK_REPORT(AO_NO_OBJECT, "BaseRef");
        return nullptr;
    }
    return static_cast<BaseRelation *>(cached_object(structure, kRelationCache, reference));
}

// The root comes with a reference for the caller to give back; a structure without a root yields
// none and makes no report.
AsamC *BaseStructure_GetAsamC(BaseStructure *structure) noexcept
{
    VARNEK_CHECK(BaseStructures, structure, nullptr);
    if (structure->root)
        AC_IncreaseRef(structure->root);
    return structure->root;
}

namespace {
constexpr ivrel::KindOps kBaseStructureOps{.type = OBJ_API_BASESTRUCTURE};
IVREL_REGISTER_KIND(kBaseStructureOps)
}  // namespace

extern "C" {

// Wraps a loaded root object. A missing root gives only an event, while an object of another type
// is reported with the code it has. The two caches are not made here but on the first lookup.
VARNEK_API BaseStructure *BaseStructure_Create(AsamC *root) noexcept
{
    if (!root) {
        VARNEK_EVENT();
        return nullptr;
    }
    if (getObjType(root) != OBJ_ASAMC) {
        char text[64];
        snprintf(text, sizeof text, "expected: AC, input: %d", static_cast<int>(getObjType(root)));
        VARNEK_REPORT(AO_WRONG_OBJECT, text);
        return nullptr;
    }
    BaseStructure *structure = BaseStructures::create();
    if (!structure) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return nullptr;
    }
    structure->mark = varnek::call_session_mark();
    varnek::session_mark_hold(structure->mark);
    // The structure's own reference, given back in teardown; the caller keeps the one it came
    // with.
    AC_IncreaseRef(root);
    structure->root = root;
    return structure;
}

VARNEK_API ivbool BaseStructure_ReportEnv(BaseStructure *structure, ivbool flag) noexcept
{
    VARNEK_CHECK_UNFRAMED(BaseStructures, structure, FALSE);
    // Any nonzero flag counts as set. The flag is read anew at each listing, so a change affects
    // later lists but not those already handed out. Lookups by id or type do not consult it.
    structure->reportEnv = flag != FALSE;
    return FALSE;
}

// Serves clients and bound objects alike: BaseRelation_SetBaseStructure gives back its reference
// to the old structure through this call.
VARNEK_API ivbool BaseStructure_Delete(BaseStructure *structure) noexcept
{
    IVREL_CHECK_KIND(BaseStructures, structure, FALSE);
    return BaseStructures::release(structure);
}

// Each bound relation also takes its reference here, so the total count is not the number of
// clients.
VARNEK_API ivbool BaseStructure_IncreaseRef(BaseStructure *structure) noexcept
{
    VARNEK_CHECK(BaseStructures, structure, FALSE);
    BaseStructures::increase(structure);
    return TRUE;
}

VARNEK_API ivbool BaseStructure_Print(BaseStructure *structure) noexcept
{
    if (!varnek::print_check_object(structure, OBJ_API_BASESTRUCTURE, "BaseStructure",
                                    "No object expect BaseStructure.\n", false))
        return FALSE;
    IVREL_Debug("Base Structure (%p)\n", 0, static_cast<void *>(structure));
    return TRUE;
}

// The copy shares the root but starts with its own empty caches. Asking the copy and the source
// for the same element therefore gives two different objects, each bound to the structure it came
// from.
VARNEK_API BaseStructure *BaseStructure_Copy(BaseStructure *structure) noexcept
{
    VARNEK_CHECK(BaseStructures, structure, nullptr);
    BaseStructure *copy = BaseStructure_Create(structure->root);  // with no kept objects
    if (copy) {
        copy->reportEnv = structure->reportEnv;
        // BaseStructure_Create gave the copy the mark of the current call, which is replaced by
        // the source's. The hold comes before the release because both may be the same mark, whose
        // last reference must not go in between.
        varnek::session_mark_hold(structure->mark);
        varnek::session_mark_release(copy->mark);
        copy->mark = structure->mark;
    }
    return copy;
}

VARNEK_API char *BaseStructure_GetVersion(BaseStructure *structure) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("BaseStructure_GetVersion", varnek::print_as<BaseStructure_Print>, structure);
    VARNEK_CHECK(BaseStructures, structure, nullptr);
    // Asked from the root at each call; nothing is kept in the structure.
    char *version = AC_GetBaseModelVersion(structure->root);
    if (!version)
        VARNEK_EVENT();
    varnek::trace_return_text("BaseStructure_GetVersion", version);
    return version;
}

VARNEK_API BaseElement *BaseStructure_GetElementById(BaseStructure *structure, const T_LONGLONG *id) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("BaseStructure_GetElementById", varnek::print_as<BaseStructure_Print>, structure);
    VARNEK_CHECK(BaseStructures, structure, nullptr);
    BaseElement *result = nullptr;
    if (!id) {
        VARNEK_REPORT(AO_BAD_PARAMETER, "No id defined at BaseStructure_GetElementById");
    } else if (BaseElem *element = AC_GetBaseElemById(structure->root, static_cast<int32_t>(id->low))) {
        result = BaseStructure_GetElementByIvrelBaseElem(structure, element);
        // The kept object has its own kernel reference, so the one from the lookup is given back
        // even if no object came of it.
        BE_Delete(element);
    }
    if (!result)
        VARNEK_EVENT();
    trace_found("BaseStructure_GetElementById", varnek::print_as<BaseElement_Print>, result);
    return result;
}

VARNEK_API BaseElement *BaseStructure_GetElementByType(BaseStructure *structure, const char *beType) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("BaseStructure_GetElementByType", varnek::print_as<BaseStructure_Print>, structure);
    VARNEK_CHECK(BaseStructures, structure, nullptr);
    if (traced(5))
        IVREL_Debug("beType: %s\n", 0, beType ? beType : "(null)");
    BaseElement *result = nullptr;
    if (!beType) {
        VARNEK_REPORT(AO_BAD_PARAMETER, "No beType defined at BaseStructure_GetElementByType");
    } else if (BaseElem *element = AC_GetBaseElemByName(structure->root, beType)) {
        result = BaseStructure_GetElementByIvrelBaseElem(structure, element);
        BE_Delete(element);
    }
    // A missing argument, an unknown name and a failed lookup in the cache all end in this one
    // event.
    if (!result)
        VARNEK_EVENT();
    trace_found("BaseStructure_GetElementByType", varnek::print_as<BaseElement_Print>, result);
    return result;
}

VARNEK_API ObjectList *BaseStructure_GetElements(BaseStructure *structure, const char *pattern) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("BaseStructure_GetElements", varnek::print_as<BaseStructure_Print>, structure);
    VARNEK_CHECK(BaseStructures, structure, nullptr);
    trace_pattern(pattern);
    // The list holds kept objects with a reference each, so a second call gives the same objects
    // in a new list. When the hidden environment is the only match, the list is empty but not
    // none.
    ObjectList *result = element_objects(structure, pattern, false);
    if (!result)
        VARNEK_EVENT();
    trace_object_list("BaseStructure_GetElements", result);
    return result;
}

VARNEK_API StringList *BaseStructure_ListElements(BaseStructure *structure, const char *pattern) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("BaseStructure_ListElements", varnek::print_as<BaseStructure_Print>, structure);
    VARNEK_CHECK(BaseStructures, structure, nullptr);
    trace_pattern(pattern);
    // Works on the kernel elements alone, so listing names puts no objects into the cache.
    StringList *result = element_names(structure, pattern, false);
    if (!result)
        VARNEK_EVENT();
    trace_string_list("BaseStructure_ListElements", result);
    return result;
}

VARNEK_API ObjectList *BaseStructure_GetTopLevelElements(BaseStructure *structure, const char *pattern) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("BaseStructure_GetTopLevelElements", varnek::print_as<BaseStructure_Print>, structure);
    VARNEK_CHECK(BaseStructures, structure, nullptr);
    trace_pattern(pattern);
    // Differs from BaseStructure_GetElements in two ways: elements further down are dropped, and
    // an empty outcome gives none with a report.
    ObjectList *result = element_objects(structure, pattern, true);
    if (!result)
        VARNEK_EVENT();
    trace_object_list("BaseStructure_GetTopLevelElements", result);
    return result;
}

VARNEK_API StringList *BaseStructure_ListTopLevelElements(BaseStructure *structure, const char *pattern) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("BaseStructure_ListTopLevelElements", varnek::print_as<BaseStructure_Print>, structure);
    VARNEK_CHECK(BaseStructures, structure, nullptr);
    trace_pattern(pattern);
    // The selection is the same as in BaseStructure_GetTopLevelElements, so for one pattern and
    // flag setting the names match its objects in number and order.
    StringList *result = element_names(structure, pattern, true);
    if (!result)
        VARNEK_EVENT();
    trace_string_list("BaseStructure_ListTopLevelElements", result);
    return result;
}

// The direction counts: the search runs from elem1 to elem2, and swapping the arguments asks for a
// reference held by the other element.
VARNEK_API BaseRelation *BaseStructure_GetRelation(BaseStructure *structure, BaseElement *elem1,
                                                   BaseElement *elem2) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("BaseStructure_GetRelation", varnek::print_as<BaseStructure_Print>, structure);
    VARNEK_CHECK(BaseStructures, structure, nullptr);
    if (traced(5)) {
        IVREL_Debug("beObj1:\n", 0);
        BaseElement_Print(elem1);
        IVREL_Debug("beObj2:\n", 0);
        BaseElement_Print(elem2);
    }
    BaseRelation *result = nullptr;
    // Both pointers are tested before the kind check and before their element fields are read.
    if (!elem1 || !elem2) {
        VARNEK_REPORT(AO_WRONG_ARGUMENTS, "No base elements");
    } else if (BaseElements::check(elem1, __FILE__, __LINE__) && BaseElements::check(elem2, __FILE__, __LINE__)) {
        // If no reference leads from one element to the other, there is no report at this point,
        // only the event below.
        if (BaseRef *reference = BE_FindReference(elem1->element, elem2->element)) {
            result = BaseStructure_GetRelationByIvrelBaseRef(structure, reference);
            // Given back here because the relation object, whether found or new, holds a reference
            // of its own.
            BR_Delete(reference);
        }
    }
    if (!result)
        VARNEK_EVENT();
    trace_found("BaseStructure_GetRelation", varnek::print_as<BaseRelation_Print>, result);
    return result;
}

}  // extern "C"
