// NameValueUnitIdIterator: hands out the elements of a kernel Sequence, each
// as a NameValueUnitId of one attribute name and unit id.  The entries own
// copies of what they hold, so that they outlive the iterator and the
// Sequence; the Sequence remembers where its last element was found, so that
// reading its packed texts one after another costs no more than one walk.
#include <cstdlib>
#include <cstring>

#include "internal/name_values.h"
#include "internal/rest_rows.h"
#include "ivrel_datatypes.h"
#include "ivrel_string.h"
#include "ivrel_trace.h"
#include "varnek_name_iterator.h"
#include "varnek_ts_union.h"

namespace {

void free_data(NameValueUnitIdIterator *it) noexcept
{
    std::free(it->name);
    it->name = nullptr;
    releaseRef(it->sequence);
    it->sequence = nullptr;
    varnek::rest_rows_release(it->rest);
    it->rest = nullptr;
}

// The rows of a pending rest, read now (once for all the columns of its
// result); false after a report, the iterator then still pending.
bool read_pending(NameValueUnitIdIterator *it) noexcept
{
    if (!it->rest)
        return true;
    Sequence *rows = varnek::rest_rows_column(it->rest, it->restColumn);
    if (!rows)
        return false;
    releaseRef(it->sequence);
    it->sequence = rows;
    varnek::rest_rows_release(it->rest);
    it->rest = nullptr;
    return true;
}

struct NameValueUnitIdIteratorKind {
    using Record = NameValueUnitIdIterator;
    using Operations = ivrel::Operations<NameValueUnitIdIterator_Copy, NameValueUnitIdIterator_Delete,
                                         NameValueUnitIdIterator_Print, NameValueUnitIdIterator_IncreaseRef>;
    static constexpr uint32_t type = OBJ_API_NAMEVALUEUNITIDITERATOR;
    static constexpr const char *shortWord = "NameValueUnitIdIterator";
    static constexpr const char *missing = "NameValueUnitIdIterator";
    static void teardown(NameValueUnitIdIterator *it) noexcept
    {
        it->deleting = 1;
        free_data(it);
        varnek::session_mark_release(it->mark);
        it->mark = nullptr;
    }
};
using NameValueUnitIdIterators = ivrel::Kind<NameValueUnitIdIteratorKind>;

constexpr ivrel::KindOps kNameValueUnitIdIteratorOps{.type = OBJ_API_NAMEVALUEUNITIDITERATOR};
IVREL_REGISTER_KIND(kNameValueUnitIdIteratorOps)

using varnek::Pace;

void trace_entry(const char *routine, Pace pace, NameValueUnitIdIterator *it) noexcept
{
    varnek::trace_entry(routine, pace, it->header.print, it);
}

// A copy of `size` bytes (none for a size below 1); false when memory runs
// out.
bool copy_bytes(const void *from, int64_t size, void *&to) noexcept
{
    to = nullptr;
    if (!from || size < 1)
        return true;
    to = std::malloc(static_cast<size_t>(size));
    if (!to)
        return false;
    std::memcpy(to, from, static_cast<size_t>(size));
    return true;
}

// Makes the union own copies of the texts, bytes and blob parts it took from
// the Sequence's storage (numbers it holds by value already).  A type whose
// value the union would only point to, and that is not copied here, loses
// its value.  False when memory runs out (the union then still borrows and
// is deleted by the caller).
bool own_value(TS_Union *u) noexcept
{
    TS_UnionValue &value = u->value;
    switch (u->dataType) {
    case DT_SHORT:
    case DT_FLOAT:
    case DT_BOOLEAN:
    case DT_BYTE:
    case DT_LONG:
    case DT_ID:
    case DT_ENUM:
    case DT_DOUBLE:
    case DT_LONGLONG:
    case DT_COMPLEX:
    case DT_DCOMPLEX: return true;
    case DT_STRING:
    case DT_DATE: {
        if (!value.stringVal)
            return true;
        char *copy = strclone(value.stringVal);
        if (!copy)
            return false;
        value.stringVal = copy;
        break;
    }
    case DT_EXTERNALREFERENCE: {
        void *copy = nullptr;
        if (!copy_bytes(value.stringSeq, StringSequenceCountToSize(value.stringSeq, 3), copy))
            return false;
        value.stringSeq = static_cast<char *>(copy);
        break;
    }
    case DT_BYTESTR: {
        void *copy = nullptr;
        if (!copy_bytes(value.bytestrVal.stream, value.bytestrVal.length, copy))
            return false;
        value.bytestrVal.stream = static_cast<unsigned char *>(copy);
        if (!copy)
            value.bytestrVal.length = 0;
        break;
    }
    case DT_BLOB: {
        BlobRecord &blob = value.blobVal;
        char *header = blob.header ? strclone(blob.header) : nullptr;
        void *bytes = nullptr;
        if ((blob.header && !header) || !copy_bytes(blob.values, blob.valueLength, bytes)) {
            std::free(header);
            return false;
        }
        blob.header = header;
        blob.values = static_cast<unsigned char *>(bytes);
        if (!bytes)
            blob.valueLength = 0;
        break;
    }
    default:
        value.block = nullptr;
        u->length = 0;
        return true;
    }
    u->ownsData = 1;
    return true;
}

// The entry of the element at the index: a value of the Sequence's type,
// length 1 and all four value flags, that owns what it holds.  NULL when
// memory runs out (reported).
NameValueUnitId *make_entry(NameValueUnitIdIterator *it, DataType type, int32_t index) noexcept
{
    void *element = SEQ_GetElement(it->sequence, index);
    NameValueUnitId *entry = NameValueUnitId_CreateComplete(it->name, &it->unitId, type, 1, element, 15);
    if (type == DT_BYTESTR || type == DT_BLOB)
        std::free(element);  // a record that points into the Sequence; the entry took its fields
    if (!entry) {
        IVREL_EVENT();
        return nullptr;
    }
    TS_Union *u = TS_Value_GetUnion(entry->value);
    const bool owned = !u || own_value(u);
    TS_Union_Delete(u);
    if (!owned) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        NameValueUnitId_Delete(entry);
        return nullptr;
    }
    return entry;
}

}  // namespace

extern "C" {

// The header's copy: a full copy that goes on at the same position, with a
// Sequence of its own.
NameValueUnitIdIterator *NameValueUnitIdIterator_Copy(NameValueUnitIdIterator *it) noexcept
{
    IVREL_CHECK_KIND(NameValueUnitIdIterators, it, nullptr);
    if (!read_pending(it))
        return nullptr;
    NameValueUnitIdIterator *copy = NameValueUnitIdIterators::create();
    if (!copy) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return nullptr;
    }
    copy->mark = it->mark;
    varnek::session_mark_hold(copy->mark);
    copy->name = strclone(it->name);
    copy->unitId = it->unitId;
    copy->position = it->position;
    copy->sequence = SEQ_Copy(it->sequence);  // reports a missing Sequence
    if (!copy->name || (it->sequence && !copy->sequence)) {
        IVREL_EVENT();
        NameValueUnitIdIterators::destroy(copy);
        return nullptr;
    }
    return copy;
}

// The header's print.
ivbool NameValueUnitIdIterator_Print(NameValueUnitIdIterator *it) noexcept
{
    if (!varnek::print_check_object(it, OBJ_API_NAMEVALUEUNITIDITERATOR, "NameValueUnitIdIterator",
                                    "No object expect NameValueUnitIdIterator.\n", false))
        return FALSE;
    IVREL_Debug("NameValueUnitIdIterator (%p)\n", 0, static_cast<void *>(it));
    return TRUE;
}

VARNEK_API NameValueUnitIdIterator *NameValueUnitIdIterator_Create(const char *attributeName, Sequence *sequence,
                                                                   const T_LONGLONG *unitId) noexcept
{
    NameValueUnitIdIterator *it = NameValueUnitIdIterators::create();
    char *name = it ? strclone(attributeName) : nullptr;
    if (!name) {
        if (it)
            NameValueUnitIdIterators::destroy(it);
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return nullptr;
    }
    it->name = name;
    if (unitId)
        it->unitId = *unitId;
    increaseRef(sequence);
    it->sequence = sequence;
    it->mark = varnek::call_session_mark();
    varnek::session_mark_hold(it->mark);
    return it;
}

VARNEK_API int32_t NameValueUnitIdIterator_GetCount(NameValueUnitIdIterator *it) noexcept
{
    IVREL_CHECK_KIND(NameValueUnitIdIterators, it, 0);
    if (varnek::refuse_closed(it, varnek::kUnframed))
        return 0;
    trace_entry("NameValueUnitIdIterator_GetCount", Pace::Quick, it);
    const int32_t count = read_pending(it) && it->sequence ? SEQ_GetCount(it->sequence) : 0;
    if (varnek::traces_result(Pace::Quick))
        IVREL_Debug("Return NameValueUnitIdIterator_GetCount(): %ld\n", 0, static_cast<long>(count));
    return count;
}

VARNEK_API NameValueUnitId *NameValueUnitIdIterator_NextOne(NameValueUnitIdIterator *it) noexcept
{
    IVREL_CHECK_KIND(NameValueUnitIdIterators, it, nullptr);
    if (varnek::refuse_closed(it, varnek::kUnframed))
        return nullptr;
    trace_entry("NameValueUnitIdIterator_NextOne", Pace::Next, it);
    NameValueUnitId *entry = nullptr;
    // Asked also without a Sequence, whose absence the kernel reports.
    const int32_t count = read_pending(it) ? SEQ_GetCount(it->sequence) : 0;
    if (it->position < count) {
        entry = make_entry(it, SEQ_GetDataType(it->sequence), it->position);
        if (entry)
            ++it->position;
    }
    if (varnek::traces_result(Pace::Next)) {
        IVREL_Debug("Return NameValueUnitIdIterator_NextOne(): \n", 0);
        NameValueUnitId_Print(entry);
    }
    return entry;
}

VARNEK_API ObjectList *NameValueUnitIdIterator_NextN(NameValueUnitIdIterator *it, int32_t n) noexcept
{
    IVREL_CHECK_KIND(NameValueUnitIdIterators, it, nullptr);
    if (varnek::refuse_closed(it, varnek::kUnframed))
        return nullptr;
    trace_entry("NameValueUnitIdIterator_NextN", Pace::Next, it);
    if (!read_pending(it))
        return nullptr;
    const int32_t take = varnek::clipped(it->position, SEQ_GetCount(it->sequence), n);
    ObjectList *entries = take >= 1 ? ObjectListCreate(take) : varnek::empty_object_list();
    if (!entries)
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
    const DataType type = take >= 1 ? SEQ_GetDataType(it->sequence) : DT_UNKNOWN;
    for (int32_t k = 0; entries && k < take; ++k) {
        entries->objects[k] = make_entry(it, type, it->position + k);
        if (!entries->objects[k]) {
            ObjectListDelete(entries);
            entries = nullptr;
        }
    }
    if (entries && take >= 1)
        it->position += take;
    if (varnek::traces_result(Pace::Next)) {
        IVREL_Debug("Return NameValueUnitIdIterator_NextN(): \n", 0);
        ObjectListPrint(entries);
    }
    return entries;
}

VARNEK_API ivbool NameValueUnitIdIterator_Reset(NameValueUnitIdIterator *it) noexcept
{
    IVREL_CHECK_KIND(NameValueUnitIdIterators, it, FALSE);
    if (varnek::refuse_closed(it, varnek::kUnframed))
        return FALSE;
    trace_entry("NameValueUnitIdIterator_Reset", Pace::Quick, it);
    it->position = 0;
    if (varnek::traces_result(Pace::Quick))
        IVREL_Debug("Return NameValueUnitIdIterator_Reset(): %d\n", 0, TRUE);
    return TRUE;
}

VARNEK_API ivbool NameValueUnitIdIterator_Destroy(NameValueUnitIdIterator *it) noexcept
{
    IVREL_CHECK_KIND(NameValueUnitIdIterators, it, FALSE);
    trace_entry("NameValueUnitIdIterator_Destroy", Pace::Quick, it);
    free_data(it);
    if (varnek::traces_result(Pace::Quick))
        IVREL_Debug("Return NameValueUnitIdIterator_Destroy(): %d\n", 0, TRUE);
    return TRUE;
}

VARNEK_API ivbool NameValueUnitIdIterator_Delete(NameValueUnitIdIterator *it) noexcept
{
    IVREL_CHECK_KIND(NameValueUnitIdIterators, it, FALSE);
    if (it->deleting)
        return TRUE;
    return NameValueUnitIdIterators::release(it);
}

VARNEK_API ivbool NameValueUnitIdIterator_IncreaseRef(NameValueUnitIdIterator *it) noexcept
{
    IVREL_CHECK_KIND(NameValueUnitIdIterators, it, FALSE);
    NameValueUnitIdIterators::increase(it);
    return TRUE;
}

}  // extern "C"

NameValueUnitIdIterator *varnek::pending_rest_iterator(const char *attributeName, const T_LONGLONG *unitId,
                                                       RestRows *rows, int32_t column) noexcept
{
    NameValueUnitIdIterator *it = NameValueUnitIdIterator_Create(attributeName, nullptr, unitId);
    if (it) {
        rest_rows_hold(rows);
        it->rest = rows;
        it->restColumn = column;
    }
    return it;
}
