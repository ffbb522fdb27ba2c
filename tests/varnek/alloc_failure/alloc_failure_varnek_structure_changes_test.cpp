// Running out of memory while a client changes the application model inside
// a transaction, one allocation at a time: each change is made and logged
// whole, or fails with a report and leaves nothing of itself behind (the
// model, the structure's wrappers and the log agree after every step), and
// the abort gives the model back as it was.
#include "kernel/alloc_failure/allocation_walk.h"
#include "kernel/alloc_failure/store_double_walk.h"

#include "internal/application_element.h"
#include "internal/base_structure.h"
#include "internal/relation.h"
#include "internal/session.h"
#include "internal/structure.h"
#include "ivrel_access_control.h"
#include "ivrel_access_keys.h"
#include "ivrel_asamc.h"
#include "ivrel_base_model.h"
#include "ivrel_driver.h"
#include "ivrel_enum_def.h"
#include "ivrel_env.h"
#include "ivrel_env_lookup.h"
#include "ivrel_error.h"
#include "ivrel_initial_rights.h"
#include "ivrel_inst_elem.h"
#include "varnek_application_element.h"
#include "varnek_application_relation.h"
#include "varnek_application_structure.h"
#include "varnek_base_element.h"
#include "varnek_enumeration_definition.h"
#include "varnek_instance_element.h"
#include "varnek_session.h"
#include "varnek_transaction.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace alloc_failure_varnek_structure_changes_test {

namespace {

using namespace ivtest::alloc_walk;
using ivtest::StoreDouble;

// Counts by listing, and gives the list back after reading it. A null list counts as 0, so it
// shows up as a mismatch wherever an element is expected.
int32_t element_count(Environment *environment)
{
    ObjectList *elements = ENV_ListApplElems(environment);
    const int32_t count = elements ? elements->count : 0;
    ObjectListDelete(elements);
    return count;
}

// Wires a session straight to a hand-made kernel environment, without factory or service. Each
// round of the walk calls build() for a new set of objects and drop() to give them back, so
// nothing changed in one round reaches the next. ids_ and names_ come from the base class.
class VarnekStructureChangesAllocationFailure : public ivtest::StoreDoubleWalk {
protected:
    // The element Test of base AoTest (id and name obligatory) in a new
    // environment of a new session that ignores security, with the
    // enumeration "states".
    void build()
    {
        StoreDouble::reset();
        root_ = AC_Create(nullptr);
        driver_ = DRV_Create(StoreDouble::table());
        environment_ = ENV_Create("store", nullptr);
        base_ = BE_Create("AoTest");
        ASSERT_TRUE(root_ && driver_ && environment_ && base_);
        ASSERT_TRUE(BA_SetObligatory(ids_, TRUE) && BA_SetObligatory(names_, TRUE));
        ASSERT_TRUE(BE_SetId(base_, 2) && BE_AddAttribute(base_, ids_, TRUE) && BE_AddAttribute(base_, names_, TRUE));
        tests_ = element("Test");
        ASSERT_TRUE(AE_SetBaseElem(tests_, base_));
        ASSERT_TRUE(ENV_AddApplElem(environment_, tests_));
        AE_SetDriver(tests_, driver_);
        DetachObject(tests_);
        states_ = ED_Create("states");
        ASSERT_TRUE(states_ && ED_AddItem(states_, "low"));
        ASSERT_TRUE(ENV_AddEnumDef(environment_, states_));
        group_ = IE_Create(nullptr);
        ASSERT_TRUE(group_ && IE_SetIdLow(group_, 10));
        // Drops any error left by the kernel set-up, so that a later report belongs to the calls
        // under test.
        ERR_Reset();

        session_ = varnek::AoSessions::create();
        ASSERT_NE(session_, nullptr);
        session_->envName = strdup("store");
        session_->flags |= kSessionIgnoreSecurity;
        session_->odsVersion = 4.1f;
        // The session gets a reference of its own to the root, and below to the environment.
        // drop() deletes the session and then gives back the fixture's references separately;
        // without these increases each would be released once too often.
        AC_IncreaseRef(root_);
        session_->root = root_;
        ENV_IncreaseRef(environment_);
        session_->env = environment_;
    }

    void drop()
    {
        // Catches a transaction still open at this point. It must be aborted while the session,
        // the structure and the model are all there.
        if (session_->log)
            AoSession_AbortTransaction(session_);
        // Session and structure refer to each other, so the structure's link is cut before the
        // session goes.
        if (session_->structure)
            ApplicationStructure_SetSession(session_->structure, nullptr);
        AoSession_Delete(session_);
        releaseRef(group_);
        ED_Delete(states_);
        // The element lets go of the driver before either is released.
        AE_SetDriver(tests_, nullptr);
        releaseRef(tests_);
        releaseRef(base_);
        ENV_Delete(environment_);
        releaseRef(driver_);
        releaseRef(root_);
    }

    // The model and the structure's element wrappers agree.
    void expect_in_step(int64_t n)
    {
        // An early shortage can leave the session without a structure, or the structure without
        // its element collection; there is then nothing to compare.
        ApplicationStructure *structure = session_->structure;
        if (!structure || !structure->elements)
            return;
        EXPECT_EQ(COL_GetCount(structure->elements), element_count(environment_)) << "allocation " << n;
        DetachObject(structure->elements);
    }

    AsamC *root_ = nullptr;
    Driver *driver_ = nullptr;
    Environment *environment_ = nullptr;
    BaseElem *base_ = nullptr;
    ApplElem *tests_ = nullptr;
    EnumDef *states_ = nullptr;
    InstElem *group_ = nullptr;
    AoSession *session_ = nullptr;
};

// A round builds the model, runs the chain of changes with allocation n failing, compares model
// and wrappers, aborts, and compares again with the starting state. The checks after the abort are
// the same whether the chain finished or not.
TEST_F(VarnekStructureChangesAllocationFailure, EveryChangeIsWholeOrLeavesNothingAndTheAbortRestores)
{
    walk([&](int64_t n) {
        build();
        ApplicationElement *element = nullptr, *made = nullptr;
        BaseElement *base = nullptr;
        InstanceElement *group = nullptr;
        EnumerationDefinition *modes = nullptr;
        ApplicationRelation *relation = nullptr;
        ACLSequence *rights = nullptr;
        // Null can be an answer here and not only a failure: the chain accepts it as long as no
        // error is set.
        ObjectList *marked = nullptr;
        const T_LONGLONG refAid{2, 0};
        int32_t logged = 0;
        // Each step either is logged whole or leaves the log as it was.
        const auto step = [&](bool done) {
            // The change has already run when this lambda is entered, since it is the argument. If
            // creating the element left 2 entries, logged is 2, and a failing rename after it must
            // still find 2. Before a transaction there is no log, which counts as 0.
            const int32_t now = session_->log ? session_->log->count : 0;
            if (!done) {
                EXPECT_EQ(now, logged) << "allocation " << n;
            }
            logged = now;
            return done;
        };
        const bool done = with_failure_at(n, [&] {
            // The structure is stored in the session at once, so drop() finds it even if the next
            // call fails. Calls outside step() either come before the transaction or only read.
            // made is created first and removed last, so one round covers an element's whole life
            // within a single transaction.
            return (session_->structure = ApplicationStructure_Create(environment_)) &&
                   ApplicationStructure_SetSession(session_->structure, session_) &&
                   (element = ApplicationStructure_GetElementByIvrelApplElem(session_->structure, tests_)) &&
                   (base = BaseElement_Create(base_)) && (group = InstanceElement_Create(group_, 35)) &&
                   AoSession_StartTransaction(session_) &&
                   step((made = ApplicationStructure_CreateElement(session_->structure, base)) != nullptr) &&
                   step(ApplicationElement_SetName(made, "Fresh")) &&
                   step(ApplicationElement_SetSecurityLevel(element, 3, 0)) &&
                   step(ApplicationElement_SetRights(element, group, 3, 0)) &&
                   step(ApplicationElement_SetInitialRights(element, group, 1, &refAid, 0)) &&
                   step(ApplicationElement_SetBaseElement(made, nullptr)) &&
                   step((modes = ApplicationStructure_CreateEnumerationDefinition(session_->structure, "modes")) !=
                        nullptr) &&
                   step(ApplicationStructure_RemoveEnumerationDefinition(session_->structure, "states")) &&
                   step((relation = ApplicationStructure_CreateRelation(session_->structure)) != nullptr) &&
                   step(ApplicationStructure_RemoveRelation(session_->structure, relation)) &&
                   (rights = ApplicationElement_GetRights(element)) &&
                   ApplicationElement_GetSecurityLevel(element) == 3 &&
                   ApplicationElement_GetInitialRights(element) != nullptr &&
                   ((marked = ApplicationElement_GetInitialRightRelations(element)) != nullptr || !ERR_isOccured()) &&
                   step(ApplicationStructure_RemoveElement(session_->structure, made));
        });
        // A failed step left no element behind that the structure does not
        // know (and no wrapper without its element).
        expect_in_step(n);
        if (!done) {
            expect_reported();
        } else {
            // One ApplicationElement_SetRights call gives one entry; the initial rights set after
            // it do not add to this list.
            EXPECT_EQ(rights->count, 1);
            // The new element was removed again at the end of the chain, so only "Test" is left
            // even before the abort.
            EXPECT_EQ(element_count(environment_), 1);
        }
        // There is no log if the chain stopped before AoSession_StartTransaction succeeded, and
        // then nothing to abort.
        if (session_->log) {
            EXPECT_TRUE(AoSession_AbortTransaction(session_)) << "allocation " << n;
        }
        // The model as it was, and the structure with it.
        EXPECT_EQ(element_count(environment_), 1) << "allocation " << n;
        // Repeated because the abort changes the model too: the wrappers have to follow it back.
        expect_in_step(n);
        // The chain had set level 3 and one rights entry; both must be gone.
        EXPECT_EQ(AE_GetSecurityLevel(tests_), 0);
        EXPECT_EQ(AE_GetAccessControlList(tests_), nullptr);
        // The chain removed "states". The pointers are compared because the abort must put back
        // the same definition, not an equal new one. The lookup gives a counted reference,
        // released below.
        EnumDef *states = ENV_GetEnumDef(environment_, "states");
        EXPECT_EQ(states, states_) << "allocation " << n;
        releaseRef(states);
        // One definition means that "states" is back and "modes" is gone.
        EXPECT_EQ(ENV_GetEnumDefCount(environment_), 1) << "allocation " << n;

        // The client's results are held through the abort and released only now, so the abort also
        // meets wrappers that are still in use, such as those of the created element and the
        // removed relation.
        ObjectListDelete(marked);
        ACLSequenceDelete(rights);
        for (void *object : {static_cast<void *>(made), static_cast<void *>(element), static_cast<void *>(base),
                             static_cast<void *>(group), static_cast<void *>(modes), static_cast<void *>(relation)})
            if (object)
                releaseRef(object);
        // Last, because it deletes the session and the environment that the wrappers released
        // above were made from.
        drop();
    });
}

}  // namespace

}  // namespace alloc_failure_varnek_structure_changes_test
