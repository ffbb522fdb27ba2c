// Submatrices: the record, its creation and destruction.
#include <cstdio>
#include <cstdlib>

#include "internal/kind.h"
#include "internal/object_check.h"
#include "internal/report.h"
#include "ivrel_string.h"
#include "ivrel_collection.h"
#include "ivrel_datatypes.h"
#include "ivrel_error.h"
#include "ivrel_generic.h"
#include "ivrel_identifier.h"
#include "ivrel_inst_elem.h"
#include "ivrel_local_column.h"
#include "ivrel_object.h"
#include "ivrel_submatrix.h"
#include "ivrel_thread.h"
#include "ivrel_trace.h"

#include "internal/columns.h"

struct SubMat {
    ObjectHeader header;
    T_LONGLONG id;
    T_LONGLONG uniqueId;  // id of the own AoSubmatrix instance
    Generic *name;        // DT_STRING; none = no name
    Collection *cards;    // "smCardObj" of Variables, owned
    Collection *views;    // "usedInViews", owned
    int32_t firstPoint;
    int32_t numberOfPoints;     // 0 = take the maximum
    int32_t maxNumberOfPoints;  // 0 = not yet determined
    Collection *columns;        // "smValueObj", owned
    void *measurement;          // InstElem, counted reference
    void *ownInstance;          // InstElem, counted reference and back-reference
    T_LONGLONG measurementId;
    uint32_t state;
    // The thread that is determining the maximum number of points, 0 when
    // none is: the columns' counts it asks meanwhile must not ask the
    // submatrix again.
    ivrel::OwnerThread measuring;
};

namespace {

constexpr uint32_t kSelected = 0x20;
constexpr const char *kMissing = "SubMat";

// Every column leaves the submatrix; the collection goes through the
// deferred release.
void drop_columns(SubMat *submatrix)
{
    Collection *columns = submatrix->columns;
    submatrix->columns = nullptr;
    if (!columns)
        return;
    if (ObjectList *members = COL_GetObjectList(columns, 0, 0)) {
        for (int32_t i = 0; i < members->count; ++i) {
            auto *column = static_cast<LocalColumn *>(members->objects[i]);
            ivrel::lc_leave_submat(column);
            DetachObject(column);
        }
        ObjectListDelete(members);
    }
    DetachObject(columns);
    releaseRefThread(columns);
}

struct SubMatKind {
    using Record = SubMat;
    using Operations = ivrel::Operations<nullptr, SM_Delete, nullptr, SM_IncreaseRef>;
    static constexpr uint32_t type = OBJ_SUBMAT;
    static constexpr const char *shortWord = "SM";
    static constexpr const char *missing = kMissing;
    static constexpr bool deferred = true;

    // Each column of the submatrix holds a reference back to it.
    static int32_t internal_references(SubMat *submatrix) noexcept { return COL_GetCount(submatrix->columns); }

    static void trace_release(SubMat *submatrix, int32_t count, int32_t internal, bool) noexcept
    {
        if (GetDebugLevel() > 15)
            IVREL_Debug("SM_Delete, smObj (%p) refCount %d, internal %d.\n", 0, static_cast<void *>(submatrix), count,
                        internal);
    }

    static void prepare(SubMat *submatrix) noexcept
    {
        if (GetDebugLevel() > 12)
            IVREL_Debug("SM_Delete, smObj (%p) deleting.\n", 0, static_cast<void *>(submatrix));
    }

    static void teardown(SubMat *submatrix) noexcept
    {
        releaseRef(submatrix->name);
        drop_columns(submatrix);
        releaseRefThread(submatrix->ownInstance);
        releaseRefThread(submatrix->views);
        releaseRefThread(submatrix->measurement);
        releaseRef(submatrix->cards);
    }
};
using SubMats = ivrel::Kind<SubMatKind>;

}  // namespace

extern "C" IVREL_API SubMat *SM_Create(uint32_t idLow, uint32_t idHigh, const char *name) noexcept
{
    SubMat *submatrix = SubMats::create();
    if (!submatrix) {
        IVREL_REPORT(AO_NO_MEMORY, kMissing);
        return nullptr;
    }
    submatrix->id = T_LONGLONG{idLow, idHigh};
    submatrix->state = kSelected;
    if (name)
        submatrix->name = GEN_Create(DT_STRING, name, "%s = \n");
    submatrix->columns = COL_Create("smValueObj");
    if ((name && !submatrix->name) || !submatrix->columns) {
        IVREL_EVENT();
        SM_Delete(submatrix);
        return nullptr;
    }
    DetachObject(submatrix->columns);
    return submatrix;
}

extern "C" IVREL_API ivbool SM_Delete(SubMat *submatrix) noexcept
{
    IVREL_CHECK_KIND(SubMats, submatrix, FALSE);
    return SubMats::release(submatrix);
}

extern "C" IVREL_API ivbool SM_IncreaseRef(SubMat *submatrix) noexcept
{
    IVREL_CHECK_KIND(SubMats, submatrix, FALSE);
    SubMats::increase(submatrix);
    return TRUE;
}

extern "C" IVREL_API T_LONGLONG SM_GetId(SubMat *submatrix) noexcept
{
    IVREL_CHECK_KIND(SubMats, submatrix, (T_LONGLONG{0, 0}));
    return submatrix->id;
}

extern "C" IVREL_API T_LONGLONG SM_GetUniqueId(SubMat *submatrix) noexcept
{
    IVREL_CHECK_KIND(SubMats, submatrix, (T_LONGLONG{0, 0}));
    return submatrix->uniqueId;
}

extern "C" IVREL_API ivbool SM_SetUniqueId(SubMat *submatrix, uint32_t idLow, uint32_t idHigh) noexcept
{
    IVREL_CHECK_KIND(SubMats, submatrix, FALSE);
    submatrix->uniqueId = T_LONGLONG{idLow, idHigh};
    return TRUE;
}

extern "C" IVREL_API ivbool SM_IsView(SubMat *submatrix) noexcept
{
    IVREL_CHECK_OBJ(submatrix, OBJ_SUBMAT, "Submatrix", "SM", FALSE);
    return (submatrix->state & 0x40) != 0;
}

extern "C" IVREL_API ivbool SM_IsSelected(SubMat *submatrix) noexcept
{
    IVREL_CHECK_OBJ(submatrix, OBJ_SUBMAT, "Submatrix", "SM", FALSE);
    return (submatrix->state & kSelected) != 0;
}

extern "C" IVREL_API ivbool SM_SetVirtualInstElem(SubMat *submatrix, InstElem *instance) noexcept
{
    IVREL_CHECK_KIND(SubMats, submatrix, FALSE);
    if (instance)
        IVREL_CHECK_OBJ(instance, OBJ_INSTELEM, "Instance element", "IE", FALSE);
    if (submatrix->ownInstance == instance)
        return TRUE;
    if (void *old = submatrix->ownInstance) {
        submatrix->ownInstance = nullptr;
        IE_RemoveReference(static_cast<InstElem *>(old), submatrix);
        releaseRef(old);
    }
    if (!instance)
        return TRUE;
    increaseRef(instance);
    submatrix->ownInstance = instance;
    return IE_AddReference(instance, submatrix);
}

extern "C" IVREL_API ivbool SM_SetInstElem(SubMat *submatrix, InstElem *instance) noexcept
{
    IVREL_CHECK_OBJ(submatrix, OBJ_SUBMAT, "Submatrix", "SM", FALSE);
    if (instance)
        IVREL_CHECK_OBJ(instance, OBJ_INSTELEM, "Instance element", "IE", FALSE);
    if (submatrix->measurement == instance)
        return TRUE;
    increaseRef(instance);
    void *old = submatrix->measurement;
    submatrix->measurement = instance;
    if (instance)
        submatrix->measurementId = IE_GetId(instance);
    releaseRef(old);
    return TRUE;
}

extern "C" IVREL_API char *SM_GetName(SubMat *submatrix, ivbool share) noexcept
{
    IVREL_CHECK_KIND(SubMats, submatrix, nullptr);
    if (!submatrix->name) {
        IVREL_REPORT(AO_NO_NAME, "Submatrix");
        return nullptr;
    }
    auto *text = static_cast<char *>(GEN_GetValue(submatrix->name));
    if (!text) {
        IVREL_EVENT();
        return nullptr;
    }
    if (share)
        return text;
    char *copy = strclone(text);
    if (!copy)
        IVREL_EVENT();
    return copy;
}

extern "C" IVREL_API int32_t SM_GetNumberOfPoints(SubMat *submatrix) noexcept
{
    IVREL_CHECK_KIND(SubMats, submatrix, 0);
    if (!submatrix->columns) {
        IVREL_REPORT(AO_NO_COLLECTION, submatrix->name ? static_cast<char *>(GEN_GetValue(submatrix->name)) : "");
        return 0;
    }
    return submatrix->numberOfPoints ? submatrix->numberOfPoints : SM_GetMaxNumberOfPoints(submatrix);
}

namespace {

ivbool widest_explicit(void *element, void *argument) noexcept
{
    auto *column = static_cast<LocalColumn *>(element);
    if (column && !column->implicit) {
        const int32_t count = LC_GetCount(column);
        auto *widest = static_cast<int32_t *>(argument);
        if (count > *widest)
            *widest = count;
    }
    return TRUE;
}

}  // namespace

extern "C" IVREL_API int32_t SM_GetMaxNumberOfPoints(SubMat *submatrix) noexcept
{
    IVREL_CHECK_KIND(SubMats, submatrix, 0);
    if (submatrix->maxNumberOfPoints || !submatrix->columns)
        return submatrix->maxNumberOfPoints;
    // An explicit column without values asks its submatrix for the number of
    // points, which is this maximum: while the calling thread determines it,
    // it is not known yet (0), so such a column counts 0 instead of asking
    // forever.  Another thread waits for the columns below.
    if (submatrix->measuring.is_caller())
        return 0;
    int32_t widest = 0;
    AttachObjects(submatrix->columns);
    submatrix->measuring.set(plat::thread_id());
    COL_Loop(submatrix->columns, widest_explicit, &widest, 0, -1);
    submatrix->measuring.set(0);
    DetachObjects(submatrix->columns);
    submatrix->maxNumberOfPoints = widest;
    return widest;
}

extern "C" IVREL_API InstElem *SM_GetInstElem(SubMat *submatrix) noexcept
{
    IVREL_CHECK_KIND(SubMats, submatrix, nullptr);
    if (!submatrix->measurement) {
        char text[400];
        const char *name = submatrix->name ? static_cast<const char *>(GEN_GetValue(submatrix->name)) : nullptr;
        snprintf(text, sizeof text, "Submatrix: %.300s with Id %d", name ? name : "",
                 static_cast<int32_t>(submatrix->uniqueId.low));
        IVREL_REPORT(AO_NO_INSTELEM, text);
        return nullptr;
    }
    increaseRef(submatrix->measurement);
    submatrix->measurementId = IE_GetId(static_cast<InstElem *>(submatrix->measurement));
    return static_cast<InstElem *>(submatrix->measurement);
}

extern "C" IVREL_API ivbool SM_AddLocalColumn(SubMat *submatrix, LocalColumn *column, ivbool byRef) noexcept
{
    IVREL_CHECK_KIND(SubMats, submatrix, FALSE);
    IVREL_CHECK_OBJ(column, OBJ_LOCALCOLUMN, "LocalColumn", "LC", FALSE);
    const char *name = submatrix->name ? static_cast<const char *>(GEN_GetValue(submatrix->name)) : nullptr;
    if (!column->implicit) {
        const int32_t count = LC_GetCount(column);
        if (submatrix->numberOfPoints == 0) {
            submatrix->numberOfPoints = count;
            if (submatrix->maxNumberOfPoints == 0)
                submatrix->maxNumberOfPoints = count;
        } else if (count != 0 && count != submatrix->numberOfPoints) {
            char text[640];
            snprintf(text, sizeof text, "%.300s at submatrix %.300s", column->name ? column->name : "",
                     name ? name : "");
            IVREL_REPORT(AO_WRONG_LENGTH, text);
            IVREL_REPORT(AO_WRONG_NUMBER_IN_COLUMN, name ? name : "");
            return FALSE;
        }
    }
    if (!submatrix->columns && !(submatrix->columns = COL_Create("smValueObj"))) {
        IVREL_REPORT(AO_NO_COLLECTION, name ? name : "");
        return FALSE;
    }
    LocalColumn *member = byRef ? column : LC_Copy(column);
    bool joined = member && COL_AppendObject(submatrix->columns, member, TRUE);
    if (!byRef && member) {
        DetachObject(member);
        releaseRef(member);
    }
    joined = joined && LC_SetSubMat(member, submatrix);
    DetachObject(submatrix->columns);
    if (!joined) {
        IVREL_EVENT();
        return FALSE;
    }
    return TRUE;
}
