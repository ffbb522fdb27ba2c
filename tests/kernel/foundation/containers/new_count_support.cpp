// The hook of new_count.h: the global operator new and delete of the whole
// program, the kernel's objects included, count on the calling thread and
// forward to malloc and free.
#include "new_count.h"

#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

thread_local uint64_t t_news = 0;  // constant-initialised: reaching it never allocates

void *allocate(size_t size) noexcept
{
    ++t_news;
    return std::malloc(size ? size : 1);
}

void *allocate_or_throw(size_t size)
{
    void *pointer = allocate(size);
    if (!pointer)
        throw std::bad_alloc();
    return pointer;
}

}  // namespace

uint64_t ivtest::news_so_far() noexcept { return t_news; }

void *operator new(size_t size) { return allocate_or_throw(size); }
void *operator new[](size_t size) { return allocate_or_throw(size); }
void *operator new(size_t size, const std::nothrow_t &) noexcept { return allocate(size); }
void *operator new[](size_t size, const std::nothrow_t &) noexcept { return allocate(size); }
void operator delete(void *pointer) noexcept { std::free(pointer); }
void operator delete[](void *pointer) noexcept { std::free(pointer); }
void operator delete(void *pointer, size_t) noexcept { std::free(pointer); }
void operator delete[](void *pointer, size_t) noexcept { std::free(pointer); }
void operator delete(void *pointer, const std::nothrow_t &) noexcept { std::free(pointer); }
void operator delete[](void *pointer, const std::nothrow_t &) noexcept { std::free(pointer); }
