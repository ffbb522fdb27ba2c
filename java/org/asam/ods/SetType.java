package org.asam.ods;

/** How a set of values or relations is changed. Equal when their values are equal. */
public final class SetType {
    public static final int _INSERT = 0;
    public static final SetType INSERT = new SetType(_INSERT);
    public static final int _APPEND = 1;
    public static final SetType APPEND = new SetType(_APPEND);
    public static final int _UPDATE = 2;
    public static final SetType UPDATE = new SetType(_UPDATE);
    public static final int _REMOVE = 3;
    public static final SetType REMOVE = new SetType(_REMOVE);

    private final int value;

    public SetType(int value) {
        this.value = value;
    }

    public int value() {
        return value;
    }

    public static SetType from_int(int value) {
        return new SetType(value);
    }

    @Override
    public boolean equals(Object other) {
        return other instanceof SetType && (((SetType) other).value == value);
    }

    @Override
    public int hashCode() {
        return value;
    }

    @Override
    public String toString() {
        return "SetType(" + value + ")";
    }
}
