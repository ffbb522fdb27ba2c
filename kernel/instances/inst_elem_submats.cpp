// The measurement objects of instances: the submatrices "smObj" of a
// measurement instance with their loading and getters, its access window,
// the columns of a measurement quantity, and the submatrix and local column
// that an AoSubmatrix or AoLocalColumn instance stands for, found or made
// from the instance's attribute values.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "measurement/access_window.h"
#include "foundation/containers/collection_scope.h"
#include "measurement/columns.h"
#include "instances/inst_attr.h"
#include "instances/inst_elem.h"
#include "objects/object_check.h"
#include "objects/report.h"
#include "measurement/submatrix.h"
#include "ivrel_access_window.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_ref.h"
#include "ivrel_asamc.h"
#include "ivrel_base_model.h"
#include "ivrel_collection.h"
#include "ivrel_datatypes.h"
#include "ivrel_env.h"
#include "ivrel_env_lookup.h"
#include "ivrel_env_paths.h"
#include "ivrel_error.h"
#include "ivrel_error_codes.h"
#include "ivrel_identifier.h"
#include "ivrel_inst_attr.h"
#include "ivrel_inst_attr_target.h"
#include "ivrel_inst_elem.h"
#include "ivrel_inst_elem_submats.h"
#include "ivrel_instance_loading.h"
#include "ivrel_instance_pool.h"
#include "ivrel_local_column.h"
#include "ivrel_object.h"
#include "ivrel_object_list.h"
#include "ivrel_selection_state.h"
#include "ivrel_sequence_representation.h"
#include "ivrel_service.h"
#include "ivrel_stream.h"
#include "ivrel_string.h"
#include "ivrel_string_list.h"
#include "ivrel_submatrix.h"
#include "ivrel_thread.h"
#include "ivrel_trace.h"

using namespace ivrel;

namespace {

constexpr const char *kMissing = "Instance element";
constexpr int32_t kMeasurementBase = 3;
constexpr int32_t kQuantityBase = 4;
constexpr int32_t kSubmatrixBase = 38;
constexpr int32_t kColumnBase = 39;
constexpr uint32_t kDriverLoadsColumns = 0x200;
constexpr uint16_t kFlagValid = 8;  // of the value flags: the value is defined

bool is_zero(T_LONGLONG id) { return id.low == 0 && id.high == 0; }
bool same_id(T_LONGLONG a, T_LONGLONG b) { return a.low == b.low && a.high == b.high; }
const char *shown(const char *text) { return text ? text : ""; }

#define IE_CHECK(instance, failure) IVREL_CHECK_OBJ(instance, OBJ_INSTELEM, kMissing, "IE", failure)
#define SUBMAT_CHECK(submatrix, failure) IVREL_CHECK_OBJ(submatrix, OBJ_SUBMAT, "Sub matrix", "SM", failure)

// ---- the element ----------------------------------------------------------------------------------

enum class Kind { kMeasurement, kOther, kFailed };

// What the instance's element is, reported as the measurement routines
// report it: no element AO_NO_APPLELEM, no base element AO_NO_BASEELEM, and
// (with `wantMeasurement`) another base element AO_NO_MEA_BASEELEM, each
// with "Application element: %s".
Kind element_kind(InstElem *instance, bool wantMeasurement) noexcept
{
    ApplElem *element = IE_GetApplElem(instance);
    if (!element) {
        IVREL_REPORT(AO_NO_APPLELEM, nullptr);
        return Kind::kFailed;
    }
    char text[300];
    std::snprintf(text, sizeof text, "Application element: %s", shown(AE_GetName(element, TRUE)));
    BaseElem *base = AE_GetBaseElem(element);
    const int32_t baseId = base ? AE_GetBeId(element) : 0;
    releaseRef(base);
    releaseRef(element);
    if (!base) {
        IVREL_REPORT(AO_NO_BASEELEM, text);
        return Kind::kFailed;
    }
    if (baseId == kMeasurementBase)
        return Kind::kMeasurement;
    if (wantMeasurement)
        IVREL_REPORT(AO_NO_MEA_BASEELEM, text);
    return Kind::kOther;
}

bool is_measurement(InstElem *instance) noexcept { return element_kind(instance, true) == Kind::kMeasurement; }

// Whether the instance carries the new mark (IE_IsNew also counts an
// instance without id).
bool marked_new(const InstElem *instance) noexcept { return (instance->flags & kIeNew) != 0; }

// ---- loading ------------------------------------------------------------------------------------------

// The driver loads the instance, which fills its submatrices; with
// `attachColumns` the local-column elements of the environment are taken by
// the calling thread first, since the driver fills columns of several
// elements.  False after AO_EVENT (AO_NO_APPLELEM without element).
bool driver_load(InstElem *instance, bool attachColumns) noexcept
{
    ApplElem *element = IE_GetApplElem(instance);
    if (!element) {
        IVREL_REPORT(AO_NO_APPLELEM, nullptr);
        return false;
    }
    if (attachColumns) {
        if (Environment *environment = AE_GetEnvironment(element)) {
            ENV_AttachLocalColumnApplElems(environment, nullptr);
            releaseRef(environment);
        }
    }
    const bool loaded = AE_LoadObject(element, instance) != FALSE;
    releaseRef(element);
    if (!loaded)
        IVREL_EVENT();
    return loaded;
}

// Loads while the instance has no submatrix collection; false when the
// load failed.
bool load_when_missing(InstElem *instance) noexcept { return instance->subMats || driver_load(instance, true); }

void report_no_submatrices(InstElem *instance) noexcept
{
    char text[160];
    std::snprintf(text, sizeof text, "Measurement instance with Id %s", shown(IE_GetIdString(instance, TRUE)));
    IVREL_REPORT(AO_NO_SUBMAT, text);
}

// The collection made on first use, left to no thread: it belongs to the
// instance.
bool make_collection(InstElem *instance) noexcept
{
    if (instance->subMats)
        return true;
    Collection *made = COL_Create("smObj");
    if (!made)
        return false;
    DetachObject(made);
    instance->subMats = made;
    return true;
}

// The first submatrix of the collection for which the test holds, with a
// reference; none when none does.
template <typename Test>
SubMat *first_submatrix(InstElem *instance, Test test) noexcept
{
    if (!instance->subMats)
        return nullptr;
    HeldCollection held(instance->subMats);
    const int32_t count = COL_GetCount(instance->subMats);
    for (int32_t i = 0; i < count; ++i) {
        auto *submatrix = static_cast<SubMat *>(COL_MoveAbsolute(instance->subMats, i));
        if (submatrix && test(submatrix))
            return submatrix;
        releaseRef(submatrix);
    }
    return nullptr;
}

// The submatrix itself (the reference the caller gets) or a copy of it.
SubMat *handed_out(SubMat *submatrix, ivbool byRef) noexcept
{
    if (!submatrix || byRef)
        return submatrix;
    SubMat *copy = SM_Copy(submatrix);
    releaseRef(submatrix);
    if (!copy)
        IVREL_EVENT();
    return copy;
}

}  // namespace

// ---- filling -------------------------------------------------------------------------------------------

namespace {

// The checks of both adds; true when the instance is a measurement.
bool add_arguments(InstElem *instance, SubMat *submatrix, const char *source, int32_t line) noexcept
{
    if (!check_object(instance, OBJ_INSTELEM, kMissing, "expected: IE, input: %d", source, line) ||
        !check_object(submatrix, OBJ_SUBMAT, "Sub matrix", "expected: SM, input: %d", source, line))
        return false;
    return is_measurement(instance);
}

// Appends the submatrix (or a copy); the appended one with a reference for
// the caller, none after AO_NO_SUBMAT.
SubMat *append(InstElem *instance, SubMat *submatrix, ivbool byRef) noexcept
{
    if (!make_collection(instance)) {
        report_no_submatrices(instance);
        return nullptr;
    }
    HeldCollection held(instance->subMats);
    if (!COL_AppendObject(instance->subMats, submatrix, byRef ? 1 : 0)) {
        report_no_submatrices(instance);
        return nullptr;
    }
    return static_cast<SubMat *>(COL_MoveToBottom(instance->subMats));
}

}  // namespace

extern "C" IVREL_API ivbool IE_AddSubMat(InstElem *instance, SubMat *submatrix, ivbool byRef) noexcept
{
    if (!add_arguments(instance, submatrix, __FILE__, __LINE__))
        return FALSE;
    SubMat *added = append(instance, submatrix, byRef);
    if (!added)
        return FALSE;
    SM_SetInstElem(added, instance);
    releaseRef(added);
    return TRUE;
}

extern "C" IVREL_API ivbool IE_AddSubMatCheck(InstElem *instance, SubMat *submatrix, ivbool byRef) noexcept
{
    if (!add_arguments(instance, submatrix, __FILE__, __LINE__))
        return FALSE;
    if (SubMat *present = first_submatrix(instance, [submatrix](SubMat *member) { return member == submatrix; })) {
        releaseRef(present);
        IVREL_EVENT();
        return FALSE;
    }
    if (GetDebugLevel() > 0)
        IVREL_Debug("IE_AddSubMatCheck add submatrix %p to ieObj %p\n", 0, static_cast<void *>(submatrix),
                    static_cast<void *>(instance));
    SubMat *added = append(instance, submatrix, byRef);
    releaseRef(added);
    return added ? TRUE : FALSE;
}

extern "C" IVREL_API ivbool IE_PrepareSubMat(InstElem *instance) noexcept
{
    IVREL_CHECK_OBJ_FMT(instance, OBJ_INSTELEM, kMissing, "Expected: IE, input: %d", FALSE);
    if (!is_measurement(instance) || !make_collection(instance)) {
        IVREL_EVENT();
        return FALSE;
    }
    return TRUE;
}

extern "C" IVREL_API ivbool IE_LoadSubMats(InstElem *instance) noexcept
{
    IE_CHECK(instance, FALSE);
    if (marked_new(instance) || (instance->flags & kIeSubMatsLoaded) || is_zero(IE_GetId(instance)))
        return TRUE;
    ApplElem *element = IE_GetApplElem(instance);
    Environment *environment = element ? AE_GetEnvironment(element) : nullptr;
    Service *service = environment ? ENV_GetService(environment) : nullptr;
    AsamC *root = service ? SRV_GetAsamC(service) : nullptr;
    if (environment)
        ENV_AttachLocalColumnApplElems(environment, nullptr);
    bool loaded = false;
    if (root) {
        loaded = AC_CheckLocalColumnMemory(root, instance) && AE_LoadObject(element, instance);
    }
    releaseRef(root);
    releaseRef(service);
    releaseRef(environment);
    releaseRef(element);
    if (!loaded) {
        IVREL_EVENT();
        return FALSE;
    }
    instance->flags |= kIeSubMatsLoaded;
    return TRUE;
}

extern "C" IVREL_API ivbool IE_ClearSubMat(InstElem *instance) noexcept
{
    IE_CHECK(instance, FALSE);
    // An instance without id counts as new: nothing could load its
    // submatrices again.
    if (IE_GetBeId(instance) != kMeasurementBase || IE_IsNew(instance) || !instance->subMats)
        return TRUE;
    Collection *collection = instance->subMats;
    AttachObject(collection);
    for (int32_t i = COL_GetCount(collection) - 1; i >= 0; --i) {
        auto *submatrix = static_cast<SubMat *>(COL_MoveAbsolute(collection, i));  // a reference of our own
        if (submatrix)
            SM_UnLoad(submatrix);
        // Out of the collection before it lets go of the instance: the
        // instance counts the members as its own references.
        COL_DeleteObject(collection);
        if (submatrix) {
            SM_SetInstElem(submatrix, nullptr);
            // Its AoSubmatrix instance lets go of it too: else that
            // instance would hand out the dropped submatrix to the next
            // load, which then files nothing under the measurement.
            auto *own = static_cast<InstElem *>(submatrix->ownInstance);
            if (own && getObjType(own) == OBJ_INSTELEM && ivrel::more_of(own).sourceObj == submatrix) {
                increaseRef(own);  // the submatrix's reference goes with the pairing
                IE_SetSourceObj(own, nullptr);
                releaseRef(own);
            }
        }
        releaseRefThread(submatrix);
    }
    instance->subMats = nullptr;
    instance->flags &= ~kIeSubMatsLoaded;
    DetachObject(collection);
    releaseRefThread(collection);
    return TRUE;
}

// ---- lists ---------------------------------------------------------------------------------------------

namespace {

// The submatrices of the measurement found through the model: the
// AoSubmatrix instances of every stored element of that base related to
// it, each filing its submatrix under the measurement.
void submatrices_through_model(InstElem *instance) noexcept
{
    ApplElem *element = IE_GetApplElem(instance);
    Environment *environment = element ? AE_GetEnvironment(element) : nullptr;
    releaseRef(element);
    ObjectList *elements = environment ? ENV_ListApplElemsByBeId(environment, kSubmatrixBase) : nullptr;
    releaseRef(environment);
    for (int32_t e = 0; e < ObjectListGetCount(elements); ++e) {
        auto *submatrices = static_cast<ApplElem *>(elements->objects[e]);
        if (!submatrices || AE_IsVirtual(submatrices))
            continue;
        SavedSelect *saved = AE_SaveSelect(submatrices);
        AE_ResetSelectInstElem(submatrices);
        ObjectList *listed = AE_SelectInstElemByRef(submatrices, instance) ? AE_ListInstElems(submatrices) : nullptr;
        for (int32_t i = 0; i < ObjectListGetCount(listed); ++i) {
            if (auto *related = static_cast<InstElem *>(listed->objects[i]))
                releaseRef(IE_GetSubMatFromInstElem(related));
        }
        ObjectListDelete(listed);
        AE_RestoreSelect(submatrices, saved);
    }
    ObjectListDelete(elements);
}

// A nameless submatrix fails the naming of the list.
int32_t compare_name_with_wildcards(void *submatrix, void *pattern, void *) noexcept
{
    return SM_CompareName(static_cast<SubMat *>(submatrix), static_cast<const char *>(pattern), 2);
}

}  // namespace

extern "C" IVREL_API ObjectList *IE_ListSubMats(InstElem *instance) noexcept
{
    IE_CHECK(instance, nullptr);
    if (!is_measurement(instance))
        return nullptr;
    if (!instance->subMats)
        driver_load(instance, true);  // a refused load is reported; the model may still know them
    if (!instance->subMats)
        submatrices_through_model(instance);
    if (!instance->subMats)
        return nullptr;
    HeldCollection held(instance->subMats);
    ObjectList *list = COL_GetObjectList(instance->subMats, 0, 0);
    if (!list)
        IVREL_EVENT();
    return list;
}

extern "C" IVREL_API StringList *IE_ListSubMatNames(InstElem *instance, const char *pattern) noexcept
{
    IE_CHECK(instance, nullptr);
    if (!is_measurement(instance))
        return nullptr;
    if (!instance->subMats)
        driver_load(instance, true);
    if (!instance->subMats) {
        report_no_submatrices(instance);
        return nullptr;
    }
    HeldCollection held(instance->subMats);
    auto *found = static_cast<Collection *>(
        COL_FindObjects(instance->subMats, const_cast<char *>(pattern), compare_name_with_wildcards, nullptr, 0));
    if (!found)
        return nullptr;
    const int32_t count = COL_GetCount(found);
    StringList *names = StringListCreate(count);
    bool whole = names != nullptr;
    if (!whole)
        IVREL_REPORT(AO_NO_MEMORY, "IE_ListSubMatNames");
    for (int32_t i = 0; whole && i < count; ++i) {
        auto *submatrix = static_cast<SubMat *>(COL_MoveAbsolute(found, i));
        names->stream[i] = submatrix ? SM_GetName(submatrix, FALSE) : nullptr;
        releaseRef(submatrix);
        if (!names->stream[i]) {
            IVREL_EVENT();
            whole = false;
        }
    }
    releaseRef(found);
    if (!whole) {
        StringListDelete(names);
        return nullptr;
    }
    return names;
}

// ---- getters -------------------------------------------------------------------------------------------

extern "C" IVREL_API SubMat *IE_GetSubMat(InstElem *instance, int32_t position) noexcept
{
    IE_CHECK(instance, nullptr);
    if (!is_measurement(instance) || !load_when_missing(instance))
        return nullptr;
    if (!instance->subMats) {
        report_no_submatrices(instance);
        return nullptr;
    }
    HeldCollection held(instance->subMats);
    auto *submatrix = position >= 0 ? static_cast<SubMat *>(COL_MoveAbsolute(instance->subMats, position)) : nullptr;
    if (!submatrix)
        IVREL_EVENT();
    return submatrix;
}

extern "C" IVREL_API SubMat *IE_GetSubMatById(InstElem *instance, uint32_t idLow, uint32_t idHigh,
                                              ivbool byRef) noexcept
{
    IE_CHECK(instance, nullptr);
    if (!is_measurement(instance))
        return nullptr;
    const bool fresh = IE_IsNew(instance) != FALSE;
    if (!fresh && !load_when_missing(instance))
        return nullptr;
    if (!instance->subMats) {
        if (!fresh)
            report_no_submatrices(instance);
        return nullptr;
    }
    const T_LONGLONG id{idLow, idHigh};
    return handed_out(first_submatrix(instance, [id](SubMat *member) { return same_id(SM_GetId(member), id); }), byRef);
}

extern "C" IVREL_API SubMat *IE_GetSubMatByName(InstElem *instance, const char *name, ivbool byRef) noexcept
{
    IE_CHECK(instance, nullptr);
    if (!is_measurement(instance))
        return nullptr;
    const bool fresh = marked_new(instance);
    const bool hasId = !is_zero(IE_GetId(instance));
    if (!fresh && hasId && !load_when_missing(instance))
        return nullptr;
    char text[600];
    if (!instance->subMats) {
        if (fresh)
            return nullptr;
        if (!hasId) {
            std::snprintf(text, sizeof text, "Subamtrix %s at NEW measurement instance %s", shown(name),
                          shown(IE_GetName(instance)));
            IVREL_REPORT(AO_NOT_FOUND, text);
        } else {
            report_no_submatrices(instance);
        }
        return nullptr;
    }
    SubMat *found = first_submatrix(instance, [name](SubMat *member) { return SM_CompareName(member, name, 0) == 0; });
    if (!found) {
        if (!fresh) {
            std::snprintf(text, sizeof text, "Subamtrix %s at measurement instance %s with Id %s", shown(name),
                          shown(IE_GetName(instance)), shown(IE_GetIdString(instance, TRUE)));
            IVREL_REPORT(AO_NOT_FOUND, text);
        }
        return nullptr;
    }
    return handed_out(found, byRef);
}

extern "C" IVREL_API SubMat *IE_GetSubMatByNumberOfValues(InstElem *instance, int32_t numberOfPoints) noexcept
{
    IE_CHECK(instance, nullptr);
    if (!is_measurement(instance) || !load_when_missing(instance))
        return nullptr;
    if (!instance->subMats) {
        if (!IE_IsNew(instance))
            report_no_submatrices(instance);
        return nullptr;
    }
    return first_submatrix(
        instance, [numberOfPoints](SubMat *member) { return SM_GetMaxNumberOfPoints(member) == numberOfPoints; });
}

extern "C" IVREL_API int32_t IE_GetSubMatCount(InstElem *instance) noexcept
{
    IE_CHECK(instance, 0);
    if (!instance->subMats && IE_GetBeId(instance) == kMeasurementBase)
        driver_load(instance, true);
    return instance->subMats ? COL_GetCount(instance->subMats) : 0;
}

extern "C" IVREL_API int32_t IE_GetSubMatPos(InstElem *instance, SubMat *submatrix) noexcept
{
    IE_CHECK(instance, -1);
    SUBMAT_CHECK(submatrix, -1);
    if (!is_measurement(instance))
        return -1;
    if (!instance->subMats) {
        report_no_submatrices(instance);
        return -1;
    }
    HeldCollection held(instance->subMats);
    const int32_t count = COL_GetCount(instance->subMats);
    for (int32_t i = 0; i < count; ++i) {
        void *member = COL_MoveAbsolute(instance->subMats, i);
        releaseRef(member);  // the collection still holds it
        if (member == submatrix)
            return i;
    }
    return -1;
}

extern "C" IVREL_API Collection *IE_GetAvailableSubMatPool(InstElem *instance) noexcept
{
    IE_CHECK(instance, nullptr);
    if (instance->subMats)
        increaseRef(instance->subMats);
    return instance->subMats;
}

namespace {

// The window's field once the submatrices are known: a measurement without
// collection is loaded first (the column elements not attached).
bool window_known(InstElem *instance) noexcept
{
    if (!instance->subMats && IE_GetBeId(instance) == kMeasurementBase)
        driver_load(instance, false);
    if (!instance->subMats) {
        report_no_submatrices(instance);
        return false;
    }
    return true;
}

}  // namespace

extern "C" IVREL_API int32_t IE_GetFirstPoint(InstElem *instance) noexcept
{
    IE_CHECK(instance, 0);
    return window_known(instance) ? ivrel::more_of(instance).firstPoint : 0;
}

extern "C" IVREL_API int32_t IE_GetNumberOfPoints(InstElem *instance) noexcept
{
    IE_CHECK(instance, 0);
    return window_known(instance) ? ivrel::more_of(instance).numberOfPoints : 0;
}

bool ivrel::ie_setaccess(InstElem *instance, int32_t first, int32_t count) noexcept
{
    if (!check_object(instance, OBJ_INSTELEM, kMissing, "expected: IE, input: %d", __FILE__, __LINE__))
        return false;
    InstElemMore *more = first || count ? ivrel::instance_more(instance, "SetAccess") : ivrel::more_if_made(instance);
    if (more) {
        more->firstPoint = first;
        more->numberOfPoints = count;
    } else if (first || count) {
        return false;
    }
    if (!instance->subMats) {
        const Kind kind = element_kind(instance, false);
        const bool loaded = kind == Kind::kMeasurement && driver_load(instance, true);
        if (!instance->subMats)
            return loaded;
    }
    HeldCollection held(instance->subMats);
    AccessWindow window{first, count};
    const int32_t members = COL_GetCount(instance->subMats);
    for (int32_t i = 0; i < members; ++i) {
        void *submatrix = COL_MoveAbsolute(instance->subMats, i);
        const bool taken = submatrix && SetAccess(submatrix, &window);
        releaseRef(submatrix);
        if (!taken) {
            IVREL_EVENT();
            return false;
        }
    }
    return true;
}

// ---- columns of a measurement quantity --------------------------------------------------------------

extern "C" IVREL_API ObjectList *IE_ListRelatedColumnsFromMeq(InstElem *quantity) noexcept
{
    IE_CHECK(quantity, nullptr);
    InstElem *measurement = IE_GetFather(quantity);
    const T_LONGLONG id = IE_GetId(quantity);
    if (!measurement || is_zero(id)) {
        releaseRef(measurement);
        IVREL_EVENT();
        return nullptr;
    }
    ObjectList *submatrices = IE_ListSubMats(measurement);
    releaseRef(measurement);
    Collection *related = COL_Create("Related colums");
    if (!related) {
        ObjectListDelete(submatrices);
        IVREL_REPORT(AO_NO_MEMORY, "IE_ListRelatedColumnsFromMeq");
        return nullptr;
    }
    bool whole = true;
    for (int32_t s = 0; whole && s < ObjectListGetCount(submatrices); ++s) {
        auto *submatrix = static_cast<SubMat *>(submatrices->objects[s]);
        ObjectList *columns = submatrix ? SM_ListColumns(submatrix, "*") : nullptr;
        for (int32_t c = 0; whole && c < ObjectListGetCount(columns); ++c) {
            auto *column = static_cast<LocalColumn *>(columns->objects[c]);
            if (column && same_id(LC_GetMeasurementQtyId(column), id))
                whole = COL_AppendObject(related, column, 1) != FALSE;
        }
        ObjectListDelete(columns);
    }
    ObjectListDelete(submatrices);
    ObjectList *list = whole && COL_GetCount(related) > 0 ? COL_GetObjectList(related, 0, 0) : nullptr;
    DetachObject(related);
    releaseRef(related);
    if (!list)
        IVREL_EVENT();
    return list;
}

// ---- attribute values read by the builders --------------------------------------------------------

namespace {

// The instance's attribute whose base attribute has that name (any case),
// with a reference; none without a report.
InstAttr *base_attribute(InstElem *instance, const char *baseName) noexcept
{
    Collection *attributes = instance ? ivrel::instance_attributes(instance) : nullptr;
    if (!attributes)
        return nullptr;
    HeldCollection held(attributes);
    const int32_t count = COL_GetCount(attributes);
    for (int32_t i = 0; i < count; ++i) {
        void *member = COL_MoveAbsolute(attributes, i);
        if (getObjType(member) == OBJ_INSTATTR) {
            auto *attribute = static_cast<InstAttr *>(member);
            ApplAttr *applAttr = IA_GetApplAttr(attribute);
            const char *name = applAttr ? AA_GetBaseAttrName(applAttr, TRUE) : nullptr;
            const bool hit = name && strcasecompare(name, baseName) == 0;
            releaseRef(applAttr);
            if (hit)
                return attribute;
        }
        releaseRef(member);
    }
    return nullptr;
}

// Whether the attribute holds a value (its value flags are not 0).
bool has_value(InstAttr *attribute) noexcept { return attribute && IA_GetFlag(attribute) != 0; }

// The attribute's (first) integer value; false without one or for a type
// that holds no integer.
bool integer_value(InstAttr *attribute, int64_t &value) noexcept
{
    if (!has_value(attribute) || held_values(attribute) < 1)
        return false;
    const void *cell = IA_GetValue(attribute);
    if (!cell)
        return false;
    switch (IA_GetDataType(attribute)) {
    case DT_SHORT:
    case DS_SHORT: value = *static_cast<const int16_t *>(cell); return true;
    case DT_LONG:
    case DS_LONG:
    case DT_ENUM:
    case DS_ENUM: value = *static_cast<const int32_t *>(cell); return true;
    case DT_LONGLONG:
    case DS_LONGLONG: value = *static_cast<const int64_t *>(cell); return true;
    case DT_BYTE:
    case DS_BYTE:
    case DT_BOOLEAN:
    case DS_BOOLEAN: value = *static_cast<const uint8_t *>(cell); return true;
    default: return false;
    }
}

// The integer value of the instance's attribute of that base name.
bool base_integer(InstElem *instance, const char *baseName, int64_t &value) noexcept
{
    InstAttr *attribute = base_attribute(instance, baseName);
    const bool found = integer_value(attribute, value);
    releaseRef(attribute);
    return found;
}

// The instance's name (the text of its "name" attribute), its own text;
// none without a report.
const char *name_of(InstElem *instance) noexcept
{
    InstAttr *attribute = base_attribute(instance, "name");
    const char *name = attribute && IA_GetDataType(attribute) == DT_STRING && has_value(attribute)
                           ? static_cast<const char *>(IA_GetValue(attribute))
                           : nullptr;
    releaseRef(attribute);  // the instance still holds it
    return name;
}

// The instance's reference attribute to an element of the base element,
// with a reference; none without a report.
InstAttr *reference_attribute(InstElem *instance, int32_t baseId) noexcept
{
    Collection *attributes = instance ? ivrel::instance_attributes(instance) : nullptr;
    if (!attributes)
        return nullptr;
    HeldCollection held(attributes);
    const int32_t count = COL_GetCount(attributes);
    for (int32_t i = 0; i < count; ++i) {
        void *member = COL_MoveAbsolute(attributes, i);
        bool hit = false;
        if (getObjType(member) == OBJ_INSTATTR) {
            ApplAttr *applAttr = IA_GetApplAttr(static_cast<InstAttr *>(member));
            ApplRef *reference = applAttr ? AA_GetReference(applAttr) : nullptr;
            ApplElem *target = reference ? AR_GetAvailableTargetApplElem(reference) : nullptr;
            hit = target && AE_GetBeId(target) == baseId;
            releaseRef(target);
            releaseRef(reference);
            releaseRef(applAttr);
        }
        if (hit)
            return static_cast<InstAttr *>(member);
        releaseRef(member);
    }
    return nullptr;
}

// The instance of that id in the element, with a reference; none without
// one.  A miss of the lookup is no fault here: the next way is tried.
InstElem *instance_by_id(ApplElem *element, T_LONGLONG id) noexcept
{
    return element ? AE_GetInstElemById(element, id) : nullptr;
}

// The instance the instance's reference to the base element names, with a
// reference: its held target, else the first id of its value looked up in
// the reference's target element and (with `everyElement`) in every element
// of that base of the environment; a single-valued attribute takes a found
// instance as its target.  None without attribute, id or instance.
InstElem *referred_instance(InstElem *instance, int32_t baseId, bool everyElement) noexcept
{
    InstAttr *attribute = reference_attribute(instance, baseId);
    if (!attribute)
        return nullptr;
    InstElem *found = IA_GetAvailableTargetInstElem(attribute);
    T_LONGLONG *ids = found || !has_value(attribute) ? nullptr : IA_GetIdValue(attribute);
    const T_LONGLONG id = ids ? ids[0] : T_LONGLONG{0, 0};
    std::free(ids);
    if (!found && !is_zero(id)) {
        ApplAttr *applAttr = IA_GetApplAttr(attribute);
        ApplRef *reference = applAttr ? AA_GetReference(applAttr) : nullptr;
        ApplElem *target = reference ? AR_GetTargetApplElem(reference) : nullptr;
        found = instance_by_id(target, id);
        releaseRef(target);
        releaseRef(reference);
        releaseRef(applAttr);
        if (!found && everyElement) {
            ApplElem *element = IE_GetApplElem(instance);
            Environment *environment = element ? AE_GetEnvironment(element) : nullptr;
            releaseRef(element);
            ObjectList *elements = environment ? ENV_ListApplElemsByBeId(environment, baseId) : nullptr;
            releaseRef(environment);
            for (int32_t i = 0; !found && i < ObjectListGetCount(elements); ++i)
                found = instance_by_id(static_cast<ApplElem *>(elements->objects[i]), id);
            ObjectListDelete(elements);
        }
        // A sequence of ids keeps its value whole: only a single id is
        // replaced by its target.
        if (found && IA_GetLength(attribute) <= 1)
            IA_SetTarget(attribute, found);
    }
    releaseRef(attribute);
    return found;
}

// The source object of the instance when it is of that kind, with a
// reference; none otherwise.
void *source_of_kind(InstElem *instance, uint32_t type) noexcept
{
    void *source = ivrel::more_of(instance).sourceObj;
    if (!source || getObjType(source) != type)
        return nullptr;
    increaseRef(source);
    return source;
}

// The submatrix's column of exactly that name, with a reference; none.
LocalColumn *column_named(SubMat *submatrix, const char *name) noexcept
{
    return submatrix && name ? SM_GetColumnByName(submatrix, name, 0, TRUE) : nullptr;
}

}  // namespace

// ---- the submatrix of an AoSubmatrix instance -----------------------------------------------------

namespace {

// The columns of the new submatrix's AoLocalColumn successors join it:
// those it lacks are built, and taken over from the submatrices that held
// them.
void gather_columns(InstElem *instance, SubMat *submatrix) noexcept
{
    ObjectList *successors = IE_ListSuccessors(instance);
    int64_t rows = 0;
    const bool hasRows = base_integer(instance, "number_of_rows", rows);
    for (int32_t i = 0; i < ObjectListGetCount(successors); ++i) {
        auto *successor = static_cast<InstElem *>(successors->objects[i]);
        if (!successor || IE_GetBeId(successor) != kColumnBase)
            continue;
        const char *name = name_of(successor);
        if (LocalColumn *present = column_named(submatrix, name)) {
            releaseRef(present);
            continue;
        }
        LocalColumn *column = IE_GetLocalColumnFromInstElem(successor);
        if (!column)
            continue;
        // The submatrix that holds it now, not one looked up for it.
        SubMat *holder = column->subMat;
        if (holder && holder != submatrix) {
            increaseRef(holder);
            if (SM_RemoveColumn(holder, column))
                SM_AddLocalColumn(submatrix, column, TRUE);
            releaseRef(holder);
        }
        if (GetDebugLevel() > 3 && (!hasRows || (LC_GetCount(column) != rows && LC_GetImplicit(column) == 0)))
            IVREL_Debug("Number of values of the submatrix %s don't match the number of values with the column %s\n", 0,
                        sm::name_text(submatrix), shown(LC_GetName(column, TRUE)));
        releaseRef(column);
    }
    ObjectListDelete(successors);
}

// A new submatrix of the measurement for the instance, with a reference;
// none when it cannot be made or added.
SubMat *make_submatrix(InstElem *instance, InstElem *measurement) noexcept
{
    const char *name = name_of(instance);
    AO_Id number = name ? StringToAO_Id(name) : 0;
    if (number == 0)
        number = static_cast<AO_Id>(IE_GetSubMatCount(measurement)) + 1;
    const auto bits = static_cast<uint64_t>(number);
    SubMat *submatrix = SM_Create(static_cast<uint32_t>(bits), static_cast<uint32_t>(bits >> 32), name);
    if (!submatrix) {
        IVREL_EVENT();
        return nullptr;
    }
    const T_LONGLONG id = IE_GetId(instance);
    SM_SetUniqueId(submatrix, id.low, id.high);
    int64_t rows = 0;
    if (base_integer(instance, "number_of_rows", rows))
        SM_SetMaxNumberOfPoints(submatrix, static_cast<int32_t>(rows));
    if (!IE_AddSubMat(measurement, submatrix, TRUE)) {
        IVREL_EVENT();
        releaseRef(submatrix);
        return nullptr;
    }
    if (!ivrel::more_of(instance).sourceObj) {
        IE_SetSourceObj(instance, submatrix);
        SM_SetVirtualInstElem(submatrix, instance);
    }
    return submatrix;
}

// The AoSubmatrix instances whose submatrix the calling thread is making,
// the innermost first.  Picking the new submatrix's number may load the
// measurement's submatrices through the store, whose load asks for the
// submatrix of every instance related to the measurement, this one among
// them: that inner lookup must not make a second submatrix for it.
struct Making {
    const InstElem *instance;
    const Making *outer;
};
constinit thread_local const Making *t_making = nullptr;

bool being_made(const InstElem *instance) noexcept
{
    for (const Making *frame = t_making; frame; frame = frame->outer) {
        if (frame->instance == instance)
            return true;
    }
    return false;
}

// Files the instance as being made by this thread while it lives.
class MakingScope {
public:
    explicit MakingScope(const InstElem *instance) noexcept : frame_{instance, t_making} { t_making = &frame_; }
    ~MakingScope() { t_making = frame_.outer; }
    MakingScope(const MakingScope &) = delete;
    MakingScope &operator=(const MakingScope &) = delete;

private:
    Making frame_;
};

}  // namespace

extern "C" IVREL_API SubMat *IE_GetSubMatFromInstElem(InstElem *instance) noexcept
{
    IE_CHECK(instance, nullptr);
    if (IE_GetBeId(instance) != kSubmatrixBase) {
        IVREL_REPORT(AO_NO_SUB_BASEELEM, nullptr);
        return nullptr;
    }
    if (void *source = source_of_kind(instance, OBJ_SUBMAT))
        return static_cast<SubMat *>(source);
    SubMat *result = nullptr;
    InstElem *measurement = referred_instance(instance, kMeasurementBase, true);
    if (!measurement) {
        if (!IE_IsNew(instance))
            IVREL_REPORT(AO_IMPLEMENTATION_PROBLEM, "Unable to find parent measurement for submatrix");
    } else {
        if (!measurement->subMats && !marked_new(measurement) && !marked_new(instance))
            driver_load(measurement, true);
        const T_LONGLONG id = IE_GetId(instance);
        if (!is_zero(id)) {
            result = first_submatrix(measurement, [id](SubMat *member) { return same_id(SM_GetUniqueId(member), id); });
        } else {
            const char *name = name_of(instance);
            result = name ? first_submatrix(measurement,
                                            [name](SubMat *member) { return SM_CompareName(member, name, 0) == 0; })
                          : nullptr;
        }
        if (!result && !being_made(instance)) {
            MakingScope making(instance);
            result = make_submatrix(instance, measurement);
            if (result)
                gather_columns(instance, result);
        }
        releaseRef(measurement);
    }
    if (!result && !IE_IsNew(instance))
        IVREL_REPORT(AO_NOT_FOUND, "Submatrix from instance");
    return result;
}

// ---- the local column of an AoLocalColumn instance ------------------------------------------------

namespace {

// Binds the attribute to the column; false when the binding is refused.
bool bind(InstAttr *attribute, LocalColumn *column) noexcept { return IA_SetValueObject(attribute, column) != FALSE; }

// The column's data type set from the quantity's "datatype" value, when it
// has one; false when the column refused it.
bool type_from_quantity(LocalColumn *column, bool hasType, int64_t type) noexcept
{
    return !hasType || LC_SetDataType(column, static_cast<int32_t>(type));
}

// "generation_parameters": copied into the column's parameters and bound.
void take_parameters(InstElem *instance, LocalColumn *column) noexcept
{
    InstAttr *attribute = base_attribute(instance, "generation_parameters");
    const int32_t count = attribute ? held_values(attribute) : 0;
    if (has_value(attribute) && count != 0 && IA_GetDataType(attribute) == DS_DOUBLE &&
        LC_SetParaValue(column, count, static_cast<const double *>(IA_GetValue(attribute))) &&
        bind(attribute, column)) {
        const int32_t representation = LC_GetSequenceRepresentation(column);
        if (representation == 0 || representation == 7)
            IA_SetFlag(attribute, 0);
    }
    releaseRef(attribute);
}

// "values": with values, the column's type, values, load state and unit;
// then bound.
void take_values(InstElem *instance, LocalColumn *column, bool hasType, int64_t type) noexcept
{
    InstAttr *attribute = base_attribute(instance, "values");
    if (!attribute)
        return;
    const DataType own = IA_GetDataType(attribute);
    // Without a value of its own (the store keeps the column's values
    // apart) the column is loaded when its values are first read.
    if (own == DT_UNKNOWN || !has_value(attribute)) {
        if (type_from_quantity(column, hasType, type))
            bind(attribute, column);
    } else {
        const int32_t count = held_values(attribute);
        const T_LONGLONG unit = IA_GetUnitId(attribute);
        bool taken = LC_SetDataType(column, DataTypeSequenceToDataType(own)) &&
                     LC_SetValue(column, count, count > 0 ? IA_GetValue(attribute) : nullptr) &&
                     LC_SetLoaded(column, 1);
        if (taken && !is_zero(unit))
            taken = LC_SetUnitId(column, unit.low, unit.high, 1);
        if (taken)
            bind(attribute, column);
    }
    releaseRef(attribute);
}

// "global_flag" and "flags".
void take_flags(InstElem *instance, LocalColumn *column) noexcept
{
    InstAttr *global = base_attribute(instance, "global_flag");
    InstAttr *flags = base_attribute(instance, "flags");
    const bool shortFlags = flags && IA_GetDataType(flags) == DS_SHORT;
    const int32_t count = shortFlags && has_value(flags) ? held_values(flags) : 0;
    const auto *values = count > 0 ? static_cast<const int16_t *>(IA_GetValue(flags)) : nullptr;
    int64_t globalValue = 0;
    bool last = true;
    if (global && (IA_GetFlag(global) & kFlagValid) && integer_value(global, globalValue)) {
        const auto flag = static_cast<int16_t>(globalValue);
        if (flag >= 0)
            last = LC_SetGlobalFlag(column, static_cast<uint16_t>(flag));
        if (shortFlags) {
            for (int32_t i = 0; values && i < count; ++i) {
                if (values[i] != flag) {
                    IA_SetFlag(global, 0);
                    break;
                }
            }
            if (values) {
                ShortStream stream{count, const_cast<int16_t *>(values)};
                last = LC_SetFlags(column, &stream);
            } else if (flag < 0) {
                // Flags that differ and are not known: every point is taken
                // as valid until the flags are set.
                const int32_t points = LC_GetCount(column);
                ShortStream *filled = points > 0 ? ShortStreamCreate(points) : nullptr;
                for (int32_t i = 0; filled && i < points; ++i)
                    filled->stream[i] = 15;
                last = points <= 0 || (filled && LC_SetFlags(column, filled));
                ShortStreamDelete(filled);
            }
        }
        if (flags && last)
            bind(flags, column);
    } else {
        bool given = true;
        if (values) {
            ShortStream stream{count, const_cast<int16_t *>(values)};
            given = LC_SetFlags(column, &stream) != FALSE;
        }
        if (flags && given)
            bind(flags, column);
    }
    releaseRef(flags);
    releaseRef(global);
}

// A new column in the submatrix for the instance, with a reference; none
// when the submatrix has a column of that name already.
LocalColumn *make_column(InstElem *instance, SubMat *submatrix, InstElem *quantity, bool quantityFound) noexcept
{
    const char *name = name_of(instance);
    if (LocalColumn *present = column_named(submatrix, name)) {
        releaseRef(present);
        return nullptr;
    }
    LocalColumn *column = LC_Create(name, DT_UNKNOWN, 0, nullptr);
    if (!column) {
        IVREL_EVENT();
        return nullptr;
    }
    const T_LONGLONG id = IE_GetId(instance);
    LC_SetId(column, id.low, id.high);
    int64_t type = 0;
    const bool hasType = quantity && base_integer(quantity, "datatype", type);
    if (quantity && type_from_quantity(column, hasType, type))
        LC_SetMeasurementQty(column, quantity);
    SM_AddLocalColumn(submatrix, column, TRUE);
    int64_t value = 0;
    if (base_integer(instance, "sequence_representation", value))
        LC_SetSequenceRepresentation(column, static_cast<int32_t>(value));
    if (base_integer(instance, "independent", value))
        LC_SetIndependent(column, static_cast<int16_t>(value));
    take_parameters(instance, column);
    take_values(instance, column, hasType, type);
    take_flags(instance, column);
    if (quantityFound)
        LC_SetMeasurementQty(column, quantity);
    ApplElem *element = IE_GetApplElem(instance);
    if (IE_IsStored(instance) && !is_zero(id) && element && (AE_GetDriverSelection(element) & kDriverLoadsColumns))
        LC_SetLoadable(column, 1);
    releaseRef(element);
    DetachObject(column);
    return column;
}

// The column named like the instance in the measurement's submatrix named
// like the AoSubmatrix instance, with a reference; none.
LocalColumn *column_under(InstElem *measurement, InstElem *submatrixInstance, const char *name) noexcept
{
    const char *submatrixName = name_of(submatrixInstance);
    SubMat *submatrix = measurement && submatrixName ? IE_GetSubMatByName(measurement, submatrixName, TRUE) : nullptr;
    LocalColumn *column = column_named(submatrix, name);
    releaseRef(submatrix);
    return column;
}

}  // namespace

extern "C" IVREL_API LocalColumn *IE_GetLocalColumnFromInstElem(InstElem *instance) noexcept
{
    IE_CHECK(instance, nullptr);
    if (IE_GetBeId(instance) != kColumnBase) {
        IVREL_REPORT(AO_NO_LCC_BASEELEM, nullptr);
        return nullptr;
    }
    if (void *source = source_of_kind(instance, OBJ_LOCALCOLUMN))
        return static_cast<LocalColumn *>(source);
    const char *name = name_of(instance);
    const T_LONGLONG id = IE_GetId(instance);
    const bool fresh = IE_IsNew(instance) != FALSE;
    LocalColumn *column = nullptr;

    // Bound to the values.
    if (InstAttr *values = base_attribute(instance, "values")) {
        column = IA_GetLocalColumn(values);
        releaseRef(values);
    }
    // Through the submatrix instance.
    InstElem *submatrixInstance = column ? nullptr : referred_instance(instance, kSubmatrixBase, false);
    InstElem *measurement = submatrixInstance ? referred_instance(submatrixInstance, kMeasurementBase, true) : nullptr;
    if (!column && submatrixInstance) {
        SubMat *submatrix = IE_GetSubMatFromInstElem(submatrixInstance);
        column = column_named(submatrix, name);
        releaseRef(submatrix);
        if (!column)
            column = column_under(measurement, submatrixInstance, name);
        if (column)
            LC_SetId(column, id.low, id.high);
    }
    if (!column && !submatrixInstance && !fresh)
        IVREL_REPORT(AO_IMPLEMENTATION_PROBLEM, "Unable to find parent submatrix for localcolumn");
    // Through the measurement quantity.
    InstElem *quantity = column ? nullptr : referred_instance(instance, kQuantityBase, true);
    if (!column && quantity && submatrixInstance) {
        InstElem *father = IE_GetFather(quantity);
        if (father && IE_GetBeId(father) == kMeasurementBase) {
            column = column_under(father, submatrixInstance, name);
            if (column)
                LC_SetId(column, id.low, id.high);
        }
        releaseRef(father);
    }
    // Made in the submatrix.
    bool made = false;
    if (!column && submatrixInstance && measurement) {
        const char *submatrixName = name_of(submatrixInstance);
        SubMat *submatrix = submatrixName ? IE_GetSubMatByName(measurement, submatrixName, TRUE) : nullptr;
        if (!submatrix)
            submatrix = IE_GetSubMatFromInstElem(submatrixInstance);
        if (submatrix) {
            column = make_column(instance, submatrix, quantity, quantity != nullptr);
            made = column != nullptr;
        }
        releaseRef(submatrix);
    }
    releaseRef(measurement);
    releaseRef(submatrixInstance);
    releaseRef(quantity);
    if (made) {
        Service *service = LC_GetService(column);
        AsamC *root = service ? SRV_GetAsamC(service) : nullptr;
        if (root)
            AC_CheckLocalColumnMemory(root, column);
        releaseRef(root);
        releaseRef(service);
    }
    if (!column) {
        if (!fresh) {
            char text[600];
            std::snprintf(text, sizeof text, "Local column from instance %s with Id %s", shown(name),
                          shown(IE_GetIdString(instance, TRUE)));
            IVREL_REPORT(AO_NOT_FOUND, text);
        }
        return nullptr;
    }
    if (!ivrel::more_of(instance).sourceObj)
        IE_SetSourceObj(instance, column);
    LC_SetVirtualInstElem(column, instance);
    return column;
}
