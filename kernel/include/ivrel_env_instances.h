/* Writing instances, local columns and submatrices of an environment
 * through its storage driver.
 *
 * The routines check the environment first: a missing one reports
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
#include "ivrel_local_column.h"
#include "ivrel_service.h" /* Environment */
#include "ivrel_submatrix.h"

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
 * reported while none was found, e.g. memory ran out) refuses, as does a
 * list whose load through the driver failed and gave none (the driver's
 * report, AO_EVENT), and keys that cannot be made while a list exists.  A refusal reports AO_ACCESS_DENIED
 * ("Application Element") and AO_EVENT, false, nothing written; an instance without element fails the test with
 * AO_EVENT.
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
 * false.
 *
 * Commits: with a driver that gathers the puts of one commit (driver
 * selection 0x2000), a put whose mode has 0x200 joins the running commit and
 * the put of the environment's instance with 0x100 ends it.  A put of a
 * commit that the driver refuses rolls the whole commit back: the driver
 * takes back the marks its earlier puts got here (inserted instances are
 * new again, updated ones modified, deleted ones back in their pools),
 * refuses the commit's later puts and answers the closing mark false, which
 * ends the failed commit (a caller that gives the commit up still sends the
 * mark before its next commit).  A put that the rights test refuses never
 * reaches the driver and leaves the commit going. */
IVREL_API ivbool ENV_PutInstElem(Environment *environment, InstElem *instance, int32_t mode) IVREL_NOEXCEPT;

/* Writes every instance of the element with ENV_PutInstElem, in the order
 * of their positions (AE_GetInstElem from 0, which loads the element
 * first): the instances are taken from the pool before the first put, so
 * that each is written once although a delete takes it out of the pool or
 * the pool is sorted on the way; one that left the pool before its turn is
 * passed.  A snapshot that cannot be taken: AO_EVENT, false, nothing
 * written.  A failed put leaves the instance as
 * ENV_PutInstElem does, is reported as AO_EVENT naming the instance
 * ("Instance <name> with Id <id> not written") and the walk goes on.  True
 * when every put succeeded (also when the element has no instance), false
 * when any failed; what was written stays written and marked, except in a
 * commit (mode 0x200, driver selection 0x2000) whose driver put failed:
 * the commit was rolled back, and the walk's instances the driver wrote
 * before the failure are named too ("Instance <name> with Id <id> not kept:
 * its commit was rolled back", at most ten, then "<n> more instances not
 * kept: their commit was rolled back"; when memory runs out for their
 * marks, "Instances written before the failed put not kept: their commit
 * was rolled back"), all as AO_EVENT; an instance refused before the driver
 * is named "not written" only.  A missing
 * element: AO_NO_OBJECT ("Application element"), false; another kind:
 * AO_WRONG_OBJECT, false. */
IVREL_API ivbool ENV_PutInstElems(Environment *environment, ApplElem *element, int32_t mode) IVREL_NOEXCEPT;

/* ---- local columns and submatrices -------------------------------------- */

/* Writes the local column through the driver.
 *
 * Rights test, while the environment has an access-key list or a user
 * group: writing the column changes its measurement instance (that of its
 * submatrix, LC_GetSubMat and SM_GetInstElem), so the test of
 * ENV_PutInstElem runs on that instance as for an update, whether the mode
 * inserts, updates or deletes: UPDATE on the element's access-control list
 * and on the measurement's own list (never its father's); a mode that is
 * none of these needs no right, so that any list there refuses it.  A
 * column whose submatrix or measurement instance cannot be found is refused
 * then.  A refusal reports AO_ACCESS_DENIED
 * ("Application Element") and AO_EVENT, false, nothing written.
 *
 * Then DRV_PutObject; its false is followed by AO_EVENT and answered.
 * After the driver's true, a mode with bit 0x1 takes a column that is not
 * a view out of its submatrix: that very column, also a nameless one,
 * never another of its name (a column without submatrix needs no removal);
 * a failed removal gives AO_EVENT and false.  Then the
 * column is marked stored (LC_SetStored with 1), also after a delete: the
 * answer is that of the marking (false with AO_EVENT).  A missing column:
 * AO_NO_OBJECT ("Local column"), false; another kind: AO_WRONG_OBJECT
 * ("expected: LC, input: %d"), false.  No reference is taken or given back
 * for the caller. */
IVREL_API ivbool ENV_PutLocalColumn(Environment *environment, LocalColumn *column, int32_t mode) IVREL_NOEXCEPT;

/* Writes the submatrix through the driver, as ENV_PutLocalColumn writes a
 * column: the rights test of an update of the submatrix's measurement
 * instance (SM_GetInstElem; none is refused while rights are tested),
 * DRV_PutObject,
 * and after the driver's true a delete (bit 0x1) of a submatrix that is not
 * a view takes it out of its measurement instance (IE_RemoveSubMat; none
 * needs no removal); then SM_SetStored with true, whose answer is the
 * answer.  A missing submatrix: AO_NO_OBJECT ("Submatrix"), false; another
 * kind: AO_WRONG_OBJECT ("expected: SM, input: %d"), false. */
IVREL_API ivbool ENV_PutSubMat(Environment *environment, SubMat *submatrix, int32_t mode) IVREL_NOEXCEPT;

/* Writes the submatrices of every instance of a measurement element (base
 * element 3; any other element: true, nothing written).  The instances are
 * taken in the order of their positions (AE_GetInstElem from 0, which loads
 * the element first) before the first is written, as ENV_PutInstElems takes
 * them, so that lookups by id on the way, which may sort the pool, skip
 * none and repeat none; a snapshot that cannot be taken gives AO_EVENT and
 * false.  Each has its submatrices loaded (IE_LoadSubMats) and every one of them, in
 * order, is written with ENV_PutSubMat (the submatrices are taken before the
 * first put, so that a delete skips none, and a nameless one or two of one
 * name are each written once).  A failed load is reported as AO_EVENT
 * naming the instance ("Instance <name> with Id <id> without its stored
 * submatrices"), and the submatrices the instance holds are still written;
 * submatrices that cannot be taken: "Instance <name> with Id <id> without its
 * submatrices written".  A failed put is reported as AO_EVENT naming the
 * submatrix ("Submatrix <name> with Id <id> of measurement instance with Id
 * <id> not written").  The walk goes on after each failure.  True
 * when every step succeeded (also without instances or submatrices), false
 * when any failed; what was written stays written.  A wrong environment
 * reports "expected: ENV, input: %d"; a missing element AO_NO_OBJECT
 * ("Application element"), another kind AO_WRONG_OBJECT; false. */
IVREL_API ivbool ENV_PutSubMats(Environment *environment, ApplElem *element, int32_t mode) IVREL_NOEXCEPT;

/* ---- the environment instance and absolute paths ----
 *
 * Both lookups check the environment as the writes do (AO_NO_OBJECT
 * "Environment", AO_WRONG_OBJECT "Expected: ENV, input: %d", NULL). */

/* The environment instance: the first pooled instance of the root element
 * (AE_GetInstElem(root, 0), which loads the root element first), with a
 * reference for the caller.  NULL with AO_EVENT when there is none. */
IVREL_API InstElem *ENV_GetInstElem(Environment *environment) IVREL_NOEXCEPT;

/* The instance the absolute ASAM path names (ivrel_asam_path.h), with a
 * reference for the caller.  All elements of the environment are attached
 * to the calling thread first.  The first segment is compared byte for byte
 * with the environment instance (element name that of the root element,
 * instance name the environment instance's; versions equal, or one of them
 * missing):
 *   - it names the environment instance: one segment gives the environment
 *     instance; otherwise the second segment is looked up among all
 *     instances of its element and becomes the father of the third (when it
 *     is not there: NULL, and no further segment is looked up);
 *   - another environment: the information AO_DIFFERENT_ENV_NAMES ("Differ
 *     environment names <element\instance> and <root element\environment
 *     instance>"); the first segment is looked up as element and instance
 *     name (the environment instance when no element has that name) and is
 *     the result of a one-segment path, and the second segment is looked up
 *     among all instances of its element;
 *   - no environment instance or root name: AO_NO_ENVIRONMENT; the first
 *     segment is looked up as element and instance name
 *     (AE_GetInstElemByName, mode 0) and becomes the father of the second.
 * The segment after those is looked up among the instances related to the
 * father (none: among all) by element name, literal instance name and
 * version; the element's selection state and user group are restored
 * afterwards.  Without a version one instance must answer
 * (AO_NO_UNIQUE_ASAMPATH "<n> instance found." for several); with a version
 * the one instance whose version text equals it byte for byte
 * (AO_NO_UNIQUE_ASAMPATH "more then one instance found." for several;
 * AO_BASE_ATTRIBUTE_REQUIRED "version at element <element>" for an element
 * without version attribute).  None found: AO_INVALID_ASAM_PATH with the
 * path, NULL.  Still more segments are resolved from it
 * (IE_GetInstElemByAsamPath).  A first segment without element or instance
 * name: AO_INVALID_ASAM_PATH with the path, NULL; a later one: NULL.  A
 * lookup that gives NULL without a warning or error of its own (nothing
 * reported, or only the empty listing's AO_NO_INSTELEM or the information
 * above) reports AO_INVALID_ASAM_PATH with the path.  A missing path counts
 * as an empty one. */
IVREL_API InstElem *ENV_GetInstElemByAsamPath(Environment *environment, const char *path) IVREL_NOEXCEPT;

/* ---- the end of a commit ----
 *
 * Ends the running commit of a driver that gathers the puts of one commit
 * (driver selection 0x2000), whether or not the environment has an instance
 * of its own: keep nonzero sends the closing mark (mode 0x100), after which
 * the driver keeps every put of the commit, or answers false when the
 * commit failed or cannot be kept (nothing of it is kept then); keep 0 sends
 * the mark of a commit given up (mode 0x101), after which the driver keeps
 * nothing of it and takes back the marks of its writes, as after a failed
 * put.  The mark is put (DRV_PutObject) with the environment itself as the
 * object; no rights test, no stored marks.  Without bit 0x2000 nothing is
 * sent: true.  The driver's answer; its false is followed by AO_EVENT.
 * Without a driver: AO_NO_DRIVER ("ENV_EndCommit"), false.  A missing or
 * wrong environment: AO_NO_OBJECT ("Environment"), AO_WRONG_OBJECT
 * ("Expected: ENV, input: %d"), false. */
IVREL_API ivbool ENV_EndCommit(Environment *environment, ivbool keep) IVREL_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
