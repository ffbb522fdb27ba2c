package com.quendrel.ods.ivrel;

/** Proxy of the API's AoService. */
public class AoService extends NativeObject {
    public AoService(long cObjPtr) {
        super(cObjPtr);
    }

    /** A new service made from the options; its address, 0 when none was made. */
    public static native long create(String options);

    /** Gives back this proxy's reference; the proxy stands for nothing afterwards. */
    public native void delete() throws org.asam.ods.AoException;

    /** The names of the configured services that match the pattern. */
    public native String[] listServices(String pattern) throws org.asam.ods.AoException;

    /** A factory of the named service; the options are stored as system variables. A null text is passed on as none. */
    public native AoFactory newFactory(String serviceName, String options) throws org.asam.ods.AoException;
}
