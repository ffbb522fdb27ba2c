package com.quendrel.ods.ivrel;

import static com.quendrel.ods.ivrel.TestStore.assertCode;
import static com.quendrel.ods.ivrel.TestStore.assertRaised;
import static com.quendrel.ods.ivrel.TestStore.raised;
import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.ArrayList;
import java.util.Arrays;
import java.util.HashMap;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;

import org.asam.ods.AoException;
import org.asam.ods.DataType;
import org.asam.ods.ElemId;
import org.asam.ods.ErrorCode;
import org.asam.ods.NameUnit;
import org.asam.ods.NameValueSeqUnit;
import org.asam.ods.NameValueUnit;
import org.asam.ods.SetType;
import org.asam.ods.TS_UnionSeq;
import org.asam.ods.TS_ValueSeq;
import org.junit.jupiter.api.Test;

/**
 * The natives of ValueMatrix, Column, Measurement, SMatLink and SubMatrix
 * over a store of measurements made in the test.
 */
public class MeasurementNativesTest {
    private static List<String> names(Column[] columns) throws AoException {
        List<String> names = new ArrayList<>();
        for (Column c : columns) {
            names.add(c.getName());
            c.delete();
        }
        return names;
    }

    private static Column column(ValueMatrix matrix, String name, DataSession s) throws AoException {
        Column[] found = matrix.getColumns(name);
        assertEquals(1, found.length, name);
        return s.keep(found[0]);
    }

    private static double[] doubles(TS_ValueSeq values) {
        return values.u.doubleVal();
    }

    private static NameValueSeqUnit doubleRecord(String name, double... values) {
        TS_UnionSeq u = new TS_UnionSeq();
        u.doubleVal(values);
        short[] flags = new short[values.length];
        Arrays.fill(flags, (short) 15);
        return new NameValueSeqUnit(name, new TS_ValueSeq(u, flags), "");
    }

    /** One row of the three columns of submatrix s1, each value given. */
    private static NameValueSeqUnit[] row(double time, double speed, double plain) {
        return new NameValueSeqUnit[] {doubleRecord("time", time), doubleRecord("speed", speed),
                doubleRecord("plain", plain)};
    }

    @Test
    public void aMeasurementsMatrixListsItsColumnsInArraysOfTheirClass() throws Exception {
        try (DataSession s = new DataSession(TestStore.data())) {
            ValueMatrix matrix = s.keep(s.measurement(1).getValueMatrix());
            assertEquals(3, matrix.getColumnCount());
            assertEquals(5, matrix.getRowCount());
            Column[] all = matrix.getColumns("*");
            assertEquals(Column[].class, all.getClass());
            assertEquals(List.of("time", "speed", "plain"), names(all));
            assertArrayEquals(new String[] {"time", "speed", "plain"}, matrix.listColumns("*"));
            assertArrayEquals(new String[] {"time"}, matrix.listIndependentColumns("*"));
            assertEquals(List.of("time"), names(matrix.getIndependentColumns("t*")));
            // No scaling column: empty arrays of their class, nothing raised.
            Column[] scaling = matrix.getScalingColumns("*");
            assertEquals(Column[].class, scaling.getClass());
            assertEquals(0, scaling.length);
            assertEquals(0, matrix.listScalingColumns("*").length);
            assertCode(raised(() -> matrix.addColumn(new NameUnit("extra", "s"))), ErrorCode._AO_NOT_IMPLEMENTED);

            // The same through the access object and through the submatrix.
            ValueMatrix byId = s.keep(s.access.getValueMatrix(new ElemId(s.aid("Measurement"), DataSession.id(1))));
            assertEquals(5, byId.getRowCount());
            SubMatrix sub = s.submatrix(1);
            assertArrayEquals(new String[] {"time", "speed", "plain"}, sub.listColumns("*"));
            assertEquals(List.of("speed"), names(sub.getColumns("sp*")));
            assertEquals(3, s.keep(sub.getValueMatrix()).getColumnCount());
            // An instance of another base element has no matrix.
            AoException e = raised(() -> s.access.getValueMatrix(new ElemId(s.aid("Test"), DataSession.id(1))));
            assertCode(e, ErrorCode._AO_INVALID_BASETYPE);
        }
    }

    @Test
    public void valueVectorsAndRowsComeInTheColumnsTypeAndUnit() throws Exception {
        try (DataSession s = new DataSession(TestStore.data())) {
            ValueMatrix matrix = s.keep(s.measurement(1).getValueMatrix());
            Column speed = column(matrix, "speed", s);
            TS_ValueSeq all = matrix.getValueVector(speed, 0, 0);
            assertEquals(DataType.DT_DOUBLE, all.u.discriminator());
            assertArrayEquals(new double[] {10, 11, 12, 13, 14}, doubles(all));
            assertArrayEquals(new short[] {15, 15, 15, 15, 15}, all.flag);
            assertArrayEquals(new double[] {11, 12}, doubles(matrix.getValueVector(speed, 1, 2)));
            // A start past the rows: null and the API's report.
            AoException e = raised(() -> assertNull(matrix.getValueVector(speed, 6, 1)));
            assertRaised(e, ErrorCode._AO_BAD_PARAMETER, 0);
            assertTrue(e.reason.contains("startPoint 6"), e.reason);

            Column time = column(matrix, "time", s);
            assertEquals("s", time.getUnit());
            time.setUnit("ms");
            assertEquals("ms", time.getUnit());
            assertArrayEquals(new double[] {0, 500, 1000}, doubles(matrix.getValueVector(time, 0, 3)));
            time.setUnit("");

            NameValueSeqUnit[] rows = matrix.getValue(new Column[] {speed, time}, 3, 0);
            assertEquals(NameValueSeqUnit[].class, rows.getClass());
            assertEquals(2, rows.length);
            assertEquals("speed", rows[0].valName);
            assertArrayEquals(new double[] {13, 14}, doubles(rows[0].value));
            assertEquals("time", rows[1].valName);
            assertArrayEquals(new double[] {1.5, 2}, doubles(rows[1].value));
            // No column: none reaches the API, which reports it.
            e = raised(() -> matrix.getValue(new Column[0], 0, 0));
            assertRaised(e, ErrorCode._AO_BAD_PARAMETER, 0);

            // The merged measurement: where submatrix b has no point, flag 0.
            ValueMatrix merged = s.keep(s.measurement(2).getValueMatrix());
            assertEquals(4, merged.getRowCount());
            TS_ValueSeq temp = merged.getValueVector(column(merged, "temp", s), 0, 0);
            assertArrayEquals(new short[] {0, 15, 15, 15}, temp.flag);
        }
    }

    @Test
    public void aMeasurementPointIteratesTheValuesOfOneRow() throws Exception {
        try (DataSession s = new DataSession(TestStore.data())) {
            ValueMatrix matrix = s.keep(s.measurement(1).getValueMatrix());
            NameValueUnitIterator point = s.keep(matrix.getValueMeaPoint(2));
            assertEquals(3, point.getCount());
            NameValueUnit[] first = point.nextN(2);
            assertEquals(NameValueUnit[].class, first.getClass());
            assertEquals("time", first[0].valName);
            assertEquals(1.0, first[0].value.u.doubleVal());
            assertEquals("speed", first[1].valName);
            assertEquals(12.0, first[1].value.u.doubleVal());
            assertEquals(1, point.nextN(5).length);
            NameValueUnit[] end = point.nextN(1);
            assertEquals(NameValueUnit[].class, end.getClass());
            assertEquals(0, end.length);
            assertNull(point.nextOne());
            point.reset();
            assertEquals("time", point.nextOne().valName);
            AoException e = raised(() -> assertNull(matrix.getValueMeaPoint(5)));
            assertRaised(e, ErrorCode._AO_BAD_PARAMETER, 0);
            assertTrue(e.reason.contains("meaPoint = 5 out of range"), e.reason);
        }
    }

    @Test
    public void columnsTellTheirQuantityAndRole() throws Exception {
        try (DataSession s = new DataSession(TestStore.data())) {
            ValueMatrix matrix = s.keep(s.measurement(1).getValueMatrix());
            Column plain = column(matrix, "plain", s);
            assertEquals("plain", plain.getName());
            assertEquals(DataType.DT_DOUBLE, plain.getDataType());
            InstanceElement quantity = s.keep(plain.getSourceMQ());
            assertEquals(InstanceElement.class, quantity.getClass());
            assertEquals("plain", quantity.getName());
            assertEquals(3L, DataSession.value(quantity.getId()));
            assertCode(raised(plain::getFormula), ErrorCode._AO_NOT_IMPLEMENTED);
            assertFalse(plain.isIndependent());
            assertFalse(plain.isScaling());
            plain.setIndependent(true);
            assertTrue(plain.isIndependent());
            plain.setIndependent(false);
            plain.setScaling(true);
            assertTrue(plain.isScaling());
            assertArrayEquals(new String[] {"plain"}, matrix.listScalingColumns("*"));
            plain.setScaling(false);
            assertFalse(plain.isScaling());
        }
    }

    @Test
    public void aRefusedRoleChangeRaises() throws Exception {
        // The local columns are readable, not writable, for the tests' group.
        try (DataSession s = new DataSession(TestStore.securedColumns())) {
            ValueMatrix matrix = s.keep(s.measurement(1).getValueMatrix());
            Column plain = column(matrix, "plain", s);
            assertRaised(raised(() -> plain.setIndependent(true)), ErrorCode._AO_ACCESS_DENIED, 0);
            assertFalse(plain.isIndependent());
            assertRaised(raised(() -> plain.setScaling(true)), ErrorCode._AO_ACCESS_DENIED, 0);
            assertFalse(plain.isScaling());
        }
    }

    @Test
    public void matrixWritesWithEverySetType() throws Exception {
        try (DataSession s = new DataSession(TestStore.freshData())) {
            s.session.startTransaction();
            ValueMatrix matrix = s.keep(s.submatrix(1).getValueMatrix());
            Column speed = column(matrix, "speed", s);
            matrix.setValue(SetType.INSERT, 1, row(0.25, 90, 9));
            assertArrayEquals(new double[] {10, 90, 11, 12, 13, 14}, doubles(matrix.getValueVector(speed, 0, 0)));
            // APPEND passes its start point unchanged; the API does not use it.
            matrix.setValue(SetType.APPEND, 99, row(3, 15, 6));
            assertArrayEquals(new double[] {10, 90, 11, 12, 13, 14, 15}, doubles(matrix.getValueVector(speed, 0, 0)));
            matrix.setValue(SetType.UPDATE, 0, new NameValueSeqUnit[] {doubleRecord("speed", 1, 2)});
            assertArrayEquals(new double[] {1, 2, 11, 12, 13, 14, 15}, doubles(matrix.getValueVector(speed, 0, 0)));
            matrix.setValue(SetType.REMOVE, 5, new NameValueSeqUnit[] {doubleRecord("speed", 0, 0)});
            assertArrayEquals(new double[] {1, 2, 11, 12, 13}, doubles(matrix.getValueVector(speed, 0, 0)));
            assertEquals(5, matrix.getRowCount());
            matrix.removeValueMeaPoint(new String[] {"time", "speed", "plain"}, 0, 2);
            assertArrayEquals(new double[] {11, 12, 13}, doubles(matrix.getValueVector(speed, 0, 0)));
            AoException e = raised(() -> matrix.removeValueMeaPoint(new String[] {"speed"}, 0, 1));
            assertRaised(e, ErrorCode._AO_BAD_PARAMETER, 0);
            assertTrue(e.reason.contains("not covered"), e.reason);
            // A null set type reaches the API as none: refused, nothing written.
            e = raised(() -> matrix.setValue(null, 0, row(1, 1, 1)));
            assertEquals(3, matrix.getRowCount());
            s.session.commitTransaction();
        }
    }

    /**
     * A long column read whole, from a start row, as a window across the
     * parts a long read goes in, and in another unit: the values and flags
     * the rows hold, as a short read gives them.
     */
    @Test
    public void longColumnsReadEveryRowAndFlag() throws Exception {
        final int added = 1_100_000;
        double[] time = new double[added];
        double[] plain = new double[added];
        short[] flags = new short[added];
        for (int i = 0; i < added; ++i) {
            time[i] = 3 + i * 0.5;
            plain[i] = i % 1000 - 0.25;
            flags[i] = (short) (i % 7 == 0 ? 3 : 15);
        }
        try (DataSession s = new DataSession(TestStore.freshData())) {
            s.session.startTransaction();
            ValueMatrix matrix = s.keep(s.submatrix(1).getValueMatrix());
            TS_UnionSeq u = new TS_UnionSeq();
            u.doubleVal(plain);
            short[] plainFlags = flags.clone();
            matrix.setValue(SetType.APPEND, 0, new NameValueSeqUnit[] {doubleRecord("time", time),
                    doubleRecord("speed", plain), new NameValueSeqUnit("plain", new TS_ValueSeq(u, plainFlags), "")});
            s.session.commitTransaction();
            final int rows = 5 + added;
            double[] allTime = new double[rows];
            double[] allPlain = new double[rows];
            short[] allFlags = new short[rows];
            double[] stored = {0, 0.5, 1, 1.5, 2};
            for (int i = 0; i < rows; ++i) {
                allTime[i] = i < 5 ? stored[i] : time[i - 5];
                allPlain[i] = i < 5 ? i + 1 : plain[i - 5];
                allFlags[i] = i < 5 ? 15 : flags[i - 5];
            }
            ValueMatrix fresh = s.keep(s.submatrix(1).getValueMatrix());
            assertEquals(rows, fresh.getRowCount());
            Column plainColumn = column(fresh, "plain", s);
            int[][] windows = {{0, 0}, {0, rows}, {100_000, 0}, {1, 1_048_577}, {rows - 1, 0}, {rows - 300_000, 5}};
            for (int[] w : windows) {
                String what = "start " + w[0] + " count " + w[1];
                int to = w[1] == 0 ? rows : w[0] + w[1];
                TS_ValueSeq got = fresh.getValueVector(plainColumn, w[0], w[1]);
                assertEquals(DataType.DT_DOUBLE, got.u.discriminator(), what);
                assertArrayEquals(Arrays.copyOfRange(allPlain, w[0], to), doubles(got), what);
                assertArrayEquals(Arrays.copyOfRange(allFlags, w[0], to), got.flag, what);
            }
            // Another unit converts every part.
            Column timeColumn = column(fresh, "time", s);
            timeColumn.setUnit("ms");
            double[] inMs = doubles(fresh.getValueVector(timeColumn, 0, 0));
            assertEquals(rows, inMs.length);
            for (int i = 0; i < rows; i += 9973) {
                assertEquals(allTime[i] * 1000, inMs[i], 1e-9, "row " + i);
            }
            assertEquals(allTime[rows - 1] * 1000, inMs[rows - 1], 1e-9);
        }
    }

    @Test
    public void aFlagStreamShorterThanItsValuesIsRefused() throws Exception {
        try (DataSession s = new DataSession(TestStore.freshData())) {
            s.session.startTransaction();
            ValueMatrix matrix = s.keep(s.submatrix(1).getValueMatrix());
            TS_UnionSeq speeds = new TS_UnionSeq();
            speeds.doubleVal(new double[] {20, 21, 22});
            NameValueSeqUnit[] values = {doubleRecord("time", 5, 6, 7),
                    new NameValueSeqUnit("speed", new TS_ValueSeq(speeds, new short[] {15}), ""),
                    doubleRecord("plain", 1, 2, 3)};
            for (SetType type : new SetType[] {SetType.APPEND, SetType.INSERT, SetType.UPDATE}) {
                AoException e = raised(() -> matrix.setValue(type, 0, values));
                assertCode(e, ErrorCode._AO_BAD_PARAMETER);
                assertTrue(e.reason.contains("1 flags for 3 values"), e.reason);
                assertEquals(5, matrix.getRowCount());
            }
            // No flags: every value valid.
            values[1] = new NameValueSeqUnit("speed", new TS_ValueSeq(speeds, new short[0]), "");
            matrix.setValue(SetType.APPEND, 0, values);
            assertEquals(8, matrix.getRowCount());
            s.session.abortTransaction();
        }
    }

    @Test
    public void matrixValuesThatConvertOnlyInPartAreNotWritten() throws Exception {
        try (DataSession s = new DataSession(TestStore.freshData())) {
            s.session.startTransaction();
            ValueMatrix matrix = s.keep(s.submatrix(1).getValueMatrix());
            // A column of booleans does not convert: the record comes without
            // values.  The write is not tried, and what is raised names the
            // conversion, not a later refusal of the short record.
            TS_UnionSeq flags = new TS_UnionSeq();
            flags.booleanVal(new boolean[] {true});
            NameValueSeqUnit odd = new NameValueSeqUnit("nosuch", new TS_ValueSeq(flags, new short[] {15}), "");
            NameValueSeqUnit[] values = Arrays.copyOf(row(9, 9, 9), 4);
            values[3] = odd;
            AoException e = raised(() -> matrix.setValue(SetType.APPEND, 0, values));
            assertCode(e, ErrorCode._AO_NOT_IMPLEMENTED);
            assertEquals(5, matrix.getRowCount());
            Column speed = column(matrix, "speed", s);
            assertArrayEquals(new double[] {10, 11, 12, 13, 14}, doubles(matrix.getValueVector(speed, 0, 0)));
            s.session.abortTransaction();
        }
    }

    /** The six rows of every column of the measurements of every representation (DataModel.KINDS). */
    private static final Map<String, double[]> KINDS = new LinkedHashMap<>();

    static {
        KINDS.put("t", new double[] {0, 1, 2, 3, 4, 5});
        KINDS.put("explicit", new double[] {10, 11, 12, 13, 14, 15});
        KINDS.put("constant", new double[] {7, 7, 7, 7, 7, 7});
        KINDS.put("linear", new double[] {1, 3, 5, 7, 9, 11});
        KINDS.put("saw", new double[] {0, 1, 2, 0, 1, 2});
        KINDS.put("raw_linear", new double[] {20, 21, 22, 23, 24, 25});
        KINDS.put("raw_polynomial", new double[] {1, 2, 5, 10, 17, 26});
        KINDS.put("external", new double[] {30, 31, 32, 33, 34, 35});
        KINDS.put("raw_linear_external", new double[] {20, 21, 22, 23, 24, 25});
        KINDS.put("raw_polynomial_external", new double[] {1, 2, 5, 10, 17, 26});
        KINDS.put("calibrated", new double[] {0.5, 1.5, 2.5, 3.5, 4.5, 5.5});
        KINDS.put("calibrated_external", new double[] {0.5, 1.5, 2.5, 3.5, 4.5, 5.5});
    }

    /** Rows from..to - 1 of the values, each times the factor. */
    private static double[] rows(double[] all, int from, int to, double factor) {
        double[] out = Arrays.copyOfRange(all, from, to);
        for (int i = 0; i < out.length; ++i) {
            out[i] *= factor;
        }
        return out;
    }

    private static short[] allFlags(int count) {
        short[] flags = new short[count];
        Arrays.fill(flags, (short) 15);
        return flags;
    }

    /**
     * Every read of the matrix gives the same value for the same cell,
     * whatever the column's representation: one column over a window from
     * any row, one row of it, every column from a start row, one
     * measurement point; as stored, with every column in ms (each value
     * times 1000), and for quantities without a unit.  The values are
     * those the C API's reads give.
     */
    @Test
    public void everyReadOfAMatrixGivesOneValueForOneCell() throws Exception {
        try (DataSession s = new DataSession(TestStore.representations())) {
            Object[][] passes = {{1L, "s", 1.0}, {1L, "ms", 1000.0}, {2L, "", 1.0}};
            for (Object[] pass : passes) {
                String unit = (String) pass[1];
                double factor = (Double) pass[2];
                ValueMatrix matrix = s.keep(s.measurement((Long) pass[0]).getValueMatrix());
                Column[] columns = matrix.getColumns("*");
                for (Column c : columns) {
                    s.keep(c);
                    if (unit.equals("ms")) {
                        c.setUnit("ms");
                    }
                }
                assertEquals(KINDS.size(), columns.length);
                for (int p = 0; p < 6; ++p) {
                    String at = " at row " + p + " of measurement " + pass[0] + " in '" + unit + "'";
                    Map<String, Double> point = new HashMap<>();
                    NameValueUnitIterator it = s.keep(matrix.getValueMeaPoint(p));
                    for (NameValueUnit v : it.nextN(100)) {
                        assertEquals(15, v.value.flag, v.valName + at);
                        assertEquals(unit, v.unit, v.valName + at);
                        point.put(v.valName, v.value.u.doubleVal());
                    }
                    Map<String, NameValueSeqUnit> several = new HashMap<>();
                    for (NameValueSeqUnit v : matrix.getValue(columns, p, 0)) {
                        several.put(v.valName, v);
                    }
                    for (Column c : columns) {
                        String name = c.getName();
                        double[] all = KINDS.get(name);
                        assertNotNull(all, name);
                        double[] fromHere = rows(all, p, 6, factor);
                        assertEquals(all[p] * factor, point.get(name), name + at + ": the point");
                        NameValueSeqUnit many = several.get(name);
                        assertNotNull(many, name + at);
                        assertEquals(unit, many.unit, name + at);
                        assertArrayEquals(fromHere, doubles(many.value), name + at + ": several columns");
                        assertArrayEquals(allFlags(6 - p), many.value.flag, name + at);
                        TS_ValueSeq window = matrix.getValueVector(c, p, 0);
                        assertArrayEquals(fromHere, doubles(window), name + at + ": the window");
                        assertArrayEquals(allFlags(6 - p), window.flag, name + at);
                        assertArrayEquals(new double[] {all[p] * factor}, doubles(matrix.getValueVector(c, p, 1)),
                                name + at + ": one row");
                    }
                }
            }
        }
    }

    /** After appends, committed, a new session reads a window of the appended rows as its own. */
    @Test
    public void windowsOfAppendedRowsReadTheirOwnRows() throws Exception {
        TestStore store = TestStore.freshData();
        try (DataSession s = new DataSession(store)) {
            s.session.startTransaction();
            ValueMatrix matrix = s.keep(s.submatrix(1).getValueMatrix());
            matrix.setValue(SetType.APPEND, 0, row(2.5, 15, 6));
            matrix.setValue(SetType.APPEND, 0, row(3, 16, 7));
            s.session.commitTransaction();
        }
        try (DataSession s = new DataSession(store)) {
            ValueMatrix matrix = s.keep(s.submatrix(1).getValueMatrix());
            Column plain = column(matrix, "plain", s);
            assertArrayEquals(new double[] {4, 5, 6}, doubles(matrix.getValueVector(plain, 3, 3)));
            assertArrayEquals(new double[] {6, 7}, doubles(matrix.getValueVector(plain, 5, 0)));
            NameValueSeqUnit[] rows = matrix.getValue(new Column[] {plain, column(matrix, "speed", s)}, 4, 2);
            assertArrayEquals(new double[] {5, 6}, doubles(rows[0].value));
            assertArrayEquals(new double[] {14, 15}, doubles(rows[1].value));
            NameValueUnitIterator point = s.keep(matrix.getValueMeaPoint(6));
            for (NameValueUnit v : point.nextN(10)) {
                if (v.valName.equals("plain")) {
                    assertEquals(7.0, v.value.u.doubleVal());
                }
            }
            assertArrayEquals(new double[] {1, 2, 3, 4, 5, 6, 7}, doubles(matrix.getValueVector(plain, 0, 0)));
        }
    }

    @Test
    public void aMeasurementMakesAndListsItsLinks() throws Exception {
        try (DataSession s = new DataSession(TestStore.data())) {
            Measurement m = s.measurement(2);
            SMatLink[] none = m.getSMatLinks();
            assertEquals(SMatLink[].class, none.getClass());
            SMatLink link = s.keep(m.createSMatLink());
            assertNotNull(link);
            SMatLink[] links = m.getSMatLinks();
            assertEquals(SMatLink[].class, links.getClass());
            assertEquals(none.length + 1, links.length);
            for (SMatLink l : links) {
                l.delete();
                assertFalse(l.isBound());
            }
            for (SMatLink l : none) {
                l.delete();
            }
        }
    }

    @Test
    public void staticCreatesMakeObjectsTheirDeletesGiveBack() throws AoException {
        // Without a source the API makes no matrix and no column, and a link
        // without a measurement.
        assertEquals(0L, ValueMatrix.create());
        assertEquals(0L, Column.create());
        SMatLink link = new SMatLink(SMatLink.create());
        assertTrue(link.isBound());
        link.delete();
        assertFalse(link.isBound());
    }
}
