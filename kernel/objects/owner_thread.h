// The owner field of the kinds that belong to one thread at a time
// (collections, application elements, local columns, access-control lists):
// the id of the thread that may use the object, 0 when it is free.  Object
// ownership hands the object from thread to thread; the field itself is read
// and written without a lock.
#pragma once

#include <atomic>
#include <cstdint>

#include "ivrel_thread.h"
#include "platform/thread.h"

namespace ivrel {

class OwnerThread {
public:
    uint32_t get() const noexcept { return thread_.load(std::memory_order_relaxed); }
    void set(uint32_t threadId) noexcept { thread_.store(threadId, std::memory_order_relaxed); }
    bool is_caller() const noexcept { return get() == plat::thread_id(); }
    // is_caller for a caller that knows its thread's id (`self`).
    bool is(uint32_t self) const noexcept { return get() == self; }

private:
    std::atomic<uint32_t> thread_;
};

// Before the calling thread uses the object: attached to it unless it owns
// the object already.
inline void attach_unless_owner(void *object, const OwnerThread &owner) noexcept
{
    if (!owner.is_caller())
        AttachObject(object);
}

// The same for a caller that knows its thread's id (`self`).
inline void attach_unless_owner(void *object, const OwnerThread &owner, uint32_t self) noexcept
{
    if (!owner.is(self))
        AttachObject(object);
}

}  // namespace ivrel
