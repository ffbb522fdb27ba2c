// Print formats of values: the default format of each data type, the check
// that a caller's format fits the values it will be given, and a writer that
// applies a checked format conversion by conversion, each value passed with
// the C type its conversion expects.
//
// A format is well-formed when every '%' starts "%%" or one conversion:
// flags "-+ #0" (at most five), an optional width and an optional '.'
// precision of at most four digits each, a length modifier and a conversion
// letter of one kind:
//   integer  d i o u x X (modifiers hh h l ll j z t), c (no modifier)
//   real     f F e E g G a A (modifiers l L)
//   text     s (no modifier)
// "%n", '*', '$' (argument positions) and every other letter are refused.
//
// Usage (the Sequence's element texts do the same):
//
//     if (own && !ivrel::format_fits_type(own, type)) {
//         ivrel::report_bad_format(own, type, __FILE__, __LINE__);
//         own = nullptr;  // fall back to the default
//     }
//     ivrel::BoundedText text(buffer, capacity);
//     text.append_format(own ? own : ivrel::default_format(type), {ivrel::FormatValue::integer(v)});
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "ivrel_datatypes.h"

namespace ivrel {

enum class FormatKind : uint8_t { Integer, Real, Text };

// One value handed to a format.
struct FormatValue {
    FormatKind kind;
    int64_t integerValue = 0;
    double realValue = 0.0;
    const char *textValue = nullptr;

    static FormatValue integer(int64_t value) { return {FormatKind::Integer, value, 0.0, nullptr}; }
    static FormatValue real(double value) { return {FormatKind::Real, 0, value, nullptr}; }
    static FormatValue text(const char *value) { return {FormatKind::Text, 0, 0.0, value}; }
};

// The conversions a format for one value of a data type holds, in order:
// texts one text; DT_SHORT, DT_BYTE, DT_LONG, DT_ID and the bytes of
// DT_BYTESTR and DT_BLOB one integer; DT_FLOAT and DT_DOUBLE one real;
// DT_LONGLONG two integers (high word, low word); DT_COMPLEX and DT_DCOMPLEX
// two reals.  Every other type (DT_BOOLEAN, DT_ENUM, ...) is never printed
// with a format of its own: count 0.
struct FormatShape {
    int count;
    FormatKind kinds[2];
};
FormatShape format_shape(DataType type) noexcept;

// The default format of a data type (codes 0 to 14); "<Unknown datatype>" for
// every other code.
const char *default_format(DataType type) noexcept;

// The name of a data type for a report (DataTypeToName); its code, written
// into the buffer, when it has no name.
const char *type_name(DataType type, char (&buffer)[16]) noexcept;

// True when the format is well-formed (see above); a missing format is not.
bool format_is_safe(const char *format) noexcept;
// True when the format is well-formed and holds exactly the shape's
// conversions (for a shape of count 0: any well-formed format).
bool format_fits(const char *format, const FormatShape &shape) noexcept;
bool format_fits_type(const char *format, DataType type) noexcept;

// Reports AO_WRONG_ARGUMENTS with "Format \"<format>\" does not fit datatype
// <name>" for the reporting file and line.
void report_bad_format(const char *format, DataType type, const char *source, int32_t line) noexcept;

// A text in a buffer of fixed capacity (the NUL included): everything
// appended beyond it is cut off; the text always ends with a NUL (a capacity
// of 0 holds nothing).
class BoundedText {
public:
    BoundedText(char *buffer, size_t capacity) noexcept;

    void append(const char *text) noexcept;
    // The format with the values, conversion by conversion; a conversion
    // whose value is missing or of another kind writes nothing (check the
    // format first).  Literal text and "%%" are copied.
    void append_format(const char *format, std::initializer_list<FormatValue> values) noexcept;

    size_t length() const noexcept { return length_; }
    // The length the text would have without the cut.
    size_t needed() const noexcept { return needed_; }

private:
    void put(const char *text, size_t count) noexcept;

    char *buffer_;
    size_t capacity_;
    size_t length_ = 0;
    size_t needed_ = 0;
};

// The whole formatted text, without a cut.  Throws std::bad_alloc.
std::string format_text(const char *format, std::initializer_list<FormatValue> values);

}  // namespace ivrel
