// The work of the instance pools' search aids, for tests that check it
// grows with the number of instances only.
#pragma once

#include <cstdint>

namespace ivrel {

// Instances put into the search aids of any pool since the process started
// (each add counts one, each building of the aids one per member).  Only
// differences between two readings mean anything.
uint64_t pool_members_indexed() noexcept;

}  // namespace ivrel
