// The local column's record and what the measurement files share about it
// beyond the exported routines.
#pragma once

#include <cstdint>

#include "objects/owner_thread.h"
#include "ivrel_asamc.h"
#include "ivrel_base.h"
#include "ivrel_collection.h"
#include "ivrel_identifier.h"
#include "ivrel_local_column.h"
#include "ivrel_object.h"
#include "ivrel_sequence.h"
#include "ivrel_stream.h"

struct SubMat;
struct InstElem;
struct Service;

struct LocalColumn {
    ObjectHeader header;
    char *name;                 // owned; none = nameless
    int32_t dataType;           // 0 = the raw sequence's type
    Sequence *rawValues;        // owned; its count is the number of raw values, loaded or not
    ShortStream *flags;         // per-point flags, owned; none = the global flag applies
    struct SubMat *subMat;      // counted reference
    Collection *views;          // "usedInViews", owned
    void *measurementQuantity;  // InstElem, counted reference and back-reference
    void *ownInstance;          // InstElem, counted reference and back-reference
    T_LONGLONG id;
    T_LONGLONG quantityId;
    T_LONGLONG unitId;
    int32_t firstPoint;
    int32_t numberOfPoints;  // 0 = all points
    int32_t independent;
    int32_t implicit;
    int32_t sequenceRepresentation;  // -1 = not yet determined
    int32_t timestamp;               // 0 = not registered as loaded
    int64_t requiredMemory;          // cache; 0 = not computed
    int64_t usedMemory;              // cache; 0 = not computed
    Collection *cards;               // "cardObj" of Variables, owned
    Sequence *expandedValues;        // owned; none until expanded
    Sequence *parameters;            // DT_DOUBLE generation parameters, owned
    char *printBuffer;               // owned text of the last flag print
    void *service;                   // Service, counted reference; none = found through the instances
    T_LONGLONG measurementQuantityId;
    char *subMatName;  // owned
    char *idText;      // owned cache of the id as text
    ivrel::OwnerThread owner;
    uint16_t globalFlag;  // 0xFFFE unknown, 0xFFFF mixed, 15 none
    uint32_t state;       // ivrel::lc::kLoaded ...
    // The values as the last LC_GetValueInUnit converted them, owned: never
    // the column's own values, which stay in the column's unit.  Replaced by
    // the next conversion, dropped when the values change or are unloaded.
    Sequence *unitValues;
    // The cards whose words are heap blocks of the column (set as owned).
    struct Variable **ownedCards;
    int32_t ownedCardCount;
    int32_t ownedCardRoom;
    // The column's place in its root object's list of loaded columns, which
    // keeps them in the order of their last use (oldest first): the root
    // whose list holds the column (none: not listed), its neighbours there,
    // and the memory the root counted for it when it was listed or last used
    // (what the root gives back when the column leaves).
    AsamC *listedIn;
    LocalColumn *olderListed;
    LocalColumn *newerListed;
    int64_t countedMemory;
};

namespace ivrel {

namespace lc {

// State bits.
inline constexpr uint32_t kLoaded = 0x01;
inline constexpr uint32_t kLoading = 0x02;
inline constexpr uint32_t kLinked = 0x04;
inline constexpr uint32_t kDeleting = 0x08;
inline constexpr uint32_t kLoadable = 0x10;
inline constexpr uint32_t kView = 0x20;
inline constexpr uint32_t kOwnedCards = 0x40;

// Global flag words.
inline constexpr uint16_t kGlobalFlagUnknown = 0xFFFE;
inline constexpr uint16_t kGlobalFlagMixed = 0xFFFF;
inline constexpr uint16_t kNoFlags = 15;

inline constexpr const char *kMissing = "LocalColumn";

// Representations whose raw values are the values (explicit and external
// component).
inline bool keeps_raw_values(int32_t representation) noexcept { return representation == 0 || representation == 7; }

}  // namespace lc

// The object check of the column routines: AO_NO_OBJECT "LocalColumn",
// AO_WRONG_OBJECT "expected: LC, input: %d".
#define LC_CHECK(column, failure) IVREL_CHECK_OBJ(column, OBJ_LOCALCOLUMN, ::ivrel::lc::kMissing, "LC", failure)

// Before the calling thread uses the column: attached to it unless it owns
// the column already.
void lc_attach(LocalColumn *column) noexcept;

// The column leaves its submatrix: attached to the caller, the reference to
// the submatrix given back and the field
// cleared.  False for a missing or wrong column.
bool lc_leave_submat(LocalColumn *column) noexcept;

// The column's raw value sequence, lent; none after AO_NO_SEQUENCE with the
// column's name.
Sequence *lc_raw_of(LocalColumn *column) noexcept;

// The raw values present, loaded through LC_Load when they are not.  False
// after the load's report.
bool lc_ensure_loaded(LocalColumn *column) noexcept;

// The values as callers see them: the raw values for the representations
// that keep them, else the expanded values, expanded first when absent.
// NULL after a report.
void *lc_expandvalue(LocalColumn *column) noexcept;

// The column's values changed (raw values, parameters, representation): the
// expanded values and the values converted into another unit are dropped,
// so that no reader sees stale ones.
void lc_values_changed(LocalColumn *column) noexcept;

// The raw sequence's values were written in place (resized and filled by
// the caller): what LC_SetValuePtr does after taking a buffer over follows
// (the values derived from them dropped, the used memory counted again, the
// column loaded and in its root's loaded list, the timestamp renewed).
void lc_values_written_in_place(LocalColumn *column) noexcept;
// The values converted into another unit are dropped (a new conversion, an
// unload).
void lc_drop_unit_values(LocalColumn *column) noexcept;

// The column's access window {first, count}: attached; a first point that
// moves, and a count beyond the raw values (which then take count points
// without values), clear the loaded bit, so that the next access loads the
// window.  True; false after the report of a missing ("Local column") or
// wrong column.
bool lc_setaccess(LocalColumn *column, int32_t first, int32_t count) noexcept;

// The sequence whose elements LC_GetElement hands out, the column loaded
// first (failure: two AO_EVENT reports): for an implicit column of a
// computed representation the expanded values (expanded first; none:
// AO_EVENT), else the raw values.  The sequence refuses an index outside its
// count, which is the number of values it holds.  NULL after a report.
Sequence *lc_element_source(LocalColumn *column) noexcept;

// A loaded column gets the next stamp of its root object's clock; true when
// the column is not loaded or a root object was found.
bool lc_updatetimestamp(LocalColumn *column) noexcept;

// The root object of the column's service with a reference, or none.
AsamC *lc_root(LocalColumn *column) noexcept;

// The id held by the instance's reference attribute to elements of that
// base element (0 without one or without value): a DT_LONG value read as a
// signed 32-bit number and widened, a DT_LONGLONG value whole.
T_LONGLONG reference_id(InstElem *instance, int32_t baseId) noexcept;

// The target instance of that reference attribute (resolved on demand),
// with a reference; none without attribute or target.
InstElem *reference_target(InstElem *instance, int32_t baseId) noexcept;

}  // namespace ivrel
