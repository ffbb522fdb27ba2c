// The root object's record, shared by the files that make up the root: the
// object itself, its system variables and its INI catalog.
#pragma once

#include <cstdint>

#include "ivrel_asamc.h"
#include "ivrel_collection.h"
#include "ivrel_object.h"

struct AsamC {
    ObjectHeader header;
    Collection *systemVariables;  // "Ivrel System Variables"
    Collection *services;         // "Asam C Service List"
    Collection *loadedColumns;    // "lcList", made on first use
    Collection *baseElements;     // "bePool", made on first use
    Collection *enumerations;     // "edPool", made on first use
    char *catalogFile;            // set only when the catalog was loaded
    char *baseModelVersion;       // set by the base-model loader
    int32_t columnClock;          // local-column clock
    // The local-column memory budget and what is in use, in bytes: 64 bits,
    // as MAX_LC_MEMORY megabytes pass 32 bits from 2048 up.  A budget of 0
    // switches memory accounting off.
    int64_t memoryBudget;
    int64_t memoryInUse;
    int32_t maxLoadedColumns;  // MAX_NUMBER_LC; 0: no count limit
    int32_t columnsToFree;     // FREE_NUMBER_LC
    // Whether the root holds one creation of the list of loaded drivers
    // (the last step of its creation), which its destruction gives back.
    bool holdsDriverList;
};

struct LocalColumn;

namespace ivrel {

// Whether the root's list of loaded local columns holds the column.
bool ac_holds_column(AsamC *root, LocalColumn *column) noexcept;

}  // namespace ivrel
