// The record of the instance access of a session and its kind.
#pragma once

#include <cstdint>

#include "internal/frame.h"
#include "ivrel_service.h"
#include "varnek_appl_elem_access.h"

struct ApplElemAccess {
    ObjectHeader header;
    AoSession *session;        // with a reference, or none until bound
    Environment *environment;  // with a reference, or none
    uint32_t closedSession;    // cut from this session by its close, or 0
};

namespace varnek {
struct ApplElemAccessKind {
    using Record = ApplElemAccess;
    using Operations =
        ivrel::Operations<ApplElemAccess_Copy, ApplElemAccess_Delete, ApplElemAccess_Print, ApplElemAccess_IncreaseRef>;
    static constexpr uint32_t type = OBJ_API_APPLELEMACCESS;
    static constexpr const char *shortWord = "ApplElemAccess";
    static constexpr const char *missing = "ApplElemAccess";
    static void teardown(ApplElemAccess *access) noexcept;
};
using ApplElemAccesses = ivrel::Kind<ApplElemAccessKind>;
}  // namespace varnek

struct AccessControlList;
namespace varnek {
// A list of keycodes as a new sequence of {group id, rights} for the caller;
// a keycode the table does not know stays a zeroed entry.  No list or no
// keycode: a sequence of count 0.  None with AO_NO_MEMORY.
ACLSequence *acl_sequence_of(AccessControlList *list) noexcept;
}  // namespace varnek
