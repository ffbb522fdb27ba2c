// libivrel.so loaded and unloaded at run time, as a host that loads its
// drivers does: the library really leaves the process at dlclose, comes back
// fresh at the next dlopen, and neither its delete thread nor a thread of the
// host that ends later runs into code that is gone.  A host takes the kernel
// down with Clean_Ivrel before it unloads the library; the unloading itself
// only stops the delete thread, closes and deletes, and leaves the thread
// registry and the delete queue where they are.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "ivrel_thread.h"
#include "library/library_probe.h"

namespace loading_test {

// GCC tells of the address sanitizer by a macro, clang by __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define IVTEST_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define IVTEST_ADDRESS_SANITIZER 1
#endif
#endif

#if defined(IVTEST_ADDRESS_SANITIZER)
// No leak check in this program.  What the kernel leaves in the process when
// it is unloaded (the objects it never destroys, so that its own threads can
// still use them while the static destructors run; the thread registry of a
// host that unloads it without Clean_Ivrel) cannot be told from a leak once
// the library's data is gone with it.
extern "C" __attribute__((visibility("default"), used)) const char *__asan_default_options()
{
    return "detect_leaks=0";
}
#endif

namespace {

using librarytest::eventually;
using librarytest::Probe;

bool library_in_process()
{
    void *handle = dlopen(IVREL_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
    if (handle)
        dlclose(handle);
    return handle != nullptr;
}

// libivrel.so, loaded for the object's life or until unload().
class Library {
public:
    Library() : handle_(dlopen(IVREL_LIBRARY, RTLD_NOW | RTLD_LOCAL)) {}
    ~Library()
    {
        if (handle_)
            dlclose(handle_);
    }
    Library(const Library &) = delete;
    Library &operator=(const Library &) = delete;

    bool loaded() const { return handle_ != nullptr; }
    bool unload()
    {
        const int rc = dlclose(handle_);
        handle_ = nullptr;
        return rc == 0;
    }
    // The exported routine or variable of that name, typed as its declaration.
    template <typename T>
    T *get(const char *name) const
    {
        return reinterpret_cast<T *>(dlsym(handle_, name));
    }

private:
    void *handle_;
};

#define IVREL(library, name) (library).get<decltype(name)>(#name)

// A one-way gate between threads.
class Gate {
public:
    void open()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        signal_.notify_all();
    }
    void wait()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        signal_.wait(lock, [this] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable signal_;
    bool open_ = false;
};

TEST(LibraryLoading, UnloadingRemovesTheLibraryAndReloadingStartsItAfresh)
{
    ASSERT_FALSE(library_in_process());
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        Library library;
        ASSERT_TRUE(library.loaded()) << dlerror();

        // A fresh start: the loading thread registered, single-threaded, no
        // delete thread.
        int marker = 0;
        EXPECT_TRUE(IVREL(library, ThreadSetException)(0, &marker));
        EXPECT_FALSE(IVREL(library, isMultithreaded)());
        EXPECT_EQ(IVREL(library, GetDeleteThreadId)(), 0u);

        // State left behind: multi-threaded mode and the delete thread.
        IVREL(library, SetMultithreaded)(TRUE);
        Probe probe;
        ASSERT_TRUE(IVREL(library, releaseRefThread)(&probe));
        ASSERT_TRUE(eventually([&] { return probe.destroyed.load() == 1; }));
        EXPECT_NE(IVREL(library, GetDeleteThreadId)(), 0u);

        IVREL(library, Clean_Ivrel)();
        ASSERT_TRUE(library.unload()) << dlerror();
        EXPECT_FALSE(library_in_process()) << "libivrel.so stays in the process after dlclose";
    }
}

TEST(LibraryLoading, UnloadingWaitsForTheDeleteThread)
{
    Probe probe;
    probe.delay = std::chrono::milliseconds(200);
    Library library;
    ASSERT_TRUE(library.loaded()) << dlerror();
    IVREL(library, SetMultithreaded)(TRUE);
    ASSERT_TRUE(IVREL(library, releaseRefThread)(&probe));
    ASSERT_TRUE(eventually([&] { return probe.inDestroy.load(); }));

    ASSERT_TRUE(library.unload());
    EXPECT_EQ(probe.destroyed.load(), 1) << "the library went while its delete thread worked";
    EXPECT_FALSE(library_in_process());
}

TEST(LibraryLoading, HostThreadThatEndsAfterTheUnloading)
{
    Gate registered, leave;
    std::thread host;
    {
        Library library;
        ASSERT_TRUE(library.loaded()) << dlerror();
        auto threadStart = IVREL(library, ThreadStart);
        host = std::thread([&] {
            threadStart();
            registered.open();
            leave.wait();
        });
        registered.wait();
        IVREL(library, Clean_Ivrel)();
        ASSERT_TRUE(library.unload());
        EXPECT_FALSE(library_in_process());
    }
    // The thread ends with the library gone: the library's notice of ending
    // threads must not be called.
    leave.open();
    host.join();

    Library again;
    ASSERT_TRUE(again.loaded()) << dlerror();
    int marker = 0;
    EXPECT_TRUE(IVREL(again, ThreadSetException)(0, &marker));
    IVREL(again, Clean_Ivrel)();
}

}  // namespace

}  // namespace loading_test
