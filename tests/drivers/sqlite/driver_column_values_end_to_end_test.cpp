// A submatrix's values from a program's view: a store made by odsqlite-init,
// a submatrix of an explicit, an implicit linear and a raw linear column put
// through the kernel's driver door, the store closed and opened again by
// the loaded driver library, the submatrix loaded (SM_Load), every value
// the same.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>

#include "driver_values_support.h"

namespace driver_column_values_end_to_end_test {

namespace {

using namespace sqdrvtest;

// The writing session is closed before the reading one opens, and the second set of columns is
// made without type, count or values, so what is checked at the end has to come from the store.
TEST(SqliteDriverColumnValuesEndToEnd, SubmatrixPutClosedReopenedAndLoadedKeepsEveryValue)
{
    TempDir dir;
    const fs::path model = dir / "model.txt";
    const fs::path instances = dir / "instances.txt";
    const fs::path store = dir / "store.sqlite";
    std::ofstream(model) << kTestModel;
    std::ofstream(instances) << kMeasurementInstances;
    ASSERT_EQ(run_init(model, store, instances), 0);
    EXPECT_EQ(store_rows(store,
                         "SELECT name FROM sqlite_master WHERE type = 'table' AND name IN ('SVCLC', 'SVCVAL') "
                         "ORDER BY name"),
              (std::vector<std::string>{"SVCLC", "SVCVAL"}));
    // The loaded library (DIRECTORY of the catalog), as a program has it.
    write_catalog(dir / "catalog.ini", {{"Store", store.string(), ""}});

    constexpr int32_t kRows = 1000;
    std::vector<double> time(kRows);
    std::vector<int32_t> counts(kRows);
    std::vector<int16_t> flags(kRows, 15);
    for (int32_t i = 0; i < kRows; ++i) {
        // Each time is i/128 plus a third, so point 128 is 1.333... and the mantissa is full; any
        // rounding on the way would change bytes.
        time[i] = std::ldexp(static_cast<double>(i), -7) + 1.0 / 3.0;
        // The product stays below 8 million, so it cannot overflow. Point 0 gives -32768 and point
        // 9 gives 71271 % 65536 - 32768 = -27033.
        counts[i] = (i * 7919) % 65536 - 32768;
    }
    // Negative zero compares equal to 0.0, so only the memcmp further down can tell whether its
    // sign survived.
    time[1] = -0.0;
    time[2] = std::nextafter(0.0, 1.0);
    // One flag that differs from the other 999 means a single global flag could not stand for the
    // array.
    flags[17] = 0;
    // Start and step of the implicit column: point i is 5.0 + 0.25 * i.
    const double ramp[] = {5.0, 0.25};
    const double scale[] = {0.5, 0.001};

    {
        Session session(dir / "catalog.ini", "Store");
        ASSERT_TRUE(session.connect_and_open("w")) << std::hex << last_report().code;
        Held<InstElem> mea = measurement(session);
        ASSERT_TRUE(mea);
        Held<SubMat> sm = submatrix(mea.get(), 10);
        Held<LocalColumn> explicit_column = column(sm.get(), "time", 101, DT_DOUBLE, kRows, time.data(), 0);
        ShortStream *stream = ShortStreamCreate(kRows);
        std::memcpy(stream->stream, flags.data(), flags.size() * sizeof(int16_t));
        ASSERT_TRUE(LC_SetFlags(explicit_column.get(), stream));
        ShortStreamDelete(stream);
        // Two raw values stand for all 1000 points here, which is why raw count and number of
        // points are checked apart.
        Held<LocalColumn> implicit_column = column(sm.get(), "speed", 102, DT_DOUBLE, 2, ramp, 2);
        Held<LocalColumn> raw_column = column(sm.get(), "volts", 103, DT_LONG, kRows, counts.data(), 4);
        ASSERT_TRUE(LC_SetParaValue(raw_column.get(), 2, scale));
        ASSERT_EQ(SM_GetNumberOfPoints(sm.get()), kRows);

        Held<Driver> driver{ENV_GetDriver(session.environment())};
        ASSERT_TRUE(DRV_PutObject(driver.get(), session.environment(), sm.get(), 2))
            << std::hex << last_report().code << " " << last_report().parameter;
        // The close is asserted while the Held objects still live; they are released at the end of
        // the block, in reverse order and before the session.
        ASSERT_TRUE(session.close());
    }

    Session session(dir / "catalog.ini", "Store");
    ASSERT_TRUE(session.connect_and_open("r"));
    Held<InstElem> mea = measurement(session);
    ASSERT_TRUE(mea);
    Held<SubMat> sm = submatrix(mea.get(), 10);
    Held<LocalColumn> explicit_column = column(sm.get(), "time", 101, DT_UNKNOWN, 0, nullptr);
    Held<LocalColumn> implicit_column = column(sm.get(), "speed", 102, DT_UNKNOWN, 0, nullptr);
    Held<LocalColumn> raw_column = column(sm.get(), "volts", 103, DT_UNKNOWN, 0, nullptr);
    // The kernel's load of the whole submatrix: room in the budget, then its
    // measurement element's driver.
    ASSERT_TRUE(SM_Load(sm.get())) << std::hex << last_report().code << " " << last_report().parameter;
    // The implicit column is not part of this check; its raw pair and its computed points are
    // compared below.
    EXPECT_TRUE(LC_IsLoaded(explicit_column.get()));
    EXPECT_TRUE(LC_IsLoaded(raw_column.get()));

    ASSERT_EQ(LC_GetRawDataType(explicit_column.get()), DT_DOUBLE);
    ASSERT_EQ(LC_GetRawCount(explicit_column.get()), kRows);
    EXPECT_EQ(std::memcmp(LC_GetValuePtr(explicit_column.get()), time.data(), kRows * sizeof(double)), 0);
    EXPECT_EQ(LC_GetSequenceRepresentation(explicit_column.get()), 0);
    const ShortStream *back = LC_GetFlags(explicit_column.get());
    ASSERT_NE(back, nullptr);
    // The length is taken from the returned stream, so a missing or extra flag fails the
    // comparison too.
    EXPECT_EQ(std::vector<int16_t>(back->stream, back->stream + back->count), flags);

    EXPECT_EQ(LC_GetSequenceRepresentation(implicit_column.get()), 2);
    ASSERT_EQ(LC_GetRawCount(implicit_column.get()), 2);
    EXPECT_EQ(std::memcmp(LC_GetValuePtr(implicit_column.get()), ramp, sizeof ramp), 0);
    ASSERT_EQ(SM_GetNumberOfPoints(sm.get()), kRows);
    // LC_GetValue yields the computed points, where LC_GetValuePtr gave the raw pair. Multiples of
    // 0.25 are exact in binary, so exact equality holds up to point 999, which is 254.75.
    const auto *speeds = static_cast<const double *>(LC_GetValue(implicit_column.get()));
    ASSERT_NE(speeds, nullptr);
    for (int32_t i = 0; i < kRows; ++i)
        ASSERT_EQ(speeds[i], 5.0 + 0.25 * i) << i;

    EXPECT_EQ(LC_GetSequenceRepresentation(raw_column.get()), 4);
    ASSERT_EQ(LC_GetRawDataType(raw_column.get()), DT_LONG);
    ASSERT_EQ(LC_GetRawCount(raw_column.get()), kRows);
    EXPECT_EQ(std::memcmp(LC_GetValuePtr(raw_column.get()), counts.data(), kRows * sizeof(int32_t)), 0);
    ASSERT_EQ(LC_GetParaCount(raw_column.get()), 2);
    EXPECT_EQ(std::memcmp(LC_GetParaValue(raw_column.get()), scale, sizeof scale), 0);
    // No flags were set on this column, and it reads back 15 as its global flag.
    EXPECT_EQ(LC_GetGlobalFlag(raw_column.get()), 15);
}

}  // namespace

}  // namespace driver_column_values_end_to_end_test
