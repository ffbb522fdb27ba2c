/* Attributes and references of an application element: adding and removing
 * attributes, and looking them up by name, base name, position and target. */
#ifndef IVREL_APPL_ELEM_LOOKUP_H
#define IVREL_APPL_ELEM_LOOKUP_H

#include "ivrel_appl_elem.h"
#include "ivrel_base.h"
#include "ivrel_base_model.h"
#include "ivrel_datatypes.h"
#include "ivrel_object_list.h"

IVREL_EXTERN_C_BEGIN

struct ApplAttr;
struct ApplRef;

/* Changing the attribute list. */
IVREL_API ivbool AE_AddAttribute(ApplElem *element, struct ApplAttr *attribute, ivbool share) IVREL_NOEXCEPT;
IVREL_API ivbool AE_RemoveAttribute(ApplElem *element, struct ApplAttr *attribute) IVREL_NOEXCEPT;

/* Attributes. */
IVREL_API int32_t AE_GetApplAttrCount(ApplElem *element) IVREL_NOEXCEPT;
IVREL_API struct ApplAttr *AE_GetApplAttrByPos(ApplElem *element, int32_t position) IVREL_NOEXCEPT;
IVREL_API struct ApplAttr *AE_GetApplAttrByName(ApplElem *element, const char *name, int32_t mode) IVREL_NOEXCEPT;
IVREL_API struct ApplAttr *AE_GetApplAttrByBaseAttrName(ApplElem *element, const char *baseName,
                                                        int32_t mode) IVREL_NOEXCEPT;
IVREL_API struct ApplAttr *AE_GetApplAttrByRefToElemByBeId(ApplElem *element, int32_t baseId) IVREL_NOEXCEPT;
IVREL_API ObjectList *AE_ListAttributes(ApplElem *element) IVREL_NOEXCEPT;
IVREL_API ObjectList *AE_ListApplAttrByName(ApplElem *element, const char *name, int32_t mode) IVREL_NOEXCEPT;
IVREL_API BaseAttr *AE_GetBaseAttrByName(ApplElem *element, const char *name, int32_t mode) IVREL_NOEXCEPT;

/* Positions. */
IVREL_API int32_t AE_GetApplAttrPos(ApplElem *element, struct ApplAttr *attribute) IVREL_NOEXCEPT;
IVREL_API int32_t AE_GetAttrPosOfApplAttr(ApplElem *element, struct ApplAttr *attribute) IVREL_NOEXCEPT;
IVREL_API int32_t AE_GetApplAttrPosByName(ApplElem *element, const char *name, int32_t mode) IVREL_NOEXCEPT;
IVREL_API int32_t AE_GetApplAttrPosByBaseAttrName(ApplElem *element, const char *baseName, int32_t mode) IVREL_NOEXCEPT;
IVREL_API int32_t AE_GetAttrPosByRefToElem(ApplElem *element, ApplElem *target) IVREL_NOEXCEPT;
IVREL_API int32_t AE_GetAttrPosByRefToElemByBeId(ApplElem *element, int32_t baseId) IVREL_NOEXCEPT;
IVREL_API ivbool AE_UpdateAttrPos(ApplElem *element) IVREL_NOEXCEPT;
IVREL_API DataType AE_GetIdDataType(ApplElem *element) IVREL_NOEXCEPT;

/* References. */
IVREL_API ObjectList *AE_ListReferences(ApplElem *element) IVREL_NOEXCEPT;
IVREL_API struct ApplRef *AE_GetApplRefByName(ApplElem *element, const char *name, int32_t mode) IVREL_NOEXCEPT;
IVREL_API int32_t AE_GetApplRefPosByName(ApplElem *element, const char *name, int32_t mode) IVREL_NOEXCEPT;
IVREL_API struct ApplRef *AE_GetApplRefByInvName(ApplElem *element, const char *name, int32_t mode) IVREL_NOEXCEPT;
IVREL_API struct ApplRef *AE_GetApplRefByBaseRef(ApplElem *element, BaseRef *baseRef) IVREL_NOEXCEPT;
IVREL_API struct ApplRef *AE_GetApplRefByBaseRefName(ApplElem *element, const char *name, int32_t mode) IVREL_NOEXCEPT;
IVREL_API ObjectList *AE_ListApplRefByBaseRefName(ApplElem *element, const char *name, int32_t mode) IVREL_NOEXCEPT;
IVREL_API ObjectList *AE_ListApplRefByRelationship(ApplElem *element, int32_t relationship) IVREL_NOEXCEPT;
IVREL_API struct ApplRef *AE_GetApplRefByRefToElem(ApplElem *element, ApplElem *target) IVREL_NOEXCEPT;
IVREL_API struct ApplRef *AE_GetApplRefByRefToElemWithName(ApplElem *element, ApplElem *target,
                                                           const char *name) IVREL_NOEXCEPT;
IVREL_API BaseRef *AE_GetBaseRefByName(ApplElem *element, const char *name, int32_t mode) IVREL_NOEXCEPT;
IVREL_API BaseRef *AE_GetBaseRefByNameToApplElem(ApplElem *element, const char *name, int32_t mode,
                                                 ApplElem *target) IVREL_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
