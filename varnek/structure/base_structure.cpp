// BaseStructure: the object itself — creation over the kernel's root
// object, the report-environment flag, references, copy and print.
#include "internal/base_structure.h"

#include "internal/name_values.h"
#include "ivrel_error.h"
#include "ivrel_trace.h"

using varnek::BaseStructures;

void varnek::BaseStructureKind::teardown(BaseStructure *structure) noexcept
{
    if (AsamC *root = structure->root) {
        structure->root = nullptr;
        AC_Delete(root);
    }
}

namespace {
constexpr ivrel::KindOps kBaseStructureOps{.type = OBJ_API_BASESTRUCTURE};
IVREL_REGISTER_KIND(kBaseStructureOps)
}  // namespace

extern "C" {

VARNEK_API BaseStructure *BaseStructure_Create(AsamC *root) noexcept
{
    if (!root) {
        VARNEK_EVENT();
        return nullptr;
    }
    if (getObjType(root) != OBJ_ASAMC) {
        char text[64];
        snprintf(text, sizeof text, "expected: AC, input: %d", static_cast<int>(getObjType(root)));
        VARNEK_REPORT(AO_WRONG_OBJECT, text);
        return nullptr;
    }
    BaseStructure *structure = BaseStructures::create();
    if (!structure) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return nullptr;
    }
    AC_IncreaseRef(root);
    structure->root = root;
    return structure;
}

VARNEK_API ivbool BaseStructure_ReportEnv(BaseStructure *structure, ivbool flag) noexcept
{
    VARNEK_CHECK(BaseStructures, structure, FALSE);
    structure->reportEnv = flag != FALSE;
    return FALSE;
}

VARNEK_API ivbool BaseStructure_Delete(BaseStructure *structure) noexcept
{
    VARNEK_CHECK(BaseStructures, structure, FALSE);
    return BaseStructures::release(structure);
}

VARNEK_API ivbool BaseStructure_IncreaseRef(BaseStructure *structure) noexcept
{
    VARNEK_CHECK(BaseStructures, structure, FALSE);
    BaseStructures::increase(structure);
    return TRUE;
}

VARNEK_API ivbool BaseStructure_Print(BaseStructure *structure) noexcept
{
    if (!varnek::print_check_object(structure, OBJ_API_BASESTRUCTURE, "BaseStructure",
                                    "No object expect BaseStructure.\n", false))
        return FALSE;
    IVREL_Debug("Base Structure (%p)\n", 0, static_cast<void *>(structure));
    return TRUE;
}

VARNEK_API BaseStructure *BaseStructure_Copy(BaseStructure *structure) noexcept
{
    VARNEK_CHECK(BaseStructures, structure, nullptr);
    BaseStructure *copy = BaseStructure_Create(structure->root);
    if (copy)
        copy->reportEnv = structure->reportEnv;
    return copy;
}

}  // extern "C"
