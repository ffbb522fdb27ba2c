// Cards of instance attributes: words a storage driver keeps on an
// attribute under a name, each held by a Variable of the attribute's card
// collection.
#include <cstdlib>

#include "internal/collection_scope.h"
#include "internal/inst_attr.h"
#include "internal/inst_elem.h"
#include "internal/object_check.h"
#include "internal/report.h"
#include "ivrel_collection.h"
#include "ivrel_error.h"
#include "ivrel_generic.h"
#include "ivrel_inst_attr.h"
#include "ivrel_thread.h"
#include "ivrel_variable.h"

namespace {

constexpr const char *kMissing = "Instance Attribute";

Variable *find_card(InstAttr *attribute, const char *name) noexcept { return ivrel::find_card(attribute->cards, name); }

int32_t owned_index(const InstAttr *attribute, const Variable *card) noexcept
{
    return ivrel::owned_card_index(attribute->ownedCards, attribute->ownedCardCount, card);
}

}  // namespace

extern "C" IVREL_API ivbool IA_SetCard(InstAttr *attribute, const char *name, intptr_t word, ivbool owned) noexcept
{
    IVREL_CHECK_OBJ(attribute, OBJ_INSTATTR, kMissing, "IA", FALSE);
    if (!name)
        return FALSE;
    if (!attribute->cards) {
        Collection *made = COL_Create("iaCardObj");
        if (!made) {
            IVREL_EVENT();
            return FALSE;
        }
        // The collection belongs to the attribute, not to the thread that made it.
        DetachObject(made);
        attribute->cards = made;
    }
    ivrel::HeldCollection held(attribute->cards);
    if (owned) {
        // Room for the record of ownership first: a block handed over is
        // either recorded or stays the caller's.
        auto *room = static_cast<Variable **>(std::realloc(
            attribute->ownedCards, sizeof(Variable *) * static_cast<size_t>(attribute->ownedCardCount + 1)));
        if (!room) {
            IVREL_REPORT(AO_NO_MEMORY, "IA_SetCard");
            return FALSE;
        }
        attribute->ownedCards = room;
    }
    Variable *card = find_card(attribute, name);
    if (!card) {
        Variable *made = VAR_Create(name);
        const bool added = made && COL_AppendObject(attribute->cards, made, TRUE);
        releaseRef(made);
        if (!added) {
            IVREL_EVENT();
            return FALSE;
        }
        card = made;
    }
    const intptr_t old = ivrel::card_word(card);
    const int64_t cell = word;
    Generic *generic = GEN_Create(DT_LONGLONG, &cell, nullptr);
    if (!generic || !VAR_SetValue(card, generic, TRUE)) {
        releaseRef(generic);
        IVREL_EVENT();
        return FALSE;
    }
    releaseRef(generic);
    // A block the card owned goes when the card gets another word.
    if (const int32_t index = owned_index(attribute, card); index >= 0) {
        if (old != word)
            std::free(reinterpret_cast<void *>(old));
        attribute->ownedCards[index] = attribute->ownedCards[--attribute->ownedCardCount];
    }
    if (owned) {
        attribute->ownedCards[attribute->ownedCardCount++] = card;
        attribute->flags |= ivrel::kIaCardWordsOwned;
    }
    return TRUE;
}

extern "C" IVREL_API intptr_t IA_GetCard(InstAttr *attribute, const char *name) noexcept
{
    IVREL_CHECK_OBJ(attribute, OBJ_INSTATTR, kMissing, "IA", 0);
    if (!attribute->cards || !name)
        return 0;
    ivrel::HeldCollection held(attribute->cards);
    Variable *card = find_card(attribute, name);
    if (!card)
        return 0;
    auto *generic = static_cast<Generic *>(VAR_GetValue(card, TRUE));
    if (!generic) {
        IVREL_EVENT();
        return 0;
    }
    releaseRef(generic);
    return ivrel::card_word(card);
}
