// The ASAM ODS base model shipped in data/: a root whose catalog names it
// loads it without complaint, with every base element, the attributes,
// references and enumerations of the published model, and the version.
#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <string>
#include <vector>

#include "ivrel_asamc.h"
#include "ivrel_base_elements.h"
#include "ivrel_base_model.h"
#include "ivrel_datatypes.h"
#include "ivrel_enum_def.h"
#include "ivrel_error.h"
#include "ivrel_object.h"
#include "ivrel_object_list.h"
#include "platform/env.h"
#include "support/test_support.h"

namespace ods_base_model_test {

namespace {

using namespace ivtest;

// Every base element of the model and its ASAM id as the kernel's table of
// base-element ids (ivrel_base_elements.h) names it: the tests below check
// that table against the shipped file, and that the file has no other
// element.
struct ElementRow {
    const char *name;
    int32_t id;
};
constexpr ElementRow kElements[] = {
#define ELEMENT_ROW(name, id) {#name, BE_ID_##name},
    IVREL_BASE_ELEMENTS(ELEMENT_ROW)
#undef ELEMENT_ROW
};

// Relationships and relation types of base references.
constexpr int32_t kFather = 0, kChild = 1, kInfoTo = 2, kInfoFrom = 3;
constexpr int32_t kFatherChild = 0, kInfo = 1;

// The kernel id the file gives every element.
int32_t kernel_id(int32_t asamId) { return 100 + asamId; }

// An object the test holds one reference on, given back at the end of its
// scope.
template <class T>
class Held {
public:
    explicit Held(T *object = nullptr) : object_(object) {}
    ~Held() { releaseRef(object_); }
    Held(const Held &) = delete;
    Held &operator=(const Held &) = delete;
    T *get() const { return object_; }
    operator T *() const { return object_; }

private:
    T *object_;
};

// The objects of a list, each with the test's reference.
template <class T>
class HeldList {
public:
    explicit HeldList(ObjectList *list) : list_(list) {}
    ~HeldList() { ObjectListDelete(list_); }
    HeldList(const HeldList &) = delete;
    HeldList &operator=(const HeldList &) = delete;
    std::vector<T *> items() const
    {
        std::vector<T *> out;
        for (int32_t i = 0; list_ && i < list_->count; ++i)
            out.push_back(static_cast<T *>(list_->objects[i]));
        return out;
    }

private:
    ObjectList *list_;
};

std::string name_of(BaseElem *element) { return element ? BE_GetName(element, TRUE) : "<none>"; }
std::string name_of(BaseRef *reference)
{
    const char *name = reference ? BR_GetName(reference, TRUE) : nullptr;
    return name ? name : "<none>";
}

class OdsBaseModel : public KernelTest {
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        const std::string catalog = ivtest::shipped_model_catalog(dir_);
        ERR_SetLogErrors(3);
        root_ = AC_Create(catalog.c_str());
        ERR_SetLogErrors(0);
        ASSERT_NE(root_, nullptr);
    }
    void TearDown() override { AC_Delete(root_); }

    BaseElem *element(const char *name) { return AC_GetBaseElemByName(root_, name); }

    // The reports echoed while the root was made, as "letter name parameter".
    std::vector<std::string> reports_above_information() const
    {
        static const std::regex echo(R"(Message: ([EWI]), (\w+) \(\d+\),.*?line: \d+(?: parameter: (.*))?)");
        std::vector<std::string> found;
        for (const std::string &call : trace_.calls()) {
            std::smatch m;
            if (std::regex_search(call, m, echo) && m[1] != "I")
                found.push_back(m[1].str() + " " + m[2].str() + " " + m[3].str());
        }
        return found;
    }

    TempDir dir_{"ivrel-ods-model"};
    SavedEnv env_{"IVREL_REGISTRY_USER", "IVREL_REGISTRY_MACHINE"};
    TraceCapture trace_;
    AsamC *root_ = nullptr;
};

// The shipped file loads without a syntax error, unknown data type, orphan
// or unpaired reference: nothing above information is reported.
TEST_F(OdsBaseModel, LoadsWithoutWarningsOrErrors)
{
    EXPECT_EQ(reports_above_information(), std::vector<std::string>{});
    EXPECT_EQ(take(AC_GetBaseModelVersion(root_)), "asam31");
}

// Every element is found by its ASAM id and by its kernel id, and by a
// search below the environment, whose father chain it ends in; the pool
// holds no other element.  The environment is the root of the base
// structure.
TEST_F(OdsBaseModel, EveryElementHasItsIdsAndHangsBelowTheEnvironment)
{
    Held<BaseElem> environment(AC_GetBaseElem(root_));
    ASSERT_NE(environment.get(), nullptr);
    EXPECT_EQ(name_of(environment), "AoEnvironment");
    EXPECT_EQ(BE_GetId(environment), 1);

    for (const ElementRow &row : kElements) {
        SCOPED_TRACE(row.name);
        Held<BaseElem> byId(AC_GetBaseElemById(root_, row.id));
        ASSERT_NE(byId.get(), nullptr);
        EXPECT_EQ(name_of(byId), row.name);
        EXPECT_EQ(BE_GetIvrelId(byId), kernel_id(row.id));
        Held<BaseElem> byKernelId(AC_GetBaseElemById(root_, kernel_id(row.id)));
        EXPECT_EQ(byKernelId.get(), byId.get());
        Held<BaseElem> below(BE_GetBaseElemById(environment, row.id));
        EXPECT_EQ(below.get(), byId.get());

        int steps = 0;
        BaseElem *at = byId;
        BE_IncreaseRef(at);
        while (BaseElem *father = BE_GetFather(at)) {
            releaseRef(at);
            at = father;
            if (++steps > 10)
                break;
        }
        EXPECT_EQ(at, environment.get()) << "top of the father chain: " << name_of(at);
        releaseRef(at);
    }
    HeldList<BaseElem> all(AC_ListBaseElemsByName(root_, "*", 2));
    EXPECT_EQ(all.items().size(), std::size(kElements));
}

// A few attributes with their data types and flags; and every element has
// exactly one key attribute, "id", and an obligatory "name".
TEST_F(OdsBaseModel, AttributesHaveTheirTypesAndFlags)
{
    struct Row {
        const char *element;
        const char *attribute;
        DataType type;
        bool key, obligatory, unique;
        const char *enumeration;
    } const rows[] = {
        {"AoTest", "id", DT_LONGLONG, true, true, true, nullptr},
        {"AoUnit", "name", DT_STRING, false, true, false, nullptr},
        {"AoEnvironment", "external_references", DS_EXTERNALREFERENCE, false, false, false, nullptr},
        {"AoEnvironment", "base_model_version", DT_STRING, false, false, false, nullptr},
        {"AoMeasurement", "measurement_begin", DT_DATE, false, false, false, nullptr},
        {"AoMeasurementQuantity", "datatype", DT_ENUM, false, true, false, "datatype_enum"},
        {"AoMeasurementQuantity", "interpolation", DT_ENUM, false, false, false, "interpolation_enum"},
        {"AoMeasurementQuantity", "dimension", DS_LONG, false, false, false, nullptr},
        {"AoLocalColumn", "sequence_representation", DT_ENUM, false, true, false, "seq_rep_enum"},
        {"AoLocalColumn", "flags", DS_SHORT, false, false, false, nullptr},
        {"AoLocalColumn", "generation_parameters", DS_DOUBLE, false, false, false, nullptr},
        {"AoLocalColumn", "values", DT_UNKNOWN, false, false, false, nullptr},
        {"AoLocalColumn", "raw_datatype", DT_ENUM, false, false, false, "datatype_enum"},
        {"AoExternalComponent", "value_type", DT_ENUM, false, true, false, "typespec_enum"},
        {"AoExternalComponent", "start_offset", DT_LONG, false, true, false, nullptr},
        {"AoUnit", "factor", DT_DOUBLE, false, true, false, nullptr},
        {"AoPhysicalDimension", "luminous_intensity_exp", DT_LONG, false, true, false, nullptr},
        {"AoPhysicalDimension", "length_exp_den", DT_LONG, false, false, false, nullptr},
        {"AoUser", "password", DT_STRING, false, false, false, nullptr},
        {"AoUserGroup", "superuser_flag", DT_SHORT, false, false, false, nullptr},
        {"AoParameter", "parameter_datatype", DT_ENUM, false, true, false, "datatype_enum"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.element) + "." + row.attribute);
        Held<BaseElem> owner(element(row.element));
        ASSERT_NE(owner.get(), nullptr);
        Held<BaseAttr> attribute(BE_GetBaseAttrByName(owner, row.attribute, 0));
        ASSERT_NE(attribute.get(), nullptr);
        EXPECT_EQ(BA_GetDataType(attribute), row.type);
        EXPECT_EQ(BA_isKey(attribute) != 0, row.key);
        EXPECT_EQ(BA_IsObligatory(attribute) != 0, row.obligatory);
        EXPECT_EQ(BA_IsUnique(attribute) != 0, row.unique);
        if (row.enumeration) {
            EXPECT_EQ(take(BA_GetEnumDefName(attribute, FALSE)), row.enumeration);
        }
    }

    for (const ElementRow &row : kElements) {
        SCOPED_TRACE(row.name);
        Held<BaseElem> owner(element(row.name));
        std::vector<std::string> keys;
        HeldList<BaseAttr> attributes(BE_ListAttributes(owner));
        for (BaseAttr *attribute : attributes.items()) {
            if (BA_isKey(attribute))
                keys.push_back(take(BA_GetName(attribute, FALSE)).value_or("<none>"));
            // An enumeration attribute names an enumeration of the model.
            if (BA_GetDataType(attribute) == DT_ENUM) {
                const std::string name = take(BA_GetEnumDefName(attribute, FALSE)).value_or("<none>");
                Held<EnumDef> enumeration(AC_GetEnumDefByName(root_, name.c_str()));
                EXPECT_NE(enumeration.get(), nullptr) << name;
            }
        }
        EXPECT_EQ(keys, std::vector<std::string>{"id"});
        Held<BaseAttr> name(BE_GetBaseAttrByName(owner, "name", 0));
        ASSERT_NE(name.get(), nullptr);
        EXPECT_TRUE(BA_IsObligatory(name));
    }
}

// Known references with target, relationship, range and the name of the
// reference they are paired with.
TEST_F(OdsBaseModel, ReferencesHaveTheirRangesAndInverses)
{
    constexpr uint16_t kMany = 65535;
    struct Row {
        const char *element;
        const char *reference;
        const char *target;
        int32_t relationship;
        uint16_t minimum, maximum;
        bool obligatory;
        const char *inverse;
    } const rows[] = {
        {"AoTest", "children", "AoSubTest", kChild, 0, kMany, true, "parent_test"},
        {"AoSubTest", "parent_test", "AoTest", kFather, 0, 1, false, "children"},
        // A relation of an element with itself pairs its two sides.
        {"AoSubTest", "parent_test", "AoSubTest", kFather, 0, 1, false, "children"},
        {"AoSubTest", "children", "AoSubTest", kChild, 0, kMany, true, "parent_test"},
        {"AoSubTest", "children", "AoMeasurement", kChild, 0, kMany, true, "test"},
        {"AoMeasurement", "measurement_quantities", "AoMeasurementQuantity", kChild, 0, kMany, true, "measurement"},
        {"AoMeasurementQuantity", "measurement", "AoMeasurement", kFather, 1, 1, true, "measurement_quantities"},
        {"AoMeasurement", "submatrices", "AoSubmatrix", kChild, 0, kMany, true, "measurement"},
        {"AoSubmatrix", "local_columns", "AoLocalColumn", kChild, 0, kMany, true, "submatrix"},
        {"AoLocalColumn", "measurement_quantity", "AoMeasurementQuantity", kInfoTo, 1, 1, true, "local_columns"},
        {"AoLocalColumn", "external_component", "AoExternalComponent", kChild, 0, kMany, true, "local_column"},
        {"AoMeasurementQuantity", "unit", "AoUnit", kInfoTo, 0, 1, true, "measurement_quantities"},
        {"AoMeasurementQuantity", "quantity", "AoQuantity", kInfoTo, 0, 1, true, "measurement_quantities"},
        {"AoQuantity", "default_unit", "AoUnit", kInfoTo, 0, 1, true, "quantities"},
        {"AoPhysicalDimension", "units", "AoUnit", kInfoFrom, 0, kMany, true, "phys_dimension"},
        {"AoUnit", "phys_dimension", "AoPhysicalDimension", kInfoTo, 1, 1, true, "units"},
        {"AoUnitGroup", "units", "AoUnit", kInfoTo, 0, kMany, true, "unit_groups"},
        {"AoUser", "groups", "AoUserGroup", kInfoTo, 0, kMany, true, "users"},
        {"AoUnitUnderTestPart", "parent_unit_under_test", "AoUnitUnderTest", kFather, 0, 1, false, "children"},
        {"AoParameter", "parameter_set", "AoParameterSet", kFather, 1, 1, true, "parameters"},
        {"AoAttributeMap", "name_mapping", "AoNameMap", kFather, 1, 1, true, "attribute_mapping"},
        {"AoEnvironment", "top_level_elements", "AoTest", kChild, 0, kMany, false, "environment"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.element) + "." + row.reference + " -> " + row.target);
        Held<BaseElem> owner(element(row.element));
        Held<BaseElem> target(element(row.target));
        ASSERT_NE(owner.get(), nullptr);
        ASSERT_NE(target.get(), nullptr);
        Held<BaseRef> reference(BE_GetBaseRefByNameToBaseElem(owner, row.reference, 0, target));
        ASSERT_NE(reference.get(), nullptr);
        EXPECT_EQ(BR_GetRelationship(reference), row.relationship);
        EXPECT_EQ(BR_GetType(reference), row.relationship <= kChild ? kFatherChild : kInfo);
        const RelationRange *range = BR_GetRelationRange(reference);
        ASSERT_NE(range, nullptr);
        EXPECT_EQ(range->minimum, row.minimum);
        EXPECT_EQ(range->maximum, row.maximum);
        EXPECT_EQ(BR_IsObligatory(reference) != 0, row.obligatory);

        Held<BaseRef> inverse(BR_GetInvReference(reference));
        ASSERT_NE(inverse.get(), nullptr);
        EXPECT_EQ(name_of(inverse), row.inverse);
        EXPECT_EQ(take(BR_GetInvName(reference, FALSE)), row.inverse);
        EXPECT_EQ(BR_GetRelationship(inverse), BR_GetInvRelationship(reference));
    }
}

// Every reference of the model has its target, and an inverse that starts
// at that target and leads back; a reference from an element to itself may
// be its own inverse.
TEST_F(OdsBaseModel, EveryReferenceHasATargetAndAnInverse)
{
    int references = 0;
    for (const ElementRow &row : kElements) {
        Held<BaseElem> owner(element(row.name));
        HeldList<BaseRef> list(BE_ListReferences(owner));
        EXPECT_FALSE(list.items().empty()) << row.name;
        for (BaseRef *reference : list.items()) {
            ++references;
            SCOPED_TRACE(std::string(row.name) + "." + name_of(reference) + " -> " +
                         BR_GetTargetBaseElemName(reference));
            Held<BaseElem> target(BR_GetTargetBaseElem(reference));
            ASSERT_NE(target.get(), nullptr);
            Held<BaseRef> inverse(BR_GetInvReference(reference));
            ASSERT_NE(inverse.get(), nullptr);
            Held<BaseElem> inverseOwner(BR_GetBaseElem(inverse));
            Held<BaseElem> inverseTarget(BR_GetTargetBaseElem(inverse));
            Held<BaseRef> back(BR_GetInvReference(inverse));
            EXPECT_EQ(inverseOwner.get(), target.get());
            EXPECT_EQ(inverseTarget.get(), owner.get());
            EXPECT_EQ(back.get(), reference);
            if (target.get() != owner.get()) {
                EXPECT_EQ(BR_GetRelationship(inverse), BR_GetInvRelationship(reference));
            }
        }
    }
    EXPECT_GT(references, 0);
}

// The enumerations hold the published items; datatype_enum and seq_rep_enum
// agree with the kernel's own names of data types and sequence
// representations.  They are read-only.
TEST_F(OdsBaseModel, EnumerationsHoldTheirItems)
{
    struct Row {
        const char *name;
        int32_t count;
        const char *item;
        int32_t value;
    } const rows[] = {
        {"datatype_enum", 32, "DT_ENUM", 30},
        {"typespec_enum", 33, "ieeefloat8", 6},
        {"typespec_enum", 33, "dt_string", 12},
        {"typespec_enum", 33, "dt_bit_ieeefloat_beo", 32},
        {"interpolation_enum", 3, "linear_interpolation", 1},
        {"seq_rep_enum", 12, "external_component", 7},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.name) + "." + row.item);
        Held<EnumDef> enumeration(AC_GetEnumDefByName(root_, row.name));
        ASSERT_NE(enumeration.get(), nullptr);
        EXPECT_EQ(ED_GetCount(enumeration), row.count);
        EXPECT_EQ(ED_GetItem(enumeration, row.item), row.value);
        EXPECT_TRUE(ED_IsReadOnly(enumeration));
    }

    Held<EnumDef> datatypes(AC_GetEnumDefByName(root_, "datatype_enum"));
    for (int32_t code = DT_UNKNOWN; code <= DS_ENUM; ++code)
        EXPECT_EQ(take(ED_GetItemName(datatypes, code)), DataTypeToName(code)) << code;
    Held<EnumDef> representations(AC_GetEnumDefByName(root_, "seq_rep_enum"));
    for (int32_t code = 0; code < 12; ++code)
        EXPECT_EQ(take(ED_GetItemName(representations, code)), Sequence_representation2String(code)) << code;
}

}  // namespace

}  // namespace ods_base_model_test
