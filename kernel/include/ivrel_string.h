/* Text utilities and name patterns.
 *
 * Texts are NUL-terminated byte strings (Latin-1 beyond ASCII) on the C heap
 * that every library of the system shares.  A routine that returns a text
 * returns new malloc'ed memory that the caller frees with free(), unless it is
 * said to work in place.  An absent (NULL) input text counts as an empty text
 * unless a routine says otherwise.  When memory runs out a routine reports
 * AO_NO_MEMORY and returns NULL.
 *
 * Name patterns: '?' stands for one character, '*' for any run of characters
 * and '\' takes the next character literally. */
#ifndef IVREL_STRING_H
#define IVREL_STRING_H

#include "ivrel_base.h"

IVREL_EXTERN_C_BEGIN

/* Counted text made by StrSave: the length of the text bytes (quotes
 * included when quoted, the NUL not), the bytes, then a NUL.  The record is
 * allocated with exactly the room its text needs. */
typedef struct CountedText {
    int32_t length;
    char text[1];
} CountedText;

/* Flags of strcut. */
#define STRCUT_SKIP_LEADING 1  /* skip white space at the beginning of the cut */
#define STRCUT_DROP_TRAILING 2 /* drop white space at the end of the cut */

/* Flags of StrSave. */
#define STRSAVE_SKIP_LEADING 1  /* skip leading white space */
#define STRSAVE_DROP_TRAILING 2 /* drop trailing white space */
#define STRSAVE_EXPAND_TABS 4   /* TABs become spaces up to the next tab stop (every 8 columns) */
#define STRSAVE_QUOTE 8         /* enclose the text in double quotes */

/* Flags of strmatch (the kernel itself passes 0). */
#define STRMATCH_PATHNAME 1    /* '?' does not match '/' */
#define STRMATCH_NOESCAPE 2    /* '\' is an ordinary character */
#define STRMATCH_PERIOD 4      /* a leading '.' must be matched literally */
#define STRMATCH_LEADING_DIR 8 /* a rest of the text that begins with '/' matches */
#define STRMATCH_CASEFOLD 16   /* compare ignoring ASCII case */

/* Compare modes of StringCompare. */
#define STRCMP_EXACT 0
#define STRCMP_IGNORE_CASE 1
#define STRCMP_PATTERN 2

/* Value StringCompare returns when no comparison is possible. */
#define STRCMP_NO_COMPARISON (-999)

/* New copy of text; NULL gives a new empty text. */
IVREL_API char *strclone(const char *text) IVREL_NOEXCEPT;

/* Appends add to text (heap, may be NULL) and returns the text, possibly
 * moved (the old block is then freed).  *capacity is the caller's count of
 * bytes allocated for text: start it at 0 and pass it back on every call.
 * On failure the old text is freed and NULL returned.  A missing capacity is
 * refused with AO_WRONG_ARGUMENTS (the text comes back unchanged). */
IVREL_API char *strappend(char *text, const char *add, int32_t *capacity) IVREL_NOEXCEPT;

/* New text: first followed by second (a missing one counts as empty). */
IVREL_API char *strconcat(const char *first, const char *second) IVREL_NOEXCEPT;

/* New text: the three joined. */
IVREL_API char *strconcat3(const char *first, const char *second, const char *third) IVREL_NOEXCEPT;

/* New text between the first start marker and the following end marker
 * (NULL or "" for none: from the start / to the end), STRCUT_* flags; NULL
 * without a report when a marker is not found or the cut is empty.  A missing
 * text: AO_WRONG_ARGUMENTS, NULL. */
IVREL_API char *strcut(const char *text, const char *start, const char *end, int32_t flags) IVREL_NOEXCEPT;

/* In place: removes trailing spaces, TABs and line feeds (a missing text is
 * ignored). */
IVREL_API void strtail(char *text) IVREL_NOEXCEPT;

/* New lower-case copy. */
IVREL_API char *strlowercase(const char *text) IVREL_NOEXCEPT;

/* New upper-case copy. */
IVREL_API char *strupcase(const char *text) IVREL_NOEXCEPT;

/* New text with every occurrence of search replaced (a missing replacement
 * counts as empty); NULL without a report when the text or search text is
 * NULL or empty, or search does not occur. */
IVREL_API char *strsubstitute(const char *text, const char *search, const char *replacement) IVREL_NOEXCEPT;

/* In place: every byte from becomes to (nothing for from NUL).  Returns text,
 * NULL for a missing one. */
IVREL_API char *strcharsubstitute(char *text, char from, char to) IVREL_NOEXCEPT;

/* Case-blind comparison ('A'-'Z' and 0xC1-0xDA fold to 0x20 higher):
 * negative, 0 or positive.  NULL sorts before any text. */
IVREL_API int32_t strcasecompare(const char *first, const char *second) IVREL_NOEXCEPT;

/* Byte-wise comparison of the text parts of two counted texts (the lengths
 * are not read; NULL counts as an empty text): -1, 0 or 1. */
IVREL_API int32_t StrCompare(const CountedText *first, const CountedText *second) IVREL_NOEXCEPT;

/* New counted text of text (caller frees): length >= 1 takes at most that
 * many bytes, else the whole text; STRSAVE_* flags. */
IVREL_API CountedText *StrSave(const char *text, int32_t length, int32_t flags) IVREL_NOEXCEPT;

/* Value of a hexadecimal text (no prefix; other characters count as 0; only
 * the last eight digits count). */
IVREL_API uint32_t htoi(const char *text) IVREL_NOEXCEPT;
IVREL_API uint32_t htol(const char *text) IVREL_NOEXCEPT;

/* 0 when text matches pattern, 1 when not; STRMATCH_* flags.  There are no
 * bracket expressions and '*' crosses '/' whatever the flags; with
 * STRMATCH_PATHNAME a '?' or '*' right behind a star never stands on a '/'.
 * A missing text or pattern: AO_WRONG_ARGUMENTS, 1. */
IVREL_API int32_t strmatch(const char *text, const char *pattern, int32_t flags) IVREL_NOEXCEPT;

/* Compares a text with a second text or pattern by mode (STRCMP_*): 0 equal
 * or matching, otherwise nonzero (-1 or 1 exactly; the case-blind
 * difference; strmatch's 1 for a pattern); STRCMP_NO_COMPARISON when no
 * comparison is possible: a NULL second argument, or a NULL text, which
 * matches only a NULL second argument or "*" and is otherwise reported as
 * AO_NO_VALUE. */
IVREL_API int32_t StringCompare(const char *text, const char *pattern, int32_t mode) IVREL_NOEXCEPT;

/* New pattern that matches exactly text ('?', '*' and '\' escaped).  A
 * missing text: AO_WRONG_ARGUMENTS, NULL. */
IVREL_API char *strmkwildcard(const char *text) IVREL_NOEXCEPT;

/* True when text holds '?', '*', '\' or an apostrophe.  A missing text:
 * AO_WRONG_ARGUMENTS, false. */
IVREL_API ivbool strchkwildcard(const char *text) IVREL_NOEXCEPT;

/* Translates a pattern between the kernel's syntax and another one given by
 * its single wildcard, run wildcard and escape character; every quote
 * character is doubled.  direction nonzero: from the other syntax into the
 * kernel's; 0: from the kernel's into the other.  A missing text:
 * AO_WRONG_ARGUMENTS, NULL. */
IVREL_API char *strsubwildcard(const char *text, char single, char run, char escape, char quote,
                               int32_t direction) IVREL_NOEXCEPT;

/* 0 when text has the shape, 1 when not.  Shape directives: '%', an optional
 * count (none: one character NOT of the class; n: exactly n; '+': one or
 * more; '*': zero or more) and a class letter: a printable, d digit,
 * h hexadecimal digit, l letter, n punctuation, x not printable.  A missing
 * text or shape: AO_WRONG_ARGUMENTS, 1. */
IVREL_API int32_t strparsecmp(const char *text, const char *shape) IVREL_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
