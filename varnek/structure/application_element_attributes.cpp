// ApplicationElement: its attributes — creating, finding, listing and
// removing them, with the rules that keep the password of a user and the
// attributes a user group may not read out of a client's sight.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "internal/application_attribute.h"
#include "internal/application_element.h"
#include "internal/session.h"
#include "internal/structure.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_appl_ref.h"
#include "ivrel_error.h"
#include "ivrel_instance_loading.h"
#include "ivrel_instance_pool.h"
#include "ivrel_object_list.h"
#include "ivrel_rights_checks.h"
#include "ivrel_selection.h"
#include "ivrel_selection_state.h"
#include "ivrel_sequence.h"
#include "ivrel_string_list.h"
#include "ivrel_thread.h"
#include "ivrel_trace.h"
#include "ivrel_user_group.h"
#include "varnek_transaction.h"

namespace {

using varnek::ApplicationAttributes;
using varnek::ApplicationElements;
using varnek::traced;

inline constexpr uint32_t kRead = 1;
inline constexpr int32_t kUserBase = 34;  // AoUser

AoSession *session_of(ApplicationElement *element) noexcept
{
    return element->structure ? element->structure->session : nullptr;
}

const char *name_of(ApplElem *element) noexcept
{
    const char *name = element ? AE_GetName(element, TRUE) : nullptr;
    return name ? name : "";
}

// The attribute of a user element that holds the password: hidden from
// every client.
bool is_password(ApplElem *element, ApplAttr *attribute) noexcept
{
    if (AE_GetBeId(element) != kUserBase)
        return false;
    const char *base = AA_GetBaseAttrName(attribute, TRUE);
    return base && strcasecmp(base, "password") == 0;
}

bool is_reference(ApplAttr *attribute) noexcept
{
    ApplRef *reference = AA_GetReference(attribute);
    if (!reference)
        return false;
    releaseRef(reference);
    return true;
}

// Whether a selection state is set on the element that a save must keep.
bool selection_state_set(ApplElem *element) noexcept
{
    bool set = AE_GetSelectAttrName(element, TRUE) != nullptr;
    if (void *selection = AE_GetSelection(element)) {
        set = true;
        releaseRef(selection);
    }
    if (InstElem *reference = AE_GetSelectRef(element)) {
        set = true;
        releaseRef(reference);
    }
    if (UserGroup *group = AE_GetUserGroupObject(element)) {
        set = true;
        UG_Delete(group);
    }
    return set;
}

// Asks the element's store for at most one row of the element's instances
// (a selection of the id attribute with how-many 1), the selection state
// saved, cleared and restored around it.  True with `has` set; false after
// a report.
bool stored_row_exists(ApplElem *element, ApplAttr *id, bool &has) noexcept
{
    const bool keep = selection_state_set(element);
    SavedSelect *saved = keep ? AE_SaveSelect(element) : nullptr;
    if (keep && !saved) {
        VARNEK_EVENT();
        return false;
    }
    Selection *selection = SEL_Create("instanceExists");
    bool ok = selection && AE_SetSelection(element, nullptr) && AE_ResetSelectInstElem(element) &&
              AE_SelectInstElemByRef(element, nullptr) && AE_SetUserGroupObject(element, nullptr) &&
              SEL_AppendSelectedAttr(selection, id) && SEL_SetHowMany(selection, 1) &&
              AE_SetSelection(element, selection) && AE_LoadAttrValueList(element);
    if (ok) {
        const int32_t columns = SEL_GetSelectAttrValueCount(selection);
        for (int32_t i = 0; i < columns && !has; ++i) {
            SelectAttrValue *column = SEL_GetSelectAttrValue(selection, i);
            has = column && SEQ_GetCount(column->values) > 0;
        }
    }
    if (!selection)
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
    AE_SetSelection(element, nullptr);
    if (selection)
        SEL_Delete(selection);
    if (!AE_RestoreSelect(element, saved))
        ok = false;
    if (!ok)
        VARNEK_EVENT();
    return ok;
}

// AO_ACCESS_DENIED for a change of the model under a user group; false
// also when the group cannot be had (the check refuses then).
bool model_change_allowed(AoSession *session, const char *what) noexcept
{
    UserGroup *group = nullptr;
    if (!varnek::rights_group(session, group))
        return false;
    if (!group)
        return true;
    UG_Delete(group);
    char text[128];
    std::snprintf(text, sizeof text, "Modify the application structure, %s", what);
    VARNEK_REPORT(AO_ACCESS_DENIED, text);
    return false;
}

// The session of the element inside an open transaction; none after a
// report.
AoSession *changing_session(ApplicationElement *element) noexcept
{
    AoSession *session = session_of(element);
    if (!session) {
        VARNEK_REPORT(AO_NO_OBJECT, "AoSession");
        return nullptr;
    }
    return AoSession_CheckTransaction(session) ? session : nullptr;
}

// Warns when the element has instances, which a change of its attributes
// does not reach; a test that cannot tell is reported and warned as well.
void warn_if_instances(ApplElem *kernel, const char *text) noexcept
{
    bool has = false;
    if (!varnek::element_has_instances(kernel, has) || has)
        VARNEK_REPORT(AO_NOT_IMPLEMENTED, text);
}

// A new attribute object over the kernel attribute bound to the element;
// none after AO_EVENT.
ApplicationAttribute *bound_attribute(ApplicationElement *element, ApplAttr *kernel) noexcept
{
    ApplicationAttribute *attribute = ApplicationAttribute_Create(kernel);
    if (attribute && !ApplicationAttribute_SetApplicationElement(attribute, element)) {
        ApplicationAttribute_Delete(attribute);
        attribute = nullptr;
    }
    if (!attribute)
        VARNEK_EVENT();
    return attribute;
}

// The kernel attributes of the element whose names match the pattern that
// the client may see: reference attributes are left out, and so are those
// the session's user group may not read or, without a group, the password
// of a user element.  An empty list for no match; none after a report.
ObjectList *visible_attributes(ApplicationElement *element, const char *pattern) noexcept
{
    ApplElem *kernel = element->element;
    if (!kernel) {
        VARNEK_REPORT(AO_NO_OBJECT, "Ivrel application element");
        return nullptr;
    }
    UserGroup *group = nullptr;
    if (!varnek::rights_group(session_of(element), group))
        return nullptr;
    if (group && !UG_CheckApplElem(group, kernel, kRead)) {
        UG_Delete(group);
        return nullptr;
    }
    AttachObject(kernel);
    ObjectList *matching = AE_ListApplAttrByName(kernel, pattern ? pattern : "*", 2);
    ObjectList *visible = nullptr;
    if (!matching && ERR_GetLast() != AO_NOT_FOUND && AE_GetApplAttrCount(kernel) > 0) {
        // A failure, not "no attribute matches".
    } else if (!(visible = ObjectListCreate(matching && matching->count > 0 ? matching->count : 1))) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
    } else {
        int32_t kept = 0;
        for (int32_t i = 0; matching && i < matching->count; ++i) {
            auto *attribute = static_cast<ApplAttr *>(matching->objects[i]);
            if (!attribute || is_reference(attribute))
                continue;
            if (group ? !UG_CheckApplAttr(group, attribute, kRead) : is_password(kernel, attribute))
                continue;
            matching->objects[i] = nullptr;  // its reference goes to the result
            visible->objects[kept++] = attribute;
        }
        visible->count = kept;
    }
    ObjectListDelete(matching);
    if (group)
        UG_Delete(group);
    AE_Detach(kernel);
    return visible;
}

// Finds one attribute by its name or by its base attribute's name (case
// blind) under the READ rule and the password rule; none after a report.
ApplicationAttribute *find_attribute(ApplicationElement *element, const char *name, bool byBase,
                                     const char *operation) noexcept
{
    VARNEK_CHECK(ApplicationElements, element, nullptr);
    ApplElem *kernel = element->element;
    if (!kernel) {
        VARNEK_REPORT(AO_NO_OBJECT, "Ivrel application element");
        return nullptr;
    }
    if (!name) {
        char text[128];
        std::snprintf(text, sizeof text, "No %s defined at %s", byBase ? "baName" : "aaName", operation);
        VARNEK_REPORT(AO_BAD_PARAMETER, text);
        return nullptr;
    }
    UserGroup *group = nullptr;
    if (!varnek::rights_group(session_of(element), group)) {
        VARNEK_EVENT();
        return nullptr;
    }
    AttachObject(kernel);
    ApplAttr *found = byBase ? AE_GetApplAttrByBaseAttrName(kernel, name, 1) : AE_GetApplAttrByName(kernel, name, 1);
    ApplicationAttribute *attribute = nullptr;
    if (found) {
        bool allowed;
        if (group) {
            allowed = UG_CheckApplElem(group, kernel, kRead) && UG_CheckApplAttr(group, found, kRead);
        } else {
            allowed = !is_password(kernel, found);
            if (!allowed)
                VARNEK_REPORT(AO_ACCESS_DENIED, "Access to the base attribute password");
        }
        if (allowed)
            attribute = bound_attribute(element, found);
        releaseRef(found);
    }
    if (group)
        UG_Delete(group);
    AE_Detach(kernel);
    if (!attribute)
        VARNEK_EVENT();
    return attribute;
}

void trace_argument(const char *format, const char *value) noexcept
{
    if (traced(5))
        IVREL_Debug(format, 0, value ? value : "(null)");
}

}  // namespace

bool varnek::element_has_instances(ApplElem *element, bool &has) noexcept
{
    has = false;
    // Instances in the pool (new ones among them) answer at once.
    if (Collection *pool = AE_GetPool(element)) {
        has = COL_GetCount(pool) > 0;
        releaseRef(pool);
        if (has)
            return true;
    }
    // A stored element: one row asked of the store.  An element without a
    // driver (one made in the open transaction, not yet written) has nothing
    // stored.
    ApplAttr *id = AE_IsVirtual(element) ? nullptr : AE_GetApplAttrByBaseAttrName(element, "id", 1);
    if (id) {
        const bool ok = stored_row_exists(element, id, has);
        releaseRef(id);
        if (!ok && ERR_GetLast() == AO_NO_DRIVER) {
            has = false;
            return true;
        }
        return ok;
    }
    // Without an id attribute (and for the kernel's virtual elements, whose
    // instances come from the measurement data) the instances are listed.
    ObjectList *all = AE_ListAllInstElems(element);
    if (all) {
        has = all->count > 0;
        ObjectListDelete(all);
        return true;
    }
    if (ERR_GetLast() == AO_NO_INSTELEM || ERR_GetLast() == AO_NO_DRIVER)
        return true;
    VARNEK_EVENT();
    return false;
}

ApplicationAttribute *ApplicationElement_CreateAttribute_I(ApplicationElement *element) noexcept
{
    VARNEK_CHECK(ApplicationElements, element, nullptr);
    ApplElem *kernel = element->element;
    if (!kernel) {
        VARNEK_REPORT(AO_NO_OBJECT, "Ivrel application element");
        return nullptr;
    }
    AoSession *session = changing_session(element);
    if (!session || !model_change_allowed(session, "create attribute")) {
        VARNEK_EVENT();
        return nullptr;
    }
    AttachObject(kernel);
    warn_if_instances(kernel, "Update of the existing instances");
    ApplicationAttribute *attribute = ApplicationAttribute_Create(nullptr);
    bool added = false;
    const bool ok = attribute && ApplicationAttribute_SetApplicationElement(attribute, element) &&
                    (added = AE_AddAttribute(kernel, attribute->attribute, TRUE)) &&
                    AoSession_LogTransaction(session, attribute->attribute, nullptr, TRANSACTION_CREATED);
    if (!ok && attribute) {
        // Not logged: the attribute would be neither written nor undone.
        if (added)
            AE_RemoveAttribute(kernel, attribute->attribute);
        ApplicationAttribute_Delete(attribute);
        attribute = nullptr;
    }
    AE_Detach(kernel);
    if (!attribute)
        VARNEK_EVENT();
    return attribute;
}

extern "C" {

VARNEK_API ApplicationAttribute *ApplicationElement_CreateAttribute(ApplicationElement *element) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("ApplicationElement_CreateAttribute", varnek::print_as<ApplicationElement_Print>, element);
    ApplicationAttribute *attribute = ApplicationElement_CreateAttribute_I(element);
    varnek::trace_return_object("ApplicationElement_CreateAttribute", varnek::print_as<ApplicationAttribute_Print>,
                                attribute);
    return attribute;
}

VARNEK_API ApplicationAttribute *ApplicationElement_GetAttributeByName(ApplicationElement *element,
                                                                       const char *aaName) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("ApplicationElement_GetAttributeByName", varnek::print_as<ApplicationElement_Print>, element);
    trace_argument("aaName: %s\n", aaName);
    ApplicationAttribute *attribute = find_attribute(element, aaName, false, "ApplicationElement_GetAttributeByName");
    varnek::trace_return_object("ApplicationElement_GetAttributeByName", varnek::print_as<ApplicationAttribute_Print>,
                                attribute);
    return attribute;
}

VARNEK_API ApplicationAttribute *ApplicationElement_GetAttributeByBaseName(ApplicationElement *element,
                                                                           const char *baName) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("ApplicationElement_GetAttributeByBaseName", varnek::print_as<ApplicationElement_Print>,
                        element);
    trace_argument("baName: %s\n", baName);
    ApplicationAttribute *attribute =
        find_attribute(element, baName, true, "ApplicationElement_GetAttributeByBaseName");
    varnek::trace_return_object("ApplicationElement_GetAttributeByBaseName",
                                varnek::print_as<ApplicationAttribute_Print>, attribute);
    return attribute;
}

VARNEK_API ObjectList *ApplicationElement_GetAttributes(ApplicationElement *element, const char *pattern) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("ApplicationElement_GetAttributes", varnek::print_as<ApplicationElement_Print>, element);
    trace_argument("pattern: %s\n", pattern);
    VARNEK_CHECK(ApplicationElements, element, nullptr);
    ObjectList *kernels = visible_attributes(element, pattern);
    ObjectList *result = nullptr;
    if (kernels) {
        result = ObjectListCreate(kernels->count > 0 ? kernels->count : 1);
        if (!result)
            VARNEK_REPORT(AO_NO_MEMORY, nullptr);
    }
    if (result) {
        int32_t made = 0;
        for (int32_t i = 0; result && i < kernels->count; ++i) {
            // One whose binding is refused is left out (after AO_EVENT); one
            // that cannot be made at all fails the list, which would
            // otherwise pass for the whole.
            ApplicationAttribute *attribute = ApplicationAttribute_Create(static_cast<ApplAttr *>(kernels->objects[i]));
            if (!attribute) {
                result->count = made;
                ObjectListDelete(result);
                result = nullptr;
            } else if (ApplicationAttribute_SetApplicationElement(attribute, element)) {
                result->objects[made++] = attribute;
            } else {
                ApplicationAttribute_Delete(attribute);
                VARNEK_EVENT();
            }
        }
        if (result)
            result->count = made;
    }
    ObjectListDelete(kernels);
    if (!result)
        VARNEK_EVENT();
    if (traced(4)) {
        IVREL_Debug("Return ApplicationElement_GetAttributes():\n", 0);
        ObjectListPrint(result);
    }
    return result;
}

VARNEK_API StringList *ApplicationElement_ListAttributes(ApplicationElement *element, const char *pattern) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("ApplicationElement_ListAttributes", varnek::print_as<ApplicationElement_Print>, element);
    trace_argument("pattern: %s\n", pattern);
    VARNEK_CHECK(ApplicationElements, element, nullptr);
    ObjectList *kernels = visible_attributes(element, pattern);
    StringList *names = nullptr;
    if (kernels) {
        names = StringListCreate(kernels->count > 0 ? kernels->count : 1);
        if (names) {
            names->count = kernels->count;
            for (int32_t i = 0; names && i < kernels->count; ++i) {
                // A new attribute has no name yet: an empty one stands for it.
                const char *name = AA_GetName(static_cast<ApplAttr *>(kernels->objects[i]), TRUE);
                names->stream[i] = strdup(name ? name : "");
                if (!names->stream[i]) {
                    StringListDelete(names);
                    names = nullptr;
                }
            }
        }
        if (!names)
            VARNEK_REPORT(AO_NO_MEMORY, nullptr);
    }
    ObjectListDelete(kernels);
    if (!names)
        VARNEK_EVENT();
    if (traced(4)) {
        IVREL_Debug("Return ApplicationElement_ListAttributes():\n", 0);
        StringListPrint(names);
    }
    return names;
}

VARNEK_API ivbool ApplicationElement_RemoveAttribute(ApplicationElement *element,
                                                     ApplicationAttribute *attribute) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("ApplicationElement_RemoveAttribute", varnek::print_as<ApplicationElement_Print>, element);
    if (traced(5))
        ApplicationAttribute_Print(attribute);
    ivbool result = FALSE;
    [&] {
        VARNEK_CHECK(ApplicationElements, element, );
        ApplElem *kernel = element->element;
        if (!kernel) {
            VARNEK_REPORT(AO_NO_OBJECT, "Ivrel application element");
            return;
        }
        if (!attribute) {
            VARNEK_REPORT(AO_WRONG_ARGUMENTS, "No attribute");
            return;
        }
        VARNEK_CHECK(ApplicationAttributes, attribute, );
        AoSession *session = changing_session(element);
        if (!session || !model_change_allowed(session, "remove attribute")) {
            VARNEK_EVENT();
            return;
        }
        ApplAttr *removed = ApplicationAttribute_GetAoApplAttr(attribute);
        AttachObject(kernel);
        if (!removed || AE_GetAttrPosOfApplAttr(kernel, removed) < 0) {
            char text[600];
            const char *name = removed ? AA_GetName(removed, TRUE) : nullptr;
            std::snprintf(text, sizeof text, "Attribute %s at element %s", name ? name : "", name_of(kernel));
            VARNEK_REPORT(AO_NOT_FOUND, text);
        } else {
            warn_if_instances(kernel, "Remove of application attribute with existing instances");
            if (AE_RemoveAttribute(kernel, removed)) {
                if (AoSession_LogTransaction(session, nullptr, removed, TRANSACTION_REMOVED))
                    result = TRUE;
                else
                    AE_AddAttribute(kernel, removed, TRUE);  // not logged: not removed
            }
        }
        if (!result)
            VARNEK_EVENT();
        if (removed)
            releaseRef(removed);
        AE_Detach(kernel);
    }();
    varnek::trace_return("ApplicationElement_RemoveAttribute", result);
    return result;
}

}  // extern "C"
