// A view column's points written back into the column it shows: a window of
// points removed, inserted or overwritten.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "measurement/columns.h"
#include "objects/object_check.h"
#include "objects/report.h"
#include "foundation/values/sequence_record.h"
#include "ivrel_datatypes.h"
#include "ivrel_error.h"
#include "ivrel_local_column.h"
#include "ivrel_object.h"
#include "ivrel_sequence.h"
#include "ivrel_sequence_representation.h"
#include "ivrel_stream.h"

namespace {

constexpr int32_t kRemove = 1;
constexpr int32_t kInsert = 2;
constexpr int32_t kOverwrite = 8;

// The types merged as lists of texts, as lists of byte strings (each a
// length word and its bytes), and those merged as blocks of elements of one
// size.
bool text_type(DataType type) noexcept { return type == DT_STRING || type == DT_DATE; }

bool bytes_type(DataType type) noexcept { return type == DT_BYTESTR; }

// Types of entries of their own sizes.
bool entry_type(DataType type) noexcept { return text_type(type) || bytes_type(type); }

bool block_type(DataType type) noexcept
{
    switch (type) {
    case DT_SHORT:
    case DT_FLOAT:
    case DT_BYTE:
    case DT_LONG:
    case DT_DOUBLE:
    case DT_COMPLEX:
    case DT_DCOMPLEX: return true;
    default: return false;
    }
}

// The values of one column as far as its buffer holds them: for texts the
// number of whole texts within the buffer's bytes (at most the count), for
// blocks the count.
struct Values {
    const char *bytes = nullptr;
    int32_t count = 0;
    int64_t size = 0;  // bytes of the `count` values
};

// Byte offset of text `index` (at most the number of texts) in a packed
// buffer that holds at least that many whole texts.
int64_t text_offset(const char *bytes, int64_t size, int32_t index) noexcept
{
    int64_t offset = 0;
    for (int32_t i = 0; i < index; ++i) {
        const void *end = memchr(bytes + offset, '\0', static_cast<size_t>(size - offset));
        offset = static_cast<const char *>(end) - bytes + 1;
    }
    return offset;
}

Values held_values(Sequence *raw, const void *buffer, DataType type, int32_t elementSize) noexcept
{
    Values values;
    values.bytes = static_cast<const char *>(buffer);
    const int32_t count = SEQ_GetCount(raw);
    if (!buffer || count < 1)
        return values;
    if (text_type(type)) {
        const int32_t size = SEQ_GetSize(raw);
        values.count = std::min(count, StringSequenceSizeToCount(values.bytes, size));
        values.size = text_offset(values.bytes, size, values.count);
    } else if (bytes_type(type)) {
        const int32_t size = SEQ_GetSize(raw);
        values.count = std::min(count, ByteStreamSeqSizeToCount(values.bytes, size));
        values.size = ByteStreamSeqCountToSize(values.bytes, values.count);
    } else {
        values.count = count;
        values.size = static_cast<int64_t>(count) * elementSize;
    }
    return values;
}

// Bytes of the values from..to-1 (within the values held).
struct Span {
    int64_t offset;
    int64_t length;
};

Span span_of(const Values &values, DataType type, int32_t elementSize, int32_t from, int32_t to) noexcept
{
    from = std::clamp(from, 0, values.count);
    to = std::clamp(to, from, values.count);
    if (text_type(type)) {
        const int64_t start = text_offset(values.bytes, values.size, from);
        const int64_t end = start + text_offset(values.bytes + start, values.size - start, to - from);
        return {start, end - start};
    }
    if (bytes_type(type)) {
        // Entries within the values held: their sizes are known to fit.
        const int64_t start = ByteStreamSeqCountToSize(values.bytes, from);
        return {start, ByteStreamSeqCountToSize(values.bytes, to) - start};
    }
    return {static_cast<int64_t>(from) * elementSize, static_cast<int64_t>(to - from) * elementSize};
}

// The values the sequence holds now, without loading anything; none when
// it holds none.
const void *current_values(Sequence *raw) noexcept
{
    return raw && SEQ_GetCount(raw) > 0 && ivrel::seq::has_values(raw) ? SEQ_GetValue(raw) : nullptr;
}

void report_number(uint32_t code, const char *format, int32_t a, int32_t b, const char *source, int32_t line) noexcept
{
    char text[96];
    snprintf(text, sizeof text, format, static_cast<int>(a), static_cast<int>(b));
    ivrel::report(code, source, line, text);
}

}  // namespace

extern "C" IVREL_API ivbool LC_ApplyView(LocalColumn *target, LocalColumn *viewColumn, int32_t mode) noexcept
{
    IVREL_CHECK_OBJ(target, OBJ_LOCALCOLUMN, "LocalColumn", "LC", FALSE);
    IVREL_CHECK_OBJ_FMT(viewColumn, OBJ_LOCALCOLUMN, "LocalColumn", "expected: lc, input: %d", FALSE);
    ivrel::lc_attach(target);
    ivrel::lc_attach(viewColumn);
    if (target->implicit)
        return TRUE;

    // The window of the view column, and the values of both columns.
    const int32_t first = LC_GetFirstPoint(viewColumn);
    int32_t points = LC_GetNumberOfPoints(viewColumn);
    if (points < 0)
        points = 0;
    if (!target->rawValues) {
        IVREL_REPORT(AO_NO_SEQUENCE, target->name ? target->name : "");
        return FALSE;
    }
    // A target whose values cannot be had is not merged around them.
    const void *targetBuffer = nullptr;
    if (!ivrel::lc_ensure_loaded(target) ||
        (SEQ_GetCount(target->rawValues) > 0 && !(targetBuffer = LC_GetRawValue(target)))) {
        IVREL_EVENT();
        return FALSE;
    }
    const void *viewBuffer = nullptr;
    if ((mode == kInsert || mode == kOverwrite) && points > 0 && viewColumn->rawValues)
        viewBuffer = LC_GetRawValue(viewColumn);

    const int32_t type = LC_GetDataType(target);
    const int32_t viewType = LC_GetDataType(viewColumn);
    if (type != viewType) {
        report_number(AO_INVALID_DATATYPE, "different datatype, lcObj = %d viLCObj = %d", type, viewType, __FILE__,
                      __LINE__);
        return FALSE;
    }
    if (mode != kRemove && mode != kInsert && mode != kOverwrite) {
        char text[32];
        snprintf(text, sizeof text, "mode = %d", static_cast<int>(mode));
        IVREL_REPORT(AO_UNSUPPORTED_MODE, text);
        return FALSE;
    }
    // The values are merged as the raw sequences hold them: both of one
    // type, a type the merge knows.
    DataType rawType = SEQ_GetDataType(target->rawValues);
    if (!rawType)
        rawType = type;
    DataType viewRawType = viewColumn->rawValues ? SEQ_GetDataType(viewColumn->rawValues) : 0;
    if (!viewRawType)
        viewRawType = viewType;
    if (!entry_type(rawType) && !block_type(rawType)) {
        char text[96];
        snprintf(text, sizeof text, "Datatype %s for update values of localcolumn", DataTypeToName(rawType));
        IVREL_REPORT(AO_NOT_IMPLEMENTED, text);
        return FALSE;
    }
    if (rawType != viewRawType) {
        report_number(AO_INVALID_DATATYPE, "different datatype, lcObj = %d viLCObj = %d", rawType, viewRawType,
                      __FILE__, __LINE__);
        return FALSE;
    }
    // Loading the view column may have made room by unloading the target
    // (and the other way round): both are read again as they stand now.
    targetBuffer = current_values(target->rawValues);
    if (viewBuffer)
        viewBuffer = current_values(viewColumn->rawValues);
    // An insert or an overwrite needs the view column's values: one
    // without any (not even a point) has nothing to write.
    if ((SEQ_GetCount(target->rawValues) > 0 && !targetBuffer) ||
        ((mode == kInsert || mode == kOverwrite) && !viewBuffer)) {
        IVREL_EVENT();
        return FALSE;
    }

    const int32_t elementSize = entry_type(rawType) ? 0 : ivrel::seq::element_size(rawType);
    const Values held = held_values(target->rawValues, targetBuffer, rawType, elementSize);
    const int32_t count = held.count;
    if (first < 0 || (mode != kRemove && first > count)) {
        char text[160];
        snprintf(text, sizeof text, "First point %d beyond the %d values of local column %s", static_cast<int>(first),
                 static_cast<int>(count), target->name ? target->name : "");
        IVREL_REPORT(AO_OUT_OF_RANGE, text);
        return FALSE;
    }
    // The view points: as many as the view column holds of its window.
    Values view;
    if (mode != kRemove) {
        view = held_values(viewColumn->rawValues, viewBuffer, rawType, elementSize);
        view.count = std::min(view.count, points);
        view.size = span_of(view, rawType, elementSize, 0, view.count).length;
    }

    // The new content: target points before the window, the view points,
    // target points after the window.
    const int32_t start = std::min(first, count);
    int32_t resume = 0;
    switch (mode) {
    case kRemove: resume = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(start) + points, count)); break;
    case kInsert: resume = start; break;
    default: resume = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(start) + view.count, count)); break;
    }
    const int64_t newCount = static_cast<int64_t>(start) + view.count + (count - resume);
    if (newCount > INT32_MAX) {
        IVREL_REPORT(AO_OUT_OF_RANGE, "LC_ApplyView");
        return FALSE;
    }
    if (newCount < 1)
        return LC_SetValue(target, 0, nullptr);
    if (!entry_type(rawType) && (mode == kOverwrite || resume == count)) {
        // The view points go over points in place or at the end (or the
        // last points go): the target's own buffer grows (amortised over
        // appends) or shrinks in place, and no point before or after the
        // view points is copied.
        Sequence *raw = target->rawValues;
        const int32_t oldCount = SEQ_GetCount(raw);
        if (!ivrel::seq::resize_fixed(raw, static_cast<int32_t>(newCount))) {
            IVREL_REPORT(AO_NO_MEMORY, "LC_ApplyView");
            return FALSE;
        }
        if (view.size) {
            memcpy(static_cast<char *>(raw->values) + static_cast<size_t>(start) * elementSize, view.bytes,
                   static_cast<size_t>(view.size));
            ivrel::seq::count_bytes_moved(static_cast<uint64_t>(view.size));
        }
        if (newCount != oldCount)
            target->requiredMemory = 0;
        ivrel::lc_values_written_in_place(target);
        return TRUE;
    }
    const Span before = span_of(held, rawType, elementSize, 0, start);
    const Span after = span_of(held, rawType, elementSize, resume, count);
    const int64_t size = before.length + view.size + after.length;
    if (size > INT32_MAX) {
        IVREL_REPORT(AO_OUT_OF_RANGE, "LC_ApplyView");
        return FALSE;
    }
    auto *buffer = static_cast<char *>(malloc(static_cast<size_t>(size > 0 ? size : 1)));
    if (!buffer) {
        IVREL_REPORT(AO_NO_MEMORY, "LC_ApplyView");
        return FALSE;
    }
    if (before.length)
        memcpy(buffer, held.bytes + before.offset, static_cast<size_t>(before.length));
    if (view.size)
        memcpy(buffer + before.length, view.bytes, static_cast<size_t>(view.size));
    if (after.length)
        memcpy(buffer + before.length + view.size, held.bytes + after.offset, static_cast<size_t>(after.length));
    ivrel::seq::count_bytes_moved(static_cast<uint64_t>(size));
    // The target takes the buffer over: no second copy, which could fail
    // after the old values were given up.
    if (newCount != SEQ_GetCount(target->rawValues))
        target->requiredMemory = 0;
    if (!LC_SetValuePtr(target, static_cast<int32_t>(size), buffer)) {
        free(buffer);
        return FALSE;
    }
    return TRUE;
}
