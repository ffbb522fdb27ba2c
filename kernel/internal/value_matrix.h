// The record of a value matrix, for the kernel's own use of its cells.
#pragma once

#include <cstdint>

#include "ivrel_collection.h"
#include "ivrel_generic.h"
#include "ivrel_object.h"
#include "ivrel_value_matrix.h"

struct ValMat {
    ObjectHeader header;
    Generic *name;        // DT_STRING; "%s = " when given at creation; none = nameless
    Collection *root;     // "valueMatrix": the cell structure, each element with a reference
    int32_t deleting;     // set while the matrix is destroyed
    int32_t *dimensions;  // owned {n, d1, ..., dn}; none until the shape is set
    uint32_t flags;       // 0x1 read-only, 0x2 temporary
};
