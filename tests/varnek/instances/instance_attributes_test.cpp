// The attribute names of an instance by kind, and instance attributes
// added, removed and renamed in a transaction: refused before anything
// changes, committed and found after a reopen of the store, undone by an
// abort, and checked under a user group.
#include "values_fixture.h"

#include <sqlite3.h>

#include <cstring>
#include <functional>

#include "ivrel_string_list.h"

namespace instance_attributes_test {

namespace {

using namespace valuestest;

// Takes over the list and deletes it. A null list reads as empty, and a null entry as an empty
// string, so a caller that cares about null has to test the list beforehand, as listed() does.
std::vector<std::string> names_of(StringList *list)
{
    std::vector<std::string> out;
    for (int32_t i = 0; list && i < list->count; ++i)
        out.emplace_back(list->stream[i] ? list->stream[i] : "");
    StringListDelete(list);
    return out;
}

// Adds the listing, adding and re-reading helpers to the values fixture. The inherited
// constructors let a derived fixture pass a model of its own, which the secured tests at the end
// use.
class InstanceAttributes : public ValuesStore {
protected:
    using ValuesStore::ValuesStore;

    // Expects a list even when nothing matches, because that case gives count 0 and not null. A
    // listing that is meant to fail has to call the library directly.
    std::vector<std::string> listed(InstanceElement *instance, const char *pattern, int32_t kind)
    {
        StringList *list = InstanceElement_ListAttributes(instance, pattern, kind);
        EXPECT_NE(list, nullptr) << last_report().parameter;
        return names_of(list);
    }

    // Adds an instance attribute (the record given back).
    bool add(InstanceElement *instance, const char *name, TS_Value *value, const char *unit = "")
    {
        // The record belongs to this helper and is deleted whether or not the add succeeded, so an
        // added attribute cannot rely on it afterwards. A null value is passed on as it is, which
        // the refusal test makes use of.
        NameValueUnit *r = record(name, value, unit);
        const bool added = InstanceElement_AddInstanceAttribute(instance, r);
        NameValueUnit_Delete(r);
        return added;
    }

    // The instance attributes of the named Test instance in a new session,
    // each as "name=value".
    std::vector<std::string> stored(const char *name)
    {
        // A session opened now has not seen the changes the test made in its own session, so the
        // result shows what the commit put in the store and not what is in memory.
        AoSession *session = open();
        InstanceElement *found = instance(session, "Test", name);
        std::vector<std::string> out;
        // The unit is part of the shown value, so an attribute with one reads like "span=1250 mm".
        for (const std::string &attribute : listed(found, "*", 1))
            out.push_back(attribute + "=" + shown(InstanceElement_GetValue(found, attribute.c_str())));
        InstanceElement_Delete(found);
        return out;
    }

    // Writes to the database file on a connection of its own, past the library, to make states its
    // functions would not produce. Tests call it before they open the session that should meet the
    // change.
    void store_sql(const char *sql)
    {
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(store_.store.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    }
};

// The attributes Test has from the model, in the order a listing gives them. Comparisons are
// exact, so a change to the model of the values fixture has to be followed here.
const std::vector<std::string> kTestAttributes{"id", "name", "length", "count", "day", "tags", "flag", "note"};

// Kinds 0, 1 and 2 with patterns; a reference (the inverse "children" of
// the steps) is never listed, and nothing listed gives count 0 and
// AO_NOT_FOUND naming the pattern.
TEST_F(InstanceAttributes, ListingByKindAndPattern)
{
    // The two attributes exist just within this transaction, so the closing abort both cleans up
    // and gives one more case: kind 1 has to be empty again.
    AoSession *session = open();
    InstanceElement *first = instance(session, "Test", "first");
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(AoSession_StartTransaction(session));
    const double weight = 2.5;
    ASSERT_TRUE(add(first, "weight", value_of(DT_DOUBLE, &weight))) << last_report().parameter;
    ASSERT_TRUE(add(first, "comment", value_of(DT_STRING, "ok"))) << last_report().parameter;

    // Kind 2 gives the element's attributes first and then the instance's own, in the order they
    // were added.
    std::vector<std::string> all = kTestAttributes;
    all.insert(all.end(), {"weight", "comment"});
    struct Case {
        const char *pattern;
        int32_t kind;
        std::vector<std::string> names;
    };
    // In "?o*" the question mark stands for exactly one character, so the second letter must be an
    // o: count, note and comment match, name does not. A kind outside 0 to 2 finds nothing, and
    // neither does a null pattern, which therefore does not mean "all".
    const Case cases[] = {
        {"*", 0, kTestAttributes},
        {"*", 1, {"weight", "comment"}},
        {"*", 2, all},
        {"n*", 0, {"name", "note"}},
        {"?o*", 2, {"count", "note", "comment"}},
        {"W*", 1, {}},  // case-sensitive
        {"children", 2, {}},
        {"*", 7, {}},
        {nullptr, 2, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.pattern ? c.pattern : "(none)") + " " + std::to_string(c.kind));
        ERR_Reset();
        EXPECT_EQ(listed(first, c.pattern, c.kind), c.names);
        // With a null pattern the report still has its text, ending after "Attribute " with
        // nothing behind it.
        if (c.names.empty()) {
            EXPECT_EQ(ERR_GetLast(), AO_NOT_FOUND);
            EXPECT_EQ(last_report().parameter, "Attribute " + std::string(c.pattern ? c.pattern : ""));
        }
    }
    EXPECT_TRUE(AoSession_AbortTransaction(session));
    EXPECT_EQ(listed(first, "*", 1), std::vector<std::string>{});
    InstanceElement_Delete(first);
}

// Every refused change reports its cause and leaves the instance and the
// log as they were.
TEST_F(InstanceAttributes, RefusedChangesChangeNothing)
{
    AoSession *session = open();
    InstanceElement *first = instance(session, "Test", "first");
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(AoSession_StartTransaction(session));
    // Two attributes are added first, so that there is one to clash with and one to rename, and so
    // that the log is not empty when its length is noted.
    ASSERT_TRUE(add(first, "extra", value_of(DT_STRING, "x")));
    ASSERT_TRUE(add(first, "other", value_of(DT_STRING, "y")));
    const int32_t logged = log_count(session);
    const int32_t seven = 7;
    struct Case {
        const char *what;
        // The call is kept as a function, so it runs inside the loop after ERR_Reset and not while
        // the table is being built. Its value is also made at that moment.
        std::function<bool()> call;
        uint32_t code;
    };
    // Names are unique regardless of case, across both sorts of attributes: "COUNT" clashes with
    // the element's count, "Extra" with the instance's extra, and "Note" is refused as a new name.
    // The codes also separate an attribute of the element, AO_NO_INSTANCE_ATTRIBUTE, from a name
    // that does not exist, AO_NOT_FOUND.
    const Case cases[] = {
        {"add named like an attribute of the element, other case",
         [&] { return add(first, "COUNT", value_of(DT_LONG, &seven)); }, AO_NOT_UNIQUE},
        {"add named like an instance attribute", [&] { return add(first, "Extra", value_of(DT_STRING, "z")); },
         AO_NOT_UNIQUE},
        {"add in a unit no unit has", [&] { return add(first, "span", value_of(DT_LONG, &seven), "furlong"); },
         AO_NOT_FOUND},
        {"add without value", [&] { return add(first, "bare", nullptr); }, AO_NO_OBJECT},
        {"add without name", [&] { return add(first, "", value_of(DT_LONG, &seven)); }, AO_BAD_PARAMETER},
        {"add without record", [&] { return InstanceElement_AddInstanceAttribute(first, nullptr) != 0; }, AO_NO_OBJECT},
        {"remove an attribute of the element",
         [&] { return InstanceElement_RemoveInstanceAttribute(first, "name") != 0; }, AO_NO_INSTANCE_ATTRIBUTE},
        {"remove a missing one", [&] { return InstanceElement_RemoveInstanceAttribute(first, "missing") != 0; },
         AO_NOT_FOUND},
        {"rename an attribute of the element",
         [&] { return InstanceElement_RenameInstanceAttribute(first, "count", "total") != 0; },
         AO_NO_INSTANCE_ATTRIBUTE},
        {"rename a missing one",
         [&] { return InstanceElement_RenameInstanceAttribute(first, "missing", "found") != 0; }, AO_NOT_FOUND},
        {"rename to the name of an attribute of the element",
         [&] { return InstanceElement_RenameInstanceAttribute(first, "extra", "Note") != 0; }, AO_NOT_UNIQUE},
        {"rename to the name of another instance attribute",
         [&] { return InstanceElement_RenameInstanceAttribute(first, "extra", "other") != 0; }, AO_NOT_UNIQUE},
        {"rename without new name",
         [&] { return InstanceElement_RenameInstanceAttribute(first, "extra", nullptr) != 0; }, AO_NO_OBJECT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ERR_Reset();
        EXPECT_FALSE(c.call());
        EXPECT_EQ(ERR_GetLast(), c.code) << last_report().parameter;
        // An unchanged log matters as much as an unchanged list: an entry left by a refused call
        // would be undone or written later although nothing had happened.
        EXPECT_EQ(log_count(session), logged);
        EXPECT_EQ(listed(first, "*", 1), (std::vector<std::string>{"extra", "other"}));
    }
    EXPECT_TRUE(AoSession_AbortTransaction(session));

    // Without a transaction all three are refused with the warning.
    for (int change = 0; change < 3; ++change) {
        // The abort has already removed "extra", yet the removal and the rename report the
        // inactive transaction and not a missing name. The transaction is thus checked before the
        // name is looked up.
        SCOPED_TRACE(change);
        bool done = change == 0   ? add(first, "late", value_of(DT_LONG, &seven))
                    : change == 1 ? InstanceElement_RemoveInstanceAttribute(first, "extra") != 0
                                  : InstanceElement_RenameInstanceAttribute(first, "extra", "x") != 0;
        EXPECT_FALSE(done);
        EXPECT_EQ(ERR_GetLast(), AO_TRANSACTION_NOT_ACTIVE);
    }
    EXPECT_EQ(listed(first, "*", 1), std::vector<std::string>{});
    InstanceElement_Delete(first);
}

// Each refusal's own report, recorded before the closing AO_EVENT.
TEST_F(InstanceAttributes, RefusalsNameTheirCause)
{
    AoSession *session = open();
    InstanceElement *first = instance(session, "Test", "first");
    ASSERT_NE(first, nullptr);
    const int32_t seven = 7;
    ASSERT_TRUE(AoSession_StartTransaction(session));
    ASSERT_TRUE(add(first, "extra", value_of(DT_STRING, "x")));
    struct Case {
        std::function<bool()> call;
        uint32_t code;
        const char *text;
    };
    // The texts are compared as a whole, down to a trailing newline. A clash is reported with the
    // name as the caller wrote it, "NAME" and not "name", and a rename reports the new name, since
    // that is the one already taken.
    const Case cases[] = {
        {[&] { return add(first, "NAME", value_of(DT_STRING, "n")); }, AO_NOT_UNIQUE,
         "InstanceAttribute with name NAME"},
        {[&] { return InstanceElement_RemoveInstanceAttribute(first, "gone") != 0; }, AO_NOT_FOUND,
         "Attribute witn name: gone\n"},
        {[&] { return InstanceElement_RemoveInstanceAttribute(first, "day") != 0; }, AO_NO_INSTANCE_ATTRIBUTE, "day"},
        {[&] { return InstanceElement_RenameInstanceAttribute(first, "extra", "flag") != 0; }, AO_NOT_UNIQUE,
         "InstanceAttribute with name flag"},
        {[&] { return add(first, "span", value_of(DT_LONG, &seven), "furlong"); }, AO_NOT_FOUND, "Unit furlong"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        ERR_Reset();
        EXPECT_FALSE(c.call());
        EXPECT_EQ(ERR_GetLast(), c.code);
        EXPECT_EQ(last_report().parameter, c.text);
    }
    EXPECT_TRUE(AoSession_AbortTransaction(session));
    InstanceElement_Delete(first);
}

// Added instance attributes of several types, with a unit, are in the store
// after the commit; a removal and a rename are too; an abort leaves the
// store and the instance as they were.
TEST_F(InstanceAttributes, CommittedFoundAfterAReopenAndAborted)
{
    // Three transactions on one instance handle: adding, then removing and renaming, then a
    // mixture that is aborted. After each one a second session reads the store.
    AoSession *session = open();
    InstanceElement *first = instance(session, "Test", "first");
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(AoSession_StartTransaction(session));
    const double span = 1250;
    const int32_t marks[] = {4, 5, 6};
    ASSERT_TRUE(add(first, "span", value_of(DT_DOUBLE, &span), "mm")) << last_report().parameter;
    ASSERT_TRUE(add(first, "remark", value_of(DT_STRING, "kept"))) << last_report().parameter;
    // An array value is passed with its number of elements, 3, and reads back as "4,5,6".
    ASSERT_TRUE(add(first, "marks", value_of(DS_LONG, marks, 15, 3))) << last_report().parameter;
    EXPECT_TRUE(AoSession_CommitTransaction(session)) << last_report().parameter;
    EXPECT_EQ(stored("first"), (std::vector<std::string>{"span=1250 mm", "remark=kept", "marks=4,5,6"}));

    ASSERT_TRUE(AoSession_StartTransaction(session));
    // The name is found regardless of case: "REMARK" removes remark. The renamed attribute keeps
    // its value, its unit and its place before marks, as the next reading shows.
    EXPECT_TRUE(InstanceElement_RemoveInstanceAttribute(first, "REMARK")) << last_report().parameter;
    EXPECT_TRUE(InstanceElement_RenameInstanceAttribute(first, "span", "width")) << last_report().parameter;
    EXPECT_TRUE(AoSession_CommitTransaction(session)) << last_report().parameter;
    EXPECT_EQ(stored("first"), (std::vector<std::string>{"width=1250 mm", "marks=4,5,6"}));

    // Aborted: an add, a removal and a rename undone in memory, nothing in
    // the store.
    ASSERT_TRUE(AoSession_StartTransaction(session));
    EXPECT_TRUE(add(first, "later", value_of(DT_STRING, "no")));
    EXPECT_TRUE(InstanceElement_RemoveInstanceAttribute(first, "marks"));
    EXPECT_TRUE(InstanceElement_RenameInstanceAttribute(first, "width", "breadth"));
    // Renames an attribute that was itself added in this transaction. The abort must undo both
    // steps, so neither "later" nor "latest" may remain.
    EXPECT_TRUE(InstanceElement_RenameInstanceAttribute(first, "later", "latest"));
    EXPECT_TRUE(AoSession_AbortTransaction(session)) << last_report().parameter;
    std::vector<std::string> kept = listed(first, "*", 1);
    // Sorted because the order in memory after an abort is not part of what is tested here. The
    // store was never touched, so its order is compared as it stands.
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, (std::vector<std::string>{"marks", "width"}));
    EXPECT_EQ(stored("first"), (std::vector<std::string>{"width=1250 mm", "marks=4,5,6"}));
    InstanceElement_Delete(first);
}

// A later commit of the instance that never loaded its instance attributes
// (only a value of the element's changed) keeps the stored ones; removing
// the instance takes them out of the store.
TEST_F(InstanceAttributes, OtherPutsKeepThemAndARemovalTakesThemOut)
{
    // Puts an attribute on instance 2 of element 5, which is "second" of Test, before any session
    // exists. The session that follows therefore has no knowledge of it unless it loads it.
    store_sql(
        "INSERT INTO SVCINSTATTR (AID, IID, ATTRNR, AANAME, ADTYPE, FUNIT, AVALUE) "
        "VALUES (5, 2, 1, 'origin', 1, NULL, 'lab')");
    {
        AoSession *session = open();
        InstanceElement *second = instance(session, "Test", "second");
        ASSERT_NE(second, nullptr);
        ASSERT_TRUE(AoSession_StartTransaction(session));
        const int32_t count = 80;
        NameValueUnit *r = record("count", value_of(DT_LONG, &count));
        // Sets a value of the element's own attribute and deliberately lists nothing beforehand,
        // as a listing would load the instance attributes and spoil the case.
        EXPECT_TRUE(InstanceElement_SetValue(second, r)) << last_report().parameter;
        NameValueUnit_Delete(r);
        EXPECT_TRUE(AoSession_CommitTransaction(session)) << last_report().parameter;
        InstanceElement_Delete(second);
    }
    EXPECT_EQ(stored("second"), (std::vector<std::string>{"origin=lab"}));

    AoSession *session = open();
    ApplicationElement *test = element(session, "Test");
    ASSERT_TRUE(AoSession_StartTransaction(session));
    const T_LONGLONG second{2, 0};
    // The id is given with its low part first, so {2, 0} is instance 2.
    EXPECT_TRUE(ApplicationElement_RemoveInstance(test, &second, TRUE)) << last_report().parameter;
    EXPECT_TRUE(AoSession_CommitTransaction(session)) << last_report().parameter;
    ApplicationElement_Delete(test);
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(store_.store.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt *rows = nullptr;
    // Counts the rows of the whole table instead of asking through the library, because rows left
    // behind by a removed instance could no longer be reached through it.
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT count(*) FROM SVCINSTATTR", -1, &rows, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(rows), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int64(rows, 0), 0);
    sqlite3_finalize(rows);
    sqlite3_close(db);
}

// A store made before instance attributes were kept opens as it is; the
// first commit of one adds the table.
TEST_F(InstanceAttributes, StoreWithoutTheTableGetsItAtTheFirstWrite)
{
    // Dropping the table before the session opens gives a store of the earlier form. Opening it
    // and listing must both work without the table.
    store_sql("DROP TABLE SVCINSTATTR");
    AoSession *session = open();
    InstanceElement *third = instance(session, "Test", "star*");
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(listed(third, "*", 2), kTestAttributes);
    ASSERT_TRUE(AoSession_StartTransaction(session));
    // A negative number in a short also shows that the sign survives the way into the new table
    // and back.
    const int16_t level = -3;
    ASSERT_TRUE(add(third, "level", value_of(DT_SHORT, &level)));
    EXPECT_TRUE(AoSession_CommitTransaction(session)) << last_report().parameter;
    InstanceElement_Delete(third);
    EXPECT_EQ(stored("star*"), (std::vector<std::string>{"level=-3"}));
}

// Stored rows that are no instance attribute of the instance: the load
// fails with the store's report and the listing gives nothing.
TEST_F(InstanceAttributes, BadStoredRowsAreRefused)
{
    // Each case pairs the values of one bad row with a piece of text the report must contain. All
    // rows belong to instance 1 of Test, so loading that instance's attributes meets them.
    struct Case {
        const char *values;
        const char *why;
    };
    // The row has to fit its declared type: a whole number where one is expected, a BLOB for an
    // array, a known type and a name that is not empty. The last row is a whole number but too
    // large: 70000 is above 32767, the most a DT_SHORT can hold.
    const Case cases[] = {
        {"(5, 1, 1, 'n', 6, NULL, 'text')", "no whole number"},
        {"(5, 1, 1, 'n', 20, NULL, 'text')", "no BLOB"},
        {"(5, 1, 1, 'n', 20, NULL, x'0100')", "n"},
        {"(5, 1, 1, 'n', 999, NULL, 1)", "data type 999"},
        {"(5, 1, 1, '', 1, NULL, 'x')", "no name"},
        {"(5, 1, 1, 'n', 2, NULL, 70000)", "beyond the range of DT_SHORT"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.values);
        // Empties the table first, so that each session meets just the one bad row of its case.
        store_sql("DELETE FROM SVCINSTATTR");
        store_sql((std::string("INSERT INTO SVCINSTATTR (AID, IID, ATTRNR, AANAME, ADTYPE, FUNIT, AVALUE) VALUES ") +
                   c.values)
                      .c_str());
        AoSession *session = open();
        InstanceElement *first = instance(session, "Test", "first");
        ASSERT_NE(first, nullptr);
        ERR_Reset();
        // Called directly and not through listed(), since a failed load returns null, whereas an
        // instance without attributes gives a list of count 0.
        EXPECT_EQ(InstanceElement_ListAttributes(first, "*", 1), nullptr);
        EXPECT_EQ(ERR_GetLast(), AO_SVCTABLE_ERROR);
        EXPECT_NE(last_report().parameter.find(c.why), std::string::npos) << last_report().parameter;
        InstanceElement_Delete(first);
    }
}

// Tests keep a list of rights per instance: alice's group may only read
// "first" and may update "second".
const std::string &secured_model()
{
    // Built once and kept for the whole run, so the pointer handed to the fixture's constructor
    // stays valid however many tests use it.
    static const std::string model = [] {
        std::string text = kModel;
        const std::string test = "element Test base AoTest id 5 table TEST";
        // The text has to occur in kModel exactly as written above. If it is changed there, find()
        // returns npos and replace() throws, so the tests stop instead of running without
        // security.
        text.replace(text.find(test), test.size(), test + " security 2");
        return text;
    }();
    return model;
}

class SecuredInstanceAttributes : public InstanceAttributes {
protected:
    SecuredInstanceAttributes() : InstanceAttributes(secured_model().c_str()) {}
    void SetUp() override
    {
        // The rights go in after the base fixture's set-up and before a test opens its session, so
        // the session finds them from the start.
        InstanceAttributes::SetUp();
        // Both rows are for group 10 on element 5: instance 1 gets the rights value 1, instance 2
        // gets 3, which adds the right to update.
        store_sql("INSERT INTO SVCACLI (AID, IID, USERGROUPID, RIGHTS) VALUES (5, 1, 10, 1), (5, 2, 10, 3)");
    }
};

// Both instances are of the same element and are used in the same transaction, so only their own
// rights can explain why one add is refused and the other succeeds. The refusal must not stop the
// later changes from being committed.
TEST_F(SecuredInstanceAttributes, ChangesNeedUpdateOnTheInstance)
{
    AoSession *session = open();
    InstanceElement *first = instance(session, "Test", "first");
    InstanceElement *second = instance(session, "Test", "second");
    ASSERT_TRUE(first && second);
    ASSERT_TRUE(AoSession_StartTransaction(session));
    ERR_Reset();
    EXPECT_FALSE(add(first, "extra", value_of(DT_STRING, "x")));
    EXPECT_EQ(ERR_GetLast(), AO_ACCESS_DENIED) << last_report().parameter;
    // The refused add was the first change of the transaction, so the log must still be empty.
    EXPECT_EQ(log_count(session), 0);
    EXPECT_TRUE(add(second, "extra", value_of(DT_STRING, "x"))) << last_report().parameter;
    EXPECT_TRUE(InstanceElement_RenameInstanceAttribute(second, "extra", "more")) << last_report().parameter;
    EXPECT_TRUE(AoSession_CommitTransaction(session)) << last_report().parameter;
    InstanceElement_Delete(first);
    InstanceElement_Delete(second);
    // The reading session is under the same rights. It finds the attribute under its new name
    // alone, so the add and the rename of one transaction reached the store as one result.
    EXPECT_EQ(stored("second"), (std::vector<std::string>{"more=x"}));
}

}  // namespace

}  // namespace instance_attributes_test
