// ApplElemAccess: the rights and initial rights of elements, attributes and
// instances (getters and setters), and the value matrix of a measurement or
// submatrix instance.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "internal/appl_elem_access.h"
#include "internal/application_element.h"
#include "internal/measurement.h"
#include "internal/session.h"
#include "internal/session_security.h"
#include "internal/structure.h"
#include "internal/structure_queries.h"
#include "ivrel_access_control.h"
#include "ivrel_access_keys.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_appl_ref.h"
#include "ivrel_env.h"
#include "ivrel_env_paths.h"
#include "ivrel_instance_loading.h"
#include "ivrel_error.h"
#include "ivrel_initial_rights.h"
#include "ivrel_inst_elem.h"
#include "ivrel_instance_pool.h"
#include "ivrel_keycode.h"
#include "ivrel_rights_checks.h"
#include "ivrel_string_list.h"
#include "ivrel_trace.h"
#include "ivrel_user_group.h"
#include "varnek_application_element.h"
#include "varnek_application_structure.h"
#include "varnek_instance_element.h"
#include "varnek_ods_records.h"
#include "varnek_query_records.h"
#include "varnek_transaction.h"
#include "varnek_value_matrix.h"

using varnek::ApplElemAccesses;

namespace {

// The right a user group needs on an element or instance before a getter hands anything out;
// kGrant is its counterpart for the setters.
constexpr uint32_t kRead = 1;
constexpr uint32_t kGrant = 16;
// The kLog values tell AoSession_LogTransaction which kind of change is logged. kLogAcl has the
// same number as kGrant, but the two go to different calls and are not interchangeable.
constexpr int32_t kLogAcl = 16;
constexpr int32_t kLogInitialRights = 32;
constexpr int32_t kLogInitialRightRef = 128;
// Base ids as AE_GetBeId returns them; the value matrix getter accepts only these two.
constexpr int32_t kMeasurementBase = 3;
constexpr int32_t kSubmatrixBase = 38;

// Joins the two words of an id. The high word is widened before the shift, since shifting it by 32
// in its own width would lose it. High 1 and low 5 give 4294967296 + 5 = 4294967301.
uint64_t whole(const T_LONGLONG &id) noexcept { return (static_cast<uint64_t>(id.high) << 32) | id.low; }

// The entry line, then the access object above level 4.
void entry(const char *operation, ApplElemAccess *access) noexcept
{
    varnek::trace_entry(operation, varnek::print_as<ApplElemAccess_Print>, access);
}

// A null id is passed over silently here, because the callers trace their arguments before given()
// has looked at them.
void trace_id(const char *label, const T_LONGLONG *id) noexcept
{
    if (!varnek::traced(5) || !id)
        return;
    IVREL_Debug("%s: \n", 0, label);
    IVREL_Debug("%" PRIu64 "\n", 0, whole(*id));
}

void trace_text(const char *format, const char *text) noexcept
{
    if (varnek::traced(5))
        IVREL_Debug(format, 0, text ? text : "(null)");
}

void trace_number(const char *format, long value) noexcept
{
    if (varnek::traced(5))
        IVREL_Debug(format, 0, value);
}

// "No <argument> defined at <operation>" for a missing argument; true when
// it is there.
bool given(const void *argument, const char *name, const char *operation) noexcept
{
    // The result is meant to be combined by the caller: evaluated into a flag, several missing
    // arguments each get their report; chained with &&, the first missing one ends the checks.
    if (argument)
        return true;
    char text[160];
    std::snprintf(text, sizeof text, "No %s defined at %s", name, operation);
    VARNEK_REPORT(AO_BAD_PARAMETER, text);
    return false;
}

// The element of the id's low word, with a reference; none after the
// lookup's report.
ApplElem *element_of(ApplElemAccess *access, const T_LONGLONG *aid) noexcept
{
    // A missing environment is reported here, because an access object may be created without one
    // and the lookup needs it.
    if (!access->environment) {
        VARNEK_REPORT(AO_NO_ENVIRONMENT, "ApplElemAccess");
        return nullptr;
    }
    return ENV_GetApplElemById(access->environment, static_cast<int32_t>(aid->low));
}

// The element held and attached for one call: released and detached at the
// end.
class AttachedElement {
public:
    // A failed lookup leaves the holder empty, so callers must test get() before using the
    // element. The pointer from get() is borrowed and valid only while the holder lives, which is
    // why the work on an element stays inside the holder's block.
    AttachedElement(ApplElemAccess *access, const T_LONGLONG *aid) noexcept : element_(element_of(access, aid))
    {
        if (element_)
            AttachObject(element_);
    }
    ~AttachedElement()
    {
        if (element_) {
            // The detach comes first, while the reference still keeps the element alive.
            AE_Detach(element_);
            releaseRef(element_);
        }
    }
    // A copy would detach and release the same element a second time.
    AttachedElement(const AttachedElement &) = delete;
    AttachedElement &operator=(const AttachedElement &) = delete;
    ApplElem *get() const noexcept { return element_; }

private:
    ApplElem *element_;
};

// The session's user group for a rights check: none means no restriction.
// False after a report when the group could not be had.
class Group {
public:
    // ok() has to be asked before get(): a null group means no restriction only when ok() is true.
    // Reading get() alone would turn a failure to obtain the group into unrestricted access.
    explicit Group(ApplElemAccess *access) noexcept { ok_ = varnek::rights_group(access->session, group_); }
    ~Group()
    {
        if (group_)
            UG_Delete(group_);
    }
    Group(const Group &) = delete;
    Group &operator=(const Group &) = delete;
    bool ok() const noexcept { return ok_; }
    UserGroup *get() const noexcept { return group_; }

private:
    UserGroup *group_ = nullptr;
    bool ok_ = false;
};

// Accepts null, so callers can release whatever a list getter returned without testing it first.
void release_list(AccessControlList *list) noexcept
{
    if (list)
        releaseRef(list);
}

void trace_rights_result(const char *operation, const ACLSequence *rights) noexcept
{
    if (!varnek::traced(4))
        return;
    IVREL_Debug("Return %s(): \n", 0, operation);
    ACLSequencePrint(rights);
}

// The instance of the element with the 64-bit id, with a reference; none
// after a report.
InstElem *instance_of(ApplElem *element, const T_LONGLONG *iid) noexcept { return AE_GetInstElemById(element, *iid); }

// The getters' rights rule: under a user group the element needs READ and,
// for an instance, the instance too.
bool may_read(ApplElemAccess *access, ApplElem *element, InstElem *instance) noexcept
{
    // The group is held for this check only and released on return, whichever way the check ends.
    Group group(access);
    if (!group.ok())
        return false;
    if (!group.get())
        return true;
    // The element is asked first; an instance is looked at only once its element may be read.
    if (!UG_CheckApplElem(group.get(), element, kRead))
        return false;
    return !instance || UG_CheckInstElem(group.get(), instance, kRead);
}

}  // namespace

// Turns a list of keycodes into group ids with rights by looking up the key row of each entry. A
// null or empty list gives an empty sequence, so a null result means only that the sequence could
// not be allocated, and callers can treat it as failure. The values are copied, so the list may be
// released afterwards.
ACLSequence *varnek::acl_sequence_of(AccessControlList *list) noexcept
{
    const int32_t count = list ? ACL_GetCount(list) : 0;
    // At least one slot is requested even for an empty list, while count holds the true number: 0
    // entries give a request for 1 and a count of 0.
    ACLSequence *rights = ACLSequenceCreate(count > 0 ? count : 1);
    if (!rights)
        return nullptr;
    rights->count = count > 0 ? count : 0;
    for (int32_t i = 0; i < rights->count; ++i) {
        const AccessControlListEntry *slot = ACL_GetEntry(list, i);
        const KeycodeRow *row = slot ? KeycodeSearch(slot->keycode) : nullptr;
        // An entry without a key row keeps its position and stays counted; its fields remain as
        // ACLSequenceCreate left them. With 3 entries and no row for the second, count is 3 and
        // the third entry is still at index 2.
        if (!row)
            continue;
        rights->entries[i].groupId = static_cast<int64_t>(whole(row->groupId));
        rights->entries[i].rights = row->rights;
    }
    return rights;
}

extern "C" {

// ---- rights getters -----------------------------------------------------------------

VARNEK_API ACLSequence *ApplElemAccess_GetElementRights(ApplElemAccess *access, const T_LONGLONG *aid) noexcept
{
    varnek::ApiCall call;
    constexpr const char *kName = "ApplElemAccess_GetElementRights";
    entry(kName, access);
    VARNEK_CHECK(ApplElemAccesses, access, nullptr);
    trace_id("aid", aid);
    // Stays null on each refused or failed path, so the single test after the block covers them
    // together.
    ACLSequence *rights = nullptr;
    if (given(aid, "aid", kName)) {
        AttachedElement element(access, aid);
        if (element.get() && may_read(access, element.get(), nullptr)) {
            AccessControlList *list = AE_GetAccessControlList(element.get());
            rights = varnek::acl_sequence_of(list);
            release_list(list);
        }
    }
    if (!rights)
        VARNEK_EVENT();
    trace_rights_result(kName, rights);
    return rights;
}

VARNEK_API ACLSequence *ApplElemAccess_GetAttributeRights(ApplElemAccess *access, const T_LONGLONG *aid,
                                                          const char *attrName) noexcept
{
    varnek::ApiCall call;
    constexpr const char *kName = "ApplElemAccess_GetAttributeRights";
    entry(kName, access);
    VARNEK_CHECK(ApplElemAccesses, access, nullptr);
    trace_id("aid", aid);
    trace_text("attrName: %s\n", attrName);
    ACLSequence *rights = nullptr;
    // Evaluated into a flag before the next check, so that a call lacking both arguments gets both
    // reports, aid first.
    const bool haveAid = given(aid, "aid", kName);
    if (given(attrName, "attrName", kName) && haveAid) {
        AttachedElement element(access, aid);
        ApplAttr *attribute = element.get() ? AE_GetApplAttrByName(element.get(), attrName, 0) : nullptr;
        // The READ check is made on the element that owns the attribute; the attribute itself is
        // not asked.
        if (attribute && may_read(access, element.get(), nullptr)) {
            AccessControlList *list = AA_GetAccessControlList(attribute);
            rights = varnek::acl_sequence_of(list);
            release_list(list);
        }
        // Released whether or not reading was allowed, and before the holder detaches the element
        // at the end of the block.
        if (attribute)
            releaseRef(attribute);
    }
    if (!rights)
        VARNEK_EVENT();
    trace_rights_result(kName, rights);
    return rights;
}

VARNEK_API ACLSequence *ApplElemAccess_GetInstanceRights(ApplElemAccess *access, const T_LONGLONG *aid,
                                                         const T_LONGLONG *iid) noexcept
{
    varnek::ApiCall call;
    constexpr const char *kName = "ApplElemAccess_GetInstanceRights";
    entry(kName, access);
    VARNEK_CHECK(ApplElemAccesses, access, nullptr);
    trace_id("aid", aid);
    trace_id("iid", iid);
    ACLSequence *rights = nullptr;
    const bool haveAid = given(aid, "aid", kName);
    if (given(iid, "iid", kName) && haveAid) {
        AttachedElement element(access, aid);
        InstElem *instance = element.get() ? instance_of(element.get(), iid) : nullptr;
        if (instance && may_read(access, element.get(), instance)) {
            // A list that cannot be loaded is a failure, not a list that
            // grants nothing.
            uint8_t *occurred = nullptr;
            // IE_GetAccessControlList returns null both for an instance without a list and for a
            // failed load; the thread's error flag tells them apart. It is therefore cleared
            // before the call and looked at afterwards. Without an error record the cases cannot
            // be separated, and null counts as failure.
            if (ThreadErrorRecord *record = ERR_GetThreadError())
                occurred = &record->occurred;
            const uint8_t before = occurred ? *occurred : 0;
            if (occurred)
                *occurred = 0;
            AccessControlList *list = IE_GetAccessControlList(instance);
            const bool failed = !list && (!occurred || *occurred);
            // Puts back an error noted before this call, which the clearing would otherwise have
            // hidden. With the flag at 1 beforehand and a null list without a new error, the
            // caller gets an empty sequence and the flag is 1 again. A flag raised by the load
            // itself simply stays set.
            if (occurred && before)
                *occurred = 1;
            if (!failed)
                rights = varnek::acl_sequence_of(list);
            release_list(list);
        }
        if (instance)
            releaseRef(instance);
    }
    if (!rights)
        VARNEK_EVENT();
    trace_rights_result(kName, rights);
    return rights;
}

VARNEK_API InitialRightSequence *ApplElemAccess_GetElementInitialRights(ApplElemAccess *access,
                                                                        const T_LONGLONG *aid) noexcept
{
    varnek::ApiCall call;
    constexpr const char *kName = "ApplElemAccess_GetElementInitialRights";
    entry(kName, access);
    VARNEK_CHECK(ApplElemAccesses, access, nullptr);
    trace_id("aid", aid);
    InitialRightSequence *rights = nullptr;
    if (given(aid, "aid", kName)) {
        AttachedElement element(access, aid);
        // The element's sequence is handed on as it comes, without conversion; a null one takes
        // the same path as a refusal.
        if (element.get() && may_read(access, element.get(), nullptr))
            rights = AE_GetInitialRights(element.get());
    }
    if (!rights)
        VARNEK_EVENT();
    if (varnek::traced(4)) {
        IVREL_Debug("Return %s(): \n", 0, kName);
        InitialRightSequencePrint(rights);
    }
    return rights;
}

VARNEK_API InitialRightSequence *ApplElemAccess_GetInstanceInitialRights(ApplElemAccess *access, const T_LONGLONG *aid,
                                                                         const T_LONGLONG *iid) noexcept
{
    varnek::ApiCall call;
    constexpr const char *kName = "ApplElemAccess_GetInstanceInitialRights";
    entry(kName, access);
    VARNEK_CHECK(ApplElemAccesses, access, nullptr);
    trace_id("aid", aid);
    trace_id("iid", iid);
    InitialRightSequence *rights = nullptr;
    const bool haveAid = given(aid, "aid", kName);
    if (given(iid, "iid", kName) && haveAid) {
        AttachedElement element(access, aid);
        InstElem *instance = element.get() ? instance_of(element.get(), iid) : nullptr;
        // Reading needs READ on both the element and the instance when the session has a user
        // group.
        if (instance && may_read(access, element.get(), instance))
            rights = IE_GetInitialRights(instance);
        if (instance)
            releaseRef(instance);
    }
    if (!rights)
        VARNEK_EVENT();
    if (varnek::traced(4)) {
        IVREL_Debug("Return %s(): \n", 0, kName);
        InitialRightSequencePrint(rights);
    }
    return rights;
}

VARNEK_API StringList *ApplElemAccess_GetInitialRightReference(ApplElemAccess *access, const T_LONGLONG *aid) noexcept
{
    varnek::ApiCall call;
    constexpr const char *kName = "ApplElemAccess_GetInitialRightReference";
    entry(kName, access);
    VARNEK_CHECK(ApplElemAccesses, access, nullptr);
    trace_id("aid", aid);
    StringList *names = nullptr;
    // Starts as true so that a missing argument, an unknown element or a refused right needs no
    // handling of its own. It turns false once the list exists, since an element without matching
    // references is a success with an empty list.
    bool failed = true;
    if (given(aid, "aid", kName)) {
        AttachedElement element(access, aid);
        if (element.get() && may_read(access, element.get(), nullptr)) {
            ObjectList *attributes = AE_ListAttributes(element.get());
            const int32_t count = ObjectListGetCount(attributes);
            // Each attribute adds at most one name, so the attribute count is enough room for the
            // result. With 5 attributes of which one has a flagged reference, the list is created
            // for 5 and ends with a count of 1.
            names = StringListCreate(count > 0 ? count : 1);
            if (!names) {
                VARNEK_REPORT(AO_NO_MEMORY, kName);
            } else {
                failed = false;
                int32_t appended = 0;
                for (int32_t i = 0; i < count && !failed; ++i) {
                    auto *attribute = static_cast<ApplAttr *>(attributes->objects[i]);
                    if (!attribute || AA_IsVirtual(attribute))
                        continue;
                    ApplRef *reference = AA_GetReference(attribute);
                    if (reference && AR_UseForInitialRights(reference)) {
                        // The reference's own name is preferred, then the attribute's, then an
                        // empty text. The list gets its own copy, because the reference is
                        // released before the next round.
                        const char *name = AR_GetName(reference, 1);
                        if (!name)
                            name = AA_GetName(attribute, 1);
                        char *copy = strdup(name ? name : "");
                        if (!copy) {
                            VARNEK_REPORT(AO_NO_MEMORY, kName);
                            failed = true;
                        } else {
                            // Names are packed by their own index rather than by i, so skipped
                            // attributes leave no gaps.
                            names->stream[appended++] = copy;
                        }
                    }
                    if (reference)
                        releaseRef(reference);
                }
                // Set on failure too, and before the delete, so that the list passed to
                // StringListDelete states how many copies it holds.
                names->count = appended;
                if (failed) {
                    StringListDelete(names);
                    names = nullptr;
                }
            }
            ObjectListDelete(attributes);
        }
    }
    if (failed)
        VARNEK_EVENT();
    if (varnek::traced(4)) {
        IVREL_Debug("Return %s(): \n", 0, kName);
        for (int32_t i = 0; names && i < names->count; ++i)
            IVREL_Debug("%s\n", 0, names->stream[i]);
    }
    return names;
}

}  // extern "C"

// ---- rights setters --------------------------------------------------------------------

namespace {

// Selects which part of an element a setter changes. It decides which arguments are required,
// which update is made and under which code the change is logged.
enum class ElementChange { Acl, InitialRights, InitialRightReference };

// The common run of the element setters; false after a report.
bool set_on_element(ApplElemAccess *access, ApplElem *element, ElementChange change, const T_LONGLONG *usergroupId,
                    uint32_t rights, const T_LONGLONG *refAid, const char *refName, int32_t set) noexcept
{
    if (!access->session)
        return false;
    // Nothing is modified before the transaction check and the GRANT check have both passed.
    if (!AoSession_CheckTransaction(access->session))
        return false;
    {
        // The inner block releases the group as soon as the right has been checked, before the
        // change begins.
        Group group(access);
        if (!group.ok() || (group.get() && !UG_CheckApplElem(group.get(), element, kGrant)))
            return false;
    }
    // The copy keeps the state before the change. The element itself is altered in place, and the
    // log call below receives both, so the copy has to be taken before the first update.
    ApplElem *copy = AE_Copy(element);
    if (!copy)
        return false;
    bool changed = false;
    int32_t op = kLogAcl;
    switch (change) {
    case ElementChange::Acl: {
        AccessControlList *list = AE_GetAccessControlList(element);
        // An element without a list gets a new one, attached before it is filled. If attaching
        // fails, the new list is released and nulled, which makes the update below fail instead of
        // changing a list that belongs to no element.
        if (!list && (list = ACL_Create()) != nullptr && !AE_SetAccessControlList(element, list)) {
            releaseRef(list);
            list = nullptr;
        }
        changed =
            list && ACL_UpdateAccessRight(list, usergroupId->low, static_cast<int32_t>(usergroupId->high), rights, set);
        // Drops the reference held here, from the getter or from ACL_Create, whether or not the
        // update succeeded.
        release_list(list);
        break;
    }
    case ElementChange::InitialRights: {
        op = kLogInitialRights;
        // Unlike the access control list, the sequence is not released here; it is changed in
        // place inside the element.
        InitialRightSequence *sequence = AE_GetInitialRights(element);
        changed = sequence &&
                  InitialRightSequenceUpdate(sequence, usergroupId->low, usergroupId->high, rights, refAid->low, set);
        break;
    }
    case ElementChange::InitialRightReference: {
        op = kLogInitialRightRef;
        // The user group and rights arguments have no part in this case; the only change is the
        // flag on the named reference, with a non-zero set turning it on.
        ApplRef *reference = AE_GetApplRefByName(element, refName, 0);
        changed = reference && AR_SetUseForInitialRights(reference, set ? TRUE : FALSE);
        if (reference)
            releaseRef(reference);
        break;
    }
    }
    // Only a successful change is logged, and the setter succeeds only if the logging does too.
    // The copy is released in either case.
    const bool logged = changed && AoSession_LogTransaction(access->session, element, copy, op);
    releaseRef(copy);
    return logged;
}

// Common front of the three element setters: it traces, checks the arguments that the kind of
// change requires, holds the element attached and leaves the change to set_on_element. Arguments
// that a kind does not use arrive as null or 0 and are not checked.
bool element_setter(ApplElemAccess *access, const char *name, const T_LONGLONG *aid, ElementChange change,
                    const T_LONGLONG *usergroupId, uint32_t rights, const T_LONGLONG *refAid, const char *refName,
                    int32_t set) noexcept
{
    trace_id("aid", aid);
    if (refName)
        trace_text("refName: %s\n", refName);
    trace_id("usergroupId", usergroupId);
    if (change != ElementChange::InitialRightReference)
        trace_number("rights: %ld\n", static_cast<long>(rights));
    trace_id("refAid", refAid);
    trace_number("set: %d\n", set);
    // Every missing argument is reported, in order, before the call fails.
    bool ok = given(aid, "aid", name);
    if (change == ElementChange::InitialRightReference) {
        // given() stands on the left of && so that it runs, and reports, even when an earlier
        // argument was already missing.
        ok = given(refName, "refName", name) && ok;
    } else {
        ok = given(usergroupId, "usergroupId", name) && ok;
        if (change == ElementChange::InitialRights)
            ok = given(refAid, "refAid", name) && ok;
    }
    bool result = false;
    if (ok) {
        // The element stays attached until set_on_element has changed and logged it.
        AttachedElement element(access, aid);
        result =
            element.get() && set_on_element(access, element.get(), change, usergroupId, rights, refAid, refName, set);
    }
    if (!result)
        VARNEK_EVENT();
    varnek::trace_return(name, result ? 1 : 0);
    return result;
}

// The instance setters: every listed instance in order until one fails.
bool instance_setter(ApplElemAccess *access, const char *name, const T_LONGLONG *aid, const LongLongStream *instIds,
                     const T_LONGLONG *usergroupId, uint32_t rights, const T_LONGLONG *refAid, int32_t set,
                     bool initialRights) noexcept
{
    trace_id("aid", aid);
    if (varnek::traced(5) && instIds) {
        IVREL_Debug("instIds: \n", 0);
        LongLongStreamPrint(instIds);
    }
    trace_id("usergroupId", usergroupId);
    trace_number("rights: %ld\n", static_cast<long>(rights));
    trace_id("refAid", refAid);
    trace_number("set: %d\n", set);
    // The checks accumulate as in element_setter, so one call can report several missing
    // arguments; refAid is required only for initial rights.
    bool ok = given(aid, "aid", name);
    ok = given(instIds, "instIds", name) && ok;
    ok = given(usergroupId, "usergroupId", name) && ok;
    if (initialRights)
        ok = given(refAid, "refAid", name) && ok;
    bool result = false;
    if (ok) {
        AttachedElement element(access, aid);
        // Session, transaction and the GRANT right on the element are settled once, before the
        // first instance is touched. The group then stays held for the whole loop, as each
        // instance is checked against it too.
        if (element.get() && access->session && AoSession_CheckTransaction(access->session)) {
            Group group(access);
            if (group.ok() && (!group.get() || UG_CheckApplElem(group.get(), element.get(), kGrant))) {
                // True from here on unless an instance fails, so an empty id list succeeds. With
                // ids 4, 9 and 7, where 9 has no instance, 4 and 7 are changed and the result is
                // true. If 7 is refused instead, the result is false although 4 has already been
                // changed and logged.
                result = true;
                for (int32_t i = 0; i < instIds->count && result; ++i) {
                    const T_LONGLONG id = instIds->stream[i];
                    InstElem *instance = AE_GetInstElemById(element.get(), id);
                    if (!instance) {
                        // An id without an instance is passed over.
                        continue;
                    }
                    // The attributes are loaded before the copy is made, so that the copy handed
                    // to the log holds the instance's full state before the change.
                    result =
                        (!group.get() || UG_CheckInstElem(group.get(), instance, kGrant)) && IE_LoadAllAttrs(instance);
                    // A refused right or a failed load also ends with a null copy, so the next
                    // line folds these cases and a failed copy into one result.
                    InstElem *copy = result ? IE_Copy(instance) : nullptr;
                    result = copy != nullptr;
                    if (result && !initialRights) {
                        AccessControlList *list = IE_GetAccessControlList(instance);
                        if (!list && (list = ACL_Create()) != nullptr && !IE_SetAccessControlList(instance, list)) {
                            releaseRef(list);
                            list = nullptr;
                        }
                        result = list && ACL_UpdateAccessRight(list, usergroupId->low,
                                                               static_cast<int32_t>(usergroupId->high), rights, set);
                        release_list(list);
                    } else if (result) {
                        InitialRightSequence *sequence = IE_GetInitialRights(instance);
                        // An instance without initial rights gets a new sequence. Once set, it is
                        // left to the instance and not deleted here; only one that could not be
                        // set is deleted, and the null then makes the update fail.
                        if (!sequence) {
                            sequence = InitialRightSequenceCreate(16);
                            if (sequence && !IE_SetInitialRights(instance, sequence)) {
                                InitialRightSequenceDelete(sequence);
                                sequence = nullptr;
                            }
                        }
                        result = sequence && InitialRightSequenceUpdate(sequence, usergroupId->low, usergroupId->high,
                                                                        rights, refAid->low, set);
                    }
                    // The log gets the changed instance together with its earlier state, and only
                    // after the update succeeded.
                    result = result && AoSession_LogTransaction(access->session, instance, copy,
                                                                initialRights ? kLogInitialRights : kLogAcl);
                    // Instances are also marked as modified, a step the element and attribute
                    // setters do not have. It comes last, so an instance whose change could not be
                    // logged is not marked by this call.
                    result = result && IE_SetModified(instance, TRUE);
                    if (copy)
                        releaseRef(copy);
                    // Reached on failure as well, because a failed step only clears result and the
                    // loop condition ends the run afterwards.
                    releaseRef(instance);
                }
            }
        }
    }
    if (!result)
        VARNEK_EVENT();
    varnek::trace_return(name, result ? 1 : 0);
    return result;
}

}  // namespace

extern "C" {

// Needs aid and usergroupId; the two null arguments belong to the other kinds of change and are
// not looked at for this one.
VARNEK_API ivbool ApplElemAccess_SetElementRights(ApplElemAccess *access, const T_LONGLONG *aid,
                                                  const T_LONGLONG *usergroupId, uint32_t rights, int32_t set) noexcept
{
    varnek::ApiCall call;
    entry("ApplElemAccess_SetElementRights", access);
    VARNEK_CHECK(ApplElemAccesses, access, FALSE);
    return element_setter(access, "ApplElemAccess_SetElementRights", aid, ElementChange::Acl, usergroupId, rights,
                          nullptr, nullptr, set)
               ? TRUE
               : FALSE;
}

// Needs refAid besides the user group. Only its low word reaches the sequence update.
VARNEK_API ivbool ApplElemAccess_SetElementInitialRights(ApplElemAccess *access, const T_LONGLONG *aid,
                                                         const T_LONGLONG *usergroupId, uint32_t rights,
                                                         const T_LONGLONG *refAid, int32_t set) noexcept
{
    varnek::ApiCall call;
    entry("ApplElemAccess_SetElementInitialRights", access);
    VARNEK_CHECK(ApplElemAccesses, access, FALSE);
    return element_setter(access, "ApplElemAccess_SetElementInitialRights", aid, ElementChange::InitialRights,
                          usergroupId, rights, refAid, nullptr, set)
               ? TRUE
               : FALSE;
}

// Passes no user group and rights of 0, since only a flag on the reference changes. The set
// argument is reduced to 1 or 0 on the way, so a value such as 5 counts as 1.
VARNEK_API ivbool ApplElemAccess_SetInitialRightReference(ApplElemAccess *access, const T_LONGLONG *aid,
                                                          const char *refName, ivbool set) noexcept
{
    varnek::ApiCall call;
    entry("ApplElemAccess_SetInitialRightReference", access);
    VARNEK_CHECK(ApplElemAccesses, access, FALSE);
    return element_setter(access, "ApplElemAccess_SetInitialRightReference", aid, ElementChange::InitialRightReference,
                          nullptr, 0, nullptr, refName, set ? 1 : 0)
               ? TRUE
               : FALSE;
}

// Follows the same steps as the element setters but has its own body, because the lookup, the
// rights check, the copy and the log all work on the attribute instead of the element.
VARNEK_API ivbool ApplElemAccess_SetAttributeRights(ApplElemAccess *access, const T_LONGLONG *aid, const char *attrName,
                                                    const T_LONGLONG *usergroupId, uint32_t rights,
                                                    int32_t set) noexcept
{
    varnek::ApiCall call;
    constexpr const char *kName = "ApplElemAccess_SetAttributeRights";
    entry(kName, access);
    VARNEK_CHECK(ApplElemAccesses, access, FALSE);
    trace_id("aid", aid);
    trace_text("attrName: %s\n", attrName);
    trace_id("usergroupId", usergroupId);
    trace_number("rights: %ld\n", static_cast<long>(rights));
    trace_number("set: %d\n", set);
    // As in the other setters, each missing argument is reported before the call gives up.
    bool ok = given(aid, "aid", kName);
    ok = given(attrName, "attrName", kName) && ok;
    ok = given(usergroupId, "usergroupId", kName) && ok;
    bool result = false;
    if (ok) {
        AttachedElement element(access, aid);
        ApplAttr *attribute = element.get() ? AE_GetApplAttrByName(element.get(), attrName, 0) : nullptr;
        if (attribute && access->session) {
            Group group(access);
            // GRANT is asked on the attribute itself here, while the getter asks READ on the
            // element. The transaction is checked after the right, and both come before the copy
            // and the change.
            if (group.ok() && (!group.get() || UG_CheckApplAttr(group.get(), attribute, kGrant)) &&
                AoSession_CheckTransaction(access->session)) {
                // Taken before the update so that the log can be given the attribute's earlier
                // state; without a copy nothing is changed.
                if (ApplAttr *copy = AA_Copy(attribute)) {
                    AccessControlList *list = AA_GetAccessControlList(attribute);
                    if (!list && (list = ACL_Create()) != nullptr && !AA_SetAccessControlList(attribute, list)) {
                        releaseRef(list);
                        list = nullptr;
                    }
                    // The chain stops at the first failing step, so a change is logged only after
                    // the update took place.
                    result = list &&
                             ACL_UpdateAccessRight(list, usergroupId->low, static_cast<int32_t>(usergroupId->high),
                                                   rights, set) &&
                             AoSession_LogTransaction(access->session, attribute, copy, kLogAcl);
                    release_list(list);
                    releaseRef(copy);
                }
            }
        }
        if (attribute)
            releaseRef(attribute);
    }
    if (!result)
        VARNEK_EVENT();
    varnek::trace_return(kName, result ? 1 : 0);
    return result ? TRUE : FALSE;
}

// Passes a null refAid, which instance_setter neither requires nor uses while its last argument is
// false.
VARNEK_API ivbool ApplElemAccess_SetInstanceRights(ApplElemAccess *access, const T_LONGLONG *aid,
                                                   const LongLongStream *instIds, const T_LONGLONG *usergroupId,
                                                   uint32_t rights, int32_t set) noexcept
{
    varnek::ApiCall call;
    entry("ApplElemAccess_SetInstanceRights", access);
    VARNEK_CHECK(ApplElemAccesses, access, FALSE);
    return instance_setter(access, "ApplElemAccess_SetInstanceRights", aid, instIds, usergroupId, rights, nullptr, set,
                           false)
               ? TRUE
               : FALSE;
}

// The true at the end makes refAid a required argument and directs the change to the initial
// rights instead of the access control list.
VARNEK_API ivbool ApplElemAccess_SetInstanceInitialRights(ApplElemAccess *access, const T_LONGLONG *aid,
                                                          const LongLongStream *instIds, const T_LONGLONG *usergroupId,
                                                          uint32_t rights, const T_LONGLONG *refAid,
                                                          int32_t set) noexcept
{
    varnek::ApiCall call;
    entry("ApplElemAccess_SetInstanceInitialRights", access);
    VARNEK_CHECK(ApplElemAccesses, access, FALSE);
    return instance_setter(access, "ApplElemAccess_SetInstanceInitialRights", aid, instIds, usergroupId, rights, refAid,
                           set, true)
               ? TRUE
               : FALSE;
}

// ---- value matrix ----------------------------------------------------------------------

VARNEK_API ValueMatrix *ApplElemAccess_GetValueMatrix(ApplElemAccess *access, const ElemId *elem) noexcept
{
    varnek::ApiCall call;
    constexpr const char *kName = "ApplElemAccess_GetValueMatrix";
    entry(kName, access);
    VARNEK_CHECK(ApplElemAccesses, access, nullptr);
    if (varnek::traced(5) && elem) {
        IVREL_Debug("elem: \n", 0);
        ElemIdPrint(elem);
    }
    ValueMatrix *matrix = nullptr;
    // The order matters: elem must be known to be there before its members are read. The checks
    // are chained, so only the first missing part is reported, in each case under the name elem.
    if (given(elem, "elem", kName) && given(elem->aid, "elem", kName) && given(elem->iid, "elem", kName)) {
        Environment *environment = access->environment;
        // The local columns are attached before the element is looked up, and detached at the end
        // of the block once instance and element have been released. Each path through the block
        // must reach that detach, so an early return must not be added in between.
        if (environment)
            ENV_AttachLocalColumnApplElems(environment, nullptr);
        Group group(access);
        // Without a usable group the element is not looked up at all, and the null carries through
        // the tests below to a null matrix.
        ApplElem *element = group.ok() ? element_of(access, elem->aid) : nullptr;
        InstElem *instance = nullptr;
        if (element && (!group.get() || UG_CheckApplElem(group.get(), element, kRead))) {
            instance = AE_GetInstElemById(element, *elem->iid);
            if (!instance) {
                // The id text is allocated and has to be freed after formatting; if it could not
                // be made, the message shows a question mark. A long element name is cut off by
                // the buffer size.
                char *id = LongLongToString(elem->iid->low, elem->iid->high);
                const char *name = AE_GetName(element, 1);
                char text[400];
                std::snprintf(text, sizeof text, "No Instance with id %s at application element %s", id ? id : "?",
                              name ? name : "");
                std::free(id);
                VARNEK_REPORT(AO_BAD_PARAMETER, text);
            }
        }
        if (instance && (!group.get() || UG_CheckInstElem(group.get(), instance, kRead)) && access->session) {
            // The matrix functions work on the session's own objects, so the instance found above
            // is translated in three steps: structure, element, instance. Each step is tried only
            // if the one before succeeded, and the objects obtained are released in reverse order.
            ApplicationStructure *structure = AoSession_GetApplicationStructure_I(access->session);
            ApplicationElement *api = structure ? ApplicationStructure_GetElementById_I(structure, elem->aid) : nullptr;
            InstanceElement *object = api ? ApplicationElement_GetInstanceByIvrelInstElem(api, instance) : nullptr;
            if (object) {
                const int32_t base = AE_GetBeId(element);
                // The base id selects the function: 3 goes to the measurement, 38 to the
                // submatrix, and another value, say 4, is reported with the element's name and
                // leaves the matrix null.
                if (base == kMeasurementBase) {
                    matrix = Measurement_GetValueMatrix_I(object);
                } else if (base == kSubmatrixBase) {
                    matrix = SubMatrix_GetValueMatrix_I(object);
                } else {
                    const char *name = AE_GetName(element, 1);
                    char text[300];
                    std::snprintf(text, sizeof text, "Wrong base type of application element %s", name ? name : "");
                    VARNEK_REPORT(AO_INVALID_BASETYPE, text);
                }
                // The object is given up as soon as the matrix has been requested; the matrix is
                // returned to the caller without it.
                InstanceElement_Delete(object);
            }
            if (api)
                ApplicationElement_Delete(api);
            if (structure)
                ApplicationStructure_Delete(structure);
        }
        if (instance)
            releaseRef(instance);
        if (element)
            releaseRef(element);
        if (environment)
            ENV_DetachLocalColumnApplElems(environment, nullptr);
    }
    if (!matrix)
        VARNEK_EVENT();
    if (varnek::traced(4)) {
        if (matrix) {
            IVREL_Debug("Return %s(): \n", 0, kName);
            ValueMatrix_Print(matrix);
        } else {
            IVREL_Debug("Return %s(): null\n", 0, kName);
        }
    }
    return matrix;
}

}  // extern "C"
