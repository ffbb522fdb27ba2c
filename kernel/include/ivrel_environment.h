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
