// The card lookups shared by instances, instance attributes and local
// columns.
#include "internal/cards.h"

#include "ivrel_generic.h"
#include "ivrel_object.h"

namespace {

int32_t card_named(void *card, void *name, void *)
{
    return VAR_CompareName(static_cast<Variable *>(card), static_cast<const char *>(name), 0);
}

}  // namespace

Variable *ivrel::find_card(Collection *cards, const char *name) noexcept
{
    if (!cards || COL_GetCount(cards) == 0)
        return nullptr;
    void *card = COL_FindObjects(cards, const_cast<char *>(name), card_named, nullptr, 1);
    releaseRef(card);  // the collection keeps it
    return static_cast<Variable *>(card);
}

int32_t ivrel::owned_card_index(Variable *const *owned, int32_t count, const Variable *card) noexcept
{
    for (int32_t i = 0; i < count; ++i)
        if (owned[i] == card)
            return i;
    return -1;
}

bool ivrel::card_word(Variable *card, intptr_t *word) noexcept
{
    auto *generic = static_cast<Generic *>(VAR_GetValue(card, TRUE));
    const auto *cell = generic ? static_cast<const int64_t *>(GEN_GetValue(generic)) : nullptr;
    if (cell)
        *word = static_cast<intptr_t>(*cell);
    releaseRef(generic);
    return cell != nullptr;
}
