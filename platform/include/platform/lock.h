// Re-entrant locks standing in for the original's critical sections.
#pragma once

namespace plat {

struct Lock;

// A new heap-allocated re-entrant lock; nullptr when memory runs out.
Lock *lock_create() noexcept;
// Enter/leave/destroy; a null lock is a no-op.
void lock_enter(Lock *lock) noexcept;
void lock_leave(Lock *lock) noexcept;
void lock_destroy(Lock *lock) noexcept;

}  // namespace plat
