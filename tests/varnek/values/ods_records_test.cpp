// The identifier and model records of the ODS interface: deep copies into a
// caller's record, the sequence families (create, copy, delete, print), the
// operations shared by two records, the trace lines and the relationship
// filter.  Leaks and double frees show under the sanitizer build.
#include "ivrel_datatypes.h"
#include "ivrel_error.h"
#include "ivrel_string.h"
#include "record_builders.h"
#include "support/test_support.h"
#include "varnek_ods_records.h"
#include "varnek_ts_value.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace ods_records_test {

namespace {

using ivtest::Reported;

using namespace recordtest;

// ---- AIDName ------------------------------------------------------------------------

TEST(AIDName, CopyMakesTheDestinationEqualWithPartsOfItsOwn)
{
    // An aid of 0 and a null name stand for a missing part, on either side. The rows cover a part
    // that must be made, replaced, cleared, or left missing.
    struct Case {
        const char *what;
        uint32_t srcAid;
        const char *srcName;
        uint32_t destAid;
        const char *destName;
    };
    const Case cases[] = {
        {"into a zeroed record", 7, "name", 0, nullptr},
        {"over parts of the destination", 7, "name", 3, "old"},
        {"a source without name clears the destination's", 7, nullptr, 3, "old"},
        {"a source without aid frees the destination's", 0, "name", 3, "old"},
        {"an empty source empties the destination", 0, nullptr, 3, "old"},
    };
    for (const Case &c : cases) {
        AIDName *src = aid_name(c.srcAid, c.srcName);
        AIDName *dest = aid_name(c.destAid, c.destName);
        // The pointer is taken before the copy so that reuse can be told from a fresh allocation.
        // In the first row it is null, since that destination starts without an identifier, and
        // the reuse check is skipped.
        T_LONGLONG *destAid = dest->aid;
        AIDNameCopy(dest, src);
        if (c.srcAid) {
            // An assertion rather than an expectation, because the next lines dereference the
            // pointer and would crash on null.
            ASSERT_NE(dest->aid, nullptr) << c.what;
            EXPECT_NE(dest->aid, src->aid) << c.what;
            EXPECT_EQ(dest->aid->low, c.srcAid) << c.what;
            if (destAid) {
                EXPECT_EQ(dest->aid, destAid) << c.what << ": the destination's identifier is reused";
            }
        } else {
            // A missing part in the source clears the destination's part here. The row with aid 0
            // over aid 3 must end with null, not with the old 3.
            EXPECT_EQ(dest->aid, nullptr) << c.what;
        }
        if (c.srcName) {
            ASSERT_NE(dest->aaName, nullptr) << c.what;
            EXPECT_NE(dest->aaName, src->aaName) << c.what;
            EXPECT_STREQ(dest->aaName, c.srcName) << c.what;
        } else {
            EXPECT_EQ(dest->aaName, nullptr) << c.what;
        }
        // Each record frees its own parts: the sanitizers see a shared one.
        AIDNameDelete(src);
        AIDNameDelete(dest);
    }
}

TEST(AIDName, CopyIgnoresAMissingRecordAndItself)
{
    AIDName *record = aid_name(4, "self");
    // Clears an error left by earlier code, so that the check below speaks for these three calls
    // alone.
    ERR_Reset();
    // With source and destination the same, a copy that first freed the destination's parts would
    // read freed memory. The name "self" and the aid 4 must survive.
    AIDNameCopy(record, record);
    AIDNameCopy(nullptr, record);
    AIDNameCopy(record, nullptr);
    EXPECT_FALSE(ERR_isOccured());
    EXPECT_STREQ(record->aaName, "self");
    EXPECT_EQ(record->aid->low, 4u);
    AIDNameDelete(record);
}

// AIDName and ElemId free alike: each name of the operation frees either.
TEST(AIDName, TheSharedFreeOperationsFreeEitherRecord)
{
    AIDName *name = aid_name(1, "n");
    ElemIdDelete(name);
    // A record given to a Delete operation must come from the heap, as the record goes together
    // with its fields. The calloc also starts both pointers at null.
    auto *elem = static_cast<ElemId *>(std::calloc(1, sizeof(ElemId)));
    elem->aid = id(1);
    elem->iid = id(2);
    AIDNameDelete(elem);

    // This record lives on the stack, so the FreeFields form is the right one: it releases the two
    // parts and sets their pointers to null, but leaves the record itself alone.
    AIDName inlineName{id(3), strdup("x")};
    ElemIdFreeFields(&inlineName);
    EXPECT_EQ(inlineName.aid, nullptr);
    EXPECT_EQ(inlineName.aaName, nullptr);
    ElemId inlineElem{id(1), id(2)};
    AIDNameFreeFields(&inlineElem);
    EXPECT_EQ(inlineElem.iid, nullptr);

    ElemIdSequence *elems = ElemIdSequenceCreate(2);
    ASSERT_NE(elems, nullptr);
    // The first record gets just an aid and the second just an iid, so the free has to visit both
    // records and cope with a missing part in either position.
    elems->sequence[0].aid = id(1);
    elems->sequence[1].iid = id(2);
    AIDNameSequenceDelete(elems);
    AIDNameSequence *names = AIDNameSequenceCreate(1);
    names->sequence[0].aaName = strdup("n");
    ElemIdSequenceDelete(names);

    // A missing record or sequence: nothing.
    AIDNameDelete(nullptr);
    AIDNameFreeFields(nullptr);
    ElemIdSequenceDelete(nullptr);
}

// ---- unit and value forms ------------------------------------------------------------

TEST(AIDNameUnitId, CopyFillsWhatTheSourceHasAndKeepsTheRest)
{
    // Source and destination start with opposite halves: the source has the attr, the destination
    // the unit id 9. After the copy the destination holds both, unlike AIDNameCopy, where a part
    // missing in the source is cleared.
    AIDNameUnitId src{aid_name(5, "attr"), nullptr};
    AIDNameUnitId dest{nullptr, id(9)};
    AIDNameUnitIdCopy(&dest, &src);
    ASSERT_NE(dest.attr, nullptr);
    EXPECT_NE(dest.attr, src.attr);
    EXPECT_STREQ(dest.attr->aaName, "attr");
    EXPECT_NE(dest.attr->aaName, src.attr->aaName);
    ASSERT_NE(dest.unitId, nullptr) << "a source without unit id keeps the destination's";
    EXPECT_EQ(dest.unitId->low, 9u);

    // The second argument of id is the high word, so this identifier is low 11, high 1. Both words
    // are compared below, which catches a copy that moves just the low one.
    src.unitId = id(11, 1);
    // The destination already has storage for a unit id, and the copy must write 11 and 1 into it
    // instead of allocating anew. The saved pointer shows that.
    T_LONGLONG *unit = dest.unitId;
    AIDNameUnitIdCopy(&dest, &src);
    EXPECT_EQ(dest.unitId, unit);
    EXPECT_EQ(dest.unitId->low, 11u);
    EXPECT_EQ(dest.unitId->high, 1u);
    AIDNameUnitIdFreeFields(&src);
    AIDNameUnitIdFreeFields(&dest);
    EXPECT_EQ(dest.attr, nullptr);
    EXPECT_EQ(dest.unitId, nullptr);
}

TEST(AIDNameValueUnitId, CopyGivesItsOwnValueAndGivesTheOldOneBack)
{
    TS_Value *old = long_value(1);
    // The value now has two references, one for the record and one for the test. When the copy
    // replaces it, the count falls from 2 to 1, and the test can still read the header without
    // touching freed memory.
    TS_Value_IncreaseRef(old);  // ours, to watch the record give its reference back
    auto *src = static_cast<AIDNameValueUnitId *>(std::calloc(1, sizeof(AIDNameValueUnitId)));
    src->attr = aid_name(2, "a");
    src->unitId = id(3);
    src->values = long_value(42);
    auto *dest = static_cast<AIDNameValueUnitId *>(std::calloc(1, sizeof(AIDNameValueUnitId)));
    dest->values = old;
    AIDNameValueUnitIdCopy(dest, src);
    // Reading the count through ObjectHeader relies on the header lying at the very start of a
    // TS_Value.
    EXPECT_EQ(reinterpret_cast<ObjectHeader *>(old)->refCount, 1);
    ASSERT_NE(dest->values, nullptr);
    // The destination gets a value object of its own, not another reference to the source's. The
    // content, 42, must still be equal.
    EXPECT_NE(dest->values, src->values);
    EXPECT_EQ(long_of(dest->values), 42);
    EXPECT_EQ(dest->unitId->low, 3u);
    EXPECT_STREQ(dest->attr->aaName, "a");

    // A source without value leaves the destination without one.
    TS_Value_Delete(src->values);
    // The value was released on the line before. Without this null, the copy would read it and the
    // later delete of src would release it again.
    src->values = nullptr;
    AIDNameValueUnitIdCopy(dest, src);
    EXPECT_EQ(dest->values, nullptr);
    AIDNameValueUnitIdDelete(src);
    AIDNameValueUnitIdDelete(dest);
    AIDNameValueUnitIdDelete(nullptr);
    // Gives back the test's own reference, the last one left on the old value.
    TS_Value_Delete(old);
}

TEST(AIDNameValueSeqUnitId, CopyAndFreeOfTheColumnForm)
{
    // One sequence holds both sides: record 0 is the source and record 1, still zeroed, the
    // destination. The single delete at the end frees both, so a pointer shared between them would
    // be freed twice.
    AIDNameValueSeqUnitIdSequence *seq = AIDNameValueSeqUnitIdSequenceCreate(2);
    ASSERT_NE(seq, nullptr);
    AIDNameValueSeqUnitId &src = seq->sequence[0];
    src.attr = aid_name(1, "column");
    src.unitId = id(6);
    // No value is put in, because the test compares pointers and not contents.
    src.values = TS_ValueSeq_Create();
    AIDNameValueSeqUnitIdCopy(&seq->sequence[1], &src);
    EXPECT_NE(seq->sequence[1].values, src.values);
    EXPECT_NE(seq->sequence[1].values, nullptr);
    EXPECT_NE(seq->sequence[1].attr, src.attr);
    EXPECT_NE(seq->sequence[1].unitId, src.unitId);

    // The destination must be zeroed before a copy into it, since existing parts are reused or
    // released. Random pointers from malloc would be taken for such parts.
    auto *single = static_cast<AIDNameValueSeqUnitId *>(std::calloc(1, sizeof(AIDNameValueSeqUnitId)));
    AIDNameValueSeqUnitIdCopy(single, &src);
    AIDNameValueSeqUnitIdDelete(single);
    AIDNameValueSeqUnitIdSequenceDelete(seq);
}

// ---- sequences ------------------------------------------------------------------------

TEST(ODSRecordSequences, CreateGivesZeroedRecordsOrAnEmptySequence)
{
    struct Case {
        int32_t count;
        bool made;
        int32_t length;
    };
    // Counts of 0 and -1 lead to the same result: a sequence record with count 0 and a null array.
    // The -1 is not stored as the count.
    const Case cases[] = {{3, true, 3}, {1, true, 1}, {0, true, 0}, {-1, true, 0}};
    for (const Case &c : cases) {
        AIDNameSequence *names = AIDNameSequenceCreate(c.count);
        AIDNameUnitIdSequence *units = AIDNameUnitIdSequenceCreate(c.count);
        AIDNameValueSeqUnitIdSequence *columns = AIDNameValueSeqUnitIdSequenceCreate(c.count);
        ApplAttrSequence *attrs = ApplAttrSequenceCreate(c.count);
        ApplElemSequence *elems = ApplElemSequenceCreate(c.count);
        ApplRelSequence *rels = ApplRelSequenceCreate(c.count);
        // A record is expected even for 0 and -1, so a null from one of the six create operations
        // stops the test before the dereferences below.
        ASSERT_TRUE(names && units && columns && attrs && elems && rels) << c.count;
        EXPECT_EQ(names->count, c.length);
        EXPECT_EQ(rels->count, c.length);
        EXPECT_EQ(names->sequence == nullptr, c.length == 0);
        EXPECT_EQ(elems->sequence == nullptr, c.length == 0);
        // For an empty sequence the body never runs, so the null arrays are not indexed.
        for (int32_t k = 0; k < c.length; ++k) {
            EXPECT_EQ(names->sequence[k].aid, nullptr);
            EXPECT_EQ(units->sequence[k].attr, nullptr);
            EXPECT_EQ(columns->sequence[k].values, nullptr);
            EXPECT_EQ(elems->sequence[k].attributes, nullptr);
        }
        // The deletes run for the empty rows too and so must accept a sequence whose array is
        // null.
        AIDNameSequenceDelete(names);
        AIDNameUnitIdSequenceDelete(units);
        AIDNameValueSeqUnitIdSequenceDelete(columns);
        ApplAttrSequenceDelete(attrs);
        ApplElemSequenceDelete(elems);
        ApplRelSequenceDelete(rels);
    }
    // The identifier sequence gives nothing for a count below 1.
    EXPECT_EQ(ElemIdSequenceCreate(0), nullptr);
    EXPECT_EQ(ElemIdSequenceCreate(-3), nullptr);
    ElemIdSequence *ids = ElemIdSequenceCreate(2);
    ASSERT_NE(ids, nullptr);
    EXPECT_EQ(ids->count, 2);
    ElemIdSequenceDelete(ids);
}

TEST(ODSRecordSequences, CopyIsDeepAndRefusesAMissingSource)
{
    AIDNameSequence *names = AIDNameSequenceCreate(2);
    names->sequence[0].aid = id(1);
    names->sequence[0].aaName = strdup("first");
    // The second record has no aid on purpose: the copy must carry the null over rather than make
    // an identifier of 0.
    names->sequence[1].aaName = strdup("second");
    AIDNameSequence *copy = AIDNameSequenceCopy(names);
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->count, 2);
    EXPECT_NE(copy->sequence, names->sequence);
    EXPECT_STREQ(copy->sequence[0].aaName, "first");
    EXPECT_NE(copy->sequence[0].aaName, names->sequence[0].aaName);
    EXPECT_NE(copy->sequence[0].aid, names->sequence[0].aid);
    EXPECT_EQ(copy->sequence[1].aid, nullptr);
    AIDNameSequenceDelete(names);  // the copy lives on without it
    EXPECT_STREQ(copy->sequence[1].aaName, "second");
    AIDNameSequenceDelete(copy);

    AIDNameUnitIdSequence *units = AIDNameUnitIdSequenceCreate(1);
    units->sequence[0].attr = aid_name(2, "u");
    units->sequence[0].unitId = id(8);
    AIDNameUnitIdSequence *unitsCopy = AIDNameUnitIdSequenceCopy(units);
    // The source goes before the copy is read, so any part still shared would show as a use after
    // free in the lines below.
    AIDNameUnitIdSequenceDelete(units);
    ASSERT_NE(unitsCopy, nullptr);
    EXPECT_STREQ(unitsCopy->sequence[0].attr->aaName, "u");
    EXPECT_EQ(unitsCopy->sequence[0].unitId->low, 8u);
    AIDNameUnitIdSequenceDelete(unitsCopy);

    // Counts of 0 and below.
    AIDNameSequence empty{0, nullptr};
    AIDNameSequence *emptyCopy = AIDNameSequenceCopy(&empty);
    ASSERT_NE(emptyCopy, nullptr);
    EXPECT_EQ(emptyCopy->count, 0);
    EXPECT_EQ(emptyCopy->sequence, nullptr);
    AIDNameSequenceDelete(emptyCopy);
    AIDNameSequence negative{-1, nullptr};
    ERR_Reset();
    // Creating with -1 gives an empty sequence, but copying a record whose count is -1 gives null.
    // Callers have to test the result even when no error is set.
    EXPECT_EQ(AIDNameSequenceCopy(&negative), nullptr);
    EXPECT_FALSE(ERR_isOccured()) << "a negative count is not reported";

    // A missing source is an error for these copies: they return null and report
    // AO_WRONG_ARGUMENTS with the operation's name. AIDNameCopy differs, as it ignores a null
    // record silently.
    const ivtest::FailingCall calls[] = {
        ivtest::failing_call(
            "AIDNameSequenceCopy", [] { return AIDNameSequenceCopy(nullptr); }, nullptr, AO_WRONG_ARGUMENTS,
            "AIDNameSequenceCopy"),
        ivtest::failing_call(
            "AIDNameUnitIdSequenceCopy", [] { return AIDNameUnitIdSequenceCopy(nullptr); }, nullptr, AO_WRONG_ARGUMENTS,
            "AIDNameUnitIdSequenceCopy"),
        ivtest::failing_call(
            "ElemIdCopy", [] { return ElemIdCopy(nullptr); }, nullptr, AO_WRONG_ARGUMENTS, "ElemIdCopy"),
    };
    ivtest::expect_failing_calls(calls);
}

TEST(ElemId, CopyMakesARecordWithItsOwnIdentifiers)
{
    struct Case {
        uint32_t aid, iid;
    };
    // The four rows are all the combinations of present and missing identifiers, with 0 for
    // missing. A record with neither part still gives a copy, holding two nulls.
    for (const Case c : {Case{3, 4}, Case{3, 0}, Case{0, 4}, Case{0, 0}}) {
        // The iid is built with high word 1, so that a copy of the low word alone would fail.
        ElemId src{c.aid ? id(c.aid) : nullptr, c.iid ? id(c.iid, 1) : nullptr};
        ElemId *copy = ElemIdCopy(&src);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->aid == nullptr, c.aid == 0);
        EXPECT_EQ(copy->iid == nullptr, c.iid == 0);
        if (c.aid) {
            EXPECT_NE(copy->aid, src.aid);
            EXPECT_EQ(copy->aid->low, c.aid);
        }
        if (c.iid) {
            EXPECT_EQ(copy->iid->low, c.iid);
            EXPECT_EQ(copy->iid->high, 1u);
        }
        // The source is a stack record and loses just its fields, while the copy was allocated by
        // ElemIdCopy and goes as a whole.
        ElemIdFreeFields(&src);
        ElemIdDelete(copy);
    }
}

// ---- the model records -------------------------------------------------------------------

ApplicationStructureValue *small_model()
{
    // The caller owns the model and frees it with ApplicationStructureValueDelete. For that to
    // work, each string is a strdup of its own and the sequences come from their create
    // operations. Fields not set here stay zero, and the trace tests rely on it, for instance for
    // "isUnique: 0" and "unitId: 0.0".
    auto *model = static_cast<ApplicationStructureValue *>(std::calloc(1, sizeof(ApplicationStructureValue)));
    model->applElems = ApplElemSequenceCreate(2);
    ApplElemRecord &measurement = model->applElems->sequence[0];
    // Held by value here, not through a pointer as in AIDName, so there is nothing to free. The
    // low word comes first.
    measurement.aid = T_LONGLONG{5, 0};
    measurement.aeName = strdup("Measurement");
    measurement.beName = strdup("AoMeasurement");
    measurement.attributes = ApplAttrSequenceCreate(2);
    ApplAttrRecord &name = measurement.attributes->sequence[0];
    name.aaName = strdup("Name");
    name.baName = strdup("name");
    name.dType = DT_STRING;
    name.length = 50;
    name.isObligatory = 1;
    // From here to the end of the function this name hides the helper id(), so identifiers below
    // are written as T_LONGLONG values.
    ApplAttrRecord &id = measurement.attributes->sequence[1];
    id.aaName = strdup("Id");
    id.dType = DT_LONGLONG;
    id.isUnique = 1;
    // The second element has a name and nothing else. Its attributes pointer stays null, which
    // print and delete must both accept.
    model->applElems->sequence[1].aeName = strdup("Test");
    model->applRels = ApplRelSequenceCreate(1);
    ApplRelRecord &rel = model->applRels->sequence[0];
    rel.elem1 = T_LONGLONG{5, 0};
    rel.elem2 = T_LONGLONG{6, 0};
    rel.arName = strdup("test");
    rel.invName = strdup("measurements");
    rel.brName = strdup("test");
    rel.invBrName = strdup("children");
    rel.arRelationType = ODS_FATHER_CHILD;
    // The minimum comes first, then the maximum. The inverse range has the maximum -1, which the
    // print shows unchanged as a signed number.
    rel.arRelationRange = ApplRelRange{1, 1};
    rel.invRelationRange = ApplRelRange{0, -1};
    return model;
}

TEST(ApplicationStructureValue, DeleteFreesTheWholeModel)
{
    ApplicationStructureValue *model = small_model();
    // The full text holds addresses that change from run to run, so the test searches for fixed
    // pieces instead of comparing the whole.
    const std::string text = ivtest::trace_text([&] { ApplicationStructureValuePrint(model); });
    EXPECT_NE(text.find("aeName: Measurement beName: AoMeasurement\n"), std::string::npos) << text;
    EXPECT_NE(text.find("ApplAttrSequence: ("), std::string::npos) << "the attributes follow their element";
    EXPECT_NE(text.find("ApplRelSequence: ("), std::string::npos);
    ApplicationStructureValueDelete(model);
    ApplicationStructureValueDelete(nullptr);

    // The free operations of records the caller holds inline.
    ApplElemRecord elem{};
    elem.aeName = strdup("e");
    // Freeing the element's fields must go down into this sequence and its strings as well. The
    // baName set below would otherwise show as a leak.
    elem.attributes = ApplAttrSequenceCreate(1);
    elem.attributes->sequence[0].baName = strdup("b");
    ApplElemFreeFields(&elem);
    EXPECT_EQ(elem.attributes, nullptr);
    ApplRelRecord rel{};
    rel.invBrName = strdup("i");
    ApplRelFreeFields(&rel);
    EXPECT_EQ(rel.invBrName, nullptr);
    ApplAttrFreeFields(nullptr);
}

// ---- trace lines -------------------------------------------------------------------------

TEST(ODSRecordPrints, OneLineRecords)
{
    // The percent sign is deliberate: the name has to be printed as an argument. Used as part of a
    // format string, "% n" would be read as a conversion.
    AIDName full{id(7, 1), strdup("100% name")};
    AIDName nameless{nullptr, nullptr};
    ElemId elem{id(2), id(3, 4)};
    ApplicationStructureValue *model = small_model();
    // Both references point into the model, so it must stay alive until the table below is built.
    const ApplAttrRecord &attr = model->applElems->sequence[0].attributes->sequence[0];
    const ApplRelRecord &rel = model->applRels->sequence[0];
    // The names are taken from the lookup functions, so the expected lines follow their wording.
    // The numbers in brackets, 1 and 0, are written out and fix the values of the two constants.
    const std::string stringName = DataTypeToName(DT_STRING);
    const std::string fatherChild = RelationTypeToName(ODS_FATHER_CHILD);
    struct Case {
        std::string printed;
        std::string expected;
    };
    // Each traced call lists the records whose addresses the line shows, and these appear as <p>
    // in the expected text. Identifiers print as high.low, so id(7, 1) becomes 1.7. The comparison
    // is exact to the last space and newline, so any change to a print format has to be made here
    // too. The text (nil) is how glibc prints a null pointer.
    const Case cases[] = {
        {traced({&full}, [&] { AIDNamePrint(&full); }), "AIDName: (<p>) aid: 1.7  aaName: 100% name\n"},
        {traced({&nameless}, [&] { AIDNamePrint(&nameless); }), "AIDName: (<p>) no aaName\n"},
        {traced({}, [] { AIDNamePrint(nullptr); }), "AIDName: ((nil))"},
        {traced({&elem}, [&] { ElemIdPrint(&elem); }), "ElemId: (<p>) aid: 0.2 iid: 4.3\n"},
        {traced({&attr}, [&] { ApplAttrPrint(&attr); }),
         "ApplAttr: (<p>) aaName: Name baName: name dType: " + stringName +
             " (1) isObligatory: 1  isUnique: 0  length: 50 unitId: 0.0\n"},
        {traced({&rel}, [&] { ApplRelPrint(&rel); }),
         "ApplRel: (<p>) arName: test brName: test elem1: 0.5 elem2: 0.6 invName: measurementsn invBrName: "
         "children arRelationType: " +
             fatherChild + " (0) arRelationRanage, min: 1, max: 1. invRelationRanage, min: 0, max: -1.\n"},
        {traced({},
                [] {
                    ApplRelRange r{0, -1};
                    RelationRangePrint(&r);
                }),
         "RelationRanage, min: 0, max: -1.\n"},
        {traced({}, [] { RelationRangePrint(nullptr); }), "No relation range.\n"},
    };
    // The prints already ran while the table was being built, and the loop compares stored
    // strings.
    for (const Case &c : cases)
        EXPECT_EQ(c.printed, c.expected);
    AIDNameFreeFields(&full);
    ElemIdFreeFields(&elem);
    ApplicationStructureValueDelete(model);
}

TEST(ODSRecordPrints, SequencesAndLineRecords)
{
    // The count says 2 but there is no array. The print must test the pointer before it walks the
    // records, and still show the length 2.
    ElemIdSequence headOnly{2, nullptr};
    AIDNameValueSeqUnitIdSequence columnsHeadOnly{1, nullptr};
    AIDNameSequence *names = AIDNameSequenceCreate(1);
    names->sequence[0].aaName = strdup("n");
    // The attr is borrowed from the sequence above, which stays its owner. Only the unit id
    // belongs to this record.
    AIDNameUnitId unit{&names->sequence[0], id(5, 2)};
    // A missing attr still has its line (and the name's print of a missing
    // record); a missing value or unit id has none.
    AIDNameUnitId bare{nullptr, nullptr};
    AIDNameValueUnitId valued{nullptr, id(1), long_value(3)};
    // The value's own output is captured first so that it can be set into the expected text of the
    // record holding it. The assertion below keeps an empty capture from making that comparison
    // meaningless.
    const std::string valuePrint = traced({valued.values}, [&] { TS_Value_Print(valued.values); });
    ASSERT_FALSE(valuePrint.empty());
    AIDNameValueSeqUnitId column{&names->sequence[0], nullptr, nullptr};
    struct Case {
        std::string printed;
        std::string expected;
    };
    // The nested prints are part of the expected text. For unit, the record's line is followed by
    // the attr's address, the whole AIDName line and the unit id, 2.5 from id(5, 2). The print of
    // a missing name ends without a newline, so in the valued row "values:" continues on the same
    // line.
    const Case cases[] = {
        {traced({&headOnly}, [&] { ElemIdSequencePrint(&headOnly); }),
         "ElemIdSequencePrint: (<p>)\nlength of sequence: 2\nNo erties\n"},
        {traced({&columnsHeadOnly}, [&] { AIDNameValueSeqUnitIdSequencePrint(&columnsHeadOnly); }),
         "AIDNameValueSeqUnitIdSequence: (<p>)\nlength of sequence: 1\nNo erties\n"},
        {traced({}, [] { AIDNameSequencePrint(nullptr); }), "AIDNameSequence: ((nil))\n"},
        {traced({names, &names->sequence[0]}, [&] { AIDNameSequencePrint(names); }),
         "AIDNameSequence: (<p>)\nlength of sequence: 1\nAIDName: (<p>) aaName: n\n"},
        {traced({&unit, unit.attr}, [&] { AIDNameUnitIdPrint(&unit); }),
         "AIDNameUnitId: (<p>)\nattr: (<p>)\nAIDName: (<p>) aaName: n\nunitId: 2.5\n"},
        {traced({&bare}, [&] { AIDNameUnitIdPrint(&bare); }), "AIDNameUnitId: (<p>)\nattr: ((nil))\nAIDName: ((nil))"},
        {traced({&valued, valued.values}, [&] { AIDNameValueUnitIdPrint(&valued); }),
         "AIDNameValueUnitId: (<p>)\nattr: ((nil))\nAIDName: ((nil))values: (<p>)\n" + valuePrint + "unitId: 0.1\n"},
        {traced({&column, column.attr}, [&] { AIDNameValueSeqUnitIdPrint(&column); }),
         "AIDNameValueSeqUnitId: (<p>)\nattr: (<p>)\nAIDName: (<p>) aaName: n\n"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.printed, c.expected);
    // Freed by hand, since AIDNameUnitIdFreeFields would also release the attr, which is an
    // element of the names array and goes with that sequence.
    std::free(unit.unitId);
    std::free(valued.unitId);
    TS_Value_Delete(valued.values);
    AIDNameSequenceDelete(names);
}

// ---- relationships ---------------------------------------------------------------------

TEST(CheckRelationship, TheFilterOfRelatedElements)
{
    // The first value is the relationship asked for, the second the one an element really has.
    // Their order matters.
    struct Case {
        int32_t wanted, actual;
        bool passes;
    };
    // ODS_INFO_REL passes both directions, ODS_INFO_FROM and ODS_INFO_TO, as well as itself, but
    // not ODS_CHILD. ODS_ALL_REL lets ODS_SUPERTYPE through. A specific kind does not pass its
    // opposite: ODS_INFO_TO refuses ODS_INFO_FROM, and ODS_SUBTYPE refuses ODS_SUPERTYPE.
    const Case cases[] = {
        {ODS_INFO_REL, ODS_INFO_FROM, true}, {ODS_INFO_REL, ODS_INFO_TO, true},   {ODS_INFO_REL, ODS_CHILD, false},
        {ODS_ALL_REL, ODS_SUPERTYPE, true},  {ODS_INFO_TO, ODS_INFO_FROM, false}, {ODS_FATHER, ODS_FATHER, true},
        {ODS_SUBTYPE, ODS_SUPERTYPE, false}, {ODS_INFO_REL, ODS_INFO_REL, true},
    };
    // The result is compared with 0 first, so any non-zero answer counts as a pass and no
    // particular value is required.
    for (const Case &c : cases)
        EXPECT_EQ(CheckRelationship(c.wanted, c.actual) != 0, c.passes) << c.wanted << " " << c.actual;
}

}  // namespace

}  // namespace ods_records_test
