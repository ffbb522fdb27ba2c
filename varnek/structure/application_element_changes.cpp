// ApplicationElement: the changes of an element of the model — its name, its
// base element — and its security: the access-control list, the security
// level, the initial rights and the marks on its references that pass
// initial rights on.  Each change saves a copy of the element first and logs
// the element with that copy; a change that cannot be logged is taken back
// before the call reports.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "internal/appl_elem_access.h"
#include "internal/application_element.h"
#include "internal/base_structure.h"
#include "internal/instance_element.h"
#include "internal/relation.h"
#include "internal/session.h"
#include "internal/structure.h"
#include "ivrel_access_control.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_appl_ref.h"
#include "ivrel_env_lookup.h"
#include "ivrel_error.h"
#include "ivrel_initial_rights.h"
#include "ivrel_keycode.h"
#include "ivrel_object_list.h"
#include "ivrel_rights_checks.h"
#include "ivrel_thread.h"
#include "ivrel_trace.h"
#include "ivrel_user_group.h"
#include "varnek_application_relation.h"
#include "varnek_base_element.h"
#include "varnek_instance_element.h"
#include "varnek_session.h"
#include "varnek_transaction.h"

namespace {

using varnek::ApplicationElements;
using varnek::traced;

inline constexpr size_t kNameLimit = 32;  // names of 31 characters at most
// The right bit that allowed() tests through UG_CheckApplElem when no model change is named. Only
// the two rights setters, set_rights and set_initial_rights, take that path.
inline constexpr uint32_t kGrant = 16;
// The three ways a setType combines with what is already there: set replaces, add merges in,
// remove takes away. The values are also passed on unchanged to ACL_UpdateAccessRight and
// InitialRightSequenceUpdate, so renumbering them here would alter what those calls receive.
inline constexpr int32_t kSetRights = 0;
inline constexpr int32_t kAddRights = 1;
inline constexpr int32_t kRemoveRights = 2;

// Must run before a setType is used: set_security_level treats whatever is neither set nor add as
// remove, so an unchecked value such as 7 would clear bits.
bool known_set_type(int32_t setType) noexcept
{
    return setType == kSetRights || setType == kAddRights || setType == kRemoveRights;
}

// The frame of a setter: the element's kernel element and session, the
// user-group rule, an open transaction, the copy of the element as it was
// and its log entry.  What it holds is given back when it ends.
class Change {
public:
    // Takes nothing yet. allowed() has to succeed before save() or log(), because it fills kernel_
    // and session_, and save() has to come before log(), which hands over the copy. Call allowed()
    // once per object: a second call would overwrite session_ without giving the first one back.
    explicit Change(ApplicationElement *element) noexcept : element_(element) {}
    ~Change()
    {
        // Each member is tested on its own because a setter may leave at any stage: after a
        // refusal there is no copy, and after a failed lookup there may be neither kernel element
        // nor session. The session goes last, after the objects used with it.
        if (copy_) {
            DetachObject(copy_);
            releaseRef(copy_);
        }
        if (kernel_)
            DetachObject(kernel_);
        if (session_)
            AoSession_Delete(session_);
    }
    // A second object holding the same pointers would detach and release them twice.
    Change(const Change &) = delete;
    Change &operator=(const Change &) = delete;

    // Whether the change may be made now: `refusal` names a change of the
    // model, refused under any user group; without it the group needs the
    // GRANT right on the element.  False after a report.
    bool allowed(const char *refusal) noexcept
    {
        kernel_ = element_->element;
        if (!kernel_) {
            VARNEK_REPORT(AO_NO_OBJECT, "Ivrel application element");
            return false;
        }
        // The pointer is loaded once, with acquire order, so the null test and the call below work
        // on the same value even if another thread stores a new one meanwhile.
        ApplicationStructure *structure =
            std::atomic_ref<ApplicationStructure *>(element_->structure).load(std::memory_order_acquire);
        session_ = structure ? ApplicationStructure_GetSession_I(structure) : nullptr;
        if (!session_) {
            // kernel_ is not attached yet at this point. Clearing it keeps the destructor from
            // detaching an element that was never attached.
            kernel_ = nullptr;
            VARNEK_REPORT(AO_NO_OBJECT, "AoSession");
            return false;
        }
        AttachObject(kernel_);
        // The two rules exclude each other: a named change goes through model_change_allowed and
        // never looks at GRANT, while a null refusal goes through the user group alone.
        if (refusal) {
            if (!varnek::model_change_allowed(session_, refusal))
                return false;
        } else {
            UserGroup *group = nullptr;
            if (!varnek::rights_group(session_, group))
                return false;
            // rights_group can succeed and still leave group null; no group then means no
            // restriction. With a group, the GRANT bit on this element decides.
            const bool granted = !group || UG_CheckApplElem(group, kernel_, kGrant);
            if (group)
                UG_Delete(group);
            // The group has already been given back here, so both outcomes leave nothing behind
            // except what the destructor handles.
            if (!granted)
                return false;
        }
        // Checked last, so a caller without permission is refused whether or not a transaction is
        // open.
        return AoSession_CheckTransaction(session_) != FALSE;
    }

    // Saves the element as it is now.  False after a report.
    bool save() noexcept
    {
        // Has to run before the kernel element is touched, since the copy is both the "before"
        // state in the log entry and, for the name and the initial rights, the source for taking
        // the change back.
        copy_ = AE_Copy(kernel_);
        return copy_ != nullptr;
    }

    // Passes the element as it is now together with the copy as it was, so it belongs after the
    // change. On false the caller must restore the old value itself; nothing is undone here.
    bool log(int32_t op) noexcept { return AoSession_LogTransaction(session_, kernel_, copy_, op) != FALSE; }

    ApplicationElement *element() const noexcept { return element_; }
    // The accessors lend their pointers: they are valid only while the Change lives, and copy() is
    // null until save() has succeeded.
    ApplElem *kernel() const noexcept { return kernel_; }
    ApplElem *copy() const noexcept { return copy_; }
    AoSession *session() const noexcept { return session_; }

private:
    ApplicationElement *element_;
    ApplElem *kernel_ = nullptr;
    ApplElem *copy_ = nullptr;
    AoSession *session_ = nullptr;
};

// Whether another element of the model bears the name (exactly); false
// also when the model cannot be listed (after a report): a name that cannot
// be checked is not taken on.
bool name_free(Environment *env, ApplElem *kernel, const char *name, bool &listed) noexcept
{
    // The result is true when the name can be taken. When it is false, `listed` tells the two
    // reasons apart: true means another element has the name, false means the elements could not
    // be listed. set_name adds a duplicate-name report only in the first case.
    listed = true;
    ObjectList *elements = ENV_ListApplElems(env);
    if (!elements) {
        // A null list is no failure if the last error says there are no application elements:
        // nothing can clash, so the name is free.
        listed = ERR_GetLast() == AO_NO_APPLELEMS;
        return listed;
    }
    bool free = true;
    for (int32_t i = 0; free && i < elements->count; ++i) {
        auto *other = static_cast<ApplElem *>(elements->objects[i]);
        // Leaving out the element itself lets it be given the name it already has without counting
        // as a duplicate.
        if (!other || other == kernel)
            continue;
        // An element without a name (a new one) bears none.
        if (AE_CompareName(other, "*", 2) != 0)
            continue;
        const char *otherName = AE_GetName(other, TRUE);
        // strcmp compares case-sensitively, so "Pump" and "pump" can both exist. A null name
        // counts as no clash, and the loop condition stops at the first match.
        free = !otherName || std::strcmp(otherName, name) != 0;
    }
    ObjectListDelete(elements);
    return free;
}

// Checks run from cheap to costly: permission, null, empty, length, and only then the search
// through all elements. The element is untouched until every one of them has passed.
bool set_name(ApplicationElement *element, const char *name) noexcept
{
    Change change(element);
    if (!change.allowed("set name of element"))
        return false;
    if (!name) {
        VARNEK_REPORT(AO_BAD_PARAMETER, "The name of the application element is not available (null)");
        return false;
    }
    if (!*name) {
        VARNEK_REPORT(AO_BAD_PARAMETER, "The name of the application element must not empty");
        return false;
    }
    // The limit counts the terminating zero: 31 characters give 31 >= 32, which is false, and
    // pass; 32 characters are refused.
    if (std::strlen(name) >= kNameLimit) {
        // The precision in %.500s bounds a name of arbitrary length, so the fixed text, the name
        // and the number fit in 600 bytes together.
        char text[600];
        std::snprintf(text, sizeof text, "The name of the application element is to long, <%.500s> max length %d", name,
                      static_cast<int>(kNameLimit));
        VARNEK_REPORT(AO_BAD_PARAMETER, text);
        return false;
    }
    Environment *env = element->structure ? element->structure->env : nullptr;
    bool listed = false;
    // The short circuit leaves `listed` false when there is no environment, and name_free is then
    // not called. The branches below rely on this to choose the report.
    if (!env || !name_free(env, change.kernel(), name, listed)) {
        if (!env) {
            VARNEK_REPORT(AO_NO_OBJECT, "Environment");
        } else if (listed) {
            char text[600];
            std::snprintf(text, sizeof text, "Application element with name %.500s", name);
            VARNEK_REPORT(AO_DUPLICATE_NAME, text);
        }
        return false;
    }
    // Order matters: the copy is made first and so keeps the old name. If AE_SetName fails,
    // nothing is logged and the copy is simply dropped.
    if (!change.save() || !AE_SetName(change.kernel(), name))
        return false;
    // If logging fails, the old name is read from the copy, because the kernel element already
    // bears the new one. That string stays usable since the copy lives until `change` goes out of
    // scope.
    if (change.log(TRANSACTION_MODIFIED))
        return true;
    // Not logged: the old name comes back.
    if (const char *old = AE_GetName(change.copy(), TRUE))
        AE_SetName(change.kernel(), old);
    return false;
}

// A null base is accepted and goes through as a null kernel base element, which leaves the element
// with no base set. The former base is held in `old` throughout, so it can be put back if logging
// fails.
bool set_base_element(ApplicationElement *element, BaseElement *base) noexcept
{
    Change change(element);
    if (!change.allowed("set baseelement"))
        return false;
    if (base)
        VARNEK_CHECK(varnek::BaseElements, base, false);
    BaseElem *kernelBase = base ? BaseElement_GetAoBaseElem(base) : nullptr;
    // A given base without a kernel counterpart must stop here; going on would pass null and look
    // like a request for no base.
    if (base && !kernelBase)
        return false;
    // This reference is held until after the possible rollback, so the former base element cannot
    // go away while it may still be needed.
    BaseElem *old = AE_GetBaseElem(change.kernel());
    bool ok = change.save() && AE_SetBaseElem(change.kernel(), kernelBase);
    if (ok && !change.log(TRANSACTION_MODIFIED)) {
        AE_SetBaseElem(change.kernel(), old);  // not logged: the old one comes back
        ok = false;
    }
    // Both success and failure come through here, which is why the steps above record their
    // outcome in `ok` instead of returning.
    releaseRef(old);
    releaseRef(kernelBase);
    return ok;
}

// Handles the level as a bit mask and works out the new value here, instead of leaving the
// combination to the kernel call.
bool set_security_level(ApplicationElement *element, int32_t level, int32_t setType) noexcept
{
    Change change(element);
    if (!change.allowed("set security level"))
        return false;
    if (!known_set_type(setType)) {
        VARNEK_REPORT(AO_WRONG_ARGUMENTS, "set type is unknown");
        return false;
    }
    if (!change.save())
        return false;
    const int32_t old = AE_GetSecurityLevel(change.kernel());
    // An element's copy leaves its security level behind: the saved one
    // carries the level for the abort.
    if (!AE_SetSecurityLevel(change.copy(), old))
        return false;
    // With old 5 (binary 101) and level 3 (binary 011), set gives 3, add gives 7 (111) and remove
    // gives 4 (100). Removing bits that are not set changes nothing.
    const int32_t now = setType == kSetRights ? level : setType == kAddRights ? (old | level) : (old & ~level);
    if (!AE_SetSecurityLevel(change.kernel(), now))
        return false;
    if (change.log(TRANSACTION_SECURITY_LEVEL))
        return true;
    // `old` was read before the change, so the rollback needs nothing from the copy.
    AE_SetSecurityLevel(change.kernel(), old);
    return false;
}

// The mark sits on the kernel reference behind the relation, not on the element. The element is
// still copied and logged, since the entry is made under the element that owns the reference.
bool set_initial_right_relation(ApplicationElement *element, ApplicationRelation *relation, ivbool flag) noexcept
{
    Change change(element);
    if (!change.allowed("set of the initial right relation"))
        return false;
    if (!relation) {
        VARNEK_REPORT(AO_BAD_PARAMETER, "No applRel defined at ApplicationElement_SetInitialRightRelation");
        return false;
    }
    VARNEK_CHECK(varnek::ApplicationRelations, relation, false);
    // Goes from relation to reference, from there to its attribute and on to the element holding
    // it, stopping at the first null. The holder must be the very element being changed, so a
    // relation seen from its other end is refused.
    ApplRef *reference = ApplicationRelation_GetAoApplRef(relation);
    ApplAttr *attribute = reference ? AR_GetApplAttr(reference) : nullptr;
    ApplElem *holder = attribute ? AA_GetApplElem(attribute) : nullptr;
    bool ok = false;
    if (!reference) {
        VARNEK_REPORT(AO_NO_OBJECT, "Ivrel application reference");
    } else if (holder != change.kernel()) {
        VARNEK_REPORT(AO_INVALID_RELATION, "Not connected to the correct element.");
    } else {
        // Read before the change and reduced to TRUE or FALSE, so the rollback passes the same
        // kind of value as the change itself.
        const ivbool old = AR_UseForInitialRights(reference) ? TRUE : FALSE;
        ok = change.save() && AR_SetUseForInitialRights(reference, flag ? TRUE : FALSE);
        if (ok && !change.log(TRANSACTION_INITIAL_RIGHT_REF)) {
            AR_SetUseForInitialRights(reference, old);
            ok = false;
        }
    }
    // The three references are given back in the reverse order of the lookup, on every path that
    // got as far as the lookup.
    releaseRef(holder);
    releaseRef(attribute);
    releaseRef(reference);
    return ok;
}

// The 64-bit id of the user group's instance; false after a report.
bool group_id(InstanceElement *group, const char *operation, T_LONGLONG &id) noexcept
{
    // `operation` only serves the message, so that the report names the exported function the
    // caller used.
    if (!group) {
        char text[128];
        std::snprintf(text, sizeof text, "No usergroup defined at %s", operation);
        VARNEK_REPORT(AO_BAD_PARAMETER, text);
        return false;
    }
    VARNEK_CHECK(varnek::InstanceElements, group, false);
    T_LONGLONG *found = InstanceElement_GetId_I(group);
    if (!found)
        return false;
    // The id arrives in a heap block that belongs to this function: its value is copied out and
    // the block freed, leaving the caller nothing to release.
    id = *found;
    std::free(found);
    return true;
}

// The rights go to a new list that replaces the element's: the old one
// stays as it was until the change is logged, and comes back when it is
// not.
bool set_rights(ApplicationElement *element, InstanceElement *group, int32_t rights, int32_t setType) noexcept
{
    Change change(element);
    if (!change.allowed(nullptr))
        return false;
    T_LONGLONG id{};
    // Fills `id` only on success, so nothing below may use it before this test.
    if (!group_id(group, "ApplicationElement_SetRights", id))
        return false;
    if (!known_set_type(setType)) {
        VARNEK_REPORT(AO_WRONG_ARGUMENTS, "set type is unknown");
        return false;
    }
    AccessControlList *old = AE_GetAccessControlList(change.kernel());
    // An element without a list starts from an empty one. An existing list is copied first, so the
    // update never touches the one still in place.
    AccessControlList *list = old ? ACL_Copy(old) : ACL_Create();
    // The chain stops at the first failure, and AE_SetAccessControlList comes last. Until that
    // call the element still has its old list, so an earlier failure needs no rollback.
    bool ok =
        list && change.save() &&
        ACL_UpdateAccessRight(list, id.low, static_cast<int32_t>(id.high), static_cast<uint32_t>(rights), setType) &&
        AE_SetAccessControlList(change.kernel(), list);
    if (ok && !change.log(TRANSACTION_ACL)) {
        // `old` may be null here, which puts the element back to having no list.
        AE_SetAccessControlList(change.kernel(), old);
        ok = false;
    }
    // This function's own hold on both lists ends here, whichever of them the element has kept.
    if (list) {
        DetachObject(list);
        releaseRef(list);
    }
    if (old) {
        DetachObject(old);
        releaseRef(old);
    }
    return ok;
}

bool set_initial_rights(ApplicationElement *element, InstanceElement *group, int32_t rights, const T_LONGLONG *refAid,
                        int32_t setType) noexcept
{
    Change change(element);
    if (!change.allowed(nullptr))
        return false;
    T_LONGLONG id{};
    if (!group_id(group, "ApplicationElement_SetInitialRights", id))
        return false;
    // Tested before the update below, which reads refAid->low; the high part is not used.
    if (!refAid) {
        VARNEK_REPORT(AO_BAD_PARAMETER, "No refAid defined at ApplicationElement_SetInitialRights");
        return false;
    }
    if (!known_set_type(setType)) {
        VARNEK_REPORT(AO_WRONG_ARGUMENTS, "set type is unknown");
        return false;
    }
    if (!change.save())
        return false;
    // The change is made on a copy of the sequence, which then replaces the
    // element's: a failed update leaves no half-made entry behind.
    InitialRightSequence *current = AE_GetInitialRights(change.kernel());
    // `updated` stays null both when there is no current sequence and when cloning fails. Only the
    // second is reported as lack of memory, but both end the call below.
    InitialRightSequence *updated = current ? InitialRightSequenceClone(current) : nullptr;
    if (current && !updated)
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
    if (!updated ||
        !InitialRightSequenceUpdate(updated, id.low, id.high, static_cast<uint32_t>(rights), refAid->low, setType)) {
        InitialRightSequenceDelete(updated);
        return false;
    }
    // On success the kernel element takes over `updated`, so it must not be deleted afterwards. On
    // failure it still belongs to this function.
    if (!AE_SetInitialRights(change.kernel(), updated)) {
        InitialRightSequenceDelete(updated);
        return false;
    }
    if (change.log(TRANSACTION_INITIAL_RIGHTS))
        return true;
    // Not logged: the sequence of the copy comes back.
    InitialRightSequence *saved = AE_GetInitialRights(change.copy());
    // The copy keeps its own sequence and is destroyed together with `change`, so the element has
    // to receive a clone, not the saved pointer.
    InitialRightSequence *back = saved ? InitialRightSequenceClone(saved) : nullptr;
    if (back && !AE_SetInitialRights(change.kernel(), back))
        InitialRightSequenceDelete(back);
    return false;
}

// The frame of an exported setter: the object check (no AO_EVENT), the
// worker, AO_EVENT after its failure, the result line.
template <typename Work>
ivbool run_setter(const char *operation, ApplicationElement *element, Work work) noexcept
{
    // A failed check returns before the worker runs and raises no AO_EVENT, unlike a failure
    // inside the worker.
    if (!ApplicationElements::check(element, __FILE__, __LINE__) || varnek::refuse_closed(element)) {
        varnek::trace_return(operation, FALSE);
        return FALSE;
    }
    // The worker's Change is destroyed before this returns, so the event below is raised with the
    // kernel element, the copy and the session already given back.
    const bool done = work();
    if (!done)
        VARNEK_EVENT();
    varnek::trace_return(operation, done ? TRUE : FALSE);
    return done ? TRUE : FALSE;
}

void entry(const char *operation, ApplicationElement *element) noexcept
{
    varnek::trace_entry(operation, varnek::print_as<ApplicationElement_Print>, element);
}

void trace_long(const char *format, long value) noexcept
{
    if (traced(5))
        IVREL_Debug(format, 0, value);
}

}  // namespace

extern "C" {

VARNEK_API ivbool ApplicationElement_SetName(ApplicationElement *element, const char *aeName) noexcept
{
    varnek::ApiCall call;
    entry("ApplicationElement_SetName", element);
    // Passing a null pointer to %s is undefined in C, hence the substitute text. The null name
    // itself is refused later, in set_name.
    if (traced(5))
        IVREL_Debug("aeName: %s\n", 0, aeName ? aeName : "(null)");
    // The lambda captures by reference, which holds because run_setter calls it before returning
    // and does not keep it.
    return run_setter("ApplicationElement_SetName", element, [&] { return set_name(element, aeName); });
}

VARNEK_API ivbool ApplicationElement_SetBaseElement(ApplicationElement *element, BaseElement *baseElem) noexcept
{
    varnek::ApiCall call;
    entry("ApplicationElement_SetBaseElement", element);
    if (traced(5))
        BaseElement_Print(baseElem);
    return run_setter("ApplicationElement_SetBaseElement", element,
                      [&] { return set_base_element(element, baseElem); });
}

VARNEK_API ivbool ApplicationElement_SetSecurityLevel(ApplicationElement *element, int32_t secLevel,
                                                      int32_t setType) noexcept
{
    varnek::ApiCall call;
    entry("ApplicationElement_SetSecurityLevel", element);
    trace_long("secLevel: %ld\n", secLevel);
    trace_long("setType: %ld\n", setType);
    return run_setter("ApplicationElement_SetSecurityLevel", element,
                      [&] { return set_security_level(element, secLevel, setType); });
}

VARNEK_API ivbool ApplicationElement_SetInitialRightRelation(ApplicationElement *element, ApplicationRelation *applRel,
                                                             ivbool set) noexcept
{
    varnek::ApiCall call;
    entry("ApplicationElement_SetInitialRightRelation", element);
    if (traced(5))
        ApplicationRelation_Print(applRel);
    trace_long("setType: %ld\n", set);
    return run_setter("ApplicationElement_SetInitialRightRelation", element,
                      [&] { return set_initial_right_relation(element, applRel, set); });
}

VARNEK_API ivbool ApplicationElement_SetRights(ApplicationElement *element, InstanceElement *usergroup, int32_t rights,
                                               int32_t setType) noexcept
{
    varnek::ApiCall call;
    entry("ApplicationElement_SetRights", element);
    if (traced(5))
        InstanceElement_Print(usergroup);
    trace_long("rights: %ld\n", rights);
    trace_long("setType: %ld\n", setType);
    return run_setter("ApplicationElement_SetRights", element,
                      [&] { return set_rights(element, usergroup, rights, setType); });
}

VARNEK_API ivbool ApplicationElement_SetInitialRights(ApplicationElement *element, InstanceElement *usergroup,
                                                      int32_t rights, const T_LONGLONG *refAid,
                                                      int32_t setType) noexcept
{
    varnek::ApiCall call;
    entry("ApplicationElement_SetInitialRights", element);
    if (traced(5))
        InstanceElement_Print(usergroup);
    trace_long("right: %ld\n", rights);
    // A null refAid is traced as 0 here and refused only later, in set_initial_rights.
    trace_long("refAid: %ld\n", refAid ? static_cast<long>(refAid->low) : 0L);
    trace_long("setType: %ld\n", setType);
    return run_setter("ApplicationElement_SetInitialRights", element,
                      [&] { return set_initial_rights(element, usergroup, rights, refAid, setType); });
}

VARNEK_API ACLSequence *ApplicationElement_GetRights(ApplicationElement *element) noexcept
{
    varnek::ApiCall call;
    entry("ApplicationElement_GetRights", element);
    VARNEK_CHECK(ApplicationElements, element, nullptr);
    ACLSequence *rights = nullptr;
    if (ApplElem *kernel = element->element) {
        AttachObject(kernel);
        // The list comes with a hold that has to be given back, so the sequence for the caller is
        // built from it first. An element without a list takes the same path with null.
        AccessControlList *list = AE_GetAccessControlList(kernel);
        rights = varnek::acl_sequence_of(list);
        if (list) {
            DetachObject(list);
            releaseRef(list);
        }
        DetachObject(kernel);
    } else {
        rights = varnek::acl_sequence_of(nullptr);  // no list: an empty sequence
    }
    if (!rights)
        VARNEK_EVENT();
    if (traced(4)) {
        IVREL_Debug("Return ApplicationElement_GetRights():\n", 0);
        ACLSequencePrint(rights);
    }
    return rights;
}

VARNEK_API int32_t ApplicationElement_GetSecurityLevel(ApplicationElement *element) noexcept
{
    varnek::ApiCall call;
    entry("ApplicationElement_GetSecurityLevel", element);
    // -1 is the failure value throughout. A failed object check returns it without an event, while
    // a missing kernel element is reported and then raises one.
    int32_t level = -1;
    if (ApplicationElements::check(element, __FILE__, __LINE__) && !varnek::refuse_closed(element)) {
        if (!element->element)
            VARNEK_REPORT(AO_NO_OBJECT, "Ivrel application element");
        else
            level = AE_GetSecurityLevel(element->element);
        if (level == -1)
            VARNEK_EVENT();
    }
    if (traced(4))
        IVREL_Debug("Return ApplicationElement_GetSecurityLevel(): %ld\n", 0, static_cast<long>(level));
    return level;
}

VARNEK_API InitialRightSequence *ApplicationElement_GetInitialRights(ApplicationElement *element) noexcept
{
    varnek::ApiCall call;
    entry("ApplicationElement_GetInitialRights", element);
    VARNEK_CHECK(ApplicationElements, element, nullptr);
    InitialRightSequence *rights = nullptr;
    if (ApplElem *kernel = element->element) {
        AttachObject(kernel);
        // The sequence is passed on as the kernel call returns it, without a clone;
        // set_initial_rights, by contrast, clones it before making changes.
        rights = AE_GetInitialRights(kernel);
        DetachObject(kernel);
    } else {
        VARNEK_REPORT(AO_NO_OBJECT, "Ivrel application element");
    }
    if (!rights)
        VARNEK_EVENT();
    if (traced(4)) {
        IVREL_Debug("Return ApplicationElement_GetInitialRights():\n", 0);
        InitialRightSequencePrint(rights);
    }
    return rights;
}

// Walks the element's attributes, takes those whose reference carries the initial-rights mark and
// collects the matching relations that start at this element. An element without attributes gives
// null without an event; one with attributes but no marked reference gives an empty list.
VARNEK_API ObjectList *ApplicationElement_GetInitialRightRelations(ApplicationElement *element) noexcept
{
    varnek::ApiCall call;
    entry("ApplicationElement_GetInitialRightRelations", element);
    VARNEK_CHECK(ApplicationElements, element, nullptr);
    ApplElem *kernel = element->element;
    ApplicationStructure *structure =
        std::atomic_ref<ApplicationStructure *>(element->structure).load(std::memory_order_acquire);
    ObjectList *result = nullptr;
    bool failed = false;
    if (!kernel) {
        VARNEK_REPORT(AO_NO_OBJECT, "Ivrel application element");
        failed = true;
    } else if (!structure) {
        VARNEK_REPORT(AO_NO_OBJECT, "ApplicationStructure");
        failed = true;
    } else {
        AttachObject(kernel);
        ObjectList *attributes = AE_ListAttributes(kernel);
        // One slot per attribute is the first guess. Until the loop ends, result->count means
        // capacity and `kept` is the number of slots filled.
        if (attributes && attributes->count > 0 && !(result = ObjectListCreate(attributes->count))) {
            VARNEK_REPORT(AO_NO_MEMORY, nullptr);
            failed = true;
        }
        int32_t kept = 0;
        for (int32_t i = 0; result && i < attributes->count; ++i) {
            auto *attribute = static_cast<ApplAttr *>(attributes->objects[i]);
            ApplRef *reference = attribute ? AA_GetReference(attribute) : nullptr;
            if (!reference)
                continue;
            if (AR_UseForInitialRights(reference)) {
                // One reference can yield several relations, so the filter below keeps only those
                // that relation_element assigns to this element.
                ObjectList *relations = ApplicationStructure_GetRelationsByIvrelApplRef(structure, reference);
                if (!relations) {
                    failed = true;
                } else {
                    for (int32_t j = 0; j < relations->count; ++j) {
                        auto *relation = static_cast<ApplicationRelation *>(relations->objects[j]);
                        if (!relation || varnek::relation_element(relation, true) != element)
                            continue;
                        // With two attributes and three matching relations, the third finds kept 2
                        // equal to count 2, the list grows to 4, and the final count is set to 3.
                        if (kept == result->count) {
                            // More relations than attributes: the list grows.
                            ObjectList *bigger = ObjectListCreate(result->count * 2);
                            if (!bigger) {
                                VARNEK_REPORT(AO_NO_MEMORY, nullptr);
                                failed = true;
                                break;
                            }
                            for (int32_t k = 0; k < kept; ++k) {
                                bigger->objects[k] = result->objects[k];
                                // Cleared so that deleting the old list does not release relations
                                // that now belong to the bigger one.
                                result->objects[k] = nullptr;
                            }
                            ObjectListDelete(result);
                            result = bigger;
                        }
                        relations->objects[j] = nullptr;  // its reference goes to the result
                        result->objects[kept++] = relation;
                    }
                    ObjectListDelete(relations);
                }
            }
            // Released before the failure test, so leaving the loop early does not keep the
            // reference.
            releaseRef(reference);
            if (failed)
                break;
        }
        // Cuts the capacity down to the filled slots. This also happens after a failure, so the
        // deletion below covers just the relations collected so far.
        if (result)
            result->count = kept;
        ObjectListDelete(attributes);
        DetachObject(kernel);
    }
    if (failed) {
        // A partial list is never returned: the caller gets either all matching relations or null.
        ObjectListDelete(result);
        result = nullptr;
        VARNEK_EVENT();
    }
    if (traced(4)) {
        IVREL_Debug("Return ApplicationElement_GetInitialRightRelations():\n", 0);
        ObjectListPrint(result);
    }
    return result;
}

}  // extern "C"
