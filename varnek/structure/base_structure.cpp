// BaseStructure: the object itself — creation over the kernel's root
// object, the report-environment flag, references, copy and print — and
// the cache of the base element objects it hands out.
#include "internal/base_structure.h"

#include <atomic>

#include "internal/name_values.h"
#include "ivrel_error.h"
#include "ivrel_thread.h"
#include "ivrel_trace.h"

using varnek::BaseStructures;

namespace {

Collection *element_cache(BaseStructure *structure) noexcept
{
    return std::atomic_ref<Collection *>(structure->elements).load(std::memory_order_acquire);
}

// The element cache, made on first use; none after a report.
Collection *made_element_cache(BaseStructure *structure) noexcept
{
    if (Collection *cache = element_cache(structure))
        return cache;
    Collection *made = COL_Create("Pool with base elements");
    if (!made) {
        VARNEK_EVENT();
        return nullptr;
    }
    // Two first users: one cache is kept, the other given back.
    Collection *expected = nullptr;
    if (std::atomic_ref<Collection *>(structure->elements)
            .compare_exchange_strong(expected, made, std::memory_order_acq_rel)) {
        DetachObject(made);
        return made;
    }
    COL_Delete(made);
    return expected;
}

ivbool unbind_element(void *object, void *) noexcept
{
    if (getObjType(object) == OBJ_API_BASEELEMENT)
        BaseElement_SetBaseStructure(static_cast<BaseElement *>(object), nullptr);
    return TRUE;
}

struct Search {
    BaseElem *wanted;
    BaseElement *found;
};

ivbool match_element(void *object, void *argument) noexcept
{
    auto *search = static_cast<Search *>(argument);
    if (getObjType(object) == OBJ_API_BASEELEMENT && static_cast<BaseElement *>(object)->element == search->wanted) {
        search->found = static_cast<BaseElement *>(object);
        BaseElement_IncreaseRef(search->found);
        return FALSE;
    }
    return TRUE;
}

}  // namespace

int32_t varnek::BaseStructureKind::internal_references(BaseStructure *structure) noexcept
{
    Collection *cache = element_cache(structure);
    const int32_t count = cache ? COL_GetCount(cache) : 0;
    return count > 0 ? count : 0;
}

void varnek::BaseStructureKind::teardown(BaseStructure *structure) noexcept
{
    // The kept objects are unbound first: their reference back to this
    // structure is given back without reaching it again.
    if (Collection *cache = element_cache(structure)) {
        COL_Loop(cache, unbind_element, nullptr, 0, -1);
        structure->elements = nullptr;
        DetachObject(cache);
        COL_Delete(cache);
    }
    if (AsamC *root = structure->root) {
        structure->root = nullptr;
        AC_Delete(root);
    }
}

BaseElement *BaseStructure_GetElementByIvrelBaseElem(BaseStructure *structure, BaseElem *element) noexcept
{
    VARNEK_CHECK(BaseStructures, structure, nullptr);
    if (!element) {
        VARNEK_REPORT(AO_NOT_FOUND, "Base element");
        return nullptr;
    }
    Collection *cache = made_element_cache(structure);
    if (!cache)
        return nullptr;
    // The cache stays with this thread from the search to the append, so
    // that two threads never both add an object for one base element.
    AttachObject(cache);
    Search search{element, nullptr};
    COL_Loop(cache, match_element, &search, 0, -1);
    if (!search.found) {
        BaseElement *made = BaseElement_Create(element);
        if (made && BaseElement_SetBaseStructure(made, structure)) {
            if (COL_AppendObject(cache, made, TRUE)) {
                search.found = made;
            } else {
                BaseElement_SetBaseStructure(made, nullptr);
                BaseElement_Delete(made);
            }
        } else if (made) {
            BaseElement_Delete(made);
        }
        if (!search.found)
            VARNEK_EVENT();
    }
    DetachObject(cache);
    return search.found;
}

namespace {
constexpr ivrel::KindOps kBaseStructureOps{.type = OBJ_API_BASESTRUCTURE};
IVREL_REGISTER_KIND(kBaseStructureOps)
}  // namespace

extern "C" {

VARNEK_API BaseStructure *BaseStructure_Create(AsamC *root) noexcept
{
    if (!root) {
        VARNEK_EVENT();
        return nullptr;
    }
    if (getObjType(root) != OBJ_ASAMC) {
        char text[64];
        snprintf(text, sizeof text, "expected: AC, input: %d", static_cast<int>(getObjType(root)));
        VARNEK_REPORT(AO_WRONG_OBJECT, text);
        return nullptr;
    }
    BaseStructure *structure = BaseStructures::create();
    if (!structure) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return nullptr;
    }
    AC_IncreaseRef(root);
    structure->root = root;
    return structure;
}

VARNEK_API ivbool BaseStructure_ReportEnv(BaseStructure *structure, ivbool flag) noexcept
{
    VARNEK_CHECK(BaseStructures, structure, FALSE);
    structure->reportEnv = flag != FALSE;
    return FALSE;
}

VARNEK_API ivbool BaseStructure_Delete(BaseStructure *structure) noexcept
{
    VARNEK_CHECK(BaseStructures, structure, FALSE);
    return BaseStructures::release(structure);
}

VARNEK_API ivbool BaseStructure_IncreaseRef(BaseStructure *structure) noexcept
{
    VARNEK_CHECK(BaseStructures, structure, FALSE);
    BaseStructures::increase(structure);
    return TRUE;
}

VARNEK_API ivbool BaseStructure_Print(BaseStructure *structure) noexcept
{
    if (!varnek::print_check_object(structure, OBJ_API_BASESTRUCTURE, "BaseStructure",
                                    "No object expect BaseStructure.\n", false))
        return FALSE;
    IVREL_Debug("Base Structure (%p)\n", 0, static_cast<void *>(structure));
    return TRUE;
}

VARNEK_API BaseStructure *BaseStructure_Copy(BaseStructure *structure) noexcept
{
    VARNEK_CHECK(BaseStructures, structure, nullptr);
    BaseStructure *copy = BaseStructure_Create(structure->root);  // with no kept objects
    if (copy)
        copy->reportEnv = structure->reportEnv;
    return copy;
}

}  // extern "C"
