// What submatrices use of their local columns beyond the exported routines.
#pragma once

#include "ivrel_base.h"
#include "ivrel_local_column.h"

namespace ivrel {

// The column leaves its submatrix: attached to the caller, the reference to
// the submatrix given back and the field
// cleared.  False for a missing or wrong column.
bool lc_leave_submat(LocalColumn *column) noexcept;

}  // namespace ivrel
