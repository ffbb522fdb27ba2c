// Attributes bound to a local column: what binding sets, reads and writes
// carried out on the column, copy and teardown; values set from Generic and
// Sequence objects; single values loaded through the storage driver.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "instance_fixture.h"
#include "store_double.h"
#include "model/application/appl_elem.h"
#include "measurement/columns.h"
#include "instances/inst_attr.h"
#include "instances/inst_elem.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_ref.h"
#include "ivrel_asamc.h"
#include "ivrel_driver.h"
#include "ivrel_env.h"
#include "ivrel_error.h"
#include "ivrel_error_codes.h"
#include "ivrel_generic.h"
#include "ivrel_inst_attr.h"
#include "ivrel_inst_attr_target.h"
#include "ivrel_inst_elem.h"
#include "ivrel_instance_loading.h"
#include "ivrel_local_column.h"
#include "ivrel_object.h"
#include "ivrel_instance_pool.h"
#include "ivrel_object_list.h"
#include "ivrel_selection.h"
#include "ivrel_selection_evaluation.h"
#include "ivrel_sequence.h"
#include "ivrel_value_compare.h"
#include "ivrel_sequence_representation.h"
#include "ivrel_stream.h"
#include "support/test_support.h"

namespace inst_attr_binding_test {

namespace {

using namespace ivtest;

int32_t references(void *object)
{
    return std::atomic_ref<int32_t>(static_cast<ObjectHeader *>(object)->refCount).load();
}

std::string take(char *text)
{
    std::string result = text ? text : "<null>";
    std::free(text);
    return result;
}

// Clears the value, as a fresh attribute has none.
void cleared(InstAttr *attribute)
{
    ivrel::release_attribute_value(attribute);
    attribute->valueFlags = 0;
}

// An element standing for local columns: besides Id, Name and Value the
// attributes of the column's parts (Values, Flags, GlobalFlag, Parameters).
class BindingTest : public InstanceModel {
protected:
    void SetUp() override
    {
        InstanceModel::SetUp();
        attribute(element_, "Values", "values", DS_DOUBLE);
        attribute(element_, "Flags", "flags", DS_SHORT);
        attribute(element_, "GlobalFlag", "global_flag", DT_SHORT);
        attribute(element_, "Parameters", "generation_parameters", DS_DOUBLE);
        instance_ = make(1, "col");
    }
    void TearDown() override
    {
        releaseRef(instance_);
        InstanceModel::TearDown();
    }

    InstAttr *at(int32_t position) { return held(IE_GetInstAttrByPos(instance_, position)); }
    InstAttr *held(InstAttr *attribute)
    {
        // The instance holds its attributes; the test does not keep one.
        releaseRef(attribute);
        return attribute;
    }
    static LocalColumn *column(std::vector<double> values, int32_t representation = 0)
    {
        LocalColumn *c = LC_Create("col", DT_DOUBLE, static_cast<int32_t>(values.size()), values.data());
        EXPECT_NE(c, nullptr);
        EXPECT_TRUE(LC_SetSequenceRepresentation(c, representation));
        // Linked already: a binding reads the column's unit as it stands.
        c->state |= ivrel::lc::kLinked;
        return c;
    }

    static constexpr int32_t kName = 1, kValue = 2, kValues = 3, kFlags = 4, kGlobal = 5, kParameters = 6;
    InstElem *instance_ = nullptr;
};

// Which part of a column an attribute stands for follows its base attribute;
// the value flags follow the column's representation.  Any other attribute
// keeps its value and is not bound.
TEST_F(BindingTest, TheBaseAttributeDecidesTheBindingAndTheRepresentationTheValueFlags)
{
    struct Case {
        int32_t position;
        int32_t representation;
        uint32_t binding;
        uint16_t valueFlags;
    };
    const Case cases[] = {
        {kValues, 0, ivrel::kIaBoundValues, 15},
        {kFlags, 0, ivrel::kIaBoundFlags, 15},
        {kFlags, 2, ivrel::kIaBoundFlags, 0},  // implicit_linear: computed values
        {kGlobal, 0, ivrel::kIaBoundGlobalFlag, 15},
        {kParameters, 4, ivrel::kIaBoundParameters, 15},  // raw_linear
        {kParameters, 11, ivrel::kIaBoundParameters, 15},
        {kParameters, 2, ivrel::kIaBoundParameters, 0},
        {kParameters, 0, ivrel::kIaBoundParameters, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "position " << c.position << " representation " << c.representation);
        LocalColumn *col = column({1, 2, 3}, c.representation);
        col->unitId = T_LONGLONG{44, 0};
        InstAttr *attribute = at(c.position);
        ASSERT_TRUE(IA_SetValueObject(attribute, col));
        EXPECT_EQ(attribute->flags & ivrel::kIaBound, c.binding);
        EXPECT_EQ(attribute->valueFlags, c.valueFlags);
        EXPECT_FALSE(attribute->flags & ivrel::kIaLoaded) << "binding loads nothing";
        LocalColumn *bound = IA_GetLocalColumn(attribute);
        EXPECT_EQ(bound, col);
        releaseRef(bound);
        if (c.binding == ivrel::kIaBoundValues) {
            EXPECT_EQ(attribute->unitId.low, 44u) << "the values take the column's unit";
        }
        EXPECT_EQ(references(col), 2) << "the caller's and the attribute's";
        releaseRef(col);
    }

    // A name attribute stands for no part: nothing changes, no report.
    LocalColumn *col = column({1});
    ERR_Reset();
    EXPECT_FALSE(IA_SetValueObject(at(kName), col));
    EXPECT_FALSE(ERR_isOccured());
    EXPECT_STREQ(static_cast<const char *>(IA_GetValue(at(kName))), "col");
    EXPECT_EQ(IA_GetLocalColumn(at(kName)), nullptr);
    EXPECT_EQ(references(col), 1);
    releaseRef(col);
}

// A second column replaces the first, which is given back once; the
// attribute's teardown gives back the last one.
TEST_F(BindingTest, RebindingAndTeardownGiveTheColumnBack)
{
    LocalColumn *first = column({1, 2});
    LocalColumn *second = column({3});
    InstAttr *attribute = IA_Create(nullptr, AE_GetApplAttrByPos(element_, kValues));
    releaseRef(attribute->applAttr);  // the lookup's reference
    ASSERT_TRUE(IA_SetValueObject(attribute, first));
    EXPECT_EQ(references(first), 2);
    ASSERT_TRUE(IA_SetValueObject(attribute, second));
    EXPECT_EQ(references(first), 1);
    EXPECT_EQ(references(second), 2);
    EXPECT_EQ(attribute->value.column, second);
    releaseRef(attribute);
    EXPECT_EQ(references(second), 1);
    releaseRef(first);
    releaseRef(second);
}

// Every reader takes the bound part of the column.
TEST_F(BindingTest, ReadersTakeTheBoundPartOfTheColumn)
{
    LocalColumn *col = column({1.5, 2.5, 3.5}, 4);
    const int16_t flags[] = {15, 0, 15};
    ShortStream stream{3, const_cast<int16_t *>(flags)};
    ASSERT_TRUE(LC_SetFlags(col, &stream));
    const double parameters[] = {0.5, 2.0};
    ASSERT_TRUE(LC_SetParaValue(col, 2, parameters));
    for (int32_t position : {kValues, kFlags, kGlobal, kParameters})
        ASSERT_TRUE(IA_SetValueObject(at(position), col));

    InstAttr *values = at(kValues);
    values->dataType = 0;
    EXPECT_EQ(IA_GetDataType(values), DS_DOUBLE) << "the sequence code of the raw type";
    EXPECT_EQ(IA_GetValue(values), LC_GetRawValue(col));
    EXPECT_EQ(IA_GetLength(values), 3);
    ValueStruct *vs = IA_GetValueStruct(values);
    ASSERT_NE(vs, nullptr);
    EXPECT_EQ(vs->dataType, DS_DOUBLE);
    EXPECT_EQ(vs->count, 3);
    std::free(vs);
    EXPECT_EQ(take(IA_GetValueString(values)), std::string(LC_StrPrintValue(col)));
    auto *copy = static_cast<double *>(IA_GetValueInUnit(values, T_LONGLONG{}));
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, LC_GetRawValue(col));
    EXPECT_EQ(copy[2], 3.5);
    std::free(copy);

    InstAttr *flagsAttr = at(kFlags);
    const auto *flagValues = static_cast<const int16_t *>(IA_GetValue(flagsAttr));
    ASSERT_NE(flagValues, nullptr);
    EXPECT_EQ(flagValues[1], 0);
    vs = IA_GetValueStruct(flagsAttr);
    ASSERT_NE(vs, nullptr);
    EXPECT_EQ(vs->dataType, DS_SHORT);
    EXPECT_EQ(vs->count, 3);
    std::free(vs);
    EXPECT_EQ(IA_GetFlag(flagsAttr), 15) << "the points differ: the flags are the value";
    auto *flagCopy = static_cast<int16_t *>(IA_GetValueInUnit(flagsAttr, T_LONGLONG{}));
    ASSERT_NE(flagCopy, nullptr);
    EXPECT_EQ(flagCopy[2], 15);
    std::free(flagCopy);

    InstAttr *global = at(kGlobal);
    struct GlobalCase {
        uint16_t flag;
        const char *text;
        uint16_t valueFlags;
    };
    for (const GlobalCase &g : {GlobalCase{0xFFFF, "UNDEFINED", 0}, GlobalCase{7, "7", 15}}) {
        SCOPED_TRACE(g.text);
        ASSERT_TRUE(LC_SetGlobalFlag(col, g.flag));
        global->valueFlags = 15;
        EXPECT_EQ(take(IA_GetValueString(global)), g.text);
        EXPECT_EQ(IA_GetFlag(global), g.valueFlags);
        void *one = IA_GetValueInUnit(global, T_LONGLONG{});
        EXPECT_EQ(one != nullptr, g.flag != 0xFFFF);
        std::free(one);
    }
    vs = IA_GetValueStruct(global);
    ASSERT_NE(vs, nullptr);
    EXPECT_EQ(vs->dataType, DT_SHORT);
    EXPECT_EQ(*static_cast<const uint16_t *>(vs->values), 7);
    std::free(vs);

    InstAttr *paras = at(kParameters);
    EXPECT_EQ(IA_GetValue(paras), LC_GetParaValue(col));
    vs = IA_GetValueStruct(paras);
    ASSERT_NE(vs, nullptr);
    EXPECT_EQ(vs->dataType, DS_DOUBLE);
    EXPECT_EQ(vs->count, 2);
    std::free(vs);
    EXPECT_EQ(take(IA_GetValueString(paras)), std::string(LC_StrPrintPara(col)));

    // A copy holds the values themselves and is not bound.
    InstAttr *copied = IA_Copy(values);
    ASSERT_NE(copied, nullptr);
    EXPECT_FALSE(copied->flags & ivrel::kIaBound);
    EXPECT_EQ(IA_GetLength(copied), 3);
    EXPECT_EQ(static_cast<const double *>(IA_GetValue(copied))[1], 2.5);
    EXPECT_NE(IA_GetValue(copied), LC_GetRawValue(col));
    releaseRef(copied);
    releaseRef(col);
}

// Writers hand the value to the column; a struct of the wrong type for the
// flags or the global flag is refused.
TEST_F(BindingTest, WritersHandTheValueToTheColumn)
{
    LocalColumn *col = column({1, 2, 3});
    for (int32_t position : {kValues, kFlags, kGlobal, kParameters})
        ASSERT_TRUE(IA_SetValueObject(at(position), col));

    const double values[] = {9, 8};
    ASSERT_TRUE(IA_SetLength(at(kValues), 2));
    ASSERT_TRUE(IA_SetValue(at(kValues), values));
    EXPECT_EQ(LC_GetRawCount(col), 2);
    EXPECT_EQ(static_cast<const double *>(LC_GetRawValue(col))[1], 8);

    const int16_t flags[] = {15, 7};
    ASSERT_TRUE(IA_SetLength(at(kFlags), 2));
    ASSERT_TRUE(IA_SetValue(at(kFlags), flags));
    EXPECT_EQ(LC_GetFlagElement(col, 1), 7);

    const int16_t global = 5;
    ASSERT_TRUE(IA_SetValue(at(kGlobal), &global));
    EXPECT_EQ(LC_GetGlobalFlag(col), 5);

    const double parameters[] = {1, 2, 3};
    ASSERT_TRUE(IA_SetLength(at(kParameters), 3));
    ASSERT_TRUE(IA_SetValue(at(kParameters), parameters));
    EXPECT_EQ(LC_GetParaCount(col), 3);

    const double three[] = {4, 5, 6};
    const ValueStruct seq{DS_DOUBLE, 3, const_cast<double *>(three)};
    ASSERT_TRUE(IA_SetValueStruct(at(kValues), &seq));
    EXPECT_EQ(LC_GetRawCount(col), 3);
    EXPECT_EQ(static_cast<const double *>(LC_GetRawValue(col))[2], 6);
    EXPECT_TRUE(at(kValues)->flags & ivrel::kIaLoaded);

    // A part whose application attribute takes any type: only the column's
    // own type passes.
    struct Refused {
        int32_t position;
        const char *text;
    };
    for (const Refused &r : {Refused{kFlags, "Flags of the column"}, Refused{kGlobal, "Global Flag of the column"}}) {
        SCOPED_TRACE(r.text);
        ApplAttr *applAttr = at(r.position)->applAttr;
        const DataType kept = AA_GetDataType(applAttr);
        AA_SetDataType(applAttr, 0);
        const int32_t number = 3;
        const ValueStruct wrong{DT_LONG, 1, const_cast<int32_t *>(&number)};
        ERR_Reset();
        EXPECT_FALSE(IA_SetValueStruct(at(r.position), &wrong));
        EXPECT_EQ(last_report(), (Reported{AO_WRONG_DATATYPE, r.text}));
        AA_SetDataType(applAttr, kept);
    }
    EXPECT_EQ(LC_GetGlobalFlag(col), 5) << "unchanged";

    // Undefined value flags on the global flag make the column's undefined.
    EXPECT_TRUE(IA_SetFlag(at(kGlobal), 0));
    EXPECT_EQ(LC_GetGlobalFlag(col), 0xFFFF);
    EXPECT_EQ(IA_GetFlag(at(kGlobal)), 0);

    // In a unit: the column takes the unit of its values.
    const double inUnit[] = {1, 2, 3};
    ASSERT_TRUE(IA_SetLength(at(kValues), 3));
    ASSERT_TRUE(IA_SetValueInUnit(at(kValues), inUnit, T_LONGLONG{9, 0}));
    EXPECT_EQ(col->unitId.low, 9u);
    ASSERT_TRUE(IA_SetUnitId(at(kValues), T_LONGLONG{12, 0}));
    EXPECT_EQ(col->unitId.low, 12u);
    // Parameters written in a unit are defined, as any value written.
    ASSERT_TRUE(IA_SetFlag(at(kParameters), 0));
    ASSERT_TRUE(IA_SetValueInUnit(at(kParameters), parameters, T_LONGLONG{7, 0}));
    EXPECT_EQ(IA_GetFlag(at(kParameters)), 15);
    EXPECT_EQ(col->unitId.low, 7u);
    releaseRef(col);
}

// A value from a Generic or a Sequence must be of the application
// attribute's type; a mismatch stores nothing and answers false.
TEST_F(BindingTest, GenericAndSequenceValuesMustMatchTheType)
{
    struct Case {
        const char *what;
        int32_t position;
        void *object;
        bool result;
        uint32_t report;  // 0: none
    };
    const double number = 2.5;
    const double numbers[] = {1, 2, 3};
    const int32_t whole = 3;
    Generic *dbl = GEN_Create(DT_DOUBLE, &number, nullptr);
    Generic *text = GEN_Create(DT_STRING, "text", nullptr);
    Generic *empty = GEN_Create(DT_STRING, nullptr, nullptr);
    Sequence *seq = SEQ_Create(DT_DOUBLE, 3, numbers, nullptr, 10);
    Sequence *longs = SEQ_Create(DT_LONG, 1, &whole, nullptr, 10);
    const Case cases[] = {
        {"a double on a double", kValue, dbl, true, 0},
        {"a text on a double", kValue, text, false, AOP_DT_MISMATCH},
        {"a text generic without text", kName, empty, true, 0},
        {"a double sequence on a double sequence", kValues, seq, true, 0},
        {"a long sequence on a double sequence", kValues, longs, false, AOP_DT_MISMATCH},
        {"no object", kValue, nullptr, false, AO_NO_OBJECT},
        {"an instance", kValue, instance_, false, AO_WRONG_OBJECT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        InstAttr *attribute = at(c.position);
        cleared(attribute);
        ERR_Reset();
        EXPECT_EQ(IA_SetValueObject(attribute, c.object) != FALSE, c.result);
        if (c.report) {
            EXPECT_EQ(ERR_GetLast(), c.report);
        } else {
            EXPECT_FALSE(ERR_isOccured()) << last_report();
        }
        const bool stored = c.object == dbl || c.object == seq;
        EXPECT_EQ(attribute->valueFlags != 0, stored);
    }
    ASSERT_TRUE(IA_SetValueObject(at(kValue), dbl));
    EXPECT_EQ(*static_cast<const double *>(IA_GetValue(at(kValue))), 2.5);
    ASSERT_TRUE(IA_SetValueObject(at(kValues), seq));
    EXPECT_EQ(IA_GetLength(at(kValues)), 3);
    EXPECT_EQ(static_cast<const double *>(IA_GetValue(at(kValues)))[2], 3);
    ERR_Reset();
    IA_SetValueObject(at(kValue), element_);
    EXPECT_EQ(last_report().parameter, "expected: GEN, SEQ or LC, input: " + std::to_string(OBJ_APPLELEM));
    GEN_Delete(dbl);
    GEN_Delete(text);
    GEN_Delete(empty);
    SEQ_Delete(seq);
    SEQ_Delete(longs);
}

// A value set on the "id" attribute becomes the owner's id.
TEST_F(BindingTest, AnIdFromAnObjectBecomesTheOwnersId)
{
    ApplElem *narrow = element("Narrow", DT_LONG);
    InstElem *instance = make(3, "n", narrow);
    const int32_t id = 41;
    Generic *value = GEN_Create(DT_LONG, &id, nullptr);
    InstAttr *idAttr = IE_GetInstAttrByPos(instance, 0);
    EXPECT_TRUE(IA_SetValueObject(idAttr, value));
    EXPECT_EQ(IE_GetId(instance).low, 41u);
    releaseRef(idAttr);
    GEN_Delete(value);
    releaseRef(instance);
}

// A condition on a bound attribute reads the column's value, not the cell
// that holds the column.
TEST_F(BindingTest, ConditionsReadTheBoundValue)
{
    LocalColumn *col = column({1});
    ASSERT_TRUE(IA_SetValueObject(at(kGlobal), col));
    ASSERT_TRUE(LC_SetGlobalFlag(col, 7));
    ASSERT_TRUE(AE_AddInstElem(element_, instance_, TRUE));
    for (const int16_t flag : {int16_t{7}, int16_t{8}}) {
        SCOPED_TRACE(flag);
        Generic *wanted = GEN_Create(DT_SHORT, &flag, nullptr);
        Selection *selection = SEL_Create("query");
        ASSERT_TRUE(SEL_AppendItem(selection, "GlobalFlag", SELCOND_EQ, wanted));
        ObjectList *found = SEL_Execute(selection, element_, FALSE);
        EXPECT_EQ(ObjectListGetCount(found), flag == 7 ? 1 : 0);
        ObjectListDelete(found);
        AE_SetSelection(element_, nullptr);
        SEL_Delete(selection);
        GEN_Delete(wanted);
    }
    ERR_Reset();
    AE_RemoveInstElem(element_, instance_);
    releaseRef(col);
}

// ---- loading one value ----------------------------------------------------------------------

// A driver double that records the owner's load mode of every instance
// load and fails while asked to.
struct ModeDriver {
    static inline std::vector<InstElemLoadMode> modes;
    static inline bool fail = false;
    static inline std::function<void(InstElem *)> fill;
    static ivbool get_object(Environment *, void *object)
    {
        if (getObjType(object) != OBJ_INSTELEM)
            return TRUE;
        auto *instance = static_cast<InstElem *>(object);
        modes.push_back(IE_GetLoadMode(instance));
        if (fill)
            fill(instance);
        return fail ? FALSE : TRUE;
    }
    static const DriverTable *table()
    {
        static const DriverTable driverTable{"mode double", {},      nullptr, nullptr,
                                             &get_object,   nullptr, nullptr, nullptr};
        return &driverTable;
    }
};

class LoadObjectTest : public BindingTest {
protected:
    void SetUp() override
    {
        BindingTest::SetUp();
        ModeDriver::modes.clear();
        ModeDriver::fail = false;
        ModeDriver::fill = nullptr;
        root_ = AC_Create(nullptr);
        driver_ = DRV_Create(ModeDriver::table());
        AE_SetDriver(element_, driver_);
        environment_ = ENV_Create("modes", nullptr);
        element_->environment = environment_;
        IE_SetStored(instance_, TRUE);
    }
    void TearDown() override
    {
        ModeDriver::fill = nullptr;
        element_->environment = nullptr;
        releaseRef(environment_);
        AE_SetDriver(element_, nullptr);
        releaseRef(driver_);
        releaseRef(root_);
        BindingTest::TearDown();
    }
    // The attribute as a reader first finds it.
    InstAttr *unloaded(int32_t position)
    {
        InstAttr *attribute = at(position);
        attribute->flags &= ~ivrel::kIaLoaded;
        return attribute;
    }

    AsamC *root_ = nullptr;
    Driver *driver_ = nullptr;
    Environment *environment_ = nullptr;
};

// Large values go to a driver that loads them singly (load mode 4, back to
// 0 afterwards, also after a failure); others are loaded with the instance.
TEST_F(LoadObjectTest, LargeValuesAreAskedFromADriverThatLoadsThemSingly)
{
    struct Case {
        const char *what;
        uint32_t word;
        int32_t position;
        bool fail;
        bool asked;
        bool result;
    };
    const Case cases[] = {
        {"a sequence, the driver loads large values", 128, kValues, false, true, true},
        {"the same, the driver fails", 128, kValues, true, true, false},
        {"a sequence, the driver does not", 0x1, kValues, false, false, true},
        {"a double, the driver loads large values", 128, kValue, false, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        AE_SetDriverSelection(element_, c.word);
        ModeDriver::modes.clear();
        ModeDriver::fail = c.fail;
        InstAttr *attribute = unloaded(c.position);
        ERR_Reset();
        EXPECT_EQ(IA_LoadObject(attribute) != FALSE, c.result);
        EXPECT_EQ(ModeDriver::modes,
                  c.asked ? std::vector<InstElemLoadMode>{IE_LOAD_LARGE_VALUE} : std::vector<InstElemLoadMode>{});
        EXPECT_EQ(IE_GetLoadMode(instance_), IE_LOAD_ALL);
        // A driver load leaves the loaded mark to the driver.
        EXPECT_EQ((attribute->flags & ivrel::kIaLoaded) != 0, !c.asked);
        EXPECT_FALSE(attribute->flags & ivrel::kIaLoading);
        EXPECT_EQ(ERR_isOccured() != FALSE, !c.result) << "AO_EVENT";
    }
}

// A reader asks for the value while it is not loaded; a driver filling the
// owner that reads the attribute again does not start a second load.
TEST_F(LoadObjectTest, ReadersLoadFirstAndALoadUnderWayIsNotRepeated)
{
    AE_SetDriverSelection(element_, 128);
    InstAttr *attribute = unloaded(kValues);
    int reads = 0;
    ModeDriver::fill = [&](InstElem *) {
        ++reads;
        IA_GetValue(attribute);  // while loading: answered at once
        const double values[] = {7, 8};
        IA_SetLength(attribute, 2);
        IA_SetValue(attribute, values);  // marks it loaded
    };
    EXPECT_EQ(IA_GetLength(attribute), 2);
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(static_cast<const double *>(IA_GetValue(attribute))[1], 8);
    EXPECT_EQ(ModeDriver::modes.size(), 1u) << "loaded: not asked again";
}

// Without an element of the owner there is nowhere to load from.
TEST_F(LoadObjectTest, AnOwnerWithoutElementFails)
{
    InstElem *bare = IE_Create(nullptr);
    InstAttr *attribute = IA_Create("free", nullptr);
    ASSERT_TRUE(IE_AddAttribute(bare, attribute, TRUE));
    ERR_Reset();
    EXPECT_FALSE(IA_LoadObject(attribute));
    EXPECT_TRUE(ERR_isOccured()) << "AO_EVENT";
    EXPECT_FALSE(IA_IsLoaded(attribute));
    releaseRef(attribute);
    releaseRef(bare);
}

// A reference completes its value from what is known: the target's id for
// one id, the related instances' ids for a sequence; an N:M reference goes
// to a driver that loads its targets.
TEST_F(LoadObjectTest, ReferencesCompleteTheirValues)
{
    ApplElem *parts = element("Parts");
    parts->flags |= ivrel::kAeLoaded | ivrel::kAeAllLoaded;
    // Every reference has one owner at most (inverse range {0, 1}) except
    // the N:M one.
    auto refer = [&](const char *name, DataType type, bool nToM) {
        ApplAttr *a = attribute(element_, name, nullptr, type);
        ApplRef *reference = AR_Create(name, "Parts");
        AR_SetTargetApplElem(reference, parts);
        const RelationRange many{0, 0xFFFF}, one{0, 1};
        EXPECT_TRUE(AR_SetRelationRange(reference, &many));
        EXPECT_TRUE(AR_SetInvRelationRange(reference, nToM ? &many : &one));
        AA_SetReference(a, reference);
        releaseRef(reference);
        return a;
    };
    refer("One", DT_LONGLONG, false);
    refer("Many", DS_LONGLONG, false);
    refer("Links", DS_LONGLONG, true);
    InstElem *owner = make(5, "owner");
    IE_SetStored(owner, TRUE);
    InstElem *part = make(33, "part", parts);
    InstAttr *one = held(IE_GetInstAttrByPos(owner, 7));
    InstAttr *many = held(IE_GetInstAttrByPos(owner, 8));
    InstAttr *links = held(IE_GetInstAttrByPos(owner, 9));
    ApplRef *manyReference = AA_GetReference(many->applAttr);
    EXPECT_FALSE(AR_isNtoMReference(manyReference));
    releaseRef(manyReference);

    ASSERT_TRUE(IA_SetTarget(one, part));
    one->valueFlags = 0;
    one->flags &= ~ivrel::kIaLoaded;
    ASSERT_TRUE(IA_LoadObject(one));
    EXPECT_EQ(one->valueFlags, 15);
    EXPECT_EQ(one->value.longlong.low, 33u);
    EXPECT_EQ(IA_GetTargetInstElem(one), part) << "the target stays";
    releaseRef(part);

    // No related instances: count 0, loaded.
    many->flags &= ~ivrel::kIaLoaded;
    ERR_Reset();
    EXPECT_TRUE(IA_LoadObject(many));
    EXPECT_EQ(many->count, 0);
    EXPECT_TRUE(many->flags & ivrel::kIaLoaded);
    EXPECT_EQ(parts->selection, nullptr) << "the element's selection comes back";

    // An N:M reference: its targets come from a driver that loads them.
    struct NtoM {
        uint32_t word;
        std::vector<InstElemLoadMode> modes;
        bool loaded;
    };
    for (const NtoM &n : {NtoM{32, {IE_LOAD_NM_TARGETS}, false}, NtoM{0x1, {}, true}}) {
        SCOPED_TRACE(n.word);
        AE_SetDriverSelection(element_, n.word);
        ModeDriver::modes.clear();
        links->flags &= ~ivrel::kIaLoaded;
        EXPECT_TRUE(IA_LoadObject(links));
        EXPECT_EQ(ModeDriver::modes, n.modes);
        EXPECT_EQ((links->flags & ivrel::kIaLoaded) != 0, n.loaded);
        EXPECT_EQ(IE_GetLoadMode(owner), IE_LOAD_ALL);
    }
    IA_SetTarget(one, nullptr);
    releaseRef(part);
    releaseRef(owner);
}

// A sequence reference takes the ids of the related instances from one
// value list of the target element, which the driver fills; the element's
// selection state comes back.
class ReferenceIdsTest : public InstanceModel {
protected:
    void SetUp() override
    {
        InstanceModel::SetUp();
        StoreDouble::reset();
        root_ = AC_Create(nullptr);
        driver_ = DRV_Create(StoreDouble::table());
        AE_SetDriver(element_, driver_);
        environment_ = ENV_Create("store", nullptr);
        element_->environment = environment_;
        plant_ = element("Plant");
        ApplAttr *parts = attribute(plant_, "Parts", nullptr, DS_LONGLONG);
        reference_ = AR_Create("Parts", "Test");
        AR_SetTargetApplElem(reference_, element_);
        const RelationRange many{0, 0xFFFF}, one{0, 1};
        AR_SetRelationRange(reference_, &many);
        AR_SetInvRelationRange(reference_, &one);
        AA_SetReference(parts, reference_);
    }
    void TearDown() override
    {
        StoreDouble::reset();
        AE_ResetSelectInstElem(element_);
        AE_SelectInstElemByRef(element_, nullptr);
        element_->environment = nullptr;
        releaseRef(environment_);
        AE_SetDriver(element_, nullptr);
        releaseRef(driver_);
        releaseRef(root_);
        releaseRef(reference_);
        InstanceModel::TearDown();
    }
    AsamC *root_ = nullptr;
    Driver *driver_ = nullptr;
    Environment *environment_ = nullptr;
    ApplElem *plant_ = nullptr;
    ApplRef *reference_ = nullptr;
};

TEST_F(ReferenceIdsTest, ASequenceReferenceTakesTheRelatedIds)
{
    StoreDouble::rows = {{4, "a", 10, false}, {9, "b", 10, false}};
    StoreDouble::valueLists = true;
    AE_SetDriverSelection(element_, 0x80);  // the driver fills value lists
    InstElem *owner = make(10, "north", plant_);
    IE_SetStored(owner, TRUE);
    InstAttr *parts = IE_GetInstAttrByPos(owner, 3);
    ASSERT_NE(parts, nullptr);
    ASSERT_FALSE(IA_IsLoaded(parts));
    ERR_Reset();
    ASSERT_EQ(IA_GetLength(parts), 2) << last_report();
    const auto *ids = static_cast<const T_LONGLONG *>(IA_GetValue(parts));
    ASSERT_NE(ids, nullptr);
    EXPECT_EQ(ids[0].low, 4u);
    EXPECT_EQ(ids[1].low, 9u);
    EXPECT_EQ(IA_GetFlag(parts), 15);
    EXPECT_TRUE(IA_IsLoaded(parts));
    EXPECT_EQ(element_->selection, nullptr) << "the target element's selection comes back";
    EXPECT_EQ(element_->selectByRefInstance, nullptr);
    releaseRef(parts);
    releaseRef(owner);
}

}  // namespace

}  // namespace inst_attr_binding_test
