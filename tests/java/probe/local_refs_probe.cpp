// A native that keeps count local references alive at once: the virtual
// machine's JNI check warns about it, which the binding's tests treat as a
// failure.
#include <jni.h>

extern "C" JNIEXPORT jint JNICALL Java_LocalRefsProbeTest_keepLocalReferences(JNIEnv *env, jclass, jint count)
{
    jint made = 0;
    for (jint i = 0; i < count; ++i) {
        if (env->NewStringUTF("probe") != nullptr) {
            ++made;
        }
    }
    return made;
}
