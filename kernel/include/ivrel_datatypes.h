/* Data type codes of the ODS interface, their names, the single and sequence
 * forms of each type, the names of relation codes and of local-column
 * sequence representations, and the external-reference record. */
#ifndef IVREL_DATATYPES_H
#define IVREL_DATATYPES_H

#include "ivrel_base.h"

IVREL_EXTERN_C_BEGIN

/* A data type code (ODS numbering). */
typedef int32_t DataType;

#define DT_UNKNOWN 0
#define DT_STRING 1
#define DT_SHORT 2
#define DT_FLOAT 3
#define DT_BOOLEAN 4
#define DT_BYTE 5
#define DT_LONG 6
#define DT_DOUBLE 7
#define DT_LONGLONG 8
#define DT_ID 9
#define DT_DATE 10
#define DT_BYTESTR 11
#define DT_BLOB 12
#define DT_COMPLEX 13
#define DT_DCOMPLEX 14
#define DS_STRING 15
#define DS_SHORT 16
#define DS_FLOAT 17
#define DS_BOOLEAN 18
#define DS_BYTE 19
#define DS_LONG 20
#define DS_DOUBLE 21
#define DS_LONGLONG 22
#define DS_COMPLEX 23
#define DS_DCOMPLEX 24
#define DS_ID 25
#define DS_DATE 26
#define DS_BYTESTR 27
#define DT_EXTERNALREFERENCE 28
#define DS_EXTERNALREFERENCE 29
#define DT_ENUM 30
#define DS_ENUM 31

/* The kernel's external reference: three owned texts, each may be NULL. */
typedef struct DT_ExternalReference {
    char *description;
    char *mimeType;
    char *location;
} DT_ExternalReference;

/* Code of a type name or alias, ignoring case; DT_UNKNOWN for a missing or
 * unknown name. */
IVREL_API DataType NameToDataType(const char *name) IVREL_NOEXCEPT;
/* The main name of a code (a constant text, not to be freed); NULL when the
 * code is unknown. */
IVREL_API const char *DataTypeToName(DataType type) IVREL_NOEXCEPT;
/* The sequence type of a single type and back; another code is reported as
 * AO_WRONG_DATATYPE and returned unchanged. */
IVREL_API DataType DataTypeToDataTypeSequence(DataType type) IVREL_NOEXCEPT;
IVREL_API DataType DataTypeSequenceToDataType(DataType type) IVREL_NOEXCEPT;

/* Names of relation types and relationships (constant texts, not to be
 * freed); "Unknown" for other codes. */
IVREL_API const char *RelationTypeToName(int32_t relationType) IVREL_NOEXCEPT;
IVREL_API const char *RelationshipToName(int32_t relationship) IVREL_NOEXCEPT;

/* Names of the sequence representations of local columns: the name of a code
 * (a constant text, not to be freed; NULL for an unknown code), and the code
 * of a name ignoring case (0, as for "explicit", for a missing or unknown
 * name).  Nothing is reported. */
IVREL_API const char *Sequence_representation2String(int32_t representation) IVREL_NOEXCEPT;
IVREL_API int32_t String2Sequence_representation(const char *name) IVREL_NOEXCEPT;

/* True for the base-attribute names that hold a data type (case-blind). */
IVREL_API ivbool isDatatypeBaseAttrName(const char *name) IVREL_NOEXCEPT;

/* External references: Create copies the given texts (a missing one stays
 * NULL); Clone copies all three (a missing one becomes ""); Delete frees the
 * texts and the record (a missing record is ignored).  The records made are
 * the caller's, freed with Delete.  Create gives NULL with AO_NO_MEMORY when
 * memory runs out.  Clone gives NULL after a first report (AO_WRONG_ARGUMENTS
 * for a missing record, AO_NO_MEMORY for the record, AO_EVENT for a text that
 * cannot be copied) that is followed by AO_NO_MEMORY. */
IVREL_API DT_ExternalReference *DT_ExternalReferenceCreate(const char *description, const char *mimeType,
                                                           const char *location) IVREL_NOEXCEPT;
IVREL_API DT_ExternalReference *DT_ExternalReferenceClone(const DT_ExternalReference *reference) IVREL_NOEXCEPT;
IVREL_API void DT_ExternalReferenceDelete(DT_ExternalReference *reference) IVREL_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
