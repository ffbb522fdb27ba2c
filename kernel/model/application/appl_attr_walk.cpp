// The lending walk over an element's attributes (AE_LendAttributes): the
// members of the attribute list copied out as they stand, without a
// reference for each and without a list to hold them; in multi-threaded
// mode under the same use of the list as AE_ListAttributes.  And the
// pairing of a reference with an inverse a reader found itself.
#include "ivrel_appl_attr_walk.h"

#include <cstdint>

#include "model/application/appl_elem.h"
#include "model/application/appl_ref.h"
#include "foundation/containers/collection_cursor.h"
#include "foundation/containers/collection_scope.h"
#include "objects/object_check.h"
#include "ivrel_collection.h"
#include "ivrel_object.h"
#include "ivrel_thread.h"

extern "C" IVREL_API int32_t AE_LendAttributes(ApplElem *element, ApplAttr **room, int32_t size) noexcept
{
    if (!ivrel::check_object(element, OBJ_APPLELEM, "Application element", "Expected: AE, input: %d", __FILE__,
                             __LINE__) ||
        !element->attributes)
        return -1;
    Collection *list = element->attributes;
    ivrel::MemberLending<ApplAttr> lending{room, room ? size : 0};
    // With no other thread to change the list, its slots are read where
    // they lie (unless removals left holes in it, which the loop closes).
    int32_t slots = 0;
    void *const *members = isMultithreaded() ? nullptr : ivrel::collection_members(list, slots, false);
    if (members) {
        lending.take_slots(members, slots);
    } else if (COL_GetCount(list) > 0) {
        ivrel::CollectionInUse use(list, false, ivrel::CollectionInUse::kModelList);
        COL_Loop(list, lending.step, &lending, 0, -1);
    }
    return lending.count;
}

extern "C" IVREL_API void AE_AskAhead(ApplElem *element) noexcept
{
    if (!element || element->header.ObjType != OBJ_APPLELEM)
        return;
    if (const char *name = element->name)
        __builtin_prefetch(name);
    ivrel::collection_prefetch(element->attributes, true);
}

extern "C" IVREL_API void AR_PairWithInverse(ApplRef *ref, ApplRef *inverse) noexcept
{
    IVREL_CHECK_OBJ(ref, OBJ_APPLREF, "ApplRef", "AR", );
    IVREL_CHECK_OBJ(inverse, OBJ_APPLREF, "ApplRef", "AR", );
    ivrel::pair_virtual_side(ref, inverse);
}
