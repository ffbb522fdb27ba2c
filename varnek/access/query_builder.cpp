// The kernel selections of an instance query: the selected attributes, the
// conditions with their operators, the sub-queries that join the conditions
// on other elements, the reset of those sub-queries, and the sort order.
#include <cstdio>
#include <strings.h>
#include <vector>

#include "internal/query.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_appl_ref.h"
#include "ivrel_env.h"
#include "ivrel_enum_def.h"
#include "ivrel_env_paths.h"
#include "ivrel_appl_attr.h"
#include "ivrel_error.h"
#include "ivrel_generic.h"
#include "ivrel_rights_checks.h"
#include "ivrel_selection_state.h"
#include "ivrel_sequence.h"
#include "varnek_ts_value.h"

namespace {

// Translates the parts of an instance query into items of kernel selections.
// ApplElemAccess_AppendConditions drives the conditions: for one on another element, Walk::join
// follows the references from M, adding a sub-query item per new step, and the condition then goes
// into the selection of the element reached. Operators are read from operSeq through one running
// index and written just before the item they precede. Attributes that are selected, compared or
// sorted by pass a rights check first. The joins leave selections set on the other elements, and
// ApplElemAccess_ResetSubSelections takes them off again by following the sub-query items.
constexpr uint32_t kRead = 1;
// Base id of the element whose password attribute is barred when no user group is given.
constexpr int32_t kUserBase = 34;
// Condition code of an item whose operand is an element: the attribute is compared with what that
// element's own selection yields.
constexpr int32_t kSubQuery = 8;
constexpr int32_t kNot = 17;
constexpr int32_t kAnd = 18;
constexpr int32_t kOr = 19;
constexpr int32_t kOpen = 20;
constexpr int32_t kClose = 21;

// The upper half is widened before the shift, because shifting a 32-bit value by 32 is undefined.
// High 1 and low 5 give 4294967301.
uint64_t whole(const T_LONGLONG &id) noexcept { return (static_cast<uint64_t>(id.high) << 32) | id.low; }

bool base_is(ApplAttr *attribute, const char *name) noexcept
{
    const char *base = AA_GetBaseAttrName(attribute, TRUE);
    return base && strcasecmp(base, name) == 0;
}

// The element's attribute of base "id", with a reference; none when it has
// none.
ApplAttr *id_attribute(ApplElem *element) noexcept
{
    // The first match by position is returned with its reference still held, for the caller to
    // release; the others are released on the way.
    const int32_t count = AE_GetApplAttrCount(element);
    for (int32_t p = 0; p < count; ++p) {
        ApplAttr *attribute = AE_GetApplAttrByPos(element, p);
        if (attribute && base_is(attribute, "id"))
            return attribute;
        if (attribute)
            releaseRef(attribute);
    }
    return nullptr;
}

// The selection of the element, with a reference; a new one of that name set
// on the element when it has none.  None after a report.
Selection *selection_of(ApplElem *element, const char *name) noexcept
{
    // Reusing the selection the element already has lets several conditions on one element gather
    // in the same sub-query.
    if (auto *held = static_cast<Selection *>(AE_GetSelection(element)))
        return held;
    Selection *made = SEL_Create(name);
    if (made && !AE_SetSelection(element, made)) {
        SEL_Delete(made);
        return nullptr;
    }
    return made;
}

// Whether an item of the selection names the element as its sub-query.
bool has_sub_query(Selection *selection, ApplElem *element) noexcept
{
    for (int32_t k = 0;; ++k) {
        SelectionItem *item = SEL_MoveAbsolute(selection, k);
        if (!item)
            return false;
        // The comparison is by address, so it relies on an element being represented by one
        // object. Operator items have a null operand and cannot match.
        if (item->operand == element)
            return true;
    }
}

// An operator is an item with neither attribute nor operand; its code alone carries the meaning.
bool append_operator(Selection *selection, int32_t code) noexcept
{
    return SEL_AppendItem(selection, nullptr, code, nullptr) != 0;
}

// The operand of a condition on an enumeration, with the item names of its
// texts turned into the items' numbers: a new object, or the operand itself
// (with a new reference) when it holds no item name.  Texts that name no
// item stay as they are, for the evaluation to refuse (unless they are
// numbers).  None after AO_NO_MEMORY.
void *enumeration_operand(ApplAttr *attribute, void *operand) noexcept
{
    // A missing operand gets kind 0, fails both text tests and comes back as null.
    const uint32_t kind = operand ? getObjType(operand) : 0;
    const bool texts = (kind == OBJ_GENERIC && GEN_GetDataType(static_cast<Generic *>(operand)) == DT_STRING) ||
                       (kind == OBJ_SEQUENCE && SEQ_GetDataType(static_cast<Sequence *>(operand)) == DT_STRING);
    EnumDef *enumeration = texts ? AA_GetEnumDef(attribute) : nullptr;
    void *result = nullptr;
    if (enumeration && kind == OBJ_GENERIC) {
        const int32_t item =
            ED_GetItem(enumeration, static_cast<const char *>(GEN_GetValue(static_cast<Generic *>(operand))));
        if (item >= 0 && !(result = GEN_Create(DT_LONG, &item, nullptr)))
            VARNEK_REPORT(AO_NO_MEMORY, "ApplElemAccess_AppendCondition");
    } else if (enumeration) {
        auto *sequence = static_cast<Sequence *>(operand);
        const int32_t count = SEQ_GetCount(sequence);
        std::vector<int32_t> items;
        // A sequence is converted as a whole or not at all, since it has a single data type. If
        // the second of three texts names no item, the loop stops there and the operand keeps all
        // its texts.
        bool all = true;
        try {
            for (int32_t i = 0; all && i < count; ++i) {
                const auto *text = static_cast<const char *>(SEQ_GetElement(sequence, i));
                const int32_t item = text ? ED_GetItem(enumeration, text) : -1;
                all = item >= 0;
                items.push_back(item);
            }
        } catch (...) {
            all = false;
        }
        if (all && count > 0 && !(result = SEQ_Create(DT_LONG, count, items.data(), nullptr, 0)))
            VARNEK_REPORT(AO_NO_MEMORY, "ApplElemAccess_AppendCondition");
    }
    if (enumeration)
        releaseRef(enumeration);
    // The caller releases the operand it passed in after this call. The extra reference makes
    // returning the same object look just like returning a new one.
    if (!result && operand)
        increaseRef(operand);
    return result ? result : operand;
}

}  // namespace

// With a group, its read right on the attribute decides alone. Without one, everything is allowed
// except the password of a user element. A refusal is reported in both cases.
bool ApplElemAccess_MayQueryAttr(ApplAttr *attribute, UserGroup *group) noexcept
{
    if (group) {
        if (UG_CheckApplAttr(group, attribute, kRead))
            return true;
        // The name may be null, and formatting a null pointer with %s is undefined, hence the
        // empty text in its place.
        const char *name = AA_GetName(attribute, TRUE);
        char text[300];
        std::snprintf(text, sizeof text, "Read access to attribute %s", name ? name : "");
        VARNEK_REPORT(AO_ACCESS_DENIED, text);
        return false;
    }
    ApplElem *owner = AA_GetApplElem(attribute);
    const bool password = owner && AE_GetBeId(owner) == kUserBase && base_is(attribute, "password");
    if (owner)
        releaseRef(owner);
    if (password) {
        VARNEK_REPORT(AO_ACCESS_DENIED, "Access to the base attribute password");
        return false;
    }
    return true;
}

// A result of true does not mean that the attribute was selected: one with an unsuitable type or
// without read access is left out and the query goes on. False is kept for null arguments and for
// a failed append.
bool ApplElemAccess_AppendSelectedAttr(Selection *selection, ApplAttr *attribute, T_LONGLONG unitId, UserGroup *group,
                                       bool allowSequences) noexcept
{
    if (!selection || !attribute)
        return false;
    const int32_t type = AA_GetDataType(attribute);
    // Types below DT_BYTESTR are taken, and beyond them only DT_BLOB and DT_ENUM.
    bool admitted = type < DT_BYTESTR || type == DT_BLOB || type == DT_ENUM;
    // The shortcut builds its columns from the local columns themselves: their
    // values are admitted also when the model gives them a sequence type.
    if (!admitted && allowSequences)
        admitted =
            base_is(attribute, "flags") || base_is(attribute, "generation_parameters") || base_is(attribute, "values");
    if (!admitted)
        return true;
    if (group) {
        if (!UG_CheckApplAttr(group, attribute, kRead))
            return true;  // treated as absent; the report is the check's
    } else {
        ApplElem *owner = AA_GetApplElem(attribute);
        const bool password = owner && AE_GetBeId(owner) == kUserBase && base_is(attribute, "password");
        if (owner)
            releaseRef(owner);
        if (password) {
            // Unlike in ApplElemAccess_MayQueryAttr, the refusal is reported but the query
            // continues without the attribute.
            VARNEK_REPORT(AO_ACCESS_DENIED, "Access to the base attribute password");
            return true;
        }
    }
    // A unit is recorded with the item only when it differs from the attribute's own. A requested
    // unit of 0 on an attribute with unit 5 counts as different and is passed on as 0.
    if (whole(unitId) == whole(AA_GetUnitId(attribute)))
        return SEL_AppendSelectedAttr(selection, attribute) != 0;
    return SEL_AppendSelectedAttrUnitId(selection, attribute, unitId.low, unitId.high) != 0;
}

// Works in a fixed order: operator code, attribute, rights, operand, enumeration texts, unit, and
// at last the item itself. Nothing is appended unless the steps before succeeded. With byAttribute
// the item refers to the attribute object, otherwise to its name.
bool ApplElemAccess_AppendCondition(Selection *selection, ApplElem *element, ApplElemAccess *access, const char *name,
                                    int32_t opcode, TS_Value *value, T_LONGLONG unitId, UserGroup *group,
                                    bool byAttribute) noexcept
{
    const int32_t code = SelOpcode2IvrelCondition(opcode);
    if (code < 0)
        return false;
    ApplAttr *attribute = name ? AE_GetApplAttrByName(element, name, 0) : nullptr;
    // From here on the attribute's own name is used for the item and the messages. It comes from
    // the attribute, which is therefore released only at the very end.
    if (attribute)
        name = AA_GetName(attribute, TRUE);
    if (!attribute) {
        char text[300];
        std::snprintf(text, sizeof text, "%s as attribute in condition sequence", name ? name : "(null)");
        VARNEK_REPORT(AO_INVALID_REQUEST, text);
        return false;
    }
    bool ok = ApplElemAccess_MayQueryAttr(attribute, group);
    void *operand = nullptr;
    if (ok) {
        TS_Union *u = value ? value->u : nullptr;
        // An id kept as DT_LONG may be asked for with a DT_LONGLONG value. The operand is then
        // made from the lower 32 bits, so that its type matches the attribute's.
        if (base_is(attribute, "id") && AA_GetDataType(attribute) == DT_LONG && u && u->dataType == DT_LONGLONG &&
            u->length > 0) {
            const int32_t low = static_cast<int32_t>(u->value.longlongVal.low);
            operand = GEN_Create(DT_LONG, &low, nullptr);
        } else if (value) {
            operand = TS_Value_ToObject(value);
        }
        if (operand && AA_GetDataType(attribute) == DT_ENUM) {
            // The call returns a reference of its own, whether the object is new or the same, so
            // the old one is given back before the exchange.
            void *items = enumeration_operand(attribute, operand);
            releaseRef(operand);
            operand = items;
        }
        // The two null tests compare with nothing and are the only conditions accepted without an
        // operand.
        const bool unary = code == SELCOND_IS_NULL || code == SELCOND_IS_NOT_NULL;
        if (!operand && !unary) {
            char text[300];
            std::snprintf(text, sizeof text, "No value in the condition on %s", name);
            VARNEK_REPORT(AO_INVALID_REQUEST, text);
            ok = false;
        }
    }
    const T_LONGLONG own = AA_GetUnitId(attribute);
    // The operand has to be in the attribute's unit to be comparable with its values. For a
    // condition in unit 7 on an attribute in unit 3, the object is marked with 7 and then asked
    // for its value in 3. Unit 0 means that none was given, and an equal unit needs no conversion.
    if (ok && operand && whole(unitId) != 0 && whole(unitId) != whole(own)) {
        Environment *environment = access ? access->environment : nullptr;
        const uint32_t type = getObjType(operand);
        if (type == OBJ_GENERIC) {
            auto *generic = static_cast<Generic *>(operand);
            ok = GEN_SetUnitId(generic, unitId.low, unitId.high) != 0;
            if (ok)
                GEN_GetValueInUnit(generic, own.low, own.high, environment);
        } else if (type == OBJ_SEQUENCE) {
            auto *sequence = static_cast<Sequence *>(operand);
            ok = SEQ_SetUnitId(sequence, unitId.low, unitId.high) != 0;
            if (ok)
                SEQ_GetValueInUnit(sequence, own.low, own.high, environment);
        } else {
            VARNEK_REPORT(AO_NOT_IMPLEMENTED, "Objecttype to convert");
        }
    }
    if (ok)
        ok = (byAttribute ? SEL_AppendAttrItem(selection, attribute, code, operand)
                          : SEL_AppendItem(selection, name, code, operand)) != 0;
    // This function's reference is given back after the append, whether that worked or not.
    if (operand)
        releaseRef(operand);
    releaseRef(attribute);
    return ok;
}

// Writes one run of operators, those between two conditions, and leaves j at the first operator
// not used. From AND, NOT, OPEN, OR with j at 0 it appends the first three and returns with j at
// 3, because OR belongs behind the next condition. Each call appends at least one operator unless
// a code is unknown or an append fails.
bool ApplElemAccess_AppendOperators(Selection *selection, int32_t &j, const SelOperatorSequence *operSeq) noexcept
{
    const bool given = operSeq && operSeq->count > 0 && operSeq->sequence;
    for (;;) {
        // AND joins two conditions when no operators were given or when they have run out.
        int32_t code = kAnd;
        if (given && j < operSeq->count) {
            code = SelOperator2IvrelCondition(operSeq->sequence[j]);
            if (code < 0) {
                VARNEK_EVENT();
                return false;
            }
        }
        // The index moves on before the checks, so the messages below name the position of the
        // operator that follows the appended one.
        ++j;
        const bool appended = append_operator(selection, code);
        // After the last operator there is no successor to test, so the run ends here.
        if (!given || j >= operSeq->count) {
            if (!appended)
                VARNEK_EVENT();
            return appended;
        }
        if (!appended) {
            VARNEK_EVENT();
            return false;
        }
        const int32_t next = SelOperator2IvrelCondition(operSeq->sequence[j]);
        char text[160];
        if (code == kClose) {
            // A closing bracket does not join two conditions by itself. The run therefore goes on
            // until an AND or OR has been written, passing over further closing brackets.
            if (next != kAnd && next != kOr && next != kClose) {
                std::snprintf(text, sizeof text, "Error in operSeq, after CLOSE only AND or OR allowed near index %ld",
                              static_cast<long>(j));
                VARNEK_REPORT(AO_INVALID_REQUEST, text);
                VARNEK_EVENT();
                return false;
            }
            continue;
        }
        if (next == kNot) {
            // NOT belongs in front of the next condition, so it is part of this run, directly
            // after the AND or OR.
            if (code != kAnd && code != kOr) {
                std::snprintf(text, sizeof text, "Error in operSeq, before NOT only AND or OR should occur index %ld",
                              static_cast<long>(j));
                VARNEK_REPORT(AO_INVALID_REQUEST, text);
                VARNEK_EVENT();
                return false;
            }
            continue;
        }
        if (next == kOpen) {
            // An opening bracket also stands in front of the next condition and is taken into the
            // run; several may follow each other.
            if (code != kAnd && code != kOr && code != kNot && code != kOpen) {
                std::snprintf(text, sizeof text,
                              "Error in operSeq, before OPEN only AND, OR, NOT or OPEN should occur index %ld",
                              static_cast<long>(j));
                VARNEK_REPORT(AO_INVALID_REQUEST, text);
                VARNEK_EVENT();
                return false;
            }
            continue;
        }
        // The next operator has its place behind the coming condition and is left for the next
        // call.
        return true;
    }
}

namespace {

// The selections the walk holds while it goes (one reference each).
class HeldSelections {
public:
    HeldSelections() = default;
    // The references are given back when the whole walk is over. Until then the selection in use
    // is a plain pointer into this collection.
    ~HeldSelections()
    {
        for (Selection *s : held_)
            SEL_Delete(s);
    }
    // A copy would delete the same selections a second time.
    HeldSelections(const HeldSelections &) = delete;
    HeldSelections &operator=(const HeldSelections &) = delete;
    // Keeps the reference; false (and gives it back) when it cannot be kept.
    bool keep(Selection *selection) noexcept
    {
        try {
            held_.push_back(selection);
            return true;
        } catch (...) {
            // The reference is given back at once, so a caller has nothing to clean up when this
            // fails.
            SEL_Delete(selection);
            VARNEK_REPORT(AO_NO_MEMORY, "ApplElemAccess_GetInstances");
            return false;
        }
    }

private:
    std::vector<Selection *> held_;
};

// A relation of many to many is kept as a list of ids on each side: a
// sub-query on its far side selects that side's ids, which the near side's
// list (of element w) holds; the far side's list of ids cannot be a column
// of one value per instance.  The inverse reference, its attribute and its
// owner (w) replace the reference's when w has it.
void near_side(ApplRef *reference, ApplElem *w, ApplRef *&inverse, ApplAttr *&attribute, ApplElem *&owner) noexcept
{
    ApplRef *other = AR_GetInvReference(reference);
    ApplAttr *otherAttribute = other ? AR_GetApplAttr(other) : nullptr;
    ApplElem *otherOwner = otherAttribute ? AA_GetApplElem(otherAttribute) : nullptr;
    // On a match the old attribute and owner are released, and the three new references pass to
    // the caller through the parameters. Otherwise the parameters stay as they were and the new
    // references are released below.
    if (otherOwner == w && otherOwner) {
        releaseRef(attribute);
        releaseRef(owner);
        inverse = other;
        attribute = otherAttribute;
        owner = otherOwner;
        return;
    }
    if (otherOwner)
        releaseRef(otherOwner);
    if (otherAttribute)
        releaseRef(otherAttribute);
    if (other)
        releaseRef(other);
}

struct Walk {
    ApplElemAccess *access;
    ApplElem *m;
    Selection *mSelection;
    const SelOperatorSequence *operSeq;
    UserGroup *group;
    // Index of the next unused operator, shared by the joins and the conditions so that each
    // operator is written once.
    int32_t j = 0;
    // Set when operators are due before the next item, be it a sub-query or a condition; whichever
    // comes first writes them.
    bool pending = false;

    bool pending_operators(Selection *s) noexcept
    {
        if (!pending)
            return true;
        pending = false;
        return ApplElemAccess_AppendOperators(s, j, operSeq);
    }

    // Joins T to M along the chain of references; s becomes the selection
    // of the last element reached.  False after a report.
    bool join(ApplElem *t, Selection *&s, HeldSelections &held) noexcept
    {
        // A join starts from M's selection, even for an element reached before. Sub-queries
        // already there are followed, not added again.
        s = mSelection;
        ObjectList *chain = ENV_ListRefsBetweenApplElems(access->environment, m, t);
        // w is the element reached so far and s its selection; both move on together, one
        // reference at a time.
        ApplElem *w = m;
        bool ok = true;
        for (int32_t k = 0; ok && k < ObjectListGetCount(chain); ++k) {
            auto *reference = static_cast<ApplRef *>(chain->objects[k]);
            ApplAttr *attribute = reference ? AR_GetApplAttr(reference) : nullptr;
            ApplElem *owner = attribute ? AA_GetApplElem(attribute) : nullptr;
            ApplRef *inverse = nullptr;  // held while it stands for the reference
            // The swap matters only if the attribute lies on the far side of a many-to-many
            // relation; in other cases the reference is used as it is.
            if (owner && owner != w && AR_isNtoMReference(reference))
                near_side(reference, w, inverse, attribute, owner);
            if (inverse)
                reference = inverse;
            // A reference without an attribute or owner adds no step, but whatever was obtained
            // for it must still be released.
            if (!attribute || !owner) {
                if (inverse)
                    releaseRef(inverse);
                if (attribute)
                    releaseRef(attribute);
                if (owner)
                    releaseRef(owner);
                continue;
            }
            // Here w itself holds the reference, so the item says that w's reference attribute is
            // among the ids selected on the target.
            if (owner == w) {
                ApplElem *x = AR_GetTargetApplElem(reference);
                if (!x) {
                    ok = false;
                } else {
                    const bool existing = has_sub_query(s, x);
                    // The due operators go in front of a new sub-query in the outer selection, and
                    // the condition then opens the inner one without any. If the sub-query exists
                    // already, they stay pending and are written in the inner selection, between
                    // its earlier condition and the new one.
                    if (!existing)
                        ok = pending_operators(s) && SEL_AppendItem(s, AA_GetName(attribute, TRUE), kSubQuery, x) != 0;
                    Selection *next = ok ? selection_of(x, "ApplElemAccess_GetInstances 2") : nullptr;
                    ok = next && held.keep(next);
                    // A new sub-query must say which column it yields, here the target's id. An
                    // existing one has it already, and selecting it again would add a second
                    // column.
                    if (ok && !existing) {
                        ApplAttr *id = id_attribute(x);
                        ok = id && SEL_AppendSelectedAttr(next, id);
                        if (!id) {
                            const char *name = AE_GetName(x, TRUE);
                            char text[300];
                            std::snprintf(text, sizeof text, "No attribute of base id at element %s", name ? name : "");
                            VARNEK_REPORT(AO_INVALID_REQUEST, text);
                        } else {
                            releaseRef(id);
                        }
                    }
                    // The position moves on only after the step has fully succeeded.
                    if (ok) {
                        s = next;
                        w = x;
                    }
                    releaseRef(x);
                }
            } else {
                // Here the other element holds the reference to w, so the comparison is turned
                // round: w's id must be among the reference values selected on the owner.
                ApplAttr *id = id_attribute(w);
                if (!id) {
                    const char *name = AE_GetName(w, TRUE);
                    char text[300];
                    std::snprintf(text, sizeof text, "No attribute of base id at element %s", name ? name : "");
                    VARNEK_REPORT(AO_INVALID_REQUEST, text);
                    ok = false;
                } else {
                    const bool existing = has_sub_query(s, owner);
                    if (!existing)
                        ok = pending_operators(s) && SEL_AppendItem(s, AA_GetName(id, TRUE), kSubQuery, owner) != 0;
                    Selection *next = ok ? selection_of(owner, "ApplElemAccess_GetInstances 3") : nullptr;
                    ok = next && held.keep(next);
                    // The inner selection yields the reference attribute this time, not the id,
                    // because that is what holds the ids of w.
                    if (ok && !existing)
                        ok = SEL_AppendSelectedAttr(next, attribute) != 0;
                    if (ok) {
                        s = next;
                        w = owner;
                    }
                    releaseRef(id);
                }
            }
            releaseRef(attribute);
            releaseRef(owner);
            // The reference taken from the chain is not released here; only an inverse obtained by
            // near_side is.
            if (inverse)
                releaseRef(inverse);
        }
        ObjectListDelete(chain);
        return ok;
    }
};

int32_t condition_element(const SelValue &condition) noexcept
{
    // Gives -1 when the attribute or its element id is missing, which the caller reports. Only the
    // low 32 bits of the id are used.
    const AIDName *name = condition.attr ? condition.attr->attr : nullptr;
    return name && name->aid ? static_cast<int32_t>(name->aid->low) : -1;
}

// The value a condition compares with: its own value.  A program that
// gives none there but one in the attribute's value member has that one
// taken.
TS_Value *condition_value(const SelValue &condition) noexcept
{
    if (condition.value)
        return condition.value;
    TS_Value *inAttribute = condition.attr ? condition.attr->values : nullptr;
    // When no value is found, the null result leaves ApplElemAccess_AppendCondition to accept just
    // the null tests.
    return inAttribute && inAttribute->u ? inAttribute : nullptr;
}

}  // namespace

// A pass of the loop either appends condition i or moves to that condition's element and comes
// round again with i unchanged. For conditions on A, A and B, the first pass joins A, the next two
// append to A's selection, and the walk then returns to M to join B.
bool ApplElemAccess_AppendConditions(ApplElemAccess *access, ApplElem *m, Selection *selection,
                                     const QueryStructure *query, UserGroup *group) noexcept
{
    const SelValueSequence *conditions = query->condSeq;
    // An empty operator list is treated as none, so the code below needs to test only the pointer.
    const SelOperatorSequence *operSeq =
        query->operSeq && query->operSeq->count > 0 && query->operSeq->sequence ? query->operSeq : nullptr;
    if (!selection) {
        VARNEK_REPORT(AO_NO_OBJECT, "Selection");
        return false;
    }
    Walk walk{access, m, selection, operSeq, group};
    if (operSeq) {
        const int32_t first = SelOperator2IvrelCondition(operSeq->sequence[0]);
        // Before the first condition there is normally nothing to write. A leading NOT or OPEN is
        // the exception and has to precede it.
        walk.pending = first == kNot || first == kOpen;
    }
    HeldSelections held;
    const int32_t mId = AE_GetId(m);
    ApplElem *current = m;
    ApplElem *currentHeld = nullptr;  // a reference on current when it is not M
    int32_t currentId = mId;
    Selection *s = selection;
    const int32_t n = conditions && conditions->sequence ? conditions->count : 0;
    bool ok = true;
    for (int32_t i = 0; ok && i < n;) {
        const SelValue &condition = conditions->sequence[i];
        const int32_t e = condition_element(condition);
        if (e < 0) {
            char text[120];
            std::snprintf(text, sizeof text, "No attr specified in condSeq[%ld].attr", static_cast<long>(i));
            VARNEK_REPORT(AO_INVALID_REQUEST, text);
            ok = false;
            break;
        }
        if (e == currentId) {
            // Writes nothing if a join has just placed the operators in front of its sub-query.
            ok = walk.pending_operators(s);
            // A missing unit becomes 0, for which no conversion takes place.
            const T_LONGLONG unit = condition.attr->unitId ? *condition.attr->unitId : T_LONGLONG{0, 0};
            ok = ok && ApplElemAccess_AppendCondition(s, current, access, condition.attr->attr->aaName, condition.oper,
                                                      condition_value(condition), unit, group);
            if (!ok)
                break;
            ++i;
            walk.pending = true;
            // Before a change of element the walk goes back to M. The next join starts there, and
            // the operators due then belong in front of its sub-query in M's selection.
            if (i < n && condition_element(conditions->sequence[i]) != currentId) {
                if (currentHeld) {
                    releaseRef(currentHeld);
                    currentHeld = nullptr;
                }
                current = m;
                s = selection;
                currentId = mId;
            }
            continue;
        }
        ApplElem *t = ENV_GetApplElemById(access->environment, e);
        if (!t) {
            ok = false;
            break;
        }
        if (currentHeld) {
            releaseRef(currentHeld);
            currentHeld = nullptr;
        }
        if (t == m) {
            // M is the caller's and is used without a reference here, so the one from the lookup
            // is given back.
            releaseRef(t);
            current = m;
            s = selection;
            currentId = mId;
            continue;
        }
        current = m;
        ok = walk.join(t, s, held);
        current = t;
        // The reference is recorded even if the join failed, so that the release after the loop
        // covers that case too.
        currentHeld = t;
        currentId = e;
    }
    if (currentHeld)
        releaseRef(currentHeld);
    if (ok && operSeq) {
        // Only closing brackets may be left over, and they go into M's selection. With OPEN, OR,
        // CLOSE and two conditions on M, the conditions use up the first two and the CLOSE is
        // appended here; any other operator means that there were too many.
        for (int32_t k = walk.j; ok && k < operSeq->count; ++k) {
            if (SelOperator2IvrelCondition(operSeq->sequence[k]) != kClose) {
                VARNEK_REPORT(AO_INVALID_REQUEST, "operSeq to long");
                ok = false;
            } else {
                ok = append_operator(selection, kClose);
            }
        }
    }
    return ok;
}

// Follows the items whose operand is an element and resets these elements, going down through
// their own sub-queries. The selection passed in is only read; its own element is left to the
// caller.
void ApplElemAccess_ResetSubSelections(Selection *selection) noexcept
{
    if (!selection)
        return;
    for (int32_t k = 0;; ++k) {
        SelectionItem *item = SEL_MoveAbsolute(selection, k);
        if (!item)
            return;
        // Operators have no operand and plain conditions hold a value, so both are passed over.
        if (!item->operand || getObjType(item->operand) != OBJ_APPLELEM)
            continue;
        auto *element = static_cast<ApplElem *>(item->operand);
        // The selection is fetched before the reset, so that its items can still be followed once
        // the element has been reset.
        auto *sub = static_cast<Selection *>(AE_GetSelection(element));
        AE_ResetSelectInstElem(element);
        if (sub) {
            // A sub-query may lead back to the selection being walked, and descending into it
            // again would not end.
            if (sub != selection)
                ApplElemAccess_ResetSubSelections(sub);
            SEL_Delete(sub);
        }
    }
}

// Adds the sort orders that concern this element to the selection it already has, in the order
// given. The first unknown or forbidden attribute ends the work with false.
bool ApplElemAccess_AddOrderBy(ApplElemAccess *access, ApplElem *element, const SelOrderSequence *orderBy,
                               UserGroup *group) noexcept
{
    if (!access) {
        VARNEK_REPORT(AO_NO_OBJECT, "ApplElemAccess");
        return false;
    }
    if (!element) {
        VARNEK_REPORT(AO_WRONG_ARGUMENTS, "ApplElemAccess_AddOrderBy");
        return false;
    }
    // No sort order at all is a success, not an error.
    if (!orderBy || orderBy->count < 1 || !orderBy->sequence)
        return true;
    const int32_t id = AE_GetId(element);
    auto *selection = static_cast<Selection *>(AE_GetSelection(element));
    if (!selection)
        return false;
    bool ok = true;
    for (int32_t i = 0; ok && i < orderBy->count; ++i) {
        const SelOrder &item = orderBy->sequence[i];
        // Orders for other elements, and those without an element id or attribute name, are
        // skipped without a report.
        if (!item.attr || !item.attr->aid || static_cast<int32_t>(item.attr->aid->low) != id || !item.attr->aaName)
            continue;
        ApplAttr *attribute = AE_GetApplAttrByName(element, item.attr->aaName, 0);
        if (!attribute) {
            const char *name = AE_GetName(element, TRUE);
            char text[400];
            std::snprintf(text, sizeof text, "Attribute %s not available at element %s with Id %d\n", item.attr->aaName,
                          name ? name : "", id);
            VARNEK_REPORT(AO_INVALID_REQUEST, text);
            ok = false;
            break;
        }
        // Sorting by an attribute would reveal something about its values, so it needs the same
        // permission as a condition.
        ok = ApplElemAccess_MayQueryAttr(attribute, group);
        if (ok) {
            SelectOrder order{attribute, static_cast<uint8_t>(item.ascending ? 1 : 0)};
            ok = SEL_AppendSortOrder(selection, &order) != 0;
        }
        releaseRef(attribute);
    }
    // Gives back the reference that AE_GetSelection returned; the selection stays set on the
    // element.
    SEL_Delete(selection);
    return ok;
}
