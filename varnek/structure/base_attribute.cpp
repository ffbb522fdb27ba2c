// BaseAttribute: the read-only object of one base attribute of the base
// model, made anew for each request of its base element object.  Here its
// life — creation over a kernel object, the binding to its base element,
// references, copy and print — and its getters.
#include <cstdio>
#include <cstdlib>

#include "internal/base_structure.h"
#include "internal/name_values.h"
#include "ivrel_error.h"
#include "ivrel_trace.h"
#include "varnek_enumeration_definition.h"

namespace {

using varnek::BaseAttributes;
using varnek::BaseElements;
using varnek::traced;

// Wraps one kernel base attribute in a counted client object that holds up to three things: the
// kernel attribute, the bound base element and a session mark. Creation and copying fill these in,
// binding sets or replaces the element, and the teardown gives them back. The exported getters
// open an API call, trace, check the object and then read the kernel attribute, four of them
// through internal forms whose names end in _I. The enumeration getter also needs the binding,
// since it reaches the enumerations through the element's structure.
constexpr ivrel::KindOps kBaseAttributeOps{.type = OBJ_API_BASEATTRIBUTE};
IVREL_REGISTER_KIND(kBaseAttributeOps)

const char *shown(const char *text) noexcept { return text ? text : ""; }

// The kernel base attribute of the object, or none after AO_NO_OBJECT.
BaseAttr *kernel_of(BaseAttribute *attribute) noexcept
{
    // The report is made here, so callers only have to turn the null into their own failure value.
    if (!attribute->attribute)
        VARNEK_REPORT(AO_NO_OBJECT, "Ivrel base attribute");
    return attribute->attribute;
}

}  // namespace

// Gives back what creation, copying and binding took: one kernel reference, one element reference
// if bound, and one hold on the session mark.
void varnek::BaseAttributeKind::teardown(BaseAttribute *attribute) noexcept
{
    // The tear-down's own calls are never refused as closed.
    varnek::QuietClosed quiet;
    if (BaseAttr *kernel = attribute->attribute) {
        // The field is emptied before the release, so that nothing reached from the release finds
        // a pointer whose reference is already being given back.
        attribute->attribute = nullptr;
        BA_Delete(kernel);
    }
    if (BaseElement *element = attribute->element) {
        attribute->element = nullptr;
        BaseElement_Delete(element);
    }
    varnek::session_mark_release(attribute->mark);
    attribute->mark = nullptr;
}

// Untraced form without an ApiCall of its own. Null stands for a refused object, a missing kernel
// attribute or a failed name lookup; the exported getter turns it into an event.
char *BaseAttribute_GetName_I(BaseAttribute *attribute) noexcept
{
    VARNEK_CHECK(BaseAttributes, attribute, nullptr);
    BaseAttr *kernel = kernel_of(attribute);
    return kernel ? BA_GetName(kernel, FALSE) : nullptr;
}

DataType BaseAttribute_GetDataType_I(BaseAttribute *attribute) noexcept
{
    VARNEK_CHECK(BaseAttributes, attribute, DT_UNKNOWN);
    BaseAttr *kernel = kernel_of(attribute);
    if (!kernel)
        return DT_UNKNOWN;
    // Ids are 64-bit for the client, whatever the base model stores.
    if (BA_CompareName(kernel, "id", 1) == 0)
        return DT_LONGLONG;
    return BA_GetDataType(kernel);
}

// FALSE is also the answer when the object is refused or has no kernel attribute, so only the
// reported error tells these apart from an optional attribute.
ivbool BaseAttribute_IsObligatory_I(BaseAttribute *attribute) noexcept
{
    VARNEK_CHECK(BaseAttributes, attribute, FALSE);
    BaseAttr *kernel = kernel_of(attribute);
    return kernel && BA_IsObligatory(kernel) ? TRUE : FALSE;
}

ivbool BaseAttribute_IsUnique_I(BaseAttribute *attribute) noexcept
{
    VARNEK_CHECK(BaseAttributes, attribute, FALSE);
    BaseAttr *kernel = kernel_of(attribute);
    return kernel && BA_IsUnique(kernel) ? TRUE : FALSE;
}

extern "C" {

// Takes its own reference to a given kernel attribute, so the caller keeps and must still release
// the one it came with. A null argument yields an object over a fresh kernel attribute instead.
// The new object is bound to no base element.
VARNEK_API BaseAttribute *BaseAttribute_Create(BaseAttr *kernel) noexcept
{
    // The kind is tested before anything is allocated, so a refusal has nothing to undo.
    if (kernel && getObjType(kernel) != OBJ_BASEATTR) {
        char text[64];
        // With a 32-bit int the longest text is 21 characters plus 11 for the number and the
        // terminator, 33 in all, which fits the 64 bytes.
        std::snprintf(text, sizeof text, "expected: BA, input: %d", static_cast<int>(getObjType(kernel)));
        VARNEK_REPORT(AO_WRONG_OBJECT, text);
        return nullptr;
    }
    BaseAttribute *attribute = BaseAttributes::create();
    if (!attribute) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return nullptr;
    }
    attribute->mark = varnek::call_session_mark();
    varnek::session_mark_hold(attribute->mark);
    if (kernel) {
        BA_IncreaseRef(kernel);
        attribute->attribute = kernel;
    } else if (!(attribute->attribute = BA_Create(nullptr))) {
        BaseAttributes::destroy(attribute);
        VARNEK_EVENT();
        return nullptr;
    }
    return attribute;
}

VARNEK_API ivbool BaseAttribute_Delete(BaseAttribute *attribute) noexcept
{
    IVREL_CHECK_KIND(BaseAttributes, attribute, FALSE);
    return BaseAttributes::release(attribute);
}

VARNEK_API ivbool BaseAttribute_IncreaseRef(BaseAttribute *attribute) noexcept
{
    VARNEK_CHECK(BaseAttributes, attribute, FALSE);
    BaseAttributes::increase(attribute);
    return TRUE;
}

// Reads the field directly rather than through kernel_of, so an object without a kernel attribute
// prints an empty name and reports no error. The getters run it as their entry trace before their
// own check, hence the check of the object here.
VARNEK_API ivbool BaseAttribute_Print(BaseAttribute *attribute) noexcept
{
    if (!varnek::print_check_object(attribute, OBJ_API_BASEATTRIBUTE, "BaseAttribute",
                                    "No objectexpect BaseAttribute.\n", false))
        return FALSE;
    IVREL_Debug("Base Attribute: %s (%p)\n", 0,
                shown(attribute->attribute ? BA_GetName(attribute->attribute, TRUE) : nullptr),
                static_cast<void *>(attribute));
    return TRUE;
}

// The copy shares the kernel attribute instead of duplicating it, and is left without a base
// element. Until BaseAttribute_SetBaseElement is called on it, a lookup of its enumeration
// definition ends in AO_NO_OBJECT.
VARNEK_API BaseAttribute *BaseAttribute_Copy(BaseAttribute *attribute) noexcept
{
    VARNEK_CHECK(BaseAttributes, attribute, nullptr);
    BaseAttribute *copy = BaseAttributes::create();
    if (!copy) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return nullptr;
    }
    // The mark comes from the original, not from the current call as in creation, and needs its
    // own hold because each object releases it once.
    copy->mark = attribute->mark;
    varnek::session_mark_hold(copy->mark);
    if (attribute->attribute) {
        BA_IncreaseRef(attribute->attribute);
        copy->attribute = attribute->attribute;
    }
    return copy;
}

// Replaces the binding; a null element just removes it. The attribute then keeps its element
// alive, and through it the structure the element is bound to.
VARNEK_API ivbool BaseAttribute_SetBaseElement(BaseAttribute *attribute, BaseElement *element) noexcept
{
    VARNEK_CHECK_UNFRAMED(BaseAttributes, attribute, FALSE);
    if (element)
        VARNEK_CHECK(BaseElements, element, FALSE);
    // Rebinding to the same element takes no second reference, as the teardown gives back just
    // one.
    if (attribute->element == element)
        return TRUE;
    // The new element is held before the old one is released, so that tearing down the old one
    // cannot take the new one with it.
    if (element)
        BaseElement_IncreaseRef(element);
    BaseElement *old = attribute->element;
    attribute->element = element;
    if (old)
        BaseElement_Delete(old);
    return TRUE;
}

// The caller receives a reference of its own and must give it back with BA_Delete. A missing
// kernel attribute gives null without a report.
VARNEK_API BaseAttr *BaseAttribute_GetAoBaseAttr(BaseAttribute *attribute) noexcept
{
    VARNEK_CHECK_UNFRAMED(BaseAttributes, attribute, nullptr);
    if (attribute->attribute)
        BA_IncreaseRef(attribute->attribute);
    return attribute->attribute;
}

VARNEK_API char *BaseAttribute_GetName(BaseAttribute *attribute) noexcept
{
    varnek::ApiCall call;
    // Traced before the check, so a call with a refused object still shows its entry, though no
    // return line follows.
    varnek::trace_entry("BaseAttribute_GetName", varnek::print_as<BaseAttribute_Print>, attribute);
    VARNEK_CHECK(BaseAttributes, attribute, nullptr);
    char *name = BaseAttribute_GetName_I(attribute);
    if (!name)
        VARNEK_EVENT();
    varnek::trace_return_text("BaseAttribute_GetName", name);
    return name;
}

VARNEK_API DataType BaseAttribute_GetDataType(BaseAttribute *attribute) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("BaseAttribute_GetDataType", varnek::print_as<BaseAttribute_Print>, attribute);
    VARNEK_CHECK(BaseAttributes, attribute, DT_UNKNOWN);
    const DataType type = BaseAttribute_GetDataType_I(attribute);
    varnek::trace_return_text("BaseAttribute_GetDataType", DataTypeToName(type));
    return type;
}

VARNEK_API ivbool BaseAttribute_IsObligatory(BaseAttribute *attribute) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("BaseAttribute_IsObligatory", varnek::print_as<BaseAttribute_Print>, attribute);
    VARNEK_CHECK(BaseAttributes, attribute, FALSE);
    const ivbool flag = BaseAttribute_IsObligatory_I(attribute);
    varnek::trace_return("BaseAttribute_IsObligatory", flag);
    return flag;
}

VARNEK_API ivbool BaseAttribute_IsUnique(BaseAttribute *attribute) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("BaseAttribute_IsUnique", varnek::print_as<BaseAttribute_Print>, attribute);
    VARNEK_CHECK(BaseAttributes, attribute, FALSE);
    const ivbool flag = BaseAttribute_IsUnique_I(attribute);
    varnek::trace_return("BaseAttribute_IsUnique", flag);
    return flag;
}

// Asks the kernel attribute, not the bound element, so it also works on an unbound attribute. The
// result is a new object that belongs to the caller and is bound to no structure.
VARNEK_API BaseElement *BaseAttribute_GetBaseElement(BaseAttribute *attribute) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("BaseAttribute_GetBaseElement", varnek::print_as<BaseAttribute_Print>, attribute);
    VARNEK_CHECK(BaseAttributes, attribute, nullptr);
    BaseElement *result = nullptr;
    if (BaseAttr *kernel = kernel_of(attribute)) {
        if (BaseElem *element = BA_GetBaseElem(kernel)) {
            result = BaseElement_Create(element);
            // BaseElement_Create took its own reference, so the one from BA_GetBaseElem is given
            // back whether or not the creation succeeded.
            BE_Delete(element);
        } else {
            char text[300];
            std::snprintf(text, sizeof text, "Base attribute %s", shown(BA_GetName(kernel, TRUE)));
            VARNEK_REPORT(AO_NO_BASEELEM, text);
        }
    }
    if (!result)
        VARNEK_EVENT();
    varnek::trace_return_object("BaseAttribute_GetBaseElement", varnek::print_as<BaseElement_Print>, result);
    return result;
}

// Takes the enumeration's name from the kernel attribute and looks it up from the bound element's
// structure. An attribute without such a name ends in null and an event, without touching the
// binding.
VARNEK_API EnumerationDefinition *BaseAttribute_GetEnumerationDefinition(BaseAttribute *attribute) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("BaseAttribute_GetEnumerationDefinition", varnek::print_as<BaseAttribute_Print>, attribute);
    VARNEK_CHECK(BaseAttributes, attribute, nullptr);
    EnumerationDefinition *result = nullptr;
    BaseAttr *kernel = kernel_of(attribute);
    const char *name = kernel ? BA_GetEnumDefName(kernel, TRUE) : nullptr;
    if (name) {
        // The base model's enumerations are held by the root object of the
        // structure the attribute's element belongs to.
        BaseStructure *structure = attribute->element ? BaseElement_GetBaseStructure(attribute->element) : nullptr;
        AsamC *root = structure ? BaseStructure_GetAsamC(structure) : nullptr;
        if (!structure)
            VARNEK_REPORT(AO_NO_OBJECT, "BaseStructure");
        // Without a root the lookup is skipped and the result stays null; the releases below still
        // run for whatever was obtained.
        if (EnumDef *enumeration = root ? AC_GetEnumDefByName(root, name) : nullptr) {
            result = EnumerationDefinition_Create(enumeration);
            ED_Delete(enumeration);
        }
        if (root)
            AC_Delete(root);
        if (structure)
            BaseStructure_Delete(structure);
    }
    if (!result)
        VARNEK_EVENT();
    varnek::trace_return_object("BaseAttribute_GetEnumerationDefinition", varnek::print_as<EnumerationDefinition_Print>,
                                result);
    return result;
}

}  // extern "C"
