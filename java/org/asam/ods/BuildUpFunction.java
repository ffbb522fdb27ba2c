package org.asam.ods;

/** How a value matrix is built from submatrices. Equal when their values are equal. */
public final class BuildUpFunction {
    public static final int _BUP_JOIN = 0;
    public static final BuildUpFunction BUP_JOIN = new BuildUpFunction(_BUP_JOIN);
    public static final int _BUP_MERGE = 1;
    public static final BuildUpFunction BUP_MERGE = new BuildUpFunction(_BUP_MERGE);
    public static final int _BUP_SORT = 2;
    public static final BuildUpFunction BUP_SORT = new BuildUpFunction(_BUP_SORT);

    private final int value;

    public BuildUpFunction(int value) {
        this.value = value;
    }

    public int value() {
        return value;
    }

    public static BuildUpFunction from_int(int value) {
        return new BuildUpFunction(value);
    }

    @Override
    public boolean equals(Object other) {
        return other instanceof BuildUpFunction && (((BuildUpFunction) other).value == value);
    }

    @Override
    public int hashCode() {
        return value;
    }

    @Override
    public String toString() {
        return "BuildUpFunction(" + value + ")";
    }
}
