package com.quendrel.ods.ivrel;

/** The reference count of the API object a proxy stands for (a test probe). */
final class RefCounts {
    static {
        System.loadLibrary("varnekjava_refcounts");
    }

    private RefCounts() {
    }

    private static native int count(long address);

    /** The object's count; -1 for a proxy that stands for nothing. */
    static int of(NativeObject proxy) {
        return count(proxy.cObjPtr);
    }
}
