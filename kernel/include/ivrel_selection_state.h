/* The selection state of an application element: the select item (one
 * attribute compared with one value), the Selection, the select-by-reference
 * instance with its relation name and the user group, which say which of the
 * element's instances a listing or a load gives.  Kernel routines that load
 * or list an element for their own needs save the state, clear what they do
 * not want, work and restore it.
 *
 * The routines check their element first: a missing one reports AO_NO_OBJECT
 * ("Application element"), another kind AO_WRONG_OBJECT ("Expected: AE,
 * input: %d" for the setters and the listing, "expected: AE, input: %d" for
 * the getters, AE_SaveSelect and AE_RestoreSelect); they then answer false,
 * 0 or NULL.
 * Setters attach the element for a foreign thread.  A change of the select
 * item or of the select-by-reference instance clears the element's loaded
 * bit, so that its next load asks the driver again; every setter notes
 * whether the element's pool is empty (adds during the next load then skip
 * their duplicate test), except that an element that checks ids always
 * (the service setting CHECK_ID_ALWAYS) has that mark cleared. */
#ifndef IVREL_SELECTION_STATE_H
#define IVREL_SELECTION_STATE_H

#include "ivrel_appl_elem.h"
#include "ivrel_base.h"
#include "ivrel_identifier.h"
#include "ivrel_inst_elem.h"
#include "ivrel_object_list.h"
#include "ivrel_user_group.h"

IVREL_EXTERN_C_BEGIN

/* The select item of an element: one attribute compared with one value.
 * The element keeps its item in this form (AE_GetSelectItem with share 1
 * gives the element's own record), and AE_SetSelectItem takes one. */
typedef struct ElemSelectItem {
    char *attrName;    /* compared ignoring case; NULL: no select item */
    int32_t reserved;  /* never set */
    int32_t condition; /* condition code: 1 equal, 4 greater than, 8 in set, 13 pattern match, ... */
    void *value;       /* Generic or Sequence, held with a reference */
} ElemSelectItem;

/* A saved selection state (AE_SaveSelect), consumed and freed by
 * AE_RestoreSelect; the record owns the two texts and one reference to each
 * object it holds. */
typedef struct SavedSelect {
    char *attrName;       /* copy of the select attribute name, or NULL */
    int32_t reserved;     /* never set */
    int32_t condition;    /* saved only with a name */
    void *value;          /* Generic or Sequence, saved only with a name */
    void *selection;      /* Selection, or NULL */
    InstElem *reference;  /* select-by-reference instance, unless it waits for delete */
    char *relationName;   /* saved only with the reference instance */
    UserGroup *userGroup; /* or NULL */
} SavedSelect;

/* Sets the select item: the attribute name (copied), the condition code and
 * the value object (a Generic or a Sequence, held with a reference).  An
 * item equal to the current one (same condition, names equal ignoring case,
 * values equal by ObjectCompare) changes nothing.  True. */
IVREL_API ivbool AE_SelectInstElem(ApplElem *element, const char *attrName, int32_t condition,
                                   void *value) IVREL_NOEXCEPT;
/* Selects the instance of that id: the attribute of base name "id" equal
 * to the id (a DT_LONG value of its low 32 bits when the attribute is
 * DT_LONG, else DT_LONGLONG).  False after AO_EVENT when the element has no
 * such attribute or the value cannot be made. */
IVREL_API ivbool AE_SelectInstElemById(ApplElem *element, T_LONGLONG id) IVREL_NOEXCEPT;
/* Selects by name: the attribute of base name "name" matching the name as a
 * pattern (condition 13).  NULL or "*" resets the select item.  False after
 * AO_EVENT when the element has no such attribute or the value cannot be
 * made. */
IVREL_API ivbool AE_SelectInstElemByName(ApplElem *element, const char *name) IVREL_NOEXCEPT;
/* As AE_SelectInstElemByName with condition 1 (equal). */
IVREL_API ivbool AE_SelectInstElemByNameNoWildCard(ApplElem *element, const char *name) IVREL_NOEXCEPT;
/* Restricts the element to the instances related to the instance; NULL
 * clears the restriction (the loaded bit is cleared, the relation name
 * stays).  A relation name set before is freed.  The instance becomes the
 * select-by-reference instance with a reference, and the element joins the
 * instance's back-references, so that the instance's end clears it.  An
 * instance of a virtual submatrix element selects a measurement element by
 * the measurement's id instead (AE_SelectInstElemById), one of a virtual
 * local-column element a submatrix element by the submatrix's id; without
 * a virtual-id row nothing is set then.  The element, the instance's
 * element and that of the previous reference instance are attached
 * together first.  Any change clears the loaded bit.  True; false after a
 * report: another kind of object (AO_WRONG_OBJECT "Expected: IE, input:
 * %d"), the back-reference cannot be made (AO_EVENT). */
IVREL_API ivbool AE_SelectInstElemByRef(ApplElem *element, InstElem *instance) IVREL_NOEXCEPT;
/* As AE_SelectInstElemByRef, restricted to one relation.  The element keeps
 * the name of the reference attribute that the relation name stands for:
 * when the instance's element has that name, this element's reference to
 * it (else its reference to this element); when this element has it, the
 * other way round; else this element's first reference attribute whose
 * attribute or relation name it is (counted only when it refers to the
 * instance's element), else the instance's element's reference of that
 * name.  For a virtual attribute the name of its inverse reference's
 * attribute is kept.  The same instance with a NULL name frees the kept
 * name, with the kept name changes nothing.  A NULL instance clears as
 * AE_SelectInstElemByRef does.  False after a report: nothing found
 * (AO_WRONG_ARGUMENTS "AE_SelectInstElemByRefWithRelName, the relName %s not
 * found at the elememts %s or %s"), and as AE_SelectInstElemByRef. */
IVREL_API ivbool AE_SelectInstElemByRefWithRelName(ApplElem *element, InstElem *instance,
                                                   const char *relationName) IVREL_NOEXCEPT;
/* Frees the select attribute name and gives back the select value and the
 * selection, each one present clearing the loaded bit; the condition, the
 * select-by-reference instance and the user group stay.  True. */
IVREL_API ivbool AE_ResetSelectInstElem(ApplElem *element) IVREL_NOEXCEPT;
/* Sets the select item from the record as AE_SelectInstElem does (the name
 * copied, the value taken with a reference).  NULL frees the name, gives
 * back the value and sets the condition to 0 without touching the loaded
 * bit.  True; false when the name cannot be copied (AO_NO_MEMORY). */
IVREL_API ivbool AE_SetSelectItem(ApplElem *element, ElemSelectItem *item) IVREL_NOEXCEPT;
/* Replaces the element's Selection (held with a reference); NULL also
 * clears the element's load-in-progress bit.  The loaded bit is not touched.
 * True. */
IVREL_API ivbool AE_SetSelection(ApplElem *element, void *selection) IVREL_NOEXCEPT;
/* A new record of the element's selection state; NULL when nothing is set
 * (no select name, no selection, no live select-by-reference instance, no
 * user group), and after AO_NO_MEMORY.  Does not attach. */
IVREL_API SavedSelect *AE_SaveSelect(ApplElem *element) IVREL_NOEXCEPT;
/* Sets the saved state again (NULL: resets the select item and the
 * selection and clears the select-by-reference instance), step by step while
 * the steps succeed, then frees the record whatever the outcome; the result
 * of the last step.  The select item goes back with the record's own name
 * and value (no copy, so that step cannot fail for memory).  Does not
 * attach. */
IVREL_API ivbool AE_RestoreSelect(ApplElem *element, SavedSelect *saved) IVREL_NOEXCEPT;

/* The select attribute name: share 1 the element's own text, 0 a new copy
 * the caller frees; NULL when none is set. */
IVREL_API char *AE_GetSelectAttrName(ApplElem *element, ivbool share) IVREL_NOEXCEPT;
/* The select condition code (0 when none was set). */
IVREL_API int32_t AE_GetSelectCondition(ApplElem *element) IVREL_NOEXCEPT;
/* The select value (a Generic or a Sequence) with a reference for the
 * caller; NULL when none. */
IVREL_API void *AE_GetSelectValueObj(ApplElem *element) IVREL_NOEXCEPT;
/* The select item: share 1 the element's own record (the element keeps it);
 * 0 a new record the caller frees with free(), holding a copy of the name
 * (free() it), the condition and a copy of the value made by its copy
 * operation (releaseRef it; NULL without value).  NULL after AO_NO_MEMORY,
 * or AO_EVENT when the value cannot be copied. */
IVREL_API ElemSelectItem *AE_GetSelectItem(ApplElem *element, ivbool share) IVREL_NOEXCEPT;
/* The select-by-reference instance with a reference for the caller; NULL
 * when none. */
IVREL_API InstElem *AE_GetSelectRef(ApplElem *element) IVREL_NOEXCEPT;
/* The relation name of the select-by-reference instance, as
 * AE_GetSelectAttrName gives the attribute name. */
IVREL_API char *AE_GetSelectRelName(ApplElem *element, ivbool share) IVREL_NOEXCEPT;
/* The element's Selection with a reference for the caller; NULL when none.
 * Does not attach. */
IVREL_API void *AE_GetSelection(ApplElem *element) IVREL_NOEXCEPT;
/* The element's selected bit.  Does not attach. */
IVREL_API ivbool AE_IsSelected(ApplElem *element) IVREL_NOEXCEPT;

/* The element's instances that the selection state admits, as a new list
 * (each entry with a reference; the caller deletes it with ObjectListDelete).
 *   - A Selection on the element is evaluated over the pool (SEL_Execute)
 *     unless the driver evaluates selections (driver selection bit 0x4) and
 *     the pool is empty: then the load hands it to the driver.  The select
 *     item and the reference instance do not filter its result.
 *   - Otherwise the element is loaded (not when the select-by-reference
 *     instance is new) and every pooled instance is listed in pool order; a
 *     failed load of an element whose instances a store keeps (one with a
 *     driver, loadable and not virtual) fails the listing: NULL after the
 *     load's reports and AO_EVENT, since the pool may hold only a part of
 *     them; of another element it is reported as AO_EVENT and the listing
 *     goes on (a virtual element's instances come from the measurement
 *     data, one without a driver or not loadable has none stored); instances
 *     waiting for delete leave the pool.  Unless the driver filtered the load
 *     itself (driver selection word without bit 0x1, the pool empty before
 *     the listing, not a local-column element):
 *       - a select-by-reference instance R keeps the instances related to it.
 *         When this element's reference attribute (the one the relation name
 *         names, else the first to R's element) is stored and refers to R's
 *         element: the instances whose defined ids there hold R's id (R itself
 *         left out when it is of this element, which also keeps the instances
 *         whose ids R holds there).  Else, when R's element has such a
 *         reference attribute to this element: the instances, each once,
 *         whose ids R holds there, looked up (and loaded) by id, also when
 *         they were not in the pool (instances waiting for delete left out).
 *         No reference either way: AO_NO_RELATION_FOUND ("No reference
 *         between %s and %s with relation name %s", or "No reference between
 *         %s and %s") and an empty list (count 0) is the result;
 *       - a select item keeps the instances whose value of the select
 *         attribute meets it (CompareValueWithObject; an undefined value
 *         counts as none; INSET and NOTINSET against a large set look the
 *         value up in a set prepared once); an attribute the element does not
 *         have filters nothing.  An operand text that the condition reads as
 *         a number of the attribute's type and that is none refuses the
 *         listing before anything is loaded: NULL after
 *         AO_IMPLEMENTATION_PROBLEM ("Unable to convert the value <%s> for
 *         the attribute <%s>") and AO_EVENT (the driver refuses it so when
 *         it filters the load).
 *   - A user group on the element keeps the instances it may read
 *     (IE_CheckAccessRight with READ) when the element or one of its fathers
 *     keeps rights per instance (the first up the father links with security
 *     bit 0x2), unless the driver applied the rights (driver selection bit
 *     0x8) to a load into an empty pool.  None readable: AO_ACCESS_DENIED
 *     ("Read access for instances.").  A check that fails, rather than
 *     denies, leaves no list.
 * No instances: NULL with AO_NO_INSTELEM (an information code, with the
 * element's name) as the last report when nothing else is pending or the
 * pending code is AO_EVENT, 0, AO_ACCESS_DENIED or
 * AO_NOT_ALL_INSTANCE_LOADED; else (a failure) NULL after AO_EVENT.  Above
 * debug level 20 a filter that leaves nothing reports AO_NOT_FOUND
 * ("Selected instances with reference." or "Selected instances.").  Through
 * an environment whose login was refused nothing is listed: AO_ACCESS_DENIED
 * ("Reading the instances of <element> through environment <name>, whose
 * login was refused"), NULL. */
IVREL_API ObjectList *AE_ListInstElems(ApplElem *element) IVREL_NOEXCEPT;
/* Every pooled instance after a load of the element with the selection
 * state cleared (no select item, selection, user group or select-by-
 * reference instance; a failed load fails the listing, or is reported as
 * AO_EVENT and passed over, as AE_ListInstElems takes it), in pool order,
 * instances waiting for delete included, without any filter; the state is
 * restored afterwards.  A new list (each entry with a reference; the caller
 * deletes it with ObjectListDelete).  No instances: NULL with AO_NO_INSTELEM
 * as AE_ListInstElems leaves it.  NULL after AO_EVENT when the state cannot
 * be saved (it is then left as it was), the list cannot be made, or the
 * state cannot be restored.  Refused as AE_ListInstElems is, NULL. */
IVREL_API ObjectList *AE_ListAllInstElems(ApplElem *element) IVREL_NOEXCEPT;

/* 0 when both are the same object (or both NULL); nonzero when only one is
 * NULL; else the difference of the type codes when they differ; two Generic
 * values compare with GEN_Compare, two Sequences with SEQ_Compare; any other
 * kind reports AO_WRONG_OBJECT ("Expected: ANY, input: %d") and gives -1. */
IVREL_API int32_t ObjectCompare(void *first, void *second) IVREL_NOEXCEPT;

/* The name comparison of the object's kind with the name and match mode:
 * AA_CompareName, AE_CompareName, AR_CompareName, COL_CompareName or
 * VAR_CompareName (0 on a match).  NULL: AO_NO_OBJECT ("Any object") and 0;
 * another kind: AO_WRONG_OBJECT ("Expected: ANY, input: %d") and -1. */
IVREL_API int32_t ObjectCompareName(void *object, const char *name, int32_t mode) IVREL_NOEXCEPT;
/* The selected mark of an application attribute, element or reference, an
 * instance attribute, an instance or a submatrix.  NULL: AO_NO_OBJECT ("Any
 * object") and false; another kind: AO_WRONG_OBJECT ("expected: ANY, input:
 * %d") and false. */
IVREL_API ivbool ObjectIsSelected(void *object) IVREL_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
