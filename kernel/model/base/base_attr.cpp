// Base attributes: an attribute of a base element, with its name and data
// type kept in a variable, an enumeration name and the key, unique and
// obligatory flags.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "model/base/base_model.h"
#include "foundation/errors/boundary.h"
#include "objects/held_reference.h"
#include "objects/kind.h"
#include "objects/kind_ops.h"
#include "objects/object_check.h"
#include "objects/report.h"
#include "ivrel_base_model.h"
#include "ivrel_error.h"
#include "ivrel_object.h"
#include "ivrel_string.h"
#include "ivrel_trace.h"
#include "ivrel_variable.h"

namespace {

// Implements base attributes as counted objects behind exported C routines, which check the
// object's kind before they touch the record. Name and data type live in a Variable that may be
// absent: BA_Create with a name, BA_SetName or BA_SetDataTypeByName makes it, and BA_GetName and
// BA_GetDataType report an error until then. The three yes/no properties share one flags word,
// while the enumeration name is a separate string that can be read only once the data type is
// DT_ENUM. An attribute listed in a base element also holds that element as its owner.
constexpr uint32_t kKey = 0x1;
constexpr uint32_t kUnique = 0x2;
constexpr uint32_t kObligatory = 0x4;
constexpr const char *kMissing = "BaseAttr";

// Ids of base attributes: every attribute made takes the next one, also
// when several threads make them at once.
std::atomic<int32_t> g_nextId{1};

// Ties the record to its object type, its exported operations and its teardown for the ivrel::Kind
// template, through which the routines below create, check, count and destroy attributes.
struct BaseAttrKind {
    using Record = BaseAttr;
    using Operations = ivrel::Operations<BA_Copy, BA_Delete, BA_Print, BA_IncreaseRef>;
    static constexpr uint32_t type = OBJ_BASEATTR;
    static constexpr const char *shortWord = "BA";
    static constexpr const char *missing = kMissing;

    // Gives back what the record holds: the variable, the owner's reference and the enumeration
    // name. A failing VAR_Delete is only noted as an event, so the rest is still given back.
    static void teardown(BaseAttr *attribute) noexcept
    {
        if (attribute->variable && !VAR_Delete(attribute->variable))
            IVREL_EVENT();
        // The owner's reference: a no-op while the owner itself is being
        // destroyed (its attribute collection gives the attributes back).
        if (attribute->owner)
            releaseRef(attribute->owner);
        free(attribute->enumName);
    }
};
using BaseAttrs = ivrel::Kind<BaseAttrKind>;

BaseAttr *attribute_of(void *object) { return static_cast<BaseAttr *>(object); }

// The name is asked for with share TRUE, so the caller is lent the string and has nothing to free.
// An attribute without a variable still causes BA_GetName's report here.
constexpr ivrel::KindOps kBaseAttrOps{
    .type = OBJ_BASEATTR,
    .name = [](void *attribute) noexcept -> const char * { return BA_GetName(attribute_of(attribute), TRUE); },
    .compare_name = [](void *attribute, const char *key,
                       int32_t mode) noexcept { return BA_CompareName(attribute_of(attribute), key, mode); },
};

// Sets or clears one property and leaves the others alone: flags 0x5 with kUnique and TRUE become
// 0x7, and kKey with FALSE then gives 0x6.
void set_bit(BaseAttr *attribute, uint32_t bit, ivbool flag)
{
    // Only the lowest bit of the flag counts: 3 sets the property, but 2 clears it although it is
    // not zero.
    if (flag & 1)
        attribute->flags |= bit;
    else
        attribute->flags &= ~bit;
}

// The variable's own name, nullptr when it is unnamed, without the report
// VAR_GetName gives for that: an unnamed variable is the one that matches
// an absent key.
const char *variable_name(Variable *variable)
{
    return VAR_CompareName(variable, nullptr, STRCMP_EXACT) == 0 ? nullptr : VAR_GetName(variable, TRUE);
}

// The variable of the attribute, made unnamed when it has none; nullptr
// after the variable's own report.
Variable *variable_made(BaseAttr *attribute)
{
    // A failed VAR_Create leaves the field at nullptr, so a later call tries again.
    if (!attribute->variable && !(attribute->variable = VAR_Create(nullptr)))
        IVREL_EVENT();
    return attribute->variable;
}

}  // namespace

IVREL_REGISTER_KIND(kBaseAttrOps)

extern "C" IVREL_API BaseAttr *BA_Create(const char *name) noexcept
{
    BaseAttr *attribute = BaseAttrs::create();
    if (!attribute) {
        IVREL_REPORT(AO_NO_MEMORY, "BA_Create");
        return nullptr;
    }
    // Relaxed order is enough because only the uniqueness of the number matters and no other data
    // is published through the counter. An id is not given back when the creation fails further
    // down, so ids can have gaps.
    attribute->id.low = static_cast<uint32_t>(g_nextId.fetch_add(1, std::memory_order_relaxed));
    attribute->id.high = 0;
    if (name && !(attribute->variable = VAR_Create(name))) {
        IVREL_EVENT();
        BaseAttrs::destroy(attribute);
        return nullptr;
    }
    return attribute;
}

// The copy gets an id of its own and has no owner; BE_Copy sets the owner afterwards.
extern "C" IVREL_API BaseAttr *BA_Copy(BaseAttr *attribute) noexcept
{
    IVREL_CHECK_KIND(BaseAttrs, attribute, nullptr);
    BaseAttr *copy = BA_Create(nullptr);
    if (!copy) {
        IVREL_EVENT();
        return nullptr;
    }
    if (attribute->variable && !(copy->variable = VAR_Copy(attribute->variable))) {
        IVREL_EVENT();
        BaseAttrs::destroy(copy);
        return nullptr;
    }
    // Only the key property is carried over: flags 0x7 give a copy with 0x1, so BA_Compare can
    // tell the two apart.
    copy->flags = attribute->flags & kKey;
    return copy;
}

// Gives back one reference; the attribute lives on while others hold it.
extern "C" IVREL_API ivbool BA_Delete(BaseAttr *attribute) noexcept
{
    IVREL_CHECK_KIND(BaseAttrs, attribute, FALSE);
    return BaseAttrs::release(attribute);
}

extern "C" IVREL_API ivbool BA_IncreaseRef(BaseAttr *attribute) noexcept
{
    IVREL_CHECK_KIND(BaseAttrs, attribute, FALSE);
    BaseAttrs::increase(attribute);
    return TRUE;
}

extern "C" IVREL_API ivbool BA_Print(BaseAttr *attribute) noexcept
{
    IVREL_CHECK_KIND(BaseAttrs, attribute, FALSE);
    // Building the text can throw for lack of memory, and an exception leaving a noexcept routine
    // would end the process; guarded turns it into FALSE.
    return ivrel::guarded<ivbool>(FALSE, "BA_Print", [&] {
        const char *name = nullptr;
        const char *typeName = nullptr;
        if (attribute->variable) {
            name = variable_name(attribute->variable);
            typeName = VAR_GetDataTypeName(attribute->variable);
        }
        char head[64];
        // The fixed part needs at most 31 bytes, with 11 for the longest int and one for the
        // terminator. The name has no such bound and is therefore appended to the string instead.
        std::snprintf(head, sizeof head, "\nBASEATTR %d, name = ", static_cast<int>(attribute->id.low));
        std::string line = head;
        line += ivrel::shown_name(name);
        line += ", DATATYPE ";
        line += typeName ? typeName : "Unknown";
        line += ", KEY ";
        line += (attribute->flags & kKey) ? "yes" : "no";
        // The line is passed as an argument and not as the format, so a percent sign in a name is
        // printed as it stands.
        IVREL_Debug("%s\n", 0, line.c_str());
        return TRUE;
    });
}

extern "C" IVREL_API char *BA_GetName(BaseAttr *attribute, ivbool share) noexcept
{
    IVREL_CHECK_KIND(BaseAttrs, attribute, nullptr);
    if (!attribute->variable) {
        IVREL_REPORT(AO_NO_ATTROBJ, kMissing);
        return nullptr;
    }
    return VAR_GetName(attribute->variable, share);
}

// On an attribute without a variable this makes one even for a NULL name; the attribute is then
// unnamed, and BA_GetName no longer reports a missing variable.
extern "C" IVREL_API ivbool BA_SetName(BaseAttr *attribute, const char *name) noexcept
{
    IVREL_CHECK_KIND(BaseAttrs, attribute, FALSE);
    if (!attribute->variable) {
        if (!(attribute->variable = VAR_Create(name))) {
            IVREL_EVENT();
            return FALSE;
        }
        return TRUE;
    }
    return VAR_SetName(attribute->variable, name);
}

// DT_UNKNOWN is no sure sign of failure, since a variable can have that type itself.
extern "C" IVREL_API DataType BA_GetDataType(BaseAttr *attribute) noexcept
{
    IVREL_CHECK_KIND(BaseAttrs, attribute, DT_UNKNOWN);
    if (!attribute->variable) {
        IVREL_REPORT(AO_NO_ATTROBJ, kMissing);
        return DT_UNKNOWN;
    }
    return VAR_GetDataType(attribute->variable);
}

extern "C" IVREL_API ivbool BA_SetDataTypeByName(BaseAttr *attribute, const char *typeName) noexcept
{
    IVREL_CHECK_KIND(BaseAttrs, attribute, FALSE);
    // NameToDataType answers DT_UNKNOWN for an unknown name as well as for
    // the names of DT_UNKNOWN itself.
    if (!typeName || (NameToDataType(typeName) == DT_UNKNOWN && strcasecompare(typeName, "DT_UNKNOWN") != 0 &&
                      strcasecompare(typeName, "Unknown") != 0)) {
        IVREL_REPORT(AO_WRONG_BA_DATATYPE, typeName);
        return FALSE;
    }
    // Reached only with an accepted type name, so a wrong one does not leave a new variable
    // behind.
    Variable *variable = variable_made(attribute);
    if (!variable)
        return FALSE;
    if (!VAR_SetDataTypeByName(variable, typeName)) {
        IVREL_EVENT();
        return FALSE;
    }
    return TRUE;
}

// With share the stored string is lent, and stays valid until BA_SetEnumDefName replaces it or the
// attribute is destroyed; otherwise the caller owns the copy. The data type is judged first, so an
// attribute that is not DT_ENUM gets AO_INVALID_DATATYPE even when the name is missing too.
extern "C" IVREL_API char *BA_GetEnumDefName(BaseAttr *attribute, ivbool share) noexcept
{
    IVREL_CHECK_KIND(BaseAttrs, attribute, nullptr);
    return ivrel::guarded<char *>(nullptr, "BA_GetEnumDefName", [&]() -> char * {
        const DataType type = attribute->variable ? VAR_GetDataType(attribute->variable) : DT_UNKNOWN;
        if (type != DT_ENUM || !attribute->enumName) {
            const char *name = attribute->variable ? variable_name(attribute->variable) : nullptr;
            std::string text = type != DT_ENUM
                                   ? "Datatype must be DT_ENUM to have a enumeration type at base attribute "
                                   : "Datatype is DT_ENUM but the enumeration name is missing at base "
                                     "attribute ";
            text += ivrel::shown_name(name);
            text += "!";
            IVREL_REPORT(type != DT_ENUM ? AO_INVALID_DATATYPE : AO_MISSING_VALUE, text.c_str());
            return nullptr;
        }
        if (share)
            return attribute->enumName;
        char *copy = strclone(attribute->enumName);
        if (!copy)
            IVREL_REPORT(AO_NO_MEMORY, "BA_GetEnumDefName");
        return copy;
    });
}

// NULL removes the name. The data type is not checked, so the name may be set before the type
// becomes DT_ENUM.
extern "C" IVREL_API ivbool BA_SetEnumDefName(BaseAttr *attribute, const char *name) noexcept
{
    IVREL_CHECK_KIND(BaseAttrs, attribute, FALSE);
    char *copy = nullptr;
    if (name && !(copy = strclone(name))) {
        IVREL_REPORT(AO_NO_MEMORY, "BA_SetEnumDefName");
        return FALSE;
    }
    // The old string is freed only after the copy exists: a failed copy keeps the old name, and
    // the caller may pass the very string that BA_GetEnumDefName lent.
    free(attribute->enumName);
    attribute->enumName = copy;
    return TRUE;
}

// The element comes with a reference that the caller must give back; nullptr without a report
// means that there is no owner.
extern "C" IVREL_API BaseElem *BA_GetBaseElem(BaseAttr *attribute) noexcept
{
    IVREL_CHECK_KIND(BaseAttrs, attribute, nullptr);
    if (attribute->owner)
        increaseRef(attribute->owner);
    return attribute->owner;
}

// The attribute holds its owner, and NULL detaches it. BE_AddAttribute calls this after listing
// the attribute, because the element counts listed attributes as its internal references; a hold
// by an unlisted attribute would count as one from outside.
extern "C" IVREL_API ivbool BA_SetBaseElem(BaseAttr *attribute, BaseElem *element) noexcept
{
    IVREL_CHECK_KIND(BaseAttrs, attribute, FALSE);
    if (element)
        IVREL_CHECK_OBJ(element, OBJ_BASEELEM, "BaseElem", "BE", FALSE);
    ivrel::hold(attribute->owner, element);
    return TRUE;
}

extern "C" IVREL_API ivbool BA_isKey(BaseAttr *attribute) noexcept
{
    IVREL_CHECK_KIND(BaseAttrs, attribute, FALSE);
    return (attribute->flags & kKey) ? TRUE : FALSE;
}

extern "C" IVREL_API ivbool BA_SetKey(BaseAttr *attribute, ivbool flag) noexcept
{
    IVREL_CHECK_KIND(BaseAttrs, attribute, FALSE);
    set_bit(attribute, kKey, flag);
    return TRUE;
}

extern "C" IVREL_API ivbool BA_IsUnique(BaseAttr *attribute) noexcept
{
    IVREL_CHECK_KIND(BaseAttrs, attribute, FALSE);
    return (attribute->flags & kUnique) ? TRUE : FALSE;
}

extern "C" IVREL_API ivbool BA_SetUnique(BaseAttr *attribute, ivbool flag) noexcept
{
    IVREL_CHECK_KIND(BaseAttrs, attribute, FALSE);
    set_bit(attribute, kUnique, flag);
    return TRUE;
}

extern "C" IVREL_API ivbool BA_IsObligatory(BaseAttr *attribute) noexcept
{
    IVREL_CHECK_KIND(BaseAttrs, attribute, FALSE);
    return (attribute->flags & kObligatory) ? TRUE : FALSE;
}

extern "C" IVREL_API ivbool BA_SetObligatory(BaseAttr *attribute, ivbool flag) noexcept
{
    IVREL_CHECK_KIND(BaseAttrs, attribute, FALSE);
    set_bit(attribute, kObligatory, flag);
    return TRUE;
}

// BE_GetBaseAttrByName and BE_ListBaseAttrByName search with this, taking 0 as a match. An
// attribute without a variable matches a NULL key or "*" in every mode; any other key is reported.
extern "C" IVREL_API int32_t BA_CompareName(BaseAttr *attribute, const char *key, int32_t mode) noexcept
{
    IVREL_CHECK_OBJ_FMT(attribute, OBJ_BASEATTR, kMissing, "Expected: BA, input: %d", STRCMP_NO_COMPARISON);
    if (!attribute->variable) {
        if (!key || std::strcmp(key, "*") == 0)
            return 0;
        IVREL_REPORT(AO_NO_ATTROBJ, kMissing);
        return STRCMP_NO_COMPARISON;
    }
    return VAR_CompareName(attribute->variable, key, mode);
}

// The first difference decides, in the order name, data type, key, unique, obligatory. Id, owner
// and enumeration name take no part.
extern "C" IVREL_API int32_t BA_Compare(BaseAttr *a, BaseAttr *b) noexcept
{
    IVREL_CHECK_OBJ_FMT(a, OBJ_BASEATTR, kMissing, "Expected: BA, input: %d", STRCMP_NO_COMPARISON);
    IVREL_CHECK_OBJ_FMT(b, OBJ_BASEATTR, kMissing, "Expected: BA, input: %d", STRCMP_NO_COMPARISON);
    if (!a->variable) {
        IVREL_REPORT(AO_NO_ATTROBJ, kMissing);
        return 1;
    }
    // The other attribute's name as its compare reads it: none for an
    // attribute without variable or an unnamed variable.
    const char *otherName = b->variable ? variable_name(b->variable) : nullptr;
    if (int32_t byName = VAR_CompareName(a->variable, otherName, STRCMP_EXACT); byName != 0)
        return byName;
    const DataType otherType = b->variable ? VAR_GetDataType(b->variable) : DT_UNKNOWN;
    if (int32_t byType = VAR_GetDataType(a->variable) - otherType; byType != 0)
        return byType;
    for (uint32_t bit : {kKey, kUnique, kObligatory}) {
        // Each property counts as 0 or 1: flags 0x1 against 0x6 give 1 at the key at once, while
        // 0x3 against 0x7 agree until obligatory gives -1.
        const int32_t difference = ((a->flags & bit) ? 1 : 0) - ((b->flags & bit) ? 1 : 0);
        if (difference != 0)
            return difference;
    }
    return 0;
}
