// The root object's base model as the rest of the root sees it: loading it
// when the root is created and handing it to a copy of the root.
#pragma once

#include "model/services/asamc.h"

namespace ivrel {

// Loads the base-model file named by the system variable BASE_MODEL_URL (or
// the environment's BASE_MODEL_URL) into the root's pools.  False, after
// AO_EVENT, when there is no URL or nothing was loaded; the root stays
// usable without a base model, and keeps why a named one was not loaded
// (baseModelProblem).
bool load_base_model(AsamC *root) noexcept;

// The copy's pools receive the source's base elements and enumerations (one
// more reference each, the objects themselves are shared) and a copy of its
// base-model version.  False after a report when memory runs out.
bool share_base_model(AsamC *source, AsamC *copy) noexcept;

}  // namespace ivrel
