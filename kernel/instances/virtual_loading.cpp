// The instances of the virtual submatrix and local-column elements, made
// from the measurement data: every load walks the measurements (or the
// submatrices) the element's selection state points at and pools the
// instances that stand for their submatrices (or columns).
#include <cstdint>

#include "objects/report_watch.h"
#include "model/application/appl_elem.h"
#include "objects/object_check.h"
#include "objects/report.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_appl_ref.h"
#include "ivrel_collection.h"
#include "ivrel_env.h"
#include "ivrel_env_lookup.h"
#include "ivrel_env_paths.h"
#include "ivrel_error.h"
#include "ivrel_generic.h"
#include "ivrel_inst_attr.h"
#include "ivrel_inst_attr_target.h"
#include "ivrel_inst_elem.h"
#include "ivrel_inst_elem_submats.h"
#include "ivrel_instance_loading.h"
#include "ivrel_instance_pool.h"
#include "ivrel_local_column.h"
#include "ivrel_object.h"
#include "ivrel_object_list.h"
#include "ivrel_selection_state.h"
#include "ivrel_submatrix.h"
#include "ivrel_thread.h"

namespace {

constexpr int32_t kMeasurementBase = 3;
constexpr int32_t kQuantityBase = 4;
constexpr int32_t kSubmatrixBase = 38;
constexpr int32_t kColumnBase = 39;

int32_t base_of(InstElem *instance)
{
    ApplElem *element = instance ? IE_GetApplElem(instance) : nullptr;
    const int32_t base = element ? AE_GetBeId(element) : -1;
    releaseRef(element);
    return base;
}

// The instance just made for the element (with a reference of the
// caller's, given back here), pooled; false when none was made.
bool pool_made(ApplElem *element, InstElem *instance)
{
    if (!instance) {
        IVREL_EVENT();
        return false;
    }
    const bool added = AE_AddInstElem(element, instance, TRUE) != FALSE;
    releaseRef(instance);
    return added;
}

// The submatrix's instance in the element, pooled.
bool pool_submatrix(ApplElem *element, SubMat *submatrix)
{
    return pool_made(element, SM_CreateVirtualInstElem(submatrix, element));
}

// The column's instance in the element, pooled.
bool pool_column(ApplElem *element, LocalColumn *column)
{
    return pool_made(element, LC_CreateVirtualInstElem(column, element));
}

// A list of one object with a reference of the list's (the caller's
// reference is taken over); none without object.
ObjectList *list_of(void *object)
{
    if (!object)
        return nullptr;
    ObjectList *list = ObjectListCreate(1);
    if (!list) {
        IVREL_REPORT(AO_NO_MEMORY, "AE_LoadVirtual");
        releaseRef(object);
        return nullptr;
    }
    list->objects[0] = object;
    return list;
}

// `added` joined to `list` (each object once); both lists are used up.
ObjectList *joined(ObjectList *list, ObjectList *added)
{
    if (!list)
        return added;
    if (!added)
        return list;
    ObjectList *both = ObjectListOr(list, added);
    ObjectListDelete(list);
    ObjectListDelete(added);
    return both;
}

// The listing of an element of the environment's measurements whose
// select item is (its "id" attribute, condition, value); its own state is
// put aside for it and restored.
ObjectList *measurements_by_item(ApplElem *measurements, int32_t condition, void *value)
{
    ApplAttr *idAttr = AE_GetApplAttrByBaseAttrName(measurements, "id", 1);
    if (!idAttr)
        return nullptr;
    SavedSelect *saved = AE_SaveSelect(measurements);
    AE_SetSelection(measurements, nullptr);
    AE_SetUserGroupObject(measurements, nullptr);
    AE_ResetSelectInstElem(measurements);
    AE_SelectInstElemByRef(measurements, nullptr);
    ObjectList *listed = nullptr;
    if (AE_SelectInstElem(measurements, AA_GetName(idAttr, TRUE), condition, value))
        listed = AE_ListInstElems(measurements);
    AE_ResetSelectInstElem(measurements);
    AE_RestoreSelect(measurements, saved);
    releaseRef(idAttr);
    return listed;
}

// The target element of the reference of the element's attribute of that
// name, with a reference; none.
ApplElem *referred_element(ApplElem *element, const char *attrName)
{
    ApplAttr *attribute = attrName ? AE_GetApplAttrByName(element, attrName, 0) : nullptr;
    ApplRef *reference = attribute ? AA_GetReference(attribute) : nullptr;
    ApplElem *target = reference ? AR_GetTargetApplElem(reference) : nullptr;
    releaseRef(reference);
    releaseRef(attribute);
    return target;
}

// Which measurements a virtual submatrix element shows.  A column's
// submatrix selected by reference is pooled at once (`walked`, `result`).
ObjectList *listed_measurements(ApplElem *element, Environment *environment, bool &walked, bool &result)
{
    if (auto *reference = static_cast<InstElem *>(element->selectByRefInstance)) {
        const int32_t base = base_of(reference);
        if (base == kMeasurementBase) {
            increaseRef(reference);
            return list_of(reference);
        }
        if (base == kColumnBase) {
            LocalColumn *column = IE_GetLocalColumnFromInstElem(reference);
            SubMat *submatrix = column ? LC_GetSubMat(column) : nullptr;
            if (submatrix) {
                walked = true;
                result = pool_submatrix(element, submatrix);
            }
            releaseRef(submatrix);
            releaseRef(column);
        }
        return nullptr;
    }
    ObjectList *listed = nullptr;
    const ElemSelectItem &item = element->selectItem;
    if (item.attrName) {
        ApplElem *target = referred_element(element, item.attrName);
        if (target && AE_GetBeId(target) == kMeasurementBase)
            listed = measurements_by_item(target, item.condition, item.value);
        releaseRef(target);
    }
    if (ObjectListGetCount(listed) > 0)
        return listed;
    ObjectListDelete(listed);
    listed = nullptr;
    ObjectList *elements = ENV_ListApplElemsByBeId(environment, kMeasurementBase);
    for (int32_t i = 0; i < ObjectListGetCount(elements); ++i) {
        if (auto *measurements = static_cast<ApplElem *>(elements->objects[i]))
            listed = joined(listed, AE_ListInstElems(measurements));
    }
    ObjectListDelete(elements);
    return listed;
}

// The measurement a measurement-quantity instance refers to, with a
// reference; none after AO_NOT_FOUND ("Instance of measurement").
InstElem *measurement_of_quantity(InstElem *quantity)
{
    ApplElem *quantities = IE_GetApplElem(quantity);
    const int32_t position = quantities ? AE_GetAttrPosByRefToElemByBeId(quantities, kMeasurementBase) : -1;
    InstAttr *attribute = position >= 0 ? IE_GetInstAttrByPos(quantity, position) : nullptr;
    InstElem *measurement = attribute ? IA_GetAvailableTargetInstElem(attribute) : nullptr;
    if (attribute && !measurement) {
        ApplAttr *applAttr = IA_GetApplAttr(attribute);
        ApplRef *reference = applAttr ? AA_GetReference(applAttr) : nullptr;
        ApplElem *target = reference ? AR_GetTargetApplElem(reference) : nullptr;
        const T_LONGLONG *ids = IA_GetFlag(attribute) ? IA_GetIdValue(attribute) : nullptr;
        if (target && ids) {
            measurement = AE_GetInstElemById(target, ids[0]);
            if (measurement)
                IA_SetTarget(attribute, measurement);
        }
        releaseRef(target);
        releaseRef(reference);
        releaseRef(applAttr);
    }
    releaseRef(attribute);
    releaseRef(quantities);
    if (!measurement)
        IVREL_REPORT(AO_NOT_FOUND, "Instance of measurement");
    return measurement;
}

// The submatrices of the measurement a quantity instance refers to.
ObjectList *submatrices_of_quantity(InstElem *quantity)
{
    InstElem *measurement = measurement_of_quantity(quantity);
    ObjectList *submatrices = measurement ? IE_ListSubMats(measurement) : nullptr;
    releaseRef(measurement);
    return submatrices;
}

// The submatrices of an instance of the element's referred element that
// has the select value as id (a submatrix element: its submatrix; a
// measurement-quantity element: its measurement's submatrices).  `applied`
// tells whether the select item pointed at such an element.
ObjectList *submatrices_by_item(ApplElem *element, bool &applied)
{
    const ElemSelectItem &item = element->selectItem;
    applied = false;
    if (!item.attrName || item.condition != 1 || !item.value || getObjType(item.value) != OBJ_GENERIC)
        return nullptr;
    ApplElem *target = referred_element(element, item.attrName);
    const int32_t base = target ? AE_GetBeId(target) : -1;
    ObjectList *result = nullptr;
    if (base == kSubmatrixBase || base == kQuantityBase) {
        applied = true;
        auto *value = static_cast<Generic *>(item.value);
        const void *raw = GEN_GetValue(value);
        T_LONGLONG id{0, 0};
        if (raw && GEN_GetDataType(value) == DT_LONGLONG)
            id = *static_cast<const T_LONGLONG *>(raw);
        else if (raw && GEN_GetDataType(value) == DT_LONG)
            id.low = *static_cast<const uint32_t *>(raw);
        InstElem *instance = AE_GetInstElemById(target, id);
        if (instance && base == kSubmatrixBase)
            result = list_of(IE_GetSubMatFromInstElem(instance));
        else if (instance)
            result = submatrices_of_quantity(instance);
        releaseRef(instance);
    }
    releaseRef(target);
    return result;
}

// Which submatrices a virtual local-column element shows.
ObjectList *listed_submatrices(ApplElem *element, Environment *environment)
{
    ObjectList *listed = nullptr;
    bool applied = false;
    if (auto *reference = static_cast<InstElem *>(element->selectByRefInstance)) {
        const int32_t base = base_of(reference);
        if (base == kSubmatrixBase) {
            applied = true;
            listed = list_of(IE_GetSubMatFromInstElem(reference));
        } else if (base == kQuantityBase) {
            applied = true;
            listed = submatrices_of_quantity(reference);
        }
    }
    if (!applied)
        listed = submatrices_by_item(element, applied);
    if (!applied) {
        ObjectList *elements = ENV_ListApplElemsByBeId(environment, kSubmatrixBase);
        auto *first = ObjectListGetCount(elements) > 0 ? static_cast<ApplElem *>(elements->objects[0]) : nullptr;
        if (first && !AE_IsVirtual(first)) {
            ObjectList *instances = AE_ListInstElems(first);
            for (int32_t i = 0; i < ObjectListGetCount(instances); ++i) {
                if (auto *instance = static_cast<InstElem *>(instances->objects[i]))
                    listed = joined(listed, list_of(IE_GetSubMatFromInstElem(instance)));
            }
            ObjectListDelete(instances);
        } else {
            ObjectList *measurementElements = ENV_ListApplElemsByBeId(environment, kMeasurementBase);
            for (int32_t e = 0; e < ObjectListGetCount(measurementElements); ++e) {
                auto *measurements = static_cast<ApplElem *>(measurementElements->objects[e]);
                if (!measurements)
                    continue;
                AE_LoadInstances(measurements, FALSE);
                Collection *pool = AE_GetPool(measurements);
                ObjectList *pooled = pool ? COL_GetObjectList(pool, 0, -1) : nullptr;
                releaseRef(pool);
                for (int32_t i = 0; i < ObjectListGetCount(pooled); ++i) {
                    if (auto *measurement = static_cast<InstElem *>(pooled->objects[i]))
                        listed = joined(listed, IE_ListSubMats(measurement));
                }
                ObjectListDelete(pooled);
            }
            ObjectListDelete(measurementElements);
        }
        ObjectListDelete(elements);
    }
    if (ObjectListGetCount(listed) == 0)
        IVREL_EVENT();
    return listed;
}

}  // namespace

extern "C" IVREL_API ivbool AE_LoadVirtual(ApplElem *element) noexcept
{
    IVREL_CHECK_OBJ_FMT(element, OBJ_APPLELEM, "Application element", "expected: AE, input: %d", FALSE);
    AttachObject(element);
    Environment *environment = AE_GetEnvironment(element);
    if (environment)
        ENV_AttachLocalColumnApplElems(environment, element->pool);
    bool walked = false;
    bool result = false;
    bool failed = false;  // a step of the walk failed (the result is the last step's)
    ivrel::CauseWatch watch;
    const int32_t base = AE_GetBeId(element);
    if (base == kSubmatrixBase) {
        ObjectList *measurements = listed_measurements(element, environment, walked, result);
        for (int32_t m = 0; m < ObjectListGetCount(measurements); ++m) {
            auto *measurement = static_cast<InstElem *>(measurements->objects[m]);
            ObjectList *submatrices = measurement ? IE_ListSubMats(measurement) : nullptr;
            for (int32_t s = 0; s < ObjectListGetCount(submatrices); ++s) {
                if (auto *submatrix = static_cast<SubMat *>(submatrices->objects[s])) {
                    walked = true;
                    result = pool_submatrix(element, submatrix);
                    failed = failed || !result;
                }
            }
            ObjectListDelete(submatrices);
        }
        ObjectListDelete(measurements);
    } else if (base == kColumnBase) {
        ObjectList *submatrices = listed_submatrices(element, environment);
        for (int32_t s = 0; s < ObjectListGetCount(submatrices); ++s) {
            auto *submatrix = static_cast<SubMat *>(submatrices->objects[s]);
            if (!submatrix)
                continue;
            walked = true;
            result = SM_Link(submatrix) != FALSE;
            failed = failed || !result;
            if (!result)
                continue;
            ObjectList *columns = SM_ListColumns(submatrix, nullptr);
            // Columns that could not be listed are not shown: no success.
            if (!columns && SM_GetLocalColumnCount(submatrix) > 0) {
                IVREL_EVENT();
                result = false;
                failed = true;
            }
            for (int32_t c = 0; c < ObjectListGetCount(columns); ++c) {
                if (auto *column = static_cast<LocalColumn *>(columns->objects[c])) {
                    result = pool_column(element, column);
                    failed = failed || !result;
                }
            }
            ObjectListDelete(columns);
        }
        ObjectListDelete(submatrices);
    }
    releaseRef(environment);
    // Nothing to walk is no success, but no failure either unless the
    // listing of what to walk reported a cause of its own: the listing of
    // the element tells the two apart by this mark.
    const uint32_t cause = watch.known() ? watch.cause() : ERR_NO_LAST_CODE;
    if (!walked && cause != ERR_NO_LAST_CODE && !ERR_isInformation(cause))
        failed = true;
    if (failed)
        element->flags |= ivrel::kAeVirtualLoadFailed;
    else
        element->flags &= ~ivrel::kAeVirtualLoadFailed;
    return walked && result ? TRUE : FALSE;
}
