package com.quendrel.ods.ivrel;

/** Proxy of the API's SMatLink. */
public class SMatLink extends NativeObject {
    public SMatLink(long cObjPtr) {
        super(cObjPtr);
    }
}
