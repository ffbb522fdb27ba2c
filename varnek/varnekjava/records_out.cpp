/* API results that are records become new objects of the org.asam.ods
 * structure classes: model records, query results, ids, rights and
 * name/value records. */
#include <cstdlib>
#include <string>

#include "binding.h"
#include "jni_util.h"
#include "varnek_name_iterator.h"

namespace varnekjava {

namespace {

/* The record classes and the constructors the converters use, looked up once. */
CtorRef kApplAttrCtor{"org/asam/ods/ApplAttr",
                      "(Ljava/lang/String;Ljava/lang/String;Lorg/asam/ods/DataType;IZZLorg/asam/ods/T_LONGLONG;)V"};
// NewObject takes its arguments unchecked through C varargs, so the order and types in this
// signature and in the build call of applelem2javaobject have to change together. The same holds
// for every signature in this list and its converter.
CtorRef kApplElemCtor{"org/asam/ods/ApplElem",
                      "(Lorg/asam/ods/T_LONGLONG;Ljava/lang/String;Ljava/lang/String;[Lorg/asam/ods/ApplAttr;)V"};
// Four strings stand side by side here. Swapping two of them in applrel2javaobject would still
// compile and run, and would only show as wrong names in Java.
CtorRef kApplRelCtor{"org/asam/ods/ApplRel",
                     "(Lorg/asam/ods/T_LONGLONG;Lorg/asam/ods/T_LONGLONG;Ljava/lang/String;Ljava/lang/String;"
                     "Ljava/lang/String;Ljava/lang/String;Lorg/asam/ods/RelationType;Lorg/asam/ods/RelationRange;"
                     "Lorg/asam/ods/RelationRange;)V"};
CtorRef kApplicationStructureValueCtor{"org/asam/ods/ApplicationStructureValue",
                                       "([Lorg/asam/ods/ApplElem;[Lorg/asam/ods/ApplRel;)V"};
CtorRef kElemIdCtor{"org/asam/ods/ElemId", "(Lorg/asam/ods/T_LONGLONG;Lorg/asam/ods/T_LONGLONG;)V"};
// The second argument is the proxy for the rest iterator, or null when the record has none.
// attrresultset2javaobject decides who owns the iterator behind it.
CtorRef kAttrResultSetCtor{"org/asam/ods/AttrResultSet",
                           "(Lorg/asam/ods/NameValueSeqUnitId;Lorg/asam/ods/NameValueUnitIdIterator;)V"};
CtorRef kElemResultSetCtor{"org/asam/ods/ElemResultSet", "(Lorg/asam/ods/T_LONGLONG;[Lorg/asam/ods/AttrResultSet;)V"};
CtorRef kElemResultSetExtCtor{"org/asam/ods/ElemResultSetExt",
                              "(Lorg/asam/ods/T_LONGLONG;[Lorg/asam/ods/NameValueSeqUnitId;)V"};
CtorRef kResultSetExtCtor{"org/asam/ods/ResultSetExt",
                          "([Lorg/asam/ods/ElemResultSetExt;Lorg/asam/ods/ElemResultSetExtSeqIterator;)V"};
CtorRef kNameValueCtor{"org/asam/ods/NameValue", "(Ljava/lang/String;Lorg/asam/ods/TS_Value;)V"};
CtorRef kNameValueUnitCtor{"org/asam/ods/NameValueUnit",
                           "(Ljava/lang/String;Lorg/asam/ods/TS_Value;Ljava/lang/String;)V"};
CtorRef kNameValueUnitIdCtor{"org/asam/ods/NameValueUnitId",
                             "(Ljava/lang/String;Lorg/asam/ods/TS_Value;Lorg/asam/ods/T_LONGLONG;)V"};
CtorRef kNameValueSeqUnitCtor{"org/asam/ods/NameValueSeqUnit",
                              "(Ljava/lang/String;Lorg/asam/ods/TS_ValueSeq;Ljava/lang/String;)V"};
CtorRef kNameValueSeqUnitIdCtor{"org/asam/ods/NameValueSeqUnitId",
                                "(Ljava/lang/String;Lorg/asam/ods/TS_ValueSeq;Lorg/asam/ods/T_LONGLONG;)V"};
// The rights come last here, but first in the InitialRight constructor below.
CtorRef kACLCtor{"org/asam/ods/ACL", "(Lorg/asam/ods/T_LONGLONG;I)V"};
CtorRef kInitialRightCtor{"org/asam/ods/InitialRight", "(ILorg/asam/ods/T_LONGLONG;Lorg/asam/ods/T_LONGLONG;)V"};

/* A class and its constructor; *reported* as the caller's converter says. */
enum class Missing { kSilent, kFieldId, kMethodId, kMethodIdColon };

// Holds the result of one find_ctor call. Use the pair only when that call returned true: after a
// missing constructor cls is set while id is still null.
struct Ctor {
    jclass cls = nullptr;  // a global reference of the class cache
    jmethodID id = nullptr;
};

// Fills ctor from the cached lookups in ref and returns true only when both class and constructor
// were found. The two flags choose how much is reported on failure; in either case the converters
// answer false by returning null.
bool find_ctor(JNIEnv *env, Ctor &ctor, CtorRef &ref, bool reportClass, Missing missing) noexcept
{
    const char *path = ref.cls.path();
    ctor.cls = ref.cls.get(env);
    if (ctor.cls == nullptr) {
        // With reportClass false a missing class shows only in the false result. The converters
        // for AttrResultSet and the name/value records ask for this.
        if (reportClass) {
            VJ_REPORT(AO_NO_CLASS, path);
        }
        return false;
    }
    ctor.id = ref.ctor.get(env, ctor.cls);
    if (ctor.id == nullptr) {
        const char *signature = ref.ctor.signature();
        switch (missing) {
        // This case reports the bare signature, while the next two build a sentence that also
        // names the class.
        case Missing::kFieldId: VJ_REPORT(AO_NO_FIELDID, signature); break;
        case Missing::kMethodId: {
            // For ElemId the text reads "class org/asam/ods/ElemId method <init> with args
            // (Lorg/asam/ods/T_LONGLONG;Lorg/asam/ods/T_LONGLONG;)V".
            std::string text = std::string("class ") + path + " method <init> with args " + signature;
            VJ_REPORT(AO_NO_METHODID, text.c_str());
            break;
        }
        case Missing::kMethodIdColon: {
            // Differs from the text above only by the colon after "class"; resultsetext2javaobject
            // asks for this form.
            std::string text = std::string("class: ") + path + " method <init> with args " + signature;
            VJ_REPORT(AO_NO_METHODID, text.c_str());
            break;
        }
        case Missing::kSilent: break;
        }
        return false;
    }
    return true;
}

// Creates the object by passing args straight on to the varargs of NewObject. They must already be
// plain JNI types, which is why callers pass get() of their Local wrappers and cast numbers to
// jint or jboolean. A null reference is allowed and reaches the constructor as Java null.
template <typename... A>
jobject build(JNIEnv *env, const Ctor &ctor, A... args) noexcept
{
    jobject object = env->NewObject(ctor.cls, ctor.id, args...);
    // A constructor that throws, or a failed allocation, becomes a null result with the exception
    // cleared, so callers test for null instead of a pending exception.
    if (clear_pending(env)) {
        return nullptr;
    }
    return object;
}

/* The array of count elements of the class path, each built by the
 * converter from element i; a missing sequence gives an empty array and
 * raises, a missing class an empty String array (AO_NO_CLASS when asked). */
template <typename F>
jobjectArray record_array(JNIEnv *env, CtorRef &ref, bool present, jsize count, bool reportClass, const char *file,
                          long line, F element) noexcept
{
    // With an exception already pending the JNI calls below are not allowed, so this returns null
    // and not an empty array.
    if (env->ExceptionCheck()) {
        return nullptr;
    }
    // Only the class is needed here, as element type of the array. The constructor is looked up by
    // the element converter for each record, so a missing constructor gives an array of full
    // length whose elements are null.
    jclass cls = ref.cls.get(env);
    if (cls == nullptr) {
        if (reportClass) {
            VJ_REPORT(AO_NO_CLASS, ref.cls.path());
        }
        // The array has to be created before makeexception runs, because JNI allows no object
        // creation while an exception is pending.
        jobjectArray empty = new_array(env, "java/lang/String", 0);
        makeexception(env, file, line);
        return empty;
    }
    // The class is known at this point, so the empty array has the right element type. An
    // exception from the allocation itself is cleared first, leaving the field to the one that
    // makeexception raises for the missing sequence.
    if (!present) {
        jobjectArray empty = env->NewObjectArray(0, cls, nullptr);
        clear_pending(env);
        makeexception(env, file, line);
        return empty;
    }
    // A negative count would make NewObjectArray throw. It is taken as 0, and the loop below then
    // does not run either.
    jobjectArray array = env->NewObjectArray(count < 0 ? 0 : count, cls, nullptr);
    // Out of memory ends as null with no exception left pending, unlike the two cases above, which
    // go through makeexception.
    if (array == nullptr) {
        clear_pending(env);
        return nullptr;
    }
    // Index i of the array always belongs to record i: a record that cannot be converted leaves
    // null in its place and does not shift those behind it. If a converter leaves an exception
    // pending, the later ones return null at their own check.
    for (jsize i = 0; i < count; ++i) {
        store_element(env, array, i, element(i));
    }
    return array;
}

}  // namespace

// Shows the pattern the single-record converters share: a null record goes to makeexception with
// the caller's file and line, a pending exception or a failed lookup gives null, and only then are
// the fields converted and handed to build in signature order.
jobject applattr2javaobject(JNIEnv *env, const ApplAttrRecord *record, const char *file, long line) noexcept
{
    if (record == nullptr) {
        makeexception(env, file, line);
        return nullptr;
    }
    // This check comes before find_ctor because class and method lookups must not run with an
    // exception pending.
    if (env->ExceptionCheck()) {
        return nullptr;
    }
    Ctor ctor;
    if (!find_ctor(env, ctor, kApplAttrCtor, true, Missing::kFieldId)) {
        return nullptr;
    }
    Local<jstring> aaName(env, string2javastring(env, record->aaName, file, line));
    // The base name is optional: a null pointer becomes Java null without going through
    // string2javastring. The attribute name above gets no such test.
    Local<jstring> baName(env,
                          record->baName != nullptr ? string2javastring(env, record->baName, file, line) : nullptr);
    Local<> dType(env, enum2javaobject(env, "DataType", record->dType, file, line));
    Local<> unitId(env, int82javaobject(env, &record->unitId, file, line));
    // The comparison with 0 matters because jboolean has 8 bits: a plain cast of 256 would give 0,
    // that is false, while 256 != 0 gives true.
    return build(env, ctor, aaName.get(), baName.get(), dType.get(), static_cast<jint>(record->length),
                 static_cast<jboolean>(record->isObligatory != 0), static_cast<jboolean>(record->isUnique != 0),
                 unitId.get());
}

// For a null sequence the count is given as 0 and present as false. record_array then returns
// before it calls the lambda, so the lambda may use sequence without a test.
jobjectArray applattrseq2objectarray(JNIEnv *env, const ApplAttrSequence *sequence, const char *file,
                                     long line) noexcept
{
    return record_array(env, kApplAttrCtor, sequence != nullptr, sequence != nullptr ? sequence->count : 0, true, file,
                        line, [&](jsize i) { return applattr2javaobject(env, &sequence->sequence[i], file, line); });
}

// Converts the element together with its attributes, so one call yields the whole subtree below
// the element.
jobject applelem2javaobject(JNIEnv *env, const ApplElemRecord *record, const char *file, long line) noexcept
{
    if (record == nullptr) {
        makeexception(env, file, line);
        return nullptr;
    }
    if (env->ExceptionCheck()) {
        return nullptr;
    }
    Ctor ctor;
    if (!find_ctor(env, ctor, kApplElemCtor, true, Missing::kFieldId)) {
        return nullptr;
    }
    Local<> aid(env, int82javaobject(env, &record->aid, file, line));
    Local<jstring> beName(env, string2javastring(env, record->beName, file, line));
    Local<jstring> aeName(env, string2javastring(env, record->aeName, file, line));
    // The attributes come from a separate sequence, so a null pointer here is treated as a missing
    // sequence by record_array, which calls makeexception and returns an empty array.
    Local<jobjectArray> attributes(env, applattrseq2objectarray(env, record->attributes, file, line));
    return build(env, ctor, aid.get(), beName.get(), aeName.get(), attributes.get());
}

jobjectArray applelemseq2objectarray(JNIEnv *env, const ApplElemSequence *sequence, const char *file,
                                     long line) noexcept
{
    return record_array(env, kApplElemCtor, sequence != nullptr, sequence != nullptr ? sequence->count : 0, true, file,
                        line, [&](jsize i) { return applelem2javaobject(env, &sequence->sequence[i], file, line); });
}

// Both directions of the relation go into one object: each value of the relation is followed by
// its inverse counterpart, except for the single relation type.
jobject applrel2javaobject(JNIEnv *env, const ApplRelRecord *record, const char *file, long line) noexcept
{
    if (record == nullptr) {
        makeexception(env, file, line);
        return nullptr;
    }
    if (env->ExceptionCheck()) {
        return nullptr;
    }
    Ctor ctor;
    if (!find_ctor(env, ctor, kApplRelCtor, true, Missing::kFieldId)) {
        return nullptr;
    }
    Local<> elem1(env, int82javaobject(env, &record->elem1, file, line));
    Local<> elem2(env, int82javaobject(env, &record->elem2, file, line));
    Local<jstring> arName(env, string2javastring(env, record->arName, file, line));
    Local<jstring> invName(env, string2javastring(env, record->invName, file, line));
    Local<jstring> brName(env, string2javastring(env, record->brName, file, line));
    Local<jstring> invBrName(env, string2javastring(env, record->invBrName, file, line));
    Local<> type(env, enum2javaobject(env, "RelationType", record->arRelationType, file, line));
    // The ranges are embedded in the record, so their addresses are never null; the same is true
    // of the two element ids above.
    Local<> range(env, relationrange2javaobject(env, &record->arRelationRange, file, line));
    Local<> invRange(env, relationrange2javaobject(env, &record->invRelationRange, file, line));
    return build(env, ctor, elem1.get(), elem2.get(), arName.get(), invName.get(), brName.get(), invBrName.get(),
                 type.get(), range.get(), invRange.get());
}

jobjectArray applrelseq2objectarray(JNIEnv *env, const ApplRelSequence *sequence, const char *file, long line) noexcept
{
    return record_array(env, kApplRelCtor, sequence != nullptr, sequence != nullptr ? sequence->count : 0, true, file,
                        line, [&](jsize i) { return applrel2javaobject(env, &sequence->sequence[i], file, line); });
}

// Puts the model together from its two lists, elements and relations, each converted by its own
// sequence function.
jobject applstuctvalue2javaobject(JNIEnv *env, const ApplicationStructureValue *record, const char *file,
                                  long line) noexcept
{
    if (record == nullptr) {
        makeexception(env, file, line);
        return nullptr;
    }
    if (env->ExceptionCheck()) {
        return nullptr;
    }
    Ctor ctor;
    if (!find_ctor(env, ctor, kApplicationStructureValueCtor, true, Missing::kFieldId)) {
        return nullptr;
    }
    // A list the record does not have becomes Java null. Passing the null pointer on would raise
    // an exception instead, since record_array treats it as a missing sequence. The relations are
    // handled the same way.
    Local<jobjectArray> elems(
        env, record->applElems != nullptr ? applelemseq2objectarray(env, record->applElems, file, line) : nullptr);
    Local<jobjectArray> rels(
        env, record->applRels != nullptr ? applrelseq2objectarray(env, record->applRels, file, line) : nullptr);
    jobject object = build(env, ctor, elems.get(), rels.get());
    // A failed build is only traced here, and only when the debug level is above 0; the caller
    // still gets null.
    if (object == nullptr && GetDebugLevel() > 0) {
        IVREL_Debug("No java object.\n", 0);
    }
    return object;
}

jobject elemId2javaobject(JNIEnv *env, const ElemId *record, const char *file, long line) noexcept
{
    if (record == nullptr) {
        makeexception(env, file, line);
        return nullptr;
    }
    if (env->ExceptionCheck()) {
        return nullptr;
    }
    Ctor ctor;
    if (!find_ctor(env, ctor, kElemIdCtor, true, Missing::kMethodId)) {
        return nullptr;
    }
    // Both ids are pointers in this record and are passed on as they are, whereas ApplElemRecord
    // embeds its id and passes an address.
    Local<> aid(env, int82javaobject(env, record->aid, file, line));
    Local<> iid(env, int82javaobject(env, record->iid, file, line));
    return build(env, ctor, aid.get(), iid.get());
}

// The false means that a missing class is not reported as AO_NO_CLASS; the caller still gets the
// empty String array and the exception from makeexception.
jobjectArray elemidseq2objectarray(JNIEnv *env, const ElemIdSequence *sequence, const char *file, long line) noexcept
{
    return record_array(env, kElemIdCtor, sequence != nullptr, sequence != nullptr ? sequence->count : 0, false, file,
                        line, [&](jsize i) { return elemId2javaobject(env, &sequence->sequence[i], file, line); });
}

// Takes the rest iterator out of the record: once past the null test, every path leaves
// record->rest null, either because the proxy owns it or because it was released. The record is
// therefore not const, and converting it a second time gives a result without a rest.
jobject attrresultset2javaobject(JNIEnv *env, AttrResultSet *record, const char *file, long line) noexcept
{
    if (record == nullptr) {
        makeexception(env, file, line);
        return nullptr;
    }
    // The record's free never gives the rest iterator back: a proxy takes it
    // over, or it is released here.
    auto releaseRest = [record] {
        // Clearing the pointer after the release keeps a later call, or a later user of the
        // record, from giving the same reference back twice.
        if (record->rest != nullptr) {
            releaseRef(record->rest);
            record->rest = nullptr;
        }
    };
    if (env->ExceptionCheck()) {
        releaseRest();
        return nullptr;
    }
    Ctor ctor;
    if (!find_ctor(env, ctor, kAttrResultSetCtor, false, Missing::kSilent)) {
        releaseRest();
        return nullptr;
    }
    // Absent values are passed as Java null, because the converter would call makeexception for a
    // null record.
    Local<> values(env, record->attrValues != nullptr
                            ? namevaluesequnitid2javaobject(env, record->attrValues, file, line)
                            : nullptr);
    Local<> rest(env);
    if (record->rest != nullptr) {
        rest.reset(object2javaobject(env, record->rest, file, line));
        // The proxy takes over the reference the record held, so the count stays as it is and the
        // record just forgets the pointer. If no proxy was made, nobody else would hold the
        // iterator and the reference is given back.
        if (rest) {
            record->rest = nullptr;
        } else {
            releaseRest();
        }
    }
    jobject object = build(env, ctor, values.get(), rest.get());
    if (object == nullptr && rest) {
        // No result holds the proxy: its reference goes back.
        FieldCache cache{nullptr};
        // getcobjptr reads the native pointer back out of the proxy and leaves the id of the field
        // in cache, which is needed again below. It has to run before the field is set to 0.
        releaseRef(getcobjptr(env, rest.get(), cache));
        // Relaxed order is enough, since the cache is a local variable that no other thread sees.
        jfieldID id = cache.load(std::memory_order_relaxed);
        if (id != nullptr) {
            // Without the 0 the proxy would still point at an object whose reference has just been
            // given back.
            env->SetLongField(rest.get(), id, 0);
        }
    }
    return object;
}

// The sequence is not const because each converted element loses its rest iterator to its proxy.
jobjectArray attrresultsetseq2objectarray(JNIEnv *env, AttrResultSetSequence *sequence, const char *file,
                                          long line) noexcept
{
    return record_array(env, kAttrResultSetCtor, sequence != nullptr, sequence != nullptr ? sequence->count : 0, false,
                        file, line,
                        [&](jsize i) { return attrresultset2javaobject(env, &sequence->sequence[i], file, line); });
}

jobject elemresultset2javaobject(JNIEnv *env, ElemResultSet *record, const char *file, long line) noexcept
{
    if (record == nullptr) {
        makeexception(env, file, line);
        return nullptr;
    }
    if (env->ExceptionCheck()) {
        return nullptr;
    }
    Ctor ctor;
    if (!find_ctor(env, ctor, kElemResultSetCtor, true, Missing::kMethodId)) {
        return nullptr;
    }
    Local<> aid(env, int82javaobject(env, &record->aid, file, line));
    // The value sequence is embedded in the record, so it always counts as present and an empty
    // one simply gives an empty array. Converting it takes the rest iterators out of the record's
    // elements.
    Local<jobjectArray> values(env, attrresultsetseq2objectarray(env, &record->attrValues, file, line));
    // An object without its id or its values is not built at all; an empty values array is no
    // obstacle, only a null one is.
    if (!aid || !values) {
        return nullptr;
    }
    return build(env, ctor, aid.get(), values.get());
}

jobjectArray elemresultsetseq2objectarray(JNIEnv *env, ElemResultSetSequence *sequence, const char *file,
                                          long line) noexcept
{
    return record_array(env, kElemResultSetCtor, sequence != nullptr, sequence != nullptr ? sequence->count : 0, false,
                        file, line,
                        [&](jsize i) { return elemresultset2javaobject(env, &sequence->sequence[i], file, line); });
}

// Differs from elemresultset2javaobject in that the id and the values are pointers, and in that
// the values hold no rest iterator, so the record stays unchanged and const.
jobject elemresultsetext2javaobject(JNIEnv *env, const ElemResultSetExt *record, const char *file, long line) noexcept
{
    if (record == nullptr) {
        makeexception(env, file, line);
        return nullptr;
    }
    if (env->ExceptionCheck()) {
        return nullptr;
    }
    Ctor ctor;
    if (!find_ctor(env, ctor, kElemResultSetExtCtor, true, Missing::kMethodId)) {
        return nullptr;
    }
    Local<> aid(env, int82javaobject(env, record->aid, file, line));
    Local<jobjectArray> values(env, namevaluesequnitidseq2objectarray(env, record->values, file, line));
    if (!aid || !values) {
        return nullptr;
    }
    return build(env, ctor, aid.get(), values.get());
}

jobjectArray elemresultsetextseq2objectarray(JNIEnv *env, const ElemResultSetExtSequence *sequence, const char *file,
                                             long line) noexcept
{
    return record_array(env, kElemResultSetExtCtor, sequence != nullptr, sequence != nullptr ? sequence->count : 0,
                        false, file, line,
                        [&](jsize i) { return elemresultsetext2javaobject(env, &sequence->sequence[i], file, line); });
}

// Converts the first block of elements and wraps the iterator for the remaining ones. The record
// is const and keeps its own reference to the iterator, unlike attrresultset2javaobject, which
// moves it out.
jobject resultsetext2javaobject(JNIEnv *env, const ResultSetExt *record, const char *file, long line) noexcept
{
    if (record == nullptr) {
        makeexception(env, file, line);
        return nullptr;
    }
    if (env->ExceptionCheck()) {
        return nullptr;
    }
    Ctor ctor;
    if (!find_ctor(env, ctor, kResultSetExtCtor, true, Missing::kMethodIdColon)) {
        return nullptr;
    }
    Local<jobjectArray> first(env, elemresultsetextseq2objectarray(env, record->firstElems, file, line));
    // Leaving here is simple because no reference to the rest iterator has been taken yet. Keep
    // this step ahead of the increaseRef below.
    if (!first) {
        return nullptr;
    }
    Local<> rest(env);
    if (record->restElems != nullptr) {
        // The record gives its own reference back when it is deleted: the
        // proxy takes one of its own.
        increaseRef(record->restElems);
        rest.reset(object2javaobject(env, record->restElems, file, line));
        // Without a proxy the extra reference has no owner. With a count of 1 in the record,
        // increaseRef makes it 2 and this release brings it back to 1, which the record gives up
        // when it is deleted.
        if (!rest) {
            releaseRef(record->restElems);
        }
    }
    return build(env, ctor, first.get(), rest.get());
}

jobjectArray resultsetextseq2objectarray(JNIEnv *env, const ResultSetExtSequence *sequence, const char *file,
                                         long line) noexcept
{
    return record_array(env, kResultSetExtCtor, sequence != nullptr, sequence != nullptr ? sequence->count : 0, true,
                        file, line,
                        [&](jsize i) { return resultsetext2javaobject(env, &sequence->sequence[i], file, line); });
}

/* ---- name/value records ---------------------------------------------------- */

jobject namevalue2javaobject(JNIEnv *env, NameValue *record, const char *file, long line) noexcept
{
    if (record == nullptr) {
        makeexception(env, file, line);
        return nullptr;
    }
    if (env->ExceptionCheck()) {
        return nullptr;
    }
    Ctor ctor;
    // The name/value converters look up their constructor silently, so a failure shows only as a
    // null result.
    if (!find_ctor(env, ctor, kNameValueCtor, false, Missing::kSilent)) {
        return nullptr;
    }
    Local<jstring> name(env, string2javastring(env, NameValue_GetName(record), file, line));
    // The getter adds a reference for its caller.
    TS_Value *v = NameValue_GetValue(record);
    Local<> value(env, ts_value2javaobject(env, v, file, line));
    // Gives back the reference from the getter. It must come after the conversion, which still
    // reads v; without it each call would leave one reference behind.
    releaseRef(v);
    return build(env, ctor, name.get(), value.get());
}

jobject namevalueunit2javaobject(JNIEnv *env, NameValueUnit *record, const char *file, long line) noexcept
{
    if (record == nullptr) {
        makeexception(env, file, line);
        return nullptr;
    }
    if (env->ExceptionCheck()) {
        return nullptr;
    }
    Ctor ctor;
    if (!find_ctor(env, ctor, kNameValueUnitCtor, false, Missing::kSilent)) {
        return nullptr;
    }
    Local<jstring> name(env, string2javastring(env, NameValueUnit_GetName(record), file, line));
    TS_Value *v = NameValueUnit_GetValue(record);
    // The order is the same as for NameValue: get the value, convert it, then release it before
    // the unit is read.
    Local<> value(env, ts_value2javaobject(env, v, file, line));
    releaseRef(v);
    Local<jstring> unit(env, string2javastring(env, NameValueUnit_GetUnit(record), file, line));
    return build(env, ctor, name.get(), value.get(), unit.get());
}

jobject namevalueunitid2javaobject(JNIEnv *env, NameValueUnitId *record, const char *file, long line) noexcept
{
    if (record == nullptr) {
        makeexception(env, file, line);
        return nullptr;
    }
    if (env->ExceptionCheck()) {
        return nullptr;
    }
    Ctor ctor;
    if (!find_ctor(env, ctor, kNameValueUnitIdCtor, false, Missing::kSilent)) {
        return nullptr;
    }
    Local<jstring> name(env, string2javastring(env, NameValueUnitId_GetName(record), file, line));
    TS_Value *v = NameValueUnitId_GetValue(record);
    Local<> value(env, ts_value2javaobject(env, v, file, line));
    releaseRef(v);
    // The unit is an id here and becomes a T_LONGLONG object, where NameValueUnit carries it as a
    // string.
    Local<> unitId(env, int82javaobject(env, NameValueUnitId_GetUnitId(record), file, line));
    return build(env, ctor, name.get(), value.get(), unitId.get());
}

jobject namevaluesequnit2javaobject(JNIEnv *env, NameValueSeqUnit *record, const char *file, long line) noexcept
{
    if (record == nullptr) {
        makeexception(env, file, line);
        return nullptr;
    }
    if (env->ExceptionCheck()) {
        return nullptr;
    }
    Ctor ctor;
    if (!find_ctor(env, ctor, kNameValueSeqUnitCtor, false, Missing::kSilent)) {
        return nullptr;
    }
    Local<jstring> name(env, string2javastring(env, NameValueSeqUnit_GetName(record), file, line));
    TS_ValueSeq *v = NameValueSeqUnit_GetValue(record);
    // The value is a TS_ValueSeq and needs ts_valueseq2javaobject; the converters above handle a
    // single TS_Value.
    Local<> value(env, ts_valueseq2javaobject(env, v, file, line));
    releaseRef(v);
    Local<jstring> unit(env, string2javastring(env, NameValueSeqUnit_GetUnit(record), file, line));
    return build(env, ctor, name.get(), value.get(), unit.get());
}

// Used for single records by attrresultset2javaobject and for lists by
// namevaluesequnitidseq2objectarray.
jobject namevaluesequnitid2javaobject(JNIEnv *env, NameValueSeqUnitId *record, const char *file, long line) noexcept
{
    if (record == nullptr) {
        makeexception(env, file, line);
        return nullptr;
    }
    if (env->ExceptionCheck()) {
        return nullptr;
    }
    Ctor ctor;
    if (!find_ctor(env, ctor, kNameValueSeqUnitIdCtor, false, Missing::kSilent)) {
        return nullptr;
    }
    Local<jstring> name(env, string2javastring(env, NameValueSeqUnitId_GetName(record), file, line));
    TS_ValueSeq *v = NameValueSeqUnitId_GetValue(record);
    Local<> value(env, ts_valueseq2javaobject(env, v, file, line));
    releaseRef(v);
    Local<> unitId(env, int82javaobject(env, NameValueSeqUnitId_GetUnitId(record), file, line));
    return build(env, ctor, name.get(), value.get(), unitId.get());
}

jobjectArray namevaluesequnitidseq2objectarray(JNIEnv *env, ObjectList *list, const char *file, long line) noexcept
{
    // The count is worked out before record_array tests for the missing list, so
    // ObjectListGetCount is also called with null; its result does not matter then.
    return record_array(env, kNameValueSeqUnitIdCtor, list != nullptr, ObjectListGetCount(list), false, file, line,
                        [&](jsize i) -> jobject {
                            auto *record = static_cast<NameValueSeqUnitId *>(list->objects[i]);
                            // The entry is read straight from the list without taking a reference,
                            // so none is released. A null entry gives a null element quietly,
                            // where the converter would have called makeexception.
                            return record != nullptr ? namevaluesequnitid2javaobject(env, record, file, line) : nullptr;
                        });
}

jobjectArray namevaluesequnitseq2objectarray(JNIEnv *env, const NameValueSeqUnitStream *stream, const char *file,
                                             long line) noexcept
{
    return record_array(env, kNameValueSeqUnitCtor, stream != nullptr, stream != nullptr ? stream->count : 0, false,
                        file, line, [&](jsize i) -> jobject {
                            // The stream holds untyped pointers; the cast relies on every entry
                            // being a NameValueSeqUnit or null.
                            auto *record = static_cast<NameValueSeqUnit *>(stream->stream[i]);
                            return record != nullptr ? namevaluesequnit2javaobject(env, record, file, line) : nullptr;
                        });
}

jobjectArray namevalueunitseq2objectarray(JNIEnv *env, ObjectList *list, const char *file, long line) noexcept
{
    return record_array(
        env, kNameValueUnitCtor, list != nullptr, ObjectListGetCount(list), false, file, line, [&](jsize i) -> jobject {
            // Unlike the direct access to list->objects above, the entry comes from ObjectListGet
            // and is paired with a releaseRef.
            auto *record = static_cast<NameValueUnit *>(ObjectListGet(list, i));
            jobject object = record != nullptr ? namevalueunit2javaobject(env, record, file, line) : nullptr;
            // Comes after the conversion because the converter still reads the record; it is also
            // reached with null for an empty entry.
            releaseRef(record);
            return object;
        });
}

/* ---- rights ---------------------------------------------------------------- */

jobjectArray aclsequence2objectarray(JNIEnv *env, const ACLSequence *sequence) noexcept
{
    // A null sequence gives null without an exception here, while record_array would raise one.
    // This function has no file and line from its caller and uses its own position for the
    // conversions.
    if (sequence == nullptr || env->ExceptionCheck()) {
        return nullptr;
    }
    jclass cls = kACLCtor.cls.get(env);
    if (cls == nullptr) {
        VJ_REPORT(AO_NO_CLASS, "ACL");
        VJ_RAISE(env);
        return nullptr;
    }
    const jsize count = sequence->count > 0 ? sequence->count : 0;
    // The array exists before the constructor is looked up, so a missing constructor raises an
    // exception but still returns an array of count nulls.
    jobjectArray array = env->NewObjectArray(count, cls, nullptr);
    if (array == nullptr) {
        clear_pending(env);
        return nullptr;
    }
    const char *signature = kACLCtor.ctor.signature();
    jmethodID ctor = kACLCtor.ctor.get(env, cls);
    if (ctor == nullptr) {
        VJ_REPORT(AO_NO_METHODID, signature);
        VJ_RAISE(env);
        return array;
    }
    for (jsize i = 0; i < count; ++i) {
        const ACLSequenceEntry &entry = sequence->entries[i];
        const int64_t id = AO_IdToLongLong(entry.groupId);
        // Splits the 64-bit id into its low and high halves, low first. An id of
        // 0x0000000500000007 becomes {7, 5}, and -1 becomes 0xFFFFFFFF in both halves.
        const T_LONGLONG group{static_cast<uint32_t>(static_cast<uint64_t>(id) & 0xFFFFFFFFu),
                               static_cast<uint32_t>(static_cast<uint64_t>(id) >> 32)};
        Local<> groupObject(env, int82javaobject(env, &group, __FILE__, __LINE__));
        // An entry without a group object is skipped and stays null at its index; the entries
        // after it are still converted.
        if (!groupObject) {
            continue;
        }
        jobject element = env->NewObject(cls, ctor, groupObject.get(), static_cast<jint>(entry.rights));
        // The exception has to be cleared before the next round, which makes JNI calls again. Only
        // this entry is lost.
        if (clear_pending(env)) {
            continue;
        }
        store_element(env, array, i, element);
    }
    return array;
}

// Follows the same steps as aclsequence2objectarray, with a second id per entry for the element
// the right refers to.
jobjectArray initialrightsequence2objectarray(JNIEnv *env, const InitialRightSequence *sequence) noexcept
{
    if (sequence == nullptr || env->ExceptionCheck()) {
        return nullptr;
    }
    jclass cls = kInitialRightCtor.cls.get(env);
    if (cls == nullptr) {
        VJ_REPORT(AO_NO_CLASS, "InitialRight");
        VJ_RAISE(env);
        return nullptr;
    }
    const jsize count = sequence->count > 0 ? sequence->count : 0;
    jobjectArray array = env->NewObjectArray(count, cls, nullptr);
    if (array == nullptr) {
        clear_pending(env);
        return nullptr;
    }
    const char *signature = kInitialRightCtor.ctor.signature();
    jmethodID ctor = kInitialRightCtor.ctor.get(env, cls);
    if (ctor == nullptr) {
        VJ_REPORT(AO_NO_METHODID, signature);
        VJ_RAISE(env);
        return array;
    }
    for (jsize i = 0; i < count; ++i) {
        const InitialRightEntry &entry = sequence->entries[i];
        // The group id is stored as two halves already, so it needs no splitting, unlike the id of
        // an ACL entry.
        const T_LONGLONG group{entry.groupIdLow, entry.groupIdHigh};
        // The element id, sign-extended to 64 bits.
        const int64_t ref = static_cast<int32_t>(entry.refElemId);
        // A refElemId of 5 becomes {5, 0}, and -1 becomes 0xFFFFFFFF in both halves. Without the
        // sign extension the high half would be 0 and Java would see 4294967295 instead of -1.
        const T_LONGLONG refAid{static_cast<uint32_t>(static_cast<uint64_t>(ref) & 0xFFFFFFFFu),
                                static_cast<uint32_t>(static_cast<uint64_t>(ref) >> 32)};
        Local<> groupObject(env, int82javaobject(env, &group, __FILE__, __LINE__));
        Local<> refObject(env, int82javaobject(env, &refAid, __FILE__, __LINE__));
        if (!groupObject || !refObject) {
            continue;
        }
        // The group id and the element id have the same Java type, so exchanging them would go
        // unnoticed by JNI; keep the order of the signature.
        jobject element =
            env->NewObject(cls, ctor, static_cast<jint>(entry.rights), groupObject.get(), refObject.get());
        if (clear_pending(env)) {
            continue;
        }
        store_element(env, array, i, element);
    }
    return array;
}

}  // namespace varnekjava
