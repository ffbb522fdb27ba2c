// A measurement model built by the tests through the kernel's constructors:
// application elements with an "Id" and a "Name" attribute, and a driver's
// load that gives a measurement its submatrices "a" and "b".
#pragma once

#include <cstdint>
#include <vector>

#include "model/application/appl_elem.h"
#include "model/services/asamc.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_asamc.h"
#include "ivrel_base_model.h"
#include "ivrel_collection.h"
#include "ivrel_env.h"
#include "ivrel_inst_elem.h"
#include "ivrel_inst_elem_submats.h"
#include "ivrel_local_column.h"
#include "ivrel_object.h"
#include "ivrel_submatrix.h"

#include <gtest/gtest.h>

namespace ivtest {

// An attribute of the element (with a base attribute of that name, none for
// nullptr); what is made goes to `made`, given back by the test.
inline void add_attribute(ApplElem *element, const char *name, const char *baseName, DataType type,
                          std::vector<void *> &made)
{
    BaseAttr *base = baseName ? BA_Create(baseName) : nullptr;
    if (base)
        made.push_back(base);
    ApplAttr *attribute = AA_Create(name, base);
    made.push_back(attribute);
    EXPECT_TRUE(AA_SetDataType(attribute, type));
    EXPECT_TRUE(AE_AddAttribute(element, attribute, TRUE));
}

// An application element of its own base element (the base id given, added
// to the root) in the environment, with "Id" (DT_LONGLONG) and "Name"
// (DT_STRING), read through the driver and marked as loaded whole.  What is
// made goes to `made` (base element first), given back by the test in
// reverse order.
inline ApplElem *add_named_element(AsamC *root, Environment *environment, Driver *driver, const char *name,
                                   int32_t baseId, std::vector<void *> &made)
{
    BaseElem *base = BE_Create(name);
    EXPECT_TRUE(BE_SetId(base, baseId) && AC_AddBaseElem(root, base));
    made.push_back(base);
    ApplElem *element = AE_Create(name, base);
    made.push_back(element);
    add_attribute(element, "Id", "id", DT_LONGLONG, made);
    add_attribute(element, "Name", "name", DT_STRING, made);
    EXPECT_TRUE(ENV_AddApplElem(environment, element));
    EXPECT_TRUE(AE_SetDriver(element, driver));
    element->flags |= ivrel::kAeLoaded | ivrel::kAeAllLoaded;
    return element;
}

// A driver's load: a measurement instance (base id 3) without submatrices
// gets "a" (id 1) and "b" (id 2), each with a column "x" of the values 1
// and 2; with `uniqueIds` each submatrix's unique id is its id.  Anything
// else is left alone.  False when a step was refused.
inline ivbool fill_measurement(void *object, bool uniqueIds)
{
    if (getObjType(object) != OBJ_INSTELEM)
        return TRUE;
    auto *instance = static_cast<InstElem *>(object);
    Collection *present = IE_GetAvailableSubMatPool(instance);
    releaseRef(present);
    if (IE_GetBeId(instance) != 3 || present)
        return TRUE;
    bool filled = true;
    uint32_t id = 1;
    for (const char *name : {"a", "b"}) {
        SubMat *submatrix = SM_Create(id, 0, name);
        if (uniqueIds)
            filled = submatrix && SM_SetUniqueId(submatrix, id, 0) && filled;
        ++id;
        const double values[2] = {1.0, 2.0};
        LocalColumn *column = submatrix ? LC_Create("x", DT_DOUBLE, 2, values) : nullptr;
        filled =
            column && SM_AddLocalColumn(submatrix, column, TRUE) && IE_AddSubMat(instance, submatrix, TRUE) && filled;
        releaseRef(column);
        releaseRef(submatrix);
    }
    return filled ? TRUE : FALSE;
}

// Gives back the columns the root still keeps loaded, before the root goes.
inline void drop_loaded_columns(AsamC *root)
{
    if (root->loadedColumns) {
        COL_DeleteAllObjects(root->loadedColumns);
        DetachObject(root->loadedColumns);
    }
}

}  // namespace ivtest
