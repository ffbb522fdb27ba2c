package org.asam.ods;

/** The role of a relation seen from one element. Equal when their values are equal. */
public final class Relationship {
    public static final int _FATHER = 0;
    public static final Relationship FATHER = new Relationship(_FATHER);
    public static final int _CHILD = 1;
    public static final Relationship CHILD = new Relationship(_CHILD);
    public static final int _INFO_TO = 2;
    public static final Relationship INFO_TO = new Relationship(_INFO_TO);
    public static final int _INFO_FROM = 3;
    public static final Relationship INFO_FROM = new Relationship(_INFO_FROM);
    public static final int _INFO_REL = 4;
    public static final Relationship INFO_REL = new Relationship(_INFO_REL);
    public static final int _SUPERTYPE = 5;
    public static final Relationship SUPERTYPE = new Relationship(_SUPERTYPE);
    public static final int _SUBTYPE = 6;
    public static final Relationship SUBTYPE = new Relationship(_SUBTYPE);
    public static final int _ALL_REL = 7;
    public static final Relationship ALL_REL = new Relationship(_ALL_REL);

    private final int value;

    public Relationship(int value) {
        this.value = value;
    }

    public int value() {
        return value;
    }

    public static Relationship from_int(int value) {
        return new Relationship(value);
    }

    @Override
    public boolean equals(Object other) {
        return other instanceof Relationship && (((Relationship) other).value == value);
    }

    @Override
    public int hashCode() {
        return value;
    }

    @Override
    public String toString() {
        return "Relationship(" + value + ")";
    }
}
