/* ODS values between Java and C: TS_Union, TS_UnionSeq, TS_Value and
 * TS_ValueSeq, data type by data type. */
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "binding.h"
#include "ivrel_datatypes.h"
#include "ivrel_object.h"
#include "jni_util.h"
#include "varnek_blob.h"
#include "varnek_sequences.h"

namespace varnekjava {

namespace {

// Values cross here in both directions between the Java union classes and their C forms. The data
// type picks a row of a member table, and the row names the Java method to call. Towards C, most
// arrays are gathered in a byte buffer, copied to a malloc'ed block and handed to a C setter;
// towards Java, the C values become an array that a Java setter stores. The TS_Value and
// TS_ValueSeq converters wrap the union converters and add the flags. Constructors and setter ids
// lie in shared caches. ts_valueseq_in_parts builds one Java sequence from several C reads.
constexpr const char *kUnionClass = "org/asam/ods/TS_Union";
constexpr const char *kUnionSeqClass = "org/asam/ods/TS_UnionSeq";
// The discriminator is a Java object and not a number, so it takes an object call and then
// javaobject2enum to get at the type.
constexpr const char *kDiscriminatorSig = "()Lorg/asam/ods/DataType;";

/* One member of a Java union: its data type, name and Java type signature. */
struct Member {
    // A DT_ or DS_ constant, held as int32_t so that it compares directly with the type numbers of
    // the C values.
    int32_t type;
    // One name serves both the getter and the setter; their signatures tell the two apart.
    const char *name;
    const char *sig;
};

// Rows are found by type, so their order is free, but a type may stand here only once, as
// member_of stops at the first match. DT_ID has no row, so a union of that type is reported as not
// implemented in both directions.
constexpr Member kUnionMembers[] = {
    {DT_STRING, "stringVal", "Ljava/lang/String;"},
    {DT_SHORT, "shortVal", "S"},
    {DT_FLOAT, "floatVal", "F"},
    {DT_BOOLEAN, "booleanVal", "Z"},
    {DT_BYTE, "byteVal", "B"},
    {DT_LONG, "longVal", "I"},
    {DT_DOUBLE, "doubleVal", "D"},
    {DT_LONGLONG, "longlongVal", "Lorg/asam/ods/T_LONGLONG;"},
    {DT_DATE, "dateVal", "Ljava/lang/String;"},
    {DT_BYTESTR, "bytestrVal", "[B"},
    {DT_BLOB, "blobVal", "Lorg/asam/ods/Blob;"},
    {DT_COMPLEX, "complexVal", "Lorg/asam/ods/T_COMPLEX;"},
    {DT_DCOMPLEX, "dcomplexVal", "Lorg/asam/ods/T_DCOMPLEX;"},
    {DS_STRING, "stringSeq", "[Ljava/lang/String;"},
    {DS_SHORT, "shortSeq", "[S"},
    {DS_FLOAT, "floatSeq", "[F"},
    {DS_BOOLEAN, "booleanSeq", "[Z"},
    {DS_BYTE, "byteSeq", "[B"},
    {DS_LONG, "longSeq", "[I"},
    {DS_DOUBLE, "doubleSeq", "[D"},
    {DS_LONGLONG, "longlongSeq", "[Lorg/asam/ods/T_LONGLONG;"},
    {DS_COMPLEX, "complexSeq", "[Lorg/asam/ods/T_COMPLEX;"},
    {DS_DCOMPLEX, "dcomplexSeq", "[Lorg/asam/ods/T_DCOMPLEX;"},
    {DS_DATE, "dateSeq", "[Ljava/lang/String;"},
    {DS_BYTESTR, "bytestrSeq", "[[B"},
    {DT_EXTERNALREFERENCE, "extRefVal", "Lorg/asam/ods/T_ExternalReference;"},
    {DS_EXTERNALREFERENCE, "extRefSeq", "[Lorg/asam/ods/T_ExternalReference;"},
    {DT_ENUM, "enumVal", "I"},
    {DS_ENUM, "enumSeq", "[I"},
};

/* Members of the Java sequence: the DT_ members (one value a row) and the
 * DS_ members (one sequence a row). */
constexpr Member kSeqValMembers[] = {
    {DT_STRING, "stringVal", "[Ljava/lang/String;"},
    {DT_SHORT, "shortVal", "[S"},
    {DT_FLOAT, "floatVal", "[F"},
    {DT_BOOLEAN, "booleanVal", "[Z"},
    {DT_BYTE, "byteVal", "[B"},
    {DT_LONG, "longVal", "[I"},
    {DT_DOUBLE, "doubleVal", "[D"},
    {DT_LONGLONG, "longlongVal", "[Lorg/asam/ods/T_LONGLONG;"},
    {DT_ID, "idVal", "[Lorg/asam/ods/T_LONGLONG;"},
    {DT_DATE, "dateVal", "[Ljava/lang/String;"},
    {DT_BYTESTR, "bytestrVal", "[[B"},
    {DT_BLOB, "blobVal", "[Lorg/asam/ods/Blob;"},
    {DT_COMPLEX, "complexVal", "[Lorg/asam/ods/T_COMPLEX;"},
    {DT_DCOMPLEX, "dcomplexVal", "[Lorg/asam/ods/T_DCOMPLEX;"},
    {DT_EXTERNALREFERENCE, "extRefVal", "[Lorg/asam/ods/T_ExternalReference;"},
    {DT_ENUM, "enumVal", "[I"},
};
// Keyed by the element type, though the members are those of the DS_ types: a sequence with rows
// is kept in C as, say, DT_LONG with an index list. Types without a row here, such as DT_BOOLEAN,
// DT_BYTE and DT_ENUM, are refused in rows in both directions.
constexpr Member kSeqSeqMembers[] = {
    {DT_STRING, "stringSeq", "[[Ljava/lang/String;"},
    {DT_SHORT, "shortSeq", "[[S"},
    {DT_FLOAT, "floatSeq", "[[F"},
    {DT_LONG, "longSeq", "[[I"},
    {DT_DOUBLE, "doubleSeq", "[[D"},
    {DT_LONGLONG, "longlongSeq", "[[Lorg/asam/ods/T_LONGLONG;"},
    {DT_DATE, "dateSeq", "[[Ljava/lang/String;"},
    {DT_COMPLEX, "complexSeq", "[[Lorg/asam/ods/T_COMPLEX;"},
    {DT_DCOMPLEX, "dcomplexSeq", "[[Lorg/asam/ods/T_DCOMPLEX;"},
    {DT_EXTERNALREFERENCE, "extRefSeq", "[[Lorg/asam/ods/T_ExternalReference;"},
};

// The table size is a template parameter, so a table can grow without a count to keep in step.
// Null means that the Java class has no member for the type, which the union and sequence
// converters report as not implemented.
template <size_t N>
const Member *member_of(const Member (&table)[N], int32_t type) noexcept
{
    for (const Member &m : table) {
        if (m.type == type) {
            return &m;
        }
    }
    return nullptr;
}

/* The classes and constructors of the C to Java values, looked up once. */
CtorRef gUnionCtor{kUnionClass, "()V"};
// The Java object is made empty with this constructor and then filled through the setter of its
// one member.
CtorRef gUnionSeqCtor{kUnionSeqClass, "()V"};
// The constructor takes the finished union and the flag as a Java short, so the union has to be
// converted before the TS_Value can be made.
CtorRef gValueCtor{"org/asam/ods/TS_Value", "(Lorg/asam/ods/TS_Union;S)V"};
// One short array holds the flags of the whole sequence.
CtorRef gValueSeqCtor{"org/asam/ods/TS_ValueSeq", "(Lorg/asam/ods/TS_UnionSeq;[S)V"};
// Static methods of this class cut flat number arrays into rows; split_rows calls them.
ClassRef gRowsClass{"com/quendrel/ods/ivrel/Rows"};

/* The setters of the union classes' members, one slot per table row, each
 * looked up on first use (a missing one is looked up again). */
std::atomic<jmethodID> gUnionSetters[std::size(kUnionMembers)]{};
// Each table needs slots of its own: DT_FLOAT is floatVal in one and floatSeq in the other, which
// are different methods.
std::atomic<jmethodID> gSeqValSetters[std::size(kSeqValMembers)]{};
std::atomic<jmethodID> gSeqSeqSetters[std::size(kSeqSeqMembers)]{};

// Takes the setter of a table row from its slot, or looks it up and fills the slot. The slot is
// found by the address of the row, so m has to point into the table that is passed. A slot does
// not remember the signature, so calls for one row must agree on it; they do, as the callers form
// it from m->sig.
template <size_t N>
jmethodID member_setter(JNIEnv *env, jclass cls, const Member (&table)[N], std::atomic<jmethodID> (&slots)[N],
                        const Member *m, const char *sig) noexcept
{
    std::atomic<jmethodID> *slot = nullptr;
    for (size_t i = 0; i < N; ++i) {
        if (&table[i] == m) {
            slot = &slots[i];
            break;
        }
    }
    // The acquire pairs with the release below. Two threads may both find the slot empty and look
    // the method up, but they store the same id, so no lock is needed.
    jmethodID id = slot != nullptr ? slot->load(std::memory_order_acquire) : nullptr;
    if (id == nullptr) {
        id = find_method(env, cls, m->name, sig);
        if (id != nullptr && slot != nullptr) {
            slot->store(id, std::memory_order_release);
        }
    }
    return id;
}

/* The element type of a DS_ type (DS_COMPLEX: DT_COMPLEX and so on). */
int32_t element_of(int32_t type) noexcept
{
    return static_cast<int32_t>(DataTypeSequenceToDataType(static_cast<DataType>(type)));
}

const char *type_name(int32_t type) noexcept
{
    const char *name = DataTypeToName(static_cast<DataType>(type));
    // Never null, because the name goes into a std::string and a %s format, and neither may be
    // given a null pointer.
    return name != nullptr ? name : "unknown";
}

void not_implemented(JNIEnv *env, const char *text) noexcept
{
    VJ_REPORT(AO_NOT_IMPLEMENTED, text);
    // Raising does not leave the function as a C++ throw would. The Java exception stays pending
    // while the C code runs on, so the callers still have to return.
    VJ_RAISE(env);
}

/* The data type of a Java union or sequence (0 when it gives none). */
int32_t discriminator_of(JNIEnv *env, jobject object, jclass cls) noexcept
{
    jmethodID id = find_method(env, cls, "discriminator", kDiscriminatorSig);
    Local<> value(env, call_object(env, object, id));
    // Without a discriminator object the type is DT_UNKNOWN. javaobject2ts_union takes that as an
    // empty union, while javaobject2ts_unionseq refuses it.
    if (!value) {
        return DT_UNKNOWN;
    }
    const int32_t type = javaobject2enum(env, value.get());
    // Folding negative numbers into DT_UNKNOWN leaves the callers a single case to test.
    return type < 0 ? DT_UNKNOWN : type;
}

/* The member's getter result; *missing tells a missing getter. */
jobject get_member(JNIEnv *env, jobject object, jclass cls, const Member &m, bool *missing) noexcept
{
    // The getter is looked up by its exact return type, so for DT_SHORT in a sequence the
    // signature is ()[S.
    std::string sig = std::string("()") + m.sig;
    jmethodID id = find_method(env, cls, m.name, sig.c_str());
    *missing = id == nullptr;
    // A null result alone could also be a member that holds null, which is why the missing getter
    // is told separately.
    return call_object(env, object, id);
}

/* Width in bytes of the fixed-size element types. */
size_t width_of(int32_t type) noexcept
{
    // These are the widths of the C elements in a block. 0 is for the other types, such as texts,
    // whose elements cannot be reached by multiplying an index.
    switch (type) {
    case DT_SHORT: return 2;
    case DT_FLOAT:
    case DT_LONG:
    case DT_ENUM: return 4;
    case DT_BOOLEAN:
    case DT_BYTE: return 1;
    case DT_DOUBLE:
    case DT_LONGLONG:
    case DT_COMPLEX: return 8;
    case DT_DCOMPLEX: return 16;
    default: return 0;
    }
}

/* Appends the elements of a primitive Java array to the buffer. */
bool append_primitive(JNIEnv *env, jarray array, int32_t type, std::vector<unsigned char> &out, jsize *count)
{
    // Called once for each row when a sequence has rows, so the elements go behind what the buffer
    // already holds.
    const jsize n = env->GetArrayLength(array);
    // The write position is kept as an offset and the pointer is taken only after resize, because
    // resize may move the buffer. With 8 bytes in it and an int array of 3 elements, at is 8 and
    // the size becomes 20.
    const size_t at = out.size();
    out.resize(at + static_cast<size_t>(n) * width_of(type));
    void *to = out.data() + at;
    switch (type) {
    // The casts are unchecked: the array has to be of the Java type that the member table gives
    // for this type.
    case DT_SHORT: env->GetShortArrayRegion(static_cast<jshortArray>(array), 0, n, static_cast<jshort *>(to)); break;
    case DT_FLOAT: env->GetFloatArrayRegion(static_cast<jfloatArray>(array), 0, n, static_cast<jfloat *>(to)); break;
    case DT_LONG:
    case DT_ENUM: env->GetIntArrayRegion(static_cast<jintArray>(array), 0, n, static_cast<jint *>(to)); break;
    case DT_DOUBLE:
        env->GetDoubleArrayRegion(static_cast<jdoubleArray>(array), 0, n, static_cast<jdouble *>(to));
        break;
    case DT_BYTE: env->GetByteArrayRegion(static_cast<jbyteArray>(array), 0, n, static_cast<jbyte *>(to)); break;
    case DT_BOOLEAN:
        env->GetBooleanArrayRegion(static_cast<jbooleanArray>(array), 0, n, static_cast<jboolean *>(to));
        break;
    // count is left untouched here, so callers start theirs at 0.
    default: return false;
    }
    *count = n;
    return true;
}

/* A Java text value with a NUL character would be cut at it in C: refused
 * with AO_BAD_PARAMETER naming the argument, raised.  True when the text
 * (none counts as fine) has no NUL. */
bool free_of_nul(JNIEnv *env, jstring text, const char *argument) noexcept
{
    // With an exception pending the string must not be asked for anything more. True lets the
    // caller go on, and the exception stays for Java.
    if (text == nullptr || env->ExceptionCheck()) {
        return true;
    }
    const jsize n = env->GetStringLength(text);
    const jchar *units = env->GetStringChars(text, nullptr);
    if (units == nullptr) {
        return true;  // the converter reports what the machine refused
    }
    jsize at = 0;
    // The scan counts UTF-16 units, so the place in the message is a Java string index: the
    // letters ab, a NUL and the letter c have n 4, and the scan stops at 2.
    while (at < n && units[at] != 0) {
        ++at;
    }
    // The units are given back before the result is looked at, so neither outcome below has to do
    // it.
    env->ReleaseStringChars(text, units);
    if (at == n) {
        return true;
    }
    char parameter[160];
    std::snprintf(parameter, sizeof parameter, "%s holds a NUL character at %ld", argument, static_cast<long>(at));
    VJ_REPORT(AO_BAD_PARAMETER, parameter);
    VJ_RAISE(env);
    return false;
}

/* Appends the elements of a Java object array of one DT_ type (strings and
 * dates packed, T_LONGLONG and complex values inline, external references
 * as three packed texts each) to the buffer; *count is the element count. */
bool append_objects(JNIEnv *env, jobjectArray array, int32_t type, std::vector<unsigned char> &out, jsize *count)
{
    *count = env->GetArrayLength(array);
    // An empty array succeeds with nothing appended. A caller that finds the buffer empty has to
    // look at count to tell this from a failed conversion.
    if (*count == 0) {
        return true;
    }
    switch (type) {
    case DT_STRING:
    case DT_DATE:
    case DT_EXTERNALREFERENCE: {
        // Only texts and dates are scanned, as the elements of an external reference array are no
        // strings and the cast to jstring would not fit them. The scan comes before the conversion
        // because a text cut at its NUL can no longer be told from a short one.
        for (jsize i = 0; type != DT_EXTERNALREFERENCE && i < *count; ++i) {
            // The element's local reference ends with each round, so a long array does not pile up
            // references.
            Local<> element(env, env->GetObjectArrayElement(array, i));
            char argument[64];
            std::snprintf(argument, sizeof argument, "Text %ld of the values", static_cast<long>(i));
            if (!free_of_nul(env, static_cast<jstring>(element.get()), argument)) {
                return false;
            }
        }
        // An external reference counts as one element but adds three texts: two references give
        // count 2 and six packed texts.
        StringList *list = type == DT_EXTERNALREFERENCE ? javaobjectarray2t_externalreferenceseq(env, array)
                                                        : javaobjectarray2stringlist(env, array);
        if (list == nullptr) {
            return false;
        }
        int32_t size = 0;
        // Packed texts lie behind one another, each with its end NUL: ab and c take 5 bytes, and
        // size is 5. Even an empty text takes a byte, so a converted array that has elements does
        // not leave the buffer empty.
        char *packed = StringList2StringSequence(list, &size);
        StringListDelete(list);
        if (packed == nullptr) {
            return false;
        }
        out.insert(out.end(), packed, packed + size);
        std::free(packed);
        return true;
    }
    case DT_LONGLONG: {
        LongLongStream *stream = javaobjectarray2t_longlongseq(env, array);
        if (stream == nullptr) {
            return false;
        }
        auto *p = reinterpret_cast<unsigned char *>(stream->stream);
        // The elements are copied as they lie in memory, so the buffer can later be handed over as
        // an array of T_LONGLONG. The stream is ours and goes once its elements are copied.
        out.insert(out.end(), p, p + sizeof(T_LONGLONG) * static_cast<size_t>(stream->count));
        LongLongStreamDelete(stream);
        return true;
    }
    case DT_COMPLEX: {
        ComplexStream *stream = javaobjectarray2t_complexseq(env, array);
        if (stream == nullptr) {
            return false;
        }
        auto *p = reinterpret_cast<unsigned char *>(stream->stream);
        out.insert(out.end(), p, p + sizeof(T_COMPLEX) * static_cast<size_t>(stream->count));
        ComplexStreamDelete(stream);
        return true;
    }
    case DT_DCOMPLEX: {
        DComplexStream *stream = javaobjectarray2t_dcomplexseq(env, array);
        if (stream == nullptr) {
            return false;
        }
        auto *p = reinterpret_cast<unsigned char *>(stream->stream);
        out.insert(out.end(), p, p + sizeof(T_DCOMPLEX) * static_cast<size_t>(stream->count));
        DComplexStreamDelete(stream);
        return true;
    }
    default: return false;
    }
}

/* A malloc'ed copy of the buffer (at least one byte). */
void *to_block(const std::vector<unsigned char> &buffer) noexcept
{
    // malloc may return null for a size of 0, which would look like a lack of memory. Asking for
    // at least one byte keeps null for a real failure.
    void *block = std::malloc(buffer.empty() ? 1 : buffer.size());
    if (block != nullptr && !buffer.empty()) {
        std::memcpy(block, buffer.data(), buffer.size());
    }
    return block;
}

/* A new primitive Java array of count zeroed elements of a DT_ type; NULL
 * for another type, or when the virtual machine could not make it. */
jarray new_primitive_array(JNIEnv *env, int32_t type, jsize count) noexcept
{
    switch (type) {
    case DT_SHORT: return env->NewShortArray(count);
    case DT_FLOAT: return env->NewFloatArray(count);
    case DT_LONG:
    case DT_ENUM: return env->NewIntArray(count);
    case DT_DOUBLE: return env->NewDoubleArray(count);
    case DT_BYTE: return env->NewByteArray(count);
    case DT_BOOLEAN: return env->NewBooleanArray(count);
    default: return nullptr;
    }
}

/* Copies count values of the array's type into its elements from `at` on. */
void set_primitive_region(JNIEnv *env, int32_t type, jarray array, jsize at, jsize count, const void *values) noexcept
{
    // The array must have been made by new_primitive_array for the same type, as the casts are
    // unchecked. Both at and count are in elements and not in bytes: at 4 with count 2 writes
    // elements 4 and 5.
    switch (type) {
    case DT_SHORT:
        env->SetShortArrayRegion(static_cast<jshortArray>(array), at, count, static_cast<const jshort *>(values));
        break;
    case DT_FLOAT:
        env->SetFloatArrayRegion(static_cast<jfloatArray>(array), at, count, static_cast<const jfloat *>(values));
        break;
    case DT_LONG:
    case DT_ENUM:
        env->SetIntArrayRegion(static_cast<jintArray>(array), at, count, static_cast<const jint *>(values));
        break;
    case DT_DOUBLE:
        env->SetDoubleArrayRegion(static_cast<jdoubleArray>(array), at, count, static_cast<const jdouble *>(values));
        break;
    case DT_BYTE:
        env->SetByteArrayRegion(static_cast<jbyteArray>(array), at, count, static_cast<const jbyte *>(values));
        break;
    case DT_BOOLEAN: {
        // Any nonzero C byte means true, while a Java boolean is 0 or 1, so the flags go through a
        // second array: 0, 7, 1 become 0, 1, 1.
        std::vector<jboolean> flags(static_cast<size_t>(count));
        for (jsize i = 0; i < count; ++i) {
            flags[static_cast<size_t>(i)] = static_cast<const uint8_t *>(values)[i] != 0 ? JNI_TRUE : JNI_FALSE;
        }
        env->SetBooleanArrayRegion(static_cast<jbooleanArray>(array), at, count, flags.data());
        break;
    }
    default: break;
    }
}

/* A new primitive Java array of count elements copied from values (a
 * missing block gives an empty array). */
jarray new_primitive(JNIEnv *env, int32_t type, jsize count, const void *values) noexcept
{
    // Both cases end in an array of length 0 and not in null, so null is left for an array that
    // could not be made.
    if (values == nullptr || count < 0) {
        count = 0;
    }
    jarray array = new_primitive_array(env, type, count);
    if (array != nullptr && count > 0) {
        set_primitive_region(env, type, array, 0, count, values);
    }
    // The virtual machine's error is still pending here. checkexception gets it with this place,
    // and the local reference to it is dropped afterwards.
    if (array == nullptr && env->ExceptionCheck()) {
        jthrowable error = env->ExceptionOccurred();
        checkexception(env, error, __FILE__, __LINE__);
        if (error != nullptr) {
            env->DeleteLocalRef(error);
        }
    }
    return array;
}

/* A new Java array of objects of one DT_ type read from count inline
 * elements (T_LONGLONG, complex values) or packed texts. */
jobjectArray new_objects(JNIEnv *env, int32_t type, jsize count, const void *values, const char *file,
                         long line) noexcept
{
    // Setting count to 0 first keeps the loops below from reading a null block.
    if (values == nullptr || count < 0) {
        count = 0;
    }
    switch (type) {
    case DT_STRING:
    case DT_DATE: return stringsequence2objectarray(env, static_cast<const char *>(values), count, file, line);
    case DT_LONGLONG: {
        jobjectArray array = new_array(env, "org/asam/ods/T_LONGLONG", count);
        // When new_array gives null, the test in the loop condition skips the elements and null is
        // returned. The other object types below work the same way.
        for (jsize i = 0; array != nullptr && i < count; ++i) {
            store_element(env, array, i, int82javaobject(env, static_cast<const T_LONGLONG *>(values) + i, file, line));
        }
        return array;
    }
    case DT_COMPLEX: {
        jobjectArray array = new_array(env, "org/asam/ods/T_COMPLEX", count);
        for (jsize i = 0; array != nullptr && i < count; ++i) {
            store_element(env, array, i,
                          complex42javaobject(env, static_cast<const T_COMPLEX *>(values) + i, file, line));
        }
        return array;
    }
    case DT_DCOMPLEX: {
        jobjectArray array = new_array(env, "org/asam/ods/T_DCOMPLEX", count);
        for (jsize i = 0; array != nullptr && i < count; ++i) {
            store_element(env, array, i,
                          complex82javaObject(env, static_cast<const T_DCOMPLEX *>(values) + i, file, line));
        }
        return array;
    }
    case DT_EXTERNALREFERENCE: {
        jobjectArray array = new_array(env, "org/asam/ods/T_ExternalReference", count);
        const char *p = static_cast<const char *>(values);
        for (jsize i = 0; array != nullptr && i < count; ++i) {
            // The three texts of a reference lie one behind the other, and p runs on from element
            // to element. For the texts a, bc and an empty one the steps are 2, 3 and 1 bytes.
            const char *texts[3];
            for (const char *&text : texts) {
                text = p;
                p += std::strlen(p) + 1;
            }
            store_element(env, array, i, t_externalreference2javaobject(env, texts[0], texts[1], texts[2]));
        }
        return array;
    }
    default: return nullptr;
    }
}

/* The rows of a sequence with an index list, one Java array each. */
jobjectArray rows_one_by_one(JNIEnv *env, int32_t type, const Member *m, const void *values,
                             const std::vector<const char *> &texts, int32_t count, const LongStream *index,
                             const char *file, long line) noexcept
{
    const int32_t rowCount = index->count > 0 ? index->count : 0;
    // Dropping the first bracket gives the class of a single row: [[Lorg/asam/ods/T_COMPLEX;
    // becomes [Lorg/asam/ods/T_COMPLEX;, which is the element class of the outer array.
    std::string inner(m->sig + 1);
    jobjectArray outer = new_array(env, inner.c_str(), rowCount);
    for (jsize i = 0; outer != nullptr && i < rowCount; ++i) {
        // The index holds only the row starts. A row ends where the next one starts, and the last
        // one ends at count: starts 0, 2, 2 with 5 values give rows of 2, 0 and 3. The caller has
        // checked that the starts ascend, so n is not negative.
        const int32_t start = index->stream[i];
        const int32_t end = i + 1 < rowCount ? index->stream[i + 1] : count;
        const jsize n = end - start;
        jobject row = nullptr;
        switch (type) {
        case DT_STRING:
        case DT_DATE: {
            jobjectArray array = new_array(env, "java/lang/String", n);
            for (jsize k = 0; array != nullptr && k < n; ++k) {
                // texts holds a pointer to each packed text, so a row reaches its first text
                // without walking the block.
                store_element(env, array, k, string2javastring(env, texts[static_cast<size_t>(start + k)], file, line));
            }
            row = array;
            break;
        }
        case DT_EXTERNALREFERENCE: {
            const char *p = static_cast<const char *>(values);
            // There is no table of pointers for references, so each row walks from the beginning
            // of the block past the references before it: start 2 passes 6 texts.
            for (int32_t k = 0; k < 3 * start; ++k) {
                p += std::strlen(p) + 1;
            }
            row = new_objects(env, type, n, p, file, line);
            break;
        }
        case DT_LONGLONG:
        case DT_COMPLEX:
        case DT_DCOMPLEX:
            // Inline elements have a fixed width, so the row's first byte is computed: a
            // T_DCOMPLEX row with start 3 begins at byte 48.
            row = new_objects(env, type, n,
                              static_cast<const unsigned char *>(values) + width_of(type) * static_cast<size_t>(start),
                              file, line);
            break;
        default:
            row = new_primitive(
                env, type, n, static_cast<const unsigned char *>(values) + width_of(type) * static_cast<size_t>(start));
            break;
        }
        // A row that could not be made ends the loop, and the rows after it are not filled.
        if (row == nullptr) {
            break;
        }
        store_element(env, outer, i, row);
    }
    return outer;
}

/* The Rows method that cuts a flat column of the type into rows, or NULL. */
const char *rows_splitter(int32_t type) noexcept
{
    // Null sends the rows of a type through rows_one_by_one. The names have to match static
    // methods of the Rows class with the signature that split_rows forms.
    switch (type) {
    case DT_SHORT: return "shorts";
    case DT_FLOAT: return "floats";
    case DT_LONG: return "ints";
    case DT_DOUBLE: return "doubles";
    default: return nullptr;
    }
}

/* The rows of a number column: its values and its row starts handed to
 * Rows in one piece each. */
jobject split_rows(JNIEnv *env, int32_t type, const char *method, const void *values, int32_t count,
                   const LongStream *index) noexcept
{
    jclass rows = gRowsClass.get(env);
    // One letter makes both array types: DT_LONG gives ([I[I)[[I, which takes the flat ints and
    // the starts and returns an array of int arrays. The last choice, D, fits DT_DOUBLE only, so
    // another type in rows_splitter needs its letter here as well.
    const char *element = type == DT_SHORT ? "S" : type == DT_FLOAT ? "F" : type == DT_LONG ? "I" : "D";
    const std::string sig = std::string("([") + element + "[I)[[" + element;
    jmethodID split = rows != nullptr ? env->GetStaticMethodID(rows, method, sig.c_str()) : nullptr;
    if (split == nullptr) {
        clear_pending(env);
        return nullptr;
    }
    Local<jarray> flat(env, new_primitive(env, type, count, values));
    const jsize rowCount = index->count > 0 ? index->count : 0;
    // Only the starts are passed, so the end of the last row has to come from the length of the
    // flat array.
    Local<jintArray> starts(env, env->NewIntArray(rowCount));
    if (!flat || !starts) {
        clear_pending(env);
        return nullptr;
    }
    if (rowCount > 0) {
        env->SetIntArrayRegion(starts.get(), 0, rowCount, index->stream);
    }
    jobject result = env->CallStaticObjectMethod(rows, split, flat.get(), starts.get());
    // A call that threw has no usable result, so the exception goes to checkexception and null is
    // returned in place of the rows.
    if (env->ExceptionCheck()) {
        jthrowable error = env->ExceptionOccurred();
        checkexception(env, error, __FILE__, __LINE__);
        env->DeleteLocalRef(error);
        return nullptr;
    }
    return result;
}

}  // namespace

/* ---- TS_Union --------------------------------------------------------------- */

TS_Union *javaobject2ts_union(JNIEnv *env, jobject object) noexcept
{
    // Null comes back only when no TS_Union could be made. Once TS_Union_Create has succeeded the
    // union is returned even after a failure, with its type but perhaps without a value, so the
    // caller has to delete it and cannot take it as a sign of success.
    if (object == nullptr) {
        VJ_REPORT(AO_NO_OBJECT, "Java object TS_Union");
        VJ_RAISE(env);
        return nullptr;
    }
    if (env->ExceptionCheck()) {
        return nullptr;
    }
    Local<jclass> cls(env, env->GetObjectClass(object));
    if (!cls) {
        clear_pending(env);
        VJ_REPORT(AO_NO_CLASS, "TS_Union");
        VJ_RAISE(env);
        return nullptr;
    }
    const int32_t type = discriminator_of(env, object, cls.get());
    TS_Union *u = TS_Union_Create();
    if (u == nullptr) {
        VJ_REPORT(AO_NO_MEMORY, "TS_Union");
        VJ_RAISE(env);
        return nullptr;
    }
    // A Java union without a type becomes an empty C union; this is no error.
    if (type == DT_UNKNOWN) {
        return u;
    }
    // Until a value is stored the union holds the type without value.
    u->dataType = type;
    u->length = 0;
    const Member *m = member_of(kUnionMembers, type);
    // DS_ENUM has its table row for the way to Java only. In this direction it is refused like a
    // type without a row.
    if (m == nullptr || type == DS_ENUM) {
        std::string text = std::string("datatype ") + type_name(type);
        not_implemented(env, text.c_str());
        return u;
    }
    std::string sig = std::string("()") + m->sig;
    jmethodID getter = find_method(env, cls.get(), m->name, sig.c_str());
    if (getter == nullptr) {
        std::string text = std::string(m->name) + " at TS_Union";
        VJ_REPORT(AO_NO_METHODID, text.c_str());
        VJ_RAISE(env);
        return u;
    }
    // A primitive getter needs the JNI call of its own return type, so these types are dealt with
    // here. The others come back as objects and go to the second switch.
    switch (type) {
    case DT_SHORT: {
        const jshort v = env->CallShortMethod(object, getter);
        // After a getter that threw, v means nothing and must not be stored. The same test guards
        // the other primitive types.
        if (!clear_pending(env)) {
            TS_Union_SetShort(u, v);
        }
        return u;
    }
    case DT_FLOAT: {
        const jfloat v = env->CallFloatMethod(object, getter);
        if (!clear_pending(env)) {
            TS_Union_SetFloat(u, v);
        }
        return u;
    }
    case DT_BOOLEAN: {
        const jboolean v = env->CallBooleanMethod(object, getter);
        if (!clear_pending(env)) {
            TS_Union_SetBoolean(u, v != 0 ? 1 : 0);
        }
        return u;
    }
    case DT_BYTE: {
        const jbyte v = env->CallByteMethod(object, getter);
        if (!clear_pending(env)) {
            // Java bytes are signed and the C byte is not: -1 is stored as 255 with the same bits,
            // and ts_union2javaobject casts it back.
            TS_Union_SetByte(u, static_cast<uint8_t>(v));
        }
        return u;
    }
    case DT_LONG:
    case DT_ENUM: {
        // Enums come as a Java int just like DT_LONG; the two setters below keep the types apart
        // in the union.
        const jint v = env->CallIntMethod(object, getter);
        if (!clear_pending(env)) {
            if (type == DT_LONG) {
                TS_Union_SetLong(u, v);
            } else {
                TS_Union_SetEnum(u, v);
            }
        }
        return u;
    }
    case DT_DOUBLE: {
        const jdouble v = env->CallDoubleMethod(object, getter);
        if (!clear_pending(env)) {
            TS_Union_SetDouble(u, v);
        }
        return u;
    }
    default: break;
    }
    Local<> value(env, env->CallObjectMethod(object, getter));
    // A null member, such as a null String, is not reported here: the union goes back with its
    // type and length 0.
    if (clear_pending(env) || !value) {
        return u;
    }
    jobject v = value.get();
    // The buffers below may throw bad_alloc. It has to be caught here, because an exception that
    // leaves a noexcept function ends the process.
    try {
        switch (type) {
        case DT_STRING:
        case DT_DATE: {
            // A text with a NUL raises an exception and is not stored at all, so the union never
            // holds its shortened form.
            if (!free_of_nul(env, static_cast<jstring>(v), "The text of the TS_Union")) {
                break;
            }
            char *text = javastring2string(env, static_cast<jstring>(v));
            if (text != nullptr) {
                // On success the malloc'ed text goes over to the union, and ownsData marks the
                // union as its owner. On failure it is still ours to free.
                if (type == DT_STRING ? TS_Union_SetString(u, text) : TS_Union_SetDate(u, text)) {
                    u->ownsData = 1;
                } else {
                    std::free(text);
                }
            }
            break;
        }
        case DT_LONGLONG: {
            T_LONGLONG *id = javaobject2Int8(env, v);
            if (id != nullptr) {
                TS_Union_SetLongLong(u, id);
                std::free(id);
            }
            break;
        }
        case DT_COMPLEX: {
            T_COMPLEX *c = javaobject2complex4(env, v);
            if (c != nullptr) {
                TS_Union_SetComplex(u, c);
                std::free(c);
            }
            break;
        }
        case DT_DCOMPLEX: {
            T_DCOMPLEX *c = javaobject2complex8(env, v);
            if (c != nullptr) {
                TS_Union_SetDComplex(u, c);
                std::free(c);
            }
            break;
        }
        case DT_BYTESTR: {
            ByteStream *bytes = javaobject2bytestr(env, static_cast<jbyteArray>(v));
            if (bytes != nullptr) {
                // Only the bytes go over to the union; the ByteStream around them is freed in
                // either case.
                if (TS_Union_SetBytestr(u, bytes)) {
                    u->ownsData = 1;
                } else {
                    std::free(bytes->stream);
                }
                std::free(bytes);
            }
            break;
        }
        case DT_BLOB: {
            // The reference that javaobject2object gives is released again below, whether or not
            // the union took the blob.
            auto *blob = static_cast<Blob *>(javaobject2object(env, v));
            if (blob != nullptr) {
                if (!TS_Union_SetBlob(u, blob)) {
                    VJ_REPORT(AO_EVENT, "TS_Union_SetBlob");
                    VJ_RAISE(env);
                }
                releaseRef(blob);
            }
            break;
        }
        case DT_EXTERNALREFERENCE: {
            StringList *list = javaobject2t_externalreference(env, v);
            if (list != nullptr) {
                // ref only borrows the three texts from the list, so the list may not be deleted
                // before the setter has run.
                T_ExternalReference ref{list->stream[0], list->stream[1], list->stream[2]};
                TS_Union_SetExternalReference(u, &ref);
                StringListDelete(list);
            }
            break;
        }
        case DS_SHORT:
        case DS_FLOAT:
        case DS_BOOLEAN:
        case DS_BYTE:
        case DS_LONG:
        case DS_DOUBLE: {
            const int32_t element = element_of(type);
            std::vector<unsigned char> buffer;
            jsize n = 0;
            // An empty Java array gives n 0 and still a block of one byte, so it goes to the
            // setter as an empty sequence and is not mistaken for a missing value.
            append_primitive(env, static_cast<jarray>(v), element, buffer, &n);
            void *block = to_block(buffer);
            if (block == nullptr) {
                VJ_REPORT(AO_NO_MEMORY, "TS_Union");
                VJ_RAISE(env);
                break;
            }
            bool stored = false;
            switch (type) {
            case DS_SHORT: stored = TS_Union_SetShortSeq(u, n, static_cast<int16_t *>(block)); break;
            case DS_FLOAT: stored = TS_Union_SetFloatSeq(u, n, static_cast<float *>(block)); break;
            case DS_BOOLEAN: stored = TS_Union_SetBooleanSeq(u, n, static_cast<uint8_t *>(block)); break;
            case DS_BYTE: stored = TS_Union_SetByteSeq(u, n, static_cast<uint8_t *>(block)); break;
            case DS_LONG: stored = TS_Union_SetLongSeq(u, n, static_cast<int32_t *>(block)); break;
            default: stored = TS_Union_SetDoubleSeq(u, n, static_cast<double *>(block)); break;
            }
            // A setter that returned true has taken over the block, and freeing it then would
            // leave the union with a dead pointer.
            if (!stored) {
                std::free(block);
            }
            break;
        }
        case DS_STRING:
        case DS_DATE:
        case DS_LONGLONG:
        case DS_COMPLEX:
        case DS_DCOMPLEX: {
            const int32_t element = element_of(type);
            std::vector<unsigned char> buffer;
            jsize n = 0;
            append_objects(env, static_cast<jobjectArray>(v), element, buffer, &n);
            // append_objects sets n before it converts, so n above 0 with an empty buffer means
            // that the conversion failed. An empty Java array has n 0 and goes on to the setter.
            if (n > 0 && buffer.empty()) {
                break;
            }
            void *block = to_block(buffer);
            if (block == nullptr) {
                VJ_REPORT(AO_NO_MEMORY, "TS_Union");
                VJ_RAISE(env);
                break;
            }
            bool stored = false;
            // The two complex setters get a view of the buffer and not the block. stored stays
            // false for them, so the block is freed below, and the buffer itself ends with this
            // case.
            if (type == DS_COMPLEX) {
                ComplexSequence view{n, reinterpret_cast<T_COMPLEX *>(buffer.data())};
                TS_Union_SetComplexSeq(u, &view);
            } else if (type == DS_DCOMPLEX) {
                DComplexSequence view{n, reinterpret_cast<T_DCOMPLEX *>(buffer.data())};
                TS_Union_SetDComplexSeq(u, &view);
            } else if (type == DS_STRING) {
                stored = TS_Union_SetStringSeq(u, n, static_cast<char *>(block));
            } else if (type == DS_DATE) {
                stored = TS_Union_SetDateSeq(u, n, static_cast<char *>(block));
            } else {
                stored = TS_Union_SetLongLongSeq(u, n, static_cast<T_LONGLONG *>(block));
            }
            if (!stored) {
                std::free(block);
            }
            break;
        }
        case DS_BYTESTR: {
            int32_t n = 0;
            ByteStream *list = javaobjectarray2bytestrlist(env, static_cast<jobjectArray>(v), &n);
            int32_t size = 0;
            // The byte strings are packed into one new block, so the list can go right afterwards.
            // Without a list packed stays null and nothing is stored.
            unsigned char *packed = list != nullptr ? ByteStreamList2ByteStreamSeq(list, n, &size) : nullptr;
            ByteStreamListDelete(list, n);
            if (packed != nullptr && !TS_Union_SetByteStrSeq(u, n, packed)) {
                std::free(packed);
            }
            break;
        }
        case DS_EXTERNALREFERENCE: {
            StringList *list = javaobjectarray2t_externalreferenceseq(env, static_cast<jobjectArray>(v));
            if (list != nullptr) {
                ExternalReferenceSequence *refs = StringList2ExternalReferenceSeq(list);
                StringListDelete(list);
                if (refs != nullptr) {
                    TS_Union_SetExternalReferenceSeq(u, refs);
                    ExternalReferenceSequenceDelete(refs);
                }
            }
            break;
        }
        default: break;
        }
    } catch (const std::bad_alloc &) {
        VJ_REPORT(AO_NO_MEMORY, "TS_Union");
        VJ_RAISE(env);
    }
    return u;
}

jobject ts_union2javaobject(JNIEnv *env, TS_Union *u, const char *file, long line) noexcept
{
    // makeexception gets the caller's file and line, so the exception names the place that asked
    // for the value and not this converter.
    if (u == nullptr) {
        makeexception(env, file, line);
        return nullptr;
    }
    if (env->ExceptionCheck()) {
        return nullptr;
    }
    jclass cls = nullptr;
    jmethodID constructor = nullptr;
    if (!gUnionCtor.get(env, &cls, &constructor)) {
        return nullptr;
    }
    Local<> result(env, env->NewObject(cls, constructor));
    if (clear_pending(env) || !result) {
        return nullptr;
    }
    const int32_t type = u->dataType;
    const Member *m = member_of(kUnionMembers, type);
    if (m == nullptr) {
        // 32 bytes are enough: the word and its space take 9 characters, the longest int takes 11,
        // and the end NUL 1.
        char text[32];
        std::snprintf(text, sizeof text, "datatype %d", static_cast<int>(type));
        not_implemented(env, text);
        return result.release();
    }
    // The longest type in the table is that of the external reference sequence with 35 characters,
    // so the longest setter signature takes 39 bytes with its end NUL. A type too long for the
    // array would be cut, and its setter would not be found.
    char sig[64];
    std::snprintf(sig, sizeof sig, "(%s)V", m->sig);
    jmethodID setter = member_setter(env, cls, kUnionMembers, gUnionSetters, m, sig);
    if (setter == nullptr) {
        std::string missing = std::string("TS_Union method ") + m->name + " with signature " + sig;
        VJ_REPORT(AO_NO_METHODID, missing.c_str());
        VJ_RAISE(env);
        return result.release();
    }
    jobject self = result.get();
    const TS_UnionValue &v = u->value;
    // A negative length counts as 0, so no array is asked for with a negative size.
    const jsize length = u->length > 0 ? u->length : 0;
    // CallVoidMethod takes its arguments as C varargs, where nothing converts them to the
    // parameter type of the setter. The casts to the JNI types do that.
    switch (type) {
    case DT_SHORT: env->CallVoidMethod(self, setter, static_cast<jshort>(v.shortVal)); break;
    case DT_FLOAT: env->CallVoidMethod(self, setter, static_cast<jfloat>(v.floatVal)); break;
    case DT_BOOLEAN:
        env->CallVoidMethod(self, setter, static_cast<jboolean>(v.booleanVal != 0 ? JNI_TRUE : JNI_FALSE));
        break;
    case DT_BYTE: env->CallVoidMethod(self, setter, static_cast<jbyte>(v.byteVal)); break;
    case DT_LONG:
    case DT_ENUM: env->CallVoidMethod(self, setter, static_cast<jint>(v.longVal)); break;
    case DT_DOUBLE: env->CallVoidMethod(self, setter, static_cast<jdouble>(v.doubleVal)); break;
    default: {
        Local<> value(env);
        switch (type) {
        case DT_STRING:
        // A text union without a text gives an empty Java string and not null.
        case DT_DATE: value.reset(string2javastring(env, v.stringVal != nullptr ? v.stringVal : "", file, line)); break;
        case DT_LONGLONG: value.reset(int82javaobject(env, &v.longlongVal, file, line)); break;
        case DT_COMPLEX: value.reset(complex42javaobject(env, &v.complexVal, file, line)); break;
        case DT_DCOMPLEX: value.reset(complex82javaObject(env, &v.dcomplexVal, file, line)); break;
        case DT_BYTESTR: value.reset(bytestr2javaarray(env, &v.bytestrVal, file, line)); break;
        case DT_BLOB: {
            // This reference goes with the Java object once that is made. Only when no object came
            // back is it released here.
            Blob *blob = TS_Union_GetBlob(u);
            if (blob == nullptr) {
                return result.release();
            }
            value.reset(object2javaobject(env, blob, file, line));
            if (!value) {
                releaseRef(blob);
            }
            break;
        }
        case DT_EXTERNALREFERENCE:
        case DS_EXTERNALREFERENCE: {
            const int32_t refs = type == DT_EXTERNALREFERENCE ? 1 : length;
            StringList *list = nullptr;
            if (v.stringSeq != nullptr && refs > 0) {
                // A single reference is read as a sequence of one, with three texts for each
                // reference: refs 2 means 6 texts. The list is cut by size in bytes, so the count
                // is first turned into a size.
                const int32_t size = StringSequenceCountToSize(v.stringSeq, 3 * refs);
                list = StringSequence2StringList(v.stringSeq, size);
            }
            // A sequence that gives a length but has no texts is an error, while a single
            // reference without texts becomes one with three empty texts.
            if (list == nullptr && type == DS_EXTERNALREFERENCE && refs > 0) {
                VJ_REPORT(AO_IMPLEMENTATION_PROBLEM, "No data with a lengh no 0 for datatype DS_EXTERNALREFERENCE");
                VJ_RAISE(env);
                return result.release();
            }
            // Texts beyond the end of the list read as empty, so a list that is too short is not
            // read past its end.
            auto text = [list](int32_t k) -> const char * {
                return list != nullptr && k < list->count ? list->stream[k] : "";
            };
            if (type == DT_EXTERNALREFERENCE) {
                value.reset(t_externalreference2javaobject(env, text(0), text(1), text(2)));
            } else {
                jobjectArray array = new_array(env, "org/asam/ods/T_ExternalReference", refs);
                for (jsize i = 0; array != nullptr && i < refs; ++i) {
                    store_element(env, array, i,
                                  t_externalreference2javaobject(env, text(3 * i), text(3 * i + 1), text(3 * i + 2)));
                }
                value.reset(array);
            }
            StringListDelete(list);
            break;
        }
        case DS_STRING:
        case DS_DATE:
            value.reset(stringsequence2objectarray(env, v.stringSeq, v.stringSeq != nullptr ? length : 0, file, line));
            break;
        case DS_SHORT:
        case DS_FLOAT:
        case DS_BOOLEAN:
        case DS_BYTE:
        case DS_LONG:
        case DS_DOUBLE:
        // The element type decides the Java array: DS_ENUM becomes DT_ENUM and so an int array.
        case DS_ENUM: value.reset(new_primitive(env, element_of(type), length, v.block)); break;
        case DS_LONGLONG: value.reset(new_objects(env, DT_LONGLONG, length, v.block, file, line)); break;
        case DS_COMPLEX: value.reset(new_objects(env, DT_COMPLEX, length, v.block, file, line)); break;
        case DS_DCOMPLEX: value.reset(new_objects(env, DT_DCOMPLEX, length, v.block, file, line)); break;
        case DS_BYTESTR: {
            int32_t count = 0;
            ByteStream *list = nullptr;
            // Without bytes count stays 0, so the Java union gets an empty array and not a missing
            // one.
            if (v.bytestrSeq != nullptr && length > 0) {
                const int32_t size = ByteStreamSeqCountToSize(v.bytestrSeq, length);
                list = ByteStreamSeq2ByteStreamList(v.bytestrSeq, size, &count);
            }
            jobjectArray array = new_array(env, "[B", count);
            for (jsize i = 0; array != nullptr && i < count; ++i) {
                store_element(env, array, i, bytestr2javaarray(env, &list[i], file, line));
            }
            ByteStreamListDelete(list, count);
            value.reset(array);
            break;
        }
        default: break;
        }
        // A value that could not be made is not passed to the setter, so the Java union is
        // returned without it.
        if (value) {
            env->CallVoidMethod(self, setter, value.get());
        }
        break;
    }
    }
    clear_pending(env);
    return result.release();
}

/* ---- TS_UnionSeq ------------------------------------------------------------ */

TS_UnionSeq *javaobject2ts_unionseq(JNIEnv *env, jobject object) noexcept
{
    // Takes the same steps as javaobject2ts_union for a whole column, and flattens rows into one
    // block with a list of row starts. Once TS_UnionSeq_Create has succeeded the sequence is
    // returned on each path, also after a failure, so a result that is not null does not mean that
    // the values are in it.
    if (object == nullptr) {
        VJ_REPORT(AO_NO_OBJECT, "Java object TS_UnionSeq");
        VJ_RAISE(env);
        return nullptr;
    }
    if (env->ExceptionCheck()) {
        return nullptr;
    }
    Local<jclass> cls(env, env->GetObjectClass(object));
    if (!cls) {
        clear_pending(env);
        VJ_REPORT(AO_NO_CLASS, "TS_UnionSeq");
        VJ_RAISE(env);
        return nullptr;
    }
    const int32_t type = discriminator_of(env, object, cls.get());
    TS_UnionSeq *seq = TS_UnionSeq_Create();
    if (seq == nullptr) {
        VJ_REPORT(AO_NO_MEMORY, "TS_UnionSeq");
        VJ_RAISE(env);
        return nullptr;
    }
    // DT_EXTERNALREFERENCE and DT_ENUM would pass the comparison with DS_STRING although they are
    // types of single values, so they are taken out by name.
    const bool rows = type >= DS_STRING && type != DT_EXTERNALREFERENCE && type != DT_ENUM;
    int32_t element = type;
    if (rows) {
        element = element_of(type);
    }
    const Member *m = rows ? member_of(kSeqSeqMembers, element) : member_of(kSeqValMembers, type);
    // DT_BOOLEAN and DT_ID have rows in the value table, which the way to Java also uses, so they
    // have to be refused by name in this direction.
    if (m == nullptr || type == DT_UNKNOWN || type == DT_BOOLEAN || type == DT_ID) {
        std::string text = std::string("datatype ") + type_name(type);
        if (GetDebugLevel() > 0) {
            IVREL_Debug("Not implemented JavaObject2TS_UnionSeq, datatype %s\n", 0, type_name(type));
        }
        not_implemented(env, text.c_str());
        return seq;
    }
    // The element type is stored, also for rows: DS_LONG becomes DT_LONG, and the index list set
    // further down marks the rows.
    TS_UnionSeq_SetDataType(seq, element);
    bool missing = false;
    Local<> value(env, get_member(env, object, cls.get(), *m, &missing));
    if (missing) {
        std::string text = std::string(m->name) + " at TS_UnionSeq";
        VJ_REPORT(AO_NO_METHODID, text.c_str());
        VJ_RAISE(env);
        return seq;
    }
    // A null member is not reported: the sequence goes back with its type and no values.
    if (!value) {
        return seq;
    }
    try {
        std::vector<unsigned char> buffer;
        jsize count = 0;
        LongStream *index = nullptr;
        auto append_row = [&](jobject row, jsize *n) -> bool {
            // width_of gives a width for these three types too, but in Java they are arrays of
            // objects, so they have to go through append_objects.
            if (width_of(element) != 0 && element != DT_LONGLONG && element != DT_COMPLEX && element != DT_DCOMPLEX) {
                return append_primitive(env, static_cast<jarray>(row), element, buffer, n);
            }
            return append_objects(env, static_cast<jobjectArray>(row), element, buffer, n);
        };
        if (!rows) {
            auto *array = static_cast<jobjectArray>(value.get());
            if (element == DT_BYTESTR) {
                int32_t n = 0;
                ByteStream *list = javaobjectarray2bytestrlist(env, array, &n);
                int32_t size = 0;
                unsigned char *packed = list != nullptr ? ByteStreamList2ByteStreamSeq(list, n, &size) : nullptr;
                ByteStreamListDelete(list, n);
                // The packed block goes over to the sequence only when SetArray succeeds;
                // otherwise it is freed here.
                if (packed != nullptr && !TS_UnionSeq_SetArray(seq, packed, n)) {
                    std::free(packed);
                }
                return seq;
            }
            if (element == DT_BLOB) {
                ObjectList *blobs = javaobjectarray2objectlist(env, array);
                const int32_t n = ObjectListGetCount(blobs);
                if (n > 0) {
                    // calloc leaves a null record for each null blob, so the records keep the
                    // positions of the Java array.
                    auto **records = static_cast<BlobRecord **>(std::calloc(static_cast<size_t>(n), sizeof(void *)));
                    if (records == nullptr) {
                        VJ_REPORT(AO_NO_MEMORY, "TS_UnionSeq");
                        VJ_RAISE(env);
                    } else {
                        for (int32_t i = 0; i < n; ++i) {
                            if (blobs->objects[i] != nullptr) {
                                records[i] = Blob_GetIvrelStruct(static_cast<Blob *>(blobs->objects[i]));
                            }
                        }
                        // Until SetArray succeeds the records are ours, and each holds a header
                        // and values in blocks of their own. All of these go before the array of
                        // pointers.
                        if (!TS_UnionSeq_SetArray(seq, records, n)) {
                            for (int32_t i = 0; i < n; ++i) {
                                if (records[i] != nullptr) {
                                    std::free(records[i]->header);
                                    std::free(records[i]->values);
                                    std::free(records[i]);
                                }
                            }
                            std::free(records);
                        }
                    }
                }
                ObjectListDelete(blobs);
                return seq;
            }
            if (!append_row(array, &count)) {
                return seq;
            }
        } else {
            auto *outer = static_cast<jobjectArray>(value.get());
            const jsize n = env->GetArrayLength(outer);
            index = n > 0 ? LongStreamCreate(n) : nullptr;
            if (n > 0 && index == nullptr) {
                VJ_REPORT(AO_NO_MEMORY, "TS_UnionSeq");
                VJ_RAISE(env);
                return seq;
            }
            for (jsize i = 0; i < n; ++i) {
                // The start is noted before the row is added. A null row adds nothing and so
                // becomes an empty one: rows of 2 elements, null and 3 elements give the starts 0,
                // 2, 2 and a count of 5.
                index->stream[i] = count;
                Local<> row(env, env->GetObjectArrayElement(outer, i));
                jsize rowCount = 0;
                if (row && append_row(row.get(), &rowCount)) {
                    count += rowCount;
                }
            }
        }
        // Without elements no array is set, but the index list below still is, so a sequence of
        // empty rows keeps its number of rows.
        if (count > 0) {
            void *block = to_block(buffer);
            if (block == nullptr) {
                LongStreamDelete(index);
                VJ_REPORT(AO_NO_MEMORY, "TS_UnionSeq");
                VJ_RAISE(env);
                return seq;
            }
            if (!TS_UnionSeq_SetArray(seq, block, count)) {
                std::free(block);
            }
        }
        if (index != nullptr) {
            if (!TS_UnionSeq_SetIndexList(seq, index)) {
                VJ_RAISE(env);
            }
            // The list is still ours after SetIndexList, so it is deleted on both outcomes.
            LongStreamDelete(index);
        }
    } catch (const std::bad_alloc &) {
        VJ_REPORT(AO_NO_MEMORY, "TS_UnionSeq");
        VJ_RAISE(env);
    }
    return seq;
}

jobject ts_unionseq2objectarray(JNIEnv *env, TS_UnionSeq *seq, const char *file, long line) noexcept
{
    if (seq == nullptr) {
        makeexception(env, file, line);
        return nullptr;
    }
    if (env->ExceptionCheck()) {
        return nullptr;
    }
    jclass cls = nullptr;
    jmethodID constructor = nullptr;
    if (!gUnionSeqCtor.get(env, &cls, &constructor)) {
        return nullptr;
    }
    Local<> result(env, env->NewObject(cls, constructor));
    if (clear_pending(env) || !result) {
        return nullptr;
    }
    const int32_t type = TS_UnionSeq_GetDataType(seq);
    const int32_t count = TS_UnionSeq_GetLength(seq) > 0 ? TS_UnionSeq_GetLength(seq) : 0;
    LongStream *index = TS_UnionSeq_GetIndexList(seq);
    // The stored type is the element type in both forms, so the index list alone tells whether
    // DT_LONG goes to longSeq as rows or to longVal as one flat array.
    const Member *m = index != nullptr ? member_of(kSeqSeqMembers, type) : member_of(kSeqValMembers, type);
    // External references are converted only in rows here. Without an index they are reported as
    // not implemented, although the table has a member for them.
    if (m == nullptr || (index == nullptr && (type == DT_EXTERNALREFERENCE))) {
        char text[96];
        std::snprintf(text, sizeof text, "datatype %d (%s)", static_cast<int>(type),
                      type_name(index != nullptr ? DataTypeToDataTypeSequence(static_cast<DataType>(type)) : type));
        not_implemented(env, text);
        return result.release();
    }
    // The values of a row are read through the typed getters: texts and dates
    // may lie in the list form, which the getter packs.
    const void *values = nullptr;
    // Filled for texts and dates only, with one pointer for each text. The pointers lead into the
    // packed block, so seq has to live until the rows are made.
    std::vector<const char *> texts;
    switch (type) {
    case DT_STRING:
    case DT_DATE: {
        const char *packed = type == DT_STRING ? TS_UnionSeq_GetString(seq) : TS_UnionSeq_GetDate(seq);
        values = packed;
        if (packed != nullptr) {
            try {
                // With the room reserved first, the push_back calls below do not allocate and need
                // no try of their own.
                texts.reserve(static_cast<size_t>(count));
            } catch (const std::bad_alloc &) {
                VJ_REPORT(AO_NO_MEMORY, "TS_UnionSeq");
                VJ_RAISE(env);
                return result.release();
            }
            for (int32_t i = 0; i < count; ++i) {
                texts.push_back(packed);
                packed += std::strlen(packed) + 1;
            }
        }
        break;
    }
    case DT_BYTESTR:
    case DT_BLOB:
    case DT_ID: break;
    default: values = count > 0 ? TS_UnionSeq_GetArray(seq) : nullptr; break;
    }
    Local<> value(env);
    const std::string setterSig = std::string("(") + m->sig + ")V";
    if (index == nullptr) {
        switch (type) {
        case DT_SHORT:
        case DT_FLOAT:
        case DT_BOOLEAN:
        case DT_BYTE:
        case DT_LONG:
        case DT_DOUBLE:
        case DT_ENUM: value.reset(new_primitive(env, type, count, values)); break;
        case DT_ID:
            // No element size: the ids are not carried.
            value.reset(new_array(env, "org/asam/ods/T_LONGLONG", 0));
            break;
        case DT_BYTESTR: {
            jobjectArray array = new_array(env, "[B", count);
            for (jsize i = 0; array != nullptr && i < count; ++i) {
                // Only the ByteStream that was handed out is freed after use; the bytes it points
                // to are left alone.
                auto *bytes = static_cast<ByteStream *>(TS_UnionSeq_GetArrayElement(seq, i));
                if (bytes != nullptr) {
                    store_element(env, array, i, bytestr2javaarray(env, bytes, file, line));
                    std::free(bytes);
                }
            }
            value.reset(array);
            break;
        }
        case DT_BLOB: {
            jobjectArray array = new_array(env, "org/asam/ods/Blob", count);
            for (jsize i = 0; array != nullptr && i < count; ++i) {
                auto *record = static_cast<BlobRecord *>(TS_UnionSeq_GetArrayElement(seq, i));
                // A missing record is passed over and its place kept, so the other blobs keep
                // their positions.
                if (record == nullptr) {
                    continue;
                }
                // A view of the record's values on the stack. It is passed on only when there are
                // values, so a blob without any is created with null.
                ByteStream bytes{record->valueLength, record->values};
                Blob *blob = Blob_Create(record->header, record->values != nullptr ? &bytes : nullptr);
                jobject proxy = object2javaobject(env, blob, file, line);
                // As with a single blob, the reference is released here only when no Java object
                // was made for it.
                if (proxy == nullptr) {
                    releaseRef(blob);
                }
                store_element(env, array, i, proxy);
            }
            value.reset(array);
            break;
        }
        default:
            value.reset(type == DT_STRING || type == DT_DATE
                            ? stringsequence2objectarray(env, static_cast<const char *>(values),
                                                         values != nullptr ? count : 0, file, line)
                            : new_objects(env, type, count, values, file, line));
            break;
        }
    } else {
        const int32_t rowCount = index->count > 0 ? index->count : 0;
        // Rows must ascend within the count: no value is read outside it.
        bool ascending = true;
        for (int32_t i = 0; i < rowCount && ascending; ++i) {
            const int32_t start = index->stream[i];
            const int32_t end = i + 1 < rowCount ? index->stream[i + 1] : count;
            // Each start is held against the start after it, and the last one against count.
            // Starts 0, 2, 2 with 5 values pass; starts 0, 4, 3 fail at the second row, which
            // would run from 4 to 3. Without this test rows_one_by_one could get a negative
            // length.
            ascending = start >= 0 && start <= end && end <= count;
        }
        // A count above 0 without a block is refused with the same report. Empty rows without any
        // values pass.
        if (!ascending || (values == nullptr && count > 0)) {
            std::string text = std::string("Index list of ") + type_name(type) + " does not ascend within " +
                               std::to_string(count) + " values";
            VJ_REPORT(AO_IMPLEMENTATION_PROBLEM, text.c_str());
            VJ_RAISE(env);
            return result.release();
        }
        // Rows of numbers cross in one piece and are cut in Java.
        if (const char *split = rows_splitter(type)) {
            value.reset(split_rows(env, type, split, values, count, index));
        } else {
            value.reset(rows_one_by_one(env, type, m, values, texts, count, index, file, line));
        }
    }
    if (value) {
        // The member is of the rows' table when the sequence has an index.
        jmethodID setter = index != nullptr
                               ? member_setter(env, cls, kSeqSeqMembers, gSeqSeqSetters, m, setterSig.c_str())
                               : member_setter(env, cls, kSeqValMembers, gSeqValSetters, m, setterSig.c_str());
        if (setter == nullptr) {
            std::string text = std::string("Method ") + m->name + " at class TS_UnionSeq";
            VJ_REPORT(AO_NO_METHODID, text.c_str());
            VJ_RAISE(env);
        } else {
            env->CallVoidMethod(result.get(), setter, value.get());
            clear_pending(env);
        }
    }
    return result.release();
}

/* ---- TS_Value and TS_ValueSeq ------------------------------------------------- */

TS_Value *javaobject2TS_Value(JNIEnv *env, jobject object) noexcept
{
    if (object == nullptr) {
        VJ_REPORT(AO_NO_OBJECT, "Java object TS_Value");
        VJ_RAISE(env);
        return nullptr;
    }
    if (env->ExceptionCheck()) {
        return nullptr;
    }
    Local<jclass> cls(env, env->GetObjectClass(object));
    if (!cls) {
        clear_pending(env);
        VJ_REPORT(AO_NO_CLASS, "TS_Value");
        VJ_RAISE(env);
        return nullptr;
    }
    // The flag and the union are public fields in Java, so they are read by field id and not
    // through getters like the union members.
    jfieldID flagId = find_field(env, cls.get(), "flag", "S");
    jfieldID unionId = find_field(env, cls.get(), "u", "Lorg/asam/ods/TS_Union;");
    if (flagId == nullptr || unionId == nullptr) {
        VJ_REPORT(AO_NO_FIELDID, flagId == nullptr ? "TS_Value field <flag>" : "TS_Value field <u>");
        VJ_RAISE(env);
        return nullptr;
    }
    TS_Value *value = TS_Value_Create();
    if (value == nullptr) {
        VJ_REPORT(AO_NO_MEMORY, "TS_Value");
        VJ_RAISE(env);
        return nullptr;
    }
    Local<> u(env, env->GetObjectField(object, unionId));
    // Only a single value is refused for a null union; javaobject2ts_valueseq takes one as a
    // sequence without rows.
    if (!u) {
        // A value without union says nothing of the value to be written.
        VJ_REPORT(AO_BAD_PARAMETER, "TS_Value.u is null");
        VJ_RAISE(env);
        TS_Value_Delete(value);
        return nullptr;
    }
    TS_Union *cu = javaobject2ts_union(env, u.get());
    if (cu != nullptr) {
        // cu itself stays ours after the call and is deleted here.
        TS_Value_SetUnion(value, cu);
        TS_Union_Delete(cu);
    }
    TS_Value_SetFlag(value, env->GetShortField(object, flagId));
    return value;
}

TS_ValueSeq *javaobject2ts_valueseq(JNIEnv *env, jobject object) noexcept
{
    if (object == nullptr) {
        VJ_REPORT(AO_NO_OBJECT, "Java object TS_ValueSeq");
        VJ_RAISE(env);
        return nullptr;
    }
    if (env->ExceptionCheck()) {
        return nullptr;
    }
    Local<jclass> cls(env, env->GetObjectClass(object));
    if (!cls) {
        clear_pending(env);
        VJ_REPORT(AO_NO_CLASS, "TS_ValueSeq");
        VJ_RAISE(env);
        return nullptr;
    }
    jfieldID flagId = find_field(env, cls.get(), "flag", "[S");
    jfieldID unionId = find_field(env, cls.get(), "u", "Lorg/asam/ods/TS_UnionSeq;");
    if (flagId == nullptr || unionId == nullptr) {
        VJ_REPORT(AO_NO_FIELDID, flagId == nullptr ? "TS_ValueSeq field <flag>" : "TS_ValueSeq field <u>");
        VJ_RAISE(env);
        return nullptr;
    }
    TS_ValueSeq *value = TS_ValueSeq_Create();
    if (value == nullptr) {
        VJ_REPORT(AO_NO_MEMORY, "TS_ValueSeq");
        VJ_RAISE(env);
        return nullptr;
    }
    Local<> u(env, env->GetObjectField(object, unionId));
    int32_t rows = 0;
    if (u) {
        TS_UnionSeq *cu = javaobject2ts_unionseq(env, u.get());
        if (cu != nullptr) {
            LongStream *index = TS_UnionSeq_GetIndexList(cu);
            // A sequence with an index has one flag for each row and not for each value: 5 values
            // in 3 rows need 3 flags. The number is read before cu is deleted, because the index
            // list belongs to cu.
            rows = index != nullptr ? index->count : TS_UnionSeq_GetLength(cu);
            TS_ValueSeq_SetUnion(value, cu);
            TS_UnionSeq_Delete(cu);
        }
    }
    Local<jshortArray> flags(env, static_cast<jshortArray>(env->GetObjectField(object, flagId)));
    const jsize n = flags ? env->GetArrayLength(flags.get()) : 0;
    // The stream is made for the Java flags if there are any, otherwise for the rows, and with at
    // least one place, so that a size of 0 is not asked for.
    ShortStream *stream = ShortStreamCreate(n > 0 ? n : rows > 0 ? rows : 1);
    if (stream == nullptr) {
        VJ_REPORT(AO_NO_MEMORY, "TS_ValueSeq");
        VJ_RAISE(env);
        return value;
    }
    if (n > 0) {
        env->GetShortArrayRegion(flags.get(), 0, n, stream->stream);
    } else {
        // The count is set again, as the stream may have been made with one place for no rows at
        // all. A missing or empty flag array gives each row the flag 15.
        stream->count = rows > 0 ? rows : 0;
        for (int32_t i = 0; i < stream->count; ++i) {
            stream->stream[i] = 15;
        }
    }
    TS_ValueSeq_SetFlags(value, stream);
    return value;
}

jobject ts_value2javaobject(JNIEnv *env, TS_Value *value, const char *file, long line) noexcept
{
    if (value == nullptr) {
        makeexception(env, file, line);
        return nullptr;
    }
    if (env->ExceptionCheck()) {
        return nullptr;
    }
    jclass cls = nullptr;
    jmethodID constructor = nullptr;
    if (!gValueCtor.get(env, &cls, &constructor)) {
        return nullptr;
    }
    // The Java constructor takes the union as an argument, so the union is finished first and then
    // wrapped together with the flag.
    Local<> u(env, ts_union2javaobject(env, value->u, file, line));
    jobject result = env->NewObject(cls, constructor, u.get(), static_cast<jshort>(value->flag));
    return clear_pending(env) ? nullptr : result;
}

jobject ts_valueseq2javaobject(JNIEnv *env, TS_ValueSeq *value, const char *file, long line) noexcept
{
    if (value == nullptr) {
        makeexception(env, file, line);
        return nullptr;
    }
    if (env->ExceptionCheck()) {
        return nullptr;
    }
    jclass cls = nullptr;
    jmethodID constructor = nullptr;
    if (!gValueSeqCtor.get(env, &cls, &constructor)) {
        return nullptr;
    }
    Local<> u(env, ts_unionseq2objectarray(env, value->u, file, line));
    Local<jshortArray> flags(env, shortseq2javaarray(env, value->flags, file, line));
    jobject result = env->NewObject(cls, constructor, u.get(), flags.get());
    return clear_pending(env) ? nullptr : result;
}

namespace {

/* The numbers a long read takes in parts: their values and the Java
 * array's elements are alike, copied as they are. */
bool read_in_parts(int32_t type) noexcept
{
    // DT_BOOLEAN does not qualify, since set_primitive_region has to turn its bytes into 0 or 1.
    // DT_ENUM is not taken either, so a column of enums needs the whole read.
    return type == DT_SHORT || type == DT_FLOAT || type == DT_LONG || type == DT_DOUBLE || type == DT_BYTE;
}

}  // namespace

// Builds one Java TS_ValueSeq from reads of at most part rows. A null result has two meanings,
// told apart by whole: true means that nothing was built and the sequence has still to be read in
// one piece, false means that the attempt failed for good.
jobject ts_valueseq_in_parts(JNIEnv *env, int32_t total, int32_t part, ValueSeqPart read, void *context, bool &whole,
                             const char *file, long line) noexcept
{
    whole = true;
    // A total that fits into one part gains nothing from parts, so whole stays true. The test also
    // makes sure that the loop below runs at least twice.
    if (part < 1 || total <= part || env->ExceptionCheck()) {
        return nullptr;
    }
    jclass unionClass = nullptr;
    jclass valueClass = nullptr;
    jmethodID unionConstructor = nullptr;
    jmethodID valueConstructor = nullptr;
    // Both classes are looked up before the first read, so that no values are read when the result
    // could not be made.
    if (!gUnionSeqCtor.get(env, &unionClass, &unionConstructor) ||
        !gValueSeqCtor.get(env, &valueClass, &valueConstructor)) {
        return nullptr;
    }
    int32_t type = DT_UNKNOWN;
    Local<jarray> values(env);
    Local<jshortArray> flags(env);
    for (int32_t at = 0; at < total; at += part) {
        // The last part may be shorter: a total of 10 with part 4 reads 4 from 0, 4 from 4 and 2
        // from 8.
        const int32_t n = part < total - at ? part : total - at;
        TS_ValueSeq *seq = read(context, at, n);
        // The part as the whole read gives it: n numbers of the first
        // part's type, without rows, and a flag each.
        TS_UnionSeq *u = seq != nullptr ? seq->u : nullptr;
        const int32_t got = u != nullptr ? TS_UnionSeq_GetDataType(u) : DT_UNKNOWN;
        const void *array = nullptr;
        // The first part fixes the type and the later ones must match it, since they go into the
        // same Java array. array is set inside the condition, behind the tests it depends on, and
        // is used only when the whole condition holds.
        const bool fits = u != nullptr && (at == 0 ? read_in_parts(got) : got == type) &&
                          TS_UnionSeq_GetIndexList(u) == nullptr && TS_UnionSeq_GetLength(u) == n &&
                          (array = TS_UnionSeq_GetArray(u)) != nullptr && seq->flags != nullptr &&
                          seq->flags->count == n && seq->flags->stream != nullptr;
        if (fits && at == 0) {
            type = got;
            // Both arrays get their full length at once, so each part is copied straight to its
            // final place and only one part's C values are held at a time.
            values.reset(new_primitive_array(env, type, total));
            if (values) {
                flags.reset(env->NewShortArray(total));
            }
            if (!values || !flags) {
                // The virtual machine's error (out of memory) is the call's.
                TS_ValueSeq_Delete(seq);
                whole = false;
                jthrowable error = env->ExceptionOccurred();
                checkexception(env, error, file, line);
                if (error != nullptr) {
                    env->DeleteLocalRef(error);
                }
                return nullptr;
            }
        }
        if (fits) {
            // at is the row number of the part and also its place in the Java array, so values and
            // flags stay in step.
            set_primitive_region(env, type, values.get(), at, n, array);
            env->SetShortArrayRegion(flags.get(), at, n, seq->flags->stream);
        }
        // The part's C values go before the next part is read.
        if (seq != nullptr) {
            TS_ValueSeq_Delete(seq);
        }
        // whole is still true here: the parts copied so far are given up, and the sequence is left
        // to a whole read.
        if (!fits) {
            return nullptr;
        }
    }
    // The values are now complete in Java. A null result from here on is a failure that a whole
    // read would not mend.
    whole = false;
    Local<> u(env, env->NewObject(unionClass, unionConstructor));
    if (clear_pending(env) || !u) {
        return nullptr;
    }
    // m cannot be null: the loop has run, so type is one that read_in_parts accepts, and these
    // five types have rows in the table.
    const Member *m = member_of(kSeqValMembers, type);
    const std::string setterSig = std::string("(") + m->sig + ")V";
    jmethodID setter = member_setter(env, unionClass, kSeqValMembers, gSeqValSetters, m, setterSig.c_str());
    if (setter == nullptr) {
        std::string text = std::string("Method ") + m->name + " at class TS_UnionSeq";
        VJ_REPORT(AO_NO_METHODID, text.c_str());
        VJ_RAISE(env);
        return nullptr;
    }
    env->CallVoidMethod(u.get(), setter, values.get());
    if (clear_pending(env)) {
        return nullptr;
    }
    // The constructor gets the flag array built beside the values, with one flag for each of the
    // total rows.
    jobject result = env->NewObject(valueClass, valueConstructor, u.get(), flags.get());
    return clear_pending(env) ? nullptr : result;
}

}  // namespace varnekjava
