// Callers' print formats: the format check, the bounded writer, and the
// formats of Generics and Sequences (foundation/values/format_check.h, ivrel_generic.h,
// ivrel_sequence.h).
//
// Properties:
// - a format the check accepts asks, by the C library's own reading of it
//   (parse_printf_format), only for ints, doubles and texts (no "%n", no
//   pointer, no wide character, no '*' argument), and exactly the values the
//   check counted, of the kinds it counted;
// - the writer gives for such a format what snprintf gives with values of
//   the types the C library expects, and a bounded writer a prefix of it,
//   knowing the full length;
// - GEN_SetFormat, GEN_Create, SEQ_SetFormat and SEQ_Create take a format
//   exactly when it fits the data type, and the texts of Generics and
//   Sequences with an accepted format are those of snprintf, cut to their
//   buffers.
#include <printf.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "foundation/values/format_check.h"
#include "ivrel_generic.h"
#include "ivrel_sequence.h"
#include "ivrel_stream.h"

namespace {

using ivrel::FormatKind;
using ivrel::FormatValue;

// Longest format tried, in bytes, and also the number of argument slots given to
// parse_printf_format.
constexpr size_t kMaxFormat = 200;

// One set of values feeds every conversion: the integer for the whole-number and character kinds,
// the real for doubles, the text for "%s". A format with two conversions of one kind prints the
// same value twice.
struct Values {
    int64_t integer;
    double real;
    std::string text;
};

// The C library's argument types of the format; false when it asks for more
// than the room.
bool library_types(const std::string &format, std::vector<int> &types)
{
    int room[kMaxFormat];
    // parse_printf_format returns the number of arguments the format needs, even when that is more
    // than the room. Above kMaxFormat the array holds only part of them, so the answer is false
    // instead of a shortened list.
    const size_t n = parse_printf_format(format.c_str(), kMaxFormat, room);
    if (n > kMaxFormat)
        return false;
    types.assign(room, room + n);
    return true;
}

// Sorts a C library argument type into the check's three kinds. After false the kind must not be
// used; check_format stops the run in that case.
bool kind_of(int type, FormatKind &kind)
{
    // This test has to come before the switch: "%n" is reported as PA_INT with the pointer flag,
    // and the switch masks the flags away, so it would pass as an Integer.
    if (type & PA_FLAG_PTR)
        return false;
    // Without the flags, "%d", "%hd" and "%lld" all come out as PA_INT and count as the same kind;
    // the width matters later, in print_with.
    switch (type & ~PA_FLAG_MASK) {
    case PA_INT:
    case PA_CHAR: kind = FormatKind::Integer; return true;
    case PA_DOUBLE: kind = FormatKind::Real; return true;
    case PA_STRING: kind = FormatKind::Text; return (type & PA_FLAG_MASK) == 0;
    default: return false;  // wide characters and texts, pointers, floats
    }
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
// snprintf with one value of the type the C library expects.
template <typename... Rest>
int print_with(char *out, size_t room, const std::string &format, int type, const Values &v, Rest... rest)
{
    // The type describes the last argument; values for earlier conversions come in rest, already
    // cast by the caller, and are passed on in front of it.
    const char *f = format.c_str();
    switch (type & ~PA_FLAG_MASK) {
    case PA_DOUBLE:
        // "%Lf" reads a long double, which is passed differently from a double, so the cast must
        // follow the flag or snprintf would read garbage.
        if (type & PA_FLAG_LONG_DOUBLE)
            return std::snprintf(out, room, f, rest..., static_cast<long double>(v.real));
        return std::snprintf(out, room, f, rest..., v.real);
    case PA_STRING: return std::snprintf(out, room, f, rest..., v.text.c_str());
    default:
        if (type & PA_FLAG_LONG_LONG)
            return std::snprintf(out, room, f, rest..., static_cast<long long>(v.integer));
        if (type & PA_FLAG_LONG)
            return std::snprintf(out, room, f, rest..., static_cast<long>(v.integer));
        // Plain, short and char conversions all take an int, because smaller types are promoted in
        // a variadic call. The cast keeps the low 32 bits: 0x100000041 is passed as 0x41 and "%d"
        // prints 65.
        return std::snprintf(out, room, f, rest..., static_cast<int>(v.integer));
    }
}
#pragma GCC diagnostic pop

// The text snprintf makes of the format with its values (at most two).
std::string library_text(const std::string &format, const std::vector<int> &types, const Values &v)
{
    // Stays empty when snprintf reports an error, for instance for a result longer than an int can
    // count.
    std::string out;
    // Prints twice: the first call, with no buffer, just measures, and the second fills the
    // string. The extra byte is for the closing NUL, which the resize drops again. Using the
    // returned length keeps a NUL that "%c" wrote inside the text.
    auto run = [&](auto print) {
        const int n = print(nullptr, 0);
        if (n < 0)
            return;
        out.assign(static_cast<size_t>(n) + 1, '\0');
        print(out.data(), out.size());
        out.resize(static_cast<size_t>(n));
    };
    if (types.empty()) {
        // PA_LAST carries no flags and falls to the default branch of print_with, which passes one
        // int. C allows surplus arguments, so a format without conversions ignores it.
        run([&](char *o, size_t r) { return print_with(o, r, format, PA_LAST, v); });  // no value is read
    } else if (types.size() == 1) {
        run([&](char *o, size_t r) { return print_with(o, r, format, types[0], v); });
    } else {
        // Two values: the first one of each kind is the same value again.
        switch (types[0] & ~PA_FLAG_MASK) {
        case PA_DOUBLE:
            if (types[0] & PA_FLAG_LONG_DOUBLE)
                run([&](char *o, size_t r) {
                    return print_with(o, r, format, types[1], v, static_cast<long double>(v.real));
                });
            else
                run([&](char *o, size_t r) { return print_with(o, r, format, types[1], v, v.real); });
            break;
        case PA_STRING:
            run([&](char *o, size_t r) { return print_with(o, r, format, types[1], v, v.text.c_str()); });
            break;
        default:
            // long and long long share one cast here, which relies on both being passed alike, as
            // on 64-bit Linux.
            if (types[0] & (PA_FLAG_LONG_LONG | PA_FLAG_LONG))
                run([&](char *o, size_t r) {
                    return print_with(o, r, format, types[1], v, static_cast<long long>(v.integer));
                });
            else
                run([&](char *o, size_t r) {
                    return print_with(o, r, format, types[1], v, static_cast<int>(v.integer));
                });
        }
    }
    return out;
}

FormatValue value_of(FormatKind kind, const Values &v)
{
    switch (kind) {
    case FormatKind::Integer: return FormatValue::integer(v.integer);
    case FormatKind::Real: return FormatValue::real(v.real);
    default: return FormatValue::text(v.text.c_str());
    }
}

// The check and the writer on one format.  Gives the kinds of an accepted
// format's values (empty for a refused one).
std::vector<FormatKind> check_format(const std::string &format, const Values &v, size_t capacity)
{
    const bool safe = ivrel::format_is_safe(format.c_str());
    // A refused format needs no comparison with snprintf, and calling it with guessed arguments
    // would be undefined. The caller still hands it to the Generics and Sequences, which must
    // refuse it too.
    if (!safe)
        return {};
    std::vector<int> types;
    FUZZ_CHECK(library_types(format, types), fuzz::show(format));
    std::vector<FormatKind> kinds;
    for (int type : types) {
        FormatKind kind;
        FUZZ_CHECK(kind_of(type, kind), "accepted " + fuzz::show(format) + " asks for type " + std::to_string(type));
        kinds.push_back(kind);
    }
    // A format without conversions must fit the shape with no values and must not fit one that
    // expects an integer.
    if (kinds.empty()) {
        FUZZ_CHECK(ivrel::format_fits(format.c_str(), ivrel::FormatShape{0, {}}), fuzz::show(format));
        FUZZ_CHECK(!ivrel::format_fits(format.c_str(), ivrel::FormatShape{1, {FormatKind::Integer}}),
                   fuzz::show(format));
    } else if (kinds.size() <= 2) {
        // back() serves both sizes: "%d" gives a count of 1 with Integer in both slots, "%s %f" a
        // count of 2 with Text and Real.
        ivrel::FormatShape shape{static_cast<int>(kinds.size()), {kinds[0], kinds.back()}};
        FUZZ_CHECK(ivrel::format_fits(format.c_str(), shape), "the kinds of " + fuzz::show(format));
    }
    // library_text can supply at most two values, so longer formats end after the check of their
    // kinds.
    if (kinds.size() > 2)
        return kinds;

    std::string text;
    if (kinds.empty())
        text = ivrel::format_text(format.c_str(), {});
    else if (kinds.size() == 1)
        text = ivrel::format_text(format.c_str(), {value_of(kinds[0], v)});
    else
        text = ivrel::format_text(format.c_str(), {value_of(kinds[0], v), value_of(kinds[1], v)});
    const std::string want = library_text(format, types, v);
    // The writer is given the full 64-bit integer while snprintf gets it cut to the expected type,
    // so equality also demands that the writer narrows by the length modifier: 0x100000001 under
    // "%d" must print 1 in both.
    FUZZ_CHECK(text == want, fuzz::show(format) + " gives " + fuzz::show(text) + "; snprintf " + fuzz::show(want));

    // One byte more than the writer is told about; that last '#' is a guard which must survive the
    // write.
    std::vector<char> buffer(capacity + 1, '#');
    ivrel::BoundedText bounded(buffer.data(), capacity);
    if (kinds.empty())
        bounded.append_format(format.c_str(), {});
    else if (kinds.size() == 1)
        bounded.append_format(format.c_str(), {value_of(kinds[0], v)});
    else
        bounded.append_format(format.c_str(), {value_of(kinds[0], v), value_of(kinds[1], v)});
    FUZZ_CHECK(bounded.needed() == want.size(), fuzz::show(format));
    // One byte of the capacity goes to the NUL. With capacity 5 and a 7-byte result, 4 bytes are
    // kept, the NUL sits at index 4 and needed() still says 7. With capacity 0 nothing may be
    // written, not even the NUL.
    const size_t kept = capacity ? std::min(want.size(), capacity - 1) : 0;
    FUZZ_CHECK(bounded.length() == kept, fuzz::show(format) + " in " + std::to_string(capacity));
    if (capacity)
        FUZZ_CHECK(std::memcmp(buffer.data(), want.data(), kept) == 0 && buffer[kept] == '\0', fuzz::show(format));
    FUZZ_CHECK(buffer[capacity] == '#', fuzz::show(format));
    return kinds;
}

// What a buffer of this capacity holds of the text, the NUL counted: "abcdef" with capacity 4
// gives "abc", and capacity 0 gives an empty text.
std::string cut(const std::string &text, size_t capacity) { return text.substr(0, capacity ? capacity - 1 : 0); }

// C texts: up to the first NUL (a "%c" of 0 writes one).
std::string as_text(const std::string &text) { return text.c_str(); }

void check_generics(const std::string &format, const Values &v)
{
    // The one integer is narrowed for the smaller types; -1 becomes -1 as a short or long but 255
    // as a byte, and the expected texts below start from these narrowed values.
    const int16_t shortValue = static_cast<int16_t>(v.integer);
    const uint8_t byteValue = static_cast<uint8_t>(v.integer);
    const int32_t longValue = static_cast<int32_t>(v.integer);
    const float floatValue = static_cast<float>(v.real);
    const T_LONGLONG longlong{static_cast<uint32_t>(v.integer), static_cast<uint32_t>(v.integer >> 32)};
    const IvrelComplex complex{floatValue, -floatValue};
    const IvrelDComplex dcomplex{v.real, -v.real};
    unsigned char bytes[3] = {byteValue, 0, 0xFF};
    const ByteStream byteStream{3, bytes};
    const BlobRecord blob{static_cast<int32_t>(v.text.size()), const_cast<char *>(v.text.c_str()), 3, bytes};
    // The value pointer follows the type: for texts it is the characters themselves, otherwise the
    // address of a local variable.
    const struct {
        DataType type;
        const void *value;
    } cases[] = {
        {DT_STRING, v.text.c_str()}, {DT_DATE, v.text.c_str()}, {DT_SHORT, &shortValue},   {DT_FLOAT, &floatValue},
        {DT_BOOLEAN, &byteValue},    {DT_BYTE, &byteValue},     {DT_LONG, &longValue},     {DT_DOUBLE, &v.real},
        {DT_LONGLONG, &longlong},    {DT_ID, &longValue},       {DT_BYTESTR, &byteStream}, {DT_BLOB, &blob},
        {DT_COMPLEX, &complex},      {DT_DCOMPLEX, &dcomplex},  {DT_ENUM, &longValue},
    };
    for (const auto &c : cases) {
        const bool fits = ivrel::format_fits_type(format.c_str(), c.type);
        const std::string detail = fuzz::show(format) + " for type " + std::to_string(c.type);
        // Created without a format first, so that after a refused GEN_SetFormat the Generic must
        // still have none.
        Generic *g = GEN_Create(c.type, c.value, nullptr);
        FUZZ_CHECK(g != nullptr, detail);
        FUZZ_CHECK((GEN_SetFormat(g, format.c_str()) != 0) == fits, detail);
        const char *kept = GEN_GetFormat(g);
        FUZZ_CHECK(fits ? (kept && format == kept) : kept == nullptr, detail);
        const char *printed = GEN_StrPrint(g);
        FUZZ_CHECK(printed != nullptr, detail);
        if (fits) {
            std::string want;
            // Cleared for types whose text is not modelled here; for those it is enough that
            // GEN_StrPrint gives a text at all.
            bool exact = true;
            switch (c.type) {
            case DT_STRING:
            case DT_DATE:
                // The expected text is cut as a buffer of this size would cut it. Text "abc" with
                // "%50s" gives 2 * 3 + 16 + 4 = 26, so 25 of the 50 characters remain.
                want = cut(ivrel::format_text(format.c_str(), {FormatValue::text(v.text.c_str())}),
                           2 * v.text.size() + 16 + format.size());
                break;
            case DT_SHORT:
            case DT_BYTE:
            case DT_LONG:
            case DT_ID: {
                const int64_t n = c.type == DT_SHORT ? shortValue : c.type == DT_BYTE ? byteValue : longValue;
                want = cut(ivrel::format_text(format.c_str(), {FormatValue::integer(n)}), 40 + format.size());
                break;
            }
            case DT_DOUBLE:
                // NaN and infinity are expected as fixed words, whatever the format says, and
                // negative infinity carries no sign.
                if (std::isnan(v.real))
                    want = "NAN";
                else if (std::isinf(v.real))
                    want = "INFINITY";
                else
                    want = cut(ivrel::format_text(format.c_str(), {FormatValue::real(v.real)}), 100 + format.size());
                // Commas become points in the whole text, the format's own included: 1.5 with
                // "%.1f, " is expected as "1.5. ".
                for (char &ch : want)
                    if (ch == ',')
                        ch = '.';
                break;
            default: exact = false;
            }
            if (exact)
                FUZZ_CHECK(as_text(want) == printed,
                           detail + " printed " + fuzz::show(printed) + "; expected " + fuzz::show(as_text(want)));
        }
        GEN_Print(g);
        GEN_Delete(g);

        // The second way to set a format must agree with GEN_SetFormat: a format that does not fit
        // still yields a Generic, just one without a format.
        Generic *made = GEN_Create(c.type, c.value, format.c_str());
        FUZZ_CHECK(made != nullptr, detail);
        kept = GEN_GetFormat(made);
        FUZZ_CHECK(fits ? (kept && format == kept) : kept == nullptr, detail);
        GEN_StrPrint(made);
        GEN_Delete(made);
    }
}

void check_sequences(const std::string &format, const Values &v, int32_t perLine)
{
    // Shifting by 33 leaves a value from -2^30 to 2^30 - 1, so the negation cannot overflow an
    // int32_t.
    const int32_t longs[3] = {static_cast<int32_t>(v.integer), 0, -static_cast<int32_t>(v.integer >> 33)};
    const double doubles[2] = {v.real, -v.real};
    // Two texts packed one after the other, each with its NUL. v.text holds no NUL itself, as
    // Input::text() stops there, so the item count of 2 is right even when it is empty.
    const std::string texts = v.text + '\0' + "second" + '\0';
    const struct {
        DataType type;
        int32_t count;
        const void *values;
    } cases[] = {{DT_LONG, 3, longs}, {DT_DOUBLE, 2, doubles}, {DT_STRING, 2, texts.data()}, {DT_COMPLEX, 1, doubles}};
    for (const auto &c : cases) {
        const bool fits = ivrel::format_fits_type(format.c_str(), c.type);
        const std::string detail = fuzz::show(format) + " for a Sequence of type " + std::to_string(c.type);
        Sequence *s = SEQ_Create(c.type, c.count, c.values, format.c_str(), perLine);
        FUZZ_CHECK(s != nullptr, detail);
        int32_t items = -1;
        const char *kept = SEQ_GetFormat(s, &items);
        FUZZ_CHECK(fits ? (kept && format == kept) : kept == nullptr, detail);
        const char *whole = SEQ_StrPrint(s);
        FUZZ_CHECK(whole != nullptr, detail);
        if (fits && c.type == DT_LONG) {
            std::string want;
            // Rebuilds the whole text: ", " after each item but the last, and a line break after
            // item i when i is a non-zero multiple of perLine, with 0 taken as 1. For items a, b,
            // c, perLine 1 gives "a, b, \nc\n", 2 gives "a, b, c\n", and 3 or 4 no break.
            for (int32_t i = 0; i < 3; ++i) {
                want += as_text(cut(ivrel::format_text(format.c_str(), {FormatValue::integer(longs[i])}), 501));
                if (i != 2)
                    want += ", ";
                if (i != 0 && i % (perLine ? perLine : 1) == 0)
                    want += "\n";
            }
            FUZZ_CHECK(want == whole, detail + " printed " + fuzz::show(whole) + "; expected " + fuzz::show(want));
            const char *current = SEQ_MoveToTop(s);
            // A single current item has another limit than the 500 characters an item gets in the
            // whole text: "%300d" appears in full there, but here is cut to 100 + 5 - 1 = 104
            // characters.
            const std::string first =
                as_text(cut(ivrel::format_text(format.c_str(), {FormatValue::integer(longs[0])}), 100 + format.size()));
            FUZZ_CHECK(current && first == current, detail + " current " + fuzz::show(current));
        }
        for (int32_t i = 0; i < c.count; ++i)
            SEQ_MoveAbsolute(s, i);
        SEQ_Print(s);

        FUZZ_CHECK((SEQ_SetFormat(s, format.c_str(), perLine) != 0) == fits, detail);
        // A null format is accepted and removes the one that was set, so none may be reported
        // afterwards.
        FUZZ_CHECK(SEQ_SetFormat(s, nullptr, perLine) == 1 && SEQ_GetFormat(s, &items) == nullptr, detail);
        SEQ_Delete(s);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Must happen before the first input, since GEN_Print and SEQ_Print write to the trace.
    fuzz::quiet_kernel();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Input input(data, size);
    // The options come off the end of the input, 18 bytes in all, and must be read before the
    // texts: text() runs to the current end and would otherwise swallow them. Their order gives
    // saved inputs their meaning.
    const size_t capacity = input.option();
    const int32_t perLine = input.option() % 5;
    Values v;
    const uint32_t integerLow = input.option32(), integerHigh = input.option32();
    const uint32_t realLow = input.option32(), realHigh = input.option32();
    v.integer = static_cast<int64_t>(static_cast<uint64_t>(integerHigh) << 32 | integerLow);
    // Any bit pattern is possible, so NaN, infinities and subnormal numbers reach the checks as
    // well.
    v.real = fuzz::double_of(realHigh, realLow);
    const std::string format = input.text();
    v.text = input.text();
    // Keeps the format within the room library_types has; the length of v.text is not limited.
    if (format.size() > kMaxFormat)
        return 0;

    check_format(format, v, capacity);
    check_generics(format, v);
    check_sequences(format, v, perLine);
    return 0;
}
