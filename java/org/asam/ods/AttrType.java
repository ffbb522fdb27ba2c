package org.asam.ods;

/** Which attributes a list names. Equal when their values are equal. */
public final class AttrType {
    public static final int _APPLATTR_ONLY = 0;
    public static final AttrType APPLATTR_ONLY = new AttrType(_APPLATTR_ONLY);
    public static final int _INSTATTR_ONLY = 1;
    public static final AttrType INSTATTR_ONLY = new AttrType(_INSTATTR_ONLY);
    public static final int _ALL = 2;
    public static final AttrType ALL = new AttrType(_ALL);

    private final int value;

    public AttrType(int value) {
        this.value = value;
    }

    public int value() {
        return value;
    }

    public static AttrType from_int(int value) {
        return new AttrType(value);
    }

    @Override
    public boolean equals(Object other) {
        return other instanceof AttrType && (((AttrType) other).value == value);
    }

    @Override
    public int hashCode() {
        return value;
    }

    @Override
    public String toString() {
        return "AttrType(" + value + ")";
    }
}
