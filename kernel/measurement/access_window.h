// The setters of the access window behind SetAccess (access_window.cpp),
// one per kind; lc_setaccess is the column's (columns.h).
#pragma once

#include <cstdint>

#include "ivrel_inst_elem.h"
#include "ivrel_submatrix.h"

namespace ivrel {

// Stores the window in the measurement instance and gives it to each of its
// submatrices (SetAccess), in order, stopping at the first refusal (AO_EVENT,
// false).  Without submatrices a measurement has them loaded first; still
// without: the load's result (false for an instance of another element, after
// AO_NO_APPLELEM or AO_NO_BASEELEM where the element or its base element is
// missing).
bool ie_setaccess(InstElem *instance, int32_t first, int32_t count) noexcept;

// Stores the window in the submatrix and gives it to each of its columns;
// false without a column collection.
bool sm_setaccess(SubMat *submatrix, int32_t first, int32_t count) noexcept;

}  // namespace ivrel
