// Relations as a client reads them on a store made by odsqlite-init: the
// forward and inverse getters, the inverse object of a reference without
// inverse reference, the READ rule on the ends, and the relations and
// related elements of an element.
#include "relation_fixture.h"

#include <algorithm>

namespace application_relation_getters_test {

namespace {

using namespace relationtest;

constexpr int16_t kMany = -1;

// What a client reads of one relation object.
struct Reading {
    std::string name, inverseName, elem1, elem2;
    int32_t relationship, inverseRelationship, type;
    int16_t min, max, inverseMin, inverseMax;
    std::string base;
    bool inverse;

    bool operator==(const Reading &) const = default;
};

std::ostream &operator<<(std::ostream &out, const Reading &r)
{
    return out << r.name << " (inverse " << r.inverseName << ") " << r.elem1 << " -> " << r.elem2 << " ship "
               << r.relationship << "/" << r.inverseRelationship << " type " << r.type << " range " << r.min << ".."
               << r.max << " inverse range " << r.inverseMin << ".." << r.inverseMax << " base '" << r.base
               << "' is-inverse " << r.inverse;
}

std::string element_name(ApplicationElement *element)
{
    std::string name = element ? taken(ApplicationElement_GetName(element)) : "-";
    if (element)
        ApplicationElement_Delete(element);
    return name;
}

Reading read(ApplicationRelation *relation)
{
    Reading r{};
    r.name = taken(ApplicationRelation_GetRelationName(relation));
    r.inverseName = taken(ApplicationRelation_GetInverseRelationName(relation));
    r.elem1 = element_name(ApplicationRelation_GetElem1(relation));
    r.elem2 = element_name(ApplicationRelation_GetElem2(relation));
    r.relationship = ApplicationRelation_GetRelationship(relation);
    r.inverseRelationship = ApplicationRelation_GetInverseRelationship(relation);
    r.type = ApplicationRelation_GetRelationType(relation);
    const RelationRange *range = ApplicationRelation_GetRelationRange(relation);
    const RelationRange *inverse = ApplicationRelation_GetInverseRelationRange(relation);
    r.min = range ? static_cast<int16_t>(range->minimum) : -9;
    r.max = range ? static_cast<int16_t>(range->maximum) : -9;
    r.inverseMin = inverse ? static_cast<int16_t>(inverse->minimum) : -9;
    r.inverseMax = inverse ? static_cast<int16_t>(inverse->maximum) : -9;
    BaseRelation *base = ApplicationRelation_GetBaseRelation(relation);
    r.base = base ? taken(BaseRelation_GetRelationName(base)) : "";
    if (base)
        BaseRelation_Delete(base);
    r.inverse = ApplicationRelation_IsInverse(relation);
    return r;
}

TEST_F(RelationStore, ForwardAndInverseGettersReadTheModel)
{
    open();
    struct Case {
        const char *element, *relation;
        Reading expected;
    };
    const Case cases[] = {
        // A base relation with its inverse reference at the target.
        {"SubTest",
         "parent_test",
         {"parent_test", "children", "SubTest", "Test", 0, 1, 0, 1, 1, 0, kMany, "parent_test", false}},
        {"Test",
         "children",
         {"children", "parent_test", "Test", "SubTest", 1, 0, 0, 0, kMany, 1, 1, "children", false}},
        // The inverse's attribute is named with an at sign: the name after it.
        {"Unit",
         "quantities",
         {"quantities", "unit_plain", "Unit", "Quantity", 3, 2, 1, 0, kMany, 0, 1, "quantities", false}},
        // Without base relation: INFO from the attribute's data type.
        {"Note", "about", {"about", "Note", "Note", "Test", 2, 3, 1, 0, 1, 0, kMany, "", false}},
        {"Note", "seen", {"seen", "Note", "Note", "SubTest", 3, 2, 1, 0, kMany, 0, kMany, "", false}},
    };
    for (const Case &c : cases) {
        ApplicationRelation *relation = this->relation(c.element, c.relation);
        ASSERT_NE(relation, nullptr) << c.relation;
        EXPECT_EQ(read(relation), c.expected) << c.relation;
    }

    // The inverse object of a reference without inverse reference reads the
    // same kernel reference turned round.
    ApplicationRelation *about = relation("Note", "about");
    ApplicationRelation *inverse = hold(ApplicationRelation_GetInverse(about));
    ASSERT_NE(inverse, nullptr);
    EXPECT_EQ(inverse->reference, about->reference);
    EXPECT_EQ(read(inverse), (Reading{"Note", "about", "Test", "Note", 3, 2, 1, 0, kMany, 0, 1, "", true}));
    ApplicationRelation *back = ApplicationRelation_GetInverse(inverse);
    EXPECT_EQ(back, about);
    ApplicationRelation_Delete(back);
    // Its range pointers lie in the kernel reference, turned round.
    EXPECT_EQ(ApplicationRelation_GetRelationRange(inverse), AR_GetInvRelationRange(about->reference));
    EXPECT_EQ(ApplicationRelation_GetInverseRelationRange(inverse), AR_GetRelationRange(about->reference));

    // A stored relation with a reverse side: each side's inverse is the
    // other side's object.
    for (const auto &[from, name, to, back_name] : {std::tuple{"SubTest", "parent_test", "Test", "children"},
                                                    std::tuple{"Test", "children", "SubTest", "parent_test"},
                                                    std::tuple{"Unit", "quantities", "Quantity", "unit_plain"}}) {
        ApplicationRelation *side = relation(from, name);
        ASSERT_NE(side, nullptr) << name;
        ApplicationRelation *other = hold(ApplicationRelation_GetInverse(side));
        ASSERT_NE(other, nullptr) << name;
        EXPECT_EQ(other, relation(to, back_name)) << name;
    }

    // One already there: no second inverse object.
    ERR_Reset();
    EXPECT_EQ(ApplicationRelation_CreateInvRelation(about), nullptr);
    EXPECT_FALSE(ERR_isOccured());
    // Wrong and missing objects get the failure values.
    EXPECT_EQ(ApplicationRelation_GetRelationType(nullptr), 3);
    EXPECT_EQ(last_report().code, AO_NO_OBJECT);
    EXPECT_EQ(ApplicationRelation_GetRelationship(reinterpret_cast<ApplicationRelation *>(structure_)), -1);
    EXPECT_EQ(last_report().code, AO_WRONG_OBJECT);
    EXPECT_EQ(ApplicationRelation_GetRelationName(nullptr), nullptr);
    EXPECT_EQ(ApplicationRelation_GetRelationRange(nullptr), nullptr);
}

TEST_F(RelationStore, EndsWithoutReadRightAreNotGiven)
{
    open(true);  // staff may read all but Hidden
    ApplicationRelation *hidden = nullptr;
    for (auto *relation : relation_members(structure_->relations))
        if (taken(ApplicationRelation_GetRelationName_I(relation)) == "hidden_test" &&
            !ApplicationRelation_IsInverse(relation))
            hidden = relation;
    ASSERT_NE(hidden, nullptr);
    ERR_Reset();
    EXPECT_EQ(ApplicationRelation_GetElem1(hidden), nullptr);
    EXPECT_TRUE(ERR_isOccured());
    EXPECT_EQ(element_name(ApplicationRelation_GetElem2(hidden)), "Test");
}

TEST_F(RelationStore, RelationsOfAnElementByTypeAndBaseName)
{
    open();
    auto names = [](ObjectList *list) {
        std::vector<std::string> out;
        for (int32_t i = 0; list && i < list->count; ++i)
            out.push_back(
                taken(ApplicationRelation_GetRelationName(static_cast<ApplicationRelation *>(list->objects[i]))));
        ObjectListDelete(list);
        return out;
    };
    using Names = std::vector<std::string>;
    EXPECT_EQ(names(ApplicationElement_GetAllRelations(element("Note"))), (Names{"about", "seen"}));
    EXPECT_EQ(names(ApplicationElement_GetRelationsByType(element("Note"), 1)), (Names{"about", "seen"}));
    EXPECT_EQ(names(ApplicationElement_GetRelationsByType(element("Note"), 0)), Names{});
    EXPECT_EQ(names(ApplicationElement_GetRelationsByType(element("SubTest"), 0)), (Names{"parent_test"}));

    ApplicationRelation *byBase = ApplicationElement_GetRelationByBaseName(element("SubTest"), "PARENT_TEST");
    ASSERT_NE(byBase, nullptr);
    EXPECT_EQ(taken(ApplicationRelation_GetRelationName(byBase)), "parent_test");
    ApplicationRelation_Delete(byBase);
    ERR_Reset();
    EXPECT_EQ(ApplicationElement_GetRelationByBaseName(element("Note"), "parent_test"), nullptr);
    EXPECT_TRUE(ERR_isOccured());

    // Two references derived from one base relation: the relation objects
    // of both, each once (not the intersection of the two, which is empty).
    EXPECT_EQ(names(ApplicationElement_GetRelationsByBaseName(element("Quantity"), "Default_Unit")),
              (Names{"default_unit", "unit_plain"}));
    // A reference without inverse reference brings its inverse object.
    ObjectList *seen = ApplicationElement_GetRelationsByBaseName(element("SubTest"), "parent_test");
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(seen->count, 1);
    ObjectListDelete(seen);
    // None derived from it is an empty answer, also after an earlier report
    // of the thread.
    for (bool earlier : {false, true}) {
        ERR_Reset();
        if (earlier) {
            EXPECT_EQ(ApplicationRelation_GetRelationType(nullptr), 3);
        }
        ObjectList *none = ApplicationElement_GetRelationsByBaseName(element("Note"), "nothing");
        ASSERT_NE(none, nullptr) << earlier;
        EXPECT_EQ(none->count, 0);
        ObjectListDelete(none);
        EXPECT_EQ(ERR_isOccured() != FALSE, earlier) << "the earlier mark is kept";
    }
}

// Relations by base name give each relation object once, where it is first
// met, each with one reference for the caller: also when the element lists
// a reference twice.
TEST_F(RelationStore, RelationsByBaseNameGiveEachObjectOnceWithAReference)
{
    open();
    ApplicationElement *quantity = element("Quantity");
    ApplicationRelation *byBase = relation("Quantity", "default_unit");
    ApplicationRelation *plain = relation("Quantity", "unit_plain");
    ASSERT_TRUE(byBase && plain);
    const std::vector<void *> expected = {byBase, plain};
    std::vector<int32_t> before;
    for (void *object : expected)
        before.push_back(references(object));

    ApplAttr *attribute = AR_GetApplAttr(byBase->reference);
    ASSERT_NE(attribute, nullptr);
    int listed = 1;
    for (int times : {1, 2}) {
        for (; listed < times; ++listed) {
            ASSERT_TRUE(AE_AddAttribute(quantity->element, attribute, TRUE));
        }
        ObjectList *list = ApplicationElement_GetRelationsByBaseName(quantity, "default_unit");
        ASSERT_NE(list, nullptr) << times;
        EXPECT_EQ(std::vector<void *>(list->objects, list->objects + list->count), expected) << times;
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_EQ(references(expected[i]), before[i] + 1) << times << " " << i;
        ObjectListDelete(list);
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_EQ(references(expected[i]), before[i]) << times << " " << i;
    }
    releaseRef(attribute);
}

TEST_F(RelationStore, RelatedElementsByRelationshipAndAll)
{
    struct Case {
        const char *element;
        int32_t relationship;
        std::vector<std::string> expected;
    };
    using Names = std::vector<std::string>;
    const Case cases[] = {
        // Incoming first (the holders of references to the element), then
        // the targets of its own references; each element once.
        {"Test", 7, {"SubTest", "Note", "Hidden"}},
        {"Test", 1, {"SubTest"}},         // Test is the father: its children
        {"Test", 4, {"Note", "Hidden"}},  // INFO_REL takes INFO_TO and INFO_FROM
        {"Test", 3, {"Note", "Hidden"}},
        {"Test", 2, {}},
        {"Note", 4, {"Test", "SubTest"}},
        {"Note", 2, {"Test"}},
        {"SubTest", 0, {"Test"}},
        {"Lonely", 7, {}},
    };
    open();
    for (const Case &c : cases) {
        ObjectList *related = ApplicationElement_GetRelatedElementsByRelationship(element(c.element), c.relationship);
        ASSERT_NE(related, nullptr) << c.element << " " << c.relationship;
        EXPECT_EQ(element_names(related), c.expected) << c.element << " " << c.relationship;
        ObjectListDelete(related);
        StringList *listed = ApplicationElement_ListRelatedElementsByRelationship(element(c.element), c.relationship);
        ASSERT_NE(listed, nullptr);
        EXPECT_EQ(texts(listed), c.expected) << c.element << " " << c.relationship;
        StringListDelete(listed);
    }

    auto sorted = [](Names names) {
        std::sort(names.begin(), names.end());
        return names;
    };
    ObjectList *all = ApplicationElement_GetAllRelatedElements(element("Test"));
    EXPECT_EQ(sorted(element_names(all)), (Names{"Hidden", "Note", "SubTest"}));
    ObjectListDelete(all);
    StringList *listed = ApplicationElement_ListAllRelatedElements(element("Test"));
    EXPECT_EQ(sorted(texts(listed)), (Names{"Hidden", "Note", "SubTest"}));
    StringListDelete(listed);
    all = ApplicationElement_GetAllRelatedElements(element("Lonely"));
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(all->count, 0);
    ObjectListDelete(all);

    // Under staff's group Hidden is left out.
    open(true);
    all = ApplicationElement_GetAllRelatedElements(element("Test"));
    EXPECT_EQ(sorted(element_names(all)), (Names{"Note", "SubTest"}));
    ObjectListDelete(all);
    listed = ApplicationElement_ListAllRelatedElements(element("Test"));
    EXPECT_EQ(sorted(texts(listed)), (Names{"Note", "SubTest"}));
    StringListDelete(listed);
    ObjectList *info = ApplicationElement_GetRelatedElementsByRelationship(element("Test"), 4);
    EXPECT_EQ(element_names(info), (Names{"Note"}));
    ObjectListDelete(info);
}

}  // namespace

}  // namespace application_relation_getters_test
