// InstanceElement: renaming an instance, its access-control list and its
// initial rights, a shallow copy under a new name and version, the refused
// deep copy, and the views of an instance as a measurement or a submatrix.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

#include "internal/appl_elem_access.h"
#include "internal/application_element.h"
#include "internal/instance_element.h"
#include "internal/session.h"
#include "internal/structure.h"
#include "ivrel_access_control.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_collection.h"
#include "ivrel_datatypes.h"
#include "ivrel_error.h"
#include "ivrel_initial_rights.h"
#include "ivrel_inst_attr.h"
#include "ivrel_inst_elem.h"
#include "ivrel_instance_loading.h"
#include "ivrel_instance_pool.h"
#include "ivrel_object_list.h"
#include "ivrel_selection_state.h"
#include "ivrel_string.h"
#include "ivrel_thread.h"
#include "ivrel_user_group.h"
#include "varnek_application_element.h"
#include "varnek_transaction.h"
#include "objects/held.h"

namespace {

using varnek::InstanceElements;

inline constexpr uint32_t kRead = 1;
inline constexpr uint32_t kUpdate = 2;
inline constexpr uint32_t kInsert = 4;
inline constexpr uint32_t kGrant = 16;
inline constexpr int32_t kMeasurement = 3;
inline constexpr int32_t kSubmatrix = 38;

using ivrel::Held;

struct SessionRef {
    AoSession *session = nullptr;
    ~SessionRef()
    {
        if (session)
            AoSession_Delete(session);
    }
};

struct FreeText {
    char *text;
    ~FreeText() { std::free(text); }
};

bool base_named(ApplAttr *attribute, const char *name) noexcept
{
    const char *base = attribute ? AA_GetBaseAttrName(attribute, TRUE) : nullptr;
    return base && strcasecmp(base, name) == 0;
}

const char *element_name(ApplElem *element) noexcept
{
    const char *name = element ? AE_GetName(element, TRUE) : nullptr;
    return name ? name : "";
}

// The kernel element of the object, attached to the calling thread while
// the holder lives.
class AttachedElement {
public:
    explicit AttachedElement(InstanceElement *instance) noexcept
        : element_(instance->instance ? IE_GetApplElem(instance->instance) : nullptr)
    {
        if (element_)
            AttachObject(element_);
    }
    ~AttachedElement()
    {
        if (element_) {
            DetachObject(element_);
            releaseRef(element_);
        }
    }
    AttachedElement(const AttachedElement &) = delete;
    AttachedElement &operator=(const AttachedElement &) = delete;
    ApplElem *get() const noexcept { return element_; }

private:
    ApplElem *element_;
};

// Whether an instance of the element other than none has a name the
// pattern matches (the kernel's name selection: a case-blind pattern).  The
// whole element is searched, not what a user group may read of it; the
// element's selection state is left as found.  A search that cannot be
// made counts as taken (reported): a name is not given twice on a guess.
bool name_taken(ApplElem *element, const char *pattern) noexcept
{
    SavedSelect *saved = AE_SaveSelect(element);
    const bool cleared = saved || ERR_GetLast() != AO_NO_MEMORY;
    ObjectList *listed = nullptr;
    bool searched = false;
    if (cleared && AE_ResetSelectInstElem(element) && AE_SetSelection(element, nullptr) &&
        AE_SelectInstElemByRef(element, nullptr) && AE_SetUserGroupObject(element, nullptr) &&
        AE_SelectInstElemByName(element, pattern)) {
        ERR_Reset();
        listed = AE_ListInstElems(element);
        searched = listed || ERR_GetLast() == AO_NO_INSTELEM || !ERR_isError(ERR_GetLast());
    }
    AE_RestoreSelect(element, saved);
    const bool taken = listed && listed->count > 0;
    ObjectListDelete(listed);
    if (!searched) {
        VARNEK_EVENT();
        return true;
    }
    return taken;
}

// The checks of a new instance name: when the element's name attribute is
// unique, no instance of the element may have the name (taken literally:
// its wildcards are plain characters) and the name must fit the attribute's
// length.  False after AO_DUPLICATE_NAME or AO_INVALID_LENGTH.
bool name_fits(ApplElem *element, ApplAttr *nameAttribute, const char *name) noexcept
{
    if (!nameAttribute || !AA_IsUnique(nameAttribute))
        return true;
    char text[700];
    FreeText literal{strmkwildcard(name)};
    if (name_taken(element, literal.text ? literal.text : name)) {
        std::snprintf(text, sizeof text, "%s of element %s\n", name, element_name(element));
        VARNEK_REPORT(AO_DUPLICATE_NAME, text);
        return false;
    }
    const int32_t length = AA_GetLength(nameAttribute);
    if (length > 0 && std::strlen(name) > static_cast<size_t>(length)) {
        std::snprintf(text, sizeof text, "Length of instance name <%s> fpr element %s is to big for %ld\n", name,
                      element_name(element), static_cast<long>(length));
        VARNEK_REPORT(AO_INVALID_LENGTH, text);
        return false;
    }
    return true;
}

bool known_mode(int32_t mode) noexcept { return mode >= 0 && mode <= 2; }

// The 64-bit id of the user group's instance; false after a report.
bool group_id(InstanceElement *group, const char *operation, T_LONGLONG &id) noexcept
{
    if (!group) {
        char text[128];
        std::snprintf(text, sizeof text, "No usergroup defined at %s", operation);
        VARNEK_REPORT(AO_BAD_PARAMETER, text);
        return false;
    }
    VARNEK_CHECK(InstanceElements, group, false);
    T_LONGLONG *found = InstanceElement_GetId_I(group);
    if (!found)
        return false;
    id = *found;
    std::free(found);
    return true;
}

bool set_name(InstanceElement *instance, const char *name) noexcept
{
    AttachedElement element(instance);
    SessionRef session;
    if (!varnek::begin_instance_change(instance, true, kUpdate, session.session))
        return false;
    InstElem *kernel = instance->instance;
    if (!kernel || !element.get()) {
        VARNEK_REPORT(AO_NO_OBJECT, "Ivrel instance element");
        return false;
    }
    ERR_Reset();
    Held<ApplAttr> nameAttribute(AE_GetApplAttrByBaseAttrName(element.get(), "name", 1));
    if (!IE_IsNew(kernel) && nameAttribute.object &&
        !varnek::instance_rights(session.session, nullptr, nameAttribute.object, nullptr, kUpdate))
        return false;
    if (!name_fits(element.get(), nameAttribute.object, name))
        return false;
    Held<InstAttr> attribute(IE_GetAttrByBaseAttrName(kernel, "name", 1));
    if (!attribute.object) {
        ERR_Reset();
        return true;
    }
    char *copy = strclone(name);
    Held<InstAttr> saved(IA_Copy(attribute.object));
    if (!copy || !saved.object) {
        std::free(copy);
        if (!saved.object)
            return false;
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return false;
    }
    if (!IA_SetValue(attribute.object, name) || !IA_SetModified(attribute.object, TRUE) ||
        !AoSession_LogTransaction(session.session, attribute.object, saved.object, TRANSACTION_MODIFIED)) {
        IA_SetValue(attribute.object, IA_GetValue(saved.object));
        IA_SetFlag(attribute.object, IA_GetFlag(saved.object));
        IA_SetModified(attribute.object, IA_IsModified(saved.object));
        std::free(copy);
        return false;
    }
    std::free(instance->name);
    instance->name = copy;
    IE_SetModified(kernel, TRUE);
    return true;
}

// The rights frame of both rights changes: re-bind, the session, GRANT on
// the element and the instance under a user group, an open transaction.
bool begin_rights_change(InstanceElement *instance, SessionRef &session) noexcept
{
    if (!varnek::begin_instance_change(instance, true, kGrant, session.session))
        return false;
    if (!instance->instance) {
        VARNEK_REPORT(AO_NO_OBJECT, "Ivrel instance element");
        return false;
    }
    return true;
}

// A copy of the whole instance as it is, saved for the log of a rights
// change.  The kernel pools a copy of a new instance: it is taken out of
// the element's pool again at once.  A copy that lacks the list or the
// initial rights because a part could not be copied (the kernel reports
// it and goes on) would lose them at an abort: none then, after the
// report.  The reports made before are forgotten.
InstElem *saved_copy(InstElem *instance) noexcept
{
    ERR_Reset();
    InstElem *copy = IE_Copy(instance);
    // The parts are copied last; a part that could not be copied is
    // reported as memory that ran out.
    const bool whole = copy && ERR_GetLast() != AO_NO_MEMORY;
    if (copy) {
        Held<ApplElem> element(IE_GetApplElem(copy));
        Held<Collection> pool(element.object ? AE_GetPool(element.object) : nullptr);
        if (pool.object)
            COL_RemoveObject(pool.object, copy);
    }
    if (whole)
        return copy;
    if (copy)
        releaseRef(copy);
    VARNEK_EVENT();
    return nullptr;
}

bool set_rights(InstanceElement *instance, InstanceElement *group, int32_t rights, int32_t mode) noexcept
{
    T_LONGLONG id{};
    if (!group_id(group, "InstanceElement_SetRights", id))
        return false;
    if (!known_mode(mode)) {
        VARNEK_REPORT(AO_WRONG_ARGUMENTS, "set type is unknown");
        return false;
    }
    SessionRef session;
    if (!begin_rights_change(instance, session))
        return false;
    InstElem *kernel = instance->instance;
    // The list as it is, loaded first, so that the saved copy holds it; a
    // list whose load failed is not changed on a guess.
    ERR_Reset();
    AccessControlList *old = IE_GetAccessControlList(kernel);
    if (!old && ERR_isOccured() && ERR_isError(ERR_GetLast()))
        return false;
    Held<InstElem> saved(saved_copy(kernel));
    AccessControlList *list = saved.object ? (old ? ACL_Copy(old) : ACL_Create()) : nullptr;
    bool ok = list &&
              ACL_UpdateAccessRight(list, id.low, static_cast<int32_t>(id.high), static_cast<uint32_t>(rights), mode) &&
              IE_SetAccessControlList(kernel, list);
    if (ok && !AoSession_LogTransaction(session.session, kernel, saved.object, TRANSACTION_ACL)) {
        IE_SetAccessControlList(kernel, old);
        ok = false;
    }
    if (ok)
        IE_SetModified(kernel, TRUE);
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

bool set_initial_rights(InstanceElement *instance, InstanceElement *group, int32_t rights, int32_t refAid,
                        int32_t mode) noexcept
{
    T_LONGLONG id{};
    if (!group_id(group, "InstanceElement_SetInitialRights", id))
        return false;
    if (!known_mode(mode)) {
        VARNEK_REPORT(AO_WRONG_ARGUMENTS, "set type is unknown");
        return false;
    }
    SessionRef session;
    if (!begin_rights_change(instance, session))
        return false;
    InstElem *kernel = instance->instance;
    ERR_Reset();
    InitialRightSequence *current = IE_GetInitialRights(kernel);
    if (!current && ERR_isOccured() && ERR_isError(ERR_GetLast()))
        return false;
    Held<InstElem> saved(saved_copy(kernel));
    if (!saved.object)
        return false;
    // The change is made on a copy, which then replaces the instance's: a
    // failed update leaves no half-made entry behind.
    InitialRightSequence *updated = current ? InitialRightSequenceClone(current) : InitialRightSequenceCreate(16);
    if (!updated) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return false;
    }
    if (!InitialRightSequenceUpdate(updated, id.low, id.high, static_cast<uint32_t>(rights),
                                    static_cast<uint32_t>(refAid), mode) ||
        !IE_SetInitialRights(kernel, updated)) {
        InitialRightSequenceDelete(updated);
        return false;
    }
    if (!AoSession_LogTransaction(session.session, kernel, saved.object, TRANSACTION_INITIAL_RIGHTS)) {
        InitialRightSequence *back = IE_GetInitialRights(saved.object);
        IE_SetInitialRights(kernel, back ? InitialRightSequenceClone(back) : nullptr);
        return false;
    }
    IE_SetModified(kernel, TRUE);
    return true;
}

// The checks a copy shares with the refused deep copy: the session, UPDATE
// on the element and the instance and INSERT on the element under a user
// group, an open transaction.
bool begin_copy(InstanceElement *instance, ApplElem *element, SessionRef &session) noexcept
{
    if (!varnek::begin_instance_change(instance, false, kUpdate, session.session))
        return false;
    if (!instance->instance || !element) {
        VARNEK_REPORT(AO_NO_OBJECT, "Ivrel instance element");
        return false;
    }
    return varnek::instance_rights(session.session, element, nullptr, nullptr, kInsert);
}

// A version text as a DT_LONG value: a whole decimal number in range.
bool version_number(const char *text, int32_t &value) noexcept
{
    errno = 0;
    char *end = nullptr;
    const long number = std::strtol(text, &end, 10);
    if (errno || end == text || *end || number < INT32_MIN || number > INT32_MAX)
        return false;
    value = static_cast<int32_t>(number);
    return true;
}

// The version attribute must take the version: DT_STRING, or DT_LONG with
// a number.  False after AOP_DT_MISMATCH ("%s for version attribute at
// element %s") or AO_BAD_PARAMETER.
bool version_fits(ApplElem *element, const char *version) noexcept
{
    ERR_Reset();
    Held<ApplAttr> attribute(AE_GetApplAttrByBaseAttrName(element, "version", 1));
    if (!attribute.object) {
        ERR_Reset();
        return true;
    }
    const DataType type = AA_GetDataType(attribute.object);
    char text[700];
    if (type == DT_STRING)
        return true;
    if (type == DT_LONG) {
        int32_t value = 0;
        if (version_number(version, value))
            return true;
        std::snprintf(text, sizeof text, "Version %s is no number for the version attribute at element %s", version,
                      element_name(element));
        VARNEK_REPORT(AO_BAD_PARAMETER, text);
        return false;
    }
    std::snprintf(text, sizeof text, "%s for version attribute at element %s", DataTypeToName(type),
                  element_name(element));
    VARNEK_REPORT(AOP_DT_MISMATCH, text);
    return false;
}

// The copy of one attribute of the source for the new instance; none after
// a report.
InstAttr *copied_attribute(InstAttr *source, const char *name, const char *version) noexcept
{
    Held<ApplAttr> applied(IA_GetApplAttr(source));
    InstAttr *made = IA_Create(applied.object ? nullptr : IA_GetName(source, TRUE), applied.object);
    if (!made)
        return nullptr;
    const DataType type = IA_GetDataType(source);
    bool ok = IA_SetDataType(made, type) && IA_SetLength(made, IA_GetLength(source));
    const char *unit = IA_GetUnit(source);
    if (ok && unit && unit[0])
        ok = IA_SetUnit(made, unit);
    if (ok) {
        if (base_named(applied.object, "id")) {
            const T_LONGLONG zero{0, 0};
            ok = IA_SetValue(made, &zero) && IA_SetModified(made, TRUE);
        } else if (base_named(applied.object, "name")) {
            ok = IA_SetValue(made, name) && IA_SetModified(made, TRUE);
        } else if (base_named(applied.object, "version")) {
            int32_t number = 0;
            if (type == DT_LONG)
                ok = version_number(version, number) && IA_SetValue(made, &number);
            else
                ok = IA_SetValue(made, version);
            ok = ok && IA_SetModified(made, TRUE);
        } else if (const uint16_t flag = IA_GetFlag(source); flag != 0) {
            ok = IA_SetValue(made, IA_GetValue(source)) && IA_SetFlag(made, flag) && IA_SetModified(made, TRUE);
        }
    }
    if (!ok) {
        releaseRef(made);
        return nullptr;
    }
    return made;
}

InstanceElement *shallow_copy(InstanceElement *instance, const char *name, const char *version) noexcept
{
    AttachedElement element(instance);
    SessionRef session;
    if (!begin_copy(instance, element.get(), session))
        return nullptr;
    if (!name || !version) {
        VARNEK_REPORT(AO_BAD_PARAMETER, name ? "No version of the copy" : "No name of the copy");
        return nullptr;
    }
    ApplicationElement *object = instance->element;
    if (!object) {
        VARNEK_REPORT(AO_NO_OBJECT, "ApplicationElement");
        return nullptr;
    }
    ApplElem *kernelElement = element.get();
    InstElem *source = instance->instance;
    {
        ERR_Reset();
        Held<ApplAttr> nameAttribute(AE_GetApplAttrByBaseAttrName(kernelElement, "name", 1));
        if (!name_fits(kernelElement, nameAttribute.object, name) || !version_fits(kernelElement, version))
            return nullptr;
    }
    if (!IE_LoadAllAttrs(source))
        return nullptr;
    Held<InstElem> made(IE_Create(kernelElement));
    if (!made.object)
        return nullptr;
    ObjectList *attributes = IE_ListAttributes(source);
    bool ok = true;
    for (int32_t i = 0; ok && attributes && i < attributes->count; ++i) {
        auto *attribute = static_cast<InstAttr *>(attributes->objects[i]);
        if (!attribute)
            continue;
        Held<InstAttr> copy(copied_attribute(attribute, name, version));
        ok = copy.object && IE_AddAttribute(made.object, copy.object, TRUE);
    }
    ObjectListDelete(attributes);
    if (!ok || !AE_AddInstElem(kernelElement, made.object, TRUE))
        return nullptr;
    InstanceElement *result = nullptr;
    if (IE_LoadNextId(made.object) && IE_SetNew(made.object, TRUE)) {
        result = ApplicationElement_GetInstanceByIvrelInstElem(object, made.object);
        if (result && !(ApplicationElement_SetAllNewFlag(object) &&
                        AoSession_LogTransaction(session.session, made.object, nullptr, TRANSACTION_CREATED))) {
            InstanceElement_Destroy(result);
            InstanceElement_Delete(result);
            result = nullptr;
        }
    }
    // Not logged: the copy would be neither written nor taken back.
    if (!result)
        AE_RemoveInstElem(kernelElement, made.object);
    return result;
}

}  // namespace

extern "C" {

VARNEK_API ivbool InstanceElement_SetName(InstanceElement *instance, const char *name) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("InstanceElement_SetName", varnek::print_as<InstanceElement_Print>, instance);
    VARNEK_CHECK(InstanceElements, instance, FALSE);
    bool done = false;
    if (!name)
        VARNEK_REPORT(AO_BAD_PARAMETER, "No name defined at InstanceElement_SetName");
    else
        done = set_name(instance, name);
    if (!done)
        VARNEK_EVENT();
    varnek::trace_return("InstanceElement_SetName", done ? 1 : 0);
    return done ? TRUE : FALSE;
}

VARNEK_API ACLSequence *InstanceElement_GetRights(InstanceElement *instance) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("InstanceElement_GetRights", varnek::print_as<InstanceElement_Print>, instance);
    VARNEK_CHECK(InstanceElements, instance, nullptr);
    ACLSequence *result = nullptr;
    InstElem *kernel = instance->instance;
    SessionRef session;
    session.session = varnek::instance_session(instance);
    if (!kernel) {
        VARNEK_REPORT(AO_NO_OBJECT, "Ivrel instance element");
    } else if (!session.session) {
        // Whether a user group is in force cannot be told: refused.
        VARNEK_REPORT(AO_ACCESS_DENIED, "Rights of an instance without session");
    } else if (varnek::instance_rights(session.session, nullptr, nullptr, kernel, kRead)) {
        ERR_Reset();
        AccessControlList *list = IE_GetAccessControlList(kernel);
        // A list whose load failed is not answered as none.
        if (list || !ERR_isOccured() || !ERR_isError(ERR_GetLast()))
            result = varnek::acl_sequence_of(list);
        if (list) {
            DetachObject(list);
            releaseRef(list);
        }
    }
    if (!result)
        VARNEK_EVENT();
    if (varnek::traced(4))
        IVREL_Debug("Return InstanceElement_GetRights(): %ld entries\n", 0,
                    static_cast<long>(result ? result->count : 0));
    return result;
}

VARNEK_API ivbool InstanceElement_SetRights(InstanceElement *instance, InstanceElement *usergroup, int32_t rights,
                                            int32_t setType) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("InstanceElement_SetRights", varnek::print_as<InstanceElement_Print>, instance);
    VARNEK_CHECK(InstanceElements, instance, FALSE);
    const bool done = set_rights(instance, usergroup, rights, setType);
    if (!done)
        VARNEK_EVENT();
    varnek::trace_return("InstanceElement_SetRights", done ? 1 : 0);
    return done ? TRUE : FALSE;
}

VARNEK_API InitialRightSequence *InstanceElement_GetInitialRights(InstanceElement *instance) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("InstanceElement_GetInitialRights", varnek::print_as<InstanceElement_Print>, instance);
    VARNEK_CHECK(InstanceElements, instance, nullptr);
    InitialRightSequence *rights = instance->instance ? IE_GetInitialRights(instance->instance) : nullptr;
    if (varnek::traced(4)) {
        IVREL_Debug("Return InstanceElement_GetInitialRights():\n", 0);
        InitialRightSequencePrint(rights);
    }
    return rights;
}

VARNEK_API ivbool InstanceElement_SetInitialRights(InstanceElement *instance, InstanceElement *usergroup,
                                                   int32_t rights, int32_t refAid, int32_t setType) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("InstanceElement_SetInitialRights", varnek::print_as<InstanceElement_Print>, instance);
    VARNEK_CHECK(InstanceElements, instance, FALSE);
    bool done = false;
    {
        // With a user group in force the instance must have its element.
        ApplicationElement *element = InstanceElement_GetApplicationElement_I(instance);
        SessionRef session;
        UserGroup *group = nullptr;
        if (element)
            session.session = varnek::instance_session(instance);
        if (!element) {
            // Reported: the object is unbound.
        } else if (session.session && !element->element) {
            if (!varnek::rights_group(session.session, group) || group)
                VARNEK_REPORT(AO_ACCESS_DENIED, "No application element for instance");
            else
                done = set_initial_rights(instance, usergroup, rights, refAid, setType);
        } else {
            done = set_initial_rights(instance, usergroup, rights, refAid, setType);
        }
        if (group)
            UG_Delete(group);
        if (element)
            ApplicationElement_Delete(element);
    }
    if (!done)
        VARNEK_EVENT();
    varnek::trace_return("InstanceElement_SetInitialRights", done ? 1 : 0);
    return done ? TRUE : FALSE;
}

VARNEK_API InstanceElement *InstanceElement_ShallowCopy(InstanceElement *instance, const char *name,
                                                        const char *version) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("InstanceElement_ShallowCopy", varnek::print_as<InstanceElement_Print>, instance);
    VARNEK_CHECK(InstanceElements, instance, nullptr);
    InstanceElement *result = shallow_copy(instance, name, version);
    if (!result)
        VARNEK_EVENT();
    if (varnek::traced(4)) {
        if (result) {
            IVREL_Debug("Return InstanceElement_ShallowCopy(): \n", 0);
            InstanceElement_Print(result);
        } else {
            IVREL_Debug("Return InstanceElement_ShallowCopy(): null\n", 0);
        }
    }
    return result;
}

VARNEK_API InstanceElement *InstanceElement_DeepCopy(InstanceElement *instance, const char *, const char *) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("InstanceElement_DeepCopy", varnek::print_as<InstanceElement_Print>, instance);
    VARNEK_CHECK(InstanceElements, instance, nullptr);
    {
        AttachedElement element(instance);
        SessionRef session;
        if (begin_copy(instance, element.get(), session))
            VARNEK_REPORT(AO_NOT_IMPLEMENTED, "Method deepCopy of Interface InstanceElement");
        else
            VARNEK_EVENT();
    }
    if (varnek::traced(4))
        IVREL_Debug("Return InstanceElement_DeepCopy(): null\n", 0);
    return nullptr;
}

namespace {

InstanceElement *upcast(InstanceElement *instance, int32_t base, const char *expected) noexcept
{
    Held<ApplElem> element(instance->instance ? IE_GetApplElem(instance->instance) : nullptr);
    if (!element.object)
        return nullptr;
    if (AE_GetBeId(element.object) != base) {
        const char *baseName = AE_GetBaseElemName(element.object, TRUE);
        char text[300];
        std::snprintf(text, sizeof text, "Expected %s, got %s", expected, baseName ? baseName : "");
        VARNEK_REPORT(AO_INVALID_BASETYPE, text);
        return nullptr;
    }
    InstanceElement_IncreaseRef(instance);
    return instance;
}

}  // namespace

VARNEK_API InstanceElement *InstanceElement_UpcastMeasurement(InstanceElement *instance) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("InstanceElement_UpcastMeasurement", varnek::print_as<InstanceElement_Print>, instance);
    VARNEK_CHECK(InstanceElements, instance, nullptr);
    InstanceElement *result = upcast(instance, kMeasurement, "AoMeasurement");
    varnek::trace_return_object("InstanceElement_UpcastMeasurement", varnek::print_as<InstanceElement_Print>, result);
    return result;
}

VARNEK_API InstanceElement *InstanceElement_UpcastSubMatrix(InstanceElement *instance) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("InstanceElement_UpcastSubMatrix", varnek::print_as<InstanceElement_Print>, instance);
    VARNEK_CHECK(InstanceElements, instance, nullptr);
    InstanceElement *result = upcast(instance, kSubmatrix, "AoSubmatrix");
    varnek::trace_return_object("InstanceElement_UpcastSubMatrix", varnek::print_as<InstanceElement_Print>, result);
    return result;
}

}  // extern "C"
