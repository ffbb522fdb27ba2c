// Instance attributes: the record, its life cycle, its owner, its name, its
// flags and comparisons.
#include "instances/inst_attr.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "model/application/appl_attr_facts.h"
#include "foundation/containers/collection_scope.h"
#include "instances/inst_elem.h"
#include "objects/kind.h"
#include "objects/kind_ops.h"
#include "objects/object_check.h"
#include "objects/report.h"
#include "foundation/threads/thread_internal.h"
#include "ivrel_appl_attr.h"
#include "ivrel_datatypes.h"
#include "ivrel_error.h"
#include "ivrel_generic.h"
#include "ivrel_inst_attr.h"
#include "ivrel_inst_elem.h"
#include "ivrel_local_column.h"
#include "ivrel_object.h"
#include "ivrel_sequence_representation.h"
#include "ivrel_string.h"
#include "ivrel_thread.h"
#include "ivrel_trace.h"
#include "ivrel_value_compare.h"

namespace {

// Object name handed to the checks and reports below, so that they name this kind of object in the
// same words.
constexpr const char *kMissing = "Instance attribute";

// Formatting a null pointer with %s is undefined behaviour, so texts that may be missing pass
// through here before they reach a report.
const char *shown(const char *text) { return text ? text : ""; }

// A report whose parameter is a formatted text (a longer text is cut).
#define IA_REPORT(code, ...)                                                                                           \
    do {                                                                                                               \
        char reportText_[1024];                                                                                        \
        std::snprintf(reportText_, sizeof reportText_, __VA_ARGS__);                                                   \
        IVREL_REPORT((code), reportText_);                                                                             \
    } while (0)

// The teardown's verdict for the IA_Delete that started it (the kind's
// release answers true whatever the teardown met).
thread_local bool tTeardownFailed = false;

// How many back-references the targets hold: 0 without target, 1 for one
// target instance, the member count of a target collection.
int32_t target_count(const InstAttr *attribute) noexcept
{
    void *target = attribute->target;
    if (!target)
        return 0;
    // The collection's own reference is not part of the count: a collection of three instances
    // gives 3, and one plain instance gives 1.
    if (getObjType(target) == OBJ_COLLECTION)
        return COL_GetCount(static_cast<Collection *>(target));
    return 1;
}

// Drops the target as drop_attribute_target does; `deferred` releases the
// instances through the delete thread.  True when every instance dropped
// the attribute.
bool drop_target(InstAttr *attribute, bool deferred) noexcept
{
    void *target = attribute->target;
    if (!target)
        return true;
    // Cleared first: the back-references given back below must not count
    // as the attribute's own any more.
    attribute->target = nullptr;
    // The teardown asks for the deferred way, so that an instance whose last reference goes here
    // is not torn down in the middle of the attribute's own teardown. The other caller releases on
    // the spot.
    auto give_back = [deferred](void *object) {
        if (deferred)
            releaseRefThread(object);
        else
            releaseRef(object);
    };
    // The back-reference is removed while the target's reference is still held. After give_back
    // the instance may be gone, so the result is kept in a local first.
    if (getObjType(target) != OBJ_COLLECTION) {
        const bool dropped = IE_RemoveReference(static_cast<InstElem *>(target), attribute) != FALSE;
        give_back(target);
        return dropped;
    }
    // The members stay in the collection: it may be the caller's (a target
    // set through IA_SetTarget), and releasing it gives them back.
    auto *members = static_cast<Collection *>(target);
    bool dropped = true;
    {
        // The inner scope ends the hold before the collection's reference is given back below.
        // That reference may be the last one, and the hold must not outlive the collection.
        ivrel::HeldCollection held(members);
        const int32_t count = COL_GetCount(members);
        for (int32_t i = 0; i < count; ++i) {
            void *member = COL_MoveAbsolute(members, i);
            // An empty slot has no back-reference to remove and does not count as a failure.
            if (!member)
                continue;
            // One failure does not stop the loop: the remaining members must still lose their
            // back-reference and get their reference back, and only the result remembers it.
            if (!IE_RemoveReference(static_cast<InstElem *>(member), attribute))
                dropped = false;
            give_back(member);
        }
    }
    give_back(members);
    return dropped;
}

// Frees the words of the cards that own theirs, and the record of them.
void free_owned_card_words(InstAttrMore &more) noexcept
{
    // Each word is read through its entry in ownedCards, so the cards must still exist here. The
    // teardown therefore calls this before it deletes the collection of cards.
    for (int32_t i = 0; i < more.ownedCardCount; ++i)
        std::free(reinterpret_cast<void *>(ivrel::card_word(more.ownedCards[i])));
    std::free(more.ownedCards);
    // With the pointer and the count cleared together, a second call walks no entries and frees a
    // null pointer, which does nothing.
    more.ownedCards = nullptr;
    more.ownedCardCount = 0;
}

// Two attributes of one data type hold the same value.  The value
// comparison judges texts, dates and numbers; it takes every other type,
// and a missing value, for equal, so those are compared here: a missing
// value equals only a missing one, records by their contents, sequences
// value by value.
bool same_values(InstAttr *first, InstAttr *second) noexcept
{
    // One bound side is enough to compare by text. An attribute with a value of its own can thus
    // be compared with one bound to a column.
    if (ivrel::bound_column(first) || ivrel::bound_column(second)) {
        // A column's part is compared by its text: the cell holds the
        // column, no value.
        char *a = IA_GetValueString(first);
        char *b = IA_GetValueString(second);
        // Two missing texts are equal and a single missing one is not; strcmp runs only when both
        // exist. Both texts belong to this function and are freed below.
        const bool same = a && b ? std::strcmp(a, b) == 0 : a == b;
        std::free(a);
        std::free(b);
        return same;
    }
    const DataType type = first->dataType;
    // Sequences leave here because the cell then holds a buffer of several values, which the
    // switch below cannot judge.
    if (ivrel::is_sequence_type(type))
        return ivrel::same_sequence_values(first, second);
    const void *a = IA_GetValue(first);
    const void *b = IA_GetValue(second);
    // At least one pointer is null at this point, so the comparison is true only when both values
    // are missing.
    if (!a || !b)
        return a == b;
    // The cells are read only after both IA_GetValue calls have answered with a value. The switch
    // then picks the union member by the shared type, so callers must have made sure that the
    // types agree, as IA_Compare does.
    const InstAttrValue &x = first->value;
    const InstAttrValue &y = second->value;
    switch (type) {
    case DT_STRING:
    case DT_DATE:
    case DT_SHORT:
    case DT_BYTE:
    case DT_LONG:
    case DT_FLOAT:
    case DT_DOUBLE:
    case DT_LONGLONG: return CompareValue(type, a, SELCOND_EQ, type, b) != FALSE;
    case DT_BOOLEAN: return x.byteValue == y.byteValue;
    case DT_ID:
    case DT_ENUM: return x.longValue == y.longValue;
    case DT_COMPLEX: {
        float p[2], q[2];
        std::memcpy(p, x.bytes, sizeof p);
        std::memcpy(q, y.bytes, sizeof q);
        // Compared as numbers, not as bytes: 0.0 equals -0.0, although their bits differ, and a
        // NaN part makes the values different even from themselves.
        return p[0] == q[0] && p[1] == q[1];
    }
    case DT_DCOMPLEX: {
        double p[2], q[2];
        std::memcpy(p, x.bytes, sizeof p);
        std::memcpy(q, y.bytes, sizeof q);
        return p[0] == q[0] && p[1] == q[1];
    }
    case DT_BYTESTR:
        // Equal lengths of zero or less are equal without a look at the streams. With a length of
        // 4 on both sides, both streams must exist and their four bytes must match; a null stream
        // on either side makes them different.
        return x.byteString.length == y.byteString.length &&
               (x.byteString.length <= 0 ||
                (x.byteString.stream && y.byteString.stream &&
                 std::memcmp(x.byteString.stream, y.byteString.stream, static_cast<size_t>(x.byteString.length)) == 0));
    case DT_BLOB: {
        // A blob has two parts, a header text and a byte block, and both must agree. Two null
        // headers are equal; a null header differs from one that is present, even an empty one.
        const bool headers = x.blob.header && y.blob.header ? std::strcmp(x.blob.header, y.blob.header) == 0
                                                            : x.blob.header == y.blob.header;
        const bool bytes = x.blob.valueLength == y.blob.valueLength &&
                           (x.blob.valueLength <= 0 ||
                            (x.blob.values && y.blob.values &&
                             std::memcmp(x.blob.values, y.blob.values, static_cast<size_t>(x.blob.valueLength)) == 0));
        return headers && bytes;
    }
    default: return true;  // no value to tell apart
    }
}

// Ties this record to the shared life cycle in ivrel::Kind. The public functions below create,
// count and release through InstAttrs, and the hooks here supply what is particular to attributes:
// the block, the references its own targets hold, the preparation and the teardown.
struct InstAttrKind {
    using Record = InstAttr;
    using Operations = ivrel::Operations<IA_Copy, IA_Delete, IA_Print, IA_IncreaseRef>;
    static constexpr uint32_t type = OBJ_INSTATTR;
    static constexpr const char *shortWord = "IA";
    static constexpr const char *missing = kMissing;

    static ivrel::PartBlock *block_of(InstAttr *attribute) noexcept { return ivrel::attribute_block(attribute); }

    // Only the back-references of its targets still hold it.
    static int32_t internal_references(InstAttr *attribute) noexcept { return target_count(attribute); }

    // On the delete thread: the back-references of its targets (and a
    // target collection), which the teardown changes, taken without
    // waiting; false while a program thread holds one of them.
    static bool try_prepare(InstAttr *attribute) noexcept
    {
        void *target = attribute->target;
        // Without a target there are no back-references to change, and without other threads
        // nobody can hold them, so the teardown may go ahead at once.
        if (!target || !isMultithreaded())
            return true;
        ivrel::TakeWithoutWaiting take;
        auto back_references = [&take](void *instance) {
            // Only instance elements have a references collection, so the type is checked before
            // the cast; any other object is passed over.
            if (getObjType(instance) == OBJ_INSTELEM)
                take.take(static_cast<InstElem *>(instance)->references);
        };
        if (getObjType(target) == OBJ_COLLECTION)
            take.take_with_members(static_cast<Collection *>(target), back_references);
        else
            back_references(target);
        // False if a single one of the collections could not be taken. It is an answer to try
        // again later, not an error.
        return take.complete();
    }

    // Frees what the attribute owns; its targets and its owner drop it.
    static void teardown(InstAttr *attribute) noexcept
    {
        // Marked before anything is given up, because the steps below call into targets and owner,
        // which still know this attribute.
        attribute->flags |= ivrel::kIaDeleting;
        bool whole = true;
        // Fetched once and kept in a local: the extra record is needed again at the end, for the
        // cards and for the block it remembers.
        InstAttrMore *more = ivrel::more_if_made(attribute);
        if (more) {
            std::free(more->unitName);
            more->unitName = nullptr;
        }
        if (Generic *name = attribute->name) {
            // Here and below a field is cleared before its object is released, so code reached
            // from that release finds no pointer to an object on its way out.
            attribute->name = nullptr;
            whole = GEN_Delete(name) != FALSE;
        }
        // The value cell is a union. While the attribute is bound it holds the column pointer, so
        // the ordinary value release must not see it; cell and flag are reset together and the
        // column gets its reference back.
        if (attribute->flags & ivrel::kIaBound) {
            LocalColumn *column = attribute->value.column;
            attribute->value = InstAttrValue{};
            attribute->flags &= ~ivrel::kIaBound;
            if (column)
                releaseRefThread(column);
        } else {
            ivrel::release_attribute_value(attribute);
        }
        if (attribute->target)
            whole = drop_target(attribute, true);
        if (InstElem *owner = attribute->owner) {
            attribute->owner = nullptr;
            // The attribute leaves the owner's attributes while its reference on the owner still
            // keeps that instance alive. IE_Delete gives the reference back only afterwards.
            if (ivrel::attributes_as_made(owner))
                whole = ivrel::drop_instance_attribute(owner, attribute);
            IE_Delete(owner);
        }
        if (ApplAttr *applAttr = attribute->applAttr) {
            attribute->applAttr = nullptr;
            AA_Delete(applAttr);
        }
        if (more) {
            // Only the words recorded as handed over are freed, whatever the
            // steps above met.
            free_owned_card_words(*more);
            if (Collection *cards = more->cards) {
                more->cards = nullptr;
                DetachObject(cards);
                whole = COL_Delete(cards) != FALSE && whole;
            }
            // The record's word keeps the block for the record's release.
            attribute->moreWord = more->block ? reinterpret_cast<uintptr_t>(more->block) | 1 : 0;
            delete more;
        }
        // Written as the last step: releasing the owner may tear down other attributes on this
        // thread, and their verdict must not stand in for this one's.
        tTeardownFailed = !whole;
    }
};
using InstAttrs = ivrel::Kind<InstAttrKind>;

constexpr ivrel::KindOps kInstAttrOps{
    .type = OBJ_INSTATTR,
};

}  // namespace

// The text belongs to the name object, so callers neither free it nor keep it beyond a rename or
// the end of the attribute. Null means the attribute has no name.
const char *ivrel::attribute_name(const InstAttr *attribute) noexcept
{
    return attribute->name ? static_cast<const char *>(GEN_GetValue(attribute->name)) : nullptr;
}

void ivrel::drop_attribute_target(InstAttr *attribute) noexcept { drop_target(attribute, false); }

// Goes by the base name of the application attribute, not by the attribute's own name. An
// attribute without an application attribute is therefore never secret. IA_Compare and IA_Print
// ask here before they fetch a value's text.
bool ivrel::value_is_secret(InstAttr *attribute) noexcept { return has_base_name(attribute->applAttr, "password"); }

IVREL_REGISTER_KIND(kInstAttrOps)

namespace {

// The fields of a new attribute of the application attribute (may be
// absent; not counted here) but its name.
void start_attribute(InstAttr *attribute, ApplAttr *applAttr) noexcept
{
    // A new attribute counts as selected and as holding one value; the count matters because
    // values are copied by it when they are stored.
    attribute->flags = ivrel::kIaSelected;
    attribute->count = 1;
    attribute->applAttr = applAttr;
}

}  // namespace

// Builds an attribute in place at an offset inside a block shared with other parts. The teardown
// gives back one reference on the owner whatever countOwner was, so a caller that passes false
// must account for that reference itself.
InstAttr *ivrel::create_attribute_in(PartBlock *block, size_t offset, ApplAttr *applAttr, InstElem *owner,
                                     bool countOwner) noexcept
{
    InstAttr *attribute = InstAttrs::create_at(part_place(block, offset));
    // The set lowest bit marks the word as a block address and not as an extra record;
    // attribute_more later moves the block into that record.
    attribute->moreWord = reinterpret_cast<uintptr_t>(block) | 1;
    start_attribute(attribute, applAttr);
    if (applAttr) {
        Generic *name = nullptr;
        DataType dataType = DT_UNKNOWN;
        ivrel::appl_attr_for_instance(applAttr, &name, &dataType);
        attribute->name = name;
        attribute->dataType = dataType;
    }
    attribute->owner = owner;
    if (owner && countOwner)
        IE_IncreaseRef(owner);
    return attribute;
}

// A given name wins; otherwise the name comes from the application attribute, and the data type
// comes from there in both cases. With neither argument the result is a bare attribute without
// name or type, which IA_Copy uses as its starting point. Null is returned when memory or the name
// cannot be had.
extern "C" IVREL_API InstAttr *IA_Create(const char *name, ApplAttr *applAttr) noexcept
{
    InstAttr *attribute = InstAttrs::create();
    if (!attribute) {
        IVREL_REPORT(AO_NO_MEMORY, "IA_Create");
        return nullptr;
    }
    start_attribute(attribute, applAttr);
    increaseRef(applAttr);
    if (name) {
        attribute->name = GEN_Create(DT_STRING, name, nullptr);
        if (!attribute->name) {
            IVREL_EVENT();
            InstAttrs::destroy(attribute);
            return nullptr;
        }
    } else if (applAttr) {
        attribute->name = ivrel::appl_attr_model_name_object(applAttr);
    } else {
        return attribute;
    }
    if (applAttr)
        attribute->dataType = AA_GetDataType(applAttr);
    return attribute;
}

extern "C" IVREL_API ivbool IA_IncreaseRef(InstAttr *attribute) noexcept
{
    IVREL_CHECK_KIND(InstAttrs, attribute, FALSE);
    InstAttrs::increase(attribute);
    return TRUE;
}

extern "C" IVREL_API ivbool IA_Delete(InstAttr *attribute) noexcept
{
    IVREL_CHECK_KIND(InstAttrs, attribute, FALSE);
    // Cleared before the release, because the teardown writes it only when it really runs. A call
    // that merely drops one of several references thus answers TRUE.
    tTeardownFailed = false;
    InstAttrs::release(attribute);
    const bool failed = tTeardownFailed;
    tTeardownFailed = false;
    return failed ? FALSE : TRUE;
}

// For callers that need no verdict: unlike IA_Delete it reports nothing for a null pointer or
// another kind of object, but hands those to the general release.
void ivrel::release_attribute(InstAttr *attribute) noexcept
{
    if (attribute && attribute->header.ObjType == OBJ_INSTATTR)
        InstAttrs::release(attribute);
    else
        releaseRef(attribute);
}

extern "C" IVREL_API InstElem *IA_GetInstElem(InstAttr *attribute) noexcept
{
    IVREL_CHECK_KIND(InstAttrs, attribute, nullptr);
    // The caller receives a reference of its own and must release it.
    increaseRef(attribute->owner);
    return attribute->owner;
}

extern "C" IVREL_API ivbool IA_SetInstElem(InstAttr *attribute, InstElem *instance) noexcept
{
    IVREL_CHECK_KIND(InstAttrs, attribute, FALSE);
    if (instance)
        IVREL_CHECK_OBJ(instance, OBJ_INSTELEM, "Instance element", "IE", FALSE);
    // Setting the same owner again ends here. Otherwise the attribute would be dropped from that
    // instance and its reference given back before the new one is taken.
    if (attribute->owner == instance)
        return TRUE;
    if (InstElem *old = attribute->owner) {
        // The old instance is still referenced through the local until IE_Delete, so it can safely
        // drop the attribute from its list first.
        attribute->owner = nullptr;
        if (ivrel::attributes_as_made(old))
            ivrel::drop_instance_attribute(old, attribute);
        IE_Delete(old);
    }
    attribute->owner = instance;
    increaseRef(instance);
    return TRUE;
}

// Makes the extra record on first use, so attributes without a unit name or cards carry only the
// one word. Null means that memory ran out, and the attribute is then unchanged.
InstAttrMore *ivrel::attribute_more(InstAttr *attribute) noexcept
{
    if (InstAttrMore *more = more_if_made(attribute))
        return more;
    auto *more = new (std::nothrow) InstAttrMore{};
    if (!more)
        return nullptr;
    // The block is read before moreWord is overwritten, since until now that word was the only
    // place that held it.
    more->block = attribute_block(attribute);
    attribute->moreWord = reinterpret_cast<uintptr_t>(more);
    return more;
}

bool ivrel::has_base_name(ApplAttr *applAttr, const char *baseName) noexcept
{
    if (!applAttr)
        return false;
    const char *name = AA_GetBaseAttrName(applAttr, TRUE);
    return name && strcasecompare(name, baseName) == 0;
}

extern "C" IVREL_API char *IA_GetName(InstAttr *attribute, ivbool share) noexcept
{
    IVREL_CHECK_KIND(InstAttrs, attribute, nullptr);
    const char *name = ivrel::attribute_name(attribute);
    // A shared name stays the attribute's and must not be changed or freed by the caller. Without
    // share the result is a copy that the caller frees.
    if (!attribute->name) {
        IVREL_REPORT(AO_NO_ATTROBJ, kMissing);
        return nullptr;
    }
    if (share)
        return const_cast<char *>(name);
    char *copy = strclone(name);
    if (!copy)
        IVREL_EVENT();
    return copy;
}

extern "C" IVREL_API int32_t IA_CompareName(InstAttr *attribute, const char *name, int32_t mode) noexcept
{
    IVREL_CHECK_OBJ_FMT(attribute, OBJ_INSTATTR, kMissing, "Expected: IA, input: %d", -999);
    // A nameless attribute matches only a null name or "*". The -999 below means an error and must
    // not be taken for an order.
    if (attribute->name)
        return GEN_CompareString(attribute->name, name, mode);
    if (!name || std::strcmp(name, "*") == 0)
        return 0;
    IVREL_REPORT(AO_NO_ATTROBJ, kMissing);
    return -999;
}

extern "C" IVREL_API DataType IA_GetDataType(InstAttr *attribute) noexcept
{
    IVREL_CHECK_OBJ_FMT(attribute, OBJ_INSTATTR, "Instance  attribute", "Expected: IA, input: %d", 0);
    // Bound to a column's values without a type of its own: the sequence
    // type of the column's raw values.
    if (attribute->dataType == 0 && (attribute->flags & ivrel::kIaBoundValues))
        attribute->dataType = DataTypeToDataTypeSequence(LC_GetRawDataType(attribute->value.column));
    return attribute->dataType;
}

extern "C" IVREL_API ApplAttr *IA_GetApplAttr(InstAttr *attribute) noexcept
{
    IVREL_CHECK_KIND(InstAttrs, attribute, nullptr);
    increaseRef(attribute->applAttr);
    return attribute->applAttr;
}

extern "C" IVREL_API char *IA_GetBaseAttrName(InstAttr *attribute, ivbool share) noexcept
{
    IVREL_CHECK_KIND(InstAttrs, attribute, nullptr);
    if (!attribute->applAttr) {
        IVREL_REPORT(AO_NO_ATTROBJ, kMissing);
        return nullptr;
    }
    // With share, the text stays with the application attribute.
    return AA_GetBaseAttrName(attribute->applAttr, share);
}

extern "C" IVREL_API uint16_t IA_GetFlag(InstAttr *attribute) noexcept
{
    IVREL_CHECK_OBJ_FMT(attribute, OBJ_INSTATTR, "Instance  attribute", "Expected: IA, input: %d", 0);
    // The flags arrive together with the value, so a value not yet fetched has to be loaded before
    // the field means anything.
    ivrel::load_before_read(attribute);
    if (ivrel::bound_column(attribute))
        return ivrel::bound_flags(attribute);
    return attribute->valueFlags;
}

extern "C" IVREL_API ivbool IA_SetFlag(InstAttr *attribute, uint16_t flags) noexcept
{
    IVREL_CHECK_KIND(InstAttrs, attribute, FALSE);
    attribute->valueFlags = flags;
    // An undefined value of a column's global flag: the column's flag too.
    if (flags == 0 && (attribute->flags & ivrel::kIaBoundGlobalFlag))
        return LC_SetGlobalFlag(attribute->value.column, 0xFFFF);
    return TRUE;
}

extern "C" IVREL_API ivbool IA_IsModified(InstAttr *attribute) noexcept
{
    IVREL_CHECK_KIND(InstAttrs, attribute, FALSE);
    return (attribute->flags & ivrel::kIaModified) != 0;
}

extern "C" IVREL_API ivbool IA_SetModified(InstAttr *attribute, ivbool flag) noexcept
{
    IVREL_CHECK_KIND(InstAttrs, attribute, FALSE);
    // Only the lowest bit counts: 1 and 3 set the flag, 0 and 2 clear it.
    if (flag & 1)
        attribute->flags |= ivrel::kIaModified;
    else
        attribute->flags &= ~ivrel::kIaModified;
    return TRUE;
}

// Compares names, then data types, then values, and stops at the first difference, which it also
// reports. The result is 0 for equal attributes, the name comparison's answer, the difference of
// the type numbers, or 1 for different values. The type test has to come before same_values, which
// reads both cells by one type.
extern "C" IVREL_API int32_t IA_Compare(InstAttr *first, InstAttr *second) noexcept
{
    IVREL_CHECK_OBJ_FMT(first, OBJ_INSTATTR, kMissing, "Expected: IA, input: %d", -999);
    IVREL_CHECK_OBJ_FMT(second, OBJ_INSTATTR, kMissing, "Expected: IA, input: %d", -999);
    // Two nameless attributes pass this step, because the second one's null name matches a missing
    // first name.
    const int32_t names = IA_CompareName(first, ivrel::attribute_name(second), 0);
    if (names != 0) {
        IA_REPORT(AO_FOUND_DIFFERENCE, "Instance attribute with different names <%s> and <%s>",
                  shown(ivrel::attribute_name(first)), shown(ivrel::attribute_name(second)));
        return names;
    }
    const int32_t types = first->dataType - second->dataType;
    if (types != 0) {
        IA_REPORT(AO_FOUND_DIFFERENCE, "Instance attribute %s datatype '%s' with '%s'",
                  shown(ivrel::attribute_name(first)), shown(DataTypeToName(first->dataType)),
                  shown(DataTypeToName(second->dataType)));
        return types;
    }
    if (same_values(first, second))
        return 0;
    // A password's value never goes into a report.
    char *firstText = ivrel::value_is_secret(first) ? strclone(ivrel::kHiddenValue) : IA_GetValueString(first);
    char *secondText = ivrel::value_is_secret(second) ? strclone(ivrel::kHiddenValue) : IA_GetValueString(second);
    IA_REPORT(AO_FOUND_DIFFERENCE, "Instance atribute %s different values '%s' and '%s'",
              shown(ivrel::attribute_name(first)), shown(firstText), shown(secondText));
    // Both texts are allocated here in either case, the hidden one through strclone, so they are
    // freed alike.
    std::free(firstText);
    std::free(secondText);
    return 1;
}

extern "C" IVREL_API ivbool IA_SetApplAttr(InstAttr *attribute, ApplAttr *applAttr) noexcept
{
    IVREL_CHECK_KIND(InstAttrs, attribute, FALSE);
    if (applAttr)
        IVREL_CHECK_OBJ(applAttr, OBJ_APPLATTR, "Application attribute", "AA", FALSE);
    // The new one is counted before the old one is released. When both are the same object, the
    // other order could destroy it in between.
    increaseRef(applAttr);
    ApplAttr *old = attribute->applAttr;
    attribute->applAttr = applAttr;
    releaseRef(old);
    return TRUE;
}

// Makes an independent attribute with its own name object, value and unit name; the application
// attribute and the owner are shared and counted. The target is not carried over. On failure the
// half-made copy is destroyed and null is returned.
extern "C" IVREL_API InstAttr *IA_Copy(InstAttr *source) noexcept
{
    IVREL_CHECK_KIND(InstAttrs, source, nullptr);
    InstAttr *copy = IA_Create(nullptr, nullptr);
    if (!copy) {
        IVREL_EVENT();
        return nullptr;
    }
    if (source->name) {
        copy->name = GEN_Copy(source->name);
        if (!copy->name) {
            IVREL_EVENT();
            InstAttrs::destroy(copy);
            return nullptr;
        }
    }
    copy->applAttr = source->applAttr;
    increaseRef(copy->applAttr);
    copy->dataType = source->dataType;
    bool copied = true;
    if (source->flags & ivrel::kIaBound) {
        // The column's values, copied out: the copy is not bound.
        ValueStruct *values = IA_GetValueStruct(source);
        copied = values && IA_SetValueStruct(copy, values);
        std::free(values);
    } else {
        ivrel::load_before_read(source);
        // The count first: the value written below is copied by it.  A
        // sequence copies the values its buffer holds; the copy keeps the
        // count that was set (see below).
        copy->count = ivrel::is_sequence_type(source->dataType) ? ivrel::held_values(source) : source->count;
        const InstAttrValue &from = source->value;
        switch (source->dataType) {
        case DT_STRING:
        case DT_DATE:
            // A missing text stays missing in the copy and is no failure; only a failed strclone
            // is.
            if (from.text && !(copy->value.text = strclone(from.text))) {
                IVREL_EVENT();
                copied = false;
            }
            break;
        case DT_BYTESTR:
        case DT_BLOB:
            // The store copies the blocks the records point at.
            copied = ivrel::store_attribute_value(copy, from.bytes);
            break;
        default:
            if (ivrel::is_sequence_type(source->dataType)) {
                if (from.buffer)
                    copied = ivrel::store_attribute_value(copy, from.buffer);
            } else {
                // The remaining types lie wholly inside the cell, so assigning the union copies
                // the value.
                copy->value = from;
            }
            break;
        }
        copy->count = source->count;
    }
    if (copied) {
        // Its own copy of the unit name; the id is found again by name.
        if (const char *unit = IA_GetUnit(source)) {
            InstAttrMore *more = ivrel::attribute_more(copy);
            if (!more || !(more->unitName = strclone(unit))) {
                IVREL_REPORT(AO_NO_MEMORY, "IA_Copy");
                copied = false;
            }
        }
    }
    if (!copied) {
        // The owner is not set yet, so undoing a failed copy leaves the instance untouched.
        InstAttrs::destroy(copy);
        return nullptr;
    }
    // The owner last: the value written above is no change of the owner's.
    copy->owner = source->owner;
    increaseRef(copy->owner);
    constexpr uint32_t kept = ivrel::kIaSelected | ivrel::kIaLoaded | ivrel::kIaModified;
    // Storing the value may have changed these three flags in the copy, so they are taken from the
    // source: if that one is loaded but not modified, so is the copy. The copy's other flags stay,
    // which keeps a bound source from marking it as bound.
    copy->flags = (copy->flags & ~kept) | (source->flags & kept);
    copy->valueFlags = source->valueFlags;
    return copy;
}

extern "C" IVREL_API ivbool IA_Print(InstAttr *attribute) noexcept
{
    if (!attribute)
        IVREL_Debug("IA_Print: No Object.\n", 0);
    else if (getObjType(attribute) != OBJ_INSTATTR)
        IVREL_Debug("IA_Print: Wrong Object Type.\n", 0);
    IVREL_CHECK_KIND(InstAttrs, attribute, FALSE);
    const char *name = shown(ivrel::attribute_name(attribute));
    // Decided before the value is turned into text, so a password's text is never even built here.
    if (ivrel::value_is_secret(attribute)) {
        IVREL_Debug("INSTATTR %s = %s\n", 0, name, ivrel::kHiddenValue);
        return FALSE;
    }
    char *text = IA_GetValueString(attribute);
    if (text)
        IVREL_Debug("INSTATTR %s = %s\n", 0, name, text);
    else
        IVREL_Debug("INSTATTR %s\n", 0, name);
    std::free(text);
    return FALSE;
}

extern "C" IVREL_API ivbool IA_SetName(InstAttr *attribute, const char *name) noexcept
{
    IVREL_CHECK_KIND(InstAttrs, attribute, FALSE);
    // An existing name object is rewritten in place, so a text handed out earlier with share must
    // not be used after a rename.
    if (attribute->name) {
        if (!GEN_SetValue(attribute->name, name)) {
            IVREL_EVENT();
            return FALSE;
        }
        return TRUE;
    }
    attribute->name = GEN_Create(DT_STRING, name, nullptr);
    if (!attribute->name) {
        IVREL_EVENT();
        return FALSE;
    }
    return TRUE;
}

extern "C" IVREL_API const char *IA_GetDataTypeName(InstAttr *attribute) noexcept
{
    IVREL_CHECK_OBJ_FMT(attribute, OBJ_INSTATTR, kMissing, "Expected: IA, input: %d", nullptr);
    return DataTypeToName(attribute->dataType);
}

// Changing the type discards the value. An application attribute with a type of its own has the
// last word: a different type is reported and both type and value stay as they are. If its type is
// 0, any type is accepted.
extern "C" IVREL_API ivbool IA_SetDataType(InstAttr *attribute, DataType type) noexcept
{
    IVREL_CHECK_KIND(InstAttrs, attribute, FALSE);
    if (type == attribute->dataType)
        return TRUE;
    if (ApplAttr *applAttr = attribute->applAttr) {
        const DataType own = AA_GetDataType(applAttr);
        // An id may be asked for as either integer width and gets the application attribute's
        // type: DT_LONG requested where the model says DT_LONGLONG gives DT_LONGLONG, without a
        // report.
        if (ivrel::has_base_name(applAttr, "id") && (type == DT_LONG || type == DT_LONGLONG)) {
            type = own;
        } else if (type != own && own != 0) {
            IA_REPORT(AOP_DT_MISMATCH, "Datatype of value for attribute %s dataType = %d aaDataType = %d",
                      shown(AA_GetName(applAttr, TRUE)), static_cast<int>(type), static_cast<int>(own));
            return TRUE;
        }
    }
    // The count stays: it is what the next value written is copied by.
    ivrel::release_attribute_value(attribute);
    attribute->dataType = type;
    return TRUE;
}

extern "C" IVREL_API ivbool IA_IsLoaded(InstAttr *attribute) noexcept
{
    IVREL_CHECK_KIND(InstAttrs, attribute, FALSE);
    return (attribute->flags & ivrel::kIaLoaded) != 0;
}

extern "C" IVREL_API ivbool IA_SetLoaded(InstAttr *attribute, ivbool flag) noexcept
{
    IVREL_CHECK_KIND(InstAttrs, attribute, FALSE);
    if (flag & 1)
        attribute->flags |= ivrel::kIaLoaded;
    else
        attribute->flags &= ~ivrel::kIaLoaded;
    return TRUE;
}

extern "C" IVREL_API ivbool IA_IsSelected(InstAttr *attribute) noexcept
{
    IVREL_CHECK_KIND(InstAttrs, attribute, FALSE);
    return (attribute->flags & ivrel::kIaSelected) != 0;
}

// The value must point to data of the attribute's own type; for texts it is the text itself. 0
// means equal, and -999 means an error or a type that cannot be compared here.
extern "C" IVREL_API int32_t IA_CompareValue(InstAttr *attribute, const void *value) noexcept
{
    IVREL_CHECK_KIND(InstAttrs, attribute, -999);
    if (!value) {
        IVREL_REPORT(AO_WRONG_ARGUMENTS, "No value to compare");
        return -999;
    }
    // Without value flags the value is undefined, and an undefined value equals nothing.
    if (attribute->valueFlags == 0)
        return 1;
    // A bound attribute's scalar value lies in the column: copied into a
    // scratch cell to be compared like a value of its own.
    InstAttrValue boundCell{};
    if (ivrel::bound_column(attribute)) {
        const void *bound = IA_GetValue(attribute);
        // The size check protects the copy into the scratch cell. Bound texts and values larger
        // than the cell are not compared and count as different.
        const int32_t size = GEN_TypeToSize(attribute->dataType, nullptr);
        if (!bound || attribute->dataType == DT_STRING || attribute->dataType == DT_DATE || size <= 0 ||
            size > static_cast<int32_t>(sizeof boundCell.bytes))
            return 1;
        std::memcpy(boundCell.bytes, bound, static_cast<size_t>(size));
    }
    const InstAttrValue &cell = ivrel::bound_column(attribute) ? boundCell : attribute->value;
    switch (attribute->dataType) {
    case DT_STRING:
    case DT_DATE: {
        if (!cell.text)
            return -1;
        const int order = std::strcmp(cell.text, static_cast<const char *>(value));
        // strcmp promises only a sign, so the result is brought down to -1, 0 or 1. A missing text
        // was already answered with -1, as if it sorted first.
        return order < 0 ? -1 : (order > 0 ? 1 : 0);
    }
    case DT_SHORT: {
        int16_t given;
        // Copied out instead of read through a cast pointer, since the caller's value need not be
        // aligned for its type. A stored 7 against a given 10 returns -3.
        std::memcpy(&given, value, sizeof given);
        return static_cast<int32_t>(cell.shortValue) - given;
    }
    case DT_LONG:
    case DT_ENUM: {
        int32_t given;
        std::memcpy(&given, value, sizeof given);
        // Subtracted as unsigned numbers, which wrap, where a signed subtraction could overflow
        // with undefined behaviour. The result is 0 only for equal values.
        return static_cast<int32_t>(static_cast<uint32_t>(cell.longValue) - static_cast<uint32_t>(given));
    }
    case DT_LONGLONG: {
        T_LONGLONG given;
        std::memcpy(&given, value, sizeof given);
        const auto low = static_cast<int32_t>(cell.longlong.low - given.low);
        // The high halves are looked at only when the low ones agree: high 1, low 5 against high
        // 0, low 5 gives 0 for the low halves and then returns 1.
        return low != 0 ? low : static_cast<int32_t>(cell.longlong.high - given.high);
    }
    case DT_FLOAT: {
        float given;
        std::memcpy(&given, value, sizeof given);
        // Exact equality without a tolerance. The 1 says only that the values differ, not which is
        // greater, and a NaN differs from everything. The double case works alike.
        return cell.floatValue == given ? 0 : 1;
    }
    case DT_DOUBLE: {
        double given;
        std::memcpy(&given, value, sizeof given);
        return cell.doubleValue == given ? 0 : 1;
    }
    default: IA_REPORT(AO_NOT_IMPLEMENTED, "Datatype: %s", shown(DataTypeToName(attribute->dataType))); return -999;
    }
}
