// Sequences of changes of related instances built from the input (the four
// set types and types outside them, ids that name instances, ids that name
// none, ids repeated, on a single reference, the list side of a one-to-many
// relation and both sides of a many-to-many relation) made through
// ApplElemAccess_SetRelInst, then committed, against a model of the
// relations kept in the target: each call does what the model says or is
// refused when the model says so, and after the commit the store's link
// table and parent references, read by a connection of its own, equal the
// model.  The model starts each input from what the store holds.
#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_support.h"
#include "ivrel_asamc.h"
#include "ivrel_error.h"
#include "odsqlite_store.h"
#include "odsqlite_table.h"
#include "varnek_appl_elem_access.h"
#include "varnek_factory.h"
#include "varnek_service.h"
#include "varnek_session.h"
#include "varnek_transaction.h"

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
element Test base AoTest id 5 table TEST
  attribute id type longlong base id column ID
  attribute name type string base name length 50
element Step base AoSubTest id 6 table STEP
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  reference parent to Test base parent_test inverse children range 0 1
element Tag base AoAny id 7 table TAG
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  reference tests to Test inverse tags range 0 -1
)";

constexpr const char *kInstances = R"(
instances Environment
  row 1 name=relations
instances User
  row 3 name=root password=c87a8ca60f0891b79d192fa86f019916
instances Group
  row 11 name=admins superuser=1
  link users 11 3
instances Test
  row 1 name=t1
  row 2 name=t2
  row 3 name=t3
  row 4 name=t4
instances Step
  row 1 name=s1 parent=1
  row 2 name=s2 parent=1
  row 3 name=s3 parent=2
  row 4 name=s4
instances Tag
  row 1 name=red
  row 2 name=blue
  row 3 name=green
  link tests 1 1
  link tests 1 2
  link tests 2 3
)";

constexpr uint64_t kTests = 4, kSteps = 4, kTags = 3;

struct Target {
    AsamC *keeper = nullptr;
    AoService *service = nullptr;  // kept for the process's life
    AoSession *session = nullptr;
    ApplElemAccess *access = nullptr;
    std::string store;
    std::string links;
};
Target g;

std::string link_table(sqlite3 *db)
{
    std::string table;
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT TABLENAME FROM SVCREF WHERE AID1 = 7", -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW)
        table = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0));
    sqlite3_finalize(stmt);
    return table;
}

void set_up()
{
    fuzz::quiet_kernel();
    const std::string folder = fuzz::temporary_folder();
    g.store = folder + "/relations.sqlite";
    try {
        odsqlite::write_store(odsqlite::parse_description(kModel), g.store, true,
                              odsqlite::parse_instances(kInstances));
    } catch (...) {
        std::abort();
    }
    sqlite3 *db = nullptr;
    if (sqlite3_open(g.store.c_str(), &db) != SQLITE_OK)
        std::abort();
    g.links = link_table(db);
    sqlite3_close(db);
    if (g.links.empty())
        std::abort();
    const std::string catalog = folder + "/relations.ini";
    FILE *out = std::fopen(catalog.c_str(), "w");
    if (!out)
        std::abort();
    std::fprintf(out,
                 "[IVREL]\nBASE_MODEL_URL = %s/asam_ods_base_model.htm\n\n[SERVICE Fuzz]\nDRIVER = odsqlite\n"
                 "DATABASE = %s\nRUN_SINGLETHREADED = yes\nOPENMODE = w\n",
                 IVREL_DATA, g.store.c_str());
    std::fclose(out);
    g.keeper = AC_Create(catalog.c_str());
    if (!g.keeper || !AC_SetDriver(g.keeper, odsqlite_driver_table()))
        std::abort();
    g.service = AoService_Create(("INIFILE=" + catalog).c_str());
    AoFactory *factory = g.service ? AoService_NewFactory(g.service, "Fuzz", nullptr) : nullptr;
    g.session = factory ? AoFactory_NewSession(factory, "USER=root,PASSWORD=builder") : nullptr;
    g.access = g.session ? AoSession_GetApplElemAccess(g.session) : nullptr;
    if (!g.access)
        std::abort();
}

// The relations as the store holds them: tag-test pairs and step parents
// (0 for none).
struct Relations {
    std::set<std::pair<uint64_t, uint64_t>> links;
    std::map<uint64_t, uint64_t> parents;
    bool operator==(const Relations &) const = default;
};

Relations stored()
{
    Relations r;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(g.store.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        std::abort();
    sqlite3_stmt *stmt = nullptr;
    const std::string links = "SELECT IID1, IID2 FROM \"" + g.links + "\"";
    if (sqlite3_prepare_v2(db, links.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
        std::abort();
    while (sqlite3_step(stmt) == SQLITE_ROW)
        r.links.emplace(sqlite3_column_int64(stmt, 0), sqlite3_column_int64(stmt, 1));
    sqlite3_finalize(stmt);
    if (sqlite3_prepare_v2(db, "SELECT ID, PARENT FROM STEP", -1, &stmt, nullptr) != SQLITE_OK)
        std::abort();
    while (sqlite3_step(stmt) == SQLITE_ROW)
        r.parents[sqlite3_column_int64(stmt, 0)] = sqlite3_column_int64(stmt, 1);  // NULL reads as 0
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return r;
}

T_LONGLONG id_of(uint64_t n) { return T_LONGLONG{static_cast<uint32_t>(n), static_cast<uint32_t>(n >> 32)}; }

// An id from a byte: mostly ids of instances (1..count), else 0, one past
// the last, or one sharing the low word of 1.
uint64_t id_from(uint8_t byte, uint64_t count)
{
    switch (byte % 8) {
    case 5: return 0;
    case 6: return count + 1;
    case 7: return 4294967297ull;
    default: return 1 + byte / 8 % count;
    }
}

enum Relation { kTagTests, kTestTags, kTestChildren, kStepParent };

// What one call does to the model; false when it must be refused.
bool apply(Relations &m, Relation relation, uint64_t iid, const std::vector<uint64_t> &ids, int32_t type)
{
    if (type < 0 || type > 3)
        return false;
    const uint64_t targets = relation == kTagTests       ? kTests
                             : relation == kTestTags     ? kTags
                             : relation == kTestChildren ? kSteps
                                                         : kTests;
    auto exists = [&](uint64_t id) { return id >= 1 && id <= targets; };
    if (relation == kStepParent) {
        if (type == 3) {
            m.parents[iid] = 0;
            return true;
        }
        if (ids.size() != 1 || (ids[0] && !exists(ids[0])))
            return false;
        m.parents[iid] = ids[0];
        return true;
    }
    // The pairs of the instance, seen from its side.
    auto related = [&](uint64_t other) {
        if (relation == kTagTests)
            return m.links.count({iid, other}) != 0;
        if (relation == kTestTags)
            return m.links.count({other, iid}) != 0;
        return m.parents[other] == iid;
    };
    auto relate = [&](uint64_t other, bool on) {
        if (relation == kTagTests)
            on ? (void)m.links.emplace(iid, other) : (void)m.links.erase({iid, other});
        else if (relation == kTestTags)
            on ? (void)m.links.emplace(other, iid) : (void)m.links.erase({other, iid});
        else if (on)
            m.parents[other] = iid;
        else if (m.parents[other] == iid)
            m.parents[other] = 0;
    };
    if (type != 3) {
        for (uint64_t id : ids)
            if (id && !exists(id) && (type == 2 || !related(id)))
                return false;
    }
    std::set<uint64_t> given(ids.begin(), ids.end());
    if (type == 2) {
        for (uint64_t other = 1; other <= targets; ++other)
            if (!given.count(other) && related(other))
                relate(other, false);
    }
    for (uint64_t id : ids) {
        if (!id || !exists(id))
            continue;
        relate(id, type != 3);
    }
    return true;
}

const char *kNames[] = {"tests", "tags", "children", "parent"};
const uint64_t kAids[] = {7, 5, 5, 6};
const uint64_t kCounts[] = {kTags, kTests, kTests, kSteps};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool ready = (set_up(), true);
    (void)ready;
    fuzz::Input input(data, size);
    Relations model = stored();
    AoSession *session = g.session;
    // The single reference of the steps and the list of a test's steps are
    // not changed in one input: a list does not see a step moved to its
    // test by the step's own reference in the same transaction.
    const bool singleSide = input.option() % 2 != 0;
    if (!AoSession_StartTransaction(session))
        std::abort();
    const int calls = 1 + input.option() % 6;
    for (int c = 0; c < calls; ++c) {
        auto relation = static_cast<Relation>(input.option() % 4);
        if (relation == kStepParent && !singleSide)
            relation = kTestChildren;
        else if (relation == kTestChildren && singleSide)
            relation = kStepParent;
        const uint64_t iid = 1 + input.option() % kCounts[relation];
        const int32_t type = static_cast<int32_t>(input.option() % 6) - (input.option() % 5 == 0 ? 2 : 0);
        const size_t count = input.option() % 5;
        std::vector<uint64_t> ids;
        const uint64_t targets = relation == kTagTests       ? kTests
                                 : relation == kTestTags     ? kTags
                                 : relation == kTestChildren ? kSteps
                                                             : kTests;
        for (size_t k = 0; k < count; ++k)
            ids.push_back(id_from(input.option(), targets));
        LongLongStream *stream = LongLongStreamCreate(count ? static_cast<int32_t>(count) : 1);
        if (!stream)
            std::abort();
        stream->count = static_cast<int32_t>(count);
        for (size_t k = 0; k < count; ++k)
            stream->stream[k] = id_of(ids[k]);
        T_LONGLONG aid = id_of(kAids[relation]), instance = id_of(iid);
        ElemId elem{&aid, &instance};
        Relations expected = model;
        const bool allowed = apply(expected, relation, iid, ids, type);
        ERR_Reset();
        const bool done = ApplElemAccess_SetRelInst(g.access, &elem, kNames[relation], stream, type) != FALSE;
        LongLongStreamDelete(stream);
        if (done != allowed) {
            std::fprintf(stderr, "%s of instance %llu, type %d: %s, the model says %s\n", kNames[relation],
                         static_cast<unsigned long long>(iid), static_cast<int>(type), done ? "done" : "refused",
                         allowed ? "done" : "refused");
            std::abort();
        }
        if (done)
            model = expected;
    }
    if (!AoSession_CommitTransaction(session))
        std::abort();
    if (!(stored() == model)) {
        std::fprintf(stderr, "the store does not hold the relations the model holds\n");
        std::abort();
    }
    return 0;
}
