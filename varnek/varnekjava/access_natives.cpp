/* The natives of ApplElemAccess: queries, bulk changes of instances,
 * relations by name, the value matrix of an instance, and rights and initial
 * rights by element and instance id (the static create and the delete are
 * the frame's).
 *
 * Ids cross as T_LONGLONG objects, converted and freed after the call; the
 * SetType and RightsSet arguments cross as their values.  A change whose
 * argument raised while it was converted in part is not made. */
#include <cstdlib>

#include "natives.h"
#include "varnek_appl_elem_access.h"

using namespace varnekjava;

namespace {

constexpr ProxyCache kAccess = kCacheApplElemAccess;

ApplElemAccess *access_of(JNIEnv *env, jobject self) noexcept
{
    return self_object<ApplElemAccess>(env, self, kAccess);
}

/* A rights sequence of the caller's: null without a raise when there is
 * none, deleted after the conversion. */
jobjectArray acl_result(JNIEnv *env, ACLSequence *rights) noexcept
{
    if (rights == nullptr) {
        return nullptr;
    }
    jobjectArray result = aclsequence2objectarray(env, rights);
    ACLSequenceDelete(rights);
    return result;
}

/* A converted array of ids, deleted when the holder goes. */
class Ids {
public:
    Ids(JNIEnv *env, jobjectArray ids) noexcept : ids_(javaobjectarray2t_longlongseq(env, ids)) {}
    Ids(const Ids &) = delete;
    Ids &operator=(const Ids &) = delete;
    ~Ids() { LongLongStreamDelete(ids_); }
    LongLongStream *get() const noexcept { return ids_; }

private:
    LongLongStream *ids_;
};

/* A converted ElemId, deleted when the holder goes. */
class Elem {
public:
    Elem(JNIEnv *env, jobject elem) noexcept : elem_(javaobject2elemid(env, elem)) {}
    Elem(const Elem &) = delete;
    Elem &operator=(const Elem &) = delete;
    ~Elem() { ElemIdDelete(elem_); }
    ElemId *get() const noexcept { return elem_; }

private:
    ElemId *elem_;
};

/* Watches the conversions of a write's arguments, each checked right after
 * it is made: partial() is true when one of them raised and still gave a
 * value, which the write must not use.  One that raised and gave none
 * reaches the API, which reports it. */
class Conversions {
public:
    template <typename T>
    T *check(T *value) noexcept
    {
        const bool raised = conversion_raised();
        if (raised && !raised_ && value != nullptr) {
            partial_ = true;
        }
        raised_ = raised;
        return value;
    }
    bool partial() const noexcept { return partial_; }

private:
    bool raised_ = false;
    bool partial_ = false;
};

/* The RightsSet values. */
constexpr int32_t kSetRight = 0;
constexpr int32_t kAddRight = 1;
constexpr int32_t kRemoveRight = 2;

}  // namespace

/* ---- queries --------------------------------------------------------------------- */

VJ_METHOD(jobjectArray, ApplElemAccess, getInstances)(JNIEnv *env, jobject self, jobject aoq, jint how_many) noexcept
{
    Frame frame(env, self);
    ApplElemAccess *access = access_of(env, self);
    // A query converted in part still goes to the API, which reports what
    // it cannot use.
    QueryStructure *query = javaobject2querystructure(env, aoq);
    ElemResultSetSequence *result = ApplElemAccess_GetInstances(access, query, how_many);
    QueryStructureDelete(query);
    jobjectArray array = elemresultsetseq2objectarray(env, result, VJ_HERE);
    ElemResultSetSequenceDelete(result);
    return array;
}

/* ---- the value matrix ------------------------------------------------------------- */

VJ_METHOD(jobject, ApplElemAccess, getValueMatrix)(JNIEnv *env, jobject self, jobject elem) noexcept
{
    Frame frame(env, self);
    ApplElemAccess *access = access_of(env, self);
    ValueMatrix *matrix = nullptr;
    {
        Elem id(env, elem);
        matrix = ApplElemAccess_GetValueMatrix(access, id.get());
    }
    return object2javaobject(env, matrix, VJ_HERE);
}

/* ---- rights ----------------------------------------------------------------------- */

VJ_METHOD(jobjectArray, ApplElemAccess, getElementRights)(JNIEnv *env, jobject self, jobject aid) noexcept
{
    Frame frame(env, self);
    ApplElemAccess *access = access_of(env, self);
    LongLong element(env, aid);
    return acl_result(env, ApplElemAccess_GetElementRights(access, element.get()));
}

VJ_METHOD(jobjectArray, ApplElemAccess, getAttributeRights)
(JNIEnv *env, jobject self, jobject aid, jstring attrName) noexcept
{
    Frame frame(env, self);
    ApplElemAccess *access = access_of(env, self);
    LongLong element(env, aid);
    Text name(env, attrName);
    return acl_result(env, ApplElemAccess_GetAttributeRights(access, element.get(), name.get()));
}

VJ_METHOD(jobjectArray, ApplElemAccess, getInstanceRights)(JNIEnv *env, jobject self, jobject aid, jobject iid) noexcept
{
    Frame frame(env, self);
    ApplElemAccess *access = access_of(env, self);
    LongLong element(env, aid);
    LongLong instance(env, iid);
    return acl_result(env, ApplElemAccess_GetInstanceRights(access, element.get(), instance.get()));
}

VJ_METHOD(void, ApplElemAccess, setElementRights)
(JNIEnv *env, jobject self, jobject aid, jobject usergroupId, jint rights, jobject set) noexcept
{
    Frame frame(env, self);
    ApplElemAccess *access = access_of(env, self);
    LongLong element(env, aid);
    LongLong group(env, usergroupId);
    const int32_t setType = javaobject2enum(env, set);
    flag_result(
        env,
        ApplElemAccess_SetElementRights(access, element.get(), group.get(), static_cast<uint32_t>(rights), setType),
        VJ_HERE);
}

VJ_METHOD(void, ApplElemAccess, setAttributeRights)
(JNIEnv *env, jobject self, jobject aid, jstring attrName, jobject usergroupId, jint rights, jobject set) noexcept
{
    Frame frame(env, self);
    ApplElemAccess *access = access_of(env, self);
    LongLong element(env, aid);
    Text name(env, attrName);
    LongLong group(env, usergroupId);
    const int32_t setType = javaobject2enum(env, set);
    flag_result(env,
                ApplElemAccess_SetAttributeRights(access, element.get(), name.get(), group.get(),
                                                  static_cast<uint32_t>(rights), setType),
                VJ_HERE);
}

VJ_METHOD(void, ApplElemAccess, setInstanceRights)
(JNIEnv *env, jobject self, jobject aid, jobjectArray instIds, jobject usergroupId, jint rights, jobject set) noexcept
{
    Frame frame(env, self);
    ApplElemAccess *access = access_of(env, self);
    LongLong element(env, aid);
    Ids ids(env, instIds);
    LongLong group(env, usergroupId);
    const int32_t setType = javaobject2enum(env, set);
    flag_result(env,
                ApplElemAccess_SetInstanceRights(access, element.get(), ids.get(), group.get(),
                                                 static_cast<uint32_t>(rights), setType),
                VJ_HERE);
}

/* ---- initial rights ----------------------------------------------------------------- */

/* The sequences are lent by the API: converted, not deleted. */
VJ_METHOD(jobjectArray, ApplElemAccess, getElementInitialRights)(JNIEnv *env, jobject self, jobject aid) noexcept
{
    Frame frame(env, self);
    ApplElemAccess *access = access_of(env, self);
    LongLong element(env, aid);
    return initialrightsequence2objectarray(env, ApplElemAccess_GetElementInitialRights(access, element.get()));
}

VJ_METHOD(jobjectArray, ApplElemAccess, getInstanceInitialRights)
(JNIEnv *env, jobject self, jobject aid, jobject iid) noexcept
{
    Frame frame(env, self);
    ApplElemAccess *access = access_of(env, self);
    LongLong element(env, aid);
    LongLong instance(env, iid);
    return initialrightsequence2objectarray(
        env, ApplElemAccess_GetInstanceInitialRights(access, element.get(), instance.get()));
}

VJ_METHOD(void, ApplElemAccess, setElementInitialRights)
(JNIEnv *env, jobject self, jobject aid, jobject usergroupId, jint rights, jobject refAid, jobject set) noexcept
{
    Frame frame(env, self);
    ApplElemAccess *access = access_of(env, self);
    LongLong element(env, aid);
    LongLong group(env, usergroupId);
    LongLong reference(env, refAid);
    const int32_t setType = javaobject2enum(env, set);
    flag_result(env,
                ApplElemAccess_SetElementInitialRights(access, element.get(), group.get(),
                                                       static_cast<uint32_t>(rights), reference.get(), setType),
                VJ_HERE);
}

VJ_METHOD(void, ApplElemAccess, setInstanceInitialRights)
(JNIEnv *env, jobject self, jobject aid, jobjectArray instIds, jobject usergroupId, jint rights, jobject refAid,
 jobject set) noexcept
{
    Frame frame(env, self);
    ApplElemAccess *access = access_of(env, self);
    LongLong element(env, aid);
    Ids ids(env, instIds);
    LongLong group(env, usergroupId);
    LongLong reference(env, refAid);
    const int32_t setType = javaobject2enum(env, set);
    flag_result(env,
                ApplElemAccess_SetInstanceInitialRights(access, element.get(), ids.get(), group.get(),
                                                        static_cast<uint32_t>(rights), reference.get(), setType),
                VJ_HERE);
}

VJ_METHOD(jobjectArray, ApplElemAccess, getInitialRightReference)(JNIEnv *env, jobject self, jobject aid) noexcept
{
    Frame frame(env, self);
    ApplElemAccess *access = access_of(env, self);
    LongLong element(env, aid);
    return texts_result(env, ApplElemAccess_GetInitialRightReference(access, element.get()), VJ_HERE);
}

/* SET_RIGHT and ADD_RIGHT mark the reference for initial rights,
 * REMOVE_RIGHT takes the mark away.  Another value, or none, is refused
 * before anything changes. */
VJ_METHOD(void, ApplElemAccess, setInitialRightReference)
(JNIEnv *env, jobject self, jobject aid, jstring refName, jobject set) noexcept
{
    Frame frame(env, self);
    ApplElemAccess *access = access_of(env, self);
    LongLong element(env, aid);
    Text name(env, refName);
    const int32_t setType = javaobject2enum(env, set);
    if (setType != kSetRight && setType != kAddRight && setType != kRemoveRight) {
        // None has raised in its conversion already.
        if (setType >= 0) {
            VJ_REPORT(AO_BAD_PARAMETER, "RightsSet");
            VJ_RAISE(env);
        }
        return;
    }
    const ivbool mark = setType != kRemoveRight ? 1 : 0;
    flag_result(env, ApplElemAccess_SetInitialRightReference(access, element.get(), name.get(), mark), VJ_HERE);
}

/* ---- related instances by relation name ---------------------------------------------- */

VJ_METHOD(jobjectArray, ApplElemAccess, getRelInst)(JNIEnv *env, jobject self, jobject elem, jstring relName) noexcept
{
    Frame frame(env, self);
    ApplElemAccess *access = access_of(env, self);
    LongLongStream *ids = nullptr;
    {
        Elem id(env, elem);
        Text name(env, relName);
        ids = ApplElemAccess_GetRelInst(access, id.get(), name.get());
    }
    jobjectArray result = longlongseq2objectarray(env, ids, VJ_HERE);
    LongLongStreamDelete(ids);
    return result;
}

/* The set type's value passes unchanged. */
VJ_METHOD(void, ApplElemAccess, setRelInst)
(JNIEnv *env, jobject self, jobject elem, jstring relName, jobjectArray instIds, jobject type) noexcept
{
    Frame frame(env, self);
    ApplElemAccess *access = access_of(env, self);
    Conversions conversions;
    Elem id(env, elem);
    conversions.check(id.get());
    Text name(env, relName);
    Ids ids(env, instIds);
    conversions.check(ids.get());
    const int32_t setType = javaobject2enum(env, type);
    if (!conversions.partial()) {
        flag_result(env, ApplElemAccess_SetRelInst(access, id.get(), name.get(), ids.get(), setType), VJ_HERE);
    }
}

/* ---- extended queries ---------------------------------------------------------------- */

/* Each rest iterator of the result becomes a proxy with a reference of its
 * own: the result's delete gives the result's back. */
VJ_METHOD(jobjectArray, ApplElemAccess, getInstancesExt)(JNIEnv *env, jobject self, jobject aoq, jint how_many) noexcept
{
    Frame frame(env, self);
    ApplElemAccess *access = access_of(env, self);
    QueryStructureExt *query = javaobject2querystructureext(env, aoq);
    ResultSetExtSequence *result = ApplElemAccess_GetInstancesExt(access, query, how_many);
    QueryStructureExtDelete(query);
    jobjectArray array = resultsetextseq2objectarray(env, result, VJ_HERE);
    ResultSetExtSequenceDelete(result);
    return array;
}

/* ---- bulk changes ------------------------------------------------------------------ */

VJ_METHOD(jobjectArray, ApplElemAccess, insertInstances)(JNIEnv *env, jobject self, jobjectArray val) noexcept
{
    Frame frame(env, self);
    ApplElemAccess *access = access_of(env, self);
    Conversions conversions;
    AIDNameValueSeqUnitIdSequence *values = conversions.check(javaobjectarray2aidnamevaluesequnitidseq(env, val));
    ElemIdSequence *made = nullptr;
    // Values that raised while they converted in part are not inserted.
    if (!conversions.partial()) {
        made = ApplElemAccess_InsertInstances(access, values);
    }
    AIDNameValueSeqUnitIdSequenceDelete(values);
    // None made: an empty array, and the raise of the failure.
    jobjectArray result = elemidseq2objectarray(env, made, VJ_HERE);
    ElemIdSequenceDelete(made);
    return result;
}

VJ_METHOD(void, ApplElemAccess, updateInstances)(JNIEnv *env, jobject self, jobjectArray val) noexcept
{
    Frame frame(env, self);
    ApplElemAccess *access = access_of(env, self);
    Conversions conversions;
    AIDNameValueSeqUnitIdSequence *values = conversions.check(javaobjectarray2aidnamevaluesequnitidseq(env, val));
    // Values that raised while they converted in part are not written.
    if (!conversions.partial()) {
        flag_result(env, ApplElemAccess_UpdateInstances(access, values), VJ_HERE);
    }
    AIDNameValueSeqUnitIdSequenceDelete(values);
}

VJ_METHOD(void, ApplElemAccess, deleteInstances)(JNIEnv *env, jobject self, jobject aid, jobjectArray instIds) noexcept
{
    Frame frame(env, self);
    ApplElemAccess *access = access_of(env, self);
    LongLong element(env, aid);
    Ids ids(env, instIds);
    flag_result(env, ApplElemAccess_DeleteInstances(access, element.get(), ids.get()), VJ_HERE);
}
