package com.quendrel.ods.ivrel;

/**
 * The base of every proxy: the address of the API object it stands for.  A
 * proxy made by the binding holds one reference of that object, which its
 * delete gives back; after that the address is 0.
 */
public abstract class NativeObject {
    static {
        System.loadLibrary("varnekjava");
    }

    protected long cObjPtr;

    protected NativeObject(long cObjPtr) {
        this.cObjPtr = cObjPtr;
    }

    /** Whether the proxy still stands for an object. */
    public boolean isBound() {
        return cObjPtr != 0;
    }
}
