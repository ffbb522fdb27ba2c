// User groups: the group ids of the logged-in user, the cached id text for
// the SQL builders, the pending id-list check a driver answers, and the
// environment's user-group fields.
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "model/environment/environment.h"
#include "objects/held.h"
#include "objects/kind.h"
#include "model/security/keycode_table.h"
#include "objects/kind_ops.h"
#include "model/security/user_group.h"
#include "objects/object_check.h"
#include "ivrel_access_keys.h"
#include "ivrel_error.h"
#include "ivrel_identifier.h"
#include "ivrel_object.h"
#include "ivrel_stream.h"
#include "ivrel_trace.h"
#include "ivrel_user_group.h"

// Holds a reference-counted set of 64-bit ids and the values made from it: plain text, SQL text
// and access keys. UG_Create starts the set with a placeholder, and UG_Add extends it and marks
// the made values stale, so that a later getter builds them again or drops them. Beside the set,
// the group carries one pending check: user_group_set_pending records it, a driver reads and
// shortens its ids through UG_GetIdList and UG_UpdateIdList, and user_group_copy_pending collects
// what is left. The ENV_ functions attach a group to an environment under a separate lock and pass
// references across it.
struct UserGroup {
    ObjectHeader header;
    T_LONGLONG *ids;  // owned: `count` in use of `capacity`
    int32_t count;
    int32_t capacity;
    ApplElem *pendingElement;  // counted: the element of the pending id-list check
    T_LONGLONG *pendingIds;    // owned copy of the ids of that check
    // Never more than the count recorded with pendingIds: UG_UpdateIdList can lower it but not
    // raise it, so the buffer needs no regrowing.
    int32_t pendingCount;
    uint32_t pendingRights;
    char *idString;  // owned: the ids as text, valid with kIdStringValid
    char *sqlText;   // owned: the ids as SQL value lists, valid with kSqlTextValid
    // A clear bit does not mean a null pointer: stale text stays allocated until it is replaced or
    // dropped.
    uint32_t flags;
    // The keys of the rights checks: UG_GetAccessKeyList's list, valid with
    // kKeysValid while the keycode table is at keysGeneration, shared with
    // the checks that read it meanwhile.
    std::shared_ptr<const AccessKeyList> keys;
    uint64_t keysGeneration;
    // Replacing the placeholder also counts as an added id; adding a duplicate does not move the
    // version.
    uint64_t idsVersion;  // moves on with every id added
    // Guards every field above but the header: a session's threads share
    // the group.  Nothing but the report of a failed allocation is entered
    // under it.
    std::mutex lock;
};

namespace {

constexpr const char *kMissing = "UserGroup";
constexpr const char *kMissingEnvironment = "Environment";
constexpr const char *kWrongEnvironment = "expected: ENV, input: %d";
constexpr const char *kWrongEnvironmentE = "Expected: ENV, input: %d";

constexpr uint32_t kIdStringValid = 0x2;
constexpr uint32_t kSqlTextValid = 0x4;
constexpr uint32_t kKeysValid = 0x8;
// What an added id makes stale.
constexpr uint32_t kMadeFromIds = kIdStringValid | kSqlTextValid | kKeysValid;
// Serves both as the capacity when no positive count is asked for and as the step by which a full
// array grows.
constexpr int32_t kGrowth = 16;
// Stands in the array until the first real id arrives, so count is never 0 and ids[0] can always
// be read.
constexpr T_LONGLONG kPlaceholder{0xffffffffu, 0xffffffffu};

bool same_id(const T_LONGLONG &a, const T_LONGLONG &b) { return a.low == b.low && a.high == b.high; }

struct UserGroupKind {
    using Record = UserGroup;
    using Operations = ivrel::Operations<UG_Copy, UG_Delete, UG_Print, UG_IncreaseRef>;
    static constexpr uint32_t type = OBJ_USERGROUP;
    static constexpr const char *shortWord = "UG";
    static constexpr const char *missing = kMissing;

    // Takes no lock. free accepts null, so a group whose id array could not be allocated can be
    // torn down here too.
    static void teardown(UserGroup *group) noexcept
    {
        std::free(group->idString);
        std::free(group->sqlText);
        std::free(group->ids);
        std::free(group->pendingIds);
        releaseRef(group->pendingElement);
        // Drops only the group's share; a GroupKeys view still reading the list keeps it alive.
        group->keys.reset();
    }
};
using UserGroups = ivrel::Kind<UserGroupKind>;

constexpr ivrel::KindOps kUserGroupOps{.type = OBJ_USERGROUP};

// The environments' user-group fields: read and replaced under this lock
// (a leaf), the references given back outside it.
std::mutex g_environmentGroupLock;

// Takes over the caller's reference to the new group and hands back the one the field held, which
// the caller must release after the lock is gone. Replacing one group by another moves the count
// up and down again, a net change of 0; setting a group where none was leaves it one higher.
UserGroup *exchange_environment_group(Environment *environment, UserGroup *group)
{
    std::lock_guard<std::mutex> guard(g_environmentGroupLock);
    // Counted set before the field is, and empty after it is.
    if (group)
        ivrel::count_rights_field(1);
    UserGroup *old = std::exchange(environment->userGroup, group);
    if (old)
        ivrel::count_rights_field(-1);
    return old;
}

// The ids of the group, copied under its lock.
std::vector<T_LONGLONG> snapshot_ids(UserGroup *group)
{
    // The copy may throw bad_alloc; the guard then unlocks and the caller has to catch, since the
    // exported functions are noexcept.
    std::lock_guard<std::mutex> guard(group->lock);
    return std::vector<T_LONGLONG>(group->ids, group->ids + group->count);
}

// The ids as text joined by ", "; nullptr after AO_NO_MEMORY.
char *build_id_string(const T_LONGLONG *ids, int32_t count) noexcept
{
    try {
        std::string text;
        for (int32_t i = 0; i < count; ++i) {
            // OwnedText frees each number's text at the end of its turn, also on the early return.
            const ivrel::OwnedText number(AO_IdToString(LongLongToAO_Id(ids[i].low, ids[i].high)));
            if (!number)
                return nullptr;
            // The separator goes before every id but the first: texts 5 and 7 give "5, 7", and a
            // single id has no comma.
            if (i > 0)
                text += ", ";
            text += number.get();
        }
        // Allocated with malloc because the group and UG_SetIdString give id text back with
        // std::free; the extra byte is for the terminator.
        char *copy = static_cast<char *>(std::malloc(text.size() + 1));
        if (copy)
            std::memcpy(copy, text.c_str(), text.size() + 1);
        else
            IVREL_REPORT(AO_NO_MEMORY, "UG_GetIdString");
        return copy;
    } catch (const std::bad_alloc &) {
        IVREL_REPORT(AO_NO_MEMORY, "UG_GetIdString");
        return nullptr;
    }
}

char *copy_text(const char *text) noexcept
{
    const size_t size = std::strlen(text) + 1;
    char *copy = static_cast<char *>(std::malloc(size));
    if (copy)
        std::memcpy(copy, text, size);
    else
        IVREL_REPORT(AO_NO_MEMORY, "UG_GetIdString");
    return copy;
}

}  // namespace

IVREL_REGISTER_KIND(kUserGroupOps)

extern "C" IVREL_API UserGroup *UG_Create(int32_t count) noexcept
{
    UserGroup *group = UserGroups::create();
    if (!group) {
        IVREL_REPORT(AO_NO_MEMORY, kMissing);
        return nullptr;
    }
    // One slot beyond the request, so a count of 5 gives 6 and a count of 0 or less gives 16.
    // INT32_MAX is taken as it is, because adding one would overflow.
    group->capacity = count < 1 ? kGrowth : (count < INT32_MAX ? count + 1 : count);
    group->ids = static_cast<T_LONGLONG *>(std::calloc(static_cast<size_t>(group->capacity), sizeof(T_LONGLONG)));
    if (!group->ids) {
        IVREL_REPORT(AO_NO_MEMORY, kMissing);
        UserGroups::destroy(group);
        return nullptr;
    }
    group->ids[0] = kPlaceholder;
    group->count = 1;
    return group;
}

extern "C" IVREL_API ivbool UG_Add(UserGroup *group, uint32_t low, uint32_t high) noexcept
{
    IVREL_CHECK_KIND(UserGroups, group, FALSE);
    const T_LONGLONG id{low, high};
    {
        std::lock_guard<std::mutex> guard(group->lock);
        // An id already held is a success that leaves the version and the valid bits alone, so
        // cached texts and keys survive it.
        for (int32_t i = 0; i < group->count; ++i)
            if (same_id(group->ids[i], id))
                return TRUE;
        // The first real id overwrites the placeholder, so count stays 1 and no room is needed.
        if (group->count == 1 && same_id(group->ids[0], kPlaceholder)) {
            group->ids[0] = id;
            group->flags &= ~kMadeFromIds;
            ++group->idsVersion;
            return TRUE;
        }
        bool room = group->count < group->capacity;
        // The bound keeps capacity + kGrowth from overflowing. A full array of 16 grows to 32.
        if (!room && group->capacity <= INT32_MAX - kGrowth) {
            const int32_t capacity = group->capacity + kGrowth;
            // The result goes into a separate pointer because a failed realloc leaves the old
            // block allocated; the group then keeps its ids unchanged.
            auto *grown =
                static_cast<T_LONGLONG *>(std::realloc(group->ids, static_cast<size_t>(capacity) * sizeof(T_LONGLONG)));
            if (grown) {
                std::memset(grown + group->capacity, 0, kGrowth * sizeof(T_LONGLONG));
                group->ids = grown;
                group->capacity = capacity;
                room = true;
            }
        }
        if (room) {
            group->ids[group->count++] = id;
            group->flags &= ~kMadeFromIds;
            ++group->idsVersion;
            return TRUE;
        }
    }
    // Reached only when there was no room and the array could not grow; the lock has already been
    // released.
    IVREL_REPORT(AO_NO_MEMORY, "UG_Add");
    return FALSE;
}

extern "C" IVREL_API ivbool UG_Delete(UserGroup *group) noexcept
{
    IVREL_CHECK_KIND(UserGroups, group, FALSE);
    return UserGroups::release(group);
}

extern "C" IVREL_API ivbool UG_IncreaseRef(UserGroup *group) noexcept
{
    IVREL_CHECK_KIND(UserGroups, group, FALSE);
    UserGroups::increase(group);
    return TRUE;
}

extern "C" IVREL_API UserGroup *UG_Copy(UserGroup *group) noexcept
{
    IVREL_CHECK_KIND(UserGroups, group, nullptr);
    IVREL_REPORT(AO_NOT_IMPLEMENTED, "Copy of usergroup object");
    return nullptr;
}

extern "C" IVREL_API ivbool UG_Print(UserGroup *group) noexcept
{
    if (!group)
        IVREL_Debug("UG_Print: No Object.\n", 0);
    else if (getObjType(group) != OBJ_USERGROUP)
        IVREL_Debug("UG_Print: Wrong Object Type.\n", 0);
    IVREL_CHECK_KIND(UserGroups, group, FALSE);
    IVREL_Debug("UG_Print: Not implemented\n", 0);
    return FALSE;
}

extern "C" IVREL_API LongStream *UG_GetUserGroups(UserGroup *group) noexcept
{
    IVREL_CHECK_KIND(UserGroups, group, nullptr);
    LongStream *stream = nullptr;
    {
        std::lock_guard<std::mutex> guard(group->lock);
        // Count and ids are read under one lock, so the stream's length matches what is copied
        // into it. A group without real ids yields one element, the placeholder's.
        stream = LongStreamCreate(group->count);
        if (stream)
            for (int32_t i = 0; i < group->count; ++i)
                stream->stream[i] = AO_IdToInt4(LongLongToAO_Id(group->ids[i].low, group->ids[i].high));
    }
    if (!stream)
        IVREL_REPORT(AO_NO_MEMORY, "UG_GetUserGroups");
    return stream;
}

extern "C" IVREL_API AccessKeyList *UG_GetAccessKeyList(UserGroup *group) noexcept
{
    IVREL_CHECK_KIND(UserGroups, group, nullptr);
    // The keycode table is read outside the group's lock, from a copy of
    // the ids.
    std::vector<T_LONGLONG> ids;
    try {
        ids = snapshot_ids(group);
    } catch (const std::bad_alloc &) {
        IVREL_REPORT(AO_NO_MEMORY, "UG_GetAccessKeyList");
        IVREL_EVENT();
        return nullptr;
    }
    AccessKeyList *list = AccessKeyListCreate(static_cast<int32_t>(ids.size()) + 4);
    if (!list) {
        IVREL_EVENT();
        return nullptr;
    }
    // An all-zero key goes in first, so the list has an element even when no id contributes keys.
    AccessKey none{};
    bool filled = AccessKeyListAddElement(list, &none);
    for (size_t i = 0; filled && i < ids.size(); ++i) {
        bool failed = false;
        AccessKeyList *keys = ivrel::keycode_group_keys(LongLongToAO_Id(ids[i].low, ids[i].high), &failed);
        // No keys without the failed flag means that the id simply has none, and the loop goes on
        // to the next id.
        filled = !failed;
        if (keys) {
            filled = AccessKeyListOr(list, keys);
            // The keys were merged into the list, so this id's own list is given back at once.
            AccessKeyListDelete(keys);
        }
    }
    // All or nothing: a list lacking some id's keys is discarded rather than returned. A complete
    // one belongs to the caller.
    if (!filled) {
        AccessKeyListDelete(list);
        IVREL_EVENT();
        return nullptr;
    }
    return list;
}

// Builds the text on first use and after an id was added. With share set, the answer is the
// group's own pointer, which the caller must not free and which lasts only until the text is
// replaced or dropped. Otherwise it is a malloc copy that the caller frees.
extern "C" IVREL_API char *UG_GetIdString(UserGroup *group, ivbool share) noexcept
{
    IVREL_CHECK_KIND(UserGroups, group, nullptr);
    char *result = nullptr;
    {
        std::lock_guard<std::mutex> guard(group->lock);
        if (!(group->flags & kIdStringValid)) {
            char *text = build_id_string(group->ids, group->count);
            // The old text is freed only once its successor exists. If building fails, the valid
            // bit stays clear, the answer is null and the next call tries again.
            if (text) {
                std::free(group->idString);
                group->idString = text;
                group->flags |= kIdStringValid;
            }
        }
        if (group->flags & kIdStringValid)
            result = share ? group->idString : copy_text(group->idString);
    }
    if (!result)
        IVREL_EVENT();
    return result;
}

extern "C" IVREL_API char *UG_GetAvailableIdString(UserGroup *group) noexcept
{
    IVREL_CHECK_KIND(UserGroups, group, nullptr);
    std::lock_guard<std::mutex> guard(group->lock);
    // Unlike UG_GetIdString this never builds text: it answers what is valid now or null.
    if (group->flags & kIdStringValid)
        return group->idString;
    // Stale text is dropped here, and the pointer is cleared so that a later free does not meet it
    // again.
    std::free(group->idString);
    group->idString = nullptr;
    return nullptr;
}

extern "C" IVREL_API ivbool UG_SetIdString(UserGroup *group, char *text) noexcept
{
    IVREL_CHECK_KIND(UserGroups, group, FALSE);
    std::lock_guard<std::mutex> guard(group->lock);
    // Handing back the pointer the group already holds must not free it. Any other text becomes
    // the group's own and must come from malloc, as it ends in std::free.
    if (text != group->idString)
        std::free(group->idString);
    group->idString = text;
    // The text is taken as valid without being compared with the ids; null clears the bit, so the
    // next UG_GetIdString builds afresh.
    if (text)
        group->flags |= kIdStringValid;
    else
        group->flags &= ~kIdStringValid;
    return TRUE;
}

char *ivrel::user_group_sql_text(UserGroup *group) noexcept
{
    std::lock_guard<std::mutex> guard(group->lock);
    if (group->flags & kSqlTextValid)
        return group->sqlText;
    std::free(group->sqlText);
    group->sqlText = nullptr;
    return nullptr;
}

void ivrel::user_group_keep_sql_text(UserGroup *group, char *text) noexcept
{
    std::lock_guard<std::mutex> guard(group->lock);
    // The same guard as in UG_SetIdString: keeping the pointer already held must not free it.
    if (text != group->sqlText)
        std::free(group->sqlText);
    group->sqlText = text;
    group->flags |= kSqlTextValid;
}

extern "C" IVREL_API const char *UG_GetActionString(int32_t right) noexcept
{
    // Names single rights only; a combination such as 3 (1 and 2 together) falls to the default.
    switch (right) {
    case 1: return "READ";
    case 2: return "UPDATE";
    case 4: return "INSERT";
    case 8: return "DELETE";
    case 16: return "GRANT";
    default: return "Unknown security action";
    }
}

extern "C" IVREL_API ApplElem *UG_GetApplElem(UserGroup *group) noexcept
{
    IVREL_CHECK_KIND(UserGroups, group, nullptr);
    std::lock_guard<std::mutex> guard(group->lock);
    // The reference is taken under the lock, so a new check cannot release the element between the
    // read and the return. The caller gives it back.
    increaseRef(group->pendingElement);
    return group->pendingElement;
}

extern "C" IVREL_API T_LONGLONG *UG_GetIdList(UserGroup *group, int32_t *count) noexcept
{
    IVREL_CHECK_KIND(UserGroups, group, nullptr);
    if (!count) {
        IVREL_REPORT(AO_WRONG_ARGUMENTS, "UG_GetIdList");
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(group->lock);
    *count = group->pendingCount;
    // The group's own buffer, not a copy: the next user_group_set_pending frees it, so the caller
    // must not keep it past the check.
    return group->pendingIds;
}

extern "C" IVREL_API uint32_t UG_GetRight(UserGroup *group) noexcept
{
    IVREL_CHECK_KIND(UserGroups, group, 0);
    std::lock_guard<std::mutex> guard(group->lock);
    return group->pendingRights;
}

extern "C" IVREL_API ivbool UG_UpdateIdList(UserGroup *group, int32_t count, const T_LONGLONG *ids) noexcept
{
    IVREL_CHECK_KIND(UserGroups, group, FALSE);
    std::lock_guard<std::mutex> guard(group->lock);
    // No ids means an empty answer; the buffer itself stays until the next check replaces it.
    if (!ids) {
        group->pendingCount = 0;
        return TRUE;
    }
    // The answer may only shrink. With 5 ids pending a count of 3 is accepted, and after that a
    // count of 4 is refused, because 3 has become the limit.
    if (count < 0 || count > group->pendingCount)
        return FALSE;
    // A driver may pass the buffer from UG_GetIdList after editing it in place, which needs no
    // copy. memmove also allows for a pointer into the middle of that buffer.
    if (ids != group->pendingIds && count > 0)
        std::memmove(group->pendingIds, ids, static_cast<size_t>(count) * sizeof(T_LONGLONG));
    group->pendingCount = count;
    return TRUE;
}

// ---- the pending check of UG_CheckIdList ---------------------------------------------

namespace ivrel {

bool user_group_set_pending(UserGroup *group, ApplElem *element, const T_LONGLONG *ids, int32_t count,
                            uint32_t rights) noexcept
{
    // The copy is made before the lock is taken, so other threads do not wait for the allocation.
    T_LONGLONG *copy = nullptr;
    bool copied = true;
    if (ids && count > 0) {
        copy = static_cast<T_LONGLONG *>(std::malloc(static_cast<size_t>(count) * sizeof(T_LONGLONG)));
        if (copy)
            std::memcpy(copy, ids, static_cast<size_t>(count) * sizeof(T_LONGLONG));
        else
            copied = false;
    }
    // Taken before the old reference is given back, so recording the same element again cannot
    // drop its last reference.
    increaseRef(element);
    ApplElem *old = nullptr;
    T_LONGLONG *oldIds = nullptr;
    {
        // The four fields change together, so a reader under the lock never pairs one check's ids
        // with another's count.
        std::lock_guard<std::mutex> guard(group->lock);
        old = std::exchange(group->pendingElement, element);
        oldIds = std::exchange(group->pendingIds, copy);
        group->pendingCount = copy ? count : 0;
        group->pendingRights = rights;
    }
    // Freed after the lock has ended, as releasing the element may run its teardown.
    std::free(oldIds);
    releaseRef(old);
    if (!copied)
        IVREL_REPORT(AO_NO_MEMORY, "UG_CheckIdList");
    return copied;
}

void user_group_set_rights(UserGroup *group, uint32_t rights) noexcept
{
    std::lock_guard<std::mutex> guard(group->lock);
    group->pendingRights = rights;
}

int32_t user_group_copy_pending(UserGroup *group, T_LONGLONG *ids) noexcept
{
    std::lock_guard<std::mutex> guard(group->lock);
    if (group->pendingCount > 0 && group->pendingIds)
        std::memmove(ids, group->pendingIds, static_cast<size_t>(group->pendingCount) * sizeof(T_LONGLONG));
    // Without a buffer the answer is 0 and the caller's array is left untouched.
    return group->pendingIds ? group->pendingCount : 0;
}

int32_t user_group_count(UserGroup *group) noexcept
{
    std::lock_guard<std::mutex> guard(group->lock);
    return group->count;
}

// owned_ is set only when the keys could not be shared; shared keys are let go by shared_.
GroupKeys::~GroupKeys() { AccessKeyListDelete(owned_); }

GroupKeys::GroupKeys(UserGroup *group) noexcept
{
    // The generation and the ids' version are read before the keys are
    // made: keys made while the table changed are kept at the older
    // generation (made again by the next check), keys made while an id was
    // added serve this check alone.
    const uint64_t generation = keycode_generation();
    uint64_t version = 0;
    {
        std::lock_guard<std::mutex> guard(group->lock);
        // Both conditions are needed: the bit says no id was added since the keys were made, the
        // generation that the keycode table has not moved.
        if ((group->flags & kKeysValid) && group->keysGeneration == generation)
            shared_ = group->keys;
        version = group->idsVersion;
    }
    if (shared_) {
        list_ = shared_.get();
        return;
    }
    // Made with the lock released, because UG_GetAccessKeyList locks the group itself and
    // std::mutex cannot be locked twice by one thread.
    std::unique_ptr<AccessKeyList, KeyListDelete> made(UG_GetAccessKeyList(group));
    if (!made)
        return;
    list_ = made.get();
    try {
        // If allocating the shared count throws, the unique_ptr still owns the list, which is why
        // the handler can release it into owned_.
        shared_ = std::shared_ptr<const AccessKeyList>(std::move(made));
    } catch (const std::bad_alloc &) {
        owned_ = made.release();  // not shared: the keys serve this check alone
        return;
    }
    // Declared before the guard and so destroyed after it: if this was the last share of the
    // replaced list, the list is deleted outside the lock.
    std::shared_ptr<const AccessKeyList> old;
    std::lock_guard<std::mutex> guard(group->lock);
    // An id came in meanwhile, say version 3 when read and 4 now. The keys may lack that id, so
    // they are not kept in the group; this view still uses them.
    if (group->idsVersion != version)
        return;
    old = std::exchange(group->keys, shared_);
    group->keysGeneration = generation;
    group->flags |= kKeysValid;
}

}  // namespace ivrel

// ---- the environment's fields -----------------------------------------------------

extern "C" IVREL_API UserGroup *ENV_GetUserGroupObject(Environment *environment) noexcept
{
    IVREL_CHECK_OBJ_FMT(environment, OBJ_ENVIRONMENT, kMissingEnvironment, kWrongEnvironment, nullptr);
    std::lock_guard<std::mutex> guard(g_environmentGroupLock);
    // Counted under the lock, so a concurrent setter cannot release the group before the caller
    // has its own reference, which the caller must give back.
    increaseRef(environment->userGroup);
    return environment->userGroup;
}

extern "C" IVREL_API ivbool ENV_SetUserGroupObject(Environment *environment, UserGroup *group) noexcept
{
    IVREL_CHECK_OBJ_FMT(environment, OBJ_ENVIRONMENT, kMissingEnvironment, kWrongEnvironmentE, FALSE);
    // Taken before the exchange, so setting the group that is already there cannot destroy it.
    increaseRef(group);
    releaseRef(exchange_environment_group(environment, group));
    return TRUE;
}

extern "C" IVREL_API LongStream *ENV_GetUserGroups(Environment *environment) noexcept
{
    IVREL_CHECK_OBJ_FMT(environment, OBJ_ENVIRONMENT, kMissingEnvironment, kWrongEnvironment, nullptr);
    // This reference keeps the group alive while its ids are read, even if another thread replaces
    // the field.
    UserGroup *group = ENV_GetUserGroupObject(environment);
    if (!group)
        return nullptr;
    LongStream *stream = UG_GetUserGroups(group);
    UG_Delete(group);
    return stream;
}

extern "C" IVREL_API ivbool ENV_SetUserGroups(Environment *environment, const LongStream *ids) noexcept
{
    IVREL_CHECK_OBJ_FMT(environment, OBJ_ENVIRONMENT, kMissingEnvironment, kWrongEnvironmentE, FALSE);
    // The old group goes first, so null ids or a failed creation leave the environment with no
    // group.
    releaseRef(exchange_environment_group(environment, nullptr));
    if (!ids)
        return FALSE;
    UserGroup *group = UG_Create(ids->count);
    if (!group) {
        IVREL_EVENT();
        return FALSE;
    }
    ivbool added = FALSE;
    // With no ids the loop does not run: the environment still receives a group, holding just the
    // placeholder, and the answer is FALSE.
    for (int32_t i = 0; ids->stream && i < ids->count; ++i) {
        const int32_t id = ids->stream[i];
        // Widens the 32-bit id with its sign: 7 becomes low 7, high 0, and -2 becomes low
        // 0xfffffffe, high 0xffffffff.
        added = UG_Add(group, static_cast<uint32_t>(id), id < 0 ? 0xffffffffu : 0u);
    }
    // The environment takes the creator's reference.
    releaseRef(exchange_environment_group(environment, group));
    return added;
}
