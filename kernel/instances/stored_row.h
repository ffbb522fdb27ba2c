// The layout of the stored row an instance made of a load keeps until its
// attributes are made (see inst_elem.h): made and given back by the pool
// (instance_pool.cpp), read in place by passes over many instances, which
// take a cell without a call per value.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "model/application/appl_attr_facts.h"
#include "instances/inst_elem.h"
#include "ivrel_datatypes.h"

namespace ivrel {

// The most attributes a stored row keeps (one bit each in its `defined`).
inline constexpr int32_t kRowAtMost = 64;

// What an element's instances made of stored rows read of its attributes:
// the attributes in the element's order (each counted) with their facts as
// they were when the plan was made.  A plan never changes; the element
// holds its newest plan and, chained behind it, those it replaced (each
// with the element's reference), so that a plan a creation has read stays
// while the element does.  Each instance whose attributes are still
// deferred holds its plan as well.
struct RowPlan {
    std::atomic<int32_t> references;
    int32_t count;
    int32_t idPosition;  // the attribute whose base attribute is "id"
    int32_t cellBytes;   // the room of each cell of a row: 16 with a DT_DCOMPLEX attribute, else 8
    RowPlan *older;      // the plan this one replaced on the element
    ApplAttr *attributes[kRowAtMost];
    ApplAttrFacts facts[kRowAtMost];
};

// The values of a stored row an instance keeps until its attributes are
// made: one cell per attribute of its plan (of the plan's cellBytes),
// written as the attribute's setter writes its value into an empty
// attribute; a text's address (DT_STRING, DT_DATE) is kept in the cell and
// the text lies in the instance's block behind the cells.  The row lies in
// the instance's own block, behind its record, and holds the plan.
struct StoredRow {
    // Cleared (and given back) when the attributes are made; a reader of
    // the cells that finds none takes the attributes instead.  The element
    // keeps every plan an instance was made with, so one read here stays
    // while the reader holds the instance.
    std::atomic<RowPlan *> plan;
    uint64_t defined;  // bit i: cell i holds a value
    alignas(8) unsigned char cells[8];
};

// The cells run on past the record's own array into the rest of the
// instance's block: they are reached from the array's start, not indexed in
// it.
inline unsigned char *cell_at(StoredRow *row, const RowPlan *plan, int32_t i) noexcept
{
    unsigned char *cells = row->cells;
    return cells + static_cast<size_t>(i) * static_cast<size_t>(plan->cellBytes);
}

inline const unsigned char *cell_at(const StoredRow *row, const RowPlan *plan, int32_t i) noexcept
{
    const unsigned char *cells = row->cells;
    return cells + static_cast<size_t>(i) * static_cast<size_t>(plan->cellBytes);
}

inline const char *cell_text(const unsigned char *cell) noexcept
{
    const char *text = nullptr;
    std::memcpy(&text, cell, sizeof text);
    return text;
}

inline bool is_text_cell(DataType type) noexcept { return type == DT_STRING || type == DT_DATE; }

// The stored row behind an instance's attribute word; none when the
// attributes are made.
inline const StoredRow *stored_row_of(uintptr_t word) noexcept
{
    return word & 1 ? reinterpret_cast<const StoredRow *>(word & ~uintptr_t{1}) : nullptr;
}

// The plan of the stored row an instance keeps; none when its attributes
// are made (or being made by another thread just now).
inline const RowPlan *stored_row_plan(const InstElem *instance) noexcept
{
    const StoredRow *row = stored_row_of(instance->attributeWord.load(std::memory_order_acquire));
    return row ? row->plan.load(std::memory_order_acquire) : nullptr;
}

// stored_row_cell's work, inline for passes over many instances.
inline RowAnswer read_stored_cell(const InstElem *instance, int32_t position, RowCell &cell) noexcept
{
    const StoredRow *row = stored_row_of(instance->attributeWord.load(std::memory_order_acquire));
    if (!row)
        return RowAnswer::kNotKept;
    const RowPlan *plan = row->plan.load(std::memory_order_acquire);
    if (!plan)
        return RowAnswer::kNotKept;  // being made by another thread just now
    if (position < 0 || position >= plan->count)
        return RowAnswer::kOutside;
    cell.dataType = plan->facts[position].dataType;
    cell.defined = (row->defined >> position & 1) != 0;
    const unsigned char *stored = cell_at(row, plan, position);
    // What the attribute's value pointer would be: a text's address, else
    // the cell itself.
    cell.value = !cell.defined                 ? nullptr
                 : is_text_cell(cell.dataType) ? static_cast<const void *>(cell_text(stored))
                                               : static_cast<const void *>(stored);
    return RowAnswer::kCell;
}

}  // namespace ivrel
