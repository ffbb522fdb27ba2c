// Running out of memory in the statistics, the calibration and the unit
// check of local columns and in the element readers, one allocation at a
// time: a statistic gives its result or its failure value with a report,
// the calibration changes every raw value or fails with a report, the unit
// check of an implicit column whose expansion runs out of memory leaves no
// expanded values behind, and everything a step got is given back (the
// sanitizer build's leak check sees no leak).
#include "allocation_walk.h"

#include "measurement/columns.h"
#include "ivrel_datatypes.h"
#include "ivrel_error.h"
#include "ivrel_local_column.h"
#include "ivrel_local_column_statistics.h"
#include "ivrel_object.h"
#include "ivrel_sequence.h"
#include "ivrel_sequence_representation.h"
#include "ivrel_stream.h"
#include "ivrel_submatrix.h"
#include "ivrel_thread.h"
#include "support/sequence_test_support.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace alloc_failure_local_column_statistics_test {

namespace {

using namespace ivtest::alloc_walk;

constexpr double kSmallest = 2.2250738585072014e-308;
constexpr double kLargest = 1.7976931348623157e+308;

class LocalColumnStatisticsAllocationFailure : public ivtest::KernelTest {
protected:
    void TearDown() override { DetachObjects(nullptr); }
};

TEST_F(LocalColumnStatisticsAllocationFailure, StatisticsAndCalibration)
{
    walk([&](int64_t n) {
        const int32_t values[4] = {2, -4, 6, 4};
        LocalColumn *column = LC_Create("c", DT_LONG, 4, values);
        // The statistics allocate nothing of their own: their results stand.
        EXPECT_DOUBLE_EQ(with_failure_at(n, [&] { return LC_CalcAvg(column); }), 2.0);
        EXPECT_DOUBLE_EQ(with_failure_at(n, [&] { return LC_CalcDev(column, nullptr); }), std::sqrt(14.0));
        EXPECT_EQ(with_failure_at(n, [&] { return LC_CalcMax(column); }), 6.0);
        EXPECT_EQ(with_failure_at(n, [&] { return LC_CalcMin(column); }), -4.0);
        EXPECT_TRUE(with_failure_at(n, [&] { return LC_Calibrate(column, 0.5, 1); }));
        const auto *calibrated = static_cast<const int32_t *>(LC_GetValuePtr(column));
        ASSERT_NE(calibrated, nullptr);
        EXPECT_EQ(calibrated[1], -1);
        EXPECT_EQ(calibrated[2], 4);

        // Failures are reported whatever runs out.
        LocalColumn *bytes = LC_Create("b", DT_BYTE, 4, values);
        EXPECT_EQ(with_failure_at(n, [&] { return LC_CalcAvg(bytes); }), kSmallest);
        EXPECT_TRUE(ERR_isOccured());
        EXPECT_EQ(with_failure_at(n, [&] { return LC_CalcDev(bytes, nullptr); }), kLargest);
        EXPECT_TRUE(ERR_isOccured());
        EXPECT_FALSE(with_failure_at(n, [&] { return LC_Calibrate(bytes, 2, 0); }));
        EXPECT_TRUE(ERR_isOccured());
        ASSERT_TRUE(LC_SetValue(column, 3, nullptr));
        EXPECT_EQ(with_failure_at(n, [&] { return LC_CalcMin(column); }), kLargest);
        EXPECT_TRUE(ERR_isOccured());
        releaseRef(bytes);
        releaseRef(column);
        DetachObjects(nullptr);
    });
}

TEST_F(LocalColumnStatisticsAllocationFailure, UnitCheckAndElements)
{
    walk([&](int64_t n) {
        SubMat *submatrix = SM_Create(1, 0, "block");
        const int32_t points[4] = {};
        LocalColumn *x = LC_Create("x", DT_LONG, 4, points);
        SM_AddLocalColumn(submatrix, x, TRUE);
        releaseRef(x);
        const double startAndStep[2] = {10, 5};
        LocalColumn *column = LC_Create("c", DT_DOUBLE, 2, startAndStep);
        LC_SetSequenceRepresentation(column, 2);
        LC_SetImplicit(column, 1);
        LC_SetSubMat(column, submatrix);
        LC_SetLoadable(column, 1);
        LC_SetUnitId(column, 7, 0, 1);

        // The check expands first.
        EXPECT_TRUE(with_failure_at(n, [&] { return LC_CheckUnit(column, 0, 0, 0); }));
        if (!column->expandedValues)
            expect_reported();
        if (const double *element = static_cast<double *>(with_failure_at(n, [&] { return LC_GetElement(column, 3); })))
            EXPECT_EQ(*element, 25.0);
        else
            expect_reported();
        ValueStruct *one = with_failure_at(n, [&] { return LC_GetElementStruct(column, 2); });
        if (one) {
            EXPECT_EQ(*static_cast<double *>(one->values), 20.0);
        } else {
            expect_reported();
        }
        std::free(one);
        // Expanded values in a foreign unit go, the raw ones stay.
        if (column->expandedValues) {
            SEQ_SetUnitId(column->expandedValues, 9, 0);
            if (with_failure_at(n, [&] { return LC_CheckUnit(column, 0, 0, 0); })) {
                EXPECT_EQ(column->expandedValues, nullptr);
            } else {
                expect_reported();
            }
            EXPECT_EQ(SEQ_GetCount(column->rawValues), 2);
        }

        const auto packed = seqtest::flat_bytes({{1, 2}, {3}});
        LocalColumn *byteStrings = LC_Create("b", DT_BYTESTR, 2, packed.data());
        ValueStruct *bytes = with_failure_at(n, [&] { return LC_GetElementStruct(byteStrings, 1); });
        if (bytes) {
            EXPECT_EQ(static_cast<ByteStream *>(bytes->values)->length, 1);
            std::free(bytes->values);
        } else {
            expect_reported();
        }
        std::free(bytes);
        releaseRef(byteStrings);
        releaseRef(column);
        releaseRef(submatrix);
        DetachObjects(nullptr);
    });
}

}  // namespace

}  // namespace alloc_failure_local_column_statistics_test
