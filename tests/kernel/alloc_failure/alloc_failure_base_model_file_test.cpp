// Running out of memory while a base-model file is read: BE_LoadFromFile of
// a small model into a fresh root runs with its first, second, third, ...
// allocation failing, until it runs with none failing.  After every step the
// call has not crashed, every kernel lock can be taken by another thread, and
// the root either holds the whole model (elements, attribute, linked and
// paired references, the read-only enumeration, the version) or a report
// tells of the shortage.  Each root is deleted again, so that the leak check
// of the sanitizer build sees what a step left behind (creation references
// of open blocks, working collections, references held while pairing).
#include "failing_allocator.h"
#include "stream_capture.h"

#include "model/services/asamc.h"
#include "ivrel_asamc.h"
#include "ivrel_base_model.h"
#include "ivrel_enum_def.h"
#include "ivrel_environment.h"
#include "ivrel_error.h"
#include "ivrel_lock.h"
#include "ivrel_object.h"
#include "ivrel_string.h"
#include "ivrel_thread.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

namespace alloc_failure_base_model_file_test {

namespace {

using ivtest::take;

constexpr int64_t kMaxSteps = 20000;

const char kModel[] =
    "<html>$Date: 2004/02/03 $\n"
    "<AO_BASEVERSION>v1</AO_BASEVERSION>\n"
    "<AO_BASEELEM><AO_NAME>Env</AO_NAME><AO_ID>1</AO_ID>\n"
    "<AO_BASEATTR><TD>Name</TD><TD>DT_STRING</TD><TD>y</TD><TD>y</TD><TD>n</TD></AO_BASEATTR>\n"
    "<AO_BASEREF><AO_CHILD>A</AO_CHILD>\n"
    "<AO_REFNAME><td>S[0:?]</td><td>children</td><td>env</td></AO_REFNAME></AO_BASEREF>\n"
    "</AO_BASEELEM>\n"
    "<AO_BASEELEM><AO_NAME>A</AO_NAME><AO_ID>2</AO_ID>\n"
    "<AO_BASEREF><AO_FATHER>Env</AO_FATHER>\n"
    "<AO_REFNAME><td>Optional S[1:1]</td><td>env</td><td>children</td></AO_REFNAME>"
    "</AO_BASEREF>\n"
    "</AO_BASEELEM>\n"
    "<AO_ENUMDEF><AO_ENUMDEFNAME>e</AO_ENUMDEFNAME>\n"
    "<AO_ENUMITEM><TD>x</TD><TD>1</TD></AO_ENUMITEM><AO_ENUMITEM><TD>y</TD><TD>2</TD></AO_ENUMITEM>\n"
    "</AO_ENUMDEF>\n";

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

// Everything the model says, read back with no allocation failing.
bool complete(AsamC *root, BaseElem *env)
{
    if (!env || take(AC_GetBaseModelVersion(root)) != "v1")
        return false;
    BaseElem *a = AC_GetBaseElemByName(root, "A");
    BaseElem *father = a ? BE_GetFather(a) : nullptr;
    BaseAttr *name = BE_GetBaseAttrByName(env, "name", 0);
    BaseRef *children = BE_GetBaseRefByName(env, "children", 0);
    BaseRef *inverse = children ? BR_GetInvReference(children) : nullptr;
    BaseRef *toEnv = a ? BE_GetBaseRefByName(a, "env", 0) : nullptr;
    EnumDef *e = AC_GetEnumDefByName(root, "e");
    const bool whole = father == env && name && BA_isKey(name) && inverse && inverse == toEnv &&
                       !BR_IsObligatory(toEnv) && e && ED_IsReadOnly(e) && ED_GetCount(e) == 2;
    for (void *held :
         {static_cast<void *>(a), static_cast<void *>(father), static_cast<void *>(name), static_cast<void *>(children),
          static_cast<void *>(inverse), static_cast<void *>(toEnv), static_cast<void *>(e)})
        releaseRef(held);
    return whole;
}

TEST(AllocationFailureBaseModelFile, LoadingFailsCleanlyOrBuildsEverything)
{
    ThreadStart();  // a step's first report must not be the one that registers
    SysGetUserName();
    ivtest::TempDir dir("alloc_failure_base_model_file");
    const std::string path = (dir / "base_model.htm").string();
    ivtest::write_file(path, kModel);
    for (int64_t n = 1;; ++n) {
        SCOPED_TRACE(testing::Message() << "allocation " << n << " fails");
        AsamC *root = AC_Create(nullptr);
        ASSERT_NE(root, nullptr);
        ERR_Reset();
        const int64_t failedBefore = ivtest::failing::failures();
        BaseElem *env = nullptr;
        ivtest::expect_quiet(
            [&] { env = ivtest::failing::with_failure_at(n, [&] { return BE_LoadFromFile(path.c_str(), root); }); });
        const bool reached = ivtest::failing::failures() != failedBefore;
        const uint32_t last = ERR_GetLast();
        if (!complete(root, env)) {
            EXPECT_TRUE(reached);
            EXPECT_NE(last, 0u) << "the model is incomplete without a report";
        }
        if (!kernel_locks_free()) {
            ADD_FAILURE() << "a kernel lock is still held";
            std::fflush(nullptr);
            std::_Exit(1);  // the probe is stuck; nothing more can be checked
        }
        releaseRef(env);
        EXPECT_TRUE(AC_Delete(root));
        if (testing::Test::HasFailure() || !reached)
            break;
        ASSERT_LT(n, kMaxSteps);
    }
}

}  // namespace

}  // namespace alloc_failure_base_model_file_test
