// The allocation hook of failing_allocator.h.  The definitions below take
// the place of the C library's (and of a sanitizer's interceptors) for the
// whole program, the kernel's objects included; each one counts the call on
// an armed thread and fails it when the countdown reaches it, and otherwise
// forwards to the real allocator: the sanitizer runtime's interceptors when
// the program runs under AddressSanitizer or ThreadSanitizer (they are
// exported by the runtime; weak here, so a plain build finds none), else the
// C library's own entry points.
#include "failing_allocator.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *pointer, size_t size);
void __libc_free(void *pointer);

void *__interceptor_malloc(size_t size) __attribute__((weak));
void *__interceptor_calloc(size_t count, size_t size) __attribute__((weak));
void *__interceptor_realloc(void *pointer, size_t size) __attribute__((weak));
void __interceptor_free(void *pointer) __attribute__((weak));

// Present only in the ThreadSanitizer runtime: tells the two runtimes apart.
void __tsan_init() __attribute__((weak));
}

namespace {

// Constant-initialised, so that reaching them never allocates.
thread_local int64_t t_countdown = 0;  // 0: not armed
thread_local int64_t t_count = 0;
thread_local bool t_hit = false;
thread_local int64_t t_failures = 0;

// True when this allocation is the one to fail.
inline bool fail_now() noexcept
{
    if (t_countdown == 0)
        return false;
    ++t_count;
    if (--t_countdown != 0)
        return false;
    t_hit = true;
    ++t_failures;
    return true;
}

inline void *real_malloc(size_t size) noexcept
{
    return __interceptor_malloc ? __interceptor_malloc(size) : __libc_malloc(size);
}

inline void *real_calloc(size_t count, size_t size) noexcept
{
    return __interceptor_calloc ? __interceptor_calloc(count, size) : __libc_calloc(count, size);
}

inline void *real_realloc(void *pointer, size_t size) noexcept
{
    return __interceptor_realloc ? __interceptor_realloc(pointer, size) : __libc_realloc(pointer, size);
}

inline void real_free(void *pointer) noexcept
{
    if (__interceptor_free)
        __interceptor_free(pointer);
    else
        __libc_free(pointer);
}

void *new_or_throw(size_t size)
{
    if (size == 0)
        size = 1;
    if (fail_now())
        throw std::bad_alloc();
    void *pointer = real_malloc(size);
    if (!pointer)
        throw std::bad_alloc();
    return pointer;
}

void *new_or_null(size_t size) noexcept
{
    if (size == 0)
        size = 1;
    if (fail_now())
        return nullptr;
    return real_malloc(size);
}

}  // namespace

namespace ivtest::failing {

void arm(int64_t n) noexcept
{
    t_count = 0;
    t_hit = false;
    t_countdown = n > 0 ? n : 0;
}

void disarm() noexcept { t_countdown = 0; }
bool hit() noexcept { return t_hit; }
int64_t failures() noexcept { return t_failures; }
int64_t count() noexcept { return t_count; }

const char *forwarding_to() noexcept
{
    if (!__interceptor_malloc)
        return "libc";
    return __tsan_init ? "tsan" : "asan";
}

}  // namespace ivtest::failing

extern "C" {

void *malloc(size_t size)
{
    if (fail_now()) {
        errno = ENOMEM;
        return nullptr;
    }
    return real_malloc(size);
}

void *calloc(size_t count, size_t size)
{
    if (fail_now()) {
        errno = ENOMEM;
        return nullptr;
    }
    return real_calloc(count, size);
}

void *realloc(void *pointer, size_t size)
{
    if (fail_now()) {
        errno = ENOMEM;
        return nullptr;
    }
    return real_realloc(pointer, size);
}

void free(void *pointer) { real_free(pointer); }

// The sanitizers intercept these two without going through malloc.
char *strdup(const char *text)
{
    const size_t length = std::strlen(text) + 1;
    auto *copy = static_cast<char *>(malloc(length));
    if (copy)
        std::memcpy(copy, text, length);
    return copy;
}

char *strndup(const char *text, size_t limit)
{
    const size_t length = strnlen(text, limit);
    auto *copy = static_cast<char *>(malloc(length + 1));
    if (!copy)
        return nullptr;
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

}  // extern "C"

void *operator new(size_t size) { return new_or_throw(size); }
void *operator new[](size_t size) { return new_or_throw(size); }
void *operator new(size_t size, const std::nothrow_t &) noexcept { return new_or_null(size); }
void *operator new[](size_t size, const std::nothrow_t &) noexcept { return new_or_null(size); }
void operator delete(void *pointer) noexcept { real_free(pointer); }
void operator delete[](void *pointer) noexcept { real_free(pointer); }
void operator delete(void *pointer, size_t) noexcept { real_free(pointer); }
void operator delete[](void *pointer, size_t) noexcept { real_free(pointer); }
void operator delete(void *pointer, const std::nothrow_t &) noexcept { real_free(pointer); }
void operator delete[](void *pointer, const std::nothrow_t &) noexcept { real_free(pointer); }
