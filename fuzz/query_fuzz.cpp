// Queries built from the input (selected attributes, conditions with their
// operators and values, operator sequences, sort orders, how_many, a
// related instance) answered through ApplElemAccess_GetInstances by a user
// under a group, over a store the target makes with users, groups and
// per-instance lists: once with the driver filling the result columns in
// SQL and once with the kernel evaluating the selection.  Both give the same
// rows (or both refuse, each after a report); no answer holds a row the
// group may not read; every rest iterator is given back.
// Then an extended query from the rest of the input through
// ApplElemAccess_GetInstancesExt: aggregates (also unknown ones), group-by
// attributes, condition and operator items, a join of steps to their tests
// (the conditions then on the joined tests, the rows those the group may
// read on both sides), walked through the result's iterator in portions.  The driver's
// answer equals the one computed here from the rows the kernel's evaluation
// gives for the same conditions (the plain rows themselves compared driver
// against kernel), or it is refused after a report where SQL states no such
// query (an attribute beside aggregates that is not grouped, AVG or STDDEV of
// a text, an unknown aggregate).
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "ivrel_asamc.h"
#include "ivrel_error.h"
#include "odsqlite_store.h"
#include "odsqlite_table.h"
#include "varnek_appl_elem_access.h"
#include "varnek_elem_result_set_ext_seq_iterator.h"
#include "varnek_factory.h"
#include "varnek_name_iterator.h"
#include "varnek_name_value.h"
#include "varnek_query_records.h"
#include "varnek_service.h"
#include "varnek_session.h"
#include "varnek_ts_value.h"

namespace {

// The element ids 5 and 6 are repeated as bare numbers in the attribute tables, the joins, the
// related instance and the access rows of kLists, and group 10 in kLists too; renumbering an
// element here means changing all of them. Only Test carries the security setting, so a step is
// hidden through its parent alone.
constexpr const char *kModel = R"(
element Environment base AoEnvironment id 1 table ENVIRONMENT
  attribute id type longlong base id column ID
  attribute name type string base name length 50
element User base AoUser id 2 table USERS
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  attribute password type string base password length 64
element Group base AoUserGroup id 3 table GROUPS
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  attribute superuser type short base superuser_flag
  reference users to User base users inverse groups range 0 -1
element Test base AoTest id 5 table TEST security 2
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  attribute size type long
  attribute ratio type double
element Step base AoSubTest id 6 table STEP
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  attribute weight type long
  reference parent to Test base parent_test inverse children range 0 1
)";

// extended() repeats the steps' parents in a table of its own, so a changed parent must be changed
// there as well. Joining the steps to the readable tests leaves two pairs, s1 with alpha and s2
// with gamma: beta has no step, and s3 hangs under delta.
constexpr const char *kInstances = R"(
instances Environment
  row 1 name=query
instances User
  row 1 name=alice password=4cecaff2b30bbe75ce7322109164cfb5
instances Group
  row 10 name=staff superuser=0
  link users 10 1
instances Test
  row 1 name=alpha size=10 ratio=0.5
  row 2 name=beta size=20 ratio=1.5
  row 3 name=gamma size=30 ratio=2.5
  row 4 name=delta size=40 ratio=3.5
  row 5 name=epsilon size=50 ratio=4.5
instances Step
  row 1 name=s1 weight=1 parent=1
  row 2 name=s2 weight=2 parent=3
  row 3 name=s3 weight=3 parent=4
)";

// The staff read tests 1 to 3 (and, through them, steps 1 and 2).
constexpr const char *kLists =
    "INSERT INTO SVCACLI (AID, IID, USERGROUPID, RIGHTS) VALUES "
    "(5, 1, 10, 1), (5, 2, 10, 1), (5, 3, 10, 1), (5, 4, 11, 1), (5, 5, 11, 1)";
// The names of the rows whose access entries are for group 11 only, and of the step below one of
// them. The checks look for these texts in the answers, so they must not occur as the name of a
// readable row.
constexpr const char *kHidden[] = {"delta", "epsilon", "s3"};

// One attribute a query can name: the id of its element, its name and its data type, which decides
// what kind of value a condition on it gets.
struct Attr {
    int32_t element;
    const char *name;
    int32_t type;
};
// Attributes of both elements stand side by side, with "*" and an unknown name, so that a query
// may well be one that gets refused. Option bytes index the table modulo its size (now 10), so a
// new entry changes what existing inputs mean.
constexpr Attr kAttributes[] = {{5, "name", DT_STRING}, {5, "size", DT_LONG},       {5, "ratio", DT_DOUBLE},
                                {5, "id", DT_LONGLONG}, {6, "name", DT_STRING},     {6, "weight", DT_LONG},
                                {6, "id", DT_LONGLONG}, {6, "parent", DT_LONGLONG}, {5, "*", 0},
                                {5, "nothing", DT_LONG}};

// Filled once by set_up() and shared by all inputs. Both accesses work on the same store file
// under the same user, so a difference between their answers comes from how the selection is
// evaluated.
struct Sessions {
    AsamC *keeper = nullptr;
    AoService *services[2] = {nullptr, nullptr};  // kept for the process's life
    ApplElemAccess *driver = nullptr;             // the driver fills the columns
    ApplElemAccess *kernel = nullptr;             // the kernel evaluates
};
Sessions g;

// Writes a catalog and logs in through it. The first call also creates the root and gives it the
// driver table, before any service is created; the second call relies on that. Any failure aborts,
// as no input could be judged without both sessions.
ApplElemAccess *open(const std::string &folder, const std::string &store, const char *name, const char *word)
{
    const std::string catalog = folder + "/" + name + ".ini";
    FILE *out = std::fopen(catalog.c_str(), "w");
    if (!out)
        std::abort();
    // The extra text comes last, so that it falls into the [SERVICE Fuzz] section; it has to bring
    // its own line end.
    std::fprintf(out,
                 "[IVREL]\nBASE_MODEL_URL = %s/asam_ods_base_model.htm\n\n[SERVICE Fuzz]\nDRIVER = odsqlite\n"
                 "DATABASE = %s\nRUN_SINGLETHREADED = yes\n%s",
                 IVREL_DATA, store.c_str(), word);
    std::fclose(out);
    if (!g.keeper) {
        g.keeper = AC_Create(catalog.c_str());
        if (!g.keeper || !AC_SetDriver(g.keeper, odsqlite_driver_table()))
            std::abort();
    }
    AoService *service = AoService_Create(("INIFILE=" + catalog).c_str());
    // The first call fills slot 0 and the second slot 1. There is room for these two calls only: a
    // third would overwrite slot 1.
    g.services[g.services[0] ? 1 : 0] = service;
    AoFactory *factory = service ? AoService_NewFactory(service, "Fuzz", nullptr) : nullptr;
    // This user is instance 1, which the link row puts into group 10, so the access rows for group
    // 10 decide what both sessions may read.
    AoSession *session = factory ? AoFactory_NewSession(factory, "USER=alice,PASSWORD=wonderland") : nullptr;
    ApplElemAccess *access = session ? AoSession_GetApplElemAccess(session) : nullptr;
    // Each step above passes a null on, so this one test covers a failed service, factory, session
    // or access.
    if (!access)
        std::abort();
    return access;
}

// The order matters: the store is written, the access rows are added by plain SQL, the connection
// is closed, and only then do the two sessions open the file.
void set_up()
{
    fuzz::quiet_kernel();
    const std::string folder = fuzz::temporary_folder();
    const std::string store = folder + "/query.sqlite";
    try {
        odsqlite::write_store(odsqlite::parse_description(kModel), store, true, odsqlite::parse_instances(kInstances));
    } catch (...) {
        std::abort();
    }
    sqlite3 *db = nullptr;
    if (sqlite3_open(store.c_str(), &db) != SQLITE_OK ||
        sqlite3_exec(db, kLists, nullptr, nullptr, nullptr) != SQLITE_OK)
        std::abort();
    sqlite3_close(db);
    // Apart from the file name, the DRIVER_SELECTION line is all that differs between the two
    // catalogs.
    g.driver = open(folder, store, "driver", "");
    g.kernel = open(folder, store, "kernel", "DRIVER_SELECTION = 0x2810\n");
}

// The query's storage.
struct Built {
    // The records form chains of pointers: a condition points to its attribute record, that to a
    // name, and the name to an id. None of these vectors may reallocate once an address in it has
    // been taken.
    std::vector<T_LONGLONG> ids;
    std::vector<AIDName> names;
    std::vector<AIDNameUnitId> anu;
    std::vector<AIDNameValueUnitId> condAttrs;
    std::vector<SelValue> conds;
    std::vector<int32_t> opers;
    std::vector<SelOrder> orders;
    // The owner of the condition values; condAttrs and conds only borrow them. A Built must
    // therefore not be copied, or both copies would delete the same values.
    std::vector<TS_Value *> values;
    std::vector<std::string> texts;
    AIDNameUnitIdSequence anuSeq{};
    SelValueSequence condSeq{};
    SelOperatorSequence operSeq{};
    SelOrderSequence orderSeq{};
    ElemId rel{};
    QueryStructure q{};

    ~Built()
    {
        for (TS_Value *v : values)
            TS_Value_Delete(v);
    }
};

// Turns option bytes into a query: the four counts first, then the items of each kind in turn.
// Every combination is allowed, also ones that make no sense, because a refusal with a report is a
// valid outcome.
void build(fuzz::Input &input, Built &b)
{
    const size_t selected = input.option() % 4;
    const size_t conditions = input.option() % 4;
    // Up to four operators are drawn without regard to the number of conditions (at most three),
    // so the two sequences often do not fit together.
    const size_t operators = input.option() % 5;
    const size_t orders = input.option() % 3;
    // Room reserved: the records point into the vectors.
    b.ids.reserve(64);
    // At most 3 selected, 3 condition and 2 order attributes need a name, 8 in all; the ids are
    // these 8 and 2 more for the related instance. Raising a count above means checking these
    // reserves again.
    b.names.reserve(16);
    b.texts.reserve(16);
    // Stores the id and the name and returns a pointer to the stored record, valid as long as the
    // reserves hold. The cast only fits the field's type; the names are string literals and must
    // not be written to.
    auto name = [&](const Attr &a) {
        b.ids.push_back(T_LONGLONG{static_cast<uint32_t>(a.element), 0});
        b.names.push_back(AIDName{&b.ids.back(), const_cast<char *>(a.name)});
        return &b.names.back();
    };
    for (size_t i = 0; i < selected; ++i)
        b.anu.push_back(AIDNameUnitId{name(kAttributes[input.option() % std::size(kAttributes)]), nullptr});
    // Reserved because conds takes the address of each element as it is added. The vectors anu,
    // conds, opers and orders may grow freely, as their data() is read only after the loops.
    b.condAttrs.reserve(conditions);
    for (size_t i = 0; i < conditions; ++i) {
        const Attr &a = kAttributes[input.option() % std::size(kAttributes)];
        const int32_t opcode = input.option() % 21;  // 20: unknown
        TS_Value *value = nullptr;
        // One byte serves whichever type the attribute has. A 25 gives the text "g*" (25 % 6 = 1),
        // the double 2.5, which is gamma's ratio, the id 4 (25 % 7), or the long 25.
        const uint8_t v = input.option();
        if (a.type == DT_STRING) {
            static const char *texts[] = {"alpha", "g*", "*a", "s?", "", "beta"};
            value = TS_Value_CreateComplete(DT_STRING, 1, texts[v % std::size(texts)], 15);
        } else if (a.type == DT_DOUBLE) {
            const double d = v / 10.0;
            value = TS_Value_CreateComplete(DT_DOUBLE, 1, &d, 15);
        } else if (a.type == DT_LONGLONG) {
            // The range 0 to 6 covers the ids of all tests and steps and, with 0 and 6, ids that
            // no row has.
            const T_LONGLONG l{static_cast<uint32_t>(v % 7), 0};
            value = TS_Value_CreateComplete(DT_LONGLONG, 1, &l, 15);
        } else {
            const int32_t l = v % 60;
            value = TS_Value_CreateComplete(DT_LONG, 1, &l, 15);
        }
        // A condition without a value is dropped before anything refers to it, so the counts taken
        // below come from the vectors and not from the number drawn.
        if (!value)
            continue;
        b.values.push_back(value);
        // The same value goes into the attribute record and the condition; b.values alone deletes
        // it.
        b.condAttrs.push_back(AIDNameValueUnitId{name(a), nullptr, value});
        b.conds.push_back(SelValue{&b.condAttrs.back(), opcode, value});
    }
    for (size_t i = 0; i < operators; ++i)
        b.opers.push_back(input.option() % 6);  // 5: unknown
    for (size_t i = 0; i < orders; ++i) {
        // One byte gives both the attribute and the order flag: 0x85 is 133, 133 % 10 = 3 picks
        // the id of a test, and the set top bit makes the flag 1.
        const uint8_t o = input.option();
        b.orders.push_back(SelOrder{name(kAttributes[o % std::size(kAttributes)]), o & 0x80 ? 1 : 0});
    }
    b.anuSeq = {static_cast<int32_t>(b.anu.size()), b.anu.empty() ? nullptr : b.anu.data()};
    b.condSeq = {static_cast<int32_t>(b.conds.size()), b.conds.empty() ? nullptr : b.conds.data()};
    b.operSeq = {static_cast<int32_t>(b.opers.size()), b.opers.empty() ? nullptr : b.opers.data()};
    b.orderSeq = {static_cast<int32_t>(b.orders.size()), b.orders.empty() ? nullptr : b.orders.data()};
    // A part with no entries is handed over as a null pointer, not as a sequence of length 0.
    b.q.anuSeq = b.anu.empty() ? nullptr : &b.anuSeq;
    b.q.condSeq = b.conds.empty() ? nullptr : &b.condSeq;
    b.q.operSeq = b.opers.empty() ? nullptr : &b.operSeq;
    b.q.orderBy = b.orders.empty() ? nullptr : &b.orderSeq;
    const uint8_t related = input.option();
    // About a quarter of the byte values add a related instance. With 0x31 (49) the remainder is
    // 1, bit 0x10 picks element 6, and 49 >> 5 = 1 makes it step 1. Instance ids 0 to 6 can come
    // out, so the instance may not exist.
    if (related % 4 == 1) {
        b.ids.push_back(T_LONGLONG{static_cast<uint32_t>(related & 0x10 ? 6 : 5), 0});
        b.rel.aid = &b.ids.back();
        b.ids.push_back(T_LONGLONG{static_cast<uint32_t>((related >> 5) % 7), 0});
        b.rel.iid = &b.ids.back();
        b.q.relInst = &b.rel;
    }
}

// Gives a cell a text that is the same for both sides. For a string, value is the text itself; for
// the other types it points to the number. A null pointer or a type not listed gives "?".
std::string text_of(int32_t type, const void *value)
{
    if (!value)
        return "?";
    char t[64];
    switch (type) {
    case DT_STRING: return static_cast<const char *>(value);
    case DT_LONG: return std::to_string(*static_cast<const int32_t *>(value));
    case DT_DOUBLE: std::snprintf(t, sizeof t, "%g", *static_cast<const double *>(value)); return t;
    case DT_LONGLONG: {
        const auto *w = static_cast<const T_LONGLONG *>(value);
        // The two halves are joined into one unsigned number: high 1 and low 0 give 4294967296.
        return std::to_string((static_cast<uint64_t>(w->high) << 32) | w->low);
    }
    default: return "?";
    }
}

// The rows of a result (direct values then the rest, per column, joined by
// row), sorted; the result and its iterators are given back.
std::vector<std::string> rows_of(ElemResultSetSequence *result)
{
    std::vector<std::vector<std::string>> columns;
    // Only the first set of the sequence is read, so the result must hold at least one.
    AttrResultSetSequence &sets = result->sequence[0].attrValues;
    for (int32_t k = 0; k < sets.count; ++k) {
        AttrResultSet &set = sets.sequence[k];
        std::vector<std::string> values;
        TS_ValueSeq *seq = set.attrValues ? NameValueSeqUnitId_GetValue(set.attrValues) : nullptr;
        TS_UnionSeq *u = seq ? TS_ValueSeq_GetUnion(seq) : nullptr;
        ShortStream *flags = seq ? TS_ValueSeq_GetFlags(seq) : nullptr;
        const int32_t type = u ? TS_UnionSeq_GetDataType(u) : 0;
        // A cell whose flag is 0 or absent becomes "-", whatever its value holds, so that leftover
        // bytes behind an invalid cell cannot make the two sides differ.
        for (int32_t r = 0; u && r < TS_UnionSeq_GetLength(u); ++r)
            values.push_back(
                flags && r < flags->count && flags->stream[r] ? text_of(type, TS_UnionSeq_GetArrayElement(u, r)) : "-");
        if (u)
            TS_UnionSeq_Delete(u);
        if (seq)
            TS_ValueSeq_Delete(seq);
        // The values that did not come directly follow in the iterator. One call for up to 1048576
        // values empties it, as the store has five tests and three steps.
        if (set.rest) {
            ObjectList *rest = NameValueUnitIdIterator_NextN(set.rest, 1 << 20);
            for (int32_t r = 0; rest && r < rest->count; ++r) {
                auto *nv = static_cast<NameValueUnitId *>(rest->objects[r]);
                TS_Value *v = NameValueUnitId_GetValue(nv);
                // text_of() expects the characters themselves for a string, so stringVal is
                // passed; for a number the address of the value union will do.
                const bool text = v && v->u && v->u->dataType == DT_STRING;
                values.push_back(v && v->u && v->flag
                                     ? text_of(v->u->dataType, text ? static_cast<const void *>(v->u->value.stringVal)
                                                                    : static_cast<const void *>(&v->u->value))
                                     : "-");
                if (v)
                    TS_Value_Delete(v);
            }
            ObjectListDelete(rest);
            NameValueUnitIdIterator_Delete(set.rest);
            // Cleared so that deleting the result below does not meet an iterator already given
            // back.
            set.rest = nullptr;
        }
        columns.push_back(std::move(values));
    }
    ElemResultSetSequenceDelete(result);
    std::vector<std::string> rows;
    // The columns are put together by row number, which needs equal lengths. A result without
    // columns gives no rows.
    const size_t n = columns.empty() ? 0 : columns[0].size();
    for (const auto &c : columns)
        FUZZ_CHECK(c.size() == n, "columns of different lengths");
    for (size_t r = 0; r < n; ++r) {
        // Every cell ends with a bar, as in "alpha|10|". The search for hidden names depends on
        // this form: it looks for "delta|" at the start of a row and "|delta|" further on.
        std::string row;
        for (const auto &c : columns)
            row += c[r] + "|";
        rows.push_back(row);
    }
    // Sorted so that the two sides can be compared as sets of rows; the order in which they came
    // is lost here.
    std::sort(rows.begin(), rows.end());
    return rows;
}

// ---- extended queries ------------------------------------------------------------

constexpr Attr kTestAttributes[] = {
    {5, "name", DT_STRING}, {5, "size", DT_LONG}, {5, "ratio", DT_DOUBLE}, {5, "id", DT_LONGLONG}};
// The position is the aggregate's number, which compute() uses in its cases and extended() sends
// in the query. The formatted text serves only to find picked items that give the same column.
constexpr const char *kAggregates[] = {"%s", "COUNT(%s)", "DCOUNT(%s)", "MIN(%s)", "MAX(%s)", "AVG(%s)", "STDDEV(%s)"};

// Doubles are printed with six significant digits, the form compute() also uses for its averages
// and deviations.
std::string cell_of(int32_t type, const void *value)
{
    if (!value)
        return "?";
    char t[64];
    switch (type) {
    case DT_DOUBLE: std::snprintf(t, sizeof t, "%.6g", *static_cast<const double *>(value)); return t;
    default: return text_of(type, value);
    }
}

// The rows of an extended result, the columns in their groups' order: the
// first elements, then the rest iterator walked in portions of `portion`
// rows.  The result and its iterator are given back.
std::vector<std::vector<std::string>> ext_rows(ResultSetExtSequence *result, int32_t portion, size_t &columnCount)
{
    std::vector<std::vector<std::string>> columns;
    // Appends one part to the columns, deletes the part and returns its number of columns. The
    // counter c runs on across the groups: a step group with one column and a test group with two
    // fill columns 0, 1 and 2. A null part counts as 0 columns.
    auto add = [&](ElemResultSetExtSequence *part) {
        size_t c = 0;
        for (int32_t g = 0; part && g < part->count; ++g) {
            ObjectList *values = part->sequence[g].values;
            for (int32_t k = 0; values && k < values->count; ++k, ++c) {
                auto *nv = static_cast<NameValueSeqUnitId *>(values->objects[k]);
                TS_ValueSeq *seq = NameValueSeqUnitId_GetValue(nv);
                TS_UnionSeq *u = seq ? TS_ValueSeq_GetUnion(seq) : nullptr;
                ShortStream *flags = seq ? TS_ValueSeq_GetFlags(seq) : nullptr;
                const int32_t type = u ? TS_UnionSeq_GetDataType(u) : 0;
                const int32_t n = u ? TS_UnionSeq_GetLength(u) : 0;
                FUZZ_CHECK(flags && flags->count == n, "a column without one flag per row");
                // The first part creates the columns; later portions find them there and append
                // their rows.
                if (columns.size() <= c)
                    columns.resize(c + 1);
                for (int32_t r = 0; r < n; ++r)
                    columns[c].push_back(flags->stream[r] ? cell_of(type, TS_UnionSeq_GetArrayElement(u, r)) : "-");
                if (u)
                    TS_UnionSeq_Delete(u);
                if (seq)
                    TS_ValueSeq_Delete(seq);
            }
        }
        ElemResultSetExtSequenceDelete(part);
        return c;
    };
    ResultSetExt &set = result->sequence[0];
    columnCount = add(set.firstElems);
    // add() has deleted this part, so the pointer is cleared before the whole result is deleted.
    set.firstElems = nullptr;
    if (ElemResultSetExtSeqIterator *it = set.restElems) {
        // Taken before the walk. The check after it compares this count with all rows gathered,
        // those of the first elements included.
        const int32_t total = ElemResultSetExtSeqIterator_GetCount(it);
        // Asking for a single one must give nothing here, and it must not use up a row either, or
        // the count check below would fail.
        FUZZ_CHECK(ElemResultSetExtSeqIterator_NextOne(it) == nullptr, "next one over a selection");
        for (ElemResultSetExtSequence *part; (part = ElemResultSetExtSeqIterator_NextN(it, portion));)
            FUZZ_CHECK(add(part) == columnCount, "a portion with other columns");
        FUZZ_CHECK(columns.empty() || static_cast<int32_t>(columns[0].size()) == total,
                   "the rows handed out are not the iterator's count");
    }
    ResultSetExtSequenceDelete(result);
    std::vector<std::vector<std::string>> rows;
    const size_t n = columns.empty() ? 0 : columns[0].size();
    for (const auto &c : columns)
        FUZZ_CHECK(c.size() == n, "extended columns of different lengths");
    for (size_t r = 0; r < n; ++r) {
        std::vector<std::string> row;
        for (const auto &c : columns)
            row.push_back(c[r]);
        rows.push_back(std::move(row));
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Cells equal as texts, or as numbers within rounding.
bool same_rows(const std::vector<std::vector<std::string>> &a, const std::vector<std::vector<std::string>> &b)
{
    // Rows are compared position by position, so both lists must come in sorted.
    if (a.size() != b.size())
        return false;
    for (size_t r = 0; r < a.size(); ++r) {
        if (a[r].size() != b[r].size())
            return false;
        for (size_t c = 0; c < a[r].size(); ++c) {
            if (a[r][c] == b[r][c])
                continue;
            char *endA = nullptr, *endB = nullptr;
            // Reached only when the texts differ. Both cells must then be numbers to their last
            // character, which "-" is not. The tolerance is 1e-4 of the value, but at least 1e-4:
            // 30 and 30.002 are equal (limit 0.003), 30 and 30.004 are not.
            const double x = std::strtod(a[r][c].c_str(), &endA), y = std::strtod(b[r][c].c_str(), &endB);
            if (*endA || *endB || a[r][c].empty() || std::fabs(x - y) > 1e-4 * std::max(1.0, std::fabs(x)))
                return false;
        }
    }
    return true;
}

// Storage of an extended query. The ids, names, conditions and their attributes lie in deques,
// where adding at the end leaves earlier elements in place, so no room need be reserved. The rest
// are vectors because the query needs them as arrays. The query points into the object itself,
// which must therefore not be copied or moved.
struct ExtBuilt {
    std::deque<T_LONGLONG> ids;
    std::deque<AIDName> names;
    std::vector<SelAIDNameUnitId> anu;
    std::deque<AIDNameUnitId> condAttrs;
    std::deque<SelValueExt> conds;
    std::vector<SelItem> items;
    std::vector<AIDName> groups;
    std::vector<JoinDef> joins;
    std::vector<TS_Value *> values;
    SelAIDNameUnitIdSequence anuSeq{};
    SelItemSequence condSeq{};
    AIDNameSequence groupSeq{};
    JoinDefSequence joinSeq{};
    QueryStructureExt q{};
    ~ExtBuilt()
    {
        for (TS_Value *v : values)
            TS_Value_Delete(v);
    }
    AIDName *name(int32_t element, const char *attribute)
    {
        ids.push_back(T_LONGLONG{static_cast<uint32_t>(element), 0});
        names.push_back(AIDName{&ids.back(), const_cast<char *>(attribute)});
        return &names.back();
    }
    // To be called after the last item is added: it takes the arrays' addresses and counts, which
    // a later addition would make stale. The selection is always handed over, so anu must not be
    // empty; the other parts are null when empty.
    void finish()
    {
        anuSeq = {static_cast<int32_t>(anu.size()), anu.data()};
        condSeq = {static_cast<int32_t>(items.size()), items.empty() ? nullptr : items.data()};
        groupSeq = {static_cast<int32_t>(groups.size()), groups.empty() ? nullptr : groups.data()};
        joinSeq = {static_cast<int32_t>(joins.size()), joins.empty() ? nullptr : joins.data()};
        q.anuSeq = &anuSeq;
        q.condSeq = items.empty() ? nullptr : &condSeq;
        q.groupBy = groups.empty() ? nullptr : &groupSeq;
        q.joinSeq = joins.empty() ? nullptr : &joinSeq;
    }
};

// One selected item of the extended query.
struct Picked {
    int32_t element;
    int32_t attribute;  // index into kTestAttributes (element 5) or 0 name / 1 weight (element 6)
    // 0 is the attribute itself, 1 to 6 are positions in kAggregates, and 7 stands for an unknown
    // aggregate.
    int32_t aggregate;
};

// The expected answer computed from plain rows (cells as the driver gives
// them): per group key, the value of each picked column.  False when SQL
// states no such query of the items.
bool compute(const std::vector<Picked> &items, const std::vector<Picked> &picked, const std::vector<int32_t> &grouped,
             const std::vector<std::vector<std::string>> &plain, const std::vector<int32_t> &types,
             std::vector<std::vector<std::string>> &out)
{
    // Every item decides whether SQL states the query, also one whose column
    // another item of the same name gives.
    bool aggregated = !grouped.empty();
    // A group-by alone is enough to make the query an aggregated one, even when no item has an
    // aggregate.
    for (const Picked &p : items)
        aggregated = aggregated || p.aggregate != 0;
    for (const Picked &p : items) {
        if (p.aggregate > 6)
            return false;
        const int32_t type = types[static_cast<size_t>(p.attribute)];
        if ((p.aggregate == 5 || p.aggregate == 6) && type == DT_STRING)
            return false;
        // The name beside COUNT(size) is refused without a group-by, and is fine when grouped by
        // name, as each group then has a single name.
        if (aggregated && p.aggregate == 0 && std::find(grouped.begin(), grouped.end(), p.attribute) == grouped.end())
            return false;
    }
    // Rows are gathered by the cells of their grouped columns. Without a group-by the key is empty
    // and all rows fall under it; "-" cells share a key, as SQL groups NULLs together. The map
    // points into plain, which must stay unchanged meanwhile.
    std::map<std::vector<std::string>, std::vector<const std::vector<std::string> *>> byKey;
    for (const auto &row : plain) {
        std::vector<std::string> key;
        for (int32_t g : grouped)
            key.push_back(row[static_cast<size_t>(g)]);
        byKey[key].push_back(&row);
    }
    // That row has 0 for COUNT and DCOUNT and "-" for the other aggregates. With a group-by, no
    // rows mean no groups and an empty answer.
    if (aggregated && grouped.empty() && byKey.empty())
        byKey[{}];  // aggregates over no row: one row
    auto number = [](const std::string &t) { return std::strtod(t.c_str(), nullptr); };
    for (const auto &[key, rows] : byKey) {
        if (!aggregated) {
            for (const auto *row : rows) {
                std::vector<std::string> r;
                for (const Picked &p : picked)
                    r.push_back((*row)[static_cast<size_t>(p.attribute)]);
                out.push_back(std::move(r));
            }
            continue;
        }
        std::vector<std::string> r;
        for (const Picked &p : picked) {
            const size_t a = static_cast<size_t>(p.attribute);
            const int32_t type = types[a];
            // Aggregates leave out invalid cells, as SQL leaves out NULL, so COUNT gives the
            // number of valid cells and not of rows.
            std::vector<std::string> present;
            for (const auto *row : rows)
                if ((*row)[a] != "-")
                    present.push_back((*row)[a]);
            char t[64];
            switch (p.aggregate) {
            // The attribute is one of the grouped ones, so all rows of the group agree and the
            // first will do.
            case 0: r.push_back(rows.empty() ? "-" : (*rows[0])[a]); break;
            case 1: r.push_back(std::to_string(present.size())); break;
            case 2: r.push_back(std::to_string(std::set<std::string>(present.begin(), present.end()).size())); break;
            case 3:
            case 4: {
                if (present.empty()) {
                    r.push_back("-");
                    break;
                }
                // The cells are texts, so numbers must be converted first; as texts, "10" would
                // come before "9".
                auto less = [&](const std::string &x, const std::string &y) {
                    return type == DT_STRING ? x < y : number(x) < number(y);
                };
                r.push_back(p.aggregate == 3 ? *std::min_element(present.begin(), present.end(), less)
                                             : *std::max_element(present.begin(), present.end(), less));
                break;
            }
            default: {
                if (present.empty()) {
                    r.push_back("-");
                    break;
                }
                // Only AVG and STDDEV get here, as the loop at the top has turned away higher
                // numbers.
                double sum = 0;
                for (const auto &v : present)
                    sum += number(v);
                const double mean = sum / static_cast<double>(present.size());
                double squares = 0;
                for (const auto &v : present)
                    squares += (number(v) - mean) * (number(v) - mean);
                // The deviation is that of a sample: sizes 10, 20 and 30 have the mean 20 and
                // squares adding up to 200, and 200 / 2 gives 10. A single value gives 0 rather
                // than a division by zero.
                const double value = p.aggregate == 5     ? mean
                                     : present.size() > 1 ? std::sqrt(squares / static_cast<double>(present.size() - 1))
                                                          : 0.0;
                std::snprintf(t, sizeof t, "%.6g", value);
                r.push_back(t);
            }
            }
        }
        out.push_back(std::move(r));
    }
    std::sort(out.begin(), out.end());
    return true;
}

// The plain rows of an extended query on the element (its attributes in
// order, the conditions of the query), or none when it is refused.
bool plain_rows(ApplElemAccess *access, int32_t element, const std::vector<const char *> &attributes,
                const ExtBuilt &source, std::vector<std::vector<std::string>> &rows)
{
    ExtBuilt b;
    for (const char *a : attributes)
        b.anu.push_back(SelAIDNameUnitId{b.name(element, a), nullptr, 0});
    // The copied items still point to the conditions and values of source, which must outlive this
    // call. The values stay out of b.values, so they are deleted once, by source.
    b.items = source.items;
    b.finish();
    ERR_Reset();
    ResultSetExtSequence *result = ApplElemAccess_GetInstancesExt(access, &b.q, 0);
    if (!result) {
        FUZZ_CHECK(ERR_GetLast() != ERR_NO_LAST_CODE, "no plain rows without a report");
        return false;
    }
    size_t columns = 0;
    rows = ext_rows(result, 1000, columns);
    FUZZ_CHECK(columns == attributes.size() || rows.empty(), "plain rows without their columns");
    // An empty result that names no columns also counts as none, and the caller then compares
    // nothing.
    return columns == attributes.size();
}

// Uses the option bytes that the plain query left. The driver is asked first; the expected answer
// is then worked out from plain rows and compared in one of two ways: a refusal must be justified,
// an answer must match.
void extended(fuzz::Input &input)
{
    ExtBuilt b;
    const bool joined = input.option() % 4 == 1;
    std::vector<Picked> picked;
    const size_t selected = 1 + input.option() % 3;
    for (size_t i = 0; i < selected; ++i) {
        // The low two bits pick the attribute and the next three the aggregate: 21 gives 21 % 4 =
        // 1, the size, and 21 >> 2 = 5, so AVG(size).
        const uint8_t o = input.option();
        picked.push_back(Picked{5, static_cast<int32_t>(o % std::size(kTestAttributes)), (o >> 2) % 8});
    }
    // The step's name has no aggregate and is never grouped. A join is therefore answerable only
    // when nothing else in the query groups or aggregates; in every other case compute() expects a
    // refusal.
    if (joined)
        picked.insert(picked.begin(), Picked{6, 0, 0});
    std::vector<int32_t> grouped;
    const uint8_t groupOption = input.option();
    for (size_t i = 0; i < static_cast<size_t>(groupOption % 3); ++i) {
        // Bits 2 and 3 pick the first attribute, bits 4 and 5 the second. A 17 gives 17 % 3 = 2
        // attributes: 17 >> 2 = 4 picks the name and 17 >> 4 = 1 the size.
        const int32_t a = static_cast<int32_t>((groupOption >> (2 + 2 * i)) % std::size(kTestAttributes));
        if (std::find(grouped.begin(), grouped.end(), a) == grouped.end())
            grouped.push_back(a);
    }
    // Picked items whose column names repeat give one column.
    std::vector<Picked> columns;
    std::set<std::string> seen;
    for (const Picked &p : picked) {
        const char *name = p.element == 6 ? "name" : kTestAttributes[p.attribute].name;
        char column[64];
        std::snprintf(column, sizeof column, p.aggregate <= 6 ? kAggregates[p.aggregate] : "%s", name);
        // Every picked item goes into the query, repeats included; only the list of expected
        // columns leaves the repeats out. The unknown aggregate is sent as 9.
        b.anu.push_back(SelAIDNameUnitId{b.name(p.element, name), nullptr, p.aggregate <= 6 ? p.aggregate : 9});
        if (seen.insert(std::to_string(p.element) + column).second)
            columns.push_back(p);
    }
    for (int32_t a : grouped)
        b.groups.push_back(*b.name(5, kTestAttributes[a].name));
    if (joined) {
        // The join goes from the step, which holds the reference, to the test. The first pointer
        // stays valid through the second addition because ids is a deque.
        b.ids.push_back(T_LONGLONG{6, 0});
        T_LONGLONG *from = &b.ids.back();
        b.ids.push_back(T_LONGLONG{5, 0});
        b.joins.push_back(JoinDef{from, &b.ids.back(), const_cast<char *>("parent"), 0});
    }
    {
        // Conditions on the tests: with the join, on the joined element.
        const size_t conditions = input.option() % 3;
        for (size_t i = 0; i < conditions; ++i) {
            const uint8_t op = input.option();
            // The top bit puts an operator before this condition. One may thus stand before the
            // first condition or be missing between two, and such lists are sent as they are.
            if (op & 0x80) {
                SelItem item{};
                item.kind = SEL_OPERATOR_TYPE;
                item.u.oper = (op >> 4) % 5;
                b.items.push_back(item);
            }
            const Attr &a = kTestAttributes[op % 3];
            // The same byte gives the value and, from its upper half, the comparison: 30 on the
            // size gives the value 30 and the operation 30 >> 4 = 1.
            const uint8_t v = input.option();
            TS_Value *value = nullptr;
            if (a.type == DT_STRING) {
                static const char *texts[] = {"alpha", "g*", "*a", "beta"};
                value = TS_Value_CreateComplete(DT_STRING, 1, texts[v % std::size(texts)], 15);
            } else if (a.type == DT_DOUBLE) {
                const double d = v / 10.0;
                value = TS_Value_CreateComplete(DT_DOUBLE, 1, &d, 15);
            } else {
                const int32_t l = v % 60;
                value = TS_Value_CreateComplete(DT_LONG, 1, &l, 15);
            }
            if (!value)
                continue;
            b.values.push_back(value);
            b.condAttrs.push_back(AIDNameUnitId{b.name(5, a.name), nullptr});
            b.conds.push_back(SelValueExt{&b.condAttrs.back(), static_cast<int32_t>((v >> 4) % 6), value});
            SelItem item{};
            item.kind = SEL_VALUE_TYPE;
            item.u.value = &b.conds.back();
            b.items.push_back(item);
        }
    }
    b.finish();
    // The expected answer does not depend on this number: ext_rows() joins the first elements and
    // the iterator's rows, so the whole set must come for each value from 0 to 3.
    const int32_t howMany = input.option() % 4;
    const int32_t portion = 1 + input.option() % 3;

    ERR_Reset();
    ResultSetExtSequence *result = ApplElemAccess_GetInstancesExt(g.driver, &b.q, howMany);
    std::vector<std::vector<std::string>> answer;
    size_t columnCount = 0;
    if (result)
        answer = ext_rows(result, portion, columnCount);
    else
        FUZZ_CHECK(ERR_GetLast() != ERR_NO_LAST_CODE, "no extended answer without a report");
    std::string refusal;
    // Read at once, because plain_rows() below resets the error state and the text would be lost
    // for the failure message.
    if (!result) {
        char *text = ERR_GetLastParameter();
        refusal = text ? text : "";
        std::free(text);
    }
    // Cells are compared whole, so a hidden name is also found when it comes out of a MIN or MAX.
    for (const auto &row : answer)
        for (const std::string &cell : row)
            for (const char *hidden : kHidden)
                FUZZ_CHECK(cell != hidden, "an extended row the group may not read");

    // The same rows as the kernel evaluates them, without aggregates.
    std::vector<std::vector<std::string>> tests;
    std::vector<const char *> testAttributes;
    std::vector<int32_t> types;
    for (const Attr &a : kTestAttributes) {
        testAttributes.push_back(a.name);
        types.push_back(a.type);
    }
    // Needed for the comparison of the two sides only; the expected answer is built from the
    // kernel's rows.
    std::vector<std::vector<std::string>> driverTests;
    // Conditions one side refuses (each after its report) are not compared.
    if (!plain_rows(g.kernel, 5, testAttributes, b, tests) || !plain_rows(g.driver, 5, testAttributes, b, driverTests))
        return;
    FUZZ_CHECK(same_rows(driverTests, tests), "the driver and the kernel give different extended rows");
    std::vector<std::vector<std::string>> expected;
    std::vector<Picked> own = columns;
    if (joined) {
        // Each step the kernel lets the group read beside its test (the
        // parents the target's store gives them), as one plain row: the
        // test's attributes, then the step's name.
        std::vector<std::vector<std::string>> steps;
        // No conditions here: those of the query are on the tests and have already thinned out
        // that list, so a step whose test is missing drops out in the pairing.
        ExtBuilt none;
        if (!plain_rows(g.kernel, 6, {"name"}, none, steps))
            return;
        // Must agree with the parents in kInstances. The ids are texts here because they are
        // compared with test[3], the printed id, which is the fourth entry of kTestAttributes.
        static const std::map<std::string, std::string> parents{{"s1", "1"}, {"s2", "3"}, {"s3", "4"}};
        std::vector<std::vector<std::string>> rows;
        for (const auto &step : steps)
            for (const auto &test : tests)
                if (parents.count(step[0]) && parents.at(step[0]) == test[3]) {
                    std::vector<std::string> row = test;
                    row.push_back(step[0]);
                    rows.push_back(row);
                }
        // From here the joined rows take the place of the tests. The step's name is their cell 4,
        // hence the added type and the new attribute index of the step items in both lists.
        tests = rows;
        types.push_back(DT_STRING);
        for (auto *list : {&own, &picked})
            for (Picked &p : *list)
                if (p.element == 6)
                    p.attribute = static_cast<int32_t>(std::size(kTestAttributes));
        // The driver gives the step's group first.
        std::stable_partition(own.begin(), own.end(), [](const Picked &p) { return p.element == 6; });
    }
    // The first list holds all picked items and decides whether the query can be stated; the
    // second, without repeats, gives the columns.
    const bool answerable = compute(picked, own, grouped, tests, types, expected);
    if (!result) {
        // Describes the query for the failure message, as the report's text alone would not show
        // what was asked.
        std::string shape;
        for (const Picked &p : own)
            shape += " pick " + std::to_string(p.element) + "." + std::to_string(p.attribute) + "/" +
                     std::to_string(p.aggregate);
        for (int32_t a : grouped)
            shape += " group " + std::to_string(a);
        FUZZ_CHECK(!answerable, "an extended query refused that SQL states: " + refusal + shape);
        return;
    }
    FUZZ_CHECK(answerable, "an extended query answered that SQL cannot state");
    // Without rows the answer may come without columns, so their number is checked only when there
    // are rows.
    FUZZ_CHECK(columnCount == own.size() || answer.empty(), "extended columns missing");
    FUZZ_CHECK(same_rows(answer, expected), "the extended answer differs from the rows the kernel gives");
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 256)
        return 0;
    // The static makes the setup run once, at the first input; its store and sessions then serve
    // the whole process.
    static bool ready = (set_up(), true);
    (void)ready;
    fuzz::Input input(data, size);
    Built b;
    build(input, b);
    // Gives -1 to 6. Both sides are asked with -1 too, but the rows are compared only from 0 up.
    const int32_t howMany = static_cast<int32_t>(input.option() % 8) - 1;

    std::vector<std::string> answers[2];
    bool answered[2] = {false, false};
    ApplElemAccess *accesses[2] = {g.driver, g.kernel};
    for (int side = 0; side < 2; ++side) {
        // Reset for each side, so that a report left by the other cannot pass for this side's own.
        ERR_Reset();
        ElemResultSetSequence *result = ApplElemAccess_GetInstances(accesses[side], &b.q, howMany);
        if (!result) {
            FUZZ_CHECK(ERR_GetLast() != ERR_NO_LAST_CODE, "no result without a report");
            continue;
        }
        answered[side] = true;
        answers[side] = rows_of(result);
        // A hidden row shows itself by its name, so this finds one only when a name is among the
        // columns given. The bars keep a hidden name from matching inside a longer cell.
        for (const std::string &row : answers[side])
            for (const char *hidden : kHidden)
                FUZZ_CHECK(row.find(std::string(hidden) + "|") != 0 &&
                               row.find("|" + std::string(hidden) + "|") == std::string::npos,
                           "a row the group may not read");
    }
    // Compared only when both sides answered; a refusal has already been checked for its report.
    if (answered[0] && answered[1] && howMany >= 0)
        FUZZ_CHECK(answers[0] == answers[1], "the driver and the kernel give different rows");
    // Runs whatever became of the plain query, since it builds its own from the remaining options.
    extended(input);
    return 0;
}
