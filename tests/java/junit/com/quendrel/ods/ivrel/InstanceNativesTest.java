package com.quendrel.ods.ivrel;

import static com.quendrel.ods.ivrel.DataSession.value;
import static com.quendrel.ods.ivrel.TestStore.assertCode;
import static com.quendrel.ods.ivrel.TestStore.assertEvent;
import static com.quendrel.ods.ivrel.TestStore.raised;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.lang.reflect.Array;
import java.util.ArrayList;
import java.util.List;
import java.util.function.Consumer;
import java.util.function.Function;

import org.asam.ods.AoException;
import org.asam.ods.AttrType;
import org.asam.ods.RightsSet;
import org.asam.ods.DataType;
import org.asam.ods.ErrorCode;
import org.asam.ods.NameUnit;
import org.asam.ods.NameValueUnit;
import org.asam.ods.T_COMPLEX;
import org.asam.ods.T_DCOMPLEX;
import org.asam.ods.T_ExternalReference;
import org.asam.ods.T_LONGLONG;
import org.asam.ods.TS_Union;
import org.asam.ods.TS_Value;
import org.junit.jupiter.api.Test;

/**
 * The natives of InstanceElement: name, id, path, compare, and values of
 * every data type the binding carries.
 */
public class InstanceNativesTest {
    /** A value in a form that compares by content. */
    static String render(Object value) throws AoException {
        if (value == null) {
            return "null";
        }
        if (value.getClass().isArray()) {
            List<String> items = new ArrayList<>();
            for (int i = 0; i < Array.getLength(value); ++i) {
                items.add(render(Array.get(value, i)));
            }
            return items.toString();
        }
        if (value instanceof T_LONGLONG v) {
            return v.high + ":" + v.low;
        }
        if (value instanceof T_COMPLEX v) {
            return v.r + "+" + v.i + "i";
        }
        if (value instanceof T_DCOMPLEX v) {
            return v.r + "+" + v.i + "i";
        }
        if (value instanceof T_ExternalReference v) {
            return v.description + "|" + v.mimeType + "|" + v.location;
        }
        if (value instanceof Blob v) {
            return v.getHeader() + render(v.get(0, 0));
        }
        return value.toString();
    }

    private record Kind(String attribute, DataType type, Consumer<TS_Union> set, Function<TS_Union, Object> get) {
    }

    private static NameValueUnit record(String name, Consumer<TS_Union> set, short flag) {
        TS_Union u = new TS_Union();
        set.accept(u);
        return new NameValueUnit(name, new TS_Value(u, flag), "");
    }

    private static List<Kind> kinds(Blob blob) {
        return List.of(new Kind("text", DataType.DT_STRING, u -> u.stringVal("hello"), TS_Union::stringVal),
                new Kind("small", DataType.DT_SHORT, u -> u.shortVal((short) -7), TS_Union::shortVal),
                new Kind("single", DataType.DT_FLOAT, u -> u.floatVal(1.5f), TS_Union::floatVal),
                new Kind("yes", DataType.DT_BOOLEAN, u -> u.booleanVal(true), TS_Union::booleanVal),
                new Kind("octet", DataType.DT_BYTE, u -> u.byteVal((byte) 200), TS_Union::byteVal),
                new Kind("count", DataType.DT_LONG, u -> u.longVal(123456), TS_Union::longVal),
                new Kind("real", DataType.DT_DOUBLE, u -> u.doubleVal(2.25), TS_Union::doubleVal),
                new Kind("big", DataType.DT_LONGLONG, u -> u.longlongVal(new T_LONGLONG(1, -2)),
                        TS_Union::longlongVal),
                new Kind("day", DataType.DT_DATE, u -> u.dateVal("20240102030405"), TS_Union::dateVal),
                new Kind("bytes", DataType.DT_BYTESTR, u -> u.bytestrVal(new byte[] {1, 2, 3}),
                        TS_Union::bytestrVal),
                new Kind("lump", DataType.DT_BLOB, u -> u.blobVal(blob), TS_Union::blobVal),
                new Kind("cplx", DataType.DT_COMPLEX, u -> u.complexVal(new T_COMPLEX(1, 2)), TS_Union::complexVal),
                new Kind("dcplx", DataType.DT_DCOMPLEX, u -> u.dcomplexVal(new T_DCOMPLEX(3, 4)),
                        TS_Union::dcomplexVal),
                new Kind("link", DataType.DT_EXTERNALREFERENCE,
                        u -> u.extRefVal(new T_ExternalReference("manual", "text/plain", "file:///m.txt")),
                        TS_Union::extRefVal),
                new Kind("status", DataType.DT_ENUM, u -> u.enumVal(2), TS_Union::enumVal),
                new Kind("texts", DataType.DS_STRING, u -> u.stringSeq(new String[] {"a", "", "c"}),
                        TS_Union::stringSeq),
                new Kind("smalls", DataType.DS_SHORT, u -> u.shortSeq(new short[] {1, -1}), TS_Union::shortSeq),
                new Kind("singles", DataType.DS_FLOAT, u -> u.floatSeq(new float[] {0.5f}), TS_Union::floatSeq),
                new Kind("yeses", DataType.DS_BOOLEAN, u -> u.booleanSeq(new boolean[] {true, false}),
                        TS_Union::booleanSeq),
                new Kind("octets", DataType.DS_BYTE, u -> u.byteSeq(new byte[] {9, 8}), TS_Union::byteSeq),
                new Kind("counts", DataType.DS_LONG, u -> u.longSeq(new int[] {1, 2, 3}), TS_Union::longSeq),
                new Kind("reals", DataType.DS_DOUBLE, u -> u.doubleSeq(new double[] {0.25, 1e300}),
                        TS_Union::doubleSeq),
                new Kind("bigs", DataType.DS_LONGLONG,
                        u -> u.longlongSeq(new T_LONGLONG[] {new T_LONGLONG(0, 5), new T_LONGLONG(-1, -1)}),
                        TS_Union::longlongSeq),
                new Kind("days", DataType.DS_DATE, u -> u.dateSeq(new String[] {"2024", "20250101"}),
                        TS_Union::dateSeq),
                new Kind("cplxs", DataType.DS_COMPLEX, u -> u.complexSeq(new T_COMPLEX[] {new T_COMPLEX(5, 6)}),
                        TS_Union::complexSeq),
                new Kind("dcplxs", DataType.DS_DCOMPLEX,
                        u -> u.dcomplexSeq(new T_DCOMPLEX[] {new T_DCOMPLEX(7, 8), new T_DCOMPLEX(9, 10)}),
                        TS_Union::dcomplexSeq),
                new Kind("links", DataType.DS_EXTERNALREFERENCE,
                        u -> u.extRefSeq(new T_ExternalReference[] {new T_ExternalReference("a", "b", "c")}),
                        TS_Union::extRefSeq));
    }

    @Test
    public void valuesOfEveryDataTypeGoInAndComeBack() throws Exception {
        try (DataSession s = new DataSession(TestStore.data())) {
            InstanceElement sample = s.instance("Sample", 1);
            Blob blob = s.keep(s.session.createBlob());
            blob.setHeader("head");
            blob.set(new byte[] {7, 7});
            s.session.startTransaction();
            try {
                for (Kind k : kinds(blob)) {
                    TS_Union given = new TS_Union();
                    k.set.accept(given);
                    sample.setValue(record(k.attribute, k.set, (short) 15));
                    NameValueUnit back = sample.getValue(k.attribute);
                    assertEquals(k.attribute, back.valName);
                    assertEquals(k.type, back.value.u.discriminator(), k.attribute);
                    assertEquals(15, back.value.flag, k.attribute);
                    Object value = k.get.apply(back.value.u);
                    if (value instanceof Blob b) {
                        s.keep(b);
                    }
                    assertEquals(render(k.get.apply(given)), render(value), k.attribute);
                }
                // Several at once, and read back by pattern.
                sample.setValueSeq(new NameValueUnit[] {record("count", u -> u.longVal(-5), (short) 15),
                        record("text", u -> u.stringVal("both"), (short) 15)});
                NameValueUnit[] both = sample.getValueSeq(new String[] {"coun?", "text"});
                assertEquals(NameValueUnit[].class, both.getClass());
                List<String> seen = new ArrayList<>();
                for (NameValueUnit v : both) {
                    seen.add(v.valName + "=" + render(v.value.u.discriminator() == DataType.DT_LONG
                            ? v.value.u.longVal() : v.value.u.stringVal()));
                }
                assertTrue(seen.containsAll(List.of("count=-5", "text=both")), seen.toString());
                assertEquals(2, both.length);
            } finally {
                s.session.abortTransaction();
            }
            assertEquals(1, sample.getValue("count").value.u.longVal());
        }
    }

    @Test
    public void valueReadersRaiseWhatTheApiReports() throws Exception {
        try (DataSession s = new DataSession(TestStore.data())) {
            InstanceElement sample = s.instance("Sample", 1);
            AoException e = raised(() -> assertNull(sample.getValue("nosuch")));
            assertCode(e, ErrorCode._AO_NOT_FOUND);
            assertEquals("one", sample.getValueByBaseName("name").value.u.stringVal());
            NameValueUnit inUnit = sample.getValueInUnit(new NameUnit("count", ""));
            assertEquals(1, inUnit.value.u.longVal());
            // No names: none reaches the API, which reports it.
            e = raised(() -> sample.getValueSeq(new String[0]));
            assertCode(e, ErrorCode._AO_BAD_PARAMETER);
        }
    }

    @Test
    public void writesOfValuesThatConvertOnlyInPartAreNotMade() throws Exception {
        // Outside a transaction a write reaches the store at once.
        try (DataSession s = new DataSession(TestStore.freshData())) {
            InstanceElement sample = s.instance("Sample", 2);
            // A sequence of enumeration items does not convert: the record
            // comes with a union of its type without values, which the API
            // takes for "keep the value, store the flag".
            NameValueUnit partial = record("statuses", u -> u.enumSeq(new int[] {0}), (short) 0);
            NameValueUnit before = sample.getValue("statuses");
            assertEquals(15, before.value.flag);
            assertCode(raised(() -> sample.setValue(partial)), ErrorCode._AO_NOT_IMPLEMENTED);
            assertCode(raised(() -> sample.setValueSeq(
                    new NameValueUnit[] {record("count", u -> u.longVal(99), (short) 15), partial})),
                    ErrorCode._AO_NOT_IMPLEMENTED);
            NameValueUnit after = sample.getValue("statuses");
            assertEquals(render(before.value.u.enumSeq()), render(after.value.u.enumSeq()));
            assertEquals(15, after.value.flag);
            assertEquals(2, sample.getValue("count").value.u.longVal());
        }
    }

    @Test
    public void valuesThatDoNotFitAreRefusedAndChangeNothing() throws Exception {
        try (DataSession s = new DataSession(TestStore.data())) {
            InstanceElement sample = s.instance("Sample", 1);
            s.session.startTransaction();
            try {
                // "small" takes the unit of its first value in one: ms.
                sample.setValue(new NameValueUnit("small", new TS_Value(shortUnion(1), (short) 15), "ms"));
                AoException e = raised(() -> sample.setValue(
                        new NameValueUnit("small", new TS_Value(shortUnion(256), (short) 15), "s")));
                assertCode(e, ErrorCode._AO_BAD_PARAMETER);
                assertTrue(e.reason.contains("256000"), e.reason);
                assertEquals(1, sample.getValue("small").value.u.shortVal());
                sample.setValue(new NameValueUnit("small", new TS_Value(shortUnion(3), (short) 15), "s"));
                NameValueUnit kept = sample.getValue("small");
                assertEquals(3000, kept.value.u.shortVal());
                assertEquals("ms", kept.unit);

                // An enumeration number that names no item.
                NameValueUnit before = sample.getValue("status");
                e = raised(() -> sample.setValue(record("status", u -> u.enumVal(2147483647), (short) 15)));
                assertCode(e, ErrorCode._AO_BAD_PARAMETER);
                assertEquals(render(before.value.u.enumVal()), render(sample.getValue("status").value.u.enumVal()));

                // A text with a NUL character, a value without union.
                sample.setValue(record("text", u -> u.stringVal("before"), (short) 15));
                e = raised(() -> sample.setValue(record("text", u -> u.stringVal("a\u0000b"), (short) 15)));
                assertCode(e, ErrorCode._AO_BAD_PARAMETER);
                assertTrue(e.reason.contains("NUL"), e.reason);
                e = raised(() -> sample.setValue(record("texts", u -> u.stringSeq(new String[] {"x", "a\u0000b"}),
                        (short) 15)));
                assertCode(e, ErrorCode._AO_BAD_PARAMETER);
                e = raised(() -> sample.setValue(new NameValueUnit("text", new TS_Value(null, (short) 15), "")));
                assertCode(e, ErrorCode._AO_BAD_PARAMETER);
                assertTrue(e.reason.contains("TS_Value.u"), e.reason);
                e = raised(() -> sample.setValueSeq(new NameValueUnit[] {record("count", u -> u.longVal(77), (short) 15),
                        new NameValueUnit("text", new TS_Value(null, (short) 15), "")}));
                assertCode(e, ErrorCode._AO_BAD_PARAMETER);
                assertEquals("before", sample.getValue("text").value.u.stringVal());
                assertEquals(1, sample.getValue("count").value.u.longVal());
            } finally {
                s.session.abortTransaction();
            }
        }
    }

    private static TS_Union shortUnion(int value) {
        TS_Union u = new TS_Union();
        u.shortVal((short) value);
        return u;
    }

    @Test
    public void instanceAttributesAreAddedListedRenamedAndRemoved() throws Exception {
        try (DataSession s = new DataSession(TestStore.data())) {
            InstanceElement sample = s.instance("Sample", 1);
            s.session.startTransaction();
            try {
                assertEquals(0, sample.listAttributes("*", AttrType.INSTATTR_ONLY).length);
                sample.addInstanceAttribute(record("remark", u -> u.stringVal("added"), (short) 15));
                sample.addInstanceAttribute(record("weight", u -> u.doubleVal(2.5), (short) 15));
                assertEquals(List.of("remark", "weight"),
                        List.of(sample.listAttributes("*", AttrType.INSTATTR_ONLY)));
                assertEquals(List.of("name", "remark"), List.of(sample.listAttributes("*e*", AttrType.ALL)).stream()
                        .filter(n -> n.equals("name") || n.equals("remark")).toList());
                assertEquals("added", sample.getValue("remark").value.u.stringVal());
                sample.renameInstanceAttribute("remark", "note");
                assertEquals("added", sample.getValue("note").value.u.stringVal());
                sample.removeInstanceAttribute("weight");
                assertEquals(List.of("note"), List.of(sample.listAttributes("*", AttrType.INSTATTR_ONLY)));
                assertCode(raised(() -> sample.removeInstanceAttribute("weight")), ErrorCode._AO_NOT_FOUND);
                // A value that converts only in part adds nothing.
                AoException e = raised(() -> sample.addInstanceAttribute(
                        record("partial", u -> u.enumSeq(new int[] {1}), (short) 15)));
                assertCode(e, ErrorCode._AO_NOT_IMPLEMENTED);
                assertEquals(List.of("note"), List.of(sample.listAttributes("*", AttrType.INSTATTR_ONLY)));
            } finally {
                s.session.abortTransaction();
            }
            assertEquals(0, sample.listAttributes("*", AttrType.INSTATTR_ONLY).length);
        }
    }

    /** A stored instance keeps its id; nothing of the refused change reaches the store. */
    @Test
    public void theIdOfAStoredInstanceDoesNotChange() throws Exception {
        TestStore store = TestStore.freshData();
        try (DataSession s = new DataSession(store)) {
            InstanceElement one = s.instance("Sample", 1);
            s.session.startTransaction();
            AoException e = raised(() -> one.setValue(record("id", u -> u.longlongVal(DataSession.id(2)), (short) 15)));
            assertCode(e, ErrorCode._AO_BAD_OPERATION);
            assertTrue(e.reason.contains("Attribute id: the id of a stored instance does not change"), e.reason);
            s.session.commitTransaction();
            // Outside a transaction as well.
            assertCode(raised(() -> one.setValue(record("id", u -> u.longlongVal(DataSession.id(2)), (short) 15))),
                    ErrorCode._AO_BAD_OPERATION);
        }
        try (DataSession s = new DataSession(store)) {
            assertEquals("one", s.instance("Sample", 1).getName());
            assertEquals("two", s.instance("Sample", 2).getName());
        }
    }

    /** An instance attribute of a submatrix instance is stored with it and found after a reopen. */
    @Test
    public void aSubmatrixInstanceKeepsItsInstanceAttributes() throws Exception {
        TestStore store = TestStore.freshData();
        try (DataSession s = new DataSession(store)) {
            SubMatrix submatrix = s.submatrix(1);
            s.session.startTransaction();
            submatrix.addInstanceAttribute(record("rig", u -> u.stringVal("bench 4"), (short) 15));
            s.session.commitTransaction();
        }
        try (DataSession s = new DataSession(store)) {
            SubMatrix submatrix = s.submatrix(1);
            assertEquals(List.of("rig"), List.of(submatrix.listAttributes("*", AttrType.INSTATTR_ONLY)));
            assertEquals("bench 4", submatrix.getValue("rig").value.u.stringVal());
        }
    }

    @Test
    public void anInstanceTellsItsNameIdPathAndComparesWithAnyInstance() throws Exception {
        try (DataSession s = new DataSession(TestStore.data())) {
            InstanceElement test = s.instance("Test", 1);
            Measurement measurement = s.measurement(1);
            assertEquals("test", test.getName());
            assertEquals(1L, value(test.getId()));
            assertTrue(test.getAsamPath().contains("[Test]test"), test.getAsamPath());
            ApplicationElement element = s.keep(measurement.getApplicationElement());
            assertEquals("Measurement", element.getName());
            // The other instance of any proxy class: ids of the elements apart.
            assertEquals(2L, value(test.compare(measurement)));
            assertEquals(-2L, value(measurement.compare(test)));
            assertEquals(0L, value(measurement.compare(measurement)));
            assertEquals(1L, value(s.measurement(1).compare(s.measurement(2))));
            AoException e = raised(() -> assertNull(test.compare(null)));
            assertEvent(e, 3000);
        }
    }

    @Test
    public void nameRightsAndCopiesChangeInATransaction() throws Exception {
        try (DataSession s = new DataSession(TestStore.data())) {
            InstanceElement sample = s.instance("Sample", 2);
            InstanceElement staff = s.instance("Group", 10);
            s.session.startTransaction();
            try {
                sample.setName("renamed");
                assertEquals("renamed", sample.getName());
                assertEquals(0, sample.getRights().length);
                sample.setRights(staff, 3, RightsSet.SET_RIGHT);
                sample.setRights(staff, 1, RightsSet.REMOVE_RIGHT);
                org.asam.ods.ACL[] rights = sample.getRights();
                assertEquals(1, rights.length);
                assertEquals(10L, value(rights[0].usergroupId));
                assertEquals(2, rights[0].rights);
                sample.setInitialRights(staff, 1, s.aid("Test"), RightsSet.SET_RIGHT);
                org.asam.ods.InitialRight[] initial = sample.getInitialRights();
                assertEquals(1, initial.length);
                assertEquals(value(s.aid("Test")), value(initial[0].refAid));
                assertEvent(raised(() -> sample.setInitialRights(staff, 1, null, RightsSet.SET_RIGHT)), 3000);

                InstanceElement copy = s.keep(sample.shallowCopy("copied", ""));
                assertEquals(InstanceElement.class, copy.getClass());
                assertEquals("copied", copy.getName());
                assertNotEquals(0L, value(sample.compare(copy)));
                assertEquals(2, copy.getValue("count").value.u.longVal());
                AoException e = raised(() -> assertNull(sample.deepCopy("deep", "")));
                assertNotNull(e.reason);
            } finally {
                s.session.abortTransaction();
            }
            assertEquals("two", sample.getName());
        }
    }

    @Test
    public void upcastsGiveTheProxyOfTheBaseElementsClass() throws Exception {
        try (DataSession s = new DataSession(TestStore.data())) {
            InstanceElement measurement = s.instance("Measurement", 1);
            Measurement m = s.keep(measurement.upcastMeasurement());
            assertEquals(Measurement.class, m.getClass());
            assertEquals(3, s.keep(m.getValueMatrix()).getColumnCount());
            SubMatrix sub = s.keep(s.instance("Submatrix", 1).upcastSubMatrix());
            assertEquals(SubMatrix.class, sub.getClass());
            InstanceElement test = s.instance("Test", 1);
            AoException e = raised(() -> assertNull(test.upcastMeasurement()));
            assertTrue(e.reason.contains("Expected AoMeasurement"), e.reason);
            e = raised(() -> assertNull(measurement.upcastSubMatrix()));
            assertTrue(e.reason.contains("Expected AoSubmatrix"), e.reason);
        }
    }
}
