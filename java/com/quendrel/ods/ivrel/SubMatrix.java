package com.quendrel.ods.ivrel;

/** Proxy of the API's SubMatrix. */
public class SubMatrix extends InstanceElement {
    public SubMatrix(long cObjPtr) {
        super(cObjPtr);
    }

    /** The submatrix's columns whose names match the pattern. */
    public native Column[] getColumns(String colPattern) throws org.asam.ods.AoException;

    /** The names of the submatrix's columns that match the pattern. */
    public native String[] listColumns(String colPattern) throws org.asam.ods.AoException;

    /** The value matrix of the submatrix. */
    public native ValueMatrix getValueMatrix() throws org.asam.ods.AoException;
}
