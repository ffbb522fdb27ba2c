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

// ---- workers of the setters ---------------------------------------------------

// Whether the attribute may change now: bound to an element of a structure
// with a session, no user group, an open transaction.  False after the
// report of the cause (see the setters' header).
ivbool ApplicationAttribute_CheckTransaction(ApplicationAttribute *attribute) noexcept;
// Appends {object, copy, op} to the log of the attribute's session.  False
// after a report (no session: AO_NO_OBJECT; the log's own refusals).
ivbool ApplicationAttribute_LogTransaction(ApplicationAttribute *attribute, void *object, void *copy,
                                           int32_t op) noexcept;
// ApplicationAttribute_SetName and ApplicationAttribute_SetBaseAttribute
// without their trace lines, for the structure's creation of an element.
ivbool ApplicationAttribute_SetName_I(ApplicationAttribute *attribute, const char *aaName) noexcept;
ivbool ApplicationAttribute_SetBaseAttribute_I(ApplicationAttribute *attribute, BaseAttribute *baseAttr) noexcept;

namespace varnek {
// The data type a client is told: a DT_LONG attribute whose base attribute
// is "id" (any case) holds 64-bit ids, DT_LONGLONG.
DataType reported_data_type(ApplAttr *attribute) noexcept;
// The saved copy of a kernel attribute that a change logs: AA_Copy, with the
// unit id the copy does not take over.  None after a report.
ApplAttr *saved_attribute(ApplAttr *attribute) noexcept;
// The abort's step for a logged change of an attribute: the attribute,
// where it stands in its element, gets back the name, data type, length,
// base attribute, flags, unit and enumeration name of the saved copy (its
// access-control list is not touched: its changes are logged apart).  True
// when every property was set back; false after a report.
bool restore_attribute(ApplAttr *attribute, ApplAttr *copy) noexcept;
}  // namespace varnek
