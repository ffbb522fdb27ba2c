// Instance attribute values in units, against the unit instances of an
// environment: values written in one unit are kept in the attribute's,
// read back in any unit of the same dimension, integers kept whole;
// another dimension is refused.  The checked setter judges rights,
// dates and uniqueness (on the converted value) before it stores anything.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "model/application/appl_elem.h"
#include "instances/inst_attr.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_base_model.h"
#include "ivrel_env.h"
#include "ivrel_env_lookup.h"
#include "ivrel_error.h"
#include "ivrel_generic.h"
#include "ivrel_inst_attr.h"
#include "ivrel_inst_elem.h"
#include "ivrel_instance_pool.h"
#include "ivrel_selection_state.h"
#include "ivrel_user_group.h"
#include "ivrel_value_compare.h"
#include "support/test_support.h"
#include "support/unit_model.h"

namespace inst_attr_units_test {

namespace {

using namespace ivtest;

// An element "Part" beside the units m, mm, K, degC (offset 273.15) and s:
// Length (DT_DOUBLE in m, unique), Count (DT_LONG in m), Counts (DS_LONG in
// m), Temperature (DT_DOUBLE in K), Free (DT_DOUBLE without unit), Day
// (DT_DATE), Secret (base "password"), and the integers Short (DT_SHORT in
// m), ShortMm (DT_SHORT in mm), Byte (DT_BYTE in m), Huge (DT_LONGLONG in
// mm), Shorts (DS_SHORT in mm).
class InstAttrUnits : public KernelTest {
protected:
    enum Position {
        kId,
        kName,
        kLength,
        kCount,
        kCounts,
        kTemperature,
        kFree,
        kDay,
        kSecret,
        kShort,
        kShortMm,
        kByte,
        kHuge,
        kShorts
    };

    void SetUp() override
    {
        KernelTest::SetUp();
        model_ = std::make_unique<UnitModel>();
        m_ = model_->add(1, "m", 1.0, 0.0, 100);
        mm_ = model_->add(2, "mm", 0.001, 0.0, 100);
        kelvin_ = model_->add(3, "K", 1.0, 0.0, 200);
        celsius_ = model_->add(4, "degC", 1.0, 273.15, 200);
        second_ = model_->add(5, "s", 1.0, 0.0, 300);
        part_ = AE_Create("Part", nullptr);
        attribute("Id", "id", DT_LONGLONG, {});
        attribute("Name", "name", DT_STRING, {});
        AA_SetUnique(attribute("Length", nullptr, DT_DOUBLE, m_), TRUE);
        attribute("Count", nullptr, DT_LONG, m_);
        attribute("Counts", nullptr, DS_LONG, m_);
        attribute("Temperature", nullptr, DT_DOUBLE, kelvin_);
        attribute("Free", nullptr, DT_DOUBLE, {});
        attribute("Day", nullptr, DT_DATE, {});
        attribute("Secret", "password", DT_STRING, {});
        attribute("Short", nullptr, DT_SHORT, m_);
        attribute("ShortMm", nullptr, DT_SHORT, mm_);
        attribute("Byte", nullptr, DT_BYTE, m_);
        attribute("Huge", nullptr, DT_LONGLONG, mm_);
        attribute("Shorts", nullptr, DS_SHORT, mm_);
        ASSERT_TRUE(ENV_AddApplElem(model_->environment, part_));
        part_->flags |= ivrel::kAeLoaded | ivrel::kAeAllLoaded;
        releaseRef(ENV_GetAoUnitApplElem(model_->environment));
        ERR_Reset();
    }
    void TearDown() override
    {
        for (InstElem *instance : instances_)
            releaseRef(instance);
        releaseRef(part_);
        for (void *base : bases_)
            releaseRef(base);
        model_.reset();
    }

    ApplAttr *attribute(const char *name, const char *baseName, DataType type, T_LONGLONG unit)
    {
        BaseAttr *base = nullptr;
        if (baseName) {
            base = BA_Create(baseName);
            bases_.push_back(base);
        }
        ApplAttr *a = AA_Create(name, base);
        EXPECT_TRUE(AA_SetDataType(a, type));
        if (unit.low != 0) {
            EXPECT_TRUE(AA_SetUnitId(a, unit.low, unit.high));
        }
        EXPECT_TRUE(AE_AddAttribute(part_, a, TRUE));
        releaseRef(a);
        return a;
    }

    // A pooled part of that id (stored: not new).
    InstElem *part(int64_t id)
    {
        InstElem *instance = IE_Create(part_);
        for (int32_t i = 0; i < AE_GetApplAttrCount(part_); ++i) {
            ApplAttr *a = AE_GetApplAttrByPos(part_, i);
            InstAttr *attribute = IA_Create(nullptr, a);
            EXPECT_TRUE(IA_SetDataType(attribute, AA_GetDataType(a)));
            releaseRef(a);
            EXPECT_TRUE(IE_AddAttribute(instance, attribute, TRUE));
            releaseRef(attribute);
        }
        InstAttr *idAttr = at(instance, kId);
        EXPECT_TRUE(IA_SetValue(idAttr, &id));
        EXPECT_TRUE(AE_AddInstElem(part_, instance, TRUE)) << last_report();
        instances_.push_back(instance);
        return instance;
    }

    // The instance's attribute at the position (the instance keeps it).
    static InstAttr *at(InstElem *instance, Position position)
    {
        InstAttr *attribute = IE_GetInstAttrByPos(instance, position);
        releaseRef(attribute);
        return attribute;
    }

    static double as_double(const void *value) { return *static_cast<const double *>(value); }

    std::unique_ptr<UnitModel> model_;
    ApplElem *part_ = nullptr;
    T_LONGLONG m_{}, mm_{}, kelvin_{}, celsius_{}, second_{};
    std::vector<InstElem *> instances_;
    std::vector<void *> bases_;
};

// 1000 mm on an attribute in m is kept as 1 m and reads back in either
// unit; 300 K reads 26.85 degC; a unit of another dimension is refused
// with its report, and the value stays as given.
TEST_F(InstAttrUnits, ValuesAreKeptInTheAttributesUnitAndReadInAnyOther)
{
    InstElem *instance = part(10);
    InstAttr *length = at(instance, kLength);
    const double thousand = 1000.0;
    ASSERT_TRUE(IA_SetValueInUnit(length, &thousand, mm_)) << last_report();
    EXPECT_DOUBLE_EQ(as_double(IA_GetValue(length)), 1.0);
    void *inMm = IA_GetValueInUnit(length, mm_);
    EXPECT_DOUBLE_EQ(as_double(inMm), 1000.0);
    std::free(inMm);
    void *inM = IA_GetValueInUnit(length, m_);
    EXPECT_NE(inM, IA_GetValue(length)) << "always a copy";
    EXPECT_DOUBLE_EQ(as_double(inM), 1.0);
    std::free(inM);

    InstAttr *temperature = at(instance, kTemperature);
    const double hot = 300.0;
    ASSERT_TRUE(IA_SetValue(temperature, &hot));
    void *inCelsius = IA_GetValueInUnit(temperature, celsius_);
    EXPECT_NEAR(as_double(inCelsius), 26.85, 1e-9);
    std::free(inCelsius);
    const double boiling = 100.0;
    ASSERT_TRUE(IA_SetValueInUnit(temperature, &boiling, celsius_));
    EXPECT_NEAR(as_double(IA_GetValue(temperature)), 373.15, 1e-9);

    ERR_Reset();
    const double five = 5.0;
    EXPECT_FALSE(IA_SetValueInUnit(length, &five, second_));
    EXPECT_EQ(last_report(),
              (Reported{AO_FOUND_DIFFERENCE, "The units <s> and <m> have different physical dimension"}));
    EXPECT_DOUBLE_EQ(as_double(IA_GetValue(length)), 5.0) << "stored unconverted";
    ERR_Reset();
    void *inSeconds = IA_GetValueInUnit(length, second_);
    EXPECT_EQ(last_report().code, AO_FOUND_DIFFERENCE);
    ASSERT_NE(inSeconds, nullptr);
    EXPECT_DOUBLE_EQ(as_double(inSeconds), 5.0) << "read unconverted";
    std::free(inSeconds);
}

// An application attribute that names its unit only by name finds the
// unit's id among the unit instances, one that has only the id finds the
// name; the values of its instances convert by it.  A name that no unit
// has gives no id and keeps the name.
TEST_F(InstAttrUnits, ApplicationAttributesFindTheirUnitAmongTheUnitInstances)
{
    ApplAttr *width = attribute("Width", nullptr, DT_DOUBLE, {});
    ASSERT_TRUE(AA_SetUnit(width, "mm"));
    ApplAttr *heat = attribute("Heat", nullptr, DT_DOUBLE, celsius_);
    ApplAttr *depth = attribute("Depth", nullptr, DT_DOUBLE, {});
    ASSERT_TRUE(AA_SetUnit(depth, "furlong"));

    const T_LONGLONG widthUnit = AA_GetUnitId(width);
    EXPECT_EQ(widthUnit.low, mm_.low);
    EXPECT_EQ(widthUnit.high, mm_.high);
    EXPECT_STREQ(AA_GetUnit(width), "mm");
    EXPECT_STREQ(AA_GetUnit(heat), "degC");
    const T_LONGLONG depthUnit = AA_GetUnitId(depth);
    EXPECT_EQ(depthUnit.low, 0u);
    EXPECT_EQ(depthUnit.high, 0u);
    EXPECT_STREQ(AA_GetUnit(depth), "furlong");
    EXPECT_EQ(model_->units->owner.get(), 0u) << "the lookups leave the unit element free";

    InstElem *instance = part(11);
    InstAttr *widthValue = IE_GetInstAttrByName(instance, "Width", 0);
    ASSERT_NE(widthValue, nullptr);
    const double quarter = 0.25;
    ASSERT_TRUE(IA_SetValueInUnit(widthValue, &quarter, m_)) << last_report();
    EXPECT_DOUBLE_EQ(as_double(IA_GetValue(widthValue)), 250.0);
    releaseRef(widthValue);
}

// An integer value given in another unit is kept only as a whole number
// within its type's range: one that would not be is refused with a report
// naming the attribute, the value and both units, and the attribute keeps
// its value and unit; a whole result is kept (3 m give 3000 mm), also when
// the conversion's rounding misses it by a hair (3000 mm give 3 m).  Both
// setters in a unit, one value or a sequence, either direction.
TEST_F(InstAttrUnits, IntegersInAnotherUnitAreKeptWholeOrRefused)
{
    auto shorts = [](std::initializer_list<int16_t> v) { return std::vector<int64_t>(v.begin(), v.end()); };
    struct Case {
        const char *what;
        Position position;
        std::vector<int64_t> given;  // in the type's width
        bool inMm;                   // given in mm, else in m
        std::vector<int64_t> kept;   // empty: refused
        const char *report;          // the refusal's text
    };
    const Case cases[] = {
        {"short mm into m, fraction",
         kShort,
         {256},
         true,
         {},
         "Value 256 in unit mm of attribute Short is 0.25600000000000001 in unit m, not a whole number within the "
         "range of DT_SHORT"},
        {"short mm into m, whole", kShort, {3000}, true, {3}, nullptr},
        {"short mm into m, negative whole", kShort, {-7000}, true, {-7}, nullptr},
        {"short m into mm, beyond",
         kShortMm,
         {256},
         false,
         {},
         "Value 256 in unit m of attribute ShortMm is 256000 in unit mm, not a whole number within the range of "
         "DT_SHORT"},
        {"short m into mm, whole", kShortMm, {3}, false, {3000}, nullptr},
        {"short m into mm, at the top", kShortMm, {32}, false, {32000}, nullptr},
        {"short m into mm, just beyond", kShortMm, {33}, false, {}, nullptr},
        {"long mm into m, fraction", kCount, {1999}, true, {}, nullptr},
        {"long mm into m, negative fraction", kCount, {-1999}, true, {}, nullptr},
        {"long mm into m, whole", kCount, {-2000}, true, {-2}, nullptr},
        {"byte mm into m, fraction", kByte, {200}, true, {}, nullptr},
        {"byte mm into m, zero", kByte, {0}, true, {0}, nullptr},
        {"longlong m into mm, whole", kHuge, {3}, false, {3000}, nullptr},
        {"longlong m into mm, beyond 64 bits", kHuge, {9300000000000000}, false, {}, nullptr},
        {"short sequence m into mm, whole", kShorts, shorts({1, -2, 32}), false, shorts({1000, -2000, 32000}), nullptr},
        {"short sequence m into mm, one beyond", kShorts, shorts({1, 40, 2}), false, {}, nullptr},
    };
    // The values in the type's layout, and back.
    auto layout = [](DataType type, const std::vector<int64_t> &values) {
        std::vector<unsigned char> bytes;
        for (int64_t v : values) {
            if (type == DT_BYTE) {
                bytes.push_back(static_cast<unsigned char>(v));
            } else if (type == DT_SHORT || type == DS_SHORT) {
                const auto x = static_cast<int16_t>(v);
                bytes.insert(bytes.end(), reinterpret_cast<const unsigned char *>(&x),
                             reinterpret_cast<const unsigned char *>(&x) + sizeof x);
            } else if (type == DT_LONG) {
                const auto x = static_cast<int32_t>(v);
                bytes.insert(bytes.end(), reinterpret_cast<const unsigned char *>(&x),
                             reinterpret_cast<const unsigned char *>(&x) + sizeof x);
            } else {
                const auto bits = static_cast<uint64_t>(v);
                const T_LONGLONG x{static_cast<uint32_t>(bits), static_cast<uint32_t>(bits >> 32)};
                bytes.insert(bytes.end(), reinterpret_cast<const unsigned char *>(&x),
                             reinterpret_cast<const unsigned char *>(&x) + sizeof x);
            }
        }
        return bytes;
    };
    int64_t id = 50;
    for (const bool checked : {false, true}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.what) + (checked ? ", checked setter" : ""));
            InstElem *instance = part(id++);
            InstAttr *attribute = at(instance, c.position);
            const DataType type = IA_GetDataType(attribute);
            const auto count = static_cast<int32_t>(c.given.size());
            // A first value in the attribute's own unit: what a refusal keeps.
            const std::vector<unsigned char> first = layout(type, std::vector<int64_t>(c.given.size(), 1));
            ASSERT_TRUE(IA_SetLength(attribute, count));
            ASSERT_TRUE(IA_SetValue(attribute, first.data()));
            const T_LONGLONG unitBefore = IA_GetUnitId(attribute);
            const std::vector<unsigned char> given = layout(type, c.given);
            const T_LONGLONG unit = c.inMm ? mm_ : m_;
            ERR_Reset();
            const bool set = checked ? IA_SetValueInUnitCheck(attribute, given.data(), unit) != FALSE
                                     : IA_SetValueInUnit(attribute, given.data(), unit) != FALSE;
            const std::vector<unsigned char> expected = c.kept.empty() ? first : layout(type, c.kept);
            const auto *now = static_cast<const unsigned char *>(IA_GetValue(attribute));
            ASSERT_NE(now, nullptr);
            EXPECT_EQ(std::vector<unsigned char>(now, now + expected.size()), expected);
            EXPECT_EQ(IA_GetUnitId(attribute).low, unitBefore.low);
            if (c.kept.empty()) {
                EXPECT_FALSE(set);
                EXPECT_EQ(last_report().code, AO_BAD_PARAMETER);
                if (c.report) {
                    EXPECT_EQ(last_report().parameter, c.report);
                }
            } else {
                EXPECT_TRUE(set) << last_report();
            }
        }
    }
    // Read in another unit: the kept whole metres.
    InstAttr *count = at(part(id), kCount);
    const int32_t three = 3;
    ASSERT_TRUE(IA_SetValue(count, &three));
    auto *inMm = static_cast<int32_t *>(IA_GetValueInUnit(count, mm_));
    ASSERT_NE(inMm, nullptr);
    EXPECT_EQ(*inMm, 3000);
    std::free(inMm);
}

// An attribute without any unit adopts the unit of the first value given in
// one and keeps that value as given; without owner there are no lookups.
TEST_F(InstAttrUnits, AttributeWithoutUnitAdoptsTheGivenOne)
{
    InstElem *instance = part(12);
    InstAttr *free = at(instance, kFree);
    const double value = 42.0;
    ASSERT_TRUE(IA_SetValueInUnit(free, &value, mm_));
    EXPECT_DOUBLE_EQ(as_double(IA_GetValue(free)), 42.0);
    EXPECT_EQ(IA_GetUnitId(free).low, mm_.low);
    EXPECT_STREQ(IA_GetUnit(free), "mm");
    void *inM = IA_GetValueInUnit(free, m_);
    EXPECT_DOUBLE_EQ(as_double(inM), 0.042);
    std::free(inM);
    // A unit name set is found again by name in the unit element.
    EXPECT_TRUE(IA_SetUnit(free, "m"));
    EXPECT_EQ(IA_GetUnitId(free).low, m_.low);

    InstAttr *loose = IA_Create("Loose", nullptr);
    ASSERT_TRUE(IA_SetDataType(loose, DT_DOUBLE));
    ASSERT_TRUE(IA_SetValueInUnit(loose, &value, mm_));
    void *copy = IA_GetValueInUnit(loose, m_);
    EXPECT_DOUBLE_EQ(as_double(copy), 42.0) << "no owner element: no conversion";
    std::free(copy);
    releaseRef(loose);
}

// A unique attribute refuses a value another instance holds, compared in
// the attribute's unit; the refused value is not stored, and the element's
// selection state and loaded mark are as they were.
TEST_F(InstAttrUnits, CheckedSetterRefusesDuplicatesBeforeStoring)
{
    InstElem *first = part(20);
    InstElem *second = part(21);
    const double one = 1.0, two = 2.0;
    ASSERT_TRUE(IA_SetValue(at(first, kLength), &one));
    ASSERT_TRUE(IA_SetValue(at(second, kLength), &two));
    Generic *name = GEN_Create(DT_STRING, "x", nullptr);
    ASSERT_TRUE(AE_SelectInstElem(part_, "Name", SELCOND_EQ, name));
    releaseRef(name);
    part_->flags |= ivrel::kAeLoaded;

    const double thousand = 1000.0;
    ERR_Reset();
    EXPECT_FALSE(IA_SetValueInUnitCheck(at(second, kLength), &thousand, mm_));
    EXPECT_EQ(last_report(), (Reported{AO_DUPLICATE_VALUE, "Length of element Part"}));
    EXPECT_DOUBLE_EQ(as_double(IA_GetValue(at(second, kLength))), 2.0) << "the refused value is not kept";
    EXPECT_STREQ(AE_GetSelectAttrName(part_, TRUE), "Name");
    EXPECT_EQ(AE_GetSelectCondition(part_), SELCOND_EQ);
    EXPECT_TRUE(part_->flags & ivrel::kAeLoaded) << "the next listing need not reload";

    // The owner alone holding the value passes; so does a new value.
    EXPECT_TRUE(IA_SetValueInUnitCheck(at(first, kLength), &thousand, mm_)) << last_report();
    EXPECT_DOUBLE_EQ(as_double(IA_GetValue(at(first, kLength))), 1.0);
    const double threeThousand = 3000.0;
    EXPECT_TRUE(IA_SetValueInUnitCheck(at(second, kLength), &threeThousand, mm_)) << last_report();
    EXPECT_DOUBLE_EQ(as_double(IA_GetValue(at(second, kLength))), 3.0);
    EXPECT_EQ(IA_GetFlag(at(second, kLength)), 15);
}

// Undefined flags are stored as given; a date must pass the date check
// when it is on; a password may not be written by a user group.
TEST_F(InstAttrUnits, CheckedSetterChecksDatesFlagsAndRights)
{
    InstElem *instance = part(30);
    InstAttr *length = at(instance, kLength);
    const double seven = 7000.0;
    ASSERT_TRUE(IA_SetValueInUnitCheckFlag(length, &seven, mm_, 0, nullptr));
    EXPECT_EQ(IA_GetFlag(length), 0);
    EXPECT_DOUBLE_EQ(as_double(IA_GetValue(length)), 7000.0) << "an undefined value is not converted";

    InstAttr *day = at(instance, kDay);
    ASSERT_TRUE(IA_SetValue(day, "20240101"));
    activateCheckDateFormat(TRUE);
    ERR_Reset();
    EXPECT_FALSE(IA_SetValueInUnitCheck(day, "1.1.24", T_LONGLONG{}));
    EXPECT_STREQ(static_cast<const char *>(IA_GetValue(day)), "20240101");
    EXPECT_TRUE(IA_SetValueInUnitCheck(day, "20250202", T_LONGLONG{}));
    activateCheckDateFormat(FALSE);
    EXPECT_STREQ(static_cast<const char *>(IA_GetValue(day)), "20250202");

    InstAttr *secret = at(instance, kSecret);
    ASSERT_TRUE(IA_SetValue(secret, "old"));
    UserGroup *group = UG_Create(1);
    ASSERT_NE(group, nullptr);
    ERR_Reset();
    EXPECT_FALSE(IA_SetValueInUnitCheckFlag(secret, "new", T_LONGLONG{}, 15, group));
    EXPECT_EQ(last_report().code, AO_ACCESS_DENIED);
    EXPECT_STREQ(static_cast<const char *>(IA_GetValue(secret)), "old");
    releaseRef(group);
}

// An attribute of the instance alone (no application attribute) is written
// by a user group only with the UPDATE right on its stored instance; on a
// new instance, or without a group, it is written.
TEST_F(InstAttrUnits, CheckedSetterJudgesAnAttributeOfTheInstanceAloneByItsInstance)
{
    const int32_t level = AE_GetSecurityLevel(part_);
    ASSERT_TRUE(AE_SetSecurityLevel(part_, 2));  // instance security: a stored part without list is refused
    UserGroup *group = UG_Create(1);
    ASSERT_NE(group, nullptr);
    struct Case {
        bool stored;
        UserGroup *group;
        bool written;
    } const cases[] = {{true, group, false}, {true, nullptr, true}, {false, group, true}};
    int64_t id = 40;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.stored ? "stored" : "new") + (c.group ? " with group" : " without"));
        InstElem *instance = c.stored ? part(id++) : IE_Create(part_);
        InstAttr *note = IA_Create("Note", nullptr);
        ASSERT_TRUE(IA_SetDataType(note, DT_STRING));
        ASSERT_TRUE(IE_AddAttribute(instance, note, TRUE));
        ERR_Reset();
        EXPECT_EQ(IA_SetValueInUnitCheckFlag(note, "text", T_LONGLONG{}, 15, c.group) != FALSE, c.written)
            << last_report();
        if (c.written) {
            EXPECT_STREQ(static_cast<const char *>(IA_GetValue(note)), "text");
        } else {
            EXPECT_EQ(ERR_GetLast(), AO_ACCESS_DENIED);
            EXPECT_EQ(IA_GetFlag(note), 0) << "nothing stored";
        }
        releaseRef(note);
        if (!c.stored)
            releaseRef(instance);
    }
    releaseRef(group);
    AE_SetSecurityLevel(part_, level);
}

}  // namespace

}  // namespace inst_attr_units_test
