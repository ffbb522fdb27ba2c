// The conditions of an element load in SQL: the element's selection, when
// the driver declares 0x4 (the driver evaluates selections), or else the
// element's select item.  Condition items become one SQL condition over the
// element's table, sort orders an ORDER BY.
//
// The result is the kernel's own evaluation over the same rows: the items
// are grouped from left to right without precedence (P OR Q AND R is
// (P OR Q) AND R; a condition that follows another without an operator
// replaces what went before; OPEN and CLOSE bracket a group, an OPEN
// without CLOSE takes the rest; NOT negates the condition or bracketed
// group that follows it; an empty group lists under the condition before
// it), and every condition is the kernel's comparison of the row's value
// (CompareValueWithObject): no value fails every condition but IS_NULL;
// NOTINSET is the negation of INSET; texts order by their bytes
// (case-blind for the CI_ codes, upper case as the kernel maps it);
// DT_ENUM compares as its number, DT_BOOLEAN as 0 or 1; an operand of
// another type is brought to the attribute's type as the kernel brings it;
// LIKE matches by the kernel's wildcard rules; an attribute the element
// does not have leaves the rows unfiltered, one it does not store has no
// value; an operand that is an element is the kernel's sub-query.  A
// condition that SQL cannot state with the same answer (dates, single
// precision, types the SQL does not know, NaN operands, value lists of other
// conditions than equality beyond SQLite's parameter limit) is tested per
// row by the kernel's comparison instead.  A set of equals (INSET, EQ
// against a list) larger than the parameters left in the statement is bound
// as JSON lists that json_each reads (reals by their 64 bits), so that it is
// evaluated in SQL as well.  The rows are taken to hold values as the driver writes them
// (a column's values of its attribute's type, texts without NUL bytes, a
// real that is not a number as a BLOB of its bits: against one operand no
// order condition but NEQ holds for it, against a list it is greater than
// every number, as in the kernel's evaluation).
//
// The first sort order sorts as the kernel does (values in their order,
// reals that are not a number after the numbers and equal among
// themselves, then those without a value; descending the other way round); the further
// ones order what the first leaves equal, the id last.  Aggregates,
// group-by attributes and join entries belong to result columns, which a
// value-list load fills (store_value_lists.h) over the rows this plan
// admits.
//
// Values reach SQL only as bound parameters; column names only as checked
// identifiers.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"

namespace odsqlite::driver {

// Registers on the connection the SQL functions the evaluation uses:
// odsqlite_upper(text) (the kernel's strupcase),
// odsqlite_match(text, pattern) (1 when the kernel's strmatch matches),
// odsqlite_admitted(id) (AdmittedIds) and the aggregate
// odsqlite_stddev(number) (sample standard deviation; 0 for one value, NULL
// for none).
// Throws SqlError.
void register_selection_functions(sqlite3 *db);

// One value bound to a parameter.
struct Bound {
    enum class Kind { Integer, Real, Text } kind = Kind::Integer;
    int64_t integer = 0;
    double real = 0.0;
    std::string text;
};

// Where the element's table keeps the attribute at a kernel position: the
// quoted column name; in_sql false when the column's stored form is no value
// SQL can compare (a relation kept in a link table): its conditions are
// tested on the loaded value.
struct StoredColumn {
    std::string sql;
    bool in_sql = true;
};
using ColumnOf = std::function<std::optional<StoredColumn>(int32_t position)>;
// Where the statement keeps an attribute of another element its joins add
// (qualified by that element's alias): none when the store does not keep
// it.  Throws (a refusal of its own) for an element no join adds.
using JoinedColumnOf = std::function<std::optional<StoredColumn>(ApplAttr *attribute)>;

// Tests one condition on the loaded instance's attribute at the kernel
// position as the kernel's filter does (CompareValueWithObject on its value,
// none while undefined).
using RowTest = std::function<bool(int32_t position, int32_t type, int32_t condition, void *operand)>;
// The value (0 or 1) of the extra column `extra` of the instance's row.
using ExtraValue = std::function<bool(int extra)>;

// The selection's SQL: what the load adds to its statement.
class SelectionPlan {
public:
    SelectionPlan();
    ~SelectionPlan();
    SelectionPlan(SelectionPlan &&) noexcept;
    SelectionPlan &operator=(SelectionPlan &&) noexcept;

    // Whether the selection has condition items (they take the select
    // item's place).
    bool has_items = false;
    // Whether a condition names an attribute of a joined element (only
    // with a JoinedColumnOf): the condition holds for rows of the joined
    // statement, not for the element's rows alone.
    bool joined = false;
    // The condition (empty: every row), and its parameters in text order.
    std::string where;
    std::vector<Bound> where_parameters;
    // Further result columns behind the select list, when some conditions
    // are tested per row: each a condition of the SQL, 0 or 1 (never NULL);
    // with their parameters.
    std::string extra_columns;
    std::vector<Bound> extra_parameters;
    // " ORDER BY ..." or empty.
    std::string order_by;
    // When the first sort order's data type has no order: the warning
    // (AO_NOT_IMPLEMENTED) the kernel's sort gives, for a load of two rows
    // or more; those rows keep the order of the further keys.
    std::string unordered;

    // Whether the rows are tested one by one (admits) after the SQL.
    bool per_row() const;
    // Whether a loaded row is admitted, from its extra columns and the
    // loaded instance.  Only when per_row().
    bool admits(const ExtraValue &extra, const RowTest &test) const;
    // The number of extra columns.
    int extra_count() const;

    struct Tree;

private:
    friend SelectionPlan plan_load(ApplElem *, void *, bool, const ColumnOf &, int, const std::string &,
                                   const JoinedColumnOf &);
    std::unique_ptr<Tree> tree_;
};

// The plan of an element load: the conditions of the selection (none: no
// conditions), or, when it has no condition items and select_item is set,
// the element's select item as the only condition; the ORDER BY of the
// selection's sort orders.  max_parameters is the most parameters the
// plan may bind (a larger set of equals is bound as lists; another larger
// set is tested per row).  A condition whose
// operand text the comparison reads as a number of the attribute's type and
// that is none is refused as the kernel refuses it: AO_IMPLEMENTATION_PROBLEM
// ("Unable to convert the value <%s> for the attribute <%s>"), then Refusal.
// Throws SqlError or std::bad_alloc; a sub-query operand is evaluated by the kernel
// (SEL_Execute on its element), which may call the driver again.
// id_sql is the id column the ORDER BY ends with (empty: none).
// With joined_column_of (a value-list load over joins), a condition item
// that holds an attribute of another element is a condition on that
// element's column, with the same rules; one that SQL cannot state there
// (a type or operand tested per row, a relation in a link table, a
// sub-query) is refused: AO_NOT_IMPLEMENTED, then Refusal.  Without it such
// an item is taken by its name, as the kernel's listing takes it.
SelectionPlan plan_load(ApplElem *element, void *selection, bool select_item, const ColumnOf &column_of,
                        int max_parameters, const std::string &id_sql = "\"ID\"",
                        const JoinedColumnOf &joined_column_of = {});

// odsqlite_admitted(id) answers 1 for the ids of the set (0 for others)
// while it lives on this thread.
class AdmittedIds {
public:
    explicit AdmittedIds(const std::vector<int64_t> &ids);
    ~AdmittedIds();
    AdmittedIds(const AdmittedIds &) = delete;
    AdmittedIds &operator=(const AdmittedIds &) = delete;

private:
    const void *previous_;
};

// Binds the values from the parameter index `first`; gives the next index.
int bind_all(sqlite3_stmt *stmt, int first, const std::vector<Bound> &values);

}  // namespace odsqlite::driver
