/* Application attributes (kernel object type 1000): the attributes of an
 * application element, as a storage driver builds them when it opens an
 * environment.
 *
 * Common rules of the routines below:
 * - The attribute argument is checked first: a missing one is reported as
 *   AO_NO_OBJECT ("Application attribute"; "ApplAttr" for the routines
 *   marked [R] and AA_IncreaseRef), another kind as AO_WRONG_OBJECT
 *   ("expected: AA, input: <type>"; "Expected: ..." for the routines marked
 *   [E]).  The routine then returns its failure value: NULL, false, 0, or
 *   -999 for the comparisons.
 * - An object returned "with a reference" is the caller's to give back
 *   (releaseRef or the kind's delete routine).
 * - share nonzero returns the attribute's own text (not to be freed, valid
 *   until the attribute changes that text or is destroyed); 0 a malloc'ed
 *   copy the caller frees.
 * - What an attribute fills on first use (its generated name, enumeration
 *   definition and name, unit name and unit id) is filled once: concurrent
 *   first uses agree on one value, and a getter never hands out a text that
 *   another thread's fill frees.  The setters replace values in place and
 *   are for the attribute's builder. */
#ifndef IVREL_APPL_ATTR_H
#define IVREL_APPL_ATTR_H

#include "ivrel_access_control.h"
#include "ivrel_appl_elem.h"
#include "ivrel_base.h"
#include "ivrel_base_model.h"
#include "ivrel_datatypes.h"
#include "ivrel_enum_def.h"
#include "ivrel_generic.h"
#include "ivrel_identifier.h"

IVREL_EXTERN_C_BEGIN

#ifndef IVREL_TYPE_APPLATTR
#define IVREL_TYPE_APPLATTR
typedef struct ApplAttr ApplAttr;
#endif
#ifndef IVREL_TYPE_APPLREF
#define IVREL_TYPE_APPLREF
typedef struct ApplRef ApplRef;
#endif

/* ---- life ---- */

/* A new attribute with one reference (the caller's), selected, named by a
 * copy of the name (NULL: unnamed; its name generic is made from it at the
 * first AA_GetNameObject).  With a base attribute (a reference of its own is
 * kept): its data type, for DT_ENUM a copy of its enumeration name, and its
 * obligatory and unique flags; the length stays 0.  NULL after AO_NO_MEMORY
 * (also when the name cannot be copied), AO_WRONG_OBJECT ("expected: BA,
 * input: %d") for a base attribute of another kind. */
IVREL_API ApplAttr *AA_Create(const char *name, BaseAttr *baseAttr) IVREL_NOEXCEPT;
/* The copy operation: a new selected attribute (one reference, the
 * caller's) with a copy of the name generic (of the name, while the
 * attribute has no name generic yet), of the unit name (as AA_GetUnit
 * gives it) and of the enumeration name, the same data type, length,
 * cardinalities, element and base attribute (references taken), the
 * obligatory, unique, autogenerate and virtual flags, a copy of the
 * reference part (AR_Copy) owned by the new attribute and a copy of the
 * cards.  Not copied: the unit id, the enumeration definition, the
 * access-control list, and the ownership of address cards' blocks (the copy's
 * address cards hold the same addresses without owning them).  NULL with
 * AO_EVENT when a part cannot be copied. */
IVREL_API ApplAttr *AA_Copy(ApplAttr *attribute) IVREL_NOEXCEPT;
/* The delete operation: gives back one reference.  The attribute is
 * destroyed when no reference is left but the one its reference part holds
 * back to it: it gives back its enumeration definition, base attribute,
 * reference part (whose attribute is cleared first), access-control list,
 * name generic, name and element (after AE_RemoveAttribute), frees the
 * blocks of the address cards it owns and deletes its cards.  True, also for an
 * attribute already being destroyed. */
IVREL_API ivbool AA_Delete(ApplAttr *attribute) IVREL_NOEXCEPT;
/* Writes one trace line: "\n\tAPPLATTR <name>\n, DATATYPE <type name or
 * Unknown>", for DT_ENUM "[<enumeration name or Unknown>]" (AA_GetEnumDef,
 * with its warning when there is none), " base attribute = <name>",
 * " Virtual attribute" and "\nReference: <relation name>" where they apply;
 * then the print of the reference part and of the access-control list; all
 * output streams are flushed.  The result of the list's print when there is
 * a list, else true when the line was written. */
IVREL_API ivbool AA_Print(ApplAttr *attribute) IVREL_NOEXCEPT;
/* Adds one reference; true. */
IVREL_API ivbool AA_IncreaseRef(ApplAttr *attribute) IVREL_NOEXCEPT;

/* ---- name ---- */

/* The name (share rules above).  An unnamed reference attribute is first
 * named once and for good: with the option USE_UNIQUE_REFNAME of its
 * element's environment "no", by its relation name alone; otherwise (also
 * without element or environment) "<target element name>@<relation name>",
 * cut at 255 characters.  NULL with AO_NO_ATTROBJ for an attribute without
 * name, AO_NO_MEMORY when the generated name cannot be made. */
IVREL_API char *AA_GetName(ApplAttr *attribute, ivbool share) IVREL_NOEXCEPT;
/* The name generic with a reference for the caller.  An unnamed reference
 * attribute is first named with the joined form "<target>@<relation>",
 * whatever the environment's option; whichever of this and AA_GetName runs
 * first fixes the name.  The generic is made from the name at the first
 * call and is the same object at every later one.  NULL with AO_NO_ATTROBJ
 * for an unnamed plain attribute, AO_NO_MEMORY when the generic cannot be
 * made. */
IVREL_API Generic *AA_GetNameObject(ApplAttr *attribute) IVREL_NOEXCEPT;
/* Stores a copy of the name in the name generic once there is one (the
 * result of the store); before, the copy replaces the attribute's name (true;
 * false after AO_NO_MEMORY, the old name kept), and a NULL name makes a name
 * generic without text.  Name-indexed searches learn of the change. */
IVREL_API ivbool AA_SetName(ApplAttr *attribute, const char *name) IVREL_NOEXCEPT;
/* [E] StringCompare of the name with the key in the mode (0 exact, 1
 * ignoring case, 2 wildcard): 0 on a match.  An unnamed attribute matches a
 * NULL key or "*"; any other key gives -999, with AO_NO_ATTROBJ for a plain
 * attribute and without a report for a reference attribute (whose name is
 * generated by AA_GetName). */
IVREL_API int32_t AA_CompareName(ApplAttr *attribute, const char *key, int32_t mode) IVREL_NOEXCEPT;
/* [E] Compares data type and base attribute (not the names).  Different data
 * types: their difference (a's minus b's) with the warning
 * AO_FOUND_DIFFERENCE.  The same base attribute (or none on both sides): 0.
 * Otherwise BA_Compare of the two base attributes, a nonzero result reported
 * as AO_FOUND_DIFFERENCE.  -999 when either argument is not an attribute. */
IVREL_API int32_t AA_Compare(ApplAttr *a, ApplAttr *b) IVREL_NOEXCEPT;

/* ---- data type and length ---- */

/* [E] The data type code; DT_UNKNOWN (0) until set and on bad input. */
IVREL_API DataType AA_GetDataType(ApplAttr *attribute) IVREL_NOEXCEPT;
/* [E] The name of the data type from the constant name table (not to be
 * freed). */
IVREL_API const char *AA_GetDataTypeName(ApplAttr *attribute) IVREL_NOEXCEPT;
/* Sets the data type.  With a base attribute of another, known data type
 * the code is refused (AO_INVALID_DATATYPE "expected: <base type> for
 * attribute <name>", false) unless the base attribute is DT_ENUM and the code
 * DT_LONG, or the base attribute's name (any case) and the code are one of
 * id, version, dimension, default_dimension with DT_LONG or factor, offset
 * with DT_FLOAT.  A length still 0 becomes 254 for DT_STRING, DT_BLOB,
 * DS_STRING, DT_EXTERNALREFERENCE and DS_EXTERNALREFERENCE, 30 for DT_DATE
 * and DS_DATE, 1 for any other code; a length already set is kept. */
IVREL_API ivbool AA_SetDataType(ApplAttr *attribute, DataType dataType) IVREL_NOEXCEPT;
/* AA_SetDataType with the code of the name (NameToDataType; an unknown or
 * missing name gives DT_UNKNOWN). */
IVREL_API ivbool AA_SetDataTypeByName(ApplAttr *attribute, const char *typeName) IVREL_NOEXCEPT;
/* [R] The maximum length of a value; 0 until set.  The setter stores it;
 * true. */
IVREL_API int32_t AA_GetLength(ApplAttr *attribute) IVREL_NOEXCEPT;
IVREL_API ivbool AA_SetLength(ApplAttr *attribute, int32_t length) IVREL_NOEXCEPT;

/* ---- base attribute, element, reference part ---- */

/* The base attribute with a reference; NULL without a report when there is
 * none. */
IVREL_API BaseAttr *AA_GetBaseAttr(ApplAttr *attribute) IVREL_NOEXCEPT;
/* The base attribute's name (BA_GetName with the share flag); NULL without
 * a report when there is no base attribute. */
IVREL_API char *AA_GetBaseAttrName(ApplAttr *attribute, ivbool share) IVREL_NOEXCEPT;
/* Makes the base attribute (NULL: none) the attribute's, with a reference
 * of its own, and gives back the old one.  With a base attribute: a data
 * type still 0 is taken from it; for DT_ENUM the enumeration name becomes a
 * copy of its enumeration name; its obligatory and unique flags are taken.
 * True; false for a base attribute of another kind (AO_WRONG_OBJECT) or when
 * the name cannot be copied. */
IVREL_API ivbool AA_SetFather(ApplAttr *attribute, BaseAttr *baseAttr) IVREL_NOEXCEPT;
/* The owning element with a reference; NULL without a report when there is
 * none.  The setter keeps a reference of its own on the new element (NULL:
 * none), gives back the old one and answers true (false with AO_WRONG_OBJECT
 * for another kind). */
IVREL_API ApplElem *AA_GetApplElem(ApplAttr *attribute) IVREL_NOEXCEPT;
IVREL_API ivbool AA_SetApplElem(ApplAttr *attribute, ApplElem *element) IVREL_NOEXCEPT;
/* The reference part with a reference; NULL for a plain attribute. */
IVREL_API ApplRef *AA_GetReference(ApplAttr *attribute) IVREL_NOEXCEPT;
/* Makes the reference part (NULL: none) the attribute's with a reference
 * of its own and makes the attribute its owner (AR_SetApplAttr, whose result
 * it answers; true for NULL).  The old part is released; when it still names
 * this attribute as its owner, that link is cleared first, so that the two do
 * not keep each other alive.  False with AO_WRONG_OBJECT for another kind. */
IVREL_API ivbool AA_SetReference(ApplAttr *attribute, ApplRef *reference) IVREL_NOEXCEPT;

/* ---- enumeration ---- */

/* The enumeration definition with a reference.  When none is kept and an
 * enumeration name is set, the element's environment is asked once
 * (ENV_GetEnumDef) and the definition found is kept.  None: the warning
 * AO_NOT_FOUND ("Attribute %s at application element %s has no enumeration
 * definition."), NULL. */
IVREL_API EnumDef *AA_GetEnumDef(ApplAttr *attribute) IVREL_NOEXCEPT;
/* Keeps the definition (NULL: none) with a reference of its own and gives
 * back the old one; the enumeration name is left as it is.  True; false with
 * AO_WRONG_OBJECT for another kind. */
IVREL_API ivbool AA_SetEnumDef(ApplAttr *attribute, EnumDef *enumDef) IVREL_NOEXCEPT;
/* The enumeration name (share rules above).  Only for DT_ENUM, else
 * AO_INVALID_DATATYPE and NULL.  Without a name but with a kept definition,
 * the definition's name is kept as the name first.  No name: AO_MISSING_VALUE,
 * NULL. */
IVREL_API char *AA_GetEnumDefName(ApplAttr *attribute, ivbool share) IVREL_NOEXCEPT;
/* Replaces the enumeration name by a copy (NULL: none) and gives back the
 * kept definition, to be looked up again by the new name.  True; false when
 * the copy fails. */
IVREL_API ivbool AA_SetEnumDefName(ApplAttr *attribute, const char *name) IVREL_NOEXCEPT;

/* ---- unit ---- */

/* [R] The unit name, the attribute's own text (valid until AA_SetUnit,
 * AA_SetUnitId or the attribute's destruction).  Without a name but with a
 * unit id, the name of the unit instance of that id in the environment's
 * unit element is looked up once and kept.  NULL, without a report, when
 * there is no unit or it cannot be found. */
IVREL_API const char *AA_GetUnit(ApplAttr *attribute) IVREL_NOEXCEPT;
/* [R] Replaces the unit name by a copy (NULL: none) and sets the unit id to
 * 0; true (false when the copy fails). */
IVREL_API ivbool AA_SetUnit(ApplAttr *attribute, const char *unitName) IVREL_NOEXCEPT;
/* [R] The 64-bit unit id.  While it is 0 and a unit name is kept, the id of
 * the unit instance of exactly that name in the environment's unit element
 * is looked up and kept once found.  Both words 0 when unknown and on bad
 * input. */
IVREL_API T_LONGLONG AA_GetUnitId(ApplAttr *attribute) IVREL_NOEXCEPT;
/* [R] Drops the unit name and stores the id (low word, high word); true. */
IVREL_API ivbool AA_SetUnitId(ApplAttr *attribute, uint32_t low, uint32_t high) IVREL_NOEXCEPT;

/* ---- rights ---- */

/* The access-control list with a reference; NULL without a report when
 * there is none.  The setter keeps a reference of its own on the new list
 * (NULL: none), gives back the old one and answers true (false with
 * AO_WRONG_OBJECT for another kind). */
IVREL_API AccessControlList *AA_GetAccessControlList(ApplAttr *attribute) IVREL_NOEXCEPT;
IVREL_API ivbool AA_SetAccessControlList(ApplAttr *attribute, AccessControlList *list) IVREL_NOEXCEPT;

/* ---- flags and cardinality ---- */

/* [R] The flags obligatory, unique, autogenerate and virtual: the getters
 * answer the flag, the setters set it from the lowest bit of their argument
 * and answer true. */
IVREL_API ivbool AA_IsObligatory(ApplAttr *attribute) IVREL_NOEXCEPT;
IVREL_API ivbool AA_SetObligatory(ApplAttr *attribute, ivbool flag) IVREL_NOEXCEPT;
IVREL_API ivbool AA_IsUnique(ApplAttr *attribute) IVREL_NOEXCEPT;
IVREL_API ivbool AA_SetUnique(ApplAttr *attribute, ivbool flag) IVREL_NOEXCEPT;
IVREL_API ivbool AA_IsAutogenerate(ApplAttr *attribute) IVREL_NOEXCEPT;
IVREL_API ivbool AA_SetAutogenerate(ApplAttr *attribute, ivbool flag) IVREL_NOEXCEPT;
IVREL_API ivbool AA_IsVirtual(ApplAttr *attribute) IVREL_NOEXCEPT;
IVREL_API ivbool AA_SetVirtual(ApplAttr *attribute, ivbool flag) IVREL_NOEXCEPT;
/* Set when the attribute is made; true. */
IVREL_API ivbool AA_IsSelected(ApplAttr *attribute) IVREL_NOEXCEPT;
/* 'N' gives cardinality N, 'M' cardinality M, any other letter 0.  The
 * setter stores both; true. */
IVREL_API int32_t AA_GetCardinality(ApplAttr *attribute, char letter) IVREL_NOEXCEPT;
IVREL_API ivbool AA_SetCardinality(ApplAttr *attribute, int32_t n, int32_t m) IVREL_NOEXCEPT;

/* ---- cards: named values a driver keeps on the attribute ---- */

/* Number cards: the card of exactly that name (made in the collection
 * "aaCardObj" when missing) holds a new DT_LONG generic with the value.  The
 * result of storing it; false without a report for a missing card name.  A
 * card that held an owned block gives it up (the block is freed). */
IVREL_API ivbool AA_SetCard(ApplAttr *attribute, const char *cardName, int32_t value) IVREL_NOEXCEPT;
/* The number the card of exactly that name holds.  No such card: 0 and the
 * warning AO_NO_CARD with the card name, unless the attribute is virtual.  A
 * card without a number (no value, or an address card): AO_EVENT, 0. */
IVREL_API int32_t AA_GetCard(ApplAttr *attribute, const char *cardName) IVREL_NOEXCEPT;
/* Address cards: the card of that name holds the address (a pointer-sized
 * value, kept as a DT_LONGLONG generic).  With owns (lowest bit) the
 * attribute takes the block, which must come from malloc: it is freed when
 * the attribute is destroyed or the card is set to another value.  Only
 * blocks handed over so are ever freed; number cards never are.  True;
 * false as AA_SetCard, or with AO_NO_MEMORY when the ownership cannot be
 * recorded (the block then stays the caller's). */
IVREL_API ivbool AA_SetCardAddress(ApplAttr *attribute, const char *cardName, void *address,
                                   ivbool owns) IVREL_NOEXCEPT;
/* The address the card of exactly that name holds; NULL as AA_GetCard
 * answers 0 (a number card: AO_EVENT). */
IVREL_API void *AA_GetCardAddress(ApplAttr *attribute, const char *cardName) IVREL_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
