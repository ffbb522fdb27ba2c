package com.quendrel.ods.ivrel;

/** Proxy of the API's ApplicationElement. */
public class ApplicationElement extends NativeObject {
    public ApplicationElement(long cObjPtr) {
        super(cObjPtr);
    }

    /** A new API object made with empty arguments; its address, 0 when none was made. */
    public static native long create();

    /** Gives back this proxy's reference; the proxy stands for nothing afterwards. */
    public native void delete() throws org.asam.ods.AoException;

    /** The element's name. */
    public native String getName() throws org.asam.ods.AoException;

    /** The element's id. */
    public native org.asam.ods.T_LONGLONG getId() throws org.asam.ods.AoException;

    /** The structure of the element. */
    public native ApplicationStructure getApplicationStructure() throws org.asam.ods.AoException;

    /** The element's base element. */
    public native BaseElement getBaseElement() throws org.asam.ods.AoException;

    /** A new attribute of the element. */
    public native ApplicationAttribute createAttribute() throws org.asam.ods.AoException;

    /** The attribute of the name. */
    public native ApplicationAttribute getAttributeByName(String aaName) throws org.asam.ods.AoException;

    /** The attribute of the base attribute's name. */
    public native ApplicationAttribute getAttributeByBaseName(String baName) throws org.asam.ods.AoException;

    /** The attributes whose names match the pattern. */
    public native ApplicationAttribute[] getAttributes(String aaPattern) throws org.asam.ods.AoException;

    /** The names of the attributes that match the pattern. */
    public native String[] listAttributes(String aaPattern) throws org.asam.ods.AoException;

    /** Removes the attribute. */
    public native void removeAttribute(ApplicationAttribute applAttr) throws org.asam.ods.AoException;

    /** A new instance of the name. */
    public native InstanceElement createInstance(String ieName) throws org.asam.ods.AoException;

    /** The instance of the id. */
    public native InstanceElement getInstanceById(org.asam.ods.T_LONGLONG ieId) throws org.asam.ods.AoException;

    /** The instance of the name. */
    public native InstanceElement getInstanceByName(String ieName) throws org.asam.ods.AoException;

    /** The instances whose names match the pattern, as an iterator. */
    public native InstanceElementIterator getInstances(String iePattern) throws org.asam.ods.AoException;

    /** The names of the instances that match the pattern, as an iterator. */
    public native NameIterator listInstances(String iePattern) throws org.asam.ods.AoException;

    /** Removes the instance of the id, with its children when recursive. */
    public native void removeInstance(org.asam.ods.T_LONGLONG ieId, boolean recursive) throws org.asam.ods.AoException;

    /** Renames the element. */
    public native void setName(String aeName) throws org.asam.ods.AoException;

    /** Sets the base element. */
    public native void setBaseElement(BaseElement baseElem) throws org.asam.ods.AoException;

    /** The access-control list; null, without a raise, when there is none. */
    public native org.asam.ods.ACL[] getRights() throws org.asam.ods.AoException;

    /** Sets, adds or removes the rights of a user group. */
    public native void setRights(InstanceElement usergroup, int rights, org.asam.ods.RightsSet set) throws org.asam.ods.AoException;

    /** The security level; the API's value, never raises. */
    public native int getSecurityLevel();

    /** Sets, adds or removes security level bits. */
    public native void setSecurityLevel(int secLevel, org.asam.ods.RightsSet set) throws org.asam.ods.AoException;

    /** The initial rights; null, without a raise, when there are none. */
    public native org.asam.ods.InitialRight[] getInitialRights() throws org.asam.ods.AoException;

    /** Sets, adds or removes the initial rights of a user group for the referencing element. */
    public native void setInitialRights(InstanceElement usergroup, int rights, org.asam.ods.T_LONGLONG refAid, org.asam.ods.RightsSet set) throws org.asam.ods.AoException;

    /** The relations whose instances give new instances their initial rights. */
    public native ApplicationRelation[] getInitialRightRelations() throws org.asam.ods.AoException;

    /** Marks (true) or unmarks a relation as giving initial rights. */
    public native void setInitialRightRelation(ApplicationRelation applRel, boolean set) throws org.asam.ods.AoException;

    /** The element's relations. */
    public native ApplicationRelation[] getAllRelations() throws org.asam.ods.AoException;

    /** The element's relations of the base relation's name. */
    public native ApplicationRelation[] getRelationsByBaseName(String baseRelationName) throws org.asam.ods.AoException;

    /** The element's relations of the type. */
    public native ApplicationRelation[] getRelationsByType(org.asam.ods.RelationType aeRelationType) throws org.asam.ods.AoException;

    /** The elements the element is related to. */
    public native ApplicationElement[] getAllRelatedElements() throws org.asam.ods.AoException;

    /** The elements related by the relationship. */
    public native ApplicationElement[] getRelatedElementsByRelationship(org.asam.ods.Relationship aeRelationship) throws org.asam.ods.AoException;

    /** The names of the elements the element is related to. */
    public native String[] listAllRelatedElements() throws org.asam.ods.AoException;

    /** The names of the elements related by the relationship. */
    public native String[] listRelatedElementsByRelationship(org.asam.ods.Relationship aeRelationship) throws org.asam.ods.AoException;
}
