// ApplicationAttribute: the changes of an attribute — name, data type,
// length, flags, unit, base attribute and enumeration.  Each runs in one
// frame: the owning kernel element held by the calling thread, the session
// checked (no user group, an open transaction), a saved copy of the kernel
// attribute taken, the change made, and one log entry appended that lets
// the abort give the attribute back what the copy holds.  A change whose
// entry cannot be appended is taken back at once.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "internal/application_attribute.h"
#include "internal/application_element.h"
#include "internal/base_structure.h"
#include "internal/instance_element.h"
#include "internal/relation.h"
#include "internal/session.h"
#include "internal/structure.h"
#include "ivrel_access_control.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_base_model.h"
#include "ivrel_datatypes.h"
#include "ivrel_error.h"
#include "ivrel_object_list.h"
#include "ivrel_thread.h"
#include "ivrel_trace.h"
#include "ivrel_user_group.h"
#include "varnek_transaction.h"
#include "objects/held.h"

namespace {

using varnek::ApplicationAttributes;
using varnek::traced;

// The limit counts the terminating zero: set_name refuses a strlen of 32 and lets 31 pass.
inline constexpr size_t kNameLimit = 32;  // names of up to 31 characters
inline constexpr int32_t kLastDataType = DS_ENUM;

// Brings each non-zero value to TRUE, so 5 becomes TRUE. set_unique compares flags with ==, which
// would take 5 and TRUE for different states.
ivbool as_flag(ivbool flag) noexcept { return flag ? TRUE : FALSE; }

// Text for reports: a missing attribute or a missing name gives the empty string, so the result is
// never null.
const char *name_of(ApplAttr *attribute) noexcept
{
    const char *name = attribute ? AA_GetName(attribute, TRUE) : nullptr;
    return name ? name : "";
}

using ivrel::Held;

// The session of the structure that keeps the attribute's element, with a
// reference; none after AO_NO_OBJECT naming what is missing.
AoSession *session_of(ApplicationAttribute *attribute) noexcept
{
    // The way to the session goes from the element to its structure and on to the session; each
    // missing link has its own report. The caller must give the session back with
    // AoSession_Delete.
    ApplicationElement *element = attribute->element;
    if (!element) {
        VARNEK_REPORT(AO_NO_OBJECT, "ApplicationElement");
        return nullptr;
    }
    ApplicationStructure *structure = ApplicationElement_GetApplicationStructure_I(element);
    if (!structure) {
        VARNEK_REPORT(AO_NO_OBJECT, "ApplicationStructure");
        return nullptr;
    }
    AoSession *session = ApplicationStructure_GetSession_I(structure);
    // The structure was needed only to reach the session, so its reference goes back before the
    // session is tested and no path below has to care for it.
    ApplicationStructure_Delete(structure);
    if (!session)
        VARNEK_REPORT(AO_NO_OBJECT, "AoSession");
    return session;
}

// One change of an attribute: holds the owning kernel element for the call
// and the saved copy until the change is logged.
class Change {
public:
    // Reads attribute->attribute at once, so the object must have passed its kind check before. A
    // missing kernel attribute is allowed here and leaves the element null too; allowed() reports
    // it.
    explicit Change(ApplicationAttribute *attribute) noexcept
        : attribute_(attribute), kernel_(attribute->attribute), element_(kernel_ ? AA_GetApplElem(kernel_) : nullptr)
    {
        if (element_)
            AttachObject(element_);
    }
    // Runs on every way out of a setter, also after a successful log, so the log entry cannot
    // count on this reference to the copy. The element is detached before its reference is
    // released, since that release may be the last one.
    ~Change()
    {
        if (copy_)
            AA_Delete(copy_);
        if (element_) {
            AE_Detach(element_);
            releaseRef(element_);
        }
    }
    // A second object with the same pointers would detach and release them twice.
    Change(const Change &) = delete;
    Change &operator=(const Change &) = delete;

    ApplAttr *kernel() const noexcept { return kernel_; }
    ApplElem *element() const noexcept { return element_; }
    ApplAttr *copy() const noexcept { return copy_; }

    // The kernel attribute there and the session willing.
    bool allowed() noexcept
    {
        // Must be the first call on a new Change: the other methods and the setters hand kernel_
        // to the kernel without testing it again.
        if (!kernel_) {
            VARNEK_REPORT(AO_NO_OBJECT, "Ivrel application attribute");
            return false;
        }
        return ApplicationAttribute_CheckTransaction(attribute_);
    }

    // Must run before the first kernel call that changes the attribute, or the copy would hold the
    // new state. A repeated call keeps the first copy.
    bool save() noexcept { return copy_ || (copy_ = varnek::saved_attribute(kernel_)); }

    // Appends the entry of a change of the attribute's properties; when it
    // cannot be appended the attribute gets the copy's properties back.
    bool log() noexcept
    {
        // Needs a successful save() before it, because the copy serves both the entry and the way
        // back. It comes last in a setter's chain, so only a change that was made is logged.
        if (ApplicationAttribute_LogTransaction(attribute_, kernel_, copy_, TRANSACTION_MODIFIED))
            return true;
        varnek::restore_attribute(kernel_, copy_);
        return false;
    }

    // The element has an instance (pooled or stored): `has`; false after a
    // report when that cannot be told.  No element: AO_NO_APPLELEM.
    bool instances(bool &has) noexcept
    {
        // Two answers that must not be mixed up: the return value says whether the question could
        // be answered, `has` is the answer. After a false return `has` means nothing, so callers
        // test the return value first.
        has = false;
        if (!element_) {
            VARNEK_REPORT(AO_NO_APPLELEM, name_of(kernel_));
            return false;
        }
        return varnek::element_has_instances(element_, has);
    }

private:
    ApplicationAttribute *attribute_;
    // Members are initialised in the order declared here, and element_ is fetched through kernel_,
    // so kernel_ has to stay above element_.
    ApplAttr *kernel_;
    ApplElem *element_;
    ApplAttr *copy_ = nullptr;
};

// Only reports; the caller still has to return false. The same holds for refuse_type.
void refuse_base(ApplAttr *attribute) noexcept { VARNEK_REPORT(AO_HAS_BASE_ATTRIBUTE, name_of(attribute)); }

void refuse_type(DataType expected, DataType input) noexcept
{
    char text[128];
    std::snprintf(text, sizeof text, "expected: %s, input: %s", DataTypeToName(expected), DataTypeToName(input));
    VARNEK_REPORT(AO_WRONG_DATATYPE, text);
}

// Another attribute of the element named `name` (case-blind, as the
// element's lookups find attributes).
bool name_taken(ApplElem *element, ApplAttr *attribute, const char *name) noexcept
{
    // Without an element there are no neighbours to collide with.
    if (!element)
        return false;
    ObjectList *all = AE_ListAttributes(element);
    bool taken = false;
    for (int32_t i = 0; all && !taken && i < all->count; ++i) {
        auto *other = static_cast<ApplAttr *>(all->objects[i]);
        // The attribute itself is skipped by its pointer, so a change of case alone, such as "Id"
        // to "ID", is no duplicate, while "ID" is refused if another attribute is called "id".
        if (other && other != attribute) {
            const char *otherName = AA_GetName(other, TRUE);
            taken = otherName && strcasecmp(otherName, name) == 0;
        }
    }
    ObjectListDelete(all);
    return taken;
}

// All refusals come before the copy is taken. The last line then runs copy, change and log in that
// order, and && stops at the first step that fails, so nothing is logged for a name the kernel did
// not accept.
bool set_name(ApplicationAttribute *attribute, const char *name) noexcept
{
    Change change(attribute);
    if (!change.allowed())
        return false;
    // Has to stand before std::strlen, which must not be given null.
    if (!name) {
        VARNEK_REPORT(AO_BAD_PARAMETER, "The name of the application attribute is not available (null)");
        return false;
    }
    if (std::strlen(name) >= kNameLimit) {
        // The refused name can have any length, so the text is built in a string and not in a
        // fixed buffer as elsewhere.
        const std::string text = "The name of the application attribute is to long, <" + std::string(name) +
                                 "> max length " + std::to_string(kNameLimit);
        VARNEK_REPORT(AO_BAD_PARAMETER, text.c_str());
        return false;
    }
    if (name_taken(change.element(), change.kernel(), name)) {
        std::string text = "Application attribute " + std::string(name);
        if (change.element()) {
            const char *elementName = AE_GetName(change.element(), TRUE);
            text += " at element " + std::string(elementName ? elementName : "");
        }
        VARNEK_REPORT(AO_DUPLICATE_NAME, text.c_str());
        return false;
    }
    return change.save() && AA_SetName(change.kernel(), name) && change.log();
}

bool set_data_type(ApplicationAttribute *attribute, DataType type) noexcept
{
    Change change(attribute);
    if (!change.allowed())
        return false;
    ApplAttr *kernel = change.kernel();
    // The value comes from a C caller and may lie outside the enumeration, hence the comparison as
    // integers. Both bounds, DT_UNKNOWN and DS_ENUM, are themselves accepted.
    if (static_cast<int32_t>(type) < DT_UNKNOWN || static_cast<int32_t>(type) > kLastDataType) {
        char text[64];
        std::snprintf(text, sizeof text, "Unknown data type %d", static_cast<int>(type));
        VARNEK_REPORT(AO_BAD_PARAMETER, text);
        return false;
    }
    // A base attribute fixes the type.
    Held<BaseAttr> base(AA_GetBaseAttr(kernel));
    if (base.object) {
        // Asking for the type the base attribute already prescribes succeeds without a copy or a
        // log entry; any other type is refused, whether or not there are instances.
        if (type == BA_GetDataType(base.object))
            return true;
        refuse_base(kernel);
        return false;
    }
    const DataType present = AA_GetDataType(kernel);
    if (type == present)
        return true;
    // Stored values would be read as another type.
    bool has = false;
    // From here on an element is required: without one instances() reports AO_NO_APPLELEM and the
    // type stays.
    if (!change.save() || !change.instances(has))
        return false;
    if (has) {
        refuse_type(present, type);
        return false;
    }
    return AA_SetDataType(kernel, type) && change.log();
}

// For flags that neither the base attribute nor stored values restrict. `apply` is the kernel's
// setter, and the value must already be TRUE or FALSE.
bool set_plain(ApplicationAttribute *attribute, ivbool (*apply)(ApplAttr *, ivbool), ivbool value) noexcept
{
    Change change(attribute);
    return change.allowed() && change.save() && apply(change.kernel(), value) && change.log();
}

bool set_length(ApplicationAttribute *attribute, int32_t length) noexcept
{
    Change change(attribute);
    if (!change.allowed())
        return false;
    // Zero is accepted; only negative lengths are refused.
    if (length < 0) {
        char text[96];
        std::snprintf(text, sizeof text, "Negative length %ld of the application attribute", static_cast<long>(length));
        VARNEK_REPORT(AO_BAD_PARAMETER, text);
        return false;
    }
    return change.save() && AA_SetLength(change.kernel(), length) && change.log();
}

bool set_obligatory(ApplicationAttribute *attribute, ivbool flag) noexcept
{
    Change change(attribute);
    if (!change.allowed())
        return false;
    Held<BaseAttr> base(AA_GetBaseAttr(change.kernel()));
    // An obligatory base attribute lets the flag be set but not cleared: FALSE ends in
    // AO_HAS_BASE_ATTRIBUTE before a copy is taken, TRUE goes on to the change.
    if (!flag && base.object && BA_IsObligatory(base.object)) {
        refuse_base(change.kernel());
        return false;
    }
    // Logged also when the flag stays.
    return change.save() && AA_SetObligatory(change.kernel(), flag) && change.log();
}

// Making an attribute unique does not look at the values its element holds:
// a warning says so.  A missing element is reported and the change goes on.
void warn_unique(Change &change) noexcept
{
    bool has = false;
    if (!change.element()) {
        VARNEK_REPORT(AO_NO_APPLELEM, name_of(change.kernel()));
        return;
    }
    // Warns also when the instances cannot be counted as absent for sure: a failed question is
    // treated like a yes. Nothing is returned, so the caller's change goes on in each case.
    if (!varnek::element_has_instances(change.element(), has) || has)
        VARNEK_REPORT(AO_NOT_IMPLEMENTED, "Check of the uniqueness of the instance attribute values");
}

bool set_unique(ApplicationAttribute *attribute, ivbool flag) noexcept
{
    Change change(attribute);
    if (!change.allowed())
        return false;
    ApplAttr *kernel = change.kernel();
    Held<BaseAttr> base(AA_GetBaseAttr(kernel));
    // A unique base attribute forbids clearing the flag. This stands before the comparison below,
    // so clearing is refused even if the attribute itself is not unique at the moment.
    if (!flag && base.object && BA_IsUnique(base.object)) {
        refuse_base(kernel);
        return false;
    }
    const ivbool present = as_flag(AA_IsUnique(kernel));
    // Unlike the obligatory flag, an unchanged unique flag leaves no log entry. The comparison
    // relies on both sides having gone through as_flag.
    if (flag == present)
        return true;
    if (!change.save())
        return false;
    // Only switching the flag on can clash with stored values; switching it off needs no warning.
    if (flag)
        warn_unique(change);
    return AA_SetUnique(kernel, flag) && change.log();
}

bool set_unit(ApplicationAttribute *attribute, const T_LONGLONG *unit) noexcept
{
    Change change(attribute);
    if (!change.allowed())
        return false;
    if (!unit) {
        VARNEK_REPORT(AO_WRONG_ARGUMENTS, "No unitId defined at ApplicationAttribute_SetUnit");
        return false;
    }
    ApplAttr *kernel = change.kernel();
    const T_LONGLONG present = AA_GetUnitId(kernel);
    // Both halves of the id must agree: low 7, high 0 and low 7, high 1 are different units. An
    // equal id ends here without a log entry.
    if (present.low == unit->low && present.high == unit->high)
        return true;
    if (!change.save())
        return false;
    // Neither a missing element nor existing instances stop the change. They are only reported,
    // and the values already stored are not converted to the new unit.
    if (!change.element()) {
        VARNEK_REPORT(AO_NO_APPLELEM, name_of(kernel));
    } else {
        bool has = false;
        if (!varnek::element_has_instances(change.element(), has) || has)
            VARNEK_REPORT(AO_NOT_IMPLEMENTED,
                          "Check and modification of the unit ids of the instance attribute values");
    }
    return AA_SetUnitId(kernel, unit->low, unit->high) && change.log();
}

// Binds the attribute to a base attribute, or removes the binding when baseAttr is null. In the
// null case only the link is cleared by this function, and the checks on instances and types below
// are not needed.
bool set_base_attribute(ApplicationAttribute *attribute, BaseAttribute *baseAttr) noexcept
{
    Change change(attribute);
    if (!change.allowed() || !change.save())
        return false;
    ApplAttr *kernel = change.kernel();
    if (!baseAttr)
        return AA_SetFather(kernel, nullptr) && change.log();
    Held<BaseAttr> base(BaseAttribute_GetAoBaseAttr(baseAttr));
    if (!base.object) {
        VARNEK_REPORT(AO_NO_OBJECT, "Ivrel base attribute");
        return false;
    }
    // Whether instances exist decides how much may change, so a base attribute cannot be set while
    // the attribute has no element.
    bool has = false;
    if (!change.instances(has))
        return false;
    const DataType baseType = BA_GetDataType(base.object);
    const ivbool obligatory = as_flag(BA_IsObligatory(base.object));
    const ivbool unique = as_flag(BA_IsUnique(base.object));
    bool done;
    if (!has) {
        // The attribute takes the base attribute's type and flags; its old
        // base attribute must not veto the type on the way.
        done = AA_SetFather(kernel, nullptr) && AA_SetDataType(kernel, baseType) &&
               AA_SetObligatory(kernel, obligatory) && AA_SetUnique(kernel, unique) &&
               AA_SetFather(kernel, base.object);
    } else {
        // Stored values keep their type: the attribute's type must be the
        // base attribute's, or none yet.
        const DataType present = AA_GetDataType(kernel);
        // With instances, an attribute of type DT_ENUM accepts only a base attribute of type
        // DT_ENUM, while one that is still DT_UNKNOWN accepts any type. The same type on both
        // sides makes the AA_SetDataType below harmless for stored values.
        if (present != DT_UNKNOWN && present != baseType) {
            refuse_type(present, baseType);
            return false;
        }
        Held<BaseAttr> old(AA_GetBaseAttr(kernel));
        // The steps below write the new base attribute's unique flag. If the old base attribute
        // demanded uniqueness and the attribute has it, a new one that is not unique would clear
        // the flag, so the exchange is refused.
        if (!unique && old.object && BA_IsUnique(old.object) && AA_IsUnique(kernel)) {
            refuse_base(kernel);
            return false;
        }
        // An attribute that is already unique gains no new demand, so the warning comes only when
        // the flag is switched on.
        if (unique && !AA_IsUnique(kernel))
            warn_unique(change);
        done = AA_SetFather(kernel, nullptr) && AA_SetDataType(kernel, baseType) &&
               AA_SetObligatory(kernel, obligatory) && AA_SetUnique(kernel, unique) &&
               AA_SetFather(kernel, base.object);
    }
    // The chain can stop halfway, for example with the old base attribute removed and the type
    // already changed. The log has not run yet, so the copy is put back here.
    if (!done) {
        varnek::restore_attribute(kernel, change.copy());
        return false;
    }
    return change.log();
}

bool set_enumeration(ApplicationAttribute *attribute, EnumerationDefinition *definition) noexcept
{
    Change change(attribute);
    if (!change.allowed())
        return false;
    if (!definition) {
        VARNEK_REPORT(AO_WRONG_ARGUMENTS, "No enumDef defined at ApplicationAttribute_SetEnumerationDefinition");
        return false;
    }
    // This check leaves the function from inside the macro; the Change destructor still detaches
    // and releases the element.
    VARNEK_CHECK(varnek::EnumerationDefinitions, definition, false);
    // The kernel definition stays held until the end of the function, so it outlives both the
    // reading of its name and the two calls that hand it to the attribute.
    Held<EnumDef> kernelDefinition(EnumerationDefinition_GetAoEnumDef(definition));
    if (!kernelDefinition.object) {
        VARNEK_REPORT(AO_WRONG_ARGUMENTS, "Enumeration definition without Ivrel enumeration");
        return false;
    }
    // The name goes with the definition: it is what the store keeps.
    const char *name = ED_GetName(kernelDefinition.object, TRUE);
    return change.save() && AA_SetEnumDefName(change.kernel(), name) &&
           AA_SetEnumDef(change.kernel(), kernelDefinition.object) && change.log();
}

// The rights go to a new list: the old one stays, unchanged, with the saved
// copy (and with every earlier copy that shares it), so that the abort can
// give it back.
bool set_rights(ApplicationAttribute *attribute, InstanceElement *group, int32_t rights, int32_t setType) noexcept
{
    Change change(attribute);
    if (!change.allowed())
        return false;
    if (!group) {
        VARNEK_REPORT(AO_BAD_PARAMETER, "No usergroup defined at ApplicationAttribute_SetRights");
        return false;
    }
    VARNEK_CHECK(varnek::InstanceElements, group, false);
    // Only these three modes reach ACL_UpdateAccessRight. Another value is refused before the
    // group's id is fetched.
    if (setType != ACL_MODE_SET && setType != ACL_MODE_ADD && setType != ACL_MODE_REMOVE) {
        char text[96];
        std::snprintf(text, sizeof text, "setType %d at ApplicationAttribute_SetRights", static_cast<int>(setType));
        VARNEK_REPORT(AO_BAD_PARAMETER, text);
        return false;
    }
    T_LONGLONG *id = InstanceElement_GetId_I(group);
    if (!id)
        return false;
    // The id arrives in a heap block that belongs to this function. It is copied and freed at
    // once, so none of the returns below has to free it.
    const T_LONGLONG groupId = *id;
    std::free(id);
    ApplAttr *kernel = change.kernel();
    Held<AccessControlList> old(AA_GetAccessControlList(kernel));
    // The saved copy is given the present list explicitly, since the abort works from the copy.
    // This happens before the kernel attribute gets its new list.
    if (!change.save() || !AA_SetAccessControlList(change.copy(), old.object))
        return false;
    // An attribute without rights so far starts from an empty list; otherwise the update works on
    // a duplicate and `old` keeps its entries.
    Held<AccessControlList> list(old.object ? ACL_Copy(old.object) : ACL_Create());
    if (!list.object)
        return false;
    // A failed update touches only the new list, which Held then drops, so the kernel attribute
    // needs no way back at this point.
    if (!ACL_UpdateAccessRight(list.object, groupId.low, static_cast<int32_t>(groupId.high),
                               static_cast<uint32_t>(rights), setType) ||
        !AA_SetAccessControlList(kernel, list.object))
        return false;
    // Logged directly and not through change.log(): the entry is of the kind TRANSACTION_ACL, and
    // a failure must give back the list, which restore_attribute does not handle.
    if (ApplicationAttribute_LogTransaction(attribute, kernel, change.copy(), TRANSACTION_ACL))
        return true;
    // If there was no list before, old.object is null and that is what is put back.
    AA_SetAccessControlList(kernel, old.object);
    return false;
}

// The frame of an exported setter: the object check (no AO_EVENT), the
// worker, AO_EVENT after its failure, the result line.
template <typename Work>
ivbool run_setter(const char *operation, ApplicationAttribute *attribute, Work work) noexcept
{
    // The kind check comes first, because refuse_closed works on the object itself. A refusal here
    // still writes its result line, so each traced entry has its end.
    if (!ApplicationAttributes::check(attribute, __FILE__, __LINE__) || varnek::refuse_closed(attribute)) {
        varnek::trace_return(operation, FALSE);
        return FALSE;
    }
    // The worker is called before this function returns, so the callers' lambdas may capture their
    // parameters by reference.
    const bool done = work();
    if (!done)
        VARNEK_EVENT();
    varnek::trace_return(operation, done ? TRUE : FALSE);
    return done ? TRUE : FALSE;
}

// Runs before the object is checked, so the attribute may be null or of another kind;
// ApplicationAttribute_Print makes its own check and copes with both.
void entry(const char *operation, ApplicationAttribute *attribute) noexcept
{
    varnek::trace_entry(operation, varnek::print_as<ApplicationAttribute_Print>, attribute);
}

}  // namespace

// ---- workers ------------------------------------------------------------------------

ivbool ApplicationAttribute_CheckTransaction(ApplicationAttribute *attribute) noexcept
{
    VARNEK_CHECK(ApplicationAttributes, attribute, FALSE);
    // The session comes with a reference. There is no early return after this point, so the single
    // AoSession_Delete below serves every outcome.
    AoSession *session = session_of(attribute);
    if (!session)
        return FALSE;
    UserGroup *group = nullptr;
    bool allowed = varnek::rights_group(session, group);
    // A group handed out means the session works under a user group's rights; this alone refuses
    // the change, whatever rights_group returned. The group is released here because only its
    // presence counts.
    if (group) {
        UG_Delete(group);
        VARNEK_REPORT(AO_ACCESS_DENIED, "Modify the application structure, modify attribute");
        allowed = false;
    }
    // The transaction is asked about only if nothing has refused the change before, so a denied
    // access does not bring a second report about the transaction.
    allowed = allowed && AoSession_CheckTransaction(session);
    AoSession_Delete(session);
    return allowed ? TRUE : FALSE;
}

// Finds the session anew through the element and passes object, copy and op on unchanged. The
// setters use TRANSACTION_MODIFIED for properties and TRANSACTION_ACL for rights.
ivbool ApplicationAttribute_LogTransaction(ApplicationAttribute *attribute, void *object, void *copy,
                                           int32_t op) noexcept
{
    VARNEK_CHECK(ApplicationAttributes, attribute, FALSE);
    AoSession *session = session_of(attribute);
    if (!session)
        return FALSE;
    const ivbool logged = AoSession_LogTransaction(session, object, copy, op);
    AoSession_Delete(session);
    return logged;
}

// The same change as the exported setter, but without its trace lines and without the AO_EVENT
// that run_setter adds after a failure.
ivbool ApplicationAttribute_SetName_I(ApplicationAttribute *attribute, const char *aaName) noexcept
{
    VARNEK_CHECK(ApplicationAttributes, attribute, FALSE);
    return set_name(attribute, aaName) ? TRUE : FALSE;
}

ivbool ApplicationAttribute_SetBaseAttribute_I(ApplicationAttribute *attribute, BaseAttribute *baseAttr) noexcept
{
    VARNEK_CHECK(ApplicationAttributes, attribute, FALSE);
    // Null is a valid argument that removes the base attribute, so only a given object is checked.
    if (baseAttr)
        VARNEK_CHECK(varnek::BaseAttributes, baseAttr, FALSE);
    return set_base_attribute(attribute, baseAttr) ? TRUE : FALSE;
}

// The caller owns the returned copy and releases it with AA_Delete, as the Change destructor does.
ApplAttr *varnek::saved_attribute(ApplAttr *attribute) noexcept
{
    ApplAttr *copy = AA_Copy(attribute);
    if (!copy)
        return nullptr;
    // The copy holds the unit by name only; the id is what the attribute
    // is given back.
    const T_LONGLONG unit = AA_GetUnitId(attribute);
    // An id with both halves zero means there is none to carry over. If a real id cannot be set,
    // the whole copy is dropped, because it could not give the unit back later.
    if ((unit.low || unit.high) && !AA_SetUnitId(copy, unit.low, unit.high)) {
        AA_Delete(copy);
        return nullptr;
    }
    return copy;
}

// Every step is tried even after one has failed: the setter stands left of `&& ok`, so it is
// called first and the result only gathered. Turned round, the first failure would skip all later
// steps. Rights are not handled here.
bool varnek::restore_attribute(ApplAttr *attribute, ApplAttr *copy) noexcept
{
    bool ok = true;
    const char *name = AA_GetName(copy, TRUE);
    const char *present = AA_GetName(attribute, TRUE);
    // A copy without a name leaves the present name alone, and an equal name is not written again.
    if (name && (!present || std::strcmp(name, present) != 0))
        ok = AA_SetName(attribute, name) && ok;
    // Type and base attribute together: without a base attribute on the
    // way, the type is taken as it was.
    BaseAttr *base = AA_GetBaseAttr(copy);
    BaseAttr *presentBase = AA_GetBaseAttr(attribute);
    const DataType type = AA_GetDataType(copy);
    // Both base attributes are compared by pointer, and both references are kept until the
    // exchange is over.
    if (base != presentBase || type != AA_GetDataType(attribute)) {
        ok = AA_SetFather(attribute, nullptr) && ok;
        ok = AA_SetDataType(attribute, type) && ok;
        if (base)
            ok = AA_SetFather(attribute, base) && ok;
    }
    if (base)
        releaseRef(base);
    if (presentBase)
        releaseRef(presentBase);
    if (AA_GetLength(attribute) != AA_GetLength(copy))
        ok = AA_SetLength(attribute, AA_GetLength(copy)) && ok;
    // The flags are written without comparison, and after the base attribute is back, so the
    // copy's flags are the ones that remain.
    ok = AA_SetObligatory(attribute, AA_IsObligatory(copy)) && ok;
    ok = AA_SetUnique(attribute, AA_IsUnique(copy)) && ok;
    ok = AA_SetAutogenerate(attribute, AA_IsAutogenerate(copy)) && ok;
    const T_LONGLONG unit = AA_GetUnitId(copy);
    const T_LONGLONG presentUnit = AA_GetUnitId(attribute);
    if (unit.low != presentUnit.low || unit.high != presentUnit.high) {
        // The id decides if there is one. If the copy has 0/0 and the attribute now has 7/0, there
        // is no id to go back to, and the unit is set by the copy's name instead.
        if (unit.low || unit.high)
            ok = AA_SetUnitId(attribute, unit.low, unit.high) && ok;
        else
            ok = AA_SetUnit(attribute, AA_GetUnit(copy)) && ok;
    }
    // The enumeration matters only for this type. A copy without an enumeration name leaves the
    // present one in place.
    if (type == DT_ENUM) {
        const char *enumeration = AA_GetEnumDefName(copy, TRUE);
        const char *presentEnumeration = AA_GetEnumDefName(attribute, TRUE);
        if (enumeration && (!presentEnumeration || std::strcmp(enumeration, presentEnumeration) != 0))
            ok = AA_SetEnumDefName(attribute, enumeration) && ok;
    }
    if (!ok)
        VARNEK_EVENT();
    return ok;
}

// ---- the exported setters ------------------------------------------------------------

extern "C" {

VARNEK_API ivbool ApplicationAttribute_SetName(ApplicationAttribute *attribute, const char *aaName) noexcept
{
    // Lives until the return, so it spans the trace, the checks and the change. It stands first in
    // each of the exported setters.
    varnek::ApiCall call;
    entry("ApplicationAttribute_SetName", attribute);
    // Arguments are traced before they are checked, so a null name must be replaced here.
    if (traced(5))
        IVREL_Debug("aaName: %s\n", 0, aaName ? aaName : "(null)");
    return run_setter("ApplicationAttribute_SetName", attribute, [&] { return set_name(attribute, aaName); });
}

VARNEK_API ivbool ApplicationAttribute_SetDataType(ApplicationAttribute *attribute, DataType dataType) noexcept
{
    varnek::ApiCall call;
    entry("ApplicationAttribute_SetDataType", attribute);
    if (traced(5))
        IVREL_Debug("dataType: %s\n", 0, DataTypeToName(dataType));
    return run_setter("ApplicationAttribute_SetDataType", attribute,
                      [&] { return set_data_type(attribute, dataType); });
}

VARNEK_API ivbool ApplicationAttribute_SetLength(ApplicationAttribute *attribute, int32_t length) noexcept
{
    varnek::ApiCall call;
    entry("ApplicationAttribute_SetLength", attribute);
    if (traced(5))
        IVREL_Debug("length: %ld\n", 0, static_cast<long>(length));
    return run_setter("ApplicationAttribute_SetLength", attribute, [&] { return set_length(attribute, length); });
}

VARNEK_API ivbool ApplicationAttribute_SetIsAutogenerated(ApplicationAttribute *attribute,
                                                          ivbool isAutogenerated) noexcept
{
    varnek::ApiCall call;
    entry("ApplicationAttribute_SetIsAutogenerated", attribute);
    if (traced(5))
        IVREL_Debug("isAutogenerated: %d\n", 0, static_cast<int>(isAutogenerated));
    // The kernel setter itself is passed on; set_plain calls it between the copy and the log.
    return run_setter("ApplicationAttribute_SetIsAutogenerated", attribute,
                      [&] { return set_plain(attribute, AA_SetAutogenerate, as_flag(isAutogenerated)); });
}

VARNEK_API ivbool ApplicationAttribute_SetIsObligatory(ApplicationAttribute *attribute, ivbool isObligatory) noexcept
{
    varnek::ApiCall call;
    entry("ApplicationAttribute_SetIsObligatory", attribute);
    if (traced(5))
        IVREL_Debug("isObligatory: %d\n", 0, static_cast<int>(isObligatory));
    return run_setter("ApplicationAttribute_SetIsObligatory", attribute,
                      [&] { return set_obligatory(attribute, as_flag(isObligatory)); });
}

VARNEK_API ivbool ApplicationAttribute_SetIsUnique(ApplicationAttribute *attribute, ivbool isUnique) noexcept
{
    varnek::ApiCall call;
    entry("ApplicationAttribute_SetIsUnique", attribute);
    if (traced(5))
        IVREL_Debug("isUnique: %d\n", 0, static_cast<int>(isUnique));
    return run_setter("ApplicationAttribute_SetIsUnique", attribute,
                      [&] { return set_unique(attribute, as_flag(isUnique)); });
}

VARNEK_API ivbool ApplicationAttribute_SetUnit(ApplicationAttribute *attribute, const T_LONGLONG *unitId) noexcept
{
    varnek::ApiCall call;
    entry("ApplicationAttribute_SetUnit", attribute);
    // Only the low half of the id is traced, and null shows as 0. The worker still tells them
    // apart: null is refused, an id of 0 is not.
    if (traced(5))
        IVREL_Debug("unitId: %ld\n", 0, static_cast<long>(unitId ? unitId->low : 0));
    return run_setter("ApplicationAttribute_SetUnit", attribute, [&] { return set_unit(attribute, unitId); });
}

VARNEK_API ivbool ApplicationAttribute_SetBaseAttribute(ApplicationAttribute *attribute,
                                                        BaseAttribute *baseAttr) noexcept
{
    varnek::ApiCall call;
    entry("ApplicationAttribute_SetBaseAttribute", attribute);
    if (traced(5)) {
        IVREL_Debug("baseAttr:\n", 0);
        BaseAttribute_Print(baseAttr);
    }
    // Goes through the internal worker and not straight to set_base_attribute, because that worker
    // checks the kind of baseAttr.
    return run_setter("ApplicationAttribute_SetBaseAttribute", attribute,
                      [&] { return ApplicationAttribute_SetBaseAttribute_I(attribute, baseAttr) != FALSE; });
}

VARNEK_API ivbool ApplicationAttribute_SetEnumerationDefinition(ApplicationAttribute *attribute,
                                                                EnumerationDefinition *enumDef) noexcept
{
    varnek::ApiCall call;
    entry("ApplicationAttribute_SetEnumertaionDefinition", attribute);
    if (traced(5))
        EnumerationDefinition_Print(enumDef);
    return run_setter("ApplicationAttribute_SetEnumerationDefinition", attribute,
                      [&] { return set_enumeration(attribute, enumDef); });
}

VARNEK_API ivbool ApplicationAttribute_SetRights(ApplicationAttribute *attribute, InstanceElement *userGroup,
                                                 int32_t rights, int32_t setType) noexcept
{
    varnek::ApiCall call;
    entry("ApplicationAttribute_SetRights", attribute);
    if (traced(5)) {
        InstanceElement_Print(userGroup);
        IVREL_Debug("rights: %d\n", 0, static_cast<int>(rights));
        IVREL_Debug("setType: %d\n", 0, static_cast<int>(setType));
    }
    // Neither the group nor setType has been checked yet; set_rights refuses a null group and an
    // unknown mode after the transaction check.
    return run_setter("ApplicationAttribute_SetRights", attribute,
                      [&] { return set_rights(attribute, userGroup, rights, setType); });
}

}  // extern "C"
