/*
 * Checks the conversion between URLs and backslash file names, the routines that split such names
 * into parts or join them, and the translation of either form into a native path. Each test is
 * built mainly around a table whose rows go through one routine, with the returned strings read by
 * take. The results depend on the host name, on an override table of variables and on the process
 * environment. The fixture therefore fixes all three before each test, and tests that change a
 * variable between rows clear the override table first.
 */
#include "ivrel_environment.h"
#include "ivrel_error.h"
#include "ivrel_url.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <unistd.h>

#include "platform/env.h"
#include "platform/names.h"

namespace url_test {

namespace {

using namespace ivtest;

// The worked setting: this computer is "PC1", no registry, IVREL_ROOT set
// to "C:\ivrel" through the override table, no variables named "share",
// "dir", "a" or "C:".
class Urls : public ::testing::Test {
protected:
    void SetUp() override
    {
        // This name appears in results wherever no host was given, and URLs naming it count as
        // local.
        plat::set_host_name_override("PC1");
        // Both registry locations point to a path that does not exist, so nothing stored on the
        // machine running the tests can supply a value.
        const std::string none = "/nonexistent/ivrel-url-test-" + std::to_string(::getpid());
        plat::env_set("IVREL_REGISTRY_USER", none.c_str());
        plat::env_set("IVREL_REGISTRY_MACHINE", none.c_str());
        for (const char *v : {"IVREL_ROOT", "share", "dir", "a", "HOMEDRIVE", "D"})
            plat::env_set(v, nullptr);
        // The table is emptied before IVREL_ROOT is entered; the other way round the new entry
        // would be lost.
        SysDestroyEnv();
        SysSetEnv("IVREL_ROOT", "C:\\ivrel");
        ERR_Reset();
    }

    void TearDown() override
    {
        SysDestroyEnv();
        plat::set_host_name_override(nullptr);
    }

    // Sets IVREL_ROOT (nullptr: unset everywhere).
    static void set_root(const char *value)
    {
        // This drops the whole override table and not just IVREL_ROOT. The process variable goes
        // as well, since it would otherwise supply a value when the table has none. An empty
        // string is still entered, which lets a test tell "empty" from "unset".
        SysDestroyEnv();
        plat::env_set("IVREL_ROOT", nullptr);
        if (value)
            SysSetEnv("IVREL_ROOT", value);
    }

    // Lists the process variables that SetUp or a test changes; one that is newly changed belongs
    // here too. As a member it is built before SetUp runs and destroyed after TearDown.
    SavedEnv saved_{"IVREL_ROOT", "HOMEDRIVE", "IVREL_REGISTRY_USER", "IVREL_REGISTRY_MACHINE", "share", "dir",
                    "a",          "D"};
};

TEST_F(Urls, UrlToFileWorkedExamples)
{
    // The host decides the form of the result. In //D/IVREL_ROOT/x the single letter becomes a
    // drive, and with the root "\ivrel" the name is D:\ivrel\x, while //server stays as \\server.
    // In a "file" URL this computer's name is dropped in any case, and a port such as :21 is
    // dropped as well. Text without a leading slash or scheme, such as C:/dir/file.txt, comes back
    // unchanged.
    struct Case {
        const char *root;  // IVREL_ROOT, nullptr for unset
        const char *url;
        const char *file;
    } cases[] = {
        {"C:\\ivrel", "///IVREL_ROOT/log/asam_err.log", "C:\\ivrel\\log\\asam_err.log"},
        {"C:\\ivrel", "///IVREL_ROOT/log/", "C:\\ivrel\\log"},
        {"C:\\ivrel", "///IVREL_ROOT/log//", "C:\\ivrel\\log\\"},     // one trailing '/' goes
        {"C:\\ivrel\\", "///IVREL_ROOT/log/x", "C:\\ivrel\\log\\x"},  // no doubled separator
        {nullptr, "///IVREL_ROOT/log/asam_err.log", "IVREL_ROOT\\log\\asam_err.log"},
        {"", "///IVREL_ROOT/log/asam_err.log", "IVREL_ROOT\\log\\asam_err.log"},  // empty counts as unset
        {"C:\\ivrel", "///IVREL_ROOT", "IVREL_ROOT"},  // no '/' after the name: never substituted
        {"\\ivrel", "//D/IVREL_ROOT/x", "D:\\ivrel\\x"},
        {"C:\\ivrel", "//server/share/dir/file.txt", "\\\\server\\share\\dir\\file.txt"},
        {"C:\\ivrel", "file://PC1/C:/dir/file.txt", "C:\\dir\\file.txt"},
        {"C:\\ivrel", "file://pc1/dir/file.txt", "dir\\file.txt"},
        {"C:\\ivrel", "FILE://PC1/dir/file.txt", "\\\\PC1\\dir\\file.txt"},  // the scheme is exact
        {"C:\\ivrel", "file:///C:/dir/file.txt", "C:\\dir\\file.txt"},
        {"C:\\ivrel", "abc://host:21/a/b", "\\\\host\\a\\b"},
        {"C:\\ivrel", "/dir/file.txt", "dir\\file.txt"},
        {"C:\\ivrel", "C:/dir/file.txt", "C:/dir/file.txt"},
        {"C:\\ivrel", "//server", "//server"},
        {"C:\\ivrel", "//", "/"},
        {"C:\\ivrel", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        set_root(c.root);
        EXPECT_EQ(take(SysUrlToFile(c.url, nullptr, nullptr, nullptr)), c.file);
    }
    // A null URL gives an empty string and not a null result.
    EXPECT_EQ(take(SysUrlToFile(nullptr, nullptr, nullptr, nullptr)), "");
}

TEST_F(Urls, UrlToFileOutputs)
{
    struct Case {
        const char *url;
        std::optional<std::string> scheme, host, port;
    } cases[] = {
        {"abc://host:21/a/b", "abc", "host", "21"},
        {"file:///C:/dir/file.txt", "file", "", std::nullopt},
        {"///IVREL_ROOT/x", "", "", std::nullopt},
        {"C:/dir/file.txt", "", std::nullopt, std::nullopt},  // unchanged: an empty scheme
        {"//server", "", std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        char *scheme = nullptr, *host = nullptr, *port = nullptr;
        // The file name is not examined here, but it is allocated for the caller and has to be
        // freed.
        std::free(SysUrlToFile(c.url, &scheme, &host, &port));
        EXPECT_EQ(take(scheme), c.scheme);
        EXPECT_EQ(take(host), c.host);
        EXPECT_EQ(take(port), c.port);
    }
}

TEST_F(Urls, UrlVariableFromTheProcessIsRecorded)
{
    set_root(nullptr);
    plat::env_set("IVREL_ROOT", "/opt/ivrel");
    EXPECT_EQ(take(SysUrlToFile("///IVREL_ROOT/log", nullptr, nullptr, nullptr)), "\\opt\\ivrel\\log");
    // The first conversion has recorded the value, so this later change of the process variable is
    // not seen and the second result is the same as the first.
    plat::env_set("IVREL_ROOT", "/elsewhere");
    EXPECT_EQ(take(SysUrlToFile("///IVREL_ROOT/log", nullptr, nullptr, nullptr)), "\\opt\\ivrel\\log");
}

// The parts as a splitting routine delivers them, with nullopt for a null output. The tables fill
// it by position, so the order of the fields matters.
struct SplitResult {
    std::optional<std::string> dir, host, drive, name, ext;
    ivbool absolute;
};

using SplitFn = ivbool (*)(const char *, char **, char **, char **, char **, char **, ivbool *);

// Runs either splitting routine, as both have the same signature. The five pointers get no
// starting value: the routine must write each of them, with null for a part that has none.
SplitResult split(SplitFn fn, const char *text)
{
    char *dir, *host, *drive, *name, *ext;
    SplitResult r{};
    // Neither 0 nor 1, so a routine that leaves the flag unwritten fails the comparison.
    r.absolute = -1;
    EXPECT_EQ(fn(text, &dir, &host, &drive, &name, &ext, &r.absolute), 1);
    r.dir = take(dir);
    r.host = take(host);
    r.drive = take(drive);
    r.name = take(name);
    r.ext = take(ext);
    return r;
}

// Compares part by part, so that a failure names the part that differs.
void expect_split(const SplitResult &got, const SplitResult &want)
{
    EXPECT_EQ(got.dir, want.dir);
    EXPECT_EQ(got.host, want.host);
    EXPECT_EQ(got.drive, want.drive);
    EXPECT_EQ(got.name, want.name);
    EXPECT_EQ(got.ext, want.ext);
    EXPECT_EQ(got.absolute, want.absolute);
}

TEST_F(Urls, FileSep)
{
    // The name ends at the first dot, so archive.tar.gz gives "archive" and "tar.gz". Directories
    // come back with forward slashes and a closing one. Without a "node::" prefix the host is this
    // computer, and without a drive in the name the drive comes from HOMEDRIVE, "E:" giving "E".
    struct Case {
        const char *homedrive;  // HOMEDRIVE, nullptr for unset
        const char *file;
        SplitResult want;
    } cases[] = {
        {nullptr, "C:\\dir\\archive.tar.gz", {"/dir/", "PC1", "C", "archive", "tar.gz", 1}},
        {nullptr, "node::D:\\x\\y.z", {"/x/", "node", "D", "y", "z", 1}},
        {nullptr, "C:\\d\tir\\f.t\nC:\\other\\g.h", {"/dir/", "PC1", "C", "f", "t", 1}},  // tab gone, cut at LF
        {nullptr, "dir\\file", {"dir/", "PC1", "", "file", "", 0}},
        {"E:", "file.txt", {"", "PC1", "E", "file", "txt", 0}},
        {"E:", "\\\\srv\\f", {"//srv/", "PC1", "E", "f", "", 1}},
        {nullptr, "", {"", "PC1", "", "", "", 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        // Emptied for each row, so that a HOMEDRIVE value recorded for an earlier row cannot hide
        // the one set next.
        SysDestroyEnv();
        plat::env_set("HOMEDRIVE", c.homedrive);
        expect_split(split(SysFileSep, c.file), c.want);
    }
}

TEST_F(Urls, UrlSep)
{
    // In C:/dir/f.txt the text before the colon is consumed as the scheme. The drive is therefore
    // empty and the directory is "dir/" without its leading slash, yet the name still counts as
    // absolute.
    struct Case {
        const char *url;
        SplitResult want;
    } cases[] = {
        {"file://PC1/C:/dir/file.txt", {"/dir/", "PC1", "C", "file", "txt", 1}},
        {"C:/dir/f.txt", {"dir/", "PC1", "", "f", "txt", 1}},    // the drive is read as a scheme
        {"file://host", {"", std::nullopt, "", "host", "", 0}},  // no '/' after the host: no host
        {"dir/a.b.c", {"dir/", "PC1", "", "a", "b.c", 0}},       // no ':' at all: not absolute
        {"x:\t//h/f\nrest", {"", "h", "", "f", "", 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        expect_split(split(SysUrlSep, c.url), c.want);
    }
}

TEST_F(Urls, FileToUrlAndBack)
{
    struct Case {
        const char *file;
        const char *url;
    } cases[] = {
        {"C:\\dir\\file.txt", "file://PC1/C:/dir/file.txt"},
        {"dir\\file.txt", "file://dir/file.txt"},
        {"file.txt", "file://file.txt"},
        {"\\dir\\f", "file://PC1//dir/f"},  // absolute without a drive: the directory keeps its slash
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(take(SysFileToUrl(c.file)), c.url);
    }
    // The way back for the first row: PC1 is this computer, so it vanishes and the drive form
    // returns.
    EXPECT_EQ(take(SysUrlToFile("file://PC1/C:/dir/file.txt", nullptr, nullptr, nullptr)), "C:\\dir\\file.txt");
}

TEST_F(Urls, FileCat)
{
    // Separators and dots are added only where they are lacking: "C:\drivers\" with "odbc" and
    // ".dll" gives one backslash and one dot, and so does "txt" without its dot. "n." with "e"
    // also gives n.e.
    struct Case {
        const char *dir, *host, *drive, *path, *name, *ext;
        const char *file;
    } cases[] = {
        {"C:\\drivers\\", nullptr, nullptr, nullptr, "odbc", ".dll", "C:\\drivers\\odbc.dll"},
        {nullptr, nullptr, "C:", "\\dir\\", "file", "txt", "C:\\dir\\file.txt"},
        {nullptr, "\\\\srv", nullptr, "share", "f", nullptr, "\\\\srv\\\\share\\f"},
        {"d", "h\\", "C", "p", "n.", "e", "\\\\h\\d\\p\\n.e"},       // with a directory the drive is not used
        {"\\", nullptr, "C", nullptr, "n", nullptr, "C:n"},          // a lone backslash is no directory
        {nullptr, nullptr, nullptr, "\\", "n", nullptr, "\\\\\\n"},  // a lone backslash path stays
        {"d", nullptr, nullptr, " p", "n", "e", "d\\n.e"},           // a part beginning with white space is left out
        {"d", nullptr, nullptr, nullptr, nullptr, "e", "d\\"},       // no name: no extension
        {nullptr, nullptr, nullptr, "\\ x", "n", nullptr, "\\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(take(SysFileCat(c.dir, c.host, c.drive, c.path, c.name, c.ext)), c.file);
    }
}

TEST_F(Urls, UrlCat)
{
    // With a directory given, dot segments are folded. "/data/a" with "b/../c/./d" loses b and the
    // single dot and becomes /data/a/c/d. In "a" with "../../b" the first ".." removes a, and the
    // second finds nothing to remove and stays. Without a directory the path is kept as written,
    // as in p/../q. Unlike SysFileCat, a dot is put before the extension even if it has one or the
    // name is missing.
    struct Case {
        const char *dir, *host, *drive, *path, *name, *ext;
        ivbool url;
        const char *result;
    } cases[] = {
        {"/data/a", nullptr, nullptr, "b/../c/./d", "f", "txt", 0, "/data/a/c/d/f.txt"},
        {"x", nullptr, "C", nullptr, "f", nullptr, 1, "file://PC1/C:x/f"},
        {"a", nullptr, nullptr, "../../b", "f", nullptr, 0, "/../b/f"},
        {"/r", nullptr, nullptr, "x/../../y", "f", nullptr, 0, "/y/f"},
        {"/r/", nullptr, nullptr, "a/././b", nullptr, nullptr, 0, "/r/a/b/"},
        {"/r", nullptr, nullptr, "x./../y", "f", nullptr, 0, "/r/x./../y/f"},  // stops after a '.'
        {nullptr, "srv", "", "p/../q", "f", ".txt", 1, "file://srv/p/../q/f..txt"},
        {nullptr, "", nullptr, nullptr, "f", nullptr, 1, "file://PC1/f"},
        {nullptr, nullptr, "C", nullptr, "f", nullptr, 0, "f"},  // host and drive only with the flag
        {"d", nullptr, nullptr, nullptr, nullptr, "e", 0, "d/.e"},
    };
    for (const Case &c : cases) {
        // The expected result labels the row, since the input is spread over several parts.
        SCOPED_TRACE(c.result);
        EXPECT_EQ(take(SysUrlCat(c.dir, c.host, c.drive, c.path, c.name, c.ext, c.url)), c.result);
    }
}

TEST_F(Urls, NativePath)
{
    set_root("/opt/ivrel");
    // Drive letters are dropped and backslashes become slashes, so C:\dir\f.txt gives /dir/f.txt.
    // A name that starts with a single slash is already native and keeps even a backslash, which
    // is a legal character in such a name.
    struct Case {
        const char *name;
        const char *path;  // nullptr: refused
    } cases[] = {
        {"/var/log/x.log", "/var/log/x.log"},  // a native absolute path passes unchanged
        {"/a\\b", "/a\\b"},
        {"///IVREL_ROOT/log/asam_err.log", "/opt/ivrel/log/asam_err.log"},
        {"C:\\dir\\f.txt", "/dir/f.txt"},
        {"file:///C:/dir/f.txt", "/dir/f.txt"},
        {"file://PC1/d:/x", "/x"},
        // a file URL with an absolute path names that path
        {"file:///tmp/m/asam_ods_base_model.htm", "/tmp/m/asam_ods_base_model.htm"},
        {"FILE://localhost/data/x.sqlite", "/data/x.sqlite"},
        {"file://pc1/data/x.sqlite", "/data/x.sqlite"},  // this computer, any case
        {"file:///IVREL_ROOT/x", "/IVREL_ROOT/x"},       // no variable in a file URL
        {"file:///", "/"},
        {"file://otherhost/data/x", nullptr},  // another computer's file
        {"relative\\dir/f", "relative/dir/f"},
        // a file URL without "//" holds a path alone, relative or absolute
        {"file:model/base.htm", "model/base.htm"},
        {"FILE:./stores\\x.sqlite", "./stores/x.sqlite"},
        {"file:/data/x.sqlite", "/data/x.sqlite"},
        {"file:C:\\dir\\f.txt", "/dir/f.txt"},
        {"file:", nullptr},
        {"//server/share/f", nullptr},
        {"\\\\server\\share\\f", nullptr},
        {"", nullptr},
        {nullptr, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name ? c.name : "(none)");
        // Needed for each row: a refused name leaves an error that would fail the check of a
        // following accepted one.
        ERR_Reset();
        std::optional<std::string> want;
        // Assigned only when there is a path, because building a string from a null pointer is
        // undefined.
        if (c.path)
            want = c.path;
        EXPECT_EQ(take(SysNativePath(c.name)), want);
        // A refusal shows twice, as a null result and as a recorded error; an accepted name must
        // leave no error behind.
        EXPECT_EQ(ERR_GetLast(), c.path ? ERR_NO_LAST_CODE : AO_UNABLE_OPEN_FILE);
    }
}

}  // namespace

}  // namespace url_test
