// The operations table of the object kinds, and the report of a typed
// routine's check made through the kind mechanism.
#include <array>
#include <atomic>
#include <cstdio>

#include "internal/kind.h"
#include "internal/kind_ops.h"
#include "internal/report.h"
#include "ivrel_error.h"
#include "ivrel_object.h"

namespace {

constexpr uint32_t kFirstKind = OBJ_APPLATTR;
constexpr size_t kKindSlots = 64;

// Filled while the library is loaded, read by any thread afterwards.  Zero
// before any registration: a lookup during start-up finds no kind rather
// than an unset table.
constinit std::array<std::atomic<const ivrel::KindOps *>, kKindSlots> g_kinds{};

}  // namespace

namespace ivrel {

const KindOps *kind_ops(uint32_t type) noexcept
{
    const uint32_t slot = type - kFirstKind;
    if (type < kFirstKind || slot >= kKindSlots)
        return nullptr;
    return g_kinds[slot].load(std::memory_order_acquire);
}

bool register_kind(const KindOps &ops) noexcept
{
    const uint32_t slot = ops.type - kFirstKind;
    if (ops.type < kFirstKind || slot >= kKindSlots)
        return false;
    g_kinds[slot].store(&ops, std::memory_order_release);
    return true;
}

void report_kind_mismatch(const void *object, const char *missingName, const char *shortWord, const char *source,
                          int32_t line) noexcept
{
    if (!object) {
        ivrel::report(AO_NO_OBJECT, source, line, missingName);
        return;
    }
    char text[160];
    std::snprintf(text, sizeof text, "expected: %s, input: %d", shortWord,
                  static_cast<int>(static_cast<const ObjectHeader *>(object)->ObjType));
    ivrel::report(AO_WRONG_OBJECT, source, line, text);
}

}  // namespace ivrel
