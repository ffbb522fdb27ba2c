// Linking and checking an environment's application model: the targets of
// the references, top-level sub-tests made tests, the enumerations in use,
// the check of inverse relations, missing inverse references and the
// virtual submatrix and local-column elements.
//
// The element and reference records are read here for what has no silent
// accessor: an element's name and base element (the exported getters report
// a missing one), its instance pool and DriverSelection word, and the target
// name or id a reference was given.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "model/application/appl_elem.h"
#include "model/application/appl_ref.h"
#include "model/base/base_model.h"
#include "foundation/errors/boundary.h"
#include "foundation/containers/collection_scope.h"
#include "objects/held.h"
#include "instances/instance_pool_work.h"
#include "objects/object_check.h"
#include "objects/report.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_appl_ref.h"
#include "ivrel_asamc.h"
#include "ivrel_base_elements.h"
#include "ivrel_base_model.h"
#include "ivrel_collection.h"
#include "ivrel_datatypes.h"
#include "ivrel_env.h"
#include "ivrel_env_link.h"
#include "ivrel_env_lookup.h"
#include "ivrel_error.h"
#include "ivrel_inst_attr.h"
#include "ivrel_inst_elem.h"
#include "ivrel_instance_pool.h"
#include "ivrel_object.h"
#include "ivrel_object_list.h"
#include "ivrel_service.h"
#include "ivrel_string.h"
#include "ivrel_thread.h"
#include "ivrel_trace.h"

namespace {

constexpr const char *kMissing = "Environment";
constexpr const char *kWrongE = "Expected: ENV, input: %d";
constexpr const char *kWrong = "expected: ENV, input: %d";

constexpr int32_t kTraceLevel = 10;

bool tracing() { return GetDebugLevel() >= kTraceLevel; }

const char *text_or_empty(const char *text) { return text ? text : ""; }

// The element's name without a report; nullptr when it has none.
const char *name_of(const ApplElem *element) { return element ? element->name : nullptr; }

// The name of the element's base element without a report; nullptr when
// there is none.
const char *base_name_of(const ApplElem *element)
{
    return element && element->baseElem ? BE_GetName(element->baseElem, TRUE) : nullptr;
}

// The folding of the case-blind name compare (strcasecompare): 'A'..'Z' and
// 0xC1..0xDA go 0x20 higher.
std::string folded(const char *text)
{
    std::string result(text);
    for (char &c : result) {
        const auto u = static_cast<unsigned char>(c);
        if ((u >= 0x41 && u <= 0x5A) || (u >= 0xC1 && u <= 0xDA))
            c = static_cast<char>(u + 0x20);
    }
    return result;
}

// Object lists and references given back at the end of a scope.
struct HeldList {
    ObjectList *list;
    explicit HeldList(ObjectList *held) : list(held) {}
    ~HeldList() { ObjectListDelete(list); }
    HeldList(const HeldList &) = delete;
    HeldList &operator=(const HeldList &) = delete;
    int32_t count() const { return ObjectListGetCount(list); }
    void *at(int32_t i) const { return list->objects[i]; }
};

using ivrel::Held;

// The pool attached to the calling thread for the scope.
struct AttachedPool {
    Collection *pool;
    explicit AttachedPool(Collection *attached) : pool(attached) { AttachObject(pool); }
    ~AttachedPool() { DetachObject(pool); }
    AttachedPool(const AttachedPool &) = delete;
    AttachedPool &operator=(const AttachedPool &) = delete;
};

// The lists a pass reads.  A list that cannot be made (memory exhausted,
// reported by the routine that makes it) sets `failed`, so that the pass
// does not take a missing list for an empty one.
ObjectList *pool_elements(Collection *pool, bool &failed)
{
    ObjectList *list = COL_GetObjectList(pool, 0, COL_GetCount(pool) - 1);
    failed = failed || !list;
    return list;
}

ObjectList *attributes_of(ApplElem *element, bool &failed)
{
    ObjectList *list = AE_ListAttributes(element);
    failed = failed || (!list && COL_GetCount(element->attributes) > 0);
    return list;
}

ObjectList *references_of(ApplElem *element, bool &failed)
{
    ObjectList *list = AE_ListReferences(element);
    failed = failed || (!list && COL_GetCount(element->attributes) > 0);
    return list;
}

// After a lookup answered nothing: whether the report it made is an error
// (memory or lists exhausted) rather than the warning of a miss.  An
// element without attribute list refers to nothing.
bool failed_not_missed()
{
    const uint32_t code = ERR_GetLast();
    return ERR_isError(code) && code != AO_NO_ATTROBJ;
}

// ---- the pool index of one linking pass ----------------------------------------

// The positions of the pool by element name (exact), by base-element name
// (folded) and by element id, so that a target is found without a scan of
// the pool.  A name or base name answers the lowest position that bears it,
// as the scan of the pool from its first slot would.
class PoolIndex {
public:
    explicit PoolIndex(const HeldList &elements)
    {
        const int32_t count = elements.count();
        byName_.reserve(static_cast<size_t>(count));
        byId_.reserve(static_cast<size_t>(count));
        for (int32_t i = 0; i < count; ++i) {
            auto *element = static_cast<ApplElem *>(elements.at(i));
            if (!element)
                continue;
            if (const char *name = name_of(element))
                byName_.try_emplace(name, i);
            if (const char *base = base_name_of(element))
                byBase_[folded(base)].push_back(i);  // ascending
            byId_.try_emplace(AE_GetId(element), i);
        }
    }

    // The lowest position whose element's name is the name or whose base
    // element's name is it ignoring case; -1 when none.
    int32_t find(const char *name) const
    {
        int32_t found = -1;
        if (auto it = byName_.find(name); it != byName_.end())
            found = it->second;
        if (auto it = byBase_.find(folded(name)); it != byBase_.end() && !it->second.empty())
            if (found < 0 || it->second.front() < found)
                found = it->second.front();
        return found;
    }

    // The lowest position of an element of that id; -1 when none.
    int32_t find_id(int32_t id) const
    {
        auto it = byId_.find(id);
        return it == byId_.end() ? -1 : it->second;
    }

    // The element at the position took another base element.
    void rebase(int32_t position, const char *oldBase, const char *newBase)
    {
        if (oldBase) {
            std::vector<int32_t> &positions = byBase_[folded(oldBase)];
            auto it = std::lower_bound(positions.begin(), positions.end(), position);
            if (it != positions.end() && *it == position)
                positions.erase(it);
        }
        if (newBase) {
            std::vector<int32_t> &positions = byBase_[folded(newBase)];
            auto it = std::lower_bound(positions.begin(), positions.end(), position);
            if (it == positions.end() || *it != position)
                positions.insert(it, position);
        }
    }

private:
    std::unordered_map<std::string, int32_t> byName_;
    std::unordered_map<std::string, std::vector<int32_t>> byBase_;
    std::unordered_map<int32_t, int32_t> byId_;
};

// ---- linking ---------------------------------------------------------------------

// Elements of base id 2 that refer to no test or sub-test become tests when
// the model has no test.  A lookup that fails for want of memory (rather
// than missing) leaves the element as it is.
void promote_top_level_sub_tests(Environment *environment, const HeldList &elements)
{
    std::vector<ApplElem *> subTests;
    for (int32_t i = 0; i < elements.count(); ++i) {
        auto *element = static_cast<ApplElem *>(elements.at(i));
        const int32_t baseId = element ? AE_GetBeId(element) : -1;
        if (baseId == BE_ID_AoTest)
            return;
        if (baseId == BE_ID_AoSubTest)
            subTests.push_back(element);
    }
    if (subTests.empty())
        return;
    Held<BaseElem> rootBase(ENV_GetBaseElem(environment));
    Held<BaseElem> testBase(rootBase.object ? BE_GetBaseElemById(rootBase, BE_ID_AoTest) : nullptr);
    const auto refers_to = [](ApplElem *element, int32_t baseId, bool &unknown) {
        ApplAttr *attribute = AE_GetApplAttrByRefToElemByBeId(element, baseId);
        if (!attribute) {
            unknown = unknown || failed_not_missed();
            return false;
        }
        releaseRef(attribute);
        return true;
    };
    for (ApplElem *element : subTests) {
        bool unknown = false;
        if (refers_to(element, BE_ID_AoSubTest, unknown) || refers_to(element, BE_ID_AoTest, unknown) || unknown)
            continue;
        if (testBase.object)
            AE_SetBaseElem(element, testBase);
    }
}

// The name the reference's target goes by: the name it was given, else the
// name of the element of the id it was given (which the reference keeps from
// then on, as AR_GetTargetApplElemName does).  An empty text when neither
// names an element.
std::string target_name(ApplRef *ref, const PoolIndex &index, const HeldList &elements, bool &byIdMiss)
{
    byIdMiss = false;
    if (ref->targetName)
        return ref->targetName;
    if (ref->targetId == 0)
        return {};
    const int32_t position = index.find_id(ref->targetId);
    const char *name = position >= 0 ? name_of(static_cast<ApplElem *>(elements.at(position))) : nullptr;
    if (!name) {
        byIdMiss = true;
        return {};
    }
    std::string kept(name);
    AR_SetTargetApplElemName(ref, kept.c_str());
    return kept;
}

void report_no_target(ApplRef *ref, const std::string &name, bool byIdMiss)
{
    if (byIdMiss) {
        char text[48];
        snprintf(text, sizeof text, "Id %d", static_cast<int>(ref->targetId));
        IVREL_REPORT(AO_NO_TARGET_FOUND, text);
    } else {
        IVREL_REPORT(AO_NO_TARGET_FOUND, name.c_str());
    }
}

// Links the references of the element at the position; false when one of
// them could not be set or entered.
bool link_element(int32_t position, const HeldList &elements, PoolIndex &index)
{
    auto *element = static_cast<ApplElem *>(elements.at(position));
    if (tracing())
        IVREL_Debug("ENV_LinkApplElems: Searching for reference of application element %s.\n", 0,
                    text_or_empty(name_of(element)));
    bool failed = false;
    HeldList refs(references_of(element, failed));
    bool linked = !failed;
    for (int32_t r = 0; r < refs.count(); ++r) {
        auto *ref = static_cast<ApplRef *>(refs.at(r));
        if (!ref)
            continue;
        if (ref->target) {
            // A target set without its place in the lists (an earlier run
            // that could not enter it) is entered now.
            if (!(ref->flags & ivrel::kArEntered) && !AR_UpdateApplElems(ref, ref->target, element))
                linked = false;
            continue;
        }
        bool byIdMiss = false;
        const std::string name = target_name(ref, index, elements, byIdMiss);
        const int32_t found = name.empty() ? -1 : index.find(name.c_str());
        if (found < 0) {
            report_no_target(ref, name, byIdMiss);
            continue;
        }
        auto *target = static_cast<ApplElem *>(elements.at(found));
        // Setting the target may rebase the element (a sub-test below a
        // test): the index follows.
        Held<BaseElem> before(AE_GetBaseElem(element));
        if (!AR_SetTargetApplElem(ref, target) || !AR_UpdateApplElems(ref, target, element))
            linked = false;
        if (element->baseElem != before.object)
            index.rebase(position, before.object ? BE_GetName(before, TRUE) : nullptr, base_name_of(element));
    }
    return linked;
}

}  // namespace

extern "C" IVREL_API ivbool ENV_LinkApplElems(Environment *environment) noexcept
{
    IVREL_CHECK_OBJ_FMT(environment, OBJ_ENVIRONMENT, kMissing, kWrongE, FALSE);
    // The elements' lists are taken once for the whole link.
    ivrel::ModelPass pass;
    ivrel::BaseReferenceMemo baseReferences;
    if (tracing())
        IVREL_Debug("Start ENV_LinkApplElems\n", 0);
    Held<Collection> pool(ENV_GetPool(environment));
    if (!pool.object) {
        if (tracing())
            IVREL_Debug("End ENV_LinkApplElems\n", 0);
        return FALSE;
    }
    bool linked = ivrel::guarded<bool>(false, "ENV_LinkApplElems", [&] {
        AttachedPool attached(pool);
        bool failed = false;
        HeldList elements(pool_elements(pool, failed));
        if (failed) {
            IVREL_EVENT();
            return false;
        }
        promote_top_level_sub_tests(environment, elements);
        if (tracing()) {
            IVREL_Debug("Start loop ENV_LinkApplElems\n", 0);
            IVREL_Debug_Flush();
        }
        PoolIndex index(elements);
        bool all = true;
        for (int32_t i = 0; i < elements.count(); ++i)
            if (elements.at(i) && !link_element(i, elements, index))
                all = false;
        return all;
    });
    if (!ENV_LoadEnumDef(environment))
        linked = false;
    if (tracing())
        IVREL_Debug("End ENV_LinkApplElems\n", 0);
    return linked ? TRUE : FALSE;
}

extern "C" IVREL_API ivbool ENV_LoadEnumDef(Environment *environment) noexcept
{
    IVREL_CHECK_OBJ_FMT(environment, OBJ_ENVIRONMENT, kMissing, kWrongE, FALSE);
    Held<Collection> pool(ENV_GetPool(environment));
    if (!pool.object)
        return TRUE;
    // Without the service's root object only the environment's own
    // definitions can be found, and a miss is not reported.
    Held<Service> service(ENV_GetService(environment));
    Held<AsamC> asamRoot(service.object ? SRV_GetAsamC(service) : nullptr);
    AttachedPool attached(pool);
    bool failed = false;
    HeldList elements(pool_elements(pool, failed));
    for (int32_t i = 0; i < elements.count(); ++i) {
        auto *element = static_cast<ApplElem *>(elements.at(i));
        HeldList attributes(element ? attributes_of(element, failed) : nullptr);
        for (int32_t a = 0; a < attributes.count(); ++a) {
            auto *attribute = static_cast<ApplAttr *>(attributes.at(a));
            Held<BaseAttr> base(attribute ? AA_GetBaseAttr(attribute) : nullptr);
            if (!base.object || BA_GetDataType(base) != DT_ENUM)
                continue;
            const char *name = BA_GetEnumDefName(base, TRUE);
            EnumDef *definition = name ? ENV_GetEnumDef(environment, name) : nullptr;
            if (definition)
                releaseRef(definition);
            else if (name && asamRoot.object && failed_not_missed())
                failed = true;  // not a miss: the definition could not be taken
        }
    }
    if (failed)
        IVREL_EVENT();
    return failed ? FALSE : TRUE;
}

// ---- the relation check ---------------------------------------------------------------

namespace {

uint16_t maximum_of(ApplRef *ref)
{
    const RelationRange *range = AR_GetRelationRange(ref);
    return range ? range->maximum : AR_RANGE_NOT_SET;
}

// Checks one reference of the element; the lines are written by the caller's
// level.
void check_reference(ApplElem *element, ApplAttr *attribute, ApplRef *ref)
{
    const char *relation = AR_GetName(ref, TRUE);
    if (!relation)
        relation = AA_GetName(attribute, TRUE);
    const char *n = text_or_empty(relation);
    const char *s = text_or_empty(name_of(element));
    const char *inverse = AR_GetInvName(ref);
    if (!inverse) {
        IVREL_Debug("ENV_CheckRelations: missing inverse reference name for %s of element %s\n", 0, n, s);
        return;
    }
    ApplElem *target = ref->target;
    if (!target) {
        IVREL_Debug("ENV_CheckRelations: missing target application element %s for relation %s of element %s\n", 0,
                    text_or_empty(ref->targetName), n, s);
        return;
    }
    const char *t = text_or_empty(name_of(target));
    bool failed = false;
    HeldList attributes(attributes_of(target, failed));
    for (int32_t i = 0; i < attributes.count(); ++i) {
        auto *other = static_cast<ApplAttr *>(attributes.at(i));
        if (!other)
            continue;
        Held<ApplRef> back(AA_GetReference(other));
        const bool byName = AA_CompareName(other, inverse, 0) == 0;
        if (byName && !back.object) {
            IVREL_Debug("ENV_CheckRelations: inverse reference %s not refernce at element %s for %s of element %s\n", 0,
                        inverse, t, n, s);
            return;
        }
        if (!byName && !(back.object && AR_CompareName(back, inverse, 0) == 0))
            continue;
        if (maximum_of(ref) == 1 && maximum_of(back) == 1)
            IVREL_Debug(
                "ENV_CheckRelations: wrong relation range for reference %s at element %s and inverse "
                "reference %s at element %s\n",
                0, n, s, inverse, t);
        return;
    }
    IVREL_Debug("ENV_CheckRelations: inverse reference %s not found at element %s for %s of element %s\n", 0, inverse,
                t, n, s);
}

}  // namespace

extern "C" IVREL_API ivbool ENV_CheckRelations(Environment *environment) noexcept
{
    IVREL_CHECK_OBJ_FMT(environment, OBJ_ENVIRONMENT, kMissing, kWrongE, FALSE);
    Held<Collection> pool(ENV_GetPool(environment));
    if (pool.object)
        AttachObjects(pool);
    // The pass only writes lines: below their level it has nothing to do.
    if (!tracing())
        return FALSE;
    bool failed = false;
    HeldList elements(pool.object ? pool_elements(pool, failed) : nullptr);
    for (int32_t i = 0; i < elements.count(); ++i) {
        auto *element = static_cast<ApplElem *>(elements.at(i));
        HeldList attributes(element ? attributes_of(element, failed) : nullptr);
        for (int32_t a = 0; a < attributes.count(); ++a) {
            auto *attribute = static_cast<ApplAttr *>(attributes.at(a));
            Held<ApplRef> ref(attribute ? AA_GetReference(attribute) : nullptr);
            if (ref.object)
                check_reference(element, attribute, ref);
        }
    }
    IVREL_Debug("ENV_CheckRelations ready.\n", 0);
    return FALSE;
}

// ---- inverse references -----------------------------------------------------------

namespace {

// Every instance loaded in the element's pool gets an instance attribute for
// the new attribute, appended behind its others.  False when some instance
// could not take it (an attribute that cannot be made counts as a failed
// append, with AO_EVENT); the others are still given theirs.  Answering only
// the last append would hide an earlier instance left without the attribute.
bool give_instances_attribute(ApplElem *element, ApplAttr *attribute)
{
    Held<Collection> pool(ivrel::element_pool(element));
    if (!pool.object || COL_GetCount(pool) == 0)
        return true;
    AttachedPool attached(pool);
    bool failed = false;
    HeldList instances(pool_elements(pool, failed));
    if (failed) {
        IVREL_EVENT();
        return false;
    }
    bool added = true;
    for (int32_t i = 0; i < instances.count(); ++i) {
        auto *instance = static_cast<InstElem *>(instances.at(i));
        if (!instance)
            continue;
        Held<InstAttr> instanceAttribute(IA_Create(nullptr, attribute));
        if (!instanceAttribute.object) {
            IVREL_EVENT();
            added = false;
            continue;
        }
        if (!IE_AddAttribute(instance, instanceAttribute, TRUE))
            added = false;
    }
    return added;
}

// Creates the missing inverse of the reference; false when it could not be
// made or the target's instances could not take it.
bool complete_inverse(ApplRef *ref)
{
    ApplRef *inverse = AR_GetInvReference(ref);
    if (inverse) {
        releaseRef(inverse);
        return true;
    }
    ApplElem *target = ref->target;
    if (!target)
        return true;
    // A name made up for an inverse that could not be made is not kept.
    const bool named = AR_GetInvName(ref) != nullptr;
    Held<ApplRef> made(AR_CreateInvReference(ref));
    if (!made.object) {
        if (!named)
            AR_SetInvName(ref, nullptr);
        return false;
    }
    Held<ApplAttr> attribute(AR_GetApplAttr(made));
    return !attribute.object || give_instances_attribute(target, attribute);
}

}  // namespace

extern "C" IVREL_API ivbool ENV_CreateInverseReference(Environment *environment) noexcept
{
    IVREL_CHECK_OBJ_FMT(environment, OBJ_ENVIRONMENT, kMissing, kWrong, FALSE);
    Held<Collection> pool(ENV_GetPool(environment));
    if (!pool.object)
        return TRUE;
    AttachedPool attached(pool);
    bool failed = false;
    HeldList elements(pool_elements(pool, failed));
    bool all = true;
    for (int32_t i = 0; i < elements.count(); ++i) {
        auto *element = static_cast<ApplElem *>(elements.at(i));
        HeldList attributes(element ? attributes_of(element, failed) : nullptr);
        for (int32_t a = 0; a < attributes.count(); ++a) {
            auto *attribute = static_cast<ApplAttr *>(attributes.at(a));
            Held<ApplRef> ref(attribute ? AA_GetReference(attribute) : nullptr);
            if (ref.object && !complete_inverse(ref))
                all = false;
        }
    }
    if (failed)
        IVREL_EVENT();
    return all && !failed ? TRUE : FALSE;
}

// ---- virtual elements -------------------------------------------------------------------

namespace {

enum class Type { Long, Base, Unknown };

// One attribute of a virtual element: derived from a base attribute, or a
// reference to the first element of a base id through a base reference.
struct VirtualAttr {
    const char *name;
    const char *baseAttr;  // nullptr: a reference attribute
    Type type;
    int32_t targetBaseId;
    const char *baseRef;
};

constexpr VirtualAttr kSubMatrix[] = {
    {"SubMatrixId", "id", Type::Long, 0, nullptr},
    {"SubMatrixName", "name", Type::Base, 0, nullptr},
    {"SubMatrixNoRows", "number_of_rows", Type::Long, 0, nullptr},
    {"Measurement", nullptr, Type::Long, BE_ID_AoMeasurement, "measurement"},
};

constexpr VirtualAttr kLocalColumn[] = {
    {"ColumnId", "id", Type::Base, 0, nullptr},
    {"ColumnName", "name", Type::Base, 0, nullptr},
    {"SubMatrix", nullptr, Type::Long, BE_ID_AoSubmatrix, "submatrix"},
    {"MeasurementQuantity", nullptr, Type::Long, BE_ID_AoMeasurementQuantity, "measurement_quantity"},
    {"IndepFlag", "independent", Type::Base, 0, nullptr},
    {"SequenceRep", "sequence_representation", Type::Base, 0, nullptr},
    {"GlobalFlag", "global_flag", Type::Base, 0, nullptr},
    {"GenerationParameters", "generation_parameters", Type::Base, 0, nullptr},
    {"ColumnValues", "values", Type::Unknown, 0, nullptr},
    {"ColumnValueFlags", "flags", Type::Base, 0, nullptr},
};

// The base attribute of that name, ignoring case, with a reference; nullptr
// without a report when the base element has none.
BaseAttr *base_attr_named(BaseElem *base, const char *name)
{
    HeldList attributes(BE_ListAttributes(base));
    for (int32_t i = 0; i < attributes.count(); ++i) {
        auto *attribute = static_cast<BaseAttr *>(attributes.at(i));
        if (attribute && BA_CompareName(attribute, name, STRCMP_IGNORE_CASE) == 0) {
            increaseRef(attribute);
            return attribute;
        }
    }
    return nullptr;
}

// As base_attr_named for the base references.
BaseRef *base_ref_named(BaseElem *base, const char *name)
{
    HeldList refs(BE_ListReferences(base));
    for (int32_t i = 0; i < refs.count(); ++i) {
        auto *ref = static_cast<BaseRef *>(refs.at(i));
        if (ref && BR_CompareName(ref, name, STRCMP_IGNORE_CASE) == 0) {
            increaseRef(ref);
            return ref;
        }
    }
    return nullptr;
}

// The name of the first pooled element of the base id; nullptr without a
// report when there is none.
std::string first_of_base_id(Environment *environment, int32_t baseId, bool &found)
{
    HeldList all(ENV_ListApplElemsByBeId(environment, BE_ID_AoAny));
    for (int32_t i = 0; i < all.count(); ++i) {
        auto *element = static_cast<ApplElem *>(all.at(i));
        if (element && AE_GetBeId(element) == baseId) {
            found = true;
            return text_or_empty(name_of(element));
        }
    }
    found = false;
    return {};
}

// Adds one attribute to the virtual element; false when a step failed.  An
// attribute whose base attribute the base element lacks is left out.
bool add_virtual_attr(Environment *environment, ApplElem *element, BaseElem *base, const VirtualAttr &row)
{
    Held<BaseAttr> baseAttr(row.baseAttr ? base_attr_named(base, row.baseAttr) : nullptr);
    if (row.baseAttr && !baseAttr.object)
        return true;
    Held<ApplAttr> attribute(AA_Create(row.name, baseAttr));
    if (!attribute.object)
        return false;
    const DataType type = row.type == Type::Long      ? DT_LONG
                          : row.type == Type::Unknown ? DT_UNKNOWN
                                                      : BA_GetDataType(baseAttr);
    bool done = AA_SetDataType(attribute, type) != FALSE;
    bool hasTarget = false;
    const std::string targetName =
        row.targetBaseId ? first_of_base_id(environment, row.targetBaseId, hasTarget) : std::string();
    if (hasTarget) {
        Held<ApplRef> ref(AR_Create(nullptr, targetName.c_str()));
        Held<BaseRef> baseRef(ref.object ? base_ref_named(base, row.baseRef) : nullptr);
        done = done && ref.object && AR_SetBaseRef(ref, baseRef) && AA_SetReference(attribute, ref);
    }
    return AE_AddAttribute(element, attribute, TRUE) && done;
}

}  // namespace

extern "C" IVREL_API ivbool ENV_CreateVirtualApplElem(Environment *environment, int32_t baseId) noexcept
{
    IVREL_CHECK_OBJ_FMT(environment, OBJ_ENVIRONMENT, kMissing, kWrong, FALSE);
    if (baseId != BE_ID_AoSubmatrix && baseId != BE_ID_AoLocalColumn)
        return FALSE;
    return ivrel::guarded<ivbool>(FALSE, "ENV_CreateVirtualApplElem", [&]() -> ivbool {
        Held<BaseElem> rootBase(ENV_GetBaseElem(environment));
        Held<BaseElem> base(rootBase.object ? BE_GetBaseElemById(rootBase, baseId) : nullptr);
        if (!base.object)
            return FALSE;
        const bool subMatrix = baseId == BE_ID_AoSubmatrix;
        Held<ApplElem> element(AE_Create(subMatrix ? "SubMatrix" : "LocalColumn", base));
        if (!element.object || !ENV_AddApplElem(environment, element))
            return FALSE;
        AE_SetVirtual(element, TRUE);
        element.object->driverSelection = 1;
        bool done = true;
        if (subMatrix) {
            for (const VirtualAttr &row : kSubMatrix)
                done = add_virtual_attr(environment, element, base, row) && done;
        } else {
            for (const VirtualAttr &row : kLocalColumn)
                done = add_virtual_attr(environment, element, base, row) && done;
        }
        return done ? TRUE : FALSE;
    });
}
