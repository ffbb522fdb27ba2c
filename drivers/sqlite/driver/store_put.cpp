// Writing changes of the application model into the store: elements with
// their attributes, references and tables, and enumerations.
#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_appl_ref.h"
#include "ivrel_error.h"
#include "kernel_ref.h"
#include "odsqlite_store.h"
#include "store_model.h"

namespace odsqlite::driver {

namespace {

constexpr uint16_t kMany = 0xFFFF;

std::string upper(std::string_view text)
{
    std::string s(text);
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

// The kernel's text, or empty for none.
std::string text_of(const char *text) { return text ? std::string(text) : std::string(); }

// ---- the element as the store writes it ---------------------------------------

// What a reference keeps beside its range: the relation type and the
// relationship of a relation without base relation (one with a base
// relation takes both from it), and the inverse range.  Written to the
// columns RELTYPE, RELSHIP, INVMIN and INVMAX of SVCATTR and SVCREF, which
// a store gets at its first write of an element (older stores lack them;
// read as not kept then).
struct RelationKind {
    std::optional<int32_t> type;
    std::optional<int32_t> relationship;
    std::optional<RelationRange> inverse;
};

// One SVCATTR row (a plain attribute, or a reference with at most one
// target).
struct AttrRow {
    std::string name;  // AANAME
    std::string base;  // BANAME
    std::optional<int64_t> target;
    int64_t unit = 0;
    int32_t data_type = 0;
    int32_t length = 0;
    std::string column;
    std::string enumeration;
    std::string inverse;
    std::optional<RelationRange> range;
    int32_t flags = 0;
    RelationKind kind;
};

// One SVCREF row (a reference with many targets) and its link table.
struct RelationRow {
    int64_t target = 0;
    std::string name;
    std::string inverse;
    std::string base;
    std::string table;
    RelationRange range{0, kMany};
    RelationKind kind;
};

struct ElementRows {
    int64_t id = 0;
    std::string name;
    int32_t base_id = 0;
    std::string table;
    int32_t security = 0;
    std::vector<AttrRow> attributes;
    std::vector<RelationRow> relations;
};

// Whether a table or index of that name (any case) is in the store.
bool table_exists(sqlite3 *db, const std::string &name)
{
    Statement row(db, "SELECT 1 FROM sqlite_master WHERE upper(name) = upper(?)");
    row.bind(1, name);
    return row.step();
}

// A table name for a new table: the wanted name when it is a plain
// identifier not used in the store (the SVC tables' prefix is kept for the
// schema), else the fallback; empty when both are taken.
std::string free_table_name(sqlite3 *db, const std::string &wanted, const std::string &fallback,
                            const std::set<std::string> &taken)
{
    for (const std::string &name : {wanted, fallback}) {
        if (is_identifier(name) && upper(name).rfind("SVC", 0) != 0 && !taken.count(upper(name)) &&
            !table_exists(db, name))
            return name;
    }
    return {};
}

// The AID of the stored element of that name.
std::optional<int64_t> stored_element_id(sqlite3 *db, const std::string &name)
{
    Statement row(db, "SELECT AID FROM SVCENT WHERE ANAME = ?");
    row.bind(1, name);
    if (row.step())
        return row.integer(0);
    return std::nullopt;
}

class ElementWriter {
public:
    ElementWriter(sqlite3 *db, ApplElem *element) : db_(db), element_(element) {}

    // Reads the element from the kernel into rows; columns, tables and link
    // tables that an earlier version of the element had are given in
    // `columns` (AANAME -> DBCNAME) and `links` (REFNAME -> TABLENAME), to
    // be kept.  False after a report.
    bool collect(ElementRows &rows, const std::map<std::string, std::string> &columns,
                 const std::map<std::string, std::string> &links)
    {
        rows.id = AE_GetId(element_);
        const char *name = AE_GetName(element_, 1);
        if (!name || rows.id <= 0) {
            ODSQLITE_REPORT(AO_NO_NAME, "Application element to put");
            return false;
        }
        rows.name = name;
        rows.base_id = AE_GetBeId(element_);
        rows.security = std::max(AE_GetSecurityLevel(element_), 0);

        ObjectList *list = AE_ListAttributes(element_);
        std::unique_ptr<ObjectList, void (*)(ObjectList *)> attributes(list,
                                                                       [](ObjectList *l) { ObjectListDelete(l); });
        std::set<std::string> used_columns{"ID"};
        for (const auto &[attribute, column] : columns)
            used_columns.insert(upper(column));
        std::set<std::string> used_tables;
        for (const auto &[relation, table] : links)
            used_tables.insert(upper(table));
        const int32_t count = list ? list->count : 0;
        for (int32_t i = 0; i < count; ++i) {
            auto *attribute = static_cast<ApplAttr *>(list->objects[i]);
            Held<ApplRef> ref{AA_GetReference(attribute)};
            // Inverse references the kernel made while linking are not
            // stored: the next open makes them again.  A side the store
            // keeps, which the kernel made virtual when it paired the two
            // sides, is written back.
            if (AA_IsVirtual(attribute) && !(ref && stored_side(ref.get(), columns, links)))
                continue;
            const bool ok =
                ref ? collect_reference(rows, attribute, ref.get(), i + 1, columns, links, used_columns, used_tables)
                    : collect_attribute(rows, attribute, i + 1, columns, used_columns);
            if (!ok)
                return false;
        }
        return true;
    }

private:
    // Whether the store holds the reference as a row of the element: its
    // relation name among the stored references (SVCATTR) or relations
    // (SVCREF).
    static bool stored_side(ApplRef *ref, const std::map<std::string, std::string> &columns,
                            const std::map<std::string, std::string> &links)
    {
        const char *relation = AR_GetName(ref, 1);
        return relation && (links.count(relation) || columns.count(relation));
    }

    // The column of an attribute: the one it had, else its name when that is
    // a plain identifier not yet used, else "<prefix><position>".
    static std::string column_for(const std::string &name, const std::string &prefix, int32_t position,
                                  const std::map<std::string, std::string> &columns, std::set<std::string> &used)
    {
        auto it = columns.find(name);
        if (it != columns.end())
            return it->second;
        std::string column = name;
        if (!is_identifier(column) || used.count(upper(column)))
            column = prefix + std::to_string(position);
        for (int n = 2; used.count(upper(column)); ++n)
            column = prefix + std::to_string(position) + "_" + std::to_string(n);
        used.insert(upper(column));
        return column;
    }

    bool collect_attribute(ElementRows &rows, ApplAttr *attribute, int32_t position,
                           const std::map<std::string, std::string> &columns, std::set<std::string> &used)
    {
        AttrRow row;
        const char *name = AA_GetName(attribute, 1);
        if (!name) {
            ODSQLITE_REPORT(AO_NO_NAME, "Attribute at position " + std::to_string(position) +
                                            " of application element " + rows.name);
            return false;
        }
        row.name = name;
        row.base = text_of(AA_GetBaseAttrName(attribute, 1));
        row.data_type = AA_GetDataType(attribute);
        row.length = AA_GetLength(attribute);
        if (row.data_type == DT_ENUM || row.data_type == DS_ENUM)
            row.enumeration = text_of(AA_GetEnumDefName(attribute, 1));
        const T_LONGLONG unit = AA_GetUnitId(attribute);
        row.unit = static_cast<int64_t>((static_cast<uint64_t>(unit.high) << 32) | unit.low);
        row.flags = (AA_IsObligatory(attribute) ? 1 : 0) | (AA_IsUnique(attribute) ? 2 : 0) |
                    (AA_IsAutogenerate(attribute) ? 4 : 0);
        // The attribute derived from "id" is the instance id itself.
        if (upper(row.base) == "ID" && !used.count("ID#")) {
            row.column = "ID";
            used.insert("ID#");
        } else {
            row.column = column_for(row.name, "A", position, columns, used);
        }
        rows.attributes.push_back(std::move(row));
        return true;
    }

    bool collect_reference(ElementRows &rows, ApplAttr *attribute, ApplRef *ref, int32_t position,
                           const std::map<std::string, std::string> &columns,
                           const std::map<std::string, std::string> &links, std::set<std::string> &used_columns,
                           std::set<std::string> &used_tables)
    {
        const std::string relation = text_of(AR_GetName(ref, 1));
        const std::string target = text_of(AR_GetTargetApplElemName(ref, 1));
        if (relation.empty() || target.empty()) {
            ODSQLITE_REPORT(AO_NO_NAME, "Reference at position " + std::to_string(position) +
                                            " of application element " + rows.name);
            return false;
        }
        std::optional<int64_t> target_id = target == rows.name ? rows.id : stored_element_id(db_, target);
        if (!target_id) {
            ODSQLITE_REPORT(AO_NOT_FOUND, "Target " + target + " of reference " + relation +
                                              " at application element " + rows.name + " in the store");
            return false;
        }
        const RelationRange *range = AR_GetRelationRange(ref);
        const std::string inverse = stored_inverse_name(text_of(AR_GetInvName(ref)), rows.name);
        Held<BaseRef> base_ref{AR_GetBaseRef(ref)};
        const std::string base = base_ref ? text_of(AR_GetBaseRefName(ref)) : std::string();
        const RelationKind kind = kind_of(ref, base_ref.get() != nullptr);
        if (range && range->maximum > 1) {
            RelationRow row{*target_id, relation, inverse, base, {}, *range, kind};
            auto it = links.find(relation);
            if (it != links.end()) {
                row.table = it->second;
            } else {
                row.table = free_table_name(db_, rows.table + "_" + relation,
                                            rows.table + "_R" + std::to_string(position), used_tables);
                if (row.table.empty()) {
                    ODSQLITE_REPORT(AO_DUPLICATE_NAME,
                                    "Link table of relation " + relation + " at application element " + rows.name);
                    return false;
                }
            }
            used_tables.insert(upper(row.table));
            rows.relations.push_back(std::move(row));
            return true;
        }
        AttrRow row;
        row.name = relation;
        row.base = base;
        row.target = target_id;
        row.data_type = AA_GetDataType(attribute);
        row.length = AA_GetLength(attribute);
        row.inverse = inverse;
        if (range)
            row.range = *range;
        row.flags = AA_IsObligatory(attribute) ? 1 : 0;
        row.kind = kind;
        row.column = column_for(relation, "R", position, columns, used_columns);
        rows.attributes.push_back(std::move(row));
        return true;
    }

    static RelationKind kind_of(ApplRef *ref, bool has_base)
    {
        RelationKind kind;
        if (!has_base) {
            if (const int32_t type = AR_GetRelationType(ref); type >= 0)
                kind.type = type;
            if (const int32_t relationship = AR_GetRelationship(ref); relationship >= 0)
                kind.relationship = relationship;
        }
        // An inverse range not set (no target to fill it from) is not kept.
        if (const RelationRange *inverse = AR_GetInvRelationRange(ref); inverse && inverse->minimum != kMany)
            kind.inverse = *inverse;
        return kind;
    }

    sqlite3 *db_;
    ApplElem *element_;
};

// ---- writing rows ---------------------------------------------------------------

// The maximum as the store keeps it: -1 for many.
int64_t stored_maximum(const RelationRange &range) { return range.maximum == kMany ? -1 : range.maximum; }

// Whether the attribute is kept in the instance table's ID column (derived
// from the base attribute "id").
bool is_id_column(const std::string &column) { return upper(column) == "ID"; }

// The columns of what a reference keeps beside its range, added to SVCATTR
// and SVCREF where they are missing.
void add_relation_kind_columns(sqlite3 *db)
{
    for (const char *table : {"SVCATTR", "SVCREF"}) {
        std::set<std::string> present;
        Statement info(db, "SELECT name FROM pragma_table_info(?)");
        info.bind(1, std::string_view(table));
        while (info.step())
            present.insert(upper(info.text(0)));
        for (const char *column : {"RELTYPE", "RELSHIP", "INVMIN", "INVMAX"})
            if (!present.count(column))
                execute(db, std::string("ALTER TABLE ") + table + " ADD COLUMN " + column + " INTEGER");
    }
}

// Binds what a reference keeps beside its range from parameter `first` on
// (four parameters; NULL where nothing is kept).
void bind_kind(Statement &statement, int first, const RelationKind &kind)
{
    kind.type ? statement.bind(first, int64_t{*kind.type}) : statement.bind_null(first);
    kind.relationship ? statement.bind(first + 1, int64_t{*kind.relationship}) : statement.bind_null(first + 1);
    if (kind.inverse) {
        statement.bind(first + 2, int64_t{kind.inverse->minimum});
        statement.bind(first + 3, stored_maximum(*kind.inverse));
    } else {
        statement.bind_null(first + 2).bind_null(first + 3);
    }
}

void insert_attribute_rows(sqlite3 *db, const ElementRows &rows)
{
    Statement insert(db,
                     "INSERT INTO SVCATTR (AID, ATTRNR, AANAME, BANAME, FAID, FUNIT, ADTYPE, AFLEN, DBCNAME, "
                     "ENUMNAME, INVNAME, RELMIN, RELMAX, FLAGS, RELTYPE, RELSHIP, INVMIN, INVMAX) "
                     "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    int64_t number = 0;
    for (const AttrRow &a : rows.attributes) {
        insert.reset();
        insert.bind(1, rows.id).bind(2, ++number).bind(3, a.name);
        a.base.empty() ? insert.bind_null(4) : insert.bind(4, a.base);
        a.target ? insert.bind(5, *a.target) : insert.bind_null(5);
        a.unit ? insert.bind(6, a.unit) : insert.bind_null(6);
        insert.bind(7, int64_t{a.data_type}).bind(8, int64_t{a.length}).bind(9, a.column);
        a.enumeration.empty() ? insert.bind_null(10) : insert.bind(10, a.enumeration);
        a.inverse.empty() ? insert.bind_null(11) : insert.bind(11, a.inverse);
        if (a.range) {
            insert.bind(12, int64_t{a.range->minimum});
            insert.bind(13, stored_maximum(*a.range));
        } else {
            insert.bind_null(12).bind_null(13);
        }
        insert.bind(14, int64_t{a.flags});
        bind_kind(insert, 15, a.kind);
        insert.run();
    }
}

void insert_relation_rows(sqlite3 *db, const ElementRows &rows, const std::set<std::string> &existing_tables)
{
    Statement insert(db,
                     "INSERT INTO SVCREF (AID1, AID2, REFNAME, INVNAME, BANAME, TABLENAME, RELMIN, RELMAX, RELTYPE, "
                     "RELSHIP, INVMIN, INVMAX) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    for (const RelationRow &r : rows.relations) {
        insert.reset();
        insert.bind(1, rows.id).bind(2, r.target).bind(3, r.name);
        r.inverse.empty() ? insert.bind_null(4) : insert.bind(4, r.inverse);
        r.base.empty() ? insert.bind_null(5) : insert.bind(5, r.base);
        insert.bind(6, r.table).bind(7, int64_t{r.range.minimum}).bind(8, stored_maximum(r.range));
        bind_kind(insert, 9, r.kind);
        insert.run();
        if (!existing_tables.count(upper(r.table))) {
            execute(db, "CREATE TABLE " + quote_identifier(r.table) +
                            " (IID1 INTEGER NOT NULL, IID2 INTEGER NOT NULL, PRIMARY KEY (IID1, IID2))");
            execute(db, link_table_index_sql(r.table));
        }
    }
}

// The column definition of an attribute in its element's table.
std::string column_definition(const AttrRow &a)
{
    return quote_identifier(a.column) + " " + (a.target ? "INTEGER" : odsqlite::sql_column_type(a.data_type));
}

void create_instance_table(sqlite3 *db, const ElementRows &rows)
{
    std::string sql = "CREATE TABLE " + quote_identifier(rows.table) + " (ID INTEGER PRIMARY KEY";
    for (const AttrRow &a : rows.attributes)
        if (!is_id_column(a.column))
            sql += ", " + column_definition(a);
    execute(db, sql + ")");
}

// The columns of a table, upper-cased.
std::set<std::string> table_columns(sqlite3 *db, const std::string &table)
{
    std::set<std::string> columns;
    Statement info(db, "SELECT name FROM pragma_table_info(?)");
    info.bind(1, table);
    while (info.step())
        columns.insert(upper(info.text(0)));
    return columns;
}

// The stored element's instance table; empty when the element is not
// stored.
std::optional<std::string> stored_table(sqlite3 *db, int64_t id)
{
    Statement row(db, "SELECT DBTNAME FROM SVCENT WHERE AID = ?");
    row.bind(1, id);
    if (row.step())
        return row.text(0);
    return std::nullopt;
}

// ---- the three changes --------------------------------------------------------

bool insert_element(sqlite3 *db, ApplElem *element)
{
    ElementRows rows;
    rows.id = AE_GetId(element);
    const char *name = AE_GetName(element, 1);
    if (name) {
        Statement clash(db, "SELECT ANAME FROM SVCENT WHERE AID = ? OR ANAME = ?");
        clash.bind(1, rows.id).bind(2, std::string_view(name));
        if (clash.step()) {
            ODSQLITE_REPORT(AO_DUPLICATE_NAME, "Application element " + std::string(name) + " (id " +
                                                   std::to_string(rows.id) + ") is already in the store");
            return false;
        }
        rows.table = free_table_name(db, name, "AE_" + std::to_string(rows.id), {});
        if (rows.table.empty()) {
            ODSQLITE_REPORT(AO_DUPLICATE_NAME, "Instance table of application element " + std::string(name));
            return false;
        }
    }
    ElementWriter writer(db, element);
    if (!writer.collect(rows, {}, {}))
        return false;
    Transaction transaction(db);
    add_relation_kind_columns(db);
    Statement insert(db, "INSERT INTO SVCENT (AID, ANAME, BID, DBTNAME, SECURITY) VALUES (?, ?, ?, ?, ?)");
    insert.bind(1, rows.id).bind(2, rows.name).bind(3, int64_t{rows.base_id}).bind(4, rows.table);
    insert.bind(5, int64_t{rows.security});
    insert.run();
    insert_attribute_rows(db, rows);
    create_instance_table(db, rows);
    insert_relation_rows(db, rows, {});
    transaction.commit();
    return true;
}

// Whether another stored element refers to the element.
bool referred_to(sqlite3 *db, int64_t id)
{
    Statement refs(db,
                   "SELECT 1 FROM SVCATTR WHERE FAID = ?1 AND AID <> ?1 "
                   "UNION ALL SELECT 1 FROM SVCREF WHERE AID2 = ?1 AND AID1 <> ?1");
    refs.bind(1, id);
    return refs.step();
}

// Whether the store's model rows give the table to one user alone: it is
// none of the store's own tables, and the SVCENT and SVCREF rows together
// name it, once (as SQLite compares names).
bool table_alone(sqlite3 *db, const std::string &table)
{
    if (is_store_table(table))
        return false;
    Statement count(db,
                    "SELECT (SELECT COUNT(*) FROM SVCENT WHERE upper(DBTNAME) = upper(?1)) + "
                    "(SELECT COUNT(*) FROM SVCREF WHERE upper(TABLENAME) = upper(?1))");
    count.bind(1, table);
    return count.step() && count.integer(0) == 1;
}

bool delete_element(sqlite3 *db, ApplElem *element)
{
    const int64_t id = AE_GetId(element);
    const std::string name = text_of(AE_GetName(element, 1));
    const std::optional<std::string> table = stored_table(db, id);
    if (!table) {
        ODSQLITE_REPORT(AO_NOT_FOUND, "Application element " + name + " (id " + std::to_string(id) + ") in the store");
        return false;
    }
    if (referred_to(db, id)) {
        ODSQLITE_REPORT(AO_HAS_REFERENCES, "Application element " + name + " is the target of stored references");
        return false;
    }
    // Only tables that belong to the element alone are dropped.
    if (!table_alone(db, *table)) {
        ODSQLITE_REPORT(AO_SVCTABLE_ERROR, "Table <" + *table + "> of application element " + name + " is not its own");
        return false;
    }
    {
        Statement any(db, "SELECT 1 FROM " + quote_identifier(*table) + " LIMIT 1");
        if (any.step()) {
            ODSQLITE_REPORT(AO_HAS_INSTANCES, "Application element " + name);
            return false;
        }
    }
    std::vector<std::string> links;
    {
        Statement rows(db, "SELECT TABLENAME FROM SVCREF WHERE AID1 = ?1 OR AID2 = ?1");
        rows.bind(1, id);
        while (rows.step())
            links.push_back(rows.text(0));
    }
    for (const std::string &t : links) {
        if (!table_alone(db, t)) {
            ODSQLITE_REPORT(AO_SVCTABLE_ERROR,
                            "Link table <" + t + "> of application element " + name + " is not its own");
            return false;
        }
    }
    for (std::string &t : links)
        t = quote_identifier(t);
    Transaction transaction(db);
    for (const std::string &link : links)
        execute(db, "DROP TABLE IF EXISTS " + link);
    Statement refs(db, "DELETE FROM SVCREF WHERE AID1 = ?1 OR AID2 = ?1");
    refs.bind(1, id).run();
    Statement attributes(db, "DELETE FROM SVCATTR WHERE AID = ?");
    attributes.bind(1, id).run();
    forget_lists(db, id, nullptr);
    execute(db, "DROP TABLE IF EXISTS " + quote_identifier(*table));
    Statement entry(db, "DELETE FROM SVCENT WHERE AID = ?");
    entry.bind(1, id).run();
    transaction.commit();
    return true;
}

// Rewrites the stored element's rows from the kernel's element: its SVCENT
// row, its SVCATTR rows (an attribute keeps its column; new attributes get
// new columns, the columns of removed ones stay in the table) and its SVCREF
// rows (a relation keeps its link table; those of removed relations are
// dropped).
bool update_element(sqlite3 *db, ApplElem *element)
{
    ElementRows rows;
    rows.id = AE_GetId(element);
    const std::optional<std::string> table = stored_table(db, rows.id);
    if (!table) {
        ODSQLITE_REPORT(AO_NOT_FOUND, "Application element " + text_of(AE_GetName(element, 1)) + " (id " +
                                          std::to_string(rows.id) + ") in the store");
        return false;
    }
    rows.table = *table;
    std::map<std::string, std::string> columns;
    {
        Statement old(db, "SELECT AANAME, DBCNAME FROM SVCATTR WHERE AID = ?");
        old.bind(1, rows.id);
        while (old.step())
            columns[old.text(0)] = old.text(1);
    }
    std::map<std::string, std::string> links;
    {
        Statement old(db, "SELECT REFNAME, TABLENAME FROM SVCREF WHERE AID1 = ?");
        old.bind(1, rows.id);
        while (old.step())
            links[old.text(0)] = old.text(1);
    }
    ElementWriter writer(db, element);
    if (!writer.collect(rows, columns, links))
        return false;
    // The stored lists of attributes the element no longer has go.
    std::set<std::string> attribute_names;
    if (ObjectList *list = AE_ListAttributes(element)) {
        for (int32_t i = 0; i < list->count; ++i)
            attribute_names.insert(attribute_key(static_cast<ApplAttr *>(list->objects[i])));
        ObjectListDelete(list);
    }
    {
        Statement clash(db, "SELECT 1 FROM SVCENT WHERE ANAME = ? AND AID <> ?");
        clash.bind(1, rows.name).bind(2, rows.id);
        if (clash.step()) {
            ODSQLITE_REPORT(AO_DUPLICATE_NAME, "Application element " + rows.name + " is already in the store");
            return false;
        }
    }
    std::set<std::string> kept_links;
    for (const RelationRow &r : rows.relations)
        kept_links.insert(upper(r.table));
    std::set<std::string> old_links;
    for (const auto &[relation, link] : links)
        old_links.insert(upper(link));

    Transaction transaction(db);
    add_relation_kind_columns(db);
    Statement entry(db, "UPDATE SVCENT SET ANAME = ?, BID = ?, SECURITY = ? WHERE AID = ?");
    entry.bind(1, rows.name).bind(2, int64_t{rows.base_id}).bind(3, int64_t{rows.security}).bind(4, rows.id).run();
    Statement attributes(db, "DELETE FROM SVCATTR WHERE AID = ?");
    attributes.bind(1, rows.id).run();
    insert_attribute_rows(db, rows);
    const std::set<std::string> present = table_columns(db, rows.table);
    for (const AttrRow &a : rows.attributes)
        if (!is_id_column(a.column) && !present.count(upper(a.column)))
            execute(db, "ALTER TABLE " + quote_identifier(rows.table) + " ADD COLUMN " + column_definition(a));
    for (const auto &[relation, link] : links)
        if (!kept_links.count(upper(link)) && table_alone(db, link))
            execute(db, "DROP TABLE IF EXISTS " + quote_identifier(link));
    Statement relations(db, "DELETE FROM SVCREF WHERE AID1 = ?");
    relations.bind(1, rows.id).run();
    insert_relation_rows(db, rows, old_links);
    forget_lists(db, rows.id, &attribute_names);
    transaction.commit();
    return true;
}

}  // namespace

std::string stored_inverse_name(const std::string &inverse, const std::string &element)
{
    std::string_view name = inverse;
    const size_t prefix = element.size() + 1;
    while (!element.empty() && name.size() > prefix && name[element.size()] == '@' &&
           upper(name.substr(0, element.size())) == upper(element))
        name.remove_prefix(prefix);
    return std::string(name);
}

bool put_element(Connection &connection, Environment *, ApplElem *element, int32_t mode)
{
    if (mode & 1)
        return delete_element(connection.db, element);
    if (mode & 2)
        return insert_element(connection.db, element);
    if (mode & 8)
        return update_element(connection.db, element);
    return true;
}

bool put_enumeration(Connection &connection, EnumDef *enumeration, int32_t mode)
{
    sqlite3 *db = connection.db;
    const char *name = ED_GetName(enumeration, 1);
    if (!name) {
        ODSQLITE_REPORT(AO_NO_NAME, "Enumeration to put");
        return false;
    }
    // The id the enumeration was read or last written under, while the
    // store keeps rows of it, with the name stored there.
    int64_t id = 0;
    std::string stored_name;
    if (auto known = connection.enumeration_ids.find(enumeration); known != connection.enumeration_ids.end()) {
        Statement row(db, "SELECT ENUMNAME FROM SVCENUM WHERE ENUMID = ? LIMIT 1");
        row.bind(1, known->second.second);
        if (row.step()) {
            id = known->second.second;
            stored_name = row.text(0);
        }
    }
    if (mode & 1) {
        Transaction transaction(db);
        Statement remove(db, "DELETE FROM SVCENUM WHERE ENUMNAME = ? OR ENUMID = ?");
        remove.bind(1, std::string_view(name)).bind(2, id).run();
        transaction.commit();
        connection.enumeration_ids.erase(enumeration);
        return true;
    }
    if (!(mode & (2 | 8)))
        return true;
    // The items in value order.  The kernel answers a negative value as -1,
    // which cannot be told from a missing item: such items are refused
    // rather than stored wrong.
    std::vector<std::pair<int32_t, std::string>> items;
    if (StringList *names = ED_ListItemNames(enumeration)) {
        for (int32_t i = 0; i < names->count; ++i)
            items.emplace_back(ED_GetItem(enumeration, names->stream[i]), names->stream[i]);
        StringListDelete(names);
    }
    for (const auto &[value, item] : items) {
        if (value < 0) {
            ODSQLITE_REPORT(AO_NOT_IMPLEMENTED,
                            "Item " + item + " of enumeration " + std::string(name) + " with a negative value");
            return false;
        }
    }
    Transaction transaction(db);
    if (id == 0) {
        Statement known(db, "SELECT ENUMID FROM SVCENUM WHERE ENUMNAME = ? LIMIT 1");
        known.bind(1, std::string_view(name));
        if (known.step()) {
            id = known.integer(0);
        } else {
            Statement next(db, "SELECT COALESCE(MAX(ENUMID), 0) + 1 FROM SVCENUM");
            next.step();
            id = next.integer(0);
        }
    } else if (stored_name != name) {
        // A rename: the new name is free, and the attributes that named the
        // enumeration by its old name name it by the new one.
        Statement clash(db, "SELECT 1 FROM SVCENUM WHERE ENUMNAME = ? AND ENUMID <> ?");
        clash.bind(1, std::string_view(name)).bind(2, id);
        if (clash.step()) {
            ODSQLITE_REPORT(AO_DUPLICATE_NAME, "Enumeration " + std::string(name) + " is already in the store");
            return false;
        }
        Statement attributes(db, "UPDATE SVCATTR SET ENUMNAME = ? WHERE ENUMNAME = ?");
        attributes.bind(1, std::string_view(name)).bind(2, stored_name).run();
    }
    Statement remove(db, "DELETE FROM SVCENUM WHERE ENUMID = ?");
    remove.bind(1, id).run();
    Statement insert(db, "INSERT INTO SVCENUM (ENUMID, ENUMNAME, ITEM, ITEMNAME) VALUES (?, ?, ?, ?)");
    for (const auto &[value, item] : items) {
        insert.reset();
        insert.bind(1, id).bind(2, std::string_view(name)).bind(3, int64_t{value}).bind(4, item).run();
    }
    transaction.commit();
    increaseRef(enumeration);
    connection.enumeration_ids[enumeration] = std::make_pair(Held<EnumDef>(enumeration), id);
    return true;
}

}  // namespace odsqlite::driver
