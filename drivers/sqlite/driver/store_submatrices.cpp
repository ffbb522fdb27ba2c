// The submatrices of a measurement instance (see store_submatrices.h).
#include "store_submatrices.h"

#include <cstdint>

#include "ivrel_appl_elem.h"
#include "ivrel_env.h"
#include "ivrel_env_lookup.h"
#include "ivrel_error.h"
#include "ivrel_inst_elem_submats.h"
#include "ivrel_instance_loading.h"
#include "ivrel_object.h"
#include "ivrel_object_list.h"
#include "ivrel_selection_state.h"
#include "kernel_ref.h"
#include "store_connection.h"

namespace odsqlite::driver {

namespace {

constexpr int32_t kMeasurement = 3;
constexpr int32_t kSubmatrix = 38;
constexpr int32_t kLocalColumn = 39;

struct ListDelete {
    void operator()(ObjectList *list) const noexcept { ObjectListDelete(list); }
};
using HeldList = std::unique_ptr<ObjectList, ListDelete>;

// What the kernel reports while the watch lives, apart from what the
// calling thread had reported before: the thread's mark of a report and its
// last code are put aside and given back when nothing of the kind came in
// meanwhile, so that a code left by an earlier call is not read as the
// answer of this one.  Without a record (memory ran out) nothing can be
// told apart and every answer counts as a failure.
class Watch {
public:
    Watch() noexcept : record_(ERR_GetThreadError())
    {
        if (!record_)
            return;
        occurred_ = record_->occurred != 0;
        last_ = record_->lastCode;
        record_->occurred = 0;
        record_->lastCode = ERR_NO_LAST_CODE;
    }
    ~Watch()
    {
        if (!record_)
            return;
        if (occurred_)
            record_->occurred = 1;
        if (record_->lastCode == ERR_NO_LAST_CODE)
            record_->lastCode = last_;
    }
    Watch(const Watch &) = delete;
    Watch &operator=(const Watch &) = delete;

    bool reported() const noexcept { return !record_ || record_->occurred != 0; }
    // Whether the last code reported meanwhile is this one.
    bool last_is(uint32_t code) const noexcept { return record_ && record_->lastCode == code; }

private:
    ThreadErrorRecord *record_;
    bool occurred_ = false;
    uint32_t last_ = ERR_NO_LAST_CODE;
};

// The elements of the environment of that base element; none (an empty
// list) when the model has no such element.  False after the kernel's
// report when they cannot be listed.
bool elements_of_base(Environment *environment, int32_t baseId, HeldList &elements)
{
    Watch watch;
    elements.reset(ENV_ListApplElemsByBeId(environment, baseId));
    return elements || watch.last_is(AO_NOT_FOUND);
}

// The element's instances that refer to the instance, the element's
// selection state put aside and restored.  The element is loaded for them
// first, as the listing would: the listing goes on over what the pool holds
// after a failed load, which would take a store that could not be read for
// one without such instances.  None: an empty list.  False after the
// report when the state cannot be saved or restored, the load fails or the
// listing fails rather than finds nothing.
bool related_in(ApplElem *element, InstElem *instance, HeldList &related)
{
    SavedSelect *saved = nullptr;
    {
        Watch watch;
        saved = AE_SaveSelect(element);
        // The state could not be kept: clearing it would lose it.
        if (!saved && watch.reported())
            return false;
    }
    AE_ResetSelectInstElem(element);
    bool listed = AE_SelectInstElemByRef(element, instance) && AE_LoadInstances(element, FALSE);
    if (listed) {
        Watch watch;
        related.reset(AE_ListInstElems(element));
        listed = related || watch.last_is(AO_NO_INSTELEM);
    }
    if (!AE_RestoreSelect(element, saved)) {
        ODSQLITE_REPORT(AO_EVENT, "");
        return false;
    }
    return listed;
}

// Calls `each` for the instances of the stored elements of the base element
// that refer to the instance; false after the report when one cannot be
// listed or `each` answers false (the rest are not visited).
template <typename Each>
bool each_related(Environment *environment, int32_t baseId, InstElem *instance, Each each)
{
    HeldList elements;
    if (!elements_of_base(environment, baseId, elements))
        return false;
    for (int32_t e = 0; e < ObjectListGetCount(elements.get()); ++e) {
        auto *element = static_cast<ApplElem *>(elements->objects[e]);
        if (!element || AE_IsVirtual(element))
            continue;
        HeldList related;
        if (!related_in(element, instance, related))
            return false;
        for (int32_t i = 0; i < ObjectListGetCount(related.get()); ++i) {
            auto *found = static_cast<InstElem *>(related->objects[i]);
            if (found && !each(found))
                return false;
        }
    }
    return true;
}

// The submatrices and columns of one stored AoSubmatrix instance filed
// under its measurement; an instance that is not stored yet needs none
// (the kernel answers none for it without a report).  False after the
// report when one of a stored instance is missing.
bool load_submatrix_instance(Environment *environment, InstElem *own)
{
    Held<SubMat> submatrix{IE_GetSubMatFromInstElem(own)};
    if (!submatrix)
        return IE_IsNew(own) != FALSE;
    return each_related(environment, kLocalColumn, own, [](InstElem *column) {
        Held<LocalColumn> made{IE_GetLocalColumnFromInstElem(column)};
        return made || IE_IsNew(column);
    });
}

// Drops the measurement's submatrix collection unless kept: a load that
// did not end well leaves no part of the collection behind, which later
// calls would take for the whole.
class UnlessKept {
public:
    explicit UnlessKept(InstElem *instance) noexcept : instance_(instance) {}
    ~UnlessKept()
    {
        if (!kept_)
            IE_ClearSubMat(instance_);
    }
    UnlessKept(const UnlessKept &) = delete;
    UnlessKept &operator=(const UnlessKept &) = delete;

    void keep() noexcept { kept_ = true; }

private:
    InstElem *instance_;
    bool kept_ = false;
};

}  // namespace

bool load_submatrices(InstElem *instance)
{
    if (IE_GetBeId(instance) != kMeasurement)
        return true;
    if (Held<Collection> present{IE_GetAvailableSubMatPool(instance)})
        return true;
    Held<ApplElem> element{IE_GetApplElem(instance)};
    Held<Environment> environment{element ? AE_GetEnvironment(element.get()) : nullptr};
    if (!environment) {
        ODSQLITE_REPORT(AO_NO_ENVIRONMENT, "Measurement instance to load its submatrices");
        return false;
    }
    // The collection first: the kernel's lookups below then take the
    // measurement's submatrices as known instead of loading them again.
    if (!IE_PrepareSubMat(instance))
        return false;
    UnlessKept collection(instance);
    if (!each_related(environment.get(), kSubmatrix, instance,
                      [&](InstElem *own) { return load_submatrix_instance(environment.get(), own); })) {
        ODSQLITE_REPORT(AO_EVENT, "");
        return false;
    }
    collection.keep();
    return true;
}

}  // namespace odsqlite::driver
