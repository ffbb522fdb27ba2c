// The instance pool of an application element.
#include "internal/appl_elem.h"
#include "internal/object_check.h"
#include "internal/owner_thread.h"
#include "ivrel_collection.h"
#include "ivrel_instance_pool.h"
#include "ivrel_object.h"
#include "ivrel_thread.h"

extern "C" IVREL_API Collection *AE_GetPool(ApplElem *element) noexcept
{
    IVREL_CHECK_OBJ(element, OBJ_APPLELEM, "Application element", "AE", nullptr);
    ivrel::attach_unless_owner(element, element->owner);
    increaseRef(element->pool);
    return element->pool;
}
