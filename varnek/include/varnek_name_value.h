/* Name-value records: one named value or one named column of values, with or
 * without a unit (by name or by unit id), or a name with a unit name only.
 *
 *   NameValue           name, TS_Value                  (OBJ_NAMEVALUE)
 *   NameValueUnit       name, TS_Value, unit name       (OBJ_NAMEVALUEUNIT)
 *   NameValueUnitId     name, TS_Value, unit id         (OBJ_NAMEVALUEUNITID)
 *   NameValueSeqUnit    name, TS_ValueSeq, unit name    (OBJ_NAMEVALUESEQUNIT)
 *   NameValueSeqUnitId  name, TS_ValueSeq, unit id      (OBJ_NAMEVALUESEQUNITID)
 *   NameUnit            name, unit name                 (OBJ_NAMEUNIT)
 *
 * The Java binding reads and writes the fields directly, so the layouts are
 * fixed (checked at compile time); a NameValue has the layout of an element
 * of a NameValueStream (ivrel_stream.h), whose elements are NameValue records
 * stored inline with only their type code filled in: such an element may be
 * read, set, copied and printed with the NameValue routines, never deleted
 * or counted.
 *
 * Each record begins with the common object header, so releaseRef and
 * increaseRef work on it; a new record has one reference, its creator's, and
 * every field empty (no texts, no value, unit id 0).  The record owns its
 * name and unit texts (malloc'ed) and holds one reference of its value; the
 * last Delete frees the texts, gives the value's reference back and frees the
 * record.
 *
 * Every routine first checks its record: a missing one reports
 * AO_NO_STRUCTURE with the record's name ("NameValue", ...), another record
 * AO_WRONG_STRUCTURE with "expected: NameValue, input: <type code>" (and
 * likewise for the others); the routine then changes nothing and gives NULL,
 * 0 or false.  Each record kind has the routines of its fields only (a
 * NameUnit has no value, a NameValue no unit).
 *
 * Reference counts change atomically; the fields are not locked: a record is
 * changed by the thread that holds it, and no other reads it meanwhile. */
#ifndef VARNEK_NAME_VALUE_H
#define VARNEK_NAME_VALUE_H

#include "ivrel_identifier.h"
#include "ivrel_object.h"
#include "ivrel_stream.h"
#include "varnek_base.h"
#include "varnek_ts_value.h"

IVREL_EXTERN_C_BEGIN

typedef struct NameValue {
    ObjectHeader header; /* OBJ_NAMEVALUE */
    char *name;
    TS_Value *value;
} NameValue;

typedef struct NameValueUnit {
    ObjectHeader header; /* OBJ_NAMEVALUEUNIT */
    char *name;
    TS_Value *value;
    char *unit;
} NameValueUnit;

typedef struct NameValueUnitId {
    ObjectHeader header; /* OBJ_NAMEVALUEUNITID */
    char *name;
    TS_Value *value;
    T_LONGLONG unitId;
} NameValueUnitId;

typedef struct NameValueSeqUnit {
    ObjectHeader header; /* OBJ_NAMEVALUESEQUNIT */
    char *name;
    TS_ValueSeq *value;
    char *unit;
} NameValueSeqUnit;

typedef struct NameValueSeqUnitId {
    ObjectHeader header; /* OBJ_NAMEVALUESEQUNITID */
    char *name;
    TS_ValueSeq *value;
    T_LONGLONG unitId;
} NameValueSeqUnitId;

typedef struct NameUnit {
    ObjectHeader header; /* OBJ_NAMEUNIT */
    char *name;
    char *unit;
} NameUnit;

/* ---- what every record has --------------------------------------------------
 *
 * Create: a new empty record; NULL with AO_NO_MEMORY.
 * Copy: a new record with copies of the texts (a missing text becomes ""),
 *   its own copy of the value (TS_Value_Copy, TS_ValueSeq_Copy) and the unit
 *   id; a record without value gives a copy without value, after the value
 *   copy's report of the missing value (AO_NO_STRUCTURE "TS_Value" or
 *   "TS_ValueSeq").  NULL with AO_EVENT, after the failing part's report,
 *   when the record, a text or a present value cannot be copied.  Also an
 *   element of a NameValueStream copies to a separate record of count 1.  The
 *   record's copy operation.
 * Delete: gives back one reference; the last frees the record as said above.
 *   True.  The record's delete operation.
 * IncreaseRef: adds one reference; true.
 *   Both refuse an element of a name-value stream, which has no count
 *   (AO_WRONG_ARGUMENTS "NameValue_Delete" or "NameValue_IncreaseRef",
 *   false).
 * Print: writes a line with the name (and unit or unit id, high word first)
 *   and the record's address to the trace, whatever the trace level, and
 *   above trace level 9 the value (TS_Value_Print, TS_ValueSeq_Print); true.
 *   A missing or wrong record is traced ("No structure, expect NameValue.",
 *   "Wrong structure type expected: NameValue, input: <code>.") and gives
 *   false; it is reported only above trace level 20.  The record's print
 *   operation.
 * GetName, GetUnit: the record's own text (NULL when not set), not a copy;
 *   not to be freed, valid until the text is set again or the record freed.
 * SetName, SetUnit: replace the text by a copy of the given one (NULL gives
 *   ""); the copy is made before the old text goes, so a record's own text may
 *   be given.  True; false with AO_NO_MEMORY, the old text kept.
 * GetValue: the value with one reference added for the caller, who gives it
 *   back; NULL, without a report, when the record has none.
 * SetValue: the record takes one reference of the given value (NULL: no
 *   value) and then gives back its reference of the old one, so the record's
 *   own value may be given.  True.
 * GetUnitId: a pointer to the unit id inside the record (it changes with the
 *   record).
 * SetUnitId: copies the id (NULL sets 0); true. */

VARNEK_API NameValue *NameValue_Create(void) VARNEK_NOEXCEPT;
VARNEK_API NameValue *NameValue_Copy(NameValue *nv) VARNEK_NOEXCEPT;
VARNEK_API ivbool NameValue_Delete(NameValue *nv) VARNEK_NOEXCEPT;
VARNEK_API ivbool NameValue_IncreaseRef(NameValue *nv) VARNEK_NOEXCEPT;
VARNEK_API ivbool NameValue_Print(NameValue *nv) VARNEK_NOEXCEPT;
VARNEK_API char *NameValue_GetName(NameValue *nv) VARNEK_NOEXCEPT;
VARNEK_API ivbool NameValue_SetName(NameValue *nv, const char *name) VARNEK_NOEXCEPT;
VARNEK_API TS_Value *NameValue_GetValue(NameValue *nv) VARNEK_NOEXCEPT;
VARNEK_API ivbool NameValue_SetValue(NameValue *nv, TS_Value *value) VARNEK_NOEXCEPT;

VARNEK_API NameValueUnit *NameValueUnit_Create(void) VARNEK_NOEXCEPT;
VARNEK_API NameValueUnit *NameValueUnit_Copy(NameValueUnit *nv) VARNEK_NOEXCEPT;
VARNEK_API ivbool NameValueUnit_Delete(NameValueUnit *nv) VARNEK_NOEXCEPT;
VARNEK_API ivbool NameValueUnit_IncreaseRef(NameValueUnit *nv) VARNEK_NOEXCEPT;
VARNEK_API ivbool NameValueUnit_Print(NameValueUnit *nv) VARNEK_NOEXCEPT;
VARNEK_API char *NameValueUnit_GetName(NameValueUnit *nv) VARNEK_NOEXCEPT;
VARNEK_API ivbool NameValueUnit_SetName(NameValueUnit *nv, const char *name) VARNEK_NOEXCEPT;
VARNEK_API TS_Value *NameValueUnit_GetValue(NameValueUnit *nv) VARNEK_NOEXCEPT;
VARNEK_API ivbool NameValueUnit_SetValue(NameValueUnit *nv, TS_Value *value) VARNEK_NOEXCEPT;
VARNEK_API char *NameValueUnit_GetUnit(NameValueUnit *nv) VARNEK_NOEXCEPT;
VARNEK_API ivbool NameValueUnit_SetUnit(NameValueUnit *nv, const char *unit) VARNEK_NOEXCEPT;

VARNEK_API NameValueUnitId *NameValueUnitId_Create(void) VARNEK_NOEXCEPT;
/* A new record with a copy of the name (NULL gives ""), a copy of the unit id
 * (NULL gives 0) and the value TS_Value_CreateComplete(dataType, count, data,
 * flags) makes (which takes texts and blocks without copying them: the record
 * is then valid while the data is).  NULL with AO_NO_MEMORY when the record
 * cannot be made, with AO_EVENT when the name or the value cannot be made. */
VARNEK_API NameValueUnitId *NameValueUnitId_CreateComplete(const char *name, const T_LONGLONG *unitId, int32_t dataType,
                                                           int32_t count, void *data, int16_t flags) VARNEK_NOEXCEPT;
VARNEK_API NameValueUnitId *NameValueUnitId_Copy(NameValueUnitId *nv) VARNEK_NOEXCEPT;
VARNEK_API ivbool NameValueUnitId_Delete(NameValueUnitId *nv) VARNEK_NOEXCEPT;
VARNEK_API ivbool NameValueUnitId_IncreaseRef(NameValueUnitId *nv) VARNEK_NOEXCEPT;
VARNEK_API ivbool NameValueUnitId_Print(NameValueUnitId *nv) VARNEK_NOEXCEPT;
VARNEK_API char *NameValueUnitId_GetName(NameValueUnitId *nv) VARNEK_NOEXCEPT;
VARNEK_API ivbool NameValueUnitId_SetName(NameValueUnitId *nv, const char *name) VARNEK_NOEXCEPT;
VARNEK_API TS_Value *NameValueUnitId_GetValue(NameValueUnitId *nv) VARNEK_NOEXCEPT;
VARNEK_API ivbool NameValueUnitId_SetValue(NameValueUnitId *nv, TS_Value *value) VARNEK_NOEXCEPT;
VARNEK_API T_LONGLONG *NameValueUnitId_GetUnitId(NameValueUnitId *nv) VARNEK_NOEXCEPT;
VARNEK_API ivbool NameValueUnitId_SetUnitId(NameValueUnitId *nv, const T_LONGLONG *unitId) VARNEK_NOEXCEPT;

VARNEK_API NameValueSeqUnit *NameValueSeqUnit_Create(void) VARNEK_NOEXCEPT;
VARNEK_API NameValueSeqUnit *NameValueSeqUnit_Copy(NameValueSeqUnit *nv) VARNEK_NOEXCEPT;
VARNEK_API ivbool NameValueSeqUnit_Delete(NameValueSeqUnit *nv) VARNEK_NOEXCEPT;
VARNEK_API ivbool NameValueSeqUnit_IncreaseRef(NameValueSeqUnit *nv) VARNEK_NOEXCEPT;
VARNEK_API ivbool NameValueSeqUnit_Print(NameValueSeqUnit *nv) VARNEK_NOEXCEPT;
VARNEK_API char *NameValueSeqUnit_GetName(NameValueSeqUnit *nv) VARNEK_NOEXCEPT;
VARNEK_API ivbool NameValueSeqUnit_SetName(NameValueSeqUnit *nv, const char *name) VARNEK_NOEXCEPT;
VARNEK_API TS_ValueSeq *NameValueSeqUnit_GetValue(NameValueSeqUnit *nv) VARNEK_NOEXCEPT;
VARNEK_API ivbool NameValueSeqUnit_SetValue(NameValueSeqUnit *nv, TS_ValueSeq *value) VARNEK_NOEXCEPT;
VARNEK_API char *NameValueSeqUnit_GetUnit(NameValueSeqUnit *nv) VARNEK_NOEXCEPT;
VARNEK_API ivbool NameValueSeqUnit_SetUnit(NameValueSeqUnit *nv, const char *unit) VARNEK_NOEXCEPT;

VARNEK_API NameValueSeqUnitId *NameValueSeqUnitId_Create(void) VARNEK_NOEXCEPT;
VARNEK_API NameValueSeqUnitId *NameValueSeqUnitId_Copy(NameValueSeqUnitId *nv) VARNEK_NOEXCEPT;
VARNEK_API ivbool NameValueSeqUnitId_Delete(NameValueSeqUnitId *nv) VARNEK_NOEXCEPT;
VARNEK_API ivbool NameValueSeqUnitId_IncreaseRef(NameValueSeqUnitId *nv) VARNEK_NOEXCEPT;
VARNEK_API ivbool NameValueSeqUnitId_Print(NameValueSeqUnitId *nv) VARNEK_NOEXCEPT;
VARNEK_API char *NameValueSeqUnitId_GetName(NameValueSeqUnitId *nv) VARNEK_NOEXCEPT;
VARNEK_API ivbool NameValueSeqUnitId_SetName(NameValueSeqUnitId *nv, const char *name) VARNEK_NOEXCEPT;
VARNEK_API TS_ValueSeq *NameValueSeqUnitId_GetValue(NameValueSeqUnitId *nv) VARNEK_NOEXCEPT;
VARNEK_API ivbool NameValueSeqUnitId_SetValue(NameValueSeqUnitId *nv, TS_ValueSeq *value) VARNEK_NOEXCEPT;
VARNEK_API T_LONGLONG *NameValueSeqUnitId_GetUnitId(NameValueSeqUnitId *nv) VARNEK_NOEXCEPT;
VARNEK_API ivbool NameValueSeqUnitId_SetUnitId(NameValueSeqUnitId *nv, const T_LONGLONG *unitId) VARNEK_NOEXCEPT;

VARNEK_API NameUnit *NameUnit_Create(void) VARNEK_NOEXCEPT;
VARNEK_API NameUnit *NameUnit_Copy(NameUnit *nu) VARNEK_NOEXCEPT;
VARNEK_API ivbool NameUnit_Delete(NameUnit *nu) VARNEK_NOEXCEPT;
VARNEK_API ivbool NameUnit_IncreaseRef(NameUnit *nu) VARNEK_NOEXCEPT;
VARNEK_API ivbool NameUnit_Print(NameUnit *nu) VARNEK_NOEXCEPT;
VARNEK_API char *NameUnit_GetName(NameUnit *nu) VARNEK_NOEXCEPT;
VARNEK_API ivbool NameUnit_SetName(NameUnit *nu, const char *name) VARNEK_NOEXCEPT;
VARNEK_API char *NameUnit_GetUnit(NameUnit *nu) VARNEK_NOEXCEPT;
VARNEK_API ivbool NameUnit_SetUnit(NameUnit *nu, const char *unit) VARNEK_NOEXCEPT;

/* ---- streams of records -------------------------------------------------------- */

/* Frees the name and gives back the value reference (TS_Value_Delete) of
 * every element, leaving them empty; the elements, the array and the head stay
 * for NameValueStreamDelete.  A missing stream or array: nothing. */
VARNEK_API void NameValueStreamFreeFields(NameValueStream *stream) VARNEK_NOEXCEPT;
/* Gives back the reference of every record in the array (NameValueUnit_Delete)
 * and empties its slot; array and head stay.  A missing stream or array:
 * nothing. */
VARNEK_API void NameValueUnitStreamFreeFields(NameValueUnitStream *stream) VARNEK_NOEXCEPT;
/* NameValueUnit_Print of every slot; nothing for a missing stream or array. */
VARNEK_API void NameValueUnitStreamPrint(NameValueUnitStream *stream) VARNEK_NOEXCEPT;
/* NameValueSeqUnit_Print of every slot; "NULL" to the trace for a missing
 * stream or array. */
VARNEK_API void NameValueSeqUnitStreamPrint(NameValueSeqUnitStream *stream) VARNEK_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
