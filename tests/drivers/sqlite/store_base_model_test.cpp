// A model description checked against the shipped base model as the init
// program checks it: what the open of a store would change or drop is
// refused with the description's line and no store is written; a store made
// from a description that passes opens without a warning or an error.
#include <fstream>
#include <sstream>

#include "base_model_check.h"
#include "driver_test_support.h"
#include "ivrel_trace.h"

namespace store_base_model_test {

namespace {

using namespace sqdrvtest;

// The macro is wrapped in std::string first, because two string literals held as pointers cannot
// be joined with +.
const std::string kBaseModel = std::string(IVREL_DATA) + "/asam_ods_base_model.htm";

// What odsqlite-init does with a description: read, check against the base
// model, write.
void init_store(const std::string &description, const fs::path &store)
{
    // The text comes from the string itself, so "m.txt" serves only as the name put before the
    // line number in messages. The order of the three steps matters: parsing and checking report
    // by throwing, so a refused description never reaches write_store and leaves no file behind.
    odsqlite::ModelDesc model = odsqlite::parse_description(description, "m.txt");
    odsqlite::check_against_base_model(model, kBaseModel, "m.txt");
    odsqlite::write_store(model, store.string());
}

// An element of each kind a model needs for its references, written as the
// lines of a description.
const std::string kTest =
    "element Test base AoTest\n"
    "  attribute id type longlong base id\n"
    "  attribute name type string base name\n";
const std::string kSubTest =
    "element Sub base AoSubTest\n"
    "  attribute id type longlong base id\n"
    "  attribute name type string base name\n";
// The factor is there because AoUnit makes it obligatory: the case "obligatory base attributes
// missing" repeats this element without factor and offset and is refused.
const std::string kUnit =
    "element Unit base AoUnit\n"
    "  attribute id type longlong base id\n"
    "  attribute name type string base name\n"
    "  attribute factor type double base factor\n"
    "  attribute offset type double base offset\n";

struct Refused {
    const char *what;
    std::string description;
    // Compared for equality, so a change of wording or of a line number in the check has to be
    // repeated here.
    const char *message;  // the whole message
};

TEST(StoreBaseModel, DescriptionsTheOpenWouldChangeAreRefusedAtTheirLine)
{
    const Refused cases[] = {
        {"unknown base attribute",
         "element Env base AoEnvironment\n  attribute id type longlong base id\n  attribute n type string base "
         "nosuchbase\n",
         "m.txt:3: AoEnvironment has no base attribute 'nosuchbase' (attribute 'n')"},
        {"base attribute of another data type",
         "element Env base AoEnvironment\n  attribute id type longlong base id\n  attribute name type double base "
         "name\n",
         "m.txt:3: attribute 'name' cannot be of type DT_DOUBLE: its base attribute 'name' of AoEnvironment is "
         "DT_STRING"},
        {"one base attribute twice",
         "element Env base AoEnvironment\n  attribute id type longlong base id\n  attribute id2 type longlong "
         "base id\n",
         "m.txt:3: base attribute 'id' of element 'Env' is taken by attribute 'id' (line 2) already"},
        {"two environments",
         "element Env base AoEnvironment\n  attribute id type longlong base id\nelement Env2 base 1\n",
         "m.txt:3: element 'Env2' is a second AoEnvironment (the first is 'Env', line 1); a model has one "
         "environment"},
        {"obligatory base attributes missing",
         "element Unit base AoUnit\n  attribute id type longlong base id\n  attribute name type string base "
         "name\n",
         "m.txt:1: element 'Unit' lacks an attribute of the base attribute 'factor', which AoUnit makes "
         "obligatory"},
        {"unknown base reference", kTest + "  reference s to Sub base nosuchbase\n" + kSubTest,
         "m.txt:4: AoTest has no base reference 'nosuchbase' (reference 's')"},
        {"base reference on an attribute line", kTest + "  attribute c type longlong base children\n",
         "m.txt:4: base 'children' of attribute 'c' is a base reference of AoTest: give it on a reference line"},
        {"base attribute on a reference line", kTest + "  reference s to Sub base name\n" + kSubTest,
         "m.txt:4: base 'name' of reference 's' is a base attribute of AoTest: give it on an attribute line"},
        {"base reference to another base element", kTest + "  reference u to Unit base children range 0 many\n" + kUnit,
         "m.txt:4: base reference 'children' of AoTest leads to AoSubTest, but 'Unit' is AoUnit"},
        {"one base reference twice",
         kTest + "  reference a to Sub base children range 0 many\n  reference b to Sub base children range 0 many\n" +
             kSubTest,
         "m.txt:5: base reference 'children' of element 'Test' is taken by reference 'a' (line 4) already"},
        {"range outside the base reference's",
         kSubTest + "  reference t to Test base parent_test range 0 many\n" + kTest,
         "m.txt:4: range 0..many of reference 't' lies outside the range of its base reference 'parent_test' "
         "(0..1)"},
    };
    for (const Refused &c : cases) {
        SCOPED_TRACE(c.what);
        // A new directory for each case keeps a store written by one case from being found by the
        // file check of another.
        TempDir dir;
        try {
            init_store(c.description, dir / "m.sqlite");
            // Reached only when nothing was thrown. The failure is not fatal, so the remaining
            // cases still run.
            ADD_FAILURE() << "accepted";
        } catch (const odsqlite::Error &error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
        EXPECT_FALSE(fs::exists(dir / "m.sqlite"));
    }
}

// The trace lines of the events reported while the service was opened, with
// the events echoed to a trace file of the test's own (LOG_EVENTS = 2:
// errors and warnings).
std::string events_while_opening(const fs::path &store, const fs::path &dir)
{
    write_catalog(dir / "catalog.ini", {{"Store", store.string(), "LOG_EVENTS = 2\n"}});
    const fs::path trace = dir / "trace.txt";
    // Opened before the session, since the events wanted are those of the open itself, and closed
    // only after the inner block has destroyed the session, so that the file is complete when it
    // is read.
    IVREL_Debug_Open(trace.c_str());
    {
        Session session(dir / "catalog.ini", "Store");
        // EXPECT is used because the fatal ASSERT macros need a function returning void, and this
        // one returns the events.
        EXPECT_TRUE(session.connect_and_open("r")) << std::hex << last_report().code << " " << last_report().parameter;
        EXPECT_GT(pool_size(session.environment()), 0);
    }
    IVREL_Debug_Close();
    ERR_SetLogErrors(0);
    std::ifstream in(trace);
    std::stringstream text;
    text << in.rdbuf();
    std::string events;
    std::string line;
    while (std::getline(text, line)) {
        // Keeps the lines whose message starts with W or E and drops all other trace output. The
        // result is empty when there was neither a warning nor an error.
        if (line.find("Message: W") != std::string::npos || line.find("Message: E") != std::string::npos)
            events += line + "\n";
    }
    return events;
}

TEST(StoreBaseModel, StoresOfAcceptedDescriptionsOpenWithoutWarnings)
{
    std::ifstream example(std::string(IVREL_DATA) + "/examples/example_model.txt");
    std::stringstream example_text;
    example_text << example.rdbuf();
    // The second model is the counterpart of the refused range case: parent_test allows 0..1, so
    // 1..1 lies inside it where 0..many did not. It also names the two references as inverses of
    // each other.
    const std::string accepted[] = {
        example_text.str(),
        kTest + "  reference s to Sub base children inverse t range 0 many\n" + kSubTest +
            "  reference t to Test base parent_test inverse s range 1 1\n",
        kUnit + "  attribute description type string base description\n",
        // DT_LONG for a base attribute id, and an enumeration of the model.
        "enum state\n  item 0 off\n  item 1 on\nelement Env base AoEnvironment\n  attribute id type long base id\n"
        "  attribute name type string base name\n  attribute state type enum enum state\n",
    };
    for (const std::string &description : accepted) {
        SCOPED_TRACE(description.substr(0, 80));
        TempDir dir;
        // Fatal, unlike the other expectations, because without a store there is nothing to open.
        ASSERT_NO_THROW(init_store(description, dir / "m.sqlite"));
        // Comparing with an empty string, rather than testing for emptiness, makes a failure print
        // the offending event lines.
        EXPECT_EQ(events_while_opening(dir / "m.sqlite", dir.path()), "");
    }
}

TEST(StoreBaseModel, AStoreTheCheckWouldRefuseOpensWithAWarning)
{
    // The reason for the check: the open changes such a model with a
    // warning (the trace catches it).
    TempDir dir;
    // The same fault as the refused case "base attribute of another data type": name is a string
    // in the base model but a double here. init_store would throw on it, so the store is made with
    // make_store.
    make_store(dir / "m.sqlite",
               "element Env base AoEnvironment\n  attribute id type longlong base id\n"
               "  attribute name type double base name\n");
    // Finding an event here also shows that events_while_opening can catch one, which gives weight
    // to the empty results expected in the test before.
    EXPECT_NE(events_while_opening(dir / "m.sqlite", dir.path()).find("AO_INVALID_DATATYPE"), std::string::npos);
}

TEST(StoreBaseModel, AnUnreadableBaseModelIsNamed)
{
    // One parsed model serves both calls. The messages name the base model's path and carry no
    // "m.txt:" line, since the fault is not in the description.
    odsqlite::ModelDesc model = odsqlite::parse_description(kTest, "m.txt");
    TempDir dir;
    const std::string absent = (dir / "absent.htm").string();
    try {
        odsqlite::check_against_base_model(model, absent, "m.txt");
        ADD_FAILURE() << "accepted";
    } catch (const odsqlite::Error &error) {
        EXPECT_EQ(std::string(error.what()), "the base model " + absent + " cannot be read: No such file or directory");
    }
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the check reads it. The file can be read but holds no AoEnvironment, so it gets
    // a different message from the absent one.
    std::ofstream(dir / "empty.htm") << "<html></html>\n";
    const std::string empty = (dir / "empty.htm").string();
    try {
        odsqlite::check_against_base_model(model, empty, "m.txt");
        ADD_FAILURE() << "accepted";
    } catch (const odsqlite::Error &error) {
        EXPECT_EQ(std::string(error.what()),
                  "the base model " + empty + " holds no base model (its AoEnvironment is missing)");
    }
}

}  // namespace

}  // namespace store_base_model_test
