package com.quendrel.ods.ivrel;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;

import java.util.ArrayList;
import java.util.List;

import org.asam.ods.AoException;
import org.asam.ods.T_LONGLONG;

/**
 * A session over a measurement-data store, with the proxies a test takes
 * given back when it ends.
 */
class DataSession implements AutoCloseable {
    final AoSession session;
    final ApplicationStructure structure;
    final ApplElemAccess access;
    private final List<NativeObject> taken = new ArrayList<>();

    DataSession(TestStore store) throws Exception {
        session = store.session();
        structure = session.getApplicationStructure();
        access = session.getApplElemAccess();
    }

    static T_LONGLONG id(long value) {
        return new T_LONGLONG((int) (value >>> 32), (int) value);
    }

    static long value(T_LONGLONG id) {
        return ((long) id.high << 32) | (id.low & 0xFFFFFFFFL);
    }

    /** A proxy given back when the session ends. */
    <T extends NativeObject> T keep(T proxy) {
        if (proxy != null) {
            taken.add(proxy);
        }
        return proxy;
    }

    ApplicationElement element(String name) throws AoException {
        return keep(structure.getElementByName(name));
    }

    /** The id of the element of the name. */
    T_LONGLONG aid(String name) throws AoException {
        return element(name).getId();
    }

    InstanceElement instance(String elementName, long id) throws AoException {
        InstanceElement instance = keep(element(elementName).getInstanceById(id(id)));
        assertNotNull(instance, elementName + " " + id);
        return instance;
    }

    Measurement measurement(long id) throws AoException {
        InstanceElement instance = instance("Measurement", id);
        assertEquals(Measurement.class, instance.getClass());
        return (Measurement) instance;
    }

    SubMatrix submatrix(long id) throws AoException {
        InstanceElement instance = instance("Submatrix", id);
        assertEquals(SubMatrix.class, instance.getClass());
        return (SubMatrix) instance;
    }

    @Override
    public void close() throws AoException {
        for (int i = taken.size() - 1; i >= 0; --i) {
            NativeObject proxy = taken.get(i);
            if (!proxy.isBound()) {
                continue;
            }
            if (proxy instanceof InstanceElement e) {
                e.delete();
            } else if (proxy instanceof ApplicationElement e) {
                e.delete();
            } else if (proxy instanceof ValueMatrix m) {
                m.delete();
            } else if (proxy instanceof Column c) {
                c.delete();
            } else if (proxy instanceof InstanceElementIterator it) {
                it.delete();
            } else if (proxy instanceof NameIterator it) {
                it.delete();
            } else if (proxy instanceof NameValueUnitIterator it) {
                it.delete();
            } else if (proxy instanceof NameValueUnitIdIterator it) {
                it.delete();
            } else if (proxy instanceof SMatLink l) {
                l.delete();
            } else if (proxy instanceof Blob b) {
                b.delete();
            }
        }
        access.delete();
        structure.delete();
        session.close();
        session.delete();
    }
}
