// The store file a service names: a relative DATABASE is found in the
// catalog's folder, a file URL names its absolute path, a file that is no
// store of this system (or of a later version) is refused in plain words,
// and a store that cannot be written is refused when opened for writing.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "driver_model_test.h"
#include "driver_test_support.h"

namespace driver_store_file_test {

namespace {

using namespace sqdrvtest;

class SqliteDriverStoreFile : public testing::Test {
protected:
    void SetUp() override { make_store(dir / "model.sqlite", kTestModel); }

    // Opens the service of a catalog in the test's folder whose DATABASE is
    // the given text; the result of the open and the last report.
    std::pair<bool, Report> open(const std::string &database, const char *mode = "r")
    {
        write_catalog(dir / "catalog.ini", {{"Store", database, ""}});
        Session session(dir / "catalog.ini", "Store");
        ERR_Reset();
        const bool opened = session.connect_and_open(mode);
        return {opened, last_report()};
    }

    TempDir dir;
};

TEST_F(SqliteDriverStoreFile, ARelativeDatabaseIsFoundInTheCatalogsFolder)
{
    // The test runs in another folder: only the catalog's folder holds it.
    ASSERT_NE(fs::current_path(), dir.path());
    EXPECT_TRUE(open("model.sqlite").first);
    fs::create_directory(dir / "stores");
    fs::rename(dir / "model.sqlite", dir / "stores" / "model.sqlite");
    EXPECT_TRUE(open("stores/model.sqlite").first);
    // A file URL names its absolute path.
    EXPECT_TRUE(open("file://" + (dir / "stores" / "model.sqlite").string()).first);
    EXPECT_TRUE(open("file://localhost" + (dir / "stores" / "model.sqlite").string()).first);
    const auto [opened, report] = open("model.sqlite");
    EXPECT_FALSE(opened);
    EXPECT_EQ(report.code, AO_UNABLE_OPEN_FILE);
    EXPECT_EQ(report.parameter, (dir / "model.sqlite").string());
}

// The base model and the store named relatively by one catalog are both
// found in the catalog's folder, from any current folder; a base model that
// is not there fails the open first, with its path.
TEST_F(SqliteDriverStoreFile, RelativeBaseModelAndStoreAreFoundInTheCatalogsFolder)
{
    ASSERT_NE(fs::current_path(), dir.path());
    fs::create_directory(dir / "model");
    fs::copy_file(fs::path(IVREL_DATA) / "asam_ods_base_model.htm", dir / "model" / "base.htm");
    const auto open_with = [&](const std::string &url) {
        std::ofstream(dir / "relative.ini")
            << "[IVREL]\nBASE_MODEL_URL = " << url
            << "\n\n[SERVICE Store]\nDRIVER = odsqlite\nDIRECTORY = " << ODSQLITE_DRIVER_DIR
            << "\nNOSECURITYACTIVE = YES\n"
            << "DATABASE = model.sqlite\n";
        Session session(dir / "relative.ini", "Store");
        ERR_Reset();
        const bool opened = session.connect_and_open("r");
        return std::pair{opened, last_report()};
    };
    for (const char *url : {"model/base.htm", "file:model/base.htm"}) {
        SCOPED_TRACE(url);
        const auto [opened, report] = open_with(url);
        EXPECT_TRUE(opened) << report.parameter;
    }
    const auto [opened, report] = open_with("model/absent.htm");
    EXPECT_FALSE(opened);
    EXPECT_EQ(report.code, AO_UNABLE_OPEN_FILE);
    EXPECT_EQ(report.parameter, "Base model file " + (dir / "model" / "absent.htm").string() +
                                    " named by BASE_MODEL_URL = model/absent.htm cannot be read: No such file or "
                                    "directory");
}

TEST_F(SqliteDriverStoreFile, FilesThatAreNoStoreOfThisSystemAreRefusedInPlainWords)
{
    const fs::path foreign = dir / "foreign.sqlite";
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(foreign.c_str(), &db), SQLITE_OK);
    sqlite3_close(db);
    store_sql(foreign, "CREATE TABLE SVCITEMS (X INTEGER); PRAGMA user_version = 5;");
    const fs::path text = dir / "text.sqlite";
    std::ofstream(text) << "not a database at all, but long enough to be read as one's header...........\n";
    const fs::path later = dir / "later.sqlite";
    make_store(later, kTestModel);
    store_sql(later, "PRAGMA user_version = 9");
    struct Case {
        fs::path file;
        std::string parameter;
    } cases[] = {
        {foreign, foreign.string() + " is not a store of this system (an SQLite file without the tables SVCENT, "
                                     "SVCATTR, SVCENUM and SVCREF; user_version 5)"},
        {text, text.string() + " is not a store of this system: file is not a database"},
        {later, later.string() + " is a store of version 9; this driver reads stores of versions 1 to 2"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const auto [opened, report] = open(c.file.string());
        EXPECT_FALSE(opened);
        EXPECT_EQ(report.code, AO_SVCTABLE_ERROR);
        EXPECT_EQ(report.parameter, c.parameter);
    }
}

// A store another connection holds locked for longer than the wait is named
// as locked, with the wait, not as a file that is no store.
TEST_F(SqliteDriverStoreFile, AStoreLockedByAnotherConnectionIsNamedLocked)
{
    const fs::path store = dir / "model.sqlite";
    sqlite3 *holder = nullptr;
    ASSERT_EQ(sqlite3_open(store.c_str(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    const auto [opened, report] = open(store.string());
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    EXPECT_FALSE(opened);
    EXPECT_EQ(report.code, AO_CONNECT_FAILED);
    EXPECT_EQ(report.parameter,
              "Store " + store.string() + " is locked by another connection; waited 5 s for it (database is locked)");
    EXPECT_TRUE(open(store.string()).first) << "opened once the lock is given up";
}

// The open of the store in mode "w" and "r" by a user who may not write it:
// this process, or (run as root, who writes any file) a child process that
// has become the user nobody.  0 when "w" was refused with AO_ACCESS_DENIED
// naming the file and "r" opened.
int read_only_opens(const fs::path &catalog, const fs::path &store)
{
    Session writing(catalog, "Store");
    ERR_Reset();
    if (writing.connect_and_open("w"))
        return 1;
    const Report report = last_report();
    if (report.code != AO_ACCESS_DENIED ||
        report.parameter != "Store " + store.string() + " cannot be written (open mode \"w\")")
        return 2;
    Session reading(catalog, "Store");
    return reading.connect_and_open("r") ? 0 : 3;
}

// Run as root, the child that becomes the user nobody starts this test
// program again (only async-signal-safe calls between fork and exec: the
// library's threads may hold its locks at the fork), and the test, started
// with the catalog and the store in its environment, answers by its exit
// code.
TEST_F(SqliteDriverStoreFile, AStoreThatCannotBeWrittenIsRefusedForWriting)
{
    if (const char *catalog = std::getenv("IVREL_READ_ONLY_CATALOG")) {
        const int code = read_only_opens(catalog, std::getenv("IVREL_READ_ONLY_STORE"));
        std::error_code ignored;
        fs::remove_all(dir.path(), ignored);
        _exit(code);
    }
    const fs::path store = dir / "model.sqlite";
    write_catalog(dir / "catalog.ini", {{"Store", store.string(), ""}});
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(store, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    if (geteuid() != 0) {
        EXPECT_EQ(read_only_opens(dir / "catalog.ini", store), 0);
        return;
    }
    // Everything the child needs is made before the fork.
    std::vector<std::string> texts{"/proc/self/exe",
                                   "--gtest_filter=SqliteDriverStoreFile.AStoreThatCannotBeWrittenIsRefusedForWriting"};
    std::vector<std::string> environment{"IVREL_READ_ONLY_CATALOG=" + (dir / "catalog.ini").string(),
                                         "IVREL_READ_ONLY_STORE=" + store.string()};
    for (char **variable = environ; *variable; ++variable)
        if (std::strncmp(*variable, "IVREL_READ_ONLY_", 16) != 0 && std::strncmp(*variable, "GTEST_", 6) != 0)
            environment.emplace_back(*variable);
    std::vector<char *> argv, envp;
    for (std::string &text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    for (std::string &text : environment)
        envp.push_back(text.data());
    envp.push_back(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        alarm(60);
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(10);
        execve(argv[0], argv.data(), envp.data());
        _exit(11);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "1: opened for writing, 2: another report, 3: not opened for reading, 11: not started";
}

}  // namespace

}  // namespace driver_store_file_test
