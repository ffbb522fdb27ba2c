// The marks of a table's places that one walk meets: every place is first
// met once, whether the marks are bits (a table not much larger than the
// walk) or a set (a short walk over a large table).
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "objects/pointer_set.h"

namespace pointer_set_test {

namespace {

TEST(PlaceMarks, EachPlaceIsFirstMetOnceInBitsAndInASet)
{
    // Both ends of the table, places of later words, repeats near and far.
    const std::vector<size_t> walk = {0, 63, 64, 0, 511, 63, 5, 511, 64, 130};
    // 64 places per key of the walk is the last table marked by bits.
    const size_t capacities[] = {16, 64 * walk.size(), 64 * walk.size() + 1, size_t{1} << 20};
    for (size_t capacity : capacities) {
        ivrel::PlaceMarks marks;
        ASSERT_TRUE(marks.prepare(capacity, walk.size())) << capacity;
        std::set<size_t> met;
        for (size_t place : walk) {
            const size_t at = place % capacity;
            EXPECT_EQ(marks.first(at), met.insert(at).second) << "capacity " << capacity << ", place " << at;
        }
    }
}

}  // namespace

}  // namespace pointer_set_test
