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

/* ---- getters ----
 * None needs a transaction or a structure. */

/* A new copy of the enumeration's name (the caller frees it); NULL after the
 * kernel's report (an unnamed enumeration: AO_NO_ATTROBJ) and AO_EVENT. */
VARNEK_API char *EnumerationDefinition_GetName(EnumerationDefinition *enumeration) VARNEK_NOEXCEPT;
/* The index the enumeration was given; -1 for none and for a missing or
 * wrong object. */
VARNEK_API int32_t EnumerationDefinition_GetIndex(EnumerationDefinition *enumeration) VARNEK_NOEXCEPT;
/* The value of the item of exactly that name; -1 for an unknown name
 * (AO_BAD_PARAMETER "The name item <name> is not available."), for no name
 * (the kernel's AO_BAD_PARAMETER, then AO_EVENT) and for a missing or wrong
 * object. */
VARNEK_API int32_t EnumerationDefinition_GetItem(EnumerationDefinition *enumeration,
                                                 const char *itemName) VARNEK_NOEXCEPT;
/* A new copy of the name of the item of that value (the caller frees it);
 * NULL for an unknown value (AO_BAD_PARAMETER "The name item at index
 * <value> is not available."). */
VARNEK_API char *EnumerationDefinition_GetItemName(EnumerationDefinition *enumeration, int32_t item) VARNEK_NOEXCEPT;
/* A new string list (StringListDelete) of the item names in value order,
 * count 0 without items; NULL after the kernel's report (AO_NO_MEMORY) and
 * AO_EVENT. */
VARNEK_API StringList *EnumerationDefinition_ListItemNames(EnumerationDefinition *enumeration) VARNEK_NOEXCEPT;

/* ---- changes ----
 * Only an enumeration of an application structure may change, inside the
 * transaction of the structure's session.  Before anything changes they
 * refuse: an object of no structure, or a structure without session
 * (AO_NO_OBJECT "ApplicationStructure" or "AoSession"); a session under a
 * user group, or whose group cannot be had (AO_ACCESS_DENIED "Modify the
 * application structure, modify enumeration definition"); no open
 * transaction (AO_TRANSACTION_NOT_ACTIVE).  A change is made on the kernel
 * enumeration at once and logged {kernel enumeration, saved copy,
 * TRANSACTION_MODIFIED}: commit writes it, abort gives the enumeration back
 * the name and items of the copy.  True when changed and logged; false
 * after the report of the cause and AO_EVENT, nothing changed and nothing
 * logged (a change whose log entry cannot be appended is taken back). */

/* Adds an item with the next free value (the greatest plus 1).  Refused
 * with AO_BAD_PARAMETER: no name ("The name of the new enumeration item is
 * not available (null)"), more than 128 characters ("The name of the
 * enumeration item is to long, <name> max length 128"); by the kernel: a
 * name already an item (AO_DUPLICATE_NAME), a read-only enumeration
 * (AO_ACCESS_DENIED). */
VARNEK_API ivbool EnumerationDefinition_AddItem(EnumerationDefinition *enumeration,
                                                const char *itemName) VARNEK_NOEXCEPT;
/* Gives the item of the old name the new name; its value stays.  Refused
 * with AO_BAD_PARAMETER: no new name ("The name of the enumeration
 * definition is not available (null)"), an empty one ("The name of the
 * enumeration definition must not empty"), more than 30 characters ("The
 * name of the enumeration definition is to long, <name> max length 30"), no
 * item of the old name ("The enumeration item <old> does not exist."), a new
 * name already an item ("The enumeration item <new> already exists."). */
VARNEK_API ivbool EnumerationDefinition_RenameItem(EnumerationDefinition *enumeration, const char *oldItemName,
                                                   const char *newItemName) VARNEK_NOEXCEPT;
/* Renames the enumeration (attributes that name it keep the old name).
 * Refused with
 * AO_BAD_PARAMETER: no name, an empty one, more than 30 characters (the
 * texts of EnumerationDefinition_RenameItem); with AO_DUPLICATE_NAME
 * ("Enumeration Definition <name>") when the environment lists another
 * enumeration of that name. */
VARNEK_API ivbool EnumerationDefinition_SetName(EnumerationDefinition *enumeration, const char *edName) VARNEK_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
