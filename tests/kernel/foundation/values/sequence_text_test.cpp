// Sequence texts: the text of the element at the cursor for every data type,
// the cursor moves, the text of a whole Sequence with its separators and line
// breaks, and the print operation's trace.
#include "support/sequence_test_support.h"

#include "foundation/values/sequence_record.h"
#include "ivrel_stream.h"

namespace sequence_text_test {

namespace {

using namespace seqtest;
using namespace ivtest;

// Checks the texts a Sequence makes of its values: one element at the cursor, the whole list, and
// the trace calls of the print operation. Most tests walk a table, build a Sequence per row with
// make, read its text through current or whole and compare it with a literal. The returned text
// stays in the Sequence's own text field, so the two helpers copy it into a std::string. Error
// reports are shared state that outlives a call, so a test that asserts there is no report clears
// it with ERR_Reset first.
class SequenceText : public SequenceTest {};

std::string current(Sequence *s)
{
    const char *text = SEQ_GetCurrent(s);
    // A std::string must not be built from a null pointer, so a missing text becomes a marker that
    // no expected string here equals.
    return text ? text : "<none>";
}

std::string whole(Sequence *s)
{
    const char *text = SEQ_StrPrint(s);
    return text ? text : "<none>";
}

TEST_F(SequenceText, CurrentElementTextByDataType)
{
    const int16_t shortValue = -5;
    const uint8_t byteValue = 7;
    // The pair 2 and 3 tells a test of the lowest bit from a test against zero: 2 is nonzero and
    // still gives FALSE, 3 gives TRUE.
    const uint8_t two = 2;
    const uint8_t three = 3;
    const double half = 3.5;
    const float floatValue = 0.25f;
    const T_LONGLONG small{5, 0};
    // The low word comes first, so {0, 1} is 1 * 2^32 = 4294967296; reading the low word alone
    // would give 0.
    const T_LONGLONG large{0, 1};
    const IvrelComplex complexValue{1.5f, 2.0f};
    const IvrelDComplex dcomplexValue{-0.5, 20.0};
    const auto bytes = flat_bytes({{0x0A, 0xFF}});
    const auto blobs = flat_blobs({{"hdr", {0x01}}});
    // An empty blob header still leaves the quote-comma-quote separator in front of the data. The
    // outer quotes are missing here and are added only in the text of the whole Sequence.
    const auto bareBlob = flat_blobs({{"", {0xAB}}});
    const std::string text = packed({"word"});
    const int32_t wide = 42;
    struct Case {
        DataType type;
        const void *value;
        const char *format;
        std::string expected;
    };
    // A null format selects the type's default text, such as three digits for a byte. For a byte
    // string the format is applied to each byte, so 0A FF with "%d." gives "10.255.". In the last
    // row "%200d" pads 42 with 198 spaces in front, so the first 104 characters are all blanks.
    const Case cases[] = {
        {DT_SHORT, &shortValue, nullptr, "-5"},
        {DT_BYTE, &byteValue, nullptr, "007"},
        {DT_BOOLEAN, &two, nullptr, "FALSE"},
        {DT_BOOLEAN, &three, nullptr, "TRUE"},
        {DT_DOUBLE, &half, nullptr, "3.5"},
        {DT_DOUBLE, &half, "%.2f", "3.50"},
        {DT_FLOAT, &floatValue, nullptr, "0.25"},
        {DT_LONGLONG, &small, nullptr, "5"},
        {DT_LONGLONG, &large, nullptr, "4294967296"},
        {DT_COMPLEX, &complexValue, nullptr, "1.500000 2.000000"},
        {DT_DCOMPLEX, &dcomplexValue, nullptr, "-0.500000000000 20.00000000000"},
        {DT_BYTESTR, bytes.data(), nullptr, "0AFF"},
        {DT_BYTESTR, bytes.data(), "%d.", "10.255."},
        {DT_BLOB, blobs.data(), nullptr, "hdr\",\"01"},
        {DT_BLOB, bareBlob.data(), nullptr, "\",\"AB"},
        {DT_STRING, text.data(), "<%s>", "<word>"},
        {DT_LONG, &wide, "%200d", std::string(104, ' ')},  // cut to its buffer
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected);
        SeqPtr s = make(c.type, 1, c.value, c.format);
        // The assertion ends the whole test, not just the row, before a null Sequence could be
        // read.
        ASSERT_TRUE(s);
        EXPECT_EQ(current(s.get()), c.expected);
    }
}

TEST_F(SequenceText, CurrentElementWithoutText)
{
    const int32_t value = 1;
    const auto bytes = flat_bytes({{}});
    struct Case {
        DataType type;
        const void *values;
        uint32_t code;
        const char *parameter;
    };
    const Case cases[] = {
        {DT_ENUM, &value, AO_UNKNOWN_DATATYPE, "Unknown datatype 30.\n"},
        {DT_LONG, nullptr, AO_NO_VALUE, " "},
        {DT_BYTESTR, bytes.data(), 0, ""},  // an empty byte string has no text
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.parameter);
        SeqPtr s = make(c.type, 1, c.values);
        // An old text is planted so that the null checks below prove that the failing call drops
        // it; otherwise a field that was never set would pass too. The capacity 4 is three letters
        // and the terminator.
        s->text = strdup("old");
        s->textCapacity = 4;
        // Cleared after make, so that a report found below comes from SEQ_GetCurrent.
        ERR_Reset();
        EXPECT_EQ(SEQ_GetCurrent(s.get()), nullptr);
        EXPECT_EQ(s->text, nullptr);
        // A code of 0 marks the row that yields no text and is not an error either.
        if (c.code) {
            const Reported r = last_report();
            EXPECT_EQ(r.code, c.code);
            EXPECT_EQ(r.parameter, c.parameter);
        } else {
            EXPECT_FALSE(ERR_isOccured());
        }
    }
}

TEST_F(SequenceText, CurrentElementOfTextsPendingInTheStringList)
{
    const std::string texts = packed({"a", "b"});
    SeqPtr s = make(DT_STRING, 2, texts.data());
    // The new text waits in stringList, so the read below must look there and not in the packed
    // values, which were made with "b" at this index.
    ASSERT_TRUE(SEQ_SetElement(s.get(), 1, "changed"));
    s->cursor = 1;
    EXPECT_EQ(current(s.get()), "changed");
    EXPECT_NE(s->stringList, nullptr);  // read without packing
}

TEST_F(SequenceText, AFormatLeftBehindByATypeChangeIsNotUsed)
{
    const int32_t longs[] = {1};
    SeqPtr s = make(DT_LONG, 1, longs, "%d!");
    const double d = 2.5;
    ValueStruct v{DT_DOUBLE, 1, const_cast<double *>(&d)};
    // The type goes from long to double while "%d!" stays behind. Applying it to a double would be
    // undefined in printf terms, so the default text "2.5" is expected together with a report.
    ASSERT_TRUE(SEQ_SetValueStruct(s.get(), &v));
    ERR_Reset();
    EXPECT_EQ(current(s.get()), "2.5");
    EXPECT_EQ(last_report().code, AO_WRONG_ARGUMENTS);
}

TEST_F(SequenceText, MovesKeepTheCursorInsideTheCount)
{
    const int32_t longs[] = {10, 20, 30};
    SeqPtr s = make(DT_LONG, 3, longs);
    EXPECT_EQ(std::string(SEQ_MoveToBottom(s.get())), "30");
    EXPECT_EQ(s->cursor, 2);
    // From cursor 2 a step of 1 asks for index 3, outside 0 to 2. A refused move returns null and
    // leaves the cursor alone; the "max" in its report is the count, not the last index.
    EXPECT_EQ(SEQ_MoveRelative(s.get(), 1), nullptr);
    Reported r = last_report();
    EXPECT_EQ(r.code, AO_OUT_OF_RANGE);
    EXPECT_EQ(r.parameter, "index 3 max 3");
    EXPECT_EQ(s->cursor, 2);
    EXPECT_EQ(std::string(SEQ_MoveRelative(s.get(), -2)), "10");
    EXPECT_EQ(std::string(SEQ_MoveAbsolute(s.get(), 1)), "20");
    EXPECT_EQ(SEQ_MoveAbsolute(s.get(), -1), nullptr);
    EXPECT_EQ(last_report().parameter, "index -1 max 3");
    EXPECT_EQ(s->cursor, 1);
    EXPECT_EQ(std::string(SEQ_MoveToTop(s.get())), "10");

    SeqPtr empty = make(DT_LONG, 0);
    // With count 0 the last index would be -1; the cursor must stay at 0, and the report is a
    // missing value, not a range error.
    EXPECT_EQ(SEQ_MoveToBottom(empty.get()), nullptr);
    EXPECT_EQ(empty->cursor, 0);
    EXPECT_EQ(last_report().code, AO_NO_VALUE);
}

TEST_F(SequenceText, WholeTextSeparatorsAndLineBreaks)
{
    const int32_t seven[] = {1, 2, 3, 4, 5, 6, 7};
    const double doubles[] = {0.5, 1.5, 2.0};
    const uint8_t flags[] = {1, 0, 2};
    const T_LONGLONG longlongs[] = {{0x80000000u, 0}, {0x10, 1}};
    const IvrelComplex complexes[] = {{1.5f, 2.0f}, {3.0f, 4.0f}};
    const std::string texts = packed({"a", "b"});
    const std::string references = packed({"d", "m", "l"});
    const auto bytes = flat_bytes({{0x0A, 0xFF}, {}, {0x01}});
    const auto endsEmpty = flat_bytes({{0x01}, {}});
    const auto blobs = flat_blobs({{"hdr", {0x01}}, {"", {}}});
    struct Case {
        DataType type;
        int32_t count;
        const void *values;
        const char *format;
        int32_t perLine;
        std::string expected;
    };
    // Numbers break the line after each element whose index is a nonzero multiple of perLine. With
    // 7 values and 3 per line that is after indexes 3 and 6, so the first line holds four values
    // and the text ends in a break. Strings, byte strings and blobs break after the comma instead.
    // An empty byte string writes nothing, but the separator before it stays, as in "01" followed
    // by a comma and a break. A 64-bit value turns to hexadecimal once its high word is set.
    const Case cases[] = {
        {DT_LONG, 7, seven, nullptr, 3, "1, 2, 3, 4, \n5, 6, 7\n"},
        {DT_DOUBLE, 3, doubles, "%.1f", 2, "0.5, 1.5, 2.0\n"},
        {DT_BOOLEAN, 3, flags, nullptr, 5, "TRUE, FALSE, FALSE"},
        {DT_LONGLONG, 2, longlongs, nullptr, 5, "2147483648, 0x100000010"},
        {DT_COMPLEX, 2, complexes, nullptr, 1, "1.5,2, 3,4\n"},
        {DT_STRING, 2, texts.data(), nullptr, 1, "\"a\",\n\"b\""},
        {DT_BYTESTR, 3, bytes.data(), nullptr, 1, "\"0AFF\",\n\"01\""},
        {DT_BYTESTR, 2, endsEmpty.data(), nullptr, 1, "\"01\",\n"},
        {DT_BLOB, 2, blobs.data(), nullptr, 1, "\"hdr\", \"01\",\n\"\", \"\""},
        {DT_EXTERNALREFERENCE, 1, references.data(), nullptr, 1, ""},
        {DT_LONG, 0, nullptr, nullptr, 1, "no values"},
        {DT_LONG, 2, nullptr, nullptr, 1, "0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected);
        SeqPtr s = make(c.type, c.count, c.values, c.format, c.perLine);
        ASSERT_TRUE(s);
        EXPECT_EQ(whole(s.get()), c.expected);
        const char *text = SEQ_StrPrint(s.get());
        EXPECT_EQ(text, s->text);  // kept by the Sequence
    }
}

TEST_F(SequenceText, WholeTextSpecialCases)
{
    // No items per line: one per line, never a division by zero.
    const int32_t longs[] = {1, 2, 3};
    SeqPtr s = make(DT_LONG, 3, longs);
    ASSERT_TRUE(SEQ_SetFormat(s.get(), "%d", 0));
    // The same text as with 1 per line: breaks follow indexes 1 and 2, so the first two values
    // share a line.
    EXPECT_EQ(whole(s.get()), "1, 2, \n3\n");

    // Enumerations have no text of their own here.
    SeqPtr e = make(DT_ENUM, 1, longs);
    // Unlike SEQ_GetCurrent, which returns null for this type, the whole text carries the error
    // message itself, while the report below holds only its second line.
    EXPECT_EQ(whole(e.get()), "SEQ_StrPrint: Unknown datatype DT_ENUM.\nUnknown datatype 30.\n");
    const Reported r = last_report();
    EXPECT_EQ(r.code, AO_UNKNOWN_DATATYPE);
    EXPECT_EQ(r.parameter, "Unknown datatype 30.\n");

    // Texts pending in the string list are printed.
    const std::string texts = packed({"a", "b"});
    SeqPtr t = make(DT_STRING, 2, texts.data());
    ASSERT_TRUE(SEQ_SetElement(t.get(), 0, "z"));
    EXPECT_EQ(whole(t.get()), "\"z\",\n\"b\"");
}

// The print operation writes one trace call per value.
TEST_F(SequenceText, PrintWritesEveryElement)
{
    TraceCapture trace;
    const int32_t longs[] = {1, 2};
    const std::string texts = packed({"a", "bc"});
    const auto bytes = flat_bytes({{0x0A}, {0xFF, 0x01}});
    const IvrelComplex complexes[] = {{1.5f, 2.0f}, {3.0f, 4.0f}};
    // The last Sequence has a count of 2 but no values, and is expected to give a single "NULL"
    // call rather than one per element.
    SeqPtr sequences[] = {
        make(DT_LONG, 2, longs, "<%d>"),
        make(DT_STRING, 2, texts.data()),
        make(DT_BYTESTR, 2, bytes.data()),
        make(DT_COMPLEX, 2, complexes),
        make(DT_LONG, 2),
    };
    // The first Sequence is printed through the function pointer in its object header, the others
    // by calling SEQ_Print directly, so both ways are covered.
    const auto *header = reinterpret_cast<const ObjectHeader *>(sequences[0].get());
    EXPECT_TRUE(header->print(sequences[0].get()));
    for (size_t i = 1; i < std::size(sequences); ++i)
        EXPECT_TRUE(SEQ_Print(sequences[i].get()));
    // Byte strings are traced per byte, not per element: the two elements 0A and FF 01 give three
    // calls. The exact comparison also fixes the order and rules out extra calls.
    const std::vector<std::string> expected = {"<1>", "<2>", "a",        "bc",     "0A",
                                               "FF",  "01",  "1.5, j2 ", "3, j4 ", "NULL\n"};
    EXPECT_EQ(trace.calls(), expected);
}

}  // namespace

}  // namespace sequence_text_test
