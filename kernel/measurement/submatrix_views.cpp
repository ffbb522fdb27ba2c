// The submatrix's side of views: the views that use it, its view bit and the
// submatrix it stands for as a view copy.
#include "objects/object_check.h"
#include "objects/report.h"
#include "measurement/submatrix.h"
#include "measurement/view_lists.h"
#include "ivrel_collection.h"
#include "ivrel_error.h"
#include "ivrel_inst_elem.h"
#include "ivrel_inst_elem_submats.h"
#include "ivrel_object.h"
#include "ivrel_submatrix.h"

using ivrel::sm::kView;

extern "C" IVREL_API ivbool SM_AddView(SubMat *submatrix, void *view) noexcept
{
    IVREL_CHECK_OBJ(submatrix, OBJ_SUBMAT, "SubMat", "SM", FALSE);
    IVREL_CHECK_OBJ(view, OBJ_VIEW, "View", "VI", FALSE);
    return ivrel::add_view_entry(submatrix->views, view, ivrel::sm::name_text(submatrix)) ? TRUE : FALSE;
}

extern "C" IVREL_API ivbool SM_RemoveView(SubMat *submatrix, void *view) noexcept
{
    IVREL_CHECK_OBJ_FMT(submatrix, OBJ_SUBMAT, "Submatrix", "Expected: SM, input: %d", FALSE);
    IVREL_CHECK_OBJ_FMT(view, OBJ_VIEW, "View", "Expected: VI, input: %d", FALSE);
    // Removal from a submatrix without a view collection counts as a failure: AO_NO_COLLECTION is
    // reported and FALSE returned, so a caller cannot use this call as a harmless cleanup.
    if (!submatrix->views) {
        IVREL_REPORT(AO_NO_COLLECTION, ivrel::sm::name_text(submatrix));
        return FALSE;
    }
    return ivrel::remove_view_entry(submatrix->views, view) ? TRUE : FALSE;
}

extern "C" IVREL_API ObjectList *SM_ListViews(SubMat *submatrix) noexcept
{
    IVREL_CHECK_OBJ(submatrix, OBJ_SUBMAT, "Submatrix", "SM", nullptr);
    // No test for a missing collection here, unlike in SM_RemoveView: the pointer goes to
    // list_view_entries as it is.
    return ivrel::list_view_entries(submatrix->views);
}

extern "C" IVREL_API ivbool SM_SetIsView(SubMat *submatrix, int32_t flag) noexcept
{
    IVREL_CHECK_OBJ(submatrix, OBJ_SUBMAT, "SubMat", "SM", FALSE);
    // Only the lowest bit of flag counts: 1 and 3 set the view bit, 0 and 2 clear it. The other
    // state bits, such as the loaded mark, stay as they are.
    if (flag & 1)
        submatrix->state |= kView;
    else
        submatrix->state &= ~kView;
    return TRUE;
}

extern "C" IVREL_API SubMat *SM_GetViewReference(SubMat *submatrix) noexcept
{
    IVREL_CHECK_OBJ(submatrix, OBJ_SUBMAT, "local column", "SM", nullptr);
    if (!(submatrix->state & kView))
        return nullptr;
    // The submatrix's own view entries take precedence, and their answer is final: even nullptr
    // from view_reference does not lead on to the search by name below.
    if (ivrel::has_views(submatrix->views))
        return static_cast<SubMat *>(ivrel::view_reference(submatrix->views, submatrix));
    // A submatrix of a view instance: the submatrix of its name under the
    // instance that its measurement instance stands for.
    if (!submatrix->measurement || !submatrix->name)
        return nullptr;
    void *instance = IE_GetViewReference(static_cast<InstElem *>(submatrix->measurement));
    if (!instance)
        return nullptr;
    // The instance comes back untyped, so its type is tested before the cast; another kind of
    // object leaves found at nullptr.
    SubMat *found = nullptr;
    if (getObjType(instance) == OBJ_INSTELEM)
        found = IE_GetSubMatByName(static_cast<InstElem *>(instance), ivrel::sm::name_text(submatrix), TRUE);
    // The reference to the instance is given back on both paths, and only after the search by
    // name, which still needs the instance.
    releaseRef(instance);
    return found;
}
