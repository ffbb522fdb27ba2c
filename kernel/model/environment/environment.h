// The environment's record, shared by the files that make up environments
// (their life and pool in env.cpp, their lookups in env_lookup.cpp).  A
// service also needs to know whether an environment holds its back
// reference without taking a reference.
#pragma once

#include <atomic>
#include <cstdint>

#include "ivrel_appl_elem.h"
#include "ivrel_collection.h"
#include "ivrel_enum_def.h"
#include "ivrel_initial_rights.h"
#include "ivrel_object.h"
#include "ivrel_object_list.h"
#include "ivrel_service.h"

namespace ivrel {

// The search aids of an environment's element pool and enumeration list
// (env_lookup.cpp), made by the first search that needs them and given back
// with the record (a plain pointer with its destructor: the record stays
// standard layout).
struct EnvironmentIndex;
struct EnvironmentIndexHolder {
    EnvironmentIndex *index = nullptr;
    EnvironmentIndexHolder() = default;
    ~EnvironmentIndexHolder();
    EnvironmentIndexHolder(const EnvironmentIndexHolder &) = delete;
    EnvironmentIndexHolder &operator=(const EnvironmentIndexHolder &) = delete;
};

}  // namespace ivrel

// The fields in the order of the environment's layout.
struct Environment {
    ObjectHeader header;
    Service *service;                     // counted, may be absent
    Driver *driver;                       // counted, may be absent
    ApplElem *root;                       // counted; provisional until an element of base id 1 is added
    Collection *pool;                     // "aePool": every element, each holding a reference back
    Collection *enumerations;             // "edPool": the enumeration definitions in use
    uint32_t userValue;                   // kept for the caller
    struct AccessKeyList *accessKeys;     // owned: in force while set (the structure may not change)
    UserGroup *userGroup;                 // counted: the logged-in user's groups; none for a superuser
    InitialRightSequence *initialRights;  // owned: applied to new instances
    ObjectList *measurementGroup;         // owned: built once on first use (env_paths.cpp), not copied
    ApplElem *cachedElements[6];          // counted: base ids 13, 11, 4, 39, 40 and 38; valid with kCacheValid
    uint32_t driverSelection;             // the driver's capability bits
    char *openMode;                       // owned
    uint16_t loadNextId;                  // 0 not read, 1 off, 2 on
    uint16_t useUniqueRefName;            // 0 not read, 1 off, 2 on
    uint32_t flags;
    // Owned; guarded by its own lock, as the cached elements are.
    ivrel::EnvironmentIndexHolder index;
    Environment *source;  // counted: the environment this one is a copy of (ENV_Copy), or none
};

namespace ivrel {

// Flags of the record.
inline constexpr uint32_t kEnvOpen = 0x1;
inline constexpr uint32_t kEnvSearchRead = 0x4;
inline constexpr uint32_t kEnvSearchOn = 0x8;
inline constexpr uint32_t kEnvGuessOn = 0x20;
inline constexpr uint32_t kEnvCacheValid = 0x40;
// Set by the service's open when the login of its user was refused (or
// could not be made): every get and put through the environment is refused
// until the driver closes it.
inline constexpr uint32_t kEnvLoginRefused = 0x80;

// The flags word is changed by callers on several threads (options read on
// first use, the element cache): every change is one atomic step.
inline std::atomic_ref<uint32_t> env_flags(Environment *environment)
{
    return std::atomic_ref<uint32_t>(environment->flags);
}
inline bool env_has_flag(Environment *environment, uint32_t bit) { return (env_flags(environment).load() & bit) != 0; }
inline void env_set_flag(Environment *environment, uint32_t bit) { env_flags(environment).fetch_or(bit); }
inline void env_clear_flag(Environment *environment, uint32_t bit) { env_flags(environment).fetch_and(~bit); }

// Whether the environment's open refused its login (login.cpp): then
// reports AO_ACCESS_DENIED ("<what> through environment <name>, whose login
// was refused") and answers true.  Not an environment, or none: false,
// nothing reported.
bool environment_refused(void *environment, const char *what) noexcept;

// Whether the element's instances may not be read: its environment's login
// was refused (instance_pool.cpp).  Then reported as environment_refused does
// ("Reading the instances of <element> through environment ...") and true.
// The exported readers of a pool (AE_GetPool, AE_GetInstElem,
// AE_ListInstElems and the other lookups of pooled instances) ask it first;
// the kernel's own work takes the pool through element_pool
// (instance_pool_work.h), which does not.
bool pool_read_refused(ApplElem *element) noexcept;

// Drops the stored instances that a login's checks loaded into the pools of
// the environment's user and user-group elements (AE_ReLoadInstances), so
// that a refused login leaves none of them, nor their passwords, behind.
void drop_login_instances(Environment *environment) noexcept;

// Traces the access keys in force through AccessKeyListPrint (a copy taken
// under the lock of the access-key fields, access_keys.cpp); without keys
// its "no list" line.
void environment_print_access_keys(Environment *environment) noexcept;

// A copy of the environment's access-key list, taken under the lock of the
// access-key fields (access_keys.cpp); `held` tells whether the environment
// holds a list.  NULL with held set when the copy cannot be made (reported).
struct AccessKeyList *environment_access_keys(Environment *environment, bool &held) noexcept;

// Whether the environment holds access keys, read under that lock.
bool environment_has_access_keys(Environment *environment) noexcept;

// Whether any environment of the process may hold access keys or a user
// group.  Every setter counts a field that turns set before it sets it and a
// field that turns empty after it empties it, so the count is never below the
// number of fields set: false means that no environment holds either, and no
// put needs a rights test.  True tells nothing of a given environment.
bool rights_may_be_held() noexcept;

// Counts a field of an environment (access keys or user group) that turns
// set (+1) or empty (-1); see rights_may_be_held.
void count_rights_field(int delta) noexcept;

// Marks the cached elements stale, under the cache's lock (env_lookup.cpp).
void environment_invalidate_cache(Environment *environment) noexcept;

// The first definition of the environment's enumeration list of exactly
// that name, with a reference; nullptr when none (nothing reported but what
// the scan of the list reports: definitions without a name).
EnumDef *environment_listed_enum(Environment *environment, const char *name) noexcept;

// Announces that the id of an element that belongs to an environment
// changed: the environments' id indexes made before are not trusted any
// more.
void element_ids_changed() noexcept;

// Drops the environment's search aids after an element or an enumeration
// definition left it (the positions behind it moved).
void environment_index_drop(Environment *environment) noexcept;

// True when the environment's service is this service.  Reads the field
// without a reference and without a report (both may be missing).
bool environment_holds(const Environment *environment, const Service *service) noexcept;

}  // namespace ivrel
