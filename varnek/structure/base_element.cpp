// BaseElement and BaseAttribute: the read-only objects of the base model
// that the base structure and its elements hand out.  Here their life —
// creation over a kernel object, the binding to their owner, references,
// copy and print — and the base attributes of a base element.
#include <cstdio>
#include <cstdlib>

#include "internal/base_structure.h"
#include "internal/name_values.h"
#include "ivrel_error.h"
#include "ivrel_string.h"
#include "ivrel_trace.h"

namespace {

using varnek::BaseAttributes;
using varnek::BaseElements;
using varnek::BaseStructures;

constexpr ivrel::KindOps kBaseElementOps{.type = OBJ_API_BASEELEMENT};
IVREL_REGISTER_KIND(kBaseElementOps)
constexpr ivrel::KindOps kBaseAttributeOps{.type = OBJ_API_BASEATTRIBUTE};
IVREL_REGISTER_KIND(kBaseAttributeOps)

// "expected: <kind>, input: %d" for a kernel object of another kind.
bool kernel_kind(const void *object, uint32_t type, const char *shortWord) noexcept
{
    if (getObjType(object) == type)
        return true;
    char text[64];
    std::snprintf(text, sizeof text, "expected: %s, input: %d", shortWord, static_cast<int>(getObjType(object)));
    VARNEK_REPORT(AO_WRONG_OBJECT, text);
    return false;
}

const char *shown(const char *text) noexcept { return text ? text : ""; }

}  // namespace

void varnek::BaseElementKind::teardown(BaseElement *element) noexcept
{
    if (BaseElem *kernel = element->element) {
        element->element = nullptr;
        BE_Delete(kernel);
    }
    // The structure unbinds the objects it keeps before it gives them back;
    // a binding left by a client is given back here.
    if (BaseStructure *structure = element->structure) {
        element->structure = nullptr;
        BaseStructure_Delete(structure);
    }
}

void varnek::BaseAttributeKind::teardown(BaseAttribute *attribute) noexcept
{
    if (BaseAttr *kernel = attribute->attribute) {
        attribute->attribute = nullptr;
        BA_Delete(kernel);
    }
    if (BaseElement *element = attribute->element) {
        attribute->element = nullptr;
        BaseElement_Delete(element);
    }
}

ObjectList *BaseElement_GetAttributes_I(BaseElement *element, const char *pattern) noexcept
{
    VARNEK_CHECK(BaseElements, element, nullptr);
    // Base attribute names are lower case: the pattern is taken so.
    char *lower = pattern ? strlowercase(pattern) : nullptr;
    ObjectList *kernels = BE_ListBaseAttrByName(element->element, lower ? lower : (pattern ? pattern : "*"), 2);
    std::free(lower);
    if (!kernels) {
        VARNEK_EVENT();
        return nullptr;
    }
    ObjectList *result = ObjectListCreate(kernels->count > 0 ? kernels->count : 1);
    if (!result) {
        ObjectListDelete(kernels);
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        VARNEK_EVENT();
        return nullptr;
    }
    result->count = kernels->count;
    for (int32_t i = 0; i < kernels->count; ++i) {
        BaseAttribute *made = BaseAttribute_Create(static_cast<BaseAttr *>(kernels->objects[i]));
        if (!made) {
            // A list with a hole would pass for the whole: none.
            ObjectListDelete(kernels);
            ObjectListDelete(result);
            VARNEK_EVENT();
            return nullptr;
        }
        if (!BaseAttribute_SetBaseElement(made, element)) {
            BaseAttribute_Delete(made);
            made = nullptr;
        }
        result->objects[i] = made;  // the list's reference
    }
    ObjectListDelete(kernels);
    return result;
}

extern "C" {

// ---- BaseElement -----------------------------------------------------------------

VARNEK_API BaseElement *BaseElement_Create(BaseElem *kernel) noexcept
{
    if (kernel && !kernel_kind(kernel, OBJ_BASEELEM, "BE"))
        return nullptr;
    BaseElement *element = BaseElements::create();
    if (!element) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return nullptr;
    }
    if (kernel) {
        BE_IncreaseRef(kernel);
        element->element = kernel;
    } else if (!(element->element = BE_Create(nullptr))) {
        BaseElements::destroy(element);
        VARNEK_EVENT();
        return nullptr;
    }
    return element;
}

VARNEK_API ivbool BaseElement_Delete(BaseElement *element) noexcept
{
    VARNEK_CHECK(BaseElements, element, FALSE);
    return BaseElements::release(element);
}

VARNEK_API ivbool BaseElement_IncreaseRef(BaseElement *element) noexcept
{
    VARNEK_CHECK(BaseElements, element, FALSE);
    BaseElements::increase(element);
    return TRUE;
}

VARNEK_API ivbool BaseElement_Print(BaseElement *element) noexcept
{
    if (!varnek::print_check_object(element, OBJ_API_BASEELEMENT, "BaseElement", "No object expect BaseElement.\n",
                                    false))
        return FALSE;
    IVREL_Debug("Base Element: %s (%p)\n", 0, shown(element->element ? BE_GetName(element->element, TRUE) : nullptr),
                static_cast<void *>(element));
    return TRUE;
}

VARNEK_API BaseElement *BaseElement_Copy(BaseElement *element) noexcept
{
    VARNEK_CHECK(BaseElements, element, nullptr);
    BaseElement *copy = BaseElements::create();
    if (!copy) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return nullptr;
    }
    if (element->element) {
        BE_IncreaseRef(element->element);
        copy->element = element->element;
    }
    return copy;
}

VARNEK_API ivbool BaseElement_SetBaseStructure(BaseElement *element, BaseStructure *structure) noexcept
{
    VARNEK_CHECK(BaseElements, element, FALSE);
    if (structure)
        VARNEK_CHECK(BaseStructures, structure, FALSE);
    if (element->structure == structure)
        return TRUE;
    if (structure)
        BaseStructure_IncreaseRef(structure);
    BaseStructure *old = element->structure;
    element->structure = structure;
    if (old)
        BaseStructure_Delete(old);
    return TRUE;
}

VARNEK_API BaseElem *BaseElement_GetAoBaseElem(BaseElement *element) noexcept
{
    VARNEK_CHECK(BaseElements, element, nullptr);
    if (element->element)
        BE_IncreaseRef(element->element);
    return element->element;
}

VARNEK_API ObjectList *BaseElement_GetAttributes(BaseElement *element, const char *pattern) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("BaseElement_GetAttributes", varnek::print_as<BaseElement_Print>, element);
    if (varnek::traced(5))
        IVREL_Debug("pattern: %s\n", 0, pattern ? pattern : "(null)");
    ObjectList *list = BaseElement_GetAttributes_I(element, pattern);
    if (varnek::traced(4)) {
        IVREL_Debug("Return BaseElement_GetAttributes():\n", 0);
        ObjectListPrint(list);
    }
    return list;
}

// ---- BaseAttribute ---------------------------------------------------------------

VARNEK_API BaseAttribute *BaseAttribute_Create(BaseAttr *kernel) noexcept
{
    if (kernel && !kernel_kind(kernel, OBJ_BASEATTR, "BA"))
        return nullptr;
    BaseAttribute *attribute = BaseAttributes::create();
    if (!attribute) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return nullptr;
    }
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
    VARNEK_CHECK(BaseAttributes, attribute, FALSE);
    return BaseAttributes::release(attribute);
}

VARNEK_API ivbool BaseAttribute_IncreaseRef(BaseAttribute *attribute) noexcept
{
    VARNEK_CHECK(BaseAttributes, attribute, FALSE);
    BaseAttributes::increase(attribute);
    return TRUE;
}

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

VARNEK_API BaseAttribute *BaseAttribute_Copy(BaseAttribute *attribute) noexcept
{
    VARNEK_CHECK(BaseAttributes, attribute, nullptr);
    BaseAttribute *copy = BaseAttributes::create();
    if (!copy) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return nullptr;
    }
    if (attribute->attribute) {
        BA_IncreaseRef(attribute->attribute);
        copy->attribute = attribute->attribute;
    }
    return copy;
}

VARNEK_API ivbool BaseAttribute_SetBaseElement(BaseAttribute *attribute, BaseElement *element) noexcept
{
    VARNEK_CHECK(BaseAttributes, attribute, FALSE);
    if (element)
        VARNEK_CHECK(BaseElements, element, FALSE);
    if (attribute->element == element)
        return TRUE;
    if (element)
        BaseElement_IncreaseRef(element);
    BaseElement *old = attribute->element;
    attribute->element = element;
    if (old)
        BaseElement_Delete(old);
    return TRUE;
}

VARNEK_API BaseAttr *BaseAttribute_GetAoBaseAttr(BaseAttribute *attribute) noexcept
{
    VARNEK_CHECK(BaseAttributes, attribute, nullptr);
    if (attribute->attribute)
        BA_IncreaseRef(attribute->attribute);
    return attribute->attribute;
}

}  // extern "C"
