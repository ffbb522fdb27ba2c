// Sequences as a whole: creation in every value layout, reference counting,
// copies, the value setters (and their handling of values that are the
// Sequence's own), the string-list form, counts, formats, index lists,
// ranges and unit conversion.
#include "support/generic_test_support.h"
#include "support/sequence_test_support.h"

#include "foundation/values/sequence_record.h"
#include "ivrel_generic.h"
#include "ivrel_object.h"
#include "ivrel_string.h"
#include "ivrel_string_list.h"

#include <cmath>

namespace sequence_test {

namespace {

using namespace seqtest;
using namespace ivtest;

class SequenceValues : public SequenceTest {};

// A count without values is a valid state. The size follows from the count, 3 * 4 = 12 bytes, even
// though no buffer exists yet.
TEST_F(SequenceValues, CreateWithoutValuesKeepsTheCountOnly)
{
    SeqPtr s = make(DT_LONG, 3);
    ASSERT_TRUE(s);
    EXPECT_EQ(SEQ_GetCount(s.get()), 3);
    EXPECT_EQ(SEQ_GetDataType(s.get()), DT_LONG);
    EXPECT_EQ(SEQ_GetSize(s.get()), 12);
    // The start value -1 makes it visible that the call writes the line count even when there is
    // no format to return.
    int32_t perLine = -1;
    EXPECT_EQ(SEQ_GetFormat(s.get(), &perLine), nullptr);
    EXPECT_EQ(perLine, 1);

    // Asking for the missing buffer is an error, but the value struct below is still handed out,
    // with a count of 0 instead of 3, so that nobody reads three elements through a null pointer.
    EXPECT_EQ(SEQ_GetValue(s.get()), nullptr);
    EXPECT_EQ(last_report().code, AO_NO_VALUE);
    ValueStruct *v = SEQ_GetValueStruct(s.get());
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->dataType, DT_LONG);
    EXPECT_EQ(v->count, 0);
    EXPECT_EQ(v->values, nullptr);
    std::free(v);
}

TEST_F(SequenceValues, CreateCopiesEveryValueLayout)
{
    const std::string texts = packed({"a", "bc"});
    const std::string references = packed({"d1", "text/plain", "/x", "d2", "", "/y"});
    const double doubles[] = {1.5, -2.0, 1e300};
    const auto bytes = flat_bytes({{1, 2, 3}, {}});
    const auto blobs = flat_blobs({{"hdr", {9}}, {"", {}}});
    // The size is the number of bytes the copy must hold. For the packed texts "a" and "bc" it is
    // 2 + 3 = 5, terminators included.
    struct Case {
        DataType type;
        int32_t count;
        const void *values;
        size_t size;
    };
    const Case cases[] = {
        {DT_STRING, 2, texts.data(), 5},
        {DT_DATE, 2, texts.data(), 5},
        {DT_EXTERNALREFERENCE, 2, references.data(), references.size()},
        {DT_DOUBLE, 3, doubles, sizeof doubles},
        {DT_BYTESTR, 2, bytes.data(), bytes.size()},
        {DT_BLOB, 2, blobs.data(), blobs.size()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(DataTypeToName(c.type));
        SeqPtr s = make(c.type, c.count, c.values);
        ASSERT_TRUE(s);
        EXPECT_EQ(SEQ_GetCount(s.get()), c.count);
        EXPECT_EQ(SEQ_GetSize(s.get()), static_cast<int32_t>(c.size));
        const void *held = SEQ_GetValue(s.get());
        ASSERT_NE(held, nullptr);
        // Different addresses prove that the Sequence made a copy, so the caller's buffer may go
        // at any time.
        EXPECT_NE(held, c.values);
        EXPECT_EQ(std::memcmp(held, c.values, c.size), 0);
    }
}

TEST_F(SequenceValues, ReferencesAndObjectChecks)
{
    // A plain pointer is used instead of SeqPtr, because the test counts and releases the
    // references by hand.
    Sequence *s = SEQ_Create(DT_SHORT, 0, nullptr, nullptr, 0);
    ASSERT_NE(s, nullptr);
    // The object header lies at the start of the Sequence, which lets the general functions and
    // those for Sequences work on the same reference count.
    const auto *header = reinterpret_cast<const ObjectHeader *>(s);
    EXPECT_EQ(header->ObjType, static_cast<uint32_t>(OBJ_SEQUENCE));
    EXPECT_EQ(header->refCount, 1);
    EXPECT_TRUE(SEQ_IncreaseRef(s));
    increaseRef(s);
    // One reference from the creation, one from SEQ_IncreaseRef and one from increaseRef make 3.
    // The three releases below must balance them.
    EXPECT_EQ(header->refCount, 3);
    EXPECT_TRUE(releaseRef(s));
    EXPECT_TRUE(SEQ_Delete(s));
    EXPECT_EQ(SEQ_GetCount(s), 0);  // still alive with one reference
    // The last reference goes here, so the pointer must not be used from this point on.
    EXPECT_TRUE(SEQ_Delete(s));

    EXPECT_FALSE(SEQ_Delete(nullptr));
    Reported r = last_report();
    EXPECT_EQ(r.code, AO_NO_OBJECT);
    EXPECT_EQ(r.parameter, "Sequence");

    Generic *g = GEN_Create(DT_LONG, nullptr, nullptr);
    // A real object of another type is passed. Its type has to be checked before anything is read
    // as a Sequence, and the readers below then answer with 0 and null.
    EXPECT_FALSE(SEQ_IncreaseRef(reinterpret_cast<Sequence *>(g)));
    r = last_report();
    EXPECT_EQ(r.code, AO_WRONG_OBJECT);
    EXPECT_EQ(r.parameter, "expected: SEQ, input: 1012");
    EXPECT_EQ(SEQ_GetCount(reinterpret_cast<Sequence *>(g)), 0);
    EXPECT_EQ(SEQ_GetValue(reinterpret_cast<Sequence *>(g)), nullptr);
    GEN_Delete(g);
}

TEST_F(SequenceValues, CopyTakesValuesFormatAndLineCountButNotUnitOrIndexList)
{
    const int32_t longs[] = {4, 5, 6};
    SeqPtr s = make(DT_LONG, 3, longs, "<%d>", 7);
    // Both halves of the unit are set to something other than 0, so that the zeros expected in the
    // copy mean something.
    SEQ_SetUnitId(s.get(), 9, 1);
    LongStream *index = LongStreamCreate(2);
    ASSERT_TRUE(SEQ_SetIndexList(s.get(), index));
    // The caller's list is deleted at once, which is possible because the Sequence keeps a copy of
    // its own.
    LongStreamDelete(index);
    // The value 6 is found at index 2 and moves the cursor there, so the cursor of 0 in the copy
    // is not a leftover. The index output may be null.
    SEQ_FindElement(s.get(), 0, &longs[2], nullptr);  // cursor 2

    // Through the header's copy operation, as containers copy.
    const auto *header = reinterpret_cast<const ObjectHeader *>(s.get());
    // The new object carries its own reference, which SeqPtr takes over.
    SeqPtr c(static_cast<Sequence *>(header->copy(s.get())));
    ASSERT_TRUE(c);
    EXPECT_EQ(values_of<int32_t>(c.get()), (std::vector<int32_t>{4, 5, 6}));
    EXPECT_NE(SEQ_GetValue(c.get()), SEQ_GetValue(s.get()));
    int32_t perLine = 0;
    EXPECT_STREQ(SEQ_GetFormat(c.get(), &perLine), "<%d>");
    EXPECT_EQ(perLine, 7);
    const T_LONGLONG unit = SEQ_GetUnitId(c.get());
    EXPECT_EQ(unit.low, 0u);
    EXPECT_EQ(unit.high, 0u);
    EXPECT_EQ(SEQ_GetIndexList(c.get()), nullptr);
    EXPECT_EQ(c->cursor, 0);
}

TEST_F(SequenceValues, CopyIncludesTextsPendingInTheStringList)
{
    const std::string texts = packed({"x", "y"});
    SeqPtr s = make(DT_STRING, 2, texts.data());
    // After this set the texts are in the string list and the packed buffer is gone, so a copy
    // that looked at the buffer alone would lose both of them.
    ASSERT_TRUE(SEQ_SetElement(s.get(), 1, "changed"));
    SeqPtr c(SEQ_Copy(s.get()));
    ASSERT_TRUE(c);
    EXPECT_EQ(texts_of(SEQ_GetValue(c.get()), SEQ_GetSize(c.get())), (std::vector<std::string>{"x", "changed"}));
}

// For an equal count the new values are written over the old buffer; for another count the caller
// must expect a new address and fetch the pointer again.
TEST_F(SequenceValues, SetValueReusesTheBufferOnlyForTheSameCount)
{
    const double three[] = {1, 2, 3};
    const double other[] = {7, 8, 9};
    SeqPtr s = make(DT_DOUBLE, 3, three);
    void *buffer = SEQ_GetValue(s.get());
    s->cursor = 2;
    ASSERT_TRUE(SEQ_SetValue(s.get(), 3, other));
    EXPECT_EQ(SEQ_GetValue(s.get()), buffer);
    EXPECT_EQ(values_of<double>(s.get()), (std::vector<double>{7, 8, 9}));
    // New values put the cursor back to the start, even when the buffer is reused.
    EXPECT_EQ(s->cursor, 0);

    // The count decides how much is read: the first two of the three doubles.
    ASSERT_TRUE(SEQ_SetValue(s.get(), 2, three));
    EXPECT_EQ(values_of<double>(s.get()), (std::vector<double>{1, 2}));

    // Null values with a count drop the old values and leave the Sequence in the state of one
    // created without values.
    ASSERT_TRUE(SEQ_SetValue(s.get(), 5, nullptr));
    EXPECT_EQ(SEQ_GetCount(s.get()), 5);
    EXPECT_EQ(SEQ_GetValue(s.get()), nullptr);
}

TEST_F(SequenceValues, SetValueFromTheSequencesOwnValues)
{
    // The whole buffer: nothing changes but the cursor.
    const std::string texts = packed({"one", "two", "three"});
    SeqPtr s = make(DT_STRING, 3, texts.data());
    s->cursor = 1;
    // Handing back the whole buffer succeeds and leaves AO_IS_SAME_POINTER as a notice, so the
    // error code alone does not mean failure here.
    ASSERT_TRUE(SEQ_SetValue(s.get(), 3, SEQ_GetValue(s.get())));
    EXPECT_EQ(last_report().code, AO_IS_SAME_POINTER);
    EXPECT_EQ(texts_of(SEQ_GetValue(s.get()), SEQ_GetSize(s.get())), (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_EQ(s->cursor, 0);

    // A part of it: copied before the old buffer goes.
    ASSERT_TRUE(SEQ_SetValue(s.get(), 2, SEQ_GetElement(s.get(), 1)));
    // The pointer led to "two" in the middle of the buffer. With a count of 2 the texts from there
    // on are taken, and they had to be copied while the old buffer still existed.
    EXPECT_EQ(texts_of(SEQ_GetValue(s.get()), SEQ_GetSize(s.get())), (std::vector<std::string>{"two", "three"}));

    // A text of the pending string list.
    ASSERT_TRUE(SEQ_SetElement(s.get(), 0, "alpha"));
    // The source now belongs to the string list, which this call replaces, so the text has to be
    // copied before the list is released.
    ASSERT_TRUE(SEQ_SetValue(s.get(), 1, SEQ_GetElement(s.get(), 0)));
    EXPECT_EQ(texts_of(SEQ_GetValue(s.get()), SEQ_GetSize(s.get())), (std::vector<std::string>{"alpha"}));
}

TEST_F(SequenceValues, SetValueWithoutSizeIsRefused)
{
    const std::string texts = packed({"a"});
    SeqPtr s = make(DT_STRING, 1, texts.data());
    // Zero texts make zero bytes, and with values given there is nothing to store. The call is
    // refused and the old text and count stay.
    EXPECT_FALSE(SEQ_SetValue(s.get(), 0, texts.data()));
    EXPECT_EQ(last_report().code, AO_NOTHING_TO_SET);
    EXPECT_EQ(SEQ_GetCount(s.get()), 1);
}

// Unlike SEQ_SetValue, this setter takes over the caller's buffer and finds the count from the
// size in bytes, by dividing or by walking through the entries.
TEST_F(SequenceValues, SetValuePtrTakesTheBufferAndCountsItsElements)
{
    struct Case {
        DataType type;
        std::vector<unsigned char> content;
        int32_t count;
    };
    const std::string texts = packed({"a", "", "bc"});
    const std::string references = packed({"a", "b", "c", "d", "e", "f"});
    // The counts follow from the layout: 24 bytes are three doubles, 7 bytes are three shorts with
    // one byte left over, and six texts are two references of three texts each.
    const Case cases[] = {
        {DT_DOUBLE, std::vector<unsigned char>(24), 3},
        {DT_SHORT, std::vector<unsigned char>(7), 3},
        {DT_STRING, {texts.begin(), texts.end()}, 3},
        {DT_EXTERNALREFERENCE, {references.begin(), references.end()}, 2},
        {DT_BYTESTR, flat_bytes({{1}, {}, {2, 3}}), 3},
        {DT_BLOB, flat_blobs({{"h", {1}}, {"", {}}}), 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(DataTypeToName(c.type));
        // The count of 9 matches none of the rows, so the count checked below must have come from
        // the buffer.
        SeqPtr s = make(c.type, 9);
        void *buffer = std::malloc(c.content.size());
        std::memcpy(buffer, c.content.data(), c.content.size());
        // From here on the buffer belongs to the Sequence, which is why the loop does not free it.
        ASSERT_TRUE(SEQ_SetValuePtr(s.get(), static_cast<int32_t>(c.content.size()), buffer));
        EXPECT_EQ(SEQ_GetValue(s.get()), buffer);
        EXPECT_EQ(SEQ_GetCount(s.get()), c.count);
        // Setting the buffer it already holds must not free it first, or the Sequence would keep a
        // pointer to released memory.
        ASSERT_TRUE(SEQ_SetValuePtr(s.get(), static_cast<int32_t>(c.content.size()), buffer));  // own: kept
        EXPECT_EQ(SEQ_GetValue(s.get()), buffer);
    }

    // A type without an element size does not take the buffer.
    SeqPtr id = make(DT_ID, 1);
    void *buffer = std::malloc(8);
    EXPECT_FALSE(SEQ_SetValuePtr(id.get(), 8, buffer));
    EXPECT_EQ(last_report().code, AO_NOT_IMPLEMENTED);
    // A refused buffer stays with the caller, who has to free it.
    std::free(buffer);
}

TEST_F(SequenceValues, ValueStructRoundTripsAndHandlesItsOwnValues)
{
    const int32_t longs[] = {1, 2, 3};
    SeqPtr s = make(DT_LONG, 3, longs);
    // The struct is an allocated record, but its values point straight at the Sequence's buffer
    // and are not a copy.
    ValueStruct *own = SEQ_GetValueStruct(s.get());
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->count, 3);
    EXPECT_EQ(own->values, SEQ_GetValue(s.get()));

    // The own buffer with the same type and count is recognised: the call succeeds with a notice
    // and the values stay.
    ASSERT_TRUE(SEQ_SetValueStruct(s.get(), own));
    EXPECT_EQ(last_report().code, AO_IS_SAME_POINTER);
    EXPECT_EQ(values_of<int32_t>(s.get()), (std::vector<int32_t>{1, 2, 3}));

    // The same buffer seen as another type: copied before it is freed.
    ValueStruct asShorts{DT_SHORT, 2, SEQ_GetValue(s.get())};
    // The struct is bent to start at the second long, so the values 2 and 3 are to be taken from
    // inside the own buffer.
    own->values = static_cast<int32_t *>(SEQ_GetValue(s.get())) + 1;
    own->count = 2;
    ASSERT_TRUE(SEQ_SetValueStruct(s.get(), own));  // a part of the own buffer
    EXPECT_EQ(values_of<int32_t>(s.get()), (std::vector<int32_t>{2, 3}));
    // The set above may have replaced the buffer, so the pointer stored in the struct earlier has
    // to be fetched again.
    asShorts.values = SEQ_GetValue(s.get());
    ASSERT_TRUE(SEQ_SetValueStruct(s.get(), &asShorts));
    EXPECT_EQ(SEQ_GetDataType(s.get()), DT_SHORT);
    // The long 2 is stored with its low half first on a little-endian machine, so its four bytes
    // read as the shorts 2 and 0.
    EXPECT_EQ(values_of<int16_t>(s.get()), (std::vector<int16_t>{2, 0}));
    std::free(own);

    // Into a Sequence of another type; strings by their packed size.
    const std::string texts = packed({"p", "qr"});
    ValueStruct strings{DT_STRING, 2, const_cast<char *>(texts.data())};
    ASSERT_TRUE(SEQ_SetValueStruct(s.get(), &strings));
    EXPECT_EQ(SEQ_GetDataType(s.get()), DT_STRING);
    EXPECT_EQ(SEQ_GetCount(s.get()), 2);
    EXPECT_EQ(SEQ_GetSize(s.get()), 5);

    // A null struct empties the Sequence completely, count included, and counts as success.
    ASSERT_TRUE(SEQ_SetValueStruct(s.get(), nullptr));
    EXPECT_EQ(SEQ_GetCount(s.get()), 0);
    EXPECT_EQ(SEQ_GetValue(s.get()), nullptr);

    ValueStruct none{DT_DOUBLE, 0, nullptr};
    SeqPtr d = make(DT_DOUBLE, 2);
    // For a type of fixed size, a struct with neither count nor values is refused, in contrast to
    // the texts below.
    EXPECT_FALSE(SEQ_SetValueStruct(d.get(), &none));

    // Texts without values: the values go, the count stays, and that succeeds.
    const std::string two = packed({"a", "b"});
    SeqPtr t = make(DT_STRING, 2, two.data());
    ValueStruct noTexts{DT_STRING, 5, nullptr};
    EXPECT_TRUE(SEQ_SetValueStruct(t.get(), &noTexts));
    EXPECT_EQ(SEQ_GetCount(t.get()), 2);
    EXPECT_EQ(t->values, nullptr);
    // The size of texts is that of the packed buffer, so it is 0 here despite the count of 2. For
    // longs without values the size follows from the count instead.
    EXPECT_EQ(SEQ_GetSize(t.get()), 0);
}

TEST_F(SequenceValues, StringListIsPackedAndStaysTheCallers)
{
    StringList *list = StringListCreate(2);
    list->stream[0] = strclone("20240101");
    list->stream[1] = nullptr;  // packed as an empty text

    SeqPtr dates = make(DT_DATE, 2);
    ASSERT_TRUE(SEQ_SetStringList(dates.get(), list));
    EXPECT_EQ(SEQ_GetDataType(dates.get()), DT_DATE);
    // The eight digits with their terminator take 9 bytes, and the missing text adds a single
    // terminator.
    EXPECT_EQ(SEQ_GetSize(dates.get()), 10);
    EXPECT_EQ(texts_of(SEQ_GetValue(dates.get()), 10), (std::vector<std::string>{"20240101", ""}));

    SeqPtr longs = make(DT_LONG, 5);
    // Dates kept their type above because they are stored as texts. A type that is not is changed
    // to DT_STRING.
    ASSERT_TRUE(SEQ_SetStringList(longs.get(), list));
    EXPECT_EQ(SEQ_GetDataType(longs.get()), DT_STRING);
    EXPECT_EQ(SEQ_GetCount(longs.get()), 5);  // the count is the caller's business

    // The list was read but not taken over, so it is unchanged and the test has to delete it.
    EXPECT_STREQ(list->stream[0], "20240101");
    StringListDelete(list);
    // The error state is cleared so that the check below can show that a null list is refused
    // without a report.
    ERR_Reset();
    EXPECT_FALSE(SEQ_SetStringList(longs.get(), nullptr));
    EXPECT_FALSE(ERR_isOccured());
}

// Texts set from a list shorter than the count: copies and value structs
// cover only the texts the buffer holds, never the bytes behind it.
TEST_F(SequenceValues, FewerTextsThanTheCountStayWithinTheBuffer)
{
    StringList *list = StringListCreate(1);
    list->stream[0] = strclone("only");
    SeqPtr s = make(DT_DOUBLE, 3);
    ASSERT_TRUE(SEQ_SetStringList(s.get(), list));
    StringListDelete(list);
    // The count is still 3, but the buffer holds one text of 5 bytes. Code that walks three texts
    // here has to stop at the end of the buffer.
    ASSERT_EQ(SEQ_GetCount(s.get()), 3);

    SeqPtr copy(SEQ_Copy(s.get()));
    ASSERT_TRUE(copy);
    EXPECT_EQ(SEQ_GetDataType(copy.get()), DT_STRING);
    // The copy repeats the state as it is: count 3 with 5 bytes, not a corrected count.
    EXPECT_EQ(SEQ_GetCount(copy.get()), 3);
    EXPECT_EQ(SEQ_GetSize(copy.get()), 5);
    EXPECT_EQ(texts_of(SEQ_GetValue(copy.get()), 5), std::vector<std::string>{"only"});

    ValueStruct *v = SEQ_GetValueStruct(s.get());
    ASSERT_NE(v, nullptr);
    // The struct reports the number of texts that are really there, because its receiver has no
    // size to stop at.
    EXPECT_EQ(v->count, 1);
    EXPECT_EQ(v->values, SEQ_GetValue(s.get()));
    SeqPtr other = make(DT_STRING, 0);
    // A Sequence filled from this struct ends up with a count that matches its buffer.
    EXPECT_TRUE(SEQ_SetValueStruct(other.get(), v));
    EXPECT_EQ(SEQ_GetCount(other.get()), 1);
    EXPECT_EQ(SEQ_GetSize(other.get()), 5);
    std::free(v);
}

// The count can be kept or lowered. A higher one is refused, since there would be no values behind
// it.
TEST_F(SequenceValues, UpdateCountShortens)
{
    const int32_t longs[] = {1, 2, 3, 4};
    SeqPtr s = make(DT_LONG, 4, longs);
    EXPECT_FALSE(SEQ_UpdateCount(s.get(), 5));
    Reported r = last_report();
    EXPECT_EQ(r.code, AO_WRONG_ARGUMENTS);
    EXPECT_EQ(r.parameter, "SEQ_UpdateCount count 5 to big for sequence count 4");
    EXPECT_TRUE(SEQ_UpdateCount(s.get(), 4));
    EXPECT_TRUE(SEQ_UpdateCount(s.get(), 2));
    EXPECT_EQ(values_of<int32_t>(s.get()), (std::vector<int32_t>{1, 2}));

    // Packed texts are not cut; the string-list form is.
    const std::string texts = packed({"a", "b", "c"});
    SeqPtr t = make(DT_STRING, 3, texts.data());
    ERR_Reset();
    // For packed texts the refusal comes without a report, so the return value is the one sign
    // that nothing was cut.
    EXPECT_FALSE(SEQ_UpdateCount(t.get(), 1));
    EXPECT_FALSE(ERR_isOccured());
    // Setting any element moves the texts to the string list, whose last entry can then be
    // dropped. Packing afterwards gives the two that remain.
    ASSERT_TRUE(SEQ_SetElement(t.get(), 0, "A"));
    ASSERT_TRUE(SEQ_UpdateCount(t.get(), 2));
    EXPECT_EQ(SEQ_GetCount(t.get()), 2);
    EXPECT_EQ(texts_of(SEQ_GetValue(t.get()), SEQ_GetSize(t.get())), (std::vector<std::string>{"A", "b"}));
}

TEST_F(SequenceValues, SetDataTypeDropsValuesAndFormatOnlyForAnotherType)
{
    const int32_t longs[] = {1, 2};
    SeqPtr s = make(DT_LONG, 2, longs, "%5d", 3);
    // Setting the type it already has must change nothing, so callers may do it without checking
    // first.
    ASSERT_TRUE(SEQ_SetDataType(s.get(), DT_LONG));
    int32_t perLine = 0;
    EXPECT_STREQ(SEQ_GetFormat(s.get(), &perLine), "%5d");
    EXPECT_EQ(values_of<int32_t>(s.get()), (std::vector<int32_t>{1, 2}));

    ASSERT_TRUE(SEQ_SetDataType(s.get(), DT_DOUBLE));
    // The count outlives the change of type: the Sequence now stands for two doubles without
    // values.
    EXPECT_EQ(SEQ_GetCount(s.get()), 2);
    EXPECT_EQ(SEQ_GetFormat(s.get(), &perLine), nullptr);
    EXPECT_EQ(SEQ_GetValue(s.get()), nullptr);
}

TEST_F(SequenceValues, FormatsMustFitTheDataType)
{
    // A format that does not fit does not prevent the creation: the object is there without a
    // format, and the line count of 2 is kept.
    SeqPtr s = make(DT_LONG, 1, nullptr, "%s", 2);  // left out, reported
    ASSERT_TRUE(s);
    EXPECT_EQ(last_report().code, AO_WRONG_ARGUMENTS);
    int32_t perLine = 0;
    EXPECT_EQ(SEQ_GetFormat(s.get(), &perLine), nullptr);
    EXPECT_EQ(perLine, 2);

    ASSERT_TRUE(SEQ_SetFormat(s.get(), "[%04d]", 5));
    // A format must consume exactly one value of the Sequence's type. The rows add a second
    // conversion, use a floating one for a long, take the width from a further argument or number
    // the argument.
    for (const char *bad : {"%d%n", "%f", "%d %d", "%*d", "%1$d"}) {
        SCOPED_TRACE(bad);
        ERR_Reset();
        EXPECT_FALSE(SEQ_SetFormat(s.get(), bad, 9));
        EXPECT_EQ(last_report().code, AO_WRONG_ARGUMENTS);
    }
    // A refused call leaves both parts alone: the old format is still there, and the line count is
    // 5 and not 9.
    EXPECT_STREQ(SEQ_GetFormat(s.get(), &perLine), "[%04d]");
    EXPECT_EQ(perLine, 5);
    // Without a place for the line count the call gives null, although a format is set, so callers
    // must pass one even if they do not need it.
    EXPECT_EQ(SEQ_GetFormat(s.get(), nullptr), nullptr);

    ASSERT_TRUE(SEQ_SetFormat(s.get(), nullptr, 8));  // removes the format, keeps the line count
    EXPECT_EQ(SEQ_GetFormat(s.get(), &perLine), nullptr);
    EXPECT_EQ(perLine, 5);
}

TEST_F(SequenceValues, IndexListIsACopyAndMayBeSetFromItself)
{
    SeqPtr s = make(DT_LONG, 0);
    LongStream *list = LongStreamCreate(3);
    list->stream[2] = 42;
    ASSERT_TRUE(SEQ_SetIndexList(s.get(), list));
    LongStreamDelete(list);
    ASSERT_NE(SEQ_GetIndexList(s.get()), nullptr);
    EXPECT_EQ(SEQ_GetIndexList(s.get())->stream[2], 42);

    // The source is the list that this call replaces, so it has to be copied before the old one is
    // released.
    ASSERT_TRUE(SEQ_SetIndexList(s.get(), SEQ_GetIndexList(s.get())));
    // The list is fetched anew after the set, because a pointer taken earlier may lead to the
    // replaced one.
    EXPECT_EQ(SEQ_GetIndexList(s.get())->count, 3);
    EXPECT_EQ(SEQ_GetIndexList(s.get())->stream[2], 42);

    // A null list removes the stored one and is a success.
    ASSERT_TRUE(SEQ_SetIndexList(s.get(), nullptr));
    EXPECT_EQ(SEQ_GetIndexList(s.get()), nullptr);
}

// The range includes its last index. A negative or too large last index means up to the end, and
// the pointer returned leads into the Sequence's own buffer.
TEST_F(SequenceValues, ValueRangeByLayout)
{
    const int16_t shorts[] = {1, 2, 3, 4};
    const std::string texts = packed({"a", "bb", "ccc"});
    const auto bytes = flat_bytes({{1}, {2, 3}, {}});
    SeqPtr s = make(DT_SHORT, 4, shorts);
    SeqPtr t = make(DT_STRING, 3, texts.data());
    SeqPtr b = make(DT_BYTESTR, 3, bytes.data());
    struct Case {
        Sequence *s;
        int32_t first, last;
        ptrdiff_t offset;
        int32_t size;
    };
    // Offsets and sizes are in bytes. Shorts from index 1 start at 2 and take 3 * 2 = 6. The texts
    // "bb" and "ccc" start behind the 2 bytes of "a" and take 3 + 4 = 7. The byte strings from
    // index 1 start at 4 + 1 = 5 and take 6 + 4 = 10.
    const Case cases[] = {
        {s.get(), 1, -1, 2, 6}, {s.get(), 0, 99, 0, 8}, {s.get(), 3, 3, 6, 2},
        {t.get(), 1, 2, 2, 7},  {t.get(), 0, 0, 0, 2},  {b.get(), 1, -1, 5, 10},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.first);
        int32_t size = -1;
        const auto *at = static_cast<unsigned char *>(SEQ_GetValueRange(c.s, c.first, c.last, &size));
        EXPECT_EQ(at, static_cast<unsigned char *>(SEQ_GetValue(c.s)) + c.offset);
        EXPECT_EQ(size, c.size);
    }

    int32_t size = 0;
    struct Bad {
        int32_t first, last;
        uint32_t code;
        const char *parameter;
    };
    // The first index must be below the count, although the message names the count as the upper
    // end. The last index is refused when it lies before the first without being negative.
    const Bad bad[] = {
        {4, -1, AO_OUT_OF_RANGE, "first 4 is outside 0 to 4"},
        {-1, 2, AO_OUT_OF_RANGE, "first -1 is outside 0 to 4"},
        {2, 1, AO_OUT_OF_RANGE, "last 1 is outside 2 to 4"},
    };
    for (const Bad &c : bad) {
        EXPECT_EQ(SEQ_GetValueRange(s.get(), c.first, c.last, &size), nullptr);
        const Reported r = last_report();
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.parameter, c.parameter);
    }
    // The size output is required, since a caller could not tell how far the returned pointer may
    // be read.
    EXPECT_EQ(SEQ_GetValueRange(s.get(), 0, 1, nullptr), nullptr);
    EXPECT_EQ(last_report().parameter, "SEQ_GetValueRange");
}

TEST_F(SequenceValues, CreateArrayByDataType)
{
    SeqPtr longs = make(DT_LONG, 2);
    // A count of 0 stands for the count the Sequence already has, so this creates two zeroed
    // longs.
    ASSERT_TRUE(SEQ_CreateArray(longs.get(), 0));  // keeps the count
    EXPECT_EQ(values_of<int32_t>(longs.get()), (std::vector<int32_t>{0, 0}));
    ASSERT_TRUE(SEQ_CreateArray(longs.get(), 3));
    EXPECT_EQ(values_of<int32_t>(longs.get()), (std::vector<int32_t>{0, 0, 0}));

    SeqPtr strings = make(DT_STRING, 1);
    ASSERT_TRUE(SEQ_CreateArray(strings.get(), 3));
    EXPECT_EQ(SEQ_GetSize(strings.get()), 3);  // three empty texts once packed
    SeqPtr references = make(DT_EXTERNALREFERENCE, 2);
    ASSERT_TRUE(SEQ_CreateArray(references.get(), 0));
    // Two references consist of three texts each, and six empty texts are six terminators.
    EXPECT_EQ(SEQ_GetSize(references.get()), 6);

    struct Case {
        DataType type;
        int32_t count;
        uint32_t code;
        const char *parameter;
    };
    // The first row has no elements at all, as both the Sequence's count and the argument are 0.
    // The others fail because of their type, and each message tells which rule applied.
    const Case cases[] = {
        {DT_LONG, 0, AO_WRONG_ARGUMENTS, "Number of elements 0"},
        {DT_UNKNOWN, 1, AO_INVALID_DATATYPE, "Datatype DT_UNKNOWN"},
        {DT_BYTESTR, 1, AO_NOT_IMPLEMENTED, "Datatype DT_BYTESTR"},
        {DT_BLOB, 1, AO_NOT_IMPLEMENTED, "Datatype DT_BLOB"},
        {DS_LONG, 1, AO_NOT_IMPLEMENTED, "Sequence values for datatype. DS_LONG"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.parameter);
        SeqPtr s = make(c.type, c.count);
        EXPECT_FALSE(SEQ_CreateArray(s.get(), 0));
        const Reported r = last_report();
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.parameter, c.parameter);
    }
}

// A conversion of the test: from unit 1 to unit 2 factor 10 offset 0.5, to
// unit 3 the identity, to others none.
ivbool test_conversion(struct Environment *, T_LONGLONG from, T_LONGLONG to, double *factor, double *offset)
{
    // The source must be unit 1 with a high half of 0. The outputs are written just in the cases
    // that return TRUE, so a caller must not read them after FALSE.
    if (from.low != 1 || from.high != 0 || to.high != 0)
        return FALSE;
    if (to.low == 2) {
        *factor = 10.0;
        *offset = 0.5;
        return TRUE;
    }
    // The identity is reported as a conversion that was found, which lets the tests tell it apart
    // from a unit without any conversion.
    if (to.low == 3) {
        *factor = 1.0;
        *offset = 0.0;
        return TRUE;
    }
    return FALSE;
}

class SequenceUnits : public SequenceTest {
protected:
    // As a member it is constructed with the fixture, so each test has test_conversion in place
    // before its body runs.
    gentest::UnitConversion conversion_{test_conversion};
    // The pointer has to be non-null, because a null environment means that nothing is converted.
    // It leads to no object and must not be dereferenced; test_conversion ignores it.
    Environment *environment_ = reinterpret_cast<Environment *>(0x1);  // only passed through
};

TEST_F(SequenceUnits, ConvertsEveryElementOnceWithTheTypesCalibration)
{
    const double doubles[] = {1.0, -2.0};
    const int32_t longs[] = {1, -3};
    SeqPtr d = make(DT_DOUBLE, 2, doubles);
    SeqPtr l = make(DT_LONG, 2, longs);
    for (Sequence *s : {d.get(), l.get()})
        SEQ_SetUnitId(s, 1, 0);
    // The values are converted in place, so the pointer returned is the Sequence's own buffer: 1 *
    // 10 + 0.5 = 10.5 and -2 * 10 + 0.5 = -19.5.
    EXPECT_EQ(SEQ_GetValueInUnit(d.get(), 2, 0, environment_), SEQ_GetValue(d.get()));
    EXPECT_EQ(values_of<double>(d.get()), (std::vector<double>{10.5, -19.5}));
    // The unit has to change together with the values, otherwise the next request would apply the
    // factor again.
    EXPECT_EQ(SEQ_GetUnitId(d.get()).low, 2u);
    // Asked again in the unit it now has: nothing more happens.
    SEQ_GetValueInUnit(d.get(), 2, 0, environment_);
    EXPECT_EQ(values_of<double>(d.get()), (std::vector<double>{10.5, -19.5}));

    SEQ_GetValueInUnit(l.get(), 2, 0, environment_);
    // Longs are calculated as fractions and cut towards zero: 10.5 becomes 10, and -3 * 10 + 0.5 =
    // -29.5 becomes -29.
    EXPECT_EQ(values_of<int32_t>(l.get()), (std::vector<int32_t>{10, -29}));
}

TEST_F(SequenceUnits, LeavesValuesAloneWithoutAConversion)
{
    const double doubles[] = {1.0};
    const uint8_t bytes[] = {1};
    struct Case {
        const char *what;
        DataType type;
        const void *values;
        T_LONGLONG unit;
        uint32_t target;
        bool environment;
        uint32_t unitAfter;
    };
    // Every row must return the values unchanged instead of null, so a caller sees from the unit
    // alone whether a conversion took place. With factor 1 and offset 0 the unit also stays 1 and
    // does not become 3.
    const Case cases[] = {
        {"no unit", DT_DOUBLE, doubles, {0, 0}, 2, true, 0},
        {"no environment", DT_DOUBLE, doubles, {1, 0}, 2, false, 1},
        {"no conversion found", DT_DOUBLE, doubles, {1, 0}, 7, true, 1},
        {"factor 1 offset 0", DT_DOUBLE, doubles, {1, 0}, 3, true, 1},
        {"type not converted", DT_BYTE, bytes, {1, 0}, 2, true, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SeqPtr s = make(c.type, 1, c.values);
        SEQ_SetUnitId(s.get(), c.unit.low, c.unit.high);
        const void *result = SEQ_GetValueInUnit(s.get(), c.target, 0, c.environment ? environment_ : nullptr);
        ASSERT_NE(result, nullptr);
        // A byte has one byte to compare and a double eight; a fixed size of 8 would read past the
        // single byte.
        EXPECT_EQ(std::memcmp(result, c.values, c.type == DT_BYTE ? 1 : 8), 0);
        EXPECT_EQ(SEQ_GetUnitId(s.get()).low, c.unitAfter);
    }
    // Without values there is nothing to return, and null is the answer whether or not a
    // conversion exists.
    SeqPtr empty = make(DT_DOUBLE, 1);
    EXPECT_EQ(SEQ_GetValueInUnit(empty.get(), 2, 0, environment_), nullptr);
}

}  // namespace

}  // namespace sequence_test
