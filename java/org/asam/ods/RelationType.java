package org.asam.ods;

/** The type of an application relation. Equal when their values are equal. */
public final class RelationType {
    public static final int _FATHER_CHILD = 0;
    public static final RelationType FATHER_CHILD = new RelationType(_FATHER_CHILD);
    public static final int _INFO = 1;
    public static final RelationType INFO = new RelationType(_INFO);
    public static final int _INHERITANCE = 2;
    public static final RelationType INHERITANCE = new RelationType(_INHERITANCE);

    private final int value;

    public RelationType(int value) {
        this.value = value;
    }

    public int value() {
        return value;
    }

    public static RelationType from_int(int value) {
        return new RelationType(value);
    }

    @Override
    public boolean equals(Object other) {
        return other instanceof RelationType && (((RelationType) other).value == value);
    }

    @Override
    public int hashCode() {
        return value;
    }

    @Override
    public String toString() {
        return "RelationType(" + value + ")";
    }
}
