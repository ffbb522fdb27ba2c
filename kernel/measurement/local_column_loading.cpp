// Local columns against the memory budget: loading through the storage
// driver, unloading, the used memory, the load state and the last-use stamps.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "model/services/asamc.h"
#include "measurement/columns.h"
#include "objects/object_check.h"
#include "objects/report.h"
#include "foundation/values/sequence_record.h"
#include "measurement/view.h"
#include "ivrel_appl_elem.h"
#include "ivrel_asamc.h"
#include "ivrel_env.h"
#include "ivrel_env_paths.h"
#include "ivrel_error.h"
#include "ivrel_datatypes.h"
#include "ivrel_inst_attr.h"
#include "ivrel_inst_elem.h"
#include "ivrel_sequence_representation.h"
#include "ivrel_instance_loading.h"
#include "ivrel_local_column.h"
#include "ivrel_object.h"
#include "ivrel_service.h"
#include "ivrel_submatrix.h"
#include "ivrel_thread.h"
#include "ivrel_trace.h"
#include "ivrel_view.h"

using ivrel::lc::kLoadable;
using ivrel::lc::kLoaded;
using ivrel::lc::kLoading;

namespace {

// Asks the driver, through the measurement's element, to fill the column.
bool load_through_driver(LocalColumn *column) noexcept
{
    InstElem *measurement = LC_GetMeaInstElem(column);
    if (!measurement)
        return false;
    bool loaded = false;
    ApplElem *element = IE_GetApplElem(measurement);
    Environment *environment = element ? AE_GetEnvironment(element) : nullptr;
    if (!element) {
        IVREL_REPORT(AO_NO_APPLELEM, "LC_Load");
    } else if (!environment) {
        IVREL_REPORT(AO_NO_ENVIRONMENT, "LC_Load");
    } else {
        ENV_AttachLocalColumnApplElems(environment, column);
        Service *service = ENV_GetService(environment);
        AsamC *root = service ? SRV_GetAsamC(service) : nullptr;
        if (!service)
            IVREL_REPORT(AO_NO_SERVICE, "LC_Load");
        else if (!root)
            IVREL_EVENT();
        else if (AC_CheckLocalColumnMemory(root, column))
            loaded = AE_LoadObject(element, column);
        releaseRef(root);
        releaseRef(service);
    }
    releaseRef(environment);
    releaseRef(element);
    releaseRef(measurement);
    return loaded;
}

// The data type of the measurement quantity's "datatype" value; 0 without.
int32_t quantity_data_type(LocalColumn *column) noexcept
{
    if (!column->measurementQuantity)
        return 0;
    InstAttr *attribute = IE_GetAttrByBaseAttrName(static_cast<InstElem *>(column->measurementQuantity), "datatype", 0);
    if (!attribute)
        return 0;
    int32_t type = 0;
    if (const void *value = IA_GetValue(attribute)) {
        switch (IA_GetDataType(attribute)) {
        case DT_SHORT: type = *static_cast<const int16_t *>(value); break;
        case DT_LONG:
        case DT_ENUM: type = *static_cast<const int32_t *>(value); break;
        case DT_LONGLONG: type = static_cast<int32_t>(*static_cast<const int64_t *>(value)); break;
        default: break;
        }
    }
    releaseRef(attribute);
    return type;
}

// One element of the raw type holding the parameter; false for a type the
// parameter cannot be given.
bool store_parameter(Sequence *raw, DataType type, int32_t index, double parameter) noexcept
{
    switch (type) {
    case DT_SHORT: {
        const auto value = static_cast<int16_t>(static_cast<int64_t>(parameter));
        return SEQ_SetElement(raw, index, &value);
    }
    case DT_BYTE: {
        const auto value = static_cast<uint8_t>(static_cast<int64_t>(parameter));
        return SEQ_SetElement(raw, index, &value);
    }
    case DT_LONG: {
        const auto value = static_cast<int32_t>(static_cast<int64_t>(parameter));
        return SEQ_SetElement(raw, index, &value);
    }
    case DT_FLOAT: {
        const auto value = static_cast<float>(parameter);
        return SEQ_SetElement(raw, index, &value);
    }
    case DT_DOUBLE: return SEQ_SetElement(raw, index, &parameter);
    default: return false;
    }
}

// Truncated toward zero within the 64-bit range; 0 beyond it and for NaN.
double integral(double parameter) noexcept { return parameter > -9.2e18 && parameter < 9.2e18 ? parameter : 0.0; }

// An implicit column the driver left without raw values gets one raw value
// per generation parameter.  False when the parameters do not fit its type.
bool raw_values_from_parameters(LocalColumn *column) noexcept
{
    Sequence *raw = column->rawValues;
    if (!raw || !column->parameters || SEQ_GetCount(column->parameters) < 1)
        return true;
    if (ivrel::seq::has_values(raw))
        return true;
    const int32_t representation = LC_GetSequenceRepresentation(column);
    if (representation < 1 || representation > 3)
        return true;
    DataType type = SEQ_GetDataType(raw);
    if (!type)
        type = column->dataType;
    if (!type) {
        // The measurement quantity's "datatype": a column without one is
        // linked to it first (once; a column nothing links stays without).
        if (!column->measurementQuantity && !(column->state & ivrel::lc::kLinked))
            LC_Link(column);
        type = quantity_data_type(column);
    }
    if (!type)
        return true;
    const int32_t count = SEQ_GetCount(column->parameters);
    const auto *parameters = static_cast<const double *>(SEQ_GetValue(column->parameters));
    if (!parameters || !SEQ_SetDataType(raw, type) || !SEQ_CreateArray(raw, count))
        return false;
    bool stored = true;
    for (int32_t i = 0; i < count; ++i) {
        if (!store_parameter(raw, type, i,
                             type == DT_FLOAT || type == DT_DOUBLE ? parameters[i] : integral(parameters[i]))) {
            char text[96];
            snprintf(text, sizeof text, "Unable to convert generation parameters to datatype %s", DataTypeToName(type));
            IVREL_REPORT(AO_IMPLEMENTATION_PROBLEM, text);
            stored = false;
        }
    }
    return stored;
}

// The service information key that gives the bytes assumed per value of a
// type whose values differ in size, with its default.
struct ValueSizeKey {
    DataType type;
    const char *key;
    long fallback;
};

constexpr ValueSizeKey kValueSizeKeys[] = {
    {DT_STRING, "MAXSTRLEN", 254},
    {DT_DATE, "MAXDATELEN", 24},
    {DT_BYTESTR, "MAXBYTESTRLEN", 254},
    {DT_BLOB, "MAXBLOBLEN", 254},
};

const ValueSizeKey *size_key(DataType type) noexcept
{
    for (const ValueSizeKey &key : kValueSizeKeys)
        if (key.type == type)
            return &key;
    return nullptr;
}

// The bytes per value the column's service states under the key; the
// default without a service, and when the service lacks the key (which it
// then gets, with the default).
int64_t assumed_size(LocalColumn *column, const ValueSizeKey &key) noexcept
{
    Service *service = LC_GetService(column);
    if (!service)
        return key.fallback;
    int64_t size = key.fallback;
    if (char *text = SRV_GetInfo(service, key.key)) {
        size = strtol(text, nullptr, 10);
        free(text);
    } else {
        char fallback[24];
        snprintf(fallback, sizeof fallback, "%ld", key.fallback);
        if (!SRV_SetInfo(service, key.key, fallback))
            IVREL_EVENT();
    }
    releaseRef(service);
    return size > 0 ? size : 0;
}

// The column leaves the loaded list of the root that holds it (true when none
// does).
ivbool leave_loaded_list(LocalColumn *column) noexcept
{
    return column->listedIn ? AC_RemoveLoadedLocalColumn(column->listedIn, column) : TRUE;
}

// ---- a view column's values from its source column ----------------------

// The source column the column's first view shows it for, with a
// reference; none when the column is no view copy of another column.
LocalColumn *view_source(LocalColumn *column) noexcept
{
    if (!column->views || COL_GetCount(column->views) < 1)
        return nullptr;
    auto *view = static_cast<View *>(COL_MoveAbsolute(column->views, 0));
    if (!view)
        return nullptr;
    LocalColumn *source = nullptr;
    if (ViewItem *item = VI_FindItem(view, column)) {
        void *reference = VI_GetReferenceObj(item);
        if (reference && reference != column && getObjType(reference) == OBJ_LOCALCOLUMN)
            source = static_cast<LocalColumn *>(reference);
        else
            releaseRef(reference);
        VI_DeleteItem(item);
    }
    releaseRef(view);
    return source;
}

// Types loaded first when a view column takes its window of them.
bool packed_type(DataType type) noexcept
{
    return type == DT_STRING || type == DT_DATE || type == DT_BYTESTR || type == DT_BLOB;
}

// The source's values as the column takes them (the raw values, or the
// expanded ones of an implicit source); none when the source's
// representation gives none.  The representation is asked for, so that a
// source whose code nobody has asked for yet has it determined now.  Raw
// representations also give the column a copy of the source's generation
// parameters.
Sequence *source_values(LocalColumn *column, LocalColumn *source, bool &failed) noexcept
{
    const int32_t representation = LC_GetSequenceRepresentation(source);
    if (ivrel::lc::keeps_raw_values(representation))
        return source->rawValues;
    if (representation >= 1 && representation <= 3) {
        if (!ivrel::lc_expandvalue(source)) {
            failed = true;
            return nullptr;
        }
        return source->expandedValues;
    }
    if ((representation >= 4 && representation <= 5) || (representation >= 8 && representation <= 11)) {
        Sequence *parameters = source->parameters ? SEQ_Copy(source->parameters) : nullptr;
        if (source->parameters && !parameters) {
            failed = true;
            return nullptr;
        }
        releaseRef(column->parameters);
        column->parameters = parameters;
        return source->rawValues;
    }
    return nullptr;
}

// The column's window of the values: its number of points (when 0, its raw
// count, and when that is 0 too, all points) from its first point on, as
// far as the values reach.  Values of varying size (texts, byte strings, blobs, external
// references) are taken by whole elements, and only as far as their buffer
// holds them.  A first point beyond the values leaves the column empty, with
// a report.
bool copy_window(LocalColumn *column, Sequence *values) noexcept
{
    Sequence *raw = column->rawValues;
    if (!raw)
        return false;
    const DataType type = SEQ_GetDataType(values);
    const bool varying = ivrel::seq::keeps_byte_size(type);
    int32_t available = SEQ_GetCount(values);
    const char *base = nullptr;
    if (available > 0 && !(base = static_cast<const char *>(SEQ_GetValue(values))))
        return false;
    if (available < 0)
        available = 0;
    if (varying && base) {
        size_t held = 0;
        available = ivrel::seq::elements_within(values, available, held);
    }
    const int32_t first = column->firstPoint > 0 ? column->firstPoint : 0;
    const int32_t rest = first < available ? available - first : 0;
    // Without a number of points the column's own count says how many, and
    // a column without a count takes all.
    int32_t wanted = column->numberOfPoints > 0 ? column->numberOfPoints : SEQ_GetCount(raw);
    if (wanted < 1)
        wanted = rest;
    const int32_t count = std::min(wanted, rest);
    if (!SEQ_SetDataType(raw, type))
        return false;
    if (count < 1) {
        if (first > 0 && first >= available) {
            char text[160];
            snprintf(text, sizeof text, "First point %d beyond the %d values of the source of local column %s",
                     static_cast<int>(first), static_cast<int>(available), column->name ? column->name : "");
            IVREL_REPORT(AO_OUT_OF_RANGE, text);
        }
        return SEQ_SetValueStruct(raw, nullptr);
    }
    if (varying) {
        int32_t size = 0;
        const void *range = SEQ_GetValueRange(values, first, first + count - 1, &size);
        if (!range || size < 0)
            return false;
        void *buffer = malloc(size > 0 ? size : 1);
        if (!buffer) {
            IVREL_REPORT(AO_NO_MEMORY, "LC_Load");
            return false;
        }
        memcpy(buffer, range, size);
        if (!SEQ_SetValuePtr(raw, size, buffer)) {
            free(buffer);
            return false;
        }
        return SEQ_GetCount(raw) == count;
    }
    const int64_t size = ivrel::seq::element_size(type);
    if (size < 1)
        return false;
    return SEQ_SetValue(raw, count, base + static_cast<int64_t>(first) * size);
}

// Loads a view column from the window of its source column.  True when the
// column is loaded now; false when it goes on to be loaded through the
// driver.  `failed` is set when the source held the values but the window
// could not be taken (a report is left): the column is not loaded, and the
// driver, which knows no window, must not load it either.
bool load_from_view_source(LocalColumn *column, bool &failed) noexcept
{
    failed = false;
    LocalColumn *source = view_source(column);
    if (!source)
        return false;
    bool loaded = false;
    ivrel::lc_attach(source);
    if (source->implicit || packed_type(LC_GetDataType(source)))
        LC_Load(source);
    if (source->state & kLoaded) {
        Sequence *values = source_values(column, source, failed);
        if (values && !failed && !copy_window(column, values))
            failed = true;
        if (values && !failed) {
            ivrel::lc_values_changed(column);
            column->requiredMemory = 0;
            column->usedMemory = 0;
            if (column->implicit) {
                column->implicit = 0;
                column->sequenceRepresentation = 0;
            }
            LC_SetLoaded(column, 1);
            loaded = true;
        }
    }
    releaseRef(source);
    return loaded;
}

}  // namespace

extern "C" IVREL_API ivbool LC_Load(LocalColumn *column) noexcept
{
    IVREL_CHECK_OBJ(column, OBJ_LOCALCOLUMN, "Local column", "LC", FALSE);
    ivrel::lc_attach(column);
    if (column->state & kLoaded)
        return TRUE;
    // A view column takes its window of values from its source column.
    bool failed = false;
    if (load_from_view_source(column, failed))
        return TRUE;
    if (failed) {
        IVREL_EVENT();
        return FALSE;
    }
    // A column whose instance is not stored yet has nothing to load.
    if (column->ownInstance && IE_IsNew(static_cast<InstElem *>(column->ownInstance)))
        return TRUE;
    column->state |= kLoading;
    const bool loaded = load_through_driver(column) && raw_values_from_parameters(column);
    column->state &= ~kLoading;
    if (!loaded) {
        IVREL_EVENT();
        IVREL_EVENT();
        return FALSE;
    }
    // Values the driver did not give through the setters (the raw values
    // built from the parameters) are registered here, so that the budget
    // counts every loaded column.
    if (!(column->state & kLoaded))
        LC_SetLoaded(column, 1);
    return TRUE;
}

extern "C" IVREL_API ivbool LC_UnLoad(LocalColumn *column) noexcept
{
    IVREL_CHECK_OBJ(column, OBJ_LOCALCOLUMN, "Local column", "LC", FALSE);
    ivrel::lc_attach(column);
    if (column->state & kLoading)
        return ivrel::lc_updatetimestamp(column);
    if (!(column->state & kLoaded) || !(column->state & kLoadable))
        return TRUE;
    ivrel::lc_drop_unit_values(column);
    if (column->expandedValues) {
        // Only the computed values go; the raw values stay.
        releaseRef(column->expandedValues);
        column->expandedValues = nullptr;
        free(column->printBuffer);
        column->printBuffer = nullptr;
        return TRUE;
    }
    column->state &= ~kLoaded;
    ShortStreamDelete(column->flags);
    column->flags = nullptr;
    if (GetDebugLevel() > 10) {
        char *idText = AO_IdToString(LongLongToAO_Id(column->id.low, column->id.high));
        IVREL_Debug("Info:\tUnload values of local column %s and id %s.\n", 0, column->name ? column->name : "",
                    idText ? idText : "");
        free(idText);
    }
    bool dropped = true;
    if (column->rawValues) {
        dropped = SEQ_SetValue(column->rawValues, SEQ_GetCount(column->rawValues), nullptr);
        SEQ_SetUnitId(column->rawValues, 0, 0);
    }
    column->usedMemory = 0;
    free(column->printBuffer);
    column->printBuffer = nullptr;
    if (!dropped)
        return FALSE;
    const ivbool result = leave_loaded_list(column);
    column->timestamp = 0;
    return result;
}

extern "C" IVREL_API ivbool LC_TakeValues(LocalColumn *column, void **values, int32_t *count, ShortStream **flags,
                                          uint16_t *flag) noexcept
{
    IVREL_CHECK_OBJ(column, OBJ_LOCALCOLUMN, "Local column", "LC", FALSE);
    if (!values || !count || !flags || !flag) {
        IVREL_REPORT(AO_BAD_PARAMETER, "LC_TakeValues");
        return FALSE;
    }
    *values = nullptr;
    *count = 0;
    *flags = nullptr;
    *flag = ivrel::lc::kNoFlags;
    ivrel::lc_attach(column);
    // Only values a load gives again: a column that holds none now (its
    // next use loads them) and whose values are its raw ones.
    const auto plain = [column] {
        return !(column->state & (kLoaded | kLoading | ivrel::lc::kView)) && column->rawValues && !column->implicit &&
               (!column->views || COL_GetCount(column->views) < 1);
    };
    if (!plain() || !ivrel::lc::keeps_raw_values(LC_GetSequenceRepresentation(column)))
        return TRUE;
    if (!LC_Load(column))
        return FALSE;
    // As loaded: values of one fixed size, in the column's own type and unit.
    Sequence *raw = column->rawValues;
    const DataType type = raw ? SEQ_GetDataType(raw) : DT_UNKNOWN;
    const T_LONGLONG unit = raw ? SEQ_GetUnitId(raw) : T_LONGLONG{0, 0};
    const bool ownUnit =
        (!unit.low && !unit.high) || (unit.low == column->unitId.low && unit.high == column->unitId.high);
    if (!(column->state & kLoaded) || !raw || !raw->values || raw->stringList || column->implicit ||
        !ivrel::seq::has_plain_layout(type) || (column->dataType && column->dataType != type) || !ownUnit ||
        !ivrel::lc::keeps_raw_values(LC_GetSequenceRepresentation(column)))
        return TRUE;
    // The buffer and the flags change hands; the column is left as an
    // unload leaves it, loadable: the store has just given its values and
    // gives them again, so that a new row count reaches it (an append that
    // leaves it unloaded) and its next use loads them.
    *values = raw->values;
    *count = SEQ_GetCount(raw);
    raw->values = nullptr;
    ivrel::seq::drop_values(raw);
    *flags = column->flags;
    column->flags = nullptr;
    if (column->globalFlag != ivrel::lc::kGlobalFlagUnknown && column->globalFlag != ivrel::lc::kGlobalFlagMixed)
        *flag = column->globalFlag;
    ivrel::lc_values_changed(column);
    column->state &= ~kLoaded;
    column->usedMemory = 0;
    free(column->printBuffer);
    column->printBuffer = nullptr;
    column->state |= kLoadable;
    const ivbool left = leave_loaded_list(column);
    column->timestamp = 0;
    return left;
}

extern "C" IVREL_API int64_t LC_GetRequiredMemory(LocalColumn *column) noexcept
{
    IVREL_CHECK_OBJ(column, OBJ_LOCALCOLUMN, "local column", "LC", 0);
    if (column->requiredMemory)
        return column->requiredMemory;
    ivrel::lc_attach(column);
    Sequence *raw = column->rawValues;
    if (!raw) {
        IVREL_REPORT(AO_NO_SEQUENCE, column->name ? column->name : "");
        return 0;
    }
    DataType type = SEQ_GetDataType(raw);
    if (!type)
        type = column->dataType;
    int64_t perValue = 0;
    if (const ValueSizeKey *key = size_key(type))
        perValue = assumed_size(column, *key);
    else
        perValue = ivrel::seq::element_size(type);
    const int32_t count = SEQ_GetCount(raw);
    column->requiredMemory = (perValue + 2) * (count > 0 ? count : 1);
    return column->requiredMemory;
}

extern "C" IVREL_API int64_t LC_GetUsedMemory(LocalColumn *column) noexcept
{
    IVREL_CHECK_OBJ(column, OBJ_LOCALCOLUMN, "local column", "LC", 0);
    if (column->usedMemory)
        return column->usedMemory;
    Sequence *raw = column->rawValues;
    if (!raw) {
        IVREL_REPORT(AO_NO_SEQUENCE, column->name ? column->name : "");
        return 0;
    }
    // Values of a fixed size are counted in 64 bits: a column may hold more
    // than 2 GiB.
    const DataType type = SEQ_GetDataType(raw);
    const int64_t values = ivrel::seq::keeps_byte_size(type)
                               ? SEQ_GetSize(raw)
                               : static_cast<int64_t>(ivrel::seq::element_size(type)) * SEQ_GetCount(raw);
    column->usedMemory = values + 2 * static_cast<int64_t>(column->flags ? column->flags->count : 0);
    return column->usedMemory;
}

extern "C" IVREL_API int32_t LC_CompareTimestamp(LocalColumn *column, LocalColumn *other) noexcept
{
    IVREL_CHECK_OBJ_FMT(column, OBJ_LOCALCOLUMN, ::ivrel::lc::kMissing, "Expected: LC, input: %d", -999);
    IVREL_CHECK_OBJ_FMT(other, OBJ_LOCALCOLUMN, "LocalColumn (CMP)", "Expected: LC (cmp), input: %d", -999);
    return column->timestamp - other->timestamp;
}

extern "C" IVREL_API int32_t LC_GetTimestamp(LocalColumn *column) noexcept
{
    LC_CHECK(column, 0);
    if (column->timestamp < 1)
        IVREL_REPORT(AO_NO_TIMESTAMP, column->name ? column->name : "");
    return column->timestamp;
}

extern "C" IVREL_API ivbool LC_SubtractTimestamp(LocalColumn *column, int32_t amount) noexcept
{
    LC_CHECK(column, FALSE);
    if (amount >= column->timestamp) {
        column->timestamp = 1;
        IVREL_REPORT(AO_NO_TIMESTAMP, column->name ? column->name : "");
        return FALSE;
    }
    column->timestamp -= amount;
    return TRUE;
}

extern "C" IVREL_API ivbool LC_IsLoaded(LocalColumn *column) noexcept
{
    IVREL_CHECK_OBJ(column, OBJ_LOCALCOLUMN, "local column", "LC", FALSE);
    return (column->state & kLoaded) ? TRUE : FALSE;
}

extern "C" IVREL_API ivbool LC_SetLoaded(LocalColumn *column, uint8_t flag) noexcept
{
    LC_CHECK(column, FALSE);
    ivrel::lc_attach(column);
    const bool loaded = (column->state & kLoaded) != 0;
    if ((flag != 0) == loaded)
        return TRUE;
    if (flag) {
        if (AsamC *root = ivrel::lc_root(column)) {
            AC_AddLoadedLocalColumn(root, column);
            releaseRef(root);
        }
        column->state |= kLoaded;
        ivrel::lc_updatetimestamp(column);
    } else {
        // Out of the list that holds it, whatever its service says now.
        leave_loaded_list(column);
        column->timestamp = 0;
        column->state &= ~kLoaded;
    }
    return TRUE;
}

extern "C" IVREL_API ivbool LC_IsLoadable(LocalColumn *column) noexcept
{
    IVREL_CHECK_OBJ(column, OBJ_LOCALCOLUMN, "local column", "LC", FALSE);
    return (column->state & kLoadable) ? TRUE : FALSE;
}

extern "C" IVREL_API ivbool LC_SetLoadable(LocalColumn *column, int32_t flag) noexcept
{
    LC_CHECK(column, FALSE);
    ivrel::lc_attach(column);
    if (flag & 1)
        column->state |= kLoadable;
    else
        column->state &= ~kLoadable;
    return TRUE;
}

extern "C" IVREL_API ivbool LC_SetStored(LocalColumn *column, int32_t flag) noexcept
{
    LC_CHECK(column, FALSE);
    if (!column->ownInstance)
        return TRUE;
    if (!IE_SetStored(static_cast<InstElem *>(column->ownInstance), flag)) {
        IVREL_EVENT();
        return FALSE;
    }
    return TRUE;
}

extern "C" IVREL_API ivbool LC_SetChanged(LocalColumn *column) noexcept
{
    IVREL_CHECK_OBJ(column, OBJ_LOCALCOLUMN, "Local column", "LC", FALSE);
    ivrel::lc_attach(column);
    if (!(column->state & kLoaded))
        return TRUE;
    column->state &= ~kLoaded;
    // What was computed from the old values is stale as well.
    ivrel::lc_values_changed(column);
    bool dropped = true;
    if (column->rawValues)
        dropped = SEQ_SetValue(column->rawValues, SEQ_GetCount(column->rawValues), nullptr);
    column->usedMemory = 0;
    // A column without values holds nothing the budget counts.
    leave_loaded_list(column);
    column->timestamp = 0;
    if (!dropped) {
        IVREL_EVENT();
        return FALSE;
    }
    return TRUE;
}

extern "C" IVREL_API void LC_AttachApplElems(LocalColumn *column) noexcept
{
    IVREL_CHECK_OBJ(column, OBJ_LOCALCOLUMN, "local column", "LC", );
    InstElem *instance = nullptr;
    if (column->ownInstance) {
        instance = static_cast<InstElem *>(column->ownInstance);
        increaseRef(instance);
    } else if (column->subMat) {
        if (!(instance = SM_GetInstElem(column->subMat))) {
            IVREL_EVENT();
            return;
        }
    } else {
        return;
    }
    ApplElem *element = IE_GetApplElem(instance);
    Environment *environment = element ? AE_GetEnvironment(element) : nullptr;
    if (environment)
        ENV_AttachLocalColumnApplElems(environment, column);
    releaseRef(environment);
    releaseRef(element);
    releaseRef(instance);
}

namespace ivrel {

bool lc_updatetimestamp(LocalColumn *column) noexcept
{
    if (!(column->state & kLoaded))
        return true;
    // A listed column is restamped by the root that lists it, and becomes
    // the newest there.
    if (column->listedIn) {
        ac_column_used(column->listedIn, column);
        return true;
    }
    AsamC *root = lc_root(column);
    if (!root)
        return false;
    column->timestamp = AC_GetTimestamp(root);
    releaseRef(root);
    return true;
}

bool lc_ensure_loaded(LocalColumn *column) noexcept { return (column->state & kLoaded) || LC_Load(column); }

}  // namespace ivrel
