// ApplicationElement: the object for one application element of the model.
// Here its life: creation over a kernel element, the binding to the
// structure that keeps it, references, copy and print.
#include <atomic>
#include <cstdint>

#include "internal/application_element.h"
#include "internal/name_values.h"
#include "internal/structure.h"
#include "ivrel_appl_elem.h"
#include "ivrel_thread.h"

namespace {

using varnek::ApplicationElements;
using varnek::traced;

constexpr ivrel::KindOps kApplicationElementOps{.type = OBJ_API_APPLICATIONELEMENT};
IVREL_REGISTER_KIND(kApplicationElementOps)

void set_flag(ApplicationElement *element, uint32_t flag) noexcept
{
    std::atomic_ref<uint32_t>(element->flags).fetch_or(flag, std::memory_order_acq_rel);
}

void clear_flag(ApplicationElement *element, uint32_t flag) noexcept
{
    std::atomic_ref<uint32_t>(element->flags).fetch_and(~flag, std::memory_order_acq_rel);
}

const char *name_of(ApplicationElement *element) noexcept
{
    const char *name = element->element ? AE_GetName(element->element, TRUE) : nullptr;
    return name ? name : "NULL";
}

}  // namespace

void varnek::ApplicationElementKind::trace_release(ApplicationElement *element, int32_t count, int32_t internal,
                                                   bool last) noexcept
{
    if (traced(16))
        IVREL_Debug("ApplicationElement_Delete %s (%p) refCount %ld internalRef %ld.\n", 0, name_of(element),
                    static_cast<void *>(element), static_cast<long>(count), static_cast<long>(internal));
    if (last && traced(13))
        IVREL_Debug("ApplicationElement_Delete deleting %s (%p) internalRef %ld.\n", 0, name_of(element),
                    static_cast<void *>(element), static_cast<long>(internal));
}

void varnek::ApplicationElementKind::trace_increase(ApplicationElement *element, int32_t count) noexcept
{
    if (traced(16))
        IVREL_Debug("ApplicationElement_IncreaseRef %s (%p) refCount %ld.\n", 0, name_of(element),
                    static_cast<void *>(element), static_cast<long>(count));
}

void varnek::ApplicationElementKind::teardown(ApplicationElement *element) noexcept
{
    set_flag(element, kElementDeleting);
    // The pooled instances are unbound and the pool given back.
    varnek::drop_instance_pool(element);
    if (BaseElement *base = element->base) {
        element->base = nullptr;
        releaseRef(base);
    }
    if (ApplicationStructure *structure = element->structure) {
        element->structure = nullptr;
        ApplicationStructure_Delete(structure);
    }
    if (ApplElem *kernel = element->element) {
        element->element = nullptr;
        releaseRef(kernel);
    }
}

extern "C" {

VARNEK_API ApplicationElement *ApplicationElement_Create(ApplElem *kernel) noexcept
{
    ApplicationElement *element = ApplicationElements::create();
    if (!element) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return nullptr;
    }
    if (kernel) {
        increaseRef(kernel);
        element->element = kernel;
    } else if (!(element->element = AE_Create(nullptr, nullptr))) {
        ApplicationElements::destroy(element);
        VARNEK_EVENT();
        return nullptr;
    }
    if (traced(13))
        IVREL_Debug("ApplicationElement_Create aeObj = %s (%p)\n", 0, name_of(element), static_cast<void *>(element));
    return element;
}

VARNEK_API ivbool ApplicationElement_Delete(ApplicationElement *element) noexcept
{
    VARNEK_CHECK(ApplicationElements, element, FALSE);
    if (std::atomic_ref<uint32_t>(element->flags).load(std::memory_order_acquire) & kElementDeleting)
        return TRUE;
    return ApplicationElements::release(element);
}

VARNEK_API ivbool ApplicationElement_IncreaseRef(ApplicationElement *element) noexcept
{
    VARNEK_CHECK(ApplicationElements, element, FALSE);
    ApplicationElements::increase(element);
    return TRUE;
}

VARNEK_API ivbool ApplicationElement_Print(ApplicationElement *element) noexcept
{
    if (!varnek::print_check_object(element, OBJ_API_APPLICATIONELEMENT, "ApplicationElement",
                                    "No object expect ApplicationElement.\n", false))
        return FALSE;
    IVREL_Debug("Application Element: %s (%p)\n", 0, name_of(element), static_cast<void *>(element));
    return TRUE;
}

VARNEK_API ApplicationElement *ApplicationElement_Copy(ApplicationElement *element) noexcept
{
    VARNEK_CHECK(ApplicationElements, element, nullptr);
    ApplicationElement *copy = ApplicationElements::create();
    if (!copy) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return nullptr;
    }
    if (element->element) {
        increaseRef(element->element);
        copy->element = element->element;
    }
    if (element->structure) {
        ApplicationStructure_IncreaseRef(element->structure);
        copy->structure = element->structure;
    }
    return copy;
}

VARNEK_API ivbool ApplicationElement_SetStructure(ApplicationElement *element, ApplicationStructure *structure) noexcept
{
    VARNEK_CHECK(ApplicationElements, element, FALSE);
    if (structure)
        VARNEK_CHECK(varnek::ApplicationStructures, structure, FALSE);
    if (element->structure == structure)
        return TRUE;
    if (structure) {
        ApplicationStructure_IncreaseRef(structure);
        if (std::atomic_ref<uint32_t>(structure->flags).load(std::memory_order_acquire) & kStructureUsePool)
            set_flag(element, kElementUsePool);
        else
            clear_flag(element, kElementUsePool);
    }
    ApplicationStructure *old = element->structure;
    element->structure = structure;
    if (old)
        ApplicationStructure_Delete(old);
    return TRUE;
}

VARNEK_API ApplElem *ApplicationElement_GetAoApplElem(ApplicationElement *element) noexcept
{
    VARNEK_CHECK(ApplicationElements, element, nullptr);
    if (element->element)
        increaseRef(element->element);
    return element->element;
}

}  // extern "C"
