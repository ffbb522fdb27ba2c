// The name iterators: positions and counts, portions at the end of the data,
// Destroy, copies through the header, the entries they hand out (which own
// their storage), the work of walking packed texts, the checks and the
// trace.
#include "internal/name_values.h"
#include "foundation/values/sequence_record.h"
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

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace name_iterator_test {

namespace {

using ivtest::Reported;

// Each non-null text is copied with strdup and a null one leaves its slot null, so the list owns
// all it holds. The tests that pass the result straight to NameIterator_Create keep no pointer to
// it: from then on the iterator has to free it.
StringList *names(std::initializer_list<const char *> texts)
{
    StringList *list = StringListCreate(static_cast<int32_t>(texts.size()));
    int k = 0;
    for (const char *text : texts)
        list->stream[k++] = text ? strdup(text) : nullptr;
    return list;
}

// Turns a list into something EXPECT_EQ can compare and print. A null list gives an empty vector,
// and a null slot reads as "<null>", which keeps it apart from an empty text. The list stays the
// caller's to delete.
std::vector<std::string> texts_of(StringList *list)
{
    std::vector<std::string> out;
    for (int32_t k = 0; list && k < list->count; ++k)
        out.emplace_back(list->stream[k] ? list->stream[k] : "<null>");
    return out;
}

// A stream of count NameValueUnit records named "u0", "u1", ...
NameValueUnitStream *unit_records(int32_t count)
{
    // The caller gets both the stream and its records. The std::string made for a name dies at the
    // end of its statement, so this relies on NameValueUnit_SetName keeping a copy of the text and
    // not the pointer.
    NameValueUnitStream *stream = NameValueUnitStreamCreate(count);
    for (int32_t k = 0; k < count; ++k) {
        NameValueUnit *record = NameValueUnit_Create();
        NameValueUnit_SetName(record, ("u" + std::to_string(k)).c_str());
        stream->stream[k] = record;
    }
    return stream;
}

// A kernel Sequence of texts.
Sequence *text_sequence(std::initializer_list<const char *> texts)
{
    // The texts go through a list into one packed buffer and from there into the Sequence. Buffer
    // and list are both freed before the return, so the Sequence has to hold its own copy. The
    // size is an output the packing call asks for; SEQ_Create gets by with the element count.
    StringList *list = names(texts);
    int32_t size = 0;
    char *packed = StringList2StringSequence(list, &size);
    Sequence *seq = SEQ_Create(DT_STRING, list->count, packed, nullptr, 0);
    std::free(packed);
    StringListDelete(list);
    return seq;
}

// TS_Value_GetUnion hands over a union that the caller has to delete. The text is copied into out
// first, so the result does not depend on storage that goes with the union. The entry itself is
// left as it was.
std::string text_of(NameValueUnitId *entry)
{
    TS_Union *u = TS_Value_GetUnion(entry->value);
    const char *text = TS_Union_GetString(u);
    std::string out = text ? text : "<null>";
    TS_Union_Delete(u);
    return out;
}

TEST(NameIterator, PortionsAreClippedToTheRest)
{
    NameIterator *it = NameIterator_Create(names({"a", "b", "c", "d", "e"}));
    ASSERT_NE(it, nullptr);
    EXPECT_EQ(getObjType(it), static_cast<uint32_t>(OBJ_API_NAMEITERATOR));
    EXPECT_EQ(NameIterator_GetCount(it), 5);

    // From position 0 this takes three names and leaves the position at 3. The list is the
    // caller's to delete, names included.
    StringList *first = NameIterator_NextN(it, 3);
    EXPECT_EQ(texts_of(first), (std::vector<std::string>{"a", "b", "c"}));
    StringListDelete(first);
    EXPECT_EQ(NameIterator_GetCount(it), 5);  // the total, not the rest

    // n of 0 or below gives nothing and keeps the position.
    EXPECT_EQ(NameIterator_NextN(it, 0), nullptr);
    // A negative n must be caught before any arithmetic on the position: added blindly, -2 would
    // move it from 3 back to 1 and names would be handed out twice.
    EXPECT_EQ(NameIterator_NextN(it, -2), nullptr);
    EXPECT_EQ(it->position, 3);

    // Ten are asked for at position 3 of 5, so the portion is cut to 5 - 3 = 2 and the position
    // stops at 5, not at 13.
    StringList *rest = NameIterator_NextN(it, 10);
    EXPECT_EQ(texts_of(rest), (std::vector<std::string>{"d", "e"}));
    StringListDelete(rest);
    EXPECT_EQ(it->position, 5);
    // At the end this iterator answers with a null pointer, for a portion as for a single name.
    // The unit and unit-id iterators give an empty list for a portion there, so callers cannot
    // treat the kinds alike.
    EXPECT_EQ(NameIterator_NextN(it, 1), nullptr);
    EXPECT_EQ(NameIterator_NextOne(it), nullptr);

    // Reset moves the position back to 0 and keeps the names, so the same data can be walked
    // again.
    EXPECT_TRUE(NameIterator_Reset(it));
    EXPECT_EQ(NameIterator_GetCount(it), 5);
    // A single name comes as a plain C string that the caller releases with free, not with a list
    // or object routine.
    char *one = NameIterator_NextOne(it);
    EXPECT_STREQ(one, "a");
    std::free(one);
    // A name handed out is a copy: changing it changes nothing in the
    // iterator.
    one = NameIterator_NextOne(it);
    // This writes into the second name, "b". The list read after the next Reset must still show
    // "b" and not "X".
    one[0] = 'X';
    std::free(one);
    EXPECT_TRUE(NameIterator_Reset(it));
    StringList *again = NameIterator_NextN(it, 2);
    EXPECT_EQ(texts_of(again), (std::vector<std::string>{"a", "b"}));
    StringListDelete(again);

    // Destroy ends the data, not the object.
    EXPECT_TRUE(NameIterator_Destroy(it));
    // The count drops to 0 because the names are gone. The object stays valid, so the calls below
    // must answer quietly and Delete is still needed to free the iterator itself.
    EXPECT_EQ(NameIterator_GetCount(it), 0);
    EXPECT_EQ(NameIterator_NextOne(it), nullptr);
    EXPECT_EQ(NameIterator_NextN(it, 1), nullptr);
    EXPECT_TRUE(NameIterator_Reset(it));
    EXPECT_TRUE(NameIterator_Delete(it));
}

TEST(NameIterator, WithoutAListOrWithEmptyEntries)
{
    // A null list is accepted and makes an iterator that behaves like one with no names: count 0
    // and a null pointer from both ways of reading.
    NameIterator *none = NameIterator_Create(nullptr);
    EXPECT_EQ(NameIterator_GetCount(none), 0);
    EXPECT_EQ(NameIterator_NextOne(none), nullptr);
    EXPECT_EQ(NameIterator_NextN(none, 3), nullptr);
    // The generic releaseRef works on the object header and serves here in place of
    // NameIterator_Delete; either one gives back the single reference from Create.
    releaseRef(none);

    // A null slot is handed out as an empty text, so that within the count a null pointer from
    // NextOne can be taken as the end of the data.
    NameIterator *it = NameIterator_Create(names({nullptr, "b"}));
    char *empty = NameIterator_NextOne(it);
    EXPECT_STREQ(empty, "");
    std::free(empty);
    NameIterator_Reset(it);
    // NextN must turn the null slot into "" as well. Had it passed the null on, texts_of would
    // show "<null>" here.
    StringList *both = NameIterator_NextN(it, 2);
    EXPECT_EQ(texts_of(both), (std::vector<std::string>{"", "b"}));
    StringListDelete(both);
    NameIterator_Delete(it);
}

TEST(NameIterator, EveryRoutineChecksItsIterator)
{
    // Two real iterators are enough to reach all four kinds of routine: their pointers are cast to
    // the other types, and the type code in the object header must give them away. The expected
    // texts show the codes, 2016 for a NameIterator and 2017 for a NameValueIterator.
    NameIterator *names_it = NameIterator_Create(nullptr);
    auto *asValue = reinterpret_cast<NameValueIterator *>(names_it);
    auto *asUnitId = reinterpret_cast<NameValueUnitIdIterator *>(names_it);
    auto *asUnit = reinterpret_cast<NameValueUnitIterator *>(names_it);
    NameValueIterator *values_it = NameValueIterator_Create(nullptr);
    auto *asNames = reinterpret_cast<NameIterator *>(values_it);
    // A null pointer is reported as AO_NO_OBJECT with the expected type's name, a pointer to
    // another type as AO_WRONG_OBJECT with both types. The value returned depends on the routine:
    // 0 for a count, null for a next, FALSE for the rest. A count of 0 therefore does not by
    // itself tell an empty iterator from a bad one.
    const ivtest::FailingCall calls[] = {
        ivtest::failing_call(
            "count none", [] { return NameIterator_GetCount(nullptr); }, 0, AO_NO_OBJECT, "NameIterator"),
        ivtest::failing_call(
            "next wrong", [&] { return NameIterator_NextOne(asNames); }, nullptr, AO_WRONG_OBJECT,
            "expected: NameIterator, input: 2017"),
        ivtest::failing_call(
            "reset none", [] { return NameValueIterator_Reset(nullptr); }, FALSE, AO_NO_OBJECT, "NameValueIterator"),
        ivtest::failing_call(
            "next n wrong", [&] { return NameValueIterator_NextN(asValue, 1); }, nullptr, AO_WRONG_OBJECT,
            "expected: NameValueIterator, input: 2016"),
        ivtest::failing_call(
            "destroy wrong", [&] { return NameValueUnitIdIterator_Destroy(asUnitId); }, FALSE, AO_WRONG_OBJECT,
            "expected: NameValueUnitIdIterator, input: 2016"),
        ivtest::failing_call(
            "increase none", [] { return NameValueUnitIdIterator_IncreaseRef(nullptr); }, FALSE, AO_NO_OBJECT,
            "NameValueUnitIdIterator"),
        ivtest::failing_call(
            "delete wrong", [&] { return NameValueUnitIterator_Delete(asUnit); }, FALSE, AO_WRONG_OBJECT,
            "expected: NameValueUnitIterator, input: 2016"),
        ivtest::failing_call(
            "count none", [] { return NameValueUnitIterator_GetCount(nullptr); }, 0, AO_NO_OBJECT,
            "NameValueUnitIterator"),
    };
    ivtest::expect_failing_calls(calls);
    // The refused Destroy and Delete calls were given this object under another type. The count of
    // 1 shows that none of them took its reference before checking the type.
    EXPECT_EQ(names_it->header.refCount, 1);
    NameIterator_Delete(names_it);
    NameValueIterator_Delete(values_it);
}

TEST(NameIterator, HeaderCopiesAreEmptyExceptThoseOfUnitIdIterators)
{
    // One iterator of each kind whose copy function is a stub. The first two take over data that
    // the test keeps no pointer to; the unit iterator empties the caller's head, which is then
    // deleted separately.
    NameIterator *names_it = NameIterator_Create(names({"a"}));
    NameValueIterator *values_it = NameValueIterator_Create(NameValueStreamCreate(1));
    NameValueUnitStream *units = unit_records(2);
    NameValueUnitIterator *units_it = NameValueUnitIterator_Create(units);
    NameValueUnitStreamDelete(units);  // the emptied head
    struct Row {
        void *iterator;
        const char *text;
    } rows[] = {{names_it, "Copy Name iterator"},
                {values_it, "Copy Name Value iterator"},
                {units_it, "Copy Name Value Unit iterator"}};
    // The copy function returns a usable object of the same type and still reports
    // AO_NOT_IMPLEMENTED, so a caller who checks just the pointer misses that the data was not
    // copied. ERR_Reset before each call makes sure the report comes from this row. Source and
    // copy are separate objects and each needs its own release.
    for (const Row &row : rows) {
        ERR_Reset();
        void *copy = static_cast<ObjectHeader *>(row.iterator)->copy(row.iterator);
        ASSERT_NE(copy, nullptr) << row.text;
        EXPECT_EQ(ivtest::last_report(), (Reported{AO_NOT_IMPLEMENTED, row.text}));
        EXPECT_EQ(getObjType(copy), getObjType(row.iterator));
        releaseRef(copy);
        releaseRef(row.iterator);
    }

    // The copy of a unit-id iterator goes on at the same position and lives
    // on after its source and the source's Sequence are gone.
    Sequence *seq = text_sequence({"x", "y", "z"});
    // The two parts are given as low 4 and high 0; the low part is looked for again in the entry
    // that the copy hands out.
    const T_LONGLONG unit{4, 0};
    NameValueUnitIdIterator *it = NameValueUnitIdIterator_Create("attr", seq, &unit);
    // This gives up the test's own reference. The iterator took one when it was created, so the
    // Sequence is still there for the next call.
    SEQ_Delete(seq);
    NameValueUnitId *first = NameValueUnitIdIterator_NextOne(it);
    EXPECT_EQ(text_of(first), "x");
    NameValueUnitId_Delete(first);
    // One entry has been read, so the source stands at position 1. The copy must start there too
    // and therefore hand out "y" next, not "x".
    auto *copy = static_cast<NameValueUnitIdIterator *>(it->header.copy(it));
    ASSERT_NE(copy, nullptr);
    // The copy has a Sequence of its own instead of a second reference to the source's. Deleting
    // the source right after this proves that nothing is borrowed from it.
    EXPECT_NE(copy->sequence, it->sequence);
    NameValueUnitIdIterator_Delete(it);
    EXPECT_EQ(NameValueUnitIdIterator_GetCount(copy), 3);
    NameValueUnitId *second = NameValueUnitIdIterator_NextOne(copy);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(text_of(second), "y");
    EXPECT_STREQ(second->name, "attr");
    EXPECT_EQ(second->unitId.low, 4u);
    NameValueUnitId_Delete(second);
    NameValueUnitIdIterator_Delete(copy);
}

TEST(NameValueIterator, HandsOutCopiesOfTheStreamsElements)
{
    NameValueStream *stream = NameValueStreamCreate(3);
    std::vector<TS_Value *> values;
    for (int32_t k = 0; k < 3; ++k) {
        // The stream holds its elements inline, and the cast reads one as a NameValue. This needs
        // both types to have the same layout and size.
        auto *element = reinterpret_cast<NameValue *>(&stream->stream[k]);
        NameValue_SetName(element, ("n" + std::to_string(k)).c_str());
        // The value is built from the loop variable, which changes on the next turn, so the number
        // must be copied at this point. SetValue then adds the element's reference to the one kept
        // in values, which makes 2.
        TS_Value *value = TS_Value_CreateComplete(DT_LONG, 1, &k, 15);
        NameValue_SetValue(element, value);
        values.push_back(value);
    }
    NameValueIterator *it = NameValueIterator_Create(stream);
    EXPECT_EQ(NameValueIterator_GetCount(it), 3);
    NameValue *first = NameValueIterator_NextOne(it);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(NameValue_GetName(first), "n0");
    // The entry's value is another object than the stream's, so changing or deleting a handed-out
    // entry cannot reach the iterator's data.
    EXPECT_NE(first->value, values[0]);
    NameValue_Delete(first);  // a copy: the iterator's element stays

    // One element is gone and five are asked for, so the list holds the remaining two: n1 at index
    // 0 and n2 at index 1.
    ObjectList *rest = NameValueIterator_NextN(it, 5);
    ASSERT_EQ(ObjectListGetCount(rest), 2);
    EXPECT_STREQ(NameValue_GetName(static_cast<NameValue *>(rest->objects[1])), "n2");
    EXPECT_EQ(static_cast<NameValue *>(rest->objects[0])->header.refCount, 1);
    // For a portion at the end this iterator returns null, as NameIterator does, and not the empty
    // list of the two unit kinds.
    EXPECT_EQ(NameValueIterator_NextN(it, 1), nullptr);  // nothing at the end
    EXPECT_EQ(NameValueIterator_NextOne(it), nullptr);

    // The iterator gives back its elements' values when destroyed; the
    // entries handed out live on.
    EXPECT_TRUE(NameValueIterator_Destroy(it));
    // Each value had two references, the element's and the test's. The 1 left shows that Destroy
    // gave back the element's, and also that the entries still held in rest share none of these
    // values.
    for (TS_Value *value : values) {
        EXPECT_EQ(value->header.refCount, 1);
        TS_Value_Delete(value);
    }
    EXPECT_EQ(NameValueIterator_GetCount(it), 0);
    EXPECT_STREQ(NameValue_GetName(static_cast<NameValue *>(rest->objects[0])), "n1");
    ObjectListDelete(rest);
    NameValueIterator_Delete(it);
}

TEST(NameValueUnitIterator, TakesOverTheArrayAndGivesEmptyListsAtTheEnd)
{
    NameValueUnitStream *stream = unit_records(5);
    // The pointer is read before the iterator is created, because Create clears the caller's
    // stream and the slot can no longer be reached through it afterwards.
    NameValueUnit *third = static_cast<NameValueUnit *>(stream->stream[2]);
    NameValueUnitIterator *it = NameValueUnitIterator_Create(stream);
    // The caller's head is emptied: deleting it frees nothing of the
    // iterator's.
    EXPECT_EQ(stream->count, 0);
    EXPECT_EQ(stream->stream, nullptr);
    NameValueUnitStreamDelete(stream);
    EXPECT_EQ(NameValueUnitIterator_GetCount(it), 5);

    ObjectList *first = NameValueUnitIterator_NextN(it, 3);
    ASSERT_EQ(ObjectListGetCount(first), 3);
    // The list holds a copy of the third record. Its deletion must leave the iterator's own record
    // with one reference, which is checked through the pointer saved above.
    EXPECT_NE(first->objects[2], third);
    EXPECT_STREQ(NameValueUnit_GetName(static_cast<NameValueUnit *>(first->objects[2])), "u2");
    ObjectListDelete(first);
    EXPECT_EQ(third->header.refCount, 1);

    ObjectList *rest = NameValueUnitIterator_NextN(it, 10);
    EXPECT_EQ(ObjectListGetCount(rest), 2);
    ObjectListDelete(rest);
    // Nothing is left, but the result is a list with no entries and still has to be deleted. A
    // loop over the portions must stop on a count of 0, since a null test would never end it.
    ObjectList *empty = NameValueUnitIterator_NextN(it, 1);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->count, 0);
    ObjectListDelete(empty);
    EXPECT_EQ(NameValueUnitIterator_NextOne(it), nullptr);

    // After Destroy the count stays, but nothing more is handed out.
    NameValueUnitIterator_Reset(it);
    // The Reset just before puts the position at 0. Without it the empty answers below could come
    // from standing at the end and would say nothing about Destroy.
    EXPECT_TRUE(NameValueUnitIterator_Destroy(it));
    // Unlike the other iterators in these tests, this one still gives its old total after Destroy,
    // so the count does not tell whether entries can be read.
    EXPECT_EQ(NameValueUnitIterator_GetCount(it), 5);
    EXPECT_EQ(NameValueUnitIterator_NextOne(it), nullptr);
    ObjectList *after = NameValueUnitIterator_NextN(it, 2);
    EXPECT_EQ(ObjectListGetCount(after), 0);
    ObjectListDelete(after);
    NameValueUnitIterator_Delete(it);

    // Empty slots hand out empty entries; no stream gives count 0.
    NameValueUnitStream *sparse = NameValueUnitStreamCreate(2);
    // Slot 0 stays null and slot 1 is filled, so the order of the answers shows whether an empty
    // slot is passed over or counted.
    sparse->stream[1] = NameValueUnit_Create();
    NameValueUnitIterator *partly = NameValueUnitIterator_Create(sparse);
    NameValueUnitStreamDelete(sparse);
    // The null stands for the empty slot and the position still moves on, since the next call
    // returns the filled record. From NextOne alone a caller cannot tell an empty slot from the
    // end and has to go by the count.
    EXPECT_EQ(NameValueUnitIterator_NextOne(partly), nullptr);
    NameValueUnit *filled = NameValueUnitIterator_NextOne(partly);
    EXPECT_NE(filled, nullptr);
    NameValueUnit_Delete(filled);
    NameValueUnitIterator_Reset(partly);
    // In a portion the empty slot keeps its place: the list counts 2, with null at index 0.
    // Whoever walks such a list must check every entry.
    ObjectList *both = NameValueUnitIterator_NextN(partly, 2);
    ASSERT_EQ(ObjectListGetCount(both), 2);
    EXPECT_EQ(both->objects[0], nullptr);
    EXPECT_NE(both->objects[1], nullptr);
    ObjectListDelete(both);
    NameValueUnitIterator_Delete(partly);

    NameValueUnitIterator *none = NameValueUnitIterator_Create(nullptr);
    EXPECT_EQ(NameValueUnitIterator_GetCount(none), 0);
    NameValueUnitIterator_Delete(none);
}

// Entries of every data type a Sequence holds, checked after the iterator
// and the Sequence are gone (the sanitizer build sees any storage they still
// borrowed).
TEST(NameValueUnitIdIterator, EntriesOwnTheirValues)
{
    // Five Sequences of two elements each, one per data type. Their order matters, because the
    // checks further down find a list by its index: 0 longs, 1 texts, 2 byte strings, 3 blobs, 4
    // references.
    std::vector<Sequence *> sequences;
    const int32_t longs[] = {7, 8};
    sequences.push_back(SEQ_Create(DT_LONG, 2, longs, nullptr, 0));
    sequences.push_back(text_sequence({"first", "second"}));
    unsigned char bytes[] = {1, 2, 3};
    // The second element is empty, with length 0 and no storage, so packing and unpacking must
    // cope with a null pointer.
    ByteStream byteList[] = {{3, bytes}, {0, nullptr}};
    int32_t size = 0;
    unsigned char *packedBytes = ByteStreamList2ByteStreamSeq(byteList, 2, &size);
    Sequence *byteSeq = SEQ_Create(DT_BYTESTR, 2, nullptr, nullptr, 0);
    // The Sequence is created without values and then given the packed buffer. The buffer is not
    // freed here, unlike the one in text_sequence, as it now belongs to the Sequence.
    SEQ_SetValuePtr(byteSeq, size, packedBytes);
    sequences.push_back(byteSeq);
    char header[] = "hdr";
    // The header length of 4 counts the three letters of "hdr" and the closing zero. The second
    // blob has neither header nor values.
    BlobRecord blobList[] = {{4, header, 3, bytes}, {0, nullptr, 0, nullptr}};
    unsigned char *packedBlobs = BlobList2BlobSeq(blobList, 2, &size);
    Sequence *blobSeq = SEQ_Create(DT_BLOB, 2, nullptr, nullptr, 0);
    SEQ_SetValuePtr(blobSeq, size, packedBlobs);
    sequences.push_back(blobSeq);
    // Three texts in a row make one reference, each closed by a zero; the zero that ends the
    // literal closes the last. Element 1 therefore starts at "d1" and has "l1" as its third text.
    const char references[] = "d0\0m0\0l0\0d1\0m1\0l1";
    sequences.push_back(SEQ_Create(DT_EXTERNALREFERENCE, 2, references, nullptr, 0));

    std::vector<ObjectList *> handedOut;
    for (Sequence *seq : sequences) {
        NameValueUnitIdIterator *it = NameValueUnitIdIterator_Create("a", seq, nullptr);
        SEQ_Delete(seq);  // the iterator's reference keeps it
        ObjectList *entries = NameValueUnitIdIterator_NextN(it, 2);
        ASSERT_EQ(ObjectListGetCount(entries), 2);
        handedOut.push_back(entries);
        NameValueUnitIdIterator_Delete(it);  // and the Sequence with it
    }

    // Returns the union inside the entry without taking a reference, so the callers must not
    // delete it and the lists must stay alive until the last check. EXPECT is used because ASSERT
    // does not compile in a function that returns a value.
    auto union_of = [&](int list, int k) {
        auto *entry = static_cast<NameValueUnitId *>(handedOut[list]->objects[k]);
        EXPECT_EQ(TS_Value_GetFlag(entry->value), 15);
        return entry->value->u;
    };
    EXPECT_EQ(TS_Union_GetLong(union_of(0, 1)), 8);
    EXPECT_STREQ(TS_Union_GetString(union_of(1, 0)), "first");
    EXPECT_STREQ(TS_Union_GetString(union_of(1, 1)), "second");
    const ByteStream *b = TS_Union_GetBytestr(union_of(2, 0));
    ASSERT_EQ(b->length, 3);
    EXPECT_EQ(std::memcmp(b->stream, bytes, 3), 0);
    // The empty byte string still comes as a ByteStream with length 0, not as a null pointer.
    EXPECT_EQ(TS_Union_GetBytestr(union_of(2, 1))->length, 0);
    TS_Union *blob = union_of(3, 0);
    EXPECT_EQ(blob->dataType, DT_BLOB);
    EXPECT_STREQ(blob->value.blobVal.header, "hdr");
    ASSERT_EQ(blob->value.blobVal.valueLength, 3);
    EXPECT_EQ(std::memcmp(blob->value.blobVal.values, bytes, 3), 0);
    // The reference is handed to the caller as a separate object, hence the delete below, while
    // the byte string and the texts above are read in place.
    T_ExternalReference *ref = TS_Union_GetExternalReference(union_of(4, 1));
    ASSERT_NE(ref, nullptr);
    EXPECT_STREQ(ref->description, "d1");
    EXPECT_STREQ(ref->location, "l1");
    DT_ExternalReferenceDelete(ref);
    for (ObjectList *entries : handedOut)
        ObjectListDelete(entries);
}

TEST(NameValueUnitIdIterator, PositionsCountsAndAMissingSequence)
{
    Sequence *seq = text_sequence({"a", "b", "c", "d", "e"});
    NameValueUnitIdIterator *it = NameValueUnitIdIterator_Create(nullptr, seq, nullptr);
    // One reference is the test's and one the iterator's: the iterator shares the Sequence instead
    // of copying it. The missing name given to Create reads as "" in every entry checked here.
    EXPECT_EQ(seq->header.refCount, 2);
    EXPECT_EQ(NameValueUnitIdIterator_GetCount(it), 5);
    ObjectList *first = NameValueUnitIdIterator_NextN(it, 3);
    EXPECT_EQ(ObjectListGetCount(first), 3);
    EXPECT_STREQ(static_cast<NameValueUnitId *>(first->objects[0])->name, "");
    ObjectListDelete(first);
    // With n = 0 this kind gives an empty list, where NameIterator gives a null pointer. The
    // position does not move, so the next portion still finds d and e.
    ObjectList *nothing = NameValueUnitIdIterator_NextN(it, 0);
    EXPECT_EQ(ObjectListGetCount(nothing), 0);
    ObjectListDelete(nothing);
    ObjectList *rest = NameValueUnitIdIterator_NextN(it, 10);
    EXPECT_EQ(ObjectListGetCount(rest), 2);
    ObjectListDelete(rest);
    EXPECT_EQ(NameValueUnitIdIterator_NextOne(it), nullptr);
    ObjectList *atEnd = NameValueUnitIdIterator_NextN(it, 1);
    ASSERT_NE(atEnd, nullptr);
    EXPECT_EQ(atEnd->count, 0);
    ObjectListDelete(atEnd);
    // The count is the total of the Sequence and does not shrink as entries are read.
    EXPECT_EQ(NameValueUnitIdIterator_GetCount(it), 5);

    // Destroy gives back the Sequence; the kernel then reports its absence.
    EXPECT_TRUE(NameValueUnitIdIterator_Destroy(it));
    EXPECT_EQ(seq->header.refCount, 1);
    EXPECT_TRUE(NameValueUnitIdIterator_Reset(it));
    // Without its Sequence the iterator has nothing to count, so 5 becomes 0.
    // NameValueUnitIterator keeps its total in the same situation.
    EXPECT_EQ(NameValueUnitIdIterator_GetCount(it), 0);
    ERR_Reset();
    // The null looks the same as at the end of the data; the error report alone tells the two
    // apart. That is why the error state is cleared before each of these calls.
    EXPECT_EQ(NameValueUnitIdIterator_NextOne(it), nullptr);
    EXPECT_EQ(ivtest::last_report(), (Reported{AO_NO_OBJECT, "Sequence"}));
    ERR_Reset();
    ObjectList *none = NameValueUnitIdIterator_NextN(it, 2);
    EXPECT_EQ(ObjectListGetCount(none), 0);
    EXPECT_EQ(ivtest::last_report(), (Reported{AO_NO_OBJECT, "Sequence"}));
    ObjectListDelete(none);
    // Destroy has already given back the Sequence, so Delete must not do it again. A second
    // release would free seq while the test still holds it.
    NameValueUnitIdIterator_Delete(it);
    SEQ_Delete(seq);
}

// Reading the texts of a Sequence one by one: every step starts where the
// one before ended (the Sequence's remembered element is the previous
// position), so N texts cost one walk over them, not N walks from the start.
TEST(NameValueUnitIdIterator, ReadingTextsOneByOneWalksEachTextOnce)
{
    // Large enough that a walk from the start for each text would be real work: about 2000 * 2000
    // / 2 = 2 million steps instead of 2000.
    constexpr int32_t kCount = 2000;
    StringList *list = StringListCreate(kCount);
    for (int32_t k = 0; k < kCount; ++k)
        list->stream[k] = strdup(("text" + std::to_string(k)).c_str());
    int32_t size = 0;
    char *packed = StringList2StringSequence(list, &size);
    Sequence *seq = SEQ_Create(DT_STRING, kCount, packed, nullptr, 0);
    std::free(packed);
    StringListDelete(list);

    NameValueUnitIdIterator *it = NameValueUnitIdIterator_Create("t", seq, nullptr);
    int32_t continued = 0;
    for (int32_t k = 0; k < kCount; ++k) {
        // Taken before the call, this must be the element read last, k - 1. For k = 0 that is -1,
        // the state of a Sequence that has not been walked yet.
        const int32_t remembered = seq->walkIndex;
        NameValueUnitId *entry = NameValueUnitIdIterator_NextOne(it);
        ASSERT_NE(entry, nullptr);
        // The content is looked at for k = 0, 500, 1000 and 1500; the position check below covers
        // every step.
        if (k % 500 == 0) {
            EXPECT_EQ(text_of(entry), "text" + std::to_string(k));
        }
        NameValueUnitId_Delete(entry);
        if (remembered == k - 1 && seq->walkIndex == k)
            ++continued;
    }
    EXPECT_EQ(continued, kCount);      // every step went on from the one before
    EXPECT_EQ(seq->offsets, nullptr);  // and none needed a walk from the start
    // After the last step the Sequence remembers element 1999. Going back to 0 must not continue
    // from there, so the first text has to come out right again.
    NameValueUnitIdIterator_Reset(it);
    NameValueUnitId *again = NameValueUnitIdIterator_NextOne(it);
    EXPECT_EQ(text_of(again), "text0");
    NameValueUnitId_Delete(again);
    NameValueUnitIdIterator_Delete(it);
    SEQ_Delete(seq);
}

// The trace of a routine at rising levels, the iterator's address as <p>.
template <typename Call>
std::string traced_at(int32_t level, const void *iterator, Call call)
{
    // The level applies while set is alive, which covers the call. The trace is caught as text,
    // and the address, different on each run, is replaced by <p> so that whole lines can be
    // compared. The loop ends because <p> never contains the address it replaces.
    ivtest::DebugLevel set(level);
    std::string text = ivtest::trace_text(call);
    char address[32];
    std::snprintf(address, sizeof address, "%p", iterator);
    for (size_t at = text.find(address); at != std::string::npos; at = text.find(address))
        text.replace(at, std::strlen(address), "<p>");
    return text;
}

TEST(NameIterator, TraceLines)
{
    NameIterator *it = NameIterator_Create(names({"a", "b"}));
    // Each routine has its own level: Reset is silent at 2 and speaks at 3, the count is traced at
    // 4 with its result, and Destroy at 5 also prints the iterator.
    EXPECT_EQ(traced_at(2, it, [&] { NameIterator_Reset(it); }), "");
    EXPECT_EQ(traced_at(3, it, [&] { NameIterator_Reset(it); }), "NameIterator_Reset()\n");
    EXPECT_EQ(traced_at(4, it, [&] { NameIterator_GetCount(it); }),
              "NameIterator_GetCount()\nReturn NameIterator_GetCount(): 2\n");
    EXPECT_EQ(traced_at(5, it, [&] { NameIterator_Destroy(it); }),
              "NameIterator_Destroy()\nNameIterator (<p>)\nReturn NameIterator_Destroy(): 1\n");
    releaseRef(it);

    // A new iterator is needed, as the first one lost its names in Destroy.
    it = NameIterator_Create(names({"a", "b"}));
    // Nothing is traced at level 6, but the call still takes "a". That is why the traced call
    // after it returns "b" and the third one finds the end.
    EXPECT_EQ(traced_at(6, it, [&] { std::free(NameIterator_NextOne(it)); }), "");
    EXPECT_EQ(traced_at(7, it, [&] { std::free(NameIterator_NextOne(it)); }),
              "NameIterator_NextOne()\nNameIterator (<p>)\nReturn NameIterator_NextOne(): b\n");
    EXPECT_EQ(traced_at(7, it, [&] { std::free(NameIterator_NextOne(it)); }),
              "NameIterator_NextOne()\nNameIterator (<p>)\nReturn NameIterator_NextOne(): NULL\n");
    // At the end NextN returns a null list, and the trace prints it with the string list's own
    // text for a missing list.
    EXPECT_EQ(
        traced_at(7, it, [&] { StringListDelete(NameIterator_NextN(it, 1)); }),
        "NameIterator_NextN()\nNameIterator (<p>)\nReturn NameIterator_NextN(): \nString list is not defined !\n");
    releaseRef(it);

    NameValueUnitIterator *units = NameValueUnitIterator_Create(nullptr);
    // The return line has no brackets after the routine's name, unlike the other lines here. The
    // texts are compared exactly, so a change to a trace line has to be made here too.
    EXPECT_EQ(traced_at(4, units, [&] { NameValueUnitIterator_Reset(units); }),
              "NameValueUnitIterator_Reset()\nReturn NameValueUnitIterator_Reset: 1\n");
    EXPECT_EQ(traced_at(7, units, [&] { ObjectListDelete(NameValueUnitIterator_NextN(units, 1)); }),
              "NameValueUnitIterator_NextN()\nNameValueUnitIterator (<p>)\nReturn NameValueUnitIterator_NextN(): "
              "\nNumber of objects in list: 0\n");
    releaseRef(units);
}

TEST(NameIterator, PrintingAMissingIteratorIsReportedOnlyAboveLevelTwentyButForUnitIterators)
{
    ivtest::DebugLevel level(0);
    NameIterator *it = NameIterator_Create(nullptr);
    NameValueUnitIdIterator *ids = NameValueUnitIdIterator_Create("a", nullptr, nullptr);
    // The print functions are taken from live objects first, since a null pointer has no header to
    // find them through. Each can then be called with null or with an object of another type.
    ObjPrintFunc names_print = it->header.print;
    ObjPrintFunc ids_print = ids->header.print;
    ERR_Reset();
    // The line is printed even at level 0 and the function returns FALSE, but no error is
    // recorded. The two kinds differ by a comma in their wording.
    EXPECT_EQ(ivtest::trace_text([&] { EXPECT_FALSE(names_print(nullptr)); }), "No object, expect NameIterator.\n");
    EXPECT_EQ(ivtest::trace_text([&] { EXPECT_FALSE(ids_print(nullptr)); }),
              "No object expect NameValueUnitIdIterator.\n");
    EXPECT_EQ(ivtest::trace_text([&] { EXPECT_FALSE(names_print(ids)); }),
              "Wrong object type expected: NameIterator, input: 2018.\n");
    EXPECT_FALSE(ERR_isOccured());

    NameValueUnitIterator *units = NameValueUnitIterator_Create(nullptr);
    ObjPrintFunc units_print = units->header.print;
    // The unit iterator's print function records an error at level 0 as well. The printed text is
    // caught and dropped, because the report is what counts here.
    ivtest::trace_text([&] { EXPECT_FALSE(units_print(nullptr)); });
    EXPECT_EQ(ivtest::last_report(), (Reported{AO_NO_OBJECT, "NameValueUnitIterator"}));
    ivtest::trace_text([&] { EXPECT_FALSE(units_print(it)); });
    EXPECT_EQ(ivtest::last_report(), (Reported{AO_WRONG_OBJECT, "expected: NameValueUnitIterator, input: 2016"}));
    {
        // Level 21 is the first above the limit of 20, and the same null call that was silent
        // before must now leave a report.
        ivtest::DebugLevel loud(21);
        ERR_Reset();
        ivtest::trace_text([&] { names_print(nullptr); });
        EXPECT_EQ(ivtest::last_report(), (Reported{AO_NO_OBJECT, "NameIterator"}));
    }
    releaseRef(units);
    releaseRef(ids);
    releaseRef(it);
}

}  // namespace

}  // namespace name_iterator_test
