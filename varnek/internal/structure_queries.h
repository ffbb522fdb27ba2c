// The untraced workers of the structure's client lookups, for the other
// operations of the library that look elements and enumerations up on
// behalf of a client (the traced exports are in
// varnek_application_structure.h).
#pragma once

#include "ivrel_identifier.h"
#include "varnek_types.h"

// The element object of the element with that id (its low word is the
// kernel's element id), with a new reference for the caller.  Under the
// session's user group the element needs the READ right; below ODS version
// 4.09 the environment element is not given (warning AO_NOT_FOUND "Suppress
// Environment").  None after a report, then AO_EVENT: AO_WRONG_ARGUMENTS
// ("No applElemId ar ApplicationStructure_GetElementById") for no id,
// AO_NOT_FOUND ("Application element with Id <id>") for an unknown id, the
// rights check's refusal.
ApplicationElement *ApplicationStructure_GetElementById_I(ApplicationStructure *structure,
                                                          const T_LONGLONG *applElemId) noexcept;

// As above for the element of exactly that name: AO_BAD_PARAMETER ("No name
// defined at ApplicationStructure_GetElementByName") for no name,
// AO_NOT_FOUND ("Application element with name <name> in environment
// <environment>") for an unknown one.
ApplicationElement *ApplicationStructure_GetElementByName_I(ApplicationStructure *structure, const char *name) noexcept;

// The enumeration object of the enumeration of exactly that name (wrapped
// on first use), with a new reference for the caller.  None after a report,
// then AO_EVENT: AO_BAD_PARAMETER ("The name of the enumeration definition
// is not available (null)", "... must not empty") for no or an empty name,
// AO_NOT_FOUND ("Enumeration Definition with name <name>") for an unknown
// one.
EnumerationDefinition *ApplicationStructure_GetEnumerationDefinition_I(ApplicationStructure *structure,
                                                                       const char *name) noexcept;
