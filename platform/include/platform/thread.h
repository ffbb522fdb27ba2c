// Thread identity.
#pragma once

#include <cstdint>

namespace plat {

// The kernel's id of the calling thread (gettid) as a 32-bit number, never 0.
uint32_t thread_id() noexcept;

// The process id.
int32_t process_id() noexcept;

}  // namespace plat
