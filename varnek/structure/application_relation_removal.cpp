// ApplicationStructure: taking a relation object out of the structure that
// keeps it.  The model itself is not touched: only the structure's own
// collection and index let the object go.
#include "internal/relation.h"
#include "internal/structure.h"
#include "ivrel_collection.h"
#include "ivrel_thread.h"

bool ApplicationStructure_RemoveRelationObject(ApplicationStructure *structure, ApplicationRelation *relation) noexcept
{
    VARNEK_CHECK(varnek::ApplicationStructures, structure, false);
    VARNEK_CHECK(varnek::ApplicationRelations, relation, false);
    // The object is held for the call: the collection's reference may be the
    // last but its caller's, and the object is unbound before that one goes,
    // so that its tear-down does not come back here.
    const bool alive = !varnek::ApplicationRelations::being_destroyed(relation);
    if (alive)
        varnek::ApplicationRelations::increase(relation);
    varnek::index_remove_relation(structure, relation);
    if (Collection *relations = structure->relations) {
        AttachObject(relations);
        if (COL_ObjectIn(relations, relation))
            COL_RemoveObject(relations, relation);
        DetachObject(relations);
    }
    if (alive) {
        ApplicationRelation_SetStructure(relation, nullptr);
        ApplicationRelation_Delete(relation);
    }
    return true;
}
