/* The natives of FwkStaticLibraryWriter: thin bridges from Java values to
 * the library's own error facility. */
#include "err_natives.h"

#include <cstdlib>

#include "ivrel_error.h"
#include "ivrel_string_list.h"
#include "string_args.h"

namespace {

using varnekjava::javaobjectarray2stringlist;
using varnekjava::javastring2string;

/* A converted text, freed when it goes out of scope. */
class Text {
public:
    // A null or failed conversion leaves `text_` null, which get() hands on as a missing text.
    Text(JNIEnv *env, jstring text) noexcept : text_(javastring2string(env, text)) {}
    // A copy would hold the same pointer and free it a second time.
    Text(const Text &) = delete;
    Text &operator=(const Text &) = delete;
    ~Text() { std::free(text_); }
    // Valid only while this object lives; ownership stays here.
    const char *get() const noexcept { return text_; }

private:
    char *text_;
};

/* A converted string list, deleted when it goes out of scope. */
class List {
public:
    List(JNIEnv *env, jobjectArray array) noexcept : list_(javaobjectarray2stringlist(env, array)) {}
    List(const List &) = delete;
    List &operator=(const List &) = delete;
    ~List() { StringListDelete(list_); }
    // A missing list gives count 0 here and a null pointer from strings(), the pair that ERR_Init
    // gets for no arguments.
    int32_t count() const noexcept { return list_ != nullptr ? list_->count : 0; }
    char **strings() const noexcept { return list_ != nullptr ? list_->stream : nullptr; }

private:
    StringList *list_;
};

// Maps any nonzero value to JNI_TRUE instead of narrowing it to the 8 bits of a jboolean, where
// 256 would become false.
jboolean as_java(ivbool value) noexcept { return value ? JNI_TRUE : JNI_FALSE; }

}  // namespace

void Java_com_quendrel_fwk_exception_FwkStaticLibraryWriter_Close(JNIEnv *, jclass) noexcept { ERR_Close(); }

void Java_com_quendrel_fwk_exception_FwkStaticLibraryWriter_Init(JNIEnv *env, jclass, jstring program, jstring version,
                                                                 jobjectArray arguments) noexcept
{
    // The converted values are named locals so that they live until ERR_Init has returned and are
    // then freed in reverse order.
    const Text name(env, program);
    const Text release(env, version);
    const List list(env, arguments);
    ERR_Init(name.get(), release.get(), list.count(), list.strings());
}

void Java_com_quendrel_fwk_exception_FwkStaticLibraryWriter_Put(JNIEnv *env, jclass, jint code, jstring file,
                                                                jstring revision, jint line, jstring parameter) noexcept
{
    // Separate declarations fix the order of conversion, which C++ leaves open for the arguments
    // of one call. It shows from outside, because each null text is reported as it is converted,
    // before the event of this call.
    const Text source(env, file);
    const Text rev(env, revision);
    const Text text(env, parameter);
    // Java has no unsigned int, so a code with the top bit set arrives negative: 0xC0000001 comes
    // as -1073741823, and the cast restores its bits.
    ERR_Put(static_cast<uint32_t>(code), source.get(), rev.get(), line, text.get());
}

void Java_com_quendrel_fwk_exception_FwkStaticLibraryWriter_PutParams(JNIEnv *env, jclass, jint code, jstring file,
                                                                      jstring revision, jstring line,
                                                                      jstring parameters) noexcept
{
    const Text source(env, file);
    const Text rev(env, revision);
    // Here the line is a text, unlike the number that Put takes, so it is converted and may be
    // missing.
    const Text where(env, line);
    const Text text(env, parameters);
    ERR_PutParams(static_cast<uint32_t>(code), source.get(), rev.get(), where.get(), text.get());
}

void Java_com_quendrel_fwk_exception_FwkStaticLibraryWriter_Reset(JNIEnv *, jclass) noexcept { ERR_Reset(); }

jboolean Java_com_quendrel_fwk_exception_FwkStaticLibraryWriter_isError(JNIEnv *, jclass, jint code) noexcept
{
    return as_java(ERR_isError(static_cast<uint32_t>(code)));
}

jboolean Java_com_quendrel_fwk_exception_FwkStaticLibraryWriter_isWarning(JNIEnv *, jclass, jint code) noexcept
{
    return as_java(ERR_isWarning(static_cast<uint32_t>(code)));
}

jboolean Java_com_quendrel_fwk_exception_FwkStaticLibraryWriter_isInformation(JNIEnv *, jclass, jint code) noexcept
{
    // Top bits 01 or 00 mean that the sign bit is clear, so this holds for exactly the codes that
    // are not negative in Java.
    return as_java(ERR_isInformation(static_cast<uint32_t>(code)));
}

jboolean Java_com_quendrel_fwk_exception_FwkStaticLibraryWriter_isOccured(JNIEnv *, jclass) noexcept
{
    // Must be asked on the thread that made the reports; a null text reported during a conversion
    // counts as an event too.
    return as_java(ERR_isOccured());
}
