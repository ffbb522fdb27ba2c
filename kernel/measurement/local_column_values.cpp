// Values, flags and cursor of a local column: the whole values, single
// elements, the cursor moves, the print format and texts, the per-point flags
// and the global flag.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "measurement/columns.h"
#include "objects/object_check.h"
#include "objects/report.h"
#include "foundation/values/sequence_record.h"
#include "ivrel_asamc.h"
#include "ivrel_error.h"
#include "ivrel_local_column.h"
#include "ivrel_local_column_statistics.h"
#include "ivrel_object.h"
#include "ivrel_sequence.h"
#include "ivrel_sequence_representation.h"
#include "ivrel_stream.h"
#include "ivrel_string.h"
#include "ivrel_thread.h"

using ivrel::lc::kGlobalFlagMixed;
using ivrel::lc::kGlobalFlagUnknown;
using ivrel::lc::kLoaded;
using ivrel::lc::kNoFlags;

namespace {

// The values were written: what was computed from them goes, and the memory
// the column holds is counted again.
void written(LocalColumn *column) noexcept
{
    // Drops whatever was computed from the old raw values, such as expanded values or values in
    // another unit, so that later reads compute them afresh from what was written.
    ivrel::lc_values_changed(column);
    column->usedMemory = 0;
}

// A column given values becomes loaded and joins its root's loaded list.
void mark_loaded(LocalColumn *column, bool registering) noexcept
{
    // A column already loaded returns here, so repeated writes do not add it to the root's list a
    // second time.
    if (column->state & kLoaded)
        return;
    column->state |= kLoaded;
    // Without registering, the column counts as loaded but does not enter the root's list.
    // LC_SetStringList and LC_SetElementStruct take this way, while the other setters here
    // register.
    if (!registering)
        return;
    // lc_root hands out a reference that must be given back with releaseRef once the column is in
    // the list. A column without a root is marked loaded and joins no list.
    if (AsamC *root = ivrel::lc_root(column)) {
        AC_AddLoadedLocalColumn(root, column);
        releaseRef(root);
    }
}

// The sequence the cursor moves and LC_GetCurrent read: the expanded values
// for computed representations (expanded first), else the raw ones.  NULL
// after a report.
Sequence *moved_sequence(LocalColumn *column) noexcept
{
    // lc_raw_of makes its own report when there are no raw values, so this path adds none.
    if (ivrel::lc::keeps_raw_values(LC_GetSequenceRepresentation(column)))
        return ivrel::lc_raw_of(column);
    if (!column->expandedValues)
        ivrel::lc_expandvalue(column);
    if (!column->expandedValues) {
        IVREL_REPORT(AO_NO_SEQUENCE, column->name ? column->name : "");
        IVREL_EVENT();
    }
    return column->expandedValues;
}

// The sequence LC_GetValueInUnit converts: the expanded values for computed
// representations (expanded first), else the raw ones; the raw ones when the
// expansion fails.
Sequence *unit_source(LocalColumn *column) noexcept
{
    // The field is tested again after the expansion because the caller needs the sequence itself,
    // not the pointer that lc_expandvalue returns. When either is missing, control falls through
    // to the raw values, and the caller must tell this case apart by comparing the result with
    // rawValues.
    if (!ivrel::lc::keeps_raw_values(LC_GetSequenceRepresentation(column)) &&
        (column->expandedValues || ivrel::lc_expandvalue(column)) && column->expandedValues)
        return column->expandedValues;
    return column->rawValues;
}

// Both halves of the 64-bit id must agree, as ids that differ only in the high part are different
// units.
bool same_id(T_LONGLONG a, T_LONGLONG b) noexcept { return a.low == b.low && a.high == b.high; }
// An id of 0/0 stands for "no unit given", both in a sequence and in a request.
bool no_id(T_LONGLONG id) noexcept { return id.low == 0 && id.high == 0; }

// The global flag from the flag stream: flag 0, or mixed as soon as a later
// flag differs; 15 without flags.
uint16_t flag_of_all(const ShortStream *flags) noexcept
{
    if (!flags || flags->count < 1 || !flags->stream)
        return kNoFlags;
    // The signed stream values are compared as unsigned 16-bit numbers, the type of the global
    // flag. Flags 15, 15, 15 give 15, while 15, 15, 7 give the mixed mark at i = 2, and the rest
    // is not looked at.
    const auto first = static_cast<uint16_t>(flags->stream[0]);
    for (int32_t i = 1; i < flags->count; ++i)
        if (static_cast<uint16_t>(flags->stream[i]) != first)
            return kGlobalFlagMixed;
    return first;
}

}  // namespace

// For code that has changed the raw values directly in memory: it does the bookkeeping the setters
// do after a write, which is dropping computed values, marking the column loaded and listed, and
// renewing the time stamp.
void ivrel::lc_values_written_in_place(LocalColumn *column) noexcept
{
    written(column);
    mark_loaded(column, true);
    ivrel::lc_updatetimestamp(column);
}

// Gives the column's own pointer without taking a reference, so callers must not release it. It
// neither loads nor expands, and a missing sequence is reported here, which is why callers simply
// return their failure value.
Sequence *ivrel::lc_raw_of(LocalColumn *column) noexcept
{
    if (!column->rawValues)
        IVREL_REPORT(AO_NO_SEQUENCE, column->name ? column->name : "");
    return column->rawValues;
}

// Chooses the sequence that single elements are read from. Only an implicit column with a computed
// representation is expanded; an explicit column gives its raw elements even when its
// representation is a computed one. The result is NULL when loading or expanding fails.
Sequence *ivrel::lc_element_source(LocalColumn *column) noexcept
{
    if (!ivrel::lc_ensure_loaded(column)) {
        IVREL_EVENT();
        IVREL_EVENT();
        return nullptr;
    }
    Sequence *raw = ivrel::lc_raw_of(column);
    if (!raw || !column->implicit || ivrel::lc::keeps_raw_values(LC_GetSequenceRepresentation(column)))
        return raw;
    if (!column->expandedValues)
        ivrel::lc_expandvalue(column);
    if (!column->expandedValues)
        IVREL_EVENT();
    return column->expandedValues;
}

// ---- whole values ------------------------------------------------------------------------------

extern "C" IVREL_API void *LC_GetValue(LocalColumn *column) noexcept
{
    LC_CHECK(column, nullptr);
    ivrel::lc_attach(column);
    ivrel::lc_updatetimestamp(column);
    // The unit check comes before loading because it may unload a column whose values are in a
    // foreign unit; the next step then loads them again. A request of 0/0 accepts only values
    // without a unit or in the column's own unit.
    if (!LC_CheckUnit(column, 0, 0, 0))
        return nullptr;
    if (!ivrel::lc_ensure_loaded(column)) {
        IVREL_EVENT();
        return nullptr;
    }
    if (!ivrel::lc_raw_of(column))
        return nullptr;
    // Runs for every representation, so the pointer returned is what lc_expandvalue gives, not
    // necessarily the raw memory.
    void *values = ivrel::lc_expandvalue(column);
    if (!values)
        IVREL_EVENT();
    return values;
}

extern "C" IVREL_API ValueStruct *LC_GetValueStruct(LocalColumn *column) noexcept
{
    LC_CHECK(column, nullptr);
    // Called first because it loads the column and fills the expanded values that are read below.
    // Its failure does not end the call: as long as raw values exist, a struct is still returned.
    void *values = LC_GetValue(column);
    if (!column->rawValues)
        return nullptr;
    // The struct comes from the raw sequence and so describes raw values. For a computed
    // representation, type, count and pointer are then replaced together, since a raw count beside
    // an expanded pointer could send a reader past the end.
    ValueStruct *result = SEQ_GetValueStruct(column->rawValues);
    if (!result) {
        IVREL_EVENT();
        return nullptr;
    }
    if (!ivrel::lc::keeps_raw_values(LC_GetSequenceRepresentation(column))) {
        if (column->expandedValues) {
            result->dataType = SEQ_GetDataType(column->expandedValues);
            result->count = SEQ_GetCount(column->expandedValues);
            result->values = SEQ_GetValue(column->expandedValues);
        } else {
            // Nothing expanded: what the expansion gave, without a count.
            result->values = values;
            result->count = 0;
        }
    }
    return result;
}

extern "C" IVREL_API void *LC_GetValueInUnit(LocalColumn *column, uint32_t unitLow, uint32_t unitHigh,
                                             Environment *environment) noexcept
{
    LC_CHECK(column, nullptr);
    ivrel::lc_attach(column);
    ivrel::lc_updatetimestamp(column);
    // Values already in the requested unit pass as well as those in the column's unit. Anything
    // else is unloaded here and loaded again by the next step.
    if (!LC_CheckUnit(column, unitLow, unitHigh, 0))
        return nullptr;
    if (!ivrel::lc_ensure_loaded(column)) {
        IVREL_EVENT();
        return nullptr;
    }
    Sequence *source = unit_source(column);
    if (!source) {
        IVREL_REPORT(AO_NO_SEQUENCE, column->name ? column->name : "");
        return nullptr;
    }
    // A computed representation whose expansion failed hands out its raw
    // values unconverted, as do values already in the unit asked for.
    const bool expansionFailed =
        source == column->rawValues && !ivrel::lc::keeps_raw_values(LC_GetSequenceRepresentation(column));
    // A sequence without a unit of its own is taken to be in the column's unit. This effective
    // unit is what decides whether a conversion is needed at all.
    T_LONGLONG unit = SEQ_GetUnitId(source);
    if (no_id(unit))
        unit = column->unitId;
    // A target of 0/0 asks for no conversion and gives the source values as they are.
    const T_LONGLONG target{unitLow, unitHigh};
    ivrel::lc_drop_unit_values(column);  // the last conversion goes
    if (expansionFailed || no_id(target) || same_id(unit, target))
        return SEQ_GetValue(source);
    // The conversion works on a copy: the column's own values stay in its
    // unit, also for a column that cannot be loaded again.
    Sequence *converted = SEQ_Copy(source);
    if (!converted) {
        IVREL_EVENT();
        return nullptr;
    }
    // The copy must carry the effective unit, because the source may have had none and the
    // conversion would then not know which unit it starts from.
    SEQ_SetUnitId(converted, unit.low, unit.high);
    void *values = SEQ_GetValueInUnit(converted, unitLow, unitHigh, environment);
    if (!values) {
        // The copy is not yet attached to the column, so this is the last place that can release
        // it.
        releaseRef(converted);
        IVREL_EVENT();
        return nullptr;
    }
    // The column takes over the reference to the copy. LC_GetValueInUnitElement reads from it
    // until the next LC_GetValueInUnit drops it, so a pointer from an earlier conversion must not
    // be kept across calls.
    column->unitValues = converted;
    return values;
}

extern "C" IVREL_API void *LC_GetValueInUnitElement(LocalColumn *column, int32_t index) noexcept
{
    LC_CHECK(column, nullptr);
    ivrel::lc_attach(column);
    // Elements come from the last conversion if there is one. Otherwise unit_source picks the same
    // sequence whose values LC_GetValueInUnit hands out when it has nothing to convert.
    Sequence *values = column->unitValues;
    if (!values) {
        if (!ivrel::lc_ensure_loaded(column)) {
            IVREL_EVENT();
            return nullptr;
        }
        values = unit_source(column);
    }
    if (!values) {
        IVREL_REPORT(AO_NO_SEQUENCE, column->name ? column->name : "");
        return nullptr;
    }
    return SEQ_GetElement(values, index);
}

extern "C" IVREL_API void *LC_GetValuePtr(LocalColumn *column) noexcept
{
    LC_CHECK(column, nullptr);
    ivrel::lc_attach(column);
    Sequence *raw = ivrel::lc_raw_of(column);
    if (!raw)
        return nullptr;
    void *values = SEQ_GetValue(raw);
    if (!values)
        IVREL_EVENT();
    return values;
}

extern "C" IVREL_API ivbool LC_SetValue(LocalColumn *column, int32_t count, const void *values) noexcept
{
    LC_CHECK(column, FALSE);
    ivrel::lc_attach(column);
    Sequence *raw = ivrel::lc_raw_of(column);
    if (!raw)
        return FALSE;
    // The remembered memory need holds only for the same number of values: setting 100 values over
    // 100 keeps it, setting 50 over 100 clears it. The comparison must come before SEQ_SetValue
    // changes the count.
    if (count != SEQ_GetCount(raw))
        column->requiredMemory = 0;
    // Done before the write, so computed values are gone even if SEQ_SetValue then fails; they
    // never outlive a write that may have touched the raw values.
    written(column);
    if (!SEQ_SetValue(raw, count, values)) {
        IVREL_EVENT();
        return FALSE;
    }
    // A call without values does not make the column loaded, since no data was supplied.
    if (values)
        mark_loaded(column, true);
    ivrel::lc_updatetimestamp(column);
    return TRUE;
}

extern "C" IVREL_API ivbool LC_SetValuePtr(LocalColumn *column, int32_t size, void *buffer) noexcept
{
    LC_CHECK(column, FALSE);
    ivrel::lc_attach(column);
    Sequence *raw = ivrel::lc_raw_of(column);
    if (!raw)
        return FALSE;
    written(column);
    if (!SEQ_SetValuePtr(raw, size, buffer)) {
        IVREL_EVENT();
        return FALSE;
    }
    if (buffer)
        mark_loaded(column, true);
    ivrel::lc_updatetimestamp(column);
    return TRUE;
}

extern "C" IVREL_API void *LC_TakeValuePtr(LocalColumn *column, size_t *size) noexcept
{
    // Cleared before the object check, so the caller finds 0 after every failure, including a bad
    // column.
    if (size)
        *size = 0;
    LC_CHECK(column, nullptr);
    ivrel::lc_attach(column);
    Sequence *raw = ivrel::lc_raw_of(column);
    if (!raw)
        return nullptr;
    size_t bytes = 0;
    void *values = ivrel::seq::take_values(raw, bytes);
    if (!values)
        return nullptr;
    // Only reached once the values have really been taken; a failed take leaves the computed
    // values and the memory count as they were.
    written(column);
    ivrel::lc_updatetimestamp(column);
    if (size)
        *size = bytes;
    return values;
}

extern "C" IVREL_API ivbool LC_SetValueStruct(LocalColumn *column, const ValueStruct *value) noexcept
{
    LC_CHECK(column, FALSE);
    ivrel::lc_attach(column);
    Sequence *raw = ivrel::lc_raw_of(column);
    if (!raw)
        return FALSE;
    // A NULL struct is treated like a changed count and clears the remembered memory need.
    if (!value || value->count != SEQ_GetCount(raw))
        column->requiredMemory = 0;
    written(column);
    if (!SEQ_SetValueStruct(raw, value)) {
        IVREL_EVENT();
        return FALSE;
    }
    if (value)
        mark_loaded(column, true);
    ivrel::lc_updatetimestamp(column);
    return TRUE;
}

extern "C" IVREL_API ivbool LC_CreateArray(LocalColumn *column) noexcept
{
    LC_CHECK(column, FALSE);
    Sequence *raw = ivrel::lc_raw_of(column);
    if (!raw)
        return FALSE;
    // Values computed from the former array go before the new one is made for the present count.
    // The column is not marked loaded by this call.
    written(column);
    if (!SEQ_CreateArray(raw, SEQ_GetCount(raw))) {
        IVREL_EVENT();
        return FALSE;
    }
    return TRUE;
}

extern "C" IVREL_API ivbool LC_SetStringList(LocalColumn *column, const StringList *list) noexcept
{
    LC_CHECK(column, FALSE);
    ivrel::lc_attach(column);
    if (!list)
        return FALSE;
    Sequence *raw = ivrel::lc_raw_of(column);
    if (!raw)
        return FALSE;
    written(column);
    if (!SEQ_SetStringList(raw, list)) {
        IVREL_EVENT();
        return FALSE;
    }
    // The column holds as many values as the list has strings (the Sequence
    // itself keeps its count).
    if (raw->count != list->count) {
        // The cursor goes back to the start along with the new count, as an old position may lie
        // past the end: with the cursor at 7, a list of 3 strings leaves only positions 0 to 2.
        raw->count = list->count;
        raw->cursor = 0;
        column->requiredMemory = 0;
    }
    mark_loaded(column, false);
    return TRUE;
}

// ---- elements and cursor -----------------------------------------------------------------------

extern "C" IVREL_API void *LC_GetElement(LocalColumn *column, int32_t index) noexcept
{
    LC_CHECK(column, nullptr);
    ivrel::lc_attach(column);
    Sequence *values = ivrel::lc_element_source(column);
    if (!values)
        return nullptr;
    void *element = SEQ_GetElement(values, index);
    ivrel::lc_updatetimestamp(column);
    return element;
}

extern "C" IVREL_API ValueStruct *LC_GetElementStruct(LocalColumn *column, int32_t index) noexcept
{
    LC_CHECK(column, nullptr);
    ivrel::lc_attach(column);
    Sequence *values = ivrel::lc_element_source(column);
    if (!values)
        return nullptr;
    ValueStruct *element = SEQ_GetElementStruct(values, index);
    ivrel::lc_updatetimestamp(column);
    return element;
}

extern "C" IVREL_API ivbool LC_SetElement(LocalColumn *column, int32_t index, const void *value) noexcept
{
    LC_CHECK(column, FALSE);
    ivrel::lc_attach(column);
    Sequence *raw = ivrel::lc_raw_of(column);
    // Here the write comes first and the bookkeeping follows, so a refused index or value leaves
    // the computed values and the loaded state untouched.
    if (!raw || !SEQ_SetElement(raw, index, value))
        return FALSE;
    written(column);
    mark_loaded(column, true);
    ivrel::lc_updatetimestamp(column);
    return TRUE;
}

extern "C" IVREL_API ivbool LC_SetElementStruct(LocalColumn *column, int32_t index, const ValueStruct *value) noexcept
{
    LC_CHECK(column, FALSE);
    ivrel::lc_attach(column);
    Sequence *raw = ivrel::lc_raw_of(column);
    if (!raw || !SEQ_SetElementStruct(raw, index, value))
        return FALSE;
    written(column);
    mark_loaded(column, false);
    ivrel::lc_updatetimestamp(column);
    return TRUE;
}

extern "C" IVREL_API ivbool LC_ModifyElement(LocalColumn *column, int32_t index, const void *value) noexcept
{
    LC_CHECK(column, FALSE);
    ivrel::lc_attach(column);
    Sequence *raw = ivrel::lc_raw_of(column);
    if (!raw || !SEQ_ModifyElement(raw, index, value))
        return FALSE;
    // The number of values stays the same, so only the computed values are dropped; usedMemory and
    // the loaded state are left alone.
    ivrel::lc_values_changed(column);
    ivrel::lc_updatetimestamp(column);
    return TRUE;
}

extern "C" IVREL_API ivbool LC_FindElement(LocalColumn *column, int32_t start, const void *value,
                                           int32_t *found) noexcept
{
    LC_CHECK(column, FALSE);
    ivrel::lc_attach(column);
    Sequence *raw = ivrel::lc_raw_of(column);
    if (!raw)
        return FALSE;
    int32_t at = 0;
    const ivbool hit = SEQ_FindElement(raw, start, value, &at);
    // Written on a miss too, so the caller must go by the return value: a position of 0 can also
    // mean that nothing was found. A miss additionally raises an event.
    if (found)
        *found = at;
    if (!hit)
        IVREL_EVENT();
    return hit;
}

extern "C" IVREL_API char *LC_GetCurrent(LocalColumn *column) noexcept
{
    LC_CHECK(column, nullptr);
    ivrel::lc_attach(column);
    // For a computed representation this is the cursor of the expanded sequence, which is separate
    // from the one LC_GetCurrentRaw reads. Moving one does not move the other.
    Sequence *values = moved_sequence(column);
    if (!values)
        return nullptr;
    char *text = SEQ_GetCurrent(values);
    ivrel::lc_updatetimestamp(column);
    return text;
}

extern "C" IVREL_API char *LC_GetCurrentRaw(LocalColumn *column) noexcept
{
    LC_CHECK(column, nullptr);
    ivrel::lc_attach(column);
    Sequence *raw = ivrel::lc_raw_of(column);
    if (!raw)
        return nullptr;
    char *text = SEQ_GetCurrent(raw);
    ivrel::lc_updatetimestamp(column);
    return text;
}

namespace {

enum class Move { absolute, relative, top, bottom };

char *move(Sequence *values, Move how, int32_t index) noexcept
{
    switch (how) {
    case Move::absolute: return SEQ_MoveAbsolute(values, index);
    case Move::relative: return SEQ_MoveRelative(values, index);
    case Move::top: return SEQ_MoveToTop(values);
    case Move::bottom: return SEQ_MoveToBottom(values);
    }
    // Reached only for a value outside the enumeration; every named move returns from the switch.
    return nullptr;
}

// Common body of the moves without "Raw" in their name. It moves the cursor of the sequence
// LC_GetCurrent reads, so a computed representation is expanded on the first move.
char *move_values(LocalColumn *column, Move how, int32_t index) noexcept
{
    LC_CHECK(column, nullptr);
    ivrel::lc_attach(column);
    ivrel::lc_updatetimestamp(column);
    Sequence *values = moved_sequence(column);
    return values ? move(values, how, index) : nullptr;
}

// Common body of the "Raw" moves. It moves the raw sequence's cursor whatever the representation
// is, and never expands.
char *move_raw(LocalColumn *column, Move how, int32_t index) noexcept
{
    LC_CHECK(column, nullptr);
    ivrel::lc_attach(column);
    ivrel::lc_updatetimestamp(column);
    Sequence *raw = ivrel::lc_raw_of(column);
    char *text = raw ? move(raw, how, index) : nullptr;
    if (text)
        ivrel::lc_updatetimestamp(column);
    return text;
}

}  // namespace

extern "C" IVREL_API char *LC_MoveAbsolute(LocalColumn *column, int32_t index, int32_t) noexcept
{
    return move_values(column, Move::absolute, index);
}

extern "C" IVREL_API char *LC_MoveRelative(LocalColumn *column, int32_t offset, int32_t) noexcept
{
    return move_values(column, Move::relative, offset);
}

extern "C" IVREL_API char *LC_MoveToTop(LocalColumn *column, int32_t) noexcept
{
    return move_values(column, Move::top, 0);
}

extern "C" IVREL_API char *LC_MoveToBottom(LocalColumn *column, int32_t) noexcept
{
    return move_values(column, Move::bottom, 0);
}

extern "C" IVREL_API char *LC_MoveAbsoluteRaw(LocalColumn *column, int32_t index, int32_t) noexcept
{
    return move_raw(column, Move::absolute, index);
}

extern "C" IVREL_API char *LC_MoveRelativeRaw(LocalColumn *column, int32_t offset, int32_t) noexcept
{
    return move_raw(column, Move::relative, offset);
}

extern "C" IVREL_API char *LC_MoveToTopRaw(LocalColumn *column, int32_t) noexcept
{
    return move_raw(column, Move::top, 0);
}

extern "C" IVREL_API char *LC_MoveToBottomRaw(LocalColumn *column, int32_t) noexcept
{
    return move_raw(column, Move::bottom, 0);
}

extern "C" IVREL_API ivbool LC_Loop(LocalColumn *column, SeqLoopFunc routine, void *context, int32_t first,
                                    int32_t end) noexcept
{
    LC_CHECK(column, FALSE);
    ivrel::lc_attach(column);
    Sequence *raw = ivrel::lc_raw_of(column);
    // The routine sees raw elements only, and the column is neither loaded nor expanded for it.
    // Without raw values the walk is skipped and the result is FALSE.
    return raw && SEQ_Loop(raw, routine, context, first, end) ? TRUE : FALSE;
}

extern "C" IVREL_API ivbool LC_Sort(LocalColumn *column, SeqCompareFunc compare) noexcept
{
    LC_CHECK(column, FALSE);
    ivrel::lc_attach(column);
    Sequence *raw = ivrel::lc_raw_of(column);
    if (!raw || !SEQ_Sort(raw, compare))
        return FALSE;
    // Expanded or converted values still have the old order and must go. The memory count stays,
    // as sorting adds and removes nothing.
    ivrel::lc_values_changed(column);
    return TRUE;
}

// ---- format and texts --------------------------------------------------------------------------

extern "C" IVREL_API char *LC_GetFormat(LocalColumn *column, int32_t *itemsPerLine) noexcept
{
    LC_CHECK(column, nullptr);
    ivrel::lc_attach(column);
    Sequence *raw = ivrel::lc_raw_of(column);
    if (!raw)
        return nullptr;
    char *format = SEQ_GetFormat(raw, itemsPerLine);
    if (!format)
        IVREL_EVENT();
    return format;
}

extern "C" IVREL_API ivbool LC_SetFormat(LocalColumn *column, const char *format, int32_t itemsPerLine) noexcept
{
    LC_CHECK(column, FALSE);
    ivrel::lc_attach(column);
    Sequence *raw = ivrel::lc_raw_of(column);
    return raw ? SEQ_SetFormat(raw, format, itemsPerLine) : FALSE;
}

extern "C" IVREL_API char *LC_StrPrintValue(LocalColumn *column) noexcept
{
    IVREL_CHECK_OBJ(column, OBJ_LOCALCOLUMN, "AO_LocalColumn", "LC", nullptr);
    if (!ivrel::lc_ensure_loaded(column)) {
        IVREL_EVENT();
        return nullptr;
    }
    Sequence *raw = ivrel::lc_raw_of(column);
    if (!raw)
        return nullptr;
    char *text = SEQ_StrPrint(raw);
    ivrel::lc_updatetimestamp(column);
    return text;
}

extern "C" IVREL_API char *LC_StrPrintFlag(LocalColumn *column) noexcept
{
    IVREL_CHECK_OBJ(column, OBJ_LOCALCOLUMN, "AO_LocalColumn", "LC", nullptr);
    if (!ivrel::lc_ensure_loaded(column)) {
        IVREL_EVENT();
        return nullptr;
    }
    // The column owns the text, so each call ends the life of the one returned before; callers
    // copy it if they need it longer.
    free(column->printBuffer);
    column->printBuffer = nullptr;
    const ShortStream *flags = column->flags;
    char *text = nullptr;
    if (!flags) {
        text = strclone("NULL");
    } else if (flags->count < 1 || !flags->stream) {
        text = strclone("15");
    } else {
        // At most 11 bytes a flag: ",\n" and six characters of a 16-bit
        // number, and the closing NUL.
        const size_t capacity = static_cast<size_t>(flags->count) * 11 + 1;
        // Three flags get 3 * 11 + 1 = 34 bytes, while "15, 15, 7" needs 10 with its NUL, so the
        // running length stays below the capacity and capacity - used cannot wrap around.
        text = static_cast<char *>(malloc(capacity));
        if (text) {
            // The first flag has no separator. Each later one brings its own, with a line break
            // before every index divisible by ten: 12 flags print as ten on the first line and two
            // on the second.
            size_t used = static_cast<size_t>(snprintf(text, capacity, "%d", flags->stream[0]));
            for (int32_t i = 1; i < flags->count; ++i)
                used += static_cast<size_t>(
                    snprintf(text + used, capacity - used, i % 10 == 0 ? ",\n%d" : ", %d", flags->stream[i]));
        }
    }
    if (!text) {
        IVREL_REPORT(AO_NO_MEMORY, "LC_StrPrintFlag");
        return nullptr;
    }
    column->printBuffer = text;
    ivrel::lc_updatetimestamp(column);
    return text;
}

// ---- flags -------------------------------------------------------------------------------------

extern "C" IVREL_API ShortStream *LC_GetFlags(LocalColumn *column) noexcept
{
    LC_CHECK(column, nullptr);
    ivrel::lc_attach(column);
    if (column->state & kLoaded) {
        ivrel::lc_updatetimestamp(column);
    } else if (!LC_Load(column)) {
        IVREL_EVENT();
        return nullptr;
    }
    if (!column->flags) {
        // Loading brought neither a stream nor a global flag, so the column counts as having no
        // flags, and the stream made below is filled with that value.
        if (column->globalFlag == kGlobalFlagUnknown)
            column->globalFlag = kNoFlags;
        // One value can stand for all points, so a stream is built from it: a global flag of 15
        // and 3 raw values give 15, 15, 15. The mixed mark names no single value, so without a
        // stream the call ends in NULL.
        if (column->globalFlag != kGlobalFlagMixed) {
            const int32_t count = column->rawValues ? SEQ_GetCount(column->rawValues) : 0;
            // No raw values: an empty stream.
            auto *made =
                count > 0 ? ShortStreamCreate(count) : static_cast<ShortStream *>(calloc(1, sizeof(ShortStream)));
            if (made) {
                for (int32_t i = 0; i < count; ++i)
                    made->stream[i] = static_cast<int16_t>(column->globalFlag);
                // The stream now belongs to the column and is reused by later calls. The caller
                // gets this same pointer, which LC_SetFlags deletes when it replaces the flags.
                column->flags = made;
            }
        }
    } else if (column->globalFlag == kGlobalFlagUnknown) {
        column->globalFlag = flag_of_all(column->flags);
    }
    if (!column->flags) {
        IVREL_EVENT();
        return nullptr;
    }
    ivrel::lc_updatetimestamp(column);
    return column->flags;
}

extern "C" IVREL_API int16_t LC_GetFlagElement(LocalColumn *column, int32_t index) noexcept
{
    LC_CHECK(column, 0);
    ivrel::lc_attach(column);
    if (!ivrel::lc_ensure_loaded(column)) {
        IVREL_EVENT();
        IVREL_EVENT();
        return 0;
    }
    int16_t flag = 0;
    const ShortStream *flags = column->flags;
    if (!flags || flags->count < 1 || !flags->stream) {
        // Read as a signed number, a global flag with its top bit set is negative and is answered
        // with the no-flags value instead.
        const auto global = static_cast<int16_t>(column->globalFlag);
        flag = global >= 0 ? global : static_cast<int16_t>(kNoFlags);
    } else if (flags->count == 1) {
        // A single flag holds for the whole column, so the index is not checked here.
        flag = flags->stream[0];
    } else if (index >= 0 && index < flags->count) {
        // Within the stream the point's own flag counts. Past its end, an implicit column repeats
        // the last flag: with 2 flags, index 5 gives stream[1]. An explicit column, or a negative
        // index, ends in the out-of-range report.
        flag = flags->stream[index];
    } else if (column->implicit && index >= flags->count) {
        flag = flags->stream[flags->count - 1];
    } else {
        char text[64];
        snprintf(text, sizeof text, "Index = %d Max %d", index, flags->count);
        IVREL_REPORT(AO_OUT_OF_RANGE, text);
        return 0;
    }
    ivrel::lc_updatetimestamp(column);
    return flag;
}

extern "C" IVREL_API ivbool LC_SetFlags(LocalColumn *column, const ShortStream *flags) noexcept
{
    LC_CHECK(column, FALSE);
    ivrel::lc_attach(column);
    if (flags && flags == column->flags) {
        // The column's own stream: it keeps it.
        IVREL_REPORT(AO_IS_SAME_POINTER, "LC_SetFlags");
        return TRUE;
    }
    ShortStream *copy = nullptr;
    // The copy is made before the old stream is deleted, so running out of memory leaves the
    // column's flags as they were. A NULL or empty stream makes no copy and thereby removes the
    // flags.
    if (flags && flags->count > 0 && flags->stream && !(copy = ShortStreamClone(flags))) {
        IVREL_EVENT();
        return FALSE;
    }
    ShortStreamDelete(column->flags);
    column->flags = copy;
    // A global flag derived from the old stream no longer holds. Marked unknown, it is worked out
    // again by the next LC_GetGlobalFlag or LC_GetFlags.
    if (copy && column->globalFlag != kGlobalFlagMixed)
        column->globalFlag = kGlobalFlagUnknown;
    column->usedMemory = 0;
    ivrel::lc_updatetimestamp(column);
    return TRUE;
}

extern "C" IVREL_API uint16_t LC_GetGlobalFlag(LocalColumn *column) noexcept
{
    LC_CHECK(column, kGlobalFlagUnknown);
    ivrel::lc_attach(column);
    if (column->globalFlag == kGlobalFlagUnknown) {
        if (!column->flags)
            LC_GetValue(column);  // loading brings the flags with the values
        // If loading brought no flags, or failed, flag_of_all gets NULL and gives the no-flags
        // value. The result is stored, so later calls neither load nor scan again.
        column->globalFlag = flag_of_all(column->flags);
    }
    ivrel::lc_updatetimestamp(column);
    return column->globalFlag;
}

extern "C" IVREL_API uint16_t *LC_GetGlobalFlagPtr(LocalColumn *column) noexcept
{
    LC_CHECK(column, nullptr);
    // LC_GetGlobalFlag runs first so that an unknown flag is resolved before its address is handed
    // out. The pointer leads into the column itself and is valid only as long as the column lives.
    return LC_GetGlobalFlag(column) == kGlobalFlagMixed ? nullptr : &column->globalFlag;
}

extern "C" IVREL_API ivbool LC_SetGlobalFlag(LocalColumn *column, uint16_t flag) noexcept
{
    LC_CHECK(column, FALSE);
    ivrel::lc_attach(column);
    // Only the column-wide value changes. A per-point stream stays in place, and LC_GetFlagElement
    // goes on reading from it first.
    column->globalFlag = flag;
    ivrel::lc_updatetimestamp(column);
    return TRUE;
}
