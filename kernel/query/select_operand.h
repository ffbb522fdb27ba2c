// The check the kernel's listings make before they filter by an element's
// select item: a text operand that the condition would read as a number of
// the attribute's type must be one.
#pragma once

#include "ivrel_appl_elem.h"

namespace ivrel {

// True when the element's select item names no attribute of the element,
// has no operand, or every text of its operand is a value of the
// attribute's type.  False after a report: AO_IMPLEMENTATION_PROBLEM
// "Unable to convert the value <%s> for the attribute <%s>" for a text that
// is none, or AO_EVENT when the check could not be made (no memory).
bool select_item_readable(ApplElem *element) noexcept;

}  // namespace ivrel
