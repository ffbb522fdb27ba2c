/* Initial rights: the rights that new instances of an element receive, per
 * user group and reference element.  A plain record without object header,
 * owned by the element or environment that holds it.
 *
 * What exists so far is the sequence's life: creating, cloning and deleting
 * it. */
#ifndef IVREL_INITIAL_RIGHTS_H
#define IVREL_INITIAL_RIGHTS_H

#include "ivrel_base.h"

IVREL_EXTERN_C_BEGIN

/* One entry, keyed by (user group id, reference element id); a group id of
 * 0 marks a free slot. */
typedef struct InitialRightEntry {
    uint32_t groupIdLow; /* user-group id, low then high word */
    uint32_t groupIdHigh;
    uint32_t rights;    /* READ 1, UPDATE 2, INSERT 4, DELETE 8, GRANT 16 */
    uint32_t refElemId; /* 0: any element; else the element the rights are for */
} InitialRightEntry;

/* count, capacity, then the slots; the slots behind the count are zero. */
typedef struct InitialRightSequence {
    int32_t count;
    int32_t capacity;
    InitialRightEntry *entries;
} InitialRightSequence;

/* A new sequence of count 0 with `capacity` zeroed slots; the caller deletes
 * it with InitialRightSequenceDelete.  A capacity below 1: AO_WRONG_ARGUMENTS
 * ("InitialRightSequenceCreate"), NULL; NULL with AO_NO_MEMORY when memory
 * runs out. */
IVREL_API InitialRightSequence *InitialRightSequenceCreate(int32_t capacity) IVREL_NOEXCEPT;
/* Frees the slots and the sequence; NULL is ignored. */
IVREL_API void InitialRightSequenceDelete(InitialRightSequence *sequence) IVREL_NOEXCEPT;
/* A new sequence with the same count, capacity and entries; NULL for NULL,
 * and with AO_NO_MEMORY when memory runs out. */
IVREL_API InitialRightSequence *InitialRightSequenceClone(const InitialRightSequence *sequence) IVREL_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
