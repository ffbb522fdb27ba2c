package com.quendrel.ods.ivrel;

/** Proxy of the API's ApplicationRelation. */
public class ApplicationRelation extends NativeObject {
    public ApplicationRelation(long cObjPtr) {
        super(cObjPtr);
    }

    /** A new API object made with empty arguments; its address, 0 when none was made. */
    public static native long create();

    /** Gives back this proxy's reference; the proxy stands for nothing afterwards. */
    public native void delete() throws org.asam.ods.AoException;

    /** The relation's base relation (none for a relation of the application's own). */
    public native BaseRelation getBaseRelation() throws org.asam.ods.AoException;

    /** Sets the base relation. */
    public native void setBaseRelation(BaseRelation baseRel) throws org.asam.ods.AoException;

    /** The element the relation starts at. */
    public native ApplicationElement getElem1() throws org.asam.ods.AoException;

    /** Sets the element the relation starts at. */
    public native void setElem1(ApplicationElement applElem) throws org.asam.ods.AoException;

    /** The element the relation points to. */
    public native ApplicationElement getElem2() throws org.asam.ods.AoException;

    /** Sets the element the relation points to. */
    public native void setElem2(ApplicationElement applElem) throws org.asam.ods.AoException;

    /** The relation's name. */
    public native String getRelationName() throws org.asam.ods.AoException;

    /** Renames the relation. */
    public native void setRelationName(String arName) throws org.asam.ods.AoException;

    /** The inverse relation's name. */
    public native String getInverseRelationName() throws org.asam.ods.AoException;

    /** Renames the inverse relation. */
    public native void setInverseRelationName(String arInvName) throws org.asam.ods.AoException;

    /** The range; a maximum of many reads -1. */
    public native org.asam.ods.RelationRange getRelationRange() throws org.asam.ods.AoException;

    /** Sets the range; -1 stands for many. */
    public native void setRelationRange(org.asam.ods.RelationRange arRelationRange) throws org.asam.ods.AoException;

    /** The inverse range; a maximum of many reads -1. */
    public native org.asam.ods.RelationRange getInverseRelationRange() throws org.asam.ods.AoException;

    /** Sets the inverse range; -1 stands for many. */
    public native void setInverseRelationRange(org.asam.ods.RelationRange arRelationRange) throws org.asam.ods.AoException;

    /** The relation type; the API value for none (3) raises nothing. */
    public native org.asam.ods.RelationType getRelationType() throws org.asam.ods.AoException;

    /** Sets the relation type. */
    public native void setRelationType(org.asam.ods.RelationType arRelationType) throws org.asam.ods.AoException;

    /** The relationship; a failure gives the value 0 and raises. */
    public native org.asam.ods.Relationship getRelationship() throws org.asam.ods.AoException;

    /** The inverse relationship; a failure gives the value 0 and raises. */
    public native org.asam.ods.Relationship getInverseRelationship() throws org.asam.ods.AoException;
}
