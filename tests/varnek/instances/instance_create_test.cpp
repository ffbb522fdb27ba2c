// Creating instances from columns of values and removing instances with
// the instances below them, through the API on a store made by
// odsqlite-init: what a failed creation made is gone again, names are
// checked literally, a removal takes the tree children first, each once.
#include "values_fixture.h"

#include <sqlite3.h>

#include <cstring>

#include "ivrel_object_list.h"
#include "ivrel_stream.h"

namespace instance_create_test {

namespace {

using namespace valuestest;

// A column record: name, values of the type (count values), unit.
NameValueSeqUnit *column(const char *name, int32_t type, int32_t count, void *values, const char *unit = "")
{
    TS_UnionSeq *seq = TS_UnionSeq_Create();
    TS_UnionSeq_SetDataType(seq, type);
    if (type == DT_STRING) {
        // Packed texts, owned by the sequence.
        TS_UnionSeq_CreateArray(seq, count);
        auto **texts = static_cast<const char **>(values);
        for (int32_t i = 0; i < count; ++i)
            TS_UnionSeq_SetArrayElement(seq, i, texts[i]);
        TS_UnionSeq_MakeValue(seq);
    } else {
        const size_t size = type == DT_DOUBLE ? sizeof(double) : sizeof(int32_t);
        void *copy = std::malloc(size * static_cast<size_t>(count));
        std::memcpy(copy, values, size * static_cast<size_t>(count));
        TS_UnionSeq_SetArray(seq, copy, count);
    }
    TS_ValueSeq *value = TS_ValueSeq_Create();
    TS_ValueSeq_SetUnion(value, seq);
    TS_UnionSeq_Delete(seq);
    NameValueSeqUnit *r = NameValueSeqUnit_Create();
    NameValueSeqUnit_SetName(r, name);
    NameValueSeqUnit_SetValue(r, value);
    NameValueSeqUnit_SetUnit(r, unit);
    TS_ValueSeq_Delete(value);
    return r;
}

NameValueSeqUnitStream *columns(std::initializer_list<NameValueSeqUnit *> records)
{
    NameValueSeqUnitStream *stream = NameValueSeqUnitStreamCreate(static_cast<int32_t>(records.size()));
    int32_t i = 0;
    for (NameValueSeqUnit *r : records)
        stream->stream[i++] = r;
    return stream;
}

class Creation : public ValuesStore {
protected:
    explicit Creation(const char *model = kModel) : ValuesStore(model) {}

    // The names of the element's instances now (the store's and the new).
    std::vector<std::string> names(AoSession *session, const char *elementName)
    {
        ApplicationElement *e = element(session, elementName);
        NameIterator *it = ApplicationElement_ListInstances(e, "*");
        std::vector<std::string> out;
        const int32_t n = NameIterator_GetCount(it);
        for (int32_t i = 0; i < n; ++i)
            out.push_back(taken(NameIterator_NextOne(it)));
        NameIterator_Delete(it);
        ApplicationElement_Delete(e);
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(Creation, ColumnsMakeInstancesInNameOrder)
{
    AoSession *session = open();
    ASSERT_TRUE(AoSession_StartTransaction(session));
    ApplicationElement *test = element(session, "Test");
    const char *newNames[] = {"n1", "n2", "n3"};
    int32_t counts[] = {10, 20, 30};
    double lengths[] = {1000, 2000, 3000};
    NameValueSeqUnitStream *input =
        columns({column("count", DT_LONG, 3, counts), column("name", DT_STRING, 3, newNames),
                 column("length", DT_DOUBLE, 3, lengths, "mm")});
    ObjectList *made = ApplicationElement_CreateInstances(test, input);
    ASSERT_NE(made, nullptr) << std::hex << last_report().code << " " << last_report().parameter;
    ASSERT_EQ(made->count, 3);
    EXPECT_EQ(log_count(session), 3);
    for (int32_t i = 0; i < 3; ++i) {
        auto *instance = static_cast<InstanceElement *>(made->objects[i]);
        EXPECT_EQ(taken(InstanceElement_GetName(instance)), newNames[i]);
        EXPECT_EQ(shown(InstanceElement_GetValue(instance, "count")), std::to_string(counts[i]));
        EXPECT_EQ(shown(InstanceElement_GetValue(instance, "length")), std::to_string(i + 1) + " m");
    }
    ObjectListDelete(made);
    NameValueSeqUnitStreamDelete(input);
    EXPECT_TRUE(AoSession_AbortTransaction(session));
    EXPECT_EQ(names(session, "Test"), (std::vector<std::string>{"first", "second", "star*"}));
    ApplicationElement_Delete(test);
}

// A column with an index list gives each new instance the run of values
// that starts at its index: a sequence attribute of varying length.
TEST_F(Creation, IndexListGivesEachInstanceItsRun)
{
    AoSession *session = open();
    ASSERT_TRUE(AoSession_StartTransaction(session));
    ApplicationElement *test = element(session, "Test");
    const char *newNames[] = {"v1", "v2"};
    int32_t values[] = {4, 5, 6};
    NameValueSeqUnit *tags = column("tags", DT_LONG, 3, values);
    LongStream *index = LongStreamCreate(2);
    index->stream[0] = 0;
    index->stream[1] = 2;
    ASSERT_TRUE(TS_UnionSeq_SetIndexList(tags->value->u, index));
    LongStreamDelete(index);
    NameValueSeqUnitStream *input = columns({column("name", DT_STRING, 2, newNames), tags});
    ObjectList *made = ApplicationElement_CreateInstances(test, input);
    ASSERT_NE(made, nullptr) << std::hex << last_report().code << " " << last_report().parameter;
    EXPECT_EQ(shown(InstanceElement_GetValue(static_cast<InstanceElement *>(made->objects[0]), "tags")), "4,5");
    EXPECT_EQ(shown(InstanceElement_GetValue(static_cast<InstanceElement *>(made->objects[1]), "tags")), "6");
    ObjectListDelete(made);
    NameValueSeqUnitStreamDelete(input);
    EXPECT_TRUE(AoSession_AbortTransaction(session));
    ApplicationElement_Delete(test);
}

struct BadColumns {
    const char *what;
    const char *second;  // the other attribute
    const char *unit;
    const char *name3;  // the third name
    uint32_t code;
};

// A failed creation leaves no instance behind, in the pool or in the log,
// whether it fails before any instance is made or after some are.
TEST_F(Creation, FailedCreationLeavesNothing)
{
    const BadColumns cases[] = {
        {"unknown attribute", "nothing", "", "n3", AO_NOT_FOUND},
        {"existing name", "count", "", "second", AO_DUPLICATE_NAME},
        {"unknown unit", "count", "furlong", "n3", AO_NOT_FOUND},
        {"name too long", "count", "", "a name longer than twenty", AO_INVALID_LENGTH},
    };
    AoSession *session = open();
    ApplicationElement *test = element(session, "Test");
    ASSERT_TRUE(AoSession_StartTransaction(session));
    for (const BadColumns &c : cases) {
        SCOPED_TRACE(c.what);
        const char *newNames[] = {"n1", "n2", c.name3};
        int32_t counts[] = {1, 2, 3};
        NameValueSeqUnitStream *input =
            columns({column("name", DT_STRING, 3, newNames), column(c.second, DT_LONG, 3, counts, c.unit)});
        ERR_Reset();
        EXPECT_EQ(ApplicationElement_CreateInstances(test, input), nullptr);
        EXPECT_EQ(ERR_GetLast(), c.code) << last_report().parameter;
        NameValueSeqUnitStreamDelete(input);
        EXPECT_EQ(log_count(session), 0);
        EXPECT_EQ(names(session, "Test"), (std::vector<std::string>{"first", "second", "star*"}));
    }
    EXPECT_TRUE(AoSession_AbortTransaction(session));
    ApplicationElement_Delete(test);
}

// A name is taken literally: "star*" exists, "star" and "s*" do not.
TEST_F(Creation, NamesAreCheckedLiterally)
{
    AoSession *session = open();
    ApplicationElement *test = element(session, "Test");
    EXPECT_FALSE(ApplicationElement_CheckInstanceName(test, "star*"));
    EXPECT_EQ(ERR_GetLast(), AO_DUPLICATE_NAME);
    EXPECT_TRUE(ApplicationElement_CheckInstanceName(test, "star"));
    EXPECT_TRUE(ApplicationElement_CheckInstanceName(test, "s*"));
    ASSERT_TRUE(AoSession_StartTransaction(session));
    InstanceElement *one = ApplicationElement_CreateInstance(test, "third");
    ASSERT_NE(one, nullptr) << last_report().parameter;
    EXPECT_EQ(log_count(session), 1);
    EXPECT_EQ(ApplicationElement_CreateInstance(test, "third"), nullptr);
    EXPECT_EQ(log_count(session), 1);
    InstanceElement_Delete(one);
    EXPECT_TRUE(AoSession_AbortTransaction(session));
    ApplicationElement_Delete(test);
}

// Removing a test recursively removes its step, measurement and submatrix,
// children first; without the flag only the instance goes.  An abort puts
// them all back.  (The store keeps them until a commit: a listing that
// loads from it finds them.)
TEST_F(Creation, RemovalTakesTheTreeChildrenFirst)
{
    AoSession *session = open();
    ApplicationElement *test = element(session, "Test");
    ASSERT_TRUE(AoSession_StartTransaction(session));
    const T_LONGLONG first{1, 0};
    EXPECT_TRUE(ApplicationElement_RemoveInstance(test, &first, TRUE)) << last_report().parameter;
    ASSERT_EQ(log_count(session), 4);
    std::vector<std::string> order;
    for (int32_t i = 0; i < 4; ++i) {
        auto *entry = static_cast<TransactionLogEntry *>(session->log->items[i]);
        EXPECT_EQ(entry->op, TRANSACTION_REMOVED);
        order.push_back(IE_GetName(static_cast<InstElem *>(entry->other)));
    }
    EXPECT_EQ(order, (std::vector<std::string>{"sub1", "m1", "s1", "first"}));
    EXPECT_TRUE(AoSession_AbortTransaction(session));
    EXPECT_EQ(names(session, "Test"), (std::vector<std::string>{"first", "second", "star*"}));

    ASSERT_TRUE(AoSession_StartTransaction(session));
    const T_LONGLONG second{2, 0};
    EXPECT_TRUE(ApplicationElement_RemoveInstance(test, &second, FALSE));
    EXPECT_EQ(log_count(session), 1);
    EXPECT_TRUE(AoSession_AbortTransaction(session));
    const T_LONGLONG none{99, 0};
    ASSERT_TRUE(AoSession_StartTransaction(session));
    EXPECT_FALSE(ApplicationElement_RemoveInstance(test, &none, TRUE));
    EXPECT_EQ(ERR_GetLast(), AO_NOT_FOUND);
    EXPECT_TRUE(AoSession_AbortTransaction(session));
    ApplicationElement_Delete(test);
}

// Steps keep a list of rights per instance: alice's group may delete s2,
// not s1.
const std::string &secured_model()
{
    static const std::string model = [] {
        std::string text = kModel;
        const std::string step = "element Step base AoSubTest id 6 table STEP";
        text.replace(text.find(step), step.size(), step + " security 2");
        return text;
    }();
    return model;
}

class SecuredRemoval : public Creation {
protected:
    SecuredRemoval() : Creation(secured_model().c_str()) {}
    void SetUp() override
    {
        Creation::SetUp();
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(store_.store.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        EXPECT_EQ(
            sqlite3_exec(db, "INSERT INTO SVCACLI (AID, IID, USERGROUPID, RIGHTS) VALUES (6, 1, 10, 7), (6, 2, 10, 15)",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
        sqlite3_close(db);
    }
};

// Under a user group every instance a removal takes needs DELETE, checked
// before any goes: a test whose step may not be deleted stays whole.
TEST_F(SecuredRemoval, EveryInstanceToGoNeedsDelete)
{
    AoSession *session = open();
    ApplicationElement *test = element(session, "Test");
    ASSERT_TRUE(AoSession_StartTransaction(session));
    const T_LONGLONG first{1, 0};
    ERR_Reset();
    EXPECT_FALSE(ApplicationElement_RemoveInstance(test, &first, TRUE));
    EXPECT_EQ(ERR_GetLast(), AO_ACCESS_DENIED) << last_report().parameter;
    EXPECT_EQ(log_count(session), 0);
    const T_LONGLONG second{2, 0};
    EXPECT_TRUE(ApplicationElement_RemoveInstance(test, &second, TRUE)) << last_report().parameter;
    EXPECT_EQ(log_count(session), 2);
    EXPECT_TRUE(AoSession_AbortTransaction(session));
    ApplicationElement_Delete(test);
}

}  // namespace

}  // namespace instance_create_test
