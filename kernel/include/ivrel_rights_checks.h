/* Rights checks of a logged-in user's group on the application model, and
 * the removal of the elements a user may not see after the login.
 *
 * A check refuses with AO_ACCESS_DENIED and then AO_EVENT (the thread's last
 * error) and answers false; the caller decides what a refusal means. */
#ifndef IVREL_RIGHTS_CHECKS_H
#define IVREL_RIGHTS_CHECKS_H

#include "ivrel_base.h"

IVREL_EXTERN_C_BEGIN

struct UserGroup;
struct ApplElem;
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
 * AO_NO_OBJECT / AO_WRONG_OBJECT, false. */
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
 * instance (no father, or the instance itself, grants), else grants; with
 * instance security (bit 2) the instance's access-control list decides;
 * other levels grant.  A refusal reports AO_ACCESS_DENIED ("<action> access
 * to <instance> of <element> ") and AO_EVENT; an instance without element,
 * or a check that cannot decide, refuses as UG_CheckApplElem does.  Missing
 * or wrong group or instance: AO_NO_OBJECT / AO_WRONG_OBJECT, false. */
IVREL_API ivbool UG_CheckInstElem(struct UserGroup *group, struct InstElem *instance, uint32_t rights) IVREL_NOEXCEPT;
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

IVREL_EXTERN_C_END

#endif
