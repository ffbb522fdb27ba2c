// Print formats of values: default formats by data type, the check of a
// caller's format against the values it will receive, and the bounded writer
// that applies a checked format one conversion at a time, so that every value
// reaches snprintf with the C type its conversion expects.
#include "foundation/values/format_check.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include "ivrel_error.h"
#include "objects/report.h"

namespace {

using ivrel::FormatKind;
using ivrel::FormatValue;

// Supplies a default print format per data type, checks a format against the values it is to
// receive, and writes values through a checked format. One walker splits a format into literal
// runs and conversions, and both the checks and the writer run on it, so what is accepted and what
// is written follow the same grammar. A caller first tests the format against the shape of its
// type, then gives it to a BoundedText, which matches values to conversions by position. This
// table is indexed by type code, so its order must follow the codes.
const char *const kDefaultFormats[] = {
    "UNKNOWN",    // DT_UNKNOWN
    "%s",         // DT_STRING
    "%d",         // DT_SHORT
    "%g",         // DT_FLOAT
    "%d",         // DT_BOOLEAN
    "%3.3d",      // DT_BYTE
    "%d",         // DT_LONG
    "%g",         // DT_DOUBLE
    "0x%x%8.8x",  // DT_LONGLONG
    "%ld",        // DT_ID
    "%s",         // DT_DATE
    "%2.2X",      // DT_BYTESTR
    "%2.2X",      // DT_BLOB
    "%g,%g",      // DT_COMPLEX
    "%g,%g",      // DT_DCOMPLEX
};

// Together with the digit limit this bounds a conversion to 18 characters: the percent sign, 5
// flags, 4 width digits, a point, 4 precision digits, 2 modifier letters and the conversion
// letter. The local buffer in append_format relies on that bound.
constexpr int kMaxFlags = 5;
constexpr int kMaxDigits = 4;

enum class Modifier { None, hh, h, l, ll, j, z, t, L };

// One conversion of a format: its text (from the '%' through the letter).
struct Conversion {
    // Points into the format being walked, where the conversion is not NUL-terminated, so it is
    // usable only with the length and while the format exists.
    const char *start = nullptr;
    size_t length = 0;
    FormatKind kind = FormatKind::Integer;
    Modifier modifier = Modifier::None;
    char letter = 0;
};

// Passes over the whole run of digits and then judges its length. No digits at all is fine, as in
// "%d" or "%.f"; "%12345d" fails with five. The flag is overwritten on each call, so the caller
// has to test it before parsing the next number.
const char *skip_digits(const char *p, bool &ok)
{
    int digits = 0;
    while (*p >= '0' && *p <= '9') {
        ++p;
        ++digits;
    }
    ok = digits <= kMaxDigits;
    return p;
}

// Looks at the second character only after an h or l, so it does not read past the end of the
// format. For "lld" it yields ll and returns the position of the d.
const char *parse_modifier(const char *p, Modifier &modifier)
{
    switch (*p) {
    case 'h': modifier = p[1] == 'h' ? Modifier::hh : Modifier::h; return p + (p[1] == 'h' ? 2 : 1);
    case 'l': modifier = p[1] == 'l' ? Modifier::ll : Modifier::l; return p + (p[1] == 'l' ? 2 : 1);
    case 'j': modifier = Modifier::j; return p + 1;
    case 'z': modifier = Modifier::z; return p + 1;
    case 't': modifier = Modifier::t; return p + 1;
    case 'L': modifier = Modifier::L; return p + 1;
    default: modifier = Modifier::None; return p;
    }
}

// Sets the kind from the letter and accepts only modifiers for which append_format has a matching
// C type. An accepted combination that the writer does not handle would pass snprintf an argument
// of the wrong type.
bool classify(Conversion &c)
{
    const char letter = c.letter;
    if (letter == 's') {
        c.kind = FormatKind::Text;
        return c.modifier == Modifier::None;
    }
    if (letter == 'c') {
        c.kind = FormatKind::Integer;
        return c.modifier == Modifier::None;
    }
    // The NUL test is needed because strchr also finds the terminator of its string. Without it a
    // format ending in "%5" would count as an integer conversion, its length would include the
    // NUL, and the walk would go on beyond the end.
    if (letter != '\0' && std::strchr("diouxX", letter)) {
        c.kind = FormatKind::Integer;
        return c.modifier != Modifier::L;
    }
    if (letter != '\0' && std::strchr("fFeEgGaA", letter)) {
        c.kind = FormatKind::Real;
        return c.modifier == Modifier::None || c.modifier == Modifier::l || c.modifier == Modifier::L;
    }
    return false;
}

// Parses the conversion that begins at p (a '%' not followed by '%').
bool parse_conversion(const char *p, Conversion &c)
{
    const char *q = p + 1;
    // A leading zero is taken here as a flag, so "%08d" has the flag 0 and the width 8. Repeated
    // flags count each time, which makes six minus signs too many.
    for (int flags = 0; *q && std::strchr("-+ #0", *q); ++q)
        if (++flags > kMaxFlags)
            return false;
    bool ok = true;
    q = skip_digits(q, ok);
    if (!ok)
        return false;
    if (*q == '.') {
        q = skip_digits(q + 1, ok);
        if (!ok)
            return false;
    }
    q = parse_modifier(q, c.modifier);
    c.letter = *q;
    c.start = p;
    // Adds one for the letter itself: in "%-8.3f" the f stands 5 characters after the percent
    // sign, so the length is 6.
    c.length = static_cast<size_t>(q - p) + 1;
    return classify(c);
}

// Walks the format: literal(text, count) for each run of literal text ("%%"
// as one '%'), conversion(c) for each conversion.  False at the first
// conversion that is not acceptable.
template <typename Literal, typename Convert>
bool walk_format(const char *format, Literal literal, Convert conversion)
{
    const char *p = format;
    while (*p) {
        const char *percent = std::strchr(p, '%');
        if (!percent) {
            literal(p, std::strlen(p));
            break;
        }
        if (percent > p)
            literal(p, static_cast<size_t>(percent - p));
        // Reading the next character is valid even for a percent sign at the very end, where it is
        // the NUL; that case then fails in parse_conversion.
        if (percent[1] == '%') {
            literal("%", 1);
            p = percent + 2;
            continue;
        }
        Conversion c;
        // Literals and conversions before the bad one have already reached the callbacks by now. A
        // writer has therefore produced part of its output, which is why formats are checked
        // beforehand.
        if (!parse_conversion(percent, c))
            return false;
        conversion(c);
        p = c.start + c.length;
    }
    return true;
}

}  // namespace

namespace ivrel {

// For a count of 1 the second kind is only filler, since format_fits compares the position with
// the count before it reads a kind.
FormatShape format_shape(DataType type) noexcept
{
    switch (type) {
    case DT_STRING:
    case DT_DATE: return {1, {FormatKind::Text, FormatKind::Text}};
    case DT_SHORT:
    case DT_BYTE:
    case DT_LONG:
    case DT_ID:
    case DT_BYTESTR:
    case DT_BLOB: return {1, {FormatKind::Integer, FormatKind::Integer}};
    case DT_FLOAT:
    case DT_DOUBLE: return {1, {FormatKind::Real, FormatKind::Real}};
    case DT_LONGLONG: return {2, {FormatKind::Integer, FormatKind::Integer}};
    case DT_COMPLEX:
    case DT_DCOMPLEX: return {2, {FormatKind::Real, FormatKind::Real}};
    default: return {0, {FormatKind::Integer, FormatKind::Integer}};
    }
}

// The bound comes from the size of the table, so negative codes and codes after the last row get
// the fallback text, which holds no conversion.
const char *default_format(DataType type) noexcept
{
    constexpr DataType rows = static_cast<DataType>(sizeof kDefaultFormats / sizeof kDefaultFormats[0]);
    return type >= 0 && type < rows ? kDefaultFormats[type] : "<Unknown datatype>";
}

// The result may point into the caller's buffer and is then valid only as long as that buffer.
// Sixteen characters suffice, as the longest 32-bit number, -2147483648, takes 12 with its NUL.
const char *type_name(DataType type, char (&buffer)[16]) noexcept
{
    if (const char *name = DataTypeToName(type))
        return name;
    std::snprintf(buffer, sizeof buffer, "%d", type);
    return buffer;
}

bool format_is_safe(const char *format) noexcept
{
    return format && walk_format(
                         format, [](const char *, size_t) {}, [](const Conversion &) {});
}

bool format_fits(const char *format, const FormatShape &shape) noexcept
{
    if (!format)
        return false;
    int found = 0;
    bool matching = true;
    const bool wellFormed = walk_format(
        format, [](const char *, size_t) {},
        [&](const Conversion &c) {
            // The count is tested first, which keeps the index inside the two kinds. For DT_LONG,
            // "%d %s" fails at its second conversion, because one was already found and the count
            // is 1.
            if (shape.count > 0 && (found >= shape.count || shape.kinds[found] != c.kind))
                matching = false;
            ++found;
        });
    // The final comparison catches formats with too few conversions, such as "abc" for DT_LONG. A
    // shape of count 0 asks only for well-formedness.
    return wellFormed && (shape.count == 0 || (matching && found == shape.count));
}

bool format_fits_type(const char *format, DataType type) noexcept { return format_fits(format, format_shape(type)); }

void report_bad_format(const char *format, DataType type, const char *source, int32_t line) noexcept
{
    // Building the text can throw, and an exception leaving a noexcept function would end the
    // program. The fallback report carries no text and so needs no string here.
    try {
        const char *name = DataTypeToName(type);
        std::string text = "Format \"";
        text += format ? format : "";
        text += "\" does not fit datatype ";
        text += name ? name : std::to_string(type);
        ivrel::report(AO_WRONG_ARGUMENTS, source, line, text.c_str());
    } catch (...) {
        ivrel::report(AO_NO_MEMORY, source, line);
    }
}

// A null buffer or a capacity of 0 sets both members to the empty state, in which nothing is
// stored but needed() still counts.
BoundedText::BoundedText(char *buffer, size_t capacity) noexcept
    : buffer_(capacity ? buffer : nullptr), capacity_(buffer ? capacity : 0)
{
    if (capacity_)
        buffer_[0] = '\0';
}

void BoundedText::put(const char *text, size_t count) noexcept
{
    needed_ += count;
    if (!capacity_)
        return;
    // The length stays at most capacity - 1, so this cannot wrap around. With capacity 8 and
    // length 5 there is room for 2 characters: of 4 given, 2 are stored, while needed() grows by
    // 4.
    const size_t room = capacity_ - 1 - length_;
    const size_t n = count < room ? count : room;
    std::memcpy(buffer_ + length_, text, n);
    length_ += n;
    buffer_[length_] = '\0';
}

void BoundedText::append(const char *text) noexcept
{
    if (text)
        put(text, std::strlen(text));
}

void BoundedText::append_format(const char *format, std::initializer_list<FormatValue> values) noexcept
{
    if (!format)
        return;
    size_t index = 0;
    walk_format(
        format, [this](const char *text, size_t count) { put(text, count); },
        [&](const Conversion &c) {
            const FormatValue *value = index < values.size() ? values.begin() + index : nullptr;
            // Advances even when the conversion writes nothing, so that later conversions keep
            // their own values.
            ++index;
            if (!value || value->kind != c.kind)
                return;
            char piece[32];
            if (c.length >= sizeof piece)
                return;
            std::memcpy(piece, c.start, c.length);
            piece[c.length] = '\0';

            // Unlike the room in put, this includes the NUL, as snprintf expects. With no buffer
            // it is 0 and the pointer null, and snprintf then only measures.
            const size_t room = capacity_ ? capacity_ - length_ : 0;
            char *at = room ? buffer_ + length_ : nullptr;
            const bool isUnsigned = std::strchr("ouxX", c.letter) != nullptr;
            const int64_t v = value->integerValue;
            int written = -1;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
            switch (c.kind) {
            case FormatKind::Text:
                written = std::snprintf(at, room, piece, value->textValue ? value->textValue : "");
                break;
            case FormatKind::Real:
                // An L conversion reads a long double, so the stored double has to be widened
                // before the call.
                written = c.modifier == Modifier::L
                              ? std::snprintf(at, room, piece, static_cast<long double>(value->realValue))
                              : std::snprintf(at, room, piece, value->realValue);
                break;
            case FormatKind::Integer:
                switch (c.modifier) {
                case Modifier::l:
                    written = isUnsigned ? std::snprintf(at, room, piece, static_cast<unsigned long>(v))
                                         : std::snprintf(at, room, piece, static_cast<long>(v));
                    break;
                case Modifier::ll:
                case Modifier::j:
                    written = isUnsigned ? std::snprintf(at, room, piece, static_cast<unsigned long long>(v))
                                         : std::snprintf(at, room, piece, static_cast<long long>(v));
                    break;
                case Modifier::z:
                case Modifier::t:
                    written = isUnsigned ? std::snprintf(at, room, piece, static_cast<size_t>(v))
                                         : std::snprintf(at, room, piece, static_cast<ptrdiff_t>(v));
                    break;
                default:  // none, hh, h: the value arrives promoted to int
                    // The cast keeps the low bits that fit: -1 printed with "%x" gives ffffffff
                    // where int has 32 bits.
                    written = isUnsigned ? std::snprintf(at, room, piece, static_cast<unsigned>(v))
                                         : std::snprintf(at, room, piece, static_cast<int>(v));
                    break;
                }
                break;
            }
#pragma GCC diagnostic pop
            if (written < 0)
                return;
            // snprintf returns the length the piece would have without a cut. With room 4 and a
            // piece of 6 characters, needed() grows by 6 but the length by only 3.
            needed_ += static_cast<size_t>(written);
            if (room) {
                const size_t n = static_cast<size_t>(written);
                length_ += n < room - 1 ? n : room - 1;
            }
        });
}

// Runs the format twice, first to measure without a buffer and then to write into a string of that
// size. A null format gives an empty string.
std::string format_text(const char *format, std::initializer_list<FormatValue> values)
{
    BoundedText measure(nullptr, 0);
    measure.append_format(format, values);
    std::string text(measure.needed(), '\0');
    // The extra one is the string's own terminator position, where the writer puts its final NUL.
    BoundedText writer(text.data(), text.size() + 1);
    writer.append_format(format, values);
    text.resize(writer.length());
    return text;
}

}  // namespace ivrel
