// The making of an element's instance pool, and the work of the pools'
// search aids for tests that check it grows with the number of instances
// only.
#pragma once

#include <cstdint>

#include "ivrel_identifier.h"

struct ApplElem;
struct Collection;
struct InstElem;

namespace ivrel {

// Makes the element's pool (a collection named after the element, ordered
// by IE_CompareId) and drops the search aids of any earlier pool; the pool
// is left attached to the calling thread.  nullptr after a report.
Collection *make_instance_pool(ApplElem *element) noexcept;

// The element's pool for the kernel's own work on it (ids re-keyed, an
// attribute given to every instance, loads, a login's checks): as
// AE_GetPool (attached to the calling thread unless a load owns it, its
// owed sort made, a reference added; NULL without pool), but without the
// refusal of an environment whose login was refused, which guards the
// exported readers only.
Collection *element_pool(ApplElem *element) noexcept;

// The pooled instance's id changed from oldId (IE_SetId, pool: the
// element's pool): the pool is marked re-keyed (COL_SetKeyChanged), and its
// search aids, when they were in step with it, move that one instance to
// its new id and stay in step rather than being built anew at their next
// use.
void pool_key_changed(ApplElem *element, Collection *pool, InstElem *instance, T_LONGLONG oldId) noexcept;

// Instances put into the search aids of any pool since the process started
// (each add and each re-key counts one, each building of the aids one per member).  Only
// differences between two readings mean anything.
uint64_t pool_members_indexed() noexcept;

// Names read into the pools' name indexes since the process started (one
// per member at each building).  Only differences mean anything.
uint64_t pool_names_indexed() noexcept;

}  // namespace ivrel
