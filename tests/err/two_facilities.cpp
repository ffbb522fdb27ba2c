// liberr.so and libivrel.so in one process: two error facilities that share
// nothing, whichever library is loaded first and with whatever flags.  The
// program links neither library; it opens both as a Java process would.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

constexpr uint32_t kNoLastCode = 0xc0000000u;
constexpr uint32_t kNoObject = 0xC0000BB8u;  // AO_NO_OBJECT, an error
constexpr uint32_t kNotFound = 0x8000002Au;  // AO_NOT_FOUND, a warning

// The facility's entry points as one library has them.
struct Facility {
    void *handle = nullptr;
    int32_t (*init)(const char *, const char *, int32_t, char **) = nullptr;
    int32_t (*put)(uint32_t, const char *, const char *, int32_t, const char *) = nullptr;
    void (*reset)() = nullptr;
    void (*close)() = nullptr;
    uint32_t (*last)() = nullptr;
    int (*occurred)() = nullptr;
    char *(*lastParameter)() = nullptr;
    void (*setEnv)(const char *, const char *) = nullptr;

    template <typename F>
    void bind(F &f, const char *name)
    {
        f = reinterpret_cast<F>(dlsym(handle, name));
        ASSERT_NE(f, nullptr) << name << ": " << dlerror();
    }
    void open(const char *path, int flags)
    {
        handle = dlopen(path, flags);
        ASSERT_NE(handle, nullptr) << dlerror();
        bind(init, "ERR_Init");
        bind(put, "ERR_Put");
        bind(reset, "ERR_Reset");
        bind(close, "ERR_Close");
        bind(last, "ERR_GetLast");
        bind(occurred, "ERR_isOccured");
        bind(lastParameter, "ERR_GetLastParameter");
        bind(setEnv, "SysSetEnv");
    }
    std::string parameter()
    {
        char *text = lastParameter();
        std::string result = text != nullptr ? text : "<none>";
        free(text);
        return result;
    }
};

Facility g_ivrel;
Facility g_err;
// The folders of the two logs (a regular file in each): each library is
// told its own through its own environment table, which keeps what it has
// read once.
std::filesystem::path g_root;

std::string read_file(const std::filesystem::path &path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The kernel first, with its names global, as the Java binding's library
// brings it in; then the error library, as System.loadLibrary loads it.
class TwoFacilities : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        g_ivrel.open(IVREL_LIBRARY, RTLD_NOW | RTLD_GLOBAL);
        g_err.open(ERR_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        char dirTemplate[] = "/tmp/two_facilities_XXXXXX";
        ASSERT_NE(mkdtemp(dirTemplate), nullptr);
        g_root = dirTemplate;
        for (auto [facility, name] : {std::pair{&g_err, "err"}, std::pair{&g_ivrel, "ivrel"}}) {
            std::filesystem::create_directories(g_root / name);
            facility->setEnv("ERR_DEVICE", "FILE");
            facility->setEnv("ERR_PATH", (g_root / name).c_str());
        }
    }
    static void TearDownTestSuite()
    {
        std::error_code ignored;
        std::filesystem::remove_all(g_root, ignored);
    }
    void SetUp() override
    {
        ASSERT_NE(g_err.handle, nullptr);
        ASSERT_NE(g_ivrel.handle, nullptr);
        g_ivrel.reset();
        g_err.reset();
    }
};

TEST_F(TwoFacilities, NamesResolveToTwoCopies)
{
    EXPECT_NE(reinterpret_cast<void *>(g_err.put), reinterpret_cast<void *>(g_ivrel.put));
}

// A report through one library leaves the other's last error and occurred
// flag for the thread as they were, in both directions.
TEST_F(TwoFacilities, ReportsStayInTheirOwnFacility)
{
    struct Case {
        Facility *writer;
        Facility *other;
        const char *name;
    };
    for (const Case &c : {Case{&g_err, &g_ivrel, "err"}, Case{&g_ivrel, &g_err, "ivrel"}}) {
        SCOPED_TRACE(c.name);
        g_ivrel.reset();
        g_err.reset();
        c.other->put(kNotFound, "other.cpp", "1", 5, "the other's own");
        c.writer->put(kNoObject, "writer.cpp", "1", 7, "written here");
        EXPECT_EQ(c.writer->last(), kNoObject);
        EXPECT_EQ(c.writer->parameter(), "written here");
        EXPECT_EQ(c.other->last(), kNotFound);
        EXPECT_EQ(c.other->parameter(), "the other's own");
        c.other->reset();
        c.writer->put(kNoObject, "writer.cpp", "1", 8, "again");
        EXPECT_FALSE(c.other->occurred());
        EXPECT_EQ(c.other->last(), kNoLastCode);
        EXPECT_TRUE(c.writer->occurred());
    }
}

// Events, the occurred flag and resets need no Init, and work after Close;
// Close followed by Init starts the facility again.
TEST_F(TwoFacilities, UseBeforeInitAndAfterClose)
{
    g_err.put(kNoObject, "early.cpp", "1", 1, "before init");
    EXPECT_TRUE(g_err.occurred());
    EXPECT_EQ(g_err.last(), kNoObject);
    g_err.reset();
    EXPECT_FALSE(g_err.occurred());

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        g_err.init("two_facilities", "1.0", 0, nullptr);
        g_err.put(kNoObject, "life.cpp", "1", 2, "while open");
        EXPECT_EQ(g_err.last(), kNoObject);
        g_err.close();
        g_err.put(kNotFound, "late.cpp", "1", 3, "after close");
        EXPECT_TRUE(g_err.occurred());
        EXPECT_EQ(g_err.last(), kNotFound);
        g_err.reset();
        EXPECT_FALSE(g_err.occurred());
        EXPECT_EQ(g_err.last(), kNoLastCode);
    }
}

// Each facility writes its own log file: one set for err receives err's
// events only, and the kernel's file the kernel's only.
TEST_F(TwoFacilities, EachLogTakesItsOwnEvents)
{
    g_err.init("err_side", "1.0", 0, nullptr);
    g_ivrel.init("ivrel_side", "1.0", 0, nullptr);
    g_err.put(kNoObject, "err_writer.cpp", "1", 11, "through err");
    g_ivrel.put(kNoObject, "ivrel_writer.cpp", "1", 12, "through ivrel");
    g_err.close();
    g_ivrel.close();

    const std::string errLog = read_file(g_root / "err" / "asam_err.log");
    const std::string ivrelLog = read_file(g_root / "ivrel" / "asam_err.log");
    EXPECT_NE(errLog.find("through err"), std::string::npos) << errLog;
    EXPECT_EQ(errLog.find("through ivrel"), std::string::npos) << errLog;
    EXPECT_EQ(errLog.find("ivrel_side"), std::string::npos) << errLog;
    EXPECT_NE(ivrelLog.find("through ivrel"), std::string::npos) << ivrelLog;
    EXPECT_EQ(ivrelLog.find("through err"), std::string::npos) << ivrelLog;
    EXPECT_EQ(ivrelLog.find("err_side"), std::string::npos) << ivrelLog;
}

}  // namespace
