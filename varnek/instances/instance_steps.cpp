// The steps the changing operations of an InstanceElement share: the
// session of an instance, the rights check under the session's user group,
// the set of kernel objects a call attaches, and the opening of a change.
#include "internal/application_element.h"
#include "internal/instance_element.h"
#include "internal/session.h"
#include "internal/structure.h"
#include "ivrel_appl_elem.h"
#include "ivrel_env_lookup.h"
#include "ivrel_env_paths.h"
#include "ivrel_rights_checks.h"
#include "ivrel_inst_attr.h"
#include "ivrel_thread.h"
#include "ivrel_user_group.h"

namespace {

// AttachSet::add compares an element's base id with these two and attaches both kinds through the
// environment, not through its collection.
inline constexpr int32_t kSubmatrix = 38;
inline constexpr int32_t kLocalColumn = 39;

}  // namespace

// Null at any link of the chain gives null. A session found gets one more reference, which the
// caller gives back with AoSession_Delete.
AoSession *varnek::instance_session(InstanceElement *instance) noexcept
{
    ApplicationElement *element = instance ? instance->element : nullptr;
    ApplicationStructure *structure = element ? element->structure : nullptr;
    AoSession *session = structure ? structure->session : nullptr;
    if (session)
        AoSession_IncreaseRef(session);
    return session;
}

bool varnek::instance_rights(AoSession *session, ApplElem *element, ApplAttr *attribute, InstElem *instance,
                             uint32_t rights) noexcept
{
    UserGroup *group = nullptr;
    if (!varnek::rights_group(session, group))
        return false;
    // A session without a user group has no rights to check, so everything is granted.
    if (!group)
        return true;
    // A null argument counts as passed, so callers name just the levels they want checked. The
    // first refusal ends the chain.
    const bool granted = (!element || UG_CheckApplElem(group, element, rights)) &&
                         (!attribute || UG_CheckApplAttr(group, attribute, rights)) &&
                         (!instance || UG_CheckInstElem(group, instance, rights));
    UG_Delete(group);
    return granted;
}

varnek::AttachSet::AttachSet() noexcept : members_(nullptr), localColumns_(nullptr), made_(false) {}

varnek::AttachSet::~AttachSet() noexcept
{
    if (members_) {
        DetachObjects(members_);
        COL_Delete(members_);
    }
    if (localColumns_)
        releaseRef(localColumns_);
}

bool varnek::AttachSet::add(ApplElem *element, bool connected) noexcept
{
    if (!element)
        return true;
    const int32_t base = AE_GetBeId(element);
    // These elements never enter the collection, and `connected` has no effect on them. The first
    // one fetches the environment, which is kept until the destructor releases it; later ones find
    // it set and do nothing.
    if (base == kSubmatrix || base == kLocalColumn) {
        if (!localColumns_ && (localColumns_ = AE_GetEnvironment(element)))
            ENV_AttachLocalColumnApplElems(localColumns_, nullptr);
        return true;
    }
    // made_ records the attempt, not its success: after a failed COL_Create, later calls return
    // false instead of trying again.
    if (!members_ && !made_) {
        made_ = true;
        members_ = COL_Create("aeToAttach");
    }
    if (!members_)
        return false;
    if (!COL_AppendObject(members_, element, TRUE))
        return false;
    if (connected) {
        ObjectList *others = AE_ListConnected(element);
        const bool added = COL_AppendObjectList(members_, others, TRUE);
        ObjectListDelete(others);
        return added;
    }
    return true;
}

// No environment or no AoUnit element means there is nothing to add, which counts as success.
bool varnek::AttachSet::add_units(Environment *environment) noexcept
{
    ApplElem *units = environment ? ENV_GetAoUnitApplElem(environment) : nullptr;
    if (!units)
        return true;
    const bool added = add(units, true);
    releaseRef(units);
    return added;
}

void varnek::AttachSet::attach() noexcept
{
    if (members_)
        AttachObjects(members_);
}

// On true the caller owns the reference in `session`; on false `session` is null and nothing is
// held. Rebinding comes first because the session and element are read from the instance
// afterwards.
bool varnek::begin_instance_change(InstanceElement *instance, bool rebind, uint32_t rights,
                                   AoSession *&session) noexcept
{
    session = nullptr;
    if (rebind)
        InstanceElement_Rebind(instance);
    AoSession *found = instance_session(instance);
    if (!found)
        return false;
    ApplElem *element = instance->element ? instance->element->element : nullptr;
    // Rights of 0 skip the rights check, but the transaction check applies to every change.
    if ((rights && !instance_rights(found, element, nullptr, instance->instance, rights)) ||
        !AoSession_CheckTransaction(found)) {
        AoSession_Delete(found);
        return false;
    }
    session = found;
    return true;
}
