// An application element as a client meets it: its name, id, structure and
// base element, and its attributes — found, listed, created and removed
// inside a transaction — with the rules that hide a user's password and
// reference attributes, and the READ right of a user group.
#include <string>
#include <vector>

#include "internal/application_attribute.h"
#include "internal/application_element.h"
#include "internal/base_structure.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_appl_ref.h"
#include "ivrel_env_lookup.h"
#include "ivrel_identifier.h"
#include "ivrel_instance_pool.h"
#include "varnek/session/session_fixture.h"
#include "varnek_application_attribute.h"
#include "varnek_application_element.h"
#include "varnek_base_attribute.h"
#include "varnek_base_element.h"
#include "varnek_transaction.h"

namespace element_test {

namespace {

using namespace sessiontest;

// The users' model, with an element that has no instances.
constexpr const char *kModel = R"(
element Environment base AoEnvironment id 1 table ENVIRONMENT
  attribute id type longlong base id column ID
  attribute name type string base name length 50
element User base AoUser id 2 table USERS
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  attribute password type string base password length 64
element Group base AoUserGroup id 3 table GROUPS
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  attribute superuser type short base superuser_flag
  reference users to User base users inverse groups range 0 -1
element Test base AoTest id 5 table TEST security 1
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  attribute note type string length 50
  acl 10 1
element Empty base AoTest id 6 table EMPTY_TEST
  attribute id type longlong base id column ID
  attribute name type string base name length 50
)";

// Group row 10 links user row 1, so a session of alice finds a group, while bob belongs to none.
// Test has three rows, which brings out the warnings about existing instances when its attributes
// change. Empty appears in the model but has no rows here; the tests need it for the case without
// a warning.
constexpr const char *kRows = R"(
instances Environment
  row 1 name=sessions
instances User
  row 1 name=alice password=4cecaff2b30bbe75ce7322109164cfb5
  row 2 name=bob password=hunter2
instances Group
  row 10 name=staff superuser=0
  link users 10 1
instances Test
  row 1 name=first
  row 2 name=second
  row 3 name=third
)";

// Takes over the list and deletes it, so a call can be wrapped directly around a listing function.
// A null list and a list of count 0 both give an empty vector; a test that must tell them apart
// has to look at the list itself. A null entry becomes "(null)", which keeps it distinct from an
// empty name.
std::vector<std::string> names(StringList *list)
{
    std::vector<std::string> out;
    for (int32_t i = 0; list && i < list->count; ++i)
        out.emplace_back(list->stream[i] ? list->stream[i] : "(null)");
    StringListDelete(list);
    return out;
}

// Counts the instances held in the element's pool, without asking the store. AE_GetPool hands out
// a reference that has to be given back here, and an element without a pool counts as 0.
int32_t pooled(ApplElem *element)
{
    Collection *pool = AE_GetPool(element);
    const int32_t count = pool ? COL_GetCount(pool) : 0;
    if (pool)
        releaseRef(pool);
    return count;
}

// Fixture for one session on a store built from kModel and kRows. Tests call open() first, then
// element() for handles. TearDown gives back those handles, the structure, the session and the
// factory, so a test deletes only what it fetched itself through other calls.
class ElementTest : public testing::Test {
protected:
    ElementTest() : store_(kModel, kRows) {}

    // Runs after a failed assertion as well, so the structure and the factory may still be null
    // and are tested first. The order is the reverse of open(): element handles, structure,
    // session, factory.
    void TearDown() override
    {
        for (ApplicationElement *element : elements_)
            ApplicationElement_Delete(element);
        if (structure_)
            ApplicationStructure_Delete(structure_);
        end_session(session_);
        if (factory_)
            AoFactory_Delete(factory_);
    }

    // A session of alice on the store opened for writing: with `secure`,
    // under her group (staff may read Test); otherwise security ignored (no
    // group).
    void open(bool secure = false)
    {
        // Both variants open for writing. IGNORE_SECURITY is added only when `secure` is false, so
        // open(true) is what makes the rights of the staff group count.
        factory_ =
            store_.factory(store_.catalog(std::string("OPENMODE = w\n") + (secure ? "" : "IGNORE_SECURITY = yes\n")));
        ASSERT_NE(factory_, nullptr);
        session_ = AoFactory_NewSession(factory_, "USER=alice,PASSWORD=wonderland");
        ASSERT_NE(session_, nullptr);
        structure_ = AoSession_GetApplicationStructure(session_);
        ASSERT_NE(structure_, nullptr);
    }

    // Goes from the name to the kernel element and from there to the client handle of the opened
    // structure. The kernel reference is needed only for that step and is released at once. The
    // handle goes into elements_ for TearDown, so callers must not delete it. Asking twice for one
    // name records two entries, one delete for each call.
    ApplicationElement *element(const char *name)
    {
        ApplElem *kernel = ENV_GetApplElemByName(structure_->env, name);
        EXPECT_NE(kernel, nullptr) << name;
        ApplicationElement *found = ApplicationStructure_GetElementByIvrelApplElem(structure_, kernel);
        releaseRef(kernel);
        EXPECT_NE(found, nullptr) << name;
        if (found)
            elements_.push_back(found);
        return found;
    }

    // The store is a member, and members are destroyed after TearDown, so it outlives the session
    // and the factory opened on it.
    StoreFixture store_;
    AoFactory *factory_ = nullptr;
    AoSession *session_ = nullptr;
    ApplicationStructure *structure_ = nullptr;
    std::vector<ApplicationElement *> elements_;
};

// Covers the ownership of what each getter returns: the id is memory to free, while the structure
// and the base element are counted objects that come back with the same address and need one
// delete per call.
TEST_F(ElementTest, GettersGiveNameNewIdsTheStructureAndOneBaseElement)
{
    open();
    ApplicationElement *test = element("Test");
    ASSERT_NE(test, nullptr);
    EXPECT_EQ(taken(ApplicationElement_GetName(test)), "Test");

    // Both ids are kept alive until they are compared; freeing the first before the second call
    // could let the allocator hand out the same address again. Test has id 5 in kModel, so low is
    // 5 and high is 0.
    T_LONGLONG *first = ApplicationElement_GetId(test);
    T_LONGLONG *second = ApplicationElement_GetId(test);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second) << "each call gives a new record";
    EXPECT_EQ(first->low, 5u);
    EXPECT_EQ(first->high, 0u);
    free(first);
    free(second);

    // The pointer equals the fixture's, but this call took a reference of its own. It is given
    // back here, and TearDown still gives back the one from open().
    ApplicationStructure *structure = ApplicationElement_GetApplicationStructure(test);
    EXPECT_EQ(structure, structure_);
    ApplicationStructure_Delete(structure);

    BaseElement *base = ApplicationElement_GetBaseElement(test);
    BaseElement *again = ApplicationElement_GetBaseElement(test);
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(base, again) << "the same object twice";
    // The kernel object behind the handle comes with a reference too, hence the release after its
    // name is compared.
    BaseElem *kernelBase = BaseElement_GetAoBaseElem(base);
    EXPECT_STREQ(BE_GetName(kernelBase, TRUE), "AoTest");
    releaseRef(kernelBase);
    // The base structure keeps it: the Empty element (also AoTest) gets it too.
    BaseElement *other = ApplicationElement_GetBaseElement(element("Empty"));
    EXPECT_EQ(other, base);
    // The three pointers are one object, but three calls fetched it, so it takes three deletes.
    for (BaseElement *b : {base, again, other})
        BaseElement_Delete(b);

    // A null handle and a handle of another kind are told apart by their report codes. The
    // structure is passed in the place of an element to bring out the second: the kind is checked
    // before any field is used, and the report gives the number of the kind that came in, 2004 for
    // the structure.
    EXPECT_EQ(ApplicationElement_GetName(nullptr), nullptr);
    EXPECT_EQ(last_report().code, AO_NO_OBJECT);
    EXPECT_EQ(ApplicationElement_GetId(reinterpret_cast<ApplicationElement *>(structure_)), nullptr);
    EXPECT_EQ(last_report().code, AO_WRONG_OBJECT);
    EXPECT_EQ(last_report().parameter, "expected: ApplicationElement, input: 2004");
}

// Attribute handles are made anew for every listing, unlike the base element, which is shared.
// What stays the same between two listings is the kernel attribute behind each handle and its
// order.
TEST_F(ElementTest, BaseElementListsItsAttributesAsNewObjects)
{
    open();
    BaseElement *base = ApplicationElement_GetBaseElement(element("Test"));
    ASSERT_NE(base, nullptr);
    // A null pattern and "*" have to give the same listing. "Name" has to find "name", so the
    // pattern is matched without regard to case.
    ObjectList *all = BaseElement_GetAttributes(base, nullptr);
    ObjectList *again = BaseElement_GetAttributes(base, "*");
    ObjectList *named = BaseElement_GetAttributes(base, "Name");
    ASSERT_TRUE(all && again && named);
    EXPECT_GT(all->count, 2);
    ASSERT_EQ(all->count, again->count);
    // Compares the two listings position by position: different handles, the same kernel
    // attribute, and the same owning base element as the one asked.
    for (int32_t i = 0; i < all->count; ++i) {
        auto *a = static_cast<BaseAttribute *>(all->objects[i]);
        auto *b = static_cast<BaseAttribute *>(again->objects[i]);
        EXPECT_NE(a, b);
        EXPECT_EQ(a->attribute, b->attribute);
        EXPECT_EQ(a->element, base);
    }
    ASSERT_EQ(named->count, 1);
    EXPECT_STREQ(BA_GetName(static_cast<BaseAttribute *>(named->objects[0])->attribute, TRUE), "name");
    // No match gives a null list and AO_NOT_FOUND here. The listings of an application element
    // behave differently: they return an empty list.
    EXPECT_EQ(BaseElement_GetAttributes(base, "nothing*"), nullptr);
    EXPECT_EQ(last_report().code, AO_NOT_FOUND);
    ObjectListDelete(all);
    ObjectListDelete(again);
    ObjectListDelete(named);
    BaseElement_Delete(base);
}

// Runs each case through both listings, by name and by object, since they have to agree on what is
// hidden and on the order.
TEST_F(ElementTest, ListsLeaveOutReferencesAndThePasswordAndMayBeEmpty)
{
    open();
    struct Case {
        const char *element;
        const char *pattern;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"User", "*", {"id", "name"}},                // the password silently left out
        {"User", nullptr, {"id", "name"}},            // no pattern: all
        {"Group", "*", {"id", "name", "superuser"}},  // the reference "users" never listed
        {"Test", "n*", {"name", "note"}},             // a pattern, the element's order
        {"Test", "nothing*", {}},                     // no match: an empty list
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.element) + " " + (c.pattern ? c.pattern : "(null)"));
        ApplicationElement *e = element(c.element);
        // Fetching the element may leave a report behind. It is cleared so that the code tested
        // after the listing can only come from the listing.
        ERR_Reset();
        EXPECT_EQ(names(ApplicationElement_ListAttributes(e, c.pattern)), c.expected);
        // Leaving the password out of a list must not raise a report. Asking for it by name does,
        // as the lookup test shows.
        EXPECT_NE(ERR_GetLast(), AO_ACCESS_DENIED);
        // names() cannot tell null from empty, so the object listing is where a missing list would
        // show: even "nothing*" has to give a list, with count 0.
        ObjectList *objects = ApplicationElement_GetAttributes(e, c.pattern);
        ASSERT_NE(objects, nullptr);
        ASSERT_EQ(objects->count, static_cast<int32_t>(c.expected.size()));
        for (int32_t i = 0; i < objects->count; ++i) {
            auto *attribute = static_cast<ApplicationAttribute *>(objects->objects[i]);
            EXPECT_EQ(attribute->element, e);
            EXPECT_EQ(AA_GetName(attribute->attribute, TRUE), c.expected[static_cast<size_t>(i)]);
        }
        ObjectListDelete(objects);
    }
}

// Each row is one lookup, by attribute name or by base name as byBase says. Rows with a found name
// check only the handle; the code and parameter are compared for the refused and missing ones.
TEST_F(ElementTest, FindsAttributesByNameAndBaseNameButNeverThePassword)
{
    open();
    ApplicationElement *user = element("User");
    struct Case {
        bool byBase;
        const char *name;
        const char *found;  // none: refused or missing
        uint32_t code;
        const char *parameter;
    };
    // Names are matched without regard to case in both lookups: "NAME" finds name and "Id" finds
    // id. The password is refused either way with the same text, which spells the base attribute
    // in lower case even when "PASSWORD" was asked for. A password refusal is also distinct from a
    // name that does not exist, which gives AO_NOT_FOUND.
    const Case cases[] = {
        {false, "NAME", "name", 0, ""},
        {true, "Id", "id", 0, ""},
        {false, "password", nullptr, AO_ACCESS_DENIED, "Access to the base attribute password"},
        {true, "PASSWORD", nullptr, AO_ACCESS_DENIED, "Access to the base attribute password"},
        {false, "missing", nullptr, AO_NOT_FOUND, nullptr},
        {false, nullptr, nullptr, AO_BAD_PARAMETER, "No aaName defined at ApplicationElement_GetAttributeByName"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name ? c.name : "(null)");
        ERR_Reset();
        // The same user handle serves all rows, so a refused lookup must not spoil the ones after
        // it.
        ApplicationAttribute *attribute = c.byBase ? ApplicationElement_GetAttributeByBaseName(user, c.name)
                                                   : ApplicationElement_GetAttributeByName(user, c.name);
        if (c.found) {
            ASSERT_NE(attribute, nullptr);
            EXPECT_STREQ(AA_GetName(attribute->attribute, TRUE), c.found);
            EXPECT_EQ(attribute->element, user);
            ApplicationAttribute_Delete(attribute);
        } else {
            EXPECT_EQ(attribute, nullptr);
            EXPECT_EQ(last_report().code, c.code);
            // A null parameter in the table means that only the code is compared.
            if (c.parameter) {
                EXPECT_EQ(last_report().parameter, c.parameter);
            }
        }
    }
}

// Opens with security in force, where alice acts as a member of group 10. Reading names and
// attributes works, while the model itself cannot be changed, even inside a transaction.
TEST_F(ElementTest, UnderAUserGroupTheReadRightDecides)
{
    open(true);
    // The group's check refuses the password as well.
    EXPECT_EQ(ApplicationElement_GetAttributeByName(element("User"), "password"), nullptr);
    EXPECT_EQ(last_report().code, AO_ACCESS_DENIED);
    EXPECT_EQ(names(ApplicationElement_ListAttributes(element("User"), "*")), (std::vector<std::string>{"id", "name"}));
    // Changes of the model are refused under a group.
    ASSERT_TRUE(AoSession_StartTransaction(session_));
    // The transaction is already active, so the refusal comes from the missing right and not from
    // AO_TRANSACTION_NOT_ACTIVE, which the same call reports outside a transaction.
    EXPECT_EQ(ApplicationElement_CreateAttribute(element("Test")), nullptr);
    EXPECT_EQ(last_report().code, AO_ACCESS_DENIED);
    EXPECT_EQ(last_report().parameter, "Modify the application structure, create attribute");
    // The acl line of Test gives group 10 the right to read, so the attribute can be fetched. That
    // gives the removal below a valid argument, which leaves the right as the reason for its
    // refusal.
    ApplicationAttribute *name = ApplicationElement_GetAttributeByName(element("Test"), "name");
    ASSERT_NE(name, nullptr);
    EXPECT_FALSE(ApplicationElement_RemoveAttribute(element("Test"), name));
    EXPECT_EQ(last_report().code, AO_ACCESS_DENIED);
    ApplicationAttribute_Delete(name);
    EXPECT_TRUE(AoSession_AbortTransaction(session_));
}

// Follows one attribute from the refusal without a transaction, through its creation, to the
// abort, with the kernel's attribute count as the measure at each step.
TEST_F(ElementTest, CreateAttributeAsksTheStoreForOneRowAndAbortTakesItOut)
{
    open();
    ApplicationElement *test = element("Test");
    ApplElem *kernel = test->element;
    const int32_t before = AE_GetApplAttrCount(kernel);

    // Without a transaction the call has to fail before it touches the element, so the count is
    // compared straight afterwards.
    EXPECT_EQ(ApplicationElement_CreateAttribute(test), nullptr);
    EXPECT_EQ(last_report().code, AO_TRANSACTION_NOT_ACTIVE);
    EXPECT_EQ(AE_GetApplAttrCount(kernel), before);

    ASSERT_TRUE(AoSession_StartTransaction(session_));
    ERR_Reset();
    ApplicationAttribute *made = ApplicationElement_CreateAttribute(test);
    ASSERT_NE(made, nullptr);
    // The element has stored instances: warned, made all the same; and none
    // of them was loaded to find that out.
    EXPECT_EQ(last_report().code, AO_NOT_IMPLEMENTED);
    EXPECT_EQ(last_report().parameter, "Update of the existing instances");
    EXPECT_EQ(pooled(kernel), 0);
    EXPECT_EQ(AE_GetApplAttrCount(kernel), before + 1);
    EXPECT_EQ(made->element, test);
    // The new attribute is at the end of the list. names() would show a null entry as "(null)", so
    // the comparison also proves that the list holds an empty string and not null.
    EXPECT_EQ(names(ApplicationElement_ListAttributes(test, "*")).back(), "") << "a new attribute has no name yet";

    // No instances at all: no warning.
    ERR_Reset();
    // Empty has neither stored rows nor pooled instances at this point, so the same call in the
    // same transaction leaves no AO_NOT_IMPLEMENTED behind.
    ApplicationAttribute *quiet = ApplicationElement_CreateAttribute(element("Empty"));
    ASSERT_NE(quiet, nullptr);
    EXPECT_NE(ERR_GetLast(), AO_NOT_IMPLEMENTED);

    EXPECT_TRUE(AoSession_AbortTransaction(session_));
    // The abort takes the attribute out of the element, but the client's handles are still the
    // test's to delete, which is why both deletes come after it.
    EXPECT_EQ(AE_GetApplAttrCount(kernel), before);
    ApplicationAttribute_Delete(made);
    ApplicationAttribute_Delete(quiet);
}

// Empty has no rows in the store, so the instance made here, which is in memory only, is the sole
// reason for the warning. Together with the test before it, this shows that either place is
// enough: stored rows or pooled instances.
TEST_F(ElementTest, CreateAttributeCountsPooledInstances)
{
    open();
    ApplicationElement *empty = element("Empty");
    InstElem *instance = AE_NewInstElem(empty->element, "new one");
    ASSERT_NE(instance, nullptr);
    ASSERT_TRUE(AoSession_StartTransaction(session_));
    ERR_Reset();
    ApplicationAttribute *made = ApplicationElement_CreateAttribute(empty);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(last_report().code, AO_NOT_IMPLEMENTED);
    // The handle goes before the abort here, the other way round from the test before, so undoing
    // the creation must not depend on the client still holding its handle.
    ApplicationAttribute_Delete(made);
    EXPECT_TRUE(AoSession_AbortTransaction(session_));
    // The instance was made through the kernel and outside the transaction, so the abort does not
    // take it away. It leaves the element first, then the test's own reference is released.
    AE_RemoveInstElem(empty->element, instance);
    releaseRef(instance);
}

// A removal has to fail for a missing transaction, a missing attribute and an attribute of another
// element before the valid one is tried. The valid one is then undone by the abort.
TEST_F(ElementTest, RemoveAttributeIsLoggedAndAbortPutsItBack)
{
    open();
    ApplicationElement *test = element("Test");
    ApplicationAttribute *note = ApplicationElement_GetAttributeByName(test, "note");
    ASSERT_NE(note, nullptr);
    EXPECT_FALSE(ApplicationElement_RemoveAttribute(test, note));
    EXPECT_EQ(last_report().code, AO_TRANSACTION_NOT_ACTIVE);

    ASSERT_TRUE(AoSession_StartTransaction(session_));
    EXPECT_FALSE(ApplicationElement_RemoveAttribute(test, nullptr));
    EXPECT_EQ(last_report().code, AO_WRONG_ARGUMENTS);
    EXPECT_EQ(last_report().parameter, "No attribute");
    // Test has an attribute called "name" as well. Passing the one from Empty has to fail with
    // AO_NOT_FOUND, which shows that the removal looks for the object itself and not for its name.
    ApplicationAttribute *foreign = ApplicationElement_GetAttributeByName(element("Empty"), "name");
    ASSERT_NE(foreign, nullptr);
    EXPECT_FALSE(ApplicationElement_RemoveAttribute(test, foreign));
    EXPECT_EQ(last_report().code, AO_NOT_FOUND);
    ApplicationAttribute_Delete(foreign);

    ERR_Reset();
    // The removal succeeds and still leaves a report, because Test has three stored rows. The
    // return value tells whether it was done; the code alone does not.
    EXPECT_TRUE(ApplicationElement_RemoveAttribute(test, note));
    EXPECT_EQ(last_report().code, AO_NOT_IMPLEMENTED);
    EXPECT_EQ(last_report().parameter, "Remove of application attribute with existing instances");
    EXPECT_EQ(names(ApplicationElement_ListAttributes(test, "*")), (std::vector<std::string>{"id", "name"}));
    // The handle stays valid after the removal, but its attribute no longer belongs to the
    // element, so a second removal is refused.
    EXPECT_FALSE(ApplicationElement_RemoveAttribute(test, note)) << "gone already";
    EXPECT_TRUE(AoSession_AbortTransaction(session_));
    EXPECT_EQ(names(ApplicationElement_ListAttributes(test, "*")), (std::vector<std::string>{"id", "name", "note"}));
    ApplicationAttribute_Delete(note);
}

// Breaks the model in two ways through kernel calls, checks the report for each, and mends it
// again to show that the check holds no result from an earlier run.
TEST_F(ElementTest, CheckReportsEveryProblemAndCanBeSwitchedOff)
{
    open();
    // The users' model passes.
    EXPECT_TRUE(ApplicationStructure_Check(structure_));

    // Two attributes of Test derived from one base attribute, and an
    // attribute derived from a base attribute of another base element.
    ApplicationElement *test = element("Test");
    ApplicationElement *user = element("User");
    // The getters in this test return references. They are collected in the loop at the end, which
    // releases all five.
    ApplAttr *name = AE_GetApplAttrByName(test->element, "name", 0);
    ApplAttr *note = AE_GetApplAttrByName(test->element, "note", 0);
    BaseAttr *baseName = AA_GetBaseAttr(name);
    // Now both name and note of Test derive from the base attribute name. The report names note,
    // the second of the two in the element's order.
    ASSERT_TRUE(AA_SetFather(note, baseName));
    ERR_Reset();
    EXPECT_FALSE(ApplicationStructure_Check(structure_));
    EXPECT_EQ(last_report().code, AO_DUPLICATE_BASE_ATTRIBUTE);
    EXPECT_EQ(last_report().parameter, "Element Test,  appl. attr. note with base attr. name");
    // This base attribute is also called name but belongs to AoUser, not to AoTest. The report
    // text is therefore the same as before, and only the code tells a wrong base attribute from a
    // duplicate one.
    ApplAttr *userName = AE_GetApplAttrByName(user->element, "name", 0);
    BaseAttr *userBaseName = AA_GetBaseAttr(userName);
    ASSERT_TRUE(AA_SetFather(note, userBaseName));
    EXPECT_FALSE(ApplicationStructure_Check(structure_));
    EXPECT_EQ(last_report().code, AO_WRONG_BASEATTR);
    EXPECT_EQ(last_report().parameter, "Element Test,  appl. attr. note with base attr. name");
    // Without a base attribute note is a plain attribute again, as in kModel, and the model has to
    // pass.
    ASSERT_TRUE(AA_SetFather(note, nullptr));
    EXPECT_TRUE(ApplicationStructure_Check(structure_));

    for (void *o : {static_cast<void *>(name), static_cast<void *>(note), static_cast<void *>(baseName),
                    static_cast<void *>(userName), static_cast<void *>(userBaseName)})
        releaseRef(o);
}

// The model gets two faults at once, and the report left at the end shows which check ran last. If
// the attribute pass still ran after the missing base element, its duplicate report would be the
// last one.
TEST_F(ElementTest, CheckStopsAtAnElementWithoutBaseElement)
{
    open();
    // An element the structure keeps whose kernel element has no base
    // element; and a duplicate the attribute pass would report.
    ApplElem *orphan = AE_Create("Orphan", nullptr);
    ASSERT_NE(orphan, nullptr);
    ApplicationElement *object = ApplicationElement_Create(orphan);
    // The structure normally fills this collection through its own lookups. Here the object is put
    // in by hand and then bound to the structure, so that the check meets it like any other
    // element.
    ASSERT_TRUE(COL_AppendObject(structure_->elements, object, TRUE));
    ASSERT_TRUE(ApplicationElement_SetStructure(object, structure_));
    DetachObject(structure_->elements);
    ApplicationElement *test = element("Test");
    ApplAttr *name = AE_GetApplAttrByName(test->element, "name", 0);
    ApplAttr *note = AE_GetApplAttrByName(test->element, "note", 0);
    BaseAttr *baseName = AA_GetBaseAttr(name);
    ASSERT_TRUE(AA_SetFather(note, baseName));

    ERR_Reset();
    EXPECT_FALSE(ApplicationStructure_Check(structure_));
    EXPECT_EQ(last_report().code, AO_NO_BASEELEMENT);
    EXPECT_EQ(last_report().parameter, "Orphan");

    // Everything done by hand is taken back before TearDown deletes the structure: the base
    // attribute of note, the entry in the collection, the link to the structure, then the handle
    // and at last the kernel element under it.
    AA_SetFather(note, nullptr);
    COL_RemoveObject(structure_->elements, object);
    DetachObject(structure_->elements);
    ApplicationElement_SetStructure(object, nullptr);
    ApplicationElement_Delete(object);
    releaseRef(orphan);
    for (void *o : {static_cast<void *>(name), static_cast<void *>(note), static_cast<void *>(baseName)})
        releaseRef(o);
}

// Opens the store itself instead of calling open(), because the switch has to be in the catalog
// when the factory is made.
TEST_F(ElementTest, CheckFindsAMissingObligatoryAttributeAndObeysTheSwitch)
{
    factory_ = store_.factory(store_.catalog("IGNORE_SECURITY = yes\nNO_APPLICATIONSTRUCTURE_CHECK = YES\n"));
    ASSERT_NE(factory_, nullptr);
    session_ = AoFactory_NewSession(factory_, "USER=alice,PASSWORD=wonderland");
    ASSERT_NE(session_, nullptr);
    structure_ = AoSession_GetApplicationStructure(session_);
    ASSERT_NE(structure_, nullptr);
    ApplicationElement *user = element("User");
    ApplAttr *name = AE_GetApplAttrByName(user->element, "name", 0);
    // The kernel call removes the attribute directly, with no transaction. The reference in `name`
    // keeps the attribute alive so that it can be added again at the end.
    ASSERT_TRUE(AE_RemoveAttribute(user->element, name));
    EXPECT_TRUE(ApplicationStructure_Check(structure_)) << "switched off";
    // The switch is read at each check and not just when the session starts: after this change the
    // same broken model is refused within the same session.
    ASSERT_TRUE(SRV_SetInfo(session_->service, "NO_APPLICATIONSTRUCTURE_CHECK", "no"));
    ERR_Reset();
    EXPECT_FALSE(ApplicationStructure_Check(structure_));
    EXPECT_EQ(last_report().code, AO_MISSING_ATTRIBUTE);
    EXPECT_EQ(last_report().parameter, "base attribute name at element User");
    AE_AddAttribute(user->element, name, TRUE);
    releaseRef(name);
}

}  // namespace

namespace {

// Reads the reference count straight from the header, so it must be given only objects that begin
// with an ObjectHeader. The tests use it to see who still holds whom.
int32_t count_of(void *object) { return static_cast<ObjectHeader *>(object)->refCount; }

// Structure and element refer to each other, so plain counting would keep both alive for good. The
// test follows the counts to show how deleting the client's last reference breaks that circle.
TEST_F(ElementTest, BaseStructureKeepsOneObjectPerBaseElementUntilOnlyThoseReferToIt)
{
    open();
    AsamC *root = session_->root;
    // The session already uses this root, so the starting count is noted and compared later,
    // instead of a fixed number being expected.
    const int32_t rootBefore = count_of(root);
    BaseStructure *bases = BaseStructure_Create(root);
    ASSERT_NE(bases, nullptr);
    BaseElem *kernel = AE_GetBaseElem(element("Test")->element);
    BaseElement *first = BaseStructure_GetElementByIvrelBaseElem(bases, kernel);
    BaseElement *second = BaseStructure_GetElementByIvrelBaseElem(bases, kernel);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->structure, bases);
    EXPECT_EQ(count_of(bases), 2) << "the client's and the kept object's";
    // Even without a kernel element the call returns null with a report, and it must leave the
    // kept object alone.
    EXPECT_EQ(BaseStructure_GetElementByIvrelBaseElem(bases, nullptr), nullptr);
    EXPECT_EQ(last_report().code, AO_NOT_FOUND);
    EXPECT_EQ(last_report().parameter, "Base element");

    // A copy keeps nothing.
    BaseStructure *copy = BaseStructure_Copy(bases);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->elements, nullptr);
    BaseStructure_Delete(copy);

    // The client's reference goes: only the kept object refers to the
    // structure, which is torn down; the object lives on without it.
    EXPECT_TRUE(BaseStructure_Delete(bases));
    // The root's count is back where it started, so the structure has given up its reference. The
    // element's link to the structure is cleared as well and does not point to freed memory.
    EXPECT_EQ(count_of(root), rootBefore);
    EXPECT_EQ(first->structure, nullptr);
    BaseElem *still = BaseElement_GetAoBaseElem(first);
    EXPECT_EQ(still, kernel);
    releaseRef(still);
    // One object, but it was handed out twice, so both deletes are needed although the pointers
    // are equal.
    BaseElement_Delete(first);
    BaseElement_Delete(second);
    releaseRef(kernel);
}

// Needs neither store nor session: all objects are made over nothing, and the test looks only at
// their counts, their copies and the refusal of wrong kinds.
TEST(ElementObjects, LifeOfTheAttributeAndBaseObjects)
{
    // Made over nothing: a new kernel object of their own.
    ApplicationAttribute *attribute = ApplicationAttribute_Create(nullptr);
    BaseElement *baseElement = BaseElement_Create(nullptr);
    BaseAttribute *baseAttribute = BaseAttribute_Create(nullptr);
    ASSERT_TRUE(attribute && attribute->attribute && baseElement && baseElement->element && baseAttribute &&
                baseAttribute->attribute);
    EXPECT_TRUE(ApplicationAttribute_Print(attribute));
    EXPECT_TRUE(BaseElement_Print(baseElement));
    EXPECT_TRUE(BaseAttribute_Print(baseAttribute));

    // Binding takes a reference on the owner; a copy has none.
    ASSERT_TRUE(BaseAttribute_SetBaseElement(baseAttribute, baseElement));
    // One reference belongs to the test, the other to the base attribute bound to it.
    EXPECT_EQ(count_of(baseElement), 2);
    BaseAttribute *copy = BaseAttribute_Copy(baseAttribute);
    ASSERT_NE(copy, nullptr);
    // The copy shares the kernel attribute with its source but starts without an owner, so
    // deleting it leaves the count of the base element as it is.
    EXPECT_EQ(copy->attribute, baseAttribute->attribute);
    EXPECT_EQ(copy->element, nullptr);
    BaseAttribute_Delete(copy);
    ApplicationAttribute *attributeCopy = ApplicationAttribute_Copy(attribute);
    ASSERT_NE(attributeCopy, nullptr);
    EXPECT_EQ(attributeCopy->attribute, attribute->attribute);
    ApplicationAttribute_Delete(attributeCopy);

    // Objects of another kind are refused, nothing changed.
    EXPECT_FALSE(
        ApplicationAttribute_SetApplicationElement(attribute, reinterpret_cast<ApplicationElement *>(baseAttribute)));
    EXPECT_EQ(last_report().code, AO_WRONG_OBJECT);
    EXPECT_EQ(last_report().parameter, "expected: ApplicationElement, input: 2002");
    // The kind check covers kernel objects too: a base element passed as an attribute is refused
    // at creation, and no handle is made.
    EXPECT_EQ(ApplicationAttribute_Create(reinterpret_cast<ApplAttr *>(baseElement->element)), nullptr);
    EXPECT_EQ(last_report().parameter, "expected: AA, input: 1005");
    EXPECT_FALSE(BaseElement_Delete(reinterpret_cast<BaseElement *>(attribute)));
    EXPECT_EQ(last_report().parameter, "expected: BaseElement, input: 2006");
    EXPECT_EQ(BaseAttribute_GetAoBaseAttr(nullptr), nullptr);
    EXPECT_EQ(last_report().code, AO_NO_OBJECT);
    EXPECT_EQ(last_report().parameter, "BaseAttribute");

    // The attribute gives its base element back when it goes.
    BaseAttribute_Delete(baseAttribute);
    // Back to 1 from 2, so the bound attribute released its owner, and the delete below is the
    // last one.
    EXPECT_EQ(count_of(baseElement), 1);
    BaseElement_Delete(baseElement);
    ApplicationAttribute_Delete(attribute);
}

// The quick start's model passes the check; an obligatory relation taken
// away is reported.
TEST(ElementCheck, QuickStartModelPassesAndAMissingRelationIsReported)
{
    // The strings read from the two files are temporaries that live just until this declaration is
    // complete, so the fixture has to be done with the pointers by then.
    StoreFixture store(file_bytes(fs::path(IVREL_DATA) / "examples/example_model.txt").c_str(),
                       file_bytes(fs::path(IVREL_DATA) / "examples/example_instances.txt").c_str());
    AoFactory *factory = store.factory(store.catalog("IGNORE_SECURITY = yes\n"));
    ASSERT_NE(factory, nullptr);
    AoSession *session = AoFactory_NewSession(factory, "USER=any,PASSWORD=none");
    ASSERT_NE(session, nullptr);
    ApplicationStructure *structure = AoSession_GetApplicationStructure(session);
    ASSERT_NE(structure, nullptr);
    ERR_Reset();
    EXPECT_TRUE(ApplicationStructure_Check(structure)) << last_report().parameter;

    ApplElem *units = ENV_GetApplElemByName(structure->env, "Unit");
    ApplRef *reference = AE_GetApplRefByName(units, "phys_dimension", 0);
    // The null guard lets one assertion below cover a missing unit, a missing reference and a
    // missing attribute.
    ApplAttr *dimension = reference ? AR_GetApplAttr(reference) : nullptr;
    ASSERT_TRUE(units && dimension);
    // Just the attribute is needed from here on. Its own reference keeps it alive while it is out
    // of the element.
    releaseRef(reference);
    ASSERT_TRUE(AE_RemoveAttribute(units, dimension));
    // The inverse at the physical dimensions (the kernel's, made when the
    // model was linked) would satisfy the base reference: it goes too.
    ApplElem *dimensions = ENV_GetApplElemByName(structure->env, "PhysDimension");
    ApplRef *inverse = AE_GetApplRefByBaseRefName(dimensions, "units", 1);
    ApplAttr *inverseAttribute = inverse ? AR_GetApplAttr(inverse) : nullptr;
    // A model without the inverse is accepted too; then there is nothing to take out, and the
    // restoring step below skips it as well.
    if (inverseAttribute)
        AE_RemoveAttribute(dimensions, inverseAttribute);
    ERR_Reset();
    // The result and the report are saved before the model is mended, since the calls that add the
    // attributes back could replace the last report. The expectations follow once the model is
    // whole again.
    const ivbool passed = ApplicationStructure_Check(structure);
    const Report report = last_report();
    AE_AddAttribute(units, dimension, TRUE);
    if (inverseAttribute) {
        AE_AddAttribute(dimensions, inverseAttribute, TRUE);
        releaseRef(inverseAttribute);
        releaseRef(inverse);
    }
    releaseRef(dimensions);
    EXPECT_FALSE(passed);
    EXPECT_EQ(report.code, AO_MISSING_RELATION);
    EXPECT_EQ(report.parameter, "base reference phys_dimension at element Unit");
    releaseRef(dimension);
    releaseRef(units);
    ApplicationStructure_Delete(structure);
    end_session(session);
    AoFactory_Delete(factory);
}

}  // namespace

}  // namespace element_test
