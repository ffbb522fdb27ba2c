package com.quendrel.ods.ivrel;

/** Proxy of the API's ApplElemAccess. */
public class ApplElemAccess extends NativeObject {
    public ApplElemAccess(long cObjPtr) {
        super(cObjPtr);
    }

    /** A new API object made with empty arguments; its address, 0 when none was made. */
    public static native long create();

    /** Gives back this proxy's reference; the proxy stands for nothing afterwards. */
    public native void delete() throws org.asam.ods.AoException;

    /** The element result sets of the query; howMany values per column directly, the rest through iterators. */
    public native org.asam.ods.ElemResultSet[] getInstances(org.asam.ods.QueryStructure aoq, int howMany) throws org.asam.ods.AoException;

    /** The value matrix of the measurement or submatrix instance. */
    public native ValueMatrix getValueMatrix(org.asam.ods.ElemId elem) throws org.asam.ods.AoException;

    /** The element's access-control list; null, without a raise, when there is none. */
    public native org.asam.ods.ACL[] getElementRights(org.asam.ods.T_LONGLONG aid) throws org.asam.ods.AoException;

    /** The attribute's access-control list; null, without a raise, when there is none. */
    public native org.asam.ods.ACL[] getAttributeRights(org.asam.ods.T_LONGLONG aid, String attrName) throws org.asam.ods.AoException;

    /** The instance's access-control list; null, without a raise, when there is none. */
    public native org.asam.ods.ACL[] getInstanceRights(org.asam.ods.T_LONGLONG aid, org.asam.ods.T_LONGLONG iid) throws org.asam.ods.AoException;

    /** Sets, adds or removes rights of a user group on the element. */
    public native void setElementRights(org.asam.ods.T_LONGLONG aid, org.asam.ods.T_LONGLONG usergroupId, int rights, org.asam.ods.RightsSet set) throws org.asam.ods.AoException;

    /** Sets, adds or removes rights of a user group on the attribute. */
    public native void setAttributeRights(org.asam.ods.T_LONGLONG aid, String attrName, org.asam.ods.T_LONGLONG usergroupId, int rights, org.asam.ods.RightsSet set) throws org.asam.ods.AoException;

    /** Sets, adds or removes rights of a user group on the instances. */
    public native void setInstanceRights(org.asam.ods.T_LONGLONG aid, org.asam.ods.T_LONGLONG[] instIds, org.asam.ods.T_LONGLONG usergroupId, int rights, org.asam.ods.RightsSet set) throws org.asam.ods.AoException;

    /** The element's initial rights; null, without a raise, when there are none. */
    public native org.asam.ods.InitialRight[] getElementInitialRights(org.asam.ods.T_LONGLONG aid) throws org.asam.ods.AoException;

    /** The instance's initial rights; null, without a raise, when there are none. */
    public native org.asam.ods.InitialRight[] getInstanceInitialRights(org.asam.ods.T_LONGLONG aid, org.asam.ods.T_LONGLONG iid) throws org.asam.ods.AoException;

    /** Sets, adds or removes initial rights of a user group on the element for the referencing element. */
    public native void setElementInitialRights(org.asam.ods.T_LONGLONG aid, org.asam.ods.T_LONGLONG usergroupId, int rights, org.asam.ods.T_LONGLONG refAid, org.asam.ods.RightsSet set) throws org.asam.ods.AoException;

    /** Sets, adds or removes initial rights of a user group on the instances for the referencing element. */
    public native void setInstanceInitialRights(org.asam.ods.T_LONGLONG aid, org.asam.ods.T_LONGLONG[] instIds, org.asam.ods.T_LONGLONG usergroupId, int rights, org.asam.ods.T_LONGLONG refAid, org.asam.ods.RightsSet set) throws org.asam.ods.AoException;

    /** The names of the element's references that give initial rights. */
    public native String[] getInitialRightReference(org.asam.ods.T_LONGLONG aid) throws org.asam.ods.AoException;

    /** Marks (SET_RIGHT, ADD_RIGHT) or unmarks (REMOVE_RIGHT) a reference as giving initial rights. */
    public native void setInitialRightReference(org.asam.ods.T_LONGLONG aid, String refName, org.asam.ods.RightsSet set) throws org.asam.ods.AoException;

    /** The ids of the instances related to the instance through the relation of the name. */
    public native org.asam.ods.T_LONGLONG[] getRelInst(org.asam.ods.ElemId elem, String relName) throws org.asam.ods.AoException;

    /** Inserts, appends, updates or removes the instances related through the relation of the name. */
    public native void setRelInst(org.asam.ods.ElemId elem, String relName, org.asam.ods.T_LONGLONG[] instIds, org.asam.ods.SetType type) throws org.asam.ods.AoException;

    /** The result sets of the extended query; howMany rows directly, the rest through an iterator. */
    public native org.asam.ods.ResultSetExt[] getInstancesExt(org.asam.ods.QueryStructureExt aoq, int howMany) throws org.asam.ods.AoException;

    /** Inserts instances, one per row of the value columns; their ids. */
    public native org.asam.ods.ElemId[] insertInstances(org.asam.ods.AIDNameValueSeqUnitId[] val) throws org.asam.ods.AoException;

    /** Updates the values of the instances the id column names. */
    public native void updateInstances(org.asam.ods.AIDNameValueSeqUnitId[] val) throws org.asam.ods.AoException;

    /** Deletes the instances of the element of the ids. */
    public native void deleteInstances(org.asam.ods.T_LONGLONG aid, org.asam.ods.T_LONGLONG[] instIds) throws org.asam.ods.AoException;
}
