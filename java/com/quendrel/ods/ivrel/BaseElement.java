package com.quendrel.ods.ivrel;

/** Proxy of the API's BaseElement. */
public class BaseElement extends NativeObject {
    public BaseElement(long cObjPtr) {
        super(cObjPtr);
    }

    /** A new API object made with empty arguments; its address, 0 when none was made. */
    public static native long create();

    /** Gives back this proxy's reference; the proxy stands for nothing afterwards. */
    public native void delete() throws org.asam.ods.AoException;

    /** The element's type. */
    public native String getType() throws org.asam.ods.AoException;

    /** Whether the element is a top-level element; never raises. */
    public native boolean isTopLevel();

    /** The base attributes whose names match the pattern. */
    public native BaseAttribute[] getAttributes(String baPattern) throws org.asam.ods.AoException;

    /** The names of the base attributes that match the pattern. */
    public native String[] listAttributes(String baPattern) throws org.asam.ods.AoException;

    /** The element's base relations. */
    public native BaseRelation[] getAllRelations() throws org.asam.ods.AoException;

    /** The element's base relations of the type. */
    public native BaseRelation[] getRelationsByType(org.asam.ods.RelationType brRelationType) throws org.asam.ods.AoException;

    /** The related base elements of the relationship. */
    public native BaseElement[] getRelatedElementsByRelationship(org.asam.ods.Relationship brRelationship) throws org.asam.ods.AoException;

    /** The types of the related base elements of the relationship. */
    public native String[] listRelatedElementsByRelationship(org.asam.ods.Relationship brRelationship) throws org.asam.ods.AoException;
}
