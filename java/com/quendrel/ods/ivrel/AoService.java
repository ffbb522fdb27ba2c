package com.quendrel.ods.ivrel;

/** Proxy of the API's AoService. */
public class AoService extends NativeObject {
    public AoService(long cObjPtr) {
        super(cObjPtr);
    }

    /** A new service made from the options; its address, 0 when none was made. */
    public static native long create(String options);

    /** Gives back this proxy's reference; the proxy stands for nothing afterwards. */
    public native void delete() throws org.asam.ods.AoException;
}
