// Local columns against the root object's memory budget: what a column needs
// and holds, the order of last use, making room, the count rule, clearing,
// and the state changes that take a column out of the budget.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "model/services/asamc.h"
#include "measurement/columns.h"
#include "instances/inst_elem.h"
#include "foundation/values/sequence_record.h"
#include "ivrel_appl_elem.h"
#include "ivrel_asamc.h"
#include "ivrel_collection.h"
#include "ivrel_datatypes.h"
#include "ivrel_driver.h"
#include "ivrel_env.h"
#include "ivrel_environment.h"
#include "ivrel_error_codes.h"
#include "ivrel_inst_elem.h"
#include "ivrel_local_column.h"
#include "ivrel_sequence.h"
#include "ivrel_service.h"
#include "ivrel_submatrix.h"
#include "ivrel_thread.h"
#include "ivrel_variable.h"
#include "support/test_support.h"

namespace local_column_budget_test {

namespace {

using namespace ivtest;

// 131,072 values of 8 bytes make 1,048,576 bytes held. The need of the same column is larger,
// because each value also counts 2 bytes for its flag: 1,310,720 bytes, or 1.25 MiB.
constexpr int32_t kMegabyteOfDoubles = 131072;  // 1 MiB of DT_DOUBLE values
constexpr int64_t kMegabyte = 1048576;

// Gives each case a root with a budget of 10 MiB and builders for columns that have a count but no
// values, so megabytes can be accounted for without being allocated. The list runs from
// oldestListed through newerListed, and the cases compare it with the root's running total.
class ColumnMemoryBudget : public KernelTest {
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        root_ = AC_Create(nullptr);
        ASSERT_NE(root_, nullptr);
        // The variable is in MiB: "10" gives the 10,485,760 bytes that the trace messages below
        // report as available.
        ASSERT_TRUE(AC_SetSysVarValue(root_, "MAX_LC_MEMORY", "10"));
        ERR_Reset();
    }
    void TearDown() override
    {
        // The listed columns hold their services, which hold the root.
        while (root_->oldestListed)
            AC_RemoveLoadedLocalColumn(root_, root_->oldestListed);
        // The list was emptied first, so these are the test's own references. They go before the
        // root is deleted, since a column holds its service and the service holds the root.
        for (LocalColumn *column : made_)
            releaseRef(column);
        AC_Delete(root_);
        SysDestroyEnv();
        DetachObjects(nullptr);
        SetDebugLevel(0);
    }

    // A DT_DOUBLE column of the count without values (its memory counts by
    // the count), of its own service of the root unless one is given; the
    // test keeps one reference until it ends.
    LocalColumn *column(const char *name, int32_t count, Service *service = nullptr)
    {
        LocalColumn *made = LC_Create(name, DT_DOUBLE, count, nullptr);
        // LC_SetService keeps the reference it is given. A fresh service passes on the one from
        // its creation, but a caller's service needs an extra one, or the caller's own release
        // would come too late.
        if (service)
            increaseRef(service);
        LC_SetService(made, service ? service : SRV_Create("S", root_));
        DetachObject(made);
        made_.push_back(made);
        return made;
    }
    // The same, loaded and listed; loadable unless said otherwise.
    LocalColumn *loaded(const char *name, int32_t count, bool loadable = true, Service *service = nullptr)
    {
        LocalColumn *made = column(name, count, service);
        // Loadable decides whether the budget may unload the column later, so it is settled before
        // the column is marked loaded and enters the list.
        LC_SetLoadable(made, loadable ? 1 : 0);
        // Marking a column loaded is what registers it with the root of its service, provided the
        // budget is on. With the budget off the column ends up loaded but unlisted, which some
        // cases use on purpose.
        EXPECT_TRUE(LC_SetLoaded(made, 1));
        DetachObject(made);
        return made;
    }

    // The listed columns' names, oldest first.
    std::vector<std::string> listed() const
    {
        std::vector<std::string> names;
        for (LocalColumn *c = root_->oldestListed; c; c = c->newerListed)
            names.emplace_back(c->name);
        return names;
    }
    // What the listed columns hold now, summed afresh.
    int64_t truth() const
    {
        int64_t sum = 0;
        for (LocalColumn *c = root_->oldestListed; c; c = c->newerListed)
            sum += LC_GetUsedMemory(c);
        return sum;
    }
    // The list and the collection that holds the references agree.
    void expect_list_whole() const
    {
        // Three views of one state have to match: the counter against a walk of the links, the
        // collection's size against the counter, and the running total against the sum of the
        // columns. The collection may not exist until something was listed, hence the zero.
        EXPECT_EQ(root_->listedCount, static_cast<int32_t>(listed().size()));
        EXPECT_EQ(root_->loadedColumns ? COL_GetCount(root_->loadedColumns) : 0, root_->listedCount);
        EXPECT_EQ(root_->memoryInUse, truth());
    }

    AsamC *root_ = nullptr;
    std::vector<LocalColumn *> made_;
};

// ---- what a column needs and holds -------------------------------------------------------------

TEST_F(ColumnMemoryBudget, RequiredMemoryCountsEachValueAndItsFlag)
{
    // The need is max(count, 1) × (value size + 2). Five DT_LONG give 5 × (4 + 2) = 30, and an
    // empty DT_DOUBLE column still needs 10. Types of variable length take their size from the
    // service: ten strings at MAXSTRLEN 100 need 10 × 102 = 1020, and at the default of 254 they
    // need 2560.
    struct Case {
        DataType type;
        int32_t count;
        bool service;
        const char *key;        // service information key read, or none
        const char *keyBefore;  // its value before, or none
        int64_t required;
    } cases[] = {
        {DT_DOUBLE, 1000, false, nullptr, nullptr, 10000}, {DT_DOUBLE, 0, false, nullptr, nullptr, 10},
        {DT_LONG, 5, true, nullptr, nullptr, 30},          {DT_SHORT, 3, false, nullptr, nullptr, 12},
        {DT_STRING, 10, true, "MAXSTRLEN", nullptr, 2560}, {DT_STRING, 10, true, "MAXSTRLEN", "100", 1020},
        {DT_STRING, 10, false, nullptr, nullptr, 2560},    {DT_DATE, 3, false, nullptr, nullptr, 78},
        {DT_DATE, 1, true, "MAXDATELEN", nullptr, 26},     {DT_BYTESTR, 2, true, "MAXBYTESTRLEN", nullptr, 512},
        {DT_BLOB, 1, true, "MAXBLOBLEN", "1000", 1002},    {DT_BLOB, 0, true, "MAXBLOBLEN", nullptr, 256},
    };
    for (const Case &c : cases) {
        const std::string what = std::string(DataTypeToName(c.type)) + " x" + std::to_string(c.count);
        LocalColumn *made = LC_Create("c", c.type, c.count, nullptr);
        Service *service = c.service ? SRV_Create("S", root_) : nullptr;
        if (c.keyBefore)
            SRV_SetInfo(service, c.key, c.keyBefore);
        if (service) {
            // The column takes one reference with LC_SetService, and the test keeps another so
            // that it can still read the key back after the calculation.
            increaseRef(service);
            LC_SetService(made, service);
        }
        ERR_Reset();
        EXPECT_EQ(LC_GetRequiredMemory(made), c.required) << what;
        EXPECT_FALSE(ERR_isOccured()) << what;
        // Calculating the need has a side effect: a length key the service lacks is written to it,
        // "24" for dates and "254" for the other types. A key that was already set must come back
        // unchanged.
        if (c.key) {  // a missing key is given to the service with its default
            const char *expected = c.keyBefore ? c.keyBefore : c.type == DT_DATE ? "24" : "254";
            EXPECT_EQ(take(SRV_GetInfo(service, c.key)).value_or("<none>"), expected) << what;
        }
        releaseRef(service);
        DetachObject(made);
        LC_Delete(made);
    }
}

TEST_F(ColumnMemoryBudget, MemoryIsCountedInSixtyFourBitsAndCached)
{
    // 300,000,000 doubles (a count without values): beyond 2 GiB either way.
    LocalColumn *huge = LC_Create("huge", DT_DOUBLE, 300000000, nullptr);
    // Needed are 10 bytes a value and held are 8. Both 3,000,000,000 and 2,400,000,000 exceed the
    // largest signed 32-bit number, 2,147,483,647, so a 32-bit step anywhere in the calculation
    // would show here.
    EXPECT_EQ(LC_GetRequiredMemory(huge), INT64_C(3000000000));
    EXPECT_EQ(LC_GetUsedMemory(huge), INT64_C(2400000000));
    // Listed, the root counts it whole.
    LC_SetService(huge, SRV_Create("S", root_));
    // The fixture's 10 MiB are far too small for this column; 8192 MiB leave room for it and are
    // themselves beyond 32 bits when expressed in bytes.
    ASSERT_TRUE(AC_SetSysVarValue(root_, "MAX_LC_MEMORY", "8192"));
    LC_SetLoadable(huge, 1);
    LC_SetLoaded(huge, 1);
    EXPECT_EQ(root_->memoryInUse, INT64_C(2400000000));
    LC_UnLoad(huge);
    EXPECT_EQ(root_->memoryInUse, 0);

    // The caches answer until the values change.
    LocalColumn *small = LC_Create("s", DT_LONG, 4, nullptr);
    EXPECT_EQ(LC_GetRequiredMemory(small), 24);
    // A planted figure that no calculation would give shows that the second call answers from the
    // cache. Writing six values must then discard it: 6 × (4 + 2) = 36 needed and 6 × 4 = 24 held.
    small->requiredMemory = 7;
    EXPECT_EQ(LC_GetRequiredMemory(small), 7);
    const int32_t values[6] = {};
    LC_SetValue(small, 6, values);
    EXPECT_EQ(LC_GetRequiredMemory(small), 36);
    EXPECT_EQ(LC_GetUsedMemory(small), 24);

    // No raw sequence: AO_NO_SEQUENCE with the name.
    Sequence *raw = small->rawValues;
    small->rawValues = nullptr;
    // Zero means "not calculated yet". With a figure left in the caches the routines would answer
    // from them and never reach the missing sequence.
    small->requiredMemory = small->usedMemory = 0;
    ERR_Reset();
    EXPECT_EQ(LC_GetRequiredMemory(small), 0);
    EXPECT_EQ(last_report(), (Reported{AO_NO_SEQUENCE, "s"}));
    ERR_Reset();
    EXPECT_EQ(LC_GetUsedMemory(small), 0);
    EXPECT_EQ(last_report(), (Reported{AO_NO_SEQUENCE, "s"}));
    // The sequence goes back before the column is deleted, so that it is released together with
    // its column.
    small->rawValues = raw;
    DetachObjects(nullptr);
    LC_Delete(small);
    LC_Delete(huge);

    expect_failing_calls({
        failing_call(
            "required, missing", [] { return LC_GetRequiredMemory(nullptr); }, 0, AO_NO_OBJECT, "local column"),
        failing_call(
            "used, missing", [] { return LC_GetUsedMemory(nullptr); }, 0, AO_NO_OBJECT, "local column"),
        failing_call(
            "required, other kind", [&] { return LC_GetRequiredMemory(reinterpret_cast<LocalColumn *>(root_)); }, 0,
            AO_WRONG_OBJECT, "expected: LC, input: 1003"),
    });
}

// The comparison is the plain difference of the two stamps, negative when the first column was
// used earlier. A missing or wrong argument answers -999, and the report text tells which of the
// two arguments was at fault.
TEST_F(ColumnMemoryBudget, TimestampsCompareByLastUse)
{
    LocalColumn *older = loaded("a", 1);
    LocalColumn *newer = loaded("b", 1);
    EXPECT_LT(LC_CompareTimestamp(older, newer), 0);
    EXPECT_EQ(LC_CompareTimestamp(older, newer), older->timestamp - newer->timestamp);
    EXPECT_EQ(LC_CompareTimestamp(newer, newer), 0);
    // A use makes the older the newest.
    ivrel::lc_updatetimestamp(older);
    EXPECT_GT(LC_CompareTimestamp(older, newer), 0);
    EXPECT_EQ(listed(), (std::vector<std::string>{"b", "a"}));

    auto *other = reinterpret_cast<LocalColumn *>(root_);
    expect_failing_calls({
        failing_call(
            "first missing", [&] { return LC_CompareTimestamp(nullptr, newer); }, -999, AO_NO_OBJECT, "LocalColumn"),
        failing_call(
            "second missing", [&] { return LC_CompareTimestamp(older, nullptr); }, -999, AO_NO_OBJECT,
            "LocalColumn (CMP)"),
        failing_call(
            "first other kind", [&] { return LC_CompareTimestamp(other, newer); }, -999, AO_WRONG_OBJECT,
            "Expected: LC, input: 1003"),
        failing_call(
            "second other kind", [&] { return LC_CompareTimestamp(older, other); }, -999, AO_WRONG_OBJECT,
            "Expected: LC (cmp), input: 1003"),
    });
}

// ---- making room -------------------------------------------------------------------------------

TEST_F(ColumnMemoryBudget, CheckUnloadsTheLeastRecentlyUsedUntilTheNeedFits)
{
    // Nine columns of 1 MiB in a budget of 10 MiB; "c0" was used last.
    std::vector<LocalColumn *> columns;
    for (int i = 0; i < 9; ++i)
        columns.push_back(loaded(("c" + std::to_string(i)).c_str(), kMegabyteOfDoubles));
    // This makes c0 the most recently used, so the order becomes c1 to c8, then c0. Going by order
    // of creation instead of last use would wrongly unload c0.
    ivrel::lc_updatetimestamp(columns[0]);
    ASSERT_EQ(root_->memoryInUse, 9 * kMegabyte);
    // A column that needs 2 MiB (10 bytes a value): two columns must go.
    LocalColumn *coming = column("new", 209716);
    ERR_Reset();
    EXPECT_TRUE(AC_CheckLocalColumnMemory(root_, coming));
    EXPECT_FALSE(ERR_isOccured());
    EXPECT_EQ(listed(), (std::vector<std::string>{"c3", "c4", "c5", "c6", "c7", "c8", "c0"}));
    // Unloading drops the values and the stamp but keeps the raw count, from which the driver
    // later knows how much to load again.
    for (LocalColumn *gone : {columns[1], columns[2]}) {
        EXPECT_FALSE(LC_IsLoaded(gone)) << gone->name;
        EXPECT_EQ(gone->timestamp, 0) << gone->name;
        EXPECT_EQ(LC_GetRawCount(gone), kMegabyteOfDoubles) << gone->name;
    }
    EXPECT_EQ(root_->memoryInUse, 7 * kMegabyte);
    expect_list_whole();
    // The need fits now: nothing more goes.
    EXPECT_TRUE(AC_CheckLocalColumnMemory(root_, coming));
    EXPECT_EQ(root_->listedCount, 7);
}

// A need equal to the budget counts as too big: 1,048,576 doubles at 10 bytes are exactly
// 10,485,760. The refusal comes before any unloading, since emptying the whole list could not
// help, and the listed columns stay as they were.
TEST_F(ColumnMemoryBudget, NeedOfTheWholeBudgetIsRefusedWithoutUnloading)
{
    loaded("a", kMegabyteOfDoubles);
    loaded("b", kMegabyteOfDoubles);
    DebugLevel level(11);
    TraceCapture trace;
    for (int32_t count : {1048576, 2000000}) {  // exactly the budget, and more
        LocalColumn *big = column("big", count);
        ERR_Reset();
        EXPECT_FALSE(AC_CheckLocalColumnMemory(root_, big)) << count;
        EXPECT_EQ(ERR_GetLast(), AO_NO_MEMORY) << count;
        EXPECT_EQ(listed(), (std::vector<std::string>{"a", "b"})) << count;
    }
    EXPECT_EQ(trace.count("The reuired memory is to big, unable to load the values.\n"), 2);
    // Only the first of the two needs equals the budget; the second one is 20,000,000 bytes, so
    // this line appears once while the refusal appears twice.
    EXPECT_EQ(trace.count("The required memory is 10485760.\n"), 1);
}

// A column that cannot be unloaded is stamped anew, so the next pass meets a different oldest one.
// Over three columns the passes touch a, b, c and a again, which leaves b, c, a. The limit on
// passes ends the search, and the check still answers true although the memory stays over budget.
TEST_F(ColumnMemoryBudget, ColumnsThatCannotBeUnloadedAreRestampedAndThePassesEnd)
{
    // 12 MiB in a budget of 10 MiB, none of it loadable.
    loaded("a", 4 * kMegabyteOfDoubles, false);
    loaded("b", 4 * kMegabyteOfDoubles, false);
    loaded("c", 4 * kMegabyteOfDoubles, false);
    LocalColumn *coming = column("new", 1000);
    DebugLevel level(11);
    TraceCapture trace;
    EXPECT_TRUE(AC_CheckLocalColumnMemory(root_, coming));
    // One pass more than there are columns, each restamping the oldest.
    EXPECT_EQ(trace.count("Info:\tUnable to unload local column "), 4);
    EXPECT_EQ(trace.count("Info:\tUnable to unload local column a.\n\t\tUsed memory 12582912 availabe memory "
                          "10485760, needs memory 10000\n"),
              2);
    EXPECT_EQ(listed(), (std::vector<std::string>{"b", "c", "a"}));
    EXPECT_EQ(root_->memoryInUse, 12 * kMegabyte);
    expect_list_whole();
}

// Besides the memory there is a limit on the number of listed columns. Six exceed the maximum of
// 4, so 2 are unloaded, counted from the oldest. c0 is not loadable and is passed over in its
// place, so c1 and c2 go.
TEST_F(ColumnMemoryBudget, CountRuleUnloadsTheOldestLoadableColumns)
{
    root_->maxLoadedColumns = 4;
    root_->columnsToFree = 2;
    LocalColumn *fixed = loaded("c0", 10, false);
    std::vector<LocalColumn *> columns{fixed};
    for (int i = 1; i < 6; ++i)
        columns.push_back(loaded(("c" + std::to_string(i)).c_str(), 10));
    DebugLevel level(11);
    TraceCapture trace;
    // The coming column is not loaded and therefore not listed, so it does not count towards the
    // six.
    EXPECT_TRUE(AC_CheckLocalColumnMemory(root_, column("new", 10)));
    EXPECT_EQ(listed(), (std::vector<std::string>{"c0", "c3", "c4", "c5"}));
    EXPECT_FALSE(LC_IsLoaded(columns[1]));
    EXPECT_FALSE(LC_IsLoaded(columns[2]));
    // The traced numbers are the count before and after: 6 listed, then 4 once the two columns
    // have left.
    EXPECT_EQ(trace.count("The number of localcolumn (6) exceeds the maximum (4).\n"), 1);
    EXPECT_EQ(trace.count("Info:\tTry to unload local column c1 with Id 0.\n"), 1);
    EXPECT_EQ(trace.count("The number of localcolumn (4) after unloading the columns.\n"), 1);
    expect_list_whole();
    // Within the limit the rule rests.
    EXPECT_TRUE(AC_CheckLocalColumnMemory(root_, column("next", 10)));
    EXPECT_EQ(root_->listedCount, 4);
}

TEST_F(ColumnMemoryBudget, NeedOfNothingGoesAheadAndTheBudgetOffAnswersTrue)
{
    // 8 MiB and 4 MiB together exceed the 10 MiB budget. An empty submatrix needs nothing, so the
    // check must answer true without making up for the excess that already exists.
    loaded("a", 8 * kMegabyteOfDoubles);
    loaded("b", 4 * kMegabyteOfDoubles);  // over the budget already
    SubMat *empty = SM_Create(1, 0, "empty");
    ERR_Reset();
    EXPECT_TRUE(AC_CheckLocalColumnMemory(root_, empty));
    EXPECT_FALSE(ERR_isOccured());
    EXPECT_EQ(root_->listedCount, 2);

    // "0" switches the budget off. The need of 131,072,000 bytes that follows would otherwise be
    // refused outright, but now it is not weighed at all and the listed columns stay.
    ASSERT_TRUE(AC_SetSysVarValue(root_, "MAX_LC_MEMORY", "0"));
    LocalColumn *big = column("big", 100 * kMegabyteOfDoubles);
    EXPECT_TRUE(AC_CheckLocalColumnMemory(root_, big));
    EXPECT_EQ(root_->listedCount, 2);
    EXPECT_EQ(AC_GetTimestamp(root_), 1);
    // Nothing enters the list while the budget is off; what is listed can
    // still leave, giving back what was counted.
    LocalColumn *unlisted = column("unlisted", 10);
    LC_SetLoaded(unlisted, 1);
    EXPECT_EQ(root_->listedCount, 2);
    // Removal does not depend on the budget being on. The oldest column gives back its 8 MiB, and
    // the 4 MiB of the other remain counted.
    EXPECT_TRUE(AC_RemoveLoadedLocalColumn(root_, root_->oldestListed));
    EXPECT_EQ(root_->memoryInUse, 4 * kMegabyte);
    DetachObjects(nullptr);
    SM_Delete(empty);
}

TEST_F(ColumnMemoryBudget, CheckReportsMissingAndWrongObjects)
{
    // A sequence serves as the wrong kind for both arguments: it is not a root, and it is not one
    // of the three kinds whose need can be checked, which are instance, submatrix and column.
    Sequence *sequence = SEQ_Create(DT_LONG, 0, nullptr, nullptr, 10);
    LocalColumn *some = column("c", 1);
    auto *notRoot = reinterpret_cast<AsamC *>(sequence);
    expect_failing_calls({
        failing_call(
            "root missing", [&] { return AC_CheckLocalColumnMemory(nullptr, some); }, FALSE, AO_NO_OBJECT, "AsamC"),
        failing_call(
            "root other kind", [&] { return AC_CheckLocalColumnMemory(notRoot, some); }, FALSE, AO_WRONG_OBJECT,
            "expected: AC, input: 1017"),
        failing_call(
            "object missing", [&] { return AC_CheckLocalColumnMemory(root_, nullptr); }, FALSE, AO_NO_OBJECT,
            "Any object"),
        failing_call(
            "object other kind", [&] { return AC_CheckLocalColumnMemory(root_, sequence); }, FALSE, AO_WRONG_OBJECT,
            "expected: IE, SM or LC, input: 1017"),
        failing_call(
            "clear, root missing", [] { return AC_ClearLocalColumnMemory(nullptr); }, FALSE, AO_NO_OBJECT, "AsamC"),
    });
    releaseRef(sequence);
}

// ---- every way out of the list gives back what was counted -------------------------------------

TEST_F(ColumnMemoryBudget, EveryWayOutOfTheListGivesBackWhatWasCounted)
{
    struct Case {
        const char *what;
        void (*leave)(LocalColumn *column);
    } cases[] = {
        {"unloaded", [](LocalColumn *c) { EXPECT_TRUE(LC_UnLoad(c)); }},
        {"loaded mark cleared", [](LocalColumn *c) { EXPECT_TRUE(LC_SetLoaded(c, 0)); }},
        {"marked changed", [](LocalColumn *c) { EXPECT_TRUE(LC_SetChanged(c)); }},
        {"loaded mark cleared after its service went",
         [](LocalColumn *c) {
             // Without the service the column can no longer reach the root through it. It must
             // still leave the right list and give back its memory, for which its own listedIn
             // link remains.
             LC_SetService(c, nullptr);
             EXPECT_TRUE(LC_SetLoaded(c, 0));
         }},
        {"unloaded after its service went",
         [](LocalColumn *c) {
             LC_SetService(c, nullptr);
             EXPECT_TRUE(LC_UnLoad(c));
         }},
        {"expanded values, then raw values unloaded",
         [](LocalColumn *c) {
             // Expanded values are given up first, one kind per call. After the first unload the
             // column is still loaded and listed, and only the second call drops the raw values
             // and takes it off the list.
             c->expandedValues = SEQ_Create(DT_DOUBLE, 3, nullptr, nullptr, 10);
             EXPECT_TRUE(LC_UnLoad(c));  // only the expanded values go
             EXPECT_TRUE(LC_IsLoaded(c));
             EXPECT_NE(c->listedIn, nullptr);
             EXPECT_TRUE(LC_UnLoad(c));
         }},
        {"cleared", [](LocalColumn *c) { EXPECT_TRUE(AC_ClearLocalColumnMemory(c->listedIn)); }},
    };
    for (const Case &c : cases) {
        LocalColumn *before = loaded("before", 100);
        LocalColumn *leaving = loaded("leaving", 1000);
        // Values written while listed change what the column holds: the
        // root follows.
        std::vector<double> values(2000, 1.5);
        // The column was listed with 1000 values, 8000 bytes. After the write it holds 2000 × 8 =
        // 16,000, and the total must follow at once to 800 + 16,000. Giving back the old figure on
        // leaving would strand 8000 bytes.
        ASSERT_TRUE(LC_SetValue(leaving, 2000, values.data()));
        EXPECT_EQ(root_->memoryInUse, 800 + 16000) << c.what;
        loaded("after", 10);
        c.leave(leaving);
        EXPECT_EQ(leaving->listedIn, nullptr) << c.what;
        EXPECT_EQ(leaving->timestamp, 0) << c.what;
        EXPECT_FALSE(LC_IsLoaded(leaving)) << c.what;
        expect_list_whole();
        EXPECT_GE(root_->memoryInUse, 0) << c.what;
        (void)before;
        // The next row reuses the same root, so the list is emptied here. A total other than zero
        // now would mean that some amount was counted on and not counted off.
        while (root_->oldestListed)
            AC_RemoveLoadedLocalColumn(root_, root_->oldestListed);
        EXPECT_EQ(root_->memoryInUse, 0) << c.what;
    }
}

TEST_F(ColumnMemoryBudget, ColumnWithoutServiceLeavesWhileItIsHeld)
{
    // Listed directly, with no other reference than the list's.
    LocalColumn *orphan = LC_Create("orphan", DT_DOUBLE, 3 * kMegabyteOfDoubles, nullptr);
    LC_SetLoadable(orphan, 1);
    // The loaded mark is set by hand and the column is registered directly, because a column
    // without a service has no root to register with on its own.
    orphan->state |= ivrel::lc::kLoaded;
    ASSERT_TRUE(AC_AddLoadedLocalColumn(root_, orphan));
    DetachObject(orphan);
    // From here on the list's reference is the last one. Whoever takes the column off the list has
    // to hold it until unloading is done, or it would be working on a destroyed object.
    releaseRef(orphan);
    loaded("kept", 6 * kMegabyteOfDoubles);
    ASSERT_EQ(root_->memoryInUse, 9 * kMegabyte);
    // The orphan is the oldest: it leaves the list and is unloaded (and
    // destroyed once the check gives it up).
    EXPECT_TRUE(AC_CheckLocalColumnMemory(root_, column("new", 209716)));
    EXPECT_EQ(listed(), (std::vector<std::string>{"kept"}));
    EXPECT_EQ(root_->memoryInUse, 6 * kMegabyte);
    expect_list_whole();
}

TEST_F(ColumnMemoryBudget, ServiceThatLoadsBySubmatrixGivesUpWholeSubmatrices)
{
    Service *service = SRV_Create("S", root_);
    // With this key the service loads and unloads by submatrix, so both the need and what is given
    // up are reckoned for a whole submatrix instead of a single column.
    ASSERT_TRUE(SRV_SetInfo(service, "LOAD_SUBMATRIX", "yes"));
    SubMat *older = SM_Create(1, 0, "older");
    SubMat *newer = SM_Create(2, 0, "newer");
    for (const char *name : {"x", "y"}) {
        LocalColumn *c = loaded(name, 2 * kMegabyteOfDoubles, true, service);
        ASSERT_TRUE(SM_AddLocalColumn(older, c, TRUE));
    }
    LocalColumn *z = loaded("z", 4 * kMegabyteOfDoubles, true, service);
    ASSERT_TRUE(SM_AddLocalColumn(newer, z, TRUE));
    // x and y hold 2 MiB each and z holds 4 MiB. The need of z's submatrix is 524,288 × 10 =
    // 5,242,880 bytes, or 5 MiB. 8 + 5 exceeds 10, and without "older" 4 + 5 fits.
    ASSERT_EQ(root_->memoryInUse, 8 * kMegabyte);
    // A column of the newer submatrix asks for its whole submatrix's need;
    // the older submatrix goes as a whole, its memory counted off once.
    DebugLevel level(11);
    TraceCapture trace;
    EXPECT_TRUE(AC_CheckLocalColumnMemory(root_, z));
    EXPECT_EQ(trace.count("The required memory is 5242880.\n"), 1);
    // Two columns go but the submatrix is tried once. Were its 4 MiB taken off for x and again for
    // y, the total would drop to zero instead of 4 MiB.
    EXPECT_EQ(trace.count("Info:\tTry to unload submatrix older.\n"), 1);
    EXPECT_EQ(listed(), (std::vector<std::string>{"z"}));
    EXPECT_EQ(root_->memoryInUse, 4 * kMegabyte);
    expect_list_whole();
    // A submatrix's need through its own check.
    EXPECT_TRUE(AC_CheckLocalColumnMemory(root_, older));
    releaseRef(service);
    DetachObjects(nullptr);
    SM_Delete(older);
    SM_Delete(newer);
}

// Several routines register a loaded column, so the same one may arrive repeatedly. It must keep a
// single place in the list, one reference in the collection and one share of the total: 100 × 8 =
// 800 bytes.
TEST_F(ColumnMemoryBudget, ColumnIsListedOnceHoweverOftenRegistered)
{
    LocalColumn *c = loaded("c", 100);
    SubMat *submatrix = SM_Create(1, 0, "block");
    ASSERT_TRUE(SM_AddLocalColumn(submatrix, c, TRUE));
    EXPECT_TRUE(LC_SetSubMat(c, submatrix));
    EXPECT_TRUE(LC_SetSubMat(c, submatrix));
    EXPECT_TRUE(AC_AddLoadedLocalColumn(root_, c));
    EXPECT_TRUE(AC_AddLoadedLocalColumn(root_, c));
    EXPECT_TRUE(LC_SetLoaded(c, 1));
    EXPECT_EQ(root_->listedCount, 1);
    EXPECT_EQ(root_->memoryInUse, 800);
    expect_list_whole();
    DetachObjects(nullptr);
    SM_Delete(submatrix);
}

TEST_F(ColumnMemoryBudget, LoadedColumnJoiningASubmatrixMakesRoomFirst)
{
    ASSERT_TRUE(AC_SetSysVarValue(root_, "MAX_LC_MEMORY", "0"));
    // Being loaded does not imply being listed. This column missed its registration because the
    // budget was off, and switching the budget on again does not make up for it by itself.
    LocalColumn *joining = loaded("joining", kMegabyteOfDoubles);  // loaded while the budget was off
    ASSERT_EQ(joining->listedIn, nullptr);
    ASSERT_TRUE(AC_SetSysVarValue(root_, "MAX_LC_MEMORY", "10"));
    for (int i = 0; i < 9; ++i)
        loaded(("c" + std::to_string(i)).c_str(), kMegabyteOfDoubles);
    SubMat *submatrix = SM_Create(1, 0, "block");
    // Joining the submatrix registers the loaded column, and room is made beforehand. 9 MiB plus
    // its need of 1.25 MiB is over 10, so c0 goes; afterwards eight of the old columns and the new
    // one are listed.
    ASSERT_TRUE(SM_AddLocalColumn(submatrix, joining, TRUE));
    EXPECT_EQ(joining->listedIn, root_);
    EXPECT_EQ(listed().front(), "c1");  // the oldest made room
    EXPECT_LE(root_->memoryInUse, 10 * kMegabyte);
    expect_list_whole();
    DetachObjects(nullptr);
    SM_Delete(submatrix);
}

// ---- clearing and the state changes ------------------------------------------------------------

TEST_F(ColumnMemoryBudget, ClearLeavesNothingLoadedOrListed)
{
    // The root creates its collection of listed columns only when needed, so clearing has to cope
    // with its absence here and, at the end of the case, with an empty one.
    EXPECT_TRUE(AC_ClearLocalColumnMemory(root_));  // no list yet
    LocalColumn *plain = loaded("plain", 10);
    LocalColumn *fixed = loaded("fixed", 20, false);
    LocalColumn *expanded = loaded("expanded", 30);
    expanded->expandedValues = SEQ_Create(DT_DOUBLE, 30, nullptr, nullptr, 10);
    DebugLevel level(11);
    TraceCapture trace;
    EXPECT_TRUE(AC_ClearLocalColumnMemory(root_));
    EXPECT_EQ(trace.count("Clear local column memory.\n"), 1);
    EXPECT_EQ(trace.count("Unload the local column value memory of fixed.\n"), 1);
    for (LocalColumn *c : {plain, fixed, expanded}) {
        EXPECT_FALSE(LC_IsLoaded(c)) << c->name;
        EXPECT_EQ(c->listedIn, nullptr) << c->name;
        EXPECT_EQ(SEQ_GetCount(c->rawValues), c == plain ? 10 : c == fixed ? 20 : 30) << c->name;
    }
    EXPECT_EQ(root_->memoryInUse, 0);
    expect_list_whole();
    EXPECT_TRUE(AC_ClearLocalColumnMemory(root_));  // an empty list
}

TEST_F(ColumnMemoryBudget, ChangedColumnDropsItsValuesAndLeavesTheList)
{
    const double values[3] = {1, 2, 3};
    LocalColumn *c = column("c", 0);
    // Writing values marks the column loaded and registers it, with no separate call to
    // LC_SetLoaded.
    ASSERT_TRUE(LC_SetValue(c, 3, values));
    ASSERT_NE(c->listedIn, nullptr);
    EXPECT_TRUE(LC_SetChanged(c));
    EXPECT_FALSE(LC_IsLoaded(c));
    EXPECT_EQ(SEQ_GetCount(c->rawValues), 3);
    // The count of 3 stays while the values themselves are gone, so a raw count alone does not
    // prove that a column has values.
    EXPECT_FALSE(ivrel::seq::has_values(c->rawValues));
    EXPECT_EQ(c->listedIn, nullptr);
    EXPECT_EQ(c->timestamp, 0);
    EXPECT_EQ(root_->memoryInUse, 0);
    EXPECT_TRUE(LC_SetChanged(c));  // not loaded: nothing to do
    expect_failing_calls({
        failing_call(
            "changed, missing", [] { return LC_SetChanged(nullptr); }, FALSE, AO_NO_OBJECT, "Local column"),
    });
}

TEST_F(ColumnMemoryBudget, StoredMarkGoesToTheOwnInstance)
{
    LocalColumn *c = column("c", 1);
    // The column keeps no stored mark of its own here; it passes the mark to its virtual instance.
    // Without an instance there is nothing to mark, and that counts as success.
    EXPECT_TRUE(LC_SetStored(c, 1));  // no own instance
    InstElem *instance = IE_Create(nullptr);
    ASSERT_TRUE(IE_IsNew(instance));
    LC_SetVirtualInstElem(c, instance);
    EXPECT_TRUE(LC_SetStored(c, 1));
    EXPECT_TRUE(IE_IsStored(instance));
    EXPECT_TRUE(LC_SetStored(c, 0));
    EXPECT_FALSE(IE_IsStored(instance));
    // The link is cut before the test releases its instance, so the column, which lives until the
    // fixture ends, does not point to it any longer.
    LC_SetVirtualInstElem(c, nullptr);
    releaseRef(instance);
    expect_failing_calls({
        failing_call(
            "stored, missing", [] { return LC_SetStored(nullptr, 1); }, FALSE, AO_NO_OBJECT, "LocalColumn"),
    });
}

// A column outside any submatrix has no element group to attach and passes silently. Inside a
// submatrix the group is found through the measurement instance, so a submatrix without one
// reports AO_NO_INSTELEM.
TEST_F(ColumnMemoryBudget, AttachingTheElementGroupNeedsAnInstance)
{
    LocalColumn *alone = column("alone", 1);
    ERR_Reset();
    LC_AttachApplElems(alone);
    EXPECT_FALSE(ERR_isOccured());
    SubMat *submatrix = SM_Create(1, 0, "block");
    LocalColumn *member = column("member", 1);
    ASSERT_TRUE(SM_AddLocalColumn(submatrix, member, TRUE));
    ERR_Reset();
    LC_AttachApplElems(member);  // no measurement instance
    EXPECT_EQ(ERR_GetLast(), AO_NO_INSTELEM);
    ERR_Reset();
    LC_AttachApplElems(nullptr);
    EXPECT_EQ(last_report(), (Reported{AO_NO_OBJECT, "local column"}));
    DetachObjects(nullptr);
    SM_Delete(submatrix);
}

}  // namespace

// ---- loading through the driver within the budget ----------------------------------------------

namespace {

// The driver double: its GetObject fills a column with as many doubles as
// its raw count says, unless told to leave it empty.
struct ColumnStore {
    // The driver calls a plain function without a fixture, so the counter and the switch are
    // static. They outlive a case, which is why SetUp resets both.
    static inline int gets = 0;
    static inline bool leaveEmpty = false;

    static ivbool get(Environment *, void *object)
    {
        ++gets;
        // Refusing other kinds makes a load that asks for a whole submatrix or instance fail
        // visibly instead of seeming to succeed.
        if (getObjType(object) != OBJ_LOCALCOLUMN)
            return FALSE;
        auto *column = static_cast<LocalColumn *>(object);
        // Success without values is the situation in which a column with generation parameters has
        // to produce its raw values itself.
        if (leaveEmpty)
            return TRUE;
        std::vector<double> values(static_cast<size_t>(LC_GetRawCount(column)), 2.5);
        return LC_SetValue(column, static_cast<int32_t>(values.size()), values.data());
    }
};

const DriverTable kColumnStore = {"columns", {}, nullptr, nullptr, ColumnStore::get, nullptr, nullptr, nullptr};

// Adds what a load needs to find its driver: the column's submatrix leads to the measurement, that
// to its element, and the element to the environment and the driver. The root and its budget come
// from the base fixture.
class ColumnLoading : public ColumnMemoryBudget {
protected:
    void SetUp() override
    {
        ColumnMemoryBudget::SetUp();
        ColumnStore::gets = 0;
        ColumnStore::leaveEmpty = false;
        service_ = SRV_Create("S", root_);
        environment_ = ENV_Create("store", service_);
        element_ = AE_Create("Measurement", nullptr);
        AE_SetEnvironment(element_, environment_);
        driver_ = DRV_Create(&kColumnStore);
        ASSERT_NE(driver_, nullptr);
        AE_SetDriver(element_, driver_);
        measurement_ = IE_Create(element_);
        submatrix_ = SM_Create(1, 0, "block");
        SM_SetInstElem(submatrix_, measurement_);
        // Creating these objects leaves them attached to this thread. They are detached so that
        // the references kept in the members are what holds them during the case.
        DetachObjects(nullptr);
        ERR_Reset();
    }
    void TearDown() override
    {
        // Taken down from the user to the used: the submatrix before its measurement, and the
        // element lets go of the driver and the environment before the test releases them. The
        // base fixture runs last, because the service still needs the root.
        DetachObjects(nullptr);
        SM_Delete(submatrix_);
        releaseRef(measurement_);
        AE_SetDriver(element_, nullptr);
        releaseRef(driver_);
        AE_SetEnvironment(element_, nullptr);
        releaseRef(element_);
        releaseRef(environment_);
        releaseRef(service_);
        ColumnMemoryBudget::TearDown();
    }

    // A loadable column of the submatrix, not loaded, of the count.
    LocalColumn *stored(const char *name, int32_t count)
    {
        // The raw count is set but the loaded mark is not, so the driver double knows how many
        // values to deliver when the column is loaded.
        LocalColumn *c = column(name, count, service_);
        LC_SetLoadable(c, 1);
        EXPECT_TRUE(SM_AddLocalColumn(submatrix_, c, TRUE));
        DetachObjects(nullptr);
        return c;
    }

    Service *service_ = nullptr;
    Environment *environment_ = nullptr;
    ApplElem *element_ = nullptr;
    Driver *driver_ = nullptr;
    InstElem *measurement_ = nullptr;
    SubMat *submatrix_ = nullptr;
};

TEST_F(ColumnLoading, LoadMakesRoomThenAsksTheDriver)
{
    // Nine columns hold 9 MiB. With the 1.25 MiB needed that is over 10, so c0 alone has to go;
    // the loaded column then holds 1 MiB and brings the total back to 9 MiB.
    for (int i = 0; i < 9; ++i)
        loaded(("c" + std::to_string(i)).c_str(), kMegabyteOfDoubles);
    LocalColumn *c = stored("coming", kMegabyteOfDoubles);  // needs 1.25 MiB
    EXPECT_TRUE(LC_Load(c));
    EXPECT_EQ(ColumnStore::gets, 1);
    EXPECT_TRUE(LC_IsLoaded(c));
    // The loading mark exists only during the load. If it stayed set, the column would look as if
    // a load were still under way.
    EXPECT_EQ(c->state & ivrel::lc::kLoading, 0u);
    // The oldest column went; the new one is the newest listed.
    EXPECT_EQ(listed().front(), "c1");
    EXPECT_EQ(listed().back(), "coming");
    EXPECT_EQ(root_->memoryInUse, 9 * kMegabyte);
    expect_list_whole();
    // Loaded already: true at once, neither asked nor restamped.
    const int32_t stamp = c->timestamp;
    EXPECT_TRUE(LC_Load(c));
    EXPECT_EQ(ColumnStore::gets, 1);
    EXPECT_EQ(c->timestamp, stamp);
}

TEST_F(ColumnLoading, LoadTheBudgetRefusesFailsWithoutTheDriver)
{
    LocalColumn *kept = loaded("kept", 10);
    LocalColumn *c = stored("big", 1048576);  // needs the whole budget
    // The budget is asked before the driver. On refusal the driver is not called, the loading mark
    // is taken back and the columns already listed keep their values.
    EXPECT_FALSE(LC_Load(c));
    EXPECT_EQ(ERR_GetLast(), AO_NO_MEMORY);
    EXPECT_EQ(ColumnStore::gets, 0);
    EXPECT_FALSE(LC_IsLoaded(c));
    EXPECT_EQ(c->state & ivrel::lc::kLoading, 0u);
    EXPECT_TRUE(LC_IsLoaded(kept));
    EXPECT_EQ(listed(), (std::vector<std::string>{"kept"}));
}

// Start and step are stored as doubles and must turn into raw values of the column's own type. A
// step of 0.5 becomes 0 in the integer types, while a type without a numeric conversion makes the
// whole load fail.
TEST_F(ColumnLoading, GenerationParametersBecomeRawValuesOfTheColumnsType)
{
    ColumnStore::leaveEmpty = true;
    const double startAndStep[2] = {1500.0, 0.5};
    struct Case {
        DataType type;
        bool loads;
        std::vector<double> raw;  // as doubles
    } cases[] = {
        {DT_LONG, true, {1500, 0}},     {DT_SHORT, true, {1500, 0}}, {DT_FLOAT, true, {1500, 0.5}},
        {DT_DOUBLE, true, {1500, 0.5}}, {DT_STRING, false, {}},
    };
    for (const Case &k : cases) {
        const std::string what = DataTypeToName(k.type);
        LocalColumn *c = LC_Create("implicit", k.type, 4, nullptr);
        increaseRef(service_);
        LC_SetService(c, service_);
        LC_SetLoadable(c, 1);
        ASSERT_TRUE(SM_AddLocalColumn(submatrix_, c, TRUE));
        c->parameters = SEQ_Create(DT_DOUBLE, 2, startAndStep, nullptr, 10);
        c->sequenceRepresentation = 2;  // implicit linear
        // The raw sequence is emptied and loses its type, so the type found after the load can
        // only have been set by the conversion.
        SEQ_SetValue(c->rawValues, 0, nullptr);
        SEQ_SetDataType(c->rawValues, DT_UNKNOWN);
        DetachObjects(nullptr);
        ERR_Reset();
        EXPECT_EQ(LC_Load(c), k.loads ? TRUE : FALSE) << what;
        EXPECT_EQ(LC_IsLoaded(c), k.loads ? TRUE : FALSE) << what;
        if (k.loads) {
            EXPECT_EQ(SEQ_GetDataType(c->rawValues), k.type) << what;
            std::vector<double> raw;
            for (int32_t i = 0; i < SEQ_GetCount(c->rawValues); ++i) {
                const void *v = SEQ_GetElement(c->rawValues, i);
                raw.push_back(k.type == DT_LONG    ? *static_cast<const int32_t *>(v)
                              : k.type == DT_SHORT ? *static_cast<const int16_t *>(v)
                              : k.type == DT_FLOAT ? *static_cast<const float *>(v)
                                                   : *static_cast<const double *>(v));
            }
            // The raw values are the two parameters, start and step, not the four values they
            // stand for in the implicit representation.
            EXPECT_EQ(raw, k.raw) << what;
            EXPECT_EQ(c->listedIn, root_) << what << ": registered with the budget";
        } else {
            EXPECT_EQ(ERR_GetLast(), AO_IMPLEMENTATION_PROBLEM) << what;
            EXPECT_EQ(last_parameter(), "Unable to convert generation parameters to datatype DT_STRING") << what;
            // A failed conversion must not leave a half-loaded column behind: it is neither marked
            // loaded nor listed, and the total stays equal to what the list holds.
            EXPECT_EQ(c->listedIn, nullptr) << what;
        }
        EXPECT_EQ(root_->memoryInUse, truth()) << what;
        DetachObjects(nullptr);
        // Clearing the mark takes the column off the list along with the list's reference, so that
        // LC_Delete afterwards can end it before the next type is tried.
        LC_SetLoaded(c, 0);
        DetachObjects(nullptr);
        LC_Delete(c);
    }
}

// A column whose values are to come from generation parameters and that has
// no data type of its own asks its measurement quantity's "datatype", linking
// the column first; a column nothing links to a quantity loads without raw
// values.
TEST_F(ColumnLoading, AColumnWithoutDataTypeIsLinkedBeforeItsQuantityIsAsked)
{
    ColumnStore::leaveEmpty = true;
    const double startAndStep[2] = {1.0, 1.0};
    LocalColumn *c = LC_Create("untyped", DT_UNKNOWN, 4, nullptr);
    increaseRef(service_);
    LC_SetService(c, service_);
    LC_SetLoadable(c, 1);
    ASSERT_TRUE(SM_AddLocalColumn(submatrix_, c, TRUE));
    c->parameters = SEQ_Create(DT_DOUBLE, 2, startAndStep, nullptr, 10);
    c->sequenceRepresentation = 2;  // implicit linear
    SEQ_SetValue(c->rawValues, 0, nullptr);
    SEQ_SetDataType(c->rawValues, DT_UNKNOWN);
    // The starting state is checked first; otherwise a column linked earlier would satisfy the
    // expectation after the load without proving anything.
    ASSERT_EQ(c->state & ivrel::lc::kLinked, 0u);
    DetachObjects(nullptr);
    EXPECT_TRUE(LC_Load(c));
    EXPECT_NE(c->state & ivrel::lc::kLinked, 0u) << "linked before the quantity was asked";
    // With no type known there is nothing to convert the parameters to. The load still succeeds,
    // unlike for DT_STRING above, where a type is known but does not suit.
    EXPECT_EQ(SEQ_GetCount(c->rawValues), 0) << "no data type: no raw values";
    EXPECT_EQ(root_->memoryInUse, truth());
    DetachObjects(nullptr);
    LC_SetLoaded(c, 0);
    DetachObjects(nullptr);
    LC_Delete(c);
}

TEST_F(ColumnLoading, NeedsOfInstancesAndSubmatricesTakeTheDriverFactor)
{
    // The factor multiplies the need of instances and submatrices when room is made, but
    // IE_GetRequiredMemory itself answers without it.
    ASSERT_TRUE(SRV_SetInfo(service_, "DRIVER_FACTOR", "3"));
    stored("x", 1000);  // 10,000 bytes
    stored("y", 1000);
    DebugLevel level(11);
    TraceCapture trace;
    // A measurement whose element has no base element asks for nothing.
    ERR_Reset();
    // The need cannot be determined and counts as 0, so the check lets the measurement through
    // although an error stays recorded.
    EXPECT_TRUE(AC_CheckLocalColumnMemory(root_, measurement_));
    EXPECT_EQ(ERR_GetLast(), AO_NO_BASEELEM);
    EXPECT_EQ(trace.count("The required memory is 0.\n"), 1);
    // With its submatrices: their sum, three times.
    measurement_->subMats = COL_Create("smObj");
    COL_AppendObject(measurement_->subMats, submatrix_, TRUE);
    SubMat *second = SM_Create(2, 0, "second");
    SM_SetInstElem(second, measurement_);
    LocalColumn *z = column("z", 100, service_);
    SM_AddLocalColumn(second, z, TRUE);
    COL_AppendObject(measurement_->subMats, second, TRUE);
    DetachObjects(nullptr);
    // x and y need 10,000 bytes each and z needs 100 × 10 = 1000, which makes 21,000. The check
    // multiplies this by 3 to 63,000, and for the first submatrix alone 20,000 becomes 60,000.
    EXPECT_EQ(IE_GetRequiredMemory(measurement_), 21000);
    EXPECT_TRUE(AC_CheckLocalColumnMemory(root_, measurement_));
    EXPECT_EQ(trace.count("The required memory is 63000.\n"), 1);
    // A submatrix: its columns' sum, three times.
    EXPECT_TRUE(AC_CheckLocalColumnMemory(root_, submatrix_));
    EXPECT_EQ(trace.count("The required memory is 60000.\n"), 1);
    // A submatrix without measurement: factor 1, after AO_EVENT.
    SubMat *loose = SM_Create(3, 0, "loose");
    SM_AddLocalColumn(loose, column("w", 100, service_), TRUE);
    ERR_Reset();
    // The factor is looked up through the measurement. This submatrix has none, so its need stays
    // at 100 × 10 = 1000 and the check succeeds even though an error is recorded.
    EXPECT_TRUE(AC_CheckLocalColumnMemory(root_, loose));
    EXPECT_TRUE(ERR_isOccured());
    EXPECT_EQ(trace.count("The required memory is 1000.\n"), 1);
    DetachObjects(nullptr);
    SM_Delete(loose);
    // The submatrices hold the measurement: they leave it before it goes.
    Collection *subMats = measurement_->subMats;
    // Measurement and submatrices refer to each other. The collection is taken out of the
    // measurement first and emptied afterwards, so that the objects can be released one by one in
    // the fixture's order.
    measurement_->subMats = nullptr;
    COL_DeleteAllObjects(subMats);
    releaseRef(subMats);
    DetachObjects(nullptr);
    SM_Delete(second);
}

}  // namespace

}  // namespace local_column_budget_test
