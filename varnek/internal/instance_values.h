// What the value readers and writers of instances and the creation of
// instances share.
#pragma once

#include <cstdint>

#include "ivrel_appl_elem.h"
#include "ivrel_generic.h"
#include "ivrel_inst_attr.h"
#include "ivrel_inst_elem.h"
#include "ivrel_service.h"

namespace varnek {

// A new copy of the text ("" for none); none after AO_NO_MEMORY.
char *copy_text(const char *text) noexcept;

// Whether a value of `type` may be stored in the attribute as it is: the
// attribute's own type (any type while it has none), and on an attribute of
// base "id" DT_LONG and DT_LONGLONG for each other.  Otherwise the warning
// AOP_DT_MISMATCH ("Datatype of value for attribute %s, attribute datatype =
// %s value datatype = %s") and false.
bool value_type_fits(InstAttr *attribute, int32_t type) noexcept;

// Whether another instance of the element than `instance` holds the value
// in the attribute of that name: the element's stored and pooled instances
// with that value are found through a select item of its own, whatever the
// user group on the element; the element's selection state is left as it
// was.  False when none does; true with AO_DUPLICATE_VALUE ("%s of element
// %s", the name and the element's name), and true after AO_EVENT when the
// search cannot be made (a check that cannot decide refuses).
bool value_taken(ApplElem *element, InstElem *instance, const char *attrName, DataType type,
                 const void *value) noexcept;

// The text a password is stored as: its digest when the service asks for
// digests (USE_CRYPTED_PASSWORD "yes") or when it has the form of a digest
// (the login would take it for one), else the password.  A new text that
// the caller wipes and frees; none after a report.
char *stored_password(Service *service, const char *password) noexcept;

// Whether the attribute holds a user's password: an attribute of an element
// of base AoUser whose application attribute derives from "password".
bool password_attribute(InstAttr *attribute) noexcept;

}  // namespace varnek
