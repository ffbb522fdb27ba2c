// The untraced workers of the session's security and structure getters,
// for the operations of the library that need their bodies.
#pragma once

#include "varnek_types.h"

// The session's application structure with a reference for the caller.  A
// session without environment name opens the first environment of its
// service and binds a new structure on it (read IGNORE_SECURITY again,
// OPENMODE, default "r"); otherwise the security loading runs when it is
// due.  None after a report (AO_EVENT when the loading failed).
ApplicationStructure *AoSession_GetApplicationStructure_I(AoSession *session) noexcept;

// The session's base structure with a reference for the caller, made on the
// first request over the service's root object (reporting the environment's
// base element from ODS version 4.09 on).  None with AO_EVENT when it
// cannot be made.
BaseStructure *AoSession_GetBaseStructure_I(AoSession *session) noexcept;

namespace varnek {
// Gives back the spare placeholder group made at the first security loading
// (for Clean_Varnek, before the kernel goes down).
void drop_spare_group() noexcept;
}  // namespace varnek
