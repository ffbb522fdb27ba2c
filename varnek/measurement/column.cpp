// Column: one measurement quantity of a value matrix.  Its life, name, data
// type, unit, source quantity, role (independent or scaling) and the
// comparisons the column pool of a value matrix uses.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "internal/application_element.h"
#include "internal/instance_element.h"
#include "internal/measurement.h"
#include "internal/name_values.h"
#include "internal/structure.h"
#include "ivrel_access_control.h"
#include "ivrel_appl_elem.h"
#include "ivrel_env_lookup.h"
#include "ivrel_env_paths.h"
#include "ivrel_env_units.h"
#include "ivrel_inst_attr.h"
#include "ivrel_inst_attr_target.h"
#include "ivrel_inst_elem_submats.h"
#include "ivrel_instance_pool.h"
#include "ivrel_rights_checks.h"
#include "ivrel_string.h"
#include "ivrel_thread.h"
#include "ivrel_user_group.h"
#include "varnek_application_element.h"
#include "varnek_application_structure.h"

namespace {

using varnek::Columns;
using varnek::traced;

constexpr ivrel::KindOps kColumnOps{.type = OBJ_API_COLUMN};
IVREL_REGISTER_KIND(kColumnOps)

inline constexpr int32_t kQuantity = 11;
inline constexpr int32_t kUnit = 13;
inline constexpr int32_t kLocalColumn = 39;
// Values of the role word that LC_GetIndependent and LC_SetIndependent carry. One word holds one
// role, so a column cannot be independent and scaling at once; set_role writes 0 to clear either.
inline constexpr int32_t kIndependent = 1;
inline constexpr int32_t kScaling = 2;

// Id 0 stands for "none" throughout: an instance not yet stored, no unit set, no unit found.
bool is_zero(const T_LONGLONG &id) noexcept { return !id.low && !id.high; }

// The id as one number, for ordering and printing. The cast comes before the shift because
// shifting a 32-bit word by 32 is undefined; high 1 and low 5 give 4294967301.
uint64_t whole(const T_LONGLONG &id) noexcept { return (static_cast<uint64_t>(id.high) << 32) | id.low; }

// The flags field is a plain word that is read and written through atomic_ref. The acquire load
// pairs with the acquire-release fetch_or in teardown, so a reader that sees kColumnDeleting also
// sees what was written before it.
uint32_t flags_of(Column *column) noexcept
{
    return std::atomic_ref<uint32_t>(column->flags).load(std::memory_order_acquire);
}

// The element of the column: its own, else its unsaved instance's; with a
// reference for the caller.
ApplElem *element_of(Column *column) noexcept
{
    if (column->element) {
        increaseRef(column->element);
        return column->element;
    }
    return column->unsaved ? IE_GetApplElem(column->unsaved) : nullptr;
}

// Returns the environment with a reference that the caller must release. The element is needed
// only for the lookup and is released here; null means that the column has neither an element nor
// an instance that yields one.
Environment *environment_of(Column *column) noexcept
{
    ApplElem *element = element_of(column);
    if (!element)
        return nullptr;
    Environment *environment = AE_GetEnvironment(element);
    releaseRef(element);
    return environment;
}

// The instance an attribute of the instance refers to, where that attribute
// refers to an element of the base id; none without.
InstElem *target_by_base(InstElem *instance, int32_t baseId) noexcept
{
    // Remembers whether an error was already pending. The failed lookup below may be cleared only
    // when none was, otherwise the reset would wipe out an earlier error that the caller still has
    // to see.
    const bool before = ERR_isOccured();
    InstAttr *attribute = IE_GetAttrByRefToElemByBeId(instance, baseId);
    if (!attribute) {
        // No such reference is an answer, not a fault.
        if (!before)
            ERR_Reset();
        return nullptr;
    }
    InstElem *target = IA_GetTargetInstElem(attribute);
    releaseRef(attribute);
    return target;
}

// The unit found for the quantity: its own unit reference, else the default
// unit of its quantity.  True when the quantity instance could be had (the
// found unit id may be 0 then); false after AO_NO_MEMORY when the name of
// the unit found cannot be copied.
bool search_unit(Column *column, char **name) noexcept
{
    if (name)
        *name = nullptr;
    // A column over an unsaved instance gets its element filled in here, while unsaved stays set.
    // Both fields can therefore be set at the same time, and other code must not treat them as
    // exclusive.
    if (!column->element && column->unsaved)
        column->element = IE_GetApplElem(column->unsaved);
    InstElem *quantity = Column_GetAoInstElem(column);
    if (!quantity) {
        // Clears the cached id, so that a failed search does not leave the unit of an earlier one
        // behind.
        column->foundUnitId = T_LONGLONG{};
        return false;
    }
    InstElem *unit = target_by_base(quantity, kUnit);
    if (!unit) {
        // The quantity has no unit of its own, so the search takes a second step: from the
        // measurement quantity to the instance its kQuantity reference names, and from there to
        // that one's unit.
        if (InstElem *kind = target_by_base(quantity, kQuantity)) {
            IE_LinkInstElem(kind);
            unit = target_by_base(kind, kUnit);
            releaseRef(kind);
        }
    }
    releaseRef(quantity);
    if (!unit) {
        column->foundUnitId = T_LONGLONG{};
        // Having no unit is a valid answer: true, with foundUnitId 0 and *name still null.
        // Column_GetUnit_I turns this into an empty text.
        return true;
    }
    // The id is cached before the name is copied, so it stays valid even when the copy fails and
    // the result is false. Callers that want only the id pass a null name and skip the copy.
    column->foundUnitId = IE_GetId(unit);
    bool named = true;
    if (name) {
        const char *text = IE_GetName(unit);
        named = (*name = strdup(text ? text : "")) != nullptr;
        if (!named)
            VARNEK_REPORT(AO_NO_MEMORY, nullptr);
    }
    releaseRef(unit);
    return named;
}

// The name of the unit instance of the id, a new text; none when there is
// no such unit.
char *unit_name(Column *column, const T_LONGLONG &id, bool &failed) noexcept
{
    // Null has two meanings that failed separates: unchanged, the unit does not exist and the
    // caller may search afresh; true, memory ran out and a new search would be pointless. The
    // function does not clear failed, so the caller must start with false.
    Environment *environment = environment_of(column);
    ApplElem *units = environment ? ENV_GetAoUnitApplElem(environment) : nullptr;
    if (environment)
        releaseRef(environment);
    InstElem *unit = units ? AE_GetInstElemById(units, id) : nullptr;
    if (units)
        releaseRef(units);
    if (!unit)
        return nullptr;
    const char *text = IE_GetName(unit);
    char *name = strdup(text ? text : "");
    releaseRef(unit);
    if (!name) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        failed = true;
    }
    return name;
}

// A column over an unsaved instance that meanwhile got an id becomes a
// keyed column.
void bind_if_stored(Column *column) noexcept
{
    // A column that already has an element needs no binding, and one without an unsaved instance
    // has nothing to bind.
    if (column->element || !column->unsaved)
        return;
    const T_LONGLONG id = IE_GetId(column->unsaved);
    if (is_zero(id))
        return;
    ApplElem *element = IE_GetApplElem(column->unsaved);
    if (!element)
        return;
    // Id and element are set together, since Column_GetAoInstElem looks the instance up by the
    // pair as soon as unsaved is null. The element reference from IE_GetApplElem passes to the
    // column, and the instance is released last, after the column has let go of it.
    column->quantityId = id;
    column->element = element;
    InstElem *unsaved = column->unsaved;
    column->unsaved = nullptr;
    releaseRefThread(unsaved);
}

// Whether the user group of the column's session may change the local
// column: UPDATE on its AoLocalColumn instance.  Without a user group
// every change passes; when the check cannot be made it refuses.
bool may_change(Column *column, LocalColumn *local) noexcept
{
    AoSession *session = column->structure ? column->structure->session : nullptr;
    char text[200];
    if (!session) {
        std::snprintf(text, sizeof text, "Change of the local column %s: no session to check the rights",
                      column->name ? column->name : "");
        VARNEK_REPORT(AO_ACCESS_DENIED, text);
        return false;
    }
    UserGroup *group = nullptr;
    // A false result means the group could not be determined, which refuses the change. Success
    // with a null group means the session has none, and the change passes without a check.
    if (!varnek::rights_group(session, group))
        return false;
    if (!group)
        return true;
    // The rights check needs an instance to look at. An available virtual instance of the local
    // column is used first; otherwise one is created from the environment's kLocalColumn element.
    InstElem *instance = LC_GetAvailableVirtualInstElem(local);
    if (!instance) {
        Environment *environment = environment_of(column);
        if (ApplElem *element = environment ? ENV_GetApplElemByBeId(environment, kLocalColumn) : nullptr) {
            instance = LC_CreateVirtualInstElem(local, element);
            releaseRef(element);
        }
        if (environment)
            releaseRef(environment);
    }
    bool granted = false;
    if (instance) {
        // The element's rights and the instance's, as every instance change.
        ApplElem *element = IE_GetApplElem(instance);
        // Both checks must pass, the element's first; when that one refuses, the instance is not
        // asked. A missing element also counts as a refusal.
        granted = element && UG_CheckApplElem(group, element, ACL_RIGHT_UPDATE) &&
                  UG_CheckInstElem(group, instance, ACL_RIGHT_UPDATE);
        if (element)
            releaseRef(element);
        releaseRef(instance);
    } else {
        std::snprintf(text, sizeof text, "Change of the local column %s: its instance cannot be checked",
                      column->name ? column->name : "");
        VARNEK_REPORT(AO_ACCESS_DENIED, text);
    }
    // Reached on every path that obtained a group, so a new early return between the group check
    // and here would leak it.
    UG_Delete(group);
    return granted;
}

// Sets the role word (1 independent, 2 scaling) or clears it when it is
// that role.
ivbool set_role(Column *column, int32_t word, ivbool on) noexcept
{
    // The local column comes with a reference, which is released at the end whether the change was
    // allowed or not.
    LocalColumn *local = Column_GetAoLocalColumn(column);
    if (!local)
        return FALSE;
    ivbool result = FALSE;
    if (may_change(column, local)) {
        // Switching a role on overwrites the other one: setting independent on a scaling column
        // changes 2 to 1. Switching off touches only its own role: clearing independent on a
        // scaling column finds 2 instead of 1, leaves it and returns TRUE. The rights check comes
        // first even when nothing would change.
        if (on)
            result = LC_SetIndependent(local, word);
        else
            result = LC_GetIndependent(local) == word ? LC_SetIndependent(local, 0) : TRUE;
    } else {
        VARNEK_EVENT();
    }
    releaseRef(local);
    return result;
}

}  // namespace

void varnek::ColumnKind::teardown(Column *column) noexcept
{
    // The tear-down's own calls are never refused as closed.
    varnek::QuietClosed quiet;
    // The flag is set before anything is released. If one of the releases below leads back to
    // Column_Delete for this column, that call sees the flag and returns without a second release.
    std::atomic_ref<uint32_t>(column->flags).fetch_or(kColumnDeleting, std::memory_order_acq_rel);
    // Here and for the two kernel objects below, the field is emptied before the reference is
    // given up, so code that runs during the release does not find a pointer to an object on its
    // way out.
    if (ApplicationStructure *structure = column->structure) {
        column->structure = nullptr;
        ApplicationStructure_Delete(structure);
    }
    std::free(column->name);
    column->name = nullptr;
    if (ApplElem *element = column->element) {
        column->element = nullptr;
        releaseRefThread(element);
    }
    if (InstElem *unsaved = column->unsaved) {
        column->unsaved = nullptr;
        releaseRefThread(unsaved);
    }
}

// ---- workers ------------------------------------------------------------------------------

bool Column_SetStructure(Column *column, ApplicationStructure *structure) noexcept
{
    // The column holds its own reference to the structure. Null detaches it; may_change then
    // refuses role changes for want of a session, and Column_GetSourceMQ_I has nothing to wrap the
    // instance with.
    VARNEK_CHECK(Columns, column, false);
    if (column->structure == structure)
        return true;
    // The new structure is referenced before the old one is released, so the column does not let
    // go of one before it holds the other.
    if (structure)
        ApplicationStructure_IncreaseRef(structure);
    ApplicationStructure *old = column->structure;
    column->structure = structure;
    if (old)
        ApplicationStructure_Delete(old);
    return true;
}

// The instance comes with a reference for the caller, null after an event.
InstElem *Column_GetAoInstElem(Column *column) noexcept
{
    VARNEK_CHECK(Columns, column, nullptr);
    InstElem *instance = nullptr;
    // The unsaved instance is asked first even if element is set: search_unit may have filled in
    // the element while quantityId is still 0, and a lookup by that id could not find the
    // instance.
    if (column->unsaved) {
        increaseRef(column->unsaved);
        instance = column->unsaved;
    } else if (column->element) {
        instance = AE_GetInstElemById(column->element, column->quantityId);
    }
    if (!instance)
        VARNEK_EVENT();
    return instance;
}

// Gives a new text that the caller frees. The name stored at creation wins; the instance is asked
// only when there is none.
char *Column_GetName_I(Column *column) noexcept
{
    VARNEK_CHECK(Columns, column, nullptr);
    const char *text = column->name;
    InstElem *instance = nullptr;
    if (!text) {
        if (!(instance = Column_GetAoInstElem(column)))
            return nullptr;
        text = IE_GetName(instance);
    }
    // The text may belong to the instance, so it is copied before the instance is released below.
    char *name = text ? strdup(text) : nullptr;
    if (text && !name)
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
    else if (!text)
        VARNEK_EVENT();
    if (instance)
        releaseRef(instance);
    return name;
}

char *Column_GetUnit_I(Column *column) noexcept
{
    VARNEK_CHECK(Columns, column, nullptr);
    Environment *environment = environment_of(column);
    // The attach must be matched by the detach at the end, which is why the function has no early
    // return between the two.
    if (environment)
        ENV_AttachLocalColumnApplElems(environment, nullptr);
    char *name = nullptr;
    // A unit chosen through Column_SetUnit goes before the one found by search. With setUnitId 0
    // and foundUnitId 7, the name of unit 7 is looked up without searching again.
    const T_LONGLONG known = !is_zero(column->setUnitId) ? column->setUnitId : column->foundUnitId;
    bool failed = false;
    if (!is_zero(known))
        name = unit_name(column, known, failed);
    // Runs when no id is known or the known one no longer names a unit; the search then also
    // renews foundUnitId. After a failed copy it is skipped, as the error is already reported.
    if (!name && !failed) {
        char *found = nullptr;
        if (search_unit(column, &found)) {
            // A successful search without a unit gives an empty text, so a null result means
            // failure.
            name = found ? found : strdup("");
            if (!name)
                VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        } else {
            VARNEK_EVENT();
        }
    }
    if (environment) {
        ENV_DetachLocalColumnApplElems(environment, nullptr);
        releaseRef(environment);
    }
    return name;
}

// Id 0 means no unit or a failed search. As 0 also marks "not searched yet", a column without a
// unit is searched again on every call.
T_LONGLONG Column_GetUnitId(Column *column) noexcept
{
    VARNEK_CHECK(Columns, column, T_LONGLONG{});
    if (!is_zero(column->setUnitId))
        return column->setUnitId;
    if (!is_zero(column->foundUnitId))
        return column->foundUnitId;
    search_unit(column, nullptr);
    return column->foundUnitId;
}

InstanceElement *Column_GetSourceMQ_I(Column *column) noexcept
{
    VARNEK_CHECK(Columns, column, nullptr);
    ApplElem *element = element_of(column);
    if (!element) {
        VARNEK_REPORT(AO_NO_APPLELEM, "For AoMeasurementQuanntity");
        return nullptr;
    }
    InstElem *instance = Column_GetAoInstElem(column);
    // The instance object is made through the wrapper of its element, which needs the column's
    // structure; without one the result is null after an event.
    ApplicationElement *wrapper = instance && column->structure
                                      ? ApplicationStructure_GetElementByIvrelApplElem(column->structure, element)
                                      : nullptr;
    InstanceElement *result = wrapper ? ApplicationElement_GetInstanceByIvrelInstElem(wrapper, instance) : nullptr;
    if (wrapper) {
        ApplicationElement_SetAllNewFlag(wrapper);
        ApplicationElement_Delete(wrapper);
    }
    if (instance)
        releaseRef(instance);
    releaseRef(element);
    if (!result)
        VARNEK_EVENT();
    return result;
}

// The path runs from the quantity to its father, then through the father's submatrices to the
// first one that has a column of exactly this name. The result carries a reference for the caller.
LocalColumn *Column_GetAoLocalColumn(Column *column) noexcept
{
    VARNEK_CHECK(Columns, column, nullptr);
    InstElem *quantity = Column_GetAoInstElem(column);
    InstElem *measurement = quantity ? IE_GetFather(quantity) : nullptr;
    ObjectList *submatrices = measurement ? IE_ListSubMats(measurement) : nullptr;
    // Without a stored name the text belongs to the quantity, so the quantity must not be released
    // until the loop is done.
    const char *name = column->name ? column->name : (quantity ? IE_GetName(quantity) : nullptr);
    LocalColumn *local = nullptr;
    for (int32_t s = 0; name && !local && s < ObjectListGetCount(submatrices); ++s)
        if (auto *submatrix = static_cast<SubMat *>(submatrices->objects[s]))
            local = SM_GetColumnByName(submatrix, name, STRCMP_EXACT, TRUE);
    ObjectListDelete(submatrices);
    if (measurement)
        releaseRef(measurement);
    if (quantity)
        releaseRef(quantity);
    if (!local)
        VARNEK_EVENT();
    return local;
}

// False also covers a column whose local column cannot be found; only the event raised on the way
// tells the two apart.
bool Column_IsIndependent_I(Column *column) noexcept
{
    VARNEK_CHECK(Columns, column, false);
    LocalColumn *local = Column_GetAoLocalColumn(column);
    if (!local)
        return false;
    const bool result = LC_GetIndependent(local) == kIndependent;
    releaseRef(local);
    return result;
}

bool Column_IsScaling_I(Column *column) noexcept
{
    VARNEK_CHECK(Columns, column, false);
    LocalColumn *local = Column_GetAoLocalColumn(column);
    if (!local)
        return false;
    const bool result = LC_GetIndependent(local) == kScaling;
    releaseRef(local);
    return result;
}

// STRCMP_NO_COMPARISON says that no name could be had, which callers must keep apart from a
// mismatch.
int32_t Column_CompareName(Column *column, const char *pattern) noexcept
{
    VARNEK_CHECK(Columns, column, STRCMP_NO_COMPARISON);
    if (column->name)
        return StringCompare(column->name, pattern, STRCMP_PATTERN);
    InstElem *instance = Column_GetAoInstElem(column);
    if (!instance)
        return STRCMP_NO_COMPARISON;
    const int32_t result = IE_CompareName(instance, pattern, STRCMP_PATTERN);
    releaseRef(instance);
    return result;
}

int32_t Column_CompareKey(Column *column, const ColumnKey *key) noexcept
{
    VARNEK_CHECK(Columns, column, STRCMP_NO_COMPARISON);
    if (!key) {
        VARNEK_REPORT(AO_WRONG_ARGUMENTS, "Column_CompareKey");
        return STRCMP_NO_COMPARISON;
    }
    // Must come before the comparison: a column whose instance has been stored in the meantime
    // would otherwise still have a null element and id 0, and would not match its key.
    bind_if_stored(column);
    if (key->element != column->element)
        return std::less<const void *>()(key->element, column->element) ? -1 : 1;
    // The ids are compared rather than subtracted, since a 64-bit difference would not fit the
    // int32_t result.
    const uint64_t a = whole(key->id), b = whole(column->quantityId);
    return a < b ? -1 : (a > b ? 1 : 0);
}

extern "C" {

VARNEK_API Column *Column_Create(InstElem *quantity) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("Column_Create", nullptr, nullptr);
    Column *column = Columns::create();
    if (!column) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return nullptr;
    }
    if (quantity) {
        column->quantityId = IE_GetId(quantity);
        // An instance with an id is kept as element and id and fetched again when needed. One
        // without an id, or whose element cannot be had, is held itself, as there is no key to
        // find it by.
        if (!is_zero(column->quantityId))
            column->element = IE_GetApplElem(quantity);
        if (!column->element) {
            increaseRef(quantity);
            column->unsaved = quantity;
        }
        const char *name = IE_GetName(quantity);
        if (name && !(column->name = strdup(name))) {
            VARNEK_REPORT(AO_NO_MEMORY, nullptr);
            Columns::destroy(column);
            return nullptr;
        }
    }
    // Also the way out for a null quantity: a column must have an element or an instance, or it is
    // not handed out.
    if (!column->element && !column->unsaved) {
        VARNEK_EVENT();
        Columns::destroy(column);
        column = nullptr;
    }
    varnek::trace_return_object("Column_Create", varnek::print_as<Column_Print>, column);
    return column;
}

VARNEK_API char *Column_GetName(Column *column) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("Column_GetName", varnek::print_as<Column_Print>, column);
    char *name = Column_GetName_I(column);
    if (!name && column)
        VARNEK_EVENT();
    varnek::trace_return_text("Column_GetName", name);
    return name;
}

VARNEK_API int32_t Column_GetDataType(Column *column) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("Column_GetDataType", varnek::print_as<Column_Print>, column);
    VARNEK_CHECK(Columns, column, DT_UNKNOWN);
    int32_t type = DT_UNKNOWN;
    if (InstElem *instance = Column_GetAoInstElem(column)) {
        InstAttr *attribute = IE_GetAttrByBaseAttrName(instance, "datatype", STRCMP_EXACT);
        const void *value = attribute ? IA_GetValue(attribute) : nullptr;
        // The value lies in the attribute, so it is copied before the attribute is released.
        // Without a value the type stays DT_UNKNOWN after the report.
        if (value)
            std::memcpy(&type, value, sizeof type);
        else
            VARNEK_REPORT(AO_NOT_IMPLEMENTED, "Loading datatype from localcolumn");
        if (attribute)
            releaseRef(attribute);
        releaseRef(instance);
    } else {
        VARNEK_EVENT();
    }
    varnek::trace_return("Column_GetDataType", type);
    return type;
}

VARNEK_API char *Column_GetUnit(Column *column) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("Column_GetUnit", varnek::print_as<Column_Print>, column);
    char *unit = Column_GetUnit_I(column);
    varnek::trace_return_text("Column_GetUnit", unit);
    return unit;
}

VARNEK_API ivbool Column_SetUnit(Column *column, const char *unit) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("Column_SetUnit", varnek::print_as<Column_Print>, column);
    VARNEK_CHECK(Columns, column, FALSE);
    // Cleared before anything can fail. If the new name is unknown, the result is FALSE and the
    // earlier choice is gone too, so the getters go back to the unit found by search. A null or
    // empty name does the same on purpose and returns TRUE.
    column->setUnitId = T_LONGLONG{};
    if (!unit || !*unit) {
        varnek::trace_return("Column_SetUnit", TRUE);
        return TRUE;
    }
    if (is_zero(column->foundUnitId))
        search_unit(column, nullptr);
    Environment *environment = environment_of(column);
    if (environment)
        ENV_AttachLocalColumnApplElems(environment, nullptr);
    // With a found unit, the name is resolved relative to it by ENV_GetAltUnitId. Without one
    // there is nothing to relate it to, and any unit of exactly that name is taken.
    if (environment && !is_zero(column->foundUnitId)) {
        column->setUnitId = ENV_GetAltUnitId(environment, column->foundUnitId, unit);
    } else if (environment) {
        if (ApplElem *units = ENV_GetAoUnitApplElem(environment)) {
            if (InstElem *instance = AE_GetInstElemByName(units, unit, STRCMP_EXACT)) {
                column->setUnitId = IE_GetId(instance);
                releaseRef(instance);
            }
            releaseRef(units);
        }
    }
    if (environment) {
        ENV_DetachLocalColumnApplElems(environment, nullptr);
        releaseRef(environment);
    }
    const ivbool result = is_zero(column->setUnitId) ? FALSE : TRUE;
    if (!result)
        VARNEK_EVENT();
    varnek::trace_return("Column_SetUnit", result);
    return result;
}

VARNEK_API InstanceElement *Column_GetSourceMQ(Column *column) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("Column_GetSourceMQ", varnek::print_as<Column_Print>, column);
    InstanceElement *instance = Column_GetSourceMQ_I(column);
    varnek::trace_return_object("Column_GetSourceMQ", varnek::print_as<InstanceElement_Print>, instance);
    return instance;
}

VARNEK_API ivbool Column_IsIndependent(Column *column) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("Column_IsIndependent", varnek::print_as<Column_Print>, column);
    const ivbool result = Column_IsIndependent_I(column) ? TRUE : FALSE;
    varnek::trace_return("Column_IsIndependent", result);
    return result;
}

VARNEK_API ivbool Column_IsScaling(Column *column) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("Column_IsScaling", varnek::print_as<Column_Print>, column);
    const ivbool result = Column_IsScaling_I(column) ? TRUE : FALSE;
    varnek::trace_return("Column_IsScaling", result);
    return result;
}

VARNEK_API ivbool Column_SetIndependent(Column *column, ivbool independent) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("Column_SetIndependent", varnek::print_as<Column_Print>, column);
    VARNEK_CHECK(Columns, column, FALSE);
    const ivbool result = set_role(column, kIndependent, independent);
    varnek::trace_return("Column_SetIndependent", result);
    return result;
}

VARNEK_API ivbool Column_SetScaling(Column *column, ivbool scaling) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("Column_SetScaling", varnek::print_as<Column_Print>, column);
    VARNEK_CHECK(Columns, column, FALSE);
    const ivbool result = set_role(column, kScaling, scaling);
    varnek::trace_return("Column_SetScaling", result);
    return result;
}

VARNEK_API char *Column_GetFormula(Column *column) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("Column_GetFormula", varnek::print_as<Column_Print>, column);
    VARNEK_CHECK(Columns, column, nullptr);
    VARNEK_REPORT(AO_NOT_IMPLEMENTED, "Column formula get");
    varnek::trace_return_text("Column_GetFormula", nullptr);
    return nullptr;
}

VARNEK_API ivbool Column_SetFormula(Column *column, const char *) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("Column_SetFormula", varnek::print_as<Column_Print>, column);
    VARNEK_CHECK(Columns, column, FALSE);
    VARNEK_REPORT(AO_NOT_IMPLEMENTED, "Column formula set");
    varnek::trace_return("Column_SetFormula", FALSE);
    return FALSE;
}

VARNEK_API ivbool Column_Delete(Column *column) noexcept
{
    IVREL_CHECK_KIND(Columns, column, FALSE);
    // A column in tear-down has already lost its last reference; TRUE without a release keeps the
    // count from being lowered again.
    if (flags_of(column) & kColumnDeleting)
        return TRUE;
    return Columns::release(column);
}

// The traced form of Column_Delete, which itself writes no trace and so suits calls from inside
// the library. The trace shows it under the plain name.
VARNEK_API ivbool Column_Delete_E(Column *column) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("Column_Delete", varnek::print_as<Column_Print>, column);
    const ivbool result = Column_Delete(column);
    varnek::trace_return("Column_Delete", result);
    return result;
}

VARNEK_API ivbool Column_Destroy(Column *column) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("Column_Destroy", varnek::print_as<Column_Print>, column);
    IVREL_CHECK_OBJ(column, OBJ_API_COLUMN, "Column", "COLUMN", FALSE);
    varnek::trace_return("Column_Destroy", TRUE);
    return TRUE;
}

VARNEK_API ivbool Column_IncreaseRef(Column *column) noexcept
{
    VARNEK_CHECK(Columns, column, FALSE);
    Columns::increase(column);
    return TRUE;
}

VARNEK_API ivbool Column_Print(Column *column) noexcept
{
    if (!varnek::print_check_object(column, OBJ_API_COLUMN, "Column", "No object expect Column.\n", false))
        return FALSE;
    if (column->unsaved && !column->element) {
        const char *name = IE_GetName(column->unsaved);
        IVREL_Debug("Column: %s (%p)\n", 0, name ? name : "", static_cast<void *>(column));
    } else {
        const char *element = column->element ? AE_GetName(column->element, TRUE) : nullptr;
        // Large enough for any id: 64 bits take at most 20 digits, plus the terminating zero.
        char id[24];
        std::snprintf(id, sizeof id, "%llu", static_cast<unsigned long long>(whole(column->quantityId)));
        IVREL_Debug("Column: %s with Id %s (%p)\n", 0, element ? element : "", id, static_cast<void *>(column));
    }
    return TRUE;
}

VARNEK_API Column *Column_Copy(Column *column) noexcept
{
    VARNEK_CHECK(Columns, column, nullptr);
    Column *copy = Columns::create();
    if (!copy) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return nullptr;
    }
    // Only what identifies the quantity is copied, with new references for the copy. Name,
    // structure and unit ids are not carried over: the copy's name is read from the instance, and
    // a caller that needs the structure sets it with Column_SetStructure.
    copy->quantityId = column->quantityId;
    if ((copy->element = column->element))
        increaseRef(copy->element);
    if ((copy->unsaved = column->unsaved))
        increaseRef(copy->unsaved);
    return copy;
}

}  // extern "C"
