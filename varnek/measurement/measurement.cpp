// Measurements and submatrices as instance elements of base elements 3 and
// 38: the roads to their value matrices and the columns of a submatrix.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "internal/application_element.h"
#include "internal/instance_element.h"
#include "internal/measurement.h"
#include "internal/name_values.h"
#include "ivrel_appl_elem.h"
#include "ivrel_env_lookup.h"
#include "ivrel_env_paths.h"
#include "ivrel_inst_elem_submats.h"
#include "ivrel_instance_loading.h"
#include "ivrel_instance_pool.h"
#include "ivrel_thread.h"
#include "ivrel_value_compare.h"
#include "varnek_application_element.h"
#include "varnek_measurement.h"

namespace {

using varnek::traced;

// Builds the value matrix of a measurement or of a submatrix, and lists a submatrix's columns as
// objects or as names. Each internal road puts a Start on its stack, which finds and checks the
// application element and keeps the local-column elements attached until the road returns. A
// measurement with one submatrix is filled directly; with several, all must share one independent
// quantity on which their rows are merged. The column listing goes from local column to quantity
// to Column. The exported functions wrap the roads in an ApiCall and entry and return traces.
inline constexpr int32_t kMeasurement = 3;
inline constexpr int32_t kQuantity = 4;
inline constexpr int32_t kSubmatrix = 38;
inline constexpr int32_t kLocalColumn = 39;

// What the common start of the roads leaves: the element (a reference) and
// its environment (a reference, with the local-column elements attached).
class Start {
public:
    Start() noexcept = default;
    // Runs on every exit of a road, also after a failed run(). The environment is set only once
    // the base id has passed, so a null one means nothing was attached. Detaching comes before the
    // release because that reference may be the last one.
    ~Start() noexcept
    {
        if (environment_) {
            ENV_DetachLocalColumnApplElems(environment_, nullptr);
            releaseRef(environment_);
        }
        if (element_)
            releaseRef(element_);
    }
    // A copy would detach and release the same element and environment a second time.
    Start(const Start &) = delete;
    Start &operator=(const Start &) = delete;

    // The checks and steps of the start for the base id (3 or 38);
    // `refresh` lists the base ids whose stored instances are dropped with
    // the instance cache off (none: only the submatrix element's own and
    // then the local columns').
    bool run(InstanceElement *instance, int32_t baseId, bool refetch, std::initializer_list<int32_t> refresh) noexcept
    {
        const char *who = baseId == kMeasurement ? "Measurement" : "SubMatrix";
        if (!instance) {
            VARNEK_REPORT(AO_NO_OBJECT, who);
            return false;
        }
        IVREL_CHECK_OBJ(instance, OBJ_API_INSTANCEELEMENT, who, "InstanceElement", false);
        // The kernel instance is asked first; a handle without one leaves the element null and
        // falls through to the handle's own application element.
        element_ = instance->instance ? IE_GetApplElem(instance->instance) : nullptr;
        if (!element_ && instance->element) {
            element_ = ApplicationElement_GetAoApplElem(instance->element);
            // Both halves of the id must be zero to count as no id. With an id, the instance found
            // under it in this element becomes the handle's kernel instance; without one, the
            // handle keeps what it has.
            const T_LONGLONG id = instance->instance ? IE_GetId(instance->instance) : T_LONGLONG{};
            if (element_ && (id.low || id.high))
                if (InstElem *bound = AE_GetInstElemById(element_, id))
                    replace(instance, bound);
        }
        if (!element_) {
            VARNEK_REPORT(AO_NO_APPLELEM,
                          baseId == kMeasurement ? "For instance of Measurement" : "For instance of SubMatrix");
            return false;
        }
        // Checked before the environment is fetched, so that a wrong base id leaves only the
        // element reference for the destructor to give back.
        if (AE_GetBeId(element_) != baseId) {
            VARNEK_REPORT(baseId == kMeasurement ? AO_NO_MEA_BASEELEM : AO_NO_SUB_BASEELEM, nullptr);
            return false;
        }
        if ((environment_ = AE_GetEnvironment(element_)))
            ENV_AttachLocalColumnApplElems(environment_, nullptr);
        // With the instance cache on, stored instances stay valid and nothing is reloaded. Without
        // an environment there is no way to list the elements to reload; the start still counts as
        // successful.
        if (GetInstanceCache() || !environment_)
            return true;
        if (refetch) {
            const T_LONGLONG id = IE_GetId(instance->instance);
            if (InstElem *fresh = (id.low || id.high) ? AE_GetInstElemById(element_, id) : nullptr) {
                // The lookup may hand back the very instance the handle already has; only a real
                // change is traced, and replace() then just drops the extra reference.
                if (fresh != instance->instance && traced(14))
                    IVREL_Debug("Use new instance element for %s\n", 0, instance->name ? instance->name : "");
                replace(instance, fresh);
            }
            for (int32_t base : refresh)
                reload(base);
        } else if (AE_ReLoadInstances(element_, FALSE)) {
            // Reached only when the element's own reload returned nonzero. A zero there skips the
            // local columns, but the start still succeeds.
            reload(kLocalColumn);
        }
        return true;
    }

    ApplElem *element() const noexcept { return element_; }

private:
    // The instance takes `fresh` (its reference) in place of its kernel
    // instance.
    static void replace(InstanceElement *instance, InstElem *fresh) noexcept
    {
        InstElem *old = instance->instance;
        // Same object: the handle already owns one reference, so the one that came with the lookup
        // is surplus and goes back.
        if (old == fresh) {
            releaseRef(fresh);
            return;
        }
        // The new pointer is stored before the old reference is released, so the handle does not
        // point at a released instance in between.
        instance->instance = fresh;
        if (old)
            releaseRefThread(old);
    }

    // Drops the stored instances of each application element with this base id in the environment.
    // Results of the single reloads are ignored, and null list entries are skipped.
    void reload(int32_t baseId) noexcept
    {
        ObjectList *elements = ENV_ListApplElemsByBeId(environment_, baseId);
        for (int32_t i = 0; i < ObjectListGetCount(elements); ++i)
            if (auto *element = static_cast<ApplElem *>(elements->objects[i]))
                AE_ReLoadInstances(element, FALSE);
        ObjectListDelete(elements);
    }

    ApplElem *element_ = nullptr;
    Environment *environment_ = nullptr;
};

// The measurement quantity of the single independent column of the
// submatrix (a reference for the caller); none when the submatrix has not
// exactly one independent column or it has no quantity.
InstElem *independent_quantity(SubMat *submatrix) noexcept
{
    ObjectList *independent = SM_ListIndependentColumns(submatrix);
    InstElem *quantity = nullptr;
    if (ObjectListGetCount(independent) == 1 && independent->objects[0])
        quantity = LC_GetMeasurementQty(static_cast<LocalColumn *>(independent->objects[0]));
    ObjectListDelete(independent);
    return quantity;
}

// Tells which measurement cannot be merged. A missing name is written as an empty one, and
// snprintf cuts a name that does not fit the buffer.
void report_more_independent(InstanceElement *measurement) noexcept
{
    const uint64_t id = varnek::instance_id(measurement);
    const char *name = measurement->instance ? IE_GetName(measurement->instance) : nullptr;
    char text[256];
    std::snprintf(text, sizeof text, "Instance of AoMeasurement with id %ld and name %s", static_cast<long>(id),
                  name ? name : "");
    VARNEK_REPORT(AO_MORE_INDEP_CHANNEL, text);
}

}  // namespace

// Returns a matrix owned by the caller, or null. A matrix whose fill fails is deleted here, so a
// half-filled one is not handed out.
ValueMatrix *Measurement_GetValueMatrix_I(InstanceElement *measurement) noexcept
{
    Start start;
    // The instance is fetched again by its id, then submatrices, local columns and quantities are
    // reloaded in this order, as the fill below reads all three.
    if (!start.run(measurement, kMeasurement, true, {kSubmatrix, kLocalColumn, kQuantity}))
        return nullptr;
    // The pointer is tested, not a count: a link collection that has become empty still takes this
    // exit.
    if (measurement->links) {
        VARNEK_REPORT(AO_NOT_IMPLEMENTED, "Submatrix links at GetValueMatrix");
        return nullptr;
    }
    ObjectList *submatrices = IE_ListSubMats(measurement->instance);
    if (!submatrices) {
        VARNEK_EVENT();
        return nullptr;
    }
    ValueMatrix *matrix = nullptr;
    if (submatrices->count == 1) {
        if ((matrix = ValueMatrix_Create(measurement)) &&
            !ValueMatrix_FillFromAoSubMat(matrix, static_cast<SubMat *>(submatrices->objects[0]))) {
            ValueMatrix_Delete(matrix);
            matrix = nullptr;
        }
    } else {
        InstElem *first = nullptr;
        bool agree = true;
        // Quantities are compared by pointer, not by name. For quantities A, A, B: s = 0 keeps A
        // and its reference in `first`, s = 1 matches and releases its reference, s = 2 clears
        // `agree` and releases B. An empty list skips the loop with `agree` true and `first` null,
        // and the list fill then reports the missing submatrices.
        for (int32_t s = 0; agree && s < submatrices->count; ++s) {
            InstElem *quantity = independent_quantity(static_cast<SubMat *>(submatrices->objects[s]));
            agree = quantity && (s == 0 || quantity == first);
            if (s == 0)
                first = quantity;
            else if (quantity)
                releaseRef(quantity);
        }
        if (!agree) {
            report_more_independent(measurement);
        } else if ((matrix = ValueMatrix_Create(measurement)) &&
                   !ValueMatrix_FillFromAoSubMatList(matrix, submatrices, first)) {
            ValueMatrix_Delete(matrix);
            matrix = nullptr;
        }
        // Released only after the fill, which reads the column name out of this quantity.
        if (first)
            releaseRef(first);
    }
    // The filled matrix holds references of its own on the submatrices, so the list can go.
    ObjectListDelete(submatrices);
    if (matrix && traced(16))
        IVREL_Debug("Measurement_GetValueMatrix_I: load new valuematrix for %p\n", 0, static_cast<void *>(matrix));
    return matrix;
}

// Fills from the one kernel submatrix behind the instance. A missing kernel, a failed creation and
// a failed fill all meet in the single event at the end.
ValueMatrix *SubMatrix_GetValueMatrix_I(InstanceElement *submatrix) noexcept
{
    Start start;
    if (!start.run(submatrix, kSubmatrix, true, {kLocalColumn, kQuantity}))
        return nullptr;
    SubMat *kernel = IE_GetSubMatFromInstElem(submatrix->instance);
    ValueMatrix *matrix = kernel ? ValueMatrix_Create(submatrix) : nullptr;
    if (matrix && !ValueMatrix_FillFromAoSubMat(matrix, kernel)) {
        ValueMatrix_Delete(matrix);
        matrix = nullptr;
    }
    // Gives back the lookup's reference; the fill has raised another for the matrix.
    if (kernel)
        releaseRef(kernel);
    if (!matrix)
        VARNEK_EVENT();
    return matrix;
}

// The result may be shorter than the kernel's listing, since columns that cannot be built are left
// out. Null means failure, an empty list means no match.
ObjectList *SubMatrix_GetColumns_I(InstanceElement *submatrix, const char *pattern) noexcept
{
    Start start;
    // No refetch here: the handle keeps its kernel instance, and the empty list goes unused
    // because this path reloads the submatrix element and then the local columns.
    if (!start.run(submatrix, kSubmatrix, false, {}))
        return nullptr;
    SubMat *kernel = IE_GetSubMatFromInstElem(submatrix->instance);
    if (!kernel)
        return nullptr;
    // Taken before the listing, because an older AO_NOT_FOUND still standing would otherwise pass
    // for an empty result of this call.
    const bool before = ERR_isOccured();
    ObjectList *locals = SM_Link(kernel) ? SM_ListColumns(kernel, pattern) : nullptr;
    ObjectList *result = nullptr;
    if (!locals) {
        // A listing refused as not found gives an empty list.
        if (!before && ERR_GetLast() == AO_NOT_FOUND)
            result = varnek::empty_object_list();
        releaseRef(kernel);
        return result;
    }
    // Borrowed from the handle. Without a structure each column made below is deleted again
    // instead of being returned.
    ApplicationStructure *structure = submatrix->element ? submatrix->element->structure : nullptr;
    result = varnek::object_list_of(locals->count);
    // Write position, apart from the read position i. If the second of three local columns has no
    // quantity, the third lands in slot 1 and the final count is 2.
    int32_t made = 0;
    for (int32_t i = 0; result && i < locals->count; ++i) {
        auto *local = static_cast<LocalColumn *>(locals->objects[i]);
        InstElem *quantity = local ? LC_GetMeasurementQty(local) : nullptr;
        if (!quantity) {
            if (traced(5))
                IVREL_Debug("No MEQ for column %s\n", 0, local ? LC_GetName(local, TRUE) : "");
            continue;
        }
        Column *column = Column_Create(quantity);
        releaseRef(quantity);
        // A column is handed out only once it knows its structure; otherwise it is deleted and the
        // loop goes on with the next one.
        if (column && structure && Column_SetStructure(column, structure)) {
            result->objects[made++] = column;
        } else {
            if (column)
                Column_Delete(column);
            VARNEK_EVENT();
            if (traced(3))
                IVREL_Debug("SubMatrix_GetColumns_I no Column found\n", 0);
        }
    }
    // Null here means the list could not be allocated, in which case the loop did not run.
    if (result)
        result->count = made;
    else
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
    ObjectListDelete(locals);
    releaseRef(kernel);
    return result;
}

extern "C" {

VARNEK_API ValueMatrix *Measurement_GetValueMatrix(InstanceElement *measurement) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("Measurement_GetValueMatrix", varnek::print_as<InstanceElement_Print>, measurement);
    ValueMatrix *matrix = Measurement_GetValueMatrix_I(measurement);
    varnek::trace_return_object("Measurement_GetValueMatrix", varnek::print_as<ValueMatrix_Print>, matrix);
    return matrix;
}

VARNEK_API ValueMatrix *SubMatrix_GetValueMatrix(InstanceElement *submatrix) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("SubMatrix_GetValueMatrix", varnek::print_as<InstanceElement_Print>, submatrix);
    ValueMatrix *matrix = SubMatrix_GetValueMatrix_I(submatrix);
    varnek::trace_return_object("SubMatrix_GetValueMatrix", varnek::print_as<ValueMatrix_Print>, matrix);
    return matrix;
}

VARNEK_API ObjectList *SubMatrix_GetColumns(InstanceElement *submatrix, const char *pattern) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("SubMatrix_GetColumns", varnek::print_as<InstanceElement_Print>, submatrix);
    ObjectList *columns = SubMatrix_GetColumns_I(submatrix, pattern);
    // -1 in the trace marks a failure and keeps it apart from an empty list, traced as 0.
    varnek::trace_return("SubMatrix_GetColumns", columns ? columns->count : -1);
    return columns;
}

VARNEK_API StringList *SubMatrix_ListColumns(InstanceElement *submatrix, const char *pattern) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("SubMatrix_ListColumns", varnek::print_as<InstanceElement_Print>, submatrix);
    ObjectList *columns = SubMatrix_GetColumns_I(submatrix, pattern);
    StringList *names = nullptr;
    // A failed listing and an empty one both return null to the caller; only the trace text tells
    // them apart.
    if (!columns || columns->count == 0) {
        if (traced(3))
            IVREL_Debug(columns ? "SubMatrix_ListColumns empty columnSeq\n" : "SubMatrix_ListColumns no columnSeq\n",
                        0);
        VARNEK_EVENT();
    } else if ((names = StringListCreate(columns->count))) {
        // All or nothing: one column without a name discards the names gathered so far and returns
        // null.
        for (int32_t i = 0; i < columns->count; ++i)
            if (!(names->stream[i] = Column_GetName_I(static_cast<Column *>(columns->objects[i])))) {
                StringListDelete(names);
                names = nullptr;
                VARNEK_EVENT();
                break;
            }
    } else {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
    }
    ObjectListDelete(columns);
    varnek::trace_return("SubMatrix_ListColumns", names ? names->count : -1);
    return names;
}

}  // extern "C"
