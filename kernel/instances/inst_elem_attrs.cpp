// The attributes of an instance found by position and by base attribute
// name, their values, their listing, and the driver's cards on an instance.
#include <cstdio>
#include <cstdlib>

#include "internal/collection_scope.h"
#include "internal/inst_elem.h"
#include "internal/object_check.h"
#include "internal/report.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_collection.h"
#include "ivrel_generic.h"
#include "ivrel_error.h"
#include "ivrel_inst_attr.h"
#include "ivrel_inst_elem.h"
#include "ivrel_object_list.h"
#include "ivrel_trace.h"
#include "ivrel_variable.h"

namespace {

constexpr const char *kMissing = "Instance element";

const char *shown(const char *text) { return text ? text : ""; }

}  // namespace

extern "C" IVREL_API InstAttr *IE_GetInstAttrByPos(InstElem *instance, int32_t position) noexcept
{
    IVREL_CHECK_OBJ(instance, OBJ_INSTELEM, kMissing, "IE", nullptr);
    Collection *attributes = instance->attributes;
    if (!attributes) {
        IVREL_REPORT(AO_NO_ATTROBJ, kMissing);
        return nullptr;
    }
    ivrel::CollectionInUse use(attributes);
    const int32_t count = COL_GetCount(attributes);
    if (position < 0 || position >= count) {
        char text[96];
        std::snprintf(text, sizeof text, "Number of attributes, index %ld, max %ld", static_cast<long>(position),
                      static_cast<long>(count));
        IVREL_REPORT(AO_OUT_OF_RANGE, text);
        return nullptr;
    }
    void *attribute = COL_MoveAbsolute(attributes, position);
    if (!attribute)
        IVREL_EVENT();
    return static_cast<InstAttr *>(attribute);
}

extern "C" IVREL_API InstAttr *IE_GetAttrByBaseAttrName(InstElem *instance, const char *baseName, int32_t mode) noexcept
{
    IVREL_CHECK_OBJ(instance, OBJ_INSTELEM, kMissing, "IE", nullptr);
    if (!instance->element) {
        IVREL_REPORT(AO_NO_APPLELEM, kMissing);
        return nullptr;
    }
    const int32_t position = AE_GetApplAttrPosByBaseAttrName(instance->element, baseName, mode);
    if (position < 0)
        return nullptr;
    return IE_GetInstAttrByPos(instance, position);
}

extern "C" IVREL_API void *IE_GetAttrValueByBaseAttrName(InstElem *instance, const char *baseName,
                                                         int32_t mode) noexcept
{
    IVREL_CHECK_OBJ(instance, OBJ_INSTELEM, kMissing, "IE", nullptr);
    if (!instance->element) {
        IVREL_REPORT(AO_NO_APPLELEM, kMissing);
        return nullptr;
    }
    if (!instance->attributes) {
        IVREL_Debug("IE_GetAttrValueByBaseAttrName: %lx\n", 0,
                    static_cast<unsigned long>(reinterpret_cast<uintptr_t>(instance)));
        char text[512];
        std::snprintf(text, sizeof text, "Instance of application element %s",
                      shown(AE_GetName(instance->element, TRUE)));
        IVREL_REPORT(AO_NO_ATTROBJ, text);
        return nullptr;
    }
    InstAttr *attribute = IE_GetAttrByBaseAttrName(instance, baseName, mode);
    void *value = attribute ? IA_GetValue(attribute) : nullptr;
    // The collection keeps the attribute, and the attribute its value.
    releaseRef(attribute);
    if (!value)
        IVREL_EVENT();
    return value;
}

extern "C" IVREL_API ObjectList *IE_ListAttributes(InstElem *instance) noexcept
{
    IVREL_CHECK_OBJ(instance, OBJ_INSTELEM, kMissing, "IE", nullptr);
    if (!instance->attributes)
        return nullptr;
    ivrel::CollectionInUse use(instance->attributes);
    return COL_GetObjectList(instance->attributes, 0, 0);
}

// ---- cards ---------------------------------------------------------------------------------

namespace {

int32_t card_named(void *card, void *name, void *)
{
    return VAR_CompareName(static_cast<Variable *>(card), static_cast<const char *>(name), 0);
}

}  // namespace

extern "C" IVREL_API intptr_t IE_GetCard(InstElem *instance, const char *name) noexcept
{
    IVREL_CHECK_OBJ(instance, OBJ_INSTELEM, kMissing, "IE", 0);
    void *card = nullptr;
    if (instance->cards && name && COL_GetCount(instance->cards) > 0) {
        ivrel::CollectionInUse use(instance->cards);
        card = COL_FindObjects(instance->cards, const_cast<char *>(name), card_named, nullptr, 1);
    }
    if (!card) {
        char text[512];
        std::snprintf(text, sizeof text, "ApplElem %s, Instance ID %s, cardName %s",
                      shown(instance->element ? AE_GetName(instance->element, TRUE) : nullptr),
                      shown(IE_GetIdString(instance, TRUE)), shown(name));
        IVREL_REPORT(AO_NO_CARD, text);
        return 0;
    }
    auto *generic = static_cast<Generic *>(VAR_GetValue(static_cast<Variable *>(card), TRUE));
    releaseRef(card);
    if (!generic) {
        IVREL_EVENT();
        return 0;
    }
    const intptr_t word = ivrel::card_word(static_cast<Variable *>(card));
    releaseRef(generic);
    return word;
}

extern "C" IVREL_API ivbool IE_CopyCard(InstElem *source, InstElem *target) noexcept
{
    IVREL_CHECK_OBJ(source, OBJ_INSTELEM, kMissing, "IE", FALSE);
    IVREL_CHECK_OBJ(target, OBJ_INSTELEM, kMissing, "IE", FALSE);
    if (source->cards) {
        Collection *copy = nullptr;
        {
            ivrel::CollectionInUse use(source->cards);
            copy = COL_Copy(source->cards);
        }
        if (copy) {
            DetachObject(copy);
            Collection *old = target->cards;
            target->cards = copy;
            // The target's own owned blocks go with its old cards.
            if (old) {
                for (int32_t i = 0; i < target->ownedCardCount; ++i)
                    std::free(reinterpret_cast<void *>(ivrel::card_word(target->ownedCards[i])));
                target->ownedCardCount = 0;
                COL_Delete(old);
            }
        }
    }
    if (!target->cards) {
        IVREL_EVENT();
        return FALSE;
    }
    return TRUE;
}
