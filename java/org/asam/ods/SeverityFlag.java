package org.asam.ods;

/** The severity of an AoException. Equal when their values are equal. */
public final class SeverityFlag {
    public static final int _SUCCESS = 0;
    public static final SeverityFlag SUCCESS = new SeverityFlag(_SUCCESS);
    public static final int _INFORMATION = 1;
    public static final SeverityFlag INFORMATION = new SeverityFlag(_INFORMATION);
    public static final int _WARNING = 2;
    public static final SeverityFlag WARNING = new SeverityFlag(_WARNING);
    public static final int _ERROR = 3;
    public static final SeverityFlag ERROR = new SeverityFlag(_ERROR);

    private final int value;

    public SeverityFlag(int value) {
        this.value = value;
    }

    public int value() {
        return value;
    }

    public static SeverityFlag from_int(int value) {
        return new SeverityFlag(value);
    }

    @Override
    public boolean equals(Object other) {
        return other instanceof SeverityFlag && (((SeverityFlag) other).value == value);
    }

    @Override
    public int hashCode() {
        return value;
    }

    @Override
    public String toString() {
        return "SeverityFlag(" + value + ")";
    }
}
