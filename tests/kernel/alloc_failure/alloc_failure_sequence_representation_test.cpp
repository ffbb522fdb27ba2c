// Running out of memory in the sequence representations of local columns,
// one allocation at a time: setting and deriving generation parameters,
// reading and replacing raw values, expanding values by every rule and the
// readers that expand on demand.  A call either does all it should or fails
// with a report and leaves the column as it was; an expansion that runs out
// of memory leaves no expanded values behind, and the next request expands
// again.  Everything a step got is given back, so that the sanitizer build's
// leak check sees no leak.
#include "allocation_walk.h"

#include "measurement/columns.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_base_model.h"
#include "ivrel_datatypes.h"
#include "ivrel_error.h"
#include "ivrel_inst_attr.h"
#include "ivrel_inst_elem.h"
#include "ivrel_local_column.h"
#include "ivrel_object.h"
#include "ivrel_sequence.h"
#include "ivrel_sequence_representation.h"
#include "ivrel_submatrix.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace alloc_failure_sequence_representation_test {

namespace {

using namespace ivtest::alloc_walk;

void expect_reported_one_of(std::initializer_list<uint32_t> codes)
{
    EXPECT_TRUE(ivtest::failing::hit()) << "failed although no allocation failed";
    const uint32_t last = ERR_GetLast();
    for (uint32_t code : codes)
        if (code == last)
            return;
    ADD_FAILURE() << "reported code " << std::hex << last << " parameter " << ivtest::last_parameter();
}

// A submatrix of 4 points, and a measurement quantity of DT_DOUBLE.
class SequenceRepresentationAllocationFailure : public ivtest::KernelTest {
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        submatrix_ = SM_Create(1, 0, "block");
        const int32_t points[4] = {};
        LocalColumn *x = LC_Create("x", DT_LONG, 4, points);
        SM_AddLocalColumn(submatrix_, x, TRUE);
        releaseRef(x);
        element_ = AE_Create("MeaQuantity", nullptr);
        base_ = BA_Create("datatype");
        attribute_ = AA_Create("DataType", base_);
        AA_SetDataType(attribute_, DT_LONG);
        AE_AddAttribute(element_, attribute_, TRUE);
        quantity_ = IE_Create(element_);
        InstAttr *value = IA_Create(nullptr, attribute_);
        IE_AddAttribute(quantity_, value, TRUE);
        const int32_t type = DT_DOUBLE;
        IA_SetValue(value, &type);
        releaseRef(value);
        ERR_Reset();
    }
    void TearDown() override
    {
        releaseRef(quantity_);
        releaseRef(attribute_);
        releaseRef(base_);
        releaseRef(element_);
        releaseRef(submatrix_);
    }

    // A column of the representation with DT_DOUBLE raw values in the
    // submatrix; the raw rules get parameters and the quantity.
    LocalColumn *column(int32_t representation, std::vector<double> raw)
    {
        LocalColumn *c = LC_Create("c", DT_DOUBLE, static_cast<int32_t>(raw.size()), raw.data());
        LC_SetSequenceRepresentation(c, representation);
        LC_SetSubMat(c, submatrix_);
        if (representation >= 4) {
            const double parameters[] = {1, 2, 0.5};
            LC_SetParaValue(c, 3, parameters);
            LC_SetMeasurementQty(c, quantity_);
        }
        ERR_Reset();
        return c;
    }

    SubMat *submatrix_ = nullptr;
    ApplElem *element_ = nullptr;
    BaseAttr *base_ = nullptr;
    ApplAttr *attribute_ = nullptr;
    InstElem *quantity_ = nullptr;
};

std::vector<double> doubles(const void *values, int32_t count)
{
    std::vector<double> out(static_cast<size_t>(count));
    std::memcpy(out.data(), values, sizeof(double) * out.size());
    return out;
}

TEST_F(SequenceRepresentationAllocationFailure, EveryRuleExpandsOrLeavesNothing)
{
    struct Case {
        int32_t representation;
        std::vector<double> raw;
        std::vector<double> expected;
    };
    const Case cases[] = {
        {1, {2}, {2, 2, 2, 2}},
        {2, {1, 0.5}, {1, 1.5, 2, 2.5}},
        {3, {0, 1, 3}, {0, 1, 2, 0}},
        {4, {1, 2, 3, 4}, {3, 5, 7, 9}},
        {5, {1, 2, 3, 4}, {3.5, 7, 11.5, 17}},
        {10, {1, 2, 3, 4}, {1.5, 2.5, 3.5, 4.5}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.representation);
        LocalColumn *col = column(c.representation, c.raw);
        walk([&](int64_t n) {
            void *values = with_failure_at(n, [&] { return ivrel::lc_expandvalue(col); });
            if (values) {
                EXPECT_EQ(doubles(values, 4), c.expected);
            } else {
                // A rule that made no values is followed by the report of
                // the missing expanded sequence.
                expect_reported_one_of({AO_NO_MEMORY, AO_NO_OBJECT});
                EXPECT_EQ(col->expandedValues, nullptr);
            }
            // Drops the expansion for the next round.
            LC_SetSequenceRepresentation(col, 0);
            LC_SetSequenceRepresentation(col, c.representation);
        });
        releaseRef(col);
    }
}

// The exported readers of a computed column expand on demand: each gives the
// expanded values or fails with a report; the word getters and setters give
// their answer whatever fails.
TEST_F(SequenceRepresentationAllocationFailure, ReadersOfAComputedColumn)
{
    LocalColumn *col = column(2, {1, 0.5});
    walk([&](int64_t n) {
        LC_SetSequenceRepresentation(col, -1);  // determined again, as linear
        EXPECT_TRUE(with_failure_at(n, [&] { return LC_SetImplicit(col, 1); }));
        EXPECT_EQ(with_failure_at(n, [&] { return LC_GetImplicit(col); }), 1);
        EXPECT_EQ(with_failure_at(n, [&] { return LC_GetSequenceRepresentation(col); }), 2);
        EXPECT_EQ(with_failure_at(n, [&] { return LC_GetRawDataType(col); }), DT_DOUBLE);
        EXPECT_EQ(with_failure_at(n, [&] { return LC_GetParaDataType(col); }), 0);  // none yet

        if (const void *values = with_failure_at(n, [&] { return LC_GetValue(col); })) {
            EXPECT_EQ(doubles(values, 4), (std::vector<double>{1, 1.5, 2, 2.5}));
        } else {
            expect_reported_one_of({AO_EVENT, AO_NO_MEMORY, AO_NO_OBJECT});
        }
        LC_SetSequenceRepresentation(col, 0);  // drops the expansion
        LC_SetSequenceRepresentation(col, 2);
        ValueStruct *whole = with_failure_at(n, [&] { return LC_GetValueStruct(col); });
        if (whole && whole->count == 4) {
            EXPECT_EQ(doubles(whole->values, 4), (std::vector<double>{1, 1.5, 2, 2.5}));
        } else {
            expect_reported_one_of({AO_EVENT, AO_NO_MEMORY, AO_NO_OBJECT});
        }
        std::free(whole);
        LC_SetSequenceRepresentation(col, 0);
        LC_SetSequenceRepresentation(col, 2);
        if (const void *element = with_failure_at(n, [&] { return LC_GetElement(col, 3); })) {
            EXPECT_EQ(*static_cast<const double *>(element), 2.5);
        } else {
            expect_reported_one_of({AO_EVENT, AO_NO_MEMORY, AO_NO_OBJECT});
        }
        LC_SetSequenceRepresentation(col, 0);
        LC_SetSequenceRepresentation(col, 2);
        if (!with_failure_at(n, [&] { return LC_MoveToBottom(col, 0); }))
            expect_reported_one_of({AO_NO_MEMORY, AO_NO_SEQUENCE});
        LC_SetSequenceRepresentation(col, 0);
        LC_SetSequenceRepresentation(col, 2);
    });
    releaseRef(col);
}

TEST_F(SequenceRepresentationAllocationFailure, ParametersAreSetDerivedAndPrinted)
{
    LocalColumn *col = column(2, {1, 0.5});
    const double given[] = {4, 5};
    ivtest::TraceCapture quiet;  // the setters' trace lines
    walk([&](int64_t n) {
        // Derived from the implicit values.
        if (const void *derived = with_failure_at(n, [&] { return LC_GetParaValue(col); }))
            EXPECT_EQ(doubles(derived, 2), (std::vector<double>{1, 0.5}));
        else
            expect_reported_one_of({AO_NO_MEMORY, AO_EVENT});
        releaseRef(col->parameters);
        col->parameters = nullptr;

        // Made by the setters, then replaced.
        if (with_failure_at(n, [&] { return LC_SetParaValue(col, 2, given); }))
            EXPECT_EQ(doubles(SEQ_GetValue(col->parameters), 2), (std::vector<double>{4, 5}));
        else
            expect_reported_one_of({AO_NO_MEMORY, AO_EVENT});
        const ValueStruct value{DT_DOUBLE, 2, const_cast<double *>(given)};
        if (with_failure_at(n, [&] { return LC_SetParaValueStruct(col, &value); }))
            EXPECT_EQ(LC_GetParaCount(col), 2);
        else
            expect_reported_one_of({AO_NO_MEMORY, AO_EVENT});

        ValueStruct *read = with_failure_at(n, [&] { return LC_GetParaValueStruct(col); });
        if (read)
            EXPECT_EQ(read->count, 2);
        else
            expect_reported_one_of({AO_NO_MEMORY, AO_EVENT, AO_NO_SEQUENCE});
        std::free(read);
        if (const char *text = with_failure_at(n, [&] { return LC_StrPrintPara(col); }))
            EXPECT_NE(std::strchr(text, ','), nullptr);  // two parameters, given or derived
        else
            expect_reported_one_of({AO_NO_MEMORY, AO_EVENT, AO_NO_SEQUENCE});
        releaseRef(col->parameters);
        col->parameters = nullptr;
    });
    releaseRef(col);
}

TEST_F(SequenceRepresentationAllocationFailure, RawValuesAreReadAndReplaced)
{
    LocalColumn *col = column(0, {1, 2, 3, 4});
    const double values[] = {5, 6};
    walk([&](int64_t n) {
        ValueStruct *raw = with_failure_at(n, [&] { return LC_GetRawValueStruct(col); });
        if (raw)
            EXPECT_EQ(raw->count, 4);
        else
            expect_reported_one_of({AO_NO_MEMORY, AO_EVENT});
        std::free(raw);
        Sequence *other = SEQ_Create(DT_DOUBLE, 2, values, nullptr, 0);
        ASSERT_NE(other, nullptr);
        EXPECT_TRUE(with_failure_at(n, [&] { return LC_SetRawValueSeq(col, other); }));
        EXPECT_EQ(LC_GetRawValue(col), SEQ_GetValue(other));
        releaseRef(other);
        Sequence *back = SEQ_Create(DT_DOUBLE, 4, std::vector<double>{1, 2, 3, 4}.data(), nullptr, 0);
        LC_SetRawValueSeq(col, back);
        releaseRef(back);
    });
    releaseRef(col);
}

}  // namespace

}  // namespace alloc_failure_sequence_representation_test
