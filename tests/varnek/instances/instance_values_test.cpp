// Instance values through the API on a store made by odsqlite-init: read by
// name, base name, unit and pattern; set inside a transaction (logged,
// undone by an abort) and outside one (written at once, back after a
// reopen); bad input refused with the kernel's report and nothing changed,
// in memory or in the store.
#include "values_fixture.h"

#include <sqlite3.h>

#include <cstring>

#include "ivrel_md5.h"
#include "varnek_appl_elem_access.h"
#include "varnek_ts_union_seq.h"
#include "ivrel_object_list.h"
#include "ivrel_stream.h"
#include "ivrel_string_list.h"

namespace instance_values_test {

namespace {

using namespace valuestest;
namespace fs = std::filesystem;

TEST_F(ValuesStore, ReadersGiveValuesWithTheirUnitsAndRefuseThePassword)
{
    AoSession *session = open();
    ASSERT_NE(session, nullptr);
    InstanceElement *first = instance(session, "Test", "first");
    ASSERT_NE(first, nullptr);

    EXPECT_EQ(shown(InstanceElement_GetValue(first, "length")), "1.5 m");
    EXPECT_EQ(shown(InstanceElement_GetValue(first, "tags")), "1,2,3");
    EXPECT_EQ(shown(InstanceElement_GetValue(first, "day")), "20240101");
    EXPECT_EQ(shown(InstanceElement_GetValueByBaseName(first, "NAME")), "first");

    NameUnit *wanted = NameUnit_Create();
    NameUnit_SetName(wanted, "length");
    NameUnit_SetUnit(wanted, "mm");
    EXPECT_EQ(shown(InstanceElement_GetValueInUnit(first, wanted)), "1500 mm");
    // Another dimension, or no unit: unconverted, no unit name.
    NameUnit_SetUnit(wanted, "s");
    EXPECT_EQ(shown(InstanceElement_GetValueInUnit(first, wanted)), "1.5");
    NameUnit_SetUnit(wanted, "");
    EXPECT_EQ(shown(InstanceElement_GetValueInUnit(first, wanted)), "1.5");
    NameUnit_Delete(wanted);

    ERR_Reset();
    EXPECT_EQ(InstanceElement_GetValue(first, "nothing"), nullptr);
    StringList *patterns = StringListCreate(1);
    patterns->stream[0] = strdup("*");
    ObjectList *all = InstanceElement_GetValueSeq(first, patterns);
    ASSERT_NE(all, nullptr) << last_report().parameter;
    std::vector<std::string> names;
    for (int32_t i = 0; i < all->count; ++i)
        names.push_back(static_cast<NameValueUnit *>(all->objects[i])->name);
    EXPECT_EQ(names, (std::vector<std::string>{"id", "name", "length", "count", "day", "tags", "flag", "note"}));
    ObjectListDelete(all);
    std::free(patterns->stream[0]);
    patterns->stream[0] = strdup("no*such");
    ERR_Reset();
    EXPECT_EQ(InstanceElement_GetValueSeq(first, patterns), nullptr);
    StringListDelete(patterns);
    InstanceElement_Delete(first);

    // A reference attribute is no value; a user's password is never read
    // without a user group.
    InstanceElement *step = instance(session, "Step", "s1");
    ERR_Reset();
    EXPECT_EQ(InstanceElement_GetValue(step, "parent"), nullptr);
    InstanceElement_Delete(step);
    InstanceElement *alice = instance(session, "User", "alice");
    ASSERT_NE(alice, nullptr);
    ERR_Reset();
    EXPECT_EQ(InstanceElement_GetValue(alice, "password"), nullptr);
    EXPECT_EQ(ERR_GetLast(), AO_ACCESS_DENIED);
    InstanceElement_Delete(alice);
}

// Inside a transaction a set is logged and an abort takes it back; outside
// one it is written at once (the warning is the last report) and found
// again after a reopen.
TEST_F(ValuesStore, SetInsideIsLoggedAndOutsideIsWrittenAtOnce)
{
    AoSession *session = open();
    ASSERT_NE(session, nullptr);
    InstanceElement *first = instance(session, "Test", "first");
    ASSERT_NE(first, nullptr);
    const int32_t nine = 9;
    ASSERT_TRUE(AoSession_StartTransaction(session));
    NameValueUnit *r = record("count", value_of(DT_LONG, &nine));
    EXPECT_TRUE(InstanceElement_SetValue(first, r)) << last_report().parameter;
    EXPECT_EQ(log_count(session), 1);
    EXPECT_EQ(shown(InstanceElement_GetValue(first, "count")), "9");
    EXPECT_TRUE(AoSession_AbortTransaction(session));
    EXPECT_EQ(shown(InstanceElement_GetValue(first, "count")), "7");

    ERR_Reset();
    EXPECT_TRUE(InstanceElement_SetValue(first, r)) << last_report().parameter;
    EXPECT_EQ(ERR_GetLast(), AO_TRANSACTION_NOT_ACTIVE);
    NameValueUnit_Delete(r);
    // In mm, converted into the attribute's m.
    const double millimetres = 2500;
    r = record("length", value_of(DT_DOUBLE, &millimetres), "mm");
    EXPECT_TRUE(InstanceElement_SetValue(first, r)) << last_report().parameter;
    NameValueUnit_Delete(r);
    InstanceElement_Delete(first);

    AoSession *again = open();
    InstanceElement *reread = instance(again, "Test", "first");
    ASSERT_NE(reread, nullptr);
    EXPECT_EQ(shown(InstanceElement_GetValue(reread, "count")), "9");
    EXPECT_EQ(shown(InstanceElement_GetValue(reread, "length")), "2.5 m");
    InstanceElement_Delete(reread);
}

// SetValueSeq stores values as given and relabels the unit.
TEST_F(ValuesStore, SetValueSeqRelabelsTheUnit)
{
    AoSession *session = open();
    InstanceElement *first = instance(session, "Test", "first");
    ASSERT_NE(first, nullptr);
    const double value = 2500;
    NameValueUnitStream *stream = NameValueUnitStreamCreate(1);
    stream->stream[0] = record("length", value_of(DT_DOUBLE, &value), "mm");
    EXPECT_TRUE(InstanceElement_SetValueSeq(first, stream)) << last_report().parameter;
    EXPECT_EQ(shown(InstanceElement_GetValue(first, "length")), "2500 mm");
    NameValueUnitStreamFreeFields(stream);
    NameValueUnitStreamDelete(stream);
    InstanceElement_Delete(first);
}

struct BadValue {
    const char *what;
    const char *attribute;
    int32_t type;
    const void *data;
    const char *unit;
    uint32_t code;
};

const int16_t kShort = 3;
const int32_t kLong = 5;
const T_LONGLONG kLongLong = {5, 0};
const char *const kTaken = "second";
const char *const kBadDay = "yesterday";
const char *const kLongNote = "a note longer than ten";

// Each bad value is refused with the kernel's report before anything is
// stored: inside a transaction nothing is logged, outside one nothing is
// written, and in either case the instance reads as before, also after a
// reopen.
TEST_F(ValuesStore, BadValuesAreRefusedAndChangeNothing)
{
    const BadValue cases[] = {
        {"wrong type", "count", DT_SHORT, &kShort, "", AOP_DT_MISMATCH},
        {"unknown unit", "count", DT_LONG, &kLong, "furlong", AO_NOT_FOUND},
        {"bad date", "day", DT_DATE, kBadDay, "", AO_BAD_PARAMETER},
        {"duplicate unique value", "name", DT_STRING, kTaken, "", AO_DUPLICATE_VALUE},
        {"text too long", "note", DT_STRING, kLongNote, "", AO_INVALID_LENGTH},
        {"reference attribute", "children", DT_LONGLONG, &kLongLong, "", AO_NOT_FOUND},
    };
    AoSession *session = open("OPENMODE = w\nCHECKDATEFORMAT = YES\n");
    InstanceElement *first = instance(session, "Test", "first");
    ASSERT_NE(first, nullptr);
    for (bool inside : {true, false}) {
        for (const BadValue &c : cases) {
            SCOPED_TRACE(std::string(c.what) + (inside ? " inside" : " outside"));
            const std::string before = shown(InstanceElement_GetValue(first, c.attribute));
            if (inside) {
                ASSERT_TRUE(AoSession_StartTransaction(session));
            }
            NameValueUnit *r = record(c.attribute, value_of(c.type, c.data), c.unit);
            ERR_Reset();
            EXPECT_FALSE(InstanceElement_SetValue(first, r));
            NameValueUnit_Delete(r);
            // The cause stays the last report (AO_EVENT does not replace it).
            EXPECT_EQ(ERR_GetLast(), c.code) << std::hex << ERR_GetLast() << " " << last_report().parameter;
            if (inside) {
                EXPECT_EQ(log_count(session), 0);
                EXPECT_TRUE(AoSession_AbortTransaction(session));
            }
            EXPECT_EQ(shown(InstanceElement_GetValue(first, c.attribute)), before);
        }
    }
    InstanceElement_Delete(first);
    AoSession *again = open();
    InstanceElement *reread = instance(again, "Test", "first");
    EXPECT_EQ(shown(InstanceElement_GetValue(reread, "count")), "7");
    EXPECT_EQ(shown(InstanceElement_GetValue(reread, "name")), "first");
    EXPECT_EQ(shown(InstanceElement_GetValue(reread, "day")), "20240101");
    InstanceElement_Delete(reread);
}

// A stream whose third record fails (a text too long for its attribute): inside a transaction the first two
// stay set and logged; outside one nothing of the call stays in memory.
TEST_F(ValuesStore, FailingThirdRecordOfASequence)
{
    AoSession *session = open();
    InstanceElement *second = instance(session, "Test", "second");
    ASSERT_NE(second, nullptr);
    const int32_t count = 40;
    const uint8_t yes = 1;
    auto make = [&] {
        NameValueUnitStream *stream = NameValueUnitStreamCreate(3);
        stream->stream[0] = record("count", value_of(DT_LONG, &count));
        stream->stream[1] = record("flag", value_of(DT_BOOLEAN, &yes));
        stream->stream[2] = record("note", value_of(DT_STRING, "a note longer than ten"));
        return stream;
    };
    for (bool inside : {true, false}) {
        SCOPED_TRACE(inside ? "inside" : "outside");
        if (inside) {
            ASSERT_TRUE(AoSession_StartTransaction(session));
        }
        NameValueUnitStream *stream = make();
        EXPECT_FALSE(InstanceElement_SetValueSeq(second, stream));
        NameValueUnitStreamFreeFields(stream);
        NameValueUnitStreamDelete(stream);
        if (inside) {
            EXPECT_EQ(log_count(session), 2);
            EXPECT_EQ(shown(InstanceElement_GetValue(second, "count")), "40");
            EXPECT_TRUE(AoSession_AbortTransaction(session));
        }
        EXPECT_EQ(shown(InstanceElement_GetValue(second, "count")), "8");
        EXPECT_EQ(shown(InstanceElement_GetValue(second, "flag")), "false");
    }
    InstanceElement_Delete(second);
}

// A write that the store cannot keep (a store opened for reading) fails,
// and the instance in memory keeps its old value.
TEST_F(ValuesStore, FailedWriteThroughRestoresTheValue)
{
    AoSession *session = open("");
    InstanceElement *first = instance(session, "Test", "first");
    ASSERT_NE(first, nullptr);
    const int32_t nine = 9;
    NameValueUnit *r = record("count", value_of(DT_LONG, &nine));
    EXPECT_FALSE(InstanceElement_SetValue(first, r));
    NameValueUnit_Delete(r);
    EXPECT_EQ(shown(InstanceElement_GetValue(first, "count")), "7");
    InstanceElement_Delete(first);
}

// A store opened read-only (OPENMODE "r", the default) refuses a change
// when it is made, inside a transaction as outside one, with the store's
// report; the change leaves nothing behind and the transaction nothing to
// write.
TEST_F(ValuesStore, AReadOnlyStoreRefusesAChangeWhenItIsMade)
{
    AoSession *session = open("");
    ASSERT_NE(session, nullptr);
    InstanceElement *first = instance(session, "Test", "first");
    ASSERT_NE(first, nullptr);
    const std::string readOnly = "Store " + store_.store.string() + " is open read-only";
    const int32_t nine = 9;
    NameValueUnit *r = record("count", value_of(DT_LONG, &nine));
    for (const bool inside : {true, false}) {
        if (inside) {
            ASSERT_TRUE(AoSession_StartTransaction(session));
        }
        EXPECT_FALSE(InstanceElement_SetValue(first, r)) << inside;
        EXPECT_EQ(last_report().code, AO_ACCESS_DENIED) << inside;
        EXPECT_EQ(last_report().parameter, readOnly) << inside;
        EXPECT_EQ(shown(InstanceElement_GetValue(first, "count")), "7") << inside;
        if (inside) {
            EXPECT_EQ(log_count(session), 0);
            ApplicationElement *test = element(session, "Test");
            ASSERT_NE(test, nullptr);
            EXPECT_EQ(ApplicationElement_CreateInstance(test, "third"), nullptr);
            EXPECT_EQ(last_report().parameter, readOnly);
            EXPECT_EQ(log_count(session), 0);
            ApplicationElement_Delete(test);
            EXPECT_TRUE(AoSession_CommitTransaction(session)) << last_report().parameter;
        }
    }
    NameValueUnit_Delete(r);
    InstanceElement_Delete(first);
}

// A failed lookup reports its own cause, whatever an earlier call of the
// thread left as its last report (no ERR_Reset in between, as a client
// reads errors).
TEST_F(ValuesStore, AFailedLookupReportsItsOwnCause)
{
    AoSession *session = open();
    ASSERT_NE(session, nullptr);
    ApplicationStructure *structure = AoSession_GetApplicationStructure(session);
    ASSERT_NE(structure, nullptr);
    structures_.push_back(structure);
    EXPECT_EQ(ApplicationStructure_GetElementByName(structure, "NoSuchElement"), nullptr);
    const auto earlier = last_report();
    ASSERT_NE(earlier.code, ERR_NO_LAST_CODE);
    ApplicationElement *test = element(session, "Test");
    ASSERT_NE(test, nullptr);
    EXPECT_EQ(ApplicationElement_GetInstanceByName(test, "nosuch"), nullptr);
    EXPECT_EQ(last_report().code, AO_NOT_FOUND);
    EXPECT_EQ(last_report().parameter, "nosuch as instance at AE Test.");
    // A call that reports nothing leaves the earlier report as it was.
    InstanceElement *found = ApplicationElement_GetInstanceByName(test, "first");
    EXPECT_NE(found, nullptr);
    EXPECT_EQ(last_report().parameter, "nosuch as instance at AE Test.");
    if (found)
        InstanceElement_Delete(found);
    ApplicationElement_Delete(test);
}

// A password set as a value is kept as the password change keeps it: its
// digest under USE_CRYPTED_PASSWORD, and the login takes it.
TEST_F(ValuesStore, PasswordIsStoredAsThePasswordChangeStoresIt)
{
    // Without a user group: under one the kernel refuses every write of a
    // password attribute.
    AoSession *session = open("OPENMODE = w\nUSE_CRYPTED_PASSWORD = yes\nIGNORE_SECURITY = yes\n");
    InstanceElement *alice = instance(session, "User", "alice");
    ASSERT_NE(alice, nullptr);
    const char *password = "looking-glass";
    NameValueUnit *r = record("password", value_of(DT_STRING, password));
    EXPECT_TRUE(InstanceElement_SetValue(alice, r)) << last_report().parameter;
    NameValueUnit_Delete(r);
    InstAttr *attribute = IE_GetInstAttrByName(alice->instance, "password", 0);
    char *digest = MD5_Password(password);
    EXPECT_STREQ(static_cast<const char *>(IA_GetValue(attribute)), digest);
    std::free(digest);
    releaseRef(attribute);
    InstanceElement_Delete(alice);
}

// The rows of the store's test table as "id:name", ordered by id.
std::vector<std::string> stored_tests(const fs::path &store)
{
    sqlite3 *db = nullptr;
    std::vector<std::string> rows;
    if (sqlite3_open_v2(store.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT ID, NAME FROM TEST ORDER BY ID", -1, &stmt, nullptr) == SQLITE_OK) {
            while (sqlite3_step(stmt) == SQLITE_ROW)
                rows.push_back(std::to_string(sqlite3_column_int64(stmt, 0)) + ":" +
                               reinterpret_cast<const char *>(sqlite3_column_text(stmt, 1)));
        }
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return rows;
}

// A stored instance keeps its id, through each setter, inside a transaction
// and outside one: the change is refused naming the attribute, the commit
// keeps every row, and its own id set again passes.
TEST_F(ValuesStore, TheIdOfAStoredInstanceDoesNotChange)
{
    const std::vector<std::string> before{"1:first", "2:second", "3:star*"};
    struct Case {
        const char *what;
        bool transaction;
        bool sequence;
        uint64_t id;
    };
    const Case cases[] = {
        {"another's id in a transaction", true, false, 2},
        {"another's id outside one", false, false, 2},
        {"an id nobody has, by a sequence", true, true, 999999},
        {"another's id by a sequence outside one", false, true, 3},
    };
    AoSession *session = open();
    ASSERT_NE(session, nullptr);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        InstanceElement *first = instance(session, "Test", "first");
        ASSERT_NE(first, nullptr);
        if (c.transaction) {
            ASSERT_TRUE(AoSession_StartTransaction(session));
        }
        const T_LONGLONG id{static_cast<uint32_t>(c.id), 0};
        NameValueUnit *r = record("id", value_of(DT_LONGLONG, &id));
        ERR_Reset();
        if (c.sequence) {
            NameValueUnitStream *stream = NameValueUnitStreamCreate(1);
            stream->stream[0] = r;
            EXPECT_FALSE(InstanceElement_SetValueSeq(first, stream));
            stream->stream[0] = nullptr;
            NameValueUnitStreamDelete(stream);
        } else {
            EXPECT_FALSE(InstanceElement_SetValue(first, r));
        }
        EXPECT_EQ(last_report().code, AO_BAD_OPERATION);
        EXPECT_EQ(last_report().parameter, "Attribute id: the id of a stored instance does not change");
        NameValueUnit_Delete(r);
        EXPECT_EQ(shown(InstanceElement_GetValue(first, "id")), "1");
        if (c.transaction) {
            EXPECT_EQ(log_count(session), 0);
            EXPECT_TRUE(AoSession_CommitTransaction(session)) << last_report().parameter;
        }
        EXPECT_EQ(stored_tests(store_.store), before);
        InstanceElement_Delete(first);
    }
    // Its own id, defined, is no change.
    InstanceElement *first = instance(session, "Test", "first");
    ASSERT_NE(first, nullptr);
    const T_LONGLONG own{1, 0};
    NameValueUnit *r = record("id", value_of(DT_LONGLONG, &own));
    EXPECT_TRUE(InstanceElement_SetValue(first, r)) << last_report().parameter;
    NameValueUnit_Delete(r);
    InstanceElement_Delete(first);
    EXPECT_EQ(stored_tests(store_.store), before);
}

// The bulk update's value columns keep it too: a second column of the id
// attribute is a value column, refused, and the call changes nothing.
TEST_F(ValuesStore, TheBulkUpdateKeepsTheIdOfAStoredInstance)
{
    AoSession *session = open();
    ASSERT_NE(session, nullptr);
    ApplElemAccess *access = AoSession_GetApplElemAccess(session);
    ASSERT_NE(access, nullptr);
    const auto column = [](int64_t value) {
        TS_UnionSeq *u = TS_UnionSeq_Create();
        const T_LONGLONG id{static_cast<uint32_t>(value), 0};
        EXPECT_TRUE(TS_UnionSeq_SetDataType(u, DT_LONGLONG) && TS_UnionSeq_CreateArray(u, 1) &&
                    TS_UnionSeq_SetArrayElement(u, 0, &id));
        TS_ValueSeq *v = TS_ValueSeq_Create();
        TS_ValueSeq_SetUnion(v, u);
        TS_UnionSeq_Delete(u);
        return v;
    };
    TS_ValueSeq *which = column(1);
    TS_ValueSeq *changed = column(2);
    T_LONGLONG aid{5, 0}, unit{0, 0};
    char idName[] = "id";
    AIDName attr{&aid, idName};
    AIDNameValueSeqUnitId columns[] = {{&attr, &unit, which}, {&attr, &unit, changed}};
    const AIDNameValueSeqUnitIdSequence val{2, columns};
    ERR_Reset();
    EXPECT_FALSE(ApplElemAccess_UpdateInstances(access, &val));
    EXPECT_EQ(ERR_GetLast(), AO_BAD_OPERATION);
    EXPECT_EQ(sessiontest::last_report().parameter, "Attribute id: the id of a stored instance does not change");
    TS_ValueSeq_Delete(which);
    TS_ValueSeq_Delete(changed);
    ApplElemAccess_Delete(access);
    EXPECT_EQ(stored_tests(store_.store), (std::vector<std::string>{"1:first", "2:second", "3:star*"}));
}

// The kernel's setters keep the id of a stored instance as well; a new
// instance takes an id, but never one another instance of the element has.
TEST_F(ValuesStore, ANewInstanceTakesNoIdAnotherInstanceHas)
{
    AoSession *session = open();
    ASSERT_NE(session, nullptr);
    InstanceElement *first = instance(session, "Test", "first");
    ASSERT_NE(first, nullptr);
    InstAttr *attribute = IE_GetInstAttrByName(first->instance, "id", 0);
    ASSERT_NE(attribute, nullptr);
    const int64_t other = 2;
    EXPECT_FALSE(IA_SetValue(attribute, &other));
    EXPECT_EQ(last_report().code, AO_BAD_OPERATION);
    const ValueStruct values{DT_LONGLONG, 1, const_cast<int64_t *>(&other)};
    EXPECT_FALSE(IA_SetValueStruct(attribute, &values));
    releaseRef(attribute);
    EXPECT_EQ(IE_GetId(first->instance).low, 1u);
    InstanceElement_Delete(first);

    ApplicationElement *test = element(session, "Test");
    ASSERT_NE(test, nullptr);
    ASSERT_TRUE(AoSession_StartTransaction(session));
    InstanceElement *fourth = ApplicationElement_CreateInstance(test, "fourth");
    ASSERT_NE(fourth, nullptr) << last_report().parameter;
    const T_LONGLONG taken{2, 0};
    NameValueUnit *r = record("id", value_of(DT_LONGLONG, &taken));
    ERR_Reset();
    EXPECT_FALSE(InstanceElement_SetValue(fourth, r));
    EXPECT_EQ(last_report().code, AO_DUPLICATE_VALUE);
    EXPECT_EQ(last_report().parameter, "id of element Test");
    NameValueUnit_Delete(r);
    const T_LONGLONG free{50, 0};
    r = record("id", value_of(DT_LONGLONG, &free));
    EXPECT_TRUE(InstanceElement_SetValue(fourth, r)) << last_report().parameter;
    NameValueUnit_Delete(r);
    EXPECT_TRUE(AoSession_CommitTransaction(session)) << last_report().parameter;
    EXPECT_EQ(stored_tests(store_.store), (std::vector<std::string>{"1:first", "2:second", "3:star*", "50:fourth"}));
    InstanceElement_Delete(fourth);
    ApplicationElement_Delete(test);
}

}  // namespace

}  // namespace instance_values_test
