// ApplicationElement: the road from a kernel instance of the element to its
// InstanceElement, and the lookup of an instance by its exact name.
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

namespace {

using varnek::ApplicationElements;
using varnek::traced;

inline constexpr uint32_t kRead = 1;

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

InstanceElement *ApplicationElement_GetInstanceByIvrelInstElem(ApplicationElement *element, InstElem *instance) noexcept
{
    VARNEK_CHECK(ApplicationElements, element, nullptr);
    // No instance pool yet: every call gives a new object.
    InstanceElement *object = InstanceElement_Create(instance, AE_GetBeId(element->element));
    if (object && !InstanceElement_SetApplicationElement(object, element)) {
        InstanceElement_Delete(object);
        object = nullptr;
    }
    if (!object)
        VARNEK_REPORT(AO_NOT_FOUND, "Instance element");
    if (traced(17))
        IVREL_Debug("ApplicationElement_GetInstanceByIvrelInstElem instance (%p) of elemet %s.\n", 0,
                    static_cast<void *>(object), name_of(element->element));
    return object;
}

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
