// Initial-right entries and sequences, and the environment's current
// initial rights.
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "model/environment/environment.h"
#include "objects/object_check.h"
#include "objects/report.h"
#include "ivrel_error.h"
#include "ivrel_initial_rights.h"
#include "ivrel_thread.h"
#include "ivrel_trace.h"

namespace {

// Keeps growable arrays that pair a group id and an element id with a mask of rights, and hands
// one such array to an environment. Slots past the count stay zero, and a slot whose group id is
// zero counts as free; the update relies on this when it scans the whole capacity for a key or a
// place to put it. Adding, appending and updating all grow the array through one helper, which
// leaves the sequence as it was on failure. Entries are copied in by value, while the environment
// takes over the sequence pointer itself.
constexpr int32_t kGrowth = 16;  // slots a full sequence grows by
constexpr const char *kMissing = "Environment";

// Gives the sequence `capacity` slots (at least its current ones), the new
// ones zero; false when memory runs out (reported; the sequence is
// unchanged).
bool grow_to(InitialRightSequence *sequence, int64_t capacity, const char *operation)
{
    // The capacity arrives in 64 bits so that a caller's sum cannot wrap before this test; the
    // field it ends up in holds 32.
    if (capacity > INT32_MAX) {
        IVREL_REPORT(AO_WRONG_ARGUMENTS, operation);
        return false;
    }
    if (capacity <= sequence->capacity)
        return true;
    // The result stays in a local until it is known to be good, because a failed realloc leaves
    // the old block valid and still owned by the sequence. With null entries and capacity 0,
    // realloc acts as malloc.
    auto *entries = static_cast<InitialRightEntry *>(
        realloc(sequence->entries, static_cast<size_t>(capacity) * sizeof(InitialRightEntry)));
    if (!entries) {
        IVREL_REPORT(AO_NO_MEMORY, operation);
        return false;
    }
    // realloc leaves the added tail undefined, and stray bytes there would look like used entries
    // to InitialRightSequenceUpdate.
    memset(entries + sequence->capacity, 0,
           static_cast<size_t>(capacity - sequence->capacity) * sizeof(InitialRightEntry));
    sequence->entries = entries;
    sequence->capacity = static_cast<int32_t>(capacity);
    return true;
}

bool is_free(const InitialRightEntry &entry) { return entry.groupIdLow == 0 && entry.groupIdHigh == 0; }

int64_t group_of(const InitialRightEntry &entry)
{
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    // High 1 and low 5 give 4294967301.
    return static_cast<int64_t>((static_cast<uint64_t>(entry.groupIdHigh) << 32) | entry.groupIdLow);
}

}  // namespace

extern "C" IVREL_API InitialRightEntry *InitialRightEntryCreate(uint32_t groupIdLow, uint32_t groupIdHigh,
                                                                uint32_t rights, uint32_t refElemId) noexcept
{
    auto *entry = static_cast<InitialRightEntry *>(malloc(sizeof(InitialRightEntry)));
    if (!entry) {
        IVREL_REPORT(AO_NO_MEMORY, "InitialRightEntryCreate");
        return nullptr;
    }
    *entry = InitialRightEntry{groupIdLow, groupIdHigh, rights, refElemId};
    return entry;
}

extern "C" IVREL_API void InitialRightEntryCopy(InitialRightEntry *target, const InitialRightEntry *source) noexcept
{
    if (target && source)
        *target = *source;
}

extern "C" IVREL_API InitialRightSequence *InitialRightSequenceCreate(int32_t capacity) noexcept
{
    if (capacity < 1) {
        IVREL_REPORT(AO_WRONG_ARGUMENTS, "InitialRightSequenceCreate");
        return nullptr;
    }
    auto *sequence = static_cast<InitialRightSequence *>(calloc(1, sizeof(InitialRightSequence)));
    // calloc rather than malloc, so that every slot starts out free.
    auto *entries = static_cast<InitialRightEntry *>(calloc(static_cast<size_t>(capacity), sizeof(InitialRightEntry)));
    // One test covers both allocations; free accepts null, so whichever succeeded is released.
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
    // InitialRightSequenceCreate refuses a capacity below 1, so an empty source without slots
    // still gets a clone with one.
    InitialRightSequence *clone = InitialRightSequenceCreate(sequence->capacity > 0 ? sequence->capacity : 1);
    if (!clone)
        return nullptr;
    const int32_t count = sequence->count < clone->capacity ? sequence->count : clone->capacity;
    if (count > 0 && sequence->entries)
        memcpy(clone->entries, sequence->entries, static_cast<size_t>(count) * sizeof(InitialRightEntry));
    clone->count = count > 0 ? count : 0;
    return clone;
}

extern "C" IVREL_API ivbool InitialRightSequenceAddElement(InitialRightSequence *sequence,
                                                           const InitialRightEntry *entry) noexcept
{
    if (!sequence || !entry) {
        IVREL_REPORT(AO_WRONG_ARGUMENTS, "InitialRightSequenceAddElement");
        return FALSE;
    }
    if (sequence->count >= sequence->capacity &&
        !grow_to(sequence, static_cast<int64_t>(sequence->capacity) + kGrowth, "InitialRightSequenceAddElement"))
        return FALSE;
    // The entry is copied, so the caller keeps its own.
    sequence->entries[sequence->count++] = *entry;
    return TRUE;
}

extern "C" IVREL_API ivbool InitialRightSequenceAppend(InitialRightSequence *sequence,
                                                       const InitialRightSequence *other) noexcept
{
    if (!sequence) {
        IVREL_REPORT(AO_WRONG_ARGUMENTS, "InitialRightSequenceAppend");
        return FALSE;
    }
    // A missing source fails without a report, unlike a missing target.
    if (!other)
        return FALSE;
    const int32_t added = other->entries && other->count > 0 ? other->count : 0;
    const int64_t sum = static_cast<int64_t>(sequence->count) + added;
    // Grows even when the sum just fits, so a free slot remains: capacity 16 with 10 entries and 6
    // added gives 16, and the array becomes 32.
    if (sum >= sequence->capacity && !grow_to(sequence, sum + kGrowth, "InitialRightSequenceAppend"))
        return FALSE;
    // other->entries is read only after the growth, so appending a sequence to itself copies from
    // the moved block, and the two ranges do not overlap.
    if (added > 0)
        memcpy(sequence->entries + sequence->count, other->entries,
               static_cast<size_t>(added) * sizeof(InitialRightEntry));
    sequence->count += added;
    return TRUE;
}

extern "C" IVREL_API ivbool InitialRightSequenceUpdate(InitialRightSequence *sequence, uint32_t groupIdLow,
                                                       uint32_t groupIdHigh, uint32_t rights, uint32_t refElemId,
                                                       int32_t mode) noexcept
{
    if (!sequence)
        return FALSE;
    // Growth comes before the search, so a full sequence gains slots even if the key turns out to
    // be present.
    if (sequence->count >= sequence->capacity &&
        !grow_to(sequence, static_cast<int64_t>(sequence->capacity) + kGrowth, "InitialRightSequenceUpdate"))
        return FALSE;
    if (!sequence->entries)
        return FALSE;
    // The entry of the key, or the first free slot, whichever comes first
    // (one is there: the count is below the capacity).
    int32_t slot = 0;
    while (slot < sequence->capacity) {
        const InitialRightEntry &entry = sequence->entries[slot];
        // The element id is part of the key: one group can have separate entries for different
        // elements. Stopping at the first free slot is right only while used entries lie without
        // gaps.
        if (is_free(entry) ||
            (entry.groupIdLow == groupIdLow && entry.groupIdHigh == groupIdHigh && entry.refElemId == refElemId))
            break;
        ++slot;
    }
    if (slot >= sequence->capacity)
        return FALSE;
    InitialRightEntry &entry = sequence->entries[slot];
    // A new entry starts with no rights, so the modes below work on it as on an existing one.
    // Removing from an absent key thus enters it and takes it out again, leaving the count as it
    // was.
    if (is_free(entry)) {
        entry = InitialRightEntry{groupIdLow, groupIdHigh, 0, refElemId};
        ++sequence->count;
    }
    switch (mode) {
    // Setting 0 keeps the entry with an empty mask; only the remove mode takes entries out.
    case INITIAL_RIGHTS_SET: entry.rights = rights; return TRUE;
    case INITIAL_RIGHTS_ADD: entry.rights |= rights; return TRUE;
    case INITIAL_RIGHTS_REMOVE: {
        // Rights 7 less 5 leave 2 and the entry stays; taking away 2 as well leaves 0 and the
        // entry goes.
        entry.rights &= ~rights;
        if (entry.rights != 0)
            return TRUE;
        // Closes the gap up to the first free slot, which is cleared.
        int32_t last = slot;
        // With A, B, C, D in slots 0 to 3 and B removed, last becomes 3, two entries move down,
        // slot 3 is cleared and the order A, C, D is kept. A hole left at slot 1 would end later
        // searches before C and D.
        while (last + 1 < sequence->capacity && !is_free(sequence->entries[last + 1]))
            ++last;
        memmove(&sequence->entries[slot], &sequence->entries[slot + 1],
                static_cast<size_t>(last - slot) * sizeof(InitialRightEntry));
        sequence->entries[last] = InitialRightEntry{0, 0, 0, 0};
        --sequence->count;
        return TRUE;
    }
    default: {
        char text[32];
        snprintf(text, sizeof text, "set type %d", mode);
        IVREL_REPORT(AO_UNSUPPORTED_MODE, text);
        return FALSE;
    }
    }
}

extern "C" IVREL_API void InitialRightSequencePrint(const InitialRightSequence *sequence) noexcept
{
    if (!sequence) {
        IVREL_Debug("No Initial right list.\n", 0);
        return;
    }
    IVREL_Debug("Initial right list.\n", 0);
    // The capacity bounds the loop too, so a count larger than the array cannot lead past its end.
    for (int32_t i = 0; sequence->entries && i < sequence->count && i < sequence->capacity; ++i) {
        const InitialRightEntry &entry = sequence->entries[i];
        IVREL_Debug("[%d] groupId %" PRId64 ", rights %u, refAid %u\n", 0, i, group_of(entry), entry.rights,
                    entry.refElemId);
    }
}

extern "C" IVREL_API InitialRightSequence *ENV_GetInitialRights(Environment *environment) noexcept
{
    IVREL_CHECK_OBJ_FMT(environment, OBJ_ENVIRONMENT, kMissing, "expected: ENV, input: %d", nullptr);
    // The caller gets the environment's own sequence, not a copy; it is freed once
    // ENV_SetInitialRights puts another in its place.
    return environment->initialRights;
}

// The environment owns the sequence it holds: a replaced one is freed here
// and the one still set by ENV_Delete, so that each has one owner.
extern "C" IVREL_API ivbool ENV_SetInitialRights(Environment *environment, InitialRightSequence *sequence) noexcept
{
    IVREL_CHECK_OBJ_FMT(environment, OBJ_ENVIRONMENT, kMissing, "Expected: ENV, input: %d", FALSE);
    if (environment->root)
        AttachObject(environment);
    // Setting the sequence already held must not free it, or the environment would keep a dangling
    // pointer. Null is accepted and leaves the environment without initial rights.
    if (sequence != environment->initialRights)
        InitialRightSequenceDelete(environment->initialRights);
    environment->initialRights = sequence;
    return TRUE;
}
