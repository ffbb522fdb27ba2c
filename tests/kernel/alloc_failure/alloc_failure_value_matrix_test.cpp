// Running out of memory while value matrices are made, filled, read, copied,
// cut into ranges, renamed and printed: each call either does its whole
// work or fails with a report, a matrix it was making is gone again, and
// the values it was given keep their references (the sanitizer build's leak
// check sees no leak).
#include "allocation_walk.h"
#include "failing_allocator.h"

#include "measurement/value_matrix.h"
#include "ivrel_datatypes.h"
#include "ivrel_error.h"
#include "ivrel_generic.h"
#include "ivrel_object.h"
#include "ivrel_value_matrix.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <iterator>

namespace alloc_failure_value_matrix_test {

namespace {

using namespace ivtest::alloc_walk;

class ValueMatrixAllocationFailure : public ivtest::KernelTest {
protected:
    void TearDown() override { DetachObjects(nullptr); }
};

int32_t count_of(void *generic) { return static_cast<GenericObjectHeader *>(generic)->refCount; }

int32_t long_at(ValMat *matrix, const int32_t *index)
{
    const void *value = VM_GetValue(matrix, index);
    return value ? *static_cast<const int32_t *>(value) : -1;
}

TEST_F(ValueMatrixAllocationFailure, MatricesCellsCopiesAndRanges)
{
    walk([&](int64_t n) {
        const int32_t dims[] = {2, 2, 3};
        const int32_t number = 17;
        Generic *value = GEN_Create(DT_LONG, &number, nullptr);

        ValMat *matrix = with_failure_at(n, [&] { return VM_Create("M", dims); });
        if (!matrix) {
            expect_reported();
            releaseRef(value);
            return;
        }
        ASSERT_EQ(VM_GetDimension(matrix, 2), 3);
        // Every cell holds a value: shared in row 0, copied in row 1.
        for (int32_t cell = 0; cell < 6; ++cell) {
            const int32_t index[] = {2, cell / 3, cell % 3};
            const ivbool share = cell < 3 ? TRUE : FALSE;
            if (with_failure_at(n, [&] { return VM_SetObject(matrix, index, value, share); })) {
                EXPECT_EQ(long_at(matrix, index), 17);
            } else {
                expect_reported();
                // The cell holds nothing yet; fill it without failures.
                ASSERT_TRUE(VM_SetObject(matrix, index, value, share));
            }
        }
        EXPECT_EQ(count_of(value), 4);

        const int32_t index[] = {2, 1, 2};
        if (void *copy = with_failure_at(n, [&] { return VM_GetObject(matrix, index, FALSE); })) {
            EXPECT_EQ(*static_cast<int32_t *>(GEN_GetValue(static_cast<Generic *>(copy))), 17);
            releaseRef(copy);
        } else {
            expect_reported();
        }
        if (const char *text = with_failure_at(n, [&] { return VM_GetValueString(matrix, index); }))
            EXPECT_STREQ(text, "17");
        else
            expect_reported();

        if (ValMat *copy = with_failure_at(n, [&] { return VM_Copy(matrix); })) {
            EXPECT_EQ(long_at(copy, index), 17);
            EXPECT_STREQ(VM_GetName(copy, TRUE), "M");
            VM_Delete(copy);
        } else {
            expect_reported();
        }
        const int32_t range[] = {2, 2, 1, 0, 2, 2, 0};
        for (ivbool share : {TRUE, FALSE}) {
            if (ValMat *part = with_failure_at(n, [&] { return VM_GetValMatRange(matrix, range, share); })) {
                const int32_t corner[] = {2, 1, 1};
                EXPECT_EQ(long_at(part, corner), 17);
                EXPECT_STREQ(VM_GetName(part, TRUE), "copy of range of M");
                VM_Delete(part);
            } else {
                expect_reported();
            }
        }
        EXPECT_EQ(count_of(value), 4);

        if (char *name = with_failure_at(n, [&] { return VM_GetName(matrix, FALSE); })) {
            EXPECT_STREQ(name, "M");
            std::free(name);
        } else {
            expect_reported();
        }
        if (with_failure_at(n, [&] { return VM_SetName(matrix, "renamed"); }))
            EXPECT_STREQ(VM_GetName(matrix, TRUE), "renamed");
        else
            expect_reported();
        {
            ivtest::TraceCapture trace;
            if (!with_failure_at(n, [&] { return VM_Print(matrix); }))
                expect_reported();
        }
        VM_Delete(matrix);
        EXPECT_EQ(count_of(value), 1);

        // A name and a shape given later.
        ValMat *later = VM_Create(nullptr, nullptr);
        if (with_failure_at(n, [&] { return VM_SetName(later, "later"); }))
            EXPECT_STREQ(VM_GetName(later, TRUE), "later");
        else
            expect_reported();
        if (with_failure_at(n, [&] { return VM_SetDimension(later, dims); })) {
            EXPECT_TRUE(VM_SetObject(later, index, value, TRUE));
            EXPECT_EQ(long_at(later, index), 17);
        } else {
            expect_reported();
        }
        VM_Delete(later);
        EXPECT_EQ(count_of(value), 1);
        releaseRef(value);
    });
}

// A cell costs its variable and the variable's name: a thousand more cells
// in a row ask for two thousand more allocations, wherever the row stands.
TEST_F(ValueMatrixAllocationFailure, ACellCostsItsVariableAndItsName)
{
    const auto allocations_of = [](std::initializer_list<int32_t> dims) {
        ValMat *matrix = nullptr;
        ivtest::failing::with_failure_at(INT64_MAX, [&] { matrix = VM_Create("M", std::data(dims)); });
        const int64_t made = ivtest::failing::count();
        EXPECT_NE(matrix, nullptr);
        VM_Delete(matrix);
        return made;
    };
    EXPECT_EQ(allocations_of({1, 1010}) - allocations_of({1, 10}), 2000);
    EXPECT_EQ(allocations_of({2, 3, 1010}) - allocations_of({2, 3, 10}), 3 * 2000);
}

}  // namespace

}  // namespace alloc_failure_value_matrix_test
