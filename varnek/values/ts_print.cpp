// The print operations of the typed value containers: their contents to the
// trace, for diagnosis.  Printing never changes a value.
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "internal/values.h"
#include "ivrel_datatypes.h"
#include "ivrel_string.h"
#include "ivrel_trace.h"
#include "varnek_ts_union.h"
#include "varnek_ts_union_seq.h"
#include "varnek_ts_value.h"

namespace {

// The capacity at which a printed body stops taking values.
constexpr int32_t kBodyLimit = 65536;

// A text that grows through strappend, as the trace texts always have; it
// drops its text when memory runs out (ok() false then).
class Text {
public:
    // A failed allocation is not reported here: the object stays usable, add() does nothing and
    // c_str() gives an empty text. The caller has to ask ok() before relying on the contents.
    explicit Text(int32_t capacity) : capacity_(capacity)
    {
        text_ = static_cast<char *>(std::malloc(static_cast<size_t>(capacity)));
        if (text_)
            text_[0] = '\0';
    }
    ~Text() { std::free(text_); }
    Text(const Text &) = delete;
    Text &operator=(const Text &) = delete;

    bool ok() const { return text_ != nullptr; }
    // Compares the capacity, not the length of the text, so printing may stop somewhat before
    // 65536 characters are written. Callers test it before each value; add() itself refuses
    // nothing.
    bool full() const { return capacity_ >= kBodyLimit; }
    const char *c_str() const { return text_ ? text_ : ""; }

    void add(const char *piece)
    {
        // strappend gets the capacity by address, and this is the one place where it can change
        // after construction; full() depends on that. The returned pointer replaces the old one
        // because the text may have moved.
        if (text_)
            text_ = strappend(text_, piece, &capacity_);
    }
    // A formatted piece is cut at 511 characters, which is ample for numbers. Texts of unknown
    // length go through add() instead, which has no such limit.
    void format(const char *format, ...) __attribute__((format(printf, 2, 3)))
    {
        char piece[512];
        va_list args;
        va_start(args, format);
        std::vsnprintf(piece, sizeof piece, format, args);
        va_end(args);
        add(piece);
    }

private:
    char *text_ = nullptr;
    int32_t capacity_ = 0;
};

// The body of a number sequence: `count` values, those at 0, 16, 32 ... on
// a new line.  `item` appends value k in its plain or new-line form.
template <typename Item>
void numbers(Text &body, int32_t count, Item item)
{
    // The limit is tested before a value is appended, so the last value is always complete and the
    // dotted line marks where the rest was left out. Items are called in ascending order without
    // gaps, which the text printers below need.
    for (int32_t k = 0; k < count; ++k) {
        if (body.full()) {
            body.add("\n.......");
            return;
        }
        item(k, k % 16 == 0);
    }
}

// The head line of a print: at most 2000 characters.
struct Head {
    // One byte more than the limit, for the terminating NUL. Longer content, such as a long string
    // value, is cut by vsnprintf rather than overflowing.
    char text[2001] = "";
    void format(const char *format, ...) __attribute__((format(printf, 2, 3)))
    {
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
    }
};

}  // namespace

extern "C" {

// Builds the print in two parts: a head of bounded size, which every type gets, and a growing body
// for blobs and sequences. Both go out in one trace call at the end. FALSE means only that the
// structure check failed; running out of memory for the body still returns TRUE.
VARNEK_API ivbool TS_Union_Print(TS_Union *u) noexcept
{
    if (!varnek::print_check_structure(u, OBJ_TS_UNION, "TS_Union"))
        return FALSE;
    IVREL_Debug("TS_Union (%p)\n", 0, static_cast<void *>(u));
    const int32_t type = u->dataType;
    const int32_t length = u->length;
    const char *name = varnek::type_name(type);
    Head head;
    bool hasBody = false;
    // Allocated for single values too, where a failure has no effect, because ok() is consulted
    // only when hasBody is set.
    Text body(512);
    const TS_UnionValue &v = u->value;
    auto seqHead = [&] { head.format("[%s] Length %d, values:", name, static_cast<int>(length)); };
    switch (type) {
    case DT_STRING: {
        const char *text = TS_Union_GetString(u);
        head.format("[DT_STRING]   %s\n", text ? text : "");
        break;
    }
    case DT_DATE: {
        const char *text = TS_Union_GetDate(u);
        head.format("[DT_DATE]     %s\n", text ? text : "");
        break;
    }
    case DT_SHORT: head.format("[DT_SHORT]    %d\n", TS_Union_GetShort(u)); break;
    case DT_LONG: head.format("[DT_LONG]     %d\n", static_cast<int>(TS_Union_GetLong(u))); break;
    case DT_ENUM: head.format("[DT_ENUM]     %d\n", static_cast<int>(TS_Union_GetEnum(u))); break;
    case DT_BYTE: head.format("[DT_BYTE]     %u\n", static_cast<unsigned>(TS_Union_GetByte(u))); break;
    case DT_FLOAT: head.format("[DT_FLOAT]    %e\n", static_cast<double>(TS_Union_GetFloat(u))); break;
    case DT_DOUBLE: head.format("[DT_DOUBLE]   %e\n", TS_Union_GetDouble(u)); break;
    // The two halves are printed as separate signed numbers with a dot between them, so high 3 and
    // low 17 read as 3.17; this is not a decimal fraction.
    case DT_LONGLONG: {
        const T_LONGLONG *id = TS_Union_GetLongLong(u);
        head.format("[DT_LONGLONG] %d.%d\n", id ? static_cast<int>(id->high) : 0, id ? static_cast<int>(id->low) : 0);
        break;
    }
    case DT_BOOLEAN:
        head.format("%s", TS_Union_GetBoolean(u) ? "[DT_BOOLEAN]  true\n" : "[DT_BOOLEAN]  false\n");
        break;
    case DT_COMPLEX:
        head.format("[DT_COMPLEX] %e, %e\n", static_cast<double>(v.complexVal.real),
                    static_cast<double>(v.complexVal.imaginary));
        break;
    case DT_DCOMPLEX: head.format("[DT_DCOMPLEX] %e, %e\n", v.dcomplexVal.real, v.dcomplexVal.imaginary); break;
    case DT_BLOB: {
        const BlobRecord &blob = v.blobVal;
        head.format("[DT_BLOB] header %s,\nvalues (length=%d):", blob.header ? blob.header : "",
                    static_cast<int>(blob.valueLength));
        hasBody = true;
        // A blob without bytes keeps an empty body, so the trace still shows its header and
        // length. Bytes are printed as two hex digits, 16 to a line.
        if (blob.values)
            numbers(body, blob.valueLength,
                    [&](int32_t k, bool line) { body.format(line ? "\n%2.2x, " : "%2.2x, ", blob.values[k]); });
        break;
    }
    // These types share the head and the NULL test; the inner switch then picks the element
    // format. A type added to this list needs its own inner case, or it would be printed as
    // external references.
    case DS_BOOLEAN:
    case DS_BYTE:
    case DS_SHORT:
    case DS_LONG:
    case DS_ENUM:
    case DS_FLOAT:
    case DS_DOUBLE:
    case DS_COMPLEX:
    case DS_DCOMPLEX:
    case DS_STRING:
    case DS_DATE:
    case DT_EXTERNALREFERENCE:
    case DS_EXTERNALREFERENCE:
        seqHead();
        hasBody = true;
        // The length in the head is printed as stored, even if there is no block to go with it.
        if (!v.block) {
            body.add("NULL\n");
            break;
        }
        switch (type) {
        case DS_BOOLEAN:
            numbers(body, length, [&](int32_t k, bool line) {
                if (line)
                    body.add("\n");
                body.add(v.booleanSeq[k] ? "true, " : "false, ");
            });
            break;
        case DS_BYTE:
            numbers(body, length, [&](int32_t k, bool line) { body.format(line ? "\n%d, " : "%d, ", v.byteSeq[k]); });
            break;
        case DS_SHORT:
            numbers(body, length, [&](int32_t k, bool line) { body.format(line ? "\n%d, " : "%d, ", v.shortSeq[k]); });
            break;
        // Enum values are read through the same 32-bit array as longs.
        case DS_LONG:
        case DS_ENUM:
            numbers(body, length, [&](int32_t k, bool line) {
                body.format(line ? "\n%d, " : "%d, ", static_cast<int>(v.longSeq[k]));
            });
            break;
        case DS_FLOAT:
            numbers(body, length, [&](int32_t k, bool line) {
                body.format(line ? "\n%e, " : "%e, ", static_cast<double>(v.floatSeq[k]));
            });
            break;
        case DS_DOUBLE:
            numbers(body, length, [&](int32_t k, bool line) { body.format(line ? "\n%e, " : "%e, ", v.doubleSeq[k]); });
            break;
        case DS_COMPLEX:
            // Walks the pairs as a flat run of floats, real part first, hence twice the length. A
            // line of 16 numbers therefore holds 8 complex values.
            numbers(body, 2 * length, [&](int32_t k, bool line) {
                body.format(line ? "\n%e, " : "%e, ", static_cast<double>(v.floatSeq[k]));
            });
            break;
        case DS_DCOMPLEX:
            numbers(body, 2 * length, [&](int32_t k, bool line) {
                // Thirty characters are enough for any double in this format: the longest, such as
                // -1.797693e+308, takes 14.
                char number[31];
                std::snprintf(number, sizeof number, "%e", v.doubleSeq[k]);
                body.format(line ? "\n%s, " : "%s, ", number);
            });
            break;
        case DS_STRING:
        case DS_DATE: {
            // The texts lie packed one after the other, each ended by its NUL. The lambda captures
            // this pointer by reference and moves it on by strlen + 1, so "ab" advances it by 3;
            // skipping an item would lose the position.
            const char *text = v.stringSeq;
            numbers(body, length, [&](int32_t, bool) {
                body.add(text);
                body.add("\n");
                text += std::strlen(text) + 1;
            });
            break;
        }
        // Only the two external reference types arrive here, as the outer case list admits no
        // others without a case above. The label follows from k % 3, so k = 4 is the mimeType of
        // the second reference.
        default: {  // external references: three texts each
            static const char *const kLabels[] = {"Description: ", "mimeType: ", "localtion: "};
            const char *text = v.stringSeq;
            numbers(body, 3 * length, [&](int32_t k, bool) {
                body.add(kLabels[k % 3]);
                body.add(text);
                body.add("\n");
                text += std::strlen(text) + 1;
            });
            break;
        }
        }
        break;
    case DS_LONGLONG:
        head.format("[DS_LONGLONG]\n");
        hasBody = true;
        if (!v.longlongSeq) {
            body.add("NULL");
            break;
        }
        // Has its own loop instead of numbers() because lines break after each tenth value, not
        // before each sixteenth. The break below leaves only this loop.
        for (int32_t k = 0; k < length; ++k) {
            if (body.full()) {
                body.add("\n.......");
                break;
            }
            char item[32];
            std::snprintf(item, sizeof item, "%d.%d, ", static_cast<int>(v.longlongSeq[k].high),
                          static_cast<int>(v.longlongSeq[k].low));
            body.add(item);
            if ((k + 1) % 10 == 0)
                body.add("\n");
        }
        break;
    // Types without a case, DT_ID and DT_BYTESTR among them, get their name and this remark, and
    // the value is not touched.
    default: head.format("[%s]   not yet implemented!\n", name); break;
    }
    // If memory ran out while the body grew, its text is gone; the head has its own storage and is
    // still printed.
    if (hasBody && !body.ok()) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        hasBody = false;
    }
    if (hasBody)
        IVREL_Debug("\t\t\t%s %s\n", 0, head.text, body.c_str());
    else
        IVREL_Debug("\t\t\t%s\n", 0, head.text);
    return TRUE;
}

// Prints the address at any level, but the contents only above debug level 9. It returns TRUE once
// the structure check has passed, even if the contents could not be printed.
VARNEK_API ivbool TS_UnionSeq_Print(TS_UnionSeq *seq) noexcept
{
    if (!varnek::print_check_structure(seq, OBJ_TS_UNIONSEQ, "TS_UnionSeq"))
        return FALSE;
    IVREL_Debug("TS_UnionSeq (%p)\n", 0, static_cast<void *>(seq));
    if (GetDebugLevel() <= 9)
        return TRUE;
    Text text(2000);
    if (!text.ok()) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return TRUE;
    }
    const int32_t type = seq->dataType;
    // This switch only writes the head; the one in the loop below formats the values. A newly
    // supported type has to be added to both.
    switch (type) {
    case DT_STRING:
    case DT_SHORT:
    case DT_FLOAT:
    case DT_BOOLEAN:
    case DT_BYTE:
    case DT_LONG:
    case DT_DOUBLE:
    case DT_LONGLONG:
    case DT_DATE:
    case DT_BLOB:
    case DT_COMPLEX:
    case DT_DCOMPLEX:
    case DT_EXTERNALREFERENCE:
    case DS_EXTERNALREFERENCE:
    case DT_ENUM: text.format("[%s] ", varnek::type_name(type)); break;
    default: text.format("[%s]   not yet implemented!\n", varnek::type_name(type)); break;
    }
    text.format("length %ld\n0: ", static_cast<long>(seq->count));
    // A positive count without an array contradicts itself and is reported, yet the head collected
    // so far is still printed. A count of 0 without an array is simply an empty sequence.
    if (seq->count >= 1 && !seq->values) {
        char problem[100];
        std::snprintf(problem, sizeof problem, "TS_UnionSeq_Print length %d with NULL-Pointer for value",
                      static_cast<int>(seq->count));
        VARNEK_REPORT(AO_IMPLEMENTATION_PROBLEM, problem);
    } else if (seq->values) {
        // Used by the packed text types only, which advance it as they go. The other types index
        // the array by i, since their elements have a fixed size.
        const char *texts = static_cast<const char *>(seq->values);
        for (int32_t i = 0; i < seq->count; ++i) {
            if (text.full())
                break;
            switch (type) {
            case DT_SHORT: text.format("%i, ", static_cast<int16_t *>(seq->values)[i]); break;
            case DT_LONG: text.format("%ld, ", static_cast<long>(static_cast<int32_t *>(seq->values)[i])); break;
            case DT_ENUM: text.format("%d, ", static_cast<int>(static_cast<int32_t *>(seq->values)[i])); break;
            case DT_BYTE: text.format("%u, ", static_cast<unsigned>(static_cast<uint8_t *>(seq->values)[i])); break;
            case DT_BOOLEAN: text.add(static_cast<uint8_t *>(seq->values)[i] ? "true, " : "false, "); break;
            case DT_LONGLONG: {
                const T_LONGLONG &id = static_cast<T_LONGLONG *>(seq->values)[i];
                text.format("%d.%d, ", static_cast<int>(id.high), static_cast<int>(id.low));
                break;
            }
            case DT_FLOAT: text.format("%e, ", static_cast<double>(static_cast<float *>(seq->values)[i])); break;
            case DT_DOUBLE: text.format("%e, ", static_cast<double *>(seq->values)[i]); break;
            case DT_COMPLEX: {
                const T_COMPLEX &c = static_cast<T_COMPLEX *>(seq->values)[i];
                text.format("%e, %e", static_cast<double>(c.real), static_cast<double>(c.imaginary));
                break;
            }
            case DT_DCOMPLEX: {
                const T_DCOMPLEX &c = static_cast<T_DCOMPLEX *>(seq->values)[i];
                text.format("%e, %e", c.real, c.imaginary);
                break;
            }
            case DT_BLOB: {
                // Here the array holds pointers to blob records, not the records themselves. A
                // NULL entry prints as an empty header and length 0.
                const BlobRecord *blob = static_cast<BlobRecord **>(seq->values)[i];
                text.add("hdr=");
                text.add(blob && blob->header ? blob->header : "");
                text.format("; valLen=%ld, ", static_cast<long>(blob ? blob->valueLength : 0));
                break;
            }
            case DT_STRING:
            case DT_DATE:
                text.add(texts);
                text.add(", ");
                texts += std::strlen(texts) + 1;
                break;
            case DT_EXTERNALREFERENCE:
            case DS_EXTERNALREFERENCE:
                // One value of these types is three packed texts, so the pointer moves past three
                // NULs for each i.
                for (int t = 0; t < 3; ++t) {
                    text.add(texts);
                    text.add(", ");
                    texts += std::strlen(texts) + 1;
                }
                break;
            default: break;
            }
            // Starts a new row after 20 values, labelled with the index of the value that comes
            // next: after i = 19 the label is 0020. The first row got its label with the head.
            if ((i + 1) % 20 == 0)
                text.format("\n%4.4ld: ", static_cast<long>(i + 1));
        }
        if (text.full())
            text.add("\n........");
    }
    text.add("\n");
    // The text may have been dropped by any of the appends above, so the check is made once here
    // instead of after each of them.
    if (!text.ok()) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return TRUE;
    }
    // The text goes in as an argument, not as the format, because strings from the values may
    // contain percent signs.
    IVREL_Debug("%s", 0, text.c_str());
    return TRUE;
}

// The union is looked at only when the flag is not 0; otherwise the value counts as undefined,
// whatever the union holds. The level test keeps the union print quiet here, as TS_Union_Print has
// no such test of its own.
VARNEK_API ivbool TS_Value_Print(TS_Value *value) noexcept
{
    if (!varnek::print_check_structure(value, OBJ_TS_VALUE, "TS_Value"))
        return FALSE;
    IVREL_Debug("TS_Value (%p)\n", 0, static_cast<void *>(value));
    if (GetDebugLevel() <= 9)
        return TRUE;
    IVREL_Debug("\tFlag %d\n", 0, static_cast<int>(value->flag));
    if (value->flag != 0)
        TS_Union_Print(value->u);
    else
        IVREL_Debug("\tValue = UNDEFINED, flag not available\n", 0);
    return TRUE;
}

// Prints the values through TS_UnionSeq_Print and then the flags, which are a separate stream and
// may be absent. The result of the inner print is ignored, so TRUE says only that the outer
// structure passed its check.
VARNEK_API ivbool TS_ValueSeq_Print(TS_ValueSeq *seq) noexcept
{
    if (!varnek::print_check_structure(seq, OBJ_TS_VALUESEQ, "TS_ValueSeq"))
        return FALSE;
    IVREL_Debug("TS_ValueSeq: (%p)\n", 0, static_cast<void *>(seq));
    if (GetDebugLevel() <= 9)
        return TRUE;
    TS_UnionSeq_Print(seq->u);
    if (seq->flags)
        ShortStreamPrint(seq->flags);
    else
        IVREL_Debug("There are no flags\n", 0);
    return TRUE;
}

}  // extern "C"
