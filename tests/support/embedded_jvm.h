// The one virtual machine of a test program that calls Java code from C++:
// started with a class path, a library path and -Xcheck:jni, as the
// JUnit launcher runs the same classes.
#pragma once

#include <jni.h>

#include <string>

namespace ivtest {

// Starts the process's virtual machine; JNI_OK, with the machine in vm and
// the calling thread's environment in env, or the failure's code.
inline jint start_embedded_jvm(const char *classPath, const char *libraryDir, JavaVM **vm, JNIEnv **env)
{
    std::string classOption = std::string("-Djava.class.path=") + classPath;
    std::string libraryOption = std::string("-Djava.library.path=") + libraryDir;
    JavaVMOption options[3];
    options[0].optionString = const_cast<char *>(classOption.c_str());
    options[1].optionString = const_cast<char *>(libraryOption.c_str());
    options[2].optionString = const_cast<char *>("-Xcheck:jni");
    JavaVMInitArgs args{};
    args.version = JNI_VERSION_10;
    args.nOptions = 3;
    args.options = options;
    args.ignoreUnrecognized = JNI_FALSE;
    return JNI_CreateJavaVM(vm, reinterpret_cast<void **>(env), &args);
}

}  // namespace ivtest
