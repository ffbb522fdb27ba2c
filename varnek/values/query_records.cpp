// The question of an instance query: QueryStructure and QueryStructureExt,
// their condition items, selected attributes and orders and the sequences of
// them; the mapping of the interface's opcodes and operators to the kernel's
// condition codes; the trace of identifier streams.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "internal/ods_records.h"
#include "ivrel_selection.h"
#include "ivrel_trace.h"
#include "ivrel_value_compare.h"
#include "varnek_query_records.h"
#include "varnek_sequences.h"

using varnek::records::new_record;
using varnek::records::text;
using varnek::records::word;

namespace {

// dest's attr, a zeroed record allocated when dest has none, filled from
// src's by `copy` when src has one.
template <typename A, typename Copy>
void copy_attr(A *&dest, const A *src, Copy copy) noexcept
{
    // A source without the part leaves dest's own part in place, whereas copy_value empties dest
    // in that case.
    if (!src)
        return;
    // A record dest already has is reused and overwritten, so pointers to it stay valid across the
    // copy.
    if (!dest)
        dest = new_record<A>();
    // When the allocation fails, dest stays null and the failure is only reported. The caller's
    // copy runs on with its remaining fields.
    if (dest)
        copy(dest, src);
    else
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
}

// dest gives back its value and gets a copy of src's when src has one.
void copy_value(TS_Value *&dest, TS_Value *src) noexcept
{
    // The copy is made before the old value is deleted, so it still reads a live value if dest and
    // src are the same pointer.
    TS_Value *value = src ? TS_Value_Copy(src) : nullptr;
    // A failed copy does not bring the old value back: it is still deleted below and dest ends
    // null, just as for a source without a value.
    if (src && !value)
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
    if (dest)
        TS_Value_Delete(dest);
    dest = value;
}

// The pointer is taken by reference so that the record's own field becomes null, and a second call
// on the same field does nothing.
void give_back(TS_Value *&value) noexcept
{
    if (value)
        TS_Value_Delete(value);
    value = nullptr;
}

// The part arrives as const void *, the type that the %p in each label expects from a variadic
// argument.
void print_part(const char *label, const void *part) noexcept { IVREL_Debug(label, 0, part); }

// The kernel's codes of the opcodes 0 to 19.
constexpr int32_t kOpcodeCondition[] = {
    SELCOND_EQ,       SELCOND_NEQ,         SELCOND_LT,       SELCOND_GT,      SELCOND_LTE,
    SELCOND_GTE,      SELCOND_INSET,       SELCOND_NOTINSET, SELCOND_LIKE,    SELCOND_CI_EQ,
    SELCOND_CI_NEQ,   SELCOND_CI_LT,       SELCOND_CI_GT,    SELCOND_CI_LTE,  SELCOND_CI_GTE,
    SELCOND_CI_INSET, SELCOND_CI_NOTINSET, SELCOND_CI_LIKE,  SELCOND_IS_NULL, SELCOND_IS_NOT_NULL,
};
// The opcode is the index into the table, so the order of the entries matters as much as their
// number. The assertion checks the number alone: 20 entries for a highest opcode of 19. A new
// opcode needs its entry at the matching position, not just somewhere in the list.
static_assert(sizeof kOpcodeCondition / sizeof kOpcodeCondition[0] == SEL_IS_NOT_NULL + 1);

// ... and of the operators 0 to 4.
constexpr int32_t kOperatorCondition[] = {SELCOND_AND, SELCOND_OR, SELCOND_NOT, SELCOND_OPEN, SELCOND_CLOSE};
// Five entries for a highest operator of 4. The bounds test in SelOperator2IvrelCondition relies
// on this.
static_assert(sizeof kOperatorCondition / sizeof kOperatorCondition[0] == SEL_CLOSE + 1);

// The sequence deletes get the FreeFields forms and not the Delete forms: an element is part of
// its sequence's array, and the Delete forms would pass its address to std::free.
void free_sel_value(SelValue *r) noexcept { SelValueFreeFields(r); }
void free_sel_item(SelItem *r) noexcept { SelItemFreeFields(r); }
void free_sel_order(SelOrder *r) noexcept { SelOrderFreeFields(r); }

}  // namespace

extern "C" {

// ---- query records ------------------------------------------------------------------

VARNEK_API QueryStructure *QueryStructureCreate(void) noexcept
{
    // The record starts zeroed, so the parts the caller never sets are null when the query is
    // printed or deleted.
    auto *query = new_record<QueryStructure>();
    if (!query)
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
    return query;
}

// On failure the error is reported and null returned, which callers have to test before filling in
// parts.
VARNEK_API QueryStructureExt *QueryStructureExtCreate(void) noexcept
{
    auto *query = new_record<QueryStructureExt>();
    if (!query)
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
    return query;
}

// The query owns what it points to: all parts go with it, so a caller who wants to keep one has to
// take it out and null the field first.
VARNEK_API void QueryStructureDelete(QueryStructure *query) noexcept
{
    if (!query)
        return;
    // The parts are handed over without null tests, so these delete functions have to accept null
    // for a partly filled query.
    AIDNameUnitIdSequenceDelete(query->anuSeq);
    SelValueSequenceDelete(query->condSeq);
    SelOperatorSequenceDelete(query->operSeq);
    SelOrderSequenceDelete(query->orderBy);
    ElemIdDelete(query->relInst);
    // The name is released with std::free and therefore has to come from malloc or a relative of
    // it, not from new or a literal.
    std::free(query->relName);
    std::free(query);
}

// Ownership is as in QueryStructureDelete, but the conditions and their operators share one
// sequence of SelItem here instead of lying in condSeq and operSeq.
VARNEK_API void QueryStructureExtDelete(QueryStructureExt *query) noexcept
{
    if (!query)
        return;
    SelAIDNameUnitIdSequenceDelete(query->anuSeq);
    SelItemSequenceDelete(query->condSeq);
    SelOrderSequenceDelete(query->orderBy);
    AIDNameSequenceDelete(query->groupBy);
    JoinDefSequenceDelete(query->joinSeq);
    std::free(query);
}

// The head line with the address is written even for a null query, so the trace shows that the
// call took place. Absent parts leave no line.
VARNEK_API void QueryStructurePrint(const QueryStructure *query) noexcept
{
    IVREL_Debug("QueryStructure: (%p)\n", 0, static_cast<const void *>(query));
    if (!query)
        return;
    if (query->anuSeq) {
        print_part("anuSeq: (%p)\n", query->anuSeq);
        AIDNameUnitIdSequencePrint(query->anuSeq);
    }
    if (query->condSeq) {
        print_part("condSeq: (%p)\n", query->condSeq);
        SelValueSequencePrint(query->condSeq);
    }
    if (query->operSeq) {
        print_part("operSeq: (%p)\n", query->operSeq);
        SelOperatorSequencePrint(query->operSeq);
    }
    if (query->orderBy) {
        print_part("orderBy: (%p)\n", query->orderBy);
        SelOrderSequencePrint(query->orderBy);
    }
    if (query->relInst) {
        print_part("relInst: (%p)\n", query->relInst);
        ElemIdPrint(query->relInst);
    }
    if (query->relName)
        IVREL_Debug("relName: %s\n", 0, query->relName);
}

VARNEK_API void QueryStructureExtPrint(const QueryStructureExt *query) noexcept
{
    IVREL_Debug("QueryStructureExt: (%p)\n", 0, static_cast<const void *>(query));
    if (!query)
        return;
    if (query->anuSeq) {
        print_part("anuSeq: (%p)\n", query->anuSeq);
        SelAIDNameUnitIdSequencePrint(query->anuSeq);
    }
    // Values and operators come out mixed, in the order of the one sequence, so the trace shows
    // the condition as it was built.
    if (query->condSeq) {
        print_part("condSeq: (%p)\n", query->condSeq);
        SelItemSequencePrint(query->condSeq);
    }
    if (query->orderBy) {
        print_part("orderBy: (%p)\n", query->orderBy);
        SelOrderSequencePrint(query->orderBy);
    }
    if (query->groupBy) {
        print_part("groupBy: (%p)\n", query->groupBy);
        AIDNameSequencePrint(query->groupBy);
    }
    if (query->joinSeq) {
        print_part("joinSeq: (%p)\n", query->joinSeq);
        JoinDefSequencePrint(query->joinSeq);
    }
}

// ---- element copies ---------------------------------------------------------------------

VARNEK_API void SelValueCopy(SelValue *dest, const SelValue *src) noexcept
{
    // A copy onto itself ends here; otherwise the attr would be given to its copy function as
    // source and destination at once.
    if (!dest || !src || dest == src)
        return;
    // The two pointers treat a missing source differently. If dest has attr A and a value, and src
    // has neither but oper 2, dest ends with attr A, oper 2 and no value.
    copy_attr(dest->attr, src->attr, AIDNameValueUnitIdCopy);
    dest->oper = src->oper;
    copy_value(dest->value, src->value);
}

// Works like SelValueCopy, except that the attr is an AIDNameUnitId and so needs another copy
// function.
VARNEK_API void SelValueExtCopy(SelValueExt *dest, const SelValueExt *src) noexcept
{
    if (!dest || !src || dest == src)
        return;
    copy_attr(dest->attr, src->attr, AIDNameUnitIdCopy);
    dest->oper = src->oper;
    copy_value(dest->value, src->value);
}

VARNEK_API void SelItemCopy(SelItem *dest, const SelItem *src) noexcept
{
    if (!dest || !src || dest == src)
        return;
    // What dest holds as a value item and the new kind does not use goes.
    SelValueExt *held = dest->kind == SEL_VALUE_TYPE ? dest->u.value : nullptr;
    // The union's bytes become a number here, so the old value record is deleted through held.
    // SelValueExtDelete accepts the null that held is when dest was no value item.
    if (src->kind == SEL_OPERATOR_TYPE) {
        SelValueExtDelete(held);
        dest->u.oper = src->u.oper;
    } else if (src->kind == SEL_VALUE_TYPE && src->u.value) {
        // The union is set to held before copy_attr looks at it. If dest was an operator item, its
        // bytes are a number and not a pointer; held is null then, and copy_attr allocates a
        // record instead of writing through that number.
        dest->u.value = held;
        // If the allocation fails, dest becomes a value item with a null value, a state that
        // SelItemPrint and SelItemFreeFields both accept.
        copy_attr(dest->u.value, static_cast<const SelValueExt *>(src->u.value), SelValueExtCopy);
    } else if (src->kind == SEL_VALUE_TYPE) {
        dest->u.value = held;  // a value item without value: dest keeps its own
    } else {
        // An item that is neither operator nor value carries nothing over, and the null keeps a
        // deleted pointer from staying in the union.
        SelValueExtDelete(held);
        dest->u.value = nullptr;
    }
    // The kind is written last because held depends on dest's old kind. Setting it earlier would
    // make an operator's number look like a pointer.
    dest->kind = src->kind;
}

VARNEK_API void SelOrderCopy(SelOrder *dest, const SelOrder *src) noexcept
{
    if (!dest || !src || dest == src)
        return;
    // An order without attr changes the direction alone and keeps the attr dest had.
    copy_attr(dest->attr, src->attr, AIDNameCopy);
    dest->ascending = src->ascending;
}

VARNEK_API void SelAIDNameUnitIdCopy(SelAIDNameUnitId *dest, const SelAIDNameUnitId *src) noexcept
{
    if (!dest || !src || dest == src)
        return;
    copy_attr(dest->attr, src->attr, AIDNameCopy);
    // Like the attr, a unitId missing in src leaves the one in dest, so a dest that is used again
    // can keep parts of its earlier content.
    if (src->unitId)
        varnek::records::copy_id(dest->unitId, *src->unitId);
    dest->aggregate = src->aggregate;
}

// ---- free operations -------------------------------------------------------------------

VARNEK_API void SelValueFreeFields(SelValue *record) noexcept
{
    // The FreeFields functions release what the record holds and leave the record itself, with its
    // pointers nulled, so it can be filled again or freed twice without harm.
    if (!record)
        return;
    AIDNameValueUnitIdDelete(record->attr);
    record->attr = nullptr;
    give_back(record->value);
}

// Null is accepted: SelValueFreeFields returns at once and std::free ignores it.
VARNEK_API void SelValueDelete(SelValue *record) noexcept
{
    SelValueFreeFields(record);
    std::free(record);
}

VARNEK_API void SelValueExtFreeFields(SelValueExt *record) noexcept
{
    if (!record)
        return;
    AIDNameUnitIdDelete(record->attr);
    record->attr = nullptr;
    give_back(record->value);
}

VARNEK_API void SelValueExtDelete(SelValueExt *record) noexcept
{
    SelValueExtFreeFields(record);
    std::free(record);
}

VARNEK_API void SelItemFreeFields(SelItem *record) noexcept
{
    // Only a value item owns memory. In an operator item the same bytes hold a number, which must
    // not reach SelValueExtDelete, so kind has to match the union member last written.
    if (!record || record->kind != SEL_VALUE_TYPE)
        return;
    SelValueExtDelete(record->u.value);
    // The kind stays SEL_VALUE_TYPE, so the item is now a value item without a value.
    record->u.value = nullptr;
}

VARNEK_API void SelItemDelete(SelItem *record) noexcept
{
    SelItemFreeFields(record);
    std::free(record);
}

VARNEK_API void SelOrderFreeFields(SelOrder *record) noexcept
{
    if (!record)
        return;
    AIDNameDelete(record->attr);
    record->attr = nullptr;
}

VARNEK_API void SelOrderDelete(SelOrder *record) noexcept
{
    SelOrderFreeFields(record);
    std::free(record);
}

// The record goes to the AIDNameUnitId functions untyped, so the compiler checks nothing here.
// Both structures have to keep the pointers they own at the same places; the additional aggregate
// is a plain number and needs no release.
VARNEK_API void SelAIDNameUnitIdFreeFields(void *record) noexcept { AIDNameUnitIdFreeFields(record); }
VARNEK_API void SelAIDNameUnitIdDelete(void *record) noexcept { AIDNameUnitIdDelete(record); }

// ---- prints ---------------------------------------------------------------------------

VARNEK_API void SelValuePrint(const SelValue *record) noexcept
{
    IVREL_Debug("SelValue: (%p)\n", 0, static_cast<const void *>(record));
    if (!record)
        return;
    if (record->attr) {
        print_part("attr: (%p)\n", record->attr);
        AIDNameValueUnitIdPrint(record->attr);
    }
    IVREL_Debug("oper: %d\n", 0, record->oper);
    if (record->value) {
        print_part("value: (%p)\n", record->value);
        TS_Value_Print(record->value);
    }
}

VARNEK_API void SelValueExtPrint(const SelValueExt *record) noexcept
{
    IVREL_Debug("SelValueExt: (%p)\n", 0, static_cast<const void *>(record));
    if (!record)
        return;
    if (record->attr) {
        print_part("attr: (%p)\n", record->attr);
        AIDNameUnitIdPrint(record->attr);
    }
    IVREL_Debug("oper: %d\n", 0, record->oper);
    if (record->value) {
        print_part("value: (%p)\n", record->value);
        TS_Value_Print(record->value);
    }
}

VARNEK_API void SelItemPrint(const SelItem *record) noexcept
{
    IVREL_Debug("SelItem: (%p)\n", 0, static_cast<const void *>(record));
    if (!record)
        return;
    if (record->kind == SEL_VALUE_TYPE) {
        print_part("value: (%p)\n", record->u.value);
        // The call is made for a null value too, and SelValueExtPrint then writes just its head
        // line.
        SelValueExtPrint(record->u.value);
    } else if (record->kind == SEL_OPERATOR_TYPE) {
        IVREL_Debug("oper = %ld\n", 0, static_cast<long>(record->u.oper));
    }
}

VARNEK_API void SelOrderPrint(const SelOrder *record) noexcept
{
    IVREL_Debug("SelOrder: (%p)\n", 0, static_cast<const void *>(record));
    if (!record)
        return;
    if (record->attr) {
        print_part("attr: (%p)\n", record->attr);
        AIDNamePrint(record->attr);
    }
    IVREL_Debug("ascending: %d\n", 0, record->ascending);
}

VARNEK_API void SelAIDNameUnitIdPrint(const SelAIDNameUnitId *record) noexcept
{
    IVREL_Debug("SelAIDNameUnitId: (%p)\n", 0, static_cast<const void *>(record));
    if (!record)
        return;
    print_part("attr: (%p)\n", record->attr);
    AIDNamePrint(record->attr);
    // The unitId is held by pointer and optional, so its two halves are read only when it is
    // there.
    if (record->unitId)
        IVREL_Debug("unitId: %ld.%ld\n", 0, word(record->unitId->high), word(record->unitId->low));
    IVREL_Debug("aggregate: %ld\n", 0, static_cast<long>(record->aggregate));
}

// ---- query sequences ------------------------------------------------------------------

VARNEK_API SelValueSequence *SelValueSequenceCreate(int32_t count) noexcept
{
    return varnek::records::sequence_create<SelValueSequence>(count);
}

VARNEK_API SelValueSequence *SelValueSequenceCopy(const SelValueSequence *src) noexcept
{
    // SelValueCopy looks at the attr and value of its destination before it writes them, so the
    // new elements have to start zeroed.
    return varnek::records::sequence_copy(src, "SelValueSequenceCopy", SelValueCopy);
}

VARNEK_API void SelValueSequenceDelete(SelValueSequence *seq) noexcept
{
    varnek::records::sequence_delete(seq, free_sel_value);
}

VARNEK_API void SelValueSequencePrint(const SelValueSequence *seq) noexcept
{
    varnek::records::sequence_print(seq, "SelValueSequence: (%p)\n", SelValuePrint);
}

VARNEK_API SelItemSequence *SelItemSequenceCreate(int32_t count) noexcept
{
    return varnek::records::sequence_create<SelItemSequence>(count);
}

VARNEK_API SelItemSequence *SelItemSequenceCopy(const SelItemSequence *src) noexcept
{
    // SelItemCopy reads the destination's kind to decide whether there is a value to release, so
    // uninitialised elements would be taken for owners.
    return varnek::records::sequence_copy(src, "SelItemSequenceCopy", SelItemCopy);
}

VARNEK_API void SelItemSequenceDelete(SelItemSequence *seq) noexcept
{
    varnek::records::sequence_delete(seq, free_sel_item);
}

VARNEK_API void SelItemSequencePrint(const SelItemSequence *seq) noexcept
{
    varnek::records::sequence_print(seq, "SelItemSequence: (%p)\n", SelItemPrint);
}

VARNEK_API SelOrderSequence *SelOrderSequenceCreate(int32_t count) noexcept
{
    return varnek::records::sequence_create<SelOrderSequence>(count);
}

VARNEK_API SelOrderSequence *SelOrderSequenceCopy(const SelOrderSequence *src) noexcept
{
    return varnek::records::sequence_copy(src, "SelOrderSequenceCopy", SelOrderCopy, true);
}

VARNEK_API void SelOrderSequenceDelete(SelOrderSequence *seq) noexcept
{
    varnek::records::sequence_delete(seq, free_sel_order);
}

VARNEK_API void SelOrderSequencePrint(const SelOrderSequence *seq) noexcept
{
    varnek::records::sequence_print(seq, "SelOrderSequence: (%p)\n", SelOrderPrint);
}

VARNEK_API SelAIDNameUnitIdSequence *SelAIDNameUnitIdSequenceCreate(int32_t count) noexcept
{
    return varnek::records::sequence_create<SelAIDNameUnitIdSequence>(count);
}

VARNEK_API SelAIDNameUnitIdSequence *SelAIDNameUnitIdSequenceCopy(const SelAIDNameUnitIdSequence *src) noexcept
{
    return varnek::records::sequence_copy(src, "SelAIDNameUnitIdSequenceCopy", SelAIDNameUnitIdCopy);
}

VARNEK_API void SelAIDNameUnitIdSequenceDelete(SelAIDNameUnitIdSequence *seq) noexcept
{
    // The untyped AIDNameUnitId function is used directly, under the same layout condition as in
    // SelAIDNameUnitIdFreeFields.
    varnek::records::sequence_delete(seq, AIDNameUnitIdFreeFields);
}

VARNEK_API void SelAIDNameUnitIdSequencePrint(const SelAIDNameUnitIdSequence *seq) noexcept
{
    varnek::records::sequence_print(seq, "SelAIDNameUnitIdSequence: (%p)\n", SelAIDNameUnitIdPrint);
}

VARNEK_API SelOperatorSequence *SelOperatorSequenceCreate(int32_t count) noexcept
{
    return varnek::records::sequence_create<SelOperatorSequence>(count);
}

VARNEK_API SelOperatorSequence *SelOperatorSequenceCopy(const SelOperatorSequence *src) noexcept
{
    // The elements are plain numbers, so an assignment copies them in full and there is nothing to
    // own.
    return varnek::records::sequence_copy(
        src, "SelOperatorSequenceCopy", [](int32_t *dest, const int32_t *from) { *dest = *from; }, true);
}

VARNEK_API void SelOperatorSequencePrint(const SelOperatorSequence *seq) noexcept
{
    varnek::records::sequence_print(seq, "SelOperatorSequence: (%p)\n",
                                    [](const int32_t *oper) { IVREL_Debug("%ld\n", 0, static_cast<long>(*oper)); });
}

// ---- condition codes ---------------------------------------------------------------------

VARNEK_API int32_t SelOpcode2IvrelCondition(int32_t opcode) noexcept
{
    // The opcode is signed, so both ends are tested before it serves as index. Opcode 8 gives
    // SELCOND_LIKE and 17 gives SELCOND_CI_LIKE, while 20 and -1 go to the report.
    if (opcode >= 0 && opcode <= SEL_IS_NOT_NULL)
        return kOpcodeCondition[opcode];
    // The text has 22 characters, an int at most 11, and the end mark takes one more: 34 of the 48
    // bytes.
    char parameter[48];
    std::snprintf(parameter, sizeof parameter, "Unsupported SelOpcode %d", opcode);
    VARNEK_REPORT(AO_WRONG_ARGUMENTS, parameter);
    // The -1 is no entry of the table but the mark of failure, and callers have to test for it
    // before they put the result into a condition.
    return -1;
}

VARNEK_API int32_t SelOperator2IvrelCondition(int32_t oper) noexcept
{
    // Operator 2 gives SELCOND_NOT; 5 is reported and returns -1, as in SelOpcode2IvrelCondition.
    if (oper >= 0 && oper <= SEL_CLOSE)
        return kOperatorCondition[oper];
    char parameter[48];
    std::snprintf(parameter, sizeof parameter, "unknown SelOperator %d", oper);
    VARNEK_REPORT(AO_WRONG_ARGUMENTS, parameter);
    return -1;
}

// ---- identifier streams ----------------------------------------------------------------------

VARNEK_API void LongLongStreamPrint(const LongLongStream *stream) noexcept
{
    if (!stream) {
        IVREL_Debug("LongLongStream = NULL\n", 0);
        return;
    }
    IVREL_Debug("LongLongStream number in stream = %ld\n", 0, static_cast<long>(stream->count));
    // A label and ten entries of at most 2 x 11 digits and their words each.
    char line[16 + 10 * 40];
    size_t used = 0;
    // A stream without an array counts as empty here, although the line above still shows the
    // count it claims.
    const int32_t count = stream->stream ? stream->count : 0;
    // The loop has no condition of its own, because the label must be written before the end is
    // tested. With 12 entries, k = 10 prints the first line and starts "0010: ", and k = 12 leaves
    // the loop with two entries pending. With 10 entries the last line is the label alone.
    for (int32_t k = 0;; ++k) {
        if (k % 10 == 0) {
            if (k > 0)
                IVREL_Debug("%s\n", 0, line);
            // Writing from the start of the buffer discards the line just printed and resets used.
            // Indices are padded to four digits, and larger ones simply grow wider.
            used = static_cast<size_t>(std::snprintf(line, sizeof line, "%4.4ld: ", static_cast<long>(k)));
        }
        if (k >= count)
            break;
        // An entry takes at most 29 characters, so a label and ten entries stay below the 416
        // bytes. This matters because snprintf returns the length it wanted to write: with a cut
        // line, used could pass the end and the remaining size would wrap around.
        used += static_cast<size_t>(std::snprintf(line + used, sizeof line - used, "H=%d L=%d, ",
                                                  static_cast<int>(stream->stream[k].high),
                                                  static_cast<int>(stream->stream[k].low)));
    }
    // Prints the line still pending. An empty stream gets here with "0000: ", so the buffer is
    // always filled.
    IVREL_Debug("%s\n", 0, line);
}

}  // extern "C"
