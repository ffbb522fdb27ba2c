// The odsqlite store's instance description reader (odsqlite::parse_instances)
// and the writer of its rows (odsqlite::write_instances) into a store of a
// fixed model held in memory.
//
// The whole input is one description.  The reader and the writer either
// throw their own Error, whose line lies within the text (0: a fault of the
// whole set, such as a reference to a missing instance), or the store holds
// exactly the rows and links read.  Nothing else may escape: no other
// exception, no crash.
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "odsqlite_store.h"

namespace {

constexpr size_t kMaxSize = 1 << 14;

constexpr const char *kModel = R"(
enum status id 1
  item 0 planned
  item 5 done
element Test base AoTest table TEST
  attribute id type longlong base id column ID
  attribute name type string base name length 20
  attribute state type enum enum status
  attribute weight type double
  attribute small type short
  attribute flag type boolean
  attribute day type date
  attribute samples type ds_long
  attribute raw type bytestr
  attribute point type complex
  attribute levels type ds_dcomplex
  attribute checks type ds_boolean
  reference tags to Tag range 0 many
element Tag base AoAny table TAG
  attribute id type longlong base id column ID
  attribute name type string base name
  reference owner to Test
)";

const odsqlite::ModelDesc &model()
{
    static const odsqlite::ModelDesc m = odsqlite::parse_description(kModel, "model");
    return m;
}

// The bytes of an empty store of the model, made once.
const std::vector<unsigned char> &store_image()
{
    static const std::vector<unsigned char> image = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "instfuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        const std::string file = pattern + "/store.db";
        odsqlite::write_store(model(), file, true);
        FILE *in = std::fopen(file.c_str(), "rb");
        std::vector<unsigned char> bytes;
        unsigned char buffer[65536];
        size_t n = 0;
        while (in && (n = std::fread(buffer, 1, sizeof buffer, in)) > 0)
            bytes.insert(bytes.end(), buffer, buffer + n);
        if (in)
            std::fclose(in);
        std::error_code ignored;
        std::filesystem::remove_all(pattern, ignored);
        if (bytes.empty())
            std::abort();
        return bytes;
    }();
    return image;
}

int64_t count(sqlite3 *db, const char *sql)
{
    sqlite3_stmt *stmt = nullptr;
    int64_t n = -1;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
        n = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > kMaxSize)
        return 0;
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    const int lines = static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
    odsqlite::InstancesDesc instances;
    try {
        instances = odsqlite::parse_instances(text, "fuzz");
    } catch (const odsqlite::Error &e) {
        FUZZ_CHECK(e.line() > 0 && e.line() <= lines, e.what());
        return 0;
    }
    for (const auto &row : instances.rows)
        FUZZ_CHECK(row.id > 0 && row.line > 0 && row.line <= lines, row.element);

    const std::vector<unsigned char> &image = store_image();
    sqlite3 *db = nullptr;
    FUZZ_CHECK(sqlite3_open(":memory:", &db) == SQLITE_OK, "open");
    auto *copy = static_cast<unsigned char *>(sqlite3_malloc64(image.size()));
    FUZZ_CHECK(copy != nullptr, "memory");
    std::memcpy(copy, image.data(), image.size());
    FUZZ_CHECK(sqlite3_deserialize(db, "main", copy, static_cast<sqlite3_int64>(image.size()),
                                   static_cast<sqlite3_int64>(image.size()),
                                   SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_RESIZEABLE) == SQLITE_OK,
               "deserialize");
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    try {
        odsqlite::write_instances(db, model(), instances);
        const int64_t rows = count(db, "SELECT (SELECT count(*) FROM TEST) + (SELECT count(*) FROM TAG)");
        FUZZ_CHECK(rows == static_cast<int64_t>(instances.rows.size()), std::to_string(rows));
        FUZZ_CHECK(count(db, "SELECT count(*) FROM TEST_tags") == static_cast<int64_t>(instances.links.size()),
                   "links");
    } catch (const odsqlite::Error &e) {
        FUZZ_CHECK(e.line() >= 0 && e.line() <= lines, e.what());
    }
    sqlite3_close(db);
    return 0;
}
