/* The ASAM ODS base model in memory: base elements (kernel object type 1005),
 * base attributes (1004) and base references (1006), linked by fathers,
 * children and reference targets.
 *
 * Common rules of the routines below:
 * - Object arguments are checked first: a missing one is reported as
 *   AO_NO_OBJECT ("BaseElem", "BaseAttr", "BaseRef"; "Child BaseElement" for
 *   the child of BE_AddChild, "BaseElem (Target)" for a target element),
 *   another kind as AO_WRONG_OBJECT ("expected: BE, input: <type>", and
 *   "BA", "BR"; the comparisons and the lookups by name or target write
 *   "Expected: ...", a wrong target "Expected: BE, input: <type> (Target)",
 *   a wrong child "expected: BE (child), input: <type>").  The routine then
 *   returns its failure value: NULL, false, 0, -1 for the code getters and
 *   BE_GetRelationType, -999 for the comparisons, 100 for BE_GetIvrelId.
 * - An object returned "with a reference" is the caller's to give back
 *   (releaseRef or the kind's delete routine); an object list's entries each
 *   hold one (ObjectListDelete gives them back).
 * - share nonzero returns the object's own text (not to be freed, valid
 *   while the text is unchanged); 0 a malloc'ed copy the caller frees.
 * - Compare modes of the name comparisons: 0 exact, bit 0x1 ignoring case,
 *   bit 0x2 a wildcard pattern (strmatch); 0 answers a match, -999 that
 *   nothing could be compared.
 * - Back references: an attribute holds its owner, a reference its owner and
 *   its target, a child its father, and paired inverse references each
 *   other.  These holds count as internal references of the object held, so
 *   that the model is destroyed whole when its last outside reference goes:
 *   an element is destroyed when its count falls to the members of its
 *   attribute, reference, children and targeting-reference ("refTo")
 *   collections; a reference when its count falls to one for an inverse that
 *   names it as inverse in turn (a reference that is its own inverse
 *   included) plus one per entry of its target's "refTo".
 * - Lookups attach the element's collections to the calling thread while
 *   they run and detach them at the end; the collections an element makes
 *   are left detached.  Ids of base attributes and of base references come
 *   from two process-wide counters, starting at 1, safe between threads. */
#ifndef IVREL_BASE_MODEL_H
#define IVREL_BASE_MODEL_H

#include "ivrel_base.h"
#include "ivrel_collection.h"
#include "ivrel_datatypes.h"
#include "ivrel_identifier.h"
#include "ivrel_object_list.h"

IVREL_EXTERN_C_BEGIN

#ifndef IVREL_TYPE_BASEELEM
#define IVREL_TYPE_BASEELEM
typedef struct BaseElem BaseElem;
#endif
typedef struct BaseAttr BaseAttr;
typedef struct BaseRef BaseRef;

/* A relation range: minimum, then maximum; 65535 stands for "many". */
typedef struct RelationRange {
    uint16_t minimum;
    uint16_t maximum;
} RelationRange;

/* ---- base elements ---- */

/* A new element with one reference (the caller's) and a copy of the name
 * (NULL: none); ASAM id and kernel id 0, no collections.  NULL with
 * AO_NO_MEMORY. */
IVREL_API BaseElem *BE_Create(const char *name) IVREL_NOEXCEPT;
/* A new element (one reference for the caller) with a copy of the name, the
 * same ids and father (a reference taken), and copies of the attributes and
 * references (each by its own copy operation), which belong to the copy;
 * children and targeting references are not copied.  NULL with AO_EVENT when
 * a copy fails. */
IVREL_API BaseElem *BE_Copy(BaseElem *element) IVREL_NOEXCEPT;
/* Gives back one reference; true.  At the internal references (see above)
 * the element is destroyed: its attributes, targeting references, own
 * references and children lose their pointer to it and are given back by its
 * collections, then it gives back its father. */
IVREL_API ivbool BE_Delete(BaseElem *element) IVREL_NOEXCEPT;
/* Traces "BASEELEM <ASAM id> name: <name> recursive = <flag>" and the print of
 * the attribute and reference collections; true. */
IVREL_API ivbool BE_Print(BaseElem *element) IVREL_NOEXCEPT;
/* Adds one reference; true. */
IVREL_API ivbool BE_IncreaseRef(BaseElem *element) IVREL_NOEXCEPT;
/* The name (share rules above); an unnamed element gives NULL with share,
 * an empty text without.  NULL with AO_NO_MEMORY when the copy fails. */
IVREL_API char *BE_GetName(BaseElem *element, ivbool share) IVREL_NOEXCEPT;
/* Replaces the name by a copy (NULL clears it); true.  False with
 * AO_NO_MEMORY, the old name kept. */
IVREL_API ivbool BE_SetName(BaseElem *element, const char *name) IVREL_NOEXCEPT;
/* The ASAM id (the number in the base model; 1 the environment element);
 * 0 on bad input.  The setter answers true. */
IVREL_API int32_t BE_GetId(BaseElem *element) IVREL_NOEXCEPT;
IVREL_API ivbool BE_SetId(BaseElem *element, int32_t id) IVREL_NOEXCEPT;
/* The kernel id the base-model file gives; 100 on bad input.  The setter
 * answers true. */
IVREL_API int32_t BE_GetIvrelId(BaseElem *element) IVREL_NOEXCEPT;
IVREL_API ivbool BE_SetIvrelId(BaseElem *element, int32_t id) IVREL_NOEXCEPT;
/* The father with a reference; NULL when the element has none. */
IVREL_API BaseElem *BE_GetFather(BaseElem *element) IVREL_NOEXCEPT;
/* Collection comparator by number: a key of 100 or more is compared with the
 * kernel id, a smaller one with the ASAM id; -1 when the element's id is
 * below the key, 1 above it, 0 equal (any id, INT32_MIN and INT32_MAX
 * included); -999 bad input. */
IVREL_API int32_t BE_CompareId(BaseElem *element, int32_t key) IVREL_NOEXCEPT;
/* Collection comparator by name: 0 on a match.  Mode bit 0x2: the upper-cased
 * name matches the upper-cased key as a pattern (case never counts); else bit
 * 0x1 ignores case; else exact.  An unnamed element matches only a NULL key
 * or "*"; any other key gives AO_NO_NAME ("Base element with id <ASAM id>")
 * and -999. */
IVREL_API int32_t BE_CompareName(BaseElem *element, const char *key, int32_t mode) IVREL_NOEXCEPT;
/* Append the attribute, reference, child or targeting reference to the
 * element's collection "beAttrObj", "beRefObj", "children" or "refTo" (made
 * on first use): byRef nonzero stores the object itself with a reference of
 * the collection, 0 a copy.  BE_AddAttribute and BE_AddReference then make
 * the element the owner of the object stored (BA_SetBaseElem,
 * BR_SetBaseElem).  True; false with AO_EVENT when the collection cannot be
 * made or cannot take the object.  BE_AddChild sets no father: a child added
 * must hold the element as father (as linking makes it), since the element
 * counts its children as internal references. */
IVREL_API ivbool BE_AddAttribute(BaseElem *element, BaseAttr *attribute, ivbool byRef) IVREL_NOEXCEPT;
IVREL_API ivbool BE_AddReference(BaseElem *element, BaseRef *reference, ivbool byRef) IVREL_NOEXCEPT;
IVREL_API ivbool BE_AddChild(BaseElem *element, BaseElem *child, ivbool byRef) IVREL_NOEXCEPT;
IVREL_API ivbool BE_AddTargetRef(BaseElem *element, BaseRef *reference, ivbool byRef) IVREL_NOEXCEPT;
/* Takes the first "refTo" entry that is this very reference out (the
 * collection gives back its reference); nothing when there is none. */
IVREL_API void BE_RemoveTargetRef(BaseElem *element, BaseRef *reference) IVREL_NOEXCEPT;
/* A new list of all attributes / references, in order, each with a
 * reference (count 0 for an empty collection).  No collection:
 * AO_NO_BASEATTR ("No base attributes for base element : <name>") /
 * AO_NO_BASEREF ("No base reference at element <name>"), NULL. */
IVREL_API ObjectList *BE_ListAttributes(BaseElem *element) IVREL_NOEXCEPT;
IVREL_API ObjectList *BE_ListReferences(BaseElem *element) IVREL_NOEXCEPT;
/* The first attribute whose BA_CompareName with the name and mode is 0, with
 * a reference.  None: the warning AO_NOT_FOUND; no attribute collection:
 * AO_NO_BASEATTR (both "No base attribute: <name> at base element
 * <element>"); NULL. */
IVREL_API BaseAttr *BE_GetBaseAttrByName(BaseElem *element, const char *name, int32_t mode) IVREL_NOEXCEPT;
/* Every matching attribute in order, each with a reference.  None:
 * AO_NOT_FOUND ("No base attribute <name> at base element <element>"); no
 * attribute collection: AO_NO_BASEATTR ("No base attribute: <name>"); NULL.
 * NULL with AO_NO_MEMORY when the list cannot be made. */
IVREL_API ObjectList *BE_ListBaseAttrByName(BaseElem *element, const char *name, int32_t mode) IVREL_NOEXCEPT;
/* The first reference whose BR_CompareName with the name and mode is 0,
 * with a reference.  None: AO_NOT_FOUND ("No base reference at <element>
 * with name <name>"); no reference collection: AO_NO_BASEREF ("No base
 * reference at element <element>"); NULL. */
IVREL_API BaseRef *BE_GetBaseRefByName(BaseElem *element, const char *name, int32_t mode) IVREL_NOEXCEPT;
/* The first reference whose target is this very element, with a reference.
 * None: AO_NOT_FOUND ("No base reference between the base elements <...>
 * and target base element <...>."); no reference collection: AO_NO_BASEREF
 * ("No base reference at the base element <...>"); NULL. */
IVREL_API BaseRef *BE_GetBaseRefByElem(BaseElem *element, BaseElem *target) IVREL_NOEXCEPT;
/* The first reference whose name matches (BR_CompareName) and whose target
 * has the ASAM id of the given element (it may be another element object),
 * with a reference.  None: AO_NOT_FOUND ("No base reference at <element>
 * with name <name>"); no reference collection: AO_NO_BASEREF; NULL. */
IVREL_API BaseRef *BE_GetBaseRefByNameToBaseElem(BaseElem *element, const char *name, int32_t mode,
                                                 BaseElem *target) IVREL_NOEXCEPT;
/* As BE_GetBaseRefByElem, but a miss is the information
 * AO_NO_BASE_REFERENCE ("Base reference between <element> and <target>"). */
IVREL_API BaseRef *BE_FindReference(BaseElem *element, BaseElem *target) IVREL_NOEXCEPT;
/* The relation type of BE_FindReference(element, target); -1 when there is
 * no reference collection (AO_NO_BASEREF) or no reference to the target
 * (AO_NO_BASE_REFERENCE, AO_EVENT). */
IVREL_API int32_t BE_GetRelationType(BaseElem *element, BaseElem *target) IVREL_NOEXCEPT;
/* The element itself when its ASAM id or kernel id equals the id, else the
 * first such element of a depth-first walk down the CHILD references (in
 * reference order; a reference to the element itself is not followed), with
 * a reference; NULL without a report when there is none.  The walk visits
 * each element once: CHILD references that lead back to an element on the
 * current path (a garbled model) are passed over, the first such cycle
 * reported as AO_WRONG_CONFIG. */
IVREL_API BaseElem *BE_GetBaseElemById(BaseElem *element, int32_t id) IVREL_NOEXCEPT;
/* As BE_GetBaseElemById with BE_CompareName(element, name, mode) == 0 as the
 * test. */
IVREL_API BaseElem *BE_GetBaseElemByName(BaseElem *element, const char *name, int32_t mode) IVREL_NOEXCEPT;
/* A new list of every element of the walk of BE_GetBaseElemById (the
 * element itself first) whose name matches, each once, in the order of the
 * walk, each with a reference; NULL when none matches (no report), with
 * AO_NO_MEMORY when the list cannot be made. */
IVREL_API ObjectList *BE_ListBaseElemsByName(BaseElem *element, const char *name, int32_t mode) IVREL_NOEXCEPT;
/* Links the element's references, and through them their targets: every
 * reference without target whose target name names an element of "all"
 * exactly gets that element as target (a reference taken) and is appended
 * to the target's "refTo"; the target is then linked in turn.  A FATHER
 * reference makes the target the element's father, a CHILD reference the
 * element the target's father, unless the child has a father already (the
 * first one stands) or the link would make the fathers circular
 * (AO_WRONG_CONFIG, no link); the child is appended to the father's
 * children.  A target name not found sets the element's recursive flag when
 * it is the element's own name, else is traced.  Each reference is linked
 * once, so circular references end.  True; false with AO_NO_BASEREF for an
 * element without references. */
IVREL_API ivbool BE_LinkChildren(BaseElem *element, Collection *all) IVREL_NOEXCEPT;

/* ---- base attributes ---- */

/* A new attribute with one reference (the caller's) and the next attribute
 * id (low word; high word 0); with a name, a variable of that name holds it.
 * NULL with AO_NO_MEMORY, or AO_EVENT when the variable cannot be made. */
IVREL_API BaseAttr *BA_Create(const char *name) IVREL_NOEXCEPT;
/* A new attribute (new id, one reference for the caller) with a copy of the
 * variable (name and data type) and the key flag; owner, enumeration name,
 * unique and obligatory flags are not copied.  NULL with AO_EVENT. */
IVREL_API BaseAttr *BA_Copy(BaseAttr *attribute) IVREL_NOEXCEPT;
/* Gives back one reference; true.  The last one deletes the variable, gives
 * back the owner and frees the attribute. */
IVREL_API ivbool BA_Delete(BaseAttr *attribute) IVREL_NOEXCEPT;
/* Traces "BASEATTR <id>, name = <name>, DATATYPE <type name or Unknown>, KEY
 * <yes|no>" after an empty line; true. */
IVREL_API ivbool BA_Print(BaseAttr *attribute) IVREL_NOEXCEPT;
/* Adds one reference; true. */
IVREL_API ivbool BA_IncreaseRef(BaseAttr *attribute) IVREL_NOEXCEPT;
/* The variable's name (share rules above; VAR_GetName).  No variable:
 * AO_NO_ATTROBJ, NULL; an unnamed variable: AO_NO_NAME, NULL. */
IVREL_API char *BA_GetName(BaseAttr *attribute, ivbool share) IVREL_NOEXCEPT;
/* Renames the variable, or makes it with the name; true, false after the
 * variable's report. */
IVREL_API ivbool BA_SetName(BaseAttr *attribute, const char *name) IVREL_NOEXCEPT;
/* The variable's data type; no variable: AO_NO_ATTROBJ, DT_UNKNOWN. */
IVREL_API DataType BA_GetDataType(BaseAttr *attribute) IVREL_NOEXCEPT;
/* Gives the attribute the data type of the name or alias (NameToDataType,
 * case-blind), making an unnamed variable when it has none; true.  An
 * unknown or missing name: AO_WRONG_BA_DATATYPE with the name, false,
 * nothing changed. */
IVREL_API ivbool BA_SetDataTypeByName(BaseAttr *attribute, const char *typeName) IVREL_NOEXCEPT;
/* The enumeration name of a DT_ENUM attribute (share rules above).  Another
 * data type: the warning AO_INVALID_DATATYPE ("Datatype must be DT_ENUM to
 * have a enumeration type at base attribute <name>!"); no enumeration name:
 * the warning AO_MISSING_VALUE ("Datatype is DT_ENUM but the enumeration
 * name is missing at base attribute <name>!"); NULL. */
IVREL_API char *BA_GetEnumDefName(BaseAttr *attribute, ivbool share) IVREL_NOEXCEPT;
/* Replaces the enumeration name by a copy (NULL clears it; no data-type
 * check); true, false with AO_NO_MEMORY. */
IVREL_API ivbool BA_SetEnumDefName(BaseAttr *attribute, const char *name) IVREL_NOEXCEPT;
/* The owner with a reference, NULL when none. */
IVREL_API BaseElem *BA_GetBaseElem(BaseAttr *attribute) IVREL_NOEXCEPT;
/* Makes the element (NULL: none) the owner: a reference taken on it, the
 * old owner's given back; true. */
IVREL_API ivbool BA_SetBaseElem(BaseAttr *attribute, BaseElem *element) IVREL_NOEXCEPT;
/* The key (0x1), unique (0x2) and obligatory (0x4) flags; the setters take
 * the lowest bit of the flag and answer true. */
IVREL_API ivbool BA_isKey(BaseAttr *attribute) IVREL_NOEXCEPT;
IVREL_API ivbool BA_SetKey(BaseAttr *attribute, ivbool flag) IVREL_NOEXCEPT;
IVREL_API ivbool BA_IsUnique(BaseAttr *attribute) IVREL_NOEXCEPT;
IVREL_API ivbool BA_SetUnique(BaseAttr *attribute, ivbool flag) IVREL_NOEXCEPT;
IVREL_API ivbool BA_IsObligatory(BaseAttr *attribute) IVREL_NOEXCEPT;
IVREL_API ivbool BA_SetObligatory(BaseAttr *attribute, ivbool flag) IVREL_NOEXCEPT;
/* The variable's name comparison (VAR_CompareName: modes of StringCompare);
 * an attribute without variable matches only a NULL key or "*", else
 * AO_NO_ATTROBJ and -999. */
IVREL_API int32_t BA_CompareName(BaseAttr *attribute, const char *key, int32_t mode) IVREL_NOEXCEPT;
/* The first nonzero of: a's name compared exactly with b's, a's data type
 * minus b's, and the differences (a minus b) of the key, unique and
 * obligatory bits; 0 when all agree.  a without variable: AO_NO_ATTROBJ, 1. */
IVREL_API int32_t BA_Compare(BaseAttr *a, BaseAttr *b) IVREL_NOEXCEPT;

/* ---- base references ---- */

/* Relationship codes: FATHER 0, CHILD 1, INFO_TO 2, INFO_FROM 3, INFO_REL 4,
 * SUPERTYPE 5, SUBTYPE 6, ALL_REL 7; relation types: FATHER_CHILD 0, INFO 1,
 * INHERITANCE 2 (names: RelationshipToName, RelationTypeToName). */

/* A new reference with one reference (the caller's), the next reference id
 * (low word; high word 0) and a copy of the name (NULL: none).  NULL with
 * AO_NO_MEMORY. */
IVREL_API BaseRef *BR_Create(const char *name) IVREL_NOEXCEPT;
/* A new reference (new id, one reference for the caller) with a copy of the
 * name, the same owner and target (references taken) and relation type;
 * relationship, range, inverse, inverse name, target name and obligatory
 * flag are not copied.  NULL with AO_EVENT. */
IVREL_API BaseRef *BR_Copy(BaseRef *reference) IVREL_NOEXCEPT;
/* Gives back one reference; true.  At the internal references (see above)
 * the reference is destroyed: its inverse stops naming it and is given back,
 * its owner is given back, it leaves its target's "refTo" and gives the
 * target back. */
IVREL_API ivbool BR_Delete(BaseRef *reference) IVREL_NOEXCEPT;
/* Traces "BASEREF  <id> references to type <type> with relationship
 * <relationship> ", for a named reference followed by "\"<name>\" from base
 * element \"<owner>\" to base element \"<target>\"."; true. */
IVREL_API ivbool BR_Print(BaseRef *reference) IVREL_NOEXCEPT;
/* Adds one reference; true. */
IVREL_API ivbool BR_IncreaseRef(BaseRef *reference) IVREL_NOEXCEPT;
/* The name (share rules above); none: AO_NO_NAME ("Base relation"), NULL. */
IVREL_API char *BR_GetName(BaseRef *reference, ivbool share) IVREL_NOEXCEPT;
/* Replaces the name by a copy (NULL clears it); true, false with
 * AO_NO_MEMORY. */
IVREL_API ivbool BR_SetName(BaseRef *reference, const char *name) IVREL_NOEXCEPT;
/* The inverse reference's name when an inverse with a name is set, else the
 * stored inverse name (share rules above); neither:
 * AO_NO_INVERSE_REFERENCE with the reference's name, NULL. */
IVREL_API char *BR_GetInvName(BaseRef *reference, ivbool share) IVREL_NOEXCEPT;
/* Replaces the stored inverse name by a copy (NULL clears it); true, false
 * with AO_NO_MEMORY. */
IVREL_API ivbool BR_SetInvName(BaseRef *reference, const char *name) IVREL_NOEXCEPT;
/* The inverse with a reference; NULL (no report) when none is set. */
IVREL_API BaseRef *BR_GetInvReference(BaseRef *reference) IVREL_NOEXCEPT;
/* Makes the reference (NULL: none; the reference itself allowed) the
 * inverse: a reference taken on it, then the old inverse's given back, whose
 * hold on this reference from then on no longer counts as internal.  Two
 * references are paired by setting each as the other's inverse.  True. */
IVREL_API ivbool BR_SetInvReference(BaseRef *reference, BaseRef *inverse) IVREL_NOEXCEPT;
/* The reference's own range {minimum, maximum} (65535: many), valid as long
 * as the reference; the setter copies it (NULL: AO_WRONG_ARGUMENTS, false). */
IVREL_API RelationRange *BR_GetRelationRange(BaseRef *reference) IVREL_NOEXCEPT;
IVREL_API ivbool BR_SetRelationRange(BaseRef *reference, const RelationRange *range) IVREL_NOEXCEPT;
/* The inverse's own range; no inverse: AO_NO_INVERSE_REFERENCE with the
 * reference's name, NULL. */
IVREL_API RelationRange *BR_GetInvRelationRange(BaseRef *reference) IVREL_NOEXCEPT;
/* The relationship code (-1 on bad input); the setter answers true. */
IVREL_API int32_t BR_GetRelationship(BaseRef *reference) IVREL_NOEXCEPT;
IVREL_API ivbool BR_SetRelationship(BaseRef *reference, int32_t relationship) IVREL_NOEXCEPT;
/* The inverse of the relationship: FATHER and CHILD, INFO_TO and INFO_FROM,
 * SUPERTYPE and SUBTYPE swap; any other code: AO_UNKNOWN_RELATIONSHIP, -1. */
IVREL_API int32_t BR_GetInvRelationship(BaseRef *reference) IVREL_NOEXCEPT;
/* The relation type (-1 on bad input); the setter answers true. */
IVREL_API int32_t BR_GetType(BaseRef *reference) IVREL_NOEXCEPT;
IVREL_API ivbool BR_SetType(BaseRef *reference, int32_t type) IVREL_NOEXCEPT;
/* The obligatory flag (any nonzero sets it); the setter answers true. */
IVREL_API ivbool BR_IsObligatory(BaseRef *reference) IVREL_NOEXCEPT;
IVREL_API ivbool BR_SetObligatory(BaseRef *reference, ivbool flag) IVREL_NOEXCEPT;
/* The owner / target with a reference, NULL when none.  The setters take a
 * reference on the new element (NULL: none) and give back the old one; true.
 * A reference given another target leaves the old target's "refTo". */
IVREL_API BaseElem *BR_GetBaseElem(BaseRef *reference) IVREL_NOEXCEPT;
IVREL_API ivbool BR_SetBaseElem(BaseRef *reference, BaseElem *element) IVREL_NOEXCEPT;
IVREL_API BaseElem *BR_GetTargetBaseElem(BaseRef *reference) IVREL_NOEXCEPT;
IVREL_API ivbool BR_SetTargetBaseElem(BaseRef *reference, BaseElem *element) IVREL_NOEXCEPT;
/* The stored target name itself (not to be freed; NULL when none). */
IVREL_API const char *BR_GetTargetBaseElemName(BaseRef *reference) IVREL_NOEXCEPT;
/* Replaces the target name by a copy (NULL clears it); true, false with
 * AO_NO_MEMORY. */
IVREL_API ivbool BR_SetTargetBaseElemByName(BaseRef *reference, const char *name) IVREL_NOEXCEPT;
/* Collection comparator by name: 0 on a match; StringCompare's modes (bit
 * 0x2 a pattern in which case counts, else bit 0x1 ignoring case, else
 * exact).  An unnamed reference matches only a NULL key or "*", else
 * AO_NO_NAME ("Base relation") and -999. */
IVREL_API int32_t BR_CompareName(BaseRef *reference, const char *key, int32_t mode) IVREL_NOEXCEPT;

/* ---- the base-model file ---- */

#ifndef IVREL_TYPE_ASAMC
#define IVREL_TYPE_ASAMC
typedef struct AsamC AsamC;
#endif
/* Reads the base-model file (a native file name, opened through FileOpen)
 * into the root: the base elements with their attributes and references and
 * the enumeration definitions it describes.  The file is read in pieces of at
 * most 511 characters, each taken as a line; tags are matched ignoring case
 * ("<ao_name>" is "<AO_NAME>"), except the "<td>" cells after "<AO_REFNAME>",
 * which count only in lower case.  A "$Date: " line before 2000/10 (a year
 * without month counts as month 0) ends the reading with AO_OLD_BASE_MODEL;
 * the first "<AO_BASEVERSION>" gives the root its base-model version
 * (AC_SetBaseModelVersion).
 *
 * After the reading: when an element of ASAM id 1 exists, every element's
 * references are linked (BE_LinkChildren), else AO_NO_ENV_ELEM is reported
 * and nothing is linked; every element goes to the root (AC_AddBaseElem);
 * every reference with a target is paired with a reference of the target
 * back to its element that has no inverse yet (itself when it points at its
 * own element), an inverse once set is never replaced; the references
 * without target are counted and reported as the warning
 * AO_ORPHAN_BASE_ELEMENTS with the count; every enumeration is made
 * read-only (ED_SetReadOnly) and goes to the root (AC_AddEnumDef).
 *
 * Result: the element of ASAM id 1 with a reference for the caller, or NULL
 * (no such element, or a missing root: AO_NO_OBJECT, another kind:
 * AO_WRONG_OBJECT, nothing read).  A file that cannot be opened:
 * AO_UNABLE_OPEN_FILE with its name, then AO_NO_ENV_ELEM.  A tag without
 * value is reported with the line's text and skipped: AO_SYNTAX_NAME (an
 * element's or enumeration's name), AO_SYNTAX_BAN (attribute or item name),
 * AO_SYNTAX_BADT (data type or item value), AO_SYNTAX_BASK (key, obligatory,
 * unique), AO_SYNTAX_BRFN ("<AO_FATHER>"), AO_SYNTAX_BRCN ("<AO_CHILD>"),
 * AO_SYNTAX_BRIN ("<AO_INFO_TO>", "<AO_INFO_FROM>", an unknown range code or
 * a missing relation-name cell); a value a setter refuses adds AO_EVENT.
 * AO_ERROR_MSG tells of a file that cannot be read to its end, that ends
 * inside an element or enumeration block (what was read stays), or whose tag
 * is cut by the end of a 511-character piece. */
IVREL_API BaseElem *BE_LoadFromFile(const char *fileName, AsamC *root) IVREL_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
