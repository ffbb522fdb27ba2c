/* Variables (kernel object type 1021): named holders of one value object (a
 * Generic, a Sequence or a Collection), and the system variables of a root
 * object. */
#ifndef IVREL_VARIABLE_H
#define IVREL_VARIABLE_H

#include "ivrel_asamc.h" /* AsamC */
#include "ivrel_base.h"
#include "ivrel_datatypes.h"
#include "ivrel_string_list.h"

IVREL_EXTERN_C_BEGIN

typedef struct Variable Variable;

/* Flags of a variable: read-only (refuses a new value, a new name and a new
 * data type; its flags and name format may still change), temporary and
 * has-no-value (marks for the variable's users; has-no-value also leaves the
 * value out of VAR_Print and is not copied).
 *
 * Share flag: routines that pass a value object in or out take one; nonzero
 * passes the object itself and the receiver holds a reference of its own, 0
 * passes a copy made by the object's copy operation.
 *
 * Every routine first checks its variable: a missing one is reported as
 * AO_NO_OBJECT ("Variable"), another kind as AO_WRONG_OBJECT ("expected: VAR,
 * input: <type>"; VAR_CompareName "Expected: VAR, ..."), and the routine then
 * returns false, NULL, DT_UNKNOWN or -999.  A variable is used by one thread
 * at a time (the thread that holds the collection it belongs to); only its
 * reference count is changed atomically. */

/* A new variable with one reference (the caller's), a copy of the name (NULL:
 * an unnamed variable), the name format "%s", no value and no flags.  NULL
 * when memory runs out (AO_NO_MEMORY, AO_EVENT). */
IVREL_API Variable *VAR_Create(const char *name) IVREL_NOEXCEPT;
/* The copy operation: a new variable (one reference, the caller's) with a
 * copy of the name, a copy of the value made by its copy operation, the
 * read-only and temporary flags, the name format "%s" and the has-no-value
 * flag clear.  NULL when the variable or the value cannot be copied
 * (AO_EVENT; a value without copy operation: AO_NO_COPY_FUNCTION). */
IVREL_API Variable *VAR_Copy(Variable *variable) IVREL_NOEXCEPT;
/* The delete operation: gives back one reference; the last one frees the
 * name and the name format and gives back the reference on the value (a
 * value whose delete operation fails is reported as AO_EVENT).  True, also
 * for a variable already being destroyed. */
IVREL_API ivbool VAR_Delete(Variable *variable) IVREL_NOEXCEPT;
/* Adds one reference; true. */
IVREL_API ivbool VAR_IncreaseRef(Variable *variable) IVREL_NOEXCEPT;
/* Writes "VAR <name>" (the name through the name format, or through "%s"
 * when the format is not well-formed or holds a conversion other than one
 * text conversion), then, unless the has-no-value flag is set and when there
 * is a value, " = <value>" and a line end, to the trace.  The value is a
 * Generic's or a Sequence's string print, the kind's name for other objects;
 * a variable whose name contains "PASSWORD" (any case) shows "********" in
 * place of its value.  True; false for an unnamed variable ("VAR_Print: No
 * VAR name." traced), a missing or wrong object (also traced), a value whose
 * text cannot be made (AO_EVENT after its report), or when memory runs out
 * (AO_NO_MEMORY); no line is then written. */
IVREL_API ivbool VAR_Print(Variable *variable) IVREL_NOEXCEPT;
/* StringCompare of the name with the key (mode 0 exact, 1 ignoring case, 2
 * wildcard): 0 on a match, else nonzero.  An unnamed variable matches a NULL
 * key or "*" and otherwise gives -999 with AO_NO_NAME ("Variable"); a named
 * one gives -999 without a report for a NULL key.  Serves as the compare of
 * collection searches (the mode passed as their extra argument). */
IVREL_API int32_t VAR_CompareName(Variable *variable, const char *key, int32_t mode) IVREL_NOEXCEPT;
/* share nonzero: the variable's own name (valid until it changes or the
 * variable is destroyed); 0: a new copy the caller frees (NULL with
 * AO_NO_MEMORY when the copy fails).  NULL with AO_NO_NAME ("Variable") for
 * an unnamed variable. */
IVREL_API char *VAR_GetName(Variable *variable, ivbool share) IVREL_NOEXCEPT;
/* Replaces the name by a copy (NULL: unnamed); true.  A read-only variable
 * refuses (AO_IS_READONLY with its name, false); a failed copy gives
 * AO_NO_MEMORY and false, the old name kept. */
IVREL_API ivbool VAR_SetName(Variable *variable, const char *name) IVREL_NOEXCEPT;
/* Replaces the format VAR_Print prints the name with by a copy (NULL: the
 * empty format); true, also on a read-only variable.  A failed copy gives
 * AO_NO_MEMORY and false, the old format kept. */
IVREL_API ivbool VAR_SetNameFormat(Variable *variable, const char *format) IVREL_NOEXCEPT;
/* The value: share nonzero the object itself with one reference added for
 * the caller; 0 a new copy (its copy operation; NULL after
 * AO_NO_COPY_FUNCTION or AO_EVENT) that the caller gives back.  NULL without
 * a report when the variable has no value. */
IVREL_API void *VAR_GetValue(Variable *variable, ivbool share) IVREL_NOEXCEPT;
/* Stores the object (share nonzero: the variable takes a reference of its
 * own) or a copy of it (0), or no value (NULL), and then gives back its
 * reference on the old value; the caller keeps its own reference.  True.  A
 * read-only variable refuses (AO_IS_READONLY with its name, false); a copy
 * that cannot be made (AO_NO_COPY_FUNCTION, AO_EVENT) gives false: in both
 * cases the old value stays. */
IVREL_API ivbool VAR_SetValue(Variable *variable, void *value, ivbool share) IVREL_NOEXCEPT;
/* The data type of a Generic value; DT_UNKNOWN without a report when the
 * value is missing or not a Generic. */
IVREL_API DataType VAR_GetDataType(Variable *variable) IVREL_NOEXCEPT;
/* The name of that data type (a constant text, not to be freed); NULL when
 * the value is missing or not a Generic. */
IVREL_API const char *VAR_GetDataTypeName(Variable *variable) IVREL_NOEXCEPT;
/* Gives the Generic value the data type of the name (GEN_SetDataTypeByName:
 * another type drops the value).  A missing value, or a value that is not a
 * Generic (its reference given back), is first replaced by a new empty
 * Generic (none can be made: AO_NO_VALUE with the name, false).  The result
 * of GEN_SetDataTypeByName (false for a NULL name).  A read-only variable
 * refuses (AO_IS_READONLY, false, nothing changed). */
IVREL_API ivbool VAR_SetDataTypeByName(Variable *variable, const char *typeName) IVREL_NOEXCEPT;
/* The read-only flag. */
IVREL_API ivbool VAR_IsReadOnly(Variable *variable) IVREL_NOEXCEPT;
/* Set the read-only, temporary or has-no-value flag to the lowest bit of the
 * flag argument; true. */
IVREL_API ivbool VAR_SetReadOnly(Variable *variable, ivbool flag) IVREL_NOEXCEPT;
IVREL_API ivbool VAR_SetTemporary(Variable *variable, ivbool flag) IVREL_NOEXCEPT;
IVREL_API ivbool VAR_SetHasNoValue(Variable *variable, ivbool flag) IVREL_NOEXCEPT;

/* ---- system variables of a root object ----
 *
 * The variables of the root's collection "Ivrel System Variables", found by
 * exact (case-sensitive) name.  Each routine checks the root first (missing:
 * AO_NO_OBJECT "ASAM C"; another kind: AO_WRONG_OBJECT "expected: AC, input:
 * <type>") and holds the collection (attached to the calling thread) while
 * it reads or changes it, giving it up afterwards unless the caller held it
 * before.  A variable whose name contains "PASSWORD" (any case), and every
 * value such a variable takes part in through $(NAME), is never written to
 * the trace or a report. */

/* The variable's value as a new text that the caller frees: a text Generic's
 * text, another Generic's string print, a Sequence's first element.
 * Every $(NAME) in it is replaced by the value of the system variable NAME,
 * itself expanded; a NAME found nowhere, or without a text, stays as the
 * plain name (AO_NOT_FOUND or AO_NO_VALUE reported for it); "$()" and a "$("
 * without ")" stay as they are.  A name that is not a system variable is
 * looked up in the environment (SysGetEnv): when found there it becomes a
 * new system variable holding that text, and its text is answered without
 * expansion (as the value of a $(NAME) it is expanded like any other).  An expansion that does not end (a variable that
 * refers to itself, directly or through others: AO_WRONG_CONFIG), nests deeper than 32 references or grows beyond 1 MiB
 * (AO_OUT_OF_RANGE) is stopped: the variable's own text is answered unexpanded, after AO_EVENT.  NULL when the name is
 * found nowhere (AO_NOT_FOUND, AO_EVENT), when the variable has no text (AO_NO_VALUE, AO_EVENT; a value of another kind
 * also AO_WRONG_OBJECT), for a NULL name (AO_WRONG_ARGUMENTS) and when memory runs out (AO_NO_MEMORY).  At trace level
 * 14 and above every value found is traced, except a secret one. */
IVREL_API char *AC_GetSysVarValue(AsamC *root, const char *name) IVREL_NOEXCEPT;
/* The variable's value as a new string list that the caller frees
 * (StringListDelete): the elements of a Sequence in order (texts as they are,
 * other types printed), a list of count 0 for a Sequence without values or
 * an empty Collection (an empty list of the catalog), one entry with a
 * Generic's string print.  No $(NAME) expansion, no environment lookup.  NULL
 * for an unknown name (traced at level 4 and above, no report), a variable
 * without value (AO_NO_VALUE), another kind of value (AO_WRONG_OBJECT), a
 * NULL name (AO_WRONG_ARGUMENTS) and when memory runs out (AO_NO_MEMORY,
 * AO_EVENT). */
IVREL_API StringList *AC_GetSysVarValueList(AsamC *root, const char *name) IVREL_NOEXCEPT;
/* Stores a string Generic of the value in the variable (created and appended
 * when absent) and then applies the immediate effect of four names, the
 * number being the value's leading decimal integer (0 when it has none):
 * ERR_MAX_LINES sets the error log's line limit; MAX_LC_MEMORY the root's
 * local-column memory budget to that many MiB (a negative number counts as
 * 0, which switches the accounting off); DEBUGLEVEL the trace level;
 * MULTITHREADABLE sets the multi-threaded flag when the value is "yes" (any
 * case) and clears it otherwise, except that a kernel running multi-threaded
 * stays so (warning AO_IS_READONLY).  True when stored.  False after
 * AO_EVENT when the store fails: a read-only variable (AO_IS_READONLY), a
 * root without system variables (AO_NO_COLLECTION), memory that runs out
 * (a variable the call created is then taken out again); the effect is then
 * not applied.  A NULL name or value: AO_WRONG_ARGUMENTS,
 * false. */
IVREL_API ivbool AC_SetSysVarValue(AsamC *root, const char *name, const char *value) IVREL_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
