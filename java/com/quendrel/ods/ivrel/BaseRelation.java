package com.quendrel.ods.ivrel;

/** Proxy of the API's BaseRelation. */
public class BaseRelation extends NativeObject {
    public BaseRelation(long cObjPtr) {
        super(cObjPtr);
    }

    /** A new API object made with empty arguments; its address, 0 when none was made. */
    public static native long create();

    /** Gives back this proxy's reference; the proxy stands for nothing afterwards. */
    public native void delete() throws org.asam.ods.AoException;

    /** The element the relation starts at. */
    public native BaseElement getElem1() throws org.asam.ods.AoException;

    /** The element the relation points to. */
    public native BaseElement getElem2() throws org.asam.ods.AoException;

    /** The relation's name. */
    public native String getRelationName() throws org.asam.ods.AoException;

    /** The inverse relation's name. */
    public native String getInverseRelationName() throws org.asam.ods.AoException;

    /** The range; a maximum of many reads -1. */
    public native org.asam.ods.RelationRange getRelationRange() throws org.asam.ods.AoException;

    /** The inverse range; a maximum of many reads -1. */
    public native org.asam.ods.RelationRange getInverseRelationRange() throws org.asam.ods.AoException;

    /** The relation type. */
    public native org.asam.ods.RelationType getRelationType() throws org.asam.ods.AoException;

    /** The relationship. */
    public native org.asam.ods.Relationship getRelationship() throws org.asam.ods.AoException;

    /** The inverse relationship. */
    public native org.asam.ods.Relationship getInverseRelationship() throws org.asam.ods.AoException;
}
