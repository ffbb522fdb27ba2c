// Printing of Generic values: the string print, whose text the Generic keeps,
// and the print operation, which writes the value to the trace.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "foundation/values/format_check.h"
#include "foundation/values/generic_record.h"
#include "objects/object_check.h"
#include "objects/report.h"
#include "ivrel_error.h"
#include "ivrel_generic.h"
#include "ivrel_identifier.h"
#include "ivrel_trace.h"

namespace {

using ivrel::FormatValue;

// Fixed-point formats by magnitude for floating-point values without a
// format of their own: each row holds the values from the previous bound (0.1
// for the first) up to, not including, its own.
struct MagnitudeRow {
    // An exclusive upper bound. The rows must stay in ascending order, because the search takes
    // the first one whose bound lies above the value.
    double below;
    const char *floatFormat;
    const char *doubleFormat;
};

// Each step up in magnitude gives up one decimal, so the number of significant digits stays level
// from 1 upwards. A float of 250.5 falls in the row 1e3 and prints with "%7.4f" as 250.5000.
// Floats change to exponent form from 1e7, doubles after the last row.
const MagnitudeRow kMagnitudes[] = {
    {1e1, "%7.6f", "%13.12f"}, {1e2, "%7.5f", "%13.11f"}, {1e3, "%7.4f", "%13.10f"}, {1e4, "%7.3f", "%13.9f"},
    {1e5, "%7.2f", "%13.8f"},  {1e6, "%7.1f", "%13.7f"},  {1e7, "%7.0f", "%13.6f"},  {1e8, "%e", "%13.5f"},
    {1e9, "%e", "%13.4f"},     {1e10, "%e", "%13.3f"},    {1e11, "%e", "%13.2f"},    {1e12, "%e", "%13.1f"},
    {1e13, "%e", "%13.0f"},
};

// The sign plays no part in the choice. Zero, values below 0.1 in magnitude and values from 1e13
// upwards end at the exponent format.
const char *format_by_magnitude(double value, bool isDouble)
{
    const double x = std::fabs(value);
    if (x >= 0.1)  // false for a NaN
        for (const MagnitudeRow &row : kMagnitudes)
            if (x < row.below)
                return isDouble ? row.doubleFormat : row.floatFormat;
    return "%e";
}

// The Generic's own format when it fits the data type; else (reported when
// there is one) the default format of the type.
const char *chosen_format(const Generic *generic, bool &own)
{
    // Tells the caller whether the format came from the Generic; GEN_StrPrint replaces only a
    // default by one chosen by magnitude.
    own = false;
    if (generic->format) {
        if (ivrel::format_fits_type(generic->format, generic->dataType)) {
            own = true;
            return generic->format;
        }
        ivrel::report_bad_format(generic->format, generic->dataType, __FILE__, __LINE__);
    }
    return ivrel::default_format(generic->dataType);
}

// Source and line are passed in so that the report names the place of the caller and not this
// helper.
void report_unknown_type(DataType type, const char *source, int line)
{
    char name[16];
    char text[96];
    std::snprintf(text, sizeof text, "Unknown datatype %s.\n", ivrel::type_name(type, name));
    ivrel::report(AO_UNKNOWN_DATATYPE, source, line, text);
}

// Room of the string print's text before the format's length is added.
size_t text_base(const Generic *generic, size_t formatLength)
{
    const ivrel::GenericCell &cell = generic->cell;
    // An estimate, not a guarantee: a format with a large width can ask for more, and BoundedText
    // then cuts the text instead of running over the buffer.
    switch (generic->dataType) {
    case DT_STRING:
    // For the text "abc" and the format "%s" this gives 22, and the caller adds 2 for the format,
    // 24 in all.
    case DT_DATE: return cell.text ? 2 * std::strlen(cell.text) + 16 : 8;
    case DT_SHORT:
    case DT_BYTE:
    case DT_LONG:
    case DT_ID:
    case DT_ENUM: return 40;
    case DT_FLOAT: return 50;
    case DT_DOUBLE: return 100;
    // Allows for the literal text of the format being repeated with every byte. Four bytes with
    // "%2.2X" reserve 8 * 4 = 32, plus 5 for the format, while the output takes 8. The cast makes
    // the multiplication run in size_t.
    case DT_BYTESTR: return cell.bytes.length > 0 ? (formatLength + 3) * static_cast<size_t>(cell.bytes.length) : 8;
    case DT_BLOB:
        return 8 + static_cast<size_t>(cell.blob.headerLength > 0 ? cell.blob.headerLength : 0) +
               (cell.blob.valueLength > 0 ? (formatLength + 3) * static_cast<size_t>(cell.blob.valueLength) : 0);
    default: return 64;
    }
}

// Each byte with the format, in order.
void append_bytes(ivrel::BoundedText &text, const char *format, const unsigned char *bytes, int32_t count)
{
    // A null pointer or a count of zero or less appends nothing. The format is applied afresh to
    // each byte, so its literal text repeats too.
    for (int32_t i = 0; bytes && i < count; ++i)
        text.append_format(format, {FormatValue::integer(bytes[i])});
}

// NaN and infinities get fixed words, because the spelling printf gives them does not depend on
// the precision and would ignore the chosen format's layout.
void append_real(ivrel::BoundedText &text, const char *format, double value)
{
    if (std::isnan(value))
        text.append("NAN");
    else if (std::isinf(value))
        text.append("INFINITY");
    else
        text.append_format(format, {FormatValue::real(value)});
}

// The line is passed as an argument to "%s" and not as the format, so a percent sign inside a
// value is printed as it is.
void trace(const std::string &line) { IVREL_Debug("%s", 0, line.c_str()); }

// Makes one trace call per byte, unlike append_bytes, which joins them in a single text.
void trace_bytes(const char *format, const unsigned char *bytes, int32_t count)
{
    for (int32_t i = 0; bytes && i < count; ++i)
        trace(ivrel::format_text(format, {FormatValue::integer(bytes[i])}));
}

}  // namespace

// The Generic owns the returned text: the next call for the same Generic frees it, so a caller
// that needs it longer has to copy it, and must not free it.
extern "C" IVREL_API char *GEN_StrPrint(Generic *generic) noexcept
{
    IVREL_CHECK_OBJ(generic, OBJ_GENERIC, "Generic", "GEN", nullptr);
    std::free(generic->printText);
    // Cleared at once so that a return on failure further down does not leave a pointer to freed
    // memory in the Generic.
    generic->printText = nullptr;

    const DataType type = generic->dataType;
    const ivrel::GenericCell &cell = generic->cell;
    // Returns before the format is looked at, so for this type an unsuitable format is not
    // reported here.
    if (type == DT_LONGLONG)  // the decimal text, whatever the format
        return generic->printText = LongLongToString(cell.longlongValue.low, cell.longlongValue.high);

    bool own = false;
    const char *format = chosen_format(generic, own);
    if (!own && type == DT_FLOAT)
        format = format_by_magnitude(cell.floatValue, false);
    else if (!own && type == DT_DOUBLE)
        format = format_by_magnitude(cell.doubleValue, true);

    // Measured after the choice by magnitude, since the capacity has to match the format that is
    // really used.
    const size_t formatLength = std::strlen(format);
    const size_t capacity = text_base(generic, formatLength) + formatLength;
    // Comes from malloc because the text is later released with free at the top of this function.
    auto *buffer = static_cast<char *>(std::malloc(capacity));
    if (!buffer) {
        IVREL_REPORT(AO_NO_MEMORY, nullptr);
        return nullptr;
    }
    // The constructor writes a NUL at the start, so cases that append nothing, such as a null
    // string, still give a valid empty text.
    ivrel::BoundedText text(buffer, capacity);
    switch (type) {
    case DT_STRING:
    case DT_DATE:
        if (cell.text)
            text.append_format(format, {FormatValue::text(cell.text)});
        break;
    case DT_SHORT: text.append_format(format, {FormatValue::integer(cell.shortValue)}); break;
    case DT_BYTE: text.append_format(format, {FormatValue::integer(cell.byteValue)}); break;
    case DT_LONG:
    case DT_ID: text.append_format(format, {FormatValue::integer(cell.longValue)}); break;
    case DT_FLOAT:
    case DT_DOUBLE:
        append_real(text, format, type == DT_FLOAT ? static_cast<double>(cell.floatValue) : cell.doubleValue);
        // A locale's decimal comma never reaches the text.
        for (char *p = buffer; *p; ++p)
            if (*p == ',')
                *p = '.';
        break;
    case DT_BOOLEAN: text.append(cell.byteValue ? "TRUE" : "FALSE"); break;
    case DT_BYTESTR: append_bytes(text, format, cell.bytes.stream, cell.bytes.length); break;
    case DT_BLOB:
        if (cell.blob.headerLength != 0)
            text.append(cell.blob.header);
        text.append("\",\"");
        append_bytes(text, format, cell.blob.values, cell.blob.valueLength);
        break;
    case DT_COMPLEX:
        text.append_format(format,
                           {FormatValue::real(cell.complexValue.real), FormatValue::real(cell.complexValue.imaginary)});
        break;
    case DT_DCOMPLEX:
        text.append_format(
            format, {FormatValue::real(cell.dcomplexValue.real), FormatValue::real(cell.dcomplexValue.imaginary)});
        break;
    // The format is written out because the table of defaults has no row for this type.
    case DT_ENUM: text.append_format("%d", {FormatValue::integer(cell.longValue)}); break;
    // An unknown type is reported, yet the result is an empty text and not null; null means a
    // failed check or a failed allocation.
    default: report_unknown_type(type, __FILE__, __LINE__); break;
    }
    return generic->printText = buffer;
}

extern "C" IVREL_API ivbool GEN_Print(Generic *generic) noexcept
{
    IVREL_CHECK_OBJ(generic, OBJ_GENERIC, "Generic", "GEN", FALSE);
    // format_text can throw when memory runs out, and this function is noexcept, so the exception
    // has to be turned into a report and FALSE here.
    try {
        bool own = false;
        const char *format = chosen_format(generic, own);
        const ivrel::GenericCell &cell = generic->cell;
        auto one = [format](FormatValue value) { trace(ivrel::format_text(format, {value})); };
        switch (generic->dataType) {
        case DT_STRING:
        case DT_DATE:
            if (cell.text)
                one(FormatValue::text(cell.text));
            else
                trace("<NULL> ");
            break;
        case DT_SHORT: one(FormatValue::integer(cell.shortValue)); break;
        case DT_FLOAT: one(FormatValue::real(cell.floatValue)); break;
        case DT_BYTE: one(FormatValue::integer(cell.byteValue)); break;
        case DT_LONG:
        case DT_ID: one(FormatValue::integer(cell.longValue)); break;
        case DT_DOUBLE: one(FormatValue::real(cell.doubleValue)); break;
        // The high word goes first to suit the default format: high 1 and low 2 print as
        // 0x100000002, the low word padded to eight digits.
        case DT_LONGLONG:
            trace(ivrel::format_text(
                format, {FormatValue::integer(cell.longlongValue.high), FormatValue::integer(cell.longlongValue.low)}));
            break;
        case DT_BOOLEAN: trace(cell.byteValue ? "TRUE" : "FALSE"); break;
        case DT_BYTESTR: trace_bytes(format, cell.bytes.stream, cell.bytes.length); break;
        case DT_BLOB:
            // The header is one trace entry of its own, with a marker when it is null; the bytes
            // follow one by one.
            trace(cell.blob.header ? ivrel::format_text("%s ", {FormatValue::text(cell.blob.header)})
                                   : std::string("<NULL> "));
            trace_bytes(format, cell.blob.values, cell.blob.valueLength);
            break;
        case DT_COMPLEX:
            trace(ivrel::format_text("%g, j%g ", {FormatValue::real(cell.complexValue.real),
                                                  FormatValue::real(cell.complexValue.imaginary)}));
            break;
        case DT_DCOMPLEX:
            trace(ivrel::format_text("%g, j%g ", {FormatValue::real(cell.dcomplexValue.real),
                                                  FormatValue::real(cell.dcomplexValue.imaginary)}));
            break;
        default:
            // The report goes to the error side and the next line to the trace; the function then
            // still ends with TRUE.
            report_unknown_type(generic->dataType, __FILE__, __LINE__);
            IVREL_Debug("GEN_Print: Unknown datatype %d.\n", 0, static_cast<int>(generic->dataType));
            break;
        }
    } catch (const std::bad_alloc &) {
        IVREL_REPORT(AO_NO_MEMORY, nullptr);
        return FALSE;
    }
    return TRUE;
}
