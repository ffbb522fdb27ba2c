/* The context of a session: the variables of its kernel service, read,
 * listed, set and removed; four of them act at once on the trace. */
#ifndef VARNEK_SESSION_CONTEXT_H
#define VARNEK_SESSION_CONTEXT_H

#include "varnek_name_iterator.h"
#include "varnek_name_value.h"
#include "varnek_types.h"

IVREL_EXTERN_C_BEGIN

VARNEK_API NameValueIterator *AoSession_GetContext(AoSession *session, const char *pattern) VARNEK_NOEXCEPT;
VARNEK_API NameIterator *AoSession_ListContext(AoSession *session, const char *pattern) VARNEK_NOEXCEPT;
VARNEK_API NameValue *AoSession_GetContextByName(AoSession *session, const char *name) VARNEK_NOEXCEPT;
VARNEK_API ivbool AoSession_SetContext(AoSession *session, NameValue *nameValue) VARNEK_NOEXCEPT;
VARNEK_API ivbool AoSession_SetContextString(AoSession *session, const char *name, const char *value) VARNEK_NOEXCEPT;
VARNEK_API ivbool AoSession_RemoveContext(AoSession *session, const char *name) VARNEK_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
