/* The context of a session: the variables of its kernel service, read,
 * listed, set and removed; four of them act at once on the trace. */
#ifndef VARNEK_SESSION_CONTEXT_H
#define VARNEK_SESSION_CONTEXT_H

#include "varnek_name_iterator.h"
#include "varnek_name_value.h"
#include "varnek_types.h"

IVREL_EXTERN_C_BEGIN

/* The context is the set of variables of the session's kernel service.  A
 * variable is shown only when SRV_FilterInfo allows it: never one whose name
 * holds "PASSWORD", nor one that FILTER_VARIABLES lists.  The keys
 * IGNORE_SECURITY, FILTER_VARIABLES, IGNORE_AUTH, REOPEN_VARIABLE, DRIVER,
 * DIRECTORY, DATABASE and OPENMODE may be read but neither set nor removed
 * here (AO_ACCESS_DENIED naming the key).  Four variables act when set:
 * DEBUGLEVEL (the trace level, then the trace is flushed), LOG_EVENTS (the
 * events echoed to the trace), LOG_MAX_LINES (the trace file's line limit),
 * each with the number at the front of the text (blanks skipped, an
 * optional sign, 0 without digits); ODS_LOGFILE (the trace moves to that
 * file), accepted only for a file of the folder of the service's trace file
 * (ODS_LOGFILE as stored), else of the catalog, named without "..", not a
 * link, not the catalog, the store (DATABASE, with SQLite's files beside it)
 * or the base model, made for the owner only when new; otherwise
 * AO_ACCESS_DENIED ("ODS_LOGFILE: not a file of the trace's folder"),
 * nothing set.  No trace line carries a value: names only.
 *
 * Every routine first checks its session (AO_NO_OBJECT "AoSession",
 * AO_WRONG_OBJECT "expected: AoSession, input: %d"); a missing text argument
 * reports AO_BAD_PARAMETER "No <argument> defined at <operation>".  Each
 * writes "<operation>()" at trace level 3 and its result line at 4. */

/* A new iterator (the caller's) of every shown variable with a value whose
 * name matches the pattern ("*" wildcards), in the service's order: each a
 * NameValue with a copy of the name and a TS_Value of its own (flag 15).  A
 * pattern that matches nothing gives an empty iterator.  NULL with
 * AO_NOT_FOUND "List of contrext variable" when the service has no
 * variables, with AO_NO_MEMORY or AO_EVENT when anything cannot be made. */
VARNEK_API NameValueIterator *AoSession_GetContext(AoSession *session, const char *pattern) VARNEK_NOEXCEPT;
/* As AoSession_GetContext, the names only (of any value) in a new
 * NameIterator; no variables: AO_NOT_FOUND and AO_EVENT, NULL. */
VARNEK_API NameIterator *AoSession_ListContext(AoSession *session, const char *pattern) VARNEK_NOEXCEPT;
/* A new NameValue (the caller's) of the variable, looked up ignoring case:
 * the name as given and a TS_Value of its own (flag 15).  A missing or
 * hidden variable: AO_NOT_FOUND with the name, NULL; AO_EVENT when the
 * record cannot be made. */
VARNEK_API NameValue *AoSession_GetContextByName(AoSession *session, const char *name) VARNEK_NOEXCEPT;
/* Sets the variable of the record's name to a copy of its value (the record
 * stays the caller's); an immediate variable then acts with the value the
 * service holds (its old one when it could not be set).  True; false with
 * AO_BAD_PARAMETER "No nameValue defined at AoSession_SetContext" without a
 * record, a name or a value, AO_ACCESS_DENIED for a protected key or a
 * trace file outside its folder (also for a trace file of another type than
 * DT_STRING), or after the service's report (a read-only variable:
 * AO_IS_READONLY) and AO_EVENT. */
VARNEK_API ivbool AoSession_SetContext(AoSession *session, NameValue *nameValue) VARNEK_NOEXCEPT;
/* Sets the variable to a copy of the text; an immediate variable acts with
 * the given text, also when it could not be stored.  True; false as
 * AoSession_SetContext (a missing name or value: AO_BAD_PARAMETER). */
VARNEK_API ivbool AoSession_SetContextString(AoSession *session, const char *name, const char *value) VARNEK_NOEXCEPT;
/* Removes the first variable of exactly this name (case counts), hidden or
 * not.  True; false with AO_ACCESS_DENIED for a protected key or a read-only
 * variable ("Remove of read only context variable <name>"), AO_NOT_FOUND
 * with the name when there is none, AO_NOT_FOUND "List of contrext
 * variable" when the service has no variables. */
VARNEK_API ivbool AoSession_RemoveContext(AoSession *session, const char *name) VARNEK_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
