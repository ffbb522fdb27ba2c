// Data type codes and their names, single and sequence types, the names of
// relation codes and sequence representations, and external references.
#include "ivrel_datatypes.h"
#include "ivrel_error.h"
#include "ivrel_string.h"

#include <cstdio>
#include <cstdlib>
#include <iterator>

namespace {

// Translates between numeric codes and their names, maps single data types to sequence types and
// back, and creates, copies and frees external references. The lookups are linear searches over
// constant tables through a few small helpers, so they share no changing state and need no set-up
// call. The exported functions mostly choose a table and decide what a failed search returns. An
// external reference is a heap object that owns its three texts, and one helper releases it both
// on deletion and when building it fails halfway.
struct NameRow {
    // Points to a string literal, so a name handed out by a lookup stays valid for the whole run
    // and must not be freed.
    const char *name;
    int32_t code;
};

// The one table of type names.  The main name of every code comes first, in
// code order, so that the first row of a code is its main name; the aliases
// follow.  No two names are equal ignoring case.
constexpr NameRow kDataTypeNameTable[] = {
    {"DT_UNKNOWN", DT_UNKNOWN},
    {"DT_STRING", DT_STRING},
    {"DT_SHORT", DT_SHORT},
    {"DT_FLOAT", DT_FLOAT},
    {"DT_BOOLEAN", DT_BOOLEAN},
    {"DT_BYTE", DT_BYTE},
    {"DT_LONG", DT_LONG},
    {"DT_DOUBLE", DT_DOUBLE},
    {"DT_LONGLONG", DT_LONGLONG},
    {"DT_ID", DT_ID},
    {"DT_DATE", DT_DATE},
    {"DT_BYTESTR", DT_BYTESTR},
    {"DT_BLOB", DT_BLOB},
    {"DT_COMPLEX", DT_COMPLEX},
    {"DT_DCOMPLEX", DT_DCOMPLEX},
    {"DS_STRING", DS_STRING},
    {"DS_SHORT", DS_SHORT},
    {"DS_FLOAT", DS_FLOAT},
    {"DS_BOOLEAN", DS_BOOLEAN},
    {"DS_BYTE", DS_BYTE},
    {"DS_LONG", DS_LONG},
    {"DS_DOUBLE", DS_DOUBLE},
    {"DS_LONGLONG", DS_LONGLONG},
    {"DS_COMPLEX", DS_COMPLEX},
    {"DS_DCOMPLEX", DS_DCOMPLEX},
    {"DS_ID", DS_ID},
    {"DS_DATE", DS_DATE},
    {"DS_BYTESTR", DS_BYTESTR},
    {"DT_EXTERNALREFERENCE", DT_EXTERNALREFERENCE},
    {"DS_EXTERNALREFERENCE", DS_EXTERNALREFERENCE},
    {"DT_ENUM", DT_ENUM},
    {"DS_ENUM", DS_ENUM},

    {"Unknown", DT_UNKNOWN},
    {"String", DT_STRING},
    {"Short", DT_SHORT},
    {"Int2", DT_SHORT},
    {"DT_Int2", DT_SHORT},
    {"Float", DT_FLOAT},
    {"Real4", DT_FLOAT},
    {"DT_Real4", DT_FLOAT},
    {"Boolean", DT_BOOLEAN},
    {"Byte", DT_BYTE},
    {"Long", DT_LONG},
    {"Int4", DT_LONG},
    {"DT_Int4", DT_LONG},
    {"Double", DT_DOUBLE},
    {"Real8", DT_DOUBLE},
    {"DT_Real8", DT_DOUBLE},
    {"LongLong", DT_LONGLONG},
    {"Int8", DT_LONGLONG},
    {"DT_Int8", DT_LONGLONG},
    {"Id", DT_ID},
    {"Date", DT_DATE},
    {"ByteStr", DT_BYTESTR},
    {"ByteStream", DT_BYTESTR},
    {"Blob", DT_BLOB},
    {"Complex", DT_COMPLEX},
    {"Complex4", DT_COMPLEX},
    {"DComplex", DT_DCOMPLEX},
    {"Complex8", DT_DCOMPLEX},
    {"DT_String[]", DS_STRING},
    {"String[]", DS_STRING},
    {"DT_Short[]", DS_SHORT},
    {"Short[]", DS_SHORT},
    {"Int2[]", DS_SHORT},
    {"DT_Float[]", DS_FLOAT},
    {"Float[]", DS_FLOAT},
    {"Real4[]", DS_FLOAT},
    {"DT_Boolean[]", DS_BOOLEAN},
    {"Boolean[]", DS_BOOLEAN},
    {"DT_Byte[]", DS_BYTE},
    {"Byte[]", DS_BYTE},
    {"DT_Long[]", DS_LONG},
    {"Long[]", DS_LONG},
    {"Int4[]", DS_LONG},
    {"DT_Double[]", DS_DOUBLE},
    {"Double[]", DS_DOUBLE},
    {"Real8[]", DS_DOUBLE},
    {"DT_LongLong[]", DS_LONGLONG},
    {"LongLong[]", DS_LONGLONG},
    {"Int8[]", DS_LONGLONG},
    {"DT_Complex[]", DS_COMPLEX},
    {"Complex[]", DS_COMPLEX},
    {"Complex4[]", DS_COMPLEX},
    {"DT_DComplex[]", DS_DCOMPLEX},
    {"DComplex[]", DS_DCOMPLEX},
    {"Complex8[]", DS_DCOMPLEX},
    {"DT_Id[]", DS_ID},
    {"Id[]", DS_ID},
    {"DT_Date[]", DS_DATE},
    {"Date[]", DS_DATE},
    {"DT_ByteStr[]", DS_BYTESTR},
    {"ByteStr[]", DS_BYTESTR},
    {"ByteStream[]", DS_BYTESTR},
    {"ExternalReference", DT_EXTERNALREFERENCE},
    {"DT_ExternalReference[]", DS_EXTERNALREFERENCE},
    {"ExternalReference[]", DS_EXTERNALREFERENCE},
};

// Single types and their sequence types.  DT_UNKNOWN and DT_BLOB have none.
struct SequencePair {
    int32_t single;
    int32_t sequence;
};
// Searched in both directions, so a type may stand only once in its column: the first match wins,
// and a duplicate would break the way there and back.
constexpr SequencePair kSequencePairs[] = {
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

// The position is the code: 0 gives "FATHER_CHILD" and 2 gives "INHERITANCE". A name inserted
// before the end would rename the codes after it.
constexpr const char *kRelationTypeNames[] = {"FATHER_CHILD", "INFO", "INHERITANCE"};
// Also indexed by code, from 0 for "FATHER" to 7 for "ALL_REL".
constexpr const char *kRelationshipNames[] = {"FATHER",   "CHILD",     "INFO_TO", "INFO_FROM",
                                              "INFO_REL", "SUPERTYPE", "SUBTYPE", "ALL_REL"};

// Each row carries its code, so the order of rows has no meaning here. Names and codes must both
// stay unique for the two conversions to undo each other.
constexpr NameRow kRepresentationNameTable[] = {
    {"explicit", 0},
    {"implicit_constant", 1},
    {"implicit_linear", 2},
    {"implicit_saw", 3},
    {"raw_linear", 4},
    {"raw_polynomial", 5},
    {"formula", 6},
    {"external_component", 7},
    {"raw_linear_external", 8},
    {"raw_polynomial_external", 9},
    {"raw_linear_calibrated", 10},
    {"raw_linear_calibrated_external", 11},
};

constexpr const char *kDatatypeBaseAttrNames[] = {"datatype", "default_datatype", "raw_datatype", "parameter_datatype"};

// The array is taken by reference so that its size N is deduced and the loop covers a table of any
// length. The result points into the table, or is null when no row matches.
template <size_t N>
const NameRow *find_name(const NameRow (&table)[N], const char *name)
{
    if (!name)
        return nullptr;
    for (const NameRow &row : table)
        if (strcasecompare(row.name, name) == 0)
            return &row;
    return nullptr;
}

// The first row with the code wins. For the type table this is what turns a code into its main
// name instead of an alias, so the rows with main names must stay in front.
template <size_t N>
const NameRow *find_code(const NameRow (&table)[N], int32_t code)
{
    for (const NameRow &row : table)
        if (row.code == code)
            return &row;
    return nullptr;
}

// N comes from the array itself, so a longer table widens the accepted range without a change
// here. With the three relation type names, code 2 gives "INHERITANCE", while 3 and -1 give
// "Unknown".
template <size_t N>
const char *name_or_unknown(const char *const (&names)[N], int32_t code)
{
    return code >= 0 && static_cast<size_t>(code) < N ? names[code] : "Unknown";
}

// The other side of the type's pair; a type without a pair is reported and
// returned unchanged.
int32_t map_sequence_pair(int32_t type, int32_t SequencePair::*from, int32_t SequencePair::*to, const char *format)
{
    // The two member pointers select the direction: the column compared with the type and the
    // column returned. One loop thus serves both exported conversions.
    for (const SequencePair &pair : kSequencePairs)
        if (pair.*from == type)
            return pair.*to;
    const char *name = DataTypeToName(type);
    char parameter[128];
    // The format must hold exactly one %s. DS_SHORT passed where a single type is wanted gives
    // "Single datatype expected, got DS_SHORT"; a code without a name is shown as "(null)".
    std::snprintf(parameter, sizeof parameter, format, name ? name : "(null)");
    IVREL_REPORT(AO_WRONG_DATATYPE, parameter);
    return type;
}

// The fields may still be null, since free ignores a null pointer, so this also releases a
// reference that was only partly filled. The texts and the struct must come from the malloc
// family.
void free_reference(DT_ExternalReference *reference)
{
    std::free(reference->description);
    std::free(reference->mimeType);
    std::free(reference->location);
    std::free(reference);
}

}  // namespace

// Accepts main names and aliases in any case, so "int2" gives DT_SHORT. A null or unlisted name
// gives DT_UNKNOWN, the same result as the name "Unknown", so a caller cannot tell the two apart
// by the result.
extern "C" IVREL_API DataType NameToDataType(const char *name) noexcept
{
    const NameRow *row = find_name(kDataTypeNameTable, name);
    return row ? row->code : DT_UNKNOWN;
}

// Returns null for a code without a row, and callers have to allow for that before they print the
// name.
extern "C" IVREL_API const char *DataTypeToName(DataType type) noexcept
{
    const NameRow *row = find_code(kDataTypeNameTable, type);
    return row ? row->name : nullptr;
}

// DT_STRING becomes DS_STRING. A type that is already a sequence is not found in the single
// column, so it is reported and comes back as it was.
extern "C" IVREL_API DataType DataTypeToDataTypeSequence(DataType type) noexcept
{
    return map_sequence_pair(type, &SequencePair::single, &SequencePair::sequence, "Single datatype expected, got %s");
}

extern "C" IVREL_API DataType DataTypeSequenceToDataType(DataType type) noexcept
{
    return map_sequence_pair(type, &SequencePair::sequence, &SequencePair::single,
                             "Sequence datatype expected, got %s");
}

extern "C" IVREL_API const char *RelationTypeToName(int32_t relationType) noexcept
{
    return name_or_unknown(kRelationTypeNames, relationType);
}

extern "C" IVREL_API const char *RelationshipToName(int32_t relationship) noexcept
{
    return name_or_unknown(kRelationshipNames, relationship);
}

extern "C" IVREL_API const char *Sequence_representation2String(int32_t representation) noexcept
{
    const NameRow *row = find_code(kRepresentationNameTable, representation);
    return row ? row->name : nullptr;
}

// The fallback 0 is also the code of "explicit", so a null or unlisted name reads as that
// representation. No report is made.
extern "C" IVREL_API int32_t String2Sequence_representation(const char *name) noexcept
{
    const NameRow *row = find_name(kRepresentationNameTable, name);
    return row ? row->code : 0;
}

// The whole name has to match, ignoring case: "DataType" is accepted, "datatype2" is not.
extern "C" IVREL_API ivbool isDatatypeBaseAttrName(const char *name) noexcept
{
    if (!name)
        return FALSE;
    for (const char *candidate : kDatatypeBaseAttrNames)
        if (strcasecompare(candidate, name) == 0)
            return TRUE;
    return FALSE;
}

// The reference keeps copies made by strclone, and the caller releases the whole with
// DT_ExternalReferenceDelete. Returns null when memory runs out, with nothing left allocated.
extern "C" IVREL_API DT_ExternalReference *DT_ExternalReferenceCreate(const char *description, const char *mimeType,
                                                                      const char *location) noexcept
{
    // The zeroed block matters: fields that are skipped or not yet reached stay null, which
    // free_reference relies on.
    auto *reference = static_cast<DT_ExternalReference *>(std::calloc(1, sizeof(DT_ExternalReference)));
    if (!reference) {
        IVREL_REPORT(AO_NO_MEMORY, "DT_ExternalReferenceCreate");
        return nullptr;
    }
    // A missing text leaves its field empty.
    const struct {
        const char *text;
        // The address of the field in the new reference, so that one loop can fill three different
        // members.
        char **field;
    } parts[] = {
        {description, &reference->description}, {mimeType, &reference->mimeType}, {location, &reference->location}};
    for (const auto &part : parts) {
        if (!part.text)
            continue;
        *part.field = strclone(part.text);
        if (!*part.field) {
            IVREL_REPORT(AO_NO_MEMORY, "DT_ExternalReferenceCreate");
            free_reference(reference);
            return nullptr;
        }
    }
    return reference;
}

// Makes a deep copy, so the two references share no text and are deleted separately. The copies
// are chained with &&, so the first failure stops the rest; the fields not reached are still null
// from calloc and the partial copy can be freed as a whole.
extern "C" IVREL_API DT_ExternalReference *DT_ExternalReferenceClone(const DT_ExternalReference *reference) noexcept
{
    DT_ExternalReference *copy = nullptr;
    if (!reference) {
        IVREL_REPORT(AO_WRONG_ARGUMENTS, "DT_ExternalReferenceClone");
    } else if (!(copy = static_cast<DT_ExternalReference *>(std::calloc(1, sizeof(DT_ExternalReference))))) {
        IVREL_REPORT(AO_NO_MEMORY, "DT_ExternalReferenceClone");
    } else {
        // A missing text is copied as an empty one.
        if ((copy->description = strclone(reference->description)) &&
            (copy->mimeType = strclone(reference->mimeType)) && (copy->location = strclone(reference->location)))
            return copy;
        IVREL_REPORT(AO_EVENT, "DT_ExternalReferenceClone");
        free_reference(copy);
    }
    IVREL_REPORT(AO_NO_MEMORY, "DT_ExternalReferenceClone");
    return nullptr;
}

// A null reference is accepted and ignored. The texts go with the struct, so pointers taken from
// its fields are invalid afterwards.
extern "C" IVREL_API void DT_ExternalReferenceDelete(DT_ExternalReference *reference) noexcept
{
    if (reference)
        free_reference(reference);
}
