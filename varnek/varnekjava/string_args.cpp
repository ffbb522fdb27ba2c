/* Java text arguments into Latin-1 C text with CR LF line ends. */
#include "string_args.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ivrel_error.h"
#include "ivrel_string_list.h"

namespace varnekjava {

namespace {

/* Clears what a failed JNI call left pending, printing its description on
 * the standard error stream. */
void drop_pending(JNIEnv *env) noexcept
{
    if (env->ExceptionCheck()) {
        env->ExceptionDescribe();
        env->ExceptionClear();
    }
}

/* The conversion of both text converters; a secret's dropped characters
 * are reported without naming them, once for the whole text. */
char *convert_text(JNIEnv *env, jstring text, bool secret) noexcept
{
    if (text == nullptr) {
        IVREL_REPORT(AO_NO_OBJECT, "Java string");
        return nullptr;
    }
    if (env->ExceptionCheck()) {
        return nullptr;
    }
    const jsize n = env->GetStringLength(text);
    auto *out = static_cast<char *>(std::malloc(2 * static_cast<size_t>(n) + 2));
    if (out == nullptr) {
        IVREL_REPORT(AO_NO_MEMORY, "Java string");
        return nullptr;
    }
    const jchar *units = env->GetStringChars(text, nullptr);
    if (units == nullptr) {
        drop_pending(env);
        std::free(out);
        return nullptr;
    }
    size_t k = 0;
    bool dropped = false;
    for (jsize i = 0; i < n; ++i) {
        const jchar unit = units[i];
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

}  // namespace

char *javastring2string(JNIEnv *env, jstring text) noexcept { return convert_text(env, text, false); }

char *javastring2secret(JNIEnv *env, jstring text) noexcept { return convert_text(env, text, true); }

void freesecret(char *text) noexcept
{
    if (text != nullptr) {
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
    if (count < 1) {
        return nullptr;
    }
    StringList *list = StringListCreate(count);
    if (list == nullptr) {
        IVREL_REPORT(AO_NO_MEMORY, "Java string list");
        return nullptr;
    }
    for (jsize i = 0; i < count; ++i) {
        auto element = static_cast<jstring>(env->GetObjectArrayElement(array, i));
        if (element != nullptr) {
            list->stream[i] = javastring2string(env, element);
            env->DeleteLocalRef(element);
        }
    }
    return list;
}

}  // namespace varnekjava
