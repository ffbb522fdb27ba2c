// AoSession: the instance of the session's user in the model.
#include "internal/application_element.h"
#include "internal/instance_element.h"
#include "internal/session.h"
#include "internal/session_security.h"
#include "internal/structure.h"
#include "ivrel_object_list.h"
#include "varnek_instance_element.h"

using varnek::AoSessions;

extern "C" {

// Looks the session's user name up in the first element derived from AoUser; later ones are not
// searched. Getting the structure may first log the user in or open the environment, so a refused
// login also ends in null.
VARNEK_API InstanceElement *AoSession_GetUser(AoSession *session) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("AoSession_GetUser", varnek::print_as<AoSession_Print>, session);
    VARNEK_CHECK(AoSessions, session, nullptr);
    InstanceElement *user = nullptr;
    ApplicationStructure *structure = AoSession_GetApplicationStructure_I(session);
    ObjectList *elements = structure ? ApplicationStructure_GetElementsByBaseType_I(structure, "AoUser") : nullptr;
    auto *element = elements && elements->count > 0 ? static_cast<ApplicationElement *>(elements->objects[0]) : nullptr;
    // With security ignored the structure comes without a login, so the user name can still be
    // null here.
    if (element && session->user)
        user = ApplicationElement_GetInstanceByName_I(element, session->user);
    // The element is borrowed from this list without a reference of its own, so the list goes only
    // after the lookup.
    ObjectListDelete(elements);
    // Gives back the reference the structure getter added; the session keeps its own.
    if (structure)
        ApplicationStructure_Delete(structure);
    if (!user)
        VARNEK_EVENT();
    varnek::trace_return_object("AoSession_GetUser", varnek::print_as<InstanceElement_Print>, user);
    return user;
}

}  // extern "C"
