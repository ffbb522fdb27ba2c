/* Enumeration definitions (kernel object type 1011): named sets of items,
 * each an item name with a 32-bit value, kept in ascending order of values.
 *
 * The items are Variables (ivrel_variable.h) of the collection "ItemList",
 * each holding a DT_LONG Generic; item names are unique (compared exactly),
 * and so are the values.  An enumeration name has at most 30 characters.
 *
 * Flags: read-only (every change of the name or the items is refused with
 * AO_ACCESS_DENIED; the index and the flags may still change) and virtual
 * (the enumeration belongs to the base model, not to the stored application
 * model).  Neither is copied.
 *
 * Every routine first checks its enumeration: a missing one is reported as
 * AO_NO_OBJECT (with "Enumeration Definition" for the item routines,
 * ED_GetCount, ED_GetIndex, ED_SetIndex and ED_SetName; "EnumDef" for
 * ED_IncreaseRef; "enumeration definition" for the others), another kind as
 * AO_WRONG_OBJECT ("expected: ED, input: <type>"); the routine then returns
 * its failure value: false, NULL, -2 (ED_GetItem), -1 (ED_GetIndex), 0
 * (ED_GetCount, ED_GetNextValue), true (ED_IsReadOnly, ED_IsVirtual).
 *
 * An enumeration has no owner thread; every routine that reads or changes
 * the items attaches the item list to the calling thread for its length and
 * gives it up afterwards, unless the thread held it before.  A refused or
 * failed change leaves the enumeration as it was. */
#ifndef IVREL_ENUM_DEF_H
#define IVREL_ENUM_DEF_H

#include "ivrel_base.h"
#include "ivrel_string_list.h"

IVREL_EXTERN_C_BEGIN

#ifndef IVREL_TYPE_ENUMDEF
#define IVREL_TYPE_ENUMDEF
typedef struct EnumDef EnumDef;
#endif

/* A new enumeration with one reference (the caller's), a copy of the name
 * (NULL: unnamed), index -1, no items and no flags.  NULL for a name longer
 * than 30 characters (AO_INVALID_LENGTH "Enumerationname <name> to long, max
 * 30") and when memory runs out (AO_NO_MEMORY). */
IVREL_API EnumDef *ED_Create(const char *name) IVREL_NOEXCEPT;
/* The copy operation: a new enumeration (one reference, the caller's) with a
 * copy of the name, the index and a copy of every item (its copy
 * operation), neither read-only nor virtual.  NULL when anything cannot be
 * copied (AO_NO_MEMORY or AO_EVENT). */
IVREL_API EnumDef *ED_Copy(EnumDef *enumeration) IVREL_NOEXCEPT;
/* The delete operation: gives back one reference; the last one gives back
 * the item list (and with it the items), frees the name and the record, and
 * at trace level above 14 writes "ED_Delete deleting <name>".  True, also for
 * an enumeration already being destroyed. */
IVREL_API ivbool ED_Delete(EnumDef *enumeration) IVREL_NOEXCEPT;
/* The print operation: the trace line "ENUMDEF <name> index <index>", then
 * the item list's print (each item as its variable prints).  True. */
IVREL_API ivbool ED_Print(EnumDef *enumeration) IVREL_NOEXCEPT;
/* Adds one reference; true. */
IVREL_API ivbool ED_IncreaseRef(EnumDef *enumeration) IVREL_NOEXCEPT;
/* share nonzero: the enumeration's own name (valid until it changes or the
 * enumeration is destroyed); 0: a new copy the caller frees (NULL with
 * AO_NO_MEMORY when the copy fails).  NULL with AO_NO_ATTROBJ for an unnamed
 * enumeration. */
IVREL_API char *ED_GetName(EnumDef *enumeration, ivbool share) IVREL_NOEXCEPT;
/* Replaces the name by a copy (NULL: unnamed); true.  False, the name kept,
 * for a read-only enumeration (AO_ACCESS_DENIED "Set name of readonly
 * enumeration <name>"), a name longer than 30 characters (AO_INVALID_LENGTH
 * as ED_Create) and when memory runs out (AO_NO_MEMORY). */
IVREL_API ivbool ED_SetName(EnumDef *enumeration, const char *name) IVREL_NOEXCEPT;
/* The index the API reports (-1 until set); the setter stores it, also on a
 * read-only enumeration, and answers true. */
IVREL_API int32_t ED_GetIndex(EnumDef *enumeration) IVREL_NOEXCEPT;
IVREL_API ivbool ED_SetIndex(EnumDef *enumeration, int32_t index) IVREL_NOEXCEPT;
/* The read-only and virtual flags.  The setters take the lowest bit of the
 * flag and answer true; the getters answer true on a missing or wrong
 * object. */
IVREL_API ivbool ED_IsReadOnly(EnumDef *enumeration) IVREL_NOEXCEPT;
IVREL_API ivbool ED_SetReadOnly(EnumDef *enumeration, ivbool flag) IVREL_NOEXCEPT;
IVREL_API ivbool ED_IsVirtual(EnumDef *enumeration) IVREL_NOEXCEPT;
IVREL_API ivbool ED_SetVirtual(EnumDef *enumeration, ivbool flag) IVREL_NOEXCEPT;
/* The number of items. */
IVREL_API int32_t ED_GetCount(EnumDef *enumeration) IVREL_NOEXCEPT;
/* The value of the item of exactly this name when it is 0 or more; -1 when
 * there is no such item or its value is negative; -2 for a NULL name
 * (AO_BAD_PARAMETER) and on a missing or wrong object. */
IVREL_API int32_t ED_GetItem(EnumDef *enumeration, const char *itemName) IVREL_NOEXCEPT;
/* A new copy (the caller frees) of the name of the item with this value;
 * NULL without a report when there is none. */
IVREL_API char *ED_GetItemName(EnumDef *enumeration, int32_t value) IVREL_NOEXCEPT;
/* The greatest value plus 1; 0 for an enumeration without items.  When the
 * greatest value is INT32_MAX there is no next value: 0 with
 * AO_BAD_PARAMETER. */
IVREL_API int32_t ED_GetNextValue(EnumDef *enumeration) IVREL_NOEXCEPT;
/* A new string list (StringListDelete) of copies of the item names in value
 * order; count 0 for an enumeration without items.  NULL with AO_NO_MEMORY
 * when memory runs out. */
IVREL_API StringList *ED_ListItemNames(EnumDef *enumeration) IVREL_NOEXCEPT;
/* Adds the item with the next value (ED_GetNextValue); true when it was
 * added.  False for a read-only enumeration (AO_ACCESS_DENIED "Add item of
 * readonly enumeration <name>"), a name in use (AO_DUPLICATE_NAME "item with
 * name <item>"), a NULL name (AO_BAD_PARAMETER), an enumeration whose
 * greatest value is INT32_MAX (AO_BAD_PARAMETER), and as ED_AddItemValue. */
IVREL_API ivbool ED_AddItem(EnumDef *enumeration, const char *itemName) IVREL_NOEXCEPT;
/* Adds the item with the value before the first item of a greater value (at
 * the end when there is none); true when it was added.  False for a
 * read-only enumeration (AO_ACCESS_DENIED "Add value item of readonly
 * enumeration <name>"), a name in use (AO_DUPLICATE_NAME "item with name
 * <item> and value <value>"), a NULL name (AO_BAD_PARAMETER), a value in use
 * (no report), and when memory runs out (AO_EVENT after the report). */
IVREL_API ivbool ED_AddItemValue(EnumDef *enumeration, const char *itemName, int32_t value) IVREL_NOEXCEPT;
/* Gives the item of the old name the new name; its value and place stay.
 * True when renamed.  False for a read-only enumeration (AO_ACCESS_DENIED
 * "Set rename item of readonly enumeration <name>"), a new name in use, the
 * old one included (AO_DUPLICATE_NAME "item with name <new>"), no item of the
 * old name (AO_BAD_PARAMETER "item <old> not found."), a NULL name
 * (AO_BAD_PARAMETER) and when memory runs out (AO_NO_MEMORY). */
IVREL_API ivbool ED_RenameItem(EnumDef *enumeration, const char *oldName, const char *newName) IVREL_NOEXCEPT;
/* Gives the item of exactly this name the value, moving it so that the items
 * stay in value order; true when the item holds the value afterwards (also
 * when it held it before).  False, nothing changed, for a read-only
 * enumeration (AO_ACCESS_DENIED "Set value of readonly enumeration <name>"),
 * and without a report for a NULL name, no item of the name or a value that
 * another item holds; AO_EVENT when memory runs out. */
IVREL_API ivbool ED_SetValue(EnumDef *enumeration, const char *itemName, int32_t value) IVREL_NOEXCEPT;
/* Takes the item of exactly this name out; the other items keep their
 * values and order.  True when removed.  False, nothing changed, for a
 * read-only enumeration (AO_ACCESS_DENIED "Remove item of readonly
 * enumeration <name>"), no item of the name (AO_BAD_PARAMETER "item <name>
 * not found.") and a NULL name (AO_BAD_PARAMETER). */
IVREL_API ivbool ED_RemoveItem(EnumDef *enumeration, const char *itemName) IVREL_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
