/* Environment variables and the names of the user and the computer.
 *
 * Every configuration value the kernel takes from the environment passes
 * through SysGetEnv, which looks in four places in turn: the kernel's own
 * override table (filled by SysSetEnv), the process environment, the user's
 * registry environment and the machine's registry environment.  A value found
 * outside the table is recorded in the table and in the process environment
 * (unless it equals the default), so later changes elsewhere are not seen. */
#ifndef IVREL_ENVIRONMENT_H
#define IVREL_ENVIRONMENT_H

#include "ivrel_base.h"

IVREL_EXTERN_C_BEGIN

/* The variable's value as a new text (caller frees), a new copy of
 * defaultValue when the variable is set nowhere, or NULL when it is set
 * nowhere and defaultValue is NULL.  NULL also for a missing name
 * (AO_WRONG_ARGUMENTS) and when memory runs out (AO_NO_MEMORY). */
IVREL_API char *SysGetEnv(const char *name, const char *defaultValue) IVREL_NOEXCEPT;

/* The same lookup without the override table, and without recording. */
IVREL_API char *SysGetEnvInt(const char *name, const char *defaultValue) IVREL_NOEXCEPT;

/* Records name=value (a missing value as "") in the override table and the
 * process environment.  A missing name: AO_WRONG_ARGUMENTS, nothing
 * recorded. */
IVREL_API void SysSetEnv(const char *name, const char *value) IVREL_NOEXCEPT;

/* Records name=value (a missing value as "") in the override table only:
 * SysGetEnv, and so the kernel and the drivers, see it; the process
 * environment (getenv, programs the process starts, the dynamic loader) is
 * left alone.  Meant for values a client hands in.  True when recorded.
 * False, nothing recorded: a missing name (AO_WRONG_ARGUMENTS); an empty name,
 * or one holding "=" or a control character (below 0x20, or 0x7f), with the
 * warning AO_UNKNOWN_KEYWORD_VALUE "Variable name "<name>" refused: <why>"
 * (control characters and backslashes of the name shown as \xNN, the name
 * cut after 64 characters; the value is never reported); memory running out
 * (AO_NO_MEMORY). */
IVREL_API ivbool SysSetEnvOverride(const char *name, const char *value) IVREL_NOEXCEPT;

/* Frees the override table; the process environment keeps its variables. */
IVREL_API void SysDestroyEnv(void) IVREL_NOEXCEPT;

/* The logon name of the process's user ("nobody" when it has none; a name of
 * 32 characters or more is not taken).  A process-wide buffer: the caller
 * neither frees nor keeps it.  Never NULL, nothing reported. */
IVREL_API const char *SysGetUserName(void) IVREL_NOEXCEPT;

/* The computer's name ("nohost" when it has none).  A process-wide buffer:
 * the caller neither frees nor keeps it.  Never NULL, nothing reported. */
IVREL_API const char *SysGetHostName(void) IVREL_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
