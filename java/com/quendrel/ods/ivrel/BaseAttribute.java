package com.quendrel.ods.ivrel;

/** Proxy of the API's BaseAttribute. */
public class BaseAttribute extends NativeObject {
    public BaseAttribute(long cObjPtr) {
        super(cObjPtr);
    }

    /** A new API object made with empty arguments; its address, 0 when none was made. */
    public static native long create();

    /** Gives back this proxy's reference; the proxy stands for nothing afterwards. */
    public native void delete() throws org.asam.ods.AoException;

    /** The attribute's name. */
    public native String getName() throws org.asam.ods.AoException;

    /** The data type. */
    public native org.asam.ods.DataType getDataType() throws org.asam.ods.AoException;

    /** The element of the attribute. */
    public native BaseElement getBaseElement() throws org.asam.ods.AoException;

    /** The enumeration of an enumeration attribute. */
    public native EnumerationDefinition getEnumerationDefinition() throws org.asam.ods.AoException;

    /** Whether a value is obligatory; never raises. */
    public native boolean isObligatory();

    /** Whether values are unique; never raises. */
    public native boolean isUnique();
}
