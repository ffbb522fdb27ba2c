/* String lists and string sequences.
 *
 * A string list is a counted array of separately allocated texts, laid out as
 * a counted stream (ivrel_stream.h).  A string sequence is the packed form:
 * the texts back to back, each ended by a NUL, in one buffer without count or
 * padding; its owner keeps the count or the byte size beside it. */
#ifndef IVREL_STRING_LIST_H
#define IVREL_STRING_LIST_H

#include "ivrel_base.h"

IVREL_EXTERN_C_BEGIN

/* count text pointers; every non-NULL entry is an owned text.  As created the
 * pointer array lies directly behind the head. */
typedef struct StringList {
    int32_t count;
    char **stream;
} StringList;

/* count NULL entries; NULL for a count below 1 or when memory runs out. */
IVREL_API StringList *StringListCreate(int32_t count) IVREL_NOEXCEPT;
/* Frees every text, a separate pointer array and the list. */
IVREL_API void StringListDelete(StringList *list) IVREL_NOEXCEPT;
/* The number of entries; 0 for a missing list. */
IVREL_API int32_t StringListGetCount(const void *list) IVREL_NOEXCEPT;
/* A copy of every text (a missing one becomes ""); NULL for a missing or
 * empty list. */
IVREL_API StringList *StringListClone(const StringList *list) IVREL_NOEXCEPT;
/* Replaces *list by a list with one entry more: the text itself (byRef) or a
 * copy.  False for a missing argument or a list of count 0. */
IVREL_API ivbool StringListAppend(StringList **list, char *text, ivbool byRef) IVREL_NOEXCEPT;
/* A new copy of the entry (with unescape set, its escapes decoded); NULL for
 * a missing list, an index outside or an empty entry. */
IVREL_API char *StringListGet(const StringList *list, int32_t index, ivbool unescape) IVREL_NOEXCEPT;
/* A new list of copies of the entries that match the pattern (strmatch with
 * the flags); never NULL: no match gives a list of count 0. */
IVREL_API StringList *StringListMatch(const StringList *list, const char *pattern, int32_t flags) IVREL_NOEXCEPT;
/* Writes the list to the trace. */
IVREL_API void StringListPrint(const StringList *list) IVREL_NOEXCEPT;

/* Packs the list (a missing entry as a lone NUL) into a new buffer whose size
 * goes to *sizeOut. */
IVREL_API char *StringList2StringSequence(const StringList *list, int32_t *sizeOut) IVREL_NOEXCEPT;
/* A new list of the texts that end within the first size bytes. */
IVREL_API StringList *StringSequence2StringList(const char *sequence, int32_t size) IVREL_NOEXCEPT;
/* A new list of the first count texts. */
IVREL_API StringList *StringSequenceCount2StringList(const char *sequence, int32_t count) IVREL_NOEXCEPT;
/* Byte size of the first count texts, NULs included. */
IVREL_API int32_t StringSequenceCountToSize(const char *sequence, int32_t count) IVREL_NOEXCEPT;
/* Number of NULs within the first size bytes. */
IVREL_API int32_t StringSequenceSizeToCount(const char *sequence, int32_t size) IVREL_NOEXCEPT;
/* Pointer into the sequence at the text of that index (not a copy); NULL when
 * no such text starts within size bytes. */
IVREL_API char *StringSequenceGetString(const char *sequence, int32_t index, int32_t size) IVREL_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
