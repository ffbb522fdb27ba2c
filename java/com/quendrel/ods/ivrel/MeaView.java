package com.quendrel.ods.ivrel;

/** Proxy of the API's MeaView. */
public class MeaView extends NativeObject {
    public MeaView(long cObjPtr) {
        super(cObjPtr);
    }
}
