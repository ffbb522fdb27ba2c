// Running out of memory in the API library's C records of the ODS interface
// (identifier, model, query and result records) and the extended query's rest
// iterator, one allocation at a time: each call runs with its first, second,
// ... allocation failing until it runs with none failing.  A create or a
// returning copy gives its full result or nothing with a report; a copy into
// a destination leaves a part missing only with a report; prints say "No
// memory" instead of a line they cannot hold; everything a step got is freed
// (the sanitizer build checks leaks and double frees).
#include "kernel/alloc_failure/allocation_walk.h"

#include "internal/result_iterator.h"

#include "ivrel_datatypes.h"
#include "ivrel_error.h"
#include "ivrel_object.h"
#include "ivrel_object_list.h"
#include "ivrel_selection.h"
#include "ivrel_sequence.h"
#include "ivrel_stream.h"
#include "support/test_support.h"
#include "varnek_elem_result_set_ext_seq_iterator.h"
#include "varnek_name_iterator.h"
#include "varnek_name_value.h"
#include "varnek_ods_records.h"
#include "varnek_query_records.h"
#include "varnek_sequences.h"
#include "varnek_ts_value.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace alloc_failure_varnek_records_test {

namespace {

using namespace ivtest::alloc_walk;

// The block comes from malloc because the tests hand such ids back with std::free, as for
// value.unitId. The high half is zero, so id(7) is the pair low 7, high 0.
T_LONGLONG *id(uint32_t low)
{
    auto *made = static_cast<T_LONGLONG *>(std::malloc(sizeof(T_LONGLONG)));
    *made = T_LONGLONG{low, 0};
    return made;
}

// Builds the record from separately allocated parts, since AIDNameDelete later takes the record,
// its id and its name together. The caller owns the result until it is stored in a larger record.
AIDName *aid_name(uint32_t aid, const char *name)
{
    auto *record = static_cast<AIDName *>(std::calloc(1, sizeof(AIDName)));
    record->aid = id(aid);
    record->aaName = strdup(name);
    return record;
}

// The source records are built once, before the walk, so no induced failure touches them. Each
// pass only reads them, and they are freed after the last pass.
TEST(VarnekRecordsAllocationFailure, IdentifierAndModelRecords)
{
    const int32_t seven = 7;
    AIDNameSequence *names = AIDNameSequenceCreate(2);
    names->sequence[0].aid = id(1);
    names->sequence[0].aaName = strdup("first");
    // This entry gets a name but no aid, so the sequence copy also meets an entry that is only
    // partly filled in.
    names->sequence[1].aaName = strdup("second");
    AIDNameUnitIdSequence *units = AIDNameUnitIdSequenceCreate(1);
    units->sequence[0].attr = aid_name(2, "unit");
    units->sequence[0].unitId = id(3);
    // The record itself is on the stack and only its parts are on the heap. That is why the end of
    // the test frees the three parts one by one instead of deleting the record.
    AIDNameValueUnitId value{aid_name(4, "v"), id(5),
                             TS_Value_CreateComplete(DT_LONG, 1, const_cast<int32_t *>(&seven), 15)};
    ElemId elem{id(6), id(7)};
    AIDNameValueSeqUnitId column{aid_name(8, "column"), id(9), TS_ValueSeq_Create()};
    ApplAttrRecord attr{strdup("Name"), strdup("name"), DT_STRING, 20, 1, 0, T_LONGLONG{9, 0}};
    ApplElemRecord element{T_LONGLONG{3, 0}, strdup("AoTest"), strdup("Test"), ApplAttrSequenceCreate(1)};
    // The open upper bound of -1 is what the expected print text below shows as "max: -1".
    ApplRelRecord rel{T_LONGLONG{3, 0}, T_LONGLONG{4, 0},    strdup("children"),
                      strdup("parent"), strdup("children"),  strdup("parent_test"),
                      ODS_FATHER_CHILD, ApplRelRange{0, -1}, ApplRelRange{0, -1}};
    // The same n is given to each with_failure_at call separately, so every call counts its own
    // allocations from the start. A call that makes two allocations fails in the first two passes
    // and then runs whole in the later ones, while longer calls are still failing.
    walk([&](int64_t n) {
        // Pairs a finished result with the function that frees it. The void pointer lets results
        // of different types share one table, so each free lambda has to cast back to the type its
        // own create returned.
        struct Made {
            const char *what;
            void *made;
            void (*free)(void *);
        };
        // The calls run while this array is being initialised, in the order written. All results
        // are therefore alive together before the loop frees the first, and a later failing call
        // must not disturb an earlier result.
        const Made creates[] = {
            {"AIDNameSequenceCreate", with_failure_at(n, [] { return AIDNameSequenceCreate(3); }),
             [](void *s) { AIDNameSequenceDelete(s); }},
            {"AIDNameUnitIdSequenceCreate", with_failure_at(n, [] { return AIDNameUnitIdSequenceCreate(3); }),
             [](void *s) { AIDNameUnitIdSequenceDelete(static_cast<AIDNameUnitIdSequence *>(s)); }},
            {"AIDNameValueSeqUnitIdSequenceCreate",
             with_failure_at(n, [] { return AIDNameValueSeqUnitIdSequenceCreate(3); }),
             [](void *s) { AIDNameValueSeqUnitIdSequenceDelete(static_cast<AIDNameValueSeqUnitIdSequence *>(s)); }},
            {"ApplAttrSequenceCreate", with_failure_at(n, [] { return ApplAttrSequenceCreate(3); }),
             [](void *s) { ApplAttrSequenceDelete(static_cast<ApplAttrSequence *>(s)); }},
            {"ApplElemSequenceCreate", with_failure_at(n, [] { return ApplElemSequenceCreate(3); }),
             [](void *s) { ApplElemSequenceDelete(static_cast<ApplElemSequence *>(s)); }},
            {"ApplRelSequenceCreate", with_failure_at(n, [] { return ApplRelSequenceCreate(3); }),
             [](void *s) { ApplRelSequenceDelete(static_cast<ApplRelSequence *>(s)); }},
            {"AIDNameSequenceCopy", with_failure_at(n, [&] { return AIDNameSequenceCopy(names); }),
             [](void *s) { AIDNameSequenceDelete(s); }},
            {"AIDNameUnitIdSequenceCopy", with_failure_at(n, [&] { return AIDNameUnitIdSequenceCopy(units); }),
             [](void *s) { AIDNameUnitIdSequenceDelete(static_cast<AIDNameUnitIdSequence *>(s)); }},
            {"ElemIdCopy", with_failure_at(n, [&] { return ElemIdCopy(&elem); }), [](void *e) { ElemIdDelete(e); }},
        };
        for (const Made &m : creates) {
            SCOPED_TRACE(m.what);
            // Null is the result of a failed call and leaves nothing to free.
            if (m.made)
                m.free(m.made);
        }
        // Without memory the identifier sequence gives nothing, unreported.
        ElemIdSequence *ids = with_failure_at(n, [] { return ElemIdSequenceCreate(2); });
        // The delete runs whether or not the create succeeded, so it is relied on to accept null.
        ElemIdSequenceDelete(ids);

        // A copy into a destination: a missing part only with a report.
        AIDNameValueUnitId dest{};
        // The error state is read inside the lambda, straight after the copy, so that no later
        // call can change the answer. The copy gives no result of its own to judge by.
        const bool reported = with_failure_at(n, [&] {
            AIDNameValueUnitIdCopy(&dest, &value);
            return ERR_isOccured();
        });
        // The checks go from the outside in: dest.attr is tested before its aid and name are read,
        // because a copy that stopped early leaves it null.
        const bool whole = dest.attr && dest.attr->aid && dest.attr->aaName && dest.unitId && dest.values;
        EXPECT_TRUE(whole || reported);
        // The name can be compared only when every part is there; in a partial copy dest.attr or
        // its name may be null.
        if (whole) {
            EXPECT_STREQ(dest.attr->aaName, "v");
        }
        // As dest is on the stack, its parts are given back singly, in whatever state the copy
        // left them. std::free ignores a null unitId, and the values are guarded by a test.
        AIDNameDelete(dest.attr);
        std::free(dest.unitId);
        if (dest.values)
            TS_Value_Delete(dest.values);

        // A print line that cannot be held is traced as "No memory".
        const std::string line = ivtest::trace_text([&] {
            // The zero carries no meaning; it gives with_failure_at a value to return, since the
            // print is judged by its traced text alone.
            with_failure_at(n, [&] {
                AIDNamePrint(&names->sequence[0]);
                return 0;
            });
        });
        // The failure text must be the entire trace, so a partly printed line followed by "No
        // memory" would not pass. The full line is recognised by the name of the first entry.
        EXPECT_TRUE(line == "No memory\n" || line.find(" aaName: first\n") != std::string::npos) << line;
        // The trace of a print with the nth allocation failing.
        auto printed = [n](auto print) {
            return ivtest::trace_text([&] {
                with_failure_at(n, [&] {
                    print();
                    return 0;
                });
            });
        };
        // Here whole is a piece of text from the full line, enough to show that the line was not
        // cut short or replaced.
        struct Printed {
            const char *what;
            std::string line;
            const char *whole;
        };
        // Ids are expected as the high half, a dot and the low half. The iid made by id(7) must
        // read "0.7", and the attribute's unitId of low 9, high 0 must read "0.9".
        const Printed prints[] = {
            {"ElemIdPrint", printed([&] { ElemIdPrint(&elem); }), " iid: 0.7\n"},
            {"ApplAttrPrint", printed([&] { ApplAttrPrint(&attr); }), " unitId: 0.9\n"},
            {"ApplElemPrint", printed([&] { ApplElemPrint(&element); }), " beName: AoTest\n"},
            {"ApplRelPrint", printed([&] { ApplRelPrint(&rel); }), " invRelationRanage, min: 0, max: -1.\n"},
        };
        // The element's line is followed by its attributes' lines.
        for (const Printed &p : prints)
            EXPECT_TRUE(p.line.starts_with("No memory\n") || p.line.find(p.whole) != std::string::npos)
                << p.what << ": " << p.line;

        // Starting from zeroed fields is what makes the check below meaningful: a part the copy
        // never reached stays null instead of holding a stray pointer.
        AIDNameValueSeqUnitId columnDest{};
        const bool columnReported = with_failure_at(n, [&] {
            AIDNameValueSeqUnitIdCopy(&columnDest, &column);
            return ERR_isOccured();
        });
        EXPECT_TRUE((columnDest.attr && columnDest.attr->aaName && columnDest.unitId && columnDest.values) ||
                    columnReported);
        // Frees the parts but not the record, which is on the stack. It runs after whole and
        // partial copies alike, so it has to cope with null fields.
        AIDNameValueSeqUnitIdFreeFields(&columnDest);
    });
    // Records on the stack have their fields freed, while sequences and heap records are deleted
    // whole. Nothing stored inside a sequence is freed separately, because the sequence owns it.
    AIDNameValueSeqUnitIdFreeFields(&column);
    ApplAttrFreeFields(&attr);
    ApplElemFreeFields(&element);
    ApplRelFreeFields(&rel);
    AIDNameSequenceDelete(names);
    AIDNameUnitIdSequenceDelete(units);
    AIDNameDelete(value.attr);
    std::free(value.unitId);
    TS_Value_Delete(value.values);
    ElemIdFreeFields(&elem);
}

// Follows the same plan as the test above: sources are built first, then every create and copy
// runs under the walk. A null result must come with a report, and each delete outside an if is
// also called with null.
TEST(VarnekRecordsAllocationFailure, QueryRecords)
{
    const int32_t one = 1;
    SelItemSequence *items = SelItemSequenceCreate(2);
    auto *ext = static_cast<SelValueExt *>(std::calloc(1, sizeof(SelValueExt)));
    ext->attr = static_cast<AIDNameUnitId *>(std::calloc(1, sizeof(AIDNameUnitId)));
    ext->attr->attr = aid_name(1, "a");
    ext->attr->unitId = id(2);
    ext->value = TS_Value_CreateComplete(DT_LONG, 1, const_cast<int32_t *>(&one), 15);
    // The item takes over ext, which is why ext is not freed by itself at the end. Its kind stays
    // as the create set it, and the item is used as a value item.
    items->sequence[0].u.value = ext;
    // An operator item next to the value item makes the sequence copy go through both kinds.
    items->sequence[1].kind = SEL_OPERATOR_TYPE;
    items->sequence[1].u.oper = SEL_AND;
    SelOrderSequence *orders = SelOrderSequenceCreate(1);
    orders->sequence[0].attr = aid_name(3, "o");
    SelOperatorSequence *operators = SelOperatorSequenceCreate(2);
    SelAIDNameUnitIdSequence *attrs = SelAIDNameUnitIdSequenceCreate(1);
    attrs->sequence[0].attr = aid_name(4, "s");
    attrs->sequence[0].unitId = id(5);
    SelValueSequence *values = SelValueSequenceCreate(1);
    values->sequence[0].value = TS_Value_CreateComplete(DT_LONG, 1, const_cast<int32_t *>(&one), 15);
    // Only the attr part of the inner record is filled in below; its unitId and values stay null
    // from calloc. The copy therefore has to tell a field that was never set from one it failed to
    // copy.
    SelValue condition{static_cast<AIDNameValueUnitId *>(std::calloc(1, sizeof(AIDNameValueUnitId))), SEL_EQ,
                       TS_Value_CreateComplete(DT_LONG, 1, const_cast<int32_t *>(&one), 15)};
    condition.attr->attr = aid_name(6, "c");
    walk([&](int64_t n) {
        QueryStructure *query = with_failure_at(n, [] { return QueryStructureCreate(); });
        if (!query)
            expect_reported();
        QueryStructureDelete(query);
        QueryStructureExt *queryExt = with_failure_at(n, [] { return QueryStructureExtCreate(); });
        if (!queryExt)
            expect_reported();
        QueryStructureExtDelete(queryExt);

        SelItemSequence *itemsCopy = with_failure_at(n, [&] { return SelItemSequenceCopy(items); });
        if (itemsCopy) {
            // The operator sits in the second entry, so finding it shows that a returned copy
            // reaches past the first one. A copy that stopped halfway has to come back as null.
            EXPECT_EQ(itemsCopy->sequence[1].u.oper, SEL_AND);
            SelItemSequenceDelete(itemsCopy);
        } else {
            expect_reported();
        }
        SelOrderSequence *ordersCopy = with_failure_at(n, [&] { return SelOrderSequenceCopy(orders); });
        if (!ordersCopy)
            expect_reported();
        SelOrderSequenceDelete(ordersCopy);
        SelOperatorSequence *operatorsCopy = with_failure_at(n, [&] { return SelOperatorSequenceCopy(operators); });
        if (!operatorsCopy)
            expect_reported();
        SelOperatorSequenceDelete(operatorsCopy);
        SelAIDNameUnitIdSequence *attrsCopy = with_failure_at(n, [&] { return SelAIDNameUnitIdSequenceCopy(attrs); });
        if (!attrsCopy)
            expect_reported();
        SelAIDNameUnitIdSequenceDelete(attrsCopy);
        SelValueSequence *valuesCopy = with_failure_at(n, [&] { return SelValueSequenceCopy(values); });
        if (!valuesCopy)
            expect_reported();
        SelValueSequenceDelete(valuesCopy);
        // The plain creates are walked apart from the copies, so that their own allocations fail
        // without any source record being involved.
        SelValueSequence *valuesMade = with_failure_at(n, [] { return SelValueSequenceCreate(2); });
        if (!valuesMade)
            expect_reported();
        SelValueSequenceDelete(valuesMade);
        SelItemSequence *itemsMade = with_failure_at(n, [] { return SelItemSequenceCreate(2); });
        if (!itemsMade)
            expect_reported();
        SelItemSequenceDelete(itemsMade);
        SelOrderSequence *ordersMade = with_failure_at(n, [] { return SelOrderSequenceCreate(2); });
        if (!ordersMade)
            expect_reported();
        SelOrderSequenceDelete(ordersMade);
        SelAIDNameUnitIdSequence *attrsMade = with_failure_at(n, [] { return SelAIDNameUnitIdSequenceCreate(2); });
        if (!attrsMade)
            expect_reported();
        SelAIDNameUnitIdSequenceDelete(attrsMade);
        SelOperatorSequence *operatorsMade = with_failure_at(n, [] { return SelOperatorSequenceCreate(2); });
        if (!operatorsMade)
            expect_reported();
        SelOperatorSequenceDelete(operatorsMade);

        // The element copies into zeroed records: a missing part only with a
        // report.
        SelValue valueDest{};
        const bool valueReported = with_failure_at(n, [&] {
            SelValueCopy(&valueDest, &condition);
            return ERR_isOccured();
        });
        // Checks just the parts that condition really has. The inner unitId and values are null in
        // the source, so their absence from the copy says nothing.
        EXPECT_TRUE((valueDest.attr && valueDest.attr->attr && valueDest.value) || valueReported);
        SelValueFreeFields(&valueDest);
        SelOrder orderDest{};
        const bool orderReported = with_failure_at(n, [&] {
            SelOrderCopy(&orderDest, &orders->sequence[0]);
            return ERR_isOccured();
        });
        // The order's name is the innermost part checked, so a record that was allocated but left
        // without its name counts as incomplete and needs a report.
        EXPECT_TRUE((orderDest.attr && orderDest.attr->aaName) || orderReported);
        SelOrderFreeFields(&orderDest);
        SelAIDNameUnitId attrDest{};
        const bool attrReported = with_failure_at(n, [&] {
            SelAIDNameUnitIdCopy(&attrDest, &attrs->sequence[0]);
            return ERR_isOccured();
        });
        EXPECT_TRUE((attrDest.attr && attrDest.unitId) || attrReported);
        SelAIDNameUnitIdFreeFields(&attrDest);

        // The item copy into a zeroed record: a value item whose value is
        // missing only with a report.
        SelItem item{};
        const bool reported = with_failure_at(n, [&] {
            SelItemCopy(&item, &items->sequence[0]);
            return ERR_isOccured();
        });
        // Looks at the value pointer alone: if it is null, the error state read after the copy
        // must have been set.
        EXPECT_TRUE(item.u.value || reported);
        SelItemFreeFields(&item);
    });
    // Deleting the sequences also frees what was stored in them, including ext and the attribute
    // records. Only condition, being on the stack, has its fields freed instead.
    SelItemSequenceDelete(items);
    SelOrderSequenceDelete(orders);
    SelOperatorSequenceDelete(operators);
    SelAIDNameUnitIdSequenceDelete(attrs);
    SelValueSequenceDelete(values);
    SelValueFreeFields(&condition);
}

// Returns a named column with an empty value sequence. The caller owns it and must either release
// it or store it in a record that will.
NameValueSeqUnitId *column(const char *name)
{
    NameValueSeqUnitId *nv = NameValueSeqUnitId_Create();
    NameValueSeqUnitId_SetName(nv, name);
    TS_ValueSeq *values = TS_ValueSeq_Create();
    NameValueSeqUnitId_SetValue(nv, values);
    // The local hold on the values is dropped once they are set, so the column must keep them
    // alive by a reference or copy of its own.
    TS_ValueSeq_Delete(values);
    return nv;
}

// Besides whole results and reports, this test watches reference counts. The source objects start
// with one holder and must be back at one after every step, whether the copy succeeded or failed
// partway.
TEST(VarnekRecordsAllocationFailure, ResultRecordsAndTheRestIterator)
{
    const int32_t numbers[] = {1, 2, 3};
    // The three values here are the source of the row count of 3 that the iterator check expects
    // further down.
    Sequence *sequence = SEQ_Create(DT_LONG, 3, numbers, nullptr, 0);
    ElemResultSet elem{};
    elem.aid = T_LONGLONG{8, 0};
    elem.attrValues.count = 1;
    // The one-entry array is heap memory because ElemResultSetFreeFields releases it at the end,
    // although elem itself is on the stack.
    elem.attrValues.sequence = static_cast<AttrResultSet *>(std::calloc(1, sizeof(AttrResultSet)));
    elem.attrValues.sequence[0].attrValues = column("a");
    NameValueUnitIdIterator *rest = NameValueUnitIdIterator_Create("a", sequence, nullptr);
    // The record holds the pointer without owning it: freeing the fields of elem leaves the
    // iterator alone, so it needs its own releaseRef at the end.
    elem.attrValues.sequence[0].rest = rest;
    Selection *selection = SEL_Create("q");
    SEL_AppendSelectedAttrValue(selection, 1, 0, sequence, "a", DT_LONG, nullptr);
    ResultSetExt result{};
    result.firstElems = ElemResultSetExtSequenceCreate(2);
    for (int k = 0; k < 2; ++k) {
        result.firstElems->sequence[k].aid = id(static_cast<uint32_t>(k + 1));
        result.firstElems->sequence[k].values = ObjectListCreate(1);
        // The new column's single reference passes to the list, so there is no release here. The
        // two entries get the ids 1 and 2 and a separate column each.
        result.firstElems->sequence[k].values->objects[0] = column("c");
    }
    result.restElems = ElemResultSetExtSeqIterator_Create(selection, 0);
    walk([&](int64_t n) {
        ElemResultSet *elemCopy = with_failure_at(n, [&] { return ElemResultSetCopy(&elem); });
        if (elemCopy) {
            ASSERT_EQ(elemCopy->attrValues.count, 1);
            const AttrResultSet &attr = elemCopy->attrValues.sequence[0];
            // A returned copy may lack its column or its iterator, but only with an error set.
            // This is looser than for the sequence copies, where the test asks for a report only
            // when the result is null.
            EXPECT_TRUE((attr.attrValues && attr.rest) || ERR_isOccured());
            releaseRef(attr.rest);  // the copy's holder gives its iterator back
            ElemResultSetDelete(elemCopy);
        } else {
            expect_reported();
        }
        // A higher count would mean that a copy, or a failure halfway through one, kept a
        // reference to the source iterator. The cast through void reads the header at the start of
        // the object, so it depends on the header being the first member.
        EXPECT_EQ(static_cast<ObjectHeader *>(static_cast<void *>(rest))->refCount, 1);

        ResultSetExt *resultCopy = with_failure_at(n, [&] { return ResultSetExtCopy(&result); });
        if (resultCopy) {
            ASSERT_NE(resultCopy->firstElems, nullptr);
            EXPECT_EQ(resultCopy->firstElems->count, 2);
            ResultSetExtDelete(resultCopy);
        } else {
            expect_reported();
        }
        // The copy's delete is expected to give back any hold it took on restElems, so unlike the
        // attribute copies no manual release is needed before this check.
        EXPECT_EQ(result.restElems->header.refCount, 1);

        // Copies the attribute sequence by itself, outside its element record. Its iterator must
        // be released before the delete, since the pointer is read from the sequence's own memory.
        AttrResultSetSequence *attrsCopy =
            with_failure_at(n, [&] { return AttrResultSetSequenceCopy(&elem.attrValues); });
        if (attrsCopy) {
            ASSERT_EQ(attrsCopy->count, 1);
            releaseRef(attrsCopy->sequence[0].rest);  // the copy's holder gives its iterator back
            AttrResultSetSequenceDelete(attrsCopy);
        } else {
            expect_reported();
        }
        ElemResultSetExtSequence *firstCopy =
            with_failure_at(n, [&] { return ElemResultSetExtSequenceCopy(result.firstElems); });
        if (firstCopy) {
            ASSERT_EQ(firstCopy->count, 2);
            ElemResultSetExtSequenceDelete(firstCopy);
        } else {
            expect_reported();
        }
        // Covers both copies above, because the whole result and its first elements alone go
        // through the same column object. Neither may leave a reference behind.
        EXPECT_EQ(static_cast<ObjectHeader *>(result.firstElems->sequence[0].values->objects[0])->refCount, 1);

        ElemResultSetExt extDest{};
        // The destination starts zeroed, so after a failure each field is either a finished part
        // or null, and ElemResultSetExtFreeFields can run on it either way.
        const bool reported = with_failure_at(n, [&] {
            ElemResultSetExtCopy(&extDest, &result.firstElems->sequence[0]);
            return ERR_isOccured();
        });
        EXPECT_TRUE((extDest.aid && extDest.values) || reported);
        ElemResultSetExtFreeFields(&extDest);

        ElemResultSetExtSeqIterator *it =
            with_failure_at(n, [&] { return ElemResultSetExtSeqIterator_Create(selection, 1); });
        if (it) {
            // The row count is the full length of the column, not what is left after a position:
            // with 1 as the second argument it is still 3, not 2.
            EXPECT_EQ(it->rows, 3);
            // There is something to copy only when the create got past its own nth allocation, so
            // the copy is nested in the success branch.
            ElemResultSetExtSeqIterator *copy =
                with_failure_at(n, [&] { return ElemResultSetExtSeqIterator_Copy(it); });
            EXPECT_TRUE(ERR_isOccured());  // the warning, or the shortage
            // The copy may be null here after a shortage, so releaseRef is relied on to accept
            // null. The original is released separately, whatever became of the copy.
            releaseRef(copy);
            releaseRef(it);
        } else {
            expect_reported();
        }
        // Holds the create as a function still to be called, unlike the table in the first test,
        // which stores finished results.
        struct Create {
            void *(*make)();
            void (*free)(void *);
        };
        const Create creates[] = {
            {[] { return static_cast<void *>(AttrResultSetCreate()); },
             [](void *r) { AttrResultSetDelete(static_cast<AttrResultSet *>(r)); }},
            {[] { return static_cast<void *>(ElemResultSetCreate()); },
             [](void *r) { ElemResultSetDelete(static_cast<ElemResultSet *>(r)); }},
            {[] { return static_cast<void *>(ElemResultSetExtCreate()); },
             [](void *r) { ElemResultSetExtDelete(static_cast<ElemResultSetExt *>(r)); }},
            {[] { return static_cast<void *>(ResultSetExtCreate()); },
             [](void *r) { ResultSetExtDelete(static_cast<ResultSetExt *>(r)); }},
            {[] { return static_cast<void *>(AttrResultSetSequenceCreate(2)); },
             [](void *s) { AttrResultSetSequenceDelete(static_cast<AttrResultSetSequence *>(s)); }},
            {[] { return static_cast<void *>(ElemResultSetExtSequenceCreate(2)); },
             [](void *s) { ElemResultSetExtSequenceDelete(static_cast<ElemResultSetExtSequence *>(s)); }},
            {[] { return static_cast<void *>(ResultSetExtSequenceCreate(2)); },
             [](void *s) { ResultSetExtSequenceDelete(static_cast<ResultSetExtSequence *>(s)); }},
        };
        // Each record is made and freed before the next is tried, so at most one is alive at a
        // time. Every null must come with a report.
        for (const Create &c : creates) {
            void *made = with_failure_at(n, c.make);
            if (made)
                c.free(made);
            else
                expect_reported();
        }
    });
    // Holders go before what they were built from: the records and iterators first, then the
    // selection, and last the sequence that both the selection and the rest iterator were made
    // with. ResultSetExtFreeFields also gives back restElems, which has no release of its own
    // here.
    ElemResultSetFreeFields(&elem);
    releaseRef(rest);
    ResultSetExtFreeFields(&result);
    SEL_Delete(selection);
    SEQ_Delete(sequence);
}

}  // namespace

}  // namespace alloc_failure_varnek_records_test
