// Cards of instance attributes: words a storage driver keeps on an
// attribute under a name, each held by a Variable of the attribute's card
// collection.
#include <cstdlib>

#include "foundation/containers/collection_scope.h"
#include "instances/inst_attr.h"
#include "instances/inst_elem.h"
#include "objects/object_check.h"
#include "objects/report.h"
#include "ivrel_collection.h"
#include "ivrel_error.h"
#include "ivrel_generic.h"
#include "ivrel_inst_attr.h"
#include "ivrel_thread.h"
#include "ivrel_variable.h"

namespace {

constexpr const char *kMissing = "Instance Attribute";

Variable *find_card(InstAttr *attribute, const char *name) noexcept
{
    return ivrel::find_card(ivrel::more_of(attribute).cards, name);
}

}  // namespace

// The word goes in through the shared set_card, whose outcome becomes TRUE or FALSE here. A null
// name is refused before the side record is asked for, so such a call creates none.
extern "C" IVREL_API ivbool IA_SetCard(InstAttr *attribute, const char *name, intptr_t word, ivbool owned) noexcept
{
    IVREL_CHECK_OBJ(attribute, OBJ_INSTATTR, kMissing, "IA", FALSE);
    if (!name)
        return FALSE;
    // The cards lie in the attribute's side record, made here when missing.
    InstAttrMore *more = ivrel::attribute_more(attribute);
    if (!more) {
        IVREL_REPORT(AO_NO_MEMORY, "IA_SetCard");
        return FALSE;
    }
    const ivrel::CardShelf shelf{more->cards, "iaCardObj", more->ownedCards, more->ownedCardCount};
    switch (ivrel::set_card(shelf, name, word, owned != FALSE)) {
    case ivrel::CardSetting::kSet:
        // The flag is only ever raised here: a later card set with owned FALSE leaves it standing,
        // so it says that some owned word was stored, not that all words are owned.
        if (owned)
            attribute->flags |= ivrel::kIaCardWordsOwned;
        return TRUE;
    case ivrel::CardSetting::kNoRoom: IVREL_REPORT(AO_NO_MEMORY, "IA_SetCard"); return FALSE;
    case ivrel::CardSetting::kFailed: break;
    }
    // Only kFailed arrives here; kNoRoom has already reported and returned.
    IVREL_EVENT();
    return FALSE;
}

// A result of 0 is ambiguous: a missing card, a null name, a card without value and a stored word
// of 0 all give it.
extern "C" IVREL_API intptr_t IA_GetCard(InstAttr *attribute, const char *name) noexcept
{
    IVREL_CHECK_OBJ(attribute, OBJ_INSTATTR, kMissing, "IA", 0);
    Collection *cards = ivrel::more_of(attribute).cards;
    if (!cards || !name)
        return 0;
    // Held from before the lookup until the word has been read, on each return path.
    ivrel::HeldCollection held(cards);
    Variable *card = find_card(attribute, name);
    if (!card)
        return 0;
    // Fetched only to prove that the card has a value; the getter's reference is given back before
    // card_word reads the word from the card itself.
    auto *generic = static_cast<Generic *>(VAR_GetValue(card, TRUE));
    if (!generic) {
        IVREL_EVENT();
        return 0;
    }
    releaseRef(generic);
    return ivrel::card_word(card);
}
