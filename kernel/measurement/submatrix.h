// The submatrix's record and what its files share beyond the exported
// routines.
#pragma once

#include <cstdint>

#include "objects/owner_thread.h"
#include "ivrel_base.h"
#include "ivrel_collection.h"
#include "ivrel_generic.h"
#include "ivrel_identifier.h"
#include "ivrel_object.h"
#include "ivrel_submatrix.h"
#include "ivrel_variable.h"

struct SubMat {
    ObjectHeader header;
    T_LONGLONG id;
    T_LONGLONG uniqueId;  // id of the own AoSubmatrix instance
    Generic *name;        // DT_STRING; none = no name
    Collection *cards;    // "smCardObj" of Variables, owned
    Collection *views;    // "usedInViews", owned
    int32_t firstPoint;
    int32_t numberOfPoints;     // 0 = take the maximum
    int32_t maxNumberOfPoints;  // 0 = not yet determined
    Collection *columns;        // "smValueObj", owned
    void *measurement;          // InstElem, counted reference
    void *ownInstance;          // InstElem, counted reference and back-reference
    T_LONGLONG measurementId;
    uint32_t state;  // ivrel::sm::kLoaded ...
    // The thread that is determining the maximum number of points, 0 when
    // none is: the columns' counts it asks meanwhile must not ask the
    // submatrix again.
    ivrel::OwnerThread measuring;
    // The cards whose words are heap blocks of the submatrix (set as owned):
    // only these are freed.
    Variable **ownedCards;
    int32_t ownedCardCount;
};

namespace ivrel::sm {

// State bits.
inline constexpr uint32_t kDeleting = 0x01;
inline constexpr uint32_t kLoaded = 0x02;
inline constexpr uint32_t kLoading = 0x04;
inline constexpr uint32_t kLinking = 0x08;
inline constexpr uint32_t kSelected = 0x20;
inline constexpr uint32_t kView = 0x40;
inline constexpr uint32_t kOwnedCards = 0x80;

// The name's text, "" for a nameless submatrix (for report texts).
inline const char *name_text(const SubMat *submatrix) noexcept
{
    const char *text = submatrix->name ? static_cast<const char *>(GEN_GetValue(submatrix->name)) : nullptr;
    return text ? text : "";
}

// Takes that very column (not a namesake) out of the submatrix's columns;
// it leaves the submatrix unless it is a member in another slot too.  True
// when it was taken out or was no member (also without a column
// collection); false when the deletion from the collection failed.  The
// object checks are the caller's.
bool remove_column_itself(SubMat *submatrix, struct LocalColumn *column) noexcept;

}  // namespace ivrel::sm
