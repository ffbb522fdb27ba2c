// Running out of memory in the element tree, one allocation at a time: each
// call either answers as it does with memory to spare or fails with a
// report, and everything a step got is given back.
#include "allocation_walk.h"

#include "model/application/appl_elem.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_appl_elem_tree.h"
#include "ivrel_appl_ref.h"
#include "ivrel_base_model.h"
#include "ivrel_error.h"
#include "ivrel_object.h"
#include "ivrel_object_list.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace alloc_failure_appl_elem_tree_test {

namespace {

using namespace ivtest::alloc_walk;

// Takes over the list and deletes it. The pointers it returns carry no reference of their own, so
// they serve only for comparing identity while the fixture keeps the objects alive.
std::vector<void *> entries(ObjectList *list)
{
    std::vector<void *> found;
    for (int32_t i = 0; i < ObjectListGetCount(list); ++i)
        found.push_back(list->objects[i]);
    ObjectListDelete(list);
    return found;
}

// Env / Project / Run, linked both ways with FATHER references.
class ApplElemTreeAllocationFailure : public ivtest::KernelTest {
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        env = element("Env", 1);
        project = element("Project", 2);
        run = element("Run", 3);
        child(project, env);
        child(run, project);
        // Only the topmost element gets a security level, so a yes for run has to be found two
        // steps up, past project.
        AE_SetSecurityLevel(env, 1);
    }
    void TearDown() override
    {
        // Objects go in reverse order of making: references and attributes first, then the
        // elements, then the base elements those were created with.
        for (auto it = made_.rbegin(); it != made_.rend(); ++it)
            releaseRef(*it);
        for (auto it = elements_.rbegin(); it != elements_.rend(); ++it)
            releaseRef(*it);
        for (auto it = bases_.rbegin(); it != bases_.rend(); ++it)
            releaseRef(*it);
    }

    // The fixture keeps the creation reference and gives it back in TearDown, so callers must not
    // release the returned pointer.
    ApplElem *element(const char *name, int32_t id)
    {
        BaseElem *base = BE_Create(name);
        BE_SetId(base, id);
        bases_.push_back(base);
        ApplElem *e = AE_Create(name, base);
        elements_.push_back(e);
        return e;
    }
    void child(ApplElem *e, ApplElem *father)
    {
        ApplAttr *a = AA_Create("father", nullptr);
        made_.push_back(a);
        // Added as shared, the element holds this very attribute and not a copy, so the reference
        // set on it below reaches the element.
        AE_AddAttribute(e, a, TRUE);
        ApplRef *r = AR_Create("father", AE_GetName(father, TRUE));
        made_.push_back(r);
        AR_SetRelationship(r, 0);
        AR_SetTargetApplElem(r, father);
        AA_SetReference(a, r);
        // The reference alone does not fill the neighbour lists; each direction is entered by its
        // own call.
        AE_AddSuccessor(father, e);
        AE_AddPredecessor(e, father);
    }
    // Forgets what the calls computed, so that each round computes it again.
    void forget()
    {
        for (void *object : elements_) {
            // The cast holds because elements_ takes nothing but ApplElem pointers; attributes and
            // references go to made_.
            ApplElem *e = static_cast<ApplElem *>(object);
            e->level = -1;
            e->flags &= ~(ivrel::kAeFatherKnown | ivrel::kAeParentSecurityKnown | ivrel::kAeParentSecurity);
        }
    }

    ApplElem *env, *project, *run;

private:
    std::vector<void *> made_, elements_, bases_;
};

TEST_F(ApplElemTreeAllocationFailure, PathsAreWholeOrReported)
{
    // Without forgetting first, a remembered answer could need no allocation, and the walk would
    // end before later failure points were tried.
    walk([&](int64_t n) {
        forget();
        char *path = with_failure_at(n, [&] { return AE_GetAsamPath(run); });
        if (path)
            EXPECT_STREQ(path, "/[Env]/[Project]/[Run]");
        else
            expect_reported();
        free(path);
    });
}

TEST_F(ApplElemTreeAllocationFailure, LookupsFindOrReport)
{
    walk([&](int64_t n) {
        // The path begins below the element it is given: env itself is not named, and two steps
        // lead to run.
        ApplElem *found = with_failure_at(n, [&] { return AE_GetApplElemByAsamPath(env, "/[Project]/[Run]"); });
        if (found)
            EXPECT_EQ(found, run);
        else
            expect_reported();
        releaseRef(found);
    });
}

TEST_F(ApplElemTreeAllocationFailure, LevelsAndSecurityAreRightOrReported)
{
    walk([&](int64_t n) {
        forget();
        const int32_t level = with_failure_at(n, [&] { return AE_GetLevel(run); });
        // Env is level 0, Project 1 and Run 2. A count broken off halfway, such as 1, must not
        // come back; the only other answer allowed is -1.
        if (level != 2) {
            EXPECT_EQ(level, -1);
            expect_reported();
        }
        // Keeps the security call from starting on what the level call has just worked out.
        forget();
        const ivbool secured = with_failure_at(n, [&] { return AE_HaveSecurityOnParent(run); });
        // The true answer is yes, so a no can only mean failure and needs a report.
        if (!secured)
            expect_reported();
    });
}

TEST_F(ApplElemTreeAllocationFailure, ListsAreWholeOrReported)
{
    const struct {
        const char *what;
        std::function<ObjectList *()> list;
        std::vector<void *> expected;
    } cases[] = {
        {"children", [&] { return AE_ListChildren(project); }, {run}},
        {"security parents", [&] { return AE_ListSecurtiyParents(run); }, {run, project, env}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        walk([&](int64_t n) {
            // The father fields stand as the lookup left them.
            releaseRef(AE_GetFather(run));
            releaseRef(AE_GetFather(project));
            // The father lookups above run outside with_failure_at, so n counts only allocations
            // made by the listing call.
            ObjectList *list = with_failure_at(n, c.list);
            if (list)
                EXPECT_EQ(entries(list), c.expected);
            else
                expect_reported();
        });
    }
}

}  // namespace

}  // namespace alloc_failure_appl_elem_tree_test
