// What the session tests share: a store made by odsqlite-init with users and
// groups, INI catalogs naming it, and factories and sessions opened on it as
// a client opens them.
#pragma once

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "internal/session.h"
#include "internal/structure.h"
#include "ivrel_asamc.h"
#include "ivrel_env.h"
#include "ivrel_error.h"
#include "ivrel_service.h"
#include "odsqlite_table.h"
#include "support/test_support.h"
#include "varnek_application_structure.h"
#include "varnek_factory.h"
#include "varnek_service.h"
#include "varnek_session.h"

namespace sessiontest {

namespace fs = std::filesystem;

// alice's password is stored as the MD5 digest of "wonderland".
inline constexpr const char *kModel = R"(
element Environment base AoEnvironment id 1 table ENVIRONMENT
  attribute id type longlong base id column ID
  attribute name type string base name length 50
element User base AoUser id 2 table USERS
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  attribute password type string base password length 64
element Group base AoUserGroup id 3 table GROUPS
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  attribute superuser type short base superuser_flag
  reference users to User base users inverse groups range 0 -1
element Test base AoTest id 5 table TEST security 1
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  acl 10 1
)";

inline constexpr const char *kInstances = R"(
instances Environment
  row 1 name=sessions
instances User
  row 1 name=alice password=4cecaff2b30bbe75ce7322109164cfb5
  row 2 name=bob password=hunter2
  row 3 name=root password=toor
instances Group
  row 10 name=staff superuser=0
  row 11 name=admins superuser=1
  link users 10 1
  link users 10 2
  link users 11 3
instances Test
  row 1 name=first
)";

using ivtest::run_init;
using ivtest::TempDir;

inline std::string file_bytes(const fs::path &file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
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

inline std::string taken(char *text)
{
    std::string s = text ? text : "";
    free(text);
    return s;
}

// Ends a session as its client does: closes it and gives it back.
inline void end_session(AoSession *session)
{
    if (!session)
        return;
    // Closing cuts the structure's reference back to the session.
    if (session->structure)
        ApplicationStructure_SetSession(session->structure, nullptr);
    AoSession_Delete(session);
}

// A store with users and groups, and catalogs naming it: one service
// "Store" per catalog, with the lines given.
class StoreFixture {
public:
    // The store of the model and instances given (by default the users and
    // groups above).
    explicit StoreFixture(const char *model = kModel, const char *instances = kInstances)
    {
        std::ofstream(dir / "model.txt") << model;
        std::ofstream(dir / "instances.txt") << instances;
        EXPECT_EQ(run_init(dir / "model.txt", store, dir / "instances.txt"), 0);
    }
    ~StoreFixture()
    {
        if (keeper)
            AC_Delete(keeper);
    }
    StoreFixture(const StoreFixture &) = delete;
    StoreFixture &operator=(const StoreFixture &) = delete;

    // A catalog with the service's lines; `threads` leaves the kernel free
    // to switch to multi-threaded mode when the service connects.
    fs::path catalog(const std::string &lines, bool threads = false)
    {
        const fs::path file = dir / ("catalog" + std::to_string(catalogs++) + ".ini");
        std::ofstream out(file);
        out << "[IVREL]\nBASE_MODEL_URL = " << IVREL_DATA << "/asam_ods_base_model.htm\n";
        out << "\n[SERVICE Store]\nDRIVER = odsqlite\nDATABASE = " << store.string() << "\n";
        if (!threads)
            out << "RUN_SINGLETHREADED = yes\n";
        out << lines;
        out.close();
        // The driver's table, given in-process: the list of loaded drivers
        // is the process's, kept while a root lives.
        if (!keeper) {
            keeper = AC_Create(file.c_str());
            EXPECT_TRUE(keeper && AC_SetDriver(keeper, odsqlite_driver_table()));
        }
        return file;
    }

    // The client's entry object for the catalog (none after the reports).
    static AoService *service(const fs::path &catalogFile)
    {
        return AoService_Create(("INIFILE=" + catalogFile.string()).c_str());
    }

    // A factory of the catalog's service "Store", asked for as a client
    // asks (none after the reports).
    AoFactory *factory(const fs::path &catalogFile)
    {
        AoService *entry = service(catalogFile);
        AoFactory *made = entry ? AoService_NewFactory(entry, "Store", nullptr) : nullptr;
        if (entry)
            AoService_Delete(entry);
        return made;
    }

    TempDir dir;
    fs::path store = dir / "store.sqlite";

private:
    AsamC *keeper = nullptr;
    int catalogs = 0;
};

// The references on the service's environment now (0 without one).
inline int32_t environment_references(Service *service)
{
    Environment *environment = SRV_GetEnvironment(service);
    if (!environment)
        return 0;
    const int32_t count = reinterpret_cast<ObjectHeader *>(environment)->refCount - 1;
    ENV_Delete(environment);
    return count;
}

}  // namespace sessiontest
