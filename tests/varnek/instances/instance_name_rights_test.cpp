// Renaming an instance, its rights and initial rights, shallow copies, the
// refused deep copy and the two upcasts: refused before anything changes,
// committed and found after a reopen of the store, undone by an abort, and
// checked under a user group.
#include "values_fixture.h"

#include <sqlite3.h>

#include <functional>

#include "ivrel_access_keys.h"
#include "ivrel_initial_rights.h"
#include "ivrel_instance_pool.h"
#include "ivrel_stream.h"

namespace instance_name_rights_test {

namespace {

using namespace valuestest;

// The test element with a version attribute of its own.
std::string versioned(std::string text)
{
    // The inserted line goes right after this one, which must occur in the text exactly as
    // written. If it did not, find would give npos and replace would throw std::out_of_range, so a
    // changed model shows up when the fixture is built.
    const std::string note = "  attribute note type string length 10\n";
    text.replace(text.find(note), note.size(), note + "  attribute version type long base version\n");
    return text;
}

// Tests and their instances with access-control lists (group 10 is
// alice's): "first" may be read, "second" may be changed and granted; the
// element grants alice's group `elementRights`.
std::string secured(std::string text, int elementRights)
{
    // Only the element's own list varies with `elementRights`; the list for the name attribute
    // stays at 31. As in versioned(), a model without this exact line makes replace throw.
    const std::string test = "element Test base AoTest id 5 table TEST";
    text.replace(text.find(test), test.size(),
                 test + " security 3\n  acl 10 " + std::to_string(elementRights) + "\n  acl 10 31 attribute name");
    return text;
}

// Takes the model as text, so that derived fixtures can add access-control lists to it before the
// store is set up.
class NamesAndRights : public ValuesStore {
protected:
    explicit NamesAndRights(const std::string &model = versioned(kModel)) : ValuesStore(model.c_str()) {}

    // Writes to the store file directly through SQLite, past any session. The file is opened
    // without SQLITE_OPEN_CREATE, so a wrong path fails here instead of creating an empty
    // database.
    void store_sql(const char *sql)
    {
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(store_.store.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    }

    // Reads through a session of its own, so changes another session has made but not committed
    // should not appear. Sorting makes the result independent of the order in which the store
    // lists its rows.
    std::vector<std::string> stored_names(const char *elementName)
    {
        AoSession *session = open();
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

    static std::string name_of(InstanceElement *instance) { return taken(InstanceElement_GetName(instance)); }

    // Joins the two 32-bit words into one number and frees the copy the call returned. 0 stands
    // for a failed call, which is why the copy test also checks that its new id is not 0.
    static uint64_t id_of(InstanceElement *instance)
    {
        T_LONGLONG *id = InstanceElement_GetId(instance);
        const uint64_t whole = id ? (uint64_t{id->high} << 32) | id->low : 0;
        std::free(id);
        return whole;
    }
};

// The name attribute of tests is unique with length 20: a name any test
// has (in any case, this one's own too) and a long one are refused; a name
// with wildcards is taken literally.  Steps' names are not unique.
TEST_F(NamesAndRights, RenameChecksTheNameLiterally)
{
    AoSession *session = open();
    InstanceElement *first = instance(session, "Test", "first");
    InstanceElement *step = instance(session, "Step", "s1");
    ASSERT_TRUE(first && step);
    ASSERT_TRUE(AoSession_StartTransaction(session));
    struct Case {
        InstanceElement *instance;
        const char *name;
        uint32_t code;  // 0: renamed
    };
    // The cases run in order inside one transaction and build on each other. "sec*" is accepted
    // although as a pattern it would match "second". The refused long name has 21 characters and
    // the accepted one 20, which is exactly the limit. The second "s2" gives the step the name it
    // already has, which is fine where names need not be unique.
    const Case cases[] = {
        {first, "first", AO_DUPLICATE_NAME},
        {first, "star*", AO_DUPLICATE_NAME},
        {first, "abcdefghijklmnopqrstu", AO_INVALID_LENGTH},
        {first, "sec*", 0},
        {first, "abcdefghijklmnopqrst", 0},
        {step, "s2", 0},
        {step, "s2", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = name_of(c.instance);
        // A refused rename must leave both the name and the session's log as they were; otherwise
        // a later commit or abort would handle a change that never took place.
        const int32_t logged = log_count(session);
        ERR_Reset();
        EXPECT_EQ(InstanceElement_SetName(c.instance, c.name) != 0, c.code == 0) << last_report().parameter;
        if (c.code) {
            EXPECT_EQ(ERR_GetLast(), c.code);
            EXPECT_EQ(name_of(c.instance), before);
            EXPECT_EQ(log_count(session), logged);
        } else {
            EXPECT_EQ(name_of(c.instance), c.name);
        }
    }
    ERR_Reset();
    // The report texts are compared character for character, with the trailing newline. The long
    // name has 22 characters here.
    EXPECT_FALSE(InstanceElement_SetName(first, "star*"));
    EXPECT_EQ(last_report().parameter, "star* of element Test\n");
    EXPECT_FALSE(InstanceElement_SetName(first, "abcdefghijklmnopqrstuv"));
    EXPECT_EQ(last_report().parameter,
              "Length of instance name <abcdefghijklmnopqrstuv> fpr element Test is to big for 20\n");
    EXPECT_TRUE(AoSession_AbortTransaction(session));
    // Two renames of this instance had succeeded, to "sec*" and then to the name of 20 characters.
    // The abort goes back past both, in the object the client still holds.
    EXPECT_EQ(name_of(first), "first");
    InstanceElement_Delete(first);
    InstanceElement_Delete(step);
    EXPECT_EQ(stored_names("Test"), (std::vector<std::string>{"first", "second", "star*"}));

    AoSession *again = open();
    InstanceElement *second = instance(again, "Test", "second");
    ASSERT_NE(second, nullptr);
    // Without an active transaction a rename is refused outright; the same call succeeds once one
    // is started.
    EXPECT_FALSE(InstanceElement_SetName(second, "later"));
    EXPECT_EQ(ERR_GetLast(), AO_TRANSACTION_NOT_ACTIVE);
    ASSERT_TRUE(AoSession_StartTransaction(again));
    EXPECT_TRUE(InstanceElement_SetName(second, "renamed")) << last_report().parameter;
    EXPECT_TRUE(AoSession_CommitTransaction(again)) << last_report().parameter;
    InstanceElement_Delete(second);
    EXPECT_EQ(stored_names("Test"), (std::vector<std::string>{"first", "renamed", "star*"}));
}

// A shallow copy gets its own id, the new name and version and the other
// values of the source, instance attributes included; committed it is in
// the store, aborted it is gone.  Its name is checked literally.
TEST_F(NamesAndRights, ShallowCopyCommittedAndAborted)
{
    AoSession *session = open();
    InstanceElement *first = instance(session, "Test", "first");
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(AoSession_StartTransaction(session));
    // The instance attribute is added and committed in a transaction of its own. The copies then
    // start with an empty log, which the checks for 0 entries below rely on, and the source
    // already has the attribute when it is copied.
    NameValueUnit *extra = record("origin", value_of(DT_STRING, "lab"));
    ASSERT_TRUE(InstanceElement_AddInstanceAttribute(first, extra)) << last_report().parameter;
    NameValueUnit_Delete(extra);
    ASSERT_TRUE(AoSession_CommitTransaction(session)) << last_report().parameter;

    ASSERT_TRUE(AoSession_StartTransaction(session));
    struct Refused {
        const char *name;
        const char *version;
        uint32_t code;
    };
    // Besides the name checks known from renaming, the version has to be a number, as the version
    // attribute is of type long: "12" is accepted below and "twelve" is not. A missing name or
    // version is refused as a bad parameter.
    const Refused refused[] = {
        {"second", "1", AO_DUPLICATE_NAME},   {"abcdefghijklmnopqrstu", "1", AO_INVALID_LENGTH},
        {"copy", "twelve", AO_BAD_PARAMETER}, {"copy", nullptr, AO_BAD_PARAMETER},
        {nullptr, "1", AO_BAD_PARAMETER},
    };
    for (const Refused &r : refused) {
        SCOPED_TRACE(std::string(r.name ? r.name : "(none)") + "/" + (r.version ? r.version : "(none)"));
        ERR_Reset();
        EXPECT_EQ(InstanceElement_ShallowCopy(first, r.name, r.version), nullptr);
        EXPECT_EQ(ERR_GetLast(), r.code) << last_report().parameter;
        EXPECT_EQ(log_count(session), 0);
    }
    // As a pattern this name would match "second"; taken literally it is free.
    InstanceElement *copy = InstanceElement_ShallowCopy(first, "sec*", "12");
    ASSERT_NE(copy, nullptr) << last_report().parameter;
    EXPECT_NE(id_of(copy), id_of(first));
    EXPECT_NE(id_of(copy), 0u);
    EXPECT_EQ(name_of(copy), "sec*");
    // The version came in as text and reads back from the attribute as the number 12. The values
    // after it come from the source unchanged.
    EXPECT_EQ(shown(InstanceElement_GetValue(copy, "version")), "12");
    EXPECT_EQ(shown(InstanceElement_GetValue(copy, "count")), "7");
    EXPECT_EQ(shown(InstanceElement_GetValue(copy, "tags")), "1,2,3");
    EXPECT_EQ(shown(InstanceElement_GetValue(copy, "origin")), "lab");
    const uint64_t copied = id_of(copy);
    // The client lets go of the copy before the commit. The commit must store it all the same, so
    // the pending change cannot depend on the client's reference; the id is kept to recognise the
    // instance later.
    InstanceElement_Delete(copy);
    EXPECT_TRUE(AoSession_CommitTransaction(session)) << last_report().parameter;
    InstanceElement_Delete(first);

    AoSession *again = open();
    InstanceElement *found = instance(again, "Test", "sec*");
    ASSERT_NE(found, nullptr);
    // The id given when the copy was made is final: the commit stores the instance under that same
    // id.
    EXPECT_EQ(id_of(found), copied);
    EXPECT_EQ(shown(InstanceElement_GetValue(found, "version")), "12");
    EXPECT_EQ(shown(InstanceElement_GetValue(found, "length")), "1.5 m");
    EXPECT_EQ(shown(InstanceElement_GetValue(found, "origin")), "lab");
    ASSERT_TRUE(AoSession_StartTransaction(again));
    InstanceElement *aborted = InstanceElement_ShallowCopy(found, "gone", "13");
    ASSERT_NE(aborted, nullptr) << last_report().parameter;
    // Again the handle is gone before the transaction ends, this time by an abort.
    InstanceElement_Delete(aborted);
    EXPECT_TRUE(AoSession_AbortTransaction(again)) << last_report().parameter;
    InstanceElement_Delete(found);
    // "sec*" sorts before "second" because '*' has a lower character code than 'o'. "gone" must be
    // missing.
    EXPECT_EQ(stored_names("Test"), (std::vector<std::string>{"first", "sec*", "second", "star*"}));
}

TEST_F(NamesAndRights, DeepCopyIsRefusedAndUpcastsCheckTheBase)
{
    AoSession *session = open();
    InstanceElement *first = instance(session, "Test", "first");
    InstanceElement *measurement = instance(session, "Meas", "m1");
    InstanceElement *submatrix = instance(session, "Sub", "sub1");
    ASSERT_TRUE(first && measurement && submatrix);
    // With a transaction active, the refusal can only come from the method itself and not from a
    // missing transaction.
    ASSERT_TRUE(AoSession_StartTransaction(session));
    ERR_Reset();
    EXPECT_EQ(InstanceElement_DeepCopy(first, "deep", "1"), nullptr);
    EXPECT_EQ(ERR_GetLast(), AO_NOT_IMPLEMENTED);
    EXPECT_EQ(last_report().parameter, "Method deepCopy of Interface InstanceElement");
    EXPECT_EQ(log_count(session), 0);
    EXPECT_TRUE(AoSession_AbortTransaction(session));

    struct Case {
        InstanceElement *instance;
        bool measurement;     // which upcast
        const char *refusal;  // none: the object itself
    };
    // What counts is the base type of the instance's element: each upcast accepts its own type and
    // names both the expected and the actual one when it refuses.
    const Case cases[] = {
        {measurement, true, nullptr},
        {submatrix, false, nullptr},
        {submatrix, true, "Expected AoMeasurement, got AoSubmatrix"},
        {measurement, false, "Expected AoSubmatrix, got AoMeasurement"},
        {first, true, "Expected AoMeasurement, got AoTest"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.refusal ? c.refusal : "upcast");
        ERR_Reset();
        InstanceElement *cast =
            c.measurement ? InstanceElement_UpcastMeasurement(c.instance) : InstanceElement_UpcastSubMatrix(c.instance);
        if (c.refusal) {
            EXPECT_EQ(cast, nullptr);
            EXPECT_EQ(ERR_GetLast(), AO_INVALID_BASETYPE);
            EXPECT_EQ(last_report().parameter, c.refusal);
        } else {
            // A successful upcast gives back the same object with a further reference. It is
            // deleted here, and the original reference is deleted at the end of the test.
            EXPECT_EQ(cast, c.instance);
            InstanceElement_Delete(cast);
        }
    }
    InstanceElement_Delete(first);
    InstanceElement_Delete(measurement);
    InstanceElement_Delete(submatrix);
}

// The store's lists: alice's group may read "first" and do everything with
// "second"; the element grants the group everything.
class SecuredNamesAndRights : public NamesAndRights {
protected:
    explicit SecuredNamesAndRights(int elementRights = 31) : NamesAndRights(secured(versioned(kModel), elementRights))
    {
    }
    // The rows are written before the test body opens its first session. AID 5 is the element
    // Test, and IID 1 and 2 are "first" and "second"; group 10 gets 1 on the one and 31 on the
    // other.
    void SetUp() override
    {
        NamesAndRights::SetUp();
        store_sql(
            "INSERT INTO SVCACLI (AID, IID, USERGROUPID, RIGHTS) VALUES (5, 1, 10, 1), (5, 2, 10, 31), "
            "(5, 3, 10, 31)");
    }

    // The kernel instance the element's pool holds for the object's id.
    static InstElem *pooled(InstanceElement *instance)
    {
        ApplElem *element = IE_GetApplElem(instance->instance);
        InstElem *found = AE_GetInstElemById(element, IE_GetId(instance->instance));
        releaseRef(element);
        if (found)
            releaseRef(found);
        return found;
    }

    // Takes over the sequence and deletes it. A null sequence gives an empty result, just like an
    // empty list, so a test that expects a refusal has to check the pointer itself.
    static std::vector<std::pair<int64_t, int32_t>> grants(ACLSequence *sequence)
    {
        std::vector<std::pair<int64_t, int32_t>> out;
        for (int32_t i = 0; sequence && i < sequence->count; ++i)
            out.emplace_back(sequence->entries[i].groupId, sequence->entries[i].rights);
        ACLSequenceDelete(sequence);
        return out;
    }
};

TEST_F(SecuredNamesAndRights, RightsNeedGrantAndReadingThemNeedsRead)
{
    using Grants = std::vector<std::pair<int64_t, int32_t>>;
    AoSession *session = open();
    InstanceElement *first = instance(session, "Test", "first");
    InstanceElement *second = instance(session, "Test", "second");
    InstanceElement *staff = instance(session, "Group", "staff");
    ASSERT_TRUE(first && second && staff);
    EXPECT_EQ(grants(InstanceElement_GetRights(first)), (Grants{{10, 1}}));
    ASSERT_TRUE(AoSession_StartTransaction(session));
    ERR_Reset();
    EXPECT_FALSE(InstanceElement_SetRights(first, staff, 3, 0));
    EXPECT_EQ(ERR_GetLast(), AO_ACCESS_DENIED);
    EXPECT_FALSE(InstanceElement_SetInitialRights(first, staff, 3, 0, 0));
    EXPECT_EQ(ERR_GetLast(), AO_ACCESS_DENIED);
    // The last argument says how the bits are applied: 2, used further down, takes them away,
    // while 3 is not accepted.
    EXPECT_FALSE(InstanceElement_SetRights(second, staff, 3, 3));
    EXPECT_EQ(ERR_GetLast(), AO_WRONG_ARGUMENTS);
    EXPECT_FALSE(InstanceElement_SetRights(second, nullptr, 3, 0));
    EXPECT_EQ(ERR_GetLast(), AO_BAD_PARAMETER);
    EXPECT_EQ(log_count(session), 0);

    // Taking READ away: the list can no longer be read.
    EXPECT_TRUE(InstanceElement_SetRights(second, staff, 1, 2)) << last_report().parameter;
    ERR_Reset();
    EXPECT_EQ(InstanceElement_GetRights(second), nullptr);
    EXPECT_EQ(ERR_GetLast(), AO_ACCESS_DENIED);
    // Still allowed although the list can no longer be read, since changing rights needs the grant
    // and not READ.
    EXPECT_TRUE(InstanceElement_SetInitialRights(second, staff, 2, 0, 0)) << last_report().parameter;
    EXPECT_TRUE(AoSession_AbortTransaction(session)) << last_report().parameter;
    // The abort restores the full 31, bit 1 included, so the list can be read again. The initial
    // right goes as well; null and an empty sequence both count as none.
    EXPECT_EQ(grants(InstanceElement_GetRights(second)), (Grants{{10, 31}}));
    const InitialRightSequence *none = InstanceElement_GetInitialRights(second);
    EXPECT_TRUE(!none || none->count == 0);

    ASSERT_TRUE(AoSession_StartTransaction(session));
    // Bit 8 is taken out of 31, which leaves the 23 that the new session reads below.
    EXPECT_TRUE(InstanceElement_SetRights(second, staff, 8, 2)) << last_report().parameter;
    EXPECT_TRUE(InstanceElement_SetInitialRights(second, staff, 5, 0, 0)) << last_report().parameter;
    // The saved copies never stay in the element's pool.
    EXPECT_EQ(pooled(second), second->instance);
    EXPECT_TRUE(AoSession_CommitTransaction(session)) << last_report().parameter;
    EXPECT_EQ(pooled(second), second->instance);
    InstanceElement_Delete(first);
    InstanceElement_Delete(second);
    InstanceElement_Delete(staff);

    AoSession *again = open();
    InstanceElement *reread = instance(again, "Test", "second");
    ASSERT_NE(reread, nullptr);
    EXPECT_EQ(grants(InstanceElement_GetRights(reread)), (Grants{{10, 23}}));
    // Unlike the result of InstanceElement_GetRights, this sequence is not deleted by the caller,
    // so it is read before the instance is released.
    const InitialRightSequence *initial = InstanceElement_GetInitialRights(reread);
    ASSERT_NE(initial, nullptr);
    ASSERT_EQ(initial->count, 1);
    EXPECT_EQ(initial->entries[0].groupIdLow, 10u);
    EXPECT_EQ(initial->entries[0].rights, 5u);
    InstanceElement_Delete(reread);
}

// A copy makes an instance: under a user group the element must grant
// INSERT as well as UPDATE.
class CopyWithoutInsert : public SecuredNamesAndRights {
protected:
    // 3 is READ and UPDATE without INSERT. The instance "second" keeps its own 31 from the store,
    // so a refusal can only come from the element's list.
    CopyWithoutInsert() : SecuredNamesAndRights(3) {}
};

TEST_F(CopyWithoutInsert, ShallowCopyNeedsInsertOnTheElement)
{
    AoSession *session = open();
    InstanceElement *second = instance(session, "Test", "second");
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(AoSession_StartTransaction(session));
    ERR_Reset();
    EXPECT_EQ(InstanceElement_ShallowCopy(second, "copy", "1"), nullptr);
    EXPECT_EQ(ERR_GetLast(), AO_ACCESS_DENIED);
    EXPECT_EQ(log_count(session), 0);
    // Under the same rights a rename goes through, which shows that UPDATE is granted and that the
    // copy failed for want of INSERT alone.
    EXPECT_TRUE(InstanceElement_SetName(second, "renamed")) << last_report().parameter;
    EXPECT_TRUE(AoSession_AbortTransaction(session));
    InstanceElement_Delete(second);
}

}  // namespace

}  // namespace instance_name_rights_test
