// Shared by the fuzz targets: reading one input as texts and options, the
// check that stops a run with a finding, and a quiet process for the kernel.
//
// An input is read from both ends: options (flags, types, counts) are bytes
// taken from its end, the texts are the parts of the rest separated by NUL
// bytes.  A seed "abc\0a*\0\x05" thus gives the texts "abc" and "a*" and the
// option byte 5.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "ivrel_trace.h"

namespace fuzz {

class Input {
public:
    Input(const uint8_t *data, size_t size) : data_(data), size_(size) {}

    // One option byte from the end; 0 when the input is used up.
    uint8_t option() { return size_ ? data_[--size_] : 0; }

    // A 32-bit option, little-endian, from the end.
    uint32_t option32()
    {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value |= static_cast<uint32_t>(option()) << (8 * i);
        return value;
    }

    // The next text: the bytes up to the next NUL (the rest when there is
    // none); an empty text once the input is used up.
    std::string text()
    {
        const void *nul = std::memchr(data_ + at_, '\0', size_ - at_);
        const size_t end = nul ? static_cast<size_t>(static_cast<const uint8_t *>(nul) - data_) : size_;
        std::string part(reinterpret_cast<const char *>(data_ + at_), end - at_);
        at_ = nul ? end + 1 : end;
        return part;
    }

    // Every byte not yet read, NULs included.
    std::string rest()
    {
        std::string part(reinterpret_cast<const char *>(data_ + at_), size_ - at_);
        at_ = size_;
        return part;
    }

    bool empty() const { return at_ >= size_; }

private:
    const uint8_t *data_;
    size_t size_;
    size_t at_ = 0;
};

// A property that does not hold: printed, then the run stops as a crash.
[[noreturn]] inline void fail(const char *file, int line, const char *condition, const std::string &detail)
{
    std::fprintf(stderr, "%s:%d: property failed: %s\n", file, line, condition);
    if (!detail.empty())
        std::fprintf(stderr, "  %s\n", detail.c_str());
    std::fflush(stderr);
    std::abort();
}

// A text with its bytes shown (non-printable ones as \xNN), for messages.
inline std::string show(const std::string &text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", c);
            out += escape;
        }
    }
    return out + "\"";
}

inline std::string show(const char *text) { return text ? show(std::string(text)) : std::string("NULL"); }

// Takes a malloc'ed text of the kernel: its contents, the text freed.
inline std::string take(char *text)
{
    std::string s = text ? text : "";
    std::free(text);
    return s;
}

// The line limit of the trace during a run (a catalog may change it; the
// target then sets it back).
constexpr int32_t kTraceLines = 10000;

// The target's own temporary folder (below TMPDIR, else /tmp), made on first
// use and removed with what it holds when the process ends normally.  Its
// name is plain data, so that it is still there when the exit handler runs.
inline const char *temporary_folder()
{
    static char folder[4096];
    static const bool made = [] {
        const char *tmp = std::getenv("TMPDIR");
        const int n = std::snprintf(folder, sizeof folder, "%s/ivrel-fuzz-XXXXXX", tmp && *tmp == '/' ? tmp : "/tmp");
        if (n < 0 || static_cast<size_t>(n) >= sizeof folder || !mkdtemp(folder)) {
            std::perror(folder);
            std::abort();
        }
        std::atexit([] {
            IVREL_Debug_Close();
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        });
        return true;
    }();
    (void)made;
    return folder;
}

// The kernel's trace (GEN_Print and friends write to it) goes to a file of
// the target's own temporary folder, rotated after kTraceLines lines; no
// user's or machine's registry file is read.  No report file of a target is
// ever pointed at a device or at a name outside that folder.
inline void quiet_kernel()
{
    setenv("IVREL_REGISTRY_USER", "/nonexistent/ivrel-fuzz/registry", 1);
    setenv("IVREL_REGISTRY_MACHINE", "/nonexistent/ivrel-fuzz/registry", 1);
    IVREL_Debug_SetMaxLines(kTraceLines);
    IVREL_Debug_Open((std::string(temporary_folder()) + "/trace.txt").c_str());
}

// The double whose bits are the two words given (high, low).
inline double double_of(uint32_t high, uint32_t low)
{
    const uint64_t bits = static_cast<uint64_t>(high) << 32 | low;
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The 32-bit word at p, which need not be aligned.
inline uint32_t word_at(const unsigned char *p)
{
    uint32_t value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

}  // namespace fuzz

#define FUZZ_CHECK(condition, detail)                                                                                  \
    do {                                                                                                               \
        if (!(condition))                                                                                              \
            ::fuzz::fail(__FILE__, __LINE__, #condition, (detail));                                                    \
    } while (0)
