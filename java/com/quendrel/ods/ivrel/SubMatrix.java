package com.quendrel.ods.ivrel;

/** Proxy of the API's SubMatrix. */
public class SubMatrix extends InstanceElement {
    public SubMatrix(long cObjPtr) {
        super(cObjPtr);
    }
}
