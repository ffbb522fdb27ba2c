// Files, directory listings, shared file mappings, heap blocks, run-time
// loading of libraries, byte order and floating-point tests.  The kernel
// opens its catalog, base-model and convert files with FileOpen and loads
// drivers with LinkLoad; the rest serves the storage drivers.
#include "ivrel_error.h"
#include "ivrel_files.h"
#include "ivrel_thread.h"
#include "ivrel_trace.h"

#include "foundation/errors/boundary.h"
#include "objects/report.h"

#include "platform/dynlib.h"
#include "platform/files.h"
#include "platform/never_destroyed.h"
#include "platform/syserr.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_set>

// The state of one directory listing. DirOpen creates it and enters it in the live set, DirRead
// opens the search on its first call and steps it, and DirClose takes it out of the set before
// deleting it. The entry is stored inside the handle, so the pointer DirRead returns is
// overwritten by the next read and dies with the handle.
struct DirHandle {
    uint32_t check;
    plat::DirSearch *search;  // none until the first read
    bool started;
    int32_t count;  // entries read so far
    std::string path;
    DirEntry entry;
};

// Allocated with calloc and released with free, so it must stay a plain structure without
// constructors or owning members.
struct MemMapHandle {
    void *address;
    size_t length;
};

namespace {

constexpr uint32_t kDirCheckWord = 0xFEFEABABu;
constexpr size_t kNewMappingLength = 1024;
// Size of the buffer for LinkLoad's messages, terminator included: a longer text is cut to 1023
// characters.
constexpr size_t kLinkMessageLimit = 1024;
constexpr int32_t kFileTraceLevel = 6;

using ivrel::report;

// The live directory handles.  A handle is looked up here before it is
// touched, so that a closed or foreign pointer is refused without reading it.
// A driver may still close a listing while the process exits.
struct LiveDirs {
    std::mutex mutex;
    std::unordered_set<const DirHandle *> handles;
};

LiveDirs &live_dirs() noexcept
{
    static plat::NeverDestroyed<LiveDirs> dirs;
    return dirs.get();
}

// The order of the tests matters: the set is asked first, and the check word is read only when the
// pointer is known to be a live handle.
bool is_live(const DirHandle *handle)
{
    LiveDirs &dirs = live_dirs();
    std::lock_guard<std::mutex> guard(dirs.mutex);
    return handle && dirs.handles.count(handle) != 0 && handle->check == kDirCheckWord;
}

// Formats with one or two "%s" both work, because snprintf ignores surplus arguments. The text
// comes from strdup, so whoever receives it must release it with free.
char *new_message(const char *format, const char *first, const char *second = nullptr)
{
    char buffer[kLinkMessageLimit];
    std::snprintf(buffer, sizeof buffer, format, first, second);
    return strdup(buffer);
}

// Writes the bytes in reverse order, for example 01 02 03 04 becomes 04 03 02 01. The two ranges
// must not overlap, since the first byte written would destroy one still to be read.
void reverse_copy(unsigned char *to, const unsigned char *from, size_t size)
{
    for (size_t i = 0; i < size; ++i)
        to[i] = from[size - 1 - i];
}

}  // namespace

// ---------------------------------------------------------------- files

namespace {
FILE *open_file(const char *path, const char *mode);
}  // namespace

extern "C" IVREL_API FILE *FileOpen(const char *path, const char *mode) noexcept
{
    // open_file builds strings, which can throw, and an exception leaving a noexcept function
    // would end the process; the work therefore runs inside guarded.
    return ivrel::guarded<FILE *>(nullptr, "FileOpen", [&] { return open_file(path, mode); });
}

namespace {
FILE *open_file(const char *path, const char *mode)
{
    if (!path || !mode) {
        report(AO_WRONG_ARGUMENTS, "fileopen", __LINE__, "FileOpen");
        return nullptr;
    }
    FILE *stream = plat::file_open(path, mode);
    if (!stream) {
        // Saved at once, because building the text, reporting and tracing may all change errno.
        const int error_number = errno;
        const std::string reason = plat::error_text(error_number);
        report(AO_WIN32_ERROR, "fileopen", __LINE__, reason.c_str());
        if (GetDebugLevel() >= kFileTraceLevel)
            IVREL_Debug("Unable to open file %s with mode %s, reason %s\n", 0, path, mode, reason.c_str());
        errno = error_number;  // the caller may name the reason too
    }
    return stream;
}
}  // namespace

extern "C" IVREL_API int32_t FileClose(FILE *stream) noexcept
{
    // Closing no stream counts as success, so callers need not test for null first.
    if (!stream)
        return 0;
    // fclose ends the stream even when it fails; the caller must not use or close it again.
    // Buffered data is written here, so an earlier write problem may show up only now.
    const int result = std::fclose(stream);
    if (result == EOF)
        ivrel::guarded("FileClose", [] {
            const std::string reason = plat::error_text(errno);
            report(AO_WIN32_ERROR, "fileclose", __LINE__, reason.c_str());
            if (GetDebugLevel() >= kFileTraceLevel)
                IVREL_Debug("Unable to close file, reason %s\n", 0, reason.c_str());
        });
    return result;
}

extern "C" IVREL_API ivbool FileCopy(const char *source, const char *target) noexcept
{
    if (!source || !target) {
        report(AO_WRONG_ARGUMENTS, "filecopy", __LINE__, "FileCopy");
        return FALSE;
    }
    // A target that is the source itself is refused: opening it for writing
    // would empty the source before a byte is read.  A failed read or a
    // target that cannot be written completely is a failure: the whole file
    // was not copied.
    switch (plat::file_copy(source, target, 0666)) {
    case plat::CopyStatus::Copied: return TRUE;
    case plat::CopyStatus::SourceNotOpened: report(AO_UNABLE_OPEN_FILE, "filecopy", __LINE__, source); return FALSE;
    case plat::CopyStatus::TargetNotOpened: report(AO_UNABLE_OPEN_FILE, "filecopy", __LINE__, target); return FALSE;
    case plat::CopyStatus::Incomplete: break;
    }
    // EIO stands in when errno holds nothing, so the report never names error 0. The text needs at
    // most 8 + 11 characters and the terminator, 20 bytes, and fits the buffer.
    const int error_number = errno ? errno : EIO;
    char parameter[32];
    std::snprintf(parameter, sizeof parameter, "ErrNo = %d", error_number);
    report(AO_ERROR_MSG, "filecopy", __LINE__, parameter);
    return FALSE;
}

// ---------------------------------------------------------- directories

extern "C" IVREL_API DirHandle *DirOpen(const char *path) noexcept
{
    // Argument and path failures are told through errno alone; only a lack of memory is reported
    // as well.
    if (!path) {
        errno = EINVAL;
        return nullptr;
    }
    plat::FileInfo info;
    // Whatever the reason the query failed, the caller sees ENOENT.
    if (!plat::file_info(path, &info)) {
        errno = ENOENT;
        return nullptr;
    }
    if (!info.directory) {
        errno = ENOTDIR;
        return nullptr;
    }
    try {
        // The directory itself is not opened yet; that waits for the first DirRead.
        auto *handle = new DirHandle{kDirCheckWord, nullptr, false, 0, path, {}};
        LiveDirs &dirs = live_dirs();
        std::lock_guard<std::mutex> guard(dirs.mutex);
        // The insertion can throw as well. The handle is then not in the set and nobody else knows
        // it, so it is deleted here before the outer handler turns the exception into ENOMEM.
        try {
            dirs.handles.insert(handle);
        } catch (...) {
            delete handle;
            throw;
        }
        return handle;
    } catch (...) {
        report(AO_NO_MEMORY, "diropen", __LINE__, "DirOpen");
        errno = ENOMEM;
        return nullptr;
    }
}

extern "C" IVREL_API DirEntry *DirRead(DirHandle *handle) noexcept
{
    if (!is_live(handle)) {
        errno = EINVAL;
        return nullptr;
    }
    // The flag is set before the search starts, so a start that fails is not tried again: every
    // later read of this handle returns null too.
    if (!handle->started) {
        handle->started = true;
        handle->search = plat::dir_search_start(handle->path.c_str());
    }
    if (!handle->search || !plat::dir_search_next(handle->search, handle->entry.d_name, sizeof handle->entry.d_name))
        return nullptr;
    ++handle->count;
    // Every entry carries the same number, so d_ino cannot tell two entries apart.
    handle->entry.d_ino = 0xFFFF;
    return &handle->entry;
}

extern "C" IVREL_API void DirClose(DirHandle *handle) noexcept
{
    {
        LiveDirs &dirs = live_dirs();
        std::lock_guard<std::mutex> guard(dirs.mutex);
        // Erasing the handle under the lock is what claims it: when two threads close the same
        // one, a single erase succeeds and the other caller gets EINVAL.
        if (!handle || dirs.handles.erase(handle) == 0 || handle->check != kDirCheckWord) {
            errno = EINVAL;
            return;
        }
    }
    // From here on the handle belongs to this call alone, so the search is closed without holding
    // up other listings on the lock.
    handle->check = 0;
    plat::dir_search_close(handle->search);
    delete handle;
}

// ------------------------------------------------------------- mappings

extern "C" IVREL_API int32_t memmap(const char *path, MemMapHandle **handle) noexcept
{
    // The result is 0 with *handle set, -1 when the file's state cannot be read for a reason other
    // than its absence, and -3 for wrong arguments, lack of memory or a file that cannot be
    // opened, filled or mapped. After a failure *handle is null, if there is a place for it.
    if (!handle) {
        report(AO_WRONG_ARGUMENTS, "memmap", __LINE__, "memmap");
        return -3;
    }
    *handle = nullptr;
    if (!path) {
        report(AO_WRONG_ARGUMENTS, "memmap", __LINE__, "memmap");
        return -3;
    }
    auto *map = static_cast<MemMapHandle *>(std::calloc(1, sizeof(MemMapHandle)));
    if (!map) {
        report(AO_NO_MEMORY, "memmap", __LINE__, "memmap");
        return -3;
    }

    plat::FileInfo info;
    bool create = false;
    if (!plat::file_info(path, &info)) {
        // Only a file that does not exist is created; any other failure must not lead to a new
        // file being made.
        if (errno != ENOENT) {
            std::free(map);
            return -1;
        }
        create = true;
        map->length = kNewMappingLength;
    } else {
        map->length = static_cast<size_t>(info.size);
    }

    const int fd = plat::file_open_rw(path, create);
    // A new file is empty, and touching mapped pages beyond a file's end faults. It is therefore
    // filled with zeros to its 1024 bytes before it is mapped.
    bool ok = fd >= 0 && (!create || plat::file_fill_zero(fd, map->length));
    if (ok)
        ok = (map->address = plat::file_map_shared(fd, map->length)) != nullptr;
    // Taken before the close, which may change errno.
    const int error_number = errno;
    plat::file_close(fd);  // the view stays valid until MemUnmap
    if (!ok) {
        std::free(map);
        ivrel::guarded("memmap",
                       [&] { report(AO_WIN32_ERROR, "memmap", __LINE__, plat::error_text(error_number).c_str()); });
        return -3;
    }
    *handle = map;
    return 0;
}

extern "C" IVREL_API void *memGetAddr(const MemMapHandle *handle) noexcept
{
    return handle ? handle->address : nullptr;
}

extern "C" IVREL_API size_t memGetLength(const MemMapHandle *handle) noexcept { return handle ? handle->length : 0; }

extern "C" IVREL_API void MemUnmap(MemMapHandle **place) noexcept
{
    // The caller's pointer is cleared at the end, so a second call with the same place does
    // nothing.
    if (!place || !*place)
        return;
    plat::file_unmap((*place)->address, (*place)->length);
    std::free(*place);
    *place = nullptr;
}

// ---------------------------------------------------------------- heap

extern "C" IVREL_API void *MemMalloc(size_t size) noexcept { return std::malloc(size); }

// As with realloc, a null block means a fresh allocation, and on failure the old block stays valid
// and still has to be freed.
extern "C" IVREL_API void *MemRealloc(void *block, size_t size) noexcept { return std::realloc(block, size); }

extern "C" IVREL_API void *MemCalloc(size_t count, size_t size) noexcept { return std::calloc(count, size); }

extern "C" IVREL_API void MemFree(void *block) noexcept { std::free(block); }

// ------------------------------------------------------------ libraries

extern "C" IVREL_API void *LinkLoad(const char *file, const char *entry, char **message) noexcept
{
    // Cleared first, so a text found there after the call was set by this call.
    if (message)
        *message = nullptr;
    if (!file || !entry) {
        report(AO_WRONG_ARGUMENTS, "linkload", __LINE__, "LinkLoad");
        return nullptr;
    }
    try {
        std::string error;
        // The loader's detailed reason goes to the trace only; the caller's message just names the
        // library.
        void *library = plat::library_load(file, &error);
        if (!library) {
            if (GetDebugLevel() >= kFileTraceLevel)
                IVREL_Debug("LinkLoad: %s\n", 0, error.c_str());
            if (message)
                *message = new_message("Cannot load library <%s>.", file);
            return nullptr;
        }
        if (GetDebugLevel() >= kFileTraceLevel)
            IVREL_Debug("LinkLoad: library <%s> loaded from <%s>.\n", 0, file, plat::library_path(library).c_str());

        using EntryRoutine = void *(*)();
        // The entry must take no arguments and return a pointer. LinkLoad calls it and hands back
        // what it returns, not the address of the routine or the library.
        auto routine = reinterpret_cast<EntryRoutine>(plat::library_symbol(library, entry));
        void *result = routine ? routine() : nullptr;
        // A routine that is missing and one that returns null give the same message.
        if (!result && message)
            *message = new_message("Cannot find address for routine <%s> in library <%s>.", entry, file);
        return result;
    } catch (...) {
        report(AO_NO_MEMORY, "linkload", __LINE__, "LinkLoad");
        return nullptr;
    }
}

extern "C" IVREL_API const char *GetIvrelVersion(void) noexcept { return versionList[0].version; }

// ---------------------------------------------------------- byte order

extern "C" IVREL_API void *swap_bytes(const void *data, int32_t size, int32_t count) noexcept
{
    if (!data || size < 0 || count < 0) {
        report(AO_WRONG_ARGUMENTS, "swap_bytes", __LINE__, "swap_bytes");
        return nullptr;
    }
    const size_t total = static_cast<size_t>(size) * static_cast<size_t>(count);
    // malloc may return null for zero bytes, which would look like a lack of memory, so at least
    // one byte is asked for.
    auto *result = static_cast<unsigned char *>(std::malloc(total ? total : 1));
    if (!result) {
        report(AO_NO_MEMORY, "swap_bytes", __LINE__, "swap_bytes");
        return nullptr;
    }
    const auto *in = static_cast<const unsigned char *>(data);
    // Elements of any other size are copied unchanged, so the caller gets a new block to free in
    // either case.
    if (size == 2 || size == 4 || size == 8) {
        for (size_t offset = 0; offset < total; offset += static_cast<size_t>(size))
            reverse_copy(result + offset, in + offset, static_cast<size_t>(size));
    } else {
        std::memcpy(result, in, total);
    }
    return result;
}

extern "C" IVREL_API void *swap_bytestream(const void *data, int32_t total, ivbool nativeOrder) noexcept
{
    if (!data || total < 0) {
        report(AO_WRONG_ARGUMENTS, "swap_bytestream", __LINE__, "swap_bytestream");
        return nullptr;
    }
    // The data is a run of records, each a four-byte length followed by that many bytes. Only the
    // lengths are reversed; the contents are copied as they are.
    const size_t size = static_cast<size_t>(total);
    auto *result = static_cast<unsigned char *>(std::malloc(size ? size : 1));
    if (!result) {
        report(AO_NO_MEMORY, "swap_bytestream", __LINE__, "swap_bytestream");
        return nullptr;
    }
    const auto *in = static_cast<const unsigned char *>(data);
    size_t offset = 0;
    // A record that would run past the total is cut there: nothing is read
    // or written beyond the given size.
    while (offset + sizeof(uint32_t) <= size) {
        reverse_copy(result + offset, in + offset, sizeof(uint32_t));
        uint32_t length;
        // The length must be read in this machine's order: from the input when that is native,
        // otherwise from the bytes just reversed. On a little-endian machine, 00 00 00 03 becomes
        // 03 00 00 00 and gives 3. memcpy is used because records may start at unaligned offsets.
        std::memcpy(&length, nativeOrder ? in + offset : result + offset, sizeof length);
        offset += sizeof(uint32_t);
        // With 10 bytes in all and a first length of 100, 6 bytes remain after the length and 6
        // are copied.
        const size_t bytes = length < size - offset ? length : size - offset;
        std::memcpy(result + offset, in + offset, bytes);
        offset += bytes;
    }
    // Up to three bytes too short to hold a length are copied unchanged.
    std::memcpy(result + offset, in + offset, size - offset);
    return result;
}

// ------------------------------------------------------ floating point

extern "C" IVREL_API int isFin(double value) noexcept { return std::isfinite(value) ? 1 : 0; }

// Infinity gives 0 here and in isFin, so the two together tell finite values, infinities and NaN
// apart.
extern "C" IVREL_API int isNaN(double value) noexcept { return std::isnan(value) ? 1 : 0; }
