// The record of the base structure and its kind.
#pragma once

#include <cstdint>

#include "internal/frame.h"
#include "ivrel_asamc.h"
#include "varnek_base_structure.h"

struct BaseStructure {
    ObjectHeader header;
    AsamC *root;     // with a reference
    bool reportEnv;  // lists include the environment's base element (id 1)
};

namespace varnek {
struct BaseStructureKind {
    using Record = BaseStructure;
    using Operations =
        ivrel::Operations<BaseStructure_Copy, BaseStructure_Delete, BaseStructure_Print, BaseStructure_IncreaseRef>;
    static constexpr uint32_t type = OBJ_API_BASESTRUCTURE;
    static constexpr const char *shortWord = "BaseStructure";
    static constexpr const char *missing = "BaseStructure";
    static void teardown(BaseStructure *structure) noexcept;
};
using BaseStructures = ivrel::Kind<BaseStructureKind>;
}  // namespace varnek
