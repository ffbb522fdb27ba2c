/* Java text arguments into Latin-1 C text with CR LF line ends. */
#include "string_args.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ivrel_error.h"
#include "ivrel_string_list.h"

namespace varnekjava {

namespace {

/* The conversion of both text converters; a secret's dropped characters
 * are reported without naming them, once for the whole text. */
char *convert_text(JNIEnv *env, jstring text, bool secret) noexcept
{
    if (text == nullptr) {
        IVREL_REPORT(AO_NO_OBJECT, "Java string");
        return nullptr;
    }
    // With an exception already pending the JNI calls below are not permitted. That exception
    // already tells of the failure, so nothing is reported here.
    if (env->ExceptionCheck()) {
        return nullptr;
    }
    const jsize n = env->GetStringLength(text);
    // In the worst case each character is a line feed and takes two bytes; the terminator comes on
    // top. The text a, line feed, b has n = 3, gets 8 bytes and uses 5.
    auto *out = static_cast<char *>(std::malloc(2 * static_cast<size_t>(n) + 2));
    if (out == nullptr) {
        IVREL_REPORT(AO_NO_MEMORY, "Java string");
        return nullptr;
    }
    const jchar *units = env->GetStringChars(text, nullptr);
    if (units == nullptr) {
        // A failed GetStringChars can leave an exception pending; it is logged and cleared, so the
        // caller sees only the NULL.
        drop_pending(env);
        std::free(out);
        return nullptr;
    }
    size_t k = 0;
    bool dropped = false;
    for (jsize i = 0; i < n; ++i) {
        const jchar unit = units[i];
        // Only units up to 0x00FF have a Latin-1 byte: 0x00E9 is copied as one byte, while 0x20AC
        // is dropped and, unless secret, reported as High 20, Low ac. A surrogate pair counts as
        // two dropped units.
        if ((unit & 0xFF00u) != 0) {
            if (!secret) {
                char parameter[32];
                std::snprintf(parameter, sizeof parameter, "High %2.2x, Low %2.2x", (unit >> 8) & 0xFFu, unit & 0xFFu);
                IVREL_REPORT(AO_UNKNOWN_UNICODE_CHAR, parameter);
            }
            dropped = true;
        } else if (unit == '\n') {
            out[k++] = '\r';
            out[k++] = '\n';
        } else {
            out[k++] = static_cast<char>(unit);
        }
    }
    out[k] = '\0';
    env->ReleaseStringChars(text, units);
    if (secret && dropped) {
        IVREL_REPORT(AO_UNKNOWN_UNICODE_CHAR, "characters dropped from a protected text");
    }
    return out;
}

/* The text of a throwable (its toString: class and message), a new text;
 * NULL when it cannot be read (nothing left pending). */
char *throwable_text(JNIEnv *env, jthrowable exception) noexcept
{
    jclass cls = env->GetObjectClass(exception);
    if (cls == nullptr) {
        env->ExceptionClear();
        return nullptr;
    }
    jmethodID toString = env->GetMethodID(cls, "toString", "()Ljava/lang/String;");
    // The method ID stays valid without this reference, since the live exception object keeps its
    // class loaded.
    env->DeleteLocalRef(cls);
    if (toString == nullptr) {
        env->ExceptionClear();
        return nullptr;
    }
    auto *text = static_cast<jstring>(env->CallObjectMethod(exception, toString));
    // toString is itself Java code that may throw or return null; both end as an unreadable text,
    // with the second exception cleared.
    if (env->ExceptionCheck() || text == nullptr) {
        env->ExceptionClear();
        return nullptr;
    }
    char *copy = nullptr;
    if (const char *chars = env->GetStringUTFChars(text, nullptr)) {
        copy = strdup(chars);
        env->ReleaseStringUTFChars(text, chars);
    } else {
        env->ExceptionClear();
    }
    env->DeleteLocalRef(text);
    return copy;
}

}  // namespace

void log_java_exception(JNIEnv *env, jthrowable exception, const char *prefix, CallPlace where) noexcept
{
    char *text = exception != nullptr ? throwable_text(env, exception) : nullptr;
    // Room for the prefix, a colon and a blank, the text and the terminator: a prefix of 22
    // characters and a text of 18 need 43 bytes, the prefix alone 23.
    const size_t size = std::strlen(prefix) + (text != nullptr ? std::strlen(text) + 2 : 0) + 1;
    auto *parameter = static_cast<char *>(std::malloc(size));
    if (parameter != nullptr) {
        if (text != nullptr) {
            std::snprintf(parameter, size, "%s: %s", prefix, text);
        } else {
            std::snprintf(parameter, size, "%s", prefix);
        }
        char line[16];
        std::snprintf(line, sizeof line, "%u", where.line);
        // Written, not put: the call's own outcome stays the thread's last
        // error, and becomes the AoException the call raises.
        ERR_Write(AO_ERROR_MSG, where.file, IVREL_REVISION, line, parameter, ERR_GetProgName(), ERR_GetProgVersion());
    }
    std::free(parameter);
    std::free(text);
}

bool drop_pending(JNIEnv *env, CallPlace where) noexcept
{
    if (!env->ExceptionCheck()) {
        return false;
    }
    jthrowable exception = env->ExceptionOccurred();
    // Cleared before the logging, because throwable_text calls into Java, which is not permitted
    // while an exception is pending.
    env->ExceptionClear();
    log_java_exception(env, exception, "Java exception dropped", where);
    if (exception != nullptr) {
        env->DeleteLocalRef(exception);
    }
    return true;
}

char *javastring2string(JNIEnv *env, jstring text) noexcept { return convert_text(env, text, false); }

// The caller owns the result and gives it back through freesecret, which overwrites it first; a
// text from javastring2string needs only free.
char *javastring2secret(JNIEnv *env, jstring text) noexcept { return convert_text(env, text, true); }

void freesecret(char *text) noexcept
{
    if (text != nullptr) {
        // A plain memset just before free may be optimized away; explicit_bzero is not.
        explicit_bzero(text, std::strlen(text));
        std::free(text);
    }
}

StringList *javaobjectarray2stringlist(JNIEnv *env, jobjectArray array) noexcept
{
    if (array == nullptr) {
        IVREL_REPORT(AO_NO_OBJECT, "Java string list");
        return nullptr;
    }
    if (env->ExceptionCheck()) {
        return nullptr;
    }
    const jsize count = env->GetArrayLength(array);
    // An empty array gives NULL like a null one, but without a report.
    if (count < 1) {
        return nullptr;
    }
    StringList *list = StringListCreate(count);
    if (list == nullptr) {
        IVREL_REPORT(AO_NO_MEMORY, "Java string list");
        return nullptr;
    }
    // A null element leaves its slot as StringListCreate made it, and one that fails to convert
    // stores NULL; neither shortens the list or moves later entries.
    for (jsize i = 0; i < count; ++i) {
        auto element = static_cast<jstring>(env->GetObjectArrayElement(array, i));
        if (element != nullptr) {
            list->stream[i] = javastring2string(env, element);
            // Released in each round, so a long array does not pile up local references until the
            // native returns.
            env->DeleteLocalRef(element);
        }
    }
    return list;
}

}  // namespace varnekjava
