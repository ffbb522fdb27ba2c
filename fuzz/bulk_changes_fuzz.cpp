// Bulk inserts, updates and deletes through the element access on a store
// the target makes, each call in a transaction of its own: the columns
// (which are given, their data types, value counts, flags, index lists,
// element ids and instance ids) come from the input.  A call is refused
// with a report and leaves the store and the session's instances as they
// were, or it succeeds and the store then holds exactly what the call
// asked for; at the end of an input a new service reads the same rows.
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "ivrel_asamc.h"
#include "ivrel_error.h"
#include "ivrel_object.h"
#include "ivrel_stream.h"
#include "odsqlite_store.h"
#include "odsqlite_table.h"
#include "varnek_appl_elem_access.h"
#include "varnek_application_element.h"
#include "varnek_application_structure.h"
#include "varnek_factory.h"
#include "varnek_name_iterator.h"
#include "varnek_ods_records.h"
#include "varnek_query_records.h"
#include "varnek_service.h"
#include "varnek_session.h"
#include "varnek_transaction.h"
#include "varnek_ts_union_seq.h"
#include "varnek_ts_value.h"

namespace {

// Column texts run from 0 to 10 characters (see column_of), so they fit the 20 of name but can
// exceed the 8 of note.
constexpr const char *kModel = R"(
element Environment base AoEnvironment id 1 table ENVIRONMENT
  attribute id type longlong base id column ID
  attribute name type string base name length 50
element Item base AoAny id 5 table ITEM
  attribute id type longlong base id column ID
  attribute name type string base name length 20
  attribute size type long
  attribute ratio type double
  attribute note type string length 8
)";

constexpr const char *kInstances = R"(
instances Environment
  row 1 name=fuzz
instances Item
  row 1 name=a size=1 ratio=0.5 note=x
  row 2 name=b size=2 ratio=1.5 note=y
  row 3 name=c size=3 ratio=2.5 note=z
)";

// Must stay equal to the id of Item in kModel: columns, deletes and the check of returned ids rest
// on it.
constexpr int32_t kItem = 5;

// One row, either read from the store or predicted. An empty optional stands for NULL, which
// differs from an empty text. The comparison of ratio is exact; this works because the generated
// doubles are multiples of 0.5.
struct Row {
    int64_t id = 0;
    std::optional<std::string> name;
    std::optional<int64_t> size;
    std::optional<double> ratio;
    std::optional<std::string> note;
    bool operator==(const Row &) const = default;
};
using Rows = std::vector<Row>;

std::string g_store;
std::string g_catalog;
AsamC *g_keeper = nullptr;
// Every service the target opened stays reachable for the process's life,
// also while the leak check runs at exit (after static destructors).
std::vector<AoService *> &g_services = *new std::vector<AoService *>;
// These three handles belong together: open_session sets them, close_session clears them, and
// every call under test goes through them.
AoFactory *g_factory = nullptr;
AoSession *g_session = nullptr;
ApplElemAccess *g_access = nullptr;

// Each handle is made from the one before it, and a failed step leaves the later ones null, so the
// check on g_access at the end covers the factory and the session too. Each call adds a service to
// g_services, which close_session leaves there.
void open_session()
{
    AoService *service = AoService_Create(("INIFILE=" + g_catalog).c_str());
    FUZZ_CHECK(service != nullptr, "no service");
    g_services.push_back(service);
    g_factory = AoService_NewFactory(service, "Fuzz", nullptr);
    g_session = g_factory ? AoFactory_NewSession(g_factory, "USER=fuzz,PASSWORD=none") : nullptr;
    g_access = g_session ? AoSession_GetApplElemAccess(g_session) : nullptr;
    FUZZ_CHECK(g_access != nullptr, "session not opened: " + fuzz::take(ERR_GetLastParameter()));
}

// Gives the handles back in the reverse order of their making, the session closed before it is
// deleted.
void close_session()
{
    ApplElemAccess_Delete(g_access);
    AoSession_Close(g_session);
    AoSession_Delete(g_session);
    AoFactory_Delete(g_factory);
    g_access = nullptr;
    g_session = nullptr;
    g_factory = nullptr;
}

// The order matters: the store is written before the catalog that names it, and the driver is set
// before open_session opens a service on that catalog. A failure here says nothing about an input,
// so it ends the process.
void set_up()
{
    fuzz::quiet_kernel();
    const std::string folder = fuzz::temporary_folder();
    g_store = folder + "/bulk.sqlite";
    try {
        odsqlite::write_store(odsqlite::parse_description(kModel), g_store, true,
                              odsqlite::parse_instances(kInstances));
    } catch (...) {
        std::abort();
    }
    g_catalog = folder + "/bulk.ini";
    FILE *out = std::fopen(g_catalog.c_str(), "w");
    if (!out)
        std::abort();
    std::fprintf(out,
                 "[IVREL]\nBASE_MODEL_URL = %s/asam_ods_base_model.htm\n\n[SERVICE Fuzz]\nDRIVER = odsqlite\n"
                 "DATABASE = %s\nRUN_SINGLETHREADED = yes\nOPENMODE = w\nIGNORE_SECURITY = yes\n",
                 IVREL_DATA, g_store.c_str());
    std::fclose(out);
    g_keeper = AC_Create(g_catalog.c_str());
    if (!g_keeper || !AC_SetDriver(g_keeper, odsqlite_driver_table()))
        std::abort();
    open_session();
}

// The rows of the store file, by id.
Rows stored()
{
    // Reads the file with an SQLite connection of its own, so the result does not depend on the
    // library's view of its data. The order by ID is what lets the result be compared with a
    // predicted vector element by element.
    Rows rows;
    sqlite3 *db = nullptr;
    FUZZ_CHECK(sqlite3_open_v2(g_store.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK, "store");
    sqlite3_stmt *stmt = nullptr;
    FUZZ_CHECK(sqlite3_prepare_v2(db, "SELECT ID, NAME, SIZE, RATIO, NOTE FROM ITEM ORDER BY ID", -1, &stmt, nullptr) ==
                   SQLITE_OK,
               "select");
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        Row row;
        row.id = sqlite3_column_int64(stmt, 0);
        // The type is asked first because SQLite returns a null pointer as the text of a NULL,
        // from which no std::string can be made.
        auto text = [&](int c) -> std::optional<std::string> {
            if (sqlite3_column_type(stmt, c) == SQLITE_NULL)
                return std::nullopt;
            return std::string(reinterpret_cast<const char *>(sqlite3_column_text(stmt, c)));
        };
        row.name = text(1);
        if (sqlite3_column_type(stmt, 2) != SQLITE_NULL)
            row.size = sqlite3_column_int64(stmt, 2);
        if (sqlite3_column_type(stmt, 3) != SQLITE_NULL)
            row.ratio = sqlite3_column_double(stmt, 3);
        row.note = text(4);
        rows.push_back(row);
    }
    // The statement goes first: sqlite3_close refuses to close a connection that still has an
    // unfinalized statement.
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return rows;
}

// The names of the instances the session holds, sorted.
std::vector<std::string> names()
{
    ApplicationStructure *structure = AoSession_GetApplicationStructure(g_session);
    ApplicationElement *element = structure ? ApplicationStructure_GetElementByName(structure, "Item") : nullptr;
    NameIterator *it = element ? ApplicationElement_ListInstances(element, "*") : nullptr;
    FUZZ_CHECK(it != nullptr, "no instance names");
    std::vector<std::string> out;
    for (int32_t n = NameIterator_GetCount(it); n > 0; --n) {
        char *name = NameIterator_NextOne(it);
        out.push_back(name ? name : "");
        std::free(name);
    }
    NameIterator_Delete(it);
    ApplicationElement_Delete(element);
    ApplicationStructure_Delete(structure);
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> names_of(const Rows &rows)
{
    std::vector<std::string> out;
    for (const Row &row : rows)
        out.push_back(row.name ? *row.name : "");
    std::sort(out.begin(), out.end());
    return out;
}

// One column from the input.
struct Given {
    const char *name = "";
    int32_t type = DT_STRING;
    // column_of fills texts, longs and doubles side by side with the same number of entries, so
    // that a column has data whichever type it is sent as. The ids are filled by update alone.
    std::vector<std::string> texts;
    std::vector<int32_t> longs;
    std::vector<double> doubles;
    std::vector<T_LONGLONG> ids;
    std::vector<int16_t> flags;
    // Empty means that no index list is set on the column; the same holds for empty flags.
    std::vector<int32_t> index;
    uint32_t element = kItem;
    bool noUnit = false;

    // The number of values in the vector that the data type selects; DT_LONGLONG takes the default
    // branch.
    int32_t count() const
    {
        switch (type) {
        case DT_STRING: return static_cast<int32_t>(texts.size());
        case DT_LONG: return static_cast<int32_t>(longs.size());
        case DT_DOUBLE: return static_cast<int32_t>(doubles.size());
        default: return static_cast<int32_t>(ids.size());
        }
    }
    // A row is undefined when its flag lacks the bit 8. Rows beyond the end of the flags count as
    // defined: with flags {0, 15} and three rows, row 0 is undefined and rows 1 and 2 are defined.
    bool defined(int32_t row) const { return row >= static_cast<int32_t>(flags.size()) || (flags[row] & 8); }
};

// The columns as the API takes them, given back at the end.
class Columns {
public:
    ~Columns()
    {
        for (TS_ValueSeq *v : values_)
            TS_ValueSeq_Delete(v);
    }
    // Builds the union in the order type, array, elements, then wraps it in a value sequence that
    // the destructor deletes. A column without rows gets its type but no array.
    void add(const Given &given)
    {
        TS_UnionSeq *u = TS_UnionSeq_Create();
        FUZZ_CHECK(u && TS_UnionSeq_SetDataType(u, given.type), "union");
        const int32_t n = given.count();
        if (n > 0)
            FUZZ_CHECK(TS_UnionSeq_CreateArray(u, n), "array");
        for (int32_t i = 0; i < n; ++i) {
            const void *value = nullptr;
            switch (given.type) {
            case DT_STRING: value = given.texts[i].c_str(); break;
            case DT_LONG: value = &given.longs[i]; break;
            case DT_DOUBLE: value = &given.doubles[i]; break;
            default: value = &given.ids[i]; break;
            }
            FUZZ_CHECK(TS_UnionSeq_SetArrayElement(u, i, value), "element");
        }
        if (!given.index.empty()) {
            LongStream *list = LongStreamCreate(static_cast<int32_t>(given.index.size()));
            std::copy(given.index.begin(), given.index.end(), list->stream);
            TS_UnionSeq_SetIndexList(u, list);
            LongStreamDelete(list);
        }
        TS_ValueSeq *v = TS_ValueSeq_Create();
        TS_ValueSeq_SetUnion(v, u);
        TS_UnionSeq_Delete(u);
        if (!given.flags.empty()) {
            ShortStream *flags = ShortStreamCreate(static_cast<int32_t>(given.flags.size()));
            std::copy(given.flags.begin(), given.flags.end(), flags->stream);
            TS_ValueSeq_SetFlags(v, flags);
        }
        values_.push_back(v);
        ids_.push_back(T_LONGLONG{given.element, 0});
        AIDName &attr = names_.emplace_back();
        attr.aid = &ids_.back();
        // The cast drops the const of a string literal, so nothing may write to the name or free
        // it.
        attr.aaName = const_cast<char *>(given.name);
        records_.push_back(AIDNameValueSeqUnitId{&attr, given.noUnit ? nullptr : &unit_, v});
    }
    // The sequence points into this object, so it is good until the next call of get and no longer
    // than the object lives.
    const AIDNameValueSeqUnitIdSequence *get()
    {
        flat_.assign(records_.begin(), records_.end());
        sequence_ = {static_cast<int32_t>(flat_.size()), flat_.data()};
        return &sequence_;
    }

private:
    T_LONGLONG unit_{0, 0};
    // Deques, because the records keep pointers to their elements: appending to a deque leaves the
    // existing elements in place, whereas a growing vector would move them and leave earlier
    // records dangling.
    std::deque<T_LONGLONG> ids_;
    std::deque<AIDName> names_;
    std::vector<AIDNameValueSeqUnitId> records_;
    std::vector<AIDNameValueSeqUnitId> flat_;
    std::vector<TS_ValueSeq *> values_;
    AIDNameValueSeqUnitIdSequence sequence_{};
};

// Runs parallel to kTypes. The position is also the attribute's bit in the selection byte of
// insert and update: 5 selects name and ratio.
constexpr const char *kAttributes[] = {"name", "size", "ratio", "note"};
constexpr int32_t kTypes[] = {DT_STRING, DT_LONG, DT_DOUBLE, DT_STRING};

// A column of attribute a with n rows, shaped by the input: the type
// (mostly the model's), one row more or less, flags, an index list, an
// unknown element, no unit.
Given column_of(fuzz::Input &input, int a, int32_t n)
{
    Given given;
    given.name = kAttributes[a];
    // One byte steers the column: the low three bits the type, the next two the row count, 0x20
    // the flags and the top two the rarer variations. For example 0x29 keeps the model's type,
    // gives n + 1 rows and reads a flags byte.
    const uint8_t shape = input.option();
    given.type = (shape & 7) == 0 ? (kTypes[a] == DT_STRING ? DT_LONG : DT_STRING) : kTypes[a];
    const int32_t count = (shape >> 3 & 3) == 1 ? n + 1 : (shape >> 3 & 3) == 2 && n > 0 ? n - 1 : n;
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t v = input.option();
        // One input byte supplies the row's value in all three forms: 30 gives eight times the
        // letter e, the long 30 and the double 15.0.
        given.texts.push_back(std::string(v % 11, static_cast<char>('a' + v % 26)));
        given.longs.push_back(v);
        given.doubles.push_back(v * 0.5);
    }
    if (shape & 0x20) {
        // The top two bits give the number of flags, 0 to 3, whatever the row count; each low bit
        // that is set makes its row undefined. 0x82 gives {15, 0}.
        const uint8_t flags = input.option();
        for (int32_t i = 0; i < (flags >> 6); ++i)
            given.flags.push_back((flags >> i) & 1 ? 0 : 15);
    }
    if ((shape & 0xC0) == 0x40)
        given.index = {0};
    // 99 is no element of kModel. The odd shape needed here and for the missing unit also rules
    // out a foreign data type, so neither is mixed with a type error.
    if ((shape & 0xC0) == 0x80 && (shape & 1))
        given.element = 99;
    if ((shape & 0xC0) == 0xC0 && (shape & 1))
        given.noUnit = true;
    return given;
}

// Applies row r of a column to the prediction; an undefined row becomes NULL whatever value was
// sent with it. The vector is chosen by the attribute and not by given.type, so a call that
// succeeds with a foreign type is still held to the value in the model's type.
void set_value(Row &row, const Given &given, int32_t r)
{
    const bool defined = given.defined(r);
    if (std::strcmp(given.name, "name") == 0)
        row.name = defined ? std::optional(given.texts[r]) : std::nullopt;
    else if (std::strcmp(given.name, "size") == 0)
        row.size = defined ? std::optional<int64_t>(given.longs[r]) : std::nullopt;
    else if (std::strcmp(given.name, "ratio") == 0)
        row.ratio = defined ? std::optional(given.doubles[r]) : std::nullopt;
    else if (std::strcmp(given.name, "note") == 0)
        row.note = defined ? std::optional(given.texts[r]) : std::nullopt;
}

// A call refused: a report, the store and the session's instances as
// before.  A call done: the store holds `expected`.
void check(bool done, const Rows &before, const Rows &expected, const char *what)
{
    const std::vector<std::string> seen = names();
    // A refusal returns before `expected` is looked at. This matters for remove, which takes the
    // rows out of its prediction before it knows how the call went.
    if (!done) {
        FUZZ_CHECK(ERR_isOccured(), std::string(what) + " refused without a report");
        FUZZ_CHECK(stored() == before, std::string(what) + " refused, yet the store changed");
        FUZZ_CHECK(seen.size() == before.size(), std::string(what) + " refused, yet the instances changed");
        return;
    }
    FUZZ_CHECK(stored() == expected, std::string(what) + ": the store differs from what was asked for");
    // A value given undefined is kept with its flag in memory (the store
    // holds none): the session's instances are counted, their names read
    // back after the reopen.
    FUZZ_CHECK(seen.size() == expected.size(), std::string(what) + ": the instances differ in number");
}

void insert(fuzz::Input &input, const Rows &before)
{
    // Up to three rows, and any subset of the four attributes, including none. Each column may
    // still deviate from n by one row.
    const int32_t n = input.option() % 4;
    const uint8_t which = input.option();
    std::vector<Given> given;
    for (int a = 0; a < 4; ++a)
        if (which >> a & 1)
            given.push_back(column_of(input, a, n));
    Columns columns;
    for (const Given &g : given)
        columns.add(g);
    // Clears earlier reports, so that the one check asks for after a refusal comes from this call
    // and not from a previous one. Update and remove do the same.
    ERR_Reset();
    ElemIdSequence *ids = ApplElemAccess_InsertInstances(g_access, columns.get());
    FUZZ_CHECK(!AoSession_CheckTransaction(g_session), "insert left its transaction open");
    Rows expected = before;
    if (ids) {
        // The rows are those of the first column that holds any.
        int32_t rows = 0;
        // An index list takes precedence over the number of values: a column with three values and
        // the index {0} counts as one row.
        for (const Given &g : given)
            if (rows == 0)
                rows = g.index.empty() ? g.count() : static_cast<int32_t>(g.index.size());
        FUZZ_CHECK(ids->count == rows, "insert: " + std::to_string(ids->count) + " ids for " + std::to_string(rows));
        for (int32_t r = 0; r < ids->count; ++r) {
            const ElemId &e = ids->sequence[r];
            FUZZ_CHECK(e.aid && e.iid && e.aid->low == kItem, "insert: an empty id");
            Row row;
            // Widened to 64 bits before the shift, since shifting a 32-bit value by 32 is
            // undefined. Attributes without a column stay NULL in the new row.
            row.id = static_cast<int64_t>((static_cast<uint64_t>(e.iid->high) << 32) | e.iid->low);
            for (const Given &g : given)
                set_value(row, g, r);
            expected.push_back(row);
        }
        // stored() returns the rows by id, so the prediction has to be in that order too.
        std::sort(expected.begin(), expected.end(), [](const Row &a, const Row &b) { return a.id < b.id; });
    }
    ElemIdSequenceDelete(ids);
    check(ids != nullptr, before, expected, "insert");
}

T_LONGLONG id_from(fuzz::Input &input, const Rows &before)
{
    // A pick below 200 takes a stored row, if there is one: 7 with three rows takes the second.
    // Other picks form an id from the byte, odd ones with a high word of 1, so 201 becomes 2^32 +
    // 201. Picks may repeat, so duplicate ids occur.
    const uint8_t pick = input.option();
    if (!before.empty() && pick < 200) {
        const auto id = static_cast<uint64_t>(before[pick % before.size()].id);
        return T_LONGLONG{static_cast<uint32_t>(id), static_cast<uint32_t>(id >> 32)};
    }
    return T_LONGLONG{pick, static_cast<uint32_t>(pick & 1)};
}

void update(fuzz::Input &input, const Rows &before)
{
    const int32_t n = input.option() % 4;
    const uint8_t which = input.option();
    Given id;
    id.name = "id";
    // The id column is sent as DT_LONG when both bits of 0x30 are set. Bits 0x40 and 0x80 make it
    // one row short or leave it out.
    id.type = (which & 0x30) == 0x30 ? DT_LONG : DT_LONGLONG;
    const int32_t idCount = (which & 0xC0) == 0x40 && n > 0 ? n - 1 : n;
    for (int32_t i = 0; i < idCount; ++i) {
        id.ids.push_back(id_from(input, before));
        id.longs.push_back(static_cast<int32_t>(id.ids.back().low));
    }
    std::vector<Given> given;
    // Starts at 1, so names are not updated; bit 0, which selects the name in insert, decides here
    // whether the id column comes first or last.
    for (int a = 1; a < 4; ++a)
        if (which >> a & 1)
            given.push_back(column_of(input, a, n));
    Columns columns;
    const bool idFirst = !(which & 1) || given.empty();
    if (idFirst && !(which & 0x80))
        columns.add(id);
    for (const Given &g : given)
        columns.add(g);
    if (!idFirst && !(which & 0x80))
        columns.add(id);
    ERR_Reset();
    const bool done = ApplElemAccess_UpdateInstances(g_access, columns.get());
    FUZZ_CHECK(!AoSession_CheckTransaction(g_session), "update left its transaction open");
    Rows expected = before;
    if (done) {
        // The first column sent sets the number of rows, capped by the number of ids: with two ids
        // behind a size column of three values, two rows are expected to change.
        const int32_t rows = idFirst ? idCount : (given.empty() ? 0 : given.front().count());
        for (int32_t r = 0; r < rows && r < idCount; ++r) {
            const T_LONGLONG &wanted = id.ids[r];
            // A DT_LONG column carried just the low word, so the id 2^32 + 201 is looked up as 201
            // there and in full as DT_LONGLONG.
            const int64_t whole = id.type == DT_LONG
                                      ? static_cast<int64_t>(wanted.low)
                                      : static_cast<int64_t>((static_cast<uint64_t>(wanted.high) << 32) | wanted.low);
            // An id that matches no row changes nothing in the prediction, and for a repeated id
            // the last row wins.
            for (Row &row : expected)
                if (row.id == whole)
                    for (const Given &g : given)
                        set_value(row, g, r);
        }
    }
    check(done, before, expected, "update");
}

void remove(fuzz::Input &input, const Rows &before)
{
    const int32_t n = input.option() % 5;
    // Created with room for at least one id; setting count afterwards turns it into an empty list
    // when n is 0.
    LongLongStream *ids = LongLongStreamCreate(n > 0 ? n : 1);
    FUZZ_CHECK(ids != nullptr, "ids");
    ids->count = n;
    Rows expected = before;
    for (int32_t i = 0; i < n; ++i) {
        ids->stream[i] = id_from(input, before);
        const auto whole =
            static_cast<int64_t>((static_cast<uint64_t>(ids->stream[i].high) << 32) | ids->stream[i].low);
        // Unknown ids and repeats of an id already taken out erase nothing, so they are expected
        // to have no effect on the store.
        expected.erase(std::remove_if(expected.begin(), expected.end(), [&](const Row &r) { return r.id == whole; }),
                       expected.end());
    }
    // One value in eight of the low three bits aims the delete at element 99, which the model does
    // not have.
    const T_LONGLONG aid{(input.option() & 7) == 0 ? 99u : static_cast<uint32_t>(kItem), 0};
    ERR_Reset();
    const bool done = ApplElemAccess_DeleteInstances(g_access, &aid, ids);
    LongLongStreamDelete(ids);
    FUZZ_CHECK(!AoSession_CheckTransaction(g_session), "delete left its transaction open");
    check(done, before, expected, "delete");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 256)
        return 0;
    // The store is set up once, at the first input accepted, and carries its rows over to later
    // inputs.
    static bool ready = (set_up(), true);
    (void)ready;
    fuzz::Input input(data, size);
    Rows before = stored();
    // Keeps the store small: an input adds at most 12 rows, three inserts of up to four each, so
    // no more than 32 are found here.
    if (before.size() > 20) {
        // Back to a few rows, through the bulk delete as well.
        LongLongStream *ids = LongLongStreamCreate(static_cast<int32_t>(before.size() - 3));
        // Keeps the three rows with the lowest ids, as `before` is sorted by id. The high word is
        // set to 0, so the ids must fit into 32 bits.
        for (size_t i = 3; i < before.size(); ++i)
            ids->stream[i - 3] = T_LONGLONG{static_cast<uint32_t>(before[i].id), 0};
        const T_LONGLONG aid{kItem, 0};
        FUZZ_CHECK(ApplElemAccess_DeleteInstances(g_access, &aid, ids), "rows not removed");
        LongLongStreamDelete(ids);
        before.resize(3);
        FUZZ_CHECK(stored() == before, "shortened store");
    }
    for (int step = 0; step < 3 && !input.empty(); ++step) {
        switch (input.option() % 3) {
        case 0: insert(input, before); break;
        case 1: update(input, before); break;
        default: remove(input, before); break;
        }
        // Read afresh from the file, so each step is predicted from what the store really holds.
        before = stored();
    }
    // The store as a new service reads it.
    close_session();
    open_session();
    // Here the names themselves are compared, not just their number as in check: the new session
    // has read them from the store, where an undefined name is NULL.
    FUZZ_CHECK(names() == names_of(before), "after reopening: the instances differ from the store");
    return 0;
}
