/*
 * Exercises a library's file helpers against the real file system, and with them shared-library
 * loading, byte swapping, the checks for finite and NaN doubles and the version text. The tests on
 * FilesTest work in a temporary directory and start with the error state cleared. A failing call
 * is judged by its return value and, where a report is expected, by the code and parameter left in
 * the error state, sometimes also by the message captured from stderr. That state outlives a call,
 * so a check on a later call needs ERR_Reset first. The directory routines are judged by errno
 * instead.
 */
#include "ivrel_error.h"
#include "ivrel_files.h"
#include "ivrel_thread.h"
#include "ivrel_trace.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace files_test {

namespace fs = std::filesystem;

namespace {

using namespace ivtest;

// Counts the entries of /proc/self/fd. The iterator's own descriptor is among them, so the number
// means nothing by itself; two counts taken the same way can be compared to show a descriptor left
// open.
size_t open_descriptors()
{
    size_t n = 0;
    for ([[maybe_unused]] const auto &entry : fs::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

// The source name that the reports of body carry, read from their echo in
// the trace (the last one when there are several).
template <typename Body>
std::string reported_source(Body body)
{
    TraceCapture trace;
    DebugLevel level(10);  // no repeat suppression
    ERR_SetLogErrors(1);   // errors are echoed
    body();
    // Echoing is switched off again before the text is examined, so that it does not carry over
    // into later tests.
    ERR_SetLogErrors(0);
    // The group takes the run of non-blank characters after "file: " and allows padding before
    // "rev:", so "file: memmap   rev:" yields "memmap".
    static const std::regex source(R"(file: (\S+) +rev:)");
    // The text needs a name of its own: the regex iterators point into this string and would
    // dangle if it were a temporary.
    const std::string text = trace.text();
    // Stays in place when no report was matched, so a missing report fails the comparison with a
    // readable value.
    std::string last = "<none>";
    for (std::sregex_iterator it(text.begin(), text.end(), source), end; it != end; ++it)
        last = (*it)[1];
    return last;
}

// GoogleTest builds a new fixture object for each test, so each one gets its own dir_ and files
// made by one test are not there for the next.
class FilesTest : public testing::Test {
protected:
    void SetUp() override { ERR_Reset(); }

    // Returns a string by value. Writing path("x").c_str() inside a call is fine because the
    // temporary lives until the end of that full expression; a pointer kept longer needs a named
    // string, as with missing below.
    std::string path(const char *name) const { return (dir_ / name).string(); }

    TempDir dir_{"ivrel-files"};
};

TEST_F(FilesTest, OpenAndCloseReportFailures)
{
    // Closing a null file counts as success: it returns 0 and records no error.
    EXPECT_EQ(FileClose(nullptr), 0);
    EXPECT_FALSE(ERR_isOccured());

    const std::string missing = path("missing.txt");
    DebugLevel level(6);
    // stderr_of returns the captured text, so the call's own result has to leave the lambda
    // through this variable.
    FILE *opened = nullptr;
    const std::string trace = stderr_of([&] { opened = FileOpen(missing.c_str(), "r"); });
    EXPECT_EQ(opened, nullptr);
    EXPECT_EQ(ERR_GetLast(), AO_WIN32_ERROR);
    EXPECT_EQ(last_parameter(), std::strerror(ENOENT));
    EXPECT_NE(trace.find("Unable to open file " + missing + " with mode r, reason " + std::strerror(ENOENT)),
              std::string::npos)
        << trace;

    // Without this the error of the failed open would still be recorded, and the last check of
    // this test would fail although the second open and close succeed.
    ERR_Reset();
    FILE *f = FileOpen(path("new.txt").c_str(), "w");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(FileClose(f), 0);
    EXPECT_FALSE(ERR_isOccured());
}

// A close that cannot write the buffered bytes fails like fclose, with the
// system's text.
TEST_F(FilesTest, CloseReportsAFailedFlush)
{
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    DebugLevel level(6);
    // /dev/full can be opened, but writes to it fail with ENOSPC. The four bytes fit into the
    // stdio buffer, so the error first appears when FileClose flushes them.
    FILE *f = std::fopen("/dev/full", "w");
    ASSERT_NE(f, nullptr);
    int32_t result = 0;
    const std::string trace = stderr_of([&] {
        std::fputs("lost", f);  // buffered until the close
        result = FileClose(f);
    });
    EXPECT_EQ(result, EOF);
    EXPECT_EQ(last_report(), (Reported{AO_WIN32_ERROR, std::strerror(ENOSPC)}));
    EXPECT_NE(trace.find(std::string("Unable to close file, reason ") + std::strerror(ENOSPC)), std::string::npos)
        << trace;
}

// Every report names the routine's own source.
TEST_F(FilesTest, ReportsNameTheRoutinesSource)
{
    const std::string missing = path("missing");
    const std::string unmappable = path("no/such/file");
    // Pairs the source name expected in the report with a call that provokes one. The expectations
    // inside the calls confirm the failure itself; the loop below then compares the name.
    struct Case {
        const char *source;
        std::function<void()> call;
    };
    // FileOpen and FileCopy appear twice, once with a missing file and once with a null name,
    // because both kinds of failure have to carry the same source name.
    const Case cases[] = {
        {"fileopen", [&] { EXPECT_EQ(FileOpen(missing.c_str(), "r"), nullptr); }},
        {"fileopen", [] { EXPECT_EQ(FileOpen(nullptr, "r"), nullptr); }},
        {"fileclose",
         [] {
             FILE *f = std::fopen("/dev/full", "w");
             if (!f)
                 return;
             std::fputs("lost", f);
             FileClose(f);
         }},
        {"filecopy", [&] { EXPECT_FALSE(FileCopy(missing.c_str(), path("t").c_str())); }},
        {"filecopy", [&] { EXPECT_FALSE(FileCopy(nullptr, path("t").c_str())); }},
        {"memmap",
         [&] {
             MemMapHandle *map = nullptr;
             EXPECT_EQ(memmap(unmappable.c_str(), &map), -3);
         }},
        {"swap_bytes", [] { EXPECT_EQ(swap_bytes(nullptr, 4, 1), nullptr); }},
        {"swap_bytestream", [] { EXPECT_EQ(swap_bytestream(nullptr, 4, TRUE), nullptr); }},
    };
    for (const Case &c : cases) {
        // Where the device is missing, the fileclose call returns without closing anything and
        // there would be no report to read.
        if (std::string(c.source) == "fileclose" && !fs::exists("/dev/full"))
            continue;
        EXPECT_EQ(reported_source(c.call), c.source);
    }
}

TEST_F(FilesTest, CopyWholeFile)
{
    std::string content;
    // 7 shares no factor with 256, so i * 7 cut to a char runs through all 256 values before it
    // repeats; i = 37 gives 259, which is stored as 3. Zero bytes and line ends are thus included,
    // and a copy that stopped at them would be noticed.
    for (int i = 0; i < 3000; ++i)  // two full blocks and a part, every byte value
        content += static_cast<char>(i * 7);
    write_file(path("src"), content);

    EXPECT_TRUE(FileCopy(path("src").c_str(), path("dst").c_str()));
    EXPECT_EQ(read_file(path("dst")), content);

    // dst still holds the 3000 bytes of the first copy, so this also shows that an existing target
    // is emptied and not just overwritten from its start.
    write_file(path("empty"), "");
    EXPECT_TRUE(FileCopy(path("empty").c_str(), path("dst").c_str()));
    EXPECT_EQ(read_file(path("dst")), "");
}

TEST_F(FilesTest, CopyFailuresCloseBothFiles)
{
    write_file(path("src"), std::string(5000, 'x'));
    // The baseline is taken before the first copy. Each failure below must bring the count back to
    // this number, whichever of the two files had been opened by then.
    const size_t descriptors = open_descriptors();

    // The expected parameter depends on where the copy fails: a file that cannot be opened is
    // named by its path, while a failure during the transfer gives "ErrNo = " and the errno value.
    struct Case {
        std::string source, target;
        uint32_t code;
        std::string parameter;
    };
    // A vector, because the /dev/full case can be added only where that device exists.
    std::vector<Case> cases = {
        {path("missing"), path("t1"), AO_UNABLE_OPEN_FILE, path("missing")},
        {path("src"), path("no/such/dir"), AO_UNABLE_OPEN_FILE, path("no/such/dir")},
        // A directory opens but cannot be read: nothing was copied.
        {dir_.string(), path("t2"), AO_ERROR_MSG, "ErrNo = " + std::to_string(EISDIR)},
    };
    if (fs::exists("/dev/full"))  // every write fails with ENOSPC
        cases.push_back({path("src"), "/dev/full", AO_ERROR_MSG, "ErrNo = " + std::to_string(ENOSPC)});
    for (const Case &c : cases) {
        ERR_Reset();
        EXPECT_FALSE(FileCopy(c.source.c_str(), c.target.c_str())) << c.source << " -> " << c.target;
        EXPECT_EQ(ERR_GetLast(), c.code) << c.target;
        EXPECT_EQ(last_parameter(), c.parameter);
        EXPECT_EQ(open_descriptors(), descriptors) << c.target;
    }
    EXPECT_FALSE(fs::exists(path("t1")));  // a missing source creates no target

    // A target that is the source itself is refused and the source kept.
    fs::create_symlink(path("src"), path("link"));
    // Three spellings of one file: the same path, a symbolic link to it and a path with "/./" in
    // it. Comparing the names as text would catch only the first.
    for (const std::string &target : {path("src"), path("link"), dir_.string() + "/./src"}) {
        ERR_Reset();
        EXPECT_FALSE(FileCopy(path("src").c_str(), target.c_str())) << target;
        EXPECT_EQ(last_report(), (Reported{AO_UNABLE_OPEN_FILE, target}));
        // Opening the source for writing would have cut it to nothing before the first read, so
        // the refusal has to come before that.
        EXPECT_EQ(read_file(path("src")), std::string(5000, 'x'));
        EXPECT_EQ(open_descriptors(), descriptors) << target;
    }

    ERR_Reset();
    EXPECT_FALSE(FileCopy(nullptr, path("t3").c_str()));
    // A null name leaves no path to report, so the parameter is the routine's name.
    EXPECT_EQ(ERR_GetLast(), AO_WRONG_ARGUMENTS);
    EXPECT_EQ(last_parameter(), "FileCopy");
}

TEST_F(FilesTest, DirectoryListing)
{
    for (const char *name : {"a", "b.txt", "c"})
        write_file(path(name), "x");
    fs::create_directory(path("sub"));

    DirHandle *handle = DirOpen(dir_.string().c_str());
    ASSERT_NE(handle, nullptr);
    // The order in which a directory lists its entries is not fixed, so the names are compared as
    // a sorted collection. A multiset keeps duplicates, and an entry returned twice would
    // therefore fail the comparison.
    std::multiset<std::string> names;
    while (DirEntry *entry = DirRead(handle)) {
        // The inode field holds the same constant for each entry and cannot be used to tell files
        // apart.
        EXPECT_EQ(entry->d_ino, 0xFFFF);
        names.insert(entry->d_name);
    }
    EXPECT_EQ(names, (std::multiset<std::string>{".", "..", "a", "b.txt", "c", "sub"}));
    EXPECT_EQ(DirRead(handle), nullptr);  // stays at the end
    DirClose(handle);

    // A path with a trailing '/' lists the same directory.
    handle = DirOpen((dir_.string() + "/").c_str());
    ASSERT_NE(handle, nullptr);
    EXPECT_NE(DirRead(handle), nullptr);
    DirClose(handle);
}

TEST_F(FilesTest, DirectoryErrorsSetErrno)
{
    write_file(path("file"), "x");
    struct Case {
        const char *path;
        int error;
    };
    // Named strings, because the cases keep only the pointers from c_str().
    const std::string file = path("file"), missing = path("missing");
    const Case cases[] = {{nullptr, EINVAL}, {missing.c_str(), ENOENT}, {file.c_str(), ENOTDIR}};
    for (const Case &c : cases) {
        // A successful call need not touch errno, so an old value could otherwise pass for the
        // expected one.
        errno = 0;
        EXPECT_EQ(DirOpen(c.path), nullptr);
        EXPECT_EQ(errno, c.error) << (c.path ? c.path : "<null>");
    }

    DirHandle *closed = DirOpen(dir_.string().c_str());
    ASSERT_NE(closed, nullptr);
    DirClose(closed);
    // Memory that DirOpen never returned, aligned to 16 so that the cast pointer looks like an
    // ordinary handle address.
    alignas(16) unsigned char foreign[512] = {};
    for (DirHandle *bad : {static_cast<DirHandle *>(nullptr), closed, reinterpret_cast<DirHandle *>(foreign)}) {
        errno = 0;
        EXPECT_EQ(DirRead(bad), nullptr);
        EXPECT_EQ(errno, EINVAL);
        // DirRead has just set errno to EINVAL; unless it is cleared, the check on DirClose would
        // pass even if DirClose set nothing.
        errno = 0;
        DirClose(bad);
        EXPECT_EQ(errno, EINVAL);
    }
    EXPECT_FALSE(ERR_isOccured());  // the directory routines only set errno
}

TEST_F(FilesTest, MappingCreatesAMissingFile)
{
    const std::string file = path("map.bin");
    MemMapHandle *map = nullptr;
    ASSERT_EQ(memmap(file.c_str(), &map), 0);
    ASSERT_NE(map, nullptr);
    // A file that memmap has to create gets a length of 1024 bytes, all zero; an existing file
    // keeps its own size, as the next test shows.
    ASSERT_EQ(memGetLength(map), 1024u);
    auto *bytes = static_cast<unsigned char *>(memGetAddr(map));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(std::count(bytes, bytes + 1024, 0), 1024);

    EXPECT_EQ(fs::file_size(file), 1024u);
    EXPECT_EQ(permissions_of(file), 0600);

    // The view is shared: a second mapping and the file see the writes.
    MemMapHandle *second = nullptr;
    ASSERT_EQ(memmap(file.c_str(), &second), 0);
    // Bytes 1000 to 1005 are written, inside the 1024 that are mapped.
    std::memcpy(bytes + 1000, "shared", 6);
    EXPECT_EQ(std::memcmp(static_cast<unsigned char *>(memGetAddr(second)) + 1000, "shared", 6), 0);
    // MemUnmap takes the address of the handle and sets the handle to null, which is why a
    // repeated call on the same variable finds nothing to do.
    MemUnmap(&map);
    EXPECT_EQ(map, nullptr);
    MemUnmap(&second);
    MemUnmap(&second);  // nothing left to release
    // Read through the ordinary file after both views are gone, so the bytes must have reached the
    // file and not only the mappings.
    EXPECT_EQ(read_file(file).substr(1000, 6), "shared");
}

TEST_F(FilesTest, MappingAnExistingFileAndFailures)
{
    write_file(path("data"), "hello");
    MemMapHandle *map = nullptr;
    ASSERT_EQ(memmap(path("data").c_str(), &map), 0);
    EXPECT_EQ(memGetLength(map), 5u);
    // The length is given explicitly because the five mapped bytes are file content with no
    // terminator of their own.
    EXPECT_EQ(std::string(static_cast<char *>(memGetAddr(map)), 5), "hello");
    MemUnmap(&map);

    write_file(path("empty"), "");
    // The flag separates the two kinds of failure: -1 comes back without a recorded error, -3 with
    // AO_WIN32_ERROR.
    struct Case {
        std::string path;
        int32_t result;
        bool reported;
    };
    const Case cases[] = {
        {path("data") + "/below", -1, false},  // cannot be examined (not a directory)
        {path("no/such/file"), -3, true},      // missing, and cannot be created
        {path("empty"), -3, true},             // nothing to map
    };
    for (const Case &c : cases) {
        ERR_Reset();
        // A non-null junk value that is never dereferenced here. It shows that memmap itself sets
        // the handle to null on failure.
        map = reinterpret_cast<MemMapHandle *>(&map);
        EXPECT_EQ(memmap(c.path.c_str(), &map), c.result) << c.path;
        EXPECT_EQ(map, nullptr);
        EXPECT_EQ(ERR_isOccured() != 0, c.reported) << c.path;
        if (c.reported) {
            EXPECT_EQ(ERR_GetLast(), AO_WIN32_ERROR);
        }
    }
    EXPECT_EQ(memGetAddr(nullptr), nullptr);
    EXPECT_EQ(memGetLength(nullptr), 0u);
}

TEST(LinkLoad, CallsTheEntryRoutine)
{
    const std::string library = LINKLOAD_FIXTURE;
    // Starts as a non-null junk pointer, so the null found afterwards proves that a successful
    // load writes the message pointer too.
    char *message = reinterpret_cast<char *>(1);
    DebugLevel level(6);
    void *table = nullptr;
    const std::string trace = stderr_of([&] { table = LinkLoad(library.c_str(), "linkload_fixture_entry", &message); });
    ASSERT_NE(table, nullptr);
    EXPECT_STREQ(static_cast<const char *>(table), "linkload fixture table");
    EXPECT_EQ(message, nullptr);
    EXPECT_NE(trace.find("loaded from <" + library + ">"), std::string::npos) << trace;

    // Without an extension the library's ".so" is added.
    const std::string stem = library.substr(0, library.size() - 3);
    // Makes sure the three characters cut off really were the extension; otherwise the next call
    // would look for the wrong name.
    ASSERT_EQ(library.substr(stem.size()), ".so");
    // The very same pointer is expected, so the name without extension has to lead to the same
    // library.
    EXPECT_EQ(LinkLoad(stem.c_str(), "linkload_fixture_entry", nullptr), table);
}

TEST(LinkLoad, FailureMessages)
{
    const std::string library = LINKLOAD_FIXTURE;
    const std::string missing = "/nonexistent/ivrel/nolib.so";
    struct Case {
        std::string file;
        const char *entry;
        std::string message;
    };
    // The last two cases name different routines of the same library and get the same wording;
    // only a file that cannot be loaded has a message of its own.
    const Case cases[] = {
        {missing, "x", "Cannot load library <" + missing + ">."},
        {library, "no_such_routine", "Cannot find address for routine <no_such_routine> in library <" + library + ">."},
        {library, "linkload_fixture_empty_entry",
         "Cannot find address for routine <linkload_fixture_empty_entry> in library <" + library + ">."},
    };
    for (const Case &c : cases) {
        char *message = nullptr;
        EXPECT_EQ(LinkLoad(c.file.c_str(), c.entry, &message), nullptr);
        ASSERT_NE(message, nullptr) << c.entry;
        EXPECT_EQ(std::string(message), c.message);
        // The message is allocated for the caller, who releases it with free.
        std::free(message);
        EXPECT_EQ(LinkLoad(c.file.c_str(), c.entry, nullptr), nullptr);  // no message wanted
    }
}

TEST(ByteOrder, SwapBytes)
{
    const uint32_t words[] = {0x01020304u, 0xA0B0C0D0u};
    // The arguments are the element size and the number of elements. The result is a new block
    // that the caller frees, and the input stays as it was.
    auto *swapped = static_cast<uint32_t *>(swap_bytes(words, 4, 2));
    ASSERT_NE(swapped, nullptr);
    EXPECT_EQ(swapped[0], 0x04030201u);
    EXPECT_EQ(swapped[1], 0xD0C0B0A0u);
    std::free(swapped);

    const uint16_t shorts[] = {0x0102, 0x0304};
    auto *s2 = static_cast<uint16_t *>(swap_bytes(shorts, 2, 2));
    EXPECT_EQ(s2[0], 0x0201);
    EXPECT_EQ(s2[1], 0x0403);
    std::free(s2);

    const uint64_t longs[] = {0x0102030405060708ull};
    auto *s8 = static_cast<uint64_t *>(swap_bytes(longs, 8, 1));
    EXPECT_EQ(s8[0], 0x0807060504030201ull);
    std::free(s8);

    // Elements of 3 bytes are not reversed: the result is a plain copy, 1 2 3 4 5 6 and not 3 2 1
    // 6 5 4, but still in a block of its own.
    const unsigned char triples[] = {1, 2, 3, 4, 5, 6};
    auto *s3 = static_cast<unsigned char *>(swap_bytes(triples, 3, 2));
    ASSERT_NE(s3, nullptr);
    EXPECT_NE(static_cast<void *>(s3), static_cast<const void *>(triples));
    EXPECT_EQ(std::memcmp(s3, triples, 6), 0);
    std::free(s3);

    ERR_Reset();
    EXPECT_EQ(swap_bytes(nullptr, 4, 1), nullptr);
    EXPECT_EQ(ERR_GetLast(), AO_WRONG_ARGUMENTS);
}

// Builds a stream of records, each a four-byte length word followed by its bytes. On a
// little-endian machine {3, "abc"} becomes 03 00 00 00 61 62 63, or 00 00 00 03 61 62 63 when
// reversed. The length is not checked against the bytes, which lets a case announce 100 and supply
// three.
std::string bytestream(std::initializer_list<std::pair<uint32_t, std::string>> records, bool reversed)
{
    std::string s;
    for (const auto &[length, bytes] : records) {
        uint32_t word = reversed ? __builtin_bswap32(length) : length;
        s.append(reinterpret_cast<const char *>(&word), 4);
        s += bytes;
    }
    return s;
}

TEST(ByteOrder, SwapByteStream)
{
    struct Case {
        std::string input;
        // TRUE when the length words of the input are in this machine's order. The routine has to
        // know, since it needs the readable value of each length to find the next record.
        ivbool nativeOrder;
        std::string expected;
    };
    // Only the length words change; the record bytes keep their order. In the last case two bytes
    // are left after the record, too few for another length word, and they come through unchanged.
    const Case cases[] = {
        {bytestream({{3, "abc"}}, false), TRUE, bytestream({{3, "abc"}}, true)},
        {bytestream({{3, "abc"}, {0, ""}, {2, "xy"}}, false), TRUE, bytestream({{3, "abc"}, {0, ""}, {2, "xy"}}, true)},
        {bytestream({{3, "abc"}, {2, "xy"}}, true), FALSE, bytestream({{3, "abc"}, {2, "xy"}}, false)},
        // A length running past the total is cut at the total.
        {bytestream({{100, "abc"}}, false), TRUE, bytestream({{100, "abc"}}, true)},
        {bytestream({{1, "a"}}, false) + "zz", TRUE, bytestream({{1, "a"}}, true) + "zz"},
    };
    for (const Case &c : cases) {
        auto *out =
            static_cast<char *>(swap_bytestream(c.input.data(), static_cast<int32_t>(c.input.size()), c.nativeOrder));
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(std::string(out, c.input.size()), c.expected);
        std::free(out);
    }
    // The single record of length 3 reads 0x03000000 afterwards.
    const std::string one = bytestream({{3, "abc"}}, false);
    // 7 is the whole stream: four bytes of length and three of content.
    auto *out = static_cast<char *>(swap_bytestream(one.data(), 7, TRUE));
    uint32_t word;
    std::memcpy(&word, out, 4);
    EXPECT_EQ(word, 0x03000000u);
    std::free(out);
}

TEST(FloatingPoint, FiniteAndNaN)
{
    struct Case {
        double value;
        bool finite, nan;
    };
    // Infinity is neither finite nor NaN, so neither routine can be replaced by the negation of
    // the other.
    const Case cases[] = {
        {1.5, true, false},
        {0.0, true, false},
        {std::numeric_limits<double>::denorm_min(), true, false},
        {std::numeric_limits<double>::infinity(), false, false},
        {-std::numeric_limits<double>::infinity(), false, false},
        {std::numeric_limits<double>::quiet_NaN(), false, true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(isFin(c.value) != 0, c.finite) << c.value;
        EXPECT_EQ(isNaN(c.value) != 0, c.nan) << c.value;
    }
}

TEST(KernelVersion, OneTextForTheFunctionAndTheTable)
{
    // The project's version (major.minor.patch), the one the library's file
    // name and its packages carry; the function gives the table's text.
    ASSERT_NE(GetIvrelVersion(), nullptr);
    // regex_match has to cover the whole text, so a suffix after the third number would fail.
    EXPECT_TRUE(std::regex_match(GetIvrelVersion(), std::regex("[0-9]+\\.[0-9]+\\.[0-9]+"))) << GetIvrelVersion();
    EXPECT_EQ(GetIvrelVersion(), versionList[0].version);
}

}  // namespace

}  // namespace files_test
