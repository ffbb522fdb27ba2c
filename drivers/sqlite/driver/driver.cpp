// The SQLite storage driver's table and entries.
//
// Connect makes the service's environment (a relative DATABASE names a file
// in the catalog's folder); open opens the store file (read and write for a
// mode beginning with "w", refused when the file or its folder cannot be
// written; else read-only), checks that it is a store of this system, and builds the
// model with its access-control lists; get and put work on the
// environment's own connection (put: elements, enumerations, instances,
// local columns and submatrices, the access-control list of an element,
// attribute, relation or instance, the initial rights of an element or instance, the
// security level and the relations used for initial rights of an element;
// the marks that end a commit); close closes
// it; disconnect forgets the service.  Every entry catches what the store
// code throws and answers false after a report.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <new>
#include <string>

#include "ivrel_asamc.h"
#include "ivrel_driver.h"
#include "ivrel_error.h"
#include "ivrel_object.h"
#include "ivrel_url.h"
#include "kernel_ref.h"
#include "odsqlite_table.h"
#include "store_columns.h"
#include "store_connection.h"
#include "store_instances.h"
#include "store_value_lists.h"
#include "store_model.h"

namespace odsqlite::driver {

namespace {

// The bit of a put's mode that says an object's access-control list changed
// (ENV_PutAccessControlList; the mode may carry 0x200 as well): of an
// element, an attribute or an instance.
constexpr int32_t kPutAccessControl = 0x10;
// The bits of the other rights puts: initial rights (ENV_PutInitialRights:
// of an element or an instance), security level (ENV_PutSecurityLevel) and
// relations used for initial rights (ENV_PutInitialRightRef), of an element.
constexpr int32_t kPutInitialRights = 0x20;
constexpr int32_t kPutSecurityLevel = 0x40;
constexpr int32_t kPutInitialRightRef = 0x80;

// Runs an entry's body; what it throws becomes a report and false.
template <typename Body>
ivbool guarded(Body body) noexcept
{
    try {
        return body() ? 1 : 0;
    } catch (const SqlError &error) {
        ODSQLITE_REPORT(AO_SQL_ERROR_MSG, error.message);
    } catch (const Refusal &) {
        // Reported where it was found.
    } catch (const odsqlite::Error &error) {
        ODSQLITE_REPORT(AO_SVCTABLE_ERROR, error.what());
    } catch (const std::bad_alloc &) {
        ODSQLITE_REPORT(AO_NO_MEMORY, "odsqlite");
    } catch (const std::exception &error) {
        ODSQLITE_REPORT(AO_IMPLEMENTATION_PROBLEM, error.what());
    } catch (...) {
        ODSQLITE_REPORT(AO_IMPLEMENTATION_PROBLEM, "odsqlite");
    }
    return 0;
}

std::string service_name(Service *service)
{
    KernelText name{SRV_GetName(service, 0)};
    return name ? std::string(name.get()) : std::string("(unnamed)");
}

// The store file of the service: its DATABASE key as a native path, a
// relative one taken from the folder of the catalog that names it (the
// kernel's rule for every file a catalog names); empty after a report when
// it has none.
std::string database_of(Service *service)
{
    KernelText key{SRV_GetInfo(service, "DATABASE")};
    if (!key || !*key) {
        ODSQLITE_REPORT(AO_CONNECT_FAILED, "Service " + service_name(service) + " has no DATABASE for odsqlite");
        return {};
    }
    Held<AsamC> root{SRV_GetAsamC(service)};
    KernelText path{root ? AC_ResolvePath(root.get(), key.get()) : SysNativePath(key.get())};
    if (!path) {
        ODSQLITE_REPORT(AO_CONNECT_FAILED, "DATABASE " + std::string(key.get()) + " of service " +
                                               service_name(service) + " is no local file name");
        return {};
    }
    return path.get();
}

// Whether the opened file is a store this driver reads: an SQLite database
// holding the store's model tables, of a layout version it knows.  Reports
// in plain words and answers false when it is not.
bool check_store_kind(sqlite3 *db, const std::string &path)
{
    int64_t version = 0;
    int64_t tables = 0;
    try {
        Statement pragma(db, "PRAGMA user_version");
        if (pragma.step())
            version = pragma.integer(0);
        // Any kind of object by these names counts here: one that is not a
        // plain table is refused next, by a report that names it.
        Statement count(db,
                        "SELECT count(DISTINCT upper(name)) FROM sqlite_master WHERE upper(name) IN "
                        "('SVCENT', 'SVCATTR', 'SVCENUM', 'SVCREF')");
        if (count.step())
            tables = count.integer(0);
    } catch (const SqlError &error) {
        // A store another connection holds locked past the wait is a
        // store all the same.
        const int code = sqlite3_extended_errcode(db) & 0xff;
        if (code == SQLITE_BUSY || code == SQLITE_LOCKED) {
            ODSQLITE_REPORT(AO_CONNECT_FAILED, "Store " + path + " is locked by another connection; waited " +
                                                   std::to_string(kBusyWaitMilliseconds / 1000) + " s for it (" +
                                                   error.message + ")");
            return false;
        }
        ODSQLITE_REPORT(AO_SVCTABLE_ERROR, path + " is not a store of this system: " + error.message);
        return false;
    }
    if (tables != 4) {
        ODSQLITE_REPORT(AO_SVCTABLE_ERROR, path +
                                               " is not a store of this system (an SQLite file without the "
                                               "tables SVCENT, SVCATTR, SVCENUM and SVCREF; user_version " +
                                               std::to_string(version) + ")");
        return false;
    }
    if (version > kStoreVersion || version < 0) {
        ODSQLITE_REPORT(AO_SVCTABLE_ERROR, path + " is a store of version " + std::to_string(version) +
                                               "; this driver reads stores of versions 1 to " +
                                               std::to_string(kStoreVersion));
        return false;
    }
    return true;
}

ivbool connect(Service *service) noexcept
{
    return guarded([&] {
        const std::string database = database_of(service);
        if (database.empty())
            return false;
        struct stat info {};
        if (stat(database.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
            ODSQLITE_REPORT(AO_UNABLE_OPEN_FILE, database);
            return false;
        }
        // A service connected again keeps the environment it has.
        if (Held<Environment> existing{SRV_GetEnvironment(service)}) {
            remember_service(service, database);
            return true;
        }
        Held<Environment> environment{ENV_Create(service_name(service).c_str(), service)};
        if (!environment || !SRV_AddEnvironment(service, environment.get(), 1)) {
            ODSQLITE_REPORT(AO_EVENT, "");
            return false;
        }
        remember_service(service, database);
        return true;
    });
}

ivbool open_environment(Environment *environment, const char *mode) noexcept
{
    return guarded([&] {
        Held<Service> service{ENV_GetService(environment)};
        if (!service) {
            ODSQLITE_REPORT(AO_NO_SERVICE, "Environment to open with odsqlite");
            return false;
        }
        std::string database = service_database(service.get());
        if (database.empty())
            database = database_of(service.get());
        if (database.empty())
            return false;
        if (find_connection(environment)) {
            ODSQLITE_REPORT(AO_OPEN_ENV, database);
            return false;
        }
        auto connection = std::make_shared<Connection>();
        // Without its lock (memory ran out, reported) the store is not
        // opened.
        if (!connection->mutex.ready())
            return false;
        connection->path = database;
        connection->writeable = mode && mode[0] == 'w';
        // SQLite opens a file it may not write read-only; a store opened
        // for writing must take writes, its folder too (the journal).
        auto writable = [&] {
            if (!connection->writeable)
                return true;
            const size_t slash = database.rfind('/');
            const std::string folder = slash == std::string::npos ? "." : database.substr(0, slash + 1);
            if (sqlite3_db_readonly(connection->db, "main") != 1 && access(database.c_str(), W_OK) == 0 &&
                access(folder.c_str(), W_OK | X_OK) == 0)
                return true;
            ODSQLITE_REPORT(AO_ACCESS_DENIED,
                            "Store " + database + " cannot be written (open mode \"" + std::string(mode) + "\")");
            return false;
        };
        std::lock_guard lock(connection->mutex);
        try {
            if (!open_store(*connection) || !writable() || !check_store_kind(connection->db, database) ||
                !check_model_objects(*connection) || !build_model(*connection, environment))
                return false;
        } catch (const SqlError &error) {
            if (!open_work_exceeded(*connection))
                throw;
            ODSQLITE_REPORT(AO_SVCTABLE_ERROR, "Store " + database +
                                                   " refused: opening it takes more work than its size allows (" +
                                                   error.message + ")");
            return false;
        }
        finish_open(*connection);
        if (!declare_selection(*connection, service.get(), environment))
            return false;
        if (!add_connection(environment, connection)) {
            ODSQLITE_REPORT(AO_OPEN_ENV, database);
            return false;
        }
        return true;
    });
}

// Get of an application element loads its instances for its selection
// state; of an instance, what its load mode asks for; of a local column or
// a submatrix, the stored values.  The id-list checks of user groups are
// left to the kernel (the driver does not declare 0x100).
ivbool get_object(Environment *environment, void *object) noexcept
{
    return guarded([&] {
        if (!object) {
            ODSQLITE_REPORT(AO_NO_OBJECT, "Object for odsqlite");
            return false;
        }
        std::shared_ptr<Connection> connection = find_working_connection(environment);
        if (!connection) {
            ODSQLITE_REPORT(AO_ENV_NOT_OPEN, "odsqlite");
            return false;
        }
        const uint32_t type = getObjType(object);
        // Local-column values.
        if (type == OBJ_LOCALCOLUMN || type == OBJ_SUBMAT) {
            std::lock_guard lock(connection->mutex);
            if (type == OBJ_LOCALCOLUMN)
                return load_column(*connection, static_cast<LocalColumn *>(object));
            return load_submatrix(*connection, static_cast<SubMat *>(object));
        }
        if (type != OBJ_APPLELEM && type != OBJ_INSTELEM) {
            ODSQLITE_REPORT(AO_NOT_IMPLEMENTED, std::string("odsqlite: get of ") + getObjTypeName(object));
            return false;
        }
        std::lock_guard lock(connection->mutex);
        if (type == OBJ_APPLELEM) {
            auto *element = static_cast<ApplElem *>(object);
            // A value-list load fills the selection's result columns; any
            // other get of an element pools its instances.
            if (is_value_list_load(*connection, element))
                return load_value_lists(*connection, element);
            return load_element(*connection, element);
        }
        return load_instance(*connection, static_cast<InstElem *>(object));
    });
}

// A put refused: the store is open read-only.  False after the report.
[[gnu::cold, gnu::noinline]] bool refuse_read_only(const Connection &connection)
{
    ODSQLITE_REPORT(AO_ACCESS_DENIED, "Store " + connection.path + " is open read-only");
    return false;
}

ivbool put_object(Environment *environment, void *object, int32_t mode) noexcept
{
    return guarded([&] {
        if (!object) {
            ODSQLITE_REPORT(AO_NO_OBJECT, "Object for odsqlite");
            return false;
        }
        std::shared_ptr<Connection> connection = find_working_connection(environment);
        if (!connection) {
            ODSQLITE_REPORT(AO_ENV_NOT_OPEN, "odsqlite");
            return false;
        }
        // The marks that end a commit name no object to write: the
        // environment instance, or the environment itself (ENV_EndCommit).
        if (is_commit_end(mode)) {
            std::lock_guard lock(connection->mutex);
            auto nothing = [] { return true; };
            return put_under_mark(*connection, mode, nullptr, PutCall(nothing));
        }
        const uint32_t type = getObjType(object);
        // The row of an instance (no rights in the mode): straight to its
        // writer, checked and marked as every other put below.
        if (type == OBJ_INSTELEM && (mode & (kPutAccessControl | kPutInitialRights)) == 0) {
            if (!connection->writeable)
                return refuse_read_only(*connection);
            std::lock_guard lock(connection->mutex);
            auto *instance = static_cast<InstElem *>(object);
            auto write = [&] { return put_instance(*connection, instance, mode); };
            return put_under_mark(*connection, mode, object, PutCall(write));
        }
        const bool access_control = (mode & kPutAccessControl) != 0 && (type == OBJ_APPLELEM || type == OBJ_APPLATTR ||
                                                                        type == OBJ_APPLREF || type == OBJ_INSTELEM);
        // The other rights of an element or an instance.
        const int32_t rights = access_control ? 0
                               : type == OBJ_APPLELEM
                                   ? mode & (kPutInitialRights | kPutSecurityLevel | kPutInitialRightRef)
                               : type == OBJ_INSTELEM ? mode & kPutInitialRights
                                                      : 0;
        // Local-column values.
        const bool values = type == OBJ_LOCALCOLUMN || type == OBJ_SUBMAT;
        if (!access_control && !values && type != OBJ_APPLELEM && type != OBJ_ENUMDEF && type != OBJ_INSTELEM) {
            ODSQLITE_REPORT(AO_NOT_IMPLEMENTED, std::string("odsqlite: put of ") + getObjTypeName(object));
            return false;
        }
        if (!connection->writeable)
            return refuse_read_only(*connection);
        std::lock_guard lock(connection->mutex);
        auto put = [&] {
            if (access_control && type == OBJ_INSTELEM)
                return put_instance_access_control(*connection, static_cast<InstElem *>(object));
            if (access_control)
                return put_access_control(*connection, object);
            if (rights && type == OBJ_INSTELEM)
                return put_instance_initial_rights(*connection, static_cast<InstElem *>(object));
            if (rights) {
                auto *element = static_cast<ApplElem *>(object);
                Transaction transaction(connection->db);
                if (((rights & kPutInitialRights) && !put_element_initial_rights(*connection, element)) ||
                    ((rights & kPutSecurityLevel) && !put_security_level(*connection, element)) ||
                    ((rights & kPutInitialRightRef) && !put_initial_right_references(*connection, element)))
                    return false;
                transaction.commit();
                return true;
            }
            // Local-column values.
            if (type == OBJ_LOCALCOLUMN)
                return put_column(*connection, static_cast<LocalColumn *>(object), mode);
            if (type == OBJ_SUBMAT)
                return put_submatrix(*connection, static_cast<SubMat *>(object), mode);
            if (type == OBJ_INSTELEM)
                return put_instance(*connection, static_cast<InstElem *>(object), mode);
            forget_layouts(*connection);
            if (type == OBJ_APPLELEM) {
                // A load called back from inside the put may have laid out an
                // element again from the schema as it was before the change.
                const bool put = put_element(*connection, environment, static_cast<ApplElem *>(object), mode);
                forget_layouts(*connection);
                return put;
            }
            return put_enumeration(*connection, static_cast<EnumDef *>(object), mode);
        };
        // The kernel marks an instance, local column or submatrix written
        // after the put; a commit rolled back takes that mark back.
        void *marked = !access_control && !rights && (values || type == OBJ_INSTELEM) ? object : nullptr;
        return put_under_mark(*connection, mode, marked, PutCall(put));
    });
}

ivbool close_environment(Environment *environment) noexcept
{
    return guarded([&] {
        std::shared_ptr<Connection> connection = take_connection(environment);
        if (!connection) {
            ODSQLITE_REPORT(AO_ENV_NOT_OPEN, "odsqlite");
            return false;
        }
        // A commit left without its closing mark is not kept.  A call still
        // using the connection holds its own share; the store file closes
        // when the last share goes.
        std::lock_guard lock(connection->mutex);
        abandon_commit(*connection);
        return true;
    });
}

ivbool disconnect(Service *service) noexcept
{
    return guarded([&] {
        if (Held<Environment> environment{SRV_GetEnvironment(service)})
            take_connection(environment.get());
        forget_service(service);
        return true;
    });
}

const DriverTable table = {
    "odsqlite",        {nullptr, nullptr, nullptr, nullptr},
    connect,           open_environment,
    get_object,        put_object,
    close_environment, disconnect,
};

}  // namespace

}  // namespace odsqlite::driver

extern "C" const DriverTable *odsqlite_driver_table(void) noexcept { return &odsqlite::driver::table; }
