// ApplicationElement: the object for one application element of the model.
// Here its life: creation over a kernel element, the binding to the
// structure that keeps it, references, copy and print; and its simple
// getters (structure, name, id, base element).
#include <atomic>
#include <cstdint>

#include "internal/application_element.h"
#include "internal/base_structure.h"
#include "internal/name_values.h"
#include "internal/session.h"
#include "internal/session_security.h"
#include "internal/structure.h"
#include "ivrel_appl_elem.h"
#include "ivrel_identifier.h"
#include "ivrel_thread.h"

namespace {

using varnek::ApplicationElements;
using varnek::traced;

// Only the type is named here; the other members of KindOps keep their default values.
constexpr ivrel::KindOps kApplicationElementOps{.type = OBJ_API_APPLICATIONELEMENT};
IVREL_REGISTER_KIND(kApplicationElementOps)

void set_flag(ApplicationElement *element, uint32_t flag) noexcept
{
    std::atomic_ref<uint32_t>(element->flags).fetch_or(flag, std::memory_order_acq_rel);
}

// Clears the given bits and leaves the others: flags 5 with flag 4 gives 5 & ~4 = 1. As in
// set_flag, a single atomic operation does it, so a bit that another thread changes at the same
// moment is not lost.
void clear_flag(ApplicationElement *element, uint32_t flag) noexcept
{
    std::atomic_ref<uint32_t>(element->flags).fetch_and(~flag, std::memory_order_acq_rel);
}

// For trace and print text only. The result is never null, so it can go straight to a %s, and
// nothing here frees it.
const char *name_of(ApplicationElement *element) noexcept
{
    const char *name = element->element ? AE_GetName(element->element, TRUE) : nullptr;
    return name ? name : "NULL";
}

// Reports a missing kernel element and returns null. The pointer is lent: no reference is taken,
// so callers must not release it.
ApplElem *kernel_of(ApplicationElement *element) noexcept
{
    if (!element->element)
        VARNEK_REPORT(AO_NO_OBJECT, "Ivrel application element");
    return element->element;
}

}  // namespace

ApplicationStructure *ApplicationElement_GetApplicationStructure_I(ApplicationElement *element) noexcept
{
    VARNEK_CHECK(ApplicationElements, element, nullptr);
    ApplicationStructure *structure = element->structure;
    // The caller gets a reference of its own and must give it back. An element bound to no
    // structure yields null without a report.
    if (structure)
        ApplicationStructure_IncreaseRef(structure);
    return structure;
}

char *ApplicationElement_GetName_I(ApplicationElement *element) noexcept
{
    VARNEK_CHECK(ApplicationElements, element, nullptr);
    ApplElem *kernel = kernel_of(element);
    // FALSE here, against TRUE in name_of: this text goes out to the caller as a modifiable char
    // *, while name_of only looks at it.
    char *name = kernel ? AE_GetName(kernel, FALSE) : nullptr;
    if (!name)
        VARNEK_EVENT();
    return name;
}

T_LONGLONG *ApplicationElement_GetId_I(ApplicationElement *element) noexcept
{
    VARNEK_CHECK(ApplicationElements, element, nullptr);
    ApplElem *kernel = kernel_of(element);
    if (!kernel)
        return nullptr;
    const int64_t id = AO_IdToLongLong(AE_GetId(kernel));  // sign-extended
    // The high half comes first. The id is made unsigned before the shift, so each half is a plain
    // bit pattern: 4294967301 gives high 1 and low 5, and -2 gives high 0xFFFFFFFF and low
    // 0xFFFFFFFE.
    T_LONGLONG *result =
        T_LONGLONGCreate(static_cast<uint32_t>(static_cast<uint64_t>(id) >> 32), static_cast<uint32_t>(id));
    if (!result)
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
    return result;
}

// Returns the base element object with a reference for the caller. The cached one is tried first;
// otherwise the path runs from the kernel element's base element through structure and session to
// the session's base structure, which looks up the object, and the cache is then replaced.
BaseElement *ApplicationElement_GetBaseElement_I(ApplicationElement *element) noexcept
{
    VARNEK_CHECK(ApplicationElements, element, nullptr);
    // The cached object serves while it stands for the kernel element's base
    // element (a change of the base element, or its undo, passes it by).
    BaseElement *cached = std::atomic_ref<BaseElement *>(element->base).load(std::memory_order_acquire);
    ApplElem *kernel = element->element;
    BaseElem *kernelBase = kernel ? AE_GetBaseElem(kernel) : nullptr;
    // With no kernel element there is nothing to compare against, so a cached object is handed out
    // as it is. Otherwise the two kernel pointers must be identical.
    if (cached && (!kernel || cached->element == kernelBase)) {
        // AE_GetBaseElem handed out a reference, which has to go back on this early return as well
        // as on the long path below.
        if (kernelBase)
            BE_Delete(kernelBase);
        BaseElement_IncreaseRef(cached);
        return cached;
    }
    // Reached without a kernel element only if nothing was cached; kernel_of is called here for
    // its report.
    if (!kernel)
        kernel = kernel_of(element);
    if (kernel && !kernelBase) {
        const char *name = AE_GetName(kernel, TRUE);
        VARNEK_REPORT(AO_NO_BASEELEM, name ? name : "");
    }
    // From here bases stays null unless every link of the chain is there. The first missing link
    // is the one reported, and the lookup is then skipped.
    ApplicationStructure *structure = element->structure;
    BaseStructure *bases = nullptr;
    if (kernelBase && !structure)
        VARNEK_REPORT(AO_NO_OBJECT, "ApplicationStructure");
    else if (kernelBase && !structure->session)
        VARNEK_REPORT(AO_NO_OBJECT, "AoSession");
    else if (kernelBase)
        bases = AoSession_GetBaseStructure_I(structure->session);
    BaseElement *base = bases ? BaseStructure_GetElementByIvrelBaseElem(bases, kernelBase) : nullptr;
    if (bases)
        BaseStructure_Delete(bases);
    // Held until now because the lookup above still needed the kernel base element.
    if (kernelBase)
        BE_Delete(kernelBase);
    // A failed lookup leaves the cache untouched, so a later call tries again from the start.
    if (!base) {
        VARNEK_EVENT();
        return nullptr;
    }
    // The cache keeps one reference; a second caller that cached first
    // wins, and both hand out the same object (the structure keeps one per
    // base element).
    // (The structure of base elements keeps the object it replaces.)
    BaseElement_IncreaseRef(base);
    // The exchange succeeds only if the cache still holds what was read at the top. On success the
    // reference the cache had on the old object is dropped; on failure the one just added for the
    // cache is dropped. Either way the reference from the lookup remains for the caller.
    BaseElement *expected = cached;
    if (!std::atomic_ref<BaseElement *>(element->base)
             .compare_exchange_strong(expected, base, std::memory_order_acq_rel))
        BaseElement_Delete(base);
    else if (cached)
        BaseElement_Delete(cached);
    return base;
}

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

// Gives back what the object holds: pool, base element, structure, then kernel element. Each
// pointer is cleared before its reference is released, so code reached from that release finds
// null and not an object that is going away.
void varnek::ApplicationElementKind::teardown(ApplicationElement *element) noexcept
{
    // The tear-down's own calls are never refused as closed.
    varnek::QuietClosed quiet;
    // Must come first: ApplicationElement_Delete answers TRUE without counting once this flag is
    // set, so a release that comes back to this element during the steps below cannot start a
    // second tear-down.
    set_flag(element, kElementDeleting);
    // The pooled instances are unbound and the pool given back.
    varnek::drop_instance_pool(element);
    if (BaseElement *base = element->base) {
        element->base = nullptr;
        BaseElement_Delete(base);
    }
    // The structure's element collection holds a reference, so the last one
    // goes only after the structure unbound the object at its own tear-down
    // (or took it out of its collection); the binding left is given back.
    if (ApplicationStructure *structure = element->structure) {
        element->structure = nullptr;
        ApplicationStructure_Delete(structure);
    }
    // Last, so that the steps above can still reach the kernel element, for instance for its name
    // in a trace.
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
    // A given kernel element is shared: the object adds its own reference and the caller keeps
    // theirs. For null a new kernel element is made, and the object takes over the reference it
    // comes with.
    if (kernel) {
        increaseRef(kernel);
        element->element = kernel;
    } else if (!(element->element = AE_Create(nullptr, nullptr))) {
        // Nobody else has seen the object yet, so it is destroyed directly and not counted down.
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
    IVREL_CHECK_KIND(ApplicationElements, element, FALSE);
    // During the tear-down the count is no longer touched, and the nested call still reports
    // success.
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

// The copy is a second object over the same kernel element and structure, with a reference of its
// own on each. The kernel element is not duplicated, so a change made through one object shows
// through the other. The cached base element is not taken over; the copy looks it up when first
// asked.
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
    VARNEK_CHECK_UNFRAMED(ApplicationElements, element, FALSE);
    if (structure)
        VARNEK_CHECK(varnek::ApplicationStructures, structure, FALSE);
    // Binding to the same structure again changes nothing, neither the counts nor the pool flag.
    if (element->structure == structure)
        return TRUE;
    if (structure) {
        ApplicationStructure_IncreaseRef(structure);
        // The element takes on the structure's pool setting as it stands at this moment.
        if (std::atomic_ref<uint32_t>(structure->flags).load(std::memory_order_acquire) & kStructureUsePool)
            set_flag(element, kElementUsePool);
        else
            clear_flag(element, kElementUsePool);
    }
    // The new binding is in place before the old reference goes, as that release may be the last
    // one and tear the old structure down.
    ApplicationStructure *old = element->structure;
    element->structure = structure;
    if (old)
        ApplicationStructure_Delete(old);
    return TRUE;
}

VARNEK_API ApplElem *ApplicationElement_GetAoApplElem(ApplicationElement *element) noexcept
{
    VARNEK_CHECK_UNFRAMED(ApplicationElements, element, nullptr);
    // The reference is for the caller, who must release it. Without a kernel element the answer is
    // null, with no report.
    if (element->element)
        increaseRef(element->element);
    return element->element;
}

VARNEK_API ApplicationStructure *ApplicationElement_GetApplicationStructure(ApplicationElement *element) noexcept
{
    varnek::ApiCall call;
    // The entry is traced before the _I function checks the element, so a call with a bad element
    // still shows up in the trace.
    varnek::trace_entry("ApplicationElement_GetApplicationStructure", varnek::print_as<ApplicationElement_Print>,
                        element);
    ApplicationStructure *structure = ApplicationElement_GetApplicationStructure_I(element);
    varnek::trace_return_object("ApplicationElement_GetApplicationStructure",
                                varnek::print_as<ApplicationStructure_Print>, structure);
    return structure;
}

VARNEK_API char *ApplicationElement_GetName(ApplicationElement *element) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("ApplicationElement_GetName", varnek::print_as<ApplicationElement_Print>, element);
    char *name = ApplicationElement_GetName_I(element);
    varnek::trace_return_text("ApplicationElement_GetName", name);
    return name;
}

VARNEK_API T_LONGLONG *ApplicationElement_GetId(ApplicationElement *element) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("ApplicationElement_GetId", varnek::print_as<ApplicationElement_Print>, element);
    T_LONGLONG *id = ApplicationElement_GetId_I(element);
    if (traced(4)) {
        // LongLongToAO_Id takes the low half first, the reverse of the order in T_LONGLONGCreate.
        if (id)
            IVREL_Debug("Return ApplicationElement_GetId(): %ld\n", 0,
                        static_cast<long>(LongLongToAO_Id(id->low, id->high)));
        else
            IVREL_Debug("Return ApplicationElement_GetId(): null\n", 0);
    }
    return id;
}

// Traced entry to ApplicationElement_GetBaseElement_I; the reference obtained there passes to the
// caller, and the trace takes none of it.
VARNEK_API BaseElement *ApplicationElement_GetBaseElement(ApplicationElement *element) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("ApplicationElement_GetBaseElement", varnek::print_as<ApplicationElement_Print>, element);
    BaseElement *base = ApplicationElement_GetBaseElement_I(element);
    varnek::trace_return_object("ApplicationElement_GetBaseElement", varnek::print_as<BaseElement_Print>, base);
    return base;
}

}  // extern "C"
