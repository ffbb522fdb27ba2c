// Sequence texts: the cursor and the text of its element, the text of the
// whole Sequence, and the print operation that writes it to the trace.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "foundation/values/format_check.h"
#include "objects/object_check.h"
#include "objects/report.h"
#include "foundation/values/sequence_record.h"
#include "ivrel_error.h"
#include "ivrel_generic.h"
#include "ivrel_identifier.h"
#include "ivrel_sequence.h"
#include "ivrel_string.h"
#include "ivrel_trace.h"

using ivrel::FormatValue;
using ivrel::seq::Entry;
using ivrel::seq::is_flat_type;
using ivrel::seq::is_text_type;
using ivrel::seq::kMissing;
using ivrel::seq::set_text;

namespace {

// Turns the values of a Sequence into text, for the element at the cursor, for all elements, or
// for the trace. The move functions set the cursor and go through SEQ_GetCurrent to
// current_text(), which formats one element into the Sequence's own `text` buffer. SEQ_StrPrint
// packs a pending string list first, because whole_text() reads only `values`, and then keeps its
// result in that same buffer. A pointer returned by one call may therefore be freed or overwritten
// by the next. SEQ_Print leaves `text` alone and hands the elements one by one to a Generic, which
// prints them.
constexpr size_t kNumberRoom = 100;    // text room of DT_SHORT to DT_DOUBLE
constexpr size_t kOtherRoom = 256;     // text room of the other fixed-size types
constexpr size_t kElementLimit = 501;  // one element of the whole text, NUL included

// The Sequence's own format when it fits the data type, else (after a report
// for one that does not) the default format of the type.
const char *format_of(const Sequence *s)
{
    // The result is borrowed, either `s->format` or the default of the type, so callers must not
    // free it. An unfitting format is reported anew on every call.
    if (s->format) {
        if (ivrel::format_fits_type(s->format, s->dataType))
            return s->format;
        ivrel::report_bad_format(s->format, s->dataType, __FILE__, __LINE__);
    }
    return ivrel::default_format(s->dataType);
}

// The line is a parameter so that the report names the place of the caller. The longest text, for
// -2147483648, takes 31 bytes with its NUL and fits the 48.
void report_unknown_type(DataType type, int32_t line)
{
    char parameter[48];
    std::snprintf(parameter, sizeof parameter, "Unknown datatype %d.\n", type);
    ivrel::report(AO_UNKNOWN_DATATYPE, __FILE__, line, parameter);
}

// The text buffer of a fixed-size element: the Sequence's buffer when it has
// the room, else a new one.  nullptr after AO_NO_MEMORY.
char *fixed_text_buffer(Sequence *s, size_t room)
{
    // Repeated reads of number elements reuse one allocation: a format of 2 characters needs 100 +
    // 2 = 102 bytes, and a buffer of 102 or more is written over in place.
    if (s->text && static_cast<size_t>(s->textCapacity) >= room)
        return s->text;
    auto *buffer = static_cast<char *>(std::malloc(room));
    if (!buffer) {
        IVREL_REPORT(AO_NO_MEMORY, nullptr);
        return nullptr;
    }
    set_text(s, buffer, static_cast<int32_t>(room));
    return buffer;
}

// A new text buffer of the given room; nullptr after AO_NO_MEMORY.
char *new_text_buffer(Sequence *s, size_t room)
{
    // `textCapacity` is an int32_t, so a larger room could not be recorded and is treated like a
    // failed allocation.
    if (room > INT32_MAX) {
        IVREL_REPORT(AO_NO_MEMORY, nullptr);
        return nullptr;
    }
    // Room 0 becomes 1 byte, since malloc(0) may return null and would look like a lack of memory.
    auto *buffer = static_cast<char *>(std::malloc(room ? room : 1));
    if (!buffer) {
        IVREL_REPORT(AO_NO_MEMORY, nullptr);
        return nullptr;
    }
    // The old text is freed only here, after the allocation has worked; when memory is short the
    // Sequence keeps its previous text.
    set_text(s, buffer, static_cast<int32_t>(room ? room : 1));
    return buffer;
}

// The value of a fixed-size number element as the format receives it.
FormatValue number_value(DataType type, const unsigned char *element)
{
    // Elements are copied out with memcpy because the packed buffer is only bytes here, with no
    // promise of alignment for the type. The default branch reads a double, so callers must test
    // is_number_type() first.
    switch (type) {
    case DT_SHORT: {
        int16_t v;
        std::memcpy(&v, element, sizeof v);
        return FormatValue::integer(v);
    }
    case DT_FLOAT: {
        float v;
        std::memcpy(&v, element, sizeof v);
        return FormatValue::real(v);
    }
    case DT_BYTE: return FormatValue::integer(*element);
    case DT_LONG: {
        int32_t v;
        std::memcpy(&v, element, sizeof v);
        return FormatValue::integer(v);
    }
    default: {
        double v;
        std::memcpy(&v, element, sizeof v);
        return FormatValue::real(v);
    }
    }
}

bool is_number_type(DataType type)
{
    return type == DT_SHORT || type == DT_FLOAT || type == DT_BYTE || type == DT_LONG || type == DT_DOUBLE;
}

// Only the lowest bit decides: 1 and 3 give TRUE, 0 and 2 give FALSE.
const char *boolean_text(const unsigned char *element) { return (*element & 1) ? "TRUE" : "FALSE"; }

// The two parts of a complex element as the decimal texts of two Generics of
// the part's type, "real imaginary".
bool complex_text(DataType type, const unsigned char *element, ivrel::BoundedText &text)
{
    Generic *parts[2] = {nullptr, nullptr};
    if (type == DT_COMPLEX) {
        IvrelComplex value;
        std::memcpy(&value, element, sizeof value);
        parts[0] = GEN_Create(DT_FLOAT, &value.real, nullptr);
        parts[1] = GEN_Create(DT_FLOAT, &value.imaginary, nullptr);
    } else {
        IvrelDComplex value;
        std::memcpy(&value, element, sizeof value);
        parts[0] = GEN_Create(DT_DOUBLE, &value.real, nullptr);
        parts[1] = GEN_Create(DT_DOUBLE, &value.imaginary, nullptr);
    }
    // Both Generics must exist before either is printed, and `imaginary` is set only if `real`
    // was. A non-null `imaginary` thus stands for success of the whole chain.
    const char *real = parts[0] && parts[1] ? GEN_StrPrint(parts[0]) : nullptr;
    const char *imaginary = real ? GEN_StrPrint(parts[1]) : nullptr;
    if (imaginary)
        text.append_format("%s %s", {FormatValue::text(real), FormatValue::text(imaginary)});
    // The Generics go only after their texts have been appended. The return below tests the
    // pointer `imaginary` but no longer reads through it.
    GEN_Delete(parts[0]);
    GEN_Delete(parts[1]);
    return imaginary != nullptr;
}

// Appends each byte with the format.
void append_bytes(ivrel::BoundedText &text, const char *format, const unsigned char *bytes, int32_t count)
{
    for (int32_t i = 0; bytes && i < count; ++i)
        text.append_format(format, {FormatValue::integer(bytes[i])});
}

// Same rule as the bounded form, null bytes or a count below 1 add nothing, but this one grows the
// string and can throw std::bad_alloc.
void append_bytes(std::string &text, const char *format, const unsigned char *bytes, int32_t count)
{
    for (int32_t i = 0; bytes && i < count; ++i)
        text += ivrel::format_text(format, {FormatValue::integer(bytes[i])});
}

// The text of the element at the cursor into the text buffer; nullptr (the
// text buffer freed) when there is none.
char *current_text(Sequence *s)
{
    const DataType type = s->dataType;
    const int32_t index = s->cursor;
    const char *format = format_of(s);
    const size_t formatLength = std::strlen(format);

    if (type == DT_STRING || type == DT_DATE) {
        // The element may sit in either form, so the string list is read directly without packing
        // it, and locate() is used only for the packed buffer.
        const char *element = nullptr;
        Entry entry;
        if (s->stringList)
            element = index < s->stringList->count ? s->stringList->stream[index] : nullptr;
        else if (ivrel::seq::locate(s, index, entry))
            element = reinterpret_cast<const char *>(entry.start);
        // An absent text counts as an empty one and still goes through the format, so strings and
        // dates give a text here where an empty byte string gives nullptr.
        if (!element)
            element = "";
        const size_t room = formatLength + std::strlen(element) + 8;
        char *buffer = new_text_buffer(s, room);
        if (!buffer)
            return nullptr;
        ivrel::BoundedText text(buffer, room);
        text.append_format(format, {FormatValue::text(element)});
        return buffer;
    }

    if (is_flat_type(type)) {
        Entry entry;
        if (!ivrel::seq::locate(s, index, entry)) {
            set_text(s, nullptr, 0);
            return nullptr;
        }
        if (type == DT_BYTESTR) {
            const ByteStream bytes = ivrel::seq::byte_view(entry);
            // A byte string without bytes has no text. The old text is dropped too, so that `text`
            // does not go on showing another element.
            if (bytes.length <= 0) {
                set_text(s, nullptr, 0);
                return nullptr;
            }
            // Each byte gets the format's length plus 3, enough for the three digits of 255. A
            // format of 2 characters and 4 bytes give (2 + 3) * 4 = 20.
            const size_t room = (formatLength + 3) * static_cast<size_t>(bytes.length);
            char *buffer = new_text_buffer(s, room);
            if (!buffer)
                return nullptr;
            ivrel::BoundedText text(buffer, room);
            append_bytes(text, format, bytes.stream, bytes.length);
            return buffer;
        }
        const BlobRecord blob = ivrel::seq::blob_view(entry);
        if (!blob.header && !blob.values) {
            set_text(s, nullptr, 0);
            return nullptr;
        }
        // The 5 extra bytes take the three separator characters and the closing NUL. Header length
        // 6, a format of 2 characters and 4 value bytes give 6 + 5 * 4 + 5 = 31.
        const size_t room =
            static_cast<size_t>(blob.headerLength) + (formatLength + 3) * static_cast<size_t>(blob.valueLength) + 5;
        char *buffer = new_text_buffer(s, room);
        if (!buffer)
            return nullptr;
        ivrel::BoundedText text(buffer, room);
        if (blob.header)
            text.append(blob.header);
        // This closes the header and opens the values; the text gets no quote at its very start or
        // end, unlike a blob in whole_text().
        text.append("\",\"");
        append_bytes(text, format, blob.values, blob.valueLength);
        return buffer;
    }

    // This also stops an external reference held as a string list, whose `values` is absent,
    // before an address is computed from it.
    if (!ivrel::seq::has_plain_layout(type)) {
        report_unknown_type(type, __LINE__);
        set_text(s, nullptr, 0);
        return nullptr;
    }
    const int32_t size = ivrel::seq::element_size(type);
    // SEQ_GetCurrent has checked that the cursor lies in 0 to count - 1. The product is taken in
    // size_t, so large indexes do not overflow 32 bits; index 3 of an 8-byte type gives offset 24.
    const unsigned char *element =
        static_cast<const unsigned char *>(s->values) + static_cast<size_t>(index) * static_cast<size_t>(size);
    if (type == DT_LONGLONG) {
        T_LONGLONG value;
        std::memcpy(&value, element, sizeof value);
        // The format plays no part for this type. The decimal text becomes the Sequence's buffer
        // as it is, without a copy, and its capacity is just its length plus the NUL.
        char *decimal = LongLongToString(value.low, value.high);
        if (!decimal) {
            set_text(s, nullptr, 0);
            return nullptr;
        }
        set_text(s, decimal, static_cast<int32_t>(std::strlen(decimal) + 1));
        return decimal;
    }
    const size_t room = (is_number_type(type) ? kNumberRoom : kOtherRoom) + formatLength;
    char *buffer = fixed_text_buffer(s, room);
    if (!buffer)
        return nullptr;
    ivrel::BoundedText text(buffer, room);
    if (is_number_type(type))
        text.append_format(format, {number_value(type, element)});
    else if (type == DT_BOOLEAN)
        text.append(boolean_text(element));
    else if (!complex_text(type, element, text)) {
        set_text(s, nullptr, 0);
        return nullptr;
    }
    return buffer;
}

// The text of the element at the cursor after a move.
char *text_after_move(Sequence *s, int32_t cursor)
{
    // The cursor moves before the text is made and stays at the new place even when there is no
    // text.
    s->cursor = cursor;
    char *text = SEQ_GetCurrent(s);
    if (!text)
        IVREL_EVENT();
    return text;
}

// Moves the cursor to the index when it lies inside the count.
char *move_to(Sequence *s, int64_t index)
{
    // The index is 64 bits wide so that cursor plus step cannot overflow. A sum of 2147483648 is
    // refused here and reported as 2147483647, the nearest 32-bit value. Cursor and text stay as
    // they were.
    if (index < 0 || index >= s->count) {
        const int32_t shown = index < INT32_MIN   ? INT32_MIN
                              : index > INT32_MAX ? INT32_MAX
                                                  : static_cast<int32_t>(index);
        SEQ_INDEX_REPORT(shown, s->count);
        return nullptr;
    }
    return text_after_move(s, static_cast<int32_t>(index));
}

// The text of one fixed-size element of the whole text.
void append_fixed(std::string &out, DataType type, const char *format, const unsigned char *element)
{
    char piece[kElementLimit];
    ivrel::BoundedText text(piece, sizeof piece);
    if (is_number_type(type)) {
        text.append_format(format, {number_value(type, element)});
    } else if (type == DT_BOOLEAN) {
        text.append(boolean_text(element));
    } else if (type == DT_LONGLONG) {
        T_LONGLONG value;
        std::memcpy(&value, element, sizeof value);
        // A value that fits the low word is written as one unsigned number, so high 0 and low 7
        // give "7". Otherwise the format must take two numbers, the high word first.
        if (value.high == 0)
            text.append_format("%u", {FormatValue::integer(value.low)});
        else
            text.append_format(format, {FormatValue::integer(value.high), FormatValue::integer(value.low)});
    } else if (type == DT_COMPLEX) {
        IvrelComplex value;
        std::memcpy(&value, element, sizeof value);
        text.append_format(format, {FormatValue::real(value.real), FormatValue::real(value.imaginary)});
    } else {
        // Only DT_DCOMPLEX is left here, because whole_text() lets no type without a plain layout
        // through.
        IvrelDComplex value;
        std::memcpy(&value, element, sizeof value);
        text.append_format(format, {FormatValue::real(value.real), FormatValue::real(value.imaginary)});
    }
    out += piece;
}

// The text of all elements (the Sequence has values and a count of 1 or
// more).  Throws std::bad_alloc.
std::string whole_text(Sequence *s)
{
    const DataType type = s->dataType;
    const int32_t count = s->count;
    const char *format = format_of(s);
    std::string out;
    // The first reservation is 64 bytes per element, at least 256 bytes and at most 64 * 16384 = 1
    // MiB, so a huge count does not claim memory before any text exists.
    out.reserve(count <= 4 ? 256 : 64 * static_cast<size_t>(count < 16384 ? count : 16384));

    if (type == DT_STRING || type == DT_DATE || is_flat_type(type)) {
        // The walk ends at the byte size even if the count promises more elements. The format
        // applies only to the bytes of byte strings and blobs; strings and dates are quoted as
        // they are.
        ivrel::seq::Walk walk(type, s->values, static_cast<size_t>(s->byteSize));
        Entry entry;
        for (int32_t i = 0; i < count && walk.next(entry); ++i) {
            const bool last = i == count - 1;
            if (type == DT_BYTESTR) {
                const ByteStream bytes = ivrel::seq::byte_view(entry);
                // An empty byte string is passed over entirely, with neither quotes nor a
                // separator.
                if (bytes.length <= 0)
                    continue;
                out += '"';
                append_bytes(out, format, bytes.stream, bytes.length);
                out += '"';
            } else if (type == DT_BLOB) {
                const BlobRecord blob = ivrel::seq::blob_view(entry);
                out += '"';
                if (blob.header)
                    out += blob.header;
                out += "\", ";
                if (blob.values) {
                    out += '"';
                    append_bytes(out, format, blob.values, blob.valueLength);
                    out += '"';
                } else {
                    out += "\"\"";
                }
            } else {
                out += '"';
                out += reinterpret_cast<const char *>(entry.start);
                out += '"';
            }
            if (!last)
                out += ",\n";
        }
        return out;
    }

    // An enumeration gets a report, and the message itself becomes the text, so the caller still
    // receives one.
    if (type == DT_ENUM) {
        report_unknown_type(type, __LINE__);
        const char *name = DataTypeToName(type);
        out = ivrel::format_text("SEQ_StrPrint: Unknown datatype %s.\n", {FormatValue::text(name ? name : "")});
        out += ivrel::format_text("Unknown datatype %d.\n", {FormatValue::integer(type)});
        return out;
    }
    // External references and types without an element size have no text.
    if (!ivrel::seq::has_plain_layout(type))
        return out;

    const size_t size = static_cast<size_t>(ivrel::seq::element_size(type));
    // An itemsPerLine of 0 or less counts as 1, which also keeps the remainder below from dividing
    // by zero.
    const int32_t perLine = s->itemsPerLine > 0 ? s->itemsPerLine : 1;
    const auto *element = static_cast<const unsigned char *>(s->values);
    for (int32_t i = 0; i < count; ++i, element += size) {
        append_fixed(out, type, format, element);
        if (i != count - 1)
            out += ", ";
        if (i != 0 && i % perLine == 0)
            out += '\n';
    }
    return out;
}

// Replaces the text buffer by a copy of the text.
char *keep_text(Sequence *s, const char *text, size_t length)
{
    char *buffer = new_text_buffer(s, length + 1);
    if (!buffer)
        return nullptr;
    // The NUL is copied along, so the source must have one at `text[length]`.
    std::memcpy(buffer, text, length + 1);
    return buffer;
}

}  // namespace

// The returned text belongs to the Sequence. Missing values or a cursor outside the count also
// free the previous text, so older pointers to it must not be used after such a call.
extern "C" IVREL_API char *SEQ_GetCurrent(Sequence *sequence) noexcept
{
    SEQ_CHECK(sequence, nullptr);
    if (!ivrel::seq::has_values(sequence)) {
        IVREL_REPORT(AO_NO_VALUE, nullptr);
        set_text(sequence, nullptr, 0);
        return nullptr;
    }
    // The cursor can lie outside the count: the moves to the top and bottom of an empty Sequence
    // set it to 0, which this test then refuses.
    if (sequence->cursor < 0 || sequence->cursor >= sequence->count) {
        SEQ_INDEX_REPORT(sequence->cursor, sequence->count);
        set_text(sequence, nullptr, 0);
        return nullptr;
    }
    return current_text(sequence);
}

extern "C" IVREL_API char *SEQ_MoveAbsolute(Sequence *sequence, int32_t index) noexcept
{
    SEQ_CHECK(sequence, nullptr);
    return move_to(sequence, index);
}

extern "C" IVREL_API char *SEQ_MoveRelative(Sequence *sequence, int32_t step) noexcept
{
    SEQ_CHECK(sequence, nullptr);
    return move_to(sequence, static_cast<int64_t>(sequence->cursor) + step);
}

extern "C" IVREL_API char *SEQ_MoveToTop(Sequence *sequence) noexcept
{
    SEQ_CHECK(sequence, nullptr);
    return text_after_move(sequence, 0);
}

// An empty Sequence gets cursor 0 rather than -1, and the failure is left for SEQ_GetCurrent to
// report.
extern "C" IVREL_API char *SEQ_MoveToBottom(Sequence *sequence) noexcept
{
    SEQ_CHECK(sequence, nullptr);
    return text_after_move(sequence, sequence->count > 0 ? sequence->count - 1 : 0);
}

extern "C" IVREL_API char *SEQ_StrPrint(Sequence *sequence) noexcept
{
    SEQ_CHECK(sequence, nullptr);
    // Texts pending in the string list are printed like packed ones.
    if (!ivrel::seq::pack_pending(sequence))
        return nullptr;
    // The count is tested before the buffer: no elements give "no values", while elements without
    // a buffer give "0".
    if (sequence->count < 1)
        return keep_text(sequence, "no values", 9);
    if (!sequence->values)
        return keep_text(sequence, "0", 1);
    // whole_text() can throw, and an exception leaving this noexcept function would end the
    // process.
    try {
        const std::string text = whole_text(sequence);
        return keep_text(sequence, text.c_str(), text.size());
    } catch (const std::bad_alloc &) {
        IVREL_REPORT(AO_NO_MEMORY, nullptr);
        return nullptr;
    }
}

// Past the object check the result is TRUE on every path, even if packing or making the Generic
// failed, so it does not tell whether anything was printed.
extern "C" IVREL_API ivbool SEQ_Print(Sequence *sequence) noexcept
{
    SEQ_CHECK(sequence, FALSE);
    if (!ivrel::seq::pack_pending(sequence) || !sequence->values) {
        IVREL_Debug("NULL\n", 0);
        return TRUE;
    }
    const DataType type = sequence->dataType;
    // Unlike format_of(), an unfitting format is dropped without a report, and GEN_Create gets
    // null in its place.
    const char *format =
        sequence->format && ivrel::format_fits_type(sequence->format, type) ? sequence->format : nullptr;
    const int32_t count = sequence->count;

    if (is_text_type(type) || is_flat_type(type)) {
        // Texts text by text; byte strings and blobs as records that point
        // into the buffer.
        ivrel::seq::Walk walk(type, sequence->values, static_cast<size_t>(sequence->byteSize));
        Generic *generic = nullptr;
        Entry entry;
        for (int32_t i = 0; i < count && walk.next(entry); ++i) {
            ByteStream bytes{};
            BlobRecord blob{};
            // For strings, dates and external references the value is the address of the entry's
            // first text within the buffer.
            const void *value = entry.start;
            if (type == DT_BYTESTR) {
                bytes = ivrel::seq::byte_view(entry);
                value = &bytes;
            } else if (type == DT_BLOB) {
                blob = ivrel::seq::blob_view(entry);
                value = &blob;
            }
            // One Generic serves all entries. It is made at the first entry because it is created
            // with a value, and it stays null if the buffer holds no whole entry.
            if (!generic) {
                generic = GEN_Create(type, value, format);
                if (!generic) {
                    IVREL_EVENT();
                    return TRUE;
                }
            }
            if (GEN_SetValue(generic, value))
                GEN_Print(generic);
        }
        GEN_Delete(generic);
        return TRUE;
    }

    const auto *element = static_cast<const unsigned char *>(sequence->values);
    Generic *generic = GEN_Create(type, count > 0 ? element : nullptr, format);
    if (!generic) {
        IVREL_EVENT();
        return TRUE;
    }
    // The step comes from the Generic. A size of 0 skips the loop, since the element pointer would
    // never advance.
    const int32_t size = GEN_GetSize(generic);
    for (int32_t i = 0; i < count && size > 0; ++i, element += size)
        if (GEN_SetValue(generic, element))
            GEN_Print(generic);
    GEN_Delete(generic);
    return TRUE;
}
