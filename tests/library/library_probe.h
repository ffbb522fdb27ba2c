// An object for the shared-library tests: of a kind that no ownership rule
// knows, it counts its references itself and records its destruction; a
// delay, when set, holds the destroying thread for a while first, and a
// routine, when set, runs when it is destroyed.
#pragma once

#include <atomic>
#include <chrono>
#include <thread>

#include "ivrel_object.h"

namespace librarytest {

struct Probe {
    ObjectHeader header{OBJ_VARIABLE, nullptr, &Probe::release, nullptr, &Probe::add, 1};
    std::atomic<int> references{1};
    std::atomic<bool> inDestroy{false};
    std::atomic<int> destroyed{0};
    std::chrono::milliseconds delay{0};
    void (*onDestroyed)() = nullptr;

    static ivbool add(void *object)
    {
        static_cast<Probe *>(object)->references.fetch_add(1);
        return TRUE;
    }
    static ivbool release(void *object)
    {
        auto *probe = static_cast<Probe *>(object);
        if (probe->references.fetch_sub(1) == 1) {
            probe->inDestroy.store(true);
            std::this_thread::sleep_for(probe->delay);
            probe->destroyed.fetch_add(1);
            if (probe->onDestroyed)
                probe->onDestroyed();
        }
        return TRUE;
    }
};

// Waits until the condition holds; false after about ten seconds.
template <typename Condition>
bool eventually(Condition condition)
{
    for (int i = 0; i < 10000; ++i) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return condition();
}

}  // namespace librarytest
