// ApplicationElement: the relation objects of an element's kernel
// references, made while the structure is created; the element's relations
// and the elements it is related to.
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "internal/application_element.h"
#include "objects/fetch_ahead.h"
#include "objects/pointer_set.h"
#include "internal/relation.h"
#include "internal/structure.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_appl_ref.h"
#include "ivrel_appl_attr.h"
#include "ivrel_error.h"
#include "ivrel_object_list.h"
#include "ivrel_string.h"
#include "ivrel_string_list.h"
#include "ivrel_thread.h"
#include "ivrel_user_group.h"
#include "internal/session.h"
#include "internal/ods_records.h"
#include "ivrel_rights_checks.h"
#include "varnek_ods_records.h"

extern "C" VARNEK_API ObjectList *ApplicationElement_CreateAllRelations(ApplicationElement *element) noexcept
{
    VARNEK_CHECK_UNFRAMED(varnek::ApplicationElements, element, nullptr);
    ApplElem *kernel = element->element;
    if (!kernel) {
        VARNEK_REPORT(AO_NO_OBJECT, "Ivrel application element");
        return nullptr;
    }
    ObjectList *references = AE_ListReferences(kernel);
    // None without a report is an element without attributes.
    if (!references && AE_GetApplAttrCount(kernel) > 0) {
        VARNEK_EVENT();
        return nullptr;
    }
    const int32_t count = references ? references->count : 0;
    ObjectList *result = ObjectListCreate(count > 0 ? count : 1);
    if (!result) {
        ObjectListDelete(references);
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return nullptr;
    }
    int32_t used = 0;
    bool ok = true;
    for (int32_t i = 0; ok && i < count; ++i) {
        auto *reference = static_cast<ApplRef *>(references->objects[i]);
        if (!reference)
            continue;
        ApplElem *target = AR_GetTargetApplElem(reference);
        if (!target) {
            if (GetDebugLevel() >= 1) {
                char *name = AR_GetName(reference, FALSE);
                IVREL_Debug(
                    "ApplicationElement_CreateAllRelations: no target application element for relation %s of "
                    "element %s\n",
                    0, name ? name : "NULL", AE_GetName(kernel, TRUE));
                free(name);
            }
            continue;
        }
        releaseRef(target);
        ApplicationRelation *relation = ApplicationRelation_Create(reference);
        if (relation)
            result->objects[used++] = relation;
        else
            ok = false;
    }
    result->count = used;
    ObjectListDelete(references);
    if (!ok) {
        ObjectListDelete(result);
        VARNEK_EVENT();
        return nullptr;
    }
    return result;
}

// ---- the relations of an element and the elements it is related to ---------------
//
// The relations are the structure's relation objects; the related elements
// come from the kernel element's connections and references, mapped to the
// structure's element objects.  Under the session's user group an element
// without READ right is left out, and below ODS version 4.09 so is the
// environment element.

namespace {

using varnek::traced;

inline constexpr uint32_t kRead = 1;
inline constexpr int32_t kEnvironmentBase = 1;
inline constexpr float kEnvironmentShown = 4.09f;

// What a walk over an element's relations needs: the structure, the user
// group of its session (none: no restriction), whether the environment
// element is hidden, and the environment attached for the call.
class Walk {
public:
    explicit Walk(ApplicationElement *element) noexcept
    {
        structure_ = ApplicationElement_GetApplicationStructure_I(element);
        AoSession *session = structure_ ? ApplicationStructure_GetSession_I(structure_) : nullptr;
        const float version = session ? session->odsVersion : 0.0f;
        hideEnvironment_ = version < kEnvironmentShown;
        ok_ = varnek::rights_group(session, group_);
        if (session)
            AoSession_Delete(session);
        if (structure_ && structure_->env)
            AttachObject(structure_->env);
        if (!structure_) {
            VARNEK_REPORT(AO_NO_OBJECT, "ApplicationStructure");
            ok_ = false;
        }
    }
    ~Walk()
    {
        if (group_)
            UG_Delete(group_);
        if (structure_) {
            if (structure_->env)
                DetachObject(structure_->env);
            ApplicationStructure_Delete(structure_);
        }
    }
    Walk(const Walk &) = delete;
    Walk &operator=(const Walk &) = delete;

    bool ok() const noexcept { return ok_; }
    ApplicationStructure *structure() const noexcept { return structure_; }

    // The kernel element may be shown: not the hidden environment element,
    // readable under the group.
    bool shown(ApplElem *kernel) const noexcept
    {
        if (!kernel)
            return false;
        if (hideEnvironment_ && AE_GetBeId(kernel) == kEnvironmentBase)
            return false;
        return !group_ || UG_CheckApplElem(group_, kernel, kRead);
    }

    // The element object of a kernel element that may be shown, lent (the
    // structure's collection holds it); none otherwise.
    ApplicationElement *object(ApplElem *kernel) const noexcept
    {
        if (!shown(kernel))
            return nullptr;
        ApplicationElement *found = varnek::element_of(structure_, kernel);
        if (found)
            ApplicationElement_Delete(found);
        return found;
    }

private:
    ApplicationStructure *structure_ = nullptr;
    UserGroup *group_ = nullptr;
    bool hideEnvironment_ = true;
    bool ok_ = false;
};

// The element that holds the reference's attribute, with a reference.
ApplElem *holder_of(ApplRef *reference) noexcept
{
    ApplAttr *attribute = AR_GetApplAttr(reference);
    ApplElem *element = attribute ? AA_GetApplElem(attribute) : nullptr;
    if (attribute)
        releaseRef(attribute);
    return element;
}

// Objects gathered once each, in the order first met; handed out as an
// object list with a reference per entry.
class Gathered {
public:
    // Room for about `count` objects, so that a large answer grows its
    // tables once.  False with AO_NO_MEMORY.
    bool reserve(size_t count) noexcept
    {
        try {
            order_.reserve(count);
        } catch (...) {
            VARNEK_REPORT(AO_NO_MEMORY, nullptr);
            return false;
        }
        if (seen_.reserve(count))
            return true;
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return false;
    }

    bool add(void *object) noexcept
    {
        // The set keeps no null pointer: one null entry is told apart by
        // a flag of its own.
        if (object ? seen_.contains(object) : seenNull_)
            return true;
        try {
            order_.push_back(object);
        } catch (...) {
            VARNEK_REPORT(AO_NO_MEMORY, nullptr);
            return false;
        }
        if (!object) {
            seenNull_ = true;
        } else if (!seen_.insert(object)) {
            order_.pop_back();
            VARNEK_REPORT(AO_NO_MEMORY, nullptr);
            return false;
        }
        return true;
    }
    size_t size() const noexcept { return order_.size(); }
    const std::vector<void *> &order() const noexcept { return order_; }

    ObjectList *list() const noexcept
    {
        const auto count = static_cast<int32_t>(order_.size());
        ObjectList *list = ObjectListCreate(count > 0 ? count : 1);
        if (!list) {
            VARNEK_REPORT(AO_NO_MEMORY, nullptr);
            return nullptr;
        }
        list->count = count;
        for (int32_t i = 0; i < count; ++i) {
            list->objects[i] = order_[static_cast<size_t>(i)];
            increaseRef(list->objects[i]);
        }
        return list;
    }

private:
    // Open addressing in one block: no node per object, as a large
    // element's thousands of relations would otherwise cost.
    ivrel::PointerSet seen_;
    bool seenNull_ = false;
    std::vector<void *> order_;
};

// ObjectListDelete of a large list of kernel objects out of the cache: the
// references are given back in the same order, each object asked for a few
// entries ahead so that their first reads overlap.
void give_back(ObjectList *list) noexcept
{
    const size_t count = list ? static_cast<size_t>(list->count) : 0;
    for (size_t i = 0; i < count; ++i) {
        ivrel::fetch_ahead(list->objects, i, count);
        releaseRef(std::exchange(list->objects[i], nullptr));
    }
    ObjectListDelete(list);
}

ObjectList *empty_list() noexcept
{
    ObjectList *list = ObjectListCreate(1);
    if (!list)
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
    else
        list->count = 0;
    return list;
}

ApplElem *kernel_of(ApplicationElement *element) noexcept
{
    ApplElem *kernel = element->element;
    if (!kernel)
        VARNEK_REPORT(AO_NO_OBJECT, "Ivrel application element");
    return kernel;
}

// The kernel elements related to the element through its connections: a
// connected reference stands for the element of its attribute, a connected
// element for itself.  In order, each once; false after a report.
bool connected_elements(const Walk &walk, ApplElem *kernel, Gathered &out) noexcept
{
    ObjectList *connected = AE_ListConnected(kernel);
    bool ok = !connected || out.reserve(static_cast<size_t>(connected->count));
    for (int32_t i = 0; ok && connected && i < connected->count; ++i) {
        void *member = connected->objects[i];
        if (!member)
            continue;
        if (getObjType(member) == OBJ_APPLELEM) {
            // Held by the list meanwhile.
            auto *element = static_cast<ApplElem *>(member);
            if (walk.shown(element))
                ok = out.add(element);
        } else if (getObjType(member) == OBJ_APPLREF) {
            ApplElem *element = holder_of(static_cast<ApplRef *>(member));
            if (element && walk.shown(element))
                ok = out.add(element);
            if (element)
                releaseRef(element);  // the environment keeps its elements
        }
    }
    ObjectListDelete(connected);
    return ok;
}

void trace_list(const char *operation, ObjectList *list) noexcept
{
    if (!traced(4))
        return;
    IVREL_Debug("Return %s():\n", 0, operation);
    for (int32_t i = 0; list && i < list->count; ++i)
        varnek::print_object(list->objects[i]);
}

void trace_names(const char *operation, StringList *names) noexcept
{
    if (!traced(4))
        return;
    IVREL_Debug("Return %s():\n", 0, operation);
    for (int32_t i = 0; names && i < names->count; ++i)
        IVREL_Debug("%s\n", 0, names->stream[i] ? names->stream[i] : "");
}

// A new string list of copies of the texts, in order (none: an empty
// text); none with AO_NO_MEMORY.
StringList *make_names(const std::vector<const char *> &texts) noexcept
{
    const auto count = static_cast<int32_t>(texts.size());
    StringList *names = StringListCreate(count > 0 ? count : 1);
    if (names) {
        names->count = count;
        for (int32_t i = 0; i < count; ++i) {
            const char *text = texts[static_cast<size_t>(i)];
            if (!(names->stream[i] = strclone(text ? text : ""))) {
                StringListDelete(names);
                names = nullptr;
                break;
            }
        }
    }
    if (!names)
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
    return names;
}

// A new string list of the element objects' names, in order.
StringList *names_of(ObjectList *elements) noexcept
{
    const int32_t count = elements ? elements->count : 0;
    std::vector<const char *> texts;
    try {
        texts.reserve(static_cast<size_t>(count));
    } catch (...) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return nullptr;
    }
    for (int32_t i = 0; i < count; ++i) {
        auto *element = static_cast<ApplicationElement *>(elements->objects[i]);
        texts.push_back(element && element->element ? AE_GetName(element->element, TRUE) : nullptr);
    }
    return make_names(texts);
}

}  // namespace

ObjectList *ApplicationElement_GetAllRelations_I(ApplicationElement *element) noexcept
{
    VARNEK_CHECK(varnek::ApplicationElements, element, nullptr);
    ApplicationStructure *structure = ApplicationElement_GetApplicationStructure_I(element);
    if (!structure) {
        VARNEK_REPORT(AO_NO_OBJECT, "ApplicationStructure");
        return nullptr;
    }
    if (structure->env)
        AttachObject(structure->env);
    ObjectList *relations = ApplicationStructure_GetRelationOfElement(structure, element);
    if (structure->env)
        DetachObject(structure->env);
    ApplicationStructure_Delete(structure);
    return relations;
}

ObjectList *ApplicationElement_GetRelatedElementsByRelationship_I(ApplicationElement *element,
                                                                  int32_t relationship) noexcept
{
    VARNEK_CHECK(varnek::ApplicationElements, element, nullptr);
    ApplElem *kernel = kernel_of(element);
    if (!kernel)
        return nullptr;
    Walk walk(element);
    if (!walk.ok())
        return nullptr;
    AttachObject(kernel);
    Gathered found;
    bool ok = true;
    // Incoming: the references to this element whose other end matches.
    ObjectList *connected = AE_ListConnected(kernel);
    for (int32_t i = 0; ok && connected && i < connected->count; ++i) {
        void *member = connected->objects[i];
        if (!member || getObjType(member) != OBJ_APPLREF)
            continue;
        auto *reference = static_cast<ApplRef *>(member);
        if (!CheckRelationship(relationship, AR_GetInvRelationship(reference)))
            continue;
        ApplElem *holder = holder_of(reference);
        if (ApplicationElement *object = walk.object(holder))
            ok = found.add(object);
        if (holder)
            releaseRef(holder);
    }
    ObjectListDelete(connected);
    // Outgoing: the element's own references that match.
    ObjectList *attributes = ok ? AE_ListAttributes(kernel) : nullptr;
    for (int32_t i = 0; ok && attributes && i < attributes->count; ++i) {
        auto *attribute = static_cast<ApplAttr *>(attributes->objects[i]);
        ApplRef *reference = attribute ? AA_GetReference(attribute) : nullptr;
        if (!reference)
            continue;
        if (CheckRelationship(relationship, AR_GetRelationship(reference))) {
            ApplElem *target = AR_GetTargetApplElem(reference);
            if (ApplicationElement *object = walk.object(target))
                ok = found.add(object);
            if (target)
                releaseRef(target);
        }
        releaseRef(reference);
    }
    ObjectListDelete(attributes);
    AE_Detach(kernel);
    return ok ? found.list() : nullptr;
}

extern "C" {

VARNEK_API ObjectList *ApplicationElement_GetAllRelations(ApplicationElement *element) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("ApplicationElement_GetAllRelations", varnek::print_as<ApplicationElement_Print>, element);
    ObjectList *relations = ApplicationElement_GetAllRelations_I(element);
    if (!relations)
        VARNEK_EVENT();
    trace_list("ApplicationElement_GetAllRelations", relations);
    return relations;
}

VARNEK_API ObjectList *ApplicationElement_GetRelationsByType(ApplicationElement *element, int32_t type) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("ApplicationElement_GetRelationsByType", varnek::print_as<ApplicationElement_Print>, element);
    if (traced(5))
        IVREL_Debug("relType: %d\n", 0, static_cast<int>(type));
    ObjectList *all = ApplicationElement_GetAllRelations_I(element);
    ObjectList *result = nullptr;
    if (all && all->count > 0) {
        result = ObjectListCreate(all->count);
        if (!result) {
            VARNEK_REPORT(AO_NO_MEMORY, nullptr);
            VARNEK_EVENT();
        } else {
            int32_t used = 0;
            for (int32_t i = 0; i < all->count; ++i) {
                auto *relation = static_cast<ApplicationRelation *>(all->objects[i]);
                if (relation && ApplicationRelation_GetRelationType_I(relation) == type) {
                    result->objects[used++] = relation;
                    all->objects[i] = nullptr;  // the entry moves with its reference
                }
            }
            result->count = used;
        }
    }
    ObjectListDelete(all);
    trace_list("ApplicationElement_GetRelationsByType", result);
    return result;
}

VARNEK_API ApplicationRelation *ApplicationElement_GetRelationByBaseName(ApplicationElement *element,
                                                                         const char *name) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("ApplicationElement_GetRelationByBaseName", varnek::print_as<ApplicationElement_Print>,
                        element);
    if (traced(5))
        IVREL_Debug("brName: %s\n", 0, name ? name : "(null)");
    VARNEK_CHECK(varnek::ApplicationElements, element, nullptr);
    ApplElem *kernel = kernel_of(element);
    ApplicationStructure *structure = kernel ? ApplicationElement_GetApplicationStructure_I(element) : nullptr;
    ApplicationRelation *found = nullptr;
    if (structure) {
        AttachObject(kernel);
        ApplRef *reference = AE_GetApplRefByBaseRefName(kernel, name, STRCMP_IGNORE_CASE);
        ObjectList *relations =
            reference ? ApplicationStructure_GetRelationsByIvrelApplRef(structure, reference) : nullptr;
        if (relations && relations->count > 0 && relations->objects[0]) {
            found = static_cast<ApplicationRelation *>(relations->objects[0]);
            ApplicationRelation_IncreaseRef(found);
        }
        ObjectListDelete(relations);
        if (reference)
            releaseRef(reference);
        AE_Detach(kernel);
        ApplicationStructure_Delete(structure);
    } else if (kernel) {
        VARNEK_REPORT(AO_NO_OBJECT, "ApplicationStructure");
    }
    if (!found)
        VARNEK_EVENT();
    varnek::trace_return_object("ApplicationElement_GetRelationByBaseName", varnek::print_as<ApplicationRelation_Print>,
                                found);
    return found;
}

VARNEK_API ObjectList *ApplicationElement_GetRelationsByBaseName(ApplicationElement *element, const char *name) noexcept
{
    static constexpr const char *kOperation = "ApplicationElement_GetRelationsByBaseName";
    varnek::ApiCall call;
    varnek::trace_entry(kOperation, varnek::print_as<ApplicationElement_Print>, element);
    if (traced(5))
        IVREL_Debug("brName: %s\n", 0, name ? name : "(null)");
    VARNEK_CHECK(varnek::ApplicationElements, element, nullptr);
    ApplElem *kernel = kernel_of(element);
    ApplicationStructure *structure = kernel ? ApplicationElement_GetApplicationStructure_I(element) : nullptr;
    if (!structure) {
        if (kernel)
            VARNEK_REPORT(AO_NO_OBJECT, "ApplicationStructure");
        VARNEK_EVENT();
        trace_list(kOperation, nullptr);
        return nullptr;
    }
    AttachObject(kernel);
    // None derived from that base relation is an empty answer unless the
    // lookup itself reported (it reports nothing for none): the thread's
    // mark of earlier reports is put aside for the call and given back.
    ThreadErrorRecord *record = ERR_GetThreadError();
    const uint8_t earlier = record ? record->occurred : 0;
    if (record)
        record->occurred = 0;
    ObjectList *references = AE_ListApplRefByBaseRefName(kernel, name, STRCMP_IGNORE_CASE);
    const bool reported = record ? record->occurred != 0 : ERR_GetLast() != AO_UNKNOWN_ERROR;
    if (record)
        record->occurred = static_cast<uint8_t>(record->occurred | earlier);
    ObjectList *result = nullptr;
    if (!references || references->count == 0) {
        if (!reported)
            result = empty_list();
    } else {
        // The relation objects of every such reference (looked up
        // together), each once.
        result = varnek::relation_list_of(structure, references->objects, static_cast<size_t>(references->count));
    }
    give_back(references);
    AE_Detach(kernel);
    ApplicationStructure_Delete(structure);
    if (!result)
        VARNEK_EVENT();
    trace_list(kOperation, result);
    return result;
}

VARNEK_API ObjectList *ApplicationElement_GetAllRelatedElements(ApplicationElement *element) noexcept
{
    static constexpr const char *kOperation = "ApplicationElement_GetAllRelatedElements";
    varnek::ApiCall call;
    varnek::trace_entry(kOperation, varnek::print_as<ApplicationElement_Print>, element);
    VARNEK_CHECK(varnek::ApplicationElements, element, nullptr);
    ApplElem *kernel = kernel_of(element);
    ObjectList *result = nullptr;
    if (kernel) {
        Walk walk(element);
        Gathered kernels;
        bool ok = walk.ok() && connected_elements(walk, kernel, kernels);
        // The kernel elements are shown ones, each once: their element
        // objects, looked up together.
        std::vector<ApplicationElement *> found;
        try {
            if (ok)
                found.resize(kernels.size());
        } catch (...) {
            VARNEK_REPORT(AO_NO_MEMORY, nullptr);
            ok = false;
        }
        // Distinct kernel elements have distinct element objects (the
        // index keeps each object under its own kernel element): no second
        // set.
        const size_t count =
            ok ? varnek::elements_of(walk.structure(), kernels.order().data(), found.size(), found.data()) : 0;
        result = ok ? ObjectListCreate(count > 0 ? static_cast<int32_t>(count) : 1) : nullptr;
        if (ok && !result)
            VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        if (result) {
            int32_t used = 0;
            for (ApplicationElement *object : found) {
                if (object) {
                    result->objects[used++] = object;
                    increaseRef(object);
                }
            }
            result->count = used;
        }
    }
    if (!result)
        VARNEK_EVENT();
    trace_list(kOperation, result);
    return result;
}

VARNEK_API StringList *ApplicationElement_ListAllRelatedElements(ApplicationElement *element) noexcept
{
    static constexpr const char *kOperation = "ApplicationElement_ListAllRelatedElements";
    varnek::ApiCall call;
    varnek::trace_entry(kOperation, varnek::print_as<ApplicationElement_Print>, element);
    VARNEK_CHECK(varnek::ApplicationElements, element, nullptr);
    ApplElem *kernel = kernel_of(element);
    StringList *names = nullptr;
    if (kernel) {
        Walk walk(element);
        Gathered kernels;
        if (walk.ok() && connected_elements(walk, kernel, kernels)) {
            // Each name once (exact comparison), in the order first met.
            std::vector<const char *> unique;
            std::unordered_set<std::string_view> seen;
            bool ok = true;
            try {
                for (void *member : kernels.order()) {
                    const char *name = AE_GetName(static_cast<ApplElem *>(member), TRUE);
                    if (name && seen.insert(name).second)
                        unique.push_back(name);
                }
            } catch (...) {
                VARNEK_REPORT(AO_NO_MEMORY, nullptr);
                ok = false;
            }
            names = ok ? make_names(unique) : nullptr;
        }
    }
    if (!names)
        VARNEK_EVENT();
    trace_names(kOperation, names);
    return names;
}

VARNEK_API ObjectList *ApplicationElement_GetRelatedElementsByRelationship(ApplicationElement *element,
                                                                           int32_t relationship) noexcept
{
    static constexpr const char *kOperation = "ApplicationElement_GetRelatedElementsByRelationship";
    varnek::ApiCall call;
    varnek::trace_entry(kOperation, varnek::print_as<ApplicationElement_Print>, element);
    if (traced(5))
        IVREL_Debug("relShip: %d\n", 0, static_cast<int>(relationship));
    ObjectList *result = ApplicationElement_GetRelatedElementsByRelationship_I(element, relationship);
    if (!result)
        VARNEK_EVENT();
    trace_list(kOperation, result);
    return result;
}

VARNEK_API StringList *ApplicationElement_ListRelatedElementsByRelationship(ApplicationElement *element,
                                                                            int32_t relationship) noexcept
{
    static constexpr const char *kOperation = "ApplicationElement_ListRelatedElementsByRelationship";
    varnek::ApiCall call;
    varnek::trace_entry(kOperation, varnek::print_as<ApplicationElement_Print>, element);
    if (traced(5))
        IVREL_Debug("relShip: %d\n", 0, static_cast<int>(relationship));
    ObjectList *elements = ApplicationElement_GetRelatedElementsByRelationship_I(element, relationship);
    StringList *names = elements ? names_of(elements) : nullptr;
    ObjectListDelete(elements);
    if (!names)
        VARNEK_EVENT();
    trace_names(kOperation, names);
    return names;
}

}  // extern "C"
