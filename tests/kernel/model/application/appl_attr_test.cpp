// Application attributes: data types and their lengths, names generated for
// reference attributes, enumerations, units, cards, copies and the life of
// an attribute in a small model made as a driver makes it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "model/application/unit_instances.h"
#include "ivrel_access_control.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_appl_ref.h"
#include "ivrel_base_model.h"
#include "ivrel_enum_def.h"
#include "ivrel_env.h"
#include "ivrel_error.h"
#include "ivrel_generic.h"
#include "ivrel_object.h"
#include "ivrel_service.h"
#include "ivrel_string.h"
#include "support/test_support.h"
#include "support/thread_test_support.h"

namespace appl_attr_test {

namespace {

using namespace ivtest;

using ApplAttrTest = KernelTest;

int32_t count_of(void *object) { return reinterpret_cast<ObjectHeader *>(object)->refCount; }

// A service with its environment and two elements, "Meas" and a unit element
// of base id 13, as a driver builds them; the service's keys are set before
// the environment reads them.
class Model {
public:
    explicit Model(const char *useUniqueRefName = nullptr)
    {
        service = SRV_Create("svc", nullptr);
        if (useUniqueRefName)
            SRV_SetInfo(service, "USE_UNIQUE_REFNAME", useUniqueRefName);
        environment = ENV_Create("env", service);
        element = AE_Create("Meas", nullptr);
        ENV_AddApplElem(environment, element);
        unitBase = BE_Create("AoUnit");
        BE_SetId(unitBase, 13);
        unitElement = AE_Create("Unit", unitBase);
        ENV_AddApplElem(environment, unitElement);
    }
    ~Model()
    {
        releaseRef(unitElement);
        releaseRef(element);
        releaseRef(environment);
        releaseRef(unitBase);
        releaseRef(service);
    }
    Model(const Model &) = delete;
    Model &operator=(const Model &) = delete;

    // A new attribute of the element; the caller keeps its reference.
    ApplAttr *attribute(const char *name, BaseAttr *base = nullptr)
    {
        ApplAttr *attr = AA_Create(name, base);
        AE_AddAttribute(element, attr, TRUE);
        return attr;
    }

    Service *service;
    Environment *environment;
    ApplElem *element;
    BaseElem *unitBase;
    ApplElem *unitElement;
};

BaseAttr *base_attribute(const char *name, const char *typeName)
{
    BaseAttr *base = BA_Create(name);
    BA_SetDataTypeByName(base, typeName);
    return base;
}

// A reference attribute without name to the element "Target" by relation
// "rel"; the caller keeps the attribute's reference.
ApplAttr *unnamed_reference(Model &model)
{
    ApplAttr *attr = model.attribute(nullptr);
    ApplRef *reference = AR_Create("rel", "Target");
    AA_SetReference(attr, reference);
    releaseRef(reference);
    return attr;
}

// ---- checks --------------------------------------------------------------------

TEST_F(ApplAttrTest, RoutinesCheckTheirAttribute)
{
    Collection *col = COL_Create("c");
    auto *wrong = reinterpret_cast<ApplAttr *>(col);
    ApplAttr *attr = AA_Create("a", nullptr);
    const FailingCall calls[] = {
        failing_call(
            "name missing", [] { return AA_GetName(nullptr, TRUE); }, static_cast<char *>(nullptr), AO_NO_OBJECT,
            "Application attribute"),
        failing_call(
            "name of COL", [&] { return AA_GetName(wrong, TRUE); }, static_cast<char *>(nullptr), AO_WRONG_OBJECT,
            "expected: AA, input: 1008"),
        failing_call(
            "data type of COL", [&] { return AA_GetDataType(wrong); }, DT_UNKNOWN, AO_WRONG_OBJECT,
            "Expected: AA, input: 1008"),
        failing_call(
            "compare, second COL", [&] { return AA_Compare(attr, wrong); }, -999, AO_WRONG_OBJECT,
            "Expected: AA, input: 1008"),
        failing_call(
            "length missing", [] { return AA_GetLength(nullptr); }, 0, AO_NO_OBJECT, "ApplAttr"),
        failing_call(
            "unit missing", [] { return AA_GetUnit(nullptr); }, static_cast<const char *>(nullptr), AO_NO_OBJECT,
            "ApplAttr"),
        failing_call(
            "virtual missing", [] { return AA_IsVirtual(nullptr); }, FALSE, AO_NO_OBJECT, "ApplAttr"),
        failing_call(
            "selected missing", [] { return AA_IsSelected(nullptr); }, FALSE, AO_NO_OBJECT, "Application attribute"),
        failing_call(
            "increase missing", [] { return AA_IncreaseRef(nullptr); }, FALSE, AO_NO_OBJECT, "ApplAttr"),
        failing_call(
            "father of another kind", [&] { return AA_SetFather(attr, reinterpret_cast<BaseAttr *>(col)); }, FALSE,
            AO_WRONG_OBJECT, "expected: BA, input: 1008"),
    };
    expect_failing_calls(calls);
    releaseRef(attr);
    releaseRef(col);
}

// ---- data types ------------------------------------------------------------------

// A base attribute of a known data type admits only its own type, an
// enumeration's values as DT_LONG, and the exceptions of a few base names
// (compared without regard to case).
TEST_F(ApplAttrTest, BaseAttributeDecidesWhichDataTypesAreAccepted)
{
    struct Case {
        const char *baseName;  // nullptr: no base attribute
        const char *baseType;
        DataType code;
        bool accepted;
    };
    const Case cases[] = {
        {nullptr, nullptr, DT_BLOB, true},
        {"name", "DT_STRING", DT_STRING, true},
        {"name", "DT_STRING", DT_LONG, false},
        {"ID", "DT_STRING", DT_LONG, true},
        {"id", "DT_STRING", DT_SHORT, false},
        {"Version", "DT_STRING", DT_LONG, true},
        {"dimension", "DT_SHORT", DT_LONG, true},
        {"default_dimension", "DT_SHORT", DT_LONG, true},
        {"factor", "DT_DOUBLE", DT_FLOAT, true},
        {"OFFSET", "DT_DOUBLE", DT_FLOAT, true},
        {"factor", "DT_DOUBLE", DT_LONG, false},
        {"measurement_quantity", "DT_ENUM", DT_LONG, true},
        {"measurement_quantity", "DT_ENUM", DT_SHORT, false},
        {"anything", "DT_UNKNOWN", DT_DATE, true},
    };
    for (const Case &c : cases) {
        BaseAttr *base = c.baseName ? base_attribute(c.baseName, c.baseType) : nullptr;
        ApplAttr *attr = AA_Create("attr", base);
        const DataType before = AA_GetDataType(attr);
        ERR_Reset();
        EXPECT_EQ(AA_SetDataType(attr, c.code), c.accepted ? TRUE : FALSE) << c.baseName << " " << c.code;
        if (c.accepted) {
            EXPECT_EQ(AA_GetDataType(attr), c.code);
            EXPECT_FALSE(ERR_isOccured()) << c.baseName;
        } else {
            EXPECT_EQ(AA_GetDataType(attr), before);
            EXPECT_EQ(last_report(),
                      (Reported{AO_INVALID_DATATYPE, "expected: " + std::to_string(before) + " for attribute attr"}));
        }
        releaseRef(attr);
        releaseRef(base);
    }
}

// The first data type gives the length its default; a length already set
// stays whatever the data type becomes.
TEST_F(ApplAttrTest, FirstDataTypeGivesTheLengthItsDefault)
{
    struct Case {
        DataType code;
        int32_t length;
    };
    const Case cases[] = {
        {DT_STRING, 254},
        {DT_BLOB, 254},
        {DS_STRING, 254},
        {DT_EXTERNALREFERENCE, 254},
        {DS_EXTERNALREFERENCE, 254},
        {DT_DATE, 30},
        {DS_DATE, 30},
        {DT_LONG, 1},
        {DT_DOUBLE, 1},
        {DT_UNKNOWN, 1},
    };
    for (const Case &c : cases) {
        ApplAttr *attr = AA_Create("a", nullptr);
        EXPECT_EQ(AA_GetLength(attr), 0);
        AA_SetDataType(attr, c.code);
        EXPECT_EQ(AA_GetLength(attr), c.length) << c.code;
        releaseRef(attr);
    }
    ApplAttr *attr = AA_Create("a", nullptr);
    AA_SetDataType(attr, DT_DATE);
    AA_SetDataType(attr, DT_STRING);
    EXPECT_EQ(AA_GetLength(attr), 30);
    AA_SetDataTypeByName(attr, "dt_long");
    EXPECT_EQ(AA_GetDataType(attr), DT_LONG);
    EXPECT_EQ(AA_GetLength(attr), 30);
    releaseRef(attr);
}

// An attribute made from a base attribute, or given one later, takes its
// data type (a later one only while it has none), its enumeration name and
// its obligatory and unique flags, but no length.
TEST_F(ApplAttrTest, BaseAttributeLendsTypeEnumerationAndFlags)
{
    BaseAttr *base = base_attribute("kind", "DT_ENUM");
    BA_SetEnumDefName(base, "colors");
    BA_SetObligatory(base, TRUE);
    BA_SetUnique(base, TRUE);
    ApplAttr *attr = AA_Create("kind", base);
    EXPECT_EQ(AA_GetDataType(attr), DT_ENUM);
    EXPECT_EQ(take(AA_GetEnumDefName(attr, FALSE)), "colors");
    EXPECT_TRUE(AA_IsObligatory(attr));
    EXPECT_TRUE(AA_IsUnique(attr));
    EXPECT_TRUE(AA_IsSelected(attr));
    EXPECT_EQ(AA_GetLength(attr), 0);
    EXPECT_EQ(take(AA_GetBaseAttrName(attr, FALSE)), "kind");

    ApplAttr *typed = AA_Create("typed", nullptr);
    AA_SetDataType(typed, DT_LONG);
    BaseAttr *other = base_attribute("name", "DT_STRING");
    EXPECT_TRUE(AA_SetFather(typed, other));
    EXPECT_EQ(AA_GetDataType(typed), DT_LONG);  // kept: it had one
    EXPECT_FALSE(AA_IsObligatory(typed));
    EXPECT_TRUE(AA_SetFather(typed, nullptr));
    EXPECT_EQ(AA_GetBaseAttr(typed), nullptr);
    EXPECT_EQ(count_of(other), 1);  // the old base attribute was given back
    releaseRef(typed);
    releaseRef(other);
    releaseRef(attr);
    EXPECT_EQ(count_of(base), 1);
    releaseRef(base);
}

TEST_F(ApplAttrTest, CompareLooksAtDataTypeAndBaseAttributeOnly)
{
    Model model;
    BaseAttr *name = base_attribute("name", "DT_STRING");
    BaseAttr *version = base_attribute("version", "DT_STRING");
    ApplAttr *a = model.attribute("a", name);
    ApplAttr *b = AA_Create("b", name);
    ApplAttr *c = AA_Create("c", version);
    ApplAttr *d = AA_Create("d", nullptr);
    AA_SetDataType(d, DT_LONG);

    EXPECT_EQ(AA_Compare(a, b), 0);  // names differ, nothing else
    ERR_Reset();
    EXPECT_EQ(AA_Compare(a, d), DT_STRING - DT_LONG);
    EXPECT_EQ(last_report(),
              (Reported{AO_FOUND_DIFFERENCE,
                        "Application attribute a datatype 'DT_STRING' with 'DT_LONG' (d) at element Meas"}));
    ERR_Reset();
    EXPECT_NE(AA_Compare(a, c), 0);
    EXPECT_EQ(last_report(),
              (Reported{AO_FOUND_DIFFERENCE, "Application atribute a different base atrtibutes 'name' and 'version'"}));
    for (ApplAttr *attr : {a, b, c, d})
        releaseRef(attr);
    releaseRef(name);
    releaseRef(version);
}

// ---- names ---------------------------------------------------------------------------

// An unnamed reference attribute is named once, on first demand: joined of
// target element and relation unless its environment says "no" to unique
// reference names; AA_GetNameObject asks for the joined form in any case.
TEST_F(ApplAttrTest, ReferenceAttributesAreNamedOnceOnFirstDemand)
{
    struct Case {
        const char *option;  // USE_UNIQUE_REFNAME; nullptr: not set
        bool objectFirst;    // AA_GetNameObject before AA_GetName
        const char *name;
    };
    const Case cases[] = {
        {nullptr, false, "Target@rel"}, {"yes", false, "Target@rel"}, {"no", false, "rel"},
        {"NO", false, "rel"},           {"no", true, "Target@rel"},
    };
    for (const Case &c : cases) {
        Model model(c.option);
        ApplAttr *attr = unnamed_reference(model);
        if (c.objectFirst) {
            Generic *name = AA_GetNameObject(attr);
            ASSERT_NE(name, nullptr);
            EXPECT_STREQ(static_cast<const char *>(GEN_GetValue(name)), c.name);
            releaseRef(name);
        }
        EXPECT_EQ(take(AA_GetName(attr, FALSE)), c.name) << c.option;
        // Fixed: the other routine now gives the same name.
        Generic *name = AA_GetNameObject(attr);
        EXPECT_STREQ(static_cast<const char *>(GEN_GetValue(name)), c.name) << c.option;
        releaseRef(name);
        EXPECT_EQ(AA_CompareName(attr, c.name, STRCMP_EXACT), 0);
        releaseRef(attr);
    }
    // A generated name keeps its first 255 characters, the joined one too.
    for (const char *option : {"no", "yes"}) {
        Model model(option);
        ApplAttr *attr = model.attribute(nullptr);
        const std::string relation(300, 'r');
        ApplRef *reference = AR_Create(relation.c_str(), "Target");
        AA_SetReference(attr, reference);
        releaseRef(reference);
        const std::string expected =
            std::string(option) == "no" ? relation.substr(0, 255) : ("Target@" + relation).substr(0, 255);
        EXPECT_EQ(take(AA_GetName(attr, FALSE)), expected) << option;
        releaseRef(attr);
    }
}

TEST_F(ApplAttrTest, UnnamedAttributesMatchOnlyTheWildcardOrNoKey)
{
    Model model;
    ApplAttr *reference = unnamed_reference(model);
    ApplAttr *plain = AA_Create(nullptr, nullptr);
    for (ApplAttr *attr : {reference, plain}) {
        EXPECT_EQ(AA_CompareName(attr, "*", STRCMP_EXACT), 0);
        EXPECT_EQ(AA_CompareName(attr, nullptr, STRCMP_EXACT), 0);
    }
    ERR_Reset();
    EXPECT_EQ(AA_CompareName(reference, "rel", STRCMP_EXACT), -999);
    EXPECT_FALSE(ERR_isOccured());
    EXPECT_EQ(AA_CompareName(plain, "rel", STRCMP_EXACT), -999);
    EXPECT_EQ(last_report(), (Reported{AO_NO_ATTROBJ, "Application attribute"}));
    ERR_Reset();
    EXPECT_EQ(AA_GetName(plain, TRUE), nullptr);
    EXPECT_EQ(last_report(), (Reported{AO_NO_ATTROBJ, "Application attribute"}));

    EXPECT_TRUE(AA_SetName(plain, "Plain"));
    EXPECT_EQ(AA_CompareName(plain, "plain", STRCMP_IGNORE_CASE), 0);
    EXPECT_TRUE(AA_SetName(plain, "Renamed"));
    EXPECT_EQ(take(AA_GetName(plain, FALSE)), "Renamed");
    releaseRef(plain);
    releaseRef(reference);
}

// A named attribute answers the same through every reader whether or not
// its name generic was asked for; once made, the generic is the one object
// that holds the name, and a shared name handed out before stays readable.
TEST_F(ApplAttrTest, NamesReadTheSameBeforeAndAfterTheNameGenericIsMade)
{
    for (const bool objectAsked : {false, true}) {
        SCOPED_TRACE(objectAsked ? "generic made" : "no generic");
        ApplAttr *attr = AA_Create("Alpha", nullptr);
        const char *shared = AA_GetName(attr, TRUE);
        Generic *object = objectAsked ? AA_GetNameObject(attr) : nullptr;
        if (objectAsked) {
            ASSERT_NE(object, nullptr);
            EXPECT_STREQ(static_cast<const char *>(GEN_GetValue(object)), "Alpha");
            Generic *again = AA_GetNameObject(attr);
            EXPECT_EQ(again, object);
            releaseRef(again);
        }
        EXPECT_STREQ(shared, "Alpha");
        EXPECT_EQ(AA_CompareName(attr, "alpha", STRCMP_IGNORE_CASE), 0);
        EXPECT_NE(AA_CompareName(attr, "alpha", STRCMP_EXACT), 0);
        ERR_Reset();
        EXPECT_EQ(AA_CompareName(attr, nullptr, STRCMP_EXACT), -999);
        EXPECT_FALSE(ERR_isOccured());
        const std::string printed = trace_text([&] { AA_Print(attr); });
        EXPECT_NE(printed.find("APPLATTR Alpha"), std::string::npos) << printed;
        ApplAttr *copy = AA_Copy(attr);
        EXPECT_EQ(take(AA_GetName(copy, FALSE)), "Alpha");
        releaseRef(copy);

        EXPECT_TRUE(AA_SetName(attr, "Beta"));
        EXPECT_EQ(take(AA_GetName(attr, FALSE)), "Beta");
        EXPECT_EQ(AA_CompareName(attr, "Beta", STRCMP_EXACT), 0);
        if (objectAsked) {
            EXPECT_STREQ(static_cast<const char *>(GEN_GetValue(object)), "Beta");
        }
        Generic *after = AA_GetNameObject(attr);
        ASSERT_NE(after, nullptr);
        EXPECT_STREQ(static_cast<const char *>(GEN_GetValue(after)), "Beta");
        if (objectAsked) {
            EXPECT_EQ(after, object);
        }
        releaseRef(after);
        if (object)
            releaseRef(object);
        releaseRef(attr);
    }
}

// Searches of an element's attributes by name see names set later.
TEST_F(ApplAttrTest, RenamedAttributesAreFoundByTheirNewName)
{
    Model model;
    std::vector<ApplAttr *> attrs;
    for (int i = 0; i < 80; ++i)
        attrs.push_back(model.attribute(("attr" + std::to_string(i)).c_str()));
    ApplAttr *found = AE_GetApplAttrByName(model.element, "attr70", STRCMP_EXACT);
    EXPECT_EQ(found, attrs[70]);
    releaseRef(found);
    AA_SetName(attrs[70], "renamed");
    found = AE_GetApplAttrByName(model.element, "renamed", STRCMP_EXACT);
    EXPECT_EQ(found, attrs[70]);
    releaseRef(found);
    for (ApplAttr *attr : attrs)
        releaseRef(attr);
}

// ---- reference part ------------------------------------------------------------------

// The reference part holds its attribute: the caller's last reference still
// destroys both, also after the part was replaced.
TEST_F(ApplAttrTest, ReferencePartOwnsItsAttributeWithoutKeepingItAlive)
{
    ApplAttr *attr = AA_Create("r", nullptr);
    ApplRef *first = AR_Create("first", "T");
    ApplRef *second = AR_Create("second", "T");
    EXPECT_TRUE(AA_SetReference(attr, first));
    ApplAttr *owner = AR_GetApplAttr(first);
    EXPECT_EQ(owner, attr);
    releaseRef(owner);
    EXPECT_TRUE(AA_SetReference(attr, second));
    owner = AR_GetApplAttr(first);
    EXPECT_EQ(owner, nullptr);  // the replaced part let go of the attribute
    releaseRef(owner);
    EXPECT_EQ(count_of(first), 1);
    EXPECT_EQ(count_of(attr), 2);  // the caller's and the part's
    releaseRef(first);

    ApplAttr *copy = AA_Copy(attr);
    ApplRef *copied = AA_GetReference(copy);
    ASSERT_NE(copied, nullptr);
    EXPECT_NE(copied, second);
    owner = AR_GetApplAttr(copied);
    EXPECT_EQ(owner, copy);
    releaseRef(owner);
    releaseRef(copied);

    releaseRef(second);
    releaseRef(copy);
    releaseRef(attr);  // the sanitizer's leak check finds what stays
}

// A reference part taken over by a second attribute (a relation moved to
// another element) holds only the second: the first lives on while others
// hold it, and its end leaves the part with the second.
TEST_F(ApplAttrTest, ReferencePartTakenOverKeepsItsNewOwnerOnly)
{
    ApplAttr *first = AA_Create("first", nullptr);
    ApplAttr *second = AA_Create("second", nullptr);
    ApplRef *reference = AR_Create("moved", "T");
    ASSERT_TRUE(AA_SetReference(first, reference));
    releaseRef(reference);  // the first attribute holds it
    ASSERT_TRUE(AA_SetReference(second, reference));
    ApplAttr *owner = AR_GetApplAttr(reference);
    EXPECT_EQ(owner, second);
    releaseRef(owner);

    increaseRef(first);  // a holder besides the caller, as a log entry
    releaseRef(first);
    EXPECT_EQ(count_of(first), 1);  // alive for the holder
    char *name = AA_GetName(first, FALSE);
    EXPECT_STREQ(name, "first");
    free(name);

    releaseRef(first);  // the holder's: now it goes
    owner = AR_GetApplAttr(reference);
    EXPECT_EQ(owner, second);  // the part still belongs to the second
    releaseRef(owner);
    releaseRef(second);
}

// ---- enumerations ------------------------------------------------------------------

TEST_F(ApplAttrTest, EnumerationIsLookedUpOnceInTheEnvironment)
{
    Model model;
    EnumDef *colors = ED_Create("colors");
    ENV_AddEnumDef(model.environment, colors);
    ApplAttr *attr = model.attribute("kind");
    AA_SetDataType(attr, DT_ENUM);

    ERR_Reset();
    EXPECT_EQ(AA_GetEnumDef(attr), nullptr);
    EXPECT_EQ(last_report(),
              (Reported{AO_NOT_FOUND, "Attribute kind at application element Meas has no enumeration definition."}));
    ERR_Reset();
    EXPECT_EQ(AA_GetEnumDefName(attr, TRUE), nullptr);
    EXPECT_EQ(last_report(), (Reported{AO_MISSING_VALUE,
                                       "Datatype is DT_ENUM but the enumeration name is missing at attribute kind!"}));

    AA_SetEnumDefName(attr, "colors");
    EnumDef *found = AA_GetEnumDef(attr);
    EXPECT_EQ(found, colors);
    releaseRef(found);
    const int32_t kept = count_of(colors);
    found = AA_GetEnumDef(attr);  // kept: no second lookup, no second hold
    releaseRef(found);
    EXPECT_EQ(count_of(colors), kept);
    AA_SetEnumDefName(attr, "other");
    EXPECT_EQ(count_of(colors), kept - 1);  // given back with the old name

    // A name is taken from a definition kept without one.
    ApplAttr *bare = AA_Create("bare", nullptr);
    AA_SetDataType(bare, DT_ENUM);
    AA_SetEnumDef(bare, colors);
    EXPECT_EQ(take(AA_GetEnumDefName(bare, FALSE)), "colors");
    AA_SetDataType(bare, DT_LONG);
    ERR_Reset();
    EXPECT_EQ(AA_GetEnumDefName(bare, TRUE), nullptr);
    EXPECT_EQ(last_report(), (Reported{AO_INVALID_DATATYPE,
                                       "Datatype must be DT_ENUM to have a enumeration type at attribute bare!"}));
    releaseRef(bare);
    releaseRef(attr);
    releaseRef(colors);
}

// ---- units -------------------------------------------------------------------------------

// The unit instances of the model: "mm" of id 7 and "m" of id 2^32 + 1, with
// the number of lookups made.
std::atomic<int> g_nameLookups{0};
std::atomic<int> g_idLookups{0};
threadtest::Gate *g_lookupGate = nullptr;
std::atomic<int> g_lookupsWaiting{0};

char *fake_unit_name(ApplElem *element, T_LONGLONG id) noexcept
{
    ++g_nameLookups;
    char *name = AE_GetName(element, TRUE);
    if (!name || strcmp(name, "Unit") != 0)
        return nullptr;
    if (g_lookupGate) {
        // Both threads have looked the unit up before either keeps it.
        ++g_lookupsWaiting;
        g_lookupGate->wait();
    }
    if (id.low == 7 && id.high == 0)
        return strdup("mm");
    if (id.low == 1 && id.high == 1)
        return strdup("m");
    return nullptr;
}

T_LONGLONG fake_unit_id(ApplElem *, const char *name) noexcept
{
    ++g_idLookups;
    if (strcmp(name, "mm") == 0)
        return T_LONGLONG{7, 0};
    if (strcmp(name, "m") == 0)
        return T_LONGLONG{1, 1};
    return T_LONGLONG{0, 0};
}

const ivrel::UnitInstanceLookup kFakeUnits{fake_unit_name, fake_unit_id};

class ApplAttrUnits : public ApplAttrTest {
protected:
    void SetUp() override
    {
        ApplAttrTest::SetUp();
        saved_ = ivrel::set_unit_instance_lookup(&kFakeUnits);
        g_nameLookups = 0;
        g_idLookups = 0;
    }
    void TearDown() override { ivrel::set_unit_instance_lookup(saved_); }

private:
    const ivrel::UnitInstanceLookup *saved_ = nullptr;
};

TEST_F(ApplAttrUnits, UnitNameAndIdAreEachLookedUpOnce)
{
    Model model;
    ApplAttr *attr = model.attribute("length");
    EXPECT_EQ(AA_GetUnit(attr), nullptr);  // no unit at all: nothing asked
    EXPECT_EQ(g_nameLookups, 0);

    AA_SetUnitId(attr, 7, 0);
    const char *unit = AA_GetUnit(attr);
    EXPECT_STREQ(unit, "mm");
    EXPECT_EQ(AA_GetUnit(attr), unit);  // the kept text
    EXPECT_EQ(g_nameLookups, 1);
    AA_SetUnitId(attr, 1, 1);  // drops the kept name
    EXPECT_STREQ(AA_GetUnit(attr), "m");
    EXPECT_EQ(g_nameLookups, 2);

    AA_SetUnit(attr, "mm");
    const T_LONGLONG id = AA_GetUnitId(attr);
    EXPECT_EQ(id.low, 7u);
    EXPECT_EQ(id.high, 0u);
    AA_GetUnitId(attr);
    EXPECT_EQ(g_idLookups, 1);
    AA_SetUnit(attr, "km");  // unknown: asked again each time, stays 0
    EXPECT_EQ(AA_GetUnitId(attr).low, 0u);
    EXPECT_EQ(AA_GetUnitId(attr).low, 0u);
    EXPECT_EQ(g_idLookups, 3);

    // An attribute without element has no environment to ask.
    ApplAttr *loose = AA_Create("loose", nullptr);
    AA_SetUnitId(loose, 7, 0);
    EXPECT_EQ(AA_GetUnit(loose), nullptr);
    EXPECT_EQ(g_nameLookups, 2);
    // A copy takes the unit's name, not its id.
    ApplAttr *copy = AA_Copy(attr);
    EXPECT_STREQ(AA_GetUnit(copy), "km");
    releaseRef(copy);
    releaseRef(loose);
    releaseRef(attr);
}

// Two threads that fill the unit name at once both answer one kept text,
// which stays valid: the loser's own copy is the one given up.
TEST_F(ApplAttrUnits, ConcurrentFirstUsesShareOneKeptText)
{
    Model model;
    ApplAttr *attr = model.attribute("length");
    AA_SetUnitId(attr, 7, 0);
    ApplAttr *reference = unnamed_reference(model);

    threadtest::Gate gate;
    g_lookupGate = &gate;
    g_lookupsWaiting = 0;
    const char *units[2] = {nullptr, nullptr};
    char *names[2] = {nullptr, nullptr};
    auto fill = [&](int i) {
        units[i] = AA_GetUnit(attr);
        names[i] = AA_GetName(reference, TRUE);
        ThreadDetach();
    };
    std::thread first(fill, 0);
    std::thread second(fill, 1);
    while (g_lookupsWaiting < 2)
        std::this_thread::yield();
    gate.open();
    first.join();
    second.join();
    g_lookupGate = nullptr;

    EXPECT_EQ(g_nameLookups, 2);
    ASSERT_NE(units[0], nullptr);
    EXPECT_EQ(units[0], units[1]);
    EXPECT_STREQ(units[0], "mm");  // read after both fills: still the kept text
    EXPECT_EQ(AA_GetUnit(attr), units[0]);
    EXPECT_EQ(names[0], names[1]);
    EXPECT_STREQ(names[0], "Target@rel");
    releaseRef(reference);
    releaseRef(attr);
}

// ---- cards -------------------------------------------------------------------------------

TEST_F(ApplAttrTest, CardsHoldNumbersAndReportMissesUnlessVirtual)
{
    ApplAttr *attr = AA_Create("a", nullptr);
    EXPECT_FALSE(AA_SetCard(attr, nullptr, 1));
    EXPECT_TRUE(AA_SetCard(attr, "column", 5));
    EXPECT_TRUE(AA_SetCard(attr, "Column", -3));
    EXPECT_TRUE(AA_SetCard(attr, "column", 12));  // replaced
    EXPECT_EQ(AA_GetCard(attr, "column"), 12);
    EXPECT_EQ(AA_GetCard(attr, "Column"), -3);

    for (const ivbool isVirtual : {FALSE, TRUE}) {
        AA_SetVirtual(attr, isVirtual);
        ERR_Reset();
        EXPECT_EQ(AA_GetCard(attr, "COLUMN"), 0);
        if (isVirtual)
            EXPECT_FALSE(ERR_isOccured());
        else
            EXPECT_EQ(last_report(), (Reported{AO_NO_CARD, "COLUMN"}));
    }
    AA_SetVirtual(attr, 2);  // the lowest bit counts
    EXPECT_FALSE(AA_IsVirtual(attr));

    ApplAttr *copy = AA_Copy(attr);
    AA_SetCard(attr, "column", 1);
    EXPECT_EQ(AA_GetCard(copy, "column"), 12);
    releaseRef(copy);
    releaseRef(attr);
}

// Only the blocks handed over with their card are freed, when the attribute
// goes or the card is set anew; a number or a block the caller keeps never
// is (the sanitizer sees a wrong free or a leak).
TEST_F(ApplAttrTest, AddressCardsFreeOnlyTheBlocksTheyOwn)
{
    int kept = 0;
    ApplAttr *attr = AA_Create("a", nullptr);
    void *owned = malloc(16);
    void *replaced = malloc(16);
    EXPECT_TRUE(AA_SetCardAddress(attr, "lent", &kept, FALSE));
    EXPECT_TRUE(AA_SetCardAddress(attr, "owned", owned, TRUE));
    EXPECT_TRUE(AA_SetCardAddress(attr, "replaced", replaced, TRUE));
    EXPECT_TRUE(AA_SetCard(attr, "number", 42));
    EXPECT_EQ(AA_GetCardAddress(attr, "lent"), &kept);
    EXPECT_EQ(AA_GetCardAddress(attr, "owned"), owned);
    EXPECT_TRUE(AA_SetCard(attr, "replaced", 1));  // its block is freed
    ERR_Reset();
    EXPECT_EQ(AA_GetCard(attr, "owned"), 0);  // not a number
    EXPECT_TRUE(ERR_isOccured());
    EXPECT_EQ(AA_GetCardAddress(attr, "number"), nullptr);

    ApplAttr *copy = AA_Copy(attr);  // holds the addresses without owning them
    EXPECT_EQ(AA_GetCardAddress(copy, "owned"), owned);
    releaseRef(copy);
    releaseRef(attr);
    EXPECT_EQ(kept, 0);
}

// ---- copies and life ----------------------------------------------------------------------

TEST_F(ApplAttrTest, CopyTakesWhatItShouldAndLeavesTheRest)
{
    Model model;
    BaseAttr *base = base_attribute("name", "DT_STRING");
    ApplAttr *attr = model.attribute("a", base);
    AA_SetDataType(attr, DT_STRING);
    AA_SetLength(attr, 40);
    AA_SetCardinality(attr, 2, 3);
    AA_SetAutogenerate(attr, TRUE);
    AA_SetVirtual(attr, TRUE);
    AA_SetUnique(attr, TRUE);
    AccessControlList *acl = ACL_Create();
    AA_SetAccessControlList(attr, acl);
    AA_SetUnitId(attr, 9, 0);

    ApplAttr *copy = AA_Copy(attr);
    EXPECT_EQ(take(AA_GetName(copy, FALSE)), "a");
    EXPECT_EQ(AA_GetDataType(copy), DT_STRING);
    EXPECT_EQ(AA_GetLength(copy), 40);
    EXPECT_EQ(AA_GetCardinality(copy, 'N'), 2);
    EXPECT_EQ(AA_GetCardinality(copy, 'M'), 3);
    EXPECT_EQ(AA_GetCardinality(copy, 'X'), 0);
    EXPECT_TRUE(AA_IsAutogenerate(copy));
    EXPECT_TRUE(AA_IsVirtual(copy));
    EXPECT_TRUE(AA_IsUnique(copy));
    EXPECT_TRUE(AA_IsSelected(copy));
    EXPECT_EQ(AA_GetAccessControlList(copy), nullptr);
    EXPECT_EQ(AA_GetUnitId(copy).low, 0u);
    ApplElem *element = AA_GetApplElem(copy);
    EXPECT_EQ(element, model.element);
    releaseRef(element);
    BaseAttr *copiedBase = AA_GetBaseAttr(copy);
    EXPECT_EQ(copiedBase, base);
    releaseRef(copiedBase);
    // The copy has a name of its own.
    AA_SetName(copy, "b");
    EXPECT_EQ(take(AA_GetName(attr, FALSE)), "a");
    releaseRef(copy);

    releaseRef(attr);
    releaseRef(acl);
    releaseRef(base);
}

// An attribute lives as long as its element's list holds it, and leaves the
// list when it is destroyed.
TEST_F(ApplAttrTest, ElementHoldsItsAttributes)
{
    Model model;
    ApplAttr *attr = model.attribute("a");
    EXPECT_EQ(AE_GetApplAttrCount(model.element), 1);
    EXPECT_EQ(count_of(attr), 2);
    EXPECT_TRUE(AE_RemoveAttribute(model.element, attr));
    EXPECT_EQ(count_of(attr), 1);
    EXPECT_EQ(AE_GetApplAttrCount(model.element), 0);
    ApplElem *element = AA_GetApplElem(attr);
    EXPECT_EQ(element, model.element);
    releaseRef(element);
    releaseRef(attr);  // destroyed; gives its element back
}

TEST_F(ApplAttrTest, PrintWritesOneLineAndFlushes)
{
    Model model;
    ApplAttr *attr = model.attribute("kind");
    AA_SetDataType(attr, DT_ENUM);
    AA_SetVirtual(attr, TRUE);
    const std::string text = trace_text([&] { EXPECT_TRUE(AA_Print(attr)); });
    EXPECT_NE(text.find("APPLATTR kind"), std::string::npos) << text;
    EXPECT_NE(text.find(", DATATYPE DT_ENUM[Unknown] Virtual attribute"), std::string::npos) << text;
    releaseRef(attr);
}

}  // namespace

}  // namespace appl_attr_test
