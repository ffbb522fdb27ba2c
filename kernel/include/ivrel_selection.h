/* Selections: one query on one application element.
 *
 * A Selection (type code 1025) holds
 *   - a row of condition items (attribute, condition code, operand) joined
 *     by operator items (NOT, AND, OR, parentheses), in order;
 *   - the selected attributes, each with an optional aggregate and unit;
 *   - the result columns that answer the query (filled by a storage driver
 *     or by the kernel's own evaluation);
 *   - group-by attributes, sort orders, join entries and a how-many number.
 * Aggregates, group-by attributes, join entries, the sort orders after the
 * first and the how-many number are carried for the storage driver: the
 * kernel's own evaluation computes no aggregate.
 *
 * Condition codes are the SELCOND_* codes (ivrel_value_compare.h: 1 EQ to
 * 6 GTE, 8 INSET, 9 NOTINSET, 10 case-blind EQ, 13 LIKE, 14 NOTLIKE,
 * 15 IS_NULL, 16 IS_NOT_NULL, 17 NOT, 18 AND, 19 OR, 20 OPEN, 21 CLOSE,
 * 22 to 30 the case-blind codes); aggregate codes are the SQL_AGGR_* codes
 * (ivrel_sql.h: 0 none, 1 COUNT, 2 DISTINCT COUNT, 3 MIN, 4 MAX, 5 AVG,
 * 6 STDDEV); join types are the SEL_JOIN_* codes below.
 *
 * Ownership: the selection owns its name, its arrays and every entry; each
 * entry holds one reference to each object it names (attribute, operand,
 * values, reference).  Texts handed to the appends are copied; a flags
 * stream handed to a result-column append is taken over.  Entries that the
 * getters return stay owned by the selection: the caller takes no reference
 * and frees nothing.
 *
 * Every SEL_ routine takes the selection first.  A missing selection
 * reports AO_NO_OBJECT ("Selection"); an object of another kind reports
 * AO_WRONG_OBJECT ("expected: SEL, input: %d"; the three list routines
 * "Expected: SEL, input: %d"); the routine then answers false, 0 or NULL.
 * A failed append to an array reports AO_ARRAY_ERROR ("Selection"), a
 * shortage of memory AO_NO_MEMORY; an append that fails leaves the
 * selection without the new entry.  An object argument of another kind than
 * the append takes (an attribute that is no ApplAttr: "expected: AA, input:
 * %d"; values that are no Sequence: "expected: SEQ, input: %d"; a reference
 * that is no ApplRef: "expected: AR, input: %d") reports AO_WRONG_OBJECT and
 * appends nothing.
 *
 * A selection has no owner thread.  The item cursors are shared state of
 * the selection: two threads walking the items of one selection disturb
 * each other. */
#ifndef IVREL_SELECTION_H
#define IVREL_SELECTION_H

#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_ref.h"
#include "ivrel_base.h"
#include "ivrel_identifier.h"
#include "ivrel_join_def.h"
#include "ivrel_object_list.h"
#include "ivrel_sequence.h"
#include "ivrel_sql.h"
#include "ivrel_stream.h"
#include "ivrel_value_compare.h"
#include "ivrel_variable.h"

IVREL_EXTERN_C_BEGIN

typedef struct Selection Selection;

/* Join types of a join entry (the query's JoinType), carried for the
 * storage driver. */
#define SEL_JOIN_DEFAULT 0
#define SEL_JOIN_OUTER 1

/* A condition or operator item.  Operator items (NOT, AND, OR, OPEN,
 * CLOSE) have no name, no attribute and no operand. */
typedef struct SelectionItem {
    char *attrName;    /* owned; NULL for operator items */
    void *attribute;   /* one reference: a DT_STRING Generic of the name, or the
                          ApplAttr or Generic given; NULL without a name */
    int32_t condition; /* SELCOND_* */
    void *operand;     /* one reference, or NULL: a Generic (one value), a
                          Sequence (a value list, for the set conditions) or an
                          ApplElem (a sub-query on that element's own
                          selection) */
} SelectionItem;

/* A selected attribute. */
typedef struct SelectAttr {
    T_LONGLONG elemId;   /* id of the attribute's element */
    ApplAttr *attribute; /* one reference; never NULL */
    int32_t aggregate;   /* SQL_AGGR_*; 0 none */
    T_LONGLONG unitId;   /* 0: the attribute's own unit */
    char *resultName;    /* owned; may be NULL */
    int32_t dataType;    /* DT_LONG (6) for COUNT and DISTINCT COUNT, else 0 */
} SelectAttr;

/* A result column. */
typedef struct SelectAttrValue {
    T_LONGLONG elemId;  /* element whose instances gave the values; 0 unknown */
    char *name;         /* owned column name; may be NULL */
    Sequence *values;   /* one reference; never NULL */
    int32_t dataType;   /* data type code of the values */
    ShortStream *flags; /* owned (taken over at the append); one 16-bit flag
                           per value; may be NULL */
    T_LONGLONG unitId;  /* unit of the values; 0 none */
} SelectAttrValue;

/* A sort order; also the record SEL_AppendSortOrder is handed. */
typedef struct SelectOrder {
    ApplAttr *attribute; /* one reference (in the selection) */
    uint8_t ascending;   /* non-zero ascending, 0 descending */
} SelectOrder;

/* A join entry. */
typedef struct SelectJoinDef {
    ApplRef *reference;   /* one reference */
    int32_t joiningType;  /* SEL_JOIN_*, carried only */
    int32_t targetElemId; /* low word of the target element id; 0 for joins
                             derived from the model */
} SelectJoinDef;

/* ---- construction and header operations ------------------------------- */

/* A new selection (count 1) named by a copy of the name (which may be
 * NULL), with an empty condition item array.  NULL with AO_NO_MEMORY when
 * memory runs out. */
IVREL_API Selection *SEL_Create(const char *name) IVREL_NOEXCEPT;
/* The copy operation: a new, empty selection (count 1) with the same name;
 * items, attributes, columns, orders and joins are not copied.  NULL with
 * AO_EVENT when it cannot be made. */
IVREL_API Selection *SEL_Copy(Selection *selection) IVREL_NOEXCEPT;
/* The delete operation: gives up one reference; the last one destroys the
 * selection with every entry (each entry giving up the references it
 * holds).  True. */
IVREL_API ivbool SEL_Delete(Selection *selection) IVREL_NOEXCEPT;
/* Adds one reference.  True. */
IVREL_API ivbool SEL_IncreaseRef(Selection *selection) IVREL_NOEXCEPT;
/* The print operation: writes the trace line "SEL_Print: Not
 * implemented".  True. */
IVREL_API ivbool SEL_Print(Selection *selection) IVREL_NOEXCEPT;

/* ---- appends (true on success, false on failure) ------------------------ */

/* Appends a condition item on the attribute of that name (copied; the
 * item's attribute is a new DT_STRING Generic of it) with the condition and
 * the operand (a reference taken; may be NULL).  A NULL name makes an
 * operator item. */
IVREL_API ivbool SEL_AppendItem(Selection *selection, const char *attrName, int32_t condition,
                                void *operand) IVREL_NOEXCEPT;
/* Appends a condition item on the attribute object (an ApplAttr or a
 * DT_STRING Generic, a reference taken; NULL makes an operator item); its
 * name is a copy of the Generic's text or of the attribute's name.  Another
 * kind of object reports AO_WRONG_OBJECT, a Generic of another data type
 * AO_WRONG_DATATYPE ("Expected: DT_STRING, input: <type name>"). */
IVREL_API ivbool SEL_AppendAttrItem(Selection *selection, void *attribute, int32_t condition,
                                    void *operand) IVREL_NOEXCEPT;
/* Appends a selected attribute with every field given (a reference to the
 * attribute taken, the result name copied); the result data type is DT_LONG
 * for COUNT and DISTINCT COUNT.  No attribute: AO_WRONG_ARGUMENTS
 * ("Attribute at SEL_AppendSelectedAttrAggrUnitId"). */
IVREL_API ivbool SEL_AppendSelectedAttrAggrUnitId(Selection *selection, uint32_t elemLow, uint32_t elemHigh,
                                                  ApplAttr *attribute, int32_t aggregate, uint32_t unitLow,
                                                  uint32_t unitHigh, const char *resultName) IVREL_NOEXCEPT;
/* Appends the attribute as a selected attribute: the id of its element, no
 * aggregate, no unit, its own name.  No attribute: AO_WRONG_ARGUMENTS
 * ("Attribute at SEL_AppendSelectedAttr"); a failed inner append adds
 * AO_EVENT. */
IVREL_API ivbool SEL_AppendSelectedAttr(Selection *selection, ApplAttr *attribute) IVREL_NOEXCEPT;
/* As SEL_AppendSelectedAttrAggrUnitId without unit; a failed inner append
 * adds AO_EVENT. */
IVREL_API ivbool SEL_AppendSelectedAttrAggr(Selection *selection, uint32_t elemLow, uint32_t elemHigh,
                                            ApplAttr *attribute, int32_t aggregate,
                                            const char *resultName) IVREL_NOEXCEPT;
/* Appends the attribute in that unit: the id of its element, no aggregate,
 * its own name.  No attribute: AO_WRONG_ARGUMENTS ("Attribute at
 * SEL_AppendSelectedAttrUnitId"). */
IVREL_API ivbool SEL_AppendSelectedAttrUnitId(Selection *selection, ApplAttr *attribute, uint32_t unitLow,
                                              uint32_t unitHigh) IVREL_NOEXCEPT;
/* Appends a result column: the values (a reference taken), a copy of the
 * name, the data type, the flags stream (taken over: the selection frees it,
 * also when the append fails) and the unit.  No values: AO_WRONG_ARGUMENTS
 * ("Attribute at SEL_AppendSelectedAttrValueUnitId"). */
IVREL_API ivbool SEL_AppendSelectedAttrValueUnitId(Selection *selection, uint32_t elemLow, uint32_t elemHigh,
                                                   Sequence *values, const char *name, int32_t dataType,
                                                   ShortStream *flags, uint32_t unitLow,
                                                   uint32_t unitHigh) IVREL_NOEXCEPT;
/* As SEL_AppendSelectedAttrValueUnitId with unit 0; no values:
 * AO_WRONG_ARGUMENTS ("Attribute at SEL_AppendSelectedAttrValue"). */
IVREL_API ivbool SEL_AppendSelectedAttrValue(Selection *selection, uint32_t elemLow, uint32_t elemHigh,
                                             Sequence *values, const char *name, int32_t dataType,
                                             ShortStream *flags) IVREL_NOEXCEPT;
/* Appends a result column made from the variable: element id 0, the
 * variable's name, its value (a Sequence, shared) and that sequence's data
 * type, no flags.  No variable: AO_WRONG_ARGUMENTS ("Variable at
 * SEL_AppendAttrValues"); a variable without value gives false without a
 * report; a value of another kind than Sequence reports AO_WRONG_OBJECT. */
IVREL_API ivbool SEL_AppendAttrValues(Selection *selection, Variable *variable) IVREL_NOEXCEPT;
/* Appends a group-by attribute (a reference taken) to the collection
 * "groupAttrs", which is detached from the calling thread afterwards.  No
 * attribute: AO_WRONG_ARGUMENTS ("Attribute at SEL_AppendGroupAttr"); a
 * refused append: AO_EVENT. */
IVREL_API ivbool SEL_AppendGroupAttr(Selection *selection, ApplAttr *attribute) IVREL_NOEXCEPT;
/* Appends a sort order with the record's attribute (a reference taken) and
 * ascending byte.  No record: nothing appended, true.  A record without
 * attribute: AO_WRONG_ARGUMENTS ("Attribute at SEL_AppendSortOrder").  The
 * sort-order array is made by the first call, with or without record; when
 * it cannot be made: AO_ARRAY_ERROR with the selection's name. */
IVREL_API ivbool SEL_AppendSortOrder(Selection *selection, const SelectOrder *order) IVREL_NOEXCEPT;
/* Appends a join entry for the reference, or, when the reference or its
 * inverse already has one, gives that entry the new joining type and target
 * element id: a reference and its inverse never stand twice, the last call
 * decides.  No reference: AO_WRONG_ARGUMENTS ("Attribute at
 * SEL_AppendJoinDef"). */
IVREL_API ivbool SEL_AppendJoinDef(Selection *selection, ApplRef *reference, int32_t joiningType,
                                   int32_t targetElemId) IVREL_NOEXCEPT;
/* Stores the how-many number for the storage driver.  True. */
IVREL_API ivbool SEL_SetHowMany(Selection *selection, int32_t howMany) IVREL_NOEXCEPT;
/* Frees every condition item and starts an empty item array; the item
 * cursors start again at the first item.  False when the new array cannot
 * be made. */
IVREL_API ivbool SEL_ClearItems(Selection *selection) IVREL_NOEXCEPT;

/* ---- getters and cursors ----------------------------------------------- */

/* The number of condition items. */
IVREL_API int32_t SEL_GetCount(Selection *selection) IVREL_NOEXCEPT;
/* The number of condition items including, recursively, those of the
 * selections of the sub-query elements among the operands; a cycle of
 * sub-queries counts a selection reached again by its own items only. */
IVREL_API int32_t SEL_GetTotalCount(Selection *selection) IVREL_NOEXCEPT;
/* The item at the item cursor, then the cursor moves on.  Past the last
 * item: NULL, and the cursor goes back to the first item, so that the next
 * reader of the selection (a storage driver reading a selection used
 * before) walks every item again.  SEL_MoveToTop and SEL_ClearItems also
 * put the cursor back to the first item. */
IVREL_API SelectionItem *SEL_GetNext(Selection *selection) IVREL_NOEXCEPT;
/* The first or last condition item with the moving cursor set there;
 * SEL_MoveToTop also puts the SEL_GetNext cursor back to the first item.
 * NULL when there are none. */
IVREL_API SelectionItem *SEL_MoveToTop(Selection *selection) IVREL_NOEXCEPT;
IVREL_API SelectionItem *SEL_MoveToBottom(Selection *selection) IVREL_NOEXCEPT;
/* The item at cursor + step with the cursor moved there; NULL (cursor
 * unchanged) outside the items. */
IVREL_API SelectionItem *SEL_MoveRelative(Selection *selection, int32_t step) IVREL_NOEXCEPT;
/* The item at the index with the cursor moved there; NULL outside. */
IVREL_API SelectionItem *SEL_MoveAbsolute(Selection *selection, int32_t index) IVREL_NOEXCEPT;

/* The number of selected attributes (0 without any). */
IVREL_API int32_t SEL_GetSelectAttrCount(Selection *selection) IVREL_NOEXCEPT;
/* The selected attribute at the selected-attribute cursor, then the cursor
 * moves on; NULL past the end. */
IVREL_API SelectAttr *SEL_GetSelectAttrNext(Selection *selection) IVREL_NOEXCEPT;
/* The first selected attribute on that attribute object; none:
 * AO_NOT_FOUND ("Selected attribute") and NULL. */
IVREL_API SelectAttr *SEL_GetSelectAttr(Selection *selection, ApplAttr *attribute) IVREL_NOEXCEPT;
/* The first selected attribute on that attribute with that aggregate;
 * none: AO_NOT_FOUND ("Selected attribute") and NULL. */
IVREL_API SelectAttr *SEL_GetSelectAttrAggr(Selection *selection, ApplAttr *attribute,
                                            int32_t aggregate) IVREL_NOEXCEPT;

/* The number of result columns (0 without any). */
IVREL_API int32_t SEL_GetSelectAttrValueCount(Selection *selection) IVREL_NOEXCEPT;
/* The result column at the index; NULL outside. */
IVREL_API SelectAttrValue *SEL_GetSelectAttrValue(Selection *selection, int32_t index) IVREL_NOEXCEPT;

/* The number of sort orders; the sort order at the index (NULL outside or
 * without sort orders, no report). */
IVREL_API int32_t SEL_GetSortOrderCount(Selection *selection) IVREL_NOEXCEPT;
IVREL_API SelectOrder *SEL_GetSortOrder(Selection *selection, int32_t index) IVREL_NOEXCEPT;

/* The number of join entries; the join entry at the index (NULL outside). */
IVREL_API int32_t SEL_GetJoinDefCount(Selection *selection) IVREL_NOEXCEPT;
IVREL_API SelectJoinDef *SEL_GetJoinDef(Selection *selection, int32_t index) IVREL_NOEXCEPT;

/* The how-many number (0 until set). */
IVREL_API int32_t SEL_GetHowMany(Selection *selection) IVREL_NOEXCEPT;

/* Where an array concerned is missing, the item moves, SEL_GetNext,
 * SEL_GetJoinDef, SEL_GetSelectAttr, SEL_GetSelectAttrAggr,
 * SEL_GetSelectAttrNext and SEL_GetSelectAttrValue report AO_NO_ARRAY with
 * the selection's name; the counts answer 0 without a report. */

/* ---- lists (new ObjectList, the caller deletes it with ObjectListDelete
 * and each entry holds a reference of its own) ----------------------------- */

/* The selected ApplAttr objects without aggregate, in order; an empty list
 * when none qualifies; NULL without a report when there are no selected
 * attributes. */
IVREL_API ObjectList *SEL_ListSelectedAttr(Selection *selection) IVREL_NOEXCEPT;
/* The group-by attributes; NULL without any. */
IVREL_API ObjectList *SEL_ListGroupAttr(Selection *selection) IVREL_NOEXCEPT;
/* One new Variable per result column, in order, named after the column and
 * holding its values (the Sequence itself, shared); NULL without result
 * columns. */
IVREL_API ObjectList *SEL_ListAttrValues(Selection *selection) IVREL_NOEXCEPT;

/* ---- join definitions of the extended query ------------------------------ */

/* A new sequence of count zeroed records (one block each for the sequence
 * and the records, freed by JoinDefSequenceDelete).  Count below 1 or no
 * memory: NULL without a report. */
IVREL_API JoinDefSequence *JoinDefSequenceCreate(int32_t count) IVREL_NOEXCEPT;
/* Fills the caller's destination from the source: new copies of fromAID,
 * toAID and refName where present (the destination's former fields are not
 * freed), the joining type.  True; a missing argument reports
 * AO_WRONG_ARGUMENTS ("JoinDefCopy") and answers false; no memory reports
 * AO_NO_MEMORY and answers false, with what was copied left in the
 * destination (the fields not copied are NULL): the caller frees it with
 * JoinDefFreeFields. */
IVREL_API ivbool JoinDefCopy(JoinDef *destination, const JoinDef *source) IVREL_NOEXCEPT;
/* A new sequence with every record copied.  None given: AO_WRONG_ARGUMENTS
 * ("JoinDefSequenceCopy") and NULL; a negative length: NULL; length 0:
 * NULL with AO_EVENT; a failed record copy: AO_EVENT and NULL (nothing
 * left behind). */
IVREL_API JoinDefSequence *JoinDefSequenceCopy(const JoinDefSequence *sequence) IVREL_NOEXCEPT;
/* Frees fromAID, toAID and refName (set to NULL), not the record. */
IVREL_API void JoinDefFreeFields(JoinDef *record) IVREL_NOEXCEPT;
/* Frees the fields and the record (a record made alone with malloc); NULL:
 * nothing. */
IVREL_API void JoinDefDelete(JoinDef *record) IVREL_NOEXCEPT;
/* Frees the fields of every record, the record array and the sequence;
 * NULL: nothing. */
IVREL_API void JoinDefSequenceDelete(JoinDefSequence *sequence) IVREL_NOEXCEPT;
/* Trace lines "JoinDef: (<address>)", then "fromAID: <high>.<low>",
 * "toAID: <high>.<low>" and "refName: <name>" for the fields present, and
 * always "joiningType: <type>".  NULL: nothing. */
IVREL_API void JoinDefPrint(const JoinDef *record) IVREL_NOEXCEPT;
/* Trace lines "JoinDefSequence: (<address>)", "length of sequence: <n>",
 * then JoinDefPrint of every record.  NULL: nothing. */
IVREL_API void JoinDefSequencePrint(const JoinDefSequence *sequence) IVREL_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
