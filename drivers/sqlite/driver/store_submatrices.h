// The submatrices of a measurement instance as the store keeps them: the
// AoSubmatrix instances that refer to the measurement, each with the local
// columns of its AoLocalColumn instances, whose values SVCLC holds by the
// column's id.
#pragma once

#include "ivrel_inst_elem.h"

namespace odsqlite::driver {

// Gives a measurement instance (base element AoMeasurement) that has no
// submatrices yet its stored ones: for every AoSubmatrix instance of a
// stored element that refers to it, the kernel's submatrix of that instance
// (IE_GetSubMatFromInstElem), filed under the measurement, holding a column
// for every AoLocalColumn instance of a stored element that refers to the
// submatrix instance (IE_GetLocalColumnFromInstElem); the columns' values
// are loaded from SVCLC when they are first read.  A measurement without
// stored submatrices gets an empty collection.  True for any other
// instance and for one that has its submatrices.  False after the kernel's
// or the driver's report when the collection cannot be made or one of the
// stored submatrices or columns cannot be listed or had: the measurement is
// then left without collection (IE_ClearSubMat), so that the next load
// asks again rather than take a part for the whole.
bool load_submatrices(InstElem *instance);

}  // namespace odsqlite::driver
