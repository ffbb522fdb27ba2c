// An enumeration as a client meets it on a store made by odsqlite-init: its
// getters, and its changes inside a transaction — items added and renamed,
// the enumeration renamed — each logged with a saved copy and undone by the
// abort, refused under a user group, without a transaction and for an
// enumeration of no structure, and refused for bad input.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "attribute_fixture.h"
#include "ivrel_string_list.h"

namespace enumeration_definition_test {

namespace {

using namespace attributetest;

// Checks an enumeration by comparing its item list and its name after each step, with items()
// reading the list into strings: a failed listing becomes an empty vector, a null entry "(null)".
// The tests call open() first and then work on "state", which begins as planned, running, done.
// changes() supplies one table of valid changes, used both where they must succeed and where they
// must be refused. A further open() inside a test gives a new session, so what is read after it
// comes from the store.
std::vector<std::string> items(EnumerationDefinition *enumeration)
{
    std::vector<std::string> out;
    StringList *names = EnumerationDefinition_ListItemNames(enumeration);
    for (int32_t i = 0; names && i < names->count; ++i)
        out.emplace_back(names->stream[i] ? names->stream[i] : "(null)");
    StringListDelete(names);
    return out;
}

using Items = std::vector<std::string>;

TEST_F(AttributeStore, EnumerationGetters)
{
    open();
    EnumerationDefinition *state = enumeration("state");
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(taken(EnumerationDefinition_GetName(state)), "state");
    EXPECT_EQ(items(state), (Items{"planned", "running", "done"}));
    // Items count from 0: planned is 0, running 1, done 2.
    EXPECT_EQ(EnumerationDefinition_GetItem(state, "running"), 1);
    EXPECT_EQ(taken(EnumerationDefinition_GetItemName(state, 2)), "done");

    ERR_Reset();
    // Failure is -1 because 0 is the index of a real item.
    EXPECT_EQ(EnumerationDefinition_GetItem(state, "lost"), -1);
    Report report = last_report();
    EXPECT_EQ(report.code, AO_BAD_PARAMETER);
    EXPECT_EQ(report.parameter, "The name item <lost> is not available.");
    // The valid indexes are 0 to 2, so 7 is past the end and gives no name.
    EXPECT_EQ(EnumerationDefinition_GetItemName(state, 7), nullptr);
    report = last_report();
    EXPECT_EQ(report.code, AO_BAD_PARAMETER);
    EXPECT_EQ(report.parameter, "The name item at index <7> is not available.");
    EXPECT_EQ(EnumerationDefinition_GetItem(state, nullptr), -1);
    EXPECT_EQ(EnumerationDefinition_GetIndex(nullptr), -1);
    EXPECT_EQ(last_report().code, AO_NO_OBJECT);
}

// One change of an enumeration with its expected items and name afterwards.
struct Change {
    // Label for the failure messages, since the rows run in a plain loop.
    const char *what;
    // Makes the change on whichever enumeration the test passes in and returns the library's own
    // success flag.
    std::function<ivbool(EnumerationDefinition *)> call;
    Items items;
    // A borrowed pointer: it must refer to a literal or to a string that outlives the table, as
    // kName30 does.
    const char *name;
};

// The longest item that can be added; the refusal test uses 129. Both constants have static
// storage, so the lambdas below reach them without a capture.
const std::string kItem128(128, 'i');
// The longest name for an enumeration, and also the longest new name in an item rename; 31 is
// refused in both places.
const std::string kName30(30, 'e');

// Every row expects to start from planned, running, done under the name "state". The rows do not
// build on each other, so a test that lets them succeed has to undo each one before the next.
std::vector<Change> changes()
{
    return {
        {"add",
         [](auto *e) { return EnumerationDefinition_AddItem(e, "aborted"); },
         {"planned", "running", "done", "aborted"},
         "state"},
        {"add 128 characters",
         [](auto *e) { return EnumerationDefinition_AddItem(e, kItem128.c_str()); },
         {"planned", "running", "done", kItem128},
         "state"},
        {"rename an item",
         [](auto *e) { return EnumerationDefinition_RenameItem(e, "running", "busy"); },
         {"planned", "busy", "done"},
         "state"},
        {"rename an item to 30 characters",
         [](auto *e) { return EnumerationDefinition_RenameItem(e, "done", kName30.c_str()); },
         {"planned", "running", kName30},
         "state"},
        {"rename",
         [](auto *e) { return EnumerationDefinition_SetName(e, "phase"); },
         {"planned", "running", "done"},
         "phase"},
        {"rename to 30 characters",
         [](auto *e) { return EnumerationDefinition_SetName(e, kName30.c_str()); },
         {"planned", "running", "done"},
         kName30.c_str()},
    };
}

TEST_F(AttributeStore, EnumerationChangesAreLoggedAndAborted)
{
    open();
    EnumerationDefinition *state = enumeration("state");
    ASSERT_NE(state, nullptr);
    for (const Change &c : changes()) {
        // Each change gets its own transaction, so that the log holds one entry and the abort has
        // one change to undo.
        ASSERT_TRUE(AoSession_StartTransaction(session_));
        ASSERT_TRUE(c.call(state)) << c.what << ": " << last_report().parameter;
        EXPECT_EQ(items(state), c.items) << c.what;
        EXPECT_EQ(taken(EnumerationDefinition_GetName(state)), c.name) << c.what;
        const std::vector<TransactionLogEntry> log = log_of(session_);
        ASSERT_EQ(log.size(), 1u) << c.what;
        // The log refers to the kernel enumeration, not to the client's wrapper around it.
        EXPECT_EQ(log[0].object, state->enumeration) << c.what;
        EXPECT_EQ(log[0].op, TRANSACTION_MODIFIED) << c.what;
        // The saved copy must be there and must itself be an enumeration, since the state from
        // before the change has to be found in it.
        ASSERT_NE(log[0].other, nullptr) << c.what;
        EXPECT_EQ(getObjType(log[0].other), OBJ_ENUMDEF) << c.what;
        EXPECT_TRUE(AoSession_AbortTransaction(session_)) << c.what;
        // The same wrapper shows the old items again, so a client need not fetch the enumeration
        // anew after an abort.
        EXPECT_EQ(items(state), (Items{"planned", "running", "done"})) << c.what;
        EXPECT_EQ(taken(EnumerationDefinition_GetName(state)), "state") << c.what;
    }
    // Several changes in one transaction go back together.
    ASSERT_TRUE(AoSession_StartTransaction(session_));
    EXPECT_TRUE(EnumerationDefinition_AddItem(state, "aborted"));
    // Renames an item that exists only inside this transaction. It keeps its place, so "cancelled"
    // stands fourth, where "aborted" was added.
    EXPECT_TRUE(EnumerationDefinition_RenameItem(state, "aborted", "cancelled"));
    EXPECT_TRUE(EnumerationDefinition_SetName(state, "phase"));
    EXPECT_EQ(items(state), (Items{"planned", "running", "done", "cancelled"}));
    EXPECT_TRUE(AoSession_AbortTransaction(session_));
    EXPECT_EQ(items(state), (Items{"planned", "running", "done"}));
    EXPECT_EQ(taken(EnumerationDefinition_GetName(state)), "state");
}

TEST_F(AttributeStore, EnumerationChangesAreCommittedAndReadBackAfterAReopen)
{
    open();
    EnumerationDefinition *state = enumeration("state");
    ASSERT_NE(state, nullptr);
    ASSERT_TRUE(AoSession_StartTransaction(session_));
    // An item of the full 128 characters, so that the limit is tried through the store as well as
    // in memory.
    ASSERT_TRUE(EnumerationDefinition_AddItem(state, kItem128.c_str()));
    ASSERT_TRUE(EnumerationDefinition_RenameItem(state, "running", "busy"));
    ASSERT_TRUE(AoSession_CommitTransaction(session_)) << last_report().parameter;
    // Written out by hand and used twice, for the committing session and for the reopened store.
    const Items expected{"planned", "busy", "done", kItem128};
    EXPECT_EQ(items(state), expected) << "kept after the commit";

    // The comparison above could pass on memory alone; only a new session shows that the commit
    // reached the store.
    open();
    EnumerationDefinition *read = enumeration("state");
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(items(read), expected);
}

// A renamed enumeration is committed as a rename: a new service finds it
// under the new name only, with its items, and the attributes that named it
// name it by the new name, in the committing session too (a later change
// of their element writes that name).
TEST_F(AttributeStore, RenamedEnumerationIsCommittedAsARename)
{
    open();
    EnumerationDefinition *state = enumeration("state");
    ASSERT_NE(state, nullptr);
    ASSERT_TRUE(AoSession_StartTransaction(session_));
    ASSERT_TRUE(EnumerationDefinition_SetName(state, "phase"));
    ASSERT_TRUE(AoSession_CommitTransaction(session_)) << last_report().parameter;
    // Fetched after the commit and before the next open(), so this looks at the attribute as the
    // committing session holds it.
    ApplicationAttribute *status = attribute("Test", "status");
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(taken(AA_GetEnumDefName(status->attribute, FALSE)), "phase");

    open();
    EnumerationDefinition *read = enumeration("phase");
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(items(read), (Items{"planned", "running", "done"}));
    // The full list is needed because finding "phase" would not show whether "state" had been left
    // behind beside it.
    StringList *names = ApplicationStructure_ListEnumerations(structure_);
    std::vector<std::string> listed;
    for (int32_t i = 0; names && i < names->count; ++i)
        listed.emplace_back(names->stream[i]);
    StringListDelete(names);
    EXPECT_EQ(std::count(listed.begin(), listed.end(), "state"), 0) << "renamed, not copied";
    EXPECT_EQ(std::count(listed.begin(), listed.end(), "phase"), 1);
    // Looked up again because the earlier pointer came from the session before the reopen.
    status = attribute("Test", "status");
    ASSERT_NE(status, nullptr);
    EnumerationDefinition *named = ApplicationAttribute_GetEnumerationDefinition(status);
    ASSERT_NE(named, nullptr) << last_report().parameter;
    EXPECT_EQ(taken(EnumerationDefinition_GetName(named)), "phase");
    // An enumeration taken from an attribute is the caller's to delete, unlike those from
    // enumeration(), which no test here gives back.
    EnumerationDefinition_Delete(named);

    // Renamed back within one transaction with an item added: one rename.
    ASSERT_TRUE(AoSession_StartTransaction(session_));
    // The store holds "phase" at this point. "stage" exists only within the transaction, so the
    // commit has to lead from "phase" straight to "state".
    ASSERT_TRUE(EnumerationDefinition_SetName(read, "stage"));
    ASSERT_TRUE(EnumerationDefinition_AddItem(read, "aborted"));
    ASSERT_TRUE(EnumerationDefinition_SetName(read, "state"));
    ASSERT_TRUE(AoSession_CommitTransaction(session_)) << last_report().parameter;
    open();
    EnumerationDefinition *back = enumeration("state");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(items(back), (Items{"planned", "running", "done", "aborted"}));
    ERR_Reset();
    // The name from the first commit must be gone too, or the second rename would have left a
    // copy.
    EXPECT_EQ(ApplicationStructure_GetEnumerationDefinition(structure_, "phase"), nullptr);
    status = attribute("Test", "status");
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(taken(AA_GetEnumDefName(status->attribute, FALSE)), "state");
}

TEST_F(AttributeStore, BadEnumerationInputIsRefusedAndChangesNothing)
{
    open();
    EnumerationDefinition *state = enumeration("state");
    ASSERT_NE(state, nullptr);
    // One character over each limit: 129 against 128 for an added item, 31 against 30 for names.
    const std::string item129(129, 'i');
    const std::string name31(31, 'e');
    struct Refusal {
        const char *what;
        // Takes no argument: the lambdas capture the test's locals by reference, so the table must
        // not outlive this test.
        std::function<ivbool()> call;
        uint32_t code;
        // Left empty when only the code is to be checked, as for the item added twice.
        std::string parameter;
    };
    // The rows fix some differences that are easy to lose. Adding an existing item reports
    // AO_DUPLICATE_NAME, while renaming to an existing item reports AO_BAD_PARAMETER. An item
    // rename shares the 30 character limit and the message texts of SetName, not the 128 of
    // AddItem.
    const Refusal cases[] = {
        {"no item", [&] { return EnumerationDefinition_AddItem(state, nullptr); }, AO_BAD_PARAMETER,
         "The name of the new enumeration item is not available (null)"},
        {"item of 129", [&] { return EnumerationDefinition_AddItem(state, item129.c_str()); }, AO_BAD_PARAMETER,
         "The name of the enumeration item is to long, <" + item129 + "> max length 128"},
        {"item twice", [&] { return EnumerationDefinition_AddItem(state, "done"); }, AO_DUPLICATE_NAME, ""},
        {"rename to no name", [&] { return EnumerationDefinition_RenameItem(state, "done", nullptr); },
         AO_BAD_PARAMETER, "The name of the enumeration definition is not available (null)"},
        {"rename to empty", [&] { return EnumerationDefinition_RenameItem(state, "done", ""); }, AO_BAD_PARAMETER,
         "The name of the enumeration definition must not empty"},
        {"rename to 31", [&] { return EnumerationDefinition_RenameItem(state, "done", name31.c_str()); },
         AO_BAD_PARAMETER, "The name of the enumeration definition is to long, <" + name31 + "> max length 30"},
        {"rename a missing item", [&] { return EnumerationDefinition_RenameItem(state, "lost", "found"); },
         AO_BAD_PARAMETER, "The enumeration item <lost> does not exist."},
        {"rename to an item", [&] { return EnumerationDefinition_RenameItem(state, "done", "planned"); },
         AO_BAD_PARAMETER, "The enumeration item <planned> already exists."},
        {"name of 31", [&] { return EnumerationDefinition_SetName(state, name31.c_str()); }, AO_BAD_PARAMETER,
         "The name of the enumeration definition is to long, <" + name31 + "> max length 30"},
        {"empty name", [&] { return EnumerationDefinition_SetName(state, ""); }, AO_BAD_PARAMETER,
         "The name of the enumeration definition must not empty"},
        {"no name", [&] { return EnumerationDefinition_SetName(state, nullptr); }, AO_BAD_PARAMETER,
         "The name of the enumeration definition is not available (null)"},
        {"name of another enumeration", [&] { return EnumerationDefinition_SetName(state, "other"); },
         AO_DUPLICATE_NAME, "Enumeration Definition other"},
    };
    // With a transaction active, a refusal has to come from the input itself and not from
    // AO_TRANSACTION_NOT_ACTIVE. One transaction serves all rows because none of them may leave
    // anything in it.
    ASSERT_TRUE(AoSession_StartTransaction(session_));
    for (const Refusal &c : cases) {
        ERR_Reset();
        EXPECT_FALSE(c.call()) << c.what;
        const Report report = last_report();
        EXPECT_EQ(report.code, c.code) << c.what << ": " << report.parameter;
        if (!c.parameter.empty()) {
            EXPECT_EQ(report.parameter, c.parameter) << c.what;
        }
        EXPECT_EQ(items(state), (Items{"planned", "running", "done"})) << c.what;
        EXPECT_EQ(taken(EnumerationDefinition_GetName(state)), "state") << c.what;
        // A refused change must not leave a log entry either, so the input has to be rejected
        // before anything is logged.
        EXPECT_TRUE(log_of(session_).empty()) << c.what;
    }
    AoSession_AbortTransaction(session_);
}

TEST_F(AttributeStore, EnumerationChangesAreRefusedOutsideTheirFrame)
{
    // No transaction.
    open();
    EnumerationDefinition *state = enumeration("state");
    ASSERT_NE(state, nullptr);
    // These are changes that succeed elsewhere, so the missing transaction is the only reason left
    // for the refusal.
    for (const Change &c : changes()) {
        ERR_Reset();
        EXPECT_FALSE(c.call(state)) << c.what;
        EXPECT_EQ(last_report().code, AO_TRANSACTION_NOT_ACTIVE) << c.what;
    }
    // An enumeration handed out by an attribute belongs to no structure.
    ApplicationAttribute *status = attribute("Test", "status");
    ASSERT_NE(status, nullptr);
    EnumerationDefinition *loose = ApplicationAttribute_GetEnumerationDefinition(status);
    ASSERT_NE(loose, nullptr);
    // The transaction is started so that the missing structure, reported as AO_NO_OBJECT, is what
    // stops the change.
    ASSERT_TRUE(AoSession_StartTransaction(session_));
    for (const Change &c : changes()) {
        ERR_Reset();
        EXPECT_FALSE(c.call(loose)) << c.what;
        EXPECT_EQ(last_report().code, AO_NO_OBJECT) << c.what;
    }
    EXPECT_TRUE(log_of(session_).empty());
    EnumerationDefinition_Delete(loose);
    AoSession_AbortTransaction(session_);
    // The loose object and "state" stand for the same enumeration, so a change that slipped
    // through would show here.
    EXPECT_EQ(items(state), (Items{"planned", "running", "done"}));

    // Under a user group.
    open(true);
    // The reopen gave a new session, so the enumeration is fetched again instead of using the old
    // pointer.
    state = enumeration("state");
    ASSERT_NE(state, nullptr);
    ASSERT_TRUE(AoSession_StartTransaction(session_));
    for (const Change &c : changes()) {
        ERR_Reset();
        EXPECT_FALSE(c.call(state)) << c.what;
        const Report report = last_report();
        EXPECT_EQ(report.code, AO_ACCESS_DENIED) << c.what;
        // The same text for every kind of change: the right is checked for modifying the
        // enumeration as a whole, not for each operation.
        EXPECT_EQ(report.parameter, "Modify the application structure, modify enumeration definition") << c.what;
    }
    EXPECT_TRUE(log_of(session_).empty());
    AoSession_AbortTransaction(session_);
    EXPECT_EQ(items(state), (Items{"planned", "running", "done"}));
}

TEST_F(AttributeStore, CopyOfAListedEnumerationIsRefused)
{
    open();
    EnumerationDefinition *state = enumeration("state");
    ASSERT_NE(state, nullptr);
    // The copy is tried inside a transaction, so its refusal cannot be put down to a missing one,
    // and the log can be checked for traces.
    ASSERT_TRUE(AoSession_StartTransaction(session_));
    EXPECT_EQ(EnumerationDefinition_Copy(state), nullptr);
    EXPECT_TRUE(log_of(session_).empty());
    AoSession_AbortTransaction(session_);
}

}  // namespace

}  // namespace enumeration_definition_test
