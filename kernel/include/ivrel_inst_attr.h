/* Instance attributes (kernel object type 1013): the value of one attribute
 * in one instance element.  A model attribute belongs to an application
 * attribute of the instance's element and takes its data type and, unless
 * named itself, its name object from it; an instance attribute proper has a
 * name of its own and no application attribute.
 *
 * An instance owns its attributes through its attribute collection
 * (IE_AddAttribute); each attribute holds one reference to its owner.
 *
 * The routines report AO_NO_OBJECT ("Instance attribute") for a missing
 * attribute and AO_WRONG_OBJECT ("expected: IA, input: %d") for another kind,
 * and then return false or NULL. */
#ifndef IVREL_INST_ATTR_H
#define IVREL_INST_ATTR_H

#include "ivrel_appl_attr.h"
#include "ivrel_base.h"
#include "ivrel_datatypes.h"
#include "ivrel_inst_elem.h"

IVREL_EXTERN_C_BEGIN

/* InstAttr is declared in ivrel_inst_elem.h. */

/* A new attribute with one reference, the caller's: selected, one value,
 * without owner.  The application attribute (may be NULL) is kept with a
 * reference and gives the data type.  With a name the attribute gets a name
 * object of its own (a DT_STRING Generic with a copy of the text); without a
 * name it shares the name object of the application attribute (none when
 * both are missing: no name, data type 0).  NULL after AO_NO_MEMORY, or
 * after AO_EVENT when the name object cannot be made. */
IVREL_API InstAttr *IA_Create(const char *name, ApplAttr *attribute) IVREL_NOEXCEPT;
/* Gives back one reference; the last one destroys the attribute: it gives
 * back its name object, leaves its owner's attribute collection if it is
 * still there, and gives back its owner and application attribute.  True,
 * also for an attribute already being destroyed. */
IVREL_API ivbool IA_Delete(InstAttr *attribute) IVREL_NOEXCEPT;
/* Adds one reference; true. */
IVREL_API ivbool IA_IncreaseRef(InstAttr *attribute) IVREL_NOEXCEPT;

/* The owning instance with a reference for the caller (given back with
 * releaseRef); NULL without a report when the attribute has none. */
IVREL_API InstElem *IA_GetInstElem(InstAttr *attribute) IVREL_NOEXCEPT;
/* Makes the instance (NULL: none) the attribute's owner.  The same owner:
 * nothing.  Otherwise the old owner first drops the attribute from its
 * attribute collection (which gives back that collection's reference: the
 * caller must hold one of its own) and the attribute gives back its
 * reference to the old owner; then it takes one to the new owner.  The
 * attribute is not added to the new owner's collection (IE_AddAttribute
 * does both).  True; false after the report of a bad attribute or of an
 * instance argument that is not an instance ("expected: IE, input: %d"). */
IVREL_API ivbool IA_SetInstElem(InstAttr *attribute, InstElem *instance) IVREL_NOEXCEPT;

/* A new attribute (the caller's reference) like the source: a copy of its
 * name object, the same owner and application attribute (a reference to
 * each), data type, count, a copy of the value (texts, bytes and buffers
 * copied), the selected, loaded and modified flags and the value flags.
 * The owner changes when an instance takes the copy (IE_AddAttribute).
 * NULL after AO_EVENT or AO_NO_MEMORY. */
IVREL_API InstAttr *IA_Copy(InstAttr *attribute) IVREL_NOEXCEPT;
/* Replaces the application attribute (a reference of its own; NULL: none);
 * name and data type stay.  True; false after the report of a bad
 * attribute or of an argument that is no application attribute
 * ("expected: AA, input: %d"). */
IVREL_API ivbool IA_SetApplAttr(InstAttr *attribute, ApplAttr *applAttr) IVREL_NOEXCEPT;

/* ---- name, type and flags ------------------------------------------------ */

/* The name text: share nonzero the name object's own string, 0 a new copy
 * the caller frees.  NULL with AO_NO_ATTROBJ when the attribute has no name
 * object, with AO_EVENT when the copy cannot be made. */
IVREL_API char *IA_GetName(InstAttr *attribute, ivbool share) IVREL_NOEXCEPT;
/* 0 when the name matches under the mode (0 exact, 1 case-blind, 2 wildcard
 * pattern; GEN_CompareString of the name object).  Without a name object a
 * missing name or "*" gives 0, any other name AO_NO_ATTROBJ and -999.  A bad
 * attribute: -999 (AO_WRONG_OBJECT "Expected: IA, input: %d"). */
IVREL_API int32_t IA_CompareName(InstAttr *attribute, const char *name, int32_t mode) IVREL_NOEXCEPT;
/* The data type code; 0 while unknown and after the report of a bad
 * attribute ("Instance  attribute", "Expected: IA, input: %d"). */
IVREL_API DataType IA_GetDataType(InstAttr *attribute) IVREL_NOEXCEPT;
/* The application attribute with a reference for the caller; NULL without a
 * report for an instance attribute proper. */
IVREL_API ApplAttr *IA_GetApplAttr(InstAttr *attribute) IVREL_NOEXCEPT;
/* The name of the application attribute's base attribute (share nonzero:
 * its own string; 0: a copy the caller frees); NULL with AO_NO_ATTROBJ
 * without an application attribute, NULL without a report without a base
 * attribute. */
IVREL_API char *IA_GetBaseAttrName(InstAttr *attribute, ivbool share) IVREL_NOEXCEPT;
/* The ODS value flags: 15 for a defined value, 0 for an undefined one (0
 * also after the report of a bad attribute). */
IVREL_API uint16_t IA_GetFlag(InstAttr *attribute) IVREL_NOEXCEPT;
/* Stores the value flags; true. */
IVREL_API ivbool IA_SetFlag(InstAttr *attribute, uint16_t flags) IVREL_NOEXCEPT;
/* The modified mark (0x200) that the API sets on changed values. */
IVREL_API ivbool IA_IsModified(InstAttr *attribute) IVREL_NOEXCEPT;
/* Bit 0 of the flag sets or clears the modified mark; true. */
IVREL_API ivbool IA_SetModified(InstAttr *attribute, ivbool flag) IVREL_NOEXCEPT;
/* 0 when the two attributes agree in name (exact), data type and value;
 * otherwise the first difference is reported as AO_FOUND_DIFFERENCE and
 * returned: the name comparison's result, the first type minus the second,
 * or 1 for different values.  -999 for a bad attribute. */
IVREL_API int32_t IA_Compare(InstAttr *first, InstAttr *second) IVREL_NOEXCEPT;

/* ---- values ---------------------------------------------------------------- */

/* Stores a copy of the value by the attribute's data type: a text for
 * DT_STRING and DT_DATE (none stores an empty text), the record {length,
 * bytes} of DT_BYTESTR, the record {header length, header, length, bytes}
 * of DT_BLOB, the packed buffer of IA_GetLength values for a sequence code
 * (none stores no buffer and count 0), else the value the pointer points
 * at (none stores 0).  A text longer than the application attribute's
 * length above 0 is refused (AO_INVALID_LENGTH) and the value stays.  The
 * value becomes defined (value flags 15) and loaded.  Setting the owner's
 * id attribute (base "id", DT_LONG or DT_LONGLONG) from a value other than 0
 * gives the owner the new id (IE_SetIdLow, IE_SetId), whose result is then
 * the result.  A value of a reference attribute marks the owner not linked.
 * False after AO_NO_MEMORY, AO_NOT_IMPLEMENTED ("Datatype %s": DT_UNKNOWN,
 * DS_ID) or AO_EVENT. */
IVREL_API ivbool IA_SetValue(InstAttr *attribute, const void *value) IVREL_NOEXCEPT;
/* The value pointer, owned by the attribute and valid until the value
 * changes: for one value of a type that is not a text or a sequence, the
 * address of the value cell (the records as IA_SetValue takes them); else
 * the text or the packed buffer, NULL while there is none. */
IVREL_API void *IA_GetValue(InstAttr *attribute) IVREL_NOEXCEPT;
/* The number of values; 1 at creation.  0 after the report of a bad
 * attribute ("Instance  attribute", "Expected: IA, input: %d"). */
IVREL_API int32_t IA_GetLength(InstAttr *attribute) IVREL_NOEXCEPT;
/* Stores the number of values that the next IA_SetValue of a sequence
 * copies; nothing else changes; true. */
IVREL_API ivbool IA_SetLength(InstAttr *attribute, int32_t count) IVREL_NOEXCEPT;
/* The value as a new text the caller frees: a sequence's values separated
 * by ", " ("0" while it has no buffer), one value as the Generic of its type
 * prints it.  NULL with AO_EVENT when the text cannot be made. */
IVREL_API char *IA_GetValueString(InstAttr *attribute) IVREL_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
