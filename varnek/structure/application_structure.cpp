// ApplicationStructure: the object through which a session's client sees
// the application model of its environment.  Here its life: creation over
// an environment (its environment element when it has none, the virtual
// elements a model with measurements lacks, one wrapper per element,
// relation direction and enumeration), the binding to its session,
// references, copy and print, the tear-down at the count of the wrappers it
// keeps, and its getters.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "internal/application_element.h"
#include "internal/name_values.h"
#include "internal/relation.h"
#include "internal/session.h"
#include "internal/structure.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_base_model.h"
#include "ivrel_datatypes.h"
#include "ivrel_env_instances.h"
#include "ivrel_env_link.h"
#include "ivrel_env_lookup.h"
#include "ivrel_error.h"
#include "ivrel_inst_attr.h"
#include "ivrel_inst_elem.h"
#include "ivrel_instance_pool.h"
#include "ivrel_object_list.h"
#include "ivrel_string.h"
#include "ivrel_thread.h"

namespace {

using varnek::ApplicationStructures;
using varnek::traced;

inline constexpr int32_t kPutInsert = 2;
inline constexpr int32_t kEnvironmentBase = 1;
inline constexpr int32_t kMeasurementBase = 3;
inline constexpr int32_t kSubmatrixBase = 38;
inline constexpr int32_t kLocalColumnBase = 39;

constexpr ivrel::KindOps kApplicationStructureOps{.type = OBJ_API_APPLICATIONSTRUCTURE};
IVREL_REGISTER_KIND(kApplicationStructureOps)

int32_t count_of(Collection *collection) noexcept
{
    if (!collection)
        return 0;
    const int32_t count = COL_GetCount(collection);
    return count > 0 ? count : 0;
}

void set_flag(ApplicationStructure *structure, uint32_t flag) noexcept
{
    std::atomic_ref<uint32_t>(structure->flags).fetch_or(flag, std::memory_order_acq_rel);
}

// True when the service of the environment says VARNEK_USE_INSTANCE_POOL = yes.
bool uses_instance_pool(Environment *environment) noexcept
{
    Service *service = ENV_GetService(environment);
    if (!service)
        return false;
    char *value = SRV_GetInfo(service, "VARNEK_USE_INSTANCE_POOL");
    const bool yes = value && strcasecmp(value, "yes") == 0;
    free(value);
    SRV_Delete(service);
    return yes;
}

// The kernel elements of the environment in pool order, attached to the
// calling thread: true with the list, or with none for an environment
// without elements; false after a report when they cannot be listed.
bool list_elements(Environment *environment, ObjectList *&elements) noexcept
{
    elements = ENV_ListApplElems(environment);
    if (elements) {
        AttachObjectList(elements);
        return true;
    }
    return ERR_GetLast() == AO_NO_APPLELEMS;
}

bool has_base(ObjectList *elements, int32_t baseId) noexcept
{
    for (int32_t i = 0; elements && i < elements->count; ++i)
        if (elements->objects[i] && AE_GetBeId(static_cast<ApplElem *>(elements->objects[i])) == baseId)
            return true;
    return false;
}

// The attributes of the environment element: one per base attribute of the
// base element, "Id" (DT_LONG) for the base attribute "id", the others under
// the base attribute's name and data type.  A data type that cannot be set
// leaves its attribute out.  False after a report.
bool add_environment_attributes(ApplElem *element, BaseElem *base) noexcept
{
    ObjectList *attributes = BE_ListAttributes(base);
    if (!attributes)  // a base element without attributes gives none
        return ERR_GetLast() == AO_NO_BASEATTR;
    bool ok = true;
    for (int32_t i = 0; ok && i < attributes->count; ++i) {
        auto *baseAttribute = static_cast<BaseAttr *>(attributes->objects[i]);
        if (!baseAttribute)
            continue;
        const bool id = BA_CompareName(baseAttribute, "ID", STRCMP_IGNORE_CASE) == 0;
        ApplAttr *attribute = AA_Create(id ? "Id" : BA_GetName(baseAttribute, TRUE), baseAttribute);
        if (!attribute) {
            ok = false;
            break;
        }
        if (AA_SetDataType(attribute, id ? DT_LONG : BA_GetDataType(baseAttribute)))
            ok = AE_AddAttribute(element, attribute, TRUE);
        releaseRef(attribute);
    }
    ObjectListDelete(attributes);
    return ok;
}

// The one instance of the environment element: "Id" 1 and "Name" the
// service's name, both marked modified; every other attribute without a
// value.  Written at once.  False after a report.
bool put_environment_instance(Environment *environment, ApplElem *element, Service *service) noexcept
{
    InstElem *instance = IE_Create(element);
    if (!instance)
        return false;
    ObjectList *attributes = AE_ListAttributes(element);
    // An element without attributes gives its instance none.
    bool ok = attributes || AE_GetApplAttrCount(element) <= 0;
    for (int32_t i = 0; ok && attributes && i < attributes->count; ++i) {
        auto *applAttr = static_cast<ApplAttr *>(attributes->objects[i]);
        if (!applAttr)
            continue;
        const char *name = AA_GetName(applAttr, TRUE);
        InstAttr *attribute = IA_Create(nullptr, applAttr);
        ok = attribute && IE_AddAttribute(instance, attribute, TRUE);
        if (ok && name && strcasecmp(name, "Id") == 0) {
            const int32_t one = 1;
            ok = IA_SetValue(attribute, &one) && IA_SetModified(attribute, TRUE);
        } else if (ok && name && strcasecmp(name, "Name") == 0) {
            const char *serviceName = SRV_GetName(service, TRUE);
            ok = IA_SetValueString(attribute, serviceName ? serviceName : "") && IA_SetModified(attribute, TRUE);
        }
        if (attribute)
            releaseRef(attribute);
    }
    ObjectListDelete(attributes);
    // Into the element's pool with its id set, then to the store.
    ok = ok && AE_AddInstElem(element, instance, TRUE) && ENV_PutInstElem(environment, instance, kPutInsert);
    IE_Delete(instance);
    return ok;
}

// An environment without elements gets its environment element, named like
// the environment and derived from AoEnvironment, and one instance of it,
// both written to the store at once (not through the session's log).  False
// after the kernel's report: nothing is kept in the environment then, and
// the store keeps only what it accepted.
bool create_environment_element(Environment *environment) noexcept
{
    Service *service = ENV_GetService(environment);
    BaseElem *base = service ? SRV_GetBaseElemById(service, kEnvironmentBase) : nullptr;
    if (!base) {
        if (!service)
            VARNEK_REPORT(AO_NO_ENVIRONMENT, "Service of the environment");
        if (service)
            SRV_Delete(service);
        return false;
    }
    ApplElem *element = AE_Create(ENV_GetName(environment, TRUE), base);
    bool ok = element && add_environment_attributes(element, base) &&
              ENV_PutApplElem(environment, element, kPutInsert) &&
              put_environment_instance(environment, element, service);
    if (element)
        releaseRef(element);
    releaseRef(base);
    SRV_Delete(service);
    return ok;
}

// The virtual submatrix and local-column elements of a model with
// measurements that lacks them, then the model linked again.  True when
// nothing was due or everything was made; false after the kernel's report.
bool create_virtual_elements(Environment *environment, ObjectList *elements, bool &made) noexcept
{
    made = false;
    if (!has_base(elements, kMeasurementBase))
        return true;
    for (int32_t baseId : {kSubmatrixBase, kLocalColumnBase}) {
        if (has_base(elements, baseId))
            continue;
        if (!ENV_CreateVirtualApplElem(environment, baseId))
            return false;
        made = true;
    }
    return !made || ENV_LinkApplElems(environment);
}

// Appends the relation object to the relation collection, enters it in the
// index and binds it.  False after a report (nothing kept).
bool keep_relation(ApplicationStructure *structure, ApplicationRelation *relation) noexcept
{
    if (!COL_AppendObject(structure->relations, relation, TRUE))
        return false;
    if (!varnek::index_add_relation(structure, relation)) {
        COL_RemoveObject(structure->relations, relation);
        return false;
    }
    if (!ApplicationRelation_SetStructure(relation, structure)) {
        varnek::index_remove_relation(structure, relation);
        COL_RemoveObject(structure->relations, relation);
        return false;
    }
    return true;
}

ivbool keep_element_relations(void *object, void *argument) noexcept
{
    auto *structure = static_cast<ApplicationStructure *>(argument);
    auto *element = static_cast<ApplicationElement *>(object);
    ObjectList *relations = ApplicationElement_CreateAllRelations(element);
    bool ok = relations != nullptr;
    for (int32_t i = 0; ok && i < relations->count; ++i) {
        auto *relation = static_cast<ApplicationRelation *>(relations->objects[i]);
        if (!relation || !keep_relation(structure, relation)) {
            ok = relation == nullptr;
            continue;
        }
        // The object of the reverse direction of a kernel reference without
        // inverse reference stands directly behind it.
        ApplicationRelation *inverse = nullptr;
        ok = varnek::create_inverse(relation, inverse);
        if (ok && inverse) {
            ok = keep_relation(structure, inverse);
            ApplicationRelation_Delete(inverse);
        }
    }
    ObjectListDelete(relations);
    if (!ok)
        structure->flags |= kStructureFailed;
    return ok ? TRUE : FALSE;
}

ivbool trace_unresolved(void *object, void *) noexcept
{
    auto *relation = static_cast<ApplicationRelation *>(object);
    for (bool source : {true, false}) {
        ApplicationElement *element =
            source ? ApplicationRelation_GetElem1_I(relation) : ApplicationRelation_GetElem2_I(relation);
        if (element) {
            ApplicationElement_Delete(element);
            continue;
        }
        char *name = relation->reference ? AR_GetName(relation->reference, FALSE) : nullptr;
        IVREL_Debug(source ? "ApplicationStructure_Create: no elem1 for relation %s\n"
                           : "ApplicationStructure_Create: no elem2 for relation %s\n",
                    0, name ? name : "NULL");
        free(name);
    }
    return TRUE;
}

// Wraps the environment's enumerations in list order.  False after a
// report.
bool wrap_enumerations(ApplicationStructure *structure) noexcept
{
    ObjectList *enumerations = ENV_ListEnumDefs(structure->env);
    if (!enumerations)
        return false;
    bool ok = true;
    for (int32_t i = 0; ok && i < enumerations->count; ++i)
        if (auto *enumeration = static_cast<EnumDef *>(enumerations->objects[i]))
            ok = ApplicationStructure_AddEnumerationDefinition(structure, enumeration);
    ObjectListDelete(enumerations);
    return ok;
}

// Builds the structure over its environment: the environment element of an
// empty environment, the virtual elements, and one wrapper per element,
// relation direction and enumeration.  False after a report: a structure
// that lacks a wrapper would answer "not found" for what is there.
bool build(ApplicationStructure *structure) noexcept
{
    Environment *environment = structure->env;
    ObjectList *elements = nullptr;
    if (!list_elements(environment, elements))
        return false;
    bool ok = true;
    if (!elements) {
        ok = create_environment_element(environment) && list_elements(environment, elements);
    } else {
        bool made = false;
        ok = create_virtual_elements(environment, elements, made);
        if (ok && made) {
            ObjectListDelete(elements);
            ok = list_elements(environment, elements);
        }
    }
    structure->elements = ok ? COL_Create("Upper application elements") : nullptr;
    ok = structure->elements != nullptr;
    for (int32_t i = 0; ok && elements && i < elements->count; ++i)
        if (auto *kernel = static_cast<ApplElem *>(elements->objects[i]))
            ok = ApplicationStructure_AddElement(structure, kernel) != nullptr;
    ObjectListDelete(elements);
    structure->relations = ok ? COL_Create("Upper appl. relations") : nullptr;
    ok = structure->relations != nullptr;
    if (ok)
        ok = COL_Loop(structure->elements, keep_element_relations, structure, 0, -1) &&
             !(structure->flags & kStructureFailed);
    if (ok && traced(10))
        COL_Loop(structure->relations, trace_unresolved, nullptr, 0, -1);
    if (structure->relations)
        DetachObject(structure->relations);
    return ok && wrap_enumerations(structure);
}

}  // namespace

int32_t varnek::ApplicationStructureKind::internal_references(ApplicationStructure *structure) noexcept
{
    return count_of(structure->elements) + count_of(structure->relations) + count_of(structure->enumerations);
}

void varnek::ApplicationStructureKind::teardown(ApplicationStructure *structure) noexcept
{
    // The tear-down's own calls are never refused as closed.
    varnek::QuietClosed quiet;
    set_flag(structure, kStructureDeleting);
    if (traced(13))
        IVREL_Debug("ApplicationStructure_Delete.\n", 0);
    // The wrappers of the elements, relations and enumerations are unbound
    // (their setter with none gives their reference back without reaching
    // this structure again) before their collections are given back; the
    // index goes first, so that no road finds a wrapper on its way out.
    varnek::unbind_all(structure);
    if (varnek::StructureIndex *index = structure->index) {
        structure->index = nullptr;
        varnek::drop_structure_index(index);
    }
    if (Collection *elements = structure->elements) {
        structure->elements = nullptr;
        DetachObject(elements);
        releaseRefThread(elements);
    }
    if (Collection *relations = structure->relations) {
        structure->relations = nullptr;
        DetachObject(relations);
        releaseRefThread(relations);
    }
    if (Collection *enumerations = structure->enumerations) {
        structure->enumerations = nullptr;
        COL_Delete(enumerations);
    }
    if (AoSession *session = structure->session) {
        std::atomic_ref<AoSession *>(structure->session).store(nullptr, std::memory_order_release);
        AoSession_Delete(session);
    }
    if (Environment *environment = structure->env) {
        structure->env = nullptr;
        ENV_Delete(environment);
    }
}

extern "C" {

VARNEK_API ApplicationStructure *ApplicationStructure_Create(Environment *environment) noexcept
{
    varnek::ApiCall call;
    ApplicationStructure *structure = ApplicationStructures::create();
    if (!structure) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return nullptr;
    }
    structure->index = varnek::make_structure_index();
    if (environment) {
        ENV_IncreaseRef(environment);
        structure->env = environment;
        if (uses_instance_pool(environment))
            set_flag(structure, kStructureUsePool);
    }
    if (!structure->index || !environment || !build(structure)) {
        VARNEK_EVENT();
        ApplicationStructures::destroy(structure);
        return nullptr;
    }
    DetachObject(structure->elements);
    return structure;
}

VARNEK_API ivbool ApplicationStructure_Delete(ApplicationStructure *structure) noexcept
{
    IVREL_CHECK_KIND(ApplicationStructures, structure, FALSE);
    if (std::atomic_ref<uint32_t>(structure->flags).load(std::memory_order_acquire) & kStructureDeleting)
        return TRUE;
    return ApplicationStructures::release(structure);
}

VARNEK_API ivbool ApplicationStructure_IncreaseRef(ApplicationStructure *structure) noexcept
{
    VARNEK_CHECK(ApplicationStructures, structure, FALSE);
    ApplicationStructures::increase(structure);
    return TRUE;
}

VARNEK_API ivbool ApplicationStructure_Print(ApplicationStructure *structure) noexcept
{
    if (!varnek::print_check_object(structure, OBJ_API_APPLICATIONSTRUCTURE, "ApplicationStructure",
                                    "No object expect ApplicationStructure.\n", false))
        return FALSE;
    const char *name = structure->env ? ENV_GetName(structure->env, TRUE) : nullptr;
    IVREL_Debug("Application Structure: %s (%p)\n", 0, name ? name : "NULL", static_cast<void *>(structure));
    return TRUE;
}

VARNEK_API ApplicationStructure *ApplicationStructure_Copy(ApplicationStructure *structure) noexcept
{
    VARNEK_CHECK(ApplicationStructures, structure, nullptr);
    ApplicationStructure *copy = ApplicationStructures::create();
    if (!copy) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return nullptr;
    }
    if (structure->env) {
        ENV_IncreaseRef(structure->env);
        copy->env = structure->env;
    }
    if (structure->session) {
        AoSession_IncreaseRef(structure->session);
        copy->session = structure->session;
    }
    return copy;
}

VARNEK_API ivbool ApplicationStructure_SetSession(ApplicationStructure *structure, AoSession *session) noexcept
{
    VARNEK_CHECK_UNFRAMED(ApplicationStructures, structure, FALSE);
    if (session)
        VARNEK_CHECK(varnek::AoSessions, session, FALSE);
    if (structure->session == session)
        return TRUE;
    if (session)
        AoSession_IncreaseRef(session);
    AoSession *old = structure->session;
    // Published whole: a release on the delete thread reads the link to
    // check the session (see refuse_closed) while a close unlinks it.
    std::atomic_ref<AoSession *>(structure->session).store(session, std::memory_order_release);
    if (old)
        AoSession_Delete(old);
    return TRUE;
}

VARNEK_API AoSession *ApplicationStructure_GetSession(ApplicationStructure *structure) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("ApplicationStructure_GetSession", varnek::print_as<ApplicationStructure_Print>, structure);
    AoSession *session = ApplicationStructure_GetSession_I(structure);
    varnek::trace_return_object("ApplicationStructure_GetSession", varnek::print_as<AoSession_Print>, session);
    return session;
}

VARNEK_API Environment *ApplicationStructure_GetEnvironment(ApplicationStructure *structure) noexcept
{
    varnek::ApiCall call;
    VARNEK_CHECK(ApplicationStructures, structure, nullptr);
    if (structure->env)
        ENV_IncreaseRef(structure->env);
    return structure->env;
}

VARNEK_API ivbool ApplicationStructure_GetInfoUsePool(ApplicationStructure *structure) noexcept
{
    varnek::ApiCall call;
    VARNEK_CHECK(ApplicationStructures, structure, FALSE);
    return (std::atomic_ref<uint32_t>(structure->flags).load(std::memory_order_acquire) & kStructureUsePool) ? TRUE
                                                                                                             : FALSE;
}

}  // extern "C"

AoSession *ApplicationStructure_GetSession_I(ApplicationStructure *structure) noexcept
{
    VARNEK_CHECK(ApplicationStructures, structure, nullptr);
    AoSession *session = std::atomic_ref<AoSession *>(structure->session).load(std::memory_order_acquire);
    if (session)
        AoSession_IncreaseRef(session);
    return session;
}

ApplicationElement *ApplicationStructure_AddElement(ApplicationStructure *structure, ApplElem *kernel) noexcept
{
    VARNEK_CHECK(ApplicationStructures, structure, nullptr);
    if (!structure->elements && !(structure->elements = COL_Create("Upper application elements"))) {
        VARNEK_EVENT();
        return nullptr;
    }
    // Positions an element cannot cache (one without attributes) are looked
    // up when asked for.
    AE_UpdateAttrPos(kernel);
    ApplicationElement *element = ApplicationElement_Create(kernel);
    bool ok = element && COL_AppendObject(structure->elements, element, TRUE);
    const bool kept = ok;
    ok = ok && varnek::index_add_element(structure, element);
    ok = ok && ApplicationElement_SetStructure(element, structure);
    if (!ok) {
        if (kept) {
            varnek::index_remove_element(structure, element);
            COL_RemoveObject(structure->elements, element);
        }
        if (element)
            ApplicationElement_Delete(element);
        VARNEK_EVENT();
        return nullptr;
    }
    ApplicationElement_Delete(element);  // the collection's reference stays
    return element;
}

bool ApplicationStructure_AddEnumerationDefinition(ApplicationStructure *structure, EnumDef *kernel) noexcept
{
    VARNEK_CHECK(ApplicationStructures, structure, false);
    EnumerationDefinition *enumeration = EnumerationDefinition_Create(kernel);
    if (enumeration && !structure->enumerations)
        structure->enumerations = COL_Create("Upper EnumerationDefintions");
    bool ok = enumeration && structure->enumerations && COL_AppendObject(structure->enumerations, enumeration, TRUE);
    const bool kept = ok;
    ok = ok && varnek::index_add_enumeration(structure, enumeration);
    ok = ok && EnumerationDefinition_SetStructure(enumeration, structure);
    if (!ok && kept) {
        varnek::index_remove_enumeration(structure, enumeration);
        COL_RemoveObject(structure->enumerations, enumeration);
    }
    if (enumeration)
        EnumerationDefinition_Delete(enumeration);
    if (!ok)
        VARNEK_EVENT();
    return ok;
}

void varnek::remove_enumeration(ApplicationStructure *structure, EnumerationDefinition *enumeration) noexcept
{
    index_remove_enumeration(structure, enumeration);
    EnumerationDefinition_IncreaseRef(enumeration);
    if (structure->enumerations)
        COL_RemoveObject(structure->enumerations, enumeration);
    EnumerationDefinition_SetStructure(enumeration, nullptr);
    EnumerationDefinition_Delete(enumeration);
}
