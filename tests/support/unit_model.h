// A model with units for the tests: an environment with a
// physical-dimension element (base element 15) and a unit element (base
// element 13) whose units are pooled by hand.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "model/application/appl_elem.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_appl_ref.h"
#include "ivrel_base_model.h"
#include "ivrel_env.h"
#include "ivrel_env_lookup.h"
#include "ivrel_inst_attr.h"
#include "ivrel_inst_elem.h"
#include "ivrel_instance_pool.h"
#include "ivrel_object.h"
#include "ivrel_service.h"
#include "support/test_support.h"

namespace ivtest {

// How the unit element of a model is laid out.
struct UnitLayout {
    // The value add() writes is a float for DT_FLOAT and the bytes of a double for any other type,
    // so only DT_FLOAT and DT_DOUBLE fit here.
    DataType factorType = DT_DOUBLE;
    // Without the offset attribute, Dimension moves up from position 4 to position 3, which is why
    // positions are kept in fields and not written as constants.
    bool withOffset = true;
    // For DT_LONG add() writes 32 bits, for any other type 64 bits.
    DataType dimensionType = DT_LONGLONG;
};

// An environment with a physical-dimension element (base 15) and a unit
// element (base 13) whose attributes are Id, Name, Factor, Offset (unless
// left out) and Dimension, a reference to the physical dimensions.  The
// units are pooled by hand: the element counts as loaded whole, so no
// lookup asks a driver.
class UnitModel {
public:
    // The dimension element is made and added first because the reference of the unit element
    // points to it. Failures are only recorded with EXPECT, as ASSERT cannot be used in a
    // constructor.
    explicit UnitModel(UnitLayout layout = {}) : layout_(layout)
    {
        service = SRV_Create("svc", nullptr);
        environment = ENV_Create("env", service);
        BaseElem *unitBase = base_element("AoUnit", 13);
        BaseElem *dimensionBase = base_element("AoPhysicalDimension", 15);

        dimensions = AE_Create("PhysDim", dimensionBase);
        attribute(dimensions, "Id", "id", DT_LONGLONG);
        attribute(dimensions, "Name", "name", DT_STRING);
        EXPECT_TRUE(ENV_AddApplElem(environment, dimensions));

        units = AE_Create("Unit", unitBase);
        attribute(units, "Id", "id", DT_LONGLONG);
        attribute(units, "Name", "name", DT_STRING);
        factorAt_ = attribute(units, "Factor", "factor", layout.factorType);
        offsetAt_ = layout.withOffset ? attribute(units, "Offset", "offset", DT_DOUBLE) : -1;
        // No base name is given, so this attribute has no base attribute and is reached by its
        // position alone.
        dimensionAt_ = attribute(units, "Dimension", nullptr, layout.dimensionType);
        ApplAttr *toDimension = AE_GetApplAttrByPos(units, dimensionAt_);
        ApplRef *reference = AR_Create("dimension", "PhysDim");
        AR_SetTargetApplElem(reference, dimensions);
        EXPECT_TRUE(AA_SetReference(toDimension, reference));
        // The creator's reference is kept until the destructor, while the one to the attribute is
        // given back at once.
        references_.push_back(reference);
        releaseRef(toDimension);
        EXPECT_TRUE(ENV_AddApplElem(environment, units));
        units->flags |= ivrel::kAeLoaded | ivrel::kAeAllLoaded;
    }
    ~UnitModel()
    {
        // Gives back what the constructor and its helpers collected. The base elements and
        // attributes go last, since the application elements and attributes were built from them.
        for (void *reference : references_)
            releaseRef(reference);
        releaseRef(units);
        releaseRef(dimensions);
        releaseRef(environment);
        releaseRef(service);
        for (void *base : bases_)
            releaseRef(base);
    }
    // A copy would hold the same pointers and its destructor would release each of them a second
    // time.
    UnitModel(const UnitModel &) = delete;
    UnitModel &operator=(const UnitModel &) = delete;

    // A pooled unit; a factor or offset given as NAN stays without value.
    T_LONGLONG add(int64_t id, const char *name, double factor, double offset, int64_t dimension)
    {
        InstElem *unit = IE_Create(units);
        // One instance attribute is made for each application attribute, in the same order, so the
        // positions noted by the constructor also hold for the unit.
        const int32_t count = AE_GetApplAttrCount(units);
        for (int32_t i = 0; i < count; ++i) {
            ApplAttr *a = AE_GetApplAttrByPos(units, i);
            InstAttr *attribute = IA_Create(nullptr, a);
            releaseRef(a);
            EXPECT_TRUE(IE_AddAttribute(unit, attribute, TRUE));
            releaseRef(attribute);
        }
        set(unit, 0, &id);
        EXPECT_TRUE(IE_SetName(unit, name));
        if (!std::isnan(factor)) {
            // The value is passed as an untyped pointer, so the bytes behind it must have the
            // attribute's type: a double read as a float would give a wrong factor.
            const auto single = static_cast<float>(factor);
            set(unit, factorAt_, layout_.factorType == DT_FLOAT ? static_cast<const void *>(&single) : &factor);
        }
        // In a layout without offset the argument is dropped silently.
        if (offsetAt_ >= 0 && !std::isnan(offset))
            set(unit, offsetAt_, &offset);
        // With DT_LONG a dimension id outside the 32-bit range does not keep its value.
        const auto narrow = static_cast<int32_t>(dimension);
        set(unit, dimensionAt_, layout_.dimensionType == DT_LONG ? static_cast<const void *>(&narrow) : &dimension);
        EXPECT_TRUE(AE_AddInstElem(units, unit, TRUE)) << last_report();
        releaseRef(unit);
        return id_of(id);
    }

    // Splits an id into its low and high 32 bits. The id 4294967298, which is 2^32 + 2, becomes
    // {2, 1}, and -1 becomes two words with all bits set.
    static T_LONGLONG id_of(int64_t id)
    {
        const auto bits = static_cast<uint64_t>(id);
        return T_LONGLONG{static_cast<uint32_t>(bits), static_cast<uint32_t>(bits >> 32)};
    }

    Service *service;
    Environment *environment;
    ApplElem *dimensions;
    ApplElem *units;

private:
    BaseElem *base_element(const char *name, int32_t id)
    {
        BaseElem *base = BE_Create(name);
        BE_SetId(base, id);
        bases_.push_back(base);
        return base;
    }
    // Adds an attribute and returns its position as the count less one, which relies on new
    // attributes going to the end. The base attribute's reference goes to bases_ for the
    // destructor.
    int32_t attribute(ApplElem *element, const char *name, const char *baseName, DataType type)
    {
        BaseAttr *base = nullptr;
        if (baseName) {
            base = BA_Create(baseName);
            bases_.push_back(base);
        }
        ApplAttr *a = AA_Create(name, base);
        EXPECT_TRUE(AA_SetDataType(a, type));
        EXPECT_TRUE(AE_AddAttribute(element, a, TRUE));
        releaseRef(a);
        return AE_GetApplAttrCount(element) - 1;
    }
    static void set(InstElem *unit, int32_t position, const void *value)
    {
        InstAttr *attribute = IE_GetInstAttrByPos(unit, position);
        // A fatal assertion leaves only this function: add() carries on with the next value, and
        // the test is marked as failed.
        ASSERT_NE(attribute, nullptr);
        EXPECT_TRUE(IA_SetValue(attribute, value)) << last_report();
        releaseRef(attribute);
    }

    UnitLayout layout_;
    int32_t factorAt_ = -1;
    int32_t offsetAt_ = -1;
    int32_t dimensionAt_ = -1;
    std::vector<void *> bases_;
    std::vector<void *> references_;
};

}  // namespace ivtest
