// The print operations of TS_Union, TS_UnionSeq, TS_Value and TS_ValueSeq: what they write to the
// trace, how far, and what they report.
#include "ivrel_datatypes.h"
#include "ivrel_error.h"
#include "ivrel_object.h"
#include "support/test_support.h"
#include "varnek_ts_union.h"
#include "varnek_ts_union_seq.h"
#include "varnek_ts_value.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace ts_print_test {

namespace {

using ivtest::Reported;

// The trace of one print, without its first line (the record's address).
template <typename Print>
std::string printed(Print print)
{
    // The address differs from run to run, so the first line is cut off before texts are compared.
    // A trace of one line gives an empty string: callers below use "" to mean that nothing
    // followed the address.
    const std::string text = ivtest::trace_text(print);
    const size_t end = text.find('\n');
    return end == std::string::npos ? text : text.substr(end + 1);
}

// The search goes on behind the piece just found, so overlapping matches count once. The piece
// must not be empty: the search would then find the same place again without end.
size_t count_of(const std::string &text, const std::string &piece)
{
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size()))
        ++n;
    return n;
}

TEST(TS_Print, SingleValuesPrintTheirHeadLine)
{
    // One union serves several setters in turn, so the prints also show that a new value brings
    // its own type name to the head line.
    TS_Union *u = TS_Union_Create();
    TS_Union_SetLong(u, -5);
    EXPECT_EQ(printed([&] { EXPECT_TRUE(TS_Union_Print(u)); }), "\t\t\t[DT_LONG]     -5\n\n");
    TS_Union_SetBoolean(u, 1);
    EXPECT_EQ(printed([&] { TS_Union_Print(u); }), "\t\t\t[DT_BOOLEAN]  true\n\n");
    // The low word comes first in the initializer and the high word first in the trace: {7, 2} has
    // low 7 and high 2 and prints as 2.7.
    const T_LONGLONG id{7, 2};
    TS_Union_SetLongLong(u, &id);
    EXPECT_EQ(printed([&] { TS_Union_Print(u); }), "\t\t\t[DT_LONGLONG] 2.7\n\n");
    unsigned char bytes[] = {1, 2};
    // For a byte string the trace holds just the type name and a fixed note. Neither the length 2
    // nor the two bytes appear in it.
    const ByteStream stream{2, bytes};
    TS_Union_SetBytestr(u, &stream);
    EXPECT_EQ(printed([&] { TS_Union_Print(u); }), "\t\t\t[DT_BYTESTR]   not yet implemented!\n\n");
    TS_Union_Delete(u);

    // The union itself is printed by its header's print operation too.
    TS_Union *text = TS_Union_CreateComplete(DT_STRING, 2, const_cast<char *>("two"));
    // Clearing here makes sure the code read two lines below comes from the print and not from
    // creating the union. A DT_STRING of length 2 prints its head with a blank text and leaves
    // AO_WRONG_LENGTH.
    ERR_Reset();
    EXPECT_EQ(printed([&] { text->header.print(text); }), "\t\t\t[DT_STRING]   \n\n");
    EXPECT_EQ(ERR_GetLast(), AO_WRONG_LENGTH);
    TS_Union_Delete(text);
}

TEST(TS_Print, SequencesPrintABodyOfSixteenValuesALine)
{
    TS_Union *u = TS_Union_Create();
    // Seventeen is one more than a full line holds, the smallest count that shows the line break.
    auto *longs = static_cast<int32_t *>(std::malloc(17 * sizeof(int32_t)));
    for (int i = 0; i < 17; ++i)
        longs[i] = i;
    TS_Union_SetLongSeq(u, 17, longs);
    // A value is followed by a comma and a blank even at the end of a line. So 0 to 15 stand on
    // the first line, the break follows "15, ", and 16 stands alone on the second.
    std::string expected = "\t\t\t[DS_LONG] Length 17, values: \n0, ";
    for (int i = 1; i < 16; ++i)
        expected += std::to_string(i) + ", ";
    expected += "\n16, \n";
    EXPECT_EQ(printed([&] { TS_Union_Print(u); }), expected);

    // A zero prints as "0.000000e+00, ", 14 characters, so the full body would take 280000. The
    // print stops early and writes a line of dots instead; the test asks for that line and for
    // fewer than 20000 values, and leaves the exact limit open.
    auto *many = static_cast<double *>(std::calloc(20000, sizeof(double)));
    TS_Union_SetDoubleSeq(u, 20000, many);
    const std::string body = printed([&] { TS_Union_Print(u); });
    EXPECT_NE(body.find("\n.......\n"), std::string::npos);
    EXPECT_LT(count_of(body, "e+00, "), 20000u);

    // With no array behind it the head still shows the stored length, and NULL takes the place of
    // the body. The length alone must not lead the print to read values.
    TS_Union_SetStringSeq(u, 2, nullptr);
    EXPECT_EQ(printed([&] { TS_Union_Print(u); }), "\t\t\t[DS_STRING] Length 2, values: NULL\n\n");
    TS_Union *ref = TS_Union_CreateComplete(DT_EXTERNALREFERENCE, 1, nullptr);
    // The length is written straight into the record, so the head shows 1 although the union was
    // created without a value.
    ref->length = 1;
    EXPECT_EQ(printed([&] { TS_Union_Print(ref); }), "\t\t\t[DT_EXTERNALREFERENCE] Length 1, values: NULL\n\n");
    TS_Union_Delete(ref);
    TS_Union_Delete(u);
}

// Every data type prints its own head line and body.
TEST(TS_Print, EveryDataTypePrintsItsHeadAndBody)
{
    int16_t shortValue = -3;
    int32_t enumValue = 4;
    uint8_t byteValue = 200;
    float floatValue = 1.5f;
    double doubleValue = -2.5;
    T_COMPLEX complexValue{1, -2};
    T_DCOMPLEX dcomplexValue{3, 4};
    unsigned char raw[] = {0x0a, 0xff};
    // The fields are the header's length, the header, the value's length and the value. The bytes
    // print as two hexadecimal digits, so 0x0a comes out as "0a".
    BlobRecord blob{2, const_cast<char *>("hd"), 2, raw};
    uint8_t booleans[] = {1, 0};
    uint8_t bytes[] = {0, 255};
    int16_t shorts[] = {-1, 2};
    int32_t enums[] = {3};
    float floats[] = {0.5f};
    T_COMPLEX complexes[] = {{1, 2}};
    T_DCOMPLEX dcomplexes[] = {{3, -4}};
    // Two texts lie end to end, each closed by its own zero byte: "a", then "bc". The length 2 in
    // the table counts texts, not characters.
    char texts[] = "a\0bc";
    char dates[] = "2026";
    T_LONGLONG longlongs[11];
    std::string longlongBody;
    // The low word is k and the high word 1, so the items read 1.0 to 1.10. The break comes after
    // k = 9, the tenth item, which leaves 1.10 alone on a second line.
    for (uint32_t k = 0; k < 11; ++k) {
        longlongs[k] = T_LONGLONG{k, 1};
        longlongBody += "1." + std::to_string(k) + ", " + (k == 9 ? "\n" : "");
    }
    // A reference is three texts in a row: description, mime type and location. One reference
    // therefore takes three zero-terminated texts, and the two in the next array take six.
    char reference[] = "d\0m\0l";
    char references[] = "d0\0m0\0l0\0d1\0m1\0l1";
    int32_t ids[] = {5};
    // The expected texts are compared character by character, so spelling, blanks at a line's end
    // and the number of newlines all count. A change to the print's wording has to be made here
    // too.
    struct Case {
        int32_t type;
        int32_t length;
        void *value;
        const char *printed;  // after the union's address line
    } const cases[] = {
        {DT_DATE, 1, dates, "\t\t\t[DT_DATE]     2026\n\n"},
        {DT_SHORT, 1, &shortValue, "\t\t\t[DT_SHORT]    -3\n\n"},
        {DT_ENUM, 1, &enumValue, "\t\t\t[DT_ENUM]     4\n\n"},
        {DT_BYTE, 1, &byteValue, "\t\t\t[DT_BYTE]     200\n\n"},
        {DT_FLOAT, 1, &floatValue, "\t\t\t[DT_FLOAT]    1.500000e+00\n\n"},
        {DT_DOUBLE, 1, &doubleValue, "\t\t\t[DT_DOUBLE]   -2.500000e+00\n\n"},
        {DT_COMPLEX, 1, &complexValue, "\t\t\t[DT_COMPLEX] 1.000000e+00, -2.000000e+00\n\n"},
        {DT_DCOMPLEX, 1, &dcomplexValue, "\t\t\t[DT_DCOMPLEX] 3.000000e+00, 4.000000e+00\n\n"},
        {DT_BLOB, 1, &blob, "\t\t\t[DT_BLOB] header hd,\nvalues (length=2): \n0a, ff, \n"},
        {DS_BOOLEAN, 2, booleans, "\t\t\t[DS_BOOLEAN] Length 2, values: \ntrue, false, \n"},
        {DS_BYTE, 2, bytes, "\t\t\t[DS_BYTE] Length 2, values: \n0, 255, \n"},
        {DS_SHORT, 2, shorts, "\t\t\t[DS_SHORT] Length 2, values: \n-1, 2, \n"},
        {DS_ENUM, 1, enums, "\t\t\t[DS_ENUM] Length 1, values: \n3, \n"},
        {DS_FLOAT, 1, floats, "\t\t\t[DS_FLOAT] Length 1, values: \n5.000000e-01, \n"},
        {DS_COMPLEX, 1, complexes, "\t\t\t[DS_COMPLEX] Length 1, values: \n1.000000e+00, 2.000000e+00, \n"},
        {DS_DCOMPLEX, 1, dcomplexes, "\t\t\t[DS_DCOMPLEX] Length 1, values: \n3.000000e+00, -4.000000e+00, \n"},
        {DS_STRING, 2, texts, "\t\t\t[DS_STRING] Length 2, values: a\nbc\n\n"},
        {DS_DATE, 1, dates, "\t\t\t[DS_DATE] Length 1, values: 2026\n\n"},
        {DS_LONGLONG, 0, nullptr, "\t\t\t[DS_LONGLONG]\n NULL\n"},
        {DT_EXTERNALREFERENCE, 1, reference,
         "\t\t\t[DT_EXTERNALREFERENCE] Length 1, values: Description: d\nmimeType: m\nlocaltion: l\n\n"},
        {DS_EXTERNALREFERENCE, 2, references,
         "\t\t\t[DS_EXTERNALREFERENCE] Length 2, values: Description: d0\nmimeType: m0\nlocaltion: l0\n"
         "Description: d1\nmimeType: m1\nlocaltion: l1\n\n"},
        {DT_UNKNOWN, 0, nullptr, "\t\t\t[DT_UNKNOWN]   not yet implemented!\n\n"},
        {DT_ID, 1, ids, "\t\t\t[DT_ID]   not yet implemented!\n\n"},
        {DS_ID, 1, ids, "\t\t\t[DS_ID]   not yet implemented!\n\n"},
        {DS_BYTESTR, 0, nullptr, "\t\t\t[DS_BYTESTR]   not yet implemented!\n\n"},
    };
    for (const Case &c : cases) {
        // Names the data type in a failure message, since the rows share the same checks.
        SCOPED_TRACE(DataTypeToName(c.type));
        TS_Union *u = TS_Union_CreateComplete(c.type, c.length, c.value);
        // A fatal check: without a union the prints below would run on a null pointer, so the test
        // ends here.
        ASSERT_NE(u, nullptr);
        ERR_Reset();
        EXPECT_EQ(printed([&] { EXPECT_TRUE(TS_Union_Print(u)); }), c.printed);
        // Types that print just the "not yet implemented!" note pass here too: their print returns
        // TRUE and reports no error.
        EXPECT_FALSE(ERR_isOccured()) << ERR_GetLast();
        TS_Union_Delete(u);
    }

    // Ten DS_LONGLONG values a line, high word first, no length in the head.
    TS_Union *u = TS_Union_CreateComplete(DS_LONGLONG, 11, longlongs);
    EXPECT_EQ(printed([&] { TS_Union_Print(u); }), "\t\t\t[DS_LONGLONG]\n " + longlongBody + "\n");
    TS_Union_Delete(u);
}

// Every element type of a column prints its own items.
TEST(TS_Print, EveryElementTypeOfAColumnPrintsItsItems)
{
    int16_t shorts[] = {1, -2};
    int32_t enums[] = {3};
    uint8_t bytes[] = {255};
    uint8_t booleans[] = {1, 0};
    T_LONGLONG longlongs[] = {{7, 2}};
    float floats[] = {1.5f};
    double doubles[] = {-0.25};
    T_COMPLEX complexes[] = {{1, 2}, {3, 4}};
    T_DCOMPLEX dcomplexes[] = {{5, 6}};
    // The literal is split because an octal escape takes up to three digits. Written as one,
    // "\02027" would begin with the single character \020 and the second date would be lost.
    char dates[] =
        "2026\0"
        "2027";
    char references[] = "d\0m\0l";
    // The value pointer may be null although the length says 4, as the item shows just the header
    // and the length and does not read the bytes.
    BlobRecord first{1, const_cast<char *>("h"), 4, nullptr};
    // A blob column is an array of pointers to records, unlike the number columns, which hold
    // their values in place. A null entry prints as an empty header with length 0.
    BlobRecord *blobs[] = {&first, nullptr};
    unsigned char byteStrings[16] = {};
    struct Case {
        int32_t type;
        int32_t count;
        void *values;
        const char *printed;  // after the sequence's address line
    } const cases[] = {
        {DT_SHORT, 2, shorts, "[DT_SHORT] length 2\n0: 1, -2, \n"},
        {DT_ENUM, 1, enums, "[DT_ENUM] length 1\n0: 3, \n"},
        {DT_BYTE, 1, bytes, "[DT_BYTE] length 1\n0: 255, \n"},
        {DT_BOOLEAN, 2, booleans, "[DT_BOOLEAN] length 2\n0: true, false, \n"},
        {DT_LONGLONG, 1, longlongs, "[DT_LONGLONG] length 1\n0: 2.7, \n"},
        {DT_FLOAT, 1, floats, "[DT_FLOAT] length 1\n0: 1.500000e+00, \n"},
        {DT_DOUBLE, 1, doubles, "[DT_DOUBLE] length 1\n0: -2.500000e-01, \n"},
        {DT_COMPLEX, 2, complexes, "[DT_COMPLEX] length 2\n0: 1.000000e+00, 2.000000e+003.000000e+00, 4.000000e+00\n"},
        {DT_DCOMPLEX, 1, dcomplexes, "[DT_DCOMPLEX] length 1\n0: 5.000000e+00, 6.000000e+00\n"},
        {DT_DATE, 2, dates, "[DT_DATE] length 2\n0: 2026, 2027, \n"},
        {DT_EXTERNALREFERENCE, 1, references, "[DT_EXTERNALREFERENCE] length 1\n0: d, m, l, \n"},
        {DT_BLOB, 2, blobs, "[DT_BLOB] length 2\n0: hdr=h; valLen=4, hdr=; valLen=0, \n"},
        {DT_BYTESTR, 2, byteStrings, "[DT_BYTESTR]   not yet implemented!\nlength 2\n0: \n"},
    };
    // Below level 10 a column prints its address line alone, so without this object the expected
    // items would be absent.
    ivtest::DebugLevel level(10);
    for (const Case &c : cases) {
        SCOPED_TRACE(DataTypeToName(c.type));
        TS_UnionSeq *seq = TS_UnionSeq_Create();
        ASSERT_NE(seq, nullptr);
        // The values borrowed as the Java binding lays them out.
        seq->dataType = c.type;
        // These assignments go past the setters, so no type is refused and no value copied. That
        // lets the table cover types such as DT_ENUM, for which TS_UnionSeq_CreateArray makes no
        // array.
        seq->count = c.count;
        seq->values = c.values;
        ERR_Reset();
        EXPECT_EQ(printed([&] { EXPECT_TRUE(TS_UnionSeq_Print(seq)); }), c.printed);
        EXPECT_FALSE(ERR_isOccured()) << ERR_GetLast();
        // The arrays belong to the test's stack. Taking them out of the record before the delete
        // keeps the release away from them.
        seq->values = nullptr;
        seq->count = 0;
        TS_UnionSeq_Delete(seq);
    }
}

TEST(TS_Print, MissingAndWrongRecordsAreTracedAndReportedAboveLevelTwenty)
{
    ERR_Reset();
    // A null record is traced and refused with FALSE, but at the default level it leaves no error
    // behind. The whole trace is compared here, as there is no address line to cut off.
    EXPECT_EQ(ivtest::trace_text([] { EXPECT_FALSE(TS_Union_Print(nullptr)); }), "No structure, expect TS_Union.\n");
    EXPECT_FALSE(ERR_isOccured());
    TS_Union *u = TS_Union_Create();
    // The cast hands over a record of another kind. The print can tell because both kinds start
    // with the same header, whose type number, 10000 for a TS_Union, ends up in the message.
    EXPECT_EQ(ivtest::trace_text([&] { EXPECT_FALSE(TS_UnionSeq_Print(reinterpret_cast<TS_UnionSeq *>(u))); }),
              "Wrong structure type expected: TS_UnionSeq, input: 10000.\n");
    {
        // The same call now also reports the error. The report carries the code and the two type
        // names, without the opening words of the traced line.
        ivtest::DebugLevel level(21);
        ivtest::trace_text([&] { TS_UnionSeq_Print(reinterpret_cast<TS_UnionSeq *>(u)); });
        EXPECT_EQ(ivtest::last_report(), (Reported{AO_WRONG_STRUCTURE, "expected: TS_UnionSeq, input: 10000"}));
    }
    TS_Union_Delete(u);
}

TEST(TS_Print, ColumnsPrintTwentyValuesANumberedLineAboveLevelNine)
{
    // With 20 values a line, 45 values give two full lines and a rest of five, so breaks are due
    // before 20 and before 40.
    int32_t values[45];
    for (int i = 0; i < 45; ++i)
        values[i] = i;
    TS_UnionSeq *seq = TS_UnionSeq_Create();
    TS_UnionSeq_SetLong(seq, 45, values);
    // At the default level the print succeeds but writes nothing after the address line.
    EXPECT_EQ(printed([&] { EXPECT_TRUE(TS_UnionSeq_Print(seq)); }), "");
    {
        ivtest::DebugLevel level(10);
        const std::string text = printed([&] { TS_UnionSeq_Print(seq); });
        // The first line is numbered with a plain "0: ", while later ones carry the index of their
        // first value in four digits, such as "0020: ".
        EXPECT_EQ(text.substr(0, 24), "[DT_LONG] length 45\n0: 0");
        EXPECT_NE(text.find("19, \n0020: 20, "), std::string::npos) << text;
        EXPECT_NE(text.find("39, \n0040: 40, "), std::string::npos) << text;
        EXPECT_EQ(text.substr(text.size() - 5), "44, \n");

        // Texts held only in the list form are not printed.
        TS_UnionSeq *texts = TS_UnionSeq_Create();
        // The type has to come before the array: TS_UnionSeq_CreateArray refuses a sequence whose
        // type is still DT_UNKNOWN.
        TS_UnionSeq_SetDataType(texts, DT_STRING);
        TS_UnionSeq_CreateArray(texts, 2);
        TS_UnionSeq_SetArrayElement(texts, 0, "a");
        ERR_Reset();
        EXPECT_EQ(printed([&] { TS_UnionSeq_Print(texts); }), "[DT_STRING] length 2\n0: \n");
        EXPECT_EQ(ivtest::last_report(),
                  (Reported{AO_IMPLEMENTATION_PROBLEM, "TS_UnionSeq_Print length 2 with NULL-Pointer for value"}));
        // Printing must not change the record. The list is still there and no packed array was
        // made on the way.
        EXPECT_NE(texts->list, nullptr);
        EXPECT_EQ(texts->values, nullptr);
        // Packs the list into the value array, which the print can read. Element 1 was never set
        // and becomes an empty text, hence the ", , " in the line below.
        TS_UnionSeq_MakeValue(texts);
        EXPECT_EQ(printed([&] { TS_UnionSeq_Print(texts); }), "[DT_STRING] length 2\n0: a, , \n");
        TS_UnionSeq_Delete(texts);
    }
    TS_UnionSeq_Delete(seq);
}

TEST(TS_Print, AValuePrintsItsFlagAndItsUnionAboveLevelNine)
{
    const int32_t seven = 7;
    TS_Value *value = TS_Value_CreateComplete(DT_LONG, 1, &seven, 15);
    const std::string address = ivtest::trace_text([&] { EXPECT_TRUE(TS_Value_Print(value)); });
    EXPECT_EQ(address.substr(0, 10), "TS_Value (");
    // At the default level neither the flag nor the union follows the address line.
    EXPECT_EQ(printed([&] { TS_Value_Print(value); }), "");
    {
        ivtest::DebugLevel level(10);
        const std::string text = printed([&] { value->header.print(value); });
        EXPECT_EQ(text.substr(0, 9), "\tFlag 15\n");
        // The union's print writes its own address line between the flag and this text, so the
        // test searches for the value instead of comparing the whole trace.
        EXPECT_NE(text.find("\t\t\t[DT_LONG]     7\n"), std::string::npos) << text;

        // Flag 0: no value to print, the union is left out.
        TS_Value_SetFlag(value, 0);
        EXPECT_EQ(printed([&] { TS_Value_Print(value); }), "\tFlag 0\n\tValue = UNDEFINED, flag not available\n");
    }
    TS_Value_Delete(value);
}

TEST(TS_Print, AValueSequencePrintsItsColumnAndFlagsAboveLevelNine)
{
    int32_t values[] = {4, 5};
    TS_UnionSeq *column = TS_UnionSeq_Create();
    TS_UnionSeq_SetLong(column, 2, values);
    TS_ValueSeq *seq = TS_ValueSeq_Create();
    TS_ValueSeq_SetUnion(seq, column);
    // The column is released before the first print, so the prints below work only if the value
    // sequence keeps its own hold on the data.
    TS_UnionSeq_Delete(column);
    {
        ivtest::DebugLevel level(9);
        const std::string text = ivtest::trace_text([&] { EXPECT_TRUE(TS_ValueSeq_Print(seq)); });
        EXPECT_EQ(text.substr(0, 13), "TS_ValueSeq: ");
        // One newline means that level 9 still stops after the address line. Together with level
        // 10 below it fixes the limit from both sides.
        EXPECT_EQ(count_of(text, "\n"), 1u) << text;
    }
    ivtest::DebugLevel level(10);
    std::string text = printed([&] { seq->header.print(seq); });
    EXPECT_NE(text.find("[DT_LONG] length 2\n0: 4, 5, \n"), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.size() - 19), "There are no flags\n");

    ShortStream *flags = ShortStreamCreate(2);
    flags->stream[0] = 15;
    // Once flags are present, the note about missing flags gives way to the printed stream.
    TS_ValueSeq_SetFlags(seq, flags);
    text = printed([&] { TS_ValueSeq_Print(seq); });
    EXPECT_EQ(text.find("There are no flags"), std::string::npos) << text;
    EXPECT_NE(text.find("ShortStream"), std::string::npos) << text;
    TS_ValueSeq_Delete(seq);
}

TEST(TS_Print, MissingAndWrongValuesAreTraced)
{
    ERR_Reset();
    EXPECT_EQ(ivtest::trace_text([] { EXPECT_FALSE(TS_Value_Print(nullptr)); }), "No structure, expect TS_Value.\n");
    EXPECT_EQ(ivtest::trace_text([] { EXPECT_FALSE(TS_ValueSeq_Print(nullptr)); }),
              "No structure, expect TS_ValueSeq.\n");
    EXPECT_FALSE(ERR_isOccured());
    TS_Value *value = TS_Value_Create();
    EXPECT_EQ(ivtest::trace_text([&] { EXPECT_FALSE(TS_ValueSeq_Print(reinterpret_cast<TS_ValueSeq *>(value))); }),
              "Wrong structure type expected: TS_ValueSeq, input: 10002.\n");
    // Both wrong calls were traced, yet the error state is still clear, because the level is not
    // above twenty.
    EXPECT_FALSE(ERR_isOccured());
    {
        ivtest::DebugLevel level(21);
        // The returned trace is dropped on purpose; what counts here is the report. For a null
        // record it holds just the name of the expected type.
        ivtest::trace_text([&] { TS_ValueSeq_Print(nullptr); });
        EXPECT_EQ(ivtest::last_report(), (Reported{AO_NO_STRUCTURE, "TS_ValueSeq"}));
        TS_Union *u = TS_Union_Create();
        ivtest::trace_text([&] { TS_Value_Print(reinterpret_cast<TS_Value *>(u)); });
        EXPECT_EQ(ivtest::last_report(), (Reported{AO_WRONG_STRUCTURE, "expected: TS_Value, input: 10000"}));
        TS_Union_Delete(u);
    }
    TS_Value_Delete(value);
}

}  // namespace

}  // namespace ts_print_test
