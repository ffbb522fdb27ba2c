// What the builders and readers of ASAM paths share inside the kernel: the
// escaping of one text, the version of an instance as a path shows it, and
// the lookup of the one instance that a segment names under a father.
#pragma once

#include <cstdint>

#include "ivrel_appl_elem.h"
#include "ivrel_inst_elem.h"
#include "ivrel_service.h" /* Environment */

namespace ivrel {

// A new text (twice the length plus one, zero-filled) that is the given one
// with a backslash put before every '[', ']', '/', ';' and backslash; an
// empty text gives an empty one.  The caller frees it.  A missing text:
// AO_WRONG_ARGUMENTS ("insertEscape"), nullptr; no memory: AO_NO_MEMORY,
// nullptr.
char *insertEscape(const char *text) noexcept;

// The position of the element's attribute of base "version" (names
// compared ignoring case); -1 when it has none.
int32_t version_position(ApplElem *element) noexcept;

// The text of the instance's value of the attribute at that position, as a
// new text the caller frees: the empty text when the attribute holds no
// value, the text itself for a DT_STRING value, else the value as
// IA_GetValueString writes it.  nullptr after a report.
char *version_text(InstElem *instance, int32_t position) noexcept;

// The one instance of the element of that name whose name is the given one
// (taken literally) and, with a version, whose version text equals it byte
// for byte, among the instances related to the father (none: among all).
// The element's selection state and user group are saved, cleared for the
// lookup and restored.  A reference for the caller; nullptr when there is no
// such element or no instance of that name, after AO_BASE_ATTRIBUTE_REQUIRED
// ("version at element <element>") for a version on an element without
// version attribute, and after AO_NO_UNIQUE_ASAMPATH ("<n> instance found."
// without version, "more then one instance found." with one) when several
// instances answer.
InstElem *env_getinstelembyasampath(Environment *environment, const char *element, const char *instance,
                                    const char *version, InstElem *father) noexcept;

}  // namespace ivrel
