// Transactions, close and context of sessions opened as a client opens them:
// a store made by odsqlite-init with users and groups, an INI catalog naming
// it, AoService_Create, AoService_NewFactory and AoFactory_NewSession.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "internal/session.h"
#include "ivrel_access_control.h"
#include "ivrel_appl_elem.h"
#include "ivrel_collection.h"
#include "ivrel_environment.h"
#include "ivrel_env_lookup.h"
#include "ivrel_inst_attr.h"
#include "ivrel_inst_elem.h"
#include "ivrel_instance_loading.h"
#include "ivrel_instance_pool.h"
#include "ivrel_trace.h"
#include "session_fixture.h"
#include "support/test_support.h"
#include "varnek_appl_elem_access.h"
#include "varnek_base_attribute.h"
#include "varnek_base_element.h"
#include "varnek_base_relation.h"
#include "varnek_base_structure.h"
#include "varnek_application_element.h"
#include "varnek_application_structure.h"
#include "varnek_instance_element.h"
#include "varnek_instance_element_iterator.h"
#include "varnek_name_iterator.h"
#include "varnek_service.h"
#include "varnek_session_context.h"
#include "varnek_transaction.h"
#include "varnek_ts_union.h"

namespace transaction_store_test {

namespace {

using sessiontest::file_bytes;
using sessiontest::last_report;

// Owns the chain that a client builds: a store, then a service, a factory and sessions. Tests call
// open() to build it, and TearDown takes it apart in the opposite order. A test that deletes a
// piece itself must also take it out of the fixture, or TearDown would delete it a second time.
class StoreSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        ERR_Reset();
        // Built before the two env_set calls below, so that it sees the values from outside the
        // test and not the paths in the store's folder.
        saved_ = std::make_unique<ivtest::SavedEnv>(
            std::initializer_list<const char *>{"IVREL_REGISTRY_USER", "IVREL_REGISTRY_MACHINE"});
        plat::env_set("IVREL_REGISTRY_USER", (store_.dir / "user-registry").c_str());
        plat::env_set("IVREL_REGISTRY_MACHINE", (store_.dir / "machine-registry").c_str());
    }
    void TearDown() override
    {
        // Sessions go before the factory that made them, and the factory before its service. The
        // result of the close is ignored on purpose: a test may have closed its session already,
        // and then this close is refused but the delete still has to run.
        for (AoSession *s : sessions_) {
            AoSession_Close(s);
            AoSession_Delete(s);
        }
        // Null when the test never called open(), when a step in open() failed, or when the test
        // deleted the object itself.
        if (factory_)
            AoFactory_Delete(factory_);
        if (service_)
            AoService_Delete(service_);
        SysDestroyEnv();
    }

    // A session of alice over a catalog with the service's extra lines.
    AoSession *open(const std::string &lines = "")
    {
        // Each step runs only if the one before it gave an object, so a failure ends in a null
        // return instead of a call on null. The checks are EXPECT because ASSERT cannot be used in
        // a function that returns a value; callers must therefore test the result themselves. A
        // second open() in one test overwrites service_ and factory_, so the earlier ones have to
        // be deleted first.
        const std::string options = "INIFILE=" + store_.catalog(lines).string();
        service_ = AoService_Create(options.c_str());
        EXPECT_NE(service_, nullptr);
        factory_ = service_ ? AoService_NewFactory(service_, "Store", nullptr) : nullptr;
        EXPECT_NE(factory_, nullptr);
        AoSession *session = factory_ ? AoFactory_NewSession(factory_, "USER=alice,PASSWORD=wonderland") : nullptr;
        EXPECT_NE(session, nullptr) << last_report().parameter;
        // TearDown closes and deletes whatever is in the list without looking for null, so a
        // failed session must not get in.
        if (session)
            sessions_.push_back(session);
        return session;
    }

    // The tests release the element they get from here with releaseRef.
    static ApplElem *element(AoSession *session, const char *name) { return ENV_GetApplElemByName(session->env, name); }

    static bool pooled(ApplElem *element, InstElem *instance)
    {
        // The pool is fetched for this one question and released again. An element without a pool
        // counts as not holding the instance, which matters when the question is put after the
        // session was closed.
        Collection *pool = AE_GetPool(element);
        const bool in = pool && COL_ObjectIn(pool, instance);
        releaseRef(pool);
        return in;
    }

    // Puts n in the first word and zero in the second, so id(1) is {1, 0}. The cast keeps the low
    // 32 bits: 4294967297 would also give {1, 0}, so this serves small ids.
    static T_LONGLONG id(int64_t n) { return T_LONGLONG{static_cast<uint32_t>(n), 0}; }

    // Declared first and so destroyed last: the saved environment is let go while the store
    // fixture still exists.
    sessiontest::StoreFixture store_;
    std::unique_ptr<ivtest::SavedEnv> saved_;
    AoService *service_ = nullptr;
    AoFactory *factory_ = nullptr;
    // Sessions that TearDown still has to close and delete. A test that deletes one itself removes
    // it from here first.
    std::vector<AoSession *> sessions_;
};

TEST_F(StoreSession, StartTwiceAndAbortWithoutTransaction)
{
    AoSession *session = open();
    ASSERT_NE(session, nullptr);
    // Cleared before each call that should fail, so that the code read afterwards comes from that
    // call and not from an earlier one.
    ERR_Reset();
    EXPECT_FALSE(AoSession_AbortTransaction(session));
    EXPECT_EQ(ERR_GetLast(), AO_TRANSACTION_NOT_ACTIVE);
    ASSERT_TRUE(AoSession_StartTransaction(session));
    ERR_Reset();
    // The refused second start must leave the first transaction running, which the check and the
    // abort after it prove.
    EXPECT_FALSE(AoSession_StartTransaction(session));
    EXPECT_EQ(ERR_GetLast(), AO_TRANSACTION_ALREADY_ACTIVE);
    EXPECT_TRUE(AoSession_CheckTransaction(session));
    EXPECT_TRUE(AoSession_AbortTransaction(session)) << "an empty log";
    ERR_Reset();
    EXPECT_FALSE(AoSession_CheckTransaction(session));
    EXPECT_EQ(ERR_GetLast(), AO_TRANSACTION_NOT_ACTIVE);
}

// A new instance with a value set leaves the pool; a removed stored one
// comes back stored; a renamed attribute gets its old name back; an
// element's changed rights are undone.  The store is not touched.
TEST_F(StoreSession, AbortUndoesInstanceAndRightsChanges)
{
    AoSession *session = open("OPENMODE = w\n");
    ASSERT_NE(session, nullptr);
    // Taken before any change and compared byte by byte after the abort, so even a write that was
    // later reversed in the file could show up.
    const std::string before = file_bytes(store_.store);
    ApplElem *test = element(session, "Test");
    ASSERT_NE(test, nullptr);
    // This reference is held to the end of the test, so the instance can still be asked about
    // after it was removed from the element.
    InstElem *first = AE_GetInstElemById(test, id(1));
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(AoSession_StartTransaction(session));

    InstElem *created = AE_NewInstElem(test, "created");
    ASSERT_NE(created, nullptr);
    // The log takes the state after the change and then the state before it. A creation has no
    // earlier state, the removal below has no later one, and a modification passes the live object
    // with a copy of how it was.
    ASSERT_TRUE(AoSession_LogTransaction(session, created, nullptr, TRANSACTION_CREATED));
    InstAttr *name = IE_GetInstAttrByName(created, "name", 0);
    ASSERT_NE(name, nullptr);
    // The copy has to be made before the value is set; made afterwards it would hold the new value
    // and the abort would have nothing to go back to.
    InstAttr *saved = IA_Copy(name);
    ASSERT_TRUE(IA_SetValue(name, "renamed value"));
    ASSERT_TRUE(AoSession_LogTransaction(session, name, saved, TRANSACTION_MODIFIED));
    // Both references are dropped well before the abort, so the undo has to work with what the log
    // itself keeps.
    releaseRef(saved);
    releaseRef(name);

    IE_LoadAllAttrs(first);
    InstAttr *attribute = IE_GetInstAttrByName(first, "name", 0);
    ASSERT_NE(attribute, nullptr);
    InstAttr *copy = IA_Copy(attribute);
    // From here on the instance answers to "label" and not to "name"; after the abort the two
    // lookups must give the reverse.
    ASSERT_TRUE(IA_SetName(attribute, "label"));
    ASSERT_TRUE(AoSession_LogTransaction(session, attribute, copy, TRANSACTION_MODIFIED));
    releaseRef(copy);
    releaseRef(attribute);
    // The same instance is renamed and then removed, so the abort has to undo two entries for it:
    // put it back and restore the attribute's name.
    ASSERT_TRUE(AE_RemoveInstElem(test, first));
    ASSERT_TRUE(AoSession_LogTransaction(session, nullptr, first, TRANSACTION_REMOVED));

    AccessControlList *acl = AE_GetAccessControlList(test);
    ASSERT_NE(acl, nullptr);
    // Number of entries before the change, the figure the list must return to after the abort.
    const int32_t keys = ACL_GetCount(acl);
    // Copied before the rights are updated, for the same reason as the attribute copies above.
    ApplElem *elementCopy = AE_Copy(test);
    ASSERT_TRUE(ACL_UpdateAccessRight(acl, 11, 0, 31, 0));
    // Makes sure the update really changed the count. Without this, comparing the count with keys
    // after the abort would pass even if nothing had been undone.
    ASSERT_NE(ACL_GetCount(acl), keys);
    ASSERT_TRUE(AoSession_LogTransaction(session, test, elementCopy, TRANSACTION_ACL));
    releaseRef(elementCopy);
    releaseRef(acl);

    // Undoes five entries in one go: a creation, two modifications, a removal and a change of
    // rights.
    EXPECT_TRUE(AoSession_AbortTransaction(session));
    // The test's own reference keeps created valid here, although the abort has taken it out of
    // the pool.
    EXPECT_FALSE(pooled(test, created));
    EXPECT_TRUE(pooled(test, first));
    EXPECT_TRUE(IE_IsStored(first));
    InstAttr *label = IE_GetInstAttrByName(first, "label", 0);
    InstAttr *old = IE_GetInstAttrByName(first, "name", 0);
    EXPECT_EQ(label, nullptr);
    EXPECT_NE(old, nullptr);
    releaseRef(old);
    releaseRef(label);
    AccessControlList *now = AE_GetAccessControlList(test);
    EXPECT_EQ(ACL_GetCount(now), keys) << "the rights change is undone";
    releaseRef(now);
    EXPECT_EQ(file_bytes(store_.store), before);
    releaseRef(created);
    releaseRef(first);
    releaseRef(test);
}

// Closing with an open transaction: "no" in any case aborts it; any other
// value commits it, which the store refuses here (an id it holds): the
// close fails and the transaction is undone, nothing written.  The close fails when any
// of its steps failed.
TEST_F(StoreSession, CloseEndsTheOpenTransaction)
{
    // Each line is added to the catalog after the open mode, and closed is the result expected
    // from AoSession_Close. Aborting lets the close succeed, while trying to commit makes it fail,
    // so the result shows which way was taken. The empty line covers the setting being absent,
    // which also commits.
    const struct {
        const char *line;
        bool closed;
    } cases[] = {
        {"SESSION_CLOSE_COMMIT = no\n", true},
        {"SESSION_CLOSE_COMMIT = NO\n", true},
        {"SESSION_CLOSE_COMMIT = false\n", false},
        {"", false},
        // A later step that works does not hide the failed one.
        {"CLEAR_LOCALCOLUMN_MEMORY = yes\n", false},
        {"SESSION_CLOSE_COMMIT = No\nCLEAR_LOCALCOLUMN_MEMORY = yes\n", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        // Every round gets its own service, factory and session, since the setting under test is
        // read from the catalog.
        AoSession *session = open(std::string("OPENMODE = w\n") + c.line);
        ASSERT_NE(session, nullptr);
        const std::string before = file_bytes(store_.store);
        ApplElem *test = element(session, "Test");
        ASSERT_TRUE(AoSession_StartTransaction(session));
        // A new instance under the id of a stored one: the store refuses
        // its commit.
        InstElem *created = AE_NewInstElem(test, "created");
        // Giving the instance a taken id works in memory, and so does logging it; the clash comes
        // to light when the close tries to commit.
        ASSERT_TRUE(created && IE_SetId(created, id(1)));
        ASSERT_TRUE(AoSession_LogTransaction(session, created, nullptr, TRANSACTION_CREATED));
        // Clears earlier errors so that the report read below belongs to the close.
        ERR_Reset();
        EXPECT_EQ(AoSession_Close(session) != 0, c.closed);
        if (!c.closed) {
            EXPECT_NE(last_report().parameter.find("UNIQUE constraint failed"), std::string::npos)
                << last_report().parameter;
        }
        // The session object can still be read after the close because it is deleted further down.
        // Its log, environment and structure must be gone in every case, also when the close
        // reported failure.
        EXPECT_EQ(session->log, nullptr);
        EXPECT_EQ(session->env, nullptr);
        EXPECT_EQ(session->structure, nullptr);
        // Works on the references this test holds to the element and the instance, as the
        // session's environment no longer exists.
        EXPECT_FALSE(pooled(test, created));
        EXPECT_EQ(file_bytes(store_.store), before);
        releaseRef(created);
        releaseRef(test);
        // Taken off the list before the delete so that TearDown does not close and delete it
        // again. If an ASSERT ends the round earlier, the session is still listed and TearDown
        // cleans it up.
        sessions_.pop_back();
        AoSession_Delete(session);
        AoFactory_Delete(factory_);
        // Set to null so that TearDown skips it after the last round; the next open() puts a new
        // factory here.
        factory_ = nullptr;
        AoService_Delete(service_);
        service_ = nullptr;
    }
}

// After the close every call on the session and on what it handed out is
// refused naming the session, also once the structure is gone: the base
// structure and its objects, the iterators, and the calls that open no frame
// of their own; the releases stay.
TEST_F(StoreSession, AClosedSessionRefusesEveryCall)
{
    AoSession *session = open();
    ASSERT_NE(session, nullptr);
    // Everything the refused calls need is fetched while the session is open, because none of it
    // could be obtained after the close.
    ApplicationStructure *structure = AoSession_GetApplicationStructure(session);
    ASSERT_NE(structure, nullptr);
    ApplElemAccess *access = AoSession_GetApplElemAccess(session);
    ASSERT_NE(access, nullptr);
    ApplicationElement *test = ApplicationStructure_GetElementByName(structure, "Test");
    ASSERT_NE(test, nullptr);
    InstanceElement *first = ApplicationElement_GetInstanceByName(test, "first");
    ASSERT_NE(first, nullptr) << last_report().parameter;
    BaseStructure *base = AoSession_GetBaseStructure(session);
    ASSERT_NE(base, nullptr);
    BaseElement *baseTest = BaseStructure_GetElementByType(base, "AoTest");
    ASSERT_NE(baseTest, nullptr);
    ObjectList *baseAttributes = BaseElement_GetAttributes(baseTest, "name");
    ObjectList *baseRelations = BaseElement_GetAllRelations(baseTest);
    // The first entry of both lists is used just below, so neither may be empty.
    ASSERT_TRUE(ObjectListGetCount(baseAttributes) > 0 && ObjectListGetCount(baseRelations) > 0);
    // Points into the list and is not released on its own. Both lists therefore have to stay until
    // the calls on their entries are done.
    auto *baseAttribute = static_cast<BaseAttribute *>(baseAttributes->objects[0]);
    auto *baseRelation = static_cast<BaseRelation *>(baseRelations->objects[0]);
    NameIterator *names = AoSession_ListContext(session, "*");
    NameValueIterator *values = AoSession_GetContext(session, "*");
    InstanceElementIterator *instances = ApplicationElement_GetInstances(test, "*");
    ASSERT_TRUE(names && values && instances);
    // Built before the close, since AoSession_GetSessionId gives 0 afterwards. A session with id 7
    // would have to report "Session 7 is closed".
    const std::string closed = "Session " + std::to_string(AoSession_GetSessionId(session)) + " is closed";
    ASSERT_TRUE(AoSession_Close(session));
    // The call under test is evaluated as an argument, so it has run by the time the report is
    // read. The reset at the end keeps one call's report from being taken for the next one's.
    const auto refused = [&](const char *what, bool failed) {
        SCOPED_TRACE(what);
        EXPECT_TRUE(failed);
        EXPECT_EQ(last_report().code, AO_SESSION_NOT_ACTIVE);
        EXPECT_EQ(last_report().parameter, closed);
        ERR_Reset();
    };
    // The element id points at these two numbers, and the GetRelInst entry below uses them when it
    // runs, so they must live as long as the table.
    T_LONGLONG aid{3, 0}, iid{10, 0};
    ElemId staff{&aid, &iid};
    // The calls are wrapped in functions so that each runs in the loop, directly before its report
    // is checked, and not while the table is built. Each returns true when the call gave its
    // failure value: false, null or 0.
    const struct {
        const char *what;
        std::function<bool()> failed;
    } calls[] = {
        {"StartTransaction", [&] { return !AoSession_StartTransaction(session); }},
        {"GetApplicationStructure", [&] { return AoSession_GetApplicationStructure(session) == nullptr; }},
        {"GetApplElemAccess", [&] { return AoSession_GetApplElemAccess(session) == nullptr; }},
        {"GetBaseStructure", [&] { return AoSession_GetBaseStructure(session) == nullptr; }},
        {"a second Close", [&] { return !AoSession_Close(session); }},
        {"GetRelInst", [&] { return ApplElemAccess_GetRelInst(access, &staff, "users") == nullptr; }},
        {"GetElementByName", [&] { return ApplicationStructure_GetElementByName(structure, "Test") == nullptr; }},
        {"GetInstanceByName", [&] { return ApplicationElement_GetInstanceByName(test, "first") == nullptr; }},
        {"InstanceElement_GetName", [&] { return InstanceElement_GetName(first) == nullptr; }},
        {"BaseStructure_GetVersion", [&] { return BaseStructure_GetVersion(base) == nullptr; }},
        {"BaseElement_GetType", [&] { return BaseElement_GetType(baseTest) == nullptr; }},
        {"BaseAttribute_GetName", [&] { return BaseAttribute_GetName(baseAttribute) == nullptr; }},
        {"BaseRelation_GetRelationName", [&] { return BaseRelation_GetRelationName(baseRelation) == nullptr; }},
        {"NameIterator_NextOne", [&] { return NameIterator_NextOne(names) == nullptr; }},
        {"NameValueIterator_GetCount", [&] { return NameValueIterator_GetCount(values) == 0; }},
        {"InstanceElementIterator_NextOne", [&] { return InstanceElementIterator_NextOne(instances) == nullptr; }},
        {"GetSessionId", [&] { return AoSession_GetSessionId(session) == 0; }},
        {"CheckTransaction", [&] { return !AoSession_CheckTransaction(session); }},
        {"LogTransaction", [&] { return !AoSession_LogTransaction(session, first, nullptr, TRANSACTION_CREATED); }},
        {"InstanceElement_GetAoInstElem", [&] { return InstanceElement_GetAoInstElem(first) == nullptr; }},
        {"ApplicationElement_GetAoApplElem", [&] { return ApplicationElement_GetAoApplElem(test) == nullptr; }},
    };
    // The return value alone would prove little: CheckTransaction also fails on an open session
    // without a transaction, and an iterator at its end gives null as well. The code and the text
    // checked in refused() tell these apart.
    for (const auto &call : calls)
        refused(call.what, call.failed());
    // The structure released: its element and instance keep the session's id.
    EXPECT_TRUE(ApplicationStructure_Delete(structure));
    refused("the element after its structure", ApplicationElement_GetName(test) == nullptr);
    refused("the instance after its structure", InstanceElement_GetName(first) == nullptr);
    // Unlike the calls above, releasing must still succeed on a closed session, or a client could
    // not give back what it holds.
    EXPECT_TRUE(NameIterator_Delete(names));
    EXPECT_TRUE(NameValueIterator_Delete(values));
    EXPECT_TRUE(InstanceElementIterator_Delete(instances));
    ObjectListDelete(baseRelations);
    ObjectListDelete(baseAttributes);
    EXPECT_TRUE(BaseElement_Delete(baseTest));
    EXPECT_TRUE(BaseStructure_Delete(base));
    EXPECT_TRUE(InstanceElement_Delete(first));
    EXPECT_TRUE(ApplicationElement_Delete(test));
    EXPECT_TRUE(ApplElemAccess_Delete(access));
}

// The context of a session over the store: what a client may read, set and
// remove.
TEST_F(StoreSession, ContextOfTheService)
{
    AoSession *session = open("FILTER_VARIABLES = DATABASE\nCOLOR = blue\n");
    ASSERT_NE(session, nullptr);
    const auto value_of = [&](const char *name) -> std::string {
        NameValue *nv = AoSession_GetContextByName(session, name);
        if (!nv)
            return "<none>";
        const char *text = nv->value && nv->value->u ? TS_Union_GetString(nv->value->u) : nullptr;
        const std::string result = text ? text : "<no text>";
        NameValue_Delete(nv);
        return result;
    };
    // Collects the names matching a pattern until the iterator returns null. Without an iterator
    // the list stays empty.
    const auto listed = [&](const char *pattern) {
        std::vector<std::string> names;
        NameIterator *it = AoSession_ListContext(session, pattern);
        while (char *name = it ? NameIterator_NextOne(it) : nullptr)
            names.push_back(sessiontest::taken(name));
        NameIterator_Delete(it);
        return names;
    };
    EXPECT_EQ(value_of("driver"), "odsqlite");
    EXPECT_EQ(value_of("COLOR"), "blue");
    const std::vector<std::string> all = listed("*");
    // Both names must stay out of sight on all three ways to the context: by name, in the full
    // list and through a pattern. DATABASE is named in FILTER_VARIABLES; PASSWORD is not, yet it
    // is hidden too.
    for (const char *hidden : {"DATABASE", "PASSWORD"}) {
        SCOPED_TRACE(hidden);
        EXPECT_EQ(value_of(hidden), "<none>");
        EXPECT_EQ(std::count(all.begin(), all.end(), hidden), 0);
        NameValueIterator *it = AoSession_GetContext(session, hidden);
        EXPECT_EQ(NameValueIterator_GetCount(it), 0);
        NameValueIterator_Delete(it);
    }

    // The code is compared only for rows expected to fail, so the 0 in the first row is not looked
    // at. The open mode is written in lower case to show that another spelling does not get past
    // the refusal.
    const struct {
        const char *what;
        const char *name;
        const char *value;
        bool done;
        uint32_t code;
    } cases[] = {
        {"a new variable", "SHAPE", "round", true, 0},
        {"security stays on", "IGNORE_SECURITY", "yes", false, AO_ACCESS_DENIED},
        {"the store stays", "DATABASE", "/tmp/other.sqlite", false, AO_ACCESS_DENIED},
        {"the open mode stays", "openmode", "w", false, AO_ACCESS_DENIED},
        {"the filter stays", "FILTER_VARIABLES", "", false, AO_ACCESS_DENIED},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ERR_Reset();
        EXPECT_EQ(AoSession_SetContextString(session, c.name, c.value) != 0, c.done);
        if (!c.done) {
            EXPECT_EQ(ERR_GetLast(), c.code);
        }
    }
    // Confirms the results through reading: the accepted variable is there, and the refused
    // IGNORE_SECURITY left nothing behind.
    EXPECT_EQ(value_of("SHAPE"), "round");
    EXPECT_EQ(value_of("IGNORE_SECURITY"), "<none>");
    ERR_Reset();
    // Names of ordinary variables are matched by case here: "shape" is not found, while "SHAPE" is
    // removed.
    EXPECT_FALSE(AoSession_RemoveContext(session, "shape"));
    EXPECT_EQ(ERR_GetLast(), AO_NOT_FOUND);
    EXPECT_TRUE(AoSession_RemoveContext(session, "SHAPE"));
    ERR_Reset();
    // Were the filter removable, DATABASE would become readable; the read below checks that it is
    // still hidden.
    EXPECT_FALSE(AoSession_RemoveContext(session, "FILTER_VARIABLES"));
    EXPECT_EQ(ERR_GetLast(), AO_ACCESS_DENIED);
    EXPECT_EQ(value_of("DATABASE"), "<none>") << "still hidden";

    // The trace may move to a file of the catalog's folder only.
    const std::string inside = (store_.dir / "client-trace.txt").string();
    EXPECT_FALSE(AoSession_SetContextString(session, "ODS_LOGFILE", "/tmp/varnek-elsewhere-trace.txt"));
    // A refusal is not enough: the file must not have been created along the way either.
    EXPECT_FALSE(std::filesystem::exists("/tmp/varnek-elsewhere-trace.txt"));
    EXPECT_TRUE(AoSession_SetContextString(session, "ODS_LOGFILE", inside.c_str()));
    {
        // The raised level lasts for this block, just long enough for one traced call. The value
        // it returns is not needed.
        ivtest::DebugLevel level(4);
        value_of("COLOR");
    }
    // Closed before reading, so that the file holds all that was traced.
    IVREL_Debug_Close();
    const std::string trace = ivtest::read_file(inside);
    // Shows that the call really was traced. With an empty trace the two checks below for the
    // value and the password would pass without proving anything.
    EXPECT_NE(trace.find("AoSession_GetContextByName"), std::string::npos);
    EXPECT_EQ(trace.find("blue"), std::string::npos) << "no value in the trace";
    EXPECT_EQ(trace.find("wonderland"), std::string::npos);
}

}  // namespace

}  // namespace transaction_store_test
