// Instance attributes: the record, its life cycle, its owner, its name, its
// flags and comparisons.
#include "internal/inst_attr.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "internal/inst_elem.h"
#include "internal/kind.h"
#include "internal/kind_ops.h"
#include "internal/object_check.h"
#include "internal/report.h"
#include "ivrel_appl_attr.h"
#include "ivrel_error.h"
#include "ivrel_generic.h"
#include "ivrel_inst_attr.h"
#include "ivrel_inst_elem.h"
#include "ivrel_object.h"
#include "ivrel_string.h"
#include "ivrel_thread.h"
#include "ivrel_value_compare.h"

namespace {

constexpr const char *kMissing = "Instance attribute";

const char *shown(const char *text) { return text ? text : ""; }

// A report whose parameter is a formatted text (a longer text is cut).
#define IA_REPORT(code, ...)                                                                                           \
    do {                                                                                                               \
        char reportText_[1024];                                                                                        \
        std::snprintf(reportText_, sizeof reportText_, __VA_ARGS__);                                                   \
        IVREL_REPORT((code), reportText_);                                                                             \
    } while (0)

// The attribute's own name text, or none.
const char *name_text(InstAttr *attribute) noexcept
{
    return attribute->name ? static_cast<const char *>(GEN_GetValue(attribute->name)) : nullptr;
}

struct InstAttrKind {
    using Record = InstAttr;
    using Operations = ivrel::Operations<IA_Copy, IA_Delete, nullptr, IA_IncreaseRef>;
    static constexpr uint32_t type = OBJ_INSTATTR;
    static constexpr const char *shortWord = "IA";
    static constexpr const char *missing = kMissing;
    // No target instance holds the attribute back yet: the threshold is 0.

    // An owner that still lists the attribute drops it; the owner and the
    // application attribute are given back.
    static void teardown(InstAttr *attribute) noexcept
    {
        attribute->flags |= ivrel::kIaDeleting;
        ivrel::release_attribute_value(attribute);
        releaseRef(attribute->name);
        attribute->name = nullptr;
        if (InstElem *owner = attribute->owner) {
            attribute->owner = nullptr;
            if (owner->attributes)
                ivrel::drop_instance_attribute(owner, attribute);
            IE_Delete(owner);
        }
        if (ApplAttr *applAttr = attribute->applAttr) {
            attribute->applAttr = nullptr;
            AA_Delete(applAttr);
        }
    }
};
using InstAttrs = ivrel::Kind<InstAttrKind>;

constexpr ivrel::KindOps kInstAttrOps{
    .type = OBJ_INSTATTR,
};

}  // namespace

IVREL_REGISTER_KIND(kInstAttrOps)

extern "C" IVREL_API InstAttr *IA_Create(const char *name, ApplAttr *applAttr) noexcept
{
    InstAttr *attribute = InstAttrs::create();
    if (!attribute) {
        IVREL_REPORT(AO_NO_MEMORY, "IA_Create");
        return nullptr;
    }
    attribute->flags = ivrel::kIaSelected;
    attribute->count = 1;
    attribute->applAttr = applAttr;
    increaseRef(applAttr);
    if (name) {
        attribute->name = GEN_Create(DT_STRING, name, nullptr);
        if (!attribute->name) {
            IVREL_EVENT();
            InstAttrs::destroy(attribute);
            return nullptr;
        }
    } else if (applAttr) {
        attribute->name = AA_GetNameObject(applAttr);
    } else {
        return attribute;
    }
    if (applAttr)
        attribute->dataType = AA_GetDataType(applAttr);
    return attribute;
}

extern "C" IVREL_API ivbool IA_IncreaseRef(InstAttr *attribute) noexcept
{
    IVREL_CHECK_KIND(InstAttrs, attribute, FALSE);
    InstAttrs::increase(attribute);
    return TRUE;
}

extern "C" IVREL_API ivbool IA_Delete(InstAttr *attribute) noexcept
{
    IVREL_CHECK_KIND(InstAttrs, attribute, FALSE);
    return InstAttrs::release(attribute);
}

extern "C" IVREL_API InstElem *IA_GetInstElem(InstAttr *attribute) noexcept
{
    IVREL_CHECK_KIND(InstAttrs, attribute, nullptr);
    increaseRef(attribute->owner);
    return attribute->owner;
}

extern "C" IVREL_API ivbool IA_SetInstElem(InstAttr *attribute, InstElem *instance) noexcept
{
    IVREL_CHECK_KIND(InstAttrs, attribute, FALSE);
    if (instance)
        IVREL_CHECK_OBJ(instance, OBJ_INSTELEM, "Instance element", "IE", FALSE);
    if (attribute->owner == instance)
        return TRUE;
    if (InstElem *old = attribute->owner) {
        attribute->owner = nullptr;
        if (old->attributes)
            ivrel::drop_instance_attribute(old, attribute);
        IE_Delete(old);
    }
    attribute->owner = instance;
    increaseRef(instance);
    return TRUE;
}

bool ivrel::has_base_name(ApplAttr *applAttr, const char *baseName) noexcept
{
    if (!applAttr)
        return false;
    const char *name = AA_GetBaseAttrName(applAttr, TRUE);
    return name && strcasecompare(name, baseName) == 0;
}

extern "C" IVREL_API char *IA_GetName(InstAttr *attribute, ivbool share) noexcept
{
    IVREL_CHECK_KIND(InstAttrs, attribute, nullptr);
    const char *name = name_text(attribute);
    if (!attribute->name) {
        IVREL_REPORT(AO_NO_ATTROBJ, kMissing);
        return nullptr;
    }
    if (share)
        return const_cast<char *>(name);
    char *copy = strclone(name);
    if (!copy)
        IVREL_EVENT();
    return copy;
}

extern "C" IVREL_API int32_t IA_CompareName(InstAttr *attribute, const char *name, int32_t mode) noexcept
{
    IVREL_CHECK_OBJ_FMT(attribute, OBJ_INSTATTR, kMissing, "Expected: IA, input: %d", -999);
    if (attribute->name)
        return GEN_CompareString(attribute->name, name, mode);
    if (!name || std::strcmp(name, "*") == 0)
        return 0;
    IVREL_REPORT(AO_NO_ATTROBJ, kMissing);
    return -999;
}

extern "C" IVREL_API DataType IA_GetDataType(InstAttr *attribute) noexcept
{
    IVREL_CHECK_OBJ_FMT(attribute, OBJ_INSTATTR, "Instance  attribute", "Expected: IA, input: %d", 0);
    return attribute->dataType;
}

extern "C" IVREL_API ApplAttr *IA_GetApplAttr(InstAttr *attribute) noexcept
{
    IVREL_CHECK_KIND(InstAttrs, attribute, nullptr);
    increaseRef(attribute->applAttr);
    return attribute->applAttr;
}

extern "C" IVREL_API char *IA_GetBaseAttrName(InstAttr *attribute, ivbool share) noexcept
{
    IVREL_CHECK_KIND(InstAttrs, attribute, nullptr);
    if (!attribute->applAttr) {
        IVREL_REPORT(AO_NO_ATTROBJ, kMissing);
        return nullptr;
    }
    return AA_GetBaseAttrName(attribute->applAttr, share);
}

extern "C" IVREL_API uint16_t IA_GetFlag(InstAttr *attribute) noexcept
{
    IVREL_CHECK_OBJ_FMT(attribute, OBJ_INSTATTR, "Instance  attribute", "Expected: IA, input: %d", 0);
    return attribute->valueFlags;
}

extern "C" IVREL_API ivbool IA_SetFlag(InstAttr *attribute, uint16_t flags) noexcept
{
    IVREL_CHECK_KIND(InstAttrs, attribute, FALSE);
    attribute->valueFlags = flags;
    return TRUE;
}

extern "C" IVREL_API ivbool IA_IsModified(InstAttr *attribute) noexcept
{
    IVREL_CHECK_KIND(InstAttrs, attribute, FALSE);
    return (attribute->flags & ivrel::kIaModified) != 0;
}

extern "C" IVREL_API ivbool IA_SetModified(InstAttr *attribute, ivbool flag) noexcept
{
    IVREL_CHECK_KIND(InstAttrs, attribute, FALSE);
    if (flag & 1)
        attribute->flags |= ivrel::kIaModified;
    else
        attribute->flags &= ~ivrel::kIaModified;
    return TRUE;
}

extern "C" IVREL_API int32_t IA_Compare(InstAttr *first, InstAttr *second) noexcept
{
    IVREL_CHECK_OBJ_FMT(first, OBJ_INSTATTR, kMissing, "Expected: IA, input: %d", -999);
    IVREL_CHECK_OBJ_FMT(second, OBJ_INSTATTR, kMissing, "Expected: IA, input: %d", -999);
    const int32_t names = IA_CompareName(first, name_text(second), 0);
    if (names != 0) {
        IA_REPORT(AO_FOUND_DIFFERENCE, "Instance attribute with different names <%s> and <%s>", shown(name_text(first)),
                  shown(name_text(second)));
        return names;
    }
    const int32_t types = first->dataType - second->dataType;
    if (types != 0) {
        IA_REPORT(AO_FOUND_DIFFERENCE, "Instance attribute %s datatype '%s' with '%s'", shown(name_text(first)),
                  shown(DataTypeToName(first->dataType)), shown(DataTypeToName(second->dataType)));
        return types;
    }
    // The value comparison knows single values; sequences are compared
    // value by value here.
    if (ivrel::is_sequence_type(first->dataType) ? ivrel::same_sequence_values(first, second)
                                                 : CompareValue(first->dataType, IA_GetValue(first), SELCOND_EQ,
                                                                second->dataType, IA_GetValue(second)) != FALSE)
        return 0;
    char *firstText = IA_GetValueString(first);
    char *secondText = IA_GetValueString(second);
    IA_REPORT(AO_FOUND_DIFFERENCE, "Instance atribute %s different values '%s' and '%s'", shown(name_text(first)),
              shown(firstText), shown(secondText));
    std::free(firstText);
    std::free(secondText);
    return 1;
}

extern "C" IVREL_API ivbool IA_SetApplAttr(InstAttr *attribute, ApplAttr *applAttr) noexcept
{
    IVREL_CHECK_KIND(InstAttrs, attribute, FALSE);
    if (applAttr)
        IVREL_CHECK_OBJ(applAttr, OBJ_APPLATTR, "Application attribute", "AA", FALSE);
    increaseRef(applAttr);
    ApplAttr *old = attribute->applAttr;
    attribute->applAttr = applAttr;
    releaseRef(old);
    return TRUE;
}

extern "C" IVREL_API InstAttr *IA_Copy(InstAttr *source) noexcept
{
    IVREL_CHECK_KIND(InstAttrs, source, nullptr);
    InstAttr *copy = IA_Create(nullptr, nullptr);
    if (!copy) {
        IVREL_EVENT();
        return nullptr;
    }
    if (source->name) {
        copy->name = GEN_Copy(source->name);
        if (!copy->name) {
            IVREL_EVENT();
            InstAttrs::destroy(copy);
            return nullptr;
        }
    }
    copy->applAttr = source->applAttr;
    increaseRef(copy->applAttr);
    copy->dataType = source->dataType;
    copy->count = source->count;
    const InstAttrValue &from = source->value;
    InstAttrValue &to = copy->value;
    bool copied = true;
    switch (source->dataType) {
    case DT_STRING:
    case DT_DATE:
        if (from.text && !(to.text = strclone(from.text))) {
            IVREL_EVENT();
            copied = false;
        }
        break;
    case DT_BYTESTR:
    case DT_BLOB:
        // IA_SetValue copies the blocks the records point at.
        if (!IA_SetValue(copy, from.bytes))
            copied = false;
        break;
    default:
        if ((source->dataType >= DS_STRING && source->dataType <= DS_EXTERNALREFERENCE) ||
            source->dataType == DS_ENUM || source->dataType == DT_EXTERNALREFERENCE) {
            if (from.buffer && !IA_SetValue(copy, from.buffer))
                copied = false;
        } else {
            to = from;
        }
        break;
    }
    if (!copied) {
        InstAttrs::destroy(copy);
        return nullptr;
    }
    // The owner last: the value written above is no change of the owner's.
    copy->owner = source->owner;
    increaseRef(copy->owner);
    constexpr uint32_t kept = ivrel::kIaSelected | ivrel::kIaLoaded | ivrel::kIaModified;
    copy->flags = (copy->flags & ~kept) | (source->flags & kept);
    copy->valueFlags = source->valueFlags;
    return copy;
}
