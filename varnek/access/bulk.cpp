// ApplElemAccess: what the bulk changes of instances share (the call's own
// transaction, the column tests, the reading and setting of one row), and
// the bulk removal of instances.
#include <strings.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_set>

#include "internal/bulk.h"
#include "internal/instance_values.h"
#include "internal/session.h"
#include "internal/structure.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_base_elements.h"
#include "ivrel_datatypes.h"
#include "ivrel_env.h"
#include "ivrel_env_lookup.h"
#include "ivrel_error.h"
#include "ivrel_inst_attr.h"
#include "ivrel_inst_elem.h"
#include "ivrel_instance_pool.h"
#include "ivrel_object_list.h"
#include "ivrel_rights_checks.h"
#include "ivrel_string_list.h"
#include "ivrel_thread.h"
#include "ivrel_trace.h"
#include "varnek_query_records.h"
#include "varnek_transaction.h"

using varnek::ApplElemAccesses;

namespace varnek::bulk {

// ---- the call's transaction ----------------------------------------------------------

bool Transaction::open() noexcept
{
    if (!session_) {
        VARNEK_REPORT(AO_NO_OBJECT, "AoSession");
        return false;
    }
    if (AoSession_CheckTransaction(session_)) {
        mark_ = varnek::log_mark(session_);
        opened_ = true;
        return true;
    }
    if (ERR_GetLast() != AO_TRANSACTION_NOT_ACTIVE)
        return false;
    ERR_Reset();
    if (!AoSession_StartTransaction_I(session_))
        return false;
    implicit_ = true;
    opened_ = true;
    return true;
}

bool Transaction::close(bool succeeded, bool newInstancesOnly) noexcept
{
    if (!opened_)
        return false;
    opened_ = false;
    if (!implicit_) {
        if (!succeeded)
            varnek::undo_log_since(session_, mark_);
        return succeeded;
    }
    // Every element of the environment stays with this thread while the
    // log is written or undone, as for the session's own commit and abort.
    ObjectList *elements = session_->env ? ENV_ListApplElems(session_->env) : nullptr;
    AttachObjectList(elements);
    const bool done = succeeded ? varnek::commit_transaction(session_, newInstancesOnly)
                                : (varnek::abort_transaction(session_), false);
    DetachObjectList(elements);
    ObjectListDelete(elements);
    return done;
}

Group::Group(AoSession *session) noexcept { ok_ = varnek::rights_group(session, group_); }

Group::~Group()
{
    if (group_)
        UG_Delete(group_);
}

// ---- column tests ----------------------------------------------------------------------

namespace {

void report_column(uint32_t code, const char *format, int32_t index, const char *operation) noexcept
{
    char text[256];
    std::snprintf(text, sizeof text, format, static_cast<long>(index), operation);
    VARNEK_REPORT(code, text);
}

bool base_is(ApplAttr *attribute, const char *name) noexcept
{
    const char *base = attribute ? AA_GetBaseAttrName(attribute, TRUE) : nullptr;
    return base && strcasecmp(base, name) == 0;
}

// The element types a column may have: those whose rows the value
// structure hands out one by one.
bool column_type(int32_t type) noexcept
{
    return (type >= DT_STRING && type <= DT_DCOMPLEX && type != DT_ID) || type == DT_EXTERNALREFERENCE ||
           type == DT_ENUM;
}

// Byte strings and blobs are handed out as records, never as a packed run
// of several: they have no rows of several values.
bool sliceable(int32_t type) noexcept { return type != DT_BYTESTR && type != DT_BLOB; }

// An index list gives each row the values from its entry up to the next
// entry (the last row: up to the end); the entries must rise within the
// values.
bool index_list_fits(const LongStream *list, int32_t values) noexcept
{
    if (list->count > 0 && !list->stream)
        return false;
    int32_t before = 0;
    for (int32_t i = 0; i < list->count; ++i) {
        const int32_t at = list->stream[i];
        if (at < before || at > values)
            return false;
        before = at;
    }
    return true;
}

}  // namespace

Columns::~Columns()
{
    for (Slot &slot : slots)
        releaseRef(slot.element);
}

bool Columns::test(Environment *environment, const AIDNameValueSeqUnitIdSequence *val, const char *operation) noexcept
{
    try {
        if (val->count > 0 && !val->sequence) {
            report_column(AO_BAD_PARAMETER, "No val[%ld] defined at %s", 0, operation);
            return false;
        }
        const int32_t count = val->count > 0 ? val->count : 0;
        columns.reserve(static_cast<size_t>(count));
        bool ok = true;
        int32_t lastId = 0;
        bool haveLast = false;
        for (int32_t i = 0; i < count; ++i) {
            const AIDNameValueSeqUnitId &record = val->sequence[i];
            if (!record.attr) {
                report_column(AO_BAD_PARAMETER, "No val[%ld].attr defined at %s", i, operation);
                ok = false;
                continue;
            }
            if (!record.attr->aid) {
                report_column(AO_BAD_PARAMETER, "No val[%ld].attr.aid defined at %s", i, operation);
                ok = false;
                continue;
            }
            if (!record.attr->aaName) {
                report_column(AO_BAD_PARAMETER, "No val[%ld].attr.aaName defined at %s", i, operation);
                ok = false;
                continue;
            }
            const auto id = static_cast<int32_t>(record.attr->aid->low);
            // The element: from the table when named before, else looked up.
            size_t slot = slots.size();
            for (size_t s = 0; s < slots.size(); ++s)
                if (slots[s].id == id)
                    slot = s;
            if (slot == slots.size()) {
                // Room first: the element's reference goes to the table.
                slots.reserve(slots.size() + 1);
                ApplElem *element = environment ? ENV_GetApplElemById(environment, id) : nullptr;
                if (!element) {
                    if (!(haveLast && lastId == id)) {
                        char text[160];
                        std::snprintf(text, sizeof text, "Application element with the Id %d at index %ld",
                                      static_cast<int>(id), static_cast<long>(i));
                        VARNEK_REPORT(AO_INVALID_ELEMENT, text);
                    }
                    lastId = id;
                    haveLast = true;
                    ok = false;
                    continue;
                }
                slots.push_back(Slot{element, id, {}});
            }
            lastId = id;
            haveLast = true;
            if (!record.values) {
                report_column(AO_BAD_PARAMETER, "No val[%ld].values defined at %s", i, operation);
                ok = false;
                continue;
            }
            TS_UnionSeq *seq = record.values->u;
            if (!seq || getObjType(seq) != OBJ_TS_UNIONSEQ) {
                report_column(AO_BAD_PARAMETER, "No val[%ld].values.u defined at %s", i, operation);
                ok = false;
                continue;
            }
            if (!record.unitId) {
                report_column(AO_BAD_PARAMETER, "No val[%ld].unitId defined at %s", i, operation);
                ok = false;
                continue;
            }
            ValueColumn column;
            column.record = &record;
            column.index = i;
            column.slot = slot;
            column.name = record.attr->aaName;
            column.seq = seq;
            column.indexList = seq->indexList;
            column.flags = record.values->flags;
            column.type = seq->dataType;
            column.unit = *record.unitId;
            const int32_t values = seq->count;
            if (!column_type(column.type) || (column.indexList && !sliceable(column.type))) {
                char text[256];
                const char *typeName = DataTypeToName(static_cast<DataType>(column.type));
                std::snprintf(text, sizeof text, "Datatype %s%s of val[%ld].values.u at %s", typeName ? typeName : "?",
                              column.indexList ? " with an index list" : "", static_cast<long>(i), operation);
                VARNEK_REPORT(AO_BAD_PARAMETER, text);
                ok = false;
                continue;
            }
            if (values > 0 && !seq->values && !seq->list) {
                report_column(AO_BAD_PARAMETER, "No values of val[%ld].values.u at %s", i, operation);
                ok = false;
                continue;
            }
            if (column.indexList && !index_list_fits(column.indexList, values)) {
                report_column(AO_BAD_PARAMETER, "Index list of val[%ld] outside its values at %s", i, operation);
                ok = false;
                continue;
            }
            column.valueType =
                column.indexList ? DataTypeToDataTypeSequence(static_cast<DataType>(column.type)) : column.type;
            column.rows = column.indexList ? column.indexList->count : values;
            // No flags mean every value valid; else a flag for every row.
            if (column.flags && column.flags->count > 0 &&
                (column.flags->count < column.rows || !column.flags->stream)) {
                char text[256];
                std::snprintf(text, sizeof text, "val[%ld] has %ld flags for %ld values at %s", static_cast<long>(i),
                              static_cast<long>(column.flags->count), static_cast<long>(column.rows), operation);
                VARNEK_REPORT(AO_BAD_PARAMETER, text);
                ok = false;
                continue;
            }
            // The element's attribute of that name, found without a report
            // (a name the model lacks becomes an instance attribute).
            ObjectList *attributes = AE_ListAttributes(slots[slot].element);
            if (!attributes) {
                // Without the list the column's attribute cannot be told
                // from one the model lacks.
                if (ERR_GetLast() != AO_NO_MEMORY)
                    report_column(AO_NOT_FOUND, "Attributes of the element of val[%ld] at %s", i, operation);
                ok = false;
                continue;
            }
            for (int32_t a = 0; attributes && a < attributes->count && column.position < 0; ++a) {
                auto *attribute = static_cast<ApplAttr *>(attributes->objects[a]);
                const char *name = attribute ? AA_GetName(attribute, TRUE) : nullptr;
                if (name && std::strcmp(name, column.name) == 0) {
                    column.position = a;
                    column.modelType = AA_GetDataType(attribute);
                    column.id = base_is(attribute, "id");
                    column.password = base_is(attribute, "password") && AE_GetBeId(slots[slot].element) == BE_ID_AoUser;
                }
            }
            ObjectListDelete(attributes);
            for (size_t c : slots[slot].columns)
                if (std::strcmp(columns[c].name, column.name) == 0)
                    column.firstOfName = false;
            slots[slot].columns.push_back(columns.size());
            columns.push_back(column);
        }
        return ok;
    } catch (const std::bad_alloc &) {
        VARNEK_REPORT(AO_NO_MEMORY, operation);
        return false;
    }
}

bool Columns::attach(AttachSet &set, Environment *environment) const noexcept
{
    for (const Slot &slot : slots)
        if (!set.add(slot.element, true))
            return false;
    if (!set.add_units(environment))
        return false;
    set.attach();
    return true;
}

bool Columns::granted(const Group &group, uint32_t rights) const noexcept
{
    if (!group.ok())
        return false;
    if (!group.get())
        return true;
    for (const Slot &slot : slots)
        if (!UG_CheckApplElem(group.get(), slot.element, rights))
            return false;
    return true;
}

bool Columns::rows_held(const std::vector<size_t> &list, int32_t rows, const char *operation) const noexcept
{
    bool ok = true;
    for (size_t c : list) {
        const ValueColumn &column = columns[c];
        if (column.rows >= rows)
            continue;
        char text[256];
        std::snprintf(text, sizeof text, "val[%ld] has %ld rows, %ld needed at %s", static_cast<long>(column.index),
                      static_cast<long>(column.rows), static_cast<long>(rows), operation);
        VARNEK_REPORT(AO_BAD_PARAMETER, text);
        ok = false;
    }
    return ok;
}

// ---- one row --------------------------------------------------------------------------

namespace {

// Bytes of one value of a column whose values lie in one flat array, as the
// value structure keeps them; 0 for the other types (texts, byte strings,
// blobs, external references), which it hands out in their own ways.
size_t flat_value_size(int32_t type) noexcept
{
    switch (type) {
    case DT_BOOLEAN:
    case DT_BYTE: return 1;
    case DT_SHORT: return 2;
    case DT_FLOAT:
    case DT_LONG:
    case DT_ENUM: return 4;
    case DT_DOUBLE:
    case DT_LONGLONG: return 8;
    case DT_COMPLEX: return sizeof(T_COMPLEX);
    case DT_DCOMPLEX: return sizeof(T_DCOMPLEX);
    default: return 0;
    }
}

}  // namespace

FlatColumn flat_column(const ValueColumn &column) noexcept
{
    const TS_UnionSeq *seq = column.seq;
    if (column.indexList || !seq || seq->indexList || !seq->values)
        return {};
    const size_t size = flat_value_size(seq->dataType);
    return size ? FlatColumn{static_cast<const unsigned char *>(seq->values), size, seq->count} : FlatColumn{};
}

RowReader::~RowReader() { std::free(scratch_); }

bool RowReader::read(const ValueColumn &column, int32_t row, const void *&value, int32_t &count) noexcept
{
    if (scratch_) {
        std::free(scratch_);
        scratch_ = nullptr;
    }
    value = nullptr;
    count = 1;
    // A row of a flat array without an index list is its place in the
    // array: the value TS_UnionSeq_GetArrayElement gives, read without the
    // call.  Everything else, and a row outside the values, takes the call
    // (texts by its bookmark, and its reports).
    const TS_UnionSeq *seq = column.seq;
    if (!column.indexList && !seq->indexList && seq->values && row >= 0 && row < seq->count) {
        if (const size_t size = flat_value_size(seq->dataType)) {
            value = static_cast<const unsigned char *>(seq->values) + static_cast<size_t>(row) * size;
            return true;
        }
    }
    // The next text of a packed text array read in order: it begins past
    // the end of the one before, within the array's count.  It is the text
    // the call would find, and the array is the one it was found in.
    const bool texts = !column.indexList && !seq->indexList && (seq->dataType == DT_STRING || seq->dataType == DT_DATE);
    TextMark &mark = marks_[static_cast<size_t>(column.index) % kTextMarks];
    if (texts && mark.seq == seq && mark.text && mark.values == seq->values && !seq->list && mark.count == seq->count &&
        row == mark.row + 1 && row < seq->count) {
        mark.text += std::strlen(mark.text) + 1;
        mark.row = row;
        value = mark.text;
        return true;
    }
    // A text of a sequence still in its list form (the form the setter
    // leaves) is the list's entry: the text the call would find once it has
    // packed the list, read where it is.  An entry of none takes the call.
    if (texts && !seq->values && seq->list && row >= 0 && row < seq->count) {
        const auto *list = static_cast<const StringList *>(seq->list);
        if (list->stream && row < list->count && list->stream[row]) {
            value = list->stream[row];
            return true;
        }
    }
    if (column.indexList) {
        const int32_t start = column.indexList->stream[row];
        const int32_t end =
            row + 1 < column.indexList->count ? column.indexList->stream[row + 1] : TS_UnionSeq_GetLength(column.seq);
        count = end - start;
        if (count == 0)
            return true;
    }
    void *element = TS_UnionSeq_GetArrayElement(column.seq, row);
    if (!element) {
        if (!ERR_isError(ERR_GetLast()))
            report_column(AO_BAD_PARAMETER, "No values of val[%ld].values.u at %s", column.index,
                          "ApplElemAccess bulk change");
        return false;
    }
    // A byte string comes as a record of its own.
    if (column.type == DT_BYTESTR)
        scratch_ = element;
    // A text of the packed array is where the next row's search starts.
    if (texts && seq->values && !seq->list)
        mark = TextMark{seq, seq->values, seq->count, row, static_cast<const char *>(element)};
    value = element;
    return true;
}

bool type_fits(InstAttr *attribute, const char *name, int32_t type, int32_t shown) noexcept
{
    const DataType own = IA_GetDataType(attribute);
    if (own == DT_UNKNOWN)
        return IA_SetDataType(attribute, static_cast<DataType>(type)) != FALSE;
    if (own == type)
        return true;
    char text[600];
    std::snprintf(text, sizeof text, "Datatype of value for attribute %s, attribute datatype = %s value datatype = %s",
                  name, DataTypeToName(own), DataTypeToName(static_cast<DataType>(shown)));
    VARNEK_REPORT(AOP_DT_MISMATCH, text);
    return false;
}

bool set_row_value(InstAttr *attribute, const ValueColumn &column, RowReader &reader, int32_t row, uint16_t flag,
                   UserGroup *group, Service *service) noexcept
{
    const void *value = nullptr;
    int32_t count = 1;
    if (!reader.read(column, row, value, count))
        return false;
    if (column.indexList && !IA_SetLength(attribute, count))
        return false;
    // A password is kept as the session's password change keeps it.
    char *password = nullptr;
    if (column.password && column.type == DT_STRING && value && varnek::password_attribute(attribute)) {
        password = varnek::stored_password(service, static_cast<const char *>(value));
        if (!password)
            return false;
        value = password;
    }
    const bool set =
        IA_SetValueInUnitCheckFlag(attribute, value, column.unit, flag, group) && IA_SetModified(attribute, TRUE);
    if (password) {
        explicit_bzero(password, std::strlen(password));
        std::free(password);
    }
    return set;
}

InstAttr *add_instance_attribute(InstElem *instance, const ValueColumn &column) noexcept
{
    InstAttr *attribute = IA_Create(column.name, nullptr);
    if (!attribute)
        return nullptr;
    if (!IE_AddAttribute(instance, attribute, TRUE) ||
        !IA_SetDataType(attribute, static_cast<DataType>(column.valueType)) ||
        ((column.unit.low || column.unit.high) && !IA_SetUnitId(attribute, column.unit))) {
        InstElem *owner = IA_GetInstElem(attribute);
        if (owner) {
            IE_RemoveAttribute(owner, attribute);
            releaseRef(owner);
        }
        releaseRef(attribute);
        return nullptr;
    }
    return attribute;
}

}  // namespace varnek::bulk

// ---- removal --------------------------------------------------------------------------

namespace {

uint64_t whole(const T_LONGLONG &id) noexcept { return (static_cast<uint64_t>(id.high) << 32) | id.low; }

// The instance of that id, with a reference; none for an id that names no
// instance.  False when the lookup failed for want of memory.
bool instance_by_id(ApplElem *element, T_LONGLONG id, InstElem *&instance) noexcept
{
    instance = AE_GetInstElemById(element, id);
    return instance || ERR_GetLast() != AO_NO_MEMORY;
}

bool remove_instances(ApplElemAccess *access, const T_LONGLONG *aid, const LongLongStream *instIds) noexcept
{
    using namespace varnek::bulk;
    constexpr const char *kName = "ApplElemAccess_DeleteInstances";
    Transaction transaction(access->session);
    bool ok = transaction.open();
    varnek::AttachSet set;
    ApplElem *element = nullptr;
    if (ok) {
        if (!access->environment) {
            VARNEK_REPORT(AO_NO_ENVIRONMENT, "ApplElemAccess");
            ok = false;
        } else {
            element = ENV_GetApplElemById(access->environment, static_cast<int32_t>(aid->low));
            ok = element && set.add(element, true);
            set.attach();
        }
    }
    Group group(ok ? access->session : nullptr);  // loaded only when it will be asked
    ok = ok && group.ok() && (!group.get() || UG_CheckApplElem(group.get(), element, kUpdate));
    if (ok && instIds->count > 0 && !instIds->stream) {
        VARNEK_REPORT(AO_BAD_PARAMETER, "No instIds defined at ApplElemAccess_DeleteInstances");
        ok = false;
    }
    try {
        // An id named twice is removed once: the second look would load
        // the stored row again.
        std::unordered_set<uint64_t> removed;
        for (int32_t i = 0; ok && i < instIds->count; ++i) {
            const T_LONGLONG id = instIds->stream[i];
            if (!removed.insert(whole(id)).second)
                continue;
            InstElem *instance = nullptr;
            ok = instance_by_id(element, id, instance);
            if (!instance)
                continue;
            ok = (!group.get() || UG_CheckInstElem(group.get(), instance, kDelete)) &&
                 AoSession_LogTransaction(access->session, nullptr, instance, TRANSACTION_REMOVED) &&
                 AE_RemoveInstElem(element, instance);
            releaseRef(instance);
        }
    } catch (const std::bad_alloc &) {
        VARNEK_REPORT(AO_NO_MEMORY, kName);
        ok = false;
    }
    if (element)
        releaseRef(element);
    return transaction.close(ok);
}

}  // namespace

extern "C" {

VARNEK_API ivbool ApplElemAccess_DeleteInstances(ApplElemAccess *access, const T_LONGLONG *aid,
                                                 const LongLongStream *instIds) noexcept
{
    varnek::ApiCall call;
    constexpr const char *kName = "ApplElemAccess_DeleteInstances";
    varnek::trace_entry(kName, varnek::print_as<ApplElemAccess_Print>, access);
    VARNEK_CHECK(ApplElemAccesses, access, FALSE);
    if (varnek::traced(5)) {
        IVREL_Debug("aid: \n", 0);
        if (aid)
            IVREL_Debug("%" PRIu64 "\n", 0, whole(*aid));
        IVREL_Debug("instIds: \n", 0);
        LongLongStreamPrint(instIds);
    }
    bool ok = true;
    if (!aid) {
        VARNEK_REPORT(AO_BAD_PARAMETER, "No aid defined at ApplElemAccess_DeleteInstances");
        ok = false;
    }
    if (!instIds) {
        VARNEK_REPORT(AO_BAD_PARAMETER, "No instIds defined at ApplElemAccess_DeleteInstances");
        ok = false;
    }
    ok = ok && remove_instances(access, aid, instIds);
    if (!ok)
        VARNEK_EVENT();
    varnek::trace_return(kName, ok ? 1 : 0);
    return ok ? TRUE : FALSE;
}

}  // extern "C"
