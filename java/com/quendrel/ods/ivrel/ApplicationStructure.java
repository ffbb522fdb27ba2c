package com.quendrel.ods.ivrel;

/** Proxy of the API's ApplicationStructure. */
public class ApplicationStructure extends NativeObject {
    public ApplicationStructure(long cObjPtr) {
        super(cObjPtr);
    }

    /** A new API object made with empty arguments; its address, 0 when none was made. */
    public static native long create();

    /** Gives back this proxy's reference; the proxy stands for nothing afterwards. */
    public native void delete() throws org.asam.ods.AoException;

    /** Checks the structure. */
    public native void check() throws org.asam.ods.AoException;

    /** The session of the structure. */
    public native AoSession getSession() throws org.asam.ods.AoException;

    /** The enumeration of the name. */
    public native EnumerationDefinition getEnumerationDefinition(String enumName) throws org.asam.ods.AoException;

    /** The names of the enumerations. */
    public native String[] listEnumerations() throws org.asam.ods.AoException;

    /** The element of the id. */
    public native ApplicationElement getElementById(org.asam.ods.T_LONGLONG aid) throws org.asam.ods.AoException;

    /** The element of the name. */
    public native ApplicationElement getElementByName(String aeName) throws org.asam.ods.AoException;

    /** The elements whose names match the pattern. */
    public native ApplicationElement[] getElements(String aePattern) throws org.asam.ods.AoException;

    /** The elements of the base type. */
    public native ApplicationElement[] getElementsByBaseType(String aeType) throws org.asam.ods.AoException;

    /** The top-level elements of the base type. */
    public native ApplicationElement[] getTopLevelElements(String aeType) throws org.asam.ods.AoException;

    /** The names of the elements that match the pattern. */
    public native String[] listElements(String aePattern) throws org.asam.ods.AoException;

    /** The names of the elements of the base type. */
    public native String[] listElementsByBaseType(String aeType) throws org.asam.ods.AoException;

    /** The names of the top-level elements of the base type. */
    public native String[] listTopLevelElements(String aeType) throws org.asam.ods.AoException;

    /** The instance of the ASAM path. */
    public native InstanceElement getInstanceByAsamPath(String asamPath) throws org.asam.ods.AoException;

    /** The instances of the ids, of any elements. */
    public native InstanceElement[] getInstancesById(org.asam.ods.ElemId[] ieIds) throws org.asam.ods.AoException;

    /** The relations from the first element to the second. */
    public native ApplicationRelation[] getRelations(ApplicationElement applElem1, ApplicationElement applElem2) throws org.asam.ods.AoException;

    /** A new element of the base element. */
    public native ApplicationElement createElement(BaseElement baseElem) throws org.asam.ods.AoException;

    /** A new relation, to be completed by its setters. */
    public native ApplicationRelation createRelation() throws org.asam.ods.AoException;

    /** A new enumeration of the name. */
    public native EnumerationDefinition createEnumerationDefinition(String enumName) throws org.asam.ods.AoException;

    /** Removes the enumeration of the name. */
    public native void removeEnumerationDefinition(String enumName) throws org.asam.ods.AoException;

    /** Removes the element. */
    public native void removeElement(ApplicationElement applElem) throws org.asam.ods.AoException;

    /** Removes the relation. */
    public native void removeRelation(ApplicationRelation applRel) throws org.asam.ods.AoException;
}
