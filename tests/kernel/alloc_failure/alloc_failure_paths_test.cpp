// Running out of memory while reference chains are searched, a collection
// is widened and the measurement group is built, attached and detached, one
// allocation at a time: every call answers right or leaves a report, every
// chain it answers is whole, and everything a step got is given back (the
// sanitizer build's leak check sees no leak).
#include "allocation_walk.h"

#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_appl_ref.h"
#include "ivrel_base_model.h"
#include "ivrel_collection.h"
#include "ivrel_datatypes.h"
#include "ivrel_env.h"
#include "ivrel_env_paths.h"
#include "ivrel_error.h"
#include "ivrel_join_def.h"
#include "ivrel_object.h"
#include "ivrel_object_list.h"
#include "ivrel_thread.h"
#include "platform/thread.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace alloc_failure_paths_test {

namespace {

using namespace ivtest::alloc_walk;

std::vector<void *> entries(ObjectList *list)
{
    std::vector<void *> found;
    for (int32_t i = 0; i < ObjectListGetCount(list); ++i)
        found.push_back(list->objects[i]);
    ObjectListDelete(list);
    return found;
}

// Measurement (3), quantity (4), submatrix (38), local column (39) and unit
// (13) linked as a store holds them, beside a test (2) that the measurement
// belongs to; a and b joined through m, and the long way round through x
// and y.
class Model {
public:
    Model() : env_(ENV_Create("env", nullptr))
    {
        a = element("a");
        m = element("m");
        b = element("b");
        ApplElem *x = element("x"), *y = element("y");
        am = link(a, "am", m);
        mb = link(m, "mb", b);
        link(a, "ax", x);
        link(x, "xy", y);
        link(y, "yb", b);
        ApplElem *test = element("Test", 2), *unit = element("Unit", 13);
        measurement = element("Measurement", 3);
        quantity = element("Quantity", 4);
        submatrix = element("SubMatrix", 38);
        localColumn = element("LocalColumn", 39);
        link(measurement, "test", test);
        link(quantity, "measurement", measurement);
        link(quantity, "unit", unit);
        link(submatrix, "measurement", measurement);
        link(localColumn, "submatrix", submatrix);
        link(localColumn, "quantity", quantity);
    }
    ~Model()
    {
        for (ApplRef *r : refs_)
            releaseRef(r);
        releaseRef(env_);
        for (auto &[id, base] : bases_)
            releaseRef(base);
    }
    Model(const Model &) = delete;
    Model &operator=(const Model &) = delete;

    Environment *env() const { return env_; }

    ApplElem *a, *m, *b, *measurement, *quantity, *submatrix, *localColumn;
    ApplRef *am, *mb;

private:
    ApplElem *element(const char *name, int32_t baseId = 0)
    {
        BaseElem *base = nullptr;
        if (baseId) {
            base = BE_Create(name);
            BE_SetId(base, baseId);
            bases_[baseId] = base;
        }
        ApplElem *e = AE_Create(name, base);
        ApplAttr *id = AA_Create("Id", nullptr);
        AA_SetDataType(id, DT_LONGLONG);
        AE_AddAttribute(e, id, TRUE);
        releaseRef(id);
        ENV_AddApplElem(env_, e);
        releaseRef(e);
        return e;
    }
    ApplRef *link(ApplElem *from, const char *name, ApplElem *to)
    {
        ApplRef *r = AR_Create(name, AE_GetName(to, TRUE));
        refs_.push_back(r);
        ApplAttr *attr = AA_Create(name, nullptr);
        AA_SetDataType(attr, DT_LONG);
        AA_SetReference(attr, r);
        AE_AddAttribute(from, attr, TRUE);
        releaseRef(attr);
        AR_SetTargetApplElem(r, to);
        AR_UpdateApplElems(r, to, from);
        return r;
    }

    Environment *env_;
    std::map<int32_t, BaseElem *> bases_;
    std::vector<ApplRef *> refs_;
};

using PathsAllocationFailure = ivtest::KernelTest;

// A search that runs short inside goes on with its next step, so that it
// may answer another chain or none: then it has reported.  A chain it
// answers runs from a to b without gaps.
TEST_F(PathsAllocationFailure, ChainsAreRightOrReported)
{
    Model model;
    const std::vector<void *> expected = {model.am, model.mb};
    for (bool fromB : {false, true}) {
        SCOPED_TRACE(fromB ? "from b" : "from a");
        ApplElem *first = fromB ? model.b : model.a, *second = fromB ? model.a : model.b;
        const std::vector<void *> whole = entries(ENV_ListRefsBetweenApplElems(model.env(), first, second));
        ASSERT_EQ(whole.size(), 2u);
        walk([&](int64_t n) {
            const std::vector<void *> chain =
                entries(with_failure_at(n, [&] { return ENV_ListRefsBetweenApplElems(model.env(), first, second); }));
            if (chain != whole)
                expect_reported();
            for (void *r : chain)
                EXPECT_NE(r, nullptr);
        });
    }
    T_LONGLONG ids[] = {{static_cast<uint32_t>(AE_GetId(model.a)), 0},
                        {static_cast<uint32_t>(AE_GetId(model.m)), 0},
                        {static_cast<uint32_t>(AE_GetId(model.b)), 0}};
    JoinDef defs[] = {{&ids[0], &ids[1], nullptr, 0}, {&ids[1], &ids[2], nullptr, 0}};
    const JoinDefSequence joins{2, defs};
    walk([&](int64_t n) {
        const std::vector<void *> chain = entries(with_failure_at(
            n, [&] { return ENV_ListRefsBetweenApplElemsUseJoinDef(model.env(), model.a, model.b, &joins); }));
        if (chain != expected)
            expect_reported();
    });
}

// The group is built in a fresh environment each round: whole or none with
// a report, and a failed build is not kept.
TEST_F(PathsAllocationFailure, GroupIsWholeOrReported)
{
    std::vector<std::string> whole;
    {
        Model model;
        for (void *e : entries(ENV_ListLocalColumnApplElems(model.env())))
            whole.emplace_back(e ? AE_GetName(static_cast<ApplElem *>(e), TRUE) : "-");
        ASSERT_EQ(whole.size(), 7u);
    }
    // The members in name order, "-" for the empty entry.
    auto names = [](ObjectList *list) {
        std::vector<std::string> out;
        for (void *e : entries(list))
            out.emplace_back(e ? AE_GetName(static_cast<ApplElem *>(e), TRUE) : "-");
        std::sort(out.begin(), out.end());
        return out;
    };
    std::sort(whole.begin(), whole.end());
    walk([&](int64_t n) {
        Model model;
        ObjectList *group = with_failure_at(n, [&] { return ENV_ListLocalColumnApplElems(model.env()); });
        if (group) {
            // A connected list that came back short is made up for, so the
            // group lacks no member (its order may differ).
            EXPECT_EQ(names(group), whole);
        } else {
            expect_reported();
            EXPECT_EQ(names(ENV_ListLocalColumnApplElems(model.env())), whole);
        }
    });
}

// Widening a collection: whole, or reported (the collection's own additions
// report when they fail).
TEST_F(PathsAllocationFailure, WideningIsWholeOrReported)
{
    Model model;
    auto widened = [&](int64_t n) {
        Collection *col = COL_Create("query");
        COL_AppendObject(col, model.submatrix, TRUE);
        COL_AppendObject(col, model.a, TRUE);
        COL_AppendObject(col, model.b, TRUE);
        if (n > 0)
            with_failure_at(n, [&] { ENV_AttachConnected(model.env(), col); });
        else
            ENV_AttachConnected(model.env(), col);
        const int32_t count = COL_GetCount(col);
        COL_Delete(col);
        return count;
    };
    const int32_t whole = widened(0);
    ASSERT_EQ(whole, 11);
    walk([&](int64_t n) {
        if (widened(n) != whole)
            expect_reported();
    });
}

// In multi-threaded mode: an attach that runs short attaches the group and
// the extra object together or leaves a report; the detach then leaves
// nothing attached.
TEST_F(PathsAllocationFailure, AttachAndDetachLeaveNothingBehind)
{
    SetMultithreaded(TRUE);
    {
        Model model;
        ObjectList *all = ENV_ListLocalColumnApplElems(model.env());
        ASSERT_NE(all, nullptr);
        all->objects[all->count - 1] = model.a;  // the extra object
        increaseRef(model.a);
        walk([&](int64_t n) {
            for (void *e : entries(ObjectListClone(all)))
                DetachObject(e);
            with_failure_at(n, [&] { ENV_AttachLocalColumnApplElems(model.env(), model.a); });
            int32_t owned = 0;
            for (int32_t i = 0; i < all->count; ++i)
                owned += AE_GetUsedByThread(static_cast<ApplElem *>(all->objects[i])) == plat::thread_id();
            if (owned != all->count)
                expect_reported();
            with_failure_at(n, [&] { ENV_DetachLocalColumnApplElems(model.env(), model.a); });
            owned = 0;
            for (int32_t i = 0; i < all->count; ++i)
                owned += AE_GetUsedByThread(static_cast<ApplElem *>(all->objects[i])) != 0;
            if (owned != 0)
                expect_reported();
            ThreadDetach();
        });
        ObjectListDelete(all);
    }
    ThreadDetach();
    SetMultithreaded(FALSE);
}

}  // namespace

}  // namespace alloc_failure_paths_test
