// Commits as a program writes them: instances put through the environment
// with the commit bit (0x200) and closed by the environment instance's mark
// (0x100), on a store made by odsqlite-init and seeded with SQL.  A put of
// a commit that fails leaves nothing of the commit in the store and nothing
// of it marked stored; two writers of one store never both keep one id.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "driver_model_test.h"
#include "driver_test_support.h"
#include "ivrel_env_instances.h"
#include "ivrel_inst_elem.h"
#include "ivrel_instance_pool.h"
#include "support/test_support.h"

namespace driver_commit_test {

namespace {

using namespace sqdrvtest;

constexpr int32_t kInsertInCommit = 0x202;
constexpr int32_t kUpdateInCommit = 0x208;
constexpr int32_t kMark = 0x100;

int64_t id_of(InstElem *instance)
{
    const T_LONGLONG id = IE_GetId(instance);
    return static_cast<int64_t>((static_cast<uint64_t>(id.high) << 32) | id.low);
}

std::string reported()
{
    const Report r = last_report();
    return std::to_string(r.code) + " " + r.parameter;
}

// A store made by odsqlite-init from the test model, holding the
// environment's instance and the test "taken" (id 5), opened for writing
// through catalogs of its own (one per writer).
class SqliteCommits : public testing::Test {
protected:
    void SetUp() override
    {
        std::ofstream(dir / "model.txt") << kTestModel;
        ASSERT_EQ(run_init(dir / "model.txt", store), 0);
        store_sql(store,
                  "INSERT INTO ENVIRONMENT (ID, name) VALUES (1, 'env');"
                  "INSERT INTO TEST (ID, name) VALUES (5, 'taken');");
    }

    std::unique_ptr<Session> writer()
    {
        const fs::path catalog = dir / ("catalog" + std::to_string(catalogs++) + ".ini");
        write_catalog(catalog, {{"Store", store.string(), ""}});
        auto session = std::make_unique<Session>(catalog, "Store");
        EXPECT_TRUE(session->connect_and_open("w")) << reported();
        return session;
    }

    static bool put(Session &session, InstElem *instance, int32_t mode)
    {
        return ENV_PutInstElem(session.environment(), instance, mode) != 0;
    }
    static bool mark(Session &session)
    {
        Held<InstElem> env{ENV_GetInstElem(session.environment())};
        EXPECT_TRUE(env);
        return ENV_PutInstElem(session.environment(), env.get(), kMark) != 0;
    }
    // A new test holding an id that the store has already.
    static Held<InstElem> duplicate(ApplElem *test)
    {
        Held<InstElem> copy{AE_CreateInstElem(test)};
        IE_SetId(copy.get(), T_LONGLONG{5, 0});
        IE_SetName(copy.get(), "duplicate");
        IE_SetNew(copy.get(), TRUE);
        return copy;
    }

    std::vector<std::string> tests() { return store_rows(store, "SELECT ID, name FROM TEST ORDER BY ID"); }

    TempDir dir;
    fs::path store = dir / "store.sqlite";
    int catalogs = 0;
};

// Put A, put an instance the store refuses (its id is taken), put C, mark:
// the commit is rolled back whole, C and the mark are refused, and neither
// A nor C is marked stored.  The same puts without the failing one, in the
// next commit, are kept; a new session finds exactly those.
TEST_F(SqliteCommits, AFailedPutRollsTheWholeCommitBackAndMarksNothingOfIt)
{
    {
        auto session = writer();
        ApplElem *test = session->element("Test");
        Held<InstElem> a{AE_NewInstElem(test, "a")};
        Held<InstElem> c{AE_NewInstElem(test, "c")};
        ASSERT_TRUE(a && c);
        Held<InstElem> b = duplicate(test);

        ASSERT_TRUE(put(*session, a.get(), kInsertInCommit)) << reported();
        EXPECT_TRUE(IE_IsStored(a.get()));
        EXPECT_FALSE(put(*session, b.get(), kInsertInCommit));
        EXPECT_TRUE(IE_IsNew(a.get())) << "A was rolled back with its commit";
        EXPECT_FALSE(put(*session, c.get(), kInsertInCommit)) << "a later put of the failed commit";
        EXPECT_EQ(last_report().code, AO_TRANSACTION_NOT_ACTIVE) << reported();
        EXPECT_TRUE(IE_IsNew(c.get()));
        EXPECT_FALSE(mark(*session)) << "the failed commit's mark cannot answer true";
        EXPECT_EQ(tests(), (std::vector<std::string>{"5|taken"}));
        EXPECT_TRUE(IE_IsNew(a.get()));
        EXPECT_TRUE(IE_IsNew(c.get()));

        // The mark ended the failed commit: the next one is whole.
        ASSERT_TRUE(put(*session, a.get(), kInsertInCommit)) << reported();
        ASSERT_TRUE(put(*session, c.get(), kInsertInCommit)) << reported();
        ASSERT_TRUE(mark(*session)) << reported();
        EXPECT_TRUE(IE_IsStored(a.get()));
        EXPECT_TRUE(IE_IsStored(c.get()));
    }
    EXPECT_EQ(tests(), (std::vector<std::string>{"5|taken", "6|a", "7|c"}));
}

// A put without the commit bit while a commit runs is written in the
// commit's transaction: when the commit fails, it is rolled back with it
// and its mark taken back.  After the failure such a put runs on its own
// and is kept as it answers.
TEST_F(SqliteCommits, APlainPutDuringACommitIsKeptOrRolledBackWithItsMark)
{
    {
        auto session = writer();
        ApplElem *test = session->element("Test");
        Held<InstElem> a{AE_NewInstElem(test, "a")};
        Held<InstElem> x{AE_NewInstElem(test, "x")};
        Held<InstElem> y{AE_NewInstElem(test, "y")};
        ASSERT_TRUE(a && x && y);
        ASSERT_EQ(id_of(y.get()), 8);
        Held<InstElem> b = duplicate(test);

        ASSERT_TRUE(put(*session, a.get(), kInsertInCommit)) << reported();
        ASSERT_TRUE(put(*session, x.get(), 0x2)) << reported();
        EXPECT_TRUE(IE_IsStored(x.get()));
        EXPECT_FALSE(put(*session, b.get(), kInsertInCommit));
        EXPECT_TRUE(IE_IsNew(x.get())) << "x was rolled back with the commit";
        EXPECT_TRUE(IE_IsNew(a.get()));

        ASSERT_TRUE(put(*session, y.get(), 0x2)) << "a put of its own after the commit failed: " << reported();
        EXPECT_TRUE(IE_IsStored(y.get()));
        EXPECT_FALSE(mark(*session));
        EXPECT_TRUE(IE_IsStored(y.get()));
    }
    EXPECT_EQ(tests(), (std::vector<std::string>{"5|taken", "8|y"}));
}

// A walk of the element's pool inside a commit whose put fails names the
// instances the rollback took back, not only the one that failed, and marks
// none of them stored.
TEST_F(SqliteCommits, AWalkWhosePutFailsNamesWhatTheRollbackTookBack)
{
    auto session = writer();
    ApplElem *test = session->element("Test");
    Held<InstElem> taken{AE_GetInstElemById(test, T_LONGLONG{5, 0})};
    ASSERT_TRUE(taken);
    IE_SetName(taken.get(), "renamed");
    Held<InstElem> fresh{AE_NewInstElem(test, "fresh")};  // not stored: its update fails
    ASSERT_TRUE(fresh);

    ERR_Reset();
    {
        ivtest::TraceCapture trace;
        ERR_SetLogErrors(3);
        EXPECT_FALSE(ENV_PutInstElems(session->environment(), test, kUpdateInCommit));
        ERR_SetLogErrors(0);
        EXPECT_EQ(trace.count("Instance fresh with Id 6 not written"), 1) << trace.text();
        EXPECT_EQ(trace.count("Instance renamed with Id 5 not kept: its commit was rolled back"), 1) << trace.text();
    }
    const Report report = last_report();
    EXPECT_NE(report.parameter.find("rolled back after a failed put, with its 1 earlier write: instance 5 of Test"),
              std::string::npos)
        << report.parameter;
    EXPECT_FALSE(IE_IsStored(taken.get())) << "its update was rolled back";
    EXPECT_FALSE(mark(*session));
    EXPECT_EQ(tests(), (std::vector<std::string>{"5|taken"}));
}

// A long commit keeps its writes in blocks of growing size: a rollback
// after any number of them takes back every mark and names the first ten
// in the order they were put, whichever block they lie in.
TEST_F(SqliteCommits, ARollbackTakesBackEveryWriteOfALongCommit)
{
    auto session = writer();
    ApplElem *test = session->element("Test");
    Held<InstElem> b = duplicate(test);
    for (const size_t count : {size_t{1}, size_t{16}, size_t{17}, size_t{4080}, size_t{4081}, size_t{8177}}) {
        SCOPED_TRACE(count);
        std::vector<Held<InstElem>> written;
        for (size_t i = 0; i < count; ++i) {
            written.emplace_back(AE_NewInstElem(test, "w"));
            ASSERT_TRUE(written.back());
            ASSERT_TRUE(put(*session, written.back().get(), kInsertInCommit)) << reported();
        }
        ivtest::TraceCapture trace;
        ERR_SetLogErrors(3);
        EXPECT_FALSE(put(*session, b.get(), kInsertInCommit));
        ERR_SetLogErrors(0);
        std::string named = "with its " + std::to_string(count) + " earlier write" + (count == 1 ? "" : "s") + ": ";
        for (size_t i = 0; i < count && i < 10; ++i)
            named += (i ? ", instance " : "instance ") + std::to_string(id_of(written[i].get())) + " of Test";
        if (count > 10)
            named += " and " + std::to_string(count - 10) + " more";
        EXPECT_EQ(trace.count("rolled back after a failed put, " + named), 1) << trace.text().substr(0, 2000);
        EXPECT_EQ(
            std::count_if(written.begin(), written.end(), [](const Held<InstElem> &w) { return IE_IsNew(w.get()); }),
            static_cast<ptrdiff_t>(count));
        EXPECT_FALSE(mark(*session));
        EXPECT_EQ(tests(), (std::vector<std::string>{"5|taken"}));
        for (auto w = written.rbegin(); w != written.rend(); ++w)
            AE_RemoveInstElem(test, w->get());
    }
}

// The ids of a commit's instances stay theirs when the commit is rolled
// back (they are new again, to be put once more): a new instance made after
// the rollback is given none of them, and all are kept by the next commit.
TEST_F(SqliteCommits, IdsOfARolledBackCommitAreNotGivenAgain)
{
    auto session = writer();
    ApplElem *test = session->element("Test");
    Held<InstElem> a{AE_NewInstElem(test, "a")};
    Held<InstElem> c{AE_NewInstElem(test, "c")};
    ASSERT_TRUE(a && c);
    ASSERT_TRUE(put(*session, a.get(), kInsertInCommit)) << reported();
    ASSERT_TRUE(put(*session, c.get(), kInsertInCommit)) << reported();
    Held<InstElem> b = duplicate(test);
    EXPECT_FALSE(put(*session, b.get(), kInsertInCommit));
    EXPECT_FALSE(mark(*session));
    ASSERT_TRUE(IE_IsNew(a.get()) && IE_IsNew(c.get()));

    Held<InstElem> d{AE_NewInstElem(test, "d")};
    ASSERT_TRUE(d);
    EXPECT_GT(id_of(d.get()), std::max(id_of(a.get()), id_of(c.get())));
    for (InstElem *instance : {a.get(), c.get(), d.get()})
        EXPECT_TRUE(put(*session, instance, kInsertInCommit)) << reported();
    EXPECT_TRUE(mark(*session)) << reported();
    EXPECT_EQ(tests(), (std::vector<std::string>{"5|taken", "6|a", "7|c", "8|d"}));
}

// Two writers of one store at once, each with a new test: both are given
// the same next id.  While the first holds its commit open, the second's
// put waits for the store and fails ("database is locked"), and its commit
// cannot answer true; after the first commits, the second's insert of the
// same id fails.  The store holds the id once, and no writer was told that
// something is stored that is not.
TEST_F(SqliteCommits, TwoWritersAtOnceKeepEachIdOnceAndReportWhatFailed)
{
    auto first = writer();
    auto second = writer();
    Held<InstElem> one{AE_NewInstElem(first->element("Test"), "one")};
    Held<InstElem> two{AE_NewInstElem(second->element("Test"), "two")};
    ASSERT_TRUE(one && two);
    ASSERT_EQ(id_of(one.get()), id_of(two.get())) << "both read the next id from the store";

    ASSERT_TRUE(put(*first, one.get(), kInsertInCommit)) << reported();
    EXPECT_FALSE(put(*second, two.get(), kInsertInCommit)) << "the first writer holds the store";
    EXPECT_NE(reported().find("locked"), std::string::npos) << reported();
    EXPECT_TRUE(IE_IsNew(two.get()));
    EXPECT_FALSE(mark(*second));
    ASSERT_TRUE(mark(*first)) << reported();
    EXPECT_TRUE(IE_IsStored(one.get()));

    EXPECT_FALSE(put(*second, two.get(), kInsertInCommit)) << "its id is taken now";
    EXPECT_FALSE(mark(*second));
    EXPECT_TRUE(IE_IsNew(two.get()));
    EXPECT_EQ(tests(), (std::vector<std::string>{"5|taken", "6|one"}));
    EXPECT_EQ(store_rows(store, "SELECT count(*) FROM TEST GROUP BY ID HAVING count(*) > 1"),
              (std::vector<std::string>{}));
}

}  // namespace

}  // namespace driver_commit_test
