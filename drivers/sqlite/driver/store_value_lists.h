// Value lists in SQL: the result columns of an element's selection, which
// the kernel asks this driver to fill (AE_LoadAttrValueList) when it
// declares 0x80.
//
// A get of an element whose selection has selected attributes is such a
// load (the kernel gives every value-list load a selection with selected
// attributes; its listings hand over a selection only to filter and sort);
// every other get of an element pools its instances (store_instances.h).
//
// The rows are those the element's selection state admits, as an element
// load admits them (conditions of store_selection.h, the select item when
// no condition item takes its place, the select-by-reference instance),
// and, under a user group on an element whose instances are read by rights
// per instance (its own, or the first father's up the father links that
// keeps them), only those the group may read, each checked as the element's
// listing checks it (the pooled instance, else one made of its stored row;
// a check that fails refuses the load with AO_ACCESS_DENIED), with the
// selection's join entries: a reference's target (or, from the
// target, its source) joined through the reference's column or link table,
// an outer join (joining type 1) keeping rows without a partner (a join
// entry derived from the model, target element id 0, takes the joining type
// of an entry with a target of the same reference).  Under a
// user group the rows a join adds of an element read by rights per instance
// are, in the same way, only those the group may read: an inner join leaves
// the combined row of any other out, an outer join keeps the row without a
// partner (a check that fails refuses the load).  A condition item on an
// attribute of a joined element is a condition on that element's column
// with the rules of store_selection.h; it holds for the combined rows (an
// outer join's row without a partner has no value).  Each
// selected attribute gives one column, in order, named by its result name
// (the attribute's name without one), of the attribute's element's id, the
// attribute's data type and unit:
//   no aggregate: the values (flag 15; a missing value: flag 0); a value
//     of another data type (one the store keeps in its encoding) as a load
//     of the row's instance gives it, with its flags;
//   COUNT, DISTINCT COUNT: the number of values (of distinct values),
//     DT_LONG, no unit;
//   MIN, MAX: the least or greatest value (texts by their bytes);
//   AVG, STDDEV: the mean and the sample standard deviation (0 for one
//     value) of a number attribute, DT_DOUBLE.
// With group-by attributes or an aggregate the rows are groups (all the
// admitted rows one group without group-by); a selected attribute without
// aggregate must then be a group-by attribute.  The sort orders order the
// rows as in an element load (without the id key when grouping); a
// how-many above 0 keeps as many rows.  The unit of a selected attribute is
// not applied (the kernel's own columns do not apply it either).
//
// Refused with a report (AO_NOT_IMPLEMENTED): values, counts and groups of
// relations kept in link tables, a condition on a joined element that SQL
// cannot state (one tested row by row, a relation kept in a link table, a
// sub-query) and one tested row by row beside a condition on a joined
// element, MIN and MAX of values the store keeps in
// its encoding (their counts are given), AVG and STDDEV of an attribute that
// is no number, aggregate codes beyond STDDEV, and aggregates of a selection
// whose selected attributes were read before (the selection's cursor over
// them is never reset; its plain ones are found again).  Refused with AO_INVALID_REQUEST: a selected or group-by
// attribute, or a condition's, of an element no join entry reaches, a plain attribute that is not grouped beside
// aggregates or group-by.
//
// Values reach SQL only as bound parameters; names only as checked
// identifiers.
#pragma once

#include "ivrel_appl_elem.h"
#include "store_connection.h"

namespace odsqlite::driver {

// Whether the get of the element is a value-list load: the driver declares
// 0x80 and the element's selection has selected attributes.
bool is_value_list_load(const Connection &connection, ApplElem *element);

// Appends the result columns of the element's selection.  False after a
// report.  Throws SqlError or std::bad_alloc.
bool load_value_lists(Connection &connection, ApplElem *element);

}  // namespace odsqlite::driver
