// The instance changes of this library committed and found again after a
// reopen of the store: instances made from columns, values set inside a
// transaction, a tree removed.  An abort leaves the store as it was.
#include "values_fixture.h"

#include <cstring>

#include "ivrel_object_list.h"
#include "ivrel_stream.h"

namespace instance_commit_test {

namespace {

using namespace valuestest;

// Changes instances in one session and judges the result through another session opened on the
// same store, so a check reads what was stored and not what the changing session still holds. Each
// test starts a transaction, makes its changes through the API, ends the transaction and then
// looks at the store again. The helpers here build the column of names that goes in and list the
// names that come out.
class Committed : public ValuesStore {
protected:
    // The names of the element's instances in a new session (the store's).
    std::vector<std::string> stored_names(const char *elementName)
    {
        // The caller's own session would also list instances its open transaction has made, so the
        // listing needs a session of its own.
        AoSession *session = open();
        ApplicationElement *e = element(session, elementName);
        NameIterator *it = ApplicationElement_ListInstances(e, "*");
        std::vector<std::string> out;
        const int32_t n = NameIterator_GetCount(it);
        for (int32_t i = 0; i < n; ++i)
            out.push_back(taken(NameIterator_NextOne(it)));
        NameIterator_Delete(it);
        ApplicationElement_Delete(e);
        // The expected lists are written in byte order, so the check does not depend on the order
        // of the listing: "second" comes before "star*" because 'e' is less than 't'.
        std::sort(out.begin(), out.end());
        return out;
    }

    // Builds a stream with a single record, the attribute "name", holding one text per instance to
    // make: {"n1", "n2"} asks for two instances. The caller owns the stream and gives it back with
    // NameValueSeqUnitStreamDelete.
    static NameValueSeqUnitStream *name_column(std::initializer_list<const char *> names)
    {
        TS_UnionSeq *seq = TS_UnionSeq_Create();
        TS_UnionSeq_SetDataType(seq, DT_STRING);
        TS_UnionSeq_CreateArray(seq, static_cast<int32_t>(names.size()));
        int32_t i = 0;
        for (const char *name : names)
            TS_UnionSeq_SetArrayElement(seq, i++, name);
        // The texts are packed into the sequence here, so every element has to be set before this
        // call.
        TS_UnionSeq_MakeValue(seq);
        TS_ValueSeq *value = TS_ValueSeq_Create();
        TS_ValueSeq_SetUnion(value, seq);
        TS_UnionSeq_Delete(seq);
        NameValueSeqUnit *r = NameValueSeqUnit_Create();
        NameValueSeqUnit_SetName(r, "name");
        NameValueSeqUnit_SetValue(r, value);
        TS_ValueSeq_Delete(value);
        NameValueSeqUnitStream *stream = NameValueSeqUnitStreamCreate(1);
        // The record is not released on its own: from here on it goes with the stream.
        stream->stream[0] = r;
        return stream;
    }
};

TEST_F(Committed, CreatedInstancesAreStoredAndAnAbortLeavesNothing)
{
    AoSession *session = open();
    ApplicationElement *test = element(session, "Test");
    // The abort has to run first. After a commit "n1" and "n2" would be in the store, so the
    // abort's list of three names would not match and the same names would be refused as
    // duplicates.
    for (bool commit : {false, true}) {
        SCOPED_TRACE(commit ? "commit" : "abort");
        ASSERT_TRUE(AoSession_StartTransaction(session));
        NameValueSeqUnitStream *input = name_column({"n1", "n2"});
        ObjectList *made = ApplicationElement_CreateInstances(test, input);
        ASSERT_NE(made, nullptr) << last_report().parameter;
        // The list goes before the transaction ends, so the commit must work from what the session
        // keeps of the new instances, not from the caller's references.
        ObjectListDelete(made);
        NameValueSeqUnitStreamDelete(input);
        if (commit) {
            EXPECT_TRUE(AoSession_CommitTransaction(session)) << last_report().parameter;
            EXPECT_EQ(stored_names("Test"), (std::vector<std::string>{"first", "n1", "n2", "second", "star*"}));
        } else {
            EXPECT_TRUE(AoSession_AbortTransaction(session));
            EXPECT_EQ(stored_names("Test"), (std::vector<std::string>{"first", "second", "star*"}));
        }
    }
    ApplicationElement_Delete(test);
}

TEST_F(Committed, ValuesSetInATransactionAreStored)
{
    AoSession *session = open();
    InstanceElement *first = instance(session, "Test", "first");
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(AoSession_StartTransaction(session));
    const int32_t count = 21;
    const double millimetres = 500;
    NameValueUnitStream *stream = NameValueUnitStreamCreate(2);
    stream->stream[0] = record("count", value_of(DT_LONG, &count));
    stream->stream[1] = record("note", value_of(DT_STRING, "kept"));
    EXPECT_TRUE(InstanceElement_SetValueSeq(first, stream)) << last_report().parameter;
    // The fields are freed while the stream that points to them still exists.
    NameValueUnitStreamFreeFields(stream);
    NameValueUnitStreamDelete(stream);
    // The unit differs from the attribute's own, so this value is converted on its way in, unlike
    // the two above.
    NameValueUnit *r = record("length", value_of(DT_DOUBLE, &millimetres), "mm");
    EXPECT_TRUE(InstanceElement_SetValue(first, r)) << last_report().parameter;
    NameValueUnit_Delete(r);
    EXPECT_TRUE(AoSession_CommitTransaction(session)) << last_report().parameter;
    InstanceElement_Delete(first);

    AoSession *again = open();
    InstanceElement *reread = instance(again, "Test", "first");
    ASSERT_NE(reread, nullptr);
    EXPECT_EQ(shown(InstanceElement_GetValue(reread, "count")), "21");
    EXPECT_EQ(shown(InstanceElement_GetValue(reread, "note")), "kept");
    // 500 mm divided by 1000 is 0.5 m: the value comes back in the attribute's unit, not in the
    // one it was set with.
    EXPECT_EQ(shown(InstanceElement_GetValue(reread, "length")), "0.5 m");
    InstanceElement_Delete(reread);
}

TEST_F(Committed, RemovedTreeIsGoneFromTheStore)
{
    AoSession *session = open();
    ApplicationElement *test = element(session, "Test");
    ASSERT_TRUE(AoSession_StartTransaction(session));
    const T_LONGLONG first{1, 0};
    // TRUE takes the instances below as well, which the Step and Meas lists at the end depend on.
    EXPECT_TRUE(ApplicationElement_RemoveInstance(test, &first, TRUE)) << last_report().parameter;
    EXPECT_TRUE(AoSession_CommitTransaction(session)) << last_report().parameter;
    ApplicationElement_Delete(test);
    EXPECT_EQ(stored_names("Test"), (std::vector<std::string>{"second", "star*"}));
    EXPECT_EQ(stored_names("Step"), (std::vector<std::string>{"s2"}));
    // Nothing is left under this element, and a listing without entries gives an empty vector.
    EXPECT_EQ(stored_names("Meas"), (std::vector<std::string>{}));
}

}  // namespace

}  // namespace instance_commit_test
