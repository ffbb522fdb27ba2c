// What the two instance queries share around their selections: the elements
// a query names, attached to the calling thread for the call; the reset of
// their selection state; the evaluation of the queried element's selection;
// the unit conversion of its result columns.
#pragma once

#include <algorithm>
#include <cstdio>
#include <vector>

#include "internal/frame.h"
#include "internal/query.h"
#include "objects/report_watch.h"
#include "ivrel_appl_elem.h"
#include "ivrel_collection.h"
#include "ivrel_env.h"
#include "ivrel_env_paths.h"
#include "ivrel_error.h"
#include "ivrel_instance_loading.h"
#include "ivrel_object_list.h"
#include "ivrel_rights_checks.h"
#include "ivrel_selection.h"
#include "ivrel_selection_state.h"
#include "ivrel_sequence.h"
#include "ivrel_user_group.h"

namespace varnek {

// The elements of one query call: those the query names (each once, with a
// reference) in a collection "aeToAttach" that also holds the connected
// ones, attached to the calling thread until the end.
class QueryElements {
public:
    QueryElements(Environment *environment, const char *operation) noexcept
        : environment_(environment), operation_(operation)
    {
    }
    ~QueryElements()
    {
        if (collection_) {
            if (attached_)
                DetachObjects(collection_);
            releaseRef(collection_);
        }
        for (ApplElem *e : named_)
            releaseRef(e);
    }
    QueryElements(const QueryElements &) = delete;
    QueryElements &operator=(const QueryElements &) = delete;

    // Names the element of the id's low word; an id whose element does not
    // exist adds nothing (the lookup's report stands).  False after
    // AO_NO_MEMORY.
    bool add(const T_LONGLONG *aid) noexcept
    {
        if (!aid || !environment_)
            return true;
        ApplElem *element = ENV_GetApplElemById(environment_, static_cast<int32_t>(aid->low));
        if (!element)
            return true;
        if (std::find(named_.begin(), named_.end(), element) != named_.end()) {
            releaseRef(element);
            return true;
        }
        try {
            named_.push_back(element);
        } catch (...) {
            releaseRef(element);
            VARNEK_REPORT(AO_NO_MEMORY, operation_);
            return false;
        }
        return true;
    }

    // The collection of the named and connected elements, attached.
    bool attach() noexcept
    {
        collection_ = COL_Create("aeToAttach");
        if (!collection_)
            return false;
        for (ApplElem *e : named_)
            if (!COL_AddObject(collection_, e, TRUE))
                return false;
        if (environment_)
            ENV_AttachConnected(environment_, collection_);
        AttachObjects(collection_);
        attached_ = true;
        return true;
    }

    // Every element of the collection, with a reference (a new list).
    ObjectList *all() const noexcept { return COL_GetObjectList(collection_, 0, -1); }
    const std::vector<ApplElem *> &named() const noexcept { return named_; }
    bool attached() const noexcept { return attached_; }

    // Clears the selection state of every element of the collection and
    // sets the group whose READ right filters its instances; under a group
    // every named element needs READ (the check's report).  False on the
    // first failure.
    bool reset(UserGroup *group) noexcept
    {
        ObjectList *list = all();
        bool ok = true;
        for (int32_t i = 0; ok && i < ObjectListGetCount(list); ++i) {
            auto *element = static_cast<ApplElem *>(list->objects[i]);
            ok = AE_ResetSelectInstElem(element) && AE_SelectInstElemByRef(element, nullptr) &&
                 AE_SetSelection(element, nullptr) && AE_SetUserGroupObject(element, group);
        }
        ObjectListDelete(list);
        constexpr uint32_t read = 1;
        for (size_t i = 0; ok && group && i < named_.size(); ++i)
            ok = UG_CheckApplElem(group, named_[i], read) != 0;
        return ok;
    }

    // After a failed query: no selection, restriction or group is left on
    // any element.
    void clear() noexcept
    {
        if (!attached_)
            return;
        ObjectList *list = all();
        for (int32_t i = 0; i < ObjectListGetCount(list); ++i) {
            auto *element = static_cast<ApplElem *>(list->objects[i]);
            AE_ResetSelectInstElem(element);
            AE_SelectInstElemByRef(element, nullptr);
            AE_SetSelection(element, nullptr);
            AE_SetUserGroupObject(element, nullptr);
        }
        ObjectListDelete(list);
    }

private:
    Environment *environment_;
    const char *operation_;
    Collection *collection_ = nullptr;
    bool attached_ = false;
    std::vector<ApplElem *> named_;
};

// The end of a query call on M (none allowed): M's sub-selections and
// restriction reset, the selection object left set on M until the next
// query only when the query gave a result, and M's reference given back;
// after a failure no selection, restriction or group is left on any of the
// call's elements.  The call's selection and group are deleted.
inline void end_query(ApplElem *m, Selection *selection, UserGroup *group, bool answered,
                      QueryElements &attached) noexcept
{
    if (m) {
        ApplElemAccess_ResetSubSelections(selection);
        AE_ResetSelectInstElem(m);
        AE_SelectInstElemByRef(m, nullptr);
        AE_SetSelection(m, answered ? selection : nullptr);
        releaseRef(m);
    }
    if (!answered)
        attached.clear();
    if (selection)
        SEL_Delete(selection);
    if (group)
        UG_Delete(group);
}

// Evaluates M's selection (AE_LoadAttrValueList).  True when it filled the
// result columns; false when it failed: the thread's last error tells why,
// and it is a report of this evaluation (AO_NO_INSTELEM when nothing
// matched), never one an earlier call left behind: the last code is cleared
// for the evaluation, and an evaluation that fails without naming a cause
// gets AO_IMPLEMENTATION_PROBLEM ("The selection of element <name> could
// not be evaluated").  When the evaluation reports nothing the thread's
// earlier last error is kept.  An evaluation that ran out of memory on the
// way may still answer with empty columns: that is reported as a failure
// (AO_EVENT after the AO_NO_MEMORY), never as "nothing matched"; *broken is
// set then.
inline bool evaluate_selection(ApplElem *m, bool *broken) noexcept
{
    *broken = false;
    ThreadErrorRecord *record = ERR_GetThreadError();
    // The thread's own part of its record only: other threads read the
    // record's thread id as they look for theirs.
    ivrel::ReportState before;
    if (record) {
        before.keep(*record);
        record->occurred = 0;
        record->lastCode = ERR_NO_LAST_CODE;
        record->parameter[0] = '\0';
    }
    const bool evaluated = AE_LoadAttrValueList(m) != 0;
    if (evaluated && (!record || (record->occurred && record->lastCode == AO_NO_MEMORY))) {
        VARNEK_EVENT();
        *broken = true;
    }
    if (!evaluated && (!record || record->lastCode == ERR_NO_LAST_CODE)) {
        const char *own = AE_GetName(m, TRUE);
        char text[300];
        std::snprintf(text, sizeof text, "The selection of element %s could not be evaluated", own ? own : "");
        VARNEK_REPORT(AO_IMPLEMENTATION_PROBLEM, text);
    }
    if (record && !record->occurred && record->lastCode == ERR_NO_LAST_CODE)
        before.restore(*record);  // nothing reported: the earlier state stands
    else if (record && before.occurred())
        record->occurred = 1;
    return evaluated && !*broken;
}

// Converts, in place, the values of every result column of the selection
// that carries a unit id into that unit; a column whose values are no
// sequence gives the warning AO_NOT_IMPLEMENTED "Objecttype to convert".
inline void convert_result_units(Environment *environment, Selection *selection) noexcept
{
    const int32_t count = SEL_GetSelectAttrValueCount(selection);
    for (int32_t c = 0; c < count; ++c) {
        SelectAttrValue *column = SEL_GetSelectAttrValue(selection, c);
        if (!column || (column->unitId.low == 0 && column->unitId.high == 0))
            continue;
        const uint32_t type = column->values ? getObjType(column->values) : 0;
        if (type == OBJ_SEQUENCE)
            SEQ_GetValueInUnit(column->values, column->unitId.low, column->unitId.high, environment);
        else
            VARNEK_REPORT(AO_NOT_IMPLEMENTED, "Objecttype to convert");
    }
}

}  // namespace varnek
