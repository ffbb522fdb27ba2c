/* Access keys: the {keycode, rights} pairs a user holds, one for each row
 * of the keycode table that belongs to one of the user's groups; a right is
 * granted where one of the user's keycodes stands in an object's
 * access-control list.  Lists of keys are plain records without object
 * header, owned by whoever made or received them, and not shared between
 * threads (no lock).
 *
 * Also here: access-control-list entries, the rights sequence the API hands
 * to its clients, and the environment's access keys. */
#ifndef IVREL_ACCESS_KEYS_H
#define IVREL_ACCESS_KEYS_H

#include "ivrel_access_control.h"
#include "ivrel_base.h"
#include "ivrel_service.h"
#include "ivrel_stream.h"

IVREL_EXTERN_C_BEGIN

typedef struct AccessKey {
    int32_t keycode;
    int32_t rights; /* READ 1, UPDATE 2, INSERT 4, DELETE 8, GRANT 16 */
} AccessKey;

/* The count comes first, so that the shared count getter
 * (AccessKeyListGetCount) answers it.  Slots from the count up to the
 * capacity hold zero keys. */
typedef struct AccessKeyList {
    int32_t count;
    int32_t capacity;
    AccessKey *keys;
    uint8_t sorted; /* 1 when AccessKeyListSort has ordered the slots since the last change */
} AccessKeyList;

/* One entry of the rights sequence: a user group and its rights. */
typedef struct ACLSequenceEntry {
    int64_t groupId;
    int32_t rights;
} ACLSequenceEntry;

/* count, then the entries; freed with ACLSequenceDelete (ivrel_stream.h). */
typedef struct ACLSequence {
    int32_t count;
    ACLSequenceEntry *entries;
} ACLSequence;

/* A new key (caller frees it with AccessKeyDelete); NULL with AO_NO_MEMORY. */
IVREL_API AccessKey *AccessKeyCreate(int32_t keycode, int32_t rights) IVREL_NOEXCEPT;
/* Frees the key; NULL is ignored. */
IVREL_API void AccessKeyDelete(AccessKey *key) IVREL_NOEXCEPT;
/* The order of a user's keys: descending keycodes, then descending rights
 * (negative when a sorts first).  Both compared three-way.  A missing a
 * sorts after, a missing b before; two missing keys are equal. */
IVREL_API int32_t AccessKeyCompare(const AccessKey *a, const AccessKey *b) IVREL_NOEXCEPT;

/* A new list of count 0 with `capacity` zero slots (caller deletes it with
 * AccessKeyListDelete).  NULL for a capacity below 1 (AO_WRONG_ARGUMENTS,
 * "AccessKeyListCreate") and when memory runs out (AO_NO_MEMORY). */
IVREL_API AccessKeyList *AccessKeyListCreate(int32_t capacity) IVREL_NOEXCEPT;
/* Frees the slots and the list; NULL is ignored. */
IVREL_API void AccessKeyListDelete(AccessKeyList *list) IVREL_NOEXCEPT;
/* Copies the key into the slot at the count and counts it, growing by 16
 * zero slots when full; clears the sorted mark.  False for a missing list or
 * key (AO_WRONG_ARGUMENTS, "AccessKeyListAddElement") and when memory runs
 * out (AO_NO_MEMORY; the list is unchanged). */
IVREL_API ivbool AccessKeyListAddElement(AccessKeyList *list, const AccessKey *key) IVREL_NOEXCEPT;
/* Copies the key into the slot at the position, growing to position + 16
 * zero slots when the position is at or beyond the capacity; the count
 * becomes position + 1 when it was not above the position; clears the sorted
 * mark.  False for a missing list or key or a negative position
 * (AO_WRONG_ARGUMENTS, "AccessKeyListSetElement"), and for a position too
 * large to grow to (AO_WRONG_ARGUMENTS); AO_NO_MEMORY when memory runs out.
 * The list is unchanged on failure. */
IVREL_API ivbool AccessKeyListSetElement(AccessKeyList *list, int32_t position, const AccessKey *key) IVREL_NOEXCEPT;
/* The slot at the position (it belongs to the list and moves when the list
 * grows).  NULL for a missing list, a negative position or one at or beyond
 * the capacity (AO_WRONG_ARGUMENTS, "AccessKeyListGetElement"). */
IVREL_API AccessKey *AccessKeyListGetElement(AccessKeyList *list, int32_t position) IVREL_NOEXCEPT;
/* A new list with the same capacity, count, sorted mark and slots (caller
 * deletes it).  NULL for a missing list or one of capacity below 1
 * (AO_WRONG_ARGUMENTS, "AccessKeyListClone") and when memory runs out
 * (AO_NO_MEMORY). */
IVREL_API AccessKeyList *AccessKeyListClone(const AccessKeyList *list) IVREL_NOEXCEPT;
/* Appends the other list's keys (its count) behind the list's count,
 * growing to both counts + 16 slots (the unused ones zero) when they do not
 * fit; clears the sorted mark.  True, also without another list.  False for
 * a missing list (AO_WRONG_ARGUMENTS, "AccessKeyListOr") and when memory
 * runs out (AO_NO_MEMORY; the list is unchanged). */
IVREL_API ivbool AccessKeyListOr(AccessKeyList *list, const AccessKeyList *other) IVREL_NOEXCEPT;
/* When not sorted: sorts every slot up to the capacity with
 * AccessKeyCompare, sets the count to the position of the first slot of
 * keycode 0 (the zero key and the empty slots fall behind the count) and
 * marks the list sorted.  Nothing for NULL. */
IVREL_API void AccessKeyListSort(AccessKeyList *list) IVREL_NOEXCEPT;
/* Traces "AccessKeyList\nindex:\tkeycode\tright\n" and one line per slot up
 * to the capacity; "There is no access key list.\n" for NULL.  Never
 * reports. */
IVREL_API void AccessKeyListPrint(const AccessKeyList *list) IVREL_NOEXCEPT;

/* A new entry holding the keycode (the three words before it are not used);
 * the caller or the list it joins frees it with free().  NULL with
 * AO_NO_MEMORY. */
IVREL_API AccessControlListEntry *AccessControlListEntryCreate(int32_t unused1, int32_t unused2, int32_t unused3,
                                                               int32_t keycode) IVREL_NOEXCEPT;
/* A new entry with the same keycode (freed with free()); NULL for NULL, and
 * with AO_NO_MEMORY when memory runs out. */
IVREL_API AccessControlListEntry *AccessControlListEntryClone(const AccessControlListEntry *entry) IVREL_NOEXCEPT;

/* A new sequence of `count` zero entries in one block (caller frees it with
 * ACLSequenceDelete).  NULL for a count below 1 (AO_WRONG_ARGUMENTS,
 * "ACLSequenceCreate") and when memory runs out (AO_NO_MEMORY). */
IVREL_API ACLSequence *ACLSequenceCreate(int32_t count) IVREL_NOEXCEPT;
/* Traces "Access control list.\n" and one "[position] usergroupId .., rights
 * ..\n" line per entry; "No Access control list.\n" for NULL.  Never
 * reports. */
IVREL_API void ACLSequencePrint(const ACLSequence *sequence) IVREL_NOEXCEPT;

/* The access keys of the user groups: with ids (count above 0), a new list
 * of the key (0, 0) and the keys of every group in the keycode table;
 * without ids, a clone of the environment's list when it holds one, else the
 * keys of the environment's user group's ids (whole 64-bit ids, as
 * UG_GetAccessKeyList gives them), else NULL.  The caller deletes
 * the list with AccessKeyListDelete.  NULL for a stream of count 0 or less,
 * when memory runs out (AO_NO_MEMORY) and for a missing or wrong environment
 * (AO_NO_OBJECT, AO_WRONG_OBJECT "expected: ENV, input: %d"). */
IVREL_API AccessKeyList *ENV_GetAccessKeyList(Environment *environment, const LongStream *groupIds) IVREL_NOEXCEPT;
/* Deletes the environment's list, sorts the new one (AccessKeyListSort) and
 * keeps it: the environment owns it from now on (NULL removes the list).
 * While a list is set, the application structure cannot change.  True;
 * false for a missing or wrong environment (AO_NO_OBJECT, AO_WRONG_OBJECT
 * "Expected: ENV, input: %d"), the list then stays the caller's. */
IVREL_API ivbool ENV_SetAccessKeyList(Environment *environment, AccessKeyList *list) IVREL_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
