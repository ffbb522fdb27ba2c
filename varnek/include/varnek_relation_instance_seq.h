/* ApplicationRelationInstanceElementSeq: one application relation paired
 * with a list of instance elements related through it.  The library makes,
 * counts, prints and copies such records; none of its routines fills or
 * reads one.
 *
 * The record keeps its own reference count (1 at creation), changed only by
 * its IncreaseRef and Delete (the kernel's releaseRef and increaseRef reach
 * it through these); counts are atomic, so references may be taken and
 * given back from any thread.
 *
 * Every routine first checks its object: a missing one reports AO_NO_OBJECT
 * with "ApplicationRelationInstanceElementSeq", another object
 * AO_WRONG_OBJECT with "expected: ApplicationRelationInstanceElementSeq,
 * input: <type code>"; the routine then gives its failure value (false or
 * NULL). */
#ifndef VARNEK_RELATION_INSTANCE_SEQ_H
#define VARNEK_RELATION_INSTANCE_SEQ_H

#include "varnek_types.h"

typedef struct ApplicationRelationInstanceElementSeq ApplicationRelationInstanceElementSeq; /* 2024 */

IVREL_EXTERN_C_BEGIN

/* A new record without relation and without instances, with one reference
 * for the caller.  NULL with AO_NO_MEMORY when memory runs out. */
VARNEK_API ApplicationRelationInstanceElementSeq *ApplicationRelationInstanceElementSeq_Create(void) VARNEK_NOEXCEPT;
/* Adds one reference; true for a record. */
VARNEK_API ivbool ApplicationRelationInstanceElementSeq_IncreaseRef(ApplicationRelationInstanceElementSeq *seq)
    VARNEK_NOEXCEPT;
/* Gives back one reference; the last one gives back the relation and every
 * instance of the list (one reference each) and frees the record.  True for
 * a record (also while it is being torn down). */
VARNEK_API ivbool ApplicationRelationInstanceElementSeq_Delete(ApplicationRelationInstanceElementSeq *seq)
    VARNEK_NOEXCEPT;
/* Traces "ApplicationRelation InstanceElementSeq:(<address>)\n"; true for a
 * record.  A missing or wrong object is traced ("No object expect
 * ApplicationRelationInstanceElementSeq.\n", "Wrong object type <text>.\n")
 * and reported only above debug level 20; false. */
VARNEK_API ivbool ApplicationRelationInstanceElementSeq_Print(ApplicationRelationInstanceElementSeq *seq)
    VARNEK_NOEXCEPT;
/* A new record (one reference for the caller) that holds the same relation
 * (a reference of its own) and a new list of the same instances (a
 * reference on each).  NULL with AO_NO_MEMORY when memory runs out. */
VARNEK_API ApplicationRelationInstanceElementSeq *ApplicationRelationInstanceElementSeq_Copy(
    ApplicationRelationInstanceElementSeq *seq) VARNEK_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
