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
