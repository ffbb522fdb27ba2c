/* ApplElemAccess: the access to instances by ids over the environment of one
 * session.  A session makes one on first demand (AoSession_GetApplElemAccess)
 * and binds it to itself; the object holds the environment, and the session
 * it is bound to, each with a reference.
 *
 * Every routine first checks its object: a missing one reports AO_NO_OBJECT
 * with "ApplElemAccess", another object AO_WRONG_OBJECT with "expected:
 * ApplElemAccess, input: <type code>"; the routine then gives its failure
 * value (false or NULL).  Counts are atomic: references may be taken and
 * given back from any thread. */
#ifndef VARNEK_APPL_ELEM_ACCESS_H
#define VARNEK_APPL_ELEM_ACCESS_H

#include "ivrel_access_keys.h"
#include "ivrel_appl_elem.h"
#include "ivrel_initial_rights.h"
#include "ivrel_inst_elem.h"
#include "ivrel_service.h"
#include "ivrel_stream.h"
#include "ivrel_string_list.h"
#include "varnek_ods_records.h"
#include "varnek_query_records.h"
#include "varnek_types.h"

IVREL_EXTERN_C_BEGIN

/* A new access over the environment (a reference taken on it; NULL: none, and
 * the access's later lookups fail), bound to no session; one reference for
 * the caller.  NULL with AO_NO_MEMORY when memory runs out. */
VARNEK_API ApplElemAccess *ApplElemAccess_Create(Environment *environment) VARNEK_NOEXCEPT;
/* Binds the access to the session: the session held before (if any) gets its
 * reference back, the new one (NULL: none) gets a reference.  The session
 * already held changes nothing.  A session that is not an AoSession reports
 * AO_WRONG_OBJECT ("expected: AoSession, input: %d") and changes nothing
 * (false).  True when the session is set. */
VARNEK_API ivbool ApplElemAccess_SetSession(ApplElemAccess *access, AoSession *session) VARNEK_NOEXCEPT;
/* Gives back one reference; the last one gives back the session and the
 * environment and frees the access.  True for an access (also while it is
 * being torn down). */
VARNEK_API ivbool ApplElemAccess_Delete(ApplElemAccess *access) VARNEK_NOEXCEPT;
/* Adds one reference; true for an access. */
VARNEK_API ivbool ApplElemAccess_IncreaseRef(ApplElemAccess *access) VARNEK_NOEXCEPT;
/* Traces "ApplElemAccess (<address>)\n"; true for an access.  A missing or
 * wrong object is traced ("No object expect ApplElemAccess.\n", "Wrong object
 * type <text>.\n") and reported only above debug level 20; false. */
VARNEK_API ivbool ApplElemAccess_Print(ApplElemAccess *access) VARNEK_NOEXCEPT;
/* A new access (one reference for the caller) over the same environment and
 * bound to the same session, each with a reference of its own.  NULL with
 * AO_NO_MEMORY when memory runs out. */
VARNEK_API ApplElemAccess *ApplElemAccess_Copy(ApplElemAccess *access) VARNEK_NOEXCEPT;

/* ---- rights and initial rights ----------------------------------------------
 *
 * Elements are given by an id whose low word is the element's id; instance
 * and user-group ids are used with all 64 bits; refAid keeps its low word.
 * rights: READ 1, UPDATE 2, INSERT 4, DELETE 8, GRANT 16; set: 0 set, 1 add,
 * 2 remove (other values are the kernel's).  Each routine traces its entry
 * (level 3), its arguments (level 5; a name argument as text) and its result
 * (level 4).  A missing argument reports AO_BAD_PARAMETER "No <argument>
 * defined at <routine>", every missing one in order, then AO_EVENT.  An
 * unknown element, attribute or instance fails after the lookup's report.
 *
 * Getters: under the session's user group the element needs READ, and for
 * the instance getters the instance too (the refusal is the check's report).
 * None of them needs a transaction.  A failure ends with AO_EVENT and NULL. */

/* The element's (attribute's, instance's) access-control list as a new
 * sequence of {user-group id, rights} per keycode, in the list's order (a
 * keycode the kernel's table does not know gives a zeroed entry); no list or
 * an empty one gives a sequence of count 0.  The caller frees it with
 * ACLSequenceDelete.  The attribute is named exactly (case kept).  An
 * instance list that cannot be loaded fails (NULL), it never reads as
 * empty. */
VARNEK_API ACLSequence *ApplElemAccess_GetElementRights(ApplElemAccess *access, const T_LONGLONG *aid) VARNEK_NOEXCEPT;
VARNEK_API ACLSequence *ApplElemAccess_GetAttributeRights(ApplElemAccess *access, const T_LONGLONG *aid,
                                                          const char *attrName) VARNEK_NOEXCEPT;
VARNEK_API ACLSequence *ApplElemAccess_GetInstanceRights(ApplElemAccess *access, const T_LONGLONG *aid,
                                                         const T_LONGLONG *iid) VARNEK_NOEXCEPT;
/* The element's (instance's) own initial rights, lent: the caller neither
 * frees nor changes them; they live as long as their owner.  An element that
 * never had any gets an empty sequence that stays its own. */
VARNEK_API InitialRightSequence *ApplElemAccess_GetElementInitialRights(ApplElemAccess *access,
                                                                        const T_LONGLONG *aid) VARNEK_NOEXCEPT;
VARNEK_API InitialRightSequence *ApplElemAccess_GetInstanceInitialRights(ApplElemAccess *access, const T_LONGLONG *aid,
                                                                         const T_LONGLONG *iid) VARNEK_NOEXCEPT;
/* A new list (StringListDelete) of the names of the element's references
 * marked for initial rights, in attribute order: the relation's name, else
 * the attribute's.  AO_NO_MEMORY when the list cannot be made. */
VARNEK_API StringList *ApplElemAccess_GetInitialRightReference(ApplElemAccess *access,
                                                               const T_LONGLONG *aid) VARNEK_NOEXCEPT;

/* Setters: each needs an access bound to a session (false without a report
 * otherwise) and an open transaction (AO_TRANSACTION_NOT_ACTIVE); under the
 * session's user group the GRANT right on the element (the attribute setter:
 * on the attribute; the instance setters: on the element and on each
 * instance).  The change is made in memory and logged with a saved copy for
 * the abort: {element, copy, 16} for the list, 32 for the initial rights,
 * 128 for the initial-right mark of a reference; {attribute, copy, 16};
 * {instance, copy, 16 or 32} per instance.  True when changed and logged;
 * false after AO_EVENT otherwise. */
VARNEK_API ivbool ApplElemAccess_SetElementRights(ApplElemAccess *access, const T_LONGLONG *aid,
                                                  const T_LONGLONG *usergroupId, uint32_t rights,
                                                  int32_t set) VARNEK_NOEXCEPT;
VARNEK_API ivbool ApplElemAccess_SetAttributeRights(ApplElemAccess *access, const T_LONGLONG *aid, const char *attrName,
                                                    const T_LONGLONG *usergroupId, uint32_t rights,
                                                    int32_t set) VARNEK_NOEXCEPT;
/* The initial right {group, rights, low word of refAid} of the element. */
VARNEK_API ivbool ApplElemAccess_SetElementInitialRights(ApplElemAccess *access, const T_LONGLONG *aid,
                                                         const T_LONGLONG *usergroupId, uint32_t rights,
                                                         const T_LONGLONG *refAid, int32_t set) VARNEK_NOEXCEPT;
/* Marks (set true) or unmarks the element's reference named refName (by
 * attribute or relation name, exactly) for initial rights; an unknown name
 * fails. */
VARNEK_API ivbool ApplElemAccess_SetInitialRightReference(ApplElemAccess *access, const T_LONGLONG *aid,
                                                          const char *refName, ivbool set) VARNEK_NOEXCEPT;
/* Each listed instance in order (an id without instance is passed over):
 * its list (initial rights) changed, logged and the instance marked
 * modified.  The first failure ends the run: the instances before it stay
 * changed and logged (an abort undoes them), those after it are untouched. */
VARNEK_API ivbool ApplElemAccess_SetInstanceRights(ApplElemAccess *access, const T_LONGLONG *aid,
                                                   const LongLongStream *instIds, const T_LONGLONG *usergroupId,
                                                   uint32_t rights, int32_t set) VARNEK_NOEXCEPT;
VARNEK_API ivbool ApplElemAccess_SetInstanceInitialRights(ApplElemAccess *access, const T_LONGLONG *aid,
                                                          const LongLongStream *instIds, const T_LONGLONG *usergroupId,
                                                          uint32_t rights, const T_LONGLONG *refAid,
                                                          int32_t set) VARNEK_NOEXCEPT;

/* ---- value matrix ------------------------------------------------------------ */

/* The value matrix (one reference for the caller, ValueMatrix_Delete) of the
 * measurement (base element AoMeasurement) or submatrix (AoSubmatrix)
 * instance elem {aid, iid}.  Under the session's user group the element and
 * the instance need READ.  NULL after AO_EVENT: no elem (AO_BAD_PARAMETER
 * "No elem defined at ApplElemAccess_GetValueMatrix"), no such instance
 * (AO_BAD_PARAMETER "No Instance with id <id> at application element
 * <name>"), another base element (AO_INVALID_BASETYPE "Wrong base type of
 * application element <name>"), the matrix's own failure.  The local-column
 * elements are held by the calling thread for the call. */
VARNEK_API ValueMatrix *ApplElemAccess_GetValueMatrix(ApplElemAccess *access, const ElemId *elem) VARNEK_NOEXCEPT;

/* ---- queries -------------------------------------------------------------------- */

/* Answers one query: a new sequence (the caller's, ElemResultSetSequenceDelete)
 * of one element result {aid: the queried element's id, one column per
 * selected attribute}.  The queried element is the element of the first
 * anuSeq item (or, without items, of the first condition, all its attributes
 * selected; "*" or no name selects every attribute); items of other elements
 * are passed over, an item without attribute or element id is reported
 * (AO_INVALID_REQUEST) and passed over.  A condition compares with its value
 * (SelValue.value); only a condition without one takes the value of its
 * attribute member (attr->values).  Attributes whose data type cannot be
 * a column (sequences, complex values, byte strings, external references),
 * those the session's user group may not read, and without a group a user
 * element's password are left out.  Conditions (condSeq with operSeq; those
 * on other elements joined along the references as sub-queries), the related
 * instance (relInst, relName) and the sort order (orderBy) restrict and
 * order the rows; under a user group every named element needs READ, and an
 * attribute in a condition or sort order that the group may not read (without
 * a group: a user element's password) fails the query with AO_ACCESS_DENIED,
 * so that no answer tells its values.  The rows are those the elements'
 * listings admit for the group.
 * how_many > 0: the first how_many values of each column directly, the rest
 * through one NameValueUnitIdIterator per column (rest), whose reference
 * belongs to the caller (the sequence's delete does not release it).  When
 * the storage driver fills the result columns (driver word 0x80) and no
 * condition is a sub-query on another element, the store is asked for
 * how_many + 1 rows only, and the rest is read from the store when one of
 * the column's rest iterators is first read (GetCount, NextOne, NextN or a
 * copy; once for all the columns): the query evaluated again, with its
 * conditions, related instance, group and order, on the rows the store
 * holds then, from row how_many on; the element's selection state of that
 * moment is kept, and the rest can still be read after the session's
 * close.  A rest that cannot be read gives nothing (GetCount 0) after its
 * report and AO_EVENT;
 * 0: every value directly; below 0: the columns with name and data type and
 * no values.  A query of the per-row attributes of local columns with
 * how_many 0 is answered from the local-column instances: the "values",
 * "flags" and "generation_parameters" columns as flat blocks with one index
 * entry per row.  A query that matches nothing (AO_NO_INSTELEM) gives the
 * columns without values and a cleared error state.  NULL after a report
 * and AO_EVENT: no query (AO_WRONG_ARGUMENTS), neither items nor conditions
 * (AO_INVALID_REQUEST "No application element in condSeq or anuSeq"), a
 * malformed record, refused before anything is selected (AO_BAD_PARAMETER
 * "Unknown SelOperator <code> at operSeq[<k>]", "Unsupported SelOpcode <code>
 * at condSeq[<i>].oper", "No application element Id in relInst->aid";
 * AO_INVALID_REQUEST "operSeq without a condition in condSeq", "No reference
 * instance element Id: 0 (aoq->relInst->iid->low)." for a relInst without
 * iid), bad input with its message, a refused right, a column that cannot be built
 * whole (no half result is returned), result columns of different lengths
 * (AO_IMPLEMENTATION_PROBLEM), an evaluation that ran out of memory or failed
 * without a cause of its own (AO_IMPLEMENTATION_PROBLEM "The selection of
 * element <name> could not be evaluated"). */
VARNEK_API ElemResultSetSequence *ApplElemAccess_GetInstances(ApplElemAccess *access, const QueryStructure *query,
                                                              int32_t how_many) VARNEK_NOEXCEPT;

/* The local-column instances the element's selection admits, one per row of
 * its evaluated selection in result order (an entry NULL where the row's id
 * names no instance): a new list (ObjectListDelete) with a reference on each
 * instance.  A virtual element gives its listing as it is.  NULL: a missing
 * element (AO_WRONG_ARGUMENTS "ApplElemAccess_GetLocalColumnList"), a failed
 * evaluation, no result column of the element's id attribute, no row
 * (AO_NO_INSTELEM "No instances of localcolumn"), no memory. */
VARNEK_API ObjectList *ApplElemAccess_GetLocalColumnList(ApplElemAccess *access, ApplElem *element) VARNEK_NOEXCEPT;

/* ---- related instances by relation name ----------------------------------------
 *
 * The relation is named from the instance's element E: the name (attribute
 * or relation name, exactly) of a reference E holds, or the inverse name
 * under which another element holds a reference back to E.  A reference of
 * data type DT_LONG or DT_LONGLONG holds one id (the single side), any other
 * a list of ids (the list side), whose related instances hold the back
 * reference in the attribute of the inverse reference.  Ids are used with
 * all 64 bits (kept as 32-bit values in DT_LONG and DS_LONG attributes).
 *
 * Both operations trace their entry (level 3), the access and the arguments
 * (level 5: "elem: ", "relName: %s", "instIds: ", "type: %ld") and their
 * result (level 4).  A missing argument reports AO_BAD_PARAMETER "No <elem>
 * defined at <operation>" ("<relName>", "<instIds>"), every missing one,
 * then AO_EVENT.  Both attach every application element of the environment
 * to the calling thread; the outermost exported call gives them up when it
 * returns. */

/* The ids of the instances related to elem {aid, iid} through relName, in
 * order and without ids 0: a new stream (the caller frees it with
 * LongLongStreamDelete); an instance with no related id gives a stream of
 * count 0.  By E's own reference: the instance's attribute (a virtual one
 * read again from the store at every call: the list side of a one-to-many
 * relation as the single references of the store that name the instance,
 * as by the inverse name); under the session's user group
 * E and the target element need READ and the ids are narrowed to the
 * instances the group may read.  By the inverse name: the instances of the
 * holding element whose reference names the instance (found by a selection
 * that the holding element keeps with the user group until its next one);
 * under a user group the holding element needs READ.  NULL after AO_EVENT:
 * a missing argument, an unknown element or instance (AO_BAD_PARAMETER "No
 * Instance with id <id> at application element <name>"), a name that is
 * neither (AO_NOT_FOUND "The relation with relName <%s> at element <%s> with
 * aid <%d>"), a refused right, AO_NO_MEMORY. */
VARNEK_API LongLongStream *ApplElemAccess_GetRelInst(ApplElemAccess *access, const ElemId *elem,
                                                     const char *relName) VARNEK_NOEXCEPT;

/* Changes the instances related to elem {aid, iid} through relName by the
 * set type: 0 INSERT and 1 APPEND add the given ids after the present ones
 * (an id present already, 0 or repeated is passed over), 2 UPDATE makes the
 * given ids the related ones, 3 REMOVE takes the given ids out.  On the list
 * side the back reference of every related instance added or taken out is
 * set to the instance or cleared (a single back reference, or the instance's
 * id appended to or dropped from a list).  The list side of a one-to-many
 * relation, which the store does not keep, is taken to be the related
 * instances whose single reference names the instance (in the store or in
 * this transaction).  On the single side INSERT, APPEND and UPDATE take
 * exactly one id, which becomes the reference (0 clears it), and REMOVE
 * clears the reference whatever ids are given; a cleared reference is left
 * undefined (the store keeps none).  Needs an open
 * transaction (AO_TRANSACTION_NOT_ACTIVE; none is opened here); under the
 * session's user group UPDATE on E, on the target element, on the instance
 * and on each related instance that changes.  Each changed attribute is
 * logged with op 8: the instance's reference, and every back reference
 * handled (also when it did not have to change); a commit writes them, an
 * abort undoes them.  A reference of ids (DT_LONG, DS_LONG, DT_LONGLONG,
 * DS_LONGLONG) is logged before it changes with its saved ids (the entry's
 * other is then no object, see TransactionLogEntry), which the abort puts
 * back as a copy of the attribute, as it puts back a saved copy; others
 * {attribute, saved copy, 8}.
 * Refused before anything changes (AO_BAD_PARAMETER, then AO_EVENT and
 * false): a type outside 0-3 ("type %d not a valid setType"), on the single
 * side an id count other than 1 ("length of instIds: %ld "), an instIds
 * without entries ("no stream of instIds"), an id that names no instance of
 * the target element ("No Instance with id <id> at application element
 * <name>"), a name that is neither reference nor inverse name ("relName %s
 * at element %s").  A failure on the way (a refused right, memory, the log)
 * undoes what the call changed, so that it changes nothing.  True when the
 * change is made and logged. */
VARNEK_API ivbool ApplElemAccess_SetRelInst(ApplElemAccess *access, const ElemId *elem, const char *relName,
                                            const LongLongStream *instIds, int32_t type) VARNEK_NOEXCEPT;

/* The workers of ApplElemAccess_SetRelInst on the list side: the instance
 * iid of element, whose list of related ids is attribute; the related
 * instances are of target and hold their back reference in the attribute
 * named inverseName; group (NULL: none) restricts, session logs.  Not
 * traced.  Missing arguments report AO_BAD_PARAMETER "No <name> defined at
 * <worker>"; a stream with entries but no array "no stream of instIds".
 *
 * Add: appends each given id that is not 0 and not present yet, once, in
 * order, and sets the back reference of its instance to iid (logged with
 * op 8).  Every id must name an instance of target,
 * which under a group needs UPDATE: otherwise AO_BAD_PARAMETER "No Instance
 * with id <id> at application element <name>" (or the right's refusal),
 * before anything changes.  The list itself is changed and marked modified,
 * not logged (the caller logs it).  Each back reference is logged before it
 * changes (as for ApplElemAccess_SetRelInst), so that one whose change
 * fails is undone with the others.  True when done; false after
 * AO_EVENT. */
VARNEK_API ivbool ApplElemAccess_AddRelInst(ApplElem *element, const T_LONGLONG *iid, ApplElem *target,
                                            const char *inverseName, InstAttr *attribute, const LongLongStream *instIds,
                                            UserGroup *group, AoSession *session) VARNEK_NOEXCEPT;
/* Remove: removeGiven true takes the given ids out of the list and clears
 * the back references (to iid) of their instances; false empties the list
 * and clears the back references of the ids that are not among the given
 * ones.  A list without ids: nothing to do, true.  Instances or back
 * references that are not there are passed over; under a group each
 * related instance handled needs UPDATE.  Each back reference handled is
 * logged; the list is changed, not logged.  A failure part way leaves the
 * changes before it (logged; the caller undoes them).  True when done;
 * false after AO_EVENT. */
VARNEK_API ivbool ApplElemAccess_RemoveRelInst(ApplElem *element, const T_LONGLONG *iid, ApplElem *target,
                                               const char *inverseName, InstAttr *attribute,
                                               const LongLongStream *instIds, UserGroup *group, ivbool removeGiven,
                                               AoSession *session) VARNEK_NOEXCEPT;

/* ---- extended queries --------------------------------------------------------- */

/* Answers one extended query: a new sequence (the caller's,
 * ResultSetExtSequenceDelete, which also gives back the rest iterator) of
 * one ResultSetExt {firstElems: the first rows, grouped by element as
 * ElemResultSetExtSeqIterator_NextN groups them; restElems: the iterator
 * over the remaining rows, or NULL}.  Everything goes into one selection of
 * the queried element, the element of the first anuSeq item:
 *   - anuSeq: attributes of any element, each with its aggregate (0 none,
 *     1 COUNT, 2 DCOUNT, 3 MIN, 4 MAX, 5 AVG, 6 STDDEV, the sample standard
 *     deviation), its column named "COUNT(<name>)" and so on (at most 63
 *     characters); "*" (or no name) selects every attribute of the element
 *     but the N:M references, or with an aggregate the element's "id" under
 *     "COUNT(*)" and so on.  An item without attribute or element id is
 *     reported (AO_INVALID_REQUEST) and passed over, as is an unknown
 *     attribute; an attribute the session's user group may not read (without
 *     a group: a user element's password, AO_ACCESS_DENIED) is left out.
 *   - condSeq: value items (SelValueExt) and operator items in the client's
 *     order; an operator is appended before the next item; a condition on
 *     another element joins it to the queried element along the references
 *     between them (along joinSeq when it is given).
 *   - orderBy (the queried element's items), groupBy (items whose element
 *     or attribute does not exist are passed over), joinSeq (fromAID, toAID,
 *     refName: the reference of that name either way, or the one leading
 *     away from the element the name names; joiningType 1 an outer join).
 *   An attribute in a condition or group-by item that the group may not
 *   read (without a group: a user element's password) fails the query with
 *   AO_ACCESS_DENIED; under a group every named element needs READ.
 * how_many > 0: that many rows directly and the iterator when more remain;
 * 0: every row directly.  A query that matches nothing gives the columns'
 * names and data types without values and a cleared error state.  A query
 * of the per-row attributes of local columns with how_many 0 is answered
 * from the local-column instances (one group, no iterator).
 * NULL after a report and AO_EVENT: no query (AO_WRONG_ARGUMENTS), no anuSeq
 * (AO_INVALID_REQUEST "No application element in condSeq or anuSeq"), a
 * first item without attribute, element id or element (AO_INVALID_REQUEST),
 * a value item without value or attribute (AO_BAD_PARAMETER "No value of
 * condition <j>", "No attr at value of the condition <j>"), an unknown
 * opcode or operator, a join definition without reference (AO_BAD_PARAMETER
 * "No reference from element ..."), a refused right, a failed evaluation
 * with the store's report (a plain attribute beside aggregates that is not
 * grouped: AO_INVALID_REQUEST; an aggregate over a relation kept in a link
 * table: AO_NOT_IMPLEMENTED), an evaluation that failed without a cause of
 * its own (AO_IMPLEMENTATION_PROBLEM "The selection of element <name> could
 * not be evaluated"), aggregates, groups or joins where the kernel evaluates
 * the selection (AO_NOT_IMPLEMENTED), a result column with fewer rows than
 * the first (AO_OUT_OF_RANGE), a negative how_many on a query that found
 * rows (AO_BAD_PARAMETER). */
VARNEK_API ResultSetExtSequence *ApplElemAccess_GetInstancesExt(ApplElemAccess *access, const QueryStructureExt *query,
                                                                int32_t how_many) VARNEK_NOEXCEPT;

/* ---- bulk insert, update and delete of instances -------------------------------
 *
 * Each call works in the session's open transaction, or opens one of its own
 * when none is open and closes it before it returns: committed when the call
 * succeeded (the call's result is then the commit's), aborted when it
 * failed.  A failed call leaves the session's instances, its log and the
 * store as they were: its own transaction is aborted, and in the caller's
 * transaction the changes it made are taken back (the caller's earlier
 * changes stay).  Changes in the caller's transaction are written by its
 * commit.  The elements named, those connected with them and the unit
 * element are held by the calling thread for the call.  Each call traces
 * its entry (level 3), the access and its arguments (level 5) and its
 * result (level 4).  Every failure ends with AO_EVENT after its cause.
 *
 * Columns (insert and update): val is a sequence of columns {attr: {aid,
 * aaName}, unitId, values}; aid names the element by its low word, aaName
 * the attribute exactly (a name the element's model lacks makes an instance
 * attribute of that name and of the column's type on each instance);
 * values holds the column's values, one per row (with an index list: row r
 * is the run of values from entry r up to entry r + 1, the last row up to
 * the end, and the attribute takes the sequence type) and the value flags
 * (a row beyond the flag stream has 15); unitId (0: none) is the unit the
 * values are given in (converted into the attribute's unit).  Every column
 * is tested before anything changes, each failure reported with the
 * column's index: AO_BAD_PARAMETER "No val defined at <call>", "No
 * val[<i>] defined at <call>", "No val[<i>].attr defined at <call>", "No
 * val[<i>].attr.aid defined at <call>", "No val[<i>].attr.aaName defined
 * at <call>", "No val[<i>].values defined at <call>", "No
 * val[<i>].values.u defined at <call>", "No val[<i>].unitId defined at
 * <call>", "Datatype <type> of val[<i>].values.u at <call>" (DT_UNKNOWN,
 * DT_ID, sequence types; byte strings and blobs with an index list), "No
 * values of val[<i>].values.u at <call>", "Index list of val[<i>] outside
 * its values at <call>"; AO_INVALID_ELEMENT "Application element with the
 * Id <aid> at index <i>"; AOP_DT_MISMATCH "Datatype of value for attribute
 * <name>, attribute datatype = <type> value datatype = <type>" for a column
 * of another type than the model's attribute.  A user's password is stored
 * as the session's password change stores it. */

/* Makes, for each element the columns name (in the order of their first
 * column) and for each row, one new instance with the columns' values, and
 * returns a new sequence (the caller's, ElemIdSequenceDelete) of one entry
 * per instance, element after element and row after row: aid {element id,
 * 0} and the new instance's id.  The rows are those of the first column
 * that holds any, in column order of the first element; every column must
 * hold that many (AO_BAD_PARAMETER "val[<i>] has <n> rows, <N> needed at
 * ApplElemAccess_InsertInstances"; "No rows in val at
 * ApplElemAccess_InsertInstances" when none holds a row).  Under the
 * session's user group every element needs INSERT, and each value passes
 * the checked setter's rights, uniqueness and date tests.  The new
 * instances are in their elements' pools from the call on, and logged as
 * created.  NULL after a failure: no instance of the call is left. */
VARNEK_API ElemIdSequence *ApplElemAccess_InsertInstances(ApplElemAccess *access,
                                                          const AIDNameValueSeqUnitIdSequence *val) VARNEK_NOEXCEPT;
/* Per element (in the order of its first column): the first column whose
 * attribute derives from base attribute "id" names the instances (DT_LONG
 * or DT_LONGLONG values; AO_BAD_PARAMETER "No Id attribute for aid <aid>"
 * without one, "Datatype <type> of the Id column val[<i>] at
 * ApplElemAccess_UpdateInstances" for another type), one per row; the rows
 * are those of the element's first column, and every other column must hold
 * that many ("val[<i>] has <n> rows, <N> needed at ..."); rows beyond a
 * shorter id column and ids that name no instance are passed over.  Each
 * other column's value of the row is set on the instance's attribute of
 * that name (saved first, logged as changed) or on a new instance
 * attribute (logged as created); a row's flag without the defined bit (8)
 * clears the value (count 0, no value) and keeps the flag.  Under the
 * session's user group every element and each instance need UPDATE, and so
 * does an attribute of a stored instance, for a value set or cleared.
 * True when every row is updated (and, in the call's own transaction,
 * committed). */
VARNEK_API ivbool ApplElemAccess_UpdateInstances(ApplElemAccess *access,
                                                 const AIDNameValueSeqUnitIdSequence *val) VARNEK_NOEXCEPT;
/* Removes the instances of the element aid (low word) with the ids of
 * instIds from the element's pool, in order, and logs each as removed; ids
 * that name no instance, and ids named again, are passed over.  The store
 * loses them at the commit.  Under the session's user group the element
 * needs UPDATE and each instance DELETE.  AO_BAD_PARAMETER "No aid defined
 * at ApplElemAccess_DeleteInstances", "No instIds defined at
 * ApplElemAccess_DeleteInstances" (both when both are missing); an unknown
 * element fails after the lookup's report.  True when all are removed
 * (and, in the call's own transaction, committed). */
VARNEK_API ivbool ApplElemAccess_DeleteInstances(ApplElemAccess *access, const T_LONGLONG *aid,
                                                 const LongLongStream *instIds) VARNEK_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
