// NameIterator: hands out copies of the names of a string list it owns.
#include <cstdlib>
#include <cstring>

#include "internal/name_values.h"
#include "ivrel_string.h"
#include "ivrel_trace.h"
#include "varnek_name_iterator.h"

namespace {

// Walks a string list with one position that NextOne and NextN move forward and Reset sets back to
// 0; GetCount gives the whole count wherever the position stands. The names are separate
// allocations or, after name_iterator_over_texts, pointers into one block kept in texts. free_data
// handles both layouts and serves Destroy, which empties the iterator but leaves the object in
// place, and teardown, which also lets go of the session mark.
void free_data(NameIterator *it) noexcept
{
    // Entries that point into the block are no texts of their own.
    if (it->texts && it->list && it->list->stream)
        std::memset(it->list->stream, 0, static_cast<size_t>(it->list->count) * sizeof(char *));
    // Must come after the clearing above: otherwise the list would free pointers into the middle
    // of the block, which the single free below gives back.
    StringListDelete(it->list);
    // Destroy and a later teardown both run through here, so cleared pointers keep the second pass
    // from freeing the same memory again.
    it->list = nullptr;
    std::free(it->texts);
    it->texts = nullptr;
}

struct NameIteratorKind {
    using Record = NameIterator;
    using Operations =
        ivrel::Operations<NameIterator_Copy, NameIterator_Delete, NameIterator_Print, NameIterator_IncreaseRef>;
    static constexpr uint32_t type = OBJ_API_NAMEITERATOR;
    static constexpr const char *shortWord = "NameIterator";
    static constexpr const char *missing = "NameIterator";
    static void teardown(NameIterator *it) noexcept
    {
        // Set before anything is freed, so that a NameIterator_Delete arriving during teardown
        // returns at once and starts no second release.
        it->deleting = 1;
        free_data(it);
        varnek::session_mark_release(it->mark);
        it->mark = nullptr;
    }
};
using NameIterators = ivrel::Kind<NameIteratorKind>;

constexpr ivrel::KindOps kNameIteratorOps{.type = OBJ_API_NAMEITERATOR};
IVREL_REGISTER_KIND(kNameIteratorOps)

using varnek::Pace;

void trace_entry(const char *routine, Pace pace, NameIterator *it) noexcept
{
    varnek::trace_entry(routine, pace, it ? it->header.print : nullptr, it);
}

// After Destroy the list is null and the count 0, so NextOne and NextN return null instead of
// reading freed entries.
int32_t count_of(const NameIterator *it) noexcept { return it->list ? it->list->count : 0; }

}  // namespace

extern "C" {

// The header's copy: a new iterator without data.
NameIterator *NameIterator_Copy(NameIterator *it) noexcept
{
    IVREL_CHECK_KIND(NameIterators, it, nullptr);
    NameIterator *copy = NameIterators::create();
    if (!copy) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return nullptr;
    }
    VARNEK_REPORT(AO_NOT_IMPLEMENTED, "Copy Name iterator");
    return copy;
}

// The header's print.
ivbool NameIterator_Print(NameIterator *it) noexcept
{
    if (!varnek::print_check_object(it, OBJ_API_NAMEITERATOR, "NameIterator", "No object, expect NameIterator.\n",
                                    false))
        return FALSE;
    IVREL_Debug("NameIterator (%p)\n", 0, static_cast<void *>(it));
    return TRUE;
}

// The iterator takes over the list only on success; when null comes back, the list still belongs
// to the caller.
VARNEK_API NameIterator *NameIterator_Create(StringList *list) noexcept
{
    NameIterator *it = NameIterators::create();
    if (!it) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return nullptr;
    }
    it->list = list;
    it->mark = varnek::call_session_mark();
    // Pairs with session_mark_release in teardown. Destroy leaves the mark held.
    varnek::session_mark_hold(it->mark);
    return it;
}

}  // extern "C"

// texts must come from malloc, since free_data passes it to std::free. On failure both list and
// texts stay with the caller.
NameIterator *varnek::name_iterator_over_texts(StringList *list, char *texts) noexcept
{
    NameIterator *it = NameIterator_Create(list);
    if (it)
        it->texts = texts;
    return it;
}

extern "C" {

VARNEK_API int32_t NameIterator_GetCount(NameIterator *it) noexcept
{
    IVREL_CHECK_KIND(NameIterators, it, 0);
    if (varnek::refuse_closed(it, varnek::kUnframed))
        return 0;
    trace_entry("NameIterator_GetCount", Pace::Quick, it);
    const int32_t count = count_of(it);
    if (varnek::traces_result(Pace::Quick))
        IVREL_Debug("Return NameIterator_GetCount(): %ld\n", 0, static_cast<long>(count));
    return count;
}

// The caller owns the returned copy. Null means the end, but also a copy that failed.
VARNEK_API char *NameIterator_NextOne(NameIterator *it) noexcept
{
    IVREL_CHECK_KIND(NameIterators, it, nullptr);
    if (varnek::refuse_closed(it, varnek::kUnframed))
        return nullptr;
    trace_entry("NameIterator_NextOne", Pace::Next, it);
    char *name = nullptr;
    if (it->position < count_of(it)) {
        const char *entry = it->list->stream ? it->list->stream[it->position] : nullptr;
        name = strclone(entry);  // strclone reports a copy that fails
        // Moves on even when the copy is null, so a failed entry is skipped, not tried again by
        // the next call.
        ++it->position;
    }
    if (varnek::traces_result(Pace::Next)) {
        if (name)
            IVREL_Debug("Return NameIterator_NextOne(): %s\n", 0, name);
        else
            IVREL_Debug("Return NameIterator_NextOne(): NULL\n", 0);
    }
    return name;
}

VARNEK_API StringList *NameIterator_NextN(NameIterator *it, int32_t n) noexcept
{
    IVREL_CHECK_KIND(NameIterators, it, nullptr);
    if (varnek::refuse_closed(it, varnek::kUnframed))
        return nullptr;
    trace_entry("NameIterator_NextN", Pace::Next, it);
    StringList *names = nullptr;
    // With position 2 of 5 names and n = 10, take is 3. An n below 1 comes back unchanged and
    // gives null.
    const int32_t take = varnek::clipped(it->position, count_of(it), n);
    if (take >= 1) {
        names = StringListCreate(take);
        for (int32_t k = 0; names && k < take; ++k) {
            const char *entry = it->list->stream ? it->list->stream[it->position + k] : nullptr;
            names->stream[k] = strclone(entry);
            if (!names->stream[k]) {
                // All or nothing: one failed copy drops the whole batch, and the position stays,
                // so the same names can be asked for again.
                StringListDelete(names);
                names = nullptr;
            }
        }
        if (names)
            it->position += take;
        else
            VARNEK_REPORT(AO_NO_MEMORY, nullptr);
    }
    if (varnek::traces_result(Pace::Next)) {
        IVREL_Debug("Return NameIterator_NextN(): \n", 0);
        StringListPrint(names);
    }
    return names;
}

VARNEK_API ivbool NameIterator_Reset(NameIterator *it) noexcept
{
    IVREL_CHECK_KIND(NameIterators, it, FALSE);
    if (varnek::refuse_closed(it, varnek::kUnframed))
        return FALSE;
    trace_entry("NameIterator_Reset", Pace::Quick, it);
    it->position = 0;
    if (varnek::traces_result(Pace::Quick))
        IVREL_Debug("Return NameIterator_Reset(): %d\n", 0, TRUE);
    return TRUE;
}

// Frees the names but not the iterator, which still needs its NameIterator_Delete.
VARNEK_API ivbool NameIterator_Destroy(NameIterator *it) noexcept
{
    IVREL_CHECK_KIND(NameIterators, it, FALSE);
    trace_entry("NameIterator_Destroy", Pace::Quick, it);
    free_data(it);
    if (varnek::traces_result(Pace::Quick))
        IVREL_Debug("Return NameIterator_Destroy(): %d\n", 0, TRUE);
    return TRUE;
}

VARNEK_API ivbool NameIterator_Delete(NameIterator *it) noexcept
{
    IVREL_CHECK_KIND(NameIterators, it, FALSE);
    if (it->deleting)
        return TRUE;
    return NameIterators::release(it);
}

VARNEK_API ivbool NameIterator_IncreaseRef(NameIterator *it) noexcept
{
    IVREL_CHECK_KIND(NameIterators, it, FALSE);
    NameIterators::increase(it);
    return TRUE;
}

}  // extern "C"
