// The unit check of the values a local column holds in memory.
#include "ivrel_local_column_statistics.h"

#include "internal/columns.h"
#include "internal/object_check.h"
#include "ivrel_identifier.h"
#include "ivrel_object.h"
#include "ivrel_sequence.h"
#include "ivrel_sequence_representation.h"

namespace {

bool same_id(T_LONGLONG a, T_LONGLONG b) { return a.low == b.low && a.high == b.high; }

}  // namespace

extern "C" IVREL_API ivbool LC_CheckUnit(LocalColumn *column, uint32_t unitLow, uint32_t unitHigh, uint8_t raw) noexcept
{
    LC_CHECK(column, FALSE);
    ivrel::lc_attach(column);
    if (!column->rawValues || !(column->state & ivrel::lc::kLoaded))
        return TRUE;
    Sequence *values = column->rawValues;
    if (!raw && !ivrel::lc::keeps_raw_values(LC_GetSequenceRepresentation(column))) {
        if (!column->expandedValues)
            ivrel::lc_expandvalue(column);
        values = column->expandedValues;
        if (!values)
            return TRUE;
    }
    SEQ_IncreaseRef(values);
    const T_LONGLONG unit = SEQ_GetUnitId(values);
    SEQ_Delete(values);
    const T_LONGLONG requested{unitLow, unitHigh};
    const T_LONGLONG none{0, 0};
    if (same_id(unit, none) || same_id(unit, column->unitId) || (!same_id(requested, none) && same_id(unit, requested)))
        return TRUE;
    return LC_UnLoad(column);
}
