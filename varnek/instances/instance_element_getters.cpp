// InstanceElement: its getters (element, ASAM path, base element, id, name),
// the session-id mark, the comparisons and the re-bind that keeps the object
// and its element's kernel pool on one kernel instance.
#include <cstdlib>
#include <cstring>

#include "internal/application_element.h"
#include "internal/instance_element.h"
#include "internal/session.h"
#include "internal/structure.h"
#include "ivrel_appl_elem.h"
#include "ivrel_asam_path.h"
#include "ivrel_error.h"
#include "ivrel_identifier.h"
#include "ivrel_inst_elem.h"
#include "ivrel_instance_pool.h"
#include "ivrel_thread.h"

namespace {

using varnek::InstanceElements;
using varnek::traced;

// The argument check of the two comparisons, with their own texts.
bool comparable(const void *object) noexcept
{
    // Looks only at the object's type mark, so neither comparison casts a pointer before this has
    // passed. A null is reported as AO_NO_OBJECT, an object of another kind as AO_WRONG_OBJECT
    // with its type number in the text.
    if (!object) {
        VARNEK_REPORT(AO_NO_OBJECT, "Instance element");
        return false;
    }
    const uint32_t type = static_cast<const ObjectHeader *>(object)->ObjType;
    if (type != OBJ_API_INSTANCEELEMENT) {
        char text[64];
        std::snprintf(text, sizeof text, "Expected: InstanceElement, input: %d", static_cast<int>(type));
        VARNEK_REPORT(AO_WRONG_OBJECT, text);
        return false;
    }
    return true;
}

// Splits the value into its two 32-bit halves in malloc'ed memory that the receiver must free. The
// cast to unsigned makes the shift fill with zeros and keeps a negative value's bit pattern: 5
// gives low 5 and high 0, while -1 sets all bits in both halves.
T_LONGLONG *new_id(int64_t value) noexcept
{
    auto *result = static_cast<T_LONGLONG *>(std::malloc(sizeof(T_LONGLONG)));
    if (!result) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return nullptr;
    }
    result->low = static_cast<uint32_t>(static_cast<uint64_t>(value));
    result->high = static_cast<uint32_t>(static_cast<uint64_t>(value) >> 32);
    return result;
}

}  // namespace

extern "C" {

// The element comes with a reference for the caller, to be given back with
// ApplicationElement_Delete.
VARNEK_API ApplicationElement *InstanceElement_GetApplicationElement(InstanceElement *instance) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("InstanceElement_GetApplicationElement", varnek::print_as<InstanceElement_Print>, instance);
    ApplicationElement *element = InstanceElement_GetApplicationElement_I(instance);
    varnek::trace_return_object("InstanceElement_GetApplicationElement", varnek::print_as<ApplicationElement_Print>,
                                element);
    return element;
}

VARNEK_API char *InstanceElement_GetAsamPath(InstanceElement *instance) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("InstanceElement_GetAsamPath", varnek::print_as<InstanceElement_Print>, instance);
    VARNEK_CHECK(InstanceElements, instance, nullptr);
    // An object without a kernel instance takes the same way out as a kernel call that finds no
    // path: an event and null.
    char *path = instance->instance ? IE_GetAsamPath(instance->instance) : nullptr;
    if (!path)
        VARNEK_EVENT();
    varnek::trace_return_text("InstanceElement_GetAsamPath", path);
    return path;
}

VARNEK_API int32_t InstanceElement_GetBeId(InstanceElement *instance) noexcept
{
    VARNEK_CHECK_UNFRAMED(InstanceElements, instance, -1);
    // -1 stands for "not known yet". The kernel is asked while the field holds it and the answer
    // is kept in the object, so later calls return the stored number. Without a kernel instance
    // the result stays -1, the same value a refused argument gives.
    if (instance->baseId == -1 && instance->instance)
        instance->baseId = IE_GetBeId(instance->instance);
    return instance->baseId;
}

VARNEK_API T_LONGLONG *InstanceElement_GetId(InstanceElement *instance) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("InstanceElement_GetId", varnek::print_as<InstanceElement_Print>, instance);
    VARNEK_CHECK(InstanceElements, instance, nullptr);
    T_LONGLONG *id = InstanceElement_GetId_I(instance);
    if (!id)
        VARNEK_EVENT();
    if (traced(4)) {
        // LongLongToString hands over an allocated text, which is freed after the output; the id
        // itself goes to the caller and stays untouched.
        char *text = id ? LongLongToString(id->low, id->high) : nullptr;
        IVREL_Debug("Return InstanceElement_GetId(): %s\n", 0, text ? text : "null");
        std::free(text);
    }
    return id;
}

VARNEK_API char *InstanceElement_GetName(InstanceElement *instance) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("InstanceElement_GetName", varnek::print_as<InstanceElement_Print>, instance);
    VARNEK_CHECK(InstanceElements, instance, nullptr);
    // The reference from IE_GetApplElem and the attachment to this thread last until the name has
    // been read and copied. Both are undone at the end of the method, so a new early return in
    // between would leak them.
    ApplElem *element = instance->instance ? IE_GetApplElem(instance->instance) : nullptr;
    if (element)
        AttachObject(element);
    const char *name = instance->instance ? IE_GetName(instance->instance) : nullptr;
    char *result = nullptr;
    // The caller gets a copy of its own in each case, never the kernel's text. A missing name with
    // AO_UNKNOWN_ERROR as the last error counts as an empty name and gives an allocated empty
    // string; with another error the result is null. No kernel call may come between IE_GetName
    // and this test, as it could change the last error.
    if (name) {
        if (!(result = strdup(name)))
            VARNEK_REPORT(AO_NO_MEMORY, nullptr);
    } else if (ERR_GetLast() == AO_UNKNOWN_ERROR) {
        if (!(result = strdup("")))
            VARNEK_REPORT(AO_NO_MEMORY, nullptr);
    } else {
        VARNEK_EVENT();
        if (traced(5))
            IVREL_Debug("No name of instance %ld of application element %s\n", 0,
                        static_cast<long>(varnek::instance_id(instance)),
                        instance->elementName ? instance->elementName : "NULL");
    }
    if (element) {
        AE_Detach(element);
        releaseRef(element);
    }
    varnek::trace_return_text("InstanceElement_GetName", result);
    return result;
}

VARNEK_API int32_t InstanceElement_MarkSessionId(InstanceElement *instance) noexcept
{
    VARNEK_CHECK_UNFRAMED(InstanceElements, instance, 0);
    AoSession *session = varnek::instance_session(instance);
    if (!session)
        return 0;
    // The id is read before the session reference taken by instance_session is given back.
    const int32_t id = AoSession_GetSessionId(session);
    AoSession_Delete(session);
    // An id of 0 leaves the thread's present mark as it is. The caller sees the same 0 as for an
    // instance without session.
    if (id)
        ThreadSetSessionId(id);
    return id;
}

// Returns -999 for an argument that is no instance element, which keeps the failure apart from the
// fallback's -1, 0 and 1.
VARNEK_API int32_t InstanceElement_IdCompare(void *first, void *second) noexcept
{
    if (!comparable(first) || !comparable(second))
        return -999;
    auto *a = static_cast<InstanceElement *>(first);
    auto *b = static_cast<InstanceElement *>(second);
    const uint64_t idA = varnek::instance_id(a);
    const uint64_t idB = varnek::instance_id(b);
    // The whole ids decide, the second against the first; the kernel's
    // order also places instances without id.
    if (a->instance && b->instance)
        return IE_CompareId(b->instance, a->instance);
    // Used when at least one side has no kernel instance. The larger id comes first: 5 against 3
    // gives -1, 3 against 5 gives 1.
    return idB < idA ? -1 : (idB > idA ? 1 : 0);
}

// The result is an allocated number, second minus first, which the caller frees. Null means that
// no difference could be formed, so equal instances give a number object holding 0 and not null.
VARNEK_API T_LONGLONG *InstanceElement_Compare(InstanceElement *first, InstanceElement *second) noexcept
{
    varnek::ApiCall call;
    if (traced(5)) {
        IVREL_Debug("ieObj1=\n", 0);
        varnek::print_object(first);
        IVREL_Debug("ieObj2=\n", 0);
        varnek::print_object(second);
    }
    T_LONGLONG *result = nullptr;
    if (comparable(first) && comparable(second)) {
        ApplElem *elementA = first->element ? first->element->element : nullptr;
        ApplElem *elementB = second->element ? second->element->element : nullptr;
        if (!elementA || !elementB) {
            VARNEK_EVENT();
        } else {
            // The application elements decide first: element ids 4 and 9 give 5, whatever the
            // instance ids are. Only instances of the same element go on to their own ids.
            int64_t difference = static_cast<int64_t>(AE_GetId(elementB)) - static_cast<int64_t>(AE_GetId(elementA));
            bool known = true;
            if (difference == 0) {
                const uint64_t idA = varnek::instance_id(first);
                const uint64_t idB = varnek::instance_id(second);
                // 0 means that the instance has no id yet. A difference against it would look like
                // a real one, so none is returned.
                if (!idA || !idB) {
                    VARNEK_EVENT();
                    known = false;
                } else {
                    // The unsigned subtraction may wrap, and reading it as signed restores the
                    // sign: ids 12 and 10 give -2.
                    difference = static_cast<int64_t>(idB - idA);
                }
            }
            if (known)
                result = new_id(difference);
        }
    }
    if (traced(4)) {
        if (result)
            IVREL_Debug("Return InstanceElement_Compare(): %ld\n", 0, static_cast<long>(result->low));
        else
            IVREL_Debug("Return InstanceElement_Compare(): null\n", 0);
    }
    return result;
}

// Settles which kernel instance counts when the object and the element's pool hold different ones
// for the same id. Having nothing to bind (no kernel instance, no id, no element) is a success;
// FALSE comes only from the argument check.
VARNEK_API ivbool InstanceElement_Rebind(InstanceElement *instance) noexcept
{
    VARNEK_CHECK_UNFRAMED(InstanceElements, instance, FALSE);
    InstElem *own = instance->instance;
    if (!own)
        return TRUE;
    const uint64_t whole = varnek::instance_id(instance);
    if (!whole)
        return TRUE;
    ApplElem *element = IE_GetApplElem(own);
    if (!element && instance->element && instance->element->element) {
        element = instance->element->element;
        // IE_GetApplElem returns a reference, but this element is borrowed from the object. Taking
        // one here lets the single releaseRef at the end fit both ways.
        increaseRef(element);
    }
    if (!element)
        return TRUE;
    // A hit comes with a reference, which is given back at the end whichever branch was taken.
    InstElem *pooled = AE_GetAvailableInstElemById(element, instance->id);
    if (!pooled) {
        AE_AddInstElem(element, own, TRUE);
    } else if (pooled != own) {
        // A pooled instance that waits for its deletion gives way to the object's own. The new one
        // is added only after the old one was removed, so the two do not stand in the pool under
        // one id.
        if (IE_IsWaitingForDelete(pooled)) {
            if (AE_RemoveInstElem(element, pooled))
                AE_AddInstElem(element, own, TRUE);
        } else if (IE_IsStored(own)) {
            // Unchanged: the object takes the instance the pool holds now.
            increaseRef(pooled);
            // The object needs a reference of its own to the pooled instance, since the one from
            // the lookup is given back below. The former instance is released only after the
            // pointer has moved, so the object does not point to a released one.
            instance->instance = pooled;
            releaseRefThread(own);
        } else if (AE_RemoveInstElem(element, pooled)) {
            // Unsaved changes: the object's instance replaces the pooled one.
            AE_AddInstElem(element, own, TRUE);
        }
    }
    // Balances the lookup. If the object took over the pooled instance, the reference added in
    // that branch keeps it alive.
    if (pooled)
        releaseRef(pooled);
    releaseRef(element);
    return TRUE;
}

}  // extern "C"
