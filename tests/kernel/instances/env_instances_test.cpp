// The environment's writes of instances: what an accepted put leaves on the
// instance and its pool, the rights test in front of the driver, and what a
// driver that fails its Nth put leaves behind.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "instance_fixture.h"
#include "model/application/appl_elem.h"
#include "ivrel_access_control.h"
#include "ivrel_access_keys.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_ref.h"
#include "ivrel_asamc.h"
#include "ivrel_collection.h"
#include "ivrel_driver.h"
#include "ivrel_env.h"
#include "ivrel_env_instances.h"
#include "ivrel_error.h"
#include "ivrel_error_codes.h"
#include "ivrel_inst_elem.h"
#include "ivrel_instance_loading.h"
#include "ivrel_instance_pool.h"
#include "ivrel_object.h"
#include "ivrel_user_group.h"
#include "store_double.h"
#include "support/test_support.h"

namespace env_instances_test {

namespace {

using namespace ivtest;

constexpr int32_t kDelete = 0x1;
constexpr int32_t kInsert = 0x2;
constexpr int32_t kUpdate = 0x8;
constexpr int32_t kCommit = 0x100;

constexpr int32_t R = 1, U = 2, D = 8;
constexpr int32_t kKeycode = 7;       // the keycode of the environment's one access key
constexpr int32_t kOtherKeycode = 9;  // a keycode the access keys do not hold

// The element "Test" (Id, Name, Value, Owner, parent) stored in the store
// double, which an environment reaches through its driver.  Instances of
// "Test" name an instance of "Parent" as their father.
class EnvInstancesTest : public InstanceModel {
protected:
    void SetUp() override
    {
        InstanceModel::SetUp();
        StoreDouble::reset();
        attribute(element_, "Owner", nullptr, DT_LONGLONG);
        parents_ = element("Parent");
        parents_->flags |= ivrel::kAeLoaded | ivrel::kAeAllLoaded;
        ApplAttr *toParent = attribute(element_, "parent", nullptr, DT_LONGLONG);
        reference_ = AR_Create("parent_rel", "Parent");
        AR_SetTargetApplElem(reference_, parents_);
        AR_SetRelationship(reference_, 0);
        ASSERT_TRUE(AA_SetReference(toParent, reference_));
        father_ = make(40, "father", parents_);
        ASSERT_TRUE(AE_AddInstElem(parents_, father_, TRUE));

        root_ = AC_Create(nullptr);  // keeps the list of loaded drivers
        driver_ = DRV_Create(StoreDouble::table());
        ASSERT_NE(driver_, nullptr);
        AE_SetDriver(element_, driver_);
        environment_ = ENV_Create("store", nullptr);
        ASSERT_TRUE(ENV_SetDriver(environment_, driver_));
        element_->environment = environment_;  // the element's view of its environment only
    }
    void TearDown() override
    {
        StoreDouble::reset();
        element_->environment = nullptr;
        releaseRef(environment_);
        AE_SetDriver(element_, nullptr);
        releaseRef(driver_);
        releaseRef(root_);
        releaseRef(father_);
        releaseRef(reference_);
        InstanceModel::TearDown();
    }

    // Stores rows of those ids and loads them into a fresh pool.
    void store(std::initializer_list<int64_t> ids)
    {
        for (int64_t id : ids)
            StoreDouble::rows.push_back({id, "row", 0, false});
        ASSERT_TRUE(AE_ReLoadInstances(element_, FALSE));
        ASSERT_TRUE(AE_LoadInstances(element_, FALSE)) << last_report();
        ASSERT_EQ(pool_count(), static_cast<int32_t>(ids.size()));
    }

    int32_t pool_count() { return element_->pool ? COL_GetCount(element_->pool) : 0; }

    bool pooled(InstElem *instance) { return element_->pool && COL_ObjectIn(element_->pool, instance); }

    // The pooled instance of that id, with a reference.
    InstElem *pooled_instance(int64_t id)
    {
        InstElem *instance = AE_GetAvailableInstElemById(element_, make_id(id));
        EXPECT_NE(instance, nullptr) << id;
        return instance;
    }

    // The ids the store double accepted a put of, with that mode.
    static std::set<int64_t> accepted(int32_t mode)
    {
        std::set<int64_t> ids;
        for (const auto &[id, seen] : StoreDouble::stored) {
            if (seen == mode)
                ids.insert(id);
        }
        return ids;
    }

    // Gives the environment one access key of keycode 7 with those rights.
    void give_key(int32_t rights)
    {
        AccessKeyList *keys = AccessKeyListCreate(1);
        const AccessKey key{kKeycode, rights};
        ASSERT_TRUE(AccessKeyListAddElement(keys, &key));
        ASSERT_TRUE(ENV_SetAccessKeyList(environment_, keys));
    }

    // A new access-control list of one entry (the caller's reference).
    static AccessControlList *list_of(int32_t keycode)
    {
        AccessControlList *list = ACL_Create();
        EXPECT_TRUE(ACL_AppendEntry(list, AccessControlListEntryCreate(0, 0, 0, keycode)));
        return list;
    }

    ApplElem *parents_ = nullptr;
    ApplRef *reference_ = nullptr;
    InstElem *father_ = nullptr;
    AsamC *root_ = nullptr;
    Driver *driver_ = nullptr;
    Environment *environment_ = nullptr;
};

// An accepted insert, update or commit mark leaves the instance stored and
// pooled; a delete takes it out of the pool without destroying it (a view
// stays); the driver sees the instance with the caller's mode.
TEST_F(EnvInstancesTest, AcceptedPutsMarkStoredOrLeaveThePool)
{
    struct Case {
        const char *what;
        int32_t mode;
        bool view;
        bool pooledAfter;
        bool storedAfter;
    };
    const Case cases[] = {
        {"insert", kInsert, false, true, true},           {"update", kUpdate, false, true, true},
        {"commit mark", kCommit, false, true, true},      {"delete", kDelete, false, false, false},
        {"delete of a view", kDelete, true, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        StoreDouble::reset();
        store({1, 2, 3});
        ASSERT_TRUE(element_->flags & ivrel::kAeAllLoaded);
        InstElem *instance = pooled_instance(2);
        ASSERT_TRUE(IE_SetModified(instance, TRUE));
        ASSERT_TRUE(IE_SetIsView(instance, c.view ? TRUE : FALSE));
        const int32_t refs = IE_GetRefCount(instance);

        ERR_Reset();
        EXPECT_TRUE(ENV_PutInstElem(environment_, instance, c.mode)) << last_report();
        EXPECT_EQ(StoreDouble::stored, (std::vector<std::pair<int64_t, int32_t>>{{2, c.mode}}));
        EXPECT_EQ(pooled(instance), c.pooledAfter);
        EXPECT_EQ(IE_IsStored(instance) != FALSE, c.storedAfter);
        EXPECT_EQ(pool_count(), c.pooledAfter ? 3 : 2);
        if (!c.pooledAfter) {
            EXPECT_FALSE(element_->flags & ivrel::kAeAllLoaded);
            EXPECT_EQ(IE_GetRefCount(instance), refs - 1) << "only the pool's reference is given back";
            EXPECT_FALSE(IE_IsDeleting(instance));
        }
        releaseRef(instance);
    }
}

// A new instance put with insert is stored and stays pooled.
TEST_F(EnvInstancesTest, InsertedNewInstanceIsStored)
{
    store({1});
    InstElem *instance = make(5, "fresh");
    ASSERT_TRUE(IE_SetId(instance, make_id(5)));
    ASSERT_TRUE(IE_SetNew(instance, TRUE));
    ASSERT_TRUE(AE_AddInstElem(element_, instance, TRUE));
    ASSERT_TRUE(IE_IsNew(instance));

    EXPECT_TRUE(ENV_PutInstElem(environment_, instance, kInsert)) << last_report();
    EXPECT_FALSE(IE_IsNew(instance));
    EXPECT_TRUE(IE_IsStored(instance));
    EXPECT_TRUE(pooled(instance));
    EXPECT_EQ(accepted(kInsert), (std::set<int64_t>{5}));
    releaseRef(instance);
}

// Bad arguments and a missing driver write nothing.
TEST_F(EnvInstancesTest, ArgumentsAndDriverAreChecked)
{
    store({1});
    InstElem *instance = pooled_instance(1);
    Environment *bare = ENV_Create("bare", nullptr);
    auto *notAnEnvironment = reinterpret_cast<Environment *>(element_);
    const std::string wrongEnvironment = "Expected: ENV, input: " + std::to_string(getObjType(element_));
    const std::string wrongInstance = "expected: IE, input: " + std::to_string(getObjType(element_));
    const std::string wrongElement = "expected: AE, input: " + std::to_string(getObjType(instance));
    const FailingCall calls[] = {
        failing_call(
            "no environment", [&] { return ENV_PutInstElem(nullptr, instance, kUpdate); }, FALSE, AO_NO_OBJECT,
            "Environment"),
        failing_call(
            "another kind as environment", [&] { return ENV_PutInstElem(notAnEnvironment, instance, kUpdate); }, FALSE,
            AO_WRONG_OBJECT, wrongEnvironment.c_str()),
        failing_call(
            "no environment for the walk", [&] { return ENV_PutInstElems(nullptr, element_, kUpdate); }, FALSE,
            AO_NO_OBJECT, "Environment"),
        failing_call(
            "no driver", [&] { return ENV_PutInstElem(bare, instance, kUpdate); }, FALSE, AO_NO_DRIVER,
            "ENV_PutInstElem"),
        failing_call(
            "no driver for the walk", [&] { return ENV_PutInstElems(bare, element_, kUpdate); }, FALSE, AO_NO_DRIVER,
            "ENV_PutInstElems"),
        failing_call(
            "no instance", [&] { return ENV_PutInstElem(environment_, nullptr, kUpdate); }, FALSE, AO_NO_OBJECT,
            "Instance element"),
        failing_call(
            "another kind as instance",
            [&] { return ENV_PutInstElem(environment_, reinterpret_cast<InstElem *>(element_), kUpdate); }, FALSE,
            AO_WRONG_OBJECT, wrongInstance.c_str()),
        failing_call(
            "no element", [&] { return ENV_PutInstElems(environment_, nullptr, kUpdate); }, FALSE, AO_NO_OBJECT,
            "Application element"),
        failing_call(
            "another kind as element",
            [&] { return ENV_PutInstElems(environment_, reinterpret_cast<ApplElem *>(instance), kUpdate); }, FALSE,
            AO_WRONG_OBJECT, wrongElement.c_str()),
    };
    expect_failing_calls(calls);
    EXPECT_EQ(StoreDouble::puts, 0);
    releaseRef(bare);
    releaseRef(instance);
}

// The rights test against the environment's access key (keycode 7): the
// element's list needs UPDATE, the instance side UPDATE (DELETE for a
// delete), the instance side being the father's list for a mode with bit
// 0x2.  A list of keycode 9 grants the key nothing; a missing list passes.
TEST_F(EnvInstancesTest, RightsDecideWhetherThePutReachesTheDriver)
{
    enum List { None, Key, Other };
    struct Case {
        const char *what;
        int32_t mode;
        int32_t keyRights;
        List elementList, ownList, fatherList;
        bool withFather;
        bool allowed;
    };
    const Case cases[] = {
        {"update granted on both lists", kUpdate, U, Key, Key, None, true, true},
        {"update with READ only", kUpdate, R, Key, None, None, true, false},
        {"update without any list", kUpdate, R, None, None, None, true, true},
        {"update, own list of another keycode", kUpdate, U | D, None, Other, None, true, false},
        {"update reads the own list, not the father's", kUpdate, U, None, Key, Other, true, true},
        {"delete with UPDATE only", kDelete, U, Key, Key, None, true, false},
        {"delete with UPDATE and DELETE", kDelete, U | D, Key, Key, None, true, true},
        {"delete with DELETE only, element needs UPDATE", kDelete, D, Key, None, None, true, false},
        {"delete without own list", kDelete, U, Key, None, Key, true, true},
        {"insert reads the father's list", kInsert, U, Key, Other, Key, true, true},
        {"insert, father's list of another keycode", kInsert, U, None, Key, Other, true, false},
        {"insert, father's list with READ", kInsert, R, None, None, Key, true, false},
        {"insert without father passes", kInsert, R, None, Other, None, false, true},
        {"commit mark against an element list", kCommit, R | U | D, Key, None, None, true, false},
        {"commit mark against an own list", kCommit, R | U | D, None, Key, None, true, false},
        {"commit mark without lists", kCommit, R | U | D, None, None, None, true, true},
    };
    store({1});
    InstElem *instance = pooled_instance(1);
    const auto list = [](List which) -> AccessControlList * {
        return which == None ? nullptr : list_of(which == Key ? kKeycode : kOtherKeycode);
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        give_key(c.keyRights);
        AccessControlList *elementList = list(c.elementList), *ownList = list(c.ownList),
                          *fatherList = list(c.fatherList);
        ASSERT_TRUE(AE_SetAccessControlList(element_, elementList));
        ASSERT_TRUE(IE_SetAccessControlList(instance, ownList));
        ASSERT_TRUE(IE_SetAccessControlList(father_, fatherList));
        set_value(instance, 4, c.withFather ? 40 : 0);
        ASSERT_TRUE(IE_SetModified(instance, TRUE));
        StoreDouble::stored.clear();

        ERR_Reset();
        const ivbool put = ENV_PutInstElem(environment_, instance, c.mode);
        EXPECT_EQ(put != FALSE, c.allowed) << last_report();
        EXPECT_EQ(StoreDouble::stored.size(), c.allowed ? 1u : 0u);
        if (!c.allowed) {
            EXPECT_EQ(ERR_GetLast(), AO_ACCESS_DENIED);
            EXPECT_EQ(last_parameter(), "Application Element");
            EXPECT_TRUE(IE_IsModified(instance)) << "a refused instance keeps its marks";
            EXPECT_TRUE(pooled(instance));
        }
        if (c.allowed && c.mode == kDelete) {
            ASSERT_TRUE(AE_AddInstElem(element_, instance, TRUE));
        }
        releaseRef(elementList);
        releaseRef(ownList);
        releaseRef(fatherList);
    }
    ASSERT_TRUE(ENV_SetAccessKeyList(environment_, nullptr));
    AE_SetAccessControlList(element_, nullptr);
    IE_SetAccessControlList(instance, nullptr);
    IE_SetAccessControlList(father_, nullptr);
    releaseRef(instance);
}

// Under a user group alone the rights test runs with the group's keys: a
// commit mark passes while no list exists and is refused by one.  Without
// keys and user group no list is read.
TEST_F(EnvInstancesTest, UserGroupAloneStartsTheRightsTest)
{
    store({1});
    InstElem *instance = pooled_instance(1);
    AccessControlList *refusing = list_of(kOtherKeycode);
    ASSERT_TRUE(IE_SetAccessControlList(instance, refusing));

    EXPECT_TRUE(ENV_PutInstElem(environment_, instance, kUpdate)) << "no keys and no user group: no test";

    UserGroup *group = UG_Create(1);
    ASSERT_TRUE(ENV_SetUserGroupObject(environment_, group));
    ERR_Reset();
    EXPECT_FALSE(ENV_PutInstElem(environment_, instance, kCommit));
    EXPECT_EQ(ERR_GetLast(), AO_ACCESS_DENIED);
    ASSERT_TRUE(IE_SetAccessControlList(instance, nullptr));
    EXPECT_TRUE(ENV_PutInstElem(environment_, instance, kCommit)) << last_report();
    EXPECT_EQ(StoreDouble::stored.size(), 2u);

    ASSERT_TRUE(ENV_SetUserGroupObject(environment_, nullptr));
    releaseRef(group);
    releaseRef(refusing);
    releaseRef(instance);
}

// An instance without element: the rights test refuses it; without access
// keys it reaches the driver, but nothing is marked.
TEST_F(EnvInstancesTest, InstanceWithoutElement)
{
    InstElem *orphan = IE_Create(nullptr);
    ASSERT_NE(orphan, nullptr);
    ASSERT_TRUE(IE_SetModified(orphan, TRUE));
    give_key(U | D);
    ERR_Reset();
    EXPECT_FALSE(ENV_PutInstElem(environment_, orphan, kUpdate));
    EXPECT_TRUE(ERR_isOccured());
    EXPECT_EQ(StoreDouble::puts, 0);

    ASSERT_TRUE(ENV_SetAccessKeyList(environment_, nullptr));
    EXPECT_TRUE(ENV_PutInstElem(environment_, orphan, kUpdate));
    EXPECT_EQ(StoreDouble::puts, 1);
    EXPECT_TRUE(IE_IsModified(orphan));
    releaseRef(orphan);
}

// The walk puts every pooled instance: a delete of all of them empties the
// pool (each deleted instance's successor moves up to its place), an empty
// element answers true.
TEST_F(EnvInstancesTest, WalkPutsEveryInstance)
{
    EXPECT_TRUE(ENV_PutInstElems(environment_, element_, kUpdate)) << "no instance";
    EXPECT_EQ(StoreDouble::puts, 0);

    store({1, 2, 3, 4, 5});
    EXPECT_TRUE(ENV_PutInstElems(environment_, element_, kUpdate));
    EXPECT_EQ(accepted(kUpdate), (std::set<int64_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(pool_count(), 5);

    EXPECT_TRUE(ENV_PutInstElems(environment_, element_, kDelete));
    EXPECT_EQ(accepted(kDelete), (std::set<int64_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(pool_count(), 0);
    EXPECT_EQ(StoreDouble::puts, 10);
}

// The store double fails its Nth put during a walk: the walk goes on, the
// answer is false whichever put failed, a report names the instance that was
// not written, and afterwards exactly the instances the store accepted are
// marked stored (an update) or left the pool (a delete).
TEST_F(EnvInstancesTest, FailedPutInAWalkLosesNothing)
{
    constexpr int kCount = 4;
    for (const int32_t mode : {kUpdate, kDelete}) {
        for (int failAt = 1; failAt <= kCount; ++failAt) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << ", put " << failAt << " fails");
            StoreDouble::reset();
            store({1, 2, 3, 4});
            for (int64_t id = 1; id <= kCount; ++id) {
                InstElem *instance = pooled_instance(id);
                IE_SetModified(instance, TRUE);
                releaseRef(instance);
            }
            std::vector<InstElem *> instances;
            for (int32_t i = 0; i < kCount; ++i)
                instances.push_back(AE_GetInstElem(element_, i));
            StoreDouble::failPutAt = failAt;
            TraceCapture trace;
            ERR_SetLogErrors(3);

            EXPECT_FALSE(ENV_PutInstElems(environment_, element_, mode));
            ERR_SetLogErrors(0);
            EXPECT_EQ(StoreDouble::puts, kCount) << "the walk goes on after a failure";
            const std::set<int64_t> ids = accepted(mode);
            EXPECT_EQ(ids.size(), static_cast<size_t>(kCount - 1));
            for (int64_t id = 1; id <= kCount; ++id) {
                EXPECT_EQ(trace.count("Instance row with Id " + std::to_string(id) + " not written"),
                          ids.count(id) ? 0 : 1)
                    << trace.text();
            }
            for (InstElem *instance : instances) {
                const bool inStore = ids.count(id_of(instance)) != 0;
                if (mode == kUpdate) {
                    EXPECT_EQ(IE_IsStored(instance) != FALSE, inStore) << id_of(instance);
                    EXPECT_TRUE(pooled(instance));
                } else {
                    EXPECT_EQ(pooled(instance), !inStore) << id_of(instance);
                    EXPECT_TRUE(IE_IsModified(instance));
                }
                releaseRef(instance);
            }
        }
    }
}

// A walk of a commit whose driver put fails names the instances the driver
// wrote before it as rolled back; one the rights test refused before them
// never reached the driver and is named "not written" only.
TEST_F(EnvInstancesTest, RolledBackCommitNamesOnlyWhatTheDriverWrote)
{
    store({1, 2, 3});
    ASSERT_TRUE(ENV_SetDriverSelection(environment_, 0x2000));
    give_key(R | U);
    InstElem *refused = pooled_instance(1);
    AccessControlList *other = list_of(kOtherKeycode);
    ASSERT_TRUE(IE_SetAccessControlList(refused, other));
    StoreDouble::failPutAt = 2;  // the put of 3; 1 never reaches the driver
    {
        TraceCapture trace;
        ERR_SetLogErrors(3);
        EXPECT_FALSE(ENV_PutInstElems(environment_, element_, kUpdate | 0x200));
        ERR_SetLogErrors(0);
        EXPECT_EQ(trace.count("Instance row with Id 1 not written"), 1) << trace.text();
        EXPECT_EQ(trace.count("Instance row with Id 1 not kept"), 0) << trace.text();
        EXPECT_EQ(trace.count("Instance row with Id 2 not kept: its commit was rolled back"), 1) << trace.text();
        EXPECT_EQ(trace.count("Instance row with Id 3 not written"), 1) << trace.text();
    }
    IE_SetAccessControlList(refused, nullptr);
    ASSERT_TRUE(ENV_SetAccessKeyList(environment_, nullptr));
    releaseRef(other);
    releaseRef(refused);
}

// A walk puts each instance once, in whatever order the pool holds them:
// also when a put fails and a removal on the way sorts a large pool (one
// the driver gave out of id order) by id.
TEST_F(EnvInstancesTest, WalkPutsEachInstanceOnceWhileThePoolIsSorted)
{
    constexpr int64_t kCount = 40;  // above the size at which a search sorts an unsorted pool
    StoreDouble::rows.push_back({kCount, "row", 0, false});
    for (int64_t id = 1; id < kCount; ++id)
        StoreDouble::rows.push_back({id, "row", 0, false});
    ASSERT_TRUE(AE_ReLoadInstances(element_, FALSE));
    ASSERT_TRUE(AE_LoadInstances(element_, FALSE)) << last_report();
    InstElem *first = AE_GetInstElem(element_, 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(id_of(first), kCount) << "the pool holds the driver's order";
    releaseRef(first);
    StoreDouble::failPutAt = 1;  // the first instance stays

    EXPECT_FALSE(ENV_PutInstElems(environment_, element_, kDelete));
    EXPECT_EQ(StoreDouble::puts, kCount) << "each instance is put once";
    const std::set<int64_t> ids = accepted(kDelete);
    EXPECT_EQ(ids.size(), static_cast<size_t>(kCount - 1));
    EXPECT_EQ(ids.count(kCount), 0u);
    EXPECT_EQ(pool_count(), 1);
}

// A single put that the driver refuses: false, the instance keeps its
// marks and its place, the store holds nothing of it.
TEST_F(EnvInstancesTest, RefusedPutKeepsTheInstance)
{
    store({1});
    InstElem *instance = pooled_instance(1);
    for (const int32_t mode : {kInsert, kUpdate, kDelete}) {
        SCOPED_TRACE(mode);
        ASSERT_TRUE(IE_SetModified(instance, TRUE));
        StoreDouble::puts = 0;
        StoreDouble::failPutAt = 1;
        ERR_Reset();
        EXPECT_FALSE(ENV_PutInstElem(environment_, instance, mode));
        EXPECT_TRUE(ERR_isOccured());
        EXPECT_TRUE(IE_IsModified(instance));
        EXPECT_TRUE(pooled(instance));
        EXPECT_TRUE(StoreDouble::stored.empty());
    }
    releaseRef(instance);
}

// Whether a put is tested against the rights is known without the fields'
// locks only while no environment of the process holds keys or a user group.
// Whatever another environment's keys and group go through, this
// environment's own keys keep refusing; once it gives them up, it passes.
TEST_F(EnvInstancesTest, OtherEnvironmentsRightsLeaveThisOnesTestInForce)
{
    enum Step { Keys, Group, ClearKeys, ClearGroup, Delete };
    struct Case {
        const char *what;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"keys given and cleared", {Keys, ClearKeys}},
        {"group given and cleared", {Group, ClearGroup}},
        {"keys replaced, then cleared twice", {Keys, Keys, ClearKeys, ClearKeys}},
        {"group replaced, then cleared twice", {Group, Group, ClearGroup, ClearGroup}},
        {"nothing held, cleared", {ClearKeys, ClearGroup}},
        {"both held, environment deleted", {Keys, Group, Delete}},
        {"keys held, environment deleted", {Keys, Delete}},
    };
    store({1});
    InstElem *instance = pooled_instance(1);
    AccessControlList *refusing = list_of(kOtherKeycode);
    ASSERT_TRUE(IE_SetAccessControlList(instance, refusing));
    give_key(U);
    const auto refused = [&] {
        ERR_Reset();
        return !ENV_PutInstElem(environment_, instance, kUpdate) && ERR_GetLast() == AO_ACCESS_DENIED;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Environment *other = ENV_Create("other", nullptr);
        ASSERT_NE(other, nullptr);
        for (const Step step : c.steps) {
            switch (step) {
            case Keys: {
                AccessKeyList *keys = AccessKeyListCreate(1);
                const AccessKey key{kOtherKeycode, U};
                ASSERT_TRUE(AccessKeyListAddElement(keys, &key));
                ASSERT_TRUE(ENV_SetAccessKeyList(other, keys));
                break;
            }
            case Group: {
                UserGroup *group = UG_Create(1);
                ASSERT_TRUE(ENV_SetUserGroupObject(other, group));
                releaseRef(group);
                break;
            }
            case ClearKeys: ASSERT_TRUE(ENV_SetAccessKeyList(other, nullptr)); break;
            case ClearGroup: ASSERT_TRUE(ENV_SetUserGroupObject(other, nullptr)); break;
            case Delete:
                releaseRef(other);
                other = nullptr;
                break;
            }
            EXPECT_TRUE(refused());
        }
        releaseRef(other);
        EXPECT_TRUE(refused());
    }
    ASSERT_TRUE(ENV_SetAccessKeyList(environment_, nullptr));
    EXPECT_TRUE(ENV_PutInstElem(environment_, instance, kUpdate)) << last_report();
    ASSERT_TRUE(IE_SetAccessControlList(instance, nullptr));
    releaseRef(refusing);
    releaseRef(instance);
}

}  // namespace

}  // namespace env_instances_test
