/* BaseStructure: the client's view of the ASAM ODS base model that the
 * kernel's root object (AsamC) loaded.  A session makes one on first demand
 * (AoSession_GetBaseStructure); it holds the root object with a reference.
 *
 * Every routine first checks its object: a missing one reports AO_NO_OBJECT
 * with "BaseStructure", another object AO_WRONG_OBJECT with "expected:
 * BaseStructure, input: <type code>"; the routine then gives its failure
 * value (false or NULL).  Counts are atomic. */
#ifndef VARNEK_BASE_STRUCTURE_H
#define VARNEK_BASE_STRUCTURE_H

#include "ivrel_asamc.h"
#include "ivrel_identifier.h"
#include "ivrel_object_list.h"
#include "ivrel_string_list.h"
#include "varnek_types.h"

IVREL_EXTERN_C_BEGIN

/* A new structure over the root object (a reference taken on it), with the
 * report-environment flag clear; one reference for the caller.  NULL with
 * AO_EVENT for a missing root object, with AO_WRONG_OBJECT ("expected: AC,
 * input: %d") for another object, and with AO_NO_MEMORY when memory runs
 * out. */
VARNEK_API BaseStructure *BaseStructure_Create(AsamC *root) VARNEK_NOEXCEPT;
/* Sets (flag nonzero) or clears the report-environment flag: while it is set
 * the element lists include the environment's base element (id 1).  False in
 * every case, also when the flag was set. */
VARNEK_API ivbool BaseStructure_ReportEnv(BaseStructure *structure, ivbool flag) VARNEK_NOEXCEPT;
/* Gives back one reference.  The structure keeps the base element and base
 * relation objects it handed out, each holding a reference back to it: when
 * its count falls to the number of them, it is torn down (each kept object
 * is unbound and given back, the elements first; objects a client still
 * holds live on without structure), then the root object is given back and
 * the structure freed.  True for a structure (also while it is being torn
 * down). */
VARNEK_API ivbool BaseStructure_Delete(BaseStructure *structure) VARNEK_NOEXCEPT;
/* Adds one reference; true for a structure. */
VARNEK_API ivbool BaseStructure_IncreaseRef(BaseStructure *structure) VARNEK_NOEXCEPT;
/* Traces "Base Structure (<address>)\n"; true for a structure.  A missing or
 * wrong object is traced ("No object expect BaseStructure.\n", "Wrong object
 * type <text>.\n") and reported only above debug level 20; false. */
VARNEK_API ivbool BaseStructure_Print(BaseStructure *structure) VARNEK_NOEXCEPT;
/* A new structure (one reference for the caller) over the same root object
 * (a reference of its own) with the same report-environment flag and no
 * kept base element or relation objects.  NULL with AO_NO_MEMORY when
 * memory runs out. */
VARNEK_API BaseStructure *BaseStructure_Copy(BaseStructure *structure) VARNEK_NOEXCEPT;

/* ---- the base model ----
 *
 * Elements and relations handed out are the structure's own objects: one
 * per kernel base element or base reference for as long as the structure
 * lives, each with a new reference for the caller (BaseElement_Delete,
 * BaseRelation_Delete; an object list's entries hold one each,
 * ObjectListDelete).  Name patterns take "*" and "?" as wildcards and
 * match names whatever their case; NULL stands for "*".  Every failure
 * after the argument check ends with AO_EVENT after its cause.
 *
 * Traced: the entry line "<operation>()
" above level 2; above level 4 the
 * structure's print line and the argument ("pattern: %s
", or "beObj1:
"
 * and "beObj2:
" each followed by the element's print line); from level 4
 * the return line "Return <operation>(): " with the result (the version
 * text, an object's or a list's print line, "NULL" for no element or
 * relation). */

/* The version of the base model the root object loaded, a new text
 * (free()): "23" when the base-model file named none.  NULL with AO_EVENT
 * after AO_NO_MEMORY. */
VARNEK_API char *BaseStructure_GetVersion(BaseStructure *structure) VARNEK_NOEXCEPT;
/* The base element whose ASAM id is the id's low word (an id of 100 or more
 * is the kernel's own number for an element, as the base-model file gives
 * it).  NULL with AO_EVENT after AO_BAD_PARAMETER ("No id defined at
 * BaseStructure_GetElementById") for no id, AO_NOT_FOUND ("Base element with
 * id <id>") for an unknown one.  The environment's base element (id 1) is
 * found whatever the report-environment flag. */
VARNEK_API BaseElement *BaseStructure_GetElementById(BaseStructure *structure, const T_LONGLONG *id) VARNEK_NOEXCEPT;
/* The base element of that name (its ASAM ODS base type, "AoTest"), case
 * not counting; the same object at every call.  NULL with AO_EVENT after
 * AO_BAD_PARAMETER ("No beType defined at BaseStructure_GetElementByType")
 * for no name, AO_NOT_FOUND ("Base element with name <name>") for an
 * unknown one. */
VARNEK_API BaseElement *BaseStructure_GetElementByType(BaseStructure *structure, const char *beType) VARNEK_NOEXCEPT;
/* The base elements whose names match the pattern, in the base model's
 * order, as a new object list; the environment's base element (id 1) only
 * while the report-environment flag is set (a pattern that matches it alone
 * then gives a list of count 0).  NULL with AO_EVENT after AO_NOT_FOUND
 * ("base element with pattern <pattern>") when nothing matches, after
 * AO_NO_MEMORY. */
VARNEK_API ObjectList *BaseStructure_GetElements(BaseStructure *structure, const char *pattern) VARNEK_NOEXCEPT;
/* The names of the same elements, a new string list (StringListDelete). */
VARNEK_API StringList *BaseStructure_ListElements(BaseStructure *structure, const char *pattern) VARNEK_NOEXCEPT;
/* Of the base elements whose names match the pattern, those at the top
 * level: an element without father (the environment's only while the
 * report-environment flag is set) or whose father is the environment's base
 * element (id 1).  A new object list in the base model's order.  NULL with
 * AO_EVENT after the warning AO_NOT_FOUND ("base element with pattern
 * <pattern>") when nothing matches, after AO_NOT_FOUND ("top-level base
 * element with pattern <pattern>") when nothing that matches is at the top
 * level, after AO_NO_MEMORY. */
VARNEK_API ObjectList *BaseStructure_GetTopLevelElements(BaseStructure *structure, const char *pattern) VARNEK_NOEXCEPT;
/* The names of the same elements, a new string list (StringListDelete). */
VARNEK_API StringList *BaseStructure_ListTopLevelElements(BaseStructure *structure,
                                                          const char *pattern) VARNEK_NOEXCEPT;
/* The base relation of the first element that leads to the second one.
 * NULL with AO_EVENT after AO_WRONG_ARGUMENTS ("No base elements") when
 * either element is missing, AO_WRONG_OBJECT for another kind of object, the
 * information AO_NO_BASE_REFERENCE ("Base reference between <element> and
 * <target>") when the first element has no reference to the second. */
VARNEK_API BaseRelation *BaseStructure_GetRelation(BaseStructure *structure, BaseElement *elem1,
                                                   BaseElement *elem2) VARNEK_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
