// ApplicationStructure: what a client asks of the application model of its
// session: elements by id, by name, by name pattern, by base type and at the
// top level, the names of those elements, the relations between two
// elements, and the enumerations.  Every answer is an object the structure
// keeps (one per kernel object).
//
// Two rules run through all of them.  Under the session's user group an
// element without the READ right is absent: a lookup finds nothing, a list
// leaves it out.  Below ODS version 4.09 the environment element (base
// element 1) is hidden: a lookup of it reports "Suppress Environment", a
// list leaves it out.
//
// The kernel's lookups give back the element pool they take for a search;
// nothing here detaches the elements or the environment, which an operation
// that calls a worker may hold for its whole run: the exit bracket of the
// outermost exported call gives up what the thread still holds.
#include <cstdio>
#include <cstdlib>

#include "internal/application_element.h"
#include "internal/relation.h"
#include "internal/session.h"
#include "internal/structure.h"
#include "internal/structure_queries.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_tree.h"
#include "ivrel_collection.h"
#include "ivrel_env.h"
#include "ivrel_env_lookup.h"
#include "ivrel_error.h"
#include "ivrel_object_list.h"
#include "ivrel_rights_checks.h"
#include "ivrel_string.h"
#include "ivrel_string_list.h"
#include "ivrel_thread.h"
#include "ivrel_user_group.h"
#include "varnek_application_element.h"
#include "varnek_session.h"

namespace {

using varnek::ApplicationStructures;

inline constexpr uint32_t kRead = 1;
inline constexpr int32_t kEnvironmentBase = 1;
inline constexpr float kVisibleEnvironmentVersion = 4.09f;

// The user group of the structure's session for the READ rule, given back
// at the end of the scope; none means no restriction.
class ReadRule {
public:
    ReadRule() noexcept = default;
    ~ReadRule()
    {
        if (group_)
            UG_Delete(group_);
    }
    ReadRule(const ReadRule &) = delete;
    ReadRule &operator=(const ReadRule &) = delete;

    // False (reported) when the session's group cannot be had: the caller
    // refuses rather than answer without the rule.
    bool load(ApplicationStructure *structure) noexcept { return varnek::rights_group(structure->session, group_); }
    // Whether the element may be read (reports a refusal).
    bool readable(ApplElem *element) const noexcept { return !group_ || UG_CheckApplElem(group_, element, kRead); }

private:
    UserGroup *group_ = nullptr;
};

// Below ODS version 4.09 the environment element is hidden from the session.
bool hides_environment(ApplicationStructure *structure) noexcept
{
    AoSession *session = structure->session;
    return session && AoSession_GetOdsVersion(session) < kVisibleEnvironmentVersion;
}

bool is_environment(ApplElem *element) noexcept { return AE_GetBeId(element) == kEnvironmentBase; }

// The elements whose names match the pattern (NULL or "*": all), or none
// when nothing matches.  The kernel says nothing of a pattern that matches
// no element of a pool: that is reported here, so that the caller's report
// names its cause.
ObjectList *elements_by_name(ApplicationStructure *structure, const char *pattern) noexcept
{
    ObjectList *elements = ENV_ListApplElemsByName(structure->env, pattern);
    if (elements && elements->count > 0)
        return elements;
    ObjectListDelete(elements);
    // Without a pool the kernel has reported it (AO_NO_APPLELEMS).
    if (Collection *pool = structure->env ? ENV_GetPool(structure->env) : nullptr) {
        releaseRef(pool);
        char text[400];
        std::snprintf(text, sizeof text, "Application element with pattern %s", pattern ? pattern : "*");
        VARNEK_REPORT(AO_NOT_FOUND, text);
    }
    return nullptr;
}

// The element objects of the kernel elements, in their order, each with a
// reference, leaving out the hidden environment element and the elements
// that the READ rule or the lookup refuses; the list may hold no entry.
// None after a report when the list cannot be made or the session's group
// cannot be had.
ObjectList *element_objects(ApplicationStructure *structure, ObjectList *elements) noexcept
{
    ReadRule rule;
    if (!rule.load(structure))
        return nullptr;
    ObjectList *result = ObjectListCreate(elements->count);
    if (!result) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return nullptr;
    }
    const bool hidden = hides_environment(structure);
    int32_t used = 0;
    for (int32_t i = 0; i < elements->count; ++i) {
        auto *kernel = static_cast<ApplElem *>(elements->objects[i]);
        if (!kernel || (hidden && is_environment(kernel)))
            continue;
        // The road from the kernel element applies the READ rule itself.
        if (ApplicationElement *element = ApplicationStructure_GetElementByIvrelApplElem(structure, kernel))
            result->objects[used++] = element;
    }
    result->count = used;
    return result;
}

// The names of the kernel elements, in their order, leaving out the hidden
// environment element and the elements without READ right; the list may
// hold no entry.  None after a report.
StringList *element_names(ApplicationStructure *structure, ObjectList *elements) noexcept
{
    ReadRule rule;
    if (!rule.load(structure))
        return nullptr;
    StringList *names = StringListCreate(elements->count);
    if (!names) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return nullptr;
    }
    const bool hidden = hides_environment(structure);
    int32_t used = 0;
    for (int32_t i = 0; i < elements->count; ++i) {
        auto *kernel = static_cast<ApplElem *>(elements->objects[i]);
        if (!kernel || (hidden && is_environment(kernel)) || !rule.readable(kernel))
            continue;
        char *name = AE_GetName(kernel, FALSE);
        if (!name) {  // a name that cannot be copied fails the list, not shortens it
            names->count = used;
            StringListDelete(names);
            return nullptr;
        }
        names->stream[used++] = name;
    }
    names->count = used;
    return names;
}

// Keeps the top-level elements of the list: those without a father (but
// not the hidden environment element) and those whose father is the
// environment element.  None after a report when no element is kept.
ObjectList *top_level(ApplicationStructure *structure, ObjectList *elements, const char *pattern) noexcept
{
    const bool hidden = hides_environment(structure);
    ObjectList *kept = ObjectListCreate(elements->count);
    if (!kept) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return nullptr;
    }
    int32_t used = 0;
    for (int32_t i = 0; i < elements->count; ++i) {
        auto *kernel = static_cast<ApplElem *>(elements->objects[i]);
        if (!kernel)
            continue;
        ApplElem *father = AE_GetFather(kernel);
        const bool keep = father ? is_environment(father) : !(hidden && is_environment(kernel));
        if (father)
            releaseRef(father);
        if (keep) {
            increaseRef(kernel);
            kept->objects[used++] = kernel;
        }
    }
    kept->count = used;
    if (used > 0)
        return kept;
    ObjectListDelete(kept);
    char text[400];
    std::snprintf(text, sizeof text, "Top level application element with pattern %s", pattern ? pattern : "*");
    VARNEK_REPORT(AO_NOT_FOUND, text);
    return nullptr;
}

// The kernel element of an element object, or none (reported) for a missing
// or wrong object or one without kernel element.
ApplElem *kernel_of(ApplicationElement *element) noexcept
{
    if (!varnek::ApplicationElements::check(element, __FILE__, __LINE__) || varnek::refuse_closed(element))
        return nullptr;
    if (!element->element)
        VARNEK_REPORT(AO_NO_OBJECT, "Ivrel application element");
    return element->element;
}

// Whether the relation object runs from the first kernel element to the
// second (its cached elements, lent; the caller has applied the READ rule).
bool joins(ApplicationRelation *relation, ApplElem *first, ApplElem *second) noexcept
{
    ApplicationElement *source = varnek::relation_element(relation, true);
    if (!source || source->element != first)
        return false;
    ApplicationElement *target = varnek::relation_element(relation, false);
    return target && target->element == second;
}

// Traces "Return <operation>():" and an object list, or "... null".
void trace_return_list(const char *operation, ObjectList *list) noexcept
{
    if (!varnek::traced(4))
        return;
    if (!list) {
        IVREL_Debug("Return %s(): null\n", 0, operation);
        return;
    }
    IVREL_Debug("Return %s():\n", 0, operation);
    ObjectListPrint(list);
}

// Traces "Return <operation>():" and a string list, or "... null".
void trace_return_names(const char *operation, StringList *names) noexcept
{
    if (!varnek::traced(4))
        return;
    if (!names) {
        IVREL_Debug("Return %s(): null\n", 0, operation);
        return;
    }
    IVREL_Debug("Return %s():\n", 0, operation);
    StringListPrint(names);
}

// The entry trace of an operation with a text argument.
void trace_entry_text(const char *operation, ApplicationStructure *structure, const char *label,
                      const char *text) noexcept
{
    varnek::trace_entry(operation, varnek::print_as<ApplicationStructure_Print>, structure);
    if (varnek::traced(5))
        IVREL_Debug("%s: %s\n", 0, label, text ? text : "(null)");
}

}  // namespace

// ---- workers --------------------------------------------------------------------

ApplicationElement *ApplicationStructure_GetElementById_I(ApplicationStructure *structure,
                                                          const T_LONGLONG *applElemId) noexcept
{
    VARNEK_CHECK(ApplicationStructures, structure, nullptr);
    if (!applElemId) {
        VARNEK_REPORT(AO_WRONG_ARGUMENTS, "No applElemId ar ApplicationStructure_GetElementById");
        return nullptr;
    }
    ApplElem *kernel = ENV_GetApplElemById(structure->env, static_cast<int32_t>(applElemId->low));
    ApplicationElement *element = nullptr;
    if (kernel) {
        if (hides_environment(structure) && is_environment(kernel))
            VARNEK_REPORT(AO_NOT_FOUND, "Suppress Environment");
        else
            element = ApplicationStructure_GetElementByIvrelApplElem(structure, kernel);
        releaseRef(kernel);
    }
    if (!element)
        VARNEK_EVENT();
    return element;
}

ApplicationElement *ApplicationStructure_GetElementByName_I(ApplicationStructure *structure, const char *name) noexcept
{
    VARNEK_CHECK(ApplicationStructures, structure, nullptr);
    if (!name) {
        VARNEK_REPORT(AO_BAD_PARAMETER, "No name defined at ApplicationStructure_GetElementByName");
        return nullptr;
    }
    ApplElem *kernel = ENV_GetApplElemByName(structure->env, name);
    ApplicationElement *element = nullptr;
    if (kernel) {
        if (hides_environment(structure) && is_environment(kernel))
            VARNEK_REPORT(AO_NOT_FOUND, "Suppress Environment");
        else
            element = ApplicationStructure_GetElementByIvrelApplElem(structure, kernel);
        releaseRef(kernel);
    }
    if (!element)
        VARNEK_EVENT();
    return element;
}

ObjectList *ApplicationStructure_GetElementsByBaseType_I(ApplicationStructure *structure, const char *baseType) noexcept
{
    VARNEK_CHECK(ApplicationStructures, structure, nullptr);
    ObjectList *kernels = ENV_ListApplElemsByBeName(structure->env, baseType);
    ObjectList *result = kernels && kernels->count > 0 ? element_objects(structure, kernels) : nullptr;
    ObjectListDelete(kernels);
    if (!result)
        VARNEK_EVENT();
    return result;
}

EnumerationDefinition *ApplicationStructure_GetEnumerationDefinition_I(ApplicationStructure *structure,
                                                                       const char *name) noexcept
{
    VARNEK_CHECK(ApplicationStructures, structure, nullptr);
    if (!name) {
        VARNEK_REPORT(AO_BAD_PARAMETER, "The name of the enumeration definition is not available (null)");
        return nullptr;
    }
    if (!*name) {
        VARNEK_REPORT(AO_BAD_PARAMETER, "The name of the enumeration definition must not empty");
        return nullptr;
    }
    EnumDef *kernel = ENV_GetEnumDef(structure->env, name);
    EnumerationDefinition *enumeration =
        kernel ? ApplicationStructure_GetEnumerationDefinitionByIvrelEnumDef(structure, kernel) : nullptr;
    if (kernel)
        releaseRef(kernel);
    if (!enumeration)
        VARNEK_EVENT();
    return enumeration;
}

// ---- exports ----------------------------------------------------------------------

extern "C" {

VARNEK_API ApplicationElement *ApplicationStructure_GetElementById(ApplicationStructure *structure,
                                                                   const T_LONGLONG *applElemId) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("ApplicationStructure_GetElementById", varnek::print_as<ApplicationStructure_Print>, structure);
    if (varnek::traced(5))
        IVREL_Debug("applElemId: %ld\n", 0, applElemId ? static_cast<long>(applElemId->low) : 0L);
    ApplicationElement *element = ApplicationStructure_GetElementById_I(structure, applElemId);
    varnek::trace_return_object("ApplicationStructure_GetElementById", varnek::print_as<ApplicationElement_Print>,
                                element);
    return element;
}

VARNEK_API ApplicationElement *ApplicationStructure_GetElementByName(ApplicationStructure *structure,
                                                                     const char *name) noexcept
{
    varnek::ApiCall call;
    trace_entry_text("ApplicationStructure_GetElementByName", structure, "name", name);
    ApplicationElement *element = ApplicationStructure_GetElementByName_I(structure, name);
    varnek::trace_return_object("ApplicationStructure_GetElementByName", varnek::print_as<ApplicationElement_Print>,
                                element);
    return element;
}

VARNEK_API ObjectList *ApplicationStructure_GetElements(ApplicationStructure *structure, const char *pattern) noexcept
{
    varnek::ApiCall call;
    trace_entry_text("ApplicationStructure_GetElements", structure, "pattern", pattern);
    VARNEK_CHECK(ApplicationStructures, structure, nullptr);
    ObjectList *kernels = elements_by_name(structure, pattern);
    ObjectList *result = kernels ? element_objects(structure, kernels) : nullptr;
    ObjectListDelete(kernels);
    if (!result)
        VARNEK_EVENT();
    trace_return_list("ApplicationStructure_GetElements", result);
    return result;
}

VARNEK_API ObjectList *ApplicationStructure_GetElementsByBaseType(ApplicationStructure *structure,
                                                                  const char *baseType) noexcept
{
    varnek::ApiCall call;
    trace_entry_text("ApplicationStructure_GetElementsByBaseType", structure, "baseType", baseType);
    ObjectList *result = ApplicationStructure_GetElementsByBaseType_I(structure, baseType);
    trace_return_list("ApplicationStructure_GetElementsByBaseType", result);
    return result;
}

VARNEK_API ObjectList *ApplicationStructure_GetTopLevelElements(ApplicationStructure *structure,
                                                                const char *pattern) noexcept
{
    varnek::ApiCall call;
    trace_entry_text("ApplicationStructure_GetTopLevelElements", structure, "pattern", pattern);
    VARNEK_CHECK(ApplicationStructures, structure, nullptr);
    // The pattern is first taken as a base type name, then as an element
    // name pattern.
    ObjectList *kernels = ENV_ListApplElemsByBeName(structure->env, pattern);
    if (!kernels || kernels->count < 1) {
        ObjectListDelete(kernels);
        kernels = elements_by_name(structure, pattern);
    }
    ObjectList *kept = kernels ? top_level(structure, kernels, pattern) : nullptr;
    ObjectList *result = kept ? element_objects(structure, kept) : nullptr;
    ObjectListDelete(kept);
    ObjectListDelete(kernels);
    if (!result)
        VARNEK_EVENT();
    trace_return_list("ApplicationStructure_GetTopLevelElements", result);
    return result;
}

VARNEK_API ObjectList *ApplicationStructure_GetRelations(ApplicationStructure *structure, ApplicationElement *elem1,
                                                         ApplicationElement *elem2) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("ApplicationStructure_GetRelations", varnek::print_as<ApplicationStructure_Print>, structure);
    if (varnek::traced(5)) {
        IVREL_Debug("elem1:\n", 0);
        ApplicationElement_Print(elem1);
        IVREL_Debug("elem2:\n", 0);
        ApplicationElement_Print(elem2);
    }
    VARNEK_CHECK(ApplicationStructures, structure, nullptr);
    ObjectList *result = nullptr;
    ApplElem *first = nullptr, *second = nullptr;
    ReadRule rule;
    if (!elem1 || !elem2) {
        VARNEK_REPORT(AO_WRONG_ARGUMENTS, "No application elements");
    } else if ((first = kernel_of(elem1)) && (second = kernel_of(elem2)) && rule.load(structure) &&
               rule.readable(first) && rule.readable(second)) {
        // The relation objects are walked from a list of their own: finding
        // a relation's elements may reach back into the structure.
        Collection *relations = structure->relations;
        ObjectList *all = relations ? COL_GetObjectList(relations, 0, -1) : nullptr;
        if (relations)
            DetachObject(relations);
        const int32_t count = all ? all->count : 0;
        // No relation collection, or an empty one: an empty list.  A
        // collection that cannot be read (reported) gives no answer.
        if (!relations || all) {
            result = ObjectListCreate(count > 0 ? count : 1);
            if (!result)
                VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        }
        if (result) {
            int32_t used = 0;
            for (int32_t i = 0; i < count; ++i) {
                auto *relation = static_cast<ApplicationRelation *>(all->objects[i]);
                if (getObjType(relation) != OBJ_API_APPLICATIONRELATION || !joins(relation, first, second))
                    continue;
                ApplicationRelation_IncreaseRef(relation);
                result->objects[used++] = relation;
            }
            result->count = used;
        }
        ObjectListDelete(all);
    }
    if (!result)
        VARNEK_EVENT();
    trace_return_list("ApplicationStructure_GetRelations", result);
    return result;
}

VARNEK_API EnumerationDefinition *ApplicationStructure_GetEnumerationDefinition(ApplicationStructure *structure,
                                                                                const char *name) noexcept
{
    varnek::ApiCall call;
    trace_entry_text("ApplicationStructure_GetEnumerationDefinition", structure, "name", name);
    EnumerationDefinition *enumeration = ApplicationStructure_GetEnumerationDefinition_I(structure, name);
    varnek::trace_return_object("ApplicationStructure_GetEnumerationDefinition",
                                varnek::print_as<EnumerationDefinition_Print>, enumeration);
    return enumeration;
}

VARNEK_API StringList *ApplicationStructure_ListElements(ApplicationStructure *structure, const char *pattern) noexcept
{
    varnek::ApiCall call;
    trace_entry_text("ApplicationStructure_ListElements", structure, "pattern", pattern);
    VARNEK_CHECK(ApplicationStructures, structure, nullptr);
    ObjectList *kernels = elements_by_name(structure, pattern);
    StringList *names = kernels ? element_names(structure, kernels) : nullptr;
    ObjectListDelete(kernels);
    if (!names)
        VARNEK_EVENT();
    trace_return_names("ApplicationStructure_ListElements", names);
    return names;
}

VARNEK_API StringList *ApplicationStructure_ListElementsByBaseType(ApplicationStructure *structure,
                                                                   const char *baseType) noexcept
{
    varnek::ApiCall call;
    trace_entry_text("ApplicationStructure_ListElementsByBaseType", structure, "baseType", baseType);
    VARNEK_CHECK(ApplicationStructures, structure, nullptr);
    ObjectList *kernels = ENV_ListApplElemsByBeName(structure->env, baseType);
    StringList *names = kernels && kernels->count > 0 ? element_names(structure, kernels) : nullptr;
    ObjectListDelete(kernels);
    if (!names)
        VARNEK_EVENT();
    trace_return_names("ApplicationStructure_ListElementsByBaseType", names);
    return names;
}

VARNEK_API StringList *ApplicationStructure_ListTopLevelElements(ApplicationStructure *structure,
                                                                 const char *pattern) noexcept
{
    varnek::ApiCall call;
    trace_entry_text("ApplicationStructure_ListTopLevelElements", structure, "pattern", pattern);
    VARNEK_CHECK(ApplicationStructures, structure, nullptr);
    ObjectList *kernels = elements_by_name(structure, pattern);
    ObjectList *kept = kernels ? top_level(structure, kernels, pattern) : nullptr;
    StringList *names = kept ? element_names(structure, kept) : nullptr;
    ObjectListDelete(kept);
    ObjectListDelete(kernels);
    if (!names)
        VARNEK_EVENT();
    trace_return_names("ApplicationStructure_ListTopLevelElements", names);
    return names;
}

VARNEK_API StringList *ApplicationStructure_ListEnumerations(ApplicationStructure *structure) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("ApplicationStructure_ListEnumerations", varnek::print_as<ApplicationStructure_Print>,
                        structure);
    VARNEK_CHECK(ApplicationStructures, structure, nullptr);
    StringList *names = ENV_ListEnumDefNames(structure->env);
    if (!names)
        VARNEK_EVENT();
    trace_return_names("ApplicationStructure_ListEnumerations", names);
    return names;
}

}  // extern "C"
