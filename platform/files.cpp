#include "platform/files.h"

#include <cerrno>
#include <cstring>
#include <new>

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace plat {

struct DirSearch {
    DIR *dir;
};

DirSearch *dir_search_start(const char *directory) noexcept
{
    DIR *dir = opendir(directory);
    if (!dir)
        return nullptr;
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
    if (!entry)
        return false;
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

int file_open_rw(const char *path, bool create) noexcept
{
    const int flags = O_RDWR | O_CLOEXEC | (create ? O_CREAT | O_EXCL : 0);
    int fd;
    do
        fd = open(path, flags, 0600);
    while (fd < 0 && errno == EINTR);
    return fd;
}

bool file_fill_zero(int fd, size_t length) noexcept
{
    static const char zeros[1024] = {};
    while (length > 0) {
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
    if (fd >= 0)
        close(fd);
}

}  // namespace plat
