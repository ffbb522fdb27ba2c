/* What the instance natives of the proxy classes share: the field-id caches
 * of cObjPtr, the brackets of one call, holders of converted arguments, and
 * the conversions of the API's results into what the Java method returns.
 *
 * A native reads as the order of its call: the frame is entered first, the
 * arguments are converted in their order, the API is called, the
 * temporaries are given back, the result is converted, and the frame is left
 * (throwing what the call raised) when the native returns.  The source file
 * and line named in a raised AoException are the native's. */
#ifndef VARNEKJAVA_NATIVES_H
#define VARNEKJAVA_NATIVES_H

#include <jni.h>

#include <cstdint>
#include <cstdlib>

#include "binding.h"
#include "jni_util.h"
#include "ivrel_base_model.h"
#include "ivrel_thread.h"

namespace varnekjava {

/* One cObjPtr field-id cache per proxy class with instance natives. */
enum ProxyCache {
    kCacheAoFactory,
    kCacheAoService,
    kCacheAoSession,
    kCacheApplElemAccess,
    kCacheApplicationAttribute,
    kCacheApplicationElement,
    kCacheApplicationRelation,
    kCacheApplicationStructure,
    kCacheBaseAttribute,
    kCacheBaseElement,
    kCacheBaseRelation,
    kCacheBaseStructure,
    kCacheBlob,
    kCacheColumn,
    kCacheElemResultSetExtSeqIterator,
    kCacheEnumerationDefinition,
    kCacheInstanceElement,
    kCacheInstanceElementIterator,
    kCacheNameIterator,
    kCacheNameValueIterator,
    kCacheNameValueUnitIdIterator,
    kCacheNameValueUnitIterator,
    kCacheSMatLink,
    kCacheValueMatrix,
    kCacheMeasurement,
    kCacheSubMatrix,
    kCacheCount
};
extern FieldCache g_caches[kCacheCount];

/* The brackets of one native: entered when made, left when the native's
 * scope ends, after its result has been converted. */
class Frame {
public:
    Frame(JNIEnv *env, jobject self) noexcept : env_(env), self_(self) { jnienter(env, self); }
    Frame(const Frame &) = delete;
    Frame &operator=(const Frame &) = delete;
    ~Frame() { jnileave(env_, self_); }

private:
    JNIEnv *env_;
    jobject self_;
};

/* The API object of `this` (no reference added). */
template <typename T>
T *self_object(JNIEnv *env, jobject self, ProxyCache cache) noexcept
{
    return static_cast<T *>(getcobjptr(env, self, g_caches[cache]));
}

/* The API object of another proxy of any class (no reference added), read
 * through the field id of cObjPtr of the proxies' base class, where the
 * field is declared; NULL for a null proxy. */
void *base_cobjptr(JNIEnv *env, jobject proxy) noexcept;

/* Whether a conversion of this call raised.  The frame starts with no
 * pending exception, so one stored since was raised by a converter. */
inline bool conversion_raised() noexcept { return ThreadGetException(0) != nullptr; }

/* A converted C text, freed when the holder goes. */
class Text {
public:
    Text(JNIEnv *env, jstring text) noexcept : text_(javastring2string(env, text)) {}
    Text(const Text &) = delete;
    Text &operator=(const Text &) = delete;
    ~Text() { std::free(text_); }
    const char *get() const noexcept { return text_; }

private:
    char *text_;
};

/* A converted password or authentication string: its dropped characters
 * are not named in the warning, and the copy is overwritten and freed by
 * wipe(), right after the call, or when the holder goes. */
class Secret {
public:
    Secret(JNIEnv *env, jstring text) noexcept : text_(javastring2secret(env, text)) {}
    Secret(const Secret &) = delete;
    Secret &operator=(const Secret &) = delete;
    ~Secret() { wipe(); }
    const char *get() const noexcept { return text_; }
    void wipe() noexcept
    {
        freesecret(text_);
        text_ = nullptr;
    }

private:
    char *text_;
};

/* A proxy argument's API object with the reference javaobject2object added,
 * given back when the holder goes. */
class Proxy {
public:
    Proxy(JNIEnv *env, jobject proxy) noexcept : object_(javaobject2object(env, proxy)) {}
    Proxy(const Proxy &) = delete;
    Proxy &operator=(const Proxy &) = delete;
    ~Proxy()
    {
        if (object_ != nullptr) {
            releaseRef(object_);
        }
    }
    template <typename T>
    T *as() const noexcept
    {
        return static_cast<T *>(object_);
    }

private:
    void *object_;
};

/* A converted T_LONGLONG, freed when the holder goes. */
class LongLong {
public:
    LongLong(JNIEnv *env, jobject value) noexcept : value_(javaobject2Int8(env, value)) {}
    LongLong(const LongLong &) = delete;
    LongLong &operator=(const LongLong &) = delete;
    ~LongLong() { std::free(value_); }
    const T_LONGLONG *get() const noexcept { return value_; }

private:
    T_LONGLONG *value_;
};

/* ---- results ---------------------------------------------------------------- */

/* A success flag: raises when it is false. */
inline void flag_result(JNIEnv *env, ivbool ok, const char *file, long line) noexcept
{
    if (!ok) {
        makeexception(env, file, line);
    }
}

/* A text of the caller's: converted, then freed. */
inline jstring text_result(JNIEnv *env, char *text, const char *file, long line) noexcept
{
    jstring result = string2javastring(env, text, file, line);
    std::free(text);
    return result;
}

/* Whether a missing list means that nothing matched: the API reported no
 * more than a warning (AO_NOT_FOUND for an empty result), no failure. */
inline bool nothing_matched() noexcept { return !ERR_isError(ERR_GetLast()); }

/* A string list of the caller's: converted, then deleted.  No list when
 * nothing matched gives the empty array without a raise. */
inline jobjectArray texts_result(JNIEnv *env, StringList *list, const char *file, long line) noexcept
{
    if (list == nullptr && nothing_matched()) {
        return new_array(env, "java/lang/String", 0);
    }
    jobjectArray result = stringlist2objectarray(env, list, file, line);
    StringListDelete(list);
    return result;
}

/* An object list of the caller's: an array of the class given, then the
 * list deleted (the proxies keep the list's references).  No list
 * when nothing matched gives the empty array without a raise. */
inline jobjectArray objects_result(JNIEnv *env, ObjectList *list, const char *elementClass, const char *file,
                                   long line) noexcept
{
    if (list == nullptr && nothing_matched()) {
        return new_array(env, elementClass, 0);
    }
    jobjectArray result = objectlist2objectarray_taking(env, list, elementClass, file, line);
    ObjectListDelete(list);
    return result;
}

/* A 64-bit id of the caller's: converted, then freed. */
inline jobject id_result(JNIEnv *env, T_LONGLONG *value, const char *file, long line) noexcept
{
    jobject result = int82javaobject(env, value, file, line);
    std::free(value);
    return result;
}

/* A relation range of the kernel's storage (not freed): its 16-bit values
 * pass unchanged, 65535 (many) as -1. */
inline jobject range_result(JNIEnv *env, const RelationRange *range, const char *file, long line) noexcept
{
    if (range == nullptr) {
        return relationrange2javaobject(env, nullptr, file, line);
    }
    const ApplRelRange value{static_cast<int16_t>(range->minimum), static_cast<int16_t>(range->maximum)};
    return relationrange2javaobject(env, &value, file, line);
}

/* Class paths of the arrays the natives return. */
inline constexpr const char *kApplicationElementClass = "com/quendrel/ods/ivrel/ApplicationElement";
inline constexpr const char *kApplicationAttributeClass = "com/quendrel/ods/ivrel/ApplicationAttribute";
inline constexpr const char *kApplicationRelationClass = "com/quendrel/ods/ivrel/ApplicationRelation";
inline constexpr const char *kInstanceElementClass = "com/quendrel/ods/ivrel/InstanceElement";
inline constexpr const char *kBaseElementClass = "com/quendrel/ods/ivrel/BaseElement";
inline constexpr const char *kBaseAttributeClass = "com/quendrel/ods/ivrel/BaseAttribute";
inline constexpr const char *kBaseRelationClass = "com/quendrel/ods/ivrel/BaseRelation";

/* ---- common shapes ---------------------------------------------------------
 * T is the API type of `this`; each shape is one whole native. */

/* No argument, a text result. */
template <typename T>
jstring text_native(JNIEnv *env, jobject self, ProxyCache cache, char *(*call)(T *), const char *file,
                    long line) noexcept
{
    Frame frame(env, self);
    T *object = self_object<T>(env, self, cache);
    return text_result(env, call(object), file, line);
}

/* No argument, an object result. */
template <typename T, typename R>
jobject object_native(JNIEnv *env, jobject self, ProxyCache cache, R *(*call)(T *), const char *file,
                      long line) noexcept
{
    Frame frame(env, self);
    T *object = self_object<T>(env, self, cache);
    return object2javaobject(env, call(object), file, line);
}

/* A text argument, an object result. */
template <typename T, typename R>
jobject object_by_text(JNIEnv *env, jobject self, ProxyCache cache, R *(*call)(T *, const char *), jstring text,
                       const char *file, long line) noexcept
{
    Frame frame(env, self);
    T *object = self_object<T>(env, self, cache);
    Text argument(env, text);
    return object2javaobject(env, call(object, argument.get()), file, line);
}

/* A text argument (or none), an array of proxies. */
template <typename T>
jobjectArray objects_by_text(JNIEnv *env, jobject self, ProxyCache cache, ObjectList *(*call)(T *, const char *),
                             jstring text, const char *elementClass, const char *file, long line) noexcept
{
    Frame frame(env, self);
    T *object = self_object<T>(env, self, cache);
    Text argument(env, text);
    return objects_result(env, call(object, argument.get()), elementClass, file, line);
}

/* No argument, an array of proxies. */
template <typename T>
jobjectArray objects_native(JNIEnv *env, jobject self, ProxyCache cache, ObjectList *(*call)(T *),
                            const char *elementClass, const char *file, long line) noexcept
{
    Frame frame(env, self);
    T *object = self_object<T>(env, self, cache);
    return objects_result(env, call(object), elementClass, file, line);
}

/* A text argument, an array of texts. */
template <typename T>
jobjectArray texts_by_text(JNIEnv *env, jobject self, ProxyCache cache, StringList *(*call)(T *, const char *),
                           jstring text, const char *file, long line) noexcept
{
    Frame frame(env, self);
    T *object = self_object<T>(env, self, cache);
    Text argument(env, text);
    return texts_result(env, call(object, argument.get()), file, line);
}

/* No argument, an array of texts. */
template <typename T>
jobjectArray texts_native(JNIEnv *env, jobject self, ProxyCache cache, StringList *(*call)(T *), const char *file,
                          long line) noexcept
{
    Frame frame(env, self);
    T *object = self_object<T>(env, self, cache);
    return texts_result(env, call(object), file, line);
}

/* An enum argument (its value unchanged, -1 for none), an array of proxies. */
template <typename T>
jobjectArray objects_by_enum(JNIEnv *env, jobject self, ProxyCache cache, ObjectList *(*call)(T *, int32_t),
                             jobject value, const char *elementClass, const char *file, long line) noexcept
{
    Frame frame(env, self);
    T *object = self_object<T>(env, self, cache);
    const int32_t argument = javaobject2enum(env, value);
    return objects_result(env, call(object, argument), elementClass, file, line);
}

/* An enum argument, an array of texts. */
template <typename T>
jobjectArray texts_by_enum(JNIEnv *env, jobject self, ProxyCache cache, StringList *(*call)(T *, int32_t),
                           jobject value, const char *file, long line) noexcept
{
    Frame frame(env, self);
    T *object = self_object<T>(env, self, cache);
    const int32_t argument = javaobject2enum(env, value);
    return texts_result(env, call(object, argument), file, line);
}

/* A text argument, a success flag. */
template <typename T>
void flag_by_text(JNIEnv *env, jobject self, ProxyCache cache, ivbool (*call)(T *, const char *), jstring text,
                  const char *file, long line) noexcept
{
    Frame frame(env, self);
    T *object = self_object<T>(env, self, cache);
    Text argument(env, text);
    flag_result(env, call(object, argument.get()), file, line);
}

/* A proxy argument (one reference for the call), a success flag. */
template <typename T, typename A>
void flag_by_proxy(JNIEnv *env, jobject self, ProxyCache cache, ivbool (*call)(T *, A *), jobject proxy,
                   const char *file, long line) noexcept
{
    Frame frame(env, self);
    T *object = self_object<T>(env, self, cache);
    Proxy argument(env, proxy);
    flag_result(env, call(object, argument.as<A>()), file, line);
}

/* A value argument passed unchanged, a success flag. */
template <typename T, typename V>
void flag_by_value(JNIEnv *env, jobject self, ProxyCache cache, ivbool (*call)(T *, V), V value, const char *file,
                   long line) noexcept
{
    Frame frame(env, self);
    T *object = self_object<T>(env, self, cache);
    flag_result(env, call(object, value), file, line);
}

/* No argument, a flag or number given back unchanged: never raises. */
template <typename T, typename R>
R value_native(JNIEnv *env, jobject self, ProxyCache cache, R (*call)(T *)) noexcept
{
    Frame frame(env, self);
    T *object = self_object<T>(env, self, cache);
    return call(object);
}

/* No argument, an enum result of the named org.asam.ods enum (a negative
 * value gives the object of 0 and raises). */
template <typename T, typename R>
jobject enum_native(JNIEnv *env, jobject self, ProxyCache cache, R (*call)(T *), const char *enumName, const char *file,
                    long line) noexcept
{
    Frame frame(env, self);
    T *object = self_object<T>(env, self, cache);
    const auto value = static_cast<int32_t>(call(object));
    return enum2javaobject(env, enumName, value, file, line);
}

/* No argument, a relation range of the kernel's storage (not freed). */
template <typename T>
jobject range_native(JNIEnv *env, jobject self, ProxyCache cache, RelationRange *(*call)(T *), const char *file,
                     long line) noexcept
{
    Frame frame(env, self);
    T *object = self_object<T>(env, self, cache);
    return range_result(env, call(object), file, line);
}

/* No argument, a rights sequence of the caller's: null without a raise when
 * there is none, deleted after the conversion. */
template <typename T>
jobjectArray acl_native(JNIEnv *env, jobject self, ProxyCache cache, ACLSequence *(*call)(T *)) noexcept
{
    Frame frame(env, self);
    T *object = self_object<T>(env, self, cache);
    ACLSequence *rights = call(object);
    if (rights == nullptr) {
        return nullptr;
    }
    jobjectArray result = aclsequence2objectarray(env, rights);
    ACLSequenceDelete(rights);
    return result;
}

}  // namespace varnekjava

/* The JNI name of a native of a proxy class. */
#define VJ_METHOD(type, cls, method) extern "C" JNIEXPORT type JNICALL Java_com_quendrel_ods_ivrel_##cls##_##method
/* The native's own place, for the reasons of what it raises. */
#define VJ_HERE __FILE__, __LINE__

#endif
