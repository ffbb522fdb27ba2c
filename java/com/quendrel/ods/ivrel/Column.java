package com.quendrel.ods.ivrel;

/** Proxy of the API's Column. */
public class Column extends NativeObject {
    public Column(long cObjPtr) {
        super(cObjPtr);
    }
}
