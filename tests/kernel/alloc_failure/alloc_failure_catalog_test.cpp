// Running out of memory while the INI catalog is read: AC_LoadInitFile of a
// small catalog into a fresh root runs with its first, second, third, ...
// allocation failing, until it runs with none failing.  After every step the
// call has not crashed, every kernel lock can be taken by another thread, and
// the call either built everything the catalog says, or answered false with
// AO_UNABLE_OPEN_FILE (the file could not be opened), or answered true having
// reported the shortage.  Each root is deleted again, so that the leak check
// of the sanitizer build sees what a step left behind.
#include "failing_allocator.h"
#include "stream_capture.h"

#include "model/services/asamc.h"
#include "ivrel_asamc.h"
#include "ivrel_collection.h"
#include "ivrel_environment.h"
#include "ivrel_error.h"
#include "ivrel_lock.h"
#include "ivrel_object.h"
#include "ivrel_object_list.h"
#include "ivrel_service.h"
#include "ivrel_string.h"
#include "ivrel_string_list.h"
#include "ivrel_thread.h"
#include "ivrel_variable.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace alloc_failure_catalog_test {

namespace {

using ivtest::take;

constexpr int64_t kMaxSteps = 20000;

// A section of each kind, a typed read-only key, a list merged from two
// sections, and a line limit read back after the file.
const char kCatalog[] =
    "[IVREL]\n"
    "A = \"one\"\n"
    "N = 5 DT_LONG readonly\n"
    "LOG_MAX_LINES = 32768\n"
    "[SERVICE S]\n"
    "DRIVER = d\n"
    "[LIST L]\n"
    "x\n"
    "y = z\n"
    "[LIST L]\n"
    "w\n";

// Whether another thread can take and leave every kernel lock within a few
// seconds.
bool kernel_locks_free()
{
    IvrelLock **locks[] = {&RegistryLock, &AttachLock, &TraceLock, &KeycodeLock,
                           &RefCountLock, &DeleteLock, &ErrorLock, &LogLock};
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread([done, locks] {
        for (IvrelLock **lock : locks) {
            if (*lock) {
                CriticalSectionEnter(*lock);
                CriticalSectionLeave(*lock);
            }
        }
        done->store(true);
    }).detach();
    for (int i = 0; i < 500 && !done->load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done->load();
}

std::vector<std::string> list_of(AsamC *root, const char *name)
{
    std::vector<std::string> texts;
    StringList *list = AC_GetSysVarValueList(root, name);
    for (int32_t i = 0; list && i < list->count; ++i)
        texts.push_back(list->stream[i] ? list->stream[i] : "");
    StringListDelete(list);
    return texts;
}

bool typed_read_only(AsamC *root, const char *name, DataType type)
{
    ObjectList *all = COL_GetObjectList(root->systemVariables, 0, 0);
    bool found = false;
    for (int32_t i = 0; all && i < all->count; ++i) {
        auto *v = static_cast<Variable *>(all->objects[i]);
        if (v && VAR_CompareName(v, name, 0) == 0)
            found = VAR_GetDataType(v) == type && VAR_IsReadOnly(v);
    }
    ObjectListDelete(all);
    DetachObject(root->systemVariables);
    return found;
}

std::optional<std::string> service_key(AsamC *root, const char *service, const char *key)
{
    Service *srv = AC_GetService(root, service, TRUE);
    if (!srv)
        return std::nullopt;
    std::optional<std::string> value = take(SRV_GetInfo(srv, key));
    SRV_Delete(srv);
    return value;
}

// Everything the catalog says, read back with no allocation failing.
bool complete(AsamC *root)
{
    return take(AC_GetSysVarValue(root, "A")) == "one" && typed_read_only(root, "N", DT_LONG) &&
           service_key(root, "S", "DRIVER") == "d" && list_of(root, "L") == std::vector<std::string>{"x", "y", "w"};
}

TEST(AllocationFailureCatalog, LoadingFailsCleanlyOrBuildsEverything)
{
    ThreadStart();  // a step's first report must not be the one that registers
    SysGetUserName();
    ivtest::TempDir dir("alloc_failure_catalog");
    const std::string path = (dir / "catalog.ini").string();
    ivtest::write_file(path, kCatalog);
    for (int64_t n = 1;; ++n) {
        SCOPED_TRACE(testing::Message() << "allocation " << n << " fails");
        AsamC *root = AC_Create(nullptr);
        ASSERT_NE(root, nullptr);
        ERR_Reset();
        const int64_t failedBefore = ivtest::failing::failures();
        ivbool loaded = FALSE;
        ivtest::expect_quiet(
            [&] { loaded = ivtest::failing::with_failure_at(n, [&] { return AC_LoadInitFile(root, path.c_str()); }); });
        const bool reached = ivtest::failing::failures() != failedBefore;
        const uint32_t last = ERR_GetLast();
        if (!loaded) {
            EXPECT_TRUE(reached);
            EXPECT_EQ(last, AO_UNABLE_OPEN_FILE);
        } else if (!complete(root)) {
            EXPECT_TRUE(reached);
            EXPECT_NE(last, AO_FILE_OPEN) << "an entry was lost without a report of its own";
        }
        if (!kernel_locks_free()) {
            ADD_FAILURE() << "a kernel lock is still held";
            std::fflush(nullptr);
            std::_Exit(1);  // the probe is stuck; nothing more can be checked
        }
        EXPECT_TRUE(AC_Delete(root));
        if (testing::Test::HasFailure() || !reached)
            break;
        ASSERT_LT(n, kMaxSteps);
    }
}

}  // namespace

}  // namespace alloc_failure_catalog_test
