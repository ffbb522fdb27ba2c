// Running out of memory in the API library's name-value records and name
// iterators, one allocation at a time: each call runs with its first,
// second, ... allocation failing until it runs with none failing.  A call
// gives its full result, or its failure value with a report; a refused
// setter keeps the text it had, an iterator that could not hand out its
// entries stays at its position, and everything a step got is given back
// (the sanitizer build checks leaks).
#include "kernel/alloc_failure/allocation_walk.h"

#include "internal/name_values.h"

#include "ivrel_datatypes.h"
#include "ivrel_error.h"
#include "ivrel_object.h"
#include "ivrel_object_list.h"
#include "ivrel_sequence.h"
#include "ivrel_stream.h"
#include "ivrel_string_list.h"
#include "support/test_support.h"
#include "varnek_name_iterator.h"
#include "varnek_name_value.h"
#include "varnek_ts_value.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace alloc_failure_varnek_names_test {

namespace {

using namespace ivtest::alloc_walk;

// Each call has its own with_failure_at with the same n, so one walk step lets several calls fail,
// each at its own nth allocation. A call with fewer allocations simply succeeds, and the following
// ones have to cope with either outcome.
TEST(VarnekNamesAllocationFailure, Records)
{
    const int32_t five = 5;
    const T_LONGLONG unit{2, 0};
    // Made once and used as the source in all steps. Setting it into a record does not hand it
    // over, so the test deletes it after the walk.
    TS_Value *value = TS_Value_CreateComplete(DT_STRING, 1, "text", 15);
    walk([&](int64_t n) {
        NameValueUnit *made = with_failure_at(n, [] { return NameValueUnit_Create(); });
        if (!made) {
            expect_reported();
            // Ends this step only; the walk goes on with the next n.
            return;
        }
        // Set without a failure, so there is a known text that the refused setter below must leave
        // in place.
        NameValueUnit_SetName(made, "name");
        const bool unitSet = with_failure_at(n, [&] { return NameValueUnit_SetUnit(made, "unit"); });
        if (!unitSet)
            expect_reported();
        // The unit was null before, so it must still be null exactly when the setter was refused.
        EXPECT_EQ(made->unit == nullptr, !unitSet);
        const bool nameSet = with_failure_at(n, [&] { return NameValueUnit_SetName(made, "other"); });
        // Holds only if the setter gets the new text before it frees the old one. Freed first, the
        // name would be lost when the allocation fails.
        EXPECT_STREQ(NameValueUnit_GetName(made), nameSet ? "other" : "name");
        if (!nameSet)
            expect_reported();
        NameValueUnit_SetValue(made, value);
        NameValueUnit *copy = with_failure_at(n, [&] { return NameValueUnit_Copy(made); });
        if (copy) {
            // Compared with the current name and not with a fixed text, since that is "other" or
            // "name" depending on the setter above.
            EXPECT_STREQ(copy->name, NameValueUnit_GetName(made));
            ASSERT_NE(copy->value, nullptr);
            EXPECT_NE(copy->value, value);
        } else {
            expect_reported();
        }
        NameValueUnit_Delete(copy);
        // The debug level is raised for the print only. Its result is dropped: the step just has
        // to survive the failing allocation and give back what it got.
        ivtest::trace_text([&] {
            ivtest::DebugLevel level(10);
            with_failure_at(n, [&] { return NameValueUnit_Print(made); });
        });
        NameValueUnit_Delete(made);

        NameValueUnitId *complete = with_failure_at(n, [&] {
            // The cast is needed because the parameter is not const, while five is a constant that
            // must not be written to.
            return NameValueUnitId_CreateComplete("id", &unit, DT_LONG, 1, const_cast<int32_t *>(&five), 15);
        });
        if (complete)
            EXPECT_EQ(TS_Union_GetLong(complete->value->u), 5);
        else
            expect_reported();
        NameValueUnitId_Delete(complete);

        // An element of a name-value stream copies to a record of its own.
        NameValueStream *stream = NameValueStreamCreate(1);
        // The record lies inside the stream's array and is no allocation of its own. It must not
        // go to NameValue_Delete; its contents are freed with the stream's fields.
        auto *element = reinterpret_cast<NameValue *>(&stream->stream[0]);
        NameValue_SetName(element, "e");
        NameValue_SetValue(element, value);
        NameValue *fromStream = with_failure_at(n, [&] { return NameValue_Copy(element); });
        if (fromStream)
            EXPECT_STREQ(fromStream->name, "e");
        else
            expect_reported();
        NameValue_Delete(fromStream);
        // The fields go first, as they are reached through the array that the second call frees.
        NameValueStreamFreeFields(stream);
        NameValueStreamDelete(stream);

        NameValueSeqUnitId *column = NameValueSeqUnitId_Create();
        TS_ValueSeq *values = TS_ValueSeq_Create();
        NameValueSeqUnitId_SetValue(column, values);
        // The record has the sequence now, so the test drops its own hold before the copy is
        // tried.
        TS_ValueSeq_Delete(values);
        NameValueSeqUnitId *columnCopy = with_failure_at(n, [&] { return NameValueSeqUnitId_Copy(column); });
        if (!columnCopy)
            expect_reported();
        NameValueSeqUnitId_Delete(columnCopy);
        NameValueSeqUnitId_Delete(column);
    });
    TS_Value_Delete(value);
}

TEST(VarnekNamesAllocationFailure, Iterators)
{
    walk([&](int64_t n) {
        // The texts come from strdup because they are freed with the list. The iterator takes the
        // list over when it is created; if the creation fails, the list still belongs to the test.
        StringList *list = StringListCreate(3);
        for (int k = 0; k < 3; ++k)
            list->stream[k] = strdup("name");
        NameIterator *names = with_failure_at(n, [&] { return NameIterator_Create(list); });
        if (!names) {
            expect_reported();
            StringListDelete(list);
            return;
        }
        char *one = with_failure_at(n, [&] { return NameIterator_NextOne(names); });
        if (!one)
            expect_reported();
        EXPECT_EQ(names->position, 1);  // moves on also when the copy failed
        std::free(one);
        StringList *two = with_failure_at(n, [&] { return NameIterator_NextN(names, 2); });
        if (two)
            EXPECT_EQ(two->count, 2);
        else
            expect_reported();
        // NextN behaves differently from NextOne on failure: from position 1 it goes to 3 with
        // both entries, or stays at 1 if it could not build the list.
        EXPECT_EQ(names->position, two ? 3 : 1);
        StringListDelete(two);
        NameIterator_Delete(names);

        NameValueStream *stream = NameValueStreamCreate(2);
        for (int k = 0; k < 2; ++k) {
            auto *element = reinterpret_cast<NameValue *>(&stream->stream[k]);
            NameValue_SetName(element, "v");
            TS_Value *value = TS_Value_CreateComplete(DT_LONG, 1, &k, 15);
            NameValue_SetValue(element, value);
            TS_Value_Delete(value);
        }
        NameValueIterator *values = with_failure_at(n, [&] { return NameValueIterator_Create(stream); });
        if (!values) {
            expect_reported();
            NameValueStreamFreeFields(stream);  // still the caller's
            NameValueStreamDelete(stream);
            return;
        }
        ObjectList *entries = with_failure_at(n, [&] { return NameValueIterator_NextN(values, 2); });
        if (entries)
            EXPECT_EQ(entries->count, 2);
        else
            expect_reported();
        EXPECT_EQ(values->position, entries ? 2 : 0);
        ObjectListDelete(entries);
        // Back to 0, so the next check does not depend on whether NextN got through.
        NameValueIterator_Reset(values);
        NameValue *first = with_failure_at(n, [&] { return NameValueIterator_NextOne(values); });
        if (!first)
            expect_reported();
        // Unlike the name iterator, this one stays where it is when the single entry cannot be
        // copied.
        EXPECT_EQ(values->position, first ? 1 : 0);
        NameValue_Delete(first);
        NameValueIterator_Delete(values);

        NameValueUnitStream *units = NameValueUnitStreamCreate(2);
        for (int k = 0; k < 2; ++k) {
            units->stream[k] = NameValueUnit_Create();
            NameValueUnit_SetName(static_cast<NameValueUnit *>(units->stream[k]), "u");
        }
        NameValueUnitIterator *unitIt = with_failure_at(n, [&] { return NameValueUnitIterator_Create(units); });
        if (!unitIt)
            expect_reported();
        // This iterator takes the records out of the stream and leaves the stream itself to the
        // caller. The count is therefore 0 after success and still 2 after a failure, and the
        // stream is deleted in both cases.
        EXPECT_EQ(units->count, unitIt ? 0 : 2);
        NameValueUnitStreamFreeFields(units);  // empty when the iterator took the records
        NameValueUnitStreamDelete(units);
        if (!unitIt)
            return;
        NameValueUnit *firstUnit = with_failure_at(n, [&] { return NameValueUnitIterator_NextOne(unitIt); });
        if (!firstUnit)
            expect_reported();
        EXPECT_EQ(unitIt->position, firstUnit ? 1 : 0);
        NameValueUnit_Delete(firstUnit);
        // One or two records are left, depending on the call before, and five are asked for.
        // Asking for too many is no error, so null can only mean the injected failure.
        ObjectList *unitEntries = with_failure_at(n, [&] { return NameValueUnitIterator_NextN(unitIt, 5); });
        if (!unitEntries)
            expect_reported();
        ObjectListDelete(unitEntries);
        NameValueUnitIterator_Delete(unitIt);

        // Texts, byte strings, blobs and external references copied into
        // entries.
        const char texts[] = "alpha\0beta";
        // The texts lie one after the other, each with its closing zero; the last zero is the one
        // the literal adds itself. For the external reference below, three such texts make up a
        // single entry.
        Sequence *seq = SEQ_Create(DT_STRING, 2, texts, nullptr, 0);
        const char references[] = "d\0m\0l";
        Sequence *refs = SEQ_Create(DT_EXTERNALREFERENCE, 1, references, nullptr, 0);
        unsigned char raw[] = {1, 2, 3};
        // Both entries share the same bytes but have different lengths: 1, 2, 3 and 1, 2.
        ByteStream byteList[] = {{3, raw}, {2, raw}};
        int32_t size = 0;
        Sequence *byteStrings = SEQ_Create(DT_BYTESTR, 2, nullptr, nullptr, 0);
        // Packs the list into one block and stores its size. The sequence, made without a value,
        // then takes the block, so it is not freed here. The blobs below go the same way and reuse
        // size.
        unsigned char *packedBytes = ByteStreamList2ByteStreamSeq(byteList, 2, &size);
        SEQ_SetValuePtr(byteStrings, size, packedBytes);
        char header[] = "hdr";
        BlobRecord blobList[] = {{3, header, 3, raw}, {3, header, 2, raw}};
        Sequence *blobs = SEQ_Create(DT_BLOB, 2, nullptr, nullptr, 0);
        unsigned char *packedBlobs = BlobList2BlobSeq(blobList, 2, &size);
        SEQ_SetValuePtr(blobs, size, packedBlobs);
        // Each data type has its own way of copying an entry, so the same calls are walked for all
        // four sequences.
        for (Sequence *s : {seq, refs, byteStrings, blobs}) {
            NameValueUnitIdIterator *it =
                with_failure_at(n, [&] { return NameValueUnitIdIterator_Create("a", s, nullptr); });
            if (!it) {
                expect_reported();
                // Goes on to the next sequence; a return would skip the SEQ_Delete calls after the
                // loop.
                continue;
            }
            ObjectList *made = with_failure_at(n, [&] { return NameValueUnitIdIterator_NextN(it, 2); });
            // Two entries are asked for, but the external references hold only one, so the
            // expected count comes from the sequence.
            if (made)
                EXPECT_EQ(made->count, SEQ_GetCount(s));
            else
                expect_reported();
            EXPECT_EQ(it->position, made ? made->count : 0);
            ObjectListDelete(made);
            // Needed for the external references above all: their only entry may have been handed
            // out, and NextOne would then give null without any report.
            NameValueUnitIdIterator_Reset(it);
            NameValueUnitId *single = with_failure_at(n, [&] { return NameValueUnitIdIterator_NextOne(it); });
            if (!single)
                expect_reported();
            NameValueUnitId_Delete(single);
            // Copied through the function in the object header, so the result is given back with
            // releaseRef like other counted objects.
            auto *copy =
                with_failure_at(n, [&] { return static_cast<NameValueUnitIdIterator *>(it->header.copy(it)); });
            if (!copy)
                expect_reported();
            releaseRef(copy);
            NameValueUnitIdIterator_Delete(it);
        }
        // The iterators read the sequences without owning them, so these are deleted only after
        // the last iterator is gone.
        SEQ_Delete(blobs);
        SEQ_Delete(byteStrings);
        SEQ_Delete(refs);
        SEQ_Delete(seq);
    });
}

}  // namespace

}  // namespace alloc_failure_varnek_names_test
