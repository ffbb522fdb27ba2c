// Instance attributes: the record, its life cycle and its owner.
#include "internal/inst_attr.h"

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
#include "ivrel_thread.h"

namespace {

constexpr const char *kMissing = "Instance attribute";

struct InstAttrKind {
    using Record = InstAttr;
    using Operations = ivrel::Operations<nullptr, IA_Delete, nullptr, IA_IncreaseRef>;
    static constexpr uint32_t type = OBJ_INSTATTR;
    static constexpr const char *shortWord = "IA";
    static constexpr const char *missing = kMissing;
    // No target instance holds the attribute back yet: the threshold is 0.

    // An owner that still lists the attribute drops it; the owner and the
    // application attribute are given back.
    static void teardown(InstAttr *attribute) noexcept
    {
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
