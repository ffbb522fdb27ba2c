package com.quendrel.ods.ivrel;

/** Proxy of the API's SMatLink. */
public class SMatLink extends NativeObject {
    public SMatLink(long cObjPtr) {
        super(cObjPtr);
    }

    /** A new API object made with empty arguments; its address, 0 when none was made. */
    public static native long create();

    /** Gives back this proxy's reference; the proxy stands for nothing afterwards. */
    public native void delete() throws org.asam.ods.AoException;
}
