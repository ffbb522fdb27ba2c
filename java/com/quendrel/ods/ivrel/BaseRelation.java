package com.quendrel.ods.ivrel;

/** Proxy of the API's BaseRelation. */
public class BaseRelation extends NativeObject {
    public BaseRelation(long cObjPtr) {
        super(cObjPtr);
    }
}
