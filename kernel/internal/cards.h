// Cards: named words a driver keeps on instances, instance attributes and
// local columns, each a Variable in the object's card collection.  A card
// stored as owned holds a heap block that the object frees; the object
// keeps the list of those cards beside the collection.
#pragma once

#include <cstdint>

#include "ivrel_collection.h"
#include "ivrel_variable.h"

namespace ivrel {

// The card of that name in the collection (names compared as
// VAR_CompareName mode 0), without a reference for the caller (the
// collection keeps it); nullptr for none or no collection.  The collection
// is in use by the calling thread.
Variable *find_card(Collection *cards, const char *name) noexcept;

// The position of the card in the list of owned cards, -1 when it is not
// there.
int32_t owned_card_index(Variable *const *owned, int32_t count, const Variable *card) noexcept;

// The word the card holds and whether it holds one.
bool card_word(Variable *card, intptr_t *word) noexcept;

// The word the card holds (0 for a card without value).
inline intptr_t card_word(Variable *card) noexcept
{
    intptr_t word = 0;
    card_word(card, &word);
    return word;
}

}  // namespace ivrel
