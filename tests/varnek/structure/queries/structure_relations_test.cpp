// The relations between two elements and the enumerations of a session's
// application structure, end to end on a store made by odsqlite-init: a
// relation with an inverse reference of its own, one found only through
// its inverse object, unrelated elements, the READ rule, and the reports of
// unknown names and bad arguments.
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "internal/application_element.h"
#include "internal/relation.h"
#include "ivrel_appl_ref.h"
#include "ivrel_enum_def.h"
#include "ivrel_error.h"
#include "ivrel_object_list.h"
#include "queries_fixture.h"
#include "varnek_application_element.h"
#include "varnek_application_structure.h"

namespace structure_relations_test {

namespace {

using namespace sessiontest;
using namespace queriestest;
using Names = std::vector<std::string>;

// Fixture that keeps whatever its helpers hand out in vectors and gives it back in TearDown, which
// gtest also runs after a failed ASSERT, so a test body can stop anywhere without cleaning up.
// Lists and enumeration definitions are not tracked here; the tests give those back themselves.
class StructureRelations : public testing::Test {
protected:
    // Gives things back in the reverse order of how they were obtained: elements came from a
    // structure, structures from a session, sessions from the factory.
    void TearDown() override
    {
        for (ApplicationElement *element : elements_)
            ApplicationElement_Delete(element);
        for (ApplicationStructure *structure : structures_)
            ApplicationStructure_Delete(structure);
        for (AoSession *session : sessions_)
            end_session(session);
        // Still null when the test never asked for a structure or the factory could not be made.
        if (factory_)
            AoFactory_Delete(factory_);
    }

    // The structure of a new session of the store's one factory (given
    // back at the end of the test).
    ApplicationStructure *structure(const char *auth)
    {
        // Made on the first call and reused by later ones, so two structures in one test belong to
        // two sessions of the same factory. BothElementsNeedTheReadRight relies on this to pass
        // root's element to alice's structure.
        if (!factory_)
            factory_ = store_.factory(store_.catalog(""));
        // EXPECT rather than ASSERT, because gtest's fatal assertions only compile in functions
        // returning void. The code below therefore has to cope with null itself and passes it on
        // to the caller.
        EXPECT_NE(factory_, nullptr);
        AoSession *session = factory_ ? AoFactory_NewSession(factory_, auth) : nullptr;
        EXPECT_NE(session, nullptr) << auth;
        if (!session)
            return nullptr;
        // Recorded before the structure is requested, so the session is ended even if that request
        // fails.
        sessions_.push_back(session);
        ApplicationStructure *made = AoSession_GetApplicationStructure(session);
        EXPECT_NE(made, nullptr);
        if (made)
            structures_.push_back(made);
        return made;
    }

    // The element object of that name (kept until the end of the test).
    ApplicationElement *element(ApplicationStructure *structure, const char *name)
    {
        // Each lookup adds its own entry, even for a name already looked up, and TearDown makes
        // one delete per entry. The Test to Test case, for instance, leaves two entries.
        ApplicationElement *found = ApplicationStructure_GetElementByName(structure, name);
        EXPECT_NE(found, nullptr) << name;
        if (found)
            elements_.push_back(found);
        return found;
    }

    StoreFixture store_{kQueriesModel, kQueriesInstances};
    AoFactory *factory_ = nullptr;
    std::vector<AoSession *> sessions_;
    std::vector<ApplicationStructure *> structures_;
    std::vector<ApplicationElement *> elements_;
};

// The relations of a list by their kernel reference's name, an inverse
// object marked; the list is given back.  None: nullopt.
std::optional<Names> relation_names(ObjectList *list)
{
    // Keeps a failed call apart from an empty result: a null list gives nullopt, which equals no
    // Names value, while a list without entries gives an empty vector. An expected {} therefore
    // demands a real, empty list.
    if (!list)
        return std::nullopt;
    Names names;
    for (int32_t i = 0; i < list->count; ++i) {
        auto *relation = static_cast<ApplicationRelation *>(list->objects[i]);
        // The name comes from the kernel reference, which a relation and its inverse object share,
        // so both would read "owner". Only the flag tested below turns the inverse one into "owner
        // (inverse)".
        const char *name = relation ? AR_GetName(relation->reference, TRUE) : nullptr;
        names.push_back(std::string(name ? name : "(none)") +
                        (relation && (relation->flags & kRelationInverse) ? " (inverse)" : ""));
    }
    // Safe to delete here because the names were copied into strings; the caller must not use the
    // list again.
    ObjectListDelete(list);
    return names;
}

TEST_F(StructureRelations, RelationsRunFromTheFirstElementToTheSecond)
{
    ApplicationStructure *made = structure(kRoot);
    ASSERT_NE(made, nullptr);
    struct Case {
        const char *from;
        const char *to;
        Names relations;
    };
    // Most pairs appear in both directions, since the answer depends on the order of the
    // arguments: SubTest to Test gives parent_test, Test to SubTest gives children. The last two
    // rows expect an empty list, not null.
    const Case cases[] = {
        {"SubTest", "Test", {"parent_test"}},
        {"Test", "SubTest", {"children"}},
        // Defined from Tag to Test only: found through its inverse object.
        {"Tag", "Test", {"owner"}},
        {"Test", "Tag", {"owner (inverse)"}},
        {"Group", "User", {"users"}},
        {"User", "Group", {"groups"}},
        {"Tag", "Secret", {}},
        {"Test", "Test", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        ApplicationElement *from = element(made, c.from);
        ApplicationElement *to = element(made, c.to);
        ERR_Reset();
        EXPECT_EQ(relation_names(ApplicationStructure_GetRelations(made, from, to)), c.relations);
    }
}

TEST_F(StructureRelations, TheSameRelationObjectEveryTime)
{
    ApplicationStructure *made = structure(kRoot);
    ASSERT_NE(made, nullptr);
    ApplicationElement *test = element(made, "Test");
    ApplicationElement *tag = element(made, "Tag");
    ObjectList *first = ApplicationStructure_GetRelations(made, test, tag);
    ObjectList *again = ApplicationStructure_GetRelations(made, test, tag);
    ObjectList *back = ApplicationStructure_GetRelations(made, tag, test);
    ASSERT_TRUE(first && again && back);
    // Guards the objects[0] accesses below, which would read past an empty list.
    ASSERT_TRUE(first->count == 1 && again->count == 1 && back->count == 1);
    EXPECT_EQ(first->objects[0], again->objects[0]);
    auto *inverse = static_cast<ApplicationRelation *>(first->objects[0]);
    auto *relation = static_cast<ApplicationRelation *>(back->objects[0]);
    EXPECT_NE(inverse, relation);
    // Two distinct objects wrap one kernel reference; the direction is a property of the object,
    // not of the reference.
    EXPECT_EQ(inverse->reference, relation->reference);
    // The lists go last, after the relation objects taken from them have been compared.
    for (ObjectList *list : {first, again, back})
        ObjectListDelete(list);
}

TEST_F(StructureRelations, BothElementsNeedTheReadRight)
{
    ApplicationStructure *root = structure(kRoot);
    ApplicationStructure *alice = structure(kAlice);
    ASSERT_TRUE(root && alice);
    // The sessions share the environment: root's Secret is the element
    // alice may not read.
    ApplicationElement *secret = element(root, "Secret");
    ApplicationElement *tag = element(alice, "Tag");
    ApplicationElement *test = element(alice, "Test");
    ERR_Reset();
    EXPECT_EQ(ApplicationStructure_GetRelations(alice, tag, secret), nullptr);
    EXPECT_EQ(last_report().code, AO_ACCESS_DENIED);
    ERR_Reset();
    // The same pair swapped, so that a check of only the first or only the second element would be
    // caught.
    EXPECT_EQ(ApplicationStructure_GetRelations(alice, secret, tag), nullptr);
    EXPECT_EQ(last_report().code, AO_ACCESS_DENIED);
    // Control cases: alice gets an answer for two elements she may read, and root gets an empty
    // list for the very pair refused to alice. Her null thus comes from the missing right, not
    // from the lack of a relation.
    EXPECT_EQ(relation_names(ApplicationStructure_GetRelations(alice, tag, test)), Names{"owner"});
    EXPECT_EQ(relation_names(ApplicationStructure_GetRelations(root, tag, secret)), Names{});
}

TEST_F(StructureRelations, EnumerationsByName)
{
    ApplicationStructure *made = structure(kRoot);
    ASSERT_NE(made, nullptr);
    EnumerationDefinition *status = ApplicationStructure_GetEnumerationDefinition(made, "test_status");
    ASSERT_NE(status, nullptr);
    EXPECT_STREQ(ED_GetName(status->enumeration, TRUE), "test_status");
    EnumerationDefinition *again = ApplicationStructure_GetEnumerationDefinition(made, "test_status");
    // Compared while the first reference is still held, so a match cannot come from an object
    // freed and made anew at the same address.
    EXPECT_EQ(again, status);
    // Each successful lookup is matched by one releaseRef, even though both returned the same
    // pointer.
    releaseRef(again);
    releaseRef(status);
    // One of the base model's: wrapped on its first lookup, the same object
    // afterwards, and listed from then on.
    EnumerationDefinition *base = ApplicationStructure_GetEnumerationDefinition(made, "datatype_enum");
    ASSERT_NE(base, nullptr);
    EnumerationDefinition *baseAgain = ApplicationStructure_GetEnumerationDefinition(made, "datatype_enum");
    EXPECT_EQ(baseAgain, base);
    releaseRef(baseAgain);
    releaseRef(base);
    // Has to follow the datatype_enum lookup above, as that lookup is what puts the name in the
    // list.
    StringList *names = ApplicationStructure_ListEnumerations(made);
    ASSERT_NE(names, nullptr);
    // Copies the names into strings, so the StringList can be deleted before the search.
    Names listed(names->stream, names->stream + names->count);
    StringListDelete(names);
    EXPECT_NE(std::find(listed.begin(), listed.end(), "datatype_enum"), listed.end());
}

TEST_F(StructureRelations, BadArgumentsAreRefusedWithTheirReports)
{
    ApplicationStructure *made = structure(kRoot);
    ASSERT_NE(made, nullptr);
    ApplicationElement *test = element(made, "Test");
    // A live object of another type: the call can read its type code, and the report is expected
    // to quote that code as the input.
    auto *notAnElement = reinterpret_cast<ApplicationElement *>(made);
    struct Case {
        const char *what;
        // The calls return different pointer types, so each lambda casts to void* to fit one
        // table. They capture by reference and run only within this test body.
        std::function<void *()> call;
        uint32_t code;
        std::string parameter;
    };
    // Each row has exactly one bad argument and valid ones otherwise, so the report can only
    // concern that argument.
    const Case cases[] = {
        {"GetRelations no first", [&] { return (void *)ApplicationStructure_GetRelations(made, nullptr, test); },
         AO_WRONG_ARGUMENTS, "No application elements"},
        {"GetRelations no second", [&] { return (void *)ApplicationStructure_GetRelations(made, test, nullptr); },
         AO_WRONG_ARGUMENTS, "No application elements"},
        {"GetRelations wrong second",
         [&] { return (void *)ApplicationStructure_GetRelations(made, test, notAnElement); }, AO_WRONG_OBJECT,
         "expected: ApplicationElement, input: " + std::to_string(OBJ_API_APPLICATIONSTRUCTURE)},
        {"GetRelations no structure", [&] { return (void *)ApplicationStructure_GetRelations(nullptr, test, test); },
         AO_NO_OBJECT, "ApplicationStructure"},
        {"GetEnumerationDefinition unknown",
         [&] { return (void *)ApplicationStructure_GetEnumerationDefinition(made, "nope"); }, AO_NOT_FOUND,
         "Enumeration Definition with name nope"},
        {"GetEnumerationDefinition no name",
         [&] { return (void *)ApplicationStructure_GetEnumerationDefinition(made, nullptr); }, AO_BAD_PARAMETER,
         "The name of the enumeration definition is not available (null)"},
        {"GetEnumerationDefinition empty name",
         [&] { return (void *)ApplicationStructure_GetEnumerationDefinition(made, ""); }, AO_BAD_PARAMETER,
         "The name of the enumeration definition must not empty"},
        {"GetEnumerationDefinition no structure",
         [&] { return (void *)ApplicationStructure_GetEnumerationDefinition(nullptr, "test_status"); }, AO_NO_OBJECT,
         "ApplicationStructure"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the report of the previous row, so a call that failed without reporting could not
        // pass on an old one.
        ERR_Reset();
        EXPECT_EQ(c.call(), nullptr);
        const Report report = last_report();
        EXPECT_EQ(report.code, c.code);
        EXPECT_EQ(report.parameter, c.parameter);
    }
}

}  // namespace

}  // namespace structure_relations_test
