package com.quendrel.ods.ivrel;

/** Proxy of the API's Measurement. */
public class Measurement extends InstanceElement {
    public Measurement(long cObjPtr) {
        super(cObjPtr);
    }
}
