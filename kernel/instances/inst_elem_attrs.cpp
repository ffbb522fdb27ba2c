// The attributes of an instance found by position and by base attribute
// name, their values, their listing, and the driver's cards on an instance.
#include <cstdio>

#include "internal/collection_scope.h"
#include "internal/inst_elem.h"
#include "internal/object_check.h"
#include "internal/report.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_collection.h"
#include "ivrel_error.h"
#include "ivrel_inst_attr.h"
#include "ivrel_inst_elem.h"
#include "ivrel_object_list.h"
#include "ivrel_trace.h"
#include "ivrel_variable.h"

namespace {

constexpr const char *kMissing = "Instance element";

const char *shown(const char *text) { return text ? text : ""; }

}  // namespace

extern "C" IVREL_API InstAttr *IE_GetInstAttrByPos(InstElem *instance, int32_t position) noexcept
{
    IVREL_CHECK_OBJ(instance, OBJ_INSTELEM, kMissing, "IE", nullptr);
    Collection *attributes = instance->attributes;
    if (!attributes) {
        IVREL_REPORT(AO_NO_ATTROBJ, kMissing);
        return nullptr;
    }
    ivrel::CollectionInUse use(attributes);
    const int32_t count = COL_GetCount(attributes);
    if (position < 0 || position >= count) {
        char text[96];
        std::snprintf(text, sizeof text, "Number of attributes, index %ld, max %ld", static_cast<long>(position),
                      static_cast<long>(count));
        IVREL_REPORT(AO_OUT_OF_RANGE, text);
        return nullptr;
    }
    void *attribute = COL_MoveAbsolute(attributes, position);
    if (!attribute)
        IVREL_EVENT();
    return static_cast<InstAttr *>(attribute);
}

extern "C" IVREL_API InstAttr *IE_GetAttrByBaseAttrName(InstElem *instance, const char *baseName, int32_t mode) noexcept
{
    IVREL_CHECK_OBJ(instance, OBJ_INSTELEM, kMissing, "IE", nullptr);
    if (!instance->element) {
        IVREL_REPORT(AO_NO_APPLELEM, kMissing);
        return nullptr;
    }
    const int32_t position = AE_GetApplAttrPosByBaseAttrName(instance->element, baseName, mode);
    if (position < 0)
        return nullptr;
    return IE_GetInstAttrByPos(instance, position);
}

extern "C" IVREL_API void *IE_GetAttrValueByBaseAttrName(InstElem *instance, const char *baseName,
                                                         int32_t mode) noexcept
{
    IVREL_CHECK_OBJ(instance, OBJ_INSTELEM, kMissing, "IE", nullptr);
    if (!instance->element) {
        IVREL_REPORT(AO_NO_APPLELEM, kMissing);
        return nullptr;
    }
    if (!instance->attributes) {
        IVREL_Debug("IE_GetAttrValueByBaseAttrName: %lx\n", 0,
                    static_cast<unsigned long>(reinterpret_cast<uintptr_t>(instance)));
        char text[512];
        std::snprintf(text, sizeof text, "Instance of application element %s",
                      shown(AE_GetName(instance->element, TRUE)));
        IVREL_REPORT(AO_NO_ATTROBJ, text);
        return nullptr;
    }
    InstAttr *attribute = IE_GetAttrByBaseAttrName(instance, baseName, mode);
    void *value = attribute ? IA_GetValue(attribute) : nullptr;
    // The collection keeps the attribute, and the attribute its value.
    releaseRef(attribute);
    if (!value)
        IVREL_EVENT();
    return value;
}

extern "C" IVREL_API ObjectList *IE_ListAttributes(InstElem *instance) noexcept
{
    IVREL_CHECK_OBJ(instance, OBJ_INSTELEM, kMissing, "IE", nullptr);
    if (!instance->attributes)
        return nullptr;
    ivrel::CollectionInUse use(instance->attributes);
    return COL_GetObjectList(instance->attributes, 0, 0);
}
