// The record of the ApplicationAttribute object and its kind.
#pragma once

#include <cstdint>

#include "internal/frame.h"
#include "ivrel_appl_attr.h"
#include "varnek_application_attribute.h"

struct ApplicationAttribute {
    ObjectHeader header;
    ApplAttr *attribute;          // with a reference
    ApplicationElement *element;  // the owning element object, with a reference, or none
};

namespace varnek {
struct ApplicationAttributeKind {
    using Record = ApplicationAttribute;
    using Operations = ivrel::Operations<ApplicationAttribute_Copy, ApplicationAttribute_Delete,
                                         ApplicationAttribute_Print, ApplicationAttribute_IncreaseRef>;
    static constexpr uint32_t type = OBJ_API_APPLICATIONATTRIBUTE;
    static constexpr const char *shortWord = "ApplicationAttribute";
    static constexpr const char *missing = "ApplicationAttribute";
    static void teardown(ApplicationAttribute *attribute) noexcept;
};
using ApplicationAttributes = ivrel::Kind<ApplicationAttributeKind>;
}  // namespace varnek
