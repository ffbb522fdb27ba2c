// Helpers shared by the test programs: texts handed over by the kernel, the
// last report of the calling thread, captured output and trace, bytes,
// temporary folders and files, and process-wide settings (environment
// variables, clock, debug level) that restore themselves.
#pragma once

#include "ivrel_error.h"
#include "ivrel_lock.h"
#include "ivrel_trace.h"
#include "platform/clock.h"
#include "platform/env.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <mutex>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

namespace ivtest {

// ---- sizes of heavy tests --------------------------------------------------------

// The size of a heavy property test (a sort of many elements, a large
// collection, a long random walk): `full` in an optimised tree, divided by
// IVREL_HEAVY_TEST_DIVISOR (set by tests/CMakeLists.txt) under the
// sanitizers, where every step costs many times more; never below `least`,
// the size that still shows the fault the test looks for.
#ifndef IVREL_HEAVY_TEST_DIVISOR
#define IVREL_HEAVY_TEST_DIVISOR 1
#endif
constexpr int32_t heavy_size(int32_t full, int32_t least = 1)
{
    const int32_t scaled = full / IVREL_HEAVY_TEST_DIVISOR;
    return scaled > least ? scaled : least;
}

// ---- texts and reports ---------------------------------------------------------

// A malloc'ed text handed over by the kernel: its contents (the text is
// freed), or nullopt for no text.
inline std::optional<std::string> take(char *text)
{
    if (!text)
        return std::nullopt;
    std::string s = text;
    std::free(text);
    return s;
}

// The same for a text of length bytes, which may hold NULs.
inline std::optional<std::string> take(char *text, size_t length)
{
    if (!text)
        return std::nullopt;
    std::string s(text, length);
    std::free(text);
    return s;
}

// The parameter of the calling thread's last report ("<null>" for none).
inline std::string last_parameter() { return take(ERR_GetLastParameter()).value_or("<null>"); }

// The calling thread's last report: its code and parameter.
struct Reported {
    uint32_t code = 0;
    std::string parameter;
    bool operator==(const Reported &) const = default;
};

inline std::ostream &operator<<(std::ostream &os, const Reported &r)
{
    return os << '{' << r.code << ", \"" << r.parameter << "\"}";
}

inline Reported last_report()
{
    const uint32_t code = ERR_GetLast();
    return Reported{code, last_parameter()};
}

// One row of a table of calls that must fail: whether the call answered its
// failure value, and what it reported against what it should have.
struct FailingCall {
    const char *what;
    bool failed;
    Reported expected;
    Reported got;
};

template <typename Call, typename Failure>
FailingCall failing_call(const char *what, Call call, Failure failure, uint32_t code, const char *parameter)
{
    ERR_Reset();
    const bool failed = call() == failure;
    return FailingCall{what, failed, {code, parameter}, last_report()};
}

template <size_t N>
void expect_failing_calls(const FailingCall (&calls)[N])
{
    for (const FailingCall &c : calls) {
        EXPECT_TRUE(c.failed) << c.what;
        EXPECT_EQ(c.got.code, c.expected.code) << c.what;
        EXPECT_EQ(c.got.parameter, c.expected.parameter) << c.what;
    }
}

// ---- captured output -------------------------------------------------------------

// What body writes to standard output.
template <typename Body>
std::string stdout_of(Body body)
{
    testing::internal::CaptureStdout();
    body();
    return testing::internal::GetCapturedStdout();
}

// What body writes to standard error.
template <typename Body>
std::string stderr_of(Body body)
{
    testing::internal::CaptureStderr();
    body();
    return testing::internal::GetCapturedStderr();
}

// The header the trace writes before every call's text: time, millisecond
// difference and thread.
inline const std::regex &trace_header()
{
    static const std::regex header(R"(\d\d \d\d:\d\d:\d\d diff: -?\d+\tThread [0-9a-f]+\t)");
    return header;
}

// Trace text with the header of every line taken out.
inline std::string without_trace_headers(const std::string &text)
{
    return std::regex_replace(text, trace_header(), "");
}

// The trace that write sends to standard error (no trace file open), with
// the headers taken out.
template <typename Body>
std::string trace_text(Body write)
{
    return without_trace_headers(stderr_of(write));
}

// ---- bytes -------------------------------------------------------------------------

using Bytes = std::vector<unsigned char>;

inline Bytes bytes_of(const void *data, size_t size)
{
    const auto *p = static_cast<const unsigned char *>(data);
    return Bytes(p, p + size);
}

// The bytes of a value as it lies in memory.
template <typename T>
Bytes raw(const T &value)
{
    return bytes_of(&value, sizeof(T));
}

// A heap block of exactly the given bytes, so that reading past it is caught
// by the address sanitizer.
class ExactBlock {
public:
    ExactBlock(const void *bytes, size_t size) : data_(std::malloc(size ? size : 1))
    {
        if (size)
            std::memcpy(data_, bytes, size);
    }
    explicit ExactBlock(const std::string &bytes) : ExactBlock(bytes.data(), bytes.size()) {}
    ~ExactBlock() { std::free(data_); }
    ExactBlock(const ExactBlock &) = delete;
    ExactBlock &operator=(const ExactBlock &) = delete;

    template <typename T = unsigned char>
    T *as() const
    {
        return static_cast<T *>(data_);
    }

private:
    void *data_;
};

// ---- files and folders ---------------------------------------------------------

inline std::string read_file(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline std::vector<std::string> read_lines(const std::filesystem::path &path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

inline void write_file(const std::filesystem::path &path, const std::string &content)
{
    std::ofstream(path, std::ios::binary) << content;
}

// A catalog in the folder that names the shipped base model, with the
// registry kept in the folder too (the caller saves and restores
// IVREL_REGISTRY_USER and IVREL_REGISTRY_MACHINE): its path, for AC_Create.
inline std::string shipped_model_catalog(const std::filesystem::path &folder)
{
    plat::env_set("IVREL_REGISTRY_USER", (folder / "user-registry").c_str());
    plat::env_set("IVREL_REGISTRY_MACHINE", (folder / "machine-registry").c_str());
    const std::string catalog = (folder / "catalog.ini").string();
    write_file(catalog, "[IVREL]\nBASE_MODEL_URL = " IVREL_DATA "/asam_ods_base_model.htm\n");
    return catalog;
}

// The permission bits of a file (as 0600); -1 when it cannot be read.
inline int permissions_of(const std::filesystem::path &path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return -1;
    return static_cast<int>(info.st_mode & 0777);
}

// A fresh folder of its own in the temporary directory, removed with all it
// holds at the end of its scope.  It is the folder's path.
class TempDir : public std::filesystem::path {
public:
    explicit TempDir(const std::string &prefix = "ivrel-test")
    {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (mkdtemp(pattern.data()))
            std::filesystem::path::operator=(pattern);
        else
            ADD_FAILURE() << "no temporary folder " << pattern;
    }
    ~TempDir()
    {
        if (empty())
            return;
        std::error_code ec;
        std::filesystem::remove_all(*this, ec);
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
};

// Sends the trace to a file of a temporary folder while it lives.
class TraceCapture {
public:
    TraceCapture() { IVREL_Debug_Open(file().c_str()); }
    ~TraceCapture() { IVREL_Debug_Close(); }
    TraceCapture(const TraceCapture &) = delete;
    TraceCapture &operator=(const TraceCapture &) = delete;

    std::filesystem::path file() const { return dir_ / "trace.txt"; }

    // Everything traced so far.
    std::string text() const
    {
        IVREL_Debug_Flush();
        return read_file(file());
    }

    // The texts of the trace calls so far, without their headers.
    std::vector<std::string> calls() const
    {
        const std::string all = text();
        std::vector<std::string> texts;
        std::sregex_token_iterator it(all.begin(), all.end(), trace_header(), -1), end;
        for (; it != end; ++it)
            texts.push_back(*it);
        if (!texts.empty() && texts.front().empty())
            texts.erase(texts.begin());
        return texts;
    }

    // How often needle stands in the trace so far.
    int count(const std::string &needle) const
    {
        const std::string all = text();
        int n = 0;
        for (size_t at = all.find(needle); at != std::string::npos; at = all.find(needle, at + 1))
            ++n;
        return n;
    }

private:
    TempDir dir_{"ivrel-trace"};
};

// ---- process-wide settings -------------------------------------------------------

// A variable of the process environment, nullopt when unset.
inline std::optional<std::string> env_value(const char *name)
{
    bool found = false;
    std::string value = plat::env_get(name, &found);
    return found ? std::optional<std::string>(value) : std::nullopt;
}

// Keeps the values of environment variables and restores them (set or
// unset as they were) at the end of its scope.
class SavedEnv {
public:
    explicit SavedEnv(std::initializer_list<const char *> names)
    {
        for (const char *name : names)
            saved_.emplace_back(name, env_value(name));
    }
    ~SavedEnv() { restore(); }
    // Sets the variables back already (before the end of the scope).
    void restore() const
    {
        for (const auto &[name, value] : saved_)
            plat::env_set(name.c_str(), value ? value->c_str() : nullptr);
    }
    SavedEnv(const SavedEnv &) = delete;
    SavedEnv &operator=(const SavedEnv &) = delete;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The local time the kernel reads, fixed by the test for the scope of the
// clock (the real clock afterwards); set() moves it.
class FixedClock {
public:
    explicit FixedClock(const plat::LocalTime &now)
    {
        now_ = now;
        plat::set_local_time_hook(&FixedClock::read);
    }
    ~FixedClock() { plat::set_local_time_hook(nullptr); }
    FixedClock(const FixedClock &) = delete;
    FixedClock &operator=(const FixedClock &) = delete;

    void set(const plat::LocalTime &now) { now_ = now; }

private:
    static bool read(plat::LocalTime *out)
    {
        *out = now_;
        return true;
    }
    static inline plat::LocalTime now_{};
};

// Sets the debug level for its scope and restores the previous one.
class DebugLevel {
public:
    explicit DebugLevel(int32_t level) : saved_(GetDebugLevel()) { SetDebugLevel(level); }
    ~DebugLevel() { SetDebugLevel(saved_); }
    DebugLevel(const DebugLevel &) = delete;
    DebugLevel &operator=(const DebugLevel &) = delete;

private:
    int32_t saved_;
};

// ---- tests of what a process does once -----------------------------------------

// For behaviour a process shows only once (its first trace line, say): runs
// the current test again, alone, in a process of its own started from this
// program, and checks that it passed there.  True in the calling process,
// which then leaves the test; false in the process of its own, where the
// test goes on.
inline bool ran_in_own_process()
{
    static const char kMarker[] = "IVTEST_OWN_PROCESS";
    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = std::string(test->test_suite_name()) + "." + test->name();
    const char *marker = std::getenv(kMarker);
    if (marker && name == marker)
        return false;

    std::vector<std::string> texts = {"/proc/self/exe", "--gtest_filter=" + name, "--gtest_brief=1"};
    std::vector<char *> argv;
    for (std::string &t : texts)
        argv.push_back(t.data());
    argv.push_back(nullptr);
    // The environment without the marker and without the settings of
    // GoogleTest (repeats, reports) that are meant for this process.
    std::string mark = std::string(kMarker) + "=" + name;
    std::vector<char *> envp;
    for (char **e = environ; *e; ++e)
        if (std::strncmp(*e, "GTEST_", 6) != 0 && std::strncmp(*e, mark.c_str(), sizeof kMarker) != 0)
            envp.push_back(*e);
    envp.push_back(mark.data());
    envp.push_back(nullptr);

    std::fflush(stdout);
    pid_t child = 0;
    if (posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, argv.data(), envp.data()) != 0) {
        ADD_FAILURE() << "cannot start " << name << " in a process of its own";
        return true;
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    const bool passed = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    EXPECT_TRUE(passed) << name << " failed in a process of its own";
    return true;
}

// A test of kernel objects: the reference-count lock exists and the calling
// thread has no report.
class KernelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!RefCountLock)
            RefCountLock = CriticalSectionInitialize();
        ERR_Reset();
    }
};

#ifdef ODSQLITE_INIT
// Runs odsqlite-init on the model (and the instances, when given) and
// answers its exit status, -1 when it could not run or did not exit.
inline int run_init_program(const std::filesystem::path &model, const std::filesystem::path &store,
                            const std::filesystem::path &instances)
{
    const pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        if (instances.empty())
            execl(ODSQLITE_INIT, ODSQLITE_INIT, model.c_str(), store.c_str(), static_cast<char *>(nullptr));
        else
            execl(ODSQLITE_INIT, ODSQLITE_INIT, model.c_str(), store.c_str(), "--instances", instances.c_str(),
                  static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// The stores odsqlite-init made in this process, by the texts of their model
// and instances: most test programs make the same few stores again and
// again, and the program gives the same store for the same texts.
class InitStores {
public:
    static InitStores &of_process()
    {
        static InitStores stores;
        return stores;
    }

    // The store made before from these texts, or none.
    std::optional<std::filesystem::path> find(const std::string &key)
    {
        std::lock_guard<std::mutex> hold(lock_);
        for (const auto &[texts, file] : made_)
            if (texts == key)
                return file;
        return std::nullopt;
    }

    // Keeps a copy of the store made from these texts; none when it cannot.
    void keep(const std::string &key, const std::filesystem::path &store)
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (dir_.empty())
            return;
        const std::filesystem::path file = dir_ / ("store" + std::to_string(made_.size()) + ".sqlite");
        std::error_code ec;
        if (std::filesystem::copy_file(store, file, ec))
            made_.emplace_back(key, file);
    }

private:
    InitStores() : dir_("ivrel-init-stores") {}
    std::mutex lock_;
    TempDir dir_;
    std::vector<std::pair<std::string, std::filesystem::path>> made_;
};

// Makes a store as a user does, with odsqlite-init on the model (and the
// instances, when given); its exit status, -1 when it could not run or did
// not exit.  A store made before in this process from the same texts is
// copied instead of made again; a store file that exists already is always
// left to the program.
inline int run_init(const std::filesystem::path &model, const std::filesystem::path &store,
                    const std::filesystem::path &instances = {})
{
    const auto text_of = [](const std::filesystem::path &file, std::string &text) {
        std::ifstream in(file, std::ios::binary);
        if (!in)
            return false;
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        return !in.bad();
    };
    std::string model_text;
    std::string instances_text;
    std::error_code ec;
    if (std::filesystem::exists(store, ec) || ec || !text_of(model, model_text) ||
        (!instances.empty() && !text_of(instances, instances_text)))
        return run_init_program(model, store, instances);
    const std::string key = std::to_string(model_text.size()) + ":" + model_text +
                            (instances.empty() ? std::string("-") : "+" + instances_text);
    if (const auto made = InitStores::of_process().find(key)) {
        if (std::filesystem::copy_file(*made, store, ec))
            return 0;
        std::filesystem::remove(store, ec);
    }
    const int status = run_init_program(model, store, instances);
    if (status == 0)
        InitStores::of_process().keep(key, store);
    return status;
}
#endif

}  // namespace ivtest
