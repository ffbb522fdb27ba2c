// What the measurement tests share: a store made by odsqlite-init with
// measurements of one and of several submatrices, users and groups, and a
// session of alice opened on it as a client opens one.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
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
#include "ivrel_inst_attr.h"
#include "ivrel_stream.h"
#include "support/store_sessions.h"
#include "support/test_support.h"
#include "varnek_application_element.h"
#include "varnek_application_relation.h"
#include "varnek_application_structure.h"
#include "varnek_column.h"
#include "varnek_instance_element.h"
#include "varnek_measurement.h"
#include "varnek_name_value.h"
#include "varnek_session.h"
#include "varnek_transaction.h"
#include "varnek_ts_union_seq.h"
#include "varnek_ts_value.h"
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

// The model and instances without the local columns' attributes "values"
// and "global_flag": their values and flags are kept in the store's value
// tables only, so that columns of any data type can be added (the
// attribute's column keeps values of its own type alone).
inline std::string model_without_values()
{
    return replaced(replaced(model(), "  attribute values type ds_double base values\n", ""),
                    "  attribute global_flag type short base global_flag\n", "");
}
inline std::string instances_without_values()
{
    std::string text = kInstances;
    for (size_t at; (at = text.find(" values=")) != std::string::npos;)
        text.erase(at, text.find_first_of(" \n", at + 1) - at);
    return text;
}

// A session of alice over a store of the model with the local-column rights
// given (-1: no security).
class MeasurementStore : public ivtest::StoreSessions<> {
protected:
    explicit MeasurementStore(int rights = -1) : MeasurementStore(model(rights)) {}
    // A session over a store of the model given.
    explicit MeasurementStore(std::string modelText, std::string instancesText = kInstances)
        : StoreSessions(modelText.c_str(), instancesText.c_str()),
          model_(std::move(modelText)),
          instancesText_(std::move(instancesText))
    {
    }

    void SetUp() override
    {
        StoreSessions::SetUp();
        session_ = open_session(catalogLines_, "USER=alice,PASSWORD=wonderland");
        ASSERT_NE(session_, nullptr);
        structure_ = AoSession_GetApplicationStructure(session_);
        ASSERT_NE(structure_, nullptr);
    }
    void TearDown() override
    {
        for (InstanceElement *i : instances_)
            InstanceElement_Delete(i);
        if (structure_)
            ApplicationStructure_Delete(structure_);
        StoreSessions::TearDown();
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

    // Closes the session, gives up the service and the kernel's environment,
    // and opens a new session on the same store as a new client would.
    void reopen()
    {
        for (InstanceElement *i : instances_)
            InstanceElement_Delete(i);
        instances_.clear();
        ApplicationStructure_Delete(structure_);
        structure_ = nullptr;
        session_ = nullptr;
        give_back();
        SysDestroyEnv();
        session_ = open_session(catalogLines_, "USER=alice,PASSWORD=wonderland");
        ASSERT_NE(session_, nullptr);
        structure_ = AoSession_GetApplicationStructure(session_);
        ASSERT_NE(structure_, nullptr);
    }

    std::string model_;
    std::string instancesText_;
    std::string catalogLines_;  // lines of the service's catalog section
    AoSession *session_ = nullptr;
    ApplicationStructure *structure_ = nullptr;
    std::vector<InstanceElement *> instances_;
};

// The row map of entry s as a vector.
inline std::vector<int32_t> row_map(ValueMatrix *matrix, int32_t s)
{
    if (!has_row_map(matrix->entries[s]))
        return {};
    std::vector<int32_t> map;
    for (int32_t r = 0; r < matrix->rowCount; ++r)
        map.push_back(row_entry(matrix->entries[s], r));
    return map;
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

// The matrix's pooled column of the name (a reference for the caller), or
// none after a report.
inline Column *matrix_column(ValueMatrix *matrix, const char *name)
{
    ObjectList *list = ValueMatrix_GetColumns(matrix, name);
    Column *c = ObjectListGetCount(list) > 0 ? static_cast<Column *>(list->objects[0]) : nullptr;
    if (c)
        Column_IncreaseRef(c);
    ObjectListDelete(list);
    return c;
}

// ---- texts and byte strings ------------------------------------------------------------

// A record of texts (DT_STRING) or byte strings (DT_BYTESTR) for a write,
// built element by element as a client builds it (the caller's).
inline NameValueSeqUnit *texts_record(const char *name, int32_t type, const std::vector<std::string> &values)
{
    NameValueSeqUnit *r = NameValueSeqUnit_Create();
    NameValueSeqUnit_SetName(r, name);
    TS_ValueSeq *seq = TS_ValueSeq_Create();
    TS_UnionSeq *u = TS_UnionSeq_Create();
    TS_UnionSeq_SetDataType(u, type);
    EXPECT_TRUE(TS_UnionSeq_CreateArray(u, static_cast<int32_t>(values.size())));
    for (size_t i = 0; i < values.size(); ++i) {
        ByteStream bytes{static_cast<int32_t>(values[i].size()),
                         reinterpret_cast<unsigned char *>(const_cast<char *>(values[i].data()))};
        const void *value = type == DT_STRING ? static_cast<const void *>(values[i].c_str()) : &bytes;
        EXPECT_TRUE(TS_UnionSeq_SetArrayElement(u, static_cast<int32_t>(i), value)) << name << " " << i;
    }
    TS_ValueSeq_SetUnion(seq, u);
    TS_UnionSeq_Delete(u);
    NameValueSeqUnit_SetValue(r, seq);
    TS_ValueSeq_Delete(seq);
    return r;
}

// The texts or byte strings of a value sequence, with its flags.
struct Texts {
    std::vector<std::string> values;
    std::vector<int16_t> flags;
    bool operator==(const Texts &) const = default;
};

inline std::ostream &operator<<(std::ostream &out, const Texts &t)
{
    out << "{";
    for (const std::string &v : t.values) {
        out << "[";
        for (unsigned char c : v)
            out << static_cast<int>(c) << " ";
        out << "]";
    }
    out << " |";
    for (int16_t f : t.flags)
        out << " " << f;
    return out << "}";
}

// Element i of a sequence of texts or byte strings.
inline std::string text_at(TS_UnionSeq *u, int32_t i)
{
    void *element = TS_UnionSeq_GetArrayElement(u, i);
    if (!element)
        return "<none>";
    if (u->dataType == DT_STRING)
        return static_cast<const char *>(element);
    auto *bytes = static_cast<ByteStream *>(element);
    std::string out(reinterpret_cast<const char *>(bytes->stream), static_cast<size_t>(bytes->length));
    std::free(bytes);  // the record only: it points into the sequence
    return out;
}

// The texts or byte strings of the sequence (which stays the caller's).
inline Texts texts_of(TS_ValueSeq *seq)
{
    Texts out;
    if (!seq || !seq->u)
        return out;
    for (int32_t i = 0; i < seq->u->count; ++i)
        out.values.push_back(text_at(seq->u, i));
    if (seq->flags)
        out.flags.assign(seq->flags->stream, seq->flags->stream + seq->flags->count);
    return out;
}

// A new instance of the element named, with the values given (name, type,
// value), or none after a failure.
inline InstanceElement *new_instance(ApplicationStructure *structure, const char *elementName, const char *name,
                                     std::initializer_list<std::tuple<const char *, int32_t, const void *>> values)
{
    ApplicationElement *element = ApplicationStructure_GetElementByName(structure, elementName);
    InstanceElement *made = element ? ApplicationElement_CreateInstance(element, name) : nullptr;
    if (element)
        ApplicationElement_Delete(element);
    for (const auto &[attribute, type, value] : values) {
        NameValueUnit *r = NameValueUnit_Create();
        NameValueUnit_SetName(r, attribute);
        TS_Value *v = TS_Value_CreateComplete(type, 1, value, 15);
        NameValueUnit_SetValue(r, v);
        NameValueUnit_SetUnit(r, "");
        TS_Value_Delete(v);
        if (made && !InstanceElement_SetValue(made, r)) {
            InstanceElement_Delete(made);
            made = nullptr;
        }
        NameValueUnit_Delete(r);
    }
    return made;
}

// Relates the instance to the target along its relation derived from the
// base relation of that name, as a client relates them.
inline bool relate(InstanceElement *instance, const char *baseName, InstanceElement *target)
{
    ApplicationElement *element = InstanceElement_GetApplicationElement(instance);
    ObjectList *relations = element ? ApplicationElement_GetRelationsByBaseName(element, baseName) : nullptr;
    auto *relation =
        ObjectListGetCount(relations) > 0 ? static_cast<ApplicationRelation *>(relations->objects[0]) : nullptr;
    const bool done = relation && InstanceElement_CreateRelation(instance, relation, target);
    ObjectListDelete(relations);
    if (element)
        ApplicationElement_Delete(element);
    return done;
}

// Adds to the measurement a submatrix "texts" without rows, with a column
// of texts ("label", DT_STRING) and one of byte strings ("payload",
// DT_BYTESTR), each of a quantity of its name, as a client adds them, and
// commits (with `commit` false: leaves the transaction open); the submatrix
// (the caller's), or none after a failure.
inline InstanceElement *add_text_submatrix(AoSession *session, ApplicationStructure *structure,
                                           InstanceElement *measurement, bool commit = true)
{
    if (!AoSession_StartTransaction(session))
        return nullptr;
    const int32_t noRows = 0;
    InstanceElement *submatrix = new_instance(structure, "Submatrix", "texts", {{"number_of_rows", DT_LONG, &noRows}});
    bool ok = submatrix && relate(submatrix, "measurement", measurement);
    for (const auto &[name, type] : {std::pair{"label", DT_STRING}, std::pair{"payload", DT_BYTESTR}}) {
        const int16_t dependent = 0;
        const int32_t explicitValues = 0;
        InstanceElement *quantity =
            ok ? new_instance(structure, "MeasurementQuantity", name, {{"datatype", DT_ENUM, &type}}) : nullptr;
        InstanceElement *column = quantity ? new_instance(structure, "LocalColumn", name,
                                                          {{"independent", DT_SHORT, &dependent},
                                                           {"sequence_representation", DT_ENUM, &explicitValues},
                                                           {"raw_datatype", DT_ENUM, &type}})
                                           : nullptr;
        ok = column && relate(quantity, "measurement", measurement) && relate(column, "submatrix", submatrix) &&
             relate(column, "measurement_quantity", quantity);
        if (column)
            InstanceElement_Delete(column);
        if (quantity)
            InstanceElement_Delete(quantity);
    }
    ok = ok && (!commit || AoSession_CommitTransaction(session));
    if (!ok) {
        ADD_FAILURE() << "the submatrix of texts: " << std::hex << last_report().code << " " << last_report().parameter;
        AoSession_AbortTransaction(session);
        if (submatrix)
            InstanceElement_Delete(submatrix);
        return nullptr;
    }
    return submatrix;
}

// The records of a write of labels and payloads to submatrix "texts" (the
// caller's).
inline NameValueSeqUnitStream *text_records(const std::vector<std::string> &labels,
                                            const std::vector<std::string> &payloads)
{
    NameValueSeqUnitStream *stream = NameValueSeqUnitStreamCreate(2);
    stream->stream[0] = texts_record("label", DT_STRING, labels);
    stream->stream[1] = texts_record("payload", DT_BYTESTR, payloads);
    return stream;
}

}  // namespace measurementtest
