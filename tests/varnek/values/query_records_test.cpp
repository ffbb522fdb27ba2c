// The query and result records of the ODS interface: deep copies of the
// condition items, orders and selected attributes, the query records' free
// of every part, the results' copies with their shared value records and the
// two ownership rules of the rest iterators, the maps of opcodes and
// operators to the kernel's condition codes, the trace lines, and the rest
// iterator of the extended query.  Leaks and double frees show under the
// sanitizer build.
#include "internal/name_values.h"
#include "internal/result_iterator.h"
#include "ivrel_datatypes.h"
#include "ivrel_error.h"
#include "ivrel_object.h"
#include "ivrel_object_list.h"
#include "ivrel_selection.h"
#include "ivrel_sequence.h"
#include "ivrel_stream.h"
#include "ivrel_value_compare.h"
#include "record_builders.h"
#include "support/test_support.h"
#include "varnek_elem_result_set_ext_seq_iterator.h"
#include "varnek_name_iterator.h"
#include "varnek_name_value.h"
#include "varnek_query_records.h"
#include "varnek_sequences.h"
#include "varnek_ts_value.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace query_records_test {

namespace {

using namespace recordtest;

// Reads the count straight from the ObjectHeader, so the pointer must be to an object that begins
// with one: a TS_Value, a name-value record or an iterator. The plain query records have no such
// header and must not be passed. It changes nothing, which lets a test check who still holds an
// object between two frees.
int32_t references(const void *object) { return static_cast<const ObjectHeader *>(object)->refCount; }

// Builds a complete condition: an attribute with a name record, unit id 12, an operator and a
// number as value. Each part is separately allocated and belongs to the returned record, so the
// caller frees them all with SelValueExtDelete, or by placing the record in an item sequence and
// deleting that.
SelValueExt *sel_value_ext(const char *name, int32_t oper, int32_t value)
{
    // calloc leaves every field zero, so a part that is not filled in reads as null to the copy
    // and free functions.
    auto *ext = static_cast<SelValueExt *>(std::calloc(1, sizeof(SelValueExt)));
    ext->attr = static_cast<AIDNameUnitId *>(std::calloc(1, sizeof(AIDNameUnitId)));
    ext->attr->attr = aid_name(3, name);
    ext->attr->unitId = id(12);
    ext->oper = oper;
    ext->value = long_value(value);
    return ext;
}

// A Sequence of count numbers 0, 1, ...
Sequence *numbers(int32_t count)
{
    // The values equal their positions, so count 3 gives 0, 1, 2. The tests here use just the
    // number of values, which the iterators report as their count or rows.
    std::vector<int32_t> values(static_cast<size_t>(count));
    for (int32_t k = 0; k < count; ++k)
        values[static_cast<size_t>(k)] = k;
    return SEQ_Create(DT_LONG, count, values.data(), nullptr, 0);
}

// The rest iterator of an attribute's values, as a query hands it out.
NameValueUnitIdIterator *rest_of(const char *name, int32_t count)
{
    // The local sequence is given up as soon as the iterator has been created. The caller gets the
    // iterator with one reference and has to release it, since the frees of the result records
    // leave it alone.
    Sequence *values = numbers(count);
    const T_LONGLONG unit{4, 0};
    NameValueUnitIdIterator *it = NameValueUnitIdIterator_Create(name, values, &unit);
    SEQ_Delete(values);
    return it;
}

// Makes a named column record with an empty value sequence. The local reference to the values is
// given up once they are set, so the caller has just the one record to free or to hand to a list.
NameValueSeqUnitId *column(const char *name)
{
    NameValueSeqUnitId *nv = NameValueSeqUnitId_Create();
    NameValueSeqUnitId_SetName(nv, name);
    TS_ValueSeq *values = TS_ValueSeq_Create();
    NameValueSeqUnitId_SetValue(nv, values);
    TS_ValueSeq_Delete(values);
    return nv;
}

// ---- condition codes ------------------------------------------------------------------

TEST(SelOpcode2IvrelCondition, EveryOpcodeHasItsKernelCode)
{
    // Each row pairs an opcode of the interface with the kernel code it must become. Where a row
    // has a plain number, the test pins that number itself, so renumbering on the kernel side
    // shows up as a failure here.
    const int32_t expected[][2] = {
        {SEL_EQ, SELCOND_EQ},
        {SEL_NEQ, SELCOND_NEQ},
        {SEL_LT, SELCOND_LT},
        {SEL_GT, SELCOND_GT},
        {SEL_LTE, SELCOND_LTE},
        {SEL_GTE, SELCOND_GTE},
        {SEL_INSET, SELCOND_INSET},
        {SEL_NOTINSET, SELCOND_NOTINSET},
        {SEL_LIKE, 13},
        {SEL_CI_EQ, SELCOND_CI_EQ},
        {SEL_CI_NEQ, SELCOND_CI_NEQ},
        {SEL_CI_LT, SELCOND_CI_LT},
        {SEL_CI_GT, SELCOND_CI_GT},
        {SEL_CI_LTE, SELCOND_CI_LTE},
        {SEL_CI_GTE, SELCOND_CI_GTE},
        {SEL_CI_INSET, SELCOND_CI_INSET},
        {SEL_CI_NOTINSET, SELCOND_CI_NOTINSET},
        {SEL_CI_LIKE, 30},
        {SEL_IS_NULL, 15},
        {SEL_IS_NOT_NULL, 16},
    };
    for (const auto &pair : expected) {
        // The error state outlives a call, so it is cleared before each opcode. Otherwise a report
        // from one row would also fail the rows after it.
        ERR_Reset();
        EXPECT_EQ(SelOpcode2IvrelCondition(pair[0]), pair[1]) << pair[0];
        EXPECT_FALSE(ERR_isOccured()) << pair[0];
    }
    // The operators have a map of their own, separate from the opcodes. The two inputs overlap in
    // value, for instance SEL_EQ and an operator can both be small numbers, so calling the wrong
    // one of the two functions gives a valid but wrong code.
    const int32_t operators[][2] = {{SEL_AND, 18}, {SEL_OR, 19}, {SEL_NOT, 17}, {SEL_OPEN, 20}, {SEL_CLOSE, 21}};
    for (const auto &pair : operators)
        EXPECT_EQ(SelOperator2IvrelCondition(pair[0]), pair[1]) << pair[0];
}

TEST(SelOpcode2IvrelCondition, OtherValuesAreRefused)
{
    // A refused value gives -1 and a report whose text ends in the rejected number. The two maps
    // word it differently, "Unsupported SelOpcode" against "unknown SelOperator", so the text also
    // tells which map refused. Values on both sides of the valid range are tried, since a check of
    // the upper end alone would let -1 through.
    const ivtest::FailingCall calls[] = {
        ivtest::failing_call(
            "opcode 20", [] { return SelOpcode2IvrelCondition(20); }, -1, AO_WRONG_ARGUMENTS,
            "Unsupported SelOpcode 20"),
        ivtest::failing_call(
            "opcode -1", [] { return SelOpcode2IvrelCondition(-1); }, -1, AO_WRONG_ARGUMENTS,
            "Unsupported SelOpcode -1"),
        ivtest::failing_call(
            "opcode 1000", [] { return SelOpcode2IvrelCondition(1000); }, -1, AO_WRONG_ARGUMENTS,
            "Unsupported SelOpcode 1000"),
        ivtest::failing_call(
            "operator 5", [] { return SelOperator2IvrelCondition(5); }, -1, AO_WRONG_ARGUMENTS,
            "unknown SelOperator 5"),
        ivtest::failing_call(
            "operator -2", [] { return SelOperator2IvrelCondition(-2); }, -1, AO_WRONG_ARGUMENTS,
            "unknown SelOperator -2"),
    };
    ivtest::expect_failing_calls(calls);
}

// ---- condition items, orders and selected attributes -----------------------------------------

TEST(SelItem, CopyOfEachKind)
{
    SelItemSequence *items = SelItemSequenceCreate(3);
    ASSERT_NE(items, nullptr);
    // The kind decides which member of the union is in use: the pointer to a condition for a value
    // item, the number for an operator item. It has to be set together with that member, because
    // copy and free go by the kind.
    items->sequence[0].kind = SEL_VALUE_TYPE;
    items->sequence[0].u.value = sel_value_ext("Name", SEL_LIKE, 5);
    items->sequence[1].kind = SEL_OPERATOR_TYPE;
    items->sequence[1].u.oper = SEL_AND;
    items->sequence[2].kind = SEL_VALUE_TYPE;  // a value item without value

    SelItemSequence *copy = SelItemSequenceCopy(items);
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->count, 3);
    // The addresses are compared at each level: the condition, its attribute, the name record, the
    // unit id and the value. A single shared level would be freed by both sequences, and a
    // comparison of the contents alone would not notice it.
    const SelValueExt *from = items->sequence[0].u.value;
    const SelValueExt *to = copy->sequence[0].u.value;
    ASSERT_NE(to, nullptr);
    EXPECT_NE(to, from);
    EXPECT_EQ(to->oper, SEL_LIKE);
    EXPECT_NE(to->attr, from->attr);
    EXPECT_NE(to->attr->attr, from->attr->attr);
    EXPECT_STREQ(to->attr->attr->aaName, "Name");
    EXPECT_NE(to->attr->unitId, from->attr->unitId);
    EXPECT_NE(to->value, from->value);
    EXPECT_EQ(long_of(to->value), 5);
    EXPECT_EQ(copy->sequence[1].kind, SEL_OPERATOR_TYPE);
    EXPECT_EQ(copy->sequence[1].u.oper, SEL_AND);
    EXPECT_EQ(copy->sequence[2].kind, SEL_VALUE_TYPE);
    EXPECT_EQ(copy->sequence[2].u.value, nullptr);
    // The source goes first, so the steps below work on a copy that has to stand without it.
    SelItemSequenceDelete(items);

    // A value item copied over by an operator item gives its value up (the
    // sanitizers see a leak otherwise), and an operator item frees nothing.
    SelItem op{SEL_OPERATOR_TYPE, {}};
    // The copied item 0 still owns the condition with the name "Name" at this point. Overwriting
    // the union with an operator would lose the only pointer to it, so SelItemCopy has to free the
    // old condition by the old kind before it writes the new kind.
    op.u.oper = SEL_OPEN;
    SelItemCopy(&copy->sequence[0], &op);
    EXPECT_EQ(copy->sequence[0].kind, SEL_OPERATOR_TYPE);
    EXPECT_EQ(copy->sequence[0].u.oper, SEL_OPEN);
    // The number in the union must not be taken for a pointer. That the operator is still SEL_OPEN
    // afterwards shows that the free left the item untouched.
    SelItemFreeFields(&copy->sequence[0]);
    EXPECT_EQ(copy->sequence[0].u.oper, SEL_OPEN);
    // An operator item copied over by a value item without value takes no
    // pointer from the operator.
    SelItem empty{SEL_VALUE_TYPE, {}};
    // Item 1 held SEL_AND until now. The pointer shares its storage with that number, so the copy
    // has to write a null explicitly; bytes left over from the operator would later be freed as an
    // address.
    SelItemCopy(&copy->sequence[1], &empty);
    EXPECT_EQ(copy->sequence[1].u.value, nullptr);
    SelItemSequenceDelete(copy);
}

TEST(SelValue, CopyAndFreeOfTheConditionValues)
{
    SelValueSequence *conditions = SelValueSequenceCreate(1);
    SelValue &src = conditions->sequence[0];
    // This condition kind carries two values: one inside the attribute record and one to compare
    // with. Both must be separate in the copy, which is why they get different numbers, 1 and 9.
    src.attr = static_cast<AIDNameValueUnitId *>(std::calloc(1, sizeof(AIDNameValueUnitId)));
    src.attr->attr = aid_name(2, "Id");
    src.attr->values = long_value(1);
    src.oper = SEL_GTE;
    src.value = long_value(9);
    SelValueSequence *copy = SelValueSequenceCopy(conditions);
    ASSERT_NE(copy, nullptr);
    SelValue &dest = copy->sequence[0];
    EXPECT_NE(dest.attr, src.attr);
    EXPECT_NE(dest.attr->values, src.attr->values);
    EXPECT_EQ(dest.oper, SEL_GTE);
    EXPECT_EQ(long_of(dest.value), 9);

    // Copying again gives the old value back before taking the new one.
    TS_Value *old = dest.value;
    // Our extra reference keeps the old value alive through the copy so that its count can still
    // be read. It stands at 2 here, one for dest and one for us; SelValueCopy gives up the one of
    // dest and 1 remains. Without the extra reference the check would read freed memory.
    TS_Value_IncreaseRef(old);
    SelValueCopy(&dest, &src);
    EXPECT_EQ(references(old), 1);
    // Gives up the test's own reference, the last one, and so frees the old value.
    TS_Value_Delete(old);
    SelValueSequenceDelete(conditions);
    SelValueSequenceDelete(copy);

    // The single deletes free the record itself as well as its parts, so the record has to come
    // from the heap. Its attribute stays null here, which covers a condition that is only partly
    // filled.
    auto *single = static_cast<SelValue *>(std::calloc(1, sizeof(SelValue)));
    single->value = long_value(1);
    SelValueDelete(single);
    SelValueExtDelete(sel_value_ext("x", SEL_EQ, 1));
    // Null is a valid argument for the delete and must simply return.
    SelValueDelete(nullptr);
}

// Two orders copied: separate name records, each freed once.
TEST(SelOrder, SequenceCopyIsDeep)
{
    SelOrderSequence *orders = SelOrderSequenceCreate(2);
    orders->sequence[0].attr = aid_name(1, "Name");
    orders->sequence[0].ascending = 1;
    // The second order does not set its direction, so the loop compares both an explicit 1 and the
    // value that the create function left.
    orders->sequence[1].attr = aid_name(2, "Date");
    SelOrderSequence *copy = SelOrderSequenceCopy(orders);
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->count, 2);
    for (int k = 0; k < 2; ++k) {
        EXPECT_NE(copy->sequence[k].attr, orders->sequence[k].attr);
        // The name text is compared as well as the record around it. A copy that duplicated the
        // record but kept the text pointer would pass the first check and then free the text
        // twice.
        EXPECT_NE(copy->sequence[k].attr->aaName, orders->sequence[k].attr->aaName);
        EXPECT_EQ(copy->sequence[k].ascending, orders->sequence[k].ascending);
    }
    // The source is deleted before the name is read again, so "Date" can only come from memory
    // that the copy owns.
    SelOrderSequenceDelete(orders);
    EXPECT_STREQ(copy->sequence[1].attr->aaName, "Date");
    SelOrderSequenceDelete(copy);

    // Order and operator sequences give an empty copy for any count below 1.
    SelOrderSequence none{-1, nullptr};
    // The count is brought to 0 in the copy instead of being carried over as -1. The caller gets a
    // real record, not null, and has to delete it like any other. The source lives on the stack
    // without an array and needs no free.
    SelOrderSequence *noneCopy = SelOrderSequenceCopy(&none);
    ASSERT_NE(noneCopy, nullptr);
    EXPECT_EQ(noneCopy->count, 0);
    SelOrderSequenceDelete(noneCopy);
    SelOperatorSequence noOperators{-2, nullptr};
    SelOperatorSequence *noOperatorsCopy = SelOperatorSequenceCopy(&noOperators);
    ASSERT_NE(noOperatorsCopy, nullptr);
    EXPECT_EQ(noOperatorsCopy->count, 0);
    SelOperatorSequenceDelete(noOperatorsCopy);
    // The other sequences give nothing for a negative count.
    SelValueSequence negative{-1, nullptr};
    // The difference matters to callers: for the same count of -1 this copy returns null, so its
    // result has to be checked before use, while the order copy above can be read at once.
    EXPECT_EQ(SelValueSequenceCopy(&negative), nullptr);

    // Operators are plain numbers without parts, so a new array is all that a deep copy needs. The
    // last entry is checked because it would be missing if the copied length were short.
    SelOperatorSequence *operators = SelOperatorSequenceCreate(3);
    operators->sequence[0] = SEL_OPEN;
    operators->sequence[1] = SEL_AND;
    operators->sequence[2] = SEL_CLOSE;
    SelOperatorSequence *operatorsCopy = SelOperatorSequenceCopy(operators);
    ASSERT_NE(operatorsCopy, nullptr);
    EXPECT_NE(operatorsCopy->sequence, operators->sequence);
    EXPECT_EQ(operatorsCopy->sequence[2], SEL_CLOSE);
    SelOperatorSequenceDelete(operators);
    SelOperatorSequenceDelete(operatorsCopy);
}

TEST(SelAIDNameUnitId, CopyAndTheSharedFree)
{
    SelAIDNameUnitIdSequence *attrs = SelAIDNameUnitIdSequenceCreate(2);
    attrs->sequence[0].attr = aid_name(4, "Value");
    attrs->sequence[0].unitId = id(7);
    attrs->sequence[0].aggregate = 3;
    // The second entry has neither a name nor a unit. The copy has to leave both null and still
    // carry the aggregate across, so it may not skip an entry because its pointers are missing.
    attrs->sequence[1].aggregate = 1;
    SelAIDNameUnitIdSequence *copy = SelAIDNameUnitIdSequenceCopy(attrs);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->sequence[0].attr, attrs->sequence[0].attr);
    EXPECT_NE(copy->sequence[0].unitId, attrs->sequence[0].unitId);
    EXPECT_EQ(copy->sequence[0].unitId->low, 7u);
    EXPECT_EQ(copy->sequence[0].aggregate, 3);
    EXPECT_EQ(copy->sequence[1].attr, nullptr);
    EXPECT_EQ(copy->sequence[1].unitId, nullptr);
    EXPECT_EQ(copy->sequence[1].aggregate, 1);
    SelAIDNameUnitIdSequenceDelete(attrs);
    SelAIDNameUnitIdSequenceDelete(copy);

    // A record that stands alone is freed together with its parts, while one in a sequence lies
    // inside the array and only its parts are freed one by one. Both ways have to release the name
    // record and the unit id exactly once.
    auto *single = static_cast<SelAIDNameUnitId *>(std::calloc(1, sizeof(SelAIDNameUnitId)));
    single->attr = aid_name(1, "a");
    single->unitId = id(1);
    SelAIDNameUnitIdDelete(single);
}

// ---- query records ----------------------------------------------------------------------

TEST(QueryStructure, DeleteFreesEveryPart)
{
    // A new record must start with null parts. The delete goes by the pointers it finds, so
    // callers may set only the parts they need and still free the whole record with one call.
    QueryStructure *empty = QueryStructureCreate();
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->anuSeq, nullptr);
    EXPECT_EQ(empty->relName, nullptr);
    QueryStructureDelete(empty);
    QueryStructureDelete(nullptr);

    QueryStructure *query = QueryStructureCreate();
    query->anuSeq = AIDNameUnitIdSequenceCreate(1);
    query->anuSeq->sequence[0].attr = aid_name(1, "Name");
    // Only the value of this condition is set and its attribute stays null, so both the print and
    // the delete have to cope with a condition that lacks a part.
    query->condSeq = SelValueSequenceCreate(1);
    query->condSeq->sequence[0].value = long_value(3);
    query->operSeq = SelOperatorSequenceCreate(1);
    query->orderBy = SelOrderSequenceCreate(1);
    query->orderBy->sequence[0].attr = aid_name(1, "Name");
    query->relInst = static_cast<ElemId *>(std::calloc(1, sizeof(ElemId)));
    query->relInst->iid = id(77);
    query->relName = strdup("children");
    // The trace contains addresses that change from run to run, so the test looks for single
    // labels instead of comparing the whole text. The labels at the end of the list belong to the
    // nested records and show that the print goes down into the parts.
    const std::string text = ivtest::trace_text([&] { QueryStructurePrint(query); });
    for (const char *line : {"QueryStructure: (", "anuSeq: (", "condSeq: (", "operSeq: (", "orderBy: (", "relInst: (",
                             "relName: children\n", "SelOperatorSequence: (", "ElemId: ("})
        EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
    // There is no expectation after this call. The test relies on the sanitizers to see a part
    // that was left behind or freed twice.
    QueryStructureDelete(query);

    QueryStructureExt *ext = QueryStructureExtCreate();
    ASSERT_NE(ext, nullptr);
    ext->anuSeq = SelAIDNameUnitIdSequenceCreate(1);
    ext->anuSeq->sequence[0].attr = aid_name(1, "Name");
    ext->condSeq = SelItemSequenceCreate(1);
    // The kind is not set here, so the test relies on a new item starting as SEL_VALUE_TYPE. An
    // item marked as an operator would not have its condition freed.
    ext->condSeq->sequence[0].u.value = sel_value_ext("Name", SEL_EQ, 1);
    ext->joinSeq = JoinDefSequenceCreate(1);
    ext->joinSeq->entries[0].refName = strdup("test");
    // An order sequence of count 0 is still a record of its own that has to be freed, unlike a
    // null pointer in the same field.
    ext->orderBy = SelOrderSequenceCreate(0);
    ext->groupBy = AIDNameSequenceCreate(1);
    ext->groupBy->sequence[0].aaName = strdup("Name");
    const std::string extText = ivtest::trace_text([&] { QueryStructureExtPrint(ext); });
    for (const char *line : {"QueryStructureExt: (", "anuSeq: (", "condSeq: (", "joinSeq: (", "groupBy: (",
                             "SelItemSequence: (", "JoinDefSequence: (", "AIDNameSequence: ("})
        EXPECT_NE(extText.find(line), std::string::npos) << line << " in\n" << extText;
    QueryStructureExtDelete(ext);
    QueryStructureExtDelete(nullptr);
}

// ---- results of the plain query ------------------------------------------------------------

// The rest iterator of an attribute result is its holder's: no free of the
// record, its sequence or its element result gives its reference back, and a
// copy's iterator is a reference of its own for the copy's holder.
TEST(AttrResultSet, TheRestIteratorStaysWithItsHolder)
{
    // Source and copy each end up with one column record and one rest iterator, four objects in
    // all. The record frees give back the two column records, and the test has to release the two
    // iterators itself.
    AttrResultSet *result = AttrResultSetCreate();
    ASSERT_NE(result, nullptr);
    result->attrValues = column("Name");
    NameValueUnitIdIterator *rest = rest_of("Name", 5);
    result->rest = rest;

    // The copy writes into a record that already exists, so the target has to be zeroed first.
    // Fields with random contents could be taken for parts that it holds.
    AttrResultSet copy{};
    AttrResultSetCopy(&copy, result);
    ASSERT_NE(copy.attrValues, nullptr);
    EXPECT_NE(copy.attrValues, result->attrValues);
    // A count of 1 on both objects of the source shows that the copy made new ones. Had it only
    // added a reference, the counts would be 2. This differs from the extended results below,
    // where the column records are shared.
    EXPECT_EQ(references(result->attrValues), 1);
    ASSERT_NE(copy.rest, nullptr);
    EXPECT_NE(copy.rest, rest);
    EXPECT_EQ(NameValueUnitIdIterator_GetCount(copy.rest), 5) << "a full copy";
    EXPECT_EQ(references(copy.rest), 1);
    EXPECT_EQ(references(rest), 1);

    // The record is gone after this call, but the iterator is still reachable through the local
    // pointer and its count is unchanged. A caller that deletes a result without having saved its
    // rest pointer can no longer release the iterator.
    AttrResultSetDelete(result);
    EXPECT_EQ(references(rest), 1);
    // The stack record keeps its own storage and only its parts are freed. The pointer to the
    // column is set to null, so a second free would find nothing, while the rest pointer stays for
    // its holder.
    AttrResultSetFreeFields(&copy);
    EXPECT_EQ(copy.attrValues, nullptr);
    ASSERT_NE(copy.rest, nullptr);
    EXPECT_EQ(references(copy.rest), 1);
    releaseRef(copy.rest);  // the holders give their references back
    releaseRef(rest);
    AttrResultSetDelete(nullptr);
}

TEST(ElemResultSet, CopyAndTheSequencesLeaveEveryRestIterator)
{
    // The iterators are kept in a separate array because the records that point to them are
    // deleted first and can no longer be asked afterwards.
    NameValueUnitIdIterator *rests[2] = {rest_of("a", 3), rest_of("b", 4)};
    auto *results = static_cast<ElemResultSetSequence *>(std::calloc(1, sizeof(ElemResultSetSequence)));
    results->count = 1;
    results->sequence = static_cast<ElemResultSet *>(std::calloc(1, sizeof(ElemResultSet)));
    ElemResultSet &elem = results->sequence[0];
    elem.aid = T_LONGLONG{9, 0};
    AttrResultSetSequence *attrs = AttrResultSetSequenceCreate(2);
    // The element holds its attribute sequence inline, not through a pointer. The assignment takes
    // over the count and the array pointer, after which the array must have just one owner;
    // deleting the separate sequence normally would free the array under the element.
    elem.attrValues = *attrs;
    std::free(attrs);  // the head only: its array now belongs to the element's inline sequence
    for (int k = 0; k < 2; ++k) {
        elem.attrValues.sequence[k].attrValues = column(k ? "b" : "a");
        elem.attrValues.sequence[k].rest = rests[k];
    }

    ElemResultSet *copy = ElemResultSetCopy(&elem);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->aid.low, 9u);
    ASSERT_EQ(copy->attrValues.count, 2);
    // The iterators of the copy have to be noted before the copy is deleted, for the same reason
    // as those of the source.
    NameValueUnitIdIterator *copyRests[2] = {};
    for (int k = 0; k < 2; ++k) {
        const AttrResultSet &c = copy->attrValues.sequence[k];
        EXPECT_NE(c.attrValues, elem.attrValues.sequence[k].attrValues);
        EXPECT_STREQ(NameValueSeqUnitId_GetName(c.attrValues), k ? "b" : "a");
        copyRests[k] = c.rest;
        ASSERT_NE(c.rest, nullptr);
        EXPECT_NE(c.rest, rests[k]);
    }
    // Copying the attribute sequence of the copy makes a third set of iterators, so the plain
    // sequence copy is held to the same rule as the copy of a whole element.
    AttrResultSetSequence *attrsCopy = AttrResultSetSequenceCopy(&copy->attrValues);
    ASSERT_NE(attrsCopy, nullptr);
    NameValueUnitIdIterator *seqRests[2] = {attrsCopy->sequence[0].rest, attrsCopy->sequence[1].rest};

    ElemResultSetSequenceDelete(results);
    ElemResultSetDelete(copy);
    AttrResultSetSequenceDelete(attrsCopy);
    // Three sets of two iterators make six objects, and each must still have exactly one reference
    // after all the records are gone. A count of 2 would mean that a copy shared an iterator, and
    // an iterator already freed would be caught by the sanitizers.
    for (NameValueUnitIdIterator *it : {rests[0], rests[1], copyRests[0], copyRests[1], seqRests[0], seqRests[1]}) {
        EXPECT_EQ(references(it), 1);
        releaseRef(it);
    }

    // An element result without attribute results copies to count 0, no array.
    ElemResultSet *bare = ElemResultSetCreate();
    // The two halves of the id have different values, low 1 and high 2, so a copy that dropped or
    // swapped a half would be noticed.
    bare->aid = T_LONGLONG{1, 2};
    ElemResultSet *bareCopy = ElemResultSetCopy(bare);
    ASSERT_NE(bareCopy, nullptr);
    EXPECT_EQ(bareCopy->attrValues.count, 0);
    EXPECT_EQ(bareCopy->attrValues.sequence, nullptr);
    EXPECT_EQ(bareCopy->aid.high, 2u);
    ElemResultSetDelete(bare);
    ElemResultSetDelete(bareCopy);
}

// ---- results of the extended query ---------------------------------------------------------

ElemResultSetExtSequence *first_elements(int32_t count)
{
    ElemResultSetExtSequence *first = ElemResultSetExtSequenceCreate(count);
    for (int32_t k = 0; k < count; ++k) {
        first->sequence[k].aid = id(static_cast<uint32_t>(k + 1));
        first->sequence[k].values = ObjectListCreate(2);
        for (int c = 0; c < 2; ++c)
            first->sequence[k].values->objects[c] = column(c ? "b" : "a");
    }
    return first;
}

// The iterator's own copy: an empty one, with its warning.
TEST(ResultSetExt, CopySharesTheColumnRecordsAndGivesAnEmptyRestIterator)
{
    Selection *selection = SEL_Create("result");
    Sequence *values = numbers(10);
    // One attribute with ten values gives the selection one column and ten rows, which the
    // iterator made from it has to report below.
    ASSERT_TRUE(SEL_AppendSelectedAttrValue(selection, 5, 0, values, "a", DT_LONG, nullptr));
    SEQ_Delete(values);
    ResultSetExt *result = ResultSetExtCreate();
    ASSERT_NE(result, nullptr);
    result->firstElems = first_elements(3);
    result->restElems = ElemResultSetExtSeqIterator_Create(selection, 2);
    // The test gives up its selection before it uses the iterator, so the iterator has to keep
    // what it needs for itself. It still reports its ten rows afterwards.
    SEL_Delete(selection);
    ASSERT_NE(result->restElems, nullptr);
    EXPECT_EQ(result->restElems->rows, 10);
    EXPECT_EQ(result->restElems->columns, 1);

    ERR_Reset();
    ResultSetExt *copy = ResultSetExtCopy(result);
    // The copy succeeds and still leaves a report, so a caller that only looks at the error state
    // would wrongly treat the returned record as missing.
    EXPECT_EQ(ivtest::last_report(), (ivtest::Reported{AO_NOT_IMPLEMENTED, "Copy ElemResultSetExtSeq iterator"}));
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy->firstElems, nullptr);
    ASSERT_EQ(copy->firstElems->count, 3);
    for (int32_t k = 0; k < 3; ++k) {
        const ElemResultSetExt &from = result->firstElems->sequence[k];
        const ElemResultSetExt &to = copy->firstElems->sequence[k];
        // Ids and lists are new in the copy while the records inside the lists are shared.
        // Changing a column through one result is therefore visible in the other, but adding to or
        // deleting one list does not touch the other list.
        EXPECT_NE(to.aid, from.aid);
        EXPECT_EQ(to.aid->low, static_cast<uint32_t>(k + 1));
        ASSERT_NE(to.values, from.values);
        ASSERT_EQ(to.values->count, 2);
        for (int c = 0; c < 2; ++c) {
            EXPECT_EQ(to.values->objects[c], from.values->objects[c]) << "the same records";
            // The two references are those of the source's list and of the copy's list. Deleting
            // either result brings the count back to 1.
            EXPECT_EQ(references(to.values->objects[c]), 2) << "one more reference each";
        }
    }
    ElemResultSetExtSeqIterator *copyRest = copy->restElems;
    ASSERT_NE(copyRest, nullptr);
    EXPECT_NE(copyRest, result->restElems);
    // The empty iterator has no selection and no rows, so the copy of a result offers the first
    // elements but not the ones that would follow them.
    EXPECT_EQ(copyRest->selection, nullptr);
    EXPECT_EQ(copyRest->rows, 0);

    // Each record's free releases its own rest iterator once: watched
    // through a reference of ours.
    ElemResultSetExtSeqIterator *rest = result->restElems;
    // Both iterators now have two references, one of their record and one of the test. When the
    // records go, exactly one must remain on each: none left would mean a free too many, and two
    // would mean that the record kept its iterator.
    ElemResultSetExtSeqIterator_IncreaseRef(rest);
    ElemResultSetExtSeqIterator_IncreaseRef(copyRest);
    ResultSetExtDelete(result);
    EXPECT_EQ(references(rest), 1);
    // Only the list of the copy still holds the column record now that the source is gone.
    EXPECT_EQ(references(copy->firstElems->sequence[0].values->objects[0]), 1);
    ResultSetExtSequence *results = ResultSetExtSequenceCreate(1);
    // The assignment moves the pointers into the array without new references. The old record is
    // then released with a plain free, which leaves its parts alone; deleting it with
    // ResultSetExtDelete would free them once here and again with the sequence.
    results->sequence[0] = *copy;
    std::free(copy);
    ResultSetExtSequenceDelete(results);
    EXPECT_EQ(references(copyRest), 1);
    // These are the references the test took for itself, and they are the last ones.
    ElemResultSetExtSeqIterator_Delete(rest);
    ElemResultSetExtSeqIterator_Delete(copyRest);

    // No first elements, no rest: a bare copy.
    ResultSetExt bare{};
    ResultSetExt *bareCopy = ResultSetExtCopy(&bare);
    ASSERT_NE(bareCopy, nullptr);
    EXPECT_EQ(bareCopy->firstElems, nullptr);
    EXPECT_EQ(bareCopy->restElems, nullptr);
    ResultSetExtDelete(bareCopy);
}

TEST(ElemResultSetExt, CopyIntoReusesTheIdAndReplacesTheList)
{
    ElemResultSetExtSequence *first = first_elements(1);
    // This copy adds a second reference to each column record, which explains the higher counts
    // further down.
    ElemResultSetExtSequence *copy = ElemResultSetExtSequenceCopy(first);
    ASSERT_NE(copy, nullptr);
    ElemResultSetExt *dest = ElemResultSetExtCreate();
    dest->aid = id(100);
    // The address of the id is kept to show that the copy writes the new number into the existing
    // id. Only the contents change, from 100 to 1, and a pointer to the id that someone else holds
    // stays valid.
    T_LONGLONG *destAid = dest->aid;
    dest->values = ObjectListCreate(1);
    NameValueSeqUnitId *old = column("old");
    dest->values->objects[0] = old;
    // As with the condition value earlier, our reference allows the count to be read after the
    // list has been replaced: 2 before the copy and 1 after it.
    NameValueSeqUnitId_IncreaseRef(old);
    ElemResultSetExtCopy(dest, &first->sequence[0]);
    EXPECT_EQ(dest->aid, destAid);
    EXPECT_EQ(dest->aid->low, 1u);
    EXPECT_EQ(references(old), 1) << "the list dest held is given back";
    // The three references are those of the source, the sequence copy and dest. Deleting dest and
    // the source below leaves the one of the sequence copy.
    EXPECT_EQ(references(first->sequence[0].values->objects[0]), 3);
    NameValueSeqUnitId_Delete(old);
    ElemResultSetExtDelete(dest);
    ElemResultSetExtSequenceDelete(first);
    // The second column is checked this time, so a free that only released the first entry of a
    // list would be found.
    EXPECT_EQ(references(copy->sequence[0].values->objects[1]), 1);
    ElemResultSetExtSequenceDelete(copy);
}

TEST(ResultRecords, CopiesRefuseMissingRecords)
{
    // The two zeroed records serve as the side that is present, so each case lacks exactly one
    // argument and the report can be put down to that one.
    AttrResultSet attr{};
    ElemResultSetExt ext{};
    const ivtest::FailingCall calls[] = {
        ivtest::failing_call(
            "AttrResultSetCopy dest",
            [&] {
                // This copy has no result, so the wrapper returns a fixed 0 for the table to
                // compare. What the case really checks is the report.
                AttrResultSetCopy(nullptr, &attr);
                return 0;
            },
            0, AO_WRONG_ARGUMENTS, "AttrResultSetCopy"),
        ivtest::failing_call(
            "AttrResultSetCopy src",
            [&] {
                AttrResultSetCopy(&attr, nullptr);
                return 0;
            },
            0, AO_WRONG_ARGUMENTS, "AttrResultSetCopy"),
        ivtest::failing_call(
            "ElemResultSetExtCopy",
            [&] {
                // Here the target is present and the source is missing. The opposite case belongs
                // to the silent calls further down.
                ElemResultSetExtCopy(&ext, nullptr);
                return 0;
            },
            0, AO_WRONG_ARGUMENTS, "ElemResultSetExtCopy"),
        ivtest::failing_call(
            "ElemResultSetCopy", [] { return ElemResultSetCopy(nullptr); }, nullptr, AO_WRONG_ARGUMENTS,
            "ElemResultSetCopy"),
        ivtest::failing_call(
            "ResultSetExtCopy", [] { return ResultSetExtCopy(nullptr); }, nullptr, AO_WRONG_ARGUMENTS,
            "ResultSetExtCopy"),
        ivtest::failing_call(
            "SelValueSequenceCopy", [] { return SelValueSequenceCopy(nullptr); }, nullptr, AO_WRONG_ARGUMENTS,
            "SelValueSequenceCopy"),
        ivtest::failing_call(
            "SelItemSequenceCopy", [] { return SelItemSequenceCopy(nullptr); }, nullptr, AO_WRONG_ARGUMENTS,
            "SelItemSequenceCopy"),
        ivtest::failing_call(
            "SelOrderSequenceCopy", [] { return SelOrderSequenceCopy(nullptr); }, nullptr, AO_WRONG_ARGUMENTS,
            "SelOrderSequenceCopy"),
        ivtest::failing_call(
            "SelAIDNameUnitIdSequenceCopy", [] { return SelAIDNameUnitIdSequenceCopy(nullptr); }, nullptr,
            AO_WRONG_ARGUMENTS, "SelAIDNameUnitIdSequenceCopy"),
        ivtest::failing_call(
            "SelOperatorSequenceCopy", [] { return SelOperatorSequenceCopy(nullptr); }, nullptr, AO_WRONG_ARGUMENTS,
            "SelOperatorSequenceCopy"),
        ivtest::failing_call(
            "AttrResultSetSequenceCopy", [] { return AttrResultSetSequenceCopy(nullptr); }, nullptr, AO_WRONG_ARGUMENTS,
            "AttrResultSetSequenceCopy"),
        ivtest::failing_call(
            "ElemResultSetExtSequenceCopy", [] { return ElemResultSetExtSequenceCopy(nullptr); }, nullptr,
            AO_WRONG_ARGUMENTS, "ElemResultSetExtSequenceCopy"),
    };
    ivtest::expect_failing_calls(calls);
    // The element copies of the query records say nothing.
    ERR_Reset();
    // These run inside the copies of whole sequences, which make their own report when the
    // sequence is missing. The reset above is needed because the table of failing calls leaves its
    // last report behind.
    SelValueCopy(nullptr, nullptr);
    SelItemCopy(nullptr, nullptr);
    SelOrderCopy(nullptr, nullptr);
    SelAIDNameUnitIdCopy(nullptr, nullptr);
    SelValueExtCopy(nullptr, nullptr);
    ElemResultSetExtCopy(nullptr, &ext);  // only a missing source is reported
    EXPECT_FALSE(ERR_isOccured());
}

// Every sequence that has a copy: the copy outlives its source and holds
// what the source held, each record with parts of its own (the sanitizers
// see a part that both free or neither).
TEST(QueryRecordSequences, EveryCopyOutlivesItsSource)
{
    // Describes one sequence type by four functions so that a single loop can test them all. The
    // types pass through void pointers, and each function casts back to the type its family uses,
    // so the four functions of one row must agree on it. The lambdas capture nothing, which is
    // what allows them to be stored as plain function pointers.
    struct Family {
        const char *name;
        void *(*make)();
        void *(*copy)(const void *);
        void (*free)(void *);
        void (*check)(const void *);
    };
    const Family families[] = {
        {"AIDNameSequence",
         [] {
             AIDNameSequence *s = AIDNameSequenceCreate(2);
             // Only the second entry is filled. The check then expects a name in entry 1 and null
             // in entry 0, so it covers both a present and a missing name.
             s->sequence[1].aid = id(5);
             s->sequence[1].aaName = strdup("n");
             return static_cast<void *>(s);
         },
         [](const void *s) {
             return static_cast<void *>(AIDNameSequenceCopy(static_cast<const AIDNameSequence *>(s)));
         },
         [](void *s) { AIDNameSequenceDelete(s); },
         [](const void *s) {
             const auto *c = static_cast<const AIDNameSequence *>(s);
             EXPECT_STREQ(c->sequence[1].aaName, "n");
             EXPECT_EQ(c->sequence[0].aaName, nullptr);
         }},
        {"SelValueSequence",
         [] {
             SelValueSequence *s = SelValueSequenceCreate(2);
             // The second condition stays as created, and copy and free have to pass over its
             // missing parts.
             s->sequence[0].oper = SEL_LT;
             s->sequence[0].value = long_value(8);
             return static_cast<void *>(s);
         },
         [](const void *s) {
             return static_cast<void *>(SelValueSequenceCopy(static_cast<const SelValueSequence *>(s)));
         },
         [](void *s) { SelValueSequenceDelete(static_cast<SelValueSequence *>(s)); },
         [](const void *s) {
             const auto *c = static_cast<const SelValueSequence *>(s);
             EXPECT_EQ(c->sequence[0].oper, SEL_LT);
             EXPECT_EQ(long_of(c->sequence[0].value), 8);
         }},
        {"SelItemSequence",
         [] {
             SelItemSequence *s = SelItemSequenceCreate(1);
             // The item keeps the kind it was created with, which has to be the value kind for the
             // condition to be copied and freed.
             s->sequence[0].u.value = sel_value_ext("i", SEL_CI_LIKE, 2);
             return static_cast<void *>(s);
         },
         [](const void *s) {
             return static_cast<void *>(SelItemSequenceCopy(static_cast<const SelItemSequence *>(s)));
         },
         [](void *s) { SelItemSequenceDelete(static_cast<SelItemSequence *>(s)); },
         [](const void *s) {
             const auto *c = static_cast<const SelItemSequence *>(s);
             EXPECT_STREQ(c->sequence[0].u.value->attr->attr->aaName, "i");
             // The number 12 is the unit id that sel_value_ext gives to each condition it builds.
             EXPECT_EQ(c->sequence[0].u.value->attr->unitId->low, 12u);
         }},
        {"SelOrderSequence",
         [] {
             SelOrderSequence *s = SelOrderSequenceCreate(1);
             s->sequence[0].attr = aid_name(1, "o");
             return static_cast<void *>(s);
         },
         [](const void *s) {
             return static_cast<void *>(SelOrderSequenceCopy(static_cast<const SelOrderSequence *>(s)));
         },
         [](void *s) { SelOrderSequenceDelete(static_cast<SelOrderSequence *>(s)); },
         [](const void *s) { EXPECT_STREQ(static_cast<const SelOrderSequence *>(s)->sequence[0].attr->aaName, "o"); }},
        {"SelAIDNameUnitIdSequence",
         [] {
             SelAIDNameUnitIdSequence *s = SelAIDNameUnitIdSequenceCreate(1);
             s->sequence[0].attr = aid_name(1, "s");
             // The unit id is the deepest part of this record and is read again after the source
             // is gone, so a shared pointer would show as a read of freed memory.
             s->sequence[0].unitId = id(2);
             return static_cast<void *>(s);
         },
         [](const void *s) {
             return static_cast<void *>(SelAIDNameUnitIdSequenceCopy(static_cast<const SelAIDNameUnitIdSequence *>(s)));
         },
         [](void *s) { SelAIDNameUnitIdSequenceDelete(static_cast<SelAIDNameUnitIdSequence *>(s)); },
         [](const void *s) {
             EXPECT_EQ(static_cast<const SelAIDNameUnitIdSequence *>(s)->sequence[0].unitId->low, 2u);
         }},
        {"SelOperatorSequence",
         [] {
             SelOperatorSequence *s = SelOperatorSequenceCreate(2);
             // The operator is put in the last place, so a copy that is one entry short would be
             // noticed.
             s->sequence[1] = SEL_NOT;
             return static_cast<void *>(s);
         },
         [](const void *s) {
             return static_cast<void *>(SelOperatorSequenceCopy(static_cast<const SelOperatorSequence *>(s)));
         },
         [](void *s) { SelOperatorSequenceDelete(s); },
         [](const void *s) { EXPECT_EQ(static_cast<const SelOperatorSequence *>(s)->sequence[1], SEL_NOT); }},
        {"ElemResultSetExtSequence", [] { return static_cast<void *>(first_elements(2)); },
         [](const void *s) {
             return static_cast<void *>(ElemResultSetExtSequenceCopy(static_cast<const ElemResultSetExtSequence *>(s)));
         },
         [](void *s) { ElemResultSetExtSequenceDelete(static_cast<ElemResultSetExtSequence *>(s)); },
         [](const void *s) {
             const auto *c = static_cast<const ElemResultSetExtSequence *>(s);
             // Elements are numbered from 1, so the entry at position 1 has the id 2.
             EXPECT_EQ(c->sequence[1].aid->low, 2u);
             EXPECT_EQ(references(c->sequence[1].values->objects[0]), 1) << "the source's references are gone";
         }},
    };
    for (const Family &f : families) {
        SCOPED_TRACE(f.name);
        // The order of the steps is the test itself: copy, delete the source, read the copy, and
        // only then delete the copy. With the check before the first delete, a copy that borrowed
        // parts from its source would still look right.
        void *source = f.make();
        void *copy = f.copy(source);
        ASSERT_NE(copy, nullptr);
        f.free(source);
        f.check(copy);
        f.free(copy);
    }
}

// ---- the rest iterator of the extended query --------------------------------------------------

TEST(ElemResultSetExtSeqIterator, HeaderOperations)
{
    // No selection is allowed and gives an iterator with no rows, the same state that a copy
    // starts in.
    ElemResultSetExtSeqIterator *empty = ElemResultSetExtSeqIterator_Create(nullptr, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(getObjType(empty), static_cast<uint32_t>(OBJ_API_ELEMRESULTSETEXTSEQITERATOR));
    EXPECT_EQ(references(empty), 1);
    EXPECT_EQ(empty->rows, 0);
    char address[32];
    // The printed line ends with the address of the object, so the expected text is built at run
    // time with the same format.
    std::snprintf(address, sizeof address, "%p", static_cast<void *>(empty));
    // The print is called through the function pointer in the object header, the way code that
    // only knows a general object would reach it. This shows that the create function has filled
    // in the header.
    EXPECT_EQ(ivtest::trace_text([&] { reinterpret_cast<ObjectHeader *>(empty)->print(empty); }),
              std::string("ElemResultSetExtSeqIterator: noValues 0  noAttr 0 next 0 (") + address + ")\n");

    ObjectHeader *header = reinterpret_cast<ObjectHeader *>(empty);
    ERR_Reset();
    // The copy also goes through the header. It comes back as a new object with a count of its
    // own, together with the report that copying is not implemented.
    auto *copy = static_cast<ElemResultSetExtSeqIterator *>(header->copy(empty));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(ivtest::last_report(), (ivtest::Reported{AO_NOT_IMPLEMENTED, "Copy ElemResultSetExtSeq iterator"}));
    EXPECT_EQ(references(copy), 1);
    releaseRef(copy);
    // The count goes to 2 and the two releases below bring it to 1 and then to 0, where the object
    // is freed. Nothing may use the empty iterator after that.
    increaseRef(empty);
    EXPECT_EQ(references(empty), 2);
    releaseRef(empty);
    releaseRef(empty);

    // A live object of another type is used instead of an invalid pointer, because the functions
    // have to read its header to find out the type. That type number, 10008, appears in the
    // messages.
    NameValueSeqUnitId *other = column("x");
    const ivtest::FailingCall calls[] = {
        ivtest::failing_call(
            "copy of none", [] { return ElemResultSetExtSeqIterator_Copy(nullptr); }, nullptr, AO_NO_OBJECT,
            "ElemResultSetExtSeqIterator"),
        ivtest::failing_call(
            "copy of another object",
            [&] { return ElemResultSetExtSeqIterator_Copy(reinterpret_cast<ElemResultSetExtSeqIterator *>(other)); },
            nullptr, AO_WRONG_OBJECT, "expected: ElemResultSetExtSeqIterator, input: 10008"),
        ivtest::failing_call(
            "delete of another object",
            [&] { return ElemResultSetExtSeqIterator_Delete(reinterpret_cast<ElemResultSetExtSeqIterator *>(other)); },
            FALSE, AO_WRONG_OBJECT, "expected: ElemResultSetExtSeqIterator, input: 10008"),
        ivtest::failing_call(
            "increase of none", [] { return ElemResultSetExtSeqIterator_IncreaseRef(nullptr); }, FALSE, AO_NO_OBJECT,
            "ElemResultSetExtSeqIterator"),
    };
    ivtest::expect_failing_calls(calls);
    // A missing iterator or another object is only traced by the print, and
    // reported above trace level 20.
    struct PrintCase {
        // Untyped, so that one table can hold both a null and an object of the wrong type. The
        // cast to the iterator type is made only at the call.
        void *object;
        int32_t level;
        const char *traced;
        // An empty value, with code 0, means that nothing may be reported.
        ivtest::Reported reported;
    };
    const std::string wrong = "expected: ElemResultSetExtSeqIterator, input: 10008";
    const PrintCase prints[] = {
        {nullptr, 0, "No object expect ElemResultSetExtSeqIterator.\n", {}},
        {other, 0, "Wrong object type expected: ElemResultSetExtSeqIterator, input: 10008.\n", {}},
        {nullptr, 21, "No object expect ElemResultSetExtSeqIterator.\n", {AO_NO_OBJECT, "ElemResultSetExtSeqIterator"}},
        {other,
         21,
         "Wrong object type expected: ElemResultSetExtSeqIterator, input: 10008.\n",
         {AO_WRONG_OBJECT, wrong}},
    };
    for (const PrintCase &c : prints) {
        ERR_Reset();
        // Starts as TRUE, so the FALSE expected below must have come from the print call itself.
        ivbool result = TRUE;
        std::string text;
        {
            // The changed trace level lasts for this block only. Text and result are therefore
            // declared outside of it, and the comparisons below run after the level object is
            // gone.
            ivtest::DebugLevel level(c.level);
            text = ivtest::trace_text([&] {
                result = ElemResultSetExtSeqIterator_Print(static_cast<ElemResultSetExtSeqIterator *>(c.object));
            });
        }
        EXPECT_EQ(result, FALSE) << c.level;
        EXPECT_EQ(text, c.traced) << c.level;
        // At level 0 the trace line is the only sign of the problem, so the error state has to
        // stay clear. At level 21 the same line is traced and the report comes on top.
        if (c.reported.code) {
            EXPECT_EQ(ivtest::last_report(), c.reported);
        } else {
            EXPECT_FALSE(ERR_isOccured()) << c.traced;
        }
    }
    NameValueSeqUnitId_Delete(other);
}

// ---- trace lines ------------------------------------------------------------------------

TEST(QueryRecordPrints, IdentifierStreams)
{
    struct Case {
        int32_t count;
        std::vector<std::string> labels;
    };
    // Ten ids go on a line, and a new label is written after each full ten, even when no id
    // follows. Ten ids therefore give "0010: " with nothing after it, 25 ids give three lines with
    // five ids on the last, and an empty stream still gives the label "0000: ".
    const Case cases[] = {{0, {"0000: "}}, {10, {"0000: ", "0010: "}}, {25, {"0000: ", "0010: ", "0020: "}}};
    for (const Case &c : cases) {
        // The empty case uses a record on the stack without an array, which must not be deleted.
        // The check at the end of the loop tells it from the created streams.
        LongLongStream none{0, nullptr};
        LongLongStream *stream = c.count ? LongLongStreamCreate(c.count) : &none;
        for (int32_t k = 0; k < c.count; ++k)
            stream->stream[k] = T_LONGLONG{static_cast<uint32_t>(k), 1};
        const std::string text = ivtest::trace_text([&] { LongLongStreamPrint(stream); });
        std::string expected = "LongLongStream number in stream = " + std::to_string(c.count) + "\n";
        for (size_t line = 0; line < c.labels.size(); ++line) {
            expected += c.labels[line];
            for (int32_t k = static_cast<int32_t>(line) * 10;
                 k < std::min(c.count, static_cast<int32_t>(line + 1) * 10); ++k)
                expected += "H=1 L=" + std::to_string(k) + ", ";
            expected += "\n";
        }
        EXPECT_EQ(text, expected) << c.count;
        if (stream != &none)
            LongLongStreamDelete(stream);
    }
    EXPECT_EQ(ivtest::trace_text([] { LongLongStreamPrint(nullptr); }), "LongLongStream = NULL\n");
}

// The prints of the condition values and of the results: each line with its
// record's address, and the prints of the parts the record holds (a rest
// iterator's only when there is one).
TEST(QueryRecordPrints, ConditionValuesAndResults)
{
    // Formats an address as the prints do. The expected texts below also contain "(nil)"
    // literally, which is how glibc writes a null pointer for %p, so the test is tied to that
    // library.
    auto at = [](const void *p) {
        char address[32];
        std::snprintf(address, sizeof address, "%p", p);
        return std::string(address);
    };
    SelValue value{static_cast<AIDNameValueUnitId *>(std::calloc(1, sizeof(AIDNameValueUnitId))), SEL_GT,
                   long_value(4)};
    value.attr->attr = aid_name(2, "Id");
    SelValue bareValue{nullptr, SEL_EQ, nullptr};
    SelValueExt *valueExt = sel_value_ext("Name", SEL_LIKE, 6);

    AttrResultSet attr{column("a"), rest_of("a", 3)};
    AttrResultSet bareAttr{};
    ElemResultSet elem{};
    elem.aid = T_LONGLONG{7, 1};
    elem.attrValues.count = 1;
    // The element only borrows the attribute result on the stack. The element must therefore not
    // be freed itself; the parts are released once, through attr.
    elem.attrValues.sequence = &attr;
    ElemResultSetExtSequence *first = first_elements(1);
    ElemResultSetExt &ext = first->sequence[0];
    ElemResultSetExt bareExt{};
    // The result takes over the elements and the new iterator, and the free of its fields at the
    // end covers both. The variables first and ext only look into it and are invalid after that.
    ResultSetExt result{first, ElemResultSetExtSeqIterator_Create(nullptr, 0)};
    ResultSetExt bareResult{};

    // Captures the output of one call as text. The expected texts use it for the nested parts, so
    // a row checks labels, addresses, order and nesting, while the exact layout of a nested record
    // is left to its own test.
    auto print = [](auto call) { return ivtest::trace_text(call); };
    struct Case {
        const char *what;
        std::string printed;
        std::string expected;
    };
    // The rows with missing parts differ by record: a condition leaves out the lines for its
    // attribute and value altogether, while the two result records still write their labels with a
    // null address. All texts are made while the table is built, so the records must be complete
    // before this point.
    const Case cases[] = {
        {"SelValue", print([&] { SelValuePrint(&value); }),
         "SelValue: (" + at(&value) + ")\nattr: (" + at(value.attr) + ")\n" +
             print([&] { AIDNameValueUnitIdPrint(value.attr); }) + "oper: 3\nvalue: (" + at(value.value) + ")\n" +
             print([&] { TS_Value_Print(value.value); })},
        {"SelValue without parts", print([&] { SelValuePrint(&bareValue); }),
         "SelValue: (" + at(&bareValue) + ")\noper: 0\n"},
        {"SelValueExt", print([&] { SelValueExtPrint(valueExt); }),
         "SelValueExt: (" + at(valueExt) + ")\nattr: (" + at(valueExt->attr) + ")\n" +
             print([&] { AIDNameUnitIdPrint(valueExt->attr); }) + "oper: 8\nvalue: (" + at(valueExt->value) + ")\n" +
             print([&] { TS_Value_Print(valueExt->value); })},
        {"AttrResultSet", print([&] { AttrResultSetPrint(&attr); }),
         "AttrResultSet: (" + at(&attr) + ")\nattrValues: (" + at(attr.attrValues) + ")\n" +
             print([&] { NameValueSeqUnitId_Print(attr.attrValues); }) + "rest: (" + at(attr.rest) + ")\n" +
             print([&] { NameValueUnitIdIterator_Print(attr.rest); })},
        {"AttrResultSet without parts", print([&] { AttrResultSetPrint(&bareAttr); }),
         "AttrResultSet: (" + at(&bareAttr) + ")\nattrValues: ((nil))\nrest: ((nil))\n"},
        {"ElemResultSet", print([&] { ElemResultSetPrint(&elem); }),
         "ElemResultSet: (" + at(&elem) + ")\naid: 1.7\n" +
             print([&] { AttrResultSetSequencePrint(&elem.attrValues); })},
        {"ElemResultSetExt", print([&] { ElemResultSetExtPrint(&ext); }),
         "ElemResultSetExt: (" + at(&ext) + ")\naid: 0.1\n" + print([&] { ObjectListPrint(ext.values); })},
        {"ElemResultSetExt without aid", print([&] { ElemResultSetExtPrint(&bareExt); }),
         "ElemResultSetExt: (" + at(&bareExt) + ")\n" + print([] { ObjectListPrint(nullptr); })},
        {"ResultSetExt", print([&] { ResultSetExtPrint(&result); }),
         "ResultSetExt: (" + at(&result) + ")\nfirstElems: (" + at(first) + ")\n" +
             print([&] { ElemResultSetExtSequencePrint(first); }) + "restElems: (" + at(result.restElems) + ")\n" +
             "ElemResultSetExtSeqIterator: noValues 0  noAttr 0 next 0 (" + at(result.restElems) + ")\n"},
        {"ResultSetExt without parts", print([&] { ResultSetExtPrint(&bareResult); }),
         "ResultSetExt: (" + at(&bareResult) +
             ")\nfirstElems: ((nil))\nElemResultSetExtSequence: ((nil))\n"
             "restElems: ((nil))\n"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.printed, c.expected) << c.what;
    // The positions 3 and 5 are the rows "AttrResultSet" and "ElemResultSet", so inserting a row
    // above them means changing these numbers. The second check matters because both sides of that
    // row use the same nested print: if it wrote nothing, they would still be equal.
    EXPECT_NE(cases[3].printed.find("rest: ("), std::string::npos);
    EXPECT_NE(cases[5].printed.find("AttrResultSetSequence: ("), std::string::npos);

    // Records on the stack have only their fields freed, while the condition from the heap is
    // deleted as a whole.
    SelValueFreeFields(&value);
    SelValueExtDelete(valueExt);
    AttrResultSetFreeFields(&attr);
    // Freeing the fields has left the rest iterator alone, so it needs this release of its own.
    // The iterator of the extended result does not, as that record frees it.
    releaseRef(attr.rest);
    ResultSetExtFreeFields(&result);
}

TEST(QueryRecordPrints, ConditionItems)
{
    // The operator item is printed as its number, so SEL_OR appears as 1 and no condition is
    // followed.
    SelItem op{SEL_OPERATOR_TYPE, {}};
    op.u.oper = SEL_OR;
    SelOrder order{aid_name(0, "Name"), 1};
    // The id is given as low 3 and high 1 and printed with the high half first, as 1.3.
    SelAIDNameUnitId attr{aid_name(0, "Value"), id(3, 1), 4};
    SelOperatorSequence *operators = SelOperatorSequenceCreate(2);
    operators->sequence[1] = SEL_CLOSE;
    // The helper is given the addresses to expect, and they appear as <p> in the text. This keeps
    // the expected lines fixed even though the addresses change from run to run.
    EXPECT_EQ(traced({&op}, [&] { SelItemPrint(&op); }), "SelItem: (<p>)\noper = 1\n");
    EXPECT_EQ(traced({&order, order.attr}, [&] { SelOrderPrint(&order); }),
              "SelOrder: (<p>)\nattr: (<p>)\nAIDName: (<p>) aaName: Name\nascending: 1\n");
    EXPECT_EQ(traced({&attr, attr.attr}, [&] { SelAIDNameUnitIdPrint(&attr); }),
              "SelAIDNameUnitId: (<p>)\nattr: (<p>)\nAIDName: (<p>) aaName: Value\nunitId: 1.3\naggregate: 4\n");
    // The first entry was never set and prints as 0, the value left by the create function, while
    // SEL_CLOSE prints as 4. The count line comes before the entries.
    EXPECT_EQ(traced({operators}, [&] { SelOperatorSequencePrint(operators); }),
              "SelOperatorSequence: (<p>)\nlength of sequence: 2\n0\n4\n");
    SelOrderFreeFields(&order);
    SelAIDNameUnitIdFreeFields(&attr);
    SelOperatorSequenceDelete(operators);
}

}  // namespace

}  // namespace query_records_test
