/* Linking and checking an environment's application model.
 *
 * A storage driver builds the model through the kernel's constructors:
 * elements with their base elements and attributes, references that name
 * their target by element name, base-element name or id.  Linking gives
 * every reference its target element, its base relation and its place in
 * the element lists; the other routines check the inverse relations, add
 * missing inverse references and add the virtual submatrix or local-column
 * element of a model that has none.
 *
 * Every routine checks its environment first: a missing one reports
 * AO_NO_OBJECT ("Environment"), another kind AO_WRONG_OBJECT ("Expected:
 * ENV, input: %d"; the routines marked (e) write "expected: ENV, input:
 * %d"); the routine then answers false.  Base ids are the ASAM ids of the
 * base elements (36 test, 2 sub-test, 3 measurement, 4 measurement
 * quantity, 38 submatrix, 39 local column). */
#ifndef IVREL_ENV_LINK_H
#define IVREL_ENV_LINK_H

#include "ivrel_base.h"
#include "ivrel_service.h" /* Environment */

IVREL_EXTERN_C_BEGIN

/* Links the model of the environment's element pool.
 *
 * First, when the pool holds no element of base id 36, every element of
 * base id 2 that refers to no element of base id 2 or 36 (each such miss is
 * the lookup's warning AO_NOT_FOUND) is rebased on the base element of id
 * 36 of the root element's base model, when that has one; an element whose
 * lookup failed for want of memory stays as it is.
 *
 * Then every reference without a target element, element by element in
 * pool order and reference by reference in attribute order, gets as its
 * target the element of the lowest pool position whose name equals the
 * reference's target name exactly or whose base element's name equals it
 * ignoring case.  A target given only by id is first named by the element
 * of that id, and the reference keeps that name.  The target is set
 * (AR_SetTargetApplElem) and the relation entered into the element lists
 * (AR_UpdateApplElems).  A target no element bears: warning
 * AO_NO_TARGET_FOUND with the target name ("Id <id>" for an id no element
 * has); the reference stays unresolved.  A reference that already has a
 * target keeps it; it is entered into the element lists only when it is not
 * there yet (an earlier run could not enter it).  So linking again links
 * only what is still unresolved and leaves the element lists unchanged.
 * Last, the enumerations the attributes use are taken into the environment
 * (ENV_LoadEnumDef), whatever happened before.
 *
 * True when every reference whose target was found was set and entered and
 * the enumerations were loaded.  False when some reference could not be set
 * or entered, or a list of the model could not be read (the other
 * references are linked all the same, and running it again finishes the
 * work), when loading the enumerations failed, and for an environment
 * without element pool.  A missing target does not make the result false.
 * Traced at debug level 10 and above. */
IVREL_API ivbool ENV_LinkApplElems(Environment *environment) IVREL_NOEXCEPT;

/* For every attribute of every pooled element whose base attribute is of
 * data type DT_ENUM, looks up the base attribute's enumeration by name in
 * the environment (ENV_GetEnumDef, which takes a definition of the service's
 * root object into the environment's list when it is not there yet; its
 * misses stay reported).  True, also without pool; false on a bad
 * environment or when a list of the pool or of an element's attributes
 * cannot be made (AO_EVENT after the list's own report; the other
 * attributes are still looked at). */
IVREL_API ivbool ENV_LoadEnumDef(Environment *environment) IVREL_NOEXCEPT;

/* A diagnostic pass over the pooled elements' references, written to the
 * trace at debug level 10 and above only: a line for a reference without
 * inverse name, for one without target element (the stored target: nothing
 * is looked up), for one whose inverse name names a plain attribute of the
 * target or nothing there, and for a pair of references naming each other
 * as inverse whose maxima are both 1; then "ENV_CheckRelations ready.".
 * Below that level the pass writes and reads nothing.  Nothing is changed or
 * reported; the pool's elements are attached to the calling thread and stay
 * so.  Always false. */
IVREL_API ivbool ENV_CheckRelations(Environment *environment) IVREL_NOEXCEPT;

/* (e) For every reference of every pooled element that has a target element
 * but no inverse reference there, creates the inverse at the target
 * (AR_CreateInvReference: a virtual attribute of the target carrying a
 * reference back, or an existing reference back now named as the inverse).
 * Each instance loaded in the target's instance pool (AE_GetPool) then gets
 * an instance attribute for the new attribute (IA_Create without name,
 * appended with IE_AddAttribute); the routine answers false when some
 * instance could not take it (AO_EVENT; the other instances get theirs and
 * the inverse reference is created all the same).  An inverse that cannot be made (AO_EVENT)
 * leaves the reference without inverse name and the answer false; so does a
 * list of the model or of a target's pool that cannot be read.  True
 * otherwise, also without pool. */
IVREL_API ivbool ENV_CreateInverseReference(Environment *environment) IVREL_NOEXCEPT;

/* (e) Adds the virtual element of base id 38 ("SubMatrix") or 39
 * ("LocalColumn") to the environment, on the base element of that id reached
 * from the root element's base element, marked virtual, with its
 * DriverSelection word 1.  Its attributes, in this order (an attribute
 * derived from a base attribute only where the base element has that base
 * attribute, any case; nothing reported for one left out):
 *   38: SubMatrixId (id, DT_LONG), SubMatrixName (name), SubMatrixNoRows
 *       (number_of_rows, DT_LONG), Measurement (reference, DT_LONG);
 *   39: ColumnId (id), ColumnName (name), SubMatrix (reference, DT_LONG),
 *       MeasurementQuantity (reference, DT_LONG), IndepFlag (independent),
 *       SequenceRep (sequence_representation), GlobalFlag (global_flag),
 *       GenerationParameters (generation_parameters), ColumnValues (values,
 *       DT_UNKNOWN), ColumnValueFlags (flags);
 * the others take their base attribute's data type.  A reference attribute
 * carries a reference without relation name to the name of the first pooled
 * element of base id 3, 38 or 4, with the base reference "measurement",
 * "submatrix" or "measurement_quantity" of the new element's base element
 * when it has one; it carries none when the pool has no such element.  The
 * references are not linked here (ENV_LinkApplElems).  The environment
 * keeps the element's only reference.  True when every step succeeded.
 * False without that base element or when the environment refuses the
 * element (nothing added then), and when an attribute or reference could
 * not be made or added (the element stays, with what could be made).  Other
 * base ids give false without a report. */
IVREL_API ivbool ENV_CreateVirtualApplElem(Environment *environment, int32_t baseId) IVREL_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
