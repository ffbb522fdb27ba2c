// ApplicationAttribute: the object for one attribute of an application
// element.  Here its life: creation over a kernel attribute, the binding to
// the element object that handed it out, references, copy and print.
#include <cstdio>

#include "internal/application_attribute.h"
#include "internal/application_element.h"
#include "internal/name_values.h"
#include "ivrel_error.h"
#include "ivrel_trace.h"

namespace {

using varnek::ApplicationAttributes;
using varnek::ApplicationElements;

constexpr ivrel::KindOps kApplicationAttributeOps{.type = OBJ_API_APPLICATIONATTRIBUTE};
IVREL_REGISTER_KIND(kApplicationAttributeOps)

}  // namespace

// Gives back the two references the object holds: the element taken by
// ApplicationAttribute_SetApplicationElement and the kernel attribute taken by Create or Copy.
// Each field is cleared before its release, so code reached from that release finds null here and
// not a pointer whose reference is already gone.
void varnek::ApplicationAttributeKind::teardown(ApplicationAttribute *attribute) noexcept
{
    // The tear-down's own calls are never refused as closed.
    varnek::QuietClosed quiet;
    if (ApplicationElement *element = attribute->element) {
        attribute->element = nullptr;
        ApplicationElement_Delete(element);
    }
    if (ApplAttr *kernel = attribute->attribute) {
        attribute->attribute = nullptr;
        AA_Delete(kernel);
    }
}

extern "C" {

// With a kernel attribute the object takes its own reference and the caller keeps his; with null
// it gets a newly created kernel attribute. No element is bound here: the setters need one and
// report AO_NO_OBJECT until ApplicationAttribute_SetApplicationElement has run.
VARNEK_API ApplicationAttribute *ApplicationAttribute_Create(ApplAttr *kernel) noexcept
{
    // The kind is checked before anything is allocated, so a refusal has nothing to undo.
    if (kernel && getObjType(kernel) != OBJ_APPLATTR) {
        char text[64];
        std::snprintf(text, sizeof text, "expected: AA, input: %d", static_cast<int>(getObjType(kernel)));
        VARNEK_REPORT(AO_WRONG_OBJECT, text);
        return nullptr;
    }
    ApplicationAttribute *attribute = ApplicationAttributes::create();
    if (!attribute) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return nullptr;
    }
    if (kernel) {
        AA_IncreaseRef(kernel);
        attribute->attribute = kernel;
    } else if (!(attribute->attribute = AA_Create(nullptr, nullptr))) {
        ApplicationAttributes::destroy(attribute);
        VARNEK_EVENT();
        return nullptr;
    }
    return attribute;
}

VARNEK_API ivbool ApplicationAttribute_Delete(ApplicationAttribute *attribute) noexcept
{
    IVREL_CHECK_KIND(ApplicationAttributes, attribute, FALSE);
    return ApplicationAttributes::release(attribute);
}

VARNEK_API ivbool ApplicationAttribute_IncreaseRef(ApplicationAttribute *attribute) noexcept
{
    VARNEK_CHECK(ApplicationAttributes, attribute, FALSE);
    ApplicationAttributes::increase(attribute);
    return TRUE;
}

VARNEK_API ivbool ApplicationAttribute_Print(ApplicationAttribute *attribute) noexcept
{
    if (!varnek::print_check_object(attribute, OBJ_API_APPLICATIONATTRIBUTE, "ApplicationAttribute",
                                    "No object, expect ApplicationAttribute.\n", false))
        return FALSE;
    // The attribute's own name: an unnamed reference attribute is not named
    // by a print.
    const char *name = nullptr;
    if (ApplAttr *kernel = attribute->attribute) {
        // Only the presence of a reference matters here, so the one handed out is released at
        // once.
        ApplRef *reference = AA_GetReference(kernel);
        if (!reference)
            name = AA_GetName(kernel, TRUE);
        else
            releaseRef(reference);
    }
    IVREL_Debug("Application Attribute: %s (%p)\n", 0, name ? name : "NULL", static_cast<void *>(attribute));
    return TRUE;
}

// The copy shares the kernel attribute and does not duplicate it: a name set through one object is
// seen through the other. The binding to the element is not carried over.
VARNEK_API ApplicationAttribute *ApplicationAttribute_Copy(ApplicationAttribute *attribute) noexcept
{
    VARNEK_CHECK(ApplicationAttributes, attribute, nullptr);
    ApplicationAttribute *copy = ApplicationAttributes::create();
    if (!copy) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return nullptr;
    }
    if (attribute->attribute) {
        AA_IncreaseRef(attribute->attribute);
        copy->attribute = attribute->attribute;
    }
    return copy;
}

VARNEK_API ivbool ApplicationAttribute_SetApplicationElement(ApplicationAttribute *attribute,
                                                             ApplicationElement *element) noexcept
{
    VARNEK_CHECK_UNFRAMED(ApplicationAttributes, attribute, FALSE);
    if (element)
        VARNEK_CHECK(ApplicationElements, element, FALSE);
    // Binding the same element again, or null when none is bound, leaves the reference counts
    // alone.
    if (attribute->element == element)
        return TRUE;
    // The new element's reference is taken before the old one is dropped, and the field is
    // switched between the two, so it never points to an element this object has no hold on. A
    // null element just unbinds.
    if (element)
        ApplicationElement_IncreaseRef(element);
    ApplicationElement *old = attribute->element;
    attribute->element = element;
    if (old)
        ApplicationElement_Delete(old);
    return TRUE;
}

// The caller gets a reference of his own and must release it. An object without a kernel attribute
// yields null without a report.
VARNEK_API ApplAttr *ApplicationAttribute_GetAoApplAttr(ApplicationAttribute *attribute) noexcept
{
    VARNEK_CHECK_UNFRAMED(ApplicationAttributes, attribute, nullptr);
    if (attribute->attribute)
        AA_IncreaseRef(attribute->attribute);
    return attribute->attribute;
}

}  // extern "C"
