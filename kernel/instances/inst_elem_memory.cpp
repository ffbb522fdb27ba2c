// The memory a measurement instance's submatrices will need when loaded,
// asked by the root object's local-column budget before they are loaded.
#include <cstdint>

#include "foundation/containers/collection_scope.h"
#include "instances/inst_elem.h"
#include "objects/object_check.h"
#include "objects/report.h"
#include "ivrel_appl_elem.h"
#include "ivrel_base_elements.h"
#include "ivrel_collection.h"
#include "ivrel_error.h"
#include "ivrel_inst_elem.h"
#include "ivrel_instance_loading.h"
#include "ivrel_object.h"
#include "ivrel_submatrix.h"

namespace {

// A measurement whose submatrices were never asked for has them loaded
// first (the local-column elements are not attached for it).
void load_submatrices(InstElem *instance) noexcept
{
    ApplElem *element = IE_GetApplElem(instance);
    if (!element)
        return;
    if (BaseElem *base = AE_GetBaseElem(element)) {
        releaseRef(base);
        if (AE_GetBeId(element) == BE_ID_AoMeasurement)
            AE_LoadObject(element, instance);
    } else {
        IVREL_REPORT(AO_NO_BASEELEM, nullptr);
    }
    releaseRef(element);
}

}  // namespace

extern "C" IVREL_API int64_t IE_GetRequiredMemory(InstElem *instance) noexcept
{
    IVREL_CHECK_OBJ(instance, OBJ_INSTELEM, "Instance element", "IE", 0);
    if (!instance->subMats)
        load_submatrices(instance);
    if (!instance->subMats)
        return 0;
    int64_t required = 0;
    ivrel::HeldCollection held(instance->subMats);
    const int32_t count = COL_GetCount(instance->subMats);
    for (int32_t i = 0; i < count; ++i) {
        auto *submatrix = static_cast<SubMat *>(COL_MoveAbsolute(instance->subMats, i));
        if (!submatrix)
            continue;
        required += SM_GetRequiredMemory(submatrix);
        releaseRef(submatrix);
    }
    return required;
}
