/*
 * Checks the lookups between data type codes and names, between single and sequence types, and for
 * relation and representation names, then the life cycle of an external reference record. Most
 * lookups are driven by tables of input and expected result. They differ in how they answer
 * unknown input: some return NULL, some a fixed text, some a code that is also a valid result.
 * Where an error report is expected or ruled out, the error state is reset before the calls.
 */
#include "ivrel_datatypes.h"
#include "ivrel_error.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace datatypes_test {

namespace {

using namespace ivtest;

// Each code from DT_UNKNOWN to DS_ENUM must have a name, and that name must lead back to the same
// code. A gap in the codes or a name used twice would break the round trip.
TEST(DataTypeNames, EveryCodeHasOneMainName)
{
    for (int32_t code = DT_UNKNOWN; code <= DS_ENUM; ++code) {
        const char *name = DataTypeToName(code);
        // This has to stop the test, because building a std::string from NULL below is undefined.
        ASSERT_NE(name, nullptr) << code;
        // Searching backwards from position 0 can only match at the start, so this is a test for
        // the prefix.
        EXPECT_TRUE(std::string(name).rfind("DT_", 0) == 0 || std::string(name).rfind("DS_", 0) == 0) << name;
        EXPECT_EQ(NameToDataType(name), code) << name;
    }
    EXPECT_STREQ(DataTypeToName(DT_SHORT), "DT_SHORT");
    EXPECT_STREQ(DataTypeToName(DS_ENUM), "DS_ENUM");
    EXPECT_STREQ(DataTypeToName(DT_EXTERNALREFERENCE), "DT_EXTERNALREFERENCE");
    // Codes outside the range give NULL and no placeholder text, so the result needs a check
    // before it is printed.
    EXPECT_EQ(DataTypeToName(32), nullptr);
    EXPECT_EQ(DataTypeToName(-1), nullptr);
}

// Names match whatever their case, with or without the DT_ prefix, and a trailing [] selects the
// sequence type. DT_UNKNOWN is the answer for a name that is not found as well as for "Unknown"
// itself. Blobs have no sequence type, so "Blob[]" is not found, and the blank in "DT_LONG " is
// not trimmed.
TEST(DataTypeNames, AliasesIgnoringCase)
{
    struct Case {
        const char *name;
        int32_t code;
    };
    const Case cases[] = {
        {"int4", DT_LONG},         {"DT_String[]", DS_STRING},   {"Blob[]", DT_UNKNOWN},
        {"dt_real8", DT_DOUBLE},   {"BYTESTREAM[]", DS_BYTESTR}, {"ExternalReference", DT_EXTERNALREFERENCE},
        {"Complex8", DT_DCOMPLEX}, {"complex4[]", DS_COMPLEX},   {"Unknown", DT_UNKNOWN},
        {"Id[]", DS_ID},           {"dt_int8", DT_LONGLONG},     {"DT_ExternalReference[]", DS_EXTERNALREFERENCE},
        {"Longlong", DT_LONGLONG}, {"DT_LONG ", DT_UNKNOWN},     {"", DT_UNKNOWN},
        {nullptr, DT_UNKNOWN},
    };
    for (const Case &c : cases)
        EXPECT_EQ(NameToDataType(c.name), c.code) << (c.name ? c.name : "<null>");
}

TEST(DataTypeNames, SingleAndSequenceTypes)
{
    struct Pair {
        int32_t single, sequence;
    };
    const Pair pairs[] = {
        {DT_STRING, DS_STRING},
        {DT_SHORT, DS_SHORT},
        {DT_FLOAT, DS_FLOAT},
        {DT_BOOLEAN, DS_BOOLEAN},
        {DT_BYTE, DS_BYTE},
        {DT_LONG, DS_LONG},
        {DT_DOUBLE, DS_DOUBLE},
        {DT_LONGLONG, DS_LONGLONG},
        {DT_ID, DS_ID},
        {DT_DATE, DS_DATE},
        {DT_BYTESTR, DS_BYTESTR},
        {DT_COMPLEX, DS_COMPLEX},
        {DT_DCOMPLEX, DS_DCOMPLEX},
        {DT_EXTERNALREFERENCE, DS_EXTERNALREFERENCE},
        {DT_ENUM, DS_ENUM},
    };
    // One reset covers the whole loop: none of the 30 conversions of the 15 pairs may leave an
    // error behind.
    ERR_Reset();
    for (const Pair &p : pairs) {
        EXPECT_EQ(DataTypeToDataTypeSequence(p.single), p.sequence) << p.single;
        EXPECT_EQ(DataTypeSequenceToDataType(p.sequence), p.single) << p.sequence;
    }
    EXPECT_FALSE(ERR_isOccured());

    struct Refused {
        int32_t (*map)(int32_t);
        int32_t code;
        const char *parameter;
    };
    const Refused refused[] = {
        {DataTypeToDataTypeSequence, DT_BLOB, "Single datatype expected, got DT_BLOB"},
        {DataTypeToDataTypeSequence, DT_UNKNOWN, "Single datatype expected, got DT_UNKNOWN"},
        {DataTypeToDataTypeSequence, DS_LONG, "Single datatype expected, got DS_LONG"},
        {DataTypeSequenceToDataType, DT_LONG, "Sequence datatype expected, got DT_LONG"},
    };
    for (const Refused &r : refused) {
        ERR_Reset();
        // A refused code comes back unchanged, so the return value alone does not reveal the
        // failure; callers have to look at the error state.
        EXPECT_EQ(r.map(r.code), r.code);
        EXPECT_EQ(ERR_GetLast(), AO_WRONG_DATATYPE);
        EXPECT_EQ(last_parameter(), r.parameter);
    }
}

TEST(DataTypeNames, RelationAndRepresentationNames)
{
    // The position in each of these tables is the code, so the order of the entries matters.
    const char *types[] = {"FATHER_CHILD", "INFO", "INHERITANCE"};
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_STREQ(RelationTypeToName(i), types[i]);
    const char *ships[] = {"FATHER", "CHILD", "INFO_TO", "INFO_FROM", "INFO_REL", "SUPERTYPE", "SUBTYPE", "ALL_REL"};
    for (int32_t i = 0; i < 8; ++i)
        EXPECT_STREQ(RelationshipToName(i), ships[i]);
    // Codes out of range give the text "Unknown" here, whereas the representation lookup further
    // down gives NULL.
    EXPECT_STREQ(RelationTypeToName(3), "Unknown");
    EXPECT_STREQ(RelationTypeToName(-1), "Unknown");
    EXPECT_STREQ(RelationshipToName(8), "Unknown");

    const char *representations[] = {"explicit",
                                     "implicit_constant",
                                     "implicit_linear",
                                     "implicit_saw",
                                     "raw_linear",
                                     "raw_polynomial",
                                     "formula",
                                     "external_component",
                                     "raw_linear_external",
                                     "raw_polynomial_external",
                                     "raw_linear_calibrated",
                                     "raw_linear_calibrated_external"};
    for (int32_t i = 0; i < 12; ++i) {
        EXPECT_STREQ(Sequence_representation2String(i), representations[i]);
        EXPECT_EQ(String2Sequence_representation(representations[i]), i);
    }
    EXPECT_EQ(Sequence_representation2String(12), nullptr);
    EXPECT_EQ(String2Sequence_representation("RAW_LINEAR"), 4);
    // Unknown and missing names give 0, which is also the code of "explicit", so a result of 0
    // does not prove that the name was recognised.
    EXPECT_EQ(String2Sequence_representation("raw"), 0);
    EXPECT_EQ(String2Sequence_representation(nullptr), 0);
}

// The whole name has to match, ignoring case: "Raw_DataType" is accepted, while "datatypes" with
// one letter more and the bare "raw" are not.
TEST(DataTypeNames, DatatypeBaseAttributeNames)
{
    struct Case {
        const char *name;
        bool expected;
    };
    const Case cases[] = {
        {"datatype", true},
        {"Raw_DataType", true},
        {"PARAMETER_DATATYPE", true},
        {"default_datatype", true},
        {"datatypes", false},
        {"raw", false},
        {"", false},
        {nullptr, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(isDatatypeBaseAttrName(c.name) != 0, c.expected) << (c.name ? c.name : "<null>");
}

TEST(ExternalReference, CreateCloneDelete)
{
    // A local array has an address of its own, so the pointer comparison below really shows
    // whether the text was copied.
    const char description[] = "probe";
    DT_ExternalReference *ref = DT_ExternalReferenceCreate(description, nullptr, "file:///data/x.bin");
    ASSERT_NE(ref, nullptr);
    EXPECT_STREQ(ref->description, "probe");
    EXPECT_NE(ref->description, description);  // a copy
    EXPECT_EQ(ref->mimeType, nullptr);         // a missing text stays missing
    EXPECT_STREQ(ref->location, "file:///data/x.bin");

    DT_ExternalReference *clone = DT_ExternalReferenceClone(ref);
    ASSERT_NE(clone, nullptr);
    EXPECT_STREQ(clone->description, "probe");
    EXPECT_NE(clone->description, ref->description);
    EXPECT_STREQ(clone->mimeType, "");  // a missing text is cloned as an empty one
    EXPECT_STREQ(clone->location, "file:///data/x.bin");
    // The source goes first; if the clone shared a text with it, the second delete would free that
    // text again.
    DT_ExternalReferenceDelete(ref);
    DT_ExternalReferenceDelete(clone);
    DT_ExternalReferenceDelete(nullptr);

    ERR_Reset();
    EXPECT_EQ(DT_ExternalReferenceClone(nullptr), nullptr);
    EXPECT_EQ(ERR_GetLast(), AO_NO_MEMORY);  // after the report of the missing record
}

}  // namespace

}  // namespace datatypes_test
