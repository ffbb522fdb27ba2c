// Lookups of an environment's elements and enumeration definitions: by
// name, id, base element, pattern and path, the single element of a base
// id with its cache, and the enumeration lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "ivrel_appl_attr.h"
#include "ivrel_appl_attr_walk.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_base_model.h"
#include "ivrel_collection.h"
#include "ivrel_enum_def.h"
#include "ivrel_env.h"
#include "ivrel_env_lookup.h"
#include "ivrel_error.h"
#include "ivrel_object.h"
#include "ivrel_object_list.h"
#include "ivrel_service.h"
#include "ivrel_string_list.h"
#include "support/test_support.h"

namespace env_lookup_test {

namespace {

using namespace ivtest;

using EnvLookupTest = KernelTest;

// An environment "env" of a service with base elements AoTest (2), AoUnit
// (13) and AoUnitGroup (12); elements added with the named attributes
// ("id" derives from the base attribute "id").
class LookupModel {
public:
    LookupModel()
    {
        service = SRV_Create("svc", nullptr);
        environment = ENV_Create("env", service);
        for (auto [name, id] : {std::pair{"AoTest", 2}, {"AoUnit", 13}, {"AoUnitGroup", 12}}) {
            BaseElem *base = BE_Create(name);
            BE_SetId(base, id);
            bases.push_back(base);
        }
        idBase = BA_Create("id");
    }
    ~LookupModel()
    {
        for (ApplElem *element : elements)
            releaseRef(element);
        releaseRef(environment);
        releaseRef(service);
        for (BaseElem *base : bases)
            releaseRef(base);
        releaseRef(idBase);
    }
    LookupModel(const LookupModel &) = delete;
    LookupModel &operator=(const LookupModel &) = delete;

    BaseElem *base(int32_t id) const
    {
        for (BaseElem *base : bases)
            if (BE_GetId(base) == id)
                return base;
        return nullptr;
    }

    ApplElem *add(const char *name, int32_t baseId, std::initializer_list<const char *> attributes = {})
    {
        ApplElem *element = AE_Create(name, base(baseId));
        for (const char *attributeName : attributes) {
            ApplAttr *attribute = AA_Create(attributeName, std::string(attributeName) == "id" ? idBase : nullptr);
            AE_AddAttribute(element, attribute, TRUE);
            releaseRef(attribute);
        }
        EXPECT_TRUE(ENV_AddApplElem(environment, element));
        elements.push_back(element);
        return element;
    }

    Service *service;
    Environment *environment;
    std::vector<BaseElem *> bases;
    std::vector<ApplElem *> elements;
    BaseAttr *idBase;
};

// The names of the listed elements, in order; the list is given back.
std::vector<std::string> names_of(ObjectList *list)
{
    std::vector<std::string> names;
    for (int32_t i = 0; list && i < list->count; ++i) {
        const char *name = AE_GetName(static_cast<ApplElem *>(list->objects[i]), TRUE);
        names.emplace_back(name ? name : "<none>");
    }
    ObjectListDelete(list);
    return names;
}

// The element found, its reference given back.
ApplElem *found(ApplElem *element)
{
    releaseRef(element);
    return element;
}

EnumDef *found_enum(EnumDef *definition)
{
    releaseRef(definition);
    return definition;
}

// A new environment has its root element but no pool: listing reports the
// missing elements, a search by name misses quietly, and the enumeration
// lists are empty rather than missing.
TEST_F(EnvLookupTest, ANewEnvironmentHasNoElementsAndEmptyEnumerationLists)
{
    LookupModel model;
    Environment *env = model.environment;
    const FailingCall calls[] = {
        failing_call(
            "list", [&] { return ENV_ListApplElems(env); }, static_cast<ObjectList *>(nullptr), AO_NO_APPLELEMS, "env"),
        failing_call(
            "lend", [&] { return ENV_LendApplElems(env, nullptr, 0); }, 0, AO_NO_APPLELEMS, "env"),
        failing_call(
            "by name", [&] { return ENV_GetApplElemByName(env, "env"); }, static_cast<ApplElem *>(nullptr),
            ERR_NO_LAST_CODE, ""),
        failing_call(
            "by pattern", [&] { return ENV_ListApplElemsByName(env, "*"); }, static_cast<ObjectList *>(nullptr),
            AO_NO_APPLELEMS, "env"),
        failing_call(
            "by base name", [&] { return ENV_ListApplElemsByBeName(env, "AoUnit"); },
            static_cast<ObjectList *>(nullptr), AO_NO_APPLELEMS, "env"),
        failing_call(
            "enum by number", [&] { return ENV_GetEnumDefByNumber(env, 0); }, static_cast<EnumDef *>(nullptr),
            ERR_NO_LAST_CODE, ""),
        failing_call(
            "wrong kind", [&] { return ENV_ListApplElems(reinterpret_cast<Environment *>(model.service)); },
            static_cast<ObjectList *>(nullptr), AO_WRONG_OBJECT, "expected: ENV, input: 1018"),
        failing_call(
            "lend, wrong kind",
            [&] { return ENV_LendApplElems(reinterpret_cast<Environment *>(model.service), nullptr, 0); }, -1,
            AO_WRONG_OBJECT, "expected: ENV, input: 1018"),
        failing_call(
            "lend, no environment", [&] { return ENV_LendApplElems(nullptr, nullptr, 0); }, -1, AO_NO_OBJECT,
            "Environment"),
        failing_call(
            "wrong kind (E)", [&] { return ENV_GetEnumDefCount(reinterpret_cast<Environment *>(model.service)); }, 0,
            AO_WRONG_OBJECT, "Expected: ENV, input: 1018"),
    };
    expect_failing_calls(calls);

    EXPECT_EQ(ENV_GetEnumDefCount(env), 0);
    ObjectList *definitions = ENV_ListEnumDefs(env);
    ASSERT_NE(definitions, nullptr);
    EXPECT_EQ(definitions->count, 0);
    ObjectListDelete(definitions);
    StringList *names = ENV_ListEnumDefNames(env);
    ASSERT_NE(names, nullptr);
    EXPECT_EQ(names->count, 0);
    StringListDelete(names);
    ObjectList *real = ENV_ListNoneVirtualEnumDefs(env);
    ASSERT_NE(real, nullptr);
    EXPECT_EQ(real->count, 0);
    ObjectListDelete(real);
}

// An emptied pool lists every element ("*") as a list of count 0; a
// pattern that matches nothing gives none without a report; the caller's
// compare mode decides case and wildcards.
TEST_F(EnvLookupTest, ElementsAreListedByNamePattern)
{
    LookupModel model;
    Environment *env = model.environment;
    ApplElem *gone = model.add("gone", 2);
    ENV_RemoveApplElem(env, gone);
    ObjectList *empty = ENV_ListApplElemsByName(env, "*");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->count, 0);
    ObjectListDelete(empty);

    model.add("Meas1", 2);
    model.add("meas2", 2);
    model.add("Unit", 13);
    struct Case {
        const char *pattern;
        int32_t mode;
        std::vector<std::string> names;
    } cases[] = {
        {nullptr, 2, {"Meas1", "meas2", "Unit"}},
        {"Meas*", 2, {"Meas1"}},
        {"meas?", 1, {}},
        {"MEAS2", 1, {"meas2"}},
        {"Meas1", 0, {"Meas1"}},
        {"Nothing*", 2, {}},
    };
    for (const Case &c : cases) {
        ERR_Reset();
        EXPECT_EQ(names_of(ENV_ListApplElemsByPattern(env, c.pattern, c.mode)), c.names) << c.pattern;
        EXPECT_EQ(ERR_GetLast(), ERR_NO_LAST_CODE) << c.pattern;
    }
    EXPECT_EQ(names_of(ENV_ListApplElemsByName(env, "*2")), std::vector<std::string>{"meas2"});
    EXPECT_EQ(names_of(ENV_ListApplElems(env)), (std::vector<std::string>{"Meas1", "meas2", "Unit"}));
}

// The lending walk gives the listed elements in the list's order, as far
// as the room reaches, whatever the room, with no report and no reference
// count changed; a removed element (a hole in the pool) is not lent.
TEST_F(EnvLookupTest, ElementsAreLentInListOrderWithoutReferences)
{
    LookupModel model;
    Environment *env = model.environment;
    for (const char *name : {"b", "a", "gone", "d", "c"})
        model.add(name, 2);
    ENV_RemoveApplElem(env, model.elements[2]);
    ObjectList *list = ENV_ListApplElems(env);
    ASSERT_NE(list, nullptr);
    const std::vector<void *> listed(list->objects, list->objects + list->count);
    ObjectListDelete(list);
    ASSERT_EQ(listed.size(), 4u);
    std::vector<int32_t> before;
    for (void *element : listed)
        before.push_back(static_cast<const ObjectHeader *>(element)->refCount);
    ApplElem *sentinel = model.elements[2];
    for (const int32_t size : {0, 1, 3, 4, 6}) {
        SCOPED_TRACE(size);
        ApplElem *room[6];
        std::fill(std::begin(room), std::end(room), sentinel);
        ERR_Reset();
        EXPECT_EQ(ENV_LendApplElems(env, size ? room : nullptr, size), 4);
        EXPECT_FALSE(ERR_isOccured());
        const size_t written = std::min<size_t>(static_cast<size_t>(size), listed.size());
        EXPECT_EQ(std::vector<void *>(room, room + written),
                  std::vector<void *>(listed.begin(), listed.begin() + written));
        for (size_t k = written; k < 6; ++k)
            EXPECT_EQ(room[k], sentinel) << k;
        std::vector<int32_t> after;
        for (void *element : listed)
            after.push_back(static_cast<const ObjectHeader *>(element)->refCount);
        EXPECT_EQ(after, before);
    }
}

// Among many elements the name lookup finds the first of a name, also
// after elements were renamed; the id lookup finds by id; misses report.
TEST_F(EnvLookupTest, ElementsAreFoundByNameAndIdInALargeModel)
{
    LookupModel model;
    Environment *env = model.environment;
    for (int i = 0; i < 300; ++i)
        model.add(("E" + std::to_string(i % 250)).c_str(), 2);
    EXPECT_EQ(found(ENV_GetApplElemByName(env, "E7")), model.elements[7]);
    EXPECT_EQ(found(ENV_GetApplElemByName(env, "E249")), model.elements[249]);
    AE_SetName(model.elements[7], "Renamed");
    EXPECT_EQ(found(ENV_GetApplElemByName(env, "E7")), model.elements[257]);
    EXPECT_EQ(found(ENV_GetApplElemByName(env, "Renamed")), model.elements[7]);
    EXPECT_EQ(found(ENV_GetApplElemById(env, AE_GetId(model.elements[123]))), model.elements[123]);

    ERR_Reset();
    EXPECT_EQ(ENV_GetApplElemByName(env, "e7"), nullptr);
    EXPECT_EQ(last_report(), (Reported{AO_NOT_FOUND, "Application element with name e7 in environment env"}));
    EXPECT_EQ(ENV_GetApplElemById(env, -5), nullptr);
    EXPECT_EQ(last_report(), (Reported{AO_NOT_FOUND, "Application element with Id -5"}));
}

// The index of the pool by id follows a change made directly on the pool
// that ENV_GetPool hands out: a member in the middle replaced by one that
// carries the id searched (the count and the last slot stay).  The lookup
// answers the first member with the id, as a walk of the pool does, and no
// longer the element taken out.
TEST_F(EnvLookupTest, ThePoolIndexFollowsAMemberReplacedInTheMiddle)
{
    LookupModel model;
    Environment *env = model.environment;
    for (int i = 0; i < 40; ++i)
        model.add(("E" + std::to_string(i)).c_str(), 2);
    const int32_t searched = AE_GetId(model.elements[30]);
    const int32_t replacedId = AE_GetId(model.elements[10]);
    EXPECT_EQ(found(ENV_GetApplElemById(env, searched)), model.elements[30]);
    EXPECT_EQ(found(ENV_GetApplElemById(env, replacedId)), model.elements[10]);

    ApplElem *stranger = AE_Create("Stranger", model.base(2));
    ASSERT_TRUE(AE_SetId(stranger, searched));
    Collection *pool = ENV_GetPool(env);
    ASSERT_NE(pool, nullptr);
    const int32_t count = COL_GetCount(pool);
    releaseRef(COL_MoveAbsolute(pool, 10));
    ASSERT_TRUE(COL_ModifyObject(pool, stranger, TRUE));
    ASSERT_EQ(COL_GetCount(pool), count);

    EXPECT_EQ(found(ENV_GetApplElemById(env, searched)), stranger);
    ERR_Reset();
    EXPECT_EQ(ENV_GetApplElemById(env, replacedId), nullptr);

    // The element goes back to its slot: found again in its place.
    releaseRef(COL_MoveAbsolute(pool, 10));
    ASSERT_TRUE(COL_ModifyObject(pool, model.elements[10], TRUE));
    EXPECT_EQ(found(ENV_GetApplElemById(env, searched)), model.elements[30]);
    EXPECT_EQ(found(ENV_GetApplElemById(env, replacedId)), model.elements[10]);
    releaseRef(pool);
    releaseRef(stranger);
}

// The single element of a base id: the only one, or the only one with a
// plain "id" attribute; two such are not unique.  The cache of the unit
// element is rebuilt after an element is added and kept after one is
// removed.
TEST_F(EnvLookupTest, TheSingleElementOfABaseIdIsCachedUntilTheNextAdd)
{
    LookupModel model;
    Environment *env = model.environment;
    ApplElem *first = model.add("Unit1", 13, {"name"});
    EXPECT_EQ(found(ENV_GetApplElemByBeId(env, 13)), first);
    ApplElem *second = model.add("Unit2", 13, {"id"});
    EXPECT_EQ(found(ENV_GetAoUnitApplElem(env)), second);
    EXPECT_EQ(found(ENV_GetApplElemByBeId(env, 2)), nullptr);

    ENV_RemoveApplElem(env, second);
    EXPECT_EQ(found(ENV_GetApplElemByBeId(env, 13)), second);

    model.add("Unit3", 13, {"id"});
    model.add("Unit4", 13, {"id"});
    EXPECT_EQ(ENV_GetApplElemByBeId(env, 13), nullptr);
    EXPECT_EQ(ENV_GetAoUnitApplElem(env), nullptr);

    // Base id 2 is not cached: the miss is reported at every call.
    model.add("Test1", 2, {"id"});
    model.add("Test2", 2, {"id"});
    ERR_Reset();
    EXPECT_EQ(ENV_GetApplElemByBeId(env, 2), nullptr);
    EXPECT_EQ(last_report(), (Reported{AO_NOT_UNIQUE, "Appl Elem with base id 2, found Test1 and Test2"}));
}

// A pattern ending in an asterisk matches every base element whose name
// begins so, case ignored; a plain name matches only the base element of
// exactly that name.
TEST_F(EnvLookupTest, ElementsAreListedByBaseElementName)
{
    LookupModel model;
    Environment *env = model.environment;
    model.add("Test", 2);
    model.add("Unit", 13);
    model.add("Group", 12);
    model.add("Unit2", 13);
    EXPECT_EQ(names_of(ENV_ListApplElemsByBeName(env, "aounit*")),
              (std::vector<std::string>{"Unit", "Group", "Unit2"}));
    EXPECT_EQ(names_of(ENV_ListApplElemsByBeName(env, "aounit")), (std::vector<std::string>{"Unit", "Unit2"}));
    EXPECT_EQ(names_of(ENV_ListApplElemsByBeName(env, "*")).size(), 4u);
    ERR_Reset();
    EXPECT_EQ(ENV_ListApplElemsByBeName(env, "AoMeasurement"), nullptr);
    EXPECT_EQ(last_report(), (Reported{AO_NOT_FOUND, "Application Element of type AoMeasurement"}));
}

// ASAM paths start at the environment: one segment naming it gives the
// root, naming another gives none after the information; a second segment
// is looked up in this environment whatever the first names.
TEST_F(EnvLookupTest, ElementsAreFoundByAsamPath)
{
    LookupModel model;
    Environment *env = model.environment;
    ApplElem *unit = model.add("Unit", 13);
    ApplElem *root = ENV_GetApplElem(env);
    releaseRef(root);
    struct Case {
        const char *path;
        ApplElem *expected;
        Reported report;
    } cases[] = {
        {"/[env]1", root, {ERR_NO_LAST_CODE, ""}},
        {"/[other]1", nullptr, {AO_DIFFERENT_ENV_NAMES, "Differ environment names <other> and <env>"}},
        {"/[env]1/[Unit]2", unit, {ERR_NO_LAST_CODE, ""}},
        {"/[other]1/[Unit]2", unit, {AO_DIFFERENT_ENV_NAMES, "Differ environment names <other> and <env>"}},
        {"/[env]1/[Missing]2", nullptr, {AO_INVALID_ASAM_PATH, "/[env]1/[Missing]2"}},
    };
    for (const Case &c : cases) {
        ERR_Reset();
        EXPECT_EQ(found(ENV_GetApplElemByAsamPath(env, c.path)), c.expected) << c.path;
        EXPECT_EQ(last_report(), c.report) << c.path;
    }
    ERR_Reset();
    EXPECT_EQ(ENV_GetApplElemByAsamPath(env, "env"), nullptr);
    EXPECT_EQ(ERR_GetLast(), AO_INVALID_ASAM_PATH);
}

// The root element's name compare; without a root only none or "*" match.
TEST_F(EnvLookupTest, TheEnvironmentComparesItsRootElementsName)
{
    LookupModel model;
    EXPECT_EQ(ENV_CompareName(model.environment, "ENV", 1), 0);
    EXPECT_NE(ENV_CompareName(model.environment, "ENV", 0), 0);
    EXPECT_EQ(ENV_CompareName(model.environment, "e*", 2), 0);
    ERR_Reset();
    EXPECT_EQ(ENV_CompareName(nullptr, "env", 0), -999);
    EXPECT_EQ(ERR_GetLast(), AO_NO_OBJECT);
}

// The enumeration lists keep list order; the virtual definitions are left
// out of their list; positions out of range give none.
TEST_F(EnvLookupTest, EnumerationDefinitionsAreListedInOrder)
{
    LookupModel model;
    Environment *env = model.environment;
    std::vector<EnumDef *> definitions;
    for (const char *name : {"colour", "shape", "state"}) {
        definitions.push_back(ED_Create(name));
        ENV_AddEnumDef(env, definitions.back());
    }
    ED_SetVirtual(definitions[1], TRUE);
    EXPECT_EQ(ENV_GetEnumDefCount(env), 3);
    EXPECT_EQ(found_enum(ENV_GetEnumDefByNumber(env, 1)), definitions[1]);
    EXPECT_EQ(ENV_GetEnumDefByNumber(env, 3), nullptr);
    EXPECT_EQ(ENV_GetEnumDefByNumber(env, -1), nullptr);
    EXPECT_EQ(found_enum(ENV_GetEnumDef(env, "state")), definitions[2]);

    StringList *names = ENV_ListEnumDefNames(env);
    ASSERT_NE(names, nullptr);
    ASSERT_EQ(names->count, 3);
    EXPECT_STREQ(names->stream[0], "colour");
    EXPECT_STREQ(names->stream[2], "state");
    StringListDelete(names);

    ObjectList *real = ENV_ListNoneVirtualEnumDefs(env);
    ASSERT_NE(real, nullptr);
    ASSERT_EQ(real->count, 2);
    EXPECT_EQ(real->objects[0], definitions[0]);
    EXPECT_EQ(real->objects[1], definitions[2]);
    ObjectListDelete(real);
    for (EnumDef *definition : definitions)
        releaseRef(definition);
}

}  // namespace

}  // namespace env_lookup_test
