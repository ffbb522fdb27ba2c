// ApplElemAccess: the bulk insert of instances from columns of values.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "internal/bulk.h"
#include "internal/session.h"
#include "ivrel_appl_elem.h"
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
    ok = ok && IE_LoadNextId(instance);
    if (ok) {
        entry.aid = static_cast<T_LONGLONG *>(std::malloc(sizeof(T_LONGLONG)));
        entry.iid = static_cast<T_LONGLONG *>(std::malloc(sizeof(T_LONGLONG)));
        if (!entry.aid || !entry.iid) {
            VARNEK_REPORT(AO_NO_MEMORY, kName);
            ok = false;
        } else {
            *entry.aid = T_LONGLONG{static_cast<uint32_t>(slot.id), 0};
            *entry.iid = IE_GetId(instance);
        }
    }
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
    int32_t k = 0;
    for (size_t s = 0; ok && s < columns.slots.size(); ++s) {
        RowReader reader;
        for (int32_t r = 0; ok && r < rows; ++r)
            ok = insert_row(access->session, columns, columns.slots[s], r, reader, group.get(), result->sequence[k++]);
    }
    ok = transaction.close(ok);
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
