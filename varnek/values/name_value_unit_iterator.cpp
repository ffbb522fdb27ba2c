// NameValueUnitIterator: hands out copies of the NameValueUnit records of an
// array it owns.
#include <cstdlib>

#include "internal/name_values.h"
#include "ivrel_string.h"
#include "ivrel_trace.h"
#include "varnek_name_iterator.h"

namespace {

// Deletes the records, then the array that held them, in that order because the array is the only
// way to reach them. Empty slots are skipped. The count keeps its value, so the null array is the
// mark that the data is gone: count_of tests it, and a second run, as when Delete follows Destroy,
// does nothing.
void free_data(NameValueUnitIterator *it) noexcept
{
    if (it->array) {
        for (int32_t k = 0; k < it->count; ++k)
            if (it->array[k])
                NameValueUnit_Delete(it->array[k]);
        // The array came from the caller's stream and is given to free, so it must have been
        // allocated with the malloc family.
        std::free(static_cast<void *>(it->array));
        it->array = nullptr;
    }
}

// The same arrangement as for NameValueIterator: type code, header operations and cleanup, bound
// together for ivrel::Kind.
struct NameValueUnitIteratorKind {
    using Record = NameValueUnitIterator;
    using Operations = ivrel::Operations<NameValueUnitIterator_Copy, NameValueUnitIterator_Delete,
                                         NameValueUnitIterator_Print, NameValueUnitIterator_IncreaseRef>;
    static constexpr uint32_t type = OBJ_API_NAMEVALUEUNITITERATOR;
    static constexpr const char *shortWord = "NameValueUnitIterator";
    static constexpr const char *missing = "NameValueUnitIterator";
    static void teardown(NameValueUnitIterator *it) noexcept
    {
        // Comes first, so that a Delete arriving during the cleanup returns without another
        // release.
        it->deleting = 1;
        free_data(it);
        // Gives back the session mark that NameValueUnitIterator_Create held.
        varnek::session_mark_release(it->mark);
        it->mark = nullptr;
    }
};
using NameValueUnitIterators = ivrel::Kind<NameValueUnitIteratorKind>;

constexpr ivrel::KindOps kNameValueUnitIteratorOps{.type = OBJ_API_NAMEVALUEUNITITERATOR};
IVREL_REGISTER_KIND(kNameValueUnitIteratorOps)

using varnek::Pace;

void trace_entry(const char *routine, Pace pace, NameValueUnitIterator *it) noexcept
{
    // Reads the header's print function only when there is an iterator to read it from.
    varnek::trace_entry(routine, pace, it ? it->header.print : nullptr, it);
}

// The number of records that can be handed out: none once the array is
// gone.
int32_t count_of(const NameValueUnitIterator *it) noexcept { return it->array ? it->count : 0; }

// A copy of the record at the index; an empty slot gives an empty entry.
// False when the copy fails.
bool copy_entry(NameValueUnitIterator *it, int32_t index, NameValueUnit *&entry) noexcept
{
    // Cleared first, so that entry is null both for an empty slot and for a failed copy. Callers
    // must go by the returned bool to tell the two apart.
    entry = nullptr;
    NameValueUnit *record = it->array[index];
    if (!record)
        return true;
    entry = NameValueUnit_Copy(record);
    if (!entry)
        IVREL_EVENT();
    return entry != nullptr;
}

}  // namespace

extern "C" {

// The header's copy: a new iterator without data.
NameValueUnitIterator *NameValueUnitIterator_Copy(NameValueUnitIterator *it) noexcept
{
    IVREL_CHECK_KIND(NameValueUnitIterators, it, nullptr);
    NameValueUnitIterator *copy = NameValueUnitIterators::create();
    if (!copy) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return nullptr;
    }
    // Reported although an iterator is returned: it carries neither the array nor the position of
    // the source.
    VARNEK_REPORT(AO_NOT_IMPLEMENTED, "Copy Name Value Unit iterator");
    return copy;
}

// The header's print.
ivbool NameValueUnitIterator_Print(NameValueUnitIterator *it) noexcept
{
    // Unlike the other iterators' prints, this one always reports.
    if (!varnek::print_check_object(it, OBJ_API_NAMEVALUEUNITITERATOR, "NameValueUnitIterator",
                                    "No object, expect NameValueUnitIterator.\n", true))
        return FALSE;
    IVREL_Debug("NameValueUnitIterator (%p)\n", 0, static_cast<void *>(it));
    return TRUE;
}

// Takes over the content of the stream but not its head, unlike NameValueIterator_Create, which
// keeps the head too. If no iterator can be made, the stream keeps its content. A null stream
// gives an iterator without records.
VARNEK_API NameValueUnitIterator *NameValueUnitIterator_Create(NameValueUnitStream *stream) noexcept
{
    NameValueUnitIterator *it = NameValueUnitIterators::create();
    if (!it) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return nullptr;
    }
    if (stream) {
        // The array and its records change hands; the emptied head stays the
        // caller's, so that deleting it frees nothing of the iterator's.
        it->count = stream->count;
        // The iterator treats the stream's storage as an array of record pointers, one per
        // element, any of which may be null.
        it->array = reinterpret_cast<NameValueUnit **>(stream->stream);
        stream->count = 0;
        stream->stream = nullptr;
    }
    it->mark = varnek::call_session_mark();
    varnek::session_mark_hold(it->mark);
    return it;
}

VARNEK_API int32_t NameValueUnitIterator_GetCount(NameValueUnitIterator *it) noexcept
{
    IVREL_CHECK_KIND(NameValueUnitIterators, it, 0);
    if (varnek::refuse_closed(it, varnek::kUnframed))
        return 0;
    trace_entry("NameValueUnitIterator_GetCount", Pace::Quick, it);
    // Reads the field rather than count_of, so the number stays the same after Destroy, while
    // NextOne and NextN then find nothing.
    const int32_t count = it->count;
    if (varnek::traces_result(Pace::Quick))
        IVREL_Debug("Return NameValueUnitIterator_GetCount(): %ld\n", 0, static_cast<long>(count));
    return count;
}

// NULL can mean the end, an empty slot or a failed copy. An empty slot is consumed like a record:
// for the slots A, null, B three calls return A, NULL and B. A caller that must not stop early
// should therefore count its calls against GetCount.
VARNEK_API NameValueUnit *NameValueUnitIterator_NextOne(NameValueUnitIterator *it) noexcept
{
    IVREL_CHECK_KIND(NameValueUnitIterators, it, nullptr);
    if (varnek::refuse_closed(it, varnek::kUnframed))
        return nullptr;
    trace_entry("NameValueUnitIterator_NextOne", Pace::Next, it);
    NameValueUnit *entry = nullptr;
    // The order of the tests matters: the array is indexed only below count_of, and the position
    // moves only when copy_entry succeeds, so a failed record is tried again by the next call.
    if (it->position < count_of(it) && copy_entry(it, it->position, entry))
        ++it->position;
    if (varnek::traces_result(Pace::Next)) {
        IVREL_Debug("Return NameValueUnitIterator_NextOne(): \n", 0);
        NameValueUnit_Print(entry);
    }
    return entry;
}

// Hands out up to n entries or, on a failure, none. Empty slots become null entries of the list,
// so its length still matches the distance moved. From position 1 with a take of 3, the entries
// are slots 1, 2 and 3, and the position becomes 4.
VARNEK_API ObjectList *NameValueUnitIterator_NextN(NameValueUnitIterator *it, int32_t n) noexcept
{
    IVREL_CHECK_KIND(NameValueUnitIterators, it, nullptr);
    if (varnek::refuse_closed(it, varnek::kUnframed))
        return nullptr;
    trace_entry("NameValueUnitIterator_NextN", Pace::Next, it);
    const int32_t take = varnek::clipped(it->position, count_of(it), n);
    // Nothing left to take gives an empty list, which lets the caller tell the end from a failure,
    // where the result is NULL.
    ObjectList *entries = take >= 1 ? ObjectListCreate(take) : varnek::empty_object_list();
    if (!entries)
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
    for (int32_t k = 0; entries && k < take; ++k) {
        NameValueUnit *entry = nullptr;
        if (!copy_entry(it, it->position + k, entry)) {
            ObjectListDelete(entries);
            entries = nullptr;
        }
        // The list may just have been deleted by the failure above, so it is tested again before
        // the slot is written.
        if (entries)
            entries->objects[k] = entry;
    }
    // Reached with a list only when every copy succeeded. The second test keeps the position
    // unchanged when the empty list is returned.
    if (entries && take >= 1)
        it->position += take;
    if (varnek::traces_result(Pace::Next)) {
        IVREL_Debug("Return NameValueUnitIterator_NextN(): \n", 0);
        ObjectListPrint(entries);
    }
    return entries;
}

VARNEK_API ivbool NameValueUnitIterator_Reset(NameValueUnitIterator *it) noexcept
{
    IVREL_CHECK_KIND(NameValueUnitIterators, it, FALSE);
    if (varnek::refuse_closed(it, varnek::kUnframed))
        return FALSE;
    trace_entry("NameValueUnitIterator_Reset", Pace::Quick, it);
    it->position = 0;
    if (varnek::traces_result(Pace::Quick))
        IVREL_Debug("Return NameValueUnitIterator_Reset: %d\n", 0, TRUE);
    return TRUE;
}

// Frees the records and the array at once while the iterator itself lives on until its last
// reference is released.
VARNEK_API ivbool NameValueUnitIterator_Destroy(NameValueUnitIterator *it) noexcept
{
    IVREL_CHECK_KIND(NameValueUnitIterators, it, FALSE);
    trace_entry("NameValueUnitIterator_Destroy", Pace::Quick, it);
    free_data(it);
    if (varnek::traces_result(Pace::Quick))
        IVREL_Debug("Return NameValueUnitIterator_Destroy(): %d\n", 0, TRUE);
    return TRUE;
}

VARNEK_API ivbool NameValueUnitIterator_Delete(NameValueUnitIterator *it) noexcept
{
    IVREL_CHECK_KIND(NameValueUnitIterators, it, FALSE);
    // True only while teardown is running; the release already in progress finishes the work.
    if (it->deleting)
        return TRUE;
    return NameValueUnitIterators::release(it);
}

VARNEK_API ivbool NameValueUnitIterator_IncreaseRef(NameValueUnitIterator *it) noexcept
{
    IVREL_CHECK_KIND(NameValueUnitIterators, it, FALSE);
    NameValueUnitIterators::increase(it);
    return TRUE;
}

}  // extern "C"
