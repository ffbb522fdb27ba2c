// Files that are not regular files, made in a test's temporary folder, for
// the tests of the trace and the error log: a FIFO the test holds open, and
// what lies in a folder.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ivtest {

// A FIFO that the test holds open for reading and writing while it lives, so
// that a writer's open never waits for a reader and its lines can be read back.
class HeldFifo {
public:
    explicit HeldFifo(std::filesystem::path path) : path_(std::move(path))
    {
        if (mkfifo(path_.c_str(), 0600) != 0) {
            ADD_FAILURE() << "no FIFO " << path_ << ": " << std::strerror(errno);
            return;
        }
        fd_ = open(path_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0)
            ADD_FAILURE() << "cannot open the FIFO " << path_ << ": " << std::strerror(errno);
    }
    ~HeldFifo()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    HeldFifo(const HeldFifo &) = delete;
    HeldFifo &operator=(const HeldFifo &) = delete;

    const std::filesystem::path &path() const { return path_; }

    // Everything written to the FIFO since the last call.
    std::string drain()
    {
        std::string text;
        char block[4096];
        for (;;) {
            const ssize_t got = read(fd_, block, sizeof block);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return text;
            text.append(block, static_cast<size_t>(got));
        }
    }

private:
    std::filesystem::path path_;
    int fd_ = -1;
};

// The names in a folder.
inline std::set<std::string> names_in(const std::filesystem::path &folder)
{
    std::set<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

}  // namespace ivtest
