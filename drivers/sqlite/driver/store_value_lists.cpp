// The result columns of an element's selection in SQL (see
// store_value_lists.h).
#include "store_value_lists.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ivrel_access_control.h"
#include "ivrel_access_keys.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_appl_elem_tree.h"
#include "ivrel_appl_ref.h"
#include "ivrel_datatypes.h"
#include "ivrel_error.h"
#include "ivrel_inst_attr.h"
#include "ivrel_inst_elem.h"
#include "ivrel_instance_loading.h"
#include "ivrel_instance_pool.h"
#include "ivrel_object.h"
#include "ivrel_object_list.h"
#include "ivrel_selection.h"
#include "ivrel_selection_state.h"
#include "ivrel_sequence.h"
#include "ivrel_sql.h"
#include "ivrel_stream.h"
#include "ivrel_user_group.h"
#include "kernel_ref.h"
#include "store_instances.h"
#include "store_model.h"
#include "store_selection.h"
#include "store_values.h"

namespace odsqlite::driver {

namespace {

constexpr int16_t kDefined = 15;  // the flags of a value that is there

std::string name_of(ApplAttr *attribute)
{
    const char *name = AA_GetName(attribute, 1);
    return name ? name : "";
}

bool is_number(int32_t type)
{
    switch (type) {
    case DT_SHORT:
    case DT_FLOAT:
    case DT_BYTE:
    case DT_LONG:
    case DT_DOUBLE:
    case DT_LONGLONG: return true;
    default: return false;
    }
}

// The data types whose values a column gives as they are stored.
bool plain_type(int32_t type)
{
    return type == DT_STRING || type == DT_DATE || type == DT_BOOLEAN || type == DT_ENUM || is_number(type);
}

// The ids of the stored rows a statement may show of an element: none
// when it may show every row.  Throws Tables::Refused after a report when
// that cannot be decided.
using ReadableOf = std::function<std::optional<std::vector<int64_t>>(ApplElem *element)>;

// The ids as one bound JSON list, and the condition that the id column is
// one of them.
std::string id_list_sql(const std::string &id_column, const std::vector<int64_t> &ids, std::vector<Bound> &parameters)
{
    Bound list;
    list.kind = Bound::Kind::Text;
    list.text = "[";
    for (size_t i = 0; i < ids.size(); ++i)
        list.text += (i ? "," : "") + std::to_string(ids[i]);
    list.text += "]";
    parameters.push_back(std::move(list));
    return id_column + " IN (SELECT value FROM json_each(?))";
}

// The elements of the statement, each under its alias.
class Tables {
public:
    Tables(Connection &connection, ApplElem *element, ReadableOf readable)
        : connection_(connection), readable_(std::move(readable))
    {
        aliases_[element] = "t0";
        from_ = stored_table(connection, element) + " AS t0";
    }

    const std::string *alias(ApplElem *element) const
    {
        auto it = aliases_.find(element);
        return it == aliases_.end() ? nullptr : &it->second;
    }

    // The column of the attribute, qualified; "NULL" when the store does
    // not keep it; none for a relation kept in a link table.
    std::optional<std::string> column(ApplAttr *attribute, ApplElem **owner_out = nullptr,
                                      std::string *id_out = nullptr)
    {
        Held<ApplElem> owner{AA_GetApplElem(attribute)};
        const std::string *in = owner ? alias(owner.get()) : nullptr;
        if (!in) {
            ODSQLITE_REPORT(AO_INVALID_REQUEST, "No join to the element of attribute " + name_of(attribute));
            throw Refused{};
        }
        if (owner_out)
            *owner_out = owner.get();
        if (id_out)
            *id_out = *in + ".\"ID\"";
        const int32_t position = AE_GetAttrPosOfApplAttr(owner.get(), attribute);
        const auto stored = position >= 0 ? stored_column(connection_, owner.get(), position) : std::nullopt;
        if (!stored)
            return std::string("NULL");
        if (!stored->in_sql)
            return std::nullopt;
        return *in + "." + stored->sql;
    }

    // Joins the reference (the joining type 1: outer).  False while
    // neither side is in the statement yet.
    bool join(ApplRef *reference, int32_t type)
    {
        Held<ApplAttr> attribute{AR_GetApplAttr(reference)};
        Held<ApplElem> from{attribute ? AA_GetApplElem(attribute.get()) : nullptr};
        Held<ApplElem> to{AR_GetTargetApplElem(reference)};
        if (!attribute || !from || !to) {
            ODSQLITE_REPORT(AO_INVALID_REQUEST, "Join entry without its elements");
            throw Refused{};
        }
        const bool have_from = alias(from.get()) != nullptr, have_to = alias(to.get()) != nullptr;
        if (have_from == have_to)
            return have_from;  // both there: nothing to add
        const int32_t position = AE_GetAttrPosOfApplAttr(from.get(), attribute.get());
        const auto stored = position >= 0 ? stored_column(connection_, from.get(), position) : std::nullopt;
        if (!stored) {
            // The inverse side of a relation: joined from the side the store keeps.
            Held<ApplRef> inverse{AR_GetInvReference(reference)};
            Held<ApplAttr> inverse_attribute{inverse ? AR_GetApplAttr(inverse.get()) : nullptr};
            const int32_t inverse_position =
                inverse_attribute ? AE_GetAttrPosOfApplAttr(to.get(), inverse_attribute.get()) : -1;
            if (inverse_position < 0 || !stored_column(connection_, to.get(), inverse_position)) {
                ODSQLITE_REPORT(AO_INVALID_REQUEST, "The store keeps no relation of " + name_of(attribute.get()));
                throw Refused{};
            }
            return join(inverse.get(), type);
        }
        const std::string kind = type == SEL_JOIN_OUTER ? " LEFT JOIN " : " JOIN ";
        ApplElem *added = have_from ? to.get() : from.get();
        const std::string alias_added = "t" + std::to_string(aliases_.size());
        const std::string table = stored_table(connection_, added);
        const std::string &from_alias = have_from ? *alias(from.get()) : alias_added;
        const std::string &to_alias = have_from ? alias_added : *alias(to.get());
        // Rows of the added element the statement may not show are no
        // partners: an inner join leaves their combined rows out, an outer
        // one keeps the row without a partner.
        std::string filter;
        if (readable_) {
            if (const auto ids = readable_(added))
                filter = " AND " + id_list_sql(alias_added + ".\"ID\"", *ids, parameters_);
        }
        if (stored->in_sql) {
            from_ += kind + table + " AS " + alias_added + " ON " + to_alias + ".\"ID\" = " + from_alias + "." +
                     stored->sql + filter;
        } else if (!filter.empty() && type == SEL_JOIN_OUTER) {
            // The link rows of partners it may show only, so that a row
            // whose partners are all left out keeps one row without one.
            const auto link = stored_link(connection_, from.get(), position);
            const std::string l = "l" + std::to_string(links_++);
            from_ += kind + "(SELECT " + l + "." + (have_from ? link->own : link->other) +
                     " AS \"odsqlite_partner\", " + alias_added + ".* FROM " + link->table + " AS " + l + " JOIN " +
                     table + " AS " + alias_added + " ON " + alias_added + ".\"ID\" = " + l + "." +
                     (have_from ? link->other : link->own) + filter + ") AS " + alias_added + " ON " + alias_added +
                     ".\"odsqlite_partner\" = " + (have_from ? from_alias : to_alias) + ".\"ID\"";
        } else {
            const auto link = stored_link(connection_, from.get(), position);
            const std::string l = "l" + std::to_string(links_++);
            if (have_from)
                from_ += kind + link->table + " AS " + l + " ON " + l + "." + link->own + " = " + from_alias +
                         ".\"ID\"" + kind + table + " AS " + alias_added + " ON " + alias_added + ".\"ID\" = " + l +
                         "." + link->other + filter;
            else
                from_ += kind + link->table + " AS " + l + " ON " + l + "." + link->other + " = " + to_alias +
                         ".\"ID\"" + kind + table + " AS " + alias_added + " ON " + alias_added + ".\"ID\" = " + l +
                         "." + link->own + filter;
        }
        aliases_[added] = alias_added;
        return true;
    }

    const std::string &from() const { return from_; }
    // The parameters of from(), in text order.
    const std::vector<Bound> &parameters() const { return parameters_; }

    struct Refused {};

private:
    Connection &connection_;
    ReadableOf readable_;
    std::vector<Bound> parameters_;
    std::map<ApplElem *, std::string> aliases_;
    std::string from_;
    int links_ = 0;
};

// One result column being built.
struct Output {
    std::string expression;
    // A value the store keeps in its encoding: the expression is the id of
    // the row of the attribute's element, the value is read as an instance
    // of it reads it.
    ApplElem *owner = nullptr;
    int32_t position = -1;
    std::string name;
    int32_t type = 0;
    T_LONGLONG element{};
    T_LONGLONG unit{};
};

// One value of a row as SQLite gave it.
struct Read {
    bool present = false;
    int64_t integer = 0;
    double real = 0.0;
    std::string text;
};

// What of a statement's column a value list takes: the text, the number
// of a real, or the integer (also an owner's id).
enum class Wanted { Text, Real, Integer };

Wanted wanted_of(int32_t type, bool owner)
{
    if (owner)
        return Wanted::Integer;
    if (type == DT_STRING || type == DT_DATE)
        return Wanted::Text;
    return type == DT_FLOAT || type == DT_DOUBLE ? Wanted::Real : Wanted::Integer;
}

// The value of the statement's column, in the form the value list takes
// (SQLite converts a value of another storage class, which costs more than
// reading it as it is stored).
Read read_column(sqlite3_stmt *stmt, int index, Wanted wanted)
{
    Read value;
    const int type = sqlite3_column_type(stmt, index);
    if (type == SQLITE_NULL)
        return value;
    value.present = true;
    if (wanted == Wanted::Text) {
        const unsigned char *text = sqlite3_column_text(stmt, index);
        if (text)
            value.text.assign(reinterpret_cast<const char *>(text),
                              static_cast<size_t>(sqlite3_column_bytes(stmt, index)));
        return value;
    }
    if (wanted == Wanted::Integer) {
        value.integer = sqlite3_column_int64(stmt, index);
        return value;
    }
    value.real = sqlite3_column_double(stmt, index);
    if (type == SQLITE_BLOB) {
        // A real that is not a number is kept as its bits.
        const auto *bytes = static_cast<const char *>(sqlite3_column_blob(stmt, index));
        double nan = 0;
        if (bytes && stored_nan(std::string_view(bytes, static_cast<size_t>(sqlite3_column_bytes(stmt, index))), nan))
            value.real = nan;
    }
    return value;
}

// Sets element `row` of the values to the value read, as the data type.
bool set_value(const Read &value, int32_t type, Sequence *values, int32_t row)
{
    switch (type) {
    case DT_STRING:
    case DT_DATE: return SEQ_SetElement(values, row, value.text.c_str()) != 0;
    case DT_SHORT: {
        const auto v = static_cast<int16_t>(value.integer);
        return SEQ_SetElement(values, row, &v) != 0;
    }
    case DT_BYTE:
    case DT_BOOLEAN: {
        const auto v = static_cast<uint8_t>(value.integer);
        return SEQ_SetElement(values, row, &v) != 0;
    }
    case DT_LONG:
    case DT_ENUM: {
        const auto v = static_cast<int32_t>(value.integer);
        return SEQ_SetElement(values, row, &v) != 0;
    }
    case DT_LONGLONG: {
        const auto whole = static_cast<uint64_t>(value.integer);
        const T_LONGLONG v{static_cast<uint32_t>(whole), static_cast<uint32_t>(whole >> 32)};
        return SEQ_SetElement(values, row, &v) != 0;
    }
    case DT_FLOAT: {
        const auto v = static_cast<float>(value.real);
        return SEQ_SetElement(values, row, &v) != 0;
    }
    case DT_DOUBLE: return SEQ_SetElement(values, row, &value.real) != 0;
    default: return false;
    }
}

// Sets element `row` of the values to the value the instance of the owner
// with that id holds at the position once loaded (load mode 0), with its
// flags.
bool large_value(Connection &connection, ApplElem *owner, int32_t position, int64_t id, Sequence *values, int32_t row,
                 int16_t &flag)
{
    Held<InstElem> instance{AE_CreateInstElem(owner)};
    if (!instance ||
        !IE_SetId(instance.get(), T_LONGLONG{static_cast<uint32_t>(static_cast<uint64_t>(id)),
                                             static_cast<uint32_t>(static_cast<uint64_t>(id) >> 32)}) ||
        !IE_SetStored(instance.get(), 1))
        return false;
    if (!IE_SetLoadMode(instance.get(), IE_LOAD_ALL))
        return false;
    const bool loaded = load_instance(connection, instance.get());
    Held<InstAttr> attribute{loaded ? IE_GetInstAttrByPos(instance.get(), position) : nullptr};
    if (!attribute)
        return false;
    const void *value = IA_GetValue(attribute.get());
    flag = static_cast<int16_t>(IA_GetFlag(attribute.get()));
    if (!value || !flag)
        return true;
    if (!SEQ_SetElement(values, row, value)) {
        flag = 0;
        return false;
    }
    return true;
}

constexpr uint32_t kReadRight = 1;

// Tells whether a call in its scope reported anything, and the cause it
// reported (its last code other than AO_EVENT); the thread's earlier mark
// and last code are kept (the last code comes back when the call reported
// no cause).
class Watch {
public:
    Watch() noexcept : record_(ERR_GetThreadError())
    {
        if (!record_)
            return;
        before_ = record_->occurred != 0;
        last_ = record_->lastCode;
        record_->occurred = 0;
        record_->lastCode = ERR_NO_LAST_CODE;
    }
    ~Watch()
    {
        if (!record_)
            return;
        if (record_->lastCode == ERR_NO_LAST_CODE)
            record_->lastCode = last_;
        if (before_)
            record_->occurred = 1;
    }
    Watch(const Watch &) = delete;
    Watch &operator=(const Watch &) = delete;
    // None when the thread's record could not be had: then nothing can be
    // told apart and callers refuse.
    std::optional<bool> reported() const noexcept
    {
        if (!record_)
            return std::nullopt;
        return record_->occurred != 0;
    }
    // The call's own cause; ERR_NO_LAST_CODE when it reported none.
    uint32_t code() const noexcept { return record_ ? record_->lastCode : ERR_NO_LAST_CODE; }

private:
    ThreadErrorRecord *record_;
    bool before_ = false;
    uint32_t last_ = ERR_NO_LAST_CODE;
};
constexpr int32_t kInstanceSecurity = 0x2;

// Whether the element's instances are read under rights per instance: the
// element, or the first element up its father links that keeps rights per
// instance, decides (as the element's listing decides it).  A father that
// cannot be looked up answers "unknown" (none): the caller refuses.
std::optional<bool> instances_secured(ApplElem *element)
{
    std::vector<ApplElem *> met;
    Held<ApplElem> current{element};
    increaseRef(element);
    while (current) {
        const int32_t level = AE_GetSecurityLevel(current.get());
        if (level > 0 && (level & kInstanceSecurity))
            return true;
        if (std::find(met.begin(), met.end(), current.get()) != met.end())
            return false;  // a circle of fathers ends the walk
        met.push_back(current.get());
        Watch watch;
        Held<ApplElem> father{AE_GetFather(current.get())};
        if (!father && watch.reported() != false)
            return std::nullopt;
        current = std::move(father);
    }
    return false;
}

// The stored access-control lists of the instances of an element (SVCACLI),
// read in one statement for a whole load: each instance's grants (user
// group, rights) in the order its own load reads them.  A row out of range
// is kept as the report its load would give, so that only an instance the
// load checks is reported (and not shown) for it.
class InstanceLists {
public:
    InstanceLists(Connection &connection, ApplElem *element)
    {
        // The kernel asks the driver for an instance's list only when the
        // driver says it loads them; else no instance has one.
        if (!(AE_GetDriverSelection(element) & 0x10) || !has_table(connection.db, "SVCACLI"))
            return;
        Statement rows(connection.db,
                       "SELECT IID, USERGROUPID, RIGHTS FROM SVCACLI WHERE AID = ? "
                       "ORDER BY IID, USERGROUPID, RIGHTS");
        rows.bind(1, int64_t{AE_GetId(element)});
        constexpr int64_t max_rights = std::numeric_limits<int32_t>::max();
        while (rows.step()) {
            const int64_t id = rows.integer(0);
            const int64_t group = rows.integer(1);
            const int64_t rights = rows.integer(2);
            Stored &stored = stored_[id];
            if (group < 1 || rights < 0 || rights > max_rights) {
                if (!stored.fault) {
                    const char *name = AE_GetName(element, 1);
                    stored.fault = "Grant of rights " + rows.text(2) + " to user group " + rows.text(1) +
                                   " in the access-control list of instance " + std::to_string(id) +
                                   " of application element " + (name ? name : "");
                }
                continue;
            }
            stored.grants.emplace_back(group, static_cast<int32_t>(rights));
        }
    }
    InstanceLists(const InstanceLists &) = delete;
    InstanceLists &operator=(const InstanceLists &) = delete;
    ~InstanceLists() { AccessKeyListDelete(keys_); }

    // Whether the group may read the stored instance of the id, as its own
    // list decides it once loaded (none: not; a list with a stored grant
    // out of range: not, after its report).  None after a report when it
    // cannot be decided: a list or the group's keys that cannot be made.
    std::optional<bool> readable(int64_t id, UserGroup *group)
    {
        auto found = id == 0 ? stored_.end() : stored_.find(id);
        if (found == stored_.end())
            return false;
        const Stored &stored = found->second;
        if (stored.fault) {
            // As the listing: the instance whose list cannot be loaded is
            // not shown.
            ODSQLITE_REPORT(AO_SVCTABLE_ERROR, *stored.fault);
            return false;
        }
        if (stored.grants.empty())
            return false;
        auto list = lists_.find(stored.grants);
        if (list == lists_.end()) {
            Held<AccessControlList> made{instance_list_of_grants(stored.grants)};
            if (!made)
                return std::nullopt;
            list = lists_.emplace(stored.grants, std::move(made)).first;
            // A new list may have made keycodes of the group's: its keys
            // are taken again, as each check of an instance takes them.
            AccessKeyListDelete(keys_);
            keys_ = nullptr;
        }
        if (!keys_) {
            keys_ = UG_GetAccessKeyList(group);
            if (!keys_)
                return std::nullopt;
        }
        return ACL_CheckAccessRight(list->second.get(), keys_, kReadRight) != 0;
    }

private:
    using Grants = std::vector<std::pair<int64_t, int32_t>>;
    struct Stored {
        Grants grants;
        std::optional<std::string> fault;
    };
    std::unordered_map<int64_t, Stored> stored_;
    // One list per set of grants met: instances often share theirs.
    std::map<Grants, Held<AccessControlList>> lists_;
    AccessKeyList *keys_ = nullptr;
};

// Keeps of the ids those the group may read, each checked as the listing
// checks an instance of the element (IE_CheckAccessRight with READ): the
// pooled instance of the id, whose rights may have changed in memory, or
// else the stored row.  For an element with rights per instance a stored
// row is decided by its stored list, all of which one statement reads for
// the load; with a father's rights one made of the stored row is checked.
// A check that fails rather than denies refuses the whole load (false after
// a report): nothing unchecked is shown.
bool keep_readable(Connection &connection, ApplElem *element, UserGroup *group, std::vector<int64_t> &ids)
{
    const int32_t level = AE_GetSecurityLevel(element);
    const bool fathers = !(level > 0 && (level & kInstanceSecurity));
    std::optional<InstanceLists> lists;
    if (!fathers)
        lists.emplace(connection, element);
    size_t kept = 0;
    for (const int64_t id : ids) {
        const T_LONGLONG key{static_cast<uint32_t>(static_cast<uint64_t>(id)),
                             static_cast<uint32_t>(static_cast<uint64_t>(id) >> 32)};
        Held<InstElem> instance{AE_GetAvailableInstElemById(element, key)};
        if (!instance && lists) {
            const std::optional<bool> readable = lists->readable(id, group);
            if (!readable) {
                ODSQLITE_REPORT(AO_ACCESS_DENIED, "The read right of an instance could not be checked");
                return false;
            }
            if (*readable)
                ids[kept++] = id;
            continue;
        }
        if (!instance) {
            // Made of its stored row, with its values: the check asks for
            // the father through the instance's references.
            instance.reset(AE_CreateInstElem(element));
            if (!instance || !IE_SetId(instance.get(), key) || !IE_SetStored(instance.get(), 1) ||
                !IE_SetLoadMode(instance.get(), IE_LOAD_ALL) || !load_instance(connection, instance.get())) {
                ODSQLITE_REPORT(AO_EVENT, "");
                return false;
            }
        }
        Watch watch;
        if (IE_CheckAccessRight(instance.get(), group, kReadRight)) {
            ids[kept++] = id;
            continue;
        }
        // Denied, or the check itself failed: as the listing, a failure
        // shows nothing.  A denial reports nothing, or a note, or a cause
        // that decides for itself (fathers leading back to the instance, a
        // stored list the store cannot give); any other cause, or none
        // beside AO_EVENT (no memory, a list or father that could not be
        // loaded), leaves the right unchecked.
        const std::optional<bool> reported = watch.reported();
        const uint32_t cause = watch.code();
        const bool denied = reported && (!*reported || cause == AO_ACCESS_DENIED || cause == AO_SVCTABLE_ERROR ||
                                         (cause != ERR_NO_LAST_CODE && ERR_isInformation(cause)));
        if (!denied) {
            ODSQLITE_REPORT(AO_ACCESS_DENIED, "The read right of an instance could not be checked");
            return false;
        }
    }
    ids.resize(kept);
    return true;
}

// The ids of the element's stored rows the group may read, as the kernel's
// check of an instance decides it (IE_CheckAccessRight): by its own list
// with rights per instance (keep_readable); none with security of the
// element alone; else by its father: a row without one may be read, one
// whose father the group may read too.  The father is the one the row's
// reference of relationship FATHER holds.  None after a report when that
// cannot be decided (a father the store does not keep in a column, a circle
// of fathers, a list or lookup that fails): the caller refuses.
std::optional<std::vector<int64_t>> readable_ids(Connection &connection, ApplElem *element, UserGroup *group,
                                                 std::vector<ApplElem *> met = {})
{
    const char *own_name = AE_GetName(element, 1);
    const std::string name = own_name ? own_name : "";
    const auto undecided = [&name]() -> std::optional<std::vector<int64_t>> {
        ODSQLITE_REPORT(AO_ACCESS_DENIED, "The rights of the instances of " + name + " could not be decided");
        return std::nullopt;
    };
    const std::string table = stored_table(connection, element);
    const int32_t level = AE_GetSecurityLevel(element);
    if (level < 0 || std::find(met.begin(), met.end(), element) != met.end())
        return undecided();
    met.push_back(element);
    std::vector<int64_t> ids;
    if (level > 0) {
        if (!(level & kInstanceSecurity))
            return ids;  // no instance grants anything
        Statement rows(connection.db, "SELECT \"ID\" FROM " + table);
        while (rows.step())
            ids.push_back(rows.integer(0));
        if (!keep_readable(connection, element, group, ids))
            return std::nullopt;
        return ids;
    }
    Watch watch;
    Held<ApplElem> father{AE_GetFather(element)};
    if (!father && watch.reported() != false)
        return undecided();
    // The one reference of relationship FATHER, to the father; more than
    // one could name another father than the column read here.
    std::optional<std::string> column;
    int father_references = 0;
    for (int32_t position = 0; father && position < AE_GetApplAttrCount(element); ++position) {
        Held<ApplAttr> attribute{AE_GetApplAttrByPos(element, position)};
        Held<ApplRef> reference{attribute ? AA_GetReference(attribute.get()) : nullptr};
        if (!reference || AR_GetRelationship(reference.get()) != 0)
            continue;
        ++father_references;
        Held<ApplElem> target{AR_GetTargetApplElem(reference.get())};
        if (target && target.get() == father.get()) {
            const auto stored = stored_column(connection, element, position);
            if (stored && stored->in_sql)
                column = stored->sql;
        }
    }
    if (!father || !column || father_references != 1) {
        if (father)
            return undecided();  // the father is not kept in one column of the element's rows
        Statement rows(connection.db, "SELECT \"ID\" FROM " + table);
        while (rows.step())
            ids.push_back(rows.integer(0));
        return ids;  // no father: every row
    }
    const auto fathers = readable_ids(connection, father.get(), group, met);
    if (!fathers)
        return std::nullopt;
    std::vector<Bound> parameters;
    Statement rows(connection.db, "SELECT \"ID\" FROM " + table + " WHERE " + *column + " IS NULL OR " +
                                      id_list_sql(*column, *fathers, parameters));
    rows.bind(1, parameters[0].text);
    while (rows.step())
        ids.push_back(rows.integer(0));
    return ids;
}

}  // namespace

bool is_value_list_load(const Connection &connection, ApplElem *element)
{
    if (!(connection.selection_word & kSelectionLargeValues))
        return false;
    Held<void> selection{AE_GetSelection(element)};
    return selection && SEL_GetSelectAttrCount(static_cast<Selection *>(selection.get())) > 0;
}

bool load_value_lists(Connection &connection, ApplElem *element)
{
    Held<void> held{AE_GetSelection(element)};
    auto *selection = static_cast<Selection *>(held.get());
    if (!selection) {
        ODSQLITE_REPORT(AO_NO_OBJECT, "Selection");
        return false;
    }
    // The selected attributes, read once through the selection's cursor; a
    // selection read before gives its plain ones again.
    const int32_t count = SEL_GetSelectAttrCount(selection);
    std::vector<const SelectAttr *> selected;
    for (int32_t i = 0; i < count; ++i) {
        const SelectAttr *entry = SEL_GetSelectAttrNext(selection);
        if (!entry)
            break;
        selected.push_back(entry);
    }
    if (static_cast<int32_t>(selected.size()) < count) {
        selected.clear();
        ObjectList *plain = SEL_ListSelectedAttr(selection);
        for (int32_t i = 0; i < ObjectListGetCount(plain); ++i) {
            if (const SelectAttr *entry = SEL_GetSelectAttr(selection, static_cast<ApplAttr *>(plain->objects[i])))
                selected.push_back(entry);
        }
        ObjectListDelete(plain);
        if (static_cast<int32_t>(selected.size()) != count) {
            ODSQLITE_REPORT(AO_NOT_IMPLEMENTED,
                            "Aggregated attributes of a selection whose selected attributes "
                            "were read before");
            return false;
        }
    }

    try {
        // Under a user group the rows of an element whose instances are
        // read by rights per instance (its own or a father's) are those the
        // group may read: the queried element's, and those a join adds.
        Held<UserGroup> group{AE_GetUserGroupObject(element)};
        const auto secured = [](ApplElem *e) {
            const auto answer = instances_secured(e);
            if (!answer) {
                const char *name = AE_GetName(e, 1);
                ODSQLITE_REPORT(AO_ACCESS_DENIED, "The rights of the instances of " + std::string(name ? name : "") +
                                                      " could not be decided");
                throw Tables::Refused{};
            }
            return *answer;
        };
        const bool by_rights = group && secured(element);
        Tables tables(connection, element, [&](ApplElem *joined) -> std::optional<std::vector<int64_t>> {
            if (!group || !secured(joined))
                return std::nullopt;
            auto ids = readable_ids(connection, joined, group.get());
            if (!ids)
                throw Tables::Refused{};
            return ids;
        });
        // Joins in the order they reach the statement's elements.  A join
        // derived from the model (a condition's way to its element) takes
        // the joining type of a join definition of the same reference.
        const int32_t joins = SEL_GetJoinDefCount(selection);
        const auto type_of = [&](const SelectJoinDef *entry) {
            for (int32_t k = 0; entry->targetElemId == 0 && k < joins; ++k) {
                const SelectJoinDef *defined = SEL_GetJoinDef(selection, k);
                if (defined && defined->targetElemId != 0 && defined->reference == entry->reference)
                    return defined->joiningType;
            }
            return entry->joiningType;
        };
        std::vector<bool> joined(static_cast<size_t>(std::max(joins, 0)), false);
        for (bool progress = true; progress;) {
            progress = false;
            for (int32_t j = 0; j < joins; ++j) {
                const SelectJoinDef *entry = joined[j] ? nullptr : SEL_GetJoinDef(selection, j);
                if (entry && entry->reference && tables.join(entry->reference, type_of(entry)))
                    joined[j] = progress = true;
            }
        }
        for (int32_t j = 0; j < joins; ++j) {
            if (!joined[j]) {
                ODSQLITE_REPORT(AO_INVALID_REQUEST, "A join entry reaches none of the selection's elements");
                return false;
            }
        }

        // Group-by attributes.
        std::vector<std::string> groups;
        std::vector<ApplAttr *> grouped;
        ObjectList *group_list = SEL_ListGroupAttr(selection);
        std::unique_ptr<ObjectList, void (*)(ObjectList *)> group_guard(group_list,
                                                                        [](ObjectList *l) { ObjectListDelete(l); });
        for (int32_t i = 0; i < ObjectListGetCount(group_list); ++i) {
            auto *attribute = static_cast<ApplAttr *>(group_list->objects[i]);
            const auto column = tables.column(attribute);
            if (!column) {
                ODSQLITE_REPORT(AO_NOT_IMPLEMENTED, "Grouping by the relation " + name_of(attribute));
                return false;
            }
            groups.push_back(*column);
            grouped.push_back(attribute);
        }

        // The columns.
        bool aggregated = !groups.empty();
        for (const SelectAttr *entry : selected)
            aggregated = aggregated || entry->aggregate != SQL_AGGR_NONE;
        std::vector<Output> outputs;
        for (const SelectAttr *entry : selected) {
            ApplAttr *attribute = entry->attribute;
            const int32_t type = AA_GetDataType(attribute);
            const std::string name = entry->resultName ? entry->resultName : name_of(attribute);
            ApplElem *owner = nullptr;
            std::string owner_id;
            auto column = tables.column(attribute, &owner, &owner_id);
            Output out;
            out.name = name;
            out.element = entry->elemId;
            out.unit = AA_GetUnitId(attribute);
            out.type = type;
            const int32_t aggregate = entry->aggregate;
            if (aggregate == SQL_AGGR_COUNT || aggregate == SQL_AGGR_DISTINCT_COUNT) {
                if (!column) {
                    ODSQLITE_REPORT(AO_NOT_IMPLEMENTED, "Counting the relation " + name);
                    return false;
                }
                out.expression =
                    std::string("COUNT(") + (aggregate == SQL_AGGR_DISTINCT_COUNT ? "DISTINCT " : "") + *column + ")";
                out.type = DT_LONG;
                out.unit = T_LONGLONG{0, 0};
                outputs.push_back(std::move(out));
                continue;
            }
            if (column && !plain_type(type) && aggregate == SQL_AGGR_NONE && !aggregated) {
                if (*column == "NULL") {
                    out.expression = *column;  // not stored: no values
                } else {
                    out.expression = owner_id;
                    out.owner = owner;
                    out.position = AE_GetAttrPosOfApplAttr(owner, attribute);
                }
                outputs.push_back(std::move(out));
                continue;
            }
            if (!column || !plain_type(type)) {
                const char *type_name = DataTypeToName(type);
                ODSQLITE_REPORT(AO_NOT_IMPLEMENTED, "Value list of attribute " + name + " of data type " +
                                                        std::string(type_name ? type_name : "?"));
                return false;
            }
            switch (aggregate) {
            case SQL_AGGR_NONE:
                if (aggregated) {
                    bool is_grouped = false;
                    for (ApplAttr *g : grouped)
                        is_grouped = is_grouped || g == attribute;
                    if (!is_grouped) {
                        ODSQLITE_REPORT(AO_INVALID_REQUEST,
                                        "Attribute " + name + " is neither aggregated nor a group-by attribute");
                        return false;
                    }
                }
                out.expression = type == DT_BOOLEAN ? "(" + *column + " <> 0)" : *column;
                break;
            case SQL_AGGR_MIN:
            case SQL_AGGR_MAX:
                out.expression = std::string(aggregate == SQL_AGGR_MIN ? "MIN(" : "MAX(") +
                                 (type == DT_BOOLEAN ? "(" + *column + " <> 0)" : *column) + ")";
                break;
            case SQL_AGGR_AVG:
            case SQL_AGGR_STDDEV:
                if (!is_number(type)) {
                    ODSQLITE_REPORT(AO_NOT_IMPLEMENTED, std::string(aggregate == SQL_AGGR_AVG ? "AVG" : "STDDEV") +
                                                            " of attribute " + name + ", which holds no number");
                    return false;
                }
                out.expression = std::string(aggregate == SQL_AGGR_AVG ? "AVG(" : "odsqlite_stddev(") + *column + ")";
                out.type = DT_DOUBLE;
                break;
            default:
                ODSQLITE_REPORT(AO_NOT_IMPLEMENTED, "Aggregate " + std::to_string(aggregate) + " of attribute " + name);
                return false;
            }
            outputs.push_back(std::move(out));
        }

        // The rows: the conditions of an element load on the first table.
        const std::string &first = *tables.alias(element);
        const ColumnOf column_of = [&](int32_t position) -> std::optional<StoredColumn> {
            auto stored = stored_column(connection, element, position);
            if (stored && stored->in_sql)
                stored->sql = first + "." + stored->sql;
            return stored;
        };
        // A condition on a joined element's attribute is stated on its
        // column in the statement.
        const JoinedColumnOf joined_column_of = [&tables](ApplAttr *attribute) -> std::optional<StoredColumn> {
            const auto column = tables.column(attribute);
            if (!column)
                return StoredColumn{std::string(), false};  // a relation kept in a link table
            if (*column == "NULL")
                return std::nullopt;  // not stored
            return StoredColumn{*column, true};
        };
        const int limit = sqlite3_limit(connection.db, SQLITE_LIMIT_VARIABLE_NUMBER, -1) - 8;
        const SelectionPlan plan = plan_load(element, selection, true, column_of, limit,
                                             aggregated ? std::string() : first + ".\"ID\"", joined_column_of);
        if (plan.joined && plan.per_row()) {
            // Rows tested one by one are the element's own; a condition on a
            // joined element holds for combined rows.
            ODSQLITE_REPORT(AO_NOT_IMPLEMENTED, "A condition tested row by row beside a condition on a joined element");
            return false;
        }
        std::string where;
        std::vector<int64_t> reference_parameters;
        if (!reference_filter(connection, element, first, where, reference_parameters))
            where = "0";
        std::optional<AdmittedIds> admitted;
        std::vector<Bound> where_parameters;
        if (plan.joined) {
            // The conditions hold for the joined rows: they are stated in
            // the statement, beside the rows the group may read.
            if (by_rights) {
                const auto ids = readable_ids(connection, element, group.get());
                if (!ids)
                    return false;
                const std::string readable = id_list_sql(first + ".\"ID\"", *ids, where_parameters);
                where = where.empty() ? readable : "(" + where + ") AND " + readable;
            }
            if (!plan.where.empty()) {
                where = where.empty() ? plan.where : "(" + where + ") AND " + plan.where;
                where_parameters.insert(where_parameters.end(), plan.where_parameters.begin(),
                                        plan.where_parameters.end());
            }
        } else if (plan.per_row() || by_rights) {
            // Some condition is tested on the loaded values, or each row's
            // rights: the rows are those an element load admits (and the
            // group may read).
            auto ids = admitted_ids(connection, element);
            if (!ids || (by_rights && !keep_readable(connection, element, group.get(), *ids)))
                return false;
            admitted.emplace(*ids);
            where = "odsqlite_admitted(" + first + ".\"ID\") = 1";
            reference_parameters.clear();
        } else if (!plan.where.empty()) {
            where = where.empty() ? plan.where : "(" + where + ") AND " + plan.where;
            where_parameters = plan.where_parameters;
        }
        std::string sql = "SELECT ";
        for (size_t i = 0; i < outputs.size(); ++i)
            sql += (i ? ", " : "") + outputs[i].expression;
        sql += " FROM " + tables.from();
        if (!where.empty())
            sql += " WHERE " + where;
        for (size_t i = 0; i < groups.size(); ++i)
            sql += (i ? ", " : " GROUP BY ") + groups[i];
        sql += plan.order_by;
        const int32_t how_many = SEL_GetHowMany(selection);
        if (how_many > 0)
            sql += " LIMIT " + std::to_string(how_many);

        sqlite3_stmt *raw = nullptr;
        if (sqlite3_prepare_v2(connection.db, sql.c_str(), static_cast<int>(sql.size()), &raw, nullptr) != SQLITE_OK)
            throw SqlError{sqlite3_errmsg(connection.db)};
        std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt *)> stmt(raw, sqlite3_finalize);
        int next = bind_all(raw, 1, tables.parameters());
        for (int64_t value : reference_parameters) {
            if (sqlite3_bind_int64(raw, next++, value) != SQLITE_OK)
                throw SqlError{sqlite3_errmsg(connection.db)};
        }
        bind_all(raw, next, where_parameters);

        // Every row read first: the sequences are made at their size.
        std::vector<std::vector<Read>> read(outputs.size());
        std::vector<Wanted> wanted(outputs.size());
        for (size_t c = 0; c < outputs.size(); ++c)
            wanted[c] = wanted_of(outputs[c].type, outputs[c].owner != nullptr);
        int32_t rows = 0;
        for (;;) {
            const int rc = sqlite3_step(raw);
            if (rc == SQLITE_DONE)
                break;
            if (rc != SQLITE_ROW)
                throw SqlError{sqlite3_errmsg(connection.db)};
            for (size_t c = 0; c < outputs.size(); ++c)
                read[c].push_back(read_column(raw, static_cast<int>(c), wanted[c]));
            ++rows;
        }
        for (size_t c = 0; c < outputs.size(); ++c) {
            const Output &out = outputs[c];
            Held<Sequence> values{SEQ_Create(out.type, 0, nullptr, nullptr, 10)};
            if (!values || (rows > 0 && !SEQ_CreateArray(values.get(), rows)) ||
                !SEQ_SetUnitId(values.get(), out.unit.low, out.unit.high)) {
                ODSQLITE_REPORT(AO_EVENT, "");
                return false;
            }
            ShortStream *flags = ShortStreamCreate(rows > 0 ? rows : 1);
            if (!flags) {
                ODSQLITE_REPORT(AO_EVENT, "");
                return false;
            }
            for (int32_t r = 0; r < rows; ++r) {
                if (!read[c][r].present)
                    continue;
                if (out.owner) {
                    int16_t flag = 0;
                    if (!large_value(connection, out.owner, out.position, read[c][r].integer, values.get(), r, flag)) {
                        ShortStreamDelete(flags);
                        ODSQLITE_REPORT(AO_EVENT, "");
                        return false;
                    }
                    ShortStreamSetElement(flags, r, flag);
                    continue;
                }
                if (!set_value(read[c][r], out.type, values.get(), r)) {
                    ShortStreamDelete(flags);
                    ODSQLITE_REPORT(AO_EVENT, "");
                    return false;
                }
                ShortStreamSetElement(flags, r, kDefined);
            }
            // The flags are taken over, also by a failed append.
            if (!SEL_AppendSelectedAttrValueUnitId(selection, out.element.low, out.element.high, values.get(),
                                                   out.name.c_str(), out.type, flags, out.unit.low, out.unit.high))
                return false;
        }
        return true;
    } catch (const Tables::Refused &) {
        return false;
    }
}

}  // namespace odsqlite::driver
