// Sequence representations of local columns: the representation code and
// implicit word, the generation parameters, the raw values, and the
// expansion of raw values and parameters into the values callers see.
#include "ivrel_sequence_representation.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "measurement/columns.h"
#include "objects/object_check.h"
#include "foundation/values/sequence_record.h"
#include "measurement/value_expansion.h"
#include "ivrel_asamc.h"
#include "ivrel_datatypes.h"
#include "ivrel_error.h"
#include "ivrel_inst_attr.h"
#include "ivrel_inst_elem.h"
#include "ivrel_local_column.h"
#include "ivrel_local_column_statistics.h"
#include "ivrel_object.h"
#include "ivrel_submatrix.h"
#include "ivrel_thread.h"
#include "ivrel_trace.h"

namespace {

namespace ex = ivrel::expansion;
using ivrel::lc::keeps_raw_values;

// A report whose parameter is formatted, with this file and the given line.
template <typename... Args>
void report_text(uint32_t code, int32_t line, const char *format, Args... args)
{
    char text[320];
    std::snprintf(text, sizeof text, format, args...);
    ivrel::report(code, __FILE__, line, text);
}
#define REPORT(code, ...) report_text((code), __LINE__, __VA_ARGS__)

const char *name_of(const LocalColumn *column) { return column->name ? column->name : ""; }
const char *type_name(DataType type)
{
    const char *name = DataTypeToName(type);
    return name ? name : "";
}

bool has_values(const Sequence *sequence) { return sequence && ivrel::seq::has_values(sequence); }

// The expanded values go: the representation, raw values or parameters they
// came from changed.
void drop_expanded(LocalColumn *column)
{
    if (Sequence *expanded = column->expandedValues) {
        column->expandedValues = nullptr;
        SEQ_Delete(expanded);
    }
    ivrel::lc_values_changed(column);
}

// A column not loaded becomes loaded and joins its root object's loaded
// columns.
void mark_loaded(LocalColumn *column)
{
    if (column->state & ivrel::lc::kLoaded)
        return;
    column->state |= ivrel::lc::kLoaded;
    if (AsamC *root = ivrel::lc_root(column)) {
        if (!AC_AddLoadedLocalColumn(root, column))
            IVREL_EVENT();
        releaseRef(root);
    }
}

// The value of the instance's attribute of the base name as an integer;
// false when the instance has no such attribute, no value, or one that is
// no integer.
bool integer_attribute(void *instance, const char *baseName, int32_t &value)
{
    InstAttr *attribute = IE_GetAttrByBaseAttrName(static_cast<InstElem *>(instance), baseName, 0);
    if (!attribute)
        return false;
    bool found = false;
    if (const void *pointer = IA_GetValue(attribute)) {
        found = true;
        switch (IA_GetDataType(attribute)) {
        case DT_SHORT: {
            int16_t v;
            std::memcpy(&v, pointer, sizeof v);
            value = v;
            break;
        }
        case DT_BYTE: {
            uint8_t v;
            std::memcpy(&v, pointer, sizeof v);
            value = v;
            break;
        }
        case DT_LONG:
        case DT_ENUM: std::memcpy(&value, pointer, sizeof value); break;
        case DT_LONGLONG: {
            int64_t v;
            std::memcpy(&v, pointer, sizeof v);
            value = static_cast<int32_t>(v);
            break;
        }
        default: found = false; break;
        }
    }
    releaseRef(attribute);
    return found;
}

// The number of values an expansion makes: the access window of a column in
// a view, else its submatrix's number of points.
int32_t expansion_count(LocalColumn *column)
{
    if (column->views && column->numberOfPoints != 0)
        return column->numberOfPoints;
    SubMat *submatrix = LC_GetSubMat(column);
    if (!submatrix)
        return 0;
    const int32_t count = SM_GetNumberOfPoints(submatrix);
    releaseRef(submatrix);
    return count;
}

// A new buffer for count values of size bytes each, or none when the
// values could not be held by a Sequence (over 2 GiB) or memory runs out.
void *value_buffer(int32_t count, int32_t size, int32_t &bytes)
{
    const int64_t total = int64_t{count} * size;
    if (total > std::numeric_limits<int32_t>::max())
        return nullptr;
    bytes = static_cast<int32_t>(total);
    return std::malloc(static_cast<size_t>(total));
}

// The buffer of count values of the type becomes the column's expanded
// values; false when the Sequence cannot be made (the buffer is freed).
bool keep_expanded(LocalColumn *column, DataType type, int32_t count, void *buffer, int32_t bytes, int32_t itemsPerLine)
{
    Sequence *expanded = SEQ_Create(type, count, nullptr, nullptr, itemsPerLine);
    if (!expanded || !SEQ_SetValuePtr(expanded, bytes, buffer)) {
        std::free(buffer);
        if (expanded)
            SEQ_Delete(expanded);
        return false;
    }
    column->expandedValues = expanded;
    return true;
}

// ---- implicit rules ---------------------------------------------------------

// What each implicit rule names in its reports.
const char *implicit_text(int32_t rule)
{
    switch (rule) {
    case ex::kImplicitConstant: return "constant value";
    case ex::kImplicitLinear: return "linear value";
    default: return "saw curve value";
    }
}

// An implicit rule (1, 2, 3): true when it ended, with or without expanded
// values; false after an unsupported type or different data types (the raw
// values are then handed out).
bool expand_implicit(LocalColumn *column, int32_t rule)
{
    const int32_t count = expansion_count(column);
    Sequence *raw = column->rawValues;
    if (count <= 0 || !has_values(raw))
        return true;
    const DataType type = LC_GetDataType(column);
    if (!ex::is_expandable_type(type)) {
        REPORT(AO_NOT_IMPLEMENTED, "Datatype <%s> for expand of %s", type_name(type), implicit_text(rule));
        IVREL_EVENT();
        return false;
    }
    if (type != raw->dataType) {
        REPORT(AO_INVALID_DATATYPE, "Different datatype and rawdatapyte for localcolumn: %s", name_of(column));
        IVREL_EVENT();
        return false;
    }
    const int32_t needed = ex::implicit_values_needed(rule);
    if (raw->count < needed) {
        REPORT(AO_NO_VALUE, "Localcolumn %s has %d of the %d implicit values of its representation", name_of(column),
               raw->count, needed);
        return true;
    }
    if (rule == ex::kImplicitSaw) {
        int32_t period = 0;
        const ex::Status status = ex::saw_period(type, raw->values, period);
        if (status == ex::Status::no_period) {
            REPORT(AO_IMPLEMENTATION_PROBLEM, "Saw curve without period for localcolumn %s", name_of(column));
            return true;
        }
        if (status != ex::Status::ok) {
            REPORT(AO_IMPLEMENTATION_PROBLEM, "Period of saw curve out of range for localcolumn %s", name_of(column));
            return true;
        }
    }
    // Memory that runs out leaves no expanded values (not the implicit
    // values in their place, which are fewer than the points).
    int32_t bytes = 0;
    void *buffer = value_buffer(count, ex::value_size(type), bytes);
    if (!buffer) {
        IVREL_REPORT(AO_NO_MEMORY, name_of(column));
        return true;
    }
    if (ex::expand_implicit(rule, type, raw->values, raw->count, count, buffer) != ex::Status::ok) {
        std::free(buffer);  // checked above: not reached
        return true;
    }
    if (!keep_expanded(column, type, count, buffer, bytes, 1))
        IVREL_REPORT(AO_NO_MEMORY, name_of(column));
    return true;
}

bool lc_expandvalueconstant(LocalColumn *column) { return expand_implicit(column, ex::kImplicitConstant); }
bool lc_expandvaluelinear(LocalColumn *column) { return expand_implicit(column, ex::kImplicitLinear); }
bool lc_expandvaluesaw(LocalColumn *column) { return expand_implicit(column, ex::kImplicitSaw); }

// ---- raw rules --------------------------------------------------------------

const char *raw_text(int32_t rule)
{
    switch (rule) {
    case ex::kRawLinear: return "raw linear";
    case ex::kRawPolynomial: return "raw polinomial";
    default: return "raw linear calibrated";
    }
}

// The generation parameters as doubles, whatever their type.
struct Parameters {
    ~Parameters() { std::free(values); }
    double *values = nullptr;
    int32_t count = 0;
};

// Reads the parameters for the rule; false (after a report) without
// parameters, with parameters of a type not read, with fewer than the rule
// needs, or when memory runs out.
bool parameters_of(LocalColumn *column, int32_t rule, Parameters &parameters)
{
    const void *values = LC_GetParaValue(column);
    Sequence *sequence = column->parameters;
    if (!values || !sequence) {
        REPORT(AO_IMPLEMENTATION_PROBLEM, "No generation parameter for localcolumn %s", name_of(column));
        return false;
    }
    const DataType type = sequence->dataType;
    if (!ex::is_expandable_type(type)) {
        REPORT(AO_NOT_IMPLEMENTED, "Generation parameters of datatype <%s> for %s", type_name(type), raw_text(rule));
        return false;
    }
    const int32_t needed = ex::parameters_needed(rule);
    if (sequence->count < needed) {
        REPORT(AO_IMPLEMENTATION_PROBLEM, "Localcolumn %s has %d of the %d generation parameters of %s",
               name_of(column), sequence->count, needed, raw_text(rule));
        return false;
    }
    parameters.values = static_cast<double *>(std::malloc(sizeof(double) * static_cast<size_t>(sequence->count)));
    if (!parameters.values) {
        IVREL_REPORT(AO_NO_MEMORY, name_of(column));
        return false;
    }
    parameters.count = sequence->count;
    // Read as the linear rule x * 1 + 0 into doubles.
    const double identity[2] = {0.0, 1.0};
    ex::expand_raw(ex::kRawLinear, type, values, sequence->count, identity, 2, DT_DOUBLE, sequence->count,
                   parameters.values);
    return true;
}

// The data type a raw rule computes into: the "datatype" of the column's
// measurement quantity.  A view column has no quantity of its own: it
// computes its window into the type of the column it shows.  False when
// there is none.
bool output_type(LocalColumn *column, int32_t &type)
{
    if (column->measurementQuantity)
        return integer_attribute(column->measurementQuantity, "datatype", type);
    if (!(column->state & ivrel::lc::kView))
        return false;
    LocalColumn *shown = LC_GetViewReference(column);
    if (!shown)
        return false;
    ivrel::lc_attach(shown);
    if (!shown->measurementQuantity && !(shown->state & ivrel::lc::kLinked))
        LC_Link(shown);
    const bool found = shown->measurementQuantity && integer_attribute(shown->measurementQuantity, "datatype", type);
    releaseRef(shown);
    return found;
}

// A raw rule (4, 5, 10): true when it ended, with or without expanded
// values; false after a raw or result type without a rule (the raw values
// are then handed out).
bool expand_raw(LocalColumn *column, int32_t rule)
{
    const int32_t count = expansion_count(column);
    Sequence *raw = column->rawValues;
    if (count <= 0 || !has_values(raw))
        return true;
    const bool calibrated = rule == ex::kRawLinearCalibrated;
    if (calibrated && GetDebugLevel() > 9)
        IVREL_Debug("LC_ExpandValueRawLinearCalibrated: create %d values for localcolumn %s\n", 0, count,
                    name_of(column));
    const DataType rawType = raw->dataType;
    if (!ex::is_expandable_type(rawType)) {
        REPORT(AO_NOT_IMPLEMENTED, "Raw_datatype <%s> for %s", type_name(rawType), raw_text(rule));
        IVREL_EVENT();
        return false;
    }
    Parameters parameters;
    if (!parameters_of(column, rule, parameters))
        return true;
    int32_t outType = 0;
    if (!output_type(column, outType))
        return true;
    if (!ex::is_expandable_type(outType)) {
        REPORT(AO_NOT_IMPLEMENTED, "Datatype <%s> for %s", type_name(outType), raw_text(rule));
        IVREL_EVENT();
        return false;
    }
    if (raw->count < count) {
        REPORT(AO_NO_VALUE, "Localcolumn %s has %d raw values for %d points", name_of(column), raw->count, count);
        return true;
    }
    if (rule == ex::kRawPolynomial && !ex::polynomial_within_bound(parameters.count, count)) {
        REPORT(AO_IMPLEMENTATION_PROBLEM,
               "Raw polinomial of localcolumn %s: degree %d over %d points is beyond the work bound (%lld terms, or "
               "%d parameters per point)",
               name_of(column), parameters.count - 1, count, static_cast<long long>(ex::kPolynomialTermsBase),
               ex::kPolynomialTermsPerPoint);
        return true;
    }
    int32_t bytes = 0;
    void *buffer = value_buffer(count, ex::value_size(outType), bytes);
    if (!buffer) {
        IVREL_REPORT(AO_NO_MEMORY, name_of(column));
        return true;
    }
    ex::expand_raw(rule, rawType, raw->values, raw->count, parameters.values, parameters.count, outType, count, buffer);
    if (!keep_expanded(column, outType, count, buffer, bytes, 10))
        IVREL_REPORT(AO_NO_MEMORY, name_of(column));
    if (calibrated && GetDebugLevel() > 9)
        IVREL_Debug("LC_ExpandValueRawLinearCalibrated: ready\n", 0);
    return true;
}

bool lc_expandvaluerawlinear(LocalColumn *column) { return expand_raw(column, ex::kRawLinear); }
bool lc_expandvaluerawpolinomial(LocalColumn *column) { return expand_raw(column, ex::kRawPolynomial); }
bool lc_expandvaluerawlinearcalibrated(LocalColumn *column) { return expand_raw(column, ex::kRawLinearCalibrated); }

// AO_NO_SEQUENCE with the column's name for a column of a computed
// representation without parameters, when the debug level is above 1.
void report_missing_parameters(LocalColumn *column)
{
    if (!keeps_raw_values(column->sequenceRepresentation) && GetDebugLevel() > 1)
        IVREL_REPORT(AO_NO_SEQUENCE, name_of(column));
}

// The raw values converted to doubles become the parameters of an implicit
// column.
void derive_parameters(LocalColumn *column)
{
    Sequence *raw = column->rawValues;
    if (!raw || raw->count < 1)
        return;
    if (!has_values(raw)) {
        REPORT(AO_NO_VALUE, "generation_parameters for LocalColumn %s", name_of(column));
        return;
    }
    const DataType type = raw->dataType;
    if (!ex::is_expandable_type(type)) {
        REPORT(AO_NOT_IMPLEMENTED, "Generation parameters from datatype <%s>", type_name(type));
        return;
    }
    int32_t bytes = 0;
    auto *values = static_cast<double *>(value_buffer(raw->count, static_cast<int32_t>(sizeof(double)), bytes));
    if (!values) {
        IVREL_REPORT(AO_NO_MEMORY, name_of(column));
        return;
    }
    const double identity[2] = {0.0, 1.0};
    ex::expand_raw(ex::kRawLinear, type, raw->values, raw->count, identity, 2, DT_DOUBLE, raw->count, values);
    Sequence *parameters = SEQ_Create(DT_DOUBLE, raw->count, nullptr, nullptr, 10);
    if (!parameters || !SEQ_SetValuePtr(parameters, bytes, values)) {
        std::free(values);
        if (parameters)
            SEQ_Delete(parameters);
        IVREL_EVENT();
        return;
    }
    column->parameters = parameters;
}

}  // namespace

// ---- representation -----------------------------------------------------------

extern "C" IVREL_API int32_t LC_GetSequenceRepresentation(LocalColumn *column) noexcept
{
    IVREL_CHECK_OBJ(column, OBJ_LOCALCOLUMN, "local column", "LC", 0);
    ivrel::lc_attach(column);
    if (column->sequenceRepresentation != -1)
        return column->sequenceRepresentation;
    int32_t representation = -1;
    if (column->ownInstance && !integer_attribute(column->ownInstance, "sequence_representation", representation))
        representation = -1;
    if (representation == -1 && column->implicit == 1) {
        // A column being loaded is not loaded again (its load asks for the
        // representation); what it holds so far is not kept as its code.
        const bool loading = column->state & ivrel::lc::kLoading;
        if (!loading && !(column->state & ivrel::lc::kLoaded) && !ivrel::lc_ensure_loaded(column))
            IVREL_EVENT();
        const int32_t count = column->rawValues ? column->rawValues->count : 0;
        const int32_t code = count >= 1 && count <= 3 ? count : ex::kExplicit;
        if (loading && !has_values(column->rawValues))
            return code;
        representation = code;
    } else if (representation == -1) {
        representation = ex::kExplicit;
    }
    column->sequenceRepresentation = representation;
    return representation;
}

extern "C" IVREL_API ivbool LC_SetSequenceRepresentation(LocalColumn *column, int32_t representation) noexcept
{
    LC_CHECK(column, FALSE);
    ivrel::lc_attach(column);
    if (column->sequenceRepresentation != representation)
        drop_expanded(column);
    column->sequenceRepresentation = representation;
    return LC_SetImplicit(column, ex::is_implicit(representation) ? 1 : 0);
}

extern "C" IVREL_API int32_t LC_GetImplicit(LocalColumn *column) noexcept
{
    IVREL_CHECK_OBJ(column, OBJ_LOCALCOLUMN, "local column", "LC", 0);
    ivrel::lc_attach(column);
    return column->implicit;
}

extern "C" IVREL_API ivbool LC_SetImplicit(LocalColumn *column, int32_t implicit) noexcept
{
    LC_CHECK(column, FALSE);
    ivrel::lc_attach(column);
    column->implicit = implicit;
    return TRUE;
}

// ---- generation parameters ----------------------------------------------------

extern "C" IVREL_API int32_t LC_GetParaCount(LocalColumn *column) noexcept
{
    LC_CHECK(column, 0);
    ivrel::lc_attach(column);
    if (!column->parameters) {
        report_missing_parameters(column);
        return 0;
    }
    return column->parameters->count;
}

extern "C" IVREL_API DataType LC_GetParaDataType(LocalColumn *column) noexcept
{
    LC_CHECK(column, 0);
    if (!column->parameters) {
        report_missing_parameters(column);
        return 0;
    }
    return column->parameters->dataType;
}

extern "C" IVREL_API void *LC_GetParaValue(LocalColumn *column) noexcept
{
    LC_CHECK(column, nullptr);
    ivrel::lc_attach(column);
    ivrel::lc_updatetimestamp(column);
    if (!column->parameters && !keeps_raw_values(column->sequenceRepresentation)) {
        if (!(column->state & ivrel::lc::kLoaded) && !ivrel::lc_ensure_loaded(column))
            IVREL_EVENT();
        else if (column->implicit && !column->parameters)
            derive_parameters(column);
    }
    if (!column->parameters) {
        report_missing_parameters(column);
        return nullptr;
    }
    if (!has_values(column->parameters)) {
        REPORT(AO_NO_VALUE, "Generation_parameters of Localcolumn %s", name_of(column));
        return nullptr;
    }
    void *values = SEQ_GetValue(column->parameters);
    if (values)
        ivrel::lc_updatetimestamp(column);
    return values;
}

extern "C" IVREL_API ValueStruct *LC_GetParaValueStruct(LocalColumn *column) noexcept
{
    LC_CHECK(column, nullptr);
    ivrel::lc_attach(column);
    if (!column->parameters || !(column->state & ivrel::lc::kLoaded))
        LC_GetParaValue(column);
    if (!column->parameters) {
        IVREL_REPORT(AO_NO_SEQUENCE, name_of(column));
        return nullptr;
    }
    return SEQ_GetValueStruct(column->parameters);
}

namespace {

// Replaces the values of an existing parameter sequence through set, the
// rest as the parameter setters have it.
template <typename Set>
ivbool update_parameters(LocalColumn *column, int32_t count, bool given, Set set)
{
    Sequence *parameters = column->parameters;
    if (count != parameters->count)
        column->requiredMemory = 0;
    const bool done = set(parameters);
    drop_expanded(column);
    if (!done) {
        IVREL_EVENT();
        return FALSE;
    }
    column->usedMemory = 0;
    if (given) {
        mark_loaded(column);
        ivrel::lc_updatetimestamp(column);
    }
    return TRUE;
}

}  // namespace

extern "C" IVREL_API ivbool LC_SetParaValue(LocalColumn *column, int32_t count, const double *values) noexcept
{
    LC_CHECK(column, FALSE);
    ivrel::lc_attach(column);
    if (!column->parameters) {
        drop_expanded(column);
        column->parameters = SEQ_Create(DT_DOUBLE, count, values, nullptr, 1);
        if (!column->parameters) {
            IVREL_EVENT();
            return FALSE;
        }
        return TRUE;
    }
    return update_parameters(column, count, values != nullptr,
                             [&](Sequence *parameters) { return SEQ_SetValue(parameters, count, values) != 0; });
}

extern "C" IVREL_API ivbool LC_SetParaValueStruct(LocalColumn *column, const ValueStruct *value) noexcept
{
    LC_CHECK(column, FALSE);
    ivrel::lc_attach(column);
    if (!column->parameters) {
        if (GetDebugLevel() > 0)
            IVREL_Debug("Create sequence for generation parameters for localcolumn %s\n", 0, name_of(column));
        if (!value)
            return TRUE;
        drop_expanded(column);
        column->parameters = SEQ_Create(value->dataType, value->count, value->values, nullptr, 1);
        if (!column->parameters) {
            IVREL_EVENT();
            return FALSE;
        }
        return TRUE;
    }
    if (GetDebugLevel() > 0)
        IVREL_Debug("Update sequence for generation parameters for localcolumn %s\n", 0, name_of(column));
    return update_parameters(column, value ? value->count : 0, value != nullptr,
                             [&](Sequence *parameters) { return SEQ_SetValueStruct(parameters, value) != 0; });
}

extern "C" IVREL_API char *LC_StrPrintPara(LocalColumn *column) noexcept
{
    IVREL_CHECK_OBJ(column, OBJ_LOCALCOLUMN, "AO_LocalColumn", "LC", nullptr);
    if (!column->parameters || !(column->state & ivrel::lc::kLoaded))
        LC_GetParaValue(column);
    if (!column->parameters) {
        REPORT(AO_NO_SEQUENCE, "Generation_paramters for localcolumn %s", name_of(column));
        return nullptr;
    }
    return SEQ_StrPrint(column->parameters);
}

// ---- raw values -----------------------------------------------------------------

extern "C" IVREL_API DataType LC_GetRawDataType(LocalColumn *column) noexcept
{
    LC_CHECK(column, 0);
    if (!column->rawValues) {
        IVREL_REPORT(AO_NO_SEQUENCE, name_of(column));
        return 0;
    }
    return column->rawValues->dataType;
}

namespace {

// The raw values checked for their unit and loaded, as the raw getters
// share it; false after a report (AO_EVENT when the unit check fails and
// `strict`, or the load fails).
bool present_raw_values(LocalColumn *column, bool strict)
{
    ivrel::lc_updatetimestamp(column);
    if (!column->rawValues) {
        IVREL_REPORT(AO_NO_SEQUENCE, name_of(column));
        return false;
    }
    if (!LC_CheckUnit(column, 0, 0, 1) && strict) {
        IVREL_EVENT();
        return false;
    }
    if (!(column->state & ivrel::lc::kLoaded) && !ivrel::lc_ensure_loaded(column)) {
        IVREL_EVENT();
        return false;
    }
    return true;
}

}  // namespace

extern "C" IVREL_API void *LC_GetRawValue(LocalColumn *column) noexcept
{
    LC_CHECK(column, nullptr);
    ivrel::lc_attach(column);
    if (!present_raw_values(column, false))
        return nullptr;
    if (!has_values(column->rawValues)) {
        REPORT(AO_NO_VALUE, "Localcolumn %s", name_of(column));
        return nullptr;
    }
    void *values = SEQ_GetValue(column->rawValues);
    if (values)
        ivrel::lc_updatetimestamp(column);
    return values;
}

extern "C" IVREL_API ValueStruct *LC_GetRawValueStruct(LocalColumn *column) noexcept
{
    LC_CHECK(column, nullptr);
    ivrel::lc_attach(column);
    if (!present_raw_values(column, true))
        return nullptr;
    ValueStruct *value = SEQ_GetValueStruct(column->rawValues);
    if (value)
        ivrel::lc_updatetimestamp(column);
    return value;
}

extern "C" IVREL_API ivbool LC_SetRawValueSeq(LocalColumn *column, Sequence *sequence) noexcept
{
    LC_CHECK(column, FALSE);
    if (sequence)
        IVREL_CHECK_OBJ(sequence, OBJ_SEQUENCE, "Sequence", "SEQ", FALSE);
    ivrel::lc_attach(column);
    if (sequence)
        SEQ_IncreaseRef(sequence);
    Sequence *old = column->rawValues;
    column->rawValues = sequence;
    if (old)
        SEQ_Delete(old);
    drop_expanded(column);
    column->usedMemory = 0;
    if (sequence)
        mark_loaded(column);
    ivrel::lc_updatetimestamp(column);
    return TRUE;
}

// ---- the values callers see ---------------------------------------------------------

namespace ivrel {

void *lc_expandvalue(LocalColumn *column) noexcept
{
    if (column->expandedValues)
        return SEQ_GetValue(column->expandedValues);
    if (!SEQ_GetValue(column->rawValues)) {
        IVREL_EVENT();
        return nullptr;
    }
    const int32_t representation = LC_GetSequenceRepresentation(column);
    bool done = false;
    switch (representation) {
    case ex::kExplicit:
    case ex::kExternalComponent: return SEQ_GetValue(column->rawValues);
    case ex::kImplicitConstant: done = lc_expandvalueconstant(column); break;
    case ex::kImplicitLinear: done = lc_expandvaluelinear(column); break;
    case ex::kImplicitSaw: done = lc_expandvaluesaw(column); break;
    case ex::kRawLinear:
    case ex::kRawLinearExternal: done = lc_expandvaluerawlinear(column); break;
    case ex::kRawPolynomial:
    case ex::kRawPolynomialExternal: done = lc_expandvaluerawpolinomial(column); break;
    case ex::kRawLinearCalibrated:
    case ex::kRawLinearCalibratedExternal: done = lc_expandvaluerawlinearcalibrated(column); break;
    default: {
        const char *name = Sequence_representation2String(representation);
        char number[16];
        if (!name) {
            std::snprintf(number, sizeof number, "%d", representation);
            name = number;
        }
        REPORT(AO_NOT_IMPLEMENTED, "sequence representation of <%s>", name);
        return SEQ_GetValue(column->rawValues);
    }
    }
    if (!done)
        return SEQ_GetValue(column->rawValues);
    void *values = SEQ_GetValue(column->expandedValues);
    if (!values)
        IVREL_EVENT();
    return values;
}

}  // namespace ivrel
