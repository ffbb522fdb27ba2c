package com.quendrel.ods.ivrel;

import static com.quendrel.ods.ivrel.DataSession.id;
import static com.quendrel.ods.ivrel.DataSession.value;
import static com.quendrel.ods.ivrel.TestStore.assertCode;
import static com.quendrel.ods.ivrel.TestStore.raised;
import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;

import java.util.ArrayList;
import java.util.List;

import org.asam.ods.AoException;
import org.asam.ods.ElemId;
import org.asam.ods.ErrorCode;
import org.asam.ods.Relationship;
import org.asam.ods.SetType;
import org.asam.ods.T_LONGLONG;
import org.junit.jupiter.api.Test;

/**
 * The natives of relations between instances: by relation proxy, by
 * relationship and by relation name through the access object.
 */
public class RelationNativesTest {
    private static ApplicationRelation relation(DataSession s, String element, String name) throws AoException {
        for (ApplicationRelation r : s.element(element).getAllRelations()) {
            if (r.getRelationName().equals(name)) {
                return r;
            }
            r.delete();
        }
        throw new AssertionError("no relation " + name);
    }

    /** "Class:name" of each instance of the iterator, its proxies given back. */
    private static List<String> drain(InstanceElementIterator it) throws AoException {
        List<String> seen = new ArrayList<>();
        InstanceElement[] all = it.nextN(100);
        assertEquals(InstanceElement[].class, all.getClass());
        for (InstanceElement i : all) {
            seen.add(i.getClass().getSimpleName() + ":" + i.getName());
            i.delete();
        }
        it.delete();
        return seen;
    }

    private static List<Long> ids(T_LONGLONG[] ids) {
        List<Long> out = new ArrayList<>();
        for (T_LONGLONG i : ids) {
            out.add(value(i));
        }
        return out;
    }

    private static T_LONGLONG[] ids(long... values) {
        T_LONGLONG[] out = new T_LONGLONG[values.length];
        for (int i = 0; i < values.length; ++i) {
            out[i] = id(values[i]);
        }
        return out;
    }

    @Test
    public void relatedInstancesOfMixedClassesComeInOneInstanceArray() throws Exception {
        try (DataSession s = new DataSession(TestStore.data())) {
            InstanceElement note = s.instance("Note", 1);
            List<String> seen = drain(note.getRelatedInstancesByRelationship(Relationship.ALL_REL, "*"));
            assertEquals(List.of("InstanceElement:test", "Measurement:single", "SubMatrix:s1"),
                    seen.stream().sorted().toList());
            // The first element a measurement or a submatrix: still InstanceElement[].
            assertEquals(List.of("Measurement:single"),
                    drain(note.getRelatedInstances(s.keep(relation(s, "Note", "about_measurement")), "*")));
            assertEquals(List.of("SubMatrix:s1"),
                    drain(note.getRelatedInstances(s.keep(relation(s, "Note", "about_submatrix")), "s*")));
            NameIterator names = s.keep(note.listRelatedInstances(s.keep(relation(s, "Note", "about_test")), "*"));
            assertArrayEquals(new String[] {"test"}, names.nextN(5));
            NameIterator all = s.keep(note.listRelatedInstancesByRelationship(Relationship.ALL_REL, "*"));
            assertEquals(3, all.getCount());
            // Nothing related: an empty iterator.
            assertEquals(List.of(), drain(s.instance("Note", 2).getRelatedInstancesByRelationship(
                    Relationship.ALL_REL, "*")));
        }
    }

    @Test
    public void relationsAreMadeAndTakenAwayInATransaction() throws Exception {
        try (DataSession s = new DataSession(TestStore.data())) {
            InstanceElement note = s.instance("Note", 2);
            InstanceElement other = s.instance("Test", 2);
            ApplicationRelation about = s.keep(relation(s, "Note", "about_test"));
            s.session.startTransaction();
            try {
                note.createRelation(about, other);
                assertEquals(List.of("InstanceElement:other"), drain(note.getRelatedInstances(about, "*")));
                note.removeRelation(about, other);
                assertEquals(List.of(), drain(note.getRelatedInstances(about, "*")));
                AoException e = raised(() -> note.createRelation(about, null));
                assertNotNull(e.reason);
            } finally {
                s.session.abortTransaction();
            }
        }
    }

    @Test
    public void relatedIdsByNameChangeWithEverySetType() throws Exception {
        try (DataSession s = new DataSession(TestStore.data())) {
            ElemId note = new ElemId(s.aid("Note"), id(1));
            assertEquals(List.of(), ids(s.access.getRelInst(note, "watched")));
            s.session.startTransaction();
            try {
                s.access.setRelInst(note, "watched", ids(1, 2), SetType.INSERT);
                s.access.setRelInst(note, "watched", ids(3, 1), SetType.APPEND);
                assertEquals(List.of(1L, 2L, 3L), ids(s.access.getRelInst(note, "watched")));
                // By the inverse name, from a local column.
                assertEquals(List.of(1L), ids(s.access.getRelInst(new ElemId(s.aid("LocalColumn"), id(2)),
                        "watchers")));
                s.access.setRelInst(note, "watched", ids(4, 5), SetType.UPDATE);
                assertEquals(List.of(4L, 5L), ids(s.access.getRelInst(note, "watched")));
                s.access.setRelInst(note, "watched", ids(4), SetType.REMOVE);
                assertEquals(List.of(5L), ids(s.access.getRelInst(note, "watched")));
                // The single side by name.
                assertEquals(List.of(1L), ids(s.access.getRelInst(note, "about_test")));
                s.access.setRelInst(note, "about_test", ids(2), SetType.UPDATE);
                assertEquals(List.of(2L), ids(s.access.getRelInst(note, "about_test")));
                AoException e = raised(() -> s.access.setRelInst(note, "nosuch", ids(1), SetType.INSERT));
                assertCode(e, ErrorCode._AO_BAD_PARAMETER);
                e = raised(() -> assertEquals(0, s.access.getRelInst(note, "nosuch").length));
                assertCode(e, ErrorCode._AO_NOT_FOUND);
            } finally {
                s.session.abortTransaction();
            }
            assertEquals(List.of(), ids(s.access.getRelInst(note, "watched")));
        }
    }
}
