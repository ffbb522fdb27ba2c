// ApplicationElement: the relation objects of an element's kernel
// references, made while the structure is created.
#include <cstdlib>

#include "internal/application_element.h"
#include "internal/relation.h"
#include "internal/structure.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_appl_ref.h"
#include "ivrel_object_list.h"

extern "C" VARNEK_API ObjectList *ApplicationElement_CreateAllRelations(ApplicationElement *element) noexcept
{
    VARNEK_CHECK(varnek::ApplicationElements, element, nullptr);
    ApplElem *kernel = element->element;
    if (!kernel) {
        VARNEK_REPORT(AO_NO_OBJECT, "Ivrel application element");
        return nullptr;
    }
    ObjectList *references = AE_ListReferences(kernel);
    // None without a report is an element without attributes.
    if (!references && AE_GetApplAttrCount(kernel) > 0) {
        VARNEK_EVENT();
        return nullptr;
    }
    const int32_t count = references ? references->count : 0;
    ObjectList *result = ObjectListCreate(count > 0 ? count : 1);
    if (!result) {
        ObjectListDelete(references);
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return nullptr;
    }
    int32_t used = 0;
    bool ok = true;
    for (int32_t i = 0; ok && i < count; ++i) {
        auto *reference = static_cast<ApplRef *>(references->objects[i]);
        if (!reference)
            continue;
        ApplElem *target = AR_GetTargetApplElem(reference);
        if (!target) {
            char *name = AR_GetName(reference, FALSE);
            IVREL_Debug(
                "ApplicationElement_CreateAllRelations: no target application element for relation %s of "
                "element %s\n",
                0, name ? name : "NULL", AE_GetName(kernel, TRUE));
            free(name);
            continue;
        }
        releaseRef(target);
        ApplicationRelation *relation = ApplicationRelation_Create(reference);
        if (relation)
            result->objects[used++] = relation;
        else
            ok = false;
    }
    result->count = used;
    ObjectListDelete(references);
    if (!ok) {
        ObjectListDelete(result);
        VARNEK_EVENT();
        return nullptr;
    }
    return result;
}
