/* The Java binding's internal interface: the frame every native method runs
 * in, and the converters between Java objects and the API's C values.
 *
 * Every routine takes the calling thread's JNI environment first and follows
 * one discipline: no JNI call while a Java exception is pending.  A failed
 * lookup or call inside the binding is cleared (the dropped Java exception
 * written to the error log, never to standard error) and reported through
 * the kernel's error facility, or kept as the thread's pending exception;
 * the exit bracket
 * throws what is pending when the native returns.  Local references made
 * here are deleted as soon as they are no longer needed; results are new
 * local references.  C results belong to the caller (strings and records
 * freed with free(), API records with their delete routines). */
#ifndef VARNEKJAVA_BINDING_H
#define VARNEKJAVA_BINDING_H

#include <jni.h>

#include <atomic>
#include <cstdint>

#include "ivrel_access_keys.h"
#include "ivrel_error.h"
#include "ivrel_initial_rights.h"
#include "ivrel_join_def.h"
#include "ivrel_object_list.h"
#include "ivrel_stream.h"
#include "ivrel_string_list.h"
#include "ivrel_trace.h"
#include "string_args.h"
#include "varnek_name_value.h"
#include "varnek_ods_records.h"
#include "varnek_query_records.h"
#include "varnek_ts_union.h"
#include "varnek_ts_union_seq.h"
#include "varnek_ts_value.h"

namespace varnekjava {

/* Reports an event at the reporting file and line. */
#define VJ_REPORT(code, parameter) ERR_Put((code), __FILE__, IVREL_REVISION, __LINE__, (parameter))
/* Turns the kernel's last error into the pending exception, naming this place. */
#define VJ_RAISE(env) ::varnekjava::makeexception((env), __FILE__, __LINE__)

/* Package paths of the two Java packages. */
inline constexpr const char *kProxyPackage = "com/quendrel/ods/ivrel";
inline constexpr const char *kOdsPackage = "org/asam/ods";

/* The cache of the field id of cObjPtr of one proxy class: written without
 * a lock, with the same value by every writer. */
using FieldCache = std::atomic<jfieldID>;

/* Clears a pending Java exception; true when one was pending.  It is
 * dropped as drop_pending drops it (written to the error log with the
 * caller's place), except an error of the virtual machine (out of memory,
 * stack overflow), which becomes the call's outcome as checkexception makes
 * it.  Nothing reaches the program's standard error. */
bool clear_pending(JNIEnv *env, CallPlace where = CallPlace::here()) noexcept;

/* ---- the native frame ---------------------------------------------------- */

/* Registers the calling thread with the kernel and clears its error record. */
void jnienter(JNIEnv *env, jobject self) noexcept;
/* Throws the pending exception, detaches the thread's kernel objects and
 * ends its registration. */
void jnileave(JNIEnv *env, jobject self) noexcept;
/* Throws the calling thread's pending exception, if any, and empties the slot. */
void throwpending(JNIEnv *env) noexcept;
/* The API object a proxy stands for (no reference added); NULL for a null
 * proxy or a class without cObjPtr. */
void *getcobjptr(JNIEnv *env, jobject proxy, FieldCache &cache) noexcept;
/* The API object of a proxy with one reference added; NULL after a report
 * (AO_NO_OBJECT, AO_NO_CLASS, AO_NO_FIELDID) raised as the pending exception. */
void *javaobject2object(JNIEnv *env, jobject proxy) noexcept;
/* Builds an AoException from the kernel's last error (nothing when none is
 * recorded) and makes it the thread's pending exception. */
void makeexception(JNIEnv *env, const char *file, long line) noexcept;
/* Maps a Java exception to a kernel error (a name holding "memory" becomes
 * AO_NO_MEMORY, raised), or keeps it as the pending exception; whatever the
 * call reported before.  Nothing is left pending in the virtual machine. */
void checkexception(JNIEnv *env, jthrowable exception, const char *file, long line) noexcept;

/* ---- class registry and object conversion -------------------------------- */

/* New class path (caller frees) of the proxy or value class of an API
 * object; NULL after AO_NO_OBJECT, AO_NO_MEMORY or AO_WRONG_OBJECT. */
char *object2classname(void *object) noexcept;
/* New proxy (or name/value object) for an API object; the caller's reference
 * passes to a proxy.  NULL (raised when there is no object). */
jobject object2javaobject(JNIEnv *env, void *object, const char *file, long line) noexcept;
/* New array of the element class given by the native (a class path such as
 * "com/quendrel/ods/ivrel/InstanceElement"), whatever the list holds; a
 * missing list gives an empty array and raises. */
jobjectArray objectlist2objectarray(JNIEnv *env, ObjectList *list, const char *elementClass, const char *file,
                                    long line) noexcept;
/* The same for a list the caller deletes right after: the list's own
 * references pass to the proxies (and their places in the list are emptied)
 * instead of a reference taken for each proxy and the list's given back. */
jobjectArray objectlist2objectarray_taking(JNIEnv *env, ObjectList *list, const char *elementClass, const char *file,
                                           long line) noexcept;
/* New object list of the proxies' objects, each with a reference; NULL for
 * a missing (AO_NO_OBJECT) or empty array. */
ObjectList *javaobjectarray2objectlist(JNIEnv *env, jobjectArray array) noexcept;
/* New enum object of the named org.asam.ods enum; a negative value gives the
 * object of 0 and raises. */
jobject enum2javaobject(JNIEnv *env, const char *enumName, int32_t value, const char *file, long line) noexcept;
/* The value of an enum object; -1 when there is none. */
int32_t javaobject2enum(JNIEnv *env, jobject object) noexcept;

/* ---- strings and primitives --------------------------------------------- */

T_LONGLONG *javaobject2Int8(JNIEnv *env, jobject object) noexcept;
LongLongStream *javaobjectarray2t_longlongseq(JNIEnv *env, jobjectArray array) noexcept;
ByteStream *javaobject2bytestr(JNIEnv *env, jbyteArray array) noexcept;
ByteStream *javaobjectarray2bytestrlist(JNIEnv *env, jobjectArray array, int32_t *count) noexcept;
ApplRelRange *javaobject2relationrange(JNIEnv *env, jobject object) noexcept;
T_COMPLEX *javaobject2complex4(JNIEnv *env, jobject object) noexcept;
T_DCOMPLEX *javaobject2complex8(JNIEnv *env, jobject object) noexcept;
ComplexStream *javaobjectarray2t_complexseq(JNIEnv *env, jobjectArray array) noexcept;
DComplexStream *javaobjectarray2t_dcomplexseq(JNIEnv *env, jobjectArray array) noexcept;
StringList *javaobject2t_externalreference(JNIEnv *env, jobject object) noexcept;
StringList *javaobjectarray2t_externalreferenceseq(JNIEnv *env, jobjectArray array) noexcept;

jstring string2javastring(JNIEnv *env, const char *text, const char *file, long line) noexcept;
jobjectArray stringlist2objectarray(JNIEnv *env, const StringList *list, const char *file, long line) noexcept;
jobjectArray stringsequence2objectarray(JNIEnv *env, const char *sequence, int32_t count, const char *file,
                                        long line) noexcept;
jobject int82javaobject(JNIEnv *env, const T_LONGLONG *value, const char *file, long line) noexcept;
jobjectArray longlongseq2objectarray(JNIEnv *env, const LongLongStream *stream, const char *file, long line) noexcept;
jbyteArray bytestr2javaarray(JNIEnv *env, const ByteStream *bytes, const char *file, long line) noexcept;
jshortArray shortseq2javaarray(JNIEnv *env, const ShortStream *stream, const char *file, long line) noexcept;
jobject relationrange2javaobject(JNIEnv *env, const ApplRelRange *range, const char *file, long line) noexcept;
jobject complex42javaobject(JNIEnv *env, const T_COMPLEX *value, const char *file, long line) noexcept;
jobject complex82javaObject(JNIEnv *env, const T_DCOMPLEX *value, const char *file, long line) noexcept;
jobject t_externalreference2javaobject(JNIEnv *env, const char *description, const char *mimeType,
                                       const char *location) noexcept;

/* ---- values --------------------------------------------------------------- */

TS_Union *javaobject2ts_union(JNIEnv *env, jobject object) noexcept;
TS_UnionSeq *javaobject2ts_unionseq(JNIEnv *env, jobject object) noexcept;
TS_Value *javaobject2TS_Value(JNIEnv *env, jobject object) noexcept;
TS_ValueSeq *javaobject2ts_valueseq(JNIEnv *env, jobject object) noexcept;
jobject ts_union2javaobject(JNIEnv *env, TS_Union *value, const char *file, long line) noexcept;
jobject ts_unionseq2objectarray(JNIEnv *env, TS_UnionSeq *value, const char *file, long line) noexcept;
jobject ts_value2javaobject(JNIEnv *env, TS_Value *value, const char *file, long line) noexcept;
jobject ts_valueseq2javaobject(JNIEnv *env, TS_ValueSeq *value, const char *file, long line) noexcept;
/* Reads `part` values at a time: the values from `at` on of a long read,
 * a new sequence the caller deletes, or NULL. */
using ValueSeqPart = TS_ValueSeq *(*)(void *context, int32_t at, int32_t count) noexcept;
/* The TS_ValueSeq of `total` values read in parts of `part` values, each
 * copied into the Java arrays and given back before the next is read, so
 * that the C values of a long read are never held whole beside the Java
 * arrays.  The parts must be numbers of one type (DT_SHORT, DT_FLOAT,
 * DT_LONG, DT_DOUBLE, DT_BYTE) without rows, with a flag each: otherwise,
 * and for `total` up to `part`, NULL with `whole` true and nothing pending,
 * and the caller reads the values whole.  `whole` false: the result, or
 * NULL when the virtual machine failed (its error raised). */
jobject ts_valueseq_in_parts(JNIEnv *env, int32_t total, int32_t part, ValueSeqPart read, void *context, bool &whole,
                             const char *file, long line) noexcept;

/* ---- records from Java ---------------------------------------------------- */

AIDName *javaobject2aidname(JNIEnv *env, jobject object) noexcept;
AIDNameUnitId *javaobject2AIDNameUnitId(JNIEnv *env, jobject object) noexcept;
AIDNameValueUnitId *javaobject2aidnamevalueunitid(JNIEnv *env, jobject object) noexcept;
AIDNameValueSeqUnitId *javaobject2aidnamevaluesequnitid(JNIEnv *env, jobject object) noexcept;
ElemId *javaobject2elemid(JNIEnv *env, jobject object) noexcept;
InitialRightEntry *javaobject2initialright(JNIEnv *env, jobject object) noexcept;
JoinDef *javaobject2joindef(JNIEnv *env, jobject object) noexcept;
SelAIDNameUnitId *javaobject2SELAIDNameUnitId(JNIEnv *env, jobject object) noexcept;
SelOrder *javaobject2selorder(JNIEnv *env, jobject object) noexcept;
SelValue *javaobject2selvalue(JNIEnv *env, jobject object) noexcept;
SelValueExt *javaobject2selvalueext(JNIEnv *env, jobject object) noexcept;
SelItem *javaobject2selitem(JNIEnv *env, jobject object) noexcept;
NameUnit *javaobject2NameUnit(JNIEnv *env, jobject object) noexcept;
NameValue *javaobject2NameValue(JNIEnv *env, jobject object) noexcept;
NameValueUnit *javaobject2NameValueUnit(JNIEnv *env, jobject object) noexcept;
NameValueSeqUnit *javaobject2namevaluesequnit(JNIEnv *env, jobject object) noexcept;
QueryStructure *javaobject2querystructure(JNIEnv *env, jobject object) noexcept;
QueryStructureExt *javaobject2querystructureext(JNIEnv *env, jobject object) noexcept;
AIDNameSequence *javaobjectarray2aidnameseq(JNIEnv *env, jobjectArray array) noexcept;
AIDNameUnitIdSequence *javaobjectarray2aidnameunitidseq(JNIEnv *env, jobjectArray array) noexcept;
AIDNameValueSeqUnitIdSequence *javaobjectarray2aidnamevaluesequnitidseq(JNIEnv *env, jobjectArray array) noexcept;
SelAIDNameUnitIdSequence *javaobjectarray2selaidnameunitidseq(JNIEnv *env, jobjectArray array) noexcept;
SelItemSequence *javaobjectarray2selitemseq(JNIEnv *env, jobjectArray array) noexcept;
SelOrderSequence *javaobjectarray2selorderseq(JNIEnv *env, jobjectArray array) noexcept;
SelValueSequence *javaobjectarray2selvalueseq(JNIEnv *env, jobjectArray array) noexcept;
SelOperatorSequence *javaobjectarray2seloperatorseq(JNIEnv *env, jobjectArray array) noexcept;
JoinDefSequence *javaobjectarray2joindefseq(JNIEnv *env, jobjectArray array) noexcept;
InitialRightSequence *javaobjectarray2initialrightseq(JNIEnv *env, jobjectArray array) noexcept;
ElemIdSequence *javaobjectarray2elemidsequence(JNIEnv *env, jobjectArray array) noexcept;
NameValueUnitStream *javaobjectarray2namevalueunitstream(JNIEnv *env, jobjectArray array) noexcept;
NameValueSeqUnitStream *javaobjectarray2namevaluesequnitstream(JNIEnv *env, jobjectArray array) noexcept;

/* ---- records to Java ------------------------------------------------------ */

jobject applattr2javaobject(JNIEnv *env, const ApplAttrRecord *record, const char *file, long line) noexcept;
jobject applelem2javaobject(JNIEnv *env, const ApplElemRecord *record, const char *file, long line) noexcept;
jobject applrel2javaobject(JNIEnv *env, const ApplRelRecord *record, const char *file, long line) noexcept;
jobject applstuctvalue2javaobject(JNIEnv *env, const ApplicationStructureValue *record, const char *file,
                                  long line) noexcept;
jobject elemId2javaobject(JNIEnv *env, const ElemId *record, const char *file, long line) noexcept;
/* The record's rest iterator passes to the new proxy (the record's free never
 * gives it back); when no proxy takes it, it is released here and the
 * record's member emptied. */
jobject attrresultset2javaobject(JNIEnv *env, AttrResultSet *record, const char *file, long line) noexcept;
jobject elemresultset2javaobject(JNIEnv *env, ElemResultSet *record, const char *file, long line) noexcept;
jobject elemresultsetext2javaobject(JNIEnv *env, const ElemResultSetExt *record, const char *file, long line) noexcept;
jobject resultsetext2javaobject(JNIEnv *env, const ResultSetExt *record, const char *file, long line) noexcept;
jobject namevalue2javaobject(JNIEnv *env, NameValue *record, const char *file, long line) noexcept;
jobject namevalueunit2javaobject(JNIEnv *env, NameValueUnit *record, const char *file, long line) noexcept;
jobject namevalueunitid2javaobject(JNIEnv *env, NameValueUnitId *record, const char *file, long line) noexcept;
jobject namevaluesequnit2javaobject(JNIEnv *env, NameValueSeqUnit *record, const char *file, long line) noexcept;
jobject namevaluesequnitid2javaobject(JNIEnv *env, NameValueSeqUnitId *record, const char *file, long line) noexcept;
jobjectArray aclsequence2objectarray(JNIEnv *env, const ACLSequence *sequence) noexcept;
jobjectArray initialrightsequence2objectarray(JNIEnv *env, const InitialRightSequence *sequence) noexcept;
jobjectArray applattrseq2objectarray(JNIEnv *env, const ApplAttrSequence *sequence, const char *file,
                                     long line) noexcept;
jobjectArray applelemseq2objectarray(JNIEnv *env, const ApplElemSequence *sequence, const char *file,
                                     long line) noexcept;
jobjectArray applrelseq2objectarray(JNIEnv *env, const ApplRelSequence *sequence, const char *file, long line) noexcept;
jobjectArray attrresultsetseq2objectarray(JNIEnv *env, AttrResultSetSequence *sequence, const char *file,
                                          long line) noexcept;
jobjectArray elemresultsetseq2objectarray(JNIEnv *env, ElemResultSetSequence *sequence, const char *file,
                                          long line) noexcept;
jobjectArray elemresultsetextseq2objectarray(JNIEnv *env, const ElemResultSetExtSequence *sequence, const char *file,
                                             long line) noexcept;
jobjectArray resultsetextseq2objectarray(JNIEnv *env, const ResultSetExtSequence *sequence, const char *file,
                                         long line) noexcept;
jobjectArray elemidseq2objectarray(JNIEnv *env, const ElemIdSequence *sequence, const char *file, long line) noexcept;
jobjectArray namevaluesequnitidseq2objectarray(JNIEnv *env, ObjectList *list, const char *file, long line) noexcept;
jobjectArray namevaluesequnitseq2objectarray(JNIEnv *env, const NameValueSeqUnitStream *stream, const char *file,
                                             long line) noexcept;
jobjectArray namevalueunitseq2objectarray(JNIEnv *env, ObjectList *list, const char *file, long line) noexcept;

}  // namespace varnekjava

#endif
