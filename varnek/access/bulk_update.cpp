// ApplElemAccess: the bulk update of instances named by an id column.
#include <cstdio>
#include <cstring>
#include <new>

#include "internal/bulk.h"
#include "internal/session.h"
#include "ivrel_appl_elem.h"
#include "ivrel_datatypes.h"
#include "ivrel_error.h"
#include "ivrel_inst_attr.h"
#include "ivrel_inst_elem.h"
#include "ivrel_instance_loading.h"
#include "ivrel_instance_pool.h"
#include "ivrel_rights_checks.h"
#include "ivrel_trace.h"
#include "varnek_transaction.h"

using varnek::ApplElemAccesses;

namespace {

using namespace varnek::bulk;

constexpr const char *kName = "ApplElemAccess_UpdateInstances";

// What one element of the table updates: its rows (those of its first
// column), its id column and the other columns.
struct Plan {
    const Slot *slot = nullptr;
    int32_t rows = 0;
    const ValueColumn *id = nullptr;
    std::vector<size_t> others;
};

// The plans of every element, tested before anything changes: an id
// column of 32- or 64-bit ids, the other columns long enough and of the
// model's types.
bool plan(const Columns &columns, std::vector<Plan> &plans) noexcept
{
    bool ok = true;
    try {
        for (const Slot &slot : columns.slots) {
            Plan &p = plans.emplace_back();
            p.slot = &slot;
            p.rows = slot.columns.empty() ? 0 : columns.columns[slot.columns.front()].rows;
            for (size_t c : slot.columns) {
                const ValueColumn &column = columns.columns[c];
                if (!p.id && column.id)
                    p.id = &column;
                else
                    p.others.push_back(c);
            }
            if (!p.id) {
                char text[96];
                std::snprintf(text, sizeof text, "No Id attribute for aid %d", static_cast<int>(slot.id));
                VARNEK_REPORT(AO_BAD_PARAMETER, text);
                ok = false;
                continue;
            }
            if (p.id->type != DT_LONG && p.id->type != DT_LONGLONG) {
                char text[256];
                const char *typeName = DataTypeToName(static_cast<DataType>(p.id->type));
                std::snprintf(text, sizeof text, "Datatype %s of the Id column val[%ld] at %s",
                              typeName ? typeName : "?", static_cast<long>(p.id->index), kName);
                VARNEK_REPORT(AO_BAD_PARAMETER, text);
                ok = false;
            }
            ok = columns.rows_held(p.others, p.rows, kName) && ok;
            for (size_t c : p.others) {
                const ValueColumn &column = columns.columns[c];
                if (column.position < 0 || column.modelType == DT_UNKNOWN || column.modelType == column.valueType)
                    continue;
                char text[600];
                std::snprintf(text, sizeof text,
                              "Datatype of value for attribute %s, attribute datatype = %s value datatype = %s",
                              column.name, DataTypeToName(static_cast<DataType>(column.modelType)),
                              DataTypeToName(static_cast<DataType>(column.type)));
                VARNEK_REPORT(AOP_DT_MISMATCH, text);
                ok = false;
            }
        }
    } catch (const std::bad_alloc &) {
        VARNEK_REPORT(AO_NO_MEMORY, kName);
        return false;
    }
    return ok;
}

// The instance id of row r of the id column (a 32-bit id widened).
bool id_of(const ValueColumn &column, RowReader &reader, int32_t row, T_LONGLONG &id) noexcept
{
    const void *value = nullptr;
    int32_t count = 0;
    if (!reader.read(column, row, value, count))
        return false;
    id = T_LONGLONG{0, 0};
    if (!value)
        return true;
    if (column.type == DT_LONG) {
        int32_t low = 0;
        std::memcpy(&low, value, sizeof low);
        id.low = static_cast<uint32_t>(low);
    } else {
        std::memcpy(&id, value, sizeof id);
    }
    return true;
}

// One column's value of row r on the instance: the attribute saved and
// logged first (or made and logged), then changed.
bool update_value(AoSession *session, InstElem *instance, const ValueColumn &column, RowReader &reader, int32_t row,
                  UserGroup *group) noexcept
{
    InstAttr *attribute = IE_GetInstAttrByName(instance, column.name, 0);
    bool ok;
    if (attribute) {
        InstAttr *copy = IA_Copy(attribute);
        ok = copy && AoSession_LogTransaction(session, attribute, copy, TRANSACTION_MODIFIED);
        if (copy)
            releaseRef(copy);
    } else {
        // Only a name the model lacks becomes an attribute of the instance
        // alone; the model's attributes are there, or the lookup failed.
        if (column.position >= 0 || ERR_GetLast() == AO_NO_MEMORY)
            return false;
        attribute = add_instance_attribute(instance, column);
        ok = attribute && AoSession_LogTransaction(session, attribute, nullptr, TRANSACTION_CREATED);
        if (attribute && !ok)
            IE_RemoveAttribute(instance, attribute);
    }
    const uint16_t flag = flag_of(column, row);
    if (ok && !(flag & kDefined)) {
        // Cleared: the same right as a value set needs.
        ApplAttr *applAttr = IA_GetApplAttr(attribute);
        ok = !group || IE_IsNew(instance) || !applAttr || UG_CheckApplAttr(group, applAttr, kUpdate);
        if (applAttr)
            releaseRef(applAttr);
        ok = ok && IA_SetLength(attribute, 0) && IA_SetValue(attribute, nullptr) && IA_SetModified(attribute, TRUE) &&
             IA_SetFlag(attribute, flag);
    } else if (ok) {
        ok = type_fits(attribute, column.name, column.valueType, column.type) &&
             set_row_value(attribute, column, reader, row, flag, group, session->service);
    }
    if (attribute)
        releaseRef(attribute);
    return ok;
}

bool update_element(AoSession *session, const Columns &columns, const Plan &p, UserGroup *group) noexcept
{
    RowReader idReader;
    RowReader reader;
    ApplElem *element = p.slot->element;
    bool ok = true;
    for (int32_t r = 0; ok && r < p.rows; ++r) {
        // A shorter id column leaves the rows beyond it alone.
        if (r >= p.id->rows)
            break;
        T_LONGLONG id{};
        if (!id_of(*p.id, idReader, r, id))
            return false;
        InstElem *instance = AE_GetInstElemById(element, id);
        if (!instance) {
            // An id that names no instance is passed over.
            if (ERR_GetLast() == AO_NO_MEMORY)
                return false;
            continue;
        }
        ok = (!group || UG_CheckInstElem(group, instance, kUpdate)) && IE_LoadAllAttrs(instance);
        for (size_t k = 0; ok && k < p.others.size(); ++k)
            ok = update_value(session, instance, columns.columns[p.others[k]], reader, r, group);
        ok = ok && IE_SetModified(instance, TRUE);
        releaseRef(instance);
    }
    return ok;
}

bool update(ApplElemAccess *access, const AIDNameValueSeqUnitIdSequence *val) noexcept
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
    ok = ok && columns.granted(group, kUpdate);
    std::vector<Plan> plans;
    ok = ok && plan(columns, plans);
    for (size_t e = 0; ok && e < plans.size(); ++e)
        ok = update_element(access->session, columns, plans[e], group.get());
    return transaction.close(ok);
}

}  // namespace

extern "C" {

VARNEK_API ivbool ApplElemAccess_UpdateInstances(ApplElemAccess *access,
                                                 const AIDNameValueSeqUnitIdSequence *val) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry(kName, varnek::print_as<ApplElemAccess_Print>, access);
    VARNEK_CHECK(ApplElemAccesses, access, FALSE);
    if (varnek::traced(5)) {
        IVREL_Debug("val: \n", 0);
        AIDNameValueSeqUnitIdSequencePrint(val);
    }
    bool ok = false;
    if (!val)
        VARNEK_REPORT(AO_BAD_PARAMETER, "No val defined at ApplElemAccess_UpdateInstances");
    else
        ok = update(access, val);
    if (!ok)
        VARNEK_EVENT();
    varnek::trace_return(kName, ok ? 1 : 0);
    return ok ? TRUE : FALSE;
}

}  // extern "C"
