// ApplicationStructure: the roads from kernel objects (elements, references,
// enumerations) to the structure's wrappers, and the relations of an
// element object.
#include <cstdint>

#include "internal/application_element.h"
#include "internal/relation.h"
#include "internal/session.h"
#include "internal/structure.h"
#include "ivrel_appl_elem.h"
#include "ivrel_env_lookup.h"
#include "ivrel_object_list.h"
#include "ivrel_rights_checks.h"
#include "ivrel_thread.h"
#include "ivrel_user_group.h"

namespace {

// Leads from kernel elements, references and enumerations to the wrappers the structure keeps, and
// collects the relations that start at an element. The element road asks `rights_group` for the
// session's group and applies the READ right before it looks for a wrapper. The enumeration road
// adds a missing wrapper and looks again. The relation search walks the structure's collection
// with a callback, and the two share one `OfElement` that carries the growing result and the
// failure flag.
inline constexpr uint32_t kRead = 1;
inline constexpr int32_t kEnvironmentBase = 1;

// Below ODS version 4.09 the environment element is hidden.
bool hides_environment(ApplicationStructure *structure) noexcept
{
    return structure->session && structure->session->odsVersion < 4.09f;
}

// No group means no restriction; a refused element and one without a wrapper both come back as
// null.
ApplicationElement *element_object(ApplicationStructure *structure, ApplElem *kernel, UserGroup *group) noexcept
{
    if (group && !UG_CheckApplElem(group, kernel, kRead))
        return nullptr;
    return varnek::element_of(structure, kernel);
}

}  // namespace

// True with a null `group` means that no rights check applies; false means the caller must refuse,
// and then `group` is null too. A group handed out belongs to the caller, who ends it with
// `UG_Delete`. The old value of `group` is overwritten, so it must not hold a reference on entry.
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
    // The group served only this one check and is given back whether or not a wrapper was found.
    if (group)
        UG_Delete(group);
    return found;
}

ObjectList *ApplicationStructure_GetRelationsByIvrelApplRef(ApplicationStructure *structure,
                                                            ApplRef *reference) noexcept
{
    VARNEK_CHECK(varnek::ApplicationStructures, structure, nullptr);
    // Without a relation collection the answer is null and nothing is reported here.
    if (!structure->relations)
        return nullptr;
    return varnek::relations_of(structure, reference);
}

EnumerationDefinition *ApplicationStructure_GetEnumerationDefinitionByIvrelEnumDef(ApplicationStructure *structure,
                                                                                   EnumDef *enumeration) noexcept
{
    VARNEK_CHECK(varnek::ApplicationStructures, structure, nullptr);
    if (!enumeration) {
        VARNEK_REPORT(AO_NO_OBJECT, "Enumeration Definition");
        return nullptr;
    }
    if (EnumerationDefinition *found = varnek::enumeration_of(structure, enumeration))
        return found;
    // Wrapped on first use: an enumeration that came into the environment
    // after the structure was made.
    if (structure->enumerations)
        VARNEK_REPORT(AO_NOT_FOUND, "Enumeration Definition");
    // The result of the call serves only as a sign of success, so the new wrapper is fetched by a
    // second lookup.
    if (!ApplicationStructure_AddEnumerationDefinition(structure, enumeration))
        return nullptr;
    EnumerationDefinition *found = varnek::enumeration_of(structure, enumeration);
    if (!found)
        VARNEK_EVENT();
    return found;
}

namespace {

// The state of one relation search. During the walk `result->count` is the capacity and `used` the
// number of entries filled; the caller sets the count to `used` before it returns or deletes the
// list.
struct OfElement {
    ApplicationElement *element;
    bool hideEnvironment;
    ObjectList *result;
    int32_t used;
    bool failed;
};

// TRUE goes on to the next object, also for one that is passed over; FALSE ends the walk after a
// failed allocation.
ivbool collect_of_element(void *object, void *argument) noexcept
{
    auto *search = static_cast<OfElement *>(argument);
    if (getObjType(object) != OBJ_API_APPLICATIONRELATION)
        return TRUE;
    auto *relation = static_cast<ApplicationRelation *>(object);
    // Compares wrapper addresses, which works because the structure keeps one wrapper per kernel
    // element.
    if (varnek::relation_element(relation, true) != search->element)
        return TRUE;
    if (search->hideEnvironment) {
        ApplicationElement *target = varnek::relation_element(relation, false);
        // A relation whose target cannot be resolved is kept, as it is not known to lead to the
        // environment.
        if (target && target->element && AE_GetBeId(target->element) == kEnvironmentBase)
            return TRUE;
    }
    // Full: the capacity doubles, so starting from 8 the ninth relation found makes a list of 16
    // and the seventeenth one of 32.
    if (search->used == search->result->count) {
        ObjectList *larger = ObjectListCreate(search->result->count * 2);
        if (!larger) {
            VARNEK_REPORT(AO_NO_MEMORY, nullptr);
            search->failed = true;
            return FALSE;
        }
        for (int32_t i = 0; i < search->used; ++i)
            larger->objects[i] = search->result->objects[i];
        search->result->count = 0;  // the entries moved with their references
        ObjectListDelete(search->result);
        search->result = larger;
    }
    // The list holds its own reference to each relation, independent of the collection's.
    ApplicationRelation_IncreaseRef(relation);
    search->result->objects[search->used++] = relation;
    return TRUE;
}

}  // namespace

ObjectList *ApplicationStructure_GetRelationOfElement(ApplicationStructure *structure,
                                                      ApplicationElement *element) noexcept
{
    VARNEK_CHECK(varnek::ApplicationStructures, structure, nullptr);
    if (!element) {
        VARNEK_REPORT(AO_WRONG_ARGUMENTS, "No application elements");
        return nullptr;
    }
    OfElement search{element, hides_environment(structure), ObjectListCreate(8), 0, false};
    if (!search.result) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return nullptr;
    }
    // Without a collection the search is skipped and the caller gets an empty list, not null.
    if (Collection *relations = structure->relations) {
        // A collection that cannot be taken (reported) gives no answer, not
        // an empty one.
        if (!COL_Loop(relations, collect_of_element, &search, 0, -1))
            search.failed = true;
        DetachObject(relations);
    }
    if (search.failed) {
        VARNEK_EVENT();
        // Cut to the filled entries first, so that the deletion gives up just the references taken
        // during the walk.
        search.result->count = search.used;
        ObjectListDelete(search.result);
        return nullptr;
    }
    search.result->count = search.used;
    return search.result;
}
