// The result columns of a selection as the folding of sequence-valued
// columns changes them (selection_compress.cpp); the record itself stays
// selection.cpp's.
#pragma once

#include <cstdint>

#include "ivrel_selection.h"

namespace ivrel {

// Takes the result column at the index out of the selection and disposes of
// it (its values and flags given back); false for an index outside the
// columns.
bool remove_result_column(Selection *selection, int32_t index) noexcept;

}  // namespace ivrel
