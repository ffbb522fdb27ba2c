package com.quendrel.ods.ivrel;

import static com.quendrel.ods.ivrel.DataSession.id;
import static com.quendrel.ods.ivrel.DataSession.value;
import static com.quendrel.ods.ivrel.TestStore.assertCode;
import static com.quendrel.ods.ivrel.TestStore.assertEvent;
import static com.quendrel.ods.ivrel.TestStore.assertRaised;
import static com.quendrel.ods.ivrel.TestStore.raised;
import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.ArrayList;
import java.util.List;

import org.asam.ods.ACL;
import org.asam.ods.AggrFunc;
import org.asam.ods.AIDName;
import org.asam.ods.AIDNameUnitId;
import org.asam.ods.AIDNameValueUnitId;
import org.asam.ods.AoException;
import org.asam.ods.ElemId;
import org.asam.ods.ElemResultSet;
import org.asam.ods.ElemResultSetExt;
import org.asam.ods.ErrorCode;
import org.asam.ods.InitialRight;
import org.asam.ods.JoinDef;
import org.asam.ods.NameValueSeqUnitId;
import org.asam.ods.NameValueUnitId;
import org.asam.ods.QueryStructure;
import org.asam.ods.QueryStructureExt;
import org.asam.ods.ResultSetExt;
import org.asam.ods.RightsSet;
import org.asam.ods.SelAIDNameUnitId;
import org.asam.ods.SelItem;
import org.asam.ods.SelOpcode;
import org.asam.ods.SelOperator;
import org.asam.ods.SelOrder;
import org.asam.ods.SelValue;
import org.asam.ods.TS_Union;
import org.asam.ods.TS_Value;
import org.asam.ods.T_LONGLONG;
import org.junit.jupiter.api.Test;

/**
 * The natives of ApplElemAccess: queries with their rest iterators, the
 * value matrix by id, rights and initial rights.
 */
public class AccessNativesTest {
    private static final T_LONGLONG STAFF = id(10);
    private static final int NO_OBJECT = 3000;
    private static final int INVALID_REQUEST = 3063;
    private static final int WRONG_ARGUMENTS = 9004;

    /** The names of the local columns ordered by id, howMany of them directly. */
    private static QueryStructure localColumnNames(T_LONGLONG aid) {
        return new QueryStructure(new AIDNameUnitId[] {new AIDNameUnitId(new AIDName(aid, "name"), id(0))},
                new SelValue[0], new SelOperator[0], new SelOrder[] {new SelOrder(new AIDName(aid, "id"), true)},
                null, null);
    }

    private static List<String> texts(NameValueUnitId[] values) {
        List<String> texts = new ArrayList<>();
        for (NameValueUnitId v : values) {
            texts.add(v.value.u.stringVal());
        }
        return texts;
    }

    /** A normal user joins no group: the relation change is refused, nothing is stored. */
    @Test
    public void aNormalUserChangesNoGroupMembership() throws Exception {
        TestStore store = TestStore.normalUser();
        try (DataSession s = new DataSession(store)) {
            org.asam.ods.ElemId admins = new org.asam.ods.ElemId(s.aid("Group"), id(11));
            s.session.startTransaction();
            AoException e = raised(() -> s.access.setRelInst(admins, "users", new T_LONGLONG[] {id(1)},
                    org.asam.ods.SetType.INSERT));
            assertCode(e, ErrorCode._AO_ACCESS_DENIED);
            org.junit.jupiter.api.Assertions.assertTrue(
                    e.reason.contains("users and user groups are changed by a superuser"), e.reason);
            s.session.commitTransaction();
            assertEquals(0, s.access.getRelInst(admins, "users").length);
        }
    }

    @Test
    public void aQueryGivesItsFirstValuesAndARestIteratorThatOutlivesTheResult() throws Exception {
        try (DataSession s = new DataSession(TestStore.data())) {
            T_LONGLONG aid = s.aid("LocalColumn");
            ElemResultSet[] result = s.access.getInstances(localColumnNames(aid), 2);
            assertEquals(ElemResultSet[].class, result.getClass());
            assertEquals(1, result.length);
            assertEquals(value(aid), value(result[0].aid));
            assertEquals(1, result[0].attrValues.length);
            assertEquals("name", result[0].attrValues[0].attrValues.valName);
            assertArrayEquals(new String[] {"time", "speed"}, result[0].attrValues[0].attrValues.value.u.stringVal());
            // The native deleted the C result: the rest is the proxy's.
            NameValueUnitIdIterator rest = s.keep((NameValueUnitIdIterator) result[0].attrValues[0].rest);
            assertNotNull(rest);
            assertEquals(5, rest.getCount());
            NameValueUnitId[] three = rest.nextN(3);
            assertEquals(NameValueUnitId[].class, three.getClass());
            assertEquals(List.of("plain", "time", "speed"), texts(three));
            assertEquals(List.of("time", "temp"), texts(rest.nextN(3)));
            NameValueUnitId[] end = rest.nextN(1);
            assertEquals(NameValueUnitId[].class, end.getClass());
            assertEquals(0, end.length);
            assertNull(rest.nextOne());
            rest.reset();
            assertEquals("plain", rest.nextOne().value.u.stringVal());

            // Every value directly: no rest.
            ElemResultSet[] all = s.access.getInstances(localColumnNames(aid), 0);
            assertEquals(7, all[0].attrValues[0].attrValues.value.u.stringVal().length);
            assertNull(all[0].attrValues[0].rest);
        }
    }

    @Test
    public void aQueryTheApiRefusesRaisesWithAnEmptyArray() throws Exception {
        try (DataSession s = new DataSession(TestStore.data())) {
            QueryStructure nothing = new QueryStructure(new AIDNameUnitId[0], new SelValue[0], new SelOperator[0],
                    new SelOrder[0], null, null);
            AoException e = raised(() -> assertEquals(0, s.access.getInstances(nothing, 0).length));
            assertEvent(e, INVALID_REQUEST);
            // No query reaches the API as none, which it refuses.
            e = raised(() -> s.access.getInstances(null, 0));
            assertEvent(e, WRONG_ARGUMENTS);
        }
    }

    private static TS_Value text(String value) {
        TS_Union u = new TS_Union();
        u.stringVal(value);
        return new TS_Value(u, (short) 15);
    }

    /** A query of the tests' names under one condition on their name. */
    private static QueryStructure testsNamed(T_LONGLONG aid, TS_Value own, TS_Value inAttribute,
            SelOperator[] operators, ElemId related) {
        return new QueryStructure(new AIDNameUnitId[] {new AIDNameUnitId(new AIDName(aid, "name"), id(0))},
                new SelValue[] {new SelValue(new AIDNameValueUnitId(new AIDName(aid, "name"), id(0), inAttribute),
                        SelOpcode.EQ, own)},
                operators, new SelOrder[0], related, null);
    }

    /** The names the query gives. */
    private static List<String> named(DataSession s, QueryStructure query) throws AoException {
        ElemResultSet[] result = s.access.getInstances(query, 0);
        assertEquals(1, result.length);
        return List.of(result[0].attrValues[0].attrValues.value.u.stringVal());
    }

    @Test
    public void aConditionComparesWithItsOwnValue() throws Exception {
        try (DataSession s = new DataSession(TestStore.data())) {
            T_LONGLONG aid = s.aid("Test");
            SelOperator[] none = new SelOperator[0];
            // The value in the condition, as the binding passes it.
            assertEquals(List.of("other"), named(s, testsNamed(aid, text("other"), null, none, null)));
            // Before the attribute's value; that one alone where the condition has none.
            assertEquals(List.of("other"), named(s, testsNamed(aid, text("other"), text("test"), none, null)));
            assertEquals(List.of("test"), named(s, testsNamed(aid, null, text("test"), none, null)));
            // No match: the column without values.
            assertEquals(List.of(), named(s, testsNamed(aid, text("none"), text("test"), none, null)));
            // Operators after the last condition other than CLOSE: their own report.
            AoException e = raised(() -> s.access.getInstances(
                    testsNamed(aid, text("other"), null, new SelOperator[] {SelOperator.AND}, null), 0));
            assertEvent(e, INVALID_REQUEST);
            assertTrue(e.reason.contains("operSeq to long"), e.reason);
        }
    }

    @Test
    public void aMalformedQueryIsRefusedWithThePartItNames() throws Exception {
        try (DataSession s = new DataSession(TestStore.data())) {
            T_LONGLONG aid = s.aid("Test");
            SelOperator[] none = new SelOperator[0];
            SelOperator[] unknown = new SelOperator[] {SelOperator.OPEN, SelOperator.from_int(99), SelOperator.AND};
            AoException e = raised(() -> s.access.getInstances(testsNamed(aid, text("other"), null, unknown, null), 0));
            assertRaised(e, ErrorCode._AO_BAD_PARAMETER, 0);
            assertTrue(e.reason.contains("Unknown SelOperator 99 at operSeq[1]"), e.reason);
            // Operators without a condition.
            QueryStructure operatorsAlone = new QueryStructure(
                    new AIDNameUnitId[] {new AIDNameUnitId(new AIDName(aid, "name"), id(0))}, new SelValue[0],
                    new SelOperator[] {SelOperator.OPEN, SelOperator.AND}, new SelOrder[0], null, null);
            e = raised(() -> s.access.getInstances(operatorsAlone, 0));
            assertEvent(e, INVALID_REQUEST);
            assertTrue(e.reason.contains("operSeq without a condition in condSeq"), e.reason);
            // A related instance without its element or instance id.
            ElemId noElement = new ElemId(null, id(1));
            e = raised(() -> s.access.getInstances(testsNamed(aid, text("other"), null, none, noElement), 0));
            assertRaised(e, ErrorCode._AO_BAD_PARAMETER, 0);
            assertTrue(e.reason.contains("relInst->aid"), e.reason);
            ElemId noInstance = new ElemId(aid, null);
            e = raised(() -> s.access.getInstances(testsNamed(aid, text("other"), null, none, noInstance), 0));
            assertEvent(e, INVALID_REQUEST);
            assertTrue(e.reason.contains("No reference instance element Id"), e.reason);
            // The session answers as before.
            assertEquals(List.of("other"), named(s, testsNamed(aid, text("other"), null, none, null)));
        }
    }

    private static List<String> grants(ACL[] rights) {
        List<String> out = new ArrayList<>();
        for (ACL a : rights) {
            out.add(value(a.usergroupId) + ":" + a.rights);
        }
        return out;
    }

    @Test
    public void rightsChangeInATransactionAndReadBack() throws Exception {
        try (DataSession s = new DataSession(TestStore.data())) {
            T_LONGLONG test = s.aid("Test");
            T_LONGLONG subTest = s.aid("SubTest");
            assertEquals(List.of(), grants(s.access.getElementRights(test)));
            assertCode(raised(() -> s.access.setElementRights(test, STAFF, 3, RightsSet.SET_RIGHT)),
                    ErrorCode._AO_TRANSACTION_NOT_ACTIVE);
            s.session.startTransaction();
            try {
                s.access.setElementRights(test, STAFF, 3, RightsSet.SET_RIGHT);
                s.access.setElementRights(test, STAFF, 16, RightsSet.ADD_RIGHT);
                assertEquals(List.of("10:19"), grants(s.access.getElementRights(test)));
                s.access.setAttributeRights(test, "name", STAFF, 1, RightsSet.SET_RIGHT);
                assertEquals(List.of("10:1"), grants(s.access.getAttributeRights(test, "name")));
                s.access.setInstanceRights(test, new T_LONGLONG[] {id(1), id(2)}, STAFF, 5, RightsSet.SET_RIGHT);
                s.access.setInstanceRights(test, new T_LONGLONG[] {id(2)}, STAFF, 4, RightsSet.REMOVE_RIGHT);
                assertEquals(List.of("10:5"), grants(s.access.getInstanceRights(test, id(1))));
                assertEquals(List.of("10:1"), grants(s.access.getInstanceRights(test, id(2))));
                // No sequence: null, nothing raised.
                assertNull(s.access.getAttributeRights(test, "nosuch"));

                s.access.setElementInitialRights(test, STAFF, 1, subTest, RightsSet.SET_RIGHT);
                InitialRight[] initial = s.access.getElementInitialRights(test);
                assertEquals(1, initial.length);
                assertEquals(1, initial[0].rights);
                assertEquals(10L, value(initial[0].usergroupId));
                assertEquals(value(subTest), value(initial[0].refAid));
                s.access.setInstanceInitialRights(test, new T_LONGLONG[] {id(1)}, STAFF, 3, subTest,
                        RightsSet.SET_RIGHT);
                assertEquals(3, s.access.getInstanceInitialRights(test, id(1))[0].rights);
                assertNull(s.access.getInstanceInitialRights(test, id(2)));
            } finally {
                s.session.abortTransaction();
            }
            assertEquals(List.of(), grants(s.access.getElementRights(test)));
        }
    }

    @Test
    public void aReferenceIsMarkedForInitialRightsAndUnmarkedAgain() throws Exception {
        try (DataSession s = new DataSession(TestStore.data())) {
            T_LONGLONG subTest = s.aid("SubTest");
            assertEquals(0, s.access.getInitialRightReference(subTest).length);
            s.session.startTransaction();
            try {
                for (RightsSet mark : new RightsSet[] {RightsSet.SET_RIGHT, RightsSet.ADD_RIGHT}) {
                    s.access.setInitialRightReference(subTest, "parent_test", mark);
                    assertArrayEquals(new String[] {"parent_test"}, s.access.getInitialRightReference(subTest));
                    s.access.setInitialRightReference(subTest, "parent_test", RightsSet.REMOVE_RIGHT);
                    assertEquals(0, s.access.getInitialRightReference(subTest).length);
                }
                AoException e = raised(() -> s.access.setInitialRightReference(subTest, "parent_test", null));
                assertEvent(e, NO_OBJECT);
                e = raised(() -> s.access.setInitialRightReference(subTest, "parent_test", new RightsSet(7)));
                assertRaised(e, ErrorCode._AO_BAD_PARAMETER, 0);
                assertEquals(0, s.access.getInitialRightReference(subTest).length);
                assertCode(raised(() -> s.access.setInitialRightReference(subTest, "nosuch", RightsSet.ADD_RIGHT)),
                        ErrorCode._AO_NOT_FOUND);
            } finally {
                s.session.abortTransaction();
            }
            assertFalse(s.access.getInitialRightReference(subTest).length > 0);
        }
    }

    /** The names in a portion of rows of the local columns. */
    private static List<String> rowNames(ElemResultSetExt[] portion) {
        List<String> names = new ArrayList<>();
        for (ElemResultSetExt e : portion) {
            for (NameValueSeqUnitId column : e.values) {
                if (column.valName.equals("name")) {
                    names.addAll(List.of(column.value.u.stringVal()));
                }
            }
        }
        return names;
    }

    @Test
    public void anExtendedQueryGivesItsFirstRowsAndARestIteratorOfItsOwn() throws Exception {
        try (DataSession s = new DataSession(TestStore.data())) {
            T_LONGLONG aid = s.aid("LocalColumn");
            QueryStructureExt query = new QueryStructureExt(
                    new SelAIDNameUnitId[] {new SelAIDNameUnitId(new AIDName(aid, "name"), id(0), AggrFunc.NONE)},
                    new SelItem[0], new JoinDef[0], new SelOrder[] {new SelOrder(new AIDName(aid, "id"), true)},
                    new AIDName[0]);
            ResultSetExt[] result = s.access.getInstancesExt(query, 2);
            assertEquals(ResultSetExt[].class, result.getClass());
            assertEquals(1, result.length);
            assertEquals(List.of("time", "speed"), rowNames(result[0].firstElems));
            // The native freed the C result: the iterator holds a reference of its own.
            ElemResultSetExtSeqIterator rest = (ElemResultSetExtSeqIterator) result[0].restElems;
            assertNotNull(rest);
            assertEquals(1, RefCounts.of(rest));
            try {
                assertEquals(7, rest.getCount());
                ElemResultSetExt[] three = rest.nextN(3);
                assertEquals(ElemResultSetExt[].class, three.getClass());
                assertEquals(List.of("plain", "time", "speed"), rowNames(three));
                assertEquals(List.of("time", "temp"), rowNames(rest.nextN(5)));
                ElemResultSetExt[] end = rest.nextN(1);
                assertEquals(ElemResultSetExt[].class, end.getClass());
                assertEquals(0, end.length);
                // The iterator goes over every row: reset goes back to the first.
                rest.reset();
                assertEquals(List.of("time"), rowNames(rest.nextN(1)));
                // Rows come in portions only.
                assertCode(raised(() -> assertNull(rest.nextOne())), ErrorCode._AO_NOT_IMPLEMENTED);
                rest.destroy();
                assertEquals(0, rest.getCount());
                assertEquals(0, rest.nextN(1).length);
                assertNull(rest.nextOne());
                assertEquals(1, RefCounts.of(rest));
            } finally {
                rest.delete();
            }
            AoException e = raised(() -> assertEquals(0, s.access.getInstancesExt(null, 0).length));
            assertNotNull(e.reason);
        }
    }
}
