/* The kernel's own evaluation of a Selection over an element's instances,
 * for storage drivers that do not evaluate selections themselves: the
 * condition items one at a time through the element's select item, the
 * partial lists combined from left to right (AND, OR, parentheses; no
 * precedence), the result sorted by the first sort order, and one result
 * column per selected attribute.
 *
 * The routines check their selection first: a missing one reports
 * AO_NO_OBJECT ("Selection"), another kind AO_WRONG_OBJECT ("expected: SEL,
 * input: %d"), and the element likewise ("Application element", "expected:
 * AE, input: %d"); they then answer false or NULL. */
#ifndef IVREL_SELECTION_EVALUATION_H
#define IVREL_SELECTION_EVALUATION_H

#include "ivrel_appl_elem.h"
#include "ivrel_base.h"
#include "ivrel_object_list.h"
#include "ivrel_selection.h"

IVREL_EXTERN_C_BEGIN

/* The instances of the element that the selection's conditions admit, as a
 * new list (each entry with a reference; the caller deletes it with
 * ObjectListDelete), or NULL when none matches or on failure; when none
 * matches, the information AO_NO_INSTELEM (the element's name) is the last
 * report, also when every condition's own list held rows that their
 * combination (AND, NOT) left out.  The
 * selection is taken off the element for the evaluation (AE_SetSelection
 * with NULL) and set again at its end when every step succeeded; after a
 * failed step (a condition the element refuses, among them one whose
 * operand text is no value of the attribute's type, reported as
 * AO_IMPLEMENTATION_PROBLEM "Unable to convert the value <%s> for the
 * attribute <%s>"; a group or sub-query that cannot be made or whose
 * evaluation failed; a failed sort or result column) AO_EVENT is reported,
 * NULL returned (never a part of the result) and the element keeps no
 * selection.  Without condition items the result is the element's listing
 * under its select item.  Each condition item becomes the element's select
 * item and is listed (AE_ListInstElems); the element keeps the last one.
 * An item AND or OR joins the next partial list with the result so far
 * (ObjectListAnd, ObjectListOr); one before the first condition or group
 * has nothing to join: the evaluation fails after AO_INVALID_REQUEST
 * ("Operator AND before the first condition at element <name>", or OR).
 * A condition without one replaces the result; OPEN ... CLOSE evaluates the items between them as a selection
 * "subSelect" of their own (an OPEN without CLOSE takes the rest).  NOT
 * negates the condition or group that follows it: its list becomes the
 * element's instances (listed without a select item) that it does not hold;
 * two NOTs cancel.
 * An operand that is an application element V is a sub-query: its values
 * are the first result column of V's selection evaluated on V (a selection
 * "recursive" is made for V when it has none, selecting V's reference to
 * the element when the condition's attribute is the id, else V's id);
 * without a usable reference: AO_INVALID_REQUEST ("No reference between %s
 * and %s.") and no operand.  A result of several instances is sorted by the
 * first sort order (SEL_Order); with the build flag, SEL_CreateAttrList
 * appends the result columns.
 * In multi-threaded mode the calling thread attaches the element (it keeps
 * it, as the element's listing does) and its pool for each pass over it, so
 * that a load or another thread's change of the element waits for the pass;
 * the values are read where they lie, and an instance whose attributes
 * another thread holds is read once that thread gives them up. */
IVREL_API ObjectList *SEL_Execute(Selection *selection, ApplElem *element, ivbool buildColumns) IVREL_NOEXCEPT;

/* Sorts the list in place by the selection's first sort order (the others
 * are left to the storage driver), stable: texts and dates by their bytes
 * taken as unsigned, numbers by value (DT_ENUM as its number, DT_BOOLEAN as
 * 0 or 1, NaN after the other numbers).  Ascending, the values of a data
 * type without an order come after the ordered ones, in the list's order,
 * then instances without a value, then those without the attribute;
 * descending reverses the classes.  A type without an order is reported
 * once per sort as AO_NOT_IMPLEMENTED ("Unsupported datatype %s at
 * SEL_Order for attribute %s").  Each instance's key is read once; the sort
 * shares nothing with sorts on other threads.  True, also without list or
 * sort order; false after AO_NO_MEMORY or when the first sort order cannot
 * be read. */
IVREL_API ivbool SEL_Order(Selection *selection, ApplElem *element, ObjectList *list) IVREL_NOEXCEPT;

/* The comparison of two entries of an instance list (pointers to the
 * entries) in SEL_Order's order, by the sort order of the sort running on
 * the calling thread: negative, zero or positive; a value of a type without
 * an order is reported (as SEL_Order reports it) at every comparison.  0
 * outside a sort. */
IVREL_API int SEL_OrderCompare(const void *first, const void *second) IVREL_NOEXCEPT;

/* Appends one result column per selected attribute without aggregate, in
 * order: a Sequence of the attribute's data type in its unit, with one value
 * per instance of the list (the instance's attribute at the attribute's
 * position, converted into the attribute's unit when it has one) and a
 * flags stream of the attributes' value flags; without a list, an empty
 * Sequence and no flags.  An instance without the attribute leaves its
 * value unset and its flag 0.  True when every column was built; false
 * when one could not be (no memory; the columns are built up to it) or
 * none was. */
IVREL_API ivbool SEL_CreateAttrList(Selection *selection, ApplElem *element, ObjectList *list) IVREL_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
