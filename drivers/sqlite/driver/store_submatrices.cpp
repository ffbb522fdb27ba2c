// The submatrices of a measurement instance (see store_submatrices.h).
#include "store_submatrices.h"

#include <cstdint>

#include "ivrel_appl_elem.h"
#include "ivrel_env.h"
#include "ivrel_env_lookup.h"
#include "ivrel_inst_elem_submats.h"
#include "ivrel_object.h"
#include "ivrel_object_list.h"
#include "ivrel_selection_state.h"
#include "kernel_ref.h"

namespace odsqlite::driver {

namespace {

constexpr int32_t kMeasurement = 3;
constexpr int32_t kSubmatrix = 38;
constexpr int32_t kLocalColumn = 39;

struct ListDelete {
    void operator()(ObjectList *list) const noexcept { ObjectListDelete(list); }
};
using HeldList = std::unique_ptr<ObjectList, ListDelete>;

// The instances of the stored elements of the base element that refer to
// the instance, each element's selection state put aside and restored.
template <typename Each>
void each_related(Environment *environment, int32_t baseId, InstElem *instance, Each each)
{
    HeldList elements{ENV_ListApplElemsByBeId(environment, baseId)};
    for (int32_t e = 0; e < ObjectListGetCount(elements.get()); ++e) {
        auto *element = static_cast<ApplElem *>(elements->objects[e]);
        if (!element || AE_IsVirtual(element))
            continue;
        SavedSelect *saved = AE_SaveSelect(element);
        AE_ResetSelectInstElem(element);
        HeldList related{AE_SelectInstElemByRef(element, instance) ? AE_ListInstElems(element) : nullptr};
        AE_RestoreSelect(element, saved);
        for (int32_t i = 0; i < ObjectListGetCount(related.get()); ++i) {
            if (auto *found = static_cast<InstElem *>(related->objects[i]))
                each(found);
        }
    }
}

}  // namespace

bool load_submatrices(InstElem *instance)
{
    if (IE_GetBeId(instance) != kMeasurement)
        return true;
    if (Held<Collection> present{IE_GetAvailableSubMatPool(instance)})
        return true;
    // The collection first: the kernel's lookups below then take the
    // measurement's submatrices as known instead of loading them again.
    if (!IE_PrepareSubMat(instance))
        return false;
    Held<ApplElem> element{IE_GetApplElem(instance)};
    Held<Environment> environment{element ? AE_GetEnvironment(element.get()) : nullptr};
    if (!environment)
        return true;
    each_related(environment.get(), kSubmatrix, instance, [&](InstElem *own) {
        Held<SubMat> submatrix{IE_GetSubMatFromInstElem(own)};
        if (!submatrix)
            return;
        each_related(environment.get(), kLocalColumn, own,
                     [](InstElem *column) { Held<LocalColumn> made{IE_GetLocalColumnFromInstElem(column)}; });
    });
    return true;
}

}  // namespace odsqlite::driver
