package com.quendrel.ods.ivrel;

/** Proxy of the API's EnumerationDefinition. */
public class EnumerationDefinition extends NativeObject {
    public EnumerationDefinition(long cObjPtr) {
        super(cObjPtr);
    }

    /** Gives back this proxy's reference; the proxy stands for nothing afterwards. */
    public native void delete() throws org.asam.ods.AoException;
}
