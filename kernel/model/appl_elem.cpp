// Application elements: the record, its life cycle and the plain properties.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "internal/kind.h"
#include "internal/kind_ops.h"
#include "internal/name_lookup.h"
#include "internal/object_check.h"
#include "internal/owner_thread.h"
#include "ivrel_appl_elem.h"
#include "ivrel_error.h"
#include "ivrel_object.h"
#include "ivrel_string.h"
#include "ivrel_thread.h"
#include "ivrel_trace.h"

// The record holds what the routines of this file read and write; the
// element lists, the instance side and the security fields join it with the
// routines that fill them.
struct ApplElem {
    ObjectHeader header;
    int32_t id;
    char *name;                 // owned, may be absent
    struct BaseElem *baseElem;  // counted reference, may be absent
    ivrel::OwnerThread owner;
    int32_t level;           // -1 until computed
    int32_t envRefPosition;  // -999 until looked up
    uint32_t flags;
};

namespace {

constexpr uint32_t kMarked = 0x4;
constexpr uint32_t kNewFlags = 0x1008;  // selected, loadable
constexpr const char *kMissing = "Application element";

std::atomic<int32_t> g_serial{1};

// Base element number of the element for reports: 0 without a base element.
// Base elements come with the base model, which answers their number.
int32_t base_id(const ApplElem *) { return 0; }

struct ApplElemKind {
    using Record = ApplElem;
    using Operations = ivrel::Operations<nullptr, AE_Delete, AE_Print, AE_IncreaseRef>;
    static constexpr uint32_t type = OBJ_APPLELEM;
    static constexpr const char *shortWord = "AE";
    static constexpr const char *missing = kMissing;
    // No list of this record holds a reference back to the element yet: the
    // threshold is 0.

    static void trace_increase(ApplElem *element, int32_t count) noexcept
    {
        if (GetDebugLevel() >= 16)
            IVREL_Debug("AE_IncreaseRef application element %s (%p) refCnt %ld\n", 0,
                        element->name ? element->name : "", static_cast<void *>(element), static_cast<long>(count));
    }

    static void trace_release(ApplElem *element, int32_t count, int32_t, bool last) noexcept
    {
        if (last && GetDebugLevel() >= 15)
            IVREL_Debug("AE_Delete deleting application element %s (%p) refCnt %ld\n", 0,
                        element->name ? element->name : "", static_cast<void *>(element), static_cast<long>(count));
    }

    static void teardown(ApplElem *element) noexcept
    {
        releaseRef(element->baseElem);
        free(element->name);
    }
};
using ApplElems = ivrel::Kind<ApplElemKind>;

ApplElem *element_of(void *object) { return static_cast<ApplElem *>(object); }

// The element's level and its references join this record with the element
// tree and the references.
constexpr ivrel::KindOps kApplElemOps{
    .type = OBJ_APPLELEM,
    .owner = [](void *element) noexcept { return AE_GetUsedByThread(element_of(element)); },
    .set_owner = [](void *element, uint32_t threadId) noexcept { AE_SetUsedByThread(element_of(element), threadId); },
    .name = [](void *element) noexcept -> const char * { return AE_GetName(element_of(element), TRUE); },
    .compare_name = [](void *element, const char *key,
                       int32_t mode) noexcept { return AE_CompareName(element_of(element), key, mode); },
};

// Searches of element lists by name through AE_CompareName use the lists'
// name index; an element's name is set when it is made and never changes.
const ivrel::NameCompareRegistration kApplElemNames{
    {reinterpret_cast<ArrKeyCompareFunc>(reinterpret_cast<void (*)()>(&AE_CompareName)), OBJ_APPLELEM,
     [](void *element) -> const char * { return element_of(element)->name; }}};

}  // namespace

IVREL_REGISTER_KIND(kApplElemOps)

extern "C" IVREL_API ApplElem *AE_Create(const char *name, struct BaseElem *baseElem) noexcept
{
    ApplElem *element = ApplElems::create();
    if (!element) {
        IVREL_REPORT(AO_NO_MEMORY, "AE_Create");
        return nullptr;
    }
    element->id = g_serial.fetch_add(1);
    element->flags = kNewFlags;
    if (name && !(element->name = strclone(name))) {
        ApplElems::destroy(element);
        return nullptr;
    }
    element->baseElem = baseElem;
    increaseRef(baseElem);
    element->level = -1;
    element->envRefPosition = -999;
    AttachObject(element);
    return element;
}

extern "C" IVREL_API ivbool AE_IncreaseRef(ApplElem *element) noexcept
{
    IVREL_CHECK_KIND(ApplElems, element, FALSE);
    ApplElems::increase(element);
    return TRUE;
}

extern "C" IVREL_API ivbool AE_Delete(ApplElem *element) noexcept
{
    IVREL_CHECK_KIND(ApplElems, element, FALSE);
    return ApplElems::release(element);
}

extern "C" IVREL_API ivbool AE_Print(ApplElem *element) noexcept
{
    if (!ivrel::check_object(element, OBJ_APPLELEM, kMissing, "Expected: AE, input: %d", __FILE__, __LINE__)) {
        IVREL_Debug(element ? "AE_Print: Wrong Object Type.\n" : "AE_Print: No Object.\n", 0);
        return FALSE;
    }
    char *text = nullptr;
    int32_t capacity = 0;
    char piece[64];
    snprintf(piece, sizeof piece, "APPLELEM %d ", static_cast<int>(element->id));
    text = strappend(text, piece, &capacity);
    if (text && element->name) {
        text = strappend(text, " ", &capacity);
        if (text)
            text = strappend(text, element->name, &capacity);
        if (text)
            text = strappend(text, "\n", &capacity);
    }
    snprintf(piece, sizeof piece, " (level=%d,marked=%d)\n", static_cast<int>(element->level),
             (element->flags & kMarked) ? 1 : 0);
    if (text)
        text = strappend(text, piece, &capacity);
    if (!text) {
        IVREL_REPORT(AO_NO_MEMORY, "AE_Print");
        return FALSE;
    }
    IVREL_Debug("%s", 0, text);
    free(text);
    return TRUE;
}

extern "C" IVREL_API char *AE_GetName(ApplElem *element, ivbool share) noexcept
{
    IVREL_CHECK_OBJ(element, OBJ_APPLELEM, kMissing, "AE", nullptr);
    char *name = element->name && !share ? strclone(element->name) : element->name;
    if (!name)
        IVREL_EVENT();
    return name;
}

extern "C" IVREL_API int32_t AE_CompareName(ApplElem *element, const char *key, int32_t mode) noexcept
{
    IVREL_CHECK_OBJ_FMT(element, OBJ_APPLELEM, kMissing, "Expected: AE, input: %d", STRCMP_NO_COMPARISON);
    if (!element->name) {
        if (!key || strcmp(key, "*") == 0)
            return 0;
        char text[64];
        snprintf(text, sizeof text, "Application element of type %d", static_cast<int>(base_id(element)));
        IVREL_REPORT(AO_NO_NAME, text);
        return STRCMP_NO_COMPARISON;
    }
    return StringCompare(element->name, key, mode);
}

extern "C" IVREL_API int32_t AE_GetId(ApplElem *element) noexcept
{
    IVREL_CHECK_OBJ(element, OBJ_APPLELEM, kMissing, "AE", 0);
    return element->id;
}

extern "C" IVREL_API uint32_t AE_GetUsedByThread(ApplElem *element) noexcept
{
    IVREL_CHECK_OBJ(element, OBJ_APPLELEM, kMissing, "AE", 0);
    return element->owner.get();
}

extern "C" IVREL_API ivbool AE_SetUsedByThread(ApplElem *element, uint32_t threadId) noexcept
{
    IVREL_CHECK_OBJ(element, OBJ_APPLELEM, kMissing, "AE", FALSE);
    element->owner.set(threadId);
    return TRUE;
}
