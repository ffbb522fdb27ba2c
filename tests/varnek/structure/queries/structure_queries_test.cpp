// What a client asks of its session's application structure, end to end on
// a store made by odsqlite-init: elements by id and name, by name pattern,
// base type and top level, their names, the enumerations; the hidden
// environment element below ODS version 4.09, the READ rule under a user
// group, and the reports of unknown names, ids and bad arguments.
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "internal/application_element.h"
#include "ivrel_appl_elem.h"
#include "ivrel_error.h"
#include "ivrel_object_list.h"
#include "ivrel_string_list.h"
#include "queries_fixture.h"
#include "varnek_application_element.h"
#include "varnek_application_structure.h"

namespace structure_queries_test {

namespace {

using namespace sessiontest;
using namespace queriestest;
using Names = std::vector<std::string>;

// Gives a printable name even for a null element or an element without a name, so a failed lookup
// shows up in EXPECT_EQ as "(none)" against the expected name instead of being dereferenced.
std::string name_of(ApplicationElement *element)
{
    const char *name = element ? AE_GetName(element->element, TRUE) : nullptr;
    return name ? name : "(none)";
}

// The names of the elements of an object list (none: nullopt), which the
// call gives back.
std::optional<Names> element_names(ObjectList *list)
{
    // A null list (the call refused) and an empty list (the call succeeded with no elements) stay
    // apart here: the first gives nullopt, the second an empty vector. The case tables rely on
    // that difference.
    if (!list)
        return std::nullopt;
    Names names;
    for (int32_t i = 0; i < list->count; ++i)
        names.push_back(name_of(static_cast<ApplicationElement *>(list->objects[i])));
    // The names were copied into std::string before this point, so the result stays valid once the
    // list is gone. The caller must not use the list after handing it in.
    ObjectListDelete(list);
    return names;
}

// The counterpart of element_names for calls that return plain strings: same ownership, same split
// between nullopt and empty, so both kinds of call can be compared with the same expected value.
std::optional<Names> string_names(StringList *list)
{
    if (!list)
        return std::nullopt;
    Names names;
    // A null entry is replaced by "(null)" because building a std::string from a null pointer is
    // undefined; it then fails the comparison in a readable way.
    for (int32_t i = 0; i < list->count; ++i)
        names.emplace_back(list->stream[i] ? list->stream[i] : "(null)");
    StringListDelete(list);
    return names;
}

// Opens structures for the tests and keeps what it opened in three vectors. A test releases the
// elements and lists it gets from a structure itself, but not the structure, session or factory.
class StructureQueries : public testing::Test {
protected:
    void TearDown() override
    {
        // Releases in the reverse order of creation: structures, then the sessions they came from,
        // then the factories. The store goes last, since the fixture's members are destroyed only
        // after TearDown.
        for (ApplicationStructure *structure : structures_)
            ApplicationStructure_Delete(structure);
        for (AoSession *session : sessions_)
            end_session(session);
        for (AoFactory *factory : factories_)
            AoFactory_Delete(factory);
    }

    // The structure of a new session of a catalog with the lines given,
    // opened as a client opens it (given back at the end of the test).
    ApplicationStructure *structure(const char *auth, const std::string &lines = "")
    {
        // Each call makes its own catalog, factory and session on the one store, so a test can
        // hold structures with different users or version lines side by side.
        AoFactory *factory = store_.factory(store_.catalog(lines));
        // EXPECT with an explicit return is used because the ASSERT macros only work in functions
        // returning void. Callers therefore have to check the returned pointer themselves.
        EXPECT_NE(factory, nullptr);
        if (!factory)
            return nullptr;
        // Recorded before the session is tried, so the factory is still released in TearDown when
        // the login fails. The session is recorded ahead of its structure for the same reason.
        factories_.push_back(factory);
        AoSession *session = AoFactory_NewSession(factory, auth);
        EXPECT_NE(session, nullptr) << auth;
        if (!session)
            return nullptr;
        sessions_.push_back(session);
        ApplicationStructure *made = AoSession_GetApplicationStructure(session);
        EXPECT_NE(made, nullptr);
        if (made)
            structures_.push_back(made);
        return made;
    }

    // googletest builds a new fixture object for each test, so each test starts with a store of
    // its own made from the model and instances.
    StoreFixture store_{kQueriesModel, kQueriesInstances};
    std::vector<AoFactory *> factories_;
    std::vector<AoSession *> sessions_;
    std::vector<ApplicationStructure *> structures_;
};

// One lookup of an element: by name, or by id when `name` is none.
struct Lookup {
    const char *name;
    // Ignored when a name is set, so the tables put 0 there.
    uint32_t id;
};

// Lets one table mix both kinds of lookup. A non-null result is a reference the caller must give
// back with ApplicationElement_Delete.
ApplicationElement *look_up(ApplicationStructure *structure, const Lookup &lookup)
{
    if (lookup.name)
        return ApplicationStructure_GetElementByName(structure, lookup.name);
    // The low word comes first: {6, 0} is the id 6.
    T_LONGLONG id{lookup.id, 0};
    return ApplicationStructure_GetElementById(structure, &id);
}

TEST_F(StructureQueries, ElementsByNameAndIdFollowTheVersionRule)
{
    struct Case {
        bool visible;  // ODS version 4.1, else 4.0 (no version given)
        Lookup lookup;
        const char *found;  // none: refused with the report below
        // The code and the parameter are compared only in rows without a found name; in the others
        // they are fillers.
        uint32_t code;
        std::string parameter;
    };
    // With no version line, Environment is refused by name and by id with its own text, "Suppress
    // Environment", unlike an unknown name or id. The row "test" shows that element names are
    // matched with their case, although the model has "Test".
    const Case cases[] = {
        {false, {"Test", 0}, "Test", 0, ""},
        {false, {nullptr, 6}, "SubTest", 0, ""},
        {false, {"Environment", 0}, nullptr, AO_NOT_FOUND, "Suppress Environment"},
        {false, {nullptr, 1}, nullptr, AO_NOT_FOUND, "Suppress Environment"},
        {true, {"Environment", 0}, "Environment", 0, ""},
        {true, {nullptr, 1}, "Environment", 0, ""},
        {true, {"Nope", 0}, nullptr, AO_NOT_FOUND, "Application element with name Nope in environment Environment"},
        {false, {"test", 0}, nullptr, AO_NOT_FOUND, "Application element with name test in environment Environment"},
        {true, {nullptr, 99}, nullptr, AO_NOT_FOUND, "Application element with Id 99"},
    };
    // Both structures belong to root, who may read all elements, so the version line is the only
    // difference between them.
    ApplicationStructure *hidden = structure(kRoot);
    ApplicationStructure *shown = structure(kRoot, kVersion41);
    ASSERT_TRUE(hidden && shown);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.lookup.name ? c.lookup.name : std::to_string(c.lookup.id));
        // Clears the report of the previous row; otherwise the check for no error, or the report
        // read below, could see an old one.
        ERR_Reset();
        ApplicationElement *element = look_up(c.visible ? shown : hidden, c.lookup);
        if (c.found) {
            EXPECT_EQ(name_of(element), c.found);
            EXPECT_FALSE(ERR_isOccured());
        } else {
            EXPECT_EQ(element, nullptr);
            const Report report = last_report();
            EXPECT_EQ(report.code, c.code);
            EXPECT_EQ(report.parameter, c.parameter);
        }
        // Stands outside the branches so that an element returned where none was expected is
        // released too.
        if (element)
            ApplicationElement_Delete(element);
    }
}

// The three ways to reach Test must give the same pointer, each with a reference of its own that
// the caller has to release.
TEST_F(StructureQueries, LookupsGiveTheObjectTheStructureKeeps)
{
    ApplicationStructure *made = structure(kRoot);
    ASSERT_NE(made, nullptr);
    ApplicationElement *byName = ApplicationStructure_GetElementByName(made, "Test");
    T_LONGLONG id{5, 7};  // the high word is not looked at
    ApplicationElement *byId = ApplicationStructure_GetElementById(made, &id);
    // "Te*" matches Test but not Tag, so the list has exactly one entry.
    ObjectList *listed = ApplicationStructure_GetElements(made, "Te*");
    ASSERT_TRUE(byName && listed && listed->count == 1);
    EXPECT_EQ(byId, byName);
    EXPECT_EQ(listed->objects[0], byName);
    // The caller's references: three, beside the structure's own.
    const int32_t count = reinterpret_cast<ObjectHeader *>(byName)->refCount;
    // Deleting the list also gives back the reference it holds on its element.
    ObjectListDelete(listed);
    // The same pointer as byName, but a separate reference; byName's keeps the object alive for
    // the read below.
    ApplicationElement_Delete(byId);
    // Two of the three references are gone by now, one with the list and one with byId. If the
    // count was 4 before, it must now be 2.
    EXPECT_EQ(reinterpret_cast<ObjectHeader *>(byName)->refCount, count - 2);
    ApplicationElement_Delete(byName);
}

TEST_F(StructureQueries, ListsTakeThePatternAndTheVersionRule)
{
    using List = std::function<std::optional<Names>(ApplicationStructure *, const char *)>;
    // The six wrappers give calls with different return types one signature, so a single table can
    // drive them. Each also releases its list through the helper it uses.
    const List getElements = [](ApplicationStructure *s, const char *p) {
        return element_names(ApplicationStructure_GetElements(s, p));
    };
    const List listElements = [](ApplicationStructure *s, const char *p) {
        return string_names(ApplicationStructure_ListElements(s, p));
    };
    const List byBaseType = [](ApplicationStructure *s, const char *p) {
        return element_names(ApplicationStructure_GetElementsByBaseType(s, p));
    };
    const List listByBaseType = [](ApplicationStructure *s, const char *p) {
        return string_names(ApplicationStructure_ListElementsByBaseType(s, p));
    };
    const List topLevel = [](ApplicationStructure *s, const char *p) {
        return element_names(ApplicationStructure_GetTopLevelElements(s, p));
    };
    const List listTopLevel = [](ApplicationStructure *s, const char *p) {
        return string_names(ApplicationStructure_ListTopLevelElements(s, p));
    };
    struct Case {
        const char *what;
        // Points at one of the function objects above, which must outlive the table.
        const List *call;
        bool visible;
        const char *pattern;
        // nullopt means that the call returns null and reports an error; an empty Names means that
        // it returns a list with no entries.
        std::optional<Names> names;
        uint32_t code;  // of a call that gives none
        std::string parameter;
    };
    // The vectors are compared in order, so these lists also fix the sequence, which is that of
    // the element ids: User 2, Group 3, Test 5, up to Secret 8.
    const Names all{"User", "Group", "Test", "SubTest", "Tag", "Secret"};
    const Names withEnvironment{"Environment", "User", "Group", "Test", "SubTest", "Tag", "Secret"};
    // SubTest is missing because its parent_test reference makes it a child of Test. Tag stays,
    // although its owner reference points to Test too.
    const Names top{"User", "Group", "Test", "Tag", "Secret"};
    const Names topWithEnvironment{"Environment", "User", "Group", "Test", "Tag", "Secret"};
    // A pattern that matches only the hidden Environment gives an empty list from GetElements,
    // while "Nope*", which matches nothing in the model, is refused. GetTopLevelElements refuses
    // "Env*" as well. A null pattern acts like "*". Base types are matched without regard to case
    // ("aotest" finds Test) and may be patterns: "AoUser*" covers AoUser and AoUserGroup, hence
    // User and Group.
    const Case cases[] = {
        {"GetElements", &getElements, false, "*", all, 0, ""},
        {"GetElements", &getElements, true, "*", withEnvironment, 0, ""},
        {"GetElements", &getElements, false, nullptr, all, 0, ""},
        {"GetElements", &getElements, false, "T*", Names{"Test", "Tag"}, 0, ""},
        {"GetElements", &getElements, false, "Env*", Names{}, 0, ""},
        {"GetElements", &getElements, false, "Nope*", std::nullopt, AO_NOT_FOUND,
         "Application element with pattern Nope*"},
        {"ListElements", &listElements, false, "*", all, 0, ""},
        {"ListElements", &listElements, true, "*", withEnvironment, 0, ""},
        {"ListElements", &listElements, true, "?ub*", Names{"SubTest"}, 0, ""},
        {"ListElements", &listElements, false, "Nope*", std::nullopt, AO_NOT_FOUND,
         "Application element with pattern Nope*"},
        {"GetElementsByBaseType", &byBaseType, false, "AoAny", Names{"Tag", "Secret"}, 0, ""},
        {"GetElementsByBaseType", &byBaseType, false, "aotest", Names{"Test"}, 0, ""},
        {"GetElementsByBaseType", &byBaseType, false, "AoEnvironment", Names{}, 0, ""},
        {"GetElementsByBaseType", &byBaseType, true, "AoEnvironment", Names{"Environment"}, 0, ""},
        {"GetElementsByBaseType", &byBaseType, false, "AoMeasurement", std::nullopt, AO_NOT_FOUND,
         "Application Element of type AoMeasurement"},
        {"ListElementsByBaseType", &listByBaseType, false, "AoUser*", Names{"User", "Group"}, 0, ""},
        {"ListElementsByBaseType", &listByBaseType, false, "AoEnvironment", Names{}, 0, ""},
        {"ListElementsByBaseType", &listByBaseType, true, "AoEnvironment", Names{"Environment"}, 0, ""},
        {"GetTopLevelElements", &topLevel, false, "*", top, 0, ""},
        {"GetTopLevelElements", &topLevel, true, "*", topWithEnvironment, 0, ""},
        // A base type first, then a name pattern.
        {"GetTopLevelElements", &topLevel, false, "AoTest", Names{"Test"}, 0, ""},
        {"GetTopLevelElements", &topLevel, false, "T*", Names{"Test", "Tag"}, 0, ""},
        {"GetTopLevelElements", &topLevel, false, "AoSubTest", std::nullopt, AO_NOT_FOUND,
         "Top level application element with pattern AoSubTest"},
        {"GetTopLevelElements", &topLevel, false, "Env*", std::nullopt, AO_NOT_FOUND,
         "Top level application element with pattern Env*"},
        {"ListTopLevelElements", &listTopLevel, false, "*", top, 0, ""},
        {"ListTopLevelElements", &listTopLevel, true, "*", topWithEnvironment, 0, ""},
        {"ListTopLevelElements", &listTopLevel, false, "Sub*", std::nullopt, AO_NOT_FOUND,
         "Top level application element with pattern Sub*"},
        // Only a name pattern.
        {"ListTopLevelElements", &listTopLevel, false, "AoTest", std::nullopt, AO_NOT_FOUND,
         "Application element with pattern AoTest"},
    };
    ApplicationStructure *hidden = structure(kRoot);
    ApplicationStructure *shown = structure(kRoot, kVersion41);
    ASSERT_TRUE(hidden && shown);
    for (const Case &c : cases) {
        // Call, pattern and version together identify the row, since the same call and pattern can
        // appear under both versions.
        SCOPED_TRACE(std::string(c.what) + " " + (c.pattern ? c.pattern : "(null)") + (c.visible ? " 4.1" : " 4.0"));
        ERR_Reset();
        const std::optional<Names> names = (*c.call)(c.visible ? shown : hidden, c.pattern);
        // Compares the optionals as a whole: nullopt equals only nullopt, so an empty list where a
        // refusal is expected fails, and the other way round.
        EXPECT_EQ(names, c.names);
        // Only a refused call has its report checked; an empty list is judged by its names alone.
        if (!c.names) {
            const Report report = last_report();
            EXPECT_EQ(report.code, c.code);
            EXPECT_EQ(report.parameter, c.parameter);
        }
    }
}

// Lists leave out an element the user may not read without failing, whereas asking for that
// element directly is refused with AO_ACCESS_DENIED.
TEST_F(StructureQueries, AnElementWithoutReadRightIsAbsentUnderTheUsersGroup)
{
    ApplicationStructure *alice = structure(kAlice);
    ApplicationStructure *root = structure(kRoot);
    ASSERT_TRUE(alice && root);
    // Secret is missing because its acl names group 11 and alice is in group 10. Environment is
    // missing for another reason: the catalog has no version line.
    const Names readable{"User", "Group", "Test", "SubTest", "Tag"};
    EXPECT_EQ(string_names(ApplicationStructure_ListElements(alice, "*")), readable);
    EXPECT_EQ(element_names(ApplicationStructure_GetElements(alice, "*")), readable);
    // Tag and Secret share the base type AoAny; the call still succeeds and returns the readable
    // one.
    EXPECT_EQ(element_names(ApplicationStructure_GetElementsByBaseType(alice, "AoAny")), Names{"Tag"});
    EXPECT_EQ(string_names(ApplicationStructure_ListElementsByBaseType(alice, "AoAny")), Names{"Tag"});
    EXPECT_EQ(string_names(ApplicationStructure_ListTopLevelElements(alice, "*")),
              (Names{"User", "Group", "Test", "Tag"}));
    // "S*" matches SubTest, which is not top level, and Secret, which alice may not read. The
    // result is an empty list, not a refusal, unlike the hidden Environment under "Env*".
    EXPECT_EQ(element_names(ApplicationStructure_GetTopLevelElements(alice, "S*")), Names{});
    ERR_Reset();
    EXPECT_EQ(ApplicationStructure_GetElementByName(alice, "Secret"), nullptr);
    EXPECT_EQ(last_report().code, AO_ACCESS_DENIED);
    // Id 8 is Secret in the model; the same id is used for root below.
    T_LONGLONG id{8, 0};
    // Needed so that the next check sees the report of the lookup by id and not the one left by
    // the lookup by name.
    ERR_Reset();
    EXPECT_EQ(ApplicationStructure_GetElementById(alice, &id), nullptr);
    EXPECT_EQ(last_report().code, AO_ACCESS_DENIED);
    // A user without restriction sees it.
    ApplicationElement *secret = ApplicationStructure_GetElementById(root, &id);
    EXPECT_EQ(name_of(secret), "Secret");
    if (secret)
        ApplicationElement_Delete(secret);
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(string_names(ApplicationStructure_ListElementsByBaseType(root, "AoAny")), (Names{"Tag", "Secret"}));
}

TEST_F(StructureQueries, EnumerationNamesAreListed)
{
    ApplicationStructure *made = structure(kRoot);
    ASSERT_NE(made, nullptr);
    const std::optional<Names> names = string_names(ApplicationStructure_ListEnumerations(made));
    // Has to stop the test on a refused call, because the next line dereferences the optional.
    ASSERT_TRUE(names);
    // Checks only that the model's enumeration is among the names, so further enumerations in the
    // list do not matter.
    EXPECT_NE(std::find(names->begin(), names->end(), "test_status"), names->end());
}

TEST_F(StructureQueries, BadArgumentsAreRefusedWithTheirReports)
{
    ApplicationStructure *made = structure(kRoot);
    ASSERT_NE(made, nullptr);
    struct Case {
        const char *what;
        // Returns void * so that calls giving elements, object lists and string lists fit in one
        // table; only null or not null matters here.
        std::function<void *()> call;
        uint32_t code;
        std::string parameter;
    };
    // A live object of another type, the session opened by the line above, which stays open until
    // TearDown. The calls can thus read its type and report it.
    auto *notAStructure = reinterpret_cast<ApplicationStructure *>(sessions_.front());
    const std::string wrong = "expected: ApplicationStructure, input: " + std::to_string(OBJ_API_AOSESSION);
    T_LONGLONG id{5, 0};
    // A null structure gives AO_NO_OBJECT with the expected type's name, and an object of another
    // type gives AO_WRONG_OBJECT with both types. With a valid structure, a missing id and a
    // missing name have different codes. The lambdas capture by reference, so the variables above
    // must outlive the table.
    const Case cases[] = {
        {"GetElementById no id", [&] { return (void *)ApplicationStructure_GetElementById(made, nullptr); },
         AO_WRONG_ARGUMENTS, "No applElemId ar ApplicationStructure_GetElementById"},
        {"GetElementByName no name", [&] { return (void *)ApplicationStructure_GetElementByName(made, nullptr); },
         AO_BAD_PARAMETER, "No name defined at ApplicationStructure_GetElementByName"},
        {"GetElementById", [&] { return (void *)ApplicationStructure_GetElementById(nullptr, &id); }, AO_NO_OBJECT,
         "ApplicationStructure"},
        {"GetElementById", [&] { return (void *)ApplicationStructure_GetElementById(notAStructure, &id); },
         AO_WRONG_OBJECT, wrong},
        {"GetElementByName", [&] { return (void *)ApplicationStructure_GetElementByName(notAStructure, "Test"); },
         AO_WRONG_OBJECT, wrong},
        {"GetElements", [&] { return (void *)ApplicationStructure_GetElements(nullptr, "*"); }, AO_NO_OBJECT,
         "ApplicationStructure"},
        {"GetElementsByBaseType",
         [&] { return (void *)ApplicationStructure_GetElementsByBaseType(notAStructure, "AoTest"); }, AO_WRONG_OBJECT,
         wrong},
        {"GetTopLevelElements", [&] { return (void *)ApplicationStructure_GetTopLevelElements(nullptr, "*"); },
         AO_NO_OBJECT, "ApplicationStructure"},
        {"ListElements", [&] { return (void *)ApplicationStructure_ListElements(notAStructure, "*"); }, AO_WRONG_OBJECT,
         wrong},
        {"ListElementsByBaseType",
         [&] { return (void *)ApplicationStructure_ListElementsByBaseType(nullptr, "AoTest"); }, AO_NO_OBJECT,
         "ApplicationStructure"},
        {"ListTopLevelElements", [&] { return (void *)ApplicationStructure_ListTopLevelElements(notAStructure, "*"); },
         AO_WRONG_OBJECT, wrong},
        {"ListEnumerations", [&] { return (void *)ApplicationStructure_ListEnumerations(nullptr); }, AO_NO_OBJECT,
         "ApplicationStructure"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ERR_Reset();
        EXPECT_EQ(c.call(), nullptr);
        const Report report = last_report();
        EXPECT_EQ(report.code, c.code);
        EXPECT_EQ(report.parameter, c.parameter);
    }
}

TEST_F(StructureQueries, TracesItsArgumentsFromLevel5AndItsResultFromLevel4)
{
    ApplicationStructure *made = structure(kRoot);
    ASSERT_NE(made, nullptr);
    struct Case {
        const char *operation;
        std::function<void()> call;
        // Null for a call that takes nothing besides the structure, as ListEnumerations; the
        // argument check is then skipped.
        const char *argument;  // the argument's line
        const char *result;    // a piece of the result's print
    };
    T_LONGLONG id{5, 0};
    // Both elements are fetched before any trace is captured, so these lookups cannot add lines to
    // the text examined below. They serve as arguments of the GetRelations row.
    ApplicationElement *test = ApplicationStructure_GetElementByName(made, "Test");
    ApplicationElement *subTest = ApplicationStructure_GetElementByName(made, "SubTest");
    ASSERT_TRUE(test && subTest);
    // Each call releases its own result, because it runs twice, once per level. The patterns each
    // match a single element, so the expected piece of the result is unambiguous: "Ta*" gives Tag
    // and not Test.
    const Case cases[] = {
        {"ApplicationStructure_GetElementById",
         [&] { ApplicationElement_Delete(ApplicationStructure_GetElementById(made, &id)); }, "applElemId: 5\n", "Test"},
        {"ApplicationStructure_GetElementByName",
         [&] { ApplicationElement_Delete(ApplicationStructure_GetElementByName(made, "SubTest")); }, "name: SubTest\n",
         "SubTest"},
        {"ApplicationStructure_GetElements", [&] { element_names(ApplicationStructure_GetElements(made, "Ta*")); },
         "pattern: Ta*\n", "Tag"},
        {"ApplicationStructure_GetElementsByBaseType",
         [&] { element_names(ApplicationStructure_GetElementsByBaseType(made, "AoSubTest")); }, "baseType: AoSubTest\n",
         "SubTest"},
        {"ApplicationStructure_GetTopLevelElements",
         [&] { element_names(ApplicationStructure_GetTopLevelElements(made, "Sec*")); }, "pattern: Sec*\n", "Secret"},
        {"ApplicationStructure_ListElements", [&] { string_names(ApplicationStructure_ListElements(made, "Gr*")); },
         "pattern: Gr*\n", "Group"},
        {"ApplicationStructure_ListElementsByBaseType",
         [&] { string_names(ApplicationStructure_ListElementsByBaseType(made, "AoUser")); }, "baseType: AoUser\n",
         "User"},
        {"ApplicationStructure_ListTopLevelElements",
         [&] { string_names(ApplicationStructure_ListTopLevelElements(made, "Us*")); }, "pattern: Us*\n", "User"},
        {"ApplicationStructure_ListEnumerations", [&] { string_names(ApplicationStructure_ListEnumerations(made)); },
         nullptr, "test_status"},
        {"ApplicationStructure_GetEnumerationDefinition",
         [&] { releaseRef(ApplicationStructure_GetEnumerationDefinition(made, "test_status")); }, "name: test_status\n",
         "Enumeration Definition: test_status"},
        {"ApplicationStructure_GetRelations",
         [&] { ObjectListDelete(ApplicationStructure_GetRelations(made, subTest, test)); }, "elem1:\n",
         "Number of objects in list: 1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.operation);
        for (int32_t level : {4, 5}) {
            // A new capture for each level, so that text traced at one level cannot satisfy the
            // checks of the other.
            ivtest::TraceCapture trace;
            {
                // Lives in an inner block that covers just the call and ends before the trace is
                // read.
                ivtest::DebugLevel traced(level);
                c.call();
            }
            const std::string text = trace.text();
            const std::string returned = std::string("Return ") + c.operation + "():\n";
            // The line that marks the entry. The line break in the searched text matters: the
            // return line has a colon after the parentheses, so it cannot pass for the entry line.
            EXPECT_NE(text.find(std::string(c.operation) + "()\n"), std::string::npos) << text;
            const size_t at = text.find(returned);
            // Must stop here when the return line is missing, since the next search starts at its
            // position.
            ASSERT_NE(at, std::string::npos) << text;
            // Searches from the return line onwards because an argument line can contain the same
            // text: at level 5 "name: SubTest" comes from the argument and would match "SubTest"
            // without any result printed.
            EXPECT_NE(text.find(c.result, at), std::string::npos) << text;
            if (c.argument) {
                // Checks both directions at once: the argument's line must be present at level 5
                // and absent at level 4.
                EXPECT_EQ(text.find(c.argument) != std::string::npos, level == 5) << text;
            }
        }
    }
    // These two references were held through all the rows, since the GetRelations call uses both
    // elements.
    ApplicationElement_Delete(test);
    ApplicationElement_Delete(subTest);
}

}  // namespace

}  // namespace structure_queries_test
