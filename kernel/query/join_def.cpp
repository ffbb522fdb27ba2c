// Join definitions of the extended query: plain records (no object header)
// that the API's query record and the Java binding hand in, with their
// sequences, copies, release and trace print.
#include <cstdint>
#include <cstdlib>

#include "objects/report.h"
#include "ivrel_error.h"
#include "ivrel_identifier.h"
#include "ivrel_join_def.h"
#include "ivrel_selection.h"
#include "ivrel_string.h"
#include "ivrel_trace.h"

namespace {

// A new copy of the id; nullptr when memory runs out.
T_LONGLONG *id_copy(const T_LONGLONG *id)
{
    // The copy comes from malloc because JoinDefFreeFields gives it back with free.
    auto *copy = static_cast<T_LONGLONG *>(malloc(sizeof(T_LONGLONG)));
    if (copy)
        T_LONGLONGCopy(copy, id);
    return copy;
}

// A 32-bit word as the trace shows it: signed.
long word(uint32_t value) { return static_cast<long>(static_cast<int32_t>(value)); }

}  // namespace

// The entries come zeroed from calloc, so their id and name pointers start as null and
// JoinDefSequenceDelete can release a sequence that is only partly filled. A count below 1 and a
// lack of memory both give nullptr without a report; JoinDefSequenceCopy adds its own AO_EVENT.
extern "C" IVREL_API JoinDefSequence *JoinDefSequenceCreate(int32_t count) noexcept
{
    if (count < 1)
        return nullptr;
    auto *sequence = static_cast<JoinDefSequence *>(malloc(sizeof(JoinDefSequence)));
    auto *entries = static_cast<JoinDef *>(calloc(static_cast<size_t>(count), sizeof(JoinDef)));
    // Either block may be the one that failed; free ignores a null pointer, so both go to it.
    if (!sequence || !entries) {
        free(sequence);
        free(entries);
        return nullptr;
    }
    sequence->length = count;
    sequence->entries = entries;
    return sequence;
}

// Deep copy: both ids and the name become blocks of the destination's own. What the destination
// held before is overwritten, not freed, so it must be a fresh or released record, and never the
// source itself.
extern "C" IVREL_API ivbool JoinDefCopy(JoinDef *destination, const JoinDef *source) noexcept
{
    if (!destination || !source) {
        IVREL_REPORT(AO_WRONG_ARGUMENTS, "JoinDefCopy");
        return FALSE;
    }
    // Nulled before the first allocation, so that after a failure each pointer is either null or
    // an own copy. The copies made so far stay in the destination for the caller to release with
    // JoinDefFreeFields.
    destination->fromAID = nullptr;
    destination->toAID = nullptr;
    destination->refName = nullptr;
    if ((source->fromAID && !(destination->fromAID = id_copy(source->fromAID))) ||
        (source->toAID && !(destination->toAID = id_copy(source->toAID))) ||
        (source->refName && !(destination->refName = strclone(source->refName)))) {
        IVREL_REPORT(AO_NO_MEMORY, "JoinDefCopy");
        return FALSE;
    }
    destination->joiningType = source->joiningType;
    return TRUE;
}

extern "C" IVREL_API JoinDefSequence *JoinDefSequenceCopy(const JoinDefSequence *sequence) noexcept
{
    if (!sequence) {
        IVREL_REPORT(AO_WRONG_ARGUMENTS, "JoinDefSequenceCopy");
        return nullptr;
    }
    if (sequence->length < 0)
        return nullptr;
    JoinDefSequence *copy = JoinDefSequenceCreate(sequence->length);
    if (!copy) {
        IVREL_EVENT();
        return nullptr;
    }
    for (int32_t i = 0; i < sequence->length; ++i) {
        // When entry 2 of 5 fails, entries 0 and 1 are full, 2 is partly filled and 3 and 4 are
        // still zeroed; JoinDefSequenceDelete handles all three states.
        if (!JoinDefCopy(&copy->entries[i], &sequence->entries[i])) {
            IVREL_EVENT();
            JoinDefSequenceDelete(copy);
            return nullptr;
        }
    }
    return copy;
}

// Releases what the record points to but not the record, which may lie inside a sequence's entry
// block. The pointers are nulled, so a second call does no harm.
extern "C" IVREL_API void JoinDefFreeFields(JoinDef *record) noexcept
{
    if (!record)
        return;
    free(record->fromAID);
    free(record->toAID);
    free(record->refName);
    record->fromAID = nullptr;
    record->toAID = nullptr;
    record->refName = nullptr;
}

extern "C" IVREL_API void JoinDefDelete(JoinDef *record) noexcept
{
    if (!record)
        return;
    JoinDefFreeFields(record);
    free(record);
}

// The entries are one block: their fields are released one by one, the block itself once.
// JoinDefDelete must not be used on an entry, since it would free an address inside that block.
extern "C" IVREL_API void JoinDefSequenceDelete(JoinDefSequence *sequence) noexcept
{
    if (!sequence)
        return;
    if (sequence->entries)
        for (int32_t i = 0; i < sequence->length; ++i)
            JoinDefFreeFields(&sequence->entries[i]);
    free(sequence->entries);
    free(sequence);
}

extern "C" IVREL_API void JoinDefPrint(const JoinDef *record) noexcept
{
    if (!record)
        return;
    IVREL_Debug("JoinDef: (%lx)\n", 0, static_cast<unsigned long>(reinterpret_cast<uintptr_t>(record)));
    // The halves are printed as two signed numbers, so an id with low 5 and high 0 shows as 0.5
    // and one with all bits set as -1.-1.
    if (record->fromAID)
        IVREL_Debug("fromAID: %ld.%ld\n", 0, word(record->fromAID->high), word(record->fromAID->low));
    if (record->toAID)
        IVREL_Debug("toAID: %ld.%ld\n", 0, word(record->toAID->high), word(record->toAID->low));
    if (record->refName)
        IVREL_Debug("refName: %s\n", 0, record->refName);
    IVREL_Debug("joiningType: %ld\n", 0, static_cast<long>(record->joiningType));
}

extern "C" IVREL_API void JoinDefSequencePrint(const JoinDefSequence *sequence) noexcept
{
    if (!sequence)
        return;
    IVREL_Debug("JoinDefSequence: (%lx)\n", 0, static_cast<unsigned long>(reinterpret_cast<uintptr_t>(sequence)));
    IVREL_Debug("length of sequence: %ld\n", 0, static_cast<long>(sequence->length));
    if (!sequence->entries)
        return;
    for (int32_t i = 0; i < sequence->length; ++i)
        JoinDefPrint(&sequence->entries[i]);
}
