/* The natives of the name iterators, InstanceElementIterator and Blob (the
 * static creates, the deletes and the destroys are the frame's).
 *
 * An iterator hands out copies that belong to the caller: each is converted
 * and then given back.  At the end the iterators give nothing, or an empty
 * list, without a report: nextN answers an empty array and nextOne null,
 * neither raising. */
#include <cstdlib>

#include "natives.h"
#include "varnek_blob.h"
#include "varnek_elem_result_set_ext_seq_iterator.h"
#include "varnek_instance_element_iterator.h"
#include "varnek_name_iterator.h"

using namespace varnekjava;

namespace {

// These names use the slash form that JNI class lookup expects. The first three give next_objects
// the element type of its array, which is needed even when the array has no elements.
constexpr const char *kNameValueClass = "org/asam/ods/NameValue";
constexpr const char *kNameValueUnitIdClass = "org/asam/ods/NameValueUnitId";
constexpr const char *kNameValueUnitClass = "org/asam/ods/NameValueUnit";
// Used only for the empty array at the end of the iteration. A filled array comes from a converter
// that takes no class name.
constexpr const char *kElemResultSetExtClass = "org/asam/ods/ElemResultSetExt";

/* nextN of an iterator that hands out an object list. */
template <typename T>
jobjectArray next_objects(JNIEnv *env, jobject self, ProxyCache cache, ObjectList *(*call)(T *, int32_t), jint howMany,
                          const char *elementClass, const char *file, long line) noexcept
{
    // T is deduced from the API function, so self is read as exactly the iterator type that
    // function expects. The cache is passed separately and must be the one of the same class,
    // which the compiler does not check.
    Frame frame(env, self);
    T *it = self_object<T>(env, self, cache);
    // howMany reaches the API unchanged, zero and negative values included. The list is not
    // touched again here after objects_result has received it.
    return objects_result(env, call(it, howMany), elementClass, file, line);
}

/* nextOne of an iterator that hands out a record: converted, then deleted. */
template <typename T, typename R>
jobject next_record(JNIEnv *env, jobject self, ProxyCache cache, R *(*call)(T *),
                    jobject (*convert)(JNIEnv *, R *, const char *, long), ivbool (*release)(R *), const char *file,
                    long line) noexcept
{
    Frame frame(env, self);
    T *it = self_object<T>(env, self, cache);
    // The record is the caller's copy, so the iterator keeps no claim on it and it has to be
    // released here.
    R *record = call(it);
    // Conversion comes before the release because it reads the record. It also runs for null,
    // which is how the end of the iteration becomes a null answer.
    jobject result = convert(env, record, file, line);
    if (record != nullptr) {
        // The flag that release returns is not looked at, so a failed delete does not change the
        // result already built.
        release(record);
    }
    return result;
}

/* A byte setter of a blob: the bytes converted, given to the API, freed. */
void blob_bytes(JNIEnv *env, jobject self, ivbool (*call)(Blob *, const ByteStream *), jbyteArray value,
                const char *file, long line) noexcept
{
    Frame frame(env, self);
    Blob *blob = self_object<Blob>(env, self, kCacheBlob);
    ByteStream *bytes = javaobject2bytestr(env, value);
    // The flag is kept in a local so that the bytes can be freed before it is reported. The API
    // takes them as const and they are gone right after the call, so a blob must not rely on this
    // buffer later.
    const ivbool ok = call(blob, bytes);
    ByteStreamDelete(bytes);
    flag_result(env, ok, file, line);
}

/* No argument, a success flag. */
template <typename T>
void flag_native(JNIEnv *env, jobject self, ProxyCache cache, ivbool (*call)(T *), const char *file, long line) noexcept
{
    Frame frame(env, self);
    T *it = self_object<T>(env, self, cache);
    // The flag is the whole outcome of the call. Java sees nothing on success, and flag_result
    // deals with a failure using the call site of the native.
    flag_result(env, call(it), file, line);
}

}  // namespace

/* ---- NameIterator ------------------------------------------------------------ */

VJ_METHOD(jint, NameIterator, getCount)(JNIEnv *env, jobject self) noexcept
{
    // value_native is given no VJ_HERE, so the count comes back without a call site, as it does in
    // the other getCount natives.
    return value_native(env, self, kCacheNameIterator, NameIterator_GetCount);
}

VJ_METHOD(jobjectArray, NameIterator, nextN)(JNIEnv *env, jobject self, jint howMany) noexcept
{
    Frame frame(env, self);
    NameIterator *it = self_object<NameIterator>(env, self, kCacheNameIterator);
    // Names come as a list of texts and not as an object list, hence texts_result in place of
    // next_objects.
    return texts_result(env, NameIterator_NextN(it, howMany), VJ_HERE);
}

VJ_METHOD(jstring, NameIterator, nextOne)(JNIEnv *env, jobject self) noexcept
{
    return text_native(env, self, kCacheNameIterator, NameIterator_NextOne, VJ_HERE);
}

VJ_METHOD(void, NameIterator, reset)(JNIEnv *env, jobject self) noexcept
{
    flag_native(env, self, kCacheNameIterator, NameIterator_Reset, VJ_HERE);
}

/* ---- NameValueIterator --------------------------------------------------------- */

VJ_METHOD(jint, NameValueIterator, getCount)(JNIEnv *env, jobject self) noexcept
{
    return value_native(env, self, kCacheNameValueIterator, NameValueIterator_GetCount);
}

VJ_METHOD(jobjectArray, NameValueIterator, nextN)(JNIEnv *env, jobject self, jint howMany) noexcept
{
    return next_objects(env, self, kCacheNameValueIterator, NameValueIterator_NextN, howMany, kNameValueClass, VJ_HERE);
}

VJ_METHOD(jobject, NameValueIterator, nextOne)(JNIEnv *env, jobject self) noexcept
{
    // The converter and the delete function must belong to the record type that the iterator
    // returns. R is deduced from all three, so a mismatched pair does not compile.
    return next_record(env, self, kCacheNameValueIterator, NameValueIterator_NextOne, namevalue2javaobject,
                       NameValue_Delete, VJ_HERE);
}

VJ_METHOD(void, NameValueIterator, reset)(JNIEnv *env, jobject self) noexcept
{
    flag_native(env, self, kCacheNameValueIterator, NameValueIterator_Reset, VJ_HERE);
}

/* ---- NameValueUnitIdIterator ----------------------------------------------------- */

VJ_METHOD(jint, NameValueUnitIdIterator, getCount)(JNIEnv *env, jobject self) noexcept
{
    return value_native(env, self, kCacheNameValueUnitIdIterator, NameValueUnitIdIterator_GetCount);
}

VJ_METHOD(jobjectArray, NameValueUnitIdIterator, nextN)(JNIEnv *env, jobject self, jint howMany) noexcept
{
    return next_objects(env, self, kCacheNameValueUnitIdIterator, NameValueUnitIdIterator_NextN, howMany,
                        kNameValueUnitIdClass, VJ_HERE);
}

VJ_METHOD(jobject, NameValueUnitIdIterator, nextOne)(JNIEnv *env, jobject self) noexcept
{
    // The id variant has its own record type, so both its converter and its delete function differ
    // from those of NameValueUnitIterator below.
    return next_record(env, self, kCacheNameValueUnitIdIterator, NameValueUnitIdIterator_NextOne,
                       namevalueunitid2javaobject, NameValueUnitId_Delete, VJ_HERE);
}

VJ_METHOD(void, NameValueUnitIdIterator, reset)(JNIEnv *env, jobject self) noexcept
{
    flag_native(env, self, kCacheNameValueUnitIdIterator, NameValueUnitIdIterator_Reset, VJ_HERE);
}

/* ---- NameValueUnitIterator -------------------------------------------------------- */

VJ_METHOD(jint, NameValueUnitIterator, getCount)(JNIEnv *env, jobject self) noexcept
{
    return value_native(env, self, kCacheNameValueUnitIterator, NameValueUnitIterator_GetCount);
}

/* An empty slot of the iterator gives a null element. */
VJ_METHOD(jobjectArray, NameValueUnitIterator, nextN)(JNIEnv *env, jobject self, jint howMany) noexcept
{
    return next_objects(env, self, kCacheNameValueUnitIterator, NameValueUnitIterator_NextN, howMany,
                        kNameValueUnitClass, VJ_HERE);
}

/* An empty slot of the iterator gives null. */
VJ_METHOD(jobject, NameValueUnitIterator, nextOne)(JNIEnv *env, jobject self) noexcept
{
    // The converter and delete function are the same ones that serve the value getters of
    // InstanceElement, so a change to either shows in both places.
    return next_record(env, self, kCacheNameValueUnitIterator, NameValueUnitIterator_NextOne, namevalueunit2javaobject,
                       NameValueUnit_Delete, VJ_HERE);
}

VJ_METHOD(void, NameValueUnitIterator, reset)(JNIEnv *env, jobject self) noexcept
{
    flag_native(env, self, kCacheNameValueUnitIterator, NameValueUnitIterator_Reset, VJ_HERE);
}

/* ---- InstanceElementIterator ------------------------------------------------------ */

VJ_METHOD(jint, InstanceElementIterator, getCount)(JNIEnv *env, jobject self) noexcept
{
    return value_native(env, self, kCacheInstanceElementIterator, InstanceElementIterator_GetCount);
}

/* Always an InstanceElement[]: measurements and submatrices among the
 * instances are stored in it as their own proxies. */
VJ_METHOD(jobjectArray, InstanceElementIterator, nextN)(JNIEnv *env, jobject self, jint howMany) noexcept
{
    return next_objects(env, self, kCacheInstanceElementIterator, InstanceElementIterator_NextN, howMany,
                        kInstanceElementClass, VJ_HERE);
}

VJ_METHOD(jobject, InstanceElementIterator, nextOne)(JNIEnv *env, jobject self) noexcept
{
    // An instance is not a record to be converted and deleted: the result becomes a proxy through
    // object_native, and next_record is not used.
    return object_native(env, self, kCacheInstanceElementIterator, InstanceElementIterator_NextOne, VJ_HERE);
}

VJ_METHOD(void, InstanceElementIterator, reset)(JNIEnv *env, jobject self) noexcept
{
    flag_native(env, self, kCacheInstanceElementIterator, InstanceElementIterator_Reset, VJ_HERE);
}

/* ---- ElemResultSetExtSeqIterator ------------------------------------------------------ */

VJ_METHOD(jint, ElemResultSetExtSeqIterator, getCount)(JNIEnv *env, jobject self) noexcept
{
    return value_native(env, self, kCacheElemResultSetExtSeqIterator, ElemResultSetExtSeqIterator_GetCount);
}

/* At the end an empty array without a raise. */
VJ_METHOD(jobjectArray, ElemResultSetExtSeqIterator, nextN)(JNIEnv *env, jobject self, jint howMany) noexcept
{
    Frame frame(env, self);
    auto *it = self_object<ElemResultSetExtSeqIterator>(env, self, kCacheElemResultSetExtSeqIterator);
    ElemResultSetExtSequence *rows = ElemResultSetExtSeqIterator_NextN(it, howMany);
    // A null sequence can mean the end or a failure, and nothing_matched() tells them apart. It is
    // asked only when rows is null. At the end Java gets an array of length 0, while any other
    // null goes on to the converter with the call site.
    if (rows == nullptr && nothing_matched()) {
        return new_array(env, kElemResultSetExtClass, 0);
    }
    jobjectArray result = elemresultsetextseq2objectarray(env, rows, VJ_HERE);
    // The sequence is released after the array has been built from it. The early return above
    // needs no release because rows is null there.
    ElemResultSetExtSequenceDelete(rows);
    return result;
}

VJ_METHOD(jobject, ElemResultSetExtSeqIterator, nextOne)(JNIEnv *env, jobject self) noexcept
{
    Frame frame(env, self);
    auto *it = self_object<ElemResultSetExtSeqIterator>(env, self, kCacheElemResultSetExtSeqIterator);
    // Follows the steps of next_record written out by hand: convert first, then delete, and delete
    // only a row that exists.
    ElemResultSetExt *row = ElemResultSetExtSeqIterator_NextOne(it);
    jobject result = elemresultsetext2javaobject(env, row, VJ_HERE);
    if (row != nullptr) {
        ElemResultSetExtDelete(row);
    }
    return result;
}

VJ_METHOD(void, ElemResultSetExtSeqIterator, reset)(JNIEnv *env, jobject self) noexcept
{
    flag_native(env, self, kCacheElemResultSetExtSeqIterator, ElemResultSetExtSeqIterator_Reset, VJ_HERE);
}

/* ---- Blob ---------------------------------------------------------------------------- */

VJ_METHOD(jstring, Blob, getHeader)(JNIEnv *env, jobject self) noexcept
{
    return text_native(env, self, kCacheBlob, Blob_GetHeader, VJ_HERE);
}

VJ_METHOD(void, Blob, setHeader)(JNIEnv *env, jobject self, jstring header) noexcept
{
    // Takes the route of the text setters of InstanceElement: one text in, one success flag out.
    flag_by_text(env, self, kCacheBlob, Blob_SetHeader, header, VJ_HERE);
}

VJ_METHOD(jint, Blob, getLength)(JNIEnv *env, jobject self) noexcept
{
    return value_native(env, self, kCacheBlob, Blob_GetLength);
}

VJ_METHOD(jbyteArray, Blob, get)(JNIEnv *env, jobject self, jint offset, jint length) noexcept
{
    Frame frame(env, self);
    Blob *blob = self_object<Blob>(env, self, kCacheBlob);
    // Offset and length go to the API as given, so their range is not tested at this level. The
    // returned bytes are owned here and are separate from the Java array made of them.
    ByteStream *bytes = Blob_Get(blob, offset, length);
    jbyteArray result = bytestr2javaarray(env, bytes, VJ_HERE);
    // Must follow the conversion, which reads the bytes.
    ByteStreamDelete(bytes);
    return result;
}

VJ_METHOD(void, Blob, set)(JNIEnv *env, jobject self, jbyteArray value) noexcept
{
    blob_bytes(env, self, Blob_Set, value, VJ_HERE);
}

VJ_METHOD(void, Blob, append)(JNIEnv *env, jobject self, jbyteArray value) noexcept
{
    // Differs from set only in the API function, so the conversion and release of the bytes are
    // the same for both.
    blob_bytes(env, self, Blob_Append, value, VJ_HERE);
}

/* The other blob is read without a reference; the API's answer unchanged. */
VJ_METHOD(jboolean, Blob, compare)(JNIEnv *env, jobject self, jobject aBlob) noexcept
{
    Frame frame(env, self);
    Blob *blob = self_object<Blob>(env, self, kCacheBlob);
    // The cast is unchecked at run time, so aBlob has to be the proxy of a blob, and the Java
    // caller has to keep it alive during the call.
    auto *other = static_cast<Blob *>(base_cobjptr(env, aBlob));
    // The return value is the answer itself and not a success flag, so it does not pass through
    // flag_result. Zero gives false without a raise, and any other value, 1 as well as 2, gives
    // true.
    return Blob_Compare(blob, other) ? JNI_TRUE : JNI_FALSE;
}
