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

/* count NULL entries, the list the caller's (freed with StringListDelete);
 * NULL for a count below 1, or after AO_NO_MEMORY ("StringListCreate") when
 * memory runs out. */
IVREL_API StringList *StringListCreate(int32_t count) IVREL_NOEXCEPT;
/* Frees every text, a separate pointer array and the list; a missing list is
 * ignored. */
IVREL_API void StringListDelete(StringList *list) IVREL_NOEXCEPT;
/* The number of entries; 0 for a missing list. */
IVREL_API int32_t StringListGetCount(const void *list) IVREL_NOEXCEPT;
/* A new list with a copy of every text (a missing one becomes ""); NULL for
 * a missing or empty list, with AO_EVENT when memory runs out. */
IVREL_API StringList *StringListClone(const StringList *list) IVREL_NOEXCEPT;
/* Gives *list one entry more at its end: the text itself (byRef: the list
 * takes it over) or a copy.  The list keeps its record (*list stays as it
 * is); its pointer array moves to a separate, malloc'ed array with room to
 * spare, so that appending costs the same at any count.  True; false, the
 * list unchanged, for a missing argument, a list of count 0, or when memory
 * runs out. */
IVREL_API ivbool StringListAppend(StringList **list, char *text, ivbool byRef) IVREL_NOEXCEPT;
/* A new copy of the entry (caller frees; with unescape set, its escapes
 * decoded); NULL without a report for a missing list, an index outside or an
 * empty entry, with AO_NO_MEMORY when the copy fails. */
IVREL_API char *StringListGet(const StringList *list, int32_t index, ivbool unescape) IVREL_NOEXCEPT;
/* A new list of copies of the entries that match the pattern (strmatch with
 * the flags); no match gives a list of count 0, as does a copy that fails
 * (AO_NO_MEMORY).  NULL only when not even that list can be had. */
IVREL_API StringList *StringListMatch(const StringList *list, const char *pattern, int32_t flags) IVREL_NOEXCEPT;
/* Writes the count and every entry, its escapes decoded, to the trace (a
 * line for a missing list or entry). */
IVREL_API void StringListPrint(const StringList *list) IVREL_NOEXCEPT;

/* Packs the list (a missing entry as a lone NUL) into a new buffer (caller
 * frees) whose size goes to *sizeOut.  NULL without a report for a missing
 * list or sizeOut or an empty list; NULL with AO_OUT_OF_RANGE for a size above
 * INT32_MAX, with AO_NO_MEMORY. */
IVREL_API char *StringList2StringSequence(const StringList *list, int32_t *sizeOut) IVREL_NOEXCEPT;
/* A new list of copies of the texts that end within the first size bytes;
 * NULL for a missing sequence, a size below 1 or no text ending within it.
 * Memory that runs out is reported (AO_NO_MEMORY): NULL for the list, an
 * empty entry for a text. */
IVREL_API StringList *StringSequence2StringList(const char *sequence, int32_t size) IVREL_NOEXCEPT;
/* A new list of copies of the first count texts (the sequence must hold
 * them), as StringSequence2StringList otherwise; NULL for a count below 1. */
IVREL_API StringList *StringSequenceCount2StringList(const char *sequence, int32_t count) IVREL_NOEXCEPT;
/* Byte size of the first count texts, NULs included (the sequence must hold
 * them); 0 for a missing sequence or a count below 1. */
IVREL_API int32_t StringSequenceCountToSize(const char *sequence, int32_t count) IVREL_NOEXCEPT;
/* Number of NULs within the first size bytes; 0 for a missing sequence or a
 * size below 1. */
IVREL_API int32_t StringSequenceSizeToCount(const char *sequence, int32_t size) IVREL_NOEXCEPT;
/* Pointer into the sequence at the text of that index (not a copy; index 0
 * is the sequence itself); NULL for a missing sequence, a negative index, or
 * when no such text starts within size bytes, and with AO_WRONG_ARGUMENTS
 * when the text found does not end within them. */
IVREL_API char *StringSequenceGetString(const char *sequence, int32_t index, int32_t size) IVREL_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
