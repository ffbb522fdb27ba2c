/* Column: one column of a value matrix or of a submatrix's column list.  It
 * stands for one measurement-quantity instance (base element
 * AoMeasurementQuantity, 4) and reaches its values through the local column
 * of that quantity.  A stored quantity is held by its element (a reference)
 * and 64-bit id, so that the column survives a reload of the instances; one
 * not stored yet (id 0) is held itself (a reference) until it has an id.
 * The column keeps a copy of the quantity's name, the unit found for the
 * quantity and the unit chosen by Column_SetUnit, in which a value matrix
 * delivers the values.
 *
 * Every routine traces its entry and result and first checks its object: a
 * missing one reports AO_NO_OBJECT with "Column", another object
 * AO_WRONG_OBJECT with "expected: Column, input: <type code>"; the routine
 * then gives its failure value (NULL, false or DT_UNKNOWN).  A failed kernel
 * step adds AO_EVENT; memory that runs out is AO_NO_MEMORY. */
#ifndef VARNEK_COLUMN_H
#define VARNEK_COLUMN_H

#include "ivrel_inst_elem.h"
#include "varnek_types.h"

IVREL_EXTERN_C_BEGIN

/* A new column (one reference, the caller's) over the quantity instance: its
 * id, for a stored instance its element (a reference), else the instance
 * itself (a reference), and a copy of its name (none when it has none).
 * Neither element nor instance: AO_EVENT, NULL; AO_NO_MEMORY, NULL. */
VARNEK_API Column *Column_Create(InstElem *quantity) VARNEK_NOEXCEPT;
/* A new text (the caller frees it): the kept name, else the quantity
 * instance's name; NULL after AO_EVENT or AO_NO_MEMORY. */
VARNEK_API char *Column_GetName(Column *column) VARNEK_NOEXCEPT;
/* The ODS data type of the quantity: the first 32-bit word of its attribute
 * of base name "datatype".  No such attribute: AO_NOT_IMPLEMENTED with
 * "Loading datatype from localcolumn" and DT_UNKNOWN (0); DT_UNKNOWN after
 * AO_EVENT without quantity instance. */
VARNEK_API int32_t Column_GetDataType(Column *column) VARNEK_NOEXCEPT;
/* A new text (the caller frees it): the name of the chosen unit, else of
 * the unit found for the quantity: the unit its instance refers to, else
 * the default unit of its quantity; an empty text when it has none.  NULL
 * after AO_EVENT when the quantity instance cannot be had, and after
 * AO_NO_MEMORY when the name cannot be copied. */
VARNEK_API char *Column_GetUnit(Column *column) VARNEK_NOEXCEPT;
/* Chooses the unit in which the values are delivered.  A NULL or empty
 * name drops the choice: true.  Otherwise the unit of that name with the
 * physical dimension of the found unit (ENV_GetAltUnitId), or, with no
 * found unit, the unit instance of exactly that name; true when one is
 * found, else AO_EVENT (after the lookup's report) and false with no unit
 * chosen. */
VARNEK_API ivbool Column_SetUnit(Column *column, const char *unit) VARNEK_NOEXCEPT;
/* The quantity's InstanceElement (from its element's instance pool) with a
 * reference for the caller; NULL after AO_NO_APPLELEM ("For
 * AoMeasurementQuanntity") or AO_EVENT (no structure, element or instance). */
VARNEK_API InstanceElement *Column_GetSourceMQ(Column *column) VARNEK_NOEXCEPT;
/* Whether the quantity's local column is independent (its independent word
 * is 1); false also without a local column (AO_EVENT). */
VARNEK_API ivbool Column_IsIndependent(Column *column) VARNEK_NOEXCEPT;
/* Whether the quantity's local column is a scaling column (word 2). */
VARNEK_API ivbool Column_IsScaling(Column *column) VARNEK_NOEXCEPT;
/* Makes the quantity's local column independent (true: word 1) or not
 * (false: word 0 when it is independent; a scaling column stays one).  The
 * change is made to the kernel local column and not entered in a
 * transaction log.  Under a user group of the column's session it needs
 * UPDATE on the local column's instance: refused, or when the column has no
 * session or no local-column instance to check, AO_ACCESS_DENIED and false,
 * nothing changed.  False after AO_EVENT without local column. */
VARNEK_API ivbool Column_SetIndependent(Column *column, ivbool independent) VARNEK_NOEXCEPT;
/* The same for the scaling role (true: word 2; false: word 0 when it is a
 * scaling column). */
VARNEK_API ivbool Column_SetScaling(Column *column, ivbool scaling) VARNEK_NOEXCEPT;
/* Not implemented: AO_NOT_IMPLEMENTED with "Column formula get", NULL. */
VARNEK_API char *Column_GetFormula(Column *column) VARNEK_NOEXCEPT;
/* Not implemented: AO_NOT_IMPLEMENTED with "Column formula set", false. */
VARNEK_API ivbool Column_SetFormula(Column *column, const char *formula) VARNEK_NOEXCEPT;
/* The delete operation: gives back one reference; true.  With the last one
 * the column gives back its structure, frees its name and gives back its
 * element and instance through the deferred release (releaseRefThread).  A
 * call during the tear-down returns true.  False for a missing or wrong
 * object. */
VARNEK_API ivbool Column_Delete(Column *column) VARNEK_NOEXCEPT;
/* Column_Delete with its entry and result traced (for the binding). */
VARNEK_API ivbool Column_Delete_E(Column *column) VARNEK_NOEXCEPT;
/* Checks the object (wrong object: "expected: COLUMN, input: %d") and
 * returns true; releases nothing. */
VARNEK_API ivbool Column_Destroy(Column *column) VARNEK_NOEXCEPT;
/* Adds one reference; true.  False for a missing or wrong object. */
VARNEK_API ivbool Column_IncreaseRef(Column *column) VARNEK_NOEXCEPT;
/* The print operation: traces "Column: %s (%p)\n" (the instance's name) for
 * a column over an unsaved instance, else "Column: %s with Id %s (%p)\n"
 * (element name, id); true.  A missing object traces "No object expect
 * Column.\n", a wrong one "Wrong object type %s.\n"; above trace level 20
 * both are also reported (AO_NO_OBJECT, AO_WRONG_OBJECT); false. */
VARNEK_API ivbool Column_Print(Column *column) VARNEK_NOEXCEPT;
/* The copy operation: a new column (one reference, the caller's) with the
 * same quantity id, element and unsaved instance (a reference each); name,
 * units and structure start empty.  NULL with AO_NO_MEMORY. */
VARNEK_API Column *Column_Copy(Column *column) VARNEK_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
