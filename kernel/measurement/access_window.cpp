// Access windows: SetAccess passes a window {first point, number of points}
// on to the setter of the object's kind; a submatrix passes it on to its
// columns.
#include <cstdint>

#include "measurement/access_window.h"
#include "measurement/columns.h"
#include "objects/object_check.h"
#include "objects/report.h"
#include "measurement/submatrix.h"
#include "ivrel_access_window.h"
#include "ivrel_collection.h"
#include "ivrel_error.h"
#include "ivrel_error_codes.h"
#include "ivrel_object.h"

// Hands a window of points down a tree of measurement objects. SetAccess checks its arguments and
// picks the setter by the object's kind; for a submatrix that is this method, which stores the
// window and calls SetAccess again for each column, so every column passes the same checks and
// ends in lc_setaccess. The window lives on the stack, valid just while the loop runs. A submatrix
// without a column collection keeps the stored window but answers false.
bool ivrel::sm_setaccess(SubMat *submatrix, int32_t first, int32_t count) noexcept
{
    if (!check_object(submatrix, OBJ_SUBMAT, "Submatrix", "expected: SM, input: %d", __FILE__, __LINE__))
        return false;
    submatrix->firstPoint = first;
    submatrix->numberOfPoints = count;
    if (!submatrix->columns)
        return false;
    AccessWindow window{first, count};
    COL_Loop(submatrix->columns, SetAccess, &window, 0, 0);
    return true;
}

extern "C" IVREL_API ivbool SetAccess(void *object, void *window) noexcept
{
    if (!object) {
        IVREL_REPORT(AO_NO_OBJECT, "Any");
        return FALSE;
    }
    // Tested before the dispatch because the window is read through an untyped pointer; nothing is
    // stored when it is missing.
    if (!window) {
        IVREL_REPORT(AO_WRONG_ARGUMENTS, "SetAccess");
        return FALSE;
    }
    const auto *pair = static_cast<const AccessWindow *>(window);
    bool taken = false;
    switch (getObjType(object)) {
    case OBJ_INSTELEM:
        taken = ivrel::ie_setaccess(static_cast<InstElem *>(object), pair->firstPoint, pair->numberOfPoints);
        break;
    case OBJ_LOCALCOLUMN:
        taken = ivrel::lc_setaccess(static_cast<LocalColumn *>(object), pair->firstPoint, pair->numberOfPoints);
        break;
    case OBJ_SUBMAT:
        taken = ivrel::sm_setaccess(static_cast<SubMat *>(object), pair->firstPoint, pair->numberOfPoints);
        break;
    default: ivrel::report_wrong_object(object, "Any", "expected: IE, LC or SM, input: %d", __FILE__, __LINE__); break;
    }
    // Also reached after the default branch, so a wrong kind leaves its own report and then this
    // event.
    if (!taken) {
        IVREL_EVENT();
        return FALSE;
    }
    return TRUE;
}
