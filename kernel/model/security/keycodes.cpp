// The process-wide keycode table: its rows, its users and the keycode
// counter, all under KeycodeLock, and the order of its rows.
#include <atomic>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>
#include <type_traits>
#include <utility>

#include "model/security/keycode_table.h"
#include "objects/lock_guard.h"
#include "objects/report.h"
#include "ivrel_access_keys.h"
#include "ivrel_error.h"
#include "ivrel_growable_array.h"
#include "ivrel_keycode.h"
#include "ivrel_lock.h"
#include "ivrel_trace.h"

// A report whose parameter is a formatted text.
#define KEYCODE_REPORT(code, ...)                                                                                      \
    do {                                                                                                               \
        char reportText_[160];                                                                                         \
        std::snprintf(reportText_, sizeof reportText_, __VA_ARGS__);                                                   \
        IVREL_REPORT((code), reportText_);                                                                             \
    } while (0)

namespace {

// The rows by keycode and by pair, so that neither a lookup nor a new
// keycode scans the table.  Keycodes are unique in the table: KeycodeCreate
// refuses a keycode that stands for another pair, KeycodeGet takes only free
// numbers.  byPair holds the rows of a group (id above 0), the first row of
// a pair when several have it.
struct KeycodeIndex {
    std::map<int32_t, const KeycodeRow *> byKeycode;
    std::map<std::pair<int64_t, int32_t>, int32_t> byPair;
};

// Plain data, so that it outlives the static destructors.
struct KeycodeTable {
    Arr *rows;            // KeycodeRow elements; nullptr while there is no table
    KeycodeIndex *index;  // made and freed with the rows
    int32_t users;        // KeycodeBegin calls not yet matched by KeycodeDelete
    int64_t nextKeycode;  // the counter: where KeycodeGet starts to look for a free number
};

KeycodeTable g_table{nullptr, nullptr, 0, 1};
static_assert(std::is_trivially_destructible_v<KeycodeTable>, "the table outlives the static destructors");

// Moves on (under KeycodeLock) whenever the rows may have changed, so that
// what was made from them can tell whether it still holds.
std::atomic<uint64_t> g_generation{1};
static_assert(std::is_trivially_destructible_v<std::atomic<uint64_t>>);

void rows_changed() { g_generation.fetch_add(1, std::memory_order_release); }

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

// KeycodeLock held.  Makes the table when there is none.
bool ensure_table()
{
    if (g_table.rows)
        return true;
    rows_changed();
    g_table.index = new (std::nothrow) KeycodeIndex;
    g_table.rows = g_table.index ? ArrCreate(sizeof(KeycodeRow)) : nullptr;
    if (!g_table.rows) {
        delete g_table.index;
        g_table.index = nullptr;
        return false;
    }
    ArrSet(g_table.rows, ARR_OPT_COMPARE, reinterpret_cast<intptr_t>(&compare_stored_rows));
    return true;
}

// KeycodeLock held.  Frees the rows and their index.
void drop_table()
{
    rows_changed();
    ArrDestroy(g_table.rows);
    g_table.rows = nullptr;
    delete g_table.index;
    g_table.index = nullptr;
}

const KeycodeRow *row_at(int32_t index) { return static_cast<const KeycodeRow *>(g_table.rows->items[index]); }

// KeycodeLock held.  Sorts the rows (table order) when they are not.
void sort_rows()
{
    if (g_table.rows)
        ArrSort(g_table.rows);
}

// KeycodeLock held.  The row with the keycode (the only one).
const KeycodeRow *find_keycode(int32_t keycode)
{
    if (!g_table.index)
        return nullptr;
    const auto found = g_table.index->byKeycode.find(keycode);
    return found == g_table.index->byKeycode.end() ? nullptr : found->second;
}

// KeycodeLock held.  The keycode of the first row of the pair; 0 for none.
int32_t find_pair(int64_t group, int32_t rights)
{
    if (!g_table.index || group <= 0)
        return 0;
    const auto found = g_table.index->byPair.find({group, rights});
    return found == g_table.index->byPair.end() ? 0 : found->second;
}

// KeycodeLock held.  The lowest number from `from` to `upto` that no row
// uses; 0 when there is none.  The walk passes only over numbers in use
// right behind `from`: those the counter has just reached.
int64_t lowest_free(int64_t from, int64_t upto)
{
    const auto &used = g_table.index->byKeycode;
    int64_t candidate = from;
    for (auto it = used.lower_bound(static_cast<int32_t>(from)); it != used.end() && it->first == candidate; ++it)
        ++candidate;
    return candidate <= upto ? candidate : 0;
}

// KeycodeLock held.  Appends a copy of the row and enters it into the index;
// false when it cannot be stored (the table is then unchanged).
bool append_row(const KeycodeRow &row, int64_t group)
{
    if (!ensure_table())
        return false;
    rows_changed();
    KeycodeIndex &index = *g_table.index;
    bool pairEntered = false;
    try {
        index.byKeycode.emplace(row.keycode, nullptr);
        if (group > 0)
            pairEntered = index.byPair.emplace(std::make_pair(group, row.rights), row.keycode).second;
    } catch (const std::bad_alloc &) {
        index.byKeycode.erase(row.keycode);
        return false;
    }
    auto *stored =
        static_cast<const KeycodeRow *>(ArrAppend(g_table.rows, const_cast<KeycodeRow *>(&row), ARR_MODE_COPY));
    if (!stored) {
        index.byKeycode.erase(row.keycode);
        if (pairEntered)
            index.byPair.erase({group, row.rights});
        return false;
    }
    index.byKeycode[row.keycode] = stored;
    return true;
}

KeycodeRow make_row(int32_t keycode, int64_t group, int32_t rights)
{
    const auto bits = static_cast<uint64_t>(group);
    return KeycodeRow{keycode, T_LONGLONG{static_cast<uint32_t>(bits), static_cast<uint32_t>(bits >> 32)}, rights};
}

// The calling thread's iteration: the table's rows in table order as they
// were when KeycodeGetFirst ran, and the next one to hand out.  Plain data:
// a destructor would have the thread register one on first use, which can
// fail for want of memory.  An iteration abandoned keeps its snapshot until
// the thread's next KeycodeGetFirst.
struct Iteration {
    const KeycodeRow **rows;
    int32_t count;
    int32_t next;
    void reset()
    {
        free(rows);
        rows = nullptr;
        count = next = 0;
    }
};
static_assert(std::is_trivially_destructible_v<Iteration>);

thread_local Iteration t_iteration{nullptr, 0, 0};

const KeycodeRow *iteration_next()
{
    Iteration &it = t_iteration;
    if (it.next < it.count)
        return it.rows[it.next++];
    it.reset();
    return nullptr;
}

}  // namespace

namespace ivrel {

Arr *keycode_rows() noexcept
{
    // The caller may change the rows.
    rows_changed();
    return g_table.rows;
}

uint64_t keycode_generation() noexcept { return g_generation.load(std::memory_order_acquire); }

int64_t keycode_counter() noexcept
{
    LockGuard guard(KeycodeLock);
    return g_table.nextKeycode;
}

void keycode_set_counter(int64_t next) noexcept
{
    LockGuard guard(KeycodeLock);
    g_table.nextKeycode = next;
}

AccessKeyList *keycode_group_keys(int64_t group, bool *failed) noexcept
{
    *failed = false;
    if (group <= 0)
        return nullptr;
    LockGuard guard(KeycodeLock);
    if (!g_table.rows)
        return nullptr;
    sort_rows();
    AccessKeyList *list = nullptr;
    for (int32_t i = 0; i < g_table.rows->count; ++i) {
        const KeycodeRow *row = row_at(i);
        if (group_of(row) != group)
            continue;
        const AccessKey key{row->keycode, row->rights};
        if (!list && !(list = AccessKeyListCreate(16))) {
            *failed = true;
            return nullptr;
        }
        if (!AccessKeyListAddElement(list, &key)) {
            AccessKeyListDelete(list);
            *failed = true;
            return nullptr;
        }
    }
    return list;
}

}  // namespace ivrel

extern "C" IVREL_API ivbool KeycodeBegin(void) noexcept
{
    ivrel::LockGuard guard(KeycodeLock);
    ++g_table.users;
    if (ensure_table())
        return TRUE;
    IVREL_EVENT();
    return FALSE;
}

extern "C" IVREL_API void KeycodeDelete(void) noexcept
{
    ivrel::LockGuard guard(KeycodeLock);
    if (g_table.users > 0)
        --g_table.users;
    if (g_table.users < 1 && g_table.rows)
        drop_table();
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

extern "C" IVREL_API ivbool KeycodeCreate(int32_t keycode, int32_t groupId, int32_t rights) noexcept
{
    if (keycode < 1) {
        KEYCODE_REPORT(AO_WRONG_ARGUMENTS, "KeycodeCreate: keycode %d", keycode);
        return FALSE;
    }
    const KeycodeRow row = make_row(keycode, groupId, rights);
    ivrel::LockGuard guard(KeycodeLock);
    if (const KeycodeRow *known = find_keycode(keycode)) {
        if (group_of(known) == group_of(&row) && known->rights == rights)
            return TRUE;
        KEYCODE_REPORT(AO_WRONG_ARGUMENTS,
                       "KeycodeCreate: keycode %d stands for group %" PRId64 ", rights %d, not group %" PRId64
                       ", rights %d",
                       keycode, group_of(known), known->rights, group_of(&row), rights);
        return FALSE;
    }
    if (!append_row(row, group_of(&row))) {
        IVREL_REPORT(AO_NO_MEMORY, "KeycodeCreate");
        return FALSE;
    }
    // The counter moves past the keycode; past the last number it starts
    // again from the bottom (KeycodeGet looks for free numbers only).
    if (g_table.nextKeycode <= keycode)
        g_table.nextKeycode = static_cast<int64_t>(keycode) + 1;
    return TRUE;
}

extern "C" IVREL_API int32_t KeycodeGet(uint32_t groupIdLow, int32_t groupIdHigh, int32_t rights) noexcept
{
    const int64_t group =
        static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(groupIdHigh)) << 32) | groupIdLow);
    KeycodeRow row = make_row(0, group, rights);
    ivrel::LockGuard guard(KeycodeLock);
    if (const int32_t known = find_pair(group, rights))
        return known;
    if (!ensure_table()) {
        IVREL_REPORT(AO_NO_MEMORY, "KeycodeGet");
        return -1;
    }
    // The lowest free number from the counter on; past the last number, the
    // lowest free one below the counter.
    const int64_t start = g_table.nextKeycode > INT32_MAX ? 1 : g_table.nextKeycode;
    int64_t keycode = lowest_free(start, INT32_MAX);
    if (keycode == 0 && start > 1)
        keycode = lowest_free(1, start - 1);
    if (keycode == 0) {
        IVREL_REPORT(AO_NO_MEMORY, "KeycodeGet: every keycode is in use");
        return -1;
    }
    row.keycode = static_cast<int32_t>(keycode);
    if (!append_row(row, group)) {
        IVREL_REPORT(AO_NO_MEMORY, "KeycodeGet");
        return -1;
    }
    g_table.nextKeycode = keycode + 1;
    return row.keycode;
}

extern "C" IVREL_API AccessKeyList *KeycodeGetRights(uint32_t groupIdLow, int32_t groupIdHigh) noexcept
{
    const int64_t group =
        static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(groupIdHigh)) << 32) | groupIdLow);
    bool failed = false;
    return ivrel::keycode_group_keys(group, &failed);
}

extern "C" IVREL_API const KeycodeRow *KeycodeSearch(int32_t keycode) noexcept
{
    ivrel::LockGuard guard(KeycodeLock);
    return find_keycode(keycode);
}

extern "C" IVREL_API const KeycodeRow *KeycodeGetFirst(void) noexcept
{
    Iteration &it = t_iteration;
    it.reset();
    {
        ivrel::LockGuard guard(KeycodeLock);
        if (!g_table.rows || g_table.rows->count < 1)
            return nullptr;
        sort_rows();
        it.rows = static_cast<const KeycodeRow **>(
            malloc(static_cast<size_t>(g_table.rows->count) * sizeof(const KeycodeRow *)));
        if (!it.rows) {
            IVREL_REPORT(AO_NO_MEMORY, "KeycodeGetFirst");
            return nullptr;
        }
        it.count = g_table.rows->count;
        for (int32_t i = 0; i < it.count; ++i)
            it.rows[i] = row_at(i);
    }
    return iteration_next();
}

extern "C" IVREL_API const KeycodeRow *KeycodeGetNext(void) noexcept { return iteration_next(); }

extern "C" IVREL_API void KeycodePrint(void) noexcept
{
    ivrel::LockGuard guard(KeycodeLock);
    if (!g_table.rows) {
        IVREL_Debug("No entries in the list.\n", 0);
        return;
    }
    sort_rows();
    IVREL_Debug("\nkeycode, usergroup, right\n", 0);
    for (int32_t i = 0; i < g_table.rows->count; ++i) {
        const KeycodeRow *row = row_at(i);
        IVREL_Debug("%d, %" PRId64 ", %d\n", 0, row->keycode, group_of(row), row->rights);
    }
}
