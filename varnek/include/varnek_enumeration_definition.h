/* EnumerationDefinition: one enumeration of the application model (a named
 * list of items, each a name with an integer value) as a client sees it.  It
 * wraps a kernel enumeration, held with a reference.  An object made by the
 * ApplicationStructure belongs to it (held with a reference while bound) and
 * may be changed inside a transaction; objects handed out elsewhere belong
 * to no structure and can only be read.
 *
 * Every routine first checks its object: a missing one reports AO_NO_OBJECT
 * with "EnumerationDefinition", another object AO_WRONG_OBJECT with
 * "expected: EnumerationDefinition, input: <type code>"; the routine then
 * gives its failure value (false or NULL). */
#ifndef VARNEK_ENUMERATION_DEFINITION_H
#define VARNEK_ENUMERATION_DEFINITION_H

#include "ivrel_enum_def.h"
#include "varnek_types.h"

IVREL_EXTERN_C_BEGIN

/* A new enumeration object (one reference, the caller's), unbound, over the
 * kernel enumeration, which it takes with a reference of its own; NULL makes
 * a new unnamed kernel enumeration.  NULL with AO_NO_MEMORY when the record
 * cannot be made, with AO_EVENT when the new kernel enumeration cannot. */
VARNEK_API EnumerationDefinition *EnumerationDefinition_Create(EnumDef *enumeration) VARNEK_NOEXCEPT;
/* The delete operation: gives back one reference; true.  Above trace level
 * 15 traces "EnumerationDefinition_Delete  (%p) refCnt %ld, internalRef
 * %ld\n".  The last one tears the object down (above level 14 "Enumeration
 * Definition_Delete deleting %s\n" with its name): the kernel enumeration
 * and the structure (an object still bound is first taken out of the
 * structure's index) are given back.  A call during the tear-down returns
 * true and changes nothing.  False only for a missing or wrong object. */
VARNEK_API ivbool EnumerationDefinition_Delete(EnumerationDefinition *enumeration) VARNEK_NOEXCEPT;
/* Adds one reference; true.  False for a missing or wrong object. */
VARNEK_API ivbool EnumerationDefinition_IncreaseRef(EnumerationDefinition *enumeration) VARNEK_NOEXCEPT;
/* The copy operation: a new enumeration of the same name, index and items in
 * the structure of the object, as the structure's creation of an
 * enumeration makes it: the object must belong to a structure with a
 * session (else AO_EVENT); a session with a user group refuses
 * (AO_ACCESS_DENIED "Modify the application structure, create element"); the
 * session's transaction must be open (AO_TRANSACTION_NOT_ACTIVE).  A copy of
 * the kernel enumeration is added to the environment, which refuses a second
 * enumeration of a name it lists (AO_DUPLICATE_NAME): while the source's
 * enumeration is listed there the result is therefore NULL.  Otherwise the
 * copy is wrapped and kept by the structure, the creation is logged
 * {enumeration, none, 2} and the result is the new object with a reference
 * for the caller.  Every failure after the object check ends with AO_EVENT,
 * nothing kept. */
VARNEK_API EnumerationDefinition *EnumerationDefinition_Copy(EnumerationDefinition *enumeration) VARNEK_NOEXCEPT;
/* The print operation: traces "Enumeration Definition: %s (%p)\n" with the
 * kernel enumeration's name ("NULL" without one); true.  A missing object
 * traces "No object, expect EnumerationDefinition.\n", a wrong one "Wrong
 * object type %s.\n" with the argument check's text; above trace level 20
 * both are also reported (AO_NO_OBJECT, AO_WRONG_OBJECT); false. */
VARNEK_API ivbool EnumerationDefinition_Print(EnumerationDefinition *enumeration) VARNEK_NOEXCEPT;
IVREL_EXTERN_C_END

#endif
