package com.quendrel.ods.ivrel;

import static com.quendrel.ods.ivrel.DataSession.id;
import static com.quendrel.ods.ivrel.TestStore.raised;
import static org.junit.jupiter.api.Assertions.assertEquals;

import java.util.Arrays;
import java.util.List;

import org.asam.ods.AIDName;
import org.asam.ods.AIDNameUnitId;
import org.asam.ods.ElemId;
import org.asam.ods.ElemResultSet;
import org.asam.ods.QueryStructure;
import org.asam.ods.SelOperator;
import org.asam.ods.SelOrder;
import org.asam.ods.SelValue;
import org.asam.ods.T_LONGLONG;
import org.junit.jupiter.api.Test;

/**
 * What the natives do with reference counts: a proxy holds exactly one
 * reference of its object, arguments get theirs back after the call, and
 * results the natives free leave nothing behind.
 */
public class ReferenceCountsTest {
    @Test
    public void aQuerysRestIteratorIsHeldByItsProxyAlone() throws Exception {
        try (DataSession s = new DataSession(TestStore.data())) {
            T_LONGLONG aid = s.aid("LocalColumn");
            QueryStructure query = new QueryStructure(
                    new AIDNameUnitId[] {new AIDNameUnitId(new AIDName(aid, "name"), id(0)),
                            new AIDNameUnitId(new AIDName(aid, "id"), id(0))},
                    new SelValue[0], new SelOperator[0], new SelOrder[0], null, null);
            ElemResultSet[] result = s.access.getInstances(query, 3);
            for (int i = 0; i < 2; ++i) {
                NameValueUnitIdIterator rest = (NameValueUnitIdIterator) result[0].attrValues[i].rest;
                assertEquals(1, RefCounts.of(rest));
                rest.nextN(2);
                rest.nextOne();
                rest.reset();
                assertEquals(1, RefCounts.of(rest));
                rest.delete();
            }
        }
    }

    @Test
    public void argumentsGetTheirReferencesBack() throws Exception {
        try (DataSession s = new DataSession(TestStore.data())) {
            Measurement m = s.measurement(1);
            ValueMatrix matrix = s.keep(m.getValueMatrix());
            assertEquals(1, RefCounts.of(matrix));
            Column[] columns = matrix.getColumns("*");
            int[] before = new int[columns.length];
            for (int i = 0; i < columns.length; ++i) {
                s.keep(columns[i]);
                before[i] = RefCounts.of(columns[i]);
            }
            matrix.getValueVector(columns[0], 0, 0);
            matrix.getValue(columns, 0, 0);
            raised(() -> matrix.getValueVector(columns[1], 9, 0));
            for (int i = 0; i < columns.length; ++i) {
                assertEquals(before[i], RefCounts.of(columns[i]));
            }

            // compare reads the other instance without a reference.
            InstanceElement test = s.instance("Test", 1);
            int measurementCount = RefCounts.of(m);
            int testCount = RefCounts.of(test);
            test.compare(m);
            m.compare(test);
            assertEquals(measurementCount, RefCounts.of(m));
            assertEquals(testCount, RefCounts.of(test));

            Blob blob = s.keep(s.session.createBlob());
            Blob other = s.keep(s.session.createBlob());
            blob.compare(other);
            assertEquals(1, RefCounts.of(other));
            assertEquals(1, RefCounts.of(blob));

            ValueMatrix byId = s.keep(s.access.getValueMatrix(new ElemId(s.aid("Submatrix"), id(1))));
            assertEquals(1, RefCounts.of(byId));
            NameValueUnitIterator point = s.keep(byId.getValueMeaPoint(0));
            assertEquals(1, RefCounts.of(point));
            point.nextN(2);
            assertEquals(1, RefCounts.of(point));
        }
    }

    @Test
    public void handedOutInstancesHoldOneReferenceEach() throws Exception {
        try (DataSession s = new DataSession(TestStore.data())) {
            InstanceElementIterator it = s.element("Measurement").getInstances("single");
            InstanceElement[] block = it.nextN(5);
            assertEquals(1, block.length);
            InstanceElement first = block[0];
            int held = RefCounts.of(first);
            it.reset();
            InstanceElement one = it.nextOne();
            assertEquals(first.cObjPtr, one.cObjPtr);
            assertEquals(held + 1, RefCounts.of(first));
            one.delete();
            assertEquals(held, RefCounts.of(first));
            // The iterator gives back its own reference, the proxy keeps one.
            it.delete();
            assertEquals(held - 1, RefCounts.of(first));
            first.delete();

            Measurement m = s.measurement(1);
            ValueMatrix matrix = s.keep(m.getValueMatrix());
            Column speed = s.keep(matrix.getColumns("speed")[0]);
            InstanceElement quantity = speed.getSourceMQ();
            held = RefCounts.of(quantity);
            InstanceElement again = speed.getSourceMQ();
            // One object for both proxies, or one each: each proxy holds one
            // reference, which its delete gives back.
            if (again.cObjPtr == quantity.cObjPtr) {
                assertEquals(held + 1, RefCounts.of(quantity));
            } else {
                assertEquals(held, RefCounts.of(quantity));
                assertEquals(1, RefCounts.of(again));
            }
            again.delete();
            assertEquals(held, RefCounts.of(quantity));
            quantity.delete();
        }
    }

    @Test
    public void proxiesOfAListHoldOneReferenceEachAndTheListNone() throws Exception {
        try (DataSession s = new DataSession(TestStore.data())) {
            ApplicationElement[] first = s.structure.getElements("*");
            int[] held = new int[first.length];
            for (int i = 0; i < first.length; ++i) {
                held[i] = RefCounts.of(first[i]);
            }
            ApplicationElement[] second = s.structure.getElements("*");
            assertEquals(first.length, second.length);
            for (int i = 0; i < first.length; ++i) {
                assertEquals(first[i].cObjPtr, second[i].cObjPtr);
                assertEquals(held[i] + 1, RefCounts.of(first[i]));
                second[i].delete();
                assertEquals(held[i], RefCounts.of(first[i]));
                first[i].delete();
            }

            // Instances of several elements, a measurement among them: a
            // run of proxies per class, each holding one reference.
            ElemId[] ids = {new ElemId(s.aid("Test"), id(1)), new ElemId(s.aid("Measurement"), id(1))};
            InstanceElement[] instances = s.structure.getInstancesById(ids);
            assertEquals(InstanceElement[].class, instances.getClass());
            assertEquals(List.of(InstanceElement.class, Measurement.class),
                    Arrays.stream(instances).map(Object::getClass).toList());
            int[] counts = {RefCounts.of(instances[0]), RefCounts.of(instances[1])};
            InstanceElement[] again = s.structure.getInstancesById(ids);
            for (int i = 0; i < 2; ++i) {
                assertEquals(instances[i].cObjPtr == again[i].cObjPtr ? counts[i] + 1 : counts[i],
                        RefCounts.of(instances[i]));
                again[i].delete();
                assertEquals(counts[i], RefCounts.of(instances[i]));
            }
            instances[0].delete();
            instances[1].delete();
        }
    }
}
