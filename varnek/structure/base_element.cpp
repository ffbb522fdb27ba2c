// BaseElement: the read-only object of one base element of the base model,
// which the base structure keeps and hands out.  Here its life — creation
// over a kernel object, the binding to its structure, references, copy and
// print — and its getters: the type, the top-level mark, the base
// attributes, the base relations and the related base elements.
#include <cstdio>
#include <cstdlib>

#include "internal/base_structure.h"
#include "internal/name_values.h"
#include "ivrel_error.h"
#include "ivrel_string.h"
#include "ivrel_trace.h"
#include "varnek_ods_records.h"

namespace {

using varnek::BaseElements;
using varnek::BaseStructures;
using varnek::traced;

constexpr ivrel::KindOps kBaseElementOps{.type = OBJ_API_BASEELEMENT};
IVREL_REGISTER_KIND(kBaseElementOps)

constexpr int32_t kEnvironmentBase = 1;

const char *shown(const char *text) noexcept { return text ? text : ""; }

// The pattern of the base attribute lookups: base attribute names are lower
// case, so the pattern is taken so (as it came when that fails; NULL: all).
class AttributePattern {
public:
    explicit AttributePattern(const char *pattern) noexcept : lower_(pattern ? strlowercase(pattern) : nullptr)
    {
        text_ = lower_ ? lower_ : (pattern ? pattern : "*");
    }
    ~AttributePattern() { std::free(lower_); }
    AttributePattern(const AttributePattern &) = delete;
    AttributePattern &operator=(const AttributePattern &) = delete;
    const char *text() const noexcept { return text_; }

private:
    char *lower_;
    const char *text_;
};

// A new object list of `count` empty entries; a count of 0 gives a list of
// count 0.  None after AO_NO_MEMORY.
ObjectList *object_list(int32_t count) noexcept
{
    ObjectList *list = ObjectListCreate(count > 0 ? count : 1);
    if (!list) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return nullptr;
    }
    list->count = count > 0 ? count : 0;
    return list;
}

// The same for a string list.
StringList *string_list(int32_t count) noexcept
{
    StringList *list = StringListCreate(count > 0 ? count : 1);
    if (!list) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return nullptr;
    }
    list->count = count > 0 ? count : 0;
    return list;
}

// The element's base references in the base model's order, each with a
// reference (a list of count 0 for an element without any); none after
// AO_NO_MEMORY.
ObjectList *references_of(BaseElement *element) noexcept
{
    if (!element->element) {
        VARNEK_REPORT(AO_NO_OBJECT, "Ivrel base element");
        return nullptr;
    }
    // An element that never had a base reference has no collection for
    // them: the kernel's list would report its absence as an error.
    ObjectList *all = BE_ListReferences(element->element);
    if (!all && ERR_GetLast() == AO_NO_BASEREF)
        return object_list(0);
    return all;
}

// The target element of each reference that passes `take`, in order, with a
// reference each; none after a report.
template <typename Take>
ObjectList *targets_of(BaseElement *element, Take take) noexcept
{
    ObjectList *references = references_of(element);
    if (!references)
        return nullptr;
    ObjectList *targets = object_list(references->count);
    if (targets) {
        int32_t found = 0;
        for (int32_t i = 0; i < references->count; ++i) {
            auto *reference = static_cast<BaseRef *>(references->objects[i]);
            if (!reference || !take(reference))
                continue;
            if (BaseElem *target = BR_GetTargetBaseElem(reference))
                targets->objects[found++] = target;
        }
        targets->count = found;
    }
    ObjectListDelete(references);
    return targets;
}

// The names of the elements of the list, in a new string list; none after
// AO_NO_MEMORY.
StringList *names_of(ObjectList *elements) noexcept
{
    StringList *names = string_list(elements->count);
    for (int32_t i = 0; names && i < elements->count; ++i) {
        if (!(names->stream[i] = BE_GetName(static_cast<BaseElem *>(elements->objects[i]), FALSE))) {
            StringListDelete(names);
            names = nullptr;
        }
    }
    return names;
}

// The structure's relation objects of the references that pass `take`, in
// order; every entry empty for an element bound to no structure when
// `keepEmpty`, else left out.  None after a report.
template <typename Take>
ObjectList *relation_objects(BaseElement *element, bool keepEmpty, Take take) noexcept
{
    ObjectList *references = references_of(element);
    if (!references)
        return nullptr;
    BaseStructure *structure = BaseElement_GetBaseStructure(element);
    ObjectList *result = object_list(references->count);
    int32_t placed = 0;
    for (int32_t i = 0; result && i < references->count; ++i) {
        auto *reference = static_cast<BaseRef *>(references->objects[i]);
        if (!reference || !take(reference))
            continue;
        if (!structure) {
            if (keepEmpty)
                ++placed;
            continue;
        }
        // A cache that fails would leave a hole that passes for no
        // structure: none.
        if (!(result->objects[placed++] = BaseStructure_GetRelationByIvrelBaseRef(structure, reference))) {
            ObjectListDelete(result);
            result = nullptr;
        }
    }
    if (result)
        result->count = placed;
    if (structure)
        BaseStructure_Delete(structure);
    ObjectListDelete(references);
    return result;
}

void trace_argument(const char *format, int32_t value) noexcept
{
    if (traced(5))
        IVREL_Debug(format, 0, static_cast<int>(value));
}

void trace_object_list(const char *operation, ObjectList *list) noexcept
{
    if (!traced(4))
        return;
    IVREL_Debug("Return %s():\n", 0, operation);
    ObjectListPrint(list);
}

void trace_string_list(const char *operation, StringList *list) noexcept
{
    if (!traced(4))
        return;
    IVREL_Debug("Return %s():\n", 0, operation);
    StringListPrint(list);
}

}  // namespace

void varnek::BaseElementKind::teardown(BaseElement *element) noexcept
{
    // The tear-down's own calls are never refused as closed.
    varnek::QuietClosed quiet;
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
    varnek::session_mark_release(element->mark);
    element->mark = nullptr;
}

BaseStructure *BaseElement_GetBaseStructure(BaseElement *element) noexcept
{
    VARNEK_CHECK(BaseElements, element, nullptr);
    BaseStructure *structure = element->structure;
    if (structure)
        BaseStructure_IncreaseRef(structure);
    return structure;
}

ObjectList *BaseElement_GetAttributes_I(BaseElement *element, const char *pattern) noexcept
{
    VARNEK_CHECK(BaseElements, element, nullptr);
    AttributePattern wanted(pattern);
    ObjectList *kernels = BE_ListBaseAttrByName(element->element, wanted.text(), 2);
    if (!kernels) {
        VARNEK_EVENT();
        return nullptr;
    }
    ObjectList *result = object_list(kernels->count);
    if (!result) {
        ObjectListDelete(kernels);
        VARNEK_EVENT();
        return nullptr;
    }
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

VARNEK_API BaseElement *BaseElement_Create(BaseElem *kernel) noexcept
{
    if (kernel && getObjType(kernel) != OBJ_BASEELEM) {
        char text[64];
        std::snprintf(text, sizeof text, "expected: BE, input: %d", static_cast<int>(getObjType(kernel)));
        VARNEK_REPORT(AO_WRONG_OBJECT, text);
        return nullptr;
    }
    BaseElement *element = BaseElements::create();
    if (!element) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return nullptr;
    }
    element->mark = varnek::call_session_mark();
    varnek::session_mark_hold(element->mark);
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
    IVREL_CHECK_KIND(BaseElements, element, FALSE);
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
    copy->mark = element->mark;
    varnek::session_mark_hold(copy->mark);
    if (element->element) {
        BE_IncreaseRef(element->element);
        copy->element = element->element;
    }
    return copy;
}

VARNEK_API ivbool BaseElement_SetBaseStructure(BaseElement *element, BaseStructure *structure) noexcept
{
    VARNEK_CHECK_UNFRAMED(BaseElements, element, FALSE);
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
    VARNEK_CHECK_UNFRAMED(BaseElements, element, nullptr);
    if (element->element)
        BE_IncreaseRef(element->element);
    return element->element;
}

VARNEK_API ObjectList *BaseElement_GetAttributes(BaseElement *element, const char *pattern) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("BaseElement_GetAttributes", varnek::print_as<BaseElement_Print>, element);
    if (traced(5))
        IVREL_Debug("pattern: %s\n", 0, pattern ? pattern : "(null)");
    ObjectList *list = BaseElement_GetAttributes_I(element, pattern);
    trace_object_list("BaseElement_GetAttributes", list);
    return list;
}

VARNEK_API char *BaseElement_GetType(BaseElement *element) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("BaseElement_GetType", varnek::print_as<BaseElement_Print>, element);
    VARNEK_CHECK(BaseElements, element, nullptr);
    char *type = element->element ? BE_GetName(element->element, FALSE) : nullptr;
    if (!element->element)
        VARNEK_REPORT(AO_NO_OBJECT, "Ivrel base element");
    if (!type)
        VARNEK_EVENT();
    varnek::trace_return_text("BaseElement_GetType", type);
    return type;
}

VARNEK_API ivbool BaseElement_IsTopLevel(BaseElement *element) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("BaseElement_IsTopLevel", varnek::print_as<BaseElement_Print>, element);
    VARNEK_CHECK(BaseElements, element, FALSE);
    ivbool top = FALSE;
    if (element->element) {
        BaseElem *father = BE_GetFather(element->element);
        top = !father || BE_GetId(father) == kEnvironmentBase;
        if (father)
            BE_Delete(father);
    }
    varnek::trace_return("BaseElement_IsTopLevel", top);
    return top;
}

VARNEK_API StringList *BaseElement_ListAttributes(BaseElement *element, const char *pattern) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("BaseElement_ListAttributes", varnek::print_as<BaseElement_Print>, element);
    VARNEK_CHECK(BaseElements, element, nullptr);
    if (traced(5))
        IVREL_Debug("pattern: %s\n", 0, pattern ? pattern : "(null)");
    AttributePattern wanted(pattern);
    StringList *names = nullptr;
    if (ObjectList *kernels = BE_ListBaseAttrByName(element->element, wanted.text(), 2)) {
        names = string_list(kernels->count);
        for (int32_t i = 0; names && i < kernels->count; ++i) {
            if (!(names->stream[i] = BA_GetName(static_cast<BaseAttr *>(kernels->objects[i]), FALSE))) {
                StringListDelete(names);
                names = nullptr;
            }
        }
        ObjectListDelete(kernels);
    }
    if (!names)
        VARNEK_EVENT();
    trace_string_list("BaseElement_ListAttributes", names);
    return names;
}

VARNEK_API ObjectList *BaseElement_GetAllRelations(BaseElement *element) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("BaseElement_GetAllRelations", varnek::print_as<BaseElement_Print>, element);
    VARNEK_CHECK(BaseElements, element, nullptr);
    ObjectList *list = relation_objects(element, true, [](BaseRef *) { return true; });
    if (!list)
        VARNEK_EVENT();
    trace_object_list("BaseElement_GetAllRelations", list);
    return list;
}

VARNEK_API ObjectList *BaseElement_GetRelationsByType(BaseElement *element, int32_t relType) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("BaseElement_GetRelationsByType", varnek::print_as<BaseElement_Print>, element);
    VARNEK_CHECK(BaseElements, element, nullptr);
    trace_argument("relType: %d\n", relType);
    ObjectList *list =
        relation_objects(element, false, [relType](BaseRef *reference) { return BR_GetType(reference) == relType; });
    if (!list)
        VARNEK_EVENT();
    trace_object_list("BaseElement_GetRelationsByType", list);
    return list;
}

VARNEK_API ObjectList *BaseElement_GetRelatedElementsByRelationship(BaseElement *element, int32_t relShip) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("BaseElement_GetRelatedElementsByRelationship", varnek::print_as<BaseElement_Print>, element);
    VARNEK_CHECK(BaseElements, element, nullptr);
    trace_argument("relShip: %d\n", relShip);
    ObjectList *targets = targets_of(
        element, [relShip](BaseRef *reference) { return CheckRelationship(relShip, BR_GetRelationship(reference)); });
    ObjectList *result = targets ? object_list(targets->count) : nullptr;
    for (int32_t i = 0; result && i < targets->count; ++i) {
        // New objects of no structure: a list with a hole would pass for the
        // whole, so none when one cannot be made.
        if (!(result->objects[i] = BaseElement_Create(static_cast<BaseElem *>(targets->objects[i])))) {
            ObjectListDelete(result);
            result = nullptr;
        }
    }
    ObjectListDelete(targets);
    if (!result)
        VARNEK_EVENT();
    trace_object_list("BaseElement_GetRelatedElementsByRelationship", result);
    return result;
}

VARNEK_API StringList *BaseElement_ListRelatedElementsByRelationship(BaseElement *element, int32_t relShip) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("BaseElement_ListRelatedElementsByRelationship", varnek::print_as<BaseElement_Print>, element);
    VARNEK_CHECK(BaseElements, element, nullptr);
    trace_argument("relShip: %d\n", relShip);
    ObjectList *targets = targets_of(
        element, [relShip](BaseRef *reference) { return CheckRelationship(relShip, BR_GetRelationship(reference)); });
    StringList *names = targets ? names_of(targets) : nullptr;
    ObjectListDelete(targets);
    if (!names)
        VARNEK_EVENT();
    trace_string_list("BaseElement_ListRelatedElementsByRelationship", names);
    IVREL_Debug_Flush();
    return names;
}

VARNEK_API StringList *BaseElement_ListAllRelatedElements(BaseElement *element) noexcept
{
    varnek::ApiCall call;
    VARNEK_CHECK(BaseElements, element, nullptr);
    ObjectList *targets = targets_of(element, [](BaseRef *) { return true; });
    StringList *names = targets ? names_of(targets) : nullptr;
    ObjectListDelete(targets);
    if (!names)
        VARNEK_EVENT();
    return names;
}

}  // extern "C"
