// The reference count of an API object, for the binding's tests: they read
// it through the address a proxy holds, before and after each native that
// takes or gives back references.
#include <jni.h>

#include <cstdint>

#include "ivrel_object.h"

extern "C" JNIEXPORT jint JNICALL Java_com_quendrel_ods_ivrel_RefCounts_count(JNIEnv *, jclass, jlong address)
{
    auto *header = reinterpret_cast<ObjectHeader *>(static_cast<intptr_t>(address));
    return header != nullptr ? __atomic_load_n(&header->refCount, __ATOMIC_ACQUIRE) : -1;
}
