// What every thread of the process writes to one of its standard streams
// while a capture lives: the allocation walks check that a failure is
// reported, never printed.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace ivtest {

// What is written to one standard stream (a descriptor) while the capture
// lives, kept in a file of its own; a capture made inside (stderr_of) takes
// its part and gives the stream back to this one.
class StreamCapture {
public:
    explicit StreamCapture(int fd) : fd_(fd)
    {
        std::fflush(nullptr);
        file_ = std::tmpfile();
        saved_ = file_ ? ::dup(fd) : -1;
        if (saved_ >= 0)
            ::dup2(::fileno(file_), fd);
    }
    ~StreamCapture() { finish(); }
    StreamCapture(const StreamCapture &) = delete;
    StreamCapture &operator=(const StreamCapture &) = delete;

    // The stream given back, and what was written to it.
    std::string finish()
    {
        std::string text;
        std::fflush(nullptr);
        if (saved_ >= 0) {
            ::dup2(saved_, fd_);
            ::close(saved_);
            saved_ = -1;
        }
        if (file_) {
            std::rewind(file_);
            char buffer[4096];
            size_t n;
            while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0)
                text.append(buffer, n);
            std::fclose(file_);
            file_ = nullptr;
        }
        return text;
    }

private:
    int fd_;
    FILE *file_ = nullptr;
    int saved_ = -1;
};

// Runs body with both standard streams captured and checks that nothing was
// written to them: a failure is reported, never printed.  The text of a
// check that failed meanwhile (GoogleTest prints it on standard output) is
// given back.
template <typename Body>
void expect_quiet(Body &&body)
{
    std::string written, printed;
    {
        StreamCapture out(STDOUT_FILENO), err(STDERR_FILENO);
        body();
        written = err.finish();
        printed = out.finish();
    }
    EXPECT_EQ(written, "") << "written on standard error";
    if (!printed.empty() && !testing::Test::HasFailure())
        ADD_FAILURE() << "written on standard output: " << printed;
    else
        std::fputs(printed.c_str(), stdout);
}

}  // namespace ivtest
