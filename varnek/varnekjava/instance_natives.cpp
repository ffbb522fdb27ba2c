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

constexpr ProxyCache kInstance = kCacheInstanceElement;

InstanceElement *instance_of(JNIEnv *env, jobject self) noexcept
{
    return self_object<InstanceElement>(env, self, kInstance);
}

/* A value getter by text: the record converted, then deleted. */
jobject value_by_text(JNIEnv *env, jobject self, NameValueUnit *(*call)(InstanceElement *, const char *), jstring text,
                      const char *file, long line) noexcept
{
    Frame frame(env, self);
    InstanceElement *instance = instance_of(env, self);
    NameValueUnit *value = nullptr;
    {
        Text name(env, text);
        value = call(instance, name.get());
    }
    jobject result = namevalueunit2javaobject(env, value, file, line);
    if (value != nullptr) {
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
    if (value == nullptr || !conversion_raised()) {
        flag_result(env, call(instance, value), file, line);
    }
    if (value != nullptr) {
        NameValueUnit_Delete(value);
    }
}

}  // namespace

/* ---- name, id, path ------------------------------------------------------------- */

VJ_METHOD(jstring, InstanceElement, getName)(JNIEnv *env, jobject self) noexcept
{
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
    return value_by_text(env, self, InstanceElement_GetValueByBaseName, baseAttrName, VJ_HERE);
}

VJ_METHOD(jobject, InstanceElement, getValueInUnit)(JNIEnv *env, jobject self, jobject aaName) noexcept
{
    Frame frame(env, self);
    InstanceElement *instance = instance_of(env, self);
    NameUnit *attr = javaobject2NameUnit(env, aaName);
    NameValueUnit *value = InstanceElement_GetValueInUnit(instance, attr);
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
    StringListDelete(names);
    jobjectArray result = namevalueunitseq2objectarray(env, values, VJ_HERE);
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
    NameValueUnitStream *stream = javaobjectarray2namevalueunitstream(env, values);
    // Records that raised while they converted in part are not written: no
    // record of the array is.
    if (stream == nullptr || !conversion_raised()) {
        flag_result(env, InstanceElement_SetValueSeq(instance, stream), VJ_HERE);
    }
    NameValueUnitStreamFreeFields(stream);
    NameValueUnitStreamDelete(stream);
}
