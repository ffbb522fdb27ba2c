// The registry of opened stores, statements and reports of the driver.
#include "store_connection.h"

#include <pthread.h>
#include <sys/stat.h>

#include <array>
#include <atomic>
#include <cctype>
#include <map>
#include <new>

#include "ivrel_env.h"
#include "ivrel_error.h"
#include "ivrel_object.h"

namespace odsqlite::driver {

namespace {

// The revision the driver's reports carry.
constexpr const char *kRevision = "odsqlite 1.0";

std::mutex registry_mutex;

std::map<Environment *, std::shared_ptr<Connection>> &connections()
{
    static auto *map = new std::map<Environment *, std::shared_ptr<Connection>>;
    return *map;
}

std::map<Service *, std::string> &services()
{
    static auto *map = new std::map<Service *, std::string>;
    return *map;
}

// The store's own objects.  One that is missing is left to the reading
// (version 1 stores have no SVCACL and SVCKEY; a store without SVCENT is
// reported as the query that fails).
constexpr std::array<const char *, 11> kModelTables = {"SVCENT", "SVCATTR", "SVCENUM", "SVCREF", "SVCVAL", "SVCACL",
                                                       "SVCKEY",
                                                       // local-column values
                                                       "SVCLC",
                                                       // initial rights
                                                       "SVCINI", "SVCINIREF",
                                                       // instance attributes
                                                       "SVCINSTATTR"};

// The open may run this many steps (of 1,000 instructions) of SQLite's
// virtual machine, plus kWorkPerKiB per KiB of the file: reading every row
// of a store takes a few dozen instructions per row, and a row takes
// some bytes of the file.
constexpr uint64_t kWorkBase = 20'000;
constexpr uint64_t kWorkPerKiB = 4;

int count_work(void *context)
{
    auto *connection = static_cast<Connection *>(context);
    return ++connection->work_done > connection->work_budget ? 1 : 0;
}

std::string upper(std::string text)
{
    for (char &c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

bool starts_with_words(const std::string &sql, std::string_view words)
{
    // "CREATE VIRTUAL TABLE", in any case and spacing.
    std::string folded;
    bool space = false;
    for (char c : sql) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            space = !folded.empty();
            continue;
        }
        if (space)
            folded += ' ';
        space = false;
        folded += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (folded.size() >= words.size())
            break;
    }
    return folded.compare(0, words.size(), words) == 0;
}

}  // namespace

bool check_model_objects(Connection &connection)
{
    struct Found {
        std::string type;
        std::string sql;
        std::string name;
    };
    std::map<std::string, Found> objects;         // by upper-case name
    std::map<std::string, std::string> triggers;  // upper-case table name -> trigger name
    {
        Statement rows(
            connection.db,
            "SELECT type, name, tbl_name, sql FROM sqlite_schema "
            "WHERE upper(name) IN ('SVCENT', 'SVCATTR', 'SVCENUM', 'SVCREF', 'SVCVAL', 'SVCACL', 'SVCKEY', 'SVCLC', "
            "'SVCINI', 'SVCINIREF', 'SVCINSTATTR') "
            "OR (type = 'trigger' AND upper(tbl_name) IN "
            "('SVCENT', 'SVCATTR', 'SVCENUM', 'SVCREF', 'SVCVAL', 'SVCACL', 'SVCKEY', 'SVCLC', 'SVCINI', "
            "'SVCINIREF', 'SVCINSTATTR'))");
        while (rows.step()) {
            const std::string type = rows.text(0);
            if (type == "trigger")
                triggers.emplace(upper(rows.text(2)), rows.text(1));
            else
                objects.emplace(upper(rows.text(1)), Found{type, rows.text(3), rows.text(1)});
        }
    }
    auto refuse = [&](const std::string &why) {
        ODSQLITE_REPORT(AO_SVCTABLE_ERROR, "Store " + connection.path + " refused: " + why);
        return false;
    };
    auto check = [&](const char *name) {
        auto it = objects.find(name);
        if (it == objects.end())
            return true;
        const Found &found = it->second;
        if (found.type != "table")
            return refuse(found.name + (found.type == "index" ? " is an " : " is a ") + found.type + ", not a table");
        if (starts_with_words(found.sql, "CREATE VIRTUAL TABLE"))
            return refuse(found.name + " is a virtual table, not a plain table");
        auto trigger = triggers.find(name);
        if (trigger != triggers.end())
            return refuse("table " + found.name + " has the trigger " + trigger->second);
        // A computed column would be computed on every read.
        Statement columns(connection.db, "SELECT name, hidden FROM pragma_table_xinfo(?)");
        columns.bind(1, std::string_view(found.name));
        while (columns.step()) {
            if (columns.integer(1) != 0)
                return refuse("column " + columns.text(0) + " of table " + found.name + " is computed");
        }
        return true;
    };
    for (const char *name : kModelTables) {
        if (!check(name))
            return false;
    }
    return true;
}

bool open_store(Connection &connection)
{
    // Every use of the connection holds its mutex (one call at a time), so
    // SQLite's own lock around each of its calls is left out: reading a
    // model makes hundreds of thousands of such calls.
    const int flags = (connection.writeable ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY) | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(connection.path.c_str(), &connection.db, flags, nullptr) != SQLITE_OK) {
        ODSQLITE_REPORT(AO_UNABLE_OPEN_FILE,
                        connection.path + ": " + (connection.db ? sqlite3_errmsg(connection.db) : "out of memory"));
        return false;
    }
    sqlite3 *db = connection.db;
    // Settings for a file that anyone may have written.
    for (int option : {SQLITE_DBCONFIG_TRUSTED_SCHEMA, SQLITE_DBCONFIG_ENABLE_TRIGGER, SQLITE_DBCONFIG_ENABLE_VIEW,
                       SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION}) {
        int value = 1;
        if (sqlite3_db_config(db, option, 0, &value) != SQLITE_OK || value != 0)
            throw SqlError{"cannot make the connection safe for an untrusted store"};
    }
    int defensive = 0;
    if (sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, &defensive) != SQLITE_OK || defensive != 1)
        throw SqlError{"cannot make the connection safe for an untrusted store"};
    sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
    sqlite3_limit(db, SQLITE_LIMIT_SQL_LENGTH, 1 << 20);
    sqlite3_limit(db, SQLITE_LIMIT_EXPR_DEPTH, 100);
    sqlite3_limit(db, SQLITE_LIMIT_COMPOUND_SELECT, 10);
    sqlite3_limit(db, SQLITE_LIMIT_TRIGGER_DEPTH, 1);
    sqlite3_limit(db, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, 1000);
    sqlite3_limit(db, SQLITE_LIMIT_VARIABLE_NUMBER, 1000);

    struct stat info {};
    const uint64_t kib = stat(connection.path.c_str(), &info) == 0 ? static_cast<uint64_t>(info.st_size) / 1024 : 0;
    connection.work_budget = kWorkBase + kWorkPerKiB * kib;
    connection.work_done = 0;
    sqlite3_progress_handler(db, 1000, count_work, &connection);

    // Every end of a write transaction, whether the connection's own
    // statement, a commit or a rollback (also one SQLite made after an
    // error), is counted.
    sqlite3_commit_hook(
        db,
        [](void *c) {
            ++static_cast<Connection *>(c)->writes_ended;
            return 0;
        },
        &connection);
    sqlite3_rollback_hook(
        db, [](void *c) { ++static_cast<Connection *>(c)->writes_ended; }, &connection);
    sqlite3_busy_timeout(db, kBusyWaitMilliseconds);
    execute(db, "PRAGMA temp_store = MEMORY");
    execute(db, "PRAGMA cell_size_check = ON");
    execute(db, "PRAGMA foreign_keys = ON");
    return true;
}

bool open_work_exceeded(const Connection &connection) { return connection.work_done > connection.work_budget; }

void finish_open(Connection &connection)
{
    if (connection.db)
        sqlite3_progress_handler(connection.db, 0, nullptr, nullptr);
}

void CommitWrites::next_block()
{
    const size_t next = tail_size_ == 0 ? 0 : tail_ + 1;
    if (next == blocks_.size()) {
        if (blocks_.size() == blocks_.capacity())
            blocks_.reserve(std::max<size_t>(8, 2 * blocks_.capacity()));
        blocks_.emplace_back(new CommitWrite[block_size(next)]);
    }
    tail_ = next;
    tail_size_ = block_size(next);
    at_ = 0;
}

void CommitWrites::clear() noexcept
{
    visit([](CommitWrite &write) {
        write = CommitWrite{};
        return true;
    });
    tail_ = 0;
    tail_size_ = blocks_.empty() ? 0 : block_size(0);
    at_ = 0;
    size_ = 0;
}

Connection::~Connection()
{
    if (db)
        sqlite3_close_v2(db);
}

namespace {

// Changes of the registry: every add and take counts one, under the
// registry's mutex.
std::atomic<uint64_t> registry_changes{0};
// Lookups that went to the registry itself.
std::atomic<uint64_t> registry_lookups{0};

// The connection this thread found last, as long as the registry has not
// changed since: a call after another of the same environment finds its
// connection without the registry's mutex.  The connection is not held by
// the memory (a closed store's file closes when its last call ends); a
// connection that is gone, or a registry changed since, sends the lookup to
// the registry.  Kept per thread under a key of its own, made on the
// thread's first lookup and given back when the thread ends (a thread that
// cannot have it looks up in the registry every time).
struct LastFound {
    Environment *environment = nullptr;
    uint64_t changes = 0;
    std::weak_ptr<Connection> connection;
};

pthread_key_t last_found_key;

// The key is made on the first lookup, once for every thread (the
// initialisation of a local static), not while the library loads: a
// thread that calls in right after another loaded it reads it published.
bool last_found_kept() noexcept
{
    static const bool kept =
        pthread_key_create(&last_found_key, [](void *last) { delete static_cast<LastFound *>(last); }) == 0;
    return kept;
}

LastFound *last_found() noexcept
{
    if (!last_found_kept())
        return nullptr;
    auto *last = static_cast<LastFound *>(pthread_getspecific(last_found_key));
    if (last)
        return last;
    last = new (std::nothrow) LastFound;
    if (last && pthread_setspecific(last_found_key, last) != 0) {
        delete last;
        last = nullptr;
    }
    return last;
}

}  // namespace

namespace {

// The environment's connection from the registry itself, kept as this
// thread's last found.
[[gnu::noinline]] std::shared_ptr<Connection> look_up_connection(Environment *environment, LastFound *last)
{
    std::shared_ptr<Connection> connection;
    uint64_t changes = 0;
    {
        std::lock_guard lock(registry_mutex);
        registry_lookups.fetch_add(1, std::memory_order_relaxed);
        changes = registry_changes.load(std::memory_order_relaxed);
        auto it = connections().find(environment);
        if (it != connections().end())
            connection = it->second;
    }
    if (connection && last) {
        last->environment = environment;
        last->changes = changes;
        last->connection = connection;
    }
    return connection;
}

}  // namespace

std::shared_ptr<Connection> find_connection(Environment *environment)
{
    LastFound *last = last_found();
    if (last && last->environment == environment && environment &&
        last->changes == registry_changes.load(std::memory_order_acquire)) {
        if (std::shared_ptr<Connection> connection = last->connection.lock())
            return connection;
    }
    return look_up_connection(environment, last);
}

std::shared_ptr<Connection> find_working_connection(Environment *environment)
{
    if (std::shared_ptr<Connection> own = find_connection(environment))
        return own;
    // A copy works on the store of the environment it was copied from (or
    // that one's source, for a copy of a copy).
    std::shared_ptr<Connection> found;
    Environment *source = environment ? ENV_GetSource(environment) : nullptr;
    while (source && !found) {
        found = find_connection(source);
        Environment *next = found ? nullptr : ENV_GetSource(source);
        releaseRef(source);
        source = next;
    }
    releaseRef(source);
    return found;
}

uint64_t registry_lookups_made() noexcept { return registry_lookups.load(std::memory_order_relaxed); }

bool add_connection(Environment *environment, std::shared_ptr<Connection> connection)
{
    std::lock_guard lock(registry_mutex);
    const bool added = connections().emplace(environment, std::move(connection)).second;
    if (added)
        registry_changes.fetch_add(1, std::memory_order_release);
    return added;
}

std::shared_ptr<Connection> take_connection(Environment *environment)
{
    std::lock_guard lock(registry_mutex);
    auto it = connections().find(environment);
    if (it == connections().end())
        return nullptr;
    auto connection = std::move(it->second);
    connections().erase(it);
    registry_changes.fetch_add(1, std::memory_order_release);
    return connection;
}

std::string service_database(Service *service)
{
    std::lock_guard lock(registry_mutex);
    auto it = services().find(service);
    return it == services().end() ? std::string() : it->second;
}

void remember_service(Service *service, const std::string &database)
{
    std::lock_guard lock(registry_mutex);
    services()[service] = database;
}

void forget_service(Service *service)
{
    std::lock_guard lock(registry_mutex);
    services().erase(service);
}

void report(uint32_t code, const char *file, int line, const std::string &parameter)
{
    ERR_Put(code, file, kRevision, line, parameter.empty() ? nullptr : parameter.c_str());
}

// ---- statements -------------------------------------------------------------

Statement::Statement(sqlite3 *db, std::string_view sql) : db_(db)
{
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr) != SQLITE_OK)
        throw SqlError{sqlite3_errmsg(db)};
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

Statement &Statement::bind(int index, int64_t value)
{
    if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK)
        throw SqlError{sqlite3_errmsg(db_)};
    return *this;
}

Statement &Statement::bind(int index, std::string_view text)
{
    if (sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) != SQLITE_OK)
        throw SqlError{sqlite3_errmsg(db_)};
    return *this;
}

Statement &Statement::bind_null(int index)
{
    if (sqlite3_bind_null(stmt_, index) != SQLITE_OK)
        throw SqlError{sqlite3_errmsg(db_)};
    return *this;
}

bool Statement::step()
{
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    throw SqlError{sqlite3_errmsg(db_)};
}

void Statement::run()
{
    while (step()) {
    }
}

void Statement::reset()
{
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

bool Statement::is_null(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

int64_t Statement::integer(int column) const { return sqlite3_column_int64(stmt_, column); }

std::string Statement::text(int column) const
{
    const unsigned char *value = sqlite3_column_text(stmt_, column);
    if (!value)
        return {};
    return std::string(reinterpret_cast<const char *>(value), static_cast<size_t>(sqlite3_column_bytes(stmt_, column)));
}

std::string_view Statement::view(int column) const
{
    const unsigned char *value = sqlite3_column_text(stmt_, column);
    if (!value)
        return {};
    return {reinterpret_cast<const char *>(value), static_cast<size_t>(sqlite3_column_bytes(stmt_, column))};
}

void execute(sqlite3 *db, const std::string &sql)
{
    char *message = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        SqlError error{message ? message : sqlite3_errmsg(db)};
        sqlite3_free(message);
        throw error;
    }
}

Transaction::Transaction(sqlite3 *db) : db_(db), nested_(sqlite3_get_autocommit(db) == 0)
{
    execute(db, nested_ ? "SAVEPOINT odsqlite_put" : "BEGIN IMMEDIATE");
}

Transaction::~Transaction()
{
    if (done_)
        return;
    if (nested_)
        sqlite3_exec(db_, "ROLLBACK TO odsqlite_put; RELEASE odsqlite_put", nullptr, nullptr, nullptr);
    else
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::commit()
{
    execute(db_, nested_ ? "RELEASE odsqlite_put" : "COMMIT");
    done_ = true;
}

}  // namespace odsqlite::driver
