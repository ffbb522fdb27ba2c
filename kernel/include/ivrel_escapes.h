/* Two reversible encodings of Latin-1 texts in printable ASCII: backslash
 * escapes and HTML entities, and a test for the German special letters. */
#ifndef IVREL_ESCAPES_H
#define IVREL_ESCAPES_H

#include "ivrel_base.h"

IVREL_EXTERN_C_BEGIN

/* A new escaped text (caller frees).  Mode 0 escapes in the manner of string
 * literals; mode 1 (and any other value) leaves only letters, digits, '_' and
 * escapes.  With noneWhenUnchanged set, a text that needs no escape gives
 * NULL.  NULL for a missing text, and with AO_NO_MEMORY when memory runs
 * out. */
IVREL_API char *CvtCharToEsc(const char *text, int32_t mode, ivbool noneWhenUnchanged) IVREL_NOEXCEPT;
/* A new decoded text (caller frees; it may hold NUL bytes) of the first length
 * bytes (0: the whole text); *decodedLength, when given, receives the number
 * of decoded bytes (0 when nothing is decoded).  NULL for a missing or empty
 * text or a negative length, and with AO_NO_MEMORY when memory runs out. */
IVREL_API char *CvtEscToChar(const char *text, int32_t length, int32_t *decodedLength) IVREL_NOEXCEPT;

/* A new text (caller frees) with '"', '&', '<', '>' and every byte from 0x80
 * on written as entities (a byte without a named entity as the decimal
 * reference "&#n;"); a missing text counts as empty.  *resultLength, when
 * given, receives the result's length.  NULL with AO_NO_MEMORY when memory
 * runs out.  The second argument is not used. */
IVREL_API char *CvtCharToHTML(const char *text, int32_t reserved, int32_t *resultLength) IVREL_NOEXCEPT;
/* Decodes the named entities and the decimal references of bytes; with
 * inPlace equal to 1 the text itself is changed and returned, otherwise a new
 * copy (caller frees).  *resultLength, when given, receives the result's
 * length.  NULL for a missing text, and with AO_NO_MEMORY when memory runs
 * out for the copy.  The second argument is not used. */
IVREL_API char *CvtHTMLToChar(char *text, int32_t reserved, int32_t *resultLength, int32_t inPlace) IVREL_NOEXCEPT;

/* 1 when the low byte is one of the Latin-1 letters Ae, Oe, Ue, sz, ae, oe,
 * ue; else 0. */
IVREL_API int32_t IsUmlaut(uint16_t character) IVREL_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
