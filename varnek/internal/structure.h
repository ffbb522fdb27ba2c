// The record of the ApplicationStructure object and its kind, shared by the
// files that build the structure and its wrappers.
#pragma once

#include <cstdint>

#include "internal/frame.h"
#include "ivrel_collection.h"
#include "ivrel_env.h"
#include "varnek_application_structure.h"

inline constexpr uint32_t kStructureDeleting = 0x1;
inline constexpr uint32_t kStructureUsePool = 0x2;

struct ApplicationStructure {
    ObjectHeader header;
    AoSession *session;        // with a reference, or none
    Environment *env;          // with a reference
    Collection *elements;      // "Upper application elements": one ApplicationElement per kernel element
    Collection *relations;     // "Upper appl. relations": the ApplicationRelation objects
    Collection *enumerations;  // "Upper EnumerationDefintions", or none until the first is wrapped
    uint32_t flags;            // kStructureDeleting, kStructureUsePool (atomic access)
};

namespace varnek {
struct ApplicationStructureKind {
    using Record = ApplicationStructure;
    using Operations = ivrel::Operations<ApplicationStructure_Copy, ApplicationStructure_Delete,
                                         ApplicationStructure_Print, ApplicationStructure_IncreaseRef>;
    static constexpr uint32_t type = OBJ_API_APPLICATIONSTRUCTURE;
    static constexpr const char *shortWord = "ApplicationStructure";
    static constexpr const char *missing = "ApplicationStructure";
    // The wrappers the collections keep, each holding a reference back.
    static int32_t internal_references(ApplicationStructure *structure) noexcept;
    static void teardown(ApplicationStructure *structure) noexcept;
};
using ApplicationStructures = ivrel::Kind<ApplicationStructureKind>;
}  // namespace varnek
