// Queries built from the input (selected attributes, conditions with their
// operators and values, operator sequences, sort orders, how_many, a
// related instance) answered through ApplElemAccess_GetInstances by a user
// under a group, over a store the target makes with users, groups and
// per-instance lists: once with the driver filling the result columns in
// SQL and once with the kernel evaluating the selection.  Both give the same
// rows (or both refuse, each after a report); no answer holds a row the
// group may not read; every rest iterator is given back.
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "ivrel_asamc.h"
#include "ivrel_error.h"
#include "odsqlite_store.h"
#include "odsqlite_table.h"
#include "varnek_appl_elem_access.h"
#include "varnek_factory.h"
#include "varnek_name_iterator.h"
#include "varnek_name_value.h"
#include "varnek_query_records.h"
#include "varnek_service.h"
#include "varnek_session.h"
#include "varnek_ts_value.h"

namespace {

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
constexpr const char *kHidden[] = {"delta", "epsilon", "s3"};

struct Attr {
    int32_t element;
    const char *name;
    int32_t type;
};
constexpr Attr kAttributes[] = {{5, "name", DT_STRING}, {5, "size", DT_LONG},       {5, "ratio", DT_DOUBLE},
                                {5, "id", DT_LONGLONG}, {6, "name", DT_STRING},     {6, "weight", DT_LONG},
                                {6, "id", DT_LONGLONG}, {6, "parent", DT_LONGLONG}, {5, "*", 0},
                                {5, "nothing", DT_LONG}};

struct Sessions {
    AsamC *keeper = nullptr;
    AoService *services[2] = {nullptr, nullptr};  // kept for the process's life
    ApplElemAccess *driver = nullptr;             // the driver fills the columns
    ApplElemAccess *kernel = nullptr;             // the kernel evaluates
};
Sessions g;

ApplElemAccess *open(const std::string &folder, const std::string &store, const char *name, const char *word)
{
    const std::string catalog = folder + "/" + name + ".ini";
    FILE *out = std::fopen(catalog.c_str(), "w");
    if (!out)
        std::abort();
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
    g.services[g.services[0] ? 1 : 0] = service;
    AoFactory *factory = service ? AoService_NewFactory(service, "Fuzz", nullptr) : nullptr;
    AoSession *session = factory ? AoFactory_NewSession(factory, "USER=alice,PASSWORD=wonderland") : nullptr;
    ApplElemAccess *access = session ? AoSession_GetApplElemAccess(session) : nullptr;
    if (!access)
        std::abort();
    return access;
}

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
    g.driver = open(folder, store, "driver", "");
    g.kernel = open(folder, store, "kernel", "DRIVER_SELECTION = 0x2810\n");
}

// The query's storage.
struct Built {
    std::vector<T_LONGLONG> ids;
    std::vector<AIDName> names;
    std::vector<AIDNameUnitId> anu;
    std::vector<AIDNameValueUnitId> condAttrs;
    std::vector<SelValue> conds;
    std::vector<int32_t> opers;
    std::vector<SelOrder> orders;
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

void build(fuzz::Input &input, Built &b)
{
    const size_t selected = input.option() % 4;
    const size_t conditions = input.option() % 4;
    const size_t operators = input.option() % 5;
    const size_t orders = input.option() % 3;
    // Room reserved: the records point into the vectors.
    b.ids.reserve(64);
    b.names.reserve(16);
    b.texts.reserve(16);
    auto name = [&](const Attr &a) {
        b.ids.push_back(T_LONGLONG{static_cast<uint32_t>(a.element), 0});
        b.names.push_back(AIDName{&b.ids.back(), const_cast<char *>(a.name)});
        return &b.names.back();
    };
    for (size_t i = 0; i < selected; ++i)
        b.anu.push_back(AIDNameUnitId{name(kAttributes[input.option() % std::size(kAttributes)]), nullptr});
    b.condAttrs.reserve(conditions);
    for (size_t i = 0; i < conditions; ++i) {
        const Attr &a = kAttributes[input.option() % std::size(kAttributes)];
        const int32_t opcode = input.option() % 21;  // 20: unknown
        TS_Value *value = nullptr;
        const uint8_t v = input.option();
        if (a.type == DT_STRING) {
            static const char *texts[] = {"alpha", "g*", "*a", "s?", "", "beta"};
            value = TS_Value_CreateComplete(DT_STRING, 1, texts[v % std::size(texts)], 15);
        } else if (a.type == DT_DOUBLE) {
            const double d = v / 10.0;
            value = TS_Value_CreateComplete(DT_DOUBLE, 1, &d, 15);
        } else if (a.type == DT_LONGLONG) {
            const T_LONGLONG l{static_cast<uint32_t>(v % 7), 0};
            value = TS_Value_CreateComplete(DT_LONGLONG, 1, &l, 15);
        } else {
            const int32_t l = v % 60;
            value = TS_Value_CreateComplete(DT_LONG, 1, &l, 15);
        }
        if (!value)
            continue;
        b.values.push_back(value);
        b.condAttrs.push_back(AIDNameValueUnitId{name(a), nullptr, value});
        b.conds.push_back(SelValue{&b.condAttrs.back(), opcode, value});
    }
    for (size_t i = 0; i < operators; ++i)
        b.opers.push_back(input.option() % 6);  // 5: unknown
    for (size_t i = 0; i < orders; ++i) {
        const uint8_t o = input.option();
        b.orders.push_back(SelOrder{name(kAttributes[o % std::size(kAttributes)]), o & 0x80 ? 1 : 0});
    }
    b.anuSeq = {static_cast<int32_t>(b.anu.size()), b.anu.empty() ? nullptr : b.anu.data()};
    b.condSeq = {static_cast<int32_t>(b.conds.size()), b.conds.empty() ? nullptr : b.conds.data()};
    b.operSeq = {static_cast<int32_t>(b.opers.size()), b.opers.empty() ? nullptr : b.opers.data()};
    b.orderSeq = {static_cast<int32_t>(b.orders.size()), b.orders.empty() ? nullptr : b.orders.data()};
    b.q.anuSeq = b.anu.empty() ? nullptr : &b.anuSeq;
    b.q.condSeq = b.conds.empty() ? nullptr : &b.condSeq;
    b.q.operSeq = b.opers.empty() ? nullptr : &b.operSeq;
    b.q.orderBy = b.orders.empty() ? nullptr : &b.orderSeq;
    const uint8_t related = input.option();
    if (related % 4 == 1) {
        b.ids.push_back(T_LONGLONG{static_cast<uint32_t>(related & 0x10 ? 6 : 5), 0});
        b.rel.aid = &b.ids.back();
        b.ids.push_back(T_LONGLONG{static_cast<uint32_t>((related >> 5) % 7), 0});
        b.rel.iid = &b.ids.back();
        b.q.relInst = &b.rel;
    }
}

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
    AttrResultSetSequence &sets = result->sequence[0].attrValues;
    for (int32_t k = 0; k < sets.count; ++k) {
        AttrResultSet &set = sets.sequence[k];
        std::vector<std::string> values;
        TS_ValueSeq *seq = set.attrValues ? NameValueSeqUnitId_GetValue(set.attrValues) : nullptr;
        TS_UnionSeq *u = seq ? TS_ValueSeq_GetUnion(seq) : nullptr;
        ShortStream *flags = seq ? TS_ValueSeq_GetFlags(seq) : nullptr;
        const int32_t type = u ? TS_UnionSeq_GetDataType(u) : 0;
        for (int32_t r = 0; u && r < TS_UnionSeq_GetLength(u); ++r)
            values.push_back(
                flags && r < flags->count && flags->stream[r] ? text_of(type, TS_UnionSeq_GetArrayElement(u, r)) : "-");
        if (u)
            TS_UnionSeq_Delete(u);
        if (seq)
            TS_ValueSeq_Delete(seq);
        if (set.rest) {
            ObjectList *rest = NameValueUnitIdIterator_NextN(set.rest, 1 << 20);
            for (int32_t r = 0; rest && r < rest->count; ++r) {
                auto *nv = static_cast<NameValueUnitId *>(rest->objects[r]);
                TS_Value *v = NameValueUnitId_GetValue(nv);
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
            set.rest = nullptr;
        }
        columns.push_back(std::move(values));
    }
    ElemResultSetSequenceDelete(result);
    std::vector<std::string> rows;
    const size_t n = columns.empty() ? 0 : columns[0].size();
    for (const auto &c : columns)
        FUZZ_CHECK(c.size() == n, "columns of different lengths");
    for (size_t r = 0; r < n; ++r) {
        std::string row;
        for (const auto &c : columns)
            row += c[r] + "|";
        rows.push_back(row);
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 256)
        return 0;
    static bool ready = (set_up(), true);
    (void)ready;
    fuzz::Input input(data, size);
    Built b;
    build(input, b);
    const int32_t howMany = static_cast<int32_t>(input.option() % 8) - 1;

    std::vector<std::string> answers[2];
    bool answered[2] = {false, false};
    ApplElemAccess *accesses[2] = {g.driver, g.kernel};
    for (int side = 0; side < 2; ++side) {
        ERR_Reset();
        ElemResultSetSequence *result = ApplElemAccess_GetInstances(accesses[side], &b.q, howMany);
        if (!result) {
            FUZZ_CHECK(ERR_GetLast() != ERR_NO_LAST_CODE, "no result without a report");
            continue;
        }
        answered[side] = true;
        answers[side] = rows_of(result);
        for (const std::string &row : answers[side])
            for (const char *hidden : kHidden)
                FUZZ_CHECK(row.find(std::string(hidden) + "|") != 0 &&
                               row.find("|" + std::string(hidden) + "|") == std::string::npos,
                           "a row the group may not read");
    }
    if (answered[0] && answered[1] && howMany >= 0)
        FUZZ_CHECK(answers[0] == answers[1], "the driver and the kernel give different rows");
    return 0;
}
