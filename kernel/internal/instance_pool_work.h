// The making of an element's instance pool, and the work of the pools'
// search aids for tests that check it grows with the number of instances
// only.
#pragma once

#include <cstdint>

struct ApplElem;
struct Collection;

namespace ivrel {

// Makes the element's pool (a collection named after the element, ordered
// by IE_CompareId) and drops the search aids of any earlier pool; the pool
// is left attached to the calling thread.  nullptr after a report.
Collection *make_instance_pool(ApplElem *element) noexcept;

// Instances put into the search aids of any pool since the process started
// (each add counts one, each building of the aids one per member).  Only
// differences between two readings mean anything.
uint64_t pool_members_indexed() noexcept;

}  // namespace ivrel
