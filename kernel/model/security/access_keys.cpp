// Access keys and their lists, access-control-list entries, the rights
// sequence handed to clients, and the environment's access keys.
#include <atomic>
#include <cinttypes>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

#include "model/environment/environment.h"
#include "model/security/keycode_table.h"
#include "objects/object_check.h"
#include "objects/report.h"
#include "ivrel_access_keys.h"
#include "ivrel_error.h"
#include "ivrel_keycode.h"
#include "ivrel_stream.h"
#include "ivrel_trace.h"
#include "ivrel_user_group.h"

// Builds lists of access keys, pairs of a keycode and its rights, and keeps one such list per
// environment. Lists grow in zeroed slots, and a slot with keycode 0 counts as unused once a list
// is sorted: sorting puts the highest keycodes first and cuts the count at the first zero. A
// request for an environment's keys uses the group ids it is given, else a copy of the stored
// list, else the keys of the environment's user group. The stored list is read and replaced under
// one mutex and is handed out only as a copy, so callers own and delete what they receive.
static_assert(sizeof(ACLSequence) == sizeof(LongStream), "the rights sequence shares the counted streams' head");

namespace {

constexpr int32_t kGrowth = 16;  // slots a full list grows by
constexpr const char *kMissing = "Environment";

// Guards the environments' access-key fields: sessions sharing an
// environment may read its keys while one of them replaces them.  A leaf:
// only the report of a copy that failed is made while it is held.
std::mutex g_environmentKeysLock;

// Compares instead of subtracting, so values far apart cannot overflow.
template <typename T>
int32_t order_of(T a, T b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

// Gives the list `capacity` slots (at least its current ones), the new ones
// zero; false when memory runs out (reported; the list is unchanged).
bool grow_to(AccessKeyList *list, int64_t capacity, const char *operation)
{
    // Callers add the growth in 64 bits, so a position near INT32_MAX arrives here as a large
    // number and is refused instead of wrapping to a negative one.
    if (capacity > INT32_MAX) {
        IVREL_REPORT(AO_WRONG_ARGUMENTS, operation);
        return false;
    }
    if (capacity <= list->capacity)
        return true;
    // The result goes into a local first: when realloc fails, the old block is still valid and
    // still belongs to the list.
    auto *keys = static_cast<AccessKey *>(realloc(list->keys, static_cast<size_t>(capacity) * sizeof(AccessKey)));
    if (!keys) {
        IVREL_REPORT(AO_NO_MEMORY, operation);
        return false;
    }
    // realloc leaves the added slots undefined, while AccessKeyListSort reads all slots and takes
    // keycode 0 as unused.
    memset(keys + list->capacity, 0, static_cast<size_t>(capacity - list->capacity) * sizeof(AccessKey));
    list->keys = keys;
    list->capacity = static_cast<int32_t>(capacity);
    return true;
}

int compare_for_sort(const void *a, const void *b)
{
    return AccessKeyCompare(static_cast<const AccessKey *>(a), static_cast<const AccessKey *>(b));
}

// The list of step 1 of ENV_GetAccessKeyList: the key (0, 0), then the keys
// of every group.
AccessKeyList *keys_of_groups(const LongStream *ids)
{
    if (!ids || ids->count < 1)
        return nullptr;
    // Room for the zero key, one key per group and one spare, so 3 groups start with 5 slots;
    // groups with more keys make the list grow. The comparison keeps the + 2 from overflowing.
    AccessKeyList *list = AccessKeyListCreate(ids->count > INT32_MAX - 2 ? INT32_MAX : ids->count + 2);
    if (!list)
        return nullptr;
    const AccessKey zero{0, 0};
    // The key (0, 0) is counted at first, but a later sort treats it like an unused slot and drops
    // it from the count.
    bool complete = AccessKeyListAddElement(list, &zero);
    for (int32_t i = 0; complete && i < ids->count; ++i) {
        // A group without keys adds none; keys that could not be had fail
        // the whole list rather than leave a user's rights out.
        bool failed = false;
        AccessKeyList *keys = ivrel::keycode_group_keys(ids->stream[i], &failed);
        // A null key list without the failed flag is fine here, as AccessKeyListOr adds nothing
        // for it and succeeds.
        complete = !failed && AccessKeyListOr(list, keys);
        AccessKeyListDelete(keys);
    }
    if (!complete) {
        AccessKeyListDelete(list);
        return nullptr;
    }
    return list;
}

}  // namespace

// ---- keys -------------------------------------------------------------------

extern "C" IVREL_API AccessKey *AccessKeyCreate(int32_t keycode, int32_t rights) noexcept
{
    auto *key = static_cast<AccessKey *>(malloc(sizeof(AccessKey)));
    if (!key) {
        IVREL_REPORT(AO_NO_MEMORY, "AccessKeyCreate");
        return nullptr;
    }
    key->keycode = keycode;
    key->rights = rights;
    return key;
}

extern "C" IVREL_API void AccessKeyDelete(AccessKey *key) noexcept { free(key); }

extern "C" IVREL_API int32_t AccessKeyCompare(const AccessKey *a, const AccessKey *b) noexcept
{
    // A null key sorts behind a real one, and two nulls are equal.
    if (!a || !b)
        return a ? -1 : (b ? 1 : 0);
    // The arguments are swapped to get descending order: for (9, 1) and (4, 7) this is order_of(4,
    // 9) = -1, so keycode 9 comes first. Equal keycodes are ordered by rights, also descending.
    // AccessKeyListSort needs this direction to move the zero slots behind the positive keycodes.
    if (const int32_t byKeycode = order_of(b->keycode, a->keycode))
        return byKeycode;
    return order_of(b->rights, a->rights);
}

// ---- lists ------------------------------------------------------------------

extern "C" IVREL_API AccessKeyList *AccessKeyListCreate(int32_t capacity) noexcept
{
    if (capacity < 1) {
        IVREL_REPORT(AO_WRONG_ARGUMENTS, "AccessKeyListCreate");
        return nullptr;
    }
    auto *list = static_cast<AccessKeyList *>(calloc(1, sizeof(AccessKeyList)));
    // Zeroed memory makes each slot start as unused.
    auto *keys = static_cast<AccessKey *>(calloc(static_cast<size_t>(capacity), sizeof(AccessKey)));
    // Either allocation may have failed; free accepts null, so both can be released without asking
    // which.
    if (!list || !keys) {
        free(list);
        free(keys);
        IVREL_REPORT(AO_NO_MEMORY, "AccessKeyListCreate");
        return nullptr;
    }
    list->capacity = capacity;
    list->keys = keys;
    return list;
}

extern "C" IVREL_API void AccessKeyListDelete(AccessKeyList *list) noexcept
{
    if (!list)
        return;
    free(list->keys);
    free(list);
}

extern "C" IVREL_API ivbool AccessKeyListAddElement(AccessKeyList *list, const AccessKey *key) noexcept
{
    if (!list || !key) {
        IVREL_REPORT(AO_WRONG_ARGUMENTS, "AccessKeyListAddElement");
        return FALSE;
    }
    // A full list of 5 slots grows to 21. Growing may move the array, so pointers from
    // AccessKeyListGetElement do not survive it.
    if (list->count >= list->capacity &&
        !grow_to(list, static_cast<int64_t>(list->capacity) + kGrowth, "AccessKeyListAddElement"))
        return FALSE;
    // The key is copied; the caller keeps its own.
    list->keys[list->count++] = *key;
    list->sorted = 0;
    return TRUE;
}

extern "C" IVREL_API ivbool AccessKeyListSetElement(AccessKeyList *list, int32_t position,
                                                    const AccessKey *key) noexcept
{
    if (!list || !key || position < 0) {
        IVREL_REPORT(AO_WRONG_ARGUMENTS, "AccessKeyListSetElement");
        return FALSE;
    }
    if (position >= list->capacity &&
        !grow_to(list, static_cast<int64_t>(position) + kGrowth, "AccessKeyListSetElement"))
        return FALSE;
    list->keys[position] = *key;
    // Setting position 9 in a list of 3 makes the count 10, so the slots jumped over are counted
    // too until a sort moves those with keycode 0 to the end.
    if (list->count <= position)
        list->count = position + 1;
    list->sorted = 0;
    return TRUE;
}

extern "C" IVREL_API AccessKey *AccessKeyListGetElement(AccessKeyList *list, int32_t position) noexcept
{
    // The limit is the capacity, not the count, so unused slots can be reached as well.
    if (!list || !list->keys || position < 0 || position >= list->capacity) {
        IVREL_REPORT(AO_WRONG_ARGUMENTS, "AccessKeyListGetElement");
        return nullptr;
    }
    // Points into the list itself. A write through it changes neither the count nor the sorted
    // flag, and the pointer is lost when the list grows or is deleted.
    return &list->keys[position];
}

extern "C" IVREL_API AccessKeyList *AccessKeyListClone(const AccessKeyList *list) noexcept
{
    if (!list || list->capacity < 1) {
        IVREL_REPORT(AO_WRONG_ARGUMENTS, "AccessKeyListClone");
        return nullptr;
    }
    AccessKeyList *clone = AccessKeyListCreate(list->capacity);
    if (!clone)
        return nullptr;
    // Copies all slots, not only the counted ones, because sorting looks at the whole capacity.
    if (list->keys)
        memcpy(clone->keys, list->keys, static_cast<size_t>(list->capacity) * sizeof(AccessKey));
    clone->count = list->count;
    clone->sorted = list->sorted;
    return clone;
}

extern "C" IVREL_API ivbool AccessKeyListOr(AccessKeyList *list, const AccessKeyList *other) noexcept
{
    if (!list) {
        IVREL_REPORT(AO_WRONG_ARGUMENTS, "AccessKeyListOr");
        return FALSE;
    }
    // Nothing to add is a success, which lets callers pass on the null of a group without keys.
    if (!other)
        return TRUE;
    const int32_t added = other->keys && other->count > 0 ? other->count : 0;
    const int64_t needed = static_cast<int64_t>(list->count) + added;
    // Grows past the need to spare the next call a reallocation: 5 keys in 6 slots plus 3 more
    // need 8 and get 24.
    if (needed > list->capacity && !grow_to(list, needed + kGrowth, "AccessKeyListOr"))
        return FALSE;
    // Appends without looking for duplicates, so a key in both lists is then held twice.
    if (added > 0)
        memcpy(list->keys + list->count, other->keys, static_cast<size_t>(added) * sizeof(AccessKey));
    list->count += added;
    list->sorted = 0;
    return TRUE;
}

extern "C" IVREL_API void AccessKeyListSort(AccessKeyList *list) noexcept
{
    if (!list || list->sorted || !list->keys)
        return;
    // Sorts the whole capacity, so keys written beyond the count through AccessKeyListGetElement
    // are taken in too.
    qsort(list->keys, static_cast<size_t>(list->capacity), sizeof(AccessKey), &compare_for_sort);
    int32_t count = 0;
    // The first zero keycode ends the used part: five slots holding (0, 0), (4, 1), (9, 2) and two
    // empty ones become 9, 4, 0, 0, 0 with a count of 2. A negative keycode would land behind the
    // zeros and no longer be counted.
    while (count < list->capacity && list->keys[count].keycode != 0)
        ++count;
    list->count = count;
    list->sorted = 1;
}

extern "C" IVREL_API void AccessKeyListPrint(const AccessKeyList *list) noexcept
{
    if (!list) {
        IVREL_Debug("There is no access key list.\n", 0);
        return;
    }
    IVREL_Debug("AccessKeyList\nindex:\tkeycode\tright\n", 0);
    // Prints every slot up to the capacity, so unused ones appear as zeros.
    for (int32_t i = 0; list->keys && i < list->capacity; ++i)
        IVREL_Debug("%d:\t%d\t%d\n", 0, i, list->keys[i].keycode, list->keys[i].rights);
}

// ---- access-control-list entries and the rights sequence ---------------------

extern "C" IVREL_API AccessControlListEntry *AccessControlListEntryCreate(int32_t, int32_t, int32_t,
                                                                          int32_t keycode) noexcept
{
    // Comes from malloc because ACL_AppendEntry releases an entry with free. The first three
    // parameters are unnamed and have no effect; only the keycode is stored.
    auto *entry = static_cast<AccessControlListEntry *>(malloc(sizeof(AccessControlListEntry)));
    if (!entry) {
        IVREL_REPORT(AO_NO_MEMORY, "AccessControlListEntryCreate");
        return nullptr;
    }
    entry->keycode = keycode;
    return entry;
}

extern "C" IVREL_API AccessControlListEntry *AccessControlListEntryClone(const AccessControlListEntry *entry) noexcept
{
    // A null entry gives null without a report, while a lack of memory is reported by the create
    // call.
    return entry ? AccessControlListEntryCreate(0, 0, 0, entry->keycode) : nullptr;
}

extern "C" IVREL_API ACLSequence *ACLSequenceCreate(int32_t count) noexcept
{
    if (count < 1) {
        IVREL_REPORT(AO_WRONG_ARGUMENTS, "ACLSequenceCreate");
        return nullptr;
    }
    // One block: the head, then the entries, as the shared delete expects.
    constexpr size_t head =
        (sizeof(ACLSequence) + alignof(ACLSequenceEntry) - 1) / alignof(ACLSequenceEntry) * alignof(ACLSequenceEntry);
    auto *sequence =
        static_cast<ACLSequence *>(calloc(1, head + static_cast<size_t>(count) * sizeof(ACLSequenceEntry)));
    if (!sequence) {
        IVREL_REPORT(AO_NO_MEMORY, "ACLSequenceCreate");
        return nullptr;
    }
    sequence->count = count;
    // Points into the same block, so the entries must not be freed on their own.
    sequence->entries = reinterpret_cast<ACLSequenceEntry *>(reinterpret_cast<char *>(sequence) + head);
    return sequence;
}

extern "C" IVREL_API void ACLSequencePrint(const ACLSequence *sequence) noexcept
{
    if (!sequence) {
        IVREL_Debug("No Access control list.\n", 0);
        return;
    }
    IVREL_Debug("Access control list.\n", 0);
    for (int32_t i = 0; sequence->entries && i < sequence->count; ++i)
        IVREL_Debug("[%d] usergroupId %" PRId64 ", rights %d\n", 0, i, sequence->entries[i].groupId,
                    sequence->entries[i].rights);
}

// ---- the environment's access keys --------------------------------------------

extern "C" IVREL_API AccessKeyList *ENV_GetAccessKeyList(Environment *environment, const LongStream *groupIds) noexcept
{
    IVREL_CHECK_OBJ_FMT(environment, OBJ_ENVIRONMENT, kMissing, "expected: ENV, input: %d", nullptr);
    // Given ids decide alone: even an empty sequence, which yields null, does not fall back on the
    // environment's own keys.
    if (groupIds)
        return keys_of_groups(groupIds);
    {
        std::lock_guard<std::mutex> guard(g_environmentKeysLock);
        // Cloned while the lock is held, since ENV_SetAccessKeyList may delete the stored list as
        // soon as it is free. The block ends the lock before the user group is asked.
        if (environment->accessKeys)
            return AccessKeyListClone(environment->accessKeys);
    }
    // The group with a reference of this call's: a session may replace the
    // environment's group meanwhile.  Its ids are taken whole (64 bits), as
    // the keycode table keeps them.
    UserGroup *group = ENV_GetUserGroupObject(environment);
    if (!group)
        return nullptr;
    AccessKeyList *list = UG_GetAccessKeyList(group);
    UG_Delete(group);
    return list;
}

AccessKeyList *ivrel::environment_access_keys(Environment *environment, bool &held) noexcept
{
    std::lock_guard<std::mutex> guard(g_environmentKeysLock);
    // Lets the caller tell the two null results apart: false means the environment has no keys,
    // true with a null result means the copy failed.
    held = environment->accessKeys != nullptr;
    return held ? AccessKeyListClone(environment->accessKeys) : nullptr;
}

bool ivrel::environment_has_access_keys(Environment *environment) noexcept
{
    std::lock_guard<std::mutex> guard(g_environmentKeysLock);
    // Valid only for the moment of the call, as another session may set or clear the keys once the
    // lock is released.
    return environment->accessKeys != nullptr;
}

namespace {

// The access-key and user-group fields of all environments that are set, or
// about to be set, or just emptied (see ivrel::rights_may_be_held).
std::atomic<int64_t> g_rightsFields{0};

}  // namespace

// Reads the counter without the mutex, so it costs little, but true only means that some
// environment may have rights, not which one.
bool ivrel::rights_may_be_held() noexcept { return g_rightsFields.load() != 0; }

void ivrel::count_rights_field(int delta) noexcept { g_rightsFields.fetch_add(delta); }

void ivrel::environment_print_access_keys(Environment *environment) noexcept
{
    AccessKeyList *keys = nullptr;
    bool held = false;
    {
        std::lock_guard<std::mutex> guard(g_environmentKeysLock);
        held = environment->accessKeys != nullptr;
        // Printing works on a copy, so the lock is not held during the output.
        if (held)
            keys = AccessKeyListClone(environment->accessKeys);
    }
    if (held && !keys)
        return;  // reported: no copy to print
    // Without stored keys the pointer is still null, and the print function says that there is no
    // list.
    AccessKeyListPrint(keys);
    AccessKeyListDelete(keys);
}

extern "C" IVREL_API ivbool ENV_SetAccessKeyList(Environment *environment, AccessKeyList *list) noexcept
{
    IVREL_CHECK_OBJ_FMT(environment, OBJ_ENVIRONMENT, kMissing, "Expected: ENV, input: %d", FALSE);
    // Sorted before it is stored, while no other session can see it; copies of the stored list
    // thus start out sorted, with unused slots left out of the count. A null list is accepted and
    // clears the keys.
    AccessKeyListSort(list);
    AccessKeyList *old = nullptr;
    {
        std::lock_guard<std::mutex> guard(g_environmentKeysLock);
        // Counted set before the field is, and empty after it is.
        if (list)
            ivrel::count_rights_field(1);
        // From here the environment owns the list, and the caller must not delete it. When one
        // list replaces another, the counter goes up before it goes down, so it does not touch 0
        // in between and rights_may_be_held stays true.
        old = std::exchange(environment->accessKeys, list);
        if (old)
            ivrel::count_rights_field(-1);
    }
    // Setting the list that is already stored must not delete it. The old list is no longer
    // reachable for others, so it can be freed outside the lock.
    if (old != list)
        AccessKeyListDelete(old);
    return TRUE;
}
