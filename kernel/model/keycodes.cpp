// The process-wide keycode table: its rows, its users and the keycode
// counter, all under KeycodeLock, and the order of its rows.
#include <cstdint>
#include <type_traits>

#include "internal/keycode_table.h"
#include "internal/lock_guard.h"
#include "internal/report.h"
#include "ivrel_error.h"
#include "ivrel_growable_array.h"
#include "ivrel_keycode.h"
#include "ivrel_lock.h"

namespace {

// Plain data, so that it outlives the static destructors.
struct KeycodeTable {
    Arr *rows;            // KeycodeRow elements; nullptr while there is no table
    int32_t users;        // KeycodeBegin calls not yet matched by KeycodeDelete
    int32_t nextKeycode;  // the counter: the next keycode handed out
};

KeycodeTable g_table{nullptr, 0, 1};
static_assert(std::is_trivially_destructible_v<KeycodeTable>, "the table outlives the static destructors");

int64_t group_of(const KeycodeRow *row)
{
    return static_cast<int64_t>((static_cast<uint64_t>(row->groupId.high) << 32) | row->groupId.low);
}

template <typename T>
int32_t order_of(T a, T b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

// The group part of the order; `equal` tells whether the rows may still be
// equal (both belong to the same group).
int32_t compare_groups(const KeycodeRow *a, const KeycodeRow *b, bool *equal)
{
    *equal = false;
    if (a == b)
        return 0;
    if (!a || !b)
        return a ? 1 : -1;
    const int64_t groupA = group_of(a), groupB = group_of(b);
    const bool noGroupA = groupA <= 0, noGroupB = groupB <= 0;
    if (noGroupA != noGroupB)
        return noGroupA ? -1 : 1;
    if (noGroupA) {
        // Rows without a group equal no other row: a strict order all the
        // same, so that sorting stays well defined.
        if (const int32_t byKeycode = order_of(a->keycode, b->keycode))
            return byKeycode;
        return order_of(reinterpret_cast<uintptr_t>(a), reinterpret_cast<uintptr_t>(b));
    }
    const int32_t byGroup = order_of(groupA, groupB);
    *equal = byGroup == 0;
    return byGroup;
}

int32_t compare_stored_rows(void *a, void *b)
{
    return KeycodeCompare(static_cast<const KeycodeRow *>(a), static_cast<const KeycodeRow *>(b));
}

}  // namespace

namespace ivrel {

Arr *keycode_rows() noexcept { return g_table.rows; }

}  // namespace ivrel

extern "C" IVREL_API ivbool KeycodeBegin(void) noexcept
{
    ivrel::LockGuard guard(KeycodeLock);
    ++g_table.users;
    if (g_table.rows)
        return TRUE;
    g_table.rows = ArrCreate(sizeof(KeycodeRow));
    if (!g_table.rows) {
        IVREL_EVENT();
        return FALSE;
    }
    ArrSet(g_table.rows, ARR_OPT_COMPARE, reinterpret_cast<intptr_t>(&compare_stored_rows));
    return TRUE;
}

extern "C" IVREL_API void KeycodeDelete(void) noexcept
{
    ivrel::LockGuard guard(KeycodeLock);
    if (g_table.users > 0)
        --g_table.users;
    if (g_table.users < 1 && g_table.rows) {
        ArrDestroy(g_table.rows);
        g_table.rows = nullptr;
    }
}

extern "C" IVREL_API int32_t KeycodeCompare(const KeycodeRow *a, const KeycodeRow *b) noexcept
{
    bool sameGroup = false;
    const int32_t byGroup = compare_groups(a, b, &sameGroup);
    return sameGroup ? order_of(a->rights, b->rights) : byGroup;
}

extern "C" IVREL_API int32_t KeycodeCompareGroup(const KeycodeRow *a, const KeycodeRow *b) noexcept
{
    bool sameGroup = false;
    return compare_groups(a, b, &sameGroup);
}
