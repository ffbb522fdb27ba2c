/* Application attributes (kernel object type 1000): the attributes of an
 * application element, as a storage driver builds them when it opens an
 * environment.
 *
 * Common rules of the routines below:
 * - The attribute argument is checked first: a missing one is reported as
 *   AO_NO_OBJECT ("Application attribute"; "ApplAttr" for the length, unit,
 *   unit-id, increase-reference and flag routines other than AA_IsSelected),
 *   another kind as AO_WRONG_OBJECT ("expected: AA, input: <type>";
 *   "Expected: ..." in the comparisons and the data-type getters).  The
 *   routine then returns its failure value: NULL, false, 0, or -999 for the
 *   comparisons.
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

IVREL_API ApplAttr *AA_Create(const char *name, BaseAttr *baseAttr) IVREL_NOEXCEPT;
IVREL_API ApplAttr *AA_Copy(ApplAttr *attribute) IVREL_NOEXCEPT;
IVREL_API ivbool AA_Delete(ApplAttr *attribute) IVREL_NOEXCEPT;
IVREL_API ivbool AA_Print(ApplAttr *attribute) IVREL_NOEXCEPT;
IVREL_API ivbool AA_IncreaseRef(ApplAttr *attribute) IVREL_NOEXCEPT;

/* ---- name ---- */

IVREL_API char *AA_GetName(ApplAttr *attribute, ivbool share) IVREL_NOEXCEPT;
IVREL_API Generic *AA_GetNameObject(ApplAttr *attribute) IVREL_NOEXCEPT;
IVREL_API ivbool AA_SetName(ApplAttr *attribute, const char *name) IVREL_NOEXCEPT;
IVREL_API int32_t AA_CompareName(ApplAttr *attribute, const char *key, int32_t mode) IVREL_NOEXCEPT;
IVREL_API int32_t AA_Compare(ApplAttr *a, ApplAttr *b) IVREL_NOEXCEPT;

/* ---- data type and length ---- */

IVREL_API DataType AA_GetDataType(ApplAttr *attribute) IVREL_NOEXCEPT;
IVREL_API const char *AA_GetDataTypeName(ApplAttr *attribute) IVREL_NOEXCEPT;
IVREL_API ivbool AA_SetDataType(ApplAttr *attribute, DataType dataType) IVREL_NOEXCEPT;
IVREL_API ivbool AA_SetDataTypeByName(ApplAttr *attribute, const char *typeName) IVREL_NOEXCEPT;
IVREL_API int32_t AA_GetLength(ApplAttr *attribute) IVREL_NOEXCEPT;
IVREL_API ivbool AA_SetLength(ApplAttr *attribute, int32_t length) IVREL_NOEXCEPT;

/* ---- base attribute, element, reference part ---- */

IVREL_API BaseAttr *AA_GetBaseAttr(ApplAttr *attribute) IVREL_NOEXCEPT;
IVREL_API char *AA_GetBaseAttrName(ApplAttr *attribute, ivbool share) IVREL_NOEXCEPT;
IVREL_API ivbool AA_SetFather(ApplAttr *attribute, BaseAttr *baseAttr) IVREL_NOEXCEPT;
IVREL_API ApplElem *AA_GetApplElem(ApplAttr *attribute) IVREL_NOEXCEPT;
IVREL_API ivbool AA_SetApplElem(ApplAttr *attribute, ApplElem *element) IVREL_NOEXCEPT;
IVREL_API ApplRef *AA_GetReference(ApplAttr *attribute) IVREL_NOEXCEPT;
IVREL_API ivbool AA_SetReference(ApplAttr *attribute, ApplRef *reference) IVREL_NOEXCEPT;

/* ---- enumeration ---- */

IVREL_API EnumDef *AA_GetEnumDef(ApplAttr *attribute) IVREL_NOEXCEPT;
IVREL_API ivbool AA_SetEnumDef(ApplAttr *attribute, EnumDef *enumDef) IVREL_NOEXCEPT;
IVREL_API char *AA_GetEnumDefName(ApplAttr *attribute, ivbool share) IVREL_NOEXCEPT;
IVREL_API ivbool AA_SetEnumDefName(ApplAttr *attribute, const char *name) IVREL_NOEXCEPT;

/* ---- unit ---- */

IVREL_API const char *AA_GetUnit(ApplAttr *attribute) IVREL_NOEXCEPT;
IVREL_API ivbool AA_SetUnit(ApplAttr *attribute, const char *unitName) IVREL_NOEXCEPT;
IVREL_API T_LONGLONG AA_GetUnitId(ApplAttr *attribute) IVREL_NOEXCEPT;
IVREL_API ivbool AA_SetUnitId(ApplAttr *attribute, uint32_t low, uint32_t high) IVREL_NOEXCEPT;

/* ---- rights ---- */

IVREL_API AccessControlList *AA_GetAccessControlList(ApplAttr *attribute) IVREL_NOEXCEPT;
IVREL_API ivbool AA_SetAccessControlList(ApplAttr *attribute, AccessControlList *list) IVREL_NOEXCEPT;

/* ---- flags and cardinality ---- */

IVREL_API ivbool AA_IsObligatory(ApplAttr *attribute) IVREL_NOEXCEPT;
IVREL_API ivbool AA_SetObligatory(ApplAttr *attribute, ivbool flag) IVREL_NOEXCEPT;
IVREL_API ivbool AA_IsUnique(ApplAttr *attribute) IVREL_NOEXCEPT;
IVREL_API ivbool AA_SetUnique(ApplAttr *attribute, ivbool flag) IVREL_NOEXCEPT;
IVREL_API ivbool AA_IsAutogenerate(ApplAttr *attribute) IVREL_NOEXCEPT;
IVREL_API ivbool AA_SetAutogenerate(ApplAttr *attribute, ivbool flag) IVREL_NOEXCEPT;
IVREL_API ivbool AA_IsVirtual(ApplAttr *attribute) IVREL_NOEXCEPT;
IVREL_API ivbool AA_SetVirtual(ApplAttr *attribute, ivbool flag) IVREL_NOEXCEPT;
IVREL_API ivbool AA_IsSelected(ApplAttr *attribute) IVREL_NOEXCEPT;
IVREL_API int32_t AA_GetCardinality(ApplAttr *attribute, char letter) IVREL_NOEXCEPT;
IVREL_API ivbool AA_SetCardinality(ApplAttr *attribute, int32_t n, int32_t m) IVREL_NOEXCEPT;

/* ---- cards: named values a driver keeps on the attribute ---- */

IVREL_API ivbool AA_SetCard(ApplAttr *attribute, const char *cardName, int32_t value) IVREL_NOEXCEPT;
IVREL_API int32_t AA_GetCard(ApplAttr *attribute, const char *cardName) IVREL_NOEXCEPT;
IVREL_API ivbool AA_SetCardAddress(ApplAttr *attribute, const char *cardName, void *address,
                                   ivbool owns) IVREL_NOEXCEPT;
IVREL_API void *AA_GetCardAddress(ApplAttr *attribute, const char *cardName) IVREL_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
