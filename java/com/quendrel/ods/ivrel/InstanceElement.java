package com.quendrel.ods.ivrel;

/** Proxy of the API's InstanceElement. */
public class InstanceElement extends NativeObject {
    public InstanceElement(long cObjPtr) {
        super(cObjPtr);
    }

    /** A new API object made with empty arguments; its address, 0 when none was made. */
    public static native long create();

    /** Gives back this proxy's reference; the proxy stands for nothing afterwards. */
    public native void delete() throws org.asam.ods.AoException;

    /** Drops the object's data; the object lives on until its last reference goes. */
    public native void nativeDestroy() throws org.asam.ods.AoException;

    /** The instance's name. */
    public native String getName() throws org.asam.ods.AoException;

    /** The instance's id. */
    public native org.asam.ods.T_LONGLONG getId() throws org.asam.ods.AoException;

    /** The instance's ASAM path. */
    public native String getAsamPath() throws org.asam.ods.AoException;

    /** The element of the instance. */
    public native ApplicationElement getApplicationElement() throws org.asam.ods.AoException;

    /** The other instance's id minus this one's (0: the same instance). */
    public native org.asam.ods.T_LONGLONG compare(InstanceElement ieObj) throws org.asam.ods.AoException;

    /** The value of the attribute of the name. */
    public native org.asam.ods.NameValueUnit getValue(String aaName) throws org.asam.ods.AoException;

    /** The value of the attribute of the base attribute's name. */
    public native org.asam.ods.NameValueUnit getValueByBaseName(String baseAttrName) throws org.asam.ods.AoException;

    /** The value of the attribute in the unit named. */
    public native org.asam.ods.NameValueUnit getValueInUnit(org.asam.ods.NameUnit aaName) throws org.asam.ods.AoException;

    /** The values of the attributes whose names match the patterns. */
    public native org.asam.ods.NameValueUnit[] getValueSeq(String[] attrNames) throws org.asam.ods.AoException;

    /** Sets the value of one attribute. */
    public native void setValue(org.asam.ods.NameValueUnit value) throws org.asam.ods.AoException;

    /** Sets the values of several attributes. */
    public native void setValueSeq(org.asam.ods.NameValueUnit[] values) throws org.asam.ods.AoException;
}
