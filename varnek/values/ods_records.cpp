// Identifier and model records of the ODS interface: AIDName and its unit and
// value forms, ElemId, the application model records, their sequences, and
// the two services on relation ranges and relationships.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "internal/ods_records.h"
#include "ivrel_datatypes.h"
#include "ivrel_string.h"
#include "ivrel_trace.h"
#include "varnek_ods_records.h"

using varnek::records::Line;
using varnek::records::text;
using varnek::records::word;

// ---- shared workers ------------------------------------------------------------

bool varnek::records::copy_id(T_LONGLONG *&dest, const T_LONGLONG &src) noexcept
{
    // An id that dest already has is overwritten in place, so pointers to it stay valid and no
    // allocation can fail. Only a null dest gets new storage, which the owner of dest must free.
    // On failure dest remains null.
    if (!dest) {
        dest = new_id(src);
        if (!dest) {
            VARNEK_REPORT(AO_NO_MEMORY, nullptr);
            return false;
        }
        return true;
    }
    *dest = src;
    return true;
}

// Formats one fragment and appends it. The buffer holds 255 characters and the end, and vsnprintf
// cuts off what is longer. Texts of unknown length, such as names, therefore go through add_text,
// which has no such limit.
void Line::add(const char *format, ...) noexcept
{
    char fragment[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(fragment, sizeof fragment, format, args);
    va_end(args);
    add_text(fragment);
}

void Line::add_text(const char *fragment) noexcept
{
    // A failure sticks: once an append has failed, later fragments are dropped, so that a line
    // with a hole in it is never written. Line::write then prints the memory message instead.
    if (failed_)
        return;
    text_ = strappend(text_, fragment, &capacity_);
    if (!text_)
        failed_ = true;
}

void Line::write() noexcept
{
    // A line to which nothing was added ends up here too, since its text is still null.
    if (failed_ || !text_)
        IVREL_Debug("No memory\n", 0);
    else
        IVREL_Debug("%s", 0, text_);
}

namespace {

// The two-pointer records (AIDName, ElemId) free alike.
struct TwoPointers {
    // Stands in for both records when they are freed. Which member is the name and which the id
    // makes no difference, because both are plain heap pointers that go to free.
    void *first;
    void *second;
};
// Stops the build when one of the records gains a field and changes size; the shared functions
// would otherwise leave that field unfreed.
static_assert(sizeof(TwoPointers) == sizeof(AIDName) && sizeof(TwoPointers) == sizeof(ElemId));

// Empties the record but leaves its own memory alone, so it also serves for elements inside a
// sequence. With both pointers cleared, a second call frees nothing.
void free_two_pointers(void *record) noexcept
{
    auto *r = static_cast<TwoPointers *>(record);
    if (!r)
        return;
    std::free(r->first);
    std::free(r->second);
    r->first = nullptr;
    r->second = nullptr;
}

// For records allocated on their own. A null record is accepted: the first call returns early and
// free ignores null.
void delete_two_pointers(void *record) noexcept
{
    free_two_pointers(record);
    std::free(record);
}

// attr and unitId of the unit forms: dest's attr filled from src's (a zeroed
// one allocated when dest has none), dest's unitId given src's value; parts
// src lacks stay as they are.
template <typename R>
void copy_attr_and_unit(R *dest, const R *src) noexcept
{
    // A missing attr in src keeps the one in dest, but a present attr is copied whole: AIDNameCopy
    // then also clears a name or aid that src's attr lacks. With dest holding name "a" and aid 7,
    // and src holding only name "b", dest ends with "b" and no aid.
    if (src->attr) {
        if (!dest->attr)
            dest->attr = varnek::records::new_record<AIDName>();
        if (dest->attr)
            AIDNameCopy(dest->attr, src->attr);
        else
            VARNEK_REPORT(AO_NO_MEMORY, nullptr);
    }
    if (src->unitId)
        varnek::records::copy_id(dest->unitId, *src->unitId);
}

// These overloads give the single value and the value sequence the same names, so that the
// templates below work for AIDNameValueUnitId and AIDNameValueSeqUnitId alike.
TS_Value *copy_values(TS_Value *v) noexcept { return TS_Value_Copy(v); }
TS_ValueSeq *copy_values(TS_ValueSeq *v) noexcept { return TS_ValueSeq_Copy(v); }
// Accepts null, because a record need not have a value.
void give_back(TS_Value *v) noexcept
{
    if (v)
        TS_Value_Delete(v);
}
void give_back(TS_ValueSeq *v) noexcept
{
    if (v)
        TS_ValueSeq_Delete(v);
}
void print_values(TS_Value *v) noexcept { TS_Value_Print(v); }
void print_values(TS_ValueSeq *v) noexcept { TS_ValueSeq_Print(v); }

// Merges attr and unitId but replaces the values: when src has none, dest loses its own. With dest
// holding a unit and a value, and src holding neither, the unit stays and the value goes.
template <typename R>
void copy_value_record(R *dest, const R *src) noexcept
{
    if (!dest || !src || dest == src)
        return;
    copy_attr_and_unit(dest, src);
    // The copy is made before the old value goes.
    auto *values = src->values ? copy_values(src->values) : nullptr;
    // A failed copy is reported, yet the old value is still given back below. Afterwards dest has
    // no value rather than a stale one beside the new attr and unit.
    if (src->values && !values)
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
    give_back(dest->values);
    dest->values = values;
}

// Frees the three parts and clears each pointer, so that the record can be filled again or freed
// once more. The record's own memory is the caller's matter, as it may be an element of a
// sequence.
template <typename R>
void free_value_record(R *record) noexcept
{
    if (!record)
        return;
    give_back(record->values);
    record->values = nullptr;
    // Null is fine here: AIDNameDelete passes it on to functions that ignore it.
    AIDNameDelete(record->attr);
    record->attr = nullptr;
    std::free(record->unitId);
    record->unitId = nullptr;
}

// The title is used as a format and must contain exactly one %p, for the address of the record. It
// is printed for a null record too, which then ends the output.
template <typename R>
void print_value_record(const R *record, const char *title) noexcept
{
    IVREL_Debug(title, 0, static_cast<const void *>(record));
    if (!record)
        return;
    // The attr line always (a missing attr prints as such); the value and
    // the unit id only when present.
    IVREL_Debug("attr: (%p)\n", 0, static_cast<const void *>(record->attr));
    AIDNamePrint(record->attr);
    if (record->values) {
        IVREL_Debug("values: (%p)\n", 0, static_cast<const void *>(record->values));
        print_values(record->values);
    }
    if (record->unitId)
        IVREL_Debug("unitId: %ld.%ld\n", 0, word(record->unitId->high), word(record->unitId->low));
}

// The format must take two %ld, first the high and then the low half of the id. The halves are
// printed side by side with a dot, so high 0 and low 12 read as 0.12; this is not a decimal
// fraction. A missing id adds nothing, not even its label.
void print_id(Line &line, const char *format, const T_LONGLONG *id) noexcept
{
    if (id)
        line.add(format, word(id->high), word(id->low));
}

// A named fragment of a line: the label, then the text as it is.
void add_named(Line &line, const char *label, const char *value, const char *end = "") noexcept
{
    // A null value drops the label as well, so the line shows only the names that exist. Nothing
    // here is treated as a format, so a percent sign in a name is printed as it stands.
    if (!value)
        return;
    line.add_text(label);
    line.add_text(value);
    line.add_text(end);
}

// Element cleaners for sequence_delete: each empties one record and doesn't free the record
// itself.
void free_attr(ApplAttrRecord *r) noexcept { ApplAttrFreeFields(r); }
void free_elem(ApplElemRecord *r) noexcept { ApplElemFreeFields(r); }
void free_rel(ApplRelRecord *r) noexcept { ApplRelFreeFields(r); }

}  // namespace

extern "C" {

// ---- AIDName and ElemId ------------------------------------------------------------

VARNEK_API void AIDNameCopy(AIDName *dest, const AIDName *src) noexcept
{
    // Makes dest a full copy of src with a name and an id of its own. Unlike the copies of the
    // unit forms, parts that src lacks are removed from dest. dest must be initialized, since its
    // old pointers are freed or written through.
    if (!dest || !src || dest == src)
        return;
    char *name = nullptr;
    if (src->aaName) {
        // Cloned before the old name is freed, which keeps the copy right even when both records
        // point to the same text. If the clone fails, dest ends up without a name.
        name = strclone(src->aaName);
        if (!name)
            VARNEK_REPORT(AO_NO_MEMORY, nullptr);
    }
    std::free(dest->aaName);
    dest->aaName = name;
    if (src->aid) {
        // Reuses the id storage of dest when there is some; a failure is reported inside copy_id.
        varnek::records::copy_id(dest->aid, *src->aid);
    } else {
        std::free(dest->aid);
        dest->aid = nullptr;
    }
}

// These four take void pointers and share two workers, since AIDName and ElemId both consist of
// two heap pointers. The FreeFields pair keeps the record, the Delete pair frees it too.
VARNEK_API void AIDNameFreeFields(void *record) noexcept { free_two_pointers(record); }
VARNEK_API void ElemIdFreeFields(void *record) noexcept { free_two_pointers(record); }
VARNEK_API void AIDNameDelete(void *record) noexcept { delete_two_pointers(record); }
VARNEK_API void ElemIdDelete(void *record) noexcept { delete_two_pointers(record); }

// Collects the whole record in one Line, so that it reaches the trace in a single call. A missing
// aid is left out, while a missing name is stated.
VARNEK_API void AIDNamePrint(const AIDName *record) noexcept
{
    Line line;
    line.add("AIDName: (%p)", static_cast<const void *>(record));
    if (record) {
        print_id(line, " aid: %ld.%ld ", record->aid);
        if (record->aaName)
            add_named(line, " aaName: ", record->aaName, "\n");
        else
            line.add_text(" no aaName\n");
    }
    line.write();
}

// Returns a new record that the caller frees with ElemIdDelete. Either id may be missing in src
// and is then null in the copy. On a failure the result is NULL and nothing stays allocated.
VARNEK_API ElemId *ElemIdCopy(const ElemId *src) noexcept
{
    if (!src) {
        VARNEK_REPORT(AO_WRONG_ARGUMENTS, "ElemIdCopy");
        return nullptr;
    }
    auto *copy = varnek::records::new_record<ElemId>();
    if (copy && src->aid) {
        copy->aid = varnek::records::new_id(*src->aid);
        if (!copy->aid) {
            // Plain free is enough here, as the record doesn't own an id yet.
            std::free(copy);
            copy = nullptr;
        }
    }
    if (!copy) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return nullptr;
    }
    if (src->iid) {
        copy->iid = varnek::records::new_id(*src->iid);
        if (!copy->iid) {
            IVREL_EVENT();
            // By now the copy may own its aid, so it goes through ElemIdDelete, which frees the
            // aid along with the record.
            ElemIdDelete(copy);
            return nullptr;
        }
    }
    return copy;
}

VARNEK_API void ElemIdPrint(const ElemId *record) noexcept
{
    Line line;
    line.add("ElemId: (%p)", static_cast<const void *>(record));
    if (record) {
        print_id(line, " aid: %ld.%ld", record->aid);
        print_id(line, " iid: %ld.%ld", record->iid);
        line.add_text("\n");
    }
    line.write();
}

// ---- AIDNameUnitId ----------------------------------------------------------------

VARNEK_API void AIDNameUnitIdCopy(AIDNameUnitId *dest, const AIDNameUnitId *src) noexcept
{
    // Fills dest from the parts src has and keeps the others, so dest must be initialized, at
    // least with zeros. It is not a way to clear a part: copying from a src without a unitId
    // leaves the old unit in place.
    if (!dest || !src || dest == src)
        return;
    copy_attr_and_unit(dest, src);
}

VARNEK_API void AIDNameUnitIdFreeFields(void *record) noexcept
{
    auto *r = static_cast<AIDNameUnitId *>(record);
    if (!r)
        return;
    // attr is a record of its own, so it is deleted whole and not only emptied.
    AIDNameDelete(r->attr);
    r->attr = nullptr;
    std::free(r->unitId);
    r->unitId = nullptr;
}

// For a record allocated by itself; elements of an AIDNameUnitIdSequence are cleaned with
// AIDNameUnitIdFreeFields instead.
VARNEK_API void AIDNameUnitIdDelete(void *record) noexcept
{
    AIDNameUnitIdFreeFields(record);
    std::free(record);
}

VARNEK_API void AIDNameUnitIdPrint(const AIDNameUnitId *record) noexcept
{
    IVREL_Debug("AIDNameUnitId: (%p)\n", 0, static_cast<const void *>(record));
    if (!record)
        return;
    IVREL_Debug("attr: (%p)\n", 0, static_cast<const void *>(record->attr));
    // Called for a null attr too, which then shows up as a line with a null address.
    AIDNamePrint(record->attr);
    if (record->unitId)
        IVREL_Debug("unitId: %ld.%ld\n", 0, word(record->unitId->high), word(record->unitId->low));
}

// ---- AIDNameValueUnitId and AIDNameValueSeqUnitId ------------------------------------

VARNEK_API void AIDNameValueUnitIdCopy(AIDNameValueUnitId *dest, const AIDNameValueUnitId *src) noexcept
{
    copy_value_record(dest, src);
}

VARNEK_API void AIDNameValueSeqUnitIdCopy(AIDNameValueSeqUnitId *dest, const AIDNameValueSeqUnitId *src) noexcept
{
    copy_value_record(dest, src);
}

// Cleans one record without freeing it; AIDNameValueSeqUnitIdSequenceDelete uses it for its
// elements.
VARNEK_API void AIDNameValueSeqUnitIdFreeFields(AIDNameValueSeqUnitId *record) noexcept { free_value_record(record); }

VARNEK_API void AIDNameValueUnitIdDelete(AIDNameValueUnitId *record) noexcept
{
    free_value_record(record);
    std::free(record);
}

VARNEK_API void AIDNameValueSeqUnitIdDelete(AIDNameValueSeqUnitId *record) noexcept
{
    free_value_record(record);
    std::free(record);
}

VARNEK_API void AIDNameValueUnitIdPrint(const AIDNameValueUnitId *record) noexcept
{
    print_value_record(record, "AIDNameValueUnitId: (%p)\n");
}

VARNEK_API void AIDNameValueSeqUnitIdPrint(const AIDNameValueSeqUnitId *record) noexcept
{
    print_value_record(record, "AIDNameValueSeqUnitId: (%p)\n");
}

// ---- the model records ---------------------------------------------------------------

VARNEK_API void ApplAttrFreeFields(ApplAttrRecord *record) noexcept
{
    // Only the two names are heap memory. The unit id lies inside the record, and the numbers keep
    // their values.
    if (!record)
        return;
    std::free(record->baName);
    std::free(record->aaName);
    record->baName = nullptr;
    record->aaName = nullptr;
}

VARNEK_API void ApplElemFreeFields(ApplElemRecord *record) noexcept
{
    if (!record)
        return;
    std::free(record->beName);
    std::free(record->aeName);
    // The element owns its attribute sequence, so deleting an element takes the names of all its
    // attributes along.
    ApplAttrSequenceDelete(record->attributes);
    record->beName = nullptr;
    record->aeName = nullptr;
    record->attributes = nullptr;
}

VARNEK_API void ApplRelFreeFields(ApplRelRecord *record) noexcept
{
    if (!record)
        return;
    // Walks over the addresses of the four pointers and not over their values, so that each field
    // in the record can be set to null after its text is freed.
    for (char **name : {&record->arName, &record->invName, &record->brName, &record->invBrName}) {
        std::free(*name);
        *name = nullptr;
    }
}

VARNEK_API void ApplAttrPrint(const ApplAttrRecord *record) noexcept
{
    Line line;
    line.add("ApplAttr: (%p)", static_cast<const void *>(record));
    if (record) {
        add_named(line, " aaName: ", record->aaName);
        add_named(line, " baName: ", record->baName);
        // Shows the type both by name and by number, so the stored value can be read even when the
        // name doesn't help.
        line.add(" dType: %s (%d)", text(DataTypeToName(static_cast<DataType>(record->dType))), record->dType);
        line.add(" isObligatory: %d  isUnique: %d  length: %ld", record->isObligatory, record->isUnique,
                 static_cast<long>(record->length));
        line.add(" unitId: %ld.%ld\n", word(record->unitId.high), word(record->unitId.low));
    }
    line.write();
}

VARNEK_API void ApplElemPrint(const ApplElemRecord *record) noexcept
{
    Line line;
    line.add("ApplElem: (%p)", static_cast<const void *>(record));
    if (record) {
        line.add(" aid: %ld.%ld", word(record->aid.high), word(record->aid.low));
        add_named(line, " aeName: ", record->aeName);
        add_named(line, " beName: ", record->beName);
        line.add_text("\n");
    }
    // Written before the attributes are printed, so that the element's line stands above those of
    // its attributes. A Line puts out nothing until write is called.
    line.write();
    // An element with no attributes, or with an empty sequence, gets no sequence heading.
    if (record && record->attributes && record->attributes->count > 0)
        ApplAttrSequencePrint(record->attributes);
}

VARNEK_API void ApplRelPrint(const ApplRelRecord *record) noexcept
{
    Line line;
    line.add("ApplRel: (%p)", static_cast<const void *>(record));
    if (record) {
        add_named(line, " arName: ", record->arName);
        add_named(line, " brName: ", record->brName);
        line.add(" elem1: %ld.%ld elem2: %ld.%ld", word(record->elem1.high), word(record->elem1.low),
                 word(record->elem2.high), word(record->elem2.low));
        add_named(line, " invName: ", record->invName, "n");
        add_named(line, " invBrName: ", record->invBrName);
        line.add(" arRelationType: %s (%d)", text(RelationTypeToName(record->arRelationType)), record->arRelationType);
        line.add(" arRelationRanage, min: %ld, max: %ld.", static_cast<long>(record->arRelationRange.min),
                 static_cast<long>(record->arRelationRange.max));
        line.add(" invRelationRanage, min: %ld, max: %ld.", static_cast<long>(record->invRelationRange.min),
                 static_cast<long>(record->invRelationRange.max));
        line.add_text("\n");
    }
    line.write();
}

// Frees the whole model: the elements with their attributes, the relations with their names, then
// the record. Pointers into any of these are invalid afterwards.
VARNEK_API void ApplicationStructureValueDelete(ApplicationStructureValue *record) noexcept
{
    if (!record)
        return;
    ApplElemSequenceDelete(record->applElems);
    ApplRelSequenceDelete(record->applRels);
    std::free(record);
}

VARNEK_API void ApplicationStructureValuePrint(const ApplicationStructureValue *record) noexcept
{
    IVREL_Debug("ApplicationStructureValue: (%p)\n", 0, static_cast<const void *>(record));
    if (!record)
        return;
    // Elements come before relations; each element prints its own attributes on the way.
    ApplElemSequencePrint(record->applElems);
    ApplRelSequencePrint(record->applRels);
}

// ---- sequences ----------------------------------------------------------------------

VARNEK_API AIDNameSequence *AIDNameSequenceCreate(int32_t count) noexcept
{
    return varnek::records::sequence_create<AIDNameSequence>(count);
}

VARNEK_API AIDNameSequence *AIDNameSequenceCopy(const AIDNameSequence *src) noexcept
{
    // Copies element by element with AIDNameCopy, so the new sequence owns its names and ids.
    // AIDNameCopy frees what the target held, which is why the new elements have to start out
    // zeroed.
    return varnek::records::sequence_copy(src, "AIDNameSequenceCopy", AIDNameCopy);
}

VARNEK_API void AIDNameSequenceDelete(void *seq) noexcept
{
    // The parameter is a void pointer because ElemIdSequenceDelete hands its sequences in here as
    // well.
    varnek::records::sequence_delete(static_cast<AIDNameSequence *>(seq), free_two_pointers);
}

VARNEK_API void AIDNameSequencePrint(const AIDNameSequence *seq) noexcept
{
    varnek::records::sequence_print(seq, "AIDNameSequence: (%p)\n", AIDNamePrint);
}

VARNEK_API AIDNameUnitIdSequence *AIDNameUnitIdSequenceCreate(int32_t count) noexcept
{
    return varnek::records::sequence_create<AIDNameUnitIdSequence>(count);
}

VARNEK_API AIDNameUnitIdSequence *AIDNameUnitIdSequenceCopy(const AIDNameUnitIdSequence *src) noexcept
{
    // AIDNameUnitIdCopy leaves the parts that src lacks as they are, so these stay null in the
    // copy only because its elements start out zeroed.
    return varnek::records::sequence_copy(src, "AIDNameUnitIdSequenceCopy", AIDNameUnitIdCopy);
}

VARNEK_API void AIDNameUnitIdSequenceDelete(AIDNameUnitIdSequence *seq) noexcept
{
    varnek::records::sequence_delete(seq, AIDNameUnitIdFreeFields);
}

VARNEK_API void AIDNameUnitIdSequencePrint(const AIDNameUnitIdSequence *seq) noexcept
{
    varnek::records::sequence_print(seq, "AIDNameUnitIdSequence: (%p)\n", AIDNameUnitIdPrint);
}

VARNEK_API AIDNameValueSeqUnitIdSequence *AIDNameValueSeqUnitIdSequenceCreate(int32_t count) noexcept
{
    return varnek::records::sequence_create<AIDNameValueSeqUnitIdSequence>(count);
}

VARNEK_API void AIDNameValueSeqUnitIdSequenceDelete(AIDNameValueSeqUnitIdSequence *seq) noexcept
{
    // Each element gives up its values, attr and unit id before the storage of the sequence goes.
    varnek::records::sequence_delete(seq, AIDNameValueSeqUnitIdFreeFields);
}

VARNEK_API void AIDNameValueSeqUnitIdSequencePrint(const AIDNameValueSeqUnitIdSequence *seq) noexcept
{
    varnek::records::sequence_print(seq, "AIDNameValueSeqUnitIdSequence: (%p)\n", AIDNameValueSeqUnitIdPrint, true);
}

VARNEK_API ElemIdSequence *ElemIdSequenceCreate(int32_t count) noexcept
{
    // A count below 1 gives NULL without a report, so a caller can't take every NULL from here as
    // a lack of memory.
    if (count < 1)
        return nullptr;
    return varnek::records::sequence_create<ElemIdSequence>(count, false);
}

// Works because an ElemId has the size of an AIDName and is cleaned by the same function. If
// either record changes, this needs a delete of its own.
VARNEK_API void ElemIdSequenceDelete(void *seq) noexcept { AIDNameSequenceDelete(seq); }

VARNEK_API void ElemIdSequencePrint(const ElemIdSequence *seq) noexcept
{
    varnek::records::sequence_print(seq, "ElemIdSequencePrint: (%p)\n", ElemIdPrint, true);
}

VARNEK_API ApplAttrSequence *ApplAttrSequenceCreate(int32_t count) noexcept
{
    return varnek::records::sequence_create<ApplAttrSequence>(count);
}

VARNEK_API void ApplAttrSequenceDelete(ApplAttrSequence *seq) noexcept
{
    varnek::records::sequence_delete(seq, free_attr);
}

VARNEK_API void ApplAttrSequencePrint(const ApplAttrSequence *seq) noexcept
{
    varnek::records::sequence_print(seq, "ApplAttrSequence: (%p)\n", ApplAttrPrint);
}

VARNEK_API ApplElemSequence *ApplElemSequenceCreate(int32_t count) noexcept
{
    return varnek::records::sequence_create<ApplElemSequence>(count);
}

VARNEK_API void ApplElemSequenceDelete(ApplElemSequence *seq) noexcept
{
    // Goes down through the levels: free_elem calls ApplElemFreeFields, which deletes the
    // attribute sequence of the element and with it the attribute names.
    varnek::records::sequence_delete(seq, free_elem);
}

VARNEK_API void ApplElemSequencePrint(const ApplElemSequence *seq) noexcept
{
    varnek::records::sequence_print(seq, "ApplElemSequence: (%p)\n", ApplElemPrint);
}

VARNEK_API ApplRelSequence *ApplRelSequenceCreate(int32_t count) noexcept
{
    return varnek::records::sequence_create<ApplRelSequence>(count);
}

VARNEK_API void ApplRelSequenceDelete(ApplRelSequence *seq) noexcept
{
    // Frees the four names of each relation through free_rel.
    varnek::records::sequence_delete(seq, free_rel);
}

VARNEK_API void ApplRelSequencePrint(const ApplRelSequence *seq) noexcept
{
    varnek::records::sequence_print(seq, "ApplRelSequence: (%p)\n", ApplRelPrint);
}

// ---- relation ranges and relationships --------------------------------------------------

VARNEK_API void RelationRangePrint(const ApplRelRange *range) noexcept
{
    if (!range) {
        IVREL_Debug("No relation range.\n", 0);
        return;
    }
    IVREL_Debug("RelationRanage, min: %ld, max: %ld.\n", 0, static_cast<long>(range->min),
                static_cast<long>(range->max));
}

// Tells whether a relationship fits a requested one. ODS_ALL_REL fits everything, an equal value
// fits, and ODS_INFO_REL also takes in both of its directions. So wanted ODS_INFO_REL with actual
// ODS_INFO_TO gives TRUE, but wanted ODS_INFO_TO with actual ODS_INFO_FROM gives FALSE. The
// arguments are not interchangeable: the wider value counts as such only when it is the wanted
// one.
VARNEK_API ivbool CheckRelationship(int32_t wanted, int32_t actual) noexcept
{
    if (wanted == ODS_ALL_REL || wanted == actual)
        return TRUE;
    return wanted == ODS_INFO_REL && (actual == ODS_INFO_TO || actual == ODS_INFO_FROM) ? TRUE : FALSE;
}

}  // extern "C"
