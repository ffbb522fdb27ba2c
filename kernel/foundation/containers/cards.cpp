// The cards of instances, instance attributes, local columns and
// submatrices: the lookups and the one body of their setters.
#include "foundation/containers/cards.h"

#include <cstdlib>

#include "foundation/containers/collection_scope.h"
#include "ivrel_datatypes.h"
#include "ivrel_generic.h"
#include "ivrel_object.h"

namespace {

// Puts VAR_CompareName into the form COL_FindObjects calls; 0 means a match.
int32_t card_named(void *card, void *name, void *)
{
    return VAR_CompareName(static_cast<Variable *>(card), static_cast<const char *>(name), 0);
}

}  // namespace

Variable *ivrel::find_card(Collection *cards, const char *name) noexcept
{
    if (!cards || COL_GetCount(cards) == 0)
        return nullptr;
    // Mode 1 yields the first matching card itself with a reference added; other modes would yield
    // a new collection of matches.
    void *card = COL_FindObjects(cards, const_cast<char *>(name), card_named, nullptr, 1);
    releaseRef(card);  // the collection keeps it
    return static_cast<Variable *>(card);
}

int32_t ivrel::owned_card_index(Variable *const *owned, int32_t count, const Variable *card) noexcept
{
    // Cards are matched by address, not by name.
    for (int32_t i = 0; i < count; ++i)
        if (owned[i] == card)
            return i;
    return -1;
}

bool ivrel::card_word(Variable *card, intptr_t *word) noexcept
{
    // The value comes with a reference, which is given back below on every path.
    auto *generic = static_cast<Generic *>(VAR_GetValue(card, TRUE));
    const auto *cell = generic ? static_cast<const int64_t *>(GEN_GetValue(generic)) : nullptr;
    // The word has to be copied out before the release, as cell points into the Generic. Without a
    // value *word is left untouched.
    if (cell)
        *word = static_cast<intptr_t>(*cell);
    releaseRef(generic);
    return cell != nullptr;
}

namespace {

// Room in the owned list for one more card.
bool reserve_owned(const ivrel::CardShelf &shelf) noexcept
{
    // Without a room field the count doubles as the capacity, so the list is reallocated for every
    // owned card.
    int32_t room = shelf.ownedRoom ? *shelf.ownedRoom : shelf.ownedCount;
    if (shelf.ownedCount < room)
        return true;
    // With a room field the capacity goes 0, 4, 8, 16; without one a list of 3 grows to 4.
    room = shelf.ownedRoom ? (room ? room * 2 : 4) : shelf.ownedCount + 1;
    void *grown = std::realloc(shelf.owned, sizeof(Variable *) * static_cast<size_t>(room));
    // A failed realloc leaves the old block valid, and the shelf still points to it.
    if (!grown)
        return false;
    shelf.owned = static_cast<Variable **>(grown);
    if (shelf.ownedRoom)
        *shelf.ownedRoom = room;
    return true;
}

}  // namespace

ivrel::CardSetting ivrel::set_card(const CardShelf &shelf, const char *name, intptr_t word, bool owned) noexcept
{
    if (!shelf.cards) {
        Collection *made = COL_Create(shelf.collectionName);
        if (!made)
            return CardSetting::kFailed;
        // The collection belongs to the object, not to the thread that made it.
        DetachObject(made);
        shelf.cards = made;
    }
    HeldCollection held(shelf.cards);
    if (owned && !reserve_owned(shelf))
        return CardSetting::kNoRoom;
    Variable *card = find_card(shelf.cards, name);
    if (!card) {
        Variable *made = VAR_Create(name);
        const bool added = made && COL_AppendObject(shelf.cards, made, TRUE);
        releaseRef(made);
        if (!added)
            return CardSetting::kFailed;
        // Still valid after the release above, because the collection holds its own reference.
        card = made;
    }
    // The old word is read before it is replaced, as it may be the only pointer to the block to be
    // freed.
    intptr_t old = 0;
    const bool hadWord = card_word(card, &old);
    // Widened to 64 bits because card_word reads the value back as an int64_t.
    const int64_t cell = word;
    Generic *generic = GEN_Create(DT_LONGLONG, &cell, nullptr);
    const bool stored = generic && VAR_SetValue(card, generic, TRUE);
    releaseRef(generic);
    if (!stored)
        return CardSetting::kFailed;
    // Reached only once the new word is stored, so after a failure the card still owns its old
    // block. Setting the same word again must not free it, as the card still points there.
    if (const int32_t index = owned_card_index(shelf.owned, shelf.ownedCount, card); index >= 0) {
        if (hadWord && old != word)
            std::free(reinterpret_cast<void *>(old));
        // The last entry fills the gap, so the list keeps no order. Leaving the list even when the
        // card is added again below prevents duplicates.
        shelf.owned[index] = shelf.owned[--shelf.ownedCount];
    }
    if (owned)
        shelf.owned[shelf.ownedCount++] = card;
    return CardSetting::kSet;
}

void ivrel::free_owned_cards(Variable **&owned, int32_t &ownedCount) noexcept
{
    for (int32_t i = 0; i < ownedCount; ++i) {
        intptr_t word = 0;
        // Reads the words through the cards, so they must still be alive: this has to run before
        // the collection gives them up. The cards keep their words, which are dangling afterwards.
        if (card_word(owned[i], &word))
            std::free(reinterpret_cast<void *>(word));
    }
    std::free(owned);
    owned = nullptr;
    ownedCount = 0;
}
