// The operations table: what the kernel's kinds register, and what the
// foundation reaches through it of a kind it does not know (environments in
// object ownership).
#include <gtest/gtest.h>

#include "objects/kind_ops.h"
#include "ivrel_access_control.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_ref.h"
#include "ivrel_collection.h"
#include "ivrel_inst_elem.h"
#include "ivrel_local_column.h"
#include "support/kind_test_support.h"
#include "support/thread_test_support.h"

namespace kind_ops_test {

namespace {

using kindtest::ScopedKind;

// Every kind's file registers its record: a program that makes an object of
// the kind has it, whichever of the kernel's files it links.
TEST(KindOps, KernelKindsRegisterWhatTheFoundationAsksOfThem)
{
    struct Case {
        void *object;
        bool ownable;
        bool named;
        bool instance;
    };
    const Case cases[] = {
        {COL_Create("c"), true, true, false},
        {AE_Create("e", nullptr), true, true, false},
        {LC_Create("lc", 0, 0, nullptr), true, true, false},
        {ACL_Create(), true, false, false},
        {IE_Create(nullptr), false, false, true},
        {AR_Create("r", nullptr), false, true, false},
        {AA_Create("a", nullptr), false, true, false},
    };
    for (const Case &c : cases) {
        const uint32_t type = getObjType(c.object);
        const ivrel::KindOps *ops = ivrel::kind_ops(type);
        ASSERT_NE(ops, nullptr) << type;
        EXPECT_EQ(ops->type, type);
        EXPECT_EQ(ops->owner != nullptr && ops->set_owner != nullptr, c.ownable) << type;
        EXPECT_EQ(ivrel::is_ownable(type), c.ownable) << type;
        EXPECT_EQ(ops->name != nullptr, c.named) << type;
        EXPECT_EQ(ops->element != nullptr && ops->id != nullptr, c.instance) << type;
        releaseRef(c.object);
    }
    // Kinds without an owner or a name of their own register too; codes
    // outside the kernel's kinds have no record.
    for (uint32_t type : std::initializer_list<uint32_t>{OBJ_ENVIRONMENT, OBJ_APPLREF, OBJ_APPLATTR})
        EXPECT_NE(ivrel::kind_ops(type), nullptr) << type;
    for (uint32_t type : std::initializer_list<uint32_t>{0, 999, 1064, 1999, 2064, 9999, 10064})
        EXPECT_EQ(ivrel::kind_ops(type), nullptr) << type;
    EXPECT_FALSE(ivrel::register_kind(ivrel::KindOps{.type = 1064}));
    EXPECT_FALSE(IVREL_RegisterKind(nullptr));
}

// The API library registers its objects and value structures through the
// exported entry, in the same table; codes between the ranges stay out.  A
// kind that had no record is left with an empty one (no entries: what the
// foundation does without), which lives as long as the process.
TEST(KindOps, TheApiLibrarysRangesRegisterThroughTheExportedEntry)
{
    static const ivrel::KindOps records[] = {
        {.type = OBJ_API_AOSESSION}, {.type = 2063}, {.type = OBJ_TS_UNION}, {.type = 10063}};
    for (const ivrel::KindOps &ops : records) {
        const ivrel::KindOps *saved = ivrel::kind_ops(ops.type);
        EXPECT_TRUE(IVREL_RegisterKind(&ops)) << ops.type;
        EXPECT_EQ(ivrel::kind_ops(ops.type), &ops) << ops.type;
        if (saved)
            ivrel::register_kind(*saved);
    }
    static const ivrel::KindOps outside{.type = 2064};
    EXPECT_FALSE(IVREL_RegisterKind(&outside));
    EXPECT_EQ(ivrel::kind_ops(2064), nullptr);
}

// An environment stands for its root element in ownership; detaching it also
// gives up its element pool.  Without the environment kind an environment
// has nothing to attach.
struct FakeEnvironment {
    ObjectHeader header{OBJ_ENVIRONMENT, nullptr, nullptr, nullptr, nullptr, 1};
};
ApplElem *g_root = nullptr;
Collection *g_pool = nullptr;

void *lend(void *object)
{
    increaseRef(object);
    return object;
}

TEST(KindOps, OwnershipReachesTheRootElementAndPoolOfAnEnvironment)
{
    threadtest::MultiThreaded multi;
    const uint32_t self = plat::thread_id();
    // The fake record is no environment of the kernel's: the kind is taken
    // as not built for the test.
    ScopedKind unbuilt(ivrel::KindOps{.type = OBJ_ENVIRONMENT});
    FakeEnvironment environment;
    g_root = AE_Create("root", nullptr);
    g_pool = COL_Create("pool");
    DetachObject(g_root);
    DetachObject(g_pool);

    ERR_Reset();
    AttachObject(&environment);
    EXPECT_TRUE(ERR_isOccured());  // AO_EVENT: nothing stands for it
    EXPECT_EQ(ivrel::owner_of(g_root), 0u);
    {
        ScopedKind environments(ivrel::KindOps{
            .type = OBJ_ENVIRONMENT,
            .root_element = [](void *) noexcept { return lend(g_root); },
            .element_pool = [](void *) noexcept { return lend(g_pool); },
        });
        AttachObject(&environment);
        EXPECT_EQ(ivrel::owner_of(g_root), self);
        EXPECT_EQ(ivrel::owner_of(g_pool), 0u);  // only the root element stands for it
        AttachObject(g_pool);
        DetachObject(&environment);
        EXPECT_EQ(ivrel::owner_of(g_root), 0u);
        EXPECT_EQ(ivrel::owner_of(g_pool), 0u);
    }
    // The references lent by the environment were all given back.
    EXPECT_EQ(reinterpret_cast<ObjectHeader *>(g_root)->refCount, 1);
    EXPECT_EQ(reinterpret_cast<ObjectHeader *>(g_pool)->refCount, 1);
    releaseRef(g_pool);
    releaseRef(g_root);
}

}  // namespace

}  // namespace kind_ops_test
