// The base structure of a session, on a store made by odsqlite-init and
// opened as a client opens it: its version, its elements by id, type,
// pattern and at the top level with and without the environment's base
// element, the relation between two elements, and the release point of the
// structure whose cached objects hold it.
#include "base_fixture.h"

namespace base_structure_test {

namespace {

using namespace basetest;

TEST_F(BaseStore, VersionIsTheBaseModelsAndAWrongObjectGetsNone)
{
    BaseStructure *base = session_base();
    ASSERT_NE(base, nullptr);
    EXPECT_FALSE(taken(BaseStructure_GetVersion(base)).empty());

    ApplicationStructure *structure = AoSession_GetApplicationStructure(sessions_[0]);
    ASSERT_NE(structure, nullptr);
    EXPECT_EQ(BaseStructure_GetVersion(reinterpret_cast<BaseStructure *>(structure)), nullptr);
    EXPECT_EQ(last_report().code, AO_WRONG_OBJECT);
    EXPECT_EQ(last_report().parameter, "expected: BaseStructure, input: 2004");
    ApplicationStructure_Delete(structure);
    EXPECT_EQ(BaseStructure_GetVersion(nullptr), nullptr);
    EXPECT_EQ(last_report().code, AO_NO_OBJECT);
    EXPECT_EQ(last_report().parameter, "BaseStructure");
}

// The environment's base element is in the lists only while the session's
// ODS version is 4.09 or more; the flag's setter answers false either way.
TEST_F(BaseStore, EnvironmentElementIsListedFromVersion409)
{
    struct Case {
        const char *lines;
        bool listed;
    };
    for (const Case &c :
         {Case{"IGNORE_SECURITY = yes\n", false}, Case{"IGNORE_SECURITY = yes\nODSVERSION = 4.0\n", false},
          Case{"IGNORE_SECURITY = yes\nODSVERSION = 4.09\n", true},
          Case{"IGNORE_SECURITY = yes\nODSVERSION = 5.0\n", true}}) {
        SCOPED_TRACE(c.lines);
        BaseStructure *base = session_base(c.lines);
        ASSERT_NE(base, nullptr);
        EXPECT_EQ(base->reportEnv, c.listed);

        const std::vector<std::string> all = element_types(BaseStructure_GetElements(base, "*"));
        EXPECT_EQ(contains(all, "AoEnvironment"), c.listed);
        EXPECT_TRUE(contains(all, "AoSubTest"));
        EXPECT_EQ(strings(BaseStructure_ListElements(base, "*")), all);

        const std::vector<std::string> top = element_types(BaseStructure_GetTopLevelElements(base, nullptr));
        EXPECT_EQ(contains(top, "AoEnvironment"), c.listed);
        EXPECT_EQ(strings(BaseStructure_ListTopLevelElements(base, "*")), top);

        // Only the environment matches: an empty list while it is hidden.
        const std::vector<std::string> alone = strings(BaseStructure_ListElements(base, "AoEnv*"));
        EXPECT_EQ(alone, c.listed ? std::vector<std::string>{"AoEnvironment"} : std::vector<std::string>{});
        ObjectList *list = BaseStructure_GetElements(base, "AoEnv*");
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->count, c.listed ? 1 : 0);
        ObjectListDelete(list);
        // Looked up by id or type it is there in any case.
        T_LONGLONG one{1, 0};
        BaseElement *environment = BaseStructure_GetElementById(base, &one);
        ASSERT_NE(environment, nullptr);
        EXPECT_EQ(taken(BaseElement_GetType(environment)), "AoEnvironment");
        BaseElement_Delete(environment);

        EXPECT_FALSE(BaseStructure_ReportEnv(base, !c.listed));
        EXPECT_EQ(contains(element_types(BaseStructure_GetElements(base, "*")), "AoEnvironment"), !c.listed);
    }
}

// The top level: elements without father and those whose father is the
// environment; a pattern narrows the candidates.
TEST_F(BaseStore, TopLevelElementsAreThoseBelowTheEnvironment)
{
    BaseStructure *base = session_base("IGNORE_SECURITY = yes\nODSVERSION = 4.09\n");
    ASSERT_NE(base, nullptr);
    const std::vector<std::string> top = element_types(BaseStructure_GetTopLevelElements(base, "*"));
    for (const char *name : {"AoEnvironment", "AoTest", "AoUnit", "AoUser", "AoUserGroup", "AoNameMap"})
        EXPECT_TRUE(contains(top, name)) << name;
    for (const char *name : {"AoSubTest", "AoMeasurement", "AoLocalColumn", "AoParameter"})
        EXPECT_FALSE(contains(top, name)) << name;
    EXPECT_EQ(strings(BaseStructure_ListTopLevelElements(base, "AoUser*")),
              (std::vector<std::string>{"AoUser", "AoUserGroup"}));
}

// A pattern that matches nothing, and one whose matches are none at the top
// level, give no list, each naming its cause.
TEST_F(BaseStore, PatternsWithoutResultNameTheirCause)
{
    BaseStructure *base = session_base();
    ASSERT_NE(base, nullptr);
    struct Case {
        const char *pattern;
        bool topLevel;
        const char *text;
    };
    for (const Case &c : {Case{"NoSuch*", false, "base element with pattern NoSuch*"},
                          Case{"NoSuch*", true, "base element with pattern NoSuch*"},
                          Case{"AoSub*", true, "top-level base element with pattern AoSub*"}}) {
        SCOPED_TRACE(c.pattern);
        ERR_Reset();
        EXPECT_EQ(c.topLevel ? BaseStructure_GetTopLevelElements(base, c.pattern)
                             : BaseStructure_GetElements(base, c.pattern),
                  nullptr);
        EXPECT_EQ(last_report().code, AO_NOT_FOUND);
        EXPECT_EQ(last_report().parameter, c.text);
        ERR_Reset();
        EXPECT_EQ(c.topLevel ? BaseStructure_ListTopLevelElements(base, c.pattern)
                             : BaseStructure_ListElements(base, c.pattern),
                  nullptr);
        EXPECT_EQ(last_report().parameter, c.text);
    }
}

// One object per base element while the structure lives, whichever road
// finds it; patterns and type names ignore case.
TEST_F(BaseStore, EveryRoadGivesTheOneCachedObject)
{
    BaseStructure *base = session_base();
    ASSERT_NE(base, nullptr);
    BaseElement *byType = BaseStructure_GetElementByType(base, "AoTest");
    BaseElement *again = BaseStructure_GetElementByType(base, "aotest");
    ASSERT_NE(byType, nullptr);
    EXPECT_EQ(again, byType);
    T_LONGLONG id{static_cast<uint32_t>(BE_GetId(byType->element)), 0};
    BaseElement *byId = BaseStructure_GetElementById(base, &id);
    EXPECT_EQ(byId, byType);
    ObjectList *listed = BaseStructure_GetElements(base, "AOTEST");
    ASSERT_NE(listed, nullptr);
    ASSERT_EQ(listed->count, 1);
    EXPECT_EQ(listed->objects[0], byType);
    EXPECT_EQ(byType->structure, base);
    for (BaseElement *e : {byType, again, byId})
        BaseElement_Delete(e);
    ObjectListDelete(listed);

    const T_LONGLONG unknown{77, 0};
    struct Miss {
        std::function<BaseElement *()> lookup;
        uint32_t code;
        const char *text;
    };
    for (const Miss &m : {
             Miss{[&] { return BaseStructure_GetElementByType(base, nullptr); }, AO_BAD_PARAMETER,
                  "No beType defined at BaseStructure_GetElementByType"},
             Miss{[&] { return BaseStructure_GetElementByType(base, "AoNothing"); }, AO_NOT_FOUND,
                  "Base element with name AoNothing"},
             Miss{[&] { return BaseStructure_GetElementById(base, nullptr); }, AO_BAD_PARAMETER,
                  "No id defined at BaseStructure_GetElementById"},
             Miss{[&] { return BaseStructure_GetElementById(base, &unknown); }, AO_NOT_FOUND,
                  "Base element with id 77"},
         }) {
        SCOPED_TRACE(m.text);
        ERR_Reset();
        EXPECT_EQ(m.lookup(), nullptr);
        EXPECT_EQ(last_report().code, m.code);
        EXPECT_EQ(last_report().parameter, m.text);
    }
}

TEST_F(BaseStore, RelationBetweenTwoElements)
{
    BaseStructure *base = session_base();
    ASSERT_NE(base, nullptr);
    BaseElement *test = BaseStructure_GetElementByType(base, "AoTest");
    BaseElement *subTest = BaseStructure_GetElementByType(base, "AoSubTest");
    BaseElement *unit = BaseStructure_GetElementByType(base, "AoUnit");
    ASSERT_TRUE(test && subTest && unit);

    BaseRelation *children = BaseStructure_GetRelation(base, test, subTest);
    ASSERT_NE(children, nullptr);
    EXPECT_EQ(taken(BaseRelation_GetRelationName(children)), "children");
    EXPECT_EQ(children->structure, base);
    BaseRelation *again = BaseStructure_GetRelation(base, test, subTest);
    EXPECT_EQ(again, children);
    BaseRelation_Delete(again);
    BaseRelation_Delete(children);

    ERR_Reset();
    EXPECT_EQ(BaseStructure_GetRelation(base, test, unit), nullptr);
    EXPECT_EQ(last_report().code, AO_NO_BASE_REFERENCE);
    for (auto [first, second] :
         {std::pair{test, static_cast<BaseElement *>(nullptr)}, std::pair{static_cast<BaseElement *>(nullptr), test}}) {
        ERR_Reset();
        EXPECT_EQ(BaseStructure_GetRelation(base, first, second), nullptr);
        EXPECT_EQ(last_report().code, AO_WRONG_ARGUMENTS);
        EXPECT_EQ(last_report().parameter, "No base elements");
    }
    ERR_Reset();
    EXPECT_EQ(BaseStructure_GetRelation(base, test, reinterpret_cast<BaseElement *>(base)), nullptr);
    EXPECT_EQ(last_report().code, AO_WRONG_OBJECT);
    for (BaseElement *e : {test, subTest, unit})
        BaseElement_Delete(e);
}

// A structure whose only references are those of its cached objects is torn
// down when the client gives back its own; the objects it handed out live on
// without structure.
TEST_F(BaseStore, StructureHeldOnlyByItsCacheGoesWithTheClientsReference)
{
    session_base();  // the store's root, loaded with the base model
    AsamC *root = sessions_[0]->root;
    BaseStructure *base = BaseStructure_Create(root);
    ASSERT_NE(base, nullptr);
    BaseElement *test = BaseStructure_GetElementByType(base, "AoTest");
    BaseElement *subTest = BaseStructure_GetElementByType(base, "AoSubTest");
    ASSERT_TRUE(test && subTest);
    BaseRelation *children = BaseStructure_GetRelation(base, test, subTest);
    ASSERT_NE(children, nullptr);
    ObjectList *all = BaseStructure_GetElements(base, "*");
    ASSERT_NE(all, nullptr);
    const int32_t cached = all->count + 1;
    ObjectListDelete(all);
    EXPECT_EQ(references(base), 1 + cached);

    // The structure is taken apart: its objects are unbound, each still ours.
    EXPECT_TRUE(BaseStructure_Delete(base));
    EXPECT_EQ(test->structure, nullptr);
    EXPECT_EQ(children->structure, nullptr);
    EXPECT_EQ(references(test), 1);
    EXPECT_EQ(references(children), 1);
    EXPECT_EQ(taken(BaseRelation_GetRelationName(children)), "children");
    EXPECT_EQ(taken(BaseElement_GetType(subTest)), "AoSubTest");
    ERR_Reset();
    EXPECT_EQ(BaseRelation_GetInverse(children), nullptr);  // no structure to keep it
    EXPECT_EQ(last_report().parameter, "BaseStructure");
    BaseRelation_Delete(children);
    BaseElement_Delete(test);
    BaseElement_Delete(subTest);
}

}  // namespace

}  // namespace base_structure_test
