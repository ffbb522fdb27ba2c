package com.quendrel.ods.ivrel;

/** Proxy of the API's AoSession. */
public class AoSession extends NativeObject {
    public AoSession(long cObjPtr) {
        super(cObjPtr);
    }

    /** A new API object made with empty arguments; its address, 0 when none was made. */
    public static native long create();

    /** Gives back this proxy's reference; the proxy stands for nothing afterwards. */
    public native void delete() throws org.asam.ods.AoException;

    /** Closes the session. */
    public native void close() throws org.asam.ods.AoException;

    /** Opens a transaction. */
    public native void startTransaction() throws org.asam.ods.AoException;

    /** Writes the open transaction's changes. */
    public native void commitTransaction() throws org.asam.ods.AoException;

    /** Undoes the open transaction's changes. */
    public native void abortTransaction() throws org.asam.ods.AoException;

    /** Not implemented: always raises AO_NOT_IMPLEMENTED with severity WARNING. */
    public native void flush() throws org.asam.ods.AoException;

    /** The session's name. */
    public native String getName() throws org.asam.ods.AoException;

    /** The session's description. */
    public native String getDescription() throws org.asam.ods.AoException;

    /** The session's type. */
    public native String getType() throws org.asam.ods.AoException;

    /** The session's element access. */
    public native ApplElemAccess getApplElemAccess() throws org.asam.ods.AoException;

    /** The session's application structure. */
    public native ApplicationStructure getApplicationStructure() throws org.asam.ods.AoException;

    /** The base structure. */
    public native BaseStructure getBaseStructure() throws org.asam.ods.AoException;

    /** The session's user instance. */
    public native InstanceElement getUser() throws org.asam.ods.AoException;

    /** A new session of the same user on the same service. */
    public native AoSession createCoSession() throws org.asam.ods.AoException;

    /** A new empty blob. */
    public native Blob createBlob() throws org.asam.ods.AoException;

    /** The application structure as one value: elements with their attributes, and relations. */
    public native org.asam.ods.ApplicationStructureValue getApplicationStructureValue() throws org.asam.ods.AoException;

    /** The context variables that match the pattern. */
    public native NameValueIterator getContext(String varPattern) throws org.asam.ods.AoException;

    /** The context variable of the name. */
    public native org.asam.ods.NameValue getContextByName(String varName) throws org.asam.ods.AoException;

    /** The names of the context variables that match the pattern. */
    public native NameIterator listContext(String varPattern) throws org.asam.ods.AoException;

    /** Removes the context variables that match the pattern. */
    public native void removeContext(String varPattern) throws org.asam.ods.AoException;

    /** Sets a context variable; a value that does not convert whole leaves the variable as it was. */
    public native void setContext(org.asam.ods.NameValue contextVariable) throws org.asam.ods.AoException;

    /** Sets a context variable to a text. */
    public native void setContextString(String varName, String value) throws org.asam.ods.AoException;

    /** Changes a user's password; the texts are never traced. True when changed. */
    public native boolean setPassword(String username, String oldPassword, String newPassword) throws org.asam.ods.AoException;

    /** Sets (true) or adds the initial rights of the instances the session makes from now on. */
    public native void setCurrentInitialRights(org.asam.ods.InitialRight[] irlEntries, boolean set) throws org.asam.ods.AoException;
}
