// Files: opening, appending, copying, renaming and looking at files; the
// working directory; directory listings and shared file mappings (the
// original's find-file search and file-mapping services).  The kernel
// reaches the file system only through these routines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace plat {

// ---- opening and appending

// Opens a stream with an fopen mode ("r", "wb", "a+", ...); nullptr with
// errno set.
FILE *file_open(const char *path, const char *mode) noexcept;

// Opens a file for appending, created with mode 0600 when it does not exist
// (with truncate set, an existing file is emptied first).  Every write goes
// to the end of the file, also when another process appends to it.  The
// open never waits: a FIFO without a reader fails with ENXIO.  The
// descriptor, or -1 with errno set.
int file_append_descriptor(const char *path, bool truncate = false) noexcept;

// The same as a stream (log and trace files); nullptr with errno set.
FILE *file_open_append(const char *path, bool truncate = false) noexcept;

// ---- copying, renaming, removing

enum class CopyStatus {
    Copied,           // the target holds the whole content of the source
    SourceNotOpened,  // nothing was done
    TargetNotOpened,  // includes a target that is the source itself
    Incomplete        // a read, a write or the target's close failed
};

// Copies the whole content of source into target, which is emptied first or
// created with the given mode (less the process's umask).  A target that is
// the source file itself (by the same name or another link) is refused
// before it is opened, since opening it would empty the source.  Both files
// are closed on every path; with any status but Copied, errno tells why.
CopyStatus file_copy(const char *source, const char *target, unsigned mode) noexcept;

// rename and remove; false with errno set.
bool file_rename(const char *from, const char *to) noexcept;
bool file_remove(const char *path) noexcept;

// ---- rotating and replacing files by name
//
// Only a regular file is ever moved away, emptied through a copy or replaced
// by name; a character device, FIFO, socket, directory or symbolic link found
// under a configured name is written to (or left alone) instead.  Nothing here
// follows a link.

// Whether path names a regular file (a link is not followed).
bool file_is_regular(const char *path) noexcept;

// Whether path names nothing or a regular file (a link is not followed): a
// name that a rotated file may be moved to or that a new file may replace.
// False with errno ENOTSUP for anything else there, or with the reason the
// name cannot be looked at.
bool file_is_replaceable(const char *path) noexcept;

// Whether the file that stream has open may be rotated away under path to
// backup: path names a regular file, that file is the one open (same device
// and inode), and backup names nothing or a regular file.
bool file_may_rotate(const char *path, FILE *stream, const char *backup) noexcept;

// Removes the path only when it is a regular file itself (looked at with
// lstat: a symbolic link, a directory, a FIFO or a device is left alone, and
// a link is never followed).  False with errno set otherwise (EISDIR for a
// directory, EPERM for another kind, ENOENT when nothing is there).
bool file_remove_regular(const char *path) noexcept;

// Whether the file can be opened for reading and is not a directory (a
// FIFO is opened without waiting for a writer); false with errno set.
bool file_readable(const char *path) noexcept;

// ---- looking at files

struct FileInfo {
    bool directory = false;
    uint64_t size = 0;  // bytes
};

// Follows links.  False with errno set when the path names nothing (ENOENT)
// or cannot be looked at.
bool file_info(const char *path, FileInfo *info) noexcept;

// ---- working directory

// chdir; false with errno set.
bool change_directory(const char *path) noexcept;
// getcwd; empty with errno set when it cannot be told.
std::string current_directory();

// ---- directory listings

// A running listing of one directory.
struct DirSearch;

// Starts listing the directory; nullptr with errno set on failure.
DirSearch *dir_search_start(const char *directory) noexcept;
// The next name ("." and ".." included) copied into name (cut to capacity);
// false when the listing has no more names.
bool dir_search_next(DirSearch *search, char *name, size_t capacity) noexcept;
void dir_search_close(DirSearch *search) noexcept;

// ---- shared mappings

// Opens a file for reading and writing: an existing one, or (create set) a
// new one with mode 0600 that must not exist yet.  The descriptor, or -1 with
// errno set.
int file_open_rw(const char *path, bool create) noexcept;
// Writes length zero bytes in blocks of 1024; false with errno set.
bool file_fill_zero(int fd, size_t length) noexcept;
// Maps length bytes of the file for reading and writing, shared with every
// other mapping of it; nullptr with errno set.
void *file_map_shared(int fd, size_t length) noexcept;
void file_unmap(void *address, size_t length) noexcept;
void file_close(int fd) noexcept;

}  // namespace plat
