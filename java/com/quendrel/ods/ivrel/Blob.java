package com.quendrel.ods.ivrel;

/** Proxy of the API's Blob. */
public class Blob extends NativeObject implements org.asam.ods.Blob {
    public Blob(long cObjPtr) {
        super(cObjPtr);
    }

    /** A new API object made with empty arguments; its address, 0 when none was made. */
    public static native long create();

    /** Gives back this proxy's reference; the proxy stands for nothing afterwards. */
    public native void delete() throws org.asam.ods.AoException;

    /** Drops the object's data; the object lives on until its last reference goes. */
    public native void destroy() throws org.asam.ods.AoException;

    /** The blob's header. */
    public native String getHeader() throws org.asam.ods.AoException;

    /** Replaces the blob's header. */
    public native void setHeader(String header) throws org.asam.ods.AoException;

    /** The length of the value in bytes; the API's value, never raises. */
    public native int getLength();

    /** A copy of length bytes from the offset (length 0: to the end). */
    public native byte[] get(int offset, int length) throws org.asam.ods.AoException;

    /** Replaces the value by a copy of the bytes. */
    public native void set(byte[] value) throws org.asam.ods.AoException;

    /** Appends a copy of the bytes to the value. */
    public native void append(byte[] value) throws org.asam.ods.AoException;

    /** Whether the other blob has the same bytes (or is this blob); the API's value, never raises. */
    public native boolean compare(Blob aBlob);
}
