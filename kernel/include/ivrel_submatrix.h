/* Submatrices (kernel object type 1019): sets of local columns of equal
 * length under one measurement instance. */
#ifndef IVREL_SUBMATRIX_H
#define IVREL_SUBMATRIX_H

#include "ivrel_base.h"

IVREL_EXTERN_C_BEGIN

typedef struct SubMat SubMat;

/* A new submatrix of the id with an empty column collection.  NULL after a
 * report. */
IVREL_API SubMat *SM_Create(uint32_t idLow, uint32_t idHigh, const char *name) IVREL_NOEXCEPT;
/* Gives back one reference; destroys the submatrix when only its columns'
 * references remain (on the delete thread once that runs). */
IVREL_API ivbool SM_Delete(SubMat *submatrix) IVREL_NOEXCEPT;
IVREL_API ivbool SM_IncreaseRef(SubMat *submatrix) IVREL_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
