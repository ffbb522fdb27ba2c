// Local-column values in the store (see store_columns.h).
#include "store_columns.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_error.h"
#include "ivrel_generic.h"
#include "ivrel_inst_elem.h"
#include "ivrel_object.h"
#include "ivrel_object_list.h"
#include "ivrel_sequence.h"
#include "ivrel_sequence_representation.h"
#include "ivrel_stream.h"
#include "kernel_ref.h"
#include "odsqlite_store.h"
#include "odsqlite_values.h"
#include "ivrel_view_reference.h"
#include "store_instances.h"
#include "store_model.h"

namespace odsqlite::driver {

// Values of fixed size go between the store and a column's buffer as they
// lie in memory, and the store keeps them little-endian.
static_assert(std::endian::native == std::endian::little, "the stored values are the machine's little-endian bytes");

namespace {

constexpr int32_t kPutDelete = 0x1;
constexpr int32_t kPutInsert = 0x2;
constexpr int32_t kPutUpdate = 0x8;
constexpr int32_t kSubmatrixBase = 38;
constexpr int32_t kLocalColumnBase = 39;
constexpr size_t kDefaultBlockBytes = size_t{256} << 20;

std::atomic<size_t> block_bytes_setting{0};

int64_t to_int64(T_LONGLONG id) { return static_cast<int64_t>((static_cast<uint64_t>(id.high) << 32) | id.low); }

// Statements this file prepared since the program started (counted for
// the tests).
std::atomic<uint64_t> statements_prepared{0};

sqlite3_stmt *prepare(sqlite3 *db, const char *sql)
{
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt);
        throw SqlError{sqlite3_errmsg(db)};
    }
    statements_prepared.fetch_add(1, std::memory_order_relaxed);
    return stmt;
}

}  // namespace

// The statements a connection keeps for the column puts, found by their
// text: a put in portions prepares each once, not once per portion.  A
// statement lent out is marked busy, so that a call that comes back into
// the driver while it is used prepares one of its own.  Used under the
// connection's lock; finalized with the connection.
struct ColumnStatements {
    struct Kept {
        sqlite3_stmt *stmt = nullptr;
        bool busy = false;
    };
    std::unordered_map<std::string_view, Kept> kept;  // keyed by the statement's own text (sqlite3_sql)

    ColumnStatements() = default;
    ColumnStatements(const ColumnStatements &) = delete;
    ColumnStatements &operator=(const ColumnStatements &) = delete;
    ~ColumnStatements()
    {
        for (auto &[text, statement] : kept)
            sqlite3_finalize(statement.stmt);
    }
};

namespace {

// A prepared statement of this file: blobs bound and read as they are.
// Made from a connection it is the connection's kept statement of the text
// (given back reset, its bindings cleared), else one of its own.
class Query {
public:
    Query(sqlite3 *db, const char *sql) : db_(db), stmt_(prepare(db, sql)) {}
    Query(Connection &connection, const char *sql) : db_(connection.db)
    {
        if (!connection.column_statements)
            connection.column_statements = std::make_shared<ColumnStatements>();
        auto &kept = connection.column_statements->kept;
        const auto found = kept.find(std::string_view(sql));
        if (found != kept.end() && found->second.busy) {
            stmt_ = prepare(db_, sql);  // lent out further up this call
            return;
        }
        if (found != kept.end()) {
            kept_ = &found->second;
        } else {
            sqlite3_stmt *made = prepare(db_, sql);
            try {
                kept_ = &kept.emplace(std::string_view(sqlite3_sql(made)), ColumnStatements::Kept{made, false})
                             .first->second;
            } catch (...) {
                sqlite3_finalize(made);
                throw;
            }
        }
        kept_->busy = true;
        stmt_ = kept_->stmt;
    }
    ~Query()
    {
        if (!kept_) {
            sqlite3_finalize(stmt_);
            return;
        }
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
        kept_->busy = false;
    }
    Query(const Query &) = delete;
    Query &operator=(const Query &) = delete;

    Query &bind(int index, int64_t value) { return check(sqlite3_bind_int64(stmt_, index, value)); }
    Query &bind_null(int index) { return check(sqlite3_bind_null(stmt_, index)); }
    // The text stays the caller's until the statement has run.
    Query &bind_text(int index, const char *text)
    {
        return check(sqlite3_bind_text(stmt_, index, text, -1, SQLITE_STATIC));
    }
    // The bytes stay the caller's until the statement has run.
    Query &bind_blob(int index, const void *data, size_t size)
    {
        return check(sqlite3_bind_blob64(stmt_, index, size ? data : "", size, SQLITE_STATIC));
    }
    bool step()
    {
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        throw SqlError{sqlite3_errmsg(db_)};
    }
    void run()
    {
        while (step()) {
        }
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    bool is_null(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
    int64_t integer(int column) const { return sqlite3_column_int64(stmt_, column); }
    int type(int column) const { return sqlite3_column_type(stmt_, column); }
    const unsigned char *blob(int column, size_t &size) const
    {
        const void *data = sqlite3_column_blob(stmt_, column);
        size = static_cast<size_t>(sqlite3_column_bytes(stmt_, column));
        return static_cast<const unsigned char *>(data);
    }

private:
    Query &check(int rc)
    {
        if (rc != SQLITE_OK)
            throw SqlError{sqlite3_errmsg(db_)};
        return *this;
    }
    sqlite3 *db_;
    sqlite3_stmt *stmt_ = nullptr;
    ColumnStatements::Kept *kept_ = nullptr;
};

size_t block_bytes(sqlite3 *db)
{
    size_t bytes = block_bytes_setting.load();
    if (!bytes)
        bytes = kDefaultBlockBytes;
    const int limit = sqlite3_limit(db, SQLITE_LIMIT_LENGTH, -1);
    if (limit > 0 && bytes > static_cast<size_t>(limit))
        bytes = static_cast<size_t>(limit);
    return bytes;
}

std::string column_text(int64_t id) { return "Local column with Id " + std::to_string(id); }

// Refuses a store whose model keeps an element's instances or a relation
// in a table of the column table's name (a store made before the name was
// kept for it).
void check_table_name_free(sqlite3 *db, const std::string &path)
{
    Query used(db,
               "SELECT 1 FROM SVCENT WHERE upper(DBTNAME) = 'SVCLC' UNION ALL "
               "SELECT 1 FROM SVCREF WHERE upper(TABLENAME) = 'SVCLC'");
    if (used.step())
        throw odsqlite::Error("Store " + path +
                              " keeps model data in a table SVCLC: it cannot keep local-column values");
}

// Whether the store has the column table; with `create` it is made when
// missing (part of the caller's transaction).
bool column_table(Connection &connection, bool create)
{
    const auto present = [&](const char *name) {
        Query table(connection, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
        table.bind_text(1, name);
        return table.step();
    };
    if (present("SVCLC") && present("SVCVAL"))
        return true;
    if (!create)
        return false;
    check_table_name_free(connection.db, connection.path);
    execute(connection.db, std::string(column_schema_sql()));
    return true;
}

void refuse_stored(const Connection &connection, int64_t id, const std::string &why)
{
    ODSQLITE_REPORT(AO_SVCTABLE_ERROR,
                    "Store " + connection.path + ": stored values of " + column_text(id) + " refused: " + why);
}

// One SVCVAL block of a column's values.
struct Block {
    int64_t rowid;
    size_t size;
};

// The column's SVCVAL blocks in order, checked to be blobs numbered from 0
// that join to `bytes` bytes, before anything is made for them.  False
// after a report when they are not.
bool blocks_of(Connection &connection, int64_t id, size_t bytes, std::vector<Block> &blocks)
{
    uint64_t total = 0;
    Query rows(connection.db,
               "SELECT rowid, SEQ, length(DATA), typeof(DATA) = 'blob' FROM SVCVAL WHERE LCID = ? ORDER BY SEQ");
    rows.bind(1, id);
    int64_t expected = 0;
    while (rows.step()) {
        if (rows.integer(1) != expected++ || !rows.integer(3)) {
            refuse_stored(connection, id, "the blocks are not blobs numbered from 0");
            return false;
        }
        const auto size = static_cast<uint64_t>(rows.integer(2));
        total += size;
        if (total > bytes) {
            refuse_stored(connection, id, "the blocks hold more than " + std::to_string(bytes) + " bytes");
            return false;
        }
        blocks.push_back({rows.integer(0), static_cast<size_t>(size)});
    }
    if (total != bytes) {
        refuse_stored(connection, id,
                      "the blocks hold " + std::to_string(total) + " bytes, not " + std::to_string(bytes));
        return false;
    }
    return true;
}

// The stored value bytes read so far (counted for the tests).
std::atomic<uint64_t> value_bytes_read{0};

// Bytes `from` to `to` (exclusive; all when `to` is 0) of the joined blocks
// go straight to the start of `buffer`: only the blocks that hold them are
// read.  False after a report when one changed meanwhile.
bool read_blocks(Connection &connection, int64_t id, const std::vector<Block> &blocks, unsigned char *buffer,
                 size_t from = 0, size_t to = 0)
{
    size_t at = 0;
    for (const Block &block : blocks) {
        const size_t begin = std::max(from, at);
        const size_t end = std::min(to ? to : SIZE_MAX, at + block.size);
        if (!block.size || begin >= end) {
            at += block.size;
            continue;
        }
        sqlite3_blob *blob = nullptr;
        if (sqlite3_blob_open(connection.db, "main", "SVCVAL", "DATA", block.rowid, 0, &blob) != SQLITE_OK) {
            sqlite3_blob_close(blob);
            throw SqlError{sqlite3_errmsg(connection.db)};
        }
        const bool same = static_cast<size_t>(sqlite3_blob_bytes(blob)) == block.size;
        const int rc = same ? sqlite3_blob_read(blob, buffer + (begin - from), static_cast<int>(end - begin),
                                                static_cast<int>(begin - at))
                            : SQLITE_OK;
        sqlite3_blob_close(blob);
        if (!same) {
            refuse_stored(connection, id, "a block changed while it was read");
            return false;
        }
        if (rc != SQLITE_OK)
            throw SqlError{sqlite3_errmsg(connection.db)};
        value_bytes_read.fetch_add(end - begin, std::memory_order_relaxed);
        at += block.size;
    }
    return true;
}

// Writes the bytes as the column's SVCVAL blocks (the old ones gone).
void write_blocks(Connection &connection, int64_t id, const unsigned char *data, size_t bytes)
{
    Query remove(connection.db, "DELETE FROM SVCVAL WHERE LCID = ?");
    remove.bind(1, id).run();
    const size_t block = block_bytes(connection.db);
    Query insert(connection.db, "INSERT INTO SVCVAL (LCID, SEQ, DATA) VALUES (?, ?, ?)");
    int64_t seq = 0;
    size_t at = 0;
    do {
        const size_t size = std::min(block, bytes - at);
        insert.bind(1, id).bind(2, seq++).bind_blob(3, data + at, size).run();
        at += size;
    } while (at < bytes);
}

// The bytes of one value of a fixed-size type; 0 for a type whose values
// are not of one size.
size_t fixed_size(int32_t type)
{
    if (type == DT_UNKNOWN || variable_length_type(type))
        return 0;
    // GEN_TypeToSize warns about a type without a size; such a type is
    // refused here with a report of its own.
    const int32_t size = GEN_TypeToSize(static_cast<DataType>(type), nullptr);
    return size > 0 ? static_cast<size_t>(size) : 0;
}

// What SVCLC says of one column.
struct ColumnRow {
    int32_t type = 0;
    int64_t count = 0;
    bool has_values = false;
    int64_t bytes = 0;
    int64_t representation = -1;
    bool has_global_flag = false;
    int64_t global_flag = 0;
    bool has_flags = false;
    std::vector<int16_t> flags;
    bool has_parameters = false;
    std::vector<double> parameters;
};

// The column's row; false when the store holds none.
bool read_row(Connection &connection, int64_t id, ColumnRow &row, bool &valid)
{
    valid = true;
    Query query(connection, "SELECT DTYPE, VALCOUNT, VALBYTES, SEQREP, GFLAG, FLAGS, PARAMS FROM SVCLC WHERE LCID = ?");
    query.bind(1, id);
    if (!query.step())
        return false;
    auto refuse = [&](const std::string &why) {
        refuse_stored(connection, id, why);
        valid = false;
        return true;
    };
    const int64_t type = query.integer(0);
    row.count = query.integer(1);
    row.has_values = !query.is_null(2);
    row.bytes = query.integer(2);
    row.representation = query.is_null(3) ? -1 : query.integer(3);
    row.has_global_flag = !query.is_null(4);
    row.global_flag = query.integer(4);
    if (type < 1 || type > DT_ENUM)
        return refuse("data type " + std::to_string(type) + " is not one of a column's");
    row.type = static_cast<int32_t>(type);
    if (row.count < 0 || row.count > std::numeric_limits<int32_t>::max())
        return refuse("the count " + std::to_string(row.count) + " is out of range");
    if (row.has_values && row.bytes < 0)
        return refuse("the size " + std::to_string(row.bytes) + " is out of range");
    if (row.representation < -1 || row.representation > std::numeric_limits<int32_t>::max())
        return refuse("the representation " + std::to_string(row.representation) + " is out of range");
    if (row.has_global_flag && (row.global_flag < 0 || row.global_flag > 0xFFFF))
        return refuse("the global flag " + std::to_string(row.global_flag) + " is out of range");
    if (!query.is_null(5)) {
        if (query.type(5) != SQLITE_BLOB)
            return refuse("the flags are no blob");
        size_t size = 0;
        const unsigned char *data = query.blob(5, size);
        if (size % 2 != 0 || size / 2 > std::numeric_limits<int32_t>::max())
            return refuse("the flags are not 16-bit numbers");
        row.has_flags = true;
        row.flags.resize(size / 2);
        if (size)
            std::memcpy(row.flags.data(), data, size);
    }
    if (!query.is_null(6)) {
        if (query.type(6) != SQLITE_BLOB)
            return refuse("the generation parameters are no blob");
        size_t size = 0;
        const unsigned char *data = query.blob(6, size);
        if (size % 8 != 0 || size / 8 > std::numeric_limits<int32_t>::max())
            return refuse("the generation parameters are not 64-bit numbers");
        row.has_parameters = true;
        row.parameters.resize(size / 8);
        if (size)
            std::memcpy(row.parameters.data(), data, size);
    }
    return true;
}

// The raw values of the row into the column.  False after a report.
bool fill_values(Connection &connection, int64_t id, const ColumnRow &row, LocalColumn *column)
{
    if (!LC_SetDataType(column, row.type)) {
        ODSQLITE_REPORT(AO_EVENT, column_text(id));
        return false;
    }
    if (row.count == 0) {
        // No values stored: the column holds none, whatever count it had.
        if (LC_GetRawCount(column) == 0 || LC_SetValue(column, 0, nullptr))
            return true;
        ODSQLITE_REPORT(AO_EVENT, column_text(id));
        return false;
    }
    if (!row.has_values) {
        // The count alone: the column gets it without values.
        if (LC_SetValue(column, static_cast<int32_t>(row.count), nullptr))
            return true;
        ODSQLITE_REPORT(AO_EVENT, column_text(id));
        return false;
    }
    const auto bytes = static_cast<size_t>(row.bytes);
    const size_t size = fixed_size(row.type);
    if (size) {
        if (static_cast<uint64_t>(row.count) * size != static_cast<uint64_t>(row.bytes)) {
            refuse_stored(connection, id,
                          std::to_string(row.bytes) + " bytes are not " + std::to_string(row.count) + " values of " +
                              std::to_string(size) + " bytes");
            return false;
        }
        std::vector<Block> blocks;
        if (!blocks_of(connection, id, bytes, blocks))
            return false;
        PackedValues values;
        values.data.reset(static_cast<unsigned char *>(std::malloc(bytes)));
        if (!values.data)
            throw std::bad_alloc();
        if (!read_blocks(connection, id, blocks, values.data.get()))
            return false;
        const auto count = static_cast<int32_t>(row.count);
        bool set = false;
        if (bytes <= static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
            // The column takes the buffer over.
            set = LC_SetValuePtr(column, static_cast<int32_t>(bytes), values.data.get());
            if (set)
                (void)values.data.release();
        } else {
            set = LC_SetValue(column, count, values.data.get());
        }
        if (!set)
            ODSQLITE_REPORT(AO_EVENT, column_text(id));
        return set;
    }
    if (!variable_length_type(row.type)) {
        refuse_stored(connection, id, "values of data type " + std::to_string(row.type) + " are not stored");
        return false;
    }
    // Stored texts, byte strings and blobs become the kernel's packed form.
    std::vector<Block> blocks;
    if (!blocks_of(connection, id, bytes, blocks))
        return false;
    std::vector<unsigned char> stored(bytes);
    if (!read_blocks(connection, id, blocks, stored.data()))
        return false;
    PackedValues packed;
    try {
        packed = packed_from_stored(row.type, row.count, stored.data(), stored.size());
    } catch (const odsqlite::Error &error) {
        refuse_stored(connection, id, error.what());
        return false;
    }
    if (LC_SetValuePtr(column, static_cast<int32_t>(packed.size), packed.data.get())) {
        (void)packed.data.release();
        return true;
    }
    ODSQLITE_REPORT(AO_EVENT, column_text(id));
    return false;
}

// The points a column takes of the `stored` ones: a view column its window
// (from its first point its number of points, all from the first point on
// when it gives none, as far as the stored points reach), any other column
// all of them.  The raw values of an implicit column are no points: it
// takes them all.
struct Window {
    int64_t first = 0;
    int64_t count = 0;
    bool part = false;  // fewer than all stored points, or not from the first
};

Window window_of(LocalColumn *column, const ColumnRow &row)
{
    Window window{0, row.count, false};
    const bool implicit = (row.representation >= 1 && row.representation <= 3) ||
                          (row.representation < 0 && LC_GetImplicit(column));
    if (!LC_IsView(column) || implicit)
        return window;
    window.first = std::max<int64_t>(LC_GetFirstPoint(column), 0);
    const int64_t rest = window.first < row.count ? row.count - window.first : 0;
    const int64_t wanted = LC_GetNumberOfPoints(column);
    window.count = wanted > 0 && wanted < rest ? wanted : rest;
    window.part = window.first > 0 || window.count < row.count;
    return window;
}

// The window of the row's values into a view column: of values of a fixed
// size only the window's bytes are read, of others the window's values
// are taken out of all of them.  False after a report.
bool fill_window(Connection &connection, int64_t id, const ColumnRow &row, const Window &window, LocalColumn *column)
{
    if (!LC_SetDataType(column, row.type)) {
        ODSQLITE_REPORT(AO_EVENT, column_text(id));
        return false;
    }
    if (!row.has_values || window.count == 0) {
        if (LC_SetValue(column, static_cast<int32_t>(window.count), nullptr))
            return true;
        ODSQLITE_REPORT(AO_EVENT, column_text(id));
        return false;
    }
    const auto bytes = static_cast<size_t>(row.bytes);
    const size_t size = fixed_size(row.type);
    if (size && static_cast<uint64_t>(row.count) * size != static_cast<uint64_t>(row.bytes)) {
        refuse_stored(connection, id,
                      std::to_string(row.bytes) + " bytes are not " + std::to_string(row.count) + " values of " +
                          std::to_string(size) + " bytes");
        return false;
    }
    if (!size && !variable_length_type(row.type)) {
        refuse_stored(connection, id, "values of data type " + std::to_string(row.type) + " are not stored");
        return false;
    }
    std::vector<Block> blocks;
    if (!blocks_of(connection, id, bytes, blocks))
        return false;
    if (size) {
        const size_t part = static_cast<size_t>(window.count) * size;
        if (part > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
            throw std::bad_alloc();
        std::unique_ptr<unsigned char, decltype(&std::free)> values(static_cast<unsigned char *>(std::malloc(part)),
                                                                    &std::free);
        if (!values)
            throw std::bad_alloc();
        const size_t offset = static_cast<size_t>(window.first) * size;
        if (!read_blocks(connection, id, blocks, values.get(), offset, offset + part))
            return false;
        // The column takes the buffer over.
        if (LC_SetValuePtr(column, static_cast<int32_t>(part), values.get())) {
            (void)values.release();
            return true;
        }
        ODSQLITE_REPORT(AO_EVENT, column_text(id));
        return false;
    }
    std::vector<unsigned char> stored(bytes);
    if (!read_blocks(connection, id, blocks, stored.data()))
        return false;
    PackedValues packed;
    try {
        packed = packed_from_stored(row.type, row.count, stored.data(), stored.size());
    } catch (const odsqlite::Error &error) {
        refuse_stored(connection, id, error.what());
        return false;
    }
    // The window's values out of the packed ones, through a sequence that
    // knows where each begins.
    Sequence *all = SEQ_Create(static_cast<DataType>(row.type), static_cast<int32_t>(row.count), nullptr, nullptr, 1);
    if (!all || !SEQ_SetValuePtr(all, static_cast<int32_t>(packed.size), packed.data.get())) {
        if (all)
            SEQ_Delete(all);
        ODSQLITE_REPORT(AO_EVENT, column_text(id));
        return false;
    }
    (void)packed.data.release();
    int32_t part = 0;
    const void *range = SEQ_GetValueRange(all, static_cast<int32_t>(window.first),
                                          static_cast<int32_t>(window.first + window.count - 1), &part);
    void *values = range && part >= 0 ? std::malloc(part > 0 ? static_cast<size_t>(part) : 1) : nullptr;
    if (values)
        std::memcpy(values, range, static_cast<size_t>(part));
    SEQ_Delete(all);
    if (values && LC_SetValuePtr(column, part, values))
        return true;
    std::free(values);
    ODSQLITE_REPORT(AO_EVENT, column_text(id));
    return false;
}

// Loads one column; `missing` is set when the store holds no values of it.
bool load_one(Connection &connection, LocalColumn *column)
{
    const int64_t id = to_int64(LC_GetId(column));
    if (id == 0) {
        ODSQLITE_REPORT(AO_NO_ID, "Local column to load from store " + connection.path);
        return false;
    }
    ColumnRow row;
    bool valid = true;
    if (!column_table(connection, false) || !read_row(connection, id, row, valid)) {
        ODSQLITE_REPORT(AO_NOT_FOUND, "Values of " + column_text(id) + " in store " + connection.path);
        return false;
    }
    if (!valid)
        return false;
    // The representation first: the values and parameters set next are read
    // by it.
    if (row.representation >= 0 && !LC_SetSequenceRepresentation(column, static_cast<int32_t>(row.representation))) {
        ODSQLITE_REPORT(AO_EVENT, column_text(id));
        return false;
    }
    // A view column takes its window of the points, with their flags.
    const Window window = window_of(column, row);
    if (window.part) {
        if (!fill_window(connection, id, row, window, column))
            return false;
        if (row.has_flags && !row.flags.empty()) {
            std::vector<int16_t> flags(static_cast<size_t>(window.count));
            for (size_t i = 0; i < flags.size(); ++i)
                flags[i] = row.flags[std::min(static_cast<size_t>(window.first) + i, row.flags.size() - 1)];
            row.flags = std::move(flags);
            row.has_flags = !row.flags.empty();
        }
    } else if (!fill_values(connection, id, row, column)) {
        return false;
    }
    if (row.has_parameters && !row.parameters.empty() &&
        !LC_SetParaValue(column, static_cast<int32_t>(row.parameters.size()), row.parameters.data())) {
        ODSQLITE_REPORT(AO_EVENT, column_text(id));
        return false;
    }
    if (row.has_flags && !row.flags.empty()) {
        ShortStream *flags = ShortStreamCreate(static_cast<int32_t>(row.flags.size()));
        if (!flags)
            throw std::bad_alloc();
        std::memcpy(flags->stream, row.flags.data(), row.flags.size() * sizeof(int16_t));
        const bool set = LC_SetFlags(column, flags);
        ShortStreamDelete(flags);
        if (!set) {
            ODSQLITE_REPORT(AO_EVENT, column_text(id));
            return false;
        }
    }
    if (row.has_global_flag && !LC_SetGlobalFlag(column, static_cast<uint16_t>(row.global_flag))) {
        ODSQLITE_REPORT(AO_EVENT, column_text(id));
        return false;
    }
    return true;
}

// The id of the submatrix's own AoSubmatrix instance; 0 when not known.
int64_t submatrix_id(SubMat *submatrix) { return submatrix ? to_int64(SM_GetUniqueId(submatrix)) : 0; }

bool stored_row(Connection &connection, int64_t id)
{
    Query query(connection, "SELECT 1 FROM SVCLC WHERE LCID = ?");
    query.bind(1, id);
    return query.step();
}

void delete_column(Connection &connection, int64_t id)
{
    Query row(connection.db, "DELETE FROM SVCLC WHERE LCID = ?");
    row.bind(1, id).run();
    Query values(connection.db, "DELETE FROM SVCVAL WHERE LCID = ?");
    values.bind(1, id).run();
}

// Whether the base name is the one given in lower case (compared
// case-blind).
bool base_named(const char *base, const char *lower)
{
    for (;; ++base, ++lower) {
        const char c = *base >= 'A' && *base <= 'Z' ? static_cast<char>(*base - 'A' + 'a') : *base;
        if (c != *lower)
            return false;
        if (!c)
            return true;
    }
}

// The column's values and parameters are now those of SVCLC.  A put of the
// column's own instance stores what its bound attributes hand out in the
// instance's row: a copy of the raw values in the "values" column (when
// they are of its type) and the generation parameters; a reload takes
// those copies before SVCLC.  So the copy of the values is cleared and the
// parameters are written anew (cleared when the column has none or they
// are not the doubles a DS_DOUBLE attribute keeps).  A column without own
// instance, or whose element keeps neither column, has no copy to refresh.
void refresh_row_copies(Connection &connection, int64_t id, LocalColumn *column)
{
    Held<InstElem> instance{LC_GetAvailableVirtualInstElem(column)};
    Held<ApplElem> element{instance ? IE_GetApplElem(instance.get()) : nullptr};
    if (!element)
        return;
    ObjectList *list = AE_ListAttributes(element.get());
    std::unique_ptr<ObjectList, void (*)(ObjectList *)> attributes(list, [](ObjectList *l) { ObjectListDelete(l); });
    for (int32_t i = 0; list && i < list->count; ++i) {
        auto *attribute = static_cast<ApplAttr *>(list->objects[i]);
        const char *base = AA_GetBaseAttrName(attribute, 1);
        const bool values = base && base_named(base, "values");
        if (!values && !(base && base_named(base, "generation_parameters")))
            continue;
        const std::optional<StoredColumn> stored = stored_column(connection, element.get(), i);
        if (!stored || !stored->in_sql || stored->sql == "\"ID\"")
            continue;
        std::string bytes;
        const int32_t count = values ? 0 : LC_GetParaCount(column);
        if (count > 0 && LC_GetParaDataType(column) == DT_DOUBLE && AA_GetDataType(attribute) == DS_DOUBLE) {
            const auto *parameters = static_cast<const unsigned char *>(LC_GetParaValue(column));
            EncodedValue copy;
            copy.type = DS_DOUBLE;
            if (parameters)
                copy.fixed.assign(parameters, parameters + static_cast<size_t>(count) * sizeof(double));
            bytes = encode_value(copy);
        }
        const std::string sql =
            "UPDATE " + stored_table(connection, element.get()) + " SET " + stored->sql + " = ? WHERE \"ID\" = ?";
        Query refresh(connection, sql.c_str());
        bytes.empty() ? refresh.bind_null(1) : refresh.bind_blob(1, bytes.data(), bytes.size());
        refresh.bind(2, id).run();
    }
}

// Writes the row and values of the column (inside the caller's
// transaction, the tables present).  False after a report.
bool write_column(Connection &connection, int64_t id, LocalColumn *column)
{
    const bool loaded = LC_IsLoaded(column);
    if (!loaded && stored_row(connection, id))
        return true;  // the stored values are the column's
    int32_t type = LC_GetRawDataType(column);
    if (!type)
        type = LC_GetDataType(column);
    const int32_t count = LC_GetRawCount(column);
    if (type < 1 || type > DT_ENUM) {
        ODSQLITE_REPORT(AO_INVALID_DATATYPE, column_text(id) + " has no data type to store");
        return false;
    }
    const int32_t representation = LC_GetSequenceRepresentation(column);

    // The values, in their stored form.
    const unsigned char *values = nullptr;
    size_t bytes = 0;
    bool has_values = false;
    std::vector<unsigned char> encoded;
    if (loaded && count > 0) {
        const size_t size = fixed_size(type);
        if (!size && !variable_length_type(type)) {
            ODSQLITE_REPORT(AO_NOT_IMPLEMENTED,
                            "odsqlite: values of data type " + std::to_string(type) + " of " + column_text(id));
            return false;
        }
        const auto *raw = static_cast<const unsigned char *>(LC_GetValuePtr(column));
        if (!raw) {
            ODSQLITE_REPORT(AO_EVENT, column_text(id));
            return false;
        }
        const auto raw_size = static_cast<size_t>(static_cast<uint32_t>(LC_GetRawSize(column)));
        if (size) {
            values = raw;
            bytes = static_cast<size_t>(count) * size;
        } else {
            try {
                encoded = stored_from_packed(type, count, raw, raw_size);
            } catch (const odsqlite::Error &error) {
                ODSQLITE_REPORT(AO_WRONG_ARGUMENTS, column_text(id) + ": " + error.what());
                return false;
            }
            values = encoded.data();
            bytes = encoded.size();
        }
        has_values = true;
    } else if (loaded) {
        has_values = true;  // no values: an empty column
    }

    // Flags: a global flag when the points share one, else the stream.
    bool has_global_flag = false;
    uint16_t global_flag = 0;
    const int16_t *flags = nullptr;
    size_t flag_count = 0;
    if (loaded) {
        global_flag = LC_GetGlobalFlag(column);
        if (global_flag == 0xFFFF) {
            const ShortStream *stream = LC_GetFlags(column);
            if (stream && stream->count > 0 && stream->stream) {
                flags = stream->stream;
                flag_count = static_cast<size_t>(stream->count);
            }
        } else if (global_flag != 0xFFFE) {
            has_global_flag = true;
        }
    }

    // Generation parameters as they are (an implicit column derives none
    // here: its raw values are stored).
    const double *parameters = nullptr;
    int32_t parameter_count = LC_GetParaCount(column);
    if (parameter_count > 0 && LC_GetParaDataType(column) == DT_DOUBLE)
        parameters = static_cast<const double *>(LC_GetParaValue(column));
    if (!parameters)
        parameter_count = 0;

    Held<SubMat> submatrix{LC_GetSubMat(column)};
    const int64_t smid = submatrix_id(submatrix.get());

    Query row(connection.db,
              "INSERT OR REPLACE INTO SVCLC (LCID, SMID, DTYPE, VALCOUNT, VALBYTES, SEQREP, GFLAG, FLAGS, PARAMS) "
              "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
    row.bind(1, id);
    smid ? row.bind(2, smid) : row.bind_null(2);
    row.bind(3, type).bind(4, count);
    has_values ? row.bind(5, static_cast<int64_t>(bytes)) : row.bind_null(5);
    row.bind(6, representation);
    has_global_flag ? row.bind(7, int64_t{global_flag}) : row.bind_null(7);
    flags ? row.bind_blob(8, flags, flag_count * sizeof(int16_t)) : row.bind_null(8);
    parameters ? row.bind_blob(9, parameters, static_cast<size_t>(parameter_count) * sizeof(double)) : row.bind_null(9);
    row.run();
    if (has_values && bytes > 0) {
        write_blocks(connection, id, values, bytes);
    } else {
        Query remove(connection.db, "DELETE FROM SVCVAL WHERE LCID = ?");
        remove.bind(1, id).run();
    }
    if (has_values)
        refresh_row_copies(connection, id, column);
    return true;
}

bool check_mode(int32_t mode)
{
    if (mode & (kPutDelete | kPutInsert | kPutUpdate))
        return true;
    ODSQLITE_REPORT(AO_NOT_IMPLEMENTED, "odsqlite: put of a local column or submatrix in mode " + std::to_string(mode));
    return false;
}

std::atomic<uint64_t> flag_points_seen{0};

// The flags of the column's first `count` points, 15 where it has none.
std::vector<int16_t> point_flags(LocalColumn *column, int32_t count)
{
    std::vector<int16_t> flags(static_cast<size_t>(count > 0 ? count : 0), 15);
    flag_points_seen.fetch_add(flags.size(), std::memory_order_relaxed);
    const ShortStream *own = count > 0 ? LC_GetFlags(column) : nullptr;
    if (own && own->stream && own->count > 0)
        for (size_t i = 0; i < flags.size(); ++i)
            flags[i] = own->stream[i < static_cast<size_t>(own->count) ? i : static_cast<size_t>(own->count) - 1];
    return flags;
}

// Stores `bytes` of new points after the column's stored blocks and brings
// its row up to `total` points of `size` bytes, when the row belongs to the
// column's submatrix.  False (nothing written) when it does not.
bool store_after_blocks(Connection &connection, int64_t id, LocalColumn *column, const unsigned char *data,
                        size_t bytes, int64_t total, size_t size)
{
    Held<SubMat> submatrix{LC_GetSubMat(column)};
    const int64_t smid = submatrix_id(submatrix.get());
    Query owner(connection, "SELECT SMID IS ? FROM SVCLC WHERE LCID = ?");
    smid ? owner.bind(1, smid) : owner.bind_null(1);
    owner.bind(2, id);
    if (!owner.step() || !owner.integer(0))
        return false;
    Query blocks(connection, "SELECT count(*) FROM SVCVAL WHERE LCID = ?");
    blocks.bind(1, id);
    int64_t seq = blocks.step() ? blocks.integer(0) : 0;
    const size_t block = block_bytes(connection.db);
    Query insert(connection, "INSERT INTO SVCVAL (LCID, SEQ, DATA) VALUES (?, ?, ?)");
    for (size_t at = 0; at < bytes;) {
        const size_t part = std::min(block, bytes - at);
        insert.bind(1, id).bind(2, seq++).bind_blob(3, data + at, part).run();
        at += part;
    }
    Query update(connection, "UPDATE SVCLC SET VALCOUNT = ?, VALBYTES = ? WHERE LCID = ?");
    update.bind(1, total).bind(2, total * static_cast<int64_t>(size)).bind(3, id).run();
    refresh_row_copies(connection, id, column);
    return true;
}

// An append's new points, from point oldCount on, stored as one more run
// of blocks after the column's stored ones, and its row brought up to
// date, when the row stored holds exactly the old points as the column
// holds them: fixed-size values of its type, every flag 15 (no flag
// stream), the same representation and no generation parameters.  What is
// stored then equals what writing the whole column stores, without
// rewriting the points already there.  False (nothing written) when the
// row is otherwise: the whole column is to be written.
bool append_blocks(Connection &connection, int64_t id, LocalColumn *column, int32_t oldCount)
{
    const int32_t type = LC_GetRawDataType(column);
    const size_t size = fixed_size(type);
    const int32_t count = LC_GetRawCount(column);
    if (!size || oldCount < 1 || count <= oldCount || !LC_IsLoaded(column) || LC_GetGlobalFlag(column) != 15 ||
        LC_GetParaCount(column) > 0)
        return false;
    ColumnRow row;
    bool valid = true;
    if (!stored_row(connection, id) || !read_row(connection, id, row, valid) || !valid || row.type != type ||
        row.count != oldCount || !row.has_values ||
        row.bytes != static_cast<int64_t>(oldCount) * static_cast<int64_t>(size) || row.has_flags ||
        !row.has_global_flag || row.global_flag != 15 || row.has_parameters ||
        row.representation != LC_GetSequenceRepresentation(column))
        return false;
    const auto *raw = static_cast<const unsigned char *>(LC_GetValuePtr(column));
    if (!raw)
        return false;
    return store_after_blocks(connection, id, column, raw + static_cast<size_t>(oldCount) * size,
                              static_cast<size_t>(count - oldCount) * size, count, size);
}

// An append's points given by a view column, stored after the points of a
// column that is not loaded, without loading it: when its stored row
// holds exactly the points before the view's first one as append_blocks
// asks (fixed-size values of the view's type, every flag 15, no generation
// parameters) and the view's points are all flagged 15.  The column stays
// as it is in memory (not loaded; the submatrix's new number of rows is
// set on it afterwards), so that appending in portions holds no more than
// the portion, whatever the column's length.  False (nothing written) when
// the column or its row is otherwise.
bool append_unloaded(Connection &connection, LocalColumn *view, LocalColumn *column, int64_t id)
{
    const int32_t type = LC_GetRawDataType(view);
    const size_t size = fixed_size(type);
    const int32_t first = LC_GetFirstPoint(view);
    const int32_t count = LC_GetRawCount(view);
    if (!size || first < 1 || count < 1 || LC_IsLoaded(column) || LC_GetImplicit(column) ||
        LC_GetRawCount(column) != first || !column_table(connection, false))
        return false;
    // One flag shared by all points, or none (all 15): the points are not
    // gone through one by one.
    if (LC_GetGlobalFlag(view) != 15)
        return false;
    ColumnRow row;
    bool valid = true;
    if (!read_row(connection, id, row, valid) || !valid || row.type != type || row.count != first || !row.has_values ||
        row.bytes != static_cast<int64_t>(first) * static_cast<int64_t>(size) || row.has_flags ||
        !row.has_global_flag || row.global_flag != 15 || row.has_parameters || row.representation > 0)
        return false;
    const auto *data = static_cast<const unsigned char *>(LC_GetValuePtr(view));
    if (!data)
        return false;
    return store_after_blocks(connection, id, column, data, static_cast<size_t>(count) * size, int64_t{first} + count,
                              size);
}

// What a put changed in memory of the columns that views show: each
// column's values and flags as they were, given back when the put fails
// (its writes to the store are rolled back then), so that the session's
// column and the store stay alike.  A column the put loaded, or one that
// cannot take its old values back, drops its values instead: the next read
// loads them from the store again.
class ColumnUndo {
public:
    ColumnUndo() = default;
    ColumnUndo(const ColumnUndo &) = delete;
    ColumnUndo &operator=(const ColumnUndo &) = delete;
    ~ColumnUndo()
    {
        for (auto saved = saved_.rbegin(); saved != saved_.rend(); ++saved)
            restore(*saved);
    }

    // Keeps what the column holds before a change.  An append (`from` at
    // its end) keeps no copy of the values: they are cut back to the old
    // count.
    void keep(LocalColumn *column, bool loadedHere, int32_t from)
    {
        Saved saved;
        increaseRef(column);
        saved.column.reset(column);
        saved.rawCount = LC_GetRawCount(column);
        saved.loadedHere = loadedHere || !LC_IsLoaded(column);
        if (!saved.loadedHere) {
            saved.type = LC_GetRawDataType(column);
            saved.count = LC_GetRawCount(column);
            const size_t size = fixed_size(saved.type);
            const auto *raw = static_cast<const unsigned char *>(saved.count > 0 ? LC_GetValuePtr(column) : nullptr);
            if (saved.count > 0 && !raw) {
                saved.loadedHere = true;
            } else if (size && from >= saved.count) {
                saved.prefix = true;
            } else if (raw) {
                const auto bytes = static_cast<size_t>(static_cast<uint32_t>(LC_GetRawSize(column)));
                saved.values.assign(raw, raw + bytes);
            }
            saved.global = LC_GetGlobalFlag(column);
            if (saved.global == 0xFFFF) {
                const ShortStream *flags = LC_GetFlags(column);
                if (flags && flags->stream && flags->count > 0)
                    saved.flags.assign(flags->stream, flags->stream + flags->count);
                else
                    saved.loadedHere = true;
            } else if (saved.global == 0xFFFE) {
                saved.loadedHere = true;
            }
        }
        saved_.push_back(std::move(saved));
    }

    // The put was kept: nothing to give back.
    void dismiss() noexcept { saved_.clear(); }

private:
    struct Saved {
        Held<LocalColumn> column;
        bool loadedHere = false;
        bool prefix = false;
        int32_t type = 0;
        int32_t count = 0;
        int32_t rawCount = 0;  // the count before the put, also of a column without values
        std::vector<unsigned char> values;
        uint16_t global = 15;
        std::vector<int16_t> flags;
    };

    static bool give_back(Saved &saved) noexcept
    {
        LocalColumn *column = saved.column.get();
        if (saved.loadedHere)
            return false;
        size_t bytes = saved.values.size();
        const unsigned char *from = saved.values.data();
        if (saved.prefix) {
            bytes = static_cast<size_t>(saved.count) * fixed_size(saved.type);
            from = static_cast<const unsigned char *>(LC_GetValuePtr(column));
            if (!from || static_cast<size_t>(static_cast<uint32_t>(LC_GetRawSize(column))) < bytes)
                return false;
        }
        bool ok = true;
        if (saved.count == 0 || bytes == 0) {
            ok = LC_SetValue(column, 0, nullptr);
        } else {
            auto *buffer = static_cast<unsigned char *>(std::malloc(bytes));
            if (!buffer)
                return false;
            std::memcpy(buffer, from, bytes);
            ok = LC_SetValuePtr(column, static_cast<int32_t>(bytes), buffer);
            if (!ok)
                std::free(buffer);
        }
        if (ok && !saved.flags.empty()) {
            ShortStream stream{static_cast<int32_t>(saved.flags.size()), saved.flags.data()};
            ok = LC_SetFlags(column, &stream);
        } else if (ok) {
            ok = LC_SetFlags(column, nullptr) && LC_SetGlobalFlag(column, saved.global);
        }
        return ok;
    }

    static void restore(Saved &saved) noexcept
    {
        if (give_back(saved))
            return;
        // Without values the column keeps its count of before the put: a
        // change that dropped or added points is undone in the store.
        LocalColumn *column = saved.column.get();
        LC_SetChanged(column);
        if (!LC_IsLoaded(column) && LC_GetRawCount(column) != saved.rawCount)
            LC_SetValue(column, saved.rawCount, nullptr);
    }

    std::vector<Saved> saved_;
};

// The put of a view column: its window merged into the stored column it
// shows (LC_ApplyView: delete removes the window's points, insert puts the
// view's points before the first point, update overwrites from it on and
// may grow the column), which is then written whole.  A view column given
// no values (not loaded) leaves the stored column alone, except for a
// delete.  A view column that shows no column is put as a column.
bool put_view(Connection &connection, LocalColumn *view, Held<LocalColumn> &target, int64_t id, int32_t mode,
              ColumnUndo &undo)
{
    if (!(mode & kPutDelete) && !LC_IsLoaded(view))
        return true;
    if (!(mode & (kPutDelete | kPutInsert)) && append_unloaded(connection, view, target.get(), id))
        return true;
    const bool load = !LC_IsLoaded(target.get()) && !LC_GetImplicit(target.get()) && column_table(connection, false) &&
                      stored_row(connection, id);
    undo.keep(target.get(), load, (mode & (kPutDelete | kPutInsert)) ? -1 : LC_GetFirstPoint(view));
    if (load && !load_one(connection, target.get()))
        return false;
    const int32_t apply = (mode & kPutDelete) ? 1 : (mode & kPutInsert) ? 2 : 8;
    // A removal takes no values: the view column holds none, of no type.
    if (apply == 1 && LC_GetRawDataType(view) != LC_GetRawDataType(target.get()) &&
        !LC_SetDataType(view, LC_GetRawDataType(target.get()))) {
        ODSQLITE_REPORT(AO_EVENT, "Window of " + column_text(id));
        return false;
    }
    // The flags take the same window as the values: kept, removed, put in
    // or overwritten point by point.
    // The raw count: the count of an emptied column would be the
    // submatrix's new number of rows, set on it without values.
    const int32_t oldCount = LC_GetImplicit(target.get()) ? LC_GetCount(target.get()) : LC_GetRawCount(target.get());
    const int32_t first = LC_GetFirstPoint(view);
    const std::vector<int16_t> given = apply == 1 ? std::vector<int16_t>{} : point_flags(view, LC_GetRawCount(view));
    const auto plain = [](const std::vector<int16_t> &f) {
        return std::all_of(f.begin(), f.end(), [](int16_t flag) { return flag == 15; });
    };
    // Points flagged 15 appended to a column whose points all are: the
    // column keeps one flag for all, and the old points' flags are not
    // gone through (an append's work stays that of its own points).
    const bool plainAppend =
        apply == 8 && oldCount > 0 && first == oldCount && LC_GetGlobalFlag(target.get()) == 15 && plain(given);
    std::vector<int16_t> flags;
    if (!plainAppend)
        flags = point_flags(target.get(), oldCount);
    if (!LC_ApplyView(target.get(), view, apply)) {
        ODSQLITE_REPORT(AO_EVENT, "Window of " + column_text(id));
        return false;
    }
    const auto at = static_cast<size_t>(first < 0 ? 0 : first < oldCount ? first : oldCount);
    if (plainAppend) {
        // Nothing to merge: the flags stay 15 for all.
    } else if (apply == 1) {
        const auto end = std::min(flags.size(), at + static_cast<size_t>(LC_GetNumberOfPoints(view)));
        flags.erase(flags.begin() + static_cast<std::ptrdiff_t>(at), flags.begin() + static_cast<std::ptrdiff_t>(end));
    } else {
        if (apply == 2) {
            flags.insert(flags.begin() + static_cast<std::ptrdiff_t>(at), given.begin(), given.end());
        } else {
            if (flags.size() < at + given.size())
                flags.resize(at + given.size(), 15);
            std::copy(given.begin(), given.end(), flags.begin() + static_cast<std::ptrdiff_t>(at));
        }
    }
    const bool mixed = !plain(flags);
    ShortStream stream{static_cast<int32_t>(flags.size()), flags.data()};
    if (!LC_SetFlags(target.get(), mixed ? &stream : nullptr)) {
        ODSQLITE_REPORT(AO_EVENT, "Flags of " + column_text(id));
        return false;
    }
    column_table(connection, true);
    // Points added at the end go after the stored ones.
    if (apply == 8 && !mixed && first == oldCount && append_blocks(connection, id, target.get(), oldCount))
        return true;
    return write_column(connection, id, target.get());
}

// One column's put inside the caller's transaction; what it changes of a
// column a view shows is kept in `undo`.
bool put_one(Connection &connection, LocalColumn *column, int32_t mode, ColumnUndo &undo)
{
    const int64_t id = to_int64(LC_GetId(column));
    if (id == 0) {
        ODSQLITE_REPORT(AO_NO_ID, "Local column to store in " + connection.path);
        return false;
    }
    if (LC_IsView(column)) {
        // A lookup that failed is no view column without column: the view's
        // window would be written as the whole column.
        LocalColumn *shown = nullptr;
        if (!LC_FindViewReference(column, &shown)) {
            ODSQLITE_REPORT(AO_EVENT, "The column shown by the window of " + column_text(id));
            return false;
        }
        Held<LocalColumn> target{shown};
        if (target)
            return put_view(connection, column, target, id, mode, undo);
    }
    if (mode & kPutDelete) {
        if (column_table(connection, false))
            delete_column(connection, id);
        return true;
    }
    column_table(connection, true);
    return write_column(connection, id, column);
}

// The columns of the submatrix (an empty list for none); false after a
// report.
bool columns_of(SubMat *submatrix, ObjectList *&list)
{
    list = nullptr;
    if (SM_GetCount(submatrix) == 0)
        return true;
    list = SM_ListColumns(submatrix, nullptr);
    if (!list) {
        ODSQLITE_REPORT(AO_EVENT, "");
        return false;
    }
    return true;
}

struct ListDelete {
    void operator()(ObjectList *list) const noexcept { ObjectListDelete(list); }
};

}  // namespace

void set_value_block_bytes(size_t bytes) noexcept { block_bytes_setting.store(bytes); }

uint64_t put_flag_points() noexcept { return flag_points_seen.load(std::memory_order_relaxed); }

uint64_t read_value_bytes() noexcept { return value_bytes_read.load(std::memory_order_relaxed); }

uint64_t column_statements_prepared() noexcept { return statements_prepared.load(std::memory_order_relaxed); }

bool load_column(Connection &connection, LocalColumn *column) { return load_one(connection, column); }

bool load_submatrix(Connection &connection, SubMat *submatrix)
{
    ObjectList *found = nullptr;
    if (!columns_of(submatrix, found))
        return false;
    std::unique_ptr<ObjectList, ListDelete> list(found);
    bool all = true;
    for (int32_t i = 0; i < ObjectListGetCount(list.get()); ++i) {
        auto *column = static_cast<LocalColumn *>(list->objects[i]);
        if (!column || LC_IsLoaded(column))
            continue;
        if (!load_one(connection, column))
            all = false;
    }
    return all;
}

bool put_column(Connection &connection, LocalColumn *column, int32_t mode)
{
    if (!check_mode(mode))
        return false;
    ColumnUndo undo;
    Transaction transaction(connection.db);
    if (!put_one(connection, column, mode, undo))
        return false;
    transaction.commit();
    undo.dismiss();
    return true;
}

void forget_stored_values(Connection &connection, int32_t base_id, int64_t id)
{
    if ((base_id != kSubmatrixBase && base_id != kLocalColumnBase) || !column_table(connection, false))
        return;
    if (base_id == kLocalColumnBase) {
        delete_column(connection, id);
        return;
    }
    Query values(connection.db, "DELETE FROM SVCVAL WHERE LCID IN (SELECT LCID FROM SVCLC WHERE SMID = ?)");
    values.bind(1, id).run();
    Query rows(connection.db, "DELETE FROM SVCLC WHERE SMID = ?");
    rows.bind(1, id).run();
}

bool put_submatrix(Connection &connection, SubMat *submatrix, int32_t mode)
{
    if (!check_mode(mode))
        return false;
    ObjectList *found = nullptr;
    if (!columns_of(submatrix, found))
        return false;
    std::unique_ptr<ObjectList, ListDelete> list(found);
    // Declared before the transaction: the columns get their values back
    // after the store's rollback.
    ColumnUndo undo;
    Transaction transaction(connection.db);
    for (int32_t i = 0; i < ObjectListGetCount(list.get()); ++i) {
        auto *column = static_cast<LocalColumn *>(list->objects[i]);
        if (column && !put_one(connection, column, mode, undo))
            return false;
    }
    const int64_t smid = submatrix_id(submatrix);
    // A view's delete removed its window from each column above.
    if ((mode & kPutDelete) && !SM_IsView(submatrix) && smid != 0 && column_table(connection, false)) {
        Query values(connection.db, "DELETE FROM SVCVAL WHERE LCID IN (SELECT LCID FROM SVCLC WHERE SMID = ?)");
        values.bind(1, smid).run();
        Query rows(connection.db, "DELETE FROM SVCLC WHERE SMID = ?");
        rows.bind(1, smid).run();
    }
    transaction.commit();
    undo.dismiss();
    return true;
}

}  // namespace odsqlite::driver
