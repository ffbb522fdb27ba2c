// Units of an environment: the id of a unit by name, and the factor and
// offset that convert values between two units of one physical dimension.
// The units are the instances of the environment's unit element.
#include <cstdint>
#include <cstdio>

#include "model/application/appl_elem.h"
#include "objects/object_check.h"
#include "objects/report.h"
#include "objects/report_watch.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_base_elements.h"
#include "ivrel_env_lookup.h"
#include "ivrel_env_units.h"
#include "ivrel_generic.h"
#include "ivrel_error.h"
#include "ivrel_inst_attr.h"
#include "ivrel_inst_elem.h"
#include "ivrel_instance_loading.h"
#include "ivrel_instance_pool.h"
#include "ivrel_object.h"
#include "ivrel_object_list.h"
#include "ivrel_selection.h"
#include "ivrel_selection_state.h"
#include "ivrel_sequence.h"
#include "ivrel_thread.h"
#include "ivrel_variable.h"

namespace {

constexpr const char *kMissing = "Environment";
constexpr const char *kWrongE = "Expected: ENV, input: %d";

// Base element of the physical dimensions the units refer to.
constexpr int32_t kPhysicalDimension = 15;

const char *shown(const char *text) { return text ? text : ""; }

// The unit element for the length of one call: handed back, and given up by
// the calling thread at the end unless the thread held it before.
class UnitElement {
public:
    explicit UnitElement(Environment *environment) noexcept : element_(ENV_GetAoUnitApplElem(environment))
    {
        heldBefore_ = element_ && element_->owner.is_caller();
    }
    ~UnitElement()
    {
        if (!element_)
            return;
        if (!heldBefore_ && element_->owner.is_caller())
            DetachObject(element_);
        releaseRef(element_);
    }
    UnitElement(const UnitElement &) = delete;
    UnitElement &operator=(const UnitElement &) = delete;

    ApplElem *get() const noexcept { return element_; }

private:
    ApplElem *element_;
    bool heldBefore_ = false;
};

// An instance handed out by a lookup, given back at the end of the scope.
struct Unit {
    InstElem *instance;
    ~Unit() { releaseRef(instance); }
};

// The value of the unit's attribute at the position as a number; false when
// the attribute is missing or its value is not defined.  The type of
// `typeFrom`'s attribute there decides how the value is read (a float for
// DT_FLOAT, a double otherwise).
bool number_at(InstElem *unit, int32_t position, DataType type, double &number)
{
    InstAttr *attribute = IE_GetInstAttrByPos(unit, position);
    if (!attribute)
        return false;
    const void *value = IA_GetFlag(attribute) != 0 ? IA_GetValue(attribute) : nullptr;
    if (value)
        number = type == DT_FLOAT ? static_cast<double>(*static_cast<const float *>(value))
                                  : *static_cast<const double *>(value);
    releaseRef(attribute);
    return value != nullptr;
}

// The data type of the unit's attribute at the position; DT_UNKNOWN when
// there is none.
DataType type_at(InstElem *unit, int32_t position)
{
    InstAttr *attribute = IE_GetInstAttrByPos(unit, position);
    const DataType type = attribute ? IA_GetDataType(attribute) : DT_UNKNOWN;
    releaseRef(attribute);
    return type;
}

// The id the unit's attribute at the position refers to (a 32-bit id
// widened as unsigned); false when it has no defined value.
bool reference_at(InstElem *unit, int32_t position, T_LONGLONG &id)
{
    InstAttr *attribute = IE_GetInstAttrByPos(unit, position);
    if (!attribute)
        return false;
    const void *value = IA_GetFlag(attribute) != 0 ? IA_GetValue(attribute) : nullptr;
    if (value) {
        if (IA_GetDataType(attribute) == DT_LONG)
            id = T_LONGLONG{*static_cast<const uint32_t *>(value), 0};
        else
            id = *static_cast<const T_LONGLONG *>(value);
    }
    releaseRef(attribute);
    return value != nullptr;
}

bool refuse_zero_factor(InstElem *unit)
{
    char text[600];
    std::snprintf(text, sizeof text, "The unit <%s> has the factor 0", shown(IE_GetName(unit)));
    IVREL_REPORT(AO_DIVISION_BY_ZERO, text);
    return false;
}

// The factor and offset from A to B, both found and different; false after
// the report of what is missing or wrong.
bool convert(ApplElem *units, InstElem *a, InstElem *b, double &factor, double &offset)
{
    const int32_t dimension = AE_GetAttrPosByRefToElemByBeId(units, kPhysicalDimension);
    T_LONGLONG dimensionA{}, dimensionB{};
    if (dimension < 0 || !reference_at(a, dimension, dimensionA) || !reference_at(b, dimension, dimensionB))
        return false;
    if (dimensionA.low != dimensionB.low || dimensionA.high != dimensionB.high) {
        char text[1200];
        std::snprintf(text, sizeof text, "The units <%s> and <%s> have different physical dimension",
                      shown(IE_GetName(a)), shown(IE_GetName(b)));
        IVREL_REPORT(AO_FOUND_DIFFERENCE, text);
        return false;
    }

    const int32_t factorAt = AE_GetApplAttrPosByBaseAttrName(units, "factor", 1);
    if (factorAt < 0)
        return false;
    const DataType factorType = type_at(a, factorAt);
    double factorA = 0.0, factorB = 0.0;
    if (!number_at(b, factorAt, factorType, factorB) || !number_at(a, factorAt, factorType, factorA))
        return false;
    // A unit of factor 0 maps every value onto its offset: nothing converts
    // into it, nor out of it.
    if (factorB == 0.0)
        return refuse_zero_factor(b);
    if (factorA == 0.0)
        return refuse_zero_factor(a);

    // A unit without an offset value, or a model without offsets, counts as
    // offset 0: the offset given back is always the conversion's own.
    double offsetA = 0.0, offsetB = 0.0;
    const int32_t offsetAt = AE_GetApplAttrPosByBaseAttrName(units, "offset", 1);
    if (offsetAt >= 0) {
        const DataType offsetType = type_at(a, offsetAt);
        if (!number_at(a, offsetAt, offsetType, offsetA))
            offsetA = 0.0;
        if (!number_at(b, offsetAt, offsetType, offsetB))
            offsetB = 0.0;
    }
    factor = factorA / factorB;
    offset = (offsetA - offsetB) / factorB;
    return true;
}

}  // namespace

extern "C" IVREL_API T_LONGLONG ENV_GetUnitId(Environment *environment, const char *unitName) noexcept
{
    constexpr T_LONGLONG kFailed{0xffffffffu, 0xffffffffu};
    IVREL_CHECK_OBJ_FMT(environment, OBJ_ENVIRONMENT, kMissing, kWrongE, kFailed);
    UnitElement units(environment);
    if (!units.get()) {
        IVREL_EVENT();
        return kFailed;
    }
    // Whether the lookup reports anything: a pool that holds every unit
    // answers a miss without a word, which is as much "no such unit" as the
    // driver's empty answer.
    ThreadErrorRecord *record = ERR_GetThreadError();
    const uint8_t occurredBefore = record ? record->occurred : 0;
    if (record)
        record->occurred = 0;
    Unit unit{AE_GetInstElemByName(units.get(), unitName, 0)};
    const bool reported = record && record->occurred;
    if (record && !reported)
        record->occurred = occurredBefore;
    if (unit.instance)
        return IE_GetId(unit.instance);
    if (!reported && unitName) {
        IVREL_REPORT(AO_NO_INSTELEM, unitName);
        return T_LONGLONG{0, 0};
    }
    if (ERR_GetLast() == AO_NO_INSTELEM)
        return T_LONGLONG{0, 0};
    IVREL_EVENT();
    return kFailed;
}

extern "C" IVREL_API ivbool ENV_GetUnitConvert(Environment *environment, T_LONGLONG from, T_LONGLONG to, double *factor,
                                               double *offset) noexcept
{
    IVREL_CHECK_OBJ_FMT(environment, OBJ_ENVIRONMENT, kMissing, kWrongE, FALSE);
    if (!factor || !offset) {
        IVREL_REPORT(AO_WRONG_ARGUMENTS, "ENV_GetUnitConvert");
        return FALSE;
    }
    UnitElement units(environment);
    if (!units.get()) {
        IVREL_EVENT();
        return FALSE;
    }
    Unit a{AE_GetInstElemById(units.get(), from)};
    Unit b{AE_GetInstElemById(units.get(), to)};
    if (a.instance == b.instance) {
        *factor = 1.0;
        *offset = 0.0;
        return TRUE;
    }
    double newFactor = 1.0, newOffset = 0.0;
    if (!a.instance || !b.instance || !convert(units.get(), a.instance, b.instance, newFactor, newOffset)) {
        IVREL_EVENT();
        return FALSE;
    }
    *factor = newFactor;
    *offset = newOffset;
    return TRUE;
}

// ---- an alternative unit of the same physical dimension ------------------------

namespace {

// The single id a value list holds: 1 with the id, 0 for an empty list, 2
// for more than one id.
int32_t single_id(Sequence *values, T_LONGLONG &id)
{
    const int32_t count = values ? SEQ_GetCount(values) : 0;
    if (count != 1)
        return count < 1 ? 0 : 2;
    const void *value = SEQ_GetElement(values, 0);
    if (!value)
        return 0;
    if (SEQ_GetDataType(values) == DT_LONG)
        id = T_LONGLONG{*static_cast<const uint32_t *>(value), 0};
    else
        id = *static_cast<const T_LONGLONG *>(value);
    return 1;
}

// Fills the selection "AltUnit": the unit element's id, where the name is
// the given one and, when the unit refers to a physical dimension, the
// dimension is the unit's.  False after the report of what failed.
bool build_alt_unit_selection(Selection *selection, ApplElem *units, InstElem *unit, const char *name)
{
    ApplAttr *idAttr = AE_GetApplAttrByBaseAttrName(units, "id", 1);
    ApplAttr *nameAttr = AE_GetApplAttrByBaseAttrName(units, "name", 1);
    Generic *nameValue = GEN_Create(DT_STRING, name, nullptr);
    bool built = idAttr && nameAttr && nameValue && SEL_AppendSelectedAttr(selection, idAttr) &&
                 SEL_AppendItem(selection, AA_GetName(nameAttr, TRUE), SELCOND_EQ, nameValue);
    releaseRef(nameValue);
    releaseRef(nameAttr);
    releaseRef(idAttr);
    if (!built)
        return false;
    InstAttr *dimension = IE_GetAttrByRefToElemByBeId(unit, kPhysicalDimension);
    // Without a defined dimension the name alone decides: an AND with
    // nothing behind it would leave the condition list unfinished.
    const void *value = dimension && IA_GetFlag(dimension) != 0 ? IA_GetValue(dimension) : nullptr;
    if (value) {
        Generic *dimensionValue = GEN_Create(IA_GetDataType(dimension), value, nullptr);
        built = dimensionValue && SEL_AppendItem(selection, nullptr, SELCOND_AND, nullptr) &&
                SEL_AppendItem(selection, IA_GetName(dimension, TRUE), SELCOND_EQ, dimensionValue);
        releaseRef(dimensionValue);
    }
    releaseRef(dimension);
    return built;
}

}  // namespace

extern "C" IVREL_API T_LONGLONG ENV_GetAltUnitId(Environment *environment, T_LONGLONG unitId,
                                                 const char *unitName) noexcept
{
    constexpr T_LONGLONG kNone{0, 0};
    IVREL_CHECK_OBJ_FMT(environment, OBJ_ENVIRONMENT, kMissing, kWrongE, kNone);
    UnitElement units(environment);
    if (!units.get()) {
        IVREL_EVENT();
        return kNone;
    }
    Unit unit{AE_GetInstElemById(units.get(), unitId)};
    if (!unit.instance) {
        IVREL_EVENT();
        return kNone;
    }
    Selection *selection = SEL_Create("AltUnit");
    if (!selection) {
        IVREL_EVENT();
        return kNone;
    }
    // The unit element's state is the caller's: it is kept aside while the
    // selection runs and comes back afterwards.
    ApplElem *element = units.get();
    SavedSelect *saved = nullptr;
    bool savable = true;
    {
        ivrel::ReportWatch watch;
        saved = AE_SaveSelect(element);
        savable = saved || !watch.reported();
    }
    T_LONGLONG found = kNone;
    bool ok = savable && build_alt_unit_selection(selection, element, unit.instance, unitName);
    if (ok) {
        AE_ResetSelectInstElem(element);
        AE_SetUserGroupObject(element, nullptr);
        AE_SelectInstElemByRef(element, nullptr);
        ok = AE_SetSelection(element, selection) && AE_LoadAttrValueList(element);
        if (ok) {
            ObjectList *columns = SEL_ListAttrValues(selection);
            Sequence *values =
                ObjectListGetCount(columns) > 0 && columns->objects[0]
                    ? static_cast<Sequence *>(VAR_GetValue(static_cast<Variable *>(columns->objects[0]), TRUE))
                    : nullptr;
            char text[600];
            switch (single_id(values, found)) {
            case 1: break;
            case 0:
                std::snprintf(text, sizeof text, "Unit <%s> not found, for the same PhysicalDimension",
                              shown(unitName));
                IVREL_REPORT(AO_NOT_FOUND, text);
                break;
            default:
                std::snprintf(text, sizeof text, "Unit <%s> , for the same PhysicalDimension", shown(unitName));
                IVREL_REPORT(AO_NOT_UNIQUE, text);
                break;
            }
            releaseRef(values);
            ObjectListDelete(columns);
        }
        AE_ResetSelectInstElem(element);
        if (!AE_RestoreSelect(element, saved))
            IVREL_EVENT();
    } else if (saved) {
        AE_RestoreSelect(element, saved);  // nothing changed: only frees the record
    }
    releaseRef(selection);
    if (!ok)
        IVREL_EVENT();
    return found;
}
