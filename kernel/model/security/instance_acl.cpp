// The access-control list a new instance receives when it is stored: the
// environment's initial rights, else those of the instances its references
// for initial rights point at, else its element's, else its father's list.
#include "model/environment/environment.h"
#include "objects/held.h"
#include "objects/object_check.h"
#include "objects/report.h"
#include "ivrel_access_control.h"
#include "ivrel_access_keys.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_appl_ref.h"
#include "ivrel_error.h"
#include "ivrel_initial_rights.h"
#include "ivrel_inst_attr_target.h"
#include "ivrel_inst_elem.h"
#include "ivrel_object.h"
#include "ivrel_object_list.h"
#include "ivrel_rights_checks.h"
#include "ivrel_thread.h"

namespace {

constexpr int32_t kInstanceSecurity = 2;

using ivrel::Held;

struct Attributes {
    ObjectList *list;
    ~Attributes() { ObjectListDelete(list); }
};

// The instance's list, made and given to the instance when it has none;
// with a reference for the caller.  NULL after a report.
AccessControlList *list_of(InstElem *instance)
{
    if (AccessControlList *list = IE_GetAccessControlList(instance))
        return list;
    AccessControlList *made = ACL_Create();
    if (!made)
        return nullptr;
    if (!IE_SetAccessControlList(instance, made)) {
        releaseRef(made);
        return nullptr;
    }
    return made;
}

// Adds the initial rights meant for the element to the instance's list.
bool add_rights(InstElem *instance, InitialRightSequence *rights, uint32_t elementId)
{
    Held<AccessControlList> list(list_of(instance));
    return list.object && ACL_AddInitialRights(list.object, rights, elementId);
}

// The initial rights of the instances that the element's references for
// initial rights point at.  `used` tells whether the element has such a
// reference; the answer is that of the last addition (false when nothing
// was added).
bool add_referenced_rights(InstElem *instance, ApplElem *element, uint32_t elementId, bool &used)
{
    used = false;
    Attributes attributes{AE_ListAttributes(element)};
    bool added = false;
    for (int32_t position = 0; attributes.list && position < attributes.list->count; ++position) {
        auto *attribute = static_cast<ApplAttr *>(attributes.list->objects[position]);
        Held<ApplRef> reference(attribute ? AA_GetReference(attribute) : nullptr);
        if (!reference.object || !AR_UseForInitialRights(reference.object))
            continue;
        used = true;
        Held<InstAttr> value(IE_GetInstAttrByPos(instance, position));
        Held<InstElem> target(value.object ? IA_GetTargetInstElem(value.object) : nullptr);
        InitialRightSequence *rights = target.object ? IE_GetInitialRights(target.object) : nullptr;
        if (rights && rights->count > 0)
            added = add_rights(instance, rights, elementId);
    }
    return added;
}

// The father's list: its entries appended to the instance's list, or a copy
// of it for an instance without one.  False without father or father's list.
bool inherit_from_father(InstElem *instance)
{
    Held<InstElem> father(IE_GetFather(instance));
    if (!father.object)
        return false;
    Held<AccessControlList> fathers(IE_GetAccessControlList(father.object));
    if (!fathers.object)
        return false;
    Held<AccessControlList> own(IE_GetAccessControlList(instance));
    if (!own.object) {
        Held<AccessControlList> copy(ACL_Copy(fathers.object));
        return copy.object && IE_SetAccessControlList(instance, copy.object);
    }
    const int32_t count = ACL_GetCount(fathers.object);
    if (count < 0)
        return false;
    for (int32_t i = 0; i < count; ++i) {
        // The list takes the clone over, also when the append fails.
        AccessControlListEntry *entry = AccessControlListEntryClone(ACL_GetEntry(fathers.object, i));
        if (!entry || !ACL_AppendEntry(own.object, entry))
            return false;
    }
    return IE_SetAccessControlList(instance, own.object) != FALSE;
}

}  // namespace

extern "C" IVREL_API ivbool ENV_SetACLForInstElem(Environment *environment, InstElem *instance) noexcept
{
    IVREL_CHECK_OBJ_FMT(environment, OBJ_ENVIRONMENT, "Environment", "Expected: ENV, input: %d", FALSE);
    IVREL_CHECK_OBJ(instance, OBJ_INSTELEM, "Instance element", "IE", FALSE);
    if (ivrel::environment_refused(environment, "Access-control list of a new instance")) {
        IVREL_EVENT();
        return FALSE;
    }
    AttachObject(environment);
    Held<ApplElem> element(IE_GetApplElem(instance));
    if (!element.object) {
        IVREL_EVENT();
        return FALSE;
    }
    if ((AE_GetSecurityLevel(element.object) & kInstanceSecurity) == 0)
        return TRUE;
    const auto elementId = static_cast<uint32_t>(AE_GetId(element.object));
    bool done = false;
    if (InitialRightSequence *rights = ENV_GetInitialRights(environment)) {
        done = add_rights(instance, rights, elementId);
    } else {
        bool used = false;
        done = add_referenced_rights(instance, element.object, elementId, used);
        if (!used) {
            InitialRightSequence *own = AE_GetInitialRights(element.object);
            done = own && own->count > 0 ? add_rights(instance, own, elementId) : inherit_from_father(instance);
        }
    }
    if (!done)
        IVREL_EVENT();
    return done ? TRUE : FALSE;
}
