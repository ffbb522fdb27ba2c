// Services: the record and its life, its keys with their $(NAME) expansion
// and client filter, the keys it caches, and its environment.
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "model/services/asamc.h"
#include "foundation/containers/collection_scope.h"
#include "model/environment/environment.h"
#include "objects/held_reference.h"
#include "objects/kind.h"
#include "objects/kind_ops.h"
#include "foundation/text/name_lookup.h"
#include "objects/object_check.h"
#include "model/services/service.h"
#include "model/environment/system_variables.h"
#include "ivrel_collection.h"
#include "ivrel_datatypes.h"
#include "ivrel_env.h"
#include "ivrel_error.h"
#include "ivrel_generic.h"
#include "ivrel_object.h"
#include "ivrel_service.h"
#include "ivrel_string.h"
#include "ivrel_string_list.h"
#include "ivrel_thread.h"
#include "ivrel_trace.h"
#include "ivrel_variable.h"

namespace {

constexpr const char *kMissing = "Service";
constexpr const char *kExpected = "Expected: SRV, input: %d";
constexpr const char *kObjectsToDelete = "IVREL_NUMBER_OF_OBJECTS_TO_DELETE";

constexpr uint32_t kCheckIdAlways = 0x1;  // the value of CHECK_ID_ALWAYS
constexpr uint32_t kCheckIdRead = 0x2;    // CHECK_ID_ALWAYS has been read
// Kernel security switched off by the catalog's NOSECURITYACTIVE, or by
// library code (SRV_SetNoSecurityActive); a key set later never does.
constexpr uint32_t kSecurityOffByCatalog = 0x4;
constexpr uint32_t kSecurityOffByLibrary = 0x8;
// Either bit alone switches security off. SRV_Copy carries both into the copy but leaves the two
// CHECK_ID_ALWAYS bits behind, so a copy reads that key for itself.
constexpr uint32_t kSecurityOff = kSecurityOffByCatalog | kSecurityOffByLibrary;

// Neither answer is 0, because 0 in service->loadSubmatrix stands for "not read yet". The memory
// budget in lc_budget.cpp compares the getter's answer with 2, so the values must not be
// renumbered here alone.
constexpr int32_t kLoadSubmatrixNo = 1;
constexpr int32_t kLoadSubmatrixYes = 2;

// Gives a text in every case, "" for a service without a name, so that it can go straight into a
// %s. The text is the key collection's own and must not be freed.
const char *name_of(const Service *service)
{
    const char *name = service->keys ? COL_GetName(service->keys, TRUE) : nullptr;
    return name ? name : "";
}

// What ivrel::Kind needs to know of a service. The exported functions below go through Services
// for creating, checking, counting and releasing, so the steps that are particular to a service
// stand here and nowhere else.
struct ServiceKind {
    using Record = Service;
    using Operations = ivrel::Operations<SRV_Copy, SRV_Delete, SRV_Print, SRV_IncreaseRef>;
    static constexpr uint32_t type = OBJ_SERVICE;
    static constexpr const char *shortWord = "SRV";
    static constexpr const char *missing = kMissing;

    // The environment of a service holds a reference back to it.
    static int32_t internal_references(Service *service) noexcept
    {
        // Service and environment can refer to each other, and this reference is counted apart so
        // that the pair does not look as if it were in use from outside. An environment that
        // refers to some other service adds nothing.
        return ivrel::environment_holds(service->environment, service) ? 1 : 0;
    }

    static void trace_release(Service *service, int32_t count, int32_t internal, bool last) noexcept
    {
        const int32_t level = GetDebugLevel();
        if (level > 15)
            IVREL_Debug("SRV_Delete: %s (%p) refCount %ld internalRef %ld\n", 0, name_of(service),
                        static_cast<void *>(service), static_cast<long>(count), static_cast<long>(internal));
        if (last && level > 12)
            IVREL_Debug("SRV_Delete %p deleting\n", 0, static_cast<void *>(service));
    }

    // Gives back what the record refers to, beginning with SRV_Disconnect, which therefore still
    // finds the keys, the environment, the root and the driver in place.
    static void teardown(Service *service) noexcept
    {
        SRV_Disconnect(service);
        if (service->keys) {
            // The collection was detached when the service got it, but SRV_GetCollection attaches
            // it whenever it hands it out, so it is detached once more before this reference goes.
            DetachObject(service->keys);
            COL_Delete(service->keys);
        }
        if (Environment *environment = service->environment) {
            // The field is cleared before the environment is touched, so that whatever
            // ENV_SetService sets off no longer finds the environment through this service. The
            // local pointer still owns the reference until releaseRef.
            service->environment = nullptr;
            // Only a reference back to this very service is cut; an environment that has meanwhile
            // been given another service keeps that one.
            if (ivrel::environment_holds(environment, service))
                ENV_SetService(environment, nullptr);
            releaseRef(environment);
        }
        releaseRef(service->root);
        releaseRef(service->driver);
    }
};
using Services = ivrel::Kind<ServiceKind>;

Service *service_of(void *object) { return static_cast<Service *>(object); }

const ArrKeyCompareFunc kCompareService =
    reinterpret_cast<ArrKeyCompareFunc>(reinterpret_cast<void (*)()>(&SRV_CompareName));
const ArrKeyCompareFunc kCompareKey =
    reinterpret_cast<ArrKeyCompareFunc>(reinterpret_cast<void (*)()>(&VAR_CompareName));
// The comparison mode travels through COL_FindObjects as an untyped pointer. It is a number and is
// never to be dereferenced; SRV_FindObjects packs its caller's mode in the same way.
void *const kIgnoreCase = reinterpret_cast<void *>(static_cast<intptr_t>(STRCMP_IGNORE_CASE));
void *const kExact = reinterpret_cast<void *>(static_cast<intptr_t>(STRCMP_EXACT));

// The operations by which code that knows only an untyped object reaches a service. The lambdas
// have no captures, so they convert to plain function pointers, and they add nothing but the cast
// from void pointer.
constexpr ivrel::KindOps kServiceOps{
    .type = OBJ_SERVICE,
    .name = [](void *service) noexcept -> const char * { return SRV_GetName(service_of(service), TRUE); },
    .compare_name = [](void *service, const char *key,
                       int32_t mode) noexcept { return SRV_CompareName(service_of(service), key, mode); },
};

// Searches of service lists by name use the lists' name index; a service's
// name is its key collection's, whose changes the collections announce.
const ivrel::NameCompareRegistration kServiceNames{{kCompareService, OBJ_SERVICE, [](void *service) -> const char * {
                                                        // Reads the collection's name directly and not
                                                        // through SRV_GetName, which would report an event
                                                        // for every service without a name; here a null
                                                        // simply says there is none.
                                                        const Service *s = service_of(service);
                                                        return s->keys ? COL_GetName(s->keys, TRUE) : nullptr;
                                                    }}};

bool check_root(AsamC *root)
{
    // A null root passes, since a service may exist without one; only an object of another type is
    // refused and reported.
    return !root || ivrel::check_object(root, OBJ_ASAMC, "ASAM C", "expected: AC, input: %d", __FILE__, __LINE__);
}

// A new service, with an empty key collection of the name when asked for.
Service *create_service(const char *name, AsamC *root, bool withKeys)
{
    Service *service = Services::create();
    if (!service) {
        IVREL_REPORT(AO_NO_MEMORY, "SRV_Create");
        return nullptr;
    }
    if (withKeys) {
        if (!(service->keys = COL_Create(name))) {
            IVREL_EVENT();
            Services::destroy(service);
            return nullptr;
        }
        DetachObject(service->keys);
    }
    // The root is referenced only once the key collection exists, so the failure path above leaves
    // the root's count as it was.
    service->root = root;
    increaseRef(root);
    return service;
}

// A changed key is read again by the getters that cache it.
void forget_cached_keys(Service *service)
{
    // 0 is the mark for "not read yet" in both fields, so storing it makes the next
    // SRV_GetDrvFactor and SRV_GetLoadSubmatrix go back to the keys.
    service->driverFactor.store(0);
    service->loadSubmatrix.store(0);
}

// The first key of that name (ignoring case) with a reference for the
// caller; none when there is none or no key collection.  The caller holds
// the key collection.
Variable *find_key(Service *service, const char *key)
{
    if (!service->keys)
        return nullptr;
    // The final 1 asks for the first match alone, so the result is the variable itself and not a
    // collection of matches; the cast depends on that.
    return static_cast<Variable *>(
        COL_FindObjects(service->keys, const_cast<char *>(key), kCompareKey, kIgnoreCase, 1));
}

void trace_missing_key(Service *service, const char *key)
{
    if (GetDebugLevel() > 3)
        IVREL_Debug("Service variable <%s> is not found for service <%s>.\n", 0, key, name_of(service));
}

// The number of objects waiting to be released, as a new text.
char *objects_to_delete_text()
{
    // The longest 32-bit number, -2147483648, takes 11 characters and the terminating zero, so 16
    // are enough.
    char number[16];
    std::snprintf(number, sizeof number, "%d", static_cast<int>(GetNumberOfObjectsToDelete()));
    return strclone(number);
}

// How a key's text was read.
enum class Read {
    Answer,  // the text
    Absent,  // no such key, or a key without a text value (reported)
    // Kept apart from Absent because the callers part ways here: after Absent a getter may store
    // its default for good, after Failed it must try again next time, and key_shown hides the key.
    Failed,  // the key is there, but its text could not be made (reported)
};

// The text of a key's value with its references expanded.  `secret` is set
// when a PASSWORD system variable took part; set on entry (a secret key),
// no value expanded for it reaches the trace.
char *expanded_value(Service *service, Variable *variable, bool &secret, Read &read)
{
    // Absent stands until a text has been found, so the early return and both reports below leave
    // with it; only the expansion at the end decides between Answer and Failed.
    read = Read::Absent;
    void *value = VAR_GetValue(variable, TRUE);
    if (!value)
        return nullptr;  // a key without value: no report
    char *answer = nullptr;
    if (getObjType(value) != OBJ_GENERIC) {
        IVREL_REPORT(AO_WRONG_OBJECT, "Expect Generic");
    } else {
        Generic *generic = static_cast<Generic *>(value);
        const char *text =
            GEN_GetDataType(generic) == DT_STRING ? static_cast<const char *>(GEN_GetValue(generic)) : nullptr;
        if (!text) {
            const char *typeName = GEN_GetDataTypeName(generic);
            char parameter[96];
            std::snprintf(parameter, sizeof parameter, "Expected: DT_STRING, input: %s", typeName ? typeName : "");
            IVREL_REPORT(AO_WRONG_DATATYPE, parameter);
        } else {
            bool fromSecret = false;
            answer = ivrel::expand_references(service->root, text, ivrel::UnknownReference::Empty, &fromSecret, secret);
            // The flag is only ever raised, never lowered. A key with a harmless name becomes
            // secret when its text refers to a PASSWORD system variable, and info_text then leaves
            // its value out of the trace.
            secret = secret || fromSecret;
            read = answer ? Read::Answer : Read::Failed;
            if (!answer)
                IVREL_EVENT();
        }
    }
    releaseRef(value);
    return answer;
}

// SRV_GetInfo: the answer, whether it may not be traced, and how it was read.
char *info_text(Service *service, const char *key, bool &secret, Read &read)
{
    // The key's own name is judged first, so that the expansion already knows whether it may
    // trace. Then come, in this order, the computed object counter, the service's keys and, for
    // DEBUGLEVEL alone, the root's system variables.
    secret = ivrel::names_a_secret(key);
    read = Read::Absent;
    char *answer = nullptr;
    Variable *variable = nullptr;
    // This name is matched exactly and before the keys are searched, so a stored key of the same
    // spelling is not consulted.
    if (std::strcmp(key, kObjectsToDelete) == 0) {
        answer = objects_to_delete_text();
        read = answer ? Read::Answer : Read::Failed;
    } else {
        {
            // The collection is held for the search only. The variable comes back with a reference
            // of its own, which keeps it alive while its value is expanded after the hold has
            // ended.
            ivrel::HeldCollection use(service->keys);
            variable = find_key(service, key);
        }
        if (variable) {
            answer = expanded_value(service, variable, secret, read);
            releaseRef(variable);
        } else {
            // Reached only when the service has no key of that name, so a service's own DEBUGLEVEL
            // wins over the root's. Without a root, or without a value there, the event is
            // reported and the answer remains Absent.
            if (std::strcmp(key, "DEBUGLEVEL") == 0) {
                bool fromSecret = false;
                if (service->root)
                    answer = ivrel::system_variable_value(service->root, key, &fromSecret);
                secret = secret || fromSecret;
                if (answer)
                    read = Read::Answer;
                else
                    IVREL_EVENT();
            }
            if (!answer)
                trace_missing_key(service, key);
        }
    }
    // The answer is printed only while the secret flag is still down, so the test has to come
    // after the expansion, which may have raised it.
    if (GetDebugLevel() >= 14 && !secret)
        IVREL_Debug("SRV_GetInfo: %s=<%s>\n", 0, key, answer ? answer : "(null)");
    return answer;
}

// The leading decimal integer of a text, 0 when it has none, clamped to 32
// bits.
int32_t leading_integer(const char *text)
{
    // strtol skips leading blanks and stops at the first character that is no digit: "12abc" gives
    // 12 and "abc" gives 0. Where long has 64 bits "3000000000" fits and is cut to 2147483647
    // below; where it has 32, strtol itself stops at that value.
    const long value = std::strtol(text, nullptr, 10);
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

// Whether the key's text equals "yes" ignoring case; false when absent.
// `read` tells whether the answer may be kept.
bool key_says_yes(Service *service, const char *key, Read &read)
{
    bool secret = false;
    char *text = info_text(service, key, secret, read);
    // The whole text has to match: "Yes" and "YES" count, while "1", "true" or "yes please" do
    // not. A missing or failed text counts as no, and `read` tells the caller which of the two it
    // was.
    const bool yes = text && StringCompare(text, "yes", STRCMP_IGNORE_CASE) == 0;
    std::free(text);
    return yes;
}

// Stores the value (the caller keeps its reference) as the key's, creating
// the key, and the key collection under the given name, when absent.
ivbool store_key(Service *service, const char *key, Generic *value, const char *collectionName)
{
    // A service may have no key collection yet, and then the first stored key creates one. The
    // collection stays with the service even if storing the key fails afterwards.
    if (!service->keys) {
        if (!(service->keys = COL_Create(collectionName))) {
            IVREL_EVENT();
            return FALSE;
        }
        DetachObject(service->keys);
    }
    bool stored = false;
    {
        // Search and append share one hold on the collection, so no other holder can add the same
        // key between them and leave it there twice.
        ivrel::HeldCollection use(service->keys);
        // An existing variable is changed in place and keeps its spelling: the search ignores
        // case, so storing "driver_factor" changes DRIVER_FACTOR and adds no second key.
        if (Variable *variable = find_key(service, key)) {
            stored = VAR_SetValue(variable, value, TRUE);
            releaseRef(variable);
        } else if (Variable *created = VAR_Create(key)) {
            // A new variable gets its value before it joins the collection, so no one finds it
            // there empty. The reference from VAR_Create is given back whether or not the append
            // succeeded.
            stored = VAR_SetValue(created, value, TRUE) && COL_AppendObject(service->keys, created, TRUE);
            releaseRef(created);
        }
    }
    if (!stored) {
        IVREL_EVENT();
        return FALSE;
    }
    // The cached answers are dropped only after the new value is in place; dropped earlier, a
    // getter on another thread could read the old value and cache it again.
    forget_cached_keys(service);
    return TRUE;
}

// Whether the key equals an entry of the list, ignoring case; an entry
// missing from the list (its text could not be had) might be the key.
bool listed(const StringList *list, const char *key)
{
    for (int32_t i = 0; i < list->count; ++i)
        if (!list->stream[i] || StringCompare(key, list->stream[i], STRCMP_IGNORE_CASE) == 0)
            return true;
    return false;
}

// Whether the root has a system variable of exactly that name.
bool has_system_variable(AsamC *root, const char *name)
{
    ivrel::HeldCollection use(root->systemVariables);
    // The name is matched with its exact case here, while service keys are searched ignoring case.
    void *found = COL_FindObjects(root->systemVariables, const_cast<char *>(name), kCompareKey, kExact, 1);
    releaseRef(found);
    // The pointer is only compared with null after its reference has gone; it must not be used for
    // anything else here.
    return found != nullptr;
}

// Whether a client may see the key.  What cannot be read hides it.
bool key_shown(Service *service, const char *key)
{
    // A key named like a password is never shown, whatever the filter says.
    if (ivrel::names_a_secret(key))
        return false;
    bool secret = false;
    Read read = Read::Absent;
    // The filter text is read in two ways. If it names a system variable, that variable's values
    // are the hidden keys: with the filter HIDE and the values USER and HOST, USER is hidden and
    // PORT is shown. If there is no such variable, the text is itself the one hidden key, here
    // HIDE.
    char *filter = info_text(service, "FILTER_VARIABLES", secret, read);
    if (read == Read::Failed)
        return false;
    if (!filter)
        return true;  // the one key hidden without a filter, DB_PASSWORD, is a password
    AsamC *root = service->root;
    // Starts as hidden and stays so when the system variable exists but its value list could not
    // be had; neither branch below then applies.
    bool shown = false;
    if (StringList *list = root ? AC_GetSysVarValueList(root, filter) : nullptr) {
        shown = !listed(list, key);
        StringListDelete(list);
    } else if (!root || !has_system_variable(root, filter)) {
        shown = StringCompare(key, filter, STRCMP_IGNORE_CASE) != 0;
    }
    std::free(filter);
    return shown;
}

}  // namespace

IVREL_REGISTER_KIND(kServiceOps)

char *ivrel::service_key(Service *service, const char *key, bool &failed) noexcept
{
    // Does the work of SRV_GetInfo and also tells apart the two meanings of a null: with `failed`
    // set the key is there but its text could not be made, otherwise there is no usable key. The
    // text is the caller's to free.
    bool secret = false;
    Read read = Read::Absent;
    char *text = info_text(service, key, secret, read);
    failed = read == Read::Failed;
    return text;
}

// ---- the object ----------------------------------------------------------------

extern "C" IVREL_API Service *SRV_Create(const char *name, AsamC *root) noexcept
{
    if (!check_root(root))
        return nullptr;
    return create_service(name, root, true);
}

extern "C" IVREL_API Service *SRV_Copy(Service *service) noexcept
{
    IVREL_CHECK_KIND(Services, service, nullptr);
    // The copy starts without keys, because COL_Copy supplies the collection together with its
    // name. It shares the root, while the environment, the driver and the user value are not taken
    // over.
    Service *copy = create_service(nullptr, service->root, false);
    if (!copy) {
        IVREL_REPORT(AO_EVENT, "SRV_Create failed in SRV_Copy");
        return nullptr;
    }
    if (service->keys) {
        bool complete = false;
        {
            // The copy and the comparison with its source happen under one hold, so that a key
            // added in between cannot make a good copy look incomplete.
            ivrel::HeldCollection use(service->keys);
            copy->keys = COL_Copy(service->keys);
            // A key that could not be copied ends the collection's copy
            // early, and a name that could not be copied is left out: such
            // a copy is no copy of the service.
            complete = copy->keys && COL_GetCount(copy->keys) == COL_GetCount(service->keys) &&
                       (COL_GetName(copy->keys, TRUE) != nullptr) == (COL_GetName(service->keys, TRUE) != nullptr);
        }
        DetachObject(copy->keys);
        if (!complete) {
            IVREL_EVENT();
            Services::destroy(copy);
            return nullptr;
        }
    }
    // The cached answers may be taken over because the copy has the same keys and the same root to
    // expand them with. A 0 carries over as "not read yet".
    copy->driverFactor.store(service->driverFactor.load());
    copy->loadSubmatrix.store(service->loadSubmatrix.load());
    copy->flags.fetch_or(service->flags.load() & kSecurityOff);
    return copy;
}

extern "C" IVREL_API ivbool SRV_Delete(Service *service) noexcept
{
    IVREL_CHECK_KIND(Services, service, FALSE);
    // Gives back a single reference; ServiceKind::teardown runs only with the last one.
    return Services::release(service);
}

extern "C" IVREL_API ivbool SRV_IncreaseRef(Service *service) noexcept
{
    IVREL_CHECK_KIND(Services, service, FALSE);
    Services::increase(service);
    return TRUE;
}

extern "C" IVREL_API ivbool SRV_Print(Service *service) noexcept
{
    // These two lines only add to the trace; the check after them is what reports the object and
    // returns.
    if (!service)
        IVREL_Debug("SRV_Print: No SRV object.\n", 0);
    else if (getObjType(service) != OBJ_SERVICE)
        IVREL_Debug("SRV_Print: Wrong Type SRV object.\n", 0);
    IVREL_CHECK_KIND(Services, service, FALSE);
    if (!service->keys)
        return FALSE;
    ivrel::HeldCollection use(service->keys);
    return COL_Print(service->keys);
}

// The name is read without taking the key collection: lists of services are
// searched by name from any thread.
extern "C" IVREL_API int32_t SRV_CompareName(Service *service, const char *key, int32_t mode) noexcept
{
    IVREL_CHECK_OBJ_FMT(service, OBJ_SERVICE, kMissing, kExpected, STRCMP_NO_COMPARISON);
    const char *name = service->keys ? COL_GetName(service->keys, TRUE) : nullptr;
    if (!name) {
        // A service without a name matches a null key or the bare "*", where 0 means equal. With
        // another key there is nothing to compare, and the special result keeps that apart from
        // "less" and "greater".
        if (!key || std::strcmp(key, "*") == 0)
            return 0;
        IVREL_REPORT(AO_NO_NAME, kMissing);
        return STRCMP_NO_COMPARISON;
    }
    return StringCompare(name, key, mode);
}

extern "C" IVREL_API char *SRV_GetName(Service *service, ivbool share) noexcept
{
    IVREL_CHECK_KIND(Services, service, nullptr);
    // The name is not kept in the service but in its key collection, so a service without keys has
    // none, and an event is reported.
    char *name = service->keys ? COL_GetName(service->keys, share) : nullptr;
    if (!name)
        IVREL_EVENT();
    return name;
}

extern "C" IVREL_API ivbool SRV_SetNameFormat(Service *service, const char *format) noexcept
{
    IVREL_CHECK_KIND(Services, service, FALSE);
    if (!service->keys) {
        IVREL_EVENT();
        return FALSE;
    }
    ivrel::HeldCollection use(service->keys);
    // This renames the service itself, since searches and traces take its name from the key
    // collection.
    if (!COL_SetNameFormat(service->keys, format)) {
        IVREL_EVENT();
        return FALSE;
    }
    return TRUE;
}

extern "C" IVREL_API AsamC *SRV_GetAsamC(Service *service) noexcept
{
    IVREL_CHECK_KIND(Services, service, nullptr);
    if (!service->root) {
        IVREL_REPORT(AO_NO_ENVIRONMENT, "AsamC");
        return nullptr;
    }
    // The reference is taken for the caller, who has to release it.
    increaseRef(service->root);
    return service->root;
}

extern "C" IVREL_API ivbool SRV_SetAsamC(Service *service, AsamC *root) noexcept
{
    IVREL_CHECK_KIND(Services, service, FALSE);
    if (!check_root(root))
        return FALSE;
    // A null root is accepted and leaves the service without one; SRV_GetAsamC then reports an
    // error and DEBUGLEVEL has no system variable to fall back on.
    ivrel::hold(service->root, root);
    return TRUE;
}

extern "C" IVREL_API Collection *SRV_GetCollection(Service *service) noexcept
{
    IVREL_CHECK_KIND(Services, service, nullptr);
    if (!service->keys) {
        IVREL_REPORT(AO_NO_COLLECTION, "Service keys");
        return nullptr;
    }
    AttachObject(service->keys);
    // The caller gets the service's live collection, not a copy, with a reference of its own to
    // give back.
    COL_IncreaseRef(service->keys);
    return service->keys;
}

extern "C" IVREL_API void *SRV_FindObjects(Service *service, void *key, ArrKeyCompareFunc compare, int32_t mode,
                                           ivbool firstOnly) noexcept
{
    IVREL_CHECK_KIND(Services, service, nullptr);
    void *found = nullptr;
    if (service->keys) {
        ivrel::HeldCollection use(service->keys);
        // Any non-zero `firstOnly` becomes 1, which asks for a single object; with 0 the search is
        // for all matches. Finding nothing is reported as an event.
        found = COL_FindObjects(service->keys, key, compare, reinterpret_cast<void *>(static_cast<intptr_t>(mode)),
                                firstOnly ? 1 : 0);
    }
    if (!found)
        IVREL_EVENT();
    return found;
}

// ---- the environment -------------------------------------------------------------

extern "C" IVREL_API Environment *SRV_GetEnvironment(Service *service) noexcept
{
    IVREL_CHECK_KIND(Services, service, nullptr);
    // A service without an environment gives null and no report, unlike SRV_GetAsamC without a
    // root. Otherwise the caller owns the reference.
    increaseRef(service->environment);
    return service->environment;
}

extern "C" IVREL_API ivbool SRV_SetEnvironment(Service *service, Environment *environment) noexcept
{
    IVREL_CHECK_KIND(Services, service, FALSE);
    IVREL_CHECK_OBJ(environment, OBJ_ENVIRONMENT, "Environment", "ENV", FALSE);
    Environment *old = service->environment;
    if (old == environment)
        return TRUE;
    // The new reference is secured before the old environment is let go. Only this side of the
    // link is set; the environment's own reference to its service is not touched.
    ENV_IncreaseRef(environment);
    service->environment = environment;
    releaseRef(old);
    return TRUE;
}

extern "C" IVREL_API ivbool SRV_AddEnvironment(Service *service, Environment *environment, ivbool share) noexcept
{
    IVREL_CHECK_KIND(Services, service, FALSE);
    IVREL_CHECK_OBJ(environment, OBJ_ENVIRONMENT, "Environment", "ENV", FALSE);
    // Adding the environment that is already there succeeds before `share` is looked at and
    // changes no count. A different one is refused below, where SRV_SetEnvironment would replace
    // it.
    if (service->environment == environment)
        return TRUE;
    if (service->environment) {
        IVREL_REPORT(AO_ONLY_ONE_ENV, "No second environment at the service.");
        return FALSE;
    }
    if (!share) {
        // Keeping a copy needs the environment's copy operation, which
        // comes with the application model.
        IVREL_REPORT(AO_NOT_IMPLEMENTED, "SRV_AddEnvironment: copy of an environment");
        return FALSE;
    }
    ENV_IncreaseRef(environment);
    service->environment = environment;
    return TRUE;
}

extern "C" IVREL_API StringList *SRV_ListEnvironments(Service *service, const char *pattern) noexcept
{
    IVREL_CHECK_KIND(Services, service, nullptr);
    if (!service->environment) {
        IVREL_REPORT(AO_NO_ENVIRONMENT, name_of(service));
        return nullptr;
    }
    const char *name = ENV_GetName(service->environment, TRUE);
    if (!name) {
        IVREL_EVENT();
        return nullptr;
    }
    // A null pattern and "*" take any name. A name that does not match gives null without a
    // report, so that null by itself is no sign of an error.
    if (pattern && std::strcmp(pattern, "*") != 0 && StringCompare(name, pattern, STRCMP_PATTERN) != 0)
        return nullptr;
    StringList *list = StringListCreate(1);
    // A service has at most one environment, so the list holds exactly one entry, a copy of the
    // name that goes with the list.
    if (!list || !(list->stream[0] = strclone(name))) {
        StringListDelete(list);
        IVREL_REPORT(AO_NO_MEMORY, "SRV_ListEnvironments");
        return nullptr;
    }
    return list;
}

// ---- values kept for callers and cached keys ------------------------------------------

extern "C" IVREL_API uintptr_t SRV_GetUserValue(Service *service) noexcept
{
    IVREL_CHECK_KIND(Services, service, 0);
    // 0 is also what a refused service gives, so a caller who stores 0 cannot tell the two apart
    // by the result.
    return service->userValue;
}

extern "C" IVREL_API ivbool SRV_SetUserValue(Service *service, uintptr_t value) noexcept
{
    IVREL_CHECK_KIND(Services, service, FALSE);
    service->userValue = value;
    return TRUE;
}

namespace ivrel {

void service_set_catalog_security_off(Service *service, bool off) noexcept
{
    // The catalog and the library each own one bit. With both set the flags hold 0xC; taking back
    // the catalog's leaves 0x8, and security stays off. The atomic operations leave the
    // neighbouring bits alone.
    if (off)
        service->flags.fetch_or(kSecurityOffByCatalog);
    else
        service->flags.fetch_and(~kSecurityOffByCatalog);
}

}  // namespace ivrel

extern "C" IVREL_API ivbool SRV_SetNoSecurityActive(Service *service, ivbool off) noexcept
{
    IVREL_CHECK_KIND(Services, service, FALSE);
    if (off)
        service->flags.fetch_or(kSecurityOffByLibrary);
    else
        service->flags.fetch_and(~kSecurityOffByLibrary);
    return TRUE;
}

extern "C" IVREL_API ivbool SRV_GetNoSecurityActive(Service *service) noexcept
{
    IVREL_CHECK_KIND(Services, service, FALSE);
    return (service->flags.load() & kSecurityOff) ? TRUE : FALSE;
}

extern "C" IVREL_API ivbool SRV_GetCatalogNoSecurityActive(Service *service) noexcept
{
    IVREL_CHECK_KIND(Services, service, FALSE);
    return (service->flags.load() & kSecurityOffByCatalog) ? TRUE : FALSE;
}

extern "C" IVREL_API ivbool SRV_GetCheckIdAlways(Service *service) noexcept
{
    IVREL_CHECK_KIND(Services, service, FALSE);
    // The flags are loaded once, so that the "read" bit and the value bit tested below come from
    // the same moment.
    const uint32_t flags = service->flags.load();
    if (flags & kCheckIdRead)
        return (flags & kCheckIdAlways) ? TRUE : FALSE;
    Read read = Read::Absent;
    const bool always = key_says_yes(service, "CHECK_ID_ALWAYS", read);
    // Both bits go in with one operation, 0x3 for yes and 0x2 for no, so no thread can see the key
    // as read while its value is still missing. A failed read stores nothing and is tried again by
    // the next call.
    if (read != Read::Failed)
        service->flags.fetch_or(kCheckIdRead | (always ? kCheckIdAlways : 0));
    return always ? TRUE : FALSE;
}

extern "C" IVREL_API int32_t SRV_GetDrvFactor(Service *service) noexcept
{
    IVREL_CHECK_KIND(Services, service, 0);
    // 0 means "not read yet", so a DRIVER_FACTOR of "0", or one without a number, gives 0 and is
    // read anew on every call.
    if (const int32_t cached = service->driverFactor.load())
        return cached;
    bool secret = false;
    Read read = Read::Absent;
    char *text = info_text(service, "DRIVER_FACTOR", secret, read);
    // Without a text the factor is 1, which leaves the memory need unchanged; with "4" the budget
    // in lc_budget.cpp counts a need of 1000 as 4000. After a failed read the 1 serves this call
    // only and is not stored.
    const int32_t factor = text ? leading_integer(text) : 1;
    std::free(text);
    if (read != Read::Failed)
        service->driverFactor.store(factor);
    return factor;
}

extern "C" IVREL_API int32_t SRV_GetLoadSubmatrix(Service *service) noexcept
{
    IVREL_CHECK_KIND(Services, service, 0);
    if (const int32_t cached = service->loadSubmatrix.load())
        return cached;
    Read read = Read::Absent;
    const int32_t load = key_says_yes(service, "LOAD_SUBMATRIX", read) ? kLoadSubmatrixYes : kLoadSubmatrixNo;
    // A missing key is stored as "no" and not searched for again until the keys change; a failed
    // read answers "no" for this call alone.
    if (read != Read::Failed)
        service->loadSubmatrix.store(load);
    return load;
}

// ---- keys -------------------------------------------------------------------------------

extern "C" IVREL_API char *SRV_GetInfo(Service *service, const char *key) noexcept
{
    IVREL_CHECK_OBJ_FMT(service, OBJ_SERVICE, kMissing, kExpected, nullptr);
    if (!key) {
        IVREL_REPORT(AO_WRONG_ARGUMENTS, "SRV_GetInfo");
        return nullptr;
    }
    bool secret = false;
    Read read = Read::Absent;
    // The text is a new one for the caller to free. Null can mean a missing key, a key without
    // value or a failure; ivrel::service_key is the variant that singles out the failure.
    return info_text(service, key, secret, read);
}

extern "C" IVREL_API ValueStruct *SRV_GetInfoStruct(Service *service, const char *key) noexcept
{
    IVREL_CHECK_OBJ_FMT(service, OBJ_SERVICE, kMissing, kExpected, nullptr);
    if (!key) {
        IVREL_REPORT(AO_WRONG_ARGUMENTS, "SRV_GetInfoStruct");
        return nullptr;
    }
    if (std::strcmp(key, kObjectsToDelete) == 0) {
        // The text lives in the struct's own block: the caller frees the
        // struct alone, as for every other key.
        char number[16];
        const int length = std::snprintf(number, sizeof number, "%d", static_cast<int>(GetNumberOfObjectsToDelete()));
        // One block holds the struct, the digits and the terminating zero: for the count 42 that
        // is the struct's size plus 3. The text begins right behind the struct, which is fine for
        // characters as they need no alignment.
        auto *result = static_cast<ValueStruct *>(std::malloc(sizeof(ValueStruct) + static_cast<size_t>(length) + 1));
        if (!result) {
            IVREL_REPORT(AO_NO_MEMORY, "SRV_GetInfoStruct");
            return nullptr;
        }
        char *text = reinterpret_cast<char *>(result + 1);
        std::memcpy(text, number, static_cast<size_t>(length) + 1);
        *result = ValueStruct{DT_STRING, 1, text};
        return result;
    }
    // As in info_text, the hold ends with the search and the variable's own reference keeps it
    // alive from there.
    Variable *variable = [&] {
        ivrel::HeldCollection use(service->keys);
        return find_key(service, key);
    }();
    if (!variable) {
        trace_missing_key(service, key);
        return nullptr;
    }
    ValueStruct *result = nullptr;
    // The value is handed out as stored: its data type is kept, $(NAME) references are not
    // expanded, and there is no fallback for DEBUGLEVEL. SRV_GetInfo can therefore answer
    // differently for the same key.
    if (void *value = VAR_GetValue(variable, TRUE)) {
        if (getObjType(value) != OBJ_GENERIC)
            IVREL_REPORT(AO_WRONG_OBJECT, "Expect Generic");
        else if (!(result = GEN_GetValueStruct(static_cast<Generic *>(value))))
            IVREL_EVENT();
        releaseRef(value);
    }
    releaseRef(variable);
    return result;
}

extern "C" IVREL_API ivbool SRV_SetInfo(Service *service, const char *key, const char *value) noexcept
{
    IVREL_CHECK_OBJ_FMT(service, OBJ_SERVICE, kMissing, kExpected, FALSE);
    if (!key || !value) {
        IVREL_REPORT(AO_WRONG_ARGUMENTS, "SRV_SetInfo");
        return FALSE;
    }
    Generic *generic = GEN_Create(DT_STRING, value, nullptr);
    if (!generic) {
        IVREL_EVENT();
        return FALSE;
    }
    // The collection name matters only for a service that has no keys yet; it then becomes the
    // name of the service. The generic is given back below in either case, since store_key leaves
    // the caller's reference alone.
    const ivbool stored = store_key(service, key, generic, "srvList");
    GEN_Delete(generic);
    return stored;
}

extern "C" IVREL_API ivbool SRV_SetInfoStruct(Service *service, const char *key, const ValueStruct *value) noexcept
{
    IVREL_CHECK_OBJ_FMT(service, OBJ_SERVICE, kMissing, kExpected, FALSE);
    if (!key || !value) {
        IVREL_REPORT(AO_WRONG_ARGUMENTS, "SRV_SetInfoStruct");
        return FALSE;
    }
    // The value keeps the caller's data type. A key stored with a type other than DT_STRING can be
    // had through SRV_GetInfoStruct, while SRV_GetInfo reports it as a wrong data type.
    Generic *generic = GEN_Create(value->dataType, value->values, nullptr);
    if (!generic) {
        IVREL_EVENT();
        return FALSE;
    }
    const ivbool stored = store_key(service, key, generic, "srvlist");
    GEN_Delete(generic);
    return stored;
}

// A read-only key stays: removing it would let SRV_SetInfo make it anew.
extern "C" IVREL_API ivbool SRV_RemoveInfo(Service *service, const char *key) noexcept
{
    IVREL_CHECK_OBJ_FMT(service, OBJ_SERVICE, kMissing, kExpected, FALSE);
    if (!key) {
        IVREL_REPORT(AO_WRONG_ARGUMENTS, "SRV_RemoveInfo");
        return FALSE;
    }
    if (!service->keys)
        return TRUE;
    ivbool removed = TRUE;
    {
        ivrel::HeldCollection use(service->keys);
        Variable *variable = find_key(service, key);
        // A key that is not there counts as removed, just like a service without keys. The hold on
        // the collection ends with its scope on this return too.
        if (!variable)
            return TRUE;
        if (VAR_IsReadOnly(variable)) {
            IVREL_REPORT(AO_IS_READONLY, key);
            removed = FALSE;
        } else if (!COL_RemoveObject(service->keys, variable)) {
            IVREL_EVENT();
            removed = FALSE;
        }
        // This is the reference from find_key; it is due after a refusal and after a removal
        // alike, and it keeps the variable alive during both.
        releaseRef(variable);
    }
    // Only a real removal can change what the getters have cached; after a refusal the cached
    // answers still hold.
    if (removed)
        forget_cached_keys(service);
    return removed;
}

extern "C" IVREL_API ivbool SRV_FilterInfo(Service *service, const char *key) noexcept
{
    IVREL_CHECK_OBJ_FMT(service, OBJ_SERVICE, kMissing, kExpected, FALSE);
    if (!key) {
        IVREL_REPORT(AO_WRONG_ARGUMENTS, "SRV_FilterInfo");
        return FALSE;
    }
    // TRUE means the client may see the key. Every refusal above answers FALSE as well, so an
    // error hides a key and never reveals one.
    const bool shown = key_shown(service, key);
    if (GetDebugLevel() >= 14)
        IVREL_Debug("SRV_FilterInfo: %s=%d\n", 0, key, shown ? 1 : 0);
    return shown ? TRUE : FALSE;
}
