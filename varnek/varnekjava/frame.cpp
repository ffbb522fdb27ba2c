/* The frame of every native method: the entry and exit brackets, proxies to
 * API objects, the AoException built from the kernel's last error, and the
 * static create, delete and destroy natives of the proxy classes. */
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "binding.h"
#include "natives.h"
#include "ivrel_thread.h"
#include "ivrel_trace.h"
#include "varnek_appl_elem_access.h"
#include "varnek_application_attribute.h"
#include "varnek_application_element.h"
#include "varnek_application_relation.h"
#include "varnek_application_structure.h"
#include "varnek_base_attribute.h"
#include "varnek_base_element.h"
#include "varnek_base_relation.h"
#include "varnek_base_structure.h"
#include "varnek_blob.h"
#include "varnek_elem_result_set_ext_seq_iterator.h"
#include "varnek_enumeration_definition.h"
#include "varnek_factory.h"
#include "varnek_instance_element.h"
#include "varnek_instance_element_iterator.h"
#include "varnek_name_iterator.h"
#include "varnek_service.h"
#include "varnek_session.h"
#include "varnek_column.h"
#include "varnek_smat_link.h"
#include "varnek_value_matrix.h"

namespace varnekjava {

namespace {

/* Java exceptions whose class name holds the text (lower case) become the
 * kernel error beside it. */
struct ExceptionPattern {
    const char *text;
    uint32_t code;
};
constexpr ExceptionPattern kExceptionPatterns[] = {{"memory", AO_NO_MEMORY}, {nullptr, 0}};

/* Replaces the thread's pending exception (a local reference) by another. */
void store_pending(JNIEnv *env, jobject exception) noexcept
{
    auto *old = static_cast<jobject>(ThreadGetException(0));
    if (!ThreadSetException(0, exception)) {
        if (exception != nullptr) {
            env->DeleteLocalRef(exception);
        }
        return;
    }
    if (old != nullptr && old != exception) {
        env->DeleteLocalRef(old);
    }
}

/* Building an AoException on this thread: a Java error met meanwhile is
 * dropped (the exception being built, or the error behind it, stands). */
thread_local int t_raising = 0;

/* Whether the throwable (nothing pending) is an error of the virtual
 * machine: out of memory, stack overflow.  One that cannot be told counts
 * as one. */
bool vm_error(JNIEnv *env, jthrowable error) noexcept
{
    jclass cls = env->FindClass("java/lang/VirtualMachineError");
    if (cls == nullptr) {
        env->ExceptionClear();
        return true;
    }
    const bool is = env->IsInstanceOf(error, cls) != JNI_FALSE;
    env->DeleteLocalRef(cls);
    return is;
}

/* The class name of a throwable (nothing pending), a new text; NULL when it
 * cannot be read (nothing left pending). */
char *class_name_of(JNIEnv *env, jthrowable exception) noexcept
{
    jclass cls = env->GetObjectClass(exception);
    jmethodID getClass = env->GetMethodID(cls, "getClass", "()Ljava/lang/Class;");
    env->DeleteLocalRef(cls);
    if (getClass == nullptr) {
        drop_pending(env);
        return nullptr;
    }
    jobject classObject = env->CallObjectMethod(exception, getClass);
    if (drop_pending(env) || classObject == nullptr) {
        return nullptr;
    }
    jclass classClass = env->GetObjectClass(classObject);
    jmethodID getName = env->GetMethodID(classClass, "getName", "()Ljava/lang/String;");
    env->DeleteLocalRef(classClass);
    jstring nameText = nullptr;
    if (getName == nullptr) {
        drop_pending(env);
    } else {
        nameText = static_cast<jstring>(env->CallObjectMethod(classObject, getName));
        if (drop_pending(env)) {
            nameText = nullptr;
        }
    }
    env->DeleteLocalRef(classObject);
    if (nameText == nullptr) {
        return nullptr;
    }
    char *name = javastring2string(env, nameText);
    env->DeleteLocalRef(nameText);
    return name;
}

/* Makes a Java throwable (nothing pending) the outcome of the call: one
 * whose class name holds a text of the pattern table is reported with the
 * table's code and raised as the AoException of that report; any other, and
 * one whose AoException cannot be made, becomes the thread's pending
 * exception itself.  Either is thrown when the native returns. */
void keep_throwable(JNIEnv *env, jthrowable exception, const char *file, long line) noexcept
{
    char *name = class_name_of(env, exception);
    if (name != nullptr) {
        if (GetDebugLevel() > 1) {
            IVREL_Debug("CheckException: java exception %s at %ld of %s\n", 0, name, line, file != nullptr ? file : "");
        }
        std::string lower(name);
        for (char &c : lower) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        for (const ExceptionPattern *row = kExceptionPatterns; row->text != nullptr; ++row) {
            if (lower.find(row->text) == std::string::npos) {
                continue;
            }
            std::string text = std::string("java exception ") + name + " in file " + (file != nullptr ? file : "") +
                               " at line " + std::to_string(line);
            ERR_Put(row->code, __FILE__, IVREL_REVISION, __LINE__, text.c_str());
            store_pending(env, nullptr);
            makeexception(env, file, line);
            if (ThreadGetException(0) != nullptr) {
                std::free(name);
                return;
            }
            break;
        }
        std::free(name);
    }
    store_pending(env, env->NewLocalRef(exception));
}

/* The object of a static from_int of an org.asam.ods enum class; NULL when
 * the class or method is missing or the call fails. */
jobject enum_from_int(JNIEnv *env, const char *classPath, int32_t value) noexcept
{
    jclass cls = env->FindClass(classPath);
    if (cls == nullptr) {
        drop_pending(env);
        return nullptr;
    }
    std::string signature = std::string("(I)L") + classPath + ";";
    jmethodID from = env->GetStaticMethodID(cls, "from_int", signature.c_str());
    jobject result = nullptr;
    if (from == nullptr) {
        drop_pending(env);
    } else {
        result = env->CallStaticObjectMethod(cls, from, static_cast<jint>(value));
        if (drop_pending(env)) {
            result = nullptr;
        }
    }
    env->DeleteLocalRef(cls);
    return result;
}

}  // namespace

bool clear_pending(JNIEnv *env, CallPlace where) noexcept
{
    if (t_raising > 0) {
        return drop_pending(env, where);
    }
    if (!env->ExceptionCheck()) {
        return false;
    }
    jthrowable error = env->ExceptionOccurred();
    env->ExceptionClear();
    if (error == nullptr) {
        return true;
    }
    // An error of the virtual machine is never dropped: the call raises it.
    if (vm_error(env, error)) {
        keep_throwable(env, error, __FILE__, __LINE__);
    } else {
        log_java_exception(env, error, "Java exception dropped", where);
    }
    env->DeleteLocalRef(error);
    return true;
}

void jnienter(JNIEnv * /*env*/, jobject /*self*/) noexcept
{
    ThreadStart();
    ERR_Reset();
}

void jnileave(JNIEnv *env, jobject /*self*/) noexcept
{
    throwpending(env);
    ThreadDetach();
    ThreadEnd();
}

void throwpending(JNIEnv *env) noexcept
{
    auto *exception = static_cast<jthrowable>(ThreadGetException(0));
    if (exception == nullptr) {
        return;
    }
    ThreadDetach();
    // A Java exception left pending by a conversion gives way to the
    // exception the call raised; an error of the virtual machine does not.
    if (env->ExceptionCheck()) {
        jthrowable left = env->ExceptionOccurred();
        env->ExceptionClear();
        if (left != nullptr && vm_error(env, left)) {
            std::swap(left, exception);
        }
        if (left != nullptr) {
            env->DeleteLocalRef(left);
        }
    }
    if (env->Throw(exception) != 0) {
        log_java_exception(env, exception, "Unable to throw exception", CallPlace::here());
    }
    env->DeleteLocalRef(exception);
    ThreadSetException(0, nullptr);
}

void *getcobjptr(JNIEnv *env, jobject proxy, FieldCache &cache) noexcept
{
    if (proxy == nullptr || env->ExceptionCheck()) {
        return nullptr;
    }
    jfieldID id = cache.load(std::memory_order_relaxed);
    if (id == nullptr) {
        jclass cls = env->GetObjectClass(proxy);
        id = env->GetFieldID(cls, "cObjPtr", "J");
        env->DeleteLocalRef(cls);
        if (id == nullptr) {
            clear_pending(env);
            return nullptr;
        }
        cache.store(id, std::memory_order_relaxed);
    }
    return reinterpret_cast<void *>(static_cast<intptr_t>(env->GetLongField(proxy, id)));
}

void *javaobject2object(JNIEnv *env, jobject proxy) noexcept
{
    if (proxy == nullptr) {
        VJ_REPORT(AO_NO_OBJECT, "Expected java object");
        VJ_RAISE(env);
        return nullptr;
    }
    if (env->ExceptionCheck()) {
        return nullptr;
    }
    jclass cls = env->GetObjectClass(proxy);
    if (cls == nullptr) {
        clear_pending(env);
        VJ_REPORT(AO_NO_CLASS, "Java object");
        VJ_RAISE(env);
        return nullptr;
    }
    jfieldID id = env->GetFieldID(cls, "cObjPtr", "J");
    if (id == nullptr) {
        env->ExceptionClear();
        if (GetDebugLevel() > 0) {
            jclass objectClass = env->FindClass("java/lang/Object");
            jmethodID toString =
                objectClass != nullptr ? env->GetMethodID(objectClass, "toString", "()Ljava/lang/String;") : nullptr;
            if (objectClass != nullptr) {
                env->DeleteLocalRef(objectClass);
            }
            if (toString == nullptr) {
                env->ExceptionClear();
            } else {
                auto text = static_cast<jstring>(env->CallObjectMethod(cls, toString));
                if (!clear_pending(env) && text != nullptr) {
                    char *name = javastring2string(env, text);
                    if (GetDebugLevel() >= 1)
                        IVREL_Debug("Field CobjPtr not found at %s.\n", 0, name != nullptr ? name : "");
                    std::free(name);
                }
                if (text != nullptr) {
                    env->DeleteLocalRef(text);
                }
            }
        }
        VJ_REPORT(AO_NO_FIELDID, "cObjPtr");
        VJ_RAISE(env);
        env->DeleteLocalRef(cls);
        return nullptr;
    }
    void *object = reinterpret_cast<void *>(static_cast<intptr_t>(env->GetLongField(proxy, id)));
    if (object != nullptr) {
        increaseRef(object);
    }
    env->DeleteLocalRef(cls);
    return object;
}

void makeexception(JNIEnv *env, const char *file, long line) noexcept
{
    if (!ERR_isOccured()) {
        return;
    }
    // A Java exception left pending by a lookup gives way to the exception
    // built here (an error of the virtual machine is reported first).
    clear_pending(env);
    struct Raising {
        Raising() noexcept { ++t_raising; }
        ~Raising() { --t_raising; }
        Raising(const Raising &) = delete;
        Raising &operator=(const Raising &) = delete;
    } raising;
    uint32_t code = ERR_GetLast();
    const int32_t severity = static_cast<int32_t>(code >> 30);
    const int32_t number = static_cast<int32_t>(code & 0xFFFFu);
    int32_t errorCode = number;
    int32_t minorCode = 0;
    uint32_t nameCode = code;
    if (number >= 100) {
        errorCode = 12;
        minorCode = number;
        nameCode = AO_IMPLEMENTATION_PROBLEM;
    }
    jobject errorObject = enum_from_int(env, "org/asam/ods/ErrorCode", errorCode);
    jobject severityObject = enum_from_int(env, "org/asam/ods/SeverityFlag", severity);
    jclass exceptionClass = env->FindClass("org/asam/ods/AoException");
    jmethodID constructor = nullptr;
    if (exceptionClass == nullptr) {
        clear_pending(env);
    } else {
        constructor = env->GetMethodID(exceptionClass, "<init>",
                                       "(Lorg/asam/ods/ErrorCode;Lorg/asam/ods/SeverityFlag;ILjava/lang/String;)V");
        if (constructor == nullptr) {
            clear_pending(env);
        }
    }
    char *parameter = ERR_GetLastParameter();
    const char *param = parameter != nullptr ? parameter : "";
    if (constructor != nullptr) {
        const char *text = ERR_GetMessage(code, 1);
        if (text == nullptr) {
            text = "";
        }
        std::string reason;
        // Without memory for the whole reason the code's name stands for it:
        // the call still raises its failure.
        const char *name = ERR_GetMessage(code, 0);
        const char *reasonText = name != nullptr ? name : "";
        try {
            const char *mark = std::strchr(text, '\x04');
            if (mark != nullptr) {
                reason.append(text, static_cast<size_t>(mark - text)).append(param).append(mark + 1);
                reason.append("\nFile ").append(file != nullptr ? file : "").append(", line ");
            } else {
                reason.append(text).append("\nParameter: ").append(param).append("\nFile ");
                reason.append(file != nullptr ? file : "").append(", line ");
            }
            reason.append(std::to_string(line));
            reasonText = reason.c_str();
        } catch (const std::bad_alloc &) {
        }
        jstring reasonString = string2javastring(env, reasonText, file, line);
        jobject exception = nullptr;
        if (reasonString != nullptr) {
            exception = env->NewObject(exceptionClass, constructor, errorObject, severityObject,
                                       static_cast<jint>(minorCode), reasonString);
            env->DeleteLocalRef(reasonString);
        }
        if (exception == nullptr || clear_pending(env)) {
            store_pending(env, nullptr);
        } else {
            store_pending(env, exception);
        }
    }
    if (GetDebugLevel() > 1) {
        const char *name = ERR_GetMessage(nameCode, 0);
        IVREL_Debug("AoException: %s par: %s\n", 0, name != nullptr ? name : "", param);
    }
    std::free(parameter);
    if (exceptionClass != nullptr) {
        env->DeleteLocalRef(exceptionClass);
    }
    if (errorObject != nullptr) {
        env->DeleteLocalRef(errorObject);
    }
    if (severityObject != nullptr) {
        env->DeleteLocalRef(severityObject);
    }
}

void checkexception(JNIEnv *env, jthrowable exception, const char *file, long line) noexcept
{
    // A failure reported before in the call (a warning, say) does not hide
    // the Java exception: it is never dropped.
    env->ExceptionClear();
    if (exception == nullptr) {
        return;
    }
    keep_throwable(env, exception, file, line);
}

}  // namespace varnekjava

/* ---- static create, delete and destroy natives --------------------------
 *
 * The native methods of the proxy classes (their Java declarations say what
 * each does).  A static create gives the new API object's address (0 when
 * none was made) and never raises; delete gives back the proxy's reference
 * and sets its cObjPtr to 0, destroy drops the object's data; both raise the
 * API's failure as an AoException, for an unbound proxy AO_NO_OBJECT. */

namespace varnekjava {

FieldCache g_caches[kCacheCount];

namespace {
/* The field id of cObjPtr of the proxies' base class. */
FieldCache g_baseField;
}  // namespace

void *base_cobjptr(JNIEnv *env, jobject proxy) noexcept
{
    if (proxy == nullptr || env->ExceptionCheck()) {
        return nullptr;
    }
    jfieldID id = g_baseField.load(std::memory_order_relaxed);
    if (id == nullptr) {
        Local<jclass> cls(env, find_class(env, "com/quendrel/ods/ivrel/NativeObject"));
        id = find_field(env, cls.get(), "cObjPtr", "J");
        if (id == nullptr) {
            return nullptr;
        }
        g_baseField.store(id, std::memory_order_relaxed);
    }
    return reinterpret_cast<void *>(static_cast<intptr_t>(env->GetLongField(proxy, id)));
}

}  // namespace varnekjava

using namespace varnekjava;

namespace {

jlong as_handle(const void *object) noexcept { return static_cast<jlong>(reinterpret_cast<intptr_t>(object)); }

/* Shape of delete and destroy: the API call on the proxy's object, a raise
 * when it answers false; after a delete the proxy stands for nothing. */
template <typename T>
void release_native(JNIEnv *env, jobject self, ProxyCache cache, ivbool (*call)(T *), bool clears) noexcept
{
    jnienter(env, self);
    auto *object = static_cast<T *>(getcobjptr(env, self, g_caches[cache]));
    if (!call(object)) {
        VJ_RAISE(env);
    } else if (clears && !env->ExceptionCheck()) {
        jfieldID id = g_caches[cache].load(std::memory_order_relaxed);
        if (id != nullptr) {
            env->SetLongField(self, id, 0);
        }
    }
    jnileave(env, self);
}

/* Shape of a static create: the API's create with empty arguments. */
template <typename F>
jlong create_native(JNIEnv *env, jclass cls, F create) noexcept
{
    jnienter(env, cls);
    void *object = create();
    jnileave(env, cls);
    return as_handle(object);
}

}  // namespace

#define VJ_NATIVE(cls, method) extern "C" JNIEXPORT void JNICALL Java_com_quendrel_ods_ivrel_##cls##_##method
#define VJ_CREATE(cls) extern "C" JNIEXPORT jlong JNICALL Java_com_quendrel_ods_ivrel_##cls##_create
#define VJ_DELETE(cls, function)                                                                                       \
    VJ_NATIVE(cls, delete)(JNIEnv * env, jobject self) noexcept                                                        \
    {                                                                                                                  \
        release_native(env, self, kCache##cls, function, true);                                                        \
    }
#define VJ_DESTROY(cls, method, function)                                                                              \
    VJ_NATIVE(cls, method)(JNIEnv * env, jobject self) noexcept                                                        \
    {                                                                                                                  \
        release_native(env, self, kCache##cls, function, false);                                                       \
    }

VJ_CREATE(AoService)(JNIEnv *env, jclass cls, jstring options) noexcept
{
    jnienter(env, cls);
    char *text = options != nullptr ? javastring2string(env, options) : nullptr;
    AoService *service = AoService_Create(text);
    std::free(text);
    jnileave(env, cls);
    return as_handle(service);
}
VJ_CREATE(AoFactory)(JNIEnv *env, jclass cls) noexcept
{
    return create_native(env, cls, [] { return AoFactory_Create(nullptr); });
}
VJ_CREATE(AoSession)(JNIEnv *env, jclass cls) noexcept
{
    return create_native(env, cls, [] { return AoSession_Create(nullptr); });
}
VJ_CREATE(ApplElemAccess)(JNIEnv *env, jclass cls) noexcept
{
    return create_native(env, cls, [] { return ApplElemAccess_Create(nullptr); });
}
VJ_CREATE(ApplicationAttribute)(JNIEnv *env, jclass cls) noexcept
{
    return create_native(env, cls, [] { return ApplicationAttribute_Create(nullptr); });
}
VJ_CREATE(ApplicationElement)(JNIEnv *env, jclass cls) noexcept
{
    return create_native(env, cls, [] { return ApplicationElement_Create(nullptr); });
}
VJ_CREATE(ApplicationRelation)(JNIEnv *env, jclass cls) noexcept
{
    return create_native(env, cls, [] { return ApplicationRelation_Create(nullptr); });
}
VJ_CREATE(ApplicationStructure)(JNIEnv *env, jclass cls) noexcept
{
    return create_native(env, cls, [] { return ApplicationStructure_Create(nullptr); });
}
VJ_CREATE(BaseAttribute)(JNIEnv *env, jclass cls) noexcept
{
    return create_native(env, cls, [] { return BaseAttribute_Create(nullptr); });
}
VJ_CREATE(BaseElement)(JNIEnv *env, jclass cls) noexcept
{
    return create_native(env, cls, [] { return BaseElement_Create(nullptr); });
}
VJ_CREATE(BaseRelation)(JNIEnv *env, jclass cls) noexcept
{
    return create_native(env, cls, [] { return BaseRelation_Create(nullptr); });
}
VJ_CREATE(BaseStructure)(JNIEnv *env, jclass cls) noexcept
{
    return create_native(env, cls, [] { return BaseStructure_Create(nullptr); });
}
VJ_CREATE(InstanceElementIterator)(JNIEnv *env, jclass cls) noexcept
{
    return create_native(env, cls, [] { return InstanceElementIterator_Create(nullptr); });
}
VJ_CREATE(NameIterator)(JNIEnv *env, jclass cls) noexcept
{
    return create_native(env, cls, [] { return NameIterator_Create(nullptr); });
}
VJ_CREATE(NameValueIterator)(JNIEnv *env, jclass cls) noexcept
{
    return create_native(env, cls, [] { return NameValueIterator_Create(nullptr); });
}
VJ_CREATE(NameValueUnitIterator)(JNIEnv *env, jclass cls) noexcept
{
    return create_native(env, cls, [] { return NameValueUnitIterator_Create(nullptr); });
}
VJ_CREATE(Blob)(JNIEnv *env, jclass cls) noexcept
{
    return create_native(env, cls, [] { return Blob_Create(nullptr, nullptr); });
}
VJ_CREATE(ElemResultSetExtSeqIterator)(JNIEnv *env, jclass cls) noexcept
{
    return create_native(env, cls, [] { return ElemResultSetExtSeqIterator_Create(nullptr, 0); });
}
VJ_CREATE(InstanceElement)(JNIEnv *env, jclass cls) noexcept
{
    return create_native(env, cls, [] { return InstanceElement_Create(nullptr, -1); });
}
VJ_CREATE(NameValueUnitIdIterator)(JNIEnv *env, jclass cls) noexcept
{
    return create_native(env, cls, [] { return NameValueUnitIdIterator_Create(nullptr, nullptr, nullptr); });
}

VJ_DELETE(AoFactory, AoFactory_Delete)
VJ_DELETE(AoService, AoService_Delete)
VJ_DELETE(AoSession, AoSession_Delete)
VJ_DELETE(ApplElemAccess, ApplElemAccess_Delete)
VJ_DELETE(ApplicationAttribute, ApplicationAttribute_Delete)
VJ_DELETE(ApplicationElement, ApplicationElement_Delete)
VJ_DELETE(ApplicationRelation, ApplicationRelation_Delete)
VJ_DELETE(ApplicationStructure, ApplicationStructure_Delete)
VJ_DELETE(BaseAttribute, BaseAttribute_Delete)
VJ_DELETE(BaseElement, BaseElement_Delete)
VJ_DELETE(BaseRelation, BaseRelation_Delete)
VJ_DELETE(BaseStructure, BaseStructure_Delete)
VJ_DELETE(Blob, Blob_Delete)
VJ_DELETE(ElemResultSetExtSeqIterator, ElemResultSetExtSeqIterator_Delete)
VJ_DELETE(EnumerationDefinition, EnumerationDefinition_Delete)
VJ_DELETE(InstanceElement, InstanceElement_Delete_E)
VJ_DELETE(InstanceElementIterator, InstanceElementIterator_Delete)
VJ_DELETE(NameIterator, NameIterator_Delete)
VJ_DELETE(NameValueIterator, NameValueIterator_Delete)
VJ_DELETE(NameValueUnitIdIterator, NameValueUnitIdIterator_Delete)
VJ_DELETE(NameValueUnitIterator, NameValueUnitIterator_Delete)

VJ_DESTROY(Blob, destroy, Blob_Destroy)
VJ_DESTROY(InstanceElementIterator, destroy, InstanceElementIterator_Destroy)
VJ_DESTROY(NameIterator, destroy, NameIterator_Destroy)
VJ_DESTROY(NameValueIterator, destroy, NameValueIterator_Destroy)
VJ_DESTROY(NameValueUnitIdIterator, destroy, NameValueUnitIdIterator_Destroy)
VJ_DESTROY(NameValueUnitIterator, destroy, NameValueUnitIterator_Destroy)
VJ_DESTROY(InstanceElement, nativeDestroy, InstanceElement_Destroy)

/* The measurement data's proxies. */
VJ_CREATE(ValueMatrix)(JNIEnv *env, jclass cls) noexcept
{
    return create_native(env, cls, [] { return ValueMatrix_Create(nullptr); });
}
VJ_CREATE(Column)(JNIEnv *env, jclass cls) noexcept
{
    return create_native(env, cls, [] { return Column_Create(nullptr); });
}
VJ_CREATE(SMatLink)(JNIEnv *env, jclass cls) noexcept
{
    return create_native(env, cls, [] { return SMatLink_Create(nullptr); });
}
VJ_DELETE(ValueMatrix, ValueMatrix_Delete_E)
VJ_DELETE(Column, Column_Delete_E)
VJ_DELETE(SMatLink, SMatLink_Delete)
VJ_DESTROY(ValueMatrix, destroy, ValueMatrix_Destroy)
VJ_DESTROY(Column, destroy, Column_Destroy)
VJ_DESTROY(ElemResultSetExtSeqIterator, destroy, ElemResultSetExtSeqIterator_Destroy)
