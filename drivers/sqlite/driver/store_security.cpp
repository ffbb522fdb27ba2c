// The access-control lists of elements and attributes and the keycodes of a
// store: loaded when the model is built, written by the put of a changed
// list.
//
// A stored list is its grants (SVCACL: user group, rights), so that it means
// the same in every process; the keycodes those grants had are kept in
// SVCKEY and registered with the keycode table at open, so that a process
// that opens the store numbers them as the store did.  A stored keycode that
// the process already uses for another pair is not registered: the list
// still loads right, its grant gets the process's keycode.
#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "ivrel_access_control.h"
#include "ivrel_access_keys.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_appl_ref.h"
#include "ivrel_error.h"
#include "ivrel_initial_rights.h"
#include "ivrel_inst_elem.h"
#include "ivrel_keycode.h"
#include "ivrel_object.h"
#include "kernel_ref.h"
#include "odsqlite_store.h"
#include "store_model.h"

namespace odsqlite::driver {

namespace {

// The largest keycode, 32-bit group id and rights the keycode table takes.
constexpr int64_t kMaxRights = std::numeric_limits<int32_t>::max();

std::string text_of(const char *text) { return text ? std::string(text) : std::string(); }

struct ObjectListDeleter {
    void operator()(ObjectList *list) const noexcept { ObjectListDelete(list); }
};
using HeldList = std::unique_ptr<ObjectList, ObjectListDeleter>;

// Registers every stored keycode that the keycode table can take as it is.
void register_keycodes(sqlite3 *db)
{
    Statement rows(db, "SELECT KEYCODE, USERGROUPID, RIGHTS FROM SVCKEY ORDER BY KEYCODE");
    while (rows.step()) {
        const int64_t keycode = rows.integer(0);
        const int64_t group = rows.integer(1);
        const int64_t rights = rows.integer(2);
        // The table takes 32-bit keycodes above 0 and 32-bit group ids;
        // others stay unregistered (their grants get keycodes of the process).
        if (keycode < 1 || keycode > kMaxRights || group < 1 || group > kMaxRights || rights < 0 || rights > kMaxRights)
            continue;
        // Already registered, or the process's own keycode for another pair.
        if (KeycodeSearch(static_cast<int32_t>(keycode)))
            continue;
        KeycodeCreate(static_cast<int32_t>(keycode), static_cast<int32_t>(group), static_cast<int32_t>(rights));
    }
}

// The attributes of an element by attribute_key (the first of a name).
std::map<std::string, ApplAttr *> attributes_by_key(ApplElem *element, HeldList &holder)
{
    std::map<std::string, ApplAttr *> map;
    holder.reset(AE_ListAttributes(element));
    const int32_t count = holder ? holder->count : 0;
    for (int32_t i = 0; i < count; ++i) {
        auto *attribute = static_cast<ApplAttr *>(holder->objects[i]);
        std::string key = attribute_key(attribute);
        if (!key.empty())
            map.emplace(std::move(key), attribute);
    }
    return map;
}

// One stored list being read.
struct PendingList {
    int64_t element = 0;
    std::optional<std::string> attribute;
    std::vector<std::pair<int64_t, int32_t>> grants;  // (group, rights)
};

// A new list of the keycodes of the grants (group, rights), sorted; none
// after a report.
AccessControlList *list_of_grants(const std::vector<std::pair<int64_t, int32_t>> &grants)
{
    Held<AccessControlList> list{ACL_Create()};
    if (!list) {
        ODSQLITE_REPORT(AO_EVENT, "");
        return nullptr;
    }
    for (const auto &[group, rights] : grants) {
        const auto id = static_cast<uint64_t>(group);
        const int32_t keycode =
            KeycodeGet(static_cast<uint32_t>(id), static_cast<int32_t>(static_cast<uint32_t>(id >> 32)), rights);
        AccessControlListEntry *entry = keycode < 0 ? nullptr : AccessControlListEntryCreate(0, 0, 0, keycode);
        if (!entry || !ACL_AppendEntry(list.get(), entry)) {
            ODSQLITE_REPORT(AO_EVENT, "");
            return nullptr;
        }
    }
    ACL_Sort(list.get());
    return list.release();
}

// The grants a list's keycodes stand for, and the keycodes themselves.
using Grants = std::set<std::pair<int64_t, int32_t>>;
using Keycodes = std::set<std::tuple<int32_t, int64_t, int32_t>>;

// Reads the grants of the list (none: no grants); false after a report when
// a keycode stands for no grant.  `what` names the list in the report.
bool grants_of(AccessControlList *list, const std::string &what, Grants &grants, Keycodes &keycodes)
{
    const int32_t count = list ? ACL_GetCount(list) : 0;
    for (int32_t i = 0; i < count; ++i) {
        const AccessControlListEntry *entry = ACL_GetEntry(list, i);
        if (!entry) {
            ODSQLITE_REPORT(AO_EVENT, "");
            return false;
        }
        const KeycodeRow *row = KeycodeSearch(entry->keycode);
        const int64_t group =
            row ? static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(row->groupId.high)) << 32) |
                                       row->groupId.low)
                : 0;
        if (!row || group < 1 || row->rights < 0) {
            ODSQLITE_REPORT(AO_NOT_FOUND, "User group of keycode " + std::to_string(entry->keycode) + " in " + what);
            return false;
        }
        grants.emplace(group, row->rights);
        keycodes.emplace(entry->keycode, group, row->rights);
    }
    return true;
}

// Keeps the keycodes in SVCKEY: a keycode or pair the store keeps already
// keeps its row.
void keep_keycodes(sqlite3 *db, const Keycodes &keycodes)
{
    Statement keep(db, "INSERT OR IGNORE INTO SVCKEY (KEYCODE, USERGROUPID, RIGHTS) VALUES (?, ?, ?)");
    for (const auto &[keycode, group, rights] : keycodes) {
        keep.reset();
        keep.bind(1, int64_t{keycode}).bind(2, group).bind(3, int64_t{rights}).run();
    }
}

// Makes the security tables of a store that lacks them.
void ensure_security_tables(sqlite3 *db)
{
    Statement version(db, "PRAGMA user_version");
    if (!version.step() || version.integer(0) < kStoreVersion) {
        execute(db, std::string(security_schema_sql()));
        execute(db, "PRAGMA user_version = " + std::to_string(kStoreVersion));
    }
    execute(db, std::string(instance_acl_schema_sql()));
}

// Makes the list of the grants and gives it to the element or attribute.
// A list of an attribute the element no longer has is not given.
bool give_list(const PendingList &pending, const std::map<int64_t, ApplElem *> &elements)
{
    auto found = elements.find(pending.element);
    if (found == elements.end()) {
        ODSQLITE_REPORT(AO_SVCTABLE_ERROR,
                        "Access-control list of unknown application element id " + std::to_string(pending.element));
        return false;
    }
    ApplElem *element = found->second;
    ApplAttr *attribute = nullptr;
    HeldList holder(nullptr);
    if (pending.attribute) {
        auto attributes = attributes_by_key(element, holder);
        auto it = attributes.find(*pending.attribute);
        if (it == attributes.end())
            return true;
        attribute = it->second;
    }
    Held<AccessControlList> list{list_of_grants(pending.grants)};
    if (!list)
        return false;
    const ivbool set =
        attribute ? AA_SetAccessControlList(attribute, list.get()) : AE_SetAccessControlList(element, list.get());
    if (!set) {
        ODSQLITE_REPORT(AO_EVENT, "");
        return false;
    }
    // The list kept under a relation's name is the relation's own as well
    // (a list of its own, so that a change of one is not a change of the
    // other before it is written).
    if (Held<ApplRef> relation{attribute ? AA_GetReference(attribute) : nullptr}) {
        Held<AccessControlList> own{list_of_grants(pending.grants)};
        if (!own || !AR_SetAccessControlList(relation.get(), own.get())) {
            ODSQLITE_REPORT(AO_EVENT, "");
            return false;
        }
    }
    return true;
}

bool load_lists(sqlite3 *db, const std::map<int64_t, ApplElem *> &elements)
{
    // NULL names (the elements' own lists) sort first.
    Statement rows(db, "SELECT AID, AANAME, USERGROUPID, RIGHTS FROM SVCACL ORDER BY AID, AANAME, USERGROUPID, RIGHTS");
    std::optional<PendingList> pending;
    while (rows.step()) {
        const int64_t element = rows.integer(0);
        std::optional<std::string> attribute;
        if (!rows.is_null(1))
            attribute = rows.text(1);
        const int64_t group = rows.integer(2);
        const int64_t rights = rows.integer(3);
        if (group < 1 || rights < 0 || rights > kMaxRights) {
            ODSQLITE_REPORT(AO_SVCTABLE_ERROR, "Grant of rights " + rows.text(3) + " to user group " + rows.text(2) +
                                                   " in the access-control list of application element id " +
                                                   rows.text(0) + (attribute ? ", attribute " + *attribute : ""));
            return false;
        }
        if (!pending || pending->element != element || pending->attribute != attribute) {
            if (pending && !give_list(*pending, elements))
                return false;
            pending = PendingList{element, attribute, {}};
        }
        pending->grants.emplace_back(group, static_cast<int32_t>(rights));
    }
    return !pending || give_list(*pending, elements);
}

}  // namespace

std::string attribute_key(ApplAttr *attribute)
{
    if (Held<ApplRef> ref{AA_GetReference(attribute)})
        return text_of(AR_GetName(ref.get(), 1));
    return text_of(AA_GetName(attribute, 1));
}

bool has_table(sqlite3 *db, const char *name)
{
    Statement row(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
    row.bind(1, std::string_view(name));
    return row.step();
}

bool load_security(sqlite3 *db, const std::map<int64_t, ApplElem *> &elements)
{
    if (has_table(db, "SVCKEY"))
        register_keycodes(db);
    return !has_table(db, "SVCACL") || load_lists(db, elements);
}

bool put_access_control(Connection &connection, void *object)
{
    sqlite3 *db = connection.db;
    Held<ApplElem> element;
    ApplAttr *attribute = nullptr;
    Held<ApplAttr> relation_attribute;
    ApplRef *relation = nullptr;
    std::string key;
    if (getObjType(object) == OBJ_APPLREF) {
        // A relation's own list, kept under the relation's name as the list
        // of its attribute is.
        relation = static_cast<ApplRef *>(object);
        relation_attribute.reset(AR_GetApplAttr(relation));
        attribute = relation_attribute.get();
        element.reset(attribute ? AA_GetApplElem(attribute) : nullptr);
        key = text_of(AR_GetName(relation, 1));
        if (key.empty() || !element) {
            ODSQLITE_REPORT(AO_NO_NAME, "Relation whose access-control list is to be put");
            return false;
        }
    } else if (getObjType(object) == OBJ_APPLATTR) {
        attribute = static_cast<ApplAttr *>(object);
        element.reset(AA_GetApplElem(attribute));
        key = attribute_key(attribute);
        if (key.empty() || !element) {
            ODSQLITE_REPORT(AO_NO_NAME, "Attribute whose access-control list is to be put");
            return false;
        }
    } else {
        increaseRef(object);
        element.reset(static_cast<ApplElem *>(object));
    }
    const int64_t id = AE_GetId(element.get());
    const std::string what = "the access-control list of " +
                             (relation    ? "relation " + key + " of application element "
                              : attribute ? "attribute " + key + " of application element "
                                          : "application element ") +
                             text_of(AE_GetName(element.get(), 1));
    {
        Statement stored(db, "SELECT 1 FROM SVCENT WHERE AID = ?");
        stored.bind(1, id);
        if (!stored.step()) {
            ODSQLITE_REPORT(AO_NOT_FOUND, "Application element " + text_of(AE_GetName(element.get(), 1)) + " (id " +
                                              std::to_string(id) + ") in the store");
            return false;
        }
    }

    // The grants the list's keycodes stand for.
    Grants grants;
    Keycodes keycodes;
    Held<AccessControlList> list{relation    ? AR_GetAccessControlList(relation)
                                 : attribute ? AA_GetAccessControlList(attribute)
                                             : AE_GetAccessControlList(element.get())};
    if (!grants_of(list.get(), what, grants, keycodes))
        return false;

    Transaction transaction(db);
    ensure_security_tables(db);
    Statement remove(db, "DELETE FROM SVCACL WHERE AID = ? AND AANAME IS ?");
    remove.bind(1, id);
    attribute ? remove.bind(2, key) : remove.bind_null(2);
    remove.run();
    Statement insert(db, "INSERT INTO SVCACL (AID, AANAME, USERGROUPID, RIGHTS) VALUES (?, ?, ?, ?)");
    for (const auto &[group, rights] : grants) {
        insert.reset();
        insert.bind(1, id);
        attribute ? insert.bind(2, key) : insert.bind_null(2);
        insert.bind(3, group).bind(4, int64_t{rights}).run();
    }
    keep_keycodes(db, keycodes);
    transaction.commit();
    return true;
}

// The initial rights of the element and its instances, and its marks of
// relations used for initial rights, except those of relations named in
// `keep` (without `keep`: everything of the element).
void forget_initial_rights(sqlite3 *db, int64_t element_id, const std::set<std::string> *keep)
{
    if (!keep && has_table(db, "SVCINI")) {
        Statement remove(db, "DELETE FROM SVCINI WHERE AID = ?");
        remove.bind(1, element_id).run();
    }
    if (!has_table(db, "SVCINIREF"))
        return;
    std::vector<std::string> gone;
    {
        Statement names(db, "SELECT REFNAME FROM SVCINIREF WHERE AID = ?");
        names.bind(1, element_id);
        while (names.step()) {
            std::string name = names.text(0);
            if (!keep || !keep->count(name))
                gone.push_back(std::move(name));
        }
    }
    Statement remove(db, "DELETE FROM SVCINIREF WHERE AID = ? AND REFNAME = ?");
    for (const std::string &name : gone) {
        remove.reset();
        remove.bind(1, element_id).bind(2, name).run();
    }
}

void forget_lists(sqlite3 *db, int64_t element_id, const std::set<std::string> *keep)
{
    forget_initial_rights(db, element_id, keep);
    if (!has_table(db, "SVCACL"))
        return;
    if (!keep) {
        Statement remove(db, "DELETE FROM SVCACL WHERE AID = ?");
        remove.bind(1, element_id).run();
        if (has_table(db, "SVCACLI")) {
            Statement instances(db, "DELETE FROM SVCACLI WHERE AID = ?");
            instances.bind(1, element_id).run();
        }
        return;
    }
    std::vector<std::string> gone;
    {
        Statement names(db, "SELECT DISTINCT AANAME FROM SVCACL WHERE AID = ? AND AANAME IS NOT NULL");
        names.bind(1, element_id);
        while (names.step()) {
            std::string name = names.text(0);
            if (!keep->count(name))
                gone.push_back(std::move(name));
        }
    }
    Statement remove(db, "DELETE FROM SVCACL WHERE AID = ? AND AANAME = ?");
    for (const std::string &name : gone) {
        remove.reset();
        remove.bind(1, element_id).bind(2, name).run();
    }
}

namespace {

int64_t instance_id(InstElem *instance)
{
    const T_LONGLONG id = IE_GetId(instance);
    return static_cast<int64_t>((static_cast<uint64_t>(id.high) << 32) | id.low);
}

std::string instance_text(ApplElem *element, int64_t id)
{
    return "instance " + std::to_string(id) + " of application element " + text_of(AE_GetName(element, 1));
}

// Asks get() for what a getter may load from the store first, with the
// thread's mark of a report put aside for the call and given back after it:
// a NULL answer means none stored unless the call reported an error (its
// load failed).  An undecided answer is refused (AO_ACCESS_DENIED "Put of
// <what> refused: its stored <noun> could not be loaded"), as is a thread
// without an error record (AO_NO_MEMORY): stored rows are not to be
// replaced by none.  False then; else true, the answer in got.
template <typename T, typename Get>
bool decided_answer(const std::string &what, const char *noun, Get &&get, T *&got)
{
    ThreadErrorRecord *record = ERR_GetThreadError();
    if (!record) {
        ODSQLITE_REPORT(AO_NO_MEMORY, "Put of " + what);
        return false;
    }
    const uint8_t occurred = record->occurred;
    const uint32_t last = record->lastCode;
    record->occurred = 0;
    record->lastCode = ERR_NO_LAST_CODE;
    got = get();
    const bool load_failed =
        !got && record->occurred && (record->lastCode == ERR_NO_LAST_CODE || ERR_isError(record->lastCode));
    record->occurred |= occurred;
    if (record->lastCode == ERR_NO_LAST_CODE)
        record->lastCode = last;
    if (load_failed) {
        ODSQLITE_REPORT(AO_ACCESS_DENIED, "Put of " + what + " refused: its stored " + noun + " could not be loaded");
        return false;
    }
    return true;
}

}  // namespace

bool load_instance_access_control(Connection &connection, InstElem *instance)
{
    sqlite3 *db = connection.db;
    Held<ApplElem> element{IE_GetApplElem(instance)};
    if (!element) {
        ODSQLITE_REPORT(AO_NO_APPLELEM, "Instance whose access-control list is to be loaded");
        return false;
    }
    const int64_t id = instance_id(instance);
    if (id == 0 || !has_table(db, "SVCACLI"))
        return true;
    Statement rows(db,
                   "SELECT USERGROUPID, RIGHTS FROM SVCACLI WHERE AID = ? AND IID = ? ORDER BY USERGROUPID, RIGHTS");
    rows.bind(1, int64_t{AE_GetId(element.get())}).bind(2, id);
    std::vector<std::pair<int64_t, int32_t>> grants;
    while (rows.step()) {
        const int64_t group = rows.integer(0);
        const int64_t rights = rows.integer(1);
        if (group < 1 || rights < 0 || rights > kMaxRights) {
            ODSQLITE_REPORT(AO_SVCTABLE_ERROR, "Grant of rights " + rows.text(1) + " to user group " + rows.text(0) +
                                                   " in the access-control list of " +
                                                   instance_text(element.get(), id));
            return false;
        }
        grants.emplace_back(group, static_cast<int32_t>(rights));
    }
    if (grants.empty())
        return true;
    Held<AccessControlList> list{list_of_grants(grants)};
    if (!list || !IE_SetAccessControlList(instance, list.get())) {
        ODSQLITE_REPORT(AO_EVENT, "");
        return false;
    }
    return true;
}

AccessControlList *instance_list_of_grants(const std::vector<std::pair<int64_t, int32_t>> &grants)
{
    return list_of_grants(grants);
}

bool put_instance_access_control(Connection &connection, InstElem *instance)
{
    sqlite3 *db = connection.db;
    Held<ApplElem> element{IE_GetApplElem(instance)};
    if (!element) {
        ODSQLITE_REPORT(AO_NO_APPLELEM, "Instance whose access-control list is to be put");
        return false;
    }
    const int64_t id = instance_id(instance);
    const std::string what = "the access-control list of " + instance_text(element.get(), id);
    if (id == 0) {
        ODSQLITE_REPORT(AO_NOT_FOUND, "Id of " + what);
        return false;
    }
    Grants grants;
    Keycodes keycodes;
    // No list and a list whose load failed both answer NULL; only the load
    // reports.
    AccessControlList *loaded = nullptr;
    if (!decided_answer(
            what, "list", [&] { return IE_GetAccessControlList(instance); }, loaded))
        return false;
    Held<AccessControlList> list{loaded};
    if (!grants_of(list.get(), what, grants, keycodes))
        return false;
    const int64_t element_id = AE_GetId(element.get());
    Transaction transaction(db);
    ensure_security_tables(db);
    forget_instance_list(db, element_id, id);
    Statement insert(db, "INSERT INTO SVCACLI (AID, IID, USERGROUPID, RIGHTS) VALUES (?, ?, ?, ?)");
    for (const auto &[group, rights] : grants) {
        insert.reset();
        insert.bind(1, element_id).bind(2, id).bind(3, group).bind(4, int64_t{rights}).run();
    }
    keep_keycodes(db, keycodes);
    transaction.commit();
    return true;
}

void forget_instance_list(sqlite3 *db, int64_t element_id, int64_t instance_id)
{
    if (has_table(db, "SVCINI") && instance_id != 0) {
        Statement rights(db, "DELETE FROM SVCINI WHERE AID = ? AND IID = ?");
        rights.bind(1, element_id).bind(2, instance_id).run();
    }
    if (!has_table(db, "SVCACLI"))
        return;
    Statement remove(db, "DELETE FROM SVCACLI WHERE AID = ? AND IID = ?");
    remove.bind(1, element_id).bind(2, instance_id).run();
}

}  // namespace odsqlite::driver

// ---- initial rights and the relations used for them ----------------------------
//
// The initial rights of an element (SVCINI rows with IID 0) and the marks of
// its relations used for initial rights (SVCINIREF) are given to the model
// when it is built; those of an instance (SVCINI rows of its id) when the
// kernel asks for them (load mode IE_LOAD_INITIAL_RIGHTS).  Each is written
// by the put of its change.  A store without the tables keeps none; the
// first write adds them.

namespace odsqlite::driver {

namespace {

// The stored entries of one owner: (group, rights, reference element).
struct InitialRow {
    int64_t group = 0;
    int32_t rights = 0;
    int64_t reference = 0;
};

// A new sequence of the rows (none for none); nullptr after a report.
InitialRightSequence *sequence_of(const std::vector<InitialRow> &rows, const std::string &what)
{
    InitialRightSequence *sequence = InitialRightSequenceCreate(static_cast<int32_t>(std::max<size_t>(rows.size(), 1)));
    if (!sequence) {
        ODSQLITE_REPORT(AO_EVENT, "");
        return nullptr;
    }
    for (const InitialRow &row : rows) {
        const auto group = static_cast<uint64_t>(row.group);
        const InitialRightEntry entry{static_cast<uint32_t>(group), static_cast<uint32_t>(group >> 32),
                                      static_cast<uint32_t>(row.rights), static_cast<uint32_t>(row.reference)};
        if (!InitialRightSequenceAddElement(sequence, &entry)) {
            InitialRightSequenceDelete(sequence);
            ODSQLITE_REPORT(AO_EVENT, "Initial rights of " + what);
            return nullptr;
        }
    }
    return sequence;
}

// Reads one stored row; false after a report when it is out of range.
bool read_initial_row(const Statement &rows, int first, const std::string &what, InitialRow &row)
{
    row.group = rows.integer(first);
    const int64_t rights = rows.integer(first + 1);
    row.reference = rows.integer(first + 2);
    if (row.group < 1 || rights < 0 || rights > kMaxRights || row.reference < 0 ||
        row.reference > std::numeric_limits<uint32_t>::max()) {
        ODSQLITE_REPORT(AO_SVCTABLE_ERROR, "Initial right " + rows.text(first + 1) + " of user group " +
                                               rows.text(first) + " for element id " + rows.text(first + 2) + " of " +
                                               what);
        return false;
    }
    row.rights = static_cast<int32_t>(rights);
    return true;
}

// The rows of a sequence (none: none), without the free slots.
std::vector<InitialRow> rows_of(const InitialRightSequence *sequence)
{
    std::vector<InitialRow> rows;
    for (int32_t i = 0; sequence && i < sequence->count; ++i) {
        const InitialRightEntry &entry = sequence->entries[i];
        const auto group = static_cast<int64_t>((static_cast<uint64_t>(entry.groupIdHigh) << 32) | entry.groupIdLow);
        if (group == 0)
            continue;
        rows.push_back(InitialRow{group, static_cast<int32_t>(entry.rights), int64_t{entry.refElemId}});
    }
    return rows;
}

void ensure_initial_rights_tables(sqlite3 *db) { execute(db, std::string(initial_rights_schema_sql())); }

// Replaces the stored initial rights of the element's id and instance id
// (0: the element's own) by the rows.  Part of the caller's transaction.
void write_initial_rows(sqlite3 *db, int64_t element, int64_t instance, const std::vector<InitialRow> &rows)
{
    ensure_initial_rights_tables(db);
    Statement remove(db, "DELETE FROM SVCINI WHERE AID = ? AND IID = ?");
    remove.bind(1, element).bind(2, instance).run();
    // One row per key: the kernel's sequence keys its entries so as well.
    Statement insert(db,
                     "INSERT OR REPLACE INTO SVCINI (AID, IID, USERGROUPID, RIGHTS, REFAID) VALUES (?, ?, ?, ?, ?)");
    for (const InitialRow &row : rows) {
        insert.reset();
        insert.bind(1, element).bind(2, instance).bind(3, row.group).bind(4, int64_t{row.rights});
        insert.bind(5, row.reference).run();
    }
}

// Whether the element is in the store; reported when not.
bool element_stored(sqlite3 *db, ApplElem *element)
{
    Statement stored(db, "SELECT 1 FROM SVCENT WHERE AID = ?");
    stored.bind(1, int64_t{AE_GetId(element)});
    if (stored.step())
        return true;
    ODSQLITE_REPORT(AO_NOT_FOUND, "Application element " + text_of(AE_GetName(element, 1)) + " (id " +
                                      std::to_string(AE_GetId(element)) + ") in the store");
    return false;
}

}  // namespace

bool load_initial_rights(sqlite3 *db, const std::map<int64_t, ApplElem *> &elements)
{
    if (has_table(db, "SVCINI")) {
        Statement rows(db,
                       "SELECT AID, USERGROUPID, RIGHTS, REFAID FROM SVCINI WHERE IID = 0 "
                       "ORDER BY AID, USERGROUPID, REFAID");
        std::map<int64_t, std::vector<InitialRow>> byElement;
        while (rows.step()) {
            const int64_t id = rows.integer(0);
            InitialRow row;
            if (!read_initial_row(rows, 1, "application element id " + rows.text(0), row))
                return false;
            byElement[id].push_back(row);
        }
        for (const auto &[id, list] : byElement) {
            auto found = elements.find(id);
            if (found == elements.end()) {
                ODSQLITE_REPORT(AO_SVCTABLE_ERROR,
                                "Initial rights of unknown application element id " + std::to_string(id));
                return false;
            }
            InitialRightSequence *sequence = sequence_of(list, "application element id " + std::to_string(id));
            if (!sequence || !AE_SetInitialRights(found->second, sequence)) {
                InitialRightSequenceDelete(sequence);
                ODSQLITE_REPORT(AO_EVENT, "");
                return false;
            }
        }
    }
    if (has_table(db, "SVCINIREF")) {
        Statement rows(db, "SELECT AID, REFNAME FROM SVCINIREF ORDER BY AID, REFNAME");
        while (rows.step()) {
            auto found = elements.find(rows.integer(0));
            if (found == elements.end()) {
                ODSQLITE_REPORT(AO_SVCTABLE_ERROR,
                                "Relation used for initial rights of unknown application "
                                "element id " +
                                    rows.text(0));
                return false;
            }
            // A relation the element no longer has is passed over.
            HeldList holder(nullptr);
            auto attributes = attributes_by_key(found->second, holder);
            auto it = attributes.find(rows.text(1));
            Held<ApplRef> ref{it == attributes.end() ? nullptr : AA_GetReference(it->second)};
            if (ref && !AR_SetUseForInitialRights(ref.get(), TRUE)) {
                ODSQLITE_REPORT(AO_EVENT, "");
                return false;
            }
        }
    }
    return true;
}

bool put_security_level(Connection &connection, ApplElem *element)
{
    sqlite3 *db = connection.db;
    if (!element_stored(db, element))
        return false;
    Transaction transaction(db);
    Statement update(db, "UPDATE SVCENT SET SECURITY = ? WHERE AID = ?");
    update.bind(1, int64_t{std::max(AE_GetSecurityLevel(element), 0)}).bind(2, int64_t{AE_GetId(element)}).run();
    transaction.commit();
    return true;
}

bool put_element_initial_rights(Connection &connection, ApplElem *element)
{
    sqlite3 *db = connection.db;
    if (!element_stored(db, element))
        return false;
    // The element's sequence, made empty on first use.
    InitialRightSequence *sequence = AE_GetInitialRights(element);
    if (!sequence) {
        ODSQLITE_REPORT(AO_EVENT, "");
        return false;
    }
    const std::vector<InitialRow> rows = rows_of(sequence);
    Transaction transaction(db);
    write_initial_rows(db, AE_GetId(element), 0, rows);
    transaction.commit();
    return true;
}

bool put_initial_right_references(Connection &connection, ApplElem *element)
{
    sqlite3 *db = connection.db;
    if (!element_stored(db, element))
        return false;
    std::set<std::string> names;
    HeldList holder(AE_ListAttributes(element));
    for (int32_t i = 0; holder && i < holder->count; ++i) {
        auto *attribute = static_cast<ApplAttr *>(holder->objects[i]);
        Held<ApplRef> ref{AA_GetReference(attribute)};
        if (ref && AR_UseForInitialRights(ref.get()))
            names.insert(attribute_key(attribute));
    }
    names.erase(std::string());
    const int64_t id = AE_GetId(element);
    Transaction transaction(db);
    ensure_initial_rights_tables(db);
    Statement remove(db, "DELETE FROM SVCINIREF WHERE AID = ?");
    remove.bind(1, id).run();
    Statement insert(db, "INSERT INTO SVCINIREF (AID, REFNAME) VALUES (?, ?)");
    for (const std::string &name : names) {
        insert.reset();
        insert.bind(1, id).bind(2, name).run();
    }
    transaction.commit();
    return true;
}

bool load_instance_initial_rights(Connection &connection, InstElem *instance)
{
    sqlite3 *db = connection.db;
    Held<ApplElem> element{IE_GetApplElem(instance)};
    if (!element) {
        ODSQLITE_REPORT(AO_NO_APPLELEM, "Instance whose initial rights are to be loaded");
        return false;
    }
    const int64_t id = instance_id(instance);
    if (id == 0 || !has_table(db, "SVCINI"))
        return true;
    const std::string what = instance_text(element.get(), id);
    Statement rows(db,
                   "SELECT USERGROUPID, RIGHTS, REFAID FROM SVCINI WHERE AID = ? AND IID = ? "
                   "ORDER BY USERGROUPID, REFAID");
    rows.bind(1, int64_t{AE_GetId(element.get())}).bind(2, id);
    std::vector<InitialRow> list;
    while (rows.step()) {
        InitialRow row;
        if (!read_initial_row(rows, 0, what, row))
            return false;
        list.push_back(row);
    }
    if (list.empty())
        return true;
    InitialRightSequence *sequence = sequence_of(list, what);
    if (!sequence || !IE_SetInitialRights(instance, sequence)) {
        InitialRightSequenceDelete(sequence);
        ODSQLITE_REPORT(AO_EVENT, "");
        return false;
    }
    return true;
}

bool put_instance_initial_rights(Connection &connection, InstElem *instance)
{
    sqlite3 *db = connection.db;
    Held<ApplElem> element{IE_GetApplElem(instance)};
    if (!element) {
        ODSQLITE_REPORT(AO_NO_APPLELEM, "Instance whose initial rights are to be put");
        return false;
    }
    const int64_t id = instance_id(instance);
    const std::string what = "the initial rights of " + instance_text(element.get(), id);
    if (id == 0) {
        ODSQLITE_REPORT(AO_NOT_FOUND, "Id of " + what);
        return false;
    }
    // No rights and rights whose load failed both answer NULL; only the load
    // reports.
    const InitialRightSequence *sequence = nullptr;
    if (!decided_answer(
            what, "rights", [&] { return IE_GetInitialRights(instance); }, sequence))
        return false;
    const std::vector<InitialRow> rows = rows_of(sequence);
    Transaction transaction(db);
    write_initial_rows(db, AE_GetId(element.get()), id, rows);
    transaction.commit();
    return true;
}

}  // namespace odsqlite::driver
