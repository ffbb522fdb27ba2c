// The process-wide keycode table as the code around it sees it.
#pragma once

#include <cstdint>

#include "ivrel_growable_array.h"

struct AccessKeyList;

namespace ivrel {

// The table's rows: KeycodeRow elements that the array makes and frees,
// kept in KeycodeCompare order; nullptr while there is no table.  The caller
// holds KeycodeLock for as long as it uses the array; taking it counts as
// a change of the rows (keycode_generation).
Arr *keycode_rows() noexcept;

// The generation of the rows: it moves on with every change of the rows
// (a row added, the table made or dropped, the rows taken by
// keycode_rows), so that keys made from the rows at one generation still
// hold while it is the same.
uint64_t keycode_generation() noexcept;

// The keycode counter: where KeycodeGet starts to look for a free number
// (a value past INT32_MAX starts it from 1).  For tests that must leave the
// process's numbering as they found it.
int64_t keycode_counter() noexcept;
void keycode_set_counter(int64_t next) noexcept;

// KeycodeGetRights for a whole 64-bit group id, telling a group without
// keys (NULL, *failed false) from a list that could not be made (NULL,
// *failed true, reported).
AccessKeyList *keycode_group_keys(int64_t group, bool *failed) noexcept;

}  // namespace ivrel
