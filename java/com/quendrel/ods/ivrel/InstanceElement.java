package com.quendrel.ods.ivrel;

/** Proxy of the API's InstanceElement. */
public class InstanceElement extends NativeObject {
    public InstanceElement(long cObjPtr) {
        super(cObjPtr);
    }

    /** A new API object made with empty arguments; its address, 0 when none was made. */
    public static native long create();

    /** Gives back this proxy's reference; the proxy stands for nothing afterwards. */
    public native void delete() throws org.asam.ods.AoException;

    /** Drops the object's data; the object lives on until its last reference goes. */
    public native void nativeDestroy() throws org.asam.ods.AoException;

    /** The instance's name. */
    public native String getName() throws org.asam.ods.AoException;

    /** The instance's id. */
    public native org.asam.ods.T_LONGLONG getId() throws org.asam.ods.AoException;

    /** The instance's ASAM path. */
    public native String getAsamPath() throws org.asam.ods.AoException;

    /** The element of the instance. */
    public native ApplicationElement getApplicationElement() throws org.asam.ods.AoException;

    /** The other instance's id minus this one's (0: the same instance). */
    public native org.asam.ods.T_LONGLONG compare(InstanceElement ieObj) throws org.asam.ods.AoException;

    /** The value of the attribute of the name. */
    public native org.asam.ods.NameValueUnit getValue(String aaName) throws org.asam.ods.AoException;

    /** The value of the attribute of the base attribute's name. */
    public native org.asam.ods.NameValueUnit getValueByBaseName(String baseAttrName) throws org.asam.ods.AoException;

    /** The value of the attribute in the unit named. */
    public native org.asam.ods.NameValueUnit getValueInUnit(org.asam.ods.NameUnit aaName) throws org.asam.ods.AoException;

    /** The values of the attributes whose names match the patterns. */
    public native org.asam.ods.NameValueUnit[] getValueSeq(String[] attrNames) throws org.asam.ods.AoException;

    /** Sets the value of one attribute. */
    public native void setValue(org.asam.ods.NameValueUnit value) throws org.asam.ods.AoException;

    /** Sets the values of several attributes. */
    public native void setValueSeq(org.asam.ods.NameValueUnit[] values) throws org.asam.ods.AoException;

    /** Adds an instance attribute of the name, value and unit. */
    public native void addInstanceAttribute(org.asam.ods.NameValueUnit instAttr) throws org.asam.ods.AoException;

    /** Removes the instance attribute of the name. */
    public native void removeInstanceAttribute(String attrName) throws org.asam.ods.AoException;

    /** Renames an instance attribute. */
    public native void renameInstanceAttribute(String oldName, String newName) throws org.asam.ods.AoException;

    /** The names of the instance's attributes of the type that match the pattern. */
    public native String[] listAttributes(String iaPattern, org.asam.ods.AttrType aType) throws org.asam.ods.AoException;

    /** Relates the instance to the other along the relation. */
    public native void createRelation(ApplicationRelation relation, InstanceElement instElem) throws org.asam.ods.AoException;

    /** Takes the relation to the other instance away. */
    public native void removeRelation(ApplicationRelation applRel, InstanceElement instElem) throws org.asam.ods.AoException;

    /** The instances related along the relation whose names match the pattern. */
    public native InstanceElementIterator getRelatedInstances(ApplicationRelation applRel, String iePattern) throws org.asam.ods.AoException;

    /** The instances related by the relationship whose names match the pattern. */
    public native InstanceElementIterator getRelatedInstancesByRelationship(org.asam.ods.Relationship ieRelationship, String iePattern) throws org.asam.ods.AoException;

    /** The names of the instances related along the relation that match the pattern. */
    public native NameIterator listRelatedInstances(ApplicationRelation applRel, String iePattern) throws org.asam.ods.AoException;

    /** The names of the instances related by the relationship that match the pattern. */
    public native NameIterator listRelatedInstancesByRelationship(org.asam.ods.Relationship ieRelationship, String iePattern) throws org.asam.ods.AoException;

    /** Renames the instance. */
    public native void setName(String iaName) throws org.asam.ods.AoException;

    /** The access-control list; null, without a raise, when there is none. */
    public native org.asam.ods.ACL[] getRights() throws org.asam.ods.AoException;

    /** Sets, adds or removes the rights of a user group. */
    public native void setRights(InstanceElement usergroup, int rights, org.asam.ods.RightsSet set) throws org.asam.ods.AoException;

    /** The initial rights; null, without a raise, when there are none. */
    public native org.asam.ods.InitialRight[] getInitialRights() throws org.asam.ods.AoException;

    /** Sets, adds or removes the initial rights of a user group for the referencing element. */
    public native void setInitialRights(InstanceElement usergroup, int rights, org.asam.ods.T_LONGLONG refAid, org.asam.ods.RightsSet set) throws org.asam.ods.AoException;

    /** A new instance with the values of this one, under the new name and version. */
    public native InstanceElement shallowCopy(String newName, String newVersion) throws org.asam.ods.AoException;

    /** A copy with the instance's children; refused by the API. */
    public native InstanceElement deepCopy(String newName, String newVersion) throws org.asam.ods.AoException;

    /** The instance as a Measurement, when its element is derived from AoMeasurement. */
    public native Measurement upcastMeasurement() throws org.asam.ods.AoException;

    /** The instance as a SubMatrix, when its element is derived from AoSubmatrix. */
    public native SubMatrix upcastSubMatrix() throws org.asam.ods.AoException;
}
