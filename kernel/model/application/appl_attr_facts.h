// What an instance made of a stored row needs to know of each application
// attribute of its element, read in one step without the checks and
// references of the single getters.
#pragma once

#include <cstdint>

#include "ivrel_appl_attr.h"
#include "ivrel_base_model.h"
#include "ivrel_generic.h"

namespace ivrel {

struct ApplAttrFacts {
    DataType dataType;
    int32_t length;            // AA_GetLength
    const BaseAttr *baseAttr;  // the base attribute (not counted), none
    bool hasReference;         // AA_GetReference would give a reference
};

// The facts of an application attribute (the caller has checked its kind).
ApplAttrFacts appl_attr_facts(const ApplAttr *attribute) noexcept;

// The name generic that an instance's attribute of the application
// attribute shares, with a reference for the caller: AA_GetNameObject, but
// an unnamed reference attribute is first named as AA_GetName names it (by
// its environment's USE_UNIQUE_REFNAME), so that an instance's attribute
// carries the name the model gives.  Reports and results as
// AA_GetNameObject.
Generic *appl_attr_model_name_object(ApplAttr *attribute) noexcept;

// What an instance's attribute made of the application attribute takes of
// it, in this order: a reference to it (AA_IncreaseRef), its model name
// object (appl_attr_model_name_object, in *name) and its data type
// (AA_GetDataType, in *dataType); their reports and traces, one check.
void appl_attr_for_instance(ApplAttr *attribute, Generic **name, DataType *dataType) noexcept;

}  // namespace ivrel
