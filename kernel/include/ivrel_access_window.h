/* Access windows of measurement data: the points of an instance's
 * submatrices, of a submatrix or of a local column that the next reads see. */
#ifndef IVREL_ACCESS_WINDOW_H
#define IVREL_ACCESS_WINDOW_H

#include "ivrel_base.h"

IVREL_EXTERN_C_BEGIN

/* A window: the first point and the number of points (0: all points). */
typedef struct AccessWindow {
    int32_t firstPoint;
    int32_t numberOfPoints;
} AccessWindow;

/* Gives the object the window (an AccessWindow; the argument is untyped so
 * that the routine also serves as a collection loop callback):
 *  - a measurement instance stores it and passes it to each of its
 *    submatrices in order (loading them first when it has none), stopping at
 *    the first that refuses it; an instance of another element stores it and
 *    answers false;
 *  - a submatrix stores it and passes it to each of its columns; without a
 *    column collection it refuses it;
 *  - a local column stores it: a first point that moves, or a number of
 *    points beyond its raw values (which then take that many points without
 *    data), makes it not loaded, so that the next read loads the window.
 * True when taken.  A refusal reports AO_EVENT, false.  A missing object:
 * AO_NO_OBJECT "Any"; a missing window AO_WRONG_ARGUMENTS ("SetAccess");
 * another kind: AO_WRONG_OBJECT ("expected: IE, LC or SM, input: %d") and
 * AO_EVENT, false. */
IVREL_API ivbool SetAccess(void *object, void *window) IVREL_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
