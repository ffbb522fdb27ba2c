// The operations table of the object kinds: the kernel's own and those of
// the API library, which registers its kinds through IVREL_RegisterKind.
#include <array>
#include <atomic>
#include <cstdlib>
#include <iterator>

#include "objects/kind.h"
#include "objects/kind_ops.h"
#include "objects/report.h"
#include "ivrel_error.h"
#include "ivrel_object.h"

namespace {

// The type codes the table holds: 64 from each first code of the kernel's
// objects, the API library's objects and its value structures.
constexpr size_t kRangeSlots = 64;
constexpr uint32_t kRangeStarts[] = {OBJ_APPLATTR, OBJ_API_FIRST, OBJ_TS_UNION};
constexpr size_t kKindSlots = kRangeSlots * std::size(kRangeStarts);

// Filled while the libraries are loaded, read by any thread afterwards.
// Zero before any registration: a lookup during start-up finds no kind
// rather than an unset table.
constinit std::array<std::atomic<const ivrel::KindOps *>, kKindSlots> g_kinds{};

// The slot of a type code; kKindSlots for a code outside the ranges.
size_t slot_of(uint32_t type) noexcept
{
    for (size_t range = 0; range < std::size(kRangeStarts); ++range)
        if (type >= kRangeStarts[range] && type - kRangeStarts[range] < kRangeSlots)
            return range * kRangeSlots + (type - kRangeStarts[range]);
    return kKindSlots;
}

}  // namespace

namespace ivrel {

PartBlock *make_part_block(size_t bytes, int32_t parts) noexcept
{
    void *memory = std::malloc(sizeof(PartBlock) + bytes);
    if (!memory)
        return nullptr;
    auto *block = new (memory) PartBlock;
    block->live.store(parts, std::memory_order_relaxed);
    return block;
}

void leave_part_block(PartBlock *block) noexcept
{
    // The last part frees the block; every part's destruction happens
    // before it (the parts may die on different threads).
    if (block->live.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    block->~PartBlock();
    std::free(block);
}

const KindOps *kind_ops(uint32_t type) noexcept
{
    const size_t slot = slot_of(type);
    if (slot >= kKindSlots)
        return nullptr;
    return g_kinds[slot].load(std::memory_order_acquire);
}

bool register_kind(const KindOps &ops) noexcept
{
    const size_t slot = slot_of(ops.type);
    if (slot >= kKindSlots)
        return false;
    g_kinds[slot].store(&ops, std::memory_order_release);
    return true;
}

}  // namespace ivrel

extern "C" IVREL_API ivbool IVREL_RegisterKind(const void *operations) noexcept
{
    if (!operations)
        return FALSE;
    return ivrel::register_kind(*static_cast<const ivrel::KindOps *>(operations)) ? TRUE : FALSE;
}
