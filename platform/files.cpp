/*
 * Wraps POSIX file calls: appending, copying, rotating, directory listing and shared mappings.
 * Failures are returned as false, null, -1 or a status, mostly with the cause in errno, which is
 * why cleanup on error paths preserves it. The helpers at the top retry calls that a signal
 * interrupts and serve the functions below. Handles from dir_search_start, mappings and
 * descriptors belong to the caller, who gives them back through the matching close or unmap
 * function.
 */
#include "platform/files.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <new>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

namespace {

// open, tried again when a signal interrupts it.
int open_retrying(const char *path, int flags, mode_t mode = 0)
{
    int fd;
    // O_CLOEXEC keeps the descriptor from leaking into programs started by exec.
    do
        fd = ::open(path, flags | O_CLOEXEC, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// Closes a descriptor without changing errno.
void close_keeping_errno(int fd)
{
    const int saved = errno;
    ::close(fd);
    errno = saved;
}

// Writes the whole block; false with errno set.
bool write_all(int fd, const char *data, size_t length)
{
    // write may take only part of the block: if 5000 of 8192 bytes are accepted, the next round
    // sends the remaining 3192.
    while (length > 0) {
        const ssize_t written = ::write(fd, data, length);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            // A write that returns 0 sets no errno, so one is supplied for the caller.
            if (written == 0)
                errno = EIO;
            return false;
        }
        data += written;
        length -= static_cast<size_t>(written);
    }
    return true;
}

}  // namespace

// ---- opening and appending

FILE *file_open(const char *path, const char *mode) noexcept
{
    if (!path || !mode) {
        errno = EINVAL;
        return nullptr;
    }
    return std::fopen(path, mode);
}

int file_append_descriptor(const char *path, bool truncate) noexcept
{
    if (!path) {
        errno = EINVAL;
        return -1;
    }
    // Opened without waiting: a FIFO that nobody reads would otherwise hold
    // the open (and the process) until a reader comes; it fails with ENXIO
    // instead.  Writes then block as on any descriptor.
    const int fd = open_retrying(path, O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | (truncate ? O_TRUNC : 0), 0600);
    if (fd < 0)
        return -1;
    // Only the nonblocking bit is cleared; O_APPEND stays, so each write still lands at the
    // current end of the file.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
        close_keeping_errno(fd);
        return -1;
    }
    return fd;
}

FILE *file_open_append(const char *path, bool truncate) noexcept
{
    const int fd = file_append_descriptor(path, truncate);
    if (fd < 0)
        return nullptr;
    // On success the stream owns the descriptor and fclose closes it; on failure it is still ours
    // to close.
    FILE *stream = ::fdopen(fd, "a");
    if (!stream)
        close_keeping_errno(fd);
    return stream;
}

// ---- copying, renaming, removing

CopyStatus file_copy(const char *source, const char *target, unsigned mode) noexcept
{
    if (!source || !target) {
        errno = EINVAL;
        return CopyStatus::SourceNotOpened;
    }
    const int in = open_retrying(source, O_RDONLY);
    if (in < 0)
        return CopyStatus::SourceNotOpened;
    struct stat sourceInfo {
    }, targetInfo{};
    // Compares device and inode before the target is opened, because O_TRUNC would empty the
    // source if both names, perhaps through a link, mean the same file. A target that does not
    // exist fails stat and passes on.
    if (::fstat(in, &sourceInfo) == 0 && ::stat(target, &targetInfo) == 0 && sourceInfo.st_dev == targetInfo.st_dev &&
        sourceInfo.st_ino == targetInfo.st_ino) {
        ::close(in);
        errno = EINVAL;
        return CopyStatus::TargetNotOpened;
    }
    const int out = open_retrying(target, O_WRONLY | O_CREAT | O_TRUNC, static_cast<mode_t>(mode));
    if (out < 0) {
        close_keeping_errno(in);
        return CopyStatus::TargetNotOpened;
    }
    // Holds the first error; a later failure of close does not replace it.
    int error = 0;
    char block[8192];
    for (;;) {
        const ssize_t got = ::read(in, block, sizeof block);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            error = errno;
        // Zero is the end of the file, a negative count a read error already recorded.
        if (got <= 0)
            break;
        if (!write_all(out, block, static_cast<size_t>(got))) {
            error = errno;
            break;
        }
    }
    // The close writes nothing that was not written, but may still report a
    // failed write of a file system that defers them.
    if (::close(out) != 0 && error == 0)
        error = errno ? errno : EIO;
    ::close(in);
    // Set after both closes, so errno is 0 for a full copy and otherwise the recorded error.
    errno = error;
    return error == 0 ? CopyStatus::Copied : CopyStatus::Incomplete;
}

bool file_rename(const char *from, const char *to) noexcept
{
    if (!from || !to) {
        errno = EINVAL;
        return false;
    }
    // An existing file at the new name is replaced in one step.
    return ::rename(from, to) == 0;
}

bool file_remove(const char *path) noexcept
{
    if (!path) {
        errno = EINVAL;
        return false;
    }
    // remove also deletes an empty directory, unlike file_remove_regular.
    return std::remove(path) == 0;
}

// ---- rotating and replacing files by name

namespace {

// lstat: true with the status when path names something.
bool status_of_name(const char *path, struct stat *status) { return path && ::lstat(path, status) == 0; }

}  // namespace

bool file_is_regular(const char *path) noexcept
{
    // lstat does not follow links, so a symbolic link to a regular file gives false.
    struct stat status {};
    return status_of_name(path, &status) && S_ISREG(status.st_mode);
}

bool file_is_replaceable(const char *path) noexcept
{
    if (!path)
        return false;
    struct stat status {};
    // A missing name counts as replaceable, since nothing would be lost; other lstat failures do
    // not.
    if (::lstat(path, &status) != 0)
        return errno == ENOENT;
    if (S_ISREG(status.st_mode))
        return true;
    errno = ENOTSUP;
    return false;
}

// Allows rotation only while path still names the very file that stream has open. If another file
// has taken the name, device or inode differ and the answer is false, as renaming would move a
// file that the stream does not write. The backup name must be free or a regular file.
bool file_may_rotate(const char *path, FILE *stream, const char *backup) noexcept
{
    if (!stream)
        return false;
    struct stat named {};
    struct stat opened {};
    if (!status_of_name(path, &named) || !S_ISREG(named.st_mode))
        return false;
    const int fd = ::fileno(stream);
    if (fd < 0 || ::fstat(fd, &opened) != 0)
        return false;
    if (named.st_dev != opened.st_dev || named.st_ino != opened.st_ino)
        return false;
    return file_is_replaceable(backup);
}

bool file_remove_regular(const char *path) noexcept
{
    if (!path) {
        errno = EINVAL;
        return false;
    }
    struct stat st {};
    if (::lstat(path, &st) != 0)
        return false;
    // Links, devices and FIFOs are refused with EPERM, directories with EISDIR; unlink is reached
    // for regular files only.
    if (!S_ISREG(st.st_mode)) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : EPERM;
        return false;
    }
    return ::unlink(path) == 0;
}

bool file_readable(const char *path) noexcept
{
    if (!path) {
        errno = EINVAL;
        return false;
    }
    // Really opening the file tests the permissions in force, and O_NONBLOCK keeps a FIFO without
    // a writer from blocking the call.
    const int fd = open_retrying(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return false;
    }
    ::close(fd);
    // A directory can be opened read-only, so it has to be turned down separately.
    if (S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return false;
    }
    return true;
}

// ---- looking at files

bool file_info(const char *path, FileInfo *info) noexcept
{
    if (!path) {
        errno = EINVAL;
        return false;
    }
    struct stat status {};
    // stat follows links, so type and size are those of the link's target.
    if (::stat(path, &status) != 0)
        return false;
    // A null info turns the call into a plain test of existence.
    if (info) {
        info->directory = S_ISDIR(status.st_mode);
        info->size = static_cast<uint64_t>(status.st_size);
    }
    return true;
}

// ---- working directory

bool change_directory(const char *path) noexcept
{
    if (!path) {
        errno = EINVAL;
        return false;
    }
    return ::chdir(path) == 0;
}

std::string current_directory()
{
    std::vector<char> buffer(PATH_MAX);
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size()))
            return buffer.data();
        // ERANGE means the buffer was too short, so it is doubled, from 4096 to 8192 and so on,
        // until it reaches 1 MiB. Any other error gives an empty string at once.
        if (errno != ERANGE || buffer.size() >= (1u << 20))
            return std::string();
        buffer.resize(buffer.size() * 2);
    }
}

// ---- directory listings

struct DirSearch {
    DIR *dir;
};

DirSearch *dir_search_start(const char *directory) noexcept
{
    DIR *dir = opendir(directory);
    if (!dir)
        return nullptr;
    // The nothrow form returns null instead of throwing out of a noexcept function; the open
    // directory is then closed here, as no caller would get it.
    auto *search = new (std::nothrow) DirSearch{dir};
    if (!search) {
        closedir(dir);
        errno = ENOMEM;
    }
    return search;
}

bool dir_search_next(DirSearch *search, char *name, size_t capacity) noexcept
{
    if (!search || capacity == 0)
        return false;
    const dirent *entry = readdir(search->dir);
    // The end of the listing and a read error both give false.
    if (!entry)
        return false;
    // Longer names are cut to fit: with a capacity of 5, "report" becomes "repo". The entries "."
    // and ".." are passed on like others.
    const size_t n = strnlen(entry->d_name, capacity - 1);
    std::memcpy(name, entry->d_name, n);
    name[n] = '\0';
    return true;
}

void dir_search_close(DirSearch *search) noexcept
{
    if (!search)
        return;
    closedir(search->dir);
    delete search;
}

// ---- shared mappings

int file_open_rw(const char *path, bool create) noexcept
{
    // With O_EXCL, creation fails with EEXIST if the name is taken, so only one of several
    // competing creators succeeds.
    return open_retrying(path, O_RDWR | (create ? O_CREAT | O_EXCL : 0), 0600);
}

bool file_fill_zero(int fd, size_t length) noexcept
{
    static const char zeros[1024] = {};
    while (length > 0) {
        // Writes from the current file offset in blocks of at most 1024 bytes: a length of 2500
        // takes 1024, 1024 and 452 when no write falls short.
        const size_t block = length < sizeof zeros ? length : sizeof zeros;
        const ssize_t written = write(fd, zeros, block);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        length -= static_cast<size_t>(written);
    }
    return true;
}

void *file_map_shared(int fd, size_t length) noexcept
{
    // Changes reach the file and other shared mappings of it, and the mapping stays valid after
    // the descriptor is closed. MAP_FAILED is not null, hence the translation.
    void *address = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    return address == MAP_FAILED ? nullptr : address;
}

void file_unmap(void *address, size_t length) noexcept
{
    if (address)
        munmap(address, length);
}

void file_close(int fd) noexcept
{
    // A negative descriptor from a failed open is ignored.
    if (fd >= 0)
        close(fd);
}

}  // namespace plat
