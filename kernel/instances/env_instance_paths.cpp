// The environment's instance lookups: its environment instance, and the
// instance an absolute ASAM path names.
#include <cstdlib>
#include <cstring>
#include <string>

#include "model/application/appl_elem.h"
#include "instances/asam_path.h"
#include "objects/held.h"
#include "instances/inst_elem_relations.h"
#include "objects/object_check.h"
#include "objects/report.h"
#include "objects/report_watch.h"
#include "ivrel_appl_elem.h"
#include "ivrel_asam_path.h"
#include "ivrel_env.h"
#include "ivrel_env_instances.h"
#include "ivrel_env_lookup.h"
#include "ivrel_error.h"
#include "ivrel_inst_elem.h"
#include "ivrel_instance_loading.h"
#include "ivrel_instance_pool.h"
#include "ivrel_object.h"
#include "ivrel_object_list.h"
#include "ivrel_selection_state.h"
#include "ivrel_string.h"
#include "ivrel_thread.h"

namespace {

constexpr const char *kMissing = "Environment";
constexpr const char *kWrongE = "Expected: ENV, input: %d";

using ivrel::OwnedText;

// Lets a missing path or name go into strclone, std::string and the reports as the empty text,
// since building a std::string from a null pointer is undefined.
const char *shown(const char *text) { return text ? text : ""; }

// Reports the code with the parameter built by the caller; the bare code
// when the text cannot be made.
template <typename Build>
void report_built(uint32_t code, int32_t line, Build build) noexcept
{
    // Building the text may run out of memory. The exception has to end here, because leaving a
    // noexcept function would terminate the program.
    try {
        const std::string parameter = build();
        ivrel::report(code, __FILE__, line, parameter.c_str());
    } catch (...) {
        ivrel::report(code, __FILE__, line);
    }
}

// The environment instance's name and version as a path's first segment
// names them; the instance and the texts stay the caller's while it holds
// the instance.
struct EnvironmentInstance {
    InstElem *instance = nullptr;  // with a reference
    const char *name = nullptr;    // the instance's own text
    OwnedText version;             // nullptr: the element has no version attribute
    ~EnvironmentInstance() { releaseRef(instance); }
};

// Fills found as far as it gets: without an element, loaded instances or a first instance, name
// stays nullptr, and resolve then treats the environment as unnamed.
void find_environment_instance(ApplElem *root, EnvironmentInstance &found)
{
    if (!root || !AE_LoadInstances(root, FALSE))
        return;
    found.instance = AE_GetInstElem(root, 0);
    if (!found.instance)
        return;
    found.name = IE_GetName(found.instance);
    const int32_t position = ivrel::version_position(root);
    if (position >= 0)
        found.version.reset(ivrel::version_text(found.instance, position));
}

// Whether a warning or an error of the lookup's own is the thread's last
// report (not the note of an empty listing, nor the information that the
// environment instance is missing or named otherwise).
bool failure_told(const ivrel::ReportWatch &watch)
{
    if (!watch.reported())
        return false;
    // Only the last report counts: an error followed by one of these three codes is taken as not
    // told, and ENV_GetInstElemByAsamPath then adds its own report.
    const uint32_t last = ERR_GetLast();
    return last != AO_NO_INSTELEM && last != AO_DIFFERENT_ENV_NAMES && last != AO_NO_ENVIRONMENT;
}

// A missing text equals nothing, not even another missing one.
bool same(const char *a, const char *b) { return a && b && std::strcmp(a, b) == 0; }

// The instance of that element and name (mode 0: equal names), nullptr when
// there is none.
InstElem *by_element_and_name(Environment *environment, const char *element, const char *name)
{
    ApplElem *found = ENV_GetApplElemByName(environment, element);
    if (!found)
        return nullptr;
    InstElem *instance = AE_GetInstElemByName(found, name, 0);
    releaseRef(found);
    return instance;
}

// Matches the first segment against the environment instance, which decides where the lookup
// starts, then resolves at most one more segment here and leaves the remainder to
// IE_GetInstElemByAsamPath. The result carries a reference for the caller.
InstElem *resolve(Environment *environment, const char *path)
{
    if (Collection *pool = ENV_GetPool(environment)) {
        AttachObjects(pool);
        releaseRef(pool);
    }
    ApplElem *root = ENV_GetApplElem(environment);
    EnvironmentInstance top;
    find_environment_instance(root, top);
    // This is root's own text, so root is released only after the last use of rootName.
    const char *rootName = root ? root->name : nullptr;

    // AsamGetInstDesc cuts and unescapes the text in place, so it works on a copy. The element,
    // name, version and rest pointers point into this copy and are valid only while it lives; path
    // stays whole for the reports.
    OwnedText copy(strclone(shown(path)));
    if (!copy.get()) {
        releaseRef(root);
        IVREL_EVENT();
        return nullptr;
    }
    char *element = nullptr;
    char *name = nullptr;
    char *version = nullptr;
    // For "/[Env]Main;1/[Test]Run" this gives element "Env", name "Main", version "1" and rest
    // "[Test]Run".
    char *rest = AsamGetInstDesc(copy.get(), &element, &name, &version);
    // The name is nullptr when the closing ']' is missing, as in "[Env". A segment "[Env]" passes,
    // with an empty name.
    if (!element || !name) {
        releaseRef(root);
        IVREL_REPORT(AO_INVALID_ASAM_PATH, shown(path));
        return nullptr;
    }

    InstElem *current = nullptr;  // with a reference
    InstElem *father = nullptr;   // with a reference
    // Without a named environment instance to compare with, the first segment is looked up as an
    // ordinary element and instance, and its version is not used.
    if (!top.name || !rootName) {
        IVREL_REPORT(AO_NO_ENVIRONMENT, nullptr);
        current = by_element_and_name(environment, element, name);
        increaseRef(current);
        father = current;
    } else if ((!version || !top.version.get() || same(version, top.version.get())) && same(element, rootName) &&
               same(name, top.name)) {
        // The first segment names the environment instance. Versions were compared only if both
        // the path and the instance have one, so "[Env]Main" also matches an instance of version
        // "1".
        if (!rest) {
            // top gives back its own reference when it goes out of scope, so the caller needs one
            // more.
            increaseRef(top.instance);
            releaseRef(root);
            return top.instance;
        }
        char *second = nullptr;
        char *secondName = nullptr;
        char *secondVersion = nullptr;
        rest = AsamGetInstDesc(rest, &second, &secondName, &secondVersion);
        // AsamGetInstDesc has already reported the malformed segment.
        if (!second || !secondName) {
            releaseRef(root);
            return nullptr;
        }
        // No father is given, so the second segment is searched among all instances of its
        // element, whether or not they are related to the environment instance.
        current = ivrel::env_getinstelembyasampath(environment, second, secondName, secondVersion, nullptr);
        if (!current && rest) {
            // The instances below an instance that is not there are not
            // looked for elsewhere.
            releaseRef(root);
            IVREL_REPORT(AO_INVALID_ASAM_PATH, path);
            return nullptr;
        }
        // current and father each own a reference, because they are released separately below.
        increaseRef(current);
        father = current;
    } else {
        report_built(AO_DIFFERENT_ENV_NAMES, __LINE__, [&] {
            return "Differ environment names <" + std::string(element) + "\\" + name + "> and <" + rootName + "\\" +
                   top.name + ">";
        });
        ApplElem *named = ENV_GetApplElemByName(environment, element);
        if (named) {
            current = AE_GetInstElemByName(named, name, 0);
            releaseRef(named);
        } else {
            // The model has no element of that name, so the environment instance itself stands in
            // for the first segment.
            current = top.instance;
            increaseRef(current);
        }
    }
    releaseRef(root);

    InstElem *result = nullptr;
    // The path is used up: the reference moves from current to result, and clearing current marks
    // that it no longer owns one.
    if (!rest) {
        result = current;
        current = nullptr;
    } else {
        releaseRef(current);
        current = nullptr;
        char *next = nullptr;
        char *nextName = nullptr;
        char *nextVersion = nullptr;
        rest = AsamGetInstDesc(rest, &next, &nextName, &nextVersion);
        if (next && nextName) {
            InstElem *found = ivrel::env_getinstelembyasampath(environment, next, nextName, nextVersion, father);
            if (!found) {
                IVREL_REPORT(AO_INVALID_ASAM_PATH, path);
            } else if (rest) {
                // The remaining segments are resolved starting from found, which must stay held
                // until that call returns.
                result = IE_GetInstElemByAsamPath(found, rest);
                releaseRef(found);
            } else {
                result = found;
            }
        }
    }
    releaseRef(father);
    return result;
}

}  // namespace

// Narrows the element's selection to the father and the name, lists what is left, and compares
// versions on that list. The selection belongs to the shared element, hence the saving and
// restoring around the lookup.
InstElem *ivrel::env_getinstelembyasampath(Environment *environment, const char *element, const char *instance,
                                           const char *version, InstElem *father) noexcept
{
    ApplElem *found = ENV_GetApplElemByName(environment, element);
    if (!found)
        return nullptr;
    SavedSelect *saved = nullptr;
    // Nothing has been changed yet, so a failed save can return without a restore.
    if (!ivrel::save_selection_state(found, &saved)) {
        releaseRef(found);
        return nullptr;
    }
    AE_SetUserGroupObject(found, nullptr);
    AE_ResetSelectInstElem(found);
    InstElem *result = nullptr;
    // When strmkwildcard gives no text, the selection below falls back to the name as it was
    // passed.
    OwnedText literal(instance ? strmkwildcard(instance) : nullptr);
    if (AE_SelectInstElemByRef(found, father) &&
        AE_SelectInstElemByName(found, literal.get() ? literal.get() : instance)) {
        ObjectList *listed = AE_ListInstElems(found);
        const int32_t count = ObjectListGetCount(listed);
        // With a version, even a single listed instance must match it. For three instances with
        // versions 1, 2 and 2, asking for "1" finds one, "2" is ambiguous, and "3" gives nullptr
        // without a report from here.
        if (count > 0 && version) {
            const int32_t position = ivrel::version_position(found);
            if (position < 0) {
                report_built(AO_BASE_ATTRIBUTE_REQUIRED, __LINE__,
                             [&] { return "version at element " + std::string(shown(found->name)); });
            } else {
                for (int32_t i = 0; i < count; ++i) {
                    auto *candidate = static_cast<InstElem *>(listed->objects[i]);
                    // An instance whose version text cannot be made counts as no match, and the
                    // search goes on.
                    char *text = candidate ? ivrel::version_text(candidate, position) : nullptr;
                    const bool match = text && std::strcmp(text, version) == 0;
                    std::free(text);
                    if (!match)
                        continue;
                    // A second match makes the path ambiguous, so the first match is given back
                    // and the search stops.
                    if (result) {
                        IVREL_REPORT(AO_NO_UNIQUE_ASAMPATH, "more then one instance found.");
                        releaseRef(result);
                        result = nullptr;
                        break;
                    }
                    result = candidate;
                    // The result needs its own reference, as the list is deleted before the
                    // return.
                    increaseRef(result);
                }
            }
        } else if (count == 1) {
            result = static_cast<InstElem *>(listed->objects[0]);
            increaseRef(result);
        } else if (count > 1) {
            report_built(AO_NO_UNIQUE_ASAMPATH, __LINE__,
                         [&] { return std::to_string(static_cast<long>(count)) + " instance found."; });
        }
        ObjectListDelete(listed);
    } else {
        IVREL_EVENT();
    }
    // Runs after a failed selection too, since the element was already changed by then. A failed
    // restore is reported but does not discard the result.
    if (!AE_RestoreSelect(found, saved))
        IVREL_EVENT();
    releaseRef(found);
    return result;
}

// The environment instance is the one at position 0 of the environment's own application element.
// Without that element or instance the result is nullptr, after AO_EVENT.
extern "C" IVREL_API InstElem *ENV_GetInstElem(Environment *environment) noexcept
{
    IVREL_CHECK_OBJ_FMT(environment, OBJ_ENVIRONMENT, kMissing, kWrongE, nullptr);
    ApplElem *root = ENV_GetApplElem(environment);
    InstElem *instance = root ? AE_GetInstElem(root, 0) : nullptr;
    releaseRef(root);
    if (!instance)
        IVREL_EVENT();
    return instance;
}

extern "C" IVREL_API InstElem *ENV_GetInstElemByAsamPath(Environment *environment, const char *path) noexcept
{
    IVREL_CHECK_OBJ_FMT(environment, OBJ_ENVIRONMENT, kMissing, kWrongE, nullptr);
    // Set up before resolve runs, so that failure_told can judge the reports made during the
    // lookup.
    ivrel::ReportWatch watch;
    InstElem *found = resolve(environment, path);
    // A path that names nothing is never left at an empty listing's note
    // or the information on the environment: the caller is told.
    if (!found && !failure_told(watch))
        IVREL_REPORT(AO_INVALID_ASAM_PATH, shown(path));
    return found;
}
