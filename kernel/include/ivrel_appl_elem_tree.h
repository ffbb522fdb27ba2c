/* The tree of application elements: fathers, children, levels, the
 * element-level ASAM path, the lookup of an element by such a path, a walk
 * over the successors and the security of fathers.
 *
 * The tree is rooted at the environment element (the element whose base
 * element has the ASAM id 1).  A child names its father by a reference of
 * relationship FATHER (0); once the model is linked every resolved reference
 * stands in the predecessor, successor and referencing-object lists of its two
 * elements, from which these routines read the tree.
 *
 * Common rules:
 * - The element is checked first: a missing one reports AO_NO_OBJECT
 *   ("Application element"), another kind AO_WRONG_OBJECT ("expected: AE,
 *   input: <type>"; the routine marked [E] writes "Expected: ..."); the
 *   routine then returns NULL, false or 0.  The routine marked [A] first
 *   attaches the element to the calling thread.
 * - Objects returned carry one reference for the caller (releaseRef); object
 *   lists are new lists that the caller gives back with ObjectListDelete,
 *   each entry holding a reference of its own.  Texts returned are malloc'ed
 *   and freed by the caller.
 * - A cycle of fathers (an element that is its own ancestor) never makes a
 *   walk up the fathers run for ever: the walk stops when it meets an element
 *   a second time and reports AO_EVENT ("Cycle of fathers at application
 *   element <name>"), as said for each routine.
 *
 * Levels: 0 for the environment element without a father; 1 for an element
 * whose base element has the id 0; the father's level + 1 for an element with
 * a father; 100 for an element without a father that is not the environment
 * element; 200 for an element without a base element; 300 (or more) for the
 * elements on a cycle of fathers. */
#ifndef IVREL_APPL_ELEM_TREE_H
#define IVREL_APPL_ELEM_TREE_H

#include "ivrel_appl_elem.h"
#include "ivrel_base.h"
#include "ivrel_object_list.h"

IVREL_EXTERN_C_BEGIN

/* The levels that mark elements outside the tree. */
#define AE_LEVEL_NO_FATHER 100
#define AE_LEVEL_NO_BASE_ELEM 200
#define AE_LEVEL_CYCLE 300

/* The visitor of AE_TraverseTree: called with each element and the walk's
 * argument; its result is not used. */
typedef ivbool (*AE_TreeVisitor)(ApplElem *element, void *argument);

/* The father, with a reference for the caller; NULL when there is none (no
 * report; traced from debug level 4).  Looked up once and kept until a
 * predecessor is added or removed: the environment element has none;
 * otherwise the target of the first application reference of relationship
 * FATHER among the referencing objects, then of the first attribute whose
 * reference has that relationship.  A FATHER reference to the element itself
 * is passed over.  The element keeps a reference to its father and stands
 * in the father's referencing objects.  Lists that cannot be read (memory
 * exhausted): AO_EVENT, NULL, the father looked up again next time. */
IVREL_API ApplElem *AE_GetFather(ApplElem *element) IVREL_NOEXCEPT;
/* A new list of the successors (in successor order, each once) that have a
 * reference of relationship FATHER to exactly this element; possibly empty.
 * NULL when the element has no successors. */
IVREL_API ObjectList *AE_ListChildren(ApplElem *element) IVREL_NOEXCEPT;
/* Adds the child to the element's successors (AE_AddSuccessor); false with
 * AO_EVENT when that fails.  The child is checked as an element. */
IVREL_API ivbool AE_AddChild(ApplElem *element, ApplElem *child) IVREL_NOEXCEPT;
/* A new element (AE_Create) of that name derived from the base element of
 * that ASAM id reached from the element's base element (BE_GetBaseElemById),
 * added as the element's child; it belongs to no environment.  No such base
 * element: AO_NO_BASEELEM "Base element with id <id>", NULL.  A failed
 * creation: AO_EVENT, NULL; a failed addition: AO_EVENT, the child is still
 * returned (with the caller's reference). */
IVREL_API ApplElem *AE_CreateChild(ApplElem *element, const char *name, int32_t baseId) IVREL_NOEXCEPT;
/* The element's level (see above), computed once and kept; the elements on
 * the way up get theirs too.  A father whose level cannot be computed: the
 * warning AO_ORPHAN_APPLICATION_ELEMENTS with the father's name, -1.  0 on a
 * missing or wrong element; -1 with a report when memory runs out (nothing
 * kept for the element). */
IVREL_API int32_t AE_GetLevel(ApplElem *element) IVREL_NOEXCEPT;
/* A new text (caller frees) with the element-level path: one segment
 * "/[<name>]" per element, from the environment element down to this one
 * (an element without a father stands below its environment's root element;
 * names are not escaped and may be of any length).  A prefix that cannot be
 * made (no father and no root element, or a cycle of fathers: AO_EVENT) leaves
 * the path at the element's own segment.  An element without a name, or
 * fathers that cannot be looked up for want of memory: AO_EVENT, NULL. */
IVREL_API char *AE_GetAsamPath(ApplElem *element) IVREL_NOEXCEPT;
/* [E] The element reached from this one by the relative path: its first
 * segment names a successor of this element (exact name), the next a
 * successor of that one, and so on.  With a reference for the caller.  A
 * segment that names no successor: AO_NOT_FOUND "Application element:
 * <name>", NULL, also from an element without successors; successors that
 * cannot be listed: AO_EVENT, NULL; a missing path or one that cannot be
 * read: AO_SYNTAX_ERROR_IN_ASAMPATH, NULL. */
IVREL_API ApplElem *AE_GetApplElemByAsamPath(ApplElem *element, const char *path) IVREL_NOEXCEPT;
/* [A] Calls the visitor with the element and then, depth first, with each
 * successor in list order.  An element reached along two paths is visited
 * twice, but an element already on the current path is not entered again (a
 * cycle of successors: AO_EVENT, the walk goes on beside it).  True; false
 * without a visitor (AO_WRONG_ARGUMENTS). */
IVREL_API ivbool AE_TraverseTree(ApplElem *element, AE_TreeVisitor visitor, void *argument) IVREL_NOEXCEPT;
/* Whether security is set on the element or one of its fathers: a security
 * level other than 0 and 4 answers true, otherwise the father's answer; an
 * element without father answers false.  The answer is kept until the model
 * changes (a security level or list, an element list, an attribute, a
 * reference's target or relationship, an element added to or removed from
 * an environment, anywhere in the process); a new answer looks the fathers
 * up again.  A cycle of fathers without security answers false (AO_EVENT).
 * When the fathers cannot be looked up (memory exhausted): true after the
 * failure's report and AO_EVENT, nothing kept, so that a rights check that
 * asks refuses rather than grants. */
IVREL_API ivbool AE_HaveSecurityOnParent(ApplElem *element) IVREL_NOEXCEPT;
/* A new list holding the element and then the elements along its father
 * fields as they stand (nothing is looked up), up to and including the first
 * whose security level is not 0; each entry with a reference.  A cycle of
 * fathers ends the list before the first repeat (AO_EVENT).  AO_EVENT, NULL
 * when memory runs out. */
IVREL_API ObjectList *AE_ListSecurtiyParents(ApplElem *element) IVREL_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
