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

// Where an object keeps its cards: the collection (made on the first card
// under the name given here, detached: it belongs to the object) and the
// list of the cards whose words are heap blocks of the object.  With a room
// field the list grows by doubling, else by one place at a time.
struct CardShelf {
    Collection *&cards;
    const char *collectionName;
    Variable **&owned;
    int32_t &ownedCount;
    int32_t *ownedRoom = nullptr;
};

// What set_card did: the word is stored; there was no room to record an
// owned word (nothing changed); another step failed (the collection,
// a new card or its value could not be made: the card keeps its word).
enum class CardSetting { kSet, kNoRoom, kFailed };

// The body of every card setter.  The card of that exact name (a new one
// appended to the collection when there is none) gets the word as a
// DT_LONGLONG Generic.  A heap block the card owned is freed when the card
// gets another word, and leaves the owned list; `owned` records the card in
// it.  The room for that record is made before anything changes, so that a
// block handed over is either recorded or stays the caller's.  The
// collection is held by the calling thread for the call.  No report: the
// caller reports in its own words.
CardSetting set_card(const CardShelf &shelf, const char *name, intptr_t word, bool owned) noexcept;

// Frees the heap block of every card in the owned list, then the list.
void free_owned_cards(Variable **&owned, int32_t &ownedCount) noexcept;

}  // namespace ivrel
