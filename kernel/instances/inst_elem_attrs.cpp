// The attributes of an instance: put in at their model position, found by
// position, name, base attribute name, application attribute, reference
// target and referenced base element; their values, their listing, the
// driver's cards on an instance, and the rights check of an instance.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "model/application/appl_elem.h"
#include "foundation/containers/collection_cursor.h"
#include "foundation/containers/collection_scope.h"
#include "foundation/values/generic_record.h"
#include "instances/inst_attr.h"
#include "instances/inst_elem.h"
#include "instances/instance_id.h"
#include "instances/inst_elem_relations.h"
#include "objects/object_check.h"
#include "objects/owner_thread.h"
#include "objects/report.h"
#include "ivrel_appl_elem.h"
#include "ivrel_access_control.h"
#include "ivrel_access_keys.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_appl_ref.h"
#include "ivrel_collection.h"
#include "ivrel_generic.h"
#include "ivrel_error.h"
#include "ivrel_inst_attr.h"
#include "ivrel_inst_attr_target.h"
#include "ivrel_inst_elem.h"
#include "ivrel_instance_loading.h"
#include "ivrel_object_list.h"
#include "ivrel_string.h"
#include "ivrel_thread.h"
#include "ivrel_trace.h"
#include "ivrel_user_group.h"
#include "ivrel_variable.h"

namespace {

constexpr const char *kMissing = "Instance element";

const char *shown(const char *text) { return text ? text : ""; }

const char *element_name(InstElem *instance)
{
    return shown(instance->element ? AE_GetName(instance->element, TRUE) : nullptr);
}

// The report of a lookup that found nothing, naming the instance by its id
// and element: "<what> at instance element with Id <id> of application
// element <element>".
void report_not_found(InstElem *instance, const char *what, const char *name, const char *more = "")
{
    char text[1024];
    std::snprintf(text, sizeof text, "%s %s at instance element with Id %s of application element %s%s", what,
                  shown(name), shown(IE_GetIdString(instance, TRUE)), element_name(instance), more);
    IVREL_REPORT(AO_NOT_FOUND, text);
}

// The name of the instance's attribute for the reference whose relation
// name matches the key under the mode; nullptr when no reference of the
// instance has such a relation name.  A reference attribute is named by
// the model (joined "<target>@<relation>" unless USE_UNIQUE_REFNAME is
// "no"), so a key that gives the relation name alone misses it: the report
// then names the attribute to ask for.  The collection is in use.
const char *reference_attribute_named(Collection *attributes, const char *key, int32_t mode)
{
    const char *found = nullptr;
    const int32_t count = COL_GetCount(attributes);
    for (int32_t i = 0; !found && i < count; ++i) {
        auto *attribute = static_cast<InstAttr *>(COL_MoveAbsolute(attributes, i));
        ApplAttr *applAttr = attribute ? IA_GetApplAttr(attribute) : nullptr;
        ApplRef *reference = applAttr ? AA_GetReference(applAttr) : nullptr;
        const char *relation = reference ? AR_GetName(reference, TRUE) : nullptr;
        if (relation && StringCompare(relation, key, mode) == 0)
            found = IA_GetName(attribute, TRUE);  // held by the instance's attribute
        releaseRef(reference);
        releaseRef(applAttr);
        releaseRef(attribute);
    }
    return found;
}

// The value a stored row holds at the position while the instance keeps the
// row (what IA_GetValue of the attribute made of it answers); none when the
// attributes are made, or the cell holds no value (the attribute's reader
// asks the driver for it first).
const void *stored_value(InstElem *instance, int32_t position)
{
    ivrel::RowCell cell{};
    if (ivrel::stored_row_cell(instance, position, cell) != ivrel::RowAnswer::kCell || !cell.defined)
        return nullptr;
    return cell.value;
}

// Makes the instance the owner of the attribute the collection stored, unless
// it is already; false after AO_EVENT.
bool own(InstElem *instance, InstAttr *stored)
{
    InstElem *owner = IA_GetInstElem(stored);
    const bool ok = owner == instance || IA_SetInstElem(stored, instance);
    releaseRef(owner);
    if (!ok)
        IVREL_EVENT();
    return ok;
}

}  // namespace

extern "C" IVREL_API ivbool IE_InsertAttribute(InstElem *instance, InstAttr *attribute, ivbool byRef) noexcept
{
    IVREL_CHECK_OBJ(instance, OBJ_INSTELEM, kMissing, "IE", FALSE);
    IVREL_CHECK_OBJ(attribute, OBJ_INSTATTR, "Instance attribute", "IA", FALSE);
    ivrel::values_changed();
    Collection *attributes = ivrel::instance_attributes(instance);
    if (!attributes) {
        // Attributes kept as a stored row that cannot be made now: no place
        // to put the attribute in.
        if (ivrel::attributes_deferred(instance)) {
            IVREL_EVENT();
            return FALSE;
        }
        return IE_AddAttribute(instance, attribute, byRef);
    }

    // The attribute replaced gives back its hold on the instance, which must
    // not end the instance while the new one does not hold it yet.
    increaseRef(instance);
    bool ok = true;
    {
        ivrel::CollectionInUse use(attributes);
        const char *name = IA_GetName(attribute, TRUE);
        int32_t position = -1;
        if (ApplElem *element = instance->element) {
            ObjectList *model = AE_ListAttributes(element);
            // A list that exists but cannot be read leaves no place to go by.
            if (!model && AE_GetApplAttrCount(element) > 0)
                ok = false;
            for (int32_t i = 0; model && position < 0 && i < model->count; ++i) {
                auto *applAttr = static_cast<ApplAttr *>(model->objects[i]);
                if (applAttr && name && AA_CompareName(applAttr, name, 0) == 0)
                    position = i;
            }
            ObjectListDelete(model);
        }

        auto *present = ok && position >= 0 ? static_cast<InstAttr *>(COL_MoveAbsolute(attributes, position)) : nullptr;
        InstAttr *stored = nullptr;  // the object the collection holds now, with a reference
        bool replaces = false;
        if (!ok) {
        } else if (present == attribute) {
            stored = present;  // in its place already
            present = nullptr;
        } else if (!present) {
            // No model position, or nothing there yet: behind the others.
            ok = COL_AppendObject(attributes, attribute, byRef) != FALSE;
            if (ok)
                stored = static_cast<InstAttr *>(COL_MoveToBottom(attributes));
        } else {
            replaces = IA_CompareName(present, name, 0) == 0;
            // The insert leaves the cursor on the new attribute; the one that
            // was at the position moves back by one.
            void *at = COL_MoveAbsolute(attributes, position);
            ok = at != nullptr && COL_InsertObject(attributes, attribute, byRef) != FALSE;
            releaseRef(at);
            if (ok)
                stored = static_cast<InstAttr *>(COL_GetObject(attributes, TRUE));
        }
        if (ok && stored)
            ok = own(instance, stored);
        // The attribute of the same name goes once the new one is the
        // instance's.
        if (ok && replaces) {
            releaseRef(COL_MoveAbsolute(attributes, position + 1));
            COL_DeleteObject(attributes);
        }
        releaseRef(stored);
        releaseRef(present);
    }
    instance->flags &= ~ivrel::kIeLinked;
    releaseRef(instance);
    if (!ok) {
        IVREL_EVENT();
        return FALSE;
    }
    return TRUE;
}

namespace {

// The instance's attributes, for a lookup among them; none after a report:
// AO_NO_ATTROBJ for an instance that has none, AO_EVENT after the report of
// the attributes of a stored row that cannot be made now (a failure, which
// a caller must not take for an instance without attributes).
Collection *attributes_or_report(InstElem *instance)
{
    Collection *attributes = ivrel::instance_attributes(instance);
    if (!attributes) {
        if (ivrel::attributes_deferred(instance))
            IVREL_EVENT();
        else
            IVREL_REPORT(AO_NO_ATTROBJ, kMissing);
    }
    return attributes;
}

// IE_GetInstAttrByPos's read of the member at `position` of an instance's
// attribute collection that is taken for it (one that another thread works
// on, or in single-threaded mode), with its reference.  Out of line, so that
// the read of a free collection does not set up its frame.
[[gnu::noinline]] InstAttr *attribute_at_in_use(Collection *attributes, int32_t position) noexcept
{
    ivrel::CollectionInUse use(attributes);
    const int32_t count = COL_GetCount(attributes);
    if (position < 0 || position >= count) {
        char text[96];
        std::snprintf(text, sizeof text, "Number of attributes, index %ld, max %ld", static_cast<long>(position),
                      static_cast<long>(count));
        IVREL_REPORT(AO_OUT_OF_RANGE, text);
        return nullptr;
    }
    void *attribute = COL_MoveAbsolute(attributes, position);
    if (!attribute)
        IVREL_EVENT();
    return static_cast<InstAttr *>(attribute);
}

constexpr int32_t kNotPlain = -999;

// IA_CompareName(attribute, name, mode) for an attribute named by a plain
// text and an exact compare (mode 0) with a name given, which reports
// nothing: 0 for the same name, 1 for another; kNotPlain for any other case
// (an attribute missing or of another kind, a name of another type or
// without text, no name given, a mode other than 0), left to IA_CompareName.
int32_t plain_name_compare(const InstAttr *attribute, const char *name, int32_t mode) noexcept
{
    if (mode != 0 || !name || !attribute || getObjType(attribute) != OBJ_INSTATTR)
        return kNotPlain;
    const Generic *own = attribute->name;
    if (!own || getObjType(own) != OBJ_GENERIC || own->dataType != DT_STRING || !own->cell.text)
        return kNotPlain;
    return std::strcmp(own->cell.text, name) == 0 ? 0 : 1;
}

}  // namespace

extern "C" IVREL_API InstAttr *IE_GetInstAttrByPos(InstElem *instance, int32_t position) noexcept
{
    IVREL_CHECK_OBJ(instance, OBJ_INSTELEM, kMissing, "IE", nullptr);
    Collection *attributes = attributes_or_report(instance);
    if (!attributes)
        return nullptr;
    // One member of a collection no thread works on is taken without making
    // the collection the caller's for the moment.
    bool done = false;
    if (void *attribute = ivrel::collection_member_if_free(attributes, position, done); done) {
        if (!attribute)
            IVREL_EVENT();
        return static_cast<InstAttr *>(attribute);
    }
    return attribute_at_in_use(attributes, position);
}

extern "C" IVREL_API InstAttr *IE_GetInstAttrByName(InstElem *instance, const char *name, int32_t mode) noexcept
{
    IVREL_CHECK_OBJ(instance, OBJ_INSTELEM, kMissing, "IE", nullptr);
    Collection *attributes = attributes_or_report(instance);
    if (!attributes)
        return nullptr;
    InstAttr *found = nullptr;
    std::string asked;  // the attribute of the reference the key names by its relation
    {
        ivrel::CollectionInUse use(attributes);
        int32_t next = 0;
        // The names that are plain texts are compared in place, and only
        // the attribute found is taken (with its reference, the cursor left
        // on it).  The walk below goes on from the first attribute whose
        // compare could report.
        if (int32_t held = 0; void *const *members = ivrel::collection_members(attributes, held, false)) {
            for (; next < held; ++next) {
                const int32_t same = plain_name_compare(static_cast<InstAttr *>(members[next]), name, mode);
                if (same == kNotPlain)
                    break;
                if (same == 0) {
                    found = static_cast<InstAttr *>(COL_MoveAbsolute(attributes, next));
                    break;
                }
            }
            // Every name differs: the cursor stands on the last attribute,
            // as the walk leaves it.
            if (!found && next == held && held > 0)
                releaseRef(COL_MoveAbsolute(attributes, held - 1));
        }
        auto walk = [&] {
            const int32_t count = COL_GetCount(attributes);
            for (; !found && next < count; ++next) {
                auto *attribute = static_cast<InstAttr *>(COL_MoveAbsolute(attributes, next));
                if (attribute && IA_CompareName(attribute, name, mode) == 0)
                    found = attribute;
                else
                    releaseRef(attribute);
            }
        };
        walk();
        // The instance attributes the driver keeps are asked for once, at
        // the first miss; only those it added are searched then.
        if (!found && !(instance->flags & ivrel::kIeInstAttrsLoaded)) {
            if (IE_LoadInstAttr(instance))
                walk();
            else
                IVREL_EVENT();
        }
        if (!found && name) {
            if (const char *attributeName = reference_attribute_named(attributes, name, mode)) {
                try {
                    asked = std::string("; the attribute of its reference ") + name + " is named " + attributeName;
                } catch (const std::bad_alloc &) {
                    asked.clear();  // the report goes without the hint
                }
            }
        }
    }
    if (!found)
        report_not_found(instance, "Attribute with name", name, asked.c_str());
    return found;
}

extern "C" IVREL_API InstAttr *IE_GetInstAttrByApplAttr(InstElem *instance, ApplAttr *applAttr) noexcept
{
    IVREL_CHECK_OBJ(instance, OBJ_INSTELEM, kMissing, "IE", nullptr);
    Collection *attributes = attributes_or_report(instance);
    if (!attributes)
        return nullptr;
    InstAttr *found = nullptr;
    {
        ivrel::CollectionInUse use(attributes);
        const int32_t count = COL_GetCount(attributes);
        for (int32_t i = 0; !found && i < count; ++i) {
            auto *attribute = static_cast<InstAttr *>(COL_MoveAbsolute(attributes, i));
            ApplAttr *own = attribute ? IA_GetApplAttr(attribute) : nullptr;
            if (own && own == applAttr)
                found = attribute;
            else
                releaseRef(attribute);
            releaseRef(own);
        }
    }
    if (!found)
        report_not_found(instance, "Attribute of application attribute",
                         applAttr && getObjType(applAttr) == OBJ_APPLATTR ? AA_GetName(applAttr, TRUE) : nullptr);
    return found;
}

extern "C" IVREL_API InstAttr *IE_GetAttrByRefToElemByBeId(InstElem *instance, int32_t baseId) noexcept
{
    IVREL_CHECK_OBJ(instance, OBJ_INSTELEM, kMissing, "IE", nullptr);
    if (!instance->element) {
        IVREL_REPORT(AO_NO_APPLELEM, kMissing);
        return nullptr;
    }
    const int32_t position = AE_GetAttrPosByRefToElemByBeId(instance->element, baseId);
    InstAttr *attribute = position >= 0 ? IE_GetInstAttrByPos(instance, position) : nullptr;
    if (!attribute)
        IVREL_EVENT();
    return attribute;
}

extern "C" IVREL_API void *IE_GetAttrValueByPos(InstElem *instance, int32_t position) noexcept
{
    IVREL_CHECK_OBJ(instance, OBJ_INSTELEM, kMissing, "IE", nullptr);
    if (position < 0) {
        IVREL_REPORT(AO_WRONG_ARGUMENTS, "IE_GetAttrValueByPos");
        return nullptr;
    }
    if (const void *value = stored_value(instance, position))
        return const_cast<void *>(value);
    InstAttr *attribute = IE_GetInstAttrByPos(instance, position);
    void *value = attribute ? IA_GetValue(attribute) : nullptr;
    // The collection keeps the attribute, and the attribute its value.
    releaseRef(attribute);
    if (!value)
        IVREL_EVENT();
    return value;
}

extern "C" IVREL_API ApplAttr *IE_GetApplAttrByName(InstElem *instance, const char *name, int32_t mode) noexcept
{
    IVREL_CHECK_OBJ(instance, OBJ_INSTELEM, kMissing, "IE", nullptr);
    if (!instance->element) {
        IVREL_REPORT(AO_NO_APPLELEM, kMissing);
        return nullptr;
    }
    return AE_GetApplAttrByName(instance->element, name, mode);
}

namespace {

// The first attribute, walking from position 0 up to the first empty place,
// whose target (resolved on demand) is that very instance; its position in
// `position`.  nullptr after AO_NOT_FOUND ("Instance attribute").
InstAttr *attribute_referring_to(InstElem *instance, InstElem *target, int32_t &position)
{
    Collection *attributes = ivrel::instance_attributes(instance);
    InstAttr *found = nullptr;
    {
        ivrel::CollectionInUse use(attributes);
        const int32_t count = COL_GetCount(attributes);
        for (int32_t i = 0; !found && i < count; ++i) {
            auto *attribute = static_cast<InstAttr *>(COL_MoveAbsolute(attributes, i));
            if (!attribute)
                break;
            InstElem *resolved = IA_GetTargetInstElem(attribute);
            if (resolved == target) {
                found = attribute;
                position = i;
            } else {
                releaseRef(attribute);
            }
            releaseRef(resolved);
        }
    }
    if (!found)
        IVREL_REPORT(AO_NOT_FOUND, "Instance attribute");
    return found;
}

}  // namespace

extern "C" IVREL_API InstAttr *IE_GetInstAttrByRef(InstElem *instance, InstElem *target) noexcept
{
    IVREL_CHECK_OBJ(instance, OBJ_INSTELEM, kMissing, "IE", nullptr);
    IVREL_CHECK_OBJ_FMT(target, OBJ_INSTELEM, kMissing, "expected: IE, input: %d (ref)", nullptr);
    if (!ivrel::instance_attributes(instance)) {
        IVREL_REPORT(AO_NO_ATTROBJ, kMissing);
        return nullptr;
    }
    int32_t position = -1;
    return attribute_referring_to(instance, target, position);
}

extern "C" IVREL_API int32_t IE_GetInstAttrPosByRef(InstElem *instance, InstElem *target) noexcept
{
    IVREL_CHECK_OBJ(instance, OBJ_INSTELEM, kMissing, "IE", -1);
    IVREL_CHECK_OBJ_FMT(target, OBJ_INSTELEM, kMissing, "expected: IE, input: %d (ref)", -1);
    if (!ivrel::instance_attributes(instance)) {
        IVREL_REPORT(AO_NO_ATTROBJ, kMissing);
        return -1;
    }
    int32_t position = -1;
    releaseRef(attribute_referring_to(instance, target, position));
    return position;
}

InstAttr *ivrel::attribute_by_base_name(InstElem *instance, const char *baseName, int32_t mode,
                                        int32_t *position) noexcept
{
    if (position)
        *position = -1;
    if (!instance->element) {
        IVREL_REPORT(AO_NO_APPLELEM, kMissing);
        return nullptr;
    }
    const int32_t at = AE_GetApplAttrPosByBaseAttrName(instance->element, baseName, mode);
    if (at < 0)
        return nullptr;
    InstAttr *attribute = IE_GetInstAttrByPos(instance, at);
    if (attribute && position)
        *position = at;
    return attribute;
}

int32_t ivrel::id_attribute_position(ApplElem *element) noexcept
{
    if (getObjType(element) == OBJ_APPLELEM) {
        // Attached before its positions are read: the thread that owned it
        // may have been changing them.
        ivrel::attach_unless_owner(element, element->owner);
        if ((element->flags & ivrel::kAePositionsValid) && element->attributes)
            return element->attrPos[ivrel::kAePosId];
    }
    return AE_GetApplAttrPosByBaseAttrName(element, "id", 1);
}

InstAttr *ivrel::id_attribute(InstElem *instance) noexcept
{
    if (!instance->element) {
        IVREL_REPORT(AO_NO_APPLELEM, kMissing);
        return nullptr;
    }
    const int32_t at = id_attribute_position(instance->element);
    if (at < 0)
        return nullptr;
    // An instance still being made, which no pool holds: its attribute
    // collection is read without a take, as no other thread can reach it.
    if ((instance->flags & (kIeUnseen | kIeInPool)) == kIeUnseen) {
        bool done = false;
        if (Collection *attributes = attributes_as_made(instance)) {
            if (void *attribute = collection_member_unshared(attributes, at, done); done) {
                if (!attribute)
                    IVREL_EVENT();
                return static_cast<InstAttr *>(attribute);
            }
        }
    }
    return IE_GetInstAttrByPos(instance, at);
}

extern "C" IVREL_API InstAttr *IE_GetAttrByBaseAttrName(InstElem *instance, const char *baseName, int32_t mode) noexcept
{
    IVREL_CHECK_OBJ(instance, OBJ_INSTELEM, kMissing, "IE", nullptr);
    return ivrel::attribute_by_base_name(instance, baseName, mode, nullptr);
}

extern "C" IVREL_API void *IE_GetAttrValueByBaseAttrName(InstElem *instance, const char *baseName,
                                                         int32_t mode) noexcept
{
    IVREL_CHECK_OBJ(instance, OBJ_INSTELEM, kMissing, "IE", nullptr);
    if (!instance->element) {
        IVREL_REPORT(AO_NO_APPLELEM, kMissing);
        return nullptr;
    }
    if (ivrel::attributes_deferred(instance)) {
        // A stored row answers a value it holds without making the
        // attributes; the lookup below takes the same position.
        const int32_t position = AE_GetApplAttrPosByBaseAttrName(instance->element, baseName, mode);
        if (position < 0) {
            IVREL_EVENT();
            return nullptr;
        }
        if (const void *value = stored_value(instance, position))
            return const_cast<void *>(value);
        InstAttr *attribute = IE_GetInstAttrByPos(instance, position);
        void *value = attribute ? IA_GetValue(attribute) : nullptr;
        releaseRef(attribute);
        if (!value)
            IVREL_EVENT();
        return value;
    }
    if (!ivrel::instance_attributes(instance)) {
        if (GetDebugLevel() > 0)
            IVREL_Debug("IE_GetAttrValueByBaseAttrName: %lx\n", 0,
                        static_cast<unsigned long>(reinterpret_cast<uintptr_t>(instance)));
        char text[512];
        std::snprintf(text, sizeof text, "Instance of application element %s",
                      shown(AE_GetName(instance->element, TRUE)));
        IVREL_REPORT(AO_NO_ATTROBJ, text);
        return nullptr;
    }
    InstAttr *attribute = IE_GetAttrByBaseAttrName(instance, baseName, mode);
    void *value = attribute ? IA_GetValue(attribute) : nullptr;
    // The collection keeps the attribute, and the attribute its value.
    releaseRef(attribute);
    if (!value)
        IVREL_EVENT();
    return value;
}

extern "C" IVREL_API ObjectList *IE_ListAttributes(InstElem *instance) noexcept
{
    IVREL_CHECK_OBJ(instance, OBJ_INSTELEM, kMissing, "IE", nullptr);
    Collection *attributes = ivrel::instance_attributes(instance);
    if (!attributes)
        return nullptr;
    ivrel::CollectionInUse use(attributes);
    return COL_GetObjectList(attributes, 0, 0);
}

// ---- cards ---------------------------------------------------------------------------------

namespace {

int32_t card_named(void *card, void *name, void *)
{
    return VAR_CompareName(static_cast<Variable *>(card), static_cast<const char *>(name), 0);
}

}  // namespace

extern "C" IVREL_API intptr_t IE_GetCard(InstElem *instance, const char *name) noexcept
{
    IVREL_CHECK_OBJ(instance, OBJ_INSTELEM, kMissing, "IE", 0);
    void *card = nullptr;
    Collection *cards = ivrel::more_of(instance).cards;
    if (cards && name && COL_GetCount(cards) > 0) {
        ivrel::CollectionInUse use(cards);
        card = COL_FindObjects(cards, const_cast<char *>(name), card_named, nullptr, 1);
    }
    if (!card) {
        char text[512];
        std::snprintf(text, sizeof text, "ApplElem %s, Instance ID %s, cardName %s",
                      shown(instance->element ? AE_GetName(instance->element, TRUE) : nullptr),
                      shown(IE_GetIdString(instance, TRUE)), shown(name));
        IVREL_REPORT(AO_NO_CARD, text);
        return 0;
    }
    auto *generic = static_cast<Generic *>(VAR_GetValue(static_cast<Variable *>(card), TRUE));
    releaseRef(card);
    if (!generic) {
        IVREL_EVENT();
        return 0;
    }
    const intptr_t word = ivrel::card_word(static_cast<Variable *>(card));
    releaseRef(generic);
    return word;
}

extern "C" IVREL_API ivbool IE_CopyCard(InstElem *source, InstElem *target) noexcept
{
    IVREL_CHECK_OBJ(source, OBJ_INSTELEM, kMissing, "IE", FALSE);
    IVREL_CHECK_OBJ(target, OBJ_INSTELEM, kMissing, "IE", FALSE);
    if (Collection *cards = ivrel::more_of(source).cards) {
        InstElemMore *more = ivrel::instance_more(target, "IE_CopyCard");
        Collection *copy = nullptr;
        if (more) {
            ivrel::CollectionInUse use(cards);
            copy = COL_Copy(cards);
        }
        if (copy) {
            DetachObject(copy);
            Collection *old = more->cards;
            more->cards = copy;
            // The target's own owned blocks go with its old cards.
            if (old) {
                for (int32_t i = 0; i < more->ownedCardCount; ++i)
                    std::free(reinterpret_cast<void *>(ivrel::card_word(more->ownedCards[i])));
                more->ownedCardCount = 0;
                COL_Delete(old);
            }
        }
    }
    if (!ivrel::more_of(target).cards) {
        IVREL_EVENT();
        return FALSE;
    }
    return TRUE;
}

// ---- rights --------------------------------------------------------------------------------

namespace {

// Element security bit: every instance has its own access-control list.
constexpr int32_t kInstanceSecurity = 0x2;

}  // namespace

namespace {

// The instance's own list decides for the group's keys.
bool listed_right(InstElem *instance, UserGroup *group, uint32_t rights)
{
    AccessControlList *acl = IE_GetAccessControlList(instance);
    if (!acl)
        return false;
    AccessKeyList *keys = UG_GetAccessKeyList(group);
    ivbool granted = FALSE;
    if (!keys)
        IVREL_EVENT();  // refused, not denied: the key list's report (no memory) says why
    else
        granted = ACL_CheckAccessRight(acl, keys, rights);
    AccessKeyListDelete(keys);
    releaseRef(acl);
    return granted != FALSE;
}

}  // namespace

extern "C" IVREL_API ivbool IE_CheckAccessRight(InstElem *instance, UserGroup *group, uint32_t rights) noexcept
{
    if (!group || (rights & 0xFFFFu) == 0) {
        IVREL_REPORT(AO_WRONG_ARGUMENTS, "IE_CheckAccessRight");
        return FALSE;
    }
    IVREL_CHECK_OBJ(instance, OBJ_INSTELEM, "AO_InstElem", "IE", FALSE);
    // Up the fathers while the elements have no security.  A chain of
    // fathers that comes back to an instance met before grants nothing.
    std::vector<InstElem *> met;
    InstElem *current = instance;
    increaseRef(current);
    bool granted = false;
    try {
        for (;;) {
            met.push_back(current);
            // Without an element there is no rule that could grant anything.
            if (!current->element) {
                IVREL_REPORT(AO_NO_APPLELEM, kMissing);
                break;
            }
            const int32_t level = AE_GetSecurityLevel(current->element);
            if (level < 0) {
                IVREL_EVENT();
                break;
            }
            if (level != 0) {
                granted = (level & kInstanceSecurity) && listed_right(current, group, rights);
                break;
            }
            bool ownFather = false;
            bool fatherFailed = false;
            bool fatherUnseen = false;
            InstElem *father = ivrel::father_of(current, ownFather, fatherFailed, &fatherUnseen);
            if (ownFather) {
                IVREL_REPORT(AO_ACCESS_DENIED, "Instance element is its own father");
                break;
            }
            if (fatherFailed) {
                // Not known whether a father decides: refused, after the
                // lookup's reports.
                IVREL_EVENT();
                break;
            }
            if (fatherUnseen) {
                // A father the user cannot see: its rights, which decide,
                // give the user nothing.
                char text[600];
                std::snprintf(text, sizeof text, "Access to %s refused: its father is not readable",
                              IE_GetName(current) ? IE_GetName(current) : "");
                IVREL_REPORT(AO_ACCESS_DENIED, text);
                break;
            }
            if (!father) {
                granted = true;
                break;
            }
            if (std::find(met.begin(), met.end(), father) != met.end()) {
                IVREL_REPORT(AO_ACCESS_DENIED, "Instance element is its own father");
                releaseRef(father);
                break;
            }
            current = father;
        }
    } catch (...) {
        IVREL_REPORT(AO_NO_MEMORY, "IE_CheckAccessRight");
        releaseRef(current);  // the one not yet among those met
        granted = false;
    }
    for (InstElem *held : met)
        releaseRef(held);
    return granted ? TRUE : FALSE;
}
