/* The process-wide keycode table: a keycode is a 32-bit number that stands
 * for one (user-group id, rights) pair, so that access-control lists hold
 * keycodes instead of pairs.  The table lives while it has users: every root
 * object is one (KeycodeBegin at its creation, KeycodeDelete at its
 * destruction).  KeycodeLock guards the table, its use count and the
 * process-wide keycode counter, which starts at 1 and is never reset: a table
 * made again continues the numbering. */
#ifndef IVREL_KEYCODE_H
#define IVREL_KEYCODE_H

#include "ivrel_base.h"
#include "ivrel_identifier.h"

IVREL_EXTERN_C_BEGIN

struct AccessKeyList;

/* One row of the table: the keycode and the pair it stands for. */
typedef struct KeycodeRow {
    int32_t keycode;
    T_LONGLONG groupId; /* the user group's id, low word then high word */
    int32_t rights;     /* rights bits: READ 1, UPDATE 2, INSERT 4, DELETE 8, GRANT 16 */
} KeycodeRow;

/* Adds a user of the table and makes the table, ordered by KeycodeCompare,
 * when there is none.  True when the table exists; false with AO_EVENT when
 * it cannot be made (the user still counts: every KeycodeBegin is matched by
 * one KeycodeDelete). */
IVREL_API ivbool KeycodeBegin(void) IVREL_NOEXCEPT;
/* Removes a user; when none is left the table and its rows are freed (the
 * counter keeps its value). */
IVREL_API void KeycodeDelete(void) IVREL_NOEXCEPT;

/* Registers a keycode that a storage driver keeps: appends the row
 * (keycode, group id sign-extended to 64 bits, rights), making the table
 * when there is none.  The counter moves past the keycode (past INT32_MAX it
 * starts again from 1); KeycodeGet never hands out a keycode that a row
 * uses.  True when the row is in the table, also when
 * exactly that row is there already (nothing is added).  False when the
 * keycode stands for another (group, rights) pair (AO_WRONG_ARGUMENTS, the
 * table is unchanged), for a keycode below 1 (AO_WRONG_ARGUMENTS) or when
 * memory runs out (AO_NO_MEMORY). */
IVREL_API ivbool KeycodeCreate(int32_t keycode, int32_t groupId, int32_t rights) IVREL_NOEXCEPT;
/* The keycode of the row with the group id (low, high word) and the rights.
 * Without one, a new row gets the lowest number from the counter up to
 * INT32_MAX that no row uses, else the lowest unused number below the
 * counter, and the counter moves past it (the table is made when needed).
 * A group id of 0 or below belongs to no group: every call makes a new row.
 * -1 when the row cannot be stored, or every number from 1 to INT32_MAX is
 * in use (AO_NO_MEMORY). */
IVREL_API int32_t KeycodeGet(uint32_t groupIdLow, int32_t groupIdHigh, int32_t rights) IVREL_NOEXCEPT;
/* A new access-key list (caller deletes it with AccessKeyListDelete) with
 * {keycode, rights} of every row of the group, in table order (by rights).
 * NULL without a table, for a group id of 0 or below, when the group has no
 * row, and when memory runs out (AO_NO_MEMORY). */
IVREL_API struct AccessKeyList *KeycodeGetRights(uint32_t groupIdLow, int32_t groupIdHigh) IVREL_NOEXCEPT;
/* The first row in table order with the keycode, or NULL (no table, not
 * found).  The row belongs to the table; it does not change and stays valid
 * until the table's last user leaves (KeycodeDelete). */
IVREL_API const KeycodeRow *KeycodeSearch(int32_t keycode) IVREL_NOEXCEPT;
/* Iteration in table order over a snapshot taken by KeycodeGetFirst under
 * KeycodeLock; the lock is not held between the calls, so rows that other
 * threads add meanwhile are not seen and an iteration may be abandoned.  The
 * snapshot belongs to the calling thread; KeycodeGetFirst starts a new one
 * (freeing one abandoned), the call that answers NULL frees it.  Rows stay valid as with
 * KeycodeSearch.  NULL at the end, without a table, when the table is empty
 * and when memory runs out for the snapshot (AO_NO_MEMORY). */
IVREL_API const KeycodeRow *KeycodeGetFirst(void) IVREL_NOEXCEPT;
IVREL_API const KeycodeRow *KeycodeGetNext(void) IVREL_NOEXCEPT;
/* Traces the table in table order: "\nkeycode, usergroup, right\n", then
 * one "keycode, group id, rights" line per row; "No entries in the list.\n"
 * without a table.  Never reports. */
IVREL_API void KeycodePrint(void) IVREL_NOEXCEPT;

/* The table's order: negative when row a sorts before row b, 0 when equal,
 * positive after.  Rows order by group id (as signed 64-bit numbers), then
 * by rights.  A row whose group id is 0 or negative belongs to no group: it
 * sorts before every row of a group and equals no other row (such rows order
 * among themselves by keycode, then by their place in memory), so that a
 * search never finds a row for it.  A missing row sorts first.
 * KeycodeCompareGroup is the same order without the rights. */
IVREL_API int32_t KeycodeCompare(const KeycodeRow *a, const KeycodeRow *b) IVREL_NOEXCEPT;
IVREL_API int32_t KeycodeCompareGroup(const KeycodeRow *a, const KeycodeRow *b) IVREL_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
