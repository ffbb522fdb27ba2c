// The records of the session-level interface objects (AoService, AoFactory,
// AoSession) and their kinds, shared by the files that build them.
#pragma once

#include <cstdint>

#include "internal/frame.h"
#include "ivrel_asamc.h"
#include "ivrel_collection.h"
#include "ivrel_growable_array.h"
#include "ivrel_initial_rights.h"
#include "ivrel_lock.h"
#include "ivrel_service.h"
#include "varnek_factory.h"
#include "varnek_service.h"
#include "varnek_session.h"
#include "varnek_transaction.h"

// ---- AoService -----------------------------------------------------------------

struct AoService {
    ObjectHeader header;
    AsamC *root;  // with one reference
};

namespace varnek {
struct AoServiceKind {
    using Record = AoService;
    using Operations = ivrel::Operations<AoService_Copy, AoService_Delete, AoService_Print, AoService_IncreaseRef>;
    static constexpr uint32_t type = OBJ_API_AOSERVICE;
    static constexpr const char *shortWord = "AoService";
    static constexpr const char *missing = "AoService";
    static void teardown(AoService *service) noexcept;
    static void trace_release(AoService *service, int32_t count, int32_t internal, bool last) noexcept;
};
using AoServices = ivrel::Kind<AoServiceKind>;
}  // namespace varnek

// ---- AoFactory -----------------------------------------------------------------

inline constexpr uint32_t kFactoryDeleting = 0x1;
inline constexpr uint32_t kFactoryServer = 0x2;

struct AoFactory {
    ObjectHeader header;
    AsamC *root;       // with a reference; set when the security switch was stored
    Service *service;  // with a reference
    char *envName;     // owned; none until the first open
    char *user;        // owned copy of USER at creation, or none
    char *password;    // owned copy of PASSWORD at creation, or none
    IvrelLock *lock;   // the opening lock of the service, shared by its factories (factory.cpp)
    uint32_t flags;    // kFactoryDeleting, kFactoryServer (atomic access)
};

namespace varnek {
struct AoFactoryKind {
    using Record = AoFactory;
    using Operations = ivrel::Operations<AoFactory_Copy, AoFactory_Delete, AoFactory_Print, AoFactory_IncreaseRef>;
    static constexpr uint32_t type = OBJ_API_AOFACTORY;
    static constexpr const char *shortWord = "AoFactory";
    static constexpr const char *missing = "AoFactory";
    static void teardown(AoFactory *factory) noexcept;
    static void trace_release(AoFactory *factory, int32_t count, int32_t internal, bool last) noexcept;
    static void trace_increase(AoFactory *factory, int32_t count) noexcept;
};
using AoFactories = ivrel::Kind<AoFactoryKind>;

// The session-opening worker of AoFactory_NewSession and
// AoSession_CreateCoSession: a new session or none (reported).
AoSession *open_session(AoFactory *factory, const char *auth) noexcept;
}  // namespace varnek

// ---- AoSession -----------------------------------------------------------------

inline constexpr uint32_t kSessionDeleting = 0x1;
inline constexpr uint32_t kSessionIgnoreSecurity = 0x2;
inline constexpr uint32_t kSessionLoggedIn = 0x4;
inline constexpr uint32_t kSessionClosed = 0x8;  // AoSession_Close ran: every further call is refused

struct AoSession {
    ObjectHeader header;
    Service *service;                     // with a reference
    AsamC *root;                          // with a reference
    Arr *log;                             // the open transaction's log, or none
    struct LogBlock *logBlocks;           // the memory of the log's entries (owned), or none
    struct SavedIdsBlock *savedIds;       // the memory of the log's saved ids (owned), or none
    struct SavedIdsBlock *keptSavedIds;   // that memory kept for the next transaction (owned), or none
    char *envName;                        // owned, or none
    uint32_t id;                          // unique in the process, from 1
    Environment *env;                     // with a reference
    ApplicationStructure *structure;      // with a reference
    ApplElemAccess *access;               // with a reference, made on first request
    BaseStructure *base;                  // with a reference, made on first request
    UserGroup *group;                     // with a reference once security is loaded, or none
    char *user;                           // owned copy of USER
    char *password;                       // owned copy of PASSWORD
    AoFactory *factory;                   // with a reference
    char *authentication;                 // owned, kept only when co-sessions are allowed
    Collection *usedObjects;              // "usedObjects", or none
    float odsVersion;                     // ODSVERSION, else VERSION, else 4.0
    InitialRightSequence *initialRights;  // owned, or none
    varnek::SessionMark *mark;            // held: marked by the close
    uint32_t flags;                       // kSessionDeleting, kSessionIgnoreSecurity, kSessionLoggedIn, kSessionClosed
};

namespace varnek {
struct AoSessionKind {
    using Record = AoSession;
    using Operations = ivrel::Operations<AoSession_Copy, AoSession_Delete, AoSession_Print, AoSession_IncreaseRef>;
    static constexpr uint32_t type = OBJ_API_AOSESSION;
    static constexpr const char *shortWord = "AoSession";
    static constexpr const char *missing = "AoSession";
    static void teardown(AoSession *session) noexcept;
};
using AoSessions = ivrel::Kind<AoSessionKind>;

// Whether the service's sessions do without users and rights: its
// IGNORE_SECURITY is "yes" (any case), or its section of the catalog itself
// says NOSECURITYACTIVE = YES (a key set later never does).
bool security_off(Service *service) noexcept;

// Whether the environment's store keeps changes: it was opened for writing
// (an open mode beginning with "w"; ENV_IsWriteable), or there is no open
// environment to ask (no store answers for it).  Otherwise false after AO_ACCESS_DENIED with "Store
// <file> is open read-only", the store's file as its driver resolves the
// service's DATABASE (the report the store would give at the commit).
bool store_takes_changes(Environment *environment) noexcept;

// The abort worker, also run by the commit after a failed write: undoes the
// log from its last entry to its first and closes the transaction.  False
// when there was no transaction or an undo step failed.
bool abort_transaction(AoSession *session) noexcept;

// Ends the session's log, if any: every entry's objects given back, the
// log and the memory of its entries freed; the session has no log then.
// The memory of its saved ids is kept for the next transaction (bounded);
// without a log that kept memory is freed.
void drop_log(AoSession *session) noexcept;
// Frees the memory of saved ids the session keeps (its teardown).
void free_log_memory(AoSession *session) noexcept;

// What the log keeps of a reference attribute of ids (DT_LONG, DS_LONG,
// DT_LONGLONG, DS_LONGLONG, not bound to a column) ahead of a change, in
// place of a whole copy of the attribute: the entry's other points at it.
// The record lies in memory the log owns, freed with the log; the instance
// is held as a copy would hold it.  Its first word stands where an object
// keeps its kind and is no kind of object.
struct SavedIds {
    uint32_t tag;        // kSavedIdsTag
    DataType type;       // the attribute's data type then
    InstElem *instance;  // the attribute's instance, with a reference; or none
    int32_t count;       // IA_GetLength
    int32_t held;        // the values the attribute held (the count of IA_GetValueStruct)
    uint16_t valueFlags;
    bool loaded;
    bool modified;
    bool buffer;  // a sequence's buffer was there (also one of no values)
    // The held values, packed as the attribute held them (4 bytes each for
    // DT_LONG and DS_LONG, else 8), right behind the record.
    const void *values() const noexcept { return this + 1; }
    // The id at the place (0 <= i < held), widened to 64 bits.
    uint64_t id(int32_t i) const noexcept;
};
inline constexpr uint32_t kSavedIdsTag = 0x49445356;

// Whether log_saved_ids can keep what an undo of a change of the attribute
// needs: a reference of ids whose value is its own.
bool ids_savable(InstAttr *attribute) noexcept;
// Appends the entry {attribute, its saved ids, TRANSACTION_MODIFIED} to the
// log before the attribute changes: the undo gives the instance a copy of
// the attribute holding the saved value, flags and marks again, as an entry
// with a copy made now would.  The log takes a reference of the attribute.
// The record; none after AO_TRANSACTION_NOT_ACTIVE or AO_NO_MEMORY, nothing
// logged then.
const SavedIds *log_saved_ids(AoSession *session, InstAttr *attribute) noexcept;
// Appends the entry {instance, none, TRANSACTION_CREATED} for a kernel
// instance just made, as AoSession_LogTransaction (session, instance, NULL,
// TRANSACTION_CREATED) appends it, the caller's reference of the instance
// becoming the log's.  False after AO_TRANSACTION_NOT_ACTIVE or AO_NO_MEMORY,
// nothing logged then and the reference still the caller's.
bool log_new_instance(AoSession *session, InstElem *instance) noexcept;
// The log's next growth makes room for at least `entries` more (a change
// about to log that many grows it once); 0 goes back to the usual growth.
void expect_log_entries(AoSession *session, size_t entries) noexcept;
// While it lives, the log of the session grows at once by room for the
// entries a loop is about to make (one growth rather than several).
class ExpectedEntries {
public:
    ExpectedEntries(AoSession *session, size_t entries) noexcept : session_(session)
    {
        expect_log_entries(session_, entries);
    }
    ~ExpectedEntries() { expect_log_entries(session_, 0); }
    ExpectedEntries(const ExpectedEntries &) = delete;
    ExpectedEntries &operator=(const ExpectedEntries &) = delete;

private:
    AoSession *session_;
};
// The saved ids an entry's other points at; none for any other entry.
const SavedIds *saved_ids_of(const TransactionLogEntry &entry) noexcept;
// Gives back what the entry holds (its object, and its other or the
// instance of its saved ids) and clears both.
void release_entry_objects(TransactionLogEntry &entry) noexcept;

// The number of entries the open transaction's log holds (0 without one),
// a mark for undo_log_since.
int32_t log_mark(AoSession *session) noexcept;
// Undoes the log's entries behind the mark, from the last one back, and
// takes them out of the log; the transaction stays open.  Used by a change
// that fails after it logged parts of itself.  False when an undo step
// failed (each reported) or there is no transaction.
bool undo_log_since(AoSession *session, int32_t mark) noexcept;

// The commit worker, also run by the close (the caller holds the
// environment's elements): writes the log through the environment and
// closes the transaction; after a failed put the log is
// undone as by the abort.  False when there was no transaction or a put
// failed.  `newInstancesOnly`: the caller knows that every entry of the log
// is a new instance logged once (TRANSACTION_CREATED, no other), as a bulk
// insert in a transaction of its own logs them: their puts are read from
// the log in log order, without a put list and without looking for earlier
// puts of the same objects.  The commit writes the same puts in the same
// order either way.
bool commit_transaction(AoSession *session, bool newInstancesOnly = false) noexcept;

// Entries the commits' put lists have listed so far in the process (for
// the tests that make sure a commit of new instances alone lists none).
uint64_t put_entries_listed() noexcept;

// Whether the local-column instance is written with its submatrix, whose
// instance the session's log names (the column's values are brought up to
// date from the instance in any case).
bool check_ignore_local_column(AoSession *session, InstElem *instance) noexcept;

// Reads a service variable: true with its value (a new text) or none when
// it is absent, which the kernel answers without a report (or with
// AO_NOT_FOUND); false when the read failed with a report of its own
// (memory, a reference that cannot be expanded).
bool read_service_variable(Service *service, const char *key, char *&value) noexcept;

// A service variable for the getters of factory and session: its value (a
// new text); `fallback` (copied) when the variable is absent, which the
// kernel reads without a report (or reports with AO_NOT_FOUND); AO_EVENT and
// none when the read failed with a report of its own.
char *service_variable_or(Service *service, const char *key, const char *fallback) noexcept;

// Security loading when it is due (no group, neither ignoring security nor
// logged in): true when nothing was due or the loading succeeded.
bool load_security(AoSession *session) noexcept;
}  // namespace varnek
