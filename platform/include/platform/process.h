// Starting programs.  A program is started from its path and an argument
// vector, never through a command line that a shell would split: no text of
// an argument can change what runs.
#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

namespace plat {

// The command processor, which gets its script and the script's arguments as
// arguments of their own.
inline constexpr const char *kCommandProcessor = "/bin/sh";

// Starts the program at path (not searched along PATH) with the arguments
// (argument 0 included: the caller gives it, commonly the path), the
// process's environment and current directory.  The new process inherits
// only descriptors 0 to 2 and an empty signal mask.  0 with *pid set (when
// given) on success, otherwise the error number (ENOENT for a missing
// program, EACCES for one that cannot be run, ...).  The caller reaps the
// process or leaves it.
int process_start(const std::string &path, const std::vector<std::string> &arguments, pid_t *pid = nullptr) noexcept;

// Waits for a started process; its exit status (0 to 255), 128 plus the
// signal that ended it, or -1 with errno set when it cannot be waited for.
int process_wait(pid_t pid) noexcept;

// The path of the running program (/proc/self/exe); empty when it cannot be
// told.
std::string program_path();

}  // namespace plat
