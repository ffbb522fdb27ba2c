/* The two converters of Java text arguments into C text.  They need nothing
 * but the JNI environment and the error facility, string lists and string
 * copies they are linked with: the error library for Java compiles this
 * source too, and reports through its own facility.
 *
 * Neither raises a Java exception nor calls JNI while one is pending (they
 * then give none).  Results are new and belong to the caller. */
#ifndef VARNEKJAVA_STRING_ARGS_H
#define VARNEKJAVA_STRING_ARGS_H

#include <jni.h>

#include "ivrel_string_list.h"

namespace varnekjava {

/* The place of a call that drops an exception: the caller's file and line,
 * from __builtin_FILE and __builtin_LINE (clang before 15 has no
 * std::source_location; both compilers have these). */
struct CallPlace {
    static constexpr CallPlace here(const char *file = __builtin_FILE(), unsigned line = __builtin_LINE()) noexcept
    {
        return CallPlace{file, line};
    }
    const char *file;
    unsigned line;
};

/* Clears a Java exception that a failed JNI call left pending (none: false)
 * and writes it to the error log as AO_ERROR_MSG "Java exception dropped:
 * " with the exception's text (its class and message; the bare words when
 * the text cannot be read), naming the caller's file and line.  The calling
 * thread's last error stays as it was, and nothing reaches the program's
 * standard error; when memory runs out the exception is dropped unwritten. */
bool drop_pending(JNIEnv *env, CallPlace where = CallPlace::here()) noexcept;

/* Writes a Java throwable (nothing pending) to the error log as
 * AO_ERROR_MSG with the prefix, ": " and the throwable's text, naming the
 * given place; the last error and the throwable stay as they were. */
void log_java_exception(JNIEnv *env, jthrowable exception, const char *prefix, CallPlace where) noexcept;

/* A Java string as a new Latin-1 C string (freed with free()), each LF as
 * CR LF.  A unit above U+00FF is dropped with the warning
 * AO_UNKNOWN_UNICODE_CHAR "High %2.2x, Low %2.2x".  NULL for a null string
 * (AO_NO_OBJECT "Java string"), when memory runs out (AO_NO_MEMORY "Java
 * string"), or when the virtual machine gives no characters. */
char *javastring2string(JNIEnv *env, jstring text) noexcept;

/* javastring2string for a password or an authentication string: the
 * warning for dropped characters (AO_UNKNOWN_UNICODE_CHAR "characters
 * dropped from a protected text", once) names none of them.  Free the copy
 * with freesecret. */
char *javastring2secret(JNIEnv *env, jstring text) noexcept;

/* Overwrites a text of javastring2secret and frees it; NULL is ignored. */
void freesecret(char *text) noexcept;

/* A Java string array as a new string list (StringListDelete), entry i
 * converted from element i (a null element leaves its entry NULL).  NULL
 * for a null array (AO_NO_OBJECT "Java string list"), for an empty array,
 * or when memory runs out (AO_NO_MEMORY "Java string list"). */
StringList *javaobjectarray2stringlist(JNIEnv *env, jobjectArray array) noexcept;

}  // namespace varnekjava

#endif
