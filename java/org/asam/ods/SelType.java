package org.asam.ods;

/** What a selection item holds. Equal when their values are equal. */
public final class SelType {
    public static final int _SEL_VALUE_TYPE = 0;
    public static final SelType SEL_VALUE_TYPE = new SelType(_SEL_VALUE_TYPE);
    public static final int _SEL_OPERATOR_TYPE = 1;
    public static final SelType SEL_OPERATOR_TYPE = new SelType(_SEL_OPERATOR_TYPE);

    private final int value;

    public SelType(int value) {
        this.value = value;
    }

    public int value() {
        return value;
    }

    public static SelType from_int(int value) {
        return new SelType(value);
    }

    @Override
    public boolean equals(Object other) {
        return other instanceof SelType && (((SelType) other).value == value);
    }

    @Override
    public int hashCode() {
        return value;
    }

    @Override
    public String toString() {
        return "SelType(" + value + ")";
    }
}
