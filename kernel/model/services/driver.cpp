// Storage drivers: the record made from a driver's table, its loading from a
// library file, and the wrappers through which the kernel calls the
// driver's entries.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "foundation/errors/boundary.h"
#include "foundation/containers/collection_scope.h"
#include "model/services/driver.h"
#include "model/environment/environment.h"
#include "objects/held.h"
#include "objects/kind.h"
#include "objects/kind_ops.h"
#include "objects/lock_guard.h"
#include "objects/object_check.h"
#include "ivrel_asamc.h"
#include "ivrel_collection.h"
#include "ivrel_driver.h"
#include "ivrel_env.h"
#include "ivrel_env_link.h"
#include "ivrel_error.h"
#include "ivrel_files.h"
#include "ivrel_lock.h"
#include "ivrel_object.h"
#include "ivrel_string.h"
#include "ivrel_thread.h"
#include "ivrel_trace.h"
#include "ivrel_url.h"

struct Driver {
    ObjectHeader header;
    DriverTable table;  // the driver's words; the name text stays the driver's
    IvrelLock *lock;    // serialises connect, open, close and disconnect
};

namespace {

constexpr const char *kMissing = "Driver";
constexpr const char *kWrongE = "Expected: DRV, input: %d";
constexpr const char *kLibraryExtension = ".so";

struct DriverKind {
    using Record = Driver;
    using Operations = ivrel::Operations<nullptr, DRV_Delete, DRV_Print, DRV_IncreaseRef>;
    static constexpr uint32_t type = OBJ_DRIVER;
    static constexpr const char *shortWord = "DRV";
    static constexpr const char *missing = kMissing;

    static void teardown(Driver *driver) noexcept
    {
        CriticalSectionDelete(driver->lock);
        driver->lock = nullptr;
    }
};
using Drivers = ivrel::Kind<DriverKind>;

Driver *driver_of(void *object) { return static_cast<Driver *>(object); }

constexpr ivrel::KindOps kDriverOps{
    .type = OBJ_DRIVER,
    .name = [](void *driver) noexcept -> const char * {
        const char *name = driver_of(driver)->table.name;
        if (!name)
            IVREL_REPORT(AO_NO_NAME, kMissing);
        return name;
    },
    .compare_name = [](void *driver, const char *key, int32_t mode) noexcept -> int32_t {
        const char *name = driver_of(driver)->table.name;
        if (!name) {
            if (!key)
                return 0;
            IVREL_REPORT(AO_NO_NAME, kMissing);
            return STRCMP_NO_COMPARISON;
        }
        return StringCompare(name, key, mode);
    },
};

// The name of a driver for a report: its own, "" when it has none.
const char *shown_name(const Driver *driver) { return driver->table.name ? driver->table.name : ""; }

// The key compare of the search for a driver by name.
int32_t same_name(void *driver, void *name, void *)
{
    return DRV_CompareName(driver_of(driver), static_cast<const char *>(name));
}

// The driver of exactly that name in the list, with a reference; nullptr
// when there is none.  The caller holds the list.
Driver *listed_driver(Collection *list, const char *name)
{
    if (COL_GetCount(list) == 0)
        return nullptr;
    return driver_of(COL_FindObjects(list, const_cast<char *>(name), same_name, nullptr, 1));
}

// A new record of the table appended to the list; nullptr after a report.
Driver *new_listed_driver(Collection *list, const DriverTable *table)
{
    Driver *driver = Drivers::create();
    if (!driver) {
        IVREL_REPORT(AO_NO_MEMORY, kMissing);
        return nullptr;
    }
    driver->table = *table;
    driver->lock = CriticalSectionInitialize();
    if (!driver->lock || !COL_AppendObject(list, driver, TRUE)) {
        IVREL_EVENT();
        Drivers::destroy(driver);
        return nullptr;
    }
    return driver;
}

// "<name> from file <file>".
std::string name_and_file(const char *name, const std::string &file)
{
    return std::string(name) + " from file " + file;
}

// The library file of the driver: "<directory>/<name>.so", or "<name>.so"
// (found along the loader's search path) without a directory.  Reports and
// answers false when it cannot be made.
bool library_file(const char *name, const char *directory, std::string *file)
{
    std::string folder;
    if (directory && *directory) {
        const ivrel::OwnedText native(SysNativePath(directory));
        if (!native) {
            IVREL_REPORT(AO_NO_DRIVERNAME, directory);
            return false;
        }
        folder = native.get();
        while (folder.size() > 1 && folder.back() == '/')
            folder.pop_back();
    }
    if (!name || !*name) {
        IVREL_REPORT(AO_NO_SHAREOBJECT, "");
        return false;
    }
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    *file = folder + name + kLibraryExtension;
    return true;
}

}  // namespace

IVREL_REGISTER_KIND(kDriverOps)

namespace ivrel {

bool driver_has_entries_of(const Driver *driver, const DriverTable *table) noexcept
{
    if (!driver || !table)
        return false;
    const DriverTable &own = driver->table;
    return own.connect == table->connect && own.openEnvironment == table->openEnvironment &&
           own.getObject == table->getObject && own.putObject == table->putObject &&
           own.closeEnvironment == table->closeEnvironment && own.disconnect == table->disconnect;
}

}  // namespace ivrel

// ---- the record ---------------------------------------------------------------

extern "C" IVREL_API Driver *DRV_Load(const char *name, const char *directory) noexcept
{
    return ivrel::guarded<Driver *>(nullptr, "DRV_Load", [&]() -> Driver * {
        std::string file;
        if (!library_file(name, directory, &file))
            return nullptr;
        char *text = nullptr;
        auto *table = static_cast<const DriverTable *>(LinkLoad(file.c_str(), name, &text));
        const ivrel::OwnedText message(text);
        if (table) {
            IVREL_REPORT(AO_DRIVER_LOAD_SUCCESSFUL, name_and_file(name, file).c_str());
            return DRV_Create(table);
        }
        if (GetDebugLevel() > 0)
            IVREL_Debug("\nDRV_Load: Error loading driver %s: %s.\n", 0, name, file.c_str());
        IVREL_REPORT(AO_LOAD_DRIVER, name_and_file(name, file).c_str());
        if (message) {
            if (GetDebugLevel() > 0)
                IVREL_Debug("errmsg: %s\n", 0, message.get());
            IVREL_REPORT(AO_ERROR_MSG, message.get());
        }
        return nullptr;
    });
}

extern "C" IVREL_API Driver *DRV_Create(const DriverTable *table) noexcept
{
    if (!table) {
        IVREL_EVENT();
        return nullptr;
    }
    Collection *list = AC_GetLoadedDrivers(0);
    if (!list) {
        IVREL_EVENT();
        return nullptr;
    }
    Driver *driver = nullptr;
    {
        // Held from the search to the append, so that no other thread enters a
        // driver of the same name in between.
        ivrel::HeldCollection held(list);
        if ((driver = listed_driver(list, table->name)))
            IVREL_EVENT();
        else
            driver = new_listed_driver(list, table);
    }
    COL_Delete(list);
    return driver;
}

extern "C" IVREL_API ivbool DRV_Delete(Driver *driver) noexcept
{
    IVREL_CHECK_KIND(Drivers, driver, FALSE);
    return Drivers::release(driver);
}

extern "C" IVREL_API ivbool DRV_IncreaseRef(Driver *driver) noexcept
{
    IVREL_CHECK_KIND(Drivers, driver, FALSE);
    Drivers::increase(driver);
    return TRUE;
}

extern "C" IVREL_API ivbool DRV_Print(Driver *driver) noexcept
{
    if (!driver)
        IVREL_Debug("DRV_Print: No DRV object.\n", 0);
    else if (getObjType(driver) != OBJ_DRIVER)
        IVREL_Debug("DRV_Print: Wrong Object Type.\n", 0);
    IVREL_CHECK_KIND(Drivers, driver, TRUE);
    IVREL_Debug("Driver %s:\n", 0, shown_name(driver));
    return TRUE;
}

extern "C" IVREL_API int32_t DRV_CompareName(Driver *driver, const char *name) noexcept
{
    IVREL_CHECK_OBJ_FMT(driver, OBJ_DRIVER, kMissing, kWrongE, STRCMP_NO_COMPARISON);
    const char *own = driver->table.name;
    if (!own) {
        if (!name)
            return 0;
        IVREL_REPORT(AO_NO_NAME, kMissing);
        return STRCMP_NO_COMPARISON;
    }
    if (!name)
        return 1;
    const int difference = std::strcmp(own, name);
    return difference < 0 ? -1 : difference > 0 ? 1 : 0;
}

// ---- the entries ---------------------------------------------------------------

extern "C" IVREL_API ivbool DRV_Connect(Driver *driver, Service *service) noexcept
{
    IVREL_CHECK_KIND(Drivers, driver, FALSE);
    if (!driver->table.connect) {
        IVREL_REPORT(AO_CONNECT_FAILED, shown_name(driver));
        return FALSE;
    }
    ivrel::LockGuard locked(driver->lock);
    return driver->table.connect(service);
}

extern "C" IVREL_API ivbool DRV_OpenEnvironment(Driver *driver, Environment *environment, const char *mode) noexcept
{
    IVREL_CHECK_OBJ_FMT(driver, OBJ_DRIVER, kMissing, kWrongE, FALSE);
    if (!ivrel::check_object(environment, OBJ_ENVIRONMENT, "Environment", "expected: ENV, input: %d", __FILE__,
                             __LINE__))
        return FALSE;
    if (ENV_IsOpen(environment))
        return TRUE;
    if (!driver->table.openEnvironment) {
        IVREL_REPORT(AO_NO_OPENENV, shown_name(driver));
        return FALSE;
    }
    ivbool result = FALSE;
    {
        ivrel::LockGuard locked(driver->lock);
        // The model's lists are taken once for the whole build and link.
        ivrel::ModelPass pass;
        result = driver->table.openEnvironment(environment, mode);
        if (result)
            result = ENV_SetOpenMode(environment, mode, TRUE);
        if (result) {
            // A model that cannot be linked fails the open; the environment
            // is bound to the driver all the same, so that it can be closed.
            // A model without elements (an empty store, whose structure
            // makes its environment element) has nothing to link.
            Collection *pool = ENV_GetPool(environment);
            const ivbool linked = pool ? ENV_LinkApplElems(environment) : TRUE;
            if (pool)
                releaseRef(pool);
            result = ENV_SetDriver(environment, driver) && linked;
        }
    }
    if (!result)
        IVREL_EVENT();
    return result;
}

extern "C" IVREL_API ivbool DRV_GetObject(Driver *driver, Environment *environment, void *object) noexcept
{
    IVREL_CHECK_OBJ_FMT(driver, OBJ_DRIVER, kMissing, kWrongE, FALSE);
    if (!driver->table.getObject) {
        IVREL_REPORT(AO_NO_GET_OBJECT, shown_name(driver));
        return FALSE;
    }
    if (ivrel::environment_refused(environment, "Get")) {
        IVREL_EVENT();
        return FALSE;
    }
    const ivbool result = driver->table.getObject(environment, object);
    if (!result)
        IVREL_EVENT();
    return result;
}

extern "C" IVREL_API ivbool DRV_PutObject(Driver *driver, Environment *environment, void *object, int32_t mode) noexcept
{
    IVREL_CHECK_KIND(Drivers, driver, FALSE);
    if (!driver->table.putObject) {
        IVREL_REPORT(AO_NO_PUT_OBJECT, shown_name(driver));
        return FALSE;
    }
    if (ivrel::environment_refused(environment, "Put")) {
        IVREL_EVENT();
        return FALSE;
    }
    if (!driver->table.putObject(environment, object, mode)) {
        IVREL_EVENT();
        return FALSE;
    }
    return TRUE;
}

extern "C" IVREL_API ivbool DRV_CloseEnvironment(Driver *driver, Environment *environment) noexcept
{
    IVREL_CHECK_KIND(Drivers, driver, FALSE);
    if (!driver->table.closeEnvironment)
        return FALSE;
    ivbool result = FALSE;
    {
        ivrel::LockGuard locked(driver->lock);
        result = driver->table.closeEnvironment(environment);
        if (result) {
            ENV_SetOpenMode(environment, nullptr, FALSE);
            // A login refused at the open holds until the close.
            if (getObjType(environment) == OBJ_ENVIRONMENT)
                ivrel::env_clear_flag(environment, ivrel::kEnvLoginRefused);
        }
    }
    if (!result)
        IVREL_EVENT();
    return result;
}

extern "C" IVREL_API ivbool DRV_Disconnect(Driver *driver, Service *service) noexcept
{
    IVREL_CHECK_KIND(Drivers, driver, FALSE);
    if (!driver->table.disconnect) {
        IVREL_REPORT(AO_NO_DISCONNECT, shown_name(driver));
        return FALSE;
    }
    ivrel::LockGuard locked(driver->lock);
    return driver->table.disconnect(service);
}
