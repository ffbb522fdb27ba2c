// NameValueIterator: hands out copies of the NameValue elements of a
// name-value stream it owns.
#include <cstdlib>

#include "internal/name_values.h"
#include "ivrel_string.h"
#include "ivrel_trace.h"
#include "varnek_name_iterator.h"

namespace {

// Gives up the stream and everything in it. The fields go before the head, since the fields are
// reached through the head. Clearing the pointer is what makes count_of answer 0 from then on, so
// an iterator that went through Destroy still takes calls and simply has nothing to hand out.
void free_data(NameValueIterator *it) noexcept
{
    NameValueStreamFreeFields(it->stream);
    NameValueStreamDelete(it->stream);
    it->stream = nullptr;
}

// Ties the record to its type code, its four header operations and its cleanup, from which
// ivrel::Kind builds the create, release and increase used below.
struct NameValueIteratorKind {
    using Record = NameValueIterator;
    using Operations = ivrel::Operations<NameValueIterator_Copy, NameValueIterator_Delete, NameValueIterator_Print,
                                         NameValueIterator_IncreaseRef>;
    static constexpr uint32_t type = OBJ_API_NAMEVALUEITERATOR;
    static constexpr const char *shortWord = "NameValueIterator";
    static constexpr const char *missing = "NameValueIterator";
    static void teardown(NameValueIterator *it) noexcept
    {
        // Set before anything is freed, so that a Delete reaching this iterator while it is being
        // taken apart returns TRUE at once instead of releasing it a second time.
        it->deleting = 1;
        free_data(it);
        // Pairs with the hold taken in NameValueIterator_Create.
        varnek::session_mark_release(it->mark);
        it->mark = nullptr;
    }
};
using NameValueIterators = ivrel::Kind<NameValueIteratorKind>;

// Only the type is named here; the other members of KindOps keep their defaults.
constexpr ivrel::KindOps kNameValueIteratorOps{.type = OBJ_API_NAMEVALUEITERATOR};
IVREL_REGISTER_KIND(kNameValueIteratorOps)

using varnek::Pace;

void trace_entry(const char *routine, Pace pace, NameValueIterator *it) noexcept
{
    // Accepts a null iterator and then passes a null print function along with it.
    varnek::trace_entry(routine, pace, it ? it->header.print : nullptr, it);
}

// A missing stream counts as empty, which covers both an iterator created without one and one
// whose data Destroy has freed.
int32_t count_of(const NameValueIterator *it) noexcept { return it->stream ? it->stream->count : 0; }

// The element at the index as a NameValue of the stream.
NameValue *element(NameValueIterator *it, int32_t index) noexcept
{
    return reinterpret_cast<NameValue *>(&it->stream->stream[index]);
}

}  // namespace

extern "C" {

// The header's copy: a new iterator without data.
NameValueIterator *NameValueIterator_Copy(NameValueIterator *it) noexcept
{
    IVREL_CHECK_KIND(NameValueIterators, it, nullptr);
    NameValueIterator *copy = NameValueIterators::create();
    if (!copy) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return nullptr;
    }
    // The report accompanies a non-null result, so a caller can't take the returned pointer as
    // proof that the elements were copied.
    VARNEK_REPORT(AO_NOT_IMPLEMENTED, "Copy Name Value iterator");
    return copy;
}

// The header's print.
ivbool NameValueIterator_Print(NameValueIterator *it) noexcept
{
    if (!varnek::print_check_object(it, OBJ_API_NAMEVALUEITERATOR, "NameValueIterator",
                                    "No object, expect NameValueIterator.\n", false))
        return FALSE;
    IVREL_Debug("NameValueIterator (%p)\n", 0, static_cast<void *>(it));
    return TRUE;
}

// Takes over the stream, head included: the caller must not free it after a successful call. When
// no iterator can be made the stream is not touched and stays the caller's. A null stream is
// accepted and gives an iterator with a count of 0.
VARNEK_API NameValueIterator *NameValueIterator_Create(NameValueStream *stream) noexcept
{
    NameValueIterator *it = NameValueIterators::create();
    if (!it) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return nullptr;
    }
    it->stream = stream;
    it->mark = varnek::call_session_mark();
    varnek::session_mark_hold(it->mark);
    return it;
}

VARNEK_API int32_t NameValueIterator_GetCount(NameValueIterator *it) noexcept
{
    IVREL_CHECK_KIND(NameValueIterators, it, 0);
    // Destroy, Delete and IncreaseRef leave out this check, so an iterator refused here can still
    // be freed.
    if (varnek::refuse_closed(it, varnek::kUnframed))
        return 0;
    trace_entry("NameValueIterator_GetCount", Pace::Quick, it);
    const int32_t count = count_of(it);
    if (varnek::traces_result(Pace::Quick))
        IVREL_Debug("Return NameValueIterator_GetCount(): %ld\n", 0, static_cast<long>(count));
    return count;
}

// Hands out a copy of the element at the position and moves on by one. NULL means either the end
// or a failed copy. With 3 elements and position 2, the call returns element 2 and sets position
// 3; the next call returns NULL and leaves the position at 3.
VARNEK_API NameValue *NameValueIterator_NextOne(NameValueIterator *it) noexcept
{
    IVREL_CHECK_KIND(NameValueIterators, it, nullptr);
    if (varnek::refuse_closed(it, varnek::kUnframed))
        return nullptr;
    trace_entry("NameValueIterator_NextOne", Pace::Next, it);
    NameValue *entry = nullptr;
    if (it->position < count_of(it) && it->stream->stream) {
        // The position moves only after a copy was made, so a failed call can be repeated for the
        // same element.
        entry = NameValue_Copy(element(it, it->position));
        if (entry)
            ++it->position;
        else
            IVREL_EVENT();
    }
    if (varnek::traces_result(Pace::Next)) {
        IVREL_Debug("Return NameValueIterator_NextOne(): \n", 0);
        NameValue_Print(entry);
    }
    return entry;
}

// Hands out up to n copies, all or none: the position moves by the whole take or not at all. With
// position 3 and a take of 2, slots 0 and 1 receive elements 3 and 4, and the position becomes 5.
// At the end the result is NULL, not an empty list as NameValueUnitIterator_NextN gives.
VARNEK_API ObjectList *NameValueIterator_NextN(NameValueIterator *it, int32_t n) noexcept
{
    IVREL_CHECK_KIND(NameValueIterators, it, nullptr);
    if (varnek::refuse_closed(it, varnek::kUnframed))
        return nullptr;
    trace_entry("NameValueIterator_NextN", Pace::Next, it);
    ObjectList *entries = nullptr;
    // The element array is checked as well as the head, because a count above 0 alone doesn't
    // prove that there is an array to index.
    const int32_t take = it->stream && it->stream->stream ? varnek::clipped(it->position, count_of(it), n) : 0;
    if (take >= 1) {
        entries = ObjectListCreate(take);
        if (!entries)
            VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        for (int32_t k = 0; entries && k < take; ++k) {
            entries->objects[k] = NameValue_Copy(element(it, it->position + k));
            if (!entries->objects[k]) {
                IVREL_EVENT();
                ObjectListDelete(entries);
                // A null list ends the loop and also keeps the position where it was.
                entries = nullptr;
            }
        }
        if (entries)
            it->position += take;
    }
    if (varnek::traces_result(Pace::Next)) {
        IVREL_Debug("Return NameValueIterator_NextN(): \n", 0);
        ObjectListPrint(entries);
    }
    return entries;
}

// Only the position goes back to 0; the stream is untouched. After Destroy there is still nothing
// to hand out.
VARNEK_API ivbool NameValueIterator_Reset(NameValueIterator *it) noexcept
{
    IVREL_CHECK_KIND(NameValueIterators, it, FALSE);
    if (varnek::refuse_closed(it, varnek::kUnframed))
        return FALSE;
    trace_entry("NameValueIterator_Reset", Pace::Quick, it);
    it->position = 0;
    if (varnek::traces_result(Pace::Quick))
        IVREL_Debug("Return NameValueIterator_Reset(): %d\n", 0, TRUE);
    return TRUE;
}

// Frees the data but not the iterator, which remains a valid object with a count of 0 and still
// needs its Delete.
VARNEK_API ivbool NameValueIterator_Destroy(NameValueIterator *it) noexcept
{
    IVREL_CHECK_KIND(NameValueIterators, it, FALSE);
    trace_entry("NameValueIterator_Destroy", Pace::Quick, it);
    free_data(it);
    if (varnek::traces_result(Pace::Quick))
        IVREL_Debug("Return NameValueIterator_Destroy(): %d\n", 0, TRUE);
    return TRUE;
}

// Gives back one reference through the kind; the data is freed by teardown, not here.
VARNEK_API ivbool NameValueIterator_Delete(NameValueIterator *it) noexcept
{
    IVREL_CHECK_KIND(NameValueIterators, it, FALSE);
    if (it->deleting)
        return TRUE;
    return NameValueIterators::release(it);
}

VARNEK_API ivbool NameValueIterator_IncreaseRef(NameValueIterator *it) noexcept
{
    IVREL_CHECK_KIND(NameValueIterators, it, FALSE);
    NameValueIterators::increase(it);
    return TRUE;
}

}  // extern "C"
