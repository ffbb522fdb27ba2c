package com.quendrel.ods.ivrel;

/** Proxy of the API's Column. */
public class Column extends NativeObject {
    public Column(long cObjPtr) {
        super(cObjPtr);
    }

    /** A new API object made with empty arguments; its address, 0 when none was made. */
    public static native long create();

    /** Gives back this proxy's reference; the proxy stands for nothing afterwards. */
    public native void delete() throws org.asam.ods.AoException;

    /** Drops the object's data; the object lives on until its last reference goes. */
    public native void destroy() throws org.asam.ods.AoException;

    /** The column's name. */
    public native String getName() throws org.asam.ods.AoException;

    /** The data type of the column's values. */
    public native org.asam.ods.DataType getDataType() throws org.asam.ods.AoException;

    /** The column's formula. */
    public native String getFormula() throws org.asam.ods.AoException;

    /** Sets the column's formula. */
    public native void setFormula(String formula) throws org.asam.ods.AoException;

    /** The unit in which the column's values are delivered. */
    public native String getUnit() throws org.asam.ods.AoException;

    /** Chooses the unit in which the column's values are delivered. */
    public native void setUnit(String unit) throws org.asam.ods.AoException;

    /** The measurement quantity the column stands for. */
    public native InstanceElement getSourceMQ() throws org.asam.ods.AoException;

    /** Whether the column is independent; the API's value, never raises. */
    public native boolean isIndependent();

    /** Marks the column independent (true) or not; raises when the API refuses. */
    public native void setIndependent(boolean independent) throws org.asam.ods.AoException;

    /** Whether the column is a scaling column; the API's value, never raises. */
    public native boolean isScaling();

    /** Marks the column as scaling (true) or not; raises when the API refuses. */
    public native void setScaling(boolean scaling) throws org.asam.ods.AoException;
}
