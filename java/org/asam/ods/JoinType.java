package org.asam.ods;

/** The kind of a join. Equal when their values are equal. */
public final class JoinType {
    public static final int _JTDEFAULT = 0;
    public static final JoinType JTDEFAULT = new JoinType(_JTDEFAULT);
    public static final int _JTOUTER = 1;
    public static final JoinType JTOUTER = new JoinType(_JTOUTER);

    private final int value;

    public JoinType(int value) {
        this.value = value;
    }

    public int value() {
        return value;
    }

    public static JoinType from_int(int value) {
        return new JoinType(value);
    }

    @Override
    public boolean equals(Object other) {
        return other instanceof JoinType && (((JoinType) other).value == value);
    }

    @Override
    public int hashCode() {
        return value;
    }

    @Override
    public String toString() {
        return "JoinType(" + value + ")";
    }
}
