package org.asam.ods;

/** The logical operators between query conditions. Equal when their values are equal. */
public final class SelOperator {
    public static final int _AND = 0;
    public static final SelOperator AND = new SelOperator(_AND);
    public static final int _OR = 1;
    public static final SelOperator OR = new SelOperator(_OR);
    public static final int _NOT = 2;
    public static final SelOperator NOT = new SelOperator(_NOT);
    public static final int _OPEN = 3;
    public static final SelOperator OPEN = new SelOperator(_OPEN);
    public static final int _CLOSE = 4;
    public static final SelOperator CLOSE = new SelOperator(_CLOSE);

    private final int value;

    public SelOperator(int value) {
        this.value = value;
    }

    public int value() {
        return value;
    }

    public static SelOperator from_int(int value) {
        return new SelOperator(value);
    }

    @Override
    public boolean equals(Object other) {
        return other instanceof SelOperator && (((SelOperator) other).value == value);
    }

    @Override
    public int hashCode() {
        return value;
    }

    @Override
    public String toString() {
        return "SelOperator(" + value + ")";
    }
}
