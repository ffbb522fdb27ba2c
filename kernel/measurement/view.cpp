// Views: a named set of view items, each showing a window of a measured
// object through a value-less copy of it.
#include <cstdio>

#include "internal/kind.h"
#include "internal/kind_ops.h"
#include "internal/report.h"
#include "internal/view.h"
#include "ivrel_collection.h"
#include "ivrel_error.h"
#include "ivrel_generic.h"
#include "ivrel_inst_elem.h"
#include "ivrel_local_column.h"
#include "ivrel_object.h"
#include "ivrel_view.h"

namespace {

constexpr const char *kMissing = "View";

// The view lists of the item's objects (local columns and instances) lose
// the view.
void leave_view_lists(View *view, ViewItem *item) noexcept
{
    for (void *object : {item->reference, item->value}) {
        if (object && getObjType(object) == OBJ_LOCALCOLUMN)
            LC_RemoveView(static_cast<LocalColumn *>(object), view);
        else if (object && getObjType(object) == OBJ_INSTELEM)
            IE_RemoveView(static_cast<InstElem *>(object), view);
    }
}

struct ViewKind {
    using Record = View;
    using Operations = ivrel::Operations<nullptr, VI_Delete, nullptr, VI_IncreaseRef>;
    static constexpr uint32_t type = OBJ_VIEW;
    static constexpr const char *shortWord = "VI";
    static constexpr const char *missing = kMissing;

    // The objects of every item hold the view in their view lists.
    static int32_t internal_references(View *view) noexcept { return __atomic_load_n(&view->listed, __ATOMIC_ACQUIRE); }

    static void teardown(View *view) noexcept
    {
        view->deleting = 1;
        releaseRef(view->name);
        if (Collection *items = view->items) {
            const int32_t count = COL_GetCount(items);
            for (int32_t i = 0; i < count; ++i) {
                auto *item = static_cast<ViewItem *>(COL_MoveAbsolute(items, i));
                if (!item)
                    continue;
                leave_view_lists(view, item);
                releaseRef(item);
            }
            view->items = nullptr;
            releaseRef(items);
        }
    }
};
using Views = ivrel::Kind<ViewKind>;

constexpr ivrel::KindOps kViewOps{
    .type = OBJ_VIEW,
    .name = [](void *view) noexcept -> const char * {
        Generic *name = static_cast<View *>(view)->name;
        return name ? static_cast<const char *>(GEN_GetValue(name)) : nullptr;
    },
};

const char *name_text(const View *view) noexcept
{
    const char *text = view->name ? static_cast<const char *>(GEN_GetValue(view->name)) : nullptr;
    return text ? text : "";
}

}  // namespace

IVREL_REGISTER_KIND(kViewOps)

extern "C" IVREL_API View *VI_Create(const char *name) noexcept
{
    View *view = Views::create();
    if (!view) {
        IVREL_REPORT(AO_NO_MEMORY, kMissing);
        return nullptr;
    }
    if (name) {
        view->name = GEN_Create(DT_STRING, name, "%s = ");
        if (!view->name) {
            IVREL_EVENT();
            Views::release(view);
            return nullptr;
        }
    }
    return view;
}

extern "C" IVREL_API ivbool VI_Delete(View *view) noexcept
{
    IVREL_CHECK_KIND(Views, view, FALSE);
    if (view->deleting)
        return TRUE;
    return Views::release(view);
}

extern "C" IVREL_API ivbool VI_IncreaseRef(View *view) noexcept
{
    IVREL_CHECK_KIND(Views, view, FALSE);
    Views::increase(view);
    return TRUE;
}

extern "C" IVREL_API ivbool VI_AddObject(View *view, void *object, int32_t first, int32_t count) noexcept
{
    IVREL_CHECK_KIND(Views, view, FALSE);
    if (!object) {
        IVREL_REPORT(AO_NO_OBJECT, "Any");
        return FALSE;
    }
    ViewItem *item = VI_CreateItem(object, count);
    if (!item) {
        IVREL_EVENT();
        return FALSE;
    }
    bool added = false;
    if (!VI_SetAccessItem(item, first, count)) {
        IVREL_EVENT();
    } else if (!view->items && !(view->items = COL_Create("viTableObj"))) {
        IVREL_REPORT(AO_NO_COLLECTION, name_text(view));
        IVREL_EVENT();
    } else if (!COL_AppendObject(view->items, item, TRUE)) {
        // A collection left without room by its creation is made again by
        // the next call.
        if (COL_GetCount(view->items) < 1) {
            releaseRef(view->items);
            view->items = nullptr;
        }
        IVREL_EVENT();
    } else {
        // Each object's view list holds a reference on the view (counted by
        // the list's routines).
        added = true;
        for (void *shown : {item->reference, item->value}) {
            if (!LC_AddView(static_cast<LocalColumn *>(shown), view))
                added = false;
        }
        if (!added)
            IVREL_EVENT();
    }
    VI_DeleteItem(item);
    return added ? TRUE : FALSE;
}

extern "C" IVREL_API ViewItem *VI_FindItem(View *view, void *object) noexcept
{
    IVREL_CHECK_KIND(Views, view, nullptr);
    if (!view->items || !object)
        return nullptr;
    const int32_t count = COL_GetCount(view->items);
    for (int32_t i = 0; i < count; ++i) {
        auto *item = static_cast<ViewItem *>(COL_MoveAbsolute(view->items, i));
        if (!item)
            continue;
        if (item->reference == object || item->value == object)
            return item;
        releaseRef(item);
    }
    return nullptr;
}
