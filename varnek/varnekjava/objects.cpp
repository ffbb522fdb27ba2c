/* The class registry and the conversion of API objects, object lists and
 * enumeration values between the API and Java. */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "binding.h"
#include "ivrel_object.h"
#include "jni_util.h"
#include "varnek_instance_element.h"

namespace varnekjava {

namespace {

struct ClassRow {
    uint32_t type;
    const char *package;
    const char *name;
};

constexpr ClassRow kClassRegistry[] = {
    {OBJ_BLOB, kProxyPackage, "Blob"},
    {OBJ_API_BASESTRUCTURE, kProxyPackage, "BaseStructure"},
    {OBJ_API_BASEELEMENT, kProxyPackage, "BaseElement"},
    {OBJ_API_BASEATTRIBUTE, kProxyPackage, "BaseAttribute"},
    {OBJ_API_BASERELATION, kProxyPackage, "BaseRelation"},
    {OBJ_API_APPLICATIONSTRUCTURE, kProxyPackage, "ApplicationStructure"},
    {OBJ_API_APPLICATIONELEMENT, kProxyPackage, "ApplicationElement"},
    {OBJ_API_APPLICATIONATTRIBUTE, kProxyPackage, "ApplicationAttribute"},
    {OBJ_API_APPLICATIONRELATION, kProxyPackage, "ApplicationRelation"},
    {OBJ_API_INSTANCEELEMENT, kProxyPackage, "InstanceElement"},
    {OBJ_API_COLUMN, kProxyPackage, "Column"},
    {OBJ_API_SMATLINK, kProxyPackage, "SMatLink"},
    {OBJ_API_VALUEMATRIX, kProxyPackage, "ValueMatrix"},
    {OBJ_API_MEAVIEW, kProxyPackage, "MeaView"},
    {OBJ_API_AOFACTORY, kProxyPackage, "AoFactory"},
    {OBJ_API_AOSESSION, kProxyPackage, "AoSession"},
    {OBJ_API_NAMEITERATOR, kProxyPackage, "NameIterator"},
    {OBJ_API_NAMEVALUEITERATOR, kProxyPackage, "NameValueIterator"},
    {OBJ_API_NAMEVALUEUNITIDITERATOR, kProxyPackage, "NameValueUnitIdIterator"},
    {OBJ_API_NAMEVALUEUNITITERATOR, kProxyPackage, "NameValueUnitIterator"},
    {OBJ_API_INSTANCEELEMENTITERATOR, kProxyPackage, "InstanceElementIterator"},
    {OBJ_API_ELEMRESULTSETEXTSEQITERATOR, kProxyPackage, "ElemResultSetExtSeqIterator"},
    {OBJ_API_APPLELEMACCESS, kProxyPackage, "ApplElemAccess"},
    {OBJ_API_ENUMERATIONDEFINITION, kProxyPackage, "EnumerationDefinition"},
    {OBJ_NAMEVALUE, kOdsPackage, "NameValue"},
    {OBJ_NAMEVALUEUNIT, kOdsPackage, "NameValueUnit"},
    {OBJ_NAMEVALUEUNITID, kOdsPackage, "NameValueUnitId"},
    {OBJ_NAMEVALUESEQUNITID, kOdsPackage, "NameValueSeqUnitId"},
};

struct EnumRow {
    const char *name;
    const char *path;
};

constexpr EnumRow kEnumTable[] = {
    {"DataType", "org/asam/ods/DataType"},         {"RelationType", "org/asam/ods/RelationType"},
    {"Relationship", "org/asam/ods/Relationship"}, {"AttrType", "org/asam/ods/AttrType"},
    {"ErrorCode", "org/asam/ods/ErrorCode"},       {"SeverityFlag", "org/asam/ods/SeverityFlag"},
    {"SetType", "org/asam/ods/SetType"},           {"SelOpcode", "org/asam/ods/SelOpcode"},
    {"SelOperator", "org/asam/ods/SelOperator"},   {"BuildUpFunction", "org/asam/ods/BuildUpFunction"},
};

}  // namespace

char *object2classname(void *object) noexcept
{
    if (object == nullptr) {
        VJ_REPORT(AO_NO_OBJECT, "expect VoidObj");
        return nullptr;
    }
    constexpr size_t kPathSize = 128;
    auto *path = static_cast<char *>(std::malloc(kPathSize));
    if (path == nullptr) {
        VJ_REPORT(AO_NO_MEMORY, "class name");
        return nullptr;
    }
    const uint32_t type = getObjType(object);
    for (const ClassRow &row : kClassRegistry) {
        if (row.type != type) {
            continue;
        }
        const char *name = row.name;
        if (type == OBJ_API_INSTANCEELEMENT) {
            const int32_t baseId = InstanceElement_GetBeId(static_cast<InstanceElement *>(object));
            if (baseId == 3) {
                name = "Measurement";
            } else if (baseId == 38) {
                name = "SubMatrix";
            }
        }
        std::snprintf(path, kPathSize, "%s/%s", row.package, name);
        return path;
    }
    std::snprintf(path, kPathSize, "Objecttype %d not supported by Java", static_cast<int>(type));
    VJ_REPORT(AO_WRONG_OBJECT, path);
    std::free(path);
    return nullptr;
}

jobject object2javaobject(JNIEnv *env, void *object, const char *file, long line) noexcept
{
    if (object == nullptr) {
        makeexception(env, file, line);
        return nullptr;
    }
    switch (getObjType(object)) {
    case OBJ_NAMEVALUE: return namevalue2javaobject(env, static_cast<NameValue *>(object), file, line);
    case OBJ_NAMEVALUEUNIT: return namevalueunit2javaobject(env, static_cast<NameValueUnit *>(object), file, line);
    case OBJ_NAMEVALUEUNITID:
        return namevalueunitid2javaobject(env, static_cast<NameValueUnitId *>(object), file, line);
    case OBJ_NAMEVALUESEQUNIT:
        return namevaluesequnit2javaobject(env, static_cast<NameValueSeqUnit *>(object), file, line);
    case OBJ_NAMEVALUESEQUNITID:
        return namevaluesequnitid2javaobject(env, static_cast<NameValueSeqUnitId *>(object), file, line);
    default: break;
    }
    char *path = object2classname(object);
    if (path == nullptr || env->ExceptionCheck()) {
        std::free(path);
        clear_pending(env);
        return nullptr;
    }
    Local<jclass> cls(env, find_class(env, path));
    std::free(path);
    jmethodID constructor = find_method(env, cls.get(), "<init>", "(J)V");
    if (constructor == nullptr) {
        return nullptr;
    }
    jobject proxy = env->NewObject(cls.get(), constructor, static_cast<jlong>(reinterpret_cast<intptr_t>(object)));
    if (clear_pending(env)) {
        return nullptr;
    }
    return proxy;
}

jobjectArray objectlist2objectarray(JNIEnv *env, ObjectList *list, const char *elementClass, const char *file,
                                    long line) noexcept
{
    if (env->ExceptionCheck()) {
        return nullptr;
    }
    const jsize count = list != nullptr ? list->count : 0;
    jobjectArray array = new_array(env, elementClass, count < 0 ? 0 : count);
    if (array == nullptr) {
        return nullptr;
    }
    if (list == nullptr) {
        makeexception(env, file, line);
        return array;
    }
    Local<jclass> cachedClass(env);
    jmethodID cachedConstructor = nullptr;
    uint32_t cachedType = 0;
    bool cached = false;
    for (jsize i = 0; i < count; ++i) {
        void *object = ObjectListGet(list, i);
        if (object == nullptr) {
            continue;
        }
        const uint32_t type = getObjType(object);
        // The proxy class of the type before is used again without a
        // lookup: lists mostly hold objects of one type.
        jobject element = nullptr;
        if (cached && type == cachedType) {
            element = env->NewObject(cachedClass.get(), cachedConstructor,
                                     static_cast<jlong>(reinterpret_cast<intptr_t>(object)));
            if (clear_pending(env)) {
                element = nullptr;
            }
        } else {
            element = object2javaobject(env, object, file, line);
            // An instance's class depends on its base element, not its type.
            const bool proxyType = type < OBJ_NAMEVALUE || type > OBJ_NAMEVALUESEQUNITID;
            if (element != nullptr && proxyType && type != OBJ_API_INSTANCEELEMENT) {
                cachedClass.reset(env->GetObjectClass(element));
                cachedConstructor = find_method(env, cachedClass.get(), "<init>", "(J)V");
                cached = cachedConstructor != nullptr;
                cachedType = type;
            }
        }
        // A proxy keeps the reference taken for it; a value object gives it back.
        const bool proxy = element != nullptr && (type < OBJ_NAMEVALUE || type > OBJ_NAMEVALUESEQUNITID);
        if (!proxy) {
            releaseRef(object);
        }
        if (element == nullptr) {
            continue;
        }
        env->SetObjectArrayElement(array, i, element);
        if (env->ExceptionCheck()) {
            // An element of another class than the native's: not stored, the
            // proxy's reference given back.
            clear_pending(env);
            if (proxy) {
                jclass cls = env->GetObjectClass(element);
                jfieldID id = env->GetFieldID(cls, "cObjPtr", "J");
                env->DeleteLocalRef(cls);
                if (id != nullptr) {
                    env->SetLongField(element, id, 0);
                } else {
                    env->ExceptionClear();
                }
                releaseRef(object);
            }
            VJ_REPORT(AO_WRONG_OBJECT, elementClass);
        }
        env->DeleteLocalRef(element);
    }
    return array;
}

ObjectList *javaobjectarray2objectlist(JNIEnv *env, jobjectArray array) noexcept
{
    if (array == nullptr) {
        VJ_REPORT(AO_NO_OBJECT, "Java object list");
        return nullptr;
    }
    if (env->ExceptionCheck()) {
        return nullptr;
    }
    const jsize count = env->GetArrayLength(array);
    if (count < 1) {
        return nullptr;
    }
    ObjectList *list = ObjectListCreate(count);
    if (list == nullptr) {
        VJ_REPORT(AO_NO_MEMORY, "Java object list");
        return nullptr;
    }
    for (jsize i = 0; i < count; ++i) {
        Local<> element(env, env->GetObjectArrayElement(array, i));
        if (element) {
            // The list takes over the reference added for it.
            list->objects[i] = javaobject2object(env, element.get());
        }
    }
    return list;
}

jobject enum2javaobject(JNIEnv *env, const char *enumName, int32_t value, const char *file, long line) noexcept
{
    if (enumName == nullptr) {
        VJ_REPORT(AO_NO_NAME, "enumeration");
        VJ_RAISE(env);
        return nullptr;
    }
    const char *path = nullptr;
    for (const EnumRow &row : kEnumTable) {
        if (std::strcmp(row.name, enumName) == 0) {
            path = row.path;
            break;
        }
    }
    if (path == nullptr) {
        std::string text = std::string("Class not found for enumeration: <") + enumName + ">";
        VJ_REPORT(AO_NOT_FOUND, text.c_str());
        VJ_RAISE(env);
        return nullptr;
    }
    if (env->ExceptionCheck()) {
        return nullptr;
    }
    Local<jclass> cls(env, find_class(env, path));
    jmethodID constructor = find_method(env, cls.get(), "<init>", "(I)V");
    if (constructor == nullptr) {
        return nullptr;
    }
    jobject result = env->NewObject(cls.get(), constructor, static_cast<jint>(value < 0 ? 0 : value));
    if (clear_pending(env)) {
        result = nullptr;
    }
    if (value < 0) {
        makeexception(env, file, line);
    }
    return result;
}

int32_t javaobject2enum(JNIEnv *env, jobject object) noexcept
{
    if (object == nullptr) {
        VJ_REPORT(AO_NO_OBJECT, "Java enumeration");
        VJ_RAISE(env);
        return -1;
    }
    if (env->ExceptionCheck()) {
        return -1;
    }
    Local<jclass> cls(env, env->GetObjectClass(object));
    jmethodID id = find_method(env, cls.get(), "value", "()I");
    if (id == nullptr) {
        return -1;
    }
    const jint value = env->CallIntMethod(object, id);
    if (clear_pending(env)) {
        return -1;
    }
    return value;
}

}  // namespace varnekjava
