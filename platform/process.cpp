/*
 * Starts a program with posix_spawn, waits for it to end, and finds the path of the running
 * executable. A successful process_start hands out a pid that the caller passes to process_wait,
 * which reaps the child and turns its status into one number. Start errors come back as error
 * numbers rather than through errno.
 */
#include "platform/process.h"
#include "platform/env.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <new>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace plat {

// The arguments become the whole argv, so their first entry is what the program sees as its own
// name.
int process_start(const std::string &path, const std::vector<std::string> &arguments, pid_t *pid) noexcept
{
    if (path.empty() || path.find('\0') != std::string::npos)
        return EINVAL;
    // argv and envp only point into arguments and environment, so both must stay alive and
    // unchanged until posix_spawn returns.
    std::vector<char *> argv;
    std::vector<std::string> environment;
    std::vector<char *> envp;
    try {
        argv.reserve(arguments.size() + 1);
        for (const std::string &argument : arguments)
            argv.push_back(const_cast<char *>(argument.c_str()));
        argv.push_back(nullptr);
        // The environment as the layer's lock lets it be read.
        environment = env_snapshot();
        envp.reserve(environment.size() + 1);
        for (std::string &entry : environment)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
    } catch (const std::bad_alloc &) {
        return ENOMEM;
    }

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    int error = posix_spawn_file_actions_init(&actions);
    if (error != 0)
        return error;
    error = posix_spawnattr_init(&attributes);
    if (error != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return error;
    }
    // Only standard input, output and error reach the new program: every
    // other descriptor is closed in the child before it runs.
    sigset_t empty;
    sigemptyset(&empty);
    error = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (error == 0)
        error = posix_spawnattr_setsigmask(&attributes, &empty);
    // The mask takes effect only with this flag; without it the child would inherit the signals
    // blocked in the calling thread.
    if (error == 0)
        error = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    pid_t child = 0;
    if (error == 0)
        error = posix_spawn(&child, path.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (error == 0 && pid)
        *pid = child;
    return error;
}

int process_wait(pid_t pid) noexcept
{
    int status = 0;
    for (;;) {
        if (waitpid(pid, &status, 0) >= 0)
            break;
        if (errno != EINTR)
            return -1;
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    // A death by signal 9 gives 128 + 9 = 137.
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

std::string program_path()
{
    std::string path(PATH_MAX, '\0');
    for (;;) {
        ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
        if (n < 0)
            return std::string();
        // readlink cuts a long path short without an error, so a completely filled buffer may be
        // truncated and is doubled for another try.
        if (static_cast<size_t>(n) < path.size()) {
            path.resize(static_cast<size_t>(n));
            return path;
        }
        path.resize(path.size() * 2);
    }
}

}  // namespace plat
