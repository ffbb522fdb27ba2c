// Directory listings and shared file mappings (the original's find-file
// search and file-mapping services).
#pragma once

#include <cstddef>

namespace plat {

// A running listing of one directory.
struct DirSearch;

// Starts listing the directory; nullptr with errno set on failure.
DirSearch *dir_search_start(const char *directory) noexcept;
// The next name ("." and ".." included) copied into name (cut to capacity);
// false when the listing has no more names.
bool dir_search_next(DirSearch *search, char *name, size_t capacity) noexcept;
void dir_search_close(DirSearch *search) noexcept;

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
