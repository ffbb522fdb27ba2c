/* Query and result records of the ODS interface: the question of an
 * instance query (QueryStructure, QueryStructureExt with their condition
 * items, selected attributes and orders) and its answer (ElemResultSet,
 * AttrResultSet, ElemResultSetExt, ResultSetExt), their sequences, the
 * mapping of the interface's SelOpcode and SelOperator values to the
 * kernel's selection condition codes, and the trace of identifier streams.
 *
 * The records follow the conventions of varnek_ods_records.h: no object
 * header, no reference count; whoever creates a record owns it and every
 * part it points to and frees it with its delete operation; copies are deep,
 * except that an ElemResultSetExt's copy shares the NameValueSeqUnitId
 * records of the source's object list (one more reference each).  The
 * sequence operations follow the rules given there.  A record handed to a
 * copy-into operation (Copy(dest, src)) is the caller's: a zeroed record (as
 * the records of a new sequence are) or one of the same kind whose parts the
 * copy reuses.
 *
 * The rest iterators of the results:
 *   - AttrResultSet.rest: AttrResultSetFreeFields and AttrResultSetDelete
 *     (and so every free of a sequence or ElemResultSet holding it) do NOT
 *     give back the iterator's reference.  Whoever takes the result over
 *     holds that reference and releases it (releaseRef).  AttrResultSetCopy
 *     gives the copy a full copy of the source's iterator (one new
 *     reference), which the copy's holder releases likewise.
 *   - ResultSetExt.restElems: ResultSetExtFreeFields and ResultSetExtDelete
 *     (and so ResultSetExtSequenceDelete) release it.  ResultSetExtCopy gives
 *     the copy a new empty iterator (warning AO_NOT_IMPLEMENTED "Copy
 *     ElemResultSetExtSeq iterator"), which the copy's free releases. */
#ifndef VARNEK_QUERY_RECORDS_H
#define VARNEK_QUERY_RECORDS_H

#include "ivrel_identifier.h"
#include "ivrel_join_def.h"
#include "ivrel_object_list.h"
#include "ivrel_stream.h"
#include "varnek_base.h"
#include "varnek_elem_result_set_ext_seq_iterator.h"
#include "varnek_name_iterator.h"
#include "varnek_name_value.h"
#include "varnek_ods_records.h"
#include "varnek_sequences.h"
#include "varnek_ts_value.h"

IVREL_EXTERN_C_BEGIN

/* SelOpcode: the comparison of a condition. */
#define SEL_EQ 0
#define SEL_NEQ 1
#define SEL_LT 2
#define SEL_GT 3
#define SEL_LTE 4
#define SEL_GTE 5
#define SEL_INSET 6
#define SEL_NOTINSET 7
#define SEL_LIKE 8
#define SEL_CI_EQ 9
#define SEL_CI_NEQ 10
#define SEL_CI_LT 11
#define SEL_CI_GT 12
#define SEL_CI_LTE 13
#define SEL_CI_GTE 14
#define SEL_CI_INSET 15
#define SEL_CI_NOTINSET 16
#define SEL_CI_LIKE 17
#define SEL_IS_NULL 18
#define SEL_IS_NOT_NULL 19

/* SelOperator: the joining of conditions. */
#define SEL_AND 0
#define SEL_OR 1
#define SEL_NOT 2
#define SEL_OPEN 3
#define SEL_CLOSE 4

/* SelItem kinds. */
#define SEL_VALUE_TYPE 0
#define SEL_OPERATOR_TYPE 1

typedef struct SelValue {
    AIDNameValueUnitId *attr;
    int32_t oper;    /* SelOpcode */
    TS_Value *value; /* one reference */
} SelValue;

typedef struct SelValueExt {
    AIDNameUnitId *attr;
    int32_t oper;    /* SelOpcode */
    TS_Value *value; /* one reference */
} SelValueExt;

/* A value item (kind SEL_VALUE_TYPE) holds u.value, an operator item (kind
 * SEL_OPERATOR_TYPE) u.oper, a SelOperator. */
typedef struct SelItem {
    int32_t kind;
    union {
        SelValueExt *value;
        int32_t oper;
    } u;
} SelItem;

typedef struct SelOrder {
    AIDName *attr;
    int32_t ascending; /* truth value */
} SelOrder;

typedef struct SelAIDNameUnitId {
    AIDName *attr;
    T_LONGLONG *unitId;
    int32_t aggregate; /* aggregate function code, carried only */
} SelAIDNameUnitId;

typedef struct SelValueSequence {
    int32_t count;
    SelValue *sequence;
} SelValueSequence;

typedef struct SelItemSequence {
    int32_t count;
    SelItem *sequence;
} SelItemSequence;

typedef struct SelOrderSequence {
    int32_t count;
    SelOrder *sequence;
} SelOrderSequence;

typedef struct SelAIDNameUnitIdSequence {
    int32_t count;
    SelAIDNameUnitId *sequence;
} SelAIDNameUnitIdSequence;

typedef struct SelOperatorSequence {
    int32_t count;
    int32_t *sequence; /* SelOperator values */
} SelOperatorSequence;

typedef struct QueryStructure {
    AIDNameUnitIdSequence *anuSeq;
    SelValueSequence *condSeq;
    SelOperatorSequence *operSeq;
    ElemId *relInst;
    char *relName;
    SelOrderSequence *orderBy;
} QueryStructure;

typedef struct QueryStructureExt {
    SelAIDNameUnitIdSequence *anuSeq;
    SelItemSequence *condSeq;
    JoinDefSequence *joinSeq;
    SelOrderSequence *orderBy;
    AIDNameSequence *groupBy;
} QueryStructureExt;

/* The values of one attribute: the first ones in attrValues, the rest
 * through the iterator (see the ownership rule above). */
typedef struct AttrResultSet {
    NameValueSeqUnitId *attrValues; /* one reference */
    NameValueUnitIdIterator *rest;  /* the holder's reference, not freed with the record */
} AttrResultSet;

typedef struct AttrResultSetSequence {
    int32_t count;
    AttrResultSet *sequence;
} AttrResultSetSequence;

typedef struct ElemResultSet {
    T_LONGLONG aid;
    AttrResultSetSequence attrValues; /* inline */
} ElemResultSet;

typedef struct ElemResultSetSequence {
    int32_t count;
    ElemResultSet *sequence;
} ElemResultSetSequence;

typedef struct ElemResultSetExt {
    T_LONGLONG *aid;
    ObjectList *values; /* one reference on each NameValueSeqUnitId */
} ElemResultSetExt;

typedef struct ElemResultSetExtSequence {
    int32_t count;
    ElemResultSetExt *sequence;
} ElemResultSetExtSequence;

typedef struct ResultSetExt {
    ElemResultSetExtSequence *firstElems;
    ElemResultSetExtSeqIterator *restElems; /* one reference, released with the record */
} ResultSetExt;

typedef struct ResultSetExtSequence {
    int32_t count;
    ResultSetExt *sequence;
} ResultSetExtSequence;

/* ---- query records ----------------------------------------------------------- */

/* New zeroed records; NULL with AO_NO_MEMORY. */
VARNEK_API QueryStructure *QueryStructureCreate(void) VARNEK_NOEXCEPT;
VARNEK_API QueryStructureExt *QueryStructureExtCreate(void) VARNEK_NOEXCEPT;
/* Delete anuSeq, condSeq, operSeq, orderBy, relInst, relName, then the
 * record; QueryStructureExtDelete anuSeq, condSeq, orderBy, groupBy and
 * joinSeq, then the record.  A missing record: nothing. */
VARNEK_API void QueryStructureDelete(QueryStructure *query) VARNEK_NOEXCEPT;
VARNEK_API void QueryStructureExtDelete(QueryStructureExt *query) VARNEK_NOEXCEPT;
/* The title line with the address, then for each present part its name and
 * address and its print. */
VARNEK_API void QueryStructurePrint(const QueryStructure *query) VARNEK_NOEXCEPT;
VARNEK_API void QueryStructureExtPrint(const QueryStructureExt *query) VARNEK_NOEXCEPT;

/* Element copies (do nothing, unreported, when either record is missing or
 * both are one):
 *   SelValueCopy: dest's attr (a zeroed one allocated when missing) filled
 *     by AIDNameValueUnitIdCopy when src has one; oper; dest gives back its
 *     value and gets a copy of src's (TS_Value_Copy) when src has one.
 *   SelValueExtCopy: the same with an AIDNameUnitId attr.
 *   SelItemCopy: the kind, and the operator of an operator item or the
 *     SelValueExt (allocated when dest has none) of a value item that has
 *     one; a SelValueExt that dest held and that the new kind does not use
 *     is deleted.
 *   SelOrderCopy: attr as above by AIDNameCopy; ascending.
 *   SelAIDNameUnitIdCopy: attr as above; unitId (allocated when missing)
 *     when src has one; aggregate.
 * An allocation that fails reports AO_NO_MEMORY and leaves that part
 * missing. */
VARNEK_API void SelValueCopy(SelValue *dest, const SelValue *src) VARNEK_NOEXCEPT;
VARNEK_API void SelValueExtCopy(SelValueExt *dest, const SelValueExt *src) VARNEK_NOEXCEPT;
VARNEK_API void SelItemCopy(SelItem *dest, const SelItem *src) VARNEK_NOEXCEPT;
VARNEK_API void SelOrderCopy(SelOrder *dest, const SelOrder *src) VARNEK_NOEXCEPT;
VARNEK_API void SelAIDNameUnitIdCopy(SelAIDNameUnitId *dest, const SelAIDNameUnitId *src) VARNEK_NOEXCEPT;

/* Free operations (a missing record: nothing; freed fields become NULL):
 * the attr and the value reference of a SelValue or SelValueExt, the
 * SelValueExt of a value item (nothing for an operator item), the attr of a
 * SelOrder; SelAIDNameUnitIdFreeFields and SelAIDNameUnitIdDelete are
 * AIDNameUnitIdFreeFields and AIDNameUnitIdDelete.  Delete: the same, then
 * the record. */
VARNEK_API void SelValueFreeFields(SelValue *record) VARNEK_NOEXCEPT;
VARNEK_API void SelValueDelete(SelValue *record) VARNEK_NOEXCEPT;
VARNEK_API void SelValueExtFreeFields(SelValueExt *record) VARNEK_NOEXCEPT;
VARNEK_API void SelValueExtDelete(SelValueExt *record) VARNEK_NOEXCEPT;
VARNEK_API void SelItemFreeFields(SelItem *record) VARNEK_NOEXCEPT;
VARNEK_API void SelItemDelete(SelItem *record) VARNEK_NOEXCEPT;
VARNEK_API void SelOrderFreeFields(SelOrder *record) VARNEK_NOEXCEPT;
VARNEK_API void SelOrderDelete(SelOrder *record) VARNEK_NOEXCEPT;
VARNEK_API void SelAIDNameUnitIdFreeFields(void *record) VARNEK_NOEXCEPT;
VARNEK_API void SelAIDNameUnitIdDelete(void *record) VARNEK_NOEXCEPT;

/* Trace prints: a title line with the record's name and address, then its
 * fields ("oper: <opcode>", "oper = <operator>", "ascending: <0/1>",
 * "aggregate: <code>", "unitId: <high>.<low>") and the prints of its parts. */
VARNEK_API void SelValuePrint(const SelValue *record) VARNEK_NOEXCEPT;
VARNEK_API void SelValueExtPrint(const SelValueExt *record) VARNEK_NOEXCEPT;
VARNEK_API void SelItemPrint(const SelItem *record) VARNEK_NOEXCEPT;
VARNEK_API void SelOrderPrint(const SelOrder *record) VARNEK_NOEXCEPT;
VARNEK_API void SelAIDNameUnitIdPrint(const SelAIDNameUnitId *record) VARNEK_NOEXCEPT;

/* ---- query sequences (rules of varnek_ods_records.h) ---------------------------- */

VARNEK_API SelValueSequence *SelValueSequenceCreate(int32_t count) VARNEK_NOEXCEPT;
VARNEK_API SelValueSequence *SelValueSequenceCopy(const SelValueSequence *src) VARNEK_NOEXCEPT;
VARNEK_API void SelValueSequenceDelete(SelValueSequence *seq) VARNEK_NOEXCEPT;
VARNEK_API void SelValueSequencePrint(const SelValueSequence *seq) VARNEK_NOEXCEPT;

VARNEK_API SelItemSequence *SelItemSequenceCreate(int32_t count) VARNEK_NOEXCEPT;
VARNEK_API SelItemSequence *SelItemSequenceCopy(const SelItemSequence *src) VARNEK_NOEXCEPT;
VARNEK_API void SelItemSequenceDelete(SelItemSequence *seq) VARNEK_NOEXCEPT;
VARNEK_API void SelItemSequencePrint(const SelItemSequence *seq) VARNEK_NOEXCEPT;

/* SelOrderSequenceCopy gives a new empty sequence for a count below 1. */
VARNEK_API SelOrderSequence *SelOrderSequenceCreate(int32_t count) VARNEK_NOEXCEPT;
VARNEK_API SelOrderSequence *SelOrderSequenceCopy(const SelOrderSequence *src) VARNEK_NOEXCEPT;
VARNEK_API void SelOrderSequenceDelete(SelOrderSequence *seq) VARNEK_NOEXCEPT;
VARNEK_API void SelOrderSequencePrint(const SelOrderSequence *seq) VARNEK_NOEXCEPT;

VARNEK_API SelAIDNameUnitIdSequence *SelAIDNameUnitIdSequenceCreate(int32_t count) VARNEK_NOEXCEPT;
VARNEK_API SelAIDNameUnitIdSequence *SelAIDNameUnitIdSequenceCopy(const SelAIDNameUnitIdSequence *src) VARNEK_NOEXCEPT;
VARNEK_API void SelAIDNameUnitIdSequenceDelete(SelAIDNameUnitIdSequence *seq) VARNEK_NOEXCEPT;
VARNEK_API void SelAIDNameUnitIdSequencePrint(const SelAIDNameUnitIdSequence *seq) VARNEK_NOEXCEPT;

/* SelOperatorSequenceCopy copies the values as they are and gives a new
 * empty sequence for a count below 1.  SelOperatorSequenceDelete
 * (varnek_sequences.h) frees one. */
VARNEK_API SelOperatorSequence *SelOperatorSequenceCreate(int32_t count) VARNEK_NOEXCEPT;
VARNEK_API SelOperatorSequence *SelOperatorSequenceCopy(const SelOperatorSequence *src) VARNEK_NOEXCEPT;
/* "SelOperatorSequence: (<address>)", "length of sequence: <count>", one
 * line per operator. */
VARNEK_API void SelOperatorSequencePrint(const SelOperatorSequence *seq) VARNEK_NOEXCEPT;

/* ---- the condition codes ------------------------------------------------------- */

/* The kernel's condition code (SELCOND_*, ivrel_value_compare.h) of a
 * SelOpcode; -1 with AO_WRONG_ARGUMENTS ("Unsupported SelOpcode <opcode>")
 * for any value but 0 to 19. */
VARNEK_API int32_t SelOpcode2IvrelCondition(int32_t opcode) VARNEK_NOEXCEPT;
/* The kernel's condition code of a SelOperator (AND 18, OR 19, NOT 17, OPEN
 * 20, CLOSE 21); -1 with AO_WRONG_ARGUMENTS ("unknown SelOperator
 * <operator>") for any other value. */
VARNEK_API int32_t SelOperator2IvrelCondition(int32_t oper) VARNEK_NOEXCEPT;

/* Traces a stream of identifiers: "LongLongStream = NULL" for none, else
 * "LongLongStream number in stream = <count>" and the entries ten to a line
 * ("H=<high> L=<low>, "), each line led by the index of its first entry
 * ("0000: ", "0010: ", ...); the last line is always written, also with its
 * label alone. */
VARNEK_API void LongLongStreamPrint(const LongLongStream *stream) VARNEK_NOEXCEPT;

/* ---- result records ---------------------------------------------------------- */

/* New zeroed records; NULL with AO_NO_MEMORY. */
VARNEK_API AttrResultSet *AttrResultSetCreate(void) VARNEK_NOEXCEPT;
VARNEK_API ElemResultSet *ElemResultSetCreate(void) VARNEK_NOEXCEPT;
VARNEK_API ElemResultSetExt *ElemResultSetExtCreate(void) VARNEK_NOEXCEPT;
VARNEK_API ResultSetExt *ResultSetExtCreate(void) VARNEK_NOEXCEPT;

/* dest's attrValues become a copy of src's (NameValueSeqUnitId_Copy; the
 * record dest held is deleted) and dest's rest a full copy of src's iterator
 * at the same position; dest's old rest is its holder's and is overwritten.
 * A copy that fails reports AO_NO_MEMORY and leaves the part missing.
 * AO_WRONG_ARGUMENTS ("AttrResultSetCopy") when either record is missing. */
VARNEK_API void AttrResultSetCopy(AttrResultSet *dest, const AttrResultSet *src) VARNEK_NOEXCEPT;
/* Deletes attrValues only (its reference given back); the rest iterator
 * stays its holder's.  A missing record: nothing. */
VARNEK_API void AttrResultSetFreeFields(AttrResultSet *record) VARNEK_NOEXCEPT;
/* The same, then the record. */
VARNEK_API void AttrResultSetDelete(AttrResultSet *record) VARNEK_NOEXCEPT;
/* "AttrResultSet: (<address>)", "attrValues: (<address>)" and the values'
 * print, "rest: (<address>)" and the iterator's print (each print only when
 * there is the part). */
VARNEK_API void AttrResultSetPrint(const AttrResultSet *record) VARNEK_NOEXCEPT;

/* A new record with src's aid and copies (AttrResultSetCopy) of its
 * attribute results; without results the copy has count 0 and no array.
 * NULL with AO_WRONG_ARGUMENTS ("ElemResultSetCopy") for a missing src, with
 * AO_NO_MEMORY when the record or its array cannot be made. */
VARNEK_API ElemResultSet *ElemResultSetCopy(const ElemResultSet *src) VARNEK_NOEXCEPT;
/* AttrResultSetSequenceFreeFields of the inline sequence (the rest
 * iterators stay their holders').  A missing record: nothing. */
VARNEK_API void ElemResultSetFreeFields(ElemResultSet *record) VARNEK_NOEXCEPT;
/* The same, then the record. */
VARNEK_API void ElemResultSetDelete(ElemResultSet *record) VARNEK_NOEXCEPT;
/* "ElemResultSet: (<address>)", "aid: <high>.<low>", then the print of the
 * inline sequence. */
VARNEK_API void ElemResultSetPrint(const ElemResultSet *record) VARNEK_NOEXCEPT;

/* dest's aid (allocated when missing) gets src's when src has one; dest's
 * values become a clone of src's object list (the same records with one
 * more reference each; none when src's is missing or empty), the list dest
 * held is deleted.  AO_WRONG_ARGUMENTS ("ElemResultSetExtCopy") when src is
 * missing; nothing, unreported, for a missing dest. */
VARNEK_API void ElemResultSetExtCopy(ElemResultSetExt *dest, const ElemResultSetExt *src) VARNEK_NOEXCEPT;
/* Frees the aid and deletes the object list (its references given back).
 * A missing record: nothing. */
VARNEK_API void ElemResultSetExtFreeFields(ElemResultSetExt *record) VARNEK_NOEXCEPT;
/* The same, then the record. */
VARNEK_API void ElemResultSetExtDelete(ElemResultSetExt *record) VARNEK_NOEXCEPT;
/* "ElemResultSetExt: (<address>)", "aid: <high>.<low>" when there is an aid,
 * then the object list's print. */
VARNEK_API void ElemResultSetExtPrint(const ElemResultSetExt *record) VARNEK_NOEXCEPT;

/* A new record: a new sequence of copies (ElemResultSetExtCopy) of src's
 * first elements when it has at least one, and, when src has a rest
 * iterator, the iterator's copy: a new empty iterator with the warning
 * AO_NOT_IMPLEMENTED.  NULL with AO_WRONG_ARGUMENTS ("ResultSetExtCopy") for
 * a missing src, with AO_NO_MEMORY when the record or its sequence cannot be
 * made. */
VARNEK_API ResultSetExt *ResultSetExtCopy(const ResultSetExt *src) VARNEK_NOEXCEPT;
/* Deletes firstElems and releases restElems (releaseRef).  A missing
 * record: nothing. */
VARNEK_API void ResultSetExtFreeFields(ResultSetExt *record) VARNEK_NOEXCEPT;
/* The same, then the record. */
VARNEK_API void ResultSetExtDelete(ResultSetExt *record) VARNEK_NOEXCEPT;
/* "ResultSetExt: (<address>)", "firstElems: (<address>)" and the sequence's
 * print, "restElems: (<address>)" and, when there is one, the iterator's
 * print ("ElemResultSetExtSeqIterator: noValues <rows>  noAttr <columns>
 * next <position> (<address>)"). */
VARNEK_API void ResultSetExtPrint(const ResultSetExt *record) VARNEK_NOEXCEPT;

/* ---- result sequences (rules of varnek_ods_records.h) ----------------------------- */

VARNEK_API AttrResultSetSequence *AttrResultSetSequenceCreate(int32_t count) VARNEK_NOEXCEPT;
VARNEK_API AttrResultSetSequence *AttrResultSetSequenceCopy(const AttrResultSetSequence *src) VARNEK_NOEXCEPT;
VARNEK_API void AttrResultSetSequenceDelete(AttrResultSetSequence *seq) VARNEK_NOEXCEPT;
/* Frees the fields of every record and the array, and leaves the head empty
 * (count 0, no array): the inline sequence of an ElemResultSet. */
VARNEK_API void AttrResultSetSequenceFreeFields(AttrResultSetSequence *seq) VARNEK_NOEXCEPT;
VARNEK_API void AttrResultSetSequencePrint(const AttrResultSetSequence *seq) VARNEK_NOEXCEPT;

VARNEK_API void ElemResultSetSequenceDelete(ElemResultSetSequence *seq) VARNEK_NOEXCEPT;
VARNEK_API void ElemResultSetSequencePrint(const ElemResultSetSequence *seq) VARNEK_NOEXCEPT;

VARNEK_API ElemResultSetExtSequence *ElemResultSetExtSequenceCreate(int32_t count) VARNEK_NOEXCEPT;
VARNEK_API ElemResultSetExtSequence *ElemResultSetExtSequenceCopy(const ElemResultSetExtSequence *src) VARNEK_NOEXCEPT;
VARNEK_API void ElemResultSetExtSequenceDelete(ElemResultSetExtSequence *seq) VARNEK_NOEXCEPT;
VARNEK_API void ElemResultSetExtSequencePrint(const ElemResultSetExtSequence *seq) VARNEK_NOEXCEPT;

VARNEK_API ResultSetExtSequence *ResultSetExtSequenceCreate(int32_t count) VARNEK_NOEXCEPT;
VARNEK_API void ResultSetExtSequenceDelete(ResultSetExtSequence *seq) VARNEK_NOEXCEPT;
VARNEK_API void ResultSetExtSequencePrint(const ResultSetExtSequence *seq) VARNEK_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
