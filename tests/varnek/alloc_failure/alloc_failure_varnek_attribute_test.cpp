// Running out of memory while a client reads and changes an application
// attribute and an enumeration inside a transaction, one allocation at a
// time: each call gives its full result, or its failure value with a report,
// and whatever a failed step changed is either in the log or taken back, so
// that the abort always gives attribute and enumeration back as they were.
// The data-type test on an element with stored rows refuses the change at
// every failure (it never takes a failed question for "no instances").
#include "kernel/alloc_failure/allocation_walk.h"
#include "kernel/alloc_failure/store_double_walk.h"

#include "internal/application_attribute.h"
#include "internal/application_element.h"
#include "internal/base_structure.h"
#include "internal/relation.h"
#include "internal/session.h"
#include "internal/structure.h"
#include "ivrel_access_keys.h"
#include "ivrel_asamc.h"
#include "ivrel_base_model.h"
#include "ivrel_driver.h"
#include "ivrel_enum_def.h"
#include "ivrel_env.h"
#include "ivrel_error.h"
#include "ivrel_inst_elem.h"
#include "ivrel_instance_loading.h"
#include "ivrel_stream.h"
#include "ivrel_string_list.h"
#include "varnek_application_attribute.h"
#include "varnek_application_element.h"
#include "varnek_application_structure.h"
#include "varnek_base_attribute.h"
#include "varnek_enumeration_definition.h"
#include "varnek_instance_element.h"
#include "varnek_session.h"
#include "varnek_transaction.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace alloc_failure_varnek_attribute_test {

namespace {

using namespace ivtest::alloc_walk;
using ivtest::StoreDouble;

// Copies the names out of the kernel's list and gives that list back, so callers can compare plain
// vectors in item order. A null list yields an empty vector, which cannot equal the expected
// names, so a question that failed still shows up in the checks.
std::vector<std::string> item_names(EnumDef *enumeration)
{
    std::vector<std::string> out;
    StringList *names = ED_ListItemNames(enumeration);
    for (int32_t i = 0; names && i < names->count; ++i)
        out.emplace_back(names->stream[i]);
    StringListDelete(names);
    return out;
}

// The tests call build and drop inside the walk, so a round has a model and a session of its own
// and nothing a failed round changed reaches the next one. Neither runs under with_failure_at;
// only the steps in the tests' lambdas do. ids_, names_ and element() are inherited.
class VarnekAttributeAllocationFailure : public ivtest::StoreDoubleWalk {
protected:
    // The store's element Test (rows as given) in a new environment of a
    // new session that ignores security, with the enumeration "states".
    void build(std::vector<StoreDouble::Row> rows)
    {
        // The store double keeps its rows and switches in static members, which outlive a round,
        // so the reset has to come before they are filled.
        StoreDouble::reset();
        StoreDouble::rows = std::move(rows);
        StoreDouble::valueLists = true;
        root_ = AC_Create(nullptr);
        driver_ = DRV_Create(StoreDouble::table());
        environment_ = ENV_Create("store", nullptr);
        base_ = BE_Create("AoTest");
        ASSERT_TRUE(root_ && driver_ && environment_ && base_);
        ASSERT_TRUE(BE_SetId(base_, 2) && BE_AddAttribute(base_, ids_, TRUE) && BE_AddAttribute(base_, names_, TRUE));
        tests_ = element("Test");
        ASSERT_TRUE(AE_SetBaseElem(tests_, base_));
        ASSERT_TRUE(ENV_AddApplElem(environment_, tests_));
        AE_SetDriver(tests_, driver_);
        AE_SetDriverSelection(tests_, 0x80);  // the store fills value lists
        DetachObject(tests_);
        states_ = ED_Create("states");
        ASSERT_TRUE(states_ && ED_AddItem(states_, "low") && ED_AddItem(states_, "high"));
        ASSERT_TRUE(ENV_AddEnumDef(environment_, states_));
        // An instance without an element is enough as a group. Its id 10 is what the entry made by
        // ApplicationAttribute_SetRights has to carry as groupId.
        group_ = IE_Create(nullptr);
        ASSERT_TRUE(group_ && IE_SetIdLow(group_, 10));
        // Clears whatever the setup reported, so that an error found after the walked steps comes
        // from those steps.
        ERR_Reset();

        session_ = varnek::AoSessions::create();
        ASSERT_NE(session_, nullptr);
        // The session is filled in by hand, without a factory or a login. The name is a heap copy
        // because the session record keeps it and the fixture does not free it.
        session_->envName = strdup("store");
        session_->flags |= kSessionIgnoreSecurity;
        // Root and environment are held twice, by the fixture and by the session. The added
        // references cover the session's two pointers; drop gives the fixture's own back once the
        // session is gone.
        AC_IncreaseRef(root_);
        session_->root = root_;
        ENV_IncreaseRef(environment_);
        session_->env = environment_;
    }

    // The order matters: an open transaction is aborted first, while the element and the
    // enumeration its log may refer to still exist. The session goes next, and the kernel objects
    // follow. The driver is taken off the element before either of them is released.
    void drop()
    {
        if (session_->log)
            AoSession_AbortTransaction(session_);
        // Structure and session were tied to each other by the test; the structure's way back is
        // cut before the session is deleted, so it does not keep a pointer to a session that is
        // gone.
        if (session_->structure)
            ApplicationStructure_SetSession(session_->structure, nullptr);
        AoSession_Delete(session_);
        releaseRef(group_);
        ED_Delete(states_);
        AE_SetDriver(tests_, nullptr);
        releaseRef(tests_);
        releaseRef(base_);
        ENV_Delete(environment_);
        releaseRef(driver_);
        releaseRef(root_);
    }

    // Gives null when no attribute has the name, which the first test uses to see the rename. A
    // result that is not null carries a reference the caller has to release.
    ApplAttr *kernel_attribute(const char *name) { return AE_GetApplAttrByName(tests_, name, 0); }

    // Filled by build and given back by drop; after drop the pointers are stale until the next
    // build.
    AsamC *root_ = nullptr;
    Driver *driver_ = nullptr;
    Environment *environment_ = nullptr;
    BaseElem *base_ = nullptr;
    ApplElem *tests_ = nullptr;
    EnumDef *states_ = nullptr;
    InstElem *group_ = nullptr;
    AoSession *session_ = nullptr;
};

TEST_F(VarnekAttributeAllocationFailure, GettersSettersAndEnumerationChangesAbortCleanly)
{
    walk([&](int64_t n) {
        // Without stored rows the data type may be changed, so the whole chain can succeed here;
        // the other test covers an element with rows.
        build({});
        // All start as null, so the checks and the clean-up can tell how far the chain came before
        // it stopped.
        ApplicationElement *element = nullptr;
        ApplicationAttribute *value = nullptr, *owner = nullptr, *id = nullptr;
        BaseAttribute *baseName = nullptr;
        EnumerationDefinition *states = nullptr, *read = nullptr;
        InstanceElement *group = nullptr;
        char *name = nullptr;
        T_LONGLONG *unit = nullptr;
        ACLSequence *rights = nullptr;
        StringList *items = nullptr;
        const T_LONGLONG seven{7, 0};
        // The && chain stops at the first step that fails, and done is true only if the last one
        // succeeded. Reads come before StartTransaction and changes after it, so a failure in the
        // first part leaves nothing to abort. The handles value and states stay in use after their
        // names have changed to "Level" and "levels".
        const bool done = with_failure_at(n, [&] {
            return (session_->structure = ApplicationStructure_Create(environment_)) &&
                   ApplicationStructure_SetSession(session_->structure, session_) &&
                   (element = ApplicationStructure_GetElementByIvrelApplElem(session_->structure, tests_)) &&
                   (value = ApplicationElement_GetAttributeByName(element, "Value")) &&
                   (owner = ApplicationElement_GetAttributeByName(element, "Owner")) &&
                   (id = ApplicationElement_GetAttributeByName(element, "Name")) &&
                   (name = ApplicationAttribute_GetName(value)) && (unit = ApplicationAttribute_GetUnit(value)) &&
                   (baseName = ApplicationAttribute_GetBaseAttribute(id)) &&
                   (group = InstanceElement_Create(group_, 35)) &&
                   (states = ApplicationStructure_GetEnumerationDefinition(session_->structure, "states")) &&
                   AoSession_StartTransaction(session_) && ApplicationAttribute_SetName(value, "Level") &&
                   ApplicationAttribute_SetLength(value, 8) && ApplicationAttribute_SetIsObligatory(value, TRUE) &&
                   ApplicationAttribute_SetIsUnique(value, TRUE) && ApplicationAttribute_SetUnit(value, &seven) &&
                   ApplicationAttribute_SetDataType(value, DT_LONG) &&
                   ApplicationAttribute_SetIsAutogenerated(value, TRUE) &&
                   ApplicationAttribute_SetBaseAttribute(owner, baseName) &&
                   ApplicationAttribute_SetRights(value, group, 3, 0) &&
                   (rights = ApplicationAttribute_GetRights(value)) &&
                   EnumerationDefinition_AddItem(states, "middle") &&
                   EnumerationDefinition_RenameItem(states, "middle", "medium") &&
                   EnumerationDefinition_SetName(states, "levels") &&
                   (items = EnumerationDefinition_ListItemNames(states)) &&
                   EnumerationDefinition_GetItem(states, "medium") == 2 &&
                   ApplicationAttribute_SetEnumerationDefinition(value, states) &&
                   (read = ApplicationAttribute_GetEnumerationDefinition(value));
        });
        // Looked up before the abort. After a failure "Value" may be found or not, depending on
        // whether the rename was reached, so nothing is expected of it in that case.
        ApplAttr *kernelValue = kernel_attribute("Value");
        ApplAttr *kernelOwner = kernel_attribute("Owner");
        if (!done) {
            expect_reported();
        } else {
            // Name and unit were read before the changes and are the caller's own copies, so they
            // still show "Value" and 0. The new values are read through value->attribute, since a
            // lookup of "Value" finds nothing now.
            EXPECT_STREQ(name, "Value");
            EXPECT_EQ(unit->low, 0u);
            EXPECT_EQ(kernelValue, nullptr) << "renamed";
            EXPECT_EQ(AA_GetDataType(value->attribute), DT_LONG);
            EXPECT_EQ(AA_GetUnitId(value->attribute).low, 7u);
            EXPECT_EQ(rights->count, 1);
            EXPECT_EQ(rights->entries[0].groupId, 10);
            // "middle" was added behind "low" (0) and "high" (1), so it got index 2, and the
            // rename to "medium" kept that place. This is also why GetItem has to answer 2 in the
            // chain.
            EXPECT_EQ(item_names(states_), (std::vector<std::string>{"low", "high", "medium"}));
            EXPECT_EQ(items->count, 3);
            EXPECT_STREQ(ED_GetName(states_, TRUE), "levels");
            // "name" comes from the attribute "Name", whose base attribute was read into baseName
            // and then given to "Owner".
            EXPECT_STREQ(AA_GetBaseAttrName(owner->attribute, TRUE), "name");
        }
        // Without a log the chain stopped before a transaction was open, and the checks below must
        // hold with no abort at all. With one, the abort runs outside the walked failures and so
        // has to succeed.
        if (session_->log) {
            EXPECT_TRUE(AoSession_AbortTransaction(session_)) << "allocation " << n;
        }
        // Everything back as it was, whatever failed where.
        if (kernelValue)
            releaseRef(kernelValue);
        // A second lookup by the old name proves that the rename was undone; the reference from
        // the first lookup, if there was one, has been released just above.
        kernelValue = kernel_attribute("Value");
        ASSERT_NE(kernelValue, nullptr);
        EXPECT_EQ(AA_GetDataType(kernelValue), DT_DOUBLE);
        EXPECT_EQ(AA_GetLength(kernelValue), 1);
        EXPECT_FALSE(AA_IsObligatory(kernelValue));
        EXPECT_FALSE(AA_IsUnique(kernelValue));
        EXPECT_FALSE(AA_IsAutogenerate(kernelValue));
        EXPECT_EQ(AA_GetUnitId(kernelValue).low, 0u);
        EXPECT_EQ(AA_GetAccessControlList(kernelValue), nullptr);
        // The place in the element is compared as well, because an attribute taken out and put
        // back by an undo could end up at the end of the list.
        EXPECT_EQ(AE_GetAttrPosOfApplAttr(tests_, kernelValue), 2);
        // "Owner" is not renamed, so the pointer fetched before the abort is good after it and
        // shows the base attribute gone again.
        ASSERT_NE(kernelOwner, nullptr);
        EXPECT_EQ(AA_GetBaseAttrName(kernelOwner, TRUE), nullptr);
        EXPECT_EQ(AA_GetDataType(kernelOwner), DT_LONGLONG);
        EXPECT_EQ(item_names(states_), (std::vector<std::string>{"low", "high"}));
        EXPECT_STREQ(ED_GetName(states_, TRUE), "states");
        releaseRef(kernelValue);
        releaseRef(kernelOwner);

        // What the chain did not reach is still null here. The handles further down are tested
        // before they are deleted, and they go before drop takes away the session and the model
        // behind them.
        StringListDelete(items);
        ACLSequenceDelete(rights);
        free(unit);
        free(name);
        if (read)
            EnumerationDefinition_Delete(read);
        if (states)
            EnumerationDefinition_Delete(states);
        if (group)
            InstanceElement_Delete(group);
        if (baseName)
            BaseAttribute_Delete(baseName);
        for (ApplicationAttribute *a : {value, owner, id})
            if (a)
                ApplicationAttribute_Delete(a);
        if (element)
            ApplicationElement_Delete(element);
        drop();
    });
}

TEST_F(VarnekAttributeAllocationFailure, DataTypeOfAnElementWithRowsIsNeverChanged)
{
    walk([&](int64_t n) {
        // Two stored rows are what makes the change of the data type forbidden.
        build({{7, "first", 0, false}, {8, "second", 0, false}});
        ApplicationElement *element = nullptr;
        ApplicationAttribute *value = nullptr;
        bool changed = false;
        // The result is kept in changed and not taken from with_failure_at. It has to be false
        // even in a round where no allocation fails, as SetDataType itself must then refuse.
        with_failure_at(n, [&] {
            changed = (session_->structure = ApplicationStructure_Create(environment_)) &&
                      ApplicationStructure_SetSession(session_->structure, session_) &&
                      (element = ApplicationStructure_GetElementByIvrelApplElem(session_->structure, tests_)) &&
                      (value = ApplicationElement_GetAttributeByName(element, "Value")) &&
                      AoSession_StartTransaction(session_) && ApplicationAttribute_SetDataType(value, DT_LONG);
            return changed;
        });
        EXPECT_FALSE(changed);
        // An error is due in all rounds, either from the failed allocation or from the refusal.
        EXPECT_TRUE(ERR_isOccured());
        ApplAttr *kernelValue = kernel_attribute("Value");
        EXPECT_EQ(AA_GetDataType(kernelValue), DT_DOUBLE) << "allocation " << n;
        releaseRef(kernelValue);
        // There is no log if the chain stopped before the transaction. If there is one, it must be
        // empty, since a refused change has nothing to undo. drop ends the transaction that is
        // still open.
        EXPECT_TRUE(!session_->log || session_->log->count == 0);
        if (value)
            ApplicationAttribute_Delete(value);
        if (element)
            ApplicationElement_Delete(element);
        drop();
    });
}

}  // namespace

}  // namespace alloc_failure_varnek_attribute_test
