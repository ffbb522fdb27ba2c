package com.quendrel.ods.ivrel;

import static com.quendrel.ods.ivrel.DataSession.id;
import static com.quendrel.ods.ivrel.DataSession.value;
import static com.quendrel.ods.ivrel.TestStore.assertCode;
import static com.quendrel.ods.ivrel.TestStore.raised;
import static org.junit.jupiter.api.Assertions.assertEquals;

import java.util.ArrayList;
import java.util.List;

import org.asam.ods.AIDName;
import org.asam.ods.AIDNameValueSeqUnitId;
import org.asam.ods.AoException;
import org.asam.ods.ElemId;
import org.asam.ods.ErrorCode;
import org.asam.ods.T_LONGLONG;
import org.asam.ods.TS_UnionSeq;
import org.asam.ods.TS_ValueSeq;
import org.junit.jupiter.api.Test;

/**
 * The natives of bulk changes of instances: insert, update and delete, in
 * and outside a transaction.
 */
public class BulkNativesTest {
    private static AIDNameValueSeqUnitId names(T_LONGLONG aid, String... names) {
        TS_UnionSeq u = new TS_UnionSeq();
        u.stringVal(names);
        return new AIDNameValueSeqUnitId(new AIDName(aid, "name"), id(0), new TS_ValueSeq(u, null));
    }

    private static AIDNameValueSeqUnitId counts(T_LONGLONG aid, int... counts) {
        TS_UnionSeq u = new TS_UnionSeq();
        u.longVal(counts);
        return new AIDNameValueSeqUnitId(new AIDName(aid, "count"), id(0), new TS_ValueSeq(u, null));
    }

    /** The names of the samples, sorted. */
    private static List<String> samples(DataSession s) throws AoException {
        List<String> out = new ArrayList<>();
        NameIterator names = s.element("Sample").listInstances("*");
        for (String n : names.nextN(100)) {
            out.add(n);
        }
        names.delete();
        out.sort(null);
        return out;
    }

    @Test
    public void insertsUpdatesAndDeletesOutsideATransactionAreKept() throws Exception {
        TestStore store = TestStore.freshData();
        T_LONGLONG[] made;
        try (DataSession s = new DataSession(store)) {
            T_LONGLONG aid = s.aid("Sample");
            ElemId[] ids = s.access.insertInstances(new AIDNameValueSeqUnitId[] {names(aid, "three", "four"),
                    counts(aid, 3, 4)});
            assertEquals(ElemId[].class, ids.getClass());
            assertEquals(2, ids.length);
            made = new T_LONGLONG[] {ids[0].iid, ids[1].iid};
            assertEquals(value(aid), value(ids[0].aid));
            s.access.updateInstances(new AIDNameValueSeqUnitId[] {
                    new AIDNameValueSeqUnitId(new AIDName(aid, "id"), id(0), idColumn(made)), counts(aid, 30, 40)});
        }
        // A new session reads what the implicit transactions kept.
        try (DataSession s = new DataSession(store)) {
            assertEquals(List.of("four", "one", "three", "two"), samples(s));
            assertEquals(40, s.instance("Sample", value(made[1])).getValue("count").value.u.longVal());
            s.access.deleteInstances(s.aid("Sample"), made);
        }
        try (DataSession s = new DataSession(store)) {
            assertEquals(List.of("one", "two"), samples(s));
        }
    }

    private static TS_ValueSeq idColumn(T_LONGLONG[] ids) {
        TS_UnionSeq u = new TS_UnionSeq();
        u.longlongVal(ids);
        return new TS_ValueSeq(u, null);
    }

    @Test
    public void changesInATransactionGoWithItsAbort() throws Exception {
        try (DataSession s = new DataSession(TestStore.freshData())) {
            T_LONGLONG aid = s.aid("Sample");
            s.session.startTransaction();
            ElemId[] ids = s.access.insertInstances(new AIDNameValueSeqUnitId[] {names(aid, "five")});
            assertEquals(List.of("five", "one", "two"), samples(s));
            s.access.deleteInstances(aid, new T_LONGLONG[] {id(1)});
            s.session.abortTransaction();
            assertEquals(List.of("one", "two"), samples(s));
            assertEquals(1, ids.length);
        }
    }

    @Test
    public void valuesThatConvertOnlyInPartChangeNothing() throws Exception {
        try (DataSession s = new DataSession(TestStore.freshData())) {
            T_LONGLONG aid = s.aid("Sample");
            TS_UnionSeq flags = new TS_UnionSeq();
            flags.booleanVal(new boolean[] {true});
            AIDNameValueSeqUnitId partial =
                    new AIDNameValueSeqUnitId(new AIDName(aid, "yes"), id(0), new TS_ValueSeq(flags, null));
            AoException e = raised(() -> assertEquals(0,
                    s.access.insertInstances(new AIDNameValueSeqUnitId[] {names(aid, "six"), partial}).length));
            assertCode(e, ErrorCode._AO_NOT_IMPLEMENTED);
            assertEquals(List.of("one", "two"), samples(s));
            e = raised(() -> s.access.updateInstances(new AIDNameValueSeqUnitId[] {
                    new AIDNameValueSeqUnitId(new AIDName(aid, "id"), id(0), idColumn(new T_LONGLONG[] {id(1)})),
                    counts(aid, 77), partial}));
            assertCode(e, ErrorCode._AO_NOT_IMPLEMENTED);
            assertEquals(1, s.instance("Sample", 1).getValue("count").value.u.longVal());
            // No array: none reaches the API, which reports it.
            raised(() -> assertEquals(0, s.access.insertInstances(null).length));
        }
    }

    @Test
    public void aFlagStreamShorterThanItsValuesIsRefused() throws Exception {
        try (DataSession s = new DataSession(TestStore.freshData())) {
            T_LONGLONG aid = s.aid("Sample");
            TS_UnionSeq u = new TS_UnionSeq();
            u.longVal(new int[] {5, 6});
            AIDNameValueSeqUnitId shortFlags =
                    new AIDNameValueSeqUnitId(new AIDName(aid, "count"), id(0), new TS_ValueSeq(u, new short[] {15}));
            AoException e = raised(() -> s.access.insertInstances(
                    new AIDNameValueSeqUnitId[] {names(aid, "six", "seven"), shortFlags}));
            assertCode(e, ErrorCode._AO_BAD_PARAMETER);
            assertEquals(List.of("one", "two"), samples(s));
            e = raised(() -> s.access.updateInstances(new AIDNameValueSeqUnitId[] {
                    new AIDNameValueSeqUnitId(new AIDName(aid, "id"), id(0), idColumn(new T_LONGLONG[] {id(1), id(2)})),
                    shortFlags}));
            assertCode(e, ErrorCode._AO_BAD_PARAMETER);
            assertEquals(1, s.instance("Sample", 1).getValue("count").value.u.longVal());
        }
    }
}
