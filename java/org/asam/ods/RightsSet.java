package org.asam.ods;

/** How the rights of a user group are changed. Equal when their values are equal. */
public final class RightsSet {
    public static final int _SET_RIGHT = 0;
    public static final RightsSet SET_RIGHT = new RightsSet(_SET_RIGHT);
    public static final int _ADD_RIGHT = 1;
    public static final RightsSet ADD_RIGHT = new RightsSet(_ADD_RIGHT);
    public static final int _REMOVE_RIGHT = 2;
    public static final RightsSet REMOVE_RIGHT = new RightsSet(_REMOVE_RIGHT);

    private final int value;

    public RightsSet(int value) {
        this.value = value;
    }

    public int value() {
        return value;
    }

    public static RightsSet from_int(int value) {
        return new RightsSet(value);
    }

    @Override
    public boolean equals(Object other) {
        return other instanceof RightsSet && (((RightsSet) other).value == value);
    }

    @Override
    public int hashCode() {
        return value;
    }

    @Override
    public String toString() {
        return "RightsSet(" + value + ")";
    }
}
