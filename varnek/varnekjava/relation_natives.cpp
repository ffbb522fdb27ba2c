/* The natives of ApplicationRelation, and those of ApplicationElement that
 * give an element's relations and related elements (the static create and
 * the deletes are the frame's). */
#include <cstdlib>

#include "natives.h"
#include "varnek_application_element.h"
#include "varnek_application_relation.h"

using namespace varnekjava;

namespace {

// Each call of a shared helper below names the cache that its self is looked up in, and that cache
// has to fit the kernel function passed next to it: kRelation goes with the ApplicationRelation_
// functions, kElement with the ApplicationElement_ functions.
constexpr ProxyCache kRelation = kCacheApplicationRelation;
constexpr ProxyCache kElement = kCacheApplicationElement;

/* A range setter: the Java range as the kernel's range (its 16 bits
 * unchanged, -1 as 65535 for many), freed after the call; none reaches the
 * API, which reports it. */
void set_range(JNIEnv *env, jobject self, jobject range, ivbool (*call)(ApplicationRelation *, const RelationRange *),
               const char *file, long line) noexcept
{
    // As the first local the frame is destroyed last, so it still covers the report of the outcome
    // and the release of the converted range.
    Frame frame(env, self);
    ApplicationRelation *relation = self_object<ApplicationRelation>(env, self, kRelation);
    // The converted range belongs to this function. The kernel sees only the local copy below, so
    // the pointer it gets is good for the length of the call and no longer.
    ApplRelRange *converted = javaobject2relationrange(env, range);
    RelationRange value{};
    if (converted != nullptr) {
        // The casts keep the bit pattern: a Java range of 0 to -1 becomes minimum 0 and maximum
        // 65535, while 1 to 1 stays 1 and 1.
        value.minimum = static_cast<uint16_t>(converted->min);
        value.maximum = static_cast<uint16_t>(converted->max);
    }
    // The call is made even when the conversion gave no range, so the kernel settles that case too
    // and flag_result has an outcome to work on.
    flag_result(env, call(relation, converted != nullptr ? &value : nullptr), file, line);
    std::free(converted);
}

}  // namespace

/* ---- ApplicationRelation ---------------------------------------------------- */

VJ_METHOD(jobject, ApplicationRelation, getBaseRelation)(JNIEnv *env, jobject self) noexcept
{
    // VJ_HERE is expanded here and not in the helper, so the place handed on is that of this
    // native; inside the helper it would be the same for all getters.
    return object_native(env, self, kRelation, ApplicationRelation_GetBaseRelation, VJ_HERE);
}

VJ_METHOD(void, ApplicationRelation, setBaseRelation)(JNIEnv *env, jobject self, jobject baseRel) noexcept
{
    flag_by_proxy(env, self, kRelation, ApplicationRelation_SetBaseRelation, baseRel, VJ_HERE);
}

VJ_METHOD(jobject, ApplicationRelation, getElem1)(JNIEnv *env, jobject self) noexcept
{
    return object_native(env, self, kRelation, ApplicationRelation_GetElem1, VJ_HERE);
}

VJ_METHOD(void, ApplicationRelation, setElem1)(JNIEnv *env, jobject self, jobject applElem) noexcept
{
    // Differs from setElem2 only in the kernel function. Both functions fit the same helper call,
    // so the compiler would not notice if they were swapped.
    flag_by_proxy(env, self, kRelation, ApplicationRelation_SetElem1, applElem, VJ_HERE);
}

VJ_METHOD(jobject, ApplicationRelation, getElem2)(JNIEnv *env, jobject self) noexcept
{
    return object_native(env, self, kRelation, ApplicationRelation_GetElem2, VJ_HERE);
}

VJ_METHOD(void, ApplicationRelation, setElem2)(JNIEnv *env, jobject self, jobject applElem) noexcept
{
    flag_by_proxy(env, self, kRelation, ApplicationRelation_SetElem2, applElem, VJ_HERE);
}

VJ_METHOD(jstring, ApplicationRelation, getRelationName)(JNIEnv *env, jobject self) noexcept
{
    return text_native(env, self, kRelation, ApplicationRelation_GetRelationName, VJ_HERE);
}

VJ_METHOD(void, ApplicationRelation, setRelationName)(JNIEnv *env, jobject self, jstring arName) noexcept
{
    flag_by_text(env, self, kRelation, ApplicationRelation_SetRelationName, arName, VJ_HERE);
}

VJ_METHOD(jstring, ApplicationRelation, getInverseRelationName)(JNIEnv *env, jobject self) noexcept
{
    return text_native(env, self, kRelation, ApplicationRelation_GetInverseRelationName, VJ_HERE);
}

VJ_METHOD(void, ApplicationRelation, setInverseRelationName)(JNIEnv *env, jobject self, jstring arInvName) noexcept
{
    flag_by_text(env, self, kRelation, ApplicationRelation_SetInverseRelationName, arInvName, VJ_HERE);
}

VJ_METHOD(jobject, ApplicationRelation, getRelationRange)(JNIEnv *env, jobject self) noexcept
{
    return range_native(env, self, kRelation, ApplicationRelation_GetRelationRange, VJ_HERE);
}

VJ_METHOD(void, ApplicationRelation, setRelationRange)(JNIEnv *env, jobject self, jobject arRelationRange) noexcept
{
    // Both directions of the range share set_range; the function pointer alone decides whether the
    // forward or the inverse range is written.
    set_range(env, self, arRelationRange, ApplicationRelation_SetRelationRange, VJ_HERE);
}

VJ_METHOD(jobject, ApplicationRelation, getInverseRelationRange)(JNIEnv *env, jobject self) noexcept
{
    return range_native(env, self, kRelation, ApplicationRelation_GetInverseRelationRange, VJ_HERE);
}

VJ_METHOD(void, ApplicationRelation, setInverseRelationRange)
(JNIEnv *env, jobject self, jobject arRelationRange) noexcept
{
    set_range(env, self, arRelationRange, ApplicationRelation_SetInverseRelationRange, VJ_HERE);
}

VJ_METHOD(jobject, ApplicationRelation, getRelationType)(JNIEnv *env, jobject self) noexcept
{
    // The enum's type name is a plain string, which the compiler cannot check against the return
    // type declared in Java.
    return enum_native(env, self, kRelation, ApplicationRelation_GetRelationType, "RelationType", VJ_HERE);
}

VJ_METHOD(void, ApplicationRelation, setRelationType)(JNIEnv *env, jobject self, jobject arRelationType) noexcept
{
    Frame frame(env, self);
    ApplicationRelation *relation = self_object<ApplicationRelation>(env, self, kRelation);
    // The enum is converted before the kernel call, and its number is passed on without a range
    // check here, so an unsuitable value is left to ApplicationRelation_SetRelationType to judge.
    const int32_t type = javaobject2enum(env, arRelationType);
    flag_result(env, ApplicationRelation_SetRelationType(relation, type), VJ_HERE);
}

VJ_METHOD(jobject, ApplicationRelation, getRelationship)(JNIEnv *env, jobject self) noexcept
{
    return enum_native(env, self, kRelation, ApplicationRelation_GetRelationship, "Relationship", VJ_HERE);
}

VJ_METHOD(jobject, ApplicationRelation, getInverseRelationship)(JNIEnv *env, jobject self) noexcept
{
    // Both relationship getters pass the same type name, since the two directions share one enum;
    // the direction lies only in the kernel function.
    return enum_native(env, self, kRelation, ApplicationRelation_GetInverseRelationship, "Relationship", VJ_HERE);
}

/* ---- ApplicationElement: relations and related elements ----------------------- */

VJ_METHOD(jobjectArray, ApplicationElement, getAllRelations)(JNIEnv *env, jobject self) noexcept
{
    // The class constant gives the element type of the returned array and has to agree with what
    // the kernel function lists, here relations.
    return objects_native(env, self, kElement, ApplicationElement_GetAllRelations, kApplicationRelationClass, VJ_HERE);
}

VJ_METHOD(jobjectArray, ApplicationElement, getRelationsByBaseName)
(JNIEnv *env, jobject self, jstring baseRelationName) noexcept
{
    return objects_by_text(env, self, kElement, ApplicationElement_GetRelationsByBaseName, baseRelationName,
                           kApplicationRelationClass, VJ_HERE);
}

VJ_METHOD(jobjectArray, ApplicationElement, getRelationsByType)
(JNIEnv *env, jobject self, jobject aeRelationType) noexcept
{
    return objects_by_enum(env, self, kElement, ApplicationElement_GetRelationsByType, aeRelationType,
                           kApplicationRelationClass, VJ_HERE);
}

VJ_METHOD(jobjectArray, ApplicationElement, getAllRelatedElements)(JNIEnv *env, jobject self) noexcept
{
    return objects_native(env, self, kElement, ApplicationElement_GetAllRelatedElements, kApplicationElementClass,
                          VJ_HERE);
}

VJ_METHOD(jobjectArray, ApplicationElement, getRelatedElementsByRelationship)
(JNIEnv *env, jobject self, jobject aeRelationship) noexcept
{
    return objects_by_enum(env, self, kElement, ApplicationElement_GetRelatedElementsByRelationship, aeRelationship,
                           kApplicationElementClass, VJ_HERE);
}

VJ_METHOD(jobjectArray, ApplicationElement, listAllRelatedElements)(JNIEnv *env, jobject self) noexcept
{
    // Answers texts and not proxies, so no class constant is passed, unlike in
    // getAllRelatedElements.
    return texts_native(env, self, kElement, ApplicationElement_ListAllRelatedElements, VJ_HERE);
}

VJ_METHOD(jobjectArray, ApplicationElement, listRelatedElementsByRelationship)
(JNIEnv *env, jobject self, jobject aeRelationship) noexcept
{
    return texts_by_enum(env, self, kElement, ApplicationElement_ListRelatedElementsByRelationship, aeRelationship,
                         VJ_HERE);
}
