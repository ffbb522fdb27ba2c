// Running out of memory while the API library makes value matrices over a
// measurement, fills them from one submatrix and merges several, copies and
// gives them back, and while it makes Columns, names, copies and compares
// them: each call either does its work or fails with a report, and
// everything a step got is given back (the sanitizer build's leak check
// sees no leak).
#include "kernel/alloc_failure/allocation_walk.h"

#include "model/application/appl_elem.h"
#include "model/services/asamc.h"
#include "instances/inst_elem.h"
#include "internal/instance_element.h"
#include "internal/measurement.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_asamc.h"
#include "ivrel_collection.h"
#include "ivrel_driver.h"
#include "ivrel_env.h"
#include "ivrel_inst_attr.h"
#include "ivrel_inst_elem.h"
#include "ivrel_inst_elem_submats.h"
#include "ivrel_instance_pool.h"
#include "ivrel_service.h"
#include "support/measurement_test_support.h"
#include "support/test_support.h"
#include "varnek_column.h"
#include "varnek_instance_element.h"
#include "varnek_measurement.h"
#include "varnek_smat_link.h"
#include "varnek_value_matrix.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace alloc_failure_varnek_measurement_test {

namespace {

using namespace ivtest::alloc_walk;

// Fits fill_measurement to the driver's callback type: the environment is not used, and the result
// is passed on as the driver's own.
ivbool fill(Environment *, void *object) { return ivtest::fill_measurement(object, false); }

// Filling is the one callback this driver offers; the other slots stay empty. The table has static
// storage, so the address given to DRV_Create stays valid for all tests.
const DriverTable kFillTable = {"fill", {}, nullptr, nullptr, fill, nullptr, nullptr, nullptr};

// A weaker check than expect_reported: a report is demanded only if the injected failure really
// struck. It suits calls that can end with n lying past their last allocation.
void expect_reported_when_hit()
{
    if (ivtest::failing::hit()) {
        EXPECT_TRUE(ERR_isOccured()) << "failed without a report";
    }
}

// Sets up a service, an environment and two elements, Measurement and Quantity, whose driver fills
// measurements on demand. The tests create their instances anew in each walk step with instance()
// and give them back with let_go(), so the elements are the same at the start of every step.
class VarnekMeasurementAllocation : public ivtest::KernelTest {
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        root_ = AC_Create(nullptr);
        service_ = SRV_Create("S", root_);
        environment_ = ENV_Create("E", service_);
        driver_ = DRV_Create(&kFillTable);
        // The helper gets made_ to enter the objects that TearDown has to release.
        measurements_ = ivtest::add_named_element(root_, environment_, driver_, "Measurement", 3, made_);
        quantities_ = ivtest::add_named_element(root_, environment_, driver_, "Quantity", 4, made_);
    }
    void TearDown() override
    {
        // The elements let go of the driver before they and the driver are released.
        for (ApplElem *e : {measurements_, quantities_})
            AE_SetDriver(e, nullptr);
        // Last made, first released, so an object goes before the ones it may have been built on.
        for (auto it = made_.rbegin(); it != made_.rend(); ++it)
            releaseRef(*it);
        releaseRef(driver_);
        releaseRef(environment_);
        releaseRef(service_);
        // Needs root_, so it has to run before AC_Delete.
        ivtest::drop_loaded_columns(root_);
        AC_Delete(root_);
        SysDestroyEnv();
        DetachObjects(nullptr);
    }

    // Builds an instance with one value for each attribute of the element and adds it to the
    // element. The first attribute is taken to be the id and is the only one set in the loop. The
    // caller gets a reference and ends it with let_go().
    InstElem *instance(ApplElem *of, int64_t id, const char *name)
    {
        InstElem *made = IE_Create(of);
        const int32_t count = AE_GetApplAttrCount(of);
        for (int32_t i = 0; i < count; ++i) {
            // The lookup by position gives a reference, which can go as soon as the instance
            // attribute has been made from it.
            ApplAttr *a = AE_GetApplAttrByPos(of, i);
            InstAttr *value = IA_Create(nullptr, a);
            releaseRef(a);
            IE_AddAttribute(made, value, TRUE);
            if (i == 0)
                IA_SetValue(value, &id);
            releaseRef(value);
        }
        IE_SetName(made, name);
        AE_AddInstElem(of, made, TRUE);
        return made;
    }

    // The counterpart of instance(): clears the submatrices, takes the instance out of its element
    // and releases it. The caller's reference keeps the instance alive through the removal, so it
    // is released last. The element reference comes from IE_GetApplElem in here.
    static void let_go(InstElem *instance)
    {
        IE_ClearSubMat(instance);
        ApplElem *element = IE_GetApplElem(instance);
        AE_RemoveInstElem(element, instance);
        releaseRef(element);
        releaseRef(instance);
    }

    AsamC *root_ = nullptr;
    Service *service_ = nullptr;
    Environment *environment_ = nullptr;
    Driver *driver_ = nullptr;
    ApplElem *measurements_ = nullptr, *quantities_ = nullptr;

private:
    // Objects of different kinds, kept as bare pointers, each with one reference for TearDown to
    // release.
    std::vector<void *> made_;
};

TEST_F(VarnekMeasurementAllocation, MatricesFilledMergedCopiedAndGivenBack)
{
    walk([&](int64_t n) {
        InstElem *run = instance(measurements_, 5, "run");
        InstElem *x = instance(quantities_, 7, "x");
        InstanceElement *source = InstanceElement_Create(run, 3);
        ASSERT_NE(source, nullptr);
        // Listed before the failing part, so only the work on the matrices is walked, not getting
        // at the submatrices.
        ObjectList *submatrices = IE_ListSubMats(run);
        ASSERT_EQ(ObjectListGetCount(submatrices), 2);
        ValueMatrix *single = nullptr, *merged = nullptr, *copy = nullptr;
        const bool done = with_failure_at(n, [&] {
            // One matrix is filled from the first submatrix alone, the other from the whole list
            // together with x, and the copy is made from the merged one.
            return (single = ValueMatrix_Create(source)) &&
                   ValueMatrix_FillFromAoSubMat(single, static_cast<SubMat *>(submatrices->objects[0])) &&
                   (merged = ValueMatrix_Create(source)) && ValueMatrix_FillFromAoSubMatList(merged, submatrices, x) &&
                   (copy = ValueMatrix_Copy(merged));
        });
        if (!done) {
            expect_reported();
        } else {
            // Merging does not add up rows: the first submatrix alone gives 2, and both together
            // still give 2. The copy starts with 0 rows, so it does not take over the filled
            // contents.
            EXPECT_EQ(ValueMatrix_GetRowCount(single), 2);
            EXPECT_EQ(ValueMatrix_GetRowCount(merged), 2);
            EXPECT_EQ(ValueMatrix_GetRowCount(copy), 0);
        }
        // The matrices are deleted before the list, the source and the instances they were made
        // from. Those a failed step did not reach are null and are skipped.
        for (ValueMatrix *m : {copy, merged, single}) {
            if (m) {
                EXPECT_TRUE(ValueMatrix_Delete(m));
            }
        }
        ObjectListDelete(submatrices);
        InstanceElement_Delete(source);
        let_go(x);
        let_go(run);
        DetachObjects(nullptr);
    });
}

TEST_F(VarnekMeasurementAllocation, ColumnsMadeNamedCopiedAndCompared)
{
    walk([&](int64_t n) {
        InstElem *x = instance(quantities_, 7, "x");
        Column *column = nullptr, *copy = nullptr;
        char *name = nullptr;
        const bool done = with_failure_at(n, [&] {
            return (column = Column_Create(x)) && (name = Column_GetName(column)) && (copy = Column_Copy(column));
        });
        if (!done) {
            expect_reported();
        } else {
            EXPECT_STREQ(name, "x");
            const ColumnKey key{quantities_, IE_GetId(x)};
            // A result of 0 means a match. The key consists of the element and the instance id,
            // and the copy has to match it just as the original would.
            EXPECT_EQ(Column_CompareKey(copy, &key), 0);
            // The name is compared as a pattern: "?" stands for one character, and "x" has just
            // one.
            EXPECT_EQ(Column_CompareName(column, "?"), 0);
            // The copy keeps no name: it asks the instance.
            char *copied = with_failure_at(n, [&] { return Column_GetName(copy); });
            // This call runs with the same n as the chain above, which may be more than the
            // allocations it makes itself. A report is therefore asked for only if the failure
            // struck.
            if (!copied)
                expect_reported_when_hit();
            std::free(copied);
        }
        std::free(name);
        for (Column *c : {copy, column}) {
            if (c) {
                EXPECT_TRUE(Column_Delete(c));
            }
        }
        // The columns made from x are gone by now, so the instance can follow.
        let_go(x);
        DetachObjects(nullptr);
    });
}

}  // namespace

// Submatrix links: made, listed, copied and taken out again; the
// measurement's count ends where it began.
TEST_F(VarnekMeasurementAllocation, SubmatrixLinksMadeListedAndTakenOut)
{
    walk([&](int64_t n) {
        InstElem *run = instance(measurements_, 5, "run");
        InstanceElement *measurement = InstanceElement_Create(run, 3);
        ASSERT_NE(measurement, nullptr);
        // Taken before the first link exists. Comparing with it at the end shows whether the links
        // gave back every reference they took on the measurement.
        const int32_t before = measurement->header.refCount;
        SMatLink *first = nullptr, *second = nullptr, *copy = nullptr;
        ObjectList *links = nullptr;
        const bool done = with_failure_at(n, [&] {
            // The list is taken while both links are in the measurement, before the copy is made
            // and the first link is taken out. That is why it holds 2 entries at the end.
            return (first = Measurement_CreateSMatLink(measurement)) &&
                   (second = Measurement_CreateSMatLink(measurement)) &&
                   (links = Measurement_GetSMatLinks(measurement)) && (copy = SMatLink_Copy(first)) &&
                   Measurement_DeleteSMatLink(measurement, first);
        });
        if (!done) {
            expect_reported_when_hit();
        } else {
            EXPECT_EQ(ObjectListGetCount(links), 2);
        }
        ObjectListDelete(links);
        // Takes out whatever is still linked. The result is not checked, because a link may be out
        // already, as first is after a complete run.
        for (SMatLink *link : {copy, second, first})
            if (link)
                Measurement_DeleteSMatLink(measurement, link);
        // Taking a link out of the measurement does not end the caller's hold on it; that happens
        // here, in a second loop after all of them are out.
        for (SMatLink *link : {copy, second, first}) {
            if (link) {
                EXPECT_TRUE(SMatLink_Delete(link));
            }
        }
        EXPECT_EQ(measurement->header.refCount, before);
        InstanceElement_Delete(measurement);
        let_go(run);
        DetachObjects(nullptr);
    });
}

}  // namespace alloc_failure_varnek_measurement_test
