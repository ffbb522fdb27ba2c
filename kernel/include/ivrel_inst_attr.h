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
#include "ivrel_appl_elem.h"
#include "ivrel_base.h"
#include "ivrel_datatypes.h"
#include "ivrel_generic.h"
#include "ivrel_identifier.h"
#include "ivrel_inst_elem.h"
#include "ivrel_local_column.h"

IVREL_EXTERN_C_BEGIN

/* InstAttr is declared in ivrel_inst_elem.h. */

/* A new attribute with one reference, the caller's: selected, one value,
 * without owner.  The application attribute (may be NULL) is kept with a
 * reference and gives the data type.  With a name the attribute gets a name
 * object of its own (a DT_STRING Generic with a copy of the text); without a
 * name it shares the name object of the application attribute, which an
 * unnamed reference attribute first gets as AA_GetName names it (the
 * relation name alone when its environment's USE_UNIQUE_REFNAME is "no")
 * (none when both are missing: no name, data type 0).  NULL after AO_NO_MEMORY, or
 * after AO_EVENT when the name object cannot be made. */
IVREL_API InstAttr *IA_Create(const char *name, ApplAttr *attribute) IVREL_NOEXCEPT;
/* Gives back one reference.  The attribute is destroyed when its count
 * falls to the number of its target instances (0 without target, 1 for one
 * target instance, the member count of a target collection: only their
 * back-references still hold it): it frees its unit name and value, gives
 * back its name object and a bound local column (deferred), has every
 * target drop it from its back-references (targets released deferred),
 * leaves its owner's attribute collection if it is still there, gives back
 * its owner and application attribute, and gives back its card collection
 * (freeing each card's word first when the words were handed over).  True,
 * also for an attribute already being destroyed; false on a bad attribute
 * or when a teardown step failed. */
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
 * copied; a value bound to a local column is copied out of the column and
 * the copy is not bound), the selected, loaded and modified flags, the value
 * flags and a copy of the unit name (not the unit id; the copy finds it
 * again by name).  Target, cards and binding are not copied.  The owner
 * changes when an instance takes the copy (IE_AddAttribute).  NULL after
 * AO_EVENT or AO_NO_MEMORY. */
IVREL_API InstAttr *IA_Copy(InstAttr *attribute) IVREL_NOEXCEPT;
/* Replaces the application attribute (a reference of its own; NULL: none);
 * name and data type stay.  True; false after the report of a bad
 * attribute or of an argument that is no application attribute
 * ("expected: AA, input: %d"). */
IVREL_API ivbool IA_SetApplAttr(InstAttr *attribute, ApplAttr *applAttr) IVREL_NOEXCEPT;

/* ---- name, type and flags ------------------------------------------------ */

/* Writes the trace line "INSTATTR <name> = <value>" (or "INSTATTR <name>"
 * without a value text) through IVREL_Debug.  An attribute whose
 * application attribute's base attribute is "password" shows "*****" in
 * place of its value.  A missing or wrong attribute also writes
 * "IA_Print: No Object." or "IA_Print: Wrong Object Type.".  Always false
 * (the print operation's result). */
IVREL_API ivbool IA_Print(InstAttr *attribute) IVREL_NOEXCEPT;

/* The name text: share nonzero the name object's own string, 0 a new copy
 * the caller frees.  NULL with AO_NO_ATTROBJ when the attribute has no name
 * object, with AO_EVENT when the copy cannot be made. */
IVREL_API char *IA_GetName(InstAttr *attribute, ivbool share) IVREL_NOEXCEPT;
/* Sets the text of the name object, or gives the attribute a new DT_STRING
 * name object when it has none.  An attribute that shares its application
 * attribute's name object renames that shared object.  True; false after
 * AO_EVENT. */
IVREL_API ivbool IA_SetName(InstAttr *attribute, const char *name) IVREL_NOEXCEPT;
/* 0 when the name matches under the mode (0 exact, 1 case-blind, 2 wildcard
 * pattern; GEN_CompareString of the name object).  Without a name object a
 * missing name or "*" gives 0, any other name AO_NO_ATTROBJ and -999.  A bad
 * attribute: -999 (AO_WRONG_OBJECT "Expected: IA, input: %d"). */
IVREL_API int32_t IA_CompareName(InstAttr *attribute, const char *name, int32_t mode) IVREL_NOEXCEPT;
/* The data type code; 0 while unknown and after the report of a bad
 * attribute ("Instance  attribute", "Expected: IA, input: %d"). */
IVREL_API DataType IA_GetDataType(InstAttr *attribute) IVREL_NOEXCEPT;
/* The name of the data type (DataTypeToName), not a copy; NULL after the
 * report of a bad attribute ("Expected: IA, input: %d"). */
IVREL_API const char *IA_GetDataTypeName(InstAttr *attribute) IVREL_NOEXCEPT;
/* Gives the attribute a new data type.  The same type: nothing changes.  On
 * an attribute whose base attribute is "id", DT_LONG and DT_LONGLONG stand
 * for the application attribute's own type.  A type that differs from the
 * application attribute's type (when that is not 0) is refused with the
 * warning AOP_DT_MISMATCH and the type stays.  Otherwise the present value
 * is released (texts, bytes and buffers freed, the cell cleared) and the
 * type stored; the count stays (IA_SetLength, then IA_SetDataType, then
 * IA_SetValue copies the count set first).  True; false only on a bad
 * attribute. */
IVREL_API ivbool IA_SetDataType(InstAttr *attribute, DataType type) IVREL_NOEXCEPT;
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
/* The loaded mark (0x8): the value is present.  False on a bad attribute. */
IVREL_API ivbool IA_IsLoaded(InstAttr *attribute) IVREL_NOEXCEPT;
/* Bit 0 of the flag sets or clears the loaded mark; true. */
IVREL_API ivbool IA_SetLoaded(InstAttr *attribute, ivbool flag) IVREL_NOEXCEPT;
/* The selected mark (0x4), set at creation.  False on a bad attribute. */
IVREL_API ivbool IA_IsSelected(InstAttr *attribute) IVREL_NOEXCEPT;
/* The modified mark (0x200) that the API sets on changed values. */
IVREL_API ivbool IA_IsModified(InstAttr *attribute) IVREL_NOEXCEPT;
/* Bit 0 of the flag sets or clears the modified mark; true. */
IVREL_API ivbool IA_SetModified(InstAttr *attribute, ivbool flag) IVREL_NOEXCEPT;
/* Compares the attribute's value with the value the pointer points at (a
 * value of the attribute's type): 0 when equal.  Undefined value flags give
 * 1.  DT_STRING, DT_DATE: -1 without a text, else -1, 0 or 1 by bytes;
 * DT_SHORT, DT_LONG, DT_ENUM: attribute value minus given value (32-bit
 * wrap-around); DT_LONGLONG: the difference of the low words, when 0 that
 * of the high words; DT_FLOAT, DT_DOUBLE: 0 or 1.  -999 after
 * AO_WRONG_ARGUMENTS ("No value to compare"), AO_NOT_IMPLEMENTED
 * ("Datatype: %s") or the report of a bad attribute. */
IVREL_API int32_t IA_CompareValue(InstAttr *attribute, const void *value) IVREL_NOEXCEPT;
/* 0 when the two attributes agree in name (exact), data type and value
 * (texts, dates and numbers as CompareValue judges them; byte strings,
 * blobs, complex values, truth values and enumeration items by their
 * contents; sequences value by value; a missing value equals only a
 * missing one; a sequence's count and the values it holds both count);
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
 * The id attribute of a stored instance in its element's pool (not new,
 * with an id) keeps its id: another value is refused before anything
 * changes, AO_BAD_OPERATION ("Attribute <name>: the id of a stored instance
 * does not change"); the same for IA_SetValueStruct and the setters that
 * store through this one.
 * False after AO_NO_MEMORY, AO_NOT_IMPLEMENTED ("Datatype %s": DT_UNKNOWN,
 * DS_ID) or AO_EVENT. */
IVREL_API ivbool IA_SetValue(InstAttr *attribute, const void *value) IVREL_NOEXCEPT;
/* The value pointer, owned by the attribute and valid until the value
 * changes: for a type that is not a text or a sequence, the address of the
 * value cell (the records as IA_SetValue takes them), whatever count was
 * set (such a type holds one value); else the text or the packed buffer,
 * NULL while there is none. */
IVREL_API void *IA_GetValue(InstAttr *attribute) IVREL_NOEXCEPT;
/* The number of values last set (IA_SetLength or a writer that brings its
 * own count); 1 at creation.  A count set above the values a sequence holds
 * stays as set until new data arrive; the readers below (IA_GetValueString,
 * IA_GetValueStruct, IA_GetValueInUnit, IA_Copy, IA_Compare) take only the
 * values the buffer holds.  0 after the report of a bad attribute
 * ("Instance  attribute", "Expected: IA, input: %d"). */
IVREL_API int32_t IA_GetLength(InstAttr *attribute) IVREL_NOEXCEPT;
/* Stores the number of values that the next IA_SetValue of a sequence
 * copies; nothing else changes (the values held stay, and no reader takes
 * more of them than the buffer holds); true. */
IVREL_API ivbool IA_SetLength(InstAttr *attribute, int32_t count) IVREL_NOEXCEPT;
/* The value as a new text the caller frees: a sequence's values separated
 * by ", " ("0" while it has no buffer), one value as the Generic of its type
 * prints it.  NULL with AO_EVENT when the text cannot be made. */
IVREL_API char *IA_GetValueString(InstAttr *attribute) IVREL_NOEXCEPT;
/* Stores the values of a value struct {type, count, values}.  The struct's
 * type must be the application attribute's type (on an "id" attribute
 * DT_LONG and DT_LONGLONG stand for each other: the low word is taken, or
 * the value widened with a high word 0), else AOP_DT_MISMATCH and false
 * with the value unchanged.  Type and count are taken from the struct
 * before the values are copied.  One scalar value is copied whole; a text
 * longer than the application attribute's length is refused
 * (AO_INVALID_LENGTH).  A struct that hands back the attribute's own text,
 * bytes, header or buffer gives the warning AO_IS_SAME_POINTER and that
 * part stays.  The value becomes defined and loaded; the id follow-up of
 * IA_SetValue applies.  A set target is dropped first.  False after the
 * reports (AO_NO_MEMORY, AO_EVENT). */
IVREL_API ivbool IA_SetValueStruct(InstAttr *attribute, const ValueStruct *value) IVREL_NOEXCEPT;
/* Stores the value a text stands for: for DT_ENUM the item of that exact
 * name in the application attribute's enumeration, else the item whose value
 * the text is as a decimal number; for DT_LONG on a base attribute
 * "sequence_representation" or one of the data type attributes a text that
 * does not begin with a digit names the representation or data type (0 when
 * unknown); other scalar types parse the text, which must be one value of
 * the type as a whole (ConvertStringToValue); sequences parse the
 * whitespace-separated values (ConvertStringToValueSeq), whose number
 * becomes the count.  A text that names no item or is no value of the type
 * (also a sequence type without a text rule) is refused: false after
 * AO_IMPLEMENTATION_PROBLEM ("Unable to convert the value <%s> for the
 * attribute <%s>", a secret value hidden) and AO_EVENT, the value, count and
 * flags unchanged.  A store that fails: false after AO_EVENT. */
IVREL_API ivbool IA_SetValueString(InstAttr *attribute, const char *text) IVREL_NOEXCEPT;
/* A new value struct (the caller frees the struct only; the values belong
 * to the attribute) with the attribute's type and count: one text, the
 * address of the value cell for one other scalar, the buffer of a sequence
 * with the count of values it holds (at most the count set; 0 when it has
 * none).  A single-value type gives count 1 whatever
 * count was set.  NULL after AO_NO_MEMORY. */
IVREL_API ValueStruct *IA_GetValueStruct(InstAttr *attribute) IVREL_NOEXCEPT;
/* The value as a new text the caller frees: the representation name or
 * data type name of a DT_LONG on those base attributes, the item name of a
 * DT_ENUM, else IA_GetValueString's text.  NULL after AO_EVENT. */
IVREL_API char *IA_GetValueEnumString(InstAttr *attribute) IVREL_NOEXCEPT;

/* ---- units ----------------------------------------------------------------- */
/* The unit of a value is an instance of the environment's AoUnit element,
 * reached through the owner's element; an attribute without an owner
 * element makes no unit lookups and no conversions.  Only DT_SHORT,
 * DT_FLOAT, DT_LONG, DT_DOUBLE and their sequences are converted: target =
 * source * factor + offset (ENV_GetUnitConvert), integers truncated toward
 * zero. */

/* Stores the value (IA_SetValue) given in the unit `unit`, then converts it
 * in place into the attribute's unit.  An attribute without unit (none of
 * its own, none by name, none on the application attribute) adopts the
 * given unit and keeps the value as given.  True when stored and
 * converted; false after AO_EVENT, with the value stored unconverted when
 * the conversion is refused (ENV_GetUnitConvert's reports). */
IVREL_API ivbool IA_SetValueInUnit(InstAttr *attribute, const void *value, T_LONGLONG unit) IVREL_NOEXCEPT;
/* The checked setter.  It checks before it stores: with a user group the
 * UPDATE right on the application attribute when the owner is stored
 * already (on the owner itself for an attribute without application
 * attribute), and for a reference attribute with a defined value the INSERT
 * (father relation) or UPDATE right on the target instance (UG_CheckApplAttr,
 * UG_CheckInstElem); a defined DT_DATE value must pass CheckDateFormat; on a
 * unique application attribute no other instance of the element may hold
 * the value converted into the attribute's unit (AO_DUPLICATE_VALUE "%s of
 * element %s"); the element's instance selection is left as found.  Only a
 * value that passed is stored, with the value flags, and converted into the
 * attribute's unit (given unit not 0 and value defined).  True when stored;
 * false after AO_EVENT with the attribute unchanged. */
IVREL_API ivbool IA_SetValueInUnitCheckFlag(InstAttr *attribute, const void *value, T_LONGLONG unit, uint16_t flags,
                                            UserGroup *group) IVREL_NOEXCEPT;
/* IA_SetValueInUnitCheckFlag with value flags 15 and no user group; a
 * failure adds AO_EVENT. */
IVREL_API ivbool IA_SetValueInUnitCheck(InstAttr *attribute, const void *value, T_LONGLONG unit) IVREL_NOEXCEPT;
/* A new buffer (the caller frees it) with a copy of the IA_GetLength values
 * (no more than the buffer holds; one value for a single-value type)
 * converted into the unit `unit`: one text as a copy of the text, one
 * scalar as a copy of its record (a DT_BYTESTR or DT_BLOB record points at
 * the attribute's own data), a sequence as its packed values.  The copy
 * comes back unconverted when the attribute has no unit, the unit is the
 * same, or the conversion is refused.  NULL after AO_EVENT (no value) or
 * AO_NO_MEMORY. */
IVREL_API void *IA_GetValueInUnit(InstAttr *attribute, T_LONGLONG unit) IVREL_NOEXCEPT;
/* The unit name: the cached name, else the name of the AoUnit instance of
 * the unit id (cached), else the application attribute's unit name.  Owned
 * by the attribute or its application attribute; NULL without one. */
IVREL_API const char *IA_GetUnit(InstAttr *attribute) IVREL_NOEXCEPT;
/* The unit id: the attribute's own, else the id of the AoUnit instance of
 * the cached unit name, else the application attribute's unit id (stored
 * as the attribute's own).  0 without any (and on a bad attribute). */
IVREL_API T_LONGLONG IA_GetUnitId(InstAttr *attribute) IVREL_NOEXCEPT;
/* Caches a copy of the unit name and clears the unit id (found again by
 * name when asked).  For a value bound to a column's values the unit
 * instance of that name becomes the column's unit, and the column's result
 * is the result (false without report when there is no such unit).  True
 * otherwise; false after AO_NO_MEMORY or the report of a bad attribute. */
IVREL_API ivbool IA_SetUnit(InstAttr *attribute, const char *name) IVREL_NOEXCEPT;
/* Stores the unit id and drops the cached name; for a value bound to a
 * column's values the column takes the unit too and its result is the
 * result.  True otherwise. */
IVREL_API ivbool IA_SetUnitId(InstAttr *attribute, T_LONGLONG unit) IVREL_NOEXCEPT;

/* ---- binding to a local column, setting from objects, loading ----------- */
/* An attribute of the instance of a local column whose base attribute is
 * "values", "flags", "global_flag" or "generation_parameters" (case-blind)
 * may be bound to the column: it then holds the column (one reference) in
 * place of a value, and every value read and write above works on that
 * part of the column: the raw values (IA_GetValue: LC_GetRawValue;
 * IA_SetValue: LC_SetValue of IA_GetLength values; IA_GetValueStruct: the
 * raw struct with its type turned into the sequence code, which becomes the
 * attribute's type; IA_GetValueString: LC_StrPrintValue;
 * IA_GetValueInUnit: a copy of the raw values, unconverted), the per-value
 * flags (a DS_SHORT struct of the flag stream; IA_SetValue writes
 * IA_GetLength flags through a new stream), the global flag (a DT_SHORT
 * struct; "UNDEFINED" for 0xFFFF, else the signed number; IA_SetValue
 * takes the first 16 bits; IA_GetValueInUnit gives NULL for 0xFFFF), or the
 * generation parameters (LC_GetParaValue, LC_SetParaValue; none found sets
 * the value flags to 0).  IA_SetValueStruct keeps its type check against
 * the application attribute, and a flags or global-flag binding refuses a
 * struct that is not DS_SHORT or DT_SHORT (AO_WRONG_DATATYPE "Flags of the
 * column", "Global Flag of the column").  A value written to a binding
 * (IA_SetValue, IA_SetValueStruct, IA_SetValueInUnit) makes the value flags
 * 15; the checked setter sets the flags it is given.  IA_SetValueInUnit and the checked
 * setter (whose rights check stays; uniqueness and date form do not apply)
 * give a values or parameters binding's column the unit too
 * (LC_SetUnitId); IA_SetUnit and IA_SetUnitId give a values binding's
 * column the unit and answer its result.  IA_GetFlag reads a global-flag
 * binding as 0 while the column's global flag is 0xFFFF, and a flags
 * binding as 15 while it is 0xFFFF (the points differ) and 0 otherwise;
 * IA_SetFlag with 0 on a global-flag binding sets the column's global flag
 * to 0xFFFF and answers that result.  IA_GetDataType of a values binding
 * without type is the sequence code of the column's raw type (stored).
 * The binding does not set the loaded mark; the attribute's teardown gives
 * the column back through the delete thread; IA_Copy copies the values out
 * and the copy is not bound.
 *
 * Every reader (IA_GetValue, IA_GetLength, IA_GetFlag, IA_GetValueStruct,
 * IA_GetValueString, IA_GetValueInUnit, IA_Copy) of an attribute that has
 * an owner calls IA_LoadObject first while the loaded mark is clear, and
 * goes on with what the attribute holds after the load's AO_EVENT (an
 * attribute without owner has nowhere to load from).  IA_GetLength of a
 * values or parameters binding is the column's count whenever it is asked
 * (stored as the count). */

/* Sets the attribute from an object.  A resolved target is dropped first
 * (IA_SetTarget with NULL; the owner is marked not linked), and that call's
 * result is the result of the cases that store nothing below.
 * A Generic: its data type must be the application attribute's (when that
 * is not 0), else AOP_DT_MISMATCH ("Datatype of value for attribute %s"),
 * nothing is stored and the result is false; a Generic without value stores
 * nothing (true); otherwise IA_SetDataType with its type, IA_SetLength 1 and
 * IA_SetValue with its value, whose result is the result.  A Sequence: the
 * same with the sequence code of its element type, its count and its
 * values.  A LocalColumn: on an attribute whose base attribute names a part
 * of a column (above) the column is bound with a reference of the
 * attribute's own, the old column given back or the present value freed
 * first; a values binding takes the column's unit id (LC_GetUnitId) and
 * value flags 15, a flags binding value flags 0 for the computed
 * representations (1 to 3) and else 15, a global-flag binding 15, a
 * parameters binding 15 for the raw representations (4, 5, 8 to 11) and
 * else 0; an attribute of an instance marked new counts as loaded from then
 * on (its value is the column's: no read asks the driver for it, also
 * after the instance is marked stored); true.  On any other attribute
 * nothing changes and there is no report.  After a success on an "id" attribute of type DT_LONG the owner
 * takes the value as its id (IE_SetIdLow, or IE_SetId for a DT_LONGLONG
 * application attribute), whose result is then the result.  No object:
 * AO_NO_OBJECT ("Generic or Sequence"); another kind: AO_WRONG_OBJECT
 * ("expected: GEN, SEQ or LC, input: %d"). */
IVREL_API ivbool IA_SetValueObject(InstAttr *attribute, void *object) IVREL_NOEXCEPT;
/* The bound column with a reference for the caller (given back with
 * releaseRef); NULL without a report when the attribute is not bound. */
IVREL_API LocalColumn *IA_GetLocalColumn(InstAttr *attribute) IVREL_NOEXCEPT;
/* Loads the attribute's value when it is not there yet.  True at once while
 * the value is loaded or a load of it is under way (a driver filling the
 * owner may read the attribute).  An instance attribute proper is marked
 * loaded.  A reference attribute that is not N:M is completed from what is
 * known: a DT_LONG or DT_LONGLONG attribute without value takes its target
 * instance's id; a DS_LONG or DS_LONGLONG attribute takes the ids of the
 * instances the owner refers to through the relation of its name, read by
 * one selection ("ia_loadobject") of the target element's id attribute
 * (that element's selection state is left as found; no related instances:
 * count 0).  An N:M reference is loaded by the element's driver in load
 * mode IE_LOAD_NM_TARGETS when the driver-selection word has bit 32, else
 * marked loaded.  Another attribute of type DT_COMPLEX or above is loaded
 * by the driver in load mode IE_LOAD_LARGE_VALUE when the word has bit 128;
 * any other is marked loaded (its value came with the instance).  A driver
 * load leaves the loaded mark to what the driver sets; the owner's load
 * mode is 0 again afterwards, whatever the load gave.  False after AO_EVENT
 * without an owner element or when a load fails (AO_NO_MEMORY for the ids
 * before it). */
IVREL_API ivbool IA_LoadObject(InstAttr *attribute) IVREL_NOEXCEPT;

/* ---- cards ----------------------------------------------------------------- */
/* Cards are 32-bit words that a storage driver keeps on an attribute under
 * a name.  A missing attribute reports "Instance Attribute". */

/* Stores the word as the card of that name (created on first use).  With
 * owned 1 the words are heap blocks handed to the attribute, which frees
 * every card's word at its destruction.  False without a report for a
 * missing name; false after AO_EVENT. */
IVREL_API ivbool IA_SetCard(InstAttr *attribute, const char *name, intptr_t word, ivbool owned) IVREL_NOEXCEPT;
/* The word of the card of that name; 0 when there is none (AO_EVENT for a
 * card without value). */
IVREL_API intptr_t IA_GetCard(InstAttr *attribute, const char *name) IVREL_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
