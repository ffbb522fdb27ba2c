// ApplicationStructure: the road from a kernel element to its element
// object.
#include <cstdint>

#include "internal/application_element.h"
#include "internal/session.h"
#include "internal/structure.h"
#include "ivrel_appl_elem.h"
#include "ivrel_env_lookup.h"
#include "ivrel_object_list.h"
#include "ivrel_rights_checks.h"
#include "ivrel_thread.h"
#include "ivrel_user_group.h"

namespace {

inline constexpr uint32_t kRead = 1;

struct Search {
    ApplElem *wanted;
    ApplicationElement *found;
};

ivbool match_element(void *object, void *argument) noexcept
{
    auto *search = static_cast<Search *>(argument);
    if (getObjType(object) == OBJ_API_APPLICATIONELEMENT &&
        static_cast<ApplicationElement *>(object)->element == search->wanted) {
        search->found = static_cast<ApplicationElement *>(object);
        ApplicationElement_IncreaseRef(search->found);
        return FALSE;
    }
    return TRUE;
}

ApplicationElement *element_object(ApplicationStructure *structure, ApplElem *kernel, UserGroup *group) noexcept
{
    if (group && !UG_CheckApplElem(group, kernel, kRead))
        return nullptr;
    Search search{kernel, nullptr};
    if (Collection *elements = structure->elements) {
        COL_Loop(elements, match_element, &search, 0, -1);
        DetachObject(elements);
    }
    if (!search.found)
        VARNEK_REPORT(AO_NOT_FOUND, "Application element");
    return search.found;
}

}  // namespace

bool varnek::rights_group(AoSession *session, UserGroup *&group) noexcept
{
    group = session ? AoSession_GetUserGroup(session) : nullptr;
    // None from a session whose security is neither loaded nor ignored
    // means no group could be made, not "no restriction".
    if (group || !session || (session->flags & (kSessionIgnoreSecurity | kSessionLoggedIn)))
        return true;
    VARNEK_REPORT(AO_ACCESS_DENIED, "No user group for the rights check");
    return false;
}

ApplicationElement *ApplicationStructure_GetElementByIvrelApplElem(ApplicationStructure *structure,
                                                                   ApplElem *element) noexcept
{
    VARNEK_CHECK(varnek::ApplicationStructures, structure, nullptr);
    UserGroup *group = nullptr;
    if (!varnek::rights_group(structure->session, group))
        return nullptr;
    ApplicationElement *found = element_object(structure, element, group);
    if (group)
        UG_Delete(group);
    return found;
}
