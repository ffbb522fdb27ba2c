/* Small helpers of the binding's converters: local references that delete
 * themselves, and lookups that clear what a failed lookup leaves pending. */
#ifndef VARNEKJAVA_JNI_UTIL_H
#define VARNEKJAVA_JNI_UTIL_H

#include <jni.h>

#include <atomic>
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

/* A class looked up on first use and kept for the process's life as a global
 * reference.  Every native of the binding runs with the class loader that
 * loaded the library, so the class found first is the one every later lookup
 * would find.  A failed lookup is not kept: the next use looks again.  Two
 * threads that look at once both find the class; the one that stores second
 * gives its global reference back. */
class ClassRef {
public:
    explicit constexpr ClassRef(const char *path) noexcept : path_(path) {}
    ClassRef(const ClassRef &) = delete;
    ClassRef &operator=(const ClassRef &) = delete;
    const char *path() const noexcept { return path_; }
    /* The class (a global reference: never deleted by the caller), or NULL
     * with nothing pending. */
    jclass get(JNIEnv *env) noexcept
    {
        jclass cls = cls_.load(std::memory_order_acquire);
        if (cls != nullptr) {
            return cls;
        }
        jclass local = find_class(env, path_);
        if (local == nullptr) {
            return nullptr;
        }
        auto global = static_cast<jclass>(env->NewGlobalRef(local));
        env->DeleteLocalRef(local);
        if (global == nullptr) {
            clear_pending(env);
            return nullptr;
        }
        jclass expected = nullptr;
        if (!cls_.compare_exchange_strong(expected, global, std::memory_order_acq_rel, std::memory_order_acquire)) {
            env->DeleteGlobalRef(global);
            return expected;
        }
        return global;
    }

private:
    const char *path_;
    std::atomic<jclass> cls_{nullptr};
};

/* A method id of a cached class, looked up on first use (ids stay valid
 * while the class is loaded, which its global reference ensures).  A missing
 * method is not kept; its lookup leaves nothing pending. */
class MethodRef {
public:
    constexpr MethodRef(const char *name, const char *signature) noexcept : name_(name), signature_(signature) {}
    MethodRef(const MethodRef &) = delete;
    MethodRef &operator=(const MethodRef &) = delete;
    const char *signature() const noexcept { return signature_; }
    jmethodID get(JNIEnv *env, jclass cls) noexcept
    {
        jmethodID id = id_.load(std::memory_order_acquire);
        if (id != nullptr || cls == nullptr) {
            return id;
        }
        id = env->GetMethodID(cls, name_, signature_);
        if (id == nullptr) {
            env->ExceptionClear();
            return nullptr;
        }
        id_.store(id, std::memory_order_release);
        return id;
    }

private:
    const char *name_;
    const char *signature_;
    std::atomic<jmethodID> id_{nullptr};
};

/* A class and one constructor of it, both cached. */
struct CtorRef {
    ClassRef cls;
    MethodRef ctor;
    constexpr CtorRef(const char *path, const char *signature) noexcept : cls(path), ctor("<init>", signature) {}
    /* The class and the constructor; false (nothing pending) when either is
     * missing, *outClass NULL when the class is. */
    bool get(JNIEnv *env, jclass *outClass, jmethodID *outId) noexcept
    {
        *outClass = cls.get(env);
        *outId = ctor.get(env, *outClass);
        return *outId != nullptr;
    }
};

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

/* A new object array of a cached class (NULL, with nothing pending, when it
 * cannot be made). */
inline jobjectArray new_array(JNIEnv *env, ClassRef &cls, jsize count) noexcept
{
    jclass element = cls.get(env);
    if (element == nullptr) {
        return nullptr;
    }
    jobjectArray array = env->NewObjectArray(count, element, nullptr);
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
