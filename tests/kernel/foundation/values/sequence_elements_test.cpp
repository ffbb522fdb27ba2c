// Sequence elements: element pointers of every layout, the setters (first
// use, the string-list form, values that are the Sequence's own), runs of
// elements from value structs, search, walks, sorting (also with comparisons
// that are no consistent order) and the comparison of two Sequences.
#include "support/sequence_test_support.h"

#include "foundation/values/sequence_record.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace sequence_elements_test {

namespace {

using namespace seqtest;
using namespace ivtest;

class SequenceElements : public SequenceTest {};

// Values of fixed size and texts are returned as pointers into the value buffer, while byte
// strings, blobs and value structs come back as allocated records that the caller has to free.
TEST_F(SequenceElements, ElementPointersOfEveryLayout)
{
    const int32_t longs[] = {10, 20, 30};
    const std::string texts = packed({"a", "bc"});
    const std::string references = packed({"d1", "m1", "l1", "d2", "m2", "l2"});
    // Each byte string is stored as a four-byte length followed by its bytes, so this buffer holds
    // 4 + 2 bytes for the first entry and 4 for the empty one.
    const auto bytes = flat_bytes({{1, 2}, {}});
    const auto blobs = flat_blobs({{"hdr", {7, 8}}, {"", {}}});
    SeqPtr l = make(DT_LONG, 3, longs);
    SeqPtr t = make(DT_STRING, 2, texts.data());
    SeqPtr r = make(DT_EXTERNALREFERENCE, 2, references.data());
    SeqPtr b = make(DT_BYTESTR, 2, bytes.data());
    SeqPtr bl = make(DT_BLOB, 2, blobs.data());

    EXPECT_EQ(SEQ_GetElement(l.get(), 2), static_cast<int32_t *>(SEQ_GetValue(l.get())) + 2);
    EXPECT_STREQ(static_cast<char *>(SEQ_GetElement(t.get(), 1)), "bc");
    const char *reference = static_cast<char *>(SEQ_GetElement(r.get(), 1));
    // A reference is three texts in a row. The length 9 is three times two letters plus a
    // terminator; without it the string would end after "d2".
    EXPECT_EQ(std::string(reference, 9), packed({"d2", "m2", "l2"}));

    auto *byteString = static_cast<ByteStream *>(SEQ_GetElement(b.get(), 0));
    ASSERT_NE(byteString, nullptr);
    EXPECT_EQ(byteString->length, 2);
    // The record's stream points into the Sequence's own buffer, just behind the length field. It
    // is valid only as long as that buffer is.
    EXPECT_EQ(byteString->stream, static_cast<unsigned char *>(SEQ_GetValue(b.get())) + 4);
    // Just the record is freed, since the bytes it points to belong to the Sequence.
    std::free(byteString);
    byteString = static_cast<ByteStream *>(SEQ_GetElement(b.get(), 1));
    EXPECT_EQ(byteString->length, 0);
    // An empty byte string has a null stream, not a pointer to the place behind its length, so
    // callers must not rely on a non-null stream.
    EXPECT_EQ(byteString->stream, nullptr);
    std::free(byteString);

    auto *blob = static_cast<BlobRecord *>(SEQ_GetElement(bl.get(), 0));
    ASSERT_NE(blob, nullptr);
    EXPECT_STREQ(blob->header, "hdr");
    // The header length counts the terminator: "hdr" gives 4.
    EXPECT_EQ(blob->headerLength, 4);
    EXPECT_EQ(blob->valueLength, 2);
    EXPECT_EQ(blob->values[1], 8);
    std::free(blob);

    // The struct describes a single element, hence the count of 1 although the Sequence holds two
    // texts.
    ValueStruct *v = SEQ_GetElementStruct(t.get(), 0);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->dataType, DT_STRING);
    EXPECT_EQ(v->count, 1);
    EXPECT_STREQ(static_cast<char *>(v->values), "a");
    std::free(v);
}

// Packed elements read in any order give the same elements; read from the
// last to the first, three hundred thousand texts take about linear time (a
// walk from the first text for every read would step over about 5 * 10^11
// bytes: minutes).
TEST_F(SequenceElements, ElementsReadInAnyOrder)
{
    constexpr int32_t n = 300000;
    std::string texts;
    for (int32_t i = 0; i < n; ++i)
        texts += "text" + std::to_string(i) + '\0';
    SeqPtr t = make(DT_STRING, n, texts.data());
    // A fatal assertion ends the test at the first wrong text instead of reporting up to three
    // hundred thousand failures.
    for (int32_t i = n - 1; i >= 0; --i)
        ASSERT_STREQ(static_cast<char *>(SEQ_GetElement(t.get(), i)), ("text" + std::to_string(i)).c_str());

    const std::string references = packed({"d1", "m1", "l1", "d2", "m2", "l2", "d3", "m3", "l3"});
    const auto bytes = flat_bytes({{1}, {2, 2}, {3, 3, 3}});
    SeqPtr r = make(DT_EXTERNALREFERENCE, 3, references.data());
    SeqPtr b = make(DT_BYTESTR, 3, bytes.data());
    // The order mixes a step forward, a jump back to the start, a skip over an element and a step
    // back. Element i is built from i + 1 bytes of the value i + 1, so index 2 must give "d3",
    // length 3 and a first byte of 3.
    for (int32_t i : {1, 2, 0, 2, 1}) {
        EXPECT_STREQ(static_cast<char *>(SEQ_GetElement(r.get(), i)), ("d" + std::to_string(i + 1)).c_str()) << i;
        auto *byteString = static_cast<ByteStream *>(SEQ_GetElement(b.get(), i));
        ASSERT_NE(byteString, nullptr);
        EXPECT_EQ(byteString->length, i + 1);
        EXPECT_EQ(byteString->stream[0], i + 1);
        std::free(byteString);
    }
    // New values are walked afresh.
    const auto fewer = flat_bytes({{9}});
    // The last read was element 1 of the old three values. A position remembered from that walk
    // would be wrong for the new buffer, which has a single entry.
    ASSERT_TRUE(SEQ_SetValue(b.get(), 1, fewer.data()));
    auto *byteString = static_cast<ByteStream *>(SEQ_GetElement(b.get(), 0));
    ASSERT_NE(byteString, nullptr);
    EXPECT_EQ(byteString->stream[0], 9);
    std::free(byteString);
}

TEST_F(SequenceElements, ReadersRefuseMissingValuesAndIndexesOutside)
{
    const int32_t longs[] = {1, 2, 3, 4};
    SeqPtr s = make(DT_LONG, 4, longs);
    // The count itself is the first index outside, and a negative index must be refused as well
    // instead of reading in front of the buffer.
    for (int32_t index : {4, -1}) {
        EXPECT_EQ(SEQ_GetElement(s.get(), index), nullptr);
        // The report is copied before the next reader is called, so that it belongs to
        // SEQ_GetElement.
        const Reported r = last_report();
        EXPECT_EQ(r.code, AO_OUT_OF_RANGE);
        EXPECT_EQ(r.parameter, "index " + std::to_string(index) + " max 4");
        EXPECT_EQ(SEQ_GetElementStruct(s.get(), index), nullptr);
    }
    // Index 0 lies inside the count of 4, but a count alone gives no elements: the error is the
    // missing value, not the range.
    SeqPtr empty = make(DT_LONG, 4);
    EXPECT_EQ(SEQ_GetElement(empty.get(), 0), nullptr);
    EXPECT_EQ(last_report().code, AO_NO_VALUE);
}

TEST_F(SequenceElements, SetElementOfFixedSizeTypes)
{
    // No values are given here, so the first set has to create the buffer for all four elements,
    // filled with zeros, before it writes index 2.
    SeqPtr s = make(DT_LONG, 4);
    const int32_t seven = 7;
    ASSERT_TRUE(SEQ_SetElement(s.get(), 2, &seven));
    EXPECT_EQ(values_of<int32_t>(s.get()), (std::vector<int32_t>{0, 0, 7, 0}));
    // Setting an element of fixed size moves the cursor to its index, unlike SEQ_ModifyElement,
    // which leaves it alone.
    EXPECT_EQ(s->cursor, 2);
    // The setter does not grow the Sequence; index 4 is already outside a count of 4. Appending is
    // done with SEQ_SetElementStruct.
    EXPECT_FALSE(SEQ_SetElement(s.get(), 4, &seven));
    EXPECT_EQ(last_report().parameter, "index 4 max 4");

    const double doubles[] = {1.5, 2.5};
    SeqPtr d = make(DT_DOUBLE, 2, doubles);
    // A null value clears the element to zero and is no error.
    ASSERT_TRUE(SEQ_SetElement(d.get(), 1, nullptr));
    EXPECT_EQ(values_of<double>(d.get()), (std::vector<double>{1.5, 0.0}));

    // With a count of 0 there is no element for which a buffer could be created, and the missing
    // value is reported rather than the index.
    SeqPtr none = make(DT_LONG, 0);
    EXPECT_FALSE(SEQ_SetElement(none.get(), 0, &seven));
    const Reported r = last_report();
    EXPECT_EQ(r.code, AO_NO_VALUE);
    EXPECT_EQ(r.parameter, "Sequence");
}

// Texts differ in length, so an element cannot simply be overwritten in the packed buffer. The
// first set moves the texts to a string list, and asking for the value or the size packs them
// again.
TEST_F(SequenceElements, SetElementOfTextsUsesTheStringList)
{
    const std::string texts = packed({"one", "two", "three"});
    SeqPtr s = make(DT_STRING, 3, texts.data());
    s->cursor = 2;
    // The value is a text of the packed buffer that the switch frees.
    ASSERT_TRUE(SEQ_SetElement(s.get(), 0, SEQ_GetElement(s.get(), 2)));
    ASSERT_TRUE(SEQ_SetElement(s.get(), 1, "TWO"));
    // A Sequence holds its texts in one form at a time: once the list exists, the packed buffer is
    // gone and pointers into it are no longer valid.
    ASSERT_NE(s->stringList, nullptr);
    EXPECT_EQ(s->values, nullptr);
    EXPECT_STREQ(static_cast<char *>(SEQ_GetElement(s.get(), 1)), "TWO");
    // Its own text from the list.
    ASSERT_TRUE(SEQ_SetElement(s.get(), 1, SEQ_GetElement(s.get(), 1)));
    ASSERT_TRUE(SEQ_SetElement(s.get(), 2, nullptr));
    EXPECT_EQ(s->cursor, 2);  // texts do not move the cursor

    // Both arguments need the packed form, and C++ does not fix which is evaluated first, so
    // either call must be able to do the packing. The text set to null is packed as an empty one.
    EXPECT_EQ(texts_of(SEQ_GetValue(s.get()), SEQ_GetSize(s.get())), (std::vector<std::string>{"three", "TWO", ""}));
    EXPECT_EQ(s->stringList, nullptr);

    // Dates are stored as texts and take the same path. Without values, the first set starts from
    // a list whose entries are absent.
    SeqPtr fresh = make(DT_DATE, 2);
    ASSERT_TRUE(SEQ_SetElement(fresh.get(), 1, "20240101"));
    EXPECT_EQ(SEQ_GetElement(fresh.get(), 0), nullptr);  // absent until set
    // Packing turns the absent entry into an empty text, so after this call the difference between
    // absent and empty is lost.
    EXPECT_EQ(texts_of(SEQ_GetValue(fresh.get()), SEQ_GetSize(fresh.get())),
              (std::vector<std::string>{"", "20240101"}));

    // The value for a reference element is three packed texts, here 3 * 2 = 6 bytes, not a single
    // text.
    const std::string three = packed({"d", "m", "l"});
    SeqPtr references = make(DT_EXTERNALREFERENCE, 2);
    ASSERT_TRUE(SEQ_SetElement(references.get(), 1, three.data()));
    EXPECT_EQ(std::string(static_cast<char *>(SEQ_GetElement(references.get(), 1)), 6), three);
}

TEST_F(SequenceElements, SetElementOfByteStringsAndBlobs)
{
    const auto bytes = flat_bytes({{1}, {2, 2}, {3, 3, 3}});
    SeqPtr b = make(DT_BYTESTR, 3, bytes.data());
    unsigned char fresh[] = {9, 9, 9, 9};
    // The record and its bytes stay the test's. The setter puts the four bytes into the flat
    // buffer, as the comparison below shows.
    ByteStream value{4, fresh};
    ASSERT_TRUE(SEQ_SetElement(b.get(), 1, &value));
    // An element of its own, whose bytes lie in the buffer being replaced.
    ByteStream *own = static_cast<ByteStream *>(SEQ_GetElement(b.get(), 2));
    ASSERT_TRUE(SEQ_SetElement(b.get(), 0, own));
    // The record may go after the set, because element 0 now has its own copy of the three bytes.
    std::free(own);
    // The whole buffer is compared, which also covers the neighbours and the length fields: (4 +
    // 3) + (4 + 4) + (4 + 3) = 22 bytes.
    std::vector<unsigned char> expected = flat_bytes({{3, 3, 3}, {9, 9, 9, 9}, {3, 3, 3}});
    ASSERT_EQ(SEQ_GetSize(b.get()), static_cast<int32_t>(expected.size()));
    EXPECT_EQ(std::memcmp(SEQ_GetValue(b.get()), expected.data(), expected.size()), 0);
    ASSERT_TRUE(SEQ_SetElement(b.get(), 2, nullptr));
    // A null value leaves an empty entry and does not remove the element, so the buffer shrinks
    // from 22 to 19 bytes while the count remains 3.
    expected = flat_bytes({{3, 3, 3}, {9, 9, 9, 9}, {}});
    ASSERT_EQ(SEQ_GetSize(b.get()), static_cast<int32_t>(expected.size()));
    EXPECT_EQ(std::memcmp(SEQ_GetValue(b.get()), expected.data(), expected.size()), 0);

    SeqPtr blobs = make(DT_BLOB, 2);  // first use: two empty entries
    unsigned char one[] = {1};
    char header[] = "head";
    BlobRecord blob{99, header, 1, one};  // the header length given is not used
    ASSERT_TRUE(SEQ_SetElement(blobs.get(), 1, &blob));
    // The stored header length must come from the text "head" with its terminator, which is 5,
    // whatever number the record carried.
    const auto expectedBlobs = flat_blobs({{"", {}}, {"head", {1}}});
    ASSERT_EQ(SEQ_GetSize(blobs.get()), static_cast<int32_t>(expectedBlobs.size()));
    EXPECT_EQ(std::memcmp(SEQ_GetValue(blobs.get()), expectedBlobs.data(), expectedBlobs.size()), 0);
}

// The index may be anything from 0 up to and including the count. Elements of the run that fall
// inside the count are replaced, and the rest are appended.
TEST_F(SequenceElements, SetElementStructAppendsOrReplacesARun)
{
    const int32_t longs[] = {1, 2, 3};
    SeqPtr s = make(DT_LONG, 3, longs);
    const int32_t more[] = {4, 5};
    ValueStruct v{DT_LONG, 2, const_cast<int32_t *>(more)};
    ASSERT_TRUE(SEQ_SetElementStruct(s.get(), 3, &v));
    EXPECT_EQ(values_of<int32_t>(s.get()), (std::vector<int32_t>{1, 2, 3, 4, 5}));
    // The cursor is left at the start of the run, not at its end.
    EXPECT_EQ(s->cursor, 3);
    ASSERT_TRUE(SEQ_SetElementStruct(s.get(), 1, &v));  // inside the count: in place
    EXPECT_EQ(values_of<int32_t>(s.get()), (std::vector<int32_t>{1, 4, 5, 4, 5}));
    // Index 4 plus two elements ends at 6, one past the count of 5: the last element is replaced
    // and one is added.
    ASSERT_TRUE(SEQ_SetElementStruct(s.get(), 4, &v));  // across the end: grows
    EXPECT_EQ(values_of<int32_t>(s.get()), (std::vector<int32_t>{1, 4, 5, 4, 4, 5}));

    // The Sequence appended to itself.
    ValueStruct *self = SEQ_GetValueStruct(s.get());
    // The struct's values are the Sequence's own buffer, which has to grow for this call. The six
    // elements must be copied before the old buffer is given up.
    ASSERT_TRUE(SEQ_SetElementStruct(s.get(), 6, self));
    // The struct's values pointer may no longer be valid here, so nothing but the record is freed.
    std::free(self);
    EXPECT_EQ(values_of<int32_t>(s.get()), (std::vector<int32_t>{1, 4, 5, 4, 4, 5, 1, 4, 5, 4, 4, 5}));

    const std::string texts = packed({"a", "b"});
    SeqPtr t = make(DT_STRING, 2, texts.data());
    self = SEQ_GetValueStruct(t.get());
    // The same self-append for packed texts, whose size has to be found from the texts themselves.
    // The result is a, b, a, b.
    ASSERT_TRUE(SEQ_SetElementStruct(t.get(), 2, self));
    std::free(self);
    const std::string other = packed({"X"});
    ValueStruct x{DT_STRING, 1, const_cast<char *>(other.data())};
    ASSERT_TRUE(SEQ_SetElementStruct(t.get(), 1, &x));
    // Replacing "b" at index 1 keeps the count of 4 reached by the append.
    EXPECT_EQ(SEQ_GetCount(t.get()), 4);
    EXPECT_EQ(texts_of(SEQ_GetValue(t.get()), SEQ_GetSize(t.get())), (std::vector<std::string>{"a", "X", "a", "b"}));

    const auto bytes = flat_bytes({{1}, {2}});
    const auto replacement = flat_bytes({{7, 7}});
    SeqPtr b = make(DT_BYTESTR, 2, bytes.data());
    ValueStruct r{DT_BYTESTR, 1, const_cast<unsigned char *>(replacement.data())};
    // Byte strings can be replaced inside the count even when the entry changes its size: the
    // first one grows from 4 + 1 to 4 + 2 bytes and the second must move along.
    ASSERT_TRUE(SEQ_SetElementStruct(b.get(), 0, &r));
    const auto expected = flat_bytes({{7, 7}, {2}});
    EXPECT_EQ(std::memcmp(SEQ_GetValue(b.get()), expected.data(), expected.size()), 0);
}

TEST_F(SequenceElements, SetElementStructRefusals)
{
    const int32_t longs[] = {1, 2};
    const double doubles[] = {1.0};
    const auto bytes = flat_bytes({{1}});
    SeqPtr s = make(DT_LONG, 2, longs);
    SeqPtr b = make(DT_BYTESTR, 1, bytes.data());
    // This one has a count but no values, and a run cannot be its first use, unlike a single
    // element set with SEQ_SetElement.
    SeqPtr none = make(DT_LONG, 2);
    ValueStruct d{DT_DOUBLE, 1, const_cast<double *>(doubles)};
    ValueStruct l{DT_LONG, 1, const_cast<int32_t *>(longs)};
    ValueStruct bs{DT_BYTESTR, 1, const_cast<unsigned char *>(bytes.data())};
    struct Case {
        Sequence *s;
        int32_t index;
        const ValueStruct *v;
        uint32_t code;
        const char *parameter;
    };
    // Each row breaks one rule. Index 3 would leave a gap behind a count of 2, whereas index 2
    // would append. The byte string row uses an index equal to the count, which is an append and
    // is refused for that type.
    const Case cases[] = {
        {s.get(), 0, &d, AO_WRONG_DATATYPE, "expected: DT_LONG, input: DT_DOUBLE"},
        {s.get(), 3, &l, AO_OUT_OF_RANGE, "index 3 max 2"},
        {s.get(), 0, nullptr, AO_NO_VALUE, "Sequence"},
        {none.get(), 0, &l, AO_NO_VALUE, "Sequence"},
        {b.get(), 1, &bs, AO_NOT_IMPLEMENTED, "Append ByteStream or Blob"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.parameter);
        // Clearing the error first ensures that a report left by the previous row cannot satisfy
        // the checks of this one.
        ERR_Reset();
        EXPECT_FALSE(SEQ_SetElementStruct(c.s, c.index, c.v));
        const Reported r = last_report();
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.parameter, c.parameter);
    }
    // None of the refused calls may have changed the values on the way.
    EXPECT_EQ(values_of<int32_t>(s.get()), (std::vector<int32_t>{1, 2}));
}

TEST_F(SequenceElements, ModifyElementOverwritesFixedSizeElementsOnly)
{
    const int16_t shorts[] = {1, 2};
    SeqPtr s = make(DT_SHORT, 2, shorts);
    const int16_t nine = 9;
    ASSERT_TRUE(SEQ_ModifyElement(s.get(), 1, &nine));
    EXPECT_EQ(values_of<int16_t>(s.get()), (std::vector<int16_t>{1, 9}));
    // The cursor stays at 0 although element 1 was written.
    EXPECT_EQ(s->cursor, 0);
    EXPECT_FALSE(SEQ_ModifyElement(s.get(), 2, &nine));
    EXPECT_EQ(last_report().parameter, "index 2 max 2");

    const std::string texts = packed({"a"});
    SeqPtr t = make(DT_STRING, 1, texts.data());
    // For texts the call returns TRUE, reports that it is not implemented and leaves the text as
    // it was. A caller that looks at the return value alone takes this for a change.
    EXPECT_TRUE(SEQ_ModifyElement(t.get(), 0, "b"));
    const Reported r = last_report();
    EXPECT_EQ(r.code, AO_NOT_IMPLEMENTED);
    EXPECT_EQ(r.parameter, "Modify element of string, blob or bytestream sequence");
    EXPECT_STREQ(static_cast<char *>(SEQ_GetValue(t.get())), "a");
}

TEST_F(SequenceElements, FindElementMovesTheCursorToTheFoundIndexOrTheCount)
{
    const int32_t longs[] = {5, 7, 5};
    SeqPtr s = make(DT_LONG, 3, longs);
    struct Case {
        int32_t start;
        int32_t value;
        bool found;
        int32_t index;
    };
    // The start index takes part in the search: from 1 the first 5 is skipped and the one at index
    // 2 is found, and from 2 it is found at once. A search without a match gives the count, 3.
    const Case cases[] = {{0, 5, true, 0}, {1, 5, true, 2},  {2, 5, true, 2},
                          {0, 7, true, 1}, {2, 7, false, 3}, {0, 6, false, 3}};
    for (const Case &c : cases) {
        // Start and value are joined to one number for the failure message: 105 is a search for 5
        // from index 1.
        SCOPED_TRACE(c.start * 100 + c.value);
        // The index starts at -1, which no search in the table yields, so an output that was not
        // written shows up.
        int32_t index = -1;
        EXPECT_EQ(SEQ_FindElement(s.get(), c.start, &c.value, &index), c.found ? TRUE : FALSE);
        EXPECT_EQ(index, c.index);
        EXPECT_EQ(s->cursor, c.index);
    }
    int32_t index = 0;
    // A start equal to the count is an error with a report, not a search that finds nothing.
    EXPECT_FALSE(SEQ_FindElement(s.get(), 3, &longs[0], &index));
    EXPECT_EQ(last_report().parameter, "index 3 max 3");

    // Floats by their bits: -0.0 is not 0.0, a NaN finds the same NaN.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float floats[] = {0.0f, nan};
    SeqPtr f = make(DT_FLOAT, 2, floats);
    const float negativeZero = -0.0f;
    EXPECT_FALSE(SEQ_FindElement(f.get(), 0, &negativeZero, &index));
    EXPECT_TRUE(SEQ_FindElement(f.get(), 0, &nan, &index));
    EXPECT_EQ(index, 1);
}

TEST_F(SequenceElements, FindElementOfTextsByteStringsAndBlobs)
{
    const std::string texts = packed({"Ab", "ab", "abc"});
    SeqPtr t = make(DT_STRING, 3, texts.data());
    int32_t index = -1;
    EXPECT_TRUE(SEQ_FindElement(t.get(), 0, "ab", &index));
    EXPECT_EQ(index, 1);
    // Whole texts are compared, and case counts: "ab" passed over "Ab", and "a" does not match as
    // the beginning of "ab".
    EXPECT_FALSE(SEQ_FindElement(t.get(), 0, "a", &index));
    EXPECT_EQ(index, 3);
    // Texts pending in the string list are searched too.
    ASSERT_TRUE(SEQ_SetElement(t.get(), 2, "new"));
    EXPECT_TRUE(SEQ_FindElement(t.get(), 0, "new", &index));
    EXPECT_EQ(index, 2);

    const auto bytes = flat_bytes({{1, 2}, {}, {1, 2, 3}});
    SeqPtr b = make(DT_BYTESTR, 3, bytes.data());
    unsigned char wanted[] = {1, 2, 3};
    ByteStream three{3, wanted};
    ByteStream empty{0, nullptr};
    // A length of 0 is not enough to match the stored empty entry: the stream has to be null as
    // well, so this record is not found.
    ByteStream emptyWithBytes{0, wanted};
    EXPECT_TRUE(SEQ_FindElement(b.get(), 0, &three, &index));
    EXPECT_EQ(index, 2);
    EXPECT_TRUE(SEQ_FindElement(b.get(), 0, &empty, &index));
    EXPECT_EQ(index, 1);
    EXPECT_FALSE(SEQ_FindElement(b.get(), 0, &emptyWithBytes, &index));

    const auto blobs = flat_blobs({{"", {1}}, {"h", {1}}});
    SeqPtr bl = make(DT_BLOB, 2, blobs.data());
    unsigned char one[] = {1};
    char header[] = "h";
    // The header length 2 is "h" with its terminator. Element 0 holds the same byte under an empty
    // header, so the header has to decide between the two.
    BlobRecord withHeader{2, header, 1, one};
    BlobRecord withoutHeader{0, nullptr, 1, one};
    EXPECT_TRUE(SEQ_FindElement(bl.get(), 0, &withHeader, &index));
    EXPECT_EQ(index, 1);
    EXPECT_FALSE(SEQ_FindElement(bl.get(), 0, &withoutHeader, &index));  // never matches
}

// The argument pointer that SEQ_Loop passes on is the test's vector. The callback copies the
// number, because the element pointer leads into the Sequence.
void collect_long(void *element, void *argument)
{
    static_cast<std::vector<int32_t> *>(argument)->push_back(*static_cast<int32_t *>(element));
}

// The element pointer is the text itself, not a pointer to a text pointer.
void collect_text(void *element, void *argument)
{
    static_cast<std::vector<std::string> *>(argument)->push_back(static_cast<char *>(element));
}

// For byte strings the element is a ByteStream record. Copying the length alone keeps nothing that
// depends on the record after the callback returns.
void collect_length(void *element, void *argument)
{
    static_cast<std::vector<int32_t> *>(argument)->push_back(static_cast<ByteStream *>(element)->length);
}

TEST_F(SequenceElements, LoopCallsTheRoutineForTheRangeInOrder)
{
    const int32_t longs[] = {1, 2, 3, 4};
    SeqPtr s = make(DT_LONG, 4, longs);
    struct Case {
        int32_t first, end;
        std::vector<int32_t> seen;
    };
    // The end is exclusive, so 1 to 3 visits the elements 1 and 2. An end of 0 means up to the
    // count, 99 is cut to the count, and an end before the start visits nothing but still
    // succeeds.
    const Case cases[] = {{0, 0, {1, 2, 3, 4}}, {1, 3, {2, 3}}, {2, 99, {3, 4}}, {3, 2, {}}};
    for (const Case &c : cases) {
        std::vector<int32_t> seen;
        EXPECT_TRUE(SEQ_Loop(s.get(), collect_long, &seen, c.first, c.end));
        EXPECT_EQ(seen, c.seen);
    }
    std::vector<int32_t> seen;
    // A negative start is refused, while an end beyond the count is not.
    EXPECT_FALSE(SEQ_Loop(s.get(), collect_long, &seen, -1, 0));
    EXPECT_EQ(last_report().parameter, "index -1 max 4");

    const std::string texts = packed({"x", "", "zz"});
    SeqPtr t = make(DT_STRING, 3, texts.data());
    std::vector<std::string> words;
    // Starting at the empty text shows that it is passed on as an element and does not end the
    // walk.
    EXPECT_TRUE(SEQ_Loop(t.get(), collect_text, &words, 1, 0));
    EXPECT_EQ(words, (std::vector<std::string>{"", "zz"}));

    const auto bytes = flat_bytes({{1}, {}, {1, 2, 3}});
    SeqPtr b = make(DT_BYTESTR, 3, bytes.data());
    std::vector<int32_t> lengths;
    EXPECT_TRUE(SEQ_Loop(b.get(), collect_length, &lengths, 0, 0));
    EXPECT_EQ(lengths, (std::vector<int32_t>{1, 0, 3}));

    SeqPtr none = make(DT_LONG, 2);
    EXPECT_FALSE(SEQ_Loop(none.get(), collect_long, &seen, 0, 0));
    EXPECT_EQ(last_report().code, AO_NO_VALUE);
}

int ascending_long(const void *a, const void *b)
{
    const int32_t x = *static_cast<const int32_t *>(a);
    const int32_t y = *static_cast<const int32_t *>(b);
    // The two comparisons give -1, 0 or 1. A plain x - y could overflow, for instance with the
    // smallest int32_t and 1.
    return (x > y) - (x < y);
}

// Not a consistent order once NaNs take part.
int careless_double(const void *a, const void *b)
{
    const double x = *static_cast<const double *>(a);
    const double y = *static_cast<const double *>(b);
    // Both comparisons are false for a NaN, so it counts as equal to every number: 1 equals NaN
    // and NaN equals 2, yet 1 is less than 2.
    return x < y ? -1 : x > y ? 1 : 0;
}

// A consistent order: NaN after every number.
int ordered_double(const void *a, const void *b)
{
    const double x = *static_cast<const double *>(a);
    const double y = *static_cast<const double *>(b);
    const bool nx = std::isnan(x);
    const bool ny = std::isnan(y);
    // With one NaN the difference is 1 if it is the first argument and -1 if it is the second,
    // which puts it last; two NaNs are equal.
    if (nx || ny)
        return nx - ny;
    return (x > y) - (x < y);
}

// Answers at random: no order at all.
int random_answer(const void *, const void *)
{
    // The engine is static with a fixed seed, so its answers continue from call to call and repeat
    // from run to run as long as the calls are the same.
    static std::mt19937 engine(7);
    // The engine's numbers are unsigned. The cast has to come before the subtraction, so that a
    // remainder of 0 becomes -1 and does not wrap.
    return static_cast<int>(engine() % 3) - 1;
}

TEST_F(SequenceElements, SortOrdersFixedSizeElements)
{
    const int32_t longs[] = {3, 1, 2};
    SeqPtr s = make(DT_LONG, 3, longs);
    s->cursor = 2;
    ASSERT_TRUE(SEQ_Sort(s.get(), ascending_long));
    EXPECT_EQ(values_of<int32_t>(s.get()), (std::vector<int32_t>{1, 2, 3}));
    // Sorting resets the cursor, since the index it held now belongs to another element.
    EXPECT_EQ(s->cursor, 0);

    const std::string texts = packed({"b", "a"});
    SeqPtr t = make(DT_STRING, 2, texts.data());
    EXPECT_FALSE(SEQ_Sort(t.get(), ascending_long));
    Reported r = last_report();
    EXPECT_EQ(r.code, AO_NOT_IMPLEMENTED);
    EXPECT_EQ(r.parameter, "Sort for datatype: DT_STRING");

    SeqPtr none = make(DT_LONG, 3);
    EXPECT_FALSE(SEQ_Sort(none.get(), ascending_long));
    EXPECT_EQ(last_report().code, AO_NO_VALUE);
}

// The sorting function is called directly, because its last argument chooses the algorithm.
// Doubles with many NaNs serve as data, as they allow comparisons that contradict themselves.
TEST_F(SequenceElements, BothSortsKeepTheElementsWhateverTheComparisonSays)
{
    std::mt19937 engine(42);
    std::uniform_real_distribution<double> number(-1e6, 1e6);
    std::vector<double> values(5000);
    // Indexes 0, 7, 14 up to 4998 become NaN: 715 NaNs and 4285 numbers.
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = i % 7 == 0 ? std::nan("") : number(engine);
    std::vector<double> numbers;
    for (double v : values)
        if (!std::isnan(v))
            numbers.push_back(v);
    // The NaNs were left out above because std::sort requires a consistent order, which the plain
    // less-than does not give with NaNs.
    std::sort(numbers.begin(), numbers.end());

    for (bool inPlace : {false, true}) {
        SCOPED_TRACE(inPlace ? "heap sort" : "merge sort");
        // A consistent order: the numbers in order, then the NaNs.
        std::vector<double> sorted = values;
        ivrel::seq::sort_elements(sorted.data(), sorted.size(), sizeof(double), ordered_double, inPlace);
        // This compares the first 4285 elements; the check after it covers the remaining 715.
        EXPECT_TRUE(std::equal(numbers.begin(), numbers.end(), sorted.begin()));
        EXPECT_TRUE(std::all_of(sorted.begin() + static_cast<ptrdiff_t>(numbers.size()), sorted.end(),
                                [](double v) { return std::isnan(v); }));

        // No order: every element is still there once (the sanitizers watch
        // the bounds).
        for (SeqCompareFunc compare : {careless_double, random_answer}) {
            std::vector<double> shuffled = values;
            ivrel::seq::sort_elements(shuffled.data(), shuffled.size(), sizeof(double), compare, inPlace);
            std::vector<double> kept;
            for (double v : shuffled)
                if (!std::isnan(v))
                    kept.push_back(v);
            // The order after such a sort means nothing, so the numbers are sorted once more to
            // compare them as a collection.
            std::sort(kept.begin(), kept.end());
            EXPECT_EQ(kept, numbers);
            // A NaN does not equal itself, so the NaNs are checked by their number, which must
            // still be 715.
            EXPECT_EQ(shuffled.size() - kept.size(), values.size() - numbers.size());
        }
    }
}

TEST_F(SequenceElements, CompareOrdersByTypeCountThenBytes)
{
    const int32_t two[] = {1, 2};
    const int32_t five[] = {1, 2, 3, 4, 5};
    const int32_t bigger[] = {1, 3};
    const std::string ab = packed({"a", "b"});
    const std::string ac = packed({"a", "c"});
    const std::string abc = packed({"ab", "c"});
    SeqPtr l2 = make(DT_LONG, 2, two);
    SeqPtr l2b = make(DT_LONG, 2, two);
    SeqPtr l5 = make(DT_LONG, 5, five);
    SeqPtr lBig = make(DT_LONG, 2, bigger);
    SeqPtr lNone = make(DT_LONG, 2);
    SeqPtr d2 = make(DT_DOUBLE, 2);
    SeqPtr sAb = make(DT_STRING, 2, ab.data());
    SeqPtr sAc = make(DT_STRING, 2, ac.data());
    SeqPtr sAbc = make(DT_STRING, 2, abc.data());
    struct Case {
        Sequence *a, *b;
        int32_t result;
    };
    // A different count decides by its difference, so 2 against 5 gives -3. A Sequence without
    // values compares as 0 when type and count agree. For the last pair the second byte decides:
    // "ab" has a 'b' where "a" already ends.
    const Case cases[] = {
        {l2.get(), l2.get(), 0},    {l2.get(), l2b.get(), 0},   {l2.get(), l5.get(), -3},
        {l2.get(), lBig.get(), -1}, {lBig.get(), l2.get(), 1},  {l2.get(), lNone.get(), 0},
        {l2.get(), d2.get(), -1},   {sAb.get(), sAc.get(), -1}, {sAbc.get(), sAb.get(), 1},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(SEQ_Compare(cases[i].a, cases[i].b), cases[i].result);
    }
    // Texts pending in the string list count.
    ASSERT_TRUE(SEQ_SetElement(sAb.get(), 1, "c"));
    EXPECT_EQ(SEQ_Compare(sAb.get(), sAc.get()), 0);

    const int32_t enums[] = {1, 2};
    SeqPtr e1 = make(DT_ENUM, 2, enums);
    // The enums differ in their second value, but the type is not compared: the result 0 comes
    // with an error report and does not mean that they are equal.
    SeqPtr e2 = make(DT_ENUM, 2, bigger);
    EXPECT_EQ(SEQ_Compare(e1.get(), e2.get()), 0);
    Reported r = last_report();
    EXPECT_EQ(r.code, AO_NOT_IMPLEMENTED);
    EXPECT_EQ(r.parameter, "Datatype DT_ENUM");

    // A missing or foreign object gives -999 together with a report, as 0 would read as equal.
    EXPECT_EQ(SEQ_Compare(l2.get(), nullptr), -999);
    EXPECT_EQ(last_report().code, AO_NO_OBJECT);
    // The type check reads the first number of the object. The value 1012 is also what a Generic
    // is reported as in sequence_test.cpp.
    int32_t notASequence[8] = {1012};
    EXPECT_EQ(SEQ_Compare(reinterpret_cast<Sequence *>(notASequence), l2.get()), -999);
    r = last_report();
    EXPECT_EQ(r.code, AO_WRONG_OBJECT);
    EXPECT_EQ(r.parameter, "Expected: SEQ, input: 1012");
}

}  // namespace

}  // namespace sequence_elements_test
