// Reading system variables with their $(NAME) references expanded: shared by
// the system-variable routines and the service keys.
#pragma once

#include "ivrel_asamc.h"

namespace ivrel {

// What a $(NAME) whose name is found nowhere becomes: the name itself
// (system variables) or nothing (service keys).
enum class UnknownReference { KeepName, Empty };

// A new text (malloc'ed) with every $(NAME) of `text` replaced by the value
// of the root's system variable NAME (itself expanded, and taken from the
// process environment when the root has no such variable).  `secret` is set
// when a variable whose name contains "PASSWORD" (any case) took part, at
// any depth, so that the caller never traces the result.  `forSecret` tells
// that the text is that of a secret key (a name holding "PASSWORD"): every
// value expanded on the way is then part of the secret, and the trace shows
// the names of the variables, never their values.  nullptr after a report
// when memory runs out or the expansion does not end (a reference cycle, or
// a result past the length or depth limits).
char *expand_references(AsamC *root, const char *text, UnknownReference unknown, bool *secret,
                        bool forSecret = false) noexcept;

// The expanded text value of the system variable `name`, as AC_GetSysVarValue
// answers it, and whether a secret took part (see above).
char *system_variable_value(AsamC *root, const char *name, bool *secret) noexcept;

// The number of variable texts expanded so far in the process (each
// variable reached in one expansion counts once, however many references
// lead to it).
uint64_t system_variable_expansions() noexcept;

// True when `name` contains "PASSWORD", ignoring case: such a variable's
// value is never printed, traced or logged.
bool names_a_secret(const char *name) noexcept;

}  // namespace ivrel
