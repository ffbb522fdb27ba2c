// Changes of the application model through the structure and its elements,
// end to end on a store made by odsqlite-init: each change committed and
// found again by a new session (and by print_model), each aborted, each
// refused where it must be, and a change that fails half-way leaving
// nothing behind.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "internal/application_element.h"
#include "internal/relation.h"
#include "internal/session.h"
#include "internal/structure.h"
#include "ivrel_access_keys.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_appl_ref.h"
#include "ivrel_base_model.h"
#include "ivrel_enum_def.h"
#include "ivrel_env_lookup.h"
#include "ivrel_initial_rights.h"
#include "varnek/session/session_fixture.h"
#include "varnek_application_attribute.h"
#include "varnek_application_element.h"
#include "varnek_application_relation.h"
#include "varnek_application_structure.h"
#include "varnek_base_element.h"
#include "varnek_base_structure.h"
#include "varnek_enumeration_definition.h"
#include "varnek_instance_element.h"
#include "varnek_session.h"
#include "varnek_transaction.h"

namespace structure_changes_test {

namespace {

using namespace sessiontest;

// Test holds instances and is referenced by Result; Filled holds instances
// and is referenced by nothing; Spare has none and is referenced by nothing.  The enumeration state is used by
// Test.status, other by nothing.  The group staff (10) holds GRANT on Grantable only.
constexpr const char *kChangeModel = R"(
enum state id 1
  item 0 planned
  item 1 done
enum other id 4
  item 0 first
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
element Test base AoTest id 5 table TEST
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  attribute status type enum enum state
element Spare base AoTest id 6 table SPARE
  attribute id type longlong base id column ID
  attribute name type string base name length 50
element Grantable base AoTest id 7 table GRANTABLE security 1
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  acl 10 17
element Filled base AoTest id 8 table FILLED
  attribute id type longlong base id column ID
  attribute name type string base name length 50
element Result base AoSubTest id 41 table RESULT
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  reference test to Test base parent_test
)";

// Tests lean on these rows by name. The row in Filled is what makes its removal end in
// AO_HAS_INSTANCES, while Spare, which has no row here, can be removed. The instances "first" and
// "full" are read again after their elements were renamed. The link puts alice (user 1) into staff
// (group 10), the group that the acl line of Grantable names, so the ids here and in kChangeModel
// have to change together.
constexpr const char *kChangeRows = R"(
instances Environment
  row 1 name=store
instances User
  row 1 name=alice password=4cecaff2b30bbe75ce7322109164cfb5
instances Group
  row 10 name=staff superuser=0
  link users 10 1
instances Test
  row 1 name=first status=0
instances Filled
  row 1 name=full
)";

// What print_model prints of the store, opened as a separate program does
// (the driver loaded from the build tree).
std::string print_model(const StoreFixture &store)
{
    // The section name "Store" must be the same as the second argument of the command below. The
    // file gets its own name in the store's directory, next to what the fixture keeps there.
    const fs::path catalog = store.dir / "print_model.ini";
    // The stream is a temporary, so it is flushed and closed at the end of this statement. The
    // program started below therefore reads a complete file; with a named stream still open, part
    // of the text could be missing.
    std::ofstream(catalog) << "[IVREL]\nBASE_MODEL_URL = " << IVREL_DATA
                           << "/asam_ods_base_model.htm\n\n[SERVICE Store]\nDRIVER = odsqlite\nDIRECTORY = "
                           << ODSQLITE_DIRECTORY << "\nDATABASE = " << store.store.string()
                           << "\nNOSECURITYACTIVE = YES\n";
    std::string out;
    // Standard error goes into the same pipe, so an error message of the program shows up in `out`
    // and with it in the failure text below.
    const std::string command = std::string(PRINT_MODEL) + " " + catalog.string() + " Store 2>&1";
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buffer[4096];
    size_t got;
    // Reads until the program closes its end. Calling pclose earlier could end a program that is
    // still writing, because its next write would hit a closed pipe.
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, got);
    // pclose gives the wait status, which is 0 for a normal exit with code 0. It has to be EXPECT:
    // the ASSERT macros return without a value and do not compile in a function that returns a
    // string.
    EXPECT_EQ(pclose(pipe), 0) << out;
    return out;
}

// Holds one store for the length of a test and any number of sessions on it, one after the other.
// Factory, session and structure are opened in that order and released in the opposite one, after
// the objects handed to keep(). What a test commits stays in the store, so a second open() shows
// whether a change was really written and not just remembered by the session.
class StructureChanges : public testing::Test {
protected:
    // googletest builds a new fixture object for each test, so each starts from the same model and
    // rows, whatever an earlier test committed.
    StructureChanges() : store_(kChangeModel, kChangeRows) {}

    // Runs after a failed ASSERT as well, so close() has to cope with a session that was opened
    // partly or not at all.
    void TearDown() override { close(); }

    // A session of alice (under her group staff with `secure`), with its
    // structure; `lines` go to the catalog.
    void open(bool secure = false, const std::string &lines = "")
    {
        // A test may call open() several times. Pointers got from element(), base(), staff() or
        // keep() before this call are released here and must be looked up again afterwards.
        close();
        // With `secure` the line that ignores security is left out, and the rights of the group
        // staff then count. The lines of the caller come last.
        catalog_ = store_.catalog(std::string("OPENMODE = w\n") + (secure ? "" : "IGNORE_SECURITY = yes\n") + lines);
        factory_ = store_.factory(catalog_);
        ASSERT_NE(factory_, nullptr);
        // The login is alice from kChangeRows; a rename of that row has to be followed here.
        session_ = AoFactory_NewSession(factory_, "USER=alice,PASSWORD=wonderland");
        ASSERT_NE(session_, nullptr);
        // A failing ASSERT in this method returns from open() only. The members set so far stay
        // set, and the next close() releases them.
        structure_ = AoSession_GetApplicationStructure(session_);
        ASSERT_NE(structure_, nullptr);
    }

    // Releases from the inside out: kept objects, structure, session, factory. Each pointer is
    // cleared afterwards, so a repeated call, as by open() and later by TearDown(), releases
    // nothing twice.
    void close()
    {
        // The same object may stand here more than once, one entry for each reference received.
        // For example, the enumeration "mode" is kept once from its creation and once from its
        // lookup, and both references go back here.
        for (void *object : held_)
            releaseRef(object);
        held_.clear();
        if (structure_)
            ApplicationStructure_Delete(structure_);
        structure_ = nullptr;
        // Called without a check, unlike its neighbours: the first open() of a test gets here
        // while session_ is still null.
        end_session(session_);
        session_ = nullptr;
        if (factory_)
            AoFactory_Delete(factory_);
        factory_ = nullptr;
    }

    // Commits, then opens a new session on the store.
    void commit_and_reopen()
    {
        // The reopened session gets the default arguments: security ignored and no ODSVERSION
        // line. A test that needs other catalog lines after the commit has to commit and call
        // open() itself. If the commit fails, the old session stays open until TearDown().
        ASSERT_TRUE(AoSession_CommitTransaction(session_))
            << std::hex << last_report().code << " " << last_report().parameter;
        open();
    }

    // Takes over the caller's reference until close() and hands the pointer back, so a call can be
    // wrapped in place. Null passes through without an entry, which leaves the check to the
    // caller. Pass an object whose reference is yours to give: one still owned by an ObjectList
    // would be released twice.
    template <typename T>
    T *keep(T *object)
    {
        if (object)
            held_.push_back(object);
        return object;
    }

    // Null when the structure does not know the name. Each successful call adds a reference to
    // held_, so calling it again for the same element is fine.
    ApplicationElement *element(const char *name)
    {
        return keep(ApplicationStructure_GetElementByName(structure_, name));
    }

    // The base structure is needed for the lookup alone and is given back at once; the element
    // found has a reference of its own, kept until close().
    BaseElement *base(const char *type)
    {
        BaseStructure *bases = AoSession_GetBaseStructure(session_);
        BaseElement *found = bases ? BaseStructure_GetElementByType(bases, type) : nullptr;
        if (bases)
            BaseStructure_Delete(bases);
        return keep(found);
    }

    // The instance row 10 of Group, used as the group whose rights are set. It is null if either
    // lookup fails, so tests that go on to use it check it or let the setter's result show it.
    InstanceElement *staff()
    {
        ApplicationElement *groups = element("Group");
        return groups ? keep(ApplicationElement_GetInstanceByName(groups, "staff")) : nullptr;
    }

    // Counts the element objects the structure keeps, read from its internals. Tests compare it
    // before and after a step instead of with a fixed number.
    int32_t wrapped_elements() const { return structure_->elements ? COL_GetCount(structure_->elements) : 0; }
    // The number of entries in the session's change log, 0 while there is no log. It shows that a
    // refused call left no entry and that an accepted one was recorded.
    int32_t logged() const { return session_->log ? session_->log->count : 0; }

    // Unlike element(), this gives the reference back at once. Asking before and after a removal
    // or an abort therefore does not itself keep the element object alive in held_.
    bool found(const char *name)
    {
        ApplicationElement *element = ApplicationStructure_GetElementByName(structure_, name);
        if (element)
            ApplicationElement_Delete(element);
        return element != nullptr;
    }

    // Declared first and so destroyed last; TearDown() has closed the session on it by then.
    StoreFixture store_;
    fs::path catalog_;
    AoFactory *factory_ = nullptr;
    AoSession *session_ = nullptr;
    ApplicationStructure *structure_ = nullptr;
    // One entry for each reference the test owns, stored untyped because close() releases them all
    // through releaseRef.
    std::vector<void *> held_;
};

// ---- new elements ---------------------------------------------------------------

TEST_F(StructureChanges, NewElementIsCommittedWithItsObligatoryAttributesAndFoundAfterReopen)
{
    // The version decides whether a "Session" attribute is added. As a number 4.1 lies above 4.09,
    // so none is expected here; with 4.0 the counts below would be one higher.
    open(false, "ODSVERSION = 4.1\n");
    ASSERT_TRUE(AoSession_StartTransaction(session_));
    ApplicationElement *made = keep(ApplicationStructure_CreateElement(structure_, base("AoTest")));
    ASSERT_NE(made, nullptr) << std::hex << last_report().code << " " << last_report().parameter;
    // Above the highest id of the model (41).
    EXPECT_EQ(AE_GetId(made->element), 42);
    // The element points back to the structure that made it. Removal clears this pointer, as the
    // test of removed elements checks.
    EXPECT_EQ(made->structure, structure_);
    // One attribute per obligatory base attribute of AoTest, named like it
    // and derived from it; no "Session" attribute from version 4.09 on.
    BaseElem *kernelBase = AE_GetBaseElem(made->element);
    ObjectList *baseAttributes = BE_ListAttributes(kernelBase);
    ASSERT_NE(baseAttributes, nullptr);
    // The expected number is counted from the base model in use, not written down, so the checks
    // on attribute count and log below follow a changed base model.
    int32_t obligatory = 0;
    for (int32_t i = 0; i < baseAttributes->count; ++i) {
        auto *baseAttribute = static_cast<BaseAttr *>(baseAttributes->objects[i]);
        if (!BA_IsObligatory(baseAttribute))
            continue;
        ++obligatory;
        const char *baseName = BA_GetName(baseAttribute, TRUE);
        ApplAttr *derived = AE_GetApplAttrByBaseAttrName(made->element, baseName, 1);
        // The text after the macro is evaluated only when the check fails. It lists the attributes
        // the element does have, as "name/base name", with "?" for a null, from which no
        // std::string may be built.
        ASSERT_NE(derived, nullptr) << baseName << " " << [&] {
            std::string all;
            ObjectList *list = AE_ListAttributes(made->element);
            for (int32_t k = 0; list && k < list->count; ++k) {
                auto *a = static_cast<ApplAttr *>(list->objects[k]);
                const char *n = AA_GetName(a, TRUE);
                const char *b = AA_GetBaseAttrName(a, TRUE);
                all += std::string(n ? n : "?") + "/" + (b ? b : "?") + " ";
            }
            ObjectListDelete(list);
            return all;
        }();
        EXPECT_STREQ(AA_GetName(derived, TRUE), baseName);
        releaseRef(derived);
    }
    ObjectListDelete(baseAttributes);
    releaseRef(kernelBase);
    // Without this, a base element with no obligatory attribute would let the loop above pass
    // having checked nothing.
    EXPECT_GE(obligatory, 1);
    // The loop showed that the obligatory attributes are there; the equal count shows that no
    // further one was added.
    EXPECT_EQ(AE_GetApplAttrCount(made->element), obligatory);
    // Each attribute logged as created, after the element.
    EXPECT_EQ(logged(), 1 + obligatory);
    ApplAttr *sessionAttr = AE_GetApplAttrByName(made->element, "Session", 0);
    EXPECT_EQ(sessionAttr, nullptr);
    releaseRef(sessionAttr);
    // The name is set after creation, and the structure must find the element under it at once,
    // still inside the transaction.
    ASSERT_TRUE(ApplicationElement_SetName(made, "Fresh"));
    EXPECT_TRUE(found("Fresh"));
    // An attribute of its own: the store holds nothing of the new element,
    // so its data type may change.
    ApplicationAttribute *extra = keep(ApplicationElement_CreateAttribute(made));
    ASSERT_NE(extra, nullptr);
    ASSERT_TRUE(ApplicationAttribute_SetName(extra, "extra"));
    ASSERT_TRUE(ApplicationAttribute_SetDataType(extra, DT_DOUBLE)) << std::hex << last_report().code;
    // `made` and `extra` are released by this call. From here on the element is looked up by name
    // in the new session.
    commit_and_reopen();

    ApplicationElement *again = element("Fresh");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(AE_GetId(again->element), 42);
    ApplAttr *storedExtra = AE_GetApplAttrByName(again->element, "extra", 0);
    ASSERT_NE(storedExtra, nullptr);
    EXPECT_EQ(AA_GetDataType(storedExtra), DT_DOUBLE);
    releaseRef(storedExtra);
    // A separate process reads the store here, so this cannot pass on something remembered in this
    // one.
    EXPECT_NE(print_model(store_).find("Fresh (AoTest, id 42)"), std::string::npos);
}

TEST_F(StructureChanges, AttributesOfANewElementWithoutIdTakeTheirDataType)
{
    // Nothing of an element made in the transaction is stored: an element
    // without id attribute (nothing to ask the store by) is no exception.
    open();
    ASSERT_TRUE(AoSession_StartTransaction(session_));
    // AoAny is used here because the element it gives has no id attribute to look for stored
    // instances with. AoTest, used by the other creation tests, has one.
    ApplicationElement *made = keep(ApplicationStructure_CreateElement(structure_, base("AoAny")));
    ASSERT_NE(made, nullptr);
    ApplicationAttribute *value = keep(ApplicationElement_CreateAttribute(made));
    ASSERT_NE(value, nullptr);
    EXPECT_TRUE(ApplicationAttribute_SetName(value, "value"));
    EXPECT_TRUE(ApplicationAttribute_SetDataType(value, DT_DOUBLE)) << std::hex << last_report().code;
    // Derived from a base attribute of its element's base element.
    ApplicationAttribute *named = keep(ApplicationElement_CreateAttribute(made));
    ASSERT_NE(named, nullptr);
    BaseElement *any = base("AoAny");
    ObjectList *names = any ? BaseElement_GetAttributes(any, "name") : nullptr;
    // Guards both the null list, which also stands for a base element that was not found, and the
    // access to the first entry below.
    ASSERT_TRUE(names && names->count == 1);
    EXPECT_TRUE(ApplicationAttribute_SetBaseAttribute(named, static_cast<BaseAttribute *>(names->objects[0])))
        << std::hex << last_report().code;
    ObjectListDelete(names);
    // The setters' answers are all this test is about, so nothing is committed.
    EXPECT_TRUE(AoSession_AbortTransaction(session_));
}

TEST_F(StructureChanges, NewTopLevelElementBelowVersion409GetsTheSessionAttribute)
{
    // Both rounds use one store. The abort at the end of each leaves the model as it was, so the
    // second round starts from the same state as the first.
    for (const char *version : {"4.0", "4.1"}) {
        SCOPED_TRACE(version);
        open(false, std::string("ODSVERSION = ") + version + "\n");
        ASSERT_TRUE(AoSession_StartTransaction(session_));
        ApplicationElement *made = keep(ApplicationStructure_CreateElement(structure_, base("AoTest")));
        ASSERT_NE(made, nullptr);
        ApplAttr *attribute = AE_GetApplAttrByName(made->element, "Session", 0);
        // For 4.1 there is no attribute to ask, so the reference is null too and the else branch
        // checks the attribute.
        ApplRef *reference = attribute ? AA_GetReference(attribute) : nullptr;
        if (std::string(version) == "4.0") {
            ASSERT_NE(reference, nullptr);
            EXPECT_EQ(AA_GetDataType(attribute), DT_LONG);
            // Asked for with FALSE, the name belongs to the caller and is freed below. The names
            // asked for with TRUE elsewhere in this test file are read without being freed.
            char *target = AR_GetTargetApplElemName(reference, FALSE);
            EXPECT_STREQ(target, "Environment");
            free(target);
        } else {
            EXPECT_EQ(attribute, nullptr);
        }
        releaseRef(reference);
        releaseRef(attribute);
        EXPECT_TRUE(AoSession_AbortTransaction(session_));
    }
    // Committed, the attribute is stored with the element.
    open(false, "ODSVERSION = 4.0\n");
    ASSERT_TRUE(AoSession_StartTransaction(session_));
    ApplicationElement *made = keep(ApplicationStructure_CreateElement(structure_, base("AoTest")));
    ASSERT_NE(made, nullptr);
    ASSERT_TRUE(ApplicationElement_SetName(made, "Early"));
    // commit_and_reopen() does not fit here, because it would reopen without the ODSVERSION line.
    ASSERT_TRUE(AoSession_CommitTransaction(session_))
        << std::hex << last_report().code << " " << last_report().parameter;
    open(false, "ODSVERSION = 4.0\n");
    ApplicationElement *again = element("Early");
    ASSERT_NE(again, nullptr);
    // The id is 42 although two elements were made and aborted on this store before: an aborted
    // creation uses up no id. The expected text also ties the reference to this element, since it
    // must follow directly on the element's line.
    const std::string printed = print_model(store_);
    EXPECT_NE(printed.find("Early (AoTest, id 42)\n    reference Session                    -> Environment"),
              std::string::npos)
        << printed;
    // Read back, the attribute is found by its name as before.
    ApplAttr *session = AE_GetApplAttrByName(again->element, "Session", 0);
    EXPECT_NE(session, nullptr) << last_report().parameter;
    releaseRef(session);
    // The same attribute through the client's interface, after the kernel lookup above: both ways
    // must find it by name.
    ApplicationAttribute *byName = ApplicationElement_GetAttributeByName(again, "Session");
    EXPECT_NE(byName, nullptr) << last_report().parameter;
    if (byName)
        ApplicationAttribute_Delete(byName);
}

// Follows an aborted creation down the layers: the structure's lookup, the element objects it
// keeps, the kernel environment, and at last the store as a new session reads it.
TEST_F(StructureChanges, NewElementAbortedLeavesModelAndStructure)
{
    open();
    const int32_t before = wrapped_elements();
    ASSERT_TRUE(AoSession_StartTransaction(session_));
    ApplicationElement *made = keep(ApplicationStructure_CreateElement(structure_, base("AoTest")));
    ASSERT_NE(made, nullptr) << std::hex << last_report().code << " " << last_report().parameter;
    ASSERT_TRUE(ApplicationElement_SetName(made, "Gone"));
    EXPECT_EQ(wrapped_elements(), before + 1);
    // `made` is still valid after this, as held_ has a reference to it, but the structure must no
    // longer count or find it.
    ASSERT_TRUE(AoSession_AbortTransaction(session_));
    EXPECT_FALSE(found("Gone"));
    EXPECT_EQ(wrapped_elements(), before);
    // Asks the kernel directly. The structure could have dropped its object while the element
    // itself stayed in the environment.
    ApplElem *kernel = ENV_GetApplElemByName(session_->env, "Gone");
    EXPECT_EQ(kernel, nullptr);
    releaseRef(kernel);
    open();
    EXPECT_FALSE(found("Gone"));
}

// Two separate conditions: without a transaction a creation is refused even where security is
// ignored, and with a transaction the changes in the table are refused to a user whose group
// rights count.
TEST_F(StructureChanges, StructureChangesNeedATransactionAndNoUserGroup)
{
    open();
    EXPECT_EQ(ApplicationStructure_CreateElement(structure_, base("AoTest")), nullptr);
    EXPECT_EQ(ERR_GetLast(), AO_TRANSACTION_NOT_ACTIVE);

    // From here on alice acts under staff. The lookups below still work, because it is changes of
    // the structure that are refused.
    open(true);
    ASSERT_TRUE(AoSession_StartTransaction(session_));
    const int32_t elementsBefore = wrapped_elements();
    struct Case {
        const char *text;
        std::function<bool()> call;
    };
    ApplicationElement *spare = element("Spare");
    ASSERT_NE(spare, nullptr);
    BaseElement *test = base("AoTest");
    // The text is the end of the expected report and not a description of the call: making and
    // removing an enumeration are reported as "create element" too. The base element setter gets
    // null on purpose; the refusal must come before the argument is judged, or the code would be
    // another one.
    const Case cases[] = {
        {"create element", [&] { return ApplicationStructure_CreateElement(structure_, test) != nullptr; }},
        {"create relation", [&] { return ApplicationStructure_CreateRelation(structure_) != nullptr; }},
        {"create element",
         [&] { return ApplicationStructure_CreateEnumerationDefinition(structure_, "fresh") != nullptr; }},
        {"remove element", [&] { return ApplicationStructure_RemoveElement(structure_, spare) != FALSE; }},
        {"create element", [&] { return ApplicationStructure_RemoveEnumerationDefinition(structure_, "other"); }},
        {"set name of element", [&] { return ApplicationElement_SetName(spare, "Other") != FALSE; }},
        {"set baseelement", [&] { return ApplicationElement_SetBaseElement(spare, nullptr) != FALSE; }},
        {"set security level", [&] { return ApplicationElement_SetSecurityLevel(spare, 1, 0) != FALSE; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // Clears the report of the round before, which has the same code and could otherwise make
        // a call that reports nothing look right.
        ERR_Reset();
        EXPECT_FALSE(c.call());
        EXPECT_EQ(ERR_GetLast(), AO_ACCESS_DENIED);
        EXPECT_EQ(last_report().parameter, std::string("Modify the application structure, ") + c.text);
    }
    // A refusal must come before any work is done: no element object is left over and no log
    // entry, which a later abort would try to undo.
    EXPECT_EQ(wrapped_elements(), elementsBefore);
    EXPECT_EQ(logged(), 0);
    EXPECT_TRUE(found("Spare"));
}

// ---- removals -----------------------------------------------------------------

TEST_F(StructureChanges, RemovedElementIsGoneAfterCommitAndBackAfterAbort)
{
    open();
    ASSERT_TRUE(AoSession_StartTransaction(session_));
    ApplicationElement *spare = element("Spare");
    ASSERT_NE(spare, nullptr);
    ASSERT_TRUE(ApplicationStructure_RemoveElement(structure_, spare));
    EXPECT_FALSE(found("Spare"));
    // The test still holds the object, so it can be looked at, but it no longer belongs to a
    // structure.
    EXPECT_EQ(spare->structure, nullptr);
    ASSERT_TRUE(AoSession_AbortTransaction(session_));
    EXPECT_TRUE(found("Spare"));

    // The same removal again, this time committed; it also shows that an element brought back by
    // an abort can be removed like any other.
    ASSERT_TRUE(AoSession_StartTransaction(session_));
    spare = element("Spare");
    ASSERT_TRUE(ApplicationStructure_RemoveElement(structure_, spare));
    commit_and_reopen();
    EXPECT_FALSE(found("Spare"));
    EXPECT_EQ(print_model(store_).find("Spare"), std::string::npos);
}

TEST_F(StructureChanges, ElementsAndEnumerationsInUseAreNotRemoved)
{
    open();
    ASSERT_TRUE(AoSession_StartTransaction(session_));
    // `code` is the last report expected. Test has a row of its own besides being referenced by
    // Result, and the reference is what must be reported; Filled has a row and no reference, which
    // gives the other code.
    struct Case {
        const char *what;
        std::function<bool()> call;
        uint32_t code;
    };
    const Case cases[] = {
        {"with instances", [&] { return ApplicationStructure_RemoveElement(structure_, element("Filled")) != FALSE; },
         AO_HAS_INSTANCES},
        {"referenced", [&] { return ApplicationStructure_RemoveElement(structure_, element("Test")) != FALSE; },
         AO_HAS_REFERENCES},
        {"enumeration used", [&] { return ApplicationStructure_RemoveEnumerationDefinition(structure_, "state"); },
         AO_HAS_REFERENCES},
        {"unknown enumeration", [&] { return ApplicationStructure_RemoveEnumerationDefinition(structure_, "nope"); },
         AO_NOT_FOUND},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ERR_Reset();
        EXPECT_FALSE(c.call());
        // AO_EVENT leaves the cause as the last report.
        EXPECT_EQ(ERR_GetLast(), c.code);
    }
    // None of the four refused calls may have left a log entry, and the two elements and the
    // enumeration must still be found.
    EXPECT_EQ(logged(), 0);
    EXPECT_TRUE(found("Filled"));
    EXPECT_TRUE(found("Test"));
    EnumerationDefinition *state = keep(ApplicationStructure_GetEnumerationDefinition(structure_, "state"));
    EXPECT_NE(state, nullptr);
}

// ---- enumerations ---------------------------------------------------------------

TEST_F(StructureChanges, EnumerationNamesAreChecked)
{
    open();
    ASSERT_TRUE(AoSession_StartTransaction(session_));
    // The limit is tried from both sides: 30 characters are accepted, 31 are refused. The cases
    // below point into these two strings, which therefore have to live as long as the table.
    const std::string thirty(30, 'e');
    const std::string thirtyOne(31, 'e');
    // A null `text` leaves the report unchecked in the loop. For the name of 31 characters it is
    // checked after the loop, since the expected text contains the name itself.
    struct Case {
        const char *name;
        bool made;
        const char *text;
    };
    const Case cases[] = {
        {nullptr, false, "The name of the enumeration definition is not available (null)"},
        {"", false, "The name of the enumeration definition must not empty"},
        {thirtyOne.c_str(), false, nullptr},
        {thirty.c_str(), true, nullptr},
        {"state", false, nullptr},  // the model has it
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name ? c.name : "(null)");
        ERR_Reset();
        // keep() lets the null of a refused name pass, so good and bad names run through the same
        // line.
        EnumerationDefinition *made = keep(ApplicationStructure_CreateEnumerationDefinition(structure_, c.name));
        EXPECT_EQ(made != nullptr, c.made);
        if (c.text) {
            EXPECT_EQ(ERR_GetLast(), AO_BAD_PARAMETER);
            EXPECT_EQ(last_report().parameter, c.text);
        }
    }
    ERR_Reset();
    EXPECT_EQ(ApplicationStructure_CreateEnumerationDefinition(structure_, thirtyOne.c_str()), nullptr);
    EXPECT_EQ(last_report().parameter,
              "The name of the enumeration definition is to long, <" + thirtyOne + "> max length 30");
    // Only the one of 30 characters was made.
    EXPECT_EQ(logged(), 1);
}

TEST_F(StructureChanges, NewEnumerationGetsTheNextIndexAndIsCommittedOrAborted)
{
    open();
    ASSERT_TRUE(AoSession_StartTransaction(session_));
    // Takes the highest index and not the number of enumerations, because numbers may be left out:
    // the model has the ids 1 and 4, and counting would give a value that may be taken already.
    int32_t highest = 0;
    for (int32_t i = 0; i < ENV_GetEnumDefCount(session_->env); ++i) {
        EnumDef *listed = ENV_GetEnumDefByNumber(session_->env, i);
        highest = std::max(highest, ED_GetIndex(listed));
        releaseRef(listed);
    }
    EnumerationDefinition *made = keep(ApplicationStructure_CreateEnumerationDefinition(structure_, "mode"));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(ED_GetIndex(made->enumeration), highest + 1);
    EXPECT_TRUE(EnumerationDefinition_AddItem(made, "fast"));
    EnumerationDefinition *lookup = keep(ApplicationStructure_GetEnumerationDefinition(structure_, "mode"));
    // The lookup gives the very object that was made, not a second one for the same enumeration.
    // Both references are kept and released one by one.
    EXPECT_EQ(lookup, made);
    ASSERT_TRUE(AoSession_AbortTransaction(session_));
    ERR_Reset();
    EXPECT_EQ(ApplicationStructure_GetEnumerationDefinition(structure_, "mode"), nullptr);

    // The name "mode" must be free again after the abort, so the creation is repeated with the
    // same name and this time committed.
    ASSERT_TRUE(AoSession_StartTransaction(session_));
    made = keep(ApplicationStructure_CreateEnumerationDefinition(structure_, "mode"));
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(EnumerationDefinition_AddItem(made, "fast"));
    // The unused enumeration goes in the same transaction.
    EXPECT_TRUE(ApplicationStructure_RemoveEnumerationDefinition(structure_, "other"));
    commit_and_reopen();
    EXPECT_NE(keep(ApplicationStructure_GetEnumerationDefinition(structure_, "mode")), nullptr);
    ERR_Reset();
    EXPECT_EQ(ApplicationStructure_GetEnumerationDefinition(structure_, "other"), nullptr);
    const std::string printed = print_model(store_);
    EXPECT_NE(printed.find("mode"), std::string::npos) << printed;
    // Searches the whole output, so no other name in kChangeModel may contain "other", or this
    // check fails although the enumeration is gone.
    EXPECT_EQ(printed.find("other"), std::string::npos) << printed;
}

// The enumeration removed here came from the store, so the abort must bring back something that
// existed before the transaction, where the test above makes one vanish.
TEST_F(StructureChanges, RemovedEnumerationComesBackAfterAbort)
{
    open();
    ASSERT_TRUE(AoSession_StartTransaction(session_));
    ASSERT_TRUE(ApplicationStructure_RemoveEnumerationDefinition(structure_, "other"));
    ERR_Reset();
    EXPECT_EQ(ApplicationStructure_GetEnumerationDefinition(structure_, "other"), nullptr);
    ASSERT_TRUE(AoSession_AbortTransaction(session_));
    EXPECT_NE(keep(ApplicationStructure_GetEnumerationDefinition(structure_, "other")), nullptr);
}

// ---- relations -------------------------------------------------------------------

TEST_F(StructureChanges, NewRelationIsAPairKeptByTheStructure)
{
    open();
    ASSERT_TRUE(AoSession_StartTransaction(session_));
    const int32_t before = COL_GetCount(structure_->relations);
    ApplicationRelation *made = keep(ApplicationStructure_CreateRelation(structure_));
    ASSERT_NE(made, nullptr);
    // One call adds two objects, the relation and its inverse, but the change is logged once, as
    // checked below. An abort therefore has to take out both on the strength of one entry.
    EXPECT_EQ(COL_GetCount(structure_->relations), before + 2);
    ApplicationRelation *inverse = keep(ApplicationRelation_GetInverse(made));
    ASSERT_NE(inverse, nullptr);
    EXPECT_TRUE(ApplicationRelation_IsInverse(inverse));
    EXPECT_FALSE(ApplicationRelation_IsInverse(made));
    EXPECT_EQ(logged(), 1);
    // Cleared so that the code read after the abort can come from the abort alone and not from an
    // earlier call.
    ERR_Reset();
    ASSERT_TRUE(AoSession_AbortTransaction(session_))
        << std::hex << last_report().code << " " << last_report().parameter;
    // An abort that works leaves no failure behind.
    const uint32_t left = last_report().code;
    EXPECT_TRUE(left == ERR_NO_LAST_CODE || ERR_isInformation(left))
        << std::hex << left << " " << last_report().parameter;
    // Never given its elements, the pair leaves with the transaction.
    EXPECT_EQ(COL_GetCount(structure_->relations), before);
    // The pair has left the structure, while the object itself lives on through the reference in
    // held_.
    EXPECT_EQ(made->structure, nullptr);
}

TEST_F(StructureChanges, RemovedRelationLeavesBothDirectionsAndComesBackAfterAbort)
{
    open();
    // Gives -1 when there is no list at all, so a failed call cannot be mistaken for "no
    // relation", which is 0 and is expected several times below.
    const auto relations_between = [&](const char *from, const char *to) {
        ObjectList *found = ApplicationStructure_GetRelations(structure_, element(from), element(to));
        const int32_t count = found ? found->count : -1;
        ObjectListDelete(found);
        return count;
    };
    // The model has one reference, test, from Result to Test. It must show once from each side,
    // which is the state the abort has to restore.
    ASSERT_EQ(relations_between("Result", "Test"), 1);
    ASSERT_EQ(relations_between("Test", "Result"), 1);
    ObjectList *found = ApplicationStructure_GetRelations(structure_, element("Result"), element("Test"));
    ASSERT_NE(found, nullptr);
    auto *relation = keep(static_cast<ApplicationRelation *>(found->objects[0]));
    // The list's reference to the relation has gone to held_. Clearing the entry stops
    // ObjectListDelete from releasing it a second time.
    found->objects[0] = nullptr;
    ObjectListDelete(found);

    ASSERT_TRUE(AoSession_StartTransaction(session_));
    ASSERT_TRUE(ApplicationStructure_RemoveRelation(structure_, relation));
    EXPECT_EQ(relations_between("Result", "Test"), 0);
    EXPECT_EQ(relations_between("Test", "Result"), 0);
    EXPECT_EQ(relation->structure, nullptr);
    ASSERT_TRUE(AoSession_AbortTransaction(session_))
        << std::hex << last_report().code << " " << last_report().parameter;
    EXPECT_EQ(relations_between("Result", "Test"), 1);
    EXPECT_EQ(relations_between("Test", "Result"), 1);

    const std::string before = print_model(store_);
    // Makes the search at the end meaningful: "test" is printed while the relation exists. The
    // search minds case, so "Test" and "AoTest" do not count as hits.
    EXPECT_NE(before.find("test"), std::string::npos) << before;
    ASSERT_TRUE(AoSession_StartTransaction(session_));
    found = ApplicationStructure_GetRelations(structure_, element("Test"), element("Result"));
    ASSERT_NE(found, nullptr);
    ASSERT_EQ(found->count, 1);
    // Through the inverse object: the same kernel reference goes.
    EXPECT_TRUE(ApplicationStructure_RemoveRelation(structure_, static_cast<ApplicationRelation *>(found->objects[0])));
    // Here the relation stayed in its list and is released with it, so it may not be used after
    // this line.
    ObjectListDelete(found);
    commit_and_reopen();
    EXPECT_EQ(relations_between("Result", "Test"), 0);
    EXPECT_EQ(relations_between("Test", "Result"), 0);
    const std::string after = print_model(store_);
    EXPECT_EQ(after.find("test"), std::string::npos) << after;
}

// ---- element setters ---------------------------------------------------------------

TEST_F(StructureChanges, RenameChecksLengthAndDuplicates)
{
    open();
    ASSERT_TRUE(AoSession_StartTransaction(session_));
    ApplicationElement *spare = element("Spare");
    ASSERT_NE(spare, nullptr);
    // Element names may have 31 characters, one more than enumeration names; 32 are refused.
    const std::string longest(31, 'n');
    const std::string tooLong(32, 'n');
    // `code` counts for refused names only; the accepted ones carry 0 as a filler.
    struct Case {
        const char *name;
        bool set;
        uint32_t code;
    };
    const Case cases[] = {
        {tooLong.c_str(), false, AO_BAD_PARAMETER},
        {"Test", false, AO_DUPLICATE_NAME},
        {"Environment", false, AO_DUPLICATE_NAME},  // hidden below 4.09, still taken
        {nullptr, false, AO_BAD_PARAMETER},
        {"", false, AO_BAD_PARAMETER},
        {"Spare", true, 0},  // its own name
        {longest.c_str(), true, 0},
    };
    // Accepted renames add one entry each, refused ones none: the five bad names leave it at 0,
    // "Spare" makes it 1, even though that is the name the element has, and the longest name makes
    // it 2.
    int32_t expectedLog = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name ? c.name : "(null)");
        ERR_Reset();
        EXPECT_EQ(ApplicationElement_SetName(spare, c.name) != FALSE, c.set);
        if (c.set)
            ++expectedLog;
        else
            EXPECT_EQ(ERR_GetLast(), c.code);
        EXPECT_EQ(logged(), expectedLog);
    }
    EXPECT_TRUE(found(longest.c_str()));
    EXPECT_FALSE(found("Spare"));
    // One abort undoes both accepted renames and ends at the name the element had before the
    // transaction, not at the one before the last step.
    ASSERT_TRUE(AoSession_AbortTransaction(session_));
    EXPECT_TRUE(found("Spare"));
    EXPECT_FALSE(found(longest.c_str()));
    // The element object the client holds is the one the structure keeps.
    ApplicationElement *again = element("Spare");
    // Compares the kernel elements behind the two objects: the abort must give the old name back
    // to the same element and not put a new one in its place.
    EXPECT_EQ(again->element, spare->element);
}

TEST_F(StructureChanges, RenameIsCommittedAndFoundAfterReopen)
{
    open();
    ASSERT_TRUE(AoSession_StartTransaction(session_));
    ASSERT_TRUE(ApplicationElement_SetName(element("Spare"), "Reserve"));
    commit_and_reopen();
    EXPECT_TRUE(found("Reserve"));
    EXPECT_FALSE(found("Spare"));
    const std::string printed = print_model(store_);
    // The id must still be 6: a rename changes the name and leaves the identity of the element
    // alone.
    EXPECT_NE(printed.find("Reserve (AoTest, id 6)"), std::string::npos) << printed;
}

TEST_F(StructureChanges, BaseElementChangeIsCommittedAndAborted)
{
    open();
    ASSERT_TRUE(AoSession_StartTransaction(session_));
    ApplicationElement *spare = element("Spare");
    ASSERT_TRUE(ApplicationElement_SetBaseElement(spare, base("AoSubTest")));
    BaseElement *now = keep(ApplicationElement_GetBaseElement(spare));
    ASSERT_NE(now, nullptr);
    EXPECT_STREQ(taken(BaseElement_GetType(now)).c_str(), "AoSubTest");
    ASSERT_TRUE(AoSession_AbortTransaction(session_));
    // Asked through the object that was held across the abort, which must answer with the old base
    // element and not with the one set in between.
    BaseElement *back = keep(ApplicationElement_GetBaseElement(spare));
    EXPECT_STREQ(taken(BaseElement_GetType(back)).c_str(), "AoTest");

    ASSERT_TRUE(AoSession_StartTransaction(session_));
    ASSERT_TRUE(ApplicationElement_SetBaseElement(spare, base("AoSubTest")));
    commit_and_reopen();
    BaseElement *stored = keep(ApplicationElement_GetBaseElement(element("Spare")));
    ASSERT_NE(stored, nullptr);
    EXPECT_STREQ(taken(BaseElement_GetType(stored)).c_str(), "AoSubTest");
    // Name and id stay as they were, and the base type is the one part that differs from the
    // model.
    EXPECT_NE(print_model(store_).find("Spare (AoSubTest, id 6)"), std::string::npos);
}

// A rename of an element and a change of its attributes in one transaction:
// the commit writes both, whichever came first, and an abort undoes both.
TEST_F(StructureChanges, RenameAndAttributeChangeOfOneElementGoTogether)
{
    // Each attribute of the element as "name type length" (none when the
    // element is not found), in the element's order.
    const auto shape = [&](const char *name) {
        // Reads the kernel's attributes and not the client objects, so it shows the model itself.
        // An empty result means that the element is not found under this name, which the test uses
        // to check that a name is gone.
        std::vector<std::string> out;
        ApplElem *kernel = ENV_GetApplElemByName(session_->env, name);
        ObjectList *attributes = kernel ? AE_ListAttributes(kernel) : nullptr;
        for (int32_t i = 0; attributes && i < attributes->count; ++i) {
            auto *a = static_cast<ApplAttr *>(attributes->objects[i]);
            const char *text = AA_GetName(a, TRUE);
            out.push_back(std::string(text ? text : "?") + " " + std::to_string(AA_GetDataType(a)) + " " +
                          std::to_string(AA_GetLength(a)));
        }
        ObjectListDelete(attributes);
        releaseRef(kernel);
        return out;
    };
    // The four cases pair both orders with both kinds of change. Each has an element of its own,
    // because all of them commit to the same store and an earlier rename would take the name away
    // from a later case.
    struct Case {
        const char *element, *renamed;
        bool renameFirst;
        bool add;              // a new attribute; else the name attribute gets longer
        const char *instance;  // a stored instance read under the new name
    };
    const Case cases[] = {
        {"Test", "Trial", true, false, "first"},
        {"Filled", "Stocked", false, false, "full"},
        {"Spare", "Reserve", true, true, nullptr},
        {"Grantable", "Allowed", false, true, nullptr},
    };
    // Makes both changes through one element object, which has to stay usable after its rename.
    // Gives false as soon as a step fails.
    const auto change = [&](const Case &c) {
        ApplicationElement *e = element(c.element);
        if (!e)
            return false;
        const auto rename = [&] { return ApplicationElement_SetName(e, c.renamed) != FALSE; };
        const auto attribute = [&] {
            if (!c.add) {
                ApplicationAttribute *name = keep(ApplicationElement_GetAttributeByName(e, "name"));
                return name && ApplicationAttribute_SetLength(name, 80);
            }
            ApplicationAttribute *extra = keep(ApplicationElement_CreateAttribute(e));
            return extra && ApplicationAttribute_SetName(extra, "extra") &&
                   ApplicationAttribute_SetDataType(extra, DT_DOUBLE);
        };
        // The second step does not run when the first one fails, so the report printed with the
        // failure belongs to the step that failed.
        return c.renameFirst ? rename() && attribute() : attribute() && rename();
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.element);
        open();
        const std::vector<std::string> before = shape(c.element);
        ASSERT_FALSE(before.empty());
        ASSERT_TRUE(AoSession_StartTransaction(session_));
        ASSERT_TRUE(change(c)) << std::hex << last_report().code << " " << last_report().parameter;
        // The expected shape is worked out from the one read before the change. A new attribute
        // comes last, with length 1 for a double; otherwise entry 1 is replaced, which is "name"
        // in these elements, as "id" comes first, and its length goes from 50 to 80.
        std::vector<std::string> changed = before;
        if (c.add)
            changed.push_back("extra " + std::to_string(DT_DOUBLE) + " 1");
        else
            changed[1] = "name " + std::to_string(DT_STRING) + " 80";
        ASSERT_EQ(shape(c.renamed), changed);
        ASSERT_TRUE(AoSession_AbortTransaction(session_));
        EXPECT_EQ(shape(c.element), before);
        EXPECT_TRUE(shape(c.renamed).empty());

        // The same change again after its abort: it succeeds only if the abort really freed the
        // new name and took back the attribute.
        ASSERT_TRUE(AoSession_StartTransaction(session_));
        ASSERT_TRUE(change(c)) << std::hex << last_report().code << " " << last_report().parameter;
        commit_and_reopen();
        EXPECT_EQ(shape(c.renamed), changed);
        EXPECT_FALSE(found(c.element));
        // Reading a stored row under the new name shows that the renamed element still reaches its
        // data. The cases with null add an attribute to elements that have no rows.
        if (c.instance) {
            ApplicationElement *renamed = element(c.renamed);
            ASSERT_NE(renamed, nullptr);
            EXPECT_NE(keep(ApplicationElement_GetInstanceByName(renamed, c.instance)), nullptr);
        }
    }
}

TEST_F(StructureChanges, SecurityLevelFollowsTheSetType)
{
    open();
    ASSERT_TRUE(AoSession_StartTransaction(session_));
    ApplicationElement *spare = element("Spare");
    struct Case {
        int32_t level;
        int32_t setType;
        bool set;
        int32_t after;
    };
    // Set type 0 replaces the level, 1 adds to it and 2 takes from it: 6 is set, 6 without 2 is 4,
    // 4 with 1 is 5, 5 with 2 is 7. The set types 3 and -1 are refused and the level stays 7. Each
    // case starts from the level the one before left, so their order matters.
    const Case cases[] = {
        {6, 0, true, 6}, {2, 2, true, 4}, {1, 1, true, 5}, {2, 1, true, 7}, {1, 3, false, 7}, {1, -1, false, 7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.level << " " << c.setType);
        EXPECT_EQ(ApplicationElement_SetSecurityLevel(spare, c.level, c.setType) != FALSE, c.set);
        EXPECT_EQ(ApplicationElement_GetSecurityLevel(spare), c.after);
    }
    // Four of the six calls were accepted, and the two refused ones have no entry.
    EXPECT_EQ(logged(), 4);
    ASSERT_TRUE(AoSession_AbortTransaction(session_));
    // One abort takes back all four steps, down to the level before the transaction.
    EXPECT_EQ(ApplicationElement_GetSecurityLevel(spare), 0);

    ASSERT_TRUE(AoSession_StartTransaction(session_));
    ASSERT_TRUE(ApplicationElement_SetSecurityLevel(spare, 5, 0));
    commit_and_reopen();
    EXPECT_EQ(ApplicationElement_GetSecurityLevel(element("Spare")), 5);
    EXPECT_EQ(ApplicationElement_GetSecurityLevel(nullptr), -1);

    // An abort gives back the level the element had, not none.
    ASSERT_TRUE(AoSession_StartTransaction(session_));
    ASSERT_TRUE(ApplicationElement_SetSecurityLevel(element("Spare"), 2, 0));
    ASSERT_TRUE(AoSession_AbortTransaction(session_));
    EXPECT_EQ(ApplicationElement_GetSecurityLevel(element("Spare")), 5);
}

TEST_F(StructureChanges, RightsOfAGroupAreCommittedAndAborted)
{
    open();
    ApplicationElement *spare = element("Spare");
    ACLSequence *none = ApplicationElement_GetRights(spare);
    ASSERT_NE(none, nullptr);
    // An element without rights gives an empty sequence and not null, so null stands for a failed
    // call.
    EXPECT_EQ(none->count, 0);
    ACLSequenceDelete(none);

    ASSERT_TRUE(AoSession_StartTransaction(session_));
    InstanceElement *group = staff();
    ASSERT_NE(group, nullptr);
    ASSERT_TRUE(ApplicationElement_SetRights(spare, group, 3, 0));
    ACLSequence *rights = ApplicationElement_GetRights(spare);
    ASSERT_NE(rights, nullptr);
    ASSERT_EQ(rights->count, 1);
    EXPECT_EQ(rights->entries[0].groupId, 10);
    EXPECT_EQ(rights->entries[0].rights, 3u);
    ACLSequenceDelete(rights);
    // An unknown set type and a missing group are both refused. The abort that follows must still
    // work after these failures.
    EXPECT_FALSE(ApplicationElement_SetRights(spare, group, 1, 5));
    EXPECT_FALSE(ApplicationElement_SetRights(spare, nullptr, 1, 0));
    ASSERT_TRUE(AoSession_AbortTransaction(session_));
    rights = ApplicationElement_GetRights(spare);
    ASSERT_NE(rights, nullptr);
    EXPECT_EQ(rights->count, 0);
    ACLSequenceDelete(rights);

    ASSERT_TRUE(AoSession_StartTransaction(session_));
    ASSERT_TRUE(ApplicationElement_SetRights(spare, staff(), 3, 0));
    // The second call changes the entry of the same group: rights 3 are set, then 1 is taken away
    // with set type 2, which leaves 2. After the reopen there must be one entry with 2, not one
    // for each call.
    ASSERT_TRUE(ApplicationElement_SetRights(spare, staff(), 1, 2));
    commit_and_reopen();
    rights = ApplicationElement_GetRights(element("Spare"));
    ASSERT_NE(rights, nullptr);
    ASSERT_EQ(rights->count, 1);
    EXPECT_EQ(rights->entries[0].groupId, 10);
    EXPECT_EQ(rights->entries[0].rights, 2u);
    ACLSequenceDelete(rights);
}

TEST_F(StructureChanges, InitialRightsAreCommittedAndAborted)
{
    open();
    ApplicationElement *spare = element("Spare");
    ASSERT_TRUE(AoSession_StartTransaction(session_));
    const T_LONGLONG refAid{5, 0};
    ASSERT_TRUE(ApplicationElement_SetInitialRights(spare, staff(), 7, &refAid, 0));
    InitialRightSequence *rights = ApplicationElement_GetInitialRights(spare);
    ASSERT_NE(rights, nullptr);
    ASSERT_EQ(rights->count, 1);
    // A missing reference id and an unknown set type are refused; the entry made before them must
    // stay the only one.
    EXPECT_FALSE(ApplicationElement_SetInitialRights(spare, staff(), 7, nullptr, 0));
    EXPECT_FALSE(ApplicationElement_SetInitialRights(spare, staff(), 7, &refAid, 9));
    // A refused set type leaves no half-made entry.
    EXPECT_EQ(ApplicationElement_GetInitialRights(spare)->count, 1);
    ASSERT_TRUE(AoSession_AbortTransaction(session_));
    rights = ApplicationElement_GetInitialRights(spare);
    ASSERT_NE(rights, nullptr);
    EXPECT_EQ(rights->count, 0);

    ASSERT_TRUE(AoSession_StartTransaction(session_));
    ASSERT_TRUE(ApplicationElement_SetInitialRights(spare, staff(), 7, &refAid, 0));
    commit_and_reopen();
    rights = ApplicationElement_GetInitialRights(element("Spare"));
    ASSERT_NE(rights, nullptr);
    ASSERT_EQ(rights->count, 1);
}

TEST_F(StructureChanges, InitialRightMarkOfAReferenceIsCommittedAndAborted)
{
    open();
    ApplicationElement *result = element("Result");
    ApplicationElement *test = element("Test");
    ObjectList *relations = ApplicationStructure_GetRelations(structure_, result, test);
    ASSERT_NE(relations, nullptr);
    ASSERT_GE(relations->count, 1);
    // Borrowed from the list, which still owns it. Both lists have to stay alive until the last
    // use of `relation` and `inverse`, and are deleted just before the reopen.
    auto *relation = static_cast<ApplicationRelation *>(relations->objects[0]);
    ObjectList *backwards = ApplicationStructure_GetRelations(structure_, test, result);
    ASSERT_NE(backwards, nullptr);
    ASSERT_GE(backwards->count, 1);
    auto *inverse = static_cast<ApplicationRelation *>(backwards->objects[0]);

    ASSERT_TRUE(AoSession_StartTransaction(session_));
    // The relation's reference is held by Result, not by Test.
    ERR_Reset();
    EXPECT_FALSE(ApplicationElement_SetInitialRightRelation(test, inverse, TRUE));
    EXPECT_TRUE(ApplicationElement_SetInitialRightRelation(result, relation, TRUE));
    ObjectList *marked = ApplicationElement_GetInitialRightRelations(result);
    ASSERT_NE(marked, nullptr);
    ASSERT_EQ(marked->count, 1);
    // The element gives back the same relation object that the structure handed out before, so
    // comparing pointers is enough.
    EXPECT_EQ(marked->objects[0], relation);
    ObjectListDelete(marked);
    ASSERT_TRUE(AoSession_AbortTransaction(session_));
    marked = ApplicationElement_GetInitialRightRelations(result);
    ASSERT_NE(marked, nullptr);
    EXPECT_EQ(marked->count, 0);
    ObjectListDelete(marked);

    ASSERT_TRUE(AoSession_StartTransaction(session_));
    EXPECT_TRUE(ApplicationElement_SetInitialRightRelation(result, relation, TRUE));
    // Released before the reopen, because the relations belong to the structure that
    // commit_and_reopen() closes.
    ObjectListDelete(relations);
    ObjectListDelete(backwards);
    commit_and_reopen();
    marked = ApplicationElement_GetInitialRightRelations(element("Result"));
    ASSERT_NE(marked, nullptr);
    EXPECT_EQ(marked->count, 1);
    ObjectListDelete(marked);
}

TEST_F(StructureChanges, GrantAllowsRightsChangesUnderAUserGroup)
{
    // With security in force the result depends on the group: the acl line of Grantable gives
    // group 10 the right that the setters of rights need, which Spare has not.
    open(true);
    ASSERT_TRUE(AoSession_StartTransaction(session_));
    ApplicationElement *grantable = element("Grantable");
    ASSERT_NE(grantable, nullptr);
    InstanceElement *group = staff();
    ASSERT_NE(group, nullptr);
    EXPECT_TRUE(ApplicationElement_SetRights(grantable, group, 17, 1));
    const T_LONGLONG refAid{5, 0};
    EXPECT_TRUE(ApplicationElement_SetInitialRights(grantable, group, 1, &refAid, 0));
    ERR_Reset();
    // The right to pass on rights does not extend to the structure: a rename of the same element
    // is still refused.
    EXPECT_FALSE(ApplicationElement_SetName(grantable, "Other"));
    // The two setters of rights are logged, the refused rename is not.
    EXPECT_EQ(logged(), 2);
    ASSERT_TRUE(AoSession_AbortTransaction(session_));
}

}  // namespace

}  // namespace structure_changes_test
