// String lists (counted arrays of owned texts) and string sequences (the same
// texts packed back to back, each ended by a NUL).
#include "ivrel_error.h"
#include "ivrel_escapes.h"
#include "ivrel_stream.h"
#include "ivrel_string.h"
#include "ivrel_string_list.h"
#include "ivrel_trace.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <new>
#include <vector>

namespace {

// Keeps lists of owned texts and converts them to and from packed sequences. A list from
// StringListCreate is one block: the head, then its pointer slots, with stream aimed at those
// slots. The first StringListAppend moves the pointers to a separate array, and comparing stream
// with the inline address is how the code tells the two states apart. Sequences become lists by
// collecting the start of each text first and copying afterwards in list_of_copies. The sequence
// queries only walk the caller's bytes and allocate nothing.
char **inline_entries(StringList *list) { return reinterpret_cast<char **>(list + 1); }

// A list record of count 0 without a pointer array.
StringList *empty_list() { return static_cast<StringList *>(std::calloc(1, sizeof(StringList))); }

// New heap copy of length bytes followed by a NUL; NULL when memory runs out.
char *copy_text(const char *text, size_t length)
{
    auto *copy = static_cast<char *>(std::malloc(length + 1));
    if (copy) {
        std::memcpy(copy, text, length);
        copy[length] = '\0';
    }
    return copy;
}

// The texts that end within the first size bytes: start of each.
std::vector<const char *> texts_within(const char *sequence, int32_t size)
{
    // The starts point into sequence, so it must outlive the result. Bytes behind the last NUL
    // belong to no text and are dropped: "ab\0cd" with size 5 gives only "ab". Running out of
    // memory throws here, which the noexcept callers have to catch.
    std::vector<const char *> starts;
    const char *start = sequence;
    for (int32_t i = 0; i < size; ++i) {
        if (sequence[i] == '\0') {
            starts.push_back(start);
            start = sequence + i + 1;
        }
    }
    return starts;
}

// Fills a new list with copies of the given texts; a copy that fails is
// reported and leaves its entry NULL.
StringList *list_of_copies(const std::vector<const char *> &texts)
{
    StringList *list = StringListCreate(static_cast<int32_t>(texts.size()));
    if (!list) {
        // StringListCreate also gives NULL for a count of 0, so only a non-empty request counts as
        // a lack of memory.
        if (!texts.empty())
            IVREL_REPORT(AO_NO_MEMORY, "StringSequence");
        return nullptr;
    }
    for (size_t i = 0; i < texts.size(); ++i) {
        list->stream[i] = copy_text(texts[i], std::strlen(texts[i]));
        if (!list->stream[i])
            IVREL_REPORT(AO_NO_MEMORY, "StringSequence");
    }
    return list;
}

// Entries that StringListAppend adds go to a separate pointer array with
// room to spare (doubled when it runs out), so that an append costs the same
// at any count.  How much room an array has is asked of the allocator: the
// list's head has no field for it, and every separate array is malloc'ed.
bool room_for_one_more(StringList *list)
{
    const size_t count = static_cast<size_t>(list->count);
    const bool separate = list->stream != inline_entries(list);
    // The allocator may only be asked about the start of a malloc'ed block. Inline slots lie
    // inside the list's own block, so this test has to come before the size query.
    if (separate && malloc_usable_size(list->stream) / sizeof(char *) > count)
        return true;
    // An inline list of 3 moves to 8 slots, since 2 * 3 is below the minimum; a full array of 20
    // asks for 40.
    const size_t wanted = std::max<size_t>(2 * count, 8);
    char **grown;
    if (separate) {
        // If realloc fails the old array stays valid and stream is left alone, so the list is
        // still usable after a FALSE.
        grown = static_cast<char **>(std::realloc(list->stream, wanted * sizeof(char *)));
    } else {
        // Inline slots cannot be realloc'ed. Their pointers are copied out, and the old slots stay
        // unused in the head's block until the list is deleted.
        grown = static_cast<char **>(std::malloc(wanted * sizeof(char *)));
        if (grown)
            std::memcpy(grown, list->stream, count * sizeof(char *));
    }
    if (!grown)
        return false;
    list->stream = grown;
    return true;
}

}  // namespace

// The calloc leaves every entry NULL, so a list that is only partly filled can already go to
// StringListDelete. A count below 1 gives NULL without a report.
extern "C" IVREL_API StringList *StringListCreate(int32_t count) noexcept
{
    if (count < 1)
        return nullptr;
    auto *list =
        static_cast<StringList *>(std::calloc(1, sizeof(StringList) + static_cast<size_t>(count) * sizeof(char *)));
    if (!list) {
        IVREL_REPORT(AO_NO_MEMORY, "StringListCreate");
        return nullptr;
    }
    list->count = count;
    list->stream = inline_entries(list);
    return list;
}

// Frees the texts before the list goes to LongStreamDelete, as their pointers are reached through
// it. Texts appended by reference are freed here as well, so they must come from malloc.
extern "C" IVREL_API void StringListDelete(StringList *list) noexcept
{
    if (!list)
        return;
    if (list->stream) {
        for (int32_t i = 0; i < list->count; ++i)
            std::free(list->stream[i]);
    }
    LongStreamDelete(list);
}

extern "C" IVREL_API int32_t StringListGetCount(const void *list) noexcept { return LongStreamGetCount(list); }

extern "C" IVREL_API StringList *StringListClone(const StringList *list) noexcept
{
    if (!list || list->count < 1)
        return nullptr;
    StringList *copy = StringListCreate(list->count);
    bool complete = copy != nullptr;
    for (int32_t i = 0; complete && i < list->count; ++i) {
        // strclone turns NULL into a new empty text. A missing entry therefore becomes "" in the
        // copy, and a NULL result can only mean that memory ran out.
        copy->stream[i] = strclone(list->stream ? list->stream[i] : nullptr);
        complete = copy->stream[i] != nullptr;
    }
    if (!complete) {
        StringListDelete(copy);
        IVREL_REPORT(AO_EVENT, "StringListClone");
        return nullptr;
    }
    return copy;
}

// With byRef the list takes over text itself, but only when TRUE is returned; after FALSE it still
// belongs to the caller. Without byRef the list gets its own copy. A record of count 0, such as
// StringListMatch gives for no match, is refused.
extern "C" IVREL_API ivbool StringListAppend(StringList **address, char *text, ivbool byRef) noexcept
{
    if (!address || !*address || !text)
        return FALSE;
    StringList *list = *address;
    if (list->count < 1 || list->count == INT32_MAX || !list->stream)
        return FALSE;
    char *entry = byRef ? text : strclone(text);
    if (!entry)
        return FALSE;
    // The list keeps its head; only the pointer array grows (the list stays
    // at the address).
    if (!room_for_one_more(list)) {
        // Only the copy made here is freed; a text passed by reference is still the caller's.
        if (!byRef)
            std::free(entry);
        return FALSE;
    }
    list->stream[list->count++] = entry;
    return TRUE;
}

extern "C" IVREL_API char *StringListGet(const StringList *list, int32_t index, ivbool unescape) noexcept
{
    if (!list || !list->stream || index < 0 || index >= list->count || !list->stream[index])
        return nullptr;
    const char *entry = list->stream[index];
    if (unescape) {
        // When decoding gives no text, the entry is copied as it stands, so the caller gets a text
        // of its own either way.
        char *decoded = CvtEscToChar(entry, 0, nullptr);
        if (decoded)
            return decoded;
    }
    return strclone(entry);
}

// No match gives a record of count 0 rather than NULL; NULL is left for the case where even that
// record cannot be allocated. The matches are gathered as pointers into list and cloned once their
// number is known.
extern "C" IVREL_API StringList *StringListMatch(const StringList *list, const char *pattern, int32_t flags) noexcept
{
    std::vector<const char *> matches;
    try {
        if (list && list->stream) {
            for (int32_t i = 0; i < list->count; ++i) {
                // A missing entry never matches (strmatch would only report it).
                if (list->stream[i] && strmatch(list->stream[i], pattern, flags) == 0)
                    matches.push_back(list->stream[i]);
            }
        }
    } catch (const std::bad_alloc &) {
        // The matches cannot be collected: no match is given.
        IVREL_REPORT(AO_NO_MEMORY, "StringListMatch");
        return empty_list();
    }
    if (matches.empty())
        return empty_list();
    StringList *result = StringListCreate(static_cast<int32_t>(matches.size()));
    bool complete = result != nullptr;
    for (size_t i = 0; complete && i < matches.size(); ++i) {
        result->stream[i] = strclone(matches[i]);
        complete = result->stream[i] != nullptr;
    }
    if (!complete) {
        StringListDelete(result);
        IVREL_REPORT(AO_NO_MEMORY, "StringListMatch");
        return empty_list();
    }
    return result;
}

extern "C" IVREL_API void StringListPrint(const StringList *list) noexcept
{
    if (!list) {
        IVREL_Debug("String list is not defined !\n", 0);
        return;
    }
    IVREL_Debug("Number of strings in list: %d\n", 0, list->count);
    for (int32_t i = 0; i < list->count; ++i) {
        const char *entry = list->stream ? list->stream[i] : nullptr;
        if (!entry) {
            IVREL_Debug("NULL\n", 0);
            continue;
        }
        char *decoded = CvtEscToChar(entry, 0, nullptr);
        IVREL_Debug("\t\"%s\"\n", 0, decoded ? decoded : entry);
        std::free(decoded);
    }
}

// ---- string sequences -------------------------------------------------------

extern "C" IVREL_API char *StringList2StringSequence(const StringList *list, int32_t *sizeOut) noexcept
{
    if (!list || !sizeOut || list->count < 1)
        return nullptr;
    // This pass and the copying pass below must count alike, or the block overflows. A missing
    // entry takes one byte, its NUL: "ab", NULL and "c" need 3 + 1 + 2 = 6 bytes.
    size_t size = 0;
    for (int32_t i = 0; i < list->count; ++i) {
        const char *entry = list->stream ? list->stream[i] : nullptr;
        size += (entry ? std::strlen(entry) : 0) + 1;
    }
    if (size > INT32_MAX) {
        IVREL_REPORT(AO_OUT_OF_RANGE, "StringList2StringSequence");
        return nullptr;
    }
    *sizeOut = static_cast<int32_t>(size);
    auto *sequence = static_cast<char *>(std::malloc(size));
    if (!sequence) {
        IVREL_REPORT(AO_NO_MEMORY, "StringList2StringSequence");
        return nullptr;
    }
    char *out = sequence;
    for (int32_t i = 0; i < list->count; ++i) {
        const char *entry = list->stream ? list->stream[i] : nullptr;
        size_t length = entry ? std::strlen(entry) : 0;
        // memcpy must not be given a NULL source, even for 0 bytes, so missing entries skip it.
        if (length)
            std::memcpy(out, entry, length);
        out[length] = '\0';
        out += length + 1;
    }
    return sequence;
}

extern "C" IVREL_API StringList *StringSequence2StringList(const char *sequence, int32_t size) noexcept
{
    if (!sequence || size < 1)
        return nullptr;
    try {
        std::vector<const char *> texts = texts_within(sequence, size);
        if (texts.empty())
            return nullptr;
        return list_of_copies(texts);
    } catch (const std::bad_alloc &) {
        IVREL_REPORT(AO_NO_MEMORY, "StringSequence2StringList");
        return nullptr;
    }
}

// Nothing bounds the walk but count: sequence must really hold that many NUL-ended texts.
extern "C" IVREL_API StringList *StringSequenceCount2StringList(const char *sequence, int32_t count) noexcept
{
    if (!sequence || count < 1)
        return nullptr;
    try {
        std::vector<const char *> texts;
        texts.reserve(static_cast<size_t>(count));
        for (const char *p = sequence; static_cast<int32_t>(texts.size()) < count; p += std::strlen(p) + 1)
            texts.push_back(p);
        return list_of_copies(texts);
    } catch (const std::bad_alloc &) {
        IVREL_REPORT(AO_NO_MEMORY, "StringSequenceCount2StringList");
        return nullptr;
    }
}

extern "C" IVREL_API int32_t StringSequenceCountToSize(const char *sequence, int32_t count) noexcept
{
    if (!sequence || count < 1)
        return 0;
    // The sum is kept in size_t and cut to INT32_MAX only on return. For "ab\0\0c\0" and count 3
    // it is 3 + 1 + 2 = 6.
    size_t walked = 0;
    for (int32_t i = 0; i < count; ++i)
        walked += std::strlen(sequence + walked) + 1;
    return walked > INT32_MAX ? INT32_MAX : static_cast<int32_t>(walked);
}

// Counts NULs, so an unended tail is not a text, in line with texts_within.
extern "C" IVREL_API int32_t StringSequenceSizeToCount(const char *sequence, int32_t size) noexcept
{
    if (!sequence || size < 1)
        return 0;
    int32_t count = 0;
    for (int32_t i = 0; i < size; ++i)
        count += sequence[i] == '\0';
    return count;
}

// The result points into sequence and must not be freed. Index 0 returns sequence itself without
// looking at size.
extern "C" IVREL_API char *StringSequenceGetString(const char *sequence, int32_t index, int32_t size) noexcept
{
    if (!sequence || index < 0)
        return nullptr;
    if (index == 0)
        return const_cast<char *>(sequence);
    // Stops just behind the NUL that ends the text before the wanted one. In "ab\0cd\0" with size
    // 6, index 1 stops at 3, the start of "cd"; index 2 reaches 6 and gives NULL.
    int32_t walked = 0;
    for (int32_t passed = 0; passed < index && walked < size; ++walked)
        passed += sequence[walked] == '\0';
    if (walked >= size)
        return nullptr;
    // The text found must end within the size, or its reader would run past.
    if (!std::memchr(sequence + walked, '\0', static_cast<size_t>(size - walked))) {
        IVREL_REPORT(AO_WRONG_ARGUMENTS, "StringSequenceGetString");
        return nullptr;
    }
    return const_cast<char *>(sequence + walked);
}
