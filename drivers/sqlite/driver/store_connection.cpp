// The registry of opened stores, statements and reports of the driver.
#include "store_connection.h"

#include <map>

#include "ivrel_error.h"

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

}  // namespace

Connection::~Connection()
{
    if (db)
        sqlite3_close_v2(db);
}

std::shared_ptr<Connection> find_connection(Environment *environment)
{
    std::lock_guard lock(registry_mutex);
    auto it = connections().find(environment);
    return it == connections().end() ? nullptr : it->second;
}

bool add_connection(Environment *environment, std::shared_ptr<Connection> connection)
{
    std::lock_guard lock(registry_mutex);
    return connections().emplace(environment, std::move(connection)).second;
}

std::shared_ptr<Connection> take_connection(Environment *environment)
{
    std::lock_guard lock(registry_mutex);
    auto it = connections().find(environment);
    if (it == connections().end())
        return nullptr;
    auto connection = std::move(it->second);
    connections().erase(it);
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

void execute(sqlite3 *db, const std::string &sql)
{
    char *message = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        SqlError error{message ? message : sqlite3_errmsg(db)};
        sqlite3_free(message);
        throw error;
    }
}

Transaction::Transaction(sqlite3 *db) : db_(db) { execute(db, "BEGIN IMMEDIATE"); }

Transaction::~Transaction()
{
    if (!done_)
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::commit()
{
    execute(db_, "COMMIT");
    done_ = true;
}

}  // namespace odsqlite::driver
