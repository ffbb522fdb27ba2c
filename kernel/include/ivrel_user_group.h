/* User groups (kernel object type 1026): the group ids of the logged-in user,
 * carried into every rights check, into the keycode and access-key machinery
 * and into the SQL text that drivers build.  A superuser, and an environment
 * opened without security, have no user group: every check then grants.
 *
 * A new user group holds one placeholder id, all 64 bits set (-1); the first
 * real id replaces it.  Ids are unique within a group.  The group owns every
 * array it holds (the ids, the pending ids of an id-list check, the cached id
 * text); a caller's array is copied, never kept.  A group may be shared by
 * the threads of one session: its fields are read and changed under a lock
 * of its own, and its count under RefCountLock.
 *
 * Every UG_ routine that takes a group checks it first: a missing one reports
 * AO_NO_OBJECT ("UserGroup"), another kind AO_WRONG_OBJECT ("expected: UG,
 * input: %d"); the routine then answers false, NULL or 0. */
#ifndef IVREL_USER_GROUP_H
#define IVREL_USER_GROUP_H

#include "ivrel_base.h"
#include "ivrel_appl_elem.h" /* ApplElem, UserGroup */
#include "ivrel_identifier.h"
#include "ivrel_service.h" /* Environment */
#include "ivrel_stream.h"  /* LongStream */

IVREL_EXTERN_C_BEGIN

struct AccessKeyList;

/* A new group with one reference, the caller's, room for `count` + 1 ids (16
 * when `count` is below 1) and the placeholder as its only id.  NULL after
 * AO_NO_MEMORY. */
IVREL_API UserGroup *UG_Create(int32_t count) IVREL_NOEXCEPT;
/* Adds the id made of the two words.  True at once when the id is present;
 * otherwise the id replaces the placeholder (when it is the only id) or is
 * appended, the array growing by 16 slots when full, and the cached id text
 * becomes invalid.  False after AO_NO_MEMORY when the array cannot grow. */
IVREL_API ivbool UG_Add(UserGroup *group, uint32_t low, uint32_t high) IVREL_NOEXCEPT;
/* Gives back one reference; the last one frees the ids, the pending ids, the
 * id text and the group.  True, also for a group already being destroyed. */
IVREL_API ivbool UG_Delete(UserGroup *group) IVREL_NOEXCEPT;
/* Adds one reference; true. */
IVREL_API ivbool UG_IncreaseRef(UserGroup *group) IVREL_NOEXCEPT;
/* User groups cannot be copied: reports AO_NOT_IMPLEMENTED ("Copy of
 * usergroup object") and answers NULL. */
IVREL_API UserGroup *UG_Copy(UserGroup *group) IVREL_NOEXCEPT;
/* Traces "UG_Print: Not implemented\n" and answers false; a missing or wrong
 * object traces "UG_Print: No Object.\n" or "UG_Print: Wrong Object Type.\n"
 * before the report. */
IVREL_API ivbool UG_Print(UserGroup *group) IVREL_NOEXCEPT;

/* A new long stream (caller frees it with LongStreamDelete) of the ids in
 * order, each narrowed to its low 32 bits.  NULL after AO_NO_MEMORY. */
IVREL_API LongStream *UG_GetUserGroups(UserGroup *group) IVREL_NOEXCEPT;
/* A new access-key list (the caller's) of the user's keys: first the key of
 * keycode 0 with no rights, then for each id the keys of that group in the
 * keycode table, OR-ed in.  NULL after AO_EVENT when the list cannot be made
 * or filled. */
IVREL_API struct AccessKeyList *UG_GetAccessKeyList(UserGroup *group) IVREL_NOEXCEPT;
/* The ids as decimal text joined by ", " (empty text for no ids), built
 * again when an id was added since the last call.  With `share` true the
 * group's own text, valid until the next UG_Add, UG_SetIdString or the
 * group's end (do not free it); otherwise a new copy (caller frees).  NULL
 * after AO_EVENT when the text cannot be made.  The SQL value lists of
 * SQL_GetUsergroupIdString are cached apart and never answered here. */
IVREL_API char *UG_GetIdString(UserGroup *group, ivbool share) IVREL_NOEXCEPT;
/* The group's own cached id text while it is valid (as UG_GetIdString with
 * `share` true, not built); otherwise frees any stale text and answers NULL. */
IVREL_API char *UG_GetAvailableIdString(UserGroup *group) IVREL_NOEXCEPT;
/* Frees the cached id text; a text becomes the group's own (the group frees
 * it later) and the valid cache; NULL leaves no cache.  True. */
IVREL_API ivbool UG_SetIdString(UserGroup *group, char *text) IVREL_NOEXCEPT;
/* The name of one rights bit: "READ" (1), "UPDATE" (2), "INSERT" (4),
 * "DELETE" (8), "GRANT" (16), "Unknown security action" for any other
 * value.  A constant text. */
IVREL_API const char *UG_GetActionString(int32_t right) IVREL_NOEXCEPT;

/* The pending id-list check that a driver answers: its element (a reference
 * for the caller, NULL when none), its ids and their count, its rights bits.
 * UG_GetIdList answers the group's own pending array (NULL when none; do not
 * free it) and writes the count; a missing count place reports
 * AO_WRONG_ARGUMENTS ("UG_GetIdList"). */
IVREL_API ApplElem *UG_GetApplElem(UserGroup *group) IVREL_NOEXCEPT;
IVREL_API T_LONGLONG *UG_GetIdList(UserGroup *group, int32_t *count) IVREL_NOEXCEPT;
IVREL_API uint32_t UG_GetRight(UserGroup *group) IVREL_NOEXCEPT;
/* The driver's answer to the pending check: the ids that pass.  NULL sets the
 * pending count to 0; the pending array itself (from UG_GetIdList, filtered
 * in place) sets the count; another array of at most the pending count of
 * ids is copied into the pending array and sets the count.  True; false
 * without a report for a count above the pending count or below 0. */
IVREL_API ivbool UG_UpdateIdList(UserGroup *group, int32_t count, const T_LONGLONG *ids) IVREL_NOEXCEPT;

/* ---- login ----
 *
 * Users are the instances of the environment's element of base element
 * AoUser, groups those of the one of AoUserGroup; a group instance
 * references the users that belong to it.  The stored password (the user's
 * value of the attribute of base attribute "password") is either the
 * password itself or, as 32 lower-case hexadecimal characters, its MD5
 * digest (MD5_Password).  A stored digest is compared with the given
 * password's digest only: handing the digest itself back does not log in
 * (a plain password that happens to have that form must be stored as its
 * digest).  Passwords are compared in a time that does not depend on where
 * they differ.  An empty stored value accepts a missing password.  Neither
 * the given nor the stored password is ever traced or reported.
 *
 * The user check (both routines):
 *   - The elements of AoUser (and, for ENV_LoadSecurityInfo, of
 *     AoUserGroup) are attached to the calling thread and stay attached.
 *   - No element of AoUser: "No application element of type AoUser found
 *     in service." is reported (AO_CONNECT_REFUSED by ENV_CheckUser,
 *     AO_ACCESS_DENIED by ENV_LoadSecurityInfo) and traced with the
 *     service's name at debug level 4 and above; false.
 *   - With the instance cache off the element's loaded instances are
 *     dropped first, so that the user is read afresh.
 *   - The user is the instance of exactly that name.  A refusal reports
 *     its cause and then AO_CONNECT_REFUSED ("user = <user>"): no such
 *     instance (AO_WRONG_USERNAME, the user name), no password value
 *     (the information AO_WITHOUT_PASSWORD, the element's name), a password
 *     stored and none given (AO_NO_PASSWORD, the user name), a password
 *     that does not match (AO_WRONG_PASSWORD, the user name; AO_NO_MEMORY
 *     when its digest cannot be made).  At debug level 4 and above the
 *     cause is traced too. */

/* (E) The user check only; true when the user may log in. */
IVREL_API ivbool ENV_CheckUser(Environment *environment, const char *user, const char *password) IVREL_NOEXCEPT;
/* (E) Gives back the environment's user group and deletes its access-key
 * list, checks the user, and then loads the user's groups:
 *   - Exactly one element of AoUserGroup must exist: none reports
 *     AO_ACCESS_DENIED, more than one AO_TO_MUCH_ELEMENTS ("AoUserGroup");
 *     both trace "No application element of type AoUserGroup found in
 *     service [<service>]." at debug level 4 and above; false.
 *   - The group element is restricted to the groups related to the user
 *     instance (its selection, select item and user group cleared first);
 *     a restriction that cannot be made refuses the login (AO_EVENT,
 *     false) rather than read every group.  The element's selection state
 *     is restored at the end.
 *   - When the driver evaluates selections and fills their value lists
 *     (the group element's DriverSelection word has 0x4, and 0x80 or
 *     0x100): the value list "MAX(SUPERUSER)" of the
 *     attribute derived from "superuser_flag" (a DT_SHORT value above 0
 *     makes a superuser; another data type reports AO_WRONG_DATATYPE
 *     "Unsupported datatype <type> for superuser flag of usergroup" and
 *     counts as no flag; a query that cannot be made leaves a normal
 *     user), then the value list of the attribute derived from "id"
 *     (DT_LONG or DT_LONGLONG; another type: AO_WRONG_DATATYPE "Unsupported
 *     datatype <type> for Id of usergroup", false).  A user in no group
 *     gets a user group of the placeholder alone.
 *   - Otherwise (the kernel's own value lists compute no aggregate) the
 *     kernel lists the group instances (with the instance
 *     cache off they are read afresh): none refuses with
 *     AO_NOT_IN_USERGROUP (the user name, traced with the service at level
 *     4 and above); every group's id goes into the user group, and any
 *     group whose superuser flag is not 0 makes a superuser; a group id
 *     that cannot be added refuses (AO_EVENT).  "Successfull login of user
 *     [<user>] at service [<service>]" is traced at level 4 and above.
 *   - A superuser is reported with the information AO_SUPERUSER_LOGIN (the
 *     user name; "There is a superuser login." traced at level 4 and
 *     above) and gets no user group: every check grants.  A normal user's
 *     group becomes the environment's (ENV_GetUserGroupObject).
 * True when the user logged in.  After false the environment has no user
 * group, and the stored instances the check added to the pools of the user
 * and user-group elements are taken out again (AE_RemoveInstElem; those
 * pooled before stay).  False after AO_NO_MEMORY ("ENV_LoadSecurityInfo")
 * and AO_EVENT, nothing checked, when the pooled instances cannot be noted
 * first.  The routine changes no mark of the environment: a caller
 * checking one session's user on an environment that others share refuses only that session. */
IVREL_API ivbool ENV_LoadSecurityInfo(Environment *environment, const char *user, const char *password) IVREL_NOEXCEPT;

/* Environment fields (reported as described in ivrel_env.h; the routines
 * marked (E) write "Expected: ENV, input: %d"). */
/* The environment's user group with a reference for the caller; NULL when it
 * has none (a superuser or no security). */
IVREL_API UserGroup *ENV_GetUserGroupObject(Environment *environment) IVREL_NOEXCEPT;
/* (E) Gives back the environment's group and takes a reference to `group`
 * (NULL: none).  True. */
IVREL_API ivbool ENV_SetUserGroupObject(Environment *environment, UserGroup *group) IVREL_NOEXCEPT;
/* The environment's group ids as UG_GetUserGroups gives them (caller frees
 * with LongStreamDelete); NULL without a report when it has no group. */
IVREL_API LongStream *ENV_GetUserGroups(Environment *environment) IVREL_NOEXCEPT;
/* (E) Gives back the environment's group; with a stream, makes a new group
 * for its count, adds each 32-bit id sign-extended to 64 bits and answers
 * the last addition's result (false for an empty stream: the group then
 * holds only the placeholder).  NULL leaves the environment without a group
 * and answers false; a group that cannot be made also leaves it without one
 * (false). */
IVREL_API ivbool ENV_SetUserGroups(Environment *environment, const LongStream *ids) IVREL_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
