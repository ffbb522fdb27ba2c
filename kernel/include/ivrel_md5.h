/* MD5 digests of passwords. */
#ifndef IVREL_MD5_H
#define IVREL_MD5_H

#include "ivrel_base.h"

IVREL_EXTERN_C_BEGIN

/* The MD5 digest of the text's bytes as 32 lower-case hexadecimal characters
 * in a new text (caller frees); NULL with AO_WRONG_ARGUMENTS for a missing
 * text, with AO_NO_MEMORY when memory runs out. */
IVREL_API char *MD5_Password(const char *text) IVREL_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
