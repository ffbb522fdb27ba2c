// Building an environment's application model from the store.
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <utility>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_appl_ref.h"
#include "ivrel_base_model.h"
#include "ivrel_env_link.h"
#include "ivrel_env_lookup.h"
#include "ivrel_error.h"
#include "kernel_ref.h"
#include "store_model.h"

namespace odsqlite::driver {

namespace {

constexpr uint16_t kMany = 0xFFFF;

bool fits_int32(int64_t value)
{
    return value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max();
}

// The stored maximum of a relation range: -1 (or anything beyond 16 bits)
// is "many".
// A table or column name as SQLite compares them (ASCII case-blind).
std::string name_key(const std::string &name)
{
    std::string key = name;
    for (char &c : key) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return key;
}

uint16_t range_word(int64_t value)
{
    if (value < 0 || value >= kMany)
        return kMany;
    return static_cast<uint16_t>(value);
}

// One more reference on the kernel reference, held.
Held<ApplRef> another(ApplRef *ref)
{
    increaseRef(ref);
    return Held<ApplRef>(ref);
}

// What a reference keeps beside its range (columns RELTYPE, RELSHIP,
// INVMIN, INVMAX, which older stores lack): none where nothing is kept.
struct RelationKind {
    std::optional<int32_t> type;
    std::optional<int32_t> relationship;
    std::optional<RelationRange> inverse;

    // From the four columns from `first` on.
    void read(const Statement &rows, int first)
    {
        type.reset();
        relationship.reset();
        inverse.reset();
        if (!rows.is_null(first) && fits_int32(rows.integer(first)))
            type = static_cast<int32_t>(rows.integer(first));
        if (!rows.is_null(first + 1) && fits_int32(rows.integer(first + 1)))
            relationship = static_cast<int32_t>(rows.integer(first + 1));
        if (!rows.is_null(first + 2) && !rows.is_null(first + 3) && range_word(rows.integer(first + 2)) != kMany)
            inverse = RelationRange{range_word(rows.integer(first + 2)), range_word(rows.integer(first + 3))};
    }
};

// The four columns of what a reference keeps beside its range, as a
// selection: NULLs for a table that lacks them.
std::string kind_columns(sqlite3 *db, const char *table)
{
    Statement info(db,
                   "SELECT COUNT(*) FROM pragma_table_info(?) "
                   "WHERE upper(name) IN ('RELTYPE', 'RELSHIP', 'INVMIN', 'INVMAX')");
    info.bind(1, std::string_view(table));
    const bool present = info.step() && info.integer(0) == 4;
    return present ? ", RELTYPE, RELSHIP, INVMIN, INVMAX" : ", NULL, NULL, NULL, NULL";
}

// Takes every element and enumeration out of the environment: what an
// earlier open built (a closed environment keeps its model until it is
// opened again).
void clear_model(Environment *environment)
{
    if (Held<Collection> pool{ENV_GetPool(environment)}) {
        if (ObjectList *elements = ENV_ListApplElemsByName(environment, nullptr)) {
            for (int32_t i = 0; i < elements->count; ++i)
                ENV_RemoveApplElem(environment, static_cast<ApplElem *>(elements->objects[i]));
            ObjectListDelete(elements);
        }
    }
    if (StringList *names = ENV_ListEnumDefNames(environment)) {
        for (int32_t i = 0; i < names->count; ++i)
            ENV_RemoveEnumDef(environment, names->stream[i]);
        StringListDelete(names);
    }
}

class ModelReader {
public:
    ModelReader(sqlite3 *db, Environment *environment) : db_(db), environment_(environment) {}
    ModelReader(const ModelReader &) = delete;
    ModelReader &operator=(const ModelReader &) = delete;

    bool read()
    {
        service_.reset(ENV_GetService(environment_));
        if (!service_) {
            ODSQLITE_REPORT(AO_NO_SERVICE, "Environment of the odsqlite driver without service");
            return false;
        }
        return read_enumerations() && read_elements() && read_attributes() && read_relations() && add_inverses() &&
               read_security();
    }

    // The relation types and relationships kept of relations without base
    // relation, set once the model is linked: linking a reference to its
    // target derives both from the attribute's data type.
    bool has_kinds() const noexcept { return !kinds_.empty(); }

    void apply_kinds()
    {
        for (const auto &[ref, type, relationship] : kinds_) {
            if (type)
                AR_SetRelationType(ref.get(), *type);
            if (relationship)
                AR_SetRelationship(ref.get(), *relationship);
        }
    }

    // Takes out of the environment what read() put into it.
    void undo()
    {
        for (const auto &[id, element] : elements_)
            ENV_RemoveApplElem(environment_, element.element.get());
        for (const std::string &name : enumerations_)
            ENV_RemoveEnumDef(environment_, name.c_str());
    }

private:
    struct Element {
        Held<ApplElem> element;
        std::string name;
        BaseElem *base;  // held by bases_
    };

    // ---- enumerations ----

    bool read_enumerations()
    {
        Statement rows(db_, "SELECT ENUMID, ENUMNAME, ITEM, ITEMNAME FROM SVCENUM ORDER BY ENUMID, ITEM");
        Held<EnumDef> current;
        int64_t current_id = 0;
        while (rows.step()) {
            const int64_t id = rows.integer(0);
            if (!current || id != current_id) {
                if (current && !add_enumeration(std::move(current), current_id))
                    return false;
                const std::string name = rows.text(1);
                current.reset(ED_Create(name.c_str()));
                if (!current) {
                    ODSQLITE_REPORT(AO_SVCTABLE_ERROR, "Enumeration " + name + " in SVCENUM");
                    return false;
                }
                current_id = id;
            }
            const int64_t value = rows.integer(2);
            const std::string item = rows.text(3);
            if (!fits_int32(value) || !ED_AddItemValue(current.get(), item.c_str(), static_cast<int32_t>(value))) {
                ODSQLITE_REPORT(AO_SVCTABLE_ERROR,
                                "Item " + item + " = " + std::to_string(value) + " of enumeration " + rows.text(1));
                return false;
            }
        }
        return !current || add_enumeration(std::move(current), current_id);
    }

    bool add_enumeration(Held<EnumDef> enumeration, int64_t id)
    {
        const std::string name = ED_GetName(enumeration.get(), 1);
        if (!ENV_AddEnumDef(environment_, enumeration.get())) {
            ODSQLITE_REPORT(AO_EVENT, "");
            return false;
        }
        enumerations_.push_back(name);
        increaseRef(enumeration.get());
        enumeration_ids_.emplace_back(Held<EnumDef>(enumeration.get()), id);
        return true;
    }

public:
    // The enumerations read, each with its stored id.
    std::vector<std::pair<Held<EnumDef>, int64_t>> take_enumeration_ids() { return std::move(enumeration_ids_); }

private:
    // ---- elements ----

    BaseElem *base_element(int64_t id)
    {
        auto it = bases_.find(id);
        if (it != bases_.end())
            return it->second.get();
        if (!fits_int32(id))
            return nullptr;
        Held<BaseElem> base{SRV_GetBaseElemById(service_.get(), static_cast<int32_t>(id))};
        if (!base)
            return nullptr;
        return bases_.emplace(id, std::move(base)).first->second.get();
    }

    bool read_elements()
    {
        Statement rows(db_, "SELECT AID, ANAME, BID, DBTNAME, SECURITY FROM SVCENT ORDER BY AID");
        while (rows.step()) {
            const int64_t id = rows.integer(0);
            const std::string name = rows.text(1);
            const int64_t base_id = rows.integer(2);
            const std::string table = rows.text(3);
            if (id <= 0 || id >= std::numeric_limits<int32_t>::max()) {
                ODSQLITE_REPORT(AO_SVCTABLE_ERROR, "Id " + std::to_string(id) + " of application element " + name);
                return false;
            }
            if (!is_identifier(table)) {
                ODSQLITE_REPORT(AO_SVCTABLE_ERROR,
                                "Table name <" + table + "> of application element " + name + " refused");
                return false;
            }
            if (!take_table(table, "application element " + name))
                return false;
            BaseElem *base = base_element(base_id);
            if (!base) {
                ODSQLITE_REPORT(AO_NO_BASEELEM,
                                "Base element id " + std::to_string(base_id) + " of application element " + name);
                return false;
            }
            Held<ApplElem> element{AE_Create(name.c_str(), base)};
            if (!element || !AE_SetId(element.get(), static_cast<int32_t>(id)) ||
                !AE_SetSecurityLevel(element.get(), static_cast<int32_t>(rows.integer(4)))) {
                ODSQLITE_REPORT(AO_EVENT, "");
                return false;
            }
            if (!ENV_AddApplElem(environment_, element.get())) {
                ODSQLITE_REPORT(AO_EVENT, "");
                return false;
            }
            elements_.emplace(id, Element{std::move(element), name, base});
        }
        return true;
    }

    // Takes a table name for its user: refused (with a report naming the
    // user and the name) when it is one of the store's own tables or
    // already taken by another element or relation.
    bool take_table(const std::string &table, const std::string &user)
    {
        if (is_store_table(table)) {
            ODSQLITE_REPORT(AO_SVCTABLE_ERROR, "Table name <" + table + "> of " + user + " is a table of the store");
            return false;
        }
        auto [it, fresh] = tables_.emplace(name_key(table), user);
        if (!fresh) {
            ODSQLITE_REPORT(AO_SVCTABLE_ERROR,
                            "Table name <" + table + "> of " + user + " is already the table of " + it->second);
            return false;
        }
        return true;
    }

    // Takes a column of the element's table for an attribute: refused when
    // the table has it already, and the ID column (the instance id) for
    // anything but an attribute of an integer type.
    bool take_column(const Element &element, int64_t id, const std::string &column, const std::string &attribute,
                     bool plain, int64_t data_type)
    {
        const std::string key = name_key(column);
        if (key == "id" && !(plain && fits_int32(data_type) && integer_type(static_cast<int32_t>(data_type)))) {
            ODSQLITE_REPORT(AO_SVCTABLE_ERROR, "Column name <" + column + "> of attribute " + attribute +
                                                   " at application element " + element.name +
                                                   " is the instance id, kept only by an integer attribute");
            return false;
        }
        // The rows come ordered by element: the columns of one element are
        // taken one after the other.
        if (id != columns_element_) {
            columns_.clear();
            many_columns_.clear();
            columns_element_ = id;
        }
        if (!take_column_key(key)) {
            ODSQLITE_REPORT(AO_SVCTABLE_ERROR, "Column name <" + column + "> of attribute " + attribute +
                                                   " at application element " + element.name +
                                                   " is already used in its table");
            return false;
        }
        return true;
    }

    // Takes a column key for the current element: false when it has it
    // already.  A few keys are searched one by one, many through a set.
    bool take_column_key(const std::string &key)
    {
        constexpr size_t kSearchedInTurn = 32;
        if (columns_.size() < kSearchedInTurn) {
            for (const std::string &taken : columns_)
                if (taken == key)
                    return false;
            columns_.push_back(key);
            return true;
        }
        if (many_columns_.empty())
            many_columns_.insert(columns_.begin(), columns_.end());
        return many_columns_.insert(key).second;
    }

    const Element *element_of(int64_t id) const
    {
        auto it = elements_.find(id);
        return it == elements_.end() ? nullptr : &it->second;
    }

    // ---- attributes and references ----

    // One row of SVCATTR, each column read once (a NULL flag read before
    // the value, which converts it).
    struct AttributeRow {
        int64_t element = 0;
        std::string name;
        std::string base;
        bool plain = true;  // no target element (FAID NULL)
        int64_t target = 0;
        bool unit_null = true;
        int64_t unit = 0;
        int64_t data_type = 0;
        int64_t length = 0;
        std::string column;
        std::string enumeration;
        std::string inverse;
        bool range_null = true;  // RELMIN or RELMAX NULL
        int64_t min = 0;
        int64_t max = 0;
        int64_t flags = 0;
        RelationKind kind;

        void read(const Statement &rows)
        {
            element = rows.integer(0);
            name.assign(rows.view(2));
            base.assign(rows.view(3));
            plain = rows.is_null(4);
            target = plain ? 0 : rows.integer(4);
            unit_null = rows.is_null(5);
            unit = unit_null ? 0 : rows.integer(5);
            data_type = rows.integer(6);
            length = rows.integer(7);
            column.assign(rows.view(8));
            enumeration.assign(rows.view(9));
            inverse.assign(rows.view(10));
            range_null = rows.is_null(11) || rows.is_null(12);
            min = range_null ? 0 : rows.integer(11);
            max = range_null ? 0 : rows.integer(12);
            flags = rows.integer(13);
            kind.read(rows, 14);
        }
    };

    bool read_attributes()
    {
        Statement rows(db_,
                       "SELECT AID, ATTRNR, AANAME, BANAME, FAID, FUNIT, ADTYPE, AFLEN, DBCNAME, ENUMNAME, INVNAME, "
                       "RELMIN, RELMAX, FLAGS" +
                           kind_columns(db_, "SVCATTR") + " FROM SVCATTR ORDER BY AID, ATTRNR");
        AttributeRow row;
        while (rows.step()) {
            row.read(rows);
            const Element *element = element_of(row.element);
            if (!element) {
                ODSQLITE_REPORT(AO_SVCTABLE_ERROR,
                                "Attribute " + row.name + " of unknown application element id " + rows.text(0));
                return false;
            }
            if (!is_identifier(row.column)) {
                ODSQLITE_REPORT(AO_SVCTABLE_ERROR, "Column name <" + row.column + "> of attribute " + row.name +
                                                       " at application element " + element->name + " refused");
                return false;
            }
            if (!take_column(*element, row.element, row.column, row.name, row.plain, row.data_type))
                return false;
            const bool ok = row.plain ? add_attribute(*element, row) : add_reference(*element, row, rows);
            if (!ok)
                return false;
        }
        return true;
    }

    // The base attribute of that name, looked up once per base element and
    // name (with a reference held here); none after the kernel's report.
    BaseAttr *base_attribute(BaseElem *base, const std::string &name)
    {
        auto key = std::make_pair(base, name);
        auto it = base_attributes_.find(key);
        if (it != base_attributes_.end())
            return it->second.get();
        Held<BaseAttr> found{BE_GetBaseAttrByName(base, name.c_str(), 1)};
        if (!found)
            return nullptr;
        return base_attributes_.emplace(std::move(key), std::move(found)).first->second.get();
    }

    bool add_attribute(const Element &element, const AttributeRow &row)
    {
        BaseAttr *base = row.base.empty() ? nullptr : base_attribute(element.base, row.base);
        Held<ApplAttr> attribute{AA_Create(row.name.c_str(), base)};
        if (!attribute) {
            ODSQLITE_REPORT(AO_EVENT, "");
            return false;
        }
        ApplAttr *a = attribute.get();
        // A data type that the base attribute does not admit is reported by
        // the kernel; the attribute keeps its base attribute's.
        if (fits_int32(row.data_type))
            AA_SetDataType(a, static_cast<DataType>(row.data_type));
        if (row.length > 0 && fits_int32(row.length))
            AA_SetLength(a, static_cast<int32_t>(row.length));
        set_flags(a, row.flags);
        if (!row.unit_null && row.unit != 0) {
            const auto unit = static_cast<uint64_t>(row.unit);
            AA_SetUnitId(a, static_cast<uint32_t>(unit), static_cast<uint32_t>(unit >> 32));
        }
        if (!row.enumeration.empty() && !AA_SetEnumDefName(a, row.enumeration.c_str())) {
            ODSQLITE_REPORT(AO_EVENT, "");
            return false;
        }
        if (!AE_AddAttribute(element.element.get(), a, 1)) {
            ODSQLITE_REPORT(AO_EVENT, "");
            return false;
        }
        return true;
    }

    static void set_flags(ApplAttr *attribute, int64_t flags)
    {
        AA_SetObligatory(attribute, (flags & 1) != 0);
        AA_SetUnique(attribute, (flags & 2) != 0);
        AA_SetAutogenerate(attribute, (flags & 4) != 0);
    }

    bool add_reference(const Element &element, const AttributeRow &row, const Statement &rows)
    {
        const Element *target = element_of(row.target);
        if (!target) {
            ODSQLITE_REPORT(AO_SVCTABLE_ERROR, "Reference " + row.name + " of application element " + element.name +
                                                   " to unknown application element id " + rows.text(4));
            return false;
        }
        RelationRange range{kMany, kMany};
        if (!row.range_null)
            range = RelationRange{range_word(row.min), range_word(row.max)};
        return reference(element, *target, row.name, row.inverse, row.base,
                         fits_int32(row.data_type) ? static_cast<DataType>(row.data_type) : DT_UNKNOWN, row.flags,
                         range, row.kind);
    }

    // A reference attribute of the element: unnamed, so that the kernel
    // names it (AA_GetName); the relation name, the target by name and id,
    // the inverse name, the base reference and the range.  A range word
    // not set (0xFFFF both) leaves the range to the base reference and
    // the data type.  The relation type and relationship kept are those of
    // a relation without base relation; the inverse range kept is set last.
    // A value the kernel refuses is reported by it and not kept.
    bool reference(const Element &element, const Element &target, const std::string &relation,
                   const std::string &stored_inverse, const std::string &base_name, DataType data_type, int64_t flags,
                   RelationRange range, const RelationKind &kind)
    {
        // A store written before kept the reverse side's joined attribute
        // name: read as the relation name it stands for.
        const std::string inverse = stored_inverse_name(stored_inverse, element.name);
        Held<ApplAttr> attribute{AA_Create(nullptr, nullptr)};
        Held<ApplRef> ref{AR_Create(relation.c_str(), target.name.c_str())};
        if (!attribute || !ref) {
            ODSQLITE_REPORT(AO_EVENT, "");
            return false;
        }
        ApplAttr *a = attribute.get();
        ApplRef *r = ref.get();
        if (data_type != DT_UNKNOWN)
            AA_SetDataType(a, data_type);
        set_flags(a, flags);
        AR_SetTargetId(r, AE_GetId(target.element.get()));
        const int64_t element_id = AE_GetId(element.element.get());
        const int64_t target_id = AE_GetId(target.element.get());
        stored_.emplace(element_id, relation, target_id);
        if (!inverse.empty())
            AR_SetInvName(r, inverse.c_str());
        if (!AA_SetReference(a, r) || !AE_AddAttribute(element.element.get(), a, 1)) {
            ODSQLITE_REPORT(AO_EVENT, "");
            return false;
        }
        // After the attribute joined its element: the base reference and the
        // range fit the attribute's data type to the element's ids.  A range
        // the base reference does not admit is reported by the kernel and
        // not kept.
        if (!base_name.empty()) {
            if (Held<BaseRef> base{BE_GetBaseRefByName(element.base, base_name.c_str(), 1)})
                AR_SetBaseRef(r, base.get());
        }
        if (range.minimum != kMany || range.maximum != kMany)
            AR_SetRelationRange(r, &range);
        if (base_name.empty() && kind.relationship)
            AR_SetRelationship(r, *kind.relationship);
        if (base_name.empty() && (kind.type || kind.relationship))
            kinds_.emplace_back(another(r), kind.type, kind.relationship);
        if (kind.inverse)
            AR_SetInvRelationRange(r, &*kind.inverse);
        if (!inverse.empty()) {
            StoredReference stored{element_id, target_id, relation, inverse, base_name, kind, std::nullopt};
            // The other side's relationship is this one's turned round.
            if (base_name.empty() && kind.relationship)
                if (const int32_t back = AR_GetInvRelationship(r); back >= 0)
                    stored.back_relationship = back;
            references_.push_back(std::move(stored));
        }
        return true;
    }

    bool read_relations()
    {
        Statement rows(db_, "SELECT AID1, AID2, REFNAME, INVNAME, BANAME, TABLENAME, RELMIN, RELMAX" +
                                kind_columns(db_, "SVCREF") + " FROM SVCREF ORDER BY AID1, REFNAME");
        RelationKind kind;
        while (rows.step()) {
            const std::string relation = rows.text(2);
            const Element *element = element_of(rows.integer(0));
            const Element *target = element_of(rows.integer(1));
            if (!element || !target) {
                ODSQLITE_REPORT(AO_SVCTABLE_ERROR, "Relation " + relation + " between unknown application elements " +
                                                       rows.text(0) + " and " + rows.text(1));
                return false;
            }
            const std::string table = rows.text(5);
            if (!is_identifier(table)) {
                ODSQLITE_REPORT(AO_SVCTABLE_ERROR, "Link table name <" + table + "> of relation " + relation +
                                                       " at application element " + element->name + " refused");
                return false;
            }
            if (!take_table(table, "relation " + relation + " at application element " + element->name))
                return false;
            // A range not stored is {0, many}.
            const RelationRange range{rows.is_null(6) ? uint16_t{0} : range_word(rows.integer(6)),
                                      rows.is_null(7) ? kMany : range_word(rows.integer(7))};
            kind.read(rows, 8);
            if (!reference(*element, *target, relation, rows.text(3), rows.text(4), DT_UNKNOWN, 0, range, kind))
                return false;
        }
        return true;
    }

    // The store keeps one side of a relation: the side that names the other
    // as its inverse.  The other side is made here, a virtual reference of
    // the target back to the element under the inverse name, so that
    // linking pairs the two (a reference whose inverse the target lacks
    // loses its inverse name).  A side the store keeps as well is not made
    // again.
    bool add_inverses()
    {
        for (const StoredReference &stored : references_) {
            if (stored_.count({stored.target, stored.inverse, stored.element}))
                continue;
            const Element &owner = *element_of(stored.target);
            const Element &back = *element_of(stored.element);
            Held<ApplAttr> attribute{AA_Create(nullptr, nullptr)};
            Held<ApplRef> ref{AR_Create(stored.inverse.c_str(), back.name.c_str())};
            if (!attribute || !ref) {
                ODSQLITE_REPORT(AO_EVENT, "");
                return false;
            }
            AR_SetTargetId(ref.get(), static_cast<int32_t>(stored.element));
            AR_SetInvName(ref.get(), stored.relation.c_str());
            AA_SetVirtual(attribute.get(), 1);
            if (!AA_SetReference(attribute.get(), ref.get()) ||
                !AE_AddAttribute(owner.element.get(), attribute.get(), 1)) {
                ODSQLITE_REPORT(AO_EVENT, "");
                return false;
            }
            // The inverse of the stored side's base reference, else the
            // range {0, many}.
            Held<BaseRef> inverse_base;
            if (!stored.base.empty()) {
                if (Held<BaseRef> forward{BE_GetBaseRefByName(back.base, stored.base.c_str(), 1)})
                    inverse_base.reset(BR_GetInvReference(forward.get()));
            }
            // The inverse range kept, else that of the stored side's base
            // reference, else {0, many}; a relation without base relation
            // gives its type and its relationship turned round.
            if (inverse_base) {
                AR_SetBaseRef(ref.get(), inverse_base.get());
                if (stored.kind.inverse)
                    AR_SetRelationRange(ref.get(), &*stored.kind.inverse);
            } else {
                const RelationRange range = stored.kind.inverse ? *stored.kind.inverse : RelationRange{0, kMany};
                AR_SetRelationRange(ref.get(), &range);
                if (stored.kind.type || stored.back_relationship)
                    kinds_.emplace_back(another(ref.get()), stored.kind.type, stored.back_relationship);
            }
            stored_.emplace(stored.target, stored.inverse, stored.element);
        }
        return true;
    }

    // The keycodes and the access-control lists, once every attribute (the
    // inverse references made here too) is in place.
    bool read_security()
    {
        std::map<int64_t, ApplElem *> elements;
        for (const auto &[id, element] : elements_)
            elements.emplace(id, element.element.get());
        return load_security(db_, elements) && load_initial_rights(db_, elements);
    }

    struct StoredReference {
        int64_t element;
        int64_t target;
        std::string relation;
        std::string inverse;
        std::string base;
        RelationKind kind;
        std::optional<int32_t> back_relationship;
    };

    sqlite3 *db_;
    Environment *environment_;
    Held<Service> service_;
    // (element id, relation name, target id) of every reference made.
    std::set<std::tuple<int64_t, std::string, int64_t>> stored_;
    std::vector<StoredReference> references_;
    // References with the relation type and relationship to set after the
    // link (each with a reference held).
    std::vector<std::tuple<Held<ApplRef>, std::optional<int32_t>, std::optional<int32_t>>> kinds_;
    std::unordered_map<int64_t, Held<BaseElem>> bases_;
    std::unordered_map<int64_t, Element> elements_;
    std::vector<std::string> enumerations_;
    // Every element and link table read (as SQLite compares names) and
    // what uses it.
    std::map<std::string, std::string> tables_;
    // The columns read of the table of the element whose attributes are
    // being read (columns_element_; 0 before the first).
    std::vector<std::string> columns_;
    std::unordered_set<std::string> many_columns_;  // all of them, once there are many
    int64_t columns_element_ = 0;
    // The base attributes looked up, by base element and name.
    std::map<std::pair<BaseElem *, std::string>, Held<BaseAttr>> base_attributes_;
    std::vector<std::pair<Held<EnumDef>, int64_t>> enumeration_ids_;
};

}  // namespace

bool build_model(Connection &connection, Environment *environment)
{
    clear_model(environment);
    ModelReader reader(connection.db, environment);
    bool ok = false;
    try {
        ok = reader.read();
    } catch (...) {
        reader.undo();
        throw;
    }
    // Linked here when the store keeps relation types or relationships, so
    // that they stand (the kernel's link after the open finds every
    // reference linked then).
    if (ok && reader.has_kinds() && !ENV_LinkApplElems(environment)) {
        ODSQLITE_REPORT(AO_EVENT, "");
        ok = false;
    }
    if (!ok) {
        reader.undo();
        return false;
    }
    reader.apply_kinds();
    connection.enumeration_ids.clear();
    for (auto &[enumeration, id] : reader.take_enumeration_ids()) {
        const void *key = enumeration.get();
        connection.enumeration_ids[key] = std::make_pair(std::move(enumeration), id);
    }
    return true;
}

}  // namespace odsqlite::driver
