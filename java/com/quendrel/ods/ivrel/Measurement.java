package com.quendrel.ods.ivrel;

/** Proxy of the API's Measurement. */
public class Measurement extends InstanceElement {
    public Measurement(long cObjPtr) {
        super(cObjPtr);
    }

    /** A new link between two submatrices of the measurement. */
    public native SMatLink createSMatLink() throws org.asam.ods.AoException;

    /** The links between the measurement's submatrices. */
    public native SMatLink[] getSMatLinks() throws org.asam.ods.AoException;

    /** The value matrix of the measurement. */
    public native ValueMatrix getValueMatrix() throws org.asam.ods.AoException;
}
