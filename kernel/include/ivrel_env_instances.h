/* Writing instances of an environment through its storage driver.
 *
 * Both routines check the environment first: a missing one reports
 * AO_NO_OBJECT ("Environment"), another kind AO_WRONG_OBJECT ("Expected:
 * ENV, input: %d"); they then answer false.  Next they require a driver on
 * the environment: AO_NO_DRIVER otherwise, false, nothing written.
 *
 * The put mode is handed unchanged to the driver's PutObject entry
 * (DRV_PutObject).  Its low nine bits (mask 0x1ff) say what happens: 1
 * deletes, 2 inserts, 8 updates, 0x100 is a commit mark on the environment
 * instance.  Bit 0x1 of the whole word also decides whether the instance
 * leaves its element's pool after the put; bit 0x2 of the whole word decides
 * whose access-control list the rights test reads (the father's instead of
 * the instance's own).  No reference is taken or given back for the
 * caller. */
#ifndef IVREL_ENV_INSTANCES_H
#define IVREL_ENV_INSTANCES_H

#include "ivrel_base.h"
#include "ivrel_appl_elem.h"
#include "ivrel_inst_elem.h"
#include "ivrel_service.h" /* Environment */

IVREL_EXTERN_C_BEGIN

/* Writes the instance through the driver.
 *
 * Rights test, only while the environment has an access-key list
 * (ENV_SetAccessKeyList) or a user group: the keys are the environment's
 * list, else those of the user group for the time of the test.  The needed
 * rights by the mode's low nine bits: delete (1) UPDATE on the element's
 * access-control list and DELETE on the instance side; insert (2) and
 * update (8) UPDATE on both; any other mode no right, so that any list that
 * exists refuses it.  The instance side is the father's list when the mode
 * has bit 0x2, else the instance's own.  A missing list or a missing father
 * lets that side pass; a father that could not be looked up (an error was
 * reported while none was found, e.g. memory ran out) refuses, as do keys
 * that cannot be made while a list exists.  A refusal reports AO_ACCESS_DENIED ("Application
 * Element") and AO_EVENT, false, nothing written; an instance without
 * element fails the test with AO_EVENT.
 *
 * Then DRV_PutObject; its false is followed by AO_EVENT and answered: the instance
 * keeps its marks and stays in its pool.  A put without bit 0x1 holds the
 * instance's attribute collection (multi-threaded mode: for the calling
 * thread) from the driver's put through the stored marks, so that both see
 * the same attributes.  After the driver's true, a mode
 * without bit 0x1 marks the instance stored (IE_SetStored), and a delete
 * takes it out of its element's pool (AE_RemoveInstElem, which clears the
 * element's all-loaded bit) unless it is a view; the instance is not
 * destroyed (the caller's references hold it).  True.  A missing instance:
 * AO_NO_OBJECT ("Instance element"), false; another kind: AO_WRONG_OBJECT,
 * false. */
IVREL_API ivbool ENV_PutInstElem(Environment *environment, InstElem *instance, int32_t mode) IVREL_NOEXCEPT;

/* Writes every instance of the element with ENV_PutInstElem, by position
 * from 0 (AE_GetInstElem, which loads the element first).  A failed put is
 * reported as AO_EVENT and the walk goes on.  The answer is that of the last
 * put; true when the element has no instance.  A missing element:
 * AO_NO_OBJECT ("Application element"), false; another kind:
 * AO_WRONG_OBJECT, false. */
IVREL_API ivbool ENV_PutInstElems(Environment *environment, ApplElem *element, int32_t mode) IVREL_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
