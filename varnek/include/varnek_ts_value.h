/* TS_Value and TS_ValueSeq: an ODS value with its value flag, and a column
 * of values with one flag per value.
 *
 * TS_Value holds one reference of a TS_Union and a 16-bit flag (the ODS value
 * flag bits; 0: neither flag nor value available).  TS_ValueSeq holds one
 * reference of a TS_UnionSeq and owns a ShortStream of flags, one per value.
 * Either member may be absent.  The Java binding reads and writes the fields
 * directly, so the layouts are fixed (checked at compile time).
 *
 * Every routine first checks its record: a missing one reports
 * AO_NO_STRUCTURE ("TS_Value" / "TS_ValueSeq"), another record
 * AO_WRONG_STRUCTURE ("expected: TS_Value, input: <type code>" /
 * "expected: TS_ValueSeq, input: <type code>"); a refused call changes
 * nothing and gives 0, false or NULL.  Reference counts are changed
 * atomically; a record and its members are used by one thread at a time. */
#ifndef VARNEK_TS_VALUE_H
#define VARNEK_TS_VALUE_H

#include "ivrel_object.h"
#include "ivrel_stream.h"
#include "varnek_base.h"
#include "varnek_ts_union.h"
#include "varnek_ts_union_seq.h"

IVREL_EXTERN_C_BEGIN

typedef struct TS_Value {
    ObjectHeader header; /* OBJ_TS_VALUE */
    TS_Union *u;         /* one reference held; may be NULL */
    int16_t flag;        /* ODS value flags; 0: no flag and no value */
} TS_Value;

typedef struct TS_ValueSeq {
    ObjectHeader header; /* OBJ_TS_VALUESEQ */
    TS_UnionSeq *u;      /* one reference held; may be NULL */
    ShortStream *flags;  /* one flag per value, owned; may be NULL */
} TS_ValueSeq;

/* ---- TS_Value ------------------------------------------------------------ */

/* New value without union, flag 0, one reference for the caller; NULL with
 * AO_NO_MEMORY. */
VARNEK_API TS_Value *TS_Value_Create(void) VARNEK_NOEXCEPT;
/* New value with the flag and a union made by TS_Union_CreateComplete of the
 * data type, length and value (which borrows texts and blocks: they stay the
 * caller's).  NULL with AO_NO_MEMORY when the record cannot be made, with
 * AO_EVENT when the union cannot be made. */
VARNEK_API TS_Value *TS_Value_CreateComplete(int32_t dataType, int32_t length, const void *value,
                                             int16_t flag) VARNEK_NOEXCEPT;
/* New value (one reference for the caller) with the same flag and a copy of
 * the union (TS_Union_Copy); a value without union copies to one without
 * union (TS_Union_Copy reports AO_NO_STRUCTURE "TS_Union").  NULL with
 * AO_NO_MEMORY when the record cannot be made, with AO_EVENT (after the
 * union copy's own report) when a union held cannot be copied.  The value's
 * copy operation. */
VARNEK_API TS_Value *TS_Value_Copy(TS_Value *value) VARNEK_NOEXCEPT;
/* Gives back one reference; the last gives up the union's reference and
 * frees the record.  True.  The value's delete operation. */
VARNEK_API ivbool TS_Value_Delete(TS_Value *value) VARNEK_NOEXCEPT;
/* Adds one reference; true. */
VARNEK_API ivbool TS_Value_IncreaseRef(TS_Value *value) VARNEK_NOEXCEPT;
/* The flag; 0 on failure. */
VARNEK_API int16_t TS_Value_GetFlag(TS_Value *value) VARNEK_NOEXCEPT;
/* Sets the flag; true. */
VARNEK_API ivbool TS_Value_SetFlag(TS_Value *value, int16_t flag) VARNEK_NOEXCEPT;
/* The union with one reference added for the caller, who releases it; NULL
 * without a report when the value holds none. */
VARNEK_API TS_Union *TS_Value_GetUnion(TS_Value *value) VARNEK_NOEXCEPT;
/* Takes one reference of the union (NULL: none), then gives back the one of
 * the union held before; the union already held stays with its count
 * unchanged.  True.  Another record than a union is refused
 * (AO_WRONG_STRUCTURE, false, nothing changed). */
VARNEK_API ivbool TS_Value_SetUnion(TS_Value *value, TS_Union *u) VARNEK_NOEXCEPT;
/* Writes the value to the trace: its address; above trace level 9 also the
 * flag and, for a flag other than 0, the union.  True; a missing or wrong
 * record is traced and gives false (reported only above trace level 20).
 * The value's print operation. */
VARNEK_API ivbool TS_Value_Print(TS_Value *value) VARNEK_NOEXCEPT;
/* A new kernel Generic (single values) or Sequence (DS_ types, and several
 * external references in one DT_EXTERNALREFERENCE union) with a copy of the
 * union's value, one reference for the caller; the flag is not carried.  A
 * DT_UNKNOWN union gives a Generic without value (the kernel's warning
 * AO_NOT_IMPLEMENTED "Datatype 0").  NULL without a report for a value
 * without union; NULL with AO_INVALID_REQUEST ("No value") for a sequence or
 * external reference without its block, with AO_UNKNOWN_DATATYPE ("Datatype
 * DS_ID", "Datatype <code>") for a type the kernel holds no values of (DS_ID,
 * codes outside the data types), with AO_EVENT when the kernel object cannot
 * be made. */
VARNEK_API void *TS_Value_ToObject(TS_Value *value) VARNEK_NOEXCEPT;

/* ---- TS_ValueSeq --------------------------------------------------------- */

/* New value sequence without union sequence and flags, one reference for the
 * caller; NULL with AO_NO_MEMORY. */
VARNEK_API TS_ValueSeq *TS_ValueSeq_Create(void) VARNEK_NOEXCEPT;
/* New value sequence (one reference for the caller) with a copy of the union
 * sequence (TS_UnionSeq_Copy) and of the flags (ShortStreamClone); a missing
 * member (or a flag stream without flags) copies to a missing member, the
 * copy routine reporting its refusal (AO_NO_STRUCTURE "TS_UnionSeq",
 * AO_WRONG_ARGUMENTS for the flags).  NULL with AO_NO_MEMORY when the record
 * cannot be made, with AO_EVENT (after the member copy's own report) when a
 * member held cannot be copied.  The value sequence's copy operation. */
VARNEK_API TS_ValueSeq *TS_ValueSeq_Copy(TS_ValueSeq *seq) VARNEK_NOEXCEPT;
/* Gives back one reference; the last gives up the union sequence's
 * reference, frees the flags and the record.  True.  The delete operation. */
VARNEK_API ivbool TS_ValueSeq_Delete(TS_ValueSeq *seq) VARNEK_NOEXCEPT;
/* Adds one reference; true. */
VARNEK_API ivbool TS_ValueSeq_IncreaseRef(TS_ValueSeq *seq) VARNEK_NOEXCEPT;
/* The flag stream itself (not a copy, not to be freed), or NULL. */
VARNEK_API ShortStream *TS_ValueSeq_GetFlags(TS_ValueSeq *seq) VARNEK_NOEXCEPT;
/* Takes over the malloc'ed stream (NULL: none; freed by the record from now
 * on) and frees the stream held before, unless it is the given one.  True. */
VARNEK_API ivbool TS_ValueSeq_SetFlags(TS_ValueSeq *seq, ShortStream *flags) VARNEK_NOEXCEPT;
/* The union sequence with one reference added for the caller, who releases
 * it; NULL without a report when there is none. */
VARNEK_API TS_UnionSeq *TS_ValueSeq_GetUnion(TS_ValueSeq *seq) VARNEK_NOEXCEPT;
/* Takes one reference of the union sequence (NULL: none), then gives back the
 * one of the sequence held before.  True.  Another record than a union
 * sequence is refused (AO_WRONG_STRUCTURE, false, nothing changed). */
VARNEK_API ivbool TS_ValueSeq_SetUnion(TS_ValueSeq *seq, TS_UnionSeq *u) VARNEK_NOEXCEPT;
/* Writes the value sequence to the trace: its address; above trace level 9
 * also the union sequence and the flags.  True; a missing or wrong record is
 * traced and gives false (reported only above trace level 20).  The print
 * operation. */
VARNEK_API ivbool TS_ValueSeq_Print(TS_ValueSeq *seq) VARNEK_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
