// The driver's side of one opened store: the SQLite connection of an
// environment, the process-wide registry that finds it, prepared statements
// and the driver's reports.
//
// The kernel calls the get and put entries without the driver's lock, so
// two threads may use the driver at once: each environment has its own
// connection, found through the registry (guarded by a mutex of its own),
// and each connection a lock (ConnectionLock) that one call holds while it
// uses it.  That lock is recursive: a put may ask the kernel something (the unit id of an
// attribute that names its unit only by name) that loads instances through
// this same driver on the same thread, inside the put.
#pragma once

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "ivrel_env.h"
#include "ivrel_lock.h"
#include "odsqlite_store.h"
#include "ivrel_service.h"
#include "kernel_ref.h"

namespace odsqlite::driver {

struct InstanceStore;
struct ColumnStatements;

// How long a statement waits for a lock another connection holds on the
// store before it fails with "database is locked".
inline constexpr int kBusyWaitMilliseconds = 5000;

// One write of a running commit that the kernel marked done (an instance,
// local column or submatrix, with the reference the commit holds), kept
// until the commit ends so that a commit rolled back takes those marks back.
struct CommitWrite {
    Held<void> object;
    int32_t mode = 0;
};

// The writes of a running commit, first to last.  They lie in blocks that
// never move (16 entries, then twice as many per block up to 4,096): a long
// commit writes each entry once, where a growing array would copy its
// entries into fresh memory at every doubling.  The blocks stay for the
// connection's next commits.
class CommitWrites {
public:
    size_t size() const noexcept { return size_; }

    // Room for one more write, so that keeping it after its put cannot
    // fail.  Throws std::bad_alloc (nothing changed then).
    void make_room()
    {
        if (at_ >= tail_size_)
            next_block();
    }

    // Keeps the write; make_room made room for it.
    void push_back(CommitWrite write) noexcept
    {
        blocks_[tail_][at_++] = std::move(write);
        ++size_;
    }

    // Calls visit(CommitWrite &) on each write, first to last, or last to
    // first with `backwards`; stops after the first that answers false.
    template <typename Visit>
    void visit(Visit visit, bool backwards = false) noexcept
    {
        if (!backwards) {
            size_t left = size_;
            for (size_t b = 0; left > 0; ++b) {
                const size_t in = std::min(left, block_size(b));
                for (size_t n = 0; n < in; ++n) {
                    if (!visit(blocks_[b][n]))
                        return;
                }
                left -= in;
            }
            return;
        }
        if (size_ == 0)
            return;
        // The block of the last write, and where it starts.
        size_t b = 0, start = 0;
        while (start + block_size(b) < size_)
            start += block_size(b++);
        for (size_t end = size_;;) {
            for (size_t n = end - start; n-- > 0;) {
                if (!visit(blocks_[b][n]))
                    return;
            }
            if (b == 0)
                return;
            end = start;
            start -= block_size(--b);
        }
    }

    // Gives back every write's reference, first to last; the blocks stay.
    void clear() noexcept;

private:
    static constexpr size_t kFirst = 16;
    static constexpr size_t kLargest = 4096;
    static size_t block_size(size_t block) noexcept
    {
        return block >= 8 ? kLargest : std::min(kLargest, kFirst << block);
    }

    // Moves on to the next block, made when it is new.  Throws
    // std::bad_alloc (nothing changed then).
    void next_block();

    std::vector<std::unique_ptr<CommitWrite[]>> blocks_;
    size_t tail_ = 0;       // the block the next write goes to
    size_t tail_size_ = 0;  // its size (0 before the first block)
    size_t at_ = 0;         // the next write's place there
    size_t size_ = 0;
};

// The lock of one connection: the kernel's re-entrant lock (ivrel_lock.h),
// held by one thread at a time, which may take it again while it holds it
// (it is given back when every take is).  Made with the connection: a
// connection whose lock could not be made (ready() false, after the
// kernel's AO_NO_MEMORY) is not opened.  Meets BasicLockable
// (std::lock_guard).
class ConnectionLock {
public:
    ConnectionLock() noexcept : lock_(CriticalSectionInitialize()) {}
    ~ConnectionLock() { CriticalSectionDelete(lock_); }
    ConnectionLock(const ConnectionLock &) = delete;
    ConnectionLock &operator=(const ConnectionLock &) = delete;

    bool ready() const noexcept { return lock_ != nullptr; }
    void lock() noexcept { CriticalSectionEnter(lock_); }
    void unlock() noexcept { CriticalSectionLeave(lock_); }

private:
    IvrelLock *lock_;
};

// One opened store.
struct Connection {
    sqlite3 *db = nullptr;
    bool writeable = false;
    std::string path;      // the database file, for reports
    ConnectionLock mutex;  // held by one call (and what it calls back) while it uses db
    // The bound of the open's work, in SQLite's steps of 1,000 virtual
    // machine instructions; what is used of it.
    uint64_t work_budget = 0;
    uint64_t work_done = 0;

    // ---- instances (store_instances.cpp) ----
    // The elements' layouts and prepared statements, made on first use.
    std::shared_ptr<InstanceStore> instances;
    // The DriverSelection word the driver declared for the environment.
    uint32_t selection_word = 0;
    // A commit's transaction is open (between two commit marks).
    bool commit_open = false;
    // A put of the running commit failed and the commit was rolled back: its
    // later puts are refused until its closing mark, which answers false.
    bool commit_failed = false;
    // The commit's writes so far, first to last.
    CommitWrites commit_writes;
    // How many write transactions of the connection have ended (committed
    // or rolled back, counted by SQLite's hooks): a greatest id read from a
    // table is trusted only while no write of this connection ended since
    // (see the next ids in store_instances.cpp).
    uint64_t writes_ended = 0;

    // ---- local-column values (store_columns.cpp) ----
    // The statements of the column puts, prepared on first use and kept
    // until the connection closes.
    std::shared_ptr<ColumnStatements> column_statements;

    // ---- enumerations (store_reader.cpp, store_put.cpp) ----
    // The id (SVCENUM.ENUMID) each enumeration was read or last written
    // under, the enumeration held: a renamed one is written under that id,
    // as a rename, rather than as a new enumeration beside the old.
    std::map<const void *, std::pair<Held<EnumDef>, int64_t>> enumeration_ids;

    Connection() = default;
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;
    ~Connection();
};

// ---- opening a store ---------------------------------------------------------

// Opens the connection's store file (connection.path; read-write when
// connection.writeable, else read-only) as a file from anyone: SQLite's
// defensive mode, no trusted schema, no views and no triggers run, limits
// on statement size and depth, temporary storage in memory, no attached
// databases.  Until finish_open, the work SQLite may do is bounded by the
// file's size.  False after a report (AO_UNABLE_OPEN_FILE) when the file
// cannot be opened.
bool open_store(Connection &connection);

// Checks that the model objects that are present (SVCENT, SVCATTR, SVCENUM,
// SVCREF, SVCVAL, SVCACL, SVCKEY; names in any case) are plain tables, with
// no computed columns and no triggers.  False after a report
// (AO_SVCTABLE_ERROR) naming the object when the store is refused.
bool check_model_objects(Connection &connection);

// Whether the work of the open went beyond its bound (then SQLite answered
// "interrupted"); reported as the store's refusal.
bool open_work_exceeded(const Connection &connection);

// Lifts the bound of the open's work: the store is open.
void finish_open(Connection &connection);

// ---- the registry -----------------------------------------------------------

// The connection of the environment; empty when it has none (not opened
// here, or closed).  A thread that asks again for the environment it asked
// for last finds the connection without the registry's mutex while the
// registry is unchanged (no connection added or taken since).
std::shared_ptr<Connection> find_connection(Environment *environment);
// The connection a get or put of the environment works on: its own, else,
// for a copy (a session's separate environment, which the driver never
// opened), the connection of the environment it was copied from
// (ENV_GetSource, followed through copies of copies); empty when there is
// none.
std::shared_ptr<Connection> find_working_connection(Environment *environment);
// Lookups of find_connection that went to the registry (its mutex) since
// the process started: for tests that count them.
uint64_t registry_lookups_made() noexcept;
// Makes the connection the environment's; false when it has one already.
bool add_connection(Environment *environment, std::shared_ptr<Connection> connection);
// Takes the environment's connection out of the registry (empty: none).
std::shared_ptr<Connection> take_connection(Environment *environment);

// The database file a connected service named (empty: not connected here).
std::string service_database(Service *service);
void remember_service(Service *service, const std::string &database);
void forget_service(Service *service);

// ---- reports ----------------------------------------------------------------

// Reports the code through the kernel's error facility, naming the
// reporting file and line; an empty parameter is none.
void report(uint32_t code, const char *file, int line, const std::string &parameter);
#define ODSQLITE_REPORT(code, parameter) ::odsqlite::driver::report((code), __FILE__, __LINE__, (parameter))

// ---- statements -------------------------------------------------------------

// A failure of SQLite, with its message; the entries catch it and report
// AO_SQL_ERROR_MSG.
struct SqlError {
    std::string message;
};

// A request the driver refuses after reporting why where it found the
// cause; the entries catch it and answer false without a further report.
struct Refusal {};

// A prepared statement; every value is bound, never written into the text.
class Statement {
public:
    Statement(sqlite3 *db, std::string_view sql);
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    ~Statement();

    // Binding, parameters counted from 1.  An empty optional text or a null
    // binds NULL.
    Statement &bind(int index, int64_t value);
    Statement &bind(int index, std::string_view text);
    Statement &bind_null(int index);

    // The next row: true while there is one; throws SqlError on failure.
    bool step();
    // Runs a statement without rows to its end.
    void run();
    // Clears the bindings and makes the statement ready to run again.
    void reset();

    bool is_null(int column) const;
    int64_t integer(int column) const;
    // The text of the column; empty for NULL.
    std::string text(int column) const;
    // The same text lent: valid until the next step, reset or the end of
    // the statement.
    std::string_view view(int column) const;

private:
    sqlite3 *db_;
    sqlite3_stmt *stmt_ = nullptr;
};

// Runs SQL text without parameters (BEGIN, COMMIT, CREATE TABLE of checked
// names); throws SqlError.
void execute(sqlite3 *db, const std::string &sql);

// A transaction that rolls back unless committed; inside a transaction
// already open (a commit's, between two commit marks) a savepoint of it.
class Transaction {
public:
    explicit Transaction(sqlite3 *db);
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;
    ~Transaction();
    void commit();

private:
    sqlite3 *db_;
    bool done_ = false;
    bool nested_ = false;
};

// Table and column names reach SQL text only as plain identifiers
// [A-Za-z_][A-Za-z0-9_]* in double quotes: the store code's is_identifier
// and quote_identifier (which throws odsqlite::Error for any other name).

}  // namespace odsqlite::driver
