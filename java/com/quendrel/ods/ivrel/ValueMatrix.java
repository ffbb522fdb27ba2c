package com.quendrel.ods.ivrel;

/** Proxy of the API's ValueMatrix. */
public class ValueMatrix extends NativeObject {
    public ValueMatrix(long cObjPtr) {
        super(cObjPtr);
    }

    /** A new API object made with empty arguments; its address, 0 when none was made. */
    public static native long create();

    /** Gives back this proxy's reference; the proxy stands for nothing afterwards. */
    public native void delete() throws org.asam.ods.AoException;

    /** Drops the object's data; the object lives on until its last reference goes. */
    public native void destroy() throws org.asam.ods.AoException;

    /** The number of columns; the API's value, never raises. */
    public native int getColumnCount();

    /** The number of rows; the API's value, never raises. */
    public native int getRowCount();

    /** The columns whose names match the pattern. */
    public native Column[] getColumns(String colPattern) throws org.asam.ods.AoException;

    /** The independent columns whose names match the pattern. */
    public native Column[] getIndependentColumns(String colPattern) throws org.asam.ods.AoException;

    /** The scaling columns whose names match the pattern. */
    public native Column[] getScalingColumns(String colPattern) throws org.asam.ods.AoException;

    /** The names of the columns that match the pattern. */
    public native String[] listColumns(String colPattern) throws org.asam.ods.AoException;

    /** The names of the independent columns that match the pattern. */
    public native String[] listIndependentColumns(String colPattern) throws org.asam.ods.AoException;

    /** The names of the scaling columns that match the pattern. */
    public native String[] listScalingColumns(String colPattern) throws org.asam.ods.AoException;

    /** A new column of the name and unit. */
    public native Column addColumn(org.asam.ods.NameUnit newColumn) throws org.asam.ods.AoException;

    /** The values of every column in one row, as an iterator. */
    public native NameValueUnitIterator getValueMeaPoint(int meaPoint) throws org.asam.ods.AoException;

    /** The values of the column over count rows from the start (count 0: to the end). */
    public native org.asam.ods.TS_ValueSeq getValueVector(Column col, int startPoint, int count) throws org.asam.ods.AoException;

    /** The values of the columns over count rows from the start, one record per column. */
    public native org.asam.ods.NameValueSeqUnit[] getValue(Column[] columns, int startPoint, int count) throws org.asam.ods.AoException;

    /** Inserts, appends, updates or removes rows of values from the start. */
    public native void setValue(org.asam.ods.SetType set, int startPoint, org.asam.ods.NameValueSeqUnit[] value) throws org.asam.ods.AoException;

    /** Removes count rows from the row given; the names cover every column. */
    public native void removeValueMeaPoint(String[] columnNames, int meaPoint, int count) throws org.asam.ods.AoException;
}
