package com.quendrel.ods.ivrel;

/** Proxy of the API's AoFactory. */
public class AoFactory extends NativeObject {
    public AoFactory(long cObjPtr) {
        super(cObjPtr);
    }

    /** A new API object made with empty arguments; its address, 0 when none was made. */
    public static native long create();

    /** Gives back this proxy's reference; the proxy stands for nothing afterwards. */
    public native void delete() throws org.asam.ods.AoException;

    /** The service's description. */
    public native String getDescription() throws org.asam.ods.AoException;

    /** The interface version. */
    public native String getInterfaceVersion() throws org.asam.ods.AoException;

    /** The service's name. */
    public native String getName() throws org.asam.ods.AoException;

    /** The service's type. */
    public native String getType() throws org.asam.ods.AoException;

    /** A new session for the authentication string ("USER=...,PASSWORD=..."), which is never traced. */
    public native AoSession newSession(String auth) throws org.asam.ods.AoException;
}
