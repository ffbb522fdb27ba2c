// The answer of an instance query: AttrResultSet and ElemResultSet of the
// plain query, ElemResultSetExt and ResultSetExt of the extended one, and
// their sequences.  The rest iterators follow two rules: an AttrResultSet's
// iterator belongs to whoever took the result over and is never released
// here; a ResultSetExt's iterator is released with the record.
#include <cstdlib>

#include "internal/name_values.h"
#include "internal/ods_records.h"
#include "internal/result_iterator.h"
#include "ivrel_object.h"
#include "ivrel_trace.h"
#include "varnek_query_records.h"

using varnek::records::new_record;
using varnek::records::word;

namespace {

// One template serves the create functions of all four record types; null comes back after the
// report when memory runs out.
template <typename R>
R *create_record() noexcept
{
    R *record = new_record<R>();
    if (!record)
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
    return record;
}

void print_part(const char *label, const void *part) noexcept { IVREL_Debug(label, 0, part); }

// These release an element's contents and not the element, which lies inside its sequence's array.
void free_attr_result(AttrResultSet *r) noexcept { AttrResultSetFreeFields(r); }
void free_elem_result(ElemResultSet *r) noexcept { ElemResultSetFreeFields(r); }
void free_elem_result_ext(ElemResultSetExt *r) noexcept { ElemResultSetExtFreeFields(r); }
void free_result_ext(ResultSetExt *r) noexcept { ResultSetExtFreeFields(r); }

}  // namespace

extern "C" {

// ---- AttrResultSet -----------------------------------------------------------------------

VARNEK_API AttrResultSet *AttrResultSetCreate(void) noexcept { return create_record<AttrResultSet>(); }

// Fills an existing record and returns nothing, so a caller learns of a failure only through the
// report or by looking at the fields.
VARNEK_API void AttrResultSetCopy(AttrResultSet *dest, const AttrResultSet *src) noexcept
{
    if (!dest || !src) {
        VARNEK_REPORT(AO_WRONG_ARGUMENTS, "AttrResultSetCopy");
        return;
    }
    // Copying a record onto itself would replace its rest by a copy and lose the record's pointer
    // to the original iterator, which nothing here releases.
    if (dest == src)
        return;
    // The new values are complete before the old ones are deleted, so records that share one
    // attrValues pointer can still be copied.
    NameValueSeqUnitId *values = src->attrValues ? NameValueSeqUnitId_Copy(src->attrValues) : nullptr;
    if (src->attrValues && !values)
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
    if (dest->attrValues)
        NameValueSeqUnitId_Delete(dest->attrValues);
    // After a failed copy this stores null: dest loses its old values rather than keeping values
    // that do not belong to src.
    dest->attrValues = values;
    // dest's old iterator is its holder's; the copy's is a full copy at the
    // same position, held by whoever holds the copy.
    dest->rest = src->rest ? NameValueUnitIdIterator_Copy(src->rest) : nullptr;
    // The values already copied stay in dest, so a failure here leaves a result with its first
    // part and no way to fetch more.
    if (src->rest && !dest->rest)
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
}

// The rest pointer is left untouched in the record. Whoever holds the iterator must have taken it
// before AttrResultSetDelete frees the record.
VARNEK_API void AttrResultSetFreeFields(AttrResultSet *record) noexcept
{
    if (!record)
        return;
    if (record->attrValues)
        NameValueSeqUnitId_Delete(record->attrValues);
    record->attrValues = nullptr;
}

VARNEK_API void AttrResultSetDelete(AttrResultSet *record) noexcept
{
    AttrResultSetFreeFields(record);
    std::free(record);
}

VARNEK_API void AttrResultSetPrint(const AttrResultSet *record) noexcept
{
    IVREL_Debug("AttrResultSet: (%p)\n", 0, static_cast<const void *>(record));
    if (!record)
        return;
    print_part("attrValues: (%p)\n", record->attrValues);
    if (record->attrValues)
        NameValueSeqUnitId_Print(record->attrValues);
    print_part("rest: (%p)\n", record->rest);
    if (record->rest)
        NameValueUnitIdIterator_Print(record->rest);
}

// ---- ElemResultSet -----------------------------------------------------------------------

VARNEK_API ElemResultSet *ElemResultSetCreate(void) noexcept { return create_record<ElemResultSet>(); }

// Unlike AttrResultSetCopy this allocates the destination, and the caller owns the result and
// gives it back with ElemResultSetDelete.
VARNEK_API ElemResultSet *ElemResultSetCopy(const ElemResultSet *src) noexcept
{
    if (!src) {
        VARNEK_REPORT(AO_WRONG_ARGUMENTS, "ElemResultSetCopy");
        return nullptr;
    }
    auto *copy = new_record<ElemResultSet>();
    if (!copy) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return nullptr;
    }
    // The aid is part of the record and not a pointer, so an assignment copies it.
    copy->aid = src->aid;
    const AttrResultSetSequence &from = src->attrValues;
    // Both tests are needed: a count without an array would read through null. In either case the
    // copy keeps the empty sequence of its zeroed record.
    if (from.count > 0 && from.sequence) {
        // The array has to be zeroed, because AttrResultSetCopy deletes whatever attrValues it
        // finds in its destination. It also has to suit std::free, with which
        // AttrResultSetSequenceFreeFields gives it back.
        auto *array = static_cast<AttrResultSet *>(std::calloc(static_cast<size_t>(from.count), sizeof(AttrResultSet)));
        if (!array) {
            VARNEK_REPORT(AO_NO_MEMORY, nullptr);
            // The copy holds nothing but its aid at this point, so freeing the record alone leaks
            // nothing.
            std::free(copy);
            return nullptr;
        }
        copy->attrValues.sequence = array;
        copy->attrValues.count = from.count;
        // An element that fails is reported and left incomplete, and the loop goes on, so a
        // non-null result may still lack values. Each element with a rest gets an iterator of its
        // own that ElemResultSetDelete will not release: three such elements leave the caller
        // three iterators to release.
        for (int32_t k = 0; k < from.count; ++k)
            AttrResultSetCopy(&array[k], &from.sequence[k]);
    }
    return copy;
}

// The sequence is embedded in the record, so its contents are freed and its structure is not.
VARNEK_API void ElemResultSetFreeFields(ElemResultSet *record) noexcept
{
    if (record)
        AttrResultSetSequenceFreeFields(&record->attrValues);
}

VARNEK_API void ElemResultSetDelete(ElemResultSet *record) noexcept
{
    ElemResultSetFreeFields(record);
    std::free(record);
}

VARNEK_API void ElemResultSetPrint(const ElemResultSet *record) noexcept
{
    IVREL_Debug("ElemResultSet: (%p)\n", 0, static_cast<const void *>(record));
    if (!record)
        return;
    IVREL_Debug("aid: %ld.%ld\n", 0, word(record->aid.high), word(record->aid.low));
    AttrResultSetSequencePrint(&record->attrValues);
}

// ---- ElemResultSetExt ----------------------------------------------------------------------

VARNEK_API ElemResultSetExt *ElemResultSetExtCreate(void) noexcept { return create_record<ElemResultSetExt>(); }

// A missing src is reported, while a missing dest or a copy onto itself is passed over in silence.
VARNEK_API void ElemResultSetExtCopy(ElemResultSetExt *dest, const ElemResultSetExt *src) noexcept
{
    if (!src) {
        VARNEK_REPORT(AO_WRONG_ARGUMENTS, "ElemResultSetExtCopy");
        return;
    }
    if (!dest || dest == src)
        return;
    // A source without aid leaves dest's aid as it was, whereas the values below are always
    // replaced.
    if (src->aid)
        varnek::records::copy_id(dest->aid, *src->aid);
    // An empty list is not cloned: a source list with count 0 becomes null in the copy, and this
    // is not reported as a failure.
    const bool hasValues = src->values && src->values->count > 0;
    ObjectList *values = hasValues ? ObjectListClone(src->values) : nullptr;
    if (hasValues && !values)
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
    // The old list goes only after the clone is made. If the clone failed, dest ends without
    // values.
    ObjectListDelete(dest->values);
    dest->values = values;
}

VARNEK_API void ElemResultSetExtFreeFields(ElemResultSetExt *record) noexcept
{
    if (!record)
        return;
    // The aid is a separate allocation here, unlike the embedded one of ElemResultSet, and is
    // released with std::free.
    std::free(record->aid);
    record->aid = nullptr;
    ObjectListDelete(record->values);
    record->values = nullptr;
}

VARNEK_API void ElemResultSetExtDelete(ElemResultSetExt *record) noexcept
{
    ElemResultSetExtFreeFields(record);
    std::free(record);
}

VARNEK_API void ElemResultSetExtPrint(const ElemResultSetExt *record) noexcept
{
    IVREL_Debug("ElemResultSetExt: (%p)\n", 0, static_cast<const void *>(record));
    if (!record)
        return;
    if (record->aid)
        IVREL_Debug("aid: %ld.%ld\n", 0, word(record->aid->high), word(record->aid->low));
    // The list is passed on even when null, so ObjectListPrint has to accept that.
    ObjectListPrint(record->values);
}

// ---- ResultSetExt -------------------------------------------------------------------------

VARNEK_API ResultSetExt *ResultSetExtCreate(void) noexcept { return create_record<ResultSetExt>(); }

VARNEK_API ResultSetExt *ResultSetExtCopy(const ResultSetExt *src) noexcept
{
    if (!src) {
        VARNEK_REPORT(AO_WRONG_ARGUMENTS, "ResultSetExtCopy");
        return nullptr;
    }
    auto *copy = new_record<ResultSetExt>();
    if (!copy) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return nullptr;
    }
    // A null or empty first sequence gives a copy whose firstElems is null, so readers have to
    // treat both forms as no elements.
    const ElemResultSetExtSequence *first = src->firstElems;
    if (first && first->count >= 1) {
        copy->firstElems = varnek::records::sequence_create<ElemResultSetExtSequence>(first->count, false);
        if (!copy->firstElems) {
            VARNEK_REPORT(AO_NO_MEMORY, nullptr);
            // Neither elements nor iterator have been attached yet, so std::free suffices where
            // ResultSetExtDelete would be needed later.
            std::free(copy);
            return nullptr;
        }
        // The test for the array stands in the loop condition: a source with a count but no array
        // leaves the new elements as they were created. ElemResultSetExtCopy looks at the
        // destination's aid and values, so they have to start zeroed.
        for (int32_t k = 0; first->sequence && k < first->count; ++k)
            ElemResultSetExtCopy(&copy->firstElems->sequence[k], &first->sequence[k]);
    }
    // The iterator's copy: a new empty one, with its warning.
    if (src->restElems)
        copy->restElems = ElemResultSetExtSeqIterator_Copy(src->restElems);
    // The elements were copied one by one with their own reports, so a non-null result does not
    // prove that every element is complete.
    return copy;
}

// Here the record does own its iterator. A caller who wants to use it beyond the record's life
// needs a reference of its own.
VARNEK_API void ResultSetExtFreeFields(ResultSetExt *record) noexcept
{
    if (!record)
        return;
    ElemResultSetExtSequenceDelete(record->firstElems);
    record->firstElems = nullptr;
    if (record->restElems)
        releaseRef(record->restElems);
    // Clearing the pointer keeps a second call, or a later ResultSetExtDelete, from giving up the
    // same reference twice.
    record->restElems = nullptr;
}

VARNEK_API void ResultSetExtDelete(ResultSetExt *record) noexcept
{
    ResultSetExtFreeFields(record);
    std::free(record);
}

VARNEK_API void ResultSetExtPrint(const ResultSetExt *record) noexcept
{
    IVREL_Debug("ResultSetExt: (%p)\n", 0, static_cast<const void *>(record));
    if (!record)
        return;
    print_part("firstElems: (%p)\n", record->firstElems);
    // Called for a null sequence as well, so sequence_print has to cope with null.
    ElemResultSetExtSequencePrint(record->firstElems);
    print_part("restElems: (%p)\n", record->restElems);
    if (record->restElems)
        ElemResultSetExtSeqIterator_Print(record->restElems);
}

// ---- sequences ----------------------------------------------------------------------------

VARNEK_API AttrResultSetSequence *AttrResultSetSequenceCreate(int32_t count) noexcept
{
    return varnek::records::sequence_create<AttrResultSetSequence>(count);
}

VARNEK_API AttrResultSetSequence *AttrResultSetSequenceCopy(const AttrResultSetSequence *src) noexcept
{
    // Each copied element with a rest receives a copied iterator. AttrResultSetSequenceDelete does
    // not release these, so they have to be collected from the elements first.
    return varnek::records::sequence_copy(src, "AttrResultSetSequenceCopy", AttrResultSetCopy);
}

VARNEK_API void AttrResultSetSequenceDelete(AttrResultSetSequence *seq) noexcept
{
    varnek::records::sequence_delete(seq, free_attr_result);
}

// Meant for a sequence embedded in another record, as in ElemResultSet: the elements' contents and
// the array go, while the structure stays with its owner.
VARNEK_API void AttrResultSetSequenceFreeFields(AttrResultSetSequence *seq) noexcept
{
    if (!seq)
        return;
    if (seq->sequence) {
        // The elements have to be emptied before the array is freed, since their attrValues
        // pointers are stored in it.
        for (int32_t k = 0; k < seq->count; ++k)
            AttrResultSetFreeFields(&seq->sequence[k]);
        std::free(seq->sequence);
    }
    // Array and count are reset together, so the structure reads as an empty sequence and a
    // repeated call does nothing.
    seq->sequence = nullptr;
    seq->count = 0;
}

VARNEK_API void AttrResultSetSequencePrint(const AttrResultSetSequence *seq) noexcept
{
    varnek::records::sequence_print(seq, "AttrResultSetSequence: (%p)\n", AttrResultSetPrint);
}

VARNEK_API void ElemResultSetSequenceDelete(ElemResultSetSequence *seq) noexcept
{
    // The release runs down through the levels: free_elem_result empties each element's embedded
    // sequence, and that in turn frees the values of each AttrResultSet but not its rest iterator.
    varnek::records::sequence_delete(seq, free_elem_result);
}

VARNEK_API void ElemResultSetSequencePrint(const ElemResultSetSequence *seq) noexcept
{
    varnek::records::sequence_print(seq, "ElemResultSetSequence: (%p)\n", ElemResultSetPrint);
}

VARNEK_API ElemResultSetExtSequence *ElemResultSetExtSequenceCreate(int32_t count) noexcept
{
    return varnek::records::sequence_create<ElemResultSetExtSequence>(count);
}

VARNEK_API ElemResultSetExtSequence *ElemResultSetExtSequenceCopy(const ElemResultSetExtSequence *src) noexcept
{
    return varnek::records::sequence_copy(src, "ElemResultSetExtSequenceCopy", ElemResultSetExtCopy);
}

VARNEK_API void ElemResultSetExtSequenceDelete(ElemResultSetExtSequence *seq) noexcept
{
    // ResultSetExtFreeFields comes here with a null firstElems too, so sequence_delete has to
    // accept null.
    varnek::records::sequence_delete(seq, free_elem_result_ext);
}

VARNEK_API void ElemResultSetExtSequencePrint(const ElemResultSetExtSequence *seq) noexcept
{
    varnek::records::sequence_print(seq, "ElemResultSetExtSequence: (%p)\n", ElemResultSetExtPrint);
}

VARNEK_API ResultSetExtSequence *ResultSetExtSequenceCreate(int32_t count) noexcept
{
    return varnek::records::sequence_create<ResultSetExtSequence>(count);
}

VARNEK_API void ResultSetExtSequenceDelete(ResultSetExtSequence *seq) noexcept
{
    // Each element gives up its reference to its rest iterator along with its first elements, so
    // nothing has to be collected beforehand as it does for AttrResultSet.
    varnek::records::sequence_delete(seq, free_result_ext);
}

VARNEK_API void ResultSetExtSequencePrint(const ResultSetExtSequence *seq) noexcept
{
    varnek::records::sequence_print(seq, "ResultSetExtSequence: (%p)\n", ResultSetExtPrint);
}

}  // extern "C"
