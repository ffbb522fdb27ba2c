// The transaction of a session: its log of changes, the start, the check
// every changing operation makes first, the log step after a change, and the
// abort that undoes the log from its last entry to its first.
#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "internal/application_attribute.h"
#include "objects/report_watch.h"
#include "internal/session.h"
#include "internal/structure.h"
#include "ivrel_access_control.h"
#include "ivrel_appl_attr.h"
#include "ivrel_asamc.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_appl_ref.h"
#include "ivrel_enum_def.h"
#include "ivrel_env.h"
#include "ivrel_env_lookup.h"
#include "ivrel_initial_rights.h"
#include "ivrel_inst_attr.h"
#include "ivrel_inst_elem.h"
#include "ivrel_instance_pool.h"
#include "ivrel_local_column.h"
#include "ivrel_object_list.h"
#include "ivrel_service.h"
#include "ivrel_thread.h"
#include "ivrel_trace.h"
#include "varnek_instance_element.h"

namespace {

// ---- the log -------------------------------------------------------------------

// The item delete of the log: what the entry holds is given back; the
// entry's memory is its block's (freed with the log).
ivbool release_entry(void *element)
{
    varnek::release_entry_objects(*static_cast<TransactionLogEntry *>(element));
    return TRUE;
}

}  // namespace

// The log's entries are made in blocks kept beside the log, each twice as
// large as the one before (from 16 entries to 4096): an entry costs no
// allocation of its own, and the blocks go with the log.
struct LogBlock {
    LogBlock *next;  // the block made before, or none
    uint32_t used;
    uint32_t size;
    TransactionLogEntry *entries() noexcept { return reinterpret_cast<TransactionLogEntry *>(this + 1); }
};

namespace {

static_assert(sizeof(LogBlock) % alignof(TransactionLogEntry) == 0);

constexpr uint32_t kFirstLogBlock = 16;
constexpr uint32_t kLargestLogBlock = 4096;

// Room for one more entry of the session's log (a new block when the last
// is full); not yet counted as used.  NULL when memory runs out.
TransactionLogEntry *room_for_entry(AoSession *session) noexcept
{
    LogBlock *last = session->logBlocks;
    if (last && last->used < last->size)
        return last->entries() + last->used;
    const uint32_t size = last ? std::min(last->size * 2, kLargestLogBlock) : kFirstLogBlock;
    auto *block = static_cast<LogBlock *>(std::malloc(sizeof(LogBlock) + size * sizeof(TransactionLogEntry)));
    if (!block)
        return nullptr;
    block->next = last;
    block->used = 0;
    block->size = size;
    session->logBlocks = block;
    return block->entries();
}

}  // namespace

// A back reference's entry of the log and its saved ids lie in one record
// of blocks kept beside the log, one record after the other (8-byte
// aligned), each block twice as large as the one before (from 4 KB to
// 32 KB; a larger record gets a block of its own): a saved reference costs
// no allocation of its own.  When the log goes, its blocks are kept for the
// session's next transaction (up to 16 MB; the others are freed),
// so that a large change again finds memory it has touched already, and
// are freed with the session.
struct SavedIdsBlock {
    SavedIdsBlock *next;  // the block made before, or none
    size_t used;
    size_t size;
    unsigned char *bytes() noexcept { return reinterpret_cast<unsigned char *>(this + 1); }
};

namespace {

// The entry and the saved ids it points at; the saved values follow.
struct SavedIdsEntry {
    TransactionLogEntry entry;
    varnek::SavedIds saved;
};

static_assert(sizeof(SavedIdsBlock) % alignof(SavedIdsEntry) == 0);
static_assert(sizeof(varnek::SavedIds) % 8 == 0 && sizeof(SavedIdsEntry) % 8 == 0,
              "the values behind a record are 8-byte aligned");
static_assert(offsetof(SavedIdsEntry, saved) + sizeof(varnek::SavedIds) == sizeof(SavedIdsEntry),
              "the values follow the saved ids");

constexpr size_t kFirstSavedIdsBlock = 4096;
constexpr size_t kLargestSavedIdsBlock = 32768;
constexpr size_t kKeptSavedIdsBytes = size_t{16} << 20;

size_t rounded(size_t bytes) noexcept { return (bytes + 7) & ~size_t{7}; }

// Room for `bytes` more (rounded up to 8) in the session's blocks, taken: in
// the last block, else in a kept one large enough, else in a new one.  NULL
// when memory runs out.
void *room_for_saved_ids(AoSession *session, size_t bytes) noexcept
{
    bytes = rounded(bytes);
    SavedIdsBlock *last = session->savedIds;
    if (!last || last->size - last->used < bytes) {
        SavedIdsBlock **link = &session->keptSavedIds;
        while (*link && (*link)->size < bytes)
            link = &(*link)->next;
        SavedIdsBlock *block = *link;
        if (block) {
            *link = block->next;
        } else {
            size_t size = last ? std::min(last->size * 2, kLargestSavedIdsBlock) : kFirstSavedIdsBlock;
            size = std::max(size, bytes);
            block = static_cast<SavedIdsBlock *>(std::malloc(sizeof(SavedIdsBlock) + size));
            if (!block)
                return nullptr;
            block->size = size;
        }
        block->next = last;
        block->used = 0;
        session->savedIds = block;
        last = block;
    }
    void *room = last->bytes() + last->used;
    last->used += bytes;
    return room;
}

// Gives back the room last taken (of `bytes`).
void return_saved_ids_room(AoSession *session, size_t bytes) noexcept { session->savedIds->used -= rounded(bytes); }

void free_blocks(SavedIdsBlock *block) noexcept
{
    while (block) {
        SavedIdsBlock *next = block->next;
        std::free(block);
        block = next;
    }
}

// The blocks of the log that went: kept (emptied) within the bound, the
// others freed.
void keep_saved_ids_blocks(AoSession *session) noexcept
{
    size_t kept = 0;
    for (const SavedIdsBlock *block = session->keptSavedIds; block; block = block->next)
        kept += block->size;
    SavedIdsBlock *block = session->savedIds;
    session->savedIds = nullptr;
    while (block) {
        SavedIdsBlock *next = block->next;
        if (kept + block->size <= kKeptSavedIdsBytes) {
            kept += block->size;
            block->used = 0;
            block->next = session->keptSavedIds;
            session->keptSavedIds = block;
        } else {
            std::free(block);
        }
        block = next;
    }
}

// The bytes one value of an id type takes in a value.
size_t id_width(DataType type) noexcept { return type == DT_LONG || type == DS_LONG ? 4 : 8; }

bool known_op(int32_t op) noexcept
{
    switch (op) {
    case TRANSACTION_REMOVED:
    case TRANSACTION_CREATED:
    case TRANSACTION_MODIFIED:
    case TRANSACTION_ACL:
    case TRANSACTION_INITIAL_RIGHTS:
    case TRANSACTION_SECURITY_LEVEL:
    case TRANSACTION_INITIAL_RIGHT_REF: return true;
    default: return false;
    }
}

// The kinds the abort knows how to undo.
bool loggable_kind(uint32_t type) noexcept
{
    switch (type) {
    case OBJ_APPLATTR:
    case OBJ_APPLELEM:
    case OBJ_APPLREF:
    case OBJ_ENUMDEF:
    case OBJ_INSTATTR:
    case OBJ_INSTELEM: return true;
    default: return false;
    }
}

// The interface objects that stand for kernel objects in the log.  They are
// not built yet: the instance object is logged as its kernel instance, the
// element and relation objects as themselves, and the abort needs their
// kernel objects.  Until they exist, an entry naming one is refused, so that
// nothing enters the log that the abort could not undo.
bool wrapper_kind(uint32_t type) noexcept
{
    return type == OBJ_API_APPLICATIONELEMENT || type == OBJ_API_APPLICATIONRELATION;
}

// Checks one object of an entry: true when it may be logged.
bool check_entry_object(const void *object, const char *what) noexcept
{
    if (!object)
        return true;
    const uint32_t type = getObjType(object);
    if (loggable_kind(type))
        return true;
    char text[96];
    if (wrapper_kind(type)) {
        std::snprintf(text, sizeof text, "Transaction log entry of %s objects", getObjTypeName(object));
        VARNEK_REPORT(AO_NOT_IMPLEMENTED, text);
        return false;
    }
    std::snprintf(text, sizeof text, "%s of the transaction log, input: %d", what, static_cast<int>(type));
    VARNEK_REPORT(AO_WRONG_OBJECT, text);
    return false;
}

bool same_text(const char *a, const char *b) noexcept
{
    if (!a || !b)
        return a == b;
    return std::strcmp(a, b) == 0;
}

// ---- undo steps ----------------------------------------------------------------

// The abort's walk: the session (for the environment) and whether every step
// worked.
struct Undo {
    AoSession *session;
    bool ok = true;

    void step(bool done) noexcept
    {
        if (!done) {
            ok = false;
            VARNEK_EVENT();
        }
    }
};

// -- instances

bool put_instance_back(InstElem *instance) noexcept
{
    IE_SetStored(instance, TRUE);
    ApplElem *element = IE_GetApplElem(instance);
    if (!element) {
        VARNEK_REPORT(AO_NO_OBJECT, "Application element of the instance");
        return false;
    }
    const bool done = AE_AddInstElem(element, instance, TRUE);
    releaseRef(element);
    return done;
}

bool take_instance_out(InstElem *instance) noexcept
{
    IE_SetStored(instance, TRUE);
    ApplElem *element = IE_GetApplElem(instance);
    if (!element) {
        VARNEK_REPORT(AO_NO_OBJECT, "Application element of the instance");
        return false;
    }
    const bool done = AE_RemoveInstElem(element, instance);
    releaseRef(element);
    return done;
}

// The access-control list of the copy (none: none) becomes the object's.
template <typename Object, auto Get, auto Set>
bool restore_acl(Object *object, Object *copy) noexcept
{
    AccessControlList *list = Get(copy);
    const bool done = Set(object, list);
    releaseRef(list);
    return done;
}

bool undo_instance(InstElem *object, InstElem *other, int32_t op) noexcept
{
    switch (op) {
    case TRANSACTION_REMOVED: return put_instance_back(other);
    case TRANSACTION_CREATED: return take_instance_out(object);
    case TRANSACTION_MODIFIED: return take_instance_out(object) && put_instance_back(other);
    case TRANSACTION_ACL: {
        // The copy's list is taken as it is: the copy goes with the log.
        AccessControlList *list = IE_GetAccessControlList(other);
        const bool done = IE_SetAccessControlList(object, list);
        releaseRef(list);
        return done;
    }
    case TRANSACTION_INITIAL_RIGHTS: {
        InitialRightSequence *saved = IE_GetInitialRights(other);
        InitialRightSequence *rights = saved ? InitialRightSequenceClone(saved) : nullptr;
        if (saved && !rights) {
            VARNEK_REPORT(AO_NO_MEMORY, nullptr);
            return false;
        }
        return IE_SetInitialRights(object, rights);
    }
    default: VARNEK_REPORT(AO_NOT_IMPLEMENTED, "Undo of this change of an instance"); return false;
    }
}

// -- application attributes

bool add_attribute_back(ApplAttr *attribute) noexcept
{
    ApplElem *element = AA_GetApplElem(attribute);
    if (!element) {
        VARNEK_REPORT(AO_NO_OBJECT, "Application element of the attribute");
        return false;
    }
    bool done = AE_AddAttribute(element, attribute, TRUE);
    releaseRef(element);
    // A reference part that another attribute carried meanwhile (a relation
    // moved to another element) belongs to this attribute again.
    if (ApplRef *reference = AA_GetReference(attribute)) {
        ApplAttr *carrier = AR_GetApplAttr(reference);
        if (carrier != attribute)
            done = AR_SetApplAttr(reference, attribute) && done;
        if (carrier)
            releaseRef(carrier);
        releaseRef(reference);
    }
    return done;
}

bool remove_attribute(ApplAttr *attribute) noexcept
{
    ApplElem *element = AA_GetApplElem(attribute);
    if (!element) {
        VARNEK_REPORT(AO_NO_OBJECT, "Application element of the attribute");
        return false;
    }
    const bool done = AE_RemoveAttribute(element, attribute);
    releaseRef(element);
    return done;
}

bool undo_appl_attr(ApplAttr *object, ApplAttr *other, int32_t op) noexcept
{
    switch (op) {
    case TRANSACTION_REMOVED: return add_attribute_back(other);
    case TRANSACTION_CREATED: return remove_attribute(object);
    // Given back in place: the attribute keeps its position among the
    // element's (the cells of stored rows follow it) and its object.
    case TRANSACTION_MODIFIED: return varnek::restore_attribute(object, other);
    case TRANSACTION_ACL: return restore_acl<ApplAttr, AA_GetAccessControlList, AA_SetAccessControlList>(object, other);
    default: VARNEK_REPORT(AO_NOT_IMPLEMENTED, "Undo of this change of an application attribute"); return false;
    }
}

// -- application elements

// The structure's own list of element objects is kept by the application
// structure's element wrappers, which do not exist yet; until they do, the
// element goes back to (or out of) the environment only.
bool add_element_back(Undo &undo, ApplElem *element) noexcept
{
    if (!undo.session->env) {
        VARNEK_REPORT(AO_NO_OBJECT, "Environment of the session");
        return false;
    }
    return ENV_AddApplElem(undo.session->env, element);
}

bool remove_element(Undo &undo, ApplElem *element) noexcept
{
    if (!undo.session->env) {
        VARNEK_REPORT(AO_NO_OBJECT, "Environment of the session");
        return false;
    }
    return ENV_RemoveApplElem(undo.session->env, element);
}

// The initial-right marks of the element's references become those of the
// copy's references of the same attribute name.
bool restore_initial_right_marks(ApplElem *element, ApplElem *copy) noexcept
{
    ObjectList *attributes = AE_ListAttributes(element);
    bool ok = true;
    const int32_t count = ObjectListGetCount(attributes);
    for (int32_t i = 0; i < count; ++i) {
        auto *attribute = static_cast<ApplAttr *>(attributes->objects[i]);
        ApplRef *ref = attribute ? AA_GetReference(attribute) : nullptr;
        if (!ref)
            continue;
        ApplAttr *saved = AE_GetApplAttrByName(copy, AA_GetName(attribute, TRUE), 0);
        ApplRef *savedRef = saved ? AA_GetReference(saved) : nullptr;
        if (savedRef) {
            const ivbool flag = AR_UseForInitialRights(savedRef) ? TRUE : FALSE;
            if ((AR_UseForInitialRights(ref) ? TRUE : FALSE) != flag && !AR_SetUseForInitialRights(ref, flag))
                ok = false;
        }
        releaseRef(savedRef);
        releaseRef(saved);
        releaseRef(ref);
    }
    ObjectListDelete(attributes);
    return ok;
}

// The name and the base element of the copy become the element's again, in
// place: the element stays the one its wrappers and the references of other
// elements name.  A copy without a name (an element made in this
// transaction) leaves the name as it is; the element's creation is undone
// after this.
bool restore_element(ApplElem *element, ApplElem *copy) noexcept
{
    bool ok = true;
    if (const char *name = AE_GetName(copy, TRUE)) {
        const char *now = AE_GetName(element, TRUE);
        if (!same_text(now, name))
            ok = AE_SetName(element, name);
    }
    BaseElem *base = AE_GetBaseElem(copy);
    BaseElem *current = AE_GetBaseElem(element);
    if (base != current)
        ok = AE_SetBaseElem(element, base) && ok;
    releaseRef(current);
    releaseRef(base);
    return ok;
}

bool undo_appl_elem(Undo &undo, ApplElem *object, ApplElem *other, int32_t op) noexcept
{
    switch (op) {
    case TRANSACTION_REMOVED: return add_element_back(undo, other);
    case TRANSACTION_CREATED: return remove_element(undo, object);
    case TRANSACTION_MODIFIED: return restore_element(object, other);
    case TRANSACTION_ACL: return restore_acl<ApplElem, AE_GetAccessControlList, AE_SetAccessControlList>(object, other);
    case TRANSACTION_INITIAL_RIGHTS: {
        InitialRightSequence *saved = AE_GetInitialRights(other);
        if (!saved)
            return false;
        InitialRightSequence *rights = InitialRightSequenceClone(saved);
        if (!rights) {
            VARNEK_REPORT(AO_NO_MEMORY, nullptr);
            return false;
        }
        return AE_SetInitialRights(object, rights);
    }
    case TRANSACTION_SECURITY_LEVEL: return AE_SetSecurityLevel(object, AE_GetSecurityLevel(other));
    case TRANSACTION_INITIAL_RIGHT_REF: return restore_initial_right_marks(object, other);
    default: return false;
    }
}

// -- application references
//
// A reference lives in the attribute that carries it: putting a removed
// reference back adds that attribute back to its element, taking a new one
// out removes it.

bool restore_range(ApplRef *ref, const RelationRange *saved, RelationRange *(*get)(ApplRef *),
                   ivbool (*set)(ApplRef *, const RelationRange *)) noexcept
{
    if (!saved)
        return true;
    const RelationRange *now = get(ref);
    if (now && std::memcmp(now, saved, sizeof *saved) == 0)
        return true;
    const RelationRange copy = *saved;
    return set(ref, &copy);
}

// The properties the copy kept (names, target, base reference, type,
// relationship, ranges, flags) become the reference's again; only what
// differs is set, so that a setter's own rules meet only real changes.
bool restore_reference(Undo &undo, ApplRef *ref, ApplRef *copy) noexcept
{
    bool ok = true;
    const char *name = AR_GetName(copy, TRUE);
    if (!same_text(AR_GetName(ref, TRUE), name)) {
        // The carrying attribute was renamed with the relation.
        ApplAttr *attribute = AR_GetApplAttr(ref);
        if (attribute && same_text(AA_GetName(attribute, TRUE), AR_GetName(ref, TRUE)) && name &&
            !AA_SetName(attribute, name))
            ok = false;
        releaseRef(attribute);
        ok = AR_SetName(ref, name) && ok;
    }
    if (!same_text(AR_GetInvName(ref), AR_GetInvName(copy)))
        ok = AR_SetInvName(ref, AR_GetInvName(copy)) && ok;

    char *target = AR_GetTargetApplElemName(copy, FALSE);
    char *current = AR_GetTargetApplElemName(ref, FALSE);
    if (target && !same_text(current, target)) {
        ApplElem *element = undo.session->env ? ENV_GetApplElemByName(undo.session->env, target) : nullptr;
        if (element)
            ok = AR_SetTargetApplElem(ref, element) && ok;
        releaseRef(element);
        ok = AR_SetTargetApplElemName(ref, target) && ok;
    }
    std::free(current);
    std::free(target);

    BaseRef *base = AR_GetBaseRef(copy);
    BaseRef *now = AR_GetBaseRef(ref);
    if (base != now)
        ok = AR_SetBaseRef(ref, base) && ok;
    releaseRef(now);
    if (!base) {
        if (AR_GetRelationType(ref) != AR_GetRelationType(copy))
            ok = AR_SetRelationType(ref, AR_GetRelationType(copy)) && ok;
        if (AR_GetRelationship(ref) != AR_GetRelationship(copy))
            ok = AR_SetRelationship(ref, AR_GetRelationship(copy)) && ok;
    }
    releaseRef(base);
    ok = restore_range(ref, AR_GetRelationRange(copy), AR_GetRelationRange, AR_SetRelationRange) && ok;
    ok = restore_range(ref, AR_GetInvRelationRange(copy), AR_GetInvRelationRange, AR_SetInvRelationRange) && ok;
    if (!AR_IsObligatory(ref) != !AR_IsObligatory(copy))
        ok = AR_SetObligatory(ref, AR_IsObligatory(copy) ? TRUE : FALSE) && ok;
    if (!AR_IsInverseRef(ref) != !AR_IsInverseRef(copy))
        ok = AR_SetIsInverseRef(ref, AR_IsInverseRef(copy) ? TRUE : FALSE) && ok;
    if (!AR_UseForInitialRights(ref) != !AR_UseForInitialRights(copy))
        ok = AR_SetUseForInitialRights(ref, AR_UseForInitialRights(copy) ? TRUE : FALSE) && ok;
    return ok;
}

bool undo_appl_ref(Undo &undo, ApplRef *object, ApplRef *other, int32_t op) noexcept
{
    switch (op) {
    case TRANSACTION_REMOVED:
    case TRANSACTION_CREATED: {
        ApplAttr *attribute = AR_GetApplAttr(op == TRANSACTION_REMOVED ? other : object);
        // A new relation whose elements were never set is in no element of
        // the model: nothing to take out.
        if (!attribute && op == TRANSACTION_CREATED)
            return true;
        if (!attribute) {
            VARNEK_REPORT(AO_NO_OBJECT, "Application attribute of the reference");
            return false;
        }
        bool done;
        ApplElem *element = AA_GetApplElem(attribute);
        if (op == TRANSACTION_REMOVED) {
            done = element && (AE_GetApplAttrPos(element, attribute) >= 0 || AE_AddAttribute(element, attribute, TRUE));
        } else {
            // The attribute that carries a new relation was logged as created
            // on its own when the relation got its first element, and that
            // later entry has taken it out already: nothing is left to take.
            done = !element || AE_GetApplAttrPos(element, attribute) < 0 || AE_RemoveAttribute(element, attribute);
        }
        releaseRef(element);
        releaseRef(attribute);
        return done;
    }
    case TRANSACTION_MODIFIED: return restore_reference(undo, object, other);
    case TRANSACTION_ACL: return restore_acl<ApplRef, AR_GetAccessControlList, AR_SetAccessControlList>(object, other);
    default: VARNEK_REPORT(AO_NOT_IMPLEMENTED, "Undo of this change of an application reference"); return false;
    }
}

// -- enumerations
//
// The structure's own list of enumeration objects is kept by the
// enumeration wrappers, which do not exist yet; until they do, an
// enumeration goes back to (or out of) the environment only.

// The item names of an enumeration in value order; false when they cannot
// be listed.
bool item_names(EnumDef *enumeration, std::vector<std::string> &names) noexcept
{
    StringList *items = ED_ListItemNames(enumeration);
    if (!items)
        return false;
    try {
        for (int32_t i = 0; i < items->count; ++i)
            names.emplace_back(items->stream[i] ? items->stream[i] : "");
    } catch (...) {
        StringListDelete(items);
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return false;
    }
    StringListDelete(items);
    return true;
}

bool named(const std::vector<std::string> &names, const std::string &name) noexcept
{
    for (const std::string &n : names)
        if (n == name)
            return true;
    return false;
}

// The copy's name and items become the enumeration's again.  An item is
// known by its value: items whose value the copy lacks are removed, items
// the copy names otherwise are renamed back (through a free name first, so
// that two items that swapped names come back too), and the copy's items
// missing here are added with their values.  Items of negative value are
// matched by name only (a name gives no negative value).
bool restore_enumeration(EnumDef *enumeration, EnumDef *copy) noexcept
{
    bool ok = true;
    const char *name = ED_GetName(copy, TRUE);
    if (!same_text(ED_GetName(enumeration, TRUE), name))
        ok = ED_SetName(enumeration, name) && ok;

    std::vector<std::string> now;
    std::vector<std::string> saved;
    if (!item_names(enumeration, now) || !item_names(copy, saved))
        return false;
    try {
        std::vector<std::pair<std::string, std::string>> renames;  // parked, saved name
        for (const std::string &item : now) {
            const int32_t value = ED_GetItem(enumeration, item.c_str());
            if (value < 0) {
                if (!named(saved, item))
                    ok = ED_RemoveItem(enumeration, item.c_str()) && ok;
                continue;
            }
            // Freed also when a string below cannot be had.
            const std::unique_ptr<char, decltype(&std::free)> was(ED_GetItemName(copy, value), &std::free);
            if (!was) {
                ok = ED_RemoveItem(enumeration, item.c_str()) && ok;
            } else if (item != was.get()) {
                std::string parked = "\x01" + std::to_string(value);
                if (ED_RenameItem(enumeration, item.c_str(), parked.c_str()))
                    renames.emplace_back(std::move(parked), was.get());
                else
                    ok = false;
            }
        }
        for (const auto &[parked, was] : renames)
            ok = ED_RenameItem(enumeration, parked.c_str(), was.c_str()) && ok;
        for (const std::string &item : saved) {
            if (ED_GetItem(enumeration, item.c_str()) != -1)
                continue;
            const int32_t value = ED_GetItem(copy, item.c_str());
            char *present = value >= 0 ? ED_GetItemName(enumeration, value) : nullptr;
            const bool there = present && item == present;
            std::free(present);
            if (value < 0) {
                // Present under its name already, or not to be placed again.
                if (!named(now, item))
                    ok = false;
                continue;
            }
            if (!there)
                ok = ED_AddItemValue(enumeration, item.c_str(), value) && ok;
        }
    } catch (...) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return false;
    }
    return ok;
}

bool undo_enum_def(Undo &undo, EnumDef *object, EnumDef *other, int32_t op) noexcept
{
    Environment *env = undo.session->env;
    switch (op) {
    case TRANSACTION_REMOVED:
        if (!env) {
            VARNEK_REPORT(AO_NO_OBJECT, "Environment of the session");
            return false;
        }
        return ENV_AddEnumDef(env, other);
    case TRANSACTION_CREATED: {
        if (!env) {
            VARNEK_REPORT(AO_NO_OBJECT, "Environment of the session");
            return false;
        }
        EnumDef *listed = ENV_GetEnumDef(env, ED_GetName(object, TRUE));
        // Only this very enumeration is taken out, never another of its name.
        const bool mine = listed == object;
        releaseRef(listed);
        if (!mine) {
            VARNEK_REPORT(AO_NOT_FOUND, ED_GetName(object, TRUE));
            return false;
        }
        return ENV_RemoveEnumDef(env, ED_GetName(object, TRUE));
    }
    case TRANSACTION_MODIFIED: return restore_enumeration(object, other);
    default: VARNEK_REPORT(AO_NOT_IMPLEMENTED, "Undo of this change of an enumeration"); return false;
    }
}

// -- instance attributes

void unload_column(InstAttr *attribute) noexcept
{
    LocalColumn *column = IA_GetLocalColumn(attribute);
    if (column && LC_IsLoadable(column))
        LC_UnLoad(column);
    releaseRef(column);
}

bool undo_inst_attr(InstAttr *object, InstAttr *other, int32_t op) noexcept
{
    switch (op) {
    case TRANSACTION_REMOVED: {
        InstElem *instance = IA_GetInstElem(other);
        if (!instance) {
            VARNEK_REPORT(AO_NO_OBJECT, "Instance of the attribute");
            return false;
        }
        const bool done = IE_AddAttribute(instance, other, TRUE);
        IE_SetStored(instance, TRUE);
        releaseRef(instance);
        return done;
    }
    case TRANSACTION_CREATED: {
        InstElem *instance = IA_GetInstElem(object);
        if (!instance) {
            VARNEK_REPORT(AO_NO_OBJECT, "Instance of the attribute");
            return false;
        }
        const bool done = IE_RemoveAttribute(instance, object);
        IE_SetStored(instance, TRUE);
        releaseRef(instance);
        return done;
    }
    case TRANSACTION_MODIFIED: {
        InstElem *instance = IA_GetInstElem(object);
        if (!instance) {
            VARNEK_REPORT(AO_NO_OBJECT, "Instance of the attribute");
            return false;
        }
        bool done;
        if (IA_CompareName(object, IA_GetName(other, TRUE), 0) == 0) {
            done = IE_InsertAttribute(instance, other, TRUE);
            if (done) {
                unload_column(other);
                unload_column(object);
            }
            IE_SetStored(instance, TRUE);
        } else {
            // The attribute was renamed: it takes its old name back in
            // place, so that an earlier entry of the same attribute (its
            // creation) still finds it.
            done = IA_SetName(object, IA_GetName(other, TRUE));
            IE_SetStored(instance, TRUE);
        }
        releaseRef(instance);
        return done;
    }
    default: VARNEK_REPORT(AO_NOT_IMPLEMENTED, "Undo of this change of an instance attribute"); return false;
    }
}

// A change of a reference of ids undone from its saved ids: the instance
// gets a copy of its attribute of that name (the one there now: later
// changes of it are undone by now) holding the saved value, value flags and
// marks, in that attribute's place, as the undo of a change logged with a
// copy puts that copy in.
bool undo_saved_ids(InstAttr *object, const varnek::SavedIds &saved) noexcept
{
    InstElem *instance = IA_GetInstElem(object);
    if (!instance) {
        VARNEK_REPORT(AO_NO_OBJECT, "Instance of the attribute");
        return false;
    }
    InstAttr *present = IE_GetInstAttrByName(instance, IA_GetName(object, TRUE), 0);
    InstAttr *copy = IA_Copy(present ? present : object);
    releaseRef(present);
    bool done = copy != nullptr;
    if (done) {
        // The copy's owner stays out of the value's follow-ups (as a copy
        // made at the change had them behind it); the copy goes in below.
        const bool sequence = saved.type == DS_LONG || saved.type == DS_LONGLONG;
        done = (!sequence || IA_SetLength(copy, saved.held)) &&
               IA_SetValue(copy, saved.buffer ? saved.values() : nullptr) && IA_SetLength(copy, saved.count) &&
               IA_SetFlag(copy, saved.valueFlags) && IA_SetLoaded(copy, saved.loaded ? TRUE : FALSE) &&
               IA_SetModified(copy, saved.modified ? TRUE : FALSE);
    }
    if (done) {
        done = IE_InsertAttribute(instance, copy, TRUE);
        if (done) {
            unload_column(copy);
            unload_column(object);
        }
    }
    IE_SetStored(instance, TRUE);
    releaseRef(copy);
    releaseRef(instance);
    return done;
}

// One entry undone; the kind is the object's, or the other's when there is
// no object.
bool undo_entry(Undo &undo, const TransactionLogEntry &entry) noexcept
{
    if (const varnek::SavedIds *saved = varnek::saved_ids_of(entry))
        return undo_saved_ids(static_cast<InstAttr *>(entry.object), *saved);
    void *object = entry.object;
    void *other = entry.other;
    switch (getObjType(object ? object : other)) {
    case OBJ_INSTELEM: return undo_instance(static_cast<InstElem *>(object), static_cast<InstElem *>(other), entry.op);
    case OBJ_APPLATTR: return undo_appl_attr(static_cast<ApplAttr *>(object), static_cast<ApplAttr *>(other), entry.op);
    case OBJ_APPLELEM:
        return undo_appl_elem(undo, static_cast<ApplElem *>(object), static_cast<ApplElem *>(other), entry.op);
    case OBJ_APPLREF:
        return undo_appl_ref(undo, static_cast<ApplRef *>(object), static_cast<ApplRef *>(other), entry.op);
    case OBJ_ENUMDEF:
        return undo_enum_def(undo, static_cast<EnumDef *>(object), static_cast<EnumDef *>(other), entry.op);
    case OBJ_INSTATTR: return undo_inst_attr(static_cast<InstAttr *>(object), static_cast<InstAttr *>(other), entry.op);
    default: VARNEK_REPORT(AO_NOT_IMPLEMENTED, "Undo of a transaction log entry of this kind"); return false;
    }
}

}  // namespace

// ---- workers ---------------------------------------------------------------------

bool varnek::abort_transaction(AoSession *session) noexcept
{
    VARNEK_CHECK(AoSessions, session, false);
    IVREL_Log("AoSession_AbortTransaction %ld start\n", 0, static_cast<long>(session->id));
    Arr *log = session->log;
    if (!log) {
        VARNEK_REPORT(AO_TRANSACTION_NOT_ACTIVE, nullptr);
        IVREL_Log("AoSession_AbortTransaction %ld end\n", 0, static_cast<long>(session->id));
        return false;
    }
    Undo undo{session};
    for (int32_t i = log->count - 1; i >= 0; --i) {
        const auto *entry = static_cast<const TransactionLogEntry *>(log->items[i]);
        if (entry)
            undo.step(undo_entry(undo, *entry));
    }
    varnek::drop_log(session);
    varnek::follow_model(session->structure, true);
    IVREL_Log("AoSession_AbortTransaction %ld end\n", 0, static_cast<long>(session->id));
    return undo.ok;
}

void varnek::drop_log(AoSession *session) noexcept
{
    Arr *log = session->log;
    session->log = nullptr;
    ArrDestroy(log);
    for (LogBlock *block = session->logBlocks; block;) {
        LogBlock *next = block->next;
        std::free(block);
        block = next;
    }
    session->logBlocks = nullptr;
    // Without a log (the transaction ended before) the kept blocks go too.
    if (!log) {
        free_blocks(session->keptSavedIds);
        session->keptSavedIds = nullptr;
    }
    keep_saved_ids_blocks(session);
}

void varnek::free_log_memory(AoSession *session) noexcept
{
    free_blocks(session->savedIds);
    session->savedIds = nullptr;
    free_blocks(session->keptSavedIds);
    session->keptSavedIds = nullptr;
}

uint64_t varnek::SavedIds::id(int32_t i) const noexcept
{
    const auto *bytes = static_cast<const unsigned char *>(values());
    if (id_width(type) == 4) {
        uint32_t low;
        std::memcpy(&low, bytes + static_cast<size_t>(i) * 4, sizeof low);
        return low;
    }
    T_LONGLONG id;
    std::memcpy(&id, bytes + static_cast<size_t>(i) * 8, sizeof id);
    return (static_cast<uint64_t>(id.high) << 32) | id.low;
}

bool varnek::ids_savable(InstAttr *attribute) noexcept
{
    const DataType type = IA_GetDataType(attribute);
    if (type != DT_LONG && type != DS_LONG && type != DT_LONGLONG && type != DS_LONGLONG)
        return false;
    LocalColumn *column = IA_GetLocalColumn(attribute);
    releaseRef(column);
    return column == nullptr;
}

const varnek::SavedIds *varnek::log_saved_ids(AoSession *session, InstAttr *attribute) noexcept
{
    if (!session->log) {
        VARNEK_REPORT(AO_TRANSACTION_NOT_ACTIVE, nullptr);
        return nullptr;
    }
    // The value as the attribute holds it (its buffer, not a copy).
    ValueStruct *value = IA_GetValueStruct(attribute);
    if (!value)
        return nullptr;
    const DataType type = IA_GetDataType(attribute);
    const int32_t held = value->values && value->count > 0 ? value->count : 0;
    const size_t bytes = sizeof(SavedIdsEntry) + static_cast<size_t>(held) * id_width(type);
    auto *record = static_cast<SavedIdsEntry *>(room_for_saved_ids(session, bytes));
    if (record && !ArrAppend(session->log, &record->entry, ARR_MODE_BYREF)) {
        return_saved_ids_room(session, bytes);
        record = nullptr;
    }
    if (!record) {
        std::free(value);
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return nullptr;
    }
    SavedIds &saved = record->saved;
    saved.tag = kSavedIdsTag;
    saved.type = type;
    saved.instance = IA_GetInstElem(attribute);
    saved.count = IA_GetLength(attribute);
    saved.held = held;
    saved.valueFlags = IA_GetFlag(attribute);
    saved.loaded = IA_IsLoaded(attribute) != FALSE;
    saved.modified = IA_IsModified(attribute) != FALSE;
    saved.buffer = value->values != nullptr;
    if (held > 0)
        std::memcpy(&saved + 1, value->values, bytes - sizeof(SavedIdsEntry));
    std::free(value);
    increaseRef(attribute);
    record->entry = TransactionLogEntry{attribute, &saved, TRANSACTION_MODIFIED};
    return &saved;
}

bool varnek::log_new_instance(AoSession *session, InstElem *instance) noexcept
{
    if (!session->log) {
        VARNEK_REPORT(AO_TRANSACTION_NOT_ACTIVE, nullptr);
        return false;
    }
    TransactionLogEntry *entry = room_for_entry(session);
    if (entry)
        *entry = TransactionLogEntry{instance, nullptr, TRANSACTION_CREATED};
    if (!entry || !ArrAppend(session->log, entry, ARR_MODE_BYREF)) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return false;
    }
    ++session->logBlocks->used;
    return true;
}

void varnek::expect_log_entries(AoSession *session, size_t entries) noexcept
{
    if (!session->log)
        return;
    const size_t block = entries ? std::min<size_t>(entries, INT32_MAX) : ARR_DEFAULT_BLOCKSIZE;
    ArrSet(session->log, ARR_OPT_BLOCKSIZE, static_cast<intptr_t>(block));
}

const varnek::SavedIds *varnek::saved_ids_of(const TransactionLogEntry &entry) noexcept
{
    return entry.other && getObjType(entry.other) == kSavedIdsTag ? static_cast<const SavedIds *>(entry.other)
                                                                  : nullptr;
}

void varnek::release_entry_objects(TransactionLogEntry &entry) noexcept
{
    releaseRefThread(entry.object);
    if (const SavedIds *saved = saved_ids_of(entry))
        releaseRefThread(saved->instance);
    else
        releaseRefThread(entry.other);
    entry.object = nullptr;
    entry.other = nullptr;
}

int32_t varnek::log_mark(AoSession *session) noexcept { return session && session->log ? session->log->count : 0; }

bool varnek::undo_log_since(AoSession *session, int32_t mark) noexcept
{
    VARNEK_CHECK(AoSessions, session, false);
    Arr *log = session->log;
    if (!log) {
        VARNEK_REPORT(AO_TRANSACTION_NOT_ACTIVE, nullptr);
        return false;
    }
    Undo undo{session};
    for (int32_t i = log->count - 1; i >= 0 && i >= mark; --i) {
        if (const auto *entry = static_cast<const TransactionLogEntry *>(log->items[i]))
            undo.step(undo_entry(undo, *entry));
        ArrMoveAbsolute(log, i);
        ArrDelete(log);
    }
    varnek::follow_model(session->structure, false);
    return undo.ok;
}

bool varnek::store_takes_changes(Environment *environment) noexcept
{
    if (!environment || !ENV_IsOpen(environment) || ENV_IsWriteable(environment))
        return true;
    // The store's file as its driver names it: the service's DATABASE, a
    // relative one taken from the catalog's folder.
    Service *service = ENV_GetService(environment);
    char *key = service ? SRV_GetInfo(service, "DATABASE") : nullptr;
    AsamC *root = key && *key ? SRV_GetAsamC(service) : nullptr;
    char *path = root ? AC_ResolvePath(root, key) : nullptr;
    const char *name = path ? path : key && *key ? key : nullptr;
    std::string text;
    try {
        if (name)
            text = std::string("Store ") + name + " is open read-only";
        else if (const char *service_name = service ? SRV_GetName(service, TRUE) : nullptr)
            text = std::string("Store of service ") + service_name + " is open read-only";
    } catch (...) {
        text.clear();
    }
    VARNEK_REPORT(AO_ACCESS_DENIED, text.empty() ? "Store is open read-only" : text.c_str());
    std::free(path);
    std::free(key);
    if (root)
        AC_Delete(root);
    if (service)
        SRV_Delete(service);
    return false;
}

// ---- exports -----------------------------------------------------------------------

extern "C" {

VARNEK_API ivbool AoSession_StartTransaction_I(AoSession *session) noexcept
{
    VARNEK_CHECK_UNFRAMED(varnek::AoSessions, session, FALSE);
    IVREL_Log("AoSession_StarttTransaction %ld end\n", 0, static_cast<long>(session->id));
    if (session->log) {
        VARNEK_REPORT(AO_TRANSACTION_ALREADY_ACTIVE, nullptr);
        return FALSE;
    }
    Arr *log = ArrCreate(sizeof(TransactionLogEntry));
    if (!log)
        return FALSE;
    ArrSet(log, ARR_OPT_ITEMDELETE, reinterpret_cast<intptr_t>(&release_entry));
    session->log = log;
    return TRUE;
}

VARNEK_API ivbool AoSession_StartTransaction(AoSession *session) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("AoSession_StartTransaction", varnek::print_as<AoSession_Print>, session);
    const ivbool result = AoSession_StartTransaction_I(session);
    varnek::trace_return("AoSession_StartTransaction", result);
    return result;
}

VARNEK_API ivbool AoSession_CheckTransaction(AoSession *session) noexcept
{
    VARNEK_CHECK_UNFRAMED(varnek::AoSessions, session, FALSE);
    if (session->log)
        return TRUE;
    VARNEK_REPORT(AO_TRANSACTION_NOT_ACTIVE, nullptr);
    return FALSE;
}

VARNEK_API ivbool AoSession_LogTransaction(AoSession *session, void *object, void *other, int32_t op) noexcept
{
    VARNEK_CHECK_UNFRAMED(varnek::AoSessions, session, FALSE);
    if (!session->log) {
        VARNEK_REPORT(AO_TRANSACTION_NOT_ACTIVE, nullptr);
        return FALSE;
    }
    // A change the commit could never write is refused now, not at the
    // commit after the whole transaction's work.
    if (!varnek::store_takes_changes(session->env))
        return FALSE;
    if (!known_op(op)) {
        char text[64];
        std::snprintf(text, sizeof text, "op %d at AoSession_LogTransaction", static_cast<int>(op));
        VARNEK_REPORT(AO_BAD_PARAMETER, text);
        return FALSE;
    }
    // An entry must carry what its undo needs: the removed object, the new
    // object, or the changed object with its saved copy of the same kind.
    if (op != TRANSACTION_CREATED && !other) {
        VARNEK_REPORT(AO_BAD_PARAMETER, "No other defined at AoSession_LogTransaction");
        return FALSE;
    }
    if (op != TRANSACTION_REMOVED && !object) {
        VARNEK_REPORT(AO_BAD_PARAMETER, "No object defined at AoSession_LogTransaction");
        return FALSE;
    }
    // An instance object is logged as its kernel instance.
    const auto as_kernel = [](void *&given, void *&held) {
        if (!given || getObjType(given) != OBJ_API_INSTANCEELEMENT)
            return true;
        held = InstanceElement_GetAoInstElem(static_cast<InstanceElement *>(given));
        given = held;
        return held != nullptr;
    };
    void *heldObject = nullptr;
    void *heldOther = nullptr;
    const auto give_back = [&] {
        releaseRef(heldObject);
        releaseRef(heldOther);
    };
    if (!as_kernel(object, heldObject) || !as_kernel(other, heldOther)) {
        give_back();
        VARNEK_EVENT();
        return FALSE;
    }
    if (!check_entry_object(object, "object") || !check_entry_object(other, "other")) {
        give_back();
        return FALSE;
    }
    if (object && other && getObjType(object) != getObjType(other)) {
        char text[96];
        std::snprintf(text, sizeof text, "expected: %s, input: %d", getObjTypeName(object),
                      static_cast<int>(getObjType(other)));
        VARNEK_REPORT(AO_WRONG_OBJECT, text);
        give_back();
        return FALSE;
    }
    TransactionLogEntry *entry = room_for_entry(session);
    if (entry) {
        *entry = TransactionLogEntry{nullptr, nullptr, 0};
        if (ArrAppend(session->log, entry, ARR_MODE_BYREF))
            ++session->logBlocks->used;
        else
            entry = nullptr;
    }
    if (!entry) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        give_back();
        return FALSE;
    }
    // The references of instances taken above are the log's.
    if (!heldObject)
        increaseRef(object);
    if (!heldOther)
        increaseRef(other);
    entry->object = object;
    entry->other = other;
    entry->op = op;
    return TRUE;
}

VARNEK_API ivbool AoSession_AbortTransaction(AoSession *session) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("AoSession_AbortTransaction", varnek::print_as<AoSession_Print>, session);
    VARNEK_CHECK(varnek::AoSessions, session, FALSE);
    // Every element of the environment stays with this thread while the log
    // is undone.
    ObjectList *elements = nullptr;
    if (session->env && session->log) {
        elements = ENV_ListApplElems(session->env);
        AttachObjectList(elements);
    }
    // The undo looks objects up that a step before it may have taken out: an
    // abort that works leaves no report of such a miss behind.
    ivrel::ReportUndo before;
    const ivbool result = varnek::abort_transaction(session) ? TRUE : FALSE;
    if (elements) {
        DetachObjectList(elements);
        ObjectListDelete(elements);
    }
    if (result)
        before.undo();
    else
        VARNEK_EVENT();
    varnek::trace_return("AoSession_AbortTransaction", result);
    return result;
}

}  // extern "C"
