/* The natives of ApplicationStructure and ApplicationElement that change the
 * model, and those of an element's rights, security level and initial
 * rights. */
#include "natives.h"
#include "varnek_application_element.h"
#include "varnek_application_structure.h"

using namespace varnekjava;

namespace {

// Each native takes the C object behind the Java self, converts its arguments, calls one function
// of the model and turns the result into a Java value or hands it to a flag helper. Natives of a
// common shape pass the model function to a shared helper as an argument. The others spell the
// steps out: a Frame first, then self_object, then the converted arguments, then the call. As C++
// destroys locals in reverse order, the argument holders end before the Frame does.
constexpr ProxyCache kStructure = kCacheApplicationStructure;
constexpr ProxyCache kElement = kCacheApplicationElement;

}  // namespace

/* ---- ApplicationStructure ------------------------------------------------- */

VJ_METHOD(jobject, ApplicationStructure, createElement)(JNIEnv *env, jobject self, jobject baseElem) noexcept
{
    Frame frame(env, self);
    ApplicationStructure *structure = self_object<ApplicationStructure>(env, self, kStructure);
    ApplicationElement *element = nullptr;
    {
        // The inner block ends the Proxy of the base element as soon as the model call is done,
        // before the new element is converted; element is declared outside so that it outlives the
        // block.
        Proxy base(env, baseElem);
        element = ApplicationStructure_CreateElement(structure, base.as<BaseElement>());
    }
    return object2javaobject(env, element, VJ_HERE);
}

VJ_METHOD(jobject, ApplicationStructure, createRelation)(JNIEnv *env, jobject self) noexcept
{
    return object_native(env, self, kStructure, ApplicationStructure_CreateRelation, VJ_HERE);
}

// The text helper converts enumName for the model call; removeEnumerationDefinition uses its flag
// counterpart, as it has no object to return.
VJ_METHOD(jobject, ApplicationStructure, createEnumerationDefinition)
(JNIEnv *env, jobject self, jstring enumName) noexcept
{
    return object_by_text(env, self, kStructure, ApplicationStructure_CreateEnumerationDefinition, enumName, VJ_HERE);
}

VJ_METHOD(void, ApplicationStructure, removeEnumerationDefinition)(JNIEnv *env, jobject self, jstring enumName) noexcept
{
    flag_by_text(env, self, kStructure, ApplicationStructure_RemoveEnumerationDefinition, enumName, VJ_HERE);
}

VJ_METHOD(void, ApplicationStructure, removeElement)(JNIEnv *env, jobject self, jobject applElem) noexcept
{
    // The removed element is itself a Java object, so the helper for a proxy argument is used
    // instead of the one for text.
    flag_by_proxy(env, self, kStructure, ApplicationStructure_RemoveElement, applElem, VJ_HERE);
}

VJ_METHOD(void, ApplicationStructure, removeRelation)(JNIEnv *env, jobject self, jobject applRel) noexcept
{
    flag_by_proxy(env, self, kStructure, ApplicationStructure_RemoveRelation, applRel, VJ_HERE);
}

/* ---- ApplicationElement ----------------------------------------------------- */

VJ_METHOD(void, ApplicationElement, setName)(JNIEnv *env, jobject self, jstring aeName) noexcept
{
    flag_by_text(env, self, kElement, ApplicationElement_SetName, aeName, VJ_HERE);
}

VJ_METHOD(void, ApplicationElement, setBaseElement)(JNIEnv *env, jobject self, jobject baseElem) noexcept
{
    flag_by_proxy(env, self, kElement, ApplicationElement_SetBaseElement, baseElem, VJ_HERE);
}

VJ_METHOD(jobjectArray, ApplicationElement, getRights)(JNIEnv *env, jobject self) noexcept
{
    return acl_native(env, self, kElement, ApplicationElement_GetRights);
}

VJ_METHOD(void, ApplicationElement, setRights)
(JNIEnv *env, jobject self, jobject usergroup, jint rights, jobject set) noexcept
{
    Frame frame(env, self);
    ApplicationElement *element = self_object<ApplicationElement>(env, self, kElement);
    // A named local, so the object that group.as lends to the call below stays held until the
    // native returns.
    Proxy group(env, usergroup);
    const int32_t setType = javaobject2enum(env, set);
    flag_result(
        env, ApplicationElement_SetRights(element, group.as<InstanceElement>(), static_cast<int32_t>(rights), setType),
        VJ_HERE);
}

VJ_METHOD(jint, ApplicationElement, getSecurityLevel)(JNIEnv *env, jobject self) noexcept
{
    return value_native(env, self, kElement, ApplicationElement_GetSecurityLevel);
}

VJ_METHOD(void, ApplicationElement, setSecurityLevel)(JNIEnv *env, jobject self, jint secLevel, jobject set) noexcept
{
    // Has no object argument besides the enum, so no Proxy is needed; otherwise the steps are
    // those of setRights.
    Frame frame(env, self);
    ApplicationElement *element = self_object<ApplicationElement>(env, self, kElement);
    const int32_t setType = javaobject2enum(env, set);
    flag_result(env, ApplicationElement_SetSecurityLevel(element, static_cast<int32_t>(secLevel), setType), VJ_HERE);
}

VJ_METHOD(jobjectArray, ApplicationElement, getInitialRights)(JNIEnv *env, jobject self) noexcept
{
    Frame frame(env, self);
    ApplicationElement *element = self_object<ApplicationElement>(env, self, kElement);
    // The element's own sequence, lent: converted, not deleted.
    const InitialRightSequence *rights = ApplicationElement_GetInitialRights(element);
    // Without a sequence Java receives null, not an empty array.
    if (rights == nullptr) {
        return nullptr;
    }
    return initialrightsequence2objectarray(env, rights);
}

VJ_METHOD(void, ApplicationElement, setInitialRights)
(JNIEnv *env, jobject self, jobject usergroup, jint rights, jobject refAid, jobject set) noexcept
{
    Frame frame(env, self);
    ApplicationElement *element = self_object<ApplicationElement>(env, self, kElement);
    Proxy group(env, usergroup);
    // Holds the converted id for the whole native, so the value from reference.get() is still
    // there while the model function runs.
    LongLong reference(env, refAid);
    const int32_t setType = javaobject2enum(env, set);
    flag_result(env,
                ApplicationElement_SetInitialRights(element, group.as<InstanceElement>(), static_cast<int32_t>(rights),
                                                    reference.get(), setType),
                VJ_HERE);
}

VJ_METHOD(jobjectArray, ApplicationElement, getInitialRightRelations)(JNIEnv *env, jobject self) noexcept
{
    // The class is named explicitly, as the elements of the returned Java array are relations and
    // not elements like self.
    return objects_native(env, self, kElement, ApplicationElement_GetInitialRightRelations, kApplicationRelationClass,
                          VJ_HERE);
}

VJ_METHOD(void, ApplicationElement, setInitialRightRelation)
(JNIEnv *env, jobject self, jobject applRel, jboolean set) noexcept
{
    Frame frame(env, self);
    ApplicationElement *element = self_object<ApplicationElement>(env, self, kElement);
    Proxy relation(env, applRel);
    // The jboolean is reduced to exactly 1 or 0 for the model function's flag argument.
    flag_result(env,
                ApplicationElement_SetInitialRightRelation(element, relation.as<ApplicationRelation>(), set ? 1 : 0),
                VJ_HERE);
}
