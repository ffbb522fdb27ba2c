// The tree of application elements: fathers and children, levels, the
// element-level ASAM path and the lookup by such a path, the walk over the
// successors and the security of fathers.  Every walk up the fathers keeps
// the elements it has met, so that a cycle of fathers ends the walk.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <unordered_set>
#include <vector>

#include "model/application/appl_elem.h"
#include "foundation/errors/boundary.h"
#include "model/application/model_generation.h"
#include "objects/object_check.h"
#include "objects/owner_thread.h"
#include "objects/report.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_tree.h"
#include "ivrel_appl_ref.h"
#include "ivrel_asam_path.h"
#include "ivrel_base_elements.h"
#include "ivrel_base_model.h"
#include "ivrel_collection.h"
#include "ivrel_env.h"
#include "ivrel_error.h"
#include "ivrel_object.h"
#include "ivrel_object_list.h"
#include "ivrel_thread.h"
#include "ivrel_trace.h"

namespace {

constexpr const char *kMissing = "Application element";
constexpr const char *kWrong = "expected: AE, input: %d";
constexpr const char *kWrongE = "Expected: AE, input: %d";
constexpr int32_t kFather = 0;  // relationship FATHER
constexpr int32_t kUnknownLevel = -1;

bool check_element(ApplElem *element, const char *wrong = kWrong)
{
    return ivrel::check_object(element, OBJ_APPLELEM, kMissing, wrong, __FILE__, __LINE__);
}

const char *name_of(const ApplElem *element) { return element->name ? element->name : ""; }

int32_t base_id(const ApplElem *element) { return element->baseElem ? BE_GetId(element->baseElem) : -1; }

// A report whose parameter is the text followed by a name of any length.
void report_named(uint32_t code, const char *text, const char *name, int32_t line)
{
    try {
        const std::string parameter = std::string(text) + name;
        ivrel::report(code, __FILE__, line, parameter.c_str());
    } catch (...) {
        ivrel::report(code, __FILE__, line, text);
    }
}

void report_cycle(const ApplElem *element, int32_t line)
{
    report_named(AO_EVENT, "Cycle of fathers at application element ", name_of(element), line);
}

// The target of a FATHER reference, with a reference; nullptr for another
// relationship, no target or a target that is the element itself.
ApplElem *father_by(ApplRef *reference, ApplElem *element)
{
    if (AR_GetRelationship(reference) != kFather)
        return nullptr;
    ApplElem *target = AR_GetTargetApplElem(reference);
    if (target == element) {
        releaseRef(target);
        return nullptr;
    }
    return target;
}

// The members of a list, each with a reference; nullptr without a list.
// A list whose members cannot be listed sets failed (the list reported it).
ObjectList *members_of(Collection *list, bool &failed)
{
    if (!list)
        return nullptr;
    ObjectList *members = COL_GetObjectList(list, 0, -1);
    if (!members)
        failed = true;
    return members;
}

// The father found in the lists, with a reference; nullptr with failed set
// when a list could not be read.
ApplElem *find_father(ApplElem *element, bool &failed)
{
    ApplElem *father = nullptr;
    if (ObjectList *referencing = members_of(element->references, failed)) {
        for (int32_t i = 0; i < referencing->count && !father; ++i) {
            void *member = referencing->objects[i];
            if (member && getObjType(member) == OBJ_APPLREF)
                father = father_by(static_cast<ApplRef *>(member), element);
        }
        ObjectListDelete(referencing);
    }
    if (!father && !failed) {
        if (ObjectList *attributes = members_of(element->attributes, failed)) {
            for (int32_t i = 0; i < attributes->count && !father; ++i) {
                void *member = attributes->objects[i];
                if (!member || getObjType(member) != OBJ_APPLATTR)
                    continue;
                if (ApplRef *reference = AA_GetReference(static_cast<ApplAttr *>(member))) {
                    father = father_by(reference, element);
                    releaseRef(reference);
                }
            }
            ObjectListDelete(attributes);
        }
    }
    if (failed) {
        releaseRef(father);
        return nullptr;
    }
    if (!father && GetDebugLevel() >= 4)
        IVREL_Debug("Application element <%s> has no father.\n", 0, name_of(element));
    return father;
}

// A new object list of the elements, each with a reference; nullptr after
// AO_NO_MEMORY.
ObjectList *list_of(const std::vector<ApplElem *> &elements)
{
    ObjectList *list = ivrel::object_list_with_room(static_cast<int32_t>(elements.size()));
    if (!list)
        return nullptr;
    for (size_t i = 0; i < elements.size(); ++i) {
        AE_IncreaseRef(elements[i]);
        list->objects[i] = elements[i];
    }
    return list;
}

// Gives back the references of the elements.
struct Held {
    std::vector<ApplElem *> elements;
    Held() = default;
    Held(const Held &) = delete;
    Held &operator=(const Held &) = delete;
    ~Held()
    {
        for (ApplElem *element : elements)
            releaseRef(element);
    }
};

}  // namespace

// ---- fathers and children ---------------------------------------------------------

namespace ivrel {

// AE_GetFather of a checked element; failed set (after AO_EVENT) when the
// lists could not be read, the father then left to be looked up again.
//
// The lookup runs on whichever thread asks first, and several may ask at
// once, while a release on yet another thread counts the father among the
// element's own references: the field is published with one
// compare-and-swap, after the father's referencing objects hold the
// element, and a lookup that finds another father already published gives
// its entry back.  Between the two steps the element's count of its own
// references is one short, never one over, so that no release frees it
// while it is held.
ApplElem *father_of(ApplElem *element, bool &failed) noexcept
{
    if (element->flags.load(std::memory_order_acquire) & ivrel::kAeFatherKnown) {
        ApplElem *known = element->father.load(std::memory_order_acquire);
        if (known)
            AE_IncreaseRef(known);
        return known;
    }
    if (base_id(element) == BE_ID_AoEnvironment) {
        element->flags.fetch_or(ivrel::kAeFatherKnown, std::memory_order_acq_rel);
        return nullptr;
    }
    ApplElem *father = find_father(element, failed);
    if (failed) {
        IVREL_EVENT();
        return nullptr;
    }
    ApplElem *current = element->father.load(std::memory_order_acquire);
    if (father && father != current) {
        // The father field and the entry in the father's referencing objects
        // stand together or not at all: the element counts the entry as a
        // reference it holds on itself.
        if (!AE_AddReference(father, element)) {
            releaseRef(father);
            failed = true;
            IVREL_EVENT();
            return nullptr;
        }
        AE_IncreaseRef(father);
        if (element->father.compare_exchange_strong(current, father, std::memory_order_acq_rel)) {
            // The father this one replaces leaves its entry.
            if (current) {
                AE_RemoveReference(current, element);
                releaseRef(current);
            }
            model_changed();
        } else {
            // Another thread's lookup published first: this entry goes back.
            AE_RemoveReference(father, element);
            releaseRef(father);
        }
    }
    element->flags.fetch_or(ivrel::kAeFatherKnown, std::memory_order_acq_rel);
    return father;
}

}  // namespace ivrel

using ivrel::father_of;

extern "C" IVREL_API ApplElem *AE_GetFather(ApplElem *element) noexcept
{
    if (!check_element(element))
        return nullptr;
    bool failed = false;
    return father_of(element, failed);
}

extern "C" IVREL_API ObjectList *AE_ListChildren(ApplElem *element) noexcept
{
    if (!check_element(element))
        return nullptr;
    if (!element->successors)
        return nullptr;
    ObjectList *successors = AE_ListSuccessors(element);
    if (!successors) {
        IVREL_EVENT();
        return nullptr;
    }
    ObjectList *children = ivrel::guarded<ObjectList *>(nullptr, "AE_ListChildren", [&]() -> ObjectList * {
        std::vector<ApplElem *> found;
        for (int32_t i = 0; i < successors->count; ++i) {
            void *member = successors->objects[i];
            if (!member || getObjType(member) != OBJ_APPLELEM)
                continue;
            ApplElem *successor = static_cast<ApplElem *>(member);
            bool failed = false;
            ObjectList *attributes = members_of(successor->attributes, failed);
            if (failed)
                throw std::bad_alloc();
            bool child = false;
            for (int32_t a = 0; attributes && a < attributes->count && !child; ++a) {
                void *attribute = attributes->objects[a];
                if (!attribute || getObjType(attribute) != OBJ_APPLATTR)
                    continue;
                ApplRef *reference = AA_GetReference(static_cast<ApplAttr *>(attribute));
                if (reference && AR_GetRelationship(reference) == kFather) {
                    ApplElem *target = AR_GetTargetApplElem(reference);
                    child = target == element;
                    releaseRef(target);
                }
                releaseRef(reference);
            }
            ObjectListDelete(attributes);
            if (child) {
                if (GetDebugLevel() >= 14)
                    IVREL_Debug("Child application element %s of %s\n", 0, name_of(successor), name_of(element));
                found.push_back(successor);
            }
        }
        ObjectList *list = list_of(found);
        if (!list)
            IVREL_REPORT(AO_NO_MEMORY, "AE_ListChildren");
        return list;
    });
    ObjectListDelete(successors);
    return children;
}

extern "C" IVREL_API ivbool AE_AddChild(ApplElem *element, ApplElem *child) noexcept
{
    if (!check_element(element) || !check_element(child))
        return FALSE;
    if (!AE_AddSuccessor(element, child)) {
        IVREL_EVENT();
        return FALSE;
    }
    return TRUE;
}

extern "C" IVREL_API ApplElem *AE_CreateChild(ApplElem *element, const char *name, int32_t baseId) noexcept
{
    if (!check_element(element))
        return nullptr;
    BaseElem *base = element->baseElem ? BE_GetBaseElemById(element->baseElem, baseId) : nullptr;
    if (!base) {
        char parameter[64];
        snprintf(parameter, sizeof parameter, "Base element with id %d", static_cast<int>(baseId));
        IVREL_REPORT(AO_NO_BASEELEM, parameter);
        return nullptr;
    }
    ApplElem *child = AE_Create(name, base);
    releaseRef(base);
    if (!child) {
        IVREL_EVENT();
        return nullptr;
    }
    if (!AE_AddChild(element, child))
        IVREL_EVENT();
    return child;
}

// ---- levels ------------------------------------------------------------------------

extern "C" IVREL_API int32_t AE_GetLevel(ApplElem *element) noexcept
{
    if (!check_element(element))
        return 0;
    if (element->level != kUnknownLevel)
        return element->level;
    return ivrel::guarded<int32_t>(kUnknownLevel, "AE_GetLevel", [&]() -> int32_t {
        // Up the fathers until an element whose level is known or final; the
        // elements on the way then take theirs from the top down.
        Held held;
        std::unordered_set<ApplElem *> visited;
        std::vector<ApplElem *> chain;
        ApplElem *current = element;
        while (true) {
            if (current->level != kUnknownLevel)
                break;
            if (!current->baseElem) {
                current->level = AE_LEVEL_NO_BASE_ELEM;
                break;
            }
            const int32_t id = BE_GetId(current->baseElem);
            if (id == BE_ID_AoAny) {
                current->level = 1;
                break;
            }
            if (!visited.insert(current).second) {
                report_cycle(current, __LINE__);
                current->level = AE_LEVEL_CYCLE;
                break;
            }
            held.elements.reserve(held.elements.size() + 1);  // no throw between the lookup and the keeping
            chain.reserve(chain.size() + 1);
            bool failed = false;
            ApplElem *father = father_of(current, failed);
            if (failed)
                return kUnknownLevel;
            if (!father) {
                current->level = id == BE_ID_AoEnvironment ? 0 : AE_LEVEL_NO_FATHER;
                break;
            }
            held.elements.push_back(father);
            chain.push_back(current);
            current = father;
        }
        int32_t level = current->level;
        for (auto below = chain.rbegin(); below != chain.rend(); ++below) {
            ++level;
            (*below)->level = level;
        }
        return element->level;
    });
}

// ---- element paths -------------------------------------------------------------------

extern "C" IVREL_API char *AE_GetAsamPath(ApplElem *element) noexcept
{
    if (!check_element(element))
        return nullptr;
    if (!element->name) {
        IVREL_EVENT();
        return nullptr;
    }
    return ivrel::guarded<char *>(nullptr, "AE_GetAsamPath", [&]() -> char * {
        Held held;
        std::unordered_set<ApplElem *> visited;
        std::vector<const char *> names;  // this element first
        ApplElem *current = element;
        while (true) {
            visited.insert(current);
            names.push_back(current->name);
            if (base_id(current) == BE_ID_AoEnvironment)
                break;
            held.elements.reserve(held.elements.size() + 1);  // no throw between the lookup and the keeping
            bool failed = false;
            ApplElem *above = father_of(current, failed);
            if (failed)
                return nullptr;
            if (!above) {
                Environment *environment = AE_GetEnvironment(current);
                above = environment ? ENV_GetApplElem(environment) : nullptr;
                releaseRef(environment);
            }
            if (!above) {
                IVREL_EVENT();
                break;
            }
            held.elements.push_back(above);
            if (visited.count(above)) {
                if (above != current)
                    report_cycle(above, __LINE__);
                break;
            }
            if (!above->name) {
                IVREL_EVENT();
                break;
            }
            current = above;
        }
        std::string path;
        for (auto name = names.rbegin(); name != names.rend(); ++name)
            path.append("/[").append(*name).append("]");
        char *text = static_cast<char *>(malloc(path.size() + 1));
        if (!text) {
            IVREL_REPORT(AO_NO_MEMORY, "AE_GetAsamPath");
            return nullptr;
        }
        memcpy(text, path.c_str(), path.size() + 1);
        return text;
    });
}

extern "C" IVREL_API ApplElem *AE_GetApplElemByAsamPath(ApplElem *element, const char *path) noexcept
{
    if (!check_element(element, kWrongE))
        return nullptr;
    if (!path) {
        IVREL_REPORT(AO_SYNTAX_ERROR_IN_ASAMPATH, "AE_GetApplElemByAsamPath");
        return nullptr;
    }
    char *copy = strdup(path);
    if (!copy) {
        IVREL_REPORT(AO_NO_MEMORY, "AE_GetApplElemByAsamPath");
        return nullptr;
    }
    AE_IncreaseRef(element);
    ApplElem *current = element;
    char *rest = copy;
    while (current && rest) {
        char *name = nullptr;
        char *next = AsamGetInstDesc(rest, &name, nullptr, nullptr);
        ApplElem *found = nullptr;
        if (!name) {
            IVREL_EVENT();
        } else if (!current->successors) {
            // No successors: the segment names none of them.
            report_named(AO_NOT_FOUND, "Application element: ", name, __LINE__);
        } else if (ObjectList *successors = AE_ListSuccessors(current)) {
            AttachObjectList(successors);
            for (int32_t i = 0; i < successors->count && !found; ++i) {
                void *member = successors->objects[i];
                if (member && getObjType(member) == OBJ_APPLELEM &&
                    AE_CompareName(static_cast<ApplElem *>(member), name, 0) == 0) {
                    found = static_cast<ApplElem *>(member);
                    AE_IncreaseRef(found);
                }
            }
            DetachObjectList(successors);
            ObjectListDelete(successors);
            if (!found)
                report_named(AO_NOT_FOUND, "Application element: ", name, __LINE__);
        } else {
            IVREL_EVENT();
        }
        releaseRef(current);
        current = found;
        rest = next;
    }
    free(copy);
    return current;
}

// ---- the walk over the successors ---------------------------------------------------------

namespace {

struct Walk {
    AE_TreeVisitor visitor;
    void *argument;
    std::unordered_set<ApplElem *> onPath;
};

void walk(ApplElem *element, Walk &state)
{
    state.visitor(element, state.argument);
    ObjectList *successors = AE_ListSuccessors(element);
    if (!successors)
        return;
    state.onPath.insert(element);
    AttachObjectList(successors);
    for (int32_t i = 0; i < successors->count; ++i) {
        void *member = successors->objects[i];
        if (!member || getObjType(member) != OBJ_APPLELEM)
            continue;
        ApplElem *successor = static_cast<ApplElem *>(member);
        if (state.onPath.count(successor)) {
            report_named(AO_EVENT, "Cycle of successors at application element ", name_of(successor), __LINE__);
            continue;
        }
        walk(successor, state);
    }
    DetachObjectList(successors);
    ObjectListDelete(successors);
    state.onPath.erase(element);
}

}  // namespace

extern "C" IVREL_API ivbool AE_TraverseTree(ApplElem *element, AE_TreeVisitor visitor, void *argument) noexcept
{
    if (!check_element(element))
        return FALSE;
    if (!visitor) {
        IVREL_REPORT(AO_WRONG_ARGUMENTS, "AE_TraverseTree");
        return FALSE;
    }
    ivrel::attach_unless_owner(element, element->owner);
    return ivrel::guarded<ivbool>(FALSE, "AE_TraverseTree", [&]() -> ivbool {
        Walk state{visitor, argument, {}};
        walk(element, state);
        return TRUE;
    });
}

// ---- security of fathers ------------------------------------------------------------------

namespace {

std::atomic<uint64_t> g_modelGeneration{1};

bool own_security(const ApplElem *element) { return element->securityLevel != 0 && element->securityLevel != 4; }

// The answer cached on the element, when it was computed in this generation.
bool answer_holds(const ApplElem *element, uint64_t generation)
{
    return (element->flags & ivrel::kAeParentSecurityKnown) && element->parentSecurityGeneration == generation;
}

}  // namespace

uint64_t ivrel::model_generation() noexcept { return g_modelGeneration.load(std::memory_order_acquire); }

void ivrel::model_changed() noexcept { g_modelGeneration.fetch_add(1, std::memory_order_acq_rel); }

ivrel::ParentSecurity ivrel::security_on_parent(ApplElem *element) noexcept
{
    // Stamped with the generation the walk began in: a change made meanwhile
    // (also the walk's own lookups of fathers) has the next caller compute
    // the answer again.
    const uint64_t generation = model_generation();
    if (answer_holds(element, generation))
        return (element->flags & kAeParentSecurity) ? ParentSecurity::Secured : ParentSecurity::None;
    return guarded<ParentSecurity>(ParentSecurity::Unknown, "AE_HaveSecurityOnParent", [&]() -> ParentSecurity {
        // Up the fathers until an element that answers for itself; every
        // element on the way then gives that answer.  An element whose
        // answer is stale looks its father up again: a changed reference may
        // have given it another.
        std::unordered_set<ApplElem *> visited;
        std::vector<ApplElem *> chain;
        ApplElem *current = element;
        bool result = false;
        while (true) {
            if (answer_holds(current, generation)) {
                result = (current->flags & kAeParentSecurity) != 0;
                break;
            }
            if (!visited.insert(current).second) {
                report_cycle(current, __LINE__);
                break;
            }
            chain.push_back(current);
            if (own_security(current)) {
                result = true;
                break;
            }
            current->flags.fetch_and(~kAeFatherKnown, std::memory_order_acq_rel);
            bool failed = false;
            releaseRef(father_of(current, failed));
            if (failed)
                return ParentSecurity::Unknown;
            ApplElem *father = current->father.load(std::memory_order_acquire);
            if (!father)
                break;
            current = father;
        }
        for (ApplElem *below : chain) {
            if (result)
                below->flags |= kAeParentSecurity;
            else
                below->flags &= ~kAeParentSecurity;
            below->flags |= kAeParentSecurityKnown;
            below->parentSecurityGeneration = generation;
        }
        return result ? ParentSecurity::Secured : ParentSecurity::None;
    });
}

extern "C" IVREL_API ivbool AE_HaveSecurityOnParent(ApplElem *element) noexcept
{
    if (!check_element(element))
        return FALSE;
    // An answer that cannot be had counts as security: a check that asks
    // then refuses rather than grants.
    const ivrel::ParentSecurity answer = ivrel::security_on_parent(element);
    if (answer == ivrel::ParentSecurity::Unknown) {
        IVREL_EVENT();
        return TRUE;
    }
    return answer == ivrel::ParentSecurity::Secured ? TRUE : FALSE;
}

extern "C" IVREL_API ObjectList *AE_ListSecurtiyParents(ApplElem *element) noexcept
{
    if (!check_element(element))
        return nullptr;
    ObjectList *list = ivrel::guarded<ObjectList *>(nullptr, "AE_ListSecurtiyParents", [&]() -> ObjectList * {
        std::unordered_set<ApplElem *> visited;
        std::vector<ApplElem *> parents;
        for (ApplElem *current = element; current; current = current->father.load(std::memory_order_acquire)) {
            if (!visited.insert(current).second) {
                report_cycle(current, __LINE__);
                break;
            }
            parents.push_back(current);
            if (current->securityLevel != 0)
                break;
        }
        return list_of(parents);
    });
    if (!list)
        IVREL_EVENT();
    return list;
}
