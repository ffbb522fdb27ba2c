package org.asam.ods;

/** The aggregate function of a selected attribute. Equal when their values are equal. */
public final class AggrFunc {
    public static final int _NONE = 0;
    public static final AggrFunc NONE = new AggrFunc(_NONE);
    public static final int _COUNT = 1;
    public static final AggrFunc COUNT = new AggrFunc(_COUNT);
    public static final int _DCOUNT = 2;
    public static final AggrFunc DCOUNT = new AggrFunc(_DCOUNT);
    public static final int _MIN = 3;
    public static final AggrFunc MIN = new AggrFunc(_MIN);
    public static final int _MAX = 4;
    public static final AggrFunc MAX = new AggrFunc(_MAX);
    public static final int _AVG = 5;
    public static final AggrFunc AVG = new AggrFunc(_AVG);
    public static final int _STDDEV = 6;
    public static final AggrFunc STDDEV = new AggrFunc(_STDDEV);
    public static final int _SUM = 7;
    public static final AggrFunc SUM = new AggrFunc(_SUM);
    public static final int _DISTINCT = 8;
    public static final AggrFunc DISTINCT = new AggrFunc(_DISTINCT);
    public static final int _POINT = 9;
    public static final AggrFunc POINT = new AggrFunc(_POINT);

    private final int value;

    public AggrFunc(int value) {
        this.value = value;
    }

    public int value() {
        return value;
    }

    public static AggrFunc from_int(int value) {
        return new AggrFunc(value);
    }

    @Override
    public boolean equals(Object other) {
        return other instanceof AggrFunc && (((AggrFunc) other).value == value);
    }

    @Override
    public int hashCode() {
        return value;
    }

    @Override
    public String toString() {
        return "AggrFunc(" + value + ")";
    }
}
