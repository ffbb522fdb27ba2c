// The trace and the second log file.
#include "ivrel_trace.h"

#include <atomic>

namespace {
std::atomic<int32_t> g_debug_level{0};
}

extern "C" IVREL_API int32_t GetDebugLevel(void) { return g_debug_level.load(std::memory_order_relaxed); }

extern "C" IVREL_API void SetDebugLevel(int32_t level) { g_debug_level.store(level, std::memory_order_relaxed); }
