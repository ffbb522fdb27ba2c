package com.quendrel.ods.ivrel;

import java.util.Arrays;

/**
 * Splits a column's flat values into its rows: row i runs from starts[i] to
 * starts[i + 1], the last to the end.  The binding hands a column over in
 * one piece and lets the virtual machine cut it.  The starts ascend within
 * the values (the binding checks them).
 */
public final class Rows {
    private Rows() {
    }

    private static int end(int[] starts, int i, int length) {
        return i + 1 < starts.length ? starts[i + 1] : length;
    }

    public static short[][] shorts(short[] values, int[] starts) {
        short[][] rows = new short[starts.length][];
        for (int i = 0; i < starts.length; ++i) {
            rows[i] = Arrays.copyOfRange(values, starts[i], end(starts, i, values.length));
        }
        return rows;
    }

    public static float[][] floats(float[] values, int[] starts) {
        float[][] rows = new float[starts.length][];
        for (int i = 0; i < starts.length; ++i) {
            rows[i] = Arrays.copyOfRange(values, starts[i], end(starts, i, values.length));
        }
        return rows;
    }

    public static int[][] ints(int[] values, int[] starts) {
        int[][] rows = new int[starts.length][];
        for (int i = 0; i < starts.length; ++i) {
            rows[i] = Arrays.copyOfRange(values, starts[i], end(starts, i, values.length));
        }
        return rows;
    }

    public static double[][] doubles(double[] values, int[] starts) {
        double[][] rows = new double[starts.length][];
        for (int i = 0; i < starts.length; ++i) {
            rows[i] = Arrays.copyOfRange(values, starts[i], end(starts, i, values.length));
        }
        return rows;
    }
}
