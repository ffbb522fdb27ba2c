// The root object's record, shared by the files that make up the root: the
// object itself, its system variables and its INI catalog.
#pragma once

#include <cstdint>

#include "ivrel_asamc.h"
#include "ivrel_collection.h"
#include "ivrel_object.h"

struct LocalColumn;

struct AsamC {
    ObjectHeader header;
    Collection *systemVariables;  // "Ivrel System Variables"
    Collection *services;         // "Asam C Service List"
    Collection *loadedColumns;    // "lcList", made on first use
    Collection *baseElements;     // "bePool", made on first use
    Collection *enumerations;     // "edPool", made on first use
    char *catalogFile;            // set only when the catalog was loaded
    char *catalogProblem;         // why no catalog was read (none when read)
    char *baseModelProblem;       // why the named base model was not loaded
    char *baseModelVersion;       // set by the base-model loader
    int32_t columnClock;          // local-column clock
    // The local-column memory budget and what is in use, in bytes: 64 bits,
    // as MAX_LC_MEMORY megabytes pass 32 bits from 2048 up.  A budget of 0
    // switches memory accounting off.
    int64_t memoryBudget;
    int64_t memoryInUse;
    // The loaded columns in the order of their last use, oldest first,
    // linked through the columns; the same columns as "lcList", which holds
    // the references.
    LocalColumn *oldestListed;
    LocalColumn *newestListed;
    int32_t listedCount;
    int32_t maxLoadedColumns;  // MAX_NUMBER_LC; 0: no count limit
    int32_t columnsToFree;     // FREE_NUMBER_LC
    // Whether the root holds one creation of the list of loaded drivers
    // (the last step of its creation), which its destruction gives back.
    bool holdsDriverList;
};

namespace ivrel {

// AC_LoadInitFile for a root of the right kind; *errorNumber is the system's
// error number of an open or read that failed, 0 when none is known (no
// path, or the file was read).
bool load_catalog(AsamC *root, const char *path, int *errorNumber) noexcept;

// Whether the root's list of loaded local columns holds the column.
bool ac_holds_column(AsamC *root, LocalColumn *column) noexcept;

// A listed column was used: it becomes the newest of the list, with the next
// stamp of the root's clock, and the memory counted for it follows its used
// memory.  Nothing for a column the root does not list.
void ac_column_used(AsamC *root, LocalColumn *column) noexcept;

// The column leaves the order of its root's list and the memory counted for
// it is given back, without touching "lcList" (a column torn down while some
// list still named it).  Nothing for a column not listed.
void ac_unlink_column(LocalColumn *column) noexcept;

// The root goes: the columns it lists forget their place (the list itself
// gives back its references when it is deleted).
void ac_forget_listed_columns(AsamC *root) noexcept;

}  // namespace ivrel
