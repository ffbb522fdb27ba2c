// Initial-right sequences: their life (create, clone, delete).
#include <cstdlib>
#include <cstring>

#include "internal/report.h"
#include "ivrel_error.h"
#include "ivrel_initial_rights.h"

// Allocates, frees and duplicates sequences of initial rights, each a zeroed record with a
// separately allocated entry array of fixed capacity; the clone is built through the create
// routine, and one delete releases both blocks.
extern "C" IVREL_API InitialRightSequence *InitialRightSequenceCreate(int32_t capacity) noexcept
{
    if (capacity < 1) {
        IVREL_REPORT(AO_WRONG_ARGUMENTS, "InitialRightSequenceCreate");
        return nullptr;
    }
    auto *sequence = static_cast<InitialRightSequence *>(calloc(1, sizeof(InitialRightSequence)));
    auto *entries = static_cast<InitialRightEntry *>(calloc(static_cast<size_t>(capacity), sizeof(InitialRightEntry)));
    // Both allocations are tested together; free ignores a null pointer, so whichever succeeded is
    // released.
    if (!sequence || !entries) {
        free(sequence);
        free(entries);
        IVREL_REPORT(AO_NO_MEMORY, "InitialRightSequenceCreate");
        return nullptr;
    }
    sequence->capacity = capacity;
    sequence->entries = entries;
    return sequence;
}

extern "C" IVREL_API void InitialRightSequenceDelete(InitialRightSequence *sequence) noexcept
{
    if (!sequence)
        return;
    free(sequence->entries);
    free(sequence);
}

extern "C" IVREL_API InitialRightSequence *InitialRightSequenceClone(const InitialRightSequence *sequence) noexcept
{
    if (!sequence)
        return nullptr;
    // The create routine refuses a capacity below 1, so an empty source still gets room for one
    // entry.
    InitialRightSequence *clone = InitialRightSequenceCreate(sequence->capacity > 0 ? sequence->capacity : 1);
    if (!clone)
        return nullptr;
    // The count is held to the clone's capacity: a count of 6 with capacity 4 copies 4 entries,
    // and a negative count ends up as 0.
    const int32_t count = sequence->count < clone->capacity ? sequence->count : clone->capacity;
    if (count > 0 && sequence->entries)
        memcpy(clone->entries, sequence->entries, static_cast<size_t>(count) * sizeof(InitialRightEntry));
    clone->count = count > 0 ? count : 0;
    return clone;
}
