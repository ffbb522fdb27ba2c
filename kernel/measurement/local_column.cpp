// Local columns: the record, its creation and destruction, its name and its
// owner thread.
#include <cstdlib>

#include "internal/kind.h"
#include "internal/kind_ops.h"
#include "internal/object_check.h"
#include "internal/owner_thread.h"
#include "ivrel_collection.h"
#include "ivrel_datatypes.h"
#include "ivrel_error.h"
#include "ivrel_identifier.h"
#include "ivrel_inst_elem.h"
#include "ivrel_local_column.h"
#include "ivrel_object.h"
#include "ivrel_sequence.h"
#include "ivrel_stream.h"
#include "ivrel_string.h"
#include "ivrel_thread.h"
#include "ivrel_trace.h"

#include "internal/columns.h"


namespace {

constexpr uint32_t kLoaded = 0x01;
constexpr uint16_t kGlobalFlagUnknown = 0xFFFE;
constexpr const char *kMissing = "LocalColumn";

struct LocalColumnKind {
    using Record = LocalColumn;
    using Operations = ivrel::Operations<nullptr, LC_Delete, nullptr, LC_IncreaseRef>;
    static constexpr uint32_t type = OBJ_LOCALCOLUMN;
    static constexpr const char *shortWord = "LC";
    static constexpr const char *missing = kMissing;
    static constexpr bool deferred = true;

    // The measurement quantity holds a reference back to its column.
    static int32_t internal_references(LocalColumn *column) noexcept { return column->measurementQuantity ? 1 : 0; }

    static void trace_release(LocalColumn *column, int32_t count, int32_t internal, bool) noexcept
    {
        if (GetDebugLevel() > 13) {
            IVREL_Debug("LC_Delete, lcObj (%p) refCount %d, internal %d.\n", 0, static_cast<void *>(column), count,
                        internal);
            IVREL_Debug_Flush();
        }
    }

    static void trace_increase(LocalColumn *column, int32_t count) noexcept
    {
        if (GetDebugLevel() >= 16)
            IVREL_Debug("LC_IncreaseRef, lcObj (%p) refCount %d.\n", 0, static_cast<void *>(column), count);
    }

    static void prepare(LocalColumn *column) noexcept
    {
        if (GetDebugLevel() > 12)
            IVREL_Debug("LC_Delete, deleting lcObj (%p).\n", 0, static_cast<void *>(column));
    }

    static void teardown(LocalColumn *column) noexcept
    {
        free(column->idText);
        releaseRef(column->service);
        releaseRef(column->views);
        free(column->name);
        free(column->subMatName);
        releaseRef(column->expandedValues);
        releaseRef(column->unitValues);
        releaseRef(column->parameters);
        free(column->printBuffer);
        ShortStreamDelete(column->flags);
        releaseRef(column->rawValues);
        releaseRefThread(column->measurementQuantity);
        releaseRefThread(column->ownInstance);
        releaseRefThread(column->subMat);
        releaseRef(column->cards);
    }
};
using LocalColumns = ivrel::Kind<LocalColumnKind>;

LocalColumn *column_of(void *object) { return static_cast<LocalColumn *>(object); }

constexpr ivrel::KindOps kLocalColumnOps{
    .type = OBJ_LOCALCOLUMN,
    .owner = [](void *column) noexcept { return LC_GetUsedByThread(column_of(column)); },
    .set_owner = [](void *column, uint32_t threadId) noexcept { LC_SetUsedByThread(column_of(column), threadId); },
    .name = [](void *column) noexcept -> const char * { return LC_GetName(column_of(column), TRUE); },
};

}  // namespace

IVREL_REGISTER_KIND(kLocalColumnOps)

extern "C" IVREL_API LocalColumn *LC_Create(const char *name, int32_t dataType, int32_t count,
                                            const void *values) noexcept
{
    LocalColumn *column = LocalColumns::create();
    if (!column) {
        IVREL_REPORT(AO_NO_MEMORY, kMissing);
        IVREL_EVENT();
        return nullptr;
    }
    column->sequenceRepresentation = -1;
    column->dataType = dataType;
    column->globalFlag = kGlobalFlagUnknown;
    if (name && !(column->name = strclone(name))) {
        IVREL_EVENT();
        LocalColumns::destroy(column);
        return nullptr;
    }
    column->rawValues = SEQ_Create(dataType, count, values, nullptr, 10);
    if (values)
        column->state |= kLoaded;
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
    IVREL_CHECK_KIND(LocalColumns, column, FALSE);
    return LocalColumns::release(column);
}

extern "C" IVREL_API ivbool LC_IncreaseRef(LocalColumn *column) noexcept
{
    IVREL_CHECK_OBJ(column, OBJ_LOCALCOLUMN, "Local column", "LC", FALSE);
    LocalColumns::increase(column);
    return TRUE;
}

extern "C" IVREL_API char *LC_GetName(LocalColumn *column, ivbool share) noexcept
{
    IVREL_CHECK_OBJ(column, OBJ_LOCALCOLUMN, kMissing, "LC", nullptr);
    if (!column->name) {
        IVREL_REPORT(AO_NO_NAME, "Local column");
        return nullptr;
    }
    if (share)
        return column->name;
    char *copy = strclone(column->name);
    if (!copy)
        IVREL_EVENT();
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

// ---- instances of the column --------------------------------------------------------------

namespace {

constexpr uint32_t kLinked = 0x04;

// The column lets go of the instance in the slot: the instance drops the
// column from its back-references and the column gives back its reference.
void drop_instance(LocalColumn *column, void *&slot) noexcept
{
    if (void *old = slot) {
        slot = nullptr;
        IE_RemoveReference(static_cast<InstElem *>(old), column);
        releaseRef(old);
    }
}

// The instance in the slot with a reference, the column registered among
// its back-references; the result of that registration.
ivbool hold_instance(LocalColumn *column, void *&slot, InstElem *instance) noexcept
{
    increaseRef(instance);
    slot = instance;
    return IE_AddReference(instance, column);
}

}  // namespace

extern "C" IVREL_API ivbool LC_SetVirtualInstElem(LocalColumn *column, InstElem *instance) noexcept
{
    IVREL_CHECK_KIND(LocalColumns, column, FALSE);
    if (instance)
        IVREL_CHECK_OBJ(instance, OBJ_INSTELEM, "Instance element", "IE", FALSE);
    AttachObject(column);
    if (column->ownInstance == instance)
        return TRUE;
    drop_instance(column, column->ownInstance);
    return instance ? hold_instance(column, column->ownInstance, instance) : TRUE;
}

extern "C" IVREL_API ivbool LC_SetMeasurementQty(LocalColumn *column, InstElem *instance) noexcept
{
    IVREL_CHECK_KIND(LocalColumns, column, FALSE);
    if (instance)
        IVREL_CHECK_OBJ(instance, OBJ_INSTELEM, "Instance element", "IE", FALSE);
    AttachObject(column);
    if (column->measurementQuantity == instance)
        return TRUE;
    drop_instance(column, column->measurementQuantity);
    if (!instance) {
        column->state &= ~kLinked;
        return TRUE;
    }
    hold_instance(column, column->measurementQuantity, instance);
    column->measurementQuantityId = IE_GetId(instance);
    column->state |= kLinked;
    return TRUE;
}
