package com.quendrel.ods.ivrel;

/** Proxy of the API's BaseStructure. */
public class BaseStructure extends NativeObject {
    public BaseStructure(long cObjPtr) {
        super(cObjPtr);
    }

    /** A new API object made with empty arguments; its address, 0 when none was made. */
    public static native long create();

    /** Gives back this proxy's reference; the proxy stands for nothing afterwards. */
    public native void delete() throws org.asam.ods.AoException;

    /** The base model's version. */
    public native String getVersion() throws org.asam.ods.AoException;

    /** The base element of the type. */
    public native BaseElement getElementByType(String beType) throws org.asam.ods.AoException;

    /** The base elements whose types match the pattern. */
    public native BaseElement[] getElements(String bePattern) throws org.asam.ods.AoException;

    /** The top-level base elements whose types match the pattern. */
    public native BaseElement[] getTopLevelElements(String bePattern) throws org.asam.ods.AoException;

    /** The types of the base elements that match the pattern. */
    public native String[] listElements(String bePattern) throws org.asam.ods.AoException;

    /** The types of the top-level base elements that match the pattern. */
    public native String[] listTopLevelElements(String bePattern) throws org.asam.ods.AoException;

    /** The base relation from the first element to the second. */
    public native BaseRelation getRelation(BaseElement elem1, BaseElement elem2) throws org.asam.ods.AoException;
}
