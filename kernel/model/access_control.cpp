// Access-control lists: the record, its creation, copy, destruction and
// print, and its owner thread.
#include <cstdio>
#include <cstdlib>

#include "internal/kind.h"
#include "internal/kind_ops.h"
#include "internal/object_check.h"
#include "internal/owner_thread.h"
#include "ivrel_access_control.h"
#include "ivrel_growable_array.h"
#include "ivrel_error.h"
#include "ivrel_object.h"
#include "ivrel_string.h"
#include "ivrel_thread.h"
#include "ivrel_trace.h"

#include "platform/thread.h"

// Creates, copies, prints and releases access-control lists, each pairing a growable array of
// entries with an owner thread id and a sorted flag. The public functions check the object they
// are given, then pass creation, reference counting and destruction to the shared kind template,
// which takes its type-specific parts from the traits struct. Copying builds a fresh list through
// the normal creation path and appends the entries one at a time. A registered table exposes the
// owner thread through untyped pointers.
struct AccessControlList {
    ObjectHeader header;
    Arr *entries;  // AccessControlListEntry elements owned by the array
    ivrel::OwnerThread owner;
    uint8_t sorted;  // ascending without duplicates
};

namespace {

constexpr const char *kMissing = "AccessControlList";

struct AccessControlListKind {
    using Record = AccessControlList;
    using Operations = ivrel::Operations<ACL_Copy, ACL_Delete, ACL_Print, ACL_IncreaseRef>;
    static constexpr uint32_t type = OBJ_ACCESSCONTROLLIST;
    static constexpr const char *shortWord = "ACL";
    static constexpr const char *missing = kMissing;

    // Destroys only the entry array, the one separately allocated member handled here.
    static void teardown(AccessControlList *list) noexcept { ArrDestroy(list->entries); }
};
using AccessControlLists = ivrel::Kind<AccessControlListKind>;

AccessControlList *list_of(void *object) { return static_cast<AccessControlList *>(object); }

constexpr ivrel::KindOps kAccessControlListOps{
    .type = OBJ_ACCESSCONTROLLIST,
    .owner = [](void *list) noexcept { return ACL_GetUsedByThread(list_of(list)); },
    .set_owner = [](void *list, uint32_t threadId) noexcept { ACL_SetUsedByThread(list_of(list), threadId); },
};

// Adapter for ArrLoop: the element comes first, and the caller's context, here the destination
// array, second.
ivbool append_entry_copy(void *entry, void *array) { return ACL_CopyArrayElement(entry, array); }

}  // namespace

IVREL_REGISTER_KIND(kAccessControlListOps)

extern "C" IVREL_API AccessControlList *ACL_Create(void) noexcept
{
    AccessControlList *list = AccessControlLists::create();
    if (!list) {
        IVREL_REPORT(AO_NO_MEMORY, kMissing);
        return nullptr;
    }
    // An empty list is trivially ascending and free of duplicates, so it starts out as sorted.
    list->sorted = 1;
    list->entries = ArrCreate(sizeof(AccessControlListEntry));
    if (!list->entries) {
        IVREL_EVENT();
        // The list has not been attached yet, so it is destroyed directly instead of going through
        // release.
        AccessControlLists::destroy(list);
        return nullptr;
    }
    AttachObject(list);
    // The calling thread becomes owner only if none is recorded; an id that is already set is
    // kept.
    if (list->owner.get() == 0)
        list->owner.set(plat::thread_id());
    return list;
}

extern "C" IVREL_API AccessControlList *ACL_Copy(AccessControlList *list) noexcept
{
    IVREL_CHECK_OBJ(list, OBJ_ACCESSCONTROLLIST, kMissing, "ACL", nullptr);
    // Both exits below call DetachObject on the source, so any new early return must do so too.
    ivrel::attach_unless_owner(list, list->owner);
    AccessControlList *copy = ACL_Create();
    if (!copy) {
        IVREL_EVENT();
        DetachObject(list);
        return nullptr;
    }
    // The bounds are first and last index, so three entries give 0 and 2. The count test keeps an
    // empty array from producing a last index of -1.
    if (list->entries && list->entries->count > 0)
        ArrLoop(list->entries, append_entry_copy, copy->entries, 0, list->entries->count - 1);
    // Entries are appended in source order, so the source's flag holds for the copy as well.
    copy->sorted = list->sorted;
    DetachObject(list);
    return copy;
}

extern "C" IVREL_API ivbool ACL_Delete(AccessControlList *list) noexcept
{
    IVREL_CHECK_KIND(AccessControlLists, list, FALSE);
    return AccessControlLists::release(list);
}

extern "C" IVREL_API ivbool ACL_IncreaseRef(AccessControlList *list) noexcept
{
    IVREL_CHECK_KIND(AccessControlLists, list, FALSE);
    AccessControlLists::increase(list);
    return TRUE;
}

extern "C" IVREL_API ivbool ACL_Print(AccessControlList *list) noexcept
{
    // These branches only print a diagnostic; rejecting the object is left to the check that
    // follows.
    if (!list)
        IVREL_Debug("ACL_Print: No Object.\n", 0);
    else if (getObjType(list) != OBJ_ACCESSCONTROLLIST)
        IVREL_Debug("ACL_Print: Wrong Object Type.\n", 0);
    IVREL_CHECK_OBJ(list, OBJ_ACCESSCONTROLLIST, kMissing, "ACL", FALSE);
    if (!list->entries) {
        IVREL_Debug("No Value List.\n", 0);
        IVREL_REPORT(AO_NO_ARRAY, "AccessControlLIst");
        return FALSE;
    }
    // An empty list also yields FALSE, but unlike a missing array it reports no error.
    if (list->entries->count == 0) {
        IVREL_Debug("Empty Value List.\n", 0);
        return FALSE;
    }
    int32_t capacity = 0;
    char *text = strappend(nullptr, "Access control list\nKeycode\n", &capacity);
    // The loop stops once an append returns null, so the single test after it covers the heading
    // and every line.
    for (int32_t i = 0; i < list->entries->count && text; ++i) {
        // The longest 32-bit value, -2147483648, needs 11 characters, plus newline and terminator:
        // 13 of the 24 bytes.
        char line[24];
        std::snprintf(line, sizeof line, "%d\n",
                      static_cast<AccessControlListEntry *>(list->entries->items[i])->keycode);
        text = strappend(text, line, &capacity);
    }
    if (!text) {
        IVREL_REPORT(AO_NO_MEMORY, "ACL_Print");
        return FALSE;
    }
    IVREL_Debug("%s", 0, text);
    free(text);
    return TRUE;
}

extern "C" IVREL_API ivbool ACL_CopyArrayElement(void *entry, void *targetArray) noexcept
{
    if (!entry) {
        IVREL_REPORT(AO_WRONG_ARGUMENTS, "ACL_CopyArrayElement");
        return FALSE;
    }
    // The array receives the address of a local, so it must be appended in copy mode; a stored
    // pointer would dangle after return.
    AccessControlListEntry copy = *static_cast<AccessControlListEntry *>(entry);
    if (!ArrAppend(static_cast<Arr *>(targetArray), &copy, ARR_MODE_COPY)) {
        IVREL_REPORT(AO_ARRAY_ERROR, "ACL_CopyArrayElement");
        return FALSE;
    }
    return TRUE;
}

extern "C" IVREL_API uint32_t ACL_GetUsedByThread(AccessControlList *list) noexcept
{
    // The failure value 0 is also what creation treats as having no owner, so callers cannot tell
    // the two apart by the result.
    IVREL_CHECK_OBJ(list, OBJ_ACCESSCONTROLLIST, "Access Control List", "ACL", 0);
    return list->owner.get();
}

extern "C" IVREL_API ivbool ACL_SetUsedByThread(AccessControlList *list, uint32_t threadId) noexcept
{
    IVREL_CHECK_OBJ(list, OBJ_ACCESSCONTROLLIST, "Access Control List", "ACL", FALSE);
    // The id is stored as given, without comparing it to the calling thread or the previous owner.
    list->owner.set(threadId);
    return TRUE;
}
