// The pieces of an instance query that the query operations share: the
// selected attributes, conditions, operators and sub-queries of a query's
// kernel selections, the sort order, and the local-column shortcut.
#pragma once

#include <cstdint>

#include "internal/appl_elem_access.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_object_list.h"
#include "ivrel_selection.h"
#include "ivrel_user_group.h"
#include "varnek_query_records.h"

// Selects the attribute in the selection (in the unit when it is not the
// attribute's own).  Skipped (true) when its data type cannot be a result
// column (sequences, complex values, byte strings, external references;
// with allowSequences the attributes of base "flags" and
// "generation_parameters" are admitted), when the group may not read it (the
// check's report), and without a group the password of a user element
// (AO_ACCESS_DENIED "Access to the base attribute password").  False when
// the append fails.
bool ApplElemAccess_AppendSelectedAttr(Selection *selection, ApplAttr *attribute, T_LONGLONG unitId, UserGroup *group,
                                       bool allowSequences) noexcept;

// Whether the attribute may stand in a condition or a sort order of the
// session's queries: under a group it needs READ, without one the password
// of a user element is refused.  False after AO_ACCESS_DENIED: the query
// fails, so that its answer tells nothing about values the client may not
// read.
bool ApplElemAccess_MayQueryAttr(ApplAttr *attribute, UserGroup *group) noexcept;

// Appends the condition {name, opcode, value} on the element's attribute of
// that exact name to the selection: an "id" of DT_LONG compared with a
// DT_LONGLONG by its low word, a value in another unit converted into the
// attribute's.  False after a report: an unknown opcode, no such attribute
// (AO_INVALID_REQUEST "<name> as attribute in condition sequence"), an
// attribute the query may not name (above), no value object, a failed unit
// setting or append.  byAttribute appends the item on the attribute object
// (SEL_AppendAttrItem), so that it names the element it belongs to, in
// place of its name alone.
bool ApplElemAccess_AppendCondition(Selection *selection, ApplElem *element, ApplElemAccess *access, const char *name,
                                    int32_t opcode, TS_Value *value, T_LONGLONG unitId, UserGroup *group,
                                    bool byAttribute = false) noexcept;

// Appends the operators between two items from operSeq at index j (advanced):
// the joining operator (AND without operSeq), any NOT and OPEN that open the
// next item, and after a CLOSE the operator that follows it.  False after
// AO_INVALID_REQUEST for a sequence that breaks the order rules, or the
// conversion's report, then AO_EVENT.
bool ApplElemAccess_AppendOperators(Selection *selection, int32_t &j, const SelOperatorSequence *operSeq) noexcept;

// The condition walk of a query over M and its selection: every condition in
// order, the joins to other elements as sub-query items along the chain of
// references, the trailing CLOSE operators.  elements collects the elements
// whose selections the walk made (each with a reference, released by the
// caller).  False after a report.
bool ApplElemAccess_AppendConditions(ApplElemAccess *access, ApplElem *m, Selection *selection,
                                     const QueryStructure *query, UserGroup *group) noexcept;

// Clears, depth first, the selections of the sub-query elements the
// selection's items name (their instance selection reset).
void ApplElemAccess_ResetSubSelections(Selection *selection) noexcept;

// Appends the sort orders of the element's items to its selection, in
// order; items of other elements are passed over.  False after
// AO_INVALID_REQUEST ("Attribute <name> not available at element <element>
// with Id <id>") for an unknown attribute, AO_ACCESS_DENIED for an attribute
// the query may not name, a failed append.
bool ApplElemAccess_AddOrderBy(ApplElemAccess *access, ApplElem *element, const SelOrderSequence *orderBy,
                               UserGroup *group) noexcept;

// Whether the local-column shortcut answers the query: every selected item
// names an attribute of a local-column element of base "id", "values",
// "flags" or "generation_parameters", and not "id" alone.
bool ApplElemAccess_CheckLoadLocalColumnValues(ApplElemAccess *access, const QueryStructure *query) noexcept;
bool ApplElemAccess_CheckLoadLocalColumnValuesExt(ApplElemAccess *access, const QueryStructureExt *query) noexcept;

// The columns of the shortcut over the list of local-column instances (N
// rows), one per attribute selected on M's selection; *columns gets a new
// array of count NameValueSeqUnitId records (each with one reference).
// False after a report; nothing is left then.
bool ApplElemAccess_BuildLocalColumns(ApplElem *m, Selection *selection, ObjectList *instances,
                                      NameValueSeqUnitId ***columns, int32_t *count) noexcept;
