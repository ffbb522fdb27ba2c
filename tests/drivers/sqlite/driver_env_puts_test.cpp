// A measurement's data written as a program writes it: the environment's
// puts of submatrices and local columns through the SQLite driver of an INI
// catalog, what they leave in the store for the next session and on the
// kernel's objects, and the rights test of a user group in front of them.
#include <cmath>
#include <sstream>

#include "driver_values_support.h"
#include "ivrel_access_control.h"
#include "ivrel_access_keys.h"
#include "ivrel_env_instances.h"
#include "ivrel_inst_elem_submats.h"
#include "ivrel_user_group.h"

namespace driver_env_puts_test {

namespace {

using namespace sqdrvtest;

// The last report as "<code in hex> <parameter>", for failure messages.
std::string reported()
{
    const Report r = last_report();
    std::ostringstream text;
    text << std::hex << r.code << " " << r.parameter;
    return text.str();
}

constexpr int32_t kDelete = 0x1;
constexpr int32_t kInsert = 0x2;
constexpr int32_t kUpdate = 0x8;

constexpr int32_t kRows = 1000;

// The number of stored rows of a submatrix's columns; "<none>" while the
// store has no column table.
std::string column_rows(const fs::path &store, int64_t submatrix)
{
    if (store_rows(store, "SELECT name FROM sqlite_master WHERE name = 'SVCLC'").empty())
        return "<none>";
    const auto rows = store_rows(store, "SELECT COUNT(*) FROM SVCLC WHERE SMID = " + std::to_string(submatrix));
    return rows.empty() ? "<none>" : rows.front();
}

// The measurement 3 of a store, its submatrices loaded from the store
// (none there) so that the test's own join it; they are let go at the end.
class MeasurementData {
public:
    explicit MeasurementData(Session &session) : mea(measurement(session))
    {
        EXPECT_TRUE(mea);
        EXPECT_TRUE(IE_LoadSubMats(mea.get())) << reported();
    }
    ~MeasurementData() { IE_ClearSubMat(mea.get()); }
    MeasurementData(const MeasurementData &) = delete;
    MeasurementData &operator=(const MeasurementData &) = delete;

    // A submatrix of the unique id under the measurement.
    Held<SubMat> add(uint32_t id, const char *name)
    {
        Held<SubMat> sm = submatrix(mea.get(), id, name);
        EXPECT_TRUE(IE_AddSubMat(mea.get(), sm.get(), TRUE));
        return sm;
    }

    bool holds(SubMat *sm)
    {
        const bool in = IE_GetSubMatPos(mea.get(), sm) >= 0;
        ERR_Reset();
        return in;
    }

    Held<InstElem> mea;
};

// A test, a measurement and its submatrix of an explicit, an implicit linear
// and a raw linear column, put with ENV_PutSubMats, closed, opened again:
// every value comes back exactly.
TEST(SqliteEnvPuts, SubmatricesPutByTheEnvironmentAreThereInTheNextSession)
{
    TempDir dir;
    ValuesStore store(dir);
    std::vector<double> time(kRows);
    std::vector<int32_t> counts(kRows);
    for (int32_t i = 0; i < kRows; ++i) {
        time[i] = std::ldexp(static_cast<double>(i), -7) + 1.0 / 3.0;
        counts[i] = (i * 7919) % 65536 - 32768;
    }
    time[1] = -0.0;
    time[2] = std::nextafter(0.0, 1.0);
    const double ramp[] = {5.0, 0.25};
    const double scale[] = {0.5, 0.001};

    {
        auto session = store.open("w");
        MeasurementData data(*session);
        Held<SubMat> sm = data.add(10, "sm");
        Held<LocalColumn> explicit_column = column(sm.get(), "time", 101, DT_DOUBLE, kRows, time.data(), 0);
        Held<LocalColumn> implicit_column = column(sm.get(), "speed", 102, DT_DOUBLE, 2, ramp, 2);
        Held<LocalColumn> raw_column = column(sm.get(), "volts", 103, DT_LONG, kRows, counts.data(), 4);
        ASSERT_TRUE(LC_SetParaValue(raw_column.get(), 2, scale));

        ERR_Reset();
        ASSERT_TRUE(ENV_PutSubMats(session->environment(), session->element("Measurement"), kInsert)) << reported();
        EXPECT_EQ(column_rows(store.store, 10), "3");
        EXPECT_TRUE(data.holds(sm.get())) << "an insert leaves the submatrix where it is";
        EXPECT_TRUE(ENV_PutSubMats(session->environment(), session->element("Test"), kInsert))
            << "no measurement element: nothing to write";
    }
    auto session = store.open("r");
    Held<InstElem> mea = measurement(*session);
    ASSERT_TRUE(mea);
    Held<SubMat> sm = submatrix(mea.get(), 10);
    Held<LocalColumn> explicit_column = column(sm.get(), "time", 101, DT_UNKNOWN, 0, nullptr);
    Held<LocalColumn> implicit_column = column(sm.get(), "speed", 102, DT_UNKNOWN, 0, nullptr);
    Held<LocalColumn> raw_column = column(sm.get(), "volts", 103, DT_UNKNOWN, 0, nullptr);
    ASSERT_TRUE(SM_Load(sm.get())) << reported();

    ASSERT_EQ(LC_GetRawCount(explicit_column.get()), kRows);
    EXPECT_EQ(std::memcmp(LC_GetValuePtr(explicit_column.get()), time.data(), kRows * sizeof(double)), 0);
    ASSERT_EQ(LC_GetRawCount(implicit_column.get()), 2);
    EXPECT_EQ(std::memcmp(LC_GetValuePtr(implicit_column.get()), ramp, sizeof ramp), 0);
    EXPECT_EQ(LC_GetSequenceRepresentation(implicit_column.get()), 2);
    ASSERT_EQ(LC_GetRawDataType(raw_column.get()), DT_LONG);
    ASSERT_EQ(LC_GetRawCount(raw_column.get()), kRows);
    EXPECT_EQ(std::memcmp(LC_GetValuePtr(raw_column.get()), counts.data(), kRows * sizeof(int32_t)), 0);
    ASSERT_EQ(LC_GetParaCount(raw_column.get()), 2);
    EXPECT_EQ(std::memcmp(LC_GetParaValue(raw_column.get()), scale, sizeof scale), 0);
    SM_SetInstElem(sm.get(), nullptr);
}

// A deleted submatrix leaves the store and its measurement instance and is
// marked stored (its own instance, new before, is stored after); a deleted
// column of a view leaves the store but stays in its submatrix.
TEST(SqliteEnvPuts, DeletesLeaveTheStoreAndTheOwnerButNotAView)
{
    TempDir dir;
    ValuesStore store(dir);
    const double values[] = {1.0, 2.0, 3.0};
    auto session = store.open("w");
    Environment *environment = session->environment();
    MeasurementData data(*session);
    Held<SubMat> gone = data.add(10, "gone");
    Held<LocalColumn> a = column(gone.get(), "a", 101, DT_DOUBLE, 3, values);
    Held<SubMat> kept = data.add(11, "kept");
    Held<LocalColumn> b = column(kept.get(), "b", 102, DT_DOUBLE, 3, values);
    Held<LocalColumn> c = column(kept.get(), "c", 103, DT_DOUBLE, 3, values);
    ASSERT_TRUE(ENV_PutSubMats(environment, session->element("Measurement"), kInsert)) << reported();
    ASSERT_EQ(column_rows(store.store, 10), "1");
    ASSERT_EQ(column_rows(store.store, 11), "2");

    Held<InstElem> own{AE_NewInstElem(session->element("Tag"), "own")};
    ASSERT_TRUE(own);
    ASSERT_TRUE(SM_SetVirtualInstElem(gone.get(), own.get()));
    ASSERT_TRUE(IE_IsNew(own.get()));
    EXPECT_TRUE(ENV_PutSubMat(environment, gone.get(), kDelete)) << reported();
    EXPECT_EQ(column_rows(store.store, 10), "0");
    EXPECT_FALSE(data.holds(gone.get()));
    EXPECT_TRUE(data.holds(kept.get()));
    EXPECT_TRUE(IE_IsStored(own.get())) << "the deleted submatrix is marked stored";
    SM_SetVirtualInstElem(gone.get(), nullptr);
    SM_SetInstElem(gone.get(), nullptr);

    ASSERT_TRUE(LC_SetIsView(b.get(), 1));
    EXPECT_TRUE(ENV_PutLocalColumn(environment, b.get(), kDelete)) << reported();
    EXPECT_TRUE(ENV_PutLocalColumn(environment, c.get(), kDelete)) << reported();
    EXPECT_EQ(column_rows(store.store, 11), "0");
    EXPECT_EQ(SM_GetCount(kept.get()), 1) << "the view's column stays, the other leaves";
    Held<LocalColumn> left{SM_MoveAbsolute(kept.get(), 0)};
    EXPECT_EQ(left.get(), b.get());
}

// Under a user group the measurement's access-control list decides an
// insert, an update or a delete: a list that grants the group nothing refuses the
// submatrices, a single submatrix and a column before anything reaches the
// store; without the list the same puts go through.
TEST(SqliteEnvPuts, UserGroupWithoutRightsOnTheMeasurementWritesNothing)
{
    TempDir dir;
    ValuesStore store(dir);
    const double values[] = {1.0, 2.0, 3.0};
    auto session = store.open("w");
    Environment *environment = session->environment();
    MeasurementData data(*session);
    Held<SubMat> sm = data.add(10, "sm");
    Held<LocalColumn> a = column(sm.get(), "a", 101, DT_DOUBLE, 3, values);
    Held<UserGroup> group{UG_Create(1)};
    ASSERT_TRUE(ENV_SetUserGroupObject(environment, group.get()));
    Held<AccessControlList> refusing{ACL_Create()};
    ASSERT_TRUE(ACL_AppendEntry(refusing.get(), AccessControlListEntryCreate(0, 0, 0, 12345)));
    ASSERT_TRUE(IE_SetAccessControlList(data.mea.get(), refusing.get()));

    const auto refused = [&](const char *what, ivbool put) {
        SCOPED_TRACE(what);
        EXPECT_FALSE(put);
        EXPECT_EQ(ERR_GetLast(), AO_ACCESS_DENIED);
        EXPECT_EQ(column_rows(store.store, 10), "0") << "nothing reached the store";
        EXPECT_TRUE(data.holds(sm.get()));
        ERR_Reset();
    };
    ERR_Reset();
    refused("walk", ENV_PutSubMats(environment, session->element("Measurement"), kUpdate));
    refused("submatrix", ENV_PutSubMat(environment, sm.get(), kUpdate));
    refused("column", ENV_PutLocalColumn(environment, a.get(), kUpdate));
    refused("delete", ENV_PutSubMat(environment, sm.get(), kDelete));
    refused("insert, which reads the measurement's list, not its test's",
            ENV_PutSubMat(environment, sm.get(), kInsert));

    ASSERT_TRUE(IE_SetAccessControlList(data.mea.get(), nullptr));
    EXPECT_TRUE(ENV_PutSubMats(environment, session->element("Measurement"), kUpdate)) << reported();
    EXPECT_EQ(column_rows(store.store, 10), "1");
    ASSERT_TRUE(ENV_SetUserGroupObject(environment, nullptr));
}

}  // namespace

}  // namespace driver_env_puts_test
