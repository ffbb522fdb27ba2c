package com.quendrel.ods.ivrel;

/** Proxy of the API's ValueMatrix. */
public class ValueMatrix extends NativeObject {
    public ValueMatrix(long cObjPtr) {
        super(cObjPtr);
    }
}
