/* The natives of AoService, AoFactory and AoSession: the entry object, the
 * factory of one configured service and the session with its context
 * variables, transactions and entry points (the static creates and the
 * deletes are the frame's).
 *
 * The authentication string and the password texts are converted with the
 * secret converter, passed on and overwritten right after the call; this
 * file traces no argument and puts none into a report. */
#include <cstdlib>

#include "natives.h"
#include "varnek_factory.h"
#include "varnek_name_value.h"
#include "varnek_ods_records.h"
#include "varnek_service.h"
#include "varnek_session.h"
#include "varnek_session_context.h"
#include "varnek_transaction.h"

using namespace varnekjava;

namespace {

// Each of these three functions ties one kernel type to its proxy cache, so the natives below
// cannot combine the wrong pair. The callers open their Frame before they call one.
AoService *service_of(JNIEnv *env, jobject self) noexcept { return self_object<AoService>(env, self, kCacheAoService); }
AoFactory *factory_of(JNIEnv *env, jobject self) noexcept { return self_object<AoFactory>(env, self, kCacheAoFactory); }
AoSession *session_of(JNIEnv *env, jobject self) noexcept { return self_object<AoSession>(env, self, kCacheAoSession); }

/* A session native without arguments that answers a flag. */
void session_flag(JNIEnv *env, jobject self, ivbool (*call)(AoSession *), const char *file, long line) noexcept
{
    // The order is fixed: the frame first, then self, then the kernel call, whose flag goes
    // straight to flag_result with the place of the calling native.
    Frame frame(env, self);
    AoSession *session = session_of(env, self);
    flag_result(env, call(session), file, line);
}

/* A session native without arguments that answers a text. */
jstring session_text(JNIEnv *env, jobject self, char *(*call)(AoSession *), const char *file, long line) noexcept
{
    Frame frame(env, self);
    AoSession *session = session_of(env, self);
    // The file and line come from the native that called, so getName and getType keep their own
    // places although they share this body.
    return text_result(env, call(session), file, line);
}

/* A session native without arguments that answers an object. */
template <typename T>
jobject session_object(JNIEnv *env, jobject self, T *(*call)(AoSession *), const char *file, long line) noexcept
{
    Frame frame(env, self);
    AoSession *session = session_of(env, self);
    // T follows from the function passed in, and with it the conversion that is used, so getUser
    // and createBlob need no code of their own.
    return object2javaobject(env, call(session), file, line);
}

/* A factory native that answers a text. */
jstring factory_text(JNIEnv *env, jobject self, char *(*call)(AoFactory *), const char *file, long line) noexcept
{
    Frame frame(env, self);
    AoFactory *factory = factory_of(env, self);
    return text_result(env, call(factory), file, line);
}

}  // namespace

/* ---- AoService -------------------------------------------------------------- */

VJ_METHOD(jobjectArray, AoService, listServices)(JNIEnv *env, jobject self, jstring pattern) noexcept
{
    Frame frame(env, self);
    AoService *service = service_of(env, self);
    // Declared after the frame and so destroyed before it; the converted pattern lives until
    // texts_result has finished.
    Text text(env, pattern);
    return texts_result(env, AoService_ListServices(service, text.get()), VJ_HERE);
}

VJ_METHOD(jobject, AoService, newFactory)(JNIEnv *env, jobject self, jstring serviceName, jstring options) noexcept
{
    Frame frame(env, self);
    AoService *service = service_of(env, self);
    // A null text reaches the API as none, without a report of its own.
    char *name = serviceName != nullptr ? javastring2string(env, serviceName) : nullptr;
    // Without the test javastring2string would report AO_NO_OBJECT for a null; the value handed on
    // would be NULL either way.
    char *pairs = options != nullptr ? javastring2string(env, options) : nullptr;
    AoFactory *factory = AoService_NewFactory(service, name, pairs);
    // Both buffers come from malloc in javastring2string and belong to this native. They are
    // released before the result is converted, so nothing after this point has to care for them.
    std::free(name);
    std::free(pairs);
    return object2javaobject(env, factory, VJ_HERE);
}

/* ---- AoFactory -------------------------------------------------------------- */

VJ_METHOD(jstring, AoFactory, getDescription)(JNIEnv *env, jobject self) noexcept
{
    return factory_text(env, self, AoFactory_GetDescription, VJ_HERE);
}
VJ_METHOD(jstring, AoFactory, getInterfaceVersion)(JNIEnv *env, jobject self) noexcept
{
    return factory_text(env, self, AoFactory_GetInterfaceVersion, VJ_HERE);
}
VJ_METHOD(jstring, AoFactory, getName)(JNIEnv *env, jobject self) noexcept
{
    return factory_text(env, self, AoFactory_GetName, VJ_HERE);
}
VJ_METHOD(jstring, AoFactory, getType)(JNIEnv *env, jobject self) noexcept
{
    return factory_text(env, self, AoFactory_GetType, VJ_HERE);
}

VJ_METHOD(jobject, AoFactory, newSession)(JNIEnv *env, jobject self, jstring auth) noexcept
{
    Frame frame(env, self);
    AoFactory *factory = factory_of(env, self);
    Secret text(env, auth);
    AoSession *session = AoFactory_NewSession(factory, text.get());
    // The wipe stands between the kernel call and object2javaobject, so this copy of the text is
    // overwritten before the Java object for the session is made.
    text.wipe();
    return object2javaobject(env, session, VJ_HERE);
}

/* ---- AoSession -------------------------------------------------------------- */

VJ_METHOD(void, AoSession, close)(JNIEnv *env, jobject self) noexcept
{
    // Closes the session through the kernel only; this native has no step of its own that deletes
    // the kernel object.
    session_flag(env, self, AoSession_Close, VJ_HERE);
}
VJ_METHOD(void, AoSession, startTransaction)(JNIEnv *env, jobject self) noexcept
{
    // The three transaction natives keep no state of their own: whether a start, commit or abort
    // is allowed at this point is for the kernel call to answer.
    session_flag(env, self, AoSession_StartTransaction, VJ_HERE);
}
VJ_METHOD(void, AoSession, commitTransaction)(JNIEnv *env, jobject self) noexcept
{
    session_flag(env, self, AoSession_CommitTransaction, VJ_HERE);
}
VJ_METHOD(void, AoSession, abortTransaction)(JNIEnv *env, jobject self) noexcept
{
    session_flag(env, self, AoSession_AbortTransaction, VJ_HERE);
}

VJ_METHOD(void, AoSession, flush)(JNIEnv *env, jobject self) noexcept
{
    Frame frame(env, self);
    // No kernel call is made and self is not resolved. The report has to come first, because
    // makeexception is given only the place and takes the error from what was last reported.
    VJ_REPORT(AO_NOT_IMPLEMENTED, "flush method of the AoSession interface");
    makeexception(env, VJ_HERE);
}

VJ_METHOD(jstring, AoSession, getName)(JNIEnv *env, jobject self) noexcept
{
    return session_text(env, self, AoSession_GetName, VJ_HERE);
}
VJ_METHOD(jstring, AoSession, getDescription)(JNIEnv *env, jobject self) noexcept
{
    return session_text(env, self, AoSession_GetDescription, VJ_HERE);
}
VJ_METHOD(jstring, AoSession, getType)(JNIEnv *env, jobject self) noexcept
{
    return session_text(env, self, AoSession_GetType, VJ_HERE);
}

VJ_METHOD(jobject, AoSession, getApplElemAccess)(JNIEnv *env, jobject self) noexcept
{
    return session_object(env, self, AoSession_GetApplElemAccess, VJ_HERE);
}
VJ_METHOD(jobject, AoSession, getApplicationStructure)(JNIEnv *env, jobject self) noexcept
{
    return session_object(env, self, AoSession_GetApplicationStructure, VJ_HERE);
}
VJ_METHOD(jobject, AoSession, getBaseStructure)(JNIEnv *env, jobject self) noexcept
{
    return session_object(env, self, AoSession_GetBaseStructure, VJ_HERE);
}
VJ_METHOD(jobject, AoSession, getUser)(JNIEnv *env, jobject self) noexcept
{
    return session_object(env, self, AoSession_GetUser, VJ_HERE);
}
VJ_METHOD(jobject, AoSession, createCoSession)(JNIEnv *env, jobject self) noexcept
{
    return session_object(env, self, AoSession_CreateCoSession, VJ_HERE);
}
VJ_METHOD(jobject, AoSession, createBlob)(JNIEnv *env, jobject self) noexcept
{
    return session_object(env, self, AoSession_CreateBlob, VJ_HERE);
}

VJ_METHOD(jobject, AoSession, getApplicationStructureValue)(JNIEnv *env, jobject self) noexcept
{
    Frame frame(env, self);
    AoSession *session = session_of(env, self);
    ApplicationStructureValue *value = AoSession_GetApplicationStructureValue(session);
    jobject result = applstuctvalue2javaobject(env, value, VJ_HERE);
    // The structure belongs to this native and the Java object is built from it first; that is why
    // the result waits in a local while the structure is deleted.
    ApplicationStructureValueDelete(value);
    return result;
}

VJ_METHOD(jobject, AoSession, getContext)(JNIEnv *env, jobject self, jstring varPattern) noexcept
{
    Frame frame(env, self);
    AoSession *session = session_of(env, self);
    Text pattern(env, varPattern);
    return object2javaobject(env, AoSession_GetContext(session, pattern.get()), VJ_HERE);
}

VJ_METHOD(jobject, AoSession, getContextByName)(JNIEnv *env, jobject self, jstring varName) noexcept
{
    Frame frame(env, self);
    AoSession *session = session_of(env, self);
    Text name(env, varName);
    NameValue *value = AoSession_GetContextByName(session, name.get());
    // A NULL from the kernel still passes through the conversion together with the place, so that
    // case is handled there and not in a separate branch; only the delete is guarded.
    jobject result = namevalue2javaobject(env, value, VJ_HERE);
    if (value != nullptr) {
        NameValue_Delete(value);
    }
    return result;
}

VJ_METHOD(jobject, AoSession, listContext)(JNIEnv *env, jobject self, jstring varPattern) noexcept
{
    Frame frame(env, self);
    AoSession *session = session_of(env, self);
    Text pattern(env, varPattern);
    // Takes the same kind of pattern as getContext and differs from it only in the kernel function
    // called.
    return object2javaobject(env, AoSession_ListContext(session, pattern.get()), VJ_HERE);
}

VJ_METHOD(void, AoSession, removeContext)(JNIEnv *env, jobject self, jstring varPattern) noexcept
{
    Frame frame(env, self);
    AoSession *session = session_of(env, self);
    Text pattern(env, varPattern);
    flag_result(env, AoSession_RemoveContext(session, pattern.get()), VJ_HERE);
}

VJ_METHOD(void, AoSession, setContext)(JNIEnv *env, jobject self, jobject contextVariable) noexcept
{
    Frame frame(env, self);
    AoSession *session = session_of(env, self);
    // The converted value stays this native's own: it is deleted below both after the call and
    // when the call is left out.
    NameValue *value = javaobject2NameValue(env, contextVariable);
    // A value that raised while it converted in part is not set: the
    // variable keeps what it holds.  None at all reaches the API, which
    // reports it.
    if (value == nullptr || !conversion_raised()) {
        // There are three cases: a fully converted value is set, a value whose conversion raised
        // is skipped, and NULL is passed on even if the conversion raised.
        flag_result(env, AoSession_SetContext(session, value), VJ_HERE);
    }
    if (value != nullptr) {
        NameValue_Delete(value);
    }
}

VJ_METHOD(void, AoSession, setContextString)(JNIEnv *env, jobject self, jstring varName, jstring value) noexcept
{
    Frame frame(env, self);
    AoSession *session = session_of(env, self);
    Text name(env, varName);
    Text text(env, value);
    // Neither text is tested, so the call is made whatever the conversions gave, unlike in
    // setContext, which skips a value converted in part.
    flag_result(env, AoSession_SetContextString(session, name.get(), text.get()), VJ_HERE);
}

VJ_METHOD(jboolean, AoSession, setPassword)
(JNIEnv *env, jobject self, jstring username, jstring oldPassword, jstring newPassword) noexcept
{
    Frame frame(env, self);
    AoSession *session = session_of(env, self);
    // The user name is handled as a secret too, so a character that does not fit Latin-1 is
    // reported without its code.
    Secret user(env, username);
    Secret oldText(env, oldPassword);
    Secret newText(env, newPassword);
    // The flag is kept in a local so that the three wipes come before flag_result, on success and
    // on failure alike.
    const ivbool ok = AoSession_SetPassword(session, user.get(), oldText.get(), newText.get());
    user.wipe();
    oldText.wipe();
    newText.wipe();
    flag_result(env, ok, VJ_HERE);
    // When flag_result leaves an exception pending, the Java caller gets that exception and not
    // JNI_FALSE.
    return ok ? JNI_TRUE : JNI_FALSE;
}

VJ_METHOD(void, AoSession, setCurrentInitialRights)
(JNIEnv *env, jobject self, jobjectArray irlEntries, jboolean set) noexcept
{
    Frame frame(env, self);
    AoSession *session = session_of(env, self);
    InitialRightSequence *rights = javaobjectarray2initialrightseq(env, irlEntries);
    // Rights that raised while they converted in part are not set.
    if (rights == nullptr || !conversion_raised()) {
        // A jboolean is an unsigned byte; the kernel gets exactly 1 or 0, whatever non-zero value
        // came in.
        flag_result(env, AoSession_SetCurrentInitialRights(session, rights, set ? 1 : 0), VJ_HERE);
    }
    // Also runs when the call was skipped, so converted rights are released on both paths.
    InitialRightSequenceDelete(rights);
}
