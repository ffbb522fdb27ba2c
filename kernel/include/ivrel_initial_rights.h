/* Initial rights: the rights that new instances of an element receive, per
 * user group and reference element.  A plain record without object header,
 * owned by the element or environment that holds it.
 * The environment holds the session's current initial rights
 * (ENV_SetInitialRights). */
#ifndef IVREL_INITIAL_RIGHTS_H
#define IVREL_INITIAL_RIGHTS_H

#include "ivrel_base.h"
#include "ivrel_service.h"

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

/* Modes of InitialRightSequenceUpdate. */
#define INITIAL_RIGHTS_SET 0    /* the rights replace the entry's */
#define INITIAL_RIGHTS_ADD 1    /* the rights are added to the entry's */
#define INITIAL_RIGHTS_REMOVE 2 /* the rights are taken from the entry's */

/* A new entry (caller frees it with free()); NULL with AO_NO_MEMORY. */
IVREL_API InitialRightEntry *InitialRightEntryCreate(uint32_t groupIdLow, uint32_t groupIdHigh, uint32_t rights,
                                                     uint32_t refElemId) IVREL_NOEXCEPT;
/* Copies the four fields of source into target; nothing when either is
 * missing. */
IVREL_API void InitialRightEntryCopy(InitialRightEntry *target, const InitialRightEntry *source) IVREL_NOEXCEPT;
/* Copies the entry into the slot at the count and counts it, growing by 16
 * zero slots when full.  False for a missing sequence or entry
 * (AO_WRONG_ARGUMENTS, "InitialRightSequenceAddElement") and when memory runs
 * out (AO_NO_MEMORY; the sequence is unchanged). */
IVREL_API ivbool InitialRightSequenceAddElement(InitialRightSequence *sequence,
                                                const InitialRightEntry *entry) IVREL_NOEXCEPT;
/* Copies the other's entries behind the count and adds its count, growing
 * to both counts + 16 zero slots when the sum reaches the capacity.  False
 * without another sequence, for a missing sequence (AO_WRONG_ARGUMENTS,
 * "InitialRightSequenceAppend") and when memory runs out (AO_NO_MEMORY; the
 * sequence is unchanged). */
IVREL_API ivbool InitialRightSequenceAppend(InitialRightSequence *sequence,
                                            const InitialRightSequence *other) IVREL_NOEXCEPT;
/* Changes the rights of the entry keyed by (group id, reference element id),
 * taking the first free slot for a new key (growing by 16 zero slots when
 * full).  Mode INITIAL_RIGHTS_SET replaces the rights, INITIAL_RIGHTS_ADD ors
 * them in, INITIAL_RIGHTS_REMOVE takes them out; an entry left without rights
 * is removed and the entries behind it move forward.  True on success.
 * False for a missing sequence, when memory runs out (AO_NO_MEMORY) and for
 * any other mode (AO_UNSUPPORTED_MODE, "set type %d"; a slot taken for a new
 * key stays counted with rights 0). */
IVREL_API ivbool InitialRightSequenceUpdate(InitialRightSequence *sequence, uint32_t groupIdLow, uint32_t groupIdHigh,
                                            uint32_t rights, uint32_t refElemId, int32_t mode) IVREL_NOEXCEPT;
/* Traces "Initial right list.\n" and one "[position] groupId .., rights ..,
 * refAid ..\n" line per entry; "No Initial right list.\n" for NULL.  Never
 * reports. */
IVREL_API void InitialRightSequencePrint(const InitialRightSequence *sequence) IVREL_NOEXCEPT;

/* The environment's current initial rights, the sequence itself (it stays
 * the environment's); NULL when none is set and for a missing or wrong
 * environment (AO_NO_OBJECT, AO_WRONG_OBJECT "expected: ENV, input: %d"). */
IVREL_API InitialRightSequence *ENV_GetInitialRights(Environment *environment) IVREL_NOEXCEPT;
/* Attaches the environment to the calling thread and makes the sequence the
 * environment's current initial rights; the environment owns it from now on
 * (ENV_Delete frees it).  A sequence it replaces is freed, unless it is the
 * same one; NULL clears the field (freeing the one set).  A caller that
 * wants to keep its sequence hands in a clone.  True; false for a missing or
 * wrong environment (AO_NO_OBJECT, AO_WRONG_OBJECT "Expected: ENV, input:
 * %d"), the sequence then stays the caller's. */
IVREL_API ivbool ENV_SetInitialRights(Environment *environment, InitialRightSequence *sequence) IVREL_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
