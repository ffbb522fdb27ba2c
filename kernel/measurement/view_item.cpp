// View items: a measured object and the value-less copy of it that shows a
// window of its points.
#include <cstdio>

#include "internal/columns.h"
#include "internal/kind.h"
#include "internal/kind_ops.h"
#include "internal/report.h"
#include "internal/view.h"
#include "ivrel_error.h"
#include "ivrel_local_column.h"
#include "ivrel_object.h"
#include "ivrel_sequence.h"
#include "ivrel_sequence_representation.h"
#include "ivrel_submatrix.h"
#include "ivrel_view.h"

namespace {

constexpr const char *kMissing = "View item";

struct ViewItemKind {
    using Record = ViewItem;
    using Operations = ivrel::Operations<nullptr, VI_DeleteItem, nullptr, VI_IncreaseRefItem>;
    static constexpr uint32_t type = OBJ_VIEWITEM;
    static constexpr const char *shortWord = "VI-Item";
    static constexpr const char *missing = kMissing;

    static void teardown(ViewItem *item) noexcept
    {
        item->deleting = 1;
        if (!releaseRefThread(item->reference) && item->reference)
            IVREL_EVENT();
        if (!releaseRefThread(item->value) && item->value)
            IVREL_EVENT();
        item->reference = nullptr;
        item->value = nullptr;
    }
};
using ViewItems = ivrel::Kind<ViewItemKind>;

constexpr ivrel::KindOps kViewItemOps{.type = OBJ_VIEWITEM};

// The view copy of a column: the column's name and data type, count points
// without values, and what says how its values arise.
LocalColumn *copy_column(LocalColumn *source, int32_t count) noexcept
{
    LocalColumn *copy = LC_Create(source->name, source->dataType, count > 0 ? count : 0, nullptr);
    if (!copy)
        return nullptr;
    copy->state |= ivrel::lc::kView | (source->state & ivrel::lc::kLoadable);
    if (source->sequenceRepresentation >= 0 && !LC_SetSequenceRepresentation(copy, source->sequenceRepresentation)) {
        releaseRef(copy);
        return nullptr;
    }
    copy->independent = source->independent;
    copy->id = source->id;
    if (source->subMat) {
        SM_IncreaseRef(source->subMat);
        copy->subMat = source->subMat;
    }
    const DataType rawType = source->rawValues ? SEQ_GetDataType(source->rawValues) : 0;
    if (rawType && rawType != source->dataType && copy->rawValues && !SEQ_SetDataType(copy->rawValues, rawType)) {
        releaseRef(copy);
        return nullptr;
    }
    return copy;
}

}  // namespace

IVREL_REGISTER_KIND(kViewItemOps)

extern "C" IVREL_API ViewItem *VI_CreateItem(void *object, int32_t count) noexcept
{
    if (!object) {
        IVREL_REPORT(AO_NO_OBJECT, "Any");
        return nullptr;
    }
    const uint32_t type = getObjType(object);
    if (type != OBJ_LOCALCOLUMN && type != OBJ_SUBMAT && type != OBJ_INSTELEM) {
        char text[64];
        snprintf(text, sizeof text, "expected: LE, SM or LC, input: %d", static_cast<int>(type));
        IVREL_REPORT(AO_WRONG_OBJECT, text);
        return nullptr;
    }
    if (type != OBJ_LOCALCOLUMN) {
        // View copies of submatrices and instances are not made yet.
        IVREL_REPORT(AO_NOT_IMPLEMENTED, "VI_CreateItem");
        return nullptr;
    }
    ViewItem *item = ViewItems::create();
    if (!item) {
        IVREL_REPORT(AO_NO_MEMORY, kMissing);
        IVREL_EVENT();
        return nullptr;
    }
    increaseRef(object);
    item->reference = object;
    item->value = copy_column(static_cast<LocalColumn *>(object), count);
    if (!item->value) {
        IVREL_EVENT();
        VI_DeleteItem(item);
        return nullptr;
    }
    return item;
}

extern "C" IVREL_API ivbool VI_DeleteItem(ViewItem *item) noexcept
{
    IVREL_CHECK_OBJ(item, OBJ_VIEWITEM, kMissing, "VI-Item", FALSE);
    return ViewItems::release(item);
}

extern "C" IVREL_API ivbool VI_IncreaseRefItem(ViewItem *item) noexcept
{
    IVREL_CHECK_OBJ(item, OBJ_VIEWITEM, kMissing, "VI-Item", FALSE);
    ViewItems::increase(item);
    return TRUE;
}

extern "C" IVREL_API void *VI_GetReferenceObj(ViewItem *item) noexcept
{
    IVREL_CHECK_OBJ(item, OBJ_VIEWITEM, kMissing, "VI-Item", nullptr);
    if (item->reference)
        increaseRef(item->reference);
    return item->reference;
}

extern "C" IVREL_API void *VI_GetValueObj(ViewItem *item) noexcept
{
    IVREL_CHECK_OBJ(item, OBJ_VIEWITEM, kMissing, "VI-Item", nullptr);
    if (item->value)
        increaseRef(item->value);
    return item->value;
}

extern "C" IVREL_API ivbool VI_SetAccessItem(ViewItem *item, int32_t first, int32_t count) noexcept
{
    IVREL_CHECK_OBJ(item, OBJ_VIEWITEM, kMissing, "VI-Item", FALSE);
    if (item->value && getObjType(item->value) == OBJ_LOCALCOLUMN && item->reference &&
        getObjType(item->reference) == OBJ_LOCALCOLUMN) {
        const int32_t available = LC_GetCount(static_cast<LocalColumn *>(item->reference));
        if (first < 0)
            first = 0;
        // A window past the end is cut there; one that starts beyond it
        // holds no points.
        if (static_cast<int64_t>(first) + count > available)
            count = first < available ? available - first : 0;
    }
    item->firstPoint = first;
    item->numberOfPoints = count;
    if (item->value && getObjType(item->value) == OBJ_LOCALCOLUMN) {
        if (!ivrel::lc_setaccess(static_cast<LocalColumn *>(item->value), first, count)) {
            IVREL_EVENT();
            return FALSE;
        }
    }
    return TRUE;
}
