// Units of an environment: the id of a unit by name, the factor and offset
// between two units, and the conversions of generic values and sequences
// that ask the environment for them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <tuple>
#include <string>
#include <vector>

#include "model/application/appl_elem.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_appl_ref.h"
#include "ivrel_base_model.h"
#include "ivrel_env.h"
#include "ivrel_env_lookup.h"
#include "ivrel_env_units.h"
#include "ivrel_error.h"
#include "ivrel_generic.h"
#include "ivrel_inst_attr.h"
#include "ivrel_inst_elem.h"
#include "ivrel_instance_pool.h"
#include "ivrel_object.h"
#include "ivrel_selection_state.h"
#include "ivrel_sequence.h"
#include "ivrel_service.h"
#include "support/test_support.h"
#include "support/unit_model.h"

namespace env_units_test {

namespace {

using namespace ivtest;

// The units m, mm, K and degC of two dimensions, and s of a third.
class EnvUnits : public KernelTest {
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        model_ = std::make_unique<UnitModel>();
        m_ = model_->add(1, "m", 1.0, 0.0, 100);
        mm_ = model_->add(2, "mm", 0.001, 0.0, 100);
        kelvin_ = model_->add(3, "K", 1.0, 0.0, 200);
        celsius_ = model_->add(4, "degC", 1.0, 273.15, 200);
        second_ = model_->add(5, "s", 1.0, 0.0, 300);
        // The environment fills its cache of elements by base id at the
        // first lookup, reporting each id it has no element of.
        releaseRef(ENV_GetAoUnitApplElem(model_->environment));
        ERR_Reset();
    }
    void TearDown() override { model_.reset(); }

    Environment *environment() const { return model_->environment; }

    std::unique_ptr<UnitModel> model_;
    T_LONGLONG m_{}, mm_{}, kelvin_{}, celsius_{}, second_{};
};

// A value v in the first unit is v * factor + offset in the second.
TEST_F(EnvUnits, FactorAndOffsetConvertFromTheFirstUnitIntoTheSecond)
{
    const T_LONGLONG unknown{77, 0};
    const struct {
        const char *what;
        T_LONGLONG from, to;
        double factor, offset;
    } cases[] = {
        {"m to m", m_, m_, 1.0, 0.0},
        {"mm to m", mm_, m_, 0.001, 0.0},
        {"m to mm", m_, mm_, 1000.0, 0.0},
        {"degC to K", celsius_, kelvin_, 1.0, 273.15},
        {"K to degC", kelvin_, celsius_, 1.0, -273.15},
        {"two unknown units", unknown, T_LONGLONG{78, 0}, 1.0, 0.0},
        {"no unit at all", T_LONGLONG{0, 0}, T_LONGLONG{0, 0}, 1.0, 0.0},
    };
    for (const auto &c : cases) {
        ERR_Reset();
        double factor = -5.0, offset = -5.0;
        EXPECT_TRUE(ENV_GetUnitConvert(environment(), c.from, c.to, &factor, &offset)) << c.what << last_report();
        EXPECT_DOUBLE_EQ(factor, c.factor) << c.what;
        EXPECT_NEAR(offset, c.offset, 1e-12) << c.what;
        EXPECT_FALSE(ERR_isOccured()) << c.what << last_report();
    }
}

// Every refusal answers false and leaves both outputs as they were.
TEST_F(EnvUnits, RefusalsLeaveTheOutputsAlone)
{
    const T_LONGLONG unknown{77, 0};
    const struct {
        const char *what;
        T_LONGLONG from, to;
        uint32_t code;
        const char *parameter;
    } cases[] = {
        {"different dimensions", m_, kelvin_, AO_FOUND_DIFFERENCE,
         "The units <m> and <K> have different physical dimension"},
        {"different dimensions, the other way", second_, mm_, AO_FOUND_DIFFERENCE,
         "The units <s> and <mm> have different physical dimension"},
        {"an unknown source", unknown, m_, AO_EVENT, nullptr},
        {"an unknown target", m_, unknown, AO_EVENT, nullptr},
    };
    for (const auto &c : cases) {
        ERR_Reset();
        double factor = -5.0, offset = -6.0;
        EXPECT_FALSE(ENV_GetUnitConvert(environment(), c.from, c.to, &factor, &offset)) << c.what;
        EXPECT_TRUE(ERR_isOccured()) << c.what;
        if (c.parameter) {
            EXPECT_EQ(last_report(), (Reported{c.code, c.parameter})) << c.what;
        }
        EXPECT_EQ(factor, -5.0) << c.what;
        EXPECT_EQ(offset, -6.0) << c.what;
    }

    double factor = 0.0;
    const FailingCall calls[] = {
        failing_call(
            "no offset place", [&] { return ENV_GetUnitConvert(environment(), mm_, m_, &factor, nullptr); }, FALSE,
            AO_WRONG_ARGUMENTS, "ENV_GetUnitConvert"),
        failing_call(
            "no factor place", [&] { return ENV_GetUnitConvert(environment(), mm_, m_, nullptr, &factor); }, FALSE,
            AO_WRONG_ARGUMENTS, "ENV_GetUnitConvert"),
        failing_call(
            "no environment", [&] { return ENV_GetUnitConvert(nullptr, mm_, m_, &factor, &factor); }, FALSE,
            AO_NO_OBJECT, "Environment"),
        failing_call(
            "another kind",
            [&] {
                return ENV_GetUnitConvert(reinterpret_cast<Environment *>(model_->units), mm_, m_, &factor, &factor);
            },
            FALSE, AO_WRONG_OBJECT, "Expected: ENV, input: 1001"),
    };
    expect_failing_calls(calls);
}

// A unit of factor 0 converts nothing: no division by zero, a report, and
// the outputs untouched, whichever side it stands on.
TEST_F(EnvUnits, AUnitOfFactorZeroGivesNoConversion)
{
    const T_LONGLONG flat = model_->add(6, "flat", 0.0, 1.0, 100);
    const T_LONGLONG valueless = model_->add(7, "valueless", NAN, 0.0, 100);
    for (auto [from, to, name] : {std::tuple{m_, flat, "flat"}, std::tuple{flat, mm_, "flat"}}) {
        ERR_Reset();
        double factor = 3.0, offset = 4.0;
        EXPECT_FALSE(ENV_GetUnitConvert(environment(), from, to, &factor, &offset));
        EXPECT_EQ(factor, 3.0);
        EXPECT_EQ(offset, 4.0);
        EXPECT_EQ(last_report(),
                  (Reported{AO_DIVISION_BY_ZERO, std::string("The unit <") + name + "> has the factor 0"}));
    }
    // A unit whose factor has no value is no unit to convert with.
    double factor = 3.0, offset = 4.0;
    EXPECT_FALSE(ENV_GetUnitConvert(environment(), valueless, m_, &factor, &offset));
    EXPECT_EQ(factor, 3.0);
}

// Factors kept as floats are read as floats; a dimension referred to by a
// 32-bit id compares as such.
TEST_F(KernelTest, FloatFactorsAndNarrowDimensionIdsAreReadByTheirType)
{
    UnitModel model(UnitLayout{.factorType = DT_FLOAT, .withOffset = true, .dimensionType = DT_LONG});
    const T_LONGLONG inch = model.add(1, "in", 0.0254, 0.0, 100);
    const T_LONGLONG metre = model.add(2, "m", 1.0, 0.0, 100);
    const T_LONGLONG gram = model.add(3, "g", 0.001, 0.0, 101);
    double factor = 0.0, offset = 9.0;
    ASSERT_TRUE(ENV_GetUnitConvert(model.environment, inch, metre, &factor, &offset)) << last_report();
    EXPECT_EQ(factor, static_cast<double>(0.0254f));
    EXPECT_EQ(offset, 0.0);
    EXPECT_FALSE(ENV_GetUnitConvert(model.environment, inch, gram, &factor, &offset));
    EXPECT_EQ(last_report().code, AO_FOUND_DIFFERENCE);
}

// A model without offsets, and a unit without an offset value, convert with
// offset 0: the offset given back is always the conversion's own.
TEST_F(KernelTest, AMissingOffsetCountsAsZero)
{
    UnitModel plain(UnitLayout{.withOffset = false});
    const T_LONGLONG km = plain.add(1, "km", 1000.0, 0.0, 100);
    const T_LONGLONG m = plain.add(2, "m", 1.0, 0.0, 100);
    double factor = 0.0, offset = 42.0;
    ASSERT_TRUE(ENV_GetUnitConvert(plain.environment, km, m, &factor, &offset)) << last_report();
    EXPECT_EQ(factor, 1000.0);
    EXPECT_EQ(offset, 0.0);

    UnitModel partly;
    const T_LONGLONG celsius = partly.add(1, "degC", 1.0, 273.15, 200);
    const T_LONGLONG kelvin = partly.add(2, "K", 1.0, NAN, 200);
    offset = 42.0;
    ASSERT_TRUE(ENV_GetUnitConvert(partly.environment, kelvin, celsius, &factor, &offset)) << last_report();
    EXPECT_EQ(factor, 1.0);
    EXPECT_DOUBLE_EQ(offset, -273.15);
    offset = 42.0;
    ASSERT_TRUE(ENV_GetUnitConvert(partly.environment, celsius, kelvin, &factor, &offset));
    EXPECT_DOUBLE_EQ(offset, 273.15);
}

// A model without a unit element, or a unit element without a reference to
// the physical dimensions, converts nothing.
TEST_F(KernelTest, WithoutUnitElementOrDimensionNothingConverts)
{
    Service *service = SRV_Create("svc", nullptr);
    Environment *bare = ENV_Create("bare", service);
    double factor = 2.0, offset = 2.0;
    ERR_Reset();
    EXPECT_FALSE(ENV_GetUnitConvert(bare, T_LONGLONG{1, 0}, T_LONGLONG{2, 0}, &factor, &offset));
    EXPECT_TRUE(ERR_isOccured());
    EXPECT_EQ(factor, 2.0);
    const T_LONGLONG id = ENV_GetUnitId(bare, "m");
    EXPECT_EQ(id.low, 0xffffffffu);
    EXPECT_EQ(id.high, 0xffffffffu);
    releaseRef(bare);
    releaseRef(service);

    UnitModel model;
    const T_LONGLONG a = model.add(1, "a", 1.0, 0.0, 100);
    const T_LONGLONG b = model.add(2, "b", 2.0, 0.0, 100);
    ApplAttr *dimension = AE_GetApplAttrByName(model.units, "Dimension", 0);
    ASSERT_TRUE(AA_SetReference(dimension, nullptr));
    releaseRef(dimension);
    ERR_Reset();
    EXPECT_FALSE(ENV_GetUnitConvert(model.environment, a, b, &factor, &offset));
    EXPECT_EQ(factor, 2.0);
    EXPECT_TRUE(ERR_isOccured());
}

TEST_F(EnvUnits, UnitIdsAreFoundByExactName)
{
    const struct {
        const char *name;
        int64_t id;
        uint32_t code;  // the last code afterwards; 0: nothing reported
    } cases[] = {
        {"mm", 2, 0},
        {"degC", 4, 0},
        {"MM", 0, AO_NO_INSTELEM},
        {"furlong", 0, AO_NO_INSTELEM},
        {nullptr, -1, AO_INVALID_REQUEST},
    };
    for (const auto &c : cases) {
        ERR_Reset();
        const T_LONGLONG id = ENV_GetUnitId(environment(), c.name);
        const auto got = static_cast<int64_t>((static_cast<uint64_t>(id.high) << 32) | id.low);
        EXPECT_EQ(got, c.id) << (c.name ? c.name : "(null)");
        if (c.code == 0)
            EXPECT_FALSE(ERR_isOccured()) << c.name << last_report();
        else
            EXPECT_EQ(ERR_GetLast(), c.code) << (c.name ? c.name : "(null)");
    }
    // A report before the call stays the thread's when the call finds.
    ERR_Reset();
    IVREL_REPORT(AO_NOT_FOUND, "earlier");
    EXPECT_EQ(ENV_GetUnitId(environment(), "m").low, 1u);
    EXPECT_TRUE(ERR_isOccured());
    EXPECT_EQ(last_report(), (Reported{AO_NOT_FOUND, "earlier"}));

    const T_LONGLONG bad = ENV_GetUnitId(nullptr, "m");
    EXPECT_EQ(bad.low, 0xffffffffu);
    EXPECT_EQ(last_report(), (Reported{AO_NO_OBJECT, "Environment"}));
    auto *units = reinterpret_cast<Environment *>(model_->units);
    const T_LONGLONG wrong = ENV_GetUnitId(units, "m");
    EXPECT_EQ(wrong.high, 0xffffffffu);
    EXPECT_EQ(last_report(), (Reported{AO_WRONG_OBJECT, "Expected: ENV, input: 1001"}));
    // The unit element's own lookup writes the word in lower case.
    EXPECT_EQ(ENV_GetAoUnitApplElem(units), nullptr);
    EXPECT_EQ(last_report(), (Reported{AO_WRONG_OBJECT, "expected: ENV, input: 1001"}));
}

// The unit element is found through the environment's cache, and the
// calling thread does not keep it after a conversion.
TEST_F(EnvUnits, TheUnitElementIsTheEnvironmentsAndNotKeptByTheThread)
{
    ApplElem *units = ENV_GetAoUnitApplElem(environment());
    EXPECT_EQ(units, model_->units);
    releaseRef(units);
    double factor = 0.0, offset = 0.0;
    ASSERT_TRUE(ENV_GetUnitConvert(environment(), mm_, m_, &factor, &offset));
    EXPECT_EQ(model_->units->owner.get(), 0u);
}

// Generic values and sequences convert through the environment: integer
// values truncate toward zero; a refused conversion leaves value and unit.
TEST_F(EnvUnits, GenericValuesAndSequencesConvertThroughTheEnvironment)
{
    const struct {
        const char *what;
        DataType type;
        double value;  // the sequences hold it and its negative
        T_LONGLONG from, to;
        double expected, expectedNegative;
        bool converted;
    } cases[] = {
        {"double mm to m", DT_DOUBLE, 1000.0, mm_, m_, 1.0, -1.0, true},
        {"double K to degC", DT_DOUBLE, 300.0, kelvin_, celsius_, 26.85, -573.15, true},
        {"float m to mm", DT_FLOAT, 1.5, m_, mm_, 1500.0, -1500.0, true},
        {"long K to degC", DT_LONG, 300.0, kelvin_, celsius_, 26.0, -573.0, true},
        {"long degC to K", DT_LONG, -300.0, celsius_, kelvin_, -26.0, 573.0, true},
        {"short mm to m", DT_SHORT, 1999.0, mm_, m_, 1.0, -1.0, true},
        {"another dimension", DT_DOUBLE, 5.0, m_, second_, 5.0, -5.0, false},
    };
    auto size_of = [](DataType type) -> size_t {
        return type == DT_DOUBLE ? sizeof(double) : type == DT_SHORT ? sizeof(int16_t) : sizeof(int32_t);
    };
    auto write = [](DataType type, double number, unsigned char *to) {
        if (type == DT_FLOAT)
            *reinterpret_cast<float *>(to) = static_cast<float>(number);
        else if (type == DT_LONG)
            *reinterpret_cast<int32_t *>(to) = static_cast<int32_t>(number);
        else if (type == DT_SHORT)
            *reinterpret_cast<int16_t *>(to) = static_cast<int16_t>(number);
        else
            *reinterpret_cast<double *>(to) = number;
    };
    auto read = [](DataType type, const void *value) {
        switch (type) {
        case DT_FLOAT: return static_cast<double>(*static_cast<const float *>(value));
        case DT_LONG: return static_cast<double>(*static_cast<const int32_t *>(value));
        case DT_SHORT: return static_cast<double>(*static_cast<const int16_t *>(value));
        default: return *static_cast<const double *>(value);
        }
    };
    for (const auto &c : cases) {
        const T_LONGLONG expectedUnit = c.converted ? c.to : c.from;
        alignas(double) unsigned char values[2 * sizeof(double)] = {};
        write(c.type, c.value, values);
        write(c.type, -c.value, values + size_of(c.type));

        Generic *generic = GEN_Create(c.type, values, nullptr);
        ASSERT_TRUE(GEN_SetUnitId(generic, c.from.low, c.from.high));
        const void *converted = GEN_GetValueInUnit(generic, c.to.low, c.to.high, environment());
        ASSERT_NE(converted, nullptr) << c.what;
        EXPECT_NEAR(read(c.type, converted), c.expected, 1e-4) << c.what;
        EXPECT_EQ(GEN_GetUnitId(generic).low, expectedUnit.low) << c.what;
        releaseRef(generic);

        Sequence *sequence = SEQ_Create(c.type, 2, values, nullptr, 0);
        ASSERT_NE(sequence, nullptr);
        ASSERT_TRUE(SEQ_SetUnitId(sequence, c.from.low, c.from.high));
        const auto *buffer =
            static_cast<const unsigned char *>(SEQ_GetValueInUnit(sequence, c.to.low, c.to.high, environment()));
        ASSERT_NE(buffer, nullptr) << c.what;
        EXPECT_NEAR(read(c.type, buffer), c.expected, 1e-4) << c.what;
        EXPECT_NEAR(read(c.type, buffer + size_of(c.type)), c.expectedNegative, 1e-4) << c.what;
        EXPECT_EQ(SEQ_GetUnitId(sequence).low, expectedUnit.low) << c.what;
        releaseRef(sequence);
    }
}

// The alternative unit of a name: the unit of that name of the same
// physical dimension, found by a selection on the unit element whose state
// stays the caller's.
TEST_F(EnvUnits, AlternativeUnitsShareTheDimension)
{
    model_->add(6, "km", 1000.0, 0.0, 100);
    model_->add(7, "km", 1.0, 0.0, 300);  // a "km" of the time dimension
    model_->add(8, "h", 3600.0, 0.0, 300);
    model_->add(9, "h", 3600.0, 0.0, 300);
    const T_LONGLONG loose = model_->add(10, "loose", 1.0, 0.0, 400);
    {
        // A unit whose dimension is not defined: the name alone decides.
        InstElem *unit = AE_GetInstElemById(model_->units, loose);
        InstAttr *dimension = IE_GetAttrByRefToElemByBeId(unit, 15);
        ASSERT_TRUE(IA_SetFlag(dimension, 0));
        releaseRef(dimension);
        releaseRef(unit);
    }
    // The caller's select item on the unit element comes back afterwards.
    const int64_t four = 4;
    Generic *kept = GEN_Create(DT_LONGLONG, &four, nullptr);
    ASSERT_TRUE(AE_SelectInstElem(model_->units, "Id", 1, kept));

    const struct {
        const char *what;
        T_LONGLONG unit;
        const char *name;
        int64_t id;
        uint32_t code;  // 0: nothing reported
        const char *parameter;
    } cases[] = {
        {"mm to m", mm_, "m", 1, 0, nullptr},
        {"mm to km", mm_, "km", 6, 0, nullptr},
        {"s to km, of its own dimension", second_, "km", 7, 0, nullptr},
        {"m to itself", m_, "m", 1, 0, nullptr},
        {"a name of another dimension", mm_, "K", 0, AO_NOT_FOUND,
         "Unit <K> not found, for the same PhysicalDimension"},
        {"an unknown name", kelvin_, "furlong", 0, AO_NOT_FOUND,
         "Unit <furlong> not found, for the same PhysicalDimension"},
        {"two of that name", second_, "h", 0, AO_NOT_UNIQUE, "Unit <h> , for the same PhysicalDimension"},
        {"without dimension", loose, "degC", 4, 0, nullptr},
    };
    for (const auto &c : cases) {
        ERR_Reset();
        const T_LONGLONG id = ENV_GetAltUnitId(environment(), c.unit, c.name);
        EXPECT_EQ(static_cast<int64_t>((uint64_t{id.high} << 32) | id.low), c.id) << c.what;
        if (c.code == 0) {
            EXPECT_FALSE(ERR_isOccured()) << c.what << last_report();
        } else {
            EXPECT_EQ(last_report(), (Reported{c.code, c.parameter})) << c.what;
        }
        EXPECT_EQ(std::string(AE_GetSelectAttrName(model_->units, TRUE)), "Id") << c.what;
        EXPECT_EQ(model_->units->selectItem.value, kept) << c.what;
        EXPECT_EQ(model_->units->selection, nullptr) << c.what;
        EXPECT_EQ(model_->units->owner.get(), 0u) << c.what;
    }
    AE_ResetSelectInstElem(model_->units);
    releaseRef(kept);

    ERR_Reset();
    const T_LONGLONG none = ENV_GetAltUnitId(environment(), T_LONGLONG{77, 0}, "m");
    EXPECT_EQ(none.low | none.high, 0u);
    EXPECT_TRUE(ERR_isOccured()) << "no unit of that id";
    const T_LONGLONG bad = ENV_GetAltUnitId(nullptr, m_, "m");
    EXPECT_EQ(bad.low | bad.high, 0u);
    EXPECT_EQ(last_report(), (Reported{AO_NO_OBJECT, "Environment"}));
    const T_LONGLONG wrong = ENV_GetAltUnitId(reinterpret_cast<Environment *>(model_->units), m_, "m");
    EXPECT_EQ(wrong.low | wrong.high, 0u);
    EXPECT_EQ(last_report(), (Reported{AO_WRONG_OBJECT, "Expected: ENV, input: 1001"}));
}

}  // namespace

}  // namespace env_units_test
