// ApplicationRelation: the changes of a relation — names, ranges, type,
// relationship, base relation and its two ends.  Each runs in one frame:
// the session of the relation's structure (no user group, an open
// transaction), a saved copy of every kernel reference before it changes,
// the change, one log entry per changed kernel object.  A change that cannot
// be completed or logged is taken back before the call reports.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "internal/application_attribute.h"
#include "internal/application_element.h"
#include "internal/base_structure.h"
#include "internal/relation.h"
#include "internal/session.h"
#include "internal/structure.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_appl_ref.h"
#include "ivrel_base_model.h"
#include "ivrel_datatypes.h"
#include "ivrel_error.h"
#include "ivrel_object_list.h"
#include "ivrel_user_group.h"
#include "varnek_base_relation.h"
#include "varnek_ods_records.h"
#include "varnek_transaction.h"

namespace {

using varnek::ApplicationRelations;
using varnek::traced;

inline constexpr size_t kNameLimit = 32;  // names of up to 31 characters
inline constexpr int32_t kFatherChild = 0;
inline constexpr int32_t kLastRelationType = 2;
inline constexpr int32_t kLastRelationship = 6;
inline constexpr int32_t kEnvironmentBase = 1;

bool is_inverse(ApplicationRelation *relation) noexcept
{
    return (std::atomic_ref<uint32_t>(relation->flags).load(std::memory_order_acquire) & kRelationInverse) != 0;
}

ApplicationStructure *structure_of(ApplicationRelation *relation) noexcept
{
    return std::atomic_ref<ApplicationStructure *>(relation->structure).load(std::memory_order_acquire);
}

const char *shown(const char *text) noexcept { return text ? text : ""; }

// The name of the relation for reports: the kernel reference's, else its
// attribute's.
std::string relation_name(ApplRef *reference) noexcept
{
    const char *name = reference ? AR_GetName(reference, TRUE) : nullptr;
    if (name && *name)
        return name;
    ApplAttr *attribute = reference ? AR_GetApplAttr(reference) : nullptr;
    std::string text = attribute ? shown(AA_GetName(attribute, TRUE)) : "";
    if (attribute)
        releaseRef(attribute);
    return text;
}

// The element that holds the reference attribute, with a reference; none.
ApplElem *holder_of(ApplRef *reference) noexcept
{
    ApplAttr *attribute = reference ? AR_GetApplAttr(reference) : nullptr;
    ApplElem *element = attribute ? AA_GetApplElem(attribute) : nullptr;
    if (attribute)
        releaseRef(attribute);
    return element;
}

// The inverse object with a reference, without a report when there is none:
// the linked one, else the first other object the structure keeps over the
// same kernel reference (linked from then on).
ApplicationRelation *inverse_of(ApplicationRelation *relation) noexcept
{
    if (ApplicationRelation *inverse = std::atomic_ref<ApplicationRelation *>(relation->inverse).load()) {
        ApplicationRelations::increase(inverse);
        return inverse;
    }
    ApplicationStructure *structure = structure_of(relation);
    ObjectList *others =
        structure && relation->reference ? varnek::relations_of(structure, relation->reference) : nullptr;
    ApplicationRelation *found = nullptr;
    for (int32_t i = 0; others && !found && i < others->count; ++i)
        if (others->objects[i] != relation)
            found = static_cast<ApplicationRelation *>(others->objects[i]);
    if (found) {
        ApplicationRelation_SetInverse(relation, found);
        ApplicationRelations::increase(found);
    }
    ObjectListDelete(others);
    return found;
}

struct HeldRelation {
    ApplicationRelation *object;
    ~HeldRelation()
    {
        if (object)
            ApplicationRelation_Delete(object);
    }
};

// The relationship seen from the other end.
int32_t reversed(int32_t relationship) noexcept
{
    switch (relationship) {
    case 0: return 1;
    case 1: return 0;
    case 2: return 3;
    case 3: return 2;
    case 5: return 6;
    case 6: return 5;
    default: return relationship;
    }
}

bool same_text(const char *a, const char *b) noexcept
{
    if (!a || !b)
        return a == b;
    return std::strcmp(a, b) == 0;
}

bool restore_range(ApplRef *reference, const RelationRange *saved, RelationRange *(*get)(ApplRef *),
                   ivbool (*set)(ApplRef *, const RelationRange *)) noexcept
{
    if (!saved)
        return true;
    const RelationRange *now = get(reference);
    if (now && now->minimum == saved->minimum && now->maximum == saved->maximum)
        return true;
    const RelationRange copy = *saved;
    return set(reference, &copy) != FALSE;
}

// Gives the kernel reference back what its saved copy holds (names with the
// attribute's, base reference, type, relationship, ranges); only what
// differs is set.
void restore(ApplRef *reference, ApplRef *copy) noexcept
{
    const char *name = AR_GetName(copy, TRUE);
    if (!same_text(AR_GetName(reference, TRUE), name)) {
        ApplAttr *attribute = AR_GetApplAttr(reference);
        if (attribute && same_text(AA_GetName(attribute, TRUE), AR_GetName(reference, TRUE)) && name)
            AA_SetName(attribute, name);
        if (attribute)
            releaseRef(attribute);
        AR_SetName(reference, name);
    }
    if (!same_text(AR_GetInvName(reference), AR_GetInvName(copy)))
        AR_SetInvName(reference, AR_GetInvName(copy));
    BaseRef *base = AR_GetBaseRef(copy);
    BaseRef *now = AR_GetBaseRef(reference);
    if (base != now)
        AR_SetBaseRef(reference, base);
    if (now)
        releaseRef(now);
    if (!base) {
        if (AR_GetRelationType(reference) != AR_GetRelationType(copy))
            AR_SetRelationType(reference, AR_GetRelationType(copy));
        if (AR_GetRelationship(reference) != AR_GetRelationship(copy))
            AR_SetRelationship(reference, AR_GetRelationship(copy));
    }
    if (base)
        releaseRef(base);
    restore_range(reference, AR_GetRelationRange(copy), AR_GetRelationRange, AR_SetRelationRange);
    restore_range(reference, AR_GetInvRelationRange(copy), AR_GetInvRelationRange, AR_SetInvRelationRange);
}

// One change of up to two kernel references: the session, the saved copies
// and the log entries.
class Edit {
public:
    explicit Edit(ApplicationRelation *relation) noexcept : relation_(relation) {}
    ~Edit()
    {
        for (Saved &entry : saved_)
            if (entry.copy)
                AR_Delete(entry.copy);
        if (attributeCopy_)
            releaseRef(attributeCopy_);
        if (session_)
            AoSession_Delete(session_);
    }
    Edit(const Edit &) = delete;
    Edit &operator=(const Edit &) = delete;

    // The session of the relation's structure willing: no user group, an
    // open transaction.  False after the cause's report.
    bool allowed() noexcept
    {
        if (!relation_->reference) {
            VARNEK_REPORT(AO_NO_OBJECT, "Ivrel application reference");
            return false;
        }
        ApplicationStructure *structure = structure_of(relation_);
        session_ = structure ? ApplicationStructure_GetSession_I(structure) : nullptr;
        if (!session_) {
            VARNEK_REPORT(AO_NO_OBJECT, structure ? "AoSession" : "ApplicationStructure");
            return false;
        }
        UserGroup *group = nullptr;
        if (!varnek::rights_group(session_, group))
            return false;
        if (group) {
            UG_Delete(group);
            VARNEK_REPORT(AO_ACCESS_DENIED, "Modify the application structure, modify attribute");
            return false;
        }
        return AoSession_CheckTransaction(session_) != FALSE;
    }

    AoSession *session() const noexcept { return session_; }

    // A saved copy of the reference before its first change here.
    bool save(ApplRef *reference) noexcept
    {
        for (Saved &entry : saved_)
            if (entry.reference == reference)
                return true;
        for (Saved &entry : saved_) {
            if (entry.reference)
                continue;
            if (!(entry.copy = AR_Copy(reference)))
                return false;
            entry.reference = reference;
            return true;
        }
        return false;
    }

    // A saved copy of a reference attribute before its first change here.
    bool save(ApplAttr *attribute) noexcept
    {
        if (attribute_)
            return true;
        if (!(attributeCopy_ = varnek::saved_attribute(attribute)))
            return false;
        attribute_ = attribute;
        return true;
    }

    // Every changed object not logged yet back to its copy.
    void undo() noexcept
    {
        for (Saved &entry : saved_)
            if (entry.reference && !entry.logged)
                restore(entry.reference, entry.copy);
        if (attribute_ && !attributeLogged_)
            varnek::restore_attribute(attribute_, attributeCopy_);
    }

    // One entry {object, copy, 8} per changed reference and attribute; what
    // cannot be logged is given back its copy.  False after the log's
    // report.
    bool log() noexcept
    {
        bool ok = true;
        for (Saved &entry : saved_)
            if (entry.reference && ok)
                ok = entry.logged =
                    AoSession_LogTransaction(session_, entry.reference, entry.copy, TRANSACTION_MODIFIED) != FALSE;
        if (ok && attribute_)
            ok = attributeLogged_ =
                AoSession_LogTransaction(session_, attribute_, attributeCopy_, TRANSACTION_MODIFIED) != FALSE;
        if (!ok)
            undo();
        return ok;
    }

private:
    struct Saved {
        ApplRef *reference = nullptr;
        ApplRef *copy = nullptr;
        bool logged = false;
    };
    ApplicationRelation *relation_;
    AoSession *session_ = nullptr;
    Saved saved_[2];
    ApplAttr *attribute_ = nullptr;
    ApplAttr *attributeCopy_ = nullptr;
    bool attributeLogged_ = false;
};

// The result of a setter: AO_EVENT on failure, the return line.
ivbool finish(const char *operation, bool ok) noexcept
{
    if (!ok)
        VARNEK_EVENT();
    varnek::trace_return(operation, ok ? 1 : 0);
    return ok ? TRUE : FALSE;
}

void trace_name_argument(const char *name) noexcept
{
    if (traced(5))
        IVREL_Debug("arName: %s\n", 0, name ? name : "(null)");
}

void trace_range_argument(const RelationRange *range) noexcept
{
    if (!traced(5))
        return;
    if (!range) {
        RelationRangePrint(nullptr);
        return;
    }
    const ApplRelRange shownRange{static_cast<int16_t>(range->minimum), static_cast<int16_t>(range->maximum)};
    RelationRangePrint(&shownRange);
}

// Another attribute of the element with that name (case-blind, as the
// element's lookups find attributes).
bool name_taken(ApplElem *element, ApplAttr *attribute, const char *name) noexcept
{
    if (!element)
        return false;
    ObjectList *all = AE_ListAttributes(element);
    bool taken = false;
    for (int32_t i = 0; all && !taken && i < all->count; ++i) {
        auto *other = static_cast<ApplAttr *>(all->objects[i]);
        if (other && other != attribute) {
            const char *otherName = AA_GetName(other, TRUE);
            taken = otherName && strcasecmp(otherName, name) == 0;
        }
    }
    ObjectListDelete(all);
    return taken;
}

void refuse_duplicate(ApplElem *element, const char *name) noexcept
{
    std::string text = "Application attribute " + std::string(name);
    if (element)
        text += " at element " + std::string(shown(AE_GetName(element, TRUE)));
    VARNEK_REPORT(AO_DUPLICATE_NAME, text.c_str());
}

// The name checks of both name setters.  False after AO_BAD_PARAMETER.
bool name_fits(const char *name) noexcept
{
    if (!name) {
        VARNEK_REPORT(AO_BAD_PARAMETER, "No name of the application relation");
        return false;
    }
    if (std::strlen(name) >= kNameLimit) {
        const std::string text = "The name of the application relation is to long, <" + std::string(name) +
                                 "> max length " + std::to_string(kNameLimit);
        VARNEK_REPORT(AO_BAD_PARAMETER, text.c_str());
        return false;
    }
    return true;
}

// The name of A's direction becomes `name` (with its reference attribute's
// name); B keeps it as its inverse name.  Either may be none.
bool set_relation_name(Edit &edit, ApplRef *a, ApplRef *b, const char *name) noexcept
{
    ApplAttr *attribute = a ? AR_GetApplAttr(a) : nullptr;
    if (a) {
        ApplElem *holder = attribute ? AA_GetApplElem(attribute) : nullptr;
        const bool taken = name_taken(holder, attribute, name);
        if (taken)
            refuse_duplicate(holder, name);
        if (holder)
            releaseRef(holder);
        if (taken) {
            if (attribute)
                releaseRef(attribute);
            return false;
        }
    }
    bool ok = true;
    if (a) {
        ok = edit.save(a) && (!attribute || edit.save(attribute)) && AR_SetName(a, name) &&
             (!attribute || AA_SetName(attribute, name));
    }
    if (attribute)
        releaseRef(attribute);
    if (ok && b)
        ok = edit.save(b) && AR_SetInvName(b, name);
    if (!ok) {
        edit.undo();
        return false;
    }
    return edit.log();
}

// Both name setters: `inverseName` names the reverse direction of the
// object.  A pair of objects over one kernel reference has one reference to
// change: its name for the forward direction, its inverse name for the
// other.
ivbool set_name(const char *operation, ApplicationRelation *relation, const char *name, bool inverseName) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry(operation, varnek::print_as<ApplicationRelation_Print>, relation);
    trace_name_argument(name);
    VARNEK_CHECK(ApplicationRelations, relation, FALSE);
    Edit edit(relation);
    if (!edit.allowed() || !name_fits(name))
        return finish(operation, false);
    HeldRelation other{inverse_of(relation)};
    ApplRef *own = relation->reference;
    ApplRef *theirs = other.object ? other.object->reference : nullptr;
    // Without an inverse object the reverse side is the kernel reference's
    // own inverse reference, when it has one: both are renamed together, so
    // that each still finds the other by the name it keeps.
    ApplRef *reverse = theirs ? nullptr : AR_GetInvReference(own);
    if (reverse == own) {
        AR_Delete(reverse);
        reverse = nullptr;
    }
    if (reverse)
        theirs = reverse;
    const bool ownIsA = inverseName == is_inverse(relation);
    ApplRef *a = ownIsA ? own : theirs;
    ApplRef *b = ownIsA ? theirs : own;
    if (a && a == b) {
        if (ownIsA)
            b = nullptr;
        else
            a = nullptr;
    }
    const bool ok = set_relation_name(edit, a, b, name);
    if (reverse)
        AR_Delete(reverse);
    return finish(operation, ok);
}

bool refuse_base(ApplRef *reference) noexcept
{
    BaseRef *base = AR_GetBaseRef(reference);
    if (!base)
        return false;
    releaseRef(base);
    VARNEK_REPORT(AO_HAS_BASE_RELATION, relation_name(reference).c_str());
    return true;
}

// Both range setters: `inverseRange` sets the range of the object's reverse
// direction.  The object's own kernel reference changes first, then the
// inverse object's; a pair over one kernel reference changes that one only
// (an inverse object reads it turned round).
ivbool set_range(const char *operation, ApplicationRelation *relation, const RelationRange *range,
                 bool inverseRange) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry(operation, varnek::print_as<ApplicationRelation_Print>, relation);
    trace_range_argument(range);
    VARNEK_CHECK(ApplicationRelations, relation, FALSE);
    Edit edit(relation);
    if (!edit.allowed())
        return finish(operation, false);
    if (!range) {
        VARNEK_REPORT(AO_BAD_PARAMETER, (std::string("No range defined at ") + operation).c_str());
        return finish(operation, false);
    }
    ApplRef *own = relation->reference;
    if (refuse_base(own))
        return finish(operation, false);
    HeldRelation other{inverse_of(relation)};
    ApplRef *theirs = other.object ? other.object->reference : nullptr;
    const bool shared = theirs == own;
    if (shared)
        theirs = nullptr;
    const bool ownInverse = inverseRange != (shared && is_inverse(relation));
    bool ok =
        edit.save(own) && (ownInverse ? AR_SetInvRelationRange(own, range) : AR_SetRelationRange(own, range)) != FALSE;
    if (ok && theirs)
        ok = edit.save(theirs) &&
             (inverseRange ? AR_SetRelationRange(theirs, range) : AR_SetInvRelationRange(theirs, range)) != FALSE;
    if (!ok) {
        edit.undo();
        return finish(operation, false);
    }
    return finish(operation, edit.log());
}

// Relation type and relationship: one value of the own kernel reference.
ivbool set_code(const char *operation, const char *argument, ApplicationRelation *relation, int32_t code,
                bool relationship) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry(operation, varnek::print_as<ApplicationRelation_Print>, relation);
    if (traced(5))
        IVREL_Debug(argument, 0, static_cast<int>(code));
    VARNEK_CHECK(ApplicationRelations, relation, FALSE);
    Edit edit(relation);
    if (!edit.allowed())
        return finish(operation, false);
    const int32_t last = relationship ? kLastRelationship : kLastRelationType;
    if (code < 0 || code > last) {
        char text[64];
        std::snprintf(text, sizeof text, relationship ? "Relationship %d" : "Relation type %d", static_cast<int>(code));
        VARNEK_REPORT(relationship ? AO_INVALID_RELATIONSHIP : AO_INVALID_RELATION_TYPE, text);
        return finish(operation, false);
    }
    ApplRef *own = relation->reference;
    if (refuse_base(own))
        return finish(operation, false);
    bool ok = edit.save(own);
    if (ok && relationship) {
        // An inverse object over its partner's kernel reference reads the
        // relationship turned round; the two references of a pair hold it
        // each from its own side.
        HeldRelation other{inverse_of(relation)};
        const bool turned = is_inverse(relation) && other.object && other.object->reference == own;
        ok = AR_SetRelationship(own, turned ? reversed(code) : code) != FALSE;
        ApplRef *theirs = other.object && !turned ? other.object->reference : nullptr;
        BaseRef *base = theirs && theirs != own ? AR_GetBaseRef(theirs) : nullptr;
        if (base)
            releaseRef(base);  // the base relation decides that side
        else if (ok && theirs && theirs != own)
            ok = edit.save(theirs) && AR_SetRelationship(theirs, reversed(code)) != FALSE;
    } else if (ok) {
        ok = AR_SetRelationType(own, code) != FALSE;
    }
    if (!ok) {
        edit.undo();
        return finish(operation, false);
    }
    return finish(operation, edit.log());
}

// ---- the two ends ---------------------------------------------------------------

// Drops the object's cached elements, which the next lookup fills from the
// kernel reference again.
void drop_caches(ApplicationRelation *relation) noexcept
{
    for (ApplicationElement **cache : {&relation->source, &relation->target})
        if (ApplicationElement *old = std::atomic_ref<ApplicationElement *>(*cache).exchange(nullptr))
            ApplicationElement_Delete(old);
}

// Whether the object is an inverse object over a kernel reference of its
// own (not its partner's).
bool reverse_side(ApplicationRelation *relation) noexcept
{
    if (!is_inverse(relation))
        return false;
    HeldRelation other{inverse_of(relation)};
    return other.object && other.object->reference != relation->reference;
}

// The element that holds the reference attribute becomes `element` (none:
// the attribute is only taken away).  The old attribute leaves its element
// (logged as removed), a new one named like the relation ("AUTOGEN" for a
// relation without name) carries the kernel reference in the new element
// (logged as created).  A step that fails takes back the steps before it,
// logged ones included, before the call reports.  The checks of the frame
// are the caller's.
bool move_source(AoSession *session, ApplicationRelation *relation, ApplicationElement *element) noexcept
{
    const int32_t mark = varnek::log_mark(session);
    ApplRef *reference = relation->reference;
    ApplElem *wanted = element ? element->element : nullptr;
    ApplAttr *old = AR_GetApplAttr(reference);
    ApplElem *holder = old ? AA_GetApplElem(old) : nullptr;
    bool ok = true;
    if (wanted == holder) {
        // nothing to change
    } else {
        const char *ownName = AR_GetName(reference, TRUE);
        const char *name = ownName && *ownName ? ownName : "AUTOGEN";
        if (wanted && name_taken(wanted, nullptr, name)) {
            refuse_duplicate(wanted, name);
            ok = false;
        }
        ApplAttr *made = nullptr;
        if (ok && wanted) {
            made = AA_Create(name, nullptr);
            ok = made != nullptr;
            // The old attribute's data type, else an id's, as a reference
            // attribute holds.
            if (ok)
                ok = AA_SetDataType(made, old ? AA_GetDataType(old) : DT_LONGLONG) != FALSE;
            // The kernel reference of an inverse object of its own is the
            // reverse side of its pair: virtual, as the store reads a reverse
            // side (the forward side keeps the relation, and names this side
            // by its inverse name).
            if (ok && reverse_side(relation))
                ok = AA_SetVirtual(made, TRUE) != FALSE;
        }
        bool removed = false;
        if (ok && holder && old) {
            ok = AE_RemoveAttribute(holder, old) != FALSE;
            removed = ok;
            if (ok && !AoSession_LogTransaction(session, nullptr, old, TRANSACTION_REMOVED)) {
                AE_AddAttribute(holder, old, TRUE);
                removed = ok = false;
            }
        }
        if (ok && made) {
            ok = AA_SetReference(made, reference) && AE_AddAttribute(wanted, made, TRUE);
            if (ok && !AoSession_LogTransaction(session, made, nullptr, TRANSACTION_CREATED)) {
                AE_RemoveAttribute(wanted, made);
                ok = false;
            }
            if (!ok && old)
                AR_SetApplAttr(reference, old);  // the reference belongs to its old attribute again
        }
        // The removal is logged already: its undo puts the attribute back
        // into its element, and the entry leaves the log.
        if (!ok && removed && !varnek::undo_log_since(session, mark))
            VARNEK_EVENT();
        if (made)
            releaseRef(made);
        drop_caches(relation);
    }
    if (holder)
        releaseRef(holder);
    if (old)
        releaseRef(old);
    return ok;
}

// The target of the kernel reference becomes the element's kernel element
// (which also takes its base reference, relationship and ranges); logged as
// a change of the reference.
bool move_target(Edit &edit, ApplicationRelation *relation, ApplicationElement *element) noexcept
{
    ApplRef *reference = relation->reference;
    drop_caches(relation);
    ApplElem *wanted = element ? element->element : nullptr;
    if (!wanted)
        return true;
    // The target's name goes with it: the reference finds its target by
    // that name when it is read again (and the undo compares it).
    ApplElem *before = AR_GetTargetApplElem(reference);
    char *beforeName = AR_GetTargetApplElemName(reference, FALSE);
    bool ok = edit.save(reference) && AR_SetTargetApplElem(reference, wanted) &&
              AR_SetTargetApplElemName(reference, AE_GetName(wanted, TRUE));
    if (ok)
        ok = edit.log();
    else
        edit.undo();
    if (!ok) {
        if (before)
            AR_SetTargetApplElem(reference, before);
        AR_SetTargetApplElemName(reference, beforeName);
    }
    std::free(beforeName);
    if (before)
        releaseRef(before);
    drop_caches(relation);
    return ok;
}

// The reverse side of a pair over two kernel references holds the
// relationship of the forward side turned round, as the store gives it when
// it reads the relation (a base relation decides it by itself): once the
// ends have moved, a reverse side that differs is set and logged.  False
// after a report.
bool align_reverse_side(ApplicationRelation *relation, ApplicationRelation *other) noexcept
{
    ApplicationRelation *reverse = is_inverse(relation) ? relation : other;
    ApplRef *forward = (reverse == relation ? other : relation)->reference;
    ApplRef *side = reverse->reference;
    if (!forward || !side || forward == side)
        return true;
    if (BaseRef *base = AR_GetBaseRef(side)) {
        releaseRef(base);
        return true;
    }
    const int32_t relationship = AR_GetRelationship(forward);
    if (relationship < 0 || AR_GetRelationship(side) == reversed(relationship))
        return true;
    Edit edit(reverse);
    if (!edit.allowed() || !edit.save(side))
        return false;
    if (!AR_SetRelationship(side, reversed(relationship))) {
        edit.undo();
        return false;
    }
    return edit.log();
}

ivbool set_end(const char *operation, ApplicationRelation *relation, ApplicationElement *element, bool source) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry(operation, varnek::print_as<ApplicationRelation_Print>, relation);
    if (traced(5))
        ApplicationElement_Print(element);
    VARNEK_CHECK(ApplicationRelations, relation, FALSE);
    if (element)
        VARNEK_CHECK(varnek::ApplicationElements, element, FALSE);
    Edit edit(relation);
    if (!edit.allowed())
        return finish(operation, false);
    if (!source && !element) {
        VARNEK_REPORT(AO_BAD_PARAMETER, (std::string("No applElem defined at ") + operation).c_str());
        return finish(operation, false);
    }
    return finish(operation,
                  source ? move_source(edit.session(), relation, element) : move_target(edit, relation, element));
}

// SetElem1 and SetElem2: `first` names the end of the object's direction;
// the object's kernel reference changes at the matching end, and the
// inverse object's (when it has one of its own) at the other.
ivbool set_elem(const char *operation, ApplicationRelation *relation, ApplicationElement *element, bool first) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry(operation, varnek::print_as<ApplicationRelation_Print>, relation);
    if (traced(5))
        ApplicationElement_Print(element);
    if (!relation) {
        VARNEK_REPORT(AO_NO_OBJECT, "applicationRelation");
        return finish(operation, false);
    }
    VARNEK_CHECK(ApplicationRelations, relation, FALSE);
    VARNEK_CHECK(varnek::ApplicationElements, element, FALSE);
    Edit edit(relation);
    if (!edit.allowed())
        return finish(operation, false);
    ApplicationStructure *structure = ApplicationElement_GetApplicationStructure_I(element);
    const bool same = structure && structure == structure_of(relation);
    if (structure)
        ApplicationStructure_Delete(structure);
    if (!same) {
        VARNEK_REPORT(AO_NOT_IN_SAME_STRUCTURE, nullptr);
        return finish(operation, false);
    }
    // Elem1 of a forward object is the holder of its reference attribute;
    // an inverse object turns the ends round.  When the second of the two
    // moves fails, the first is taken back before the call reports.
    const bool ownSource = first != is_inverse(relation);
    const int32_t mark = varnek::log_mark(edit.session());
    auto undone = [&](ApplicationRelation *other) {
        if (!varnek::undo_log_since(edit.session(), mark))
            VARNEK_EVENT();
        drop_caches(relation);
        if (other)
            drop_caches(other);
        return finish(operation, false);
    };
    if (!ownSource) {
        // Of a pair over two kernel references the inverse object's source
        // moves first: the target of the own reference then finds there the
        // reverse side its inverse name names (linking a reference to a
        // target without it drops the inverse name).
        HeldRelation other{inverse_of(relation)};
        if (other.object && other.object->reference != relation->reference) {
            Edit second(other.object);
            const bool moved = second.allowed() && move_source(second.session(), other.object, element) &&
                               move_target(edit, relation, element) && align_reverse_side(relation, other.object);
            return moved ? finish(operation, true) : undone(other.object);
        }
    }
    bool ok = ownSource ? move_source(edit.session(), relation, element) : move_target(edit, relation, element);
    if (!ok)
        return finish(operation, false);
    HeldRelation other{inverse_of(relation)};
    if (!other.object) {
        VARNEK_EVENT();  // no inverse object: the own side is all there is
        return finish(operation, true);
    }
    // A pair over one kernel reference has changed it already.
    if (other.object->reference == relation->reference) {
        drop_caches(other.object);
        return finish(operation, true);
    }
    Edit second(other.object);
    ok = second.allowed() &&
         (ownSource ? move_target(second, other.object, element)
                    : move_source(second.session(), other.object, element)) &&
         align_reverse_side(relation, other.object);
    return ok ? finish(operation, true) : undone(other.object);
}

// ---- the base relation ------------------------------------------------------------

bool set_base(Edit &edit, ApplicationRelation *relation, BaseRelation *baseRelation) noexcept
{
    ApplRef *reference = relation->reference;
    BaseRef *given = BaseRelation_GetAoBaseRef(baseRelation);
    if (!given || !edit.save(reference)) {
        if (given)
            releaseRef(given);
        return false;
    }
    BaseElem *b1 = BR_GetBaseElem(given);
    BaseElem *b2 = BR_GetTargetBaseElem(given);
    ApplElem *s = holder_of(reference);
    ApplElem *t = AR_GetTargetApplElem(reference);
    BaseRef *chosen = given;
    bool ok = true;
    if (b1 && b2 && b1 != b2 && s && t) {
        const int32_t id1 = BE_GetId(b1);
        const int32_t id2 = BE_GetId(b2);
        const int32_t sid = AE_GetBeId(s);
        const int32_t tid = AE_GetBeId(t);
        if (id1 == sid && id2 == tid) {
            // as given
        } else if (id1 == tid && id2 == sid) {
            chosen = BR_GetInvReference(given);
            releaseRef(given);
            ok = chosen != nullptr;
        } else {
            char text[512];
            std::snprintf(text, sizeof text,
                          "Relation <%s> is not between two elements of the type <%s> and <%s>, beId1 %d and beId2 "
                          "%d",
                          relation_name(reference).c_str(), shown(BE_GetName(b1, TRUE)), shown(BE_GetName(b2, TRUE)),
                          static_cast<int>(sid), static_cast<int>(tid));
            VARNEK_REPORT(AO_INVALID_RELATION, text);
            ok = false;
        }
    }
    if (b1)
        releaseRef(b1);
    if (b2)
        releaseRef(b2);
    HeldRelation other{ok ? inverse_of(relation) : nullptr};
    ApplRef *theirs = other.object && other.object->reference != reference ? other.object->reference : nullptr;
    ok = ok && AR_SetBaseRef(reference, chosen);
    if (ok && theirs) {
        if (BaseRef *inverse = BR_GetInvReference(chosen)) {
            ok = edit.save(theirs) && AR_SetBaseRef(theirs, inverse);
            releaseRef(inverse);
        }
    }
    // A father/child relation to an element of the base AoAny gives up the
    // holder's reference to the environment element.
    ApplElem *copy = nullptr;
    ApplAttr *dropped = nullptr;
    if (ok && s && t && BR_GetType(chosen) == kFatherChild && AE_GetBeId(t) == 0) {
        const int32_t position = AE_GetAttrPosByRefToElemByBeId(s, kEnvironmentBase);
        dropped = position >= 0 ? AE_GetApplAttrByPos(s, position) : nullptr;
        if (dropped) {
            copy = AE_Copy(s);
            ok = copy && AE_RemoveAttribute(s, dropped);
        } else {
            VARNEK_EVENT();
        }
    }
    if (!ok) {
        if (copy && dropped)
            AE_AddAttribute(s, dropped, TRUE);
        edit.undo();
    } else if (copy && !AoSession_LogTransaction(edit.session(), s, copy, TRANSACTION_MODIFIED)) {
        AE_AddAttribute(s, dropped, TRUE);
        edit.undo();
        ok = false;
    } else {
        ok = edit.log();
    }
    if (copy)
        releaseRef(copy);
    if (dropped)
        releaseRef(dropped);
    if (chosen)
        releaseRef(chosen);
    if (s)
        releaseRef(s);
    if (t)
        releaseRef(t);
    return ok;
}

}  // namespace

extern "C" {

VARNEK_API ivbool ApplicationRelation_SetRelationName(ApplicationRelation *relation, const char *name) noexcept
{
    return set_name("ApplicationRelation_SetRelationName", relation, name, false);
}

VARNEK_API ivbool ApplicationRelation_SetInverseRelationName(ApplicationRelation *relation, const char *name) noexcept
{
    return set_name("ApplicationRelation_SetInverseRelationName", relation, name, true);
}

VARNEK_API ivbool ApplicationRelation_SetRelationRange(ApplicationRelation *relation,
                                                       const RelationRange *range) noexcept
{
    return set_range("ApplicationRelation_SetRelationRange", relation, range, false);
}

VARNEK_API ivbool ApplicationRelation_SetInverseRelationRange(ApplicationRelation *relation,
                                                              const RelationRange *range) noexcept
{
    return set_range("ApplicationRelation_SetInverseRelationRange", relation, range, true);
}

VARNEK_API ivbool ApplicationRelation_SetRelationType(ApplicationRelation *relation, int32_t type) noexcept
{
    return set_code("ApplicationRelation_SetRelationType", "relType: %d\n", relation, type, false);
}

VARNEK_API ivbool ApplicationRelation_SetRelationship(ApplicationRelation *relation, int32_t relationship) noexcept
{
    return set_code("ApplicationRelation_SetRelationship", "relShip: %d\n", relation, relationship, true);
}

VARNEK_API ivbool ApplicationRelation_SetBaseRelation(ApplicationRelation *relation,
                                                      BaseRelation *baseRelation) noexcept
{
    static constexpr const char *kOperation = "ApplicationRelation_SetBaseRelation";
    varnek::ApiCall call;
    varnek::trace_entry(kOperation, varnek::print_as<ApplicationRelation_Print>, relation);
    if (traced(5))
        BaseRelation_Print(baseRelation);
    if (!relation) {
        VARNEK_REPORT(AO_NO_OBJECT, "applicationRelation");
        return finish(kOperation, false);
    }
    VARNEK_CHECK(ApplicationRelations, relation, FALSE);
    Edit edit(relation);
    if (!edit.allowed())
        return finish(kOperation, false);
    return finish(kOperation, set_base(edit, relation, baseRelation));
}

VARNEK_API ivbool ApplicationRelation_SetElem1(ApplicationRelation *relation, ApplicationElement *element) noexcept
{
    return set_elem("ApplicationRelation_SetElem1", relation, element, true);
}

VARNEK_API ivbool ApplicationRelation_SetElem2(ApplicationRelation *relation, ApplicationElement *element) noexcept
{
    return set_elem("ApplicationRelation_SetElem2", relation, element, false);
}

VARNEK_API ivbool ApplicationRelation_SetSourceElem(ApplicationRelation *relation, ApplicationElement *element) noexcept
{
    return set_end("ApplicationRelation_SetSourceElem", relation, element, true);
}

VARNEK_API ivbool ApplicationRelation_SetTargetElem(ApplicationRelation *relation, ApplicationElement *element) noexcept
{
    return set_end("ApplicationRelation_SetTargetElem", relation, element, false);
}

}  // extern "C"
