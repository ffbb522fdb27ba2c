/* InstanceElement: one instance of an application element as a client sees
 * it, a reference-counted wrapper around one kernel instance (held with a
 * reference) and, once bound, its ApplicationElement (also held with a
 * reference).  It keeps copies of the instance's id and name and of its
 * element's name, taken when it is made.  A pooled object (in-pool mark) is
 * held by its element's instance pool with a reference of the pool's.
 *
 * Every routine first checks its object: a missing one reports AO_NO_OBJECT
 * with "InstanceElement", another object AO_WRONG_OBJECT with "expected:
 * InstanceElement, input: <type code>"; the routine then gives its failure
 * value (false or NULL). */
#ifndef VARNEK_INSTANCE_ELEMENT_H
#define VARNEK_INSTANCE_ELEMENT_H

#include "ivrel_access_keys.h"
#include "ivrel_identifier.h"
#include "ivrel_initial_rights.h"
#include "ivrel_inst_elem.h"
#include "varnek_types.h"
#include "ivrel_object_list.h"
#include "ivrel_stream.h"
#include "ivrel_string_list.h"
#include "varnek_name_iterator.h"
#include "varnek_name_value.h"

IVREL_EXTERN_C_BEGIN

/* A new unbound object (one reference, the caller's) over the kernel
 * instance, which it takes with a reference of its own, keeping copies of
 * its id, its name and its element's name; NULL makes a new kernel instance
 * without element and keeps nothing.  The base element id is kept as given
 * (-1: not known).  NULL with AO_NO_MEMORY when the record or a copy cannot
 * be made, with AO_EVENT when the new kernel instance cannot be made. */
VARNEK_API InstanceElement *InstanceElement_Create(InstElem *instance, int32_t baseId) VARNEK_NOEXCEPT;
/* The delete operation: gives back one reference; true.  The object is torn
 * down when only its submatrix links still refer to it: the copied names
 * are freed, the links deleted, the kernel instance given back through the
 * kernel's deferred release (releaseRefThread), and a bound object first
 * leaves its element's pool (when marked in pool) and then gives the
 * element back the same way.  A call during the tear-down returns true and changes
 * nothing.  False only for a missing or wrong object. */
VARNEK_API ivbool InstanceElement_Delete(InstanceElement *instance) VARNEK_NOEXCEPT;
/* Adds one reference; above trace level 15 traces "InstanceElement_IncreaseRef
 * (%ld) refCount %ld.\n"; true.  False for a missing or wrong object. */
VARNEK_API ivbool InstanceElement_IncreaseRef(InstanceElement *instance) VARNEK_NOEXCEPT;
/* The print operation: traces "InstanceElement: %s ApplElem %s iid %s (%p)\n"
 * with the instance's name, its element's name, the kept id and the
 * address, or "InstanceElement: null\n" without kernel instance; true.  A
 * missing object traces "No object, expect InstanceElement.\n", a wrong one
 * "Wrong object type %s.\n" with the argument check's text; above trace
 * level 20 both are also reported (AO_NO_OBJECT, AO_WRONG_OBJECT); false. */
VARNEK_API ivbool InstanceElement_Print(InstanceElement *instance) VARNEK_NOEXCEPT;
/* The copy operation: a new object (one reference, the caller's) over a
 * copy of the kernel instance (IE_Copy), bound to the same
 * ApplicationElement (a reference taken) with the same base element id; the
 * id, the names and the flags are not copied.  NULL with AO_NO_MEMORY when
 * the record cannot be made, with AO_EVENT when the kernel copy fails. */
VARNEK_API InstanceElement *InstanceElement_Copy(InstanceElement *instance) VARNEK_NOEXCEPT;
/* Binds the object to the element (NULL: none): the same element again
 * changes nothing; otherwise the old element is cleared from the object,
 * asked to drop it from its pool (ApplicationElement_RemoveInstanceFromPool)
 * and its reference given back, and the new one taken.  When the new element's kernel element differs
 * from the kernel instance's element, the instance is moved to it
 * (IE_SetApplElem, whose result is returned) and the base element id
 * becomes that element's.  Above trace level 15 traces
 * "InstanceElement_SetApplicationElement new appl elem %ld, for instance
 * with Id %ld.\n".  True; false for a missing or wrong object or an element
 * argument of another kind (AO_WRONG_OBJECT), nothing changed. */
VARNEK_API ivbool InstanceElement_SetApplicationElement(InstanceElement *instance,
                                                        ApplicationElement *element) VARNEK_NOEXCEPT;
/* The kernel instance with a new reference for the caller (releaseRef);
 * NULL for a missing or wrong object and for an object without one. */
VARNEK_API InstElem *InstanceElement_GetAoInstElem(InstanceElement *instance) VARNEK_NOEXCEPT;

/* The traced form of InstanceElement_Delete: "InstanceElement_Delete()\n"
 * above trace level 2, the object above 4, "Return InstanceElement_Delete():
 * %d\n" from 4; its result. */
VARNEK_API ivbool InstanceElement_Delete_E(InstanceElement *instance) VARNEK_NOEXCEPT;
/* The interface's destroy: a pooled object (in-pool mark) is taken out of
 * its element's pool and the removal's result returned; otherwise true.  No
 * reference of the caller is given back.  Traced
 * ("InstanceElement_Destroy()\n", "Return InstanceElement_Destroy():
 * %d\n").  False for a missing or wrong object. */
VARNEK_API ivbool InstanceElement_Destroy(InstanceElement *instance) VARNEK_NOEXCEPT;
/* Unless the object is being torn down: for an instance of an AoMeasurement
 * element (base 3) the submatrices' values are marked unloaded
 * (IE_UnLoadSubMats).  Above trace level 12 traces the call.  True; false
 * for a missing or wrong object. */
VARNEK_API ivbool InstanceElement_Close(InstanceElement *instance) VARNEK_NOEXCEPT;
/* Sets the in-pool mark from bit 0 of `flag`; true.  False for a missing or
 * wrong object. */
VARNEK_API ivbool InstanceElement_SetInPool(InstanceElement *instance, int32_t flag) VARNEK_NOEXCEPT;
/* Keeps the object and its element's kernel pool on one kernel instance for
 * its id: an instance dropped from the pool is put back; a pooled instance
 * that waits for delete is replaced by the object's; another pooled live
 * instance is adopted by an unchanged object, and replaced by the object's
 * own when that holds unsaved changes.  Nothing for an instance without id
 * or element.  True (false only for a missing or wrong object). */
VARNEK_API ivbool InstanceElement_Rebind(InstanceElement *instance) VARNEK_NOEXCEPT;
/* The id of the session the object's element belongs to, stored as the
 * calling thread's session id (ThreadSetSessionId); 0 when the object is
 * unbound or its element has no structure or session (nothing stored), and
 * for a missing or wrong object. */
VARNEK_API int32_t InstanceElement_MarkSessionId(InstanceElement *instance) VARNEK_NOEXCEPT;
/* The ApplicationElement with a new reference for the caller; traced.  NULL
 * with AO_EVENT for an unbound object. */
VARNEK_API ApplicationElement *InstanceElement_GetApplicationElement(InstanceElement *instance) VARNEK_NOEXCEPT;
/* A new text (caller frees) with the instance's ASAM path (IE_GetAsamPath);
 * traced.  NULL after the kernel's report and AO_EVENT. */
VARNEK_API char *InstanceElement_GetAsamPath(InstanceElement *instance) VARNEK_NOEXCEPT;
/* The base element number of the instance's element (a kept -1 is replaced
 * by the kernel instance's first); -1 for a missing or wrong object. */
VARNEK_API int32_t InstanceElement_GetBeId(InstanceElement *instance) VARNEK_NOEXCEPT;
/* A new T_LONGLONG (caller frees) with the instance's 64-bit id (read from
 * the kernel instance while the kept one is 0); traced ("Return
 * InstanceElement_GetId(): %s\n" with the id in decimal).  NULL with
 * AO_NO_MEMORY, then AO_EVENT. */
VARNEK_API T_LONGLONG *InstanceElement_GetId(InstanceElement *instance) VARNEK_NOEXCEPT;
/* A new text (caller frees) with the instance's name; "" for an instance
 * without name when no error was recorded.  The kernel element is attached
 * to the calling thread for the call.  Traced.  NULL after a report: the
 * kernel's (then AO_EVENT), AO_NO_MEMORY. */
VARNEK_API char *InstanceElement_GetName(InstanceElement *instance) VARNEK_NOEXCEPT;
/* The compare operation of an instance pool: the order of the two objects'
 * whole 64-bit instance ids (IE_CompareId of the second's kernel instance
 * against the first's): below 0 when the second id is smaller, 0 for the
 * same id, above 0 when it is larger.  The kept ids are filled first.  -999
 * after AO_NO_OBJECT ("Instance element") or AO_WRONG_OBJECT ("Expected:
 * InstanceElement, input: %d"). */
VARNEK_API int32_t InstanceElement_IdCompare(void *first, void *second) VARNEK_NOEXCEPT;
/* A new T_LONGLONG (caller frees): the second element's id minus the
 * first's as a 64-bit number, or, for one element, the second instance id
 * minus the first; 0 means the same instance.  Traced.  NULL after a report:
 * AO_NO_OBJECT ("Instance element"), AO_WRONG_OBJECT ("Expected:
 * InstanceElement, input: %d"), an unbound object or an instance without id
 * (AO_EVENT), AO_NO_MEMORY. */
VARNEK_API T_LONGLONG *InstanceElement_Compare(InstanceElement *first, InstanceElement *second) VARNEK_NOEXCEPT;

/* ---- values ---------------------------------------------------------------
 *
 * The readers attach the instance's element with the elements connected to
 * it and the AoUnit element for the call (a submatrix or local-column
 * element: the environment's local-column group).  They need the object's
 * session (through its element and structure); under the session's user
 * group the element and the instance need READ.  An attribute of the
 * element needs READ under a user group; without one the password of a
 * user (base element AoUser, base attribute "password") is refused with
 * AO_ACCESS_DENIED "Access to the base attribute password"; a reference
 * attribute is no value (AO_NOT_FOUND "Attribute with name %s. Attribute is
 * relation").  Instance attributes proper are always readable.  A value of
 * type DT_LONG of an attribute of base "id" goes out as DT_LONGLONG (low
 * word the value, high word 0) where said.  The records and lists returned
 * are the caller's (NameValueUnit_Delete, ObjectListDelete), the arguments
 * stay the caller's.  Every failure ends with AO_EVENT after the cause's
 * report.  Traced ("<routine>()\n", the object, the result). */

/* A new record {name as asked, a copy of the value with its flag, the name
 * of the value's unit ("" without unit)} of the attribute of exactly that
 * name.  A value that is absent gives a union of the attribute's data type
 * without values while no error was recorded before, else a record without
 * union.  NULL after AO_BAD_PARAMETER (no name), AO_NOT_FOUND ("Attribute
 * %s"), the access reports, AO_NO_MEMORY. */
VARNEK_API NameValueUnit *InstanceElement_GetValue(InstanceElement *instance, const char *name) VARNEK_NOEXCEPT;
/* As InstanceElement_GetValue for the attribute at the element's attribute
 * of that base attribute name (any case), named as the attribute; the value
 * as the attribute holds it (no id widening), flag 0 and no union without
 * value; the unit name "" without value or unit.  NULL after AO_NOT_FOUND
 * ("Base attribute %s") and as above. */
VARNEK_API NameValueUnit *InstanceElement_GetValueByBaseName(InstanceElement *instance,
                                                             const char *baseName) VARNEK_NOEXCEPT;
/* The value of the record's attribute in the record's unit: converted and
 * labelled with that unit's name when a unit of that name has the physical
 * dimension of the attribute's unit (ENV_GetAltUnitId), otherwise
 * unconverted with an empty unit name.  A value that cannot be converted
 * leaves the record without union.  NULL after AO_BAD_PARAMETER ("attr=NULL"),
 * AO_WRONG_STRUCTURE for another record, and as InstanceElement_GetValue. */
VARNEK_API NameValueUnit *InstanceElement_GetValueInUnit(InstanceElement *instance, NameUnit *attr) VARNEK_NOEXCEPT;
/* A new object list of NameValueUnit records (each with one reference), one
 * per readable, non-reference attribute whose name matches one of the
 * patterns (wildcards, case-sensitive), in the instance's attribute order
 * (the element's attributes, then the instance attributes); every value is
 * loaded first.  A value that is absent gives a union of its data type
 * without values; the unit is the kernel's unit name of the value.  NULL
 * after AO_BAD_PARAMETER ("No attribute names": none or fewer than one),
 * AO_NOT_FOUND ("attributes %s at instance %s of element %s" with the first
 * name) when nothing matches, AO_NO_MEMORY. */
VARNEK_API ObjectList *InstanceElement_GetValueSeq(InstanceElement *instance, StringList *names) VARNEK_NOEXCEPT;

/* The setters.  The instance is re-bound to its element's pool first
 * (InstanceElement_Rebind); the session of the object is needed; under the
 * session's user group the element, each record's attribute (which must be
 * an attribute of the element: instance attributes proper cannot be set
 * under a user group) and the instance need UPDATE.  Each record in order:
 * the attribute of its name (any case); a reference attribute is refused
 * (AO_BAD_PARAMETER "Attribute with name %s. Attribute is relation"); the
 * value's type must be the attribute's (AOP_DT_MISMATCH); a unique
 * attribute refuses a value another instance of the element holds
 * (AO_DUPLICATE_VALUE "%s of element %s"); a defined DT_DATE value must
 * pass the kernel's date check (CheckDateFormat); a unit name that names no
 * unit is refused (AO_NOT_FOUND "Unit %s").  Every check runs before the
 * attribute changes.  The value, then the record's flag, is stored; the
 * attribute is marked modified.  A user's password is stored as
 * AoSession_SetPassword stores it (a digest when USE_CRYPTED_PASSWORD is
 * "yes" or the text has a digest's form).
 * Inside a transaction every changed attribute is logged (op 8 with its
 * saved copy) and the instance marked modified; a record that fails leaves
 * its attribute as it was, the records before it stay set and logged.
 * Outside a transaction nothing is logged: after all records the instance
 * is written at once in put mode 8 (ENV_PutInstElem; a virtual submatrix or
 * local-column element's instance through its submatrix or column), the
 * thread's last report then being the warning AO_TRANSACTION_NOT_ACTIVE;
 * when a record or the write fails, every attribute the call changed gets
 * its saved copy back and the instance its modified mark (nothing of the
 * call stays in memory).  False after the cause's report and AO_EVENT. */

/* One record.  A DT_LONGLONG value for a DT_LONG attribute of base "id" is
 * turned into DT_LONG (its low word) in the caller's record.  The value is
 * stored as given when the record names no unit or the attribute's unit,
 * otherwise converted from the named unit into the attribute's (an
 * attribute without unit takes the named one).  False also for a missing
 * record (AO_NO_OBJECT "InstanceElement"), one without value (AO_NO_OBJECT
 * "value of NameValueUnit") and another record (AO_WRONG_STRUCTURE). */
VARNEK_API ivbool InstanceElement_SetValue(InstanceElement *instance, NameValueUnit *value) VARNEK_NOEXCEPT;
/* The stream's records in order (missing entries passed); a stream of no
 * records changes nothing and, outside a transaction, still writes the
 * instance.  Values are stored as given; a unit named other than the
 * attribute's relabels the value (the attribute takes that unit).  The
 * instance is marked modified also outside a transaction.  False also for
 * a missing stream (AO_NO_OBJECT "InstanceElement"). */
VARNEK_API ivbool InstanceElement_SetValueSeq(InstanceElement *instance, NameValueUnitStream *values) VARNEK_NOEXCEPT;

/* ---- attribute names and instance attributes ------------------------------
 *
 * An instance carries the attributes of its element and may carry instance
 * attributes of its own: named values no application attribute describes,
 * kept by the store with the instance (its name, data type, unit and
 * value).  Kinds of a listing: 0 the element's attributes, 1 instance
 * attributes, 2 both; reference attributes are never listed.
 *
 * The three changes need the object's session; under the session's user
 * group UPDATE on the instance's element and on the instance; an open
 * transaction (else the warning AO_TRANSACTION_NOT_ACTIVE).  The instance
 * attributes the store keeps for the instance are loaded first (a failed
 * load fails the call).  Attributes are looked up by name in any case among
 * all attributes of the instance.  A change lives in memory, logged, until
 * the commit stores the instance with its instance attributes; an abort
 * undoes it.  None marks the instance modified.  Every check runs before
 * anything changes; every failure ends with AO_EVENT after the cause's
 * report.  Traced ("<routine>()\n", the object, the result). */

/* A new string list (the caller's, StringListDelete) of copies of the names
 * of the instance's attributes of the kind whose names match the pattern
 * (wildcards, case-sensitive; no pattern matches nothing), in the
 * instance's order: the element's attributes, then the instance attributes
 * in the order they were added.  For kinds 1 and 2 the element is attached
 * to the calling thread (given up at the end of the outermost call) and the
 * stored instance attributes are loaded first.  Nothing listed (also for an
 * unknown kind) gives a list of count 0 with AO_NOT_FOUND ("Attribute %s",
 * the pattern).  NULL after AO_EVENT when the instance's attributes cannot
 * be loaded or listed, AO_NO_MEMORY. */
VARNEK_API StringList *InstanceElement_ListAttributes(InstanceElement *instance, const char *pattern,
                                                      int32_t kind) VARNEK_NOEXCEPT;
/* Adds an instance attribute of the record's name with the record's value
 * (the union's data type and values; the record's flag is not applied, the
 * new attribute keeps the kernel's initial flag) and, when the record names
 * a unit, the id of the AoUnit instance of exactly that name; logged as
 * created.  The record stays the caller's.  False after AO_NO_OBJECT
 * ("InstanceElement": no record; "value of NameValueUnit": no value or no
 * union), AO_WRONG_STRUCTURE (another record), AO_BAD_PARAMETER (no name,
 * or an empty one), AO_NOT_UNIQUE ("InstanceAttribute with name %s": an
 * attribute of that name, any kind, any case), AO_NOT_FOUND ("Unit %s": a
 * unit name no unit has), the change frame's reports. */
VARNEK_API ivbool InstanceElement_AddInstanceAttribute(InstanceElement *instance, NameValueUnit *value) VARNEK_NOEXCEPT;
/* Removes the instance attribute of that name; logged as removed.  False
 * after AO_NO_OBJECT ("InstanceElement": no name), AO_NOT_FOUND ("Attribute
 * witn name: %s\n"), AO_NO_INSTANCE_ATTRIBUTE (the name: an attribute of
 * the element), the change frame's reports. */
VARNEK_API ivbool InstanceElement_RemoveInstanceAttribute(InstanceElement *instance, const char *name) VARNEK_NOEXCEPT;
/* Renames the instance attribute of the old name; logged as modified with
 * a copy of the attribute as it was.  The new name must not name another
 * attribute of the instance (any kind, any case): the store keeps one
 * attribute per name.  False after AO_NO_OBJECT ("InstanceElement": a name
 * missing), AO_BAD_PARAMETER (an empty new name), AO_NOT_FOUND ("Attribute
 * witn name: %s\n", the old name), AO_NO_INSTANCE_ATTRIBUTE (the old name:
 * an attribute of the element), AO_NOT_UNIQUE ("InstanceAttribute with name
 * %s": the new name taken), the change frame's reports. */
VARNEK_API ivbool InstanceElement_RenameInstanceAttribute(InstanceElement *instance, const char *oldName,
                                                          const char *newName) VARNEK_NOEXCEPT;

/* ---- relations between instances --------------------------------------------
 *
 * A relation of two instances is kept as the value of the reference
 * attribute of one of them, the holder (the instance whose element owns the
 * stored, not virtual, attribute of the relation's reference): the id of
 * the other, the target (DT_LONG its low word, DT_LONGLONG its 64-bit id),
 * or for a sequence (DS_LONG, DS_LONGLONG) the ids of the targets.  When the
 * relation has an inverse reference whose attribute the target has, that
 * attribute keeps the holder's id the same way.  Changes need the object's
 * session with an open transaction; each changed attribute is logged (op 8
 * with its saved copy), so that commit stores it and abort puts the copy
 * back.  The lookups select the related instances on the other element
 * through the kernel's selection state and leave no selection there; the
 * elements they attach stay attached to the calling thread until the
 * outermost exported call of that thread ends. */

/* Relates `instance` (A) and `other` (B) along `relation`, whose two
 * elements must be A's and B's elements (in either order).  Checks: a
 * missing A or B reports AO_NO_OBJECT "InstanceElement", a missing relation
 * AO_NO_OBJECT "ApplicationRelation"; otherwise the last argument of
 * another kind, in the order A, relation, B, AO_WRONG_OBJECT ("expected:
 * InstanceElement, input: %d", "expected: ApplicationRelation, input: %d").
 * Elements of different structures: AO_NOT_IN_SAME_STRUCTURE; a relation
 * element that is neither A's nor B's: AO_WRONG_APPLELEM ("Expect for Elem1
 * %s or %s got %s", "Expect for Elem2 ..."); no open transaction:
 * AO_TRANSACTION_NOT_ACTIVE.  The reference used is the relation's own, or
 * its inverse when the own attribute is virtual.  Under the session's user
 * group the reference attribute's element and the holder need UPDATE, the
 * target UPDATE (INSERT when the reference's relationship is FATHER); a
 * reference attribute of another data type than DT_LONG, DT_LONGLONG,
 * DS_LONG or DS_LONGLONG is refused (AO_INVALID_DATATYPE "Datatype %s of
 * reference attribute %s", on the target side "Id/Reference datatype %s").
 * All of these are checked before anything changes.  The holder's
 * attribute then takes the target's id (a sequence appends it, also when
 * it holds it already), the target's inverse attribute the holder's id the
 * same way; both are logged and the instances marked modified, and the
 * kernel records the link (IE_SetRelation).  When the relation was made
 * between an instance of an AoLocalColumn element and one of an
 * AoExternalComponent element, the value flags of the local column's
 * attributes of base "values" and "flags" become 15.  Above trace level 13
 * traces "InstanceElement_CreateRelation: %s %s rel: %s inv %s To %s %s\n".
 * True when related and logged; false after the cause's report and
 * AO_EVENT, with both instances as they were. */
VARNEK_API ivbool InstanceElement_CreateRelation(InstanceElement *instance, ApplicationRelation *relation,
                                                 InstanceElement *other) VARNEK_NOEXCEPT;
/* Unrelates `instance` (A) and `other` (B) along `relation`.  Checks: a
 * missing B reports AO_NO_OBJECT "Target instanceElement", a missing A
 * "InstanceElement", a missing relation "applicationrelation"; another kind
 * AO_WRONG_OBJECT as above.  Under the session's user group A and B need
 * UPDATE; an open transaction is needed.  The instance whose element holds
 * the reference attribute is the holder (neither: AO_INVALID_RELATION); its
 * attribute loses the other's id: a single reference (DT_LONG, DT_LONGLONG)
 * is cleared (value 0, flags 0) only when it holds that id (a reference to
 * another instance is another relation and stays as it is); a sequence
 * drops every place that holds it (without any left, an empty sequence,
 * which the store keeps as no pair).  The target's inverse
 * attribute, when it has one, loses the holder's id the same way.  Both
 * changed attributes are logged (op 8 with their saved copies); the
 * instances' modified marks and the kernel's in-memory links stay.  Above
 * trace level 9 writes "InstanceElement_RemoveRelation: %s %ld rel: %s inv
 * %s To %s %ld\n" to the kernel's second log.  True when unrelated and
 * logged; false after the cause's report and AO_EVENT, with both instances
 * as they were. */
VARNEK_API ivbool InstanceElement_RemoveRelation(InstanceElement *instance, ApplicationRelation *relation,
                                                 InstanceElement *other) VARNEK_NOEXCEPT;
/* A new iterator (one reference, the caller's) over the instances related
 * to the object along `relation` (one of whose elements must be the
 * object's; otherwise AO_INVALID_RELATION and an empty iterator) whose
 * names match `pattern` (case-blind wildcards; NULL or "*" all), each its
 * pooled InstanceElement.  Under the session's user group only instances
 * the group may READ are listed.  Traced ("pattern: %s\n"; the iterator on
 * return).  A failed lookup gives an empty iterator after its report; NULL
 * only for a missing or wrong argument (reported) or when not even an
 * empty iterator can be made (AO_NO_MEMORY). */
VARNEK_API InstanceElementIterator *InstanceElement_GetRelatedInstances(InstanceElement *instance,
                                                                        ApplicationRelation *relation,
                                                                        const char *pattern) VARNEK_NOEXCEPT;
/* As above for the instances of every element related to the object's
 * element by `relationship` (0 FATHER, 1 CHILD, 2 INFO_TO, 3 INFO_FROM, 4
 * INFO_REL, 5 SUPERTYPE, 6 SUBTYPE, 7 ALL_REL), element by element, each
 * instance once; an element the user group may not READ is passed over.
 * Instances of the object's own element are kept by its reference to
 * itself, read by the attribute's own data type: for FATHER and INFO_FROM
 * the instances whose ids the object holds there, for CHILD and INFO_TO the
 * instances that hold the object's id there.  Traced ("relShip: %d,
 * pattern: %s\n"). */
VARNEK_API InstanceElementIterator *InstanceElement_GetRelatedInstancesByRelationship(
    InstanceElement *instance, int32_t relationship, const char *pattern) VARNEK_NOEXCEPT;
/* A new name iterator (one reference, the caller's) over copies of the
 * names of the instances InstanceElement_GetRelatedInstances gives, in its
 * order ("" for an instance without name).  NULL after the report
 * (AO_NO_MEMORY, the lookup's) and AO_EVENT. */
VARNEK_API NameIterator *InstanceElement_ListRelatedInstances(InstanceElement *instance, ApplicationRelation *relation,
                                                              const char *pattern) VARNEK_NOEXCEPT;
/* The same over the instances InstanceElement_GetRelatedInstancesByRelationship
 * gives. */
VARNEK_API NameIterator *InstanceElement_ListRelatedInstancesByRelationship(InstanceElement *instance,
                                                                            int32_t relationship,
                                                                            const char *pattern) VARNEK_NOEXCEPT;

/* ---- name, rights, copies and views ----------------------------------------
 *
 * The changes need the object's session and an open transaction (else the
 * warning AO_TRANSACTION_NOT_ACTIVE); the rights they need under the
 * session's user group are named with each.  A change lives in memory,
 * logged, until the commit stores it; an abort undoes it.  Every check runs
 * before anything changes; a failure ends with AO_EVENT after the cause's
 * report.  Traced ("<routine>()\n", the object, the result).  A user group
 * is named by its instance (an InstanceElement of the AoUserGroup element;
 * its id is taken); rights are the bits READ 1, UPDATE 2, INSERT 4, DELETE
 * 8, GRANT 16; an update mode (setType) 0 sets the group's rights, 1 adds,
 * 2 removes them. */

/* Renames the instance: its attribute of base "name" gets the name (logged
 * as modified with a copy of the attribute as it was), the instance is
 * marked modified and the object's kept name replaced.  When the element's
 * name attribute is unique, no instance of the element (this one included)
 * may have the name, taken literally (wildcards in it are plain characters;
 * names compared as the element's name selection compares them), and the
 * name must fit the attribute's
 * length; a name attribute that is not unique is checked for neither.  An
 * instance without name attribute is not changed (true).  The instance is
 * re-bound first; its element is attached for the call.  Under a user
 * group: UPDATE on the element and the instance, and on the name attribute
 * unless the instance is new.  False after AO_BAD_PARAMETER (no name),
 * AO_DUPLICATE_NAME ("%s of element %s\n"), AO_INVALID_LENGTH ("Length of
 * instance name <%s> fpr element %s is to big for %ld\n"), AO_ACCESS_DENIED,
 * AO_TRANSACTION_NOT_ACTIVE, AO_NO_MEMORY. */
VARNEK_API ivbool InstanceElement_SetName(InstanceElement *instance, const char *name) VARNEK_NOEXCEPT;
/* A new ACLSequence (the caller's, ACLSequenceDelete) with one entry per
 * entry of the instance's access-control list, in its order: user group id
 * and rights (an entry whose keycode the keycode table does not know stays
 * zero); count 0 without a list.  Under the session's user group the
 * instance needs READ.  NULL after AO_ACCESS_DENIED (not granted, or no
 * session to tell whether a user group is in force), the report of a list
 * that could not be loaded, AO_NO_MEMORY. */
VARNEK_API ACLSequence *InstanceElement_GetRights(InstanceElement *instance) VARNEK_NOEXCEPT;
/* Changes what the user group may do with the instance (logged as an
 * access-control change with a copy of the instance as it was; the instance
 * marked modified): the instance gets a new list with the change (made
 * when it had none).  The instance is re-bound first.  Under a user group:
 * GRANT on the element and on the instance.  False after AO_BAD_PARAMETER
 * ("No usergroup defined at InstanceElement_SetRights"), AO_WRONG_OBJECT (a
 * user group of another kind), AO_WRONG_ARGUMENTS ("set type is unknown"),
 * the report of a list that could not be loaded, AO_ACCESS_DENIED,
 * AO_TRANSACTION_NOT_ACTIVE, the kernel's reports. */
VARNEK_API ivbool InstanceElement_SetRights(InstanceElement *instance, InstanceElement *usergroup, int32_t rights,
                                            int32_t setType) VARNEK_NOEXCEPT;
/* The instance's own initial rights (the kernel instance's sequence, not a
 * copy: the caller neither frees nor keeps it), loaded once through the
 * driver; NULL when it has none.  Traced with the sequence. */
VARNEK_API InitialRightSequence *InstanceElement_GetInitialRights(InstanceElement *instance) VARNEK_NOEXCEPT;
/* Changes the initial rights the user group gets on instances made below
 * this one, for the element of id refAid (0: any) (logged as an
 * initial-rights change with a copy of the instance as it was; the instance
 * marked modified): the change is made on a copy of the sequence (made with
 * room for 16 when it had none), which replaces the instance's.  Under a
 * user group: GRANT on the element and the instance, and an object whose
 * element has no kernel element is refused (AO_ACCESS_DENIED "No
 * application element for instance").  False after AO_BAD_PARAMETER ("No
 * usergroup defined at InstanceElement_SetInitialRights"), AO_WRONG_ARGUMENTS
 * ("set type is unknown"), and as InstanceElement_SetRights. */
VARNEK_API ivbool InstanceElement_SetInitialRights(InstanceElement *instance, InstanceElement *usergroup,
                                                   int32_t rights, int32_t refAid, int32_t setType) VARNEK_NOEXCEPT;
/* A new instance of the element (its pooled object with a new reference
 * for the caller; logged as created, new) with a copy of every attribute of
 * the instance (all loaded first; instance attributes too): its own id from
 * the kernel, the name and version given (a DT_LONG version attribute takes
 * the version text as a whole decimal number), every other defined value
 * and its flags as the source holds them (references copied as plain
 * values: the copy refers to the same instances).  The name is checked as
 * InstanceElement_SetName checks it.  Under a user group: UPDATE on the
 * element and the instance and INSERT on the element.  NULL after
 * AO_BAD_PARAMETER (no name or version; a version that is no number for a
 * DT_LONG version attribute), AOP_DT_MISMATCH ("%s for version attribute at
 * element %s": a version attribute of another type), AO_DUPLICATE_NAME,
 * AO_INVALID_LENGTH, AO_ACCESS_DENIED, AO_TRANSACTION_NOT_ACTIVE, the
 * kernel's reports; nothing is made then.  Traced ("Return
 * InstanceElement_ShallowCopy(): \n" and the copy, or "... null\n"). */
VARNEK_API InstanceElement *InstanceElement_ShallowCopy(InstanceElement *instance, const char *name,
                                                        const char *version) VARNEK_NOEXCEPT;
/* Not provided: after the checks of InstanceElement_ShallowCopy (session,
 * rights, transaction) AO_NOT_IMPLEMENTED ("Method deepCopy of Interface
 * InstanceElement"), else their report and AO_EVENT.  Always NULL. */
VARNEK_API InstanceElement *InstanceElement_DeepCopy(InstanceElement *instance, const char *name,
                                                     const char *version) VARNEK_NOEXCEPT;
/* The object itself with one reference more for the caller when its
 * element has base AoMeasurement (3), else NULL after AO_INVALID_BASETYPE
 * ("Expected AoMeasurement, got %s" with the element's base element name);
 * NULL without report for an object whose instance has no element. */
VARNEK_API InstanceElement *InstanceElement_UpcastMeasurement(InstanceElement *instance) VARNEK_NOEXCEPT;
/* As InstanceElement_UpcastMeasurement for base AoSubmatrix (38): "Expected
 * AoSubmatrix, got %s". */
VARNEK_API InstanceElement *InstanceElement_UpcastSubMatrix(InstanceElement *instance) VARNEK_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
