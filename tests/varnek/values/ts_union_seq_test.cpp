// TS_UnionSeq: columns of values created for a count, filled element by
// element, read whole or by element, copied and released.
#include "internal/values.h"
#include "ivrel_datatypes.h"
#include "ivrel_error.h"
#include "ivrel_object.h"
#include "ivrel_stream.h"
#include "ivrel_string_list.h"
#include "support/test_support.h"
#include "varnek_ts_union_seq.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace ts_union_seq_test {

namespace {

using ivtest::Reported;

// Holds one reference to a sequence and drops it at the end of the scope, also when a fatal check
// leaves the test early. Two holders must not share one pointer, or the reference would be
// released twice.
struct SeqPtr {
    TS_UnionSeq *s;
    explicit SeqPtr(TS_UnionSeq *x = TS_UnionSeq_Create()) : s(x) {}
    ~SeqPtr() { releaseRef(s); }
    // Lets the holder stand wherever the functions take a plain pointer. The reference stays with
    // the holder, so the result must not be passed to TS_UnionSeq_Delete.
    operator TS_UnionSeq *() const { return s; }
    TS_UnionSeq *operator->() const { return s; }
};

// Gives a sequence with a type but no values, the state TS_UnionSeq_CreateArray needs. A new
// sequence has type DT_UNKNOWN, for which no array can be made.
SeqPtr typed(int32_t type)
{
    SeqPtr seq;
    TS_UnionSeq_SetDataType(seq, type);
    return seq;
}

TEST(TS_UnionSeq, TheJavaBindingsLayout)
{
    // These numbers hold for 8-byte pointers. The three int32_t-sized fields from 48 end at 60,
    // four bytes of padding bring values to 64, and three pointers end at 88. Moving or inserting
    // a field breaks a binding that relies on these offsets.
    EXPECT_EQ(sizeof(TS_UnionSeq), 88u);
    EXPECT_EQ(offsetof(TS_UnionSeq, ownsData), 48u);
    EXPECT_EQ(offsetof(TS_UnionSeq, dataType), 52u);
    EXPECT_EQ(offsetof(TS_UnionSeq, count), 56u);
    EXPECT_EQ(offsetof(TS_UnionSeq, values), 64u);
    EXPECT_EQ(offsetof(TS_UnionSeq, list), 72u);
    EXPECT_EQ(offsetof(TS_UnionSeq, indexList), 80u);
}

TEST(TS_UnionSeq, CreateArrayRefusesWhatItCannotMake)
{
    SeqPtr fresh;
    EXPECT_EQ(getObjType(fresh), static_cast<uint32_t>(OBJ_TS_UNIONSEQ));
    SeqPtr enums = typed(DT_ENUM);
    SeqPtr ids = typed(DT_ID);
    SeqPtr longs = typed(DT_LONG);
    // An entry holds a label, the call, the result expected from it, the error code and the text
    // reported with it.
    const ivtest::FailingCall calls[] = {
        ivtest::failing_call(
            "count 0", [&] { return TS_UnionSeq_CreateArray(longs, 0); }, FALSE, AO_WRONG_ARGUMENTS,
            "Number of elements 0"),
        ivtest::failing_call(
            "unknown", [&] { return TS_UnionSeq_CreateArray(fresh, 2); }, FALSE, AO_INVALID_DATATYPE,
            "Datatype DT_UNKNOWN"),
        ivtest::failing_call(
            "enum", [&] { return TS_UnionSeq_CreateArray(enums, 2); }, FALSE, AO_NOT_IMPLEMENTED, "sequence values."),
        ivtest::failing_call(
            "missing", [&] { return TS_UnionSeq_CreateArray(nullptr, 2); }, FALSE, AO_NO_STRUCTURE, "TS_UnionSeq"),
    };
    ivtest::expect_failing_calls(calls);
    EXPECT_FALSE(TS_UnionSeq_CreateArray(ids, 2));  // no element size
    // A refused array must leave the count at 0, or a later read would walk elements that do not
    // exist.
    EXPECT_EQ(TS_UnionSeq_GetLength(ids), 0);

    // This object is a header and nothing more. TS_UnionSeq_GetLength has to check the type before
    // it reads the count, which would lie beyond the object's end.
    ObjectHeader other{OBJ_TS_UNION, nullptr, nullptr, nullptr, nullptr, 1};
    ERR_Reset();
    EXPECT_EQ(TS_UnionSeq_GetLength(reinterpret_cast<TS_UnionSeq *>(&other)), 0);
    EXPECT_EQ(ivtest::last_report(), (Reported{AO_WRONG_STRUCTURE, "expected: TS_UnionSeq, input: 10000"}));
}

TEST(TS_UnionSeq, TextsFilledByElementPackOnRead)
{
    SeqPtr seq = typed(DT_STRING);
    ASSERT_TRUE(TS_UnionSeq_CreateArray(seq, 3));
    EXPECT_TRUE(TS_UnionSeq_SetArrayElement(seq, 0, "one"));
    EXPECT_TRUE(TS_UnionSeq_SetArrayElement(seq, 2, "three"));
    // Elements set one by one live in the list form, and the packed array does not exist until
    // something reads the values.
    EXPECT_EQ(seq->values, nullptr);
    const char *packed = TS_UnionSeq_GetString(seq);
    ASSERT_NE(packed, nullptr);
    // Eleven bytes: "one" with its zero is 4, the element that was never set is a lone zero, and
    // "three" with its zero is 6.
    EXPECT_EQ(std::memcmp(packed, "one\0\0three", 11), 0);
    // The sequence holds one form at a time: packing has released the list, and the new array
    // belongs to the sequence.
    EXPECT_EQ(seq->list, nullptr);
    EXPECT_EQ(seq->ownsData, 1);
    EXPECT_STREQ(static_cast<char *>(TS_UnionSeq_GetArrayElement(seq, 1)), "");
    EXPECT_STREQ(static_cast<char *>(TS_UnionSeq_GetArrayElement(seq, 2)), "three");

    // Setting again unpacks into the list form and frees the packed array.
    EXPECT_TRUE(TS_UnionSeq_SetArrayElement(seq, 1, "two"));
    // Pointers from earlier reads, such as packed, are dead from here on, since the array they
    // point into has been freed.
    EXPECT_EQ(seq->values, nullptr);
    ASSERT_NE(seq->list, nullptr);
    EXPECT_EQ(static_cast<StringList *>(seq->list)->count, 3);
    // TS_UnionSeq_GetArray packs again, now 4 + 4 + 6 = 14 bytes, with "two" in the place of the
    // empty text.
    EXPECT_EQ(std::memcmp(TS_UnionSeq_GetArray(seq), "one\0two\0three", 14), 0);

    // Valid indexes run from 0 to 2. Out-of-range calls report index and length, a missing value
    // is refused before anything is stored, and a getter for another type returns null instead of
    // reinterpreting the texts.
    const ivtest::FailingCall calls[] = {
        ivtest::failing_call(
            "3 of 3", [&] { return TS_UnionSeq_SetArrayElement(seq, 3, "x"); }, FALSE, AO_OUT_OF_RANGE,
            "index = 3, length = 3"),
        ivtest::failing_call(
            "-1", [&] { return TS_UnionSeq_SetArrayElement(seq, -1, "x"); }, FALSE, AO_OUT_OF_RANGE,
            "index = -1, length = 3"),
        ivtest::failing_call(
            "no value", [&] { return TS_UnionSeq_SetArrayElement(seq, 0, nullptr); }, FALSE, AO_WRONG_ARGUMENTS,
            "TS_UnionSeq_SetArrayElement"),
        ivtest::failing_call(
            "get 3", [&] { return TS_UnionSeq_GetArrayElement(seq, 3); }, nullptr, AO_OUT_OF_RANGE,
            "index = 3, length = 3"),
        ivtest::failing_call(
            "wrong getter", [&] { return TS_UnionSeq_GetDate(seq); }, nullptr, AO_WRONG_DATATYPE,
            "expected: DT_DATE, input: DT_STRING"),
    };
    ivtest::expect_failing_calls(calls);
}

TEST(TS_UnionSeq, AnIndexListMapsElementsIntoTheValueArray)
{
    int32_t values[] = {10, 20, 30};
    SeqPtr seq;
    ASSERT_TRUE(TS_UnionSeq_SetLong(seq, 3, values));
    LongStream *index = LongStreamCreate(2);
    // The list says where an element lies in the value array: element 0 is values[2], which is 30,
    // and element 1 is values[0], which is 10.
    index->stream[0] = 2;
    index->stream[1] = 0;
    EXPECT_TRUE(TS_UnionSeq_SetIndexList(seq, index));
    // Deleted right after the call and the mapping still works below, so the sequence keeps a copy
    // of its own.
    LongStreamDelete(index);
    EXPECT_EQ(*static_cast<int32_t *>(TS_UnionSeq_GetArrayElement(seq, 0)), 30);
    EXPECT_EQ(*static_cast<int32_t *>(TS_UnionSeq_GetArrayElement(seq, 1)), 10);
    ERR_Reset();
    // Index 2 would fit the three values, but with an index list the range is the list's length,
    // 2.
    EXPECT_EQ(TS_UnionSeq_GetArrayElement(seq, 2), nullptr);
    EXPECT_EQ(ivtest::last_report(), (Reported{AO_OUT_OF_RANGE, "index = 2, length = 2"}));
    // The list held may be given again; a copy replaces it.
    EXPECT_TRUE(TS_UnionSeq_SetIndexList(seq, TS_UnionSeq_GetIndexList(seq)));
    // The argument was the very list being replaced, so it must be copied before the old one is
    // released. Reading 2 here shows that the contents survived.
    EXPECT_EQ(TS_UnionSeq_GetIndexList(seq)->stream[0], 2);
    // Null removes the mapping. Element 2 is then values[2] again and the range is back to three.
    EXPECT_TRUE(TS_UnionSeq_SetIndexList(seq, nullptr));
    EXPECT_EQ(TS_UnionSeq_GetIndexList(seq), nullptr);
    EXPECT_EQ(*static_cast<int32_t *>(TS_UnionSeq_GetArrayElement(seq, 2)), 30);
    // The setter borrowed the caller's array, and the mapping never moved or copied it.
    EXPECT_EQ(TS_UnionSeq_GetLong(seq), values);
}

TEST(TS_UnionSeq, SetArrayTakesOverAndKeepsTheSameArray)
{
    SeqPtr seq = typed(DT_DOUBLE);
    // The array must come from malloc, because TS_UnionSeq_SetArray takes it over and the sequence
    // releases it later. The test must not free it.
    auto *values = static_cast<double *>(std::malloc(2 * sizeof(double)));
    values[0] = 1.5;
    values[1] = 2.5;
    EXPECT_TRUE(TS_UnionSeq_SetArray(seq, values, 2));
    EXPECT_EQ(seq->ownsData, 1);
    ERR_Reset();
    // Giving the same pointer again succeeds with a notice in the error state. Releasing the old
    // array first would leave the sequence with freed memory, which the read of 2.5 below guards
    // against.
    EXPECT_TRUE(TS_UnionSeq_SetArray(seq, values, 2));
    EXPECT_EQ(ERR_GetLast(), AO_IS_SAME_POINTER);
    EXPECT_EQ(TS_UnionSeq_GetDouble(seq)[1], 2.5);
    ERR_Reset();
    // A refused call must leave the old array in place, so the length is still 2 afterwards.
    EXPECT_FALSE(TS_UnionSeq_SetArray(seq, nullptr, -1));
    EXPECT_EQ(ivtest::last_report(), (Reported{AO_WRONG_ARGUMENTS, "TS_UnionSeq_SetArray"}));
    EXPECT_EQ(TS_UnionSeq_GetLength(seq), 2);
    // The same type keeps the values; another drops them.
    EXPECT_TRUE(TS_UnionSeq_SetDataType(seq, DT_DOUBLE));
    EXPECT_EQ(TS_UnionSeq_GetLength(seq), 2);
    EXPECT_TRUE(TS_UnionSeq_SetDataType(seq, DT_FLOAT));
    EXPECT_EQ(TS_UnionSeq_GetLength(seq), 0);
    EXPECT_EQ(seq->values, nullptr);
}

TEST(TS_UnionSeq, BlobsAndByteStringsAreNotReadAsArrays)
{
    SeqPtr blobs = typed(DT_BLOB);
    ASSERT_TRUE(TS_UnionSeq_CreateArray(blobs, 2));
    // The new array holds pointers to records that start out null, so a null result here means an
    // empty entry, not a failure.
    EXPECT_EQ(TS_UnionSeq_GetArrayElement(blobs, 1), nullptr);
    // The record and its header are allocated on the heap and left to the sequence; nothing in
    // this test frees them.
    auto *record = static_cast<BlobRecord *>(std::calloc(1, sizeof(BlobRecord)));
    record->header = strdup("h");
    record->headerLength = 1;
    // Stored directly in the array, since TS_UnionSeq_SetArrayElement refuses blobs, as the calls
    // at the end of the test show.
    static_cast<BlobRecord **>(blobs->values)[1] = record;
    EXPECT_EQ(TS_UnionSeq_GetArrayElement(blobs, 1), record);
    // The copy is deep: the record and its header are duplicated, and the null entry at index 0
    // stays null.
    SeqPtr blobCopy(TS_UnionSeq_Copy(blobs));
    auto *copied = static_cast<BlobRecord *>(TS_UnionSeq_GetArrayElement(blobCopy, 1));
    ASSERT_NE(copied, nullptr);
    EXPECT_NE(copied, record);
    EXPECT_STREQ(copied->header, "h");
    EXPECT_EQ(TS_UnionSeq_GetArrayElement(blobCopy, 0), nullptr);

    SeqPtr bytes = typed(DT_BYTESTR);
    SeqPtr enums = typed(DT_ENUM);
    int32_t enumValues[] = {4, 5};
    TS_UnionSeq_SetEnum(enums, 2, enumValues);
    // No enum array can be created by count, but one supplied by the caller can be read, and it is
    // returned as the same pointer.
    EXPECT_EQ(TS_UnionSeq_GetArray(enums), enumValues);
    const ivtest::FailingCall calls[] = {
        ivtest::failing_call(
            "set blob", [&] { return TS_UnionSeq_SetArrayElement(blobs, 0, record); }, FALSE, AO_NOT_IMPLEMENTED,
            "Datatype DT_BLOB"),
        ivtest::failing_call(
            "blob array", [&] { return TS_UnionSeq_GetArray(blobs); }, nullptr, AO_NOT_IMPLEMENTED, "Datatype DT_BLOB"),
        ivtest::failing_call(
            "bytes array", [&] { return TS_UnionSeq_GetArray(bytes); }, nullptr, AO_NOT_IMPLEMENTED,
            "Datatype DT_BYTESTR"),
    };
    ivtest::expect_failing_calls(calls);
}

TEST(TS_UnionSeq, ByteStringsFillByElementAndReadFromThePackedForm)
{
    SeqPtr seq = typed(DT_BYTESTR);
    ASSERT_TRUE(TS_UnionSeq_CreateArray(seq, 2));
    unsigned char abc[] = {'a', 'b', 'c'};
    const ByteStream value{3, abc};
    EXPECT_TRUE(TS_UnionSeq_SetArrayElement(seq, 1, &value));
    // The source is changed after the call. Reading "abc" and not "xbc" below shows that the bytes
    // were copied when the element was set.
    abc[0] = 'x';
    auto *entry = static_cast<ByteStream *>(TS_UnionSeq_GetArrayElement(seq, 1));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->length, 3);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(entry->stream), 3), "abc");
    // The caller owns the returned record and frees it with one call. Its stream must not be freed
    // on its own.
    std::free(entry);
    EXPECT_EQ(seq->list, nullptr);

    // Setting again unpacks into the list form.
    const ByteStream empty{0, nullptr};
    // A length of 0 with a null stream is a valid value. It reads back as a record of length 0,
    // not as a null pointer.
    EXPECT_TRUE(TS_UnionSeq_SetArrayElement(seq, 0, &empty));
    EXPECT_NE(seq->list, nullptr);

    // Element 1 has been packed, unpacked and packed again by now, and its bytes must come through
    // unchanged.
    auto *again = static_cast<ByteStream *>(TS_UnionSeq_GetArrayElement(seq, 1));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(again->stream), 3), "abc");
    std::free(again);
    auto *first = static_cast<ByteStream *>(TS_UnionSeq_GetArrayElement(seq, 0));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->length, 0);
    std::free(first);
    EXPECT_EQ(TS_UnionSeq_GetLength(seq), 2);
}

TEST(TS_UnionSeq, ExternalReferencesAreThreeTextsPerElement)
{
    ExternalReferenceSequence *two = ExternalReferenceSequenceCreate(2);
    // The texts are heap copies because deleting the sequence of references also releases them.
    two->sequence[0] = T_ExternalReference{strdup("d0"), strdup("m0"), strdup("l0")};
    two->sequence[1] = T_ExternalReference{strdup("d1"), strdup("m1"), strdup("l1")};
    SeqPtr seq;
    EXPECT_TRUE(TS_UnionSeq_SetExternalReference(seq, two));
    // Released before the first read, so the checks below see the texts the column holds for
    // itself.
    ExternalReferenceSequenceDelete(two);
    EXPECT_EQ(TS_UnionSeq_GetDataType(seq), DT_EXTERNALREFERENCE);
    EXPECT_EQ(TS_UnionSeq_GetLength(seq), 2);
    // An element read gives the description alone. With three texts per reference, element 1
    // starts at the fourth text, "d1"; the other parts come from TS_UnionSeq_GetExternalReference,
    // whose result the caller deletes.
    EXPECT_STREQ(static_cast<char *>(TS_UnionSeq_GetArrayElement(seq, 1)), "d1");
    ExternalReferenceSequence *back = TS_UnionSeq_GetExternalReference(seq);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->count, 2);
    EXPECT_STREQ(back->sequence[0].mimeType, "m0");
    EXPECT_STREQ(back->sequence[1].location, "l1");
    ExternalReferenceSequenceDelete(back);

    ExternalReferenceSequence *empty = ExternalReferenceSequenceCreate(0);
    ERR_Reset();
    // An empty sequence is refused with AO_NO_MEMORY, and the two references set before stay in
    // the column.
    EXPECT_FALSE(TS_UnionSeq_SetExternalReference(seq, empty));
    EXPECT_EQ(ERR_GetLast(), AO_NO_MEMORY);
    EXPECT_EQ(TS_UnionSeq_GetLength(seq), 2);
    ExternalReferenceSequenceDelete(empty);
}

// Reading packed texts or byte strings one by one goes on from the element
// read before (the sequence's bookmark), so N elements cost one walk over
// them; reading backwards, changed values and borrowed arrays still give the
// right elements.
TEST(TS_UnionSeq, ElementsReadInOrderGoOnFromTheOneBefore)
{
    constexpr int32_t kCount = 300;
    // Every seventh text is empty (k = 3, 10, 17 and so on), and the others differ in length, for
    // example "text 124" for k = 4. A walk that skips empty items or assumes a fixed step would go
    // wrong.
    auto text_of = [](int32_t k) { return k % 7 == 3 ? std::string() : "text " + std::to_string(k * 31); };
    for (const int32_t type : {DT_STRING, DT_BYTESTR}) {
        SCOPED_TRACE(type);
        SeqPtr seq = typed(type);
        ASSERT_TRUE(TS_UnionSeq_CreateArray(seq, kCount));
        std::vector<std::string> texts;
        for (int32_t k = 0; k < kCount; ++k) {
            texts.push_back(text_of(k));
            std::string &t = texts.back();
            // Borrows the bytes of the string for the one call below. The sequence copies them, so
            // it does no harm that the vector moves its strings when it grows.
            const ByteStream bytes{static_cast<int32_t>(t.size()), reinterpret_cast<unsigned char *>(t.data())};
            ASSERT_TRUE(TS_UnionSeq_SetArrayElement(
                seq, k, type == DT_STRING ? static_cast<const void *>(t.c_str()) : static_cast<const void *>(&bytes)));
        }
        // Brings both types to a std::string so that they share the checks. A byte string read
        // returns a record that has to be freed; a text read returns a pointer that must not be.
        auto read = [&](int32_t k) {
            void *element = TS_UnionSeq_GetArrayElement(seq, k);
            if (!element)
                return std::string("(none)");
            if (type == DT_STRING)
                return std::string(static_cast<char *>(element));
            auto *bytes = static_cast<ByteStream *>(element);
            std::string value(reinterpret_cast<char *>(bytes->stream), static_cast<size_t>(bytes->length));
            std::free(bytes);
            return value;
        };
        // A reference, not a copy, so mark shows the bookmark's state after each later read.
        const varnek::Bookmark &mark = varnek::block_of(seq)->bookmark;
        int32_t continued = 0;
        for (int32_t k = 0; k < kCount; ++k) {
            // Saved before the read moves the bookmark. A read counts as continued if the mark
            // stood on k - 1 before and stands on k after it.
            const int32_t before = mark.entry;
            ASSERT_EQ(read(k), texts[static_cast<size_t>(k)]) << k;
            // The bookmark names the array it belongs to. A mark left from an older array can thus
            // be told apart from one for the current values.
            EXPECT_EQ(mark.values, seq->values);
            continued += k > 0 && before == k - 1 && mark.entry == k;
        }
        // The first read has nothing to go on from, so 300 reads give 299 continued ones.
        EXPECT_EQ(continued, kCount - 1);
        // Steps from 299 down by 13 and lands exactly on 0. The mark always lies behind the wanted
        // element after the first read, so going on from it would miss the target.
        for (int32_t k = kCount - 1; k >= 0; k -= 13)
            EXPECT_EQ(read(k), texts[static_cast<size_t>(k)]) << k;

        // A changed element unpacks the array; the next read packs a new one.
        texts[5] = "changed";
        const ByteStream changed{7, reinterpret_cast<unsigned char *>(texts[5].data())};
        ASSERT_TRUE(TS_UnionSeq_SetArrayElement(
            seq, 5, type == DT_STRING ? static_cast<const void *>("changed") : static_cast<const void *>(&changed)));
        // The old array is gone and so are the places in it. Reading all elements again shows that
        // neighbours of the changed one kept their values and that no stale mark was used.
        for (int32_t k = 0; k < kCount; ++k)
            ASSERT_EQ(read(k), texts[static_cast<size_t>(k)]) << k;
    }

    // A borrowed array may change under the sequence: it is walked afresh.
    char borrowed[] = "ab\0cd\0ef";
    SeqPtr seq;
    ASSERT_TRUE(TS_UnionSeq_SetString(seq, 3, borrowed));
    EXPECT_STREQ(static_cast<char *>(TS_UnionSeq_GetArrayElement(seq, 1)), "cd");
    // Ends the first text after "a", so the texts now read "a", "" and "cd". A remembered place
    // would still give "cd" for element 1.
    borrowed[1] = '\0';
    EXPECT_STREQ(static_cast<char *>(TS_UnionSeq_GetArrayElement(seq, 1)), "");
    // No mark is kept for an array the sequence does not own, since it cannot notice changes made
    // from outside.
    EXPECT_EQ(varnek::block_of(seq)->bookmark.values, nullptr);

    // External references: three texts per element, the description read.
    ExternalReferenceSequence *refs = ExternalReferenceSequenceCreate(3);
    for (int32_t k = 0; k < 3; ++k)
        refs->sequence[k] = T_ExternalReference{strdup(("d" + std::to_string(k)).c_str()), strdup("m"), strdup("l")};
    SeqPtr references;
    ASSERT_TRUE(TS_UnionSeq_SetExternalReference(references, refs));
    ExternalReferenceSequenceDelete(refs);
    // The order goes forward, back, forward and back to the start. Element k begins at text 3k, so
    // a step of one element has to pass three texts.
    for (const int32_t k : {0, 1, 2, 1, 2, 0})
        EXPECT_STREQ(static_cast<char *>(TS_UnionSeq_GetArrayElement(references, k)),
                     ("d" + std::to_string(k)).c_str());
}

TEST(TS_UnionSeq, ComplexColumnsConvertBothWays)
{
    ComplexSequence *values = ComplexSequenceCreate(2);
    values->sequence[1] = T_COMPLEX{3, 4};
    SeqPtr seq;
    // The sequence form is turned into a flat array of T_COMPLEX that the column owns, which is
    // why the source can be deleted on the next line.
    EXPECT_TRUE(TS_UnionSeq_SetComplex(seq, values));
    ComplexSequenceDelete(values);
    EXPECT_EQ(TS_UnionSeq_GetLength(seq), 2);
    EXPECT_EQ(seq->ownsData, 1);
    EXPECT_EQ(static_cast<T_COMPLEX *>(TS_UnionSeq_GetArrayElement(seq, 1))->imaginary, 4.0f);
    // Builds a new sequence on each call, and the caller has to delete it.
    ComplexSequence *back = TS_UnionSeq_GetComplex(seq);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->count, 2);
    EXPECT_EQ(back->sequence[1].real, 3.0f);
    ComplexSequenceDelete(back);
    // The buffer must have room for the whole column, here two elements, because
    // TS_UnionSeq_CopyArray is not told its size.
    T_COMPLEX out[2];
    EXPECT_TRUE(TS_UnionSeq_CopyArray(seq, out));
    EXPECT_EQ(out[1].imaginary, 4.0f);

    DComplexSequence *d = DComplexSequenceCreate(1);
    // Setting another type replaces both the old values and the data type.
    EXPECT_TRUE(TS_UnionSeq_SetDComplex(seq, d));
    DComplexSequenceDelete(d);
    EXPECT_EQ(TS_UnionSeq_GetDataType(seq), DT_DCOMPLEX);
    DComplexSequence *dback = TS_UnionSeq_GetDComplex(seq);
    ASSERT_NE(dback, nullptr);
    EXPECT_EQ(dback->count, 1);
    DComplexSequenceDelete(dback);
    ERR_Reset();
    EXPECT_FALSE(TS_UnionSeq_SetComplex(seq, nullptr));
    EXPECT_EQ(ivtest::last_report(), (Reported{AO_WRONG_ARGUMENTS, "TS_UnionSeq_SetComplex"}));
}

TEST(TS_UnionSeq, CopyOwnsItsValuesAndTheSourceLeavesBorrowedOnesAlone)
{
    double values[] = {1, 2, 3};
    TS_UnionSeq *source = TS_UnionSeq_Create();
    TS_UnionSeq_SetDouble(source, 3, values);
    SeqPtr copy(TS_UnionSeq_Copy(source));
    // The source goes before the copy is read, so the copy must not lean on it. The borrowed array
    // is on the stack and must not be freed with the source.
    EXPECT_TRUE(TS_UnionSeq_Delete(source));  // leaves `values` alone
    ASSERT_NE(copy.s, nullptr);
    EXPECT_EQ(copy->ownsData, 1);
    EXPECT_NE(copy->values, values);
    EXPECT_EQ(TS_UnionSeq_GetDouble(copy)[2], 3.0);

    // A text list form is copied as a list.
    SeqPtr texts = typed(DT_DATE);
    TS_UnionSeq_CreateArray(texts, 2);
    TS_UnionSeq_SetArrayElement(texts, 1, "20240101");
    SeqPtr textCopy(TS_UnionSeq_Copy(texts));
    ASSERT_NE(textCopy->list, nullptr);
    EXPECT_NE(textCopy->list, texts->list);
    // Ten bytes: the empty element 0 is one zero, then eight digits and their zero. The literal is
    // split so that the digits after \0 are not taken into the octal escape.
    EXPECT_EQ(std::memcmp(TS_UnionSeq_GetDate(textCopy),
                          "\0"
                          "20240101",
                          10),
              0);

    // Values of a type that cannot be copied are left out, with a trace line
    // from level 1 (at level 0 nothing reaches the program's standard error).
    SeqPtr ids = typed(DT_UNKNOWN);
    int32_t raw[] = {1};
    TS_UnionSeq_SetLong(ids, 1, raw);
    // The type is overwritten by hand to pair existing values with a sequence type, which
    // TS_UnionSeq_Copy cannot handle as an element type. The copy still comes back with the type,
    // but with no values and length 0.
    ids->dataType = DS_LONG;
    for (const int32_t level : {0, 1}) {
        SetDebugLevel(level);
        const std::string trace = ivtest::trace_text([&] {
            SeqPtr none(TS_UnionSeq_Copy(ids));
            EXPECT_EQ(TS_UnionSeq_GetLength(none), 0);
            EXPECT_EQ(none->values, nullptr);
            EXPECT_EQ(TS_UnionSeq_GetDataType(none), DS_LONG);
        });
        EXPECT_EQ(trace, level ? "Not implemented TS_UnionSeq_copy of datatype: DS_LONG\n" : "") << level;
    }
    // The level was set globally and not through a scoped object, so it has to be put back for the
    // tests that follow.
    SetDebugLevel(0);
}

TEST(TS_UnionSeq, CopyArrayTakesFixedSizeElementsOnly)
{
    int16_t shorts[] = {1, 2, 3};
    SeqPtr seq;
    TS_UnionSeq_SetShort(seq, 3, shorts);
    int16_t out[3] = {};
    EXPECT_TRUE(TS_UnionSeq_CopyArray(seq, out));
    EXPECT_EQ(out[2], 3);
    char dates[] = "a\0b";
    SeqPtr dateSeq;
    TS_UnionSeq_SetDate(dateSeq, 2, dates);
    // Texts differ in size, so a date column has no element size to copy by. A missing buffer is
    // reported as AO_NO_STRUCTURE, like a missing sequence.
    const ivtest::FailingCall calls[] = {
        ivtest::failing_call(
            "date", [&] { return TS_UnionSeq_CopyArray(dateSeq, out); }, FALSE, AO_WRONG_DATATYPE,
            "expected: single element datatype, input: DT_DATE"),
        ivtest::failing_call(
            "no buffer", [&] { return TS_UnionSeq_CopyArray(seq, nullptr); }, FALSE, AO_NO_STRUCTURE, "TS_UnionSeq"),
    };
    ivtest::expect_failing_calls(calls);
    EXPECT_EQ(TS_UnionSeq_GetDate(dateSeq), dates);
    // Drops the values but keeps the data type. The array was borrowed, so the sequence lets go of
    // it without freeing it.
    EXPECT_TRUE(TS_UnionSeq_DeleteValue(dateSeq));
    EXPECT_EQ(TS_UnionSeq_GetLength(dateSeq), 0);
    EXPECT_EQ(TS_UnionSeq_GetDataType(dateSeq), DT_DATE);
}

TEST(TS_UnionSeq, ANumberColumnFilledByElement)
{
    SeqPtr seq = typed(DT_LONGLONG);
    ASSERT_TRUE(TS_UnionSeq_CreateArray(seq, 2));
    const T_LONGLONG id{5, 6};
    EXPECT_TRUE(TS_UnionSeq_SetArrayElement(seq, 1, &id));
    // The element is copied by value into its place, and its neighbour still holds the zeros the
    // array was created with.
    EXPECT_EQ(TS_UnionSeq_GetLongLong(seq)[1].high, 6u);
    EXPECT_EQ(TS_UnionSeq_GetLongLong(seq)[0].low, 0u);
    SeqPtr negative;
    ERR_Reset();
    // A negative count is refused, and the report names the typed setter that was called.
    EXPECT_FALSE(TS_UnionSeq_SetLong(negative, -3, nullptr));
    EXPECT_EQ(ivtest::last_report(), (Reported{AO_WRONG_ARGUMENTS, "TS_UnionSeq_SetLong"}));
}

}  // namespace

}  // namespace ts_union_seq_test
