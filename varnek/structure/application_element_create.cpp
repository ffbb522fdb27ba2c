// ApplicationElement: the check of a new instance's name, the creation of
// instances one at a time or many from columns of values, and the removal
// of an instance with the instances below it.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "internal/application_element.h"
#include "internal/instance_element.h"
#include "internal/instance_values.h"
#include "internal/session.h"
#include "internal/structure.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_appl_elem_tree.h"
#include "ivrel_appl_ref.h"
#include "ivrel_datatypes.h"
#include "ivrel_env.h"
#include "ivrel_env_lookup.h"
#include "ivrel_env_units.h"
#include "ivrel_error.h"
#include "ivrel_generic.h"
#include "ivrel_inst_attr.h"
#include "ivrel_inst_elem.h"
#include "ivrel_instance_loading.h"
#include "ivrel_instance_pool.h"
#include "ivrel_object_list.h"
#include "ivrel_rights_checks.h"
#include "ivrel_selection_state.h"
#include "ivrel_stream.h"
#include "ivrel_string.h"
#include "ivrel_thread.h"
#include "ivrel_user_group.h"
#include "ivrel_value_compare.h"
#include "varnek_instance_element.h"
#include "varnek_name_value.h"
#include "varnek_transaction.h"
#include "varnek_ts_union_seq.h"
#include "varnek_ts_value.h"
#include "objects/held.h"

namespace {

using varnek::ApplicationElements;
using varnek::traced;

// Rights asked of a user group. Creating instances needs kInsert on the element, and creating them
// from columns needs kUpdate on the attribute of each record as well. Removal needs kUpdate on the
// element and kDelete on each instance that is to go.
inline constexpr uint32_t kUpdate = 2;
inline constexpr uint32_t kInsert = 4;
inline constexpr uint32_t kDelete = 8;
// Base element ids, compared with what AE_GetBeId returns. The removal code treats elements of
// these two bases differently from the rest.
inline constexpr int32_t kMeasurement = 3;
inline constexpr int32_t kSubmatrix = 38;
// The relationship by which collect_children asks a child element for its references to a father.
inline constexpr int32_t kFather = 0;
// A bit of AE_GetDriverSelection. Where it is set for a measurement or submatrix element, the
// removal does not collect the instances below, because the storage removes them itself.
inline constexpr uint32_t kStorageRemovesChildren = 0x400;

using ivrel::Held;

// Owns a kernel list and deletes it at the end of the scope, so that the early returns of the
// removal code need no cleanup of their own. Copying is ruled out because two holders would delete
// the same list twice.
struct ListHeld {
    ObjectList *list = nullptr;
    explicit ListHeld(ObjectList *l) : list(l) {}
    ~ListHeld() { ObjectListDelete(list); }
    ListHeld(const ListHeld &) = delete;
    ListHeld &operator=(const ListHeld &) = delete;
};

// Holds the user group that varnek::rights_group writes into `group` by reference. If the call
// succeeds and the group is still null, the callers skip the rights checks, so a null group means
// no restriction and not a refusal.
struct GroupHeld {
    UserGroup *group = nullptr;
    ~GroupHeld()
    {
        if (group)
            UG_Delete(group);
    }
};

AoSession *session_of(ApplicationElement *element) noexcept
{
    // An element without a structure has no session. The callers report that as AO_NO_OBJECT
    // together with a missing kernel element.
    return element->structure ? element->structure->session : nullptr;
}

const char *name_of(ApplElem *element) noexcept
{
    // Gives an empty string instead of null, so that the result can go straight into a %s format.
    const char *name = element ? AE_GetName(element, TRUE) : nullptr;
    return name ? name : "";
}

// The instances of the element whose name is exactly `name`, found through
// a name selection of the equal condition (the name taken literally, so
// that wildcard characters match only themselves); the selection state of
// the element is left as it was.  False after AO_EVENT when the search
// could not be made.
bool name_taken(ApplElem *kernel, const char *name, bool &taken) noexcept
{
    taken = false;
    // A null result alone does not stop the search; it counts as a failure only when the last
    // error is AO_NO_MEMORY. Otherwise the search goes on, and the restore below is called with
    // the null state.
    SavedSelect *saved = AE_SaveSelect(kernel);
    ObjectList *listed = nullptr;
    bool searched = false;
    // Whatever selection, reference or user group the caller had set is cleared before the name
    // condition is added. A condition left over would narrow the listing and could hide an
    // instance that already has the name.
    if ((saved || ERR_GetLast() != AO_NO_MEMORY) && AE_ResetSelectInstElem(kernel) &&
        AE_SetSelection(kernel, nullptr) && AE_SelectInstElemByRef(kernel, nullptr) &&
        AE_SetUserGroupObject(kernel, nullptr) && AE_SelectInstElemByNameNoWildCard(kernel, name)) {
        // Only this listing's own outcome decides: a report pending from
        // before would make an empty listing look failed.
        ERR_Reset();
        listed = AE_ListInstElems(kernel);
        // A null list is still a successful search when the error says there are no instances, or
        // when no error was raised. The name is then free: `taken` stays false and the function
        // returns true.
        searched = listed || ERR_GetLast() == AO_NO_INSTELEM || !ERR_isError(ERR_GetLast());
    }
    // Runs on every path, also when one of the selection steps failed halfway, since the steps
    // before it have already changed the element's selection.
    AE_RestoreSelect(kernel, saved);
    // Only an instance of exactly that name counts (the listing may hold
    // more than the selection named, as a load the driver filtered does).
    for (int32_t i = 0; listed && !taken && i < listed->count; ++i) {
        // Instances without a name are passed over. The comparison is exact and case-sensitive,
        // and the loop ends at the first match.
        const char *other = listed->objects[i] ? IE_GetName(static_cast<InstElem *>(listed->objects[i])) : nullptr;
        taken = other && std::strcmp(other, name) == 0;
    }
    ObjectListDelete(listed);
    if (!searched)
        VARNEK_EVENT();
    return searched;
}

// The name check of many new names at once: the names the element's
// instances hold are listed once, so that each new name costs a lookup
// rather than a search of the element; the reports are the single check's.
struct NameBatch {
    // The longest name allowed, in bytes; 0 or less means no limit.
    int32_t length = 0;
    // Whether the name attribute demands unique names. If it does not, `names` stays empty and is
    // not consulted.
    bool unique = false;
    // The names held by the element's instances, joined by each name of the batch that has passed
    // so far.
    std::unordered_set<std::string> names;
};

bool prepare_names(ApplElem *kernel, NameBatch &batch) noexcept
{
    // The attribute is looked up by its base name "name", since the application model may call it
    // something else.
    Held<ApplAttr> attribute(AE_GetApplAttrByBaseAttrName(kernel, "name", 1));
    if (!attribute.object) {
        VARNEK_EVENT();
        return false;
    }
    batch.length = AA_GetLength(attribute.object);
    batch.unique = AA_IsUnique(attribute.object) != FALSE;
    // Without the demand for unique names the listing, which reads the names of the whole element,
    // is saved.
    if (!batch.unique)
        return true;
    SavedSelect *saved = AE_SaveSelect(kernel);
    ObjectList *listed = nullptr;
    bool searched = false;
    // Clears the same conditions as name_taken but adds no name condition, so that the listing
    // covers the element as a whole. It has to run before the batch makes its first instance, or
    // the new names would be found as duplicates of themselves.
    if ((saved || ERR_GetLast() != AO_NO_MEMORY) && AE_ResetSelectInstElem(kernel) &&
        AE_SetSelection(kernel, nullptr) && AE_SelectInstElemByRef(kernel, nullptr) &&
        AE_SetUserGroupObject(kernel, nullptr)) {
        ERR_Reset();
        listed = AE_ListInstElems(kernel);
        searched = listed || ERR_GetLast() == AO_NO_INSTELEM || !ERR_isError(ERR_GetLast());
    }
    AE_RestoreSelect(kernel, saved);
    // The insertions allocate and may throw. The function is noexcept, so an exception that got
    // out would end the program; it becomes AO_NO_MEMORY and a false result instead.
    try {
        for (int32_t i = 0; listed && i < listed->count; ++i) {
            const char *name = listed->objects[i] ? IE_GetName(static_cast<InstElem *>(listed->objects[i])) : nullptr;
            if (name)
                batch.names.insert(name);
        }
    } catch (...) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        // A set filled only in part could let a duplicate through, so the whole preparation counts
        // as failed.
        searched = false;
    }
    ObjectListDelete(listed);
    if (!searched)
        VARNEK_EVENT();
    return searched;
}

// The single check's verdict for one more name of the batch; a name that
// passes is taken for the rest of the batch.
bool check_batch_name(ApplElem *kernel, NameBatch &batch, const char *name) noexcept
{
    // A name of exactly the allowed length passes: with a length of 50, 50 bytes are accepted and
    // 51 refused. The count is in bytes, so a character stored in several bytes uses up several.
    if (batch.length > 0 && std::strlen(name) > static_cast<size_t>(batch.length)) {
        char text[800];
        std::snprintf(text, sizeof text, "Length of instance name <%s> of element %s is to big for %ld\n", name,
                      name_of(kernel), static_cast<long>(batch.length));
        VARNEK_REPORT(AO_INVALID_LENGTH, text);
        return false;
    }
    if (!batch.unique)
        return true;
    try {
        // The insertion is test and entry in one: `second` is false when the name was there
        // already, whether from an older instance or from an earlier row. For the rows "A", "B",
        // "A" in an empty element the third is refused.
        if (!batch.names.insert(name).second) {
            char text[800];
            std::snprintf(text, sizeof text, "%s of element %s\n", name, name_of(kernel));
            VARNEK_REPORT(AO_DUPLICATE_NAME, text);
            return false;
        }
    } catch (...) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return false;
    }
    return true;
}

// ---- many instances ----------------------------------------------------------------

bool check_records(ApplElem *kernel, NameValueSeqUnitStream *attributes) noexcept
{
    // Checks each record before anything is created and stops at the first bad one. The later
    // steps of ApplicationElement_CreateInstances read `name`, `value` and `value->u` without
    // testing them again, so a test dropped here would lead to a null access there.
    for (int32_t i = 0; attributes && i < attributes->count; ++i) {
        // A missing stream array is treated like a missing record and reported for the index at
        // hand.
        auto *record = attributes->stream ? static_cast<NameValueSeqUnit *>(attributes->stream[i]) : nullptr;
        char text[64];
        if (!record || getObjType(record) != OBJ_NAMEVALUESEQUNIT || !record->name) {
            std::snprintf(text, sizeof text, "No name at index %d", static_cast<int>(i));
            VARNEK_REPORT(AO_BAD_PARAMETER, text);
            return false;
        }
        // The record must name an attribute of this element by its application name.
        Held<ApplAttr> attribute(AE_GetApplAttrByName(kernel, record->name, 0));
        if (!attribute.object)
            return false;
        if (!record->value) {
            std::snprintf(text, sizeof text, "No value at index %d", static_cast<int>(i));
            VARNEK_REPORT(AO_BAD_PARAMETER, text);
            return false;
        }
        if (!record->value->u) {
            std::snprintf(text, sizeof text, "No union for value at index %d", static_cast<int>(i));
            VARNEK_REPORT(AO_BAD_PARAMETER, text);
            return false;
        }
    }
    return true;
}

// The unit id of a record: 0 without a unit name; the named unit of the
// attribute's dimension (any unit of that name for an attribute without
// unit).  A name that names no unit: false after the kernel's report.
bool unit_id_of(ApplElem *kernel, const NameValueSeqUnit *record, T_LONGLONG &unit) noexcept
{
    // The zero id stays in place when the record gives no unit name, and it is passed on as such
    // when the values are set.
    unit = T_LONGLONG{0, 0};
    if (!record->unit || !record->unit[0])
        return true;
    Held<Environment> environment(AE_GetEnvironment(kernel));
    if (!environment.object) {
        VARNEK_REPORT(AO_NO_ENVIRONMENT, nullptr);
        return false;
    }
    Held<ApplAttr> attribute(AE_GetApplAttrByName(kernel, record->name, 0));
    // An id other than zero means that the attribute has a unit of its own, and the record's unit
    // name is then looked up relative to that unit.
    const T_LONGLONG own = attribute.object ? AA_GetUnitId(attribute.object) : T_LONGLONG{0, 0};
    if (own.low || own.high)
        unit = ENV_GetAltUnitId(environment.object, own, record->unit);
    else
        unit = ENV_GetUnitId(environment.object, record->unit);
    // The 64-bit id comes in two halves, so the top bit of `high` marks a negative id. Negative
    // and zero results both mean that no unit was found.
    if ((unit.high & 0x80000000u) || (!unit.low && !unit.high)) {
        // An error the kernel has already raised is kept; AO_NOT_FOUND is reported only when there
        // is none.
        if (!ERR_isError(ERR_GetLast())) {
            char text[600];
            std::snprintf(text, sizeof text, "Unit %s", record->unit);
            VARNEK_REPORT(AO_NOT_FOUND, text);
        }
        return false;
    }
    return true;
}

// Sets value i of one record on the new instance.
bool set_column_value(InstElem *instance, const NameValueSeqUnit *record, int32_t i, int32_t n, T_LONGLONG unit,
                      UserGroup *group) noexcept
{
    TS_UnionSeq *seq = record->value->u;
    Held<InstAttr> attribute(IE_GetInstAttrByName(instance, record->name, 0));
    if (!attribute.object)
        return false;
    // With an index list the record describes a sequence attribute: the values of all rows lie one
    // after another in a single array, and the list holds the position where each row starts.
    const LongStream *index = TS_UnionSeq_GetIndexList(seq);
    // The column's datatype is that of a single value. For an indexed column it is turned into the
    // matching sequence type first, as that is what the attribute must have.
    const auto type =
        static_cast<DataType>(index ? DataTypeToDataTypeSequence(static_cast<DataType>(seq->dataType)) : seq->dataType);
    const DataType own = IA_GetDataType(attribute.object);
    // An attribute whose datatype is still open takes that of the column. Otherwise the two must
    // be the same; nothing is converted here.
    if (own == DT_UNKNOWN) {
        if (!IA_SetDataType(attribute.object, type))
            return false;
    } else if (own != type) {
        char text[600];
        std::snprintf(text, sizeof text,
                      "Datatype of value for attribute %s, attribute datatype = %s value datatype = %s", record->name,
                      DataTypeToName(own), DataTypeToName(static_cast<DataType>(seq->dataType)));
        VARNEK_REPORT(AOP_DT_MISMATCH, text);
        return false;
    }
    if (index) {
        if (i >= index->count || !index->stream) {
            char text[64];
            std::snprintf(text, sizeof text, "index = %d, length = %d", static_cast<int>(i),
                          static_cast<int>(index->count));
            VARNEK_REPORT(AO_OUT_OF_RANGE, text);
            return false;
        }
        const int32_t start = index->stream[i];
        // A row ends where the next one starts, and the last row ends with the array. For three
        // rows with the starts 0, 2, 2 and five values, row 0 has values 0 and 1, row 1 is empty,
        // and row 2 has values 2 to 4.
        const int32_t end = i + 1 < n && i + 1 < index->count ? index->stream[i + 1] : TS_UnionSeq_GetLength(seq);
        // The starts must not be negative, must not decrease and must stay within the array. Equal
        // starts are allowed and give an empty row.
        if (start < 0 || end < start || end > TS_UnionSeq_GetLength(seq)) {
            char text[64];
            std::snprintf(text, sizeof text, "index = %d, length = %d", static_cast<int>(start),
                          static_cast<int>(TS_UnionSeq_GetLength(seq)));
            VARNEK_REPORT(AO_OUT_OF_RANGE, text);
            return false;
        }
        // The length of this row's sequence, which differs from instance to instance, is set
        // before the value itself.
        if (!IA_SetLength(attribute.object, end - start))
            return false;
    } else if (i >= TS_UnionSeq_GetLength(seq)) {
        char text[64];
        // Reached when a column without index list has fewer values than there are names. A longer
        // column is accepted and its surplus values are not read.
        std::snprintf(text, sizeof text, "index = %d, length = %d", static_cast<int>(i),
                      static_cast<int>(TS_UnionSeq_GetLength(seq)));
        VARNEK_REPORT(AO_OUT_OF_RANGE, text);
        return false;
    }
    // The flags are optional, and the list may also be shorter than the column; a row without an
    // entry gets 15.
    const ShortStream *flags = record->value->flags;
    const uint16_t flag =
        flags && flags->stream && i < flags->count ? static_cast<uint16_t>(flags->stream[i]) : uint16_t{15};
    void *value = TS_UnionSeq_GetArrayElement(seq, i);
    // A row without a value fails the call, and with it the creation of the whole batch.
    if (!value)
        return false;
    // The result is kept in a variable so that the value can be freed below whether or not it
    // could be set.
    const bool set = IA_SetValueInUnitCheckFlag(attribute.object, value, unit, flag, group) &&
                     IA_SetModified(attribute.object, TRUE);
    // In this one case the element handed out is an allocation of its own that belongs to the
    // caller. In the other cases it must not be freed here.
    if (seq->dataType == DT_BYTESTR && !index)
        std::free(value);
    return set;
}

// Takes the kernel instances made by a failed creation out of the pool
// again, so that nothing of it is left.
void take_back(ApplElem *kernel, std::vector<InstElem *> &made) noexcept
{
    for (InstElem *instance : made) {
        // First out of the element, then the reference that AE_NewInstElem gave is released.
        // Releasing first could leave the removal with an instance that is already gone.
        AE_RemoveInstElem(kernel, instance);
        releaseRef(instance);
    }
    // The pointers are no longer backed by a reference, so none may stay in the vector.
    made.clear();
}

// The objects of a failed creation leave their element's pool and go.
void drop_objects(ObjectList *objects) noexcept
{
    // A null list is accepted, and null entries are skipped: when an object could not be made, its
    // entry in the list is null.
    for (int32_t i = 0; objects && i < objects->count; ++i)
        if (objects->objects[i])
            InstanceElement_Destroy(static_cast<InstanceElement *>(objects->objects[i]));
    ObjectListDelete(objects);
}

// ---- removal -----------------------------------------------------------------------

struct Removal {
    std::vector<std::pair<ApplElem *, InstElem *>> order;  // each with a reference, children first
    // Element and id of each instance already dealt with. An instance reached by two ways is
    // collected once, and a chain of fathers that leads back to itself comes to an end.
    std::set<std::pair<ApplElem *, uint64_t>> taken;
    bool ok = true;

    ~Removal()
    {
        // Gives back the two references that collect takes for each entry, whether the removal
        // went through or not.
        for (auto &entry : order) {
            releaseRef(entry.first);
            releaseRef(entry.second);
        }
    }
};

uint64_t whole_id(InstElem *instance) noexcept
{
    const T_LONGLONG id = IE_GetId(instance);
    // Joins the two halves into one number that can serve as a key: high 1 and low 2 give
    // 4294967298.
    return (static_cast<uint64_t>(id.high) << 32) | id.low;
}

// Declared ahead because collect and collect_children call each other, one level of the tree at a
// time.
bool collect(Removal &removal, ApplElem *element, InstElem *instance, bool recursive) noexcept;

// The children of the instance in the child element: the instances whose
// father reference to the instance's element holds its id.
bool collect_children(Removal &removal, ApplElem *element, InstElem *instance, ApplElem *child) noexcept
{
    const int32_t base = AE_GetBeId(element);
    // True here means that there is nothing to collect, not that the instances were collected:
    // they get no entry in `order` and so are neither checked for rights nor logged one by one.
    if ((base == kMeasurement || base == kSubmatrix) && (AE_GetDriverSelection(element) & kStorageRemovesChildren))
        return true;
    ListHeld fathers(AE_ListApplRefByRelationship(child, kFather));
    // Looks for the child's father reference that points at exactly this element, as a child
    // element may have fathers of several elements. The name of its attribute is then used for the
    // selection.
    const char *attrName = nullptr;
    for (int32_t i = 0; !attrName && fathers.list && i < fathers.list->count; ++i) {
        auto *ref = static_cast<ApplRef *>(fathers.list->objects[i]);
        Held<ApplElem> target(ref ? AR_GetTargetApplElem(ref) : nullptr);
        if (target.object == element) {
            Held<ApplAttr> attribute(AR_GetApplAttr(ref));
            attrName = attribute.object ? AA_GetName(attribute.object, TRUE) : nullptr;
        }
    }
    // Without a father reference to this element no instance can lie below the given one, which is
    // a success with nothing collected.
    if (!attrName)
        return true;
    // The id is wrapped together with the datatype of the id attribute, the form in which the
    // selection takes its comparison value.
    Held<InstAttr> idAttr(IE_GetAttrByBaseAttrName(instance, "id", 1));
    Generic *id =
        idAttr.object ? GEN_Create(IA_GetDataType(idAttr.object), IA_GetValue(idAttr.object), nullptr) : nullptr;
    if (!id) {
        VARNEK_EVENT();
        return false;
    }
    SavedSelect *saved = AE_SaveSelect(child);
    ObjectList *listed = nullptr;
    bool searched = false;
    // The caller's own selection and user group are cleared, or children outside of them would be
    // missed and stay behind without their father. Only the equal condition on the father
    // attribute then applies.
    if ((saved || ERR_GetLast() != AO_NO_MEMORY) && AE_ResetSelectInstElem(child) && AE_SetSelection(child, nullptr) &&
        AE_SelectInstElemByRef(child, nullptr) && AE_SetUserGroupObject(child, nullptr) &&
        AE_SelectInstElem(child, attrName, SELCOND_EQ, id)) {
        // Only this listing's own outcome decides: a report pending from
        // before would make an empty listing look failed.
        ERR_Reset();
        listed = AE_ListInstElems(child);
        searched = listed || ERR_GetLast() == AO_NO_INSTELEM || !ERR_isError(ERR_GetLast());
    }
    releaseRef(id);
    AE_RestoreSelect(child, saved);
    // Takes over the list before the first return below, so that it is deleted on each way out.
    ListHeld children(listed);
    if (!searched) {
        VARNEK_EVENT();
        return false;
    }
    bool ok = true;
    for (int32_t i = 0; children.list && i < children.list->count; ++i) {
        auto *found = static_cast<InstElem *>(children.list->objects[i]);
        if (!found)
            continue;
        try {
            // The instance is entered before its own children are visited. Entered afterwards, a
            // loop in the data would recurse without end.
            if (!removal.taken.insert({child, whole_id(found)}).second)
                continue;
        } catch (...) {
            VARNEK_REPORT(AO_NO_MEMORY, nullptr);
            return false;
        }
        if (traced(10)) {
            char *text = IE_GetIdString(found, FALSE);
            IVREL_Debug("RemoveChildren instance %s with id %s\n", 0, name_of(child), text ? text : "");
            std::free(text);
        }
        // Below the first instance the descent is always recursive. After a failure the remaining
        // children are still visited, but the false result keeps the caller from removing
        // anything.
        if (!collect(removal, child, found, true))
            ok = false;
    }
    return ok;
}

// Collects the instance and, with the flag, the instances below it, the
// children before their father.
bool collect(Removal &removal, ApplElem *element, InstElem *instance, bool recursive) noexcept
{
    bool ok = true;
    // Without the flag the children are not even looked up: only the instance itself is collected,
    // and nothing is refused because instances lie below it.
    if (recursive) {
        ListHeld children(AE_ListChildren(element));
        const int32_t base = AE_GetBeId(element);
        auto child_at = [&](int32_t i) {
            return children.list ? static_cast<ApplElem *>(children.list->objects[i]) : nullptr;
        };
        const int32_t count = children.list ? children.list->count : 0;
        if (base == kMeasurement) {
            // The submatrices first, their local columns not visited.
            int32_t first = -1;
            for (int32_t i = 0; first < 0 && i < count; ++i)
                if (child_at(i) && AE_GetBeId(child_at(i)) == kSubmatrix)
                    first = i;
            // Only the first child element with the submatrix base is used here; the loop after it
            // leaves out the elements of that base.
            if (first >= 0)
                ok = collect_children(removal, element, instance, child_at(first));
            for (int32_t i = 0; ok && i < count; ++i)
                if (child_at(i) && AE_GetBeId(child_at(i)) != kSubmatrix)
                    ok = collect_children(removal, element, instance, child_at(i));
        } else {
            // A submatrix's local columns too, unless the storage removes
            // them itself: a store that does not would keep their rows,
            // pointing at a submatrix it no longer has.
            for (int32_t i = 0; ok && i < count; ++i)
                if (child_at(i))
                    ok = collect_children(removal, element, instance, child_at(i));
        }
    }
    // The instance is not added when its children could not be collected completely. Entries made
    // below it stay in `order`, so a caller may act on the list only after a true result.
    if (!ok)
        return false;
    try {
        // Added after the descent, which puts children before their father: for a measurement with
        // one submatrix the submatrix comes first.
        removal.order.push_back({element, instance});
    } catch (...) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return false;
    }
    // The references are taken only once the entry exists. If push_back throws, none has been
    // taken, and the destructor releases exactly what was counted. They keep the instance alive
    // after the list it came from is deleted.
    increaseRef(element);
    increaseRef(instance);
    return true;
}

}  // namespace

extern "C" {

VARNEK_API ivbool ApplicationElement_CheckInstanceName(ApplicationElement *element, const char *name) noexcept
{
    VARNEK_CHECK_UNFRAMED(ApplicationElements, element, FALSE);
    ApplElem *kernel = element->element;
    if (!kernel || !name) {
        VARNEK_REPORT(AO_BAD_PARAMETER, "No name defined at ApplicationElement_CheckInstanceName");
        return FALSE;
    }
    // The limit and the demand for uniqueness are read from the name attribute on each call. An
    // empty name is not refused for being empty.
    Held<ApplAttr> attribute(AE_GetApplAttrByBaseAttrName(kernel, "name", 1));
    if (!attribute.object) {
        VARNEK_EVENT();
        return FALSE;
    }
    const int32_t length = AA_GetLength(attribute.object);
    if (length > 0 && std::strlen(name) > static_cast<size_t>(length)) {
        char text[800];
        std::snprintf(text, sizeof text, "Length of instance name <%s> of element %s is to big for %ld\n", name,
                      name_of(kernel), static_cast<long>(length));
        VARNEK_REPORT(AO_INVALID_LENGTH, text);
        return FALSE;
    }
    // The search of the element is made only when names must be unique, after the cheaper length
    // check has passed.
    if (AA_IsUnique(attribute.object)) {
        bool taken = false;
        // A search that could not be made refuses the name, since a duplicate cannot be ruled out.
        if (!name_taken(kernel, name, taken))
            return FALSE;
        if (taken) {
            char text[800];
            std::snprintf(text, sizeof text, "%s of element %s\n", name, name_of(kernel));
            VARNEK_REPORT(AO_DUPLICATE_NAME, text);
            return FALSE;
        }
    }
    return TRUE;
}

VARNEK_API InstanceElement *ApplicationElement_CreateInstance(ApplicationElement *element, const char *name) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("ApplicationElement_CreateInstance", varnek::print_as<ApplicationElement_Print>, element);
    VARNEK_CHECK(ApplicationElements, element, nullptr);
    if (traced(5))
        IVREL_Debug("ieName: %s\n", 0, name ? name : "NULL");
    InstanceElement *result = nullptr;
    ApplElem *kernel = element->element;
    AoSession *session = session_of(element);
    if (!name) {
        VARNEK_REPORT(AO_BAD_PARAMETER, "No ieName defined at ApplicationElement_CreateInstance");
    } else if (!kernel || !session) {
        VARNEK_REPORT(AO_NO_OBJECT, "Ivrel application element");
    } else if (AoSession_CheckTransaction(session)) {
        // Matched by the detach at the end of this branch. The steps between them nest instead of
        // returning early, so that the detach is reached whatever fails.
        ApplicationElement_Attach(element);
        GroupHeld group;
        // Rights and name are checked before the kernel instance exists, so a refusal up to here
        // leaves nothing to undo.
        if (varnek::rights_group(session, group.group) &&
            (!group.group || UG_CheckApplElem(group.group, kernel, kInsert)) &&
            ApplicationElement_CheckInstanceName(element, name)) {
            InstElem *instance = AE_NewInstElem(kernel, name);
            if (instance) {
                result = ApplicationElement_GetInstanceByIvrelInstElem(element, instance);
                // The log entry comes last because no step after it can fail; an entry that was
                // written therefore does not have to be taken back.
                if (result && !(ApplicationElement_SetAllNewFlag(element) &&
                                AoSession_LogTransaction(session, instance, nullptr, TRANSACTION_CREATED))) {
                    InstanceElement_Destroy(result);
                    InstanceElement_Delete(result);
                    result = nullptr;
                }
                // Not logged: the new instance would be neither written nor
                // taken back.
                if (!result)
                    AE_RemoveInstElem(kernel, instance);
                // Gives back the reference from AE_NewInstElem on success and failure alike.
                releaseRef(instance);
            }
        }
        ApplicationElement_Detach(element);
    }
    if (!result)
        VARNEK_EVENT();
    varnek::trace_return_object("ApplicationElement_CreateInstance", varnek::print_as<InstanceElement_Print>, result);
    return result;
}

VARNEK_API ObjectList *ApplicationElement_CreateInstances(ApplicationElement *element,
                                                          NameValueSeqUnitStream *attributes) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("ApplicationElement_CreateInstances", varnek::print_as<ApplicationElement_Print>, element);
    VARNEK_CHECK(ApplicationElements, element, nullptr);
    if (traced(5)) {
        IVREL_Debug("attributes:\n", 0);
        NameValueSeqUnitStreamPrint(attributes);
    }
    ObjectList *result = nullptr;
    ApplElem *kernel = element->element;
    AoSession *session = session_of(element);
    if (!kernel || !session) {
        VARNEK_REPORT(AO_NO_OBJECT, "Ivrel application element");
    } else if (!attributes) {
        VARNEK_REPORT(AO_BAD_PARAMETER, "No attributes defined at ApplicationElement_CreateInstances");
    } else if (check_records(kernel, attributes) && AoSession_CheckTransaction(session)) {
        ApplicationElement_Attach(element);
        GroupHeld group;
        bool granted = varnek::rights_group(session, group.group);
        if (granted && group.group) {
            // Under a user group the right to insert is not enough: a single attribute without the
            // right to update refuses the whole call.
            granted = UG_CheckApplElem(group.group, kernel, kInsert);
            for (int32_t i = 0; granted && i < attributes->count; ++i) {
                auto *record = static_cast<NameValueSeqUnit *>(attributes->stream[i]);
                Held<ApplAttr> attribute(AE_GetApplAttrByName(kernel, record->name, 0));
                granted = attribute.object && UG_CheckApplAttr(group.group, attribute.object, kUpdate);
            }
        }
        // The record of the names.
        const NameValueSeqUnit *names = nullptr;
        if (granted) {
            // The names column is found by comparing each record's name with the application name
            // of the element's name attribute. It is required, since it gives both the number of
            // instances and their names.
            Held<ApplAttr> nameAttr(AE_GetApplAttrByBaseAttrName(kernel, "name", 1));
            const char *nameOfName = nameAttr.object ? AA_GetName(nameAttr.object, TRUE) : nullptr;
            for (int32_t i = 0; nameOfName && !names && i < attributes->count; ++i) {
                auto *record = static_cast<NameValueSeqUnit *>(attributes->stream[i]);
                if (std::strcmp(record->name, nameOfName) == 0)
                    names = record;
            }
            if (!names) {
                VARNEK_REPORT(AO_BAD_PARAMETER, "No name attribute in input");
                granted = false;
            }
        }
        // The kernel instances made so far, one reference each, in the order of the rows: made[i]
        // belongs to row i of each column.
        std::vector<InstElem *> made;
        bool ok = granted;
        int32_t n = 0;
        if (ok) {
            TS_UnionSeq *seq = names->value->u;
            n = TS_UnionSeq_GetLength(seq);
            // The datatype matters only when there are names to read; an empty column of any type
            // leads to the empty list below.
            if (n > 0 && seq->dataType != DT_STRING) {
                char text[200];
                std::snprintf(text, sizeof text, "Datatype of the names, expected: DT_STRING, input: %s",
                              DataTypeToName(static_cast<DataType>(seq->dataType)));
                VARNEK_REPORT(AOP_DT_MISMATCH, text);
                ok = false;
            }
            try {
                // With the room reserved, push_back in the loop below does not allocate. It could
                // otherwise throw out of this noexcept function after an instance has been made.
                made.reserve(static_cast<size_t>(n > 0 ? n : 0));
            } catch (...) {
                VARNEK_REPORT(AO_NO_MEMORY, nullptr);
                ok = false;
            }
            NameBatch batch;
            // Has to come before the loop, while the element holds only the older instances. With
            // no rows the element is not listed at all.
            ok = ok && (n == 0 || prepare_names(kernel, batch));
            for (int32_t i = 0; ok && i < n; ++i) {
                const char *name = static_cast<const char *>(TS_UnionSeq_GetArrayElement(seq, i));
                InstElem *instance = nullptr;
                // Evaluated from left to right, so a null name stops before the check and a
                // refused name makes no instance.
                ok = name && check_batch_name(kernel, batch, name) &&
                     (instance = AE_NewInstElem(kernel, name)) != nullptr;
                if (instance)
                    made.push_back(instance);
            }
        }
        for (int32_t r = 0; ok && r < attributes->count; ++r) {
            // The names were already given when the instances were made, so their record is passed
            // over. For the others the unit is looked up once per record and then used for each
            // row.
            auto *record = static_cast<NameValueSeqUnit *>(attributes->stream[r]);
            if (record == names)
                continue;
            T_LONGLONG unit{0, 0};
            ok = unit_id_of(kernel, record, unit);
            for (int32_t i = 0; ok && i < n; ++i)
                ok = set_column_value(made[static_cast<size_t>(i)], record, i, n, unit, group.group);
        }
        if (ok && n == 0) {
            // Nothing to create: an empty list.
            result = static_cast<ObjectList *>(std::calloc(1, sizeof(ObjectList)));
            if (!result)
                VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        } else if (ok) {
            result = ObjectListCreate(n);
            if (!result)
                VARNEK_REPORT(AO_NO_MEMORY, nullptr);
            // The objects and the flag come before the log. Up to that point a failure only has to
            // drop the objects; after it, log entries have to be taken back as well.
            for (int32_t i = 0; result && i < n; ++i) {
                if (!(result->objects[i] = ApplicationElement_GetInstanceByIvrelInstElem(element, made[i]))) {
                    drop_objects(result);
                    result = nullptr;
                }
            }
            if (result && !ApplicationElement_SetAllNewFlag(element)) {
                drop_objects(result);
                result = nullptr;
            }
            for (int32_t i = 0; result && i < n; ++i) {
                if (!AoSession_LogTransaction(session, made[i], nullptr, TRANSACTION_CREATED)) {
                    // The entries made so far are taken out of the log again
                    // with their instances below.
                    for (int32_t j = i; j-- > 0;) {
                        // Runs once for each entry written, deleting the last one each time: if
                        // row 3 fails, the entries of rows 2, 1 and 0 go. This relies on them
                        // being the newest entries of the log.
                        ArrMoveToBottom(session->log);
                        ArrDelete(session->log);
                    }
                    drop_objects(result);
                    result = nullptr;
                }
            }
        }
        // Exactly one of the two branches gives back the references in `made`: on success the
        // instances stay in the element, on failure take_back removes them too.
        if (result) {
            for (InstElem *instance : made)
                releaseRef(instance);
        } else {
            take_back(kernel, made);
        }
        ApplicationElement_Detach(element);
    }
    if (!result)
        VARNEK_EVENT();
    if (traced(4)) {
        IVREL_Debug("Return ApplicationElement_CreateInstances():\n", 0);
        // A count of -1 marks a failed call, as 0 is a valid result for empty columns.
        IVREL_Debug("%d instances\n", 0, result ? static_cast<int>(result->count) : -1);
    }
    return result;
}

VARNEK_API ivbool ApplicationElement_RemoveInstance(ApplicationElement *element, const T_LONGLONG *ieId,
                                                    ivbool recursive) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("ApplicationElement_RemoveInstance", varnek::print_as<ApplicationElement_Print>, element);
    VARNEK_CHECK(ApplicationElements, element, FALSE);
    if (traced(5)) {
        char *text = ieId ? LongLongToString(ieId->low, ieId->high) : nullptr;
        IVREL_Debug("ieId: %s\n", 0, text ? text : "NULL");
        IVREL_Debug("recursive: %d\n", 0, static_cast<int>(recursive));
        std::free(text);
    }
    bool done = false;
    ApplElem *kernel = element->element;
    AoSession *session = session_of(element);
    // Declared at the level of the function because the group is needed again for the rights of
    // each single instance.
    GroupHeld group;
    if (!ieId) {
        VARNEK_REPORT(AO_BAD_PARAMETER, "No ieId defined at ApplicationElement_RemoveInstance");
    } else if (!kernel || !session) {
        VARNEK_REPORT(AO_NO_OBJECT, "Ivrel application element");
    } else if (varnek::rights_group(session, group.group) &&
               (!group.group || UG_CheckApplElem(group.group, kernel, kUpdate)) &&
               AoSession_CheckTransaction(session)) {
        ListHeld all(session->env ? ENV_ListApplElems(session->env) : nullptr);
        // Attached for the whole of the collecting and removing. The detach below is reached for a
        // missing instance too, and after `removal` has gone out of scope and released its
        // references.
        AttachObjectList(all.list);
        Held<InstElem> instance(AE_GetInstElemById(kernel, *ieId));
        if (!instance.object) {
            char *id = LongLongToString(ieId->low, ieId->high);
            char text[600];
            std::snprintf(text, sizeof text, "Instance with id %s of application element %s", id ? id : "?",
                          name_of(kernel));
            std::free(id);
            VARNEK_REPORT(AO_NOT_FOUND, text);
        } else {
            Removal removal;
            bool ok = true;
            try {
                // The starting instance is entered first, so that a chain of children leading back
                // to it does not collect it a second time.
                removal.taken.insert({kernel, whole_id(instance.object)});
                // Instances the transaction removed already are not taken
                // again (a lookup of children may load them afresh).
                for (int32_t i = 0; session->log && i < session->log->count; ++i) {
                    const auto *entry = static_cast<const TransactionLogEntry *>(session->log->items[i]);
                    // Only removals count, and only entries whose `other` is a kernel instance.
                    // That is where the removal below puts the instance when it logs.
                    if (!entry || entry->op != TRANSACTION_REMOVED || !entry->other ||
                        getObjType(entry->other) != OBJ_INSTELEM)
                        continue;
                    auto *removed = static_cast<InstElem *>(entry->other);
                    Held<ApplElem> owner(IE_GetApplElem(removed));
                    if (owner.object)
                        removal.taken.insert({owner.object, whole_id(removed)});
                }
            } catch (...) {
                VARNEK_REPORT(AO_NO_MEMORY, nullptr);
                ok = false;
            }
            // Nothing is removed until the whole list stands, so a failed lookup or a missing
            // right leaves the instances untouched.
            ok = ok && collect(removal, kernel, instance.object, recursive != FALSE);
            // Under a user group every instance to go needs DELETE, checked
            // before any goes.
            for (size_t i = 0; ok && group.group && i < removal.order.size(); ++i)
                ok = UG_CheckInstElem(group.group, removal.order[i].second, kDelete);
            // The elements touched by the removal, each once, however many of their instances go.
            std::vector<ApplElem *> reload;
            // Goes in the order collected, children before fathers, and stops at the first
            // failure. Instances removed before that stay removed and logged, although the call
            // returns FALSE.
            for (size_t i = 0; ok && i < removal.order.size(); ++i) {
                auto [owner, removed] = removal.order[i];
                if (!AE_RemoveInstElem(owner, removed)) {
                    ok = false;
                } else if (!AoSession_LogTransaction(session, nullptr, removed, TRANSACTION_REMOVED)) {
                    // Not logged: put back, as nothing would write or undo it.
                    AE_AddInstElem(owner, removed, TRUE);
                    ok = false;
                }
                try {
                    if (std::find(reload.begin(), reload.end(), owner) == reload.end())
                        reload.push_back(owner);
                } catch (...) {
                    VARNEK_REPORT(AO_NO_MEMORY, nullptr);
                    ok = false;
                }
            }
            // Without the instance cache the elements connected with the
            // removed instances' elements load afresh.
            if (!GetInstanceCache()) {
                // Also done after a removal that stopped halfway, since instances may already be
                // gone. A reload that fails makes the call return FALSE but does not keep the
                // others from loading.
                for (ApplElem *owner : reload) {
                    ListHeld connected(AE_ListConnected(owner));
                    for (int32_t i = 0; connected.list && i < connected.list->count; ++i) {
                        auto *other = static_cast<ApplElem *>(connected.list->objects[i]);
                        if (other && getObjType(other) == OBJ_APPLELEM && !AE_ReLoadInstances(other, FALSE))
                            ok = false;
                    }
                }
            }
            done = ok;
        }
        DetachObjectList(all.list);
    }
    if (!done)
        VARNEK_EVENT();
    varnek::trace_return("ApplicationElement_RemoveInstance", done ? 1 : 0);
    return done ? TRUE : FALSE;
}

}  // extern "C"
