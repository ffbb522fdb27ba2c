/* Identifier and model records of the ODS interface: plain C records that
 * follow the interface structures member by member, the counted sequences
 * of them, and two small services on relation ranges and relationships.
 *
 *   AIDName                 aid, aaName
 *   AIDNameUnitId           attr (AIDName), unitId
 *   AIDNameValueUnitId      attr, unitId, values (TS_Value)
 *   AIDNameValueSeqUnitId   attr, unitId, values (TS_ValueSeq)
 *   ElemId                  aid, iid
 *   ApplAttrRecord, ApplElemRecord, ApplRelRecord, ApplicationStructureValue:
 *                           the application model as one structure
 *
 * Ownership.  The records have no object header and no reference count.
 * Whoever creates a record owns it and everything it points to, and frees it
 * with its delete operation (or, for a record the caller holds inline or in
 * an array, with its free-fields operation).  Texts, identifiers and nested
 * records are separately malloc'ed parts owned by the record; a missing part
 * is NULL.  The model records hold their identifiers inline.  A record holds
 * one reference of its TS_Value or TS_ValueSeq and gives it back when it is
 * freed.  Every copy is deep: no part is shared between source and copy
 * except the reference-counted values, of which the copy gets its own copy.
 *
 * Sequences are {count, array of count records stored one after the other};
 * the array is owned by the sequence; an empty sequence has count 0 and no
 * array.  Their operations:
 *   Create(count): a new sequence of count zeroed records; a count of 0 or
 *     below gives an empty sequence (ElemIdSequenceCreate: NULL, and NULL
 *     without a report when memory runs out).  NULL with AO_NO_MEMORY.
 *   Copy(src): a new sequence of the same count, each record filled from the
 *     source's by the record's copy-into operation (a part that cannot be
 *     copied stays missing after AO_NO_MEMORY).  NULL with AO_WRONG_ARGUMENTS
 *     (the operation's name) for a missing source, NULL without a report for
 *     a negative count, NULL with AO_EVENT when the new sequence cannot be
 *     made.
 *   Delete(seq): frees the fields of every record, the array and the head; a
 *     missing sequence is ignored.
 *   Print(seq): a title line with the sequence's name and address, "length of
 *     sequence: <count>" for a present sequence, then every record's print.
 *
 * Copy-into operations (record Copy(dest, src)) make the caller's dest, a
 * zeroed record or one of the same kind, equal to src; they reuse dest's parts
 * and free those they replace.  Nothing happens when dest or src is missing
 * or both are the same record.  A part that cannot be allocated is reported
 * as AO_NO_MEMORY and stays missing; the rest is still copied.
 *
 * The free operations accept a missing record and do nothing then; they
 * leave the freed fields NULL.  Print operations write to the trace whatever
 * the trace level and report nothing; identifiers are written high word
 * first ("<high>.<low>").
 *
 * The records are plain data owned by one thread; only the values inside
 * them have reference counts. */
#ifndef VARNEK_ODS_RECORDS_H
#define VARNEK_ODS_RECORDS_H

#include "ivrel_identifier.h"
#include "varnek_base.h"
#include "varnek_ts_value.h"

IVREL_EXTERN_C_BEGIN

typedef struct AIDName {
    T_LONGLONG *aid;
    char *aaName;
} AIDName;

typedef struct AIDNameUnitId {
    AIDName *attr;
    T_LONGLONG *unitId;
} AIDNameUnitId;

typedef struct AIDNameValueUnitId {
    AIDName *attr;
    T_LONGLONG *unitId;
    TS_Value *values; /* one reference */
} AIDNameValueUnitId;

typedef struct AIDNameValueSeqUnitId {
    AIDName *attr;
    T_LONGLONG *unitId;
    TS_ValueSeq *values; /* one reference */
} AIDNameValueSeqUnitId;

typedef struct ElemId {
    T_LONGLONG *aid;
    T_LONGLONG *iid;
} ElemId;

/* A relation range of the interface: minimum, maximum; -1 stands for
 * "many". */
typedef struct ApplRelRange {
    int16_t min;
    int16_t max;
} ApplRelRange;

/* Relation types of an ApplRelRecord. */
#define ODS_FATHER_CHILD 0
#define ODS_INFO 1
#define ODS_INHERITANCE 2

/* Relationships, the filter of the lookups of related elements. */
#define ODS_FATHER 0
#define ODS_CHILD 1
#define ODS_INFO_TO 2
#define ODS_INFO_FROM 3
#define ODS_INFO_REL 4
#define ODS_SUPERTYPE 5
#define ODS_SUBTYPE 6
#define ODS_ALL_REL 7

/* One application attribute. */
typedef struct ApplAttrRecord {
    char *aaName;
    char *baName;
    int32_t dType; /* data type code */
    int32_t length;
    uint8_t isObligatory;
    uint8_t isUnique;
    T_LONGLONG unitId;
} ApplAttrRecord;

typedef struct ApplAttrSequence {
    int32_t count;
    ApplAttrRecord *sequence;
} ApplAttrSequence;

/* One application element with its attributes. */
typedef struct ApplElemRecord {
    T_LONGLONG aid;
    char *beName;
    char *aeName;
    ApplAttrSequence *attributes;
} ApplElemRecord;

/* One application relation. */
typedef struct ApplRelRecord {
    T_LONGLONG elem1;
    T_LONGLONG elem2;
    char *arName;
    char *invName;
    char *brName;
    char *invBrName;
    int32_t arRelationType; /* ODS_FATHER_CHILD, ODS_INFO, ODS_INHERITANCE */
    ApplRelRange arRelationRange;
    ApplRelRange invRelationRange;
} ApplRelRecord;

typedef struct AIDNameSequence {
    int32_t count;
    AIDName *sequence;
} AIDNameSequence;

typedef struct AIDNameUnitIdSequence {
    int32_t count;
    AIDNameUnitId *sequence;
} AIDNameUnitIdSequence;

typedef struct AIDNameValueSeqUnitIdSequence {
    int32_t count;
    AIDNameValueSeqUnitId *sequence;
} AIDNameValueSeqUnitIdSequence;

typedef struct ElemIdSequence {
    int32_t count;
    ElemId *sequence;
} ElemIdSequence;

typedef struct ApplElemSequence {
    int32_t count;
    ApplElemRecord *sequence;
} ApplElemSequence;

typedef struct ApplRelSequence {
    int32_t count;
    ApplRelRecord *sequence;
} ApplRelSequence;

/* The whole application model as the session's structure read gives it. */
typedef struct ApplicationStructureValue {
    ApplElemSequence *applElems;
    ApplRelSequence *applRels;
} ApplicationStructureValue;

/* ---- AIDName and ElemId ------------------------------------------------------
 *
 * Both are two pointer fields that free alike, so their free and delete
 * operations are one operation under two names and take either record. */

/* dest's aaName becomes a copy of src's (none when src has none; a copy that
 * fails: AO_NO_MEMORY, none); dest's aid gets src's value (allocated when
 * dest has none: AO_NO_MEMORY and the rest skipped when that fails) or, when
 * src has no aid, is freed. */
VARNEK_API void AIDNameCopy(AIDName *dest, const AIDName *src) VARNEK_NOEXCEPT;
/* Frees the first two fields (aid and aaName, or aid and iid). */
VARNEK_API void AIDNameFreeFields(void *record) VARNEK_NOEXCEPT;
VARNEK_API void ElemIdFreeFields(void *record) VARNEK_NOEXCEPT;
/* The same, then the record. */
VARNEK_API void AIDNameDelete(void *record) VARNEK_NOEXCEPT;
VARNEK_API void ElemIdDelete(void *record) VARNEK_NOEXCEPT;
/* One line: "AIDName: (<address>) aid: <high>.<low>  aaName: <name>" (parts
 * that are missing are left out, " no aaName" for a missing name); for a
 * missing record only "AIDName: (nil)".  The name is written as it is. */
VARNEK_API void AIDNamePrint(const AIDName *record) VARNEK_NOEXCEPT;

/* A new ElemId with copies of src's aid and iid (each only when src has it).
 * NULL with AO_WRONG_ARGUMENTS ("ElemIdCopy") for a missing src, with
 * AO_NO_MEMORY when the record or the aid cannot be made, with AO_EVENT when
 * the iid cannot be made (what was made is freed). */
VARNEK_API ElemId *ElemIdCopy(const ElemId *src) VARNEK_NOEXCEPT;
/* One line: "ElemId: (<address>) aid: <high>.<low> iid: <high>.<low>". */
VARNEK_API void ElemIdPrint(const ElemId *record) VARNEK_NOEXCEPT;

/* ---- AIDNameUnitId ------------------------------------------------------------
 *
 * Its free and delete operations serve SelAIDNameUnitId (varnek_query_records.h)
 * as well. */

/* dest's attr (a zeroed one allocated when dest has none) is filled from
 * src's by AIDNameCopy when src has one; dest's unitId (allocated when
 * missing) gets src's value when src has one.  Parts src lacks stay as they
 * are in dest. */
VARNEK_API void AIDNameUnitIdCopy(AIDNameUnitId *dest, const AIDNameUnitId *src) VARNEK_NOEXCEPT;
/* Deletes the attr (AIDNameDelete) and frees the unitId. */
VARNEK_API void AIDNameUnitIdFreeFields(void *record) VARNEK_NOEXCEPT;
/* The same, then the record. */
VARNEK_API void AIDNameUnitIdDelete(void *record) VARNEK_NOEXCEPT;
/* "AIDNameUnitId: (<address>)", "attr: (<address>)" and AIDNamePrint
 * (also for a missing attr: "AIDName: (nil)"), "unitId: <high>.<low>" only
 * when there is a unit id. */
VARNEK_API void AIDNameUnitIdPrint(const AIDNameUnitId *record) VARNEK_NOEXCEPT;

/* ---- AIDNameValueUnitId and AIDNameValueSeqUnitId ---------------------------- */

/* attr and unitId as AIDNameUnitIdCopy; then dest gives back its value and
 * gets its own copy of src's (TS_Value_Copy, TS_ValueSeq_Copy) when src has
 * one (a copy that fails: AO_NO_MEMORY, no value). */
VARNEK_API void AIDNameValueUnitIdCopy(AIDNameValueUnitId *dest, const AIDNameValueUnitId *src) VARNEK_NOEXCEPT;
VARNEK_API void AIDNameValueSeqUnitIdCopy(AIDNameValueSeqUnitId *dest,
                                          const AIDNameValueSeqUnitId *src) VARNEK_NOEXCEPT;
/* Gives back the values reference, deletes the attr and frees the unitId. */
VARNEK_API void AIDNameValueSeqUnitIdFreeFields(AIDNameValueSeqUnitId *record) VARNEK_NOEXCEPT;
/* The same, then the record. */
VARNEK_API void AIDNameValueUnitIdDelete(AIDNameValueUnitId *record) VARNEK_NOEXCEPT;
VARNEK_API void AIDNameValueSeqUnitIdDelete(AIDNameValueSeqUnitId *record) VARNEK_NOEXCEPT;
/* "AIDNameValueUnitId: (<address>)" (or ...SeqUnitId), "attr: (<address>)"
 * and AIDNamePrint (also for a missing attr), then, each only with its
 * part, "values: (<address>)" and TS_Value_Print (TS_ValueSeq_Print) and
 * "unitId: <high>.<low>". */
VARNEK_API void AIDNameValueUnitIdPrint(const AIDNameValueUnitId *record) VARNEK_NOEXCEPT;
VARNEK_API void AIDNameValueSeqUnitIdPrint(const AIDNameValueSeqUnitId *record) VARNEK_NOEXCEPT;

/* ---- the model records ---------------------------------------------------------- */

/* Free baName and aaName; beName, aeName and the attributes sequence;
 * arName, invName, brName and invBrName. */
VARNEK_API void ApplAttrFreeFields(ApplAttrRecord *record) VARNEK_NOEXCEPT;
VARNEK_API void ApplElemFreeFields(ApplElemRecord *record) VARNEK_NOEXCEPT;
VARNEK_API void ApplRelFreeFields(ApplRelRecord *record) VARNEK_NOEXCEPT;
/* One line each with the record's address and its present parts; the data
 * type and relation type by name and code; ApplElemPrint is followed by the
 * print of the attributes when there are any. */
VARNEK_API void ApplAttrPrint(const ApplAttrRecord *record) VARNEK_NOEXCEPT;
VARNEK_API void ApplElemPrint(const ApplElemRecord *record) VARNEK_NOEXCEPT;
VARNEK_API void ApplRelPrint(const ApplRelRecord *record) VARNEK_NOEXCEPT;
/* Deletes the element and the relation sequence and frees the record. */
VARNEK_API void ApplicationStructureValueDelete(ApplicationStructureValue *record) VARNEK_NOEXCEPT;
/* "ApplicationStructureValue: (<address>)", then the two sequences' prints. */
VARNEK_API void ApplicationStructureValuePrint(const ApplicationStructureValue *record) VARNEK_NOEXCEPT;

/* ---- sequences (see the rules above) ------------------------------------------ */

VARNEK_API AIDNameSequence *AIDNameSequenceCreate(int32_t count) VARNEK_NOEXCEPT;
VARNEK_API AIDNameSequence *AIDNameSequenceCopy(const AIDNameSequence *src) VARNEK_NOEXCEPT;
/* Also serves an ElemIdSequence (the records free alike). */
VARNEK_API void AIDNameSequenceDelete(void *seq) VARNEK_NOEXCEPT;
VARNEK_API void AIDNameSequencePrint(const AIDNameSequence *seq) VARNEK_NOEXCEPT;

VARNEK_API AIDNameUnitIdSequence *AIDNameUnitIdSequenceCreate(int32_t count) VARNEK_NOEXCEPT;
VARNEK_API AIDNameUnitIdSequence *AIDNameUnitIdSequenceCopy(const AIDNameUnitIdSequence *src) VARNEK_NOEXCEPT;
VARNEK_API void AIDNameUnitIdSequenceDelete(AIDNameUnitIdSequence *seq) VARNEK_NOEXCEPT;
VARNEK_API void AIDNameUnitIdSequencePrint(const AIDNameUnitIdSequence *seq) VARNEK_NOEXCEPT;

VARNEK_API AIDNameValueSeqUnitIdSequence *AIDNameValueSeqUnitIdSequenceCreate(int32_t count) VARNEK_NOEXCEPT;
VARNEK_API void AIDNameValueSeqUnitIdSequenceDelete(AIDNameValueSeqUnitIdSequence *seq) VARNEK_NOEXCEPT;
/* Without an array the print ends with "No erties". */
VARNEK_API void AIDNameValueSeqUnitIdSequencePrint(const AIDNameValueSeqUnitIdSequence *seq) VARNEK_NOEXCEPT;

/* A count below 1 gives NULL; memory that runs out gives NULL without a
 * report. */
VARNEK_API ElemIdSequence *ElemIdSequenceCreate(int32_t count) VARNEK_NOEXCEPT;
/* The same operation as AIDNameSequenceDelete. */
VARNEK_API void ElemIdSequenceDelete(void *seq) VARNEK_NOEXCEPT;
/* Title "ElemIdSequencePrint: (<address>)"; without an array the print ends
 * with "No erties". */
VARNEK_API void ElemIdSequencePrint(const ElemIdSequence *seq) VARNEK_NOEXCEPT;

VARNEK_API ApplAttrSequence *ApplAttrSequenceCreate(int32_t count) VARNEK_NOEXCEPT;
VARNEK_API void ApplAttrSequenceDelete(ApplAttrSequence *seq) VARNEK_NOEXCEPT;
VARNEK_API void ApplAttrSequencePrint(const ApplAttrSequence *seq) VARNEK_NOEXCEPT;

VARNEK_API ApplElemSequence *ApplElemSequenceCreate(int32_t count) VARNEK_NOEXCEPT;
VARNEK_API void ApplElemSequenceDelete(ApplElemSequence *seq) VARNEK_NOEXCEPT;
VARNEK_API void ApplElemSequencePrint(const ApplElemSequence *seq) VARNEK_NOEXCEPT;

VARNEK_API ApplRelSequence *ApplRelSequenceCreate(int32_t count) VARNEK_NOEXCEPT;
VARNEK_API void ApplRelSequenceDelete(ApplRelSequence *seq) VARNEK_NOEXCEPT;
VARNEK_API void ApplRelSequencePrint(const ApplRelSequence *seq) VARNEK_NOEXCEPT;

/* ---- relation ranges and relationships ------------------------------------------ */

/* "RelationRanage, min: <min>, max: <max>." (signed bounds), or "No relation
 * range." for a missing range. */
VARNEK_API void RelationRangePrint(const ApplRelRange *range) VARNEK_NOEXCEPT;
/* Whether a relation of relationship actual passes a filter asking for
 * wanted: true when wanted is ODS_ALL_REL or equals actual, or when wanted
 * is ODS_INFO_REL and actual is ODS_INFO_TO or ODS_INFO_FROM. */
VARNEK_API ivbool CheckRelationship(int32_t wanted, int32_t actual) VARNEK_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
