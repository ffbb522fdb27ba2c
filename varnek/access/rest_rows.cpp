// The rows of a query result beyond its first page, read when first asked
// for (see internal/rest_rows.h).
#include "internal/rest_rows.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

#include "internal/frame.h"
#include "internal/query_elements.h"
#include "ivrel_error.h"
#include "ivrel_instance_loading.h"
#include "ivrel_object.h"

namespace varnek {

struct RestRows {
    std::atomic<int32_t> holders{1};
    std::mutex lock;  // one read of the store, whichever column asks first
    Environment *environment = nullptr;
    ApplElem *element = nullptr;
    Selection *selection = nullptr;
    SavedSelect *state = nullptr;  // the query's selection state of the element
    int32_t skip = 0;
    int32_t columns = 0;
    bool tried = false;
    std::vector<Sequence *> rest;  // one reference each, after a read that worked
};

namespace {

constexpr const char *kName = "NameValueUnitIdIterator";

// Frees a saved state that is not set again (setting it is what frees it
// otherwise): its texts, and a reference of each object it holds.
void free_state(SavedSelect *state) noexcept
{
    if (!state)
        return;
    releaseRef(state->value);
    releaseRef(state->selection);
    releaseRef(state->reference);
    releaseRef(state->userGroup);
    std::free(state->attrName);
    std::free(state->relationName);
    std::free(state);
}

// The references the read no longer needs once it is over.
void drop_query(RestRows &rows) noexcept
{
    free_state(rows.state);
    rows.state = nullptr;
    if (rows.selection) {
        SEL_Delete(rows.selection);
        rows.selection = nullptr;
    }
    if (rows.element) {
        releaseRef(rows.element);
        rows.element = nullptr;
    }
    if (rows.environment) {
        releaseRef(rows.environment);
        rows.environment = nullptr;
    }
}

// A new sequence of the rows from `skip` on of the column's values (none
// when there are no more).  None after a report.
Sequence *rows_from(const SelectAttrValue *column, int32_t skip) noexcept
{
    const int32_t total = column->values ? SEQ_GetCount(column->values) : 0;
    if (total <= skip)
        return SEQ_Create(column->dataType, 0, nullptr, nullptr, 10);
    int32_t size = 0;
    const void *from = SEQ_GetValueRange(column->values, skip, total - 1, &size);
    Sequence *rest = from ? SEQ_Create(column->dataType, total - skip, from, nullptr, 10) : nullptr;
    if (rest && SEQ_GetCount(rest) != total - skip) {
        releaseRef(rest);
        rest = nullptr;
    }
    return rest;
}

// Evaluates the query again on its element, with every row, and keeps the
// rows beyond the first page of each column.  The element's selection
// state of this moment is put back at the end.  False after a report.
bool read_rows(RestRows &rows) noexcept
{
    ApplElem *m = rows.element;
    Selection *selection = rows.selection;
    QueryElements attached(rows.environment, kName);
    const T_LONGLONG aid{static_cast<uint32_t>(AE_GetId(m)), 0};
    if (!attached.add(&aid) || !attached.attach())
        return false;

    ERR_Reset();
    SavedSelect *prior = AE_SaveSelect(m);
    if (!prior && ERR_GetLast() == AO_NO_MEMORY)
        return false;
    SavedSelect *state = rows.state;
    rows.state = nullptr;
    bool ok = AE_RestoreSelect(m, state) != 0;  // frees the record
    if (ok && !GetInstanceCache())
        ok = AE_ReLoadInstances(m, FALSE) != 0;
    const int32_t before = SEL_GetSelectAttrValueCount(selection);
    bool empty = false;
    if (ok) {
        SEL_SetHowMany(selection, 0);
        bool broken = false;
        const bool evaluated = evaluate_selection(m, &broken);
        if (!evaluated && !broken && ERR_GetLast() == AO_NO_INSTELEM) {
            ERR_Reset();  // nothing matches any more: the rest is empty
            empty = true;
        }
        ok = evaluated || empty;
    }
    const int32_t count = SEL_GetSelectAttrValueCount(selection);
    if (ok && !empty && count - before != rows.columns) {
        char text[200];
        std::snprintf(text, sizeof text, "The rest of a query gave %ld columns, its first page %ld",
                      static_cast<long>(count - before), static_cast<long>(rows.columns));
        VARNEK_REPORT(AO_IMPLEMENTATION_PROBLEM, text);
        ok = false;
    }
    if (ok && !empty) {
        // The units of the page, as the query converts them.
        for (int32_t c = before; c < count; ++c) {
            SelectAttrValue *column = SEL_GetSelectAttrValue(selection, c);
            if (column && column->values && (column->unitId.low || column->unitId.high))
                SEQ_GetValueInUnit(column->values, column->unitId.low, column->unitId.high, rows.environment);
        }
    }
    const int32_t total = ok && !empty ? SEQ_GetCount(SEL_GetSelectAttrValue(selection, before)->values) : 0;
    try {
        rows.rest.reserve(static_cast<size_t>(rows.columns));
    } catch (...) {
        VARNEK_REPORT(AO_NO_MEMORY, kName);
        ok = false;
    }
    for (int32_t c = 0; ok && c < rows.columns; ++c) {
        const SelectAttrValue *column = SEL_GetSelectAttrValue(selection, empty ? c : before + c);
        ok = column != nullptr;
        if (ok && !empty && SEQ_GetCount(column->values) != total) {
            VARNEK_REPORT(AO_IMPLEMENTATION_PROBLEM, "The rest of a query gave columns of different lengths");
            ok = false;
        }
        Sequence *rest = nullptr;
        if (ok) {
            SelectAttrValue none = *column;
            none.values = nullptr;
            rest = rows_from(empty ? &none : column, rows.skip);
            ok = rest != nullptr;
        }
        if (ok)
            rows.rest.push_back(rest);  // reserved: cannot throw
    }
    if (!ok) {
        for (Sequence *s : rows.rest)
            releaseRef(s);
        rows.rest.clear();
    }
    SEL_SetHowMany(selection, 0);
    if (!AE_RestoreSelect(m, prior))
        ok = false;
    return ok;
}

}  // namespace

RestRows *rest_rows_create(Environment *environment, ApplElem *element, Selection *selection, SavedSelect *state,
                           int32_t skip, int32_t columns) noexcept
{
    auto *rows = new (std::nothrow) RestRows;
    if (!rows) {
        VARNEK_REPORT(AO_NO_MEMORY, kName);
        free_state(state);
        return nullptr;
    }
    increaseRef(environment);
    rows->environment = environment;
    increaseRef(element);
    rows->element = element;
    SEL_IncreaseRef(selection);
    rows->selection = selection;
    rows->state = state;
    rows->skip = skip;
    rows->columns = columns;
    return rows;
}

void rest_rows_hold(RestRows *rows) noexcept
{
    if (rows)
        rows->holders.fetch_add(1, std::memory_order_relaxed);
}

void rest_rows_release(RestRows *rows) noexcept
{
    if (!rows || rows->holders.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    drop_query(*rows);
    for (Sequence *s : rows->rest)
        releaseRef(s);
    delete rows;
}

Sequence *rest_rows_column(RestRows *rows, int32_t column) noexcept
{
    if (!rows || column < 0 || column >= rows->columns) {
        VARNEK_REPORT(AO_WRONG_ARGUMENTS, kName);
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(rows->lock);
    if (!rows->tried) {
        rows->tried = true;
        ApiCall call;
        const bool read = read_rows(*rows);
        drop_query(*rows);
        if (!read)
            VARNEK_EVENT();
    }
    if (rows->rest.empty()) {
        VARNEK_REPORT(AO_EVENT, "The rest of the query's rows could not be read");
        return nullptr;
    }
    Sequence *rest = rows->rest[static_cast<size_t>(column)];
    increaseRef(rest);
    return rest;
}

}  // namespace varnek
