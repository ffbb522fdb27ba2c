// ApplicationElement: the attachment of its kernel objects to the calling
// thread, and the lookups of its instances by id, by exact name and by name
// pattern.
#include <cstdint>
#include <cstdio>

#include "internal/application_element.h"
#include "internal/instance_element.h"
#include "internal/session.h"
#include "internal/structure.h"
#include "ivrel_appl_elem.h"
#include "ivrel_error.h"
#include "ivrel_object_list.h"
#include "ivrel_rights_checks.h"
#include "ivrel_selection_state.h"
#include "ivrel_instance_loading.h"
#include "ivrel_thread.h"
#include "ivrel_user_group.h"
#include "ivrel_value_compare.h"
#include "ivrel_env_paths.h"
#include "ivrel_appl_elem_tree.h"
#include "ivrel_instance_pool.h"
#include "ivrel_inst_elem_submats.h"
#include "ivrel_inst_attr.h"
#include "varnek_instance_element_iterator.h"
#include "varnek_name_iterator.h"
#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

using varnek::ApplicationElements;
using varnek::traced;

inline constexpr uint32_t kRead = 1;
inline constexpr int32_t kSubmatrix = 38;
inline constexpr int32_t kLocalColumn = 39;

bool deleting(ApplicationElement *element) noexcept
{
    return std::atomic_ref<uint32_t>(element->flags).load(std::memory_order_acquire) & kElementDeleting;
}

const char *name_of(ApplElem *element) noexcept
{
    const char *name = element ? AE_GetName(element, TRUE) : nullptr;
    return name ? name : "";
}

// The selected instances of the element named exactly `name`, listed with
// the group on the element; the element's previous group is put back and
// the name selection reset, so that the shared kernel element keeps no
// trace of this session's lookup.  None after a report, whose code `code`
// receives (AO_NO_INSTELEM: none is named so).
ObjectList *instances_named(ApplElem *kernel, const char *name, UserGroup *group, uint32_t &code) noexcept
{
    UserGroup *previous = AE_GetUserGroupObject(kernel);
    ObjectList *listed = nullptr;
    if (AE_SetUserGroupObject(kernel, group) && AE_ResetSelectInstElem(kernel) &&
        AE_SelectInstElemByRef(kernel, nullptr) && AE_SelectInstElemByNameNoWildCard(kernel, name) &&
        (GetInstanceCache() || AE_ReLoadInstances(kernel, FALSE)))
        listed = AE_ListInstElems(kernel);
    code = listed ? 0 : ERR_GetLast();
    AE_ResetSelectInstElem(kernel);
    AE_SetUserGroupObject(kernel, previous);
    if (previous)
        UG_Delete(previous);
    return listed;
}

}  // namespace

InstanceElement *ApplicationElement_GetInstanceByName_I(ApplicationElement *element, const char *name) noexcept
{
    VARNEK_CHECK(ApplicationElements, element, nullptr);
    ApplElem *kernel = element->element;
    if (!kernel) {
        VARNEK_REPORT(AO_NO_OBJECT, "Ivrel application element");
        return nullptr;
    }
    if (!name) {
        VARNEK_REPORT(AO_BAD_PARAMETER, "No instance name");
        return nullptr;
    }
    AttachObject(kernel);
    UserGroup *group = nullptr;
    const bool decided = varnek::rights_group(element->structure ? element->structure->session : nullptr, group);
    InstanceElement *found = nullptr;
    if (decided && (!group || UG_CheckApplElem(group, kernel, kRead))) {
        uint32_t code = 0;
        ObjectList *listed = instances_named(kernel, name, group, code);
        const int32_t count = ObjectListGetCount(listed);
        char text[600];
        if (!listed && code == AO_NO_INSTELEM) {
            std::snprintf(text, sizeof text, "%s as instance at AE %s.", name, name_of(kernel));
            VARNEK_REPORT(AO_NOT_FOUND, text);
        } else if (count > 1) {
            std::snprintf(text, sizeof text, "Name %s number found %ld of AE %s.", name, static_cast<long>(count),
                          name_of(kernel));
            VARNEK_REPORT(AO_NOT_UNIQUE, text);
        } else if (count == 1) {
            auto *instance = static_cast<InstElem *>(listed->objects[0]);
            if (instance && (!group || UG_CheckInstElem(group, instance, kRead)))
                found = ApplicationElement_GetInstanceByIvrelInstElem(element, instance);
        }
        ObjectListDelete(listed);
    }
    if (group)
        UG_Delete(group);
    AE_Detach(kernel);
    if (!found)
        VARNEK_EVENT();
    return found;
}

namespace {

// The selection of the element's instances by a name pattern, for the
// listings: the element's earlier selection reset first (a uniqueness check
// or a lookup must not narrow the listing), no reference instance, the
// session's user group handed to the element, the pattern.  The listed
// instances, or none: `empty` tells an empty selection (AO_NO_INSTELEM)
// from a failure (reported).
ObjectList *instances_matching(ApplicationElement *element, const char *pattern, bool &empty) noexcept
{
    empty = false;
    ApplElem *kernel = element->element;
    UserGroup *group = nullptr;
    if (!varnek::rights_group(element->structure ? element->structure->session : nullptr, group))
        return nullptr;
    ObjectList *listed = nullptr;
    bool selected = AE_SetUserGroupObject(kernel, group) && AE_ResetSelectInstElem(kernel) &&
                    AE_SetSelection(kernel, nullptr) && AE_SelectInstElemByRef(kernel, nullptr) &&
                    AE_SelectInstElemByName(kernel, pattern) &&
                    (GetInstanceCache() || AE_ReLoadInstances(kernel, FALSE));
    if (group)
        UG_Delete(group);
    if (!selected) {
        VARNEK_EVENT();
        return nullptr;
    }
    // No list and no error pending is an empty selection: the kernel leaves
    // AO_NO_INSTELEM, or, when a note or warning of an earlier call was
    // pending, only its AO_EVENT.
    if (!(listed = AE_ListInstElems(kernel)) && (ERR_GetLast() == AO_NO_INSTELEM || !ERR_isError(ERR_GetLast())))
        empty = true;
    return listed;
}

}  // namespace

extern "C" {

VARNEK_API void ApplicationElement_Attach(ApplicationElement *element) noexcept
{
    VARNEK_CHECK(ApplicationElements, element, );
    if (deleting(element) || !element->element)
        return;
    const int32_t base = AE_GetBeId(element->element);
    if (base == kSubmatrix || base == kLocalColumn) {
        Environment *environment = AE_GetEnvironment(element->element);
        if (environment) {
            ENV_AttachLocalColumnApplElems(environment, element->pool);
            releaseRef(environment);
        }
        return;
    }
    if (!element->pool) {
        AttachObject(element->element);
        return;
    }
    // Both at once, or the thread waits for both.
    void *both[2] = {element->element, element->pool};
    ObjectList list{2, both};
    AttachObjectList(&list);
}

VARNEK_API void ApplicationElement_Detach(ApplicationElement *element) noexcept
{
    VARNEK_CHECK(ApplicationElements, element, );
    if (deleting(element))
        return;
    if (element->pool)
        DetachObject(element->pool);
    if (element->element)
        AE_Detach(element->element);
}

VARNEK_API InstanceElement *ApplicationElement_GetInstanceById(ApplicationElement *element,
                                                               const T_LONGLONG *ieId) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("ApplicationElement_GetInstanceById", varnek::print_as<ApplicationElement_Print>, element);
    VARNEK_CHECK(ApplicationElements, element, nullptr);
    if (traced(5)) {
        char *text = ieId ? LongLongToString(ieId->low, ieId->high) : nullptr;
        IVREL_Debug("ieId: %s\n", 0, text ? text : "NULL");
        std::free(text);
    }
    InstanceElement *found = nullptr;
    ApplElem *kernel = element->element;
    if (!ieId) {
        VARNEK_REPORT(AO_BAD_PARAMETER, "No ieId defined at ApplicationElement_GetInstanceById");
    } else if (!kernel) {
        VARNEK_REPORT(AO_NO_OBJECT, "Ivrel application element");
    } else {
        ApplicationElement_Attach(element);
        InstElem *instance = AE_GetInstElemById(kernel, *ieId);
        if (!instance) {
            // The kernel answers an unknown id without a report of its own.
            char *id = LongLongToString(ieId->low, ieId->high);
            char text[600];
            std::snprintf(text, sizeof text, "Instance with id %s of application element %s", id ? id : "?",
                          name_of(kernel));
            std::free(id);
            VARNEK_REPORT(AO_NOT_FOUND, text);
        }
        if (instance && IE_IsUpdating(instance))
            IE_ClearSubMat(instance);
        UserGroup *group = nullptr;
        bool granted =
            instance && varnek::rights_group(element->structure ? element->structure->session : nullptr, group);
        if (granted && group) {
            ObjectList *parents = AE_ListSecurtiyParents(kernel);
            if (parents)
                AttachObjectList(parents);
            granted = UG_CheckApplElem(group, kernel, kRead) && UG_CheckInstElem(group, instance, kRead);
            ObjectListDelete(parents);
        }
        if (group)
            UG_Delete(group);
        if (granted) {
            if (!(found = ApplicationElement_GetInstanceByIvrelInstElem(element, instance)))
                VARNEK_EVENT();
            ApplicationElement_SetAllNewFlag(element);
        }
        if (instance)
            releaseRef(instance);
        ApplicationElement_Detach(element);
    }
    if (!found)
        VARNEK_EVENT();
    varnek::trace_return_object("ApplicationElement_GetInstanceById", varnek::print_as<InstanceElement_Print>, found);
    return found;
}

VARNEK_API InstanceElement *ApplicationElement_GetInstanceByName(ApplicationElement *element, const char *name) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("ApplicationElement_GetInstanceByName", varnek::print_as<ApplicationElement_Print>, element);
    if (traced(5))
        IVREL_Debug("ieName: '%s'\n", 0, name ? name : "NULL");
    InstanceElement *found = ApplicationElement_GetInstanceByName_I(element, name);
    if (found)
        ApplicationElement_SetAllNewFlag(element);
    varnek::trace_return_object("ApplicationElement_GetInstanceByName", varnek::print_as<InstanceElement_Print>, found);
    return found;
}

VARNEK_API InstanceElementIterator *ApplicationElement_GetInstances(ApplicationElement *element,
                                                                    const char *pattern) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("ApplicationElement_GetInstances", varnek::print_as<ApplicationElement_Print>, element);
    VARNEK_CHECK(ApplicationElements, element, nullptr);
    if (traced(5))
        IVREL_Debug("pattern: %s\n", 0, pattern ? pattern : "NULL");
    if (!element->element) {
        VARNEK_REPORT(AO_NO_OBJECT, "Ivrel application element");
        VARNEK_EVENT();
        return nullptr;
    }
    ApplicationElement_Attach(element);
    bool empty = false;
    ObjectList *listed = instances_matching(element, pattern, empty);
    InstanceElementIterator *result = nullptr;
    if (listed || empty) {
        ObjectList *objects = listed ? ObjectListCreate(listed->count) : nullptr;
        if (listed && !objects) {
            VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        } else {
            ApplicationElement_SetAllNewFlag(element);
            for (int32_t i = 0; listed && i < listed->count; ++i) {
                if (auto *instance = static_cast<InstElem *>(listed->objects[i]))
                    objects->objects[i] = ApplicationElement_GetInstanceByIvrelInstElem(element, instance);
            }
            ApplicationElement_SetAllNewFlag(element);
            result = InstanceElementIterator_Create(objects);
            ObjectListDelete(objects);
        }
    }
    ObjectListDelete(listed);
    ApplicationElement_Detach(element);
    if (!result)
        VARNEK_EVENT();
    varnek::trace_return_object("ApplicationElement_GetInstances", varnek::print_as<InstanceElementIterator_Print>,
                                result);
    return result;
}

VARNEK_API NameIterator *ApplicationElement_ListInstances(ApplicationElement *element, const char *pattern) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("ApplicationElement_ListInstances", varnek::print_as<ApplicationElement_Print>, element);
    VARNEK_CHECK(ApplicationElements, element, nullptr);
    if (traced(5))
        IVREL_Debug("pattern: %s\n", 0, pattern ? pattern : "NULL");
    if (!element->element) {
        VARNEK_REPORT(AO_NO_OBJECT, "Ivrel pplication element");
        VARNEK_EVENT();
        return nullptr;
    }
    ApplicationElement_Attach(element);
    bool empty = false;
    ObjectList *listed = instances_matching(element, pattern, empty);
    NameIterator *result = nullptr;
    if (listed || empty) {
        StringList *names = listed ? StringListCreate(listed->count) : nullptr;
        bool made = !listed || names;
        for (int32_t i = 0; made && listed && i < listed->count; ++i) {
            auto *instance = static_cast<InstElem *>(listed->objects[i]);
            const char *name = instance ? IE_GetName(instance) : nullptr;
            if (!(names->stream[i] = strdup(name ? name : "")))
                made = false;
        }
        if (made)
            result = NameIterator_Create(names);
        if (!result) {
            StringListDelete(names);
            VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        }
    }
    ObjectListDelete(listed);
    ApplicationElement_Detach(element);
    if (!result)
        VARNEK_EVENT();
    if (traced(4)) {
        IVREL_Debug("Return ApplicationElement_ListInstances():\n", 0);
        varnek::print_object(result);
    }
    return result;
}

}  // extern "C"
