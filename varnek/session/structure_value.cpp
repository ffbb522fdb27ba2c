// AoSession_GetApplicationStructureValue: the whole application model of a
// session as one value record — every element the session's user may read,
// with the plain attributes he may read, and one relation record per
// reference between two such elements.  It reads the kernel's model
// directly, not through the structure's wrapper objects.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "internal/ods_records.h"
#include "objects/pointer_set.h"
#include "internal/session.h"
#include "internal/session_security.h"
#include "internal/structure.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_attr_walk.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_appl_ref.h"
#include "ivrel_datatypes.h"
#include "ivrel_env_lookup.h"
#include "ivrel_error.h"
#include "ivrel_identifier.h"
#include "ivrel_object_list.h"
#include "ivrel_rights_checks.h"
#include "ivrel_string.h"
#include "ivrel_thread.h"
#include "ivrel_user_group.h"
#include "varnek_ods_records.h"
#include "varnek_session.h"

namespace {

using varnek::AoSessions;

constexpr uint32_t kRead = 1;
constexpr int32_t kAttributeSecurity = 4;  // security level bit: attributes have lists
constexpr int32_t kEnvironmentBase = 1;
constexpr int32_t kUserBase = 34;
constexpr float kVisibleEnvironmentVersion = 4.09f;
constexpr int32_t kNoMemory = -2;

// Whether the text is the key (lower-case letters) in any case.  Met for
// every plain attribute, mostly with a first letter that settles it.
[[gnu::always_inline]] inline bool same_blind(const char *text, const char *lowerKey) noexcept
{
    if (!text || (*text | 0x20) != *lowerKey)
        return false;
    for (; *text && *lowerKey; ++text, ++lowerKey) {
        const char c = (*text >= 'A' && *text <= 'Z') ? static_cast<char>(*text - 'A' + 'a') : *text;
        if (c != *lowerKey)
            return false;
    }
    return *text == '\0' && *lowerKey == '\0';
}

T_LONGLONG long_id(int32_t id) noexcept
{
    // As AO_IdToLongLong widens an id: sign-extended.
    const auto value = static_cast<uint64_t>(static_cast<int64_t>(id));
    return T_LONGLONG{static_cast<uint32_t>(value), static_cast<uint32_t>(value >> 32)};
}

ApplRelRange range_of(const RelationRange *range) noexcept
{
    // The interface's form: 16-bit signed bounds, many (65535) as -1.
    if (!range)
        return ApplRelRange{0, 0};
    return ApplRelRange{static_cast<int16_t>(range->minimum), static_cast<int16_t>(range->maximum)};
}

// A copy of the text into `out` (none stays none); false after AO_NO_MEMORY.
// Made a dozen times an element: written in place.
[[gnu::always_inline]] inline bool copy_text(const char *text, char *&out) noexcept
{
    out = nullptr;
    if (!text)
        return true;
    const size_t size = std::strlen(text) + 1;
    out = static_cast<char *>(std::malloc(size));
    if (!out) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return false;
    }
    std::memcpy(out, text, size);
    return true;
}

// A copy of the text into `out`, an empty one for none; false after
// AO_NO_MEMORY.
bool copy_or_empty(const char *text, char *&out) noexcept
{
    if (text)
        return copy_text(text, out);
    out = static_cast<char *>(std::malloc(1));
    if (!out) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return false;
    }
    *out = '\0';
    return true;
}

// The name of a reference for its relation record: its relation name, else
// the name of the attribute that carries it (lent).
const char *relation_name(ApplRef *reference) noexcept
{
    if (const char *name = AR_GetName(reference, TRUE))
        return name;
    ApplAttr *attribute = AR_GetApplAttr(reference);
    const char *name = attribute ? AA_GetName(attribute, TRUE) : nullptr;
    releaseRef(attribute);  // the element keeps it, and with it the text
    return name;
}

// A reference to be written as a relation record: lent by its attribute,
// or held with a reference of its own when the reading counts (counted_).
struct Collected {
    ApplRef *reference;
    ApplAttr *attribute;  // its attribute, lent by the holder
    ApplElem *holder;     // the element that holds it, held as the elements are
    ApplElem *target;     // compared only
    int32_t from;         // the holder's id
    int32_t to;           // the target's id
    const char *name;     // the reference's relation name as AR_GetName gives it, lent
    bool stored;          // the target is the reference's own (not looked up)
    bool own;             // the reference's attribute is `attribute`
};

// A reference of an element of the value, in the order of the element's
// attributes: lent by its attribute, which the element holds.
struct Member {
    ApplRef *reference;
    ApplAttr *attribute;
    ApplElem *target;  // its stored target, compared only; else none
    // The names an inverse is looked up by, lent, read while the attribute
    // was at hand: the attribute's own name as its comparison compares it,
    // and the reference's relation name (none: the comparison is asked).
    const char *attributeName;
    const char *referenceName;
};

// The references of one element: members_[begin, end).  An element with a
// reference without stored target is not regular: the kernel's search at it
// looks that target up, with what that reports, and is asked itself.
struct Members {
    ApplElem *element;
    const char *name;  // the element's name, lent; asked for ahead only
    uint32_t begin;
    uint32_t end;
    bool regular;
};

// The objects a loop reaches are scattered over the heap: each is asked
// for a few steps before it is reached.
constexpr size_t kAhead = 6;

void ahead(const void *object) noexcept
{
    __builtin_prefetch(object);
    __builtin_prefetch(static_cast<const char *>(object) + 64);
}

// The whole record of a model object: the fields read of one reach past its
// second cache line (a reference's inverse name, an attribute's unit and
// flags, an element's attribute list), and a record starts anywhere in a
// line.
void ahead_whole(const void *object) noexcept
{
    ahead(object);
    __builtin_prefetch(static_cast<const char *>(object) + 128);
    __builtin_prefetch(static_cast<const char *>(object) + 175);
}

uint64_t pair_key(int32_t from, int32_t to) noexcept { return (uint64_t(uint32_t(from)) << 32) | uint32_t(to); }

// A sequence of room for `count` attribute records (none for 0), of count
// 0: the caller counts each record as it fills it (the records are not
// cleared, the fields being written one by one).  As
// ApplAttrSequenceCreate, freed as the value's sequences are freed; none
// after AO_NO_MEMORY.
ApplAttrSequence *attribute_sequence(int32_t count) noexcept
{
    auto *records = static_cast<ApplAttrSequence *>(std::malloc(sizeof(ApplAttrSequence)));
    ApplAttrRecord *room =
        count > 0 ? static_cast<ApplAttrRecord *>(std::malloc(static_cast<size_t>(count) * sizeof(ApplAttrRecord)))
                  : nullptr;
    if (!records || (count > 0 && !room)) {
        std::free(records);
        std::free(room);
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return nullptr;
    }
    records->count = 0;
    records->sequence = room;
    return records;
}

class Reading {
public:
    Reading(AoSession *session, ApplicationStructure *structure) noexcept : session_(session), structure_(structure) {}
    ~Reading()
    {
        for (const Collected &c : collected_) {
            if (counted_)
                releaseRef(c.reference);
        }
        for (ApplElem *target : targets_)
            releaseRef(target);
        if (elements_) {
            DetachObjectList(elements_);
            ObjectListDelete(elements_);
        }
        std::free(lentElements_);
        if (attached_)
            DetachObject(structure_->env);
        if (group_)
            UG_Delete(group_);
        ApplicationStructureValueDelete(value_);
    }
    Reading(const Reading &) = delete;
    Reading &operator=(const Reading &) = delete;

    // The value, or none after a report.
    ApplicationStructureValue *read() noexcept;

private:
    bool list_elements(Environment *environment) noexcept;
    bool fill_element(ApplElem *element, ApplElemRecord &record) noexcept;
    int32_t lend_attributes(ApplElem *element) noexcept;
    bool fill_attribute(ApplAttr *attribute, const ApplAttrFields &fields, ApplAttrRecord &record) noexcept;
    bool collect(ApplRef *reference, ApplAttr *attribute, const ApplAttrFields &fields, ApplElem *holder,
                 int32_t from) noexcept;
    void enter(ApplRef *reference, ApplAttr *attribute, const ApplAttrFields &fields, ApplElem *target) noexcept;
    ApplRef *inverse_named(const Collected &c, const char *name, bool &lent, const char *&known) noexcept;
    bool readable(ApplElem *element, bool &remembered) noexcept;
    bool fill_relations() noexcept;
    bool fill_relation(const Collected &c, ApplRelRecord &record) noexcept;
    void index_owners() noexcept;
    void ask_ahead(const Collected &c) const noexcept;
    const Members *owner_of(const ApplElem *element) const noexcept;

    // Takes the value from the reading: the caller's.
    ApplicationStructureValue *taken() noexcept
    {
        ApplicationStructureValue *value = value_;
        value_ = nullptr;
        return value;
    }

    AoSession *session_;
    ApplicationStructure *structure_;
    UserGroup *group_ = nullptr;
    bool hideEnvironment_ = false;
    // References, their targets and the attributes of the elements are
    // lent by the model (the elements being held by the pool or the element list),
    // unless reference counts are traced (debug level 16): then what the
    // trace shows of the getters' references is taken and given back.
    bool counted_ = false;
    bool attached_ = false;
    // The elements of the model, in the pool's order: lent by the pool
    // (lentElements_) in single-threaded mode, where nothing else changes
    // the model meanwhile; else listed with a reference each and attached
    // to the calling thread (elements_), as when reference counts are
    // traced.
    ObjectList *elements_ = nullptr;
    ApplElem **lentElements_ = nullptr;
    ApplElem *const *elementAt_ = nullptr;
    int32_t elementCount_ = 0;
    ApplicationStructureValue *value_ = nullptr;
    std::vector<Collected> collected_;
    // The attributes of the element being filled, lent by it.
    std::vector<ApplAttr *> lent_;
    // The pairs (holder, target) of the collected references, sorted once
    // all are collected: every reference between two elements of the value
    // is collected.
    std::vector<uint64_t> pairs_;
    // The references of each element of the value, in the order of the
    // elements, found by the element through `ownerSlots_` (an open table
    // of positions in owners_ plus one, 0 for an empty slot) once all are
    // entered; not `indexed_` when memory ran out meanwhile (the kernel's
    // search is then asked for every inverse).
    std::vector<Member> members_;
    std::vector<Members> owners_;
    std::vector<uint32_t> ownerSlots_;
    bool indexed_ = true;
    bool regular_ = true;
    // The elements the group was found to read: a grant reports nothing, so
    // it is not asked again when the element is met again (as an element or
    // a target); a refusal is asked each time, its reports as they were.
    // Each is held meanwhile, as the elements are or in targets_.
    ivrel::PointerSet granted_;
    std::vector<ApplElem *> targets_;
};

ApplicationStructureValue *Reading::read() noexcept
{
    Environment *environment = structure_->env;
    if (!environment) {
        VARNEK_REPORT(AO_NO_OBJECT, "Environment");
        return nullptr;
    }
    if (!varnek::rights_group(session_, group_))
        return nullptr;
    hideEnvironment_ = AoSession_GetOdsVersion(session_) < kVisibleEnvironmentVersion;
    counted_ = varnek::traced(16);
    AttachObject(environment);
    attached_ = true;
    value_ = static_cast<ApplicationStructureValue *>(std::calloc(1, sizeof(ApplicationStructureValue)));
    if (!value_) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return nullptr;
    }
    if (!list_elements(environment))
        return nullptr;
    if (elementCount_ == 0)
        return (value_->applElems = ApplElemSequenceCreate(0)) ? taken() : nullptr;
    // Each record is counted as it is filled, every field written: the
    // room is not cleared.
    auto *records = varnek::records::sequence_create<ApplElemSequence>(elementCount_, true, false);
    if (!records)
        return nullptr;
    value_->applElems = records;
    // Room for what is usually met (grown as needed when this fails).
    if (group_)
        granted_.reserve(static_cast<size_t>(elementCount_));
    try {
        collected_.reserve(static_cast<size_t>(elementCount_));
        members_.reserve(static_cast<size_t>(elementCount_));
        owners_.reserve(static_cast<size_t>(elementCount_));
        lent_.resize(32);
    } catch (const std::bad_alloc &) {
    }
    int32_t filled = 0;
    for (int32_t i = 0; i < elementCount_; ++i) {
        // The element a few steps ahead, and what its record points to
        // (its name, its attribute list) a few steps nearer.
        if (i + static_cast<int32_t>(2 * kAhead) < elementCount_)
            ahead_whole(elementAt_[i + 2 * kAhead]);
        if (i + static_cast<int32_t>(kAhead) < elementCount_) {
            AE_AskAhead(elementAt_[i + kAhead]);
            if (group_)
                granted_.prefetch(elementAt_[i + kAhead]);
        }
        ApplElem *element = elementAt_[i];
        if (!element || (hideEnvironment_ && AE_GetBeId(element) == kEnvironmentBase))
            continue;
        bool remembered = false;
        if (group_ && !readable(element, remembered))
            continue;  // absent for this user
        // Counted while it is filled: it is given back with the value when
        // the filling fails.
        ApplElemRecord &filling = records->sequence[filled];
        filling.beName = filling.aeName = nullptr;
        filling.attributes = nullptr;
        records->count = filled + 1;
        if (!fill_element(element, filling))
            return nullptr;
        ++filled;
    }
    // The array keeps its size; the records past the filled ones are no
    // part of the value.
    records->count = filled;
    if (!collected_.empty() && !fill_relations())
        return nullptr;
    return taken();
}

// The elements of the model into elementAt_ and elementCount_ (none for an
// environment without elements, after the report of their absence); false
// when they cannot be had (reported).
bool Reading::list_elements(Environment *environment) noexcept
{
    if (!counted_ && !isMultithreaded()) {
        int32_t room = 0;
        for (;;) {
            const int32_t count = ENV_LendApplElems(environment, lentElements_, room);
            if (count <= room) {
                elementCount_ = count;
                elementAt_ = lentElements_;
                return count >= 0;
            }
            std::free(lentElements_);
            lentElements_ = static_cast<ApplElem **>(std::malloc(static_cast<size_t>(count) * sizeof(ApplElem *)));
            if (!lentElements_) {
                VARNEK_REPORT(AO_NO_MEMORY, nullptr);
                return false;
            }
            room = count;
        }
    }
    elements_ = ENV_ListApplElems(environment);
    if (!elements_) {
        // An environment without elements has an empty model; any other
        // failure leaves no value (an empty one would pass for the model).
        Collection *pool = ENV_GetPool(environment);
        const bool empty = !pool || COL_GetCount(pool) <= 0;
        releaseRef(pool);
        return empty;
    }
    AttachObjectList(elements_);
    elementAt_ = reinterpret_cast<ApplElem *const *>(elements_->objects);
    elementCount_ = elements_->count;
    return true;
}

bool Reading::fill_element(ApplElem *element, ApplElemRecord &record) noexcept
{
    const int32_t from = AE_GetId(element);
    record.aid = long_id(from);
    const char *name = nullptr;
    if (!copy_text(AE_GetBaseElemName(element, TRUE), record.beName) ||
        !copy_text(name = AE_GetName(element, TRUE), record.aeName))
        return false;
    // The attributes are lent by the element (held as the elements are),
    // unless reference counts are traced (debug level 16): the trace then
    // shows the references of a listing, taken and given back.
    ObjectList *listed = nullptr;
    ApplAttr *const *attributes = nullptr;
    int32_t count = 0;
    if (counted_) {
        listed = AE_ListAttributes(element);
        // No list without a failure is an element without attributes.
        if (!listed && AE_GetApplAttrCount(element) > 0)
            return false;
        attributes = listed ? reinterpret_cast<ApplAttr *const *>(listed->objects) : nullptr;
        count = listed ? listed->count : 0;
    } else {
        count = lend_attributes(element);
        if (count < 0) {
            // Without list (reported by the count) an element without
            // attributes; else out of memory.
            if (count == kNoMemory || AE_GetApplAttrCount(element) > 0)
                return false;
            count = 0;
        }
        attributes = lent_.data();
    }
    for (int32_t i = 0; i < count; ++i)
        ahead_whole(attributes[i]);
    ApplAttrSequence *records = attribute_sequence(count);
    if (!records) {
        ObjectListDelete(listed);
        return false;
    }
    record.attributes = records;
    // The group's READ check of a plain attribute of an element without
    // attribute security grants all but the password, and asks nothing but
    // the check of the element, which granted already (see
    // UG_CheckApplAttr): it is asked only for what it may refuse.  A level
    // that cannot be read (-1) has every attribute checked.
    const bool byElement = group_ && (AE_GetSecurityLevel(element) & kAttributeSecurity) == 0;
    int32_t filled = 0;
    bool whole = true;
    const size_t begin = members_.size();
    regular_ = true;
    for (int32_t i = 0; whole && i < count; ++i) {
        ApplAttr *attribute = attributes[i];
        if (!attribute)
            continue;
        // What the getters give, read at once (an attribute of the list is
        // never of another kind: were it so, it is left out).
        ApplAttrFields fields;
        if (!AA_GetFields(attribute, &fields))
            continue;
        if (fields.hasReference) {
            if (ApplRef *reference = counted_ ? AA_GetReference(attribute) : fields.reference)
                whole = collect(reference, attribute, fields, element, from);
            continue;
        }
        const char *baseName = fields.baseName;
        const bool password = same_blind(baseName, "password");
        if (group_ && (password || !byElement) && !UG_CheckApplAttr(group_, attribute, kRead))
            continue;
        // The user's password is never handed out, whoever asks.
        if (password && AE_GetBeId(element) == kUserBase)
            continue;
        ApplAttrRecord &filling = records->sequence[filled];
        // Counted while it is filled: it is given back with the value when
        // the filling fails.
        filling.aaName = filling.baName = nullptr;
        records->count = filled + 1;
        whole = fill_attribute(attribute, fields, filling);
        ++filled;
    }
    records->count = filled;
    ObjectListDelete(listed);
    if (indexed_ && members_.size() > begin) {
        try {
            owners_.push_back(
                Members{element, name, static_cast<uint32_t>(begin), static_cast<uint32_t>(members_.size()), regular_});
        } catch (const std::bad_alloc &) {
            indexed_ = false;
        }
    }
    return whole;
}

// Lends the element's attributes into lent_: their count; -1 for an element
// without attribute list; kNoMemory after AO_NO_MEMORY.
int32_t Reading::lend_attributes(ApplElem *element) noexcept
{
    for (;;) {
        const int32_t count = AE_LendAttributes(element, lent_.data(), static_cast<int32_t>(lent_.size()));
        if (count <= static_cast<int32_t>(lent_.size()))
            return count;
        try {
            lent_.resize(static_cast<size_t>(count));
        } catch (const std::bad_alloc &) {
            VARNEK_REPORT(AO_NO_MEMORY, nullptr);
            return kNoMemory;
        }
    }
}

// The record of a plain attribute from its fields; what they leave to a
// getter (a unit known by name, a name to be made) is asked in the order
// the getters were always asked.
bool Reading::fill_attribute(ApplAttr *attribute, const ApplAttrFields &fields, ApplAttrRecord &record) noexcept
{
    // Ids are 64-bit for the client, whatever the store keeps.
    record.dType = same_blind(fields.baseName, "id") ? DT_LONGLONG : fields.dataType;
    record.length = fields.length;
    record.isObligatory = fields.isObligatory ? 1 : 0;
    record.isUnique = fields.isUnique ? 1 : 0;
    record.unitId = fields.unitIdKnown ? fields.unitId : AA_GetUnitId(attribute);
    const char *name = fields.name ? fields.name : AA_GetName(attribute, TRUE);
    return copy_text(name, record.aaName) && copy_text(fields.baseName, record.baName);
}

// Whether the session's group may read the element (refusals reported by
// the check).  `remembered` tells whether this call remembered a grant (the
// caller then keeps the element held to the end).
bool Reading::readable(ApplElem *element, bool &remembered) noexcept
{
    remembered = false;
    if (granted_.contains(element))
        return true;
    if (!UG_CheckApplElem(group_, element, kRead))
        return false;
    // Not remembered when the set cannot grow: the next question asks the
    // check again.
    remembered = granted_.insert(element);
    return true;
}

// Keeps a reference (given over with its reference when counted_) for its
// relation record when its target is an element the user may read; false
// after AO_NO_MEMORY.
bool Reading::collect(ApplRef *reference, ApplAttr *attribute, const ApplAttrFields &fields, ApplElem *holder,
                      int32_t from) noexcept
{
    // The stored target, else the one the kernel looks up (without storing
    // it), as AR_GetTargetApplElem answers; held unless it is the stored
    // one, lent.
    ApplElem *target = counted_ ? AR_GetAvailableTargetApplElem(reference) : fields.target;
    const bool stored = target != nullptr;
    if (!stored)
        target = AR_GetTargetApplElem(reference);
    const bool held = counted_ || !stored;
    enter(reference, attribute, fields, stored ? target : nullptr);
    // A relation to nothing, to an element the user may not read or to
    // the hidden environment element would name an element the value does
    // not hold.
    bool remembered = false;
    const bool kept = target && !(hideEnvironment_ && AE_GetBeId(target) == kEnvironmentBase) &&
                      !(group_ && !readable(target, remembered));
    const int32_t to = kept ? AE_GetId(target) : 0;
    try {
        if (remembered) {
            targets_.push_back(target);  // held while its grant is remembered
            if (!held)
                increaseRef(target);
        }
    } catch (const std::bad_alloc &) {
        granted_.erase(target);
        remembered = false;
    }
    // Only its id is written: the element is given back at once, while it
    // was just touched.
    if (!remembered && held)
        releaseRef(target);
    if (!kept) {
        if (counted_)
            releaseRef(reference);
        return true;
    }
    try {
        collected_.push_back(Collected{reference, attribute, holder, target, from, to,
                                       fields.reference == reference ? fields.referenceName : nullptr, stored,
                                       fields.ownReference != 0});
    } catch (const std::bad_alloc &) {
        if (counted_)
            releaseRef(reference);
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return false;
    }
    return true;
}

// Enters a reference of the element being filled among its members.
void Reading::enter(ApplRef *reference, ApplAttr *attribute, const ApplAttrFields &fields, ApplElem *target) noexcept
{
    if (!target)
        regular_ = false;
    if (!indexed_)
        return;
    // The reference's name is the fields' when it is their reference part
    // (when counted, the getter's, which is the same).
    const char *referenceName = fields.reference == reference ? fields.referenceName : nullptr;
    try {
        members_.push_back(Member{reference, attribute, target, fields.ownName, referenceName});
    } catch (const std::bad_alloc &) {
        indexed_ = false;
    }
}

// The inverse of a reference that names one, as AR_GetInvReference finds
// it: the first of the target's references back to the holder whose
// attribute or relation name is the inverse name; without one back, the
// first of the target's references that bears the name; the pair then made
// what that routine makes it (AR_PairWithInverse: one side may become
// virtual).  Found among the members, without the kernel's walks over the
// target's attributes, where the members are all of the target's
// references (the target stored and regular) and the reference is its
// attribute's own.  When no member bears the name, the target's search by
// the name reports the name that names nothing there (AO_NOT_FOUND), and
// that report is made from the same place.
ApplRef *Reading::inverse_named(const Collected &c, const char *name, bool &lent, const char *&known) noexcept
{
    lent = false;
    known = nullptr;
    const Members *owner = c.stored && indexed_ ? owner_of(c.target) : nullptr;
    // The kernel's search writes its own trace lines from level 14; it
    // starts from the element of the reference's own attribute: the holder,
    // unless another attribute took the reference.
    if (!owner || !owner->regular || varnek::traced(14) || !c.own)
        return AR_GetInvReference(c.reference);
    // The names read at the members' entry compare as the comparisons
    // would (exact: strcmp), without a visit to the attribute and the
    // reference; a name not read then is left to the comparison.  The
    // reference's comparison compares its name with the part of a key
    // before an '@' (the whole name must match that part).
    const char *at = std::strchr(name, '@');
    const size_t cut = at ? static_cast<size_t>(at - name) : 0;
    const auto bears = [name, at, cut](const Member &m) {
        if (m.attributeName ? std::strcmp(m.attributeName, name) == 0
                            : AA_CompareName(m.attribute, name, STRCMP_EXACT) == 0)
            return true;
        if (!m.referenceName)
            return AR_CompareName(m.reference, name, STRCMP_EXACT) == 0;
        if (!at)
            return std::strcmp(m.referenceName, name) == 0;
        return std::strncmp(m.referenceName, name, cut) == 0 && m.referenceName[cut] == '\0';
    };
    const Member *found = nullptr;
    for (uint32_t i = owner->begin; !found && i < owner->end; ++i) {
        if (members_[i].target == c.holder && bears(members_[i]))
            found = &members_[i];
    }
    // None back: the kernel's search goes on by the name alone over the same
    // references, the members, in their order.
    for (uint32_t i = owner->begin; !found && i < owner->end; ++i) {
        if (bears(members_[i]))
            found = &members_[i];
    }
    if (!found) {
        // The target is an element of the value, held as the elements are.
        AE_ReportNoApplRefByName(c.target, name);
        return nullptr;
    }
    AR_PairWithInverse(c.reference, found->reference);
    lent = true;  // held by its attribute, held by the target
    known = found->referenceName;
    return found->reference;
}

size_t owner_slot(const ApplElem *element, size_t mask) noexcept
{
    const uint64_t bits = reinterpret_cast<uintptr_t>(element);
    return static_cast<size_t>((bits * 0x9E3779B97F4A7C15ull) >> 32) & mask;
}

// Makes the table of the elements' references; not `indexed_` when there
// is no room for it.
void Reading::index_owners() noexcept
{
    if (!indexed_ || owners_.empty())
        return;
    size_t room = 16;
    while (room < 2 * owners_.size())
        room *= 2;
    try {
        ownerSlots_.assign(room, 0);
    } catch (const std::bad_alloc &) {
        indexed_ = false;
        return;
    }
    for (size_t i = 0; i < owners_.size(); ++i) {
        size_t at = owner_slot(owners_[i].element, room - 1);
        while (ownerSlots_[at] != 0)
            at = (at + 1) & (room - 1);
        ownerSlots_[at] = static_cast<uint32_t>(i + 1);
    }
}

// The references of an element of the value (the first entry of the
// element), or none.
const Members *Reading::owner_of(const ApplElem *element) const noexcept
{
    if (ownerSlots_.empty())
        return nullptr;
    const size_t mask = ownerSlots_.size() - 1;
    for (size_t at = owner_slot(element, mask); ownerSlots_[at] != 0; at = (at + 1) & mask) {
        const Members &owner = owners_[ownerSlots_[at] - 1];
        if (owner.element == element)
            return &owner;
    }
    return nullptr;
}

bool Reading::fill_relations() noexcept
{
    index_owners();
    try {
        pairs_.reserve(collected_.size());
    } catch (const std::bad_alloc &) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return false;
    }
    for (const Collected &c : collected_)
        pairs_.push_back(pair_key(c.from, c.to));
    // The holders' ids mostly grow with the list: often in order already.
    if (!std::is_sorted(pairs_.begin(), pairs_.end()))
        std::sort(pairs_.begin(), pairs_.end());
    // Each record is counted as it is filled, every field written: the
    // room is not cleared.
    auto *records =
        varnek::records::sequence_create<ApplRelSequence>(static_cast<int32_t>(collected_.size()), true, false);
    if (!records)
        return false;
    value_->applRels = records;
    for (size_t i = 0; i < collected_.size(); ++i) {
        if (i + 2 * kAhead < collected_.size()) {
            ahead_whole(collected_[i + 2 * kAhead].reference);
            ahead_whole(collected_[i + 2 * kAhead].attribute);
        }
        if (i + kAhead < collected_.size())
            ask_ahead(collected_[i + kAhead]);
        ApplRelRecord &filling = records->sequence[i];
        filling.arName = filling.invName = filling.brName = filling.invBrName = nullptr;
        records->count = static_cast<int32_t>(i + 1);
        if (!fill_relation(collected_[i], filling))
            return false;
    }
    return true;
}

// Asks for what the relation record of a reference reads a few records
// before it is filled: its names, and what finding its inverse among the
// members reads (the target's members' names and attributes).  The
// reference itself was asked for before.
void Reading::ask_ahead(const Collected &c) const noexcept
{
    __builtin_prefetch(c.name);
    __builtin_prefetch(AR_GetInvName(c.reference));
    const Members *owner = c.stored && indexed_ ? owner_of(c.target) : nullptr;
    if (!owner)
        return;
    ahead_whole(c.target);  // named by the report of a miss
    __builtin_prefetch(owner->name);
    for (uint32_t i = owner->begin; i < owner->end; ++i) {
        const Member &m = members_[i];
        __builtin_prefetch(m.attributeName);
        __builtin_prefetch(m.referenceName);
        __builtin_prefetch(m.attribute);
    }
}

bool Reading::fill_relation(const Collected &c, ApplRelRecord &record) noexcept
{
    record.elem1 = long_id(c.from);
    record.elem2 = long_id(c.to);
    record.arRelationType = AR_GetRelationType(c.reference);
    record.arRelationRange = range_of(AR_GetRelationRange(c.reference));
    record.invRelationRange = range_of(AR_GetInvRelationRange(c.reference));
    const char *baseName = AR_GetBaseRefName(c.reference);
    // Without an inverse name the inverse is a reference of the target back
    // to the holder; when the target has none (every such reference between
    // elements of the value is collected), the kernel's search is spared.
    ApplRef *inverse = nullptr;
    bool lent = false;
    const char *known = nullptr;  // the inverse's relation name, when read at its entry
    if (const char *name = AR_GetInvName(c.reference))
        inverse = inverse_named(c, name, lent, known);
    else if (std::binary_search(pairs_.begin(), pairs_.end(), pair_key(c.to, c.from)))
        inverse = AR_GetInvReference(c.reference);
    // A relation name read at collection is the one the getter gives.
    const char *inverseName = inverse ? (known ? known : relation_name(inverse)) : nullptr;
    const char *inverseBaseName = inverse ? AR_GetBaseRefName(inverse) : nullptr;
    const bool copied = copy_text(c.name ? c.name : relation_name(c.reference), record.arName) &&
                        copy_or_empty(inverseName, record.invName) && copy_or_empty(baseName, record.brName) &&
                        copy_or_empty(inverseBaseName, record.invBrName);
    if (!lent)
        releaseRef(inverse);
    return copied;
}

}  // namespace

extern "C" {

VARNEK_API ApplicationStructureValue *AoSession_GetApplicationStructureValue(AoSession *session) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("AoSession_GetApplicationStructureValue", varnek::print_as<AoSession_Print>, session);
    VARNEK_CHECK(AoSessions, session, nullptr);
    ApplicationStructureValue *value = nullptr;
    if (ApplicationStructure *structure = AoSession_GetApplicationStructure_I(session)) {
        {
            Reading reading(session, structure);
            value = reading.read();
        }
        ApplicationStructure_Delete(structure);
    }
    if (!value)
        VARNEK_EVENT();
    if (varnek::traced(4)) {
        IVREL_Debug("Return AoSession_GetApplicationStructureValue():\n", 0);
        ApplicationStructureValuePrint(value);
    }
    return value;
}

}  // extern "C"
