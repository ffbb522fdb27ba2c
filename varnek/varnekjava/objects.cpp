/* The class registry and the conversion of API objects, object lists and
 * enumeration values between the API and Java. */
#include <cstdio>
#include <cstdlib>
#include <atomic>
#include <cstring>
#include <string>

#include "binding.h"
#include "ivrel_object.h"
#include "jni_util.h"
#include "varnek_instance_element.h"

namespace varnekjava {

namespace {

/* The class of each object type, its path and its proxy constructor (J)V,
 * the class and the constructor looked up once. */
struct ClassRow {
    uint32_t type;
    CtorRef proxy;
    constexpr ClassRow(uint32_t objectType, const char *path) noexcept : type(objectType), proxy(path, "(J)V") {}
};

ClassRow gClassRegistry[] = {
    {OBJ_BLOB, "com/quendrel/ods/ivrel/Blob"},
    {OBJ_API_BASESTRUCTURE, "com/quendrel/ods/ivrel/BaseStructure"},
    {OBJ_API_BASEELEMENT, "com/quendrel/ods/ivrel/BaseElement"},
    {OBJ_API_BASEATTRIBUTE, "com/quendrel/ods/ivrel/BaseAttribute"},
    {OBJ_API_BASERELATION, "com/quendrel/ods/ivrel/BaseRelation"},
    {OBJ_API_APPLICATIONSTRUCTURE, "com/quendrel/ods/ivrel/ApplicationStructure"},
    {OBJ_API_APPLICATIONELEMENT, "com/quendrel/ods/ivrel/ApplicationElement"},
    {OBJ_API_APPLICATIONATTRIBUTE, "com/quendrel/ods/ivrel/ApplicationAttribute"},
    {OBJ_API_APPLICATIONRELATION, "com/quendrel/ods/ivrel/ApplicationRelation"},
    {OBJ_API_INSTANCEELEMENT, "com/quendrel/ods/ivrel/InstanceElement"},
    {OBJ_API_COLUMN, "com/quendrel/ods/ivrel/Column"},
    {OBJ_API_SMATLINK, "com/quendrel/ods/ivrel/SMatLink"},
    {OBJ_API_VALUEMATRIX, "com/quendrel/ods/ivrel/ValueMatrix"},
    {OBJ_API_MEAVIEW, "com/quendrel/ods/ivrel/MeaView"},
    {OBJ_API_AOFACTORY, "com/quendrel/ods/ivrel/AoFactory"},
    {OBJ_API_AOSESSION, "com/quendrel/ods/ivrel/AoSession"},
    {OBJ_API_NAMEITERATOR, "com/quendrel/ods/ivrel/NameIterator"},
    {OBJ_API_NAMEVALUEITERATOR, "com/quendrel/ods/ivrel/NameValueIterator"},
    {OBJ_API_NAMEVALUEUNITIDITERATOR, "com/quendrel/ods/ivrel/NameValueUnitIdIterator"},
    {OBJ_API_NAMEVALUEUNITITERATOR, "com/quendrel/ods/ivrel/NameValueUnitIterator"},
    {OBJ_API_INSTANCEELEMENTITERATOR, "com/quendrel/ods/ivrel/InstanceElementIterator"},
    {OBJ_API_ELEMRESULTSETEXTSEQITERATOR, "com/quendrel/ods/ivrel/ElemResultSetExtSeqIterator"},
    {OBJ_API_APPLELEMACCESS, "com/quendrel/ods/ivrel/ApplElemAccess"},
    {OBJ_API_ENUMERATIONDEFINITION, "com/quendrel/ods/ivrel/EnumerationDefinition"},
    {OBJ_NAMEVALUE, "org/asam/ods/NameValue"},
    {OBJ_NAMEVALUEUNIT, "org/asam/ods/NameValueUnit"},
    {OBJ_NAMEVALUEUNITID, "org/asam/ods/NameValueUnitId"},
    {OBJ_NAMEVALUESEQUNITID, "org/asam/ods/NameValueSeqUnitId"},
};

/* Instances of measurements and submatrices have classes of their own. */
CtorRef gMeasurementProxy{"com/quendrel/ods/ivrel/Measurement", "(J)V"};
CtorRef gSubMatrixProxy{"com/quendrel/ods/ivrel/SubMatrix", "(J)V"};

/* The class row of an object of the type; NULL for a type Java has no class
 * for. */
CtorRef *class_of_type(void *object, uint32_t type) noexcept
{
    for (ClassRow &row : gClassRegistry) {
        if (row.type != type) {
            continue;
        }
        if (type == OBJ_API_INSTANCEELEMENT) {
            const int32_t baseId = InstanceElement_GetBeId(static_cast<InstanceElement *>(object));
            if (baseId == 3) {
                return &gMeasurementProxy;
            }
            if (baseId == 38) {
                return &gSubMatrixProxy;
            }
        }
        return &row.proxy;
    }
    return nullptr;
}

void report_unsupported(uint32_t type) noexcept
{
    char text[64];
    std::snprintf(text, sizeof text, "Objecttype %d not supported by Java", static_cast<int>(type));
    VJ_REPORT(AO_WRONG_OBJECT, text);
}

bool is_value_type(uint32_t type) noexcept { return type >= OBJ_NAMEVALUE && type <= OBJ_NAMEVALUESEQUNITID; }

/* A new proxy of the object of a proxy type (the caller's reference passes
 * to it); NULL, with nothing pending, when none can be made. */
jobject new_proxy(JNIEnv *env, void *object, CtorRef *ref) noexcept
{
    jclass cls = nullptr;
    jmethodID constructor = nullptr;
    if (!ref->get(env, &cls, &constructor)) {
        return nullptr;
    }
    jobject proxy = env->NewObject(cls, constructor, static_cast<jlong>(reinterpret_cast<intptr_t>(object)));
    if (clear_pending(env)) {
        return nullptr;
    }
    return proxy;
}

/* An enumeration class of org.asam.ods, its class and int constructor
 * looked up once. */
struct EnumRow {
    const char *name;
    CtorRef ctor;
    constexpr EnumRow(const char *enumName, const char *path) noexcept : name(enumName), ctor(path, "(I)V") {}
};

EnumRow gEnumTable[] = {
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
    const CtorRef *ref = class_of_type(object, type);
    if (ref != nullptr) {
        std::snprintf(path, kPathSize, "%s", ref->cls.path());
        return path;
    }
    std::free(path);
    report_unsupported(type);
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
    // The class is looked up once per process, not by its path each time.
    CtorRef *ref = class_of_type(object, getObjType(object));
    if (ref == nullptr) {
        report_unsupported(getObjType(object));
    }
    if (ref == nullptr || env->ExceptionCheck()) {
        clear_pending(env);
        return nullptr;
    }
    return new_proxy(env, object, ref);
}

namespace {

/* The binding's maker of proxies in Java: NativeObject.construct stores one
 * new proxy of a class per address, each made by the class's constructor
 * (J)V, so that a run of n proxies costs one call into Java, not n. */
ClassRef gNativeObjectClass{"com/quendrel/ods/ivrel/NativeObject"};
std::atomic<jmethodID> gConstruct{nullptr};

jmethodID construct_method(JNIEnv *env, jclass cls) noexcept
{
    jmethodID id = gConstruct.load(std::memory_order_acquire);
    if (id != nullptr || cls == nullptr) {
        return id;
    }
    id = env->GetStaticMethodID(cls, "construct", "([Ljava/lang/Object;I[JILjava/lang/Class;)V");
    if (id == nullptr) {
        env->ExceptionClear();
        return nullptr;
    }
    gConstruct.store(id, std::memory_order_release);
    return id;
}

/* One element the slow way: converted alone, stored, its reference kept by
 * a proxy or given back. */
void store_one(JNIEnv *env, jobjectArray array, jsize i, void *object, const char *elementClass, const char *file,
               long line) noexcept
{
    const uint32_t type = getObjType(object);
    jobject element = object2javaobject(env, object, file, line);
    // A proxy keeps the reference taken for it; a value object gives it back.
    const bool proxy = element != nullptr && !is_value_type(type);
    if (!proxy) {
        releaseRef(object);
    }
    if (element == nullptr) {
        return;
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

/* A run of proxies of one class for consecutive places of the array: made
 * in Java by one call, each holding the reference taken for it. */
class Run {
public:
    static constexpr jsize kRoom = 512;

    Run(JNIEnv *env, jobjectArray array, const char *elementClass, const char *file, long line) noexcept
        : env_(env), array_(array), elementClass_(elementClass), file_(file), line_(line)
    {
    }
    Run(const Run &) = delete;
    Run &operator=(const Run &) = delete;
    ~Run()
    {
        if (addresses_ != nullptr) {
            env_->DeleteLocalRef(addresses_);
        }
    }

    /* Adds the object at place i (its reference taken) to the run, which is
     * made first when the object does not continue it. */
    void add(jsize i, void *object, CtorRef *ref) noexcept
    {
        if (count_ > 0 && (ref != ref_ || i != from_ + count_ || count_ == kRoom)) {
            flush();
        }
        if (count_ == 0) {
            ref_ = ref;
            from_ = i;
        }
        objects_[count_++] = object;
    }

    /* Makes the proxies of the run.  Where Java could not make or store one
     * (no memory, an element of another class than the array's), the rest
     * of the run goes the slow way, each element on its own. */
    void flush() noexcept
    {
        const jsize n = count_;
        count_ = 0;
        if (n == 0) {
            return;
        }
        jsize made = 0;
        jclass maker = gNativeObjectClass.get(env_);
        jmethodID construct = construct_method(env_, maker);
        jclass cls = nullptr;
        jmethodID constructor = nullptr;
        if (construct != nullptr && ref_->get(env_, &cls, &constructor) && room()) {
            jlong addresses[kRoom];
            for (jsize k = 0; k < n; ++k) {
                addresses[k] = static_cast<jlong>(reinterpret_cast<intptr_t>(objects_[k]));
            }
            env_->SetLongArrayRegion(addresses_, 0, n, addresses);
            env_->CallStaticVoidMethod(maker, construct, array_, from_, addresses_, n, cls);
            if (!env_->ExceptionCheck()) {
                made = n;
            } else {
                // What Java stored is kept; the rest is made again below,
                // where a failure is reported as before.
                env_->ExceptionClear();
                while (made < n) {
                    jobject stored = env_->GetObjectArrayElement(array_, from_ + made);
                    if (stored == nullptr) {
                        break;
                    }
                    env_->DeleteLocalRef(stored);
                    ++made;
                }
            }
        }
        for (jsize k = made; k < n; ++k) {
            store_one(env_, array_, from_ + k, objects_[k], elementClass_, file_, line_);
        }
    }

private:
    /* The array of addresses handed to Java, made once per conversion. */
    bool room() noexcept
    {
        if (addresses_ == nullptr) {
            addresses_ = env_->NewLongArray(kRoom);
            if (addresses_ == nullptr) {
                clear_pending(env_);
            }
        }
        return addresses_ != nullptr;
    }

    JNIEnv *env_;
    jobjectArray array_;
    const char *elementClass_;
    const char *file_;
    long line_;
    jlongArray addresses_ = nullptr;
    CtorRef *ref_ = nullptr;
    jsize from_ = 0;
    jsize count_ = 0;
    void *objects_[kRoom] = {};
};

/* The array of a list's objects; take: the list's own references pass to
 * the proxies (their places in the list emptied), else each element is
 * taken with a reference of its own. */
jobjectArray fill_array(JNIEnv *env, ObjectList *list, bool take, const char *elementClass, const char *file,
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
    Run run(env, array, elementClass, file, line);
    CtorRef *cachedRef = nullptr;
    uint32_t cachedType = 0;
    for (jsize i = 0; i < count; ++i) {
        void *object = nullptr;
        if (take) {
            object = list->objects[i];
            list->objects[i] = nullptr;
        } else {
            object = ObjectListGet(list, i);
        }
        if (object == nullptr) {
            continue;
        }
        const uint32_t type = getObjType(object);
        // The proxy class of the type before is used again without a
        // lookup in the registry: lists mostly hold objects of one type.
        // An instance's class depends on its base element, not its type.
        CtorRef *ref = cachedRef != nullptr && type == cachedType ? cachedRef : nullptr;
        if (ref == nullptr && !is_value_type(type)) {
            ref = class_of_type(object, type);
            if (ref != nullptr && type != OBJ_API_INSTANCEELEMENT) {
                cachedRef = ref;
                cachedType = type;
            }
        }
        if (ref != nullptr) {
            run.add(i, object, ref);
        } else {
            run.flush();
            store_one(env, array, i, object, elementClass, file, line);
        }
    }
    run.flush();
    return array;
}

}  // namespace

jobjectArray objectlist2objectarray(JNIEnv *env, ObjectList *list, const char *elementClass, const char *file,
                                    long line) noexcept
{
    return fill_array(env, list, false, elementClass, file, line);
}

jobjectArray objectlist2objectarray_taking(JNIEnv *env, ObjectList *list, const char *elementClass, const char *file,
                                           long line) noexcept
{
    return fill_array(env, list, true, elementClass, file, line);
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
    EnumRow *found = nullptr;
    for (EnumRow &row : gEnumTable) {
        if (std::strcmp(row.name, enumName) == 0) {
            found = &row;
            break;
        }
    }
    if (found == nullptr) {
        std::string text = std::string("Class not found for enumeration: <") + enumName + ">";
        VJ_REPORT(AO_NOT_FOUND, text.c_str());
        VJ_RAISE(env);
        return nullptr;
    }
    if (env->ExceptionCheck()) {
        return nullptr;
    }
    jclass cls = nullptr;
    jmethodID constructor = nullptr;
    if (!found->ctor.get(env, &cls, &constructor)) {
        return nullptr;
    }
    jobject result = env->NewObject(cls, constructor, static_cast<jint>(value < 0 ? 0 : value));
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
