// The relation collections of an instance: predecessors (the father among
// them), successors and the back-references of the objects that point at it.
#include "internal/collection_scope.h"
#include "internal/inst_elem.h"
#include "internal/object_check.h"
#include "internal/report.h"
#include "ivrel_collection.h"
#include "ivrel_error.h"
#include "ivrel_inst_elem.h"
#include "ivrel_thread.h"

namespace {

constexpr const char *kMissing = "Instance element";

// Appends the object with a reference to the collection in the slot, made
// under the name on first use; false with AO_EVENT when the collection
// cannot be made or take it.
bool append_to(Collection *&slot, const char *name, void *object) noexcept
{
    bool made = false;
    if (!slot) {
        Collection *collection = COL_Create(name);
        if (!collection) {
            IVREL_EVENT();
            return false;
        }
        slot = collection;
        made = true;
    }
    ivrel::CollectionInUse use(slot, made);
    if (!COL_AppendObject(slot, object, TRUE)) {
        IVREL_EVENT();
        return false;
    }
    return true;
}

}  // namespace

extern "C" IVREL_API ivbool IE_AddPredecessor(InstElem *instance, InstElem *predecessor) noexcept
{
    IVREL_CHECK_OBJ(instance, OBJ_INSTELEM, kMissing, "IE", FALSE);
    IVREL_CHECK_OBJ(predecessor, OBJ_INSTELEM, kMissing, "IE", FALSE);
    return append_to(instance->predecessors, "iePredecessorObj", predecessor);
}

extern "C" IVREL_API ivbool IE_AddSuccessor(InstElem *instance, InstElem *successor) noexcept
{
    IVREL_CHECK_OBJ(instance, OBJ_INSTELEM, kMissing, "IE", FALSE);
    IVREL_CHECK_OBJ(successor, OBJ_INSTELEM, kMissing, "IE", FALSE);
    return append_to(instance->successors, "ieSuccessorObj", successor);
}

extern "C" IVREL_API ivbool IE_AddReference(InstElem *instance, void *object) noexcept
{
    IVREL_CHECK_OBJ(instance, OBJ_INSTELEM, kMissing, "IE", FALSE);
    if (!object) {
        IVREL_REPORT(AO_NO_OBJECT, "any object");
        return FALSE;
    }
    return append_to(instance->references, "references", object);
}
