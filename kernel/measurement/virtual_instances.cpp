// Local columns and submatrices as instances: the column's own AoLocalColumn
// instance, its link to its AoMeasurementQuantity instance (and through it
// to its quantity and unit), and the measurement instance of a submatrix.
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include "foundation/containers/collection_scope.h"
#include "measurement/columns.h"
#include "instances/inst_elem.h"
#include "instances/instance_pool_work.h"
#include "objects/object_check.h"
#include "objects/owner_thread.h"
#include "objects/report.h"
#include "measurement/submatrix.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_appl_elem_tree.h"
#include "ivrel_appl_ref.h"
#include "ivrel_collection.h"
#include "ivrel_generic.h"
#include "ivrel_env.h"
#include "ivrel_env_lookup.h"
#include "ivrel_env_paths.h"
#include "ivrel_error.h"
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
#include "ivrel_sequence.h"
#include "ivrel_sequence_representation.h"
#include "ivrel_stream.h"
#include "ivrel_string.h"
#include "ivrel_submatrix.h"
#include "ivrel_thread.h"
#include "ivrel_trace.h"

using namespace ivrel::lc;

namespace {

// These numbers pick elements and reference attributes by their base element. The same value
// serves for listing elements with first_element and for following an instance's reference with
// reference_target or reference_id.
constexpr int32_t kMeasurementQuantityBase = 4;
constexpr int32_t kLocalColumnBase = 39;

// An id of zero in both halves means "not set" throughout these routines. It makes them search by
// name or ask for a new id instead of looking up by id.
bool is_zero(T_LONGLONG id) { return id.low == 0 && id.high == 0; }

// Joins the two 32-bit halves into one number, the high word shifted up by 32: high 1 and low 2
// give 4294967298. The widening to 64 bits comes before the shift, which would otherwise lose the
// high word.
int64_t whole(T_LONGLONG id) { return static_cast<int64_t>((uint64_t{id.high} << 32) | id.low); }

// A whole number stored in the attribute's own data type (a model type
// that refused the one asked for stays): the value read is always one of
// that type's width.
void set_number(InstAttr *attribute, int64_t number)
{
    // The type is read back from the attribute, so callers may ask for DT_LONG first and still
    // write correctly if the attribute kept another type. Narrower types take only the low bits:
    // 70000 stored in a DT_SHORT becomes 4464. A type outside this list leaves the value
    // untouched.
    switch (IA_GetDataType(attribute)) {
    case DT_SHORT: {
        const auto value = static_cast<int16_t>(number);
        IA_SetValue(attribute, &value);
        break;
    }
    case DT_LONG:
    case DT_ENUM: {
        const auto value = static_cast<int32_t>(number);
        IA_SetValue(attribute, &value);
        break;
    }
    case DT_LONGLONG: {
        // The number is split into low and high words by way of an unsigned value, so -1 is stored
        // as 0xFFFFFFFF in both halves.
        const T_LONGLONG value{static_cast<uint32_t>(number),
                               static_cast<uint32_t>(static_cast<uint64_t>(number) >> 32)};
        IA_SetValue(attribute, &value);
        break;
    }
    case DT_FLOAT: {
        const auto value = static_cast<float>(number);
        IA_SetValue(attribute, &value);
        break;
    }
    case DT_DOUBLE: {
        const auto value = static_cast<double>(number);
        IA_SetValue(attribute, &value);
        break;
    }
    default: break;  // no number to hold
    }
}

// The element's environment, with a reference; none without one.
Environment *environment_of(InstElem *instance)
{
    // The element is needed only to reach its environment and is released here. The environment's
    // reference passes to the caller, who must release it.
    ApplElem *element = IE_GetApplElem(instance);
    Environment *environment = element ? AE_GetEnvironment(element) : nullptr;
    releaseRef(element);
    return environment;
}

// The first element of that base element in the environment (with
// `storedOnly`, the first that is not virtual), with a reference.
ApplElem *first_element(Environment *environment, int32_t baseId, bool storedOnly)
{
    ObjectList *elements = ENV_ListApplElemsByBeId(environment, baseId);
    ApplElem *found = nullptr;
    // The walk stops at the first match, so the order of the environment's list decides between
    // several elements of one base.
    for (int32_t i = 0; !found && i < ObjectListGetCount(elements); ++i) {
        auto *element = static_cast<ApplElem *>(elements->objects[i]);
        if (element && (!storedOnly || !AE_IsVirtual(element))) {
            found = element;
            // The reference for the caller is taken while the list still holds the element,
            // because the list is deleted before the return.
            increaseRef(found);
        }
    }
    ObjectListDelete(elements);
    return found;
}

// The measurement instance the column belongs to, looked for as the link
// needs it: through the own instance's father (the AoSubmatrix instance)
// when the column has no submatrix, else through the submatrix.
InstElem *measurement_for_link(LocalColumn *column)
{
    // A column with a submatrix uses that path alone. The way through its own instance is not
    // tried, even if the submatrix gives no measurement.
    if (column->subMat)
        return LC_GetMeaInstElem(column);
    auto *own = static_cast<InstElem *>(column->ownInstance);
    if (!own) {
        if (GetDebugLevel() > 0)
            IVREL_Debug("lc_link, No virtual instance element and id = %ld\n", 0, static_cast<long>(column->id.low));
        return nullptr;
    }
    InstElem *submatrixInstance = IE_GetFather(own);
    if (!submatrixInstance) {
        if (GetDebugLevel() > 0)
            IVREL_Debug("lc_link, No father instance element for submatrix\n", 0);
        return nullptr;
    }
    InstElem *measurement = nullptr;
    // Only an instance of base element 38 is asked for its submatrix. A father of another base
    // goes straight on to its own father, taken as the measurement.
    SubMat *submatrix = IE_GetBeId(submatrixInstance) == 38 ? IE_GetSubMatFromInstElem(submatrixInstance) : nullptr;
    if (submatrix) {
        // The submatrix found on the way is given to the column, so a later call finds
        // column->subMat set and takes the short path above.
        LC_SetSubMat(column, submatrix);
        measurement = SM_GetInstElem(submatrix);
    }
    releaseRef(submatrix);
    // The father of the submatrix instance is the second choice, used when there was no submatrix
    // object or when it named no measurement.
    if (!measurement)
        measurement = IE_GetFather(submatrixInstance);
    releaseRef(submatrixInstance);
    return measurement;
}

// The own instance's measurement quantity (the target of its reference to
// AoMeasurementQuantity) becomes the column's; nothing without one.
void quantity_from_own_instance(LocalColumn *column)
{
    auto *own = static_cast<InstElem *>(column->ownInstance);
    if (!own)
        return;
    // LC_Link reads success from the kLinked bit and not from a return value here, so it relies on
    // LC_SetMeasurementQty to set that bit. The reference from reference_target is released once
    // the column has been given the quantity.
    if (InstElem *quantity = ivrel::reference_target(own, kMeasurementQuantityBase)) {
        LC_SetMeasurementQty(column, quantity);
        releaseRef(quantity);
    }
}

// The measurement quantity found by the column's name among the quantities
// of the measurement.
void quantity_by_name(LocalColumn *column, ApplElem *quantities, InstElem *measurement)
{
    // The element's selection is shared by whoever uses the element, so it is saved first and
    // restored last. In between, earlier conditions are cleared, since a leftover one would narrow
    // the search and could hide the quantity.
    SavedSelect *saved = AE_SaveSelect(quantities);
    AE_ResetSelectInstElem(quantities);
    AE_SetUserGroupObject(quantities, nullptr);
    AE_SetSelection(quantities, nullptr);
    // The name is turned into a search pattern that strmkwildcard allocates and std::free gives
    // back below. If none could be made, the plain name is used for the selection.
    char *literal = column->name ? strmkwildcard(column->name) : nullptr;
    ObjectList *found = nullptr;
    // Both conditions must be accepted, the name and the reference to this measurement. If either
    // is refused nothing is listed, so a quantity of the same name under another measurement is
    // not taken by mistake.
    if (AE_SelectInstElemByName(quantities, literal ? literal : column->name) &&
        AE_SelectInstElemByRef(quantities, measurement)) {
        // A failed load is only recorded. The list is still made, so quantities already at hand
        // can be found.
        if (!AE_LoadInstances(quantities, FALSE))
            IVREL_EVENT();
        found = AE_ListInstElems(quantities);
    }
    std::free(literal);
    const int32_t count = ObjectListGetCount(found);
    // The first hit wins when several quantities share the name. An empty or absent list leaves
    // the column as it was.
    if (count >= 1)
        LC_SetMeasurementQty(column, static_cast<InstElem *>(found->objects[0]));
    ObjectListDelete(found);
    // The name and reference conditions are removed before the saved selection returns, so that
    // the reference to this measurement does not stay on the element.
    AE_ResetSelectInstElem(quantities);
    AE_SelectInstElemByRef(quantities, nullptr);
    AE_RestoreSelect(quantities, saved);
}

}  // namespace

// Reads the id stored in the reference attribute without fetching the target instance, which makes
// it fit for comparing many instances in a walk. A missing instance or attribute, an attribute
// whose flag is 0 and an absent value all give the zero id.
T_LONGLONG ivrel::reference_id(InstElem *instance, int32_t baseId) noexcept
{
    T_LONGLONG id{0, 0};
    InstAttr *attribute = instance ? IE_GetAttrByRefToElemByBeId(instance, baseId) : nullptr;
    const void *value = attribute && IA_GetFlag(attribute) ? IA_GetValue(attribute) : nullptr;
    if (value) {
        if (IA_GetDataType(attribute) == DT_LONGLONG || IA_GetDataType(attribute) == DS_LONGLONG) {
            id = *static_cast<const T_LONGLONG *>(value);
        } else {
            // A 32-bit id is widened with its sign before it is split, so 5 becomes low 5 and high
            // 0, while -1 fills both halves with ones. Ids of either width can then be compared
            // half by half.
            const int64_t wide = *static_cast<const int32_t *>(value);
            id = T_LONGLONG{static_cast<uint32_t>(wide), static_cast<uint32_t>(static_cast<uint64_t>(wide) >> 32)};
        }
    }
    releaseRef(attribute);
    return id;
}

// Unlike reference_id this gives the target instance itself, with a reference the caller must
// release. A missing instance, attribute or target gives null without a report from here.
InstElem *ivrel::reference_target(InstElem *instance, int32_t baseId) noexcept
{
    InstAttr *attribute = instance ? IE_GetAttrByRefToElemByBeId(instance, baseId) : nullptr;
    InstElem *target = attribute ? IA_GetTargetInstElem(attribute) : nullptr;
    releaseRef(attribute);
    return target;
}

// Gives the own instance only if the column has one already and never makes one;
// LC_CreateVirtualInstElem does that. The caller receives a reference of its own.
extern "C" IVREL_API InstElem *LC_GetAvailableVirtualInstElem(LocalColumn *column) noexcept
{
    LC_CHECK(column, nullptr);
    ivrel::lc_attach(column);
    auto *own = static_cast<InstElem *>(column->ownInstance);
    if (!own)
        return nullptr;
    // An instance waiting for its deletion is let go here instead of being handed out. The
    // column's pointer is cleared first, so the calls that follow no longer find the instance
    // through the column.
    if (IE_IsWaitingForDelete(own)) {
        column->ownInstance = nullptr;
        IE_RemoveReference(own, column);
        releaseRef(own);
        return nullptr;
    }
    increaseRef(own);
    return own;
}

// Finds the column's measurement quantity by trying the cheaper and more exact ways first: the
// reference of its own instance, then an own instance fetched by the column's id, then the stored
// quantity id, and last the column's name under its measurement. Each step runs only while kLinked
// is still clear. The search is made once, so a later call returns TRUE even if nothing was found;
// callers must look at measurementQuantity itself.
extern "C" IVREL_API ivbool LC_Link(LocalColumn *column) noexcept
{
    LC_CHECK(column, FALSE);
    ivrel::lc_attach(column);
    if (column->state & kLinked)
        return TRUE;
    // The elements a link may load are taken at once.
    LC_AttachApplElems(column);
    quantity_from_own_instance(column);
    bool linked = (column->state & kLinked) != 0;
    if (!linked) {
        if (InstElem *measurement = measurement_for_link(column)) {
            Environment *environment = environment_of(measurement);
            // Only a column that has an id but no instance yet is looked up, and only in an
            // element that is not virtual.
            if (environment && !column->ownInstance && !is_zero(column->id)) {
                if (ApplElem *columns = first_element(environment, kLocalColumnBase, true)) {
                    if (InstElem *own = AE_GetInstElemById(columns, column->id)) {
                        LC_SetVirtualInstElem(column, own);
                        releaseRef(own);
                    }
                    releaseRef(columns);
                }
            }
            // The own instance may have arrived just now, from the lookup above, so its reference
            // is tried before the search by id and by name.
            if (column->ownInstance)
                quantity_from_own_instance(column);
            ApplElem *quantities = environment ? first_element(environment, kMeasurementQuantityBase, false) : nullptr;
            // The stored id is used before the name because it points to one instance, while
            // several quantities may share a name. The name search below follows if the id leads
            // nowhere.
            if (quantities && !(column->state & kLinked) && !is_zero(column->measurementQuantityId)) {
                if (InstElem *quantity = AE_GetInstElemById(quantities, column->measurementQuantityId)) {
                    LC_SetMeasurementQty(column, quantity);
                    releaseRef(quantity);
                }
            }
            if (quantities && !(column->state & kLinked))
                quantity_by_name(column, quantities, measurement);
            releaseRef(quantities);
            releaseRef(environment);
            releaseRef(measurement);
        }
        linked = (column->state & kLinked) != 0;
    }
    // A column that holds its measurement quantity (its linked bit cleared
    // by a new unit id) keeps it: the search found nothing else.
    linked = linked || column->measurementQuantity;
    if (!linked)
        IVREL_EVENT();
    // Looked for once: a column whose quantity was not found is not searched
    // again.
    column->state |= kLinked;
    return linked ? TRUE : FALSE;
}

// Gives the quantity with a reference for the caller, linking the column first if that has not
// been tried. Null is a normal result: once the search has failed, kLinked stays set and later
// calls return null without searching again.
extern "C" IVREL_API InstElem *LC_GetMeasurementQty(LocalColumn *column) noexcept
{
    LC_CHECK(column, nullptr);
    ivrel::lc_attach(column);
    if (!(column->state & kLinked) && LC_Link(column) && !column->measurementQuantity)
        IVREL_EVENT();
    auto *quantity = static_cast<InstElem *>(column->measurementQuantity);
    if (quantity)
        increaseRef(quantity);
    return quantity;
}

// A known id is returned at once, without linking. Otherwise the column is linked and the id is
// taken from the quantity and kept in the column. The quantity may itself have no id yet; the
// field then stays zero and is read again at the next call.
extern "C" IVREL_API T_LONGLONG LC_GetMeasurementQtyId(LocalColumn *column) noexcept
{
    LC_CHECK(column, (T_LONGLONG{0, 0}));
    ivrel::lc_attach(column);
    if (is_zero(column->measurementQuantityId) && !(column->state & kLinked) && LC_Link(column) &&
        !column->measurementQuantity)
        IVREL_EVENT();
    if (is_zero(column->measurementQuantityId) && column->measurementQuantity)
        column->measurementQuantityId = IE_GetId(static_cast<InstElem *>(column->measurementQuantity));
    return column->measurementQuantityId;
}

extern "C" IVREL_API T_LONGLONG SM_GetInstElemId(SubMat *submatrix) noexcept
{
    IVREL_CHECK_OBJ(submatrix, OBJ_SUBMAT, "SubMat", "SM", (T_LONGLONG{0, 0}));
    InstElem *measurement = SM_GetInstElem(submatrix);
    // The id is copied out before the measurement is released. No measurement and a measurement
    // without an id both end as zero, which is recorded as an event and still returned.
    const T_LONGLONG id = measurement ? IE_GetId(measurement) : T_LONGLONG{0, 0};
    releaseRef(measurement);
    if (is_zero(id))
        IVREL_EVENT();
    return id;
}

namespace {

// The measurement quantities of the submatrix's measurement, listed by
// reference to the measurement instance in the first element of base
// element 4 of its environment (that element's selection state put aside
// and restored); none without measurement or element.
ObjectList *measurement_quantities(SubMat *submatrix)
{
    // The measurement is held until the end, as the selection refers to it. It is taken out of the
    // selection before its reference is given back.
    InstElem *measurement = SM_GetInstElem(submatrix);
    if (!measurement)
        return nullptr;
    Environment *environment = environment_of(measurement);
    ApplElem *quantities = environment ? first_element(environment, kMeasurementQuantityBase, false) : nullptr;
    ObjectList *listed = nullptr;
    if (quantities) {
        SavedSelect *saved = AE_SaveSelect(quantities);
        AE_ResetSelectInstElem(quantities);
        AE_SetSelection(quantities, nullptr);
        AE_SetUserGroupObject(quantities, nullptr);
        if (AE_SelectInstElemByRef(quantities, measurement))
            listed = AE_ListInstElems(quantities);
        AE_SelectInstElemByRef(quantities, nullptr);
        AE_RestoreSelect(quantities, saved);
    }
    releaseRef(quantities);
    releaseRef(environment);
    releaseRef(measurement);
    return listed;
}

}  // namespace

extern "C" IVREL_API ivbool SM_Link(SubMat *submatrix) noexcept
{
    IVREL_CHECK_OBJ(submatrix, OBJ_SUBMAT, "Submatrix", "SM", FALSE);
    // A call that arrives while this submatrix is being linked returns at once. The bit is cleared
    // on each way out below; if it stayed set, the submatrix could not be linked again.
    if (submatrix->state & ivrel::sm::kLinking)
        return TRUE;
    submatrix->state |= ivrel::sm::kLinking;
    if (!submatrix->columns) {
        submatrix->state &= ~ivrel::sm::kLinking;
        return TRUE;
    }
    ObjectList *quantities = measurement_quantities(submatrix);
    bool result = true;
    {
        // The columns' collection stays held while its list is made and worked through. The braces
        // end the hold before the quantities are deleted and the bit is cleared.
        ivrel::HeldCollection held(submatrix->columns);
        ObjectList *columns = SM_ListColumns(submatrix, "*");
        result = columns != nullptr;  // after its report
        const int32_t count = ObjectListGetCount(columns);
        // Each quantity goes to the columns of its name still unmatched, in
        // the order of the quantities.
        for (int32_t q = 0; q < ObjectListGetCount(quantities); ++q) {
            auto *quantity = static_cast<InstElem *>(quantities->objects[q]);
            const char *name = quantity ? IE_GetName(quantity) : nullptr;
            for (int32_t c = 0; name && c < count; ++c) {
                auto *column = static_cast<LocalColumn *>(columns->objects[c]);
                if (column && column->name && std::strcmp(column->name, name) == 0) {
                    result = LC_SetMeasurementQty(column, quantity) != FALSE;
                    // A served column is struck from the list, so a second quantity of the same
                    // name cannot replace the first, and the loop below passes it over. With
                    // quantities "U", "U" and one column "U", the first quantity is kept.
                    ObjectListSet(columns, nullptr, c);
                }
            }
        }
        // What is left in the list are columns whose name matched no quantity. They go through the
        // longer search of LC_Link, which can also use ids and the own instance.
        for (int32_t c = 0; c < count; ++c) {
            if (auto *column = static_cast<LocalColumn *>(columns->objects[c]))
                result = LC_Link(column) != FALSE;
        }
        ObjectListDelete(columns);
    }
    ObjectListDelete(quantities);
    submatrix->state &= ~ivrel::sm::kLinking;
    if (!result)
        IVREL_EVENT();
    return result ? TRUE : FALSE;
}

namespace {

constexpr int32_t kMeasurementBase = 3;

// Two missing names do not count as equal, so a nameless submatrix is not matched to a nameless
// instance.
bool same_text(const char *a, const char *b) { return a && b && std::strcmp(a, b) == 0; }

// The AoSubmatrix instance of the element that stands for the submatrix,
// with a reference; none when there is none yet.
InstElem *find_submatrix_instance(SubMat *submatrix, ApplElem *element, InstElem *measurement, const char *name)
{
    InstElem *found = nullptr;
    // An element that is not virtual is asked through its selection, a virtual one by walking its
    // pool of instances. In both cases a known unique id decides alone, and the name is not tried
    // if that id finds nothing.
    if (!AE_IsVirtual(element)) {
        if (!is_zero(submatrix->uniqueId))
            return AE_GetInstElemById(element, submatrix->uniqueId);
        // The selection is changed here, and the caller has saved it. A nameless submatrix or one
        // without a measurement skips the search, since neither condition could then tell it from
        // others.
        if (name && measurement && AE_SelectInstElemByName(element, name) &&
            AE_SelectInstElemByRef(element, measurement)) {
            ObjectList *listed = AE_ListInstElems(element);
            if (ObjectListGetCount(listed) > 0 && listed->objects[0]) {
                found = static_cast<InstElem *>(listed->objects[0]);
                increaseRef(found);
                const T_LONGLONG id = IE_GetId(found);
                // The submatrix takes over the id of the instance found, so the next search can go
                // by id and no longer depends on the name.
                SM_SetUniqueId(submatrix, id.low, id.high);
            }
            ObjectListDelete(listed);
        }
        AE_ResetSelectInstElem(element);
        AE_SelectInstElemByRef(element, nullptr);
        return found;
    }
    Collection *pool = ivrel::element_pool(element);
    ObjectList *pooled = pool ? COL_GetObjectList(pool, 0, -1) : nullptr;
    releaseRef(pool);
    // Without a measurement this id is zero. The comparison below then accepts an instance of the
    // same name whose own measurement reference is also zero or not set.
    const T_LONGLONG measurementId = measurement ? IE_GetId(measurement) : T_LONGLONG{0, 0};
    for (int32_t i = 0; !found && i < ObjectListGetCount(pooled); ++i) {
        auto *instance = static_cast<InstElem *>(pooled->objects[i]);
        if (!instance)
            continue;
        if (!is_zero(submatrix->uniqueId)) {
            const T_LONGLONG id = IE_GetId(instance);
            if (id.low == submatrix->uniqueId.low && id.high == submatrix->uniqueId.high)
                found = instance;
            continue;
        }
        if (!same_text(IE_GetName(instance), name))
            continue;
        const T_LONGLONG referred = ivrel::reference_id(instance, kMeasurementBase);
        if (referred.low != measurementId.low || referred.high != measurementId.high)
            continue;
        found = instance;
        T_LONGLONG id = IE_GetId(instance);
        if (is_zero(id)) {
            // The instance found had no id. One is made from the element, the measurement's id and
            // the name, and given to both the instance and the submatrix so that the two agree.
            id = AE_GetVirtualIeId(element, measurementId, name);
            IE_SetId(instance, id);
        }
        SM_SetUniqueId(submatrix, id.low, id.high);
    }
    if (found)
        increaseRef(found);
    ObjectListDelete(pooled);
    return found;
}

// One attribute of a new AoSubmatrix instance, filled by what its base
// attribute, base relation or own name says it holds.
bool add_submatrix_attribute(InstElem *instance, ApplAttr *attribute, SubMat *submatrix, ApplElem *element,
                             InstElem *measurement, const char *name)
{
    InstAttr *value = IA_Create(nullptr, attribute);
    if (!value)
        return false;
    // The base attribute's name comes first, and the base relation is asked only when there is
    // none. The relation is released after the comparisons below, because base may point to its
    // name.
    const char *base = AA_GetBaseAttrName(attribute, TRUE);
    ApplRef *reference = base ? nullptr : AA_GetReference(attribute);
    if (reference)
        base = AR_GetBaseRefName(reference);
    const char *own = AA_GetName(attribute, TRUE);
    if (base && strcasecompare(base, "id") == 0) {
        // Only the type is set for the id. Its value follows when SM_CreateVirtualInstElem calls
        // IE_SetId after all attributes are in place.
        IA_SetDataType(value, DT_LONG);
    } else if (base && strcasecompare(base, "name") == 0) {
        IA_SetDataType(value, DT_STRING);
        char number[32];
        const char *text = name;
        // The name is the given one, else the submatrix's id as text, else its place under the
        // measurement counted from one. Position 0 gives the name "1" and also sets the
        // submatrix's id to 1, so the change outlasts this call.
        if (!text && !is_zero(submatrix->id)) {
            std::snprintf(number, sizeof number, "%ld",
                          static_cast<long>((uint64_t{submatrix->id.high} << 32) | submatrix->id.low));
            text = number;
        } else if (!text && measurement) {
            // Numbered by its place under the measurement; one that is not
            // there has no place to be numbered by and stays nameless.
            const int32_t position = IE_GetSubMatPos(measurement, submatrix);
            if (position >= 0) {
                submatrix->id = T_LONGLONG{static_cast<uint32_t>(position + 1), 0};
                std::snprintf(number, sizeof number, "%ld", static_cast<long>(position + 1));
                text = number;
            }
        }
        if (text)
            IA_SetValue(value, text);
    } else if (base && strcasecompare(base, "number_of_rows") == 0) {
        IA_SetDataType(value, DT_LONG);
        // A maximum of zero stands for "not known yet", and the number is then asked for.
        const int32_t rows =
            submatrix->maxNumberOfPoints ? submatrix->maxNumberOfPoints : SM_GetMaxNumberOfPoints(submatrix);
        set_number(value, rows);
    } else if ((own && strcasecompare(own, "Measurement") == 0) || (base && strcasecompare(base, "measurement") == 0)) {
        IA_SetDataType(value, DT_LONG);
        const T_LONGLONG measurementId = measurement ? IE_GetId(measurement) : T_LONGLONG{0, 0};
        set_number(value, whole(measurementId));
        // In a virtual element the unique id is made here, from the measurement's id and the name.
        // It is made only once: a submatrix that has one keeps it.
        if (AE_IsVirtual(element) && is_zero(submatrix->uniqueId)) {
            const T_LONGLONG id = AE_GetVirtualIeId(element, measurementId, name);
            SM_SetUniqueId(submatrix, id.low, id.high);
        }
    }
    releaseRef(reference);
    const bool added = IE_AddAttribute(instance, value, TRUE) != FALSE;
    releaseRef(value);
    return added;
}

}  // namespace

// Gives the instance that stands for the submatrix, in three steps: the one it already has, one
// found in the element, or a new one filled from the submatrix. The result carries a reference for
// the caller.
extern "C" IVREL_API InstElem *SM_CreateVirtualInstElem(SubMat *submatrix, ApplElem *element) noexcept
{
    IVREL_CHECK_OBJ(submatrix, OBJ_SUBMAT, "Submatrix", "SM", nullptr);
    IVREL_CHECK_OBJ_FMT(element, OBJ_APPLELEM, "Application element", "expected: AE, input: %d", nullptr);
    if (auto *own = static_cast<InstElem *>(submatrix->ownInstance)) {
        if (!IE_IsWaitingForDelete(own)) {
            increaseRef(own);
            return own;
        }
        SM_SetVirtualInstElem(submatrix, nullptr);
    }
    const char *name = submatrix->name ? static_cast<const char *>(GEN_GetValue(submatrix->name)) : nullptr;
    // The extra reference keeps the measurement alive during the search and the filling, which
    // both read it.
    auto *measurement = static_cast<InstElem *>(submatrix->measurement);
    if (measurement)
        increaseRef(measurement);

    SavedSelect *saved = AE_SaveSelect(element);
    AE_SetUserGroupObject(element, nullptr);
    InstElem *instance = find_submatrix_instance(submatrix, element, measurement, name);
    AE_RestoreSelect(element, saved);

    if (!instance) {
        instance = IE_Create(element);
        if (instance) {
            ObjectList *attributes = AE_ListAttributes(element);
            // Attribute problems do not stop the creation.
            for (int32_t i = 0; i < ObjectListGetCount(attributes); ++i) {
                if (auto *attribute = static_cast<ApplAttr *>(attributes->objects[i]))
                    add_submatrix_attribute(instance, attribute, submatrix, element, measurement, name);
            }
            ObjectListDelete(attributes);
            // The id is set after the attributes because filling the measurement attribute may
            // have given the submatrix its unique id. Set earlier, it could still be zero.
            IE_SetId(instance, submatrix->uniqueId);
        }
    }
    releaseRef(measurement);
    if (!instance) {
        IVREL_EVENT();
        return nullptr;
    }
    // Both directions are tied together: the submatrix learns its instance and the instance its
    // source. This is done for found and for new instances, so the next call takes the short way
    // at the top.
    SM_SetVirtualInstElem(submatrix, instance);
    IE_SetSourceObj(instance, submatrix);
    return instance;
}

// ---- the column's own instance, made or found; values taken from it ----------------------------

namespace {

constexpr int32_t kSubmatrixBase = 38;

bool same_id(T_LONGLONG a, T_LONGLONG b) { return a.low == b.low && a.high == b.high; }

// What an attribute of an AoLocalColumn instance stands for: its base
// attribute's name, or for a reference attribute its base relation's.
// Owned by the model.
const char *column_part(ApplAttr *attribute)
{
    // A plain attribute is known by its base attribute and a reference by its base relation. An
    // attribute with neither gives null, which is_part matches to nothing, so such an attribute is
    // added without a value.
    if (const char *base = attribute ? AA_GetBaseAttrName(attribute, TRUE) : nullptr)
        return base;
    ApplRef *reference = attribute ? AA_GetReference(attribute) : nullptr;
    const char *name = reference ? AR_GetBaseRefName(reference) : nullptr;
    releaseRef(reference);
    return name;
}

bool is_part(const char *part, const char *name) { return part && strcasecompare(part, name) == 0; }

// The AoLocalColumn instance of a stored element that stands for the
// column: by id, or by name under the column's submatrix instance (made
// or found in the element's father).  With a reference; none when there is
// not exactly one.
InstElem *find_stored_column_instance(LocalColumn *column, ApplElem *element)
{
    // A column with an id is looked up by that id alone. If the id is not found the name is not
    // tried, and the caller makes a new instance with that id.
    if (!is_zero(column->id))
        return AE_GetInstElemById(element, column->id);
    SubMat *submatrix = LC_GetSubMat(column);
    ApplElem *father = submatrix ? AE_GetFather(element) : nullptr;
    // The submatrix's instance is needed as a condition for the search, so finding a column may
    // create an instance for its submatrix in the father element. It happens before the selection
    // on this element is set up.
    InstElem *submatrixInstance = father ? SM_CreateVirtualInstElem(submatrix, father) : nullptr;
    InstElem *found = nullptr;
    if (column->name && submatrixInstance && AE_SelectInstElemByName(element, column->name) &&
        AE_SelectInstElemByRef(element, submatrixInstance)) {
        ObjectList *listed = AE_ListInstElems(element);
        // Exactly one hit is required. With two columns of the same name under the submatrix
        // neither is taken, as there is no telling which one is meant, and the caller creates a
        // new instance.
        if (ObjectListGetCount(listed) == 1 && listed->objects[0]) {
            found = static_cast<InstElem *>(listed->objects[0]);
            increaseRef(found);
        }
        ObjectListDelete(listed);
    }
    // The conditions are cleared even if the search was skipped or only one of them was accepted.
    // The caller then restores its saved selection on a clean element.
    AE_ResetSelectInstElem(element);
    AE_SelectInstElemByRef(element, nullptr);
    releaseRef(submatrixInstance);
    releaseRef(father);
    releaseRef(submatrix);
    return found;
}

// A new id for the column's instance in the element.
T_LONGLONG new_column_id(ApplElem *element, T_LONGLONG key, const char *name)
{
    // A virtual element makes the id from the key (the id of the submatrix) and the name; any
    // other element hands out its next id.
    if (AE_IsVirtual(element))
        return AE_GetVirtualIeId(element, key, name);
    return AE_LoadNextId(element);
}

// The pooled instance of a virtual element that stands for the column: by
// id, or by its name and its reference to the column's submatrix.  On the
// way the column takes the id of an instance of its name whose submatrix
// is known only as a target of that name.  With a reference; none.
InstElem *find_virtual_column_instance(LocalColumn *column, ApplElem *element)
{
    // The submatrix is fetched only for a search by name. With a known id its unique id and name
    // are not needed.
    SubMat *submatrix = is_zero(column->id) ? LC_GetSubMat(column) : nullptr;
    const T_LONGLONG uniqueId = submatrix ? SM_GetUniqueId(submatrix) : T_LONGLONG{0, 0};
    const char *submatrixName =
        submatrix && submatrix->name ? static_cast<const char *>(GEN_GetValue(submatrix->name)) : nullptr;
    Collection *pool = ivrel::element_pool(element);
    ObjectList *pooled = pool ? COL_GetObjectList(pool, 0, -1) : nullptr;
    releaseRef(pool);
    InstElem *found = nullptr;
    // An id taken on the way does not turn the walk into a search by id.
    const bool byId = !is_zero(column->id);
    for (int32_t i = 0; !found && i < ObjectListGetCount(pooled); ++i) {
        auto *instance = static_cast<InstElem *>(pooled->objects[i]);
        if (!instance)
            continue;
        if (byId) {
            if (same_id(IE_GetId(instance), column->id))
                found = instance;
            continue;
        }
        const char *name = IE_GetName(instance);
        if (!column->name || !name || std::strcmp(name, column->name) != 0)
            continue;
        InstAttr *reference = IE_GetAttrByRefToElemByBeId(instance, kSubmatrixBase);
        if (!reference)
            continue;
        const T_LONGLONG referred = ivrel::reference_id(instance, kSubmatrixBase);
        // A zero reference is not a match, even if the submatrix has no unique id either;
        // otherwise two unset ids would pass as the same submatrix.
        if (!is_zero(referred) && same_id(referred, uniqueId)) {
            found = instance;
            T_LONGLONG id = IE_GetId(instance);
            if (is_zero(id)) {
                id = new_column_id(element, uniqueId, column->name);
                IE_SetId(instance, id);
            }
            column->id = id;
        } else if (is_zero(referred)) {
            // The instance names its submatrix by a target object only, so the names are compared.
            // On a match the column takes the id, but the instance does not count as found and the
            // walk goes on. If nothing else fits, the caller's new instance receives that id.
            InstElem *target = IA_GetAvailableTargetInstElem(reference);
            const char *targetName = target ? IE_GetName(target) : nullptr;
            if (targetName && submatrixName && std::strcmp(targetName, submatrixName) == 0) {
                const T_LONGLONG id = IE_GetId(instance);
                column->id = is_zero(id) ? new_column_id(element, IE_GetId(target), column->name) : id;
            }
            releaseRef(target);
        }
        releaseRef(reference);
    }
    if (found)
        increaseRef(found);
    ObjectListDelete(pooled);
    releaseRef(submatrix);
    return found;
}

// One attribute of a new AoLocalColumn instance, filled or bound as the
// part it stands for says.
void add_column_attribute(InstElem *instance, ApplAttr *applAttr, LocalColumn *column, ApplElem *element)
{
    InstAttr *value = IA_Create(nullptr, applAttr);
    if (!value)
        return;
    const char *part = column_part(applAttr);
    // The number of raw values gives the length of the value, flag and parameter attributes. A
    // column without a value sequence counts as 0.
    const int32_t rawCount = column->rawValues ? SEQ_GetCount(column->rawValues) : 0;
    if (is_part(part, "id")) {
        IA_SetDataType(value, DT_LONG);
    } else if (is_part(part, "name")) {
        IA_SetDataType(value, DT_STRING);
        IA_SetValue(value, column->name);
    } else if (is_part(part, "independent")) {
        IA_SetDataType(value, DT_SHORT);
        set_number(value, static_cast<int16_t>(column->independent));
    } else if (is_part(part, "global_flag")) {
        IA_SetDataType(value, DT_SHORT);
        // The attribute is bound to the column instead of receiving a copy of the flag. take_part
        // recognises such a binding and does not copy the value back onto its own source.
        IA_SetValueObject(value, column);
    } else if (is_part(part, "sequence_representation")) {
        IA_SetDataType(value, DT_LONG);
        const int32_t representation = LC_GetSequenceRepresentation(column);
        if (GetDebugLevel() > 13)
            IVREL_Debug("Set the implicit Flag/ Sequence representation of %s\n", 0, column->name ? column->name : "");
        set_number(value, representation);
    } else if (is_part(part, "generation_parameters")) {
        IA_SetDataType(value, DS_DOUBLE);
        IA_SetLength(value, rawCount);
        const int32_t representation = LC_GetSequenceRepresentation(column);
        // The raw representations keep parameters of their own too.
        const bool raw = representation == 4 || representation == 5 || (representation >= 8 && representation <= 11);
        if (column->implicit == 1 || raw) {
            IA_SetValueObject(value, column);
            // For a representation that keeps raw values the flag is set to 0 after the binding,
            // which readers such as take_part treat as "no valid value".
            if (ivrel::lc::keeps_raw_values(representation))
                IA_SetFlag(value, 0);
        }
    } else if (is_part(part, "submatrix")) {
        IA_SetDataType(value, DT_LONG);
        SubMat *submatrix = LC_GetSubMat(column);
        const T_LONGLONG uniqueId = submatrix ? SM_GetUniqueId(submatrix) : T_LONGLONG{0, 0};
        releaseRef(submatrix);
        set_number(value, whole(uniqueId));
        // In a virtual element the column's id is made here from the submatrix's unique id and the
        // column's name, unless it has one. LC_CreateVirtualInstElem reads it after the last
        // attribute.
        if (AE_IsVirtual(element) && is_zero(column->id)) {
            column->id = AE_GetVirtualIeId(element, uniqueId, column->name);
        } else if (!is_zero(column->id) && GetDebugLevel() > 0) {
            char text[32];
            std::snprintf(text, sizeof text, "%lld",
                          static_cast<long long>((uint64_t{column->id.high} << 32) | column->id.low));
            IVREL_Debug("LC_CreateVirtualInstElem: lc found with Id = %s\n", 0, text);
        }
    } else if (is_part(part, "measurement_quantity")) {
        IA_SetDataType(value, DT_LONG);
        // For a column not linked yet this starts the whole search of LC_Link. If no quantity is
        // found, the reference is written as 0.
        InstElem *quantity = LC_GetMeasurementQty(column);
        const T_LONGLONG quantityId = quantity ? IE_GetId(quantity) : T_LONGLONG{0, 0};
        releaseRef(quantity);
        set_number(value, whole(quantityId));
    } else if (is_part(part, "values")) {
        // The attribute holds a whole series, so the column's single-value type is turned into the
        // matching sequence type. The values stay in the column, and the attribute is bound to it.
        IA_SetDataType(value, DataTypeToDataTypeSequence(LC_GetDataType(column)));
        IA_SetLength(value, rawCount);
        IA_SetValueObject(value, column);
        if (!is_zero(column->unitId))
            IA_SetUnitId(value, column->unitId);
    } else if (is_part(part, "flags")) {
        // A loadable column gets no made-up flags, because its own may still be in the store. It
        // is bound without them, provided it has raw values.
        const bool loadable = (column->state & ivrel::lc::kLoadable) != 0;
        if (!loadable && !column->flags && rawCount > 0) {
            // Every value is valid until told otherwise.
            column->flags = ShortStreamCreate(rawCount);
            if (column->flags) {
                for (int32_t i = 0; i < rawCount; ++i)
                    column->flags->stream[i] = static_cast<int16_t>(ivrel::lc::kNoFlags);
            } else {
                IVREL_REPORT(AO_NO_MEMORY, "LC_CreateVirtualInstElem");
            }
        }
        if (column->flags) {
            IA_SetLength(value, column->flags->count);
            IA_SetValueObject(value, column);
        } else {
            IA_SetLength(value, rawCount);
            // Reached without a flag stream. A loadable column with values is still bound, so its
            // flags can come through the column; an empty column leaves the attribute unbound with
            // length 0.
            if (loadable && rawCount > 0)
                IA_SetValueObject(value, column);
        }
    }
    IE_AddAttribute(instance, value, TRUE);
    releaseRef(value);
}

}  // namespace

// Works like SM_CreateVirtualInstElem, for a column: its present instance, else one found in the
// element, else a new one built from the column. The instance comes back with a reference for the
// caller, and null is returned only after an event or a failed check of the arguments.
extern "C" IVREL_API InstElem *LC_CreateVirtualInstElem(LocalColumn *column, ApplElem *element) noexcept
{
    LC_CHECK(column, nullptr);
    IVREL_CHECK_OBJ_FMT(element, OBJ_APPLELEM, "Application element", "expected: AE, input: %d", nullptr);
    ivrel::lc_attach(column);
    if (auto *own = static_cast<InstElem *>(column->ownInstance)) {
        if (!IE_IsWaitingForDelete(own)) {
            increaseRef(own);
            return own;
        }
        // An instance waiting for deletion is dropped from the column first, so that the search
        // and the creation below start without it.
        LC_SetVirtualInstElem(column, nullptr);
    }
    // Both searches may change the element's selection, so it is saved around them. Creation needs
    // no selection and starts after the restore.
    SavedSelect *saved = AE_SaveSelect(element);
    InstElem *instance = AE_IsVirtual(element) ? find_virtual_column_instance(column, element)
                                               : find_stored_column_instance(column, element);
    AE_RestoreSelect(element, saved);
    if (!instance) {
        instance = IE_Create(element);
        if (instance) {
            ObjectList *attributes = AE_ListAttributes(element);
            // Attribute problems do not stop the creation.
            for (int32_t i = 0; i < ObjectListGetCount(attributes); ++i) {
                if (auto *attribute = static_cast<ApplAttr *>(attributes->objects[i]))
                    add_column_attribute(instance, attribute, column, element);
            }
            ObjectListDelete(attributes);
            // Set last, because the submatrix attribute may have given the column its id during
            // the loop. For an element that is not virtual and a column without an id, this passes
            // on zero.
            IE_SetId(instance, column->id);
        }
    }
    if (!instance) {
        IVREL_EVENT();
        return nullptr;
    }
    LC_SetVirtualInstElem(column, instance);
    IE_SetSourceObj(instance, column);
    return instance;
}

namespace {

// The value of a one-value attribute as a 16-bit word, 0 without one.
int16_t short_value(InstAttr *attribute)
{
    // A length other than 1 counts as no value, so a series is not read as if its first entry were
    // the flag.
    const void *value = IA_GetLength(attribute) == 1 ? IA_GetValue(attribute) : nullptr;
    if (!value)
        return 0;
    if (IA_GetDataType(attribute) == DT_SHORT)
        return *static_cast<const int16_t *>(value);
    // A value not stored as DT_SHORT is read as a 32-bit word and cut to its low 16 bits: 65537
    // becomes 1.
    return static_cast<int16_t>(*static_cast<const int32_t *>(value));
}

// One attribute of the column's instance given to the column; the
// attribute is then bound unless the part says otherwise.
bool take_part(LocalColumn *column, InstAttr *attribute, const char *part)
{
    LocalColumn *bound = IA_GetLocalColumn(attribute);
    // The reference is given back at once, since from here on bound serves only as an address to
    // compare with the column.
    releaseRef(bound);
    const bool valid = IA_GetFlag(attribute) != 0;
    const int32_t length = IA_GetLength(attribute);
    if (is_part(part, "independent")) {
        // An attribute that is not valid resets the word to 0. This part and the next are copied
        // and left unbound, so they are handled before the test for an existing binding.
        LC_SetIndependent(column, valid ? short_value(attribute) : 0);
        return true;
    }
    if (is_part(part, "sequence_representation")) {
        // Zero also stands for an attribute that is not valid, has no value or does not have
        // length 1, so the column's former representation does not survive a cleared attribute.
        int32_t representation = 0;
        if (valid && length == 1) {
            if (const void *value = IA_GetValue(attribute))
                representation = *static_cast<const int32_t *>(value);
        }
        return LC_SetSequenceRepresentation(column, representation) != FALSE;
    }
    // The attribute already reads from this column. Taking its value would hand the column its own
    // data, so there is nothing to do.
    if (bound == column)
        return true;
    const void *value = valid && length >= 1 ? IA_GetValue(attribute) : nullptr;
    bool taken = true;
    if (is_part(part, "values")) {
        const DataType element = DataTypeSequenceToDataType(IA_GetDataType(attribute));
        // A column without a type takes that of the attribute. One that has a type keeps it, even
        // if the values written are of another.
        if (column->dataType == 0)
            column->dataType = element;
        // The values keep the type they were written in.
        const ValueStruct values{element, length, const_cast<void *>(value)};
        // Without a valid value the column's values are cleared by passing null, so emptying the
        // attribute empties the column too.
        taken = LC_SetValueStruct(column, value ? &values : nullptr) != FALSE;
    } else if (is_part(part, "global_flag")) {
        // A flag that is not valid becomes 0xFFFF, all 16 bits set.
        taken = LC_SetGlobalFlag(column, valid ? static_cast<uint16_t>(short_value(attribute)) : 0xFFFF) != FALSE;
    } else if (is_part(part, "flags")) {
        if (value) {
            const ShortStream flags{length, static_cast<int16_t *>(const_cast<void *>(value))};
            taken = LC_SetFlags(column, &flags) != FALSE;
        } else {
            taken = LC_SetFlags(column, nullptr) != FALSE;
            // Flags that are not valid are removed from the column and the attribute stays
            // unbound. If it is valid but empty, the flags are removed as well and the binding
            // below still follows.
            if (!valid)
                return taken;
        }
    } else if (is_part(part, "generation_parameters")) {
        if (value)
            taken = LC_SetParaValue(column, length, static_cast<const double *>(value)) != FALSE;
        else
            taken = LC_SetParaValueStruct(column, nullptr) != FALSE;
    } else {
        return true;
    }
    // The binding comes after the column has accepted the data. Until then the attribute holds its
    // own value, which value points to; after a failure it stays unbound.
    return taken && IA_SetValueObject(attribute, column) != FALSE;
}

}  // namespace

// Carries what was written into the instance back to the column, the opposite way of
// add_column_attribute. It stops at the first failure, and parts taken before that stay in the
// column, so FALSE can leave it partly updated.
extern "C" IVREL_API ivbool LC_UpdateValuesFromInstElem(LocalColumn *column, InstElem *instance) noexcept
{
    LC_CHECK(column, FALSE);
    IVREL_CHECK_OBJ_FMT(instance, OBJ_INSTELEM, "Instance element", "expected: IE, input: %d", FALSE);
    const int32_t baseId = IE_GetBeId(instance);
    if (baseId != kLocalColumnBase) {
        char text[64];
        std::snprintf(text, sizeof text, "expected %d got %d", static_cast<int>(kLocalColumnBase),
                      static_cast<int>(baseId));
        IVREL_REPORT(AO_INVALID_BASETYPE, text);
        return FALSE;
    }
    ivrel::lc_attach(column);
    bool ok = true;
    // A column not loaded yet is loaded before it is changed. A new instance skips this, and a
    // failed load ends the update before any part is taken.
    if (!(column->state & kLoaded) && !IE_IsNew(instance))
        ok = LC_Load(column) != FALSE;
    ObjectList *attributes = ok ? IE_ListAttributes(instance) : nullptr;
    // A list that could not be made is no instance without attributes.
    if (ok && !attributes && COL_GetCount(ivrel::instance_attributes(instance)) > 0)
        ok = false;
    // The parts in their fixed order, whatever the element's order.
    static constexpr const char *kParts[] = {
        "values", "global_flag", "flags", "generation_parameters", "independent", "sequence_representation"};
    // The outer loop runs over the parts and the inner one over the attributes. If the element
    // lists "flags" before "values", the values are still taken first. An attribute without a base
    // attribute name, such as a reference, matches no part here.
    for (const char *wanted : kParts) {
        for (int32_t i = 0; ok && i < ObjectListGetCount(attributes); ++i) {
            auto *attribute = static_cast<InstAttr *>(attributes->objects[i]);
            ApplAttr *applAttr = attribute ? IA_GetApplAttr(attribute) : nullptr;
            const char *part = applAttr ? AA_GetBaseAttrName(applAttr, TRUE) : nullptr;
            if (is_part(part, wanted))
                ok = take_part(column, attribute, part);
            releaseRef(applAttr);
        }
    }
    ObjectListDelete(attributes);
    if (ok) {
        // A new measurement quantity named by the instance.
        InstAttr *reference = IE_GetAttrByRefToElemByBeId(instance, kMeasurementQuantityBase);
        // A reference that is not valid or has no value leaves the column's present quantity
        // alone.
        if (reference && IA_GetFlag(reference) != 0 && IA_GetValue(reference)) {
            const T_LONGLONG named = ivrel::reference_id(instance, kMeasurementQuantityBase);
            // The ids are compared first, so the target instance is fetched only when the instance
            // names another quantity than the column has. Asking for the column's id may link the
            // column.
            if (!same_id(named, LC_GetMeasurementQtyId(column))) {
                InstElem *quantity = IA_GetTargetInstElem(reference);
                ok = LC_SetMeasurementQty(column, quantity) != FALSE;
                releaseRef(quantity);
            }
        }
        releaseRef(reference);
    }
    if (!ok) {
        IVREL_EVENT();
        return FALSE;
    }
    return TRUE;
}
