// The context of a session over a kernel service made in memory: reads,
// listings, visibility, the keys a client may not change, the variables that
// act at once, the trace file a client may choose, and no value in the
// trace.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "internal/session.h"
#include "ivrel_asamc.h"
#include "ivrel_collection.h"
#include "ivrel_error.h"
#include "ivrel_service.h"
#include "ivrel_trace.h"
#include "ivrel_variable.h"
#include "support/test_support.h"
#include "varnek_name_iterator.h"
#include "varnek_session_context.h"
#include "varnek_ts_union.h"

namespace context_test {

namespace {

using ivtest::last_report;
using ivtest::Reported;
using ivtest::take;

// Fixture that fills a session by hand around a service of its own instead of opening one through
// a factory, so the context functions run with no store and no login. The helpers turn what the
// iterators and records hand out into plain strings, and give those objects back before returning.
class SessionContext : public ivtest::KernelTest {
protected:
    // The catalog file is written before AC_Create gets its path, and the service is created from
    // the resulting root. A failed ASSERT here skips the test body, while TearDown still runs.
    void SetUp() override
    {
        KernelTest::SetUp();
        catalog_ = (dir_ / "catalog.ini").string();
        ivtest::write_file(catalog_, "[IVREL]\n");
        root_ = AC_Create(catalog_.c_str());
        ASSERT_NE(root_, nullptr);
        service_ = SRV_Create("svc", root_);
        ASSERT_NE(service_, nullptr);
        // The session is a plain member, so its header is filled here: a call given an object with
        // another type number is refused. The count of 1 stands for the fixture's own hold.
        // Service and root are the same pointers that TearDown releases, and the session itself is
        // not released.
        session_.header.ObjType = OBJ_API_AOSESSION;
        session_.header.refCount = 1;
        session_.service = service_;
        session_.root = root_;
        // The order matters, because the listings are compared with it position by position.
        // FILTER_VARIABLES names SECRET_KEY as hidden; PASSWORD and DB_PASSWORD are hidden without
        // being named there.
        for (const auto &[key, value] :
             std::vector<std::pair<const char *, const char *>>{{"USER", "alice"},
                                                                {"PASSWORD", "pw-secret"},
                                                                {"DB_PASSWORD", "db-secret"},
                                                                {"SECRET_KEY", "hidden"},
                                                                {"FILTER_VARIABLES", "SECRET_KEY"},
                                                                {"DRIVER", "odsqlite"},
                                                                {"OPENMODE", "r"},
                                                                {"DATABASE", "store.sqlite"},
                                                                {"COLOR", "blue"}})
            ASSERT_TRUE(SRV_SetInfo(service_, key, value));
        // Clears whatever the preparation reported, so that a test reads reports of its own calls.
        ERR_Reset();
    }
    // The service was created from the root, so it goes first.
    void TearDown() override
    {
        releaseRef(service_);
        releaseRef(root_);
    }

    std::vector<std::string> listed(const char *pattern)
    {
        NameIterator *it = AoSession_ListContext(&session_, pattern);
        std::vector<std::string> names;
        if (!it)
            return {"<none>"};
        while (char *name = NameIterator_NextOne(it))
            names.push_back(*take(name));
        NameIterator_Delete(it);
        return names;
    }

    // Like listed(), with name=value texts, for example COLOR=blue. The text is built before
    // NameValue_Delete, because it is taken from the record's own memory.
    std::vector<std::string> read(const char *pattern)
    {
        NameValueIterator *it = AoSession_GetContext(&session_, pattern);
        std::vector<std::string> pairs;
        if (!it)
            return {"<none>"};
        while (NameValue *nv = NameValueIterator_NextOne(it)) {
            pairs.push_back(std::string(nv->name) + "=" + text_of(nv));
            NameValue_Delete(nv);
        }
        NameValueIterator_Delete(it);
        return pairs;
    }

    // Gives a marker instead of following a missing value. The flag must be 15, the same number
    // the tests pass when they build their own values. The result is a copy, so the caller may
    // delete the record afterwards.
    static std::string text_of(NameValue *nv)
    {
        if (!nv->value || !nv->value->u || nv->value->flag != 15)
            return "<no value>";
        const char *text = TS_Union_GetString(nv->value->u);
        return text ? text : "<not a text>";
    }

    std::string value_of(const char *name)
    {
        NameValue *nv = AoSession_GetContextByName(&session_, name);
        if (!nv)
            return "<none>";
        const std::string text = text_of(nv);
        NameValue_Delete(nv);
        return text;
    }

    // Holds the catalog, and is also the folder in which a client's trace file is accepted.
    // Declared first, it is destroyed after the other members of this class.
    ivtest::TempDir dir_{"varnek-context"};
    std::string catalog_;
    AsamC *root_ = nullptr;
    Service *service_ = nullptr;
    // The braces zero the fields that SetUp does not fill.
    AoSession session_{};
};

TEST_F(SessionContext, HiddenVariablesAreMissingFromAllThreeReads)
{
    // Nine variables are stored and three are hidden, which leaves these six in the order of
    // storing. FILTER_VARIABLES stays visible itself, although it tells which name it hides.
    const std::vector<std::string> visible = {"USER", "FILTER_VARIABLES", "DRIVER", "OPENMODE", "DATABASE", "COLOR"};
    std::vector<std::string> names = listed("*");
    EXPECT_EQ(names, visible);
    EXPECT_EQ(read("*"), (std::vector<std::string>{"USER=alice", "FILTER_VARIABLES=SECRET_KEY", "DRIVER=odsqlite",
                                                   "OPENMODE=r", "DATABASE=store.sqlite", "COLOR=blue"}));
    EXPECT_EQ(listed("*PASS*"), std::vector<std::string>{});
    EXPECT_EQ(read("NOTHING*"), std::vector<std::string>{}) << "an empty iterator, not none";
    // The lower-case spellings matter because a single read ignores case: a filter comparing exact
    // names would let password through. The report is AO_NOT_FOUND with the name as the caller
    // wrote it, so the answer does not give away that the variable exists.
    for (const char *hidden : {"PASSWORD", "password", "DB_PASSWORD", "SECRET_KEY", "secret_key"}) {
        SCOPED_TRACE(hidden);
        ERR_Reset();
        EXPECT_EQ(value_of(hidden), "<none>");
        EXPECT_EQ(last_report(), (Reported{AO_NOT_FOUND, hidden}));
    }
    EXPECT_EQ(value_of("color"), "blue") << "a single read ignores case";
}

TEST_F(SessionContext, SetContextWithoutRecordOrValueIsRefused)
{
    // A record with a name but no value has to fail like no record at all, with the same report.
    NameValue *empty = NameValue_Create();
    NameValue_SetName(empty, "COLOR");
    // The cast gives both list elements one type; a bare nullptr beside a NameValue pointer would
    // not compile in this loop.
    for (NameValue *record : {static_cast<NameValue *>(nullptr), empty}) {
        ERR_Reset();
        EXPECT_FALSE(AoSession_SetContext(&session_, record));
        EXPECT_EQ(last_report(), (Reported{AO_BAD_PARAMETER, "No nameValue defined at AoSession_SetContext"}));
    }
    NameValue_Delete(empty);
    // The refused record named COLOR, so this shows that the stored value was not emptied on the
    // way.
    EXPECT_EQ(value_of("COLOR"), "blue");
}

// The keys that decide security, visibility and the store may be read but
// neither set nor removed.
TEST_F(SessionContext, ProtectedKeysCannotBeChangedThroughTheContext)
{
    // SetUp does not store this key, so it is written straight to the service, past the context.
    // The refused calls then have a real value to leave alone.
    ASSERT_TRUE(SRV_SetInfo(service_, "IGNORE_SECURITY", "no"));
    NameValue *record = NameValue_Create();
    // The value can be deleted as soon as it is attached; the record is used for the calls below
    // without it.
    TS_Value *value = TS_Value_CreateComplete(DT_STRING, 1, "yes", 15);
    NameValue_SetValue(record, value);
    TS_Value_Delete(value);
    // filter_variables and OpenMode check that the protection ignores case. IGNORE_AUTH,
    // REOPEN_VARIABLE and DIRECTORY are not among the variables the fixture stores, so removing a
    // protected key has to be denied before its absence is noticed.
    for (const char *key : {"IGNORE_SECURITY", "filter_variables", "IGNORE_AUTH", "REOPEN_VARIABLE", "DRIVER",
                            "DIRECTORY", "DATABASE", "OpenMode"}) {
        SCOPED_TRACE(key);
        const std::string before = take(SRV_GetInfo(service_, key)).value_or("<none>");
        NameValue_SetName(record, key);
        // Both ways of writing and the removal have to be refused alike, so they run through the
        // same checks.
        const std::function<ivbool()> calls[] = {
            [&] { return AoSession_SetContextString(&session_, key, "yes"); },
            [&] { return AoSession_SetContext(&session_, record); },
            [&] { return AoSession_RemoveContext(&session_, key); },
        };
        for (const auto &call : calls) {
            ERR_Reset();
            EXPECT_FALSE(call());
            EXPECT_EQ(ERR_GetLast(), AO_ACCESS_DENIED);
            // Just the key is looked for, in the spelling the caller used; the rest of the wording
            // may differ between the three calls.
            EXPECT_NE(take(ERR_GetLastParameter()).value_or("").find(key), std::string::npos);
        }
        EXPECT_EQ(take(SRV_GetInfo(service_, key)).value_or("<none>"), before);
    }
    NameValue_Delete(record);
    EXPECT_EQ(value_of("IGNORE_SECURITY"), "no") << "reading stays allowed";
    EXPECT_EQ(value_of("DRIVER"), "odsqlite");
}

TEST_F(SessionContext, SetAndRemove)
{
    // SHAPE does not exist yet, so this creates it. The record further down then replaces round
    // with square, which covers both ways of writing on one variable.
    EXPECT_TRUE(AoSession_SetContextString(&session_, "SHAPE", "round"));
    EXPECT_EQ(value_of("SHAPE"), "round");
    NameValue *record = NameValue_Create();
    NameValue_SetName(record, "SHAPE");
    TS_Value *value = TS_Value_CreateComplete(DT_STRING, 1, "square", 15);
    NameValue_SetValue(record, value);
    TS_Value_Delete(value);
    EXPECT_TRUE(AoSession_SetContext(&session_, record));
    NameValue_Delete(record);
    EXPECT_EQ(value_of("SHAPE"), "square");

    ERR_Reset();
    // Unlike a single read, which finds COLOR under color, a removal with another spelling finds
    // nothing and SHAPE stays.
    EXPECT_FALSE(AoSession_RemoveContext(&session_, "shape")) << "removal takes the exact name";
    EXPECT_EQ(last_report(), (Reported{AO_NOT_FOUND, "shape"}));

    // The read-only mark is set on the service's own variable. What COL_MoveAbsolute hands out is
    // released in every round, whether it was COLOR or not.
    Collection *variables = SRV_GetCollection(service_);
    for (int32_t i = 0; i < COL_GetCount(variables); ++i) {
        auto *variable = static_cast<Variable *>(COL_MoveAbsolute(variables, i));
        if (VAR_CompareName(variable, "COLOR", 0) == 0)
            VAR_SetReadOnly(variable, TRUE);
        releaseRef(variable);
    }
    DetachObject(variables);
    releaseRef(variables);
    ERR_Reset();
    // COLOR is not a protected key, so the denial comes from the mark alone and has a text of its
    // own.
    EXPECT_FALSE(AoSession_RemoveContext(&session_, "COLOR"));
    EXPECT_EQ(last_report(), (Reported{AO_ACCESS_DENIED, "Remove of read only context variable <COLOR>"}));

    EXPECT_TRUE(AoSession_RemoveContext(&session_, "SHAPE"));
    EXPECT_EQ(value_of("SHAPE"), "<none>");
}

// DEBUGLEVEL acts at once, with the number read from the front of the text.
TEST_F(SessionContext, DebugLevelActsAtOnceWithTheLeadingNumber)
{
    ivtest::DebugLevel saved(0);
    // Leading blanks are skipped and reading stops at the first character that does not belong to
    // the number: "  12abc" gives 12 and "-3x" gives -3. Text without digits such as "abc" gives
    // 0. 99999999999 is above the largest int32_t, 2147483647, and is held there instead of
    // wrapping round.
    const struct {
        const char *text;
        int32_t level;
    } cases[] = {
        {"7", 7}, {"  12abc", 12}, {"-3x", -3}, {"+4", 4}, {"abc", 0}, {"", 0}, {"99999999999", INT32_MAX},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // No case expects 1, so a call that leaves the level alone fails, also where 0 is
        // expected. The key is written in lower case on purpose.
        SetDebugLevel(1);
        EXPECT_TRUE(AoSession_SetContextString(&session_, "debuglevel", c.text));
        EXPECT_EQ(GetDebugLevel(), c.level);
    }
}

// A client may switch the trace only to a plain file of the folder the
// operator chose for it (here the catalog's), never to the catalog or the
// store.
TEST_F(SessionContext, TraceFileOnlyInTheTraceFolder)
{
    ivtest::TempDir elsewhere("varnek-elsewhere");
    const std::string inside = (dir_ / "client-trace.txt").string();
    const std::string link = (dir_ / "link.txt").string();
    // The link lies in the allowed folder but points out of it. Its target does not exist, so
    // opening the link for writing would create target.txt in the other folder.
    ASSERT_EQ(::symlink((elsewhere / "target.txt").c_str(), link.c_str()), 0);
    // In order: a file elsewhere, a path with .. that leads back into the allowed folder, the
    // link, the folder itself, a relative name, the catalog, the store named by DATABASE, and the
    // name SQLite gives the rollback journal of that store. The second shows that ending up in the
    // right folder is not enough.
    const std::string refused[] = {
        (elsewhere / "trace.txt").string(),
        (dir_ / ".." / dir_.filename() / "x.txt").string(),
        link,
        dir_.string() + "/",
        "relative.txt",
        catalog_,
        (dir_ / "store.sqlite").string(),
        (dir_ / "store.sqlite-journal").string(),
    };
    for (const std::string &name : refused) {
        SCOPED_TRACE(name);
        ERR_Reset();
        EXPECT_FALSE(AoSession_SetContextString(&session_, "ODS_LOGFILE", name.c_str()));
        // The refusals share one text, so a client does not learn which rule its name broke.
        EXPECT_EQ(last_report(), (Reported{AO_ACCESS_DENIED, "ODS_LOGFILE: not a file of the trace's folder"}));
    }
    // A refusal after opening would already have emptied the catalog or created a file, so the
    // files are checked as well as the results.
    EXPECT_EQ(ivtest::read_file(catalog_), "[IVREL]\n");
    EXPECT_FALSE(std::filesystem::exists(elsewhere / "trace.txt"));
    EXPECT_FALSE(std::filesystem::exists(elsewhere / "target.txt"));

    {
        ivtest::DebugLevel level(2);
        EXPECT_TRUE(AoSession_SetContextString(&session_, "ODS_LOGFILE", inside.c_str()));
        IVREL_Debug("line in the client's trace\n", 0);
        IVREL_Debug_Flush();
    }
    // Closed before the file is read, so the line is on disk, and later trace output does not go
    // into a folder that is about to disappear.
    IVREL_Debug_Close();
    EXPECT_NE(ivtest::read_file(inside).find("line in the client's trace"), std::string::npos);
    // Read and write for the owner, nothing for group and others.
    EXPECT_EQ(ivtest::permissions_of(inside), 0600);
}

// At the highest trace level no value of a variable reaches the trace.
TEST_F(SessionContext, NoValueInTheTrace)
{
    ivtest::TraceCapture trace;
    ivtest::DebugLevel level(30);
    // The two ways of writing use different texts, so a hit in the trace tells which of them
    // printed its value.
    EXPECT_TRUE(AoSession_SetContextString(&session_, "SHAPE", "value-one-4711"));
    NameValue *record = NameValue_Create();
    NameValue_SetName(record, "SHAPE");
    TS_Value *value = TS_Value_CreateComplete(DT_STRING, 1, "value-two-4712", 15);
    NameValue_SetValue(record, value);
    TS_Value_Delete(value);
    EXPECT_TRUE(AoSession_SetContext(&session_, record));
    NameValue_Delete(record);
    EXPECT_EQ(value_of("SHAPE"), "value-two-4712");
    // The context operations themselves (the iterators' own reads print
    // what they hand out at their levels).
    NameValueIterator *values = AoSession_GetContext(&session_, "SHAPE");
    // Only the counts are asked of the two iterators. Fetching an entry would print it and spoil
    // the search below.
    EXPECT_EQ(NameValueIterator_GetCount(values), 1);
    NameValueIterator_Delete(values);
    NameIterator *names = AoSession_ListContext(&session_, "SHAPE");
    EXPECT_EQ(NameIterator_GetCount(names), 1);
    NameIterator_Delete(names);
    // A refused read must not print the hidden value it found either; pw-secret is searched for
    // below.
    EXPECT_EQ(value_of("PASSWORD"), "<none>");
    const std::string text = trace.text();
    // Without this check the searches below would also pass on an empty trace.
    EXPECT_NE(text.find("AoSession_SetContextString()"), std::string::npos);
    for (const char *secret : {"value-one-4711", "value-two-4712", "pw-secret", "db-secret"})
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;
}

}  // namespace

}  // namespace context_test
