// What the SQLite driver's tests share: a folder of their own, stores made
// with the store writer, INI catalogs naming them, and a service opened
// through the kernel as a program would open it.
#pragma once

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ivrel_appl_attr.h"
#include "support/test_support.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_appl_elem_tree.h"
#include "ivrel_appl_ref.h"
#include "ivrel_asamc.h"
#include "ivrel_driver.h"
#include "ivrel_env.h"
#include "ivrel_env_link.h"
#include "ivrel_env_lookup.h"
#include "ivrel_error.h"
#include "ivrel_object.h"
#include "ivrel_service.h"
#include "odsqlite_store.h"
#include "odsqlite_table.h"

namespace sqdrvtest {

namespace fs = std::filesystem;

// A new folder under the temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir()
    {
        std::string pattern = (fs::temp_directory_path() / "odsqlite_test_XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            ADD_FAILURE() << "no temporary folder";
        path_ = pattern;
    }
    ~TempDir()
    {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const fs::path &path() const { return path_; }
    fs::path operator/(const std::string &name) const { return path_ / name; }

private:
    fs::path path_;
};

// A store file made from a model description by the store writer.
inline void make_store(const fs::path &file, std::string_view description)
{
    odsqlite::write_store(odsqlite::parse_description(description, "test model"), file.string(), true);
}

// One service of a catalog: DRIVER=odsqlite from the build's driver folder,
// DATABASE=<database>, security off, and any further lines.
struct ServiceLines {
    std::string name;
    std::string database;
    std::string more;
};

// Writes an INI catalog with the shipped base model and the services.
inline fs::path write_catalog(const fs::path &file, const std::vector<ServiceLines> &services)
{
    std::ofstream out(file);
    out << "[IVREL]\nBASE_MODEL_URL = " << IVREL_DATA << "/asam_ods_base_model.htm\n";
    for (const ServiceLines &s : services) {
        out << "\n[SERVICE " << s.name << "]\nDRIVER = odsqlite\nDIRECTORY = " << ODSQLITE_DRIVER_DIR
            << "\nNOSECURITYACTIVE = YES\n";
        if (!s.database.empty())
            out << "DATABASE = " << s.database << "\n";
        out << s.more;
    }
    return file;
}

// Runs SQL on the store file directly (the tests' own changes and
// inspections of a store); fails the test when SQLite refuses it.
inline void store_sql(const fs::path &file, const std::string &sql)
{
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    char *message = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK) << (message ? message : "") << sql;
    sqlite3_free(message);
    sqlite3_close(db);
}

// The rows a query on the store file answers, each row's columns joined
// with '|'.
inline std::vector<std::string> store_rows(const fs::path &file, const std::string &sql)
{
    std::vector<std::string> rows;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << "cannot open " << file;
        sqlite3_close(db);
        return rows;
    }
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << sqlite3_errmsg(db) << ": " << sql;
    } else {
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            std::string row;
            for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
                const unsigned char *value = sqlite3_column_text(stmt, i);
                row += (i ? "|" : "") + std::string(value ? reinterpret_cast<const char *>(value) : "NULL");
            }
            rows.push_back(row);
        }
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return rows;
}

// The code and parameter of the calling thread's last report.
struct Report {
    uint32_t code;
    std::string parameter;
};
inline Report last_report()
{
    char *parameter = ERR_GetLastParameter();
    Report r{ERR_GetLast(), parameter ? parameter : ""};
    free(parameter);
    return r;
}

// The kernel's own text (not freed), empty for none.
inline std::string text(const char *kernel_text) { return kernel_text ? kernel_text : ""; }
// A text the kernel handed over to free.
inline std::string taken(char *kernel_text)
{
    std::string s = text(kernel_text);
    free(kernel_text);
    return s;
}

// A reference the test holds on a kernel object.
template <typename T>
struct Held {
    T *object = nullptr;
    Held() = default;
    explicit Held(T *o) : object(o) {}
    Held(Held &&other) noexcept : object(other.object) { other.object = nullptr; }
    Held &operator=(Held &&other) noexcept
    {
        std::swap(object, other.object);
        return *this;
    }
    ~Held()
    {
        if (object)
            releaseRef(object);
    }
    T *get() const { return object; }
    explicit operator bool() const { return object != nullptr; }
};

// A root made from the catalog and one of its services, connected and (when
// a mode is given) opened; closed, disconnected and given back at the end.
class Session {
public:
    Session(const fs::path &catalog, const std::string &service, const DriverTable *table = nullptr)
    {
        root_ = AC_Create(catalog.c_str());
        if (root_ && table)
            set_driver = AC_SetDriver(root_, table);
        if (root_)
            service_ = AC_GetService(root_, service.c_str(), 1);
    }
    ~Session()
    {
        if (service_) {
            SRV_Disconnect(service_);
            releaseRef(service_);
        }
        if (root_)
            AC_Delete(root_);
    }
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    bool connect() { return service_ && SRV_Connect(service_); }
    bool open(const char *mode) { return SRV_OpenEnvironment(service_, nullptr, mode); }
    bool connect_and_open(const char *mode) { return connect() && open(mode); }
    bool close() { return SRV_CloseEnvironment(service_); }

    AsamC *root() const { return root_; }
    Service *service() const { return service_; }
    // The service's environment (the session keeps the reference).
    Environment *environment()
    {
        environment_ = Held<Environment>(SRV_GetEnvironment(service_));
        return environment_.get();
    }
    // The element of that name, with a reference the session keeps.
    ApplElem *element(const char *name)
    {
        ApplElem *e = ENV_GetApplElemByName(environment(), name);
        if (e)
            kept_.emplace_back(e);
        return e;
    }

    ivbool set_driver = 0;

private:
    AsamC *root_ = nullptr;
    Service *service_ = nullptr;
    Held<Environment> environment_;
    std::vector<Held<void>> kept_;
};

// A store made from a model description and rows of SQL in a folder of the
// test's own, opened through a catalog of its own per session (its text
// holds the setting lines given).
class SeededStoreTest : public testing::Test {
protected:
    SeededStoreTest(const char *model, const char *rows) : model_(model), rows_(rows) {}

    void SetUp() override
    {
        make_store(store, model_);
        store_sql(store, rows_);
    }

    // A session opened for reading on the store (or on another file).
    std::unique_ptr<Session> open(const char *setting, const fs::path &file = {})
    {
        const std::string name = std::string("catalog") + std::to_string(catalogs++) + ".ini";
        write_catalog(dir / name, {{"Store", (file.empty() ? store : file).string(), setting}});
        auto session = std::make_unique<Session>(dir / name, "Store", odsqlite_driver_table());
        EXPECT_TRUE(session->connect_and_open("r"));
        return session;
    }

    TempDir dir;
    fs::path store = dir / "store.db";
    int catalogs = 0;

private:
    const char *model_;
    const char *rows_;
};

// The number of elements in the environment's pool (0 without a pool).
inline int32_t pool_size(Environment *environment)
{
    Held<Collection> pool{ENV_GetPool(environment)};
    if (!pool)
        return 0;
    ObjectList *elements = ENV_ListApplElemsByName(environment, nullptr);
    const int32_t count = ObjectListGetCount(elements);
    ObjectListDelete(elements);
    return count;
}

// The attribute of the element at the position, with a reference.
inline Held<ApplAttr> attribute_at(ApplElem *element, int32_t position)
{
    return Held<ApplAttr>(AE_GetApplAttrByPos(element, position));
}

#ifdef ODSQLITE_INIT
using ivtest::run_init;
#endif

}  // namespace sqdrvtest
