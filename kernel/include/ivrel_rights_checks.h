/* Rights checks of a logged-in user's group on the application model, and
 * the removal of the elements a user may not see after the login.
 *
 * A check refuses with AO_ACCESS_DENIED and then AO_EVENT (the thread's last
 * error) and answers false; the caller decides what a refusal means. */
#ifndef IVREL_RIGHTS_CHECKS_H
#define IVREL_RIGHTS_CHECKS_H

#include "ivrel_base.h"
#include "ivrel_identifier.h" /* T_LONGLONG */

IVREL_EXTERN_C_BEGIN

struct UserGroup;
struct ApplElem;
struct InstElem;
struct ApplAttr;
struct Environment;

/* Whether the group's access keys give at least one of `rights` on the
 * element.  READ alone on the elements of the basic structure is always
 * granted; an element without security of its own follows its father when
 * it takes its security from it, else grants; an element with element
 * security decides by its access-control list; other levels grant.  A
 * refusal reports AO_ACCESS_DENIED ("<action> access to <element> ") and
 * AO_EVENT.  A check that cannot decide refuses: fathers that cannot be
 * looked up, or the group's keys that cannot be had (memory exhausted),
 * report what failed, then AO_ACCESS_DENIED ("<action> access to <element>
 * refused: <cause>") and AO_EVENT, false.  Missing or wrong group:
 * AO_NO_OBJECT / AO_WRONG_OBJECT, false.
 * Users and user groups (elements derived from AoUser and AoUserGroup): a
 * change right (UPDATE, INSERT, DELETE, GRANT) is granted first of all only
 * when the element's own list gives every change right asked, or, without
 * INSERT, when the element's instances carry lists of their own (instance
 * security), which then decide; whatever the security level, no list grants
 * nothing: AO_ACCESS_DENIED ("<action> access to <element> refused: users
 * and user groups are changed by a superuser or where an access list grants
 * it") and AO_EVENT, false. */
IVREL_API ivbool UG_CheckApplElem(struct UserGroup *group, struct ApplElem *element, uint32_t rights) IVREL_NOEXCEPT;
/* Whether the group may access the attribute with `rights`: by the element
 * (no security of its own), by the attribute's own list (attribute
 * security), else granted; READ alone on the id, name, version and object
 * type and on base references is granted without a check.  An attribute
 * derived from the base attribute "password" is always refused.  Refusals,
 * also of a check that cannot decide, are reported as for UG_CheckApplElem
 * (the attribute's name in the text). */
IVREL_API ivbool UG_CheckApplAttr(struct UserGroup *group, struct ApplAttr *attribute, uint32_t rights) IVREL_NOEXCEPT;
/* Whether the group may access the instance with `rights`.  A new instance,
 * not yet stored, is granted.  By its element's security level: without
 * security of its own (or with attribute security alone) an element that
 * takes its security from its father has the instance follow its father
 * instance (no father grants), else grants; with
 * instance security (bit 2) the instance's access-control list decides;
 * other levels grant.  A refusal reports AO_ACCESS_DENIED ("<action> access
 * to <instance> of <element> ") and AO_EVENT; an instance without element,
 * or a check that cannot decide, refuses as UG_CheckApplElem does.  Fathers
 * that lead back to an instance met before (the instance itself among them)
 * refuse: AO_ACCESS_DENIED
 * ("Instance element is its own father") and AO_EVENT; a father that a
 * FATHER reference names but no lookup finds (one left out of the pool for
 * the environment's user), or one left out so whose CHILD reference's
 * column holds the instance's id, refuses: AO_ACCESS_DENIED ("<action> access to
 * <instance> refused: its father is not readable") and AO_EVENT; a father
 * lookup that fails or finds several fathers refuses after its reports:
 * AO_ACCESS_DENIED ("<action> access to <instance> refused: its father
 * cannot be looked up") and AO_EVENT; memory running out
 * on the walk up the fathers: AO_NO_MEMORY ("UG_CheckInstElem"), then
 * AO_ACCESS_DENIED ("<action> access to <instance> refused: its fathers
 * cannot be walked") and AO_EVENT.  Missing or wrong group or instance:
 * AO_NO_OBJECT / AO_WRONG_OBJECT, false.
 * A stored user or user group (element derived from AoUser or AoUserGroup)
 * asked for a change right (UPDATE, INSERT, DELETE, GRANT) needs first the
 * element's list or the instance's own list to give every change right
 * asked, whatever the security level: otherwise AO_ACCESS_DENIED
 * ("<action> access to <instance> of <element> refused: users and user
 * groups are changed by a superuser or where an access list grants it") and
 * AO_EVENT, false. */
IVREL_API ivbool UG_CheckInstElem(struct UserGroup *group, struct InstElem *instance, uint32_t rights) IVREL_NOEXCEPT;
/* Filters the array of `*count` instance ids of the element in place down
 * to the instances the group may access with `rights`, keeping their order,
 * and writes the new count.
 *   - The rights become the group's pending rights.
 *   - When the element's driver filters id lists itself (its
 *     DriverSelection word has 0x100), the group records the pending check
 *     (the element with a reference, its own copy of the ids, their count)
 *     and the element is loaded with the group as the object
 *     (AE_LoadObject): the driver reads the check with UG_GetApplElem,
 *     UG_GetIdList and UG_GetRight and answers with UG_UpdateIdList.  The
 *     ids it left go back into the array.  A failed load: AO_EVENT, false
 *     (the array is then unchanged).
 *   - Otherwise each id is looked up in the element (AE_GetInstElemById) and
 *     an instance that UG_CheckInstElem refuses is removed (its reports
 *     stay).  An id without an instance the lookup can give (none stored,
 *     one that the load leaves out for the user, a lookup that failed)
 *     cannot be checked and is removed as well.  True.
 *   - A group that holds no id at all empties the array (every id set to
 *     0, the count to 0) and answers false.
 * Without element, count place, ids or with a count of 0 or less nothing is
 * filtered: the element, a copy of the ids and the count (0 without count
 * place or ids) are recorded as the pending check, and the answer is true
 * (false after AO_NO_MEMORY when the copy cannot be made).  The group never
 * keeps a pointer to the caller's array.  Missing or wrong group, or an
 * element of another kind: AO_NO_OBJECT / AO_WRONG_OBJECT, false. */
IVREL_API ivbool UG_CheckIdList(struct UserGroup *group, struct ApplElem *element, int32_t *count, T_LONGLONG *ids,
                                uint32_t rights) IVREL_NOEXCEPT;
/* Removes from the environment's element pool the elements the logged-in
 * user may not see, then relinks the model.
 *
 * The keys are the environment's access-key list, else the keys of its user
 * group.  An element without element security stays.  An element with
 * element security stays when the keys give any right at all on its list
 * (GRANT included: more rights never hide an element that fewer rights
 * show); when the element also has attribute security, AE_SecureAttributes
 * must agree as well.  An element without a list, or on whose list the keys
 * give no right, is removed.  Elements are visited from the deepest level
 * up.
 *
 * True when unrestricted (no access keys, no user group, no pool) or when
 * nothing was removed; else the result of the relink (ENV_LinkApplElems).
 * Missing or wrong environment: AO_NO_OBJECT / AO_WRONG_OBJECT, false. */
IVREL_API ivbool ENV_SecureApplElems(struct Environment *environment) IVREL_NOEXCEPT;

/* Gives a new instance, about to be stored, the access-control list its
 * element's security asks for; called by the transaction commit for an
 * inserted instance.  The environment is attached to the calling thread.
 * An element without instance security (bit 2) needs no list: true.
 * Otherwise the list (made and given to the instance when it has none)
 * receives, for the element's id:
 *   1. the environment's initial rights (ENV_SetInitialRights) when it
 *      holds some;
 *   2. else, when the element has references used for initial rights
 *      (AR_UseForInitialRights), the initial rights of each instance such
 *      a reference of the instance points at (the answer is that of the
 *      last addition, false when none had any);
 *   3. else the element's own initial rights when it has at least one;
 *   4. else the entries of the father instance's list (the instance without
 *      list gets a copy of it); no father or a father without list: false.
 * A false answer reports AO_EVENT.  An environment whose open refused its
 * login changes nothing: AO_ACCESS_DENIED, AO_EVENT, false.  Missing or
 * wrong environment or instance: AO_NO_OBJECT / AO_WRONG_OBJECT ("Expected:
 * ENV, input: %d" for the environment), false. */
IVREL_API ivbool ENV_SetACLForInstElem(struct Environment *environment, struct InstElem *instance) IVREL_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
