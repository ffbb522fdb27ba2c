/* The ASAM ODS base model in memory: base elements (kernel object type 1005),
 * base attributes (1004) and base references (1006), linked by fathers,
 * children and reference targets. */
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

IVREL_API BaseElem *BE_Create(const char *name) IVREL_NOEXCEPT;
IVREL_API BaseElem *BE_Copy(BaseElem *element) IVREL_NOEXCEPT;
IVREL_API ivbool BE_Delete(BaseElem *element) IVREL_NOEXCEPT;
IVREL_API ivbool BE_Print(BaseElem *element) IVREL_NOEXCEPT;
IVREL_API ivbool BE_IncreaseRef(BaseElem *element) IVREL_NOEXCEPT;
IVREL_API char *BE_GetName(BaseElem *element, ivbool share) IVREL_NOEXCEPT;
IVREL_API ivbool BE_SetName(BaseElem *element, const char *name) IVREL_NOEXCEPT;
IVREL_API int32_t BE_GetId(BaseElem *element) IVREL_NOEXCEPT;
IVREL_API ivbool BE_SetId(BaseElem *element, int32_t id) IVREL_NOEXCEPT;
IVREL_API int32_t BE_GetIvrelId(BaseElem *element) IVREL_NOEXCEPT;
IVREL_API ivbool BE_SetIvrelId(BaseElem *element, int32_t id) IVREL_NOEXCEPT;
IVREL_API BaseElem *BE_GetFather(BaseElem *element) IVREL_NOEXCEPT;
IVREL_API int32_t BE_CompareId(BaseElem *element, int32_t key) IVREL_NOEXCEPT;
IVREL_API int32_t BE_CompareName(BaseElem *element, const char *key, int32_t mode) IVREL_NOEXCEPT;
IVREL_API ivbool BE_AddAttribute(BaseElem *element, BaseAttr *attribute, ivbool byRef) IVREL_NOEXCEPT;
IVREL_API ivbool BE_AddReference(BaseElem *element, BaseRef *reference, ivbool byRef) IVREL_NOEXCEPT;
IVREL_API ivbool BE_AddChild(BaseElem *element, BaseElem *child, ivbool byRef) IVREL_NOEXCEPT;
IVREL_API ivbool BE_AddTargetRef(BaseElem *element, BaseRef *reference, ivbool byRef) IVREL_NOEXCEPT;
IVREL_API void BE_RemoveTargetRef(BaseElem *element, BaseRef *reference) IVREL_NOEXCEPT;
IVREL_API ObjectList *BE_ListAttributes(BaseElem *element) IVREL_NOEXCEPT;
IVREL_API ObjectList *BE_ListReferences(BaseElem *element) IVREL_NOEXCEPT;
IVREL_API BaseAttr *BE_GetBaseAttrByName(BaseElem *element, const char *name, int32_t mode) IVREL_NOEXCEPT;
IVREL_API ObjectList *BE_ListBaseAttrByName(BaseElem *element, const char *name, int32_t mode) IVREL_NOEXCEPT;
IVREL_API BaseRef *BE_GetBaseRefByName(BaseElem *element, const char *name, int32_t mode) IVREL_NOEXCEPT;
IVREL_API BaseRef *BE_GetBaseRefByElem(BaseElem *element, BaseElem *target) IVREL_NOEXCEPT;
IVREL_API BaseRef *BE_GetBaseRefByNameToBaseElem(BaseElem *element, const char *name, int32_t mode,
                                                 BaseElem *target) IVREL_NOEXCEPT;
IVREL_API BaseRef *BE_FindReference(BaseElem *element, BaseElem *target) IVREL_NOEXCEPT;
IVREL_API int32_t BE_GetRelationType(BaseElem *element, BaseElem *target) IVREL_NOEXCEPT;
IVREL_API BaseElem *BE_GetBaseElemById(BaseElem *element, int32_t id) IVREL_NOEXCEPT;
IVREL_API BaseElem *BE_GetBaseElemByName(BaseElem *element, const char *name, int32_t mode) IVREL_NOEXCEPT;
IVREL_API ObjectList *BE_ListBaseElemsByName(BaseElem *element, const char *name, int32_t mode) IVREL_NOEXCEPT;
IVREL_API ivbool BE_LinkChildren(BaseElem *element, Collection *all) IVREL_NOEXCEPT;

/* ---- base attributes ---- */

IVREL_API BaseAttr *BA_Create(const char *name) IVREL_NOEXCEPT;
IVREL_API BaseAttr *BA_Copy(BaseAttr *attribute) IVREL_NOEXCEPT;
IVREL_API ivbool BA_Delete(BaseAttr *attribute) IVREL_NOEXCEPT;
IVREL_API ivbool BA_Print(BaseAttr *attribute) IVREL_NOEXCEPT;
IVREL_API ivbool BA_IncreaseRef(BaseAttr *attribute) IVREL_NOEXCEPT;
IVREL_API char *BA_GetName(BaseAttr *attribute, ivbool share) IVREL_NOEXCEPT;
IVREL_API ivbool BA_SetName(BaseAttr *attribute, const char *name) IVREL_NOEXCEPT;
IVREL_API DataType BA_GetDataType(BaseAttr *attribute) IVREL_NOEXCEPT;
IVREL_API ivbool BA_SetDataTypeByName(BaseAttr *attribute, const char *typeName) IVREL_NOEXCEPT;
IVREL_API char *BA_GetEnumDefName(BaseAttr *attribute, ivbool share) IVREL_NOEXCEPT;
IVREL_API ivbool BA_SetEnumDefName(BaseAttr *attribute, const char *name) IVREL_NOEXCEPT;
IVREL_API BaseElem *BA_GetBaseElem(BaseAttr *attribute) IVREL_NOEXCEPT;
IVREL_API ivbool BA_SetBaseElem(BaseAttr *attribute, BaseElem *element) IVREL_NOEXCEPT;
IVREL_API ivbool BA_isKey(BaseAttr *attribute) IVREL_NOEXCEPT;
IVREL_API ivbool BA_SetKey(BaseAttr *attribute, ivbool flag) IVREL_NOEXCEPT;
IVREL_API ivbool BA_IsUnique(BaseAttr *attribute) IVREL_NOEXCEPT;
IVREL_API ivbool BA_SetUnique(BaseAttr *attribute, ivbool flag) IVREL_NOEXCEPT;
IVREL_API ivbool BA_IsObligatory(BaseAttr *attribute) IVREL_NOEXCEPT;
IVREL_API ivbool BA_SetObligatory(BaseAttr *attribute, ivbool flag) IVREL_NOEXCEPT;
IVREL_API int32_t BA_CompareName(BaseAttr *attribute, const char *key, int32_t mode) IVREL_NOEXCEPT;
IVREL_API int32_t BA_Compare(BaseAttr *a, BaseAttr *b) IVREL_NOEXCEPT;

/* ---- base references ---- */

IVREL_API BaseRef *BR_Create(const char *name) IVREL_NOEXCEPT;
IVREL_API BaseRef *BR_Copy(BaseRef *reference) IVREL_NOEXCEPT;
IVREL_API ivbool BR_Delete(BaseRef *reference) IVREL_NOEXCEPT;
IVREL_API ivbool BR_Print(BaseRef *reference) IVREL_NOEXCEPT;
IVREL_API ivbool BR_IncreaseRef(BaseRef *reference) IVREL_NOEXCEPT;
IVREL_API char *BR_GetName(BaseRef *reference, ivbool share) IVREL_NOEXCEPT;
IVREL_API ivbool BR_SetName(BaseRef *reference, const char *name) IVREL_NOEXCEPT;
IVREL_API char *BR_GetInvName(BaseRef *reference, ivbool share) IVREL_NOEXCEPT;
IVREL_API ivbool BR_SetInvName(BaseRef *reference, const char *name) IVREL_NOEXCEPT;
IVREL_API BaseRef *BR_GetInvReference(BaseRef *reference) IVREL_NOEXCEPT;
IVREL_API ivbool BR_SetInvReference(BaseRef *reference, BaseRef *inverse) IVREL_NOEXCEPT;
IVREL_API RelationRange *BR_GetRelationRange(BaseRef *reference) IVREL_NOEXCEPT;
IVREL_API ivbool BR_SetRelationRange(BaseRef *reference, const RelationRange *range) IVREL_NOEXCEPT;
IVREL_API RelationRange *BR_GetInvRelationRange(BaseRef *reference) IVREL_NOEXCEPT;
IVREL_API int32_t BR_GetRelationship(BaseRef *reference) IVREL_NOEXCEPT;
IVREL_API ivbool BR_SetRelationship(BaseRef *reference, int32_t relationship) IVREL_NOEXCEPT;
IVREL_API int32_t BR_GetInvRelationship(BaseRef *reference) IVREL_NOEXCEPT;
IVREL_API int32_t BR_GetType(BaseRef *reference) IVREL_NOEXCEPT;
IVREL_API ivbool BR_SetType(BaseRef *reference, int32_t type) IVREL_NOEXCEPT;
IVREL_API ivbool BR_IsObligatory(BaseRef *reference) IVREL_NOEXCEPT;
IVREL_API ivbool BR_SetObligatory(BaseRef *reference, ivbool flag) IVREL_NOEXCEPT;
IVREL_API BaseElem *BR_GetBaseElem(BaseRef *reference) IVREL_NOEXCEPT;
IVREL_API ivbool BR_SetBaseElem(BaseRef *reference, BaseElem *element) IVREL_NOEXCEPT;
IVREL_API BaseElem *BR_GetTargetBaseElem(BaseRef *reference) IVREL_NOEXCEPT;
IVREL_API ivbool BR_SetTargetBaseElem(BaseRef *reference, BaseElem *element) IVREL_NOEXCEPT;
IVREL_API const char *BR_GetTargetBaseElemName(BaseRef *reference) IVREL_NOEXCEPT;
IVREL_API ivbool BR_SetTargetBaseElemByName(BaseRef *reference, const char *name) IVREL_NOEXCEPT;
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
