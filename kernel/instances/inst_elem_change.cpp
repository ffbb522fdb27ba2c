// Changes of an instance after its creation: id, name, state flags.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "internal/collection_scope.h"
#include "internal/inst_elem.h"
#include "internal/object_check.h"
#include "internal/report.h"
#include "ivrel_appl_elem.h"
#include "ivrel_collection.h"
#include "ivrel_error.h"
#include "ivrel_identifier.h"
#include "ivrel_inst_attr.h"
#include "ivrel_inst_elem.h"
#include "ivrel_trace.h"

namespace {

using namespace ivrel;

constexpr const char *kMissing = "Instance element";

const char *shown(const char *text) { return text ? text : ""; }

void set_flag(InstElem *instance, uint32_t flag, bool on) noexcept
{
    if (on)
        instance->flags |= flag;
    else
        instance->flags &= ~flag;
}

}  // namespace

// ---- id ----------------------------------------------------------------------------------

extern "C" IVREL_API ivbool IE_SetId(InstElem *instance, T_LONGLONG id) noexcept
{
    IVREL_CHECK_OBJ(instance, OBJ_INSTELEM, kMissing, "IE", FALSE);
    if (instance->id.low == id.low && instance->id.high == id.high)
        return TRUE;
    if (GetDebugLevel() > 13) {
        const char *elementName = instance->element ? AE_GetName(instance->element, TRUE) : nullptr;
        IVREL_Debug("IE_SetId %lld for %s of AE %s\n", 0, static_cast<long long>(LongLongToAO_Id(id.low, id.high)), "",
                    shown(elementName));
        IVREL_Debug_Flush();
    }
    std::free(instance->idString);
    instance->idString = nullptr;
    instance->id = id;
    return TRUE;
}

extern "C" IVREL_API ivbool IE_SetIdLow(InstElem *instance, uint32_t id) noexcept
{
    IVREL_CHECK_OBJ(instance, OBJ_INSTELEM, kMissing, "IE", FALSE);
    return IE_SetId(instance, T_LONGLONG{id, 0});
}

// ---- name -------------------------------------------------------------------------------

extern "C" IVREL_API ivbool IE_SetName(InstElem *instance, const char *name) noexcept
{
    IVREL_CHECK_OBJ(instance, OBJ_INSTELEM, kMissing, "IE", FALSE);
    InstAttr *attribute = IE_GetAttrByBaseAttrName(instance, "name", 1);
    const bool stored = attribute && IA_SetValue(attribute, name);
    releaseRef(attribute);
    if (!stored) {
        IVREL_EVENT();
        return FALSE;
    }
    return TRUE;
}

// ---- state flags ---------------------------------------------------------------------------

extern "C" IVREL_API ivbool IE_SetNew(InstElem *instance, ivbool flag) noexcept
{
    IVREL_CHECK_OBJ(instance, OBJ_INSTELEM, kMissing, "IE", FALSE);
    set_flag(instance, kIeNew, flag != 0);
    if (flag)
        instance->flags |= kIeUpdating;
    return TRUE;
}

extern "C" IVREL_API ivbool IE_SetLinked(InstElem *instance, ivbool flag) noexcept
{
    IVREL_CHECK_OBJ(instance, OBJ_INSTELEM, kMissing, "IE", FALSE);
    set_flag(instance, kIeLinked, flag != 0);
    if (!flag && instance->element)
        AE_SetLinked(instance->element, FALSE);
    return TRUE;
}
