// ElemResultSetExtSeqIterator: holds the rest of the rows of an extended
// query's result in the kernel Selection that evaluated the query: its life
// and header operations, and the portions of rows it hands out, grouped by
// the element each column belongs to.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "internal/frame.h"
#include "internal/name_values.h"
#include "internal/result_iterator.h"
#include "ivrel_sequence.h"
#include "ivrel_trace.h"

namespace {

// Pages through the rows of an evaluated Selection, which stores its result column by column.
// Creation takes a reference on the Selection and reads the row and column counts once; position
// then marks the first row not yet handed out. NextN clips the request to the rows left, and
// portion_of walks the columns, finding or adding the group of each column's element and appending
// a record built by column_of from values and flags. Position moves only when the whole portion
// was built. Destroy gives up the Selection early while the iterator itself lives on until its
// last reference goes.
struct ElemResultSetExtSeqIteratorKind {
    using Record = ElemResultSetExtSeqIterator;
    using Operations = ivrel::Operations<ElemResultSetExtSeqIterator_Copy, ElemResultSetExtSeqIterator_Delete,
                                         ElemResultSetExtSeqIterator_Print, ElemResultSetExtSeqIterator_IncreaseRef>;
    static constexpr uint32_t type = OBJ_API_ELEMRESULTSETEXTSEQITERATOR;
    static constexpr const char *shortWord = "ElemResultSetExtSeqIterator";
    static constexpr const char *missing = "ElemResultSetExtSeqIterator";
    static void teardown(ElemResultSetExtSeqIterator *it) noexcept
    {
        // Set before the Selection is given up, so that a Delete reaching this iterator during
        // teardown returns at once instead of releasing it again.
        it->deleting = 1;
        if (it->selection)
            SEL_Delete(it->selection);
        it->selection = nullptr;
        // Pairs with the session_mark_hold in ElemResultSetExtSeqIterator_Create.
        varnek::session_mark_release(it->mark);
        it->mark = nullptr;
    }
};
using ElemResultSetExtSeqIterators = ivrel::Kind<ElemResultSetExtSeqIteratorKind>;

constexpr ivrel::KindOps kElemResultSetExtSeqIteratorOps{.type = OBJ_API_ELEMRESULTSETEXTSEQITERATOR};
IVREL_REGISTER_KIND(kElemResultSetExtSeqIteratorOps)

}  // namespace

extern "C" {

ElemResultSetExtSeqIterator *ElemResultSetExtSeqIterator_Copy(ElemResultSetExtSeqIterator *it) noexcept
{
    IVREL_CHECK_KIND(ElemResultSetExtSeqIterators, it, nullptr);
    ElemResultSetExtSeqIterator *copy = ElemResultSetExtSeqIterators::create();
    if (!copy) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return nullptr;
    }
    VARNEK_REPORT(AO_NOT_IMPLEMENTED, "Copy ElemResultSetExtSeq iterator");
    return copy;
}

ivbool ElemResultSetExtSeqIterator_Print(ElemResultSetExtSeqIterator *it) noexcept
{
    if (!varnek::print_check_object(it, OBJ_API_ELEMRESULTSETEXTSEQITERATOR, "ElemResultSetExtSeqIterator",
                                    "No object expect ElemResultSetExtSeqIterator.\n", false))
        return FALSE;
    // noValues is the number of rows, noAttr the number of columns and next the row at which the
    // following portion starts.
    IVREL_Debug("ElemResultSetExtSeqIterator: noValues %ld  noAttr %ld next %ld (%p)\n", 0, static_cast<long>(it->rows),
                static_cast<long>(it->columns), static_cast<long>(it->position), static_cast<void *>(it));
    return TRUE;
}

// The iterator takes its own reference on the selection, so the caller keeps the one it has. start
// is the first row to hand out and is stored unchecked: at or beyond the row count, NextN finds
// nothing left. With 10 rows and start 4, NextN(20) gives rows 4 to 9. Without a selection the
// iterator is still created, but yields no portions.
VARNEK_API ElemResultSetExtSeqIterator *ElemResultSetExtSeqIterator_Create(Selection *selection, int32_t start) noexcept
{
    ElemResultSetExtSeqIterator *it = ElemResultSetExtSeqIterators::create();
    if (!it) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return nullptr;
    }
    it->mark = varnek::call_session_mark();
    varnek::session_mark_hold(it->mark);
    if (selection) {
        SEL_IncreaseRef(selection);
        it->selection = selection;
        it->columns = SEL_GetSelectAttrValueCount(selection);
        if (it->columns > 0) {
            // The first column alone sets the count. The others are not compared with it here;
            // fill_values tests the length of each column when its rows are read.
            const SelectAttrValue *first = SEL_GetSelectAttrValue(selection, 0);
            void *values = first ? first->values : nullptr;
            // The object header is tested before the cast, since only a Sequence can be asked for
            // its count this way.
            if (values && static_cast<const ObjectHeader *>(values)->ObjType == OBJ_SEQUENCE)
                it->rows = SEQ_GetCount(static_cast<Sequence *>(values));
        }
    }
    it->position = start;
    return it;
}

VARNEK_API ivbool ElemResultSetExtSeqIterator_Delete(ElemResultSetExtSeqIterator *it) noexcept
{
    IVREL_CHECK_KIND(ElemResultSetExtSeqIterators, it, FALSE);
    // During teardown the reference is already gone, so a nested call reports success and changes
    // nothing.
    if (it->deleting)
        return TRUE;
    return ElemResultSetExtSeqIterators::release(it);
}

VARNEK_API ivbool ElemResultSetExtSeqIterator_IncreaseRef(ElemResultSetExtSeqIterator *it) noexcept
{
    IVREL_CHECK_KIND(ElemResultSetExtSeqIterators, it, FALSE);
    ElemResultSetExtSeqIterators::increase(it);
    return TRUE;
}

}  // extern "C"

namespace {

constexpr const char *kNextN = "ElemResultSetExtSeqIterator_NextN";
constexpr int16_t kAllFlags = 15;

void report(uint32_t code, const char *text) noexcept { VARNEK_REPORT(code, text); }

// The group of the element in the portion, appended when it has none yet;
// none after AO_NO_MEMORY.
ElemResultSetExt *group_of(ElemResultSetExtSequence *portion, T_LONGLONG element, int32_t room) noexcept
{
    for (int32_t g = 0; g < portion->count; ++g) {
        ElemResultSetExt &group = portion->sequence[g];
        if (group.aid && group.aid->low == element.low)
            return &group;
    }
    // The slot at count exists because the portion was created with one slot per column, and a
    // column adds at most one group.
    ElemResultSetExt &group = portion->sequence[portion->count];
    group.aid = static_cast<T_LONGLONG *>(std::malloc(sizeof(T_LONGLONG)));
    group.values = ObjectListCreate(room);
    // Both allocations are tested together, so either one may be missing here. The fields are
    // cleared after freeing because portion_of deletes the whole portion next and must not meet
    // stale pointers.
    if (!group.aid || !group.values) {
        std::free(group.aid);
        group.aid = nullptr;
        ObjectListDelete(group.values);
        group.values = nullptr;
        report(AO_NO_MEMORY, kNextN);
        return nullptr;
    }
    *group.aid = element;
    // From here count means the entries filled, not the room; portion_of raises it with each
    // record it appends.
    group.values->count = 0;
    // Raised last, so that a counted group has both its aid and its list.
    ++portion->count;
    return &group;
}

// Names are compared exactly, case included. A null name matches nothing, so several columns
// without a name are all kept, each under the empty name that column_of gives it.
bool holds_name(const ElemResultSetExt &group, const char *name) noexcept
{
    for (int32_t k = 0; k < group.values->count; ++k) {
        const char *own = NameValueSeqUnitId_GetName(static_cast<NameValueSeqUnitId *>(group.values->objects[k]));
        if (own && name && std::strcmp(own, name) == 0)
            return true;
    }
    return false;
}

// A copy of size bytes, for a union sequence to take over; none after
// AO_NO_MEMORY.
void *copy_of(const void *from, int32_t size, bool &ok) noexcept
{
    // A null result is also the answer for size 0, so callers must judge failure by ok and not by
    // the pointer.
    ok = true;
    if (size <= 0)
        return nullptr;
    void *copy = std::malloc(static_cast<size_t>(size));
    if (!copy) {
        report(AO_NO_MEMORY, kNextN);
        ok = false;
        return nullptr;
    }
    std::memcpy(copy, from, static_cast<size_t>(size));
    return copy;
}

void out_of_range(const char *name, int32_t has, int32_t needs) noexcept
{
    char text[300];
    std::snprintf(text, sizeof text, "Result column %s holds %ld rows, %ld asked for", name ? name : "",
                  static_cast<long>(has), static_cast<long>(needs));
    report(AO_OUT_OF_RANGE, text);
}

// Fills the union sequence with rows position to position + n - 1 of the
// column.  False after a report; the column is never read past its end.
bool fill_values(const SelectAttrValue *column, int32_t position, int32_t n, TS_UnionSeq *u) noexcept
{
    Sequence *values = column->values;
    const int32_t stored = SEQ_GetCount(values);
    // Set ahead of the branches, so that rows without any values still carry the column's data
    // type.
    if (!TS_UnionSeq_SetDataType(u, column->dataType))
        return false;
    const LongStream *index = SEQ_GetIndexList(values);
    // Without an index list each row holds exactly one value, and row numbers address the values
    // directly.
    if (!index) {
        if (stored < position + n) {
            out_of_range(column->name, stored, position + n);
            return false;
        }
        int32_t size = 0;
        const void *first = SEQ_GetValueRange(values, position, position + n - 1, &size);
        bool ok = first != nullptr;
        void *copy = ok ? copy_of(first, size, ok) : nullptr;
        // The copy belongs to the union only once SetArray succeeds; until then it has to be freed
        // here.
        if (ok && !TS_UnionSeq_SetArray(u, copy, n)) {
            std::free(copy);
            ok = false;
        }
        return ok;
    }
    const int32_t idxCount = index->count;
    if (position >= idxCount) {
        char text[120];
        std::snprintf(text, sizeof text, "next %ld out of list of index %ld for sequences", static_cast<long>(position),
                      static_cast<long>(idxCount));
        report(AO_OUT_OF_RANGE, text);
        return false;
    }
    if (idxCount < position + n) {
        out_of_range(column->name, idxCount, position + n);
        return false;
    }
    // Row k begins at stream[k] and ends where the next row begins; the last row ends at the
    // stored count. With stream 0, 2, 2, 5 and 7 stored values, position 1 and n 2 give start 2
    // and end 5: row 1 is empty and row 2 holds values 2 to 4. Position 2 and n 2 reach the last
    // row, so end is 7.
    const int32_t start = index->stream[position];
    const int32_t end = position + n < idxCount ? index->stream[position + n] : stored;
    // The offsets come from the index list and are tested against the stored values before they
    // serve as a range.
    if (start < 0 || end > stored) {
        out_of_range(column->name, stored, std::max(end, start));
        return false;
    }
    // None of the rows has a value. The range call below would get a last value before its first,
    // so only an index list is set and no array.
    if (end <= start) {
        LongStream *one = LongStreamCreate(1);
        if (!one) {
            report(AO_NO_MEMORY, kNextN);
            return false;
        }
        one->stream[0] = 0;
        const bool ok = TS_UnionSeq_SetIndexList(u, one) != 0;
        LongStreamDelete(one);
        return ok;
    }
    int32_t size = 0;
    const void *first = SEQ_GetValueRange(values, start, end - 1, &size);
    bool ok = first != nullptr;
    void *copy = ok ? copy_of(first, size, ok) : nullptr;
    const int32_t type = column->dataType;
    int32_t count = end - start;
    // These types are stored as several entries per value, and the index counts entries. The count
    // is therefore reduced to whole values: 6 entries make 3 complex numbers or 2 external
    // references. They get no index list of their own.
    const bool flat = type == DT_COMPLEX || type == DT_DCOMPLEX || type == DT_EXTERNALREFERENCE;
    if (type == DT_COMPLEX || type == DT_DCOMPLEX)
        count /= 2;
    else if (type == DT_EXTERNALREFERENCE)
        count /= 3;
    if (ok && !TS_UnionSeq_SetArray(u, copy, count)) {
        std::free(copy);
        ok = false;
    }
    if (ok && !flat) {
        LongStream *rows = LongStreamCreate(n);
        if (!rows) {
            report(AO_NO_MEMORY, kNextN);
            // The union already owns the copy here, so there is nothing to free; column_of deletes
            // the union.
            return false;
        }
        // Offsets are rebased to the copied range, whose first value is now number 0. In the
        // example above, stream entries 2 and 2 less start 2 become 0 and 0.
        for (int32_t k = 0; k < n; ++k)
            rows->stream[k] = index->stream[position + k] - start;
        ok = TS_UnionSeq_SetIndexList(u, rows) != 0;
        LongStreamDelete(rows);
    }
    return ok;
}

// The flags of rows position to position + n - 1 (15 for every row of a
// column without flags); an empty stream for n 0.  None after a report.
ShortStream *flags_of(const SelectAttrValue *column, int32_t position, int32_t n) noexcept
{
    // Flags have their own length and are tested separately from the values; a column may have
    // enough of one and too few of the other.
    if (column && column->flags && n > 0 && column->flags->count < position + n) {
        out_of_range(column->name, column->flags->count, position + n);
        return nullptr;
    }
    // For n 0 a stream of one slot is made and its count set to 0, because column_of takes a null
    // stream for a failure.
    ShortStream *flags = ShortStreamCreate(n > 0 ? n : 1);
    if (!flags) {
        report(AO_NO_MEMORY, kNextN);
        return nullptr;
    }
    flags->count = n;
    for (int32_t k = 0; k < n; ++k)
        flags->stream[k] = column->flags ? column->flags->stream[position + k] : kAllFlags;
    return flags;
}

// One column of a portion: rows position to position + n - 1, or with n 0
// the column's name, unit and data type without values.
NameValueSeqUnitId *column_of(const SelectAttrValue *column, int32_t position, int32_t n) noexcept
{
    NameValueSeqUnitId *record = NameValueSeqUnitId_Create();
    // Each object is created only if the one before it was, so a non-null u proves that all three
    // exist.
    TS_ValueSeq *values = record ? TS_ValueSeq_Create() : nullptr;
    TS_UnionSeq *u = values ? TS_UnionSeq_Create() : nullptr;
    const T_LONGLONG unit = SEQ_GetUnitId(column->values);
    bool ok = u && NameValueSeqUnitId_SetName(record, column->name ? column->name : "") &&
              NameValueSeqUnitId_SetUnitId(record, &unit);
    if (ok)
        ok = n > 0 ? fill_values(column, position, n, u) : TS_UnionSeq_SetDataType(u, column->dataType) != 0;
    ShortStream *flags = ok ? flags_of(column, position, n) : nullptr;
    ok = ok && flags && TS_ValueSeq_SetFlags(values, flags) && TS_ValueSeq_SetUnion(values, u) &&
         NameValueSeqUnitId_SetValue(record, values);
    // Both local handles are given up on success and failure alike; only the record leaves this
    // function.
    if (u)
        TS_UnionSeq_Delete(u);
    if (values)
        TS_ValueSeq_Delete(values);
    if (!ok && record) {
        NameValueSeqUnitId_Delete(record);
        record = nullptr;
    }
    return record;
}

// The portion of rows position to position + n - 1 grouped by element (n 0:
// the groups and columns without values).  None after a report: nothing is
// left half built.
ElemResultSetExtSequence *portion_of(ElemResultSetExtSeqIterator *it, int32_t position, int32_t n) noexcept
{
    const int32_t columns = it->columns;
    // Room for one group per column covers the extreme case in which each column belongs to a
    // different element.
    ElemResultSetExtSequence *portion = ElemResultSetExtSequenceCreate(columns);
    if (!portion)
        return nullptr;
    portion->count = 0;
    bool ok = true;
    for (int32_t c = 0; ok && c < columns; ++c) {
        const SelectAttrValue *column = SEL_GetSelectAttrValue(it->selection, c);
        if (!column) {
            ok = false;
            break;
        }
        ElemResultSetExt *group = group_of(portion, column->elemId, columns);
        if (!group) {
            ok = false;
            break;
        }
        // An element's attribute selected twice appears once, with the values of its first column.
        // Columns 5/Name, 7/Name, 5/Id and 5/Name give group 5 with Name and Id, and group 7 with
        // Name.
        if (holds_name(*group, column->name))
            continue;
        NameValueSeqUnitId *record = column_of(column, position, n);
        if (!record) {
            ok = false;
            break;
        }
        // The list was created with room for every column of the result, so the append cannot pass
        // its end.
        group->values->objects[group->values->count++] = record;
    }
    if (!ok) {
        ElemResultSetExtSequenceDelete(portion);
        return nullptr;
    }
    return portion;
}

}  // namespace

ElemResultSetExtSequence *ElemResultSetExtSeqIterator_NextN_I(ElemResultSetExtSeqIterator *it, int32_t n) noexcept
{
    if (!it || !it->selection)
        return nullptr;
    // Clipped by subtraction, because position + n could overflow for a very large n. With 10 rows
    // and position 8, a request for 5 becomes 2.
    if (n >= it->rows - it->position)
        n = it->rows - it->position;
    // Covers the end of the rows as well as a zero or negative request. Nothing is reported, so a
    // null portion alone does not tell the end from a failure.
    if (n < 1)
        return nullptr;
    ElemResultSetExtSequence *portion = portion_of(it, it->position, n);
    // After a failure position stays put, and the next call tries the same rows again.
    if (portion)
        it->position += n;
    return portion;
}

// Counts all rows of the result, including those already handed out, and is 0 once Destroy has
// run.
int32_t ElemResultSetExtSeqIterator_GetCount_I(ElemResultSetExtSeqIterator *it) noexcept { return it ? it->rows : 0; }

ElemResultSetExtSequence *ElemResultSetExtSeqIterator_GetEmptyResult(ElemResultSetExtSeqIterator *it) noexcept
{
    if (!it || !it->selection)
        return nullptr;
    // With n 0 no row is read and position does not move, so this also works after the last row,
    // for a caller that needs the columns only.
    return portion_of(it, it->position, 0);
}

extern "C" {

VARNEK_API int32_t ElemResultSetExtSeqIterator_GetCount(ElemResultSetExtSeqIterator *it) noexcept
{
    constexpr const char *name = "ElemResultSetExtSeqIterator_GetCount";
    varnek::ApiCall call;
    varnek::trace_entry(name, varnek::print_as<ElemResultSetExtSeqIterator_Print>, it);
    VARNEK_CHECK(ElemResultSetExtSeqIterators, it, 0);
    const int32_t count = ElemResultSetExtSeqIterator_GetCount_I(it);
    varnek::trace_return(name, count);
    return count;
}

VARNEK_API ElemResultSetExtSequence *ElemResultSetExtSeqIterator_NextN(ElemResultSetExtSeqIterator *it,
                                                                       int32_t n) noexcept
{
    varnek::ApiCall call;
    if (varnek::traced(7)) {
        IVREL_Debug("ElemResultSetExtSeqIterator_NextN()\n", 0);
        varnek::print_object(it);
    }
    VARNEK_CHECK(ElemResultSetExtSeqIterators, it, nullptr);
    // The portion is built afresh for each call, and the iterator keeps no pointer to it.
    ElemResultSetExtSequence *portion = ElemResultSetExtSeqIterator_NextN_I(it, n);
    if (varnek::traced(7)) {
        IVREL_Debug("Return ElemResultSetExtSeqIterator_NextN(): \n", 0);
        ElemResultSetExtSequencePrint(portion);
    }
    return portion;
}

VARNEK_API ElemResultSetExt *ElemResultSetExtSeqIterator_NextOne(ElemResultSetExtSeqIterator *it) noexcept
{
    varnek::ApiCall call;
    if (varnek::traced(7)) {
        IVREL_Debug("ElemResultSetExtSeqIterator_NextOne()\n", 0);
        varnek::print_object(it);
    }
    VARNEK_CHECK(ElemResultSetExtSeqIterators, it, nullptr);
    if (it->selection)
        report(AO_NOT_IMPLEMENTED, "ElemResultSetExtSeqIterator_NextOne");
    if (varnek::traced(7))
        IVREL_Debug("Return ElemResultSetExtSeqIterator_NextOne(): \n", 0);
    return nullptr;
}

VARNEK_API ivbool ElemResultSetExtSeqIterator_Reset(ElemResultSetExtSeqIterator *it) noexcept
{
    constexpr const char *name = "ElemResultSetExtSeqIterator_Reset";
    varnek::ApiCall call;
    varnek::trace_entry(name, varnek::print_as<ElemResultSetExtSeqIterator_Print>, it);
    VARNEK_CHECK(ElemResultSetExtSeqIterators, it, FALSE);
    // Goes back to row 0, not to the start given at creation: an iterator created with start 4
    // hands out rows 0 to 3 as well after a reset.
    it->position = 0;
    varnek::trace_return(name, TRUE);
    return TRUE;
}

// Gives up the Selection without touching the iterator's own reference count, so the caller still
// has to call Delete. A second call finds no selection and succeeds without doing anything.
VARNEK_API ivbool ElemResultSetExtSeqIterator_Destroy(ElemResultSetExtSeqIterator *it) noexcept
{
    constexpr const char *name = "ElemResultSetExtSeqIterator_Destroy";
    varnek::ApiCall call;
    varnek::trace_entry(name, varnek::print_as<ElemResultSetExtSeqIterator_Print>, it);
    IVREL_CHECK_KIND(ElemResultSetExtSeqIterators, it, FALSE);
    if (!it->deleting && it->selection) {
        Selection *selection = it->selection;
        // Detached before SEL_Delete, so the iterator never points at a Selection it has given up,
        // and teardown does not release it a second time.
        it->selection = nullptr;
        it->rows = 0;
        it->columns = 0;
        it->position = 0;
        SEL_Delete(selection);
    }
    varnek::trace_return(name, TRUE);
    return TRUE;
}

}  // extern "C"
