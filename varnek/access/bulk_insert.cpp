// ApplElemAccess: the bulk insert of instances from columns of values.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "internal/bulk.h"
#include "internal/session.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_datatypes.h"
#include "ivrel_error.h"
#include "ivrel_inst_attr.h"
#include "ivrel_inst_elem.h"
#include "ivrel_instance_loading.h"
#include "ivrel_instance_pool.h"
#include "ivrel_trace.h"
#include "varnek_transaction.h"

using varnek::ApplElemAccesses;

namespace {

using namespace varnek::bulk;

constexpr const char *kName = "ApplElemAccess_InsertInstances";

// The number of rows: the rows of the first column, in column order, of the
// first element of the table that holds any; 0 when no column holds a row.
int32_t row_count(const Columns &columns) noexcept
{
    for (const Slot &slot : columns.slots)
        for (size_t c : slot.columns)
            if (columns.columns[c].rows > 0)
                return columns.columns[c].rows;
    return 0;
}

// A column of an attribute the model types otherwise than the column's
// values fails before anything is made.
bool model_types_fit(const Columns &columns) noexcept
{
    bool ok = true;
    for (const ValueColumn &column : columns.columns) {
        if (column.position < 0 || column.modelType == DT_UNKNOWN || column.modelType == column.valueType)
            continue;
        char text[600];
        std::snprintf(text, sizeof text,
                      "Datatype of value for attribute %s, attribute datatype = %s value datatype = %s", column.name,
                      DataTypeToName(static_cast<DataType>(column.modelType)),
                      DataTypeToName(static_cast<DataType>(column.valueType)));
        VARNEK_REPORT(AOP_DT_MISMATCH, text);
        ok = false;
    }
    return ok;
}

// The new instance's attribute for the column, with a reference: the
// element's attribute at its position (by name when the positions do not
// agree), or an instance attribute of that name made for it.
InstAttr *attribute_for(InstElem *instance, const ValueColumn &column) noexcept
{
    if (column.position >= 0) {
        InstAttr *attribute = IE_GetInstAttrByPos(instance, column.position);
        const char *name = attribute ? IA_GetName(attribute, TRUE) : nullptr;
        if (name && std::strcmp(name, column.name) == 0)
            return attribute;
        if (attribute)
            releaseRef(attribute);
    } else if (column.firstOfName) {
        return add_instance_attribute(instance, column);
    }
    return IE_GetInstAttrByName(instance, column.name, 0);
}

// The result's entry of a new instance.
bool fill_entry(ElemId &entry, int32_t element, T_LONGLONG id) noexcept
{
    entry.aid = static_cast<T_LONGLONG *>(std::malloc(sizeof(T_LONGLONG)));
    entry.iid = static_cast<T_LONGLONG *>(std::malloc(sizeof(T_LONGLONG)));
    if (!entry.aid || !entry.iid) {
        VARNEK_REPORT(AO_NO_MEMORY, kName);
        return false;
    }
    *entry.aid = T_LONGLONG{static_cast<uint32_t>(element), 0};
    *entry.iid = id;
    return true;
}

// ---- rows taken whole ----------------------------------------------------------------
//
// A row whose every value is a plain value of the element's own attribute
// becomes an instance that keeps its values in its own record, as a stored
// row does (AE_CreateStoredInstElem), its attribute objects made only when
// something asks for them: a few hundred bytes in place of an attribute
// object per attribute.  It is the instance the setters would make: for
// such a value of a new instance the checked setter
// (IA_SetValueInUnitCheckFlag) checks only the length of a text, which the
// row's test repeats.  It takes its next id before it is made and is pooled
// with it.

// Driver-selection bit: the driver gives the next ids (load mode
// IE_LOAD_NEXT_ID).
constexpr uint32_t kDriverGivesNextIds = 0x800;

// The most positions a row taken whole fills.
constexpr int32_t kWholeAtMost = 64;

// A column whose rows a new instance takes as they are: the value of the
// element's attribute at its position, of the attribute's type (a text or a
// number), given in no unit, without an index list; not the id, a
// password, a reference, a date or a unique attribute (their setter checks
// more).  `length`: the attribute's longest text (0: any).
bool taken_whole(ApplElem *element, const ValueColumn &column, int32_t &length) noexcept
{
    length = 0;
    if (column.position < 0 || column.position >= kWholeAtMost || column.indexList || column.id || column.password ||
        column.unit.low || column.unit.high || column.modelType != column.type)
        return false;
    switch (column.type) {
    case DT_STRING:
    case DT_SHORT:
    case DT_FLOAT:
    case DT_BOOLEAN:
    case DT_BYTE:
    case DT_LONG:
    case DT_DOUBLE:
    case DT_LONGLONG: break;
    default: return false;
    }
    ApplAttr *attribute = AE_GetApplAttrByPos(element, column.position);
    if (!attribute) {
        ERR_Reset();
        return false;
    }
    ApplRef *reference = AA_GetReference(attribute);
    const char *name = AA_GetName(attribute, TRUE);
    const bool plain = !reference && name && std::strcmp(name, column.name) == 0 && !AA_IsUnique(attribute) &&
                       AA_GetDataType(attribute) == column.type;
    length = AA_GetLength(attribute);
    releaseRef(reference);
    releaseRef(attribute);
    return plain;
}

// What the rows of one element taken whole share: whether its columns
// allow it, the positions a row fills, each column's longest text, and an
// instance of the element that draws the next ids (it never joins the
// pool).  The drawer is a bare instance of the element (IE_Create), with no
// attribute objects: the driver gives it each next id through IE_SetId,
// which then has no id attribute to find and write.
struct WholeRows {
    bool usable = false;
    int32_t positions = 0;
    std::vector<int32_t> lengths;   // by the slot's columns
    std::vector<FlatColumn> flats;  // by the slot's columns
    ApplElem *element = nullptr;
    InstElem *drawer = nullptr;
    bool driverGivesIds = false;  // the driver's own counter numbers the element
    bool drawerMode = false;      // the drawer is in the next-id load mode

    WholeRows(const Columns &columns, const Slot &slot) noexcept
    {
        // A trace that shows every step takes the steps one by one.
        if (GetDebugLevel() > 13 || slot.columns.empty())
            return;
        try {
            lengths.resize(slot.columns.size());
            flats.resize(slot.columns.size());
        } catch (...) {
            return;
        }
        for (size_t k = 0; k < slot.columns.size(); ++k) {
            const ValueColumn &column = columns.columns[slot.columns[k]];
            if (!taken_whole(slot.element, column, lengths[k]))
                return;
            positions = std::max(positions, column.position + 1);
            flats[k] = flat_column(column);
        }
        element = slot.element;
        driverGivesIds = (AE_GetDriverSelection(element) & kDriverGivesNextIds) != 0;
        drawer = IE_Create(element);
        if (!drawer)
            ERR_Reset();
        usable = drawer != nullptr;
        // The drawer is nobody else's: it stays in the next-id load mode
        // for all the rows.
        drawerMode = usable && driverGivesIds && IE_SetLoadMode(drawer, IE_LOAD_NEXT_ID);
    }
    ~WholeRows()
    {
        if (drawerMode)
            IE_SetLoadMode(drawer, IE_LOAD_ALL);
        releaseRef(drawer);
    }
    WholeRows(const WholeRows &) = delete;
    WholeRows &operator=(const WholeRows &) = delete;

    // The values of row r at their positions, when the row is taken whole:
    // every value defined (flag 15) and no text longer than its attribute
    // allows.  False when it is not; a failed read is reported and failed.
    bool values_of(const Columns &columns, const Slot &slot, int32_t row, RowReader &reader, const void **values,
                   bool &failed) const noexcept
    {
        failed = false;
        if (!usable)
            return false;
        for (int32_t i = 0; i < positions; ++i)
            values[i] = nullptr;
        for (size_t k = 0; k < slot.columns.size(); ++k) {
            const ValueColumn &column = columns.columns[slot.columns[k]];
            if (flag_of(column, row) != kAllFlags)
                return false;
            const void *value = nullptr;
            int32_t count = 1;
            const FlatColumn &flat = flats[k];
            if (flat.size && row < flat.count) {
                value = flat.values + static_cast<size_t>(row) * flat.size;
            } else if (!reader.read(column, row, value, count)) {
                failed = true;
                return false;
            }
            if (!value || (column.type == DT_STRING && lengths[k] > 0 &&
                           std::strlen(static_cast<const char *>(value)) > static_cast<size_t>(lengths[k])))
                return false;
            values[column.position] = value;
        }
        return true;
    }

    // The element's next id, drawn as a new instance draws it
    // (IE_LoadNextId): from the driver in the next-id load mode when it
    // counts the ids, else from the element's counter.  The drawer is asked
    // straight away: the driver gives it the next id whatever id it held, so
    // it needs no reset to none first, and the element's counter needs no
    // instance at all.  The drawer was put in the next-id load mode once.
    bool next_id(T_LONGLONG &id) const noexcept
    {
        id = T_LONGLONG{0, 0};
        if (driverGivesIds) {
            const bool loaded = drawerMode && AE_LoadObject(element, drawer);
            if (loaded)
                id = IE_GetId(drawer);
        } else {
            id = AE_LoadNextId(element);
        }
        if (id.low == 0 && id.high == 0) {
            VARNEK_EVENT();
            return false;
        }
        return true;
    }
};

// One new instance of the slot's element from a row taken whole: given its
// id, made with the row's values, marked new, pooled and logged; its entry
// of the result filled.
bool insert_whole_row(AoSession *session, const Slot &slot, const WholeRows &whole, const void *const *values,
                      ElemId &entry) noexcept
{
    T_LONGLONG id{};
    if (!whole.next_id(id))
        return false;
    InstElem *instance = AE_CreateStoredInstElem(slot.element, id, values, whole.positions);
    if (!instance)
        return false;
    // Pooled, then logged: the log takes the reference made here.
    if (!IE_SetNew(instance, TRUE) || !AE_AddInstElem(slot.element, instance, TRUE)) {
        releaseRef(instance);
        return false;
    }
    if (!varnek::log_new_instance(session, instance)) {
        AE_RemoveInstElem(slot.element, instance);
        releaseRef(instance);
        return false;
    }
    return fill_entry(entry, slot.id, id);
}

// ---- rows set value by value -----------------------------------------------------------

// One new instance of the slot's element from row r: made, filled, pooled,
// logged and given its id; its entry of the result filled.
bool insert_row(AoSession *session, const Columns &columns, const Slot &slot, int32_t row, RowReader &reader,
                UserGroup *group, ElemId &entry) noexcept
{
    InstElem *instance = AE_CreateInstElem(slot.element);
    if (!instance)
        return false;
    bool ok = IE_SetNew(instance, TRUE) != FALSE;
    for (size_t c : slot.columns) {
        if (!ok)
            break;
        const ValueColumn &column = columns.columns[c];
        InstAttr *attribute = attribute_for(instance, column);
        ok = attribute && type_fits(attribute, column.name, column.valueType, column.valueType) &&
             set_row_value(attribute, column, reader, row, flag_of(column, row), group, session->service);
        if (attribute)
            releaseRef(attribute);
    }
    // Pooled, then logged at once, so that whatever fails after it is
    // taken back with the log.
    if (ok && !AE_AddInstElem(slot.element, instance, TRUE))
        ok = false;
    else if (ok && !AoSession_LogTransaction(session, instance, nullptr, TRANSACTION_CREATED)) {
        AE_RemoveInstElem(slot.element, instance);
        ok = false;
    }
    ok = ok && IE_LoadNextId(instance) && fill_entry(entry, slot.id, IE_GetId(instance));
    releaseRef(instance);
    return ok;
}

ElemIdSequence *insert(ApplElemAccess *access, const AIDNameValueSeqUnitIdSequence *val) noexcept
{
    Transaction transaction(access->session);
    bool ok = transaction.open();
    Columns columns;
    if (ok && !access->environment) {
        VARNEK_REPORT(AO_NO_ENVIRONMENT, "ApplElemAccess");
        ok = false;
    }
    ok = ok && columns.test(access->environment, val, kName);
    varnek::AttachSet set;
    ok = ok && columns.attach(set, access->environment);
    Group group(ok ? access->session : nullptr);  // loaded only when it will be asked
    ok = ok && columns.granted(group, kInsert);
    // Every column gives each row a value: a short one fails here, before
    // anything is made.
    const int32_t rows = ok ? row_count(columns) : 0;
    if (ok && rows < 1) {
        VARNEK_REPORT(AO_BAD_PARAMETER, "No rows in val at ApplElemAccess_InsertInstances");
        ok = false;
    }
    if (ok) {
        std::vector<size_t> all;
        try {
            for (size_t c = 0; c < columns.columns.size(); ++c)
                all.push_back(c);
        } catch (...) {
            VARNEK_REPORT(AO_NO_MEMORY, kName);
            ok = false;
        }
        ok = ok && columns.rows_held(all, rows, kName) && model_types_fit(columns);
    }
    ElemIdSequence *result = nullptr;
    if (ok) {
        const int64_t entries = static_cast<int64_t>(columns.slots.size()) * rows;
        result = entries <= INT32_MAX ? ElemIdSequenceCreate(static_cast<int32_t>(entries)) : nullptr;
        if (!result) {
            VARNEK_REPORT(AO_NO_MEMORY, kName);
            ok = false;
        }
    }
    // Every row logs one entry: the log grows once for all of them rather
    // than doubling again and again, each time copying what it holds.
    const varnek::ExpectedEntries expected(access->session, ok ? static_cast<size_t>(result->count) : 0);
    int32_t k = 0;
    for (size_t s = 0; ok && s < columns.slots.size(); ++s) {
        const Slot &slot = columns.slots[s];
        const WholeRows whole(columns, slot);
        const void *values[kWholeAtMost];
        RowReader reader;
        for (int32_t r = 0; ok && r < rows; ++r) {
            bool failed = false;
            ElemId &entry = result->sequence[k++];
            if (whole.values_of(columns, slot, r, reader, values, failed))
                ok = insert_whole_row(access->session, slot, whole, values, entry);
            else
                ok = !failed && insert_row(access->session, columns, slot, r, reader, group.get(), entry);
        }
    }
    // The call logs each instance it makes once, and nothing else.
    ok = transaction.close(ok, true);
    if (!ok) {
        // The instances are gone with the failure: no id of them is handed
        // out.
        ElemIdSequenceDelete(result);
        result = nullptr;
    }
    return result;
}

}  // namespace

extern "C" {

VARNEK_API ElemIdSequence *ApplElemAccess_InsertInstances(ApplElemAccess *access,
                                                          const AIDNameValueSeqUnitIdSequence *val) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry(kName, varnek::print_as<ApplElemAccess_Print>, access);
    VARNEK_CHECK(ApplElemAccesses, access, nullptr);
    if (varnek::traced(5)) {
        IVREL_Debug("val: \n", 0);
        AIDNameValueSeqUnitIdSequencePrint(val);
    }
    ElemIdSequence *result = nullptr;
    if (!val)
        VARNEK_REPORT(AO_BAD_PARAMETER, "No val defined at ApplElemAccess_InsertInstances");
    else
        result = insert(access, val);
    if (!result)
        VARNEK_EVENT();
    if (varnek::traced(4)) {
        IVREL_Debug("Return ApplElemAccess_InsertInstances(): \n", 0);
        ElemIdSequencePrint(result);
    }
    return result;
}

}  // extern "C"
