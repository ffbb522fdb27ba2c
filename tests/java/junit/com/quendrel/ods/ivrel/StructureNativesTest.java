package com.quendrel.ods.ivrel;

import static com.quendrel.ods.ivrel.TestStore.assertCode;
import static com.quendrel.ods.ivrel.TestStore.raised;
import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertDoesNotThrow;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;

import org.asam.ods.ACL;
import org.asam.ods.AoException;
import org.asam.ods.DataType;
import org.asam.ods.ElemId;
import org.asam.ods.ErrorCode;
import org.asam.ods.InitialRight;
import org.asam.ods.RelationRange;
import org.asam.ods.RelationType;
import org.asam.ods.Relationship;
import org.asam.ods.RightsSet;
import org.asam.ods.T_LONGLONG;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;

/**
 * The natives of the application structure, its elements, attributes and
 * enumerations, and of the base structure, over a store made in the test.
 */
public class StructureNativesTest {
    private AoSession session;
    private ApplicationStructure structure;

    @BeforeEach
    public void open() throws Exception {
        session = TestStore.get().session();
        structure = session.getApplicationStructure();
    }

    @AfterEach
    public void close() throws AoException {
        structure.delete();
        session.close();
        session.delete();
    }

    private static List<String> names(ApplicationElement[] elements) throws AoException {
        String[] names = new String[elements.length];
        for (int i = 0; i < elements.length; ++i) {
            names[i] = elements[i].getName();
            elements[i].delete();
        }
        return Arrays.asList(names);
    }

    @Test
    public void elementListsAreArraysOfTheirClassEmptyOrNot() throws AoException {
        ApplicationElement[] all = structure.getElements("*");
        assertEquals(ApplicationElement[].class, all.getClass());
        assertTrue(names(all).containsAll(List.of("User", "Group", "Test", "SubTest", "Measurement")));
        // Nothing matched: the empty array, nothing raised.
        ApplicationElement[] none = structure.getElements("NoSuch*");
        assertEquals(ApplicationElement[].class, none.getClass());
        assertEquals(0, none.length);
        assertEquals(List.of("Test"), names(structure.getElementsByBaseType("AoTest")));
        assertEquals(List.of("Test"), names(structure.getTopLevelElements("AoTest")));
        assertArrayEquals(new String[] {"Measurement"}, structure.listElements("Meas*"));
        assertArrayEquals(new String[] {"SubTest"}, structure.listElementsByBaseType("AoSubTest"));
        assertArrayEquals(new String[] {"Test"}, structure.listTopLevelElements("Te*"));
        String[] noNames = structure.listElements("NoSuch*");
        assertEquals(String[].class, noNames.getClass());
        assertEquals(0, noNames.length);
    }

    @Test
    public void lookupsFindElementsAndRaiseWhatTheApiReports() throws AoException {
        ApplicationElement test = structure.getElementByName("Test");
        try {
            T_LONGLONG id = test.getId();
            assertEquals(5, id.low);
            ApplicationElement again = structure.getElementById(id);
            assertEquals("Test", again.getName());
            again.delete();
            ApplicationStructure owner = test.getApplicationStructure();
            owner.delete();
            BaseElement base = test.getBaseElement();
            assertEquals("AoTest", base.getType());
            base.delete();
        } finally {
            test.delete();
        }
        AoException e = raised(() -> structure.getElementByName("NoSuch"));
        assertEquals(ErrorCode._AO_NOT_FOUND, e.errCode.value(), e.reason);
        assertTrue(e.reason.contains("\nFile "), e.reason);
        AoSession owner = structure.getSession();
        assertEquals("Store", owner.getName());
        owner.delete();
        structure.check();
    }

    @Test
    public void instancesOfSeveralElementsComeAsInstanceProxiesWithMeasurements() throws AoException {
        ElemId[] ids = {new ElemId(new T_LONGLONG(0, 5), new T_LONGLONG(0, 1)),
                new ElemId(new T_LONGLONG(0, 7), new T_LONGLONG(0, 2))};
        InstanceElement[] instances = structure.getInstancesById(ids);
        assertEquals(InstanceElement[].class, instances.getClass());
        assertEquals(2, instances.length);
        assertEquals(InstanceElement.class, instances[0].getClass());
        assertEquals(Measurement.class, instances[1].getClass());
        for (InstanceElement instance : instances) {
            instance.delete();
        }
        InstanceElement byPath = structure.getInstanceByAsamPath("/[Test]first");
        byPath.delete();
    }

    @Test
    public void aNullIdIsRefusedNamingIt() {
        ElemId[] ids = {new ElemId(new T_LONGLONG(0, 5), new T_LONGLONG(0, 1)), null};
        AoException e = raised(() -> structure.getInstancesById(ids));
        assertCode(e, ErrorCode._AO_BAD_PARAMETER);
        assertTrue(e.reason.contains("ieIds[1] is null"), e.reason);
    }

    @Test
    public void relationsBetweenElementsAndANullElementRaise() throws AoException {
        ApplicationElement group = structure.getElementByName("Group");
        ApplicationElement user = structure.getElementByName("User");
        try {
            ApplicationRelation[] relations = structure.getRelations(group, user);
            assertEquals(ApplicationRelation[].class, relations.getClass());
            assertEquals(1, relations.length);
            relations[0].delete();
            // A null element reaches the API, which reports it.
            AoException e = raised(() -> structure.getRelations(group, null));
            assertTrue(e.reason.contains("\nFile "), e.reason);
        } finally {
            group.delete();
            user.delete();
        }
    }

    @Test
    public void attributesAreReadAndChangedInsideATransaction() throws AoException {
        ApplicationElement test = structure.getElementByName("Test");
        try {
            ApplicationAttribute[] attributes = test.getAttributes("*");
            assertEquals(ApplicationAttribute[].class, attributes.getClass());
            assertEquals(4, attributes.length);
            for (ApplicationAttribute a : attributes) {
                a.delete();
            }
            assertArrayEquals(new String[] {"operator"}, test.listAttributes("op*"));
            ApplicationAttribute name = test.getAttributeByBaseName("name");
            assertEquals("name", name.getName());
            assertEquals(DataType._DT_STRING, name.getDataType().value());
            assertEquals(50, name.getLength());
            assertTrue(name.isObligatory());
            assertFalse(name.isAutogenerated());
            BaseAttribute base = name.getBaseAttribute();
            assertEquals("name", base.getName());
            base.delete();
            ApplicationElement owner = name.getApplicationElement();
            assertEquals("Test", owner.getName());
            owner.delete();
            assertEquals(org.asam.ods.ACL[].class, name.getRights().getClass());
            name.delete();

            ApplicationAttribute status = test.getAttributeByName("status");
            EnumerationDefinition statuses = status.getEnumerationDefinition();
            assertEquals("test_status", statuses.getName());
            statuses.delete();
            assertEquals(DataType._DT_ENUM, status.getDataType().value());
            status.delete();

            session.startTransaction();
            ApplicationAttribute operator = test.getAttributeByName("operator");
            operator.setName("operator_name");
            operator.setLength(80);
            operator.setIsUnique(true);
            assertEquals(80, operator.getLength());
            assertTrue(operator.isUnique());
            assertEquals("operator_name", operator.getName());
            ApplicationAttribute made = test.createAttribute();
            made.setName("comment");
            assertArrayEquals(new String[] {"comment"}, test.listAttributes("comm*"));
            test.removeAttribute(made);
            made.delete();
            // A null attribute reaches the API, which reports it.
            AoException e = raised(() -> test.removeAttribute(null));
            assertTrue(e.reason.contains("\nFile "), e.reason);
            session.abortTransaction();
            assertEquals("operator", operator.getName());
            operator.delete();
        } finally {
            test.delete();
        }
    }

    @Test
    public void instancesAreMadeFoundIteratedAndRemoved() throws AoException {
        ApplicationElement test = structure.getElementByName("Test");
        try {
            InstanceElementIterator iterator = test.getInstances("*");
            assertEquals(InstanceElementIterator.class, iterator.getClass());
            iterator.delete();
            NameIterator names = test.listInstances("*");
            assertEquals(NameIterator.class, names.getClass());
            names.delete();
            InstanceElement first = test.getInstanceByName("first");
            first.delete();
            InstanceElement second = test.getInstanceById(new T_LONGLONG(0, 2));
            second.delete();
            raised(() -> test.getInstanceByName("nothing"));

            session.startTransaction();
            InstanceElement made = test.createInstance("third");
            made.delete();
            InstanceElement found = test.getInstanceByName("third");
            found.delete();
            raised(() -> test.removeInstance(null, false));
            session.abortTransaction();
            raised(() -> test.getInstanceByName("third"));
        } finally {
            test.delete();
        }
    }

    @Test
    public void enumerationsGiveItemsAndRaiseOnANegativeItem() throws AoException {
        assertTrue(Arrays.asList(structure.listEnumerations()).contains("test_status"));
        EnumerationDefinition statuses = structure.getEnumerationDefinition("test_status");
        try {
            assertArrayEquals(new String[] {"planned", "running", "done"}, statuses.listItemNames());
            assertEquals(2, statuses.getItem("done"));
            assertEquals("running", statuses.getItemName(1));
            statuses.getIndex();
            AoException e = raised(() -> statuses.getItem("unknown"));
            assertTrue(e.reason.contains("\nFile "), e.reason);
            session.startTransaction();
            statuses.addItem("aborted");
            statuses.renameItem("aborted", "stopped");
            assertEquals(3, statuses.getItem("stopped"));
            session.abortTransaction();
        } finally {
            statuses.delete();
        }
    }

    @Test
    public void baseStructureIsReadAndManyReadsMinusOne() throws AoException {
        BaseStructure base = session.getBaseStructure();
        try {
            assertNotNull(base.getVersion());
            BaseElement[] elements = base.getElements("AoUser*");
            assertEquals(BaseElement[].class, elements.getClass());
            assertEquals(2, elements.length);
            for (BaseElement e : elements) {
                e.delete();
            }
            assertArrayEquals(new String[] {"AoTest"}, base.listTopLevelElements("AoTest"));
            assertEquals(BaseElement[].class, base.getTopLevelElements("AoTest").getClass());
            assertTrue(Arrays.asList(base.listElements("*")).contains("AoMeasurement"));

            BaseElement group = base.getElementByType("AoUserGroup");
            BaseElement user = base.getElementByType("AoUser");
            assertTrue(group.isTopLevel());
            assertFalse(user.isTopLevel() && group.getType().equals(user.getType()));
            BaseAttribute[] attributes = group.getAttributes("*");
            assertEquals(BaseAttribute[].class, attributes.getClass());
            for (BaseAttribute a : attributes) {
                a.delete();
            }
            assertTrue(Arrays.asList(group.listAttributes("*")).contains("superuser_flag"));
            BaseRelation[] all = group.getAllRelations();
            assertEquals(BaseRelation[].class, all.getClass());
            for (BaseRelation r : all) {
                r.delete();
            }
            BaseRelation[] infos = group.getRelationsByType(RelationType.INFO);
            for (BaseRelation r : infos) {
                r.delete();
            }
            BaseElement[] related = group.getRelatedElementsByRelationship(Relationship.ALL_REL);
            assertEquals(BaseElement[].class, related.getClass());
            for (BaseElement r : related) {
                r.delete();
            }
            assertTrue(Arrays.asList(group.listRelatedElementsByRelationship(Relationship.ALL_REL))
                    .contains("AoUser"));

            BaseRelation users = base.getRelation(group, user);
            assertEquals("users", users.getRelationName());
            assertEquals("groups", users.getInverseRelationName());
            RelationRange range = users.getRelationRange();
            assertEquals(-1, range.max);
            assertEquals(-1, users.getInverseRelationRange().max);
            assertEquals(RelationType._INFO, users.getRelationType().value());
            users.getRelationship();
            users.getInverseRelationship();
            BaseElement from = users.getElem1();
            assertEquals("AoUserGroup", from.getType());
            from.delete();
            BaseElement to = users.getElem2();
            assertEquals("AoUser", to.getType());
            to.delete();
            users.delete();

            BaseAttribute flag = group.getAttributes("superuser_flag")[0];
            assertEquals("superuser_flag", flag.getName());
            assertEquals(DataType._DT_SHORT, flag.getDataType().value());
            BaseElement owner = flag.getBaseElement();
            assertEquals("AoUserGroup", owner.getType());
            owner.delete();
            flag.isObligatory();
            flag.isUnique();
            raised(flag::getEnumerationDefinition);
            flag.delete();

            // No second element: the API reports it; null and a raise.
            AoException e = raised(() -> base.getRelation(group, null));
            assertTrue(e.reason.contains("\nFile "), e.reason);
            group.delete();
            user.delete();
        } finally {
            base.delete();
        }
    }

    @Test
    public void numberAndFlagGettersNeverRaiseAndMissingRightsGiveNull() throws AoException {
        // Proxies of no object: every API call fails.
        ApplicationAttribute attribute = new ApplicationAttribute(0);
        EnumerationDefinition enumeration = new EnumerationDefinition(0);
        BaseElement element = new BaseElement(0);
        BaseAttribute baseAttribute = new BaseAttribute(0);
        assertDoesNotThrow(attribute::getLength);
        assertDoesNotThrow(attribute::hasUnit);
        assertDoesNotThrow(attribute::isAutogenerated);
        assertDoesNotThrow(attribute::isObligatory);
        assertFalse(assertDoesNotThrow(attribute::isUnique));
        assertDoesNotThrow(enumeration::getIndex);
        assertFalse(assertDoesNotThrow(element::isTopLevel));
        assertDoesNotThrow(baseAttribute::isObligatory);
        assertDoesNotThrow(baseAttribute::isUnique);
        assertNull(assertDoesNotThrow(attribute::getRights));
        // The item number is checked: a negative one raises.
        TestStore.assertEvent(raised(() -> enumeration.getItem("done")), 3000);
        // The base relation's enum getters give a value on failure and raise nothing.
        BaseRelation relation = new BaseRelation(0);
        assertEquals(1, assertDoesNotThrow(relation::getRelationType).value());
        assertEquals(3, assertDoesNotThrow(relation::getRelationship).value());
        assertEquals(3, assertDoesNotThrow(relation::getInverseRelationship).value());
        // A failed text or object getter raises the API's report.
        TestStore.assertEvent(raised(attribute::getName), 3000);
        TestStore.assertEvent(raised(attribute::getApplicationElement), 3000);
        TestStore.assertEvent(raised(() -> attribute.setName("x")), 3000);
    }

    @Test
    public void modelChangesInsideATransactionAreUndoneByAnAbort() throws AoException {
        BaseStructure base = session.getBaseStructure();
        BaseElement anyTest = base.getElementByType("AoTest");
        session.startTransaction();
        try {
            EnumerationDefinition colours = structure.createEnumerationDefinition("colours");
            colours.addItem("red");
            assertEquals(0, colours.getItem("red"));
            colours.delete();
            assertTrue(Arrays.asList(structure.listEnumerations()).contains("colours"));
            structure.removeEnumerationDefinition("colours");
            assertFalse(Arrays.asList(structure.listEnumerations()).contains("colours"));

            ApplicationElement made = structure.createElement(anyTest);
            made.setName("OtherTest");
            BaseElement madeBase = made.getBaseElement();
            assertEquals("AoTest", madeBase.getType());
            madeBase.delete();
            assertArrayEquals(new String[] {"OtherTest"}, structure.listElements("Other*"));
            structure.removeElement(made);
            made.delete();
            assertEquals(0, structure.listElements("Other*").length);
            // A null element reaches the API, which reports it.
            raised(() -> structure.removeElement(null));
            raised(() -> structure.createElement(null));
        } finally {
            session.abortTransaction();
            anyTest.delete();
            base.delete();
        }
    }

    @Test
    public void rightsOfAnElementAreSetAndReadBack() throws AoException {
        ApplicationElement test = structure.getElementByName("Test");
        ApplicationElement groups = structure.getElementByName("Group");
        InstanceElement staff = groups.getInstanceByName("staff");
        session.startTransaction();
        try {
            test.setRights(staff, 3, RightsSet.SET_RIGHT);
            ACL[] rights = test.getRights();
            assertEquals(ACL[].class, rights.getClass());
            assertEquals(1, rights.length);
            assertEquals(10, rights[0].usergroupId.low);
            assertEquals(3, rights[0].rights);

            test.setSecurityLevel(1, RightsSet.SET_RIGHT);
            assertEquals(1, test.getSecurityLevel());

            T_LONGLONG testId = test.getId();
            test.setInitialRights(staff, 1, testId, RightsSet.SET_RIGHT);
            // The element's own sequence: read twice, unchanged.
            InitialRight[] initial = test.getInitialRights();
            assertEquals(InitialRight[].class, initial.getClass());
            assertEquals(1, initial.length);
            assertEquals(1, initial[0].rights);
            InitialRight[] again = test.getInitialRights();
            assertEquals(1, again.length);
            assertEquals(initial[0].usergroupId.low, again[0].usergroupId.low);

            ApplicationRelation[] marked = test.getInitialRightRelations();
            assertEquals(ApplicationRelation[].class, marked.getClass());
            for (ApplicationRelation r : marked) {
                r.delete();
            }
            // A null user group reaches the API, which reports it.
            AoException e = raised(() -> test.setRights(null, 1, RightsSet.ADD_RIGHT));
            assertTrue(e.reason.contains("\nFile "), e.reason);
        } finally {
            session.abortTransaction();
            staff.delete();
            groups.delete();
            test.delete();
        }
        assertDoesNotThrow(() -> new ApplicationElement(0).getSecurityLevel());
        assertNull(assertDoesNotThrow(() -> new ApplicationElement(0).getRights()));
        assertNull(assertDoesNotThrow(() -> new ApplicationElement(0).getInitialRights()));
    }

    @Test
    public void relationsOfAnElementAreReadWithManyAsMinusOne() throws AoException {
        ApplicationElement group = structure.getElementByName("Group");
        try {
            ApplicationRelation[] all = group.getAllRelations();
            assertEquals(ApplicationRelation[].class, all.getClass());
            for (ApplicationRelation r : all) {
                r.delete();
            }
            ApplicationRelation[] byBase = group.getRelationsByBaseName("users");
            assertEquals(1, byBase.length);
            ApplicationRelation users = byBase[0];
            assertEquals("users", users.getRelationName());
            assertEquals("groups", users.getInverseRelationName());
            RelationRange range = users.getRelationRange();
            assertEquals(0, range.min);
            assertEquals(-1, range.max);
            assertEquals(-1, users.getInverseRelationRange().max);
            assertEquals(RelationType._INFO, users.getRelationType().value());
            assertEquals(Relationship._INFO_FROM, users.getRelationship().value());
            assertEquals(Relationship._INFO_TO, users.getInverseRelationship().value());
            ApplicationElement from = users.getElem1();
            assertEquals("Group", from.getName());
            from.delete();
            ApplicationElement to = users.getElem2();
            assertEquals("User", to.getName());
            to.delete();
            BaseRelation base = users.getBaseRelation();
            assertEquals("users", base.getRelationName());
            base.delete();
            users.delete();

            ApplicationRelation[] infos = group.getRelationsByType(RelationType.INFO);
            assertEquals(ApplicationRelation[].class, infos.getClass());
            assertTrue(infos.length >= 1);
            for (ApplicationRelation r : infos) {
                r.delete();
            }
            ApplicationRelation[] none = group.getRelationsByType(RelationType.FATHER_CHILD);
            assertEquals(ApplicationRelation[].class, none.getClass());
            assertEquals(List.of("User"), names(group.getAllRelatedElements()));
            assertEquals(List.of("User"), names(group.getRelatedElementsByRelationship(Relationship.ALL_REL)));
            assertArrayEquals(new String[] {"User"}, group.listAllRelatedElements());
            assertArrayEquals(new String[] {"User"}, group.listRelatedElementsByRelationship(Relationship.INFO_FROM));
        } finally {
            group.delete();
        }
        // A failed call: a relationship raises, a relation type gives 3 without a raise.
        ApplicationRelation unbound = new ApplicationRelation(0);
        raised(unbound::getRelationship);
        assertEquals(3, assertDoesNotThrow(unbound::getRelationType).value());
    }

    @Test
    public void relationSettersChangeARelationAndAnAbortUndoesThem() throws AoException {
        // A relation of the application's own, without base relation.
        ApplicationElement measurement = structure.getElementByName("Measurement");
        ApplicationElement user = structure.getElementByName("User");
        ApplicationRelation users = structure.getRelations(measurement, user)[0];
        assertEquals("operator_user", users.getRelationName());
        assertEquals(-1, users.getRelationRange().max);
        session.startTransaction();
        try {
            // A new relation is made and dropped with the transaction.
            ApplicationRelation made = structure.createRelation();
            assertEquals(ApplicationRelation.class, made.getClass());
            made.delete();

            users.setRelationName("members");
            users.setInverseRelationName("member_of");
            users.setRelationRange(new RelationRange((short) 1, (short) 5));
            assertEquals("members", users.getRelationName());
            assertEquals(1, users.getRelationRange().min);
            assertEquals(5, users.getRelationRange().max);
            users.setRelationRange(new RelationRange((short) 0, (short) -1));
            assertEquals(-1, users.getRelationRange().max);
            // No range, or no element, reaches the API, which reports it;
            // the relation keeps what it had.
            AoException e = raised(() -> users.setRelationRange(null));
            assertTrue(e.reason.contains("\nFile "), e.reason);
            assertEquals(-1, users.getRelationRange().max);
            raised(() -> users.setElem2(null));
            ApplicationElement to = users.getElem2();
            assertEquals("User", to.getName());
            to.delete();
        } finally {
            session.abortTransaction();
        }
        assertEquals("operator_user", users.getRelationName());
        users.delete();
        measurement.delete();
        user.delete();
    }

    /** A relation as the model holds it: from its source to its target, and named back. */
    private record Pair(String from, String to, String name, String inverse) {
    }

    /** Makes the relation of the pair in an open transaction. */
    private interface Make {
        void make(ApplicationStructure structure, ApplicationElement from, ApplicationElement to, Pair p)
                throws AoException;
    }

    /** One row: a relation made through the new object or its inverse, or read from the store (no make). */
    private record MirrorCase(String label, Pair pair, Make make, boolean removeInverse) {
    }

    /** The relations the structure answers from one element to the other, as "elem1 -> elem2 name / inverse". */
    private static List<String> seen(ApplicationStructure structure, String from, String to) throws AoException {
        ApplicationElement first = structure.getElementByName(from);
        ApplicationElement second = structure.getElementByName(to);
        List<String> out = new ArrayList<>();
        for (ApplicationRelation r : structure.getRelations(first, second)) {
            ApplicationElement one = r.getElem1();
            ApplicationElement two = r.getElem2();
            out.add(one.getName() + " -> " + two.getName() + " " + r.getRelationName() + " / "
                    + r.getInverseRelationName() + " " + r.getRelationRange().max + "/"
                    + r.getInverseRelationRange().max + " " + r.getRelationship().value() + "/"
                    + r.getInverseRelationship().value());
            one.delete();
            two.delete();
            r.delete();
        }
        first.delete();
        second.delete();
        return out;
    }

    /** The view holds the relation once from each end, the other direction turned round. */
    private static void assertMirror(ApplicationStructure structure, Pair p, String step) throws AoException {
        List<String> there = seen(structure, p.from(), p.to());
        List<String> back = seen(structure, p.to(), p.from());
        assertEquals(1, there.size(), step + ": " + there);
        assertEquals(1, back.size(), step + ": " + back);
        String[] t = there.get(0).split(" ");
        String[] b = back.get(0).split(" ");
        assertEquals(List.of(p.from(), "->", p.to(), p.name(), "/", p.inverse()), List.of(t).subList(0, 6), step);
        assertEquals(List.of(p.to(), "->", p.from(), p.inverse(), "/", p.name()), List.of(b).subList(0, 6), step);
        // Ranges and relationships turned round.
        String[] tr = t[6].split("/");
        String[] br = b[6].split("/");
        assertEquals(List.of(tr[0], tr[1]), List.of(br[1], br[0]), step);
        String[] ts = t[7].split("/");
        String[] bs = b[7].split("/");
        assertEquals(List.of(ts[0], ts[1]), List.of(bs[1], bs[0]), step);
    }

    private static void assertGone(ApplicationStructure structure, Pair p, String step) throws AoException {
        assertEquals(List.of(), seen(structure, p.from(), p.to()), step);
        assertEquals(List.of(), seen(structure, p.to(), p.from()), step);
    }

    private static void removeRelation(ApplicationStructure structure, MirrorCase c) throws AoException {
        Pair p = c.pair();
        ApplicationElement first = structure.getElementByName(c.removeInverse() ? p.to() : p.from());
        ApplicationElement second = structure.getElementByName(c.removeInverse() ? p.from() : p.to());
        ApplicationRelation[] found = structure.getRelations(first, second);
        assertEquals(1, found.length);
        structure.removeRelation(found[0]);
        found[0].delete();
        first.delete();
        second.delete();
    }

    private static void make(ApplicationStructure structure, MirrorCase c) throws AoException {
        ApplicationElement from = structure.getElementByName(c.pair().from());
        ApplicationElement to = structure.getElementByName(c.pair().to());
        c.make().make(structure, from, to, c.pair());
        from.delete();
        to.delete();
    }

    @Test
    public void relationPairIsTheMirrorOfTheModelThroughEveryStep() throws Exception {
        Make forward = (structure, from, to, p) -> {
            ApplicationRelation made = structure.createRelation();
            made.setElem1(from);
            made.setElem2(to);
            made.setRelationName(p.name());
            made.setInverseRelationName(p.inverse());
            made.delete();
        };
        // Made through the new object, then its ranges changed through the
        // object of the other direction, as that direction's.
        Make throughInverse = (structure, from, to, p) -> {
            ApplicationRelation made = structure.createRelation();
            made.setRelationName(p.name());
            made.setInverseRelationName(p.inverse());
            made.setElem1(from);
            made.setElem2(to);
            ApplicationRelation[] reverse = structure.getRelations(to, from);
            assertEquals(1, reverse.length);
            ApplicationRelation back = reverse[0];
            back.setRelationRange(new RelationRange((short) 0, (short) -1));
            back.setInverseRelationRange(new RelationRange((short) 0, (short) 1));
            back.delete();
            made.delete();
        };
        List<MirrorCase> cases = List.of(
                new MirrorCase("made", new Pair("Test", "User", "owner", "owned"), forward, false),
                new MirrorCase("made, removed through the inverse",
                        new Pair("SubTest", "User", "reviewer", "reviewed"), forward, true),
                new MirrorCase("made, changed through the inverse",
                        new Pair("SubTest", "Group", "team", "team_of"), throughInverse, false),
                new MirrorCase("stored", new Pair("Measurement", "User", "operator_user", "measured"), null, false),
                new MirrorCase("stored, removed through the inverse",
                        new Pair("Measurement", "User", "operator_user", "measured"), null, true));
        for (MirrorCase c : cases) {
            TestStore store = TestStore.fresh();
            Pair p = c.pair();
            AoSession s = store.session();
            ApplicationStructure structure = s.getApplicationStructure();
            try {
                if (c.make() != null) {
                    assertGone(structure, p, c.label() + ": before");
                    s.startTransaction();
                    make(structure, c);
                    assertMirror(structure, p, c.label() + ": made");
                    s.abortTransaction();
                    assertGone(structure, p, c.label() + ": made, aborted");
                    s.startTransaction();
                    make(structure, c);
                    s.commitTransaction();
                    assertMirror(structure, p, c.label() + ": made, committed");
                    s.startTransaction();
                    removeRelation(structure, c);
                    assertGone(structure, p, c.label() + ": made, committed, removed");
                    s.abortTransaction();
                    assertMirror(structure, p, c.label() + ": made, committed, removed, aborted");
                    structure.delete();
                    s.close();
                    s.delete();
                    s = store.session();
                    structure = s.getApplicationStructure();
                }
                assertMirror(structure, p, c.label() + ": read from the store");
                s.startTransaction();
                removeRelation(structure, c);
                assertGone(structure, p, c.label() + ": removed");
                s.abortTransaction();
                assertMirror(structure, p, c.label() + ": removed, aborted");
                s.startTransaction();
                removeRelation(structure, c);
                s.commitTransaction();
                assertGone(structure, p, c.label() + ": removed, committed");
                structure.delete();
                s.close();
                s.delete();
                s = store.session();
                structure = s.getApplicationStructure();
                assertGone(structure, p, c.label() + ": removed, read from the store");
            } finally {
                structure.delete();
                s.close();
                s.delete();
            }
        }
    }
}
