/* Attributes and references of an application element: adding and removing
 * attributes, and looking them up by name, base name, position and target.
 *
 * Common rules of the routines below:
 * - The element is checked first: a missing one reports AO_NO_OBJECT
 *   ("Application element"), another kind AO_WRONG_OBJECT ("expected: AE,
 *   input: <type>"; the routines marked [E] write "Expected: ..."); the
 *   routine then returns NULL, false, 0 or -1.  A second element (a target)
 *   is checked the same way with "Application element (Target)" and
 *   "expected: AE, input: <type> (Target)", an attribute with "Application
 *   attribute" and "expected: AA, input: <type>".
 * - An element without attribute list (no attribute was ever added) reports
 *   AO_NO_ATTROBJ (error) unless the routine says otherwise.
 * - Positions are 0-based indexes into the attribute list; they are also the
 *   indexes of the instance attributes of the element's instances.
 * - Name compare modes: 0 exact, 1 ignoring case, 2 wildcard pattern.  An
 *   attribute's name is compared by AA_CompareName, a relation name by
 *   AR_CompareName, base names by BA_CompareName and BR_CompareName.
 * - A "reference" of an attribute is its ApplRef (AA_GetReference);
 *   attributes without one are passed over by the reference lookups.  The
 *   target of a reference is AR_GetTargetApplElem.
 * - Objects returned carry one reference for the caller (releaseRef); object
 *   lists are new lists that the caller gives back with ObjectListDelete,
 *   each entry holding a reference of its own.
 * - The attribute list is attached to the calling thread while a routine
 *   runs and detached at its end (unless the thread owned it before); the
 *   routines marked [A] also attach the element to the calling thread.
 * - AO_NOT_FOUND is a warning.
 *
 * Cached positions.  Each element caches the positions of the attributes
 * derived from the base attributes "id", "name" and "version", and, for an
 * element whose base element has the ASAM id 39 (local columns), also of
 * "values", "generation_parameters", "global_flag", "flags" and
 * "raw_datatype" (-1 for none).  AE_UpdateAttrPos fills the cache as a whole;
 * adding or removing an attribute drops it.  The search behind the cache
 * takes the first attribute whose base attribute's name matches ignoring
 * case.  While the cache is not valid, a miss of that search is reported:
 * below debug level 4 as the warning AO_NOT_FOUND "Attribute with basename
 * <name> at element <element>" only for "id", "name", "values", "flags" and
 * "global_flag"; from level 4 for every name; from level 6 the text also goes
 * to the trace ("Info:\tNot found: ...").  Once the cache is valid, its
 * misses are not reported. */
#ifndef IVREL_APPL_ELEM_LOOKUP_H
#define IVREL_APPL_ELEM_LOOKUP_H

#include "ivrel_appl_elem.h"
#include "ivrel_base.h"
#include "ivrel_base_model.h"
#include "ivrel_datatypes.h"
#include "ivrel_object_list.h"

IVREL_EXTERN_C_BEGIN

#ifndef IVREL_TYPE_APPLATTR
#define IVREL_TYPE_APPLATTR
typedef struct ApplAttr ApplAttr;
#endif
#ifndef IVREL_TYPE_APPLREF
#define IVREL_TYPE_APPLREF
typedef struct ApplRef ApplRef;
#endif

/* ---- changing the attribute list ---- */

/* [A] Appends the attribute to the element's attribute list (made on first
 * use): share nonzero the attribute itself with a reference for the list, 0
 * a copy (its copy operation).  The attribute the list holds then belongs to
 * the element (AA_SetApplElem: it holds a reference back, counted as internal
 * by the element).  Drops the cached positions.  True; false with AO_EVENT
 * when the list cannot be made or take the attribute. */
IVREL_API ivbool AE_AddAttribute(ApplElem *element, ApplAttr *attribute, ivbool share) IVREL_NOEXCEPT;
/* [A unless the element is being destroyed, E] Takes the first slot holding
 * exactly this attribute out of the list, giving back the list's reference,
 * and drops the cached positions.  True only when it was there (absent:
 * false, nothing reported).  An element without list: AO_NO_COLLECTION (with
 * the element's name), false.  The attribute's wrong kind is reported as
 * "Expected: AA, input: <type>". */
IVREL_API ivbool AE_RemoveAttribute(ApplElem *element, ApplAttr *attribute) IVREL_NOEXCEPT;

/* ---- attributes ---- */

/* The number of attributes; -1 on bad input or without list. */
IVREL_API int32_t AE_GetApplAttrCount(ApplElem *element) IVREL_NOEXCEPT;
/* The attribute at the position, with a reference.  None there: warning
 * AO_NOT_FOUND "Attribute at position <position> of application element
 * <name>", NULL. */
IVREL_API ApplAttr *AE_GetApplAttrByPos(ApplElem *element, int32_t position) IVREL_NOEXCEPT;
/* The first attribute whose name matches, with a reference (exact and
 * case-insensitive names are found through the list's name index).  None:
 * AO_NOT_FOUND "Attribute <name> at application element <element>", NULL. */
IVREL_API ApplAttr *AE_GetApplAttrByName(ApplElem *element, const char *name, int32_t mode) IVREL_NOEXCEPT;
/* The attribute derived from the base attribute of that name, with a
 * reference.  Fills the cached positions first when they are not valid.  A
 * name that matches one of the cached base names in the mode (the cached name
 * as the text, the given name as the key; "raw_datatype" excepted) is
 * answered from the cache; any other by a scan for the first attribute whose
 * base attribute's name matches in the mode.  None: AO_NOT_FOUND "Base
 * attribute: <name> at application element <element>", NULL. */
IVREL_API ApplAttr *AE_GetApplAttrByBaseAttrName(ApplElem *element, const char *baseName, int32_t mode) IVREL_NOEXCEPT;
/* The attribute of the first reference whose target's base element has the
 * ASAM id, with a reference.  None: AO_NOT_FOUND "Reference from <element> to
 * application element of type <id>", NULL. */
IVREL_API ApplAttr *AE_GetApplAttrByRefToElemByBeId(ApplElem *element, int32_t baseId) IVREL_NOEXCEPT;
/* [E] A list of all attributes in order (count 0 when all were removed);
 * NULL without list, nothing reported, or with AO_NO_MEMORY. */
IVREL_API ObjectList *AE_ListAttributes(ApplElem *element) IVREL_NOEXCEPT;
/* [E] A list of the attributes whose names match, in order.  NULL, nothing
 * reported, for an element without attributes; NULL with AO_NOT_FOUND "No
 * application attribute: <name>" when none matches. */
IVREL_API ObjectList *AE_ListApplAttrByName(ApplElem *element, const char *name, int32_t mode) IVREL_NOEXCEPT;
/* The base attribute of that name of the element's base element
 * (BE_GetBaseAttrByName, which reports its miss), with a reference.  An
 * element without base element: AO_NO_BASEELEM "Application element:
 * <name>", NULL.  Needs no attribute list. */
IVREL_API BaseAttr *AE_GetBaseAttrByName(ApplElem *element, const char *name, int32_t mode) IVREL_NOEXCEPT;

/* ---- positions (all -1 on bad input and without list) ---- */

/* The position of exactly this attribute.  Not in the list: AO_NOT_FOUND
 * "Attribute <attribute> at element <element>", -1. */
IVREL_API int32_t AE_GetApplAttrPos(ApplElem *element, ApplAttr *attribute) IVREL_NOEXCEPT;
/* As AE_GetApplAttrPos, but an attribute not in the list gives -1 without a
 * report. */
IVREL_API int32_t AE_GetAttrPosOfApplAttr(ApplElem *element, ApplAttr *attribute) IVREL_NOEXCEPT;
/* The position of the first attribute whose name matches (through the name
 * index as AE_GetApplAttrByName).  None: AO_NOT_FOUND "Attribute <name> at
 * element <element>", -1. */
IVREL_API int32_t AE_GetApplAttrPosByName(ApplElem *element, const char *name, int32_t mode) IVREL_NOEXCEPT;
/* [A] The position of the attribute derived from the base attribute of that
 * name, as AE_GetApplAttrByBaseAttrName finds it, "raw_datatype" answered
 * from the cache as well.  A position from the cache is returned as it is
 * (-1 included, nothing reported); a miss of the scan reports AO_NOT_FOUND
 * "Attribute with basename <name> at element <element>". */
IVREL_API int32_t AE_GetApplAttrPosByBaseAttrName(ApplElem *element, const char *baseName, int32_t mode) IVREL_NOEXCEPT;
/* The position of the first reference attribute whose target is exactly the
 * target element; -1 without a report when none is. */
IVREL_API int32_t AE_GetAttrPosByRefToElem(ApplElem *element, ApplElem *target) IVREL_NOEXCEPT;
/* The position of the first reference attribute whose target's base element
 * has the ASAM id.  None: AO_NOT_FOUND "Reference from <element> to
 * application element of type <id>", -1. */
IVREL_API int32_t AE_GetAttrPosByRefToElemByBeId(ApplElem *element, int32_t baseId) IVREL_NOEXCEPT;
/* Fills the cached positions when they are not valid (see above); a miss of
 * "id", "name", "values", "flags", "raw_datatype" or "global_flag" also
 * reports AO_EVENT.  True; false without list. */
IVREL_API ivbool AE_UpdateAttrPos(ApplElem *element) IVREL_NOEXCEPT;
/* The data type of the attribute derived from the base attribute "id",
 * looked up once and kept; 0 when there is none (or on bad input or without
 * list). */
IVREL_API DataType AE_GetIdDataType(ApplElem *element) IVREL_NOEXCEPT;

/* ---- references ---- */

/* [E] A list of the references of the attributes, in attribute order (count
 * 0 when no attribute has one).  NULL, nothing reported, for an element
 * whose list is empty; NULL with AO_NO_MEMORY. */
IVREL_API ObjectList *AE_ListReferences(ApplElem *element) IVREL_NOEXCEPT;
/* The first reference whose attribute name or relation name matches, with a
 * reference.  None: AO_NOT_FOUND "Refence <name> at element <element>",
 * NULL. */
IVREL_API ApplRef *AE_GetApplRefByName(ApplElem *element, const char *name, int32_t mode) IVREL_NOEXCEPT;
/* The position of the attribute of the reference AE_GetApplRefByName finds.
 * None: AO_NOT_FOUND "Reference <name> at element <element>", -1. */
IVREL_API int32_t AE_GetApplRefPosByName(ApplElem *element, const char *name, int32_t mode) IVREL_NOEXCEPT;
/* The reference of a relation found from its inverse side, with a reference:
 * the inverse (AR_GetInvReference, which may make one side's attribute
 * virtual) of the first of the element's references whose inverse's relation
 * name, or else its attribute name, matches; failing that, when the first
 * connected element (AE_ListConnected) whose name matches is found, that
 * element's first reference to this element (possibly none).  When neither
 * ends the search: AO_NOT_FOUND "Refence <name> at element <element>", the
 * element is printed to the trace, NULL. */
IVREL_API ApplRef *AE_GetApplRefByInvName(ApplElem *element, const char *name, int32_t mode) IVREL_NOEXCEPT;
/* The first reference whose base reference is exactly that one, with a
 * reference; NULL without a report when none is.  A missing base reference
 * is AO_NO_OBJECT ("BaseRef"). */
IVREL_API ApplRef *AE_GetApplRefByBaseRef(ApplElem *element, BaseRef *baseRef) IVREL_NOEXCEPT;
/* The first reference whose base reference's name matches, with a
 * reference; NULL without a report when none does. */
IVREL_API ApplRef *AE_GetApplRefByBaseRefName(ApplElem *element, const char *name, int32_t mode) IVREL_NOEXCEPT;
/* A list of the references whose base reference's name matches.  NULL
 * without a report when none does or the element has no attributes (with or
 * without list); NULL with AO_NO_MEMORY. */
IVREL_API ObjectList *AE_ListApplRefByBaseRefName(ApplElem *element, const char *name, int32_t mode) IVREL_NOEXCEPT;
/* A list of the references whose relationship (AR_GetRelationship) is the
 * code, possibly of count 0.  An element without attributes (with or
 * without list): AO_NO_ATTROBJ, NULL; NULL with AO_NO_MEMORY. */
IVREL_API ObjectList *AE_ListApplRefByRelationship(ApplElem *element, int32_t relationship) IVREL_NOEXCEPT;
/* [A] The first reference whose target is exactly the target element, with a
 * reference; NULL without a report when none is. */
IVREL_API ApplRef *AE_GetApplRefByRefToElem(ApplElem *element, ApplElem *target) IVREL_NOEXCEPT;
/* [A] The first reference whose target is exactly the target element and
 * whose attribute name or relation name is the name (exact), with a
 * reference; NULL without a report when none is. */
IVREL_API ApplRef *AE_GetApplRefByRefToElemWithName(ApplElem *element, ApplElem *target,
                                                    const char *name) IVREL_NOEXCEPT;
/* The base reference of that name of the element's base element
 * (BE_GetBaseRefByName, which reports its miss), with a reference; an element
 * without base element: AO_NO_BASEELEM "Application element: <name>", NULL.
 * Needs no attribute list. */
IVREL_API BaseRef *AE_GetBaseRefByName(ApplElem *element, const char *name, int32_t mode) IVREL_NOEXCEPT;
/* The base reference of that name of the element's base element that leads
 * to the target's base element (BE_GetBaseRefByNameToBaseElem), with a
 * reference; failures as AE_GetBaseRefByName. */
IVREL_API BaseRef *AE_GetBaseRefByNameToApplElem(ApplElem *element, const char *name, int32_t mode,
                                                 ApplElem *target) IVREL_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
