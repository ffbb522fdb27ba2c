// ApplicationStructure: the check that compares every element of the model
// with its base element — the obligatory base attributes and base
// references it must carry, and attributes that claim a base attribute
// twice or one their base element does not have.  Every problem is
// reported; the check goes on after each.
#include <cstdio>
#include <cstdlib>
#include <strings.h>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "internal/application_attribute.h"
#include "internal/application_element.h"
#include "internal/base_structure.h"
#include "internal/structure.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_appl_ref.h"
#include "ivrel_base_model.h"
#include "ivrel_env.h"
#include "ivrel_error.h"
#include "ivrel_object_list.h"
#include "ivrel_service.h"
#include "ivrel_thread.h"
#include "ivrel_trace.h"
#include "objects/held.h"

namespace {

using varnek::ApplicationStructures;
using varnek::traced;

// Compares a model held as API wrappers with its base model through the kernel objects behind
// them. The exported entry point asks the service for an opt-out, then runs two passes over the
// structure's elements, the second only when the first found nothing wrong. The first pass groups
// the kernel elements by base id, because an obligatory reference may be met from the element at
// its other end. The second matches attributes by the identity of their kernel base attribute.
// Both passes carry a flag that only ever turns false, and the helper types release lists and
// kernel objects on every return path.
inline constexpr int32_t kAnyBase = 0;          // AoAny
inline constexpr int32_t kEnvironmentBase = 1;  // AoEnvironment
inline constexpr int32_t kBase43 = 43;
// These two are compared with the result of BR_GetRelationship, and kFather is also handed to
// AE_ListApplRefByRelationship, so the values have to agree with the kernel's numbering.
inline constexpr int32_t kFather = 0;
inline constexpr int32_t kChild = 1;

// Passing a null pointer to %s is undefined, so a missing name is printed as an empty string.
const char *shown(const char *text) noexcept { return text ? text : ""; }

using ivrel::Held;

// Owns an object list for one scope. Copying is deleted because two owners would delete the same
// list twice.
struct HeldList {
    ObjectList *list;
    explicit HeldList(ObjectList *l) noexcept : list(l) {}
    ~HeldList() { ObjectListDelete(list); }
    HeldList(const HeldList &) = delete;
    HeldList &operator=(const HeldList &) = delete;
    // A null list counts as empty, so loops bounded by count() never reach at(), which checks
    // neither the list nor the index.
    int32_t count() const noexcept { return list ? list->count : 0; }
    void *at(int32_t i) const noexcept { return list->objects[i]; }
};

// Formats take two or three names; with two, the surplus argument c is ignored by snprintf. A text
// longer than 1023 characters is cut, not overrun.
void report(uint32_t code, const char *format, const char *a, const char *b, const char *c = nullptr) noexcept
{
    char text[1024];
    std::snprintf(text, sizeof text, format, shown(a), shown(b), shown(c));
    VARNEK_REPORT(code, text);
}

// The check is skipped only on an explicit "yes" in any letter case. Without an environment, a
// service or a value it runs.
bool service_says_no_check(Environment *environment) noexcept
{
    Service *service = environment ? ENV_GetService(environment) : nullptr;
    if (!service)
        return false;
    char *value = SRV_GetInfo(service, "NO_APPLICATIONSTRUCTURE_CHECK");
    const bool yes = value && strcasecmp(value, "yes") == 0;
    // The value is this function's to free, so the comparison has to be finished before this line.
    std::free(value);
    SRV_Delete(service);
    return yes;
}

// The element objects of the structure, each with a reference, in
// collection order.
ObjectList *element_objects(ApplicationStructure *structure) noexcept
{
    // The null result reads as an empty list in HeldList, so a structure without a collection
    // passes both checks.
    if (!structure->elements)
        return nullptr;
    ObjectList *list = COL_GetObjectList(structure->elements, 0, -1);
    DetachObject(structure->elements);
    return list;
}

// Whether the element has an application reference derived from the base
// reference or from one of its name.
bool has_reference_for(ApplElem *element, BaseRef *base) noexcept
{
    if (Held<ApplRef> ref{AE_GetApplRefByBaseRef(element, base)}; ref.object)
        return true;
    // Tried only after the lookup by object failed. A base reference without a name cannot match
    // here and counts as absent.
    const char *name = BR_GetName(base, TRUE);
    Held<ApplRef> named{name ? AE_GetApplRefByBaseRefName(element, name, 1) : nullptr};
    return named.object != nullptr;
}

// The kernel elements of the model by the id of their base element.
using ByBase = std::unordered_map<int32_t, std::vector<ApplElem *>>;

// Tries the ways to meet an obligatory base reference in turn: the element's own reference, the
// inverse at a target, the exempt bases, and last the kind of relationship. The targets are the
// model's elements whose base is the one the reference leads to.
bool reference_satisfied(ApplElem *element, int32_t ownBase, BaseRef *base, const std::vector<ApplElem *> &targets,
                         int32_t targetBase) noexcept
{
    if (has_reference_for(element, base))
        return true;
    if (Held<BaseRef> inverse{BR_GetInvReference(base)}; inverse.object) {
        // One target carrying the inverse is enough; which element that reference leads to is not
        // looked at.
        for (ApplElem *target : targets) {
            if (has_reference_for(target, inverse.object))
                return true;
        }
    }
    // The environment is exempt at either end of the reference, the other two bases only as the
    // element's own.
    if (targetBase == kEnvironmentBase || ownBase == kEnvironmentBase || ownBase == kAnyBase || ownBase == kBase43)
        return true;
    const int32_t relationship = BR_GetRelationship(base);
    // A missing child reference is never reported from this side.
    if (relationship == kChild)
        return true;
    // Any father reference of the element will do, whichever base reference it derives from.
    if (relationship == kFather) {
        HeldList fathers{AE_ListApplRefByRelationship(element, kFather)};
        return fathers.count() > 0;
    }
    return false;
}

// Reports every missing attribute and reference of one element and returns false if there was any.
// Without a base element there is nothing to compare with, so it stops after that one report.
bool check_element(const ByBase &byBase, ApplicationElement *object) noexcept
{
    ApplElem *element = object->element;
    const char *elementName = element ? AE_GetName(element, TRUE) : nullptr;
    BaseElement *baseObject = ApplicationElement_GetBaseElement_I(object);
    if (!baseObject) {
        VARNEK_REPORT(AO_NO_BASEELEMENT, shown(elementName));
        return false;
    }
    bool ok = true;
    // The kernel object has to be fetched before the wrapper it comes from is released on the next
    // line.
    Held<BaseElem> base{BaseElement_GetAoBaseElem(baseObject)};
    BaseElement_Delete(baseObject);
    const char *baseName = BE_GetName(base.object, TRUE);
    const int32_t ownBase = BE_GetId(base.object);

    HeldList attributes{BE_ListAttributes(base.object)};
    for (int32_t i = 0; i < attributes.count(); ++i) {
        auto *attribute = static_cast<BaseAttr *>(attributes.at(i));
        if (!attribute || !BA_IsObligatory(attribute))
            continue;
        const char *name = BA_GetName(attribute, TRUE);
        if (traced(10))
            IVREL_Debug(
                "ApplicationStructure_CheckBaseElements: checks attribute %s of base element %s for "
                "application element %s\n",
                0, shown(name), shown(baseName), shown(elementName));
        // A base attribute without a name cannot be looked up and is reported as missing, with an
        // empty name.
        Held<ApplAttr> found{name ? AE_GetApplAttrByBaseAttrName(element, name, 1) : nullptr};
        if (!found.object) {
            report(AO_MISSING_ATTRIBUTE, "base attribute %s at element %s", name, elementName);
            ok = false;
        }
    }

    HeldList references{BE_ListReferences(base.object)};
    for (int32_t i = 0; i < references.count(); ++i) {
        auto *reference = static_cast<BaseRef *>(references.at(i));
        if (!reference || !BR_IsObligatory(reference))
            continue;
        const char *name = BR_GetName(reference, TRUE);
        if (traced(10))
            IVREL_Debug(
                "ApplicationStructure_CheckBaseElements: checks relation %s of base element %s for "
                "application element %s\n",
                0, shown(name), shown(baseName), shown(elementName));
        Held<BaseElem> target{BR_GetTargetBaseElem(reference)};
        // A reference from a base element to itself is not demanded: the topmost element of such a
        // hierarchy would have nothing to refer to.
        if (!target.object || target.object == base.object)
            continue;
        const int32_t targetBase = BE_GetId(target.object);
        const auto targets = byBase.find(targetBase);
        // With no element of the target base in the model the reference could not be met, so it is
        // not demanded.
        if (targets == byBase.end())
            continue;
        if (!reference_satisfied(element, ownBase, reference, targets->second, targetBase)) {
            report(AO_MISSING_RELATION, "base reference %s at element %s", name, elementName);
            ok = false;
        }
    }
    return ok;
}

bool check_attributes(ApplicationElement *object) noexcept
{
    BaseElement *baseObject = ApplicationElement_GetBaseElement_I(object);
    if (!baseObject)
        return true;  // the base-element pass reported it
    HeldList bases{BaseElement_GetAttributes_I(baseObject, nullptr)};
    BaseElement_Delete(baseObject);
    HeldList attributes{ApplicationElement_GetAttributes(object, nullptr)};
    // Holds kernel pointers, so an attribute matches by identity and not by name.
    std::unordered_set<BaseAttr *> known;
    // The function is noexcept: an exception leaving it would end the process, so running out of
    // memory becomes a report and a failed check.
    try {
        for (int32_t i = 0; i < bases.count(); ++i)
            if (auto *b = static_cast<BaseAttribute *>(bases.at(i)))
                known.insert(b->attribute);
    } catch (...) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return false;
    }
    const char *elementName = object->element ? AE_GetName(object->element, TRUE) : nullptr;
    std::unordered_set<BaseAttr *> used;
    bool ok = true;
    for (int32_t i = 0; i < attributes.count(); ++i) {
        auto *attribute = static_cast<ApplicationAttribute *>(attributes.at(i));
        if (!attribute || !attribute->attribute)
            continue;
        Held<BaseAttr> base{AA_GetBaseAttr(attribute->attribute)};
        // An attribute without a base attribute is allowed and takes no part in the check.
        if (!base.object)
            continue;
        const char *name = AA_GetName(attribute->attribute, TRUE);
        const char *baseName = BA_GetName(base.object, TRUE);
        if (!known.count(base.object)) {
            report(AO_WRONG_BASEATTR, "Element %s,  appl. attr. %s with base attr. %s", elementName, name, baseName);
            ok = false;
            // A foreign base attribute never enters the used set, so a second attribute naming it
            // is again reported as wrong, not as a duplicate.
            continue;
        }
        bool fresh;
        try {
            // insert gives false for a base attribute already present: of three attributes on one
            // base attribute the first passes and the other two are reported.
            fresh = used.insert(base.object).second;
        } catch (...) {
            VARNEK_REPORT(AO_NO_MEMORY, nullptr);
            return false;
        }
        if (!fresh) {
            report(AO_DUPLICATE_BASE_ATTRIBUTE, "Element %s,  appl. attr. %s with base attr. %s", elementName, name,
                   baseName);
            ok = false;
        }
    }
    return ok;
}

// Every element against its base element: the base element itself, its
// obligatory base attributes and base references.
bool ApplicationStructure_CheckBaseElements(ApplicationStructure *structure) noexcept
{
    HeldList elements{element_objects(structure)};
    // Holds bare pointers to kernel elements and takes no references of its own; the list above is
    // declared first and so outlives it.
    ByBase byBase;
    try {
        // The map has to be complete before the first element is checked, since a reference may be
        // met by an element later in the collection.
        for (int32_t i = 0; i < elements.count(); ++i) {
            auto *object = static_cast<ApplicationElement *>(elements.at(i));
            if (object && getObjType(object) == OBJ_API_APPLICATIONELEMENT && object->element)
                byBase[AE_GetBeId(object->element)].push_back(object->element);
        }
    } catch (...) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return false;
    }
    bool ok = true;
    for (int32_t i = 0; i < elements.count(); ++i) {
        auto *object = static_cast<ApplicationElement *>(elements.at(i));
        if (object && getObjType(object) == OBJ_API_APPLICATIONELEMENT && !check_element(byBase, object))
            ok = false;
    }
    return ok;
}

// Every attribute that names a base attribute: one its base element has,
// and no base attribute twice in one element.
bool ApplicationStructure_CheckAttributes(ApplicationStructure *structure) noexcept
{
    HeldList elements{element_objects(structure)};
    bool ok = true;
    for (int32_t i = 0; i < elements.count(); ++i) {
        auto *object = static_cast<ApplicationElement *>(elements.at(i));
        if (object && getObjType(object) == OBJ_API_APPLICATIONELEMENT && !check_attributes(object))
            ok = false;
    }
    return ok;
}

}  // namespace

// TRUE means that no problem was found or that the service switched the check off.
extern "C" VARNEK_API ivbool ApplicationStructure_Check(ApplicationStructure *structure) noexcept
{
    varnek::ApiCall call;
    VARNEK_CHECK(ApplicationStructures, structure, FALSE);
    if (service_says_no_check(structure->env))
        return TRUE;
    // Attribute problems stay unreported until the base elements are in order, so a corrected
    // model can still fail on the next call.
    if (!ApplicationStructure_CheckBaseElements(structure))
        return FALSE;
    return ApplicationStructure_CheckAttributes(structure) ? TRUE : FALSE;
}
