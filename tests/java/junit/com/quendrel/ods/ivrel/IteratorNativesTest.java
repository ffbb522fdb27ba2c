package com.quendrel.ods.ivrel;

import static com.quendrel.ods.ivrel.TestStore.assertEvent;
import static com.quendrel.ods.ivrel.TestStore.raised;
import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.ArrayList;
import java.util.List;

import org.asam.ods.AoException;
import org.asam.ods.NameValue;
import org.junit.jupiter.api.Test;

/**
 * The natives of the name iterators, the instance iterator and the blob:
 * blocks, single entries, the ends of each kind, reset and destroy.
 */
public class IteratorNativesTest {
    @Test
    public void aNameIteratorHandsOutNamesUntilItsEnd() throws Exception {
        try (DataSession s = new DataSession(TestStore.data())) {
            NameIterator names = s.keep(s.element("Measurement").listInstances("*"));
            assertEquals(5, names.getCount());
            String[] first = names.nextN(3);
            assertArrayEquals(new String[] {"single", "merged", "third"}, first);
            assertEquals(String[].class, first.getClass());
            assertArrayEquals(new String[] {"fourth", "fifth"}, names.nextN(3));
            // At the end: an empty array and null, nothing raised.
            String[] end = names.nextN(1);
            assertEquals(String[].class, end.getClass());
            assertEquals(0, end.length);
            assertNull(names.nextOne());
            names.reset();
            assertEquals("single", names.nextOne());
            assertEquals(0, names.nextN(0).length);
            names.destroy();
            assertTrue(names.isBound());
            assertEquals(0, names.getCount());
            assertEquals(0, names.nextN(2).length);
            names.delete();
            assertFalse(names.isBound());
        }
    }

    @Test
    public void aNameValueIteratorHandsOutTheContext() throws Exception {
        try (DataSession s = new DataSession(TestStore.data())) {
            s.session.setContextString("iterated_a", "one");
            s.session.setContextString("iterated_b", "two");
            NameValueIterator context = s.session.getContext("iterated_*");
            try {
                assertEquals(2, context.getCount());
                NameValue[] all = context.nextN(5);
                assertEquals(NameValue[].class, all.getClass());
                List<String> names = new ArrayList<>();
                for (NameValue v : all) {
                    names.add(v.valName + "=" + v.value.u.stringVal());
                }
                assertEquals(List.of("iterated_a=one", "iterated_b=two"), names);
                NameValue[] end = context.nextN(1);
                assertEquals(NameValue[].class, end.getClass());
                assertEquals(0, end.length);
                assertNull(context.nextOne());
                context.reset();
                assertEquals("iterated_a", context.nextOne().valName);
            } finally {
                context.delete();
            }
        }
    }

    @Test
    public void anInstanceIteratorGivesInstanceArraysWhateverTheirClass() throws Exception {
        try (DataSession s = new DataSession(TestStore.data())) {
            for (String element : new String[] {"Measurement", "Submatrix", "Test"}) {
                InstanceElementIterator it = s.keep(s.element(element).getInstances("*"));
                InstanceElement[] first = it.nextN(2);
                assertEquals(InstanceElement[].class, first.getClass(), element);
                assertEquals(2, first.length, element);
                for (InstanceElement i : first) {
                    s.keep(i);
                }
                InstanceElement[] rest = it.nextN(10);
                assertEquals(InstanceElement[].class, rest.getClass(), element);
                assertEquals(it.getCount() - 2, rest.length, element);
                for (InstanceElement i : rest) {
                    s.keep(i);
                }
                InstanceElement[] end = it.nextN(1);
                assertEquals(InstanceElement[].class, end.getClass(), element);
                assertEquals(0, end.length, element);
                assertNull(it.nextOne(), element);
            }
            InstanceElementIterator measurements = s.keep(s.element("Measurement").getInstances("*"));
            InstanceElement one = s.keep(measurements.nextOne());
            assertEquals(Measurement.class, one.getClass());
            assertEquals(Measurement.class, s.keep(measurements.nextN(1)[0]).getClass());
            measurements.reset();
            assertEquals("single", s.keep(measurements.nextOne()).getName());
            measurements.destroy();
            assertEquals(0, measurements.getCount());
            assertEquals(0, measurements.nextN(3).length);
        }
    }

    @Test
    public void aBlobKeepsItsHeaderAndBytes() throws Exception {
        try (DataSession s = new DataSession(TestStore.data())) {
            Blob blob = s.keep(s.session.createBlob());
            blob.setHeader("raw");
            assertEquals("raw", blob.getHeader());
            assertEquals(0, blob.getLength());
            assertEvent(raised(() -> blob.get(0, 0)), 3007);
            blob.set(new byte[] {1, 2, 3});
            blob.append(new byte[] {4, 5});
            assertEquals(5, blob.getLength());
            assertArrayEquals(new byte[] {1, 2, 3, 4, 5}, blob.get(0, 0));
            assertArrayEquals(new byte[] {2, 3}, blob.get(1, 2));
            AoException e = raised(() -> assertNull(blob.get(4, 3)));
            assertEvent(e, 3020);

            Blob other = s.keep(s.session.createBlob());
            other.set(new byte[] {1, 2, 3, 4, 5});
            other.setHeader("another header");
            assertTrue(blob.compare(blob));
            assertTrue(blob.compare(other));
            other.append(new byte[] {6});
            assertFalse(blob.compare(other));
            // No other blob: the API's answer, nothing raised.
            assertFalse(blob.compare(null));

            // An empty value: an empty array.
            other.set(new byte[0]);
            assertEquals(0, other.getLength());
            assertEquals(0, other.get(0, 0).length);
            other.destroy();
            assertTrue(other.isBound());
        }
    }

    @Test
    public void staticCreatesOfTheIteratorsAndTheBlob() throws AoException {
        NameIterator names = new NameIterator(NameIterator.create());
        assertEquals(0, names.getCount());
        assertEquals(0, names.nextN(1).length);
        assertNull(names.nextOne());
        names.delete();
        NameValueUnitIterator values = new NameValueUnitIterator(NameValueUnitIterator.create());
        assertEquals(0, values.nextN(1).length);
        assertNull(values.nextOne());
        values.delete();
        InstanceElementIterator instances = new InstanceElementIterator(InstanceElementIterator.create());
        assertEquals(0, instances.nextN(1).length);
        instances.delete();
        Blob blob = new Blob(Blob.create());
        assertEquals(0, blob.getLength());
        assertEquals("", blob.getHeader());
        blob.delete();
    }
}
