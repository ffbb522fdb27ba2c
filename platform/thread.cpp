#include "platform/thread.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace plat {

uint32_t thread_id() noexcept
{
    // Read on nearly every call of the kernel.
    static thread_local uint32_t id = 0;
    if (id == 0) {
        id = static_cast<uint32_t>(syscall(SYS_gettid));
        if (id == 0)
            id = 1;
    }
    return id;
}

int32_t process_id() noexcept { return static_cast<int32_t>(getpid()); }

}  // namespace plat
