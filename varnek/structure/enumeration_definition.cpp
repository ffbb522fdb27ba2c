// EnumerationDefinition: the object for one enumeration of the model.  Here
// its life: creation over a kernel enumeration, the binding to the structure
// that keeps it, references, the copy into the structure, and print.
#include <atomic>
#include <cstdint>

#include "internal/name_values.h"
#include "internal/relation.h"
#include "internal/session.h"
#include "internal/structure.h"
#include "ivrel_enum_def.h"
#include "ivrel_env.h"
#include "ivrel_user_group.h"
#include "varnek_transaction.h"

namespace {

using varnek::EnumerationDefinitions;
using varnek::traced;

constexpr ivrel::KindOps kEnumerationDefinitionOps{.type = OBJ_API_ENUMERATIONDEFINITION};
IVREL_REGISTER_KIND(kEnumerationDefinitionOps)

inline constexpr int32_t kLogCreated = 2;

uint32_t flags_of(EnumerationDefinition *enumeration) noexcept
{
    return std::atomic_ref<uint32_t>(enumeration->flags).load(std::memory_order_acquire);
}

const char *name_of(EnumerationDefinition *enumeration) noexcept
{
    const char *name = enumeration->enumeration ? ED_GetName(enumeration->enumeration, TRUE) : nullptr;
    return name ? name : "NULL";
}

// The session in which the structure may be changed, with a reference; none
// after a report: no structure or session (AO_EVENT), a session under a user
// group (AO_ACCESS_DENIED), no open transaction (the session's report).
AoSession *changing_session(EnumerationDefinition *enumeration) noexcept
{
    ApplicationStructure *structure =
        std::atomic_ref<ApplicationStructure *>(enumeration->structure).load(std::memory_order_acquire);
    AoSession *session = structure ? ApplicationStructure_GetSession_I(structure) : nullptr;
    if (!session)
        return nullptr;
    UserGroup *group = AoSession_GetUserGroup(session);
    const bool allowed = !group && AoSession_CheckTransaction(session);
    if (group) {
        UG_Delete(group);
        VARNEK_REPORT(AO_ACCESS_DENIED, "Modify the application structure, create element");
    }
    if (!allowed) {
        AoSession_Delete(session);
        return nullptr;
    }
    return session;
}

}  // namespace

void varnek::EnumerationDefinitionKind::trace_release(EnumerationDefinition *enumeration, int32_t count, int32_t,
                                                      bool last) noexcept
{
    if (traced(16))
        IVREL_Debug("EnumerationDefinition_Delete  (%p) refCnt %ld, internalRef %ld\n", 0,
                    static_cast<void *>(enumeration), static_cast<long>(last ? 0 : count), 0L);
    if (last && traced(15))
        IVREL_Debug("EnumerationDefinition_Delete deleting %s\n", 0, name_of(enumeration));
}

void varnek::EnumerationDefinitionKind::teardown(EnumerationDefinition *enumeration) noexcept
{
    // The tear-down's own calls are never refused as closed.
    varnek::QuietClosed quiet;
    std::atomic_ref<uint32_t>(enumeration->flags).fetch_or(kEnumerationDeleting, std::memory_order_acq_rel);
    if (EnumDef *kernel = enumeration->enumeration) {
        enumeration->enumeration = nullptr;
        ED_Delete(kernel);
    }
    // A record still bound leaves the structure's index, so that no road
    // finds it.
    if (ApplicationStructure *structure = enumeration->structure) {
        enumeration->structure = nullptr;
        varnek::index_remove_enumeration(structure, enumeration);
        ApplicationStructure_Delete(structure);
    }
}

ivbool EnumerationDefinition_SetStructure(EnumerationDefinition *enumeration, ApplicationStructure *structure) noexcept
{
    VARNEK_CHECK(EnumerationDefinitions, enumeration, FALSE);
    if (structure)
        VARNEK_CHECK(varnek::ApplicationStructures, structure, FALSE);
    auto field = std::atomic_ref<ApplicationStructure *>(enumeration->structure);
    if (field.load(std::memory_order_acquire) == structure)
        return TRUE;
    if (structure)
        ApplicationStructure_IncreaseRef(structure);
    if (ApplicationStructure *old = field.exchange(structure))
        ApplicationStructure_Delete(old);
    return TRUE;
}

extern "C" {

VARNEK_API EnumerationDefinition *EnumerationDefinition_Create(EnumDef *kernel) noexcept
{
    EnumerationDefinition *enumeration = EnumerationDefinitions::create();
    if (!enumeration) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return nullptr;
    }
    if (kernel) {
        ED_IncreaseRef(kernel);
        enumeration->enumeration = kernel;
    } else if (!(enumeration->enumeration = ED_Create(nullptr))) {
        EnumerationDefinitions::destroy(enumeration);
        VARNEK_EVENT();
        return nullptr;
    }
    return enumeration;
}

VARNEK_API ivbool EnumerationDefinition_Delete(EnumerationDefinition *enumeration) noexcept
{
    IVREL_CHECK_KIND(EnumerationDefinitions, enumeration, FALSE);
    if (flags_of(enumeration) & kEnumerationDeleting)
        return TRUE;
    return EnumerationDefinitions::release(enumeration);
}

VARNEK_API ivbool EnumerationDefinition_IncreaseRef(EnumerationDefinition *enumeration) noexcept
{
    VARNEK_CHECK(EnumerationDefinitions, enumeration, FALSE);
    EnumerationDefinitions::increase(enumeration);
    return TRUE;
}

VARNEK_API ivbool EnumerationDefinition_Print(EnumerationDefinition *enumeration) noexcept
{
    if (!varnek::print_check_object(enumeration, OBJ_API_ENUMERATIONDEFINITION, "EnumerationDefinition",
                                    "No object, expect EnumerationDefinition.\n", false))
        return FALSE;
    IVREL_Debug("Enumeration Definition: %s (%p)\n", 0, name_of(enumeration), static_cast<void *>(enumeration));
    return TRUE;
}

VARNEK_API EnumerationDefinition *EnumerationDefinition_Copy(EnumerationDefinition *enumeration) noexcept
{
    VARNEK_CHECK(EnumerationDefinitions, enumeration, nullptr);
    AoSession *session = changing_session(enumeration);
    if (!session) {
        VARNEK_EVENT();
        return nullptr;
    }
    ApplicationStructure *structure = enumeration->structure;
    // The copy (name, index and items) is the enumeration the environment
    // lists and the structure keeps; the environment refuses it while an
    // enumeration of its name is listed.
    EnumDef *copy = enumeration->enumeration ? ED_Copy(enumeration->enumeration) : nullptr;
    const bool listed = copy && structure->env && ENV_AddEnumDef(structure->env, copy);
    EnumerationDefinition *made = nullptr;
    if (listed && ApplicationStructure_AddEnumerationDefinition(structure, copy)) {
        made = varnek::enumeration_of(structure, copy);
        if (made && !AoSession_LogTransaction(session, copy, nullptr, kLogCreated)) {
            varnek::remove_enumeration(structure, made);
            EnumerationDefinition_Delete(made);
            made = nullptr;
        }
    }
    // Nothing of a failed copy stays in the environment.
    if (!made && listed)
        ENV_RemoveEnumDef(structure->env, ED_GetName(copy, TRUE));
    if (copy)
        ED_Delete(copy);
    AoSession_Delete(session);
    if (!made)
        VARNEK_EVENT();
    return made;
}

}  // extern "C"
