// The root object: its creation from an INI catalog, its copy, destruction
// and print, its base-model version, the lookup of its services, and the
// process-wide list of loaded drivers that all roots share.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "model/services/asamc.h"
#include "foundation/errors/boundary.h"
#include "model/services/driver.h"
#include "objects/kind.h"
#include "objects/report.h"
#include "model/base/root_base_model.h"
#include "ivrel_asamc.h"
#include "ivrel_collection.h"
#include "ivrel_datatypes.h"
#include "ivrel_driver.h"
#include "ivrel_environment.h"
#include "ivrel_error.h"
#include "ivrel_generic.h"
#include "ivrel_keycode.h"
#include "ivrel_object.h"
#include "ivrel_service.h"
#include "ivrel_string.h"
#include "ivrel_string_list.h"
#include "ivrel_thread.h"
#include "ivrel_trace.h"
#include "ivrel_url.h"
#include "ivrel_variable.h"

#include "platform/never_destroyed.h"
#include "platform/syserr.h"

namespace {

constexpr const char *kMissing = "ASAM C";
constexpr const char *kSystemVariablesName = "Ivrel System Variables";
constexpr const char *kServicesName = "Asam C Service List";
constexpr const char *kCollectionFormat = "\n%s:\n";
constexpr const char *kDriverListName = "Loaded Drivers";
constexpr const char *kDefaultBaseModelVersion = "23";
constexpr int64_t kBytesPerMegabyte = 1048576;

void teardown_root(AsamC *root) noexcept;

struct AsamCKind {
    using Record = AsamC;
    using Operations = ivrel::Operations<AC_Copy, AC_Delete, AC_Print, AC_IncreaseRef>;
    static constexpr uint32_t type = OBJ_ASAMC;
    static constexpr const char *shortWord = "AC";
    static constexpr const char *missing = kMissing;

    // Every service in the list holds a reference back to its root.
    static int32_t internal_references(AsamC *root) noexcept { return COL_GetCount(root->services); }

    static void trace_release(AsamC *root, int32_t, int32_t, bool last) noexcept
    {
        if (last && GetDebugLevel() > 12)
            IVREL_Debug("AC_Delete deleting (%p).\n", 0, static_cast<void *>(root));
    }

    static void teardown(AsamC *root) noexcept { teardown_root(root); }
};
using AsamCs = ivrel::Kind<AsamCKind>;

// The name compares of variables and services as collection searches take
// them (the compare mode travels as the search's extra word).
const ArrKeyCompareFunc kVariableNameCompare =
    reinterpret_cast<ArrKeyCompareFunc>(reinterpret_cast<void (*)()>(&VAR_CompareName));
const ArrKeyCompareFunc kServiceNameCompare =
    reinterpret_cast<ArrKeyCompareFunc>(reinterpret_cast<void (*)()>(&SRV_CompareName));

void *compare_mode(int32_t mode) { return reinterpret_cast<void *>(static_cast<intptr_t>(mode)); }

// ---- the list of loaded drivers ---------------------------------------------------

// Plain data, so that it outlives the static destructors.  The list exists
// exactly while creations are held.
struct DriverList {
    Collection *list;
    int32_t creations;
};

DriverList g_drivers{nullptr, 0};
static_assert(std::is_trivially_destructible_v<DriverList>, "the driver list outlives the static destructors");

// Guards g_drivers; inside it only references are counted (no other lock).
std::mutex &driver_list_lock() noexcept
{
    static plat::NeverDestroyed<std::mutex> lock;
    return lock.get();
}

Collection *take_driver_list_creation() noexcept
{
    {
        std::lock_guard<std::mutex> guard(driver_list_lock());
        if (g_drivers.list) {
            COL_IncreaseRef(g_drivers.list);
            ++g_drivers.creations;
            return g_drivers.list;
        }
    }
    // The list is made outside the lock; a list another thread made
    // meanwhile wins and this one is given back.
    Collection *made = COL_Create(kDriverListName);
    if (!made) {
        IVREL_EVENT();
        return nullptr;
    }
    DetachObject(made);  // shared by every thread
    Collection *surplus = nullptr;
    Collection *list = nullptr;
    {
        std::lock_guard<std::mutex> guard(driver_list_lock());
        if (g_drivers.list) {
            COL_IncreaseRef(g_drivers.list);
            surplus = made;
        } else {
            g_drivers.list = made;
        }
        ++g_drivers.creations;
        list = g_drivers.list;
    }
    if (surplus)
        COL_Delete(surplus);
    return list;
}

void give_back_driver_list_creation() noexcept
{
    Collection *list = nullptr;
    {
        std::lock_guard<std::mutex> guard(driver_list_lock());
        if (g_drivers.creations > 0) {
            list = g_drivers.list;
            if (--g_drivers.creations == 0)
                g_drivers.list = nullptr;
        }
    }
    if (!list) {
        IVREL_EVENT();
        return;
    }
    COL_Delete(list);
}

// ---- parts of the root ----------------------------------------------------------------

// The leading decimal integer of a text (0 when it has none), read in the C
// locale and held to 32 bits.
int32_t leading_integer(const char *text)
{
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    const long value = cLocale ? strtol_l(text, nullptr, 10, cLocale) : std::strtol(text, nullptr, 10);
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

// A collection of the root with its print format; nullptr after a report.
Collection *new_root_collection(const char *name)
{
    Collection *col = COL_Create(name);
    if (col && !COL_SetNameFormat(col, kCollectionFormat)) {
        DetachObject(col);
        COL_Delete(col);
        col = nullptr;
    }
    return col;
}

void give_back_collection(Collection *&col)
{
    if (!col)
        return;
    DetachObject(col);
    COL_Delete(col);
    col = nullptr;
}

// The read-only system variable OSTYPE: the environment's, "WIN32" when
// the environment has none.
bool add_ostype(AsamC *root)
{
    char *value = SysGetEnv("OSTYPE", "WIN32");
    if (!value)
        return false;
    Generic *generic = GEN_Create(DT_STRING, value, "%s\n");
    std::free(value);
    Variable *variable = generic ? VAR_Create("OSTYPE") : nullptr;
    const bool added = variable && VAR_SetValue(variable, generic, TRUE) && VAR_SetReadOnly(variable, TRUE) &&
                       COL_AppendObject(root->systemVariables, variable, TRUE);
    releaseRef(generic);
    releaseRef(variable);
    return added;
}

// Whether the root's catalog holds the system variable (exact name).  No
// report, no look into the environment.
bool has_system_variable(AsamC *root, const char *name)
{
    void *found = COL_FindObjects(root->systemVariables, const_cast<char *>(name), kVariableNameCompare,
                                  compare_mode(STRCMP_EXACT), 1);
    DetachObject(root->systemVariables);
    releaseRef(found);
    return found != nullptr;
}

// The value of a setting the catalog or the environment holds, as
// AC_GetSysVarValue answers it; nullptr, without the reports of a lookup
// that finds nothing, when neither holds it.
char *setting(AsamC *root, const char *name)
{
    if (!has_system_variable(root, name)) {
        char *fromEnvironment = SysGetEnv(name, nullptr);
        if (!fromEnvironment)
            return nullptr;
        std::free(fromEnvironment);
    }
    return AC_GetSysVarValue(root, name);
}

// The record, with its use of the keycode table.
AsamC *new_root()
{
    AsamC *root = AsamCs::create();
    if (!root) {
        IVREL_REPORT(AO_NO_MEMORY, "AC_Create");
        return nullptr;
    }
    // A table that cannot be made now is reported; the root goes on without.
    KeycodeBegin();
    return root;
}

// The system variables with OSTYPE, and the empty service list.
bool make_collections(AsamC *root)
{
    root->systemVariables = new_root_collection(kSystemVariablesName);
    if (!root->systemVariables || !add_ostype(root))
        return false;
    root->services = new_root_collection(kServicesName);
    return root->services != nullptr;
}

// Why the catalog was not read, kept for the reports of the lookups that
// find nothing because of it.  Without memory for the text the root keeps
// none, and the lookups report what they miss alone.
void keep_catalog_problem(AsamC *root, const char *file, int errorNumber)
{
    root->catalogProblem = ivrel::guarded<char *>(nullptr, "AC_Create", [&]() -> char * {
        std::string text;
        if (!file || !*file) {
            text = "no catalog file is named";
        } else {
            text = std::string("the catalog \"") + file + "\" could not be read";
            if (errorNumber != 0)
                text += " (" + plat::error_text(errorNumber) + ")";
        }
        return strclone(text.c_str());
    });
}

// The catalog: catalogName names an environment variable that holds its path,
// or is the path.  A catalog that cannot be read leaves the root without it.
void read_catalog(AsamC *root, const char *catalogName)
{
    char *file = catalogName && *catalogName ? SysGetEnv(catalogName, nullptr) : nullptr;
    if (!file)
        file = strclone(catalogName);
    if (!file) {
        IVREL_REPORT(AO_NO_INIT_FILE, catalogName);
        keep_catalog_problem(root, catalogName, 0);
        return;
    }
    int errorNumber = 0;
    if (ivrel::load_catalog(root, file, &errorNumber)) {
        root->catalogFile = file;
        return;
    }
    IVREL_REPORT(AO_NO_INIT_FILE, file);
    keep_catalog_problem(root, file, errorNumber);
    std::free(file);
}

// IVREL_ROOT: the environment's value becomes the system variable (false when
// a read-only catalog entry refuses it); otherwise the catalog's value is
// exported to the environment.
bool settle_root_directory(AsamC *root)
{
    if (char *fromEnvironment = SysGetEnv("IVREL_ROOT", nullptr)) {
        const ivbool set = AC_SetSysVarValue(root, "IVREL_ROOT", fromEnvironment);
        std::free(fromEnvironment);
        return set;
    }
    if (!has_system_variable(root, "IVREL_ROOT"))
        return true;
    if (char *fromCatalog = AC_GetSysVarValue(root, "IVREL_ROOT")) {
        SysSetEnv("IVREL_ROOT", fromCatalog);
        std::free(fromCatalog);
    }
    return true;
}

// The limits and switches the catalog (or the environment) sets.
void apply_settings(AsamC *root)
{
    if (char *value = setting(root, "MAX_LC_MEMORY")) {
        // A negative number switches the accounting off, as 0 does.
        root->memoryBudget = std::max<int64_t>(0, leading_integer(value)) * kBytesPerMegabyte;
        std::free(value);
    }
    if (char *value = setting(root, "MAX_NUMBER_LC")) {
        root->maxLoadedColumns = leading_integer(value);
        root->columnsToFree = root->maxLoadedColumns / 2;
        std::free(value);
    }
    if (char *value = setting(root, "FREE_NUMBER_LC")) {
        root->columnsToFree = leading_integer(value);
        std::free(value);
    }
    if (char *value = setting(root, "MULTITHREADABLE")) {
        if (strcasecompare(value, "yes") == 0)
            SetMultithreaded(TRUE);
        std::free(value);
    }
    if (char *value = setting(root, "DEBUGLEVEL")) {
        SetDebugLevel(leading_integer(value));
        std::free(value);
    }
}

bool take_driver_list(AsamC *root)
{
    root->holdsDriverList = AC_GetLoadedDrivers(1) != nullptr;
    return root->holdsDriverList;
}

// The end of a creation or copy: the whole root, its collections free for
// any thread; or, when a part is missing, none.
AsamC *finish_root(AsamC *root, bool made)
{
    if (!made) {
        IVREL_EVENT();
        AsamCs::destroy(root);
        return nullptr;
    }
    DetachObject(root->systemVariables);
    DetachObject(root->services);
    return root;
}

// A copy of a collection of the root with its print format, in *copy even
// when it came out incomplete (without its name or some elements: the root
// gives it back); false then.
bool copy_root_collection(Collection *source, Collection **copy)
{
    *copy = COL_Copy(source);
    DetachObject(source);
    if (!*copy)
        return false;
    const char *name = COL_GetName(*copy, TRUE);
    const char *sourceName = COL_GetName(source, TRUE);
    return name && sourceName && std::strcmp(name, sourceName) == 0 && COL_GetCount(*copy) == COL_GetCount(source) &&
           COL_SetNameFormat(*copy, kCollectionFormat);
}

struct Adoption {
    AsamC *root;
    bool done;
};

ivbool adopt_service(void *service, void *adoption)
{
    auto *a = static_cast<Adoption *>(adoption);
    a->done = SRV_SetAsamC(static_cast<Service *>(service), a->root);
    return a->done;
}

ivbool clear_read_only(void *variable, void *)
{
    VAR_SetReadOnly(static_cast<Variable *>(variable), FALSE);
    return TRUE;
}

// The root is being destroyed: the services' releases of it do nothing.
ivbool drop_root(void *service, void *)
{
    SRV_SetAsamC(static_cast<Service *>(service), nullptr);
    return TRUE;
}

void teardown_root(AsamC *root) noexcept
{
    std::free(root->baseModelVersion);
    root->baseModelVersion = nullptr;
    if (root->systemVariables) {
        COL_Loop(root->systemVariables, clear_read_only, nullptr, 0, 0);
        give_back_collection(root->systemVariables);
    }
    ivrel::ac_forget_listed_columns(root);
    if (root->loadedColumns) {
        DetachObjects(root->loadedColumns);
        COL_Delete(root->loadedColumns);
        root->loadedColumns = nullptr;
    }
    give_back_collection(root->baseElements);
    give_back_collection(root->enumerations);
    if (root->services) {
        COL_Loop(root->services, drop_root, nullptr, 0, 0);
        give_back_collection(root->services);
    }
    SysDestroyEnv();
    KeycodeDelete();
    if (root->holdsDriverList)
        give_back_driver_list_creation();
    std::free(root->catalogFile);
    root->catalogFile = nullptr;
    std::free(root->catalogProblem);
    root->catalogProblem = nullptr;
    std::free(root->baseModelProblem);
    root->baseModelProblem = nullptr;
}

struct ServiceNames {
    const char *pattern;
    std::vector<const char *> names;  // room for every service made beforehand
};

ivbool collect_matching_name(void *service, void *names)
{
    auto *n = static_cast<ServiceNames *>(names);
    Service *s = static_cast<Service *>(service);
    if (SRV_CompareName(s, n->pattern, STRCMP_PATTERN) == 0) {
        if (const char *name = SRV_GetName(s, TRUE))
            n->names.push_back(name);
    }
    return TRUE;
}

}  // namespace

// ---- creation and the object operations ---------------------------------------------

extern "C" IVREL_API AsamC *AC_Create(const char *catalogName) noexcept
{
    // The sockets layer needs no start-up on Linux: nothing to do, and so no
    // AO_UNABLE_INIT_SOCKET.
    AsamC *root = new_root();
    if (!root)
        return nullptr;
    bool made = make_collections(root);
    if (made) {
        read_catalog(root, catalogName);
        made = settle_root_directory(root);
    }
    if (made) {
        apply_settings(root);
        // A base model that cannot be loaded is reported; the root goes on
        // without one.
        ivrel::load_base_model(root);
        made = take_driver_list(root);
    }
    return finish_root(root, made);
}

extern "C" IVREL_API ivbool AC_Delete(AsamC *root) noexcept
{
    IVREL_CHECK_KIND(AsamCs, root, FALSE);
    return AsamCs::release(root);
}

extern "C" IVREL_API ivbool AC_IncreaseRef(AsamC *root) noexcept
{
    IVREL_CHECK_KIND(AsamCs, root, FALSE);
    AsamCs::increase(root);
    return TRUE;
}

extern "C" IVREL_API ivbool AC_Print(AsamC *root) noexcept
{
    if (!root)
        IVREL_Debug("AC_Print: No Object.\n", 0);
    else if (getObjType(root) != OBJ_ASAMC)
        IVREL_Debug("AC_Print: Wrong Object Type.\n", 0);
    IVREL_CHECK_KIND(AsamCs, root, FALSE);
    COL_Print(root->systemVariables);
    DetachObject(root->systemVariables);
    COL_Print(root->services);
    DetachObject(root->services);
    return TRUE;
}

extern "C" IVREL_API AsamC *AC_Copy(AsamC *source) noexcept
{
    IVREL_CHECK_KIND(AsamCs, source, nullptr);
    AsamC *root = new_root();
    if (!root) {
        IVREL_EVENT();
        return nullptr;
    }
    // The copied services are made for the source; they are handed to the
    // new root, whose list holds them.
    Adoption adoption{root, true};
    bool made = copy_root_collection(source->systemVariables, &root->systemVariables) &&
                copy_root_collection(source->services, &root->services);
    if (made) {
        COL_Loop(root->services, adopt_service, &adoption, 0, 0);
        made = adoption.done;
    }
    if (made && source->catalogFile)
        made = (root->catalogFile = strclone(source->catalogFile)) != nullptr;
    if (made && source->catalogProblem)
        made = (root->catalogProblem = strclone(source->catalogProblem)) != nullptr;
    if (made && source->baseModelProblem)
        made = (root->baseModelProblem = strclone(source->baseModelProblem)) != nullptr;
    if (made) {
        root->memoryBudget = source->memoryBudget;
        root->maxLoadedColumns = source->maxLoadedColumns;
        root->columnsToFree = source->columnsToFree;
        made = ivrel::share_base_model(source, root) && take_driver_list(root);
    }
    return finish_root(root, made);
}

// ---- base-model version ------------------------------------------------------------------

extern "C" IVREL_API char *AC_GetBaseModelVersion(AsamC *root) noexcept
{
    IVREL_CHECK_KIND(AsamCs, root, nullptr);
    return strclone(root->baseModelVersion ? root->baseModelVersion : kDefaultBaseModelVersion);
}

extern "C" IVREL_API char *AC_GetCatalogFile(AsamC *root) noexcept
{
    IVREL_CHECK_KIND(AsamCs, root, nullptr);
    if (!root->catalogFile)
        return nullptr;
    return strclone(root->catalogFile);
}

extern "C" IVREL_API char *AC_ResolvePath(AsamC *root, const char *name) noexcept
{
    IVREL_CHECK_KIND(AsamCs, root, nullptr);
    char *native = SysNativePath(name);
    if (!native || native[0] == '/' || !root->catalogFile)
        return native;
    const char *slash = std::strrchr(root->catalogFile, '/');
    if (!slash)
        return native;  // the catalog itself was named from the current folder
    const size_t folderLength = static_cast<size_t>(slash + 1 - root->catalogFile);
    const size_t nativeLength = std::strlen(native);
    auto *joined = static_cast<char *>(std::malloc(folderLength + nativeLength + 1));
    if (joined) {
        std::memcpy(joined, root->catalogFile, folderLength);
        std::memcpy(joined + folderLength, native, nativeLength + 1);
    } else {
        IVREL_REPORT(AO_NO_MEMORY, "AC_ResolvePath");
    }
    std::free(native);
    return joined;
}

extern "C" IVREL_API ivbool AC_SetBaseModelVersion(AsamC *root, const char *version) noexcept
{
    IVREL_CHECK_KIND(AsamCs, root, FALSE);
    if (version == root->baseModelVersion)
        return TRUE;
    char *copy = nullptr;
    if (version && !(copy = strclone(version)))
        return FALSE;
    std::free(root->baseModelVersion);
    root->baseModelVersion = copy;
    return TRUE;
}

// ---- services ------------------------------------------------------------------------------

extern "C" IVREL_API Service *AC_GetService(AsamC *root, const char *name, ivbool share) noexcept
{
    IVREL_CHECK_KIND(AsamCs, root, nullptr);
    if (!name) {
        IVREL_REPORT(AO_NO_SERVICE, "AC_GetService");
        return nullptr;
    }
    auto *service = static_cast<Service *>(COL_FindObjects(root->services, const_cast<char *>(name),
                                                           kServiceNameCompare, compare_mode(STRCMP_IGNORE_CASE), 1));
    DetachObject(root->services);
    if (!service) {
        // A root that read no catalog says why, as its services are missing
        // for that reason.
        char *text = strconcat3("Service not found in inifile: <", name, ">");
        if (text && root->catalogProblem) {
            if (char *withCause = strconcat3(text, ": ", root->catalogProblem)) {
                std::free(text);
                text = withCause;
            }
        }
        IVREL_REPORT(AO_NOT_FOUND, text ? text : name);
        if (GetDebugLevel() > 0)
            IVREL_Debug("Error:\t%s\n", 0, text ? text : name);
        std::free(text);
        return nullptr;
    }
    if (share)
        return service;
    Service *copy = SRV_Copy(service);
    SRV_Delete(service);
    if (!copy)
        IVREL_EVENT();
    return copy;
}

extern "C" IVREL_API StringList *AC_ListServices(AsamC *root, const char *pattern) noexcept
{
    IVREL_CHECK_KIND(AsamCs, root, nullptr);
    const char *shown = pattern ? pattern : "*";
    return ivrel::guarded<StringList *>(nullptr, "AC_ListServices", [&]() -> StringList * {
        const int32_t count = COL_GetCount(root->services);
        if (count == 0) {
            IVREL_REPORT(AO_NO_SERVICE, shown);
            return nullptr;
        }
        ServiceNames found{shown, {}};
        found.names.reserve(static_cast<size_t>(count));
        COL_Loop(root->services, collect_matching_name, &found, 0, 0);
        // The names stay the services' own texts while the list holds them.
        StringList *list = nullptr;
        if (found.names.empty()) {
            IVREL_REPORT(AO_NO_SRV_FOUND, shown);
        } else if (!(list = StringListCreate(static_cast<int32_t>(found.names.size())))) {
            IVREL_REPORT(AO_NO_MEMORY, "AC_ListServices");
        } else {
            for (size_t i = 0; i < found.names.size(); ++i) {
                if (!(list->stream[i] = strclone(found.names[i]))) {
                    StringListDelete(list);
                    list = nullptr;
                    break;
                }
            }
        }
        DetachObject(root->services);
        return list;
    });
}

// ---- the list of loaded drivers --------------------------------------------------------------

extern "C" IVREL_API Collection *AC_GetLoadedDrivers(int32_t mode) noexcept
{
    if (mode == 1)
        return take_driver_list_creation();
    if (mode == -1) {
        give_back_driver_list_creation();
        return nullptr;
    }
    Collection *list = nullptr;
    {
        std::lock_guard<std::mutex> guard(driver_list_lock());
        list = g_drivers.list;
        if (list && mode == 0)
            COL_IncreaseRef(list);
    }
    if (!list)
        IVREL_EVENT();
    return list;
}

// A table whose name is already loaded is not used (DRV_Create answers the
// loaded driver): that is no success unless the loaded driver has the
// table's entries.
extern "C" IVREL_API ivbool AC_SetDriver(AsamC *root, const DriverTable *table) noexcept
{
    IVREL_CHECK_KIND(AsamCs, root, FALSE);
    Driver *driver = DRV_Create(table);
    if (!driver) {
        IVREL_EVENT();
        return FALSE;
    }
    const bool same = ivrel::driver_has_entries_of(driver, table);
    DRV_Delete(driver);
    if (!same) {
        char *text =
            strconcat3("Driver ", table->name ? table->name : "", " is already loaded; its table is not replaced");
        IVREL_REPORT(AO_DUPLICATE_NAME, text ? text : table->name);
        std::free(text);
        return FALSE;
    }
    return TRUE;
}
