// The keycode table's order, and its life between the first KeycodeBegin
// and the last KeycodeDelete.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "internal/keycode_table.h"
#include "internal/lock_guard.h"
#include "ivrel_asamc.h"
#include "ivrel_growable_array.h"
#include "ivrel_keycode.h"
#include "ivrel_lock.h"
#include "support/test_support.h"

namespace {

using namespace ivtest;

KeycodeRow row(int32_t keycode, int64_t group, int32_t rights)
{
    const auto bits = static_cast<uint64_t>(group);
    return KeycodeRow{keycode, T_LONGLONG{static_cast<uint32_t>(bits), static_cast<uint32_t>(bits >> 32)}, rights};
}

int sign(int32_t value) { return (value > 0) - (value < 0); }

bool table_exists()
{
    ivrel::LockGuard guard(KeycodeLock);
    return ivrel::keycode_rows() != nullptr;
}

// Rows order by the whole 64-bit group id, then by rights; KeycodeCompareGroup
// looks at the group only.  Ids that differ only above the low word, or that
// a 32-bit difference would overflow, keep their order.
TEST(KeycodeOrder, RowsOrderByGroupThenRights)
{
    struct Case {
        KeycodeRow a, b;
        int byRow, byGroup;
    } const cases[] = {
        {row(1, 5, 1), row(2, 5, 3), -1, 0},
        {row(2, 5, 3), row(1, 5, 1), 1, 0},
        {row(1, 5, 1), row(9, 5, 1), 0, 0},
        {row(1, 5, 16), row(2, 6, 1), -1, -1},
        {row(1, 0x7fffffff, 1), row(2, 0x80000000LL, 1), -1, -1},
        {row(1, 0x100000001LL, 1), row(2, 1, 1), 1, 1},
        {row(1, 1, -1), row(2, 1, 1), -1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.a.keycode << " against " << c.b.keycode);
        EXPECT_EQ(sign(KeycodeCompare(&c.a, &c.b)), c.byRow);
        EXPECT_EQ(sign(KeycodeCompareGroup(&c.a, &c.b)), c.byGroup);
    }
}

// A row without a group (id 0 or negative) sorts first and equals no other
// row, not even one just like it; the order stays strict, so a table of
// such rows sorts well.
TEST(KeycodeOrder, RowsWithoutGroupSortFirstAndEqualNoOtherRow)
{
    const KeycodeRow none = row(3, 0, 1), sameAgain = row(3, 0, 1), negative = row(4, -1, 1), grouped = row(5, 1, 1);
    EXPECT_EQ(KeycodeCompare(&none, &none), 0);
    EXPECT_NE(KeycodeCompare(&none, &sameAgain), 0);
    EXPECT_NE(KeycodeCompareGroup(&none, &sameAgain), 0);
    EXPECT_EQ(sign(KeycodeCompare(&none, &sameAgain)), -sign(KeycodeCompare(&sameAgain, &none)));
    EXPECT_LT(KeycodeCompare(&negative, &grouped), 0);
    EXPECT_GT(KeycodeCompareGroup(&grouped, &none), 0);
    EXPECT_LT(KeycodeCompare(nullptr, &none), 0);

    // Every pair of a mixed set: antisymmetric and transitive with sorting.
    std::vector<KeycodeRow> rows = {
        row(7, 2, 1), row(1, 0, 2), row(6, 1, 4), row(2, -8, 1), row(5, 1, 1), row(3, 0, 2), row(8, 0x100000000LL, 1)};
    std::vector<const KeycodeRow *> order;
    for (const KeycodeRow &r : rows)
        order.push_back(&r);
    for (const KeycodeRow *a : order)
        for (const KeycodeRow *b : order)
            EXPECT_EQ(sign(KeycodeCompare(a, b)), -sign(KeycodeCompare(b, a)));
    std::sort(order.begin(), order.end(),
              [](const KeycodeRow *a, const KeycodeRow *b) { return KeycodeCompare(a, b) < 0; });
    std::vector<int32_t> keycodes;
    for (const KeycodeRow *r : order)
        keycodes.push_back(r->keycode);
    EXPECT_EQ(keycodes, (std::vector<int32_t>{1, 2, 3, 5, 6, 7, 8}));
}

// The table lives from the first user to the last: each root is one.  It is
// made with its order, so that its rows sort by KeycodeCompare.
TEST(KeycodeTable, LivesWhileItHasUsers)
{
    ASSERT_FALSE(table_exists()) << "a root of another test is alive";
    EXPECT_TRUE(KeycodeBegin());
    ASSERT_TRUE(table_exists());
    {
        ivrel::LockGuard guard(KeycodeLock);
        Arr *rows = ivrel::keycode_rows();
        for (KeycodeRow r : {row(1, 9, 1), row(2, 3, 2), row(3, 3, 1)})
            ArrAppend(rows, &r, ARR_MODE_COPY);
        ArrSort(rows);
        std::vector<int32_t> keycodes;
        for (int32_t i = 0; i < rows->count; ++i)
            keycodes.push_back(static_cast<KeycodeRow *>(rows->items[i])->keycode);
        EXPECT_EQ(keycodes, (std::vector<int32_t>{3, 2, 1}));
    }

    AsamC *root = AC_Create(nullptr);
    KeycodeDelete();
    EXPECT_TRUE(table_exists());
    AC_Delete(root);
    EXPECT_FALSE(table_exists());
    KeycodeDelete();  // one too many: nothing to free
    EXPECT_FALSE(table_exists());
    EXPECT_TRUE(KeycodeBegin());
    {
        ivrel::LockGuard guard(KeycodeLock);
        EXPECT_EQ(ivrel::keycode_rows()->count, 0);
    }
    KeycodeDelete();
    EXPECT_FALSE(table_exists());
}

}  // namespace
