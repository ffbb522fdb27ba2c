/* The natives of InstanceElement: name, id, path, values, instance
 * attributes, relations, rights, copies and upcasts of one instance (the
 * static create, the delete and nativeDestroy are the frame's).  They serve
 * the Measurement and SubMatrix proxies as well, which stand for instances
 * too.
 *
 * A value whose conversion raised while it gave a value in part is not
 * written: the instance keeps what it holds, flag included. */
#include <cstdlib>

#include "natives.h"
#include "string_args.h"
#include "varnek_instance_element.h"

using namespace varnekjava;

namespace {

// Each native in this file resolves self through this one cache, whichever proxy class the Java
// object has, so the helpers shared with other classes must be handed kInstance here as well.
constexpr ProxyCache kInstance = kCacheInstanceElement;

// Callers open their Frame first and then pass the pointer on to the API without testing it, so
// this helper must go on yielding something the API functions accept as their first argument.
InstanceElement *instance_of(JNIEnv *env, jobject self) noexcept
{
    return self_object<InstanceElement>(env, self, kInstance);
}

/* A value getter by text: the record converted, then deleted. */
jobject value_by_text(JNIEnv *env, jobject self, NameValueUnit *(*call)(InstanceElement *, const char *), jstring text,
                      const char *file, long line) noexcept
{
    // The Frame is declared before every other local and is therefore destroyed last: the handle
    // lookup, the API call, the conversion and the release of the arguments all happen while it is
    // open.
    Frame frame(env, self);
    InstanceElement *instance = instance_of(env, self);
    // Declared outside the block below because the record has to outlive the Text that was used to
    // fetch it.
    NameValueUnit *value = nullptr;
    {
        // The block ends the Text as soon as the call is done, before the record is converted. The
        // pointer from name.get() must not be kept beyond it.
        Text name(env, text);
        value = call(instance, name.get());
    }
    // A null record goes through the converter too, together with the caller's file and line, so
    // the converter alone decides what Java gets when the API returned nothing.
    jobject result = namevalueunit2javaobject(env, value, file, line);
    if (value != nullptr) {
        // The record belongs to this function once the call has returned it. It can go only now,
        // because the conversion above still reads it.
        NameValueUnit_Delete(value);
    }
    return result;
}

/* A writer of one record: the API is not called when the record raised while
 * it converted in part; none at all reaches the API, which reports it. */
void write_record(JNIEnv *env, jobject self, ivbool (*call)(InstanceElement *, NameValueUnit *), jobject record,
                  const char *file, long line) noexcept
{
    Frame frame(env, self);
    InstanceElement *instance = instance_of(env, self);
    NameValueUnit *value = javaobject2NameValueUnit(env, record);
    // Three cases meet here. A null record is passed on, a complete record is written, and a
    // record that exists although its conversion raised is skipped. Testing only
    // conversion_raised() would also hold back the null record, and testing only for null would
    // write half-converted data.
    if (value == nullptr || !conversion_raised()) {
        flag_result(env, call(instance, value), file, line);
    }
    // Reached on both paths, so a record whose write was skipped is released as well.
    if (value != nullptr) {
        NameValueUnit_Delete(value);
    }
}

}  // namespace

/* ---- name, id, path ------------------------------------------------------------- */

VJ_METHOD(jstring, InstanceElement, getName)(JNIEnv *env, jobject self) noexcept
{
    // VJ_HERE fills the last two parameters, file and line, of the helper. It has to be written in
    // the native itself, since inside a shared helper it would no longer tell the natives apart.
    return text_native(env, self, kInstance, InstanceElement_GetName, VJ_HERE);
}

VJ_METHOD(jobject, InstanceElement, getId)(JNIEnv *env, jobject self) noexcept
{
    Frame frame(env, self);
    InstanceElement *instance = instance_of(env, self);
    return id_result(env, InstanceElement_GetId(instance), VJ_HERE);
}

VJ_METHOD(jstring, InstanceElement, getAsamPath)(JNIEnv *env, jobject self) noexcept
{
    return text_native(env, self, kInstance, InstanceElement_GetAsamPath, VJ_HERE);
}

VJ_METHOD(jobject, InstanceElement, getApplicationElement)(JNIEnv *env, jobject self) noexcept
{
    return object_native(env, self, kInstance, InstanceElement_GetApplicationElement, VJ_HERE);
}

/* The other instance, of any proxy class, is read without a reference. */
VJ_METHOD(jobject, InstanceElement, compare)(JNIEnv *env, jobject self, jobject ieObj) noexcept
{
    Frame frame(env, self);
    InstanceElement *instance = instance_of(env, self);
    // The static_cast makes no check at run time, so ieObj has to be a proxy that stands for an
    // instance. Since no reference is taken, the Java caller's hold on ieObj is what keeps the
    // other instance available during the call.
    auto *other = static_cast<InstanceElement *>(base_cobjptr(env, ieObj));
    return id_result(env, InstanceElement_Compare(instance, other), VJ_HERE);
}

/* ---- values ------------------------------------------------------------------------ */

VJ_METHOD(jobject, InstanceElement, getValue)(JNIEnv *env, jobject self, jstring aaName) noexcept
{
    return value_by_text(env, self, InstanceElement_GetValue, aaName, VJ_HERE);
}

VJ_METHOD(jobject, InstanceElement, getValueByBaseName)(JNIEnv *env, jobject self, jstring baseAttrName) noexcept
{
    // Takes the same path as getValue and differs only in the API function handed over, so a
    // change to value_by_text affects both getters.
    return value_by_text(env, self, InstanceElement_GetValueByBaseName, baseAttrName, VJ_HERE);
}

VJ_METHOD(jobject, InstanceElement, getValueInUnit)(JNIEnv *env, jobject self, jobject aaName) noexcept
{
    Frame frame(env, self);
    InstanceElement *instance = instance_of(env, self);
    // This getter cannot use value_by_text because its argument is a record, not a text. The
    // converted NameUnit is owned here and is needed only for the one call.
    NameUnit *attr = javaobject2NameUnit(env, aaName);
    NameValueUnit *value = InstanceElement_GetValueInUnit(instance, attr);
    // The argument is released before the result is converted. It may be null, in which case it
    // was passed to the API as it is and there is nothing to delete.
    if (attr != nullptr) {
        NameUnit_Delete(attr);
    }
    jobject result = namevalueunit2javaobject(env, value, VJ_HERE);
    if (value != nullptr) {
        NameValueUnit_Delete(value);
    }
    return result;
}

VJ_METHOD(jobjectArray, InstanceElement, getValueSeq)(JNIEnv *env, jobject self, jobjectArray attrNames) noexcept
{
    Frame frame(env, self);
    InstanceElement *instance = instance_of(env, self);
    StringList *names = javaobjectarray2stringlist(env, attrNames);
    ObjectList *values = InstanceElement_GetValueSeq(instance, names);
    // The name list is finished with once the call returns, while the value list must survive
    // until the array has been built from it.
    StringListDelete(names);
    jobjectArray result = namevalueunitseq2objectarray(env, values, VJ_HERE);
    // Freed after the conversion, so the Java array must not depend on anything inside the list.
    ObjectListDelete(values);
    return result;
}

VJ_METHOD(void, InstanceElement, setValue)(JNIEnv *env, jobject self, jobject value) noexcept
{
    write_record(env, self, InstanceElement_SetValue, value, VJ_HERE);
}

VJ_METHOD(void, InstanceElement, setValueSeq)(JNIEnv *env, jobject self, jobjectArray values) noexcept
{
    Frame frame(env, self);
    InstanceElement *instance = instance_of(env, self);
    // The whole array becomes one stream and is written by a single API call, which is why one
    // raising element holds back all of them.
    NameValueUnitStream *stream = javaobjectarray2namevalueunitstream(env, values);
    // Records that raised while they converted in part are not written: no
    // record of the array is.
    if (stream == nullptr || !conversion_raised()) {
        flag_result(env, InstanceElement_SetValueSeq(instance, stream), VJ_HERE);
    }
    // The order matters: the fields are reached through the stream, so they have to be freed
    // before the stream itself is deleted. Both steps also run when the write was skipped.
    NameValueUnitStreamFreeFields(stream);
    NameValueUnitStreamDelete(stream);
}

/* ---- instance attributes ---------------------------------------------------------- */

VJ_METHOD(void, InstanceElement, addInstanceAttribute)(JNIEnv *env, jobject self, jobject instAttr) noexcept
{
    // Shares write_record with setValue, so an attribute whose conversion raised in part is not
    // added either.
    write_record(env, self, InstanceElement_AddInstanceAttribute, instAttr, VJ_HERE);
}

VJ_METHOD(void, InstanceElement, removeInstanceAttribute)(JNIEnv *env, jobject self, jstring attrName) noexcept
{
    flag_by_text(env, self, kInstance, InstanceElement_RemoveInstanceAttribute, attrName, VJ_HERE);
}

VJ_METHOD(void, InstanceElement, renameInstanceAttribute)
(JNIEnv *env, jobject self, jstring oldName, jstring newName) noexcept
{
    Frame frame(env, self);
    InstanceElement *instance = instance_of(env, self);
    // Both texts may live to the end of the function here, because only a flag is left to report
    // after the call and no result is converted.
    Text from(env, oldName);
    Text to(env, newName);
    flag_result(env, InstanceElement_RenameInstanceAttribute(instance, from.get(), to.get()), VJ_HERE);
}

/* The attribute type's value passes unchanged. */
VJ_METHOD(jobjectArray, InstanceElement, listAttributes)
(JNIEnv *env, jobject self, jstring iaPattern, jobject aType) noexcept
{
    Frame frame(env, self);
    InstanceElement *instance = instance_of(env, self);
    Text pattern(env, iaPattern);
    // Converted ahead of the call so that a plain int32_t is ready. The pattern text stays alive
    // through texts_result, as both calls sit in one expression.
    const int32_t kind = javaobject2enum(env, aType);
    return texts_result(env, InstanceElement_ListAttributes(instance, pattern.get(), kind), VJ_HERE);
}

/* ---- relations and related instances ----------------------------------------------- */

namespace {

/* A relation change: the relation and the other instance with a reference
 * each for the call. */
void change_relation(JNIEnv *env, jobject self,
                     ivbool (*call)(InstanceElement *, ApplicationRelation *, InstanceElement *), jobject applRel,
                     jobject instElem, const char *file, long line) noexcept
{
    Frame frame(env, self);
    InstanceElement *instance = instance_of(env, self);
    // Both references are held until the function returns, which covers the call and the report of
    // its flag. They are given back in reverse order, still inside the Frame.
    Proxy relation(env, applRel);
    Proxy other(env, instElem);
    flag_result(env, call(instance, relation.as<ApplicationRelation>(), other.as<InstanceElement>()), file, line);
}

/* Related instances by relation: an iterator proxy. */
template <typename R>
jobject related_by_relation(JNIEnv *env, jobject self,
                            R *(*call)(InstanceElement *, ApplicationRelation *, const char *), jobject applRel,
                            jstring iePattern, const char *file, long line) noexcept
{
    Frame frame(env, self);
    InstanceElement *instance = instance_of(env, self);
    // R is deduced from the API function passed in, so one body serves functions that return
    // different iterator types, and object2javaobject is chosen for that type.
    R *result = nullptr;
    {
        // The block gives back the relation's reference and the pattern before the iterator's
        // proxy is created. Only the result pointer leaves it.
        Proxy relation(env, applRel);
        Text pattern(env, iePattern);
        result = call(instance, relation.as<ApplicationRelation>(), pattern.get());
    }
    return object2javaobject(env, result, file, line);
}

/* Related instances by relationship (its value unchanged): an iterator proxy. */
template <typename R>
jobject related_by_relationship(JNIEnv *env, jobject self, R *(*call)(InstanceElement *, int32_t, const char *),
                                jobject ieRelationship, jstring iePattern, const char *file, long line) noexcept
{
    Frame frame(env, self);
    InstanceElement *instance = instance_of(env, self);
    // The relationship is a number and not an object, so no Proxy is needed, unlike the variant
    // that selects by relation.
    const int32_t relationship = javaobject2enum(env, ieRelationship);
    Text pattern(env, iePattern);
    return object2javaobject(env, call(instance, relationship, pattern.get()), file, line);
}

}  // namespace

VJ_METHOD(void, InstanceElement, createRelation)(JNIEnv *env, jobject self, jobject relation, jobject instElem) noexcept
{
    change_relation(env, self, InstanceElement_CreateRelation, relation, instElem, VJ_HERE);
}

VJ_METHOD(void, InstanceElement, removeRelation)(JNIEnv *env, jobject self, jobject applRel, jobject instElem) noexcept
{
    change_relation(env, self, InstanceElement_RemoveRelation, applRel, instElem, VJ_HERE);
}

VJ_METHOD(jobject, InstanceElement, getRelatedInstances)
(JNIEnv *env, jobject self, jobject applRel, jstring iePattern) noexcept
{
    return related_by_relation(env, self, InstanceElement_GetRelatedInstances, applRel, iePattern, VJ_HERE);
}

VJ_METHOD(jobject, InstanceElement, getRelatedInstancesByRelationship)
(JNIEnv *env, jobject self, jobject ieRelationship, jstring iePattern) noexcept
{
    return related_by_relationship(env, self, InstanceElement_GetRelatedInstancesByRelationship, ieRelationship,
                                   iePattern, VJ_HERE);
}

VJ_METHOD(jobject, InstanceElement, listRelatedInstances)
(JNIEnv *env, jobject self, jobject applRel, jstring iePattern) noexcept
{
    return related_by_relation(env, self, InstanceElement_ListRelatedInstances, applRel, iePattern, VJ_HERE);
}

VJ_METHOD(jobject, InstanceElement, listRelatedInstancesByRelationship)
(JNIEnv *env, jobject self, jobject ieRelationship, jstring iePattern) noexcept
{
    return related_by_relationship(env, self, InstanceElement_ListRelatedInstancesByRelationship, ieRelationship,
                                   iePattern, VJ_HERE);
}

/* ---- name, rights, copies and upcasts -------------------------------------------------- */

VJ_METHOD(void, InstanceElement, setName)(JNIEnv *env, jobject self, jstring iaName) noexcept
{
    flag_by_text(env, self, kInstance, InstanceElement_SetName, iaName, VJ_HERE);
}

VJ_METHOD(jobjectArray, InstanceElement, getRights)(JNIEnv *env, jobject self) noexcept
{
    // Unlike the other helpers used here, acl_native receives no VJ_HERE, so no call site is
    // handed over with the rights list.
    return acl_native(env, self, kInstance, InstanceElement_GetRights);
}

/* The RightsSet value passes unchanged. */
VJ_METHOD(void, InstanceElement, setRights)
(JNIEnv *env, jobject self, jobject usergroup, jint rights, jobject set) noexcept
{
    Frame frame(env, self);
    InstanceElement *instance = instance_of(env, self);
    // The group is held by a reference until the function returns, while rights and the set type
    // travel as plain numbers.
    Proxy group(env, usergroup);
    const int32_t setType = javaobject2enum(env, set);
    flag_result(env, InstanceElement_SetRights(instance, group.as<InstanceElement>(), rights, setType), VJ_HERE);
}

/* The sequence is the instance's own: converted, not deleted. */
VJ_METHOD(jobjectArray, InstanceElement, getInitialRights)(JNIEnv *env, jobject self) noexcept
{
    Frame frame(env, self);
    InstanceElement *instance = instance_of(env, self);
    return initialrightsequence2objectarray(env, InstanceElement_GetInitialRights(instance));
}

/* The element id refAid passes as its low word.  Without one (its
 * conversion raised) nothing is changed: no word stands for a missing id. */
VJ_METHOD(void, InstanceElement, setInitialRights)
(JNIEnv *env, jobject self, jobject usergroup, jint rights, jobject refAid, jobject set) noexcept
{
    Frame frame(env, self);
    InstanceElement *instance = instance_of(env, self);
    Proxy group(env, usergroup);
    LongLong reference(env, refAid);
    const int32_t setType = javaobject2enum(env, set);
    // A null get() is the only sign of a missing id, and it must be tested before the low word is
    // read below. On return the destructors still release the group and the id, and flag_result is
    // skipped because no call was made.
    if (reference.get() == nullptr) {
        return;
    }
    // Only the low word is read. An id of 7 passes as 7, and 4294967303, which is 2^32 + 7, would
    // pass as 7 too, so only ids that fit in 32 bits stay distinct.
    const auto element = static_cast<int32_t>(reference.get()->low);
    flag_result(env, InstanceElement_SetInitialRights(instance, group.as<InstanceElement>(), rights, element, setType),
                VJ_HERE);
}

VJ_METHOD(jobject, InstanceElement, shallowCopy)
(JNIEnv *env, jobject self, jstring newName, jstring newVersion) noexcept
{
    Frame frame(env, self);
    InstanceElement *instance = instance_of(env, self);
    // Kept outside the block so that the new instance survives the two texts, which are released
    // before its proxy is made.
    InstanceElement *copy = nullptr;
    {
        Text name(env, newName);
        Text version(env, newVersion);
        copy = InstanceElement_ShallowCopy(instance, name.get(), version.get());
    }
    return object2javaobject(env, copy, VJ_HERE);
}

VJ_METHOD(jobject, InstanceElement, deepCopy)(JNIEnv *env, jobject self, jstring newName, jstring newVersion) noexcept
{
    Frame frame(env, self);
    InstanceElement *instance = instance_of(env, self);
    InstanceElement *copy = nullptr;
    {
        Text name(env, newName);
        Text version(env, newVersion);
        // The only difference from shallowCopy is this API function. Changes to how arguments or
        // results are handled belong in both natives.
        copy = InstanceElement_DeepCopy(instance, name.get(), version.get());
    }
    return object2javaobject(env, copy, VJ_HERE);
}

/* The proxy's class follows the registry: a Measurement for base element 3. */
VJ_METHOD(jobject, InstanceElement, upcastMeasurement)(JNIEnv *env, jobject self) noexcept
{
    return object_native(env, self, kInstance, InstanceElement_UpcastMeasurement, VJ_HERE);
}

/* A SubMatrix for base element 38. */
VJ_METHOD(jobject, InstanceElement, upcastSubMatrix)(JNIEnv *env, jobject self) noexcept
{
    return object_native(env, self, kInstance, InstanceElement_UpcastSubMatrix, VJ_HERE);
}
