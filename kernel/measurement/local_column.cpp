// Local columns: the record, its creation and destruction, its name and its
// owner thread.
#include <cstdlib>
#include <new>

#include "internal/object_check.h"
#include "internal/owner_thread.h"
#include "internal/thread_internal.h"
#include "ivrel_collection.h"
#include "ivrel_datatypes.h"
#include "ivrel_error.h"
#include "ivrel_identifier.h"
#include "ivrel_local_column.h"
#include "ivrel_lock.h"
#include "ivrel_object.h"
#include "ivrel_sequence.h"
#include "ivrel_stream.h"
#include "ivrel_string.h"
#include "ivrel_thread.h"
#include "ivrel_trace.h"

#include "internal/columns.h"

struct LocalColumn {
    ObjectHeader header;
    char *name;                    // owned; none = nameless
    int32_t dataType;              // 0 = the raw sequence's type
    Sequence *rawValues;           // the raw values, owned
    ShortStream *flags;            // per-point flags, owned; none = the global flag applies
    struct SubMat *subMat;         // counted reference
    Collection *views;             // "usedInViews", owned
    void *measurementQuantity;     // InstElem, counted reference and back-reference
    void *ownInstance;             // InstElem, counted reference and back-reference
    T_LONGLONG id;
    T_LONGLONG quantityId;
    T_LONGLONG unitId;
    int32_t firstPoint;
    int32_t numberOfPoints;        // 0 = all points
    int32_t independent;
    int32_t implicit;
    int32_t sequenceRepresentation;  // -1 = not yet determined
    int32_t timestamp;             // 0 = not registered as loaded
    int32_t requiredMemory;        // cache; 0 = not computed
    int32_t usedMemory;            // cache; 0 = not computed
    Collection *cards;             // "cardObj" of Variables, owned
    void *expandedValues;          // Sequence, owned
    void *parameters;              // Sequence of generation parameters, owned
    char *printBuffer;             // owned
    void *service;                 // counted reference
    T_LONGLONG measurementQuantityId;
    char *subMatName;              // owned
    char *idText;                  // owned cache of the id as text
    ivrel::OwnerThread owner;
    uint16_t globalFlag;           // 0xFFFE unknown, 0xFFFF mixed, 15 none
    uint32_t state;                // LC_STATE_*
};

namespace {

constexpr uint32_t kLoaded = 0x01;
constexpr uint32_t kDeleting = 0x08;
constexpr uint16_t kGlobalFlagUnknown = 0xFFFE;
constexpr const char *kMissing = "LocalColumn";

void destroy(LocalColumn *column)
{
    free(column->idText);
    releaseRef(column->service);
    releaseRef(column->views);
    free(column->name);
    free(column->subMatName);
    releaseRef(column->expandedValues);
    releaseRef(column->parameters);
    free(column->printBuffer);
    ShortStreamDelete(column->flags);
    releaseRef(column->rawValues);
    releaseRefThread(column->measurementQuantity);
    releaseRefThread(column->ownInstance);
    releaseRefThread(column->subMat);
    releaseRef(column->cards);
    column->~LocalColumn();
    free(column);
}

}  // namespace

extern "C" IVREL_API LocalColumn *LC_Create(const char *name, int32_t dataType, int32_t count, const void *values) noexcept
{
    void *block = calloc(1, sizeof(LocalColumn));
    if (!block) {
        IVREL_REPORT(AO_NO_MEMORY, kMissing);
        IVREL_EVENT();
        return nullptr;
    }
    auto *column = new (block) LocalColumn{};
    column->header = ivrel::object_header<nullptr, LC_Delete, nullptr, LC_IncreaseRef>(OBJ_LOCALCOLUMN);
    column->sequenceRepresentation = -1;
    column->dataType = dataType;
    column->globalFlag = kGlobalFlagUnknown;
    if (name && !(column->name = strclone(name))) {
        IVREL_EVENT();
        destroy(column);
        return nullptr;
    }
    column->rawValues = SEQ_Create(dataType, count, values, nullptr, 10);
    if (values) column->state |= kLoaded;
    if (GetDebugLevel() > 12)
        IVREL_Debug("LC_Create, lcObj (%p) name %s count %d datatype %s.\n", 0, static_cast<void *>(column),
                    name ? name : "(null)", count, DataTypeToName(dataType));
    AttachObject(column);
    if (!column->rawValues) {
        IVREL_EVENT();
        DetachObject(column);  // the thread's reference goes first
        LC_Delete(column);
        return nullptr;
    }
    return column;
}

extern "C" IVREL_API ivbool LC_Delete(LocalColumn *column) noexcept
{
    IVREL_CHECK_OBJ(column, OBJ_LOCALCOLUMN, kMissing, "LC", FALSE);
    if (column->state & kDeleting) return TRUE;
    CriticalSectionEnter(RefCountLock);
    column->header.refCount--;
    const int32_t internal = column->measurementQuantity ? 1 : 0;
    if (GetDebugLevel() > 13) {
        IVREL_Debug("LC_Delete, lcObj (%p) refCount %d, internal %d.\n", 0, static_cast<void *>(column),
                    column->header.refCount, internal);
        IVREL_Debug_Flush();
    }
    if (column->header.refCount > internal) {
        CriticalSectionLeave(RefCountLock);
        return TRUE;
    }
    ivrel::finish_last_release(
        column, column->header.refCount, [column] { column->state |= kDeleting; },
        "LC_Delete, deleting lcObj (%p).\n", [column] { destroy(column); });
    return TRUE;
}

extern "C" IVREL_API ivbool LC_IncreaseRef(LocalColumn *column) noexcept
{
    IVREL_CHECK_OBJ(column, OBJ_LOCALCOLUMN, "Local column", "LC", FALSE);
    ivrel::add_reference(column->header.refCount);
    if (GetDebugLevel() >= 16)
        IVREL_Debug("LC_IncreaseRef, lcObj (%p) refCount %d.\n", 0, static_cast<void *>(column),
                    column->header.refCount);
    return TRUE;
}

extern "C" IVREL_API char *LC_GetName(LocalColumn *column, ivbool share) noexcept
{
    IVREL_CHECK_OBJ(column, OBJ_LOCALCOLUMN, kMissing, "LC", nullptr);
    if (!column->name) {
        IVREL_REPORT(AO_NO_NAME, "Local column");
        return nullptr;
    }
    if (share) return column->name;
    char *copy = strclone(column->name);
    if (!copy) IVREL_EVENT();
    return copy;
}

extern "C" IVREL_API uint32_t LC_GetUsedByThread(LocalColumn *column) noexcept
{
    IVREL_CHECK_OBJ(column, OBJ_LOCALCOLUMN, "Local column", "LC", 0);
    return column->owner.get();
}

extern "C" IVREL_API ivbool LC_SetUsedByThread(LocalColumn *column, uint32_t threadId) noexcept
{
    IVREL_CHECK_OBJ(column, OBJ_LOCALCOLUMN, "Local column", "LC", FALSE);
    column->owner.set(threadId);
    return TRUE;
}

namespace ivrel {

bool lc_leave_submat(LocalColumn *column) noexcept
{
    IVREL_CHECK_OBJ(column, OBJ_LOCALCOLUMN, "Local column", "LC", false);
    ivrel::attach_unless_owner(column, column->owner);
    void *old = column->subMat;
    column->subMat = nullptr;
    // The submatrix may be the one being destroyed: released directly.
    releaseRef(old);
    return true;
}

}  // namespace ivrel
