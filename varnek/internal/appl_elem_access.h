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
