package com.quendrel.ods.ivrel;

/** Proxy of the API's EnumerationDefinition. */
public class EnumerationDefinition extends NativeObject {
    public EnumerationDefinition(long cObjPtr) {
        super(cObjPtr);
    }

    /** Gives back this proxy's reference; the proxy stands for nothing afterwards. */
    public native void delete() throws org.asam.ods.AoException;

    /** The enumeration's name. */
    public native String getName() throws org.asam.ods.AoException;

    /** Renames the enumeration. */
    public native void setName(String enumName) throws org.asam.ods.AoException;

    /** The enumeration's index; never raises. */
    public native int getIndex();

    /** The number of the item; raises when the API gives a negative number (which is returned as well). */
    public native int getItem(String itemName) throws org.asam.ods.AoException;

    /** The name of the item number. */
    public native String getItemName(int item) throws org.asam.ods.AoException;

    /** Adds an item. */
    public native void addItem(String itemName) throws org.asam.ods.AoException;

    /** Renames an item. */
    public native void renameItem(String oldItemName, String newItemName) throws org.asam.ods.AoException;

    /** The names of the items. */
    public native String[] listItemNames() throws org.asam.ods.AoException;
}
