// Printing of Generic values: the string print (default formats, the
// magnitude rule, special texts, the text capacity), the print operation on
// the trace, and the format checker and writer that both rely on.
#include "foundation/values/format_check.h"
#include "support/generic_test_support.h"
#include "ivrel_datatypes.h"
#include "ivrel_stream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace generic_print_test {

namespace {

using namespace gentest;
using namespace ivtest;

// The text belongs to the Generic and is replaced by its next print, so it is copied at once. NULL
// becomes a visible marker, since a std::string cannot be built from it.
std::string printed(Generic *g)
{
    const char *text = GEN_StrPrint(g);
    return text ? text : "<none>";
}

// The Generic is destroyed on return, which does no harm because printed hands back a copy of the
// text. The parameter outlives the Generic, so its address stays valid for the whole print.
template <typename T>
std::string printed_value(DataType type, T value, const char *format = nullptr)
{
    GenericPtr g = make(type, &value, format);
    return printed(g.get());
}

using GenericPrint = GenericTest;

// From 0.1 up to but not including 1e13 the number of decimals shrinks as the integer part grows,
// which keeps 13 digits from 1 upwards: 3.5 gets 12 decimals, 10.0 gets 11, 123456789 gets 4 and
// 9.5e12 none. Values outside this range, zero included, are written with an exponent and 6
// decimals.
TEST_F(GenericPrint, DoublesWithoutAFormatAreWrittenByMagnitude)
{
    struct Case {
        double value;
        const char *text;
    };
    const Case cases[] = {
        {3.5, "3.500000000000"},   {-3.5, "-3.500000000000"},  // the sign does not change the range
        {0.1, "0.100000000000"},                               // lower bounds are included
        {10.0, "10.00000000000"},  {999.0, "999.0000000000"}, {1.23456789e8, "123456789.0000"},
        {9.5e12, "9500000000000"}, {1e13, "1.000000e+13"},    {0.0, "0.000000e+00"},
        {1e-5, "1.000000e-05"},    {0.09, "9.000000e-02"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(printed_value(DT_DOUBLE, c.value), c.text);
    }
}

// The same scheme with 7 digits: 2.5 gets 6 decimals, 42.25 gets 5, 5000.5 gets 3 and 9999999
// none, while 1.5e7 and zero take the exponent form.
TEST_F(GenericPrint, FloatsWithoutAFormatAreWrittenByMagnitude)
{
    struct Case {
        float value;
        const char *text;
    };
    const Case cases[] = {
        {2.5f, "2.500000"},      {-42.25f, "-42.25000"},   {5000.5f, "5000.500"},
        {9999999.0f, "9999999"}, {1.5e7f, "1.500000e+07"}, {0.0f, "0.000000e+00"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(printed_value(DT_FLOAT, c.value), c.text);
    }
}

// Both infinities give the same text, so the sign is lost in print.
TEST_F(GenericPrint, SpecialFloatingValuesAndTheDecimalPoint)
{
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(printed_value(DT_DOUBLE, std::nan("")), "NAN");
    EXPECT_EQ(printed_value(DT_DOUBLE, inf), "INFINITY");
    EXPECT_EQ(printed_value(DT_DOUBLE, -inf), "INFINITY");
    EXPECT_EQ(printed_value(DT_FLOAT, std::numeric_limits<float>::quiet_NaN()), "NAN");
    EXPECT_EQ(printed_value(DT_FLOAT, -std::numeric_limits<float>::infinity()), "INFINITY");
    // An own format is used whatever the magnitude; commas become full stops.
    EXPECT_EQ(printed_value(DT_DOUBLE, 1e20, "%.1f"), "100000000000000000000.0");
    // The comma here comes from the format and not from the number, yet it is replaced too: the
    // replacement runs over the finished text.
    EXPECT_EQ(printed_value(DT_FLOAT, 0.001f, "%.3f,"), "0.001.");
}

TEST_F(GenericPrint, OtherTypesByTheirDefaultFormatOrRule)
{
    unsigned char twoBytes[] = {0x0A, 0xFF};
    unsigned char oneByte[] = {0x01};
    ByteStream bytes{2, twoBytes}, noBytes{0, nullptr};
    char header[] = "hdr";
    // A blob is written as its header, the three characters "," and then the data bytes in hex.
    // Without a header the text starts directly with the separator.
    BlobRecord blob{3, header, 1, oneByte}, headless{0, nullptr, 1, oneByte};
    const uint8_t two = 2, zero = 0, five = 5;
    const int16_t minus = -3;
    const int32_t seven = 7, big = 2000000000;
    // The low word comes first and the high word second, together one signed 64-bit number, so
    // FFFFFFFE with FFFFFFFF is -2.
    const T_LONGLONG fiveLL{5, 0}, minusTwo{0xFFFFFFFE, 0xFFFFFFFF};
    const IvrelComplex c{1.5f, 2.0f};
    const IvrelDComplex dc{-0.5, 1e10};
    struct Case {
        const char *name;
        DataType type;
        const void *value;
        const char *format;
        const char *text;
    };
    // An own format is not honoured by every type. Enum and longlong values ignore theirs, a byte
    // string applies it to each byte in turn, so "%d;" gives "10;255;", and a string without text
    // gives the empty text whatever its format says.
    const Case cases[] = {
        {"boolean 2", DT_BOOLEAN, &two, nullptr, "TRUE"},
        {"boolean 0", DT_BOOLEAN, &zero, nullptr, "FALSE"},
        {"byte", DT_BYTE, &five, nullptr, "005"},
        {"short", DT_SHORT, &minus, nullptr, "-3"},
        {"long", DT_LONG, &big, nullptr, "2000000000"},
        {"id", DT_ID, &seven, nullptr, "7"},
        {"enum ignores its format", DT_ENUM, &seven, "x%sx", "7"},
        {"longlong", DT_LONGLONG, &fiveLL, nullptr, "5"},
        {"negative longlong", DT_LONGLONG, &minusTwo, "%x %x", "-2"},
        {"byte string", DT_BYTESTR, &bytes, nullptr, "0AFF"},
        {"byte string own format", DT_BYTESTR, &bytes, "%d;", "10;255;"},
        {"empty byte string", DT_BYTESTR, &noBytes, nullptr, ""},
        {"blob", DT_BLOB, &blob, nullptr, "hdr\",\"01"},
        {"blob without header", DT_BLOB, &headless, nullptr, "\",\"01"},
        {"complex", DT_COMPLEX, &c, nullptr, "1.5,2"},
        {"dcomplex", DT_DCOMPLEX, &dc, "(%.1f %.0e)", "(-0.5 1e+10)"},
        {"string with format", DT_STRING, "x", "%s = ", "x = "},
        {"date", DT_DATE, "20240229", nullptr, "20240229"},
        {"string without text", DT_STRING, nullptr, "[%s]", ""},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        // The reset comes before the Generic is made, so an error raised while creating it would
        // fail the case too.
        ERR_Reset();
        GenericPtr g = make(k.type, k.value, k.format);
        EXPECT_EQ(printed(g.get()), k.text);
        EXPECT_FALSE(ERR_isOccured());
    }
}

TEST_F(GenericPrint, TypesWithoutATextGiveTheEmptyTextAndAReport)
{
    // Three texts in a row, each ended by a zero byte; the literal itself supplies the last one.
    const char packed[] = "d\0m\0l";
    for (DataType type : {DT_EXTERNALREFERENCE, DT_UNKNOWN, DS_LONG}) {
        SCOPED_TRACE(type);
        GenericPtr g = make(type, type == DT_EXTERNALREFERENCE ? packed : nullptr);
        // Resetting after the Generic is made ensures that the report read below comes from the
        // print.
        ERR_Reset();
        EXPECT_EQ(printed(g.get()), "");
        const Reported r = last_report();
        EXPECT_EQ(r.code, AO_UNKNOWN_DATATYPE);
        EXPECT_EQ(r.parameter, std::string("Unknown datatype ") + DataTypeToName(type) + ".\n");
    }
}

// The room depends on the type and, for strings, on the text length; what the format writes beyond
// it is cut. For "ab" it is 4 + 16 + 5 = 25 bytes, of which one is the terminator, so 24
// characters remain of the 40 requested.
TEST_F(GenericPrint, TextIsCutToItsCapacityAndReplacedByTheNextPrint)
{
    // A text of 2 characters with "%-40s": room for 2*2 + 16 + 5 bytes.
    GenericPtr g = make(DT_STRING, "ab", "%-40s");
    // The copy is needed because the print of the changed value below replaces the Generic's text.
    const std::string first = printed(g.get());
    EXPECT_EQ(first, "ab" + std::string(22, ' '));

    const int16_t s = 12345;
    GenericPtr n = make(DT_SHORT, &s, "%060d");  // 40 + 5 bytes of room
    // The format asks for 60 characters, 55 zeros and then 12345. Only 44 fit into the 45 bytes,
    // so the digits of the value are cut off entirely.
    EXPECT_EQ(printed(n.get()), std::string(44, '0'));

    // The Generic keeps one text: the next print replaces (and frees) it.
    ASSERT_TRUE(GEN_SetValue(g.get(), "xyz"));
    // The room is worked out anew for the longer text: 6 + 16 + 5 = 27 bytes leave 26 characters,
    // 3 letters and 23 blanks.
    EXPECT_EQ(printed(g.get()), "xyz" + std::string(23, ' '));
}

// Setting a value of another type keeps the old format. The print must notice that "%d" does not
// fit a string, report it and use the default format, because otherwise the text's address would
// be read as an integer.
TEST_F(GenericPrint, AFormatLeftFromAnotherTypeIsNotAppliedToTheNewValue)
{
    const int32_t v = 42;
    GenericPtr g = make(DT_LONG, &v, "%d");
    ValueStruct text{DT_STRING, 1, const_cast<char *>("now a text")};
    ASSERT_TRUE(GEN_SetValueStruct(g.get(), &text));
    // This secures the starting point: if the format had been dropped with the old value, the rest
    // would prove nothing.
    ASSERT_STREQ(GEN_GetFormat(g.get()), "%d");
    ERR_Reset();
    EXPECT_EQ(printed(g.get()), "now a text");
    const Reported r = last_report();
    EXPECT_EQ(r.code, AO_WRONG_ARGUMENTS);
    EXPECT_EQ(r.parameter, "Format \"%d\" does not fit datatype DT_STRING");
}

// A format fits when its conversions match the values of the type in number and kind: one for most
// types, two for longlong and the complex types. Conversions that would take or write something
// else, such as %n, a star for width or precision, or a numbered argument, are refused for all
// types tried. Widths up to 9999 pass and 10000 does not.
TEST(FormatCheck, FormatsAreMatchedToTheValuesOfADataType)
{
    struct Case {
        const char *format;
        DataType type;
        bool fits;
    };
    const Case cases[] = {
        {"%s", DT_STRING, true},
        {"name: %-20.5s|", DT_DATE, true},
        {"%d", DT_STRING, false},
        {"%ls", DT_STRING, false},
        {"%d", DT_LONG, true},
        {"%+05ld", DT_LONG, true},
        {"%hhx", DT_BYTE, true},
        {"%c", DT_SHORT, true},
        {"%lc", DT_SHORT, false},
        {"%llu%%", DT_ID, true},
        {"%f", DT_LONG, false},
        {"%p", DT_LONG, false},
        {"%n", DT_LONG, false},
        {"%d%n", DT_LONG, false},
        {"%*d", DT_LONG, false},
        {"%.*d", DT_LONG, false},
        {"%1$d", DT_LONG, false},
        {"%m", DT_LONG, false},
        {"%d %d", DT_LONG, false},
        {"no conversion", DT_LONG, false},
        {"%", DT_LONG, false},
        {"%10000d", DT_LONG, false},
        {"%9999d", DT_LONG, true},
        {"%------d", DT_LONG, false},
        {"%Lf", DT_DOUBLE, true},
        {"%le", DT_FLOAT, true},
        {"%Ld", DT_LONG, false},
        {"%x.%08x", DT_LONGLONG, true},
        {"%x", DT_LONGLONG, false},
        {"%g %g", DT_COMPLEX, true},
        {"%g %d", DT_DCOMPLEX, false},
        {"%02X", DT_BLOB, true},
        // Types never printed with their own format take any well-formed one.
        {"anything %d %s", DT_BOOLEAN, true},
        {"%n", DT_ENUM, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.format) + " / " + DataTypeToName(c.type));
        EXPECT_EQ(ivrel::format_fits_type(c.format, c.type), c.fits);
    }
    EXPECT_FALSE(ivrel::format_fits_type(nullptr, DT_LONG));
    // This ties the default formats to the checker: whoever changes a default has to keep it
    // acceptable for its own type.
    for (DataType type = DT_UNKNOWN; type <= DT_DCOMPLEX; ++type) {
        SCOPED_TRACE(type);
        EXPECT_TRUE(ivrel::format_fits_type(ivrel::default_format(type), type));
    }
    EXPECT_STREQ(ivrel::default_format(DS_STRING), "<Unknown datatype>");
    EXPECT_STREQ(ivrel::default_format(-1), "<Unknown datatype>");
}

TEST(FormatCheck, WriterPassesEachValueAsItsConversionExpectsAndCuts)
{
    using ivrel::FormatValue;
    // Each value is narrowed or widened to what the length modifier announces: -1 under %hx
    // becomes the 16-bit ffff, while %llx keeps all digits of a number wider than 32 bits.
    EXPECT_EQ(ivrel::format_text("%ld|%hx|%llx|%u",
                                 {FormatValue::integer(-5), FormatValue::integer(-1),
                                  FormatValue::integer(0x123456789LL), FormatValue::integer(4294967295LL)}),
              "-5|ffff|123456789|4294967295");
    // %Lf reads a long double, so the stored value has to be converted before it is passed on; %%
    // uses up no value.
    EXPECT_EQ(ivrel::format_text("%Lf%%", {FormatValue::real(0.5)}), "0.500000%");
    EXPECT_EQ(ivrel::format_text("<%s>", {FormatValue::text(nullptr)}), "<>");
    // A value of another kind, or a missing one, writes nothing.
    EXPECT_EQ(ivrel::format_text("[%d][%s]", {FormatValue::text("t")}), "[][]");

    // Eight bytes hold seven characters and the terminator. "abc" and "00042" together need eight,
    // so the last digit is dropped.
    char buffer[8];
    ivrel::BoundedText text(buffer, sizeof buffer);
    text.append("abc");
    text.append_format("%05d", {FormatValue::integer(42)});
    EXPECT_STREQ(buffer, "abc0004");
    EXPECT_EQ(text.length(), 7u);
    // needed counts the characters of the uncut text, 3 + 5, without the terminator. Comparing it
    // with length shows that something was cut.
    EXPECT_EQ(text.needed(), 8u);
    // Once the buffer is full, further text must leave the content and its terminator as they are.
    text.append("more");
    EXPECT_STREQ(buffer, "abc0004");
}

// The print operation writes one trace call per value; each call starts with
// the trace's own header and carries no line end of its own.
class GenericTrace : public GenericTest {
protected:
    // As a member the capture exists before the test body runs, so it sees every trace call made
    // there.
    TraceCapture trace_;
};

TEST_F(GenericTrace, PrintWritesEachValueToTheTrace)
{
    unsigned char data[] = {0x0A, 0xFF};
    ByteStream bytes{2, data};
    BlobRecord blob{0, nullptr, 1, data};
    const T_LONGLONG ll{0x10, 0x1};
    const IvrelComplex c{1.5f, 2.0f};
    const double d = 0.5;
    const uint8_t flag = 1;
    GenericPtr generics[] = {
        make(DT_STRING, "text", "<%s>"), make(DT_STRING),      make(DT_DOUBLE, &d),           make(DT_LONGLONG, &ll),
        make(DT_BYTESTR, &bytes),        make(DT_BLOB, &blob), make(DT_COMPLEX, &c, "%f|%f"), make(DT_BOOLEAN, &flag),
    };
    for (const GenericPtr &g : generics)
        EXPECT_TRUE(GEN_Print(g.get()));
    // Eight Generics give ten calls, because a byte string makes one call per byte and a blob one
    // for its header and one for its data byte. A missing text or header is traced as "<NULL> ".
    // The string follows its own format, but the complex value ignores "%f|%f".
    const std::vector<std::string> expected = {"<text>", "<NULL> ", "0.5", "0x100000010", "0A",
                                               "FF",     "<NULL> ", "0A",  "1.5, j2 ",    "TRUE"};
    EXPECT_EQ(trace_.calls(), expected);
}

TEST_F(GenericTrace, PrintOfAnUnknownTypeReportsAndTracesTheCode)
{
    const char packed[] = "a\0b\0c";
    GenericPtr g = make(DT_EXTERNALREFERENCE, packed);
    ERR_Reset();
    // The print returns TRUE even for a type it cannot print, so only the error state and the
    // trace reveal the problem.
    EXPECT_TRUE(GEN_Print(g.get()));
    const Reported r = last_report();
    EXPECT_EQ(r.code, AO_UNKNOWN_DATATYPE);
    EXPECT_EQ(r.parameter, "Unknown datatype DT_EXTERNALREFERENCE.\n");
    const std::vector<std::string> texts = trace_.calls();
    ASSERT_FALSE(texts.empty());
    // The trace names the type by its number, while the error parameter above uses its name. Only
    // the last call is compared, so calls before it do not matter.
    EXPECT_EQ(texts.back(), "GEN_Print: Unknown datatype 28.\n");
}

}  // namespace

}  // namespace generic_print_test
