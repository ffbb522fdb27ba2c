// A small model for the instance tests: an element "Test" with the
// attributes Id (base "id", DT_LONGLONG), Name (base "name", DT_STRING) and
// Value (DT_DOUBLE, no base attribute), and instances of it with their
// attributes filled in the element's order.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_base_model.h"
#include "ivrel_datatypes.h"
#include "ivrel_inst_attr.h"
#include "ivrel_inst_elem.h"
#include "ivrel_object.h"
#include "support/test_support.h"

namespace ivtest {

class InstanceModel : public KernelTest {
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        element_ = element("Test");
    }
    void TearDown() override
    {
        for (auto it = made_.rbegin(); it != made_.rend(); ++it)
            releaseRef(*it);
        for (auto it = elements_.rbegin(); it != elements_.rend(); ++it)
            releaseRef(*it);
        for (auto it = base_.rbegin(); it != base_.rend(); ++it)
            releaseRef(*it);
    }

    // A new element with the attributes Id, Name and Value; the id type
    // is given.
    ApplElem *element(const char *name, DataType idType = DT_LONGLONG)
    {
        ApplElem *e = AE_Create(name, nullptr);
        elements_.push_back(e);
        attribute(e, "Id", "id", idType);
        attribute(e, "Name", "name", DT_STRING);
        attribute(e, "Value", nullptr, DT_DOUBLE);
        return e;
    }
    ApplAttr *attribute(ApplElem *e, const char *name, const char *baseName, DataType type)
    {
        BaseAttr *base = nullptr;
        if (baseName) {
            base = BA_Create(baseName);
            base_.push_back(base);
        }
        ApplAttr *a = AA_Create(name, base);
        made_.push_back(a);
        EXPECT_TRUE(AA_SetDataType(a, type));
        EXPECT_TRUE(AE_AddAttribute(e, a, TRUE)) << name;
        return a;
    }

    // A new instance (the caller's reference) of the element with one
    // attribute per application attribute; the id and name are set unless
    // 0 and NULL.
    InstElem *make(int64_t id, const char *name, ApplElem *e = nullptr)
    {
        if (!e)
            e = element_;
        InstElem *instance = IE_Create(e);
        EXPECT_NE(instance, nullptr);
        const int32_t count = AE_GetApplAttrCount(e);
        for (int32_t i = 0; i < count; ++i) {
            ApplAttr *a = AE_GetApplAttrByPos(e, i);
            InstAttr *attribute = IA_Create(nullptr, a);
            releaseRef(a);
            EXPECT_TRUE(IE_AddAttribute(instance, attribute, TRUE));
            releaseRef(attribute);
        }
        if (id != 0) {
            set_value(instance, 0, id);
        }
        if (name) {
            EXPECT_TRUE(IE_SetName(instance, name));
        }
        return instance;
    }

    // Sets the attribute at the position to a value of its type given as a
    // 64-bit number (DT_LONG takes its low word) or a text.
    static void set_value(InstElem *instance, int32_t position, int64_t value)
    {
        InstAttr *attribute = IE_GetInstAttrByPos(instance, position);
        ASSERT_NE(attribute, nullptr);
        if (IA_GetDataType(attribute) == DT_LONG) {
            const int32_t low = static_cast<int32_t>(value);
            EXPECT_TRUE(IA_SetValue(attribute, &low));
        } else if (IA_GetDataType(attribute) == DT_DOUBLE) {
            const double d = static_cast<double>(value);
            EXPECT_TRUE(IA_SetValue(attribute, &d));
        } else {
            EXPECT_TRUE(IA_SetValue(attribute, &value));
        }
        releaseRef(attribute);
    }

    static int64_t id_of(InstElem *instance)
    {
        const T_LONGLONG id = IE_GetId(instance);
        return LongLongToAO_Id(id.low, id.high);
    }

    static T_LONGLONG make_id(int64_t id)
    {
        const auto bits = static_cast<uint64_t>(id);
        return T_LONGLONG{static_cast<uint32_t>(bits), static_cast<uint32_t>(bits >> 32)};
    }

    ApplElem *element_ = nullptr;

private:
    std::vector<void *> made_;
    std::vector<ApplElem *> elements_;
    std::vector<void *> base_;
};

}  // namespace ivtest
