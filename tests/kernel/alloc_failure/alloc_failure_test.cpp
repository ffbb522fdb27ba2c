// Running out of memory, one allocation at a time: a representative call of
// every family of exported routines runs with its first, second, third, ...
// allocation failing, until it runs with none failing.  After every step the
// call has not crashed nor let an exception out (an exported routine is
// noexcept, so one would end the process), every kernel lock can be taken by
// another thread, and the call either gave its full, right result or its
// failure value with the report its family gives for a shortage (usually
// AO_NO_MEMORY; what else is noted at the family).  Everything a step got is
// given back, so that the leak check of the sanitizer build sees no leak.
#include "failing_allocator.h"
#include "stream_capture.h"

#include "ivrel_access_control.h"
#include "ivrel_appl_elem.h"
#include "ivrel_collection.h"
#include "ivrel_convert_file.h"
#include "ivrel_datatypes.h"
#include "ivrel_dates.h"
#include "ivrel_environment.h"
#include "ivrel_error.h"
#include "ivrel_escapes.h"
#include "ivrel_files.h"
#include "ivrel_generic.h"
#include "ivrel_growable_array.h"
#include "ivrel_identifier.h"
#include "ivrel_inst_elem.h"
#include "ivrel_local_column.h"
#include "ivrel_lock.h"
#include "ivrel_md5.h"
#include "ivrel_object.h"
#include "ivrel_object_list.h"
#include "ivrel_sequence.h"
#include "ivrel_sql.h"
#include "ivrel_stream.h"
#include "ivrel_string.h"
#include "ivrel_string_list.h"
#include "ivrel_submatrix.h"
#include "ivrel_thread.h"
#include "ivrel_trace.h"
#include "ivrel_url.h"
#include "ivrel_value_compare.h"
#include "ivrel_value_conversion.h"
#include "foundation/errors/boundary.h"
#include "foundation/threads/thread_internal.h"
#include "platform/thread.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>

namespace alloc_failure_test {

namespace {

// Runs one call of a step with its nth allocation failing, after a reset of
// the caller's last report.
template <typename Call>
decltype(auto) with_failure_at(int64_t n, Call &&call)
{
    ERR_Reset();
    return ivtest::failing::with_failure_at(n, std::forward<Call>(call));
}

// A walk that has not ended after this many steps has a call that allocates
// without end.
constexpr int64_t kMaxSteps = 20000;

// ---- the kernel's locks ----------------------------------------------------------

struct NamedLock {
    const char *name;
    IvrelLock **lock;
};

const NamedLock kKernelLocks[] = {
    {"RegistryLock", &RegistryLock}, {"AttachLock", &AttachLock},     {"TraceLock", &TraceLock},
    {"KeycodeLock", &KeycodeLock},   {"RefCountLock", &RefCountLock}, {"DeleteLock", &DeleteLock},
    {"ErrorLock", &ErrorLock},       {"LogLock", &LogLock},
};

// A thread of the test that takes and leaves every kernel lock on request.
// A lock left held by the thread under test (the locks are re-entrant, so
// that thread itself could still take it) keeps the probe waiting.
class LockProbe {
public:
    static LockProbe &instance()
    {
        static auto *probe = new LockProbe;  // never destroyed: it may be stuck
        return *probe;
    }

    // Empty when every lock could be taken within the time, else the name of
    // the lock the probe waits for.
    std::string held_lock()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        const int64_t request = ++requested_;
        wake_.notify_all();
        if (done_.wait_for(lock, std::chrono::seconds(5), [&] { return answered_ == request; }))
            return {};
        return current_.load() ? current_.load() : "?";
    }

private:
    LockProbe()
    {
        std::thread([this] { run(); }).detach();
    }

    void run()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return requested_ != answered_; });
            const int64_t request = requested_;
            lock.unlock();
            for (const NamedLock &named : kKernelLocks) {
                current_.store(named.name);
                if (IvrelLock *kernelLock = *named.lock) {
                    CriticalSectionEnter(kernelLock);
                    CriticalSectionLeave(kernelLock);
                }
            }
            current_.store(nullptr);
            lock.lock();
            answered_ = request;
            done_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    int64_t requested_ = 0;
    int64_t answered_ = 0;
    std::atomic<const char *> current_{nullptr};
};

// ---- what a step checks -------------------------------------------------------------

// What a family reports when memory runs out, besides its failure value.
// Most report AO_NO_MEMORY; some only AO_EVENT, after a callee's report that
// does not reach ERR_GetLast (kAnyEvent: ERR_isOccured); a few only write to
// standard error (kNoReport).
constexpr uint32_t kAnyEvent = AO_EVENT;
constexpr uint32_t kNoReport = 0;

// The step's call failed: an allocation failed, and the caller's reports are
// one of the family's reports for it.
void expect_reported(std::initializer_list<uint32_t> codes = {AO_NO_MEMORY},
                     const ivrel::SourcePlace where = ivrel::SourcePlace::current())
{
    SCOPED_TRACE(testing::Message() << "the call checked at line " << where.line());
    EXPECT_TRUE(ivtest::failing::hit()) << "failed although no allocation failed";
    const uint32_t last = ERR_GetLast();
    const bool occurred = ERR_isOccured();
    for (uint32_t code : codes) {
        if (code == kNoReport && !occurred)
            return;
        if (code == kAnyEvent && occurred)
            return;
        if (code == last && occurred)
            return;
    }
    ADD_FAILURE() << "reported code " << std::hex << last << (occurred ? "" : " (nothing)") << " parameter "
                  << ivtest::last_parameter();
}

void expect_reported(uint32_t code, const ivrel::SourcePlace where = ivrel::SourcePlace::current())
{
    expect_reported({code}, where);
}

// A text result: the expected text, or none with the report.
void expect_text(char *result, const char *expected, uint32_t code = AO_NO_MEMORY,
                 const ivrel::SourcePlace where = ivrel::SourcePlace::current())
{
    if (!result) {
        expect_reported(code, where);
        return;
    }
    EXPECT_STREQ(result, expected);
    std::free(result);
}

// A result that tells success: success, or failure with the report.
void expect_done(bool succeeded, uint32_t code = AO_NO_MEMORY,
                 const ivrel::SourcePlace where = ivrel::SourcePlace::current())
{
    if (!succeeded)
        expect_reported(code, where);
}

// ---- one family: a round runs the family's call with the nth allocation failing --

using Round = std::function<void(int64_t n)>;

struct Family {
    const char *name;
    Round round;
};

std::ostream &operator<<(std::ostream &os, const Family &family) { return os << family.name; }

// A folder of the test with one small file.
struct Folder {
    Folder()
    {
        char pattern[] = "/tmp/alloc_failure_XXXXXX";
        path = mkdtemp(pattern);
        file = path + "/data.txt";
        FILE *f = std::fopen(file.c_str(), "w");
        std::fputs("0123456789\n", f);
        std::fclose(f);
    }
    ~Folder() { std::filesystem::remove_all(path); }
    std::string path;
    std::string file;
};

Folder &folder()
{
    static Folder instance;
    return instance;
}

// The walk itself.
void walk(const Family &family)
{
    ThreadStart();  // a step's first report must not be the one that registers
    // The C library sets its user database up on first use, and does not
    // survive running out of memory there (getpwuid_r crashes on the next
    // call): that happens before any allocation fails.
    SysGetUserName();
    ERR_Reset();
    folder();
    for (int64_t n = 1;; ++n) {
        ERR_Reset();
        SCOPED_TRACE(testing::Message() << family.name << ": allocation " << n << " fails");
        const int64_t failedBefore = ivtest::failing::failures();
        ivtest::expect_quiet([&] { family.round(n); });
        const bool reached = ivtest::failing::failures() != failedBefore;
        const std::string held = LockProbe::instance().held_lock();
        if (!held.empty()) {
            ADD_FAILURE() << held << " is still held";
            std::fflush(nullptr);
            std::_Exit(1);  // the probe is stuck; nothing more can be checked
        }
        if (testing::Test::HasFailure())
            return;
        if (!reached)
            return;  // the call ran with no allocation failing
        ASSERT_LT(n, kMaxSteps);
    }
}

// ---- the families ---------------------------------------------------------------------

const std::string kServerFile = std::string(IVREL_FIXTURES) + "/convert/server.cvt";

// A collection with three elements, for the families that need objects.
Collection *three_elements(ApplElem **elements)
{
    Collection *col = COL_Create("elements");
    const char *names[] = {"gamma", "alpha", "beta"};
    for (int i = 0; i < 3; ++i) {
        elements[i] = AE_Create(names[i], nullptr);
        COL_AppendObject(col, elements[i], 1);
    }
    return col;
}

void drop_elements(Collection *col, ApplElem **elements)
{
    COL_Delete(col);
    for (int i = 0; i < 3; ++i)
        AE_Delete(elements[i]);
}

const Family kFamilies[] = {
    // Errors and trace.
    {"ErrorParameter",
     [](int64_t n) {
         char *parameter = with_failure_at(n, [] {
             IVREL_REPORT(AO_NOT_FOUND, "needle");
             return ERR_GetLastParameter();
         });
         // Without a copy there is nothing to report into: no report.
         if (parameter) {
             EXPECT_STREQ(parameter, "needle");
         } else
             EXPECT_TRUE(ivtest::failing::hit());
         std::free(parameter);
     }},
    {"ErrorMessage",
     [](int64_t n) {
         char *text = with_failure_at(n, [] { return Win32ErrorMessage(2); });
         if (text) {
             EXPECT_NE(std::strlen(text), 0u);
         } else
             expect_reported();
         std::free(text);
     }},
    {"TraceOpen",
     [](int64_t n) {
         const std::string trace = folder().path + "/trace.txt";
         with_failure_at(n, [&] { IVREL_Debug_Open(trace.c_str()); });
         // The stream of the file cannot be had: the file is not opened.
         const uint32_t code = ERR_GetLast();
         if (code != AO_FILE_OPEN)
             expect_reported(code == AO_UNABLE_OPEN_FILE ? code : AO_NO_MEMORY);
         with_failure_at(n, [] { IVREL_Debug("step\n", 0); });
         IVREL_Debug_Close();
     }},
    {"TraceReopen",
     [](int64_t n) {
         // A trace file that cannot be opened is tried again at every line
         // and told on standard error, with its reason when there is room.
         const std::string trace = folder().path + "/missing/trace.txt";
         IVREL_Debug_Open(trace.c_str());
         with_failure_at(n, [] { IVREL_Debug("step\n", 0); });
         IVREL_Debug_Close();
     }},
    {"LogOpen",
     [](int64_t n) {
         const std::string log = folder().path + "/second.log";
         with_failure_at(n, [&] { IVREL_Log_Open(log.c_str()); });
         const uint32_t code = ERR_GetLast();
         if (code != AO_FILE_OPEN)
             expect_reported(code == AO_UNABLE_OPEN_FILE ? code : AO_NO_MEMORY);
         IVREL_Log_Close();
     }},

    // Strings, string lists and wildcards.
    {"Strings",
     [](int64_t n) {
         expect_text(with_failure_at(n, [] { return strsubstitute("a-b-c", "-", "+-+"); }), "a+-+b+-+c");
     }},
    {"StringAppend",
     [](int64_t n) {
         int32_t capacity = 4;
         char *text = static_cast<char *>(std::malloc(4));
         std::strcpy(text, "ab");
         char *longer = with_failure_at(n, [&] { return strappend(text, "cdefghijkl", &capacity); });
         // A failed append frees the text.
         if (!longer) {
             expect_reported();
         } else {
             EXPECT_STREQ(longer, "abcdefghijkl");
             std::free(longer);
         }
     }},
    {"CountedText",
     [](int64_t n) {
         CountedText *saved = with_failure_at(n, [] { return StrSave("counted", 7, 0); });
         if (!saved)
             expect_reported();
         std::free(saved);
     }},
    {"StringList",
     [](int64_t n) {
         StringList *list = StringListCreate(2);
         list->stream[0] = strclone("one");
         list->stream[1] = strclone("two");
         StringList *clone = with_failure_at(n, [&] { return StringListClone(list); });
         // A clone that fails reports AO_EVENT (after the copy's
         // AO_NO_MEMORY, or the list's creation, which only writes to
         // standard error).
         if (clone) {
             ASSERT_EQ(clone->count, 2);
             EXPECT_STREQ(clone->stream[1], "two");
         } else {
             expect_reported(kAnyEvent);
         }
         StringListDelete(clone);
         int32_t size = 0;
         char *sequence = with_failure_at(n, [&] { return StringList2StringSequence(list, &size); });
         if (sequence) {
             // A list that cannot be made is told on standard error only; a
             // text that cannot be copied is reported and left out.
             StringList *back = with_failure_at(n, [&] { return StringSequence2StringList(sequence, size); });
             if (!back)
                 expect_reported({kNoReport, AO_NO_MEMORY});
             else if (!back->stream[0] || !back->stream[1])
                 expect_reported();
             else
                 EXPECT_STREQ(back->stream[0], "one");
             StringListDelete(back);
         } else {
             expect_reported();
         }
         std::free(sequence);
         // No room for the matches: a list of none, with the report.
         StringList *matching = with_failure_at(n, [&] { return StringListMatch(list, "t*", 0); });
         if (!matching || matching->count != 1) {
             expect_reported({AO_NO_MEMORY, kNoReport});
             EXPECT_TRUE(!matching || matching->count == 0);
         } else {
             EXPECT_STREQ(matching->stream[0], "two");
         }
         StringListDelete(matching);
         StringListDelete(list);
     }},
    {"StringListAppend",
     [](int64_t n) {
         StringList *list = StringListCreate(1);
         list->stream[0] = strclone("first");
         const ivbool appended =
             with_failure_at(n, [&] { return StringListAppend(&list, const_cast<char *>("x"), 0); });
         // The copy of the text reports; the new list only writes to
         // standard error.  The old list stays either way.
         if (!appended)
             expect_reported({AO_NO_MEMORY, kNoReport});
         EXPECT_EQ(StringListGetCount(list), appended ? 2 : 1);
         StringListDelete(list);
     }},
    {"Wildcards",
     [](int64_t n) {
         expect_text(with_failure_at(n, [] { return strmkwildcard("a*b?c"); }), "a\\*b\\?c");
         char *sub = with_failure_at(n, [] { return strsubwildcard("a%b_c", '_', '%', '\\', '\'', 0); });
         std::free(sub);
         const int32_t match = with_failure_at(n, [] { return strmatch("Measurement", "meas*", 1); });
         (void)match;
     }},

    // Escapes.
    {"Escapes",
     [](int64_t n) {
         char *escaped = with_failure_at(n, [] { return CvtCharToEsc("a\tb\nc", 0, 0); });
         if (!escaped)
             expect_reported();
         int32_t length = 0;
         char *back = escaped ? with_failure_at(n, [&] { return CvtEscToChar(escaped, 0, &length); }) : nullptr;
         if (escaped && !back)
             expect_reported();
         if (back) {
             EXPECT_STREQ(back, "a\tb\nc");
         }
         std::free(back);
         std::free(escaped);
         // The HTML conversions report a shortage, in both directions.
         char *html = with_failure_at(n, [&] { return CvtCharToHTML("<a&b>", 0, &length); });
         if (html) {
             EXPECT_STREQ(html, "&lt;a&amp;b&gt;");
             char *text = with_failure_at(n, [&] { return CvtHTMLToChar(html, 0, &length, 0); });
             if (text)
                 EXPECT_STREQ(text, "<a&b>");
             else
                 expect_reported();
             std::free(text);
         } else
             expect_reported();
         std::free(html);
     }},

    // URLs and files.
    {"Urls",
     [](int64_t n) {
         char *scheme = nullptr, *host = nullptr, *port = nullptr;
         char *file =
             with_failure_at(n, [&] { return SysUrlToFile("file://host:80/dir/name.txt", &scheme, &host, &port); });
         if (!file)
             expect_reported();
         std::free(file);
         std::free(scheme);
         std::free(host);
         std::free(port);
         expect_text(with_failure_at(n, [] { return SysNativePath("/already/native"); }), "/already/native");
         char *url = with_failure_at(n, [] { return SysFileToUrl("\\dir\\name.txt"); });
         if (!url)
             expect_reported();
         std::free(url);
     }},
    {"UrlSplit",
     [](int64_t n) {
         char *dir = nullptr, *host = nullptr, *drive = nullptr, *name = nullptr, *ext = nullptr;
         ivbool absolute = 0;
         const ivbool split = with_failure_at(
             n, [&] { return SysUrlSep("file://host/dir/sub/name.txt", &dir, &host, &drive, &name, &ext, &absolute); });
         if (!split)
             expect_reported();
         for (char *part : {dir, host, drive, name, ext})
             std::free(part);
         char *joined = with_failure_at(n, [] { return SysUrlCat("dir", "host", nullptr, "path", "name", "txt", 1); });
         if (!joined)
             expect_reported();
         std::free(joined);
     }},
    {"FileOpen",
     [](int64_t n) {
         // The C library's own shortage is a failed open (AO_WIN32_ERROR).
         FILE *f = with_failure_at(n, [] { return FileOpen(folder().file.c_str(), "r"); });
         if (f)
             FileClose(f);
         else
             expect_reported({AO_WIN32_ERROR, AO_NO_MEMORY});
     }},
    {"FileCopy",
     [](int64_t n) {
         const std::string target = folder().path + "/copy.txt";
         // A stream that cannot be had is a file that cannot be opened.
         const ivbool copied = with_failure_at(n, [&] { return FileCopy(folder().file.c_str(), target.c_str()); });
         if (!copied)
             expect_reported({AO_UNABLE_OPEN_FILE, AO_ERROR_MSG});
         std::remove(target.c_str());
     }},
    {"Directories",
     [](int64_t n) {
         DirHandle *dir = with_failure_at(n, [] { return DirOpen(folder().path.c_str()); });
         if (!dir) {
             expect_reported();
             return;
         }
         while (with_failure_at(n, [&] { return DirRead(dir); })) {
         }
         DirClose(dir);
     }},
    {"MemoryMap",
     [](int64_t n) {
         MemMapHandle *handle = nullptr;
         const int32_t mapped = with_failure_at(n, [&] { return memmap(folder().file.c_str(), &handle); });
         if (handle)
             MemUnmap(&handle);
         else if (mapped)
             expect_reported();
         // A file that cannot be made: the system's reason, or no memory
         // for it.
         const std::string missing = folder().path + "/missing/map.bin";
         const int32_t refused = with_failure_at(n, [&] { return memmap(missing.c_str(), &handle); });
         EXPECT_EQ(refused, -3);
         EXPECT_EQ(handle, nullptr);
         if (ivtest::failing::hit())
             expect_reported({AO_WIN32_ERROR, AO_NO_MEMORY});
         else
             EXPECT_EQ(ERR_GetLast(), AO_WIN32_ERROR);
     }},
    {"LinkLoad",
     [](int64_t n) {
         char *message = nullptr;
         // A library that cannot be loaded is told in the message only.
         void *entry =
             with_failure_at(n, [&] { return LinkLoad(LINKLOAD_FIXTURE, "linkload_fixture_entry", &message); });
         if (!entry)
             expect_reported({kNoReport, AO_NO_MEMORY});
         std::free(message);
     }},
    {"ByteSwap",
     [](int64_t n) {
         const int32_t values[2] = {1, 2};
         void *swapped = with_failure_at(n, [&] { return swap_bytes(values, 4, 2); });
         if (!swapped)
             expect_reported();
         std::free(swapped);
     }},

    // Environment.
    {"Environment",
     [](int64_t n) {
         SysSetEnv("ALLOC_FAILURE_VALUE", "present");
         expect_text(with_failure_at(n, [] { return SysGetEnv("ALLOC_FAILURE_VALUE", nullptr); }), "present");
         expect_text(with_failure_at(n, [] { return SysGetEnv("ALLOC_FAILURE_MISSING", "fallback"); }), "fallback");
         with_failure_at(n, [] { SysSetEnv("ALLOC_FAILURE_OTHER", "x"); });
         // Recorded whole, or refused with a report.
         if (with_failure_at(n, [] { return SysSetEnvOverride("ALLOC_FAILURE_TABLE", "kept"); }))
             expect_text(SysGetEnv("ALLOC_FAILURE_TABLE", nullptr), "kept");
         else
             expect_reported();
         EXPECT_FALSE(with_failure_at(n, [] { return SysSetEnvOverride("ALLOC=FAILURE", "x"); }));
         EXPECT_TRUE(ERR_isOccured());
         // The names keep their last value, or a stand-in, without memory.
         const char *user = with_failure_at(n, [] { return SysGetUserName(); });
         EXPECT_NE(user, nullptr);
         const char *host = with_failure_at(n, [] { return SysGetHostName(); });
         EXPECT_NE(host, nullptr);
     }},

    // Dates.
    {"Dates",
     [](int64_t n) {
         // No date, without a report.
         char *now = with_failure_at(n, [] { return GetCurrentDate(); });
         if (!now)
             expect_reported(kNoReport);
         std::free(now);
         expect_text(with_failure_at(n, [] { return ExtendODSDate("2024"); }), "20240101000000");
         char *asam = with_failure_at(n, [] { return ConvertGermanDate2AsamDate("23/12/24 10:11:12"); });
         if (!asam)
             expect_reported();
         std::free(asam);
         const char *formatted = with_failure_at(n, [] { return getFormatDate("%Y"); });
         (void)formatted;
     }},

    // Identifiers.
    {"Identifiers",
     [](int64_t n) {
         T_LONGLONG *id = with_failure_at(n, [] { return T_LONGLONGCreate(0, 7); });
         if (!id)
             expect_reported();
         std::free(id);
         expect_text(with_failure_at(n, [] { return LongLongToString(7, 0); }), "7");
         expect_text(with_failure_at(n, [] { return AO_IdToString(LongLongToAO_Id(9, 0)); }), "9");
     }},

    // SQL texts and MD5.
    {"SqlTexts",
     [](int64_t n) {
         int32_t capacity = 0;
         char *start = strclone("A");
         // On failure the list is gone (strappend frees it) or left as it was.
         char *list = with_failure_at(n, [&] { return SQL_AppendDBTName(start, "TABLE_A", &capacity); });
         if (!list || std::strcmp(list, "A, TABLE_A") != 0)
             expect_reported();
         std::free(list);
         SqlTimestamp *stamp = with_failure_at(n, [] { return SQL_ODS2Timestamp("20240102030405"); });
         if (stamp) {
             expect_text(with_failure_at(n, [&] { return SQL_Timestamp2ODS(stamp); }), "20240102030405000");
         } else {
             expect_reported();
         }
         std::free(stamp);
         SqlTimestamp *fromSql = with_failure_at(n, [] { return SQL_SQL2Timestamp("2024-01-02 03:04:05.006"); });
         if (fromSql) {
             expect_text(with_failure_at(n, [&] { return SQL_Timestamp2SQL(fromSql); }), "2024-01-02 03:04:05.006");
         } else {
             expect_reported();
         }
         std::free(fromSql);
         expect_text(with_failure_at(n, [] { return SQL_TimeStr2ODS("2.1.24 03:04:05.6"); }), "20240102030405006");
         expect_text(with_failure_at(n, [] { return SQL_TimeStr2ODS("20240102"); }), "20240102");
         expect_text(with_failure_at(n, [] { return CvtSQLValueString("it's"); }), "it''s");
     }},
    {"Md5",
     [](int64_t n) {
         char *hash = with_failure_at(n, [] { return MD5_Password("secret"); });
         if (!hash)
             expect_reported();
         std::free(hash);
     }},

    // Growable array.
    {"GrowableArray",
     [](int64_t n) {
         Arr *array = with_failure_at(n, [] { return ArrCreate(sizeof(int32_t)); });
         if (!array) {
             expect_reported();
             return;
         }
         for (int32_t v = 0; v < 40; ++v) {
             void *slot = with_failure_at(n, [&] { return ArrAppend(array, &v, ARR_MODE_COPY); });
             if (!slot) {
                 expect_reported();
                 break;
             }
         }
         ArrDestroy(array);
     }},

    // Collection.
    {"Collection",
     [](int64_t n) {
         ApplElem *elements[3];
         Collection *col = three_elements(elements);
         // A copy that fails part-way keeps what was copied, and says so
         // with AO_EVENT.
         Collection *values = COL_Create("values");
         for (int32_t v = 0; v < 3; ++v) {
             Generic *g = GEN_Create(DT_LONG, &v, nullptr);
             COL_AppendObject(values, g, 1);
             GEN_Delete(g);
         }
         Collection *copy = with_failure_at(n, [&] { return COL_Copy(values); });
         if (!copy || COL_GetCount(copy) != 3)
             expect_reported(kAnyEvent);
         COL_Delete(copy);
         COL_Delete(values);
         ObjectList *list = with_failure_at(n, [&] { return COL_GetObjectList(col, 0, 0); });
         if (list) {
             EXPECT_EQ(list->count, 3);
         } else
             expect_reported();
         ObjectListDelete(list);
         const ivbool appended = with_failure_at(n, [&] { return COL_AppendObject(col, elements[0], 1); });
         expect_done(appended);
         const ivbool named = with_failure_at(n, [&] { return COL_SetName(col, "renamed collection"); });
         expect_done(named);
         drop_elements(col, elements);
     }},
    {"CollectionCreate",
     [](int64_t n) {
         Collection *col = with_failure_at(n, [] { return COL_Create("created"); });
         if (!col)
             expect_reported();
         COL_Delete(col);
     }},

    // Object lists.
    {"ObjectLists",
     [](int64_t n) {
         ApplElem *elements[3];
         Collection *col = three_elements(elements);
         ObjectList *list = COL_GetObjectList(col, 0, 0);
         // A list that cannot be made is no list, without a report.
         ObjectList *unique = with_failure_at(n, [&] { return ObjectListUnique(list); });
         if (!unique)
             expect_reported(kNoReport);
         ObjectList *both = with_failure_at(n, [&] { return ObjectListOr(list, unique ? unique : list); });
         ObjectListDelete(both);
         ObjectListDelete(unique);
         with_failure_at(n, [&] { ObjectListSort(list, 0); });
         const ivbool present = with_failure_at(n, [&] { return ObjectListInsert(list, elements[0]); });
         EXPECT_TRUE(present);
         ObjectListDelete(list);
         drop_elements(col, elements);
     }},

    // Streams and byte streams.
    {"Streams",
     [](int64_t n) {
         // Counted streams give no stream, without a report.
         LongStream *longs = with_failure_at(n, [] { return LongStreamCreate(5); });
         if (!longs) {
             expect_reported(kNoReport);
             return;
         }
         LongStream *clone = with_failure_at(n, [&] { return LongStreamClone(longs); });
         if (!clone)
             expect_reported(kNoReport);
         LongStreamDelete(clone);
         LongStreamDelete(longs);
         NameValueUnitStream *named = with_failure_at(n, [] { return NameValueUnitStreamCreate(3); });
         if (!named)
             expect_reported(kNoReport);
         NameValueUnitStreamDelete(named);
     }},
    {"ByteStreams",
     [](int64_t n) {
         unsigned char bytes[] = {1, 2, 3};
         ByteStream list[2] = {{3, bytes}, {2, bytes}};
         int32_t size = 0;
         unsigned char *sequence = with_failure_at(n, [&] { return ByteStreamList2ByteStreamSeq(list, 2, &size); });
         if (!sequence) {
             expect_reported();
             return;
         }
         int32_t count = 0;
         ByteStream *back = with_failure_at(n, [&] { return ByteStreamSeq2ByteStreamList(sequence, size, &count); });
         if (back)
             ByteStreamListDelete(back, count);
         else
             expect_reported();
         std::free(sequence);
     }},

    // Generic values.
    {"GenericValues",
     [](int64_t n) {
         const double value = 2.5;
         // A format that cannot be copied ends the creation without a
         // report of its own.
         Generic *g = with_failure_at(n, [&] { return GEN_Create(DT_DOUBLE, &value, "%.2f"); });
         if (!g) {
             expect_reported({AO_NO_MEMORY, kNoReport});
             return;
         }
         // The text is the Generic's own.
         const char *printed = with_failure_at(n, [&] { return GEN_StrPrint(g); });
         if (printed) {
             EXPECT_STREQ(printed, "2.50");
         } else
             expect_reported();
         Generic *copy = with_failure_at(n, [&] { return GEN_Copy(g); });
         if (!copy)
             expect_reported();
         GEN_Delete(copy);
         const ivbool set = with_failure_at(n, [&] { return GEN_SetValueString(g, "7.25"); });
         expect_done(set);
         GEN_Delete(g);
         Generic *text = GEN_Create(DT_STRING, "words", nullptr);
         const ivbool changed = with_failure_at(n, [&] { return GEN_SetValue(text, "other words"); });
         expect_done(changed);
         GEN_Delete(text);
     }},

    // Sequences.
    {"Sequences",
     [](int64_t n) {
         const int32_t values[] = {3, 1, 2};
         Sequence *s = with_failure_at(n, [&] { return SEQ_Create(DT_LONG, 3, values, "%d", 0); });
         if (!s) {
             expect_reported();
             return;
         }
         Sequence *copy = with_failure_at(n, [&] { return SEQ_Copy(s); });
         if (!copy)
             expect_reported();
         SEQ_Delete(copy);
         const int32_t more[] = {4, 5, 6, 7};
         expect_done(with_failure_at(n, [&] { return SEQ_SetValue(s, 4, more); }));
         void *element = with_failure_at(n, [&] { return SEQ_GetElement(s, 1); });
         if (element) {
             EXPECT_EQ(*static_cast<int32_t *>(element), 5);
         }
         // The text is the Sequence's own buffer.
         const char *text = with_failure_at(n, [&] { return SEQ_StrPrint(s); });
         if (!text)
             expect_reported();
         SEQ_Delete(s);
     }},
    {"StringSequences",
     [](int64_t n) {
         StringList *list = StringListCreate(2);
         list->stream[0] = strclone("b");
         list->stream[1] = strclone("a");
         Sequence *s = SEQ_Create(DT_STRING, 2, nullptr, nullptr, 0);
         // A list that cannot be packed reports AO_EVENT.
         const ivbool set = with_failure_at(n, [&] { return SEQ_SetStringList(s, list); });
         if (!set)
             expect_reported(kAnyEvent);
         if (set) {
             const char *added = "c";
             const ivbool changed = with_failure_at(n, [&] { return SEQ_SetElement(s, 0, added); });
             if (!changed)
                 expect_reported({AO_NO_MEMORY, kAnyEvent});
             const char *text = with_failure_at(n, [&] { return SEQ_StrPrint(s); });
             if (!text)
                 expect_reported();
         }
         SEQ_Delete(s);
         StringListDelete(list);
     }},

    // Value conversions and comparison.
    {"ValueConversions",
     [](int64_t n) {
         void *value = with_failure_at(n, [] { return ConvertStringToValue("42", DT_LONG); });
         if (!value)
             expect_reported();
         std::free(value);
         int32_t count = 0;
         void *values = with_failure_at(n, [&] { return ConvertStringToValueSeq("1,2,3", DS_LONG, &count); });
         std::free(values);
         const ivbool matches = with_failure_at(
             n, [] { return CompareValue(DT_STRING, "Measurement", SELCOND_LIKE, DT_STRING, "Meas*"); });
         (void)matches;
     }},

    // Convert files.
    {"ConvertFiles",
     [](int64_t n) {
         int32_t two = 2;
         with_failure_at(n, [&] { return ConvertIvrelToServer(kServerFile.c_str(), "units", &two, 0); });
         ConvertIvrelToServerFree();
     }},

    // Thread registry and ownership.
    {"ThreadRegistry",
     [](int64_t n) {
         std::thread([n] {
             ERR_Reset();
             with_failure_at(n, [] { ThreadStart(); });
             if (!ThreadAlive(plat::thread_id()))
                 expect_reported();
             with_failure_at(n, [] { ThreadEnd(); });
         }).join();
     }},
    {"Ownership",
     [](int64_t n) {
         SetMultithreaded(TRUE);
         ApplElem *elements[3];
         Collection *col = three_elements(elements);
         ObjectList *list = COL_GetObjectList(col, 0, 0);
         with_failure_at(n, [&] { AttachObjectList(list); });
         with_failure_at(n, [&] { DetachObjectList(list); });
         with_failure_at(n, [&] { AttachObject(elements[1]); });
         with_failure_at(n, [&] { ThreadDetectDeadlock(); });
         with_failure_at(n, [&] { ThreadDetach(); });
         ObjectListDelete(list);
         drop_elements(col, elements);
         SetMultithreaded(FALSE);
     }},
    {"DeadlockBreak",
     [](int64_t n) {
         // Two threads, each owning one collection and waiting for the
         // other's: the detection reports the cycle and takes one
         // collection from its owner.  Short of memory, the search or the
         // break is left (a later detection tries again) with AO_NO_MEMORY,
         // or the taken collection is not noted for its owner's return
         // (AO_ARRAY_ERROR of the collection); a trace listing that cannot
         // be had is only left out.
         SetMultithreaded(TRUE);
         Collection *owned[2] = {COL_Create("x"), COL_Create("y")};
         for (Collection *col : owned)
             DetachObject(col);
         std::atomic<uint32_t> ids[2] = {0, 0};
         std::atomic<int> waiting{0};
         std::atomic<bool> done{false};
         auto party = [&](int me) {
             ThreadStart();
             AttachObject(owned[me]);
             ids[me].store(plat::thread_id());
             while (ids[1 - me].load() == 0)
                 std::this_thread::yield();
             ThreadAppendWaitingObject(ids[me].load(), owned[1 - me]);
             ThreadSetWaitFor(ids[1 - me].load());
             ThreadSetState(THREAD_STATE_WAITING);
             waiting++;
             while (!done.load())
                 std::this_thread::yield();
             ThreadSetState(THREAD_STATE_RUNNING);
             ThreadEnd();
         };
         std::thread first(party, 0), second(party, 1);
         while (waiting.load() < 2)
             std::this_thread::yield();
         ERR_Reset();
         with_failure_at(n, [] { ThreadDetectDeadlock(); });
         const bool broken = COL_GetUsedByThread(owned[0]) == 0 || COL_GetUsedByThread(owned[1]) == 0;
         if (!broken || ERR_GetLast() != AO_DEADLOCK_DETECT)
             expect_reported({AO_NO_MEMORY, AO_ARRAY_ERROR});
         done.store(true);
         first.join();
         second.join();
         for (Collection *col : owned)
             COL_Delete(col);
         SetMultithreaded(FALSE);
     }},
    {"ThreadEnd",
     [](int64_t n) {
         SetMultithreaded(TRUE);
         ApplElem *element = AE_Create("owned", nullptr);
         DetachObject(element);
         std::thread([&] {
             ThreadStart();
             AttachObject(element);
             ERR_Reset();
             with_failure_at(n, [] { ThreadEnd(); });
             // However short memory is, the thread leaves the registry and
             // gives up what it owns.
             EXPECT_FALSE(ThreadAlive(plat::thread_id()));
             EXPECT_EQ(AE_GetUsedByThread(element), 0u);
         }).join();
         SetMultithreaded(FALSE);
         AE_Delete(element);
     }},

    // Deferred release.
    {"DeferredRelease",
     [](int64_t n) {
         SetMultithreaded(TRUE);
         ApplElem *element = AE_Create("deferred", nullptr);
         AE_IncreaseRef(element);
         with_failure_at(n, [&] { releaseRefThread(element); });
         // The reference handed over is given back by the delete thread;
         // one still queued when the thread stops would be dropped with
         // the queue (as at the library's clean-up), the element left.
         for (int i = 0; i < 10000 && GetNumberOfObjectsToDelete() > 0; ++i)
             std::this_thread::sleep_for(std::chrono::milliseconds(1));
         EXPECT_EQ(GetNumberOfObjectsToDelete(), 0);
         SetMultithreaded(FALSE);
         ivrel::stop_delete_thread();
         ivrel::drop_delete_queue();
         AE_Delete(element);
     }},

    // Kind objects: a part that cannot be had ends the creation with the
    // part's report and AO_EVENT, or AO_EVENT alone.
    {"KindObjects",
     [](int64_t n) {
         ApplElem *element = with_failure_at(n, [] { return AE_Create("element", nullptr); });
         if (!element) {
             expect_reported({AO_NO_MEMORY, kAnyEvent});
             return;
         }
         InstElem *instance = with_failure_at(n, [&] { return IE_Create(element); });
         if (!instance)
             expect_reported({AO_NO_MEMORY, kAnyEvent});
         IE_Delete(instance);
         const int32_t values[] = {1, 2};
         // Values that cannot be had end the creation with AO_EVENT.
         LocalColumn *column = with_failure_at(n, [&] { return LC_Create("column", DT_LONG, 2, values); });
         if (!column)
             expect_reported({AO_NO_MEMORY, kAnyEvent});
         LC_Delete(column);
         SubMat *submatrix = with_failure_at(n, [] { return SM_Create(1, 0, "submatrix"); });
         if (!submatrix)
             expect_reported({AO_NO_MEMORY, kAnyEvent});
         SM_Delete(submatrix);
         AccessControlList *acl = with_failure_at(n, [] { return ACL_Create(); });
         if (!acl) {
             expect_reported({AO_NO_MEMORY, kAnyEvent});
         } else {
             AccessControlList *copy = with_failure_at(n, [&] { return ACL_Copy(acl); });
             if (!copy)
                 expect_reported({AO_NO_MEMORY, kAnyEvent});
             ACL_Delete(copy);
             ACL_Delete(acl);
         }
         AE_Delete(element);
     }},
};

class AllocationFailure : public testing::TestWithParam<Family> {};

TEST_P(AllocationFailure, EveryStepFailsCleanlyOrSucceeds) { walk(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Families, AllocationFailure, testing::ValuesIn(kFamilies),
                         [](const testing::TestParamInfo<Family> &info) { return std::string(info.param.name); });

// The hook itself: it fails exactly the armed allocation, of the armed thread.
TEST(FailingAllocator, FailsOnlyTheArmedAllocationOfTheArmedThread)
{
    void *kept[3] = {nullptr, nullptr, nullptr};
    with_failure_at(2, [&] {
        for (void *&block : kept)
            block = std::malloc(8);
    });
    EXPECT_TRUE(ivtest::failing::hit());
    EXPECT_NE(kept[0], nullptr);
    EXPECT_EQ(kept[1], nullptr);
    EXPECT_NE(kept[2], nullptr);
    for (void *block : kept)
        std::free(block);

    // Another thread allocates while this one is armed.
    std::atomic<bool> go{false};
    void *other = nullptr;
    std::thread worker([&] {
        while (!go.load())
            std::this_thread::yield();
        other = std::malloc(8);
    });
    with_failure_at(1, [&] {
        go.store(true);
        worker.join();
    });
    EXPECT_FALSE(ivtest::failing::hit());
    EXPECT_NE(other, nullptr);
    std::free(other);

    bool threw = false;
    with_failure_at(1, [&] {
        try {
            std::string text(100, 'x');
            threw = text.empty();
        } catch (const std::bad_alloc &) {
            threw = true;
        }
    });
    EXPECT_TRUE(threw);
    char *copy = with_failure_at(1, [] { return strdup("text"); });
    EXPECT_EQ(copy, nullptr);
    void *grown = with_failure_at(1, [] { return std::realloc(nullptr, 16); });
    EXPECT_EQ(grown, nullptr);
    std::printf("forwarding to %s\n", ivtest::failing::forwarding_to());
}

}  // namespace

}  // namespace alloc_failure_test
