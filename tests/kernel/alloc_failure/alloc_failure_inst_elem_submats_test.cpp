// Running out of memory while a measurement instance's submatrices are
// loaded, listed, named, copied, added, windowed and cleared, and while
// AoSubmatrix and AoLocalColumn instances make their submatrix and column:
// each call either does its work or fails with a report, and everything a
// step got is given back (the sanitizer build's leak check sees no leak).
#include "allocation_walk.h"

#include "model/application/appl_elem.h"
#include "model/services/asamc.h"
#include "instances/inst_elem.h"
#include "ivrel_access_window.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_appl_ref.h"
#include "ivrel_asamc.h"
#include "ivrel_base_model.h"
#include "ivrel_collection.h"
#include "ivrel_driver.h"
#include "ivrel_env.h"
#include "ivrel_environment.h"
#include "ivrel_error.h"
#include "ivrel_inst_attr.h"
#include "ivrel_inst_elem.h"
#include "ivrel_inst_elem_submats.h"
#include "ivrel_instance_pool.h"
#include "ivrel_local_column.h"
#include "ivrel_object.h"
#include "ivrel_object_list.h"
#include "ivrel_service.h"
#include "ivrel_string_list.h"
#include "ivrel_submatrix.h"
#include "support/measurement_test_support.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <tuple>
#include <vector>

namespace alloc_failure_inst_elem_submats_test {

namespace {

using namespace ivtest::alloc_walk;

// Each load of a measurement without submatrices gives it "a" and "b", each
// with a column "x" of two values.
ivbool fill(Environment *, void *object) { return ivtest::fill_measurement(object, false); }

// A call after another whose failure may have left less to work on: when it
// fails because an allocation failed, it says so.
void expect_reported_when_hit()
{
    // Unlike expect_reported, this asks for an error only if a failure was forced during the call.
    // A null result without a hit passes, since an earlier failed load may have left no "b" to
    // find, for example.
    if (ivtest::failing::hit()) {
        EXPECT_TRUE(ERR_isOccured()) << "failed without a report";
    }
}

// Only the slot that takes fill is set, so filling an object is all this driver can do.
const DriverTable kFillTable = {"fill", {}, nullptr, nullptr, fill, nullptr, nullptr, nullptr};

// Sets up four elements tied by references: a column refers to its submatrix, a submatrix and a
// quantity to their measurement. All four are made with the same driver, which fills a measurement
// when it is loaded.
class InstElemSubmatsAllocationFailure : public ivtest::KernelTest {
protected:
    // The four elements come first because a reference needs its target. For "Submatrix" and
    // "Quantity" the reference to the measurement ends up as the last attribute, the one
    // instance() can fill; "Column" ends with "Values", so its reference has to be set by name.
    void SetUp() override
    {
        KernelTest::SetUp();
        root_ = AC_Create(nullptr);
        ASSERT_TRUE(AC_SetSysVarValue(root_, "MAX_LC_MEMORY", "10"));
        service_ = SRV_Create("S", root_);
        environment_ = ENV_Create("E", service_);
        driver_ = DRV_Create(&kFillTable);
        measurements_ = element("Measurement", 3);
        submatrices_ = element("Submatrix", 38);
        columns_ = element("Column", 39);
        quantities_ = element("Quantity", 4);
        attribute(submatrices_, "Rows", "number_of_rows", DT_LONG);
        refer(submatrices_, "Measurement", measurements_);
        refer(quantities_, "Measurement", measurements_);
        refer(columns_, "Submatrix", submatrices_);
        attribute(columns_, "Values", "values", DS_DOUBLE);
    }
    // The elements let go of the driver before they are released, and driver, environment and
    // service follow in the reverse order of making. The loaded columns are dropped through root_,
    // so that has to happen before root_ is deleted.
    void TearDown() override
    {
        for (ApplElem *e : {measurements_, submatrices_, columns_, quantities_})
            AE_SetDriver(e, nullptr);
        for (auto it = made_.rbegin(); it != made_.rend(); ++it)
            releaseRef(*it);
        releaseRef(driver_);
        releaseRef(environment_);
        releaseRef(service_);
        ivtest::drop_loaded_columns(root_);
        AC_Delete(root_);
        SysDestroyEnv();
        DetachObjects(nullptr);
    }

    ApplElem *element(const char *name, int32_t baseId)
    {
        return ivtest::add_named_element(root_, environment_, driver_, name, baseId, made_);
    }
    void attribute(ApplElem *e, const char *name, const char *baseName, DataType type)
    {
        ivtest::add_attribute(e, name, baseName, type, made_);
    }
    // Finds the attribute it has just appended by taking the last position, so nothing may be
    // added in between. The reference stays in made_ until TearDown.
    void refer(ApplElem *from, const char *name, ApplElem *to)
    {
        attribute(from, name, nullptr, DT_LONGLONG);
        ApplAttr *a = AE_GetApplAttrByPos(from, AE_GetApplAttrCount(from) - 1);
        ApplRef *reference = AR_Create(name, AE_GetName(to, TRUE));
        made_.push_back(reference);
        AR_SetTargetApplElem(reference, to);
        AR_SetRelationship(reference, 0);
        AA_SetReference(a, reference);
        releaseRef(a);
    }

    // A pooled instance (the caller's reference) with its id, name and the
    // number for its last attribute (0: none).
    InstElem *instance(ApplElem *of, int64_t id, const char *name, int64_t last = 0)
    {
        InstElem *made = IE_Create(of);
        const int32_t count = AE_GetApplAttrCount(of);
        for (int32_t i = 0; i < count; ++i) {
            ApplAttr *a = AE_GetApplAttrByPos(of, i);
            InstAttr *value = IA_Create(nullptr, a);
            releaseRef(a);
            IE_AddAttribute(made, value, TRUE);
            if (i == 0)
                IA_SetValue(value, &id);
            // Fills the reference to a measurement: instance(quantities_, 7, "q", 5) makes
            // quantity 7 refer to measurement 5. A last of 0 leaves the attribute without a value.
            if (i == count - 1 && last)
                IA_SetValue(value, &last);
            releaseRef(value);
        }
        IE_SetName(made, name);
        AE_AddInstElem(of, made, TRUE);
        return made;
    }

    // The instance lets go of its submatrices and source object, leaves
    // its pool and is given back.
    static void let_go(InstElem *instance)
    {
        if (Collection *subMats = instance->subMats) {
            // The extra reference keeps the collection alive while its members are detached from
            // the instance. It is given back below together with the one the instance held.
            AttachObject(subMats);
            // Runs from the last position down, because a deletion would shift the members behind
            // it.
            for (int32_t i = COL_GetCount(subMats) - 1; i >= 0; --i) {
                auto *submatrix = static_cast<SubMat *>(COL_MoveAbsolute(subMats, i));
                COL_DeleteObject(subMats);
                // The submatrix is out of the collection but still referenced here. Both of its
                // links to the instance are cut before that reference goes, so it cannot point to
                // an instance that is about to be released.
                SM_SetVirtualInstElem(submatrix, nullptr);
                SM_SetInstElem(submatrix, nullptr);
                releaseRef(submatrix);
            }
            instance->subMats = nullptr;
            DetachObject(subMats);
            releaseRef(subMats);
        }
        if (void *source = ivrel::more_of(instance).sourceObj) {
            // The source object is a column for an instance of "Column" and otherwise a submatrix;
            // its type decides which setter cuts the link back to the instance.
            if (getObjType(source) == OBJ_LOCALCOLUMN)
                LC_SetVirtualInstElem(static_cast<LocalColumn *>(source), nullptr);
            else
                SM_SetVirtualInstElem(static_cast<SubMat *>(source), nullptr);
            IE_SetSourceObj(instance, nullptr);
        }
        // The lookup returns a reference to the element, needed for the removal from the pool. The
        // caller's reference to the instance goes last and must not be used afterwards.
        ApplElem *element = IE_GetApplElem(instance);
        AE_RemoveInstElem(element, instance);
        releaseRef(element);
        releaseRef(instance);
    }

    AsamC *root_ = nullptr;
    Service *service_ = nullptr;
    Environment *environment_ = nullptr;
    Driver *driver_ = nullptr;
    ApplElem *measurements_ = nullptr, *submatrices_ = nullptr, *columns_ = nullptr, *quantities_ = nullptr;

private:
    std::vector<void *> made_;
};

// The calls build on each other within a round: the first has to load the submatrices, the later
// ones work on whatever that load left. This is why some must report when they fail and others
// only if an allocation was hit.
TEST_F(InstElemSubmatsAllocationFailure, LoadListNameCopyWindowAndClear)
{
    walk([&](int64_t n) {
        InstElem *run = instance(measurements_, 5, "run");
        ObjectList *listed = with_failure_at(n, [&] { return IE_ListSubMats(run); });
        if (!listed)
            expect_reported();
        ObjectListDelete(listed);
        StringList *names = with_failure_at(n, [&] { return IE_ListSubMatNames(run, "*"); });
        if (!names)
            expect_reported_when_hit();
        else if (run->subMats) {
            // The pattern "*" lets each name through, so a list that came back has one name for
            // each submatrix held, however many the steps before left.
            EXPECT_EQ(names->count, COL_GetCount(run->subMats));
        }
        StringListDelete(names);
        SubMat *copy = with_failure_at(n, [&] { return IE_GetSubMatByName(run, "b", FALSE); });
        if (!copy)
            expect_reported_when_hit();
        releaseRef(copy);
        // The round keeps its own reference to this submatrix and releases it whether or not the
        // instance took it.
        SubMat *extra = SM_Create(9, 0, "extra");
        if (!with_failure_at(n, [&] { return IE_AddSubMat(run, extra, FALSE); }))
            expect_reported_when_hit();
        releaseRef(extra);
        AccessWindow window{1, 1};
        if (!with_failure_at(n, [&] { return SetAccess(run, &window); }))
            expect_reported();
        // Clearing has to succeed for each n and leave no collection at all, also after a partly
        // failed round.
        EXPECT_TRUE(with_failure_at(n, [&] { return IE_ClearSubMat(run); }));
        EXPECT_EQ(run->subMats, nullptr);
        let_go(run);
        DetachObjects(nullptr);
    });
}

// Here fresh has its submatrices prepared and one added by hand, run gets them from the driver,
// and the quantity refers to run through its last attribute, 5.
TEST_F(InstElemSubmatsAllocationFailure, PrepareCheckLoadCopyAndQuantityColumns)
{
    walk([&](int64_t n) {
        InstElem *run = instance(measurements_, 5, "run");
        InstElem *fresh = instance(measurements_, 6, "fresh");
        InstElem *quantity = instance(quantities_, 7, "q", 5);
        if (!with_failure_at(n, [&] { return IE_PrepareSubMat(fresh); }))
            expect_reported();
        SubMat *extra = SM_Create(9, 0, "extra");
        if (!with_failure_at(n, [&] { return IE_AddSubMatCheck(fresh, extra, TRUE); }))
            expect_reported_when_hit();
        releaseRef(extra);
        if (!with_failure_at(n, [&] { return IE_LoadSubMats(run); }))
            expect_reported();
        SubMat *copy = with_failure_at(n, [&] { return IE_GetSubMatById(run, 2, 0, FALSE); });
        if (!copy)
            expect_reported_when_hit();
        releaseRef(copy);

        // The column "x" of "a" belongs to the quantity.
        SubMat *a = IE_GetSubMat(run, 0);
        LocalColumn *x = a ? SM_GetColumnByName(a, "x", 0, TRUE) : nullptr;
        if (x)
            LC_SetMeasurementQty(x, quantity);
        ObjectList *related = with_failure_at(n, [&] { return IE_ListRelatedColumnsFromMeq(quantity); });
        if (!related) {
            expect_reported_when_hit();
        } else {
            // Only the "x" of "a" was given the quantity; the "x" of "b" was not, so a list that
            // came back holds one column.
            EXPECT_EQ(related->count, 1);
        }
        ObjectListDelete(related);
        // The column may live on after the round, so its link to the quantity is cut before the
        // quantity is let go.
        if (x)
            LC_SetMeasurementQty(x, nullptr);
        releaseRef(x);
        releaseRef(a);
        let_go(quantity);
        let_go(fresh);
        let_go(run);
        DetachObjects(nullptr);
    });
}

// The ids form a chain: column 30 refers to submatrix 20, and submatrix 20 to measurement 5. The
// submatrix and the column are made from these instances, with 1.0, 2.0, 3.0 as the column's
// values.
TEST_F(InstElemSubmatsAllocationFailure, SubmatrixAndColumnOfInstances)
{
    walk([&](int64_t n) {
        InstElem *run = instance(measurements_, 5, "run");
        InstElem *block = instance(submatrices_, 20, "block", 5);
        InstElem *own = instance(columns_, 30, "Temp");
        InstAttr *submatrixRef = IE_GetInstAttrByName(own, "Submatrix", 0);
        const int64_t blockId = 20;
        IA_SetValue(submatrixRef, &blockId);
        releaseRef(submatrixRef);
        InstAttr *values = IE_GetInstAttrByName(own, "Values", 0);
        const double numbers[3] = {1.0, 2.0, 3.0};
        // IA_SetValue gets only a pointer, so the attribute has to know beforehand that three
        // values follow.
        IA_SetLength(values, 3);
        IA_SetValue(values, numbers);
        releaseRef(values);

        SubMat *submatrix = with_failure_at(n, [&] { return IE_GetSubMatFromInstElem(block); });
        if (!submatrix)
            expect_reported();
        releaseRef(submatrix);
        // The column needs the submatrix of the step before, which may have failed; a null result
        // therefore needs an error only if this call was hit itself.
        LocalColumn *column = with_failure_at(n, [&] { return IE_GetLocalColumnFromInstElem(own); });
        if (!column)
            expect_reported_when_hit();
        releaseRef(column);
        // Goes up the chain, so an instance is let go before the one it refers to. let_go also
        // parts the instances from the submatrix and the column made for them.
        let_go(own);
        let_go(block);
        let_go(run);
        DetachObjects(nullptr);
    });
}

}  // namespace

}  // namespace alloc_failure_inst_elem_submats_test
