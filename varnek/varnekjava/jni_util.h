/* Small helpers of the binding's converters: local references that delete
 * themselves, and lookups that clear what a failed lookup leaves pending. */
#ifndef VARNEKJAVA_JNI_UTIL_H
#define VARNEKJAVA_JNI_UTIL_H

#include <jni.h>

#include <string>

#include "binding.h"

namespace varnekjava {

/* A local reference deleted when it goes out of scope (release() keeps it). */
template <typename T = jobject>
class Local {
public:
    Local(JNIEnv *env, T ref = nullptr) noexcept : env_(env), ref_(ref) {}
    Local(const Local &) = delete;
    Local &operator=(const Local &) = delete;
    ~Local() { reset(); }
    T get() const noexcept { return ref_; }
    explicit operator bool() const noexcept { return ref_ != nullptr; }
    T release() noexcept
    {
        T ref = ref_;
        ref_ = nullptr;
        return ref;
    }
    void reset(T ref = nullptr) noexcept
    {
        if (ref_ != nullptr) {
            env_->DeleteLocalRef(ref_);
        }
        ref_ = ref;
    }

private:
    JNIEnv *env_;
    T ref_;
};

/* The class of the path, or NULL with nothing pending. */
inline jclass find_class(JNIEnv *env, const char *path) noexcept
{
    jclass cls = env->FindClass(path);
    if (cls == nullptr) {
        clear_pending(env);
    }
    return cls;
}

/* "L<path>;" */
inline std::string sig_of(const char *path) { return std::string("L") + path + ";"; }

inline jmethodID find_method(JNIEnv *env, jclass cls, const char *name, const char *signature) noexcept
{
    if (cls == nullptr) {
        return nullptr;
    }
    jmethodID id = env->GetMethodID(cls, name, signature);
    if (id == nullptr) {
        env->ExceptionClear();
    }
    return id;
}

inline jfieldID find_field(JNIEnv *env, jclass cls, const char *name, const char *signature) noexcept
{
    if (cls == nullptr) {
        return nullptr;
    }
    jfieldID id = env->GetFieldID(cls, name, signature);
    if (id == nullptr) {
        env->ExceptionClear();
    }
    return id;
}

/* The class of an object (NULL for none). */
inline jclass class_of(JNIEnv *env, jobject object) noexcept
{
    return object != nullptr ? env->GetObjectClass(object) : nullptr;
}

/* A new object array of the class path (NULL, with nothing pending, when it
 * cannot be made). */
inline jobjectArray new_array(JNIEnv *env, const char *path, jsize count) noexcept
{
    Local<jclass> cls(env, find_class(env, path));
    if (!cls) {
        return nullptr;
    }
    jobjectArray array = env->NewObjectArray(count, cls.get(), nullptr);
    if (array == nullptr) {
        clear_pending(env);
    }
    return array;
}

/* Stores a new element and deletes its local reference. */
inline void store_element(JNIEnv *env, jobjectArray array, jsize index, jobject element) noexcept
{
    if (element != nullptr) {
        env->SetObjectArrayElement(array, index, element);
        env->DeleteLocalRef(element);
        clear_pending(env);
    }
}

/* The object field's value, NULL for none (or a missing field id). */
inline jobject object_field(JNIEnv *env, jobject object, jfieldID id) noexcept
{
    return id != nullptr ? env->GetObjectField(object, id) : nullptr;
}

/* Calls an object method without arguments; NULL (with nothing pending) when
 * it throws. */
inline jobject call_object(JNIEnv *env, jobject object, jmethodID id) noexcept
{
    if (id == nullptr) {
        return nullptr;
    }
    jobject result = env->CallObjectMethod(object, id);
    if (clear_pending(env)) {
        return nullptr;
    }
    return result;
}

}  // namespace varnekjava

#endif
