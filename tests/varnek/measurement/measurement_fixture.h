// What the measurement tests share: a store made by odsqlite-init with
// measurements of one and of several submatrices, users and groups, and a
// session of alice opened on it as a client opens one.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../session/session_fixture.h"
#include "internal/application_element.h"
#include "internal/instance_element.h"
#include "internal/measurement.h"
#include "internal/session.h"
#include "internal/structure.h"
#include "ivrel_env_lookup.h"
#include "ivrel_environment.h"
#include "ivrel_error.h"
#include "support/test_support.h"
#include "varnek_application_element.h"
#include "varnek_application_structure.h"
#include "varnek_column.h"
#include "varnek_instance_element.h"
#include "varnek_measurement.h"
#include "varnek_session.h"
#include "varnek_value_matrix.h"

namespace measurementtest {

using sessiontest::last_report;
using sessiontest::taken;

// The model; `%ACL%` is replaced by the security line of the local columns.
inline constexpr const char *kModel = R"(
element Environment base AoEnvironment id 1 table ENVIRONMENT
  attribute id type longlong base id column ID
  attribute name type string base name length 50
element PhysDimension base AoPhysicalDimension id 2 table PHYS_DIMENSION
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  attribute length_exp type long base length_exp
  attribute mass_exp type long base mass_exp
  attribute time_exp type long base time_exp
  attribute current_exp type long base current_exp
  attribute temperature_exp type long base temperature_exp
  attribute molar_amount_exp type long base molar_amount_exp
  attribute luminous_intensity_exp type long base luminous_intensity_exp
element Unit base AoUnit id 3 table UNIT
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  attribute factor type double base factor
  attribute offset type double base offset
  reference phys_dimension to PhysDimension base phys_dimension inverse units range 1 1
element Quantity base AoQuantity id 4 table QUANTITY
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  reference default_unit to Unit base default_unit inverse quantities range 0 1
element Test base AoTest id 5 table TEST
  attribute id type longlong base id column ID
  attribute name type string base name length 50
element SubTest base AoSubTest id 6 table SUBTEST
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  reference parent_test to Test base parent_test inverse children range 1 1
element Measurement base AoMeasurement id 7 table MEASUREMENT
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  reference test to SubTest base test inverse children range 1 1
element MeasurementQuantity base AoMeasurementQuantity id 8 table MEA_QUANTITY
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  attribute datatype type enum base datatype enum datatype_enum
  reference measurement to Measurement base measurement inverse measurement_quantities range 1 1
  reference quantity to Quantity base quantity inverse measurement_quantities range 0 1
  reference unit to Unit base unit inverse measurement_quantities range 0 1
element Submatrix base AoSubmatrix id 9 table SUBMATRIX
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  attribute number_of_rows type long base number_of_rows
  reference measurement to Measurement base measurement inverse submatrices range 1 1
element LocalColumn base AoLocalColumn id 10 table LOCAL_COLUMN%SECURITY%
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  attribute global_flag type short base global_flag
  attribute independent type short base independent
  attribute sequence_representation type enum base sequence_representation enum seq_rep_enum
  attribute generation_parameters type ds_double base generation_parameters
  attribute raw_datatype type enum base raw_datatype enum datatype_enum
  attribute values type ds_double base values
  reference submatrix to Submatrix base submatrix inverse local_columns range 1 1
  reference measurement_quantity to MeasurementQuantity base measurement_quantity inverse local_columns range 1 1
%ACL%
element User base AoUser id 11 table USERS
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  attribute password type string base password length 64
element Group base AoUserGroup id 12 table GROUPS
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  attribute superuser type short base superuser_flag
  reference users to User base users inverse groups range 0 -1
)";

// Measurement 1: one submatrix.  Measurement 2: two submatrices merged on
// "time" (1, 2, 3 and 2, 3, 4).  Measurement 3: two submatrices whose
// independent columns are of different quantities.  Measurement 4: none.
inline constexpr const char *kInstances = R"(
instances Environment
  row 1 name=measurements
instances PhysDimension
  row 1 name=time length_exp=0 mass_exp=0 time_exp=1 current_exp=0 temperature_exp=0 molar_amount_exp=0 luminous_intensity_exp=0
instances Unit
  row 1 name=s factor=1 offset=0 phys_dimension=1
  row 2 name=ms factor=0.001 offset=0 phys_dimension=1
instances Quantity
  row 1 name=duration default_unit=1
instances Test
  row 1 name=test
instances SubTest
  row 1 name=sub parent_test=1
instances Measurement
  row 1 name=single test=1
  row 2 name=merged test=1
  row 3 name=mixed test=1
  row 4 name=empty test=1
  row 5 name=raw test=1
instances MeasurementQuantity
  row 1 name=time datatype=7 measurement=1 unit=1
  row 2 name=speed datatype=7 measurement=1 quantity=1
  row 3 name=plain datatype=7 measurement=1
  row 4 name=time datatype=7 measurement=2
  row 5 name=speed datatype=7 measurement=2
  row 6 name=temp datatype=7 measurement=2
  row 7 name=x datatype=7 measurement=3
  row 8 name=y datatype=7 measurement=3
  row 9 name=t datatype=7 measurement=5
  row 10 name=r measurement=5
  row 11 name=q datatype=7 measurement=5
instances Submatrix
  row 1 name=s1 number_of_rows=5 measurement=1
  row 2 name=a number_of_rows=3 measurement=2
  row 3 name=b number_of_rows=3 measurement=2
  row 4 name=c number_of_rows=2 measurement=3
  row 5 name=d number_of_rows=2 measurement=3
  row 6 name=e number_of_rows=4 measurement=5
instances User
  row 1 name=alice password=4cecaff2b30bbe75ce7322109164cfb5
instances Group
  row 10 name=staff superuser=0
  link users 10 1
instances LocalColumn
  row 1 name=time independent=1 sequence_representation=0 raw_datatype=7 values=0,0.5,1,1.5,2 submatrix=1 measurement_quantity=1
  row 2 name=speed independent=0 sequence_representation=0 raw_datatype=7 values=10,11,12,13,14 submatrix=1 measurement_quantity=2
  row 3 name=plain independent=0 sequence_representation=0 raw_datatype=7 values=1,2,3,4,5 submatrix=1 measurement_quantity=3
  row 4 name=time independent=1 sequence_representation=0 raw_datatype=7 values=1,2,3 submatrix=2 measurement_quantity=4
  row 5 name=speed independent=0 sequence_representation=0 raw_datatype=7 values=10,20,30 submatrix=2 measurement_quantity=5
  row 6 name=time independent=1 sequence_representation=0 raw_datatype=7 values=2,3,4 submatrix=3 measurement_quantity=4
  row 7 name=temp independent=0 sequence_representation=0 raw_datatype=7 values=5,6,7 submatrix=3 measurement_quantity=6
  row 8 name=x independent=1 sequence_representation=0 raw_datatype=7 values=1,2 submatrix=4 measurement_quantity=7
  row 9 name=y independent=1 sequence_representation=0 raw_datatype=7 values=1,2 submatrix=5 measurement_quantity=8
  row 10 name=t independent=1 sequence_representation=0 raw_datatype=7 values=0,1,2,3 submatrix=6 measurement_quantity=9
  row 11 name=r independent=0 sequence_representation=4 raw_datatype=7 generation_parameters=1,2 values=0.5,1,2,4 submatrix=6 measurement_quantity=10
  row 12 name=q_raw independent=0 sequence_representation=4 raw_datatype=7 generation_parameters=1,2 values=0.5,1,2,4 submatrix=6 measurement_quantity=11
)";

inline std::string replaced(std::string text, const std::string &key, const std::string &by)
{
    for (size_t at; (at = text.find(key)) != std::string::npos;)
        text.replace(at, key.size(), by);
    return text;
}

// The model with the local columns under security with the given rights of
// group staff (READ 1, UPDATE 2), or without security.
inline std::string model(int rights = -1)
{
    std::string m = replaced(kModel, "%SECURITY%", rights < 0 ? "" : " security 1");
    return replaced(m, "%ACL%", rights < 0 ? "" : "  acl 10 " + std::to_string(rights));
}

// A session of alice over a store of the model with the local-column rights
// given (-1: no security).
class MeasurementStore : public testing::Test {
protected:
    explicit MeasurementStore(int rights = -1) : model_(model(rights)), store_(model_.c_str(), kInstances) {}
    // A session over a store of the model given.
    explicit MeasurementStore(std::string modelText) : model_(std::move(modelText)), store_(model_.c_str(), kInstances)
    {
    }

    void SetUp() override
    {
        ERR_Reset();
        saved_ = std::make_unique<ivtest::SavedEnv>(
            std::initializer_list<const char *>{"IVREL_REGISTRY_USER", "IVREL_REGISTRY_MACHINE"});
        plat::env_set("IVREL_REGISTRY_USER", (store_.dir / "user-registry").c_str());
        plat::env_set("IVREL_REGISTRY_MACHINE", (store_.dir / "machine-registry").c_str());
        service_ = AoService_Create(("INIFILE=" + store_.catalog(catalogLines_).string()).c_str());
        ASSERT_NE(service_, nullptr);
        factory_ = AoService_NewFactory(service_, "Store", nullptr);
        ASSERT_NE(factory_, nullptr);
        session_ = AoFactory_NewSession(factory_, "USER=alice,PASSWORD=wonderland");
        ASSERT_NE(session_, nullptr) << last_report().parameter;
        structure_ = AoSession_GetApplicationStructure(session_);
        ASSERT_NE(structure_, nullptr);
    }
    void TearDown() override
    {
        for (InstanceElement *i : instances_)
            InstanceElement_Delete(i);
        if (structure_)
            ApplicationStructure_Delete(structure_);
        if (session_) {
            AoSession_Close(session_);
            AoSession_Delete(session_);
        }
        if (factory_)
            AoFactory_Delete(factory_);
        if (service_)
            AoService_Delete(service_);
        SysDestroyEnv();
    }

    // The instance of the element with the id (kept until the end).
    InstanceElement *instance(const char *elementName, uint64_t id)
    {
        ApplElem *kernel = ENV_GetApplElemByName(structure_->env, elementName);
        EXPECT_NE(kernel, nullptr) << elementName;
        ApplicationElement *element =
            kernel ? ApplicationStructure_GetElementByIvrelApplElem(structure_, kernel) : nullptr;
        if (kernel)
            releaseRef(kernel);
        const T_LONGLONG key{static_cast<uint32_t>(id), static_cast<uint32_t>(id >> 32)};
        InstanceElement *found = element ? ApplicationElement_GetInstanceById(element, &key) : nullptr;
        if (element)
            ApplicationElement_Delete(element);
        EXPECT_NE(found, nullptr) << elementName << " " << id;
        if (found)
            instances_.push_back(found);
        return found;
    }

    InstanceElement *measurement(uint64_t id) { return instance("Measurement", id); }

    std::string model_;
    std::string catalogLines_;  // lines of the service's catalog section
    sessiontest::StoreFixture store_;
    std::unique_ptr<ivtest::SavedEnv> saved_;
    AoService *service_ = nullptr;
    AoFactory *factory_ = nullptr;
    AoSession *session_ = nullptr;
    ApplicationStructure *structure_ = nullptr;
    std::vector<InstanceElement *> instances_;
};

// The row map of entry s as a vector.
inline std::vector<int32_t> row_map(ValueMatrix *matrix, int32_t s)
{
    if (!matrix->entries[s].rowMap)
        return {};
    return {matrix->entries[s].rowMap, matrix->entries[s].rowMap + matrix->rowCount};
}

// The names of a string list, which is given back.
inline std::vector<std::string> names(StringList *list)
{
    std::vector<std::string> out;
    for (int32_t i = 0; list && i < list->count; ++i)
        out.emplace_back(list->stream[i] ? list->stream[i] : "");
    StringListDelete(list);
    return out;
}

}  // namespace measurementtest
