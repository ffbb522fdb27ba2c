// Local columns and submatrices as instances: a column linked to its
// measurement quantity takes the quantity and unit ids from it, finds it
// through its own AoLocalColumn instance, and names its unit; the own
// instance and the measurement instance id of a submatrix.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "model/application/appl_elem.h"
#include "measurement/columns.h"
#include "instances/inst_elem.h"
#include "measurement/submatrix.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_appl_elem_tree.h"
#include "ivrel_appl_ref.h"
#include "ivrel_base_model.h"
#include "ivrel_error.h"
#include "ivrel_env.h"
#include "ivrel_error_codes.h"
#include "ivrel_collection.h"
#include "ivrel_inst_elem_submats.h"
#include "ivrel_instance_loading.h"
#include "ivrel_selection_state.h"
#include "ivrel_inst_attr.h"
#include "ivrel_inst_attr_target.h"
#include "ivrel_inst_elem.h"
#include "ivrel_instance_pool.h"
#include "ivrel_local_column.h"
#include "ivrel_object.h"
#include "ivrel_sequence_representation.h"
#include "ivrel_stream.h"
#include "ivrel_submatrix.h"
#include "support/test_support.h"

namespace virtual_instances_test {

namespace {

using namespace ivtest;

// Units (AoUnit), quantities (AoQuantity) referring to a unit, measurement
// quantities (AoMeasurementQuantity) referring to a quantity (DT_LONG) and a
// unit (DT_LONGLONG), and local columns (AoLocalColumn) referring to a
// measurement quantity; every element all loaded, its instances pooled by
// the test.
class VirtualInstancesTest : public KernelTest {
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        units_ = element("Units", 13);
        quantities_ = element("Quantities", 11);
        measured_ = element("MeaQuantity", 4);
        columns_ = element("Columns", 39);
        quantityUnit_ = refer(quantities_, "Unit", DT_LONG, units_);
        mqQuantity_ = refer(measured_, "Quantity", DT_LONG, quantities_);
        mqUnit_ = refer(measured_, "Unit", DT_LONGLONG, units_);
        columnMq_ = refer(columns_, "MeaQuantity", DT_LONG, measured_);
        pool(units_, 7, "mm");
        pool(units_, 8, "K");
        InstElem *temperature = pool(quantities_, 3, "temperature");
        set(temperature, quantityUnit_, 8);
    }
    void TearDown() override
    {
        for (auto it = made_.rbegin(); it != made_.rend(); ++it)
            releaseRef(*it);
        for (auto it = elements_.rbegin(); it != elements_.rend(); ++it)
            releaseRef(*it);
    }

    ApplElem *element(const char *name, int32_t baseId)
    {
        BaseElem *base = BE_Create(name);
        BE_SetId(base, baseId);
        made_.push_back(base);
        ApplElem *e = AE_Create(name, base);
        elements_.push_back(e);
        attribute(e, "Id", "id", DT_LONG);
        attribute(e, "Name", "name", DT_STRING);
        e->flags |= ivrel::kAeLoaded | ivrel::kAeAllLoaded;
        return e;
    }
    ApplAttr *attribute(ApplElem *e, const char *name, const char *baseName, DataType type)
    {
        BaseAttr *base = nullptr;
        if (baseName) {
            base = BA_Create(baseName);
            made_.push_back(base);
        }
        ApplAttr *a = AA_Create(name, base);
        made_.push_back(a);
        AA_SetDataType(a, type);
        AE_AddAttribute(e, a, TRUE);
        return a;
    }
    // A reference attribute; its position.
    int32_t refer(ApplElem *from, const char *name, DataType type, ApplElem *to)
    {
        ApplAttr *a = attribute(from, name, nullptr, type);
        ApplRef *reference = AR_Create(name, AE_GetName(to, TRUE));
        made_.push_back(reference);
        AR_SetTargetApplElem(reference, to);
        AA_SetReference(a, reference);
        return AE_GetApplAttrCount(from) - 1;
    }
    // A pooled instance of the element (the pool holds it).
    InstElem *pool(ApplElem *e, int32_t id, const char *name)
    {
        InstElem *instance = IE_Create(e);
        for (int32_t i = 0; i < AE_GetApplAttrCount(e); ++i) {
            ApplAttr *a = AE_GetApplAttrByPos(e, i);
            InstAttr *attribute = IA_Create(nullptr, a);
            releaseRef(a);
            IE_AddAttribute(instance, attribute, TRUE);
            releaseRef(attribute);
        }
        set(instance, 0, id);
        IE_SetName(instance, name);
        EXPECT_TRUE(AE_AddInstElem(e, instance, TRUE));
        releaseRef(instance);
        return instance;
    }
    static void set(InstElem *instance, int32_t position, int64_t value)
    {
        InstAttr *attribute = IE_GetInstAttrByPos(instance, position);
        if (IA_GetDataType(attribute) == DT_LONG) {
            const auto narrow = static_cast<int32_t>(value);
            EXPECT_TRUE(IA_SetValue(attribute, &narrow));
        } else {
            EXPECT_TRUE(IA_SetValue(attribute, &value));
        }
        releaseRef(attribute);
    }
    // A measurement quantity with these quantity and unit ids.
    InstElem *measurement_quantity(int32_t id, const char *name, int64_t quantity, int64_t unit)
    {
        InstElem *instance = pool(measured_, id, name);
        set(instance, mqQuantity_, quantity);
        set(instance, mqUnit_, unit);
        return instance;
    }

    static int64_t whole(T_LONGLONG id) { return static_cast<int64_t>((uint64_t{id.high} << 32) | id.low); }

    ApplElem *units_ = nullptr, *quantities_ = nullptr, *measured_ = nullptr, *columns_ = nullptr;
    int32_t quantityUnit_ = 0, mqQuantity_ = 0, mqUnit_ = 0, columnMq_ = 0;

private:
    std::vector<void *> made_;
    std::vector<ApplElem *> elements_;
};

// The measurement quantity gives the column its unit id (its own, else its
// quantity's) and quantity id; a DT_LONG id is widened with its sign.
TEST_F(VirtualInstancesTest, AMeasurementQuantityGivesItsQuantityAndUnitIds)
{
    struct Case {
        const char *what;
        int64_t quantity, unit;
        int64_t quantityId, unitId;
    };
    const Case cases[] = {
        {"own unit", 3, 7, 3, 7},
        {"the quantity's unit", 3, 0, 3, 8},
        {"neither", 0, 0, 0, 0},
        {"a negative 32-bit id", -2, 7, -2, 7},
        {"a 64-bit unit id", 3, int64_t{5} << 32 | 1, 3, int64_t{5} << 32 | 1},
    };
    int32_t id = 100;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        InstElem *quantity = measurement_quantity(++id, "q", c.quantity, c.unit);
        LocalColumn *column = LC_Create("c", DT_LONG, 0, nullptr);
        ASSERT_TRUE(LC_SetMeasurementQty(column, quantity));
        EXPECT_EQ(whole(LC_GetQuantityId(column)), c.quantityId);
        EXPECT_EQ(whole(LC_GetUnitId(column)), c.unitId);
        EXPECT_EQ(whole(LC_GetMeasurementQtyId(column)), id);
        InstElem *held = LC_GetMeasurementQty(column);
        EXPECT_EQ(held, quantity);
        releaseRef(held);
        LC_SetMeasurementQty(column, nullptr);
        LC_Delete(column);
    }
}

// A column with an own instance is linked to the measurement quantity its
// instance refers to; one with nothing to look through ends linked without
// one, and is not searched again.
TEST_F(VirtualInstancesTest, AColumnIsLinkedThroughItsOwnInstance)
{
    InstElem *quantity = measurement_quantity(50, "Temp", 3, 7);
    InstElem *own = pool(columns_, 60, "Temp");
    set(own, columnMq_, 50);
    LocalColumn *column = LC_Create("Temp", DT_LONG, 0, nullptr);
    ASSERT_TRUE(LC_SetVirtualInstElem(column, own));

    ERR_Reset();
    EXPECT_TRUE(LC_Link(column)) << last_report();
    EXPECT_EQ(column->measurementQuantity, quantity);
    EXPECT_EQ(whole(column->unitId), 7);
    InstElem *available = LC_GetAvailableVirtualInstElem(column);
    EXPECT_EQ(available, own);
    releaseRef(available);

    LocalColumn *lone = LC_Create("lone", DT_LONG, 0, nullptr);
    ERR_Reset();
    EXPECT_FALSE(LC_Link(lone));
    EXPECT_TRUE(ERR_isOccured());
    EXPECT_NE(lone->state & ivrel::lc::kLinked, 0u);
    ERR_Reset();
    EXPECT_TRUE(LC_Link(lone));  // looked for once
    EXPECT_FALSE(ERR_isOccured());
    EXPECT_EQ(LC_GetMeasurementQty(lone), nullptr);

    // An own instance that waits for deletion is given up.
    own->flags |= ivrel::kIeWaitingForDelete;
    EXPECT_EQ(LC_GetAvailableVirtualInstElem(column), nullptr);
    EXPECT_EQ(column->ownInstance, nullptr);
    own->flags &= ~ivrel::kIeWaitingForDelete;

    LC_SetMeasurementQty(column, nullptr);
    LC_Delete(column);
    LC_Delete(lone);
}

// The unit name comes from the measurement quantity's unit, else from its
// quantity's; a column without ids or quantity has an empty one.
TEST_F(VirtualInstancesTest, TheUnitNameComesFromTheQuantityOrItsQuantity)
{
    struct Case {
        const char *what;
        bool withQuantity;
        int64_t quantity, unit;
        std::optional<std::string> name;
    };
    const Case cases[] = {
        {"own unit", true, 3, 7, "mm"},
        {"the quantity's unit", true, 3, 0, "K"},
        {"a unit without instance", true, 3, 99, ""},
        {"neither id", true, 0, 0, ""},
        {"no measurement quantity", false, 0, 0, ""},
    };
    int32_t id = 200;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        LocalColumn *column = LC_Create("c", DT_LONG, 0, nullptr);
        if (c.withQuantity) {
            ASSERT_TRUE(LC_SetMeasurementQty(column, measurement_quantity(++id, "q", c.quantity, c.unit)));
        } else {
            column->unitId = T_LONGLONG{7, 0};
            column->state |= ivrel::lc::kLinked;
        }
        EXPECT_EQ(take(LC_GetUnitName(column)), c.name);
        LC_SetMeasurementQty(column, nullptr);
        LC_Delete(column);
    }
    // A column whose link finds nothing has no unit name.
    LocalColumn *lone = LC_Create("lone", DT_LONG, 0, nullptr);
    EXPECT_EQ(LC_GetUnitName(lone), nullptr);
    LC_Delete(lone);
}

// The measurement instance id of a submatrix comes from its measurement
// instance.
TEST_F(VirtualInstancesTest, SubmatrixMeasurementInstanceId)
{
    SubMat *submatrix = SM_Create(1, 0, "sm");
    ERR_Reset();
    EXPECT_EQ(whole(SM_GetInstElemId(submatrix)), 0);
    EXPECT_TRUE(ERR_isOccured());
    InstElem *measurement = pool(quantities_, 77, "mea");
    ASSERT_TRUE(SM_SetInstElem(submatrix, measurement));
    EXPECT_EQ(whole(SM_GetInstElemId(submatrix)), 77);
    SM_SetInstElem(submatrix, nullptr);
    releaseRef(submatrix);
}

}  // namespace

namespace {

// A submatrix being linked is left alone; one without measurement links
// each column on its own, and each ends linked.
TEST_F(VirtualInstancesTest, SubmatrixLinksEachColumn)
{
    SubMat *submatrix = SM_Create(1, 0, "sm");
    LocalColumn *columns[] = {LC_Create("Temp", DT_LONG, 0, nullptr), LC_Create("Speed", DT_LONG, 0, nullptr)};
    for (LocalColumn *column : columns)
        ASSERT_TRUE(SM_AddLocalColumn(submatrix, column, TRUE));

    submatrix->state |= ivrel::sm::kLinking;
    EXPECT_TRUE(SM_Link(submatrix));
    for (LocalColumn *column : columns)
        EXPECT_EQ(column->state & ivrel::lc::kLinked, 0u);
    submatrix->state &= ~ivrel::sm::kLinking;

    ERR_Reset();
    EXPECT_FALSE(SM_Link(submatrix));
    EXPECT_TRUE(ERR_isOccured());
    for (LocalColumn *column : columns)
        EXPECT_NE(column->state & ivrel::lc::kLinked, 0u);
    EXPECT_EQ(submatrix->state & ivrel::sm::kLinking, 0u);

    for (LocalColumn *column : columns)
        releaseRef(column);
    releaseRef(submatrix);
}

}  // namespace

namespace {

// Measurements (AoMeasurement) and a virtual submatrix element (AoSubmatrix)
// with a row count and a reference to the measurement named "Measurement".
class VirtualSubmatrixTest : public VirtualInstancesTest {
protected:
    void SetUp() override
    {
        VirtualInstancesTest::SetUp();
        measurements_ = element("Measurements", 3);
        submatrices_ = element("Submatrices", 38);
        attribute(submatrices_, "Rows", "number_of_rows", DT_LONG);
        smMeasurement_ = refer(submatrices_, "Measurement", DT_LONG, measurements_);
        AE_SetVirtual(submatrices_, TRUE);
        measurement_ = pool(measurements_, 77, "mea");
    }
    // The submatrix and its own instance let go of each other.
    static void part(SubMat *submatrix, InstElem *instance)
    {
        SM_SetVirtualInstElem(submatrix, nullptr);
        IE_SetSourceObj(instance, nullptr);
        releaseRef(instance);
    }
    static int64_t number(InstElem *instance, int32_t position)
    {
        InstAttr *attribute = IE_GetInstAttrByPos(instance, position);
        const auto *value = static_cast<const int32_t *>(IA_GetValue(attribute));
        const int64_t result = value ? *value : -1;
        releaseRef(attribute);
        return result;
    }

    ApplElem *measurements_ = nullptr, *submatrices_ = nullptr;
    InstElem *measurement_ = nullptr;
    int32_t smMeasurement_ = 0;
};

// A submatrix without instance in the virtual element gets a new one holding
// its name, row count and measurement id, under a virtual id that becomes its
// unique id; it is its own instance from then on, and the instance stands
// for the submatrix.
TEST_F(VirtualSubmatrixTest, ANewInstanceIsMadeOnce)
{
    SubMat *submatrix = SM_Create(1, 0, "sm");
    submatrix->maxNumberOfPoints = 12;
    ASSERT_TRUE(SM_SetInstElem(submatrix, measurement_));

    InstElem *instance = SM_CreateVirtualInstElem(submatrix, submatrices_);
    ASSERT_NE(instance, nullptr);
    EXPECT_STREQ(IE_GetName(instance), "sm");
    EXPECT_EQ(number(instance, 2), 12);
    EXPECT_EQ(number(instance, smMeasurement_), 77);
    const T_LONGLONG expected = AE_GetVirtualIeId(submatrices_, T_LONGLONG{77, 0}, "sm");
    EXPECT_NE(whole(expected), 0);
    EXPECT_EQ(whole(IE_GetId(instance)), whole(expected));
    EXPECT_EQ(whole(SM_GetUniqueId(submatrix)), whole(expected));
    void *source = IE_GetSourceObj(instance);
    EXPECT_EQ(source, submatrix);
    releaseRef(source);

    InstElem *again = SM_CreateVirtualInstElem(submatrix, submatrices_);
    EXPECT_EQ(again, instance);
    releaseRef(again);
    part(submatrix, instance);
    SM_SetInstElem(submatrix, nullptr);
    releaseRef(submatrix);
}

// In the pool of the virtual element the instance of the same name that
// refers to the measurement is taken; one of another measurement is not. A
// found instance without id gets the virtual id, as the submatrix does.
TEST_F(VirtualSubmatrixTest, APooledInstanceIsFoundByNameAndMeasurement)
{
    InstElem *other = pool(submatrices_, 0, "sm");
    set(other, smMeasurement_, 78);
    InstElem *pooled = pool(submatrices_, 0, "sm");
    set(pooled, smMeasurement_, 77);
    SubMat *submatrix = SM_Create(1, 0, "sm");
    ASSERT_TRUE(SM_SetInstElem(submatrix, measurement_));

    InstElem *instance = SM_CreateVirtualInstElem(submatrix, submatrices_);
    EXPECT_EQ(instance, pooled);
    EXPECT_NE(whole(IE_GetId(pooled)), 0);
    EXPECT_EQ(whole(IE_GetId(pooled)), whole(SM_GetUniqueId(submatrix)));
    EXPECT_EQ(whole(IE_GetId(other)), 0);

    // Once the unique id is known, the instance is found by it.
    part(submatrix, instance);
    InstElem *byId = SM_CreateVirtualInstElem(submatrix, submatrices_);
    EXPECT_EQ(byId, pooled);
    part(submatrix, byId);
    SM_SetInstElem(submatrix, nullptr);
    releaseRef(submatrix);
}

// A submatrix without measurement instance takes its own instance's father.
TEST_F(VirtualSubmatrixTest, TheOwnInstancesFatherIsTheMeasurement)
{
    SubMat *submatrix = SM_Create(1, 0, "sm");
    ApplAttr *toMeasurement = AE_GetApplAttrByPos(submatrices_, smMeasurement_);
    ApplRef *reference = AA_GetReference(toMeasurement);
    ASSERT_TRUE(AR_SetRelationship(reference, 0));  // the father
    releaseRef(reference);
    releaseRef(toMeasurement);
    InstElem *own = pool(submatrices_, 5, "sm");
    set(own, smMeasurement_, 77);
    ASSERT_TRUE(SM_SetVirtualInstElem(submatrix, own));
    InstElem *found = SM_GetInstElem(submatrix);
    EXPECT_EQ(found, measurement_);
    releaseRef(found);
    EXPECT_EQ(whole(SM_GetInstElemId(submatrix)), 77);
    SM_SetVirtualInstElem(submatrix, nullptr);
    SM_SetInstElem(submatrix, nullptr);
    releaseRef(submatrix);
}

}  // namespace

namespace {

// While its measurement is being updated, a submatrix of a stored element
// fetches its own instance again and takes the number of points from its
// row count; otherwise it keeps its own number.
TEST_F(VirtualSubmatrixTest, AnUpdatingMeasurementRefreshesTheNumberOfPoints)
{
    ApplElem *stored = element("Stored", 38);
    attribute(stored, "Rows", "number_of_rows", DT_LONG);
    InstElem *own = pool(stored, 9, "sm");
    set(own, 2, 40);
    SubMat *submatrix = SM_Create(1, 0, "sm");
    ASSERT_TRUE(SM_SetUniqueId(submatrix, 9, 0));
    submatrix->numberOfPoints = 12;
    LocalColumn *column = LC_Create("Temp", DT_LONG, 0, nullptr);
    ASSERT_TRUE(SM_AddLocalColumn(submatrix, column, TRUE));
    ASSERT_TRUE(SM_SetInstElem(submatrix, measurement_));
    ASSERT_TRUE(SM_SetVirtualInstElem(submatrix, own));

    EXPECT_EQ(SM_GetNumberOfPoints(submatrix), 12);
    measurement_->flags |= ivrel::kIeUpdating;
    EXPECT_EQ(SM_GetNumberOfPoints(submatrix), 40);
    EXPECT_EQ(submatrix->ownInstance, own);
    measurement_->flags &= ~ivrel::kIeUpdating;

    SM_SetVirtualInstElem(submatrix, nullptr);
    IE_SetSourceObj(own, nullptr);
    SM_SetInstElem(submatrix, nullptr);
    releaseRef(column);
    releaseRef(submatrix);
}

}  // namespace

namespace {

// The unique id of a submatrix of a measurement without own instance is the
// id of the instance made for it in the environment's AoSubmatrix element:
// the virtual id of the measurement id and the submatrix name.
TEST_F(VirtualSubmatrixTest, TheUniqueIdComesFromANewOwnInstance)
{
    Environment *environment = ENV_Create("E", nullptr);
    ASSERT_TRUE(ENV_AddApplElem(environment, measurements_));
    ASSERT_TRUE(ENV_AddApplElem(environment, submatrices_));
    SubMat *submatrix = SM_Create(1, 0, "sm");
    ASSERT_TRUE(SM_SetInstElem(submatrix, measurement_));

    const int64_t unique = whole(SM_GetUniqueId(submatrix));
    EXPECT_NE(unique, 0) << last_report();
    EXPECT_EQ(unique, whole(AE_GetVirtualIeId(submatrices_, T_LONGLONG{77, 0}, "sm")));

    SM_SetVirtualInstElem(submatrix, nullptr);
    SM_SetInstElem(submatrix, nullptr);
    releaseRef(submatrix);
    releaseRef(environment);
}

}  // namespace

namespace {

// A virtual element of local columns whose attributes stand for the
// column's parts, and a reference to the submatrices.
class VirtualColumnTest : public VirtualSubmatrixTest {
protected:
    void SetUp() override
    {
        VirtualSubmatrixTest::SetUp();
        parts_ = element("ColumnParts", 39);
        attribute(parts_, "Values", "values", DS_DOUBLE);
        attribute(parts_, "Flags", "flags", DS_SHORT);
        attribute(parts_, "GlobalFlag", "global_flag", DT_SHORT);
        attribute(parts_, "Parameters", "generation_parameters", DS_DOUBLE);
        attribute(parts_, "Representation", "sequence_representation", DT_LONG);
        attribute(parts_, "Independent", "independent", DT_SHORT);
        columnSm_ = refer(parts_, "Submatrix", DT_LONG, submatrices_);
        AE_SetVirtual(parts_, TRUE);
        // Shown anew on every load.
        parts_->flags &= ~(ivrel::kAeLoaded | ivrel::kAeAllLoaded);
    }
    InstAttr *part(InstElem *instance, int32_t position)
    {
        InstAttr *attribute = IE_GetInstAttrByPos(instance, position);
        releaseRef(attribute);  // the instance holds it
        return attribute;
    }
    static LocalColumn *bound_to(InstAttr *attribute)
    {
        LocalColumn *column = IA_GetLocalColumn(attribute);
        releaseRef(column);
        return column;
    }
    // The column and its own instance let go of each other.
    static void part_from(LocalColumn *column, InstElem *instance)
    {
        LC_SetVirtualInstElem(column, nullptr);
        IE_SetSourceObj(instance, nullptr);
        releaseRef(instance);
    }

    static constexpr int32_t kValues = 2, kFlags = 3, kGlobal = 4, kParameters = 5, kRepresentation = 6,
                             kIndependent = 7;
    ApplElem *parts_ = nullptr;
    int32_t columnSm_ = 0;
};

// A column of a known id without instance gets a new one: its name, its
// representation and independent word as values, its values, flags and
// global flag bound (a stream of valid flags made for its raw values), the
// parameters bound only where the representation keeps its own; the same
// instance again on the next call.
TEST_F(VirtualColumnTest, ANewInstanceStandsForTheColumn)
{
    struct Case {
        const char *what;
        int32_t representation;
        bool parametersBound;
    };
    for (const Case &c : {Case{"explicit", 0, false}, Case{"implicit_linear", 2, true}, Case{"raw_linear", 4, true}}) {
        SCOPED_TRACE(c.what);
        const double values[] = {1, 2, 3};
        LocalColumn *column = LC_Create("Temp", DT_DOUBLE, 3, values);
        ASSERT_TRUE(LC_SetSequenceRepresentation(column, c.representation));
        LC_SetIndependent(column, 1);
        column->id = T_LONGLONG{5, 0};
        column->state |= ivrel::lc::kLinked;

        InstElem *instance = LC_CreateVirtualInstElem(column, parts_);
        ASSERT_NE(instance, nullptr);
        EXPECT_STREQ(IE_GetName(instance), "Temp");
        EXPECT_EQ(whole(IE_GetId(instance)), 5);
        void *source = IE_GetSourceObj(instance);
        EXPECT_EQ(source, column);
        releaseRef(source);
        EXPECT_EQ(bound_to(part(instance, kValues)), column);
        EXPECT_EQ(IA_GetDataType(part(instance, kValues)), DS_DOUBLE);
        EXPECT_EQ(IA_GetLength(part(instance, kValues)), 3);
        EXPECT_EQ(bound_to(part(instance, kFlags)), column);
        ASSERT_NE(column->flags, nullptr) << "every value valid";
        EXPECT_EQ(column->flags->count, 3);
        EXPECT_EQ(column->flags->stream[2], 15);
        EXPECT_EQ(bound_to(part(instance, kGlobal)), column);
        EXPECT_EQ(bound_to(part(instance, kParameters)) == column, c.parametersBound);
        EXPECT_EQ(*static_cast<const int32_t *>(IA_GetValue(part(instance, kRepresentation))), c.representation);
        EXPECT_EQ(*static_cast<const int16_t *>(IA_GetValue(part(instance, kIndependent))), 1);

        InstElem *again = LC_CreateVirtualInstElem(column, parts_);
        EXPECT_EQ(again, instance);
        releaseRef(again);
        part_from(column, instance);
        releaseRef(column);
    }
}

// A pooled instance of the column's name that refers to the column's
// submatrix is taken; without an id it gets a new virtual id, and so does
// the column.
TEST_F(VirtualColumnTest, APooledInstanceUnderTheSubmatrixIsTaken)
{
    SubMat *submatrix = SM_Create(1, 0, "sm");
    ASSERT_TRUE(SM_SetUniqueId(submatrix, 61, 0));
    LocalColumn *column = LC_Create("Temp", DT_DOUBLE, 0, nullptr);
    ASSERT_TRUE(LC_SetSubMat(column, submatrix));
    InstElem *other = pool(parts_, 0, "Temp");  // under another submatrix
    set(other, columnSm_, 62);
    InstElem *pooled = pool(parts_, 0, "Temp");
    set(pooled, columnSm_, 61);
    pooled->id = T_LONGLONG{0, 0};

    InstElem *instance = LC_CreateVirtualInstElem(column, parts_);
    EXPECT_EQ(instance, pooled);
    const T_LONGLONG expected = AE_GetVirtualIeId(parts_, T_LONGLONG{61, 0}, "Temp");
    EXPECT_NE(whole(expected), 0);
    EXPECT_EQ(whole(column->id), whole(expected));
    EXPECT_EQ(whole(IE_GetId(pooled)), whole(expected));
    if (instance)
        part_from(column, instance);
    LC_SetSubMat(column, nullptr);
    releaseRef(column);
    releaseRef(submatrix);
}

// An instance of the column's name whose submatrix is known only as a
// target of the submatrix's name lends the column its id but is not taken:
// the walk goes on by name and submatrix, and the instance that refers to
// the submatrix is taken with its own id.
TEST_F(VirtualColumnTest, AnIdLentOnTheWayKeepsTheWalkByNameAndSubmatrix)
{
    SubMat *submatrix = SM_Create(1, 0, "sm");
    ASSERT_TRUE(SM_SetUniqueId(submatrix, 61, 0));
    LocalColumn *column = LC_Create("Temp", DT_DOUBLE, 0, nullptr);
    ASSERT_TRUE(LC_SetSubMat(column, submatrix));
    InstElem *namedSubmatrix = pool(submatrices_, 0, "sm");
    InstElem *lender = pool(parts_, 44, "Temp");
    InstAttr *lenderSm = IE_GetInstAttrByPos(lender, columnSm_);
    ASSERT_TRUE(IA_SetTarget(lenderSm, namedSubmatrix));
    const auto *held = static_cast<const int32_t *>(IA_GetValue(lenderSm));
    ASSERT_TRUE(IA_GetFlag(lenderSm) == 0 || (held && *held == 0)) << "known only as a target";
    InstElem *pooled = pool(parts_, 90, "Temp");
    set(pooled, columnSm_, 61);

    InstElem *instance = LC_CreateVirtualInstElem(column, parts_);
    EXPECT_EQ(instance, pooled);
    EXPECT_EQ(whole(column->id), 90);
    if (instance)
        part_from(column, instance);
    IA_SetTarget(lenderSm, nullptr);
    releaseRef(lenderSm);
    LC_SetSubMat(column, nullptr);
    releaseRef(column);
    releaseRef(submatrix);
}

// What a client wrote into the column's instance goes into the column, and
// the attributes are bound afterwards; an instance of another base element
// is refused.
TEST_F(VirtualColumnTest, ValuesWrittenIntoTheInstanceGoIntoTheColumn)
{
    LocalColumn *column = LC_Create("Temp", DT_DOUBLE, 0, nullptr);
    InstElem *submatrixInstance = pool(submatrices_, 3, "sm");
    ERR_Reset();
    EXPECT_FALSE(LC_UpdateValuesFromInstElem(column, submatrixInstance));
    EXPECT_EQ(last_report(), (Reported{AO_INVALID_BASETYPE, "expected 39 got 38"}));

    InstElem *instance = IE_Create(parts_);
    for (int32_t i = 0; i < AE_GetApplAttrCount(parts_); ++i) {
        ApplAttr *a = AE_GetApplAttrByPos(parts_, i);
        InstAttr *attribute = IA_Create(nullptr, a);
        releaseRef(a);
        IE_AddAttribute(instance, attribute, TRUE);
        releaseRef(attribute);
    }
    const double values[] = {4, 5};
    IA_SetLength(part(instance, kValues), 2);
    ASSERT_TRUE(IA_SetValue(part(instance, kValues), values));
    const int16_t flags[] = {15, 0};
    IA_SetLength(part(instance, kFlags), 2);
    ASSERT_TRUE(IA_SetValue(part(instance, kFlags), flags));
    const int16_t independent = 1;
    ASSERT_TRUE(IA_SetValue(part(instance, kIndependent), &independent));
    const int32_t representation = 0;
    ASSERT_TRUE(IA_SetValue(part(instance, kRepresentation), &representation));
    // The global flag stays undefined.

    ERR_Reset();
    ASSERT_TRUE(LC_UpdateValuesFromInstElem(column, instance)) << last_report();
    EXPECT_EQ(LC_GetRawCount(column), 2);
    EXPECT_EQ(static_cast<const double *>(LC_GetValuePtr(column))[1], 5);
    EXPECT_EQ(column->globalFlag, 0xFFFF) << "undefined";
    ASSERT_NE(column->flags, nullptr);
    EXPECT_EQ(column->flags->stream[1], 0);
    EXPECT_EQ(LC_GetIndependent(column), 1);
    for (int32_t position : {kValues, kFlags, kGlobal, kParameters})
        EXPECT_EQ(bound_to(part(instance, position)), column) << position;
    // Bound: reading the instance reads the column.
    EXPECT_EQ(static_cast<const double *>(IA_GetValue(part(instance, kValues)))[0], 4);

    releaseRef(instance);
    releaseRef(column);
}

// Undefined parts empty the column: undefined flags drop its flag stream
// and stay unbound, undefined values leave it without values; defined
// parameters become its parameters; a reference naming another measurement
// quantity makes that one the column's.
TEST_F(VirtualColumnTest, UndefinedPartsEmptyTheColumnAndAQuantityIsTaken)
{
    const int32_t columnMq = refer(parts_, "MeaQuantity", DT_LONG, measured_);
    InstElem *quantity = measurement_quantity(21, "Temp", 3, 8);
    const double values[] = {1, 2};
    LocalColumn *column = LC_Create("Temp", DT_DOUBLE, 2, values);
    column->state |= ivrel::lc::kLinked;
    ShortStream *stream = ShortStreamCreate(2);
    ASSERT_NE(stream, nullptr);
    ASSERT_TRUE(LC_SetFlags(column, stream));
    ShortStreamDelete(stream);
    ASSERT_NE(column->flags, nullptr);

    InstElem *instance = IE_Create(parts_);
    for (int32_t i = 0; i < AE_GetApplAttrCount(parts_); ++i) {
        ApplAttr *a = AE_GetApplAttrByPos(parts_, i);
        InstAttr *attribute = IA_Create(nullptr, a);
        releaseRef(a);
        IE_AddAttribute(instance, attribute, TRUE);
        releaseRef(attribute);
    }
    ASSERT_TRUE(IE_IsNew(instance)) << "nothing to load first";
    const double parameters[] = {0.5, 2};
    IA_SetLength(part(instance, kParameters), 2);
    ASSERT_TRUE(IA_SetValue(part(instance, kParameters), parameters));
    set(instance, columnMq, 21);
    // Values and flags stay undefined.

    ERR_Reset();
    ASSERT_TRUE(LC_UpdateValuesFromInstElem(column, instance)) << last_report();
    EXPECT_EQ(LC_GetRawCount(column), 0);
    EXPECT_EQ(column->flags, nullptr) << "the flag stream is dropped";
    EXPECT_EQ(bound_to(part(instance, kFlags)), nullptr) << "undefined flags stay unbound";
    EXPECT_EQ(bound_to(part(instance, kValues)), column);
    ASSERT_EQ(LC_GetParaCount(column), 2);
    EXPECT_EQ(static_cast<const double *>(LC_GetParaValue(column))[1], 2);
    EXPECT_EQ(bound_to(part(instance, kParameters)), column);
    EXPECT_EQ(column->measurementQuantity, quantity);
    EXPECT_EQ(whole(LC_GetMeasurementQtyId(column)), 21);

    LC_SetMeasurementQty(column, nullptr);
    releaseRef(instance);
    releaseRef(column);
}

}  // namespace

namespace {

// The virtual elements show the measurement data as instances: the
// submatrix element one instance per submatrix of each measurement, the
// column element one per column of the submatrix selected by reference.
// Nothing to show is a failed load.
TEST_F(VirtualColumnTest, VirtualElementsPoolTheMeasurementData)
{
    Environment *environment = ENV_Create("E", nullptr);
    for (ApplElem *e : {measurements_, submatrices_, parts_})
        ASSERT_TRUE(ENV_AddApplElem(environment, e));
    ERR_Reset();
    EXPECT_FALSE(AE_LoadInstances(submatrices_, FALSE)) << "the measurement has no submatrix";

    SubMat *submatrix = SM_Create(1, 0, "sm");
    ASSERT_TRUE(SM_SetInstElem(submatrix, measurement_));
    ASSERT_TRUE(IE_AddSubMat(measurement_, submatrix, TRUE));
    measurement_->flags |= ivrel::kIeSubMatsLoaded;
    std::vector<LocalColumn *> columns;
    for (const char *name : {"Time", "Temp"}) {
        const double values[] = {1, 2};
        columns.push_back(LC_Create(name, DT_DOUBLE, 2, values));
        columns.back()->state |= ivrel::lc::kLinked;
        ASSERT_TRUE(SM_AddLocalColumn(submatrix, columns.back(), TRUE));
    }

    ASSERT_TRUE(AE_LoadInstances(submatrices_, FALSE)) << last_report();
    EXPECT_EQ(COL_GetCount(submatrices_->pool), 1);
    ASSERT_TRUE(AE_LoadInstances(submatrices_, FALSE)) << "walked again";
    EXPECT_EQ(COL_GetCount(submatrices_->pool), 1) << "no repeats";
    auto *own = static_cast<InstElem *>(submatrix->ownInstance);
    ASSERT_NE(own, nullptr);

    ASSERT_TRUE(AE_SelectInstElemByRef(parts_, own));
    ASSERT_TRUE(AE_LoadInstances(parts_, FALSE)) << last_report();
    ASSERT_EQ(COL_GetCount(parts_->pool), 2);
    std::vector<std::string> names;
    for (LocalColumn *column : columns) {
        auto *instance = static_cast<InstElem *>(column->ownInstance);
        ASSERT_NE(instance, nullptr);
        names.emplace_back(IE_GetName(instance));
        EXPECT_EQ(bound_to(part(instance, kValues)), column);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Time", "Temp"}));
    EXPECT_FALSE(parts_->flags & (ivrel::kAeLoaded | ivrel::kAeAllLoaded)) << "walked on every load";

    AE_SelectInstElemByRef(parts_, nullptr);
    for (LocalColumn *column : columns) {
        auto *instance = static_cast<InstElem *>(column->ownInstance);
        LC_SetVirtualInstElem(column, nullptr);
        IE_SetSourceObj(instance, nullptr);
        releaseRef(column);
    }
    SM_SetVirtualInstElem(submatrix, nullptr);
    IE_SetSourceObj(own, nullptr);
    IE_RemoveSubMat(measurement_, submatrix);
    SM_SetInstElem(submatrix, nullptr);
    releaseRef(submatrix);
    releaseRef(environment);
}

}  // namespace

}  // namespace virtual_instances_test
