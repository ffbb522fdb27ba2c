/* Strings, 64-bit ids, byte strings, short sequences, relation ranges,
 * complex values and external references between Java and C.  Text is
 * Latin-1 with CR LF line ends on the C side, UTF-16 with LF on the Java
 * side. */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "binding.h"
#include "jni_util.h"

namespace varnekjava {

namespace {

// Each converter reads or builds one kind of record, and most refuse to start while a Java
// exception is pending. On the way to C, field ids are looked up by name and the values copied
// into new C memory; on the way to Java, the cached constructors below build the objects.
// Converters of a single Java object report a failure and also raise it, while those of object
// arrays report it and return NULL. A null C pointer goes to makeexception with the caller's file
// and line, except in an external reference, where a null text becomes an empty one.
constexpr const char *kLongLongClass = "org/asam/ods/T_LONGLONG";
constexpr const char *kComplexClass = "org/asam/ods/T_COMPLEX";
constexpr const char *kDComplexClass = "org/asam/ods/T_DCOMPLEX";
constexpr const char *kRangeClass = "org/asam/ods/RelationRange";
constexpr const char *kExtRefClass = "org/asam/ods/T_ExternalReference";
constexpr const char *kStringSig = "Ljava/lang/String;";

/* The classes and constructors of the Java to C results, looked up once. */
ClassRef gStringClass{"java/lang/String"};
// The two ints are high, then low. NewObject takes variable arguments that the compiler cannot
// check against the signature, so each call must pass this order and these JNI types.
CtorRef gLongLong{kLongLongClass, "(II)V"};
// Takes min, then max, as Java shorts.
CtorRef gRange{kRangeClass, "(SS)V"};
CtorRef gComplex{kComplexClass, "(FF)V"};
CtorRef gDComplex{kDComplexClass, "(DD)V"};
// The strings are description, mimeType and location, the same order in which the Java to C
// direction fills its string list.
CtorRef gExtRef{kExtRefClass, "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V"};

/* Field ids of a record class, looked up once per conversion. */
struct Fields2 {
    // What the pair stands for is up to the caller: high and low, min and max, or r and i. A field
    // id belongs to the class and not to one object, so a single lookup serves all elements of an
    // array.
    jfieldID first = nullptr;
    jfieldID second = nullptr;
};

/* The fields of one element class; a missing one reported as
 * "<cls> field <name>". */
bool element_fields(JNIEnv *env, jobject element, const char *className, const char *first, const char *second,
                    const char *sig, Fields2 &out) noexcept
{
    Local<jclass> cls(env, env->GetObjectClass(element));
    if (!cls) {
        clear_pending(env);
        VJ_REPORT(AO_NO_CLASS, className);
        return false;
    }
    out.first = find_field(env, cls.get(), first, sig);
    out.second = find_field(env, cls.get(), second, sig);
    // The names are checked in order and the first missing one ends the lookup, so a T_LongLong
    // with neither field reports only "T_LongLong field <high>". Nothing is raised here, unlike in
    // record_fields.
    for (auto [id, name] : {std::pair{out.first, first}, std::pair{out.second, second}}) {
        if (id == nullptr) {
            std::string text = std::string(className) + " field <" + name + ">";
            VJ_REPORT(AO_NO_FIELDID, text.c_str());
            return false;
        }
    }
    return true;
}

/* Single-record lookups of Java to C: class and two fields, each missing one
 * reported with its own text and raised. */
bool record_fields(JNIEnv *env, jobject object, const char *noObject, const char *className, const char *first,
                   const char *firstText, const char *second, const char *secondText, const char *sig,
                   Fields2 &out) noexcept
{
    // Tested before any JNI call on the object, since GetObjectClass must not be given a null
    // reference.
    if (object == nullptr) {
        VJ_REPORT(AO_NO_OBJECT, noObject);
        VJ_RAISE(env);
        return false;
    }
    // JNI allows only a few calls while an exception is pending. The method returns without a
    // report of its own and leaves that exception for Java to see.
    if (env->ExceptionCheck()) {
        return false;
    }
    Local<jclass> cls(env, env->GetObjectClass(object));
    if (!cls) {
        // The failed call's own exception is cleared first, so that the report and the raise below
        // start with nothing pending.
        clear_pending(env);
        VJ_REPORT(AO_NO_CLASS, className);
        VJ_RAISE(env);
        return false;
    }
    out.first = find_field(env, cls.get(), first, sig);
    if (out.first == nullptr) {
        VJ_REPORT(AO_NO_FIELDID, firstText);
        VJ_RAISE(env);
        return false;
    }
    out.second = find_field(env, cls.get(), second, sig);
    if (out.second == nullptr) {
        VJ_REPORT(AO_NO_FIELDID, secondText);
        VJ_RAISE(env);
        return false;
    }
    return true;
}

// A zeroed C record, or NULL when memory runs out. It comes from calloc, so it has to be released
// with free() and not with delete.
template <typename T>
T *new_record() noexcept
{
    return static_cast<T *>(std::calloc(1, sizeof(T)));
}

/* Constructs an object of the class with the constructor; NULL (nothing
 * pending) when class, constructor or construction fail. */
template <typename... A>
jobject construct(JNIEnv *env, CtorRef &ref, A... args) noexcept
{
    // Both are filled by ref.get, which resolves class and constructor together; NewObject runs
    // only when that succeeded.
    jclass cls = nullptr;
    jmethodID constructor = nullptr;
    if (!ref.get(env, &cls, &constructor)) {
        return nullptr;
    }
    jobject object = env->NewObject(cls, constructor, args...);
    if (clear_pending(env)) {
        return nullptr;
    }
    return object;
}

}  // namespace

// Widens each Latin-1 byte to one UTF-16 unit and drops the CR of each CR LF pair, so "a\r\nb"
// with its 4 bytes becomes 3 units. A CR without a following LF is kept. The result is a new local
// reference, or NULL.
jstring string2javastring(JNIEnv *env, const char *text, const char *file, long line) noexcept
{
    if (text == nullptr) {
        makeexception(env, file, line);
        return nullptr;
    }
    if (env->ExceptionCheck()) {
        return nullptr;
    }
    const size_t length = std::strlen(text);
    // Names and most values are short: their units stay on the stack.
    constexpr size_t kShort = 256;
    // One unit per byte is the upper bound, as dropping a CR only shortens the text. Up to 255
    // bytes therefore fit here, and a text of 256 or more goes to the heap.
    jchar shortUnits[kShort];
    jchar *units = shortUnits;
    if (length >= kShort) {
        units = static_cast<jchar *>(std::calloc(length + 1, sizeof(jchar)));
        if (units == nullptr) {
            VJ_REPORT(AO_NO_MEMORY, "Java string");
            VJ_RAISE(env);
            return nullptr;
        }
    }
    size_t k = 0;
    for (size_t i = 0; i < length; ++i) {
        // The cast keeps bytes above 0x7F positive: 0xE4 becomes U+00E4, whereas a signed char
        // would be extended to 0xFFE4.
        const auto byte = static_cast<unsigned char>(text[i]);
        // Reading text[i + 1] stays within the string, because for the last byte it is the
        // terminating zero.
        if (byte == '\r' && text[i + 1] == '\n') {
            continue;
        }
        units[k++] = byte;
    }
    // The length is passed explicitly, so the units need no terminator, and k rather than the byte
    // length counts what was kept.
    jstring result = env->NewString(units, static_cast<jsize>(k));
    if (clear_pending(env)) {
        result = nullptr;
    }
    // Only a buffer from calloc may be freed; the stack array goes with the call.
    if (units != shortUnits) {
        std::free(units);
    }
    return result;
}

// The array is made before the list is tested, so a null list yields an empty array together with
// the exception of makeexception. An empty list gives an empty array and no exception.
jobjectArray stringlist2objectarray(JNIEnv *env, const StringList *list, const char *file, long line) noexcept
{
    const jsize count = list != nullptr && list->count > 0 ? list->count : 0;
    jobjectArray array = new_array(env, gStringClass, count);
    if (array == nullptr) {
        return nullptr;
    }
    if (list == nullptr) {
        makeexception(env, file, line);
        return array;
    }
    for (jsize i = 0; i < count; ++i) {
        // StringListGet hands out a copy that this loop owns, and it is freed once the Java string
        // has been made from it.
        char *copy = StringListGet(list, i, 0);
        store_element(env, array, i, string2javastring(env, copy, file, line));
        std::free(copy);
    }
    return array;
}

// The sequence is count C strings laid end to end, each with its own terminating zero. Nothing
// marks the end, so count must not exceed the number of strings present.
jobjectArray stringsequence2objectarray(JNIEnv *env, const char *sequence, int32_t count, const char *file,
                                        long line) noexcept
{
    const jsize n = sequence != nullptr && count > 0 ? count : 0;
    jobjectArray array = new_array(env, gStringClass, n);
    if (array == nullptr) {
        return nullptr;
    }
    if (sequence == nullptr) {
        makeexception(env, file, line);
        return array;
    }
    std::vector<jchar> units;
    const char *p = sequence;
    for (jsize i = 0; i < n; ++i) {
        const size_t length = std::strlen(p);
        try {
            // One buffer is reused for all strings. The minimum of 256 units keeps data() a usable
            // pointer even for an empty string and avoids growing for short ones.
            units.resize(length > 256 ? length : 256);
        } catch (...) {
            VJ_REPORT(AO_NO_MEMORY, "Java string");
            VJ_RAISE(env);
            return array;
        }
        size_t k = 0;
        for (size_t j = 0; j < length; ++j) {
            const auto byte = static_cast<unsigned char>(p[j]);
            if (byte == '\r' && p[j + 1] == '\n') {
                continue;
            }
            units[k++] = byte;
        }
        jstring element = env->NewString(units.data(), static_cast<jsize>(k));
        if (clear_pending(env)) {
            element = nullptr;
        }
        store_element(env, array, i, element);
        // Steps over the text and its zero: in "ab\0c\0" the first length is 2, so p moves by 3
        // and lands on "c". The byte length is used, not k, which may be smaller after dropped
        // CRs.
        p += length + 1;
    }
    return array;
}

// Returns a new record that the caller frees, or NULL with an exception pending. The lookup comes
// before the allocation, so a missing field leaves nothing to release.
T_LONGLONG *javaobject2Int8(JNIEnv *env, jobject object) noexcept
{
    Fields2 f;
    if (!record_fields(env, object, "Expected java object T_LONGLONG", "T_LONGLONG", "high", "T_INT8,  high", "low",
                       "T_INT8,  low", "I", f)) {
        return nullptr;
    }
    auto *value = new_record<T_LONGLONG>();
    if (value == nullptr) {
        VJ_REPORT(AO_NO_MEMORY, "T_LONGLONG");
        VJ_RAISE(env);
        return nullptr;
    }
    // The cast keeps the 32 bits as they are: a Java int of -1 becomes 4294967295. int82javaobject
    // casts the other way, so an id survives the round trip.
    value->high = static_cast<uint32_t>(env->GetIntField(object, f.first));
    value->low = static_cast<uint32_t>(env->GetIntField(object, f.second));
    return value;
}

// Follows javaobject2Int8 with short fields. Both limits are taken over with their sign, so a max
// of -1 arrives as -1.
ApplRelRange *javaobject2relationrange(JNIEnv *env, jobject object) noexcept
{
    Fields2 f;
    if (!record_fields(env, object, "Java object RelationRange", "RelationRange", "min", "RELATIONRANG,  min", "max",
                       "RELATIONRANG,  max", "S", f)) {
        return nullptr;
    }
    auto *value = new_record<ApplRelRange>();
    if (value == nullptr) {
        VJ_REPORT(AO_NO_MEMORY, "RelationRange");
        VJ_RAISE(env);
        return nullptr;
    }
    value->min = env->GetShortField(object, f.first);
    value->max = env->GetShortField(object, f.second);
    return value;
}

// The Java fields are named r and i, while the error texts call them real and ima.; the signature
// "F" must agree with the GetFloatField calls below.
T_COMPLEX *javaobject2complex4(JNIEnv *env, jobject object) noexcept
{
    Fields2 f;
    if (!record_fields(env, object, "Expected java object T_COMPLEX", "T_COMPLEX", "r", "T_COMPLEX,  real", "i",
                       "T_COMPLEX,  ima.", "F", f)) {
        return nullptr;
    }
    auto *value = new_record<T_COMPLEX>();
    if (value == nullptr) {
        VJ_REPORT(AO_NO_MEMORY, "T_COMPLEX");
        VJ_RAISE(env);
        return nullptr;
    }
    value->real = env->GetFloatField(object, f.first);
    value->imaginary = env->GetFloatField(object, f.second);
    return value;
}

// The double form of javaobject2complex4: the signature "D" goes with GetDoubleField.
T_DCOMPLEX *javaobject2complex8(JNIEnv *env, jobject object) noexcept
{
    Fields2 f;
    if (!record_fields(env, object, "Expected java object T_DCOMPLEX", "T_DCOMPLEX", "r", "T_DCOMPLEX,  real", "i",
                       "T_DCOMPLEX,  ima.", "D", f)) {
        return nullptr;
    }
    auto *value = new_record<T_DCOMPLEX>();
    if (value == nullptr) {
        VJ_REPORT(AO_NO_MEMORY, "T_DCOMPLEX");
        VJ_RAISE(env);
        return nullptr;
    }
    value->real = env->GetDoubleField(object, f.first);
    value->imaginary = env->GetDoubleField(object, f.second);
    return value;
}

// Gives a list of three entries in the order of names: 0 is the description, 1 the mimeType, 2 the
// location. The caller owns the list.
StringList *javaobject2t_externalreference(JNIEnv *env, jobject object) noexcept
{
    if (object == nullptr) {
        VJ_REPORT(AO_NO_OBJECT, "Java object T_ExternalReference");
        VJ_RAISE(env);
        return nullptr;
    }
    if (env->ExceptionCheck()) {
        return nullptr;
    }
    Local<jclass> cls(env, env->GetObjectClass(object));
    const char *names[3] = {"description", "mimeType", "location"};
    jfieldID ids[3];
    // All three ids are resolved before the list is created, so this failure path has nothing to
    // delete.
    for (int k = 0; k < 3; ++k) {
        ids[k] = find_field(env, cls.get(), names[k], kStringSig);
        if (ids[k] == nullptr) {
            std::string text = std::string("T_ExternalReference field <") + names[k] + ">";
            VJ_REPORT(AO_NO_FIELDID, text.c_str());
            VJ_RAISE(env);
            return nullptr;
        }
    }
    StringList *list = StringListCreate(3);
    if (list == nullptr) {
        VJ_REPORT(AO_NO_MEMORY, "T_ExternalReference");
        VJ_RAISE(env);
        return nullptr;
    }
    for (int k = 0; k < 3; ++k) {
        // Each string is held in a Local for one pass of the loop. A null Java field is skipped
        // and its entry stays as StringListCreate left it.
        Local<jstring> text(env, static_cast<jstring>(env->GetObjectField(object, ids[k])));
        if (text) {
            list->stream[k] = javastring2string(env, text.get());
        }
    }
    return list;
}

// Entry i of the stream comes from element i. A null array is reported, whereas an empty one gives
// NULL without a report.
LongLongStream *javaobjectarray2t_longlongseq(JNIEnv *env, jobjectArray array) noexcept
{
    if (array == nullptr) {
        VJ_REPORT(AO_NO_OBJECT, "Java object T_LongLong");
        return nullptr;
    }
    if (env->ExceptionCheck()) {
        return nullptr;
    }
    const jsize count = env->GetArrayLength(array);
    if (count < 1) {
        return nullptr;
    }
    LongLongStream *stream = LongLongStreamCreate(count);
    if (stream == nullptr) {
        VJ_REPORT(AO_NO_MEMORY, "T_LongLong");
        return nullptr;
    }
    Fields2 f;
    bool looked = false;
    for (jsize i = 0; i < count; ++i) {
        Local<> element(env, env->GetObjectArrayElement(array, i));
        // A null element is passed over without moving the others up, so positions in stream and
        // array still agree.
        if (!element) {
            continue;
        }
        // The class is read from the first element that is not null, and its ids then serve the
        // rest. Looking it up before the loop would need an element that may not exist.
        if (!looked) {
            looked = true;
            if (!element_fields(env, element.get(), "T_LongLong", "high", "low", "I", f)) {
                break;
            }
        }
        stream->stream[i].high = static_cast<uint32_t>(env->GetIntField(element.get(), f.first));
        stream->stream[i].low = static_cast<uint32_t>(env->GetIntField(element.get(), f.second));
    }
    return stream;
}

// Works as javaobjectarray2t_longlongseq does, with the float fields r and i.
ComplexStream *javaobjectarray2t_complexseq(JNIEnv *env, jobjectArray array) noexcept
{
    if (array == nullptr) {
        VJ_REPORT(AO_NO_OBJECT, "Java object T_Complex");
        return nullptr;
    }
    if (env->ExceptionCheck()) {
        return nullptr;
    }
    const jsize count = env->GetArrayLength(array);
    if (count < 1) {
        return nullptr;
    }
    ComplexStream *stream = ComplexStreamCreate(count);
    if (stream == nullptr) {
        VJ_REPORT(AO_NO_MEMORY, "T_Complex");
        return nullptr;
    }
    Fields2 f;
    bool looked = false;
    for (jsize i = 0; i < count; ++i) {
        Local<> element(env, env->GetObjectArrayElement(array, i));
        if (!element) {
            continue;
        }
        if (!looked) {
            looked = true;
            if (!element_fields(env, element.get(), "T_Complex", "r", "i", "F", f)) {
                break;
            }
        }
        stream->stream[i].real = env->GetFloatField(element.get(), f.first);
        stream->stream[i].imaginary = env->GetFloatField(element.get(), f.second);
    }
    return stream;
}

// Works as javaobjectarray2t_longlongseq does, with the double fields r and i.
DComplexStream *javaobjectarray2t_dcomplexseq(JNIEnv *env, jobjectArray array) noexcept
{
    if (array == nullptr) {
        VJ_REPORT(AO_NO_OBJECT, "Java object T_DComplex");
        return nullptr;
    }
    if (env->ExceptionCheck()) {
        return nullptr;
    }
    const jsize count = env->GetArrayLength(array);
    if (count < 1) {
        return nullptr;
    }
    DComplexStream *stream = DComplexStreamCreate(count);
    if (stream == nullptr) {
        VJ_REPORT(AO_NO_MEMORY, "T_DComplex");
        return nullptr;
    }
    Fields2 f;
    bool looked = false;
    for (jsize i = 0; i < count; ++i) {
        Local<> element(env, env->GetObjectArrayElement(array, i));
        if (!element) {
            continue;
        }
        if (!looked) {
            looked = true;
            if (!element_fields(env, element.get(), "T_DComplex", "r", "i", "D", f)) {
                break;
            }
        }
        stream->stream[i].real = env->GetDoubleField(element.get(), f.first);
        stream->stream[i].imaginary = env->GetDoubleField(element.get(), f.second);
    }
    return stream;
}

// Flattens the references into one list with three consecutive entries per element, so the list is
// three times as long as the array.
StringList *javaobjectarray2t_externalreferenceseq(JNIEnv *env, jobjectArray array) noexcept
{
    if (array == nullptr) {
        VJ_REPORT(AO_NO_OBJECT, "Java object T_ExternalReference");
        return nullptr;
    }
    if (env->ExceptionCheck()) {
        return nullptr;
    }
    const jsize count = env->GetArrayLength(array);
    if (count < 1) {
        return nullptr;
    }
    StringList *list = StringListCreate(3 * count);
    if (list == nullptr) {
        VJ_REPORT(AO_NO_MEMORY, "T_ExternalReference");
        return nullptr;
    }
    const char *names[3] = {"description", "mimeType", "location"};
    jfieldID ids[3] = {nullptr, nullptr, nullptr};
    bool looked = false;
    for (jsize i = 0; i < count; ++i) {
        Local<> element(env, env->GetObjectArrayElement(array, i));
        if (!element) {
            continue;
        }
        if (!looked) {
            // Set before the lookup, so the three names are searched only once, at the first
            // element that is not null.
            looked = true;
            Local<jclass> cls(env, env->GetObjectClass(element.get()));
            bool ok = true;
            for (int k = 0; k < 3 && ok; ++k) {
                ids[k] = find_field(env, cls.get(), names[k], kStringSig);
                if (ids[k] == nullptr) {
                    std::string text = std::string("T_ExternalReference field <") + names[k] + ">";
                    VJ_REPORT(AO_NO_FIELDID, text.c_str());
                    ok = false;
                }
            }
            if (!ok) {
                break;
            }
        }
        for (int k = 0; k < 3; ++k) {
            Local<jstring> text(env, static_cast<jstring>(env->GetObjectField(element.get(), ids[k])));
            if (text) {
                // Element i starts at entry 3 * i: the mimeType of element 2 lands at 3 * 2 + 1 =
                // 7. Null elements and null fields leave their entries untouched, which keeps this
                // arithmetic valid.
                list->stream[3 * i + k] = javastring2string(env, text.get());
            }
        }
    }
    return list;
}

// The result is two allocations, the record and its bytes, and the caller has to release both.
ByteStream *javaobject2bytestr(JNIEnv *env, jbyteArray array) noexcept
{
    if (array == nullptr) {
        VJ_REPORT(AO_NO_OBJECT, "Expected java object ByteStream");
        VJ_RAISE(env);
        return nullptr;
    }
    if (env->ExceptionCheck()) {
        return nullptr;
    }
    auto *bytes = new_record<ByteStream>();
    if (bytes == nullptr) {
        VJ_REPORT(AO_NO_MEMORY, "ByteStream");
        VJ_RAISE(env);
        return nullptr;
    }
    const jsize length = env->GetArrayLength(array);
    bytes->length = length;
    // malloc(0) may return NULL, which would look like a lack of memory. One byte is requested for
    // an empty array, so that NULL here means failure and stream is set even when length is 0.
    bytes->stream = static_cast<unsigned char *>(std::malloc(length > 0 ? static_cast<size_t>(length) : 1));
    if (bytes->stream == nullptr) {
        VJ_REPORT(AO_NO_MEMORY, "ByteStream");
        VJ_RAISE(env);
        std::free(bytes);
        return nullptr;
    }
    if (length > 0) {
        env->GetByteArrayRegion(array, 0, length, reinterpret_cast<jbyte *>(bytes->stream));
    }
    return bytes;
}

// Returns one block of n records and stores n in *count; an empty array gives NULL and a count of
// 0. Each record owns its own bytes, apart from the block.
ByteStream *javaobjectarray2bytestrlist(JNIEnv *env, jobjectArray array, int32_t *count) noexcept
{
    if (array == nullptr || count == nullptr) {
        VJ_REPORT(AO_NO_OBJECT, "Java ByteStr list");
        return nullptr;
    }
    if (env->ExceptionCheck()) {
        return nullptr;
    }
    const jsize n = env->GetArrayLength(array);
    if (n < 1) {
        *count = 0;
        return nullptr;
    }
    *count = n;
    // Zeroed, so a null element leaves a record with length 0 and no bytes.
    auto *list = static_cast<ByteStream *>(std::calloc(static_cast<size_t>(n), sizeof(ByteStream)));
    if (list == nullptr) {
        VJ_REPORT(AO_NO_MEMORY, "Java ByteStr list");
        return nullptr;
    }
    for (jsize i = 0; i < n; ++i) {
        Local<jbyteArray> element(env, static_cast<jbyteArray>(env->GetObjectArrayElement(array, i)));
        if (!element) {
            continue;
        }
        ByteStream *bytes = javaobject2bytestr(env, element.get());
        if (bytes != nullptr) {
            // Copies the record, so the pointer to the bytes moves into the list. Only the outer
            // record is freed afterwards; freeing its stream as well would leave the entry
            // dangling.
            list[i] = *bytes;
            std::free(bytes);
        }
    }
    return list;
}

jobject int82javaobject(JNIEnv *env, const T_LONGLONG *value, const char *file, long line) noexcept
{
    if (value == nullptr) {
        makeexception(env, file, line);
        return nullptr;
    }
    if (env->ExceptionCheck()) {
        return nullptr;
    }
    // The casts to jint keep the bits and also match the "(II)V" signature that NewObject relies
    // on.
    return construct(env, gLongLong, static_cast<jint>(value->high), static_cast<jint>(value->low));
}

// The array exists before the stream is tested, as in stringlist2objectarray: a null stream gives
// an empty array with the exception of makeexception.
jobjectArray longlongseq2objectarray(JNIEnv *env, const LongLongStream *stream, const char *file, long line) noexcept
{
    const jsize count = stream != nullptr && stream->count > 0 ? stream->count : 0;
    jobjectArray array = new_array(env, gLongLong.cls, count);
    if (array == nullptr) {
        return nullptr;
    }
    if (stream == nullptr) {
        makeexception(env, file, line);
        return array;
    }
    jclass cls = nullptr;
    jmethodID constructor = nullptr;
    // Resolved once before the loop instead of through construct for each element. When it fails,
    // the array goes back with its entries still null.
    if (!gLongLong.get(env, &cls, &constructor)) {
        return array;
    }
    for (jsize i = 0; i < count; ++i) {
        jobject element = env->NewObject(cls, constructor, static_cast<jint>(stream->stream[i].high),
                                         static_cast<jint>(stream->stream[i].low));
        // A failed construction is cleared and ends the loop: the entries filled so far stay, the
        // later ones remain null, and that exception does not reach Java.
        if (clear_pending(env)) {
            break;
        }
        store_element(env, array, i, element);
    }
    return array;
}

jbyteArray bytestr2javaarray(JNIEnv *env, const ByteStream *bytes, const char *file, long line) noexcept
{
    if (bytes == nullptr) {
        makeexception(env, file, line);
        return nullptr;
    }
    if (env->ExceptionCheck()) {
        return nullptr;
    }
    // A record without a byte pointer counts as empty whatever its length says, so the copy below
    // has a source whenever it runs.
    const jsize length = bytes->length > 0 && bytes->stream != nullptr ? bytes->length : 0;
    jbyteArray array = env->NewByteArray(length);
    if (array == nullptr) {
        // NewByteArray leaves an exception when it fails; it is dropped and the caller sees only
        // NULL.
        clear_pending(env);
        return nullptr;
    }
    if (length > 0) {
        env->SetByteArrayRegion(array, 0, length, reinterpret_cast<const jbyte *>(bytes->stream));
    }
    return array;
}

// The same steps as bytestr2javaarray: a null stream goes to makeexception, while a count of 0 or
// missing values give an empty array.
jshortArray shortseq2javaarray(JNIEnv *env, const ShortStream *stream, const char *file, long line) noexcept
{
    if (stream == nullptr) {
        makeexception(env, file, line);
        return nullptr;
    }
    if (env->ExceptionCheck()) {
        return nullptr;
    }
    const jsize length = stream->count > 0 && stream->stream != nullptr ? stream->count : 0;
    jshortArray array = env->NewShortArray(length);
    if (array == nullptr) {
        clear_pending(env);
        return nullptr;
    }
    if (length > 0) {
        env->SetShortArrayRegion(array, 0, length, stream->stream);
    }
    return array;
}

// Passes min and max as jshort, in the order that the "(SS)V" constructor takes them.
jobject relationrange2javaobject(JNIEnv *env, const ApplRelRange *range, const char *file, long line) noexcept
{
    if (range == nullptr) {
        makeexception(env, file, line);
        return nullptr;
    }
    if (env->ExceptionCheck()) {
        return nullptr;
    }
    return construct(env, gRange, static_cast<jshort>(range->min), static_cast<jshort>(range->max));
}

// Resolves class and constructor in two steps instead of through construct, so that each failure
// is reported with its own text. Neither of these failures raises a Java exception here.
jobject complex42javaobject(JNIEnv *env, const T_COMPLEX *value, const char *file, long line) noexcept
{
    if (value == nullptr) {
        makeexception(env, file, line);
        return nullptr;
    }
    if (env->ExceptionCheck()) {
        return nullptr;
    }
    jclass cls = gComplex.cls.get(env);
    if (cls == nullptr) {
        VJ_REPORT(AO_NO_CLASS, kComplexClass);
        return nullptr;
    }
    jmethodID constructor = gComplex.ctor.get(env, cls);
    if (constructor == nullptr) {
        std::string text = std::string("class ") + kComplexClass + " method <init> with args (FF)V";
        VJ_REPORT(AO_NO_METHODID, text.c_str());
        return nullptr;
    }
    jobject object =
        env->NewObject(cls, constructor, static_cast<jfloat>(value->real), static_cast<jfloat>(value->imaginary));
    return clear_pending(env) ? nullptr : object;
}

// The double form of complex42javaobject, with the constructor "(DD)V".
jobject complex82javaObject(JNIEnv *env, const T_DCOMPLEX *value, const char *file, long line) noexcept
{
    if (value == nullptr) {
        makeexception(env, file, line);
        return nullptr;
    }
    if (env->ExceptionCheck()) {
        return nullptr;
    }
    jclass cls = gDComplex.cls.get(env);
    if (cls == nullptr) {
        VJ_REPORT(AO_NO_CLASS, kDComplexClass);
        return nullptr;
    }
    jmethodID constructor = gDComplex.ctor.get(env, cls);
    if (constructor == nullptr) {
        std::string text = std::string("class ") + kDComplexClass + " method <init> with args (DD)V";
        VJ_REPORT(AO_NO_METHODID, text.c_str());
        return nullptr;
    }
    jobject object =
        env->NewObject(cls, constructor, static_cast<jdouble>(value->real), static_cast<jdouble>(value->imaginary));
    return clear_pending(env) ? nullptr : object;
}

jobject t_externalreference2javaobject(JNIEnv *env, const char *description, const char *mimeType,
                                       const char *location) noexcept
{
    if (env->ExceptionCheck()) {
        return nullptr;
    }
    jclass cls = nullptr;
    jmethodID constructor = nullptr;
    if (!gExtRef.get(env, &cls, &constructor)) {
        return nullptr;
    }
    // An empty text stands in for a null one, because string2javastring would answer NULL with an
    // exception. Java therefore cannot tell a missing text from an empty one.
    Local<jstring> a(env, string2javastring(env, description != nullptr ? description : "", __FILE__, __LINE__));
    Local<jstring> b(env, string2javastring(env, mimeType != nullptr ? mimeType : "", __FILE__, __LINE__));
    Local<jstring> c(env, string2javastring(env, location != nullptr ? location : "", __FILE__, __LINE__));
    jobject object = env->NewObject(cls, constructor, a.get(), b.get(), c.get());
    return clear_pending(env) ? nullptr : object;
}

}  // namespace varnekjava
