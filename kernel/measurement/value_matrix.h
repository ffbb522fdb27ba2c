// The record of a value matrix, for the kernel's own use of its cells.
#pragma once

#include <cstdint>

#include "ivrel_collection.h"
#include "ivrel_generic.h"
#include "ivrel_object.h"
#include "ivrel_object_list.h"
#include "ivrel_value_matrix.h"

struct ValMat {
    ObjectHeader header;
    Generic *name;        // DT_STRING; "%s = " when given at creation; none = nameless
    Collection *root;     // "valueMatrix": the cell structure, each element with a reference
    int32_t deleting;     // set while the matrix is destroyed
    int32_t *dimensions;  // owned {n, d1, ..., dn}; none until the shape is set
    uint32_t flags;       // 0x1 read-only, 0x2 temporary
};

namespace ivrel {

// The cells of one line of the matrix's last dimension, for a caller that
// stores into all of them in turn: the Variables at index[1..n-1] and every
// index of dimension n (index[n] is not read), each with a reference, in
// order.  Each cell then takes a value as VM_SetObject would store it
// (VAR_SetValue).  The index is checked, and a read-only matrix refused, as
// VM_SetObject does (with its reports); none then, and after AO_EVENT when
// the line cannot be listed.
ObjectList *vm_line_cells(ValMat *matrix, const int32_t *index) noexcept;

}  // namespace ivrel
