/* The natives of BaseStructure, BaseElement, BaseAttribute and BaseRelation,
 * which only read the base model (the static creates and the deletes are
 * the frame's). */
#include "natives.h"
#include "varnek_base_attribute.h"
#include "varnek_base_element.h"
#include "varnek_base_relation.h"
#include "varnek_base_structure.h"

using namespace varnekjava;

namespace {

// Each constant tells the helpers as which proxy class to read self. It must match the object the
// API function takes: kStructure goes with the BaseStructure_ functions, kElement with the
// BaseElement_ ones, and so on.
constexpr ProxyCache kStructure = kCacheBaseStructure;
constexpr ProxyCache kElement = kCacheBaseElement;
constexpr ProxyCache kAttribute = kCacheBaseAttribute;
constexpr ProxyCache kRelation = kCacheBaseRelation;

// Tests the value and does not cast it: jboolean has 8 bits, so a wider value such as 256 would be
// cut to 0, while here anything but 0 gives JNI_TRUE.
jboolean as_jboolean(ivbool value) noexcept { return value ? JNI_TRUE : JNI_FALSE; }

}  // namespace

/* ---- BaseStructure ---------------------------------------------------------- */

VJ_METHOD(jstring, BaseStructure, getVersion)(JNIEnv *env, jobject self) noexcept
{
    // The API function is passed, not called. The helper applies it to the object behind self and
    // turns its result into a Java string; most natives below follow this pattern with a helper
    // chosen by argument and result.
    return text_native(env, self, kStructure, BaseStructure_GetVersion, VJ_HERE);
}

VJ_METHOD(jobject, BaseStructure, getElementByType)(JNIEnv *env, jobject self, jstring beType) noexcept
{
    // The helper converts the Java string for the call and returns a single object, so no class
    // has to be named.
    return object_by_text(env, self, kStructure, BaseStructure_GetElementByType, beType, VJ_HERE);
}

VJ_METHOD(jobjectArray, BaseStructure, getElements)(JNIEnv *env, jobject self, jstring pattern) noexcept
{
    // A Java object array needs its element class when it is made, even if it stays empty, so
    // helpers that return objects in arrays are given one.
    return objects_by_text(env, self, kStructure, BaseStructure_GetElements, pattern, kBaseElementClass, VJ_HERE);
}

VJ_METHOD(jobjectArray, BaseStructure, getTopLevelElements)(JNIEnv *env, jobject self, jstring pattern) noexcept
{
    return objects_by_text(env, self, kStructure, BaseStructure_GetTopLevelElements, pattern, kBaseElementClass,
                           VJ_HERE);
}

VJ_METHOD(jobjectArray, BaseStructure, listElements)(JNIEnv *env, jobject self, jstring pattern) noexcept
{
    // Takes the same pattern argument as getElements but returns texts, so no element proxies are
    // made and no class is passed.
    return texts_by_text(env, self, kStructure, BaseStructure_ListElements, pattern, VJ_HERE);
}

VJ_METHOD(jobjectArray, BaseStructure, listTopLevelElements)(JNIEnv *env, jobject self, jstring pattern) noexcept
{
    return texts_by_text(env, self, kStructure, BaseStructure_ListTopLevelElements, pattern, VJ_HERE);
}

VJ_METHOD(jobject, BaseStructure, getRelation)(JNIEnv *env, jobject self, jobject elem1, jobject elem2) noexcept
{
    // Written out because this call takes two proxies as arguments. The frame comes first so that
    // it spans the reading of self, the call and the conversion of the result.
    Frame frame(env, self);
    BaseStructure *structure = self_object<BaseStructure>(env, self, kStructure);
    // Declared outside the block because it must outlive the two argument holders, which end
    // before the result is converted.
    BaseRelation *relation = nullptr;
    {
        Proxy first(env, elem1);
        Proxy second(env, elem2);
        // The arguments keep their Java order. It matters because a relation has a direction, with
        // a separate name and range for its inverse.
        relation = BaseStructure_GetRelation(structure, first.as<BaseElement>(), second.as<BaseElement>());
    }
    return object2javaobject(env, relation, VJ_HERE);
}

/* ---- BaseElement ------------------------------------------------------------ */

VJ_METHOD(jstring, BaseElement, getType)(JNIEnv *env, jobject self) noexcept
{
    return text_native(env, self, kElement, BaseElement_GetType, VJ_HERE);
}

VJ_METHOD(jboolean, BaseElement, isTopLevel)(JNIEnv *env, jobject self) noexcept
{
    // value_native hands back the plain ivbool, so the conversion to a Java boolean is done here.
    return as_jboolean(value_native(env, self, kElement, BaseElement_IsTopLevel));
}

VJ_METHOD(jobjectArray, BaseElement, getAttributes)(JNIEnv *env, jobject self, jstring pattern) noexcept
{
    // The class must fit what the API function returns. Storing a proxy in an array of an
    // unrelated class raises an ArrayStoreException, which the C++ compiler cannot foresee.
    return objects_by_text(env, self, kElement, BaseElement_GetAttributes, pattern, kBaseAttributeClass, VJ_HERE);
}

VJ_METHOD(jobjectArray, BaseElement, listAttributes)(JNIEnv *env, jobject self, jstring pattern) noexcept
{
    return texts_by_text(env, self, kElement, BaseElement_ListAttributes, pattern, VJ_HERE);
}

VJ_METHOD(jobjectArray, BaseElement, getAllRelations)(JNIEnv *env, jobject self) noexcept
{
    // Takes no filter, so the helper without an argument serves; getRelationsByType is the
    // counterpart with one.
    return objects_native(env, self, kElement, BaseElement_GetAllRelations, kBaseRelationClass, VJ_HERE);
}

VJ_METHOD(jobjectArray, BaseElement, getRelationsByType)(JNIEnv *env, jobject self, jobject type) noexcept
{
    // The type arrives as a Java enum object, and the helper reads its value before the call.
    return objects_by_enum(env, self, kElement, BaseElement_GetRelationsByType, type, kBaseRelationClass, VJ_HERE);
}

VJ_METHOD(jobjectArray, BaseElement, getRelatedElementsByRelationship)
(JNIEnv *env, jobject self, jobject relationship) noexcept
{
    // The argument describes relations but the results are the elements they lead to, hence
    // kBaseElementClass and not kBaseRelationClass.
    return objects_by_enum(env, self, kElement, BaseElement_GetRelatedElementsByRelationship, relationship,
                           kBaseElementClass, VJ_HERE);
}

VJ_METHOD(jobjectArray, BaseElement, listRelatedElementsByRelationship)
(JNIEnv *env, jobject self, jobject relationship) noexcept
{
    // Selects by relationship as the native above does, but returns texts instead of proxies.
    return texts_by_enum(env, self, kElement, BaseElement_ListRelatedElementsByRelationship, relationship, VJ_HERE);
}

/* ---- BaseAttribute ---------------------------------------------------------- */

VJ_METHOD(jstring, BaseAttribute, getName)(JNIEnv *env, jobject self) noexcept
{
    return text_native(env, self, kAttribute, BaseAttribute_GetName, VJ_HERE);
}

VJ_METHOD(jobject, BaseAttribute, getDataType)(JNIEnv *env, jobject self) noexcept
{
    // The string names the Java enum that the number is turned into. The compiler cannot check it
    // against the API function, so a wrong name would show only at run time.
    return enum_native(env, self, kAttribute, BaseAttribute_GetDataType, "DataType", VJ_HERE);
}

VJ_METHOD(jobject, BaseAttribute, getBaseElement)(JNIEnv *env, jobject self) noexcept
{
    // Goes from the attribute back to its element, the opposite way to BaseElement.getAttributes.
    return object_native(env, self, kAttribute, BaseAttribute_GetBaseElement, VJ_HERE);
}

VJ_METHOD(jobject, BaseAttribute, getEnumerationDefinition)(JNIEnv *env, jobject self) noexcept
{
    return object_native(env, self, kAttribute, BaseAttribute_GetEnumerationDefinition, VJ_HERE);
}

VJ_METHOD(jboolean, BaseAttribute, isObligatory)(JNIEnv *env, jobject self) noexcept
{
    return as_jboolean(value_native(env, self, kAttribute, BaseAttribute_IsObligatory));
}

VJ_METHOD(jboolean, BaseAttribute, isUnique)(JNIEnv *env, jobject self) noexcept
{
    return as_jboolean(value_native(env, self, kAttribute, BaseAttribute_IsUnique));
}

/* ---- BaseRelation ----------------------------------------------------------- */

VJ_METHOD(jobject, BaseRelation, getElem1)(JNIEnv *env, jobject self) noexcept
{
    // getElem1 and getElem2 give the two ends of the relation and differ only in the API function
    // passed, so a mix-up would still compile.
    return object_native(env, self, kRelation, BaseRelation_GetElem1, VJ_HERE);
}

VJ_METHOD(jobject, BaseRelation, getElem2)(JNIEnv *env, jobject self) noexcept
{
    return object_native(env, self, kRelation, BaseRelation_GetElem2, VJ_HERE);
}

VJ_METHOD(jstring, BaseRelation, getRelationName)(JNIEnv *env, jobject self) noexcept
{
    return text_native(env, self, kRelation, BaseRelation_GetRelationName, VJ_HERE);
}

VJ_METHOD(jstring, BaseRelation, getInverseRelationName)(JNIEnv *env, jobject self) noexcept
{
    return text_native(env, self, kRelation, BaseRelation_GetInverseRelationName, VJ_HERE);
}

VJ_METHOD(jobject, BaseRelation, getRelationRange)(JNIEnv *env, jobject self) noexcept
{
    // Both range natives use the same helper; the direction lies in the API function alone.
    return range_native(env, self, kRelation, BaseRelation_GetRelationRange, VJ_HERE);
}

VJ_METHOD(jobject, BaseRelation, getInverseRelationRange)(JNIEnv *env, jobject self) noexcept
{
    return range_native(env, self, kRelation, BaseRelation_GetInverseRelationRange, VJ_HERE);
}

VJ_METHOD(jobject, BaseRelation, getRelationType)(JNIEnv *env, jobject self) noexcept
{
    // RelationType and Relationship are separate Java enums, so this string must not be swapped
    // with the one in getRelationship.
    return enum_native(env, self, kRelation, BaseRelation_GetRelationType, "RelationType", VJ_HERE);
}

VJ_METHOD(jobject, BaseRelation, getRelationship)(JNIEnv *env, jobject self) noexcept
{
    return enum_native(env, self, kRelation, BaseRelation_GetRelationship, "Relationship", VJ_HERE);
}

VJ_METHOD(jobject, BaseRelation, getInverseRelationship)(JNIEnv *env, jobject self) noexcept
{
    // The inverse direction has no enum of its own: its value is turned into the same Relationship
    // enum as the forward one.
    return enum_native(env, self, kRelation, BaseRelation_GetInverseRelationship, "Relationship", VJ_HERE);
}
