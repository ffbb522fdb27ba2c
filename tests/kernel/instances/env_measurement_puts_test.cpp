// The environment's writes of a measurement's data: submatrices and local
// columns put through the driver one by one or for every instance of a
// measurement element, the rights test on their measurement instance, and
// what a driver that fails its Nth put leaves behind.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "model/application/appl_elem.h"
#include "model/services/asamc.h"
#include "measurement/columns.h"
#include "instances/inst_elem.h"
#include "measurement/submatrix.h"
#include "ivrel_access_control.h"
#include "ivrel_access_keys.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_asamc.h"
#include "ivrel_base_model.h"
#include "ivrel_collection.h"
#include "ivrel_driver.h"
#include "ivrel_env.h"
#include "ivrel_env_instances.h"
#include "ivrel_environment.h"
#include "ivrel_error.h"
#include "ivrel_error_codes.h"
#include "ivrel_inst_attr.h"
#include "ivrel_inst_elem.h"
#include "ivrel_inst_elem_submats.h"
#include "ivrel_instance_pool.h"
#include "ivrel_local_column.h"
#include "ivrel_object.h"
#include "ivrel_service.h"
#include "ivrel_submatrix.h"
#include "ivrel_user_group.h"
#include "support/measurement_test_support.h"
#include "support/test_support.h"

namespace env_measurement_puts_test {

namespace {

using namespace ivtest;

constexpr int32_t kDelete = 0x1;
constexpr int32_t kInsert = 0x2;
constexpr int32_t kUpdate = 0x8;
constexpr int32_t kCommit = 0x100;

constexpr int32_t R = 1, U = 2, D = 8;
constexpr int32_t kKeycode = 7;       // the keycode of the environment's one access key
constexpr int32_t kOtherKeycode = 9;  // a keycode the access keys do not hold

// A driver double for measurement data: loads add nothing (or are refused
// when said), every put is
// noted with its mode unless it is the Nth (counted from 1, 0: none),
// which fails.
struct PutStore {
    static inline int puts = 0, failPutAt = 0;
    static inline bool refuseLoads = false;
    static inline std::vector<std::pair<void *, int32_t>> written;
    static inline std::function<void()> onPut;  // sees each put first

    static void reset()
    {
        puts = failPutAt = 0;
        refuseLoads = false;
        written.clear();
        onPut = nullptr;
    }
    static ivbool get_object(Environment *, void *) { return refuseLoads ? FALSE : TRUE; }
    static ivbool put_object(Environment *, void *object, int32_t mode)
    {
        if (onPut)
            onPut();
        if (++puts == failPutAt)
            return FALSE;
        written.emplace_back(object, mode);
        return TRUE;
    }
    static bool was_written(void *object)
    {
        for (const auto &[seen, mode] : written) {
            if (seen == object)
                return true;
        }
        return false;
    }
};

const DriverTable kStore = {"measurement puts",   {},      nullptr, nullptr, PutStore::get_object,
                            PutStore::put_object, nullptr, nullptr};

// A root, a service and its environment driven by the store, with the
// elements Measurement (base 3), Submatrix (38) and Column (39), each
// all loaded; the measurements, their submatrices and columns are made by
// the tests.
class EnvMeasurementPuts : public KernelTest {
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        PutStore::reset();
        root_ = AC_Create(nullptr);
        ASSERT_NE(root_, nullptr);
        ASSERT_TRUE(AC_SetSysVarValue(root_, "MAX_LC_MEMORY", "10"));
        service_ = SRV_Create("S", root_);
        environment_ = ENV_Create("E", service_);
        driver_ = DRV_Create(&kStore);
        ASSERT_NE(driver_, nullptr);
        ASSERT_TRUE(ENV_SetDriver(environment_, driver_));
        measurements_ = element("Measurement", 3);
        submatrices_ = element("Submatrix", 38);
        columns_ = element("Column", 39);
        ERR_Reset();
    }
    void TearDown() override
    {
        ASSERT_TRUE(ENV_SetAccessKeyList(environment_, nullptr));
        ASSERT_TRUE(ENV_SetUserGroupObject(environment_, nullptr));
        for (LocalColumn *column : columns_made_)
            LC_SetVirtualInstElem(column, nullptr);
        for (SubMat *submatrix : submatrices_made_)
            SM_SetVirtualInstElem(submatrix, nullptr);
        // The measurements let go of their submatrices before they go.
        for (InstElem *instance : measurements_made_) {
            IE_SetAccessControlList(instance, nullptr);
            if (Collection *subMats = instance->subMats) {
                AttachObject(subMats);
                for (int32_t i = COL_GetCount(subMats) - 1; i >= 0; --i) {
                    releaseRef(COL_MoveAbsolute(subMats, i));
                    COL_DeleteObject(subMats);
                }
                instance->subMats = nullptr;
                DetachObject(subMats);
                releaseRef(subMats);
            }
        }
        for (SubMat *submatrix : submatrices_made_)
            SM_SetInstElem(submatrix, nullptr);
        for (auto it = held_.rbegin(); it != held_.rend(); ++it)
            releaseRef(*it);
        for (ApplElem *e : elements_) {
            AE_SetAccessControlList(e, nullptr);
            AE_SetDriver(e, nullptr);
        }
        ivtest::drop_loaded_columns(root_);
        for (auto it = made_.rbegin(); it != made_.rend(); ++it)
            releaseRef(*it);
        releaseRef(driver_);
        releaseRef(environment_);
        releaseRef(service_);
        AC_Delete(root_);
        SysDestroyEnv();
        DetachObjects(nullptr);
        PutStore::reset();
    }

    ApplElem *element(const char *name, int32_t baseId)
    {
        ApplElem *e = ivtest::add_named_element(root_, environment_, driver_, name, baseId, made_);
        elements_.push_back(e);
        return e;
    }

    // An instance of the element with its id and name, pooled unless said
    // otherwise, marked new when said; the test keeps a reference.
    InstElem *instance(ApplElem *of, int64_t id, const char *name, bool pooled = true, bool fresh = false)
    {
        InstElem *made = IE_Create(of);
        for (int32_t i = 0; i < AE_GetApplAttrCount(of); ++i) {
            ApplAttr *a = AE_GetApplAttrByPos(of, i);
            InstAttr *value = IA_Create(nullptr, a);
            releaseRef(a);
            EXPECT_TRUE(IE_AddAttribute(made, value, TRUE));
            releaseRef(value);
        }
        EXPECT_TRUE(IE_SetId(made, T_LONGLONG{static_cast<uint32_t>(id), 0}));
        EXPECT_TRUE(IE_SetName(made, name));
        if (fresh) {
            EXPECT_TRUE(IE_SetNew(made, TRUE));
        }
        if (pooled) {
            EXPECT_TRUE(AE_AddInstElem(of, made, TRUE));
        }
        held_.push_back(made);
        return made;
    }

    // A measurement instance, pooled (also kept for the teardown).
    InstElem *measurement(int64_t id, const char *name)
    {
        InstElem *made = instance(measurements_, id, name);
        measurements_made_.push_back(made);
        return made;
    }

    // A submatrix of the id under the measurement, with an own new
    // AoSubmatrix instance (which shows its stored mark); a name of NULL
    // leaves it nameless.
    SubMat *submatrix(InstElem *measurement, uint32_t id, const char *name)
    {
        SubMat *made = SM_Create(id, 0, name);
        EXPECT_TRUE(SM_SetUniqueId(made, id, 0));
        if (measurement) {
            EXPECT_TRUE(IE_AddSubMat(measurement, made, TRUE));
        }
        InstElem *own = instance(submatrices_, id, name ? name : "nameless", false, true);
        EXPECT_TRUE(SM_SetVirtualInstElem(made, own));
        submatrices_made_.push_back(made);
        held_.push_back(made);
        return made;
    }

    // A column of three values in the submatrix (none: alone), with an own
    // new AoLocalColumn instance; a name of NULL leaves it nameless.
    LocalColumn *column(SubMat *submatrix, const char *name, uint32_t id)
    {
        const double values[] = {1.0, 2.0, 3.0};
        LocalColumn *made = LC_Create(name, DT_DOUBLE, 3, values);
        EXPECT_TRUE(LC_SetId(made, id, 0));
        if (submatrix) {
            EXPECT_TRUE(SM_AddLocalColumn(submatrix, made, TRUE));
        }
        DetachObject(made);
        InstElem *own = instance(columns_, id, name ? name : "nameless", false, true);
        EXPECT_TRUE(LC_SetVirtualInstElem(made, own));
        columns_made_.push_back(made);
        held_.push_back(made);
        return made;
    }

    static InstElem *own_instance(SubMat *submatrix) { return static_cast<InstElem *>(submatrix->ownInstance); }

    static bool own_stored(void *object)
    {
        auto *own =
            static_cast<InstElem *>(getObjType(object) == OBJ_SUBMAT ? static_cast<SubMat *>(object)->ownInstance
                                                                     : static_cast<LocalColumn *>(object)->ownInstance);
        return own && IE_IsStored(own);
    }

    static bool has_submatrix(InstElem *measurement, SubMat *submatrix)
    {
        ERR_Reset();
        const bool in = IE_GetSubMatPos(measurement, submatrix) >= 0;
        ERR_Reset();
        return in;
    }

    static bool has_column(SubMat *submatrix, LocalColumn *column)
    {
        for (int32_t i = 0; i < SM_GetCount(submatrix); ++i) {
            LocalColumn *member = SM_MoveAbsolute(submatrix, i);
            releaseRef(member);
            if (member == column)
                return true;
        }
        return false;
    }

    // Gives the environment one access key of keycode 7 with those rights.
    void give_key(int32_t rights)
    {
        AccessKeyList *keys = AccessKeyListCreate(1);
        const AccessKey key{kKeycode, rights};
        ASSERT_TRUE(AccessKeyListAddElement(keys, &key));
        ASSERT_TRUE(ENV_SetAccessKeyList(environment_, keys));
    }

    // A new access-control list of one entry (kept for the teardown).
    AccessControlList *list_of(int32_t keycode)
    {
        AccessControlList *list = ACL_Create();
        EXPECT_TRUE(ACL_AppendEntry(list, AccessControlListEntryCreate(0, 0, 0, keycode)));
        made_.push_back(list);
        return list;
    }

    AsamC *root_ = nullptr;
    Service *service_ = nullptr;
    Environment *environment_ = nullptr;
    Driver *driver_ = nullptr;
    ApplElem *measurements_ = nullptr, *submatrices_ = nullptr, *columns_ = nullptr;

private:
    std::vector<void *> made_;
    std::vector<void *> held_;
    std::vector<ApplElem *> elements_;
    std::vector<InstElem *> measurements_made_;
    std::vector<SubMat *> submatrices_made_;
    std::vector<LocalColumn *> columns_made_;
};

// An accepted put reaches the driver with the caller's mode and marks the
// object stored; a delete also takes it out of its owner (the submatrix out
// of its measurement instance, the column out of its submatrix), a view's
// stays.
TEST_F(EnvMeasurementPuts, AcceptedPutsMarkStoredAndDeletesLeaveTheOwner)
{
    struct Case {
        const char *what;
        int32_t mode;
        bool view;
        bool leaves;
    };
    const Case cases[] = {
        {"insert", kInsert, false, false},
        {"update", kUpdate, false, false},
        {"delete", kDelete, false, true},
        {"delete of a view", kDelete, true, false},
    };
    InstElem *run = measurement(5, "run");
    int32_t next = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SubMat *block = submatrix(run, next++, "block");
        SubMat *holder = submatrix(run, next++, "holder");
        LocalColumn *time = column(holder, "time", next++);
        if (c.view) {
            block->state |= ivrel::sm::kView;
            ASSERT_TRUE(LC_SetIsView(time, 1));
        }
        PutStore::reset();

        ERR_Reset();
        EXPECT_TRUE(ENV_PutSubMat(environment_, block, c.mode)) << last_report();
        EXPECT_TRUE(ENV_PutLocalColumn(environment_, time, c.mode)) << last_report();
        EXPECT_EQ(PutStore::written, (std::vector<std::pair<void *, int32_t>>{{block, c.mode}, {time, c.mode}}));
        EXPECT_TRUE(own_stored(block));
        EXPECT_TRUE(own_stored(time));
        EXPECT_EQ(has_submatrix(run, block), !c.leaves);
        EXPECT_EQ(has_column(holder, time), !c.leaves);
        EXPECT_TRUE(has_submatrix(run, holder)) << "only the put object leaves";
    }
}

// A deleted column leaves its submatrix as itself: a nameless one as well,
// and of two columns of one name the one deleted, not the first of them.
TEST_F(EnvMeasurementPuts, DeletedColumnLeavesItsSubmatrixItself)
{
    InstElem *run = measurement(5, "run");
    SubMat *holder = submatrix(run, 1, "holder");
    LocalColumn *first = column(holder, "x", 2);
    LocalColumn *namesake = column(holder, "x", 3);
    LocalColumn *nameless = column(holder, nullptr, 4);
    for (LocalColumn *deleted : {namesake, nameless}) {
        SCOPED_TRACE(deleted->name ? "namesake" : "nameless");
        ERR_Reset();
        EXPECT_TRUE(ENV_PutLocalColumn(environment_, deleted, kDelete)) << last_report();
        EXPECT_FALSE(ERR_isOccured()) << last_report();
        EXPECT_FALSE(has_column(holder, deleted));
        EXPECT_EQ(deleted->subMat, nullptr);
        EXPECT_TRUE(own_stored(deleted));
    }
    EXPECT_TRUE(has_column(holder, first)) << "the first of the name stays";
    EXPECT_EQ(first->subMat, holder);
    EXPECT_EQ(SM_GetCount(holder), 1);
}

// Bad arguments and a missing driver write nothing.
TEST_F(EnvMeasurementPuts, ArgumentsAndDriverAreChecked)
{
    InstElem *run = measurement(5, "run");
    SubMat *block = submatrix(run, 1, "block");
    LocalColumn *time = column(block, "time", 2);
    Environment *bare = ENV_Create("bare", nullptr);
    auto *notAnEnvironment = reinterpret_cast<Environment *>(measurements_);
    const std::string wrong = std::to_string(getObjType(measurements_));
    const std::string wrongEnvironment = "Expected: ENV, input: " + wrong;
    const std::string wrongEnvironmentOfWalk = "expected: ENV, input: " + wrong;
    const std::string wrongColumn = "expected: LC, input: " + wrong;
    const std::string wrongSubmatrix = "expected: SM, input: " + wrong;
    const std::string wrongElement = "expected: AE, input: " + std::to_string(getObjType(run));
    const FailingCall calls[] = {
        failing_call(
            "column without environment", [&] { return ENV_PutLocalColumn(nullptr, time, kUpdate); }, FALSE,
            AO_NO_OBJECT, "Environment"),
        failing_call(
            "submatrix without environment", [&] { return ENV_PutSubMat(nullptr, block, kUpdate); }, FALSE,
            AO_NO_OBJECT, "Environment"),
        failing_call(
            "walk without environment", [&] { return ENV_PutSubMats(nullptr, measurements_, kUpdate); }, FALSE,
            AO_NO_OBJECT, "Environment"),
        failing_call(
            "column, another kind as environment", [&] { return ENV_PutLocalColumn(notAnEnvironment, time, kUpdate); },
            FALSE, AO_WRONG_OBJECT, wrongEnvironment.c_str()),
        failing_call(
            "submatrix, another kind as environment", [&] { return ENV_PutSubMat(notAnEnvironment, block, kUpdate); },
            FALSE, AO_WRONG_OBJECT, wrongEnvironment.c_str()),
        failing_call(
            "walk, another kind as environment",
            [&] { return ENV_PutSubMats(notAnEnvironment, measurements_, kUpdate); }, FALSE, AO_WRONG_OBJECT,
            wrongEnvironmentOfWalk.c_str()),
        failing_call(
            "column without driver", [&] { return ENV_PutLocalColumn(bare, time, kUpdate); }, FALSE, AO_NO_DRIVER,
            "ENV_PutLocalColumn"),
        failing_call(
            "submatrix without driver", [&] { return ENV_PutSubMat(bare, block, kUpdate); }, FALSE, AO_NO_DRIVER,
            "ENV_PutSubMat"),
        failing_call(
            "walk without driver", [&] { return ENV_PutSubMats(bare, measurements_, kUpdate); }, FALSE, AO_NO_DRIVER,
            "ENV_PutSubMats"),
        failing_call(
            "no column", [&] { return ENV_PutLocalColumn(environment_, nullptr, kUpdate); }, FALSE, AO_NO_OBJECT,
            "Local column"),
        failing_call(
            "no submatrix", [&] { return ENV_PutSubMat(environment_, nullptr, kUpdate); }, FALSE, AO_NO_OBJECT,
            "Submatrix"),
        failing_call(
            "no element", [&] { return ENV_PutSubMats(environment_, nullptr, kUpdate); }, FALSE, AO_NO_OBJECT,
            "Application element"),
        failing_call(
            "another kind as column",
            [&] { return ENV_PutLocalColumn(environment_, reinterpret_cast<LocalColumn *>(measurements_), kUpdate); },
            FALSE, AO_WRONG_OBJECT, wrongColumn.c_str()),
        failing_call(
            "another kind as submatrix",
            [&] { return ENV_PutSubMat(environment_, reinterpret_cast<SubMat *>(measurements_), kUpdate); }, FALSE,
            AO_WRONG_OBJECT, wrongSubmatrix.c_str()),
        failing_call(
            "another kind as element",
            [&] { return ENV_PutSubMats(environment_, reinterpret_cast<ApplElem *>(run), kUpdate); }, FALSE,
            AO_WRONG_OBJECT, wrongElement.c_str()),
    };
    expect_failing_calls(calls);
    EXPECT_EQ(PutStore::puts, 0);
    releaseRef(bare);
}

// The rights test of a submatrix or column put is that of an update of the
// measurement instance, whatever the write: inserting, updating or deleting
// its data changes the measurement, so the element's list and the
// measurement's own list (never its father's, also for an insert) need
// UPDATE; a mode that is no write needs no right and is refused by any
// list.  A refusal reaches no driver and leaves the object where it was,
// unmarked.
TEST_F(EnvMeasurementPuts, RightsOfTheMeasurementDecideWhetherThePutReachesTheDriver)
{
    enum List { None, Key, Other };
    struct Case {
        const char *what;
        int32_t mode;
        int32_t keyRights;
        List elementList, measurementList;
        bool allowed;
    };
    const Case cases[] = {
        {"update granted", kUpdate, U, Key, Key, true},
        {"update with READ only", kUpdate, R, Key, None, false},
        {"update without any list", kUpdate, R, None, None, true},
        {"update, measurement's list of another keycode", kUpdate, U | D, None, Other, false},
        {"delete needs UPDATE on the measurement, not DELETE", kDelete, U, Key, Key, true},
        {"delete with DELETE but no UPDATE", kDelete, R | D, None, Key, false},
        {"delete, measurement's list of another keycode", kDelete, U | D, None, Other, false},
        {"insert reads the measurement's own list", kInsert, U, Key, Other, false},
        {"insert granted by the measurement's own list", kInsert, U, None, Key, true},
        {"insert with READ on the element", kInsert, R, Key, None, false},
        {"commit mark against a list", kCommit, R | U | D, None, Key, false},
        {"commit mark without lists", kCommit, R | U | D, None, None, true},
    };
    InstElem *run = measurement(5, "run");
    const auto list = [&](List which) -> AccessControlList * {
        return which == None ? nullptr : list_of(which == Key ? kKeycode : kOtherKeycode);
    };
    int32_t next = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        give_key(c.keyRights);
        ASSERT_TRUE(AE_SetAccessControlList(measurements_, list(c.elementList)));
        ASSERT_TRUE(IE_SetAccessControlList(run, list(c.measurementList)));
        SubMat *block = submatrix(run, next++, "block");
        SubMat *holder = submatrix(run, next++, "holder");
        LocalColumn *time = column(holder, "time", next++);
        PutStore::reset();

        ERR_Reset();
        EXPECT_EQ(ENV_PutSubMat(environment_, block, c.mode) != FALSE, c.allowed) << last_report();
        if (!c.allowed) {
            EXPECT_EQ(last_report(), (Reported{AO_ACCESS_DENIED, "Application Element"}));
        }
        ERR_Reset();
        EXPECT_EQ(ENV_PutLocalColumn(environment_, time, c.mode) != FALSE, c.allowed) << last_report();
        if (!c.allowed) {
            EXPECT_EQ(last_report(), (Reported{AO_ACCESS_DENIED, "Application Element"}));
            EXPECT_EQ(PutStore::puts, 0) << "nothing reaches the driver";
            EXPECT_FALSE(own_stored(block));
            EXPECT_FALSE(own_stored(time));
            EXPECT_TRUE(has_submatrix(run, block));
            EXPECT_TRUE(has_column(holder, time));
        } else {
            EXPECT_EQ(PutStore::puts, 2);
        }
    }
}

// Under a user group alone the rights test runs with the group's keys; a
// submatrix or column whose measurement cannot be told is refused while the
// test runs, and written when no test runs.
TEST_F(EnvMeasurementPuts, UserGroupTestsAndUnknownMeasurementsAreRefused)
{
    InstElem *run = measurement(5, "run");
    ASSERT_TRUE(IE_SetAccessControlList(run, list_of(kOtherKeycode)));
    SubMat *block = submatrix(run, 1, "block");
    SubMat *loose = submatrix(nullptr, 2, "loose");
    LocalColumn *alone = column(nullptr, "alone", 3);

    EXPECT_TRUE(ENV_PutSubMat(environment_, block, kUpdate)) << "no keys and no user group: no test";
    EXPECT_TRUE(ENV_PutSubMat(environment_, loose, kUpdate)) << last_report();
    EXPECT_TRUE(ENV_PutLocalColumn(environment_, alone, kUpdate)) << last_report();
    EXPECT_EQ(PutStore::puts, 3);

    UserGroup *group = UG_Create(1);
    ASSERT_TRUE(ENV_SetUserGroupObject(environment_, group));
    releaseRef(group);
    PutStore::reset();
    for (const auto &[what, put] :
         {std::pair<const char *, std::function<ivbool()>>{"refused by the measurement's list",
                                                           [&] { return ENV_PutSubMat(environment_, block, kUpdate); }},
          {"submatrix without measurement", [&] { return ENV_PutSubMat(environment_, loose, kUpdate); }},
          {"column without submatrix", [&] { return ENV_PutLocalColumn(environment_, alone, kUpdate); }}}) {
        SCOPED_TRACE(what);
        ERR_Reset();
        EXPECT_FALSE(put());
        EXPECT_EQ(last_report(), (Reported{AO_ACCESS_DENIED, "Application Element"}));
    }
    EXPECT_EQ(PutStore::puts, 0);
    ASSERT_TRUE(IE_SetAccessControlList(run, nullptr));
    EXPECT_TRUE(ENV_PutSubMat(environment_, block, kUpdate)) << last_report();
    EXPECT_EQ(PutStore::puts, 1);
}

// A put the driver refuses: false, the object stays with its owner and is
// not marked stored.
TEST_F(EnvMeasurementPuts, RefusedPutKeepsTheObject)
{
    InstElem *run = measurement(5, "run");
    SubMat *block = submatrix(run, 1, "block");
    LocalColumn *time = column(block, "time", 2);
    for (const int32_t mode : {kInsert, kUpdate, kDelete}) {
        SCOPED_TRACE(mode);
        PutStore::reset();
        PutStore::failPutAt = 1;
        ERR_Reset();
        EXPECT_FALSE(ENV_PutLocalColumn(environment_, time, mode));
        EXPECT_TRUE(ERR_isOccured());
        PutStore::puts = 0;
        EXPECT_FALSE(ENV_PutSubMat(environment_, block, mode));
        EXPECT_TRUE(PutStore::written.empty());
        EXPECT_FALSE(own_stored(block));
        EXPECT_FALSE(own_stored(time));
        EXPECT_TRUE(has_submatrix(run, block));
        EXPECT_TRUE(has_column(block, time));
    }
}

// The walk puts every submatrix of every measurement once, a nameless one
// and two of one name included; a delete walk empties every measurement.
// An element of another base is no measurement: nothing is written.
TEST_F(EnvMeasurementPuts, WalkPutsEverySubmatrixOnce)
{
    EXPECT_TRUE(ENV_PutSubMats(environment_, measurements_, kUpdate)) << "no instance";
    InstElem *run = measurement(5, "run");
    InstElem *empty = measurement(6, "empty");
    InstElem *other = measurement(7, "other");
    ASSERT_TRUE(IE_SetNew(empty, TRUE));
    const std::vector<SubMat *> all = {submatrix(run, 1, "a"), submatrix(run, 2, nullptr), submatrix(run, 3, "a"),
                                       submatrix(other, 4, "b")};

    EXPECT_TRUE(ENV_PutSubMats(environment_, submatrices_, kUpdate));
    EXPECT_EQ(PutStore::puts, 0) << "not a measurement element";

    EXPECT_TRUE(ENV_PutSubMats(environment_, measurements_, kUpdate)) << last_report();
    ASSERT_EQ(PutStore::written.size(), all.size());
    for (size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(PutStore::written[i], (std::pair<void *, int32_t>{all[i], kUpdate})) << i;
        EXPECT_TRUE(own_stored(all[i])) << i;
    }

    PutStore::reset();
    EXPECT_TRUE(ENV_PutSubMats(environment_, measurements_, kDelete)) << last_report();
    EXPECT_EQ(PutStore::written.size(), all.size()) << "a deleted submatrix leaving its place skips none";
    EXPECT_EQ(IE_GetSubMatCount(run), 0);
    EXPECT_EQ(IE_GetSubMatCount(other), 0);
}

// The walk writes each measurement's submatrices once although a lookup by
// id on the way sorts a large pool that was out of id order.
TEST_F(EnvMeasurementPuts, WalkTakesEachMeasurementOnceWhileThePoolIsSorted)
{
    // 33 measurements, the last id first: the adds leave the pool as it is
    // (a pool of more than 32 is sorted by the next search).
    constexpr int kCount = 33;
    std::vector<SubMat *> all;
    for (int i = 0; i < kCount; ++i) {
        const int64_t id = i == 0 ? kCount : i;
        all.push_back(submatrix(measurement(id, "run"), static_cast<uint32_t>(100 + id), "block"));
    }
    InstElem *first = AE_GetInstElem(measurements_, 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(IE_GetId(first).low, static_cast<uint32_t>(kCount)) << "the pool is out of id order";
    releaseRef(first);
    // The driver looks a measurement up by id while it writes.
    PutStore::onPut = [&] { releaseRef(AE_GetInstElemById(measurements_, T_LONGLONG{1, 0})); };

    EXPECT_TRUE(ENV_PutSubMats(environment_, measurements_, kUpdate)) << last_report();
    EXPECT_EQ(PutStore::puts, kCount) << "each submatrix once";
    for (SubMat *submatrix : all)
        EXPECT_TRUE(PutStore::was_written(submatrix)) << SM_GetId(submatrix).low;
}

// A measurement whose stored submatrices cannot be loaded: the walk names
// it and answers false, but still writes the submatrices it holds.
TEST_F(EnvMeasurementPuts, FailedLoadIsNamedAndWhatIsHeldIsWritten)
{
    InstElem *run = measurement(5, "run");
    SubMat *block = submatrix(run, 1, "block");
    PutStore::refuseLoads = true;
    TraceCapture trace;
    ERR_SetLogErrors(3);
    EXPECT_FALSE(ENV_PutSubMats(environment_, measurements_, kUpdate));
    ERR_SetLogErrors(0);
    EXPECT_EQ(trace.count("Instance run with Id 5 without its stored submatrices"), 1) << trace.text();
    EXPECT_EQ(PutStore::written, (std::vector<std::pair<void *, int32_t>>{{block, kUpdate}}));
    EXPECT_TRUE(own_stored(block));
}

// The driver fails its Nth put during a walk: the walk goes on, answers
// false and names the submatrix not written; exactly the submatrices the
// store accepted are marked stored (and left their measurement after a
// delete), the one refused is neither.  Naming the failed one raises no
// error of its own, also for a nameless one.
TEST_F(EnvMeasurementPuts, FailedPutInAWalkLosesNothing)
{
    constexpr int kCount = 4;
    const char *names[kCount] = {"a", nullptr, "c", "d"};  // a nameless one is named by its id
    for (const int32_t mode : {kUpdate, kDelete}) {
        for (int failAt = 1; failAt <= kCount; ++failAt) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << ", put " << failAt << " fails");
            PutStore::reset();
            // Two measurements of two submatrices each, fresh for every case.
            InstElem *first = measurement(10 * failAt + mode, "first");
            InstElem *second = measurement(10 * failAt + mode + 1, "second");
            std::vector<std::pair<InstElem *, SubMat *>> placed;
            for (int i = 0; i < kCount; ++i) {
                InstElem *owner = i < 2 ? first : second;
                placed.emplace_back(owner, submatrix(owner, static_cast<uint32_t>(100 * failAt + i), names[i]));
            }
            PutStore::failPutAt = failAt;
            TraceCapture trace;
            ERR_SetLogErrors(3);

            ERR_Reset();
            EXPECT_FALSE(ENV_PutSubMats(environment_, measurements_, mode));
            ERR_SetLogErrors(0);
            EXPECT_EQ(PutStore::puts, kCount) << "the walk goes on after a failure";
            EXPECT_NE(ERR_GetLast(), AO_NO_NAME) << "naming the failure raises no error of its own";
            const char *name = names[failAt - 1];
            const std::string named = std::string("Submatrix ") + (name ? name : "") + " with Id " +
                                      std::to_string(100 * failAt + failAt - 1) + " of measurement instance with Id " +
                                      std::to_string(10 * failAt + mode + (failAt > 2 ? 1 : 0)) + " not written";
            EXPECT_EQ(trace.count(named), 1) << trace.text();
            for (const auto &[owner, submatrix] : placed) {
                const bool inStore = PutStore::was_written(submatrix);
                EXPECT_EQ(inStore, submatrix != placed[failAt - 1].second);
                EXPECT_EQ(own_stored(submatrix), inStore);
                EXPECT_EQ(has_submatrix(owner, submatrix), mode != kDelete || !inStore);
            }
            // Out of the walk of the next case.
            for (InstElem *owner : {first, second})
                ASSERT_TRUE(AE_RemoveInstElem(measurements_, owner));
        }
    }
}

}  // namespace

}  // namespace env_measurement_puts_test
