// The SQLite driver's load of a local column from the rows of a store: a
// column row (SVCLC) and value blocks (SVCVAL) made from the input in a
// store holding a measurement, and a column of that id loaded through the
// driver's get entry as the kernel's LC_Load hands it on.
//
// The first bytes of the input give the row: the data type (one of every
// code a column may have, and some it may not), the count, which fields
// are NULL, the stated size (the blocks' own, or one from the input), the
// representation and the global flag; then the lengths of the flags, the
// parameters and up to three blocks (whose numbers may be out of order),
// and the rest of the input is cut into them.  Whatever the row holds, the
// driver must refuse it or give the column values that are what the row
// says: its data type, its count, and for texts and byte strings the very
// stored bytes again.
#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "ivrel_datatypes.h"
#include "ivrel_driver.h"
#include "ivrel_env.h"
#include "ivrel_env_lookup.h"
#include "ivrel_error.h"
#include "ivrel_generic.h"
#include "ivrel_instance_pool.h"
#include "ivrel_local_column.h"
#include "ivrel_object.h"
#include "ivrel_sequence_representation.h"
#include "ivrel_service.h"
#include "ivrel_submatrix.h"
#include "odsqlite_store.h"
#include "odsqlite_table.h"
#include "store_fuzz_service.h"

namespace {

constexpr size_t kMaxSize = 1 << 16;
constexpr int64_t kTypes[] = {DT_STRING,  DT_SHORT,   DT_FLOAT,    DT_BOOLEAN,  DT_BYTE,
                              DT_LONG,    DT_DOUBLE,  DT_LONGLONG, DT_ID,       DT_DATE,
                              DT_BYTESTR, DT_BLOB,    DT_COMPLEX,  DT_DCOMPLEX, DT_EXTERNALREFERENCE,
                              DT_ENUM,    DT_UNKNOWN, DS_DOUBLE,   99};

constexpr const char *kModel = R"(
element Env base AoEnvironment
  attribute id type longlong base id column ID
  attribute name type string base name length 50
element Mea base AoMeasurement table MEA
  attribute id type longlong base id column ID
  attribute name type string base name length 50
)";

void run(sqlite3 *db, const char *sql)
{
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        std::abort();
}

struct Store {
    std::string path;
    sqlite3 *writer = nullptr;
    Environment *environment = nullptr;
    InstElem *measurement = nullptr;
};

// The store, made and opened once for the run; each input rewrites its
// column rows through a connection of its own.
Store &store()
{
    static Store *made = [] {
        fuzz::quiet_kernel();
        auto *s = new Store;
        s->path = std::string(fuzz::temporary_folder()) + "/values.sqlite";
        odsqlite::write_store(odsqlite::parse_description(kModel), s->path, true,
                              odsqlite::parse_instances("instances Mea\n  row 1 name=m1\n", "fuzz"));
        Service *service = fuzz::store_service(s->path);
        if (!SRV_Connect(service) || !SRV_OpenEnvironment(service, nullptr, "r"))
            std::abort();
        s->environment = SRV_GetEnvironment(service);
        ApplElem *element = ENV_GetApplElemByName(s->environment, "Mea");
        s->measurement = element ? AE_GetInstElemById(element, T_LONGLONG{1, 0}) : nullptr;
        if (!s->measurement ||
            sqlite3_open_v2(s->path.c_str(), &s->writer, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            std::abort();
        releaseRef(element);
        // Speed over safety for the run's own writes.
        run(s->writer, "PRAGMA synchronous = OFF; PRAGMA journal_mode = MEMORY");
        return s;
    }();
    return *made;
}

// Reads the input from its front.
class Reader {
public:
    Reader(const uint8_t *data, size_t size) : data_(data), size_(size) {}
    uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    uint32_t u32()
    {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value |= static_cast<uint32_t>(byte()) << (8 * i);
        return value;
    }
    std::vector<unsigned char> take(size_t n)
    {
        n = std::min(n, size_ - at_);
        std::vector<unsigned char> out(data_ + at_, data_ + at_ + n);
        at_ += n;
        return out;
    }
    std::vector<unsigned char> rest() { return take(size_ - at_); }

private:
    const uint8_t *data_;
    size_t size_;
    size_t at_ = 0;
};

void bind_blob(sqlite3_stmt *stmt, int index, const std::vector<unsigned char> &bytes)
{
    sqlite3_bind_blob64(stmt, index, bytes.empty() ? "" : static_cast<const void *>(bytes.data()), bytes.size(),
                        SQLITE_TRANSIENT);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > kMaxSize)
        return 0;
    Store &s = store();
    Reader in(data, size);
    const int64_t type = kTypes[in.byte() % (sizeof kTypes / sizeof kTypes[0])];
    const uint8_t shape = in.byte();
    // Mostly small counts, now and then any 32 bits (or a negative one).
    int64_t count = in.byte();
    if (shape & 0x80)
        count = static_cast<int32_t>(in.u32());
    const bool stated_size = shape & 0x01;  // a size from the input instead of the blocks' own
    const bool no_values = shape & 0x02;
    const bool with_flags = shape & 0x04;
    const bool with_parameters = shape & 0x08;
    const bool with_global_flag = shape & 0x10;
    const bool shuffled = shape & 0x20;
    const int64_t given_size = static_cast<int32_t>(in.u32());
    const int64_t representation = static_cast<int8_t>(in.byte());
    const int64_t global_flag = static_cast<int32_t>(in.u32() % 0x20000) - 0x100;
    const std::vector<unsigned char> flags = with_flags ? in.take(in.byte()) : std::vector<unsigned char>();
    const std::vector<unsigned char> parameters = with_parameters ? in.take(in.byte()) : std::vector<unsigned char>();
    const int block_count = in.byte() % 4;
    std::vector<std::vector<unsigned char>> blocks;
    for (int i = 0; i + 1 < block_count; ++i)
        blocks.push_back(in.take(in.byte()));
    if (block_count > 0)
        blocks.push_back(in.rest());
    std::vector<unsigned char> values;
    for (const auto &block : blocks)
        values.insert(values.end(), block.begin(), block.end());

    run(s.writer, "BEGIN; DELETE FROM SVCLC; DELETE FROM SVCVAL");
    sqlite3_stmt *row = nullptr;
    sqlite3_prepare_v2(s.writer,
                       "INSERT INTO SVCLC (LCID, DTYPE, VALCOUNT, VALBYTES, SEQREP, GFLAG, FLAGS, PARAMS) "
                       "VALUES (1, ?, ?, ?, ?, ?, ?, ?)",
                       -1, &row, nullptr);
    sqlite3_bind_int64(row, 1, type);
    sqlite3_bind_int64(row, 2, count);
    if (no_values)
        sqlite3_bind_null(row, 3);
    else
        sqlite3_bind_int64(row, 3, stated_size ? given_size : static_cast<int64_t>(values.size()));
    sqlite3_bind_int64(row, 4, representation);
    if (with_global_flag)
        sqlite3_bind_int64(row, 5, global_flag);
    if (with_flags)
        bind_blob(row, 6, flags);
    if (with_parameters)
        bind_blob(row, 7, parameters);
    if (sqlite3_step(row) != SQLITE_DONE)
        std::abort();
    sqlite3_finalize(row);
    sqlite3_stmt *block = nullptr;
    sqlite3_prepare_v2(s.writer, "INSERT INTO SVCVAL (LCID, SEQ, DATA) VALUES (1, ?, ?)", -1, &block, nullptr);
    for (size_t i = 0; i < blocks.size(); ++i) {
        sqlite3_bind_int64(block, 1,
                           shuffled ? static_cast<int64_t>(blocks.size() - 1 - i) * 2 : static_cast<int64_t>(i));
        bind_blob(block, 2, blocks[i]);
        if (sqlite3_step(block) != SQLITE_DONE)
            std::abort();
        sqlite3_reset(block);
    }
    sqlite3_finalize(block);
    run(s.writer, "COMMIT");

    SubMat *submatrix = SM_Create(1, 0, "fuzz");
    SM_SetInstElem(submatrix, s.measurement);
    LocalColumn *column = LC_Create("c", DT_UNKNOWN, 0, nullptr);
    LC_SetId(column, 1, 0);
    SM_AddLocalColumn(submatrix, column, 1);
    const bool loaded = odsqlite_driver_table()->getObject(s.environment, column) != FALSE;
    if (loaded) {
        FUZZ_CHECK(LC_GetRawDataType(column) == type, std::to_string(type));
        if (!no_values && count > 0) {
            FUZZ_CHECK(LC_GetRawCount(column) == count, std::to_string(count));
            FUZZ_CHECK(LC_IsLoaded(column), "values given but not loaded");
            const auto *raw = static_cast<const unsigned char *>(LC_GetValuePtr(column));
            FUZZ_CHECK(raw != nullptr, "no values");
            if (odsqlite::variable_length_type(static_cast<int32_t>(type))) {
                const std::vector<unsigned char> again = odsqlite::stored_from_packed(
                    static_cast<int32_t>(type), count, raw, static_cast<size_t>(LC_GetRawSize(column)));
                FUZZ_CHECK(again == values, "the values are not the stored bytes");
            } else {
                FUZZ_CHECK(static_cast<size_t>(LC_GetRawSize(column)) == values.size(), "size");
                FUZZ_CHECK(std::memcmp(raw, values.data(), values.size()) == 0, "the values are not the stored bytes");
            }
        }
    }
    releaseRef(column);
    releaseRef(submatrix);
    ERR_Reset();
    return 0;
}
