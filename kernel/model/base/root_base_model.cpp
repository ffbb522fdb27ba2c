// The root object's base model: its pools of base elements ("bePool") and
// enumeration definitions ("edPool"), their lookups, and the loading of the
// base-model file when the root is created.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "model/services/asamc.h"
#include "foundation/errors/boundary.h"
#include "foundation/containers/collection_scope.h"
#include "model/application/enum_def.h"
#include "objects/object_check.h"
#include "objects/report.h"
#include "model/base/root_base_model.h"
#include "ivrel_asamc.h"
#include "ivrel_base_elements.h"
#include "ivrel_base_model.h"
#include "ivrel_collection.h"
#include "ivrel_enum_def.h"
#include "ivrel_environment.h"
#include "ivrel_error.h"
#include "ivrel_object.h"
#include "ivrel_service.h"
#include "ivrel_string.h"
#include "ivrel_thread.h"
#include "ivrel_url.h"
#include "ivrel_variable.h"

#include "platform/files.h"
#include "platform/never_destroyed.h"
#include "platform/syserr.h"
#include "platform/thread.h"

namespace {

// Keeps a root's base elements and enumeration definitions in two collections, fills them and
// searches them. A pool is made on first use under a common lock, and the functions that add or
// search keep a hold on the collection while they work. Objects found are handed out with a count
// for the caller. For a new root the location of the model file is worked out and given to the
// loader, while a copied root shares the objects of its source and does not load them again.
constexpr const char *kMissing = "ASAM C";
constexpr const char *kBaseElementPool = "bePool";
constexpr const char *kEnumerationPool = "edPool";
constexpr const char *kBaseModelUrl = "BASE_MODEL_URL";

// The text for a missing root is a parameter because the adding functions report "AsamC" and the
// lookups "ASAM C".
#define AC_CHECK(root, missing, failure) IVREL_CHECK_OBJ(root, OBJ_ASAMC, missing, "AC", failure)

// The cast goes through void (*)(), which GCC accepts as a neutral step between unlike function
// types without a warning.
const ArrKeyCompareFunc kBaseElemNameCompare =
    reinterpret_cast<ArrKeyCompareFunc>(reinterpret_cast<void (*)()>(&BE_CompareName));
const ArrKeyCompareFunc kVariableNameCompare =
    reinterpret_cast<ArrKeyCompareFunc>(reinterpret_cast<void (*)()>(&VAR_CompareName));

// The search takes its mode as a void pointer. The number itself travels in the pointer value,
// widened through intptr_t, so the result must not be dereferenced.
void *compare_mode(int32_t mode) { return reinterpret_cast<void *>(static_cast<intptr_t>(mode)); }

// Reports the code with a text made of a prefix and a number or a name.
void report_not_found(int32_t line, const std::string &text) noexcept
{
    // The line comes from the caller, so the report points at the lookup that failed and not at
    // this helper.
    ivrel::report(AO_NOT_FOUND, __FILE__, line, text.c_str());
}

// Guards the making of the pools, which two threads might otherwise both
// attempt for one root.
std::mutex &pool_lock() noexcept
{
    // The lock is never destroyed, so it stays usable for code that still runs while static
    // objects are taken down at exit.
    static plat::NeverDestroyed<std::mutex> lock;
    return lock.get();
}

// The pool, made when absent (free for any thread); nullptr when it cannot
// be made.
Collection *pool_of(Collection *&pool, const char *name)
{
    // The test for an existing pool lies inside the lock, so a second thread finds the pool the
    // first one made. One lock serves all roots and both pools, and it is not held while objects
    // are appended.
    std::lock_guard<std::mutex> guard(pool_lock());
    if (!pool) {
        pool = COL_Create(name);
        if (pool)
            DetachObject(pool);
    }
    return pool;
}

// Appends the object to the pool with a reference of the pool's own.
ivbool add_to_pool(Collection *&pool, const char *name, void *object)
{
    Collection *made = pool_of(pool, name);
    if (!made) {
        IVREL_REPORT(AO_NO_COLLECTION, "AsamC Object");
        return FALSE;
    }
    ivrel::HeldCollection held(made);
    if (!COL_AppendObject(held.get(), object, TRUE)) {
        IVREL_EVENT();
        return FALSE;
    }
    return TRUE;
}

// Carries the wanted id into the loop and the element out of it. The element is borrowed: it has
// no count of its own and may be used only while the pool is held.
struct IdSearch {
    int32_t id;
    BaseElem *found;
};

// FALSE ends the loop, so among elements with the same id the first one met is the answer. Null
// entries are passed over.
ivbool stop_at_id(void *element, void *search)
{
    auto *s = static_cast<IdSearch *>(search);
    if (element && BE_CompareId(static_cast<BaseElem *>(element), s->id) == 0) {
        s->found = static_cast<BaseElem *>(element);
        return FALSE;
    }
    return TRUE;
}

// Gathers matches for a list. The pointers are borrowed until AC_ListBaseElemsByName counts them.
struct NameSearch {
    const char *pattern;
    int32_t mode;
    std::vector<void *> found;  // room for every element made beforehand
};

ivbool collect_matching(void *element, void *search)
{
    auto *s = static_cast<NameSearch *>(search);
    if (element && BE_CompareName(static_cast<BaseElem *>(element), s->pattern, s->mode) == 0)
        s->found.push_back(element);
    return TRUE;
}

// A failed append returns FALSE and so ends the loop early, which share_pool notices by comparing
// the counts.
ivbool share_into(void *object, void *pool) { return COL_AppendObject(static_cast<Collection *>(pool), object, TRUE); }

// Every element of the source pool appended to the target pool (made when
// absent), each with a reference of the target's own.
bool share_pool(Collection *source, Collection *&target, const char *name)
{
    ivrel::HeldCollection from(source);
    const int32_t count = COL_GetCount(from.get());
    // An empty source is a success and leaves the target pool unmade.
    if (count == 0)
        return true;
    Collection *made = pool_of(target, name);
    if (!made) {
        IVREL_REPORT(AO_NO_COLLECTION, "AsamC Object");
        return false;
    }
    ivrel::HeldCollection to(made);
    COL_Loop(from.get(), share_into, to.get(), 0, 0);
    // The count shows whether the loop got through: if the 41st of 120 appends fails, the target
    // has 40 and the result is false. This holds only for a target pool that was empty before.
    return COL_GetCount(to.get()) == count;
}

// The text of BASE_MODEL_URL, from the root's system variables or the
// environment (AC_GetSysVarValue takes it from there); nullptr without a
// report when neither has it.  *fromCatalog tells which.
char *base_model_url(AsamC *root, bool *fromCatalog)
{
    *fromCatalog = false;
    void *found = nullptr;
    {
        ivrel::HeldCollection variables(root->systemVariables);
        if (COL_GetCount(variables.get()) > 0)
            found = COL_FindObjects(variables.get(), const_cast<char *>(kBaseModelUrl), kVariableNameCompare,
                                    compare_mode(STRCMP_EXACT), 1);
    }
    // Only the variable's presence matters at this point, so the counted result of the search is
    // given back at once; the value is read at the end.
    if (found) {
        releaseRef(found);
        *fromCatalog = true;
    } else {
        // Asked only to learn whether the variable exists, and the returned text is freed again.
        // When it does not, the function leaves before AC_GetSysVarValue is called.
        char *fromEnvironment = SysGetEnv(kBaseModelUrl, nullptr);
        if (!fromEnvironment)
            return nullptr;
        std::free(fromEnvironment);
    }
    return AC_GetSysVarValue(root, kBaseModelUrl);
}

}  // namespace

namespace ivrel {

bool load_base_model(AsamC *root) noexcept
{
    bool fromCatalog = false;
    char *url = base_model_url(root, &fromCatalog);
    // A relative name of the catalog is taken from the catalog's folder, one
    // of the environment from the current folder.
    char *file = !url ? nullptr : fromCatalog ? AC_ResolvePath(root, url) : SysNativePath(url);
    // A missing URL or a URL that gives no path skips the loader and counts as a failed load.
    BaseElem *loaded = file ? BE_LoadFromFile(file, root) : nullptr;
    // Without any URL there is nothing to explain, so baseModelProblem stays untouched and only
    // the event and the false result remain.
    if (!loaded && url) {
        // After the loader's own reports: which file, named by which URL,
        // left the root without a base model, and why.  The root keeps the
        // text: opening a service of it fails with it first.
        const int readError = file && !plat::file_readable(file) ? errno : 0;
        // The error number was saved before this block because building the text may change errno.
        // The try is needed since std::string can throw and the function is noexcept.
        try {
            std::string text = "Base model file " + std::string(file ? file : "(none)") +
                               " named by BASE_MODEL_URL = " + url + " cannot be read";
            // Three causes are told apart: the URL gave no path, the system refused the file, or
            // the file is readable but the loader got no model from it. The first ends in "Base
            // model file (none) named by BASE_MODEL_URL = ... cannot be read: it names no local
            // file".
            if (!file)
                text += ": it names no local file";
            else if (readError != 0)
                text += ": " + plat::error_text(readError);
            else
                text += ": it holds no base model";
            IVREL_REPORT(AO_UNABLE_OPEN_FILE, text.c_str());
            root->baseModelProblem = strclone(text.c_str());
        } catch (const std::bad_alloc &) {
            IVREL_REPORT(AO_NO_MEMORY, "AC_Create");
        }
    }
    std::free(url);
    std::free(file);
    if (!loaded) {
        IVREL_EVENT();
        return false;
    }
    // The loaded element serves here only as the sign of success, so its count is given back.
    releaseRef(loaded);
    return true;
}

bool share_base_model(AsamC *source, AsamC *copy) noexcept
{
    // The version text is duplicated, but the pools of both roots hold the same objects, so a
    // change to an element shows through either root. After a failure the copy may keep the
    // version and part of the elements.
    if (source->baseModelVersion && !(copy->baseModelVersion = strclone(source->baseModelVersion))) {
        IVREL_REPORT(AO_NO_MEMORY, "AC_Copy");
        return false;
    }
    if (share_pool(source->baseElements, copy->baseElements, kBaseElementPool) &&
        share_pool(source->enumerations, copy->enumerations, kEnumerationPool))
        return true;
    IVREL_EVENT();
    return false;
}

}  // namespace ivrel

// ---- the pools --------------------------------------------------------------------------------

extern "C" IVREL_API ivbool AC_AddBaseElem(AsamC *root, BaseElem *element) noexcept
{
    AC_CHECK(root, "AsamC", FALSE);
    IVREL_CHECK_OBJ(element, OBJ_BASEELEM, "BaseElem", "BE", FALSE);
    return add_to_pool(root->baseElements, kBaseElementPool, element);
}

extern "C" IVREL_API ivbool AC_AddEnumDef(AsamC *root, EnumDef *enumeration) noexcept
{
    AC_CHECK(root, "AsamC", FALSE);
    IVREL_CHECK_OBJ(enumeration, OBJ_ENUMDEF, "EnumDef", "ED", FALSE);
    return add_to_pool(root->enumerations, kEnumerationPool, enumeration);
}

// ---- lookups ------------------------------------------------------------------------------------

extern "C" IVREL_API BaseElem *AC_GetBaseElem(AsamC *root) noexcept
{
    AC_CHECK(root, kMissing, nullptr);
    // The lookup by id already reports AO_NOT_FOUND, so a missing environment element leaves two
    // reports, the second one naming its role as the root of the structure.
    BaseElem *element = AC_GetBaseElemById(root, BE_ID_AoEnvironment);
    if (!element)
        IVREL_REPORT(AO_NO_BASEELEM, "Asam C Service, Root of base structure");
    return element;
}

extern "C" IVREL_API BaseElem *AC_GetBaseElemById(AsamC *root, int32_t id) noexcept
{
    AC_CHECK(root, kMissing, nullptr);
    IdSearch search{id, nullptr};
    {
        ivrel::HeldCollection pool(root->baseElements);
        if (COL_GetCount(pool.get()) > 0)
            COL_Loop(pool.get(), stop_at_id, &search, 0, 0);
        // The count is taken while the pool is still held. After that another thread could remove
        // the element and with it the last count.
        if (search.found)
            increaseRef(search.found);
    }
    if (!search.found) {
        // A fixed buffer avoids an allocation that could throw here, outside guarded. The text
        // needs at most 21 + 11 characters and the terminator, 33 of 48 bytes.
        char text[48];
        std::snprintf(text, sizeof text, "Base element with id %d", id);
        ivrel::report(AO_NOT_FOUND, __FILE__, __LINE__, text);
    }
    return search.found;
}

extern "C" IVREL_API BaseElem *AC_GetBaseElemByName(AsamC *root, const char *name) noexcept
{
    AC_CHECK(root, kMissing, nullptr);
    return ivrel::guarded<BaseElem *>(nullptr, "AC_GetBaseElemByName", [&]() -> BaseElem * {
        void *found = nullptr;
        // A null name is not searched for; it ends as a not-found report that shows "(null)".
        // Names of elements are matched without regard to case, and the object found already
        // carries the caller's count.
        if (name) {
            ivrel::HeldCollection pool(root->baseElements);
            if (COL_GetCount(pool.get()) > 0)
                found = COL_FindObjects(pool.get(), const_cast<char *>(name), kBaseElemNameCompare,
                                        compare_mode(STRCMP_IGNORE_CASE), 1);
        }
        if (!found)
            report_not_found(__LINE__, std::string("Base element with name ") + (name ? name : "(null)"));
        return static_cast<BaseElem *>(found);
    });
}

extern "C" IVREL_API ObjectList *AC_ListBaseElemsByName(AsamC *root, const char *pattern, int32_t mode) noexcept
{
    AC_CHECK(root, kMissing, nullptr);
    return ivrel::guarded<ObjectList *>(nullptr, "AC_ListBaseElemsByName", [&]() -> ObjectList * {
        ivrel::HeldCollection pool(root->baseElements);
        const int32_t count = COL_GetCount(pool.get());
        // An empty pool gives nullptr, whereas a filled pool in which nothing matches goes on to a
        // list without entries.
        if (count == 0) {
            IVREL_EVENT();
            return nullptr;
        }
        NameSearch search{pattern, mode, {}};
        // Room for every element is reserved first, so collect_matching need not allocate and no
        // exception has to pass through COL_Loop.
        search.found.reserve(static_cast<size_t>(count));
        COL_Loop(pool.get(), collect_matching, &search, 0, 0);
        ObjectList *list = ivrel::object_list_with_room(static_cast<int32_t>(search.found.size()));
        if (!list) {
            IVREL_REPORT(AO_NO_MEMORY, "AC_ListBaseElemsByName");
            return nullptr;
        }
        // The list gets a count for each entry while the pool is still held, so the entries stay
        // valid after the pool is let go.
        for (size_t i = 0; i < search.found.size(); ++i) {
            increaseRef(search.found[i]);
            list->objects[i] = search.found[i];
        }
        return list;
    });
}

extern "C" IVREL_API EnumDef *AC_GetEnumDefByName(AsamC *root, const char *name) noexcept
{
    AC_CHECK(root, kMissing, nullptr);
    // Refused before the search because the not-found text below is built from the name, and a
    // std::string cannot be made from null.
    if (!name) {
        IVREL_REPORT(AO_NO_OBJECT, kMissing);
        return nullptr;
    }
    return ivrel::guarded<EnumDef *>(nullptr, "AC_GetEnumDefByName", [&]() -> EnumDef * {
        // Unlike base elements, enumeration definitions are matched exactly, so "Color" does not
        // find "color".
        void *found = nullptr;
        {
            ivrel::HeldCollection pool(root->enumerations);
            if (COL_GetCount(pool.get()) > 0)
                found = COL_FindObjects(pool.get(), const_cast<char *>(name), &ivrel::enum_def_compare_key,
                                        compare_mode(STRCMP_EXACT), 1);
        }
        if (!found)
            report_not_found(__LINE__, std::string("Enumeration Definition with name ") + name);
        return static_cast<EnumDef *>(found);
    });
}

// ---- services ---------------------------------------------------------------------------------------

extern "C" IVREL_API BaseElem *SRV_GetBaseElemById(Service *service, int32_t id) noexcept
{
    IVREL_CHECK_OBJ(service, OBJ_SERVICE, "Service", "SRV", nullptr);
    AsamC *root = SRV_GetAsamC(service);
    if (!root) {
        IVREL_EVENT();
        return nullptr;
    }
    BaseElem *element = AC_GetBaseElemById(root, id);
    // The root obtained from the service is counted and must be given back on this path too,
    // whether or not an element was found. The element has its own count from the lookup and does
    // not depend on this one.
    AC_Delete(root);
    return element;
}
