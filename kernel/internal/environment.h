// What a service needs to know of its environment's record without taking a
// reference: whether the environment holds the service's back reference.
#pragma once

#include "ivrel_service.h"

namespace ivrel {

// True when the environment's service is this service.  Reads the field
// without a reference and without a report (both may be missing).
bool environment_holds(const Environment *environment, const Service *service) noexcept;

}  // namespace ivrel
