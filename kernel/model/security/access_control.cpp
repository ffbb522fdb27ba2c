// Access-control lists: the record, its creation, copy, destruction and
// print, its entries, the rights a user's keys have on it and the changes of
// a group's rights, and its owner thread.
#include <cstdio>
#include <cstdlib>

#include "model/security/keycode_table.h"
#include "objects/kind.h"
#include "objects/kind_ops.h"
#include "objects/object_check.h"
#include "objects/owner_thread.h"
#include "ivrel_access_control.h"
#include "ivrel_access_keys.h"
#include "ivrel_error.h"
#include "ivrel_growable_array.h"
#include "ivrel_initial_rights.h"
#include "ivrel_keycode.h"
#include "ivrel_object.h"
#include "ivrel_string.h"
#include "ivrel_thread.h"
#include "ivrel_trace.h"

// Keeps the keycodes that grant access to an object in a growable array and answers which rights a
// user's access keys have on it. Appending only clears the sorted flag; the next lookup sorts the
// array and drops repeated keycodes, so a mere search can reorder and shrink the list. Searches
// and updates check the object type, attach the list and test for its entry array before the
// internal helpers run, because those helpers use the array unchecked. A change of a group's
// rights goes through the keycode table: the group's keys are fetched, matched against the
// entries, and entries are swapped for keycodes of the new rights.
struct AccessControlList {
    ObjectHeader header;
    Arr *entries;  // AccessControlListEntry elements owned by the array
    ivrel::OwnerThread owner;
    // Cleared by each append and set again by sort_entries. A delete leaves it alone, since taking
    // an entry out of an ascending array keeps the rest ascending.
    uint8_t sorted;  // ascending without duplicates
};

namespace {

constexpr const char *kMissing = "AccessControlList";

struct AccessControlListKind {
    using Record = AccessControlList;
    using Operations = ivrel::Operations<ACL_Copy, ACL_Delete, ACL_Print, ACL_IncreaseRef>;
    static constexpr uint32_t type = OBJ_ACCESSCONTROLLIST;
    static constexpr const char *shortWord = "ACL";
    static constexpr const char *missing = kMissing;

    // The entry array is the one field that owns storage, so a new owning field needs its release
    // added here.
    static void teardown(AccessControlList *list) noexcept { ArrDestroy(list->entries); }
};
using AccessControlLists = ivrel::Kind<AccessControlListKind>;

AccessControlList *list_of(void *object) { return static_cast<AccessControlList *>(object); }

// Both hooks go through the exported functions, so the object's type is checked again before its
// owner field is touched.
constexpr ivrel::KindOps kAccessControlListOps{
    .type = OBJ_ACCESSCONTROLLIST,
    .owner = [](void *list) noexcept { return ACL_GetUsedByThread(list_of(list)); },
    .set_owner = [](void *list, uint32_t threadId) noexcept { ACL_SetUsedByThread(list_of(list), threadId); },
};

// Has the shape ArrLoop calls: the entry first, then the caller's context, which here is the
// target array.
ivbool append_entry_copy(void *entry, void *array) { return ACL_CopyArrayElement(entry, array); }

// Installed on the array by ACL_Create; ArrSort in sort_entries takes its order from it, and the
// removal of duplicates relies on equal keycodes ending up side by side.
int32_t compare_entries(void *a, void *b)
{
    return ACL_CompareEntry(static_cast<const AccessControlListEntry *>(a),
                            static_cast<const AccessControlListEntry *>(b));
}

// Does no bounds check: the position must lie between 0 and count - 1, and the entry array must
// exist.
int32_t keycode_at(const AccessControlList *list, int32_t position)
{
    return static_cast<const AccessControlListEntry *>(list->entries->items[position])->keycode;
}

// Sorts an unsorted list and drops repeated keycodes; the caller holds the
// list and has checked its entry array.  True when it sorted.
bool sort_entries(AccessControlList *list)
{
    if (list->sorted)
        return false;
    Arr *entries = list->entries;
    ArrSort(entries);
    // The index advances only when nothing was deleted, because a delete moves the next entry into
    // the same position. With 3, 3, 3, 5 the loop deletes twice at position 1, then compares 5
    // with 3 and moves on, leaving 3, 5. Lists of zero or one entry skip the loop.
    for (int32_t i = 1; i < entries->count;) {
        if (keycode_at(list, i) == keycode_at(list, i - 1)) {
            // ArrDelete takes no position; it works on the array's current element, so that is
            // moved to i first.
            ArrMoveAbsolute(entries, i);
            ArrDelete(entries);
        } else {
            ++i;
        }
    }
    // Set only once the duplicates are gone, as the flag promises both order and uniqueness.
    list->sorted = 1;
    return true;
}

// The position of the keycode in the sorted list, -1 when absent.
int32_t position_of(AccessControlList *list, int32_t keycode)
{
    // Sorting may move or drop entries, so a position obtained before an append is not valid after
    // this call.
    sort_entries(list);
    for (int32_t i = 0; i < list->entries->count; ++i) {
        const int32_t present = keycode_at(list, i);
        if (present == keycode)
            return i;
        // Ascending order allows an early stop: looking for 4 in 2, 5, 9 ends at 5.
        if (present > keycode)
            break;
    }
    return -1;
}

// Makes no check for a keycode already present; a repeated one stays in the array until the next
// sort drops it. Callers that want to avoid that look it up with position_of first.
bool append_keycode(AccessControlList *list, int32_t keycode)
{
    // The entry lives on the stack, so it has to be appended in copy mode; by reference the array
    // would keep a pointer to a dead variable.
    AccessControlListEntry entry{keycode};
    if (!ArrAppend(list->entries, &entry, ARR_MODE_COPY))
        return false;
    list->sorted = 0;
    return true;
}

// Deletes the entry of that keycode; true when it was there.
bool delete_keycode(AccessControlList *list, int32_t keycode)
{
    // The lookup has sorted the list and dropped duplicates, so deleting one entry removes the
    // keycode completely.
    const int32_t position = position_of(list, keycode);
    if (position < 0)
        return false;
    ArrMoveAbsolute(list->entries, position);
    ArrDelete(list->entries);
    return true;
}

// The OR of the rights of the keys whose keycodes are in the list.
uint32_t rights_of(AccessControlList *list, const AccessKeyList *keys)
{
    // Sorting once up front means the lookups in the loop find the flag already set.
    sort_entries(list);
    uint32_t rights = 0;
    for (int32_t k = 0; k < keys->count && k < keys->capacity; ++k) {
        // With keycodes 7 and 9 in the list and the keys (7, 1), (8, 4) and (9, 2), the result is
        // 1 | 2 = 3; the key 8 adds nothing.
        if (position_of(list, keys->keys[k].keycode) >= 0)
            rights |= static_cast<uint32_t>(keys->keys[k].rights);
    }
    // Only the low 16 bits count as rights, so a key with 0x10001 yields 1 and a question about a
    // higher bit finds nothing.
    return rights & 0xffffu;
}

// Appends the keycode of (group, rights); false when it cannot be had.
bool append_group_rights(AccessControlList *list, uint32_t groupIdLow, int32_t groupIdHigh, uint32_t rights)
{
    const int32_t keycode = KeycodeGet(groupIdLow, groupIdHigh, static_cast<int32_t>(rights));
    if (keycode < 0) {
        IVREL_EVENT();
        return false;
    }
    // The report carries the name of the exported operation, not of this helper, because that is
    // the call the user made.
    if (!append_keycode(list, keycode)) {
        IVREL_REPORT(AO_ARRAY_ERROR, "ACL_UpdateAccessRight");
        return false;
    }
    return true;
}

// Replaces the entry of a key of the group by the keycode of (group,
// rights): the new entry first, so that a failure leaves the old one.
bool replace_keycode(AccessControlList *list, int32_t old, uint32_t groupIdLow, int32_t groupIdHigh, uint32_t rights)
{
    // The new rights must differ from those of the old key, and update_keys calls this only when
    // they do. If both had the same keycode, the append would make a duplicate, the lookup in the
    // delete would reduce it to one entry, and the delete would then remove that one too.
    if (!append_group_rights(list, groupIdLow, groupIdHigh, rights))
        return false;
    delete_keycode(list, old);
    return true;
}

// The changes of update_rights for a group with keys.  Each change appends
// before it deletes, so that a failure leaves the entry it would have
// replaced; false when any step failed.
bool update_keys(AccessControlList *list, const AccessKeyList *keys, uint32_t groupIdLow, int32_t groupIdHigh,
                 uint32_t rights, int32_t mode)
{
    // Setting leaves the group with exactly one entry, or none for rights 0. If the group has keys
    // 11 (rights 1) and 12 (rights 3) and the list holds 11, setting 3 appends 12 and then deletes
    // 11.
    if (mode == ACL_MODE_SET) {
        int32_t kept = 0;
        if (rights != 0) {
            kept = KeycodeGet(groupIdLow, groupIdHigh, static_cast<int32_t>(rights));
            if (kept < 0) {
                IVREL_EVENT();
                return false;
            }
            // The lookup comes first so that a keycode already in the list is not appended again.
            if (position_of(list, kept) < 0 && !append_keycode(list, kept)) {
                IVREL_REPORT(AO_ARRAY_ERROR, "ACL_UpdateAccessRight");
                return false;
            }
        }
        for (int32_t k = 0; k < keys->count; ++k) {
            // With rights 0 nothing is kept and kept is still 0, so the first test stops that 0
            // from sparing a key whose keycode is 0. Keys that are not in the list are passed over
            // by delete_keycode.
            if (rights == 0 || keys->keys[k].keycode != kept)
                delete_keycode(list, keys->keys[k].keycode);
        }
        return true;
    }
    bool result = true;
    // Tells whether adding found an entry of the group to extend; if not, the rights need an entry
    // of their own after the loop.
    bool widened = false;
    // The loop runs over the fetched keys, not the list, so appends and deletes do not disturb it.
    // An entry made by an earlier round is not changed twice: after adding it holds all the
    // rights, after removing it holds none of them, and either way its key is skipped.
    for (int32_t k = 0; k < keys->count; ++k) {
        const uint32_t held = static_cast<uint32_t>(keys->keys[k].rights);
        const int32_t keycode = keys->keys[k].keycode;
        if (mode == ACL_MODE_ADD) {
            if ((held & rights) == rights || position_of(list, keycode) < 0)
                continue;
            widened = true;
            // The call stands before && result so that it still runs after an earlier failure; one
            // key that fails does not stop the others. Adding 2 to a key with rights 1 gives the
            // keycode for 3.
            result = replace_keycode(list, keycode, groupIdLow, groupIdHigh, held | rights) && result;
        } else {
            if ((held & rights) == 0 || position_of(list, keycode) < 0)
                continue;
            // Removing 2 from a key with rights 2 leaves nothing, so the entry goes without a
            // replacement. Removing 1 from rights 3 swaps it for the keycode of 2.
            if ((held & ~rights) == 0)
                delete_keycode(list, keycode);
            else
                result = replace_keycode(list, keycode, groupIdLow, groupIdHigh, held & ~rights) && result;
        }
    }
    // If this keycode is in the list already, the append makes a duplicate that the next sort
    // drops.
    if (mode == ACL_MODE_ADD && !widened)
        result = append_group_rights(list, groupIdLow, groupIdHigh, rights);
    return result;
}

bool update_rights(AccessControlList *list, uint32_t groupIdLow, int32_t groupIdHigh, uint32_t rights, int32_t mode)
{
    // An unknown mode changes nothing and still counts as success.
    if (mode != ACL_MODE_SET && mode != ACL_MODE_ADD && mode != ACL_MODE_REMOVE)
        return true;
    sort_entries(list);
    bool failed = false;
    // Joins the two halves into the 64-bit id the keycode table is asked for: high 1 and low 5
    // give 0x100000005. The shift is done unsigned so that a negative high half is well defined.
    const int64_t group =
        static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(groupIdHigh)) << 32) | groupIdLow);
    AccessKeyList *keys = ivrel::keycode_group_keys(group, &failed);
    if (!keys) {
        // A null key list has two meanings, and only the flag tells them apart: the keys could not
        // be had, or the group has none yet.
        if (failed) {
            IVREL_EVENT();
            return false;
        }
        // A group without keys can have no entry here, so there is nothing to remove or to clear;
        // setting and adding both come down to one append.
        if (mode == ACL_MODE_REMOVE || rights == 0)
            return true;
        return append_group_rights(list, groupIdLow, groupIdHigh, rights);
    }
    const bool result = update_keys(list, keys, groupIdLow, groupIdHigh, rights, mode);
    // The key list is this function's own and has to be deleted whatever update_keys returned.
    AccessKeyListDelete(keys);
    return result;
}

// Reports a list without its entry array; true when it has one.
bool has_entries(AccessControlList *list)
{
    if (list->entries)
        return true;
    IVREL_REPORT(AO_NO_ARRAY, "AccessControlLIst");
    return false;
}

// Detaches the list at the end of an operation that attached it.
struct AttachedList {
    AccessControlList *list;
    explicit AttachedList(AccessControlList *held) : list(held) { ivrel::attach_unless_owner(list, list->owner); }
    ~AttachedList() { DetachObject(list); }
    // A copy would detach the same list a second time when it is destroyed.
    AttachedList(const AttachedList &) = delete;
    AttachedList &operator=(const AttachedList &) = delete;
};

}  // namespace

IVREL_REGISTER_KIND(kAccessControlListOps)

extern "C" IVREL_API AccessControlList *ACL_Create(void) noexcept
{
    AccessControlList *list = AccessControlLists::create();
    if (!list) {
        IVREL_REPORT(AO_NO_MEMORY, kMissing);
        return nullptr;
    }
    // An empty list is trivially in order, so the first lookup need not sort.
    list->sorted = 1;
    list->entries = ArrCreate(sizeof(AccessControlListEntry));
    if (!list->entries) {
        IVREL_EVENT();
        AccessControlLists::destroy(list);
        return nullptr;
    }
    // Must be set before the first sort, which depends on this comparison.
    ArrSet(list->entries, ARR_OPT_COMPARE, reinterpret_cast<intptr_t>(compare_entries));
    // In multi-threaded mode the list is the creating thread's, listed among
    // its objects so that it gives the list up; in single-threaded mode it
    // stays free (an owner that is not listed would never give it up).
    AttachObject(list);
    return list;
}

extern "C" IVREL_API AccessControlList *ACL_Copy(AccessControlList *list) noexcept
{
    IVREL_CHECK_OBJ(list, OBJ_ACCESSCONTROLLIST, kMissing, "ACL", nullptr);
    ivrel::attach_unless_owner(list, list->owner);
    AccessControlList *copy = ACL_Create();
    if (!copy) {
        IVREL_EVENT();
        DetachObject(list);
        return nullptr;
    }
    // A list without its entry array is copied as an empty list instead of failing.
    const int32_t count = list->entries ? list->entries->count : 0;
    // The last argument is the index of the last entry, not a count; an empty list would give -1,
    // hence the guard.
    if (count > 0)
        ArrLoop(list->entries, append_entry_copy, copy->entries, 0, count - 1);
    // Success is judged by the number of entries that arrived, since the result of ArrLoop is not
    // looked at. A partial copy is deleted, never returned.
    if (copy->entries->count != count) {  // an entry could not be copied (reported)
        IVREL_EVENT();
        ACL_Delete(copy);
        DetachObject(list);
        return nullptr;
    }
    // The entries were copied in their present order, so the source's flag holds for the copy;
    // ACL_Create had set it to 1, which would be wrong for an unsorted source.
    copy->sorted = list->sorted;
    DetachObject(list);
    return copy;
}

extern "C" IVREL_API ivbool ACL_Delete(AccessControlList *list) noexcept
{
    IVREL_CHECK_KIND(AccessControlLists, list, FALSE);
    return AccessControlLists::release(list);
}

extern "C" IVREL_API ivbool ACL_IncreaseRef(AccessControlList *list) noexcept
{
    IVREL_CHECK_KIND(AccessControlLists, list, FALSE);
    AccessControlLists::increase(list);
    return TRUE;
}

extern "C" IVREL_API ivbool ACL_Print(AccessControlList *list) noexcept
{
    // These two messages only explain the problem on the debug output; control then reaches the
    // check below, which returns FALSE.
    if (!list)
        IVREL_Debug("ACL_Print: No Object.\n", 0);
    else if (getObjType(list) != OBJ_ACCESSCONTROLLIST)
        IVREL_Debug("ACL_Print: Wrong Object Type.\n", 0);
    IVREL_CHECK_OBJ(list, OBJ_ACCESSCONTROLLIST, kMissing, "ACL", FALSE);
    if (!list->entries) {
        IVREL_Debug("No Value List.\n", 0);
        IVREL_REPORT(AO_NO_ARRAY, "AccessControlLIst");
        return FALSE;
    }
    // An empty list also gives FALSE, but without an error report.
    if (list->entries->count == 0) {
        IVREL_Debug("Empty Value List.\n", 0);
        return FALSE;
    }
    int32_t capacity = 0;
    char *text = strappend(nullptr, "Access control list\nKeycode\n", &capacity);
    // Entries appear in their present order, because printing does not sort; repeated keycodes can
    // still show up. The loop ends early when the text could not be extended.
    for (int32_t i = 0; i < list->entries->count && text; ++i) {
        // The longest line is -2147483648 with its newline and terminator, 13 characters.
        char line[24];
        std::snprintf(line, sizeof line, "%d\n",
                      static_cast<AccessControlListEntry *>(list->entries->items[i])->keycode);
        text = strappend(text, line, &capacity);
    }
    if (!text) {
        IVREL_REPORT(AO_NO_MEMORY, "ACL_Print");
        return FALSE;
    }
    IVREL_Debug("%s", 0, text);
    free(text);
    return TRUE;
}

extern "C" IVREL_API ivbool ACL_CopyArrayElement(void *entry, void *targetArray) noexcept
{
    if (!entry) {
        IVREL_REPORT(AO_WRONG_ARGUMENTS, "ACL_CopyArrayElement");
        return FALSE;
    }
    // The value is copied, so source and target arrays share no entry and either can be destroyed
    // first.
    AccessControlListEntry copy = *static_cast<AccessControlListEntry *>(entry);
    if (!ArrAppend(static_cast<Arr *>(targetArray), &copy, ARR_MODE_COPY)) {
        IVREL_REPORT(AO_ARRAY_ERROR, "ACL_CopyArrayElement");
        return FALSE;
    }
    return TRUE;
}

extern "C" IVREL_API int32_t ACL_GetCount(AccessControlList *list) noexcept
{
    IVREL_CHECK_OBJ(list, OBJ_ACCESSCONTROLLIST, kMissing, "ACL", -1);
    ivrel::attach_unless_owner(list, list->owner);
    if (!has_entries(list))
        return -1;
    // Counts without sorting, so duplicates are included: after appending 5 twice this gives 2,
    // and 1 after a lookup. An empty list gives 0, a failure -1.
    return list->entries->count;
}

extern "C" IVREL_API AccessControlListEntry *ACL_GetEntry(AccessControlList *list, int32_t position) noexcept
{
    IVREL_CHECK_OBJ(list, OBJ_ACCESSCONTROLLIST, kMissing, "ACL", nullptr);
    ivrel::attach_unless_owner(list, list->owner);
    if (!has_entries(list))
        return nullptr;
    if (position < 0 || position >= list->entries->count) {
        IVREL_REPORT(AO_ARRAY_ERROR, "ACL_GetEntry");
        return nullptr;
    }
    // Points at the array's own entry, so the caller must not free it, and a sort or delete can
    // invalidate it or move it to another position. Changing the keycode through it does not clear
    // the sorted flag.
    return static_cast<AccessControlListEntry *>(list->entries->items[position]);
}

extern "C" IVREL_API ivbool ACL_AppendEntry(AccessControlList *list, AccessControlListEntry *entry) noexcept
{
    IVREL_CHECK_OBJ(list, OBJ_ACCESSCONTROLLIST, kMissing, "ACL", FALSE);
    if (!entry) {
        IVREL_REPORT(AO_WRONG_ARGUMENTS, "ACL_AppendEntry");
        return FALSE;
    }
    ivrel::attach_unless_owner(list, list->owner);
    // Once the list and the entry have passed the checks, the entry belongs to this call, and
    // failures from here on free it. It must therefore come from malloc, as
    // AccessControlListEntryCreate provides.
    if (!has_entries(list)) {
        free(entry);
        return FALSE;
    }
    // By reference the array takes over the caller's block, so the caller must not free it after
    // success.
    if (!ArrAppend(list->entries, entry, ARR_MODE_BYREF)) {
        free(entry);
        IVREL_REPORT(AO_ARRAY_ERROR, "ACL_AppendEntry");
        return FALSE;
    }
    list->sorted = 0;
    return TRUE;
}

extern "C" IVREL_API ivbool ACL_Sort(AccessControlList *list) noexcept
{
    IVREL_CHECK_OBJ(list, OBJ_ACCESSCONTROLLIST, kMissing, "ACL", FALSE);
    ivrel::attach_unless_owner(list, list->owner);
    if (!has_entries(list))
        return FALSE;
    // FALSE also means that the list was already in order, so it is not by itself a sign of
    // failure.
    return sort_entries(list) ? TRUE : FALSE;
}

extern "C" IVREL_API int32_t ACL_CompareEntry(const AccessControlListEntry *a, const AccessControlListEntry *b) noexcept
{
    if (!a || !b) {
        IVREL_REPORT(AO_WRONG_ARGUMENTS, "ACL_CompareEntry");
        // Lies outside the usual -1, 0 and 1, so a caller can tell a null argument from an
        // ordinary result.
        return -999;
    }
    // Compares instead of subtracting, as a difference such as 2147483647 - (-1) would overflow.
    return a->keycode < b->keycode ? -1 : a->keycode > b->keycode ? 1 : 0;
}

extern "C" IVREL_API ivbool ACL_SearchForKeycode(AccessControlList *list, int32_t keycode) noexcept
{
    IVREL_CHECK_OBJ(list, OBJ_ACCESSCONTROLLIST, kMissing, "ACL", FALSE);
    // Created after the check, so a wrong object is never attached; its destructor detaches the
    // list on both returns below.
    AttachedList held(list);
    if (!has_entries(list))
        return FALSE;
    return position_of(list, keycode) >= 0 ? TRUE : FALSE;
}

extern "C" IVREL_API ivbool ACL_CheckAccessRight(AccessControlList *list, AccessKeyList *keys, uint32_t rights) noexcept
{
    IVREL_CHECK_OBJ(list, OBJ_ACCESSCONTROLLIST, kMissing, "ACL", FALSE);
    // Rights 0 is refused because no bit could match and the answer would always be FALSE.
    if (!keys || rights == 0) {
        IVREL_REPORT(AO_WRONG_ARGUMENTS, "ACL_CheckAccessRight");
        return FALSE;
    }
    AttachedList held(list);
    if (!has_entries(list))
        return FALSE;
    // One shared bit is enough: asking for 6 with only 2 held gives TRUE. A caller that needs all
    // the bits has to compare the result of ACL_GetAccessRight.
    return (rights_of(list, keys) & rights) != 0 ? TRUE : FALSE;
}

extern "C" IVREL_API uint32_t ACL_GetAccessRight(AccessControlList *list, AccessKeyList *keys) noexcept
{
    IVREL_CHECK_OBJ(list, OBJ_ACCESSCONTROLLIST, kMissing, "ACL", 0);
    if (!keys) {
        IVREL_REPORT(AO_WRONG_ARGUMENTS, "ACL_GetAccessRight");
        return 0;
    }
    AttachedList held(list);
    if (!has_entries(list))
        return 0;
    // A result of 0 can mean no rights or a failed call; only the report tells the two apart.
    return rights_of(list, keys);
}

extern "C" IVREL_API ivbool ACL_UpdateAccessRight(AccessControlList *list, uint32_t groupIdLow, int32_t groupIdHigh,
                                                  uint32_t rights, int32_t mode) noexcept
{
    IVREL_CHECK_OBJ(list, OBJ_ACCESSCONTROLLIST, kMissing, "ACL", FALSE);
    ivrel::attach_unless_owner(list, list->owner);
    if (!has_entries(list))
        return FALSE;
    return update_rights(list, groupIdLow, groupIdHigh, rights, mode) ? TRUE : FALSE;
}

extern "C" IVREL_API ivbool ACL_AddInitialRights(AccessControlList *list, InitialRightSequence *rights,
                                                 uint32_t elementId) noexcept
{
    IVREL_CHECK_OBJ(list, OBJ_ACCESSCONTROLLIST, kMissing, "ACL", FALSE);
    ivrel::attach_unless_owner(list, list->owner);
    if (!has_entries(list))
        return FALSE;
    if (!rights) {
        IVREL_REPORT(AO_WRONG_ARGUMENTS, "ACL_AddInitialRights");
        return FALSE;
    }
    bool failed = false;
    for (int32_t i = 0; i < rights->count && i < rights->capacity; ++i) {
        const InitialRightEntry &entry = rights->entries[i];
        // An entry with reference 0 applies to every element, any other only to the element with
        // that id.
        if (entry.refElemId != 0 && entry.refElemId != elementId)
            continue;
        const int32_t keycode =
            KeycodeGet(entry.groupIdLow, static_cast<int32_t>(entry.groupIdHigh), static_cast<int32_t>(entry.rights));
        if (keycode < 0) {
            // A failed entry does not end the loop: the remaining rights are still added, those
            // already added stay, and the call returns FALSE at the end.
            failed = true;
            continue;
        }
        // The lookup keeps the list free of duplicates, at the price of a new sort after each
        // append.
        if (position_of(list, keycode) >= 0)
            continue;
        if (!append_keycode(list, keycode)) {
            IVREL_REPORT(AO_ARRAY_ERROR, "ACL_AddInitialRights");
            failed = true;
        }
    }
    if (failed) {
        IVREL_EVENT();
        return FALSE;
    }
    return TRUE;
}

extern "C" IVREL_API uint32_t ACL_GetUsedByThread(AccessControlList *list) noexcept
{
    IVREL_CHECK_OBJ(list, OBJ_ACCESSCONTROLLIST, "Access Control List", "ACL", 0);
    // Neither this nor ACL_SetUsedByThread attaches the list; they touch only the owner field.
    return list->owner.get();
}

extern "C" IVREL_API ivbool ACL_SetUsedByThread(AccessControlList *list, uint32_t threadId) noexcept
{
    IVREL_CHECK_OBJ(list, OBJ_ACCESSCONTROLLIST, "Access Control List", "ACL", FALSE);
    list->owner.set(threadId);
    return TRUE;
}
