/* The natives of ApplicationStructure and ApplicationElement that read the
 * model, find elements and instances and make and remove attributes and
 * instances (the static creates and the deletes are the frame's). */
#include <cstdlib>

#include "natives.h"
#include "varnek_application_element.h"
#include "varnek_application_structure.h"
#include "varnek_ods_records.h"

using namespace varnekjava;

namespace {

// Each native takes one Java call on a structure or an element to the C function of the same name
// and hands the result back. The proxy self becomes its C object through kStructure or kElement,
// the C function runs, and a result helper makes the Java value, with VJ_HERE giving the place to
// report. Calls without argument or with one text go whole through helpers such as object_native
// and texts_by_text. Ids, id lists, pairs of elements and the recursive flag are converted by
// hand, and there the order of converting, calling and freeing counts.
constexpr ProxyCache kStructure = kCacheApplicationStructure;
constexpr ProxyCache kElement = kCacheApplicationElement;

}  // namespace

/* ---- ApplicationStructure ------------------------------------------------- */

VJ_METHOD(void, ApplicationStructure, check)(JNIEnv *env, jobject self) noexcept
{
    // Frame is the first local of each native that is written out by hand, so C++ destroys it
    // last, after the converted arguments.
    Frame frame(env, self);
    ApplicationStructure *structure = self_object<ApplicationStructure>(env, self, kStructure);
    // The Java method is void, so the C return value cannot be handed back; flag_result gets it
    // together with the place to report.
    flag_result(env, ApplicationStructure_Check(structure), VJ_HERE);
}

VJ_METHOD(jobject, ApplicationStructure, getSession)(JNIEnv *env, jobject self) noexcept
{
    // The C function is passed as a pointer, so the helper can turn self into its C object before
    // the call is made.
    return object_native(env, self, kStructure, ApplicationStructure_GetSession, VJ_HERE);
}

VJ_METHOD(jobject, ApplicationStructure, getEnumerationDefinition)(JNIEnv *env, jobject self, jstring name) noexcept
{
    return object_by_text(env, self, kStructure, ApplicationStructure_GetEnumerationDefinition, name, VJ_HERE);
}

VJ_METHOD(jobjectArray, ApplicationStructure, listEnumerations)(JNIEnv *env, jobject self) noexcept
{
    return texts_native(env, self, kStructure, ApplicationStructure_ListEnumerations, VJ_HERE);
}

VJ_METHOD(jobject, ApplicationStructure, getElementById)(JNIEnv *env, jobject self, jobject aid) noexcept
{
    Frame frame(env, self);
    ApplicationStructure *structure = self_object<ApplicationStructure>(env, self, kStructure);
    // The converted id lives to the end of the native, so what id.get() gives holds good through
    // the C call in the return statement.
    LongLong id(env, aid);
    return object2javaobject(env, ApplicationStructure_GetElementById(structure, id.get()), VJ_HERE);
}

VJ_METHOD(jobject, ApplicationStructure, getElementByName)(JNIEnv *env, jobject self, jstring name) noexcept
{
    return object_by_text(env, self, kStructure, ApplicationStructure_GetElementByName, name, VJ_HERE);
}

VJ_METHOD(jobjectArray, ApplicationStructure, getElements)(JNIEnv *env, jobject self, jstring pattern) noexcept
{
    // The class handed in is that of the array's elements. A Java object array is made with its
    // element class, so it is needed even for a result without elements.
    return objects_by_text(env, self, kStructure, ApplicationStructure_GetElements, pattern, kApplicationElementClass,
                           VJ_HERE);
}

VJ_METHOD(jobjectArray, ApplicationStructure, getElementsByBaseType)
(JNIEnv *env, jobject self, jstring baseType) noexcept
{
    return objects_by_text(env, self, kStructure, ApplicationStructure_GetElementsByBaseType, baseType,
                           kApplicationElementClass, VJ_HERE);
}

VJ_METHOD(jobjectArray, ApplicationStructure, getTopLevelElements)(JNIEnv *env, jobject self, jstring baseType) noexcept
{
    return objects_by_text(env, self, kStructure, ApplicationStructure_GetTopLevelElements, baseType,
                           kApplicationElementClass, VJ_HERE);
}

VJ_METHOD(jobjectArray, ApplicationStructure, listElements)(JNIEnv *env, jobject self, jstring pattern) noexcept
{
    // Returns texts, where getElements hands the same pattern on and returns an array of element
    // objects.
    return texts_by_text(env, self, kStructure, ApplicationStructure_ListElements, pattern, VJ_HERE);
}

VJ_METHOD(jobjectArray, ApplicationStructure, listElementsByBaseType)
(JNIEnv *env, jobject self, jstring baseType) noexcept
{
    return texts_by_text(env, self, kStructure, ApplicationStructure_ListElementsByBaseType, baseType, VJ_HERE);
}

VJ_METHOD(jobjectArray, ApplicationStructure, listTopLevelElements)
(JNIEnv *env, jobject self, jstring baseType) noexcept
{
    return texts_by_text(env, self, kStructure, ApplicationStructure_ListTopLevelElements, baseType, VJ_HERE);
}

VJ_METHOD(jobject, ApplicationStructure, getInstanceByAsamPath)(JNIEnv *env, jobject self, jstring asamPath) noexcept
{
    return object_by_text(env, self, kStructure, ApplicationStructure_GetInstanceByAsamPath, asamPath, VJ_HERE);
}

VJ_METHOD(jobjectArray, ApplicationStructure, getInstancesById)(JNIEnv *env, jobject self, jobjectArray ieIds) noexcept
{
    Frame frame(env, self);
    ApplicationStructure *structure = self_object<ApplicationStructure>(env, self, kStructure);
    ElemIdSequence *ids = javaobjectarray2elemidsequence(env, ieIds);
    // A null list alone is no error and goes on to the C function as null. Only null together with
    // a raised conversion error ends the call, before the model is asked.
    if (ids == nullptr && conversion_raised()) {
        return nullptr;
    }
    ObjectList *instances = ApplicationStructure_GetInstancesById(structure, ids);
    // The id list belongs to this native. It is freed before the result is converted, so it is
    // gone whichever way objects_result ends.
    ElemIdSequenceDelete(ids);
    return objects_result(env, instances, kInstanceElementClass, VJ_HERE);
}

VJ_METHOD(jobjectArray, ApplicationStructure, getRelations)
(JNIEnv *env, jobject self, jobject applElem1, jobject applElem2) noexcept
{
    Frame frame(env, self);
    ApplicationStructure *structure = self_object<ApplicationStructure>(env, self, kStructure);
    // Declared outside the block, so that the list outlives the two argument proxies.
    ObjectList *relations = nullptr;
    {
        // Both proxies are destroyed at the closing brace, after the C call has used their
        // elements and before objects_result makes Java objects.
        Proxy elem1(env, applElem1);
        Proxy elem2(env, applElem2);
        relations = ApplicationStructure_GetRelations(structure, elem1.as<ApplicationElement>(),
                                                      elem2.as<ApplicationElement>());
    }
    return objects_result(env, relations, kApplicationRelationClass, VJ_HERE);
}

/* ---- ApplicationElement ----------------------------------------------------- */

VJ_METHOD(jstring, ApplicationElement, getName)(JNIEnv *env, jobject self) noexcept
{
    return text_native(env, self, kElement, ApplicationElement_GetName, VJ_HERE);
}

VJ_METHOD(jobject, ApplicationElement, getId)(JNIEnv *env, jobject self) noexcept
{
    Frame frame(env, self);
    ApplicationElement *element = self_object<ApplicationElement>(env, self, kElement);
    // The id goes back as a Java object and not as a long, as it also comes in with
    // getInstanceById and removeInstance.
    return id_result(env, ApplicationElement_GetId(element), VJ_HERE);
}

VJ_METHOD(jobject, ApplicationElement, getApplicationStructure)(JNIEnv *env, jobject self) noexcept
{
    return object_native(env, self, kElement, ApplicationElement_GetApplicationStructure, VJ_HERE);
}

VJ_METHOD(jobject, ApplicationElement, getBaseElement)(JNIEnv *env, jobject self) noexcept
{
    return object_native(env, self, kElement, ApplicationElement_GetBaseElement, VJ_HERE);
}

VJ_METHOD(jobject, ApplicationElement, createAttribute)(JNIEnv *env, jobject self) noexcept
{
    return object_native(env, self, kElement, ApplicationElement_CreateAttribute, VJ_HERE);
}

VJ_METHOD(jobject, ApplicationElement, getAttributeByName)(JNIEnv *env, jobject self, jstring aaName) noexcept
{
    return object_by_text(env, self, kElement, ApplicationElement_GetAttributeByName, aaName, VJ_HERE);
}

VJ_METHOD(jobject, ApplicationElement, getAttributeByBaseName)(JNIEnv *env, jobject self, jstring baName) noexcept
{
    return object_by_text(env, self, kElement, ApplicationElement_GetAttributeByBaseName, baName, VJ_HERE);
}

VJ_METHOD(jobjectArray, ApplicationElement, getAttributes)(JNIEnv *env, jobject self, jstring pattern) noexcept
{
    return objects_by_text(env, self, kElement, ApplicationElement_GetAttributes, pattern, kApplicationAttributeClass,
                           VJ_HERE);
}

VJ_METHOD(jobjectArray, ApplicationElement, listAttributes)(JNIEnv *env, jobject self, jstring pattern) noexcept
{
    return texts_by_text(env, self, kElement, ApplicationElement_ListAttributes, pattern, VJ_HERE);
}

VJ_METHOD(void, ApplicationElement, removeAttribute)(JNIEnv *env, jobject self, jobject applAttr) noexcept
{
    // The attribute is given by its proxy and not by its name, so applAttr has to stand for a C
    // attribute.
    flag_by_proxy(env, self, kElement, ApplicationElement_RemoveAttribute, applAttr, VJ_HERE);
}

VJ_METHOD(jobject, ApplicationElement, createInstance)(JNIEnv *env, jobject self, jstring ieName) noexcept
{
    return object_by_text(env, self, kElement, ApplicationElement_CreateInstance, ieName, VJ_HERE);
}

VJ_METHOD(jobject, ApplicationElement, getInstanceById)(JNIEnv *env, jobject self, jobject ieId) noexcept
{
    Frame frame(env, self);
    ApplicationElement *element = self_object<ApplicationElement>(env, self, kElement);
    // As in getElementById, the id object has to outlive the C call in the return statement.
    LongLong id(env, ieId);
    return object2javaobject(env, ApplicationElement_GetInstanceById(element, id.get()), VJ_HERE);
}

VJ_METHOD(jobject, ApplicationElement, getInstanceByName)(JNIEnv *env, jobject self, jstring ieName) noexcept
{
    return object_by_text(env, self, kElement, ApplicationElement_GetInstanceByName, ieName, VJ_HERE);
}

VJ_METHOD(jobject, ApplicationElement, getInstances)(JNIEnv *env, jobject self, jstring pattern) noexcept
{
    // Unlike getAttributes this gives one Java object and no array: the C function returns a
    // single object that stands for the whole result.
    return object_by_text(env, self, kElement, ApplicationElement_GetInstances, pattern, VJ_HERE);
}

VJ_METHOD(jobject, ApplicationElement, listInstances)(JNIEnv *env, jobject self, jstring pattern) noexcept
{
    // Again one object for the whole result, where listAttributes gives an array of texts.
    return object_by_text(env, self, kElement, ApplicationElement_ListInstances, pattern, VJ_HERE);
}

VJ_METHOD(void, ApplicationElement, removeInstance)
(JNIEnv *env, jobject self, jobject ieId, jboolean recursive) noexcept
{
    Frame frame(env, self);
    ApplicationElement *element = self_object<ApplicationElement>(env, self, kElement);
    LongLong id(env, ieId);
    // A jboolean is a byte, so it is reduced to exactly 1 or 0 for the C function's integer
    // argument.
    flag_result(env, ApplicationElement_RemoveInstance(element, id.get(), recursive ? 1 : 0), VJ_HERE);
}
