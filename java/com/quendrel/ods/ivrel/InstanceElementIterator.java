package com.quendrel.ods.ivrel;

/** Proxy of the API's InstanceElementIterator. */
public class InstanceElementIterator extends NativeObject {
    public InstanceElementIterator(long cObjPtr) {
        super(cObjPtr);
    }

    /** A new API object made with empty arguments; its address, 0 when none was made. */
    public static native long create();

    /** Gives back this proxy's reference; the proxy stands for nothing afterwards. */
    public native void delete() throws org.asam.ods.AoException;

    /** Drops the object's data; the object lives on until its last reference goes. */
    public native void destroy() throws org.asam.ods.AoException;

    /** The number of entries, whatever the position; the API's value, never raises. */
    public native int getCount();

    /** The next instances, at most howMany; an empty array at the end. */
    public native InstanceElement[] nextN(int howMany) throws org.asam.ods.AoException;

    /** The next entry; null at the end. */
    public native InstanceElement nextOne() throws org.asam.ods.AoException;

    /** Goes back to the first entry. */
    public native void reset() throws org.asam.ods.AoException;
}
